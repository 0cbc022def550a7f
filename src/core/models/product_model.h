#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One catalogue item of a store as the product, dashboard and sale screens handle it.
// Built from the backend's JSON (fromJson), field by field from a local product row, or
// by copyWith. Money fields are whole amounts in the store's currency.
struct ProductModel {
    QString id;
    QString storeId;
    std::optional<QString> globalProductId;
    std::optional<QString> customName;
    std::optional<QString> globalNameEn;
    std::optional<QString> globalNameFr;
    qint64 costPrice = 0;
    qint64 sellingPrice = 0;
    std::optional<qint64> retailPrice;
    std::optional<qint64> bulkPrice;
    qint64 bulkQuantity = 1;
    // Lowest selling price allowed.
    std::optional<qint64> minPrice;
    qint64 quantity = 0;
    // Low on stock when the stock is from 1 up to this value.
    qint64 lowStockThreshold = 5;
    bool tracksStock = true;
    // Category key or template id.
    std::optional<QString> category;
    std::optional<QString> unit;
    std::optional<QString> imageUrl;
    std::optional<QString> imagePublicId;
    // ISO 8601 date or date-time text.
    std::optional<QString> expiryDate;
    bool isActive = true;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> deletedAt;
    // The local row's sync status, when built from a local row; never read from JSON.
    std::optional<QString> syncStatus;

    bool operator==(const ProductModel &) const = default;

    // Reads camelCase keys only; absent or null values take the defaults above. Throws
    // JsonTypeError when "id" is not a text or any present value has the wrong type
    // (a number with a fractional part where a whole number belongs, a text for a
    // boolean ...). Date texts that do not parse become unset.
    static ProductModel fromJson(const QJsonObject &json);
    // Every field but createdAt, updatedAt and syncStatus; unset optionals as null.
    QJsonObject toJson() const;

    struct Changes {
        std::optional<QString> category;
        std::optional<qint64> costPrice;
        std::optional<QString> customName;
        std::optional<qint64> minPrice;
        std::optional<qint64> quantity;
        std::optional<qint64> sellingPrice;
        std::optional<QString> unit;
        std::optional<QDateTime> updatedAt;
    };
    // A copy with each given value replaced; an omitted value keeps the current one.
    ProductModel copyWith(const Changes &changes = {}) const;

    // The custom name when not empty; else for a language code starting with "fr" the
    // French catalogue name when set (even empty); else the English one when set; else
    // "Unknown Product".
    QString displayName(const QString &languageCode) const;
    // (sellingPrice - costPrice) / sellingPrice * 100; 0 when the price is below 1.
    double marginPercent() const;

    // expiryDate parsed (a date alone is local midnight), or unset.
    std::optional<QDateTime> expiry() const;
    bool isExpired(const QDateTime &now = QDateTime::currentDateTime()) const;
    // The whole days from now to the expiry (fractions dropped toward zero) are 0 to 7.
    bool isExpiringSoon(const QDateTime &now = QDateTime::currentDateTime()) const;
    bool hasSyncFailed() const;
};
