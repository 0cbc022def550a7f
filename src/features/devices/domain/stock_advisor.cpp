/*
 * Works out which pieces of a model can be offered and in what condition, and builds a chat link
 * for a message. availabilityFor keeps the in-stock pieces, groups them by variant and, for each
 * piece, has conditionTemplate choose the fields to read and summariseCondition reduce them to the
 * worst finding. functionallySound then decides whether a serious finding may still be called
 * tested working. The class holds no state, so each answer depends on its arguments and the
 * built-in templates.
 */
#include "features/devices/domain/stock_advisor.h"

#include "features/categories/domain/builtin_categories.h"
#include "features/devices/domain/variant_group.h"

#include <QSet>
#include <algorithm>

namespace {

// The value as a chosen option's value would read it; none for a list (it matches no option).
std::optional<QString> optionText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ||
        value.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// The result points into field.options and must not outlive the field. Null covers both an absent
// value and one that matches no option.
const CategoryFieldOption *chosenOption(const CategoryField &field, const QVariantMap &attributes)
{
    const auto text = optionText(attributes.value(field.key));
    if (!text)
        return nullptr;
    for (const CategoryFieldOption &option : field.options)
        if (option.value == *text)
            return &option;
    return nullptr;
}

bool waterDamaged(const QVariantMap &attributes)
{
    // Read straight from the attributes, so it counts even when the template has no such field.
    // Only a true bool or the exact text "true" means damage.
    const QVariant v = attributes.value(QStringLiteral("water_damage"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == QStringLiteral("true");
}

} // namespace

qint64 VariantAvailability::minPrice() const
{
    // Starts from a real price, because starting from 0 would make 0 the minimum of any positive
    // prices. No options gives 0.
    qint64 m = options.isEmpty() ? 0 : options.first().price;
    for (const StockOption &o : options)
        m = std::min(m, o.price);
    return m;
}

qint64 VariantAvailability::maxPrice() const
{
    qint64 m = options.isEmpty() ? 0 : options.first().price;
    for (const StockOption &o : options)
        m = std::max(m, o.price);
    return m;
}

bool VariantAvailability::hasMultipleConditions() const
{
    // Compares severities, not findings: two pieces with different faults of the same severity
    // count as one condition.
    QSet<int> seen;
    for (const StockOption &o : options)
        seen.insert(o.severity);
    return seen.size() > 1;
}

int ModelAvailability::totalUnits() const
{
    int n = 0;
    for (const VariantAvailability &v : variants)
        n += int(v.options.size());
    return n;
}

qint64 ModelAvailability::minPrice() const
{
    // A variant without options would report 0 and pull the minimum down with it, so this relies
    // on variants never being empty.
    qint64 m = variants.isEmpty() ? 0 : variants.first().minPrice();
    for (const VariantAvailability &v : variants)
        m = std::min(m, v.minPrice());
    return m;
}

qint64 ModelAvailability::maxPrice() const
{
    qint64 m = variants.isEmpty() ? 0 : variants.first().maxPrice();
    for (const VariantAvailability &v : variants)
        m = std::max(m, v.maxPrice());
    return m;
}

bool ModelAvailability::hasMultipleConditions() const
{
    // The set catches variants that are uniform in themselves but differ from each other, such as
    // one all at 0 and another all at 2.
    QSet<int> seen;
    for (const VariantAvailability &v : variants) {
        if (v.hasMultipleConditions())
            return true;
        for (const StockOption &o : v.options)
            seen.insert(o.severity);
    }
    return seen.size() > 1;
}

std::optional<ModelAvailability> StockAdvisor::availabilityFor(bool french, const QString &model,
                                                               const std::optional<CategoryTemplate> &categoryTemplate,
                                                               const QList<ProductUnit> &units) const
{
    QList<ProductUnit> inStock;
    for (const ProductUnit &u : units)
        if (u.status == UnitStatus::inStock)
            inStock.append(u);
    if (inStock.isEmpty())
        return std::nullopt;
    ModelAvailability result{model, {}};
    for (const ProductVariantGroup &group :
         ProductVariantGroup::group(inStock, ProductVariantGroup::labelsOf(categoryTemplate, french))) {
        VariantAvailability variant{group.key, group.label, {}};
        for (const ProductUnit &u : group.units) {
            // The template is chosen per piece: when the product has none, a traded-in piece may
            // be read with the phones template while a new one beside it stays notStated.
            const ConditionSummary summary = summariseCondition(u.attributes, conditionTemplate(u, categoryTemplate));
            variant.options.append({u.sellingPrice, summary, summary.severity});
        }
        // Stable, so pieces at the same price keep their order within the group.
        std::stable_sort(variant.options.begin(), variant.options.end(),
                         [](const StockOption &a, const StockOption &b) { return a.price > b.price; });
        result.variants.append(variant);
    }
    return result;
}

std::optional<CategoryTemplate> StockAdvisor::conditionTemplate(const ProductUnit &unit,
                                                                const std::optional<CategoryTemplate> &productTemplate)
{
    if (productTemplate)
        return productTemplate;
    if (unit.acquiredFrom != UnitAcquisition::tradedIn && unit.acquiredFrom != UnitAcquisition::swappedIn)
        return std::nullopt;
    if (const CategoryTemplate *phones = builtInCategoryById(QString::fromLatin1(BuiltInCategoryIds::phones)))
        return *phones;
    return std::nullopt;
}

ConditionSummary StockAdvisor::summariseCondition(const QVariantMap &attributes,
                                                  const std::optional<CategoryTemplate> &categoryTemplate) const
{
    // The default summary is notStated with severity 0. Mint has severity 0 too, so only the
    // verdict tells them apart.
    if (!categoryTemplate)
        return {};
    struct Finding {
        int severity;
        QString labelEn;
        std::optional<QString> labelFr;
    };
    QList<Finding> findings;
    for (const CategoryField &field : categoryTemplate->fields) {
        if (field.options.isEmpty())
            continue;
        const CategoryFieldOption *option = chosenOption(field, attributes);
        // A value that matches no option counts as no finding, the same as an option of severity
        // 0.
        if (!option || option->severity == 0)
            continue;
        findings.append({option->severity, option->labelEn, option->labelFr});
    }
    if (findings.isEmpty())
        return {0, ConditionVerdict::mint, {}, std::nullopt, false};
    // Stable, so a tie goes to the field that comes first in the template: severities 1, 3, 3
    // report the first 3.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.severity > b.severity; });
    const Finding &worst = findings.first();
    // A worst finding of 1 is never marked. With a screen finding of 3, a port at 1 leaves the
    // piece tested and a port at 2 does not.
    const bool tested = worst.severity > 1 && functionallySound(*categoryTemplate, attributes);
    return {worst.severity, ConditionVerdict::finding, worst.labelEn, worst.labelFr, tested};
}

bool StockAdvisor::functionallySound(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes)
{
    if (waterDamaged(attributes))
        return false;
    // A field the template lacks, or a value not recorded, is passed over and does not count
    // against the piece.
    for (const char *key : {"biometrics", "cond_port", "cond_buttons"}) {
        const CategoryField *field = categoryTemplate.fieldFor(QString::fromLatin1(key));
        if (!field)
            continue;
        const QVariant value = attributes.value(field->key);
        if (!value.isValid() || value.isNull())
            continue;
        const CategoryFieldOption *option = chosenOption(*field, attributes);
        if (option && option->severity > 1)
            return false;
    }
    return true;
}

QString StockAdvisor::encodeUriComponent(const QString &text)
{
    static const QByteArray keep = QByteArrayLiteral("-_.!~*'()");
    QString out;
    for (const char c : text.toUtf8()) {
        // char may be signed, and a byte such as 0xC3 would then turn negative and print as a long
        // hex number. Unsigned and padded to two digits, "é" becomes "%C3%A9" and a line break
        // "%0A".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || keep.contains(c))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString StockAdvisor::whatsAppLink(const QString &base, const QString &number, const QString &text)
{
    QString digits;
    for (const QChar c : number)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return base + QLatin1Char('/') + digits + QStringLiteral("?text=") + encodeUriComponent(text);
}
