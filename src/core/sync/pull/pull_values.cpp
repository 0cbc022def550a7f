/*
 * Converts the JSON values of pulled rows into integers, texts, booleans and instants. Integers
 * rest on tryInt, which reads whatever is not a number through asText; dates try plainUtc first
 * and then the general parser. The strict readers take the object and the key, because their
 * exception names the key. No state is kept between calls.
 */
#include "core/sync/pull/pull_values.h"

#include "core/models/json_fields.h"

#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace PullValue {

namespace {

// "YYYY-MM-DDTHH:MM:SSZ" or with a fraction of three digits or more after the seconds (cut to
// milliseconds), the form the server sends, read without the general parser; none for any
// other text, which the general parser reads. The same instant either way.
std::optional<QDateTime> plainUtc(QStringView t)
{
    // The shortest accepted form, "2024-05-01T10:20:30Z", has 20 characters, so this check also
    // keeps the fixed positions read below inside the text.
    if (t.size() < 20 || t.back() != u'Z')
        return std::nullopt;
    const auto digits = [&t](qsizetype from, qsizetype count, int &out) {
        out = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + int(c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!digits(0, 4, year) || t[4] != u'-' || !digits(5, 2, month) || t[7] != u'-' || !digits(8, 2, day) ||
        t[10] != u'T' || !digits(11, 2, hour) || t[13] != u':' || !digits(14, 2, minute) || t[16] != u':' ||
        !digits(17, 2, second))
        return std::nullopt;
    const qsizetype end = t.size() - 1; // the "Z"
    if (end != 19) {
        // Fewer than three digits are left to the general parser, since ".5" means 500 ms and not
        // 5. For ".123456Z" the end is 26: six digits, of which 123 become the milliseconds and
        // the rest are only checked to be digits.
        if (t[19] != u'.' || end - 20 < 3 || !digits(20, 3, ms))
            return std::nullopt;
        for (qsizetype i = 23; i < end; ++i)
            if (t[i] < u'0' || t[i] > u'9')
                return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime clock(hour, minute, second, ms);
    // Catches well-formed text with impossible values, such as February 30.
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    return QDateTime(date, clock, Qt::UTC);
}

} // namespace

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

std::optional<qint64> tryInt(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        const double t = std::trunc(d);
        // The limit lies just inside the range of qint64 (about 9.223e18), because casting a
        // double outside that range is undefined.
        if (t <= -9.2e18 || t >= 9.2e18)
            return std::nullopt;
        return qint64(t);
    }
    if (isAbsent(v))
        return std::nullopt;
    const auto text = asText(v);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Stricter than the number branch: the number 12.5 gives 12, but the text "12.5" gives none.
    // Booleans, lists and objects arrive here as text and fail as well.
    const qint64 n = text->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

qint64 toInt(const QJsonValue &v, qint64 fallback)
{
    return tryInt(v).value_or(fallback);
}

std::optional<QString> asText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers go through qint64 to come out as plain digits without an exponent, so a
        // numeric id 42 matches the text "42".
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.2e18)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return std::nullopt;
    }
}

std::optional<QString> textOnly(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        throw PullError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    // An empty string is returned as a text, not as none.
    return v.toString();
}

std::optional<bool> boolOnly(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isBool())
        throw PullError(QStringLiteral("\"%1\" is not a boolean").arg(QLatin1String(key)));
    return v.toBool();
}

std::optional<qint64> numberOnly(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isDouble())
        throw PullError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    const auto n = tryInt(v);
    // The type is already known to be a number, so tryInt can fail here only on its size.
    if (!n)
        throw PullError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return n;
}

std::optional<QDateTime> instant(const QJsonValue &v)
{
    if (v.isString()) {
        // Text that plainUtc declines is not refused; it goes on to the general parser below.
        if (auto plain = plainUtc(v.toString()))
            return plain;
    }
    const auto text = asText(v);
    if (!text)
        return std::nullopt;
    auto parsed = parseIsoDateTime(*text);
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QDateTime> time(const QJsonValue &v)
{
    auto parsed = instant(v);
    // Changes the representation, not the moment: 10:00 UTC reads 11:00 on a device at UTC+1.
    if (parsed)
        return parsed->toLocalTime();
    return parsed;
}

} // namespace PullValue
