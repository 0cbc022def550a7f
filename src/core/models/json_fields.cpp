/*
 * Reads typed members out of a QJsonObject, converts dates and optionals to and from JSON, and
 * scans raw JSON text for numbers spelled with a fraction or an exponent. The typed readers fetch
 * through value() and hand a wrong type to fail(), which throws, so a model's conversion stops at
 * its first bad member. The scan works on the text itself because parsed values no longer carry
 * the spelling. It is a recursive descent over one shared cursor, and a false from any step
 * abandons the whole scan.
 */
#include "core/models/json_fields.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

// Looks the key up again to name the type actually found, so callers pass only what they expected.
// A missing id in ProductModel gives: ProductModel: "id" must be a text, got nothing. The readers
// have no return after this call, so it must not return.
void JsonFields::fail(const QString &key, const char *expected) const
{
    const QJsonValue v = m_object.value(key);
    const char *got = "nothing";
    switch (v.type()) {
    case QJsonValue::Null:
        got = "null";
        break;
    case QJsonValue::Bool:
        got = "a boolean";
        break;
    case QJsonValue::Double:
        got = "a number";
        break;
    case QJsonValue::String:
        got = "a text";
        break;
    case QJsonValue::Array:
        got = "a list";
        break;
    case QJsonValue::Object:
        got = "a map";
        break;
    case QJsonValue::Undefined:
        got = "nothing";
        break;
    }
    // The four-argument arg() fills all places in one pass, so a key that itself contains "%3" is
    // not substituted again.
    throw JsonTypeError(QStringLiteral("%1: \"%2\" must be %3, got %4")
                            .arg(QLatin1String(m_model), key, QLatin1String(expected), QLatin1String(got))
                            .toStdString());
}

QJsonValue JsonFields::value(const QString &key) const
{
    // An absent key comes back as Undefined, not Null, which is why the optional readers test for
    // both.
    return m_object.value(key);
}

QString JsonFields::requiredText(const QString &key) const
{
    const QJsonValue v = value(key);
    // Absent and null fail here too, but an empty text passes.
    if (!v.isString())
        fail(key, "a text");
    return v.toString();
}

std::optional<QString> JsonFields::optionalText(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(key, "a text or null");
    return v.toString();
}

QString JsonFields::text(const QString &key, const QString &fallback) const
{
    return optionalText(key).value_or(fallback);
}

std::optional<qint64> JsonFields::optionalInteger(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // A value such as 2.5 reaches fail() as well, and the message then ends in "got a number".
    if (!isJsonInteger(v))
        fail(key, "a whole number or null");
    return v.toInteger();
}

qint64 JsonFields::integer(const QString &key, qint64 fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

bool JsonFields::boolean(const QString &key, bool fallback) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool())
        fail(key, "a boolean or null");
    return v.toBool();
}

std::optional<QDateTime> JsonFields::dateTime(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(key, "a date-time text or null");
    // A text that does not parse gives the same nullopt as an absent key, so the caller cannot
    // tell the two apart.
    return parseIsoDateTime(v.toString());
}

std::optional<QJsonObject> JsonFields::optionalObject(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        fail(key, "a map or null");
    return v.toObject();
}

bool isJsonInteger(const QJsonValue &value)
{
    // isDouble() holds for every JSON number, whole or not. The CBOR conversion makes the
    // distinction: 2.0 becomes an integer, while 2.5 and 1e300 stay doubles and are refused.
    return value.isDouble() && QCborValue::fromJsonValue(value).isInteger();
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Qt reads at most milliseconds; cut longer fractions ("...:12.123456Z") to three digits.
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString normalised = text;
    // Digits are cut, not rounded: "12.123999Z" becomes "12.123Z". Exactly three digits do not
    // match, since the pattern needs at least a fourth.
    normalised.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // A text with an offset is moved to UTC, so "10:00:00+01:00" becomes 09:00 UTC. Results are
    // therefore local or UTC, the two specs that formatIsoDateTime writes without converting.
    if (parsed.timeSpec() != Qt::LocalTime && parsed.timeSpec() != Qt::UTC)
        parsed = parsed.toUTC();
    return parsed;
}

QString formatIsoDateTime(const QDateTime &time)
{
    if (time.timeSpec() == Qt::LocalTime || time.timeSpec() == Qt::UTC)
        return time.toString(Qt::ISODateWithMs);
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue jsonOrNull(const std::optional<QString> &value)
{
    // An explicit Null keeps the key in the object; inserting an Undefined value into a
    // QJsonObject would remove it. A set but empty text stays "".
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonOrNull(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonOrNull(const std::optional<QDateTime> &value)
{
    return value ? QJsonValue(formatIsoDateTime(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonOrNull(const std::optional<QJsonObject> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

namespace {

// A small reader of JSON text that only looks for number literals with a fraction or an
// exponent among the members of one object.
class FractionScan {
public:
    FractionScan(const QByteArray &text, const QStringList &path) : m_text(text), m_path(path) {}

    // Can be used once per scanner, since neither the cursor nor the found keys are reset.
    QSet<QString> run()
    {
        skipBlanks();
        if (!value(0, true))
            return {};
        skipBlanks();
        // Anything left after the first value means the text is not a single JSON value, so the
        // keys found so far are dropped.
        if (m_at != m_text.size())
            return {};
        return m_found;
    }

private:
    // Bounds the recursion through value(), object() and array(). The top value has depth 0, so
    // depth 256 is still read and 257 makes the scan return an empty set.
    static constexpr int kMaxDepth = 256;

    // Gives '\0' at the end of the text, which matches no expected character, so callers need no
    // bounds check of their own.
    char peek() const { return m_at < m_text.size() ? m_text.at(m_at) : '\0'; }
    void skipBlanks()
    {
        while (m_at < m_text.size() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    // Picks the reader by the first character. onPath tells that the member names down to here
    // match m_path. Only number() writes to fractional, so the caller must preset it to false.
    bool value(int depth, bool onPath, bool *fractional = nullptr)
    {
        if (depth > kMaxDepth)
            return false;
        switch (peek()) {
        case '{':
            return object(depth, onPath);
        case '[':
            return array(depth);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(fractional);
        }
    }

    bool object(int depth, bool onPath)
    {
        // With the path {"data", "activity"}, the top object is depth 0, "data" holds depth 1 and
        // "activity" depth 2, which equals the path's size and is the target. An empty path makes
        // the top object the target.
        const bool target = onPath && depth == m_path.size();
        ++m_at;
        skipBlanks();
        if (peek() == '}') {
            ++m_at;
            return true;
        }
        while (true) {
            skipBlanks();
            QString key;
            // A comma must be followed by another quoted name, so a trailing comma ends the scan
            // here.
            if (peek() != '"' || !string(&key))
                return false;
            skipBlanks();
            if (peek() != ':')
                return false;
            ++m_at;
            skipBlanks();
            // The depth test must come first, as it keeps at() inside the list.
            const bool childOnPath = onPath && depth < m_path.size() && m_path.at(depth) == key;
            // Reset for each member, so one fractional number does not mark the members after it.
            bool fractional = false;
            if (!value(depth + 1, childOnPath, &fractional))
                return false;
            // For {"a": 3.0, "b": 3} only "a" is recorded. A repeated key is recorded if one of
            // its values is fractional.
            if (target && fractional)
                m_found.insert(key);
            skipBlanks();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == '}') {
                ++m_at;
                return true;
            }
            return false;
        }
    }

    bool array(int depth)
    {
        ++m_at;
        skipBlanks();
        if (peek() == ']') {
            ++m_at;
            return true;
        }
        while (true) {
            skipBlanks();
            // The path names object members only, so an object inside a list is never the target
            // and its numbers are not recorded.
            if (!value(depth + 1, false))
                return false;
            skipBlanks();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == ']') {
                ++m_at;
                return true;
            }
            return false;
        }
    }

    // Moves past a quoted text. Only member names pass a place for the result; text values are
    // skipped without decoding.
    bool string(QString *decoded)
    {
        ++m_at; // the opening quote
        QByteArray raw;
        while (m_at < m_text.size()) {
            const char c = m_text.at(m_at++);
            if (c == '"') {
                if (decoded) {
                    // Let Qt decode the escapes of the member name.
                    const QJsonDocument doc = QJsonDocument::fromJson("[\"" + raw + "\"]");
                    *decoded = doc.array().at(0).toString();
                }
                return true;
            }
            raw += c;
            // The character after a backslash is taken together with it, so an escaped quote does
            // not end the text.
            if (c == '\\') {
                if (m_at >= m_text.size())
                    return false;
                raw += m_text.at(m_at++);
            }
        }
        return false;
    }

    bool literal(const char *word)
    {
        const QByteArray w(word);
        // mid() stops at the end of the text, so a cut-off word simply compares unequal.
        if (m_text.mid(m_at, w.size()) != w)
            return false;
        m_at += w.size();
        return true;
    }

    bool number(bool *fractional)
    {
        const qsizetype start = m_at;
        bool fraction = false;
        while (m_at < m_text.size()) {
            const char c = peek();
            if (c == '.' || c == 'e' || c == 'E')
                fraction = true;
            else if (!(c == '-' || c == '+' || (c >= '0' && c <= '9')))
                break;
            ++m_at;
        }
        // Nothing consumed means an unexpected character or the end of the text. This is how
        // value() refuses whatever no other reader took.
        if (m_at == start)
            return false;
        if (fractional)
            *fractional = fraction;
        return true;
    }

    // Text and path are held by reference, so both must outlive the scanner.
    const QByteArray &m_text;
    const QStringList &m_path;
    // Each reader that succeeds leaves this just past what it read.
    qsizetype m_at = 0;
    QSet<QString> m_found;
};

} // namespace

QSet<QString> jsonFractionalNumberKeys(const QByteArray &jsonText, const QStringList &path)
{
    return FractionScan(jsonText, path).run();
}
