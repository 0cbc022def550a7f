#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <optional>

// One spoken product line, as voice intake reads it from the interpreter's reply (the
// fields the add-product form uses).
struct VoiceLine {
    QString productName;
    std::optional<QString> category; // the spoken category text
    QVariantMap attributes;          // spoken field key -> text
    std::optional<QString> purchaseUnit;
    std::optional<qint64> purchaseQuantity;
    std::optional<qint64> unitsPerPurchaseUnit;
    std::optional<QString> sellingUnit;
    std::optional<qint64> purchaseUnitCostXaf;
    std::optional<qint64> sellingUnitPriceXaf;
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
