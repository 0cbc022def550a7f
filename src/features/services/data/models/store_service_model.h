#pragma once

#include "core/storage/database/tables.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

// One entry of a store's service catalogue. The id is made on the device (UUID v4) and kept
// by the server; a price of 0 means the price is set at the moment of sale.
struct StoreServiceModel {
    QString id;
    QString name;
    std::optional<QString> description;
    qint64 price = 0;
    std::optional<qint64> durationMinutes;
    std::optional<QString> category;
    bool isActive = true;

    bool operator==(const StoreServiceModel &) const = default;

    // A service as the server sends it: "id" (text, required), "name", "description",
    // "category" and "imageUrl" (text or null; "imageUrl" is not kept), "price" and
    // "durationMinutes" (any number, truncated toward zero, or null), "isActive" (bool or
    // null: true). A value of another type throws JsonTypeError (the whole parse fails).
    static StoreServiceModel fromJson(const QJsonObject &json);

    // The stored row, field by field.
    static StoreServiceModel fromLocal(const LocalService &row);
    // The row of the store, all eight columns.
    LocalServicesCompanion toLocal(const QString &storeId) const;
    // The upload payload: "storeId" and the seven fields, none written as null.
    QVariantMap toPayload(const QString &storeId) const;
};
