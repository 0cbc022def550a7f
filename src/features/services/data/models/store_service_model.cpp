/*
 * Carries a store service between its three forms: the server's JSON, the local table row and the
 * payload map. Reading JSON is where values are checked and defaults applied; the local
 * conversions copy fields as they are. The store id is not taken up by either reading method, so
 * toLocal() and toPayload() are given it by the caller.
 */
#include "features/services/data/models/store_service_model.h"

#include "core/models/json_fields.h"

#include <cmath>

namespace {

// A number truncated toward zero; none for an absent value or null. A value of another
// type, or one too large for a whole amount, fails the parse.
std::optional<qint64> truncatedNumber(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw JsonTypeError(QStringLiteral("StoreServiceModel: \"%1\" is not a number").arg(key).toStdString());
    const double truncated = std::trunc(value.toDouble());
    // Tested before the cast, since converting a double outside the range of qint64 is undefined.
    // 1499.99 passes as 1499, while anything beyond the limit throws and no service is produced.
    if (!std::isfinite(truncated) || std::fabs(truncated) > 9.0e15)
        throw JsonTypeError(QStringLiteral("StoreServiceModel: \"%1\" is out of range").arg(key).toStdString());
    return static_cast<qint64>(truncated);
}

QVariant orNull(const std::optional<QString> &value)
{
    // An absent value becomes an invalid QVariant, which Qt's JSON conversion writes as null. The
    // overload below does the same for numbers.
    return value ? QVariant(*value) : QVariant();
}

QVariant orNull(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

StoreServiceModel StoreServiceModel::fromJson(const QJsonObject &json)
{
    const JsonFields f(json, "StoreServiceModel");
    StoreServiceModel s;
    s.id = f.requiredText(QStringLiteral("id"));
    s.name = f.text(QStringLiteral("name"), QString());
    s.description = f.optionalText(QStringLiteral("description"));
    // An absent price becomes 0, whereas an absent duration on the next line stays none, so "no
    // duration" remains distinct from zero minutes.
    s.price = truncatedNumber(json, QStringLiteral("price")).value_or(0);
    s.durationMinutes = truncatedNumber(json, QStringLiteral("durationMinutes"));
    s.category = f.optionalText(QStringLiteral("category"));
    f.optionalText(QStringLiteral("imageUrl")); // accepted, not kept
    // A service that does not state the flag counts as active.
    s.isActive = f.boolean(QStringLiteral("isActive"), true);
    return s;
}

StoreServiceModel StoreServiceModel::fromLocal(const LocalService &row)
{
    StoreServiceModel s;
    s.id = row.id;
    s.name = row.name;
    s.description = row.description;
    s.price = row.price;
    s.durationMinutes = row.durationMinutes;
    s.category = row.category;
    s.isActive = row.isActive;
    return s;
}

LocalServicesCompanion StoreServiceModel::toLocal(const QString &storeId) const
{
    LocalServicesCompanion row;
    row.id = id;
    row.storeId = storeId;
    row.name = name;
    row.description = description;
    row.price = price;
    row.durationMinutes = durationMinutes;
    row.category = category;
    row.isActive = isActive;
    return row;
}

QVariantMap StoreServiceModel::toPayload(const QString &storeId) const
{
    // All eight keys are present whatever the service holds. A description, duration or category
    // without a value is sent as an explicit empty entry, so the receiver can tell a cleared field
    // from one left out.
    return QVariantMap{
        {QStringLiteral("storeId"), storeId},
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), orNull(description)},
        {QStringLiteral("price"), price},
        {QStringLiteral("durationMinutes"), orNull(durationMinutes)},
        {QStringLiteral("category"), orNull(category)},
        {QStringLiteral("isActive"), isActive},
    };
}
