#pragma once

#include "features/categories/domain/category_template.h"
#include "features/devices/domain/product_unit.h"

#include <QList>
#include <QString>

// Pieces of one product that share a variant key (same storage, same colour ...), as the
// units panel and the sale screen show them.
struct ProductVariantGroup {
    QString key; // "" for pieces without a variant key
    QString label;
    QList<ProductUnit> units; // in the order they were given

    // One group per variant key, in label order (code unit by code unit, so "Z" sorts
    // before "a"). A group's label is what its key reads as through `labelFor` (in the
    // reader's language) when given and the key is made of key=value parts, else its first
    // piece's variant label, else what its key reads as, else "Standard".
    static QList<ProductVariantGroup> group(const QList<ProductUnit> &units,
                                            const ProductUnit::LabelFor &labelFor = {});
    // How a template names a value of one of its fields: the option's label (French when
    // asked and set), else the value with the field's unit ("512 GB"), else the value.
    static ProductUnit::LabelFor labelsOf(const std::optional<CategoryTemplate> &categoryTemplate, bool french);
    // What a variant key reads as for a person: "storage=128|color=Black" gives "128 · Black"
    // (each value through labelFor when given); a text that is not made of key=value parts
    // is returned as it is.
    static QString labelFromKey(const QString &variantKey, const ProductUnit::LabelFor &labelFor = {});

    int count() const { return int(units.size()); }
    // Lowest and highest selling price of the pieces; 0 for a group without pieces.
    qint64 minPrice() const;
    qint64 maxPrice() const;
    bool hasPriceSpread() const { return minPrice() != maxPrice(); }
};
