#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

class RowReader;

// Serialised units: every piece of a product whose category tracks units (a handset, a
// laptop) is a ProductUnit with its own IMEI, attributes, prices and status. The product
// row keeps the count; only ProductUnitRepository writes units.

// Raised when a stored row holds a value of the wrong kind for its column.
class UnitRowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a piece is. Stored through the text table of unitStatusName, never by position.
enum class UnitStatus {
    inStock,
    sold,
    swappedOut,
    reserved,
    returned,
    written0ff, // spelled with a digit zero
};

// How the shop got a piece.
enum class UnitAcquisition {
    newStock,
    tradedIn,
    swappedIn,
    refurbished,
};

// "in_stock", "sold", "swapped_out", "reserved", "returned", "written_off".
QString unitStatusName(UnitStatus status);
// Each stored text gives its member; anything else (an absent value included) is inStock.
UnitStatus unitStatusFromName(const QString &stored);

// "new", "traded_in", "swapped_in", "refurbished".
QString unitAcquisitionName(UnitAcquisition acquisition);
// Each stored text gives its member; anything else (an absent value included) is newStock.
UnitAcquisition unitAcquisitionFromName(const QString &stored);

struct ProductUnit {
    QString id;
    QString productId;
    QString storeId;
    std::optional<QString> imei;
    std::optional<QString> variantKey;
    std::optional<QString> variantLabel;
    qint64 costPrice = 0;
    qint64 sellingPrice = 0;
    QVariantMap attributes;
    UnitStatus status = UnitStatus::inStock;
    std::optional<QString> soldSaleId;
    UnitAcquisition acquiredFrom = UnitAcquisition::newStock;
    std::optional<QString> note;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    // Attribute keys a piece carries besides its template's fields.
    static inline const QString kVariesKey = QStringLiteral("__varies");
    static inline const QString kPriceMarker = QStringLiteral("__price");
    static inline const QString kImeiKey = QStringLiteral("imei");
    static inline const QString kPhotosKey = QStringLiteral("photos");

    // A unit from a product_units row keyed by column name. Throws UnitRowError when a
    // column holds a value of another kind than its own.
    static ProductUnit fromRow(const QVariantMap &row);
    // The same from a statement's row with its columns in UnitOps::UnitColumn order.
    static ProductUnit fromReader(const RowReader &row);

    // The row as the repository stores it: every column but sync_status and updated_at;
    // created_at only when createdAt is set.
    QVariantMap toRow() const;

    // The unit's JSON form (no times). QJsonObject keeps its keys sorted; the optional
    // keys are present only when set.
    QJsonObject toJson() const;

    // A copy with a new selling price; nothing else changes.
    ProductUnit copyWith(qint64 newSellingPrice) const;

    // The attribute keys that differ from piece to piece, from the "__varies" list.
    static QStringList variesIn(const QVariantMap &attributes);

    // "storage=128|color=Black": the non-empty values of the keys (storage, color and
    // size when no key is given); none when no part is left.
    static std::optional<QString> buildVariantKey(const QVariantMap &attributes, const QStringList &keys);

    using LabelFor = std::function<QString(const QString &key, const QString &value)>;
    // "128 · Black": the non-empty values of the keys, each through labelFor when given;
    // none for no key or no part.
    static std::optional<QString> buildVariantLabel(const QVariantMap &attributes, const QStringList &keys,
                                                    const LabelFor &labelFor = {});
};
