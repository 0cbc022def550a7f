#include "core/sync/pull/pull_reply.h"

#include "core/sync/pull/pull_values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <cstring>
#include <vector>

namespace SyncPull {

namespace {

// A text token longer than this many bytes holds more than kMaxTextLength
// characters however it is written (an escaped character takes at most six
// bytes).
constexpr qsizetype kMaxRawTextBytes = 6 * kMaxTextLength;
// The key of the stand-in of a row cut out of the bytes; no row of the server's
// carries it.
const QString kRefusedKey = QStringLiteral("\u0001refused");

QString tooDeep()
{
    return QStringLiteral("values nested more than %1 levels deep").arg(kMaxRowDepth);
}

QString tooLong(qsizetype length, qsizetype most)
{
    return QStringLiteral("a text of %1 characters (at most %2)").arg(length).arg(most);
}

// A row to take out of the bytes: [from, to), the bytes of its "id" value when
// it has a plain one, and why.
struct Cut {
    qsizetype from = 0;
    qsizetype to = 0;
    QByteArray id;
    QString reason;
};

// One pass over the bytes of a reply that finds the rows of its list (as
// extractCollection finds the list: body[name], body["data"],
// body["data"][name]) that are nested too deep or hold a text far too long. It
// only follows the structure; the parser checks the rest.
class RawScan {
public:
    RawScan(const QByteArray &raw, const QString &list) : m_bytes(raw), m_list(list.toUtf8()) {}

    QList<Cut> run()
    {
        const char *b = m_bytes.constData();
        const qsizetype n = m_bytes.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = b[i];
            switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            case '"': {
                const qsizetype end = stringEnd(i);
                if (end < 0)
                    return m_cuts; // cut off: the parser says so
                onString(i, end);
                i = end;
                break;
            }
            case '{':
            case '[':
                onValueStart(i);
                push(c);
                break;
            case '}':
            case ']':
                if (m_depth == 0)
                    return m_cuts;
                pop();
                onValueEnd(i + 1);
                break;
            case ',':
                onComma(i);
                break;
            case ':':
                if (Frame *f = top(); f && f->type == '{')
                    f->expectKey = false;
                break;
            default: {
                // A number or a literal: up to the next delimiter.
                onValueStart(i);
                qsizetype end = i;
                while (end + 1 < n && !std::strchr(" \t\r\n,]}:", b[end + 1]))
                    ++end;
                onScalar(i, end + 1);
                onValueEnd(end + 1);
                i = end;
                break;
            }
            }
        }
        return m_cuts;
    }

private:
    // The levels kept in full: the body, "data", the list, a row.
    static constexpr int kKeptLevels = 4;

    struct Frame {
        char type = '{';
        QByteArray key; // the key it sits under in its parent object
        bool expectKey = true;
        bool isList = false;
        QByteArray lastKey;
    };

    Frame *top() { return m_depth >= 1 && m_depth <= kKeptLevels ? &m_frames[m_depth - 1] : nullptr; }

    qsizetype stringEnd(qsizetype from) const
    {
        const char *b = m_bytes.constData();
        const qsizetype n = m_bytes.size();
        qsizetype i = from + 1;
        while (i < n) {
            const void *quote = std::memchr(b + i, '"', size_t(n - i));
            if (!quote)
                return -1;
            const qsizetype at = static_cast<const char *>(quote) - b;
            qsizetype slashes = 0;
            for (qsizetype k = at - 1; k > from && b[k] == '\\'; --k)
                ++slashes;
            if (slashes % 2 == 0)
                return at;
            i = at + 1;
        }
        return -1;
    }

    void push(char type)
    {
        ++m_depth;
        if (m_depth > kKeptLevels) {
            noteDepth();
            return;
        }
        Frame f;
        f.type = type;
        if (m_depth >= 2) {
            const Frame &parent = m_frames[m_depth - 2];
            if (parent.type == '{')
                f.key = parent.lastKey;
        }
        if (type == '[' && m_listDepth == 0) {
            const bool inBody = m_depth == 2 && m_frames[0].type == '{' && (f.key == m_list || f.key == "data");
            const bool inData = m_depth == 3 && m_frames[0].type == '{' && m_frames[1].type == '{' &&
                                m_frames[1].key == "data" && f.key == m_list;
            f.isList = inBody || inData;
        }
        m_frames[m_depth - 1] = f;
        if (f.isList)
            m_listDepth = m_depth;
        noteDepth();
    }

    void pop()
    {
        if (m_depth == m_listDepth)
            m_listDepth = 0;
        --m_depth;
    }

    void noteDepth()
    {
        if (m_inRow && m_depth - m_listDepth > kMaxRowDepth && m_row.reason.isEmpty())
            m_row.reason = tooDeep();
    }

    // A value begins at `at`: in the list, a row begins.
    void onValueStart(qsizetype at)
    {
        if (m_listDepth > 0 && m_depth == m_listDepth && !m_inRow) {
            m_inRow = true;
            m_row = Cut{};
            m_row.from = at;
        }
    }

    // A value ended just before `at`: in the list, the row ends.
    void onValueEnd(qsizetype at)
    {
        if (m_inRow && m_depth == m_listDepth) {
            m_inRow = false;
            m_row.to = at;
            if (!m_row.reason.isEmpty())
                m_cuts.append(m_row);
        }
    }

    void onComma(qsizetype)
    {
        if (Frame *f = top(); f && f->type == '{')
            f->expectKey = true;
    }

    void onString(qsizetype open, qsizetype close)
    {
        Frame *f = top();
        const bool isKey = f && f->type == '{' && f->expectKey;
        if (isKey) {
            f->lastKey = m_bytes.mid(open + 1, close - open - 1);
        } else {
            onValueStart(open);
        }
        if (m_inRow && close - open - 1 > kMaxRawTextBytes && m_row.reason.isEmpty())
            m_row.reason = tooLong(close - open - 1, kMaxTextLength);
        if (!isKey) {
            onScalar(open, close + 1);
            onValueEnd(close + 1);
        }
    }

    // A plain value [from, to): the row's id when it sits under "id" in the row
    // itself.
    void onScalar(qsizetype from, qsizetype to)
    {
        if (!m_inRow || m_depth != m_listDepth + 1)
            return;
        const Frame *row = top();
        if (row && row->type == '{' && row->lastKey == "id" && to - from <= 258)
            m_row.id = m_bytes.mid(from, to - from);
    }

    const QByteArray &m_bytes;
    const QByteArray m_list;
    Frame m_frames[kKeptLevels];
    int m_depth = 0;
    int m_listDepth = 0; // the depth of the list's own level; 0 outside it
    bool m_inRow = false;
    Cut m_row;
    QList<Cut> m_cuts;
};

QByteArray withCuts(const QByteArray &raw, const QList<Cut> &cuts)
{
    QByteArray out;
    out.reserve(raw.size());
    qsizetype at = 0;
    for (const Cut &cut : cuts) {
        out.append(raw.constData() + at, cut.from - at);
        const QJsonObject standIn{{QStringLiteral("id"), QJsonValue::Null}, {kRefusedKey, cut.reason}};
        QByteArray text = QJsonDocument(standIn).toJson(QJsonDocument::Compact);
        if (!cut.id.isEmpty()) {
            // The id exactly as the row wrote it, when it reads as a plain value.
            QJsonParseError error{};
            const QJsonDocument id = QJsonDocument::fromJson("[" + cut.id + "]", &error);
            if (error.error == QJsonParseError::NoError && id.isArray() && id.array().size() == 1) {
                QJsonObject named = standIn;
                named.insert(QStringLiteral("id"), id.array().first());
                text = QJsonDocument(named).toJson(QJsonDocument::Compact);
            }
        }
        out.append(text);
        at = cut.to;
    }
    out.append(raw.constData() + at, raw.size() - at);
    return out;
}

QString outOfRange(const QString &path, const QJsonValue &value, const WholeRange &range)
{
    return QStringLiteral("\"%1\": %2 is outside %3 to %4")
        .arg(path, PullValue::asText(value).value_or(QString()).left(40))
        .arg(range.least)
        .arg(range.most);
}

// Whether a number, or a text that reads as one, lies outside `range` (a whole number is taken
// as the pulls read it: truncated toward zero). A text that is no number is the reader's to
// judge.
bool outside(const QJsonValue &value, const WholeRange &range)
{
    double d = 0;
    if (value.isDouble()) {
        d = value.toDouble();
    } else {
        bool ok = false;
        d = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    if (!std::isfinite(d))
        return true;
    const double whole = std::trunc(d);
    return whole < double(range.least) || whole > double(range.most);
}

// Why a value of a row cannot be held, or an empty text. `path` names the field the value sits
// under ("customName", "items.itemName"; a list adds nothing to it), while it is within the
// fields the bounds table may name (two levels); deeper, `path` is empty, a text takes
// kMaxTextLength and a number has no range.
QString refusal(const QJsonValue &value, int depth, const RowBounds &bounds, const QString &path)
{
    if (value.isString() || value.isDouble()) {
        if (value.isString()) {
            const qsizetype length = value.toString().size();
            const qsizetype most = path.isEmpty() ? kMaxTextLength : bounds.text(path);
            if (length > most)
                return path.isEmpty() ? tooLong(length, most)
                                      : QStringLiteral("\"%1\": ").arg(path) + tooLong(length, most);
        }
        if (path.isEmpty() || bounds.numbers.isEmpty())
            return {};
        if (const auto range = bounds.number(path); range && outside(value, *range))
            return outOfRange(path, value, *range);
        return {};
    }
    if (!value.isObject() && !value.isArray())
        return {};
    if (depth > kMaxRowDepth)
        return tooDeep();
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            if (QString why = refusal(v, depth + 1, bounds, path); !why.isEmpty())
                return why;
        return {};
    }
    const QJsonObject object = value.toObject();
    // The row itself has no path; a field of it is its key; a field of its lines or objects
    // "key.key"; beyond that, none.
    const bool named = depth == 1 || (!path.isEmpty() && !path.contains(QLatin1Char('.')));
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().size() > kMaxTextLength)
            return tooLong(it.key().size(), kMaxTextLength);
        const QString field = !named ? QString() : depth == 1 ? it.key() : path + QLatin1Char('.') + it.key();
        if (QString why = refusal(it.value(), depth + 1, bounds, field); !why.isEmpty())
            return why;
    }
    return {};
}

// The row's id as the pulls read it.
QString idOf(const QJsonObject &row)
{
    return PullValue::asText(row.value(QStringLiteral("id"))).value_or(QString());
}

// The list as extractCollection finds it.
std::optional<QJsonArray> listOf(const QJsonValue &body, const QString &name)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    if (const QJsonValue direct = object.value(name); direct.isArray())
        return direct.toArray();
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isArray())
        return data.toArray();
    if (const QJsonValue nested = data.toObject().value(name); data.isObject() && nested.isArray())
        return nested.toArray();
    return std::nullopt;
}

} // namespace

ReadReply readReply(const QByteArray &raw, const QString &list)
{
    ReadReply out;
    if (raw.trimmed().isEmpty())
        return out;
    QList<Cut> cuts;
    if (!list.isEmpty())
        cuts = RawScan(raw, list).run();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(cuts.isEmpty() ? raw : withCuts(raw, cuts), &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        out.error = error.errorString();
        return out;
    }
    out.body = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    if (list.isEmpty())
        return out;
    const std::optional<QJsonArray> rows = listOf(out.body, list);
    if (!rows)
        return out;
    out.listSize = rows->size();
    const RowBounds &bounds = rowBounds(list);
    QJsonArray kept;
    for (const QJsonValue &row : *rows) {
        if (row.isObject()) {
            const QJsonObject object = row.toObject();
            QString why = object.value(kRefusedKey).toString();
            if (why.isEmpty())
                why = refusal(row, 1, bounds, QString());
            if (!why.isEmpty()) {
                out.refused.append({idOf(object), why});
                continue;
            }
        }
        kept.append(row);
    }
    out.rows = kept;
    return out;
}

} // namespace SyncPull
