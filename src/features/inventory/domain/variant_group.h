#pragma once

#include "features/inventory/domain/product_unit.h"

#include <QList>
#include <QString>

// Pieces of one product that share a variant key (same storage, same colour ...), as the
// units panel and the sale screen show them.
struct ProductVariantGroup {
    QString key; // "" for pieces without a variant key
    QString label;
    QList<ProductUnit> units; // in the order they were given

    // One group per variant key, in label order (code unit by code unit, so "Z" sorts
    // before "a"). A group's label is its first piece's variant label, else its key, else
    // "Standard".
    static QList<ProductVariantGroup> group(const QList<ProductUnit> &units);

    int count() const { return int(units.size()); }
    // Lowest and highest selling price of the pieces; 0 for a group without pieces.
    qint64 minPrice() const;
    qint64 maxPrice() const;
    bool hasPriceSpread() const { return minPrice() != maxPrice(); }
};
