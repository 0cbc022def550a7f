/*
 * Sorts the pieces of a product into groups by variant key and words each group for the reader.
 * group makes one pass, opening a group at the first piece of a key and labelling it through
 * labelFromKey, which in turn asks the labelFor function for each value. labelsOf builds such a
 * function from a category template. The price methods scan a group's pieces on each call, so they
 * stay right when units changes.
 */
#include "features/devices/domain/variant_group.h"

#include <algorithm>

QList<ProductVariantGroup> ProductVariantGroup::group(const QList<ProductUnit> &units,
                                                      const ProductUnit::LabelFor &labelFor)
{
    QList<ProductVariantGroup> groups;
    for (const ProductUnit &unit : units) {
        // Pieces with no key and pieces with an empty key land in the same group.
        const QString key = unit.variantKey.value_or(QString());
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const ProductVariantGroup &g) { return g.key == key; });
        if (it == groups.end()) {
            ProductVariantGroup fresh;
            fresh.key = key;
            // The label the piece was taken in with was worded in the language of that day: a
            // key the template can word reads in today's language instead.
            const QString worded = labelFor && !key.isEmpty() ? labelFromKey(key, labelFor) : QString();
            // A result equal to the key means it could not be worded, so the piece's own label is
            // tried next. Only the first piece of a group has a say in the label.
            if (!worded.isEmpty() && worded != key)
                fresh.label = worded;
            else if (unit.variantLabel)
                fresh.label = *unit.variantLabel;
            else
                fresh.label = key.isEmpty() ? QStringLiteral("Standard") : labelFromKey(key, labelFor);
            groups.append(fresh);
            // Appending may move the list's storage and invalidate iterators, so the position is
            // taken afresh.
            it = groups.end() - 1;
        }
        it->units.append(unit);
    }
    // Stable, so groups with equal labels keep the order in which their keys first appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const ProductVariantGroup &a, const ProductVariantGroup &b) {
        return QString::compare(a.label, b.label, Qt::CaseSensitive) < 0;
    });
    return groups;
}

QString ProductVariantGroup::labelFromKey(const QString &variantKey, const ProductUnit::LabelFor &labelFor)
{
    QStringList parts;
    for (const QString &part : variantKey.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // One part without a key name or an equals sign gives up on the whole text:
        // "storage=128|Black" comes back unchanged, not half worded.
        if (equals <= 0)
            return variantKey;
        const QString key = part.left(equals);
        // The split is at the first equals sign, so a value may itself contain one.
        const QString value = part.mid(equals + 1);
        parts << (labelFor ? labelFor(key, value) : value);
    }
    // An empty key, or one made only of separators, yields no parts and is returned as it is.
    return parts.isEmpty() ? variantKey : parts.join(QStringLiteral(" \u00B7 "));
}

ProductUnit::LabelFor ProductVariantGroup::labelsOf(const std::optional<CategoryTemplate> &categoryTemplate,
                                                    bool french)
{
    // An empty function is what group and labelFromKey test for before calling.
    if (!categoryTemplate)
        return {};
    // The template is captured by copy, so the function may outlive the caller's template; the
    // field and option pointers below are used only within one call.
    return [t = *categoryTemplate, french](const QString &key, const QString &value) -> QString {
        const CategoryField *field = t.fieldFor(key);
        if (!field)
            return value;
        // An option without a French label falls back to the English one.
        if (const CategoryFieldOption *option = field->optionFor(value))
            return french && option->labelFr ? *option->labelFr : option->labelEn;
        // A French unit that is set but empty still wins over the plain one, and the value then
        // stands alone.
        const std::optional<QString> &unit = french && field->suffixFr ? field->suffixFr : field->suffix;
        if (unit && !unit->isEmpty() && !value.isEmpty())
            return value + QLatin1Char(' ') + *unit;
        return value;
    };
}

qint64 ProductVariantGroup::minPrice() const
{
    // first() needs a non-empty list, so an empty group is answered here.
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
    // Starts from a real price, not 0, so the result is always the price of one of the pieces.
    qint64 highest = units.first().sellingPrice;
    for (const ProductUnit &unit : units)
        highest = std::max(highest, unit.sellingPrice);
    return highest;
}
