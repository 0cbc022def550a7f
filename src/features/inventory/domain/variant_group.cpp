/*
 * Splits a product's pieces into groups by variant key and works out the price range of a group.
 * One pass over the pieces fills the groups, then the finished groups are put in label order.
 */
#include "features/inventory/domain/variant_group.h"

#include <algorithm>

QList<ProductVariantGroup> ProductVariantGroup::group(const QList<ProductUnit> &units)
{
    QList<ProductVariantGroup> groups;
    for (const ProductUnit &unit : units) {
        // A piece without a key and one with an empty key share the same group.
        const QString key = unit.variantKey.value_or(QString());
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const ProductVariantGroup &g) { return g.key == key; });
        // Only the piece that opens a group sets its label; labels of later pieces are not looked
        // at.
        if (it == groups.end()) {
            ProductVariantGroup fresh;
            fresh.key = key;
            if (unit.variantLabel)
                fresh.label = *unit.variantLabel;
            else
                fresh.label = key.isEmpty() ? QStringLiteral("Standard") : key;
            groups.append(fresh);
            // Appending can move the list's storage, so the iterator is taken again before use.
            it = groups.end() - 1;
        }
        it->units.append(unit);
    }
    // Being stable, the sort keeps groups with equal labels in the order their first pieces came.
    std::stable_sort(groups.begin(), groups.end(), [](const ProductVariantGroup &a, const ProductVariantGroup &b) {
        return QString::compare(a.label, b.label, Qt::CaseSensitive) < 0;
    });
    return groups;
}

qint64 ProductVariantGroup::minPrice() const
{
    if (units.isEmpty())
        return 0;
    qint64 lowest = units.first().sellingPrice;
    for (const ProductUnit &unit : units)
        lowest = std::min(lowest, unit.sellingPrice);
    return lowest;
}

qint64 ProductVariantGroup::maxPrice() const
{
    if (units.isEmpty())
        return 0;
    qint64 highest = units.first().sellingPrice;
    for (const ProductUnit &unit : units)
        highest = std::max(highest, unit.sellingPrice);
    return highest;
}
