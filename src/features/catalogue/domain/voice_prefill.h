#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// What a spoken line asks for; its code is what the interpreter and the local table use.
enum class VoiceIntent { newProduct, stockIn, count, priceUpdate };

namespace VoiceIntents {
inline QString code(VoiceIntent intent)
{
    switch (intent) {
    case VoiceIntent::stockIn:
        return QStringLiteral("stock_in");
    case VoiceIntent::count:
        return QStringLiteral("count");
    case VoiceIntent::priceUpdate:
        return QStringLiteral("price_update");
    case VoiceIntent::newProduct:
        break;
    }
    return QStringLiteral("new_product");
}
// The intent of an exact code (case matters); anything else is a new product.
inline VoiceIntent fromCode(const QString &code)
{
    for (VoiceIntent intent :
         {VoiceIntent::newProduct, VoiceIntent::stockIn, VoiceIntent::count, VoiceIntent::priceUpdate})
        if (code == VoiceIntents::code(intent))
            return intent;
    return VoiceIntent::newProduct;
}
} // namespace VoiceIntents

// One spoken product line, as voice intake reads it from the interpreter's reply. Amounts are
// whole currency units.
struct VoiceLine {
    QString id; // made on this device
    QString rawPhrase;
    QString productName; // never empty
    std::optional<QString> brandHint;
    VoiceIntent intent = VoiceIntent::newProduct;
    std::optional<QString> category; // the spoken category text
    QVariantMap attributes;          // spoken field key -> text
    std::optional<QString> purchaseUnit;
    std::optional<qint64> purchaseQuantity;
    std::optional<qint64> unitsPerPurchaseUnit;
    std::optional<QString> sellingUnit;
    std::optional<qint64> purchaseUnitCostXaf;
    std::optional<qint64> sellingUnitPriceXaf;
    double confidence = 0; // 0 to 1
    std::optional<QString> matchedProductId;
    QStringList candidates;
    std::optional<qint64> countedUnits;
    std::optional<qint64> systemUnits;
    QStringList resolved;
    std::optional<qint64> heardAmountXaf;
    bool operator==(const VoiceLine &) const = default;
};

// What voice intake hands to "/add-product": one line, its position (from 1) and the number
// of lines queued.
struct VoicePrefill {
    VoiceLine line;
    int index = 1;
    int count = 1;
    bool operator==(const VoicePrefill &) const = default;

    // The line's selling price as text; empty when absent.
    QString priceText() const
    {
        return line.sellingUnitPriceXaf ? QString::number(*line.sellingUnitPriceXaf) : QString();
    }
    // The quantity as text, times the units per purchase unit when a purchase unit is named;
    // empty when the quantity is absent or a named unit has no units-per-unit.
    QString quantityText() const
    {
        if (!line.purchaseQuantity)
            return {};
        if (line.purchaseUnit && !line.purchaseUnit->isEmpty()) {
            if (!line.unitsPerPurchaseUnit)
                return {};
            return QString::number(*line.purchaseQuantity * *line.unitsPerPurchaseUnit);
        }
        return QString::number(*line.purchaseQuantity);
    }
};

Q_DECLARE_METATYPE(VoicePrefill)
