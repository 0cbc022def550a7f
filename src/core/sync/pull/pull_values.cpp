#include "core/sync/pull/pull_values.h"

#include "core/models/json_fields.h"

#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace PullValue {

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
    if (!n)
        throw PullError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return n;
}

std::optional<QDateTime> time(const QJsonValue &v)
{
    const auto text = asText(v);
    if (!text)
        return std::nullopt;
    auto parsed = parseIsoDateTime(*text);
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    return parsed->toLocalTime();
}

} // namespace PullValue
