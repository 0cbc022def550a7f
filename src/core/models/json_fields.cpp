#include "core/models/json_fields.h"

#include <QCborValue>
#include <QRegularExpression>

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
    throw JsonTypeError(QStringLiteral("%1: \"%2\" must be %3, got %4")
                            .arg(QLatin1String(m_model), key, QLatin1String(expected), QLatin1String(got))
                            .toStdString());
}

QJsonValue JsonFields::value(const QString &key) const
{
    return m_object.value(key);
}

QString JsonFields::requiredText(const QString &key) const
{
    const QJsonValue v = value(key);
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
    return value.isDouble() && QCborValue::fromJsonValue(value).isInteger();
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Qt reads at most milliseconds; cut longer fractions ("...:12.123456Z") to three digits.
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString normalised = text;
    normalised.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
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
