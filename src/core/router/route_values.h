#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// Reading the named values a route hands its screen: a value of another type than the one
// asked for counts as absent.
namespace RouteValues {

// The text under `key`, or none when it is missing or not a text.
inline std::optional<QString> text(const QVariantMap &values, const char *key)
{
    const QVariant v = values.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// The whole number under `key`, or none when it is missing, null or not a number.
inline std::optional<qint64> whole(const QVariantMap &values, const char *key)
{
    const QVariant v = values.value(QLatin1String(key));
    if (!v.isValid() || v.isNull() || !v.canConvert<qint64>())
        return std::nullopt;
    return v.toLongLong();
}

} // namespace RouteValues
