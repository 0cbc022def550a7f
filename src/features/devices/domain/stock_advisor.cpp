#include "features/devices/domain/stock_advisor.h"

#include "features/categories/domain/builtin_categories.h"
#include "features/devices/domain/variant_group.h"

#include <QSet>
#include <algorithm>

namespace {

QString pick(bool french, const char *en, const char *fr)
{
    return QString::fromUtf8(french ? fr : en);
}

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
    const QVariant v = attributes.value(QStringLiteral("water_damage"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == QStringLiteral("true");
}

} // namespace

qint64 VariantAvailability::minPrice() const
{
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
            const ConditionSummary summary =
                summariseCondition(u.attributes, french, conditionTemplate(u, categoryTemplate));
            variant.options.append({u.sellingPrice, summary.text, summary.severity});
        }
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

ConditionSummary StockAdvisor::summariseCondition(const QVariantMap &attributes, bool french,
                                                  const std::optional<CategoryTemplate> &categoryTemplate) const
{
    if (!categoryTemplate)
        return {0, pick(french, "Condition not stated", "État non précisé")};
    struct Finding {
        int severity;
        QString label;
    };
    QList<Finding> findings;
    for (const CategoryField &field : categoryTemplate->fields) {
        if (field.options.isEmpty())
            continue;
        const CategoryFieldOption *option = chosenOption(field, attributes);
        if (!option || option->severity == 0)
            continue;
        const QString label = french && option->labelFr ? *option->labelFr : option->labelEn;
        findings.append({option->severity, label});
    }
    if (findings.isEmpty())
        return {0, pick(french, "Mint", "Impeccable")};
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.severity > b.severity; });
    const int worst = findings.first().severity;
    QString text = findings.first().label;
    if (worst > 1 && functionallySound(*categoryTemplate, attributes))
        text += pick(french, ", tested working", ", testé fonctionnel");
    return {worst, text};
}

bool StockAdvisor::functionallySound(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes)
{
    if (waterDamaged(attributes))
        return false;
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

QString StockAdvisor::describe(const ModelAvailability &availability, const PriceFormat &format, bool french,
                               const std::optional<QString> &variantKey) const
{
    QStringList items;
    for (const VariantAvailability &v : availability.variants) {
        if (variantKey && v.variantKey != *variantKey)
            continue;
        for (const StockOption &o : v.options)
            items.append(v.label + QLatin1Char(' ') + format(o.price) + QStringLiteral(" (") + o.condition +
                         QLatin1Char(')'));
    }
    if (items.isEmpty())
        return pick(french, "Out of stock", "Rupture de stock");
    return pick(french, "We have", "Nous avons") + QLatin1Char(' ') + items.join(pick(french, " or ", " ou "));
}

QString StockAdvisor::encodeUriComponent(const QString &text)
{
    static const QByteArray keep = QByteArrayLiteral("-_.!~*'()");
    QString out;
    for (const char c : text.toUtf8()) {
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
