#include "features/devices/presentation/widgets/product_units_panel.h"

#include "core/motion/kivo_entrance.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_tint.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/presentation/category_texts.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/stock_advisor.h"
#include "features/devices/presentation/device_strings.h"
#include "features/devices/presentation/widgets/severity_color.h"
#include "l10n/app_localizations.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString inStockText(const AppLocalizations &l, qint64 n)
{
    return DeviceStrings(l).inStock(n);
}

} // namespace

ProductUnitsPanel::ProductUnitsPanel(Dependencies deps, QString productId, QString storeId, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_productId(std::move(productId)), m_storeId(std::move(storeId))
{
    setObjectName(QStringLiteral("productUnitsPanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    reload();
}

void ProductUnitsPanel::reload()
{
    try {
        QList<ProductUnit> pieces;
        if (m_deps.units)
            pieces = m_deps.units->forProduct(m_productId, true);
        std::optional<CategoryTemplate> found;
        bool categoryGone = false;
        if (m_deps.attributes && m_deps.templates) {
            const auto attributes = m_deps.attributes->forProduct(m_productId);
            if (attributes && attributes->categoryId) {
                found = m_deps.templates->byId(m_storeId, *attributes->categoryId);
                categoryGone = !found;
            }
        }
        m_groups = ProductVariantGroup::group(pieces, ProductVariantGroup::labelsOf(found, l10nOf(this).isFrench()));
        m_template = found;
        // A product whose category was deleted keeps the pieces it tracked: more can be added.
        m_tracking = (found && found->tracksUnits) ||
                     (categoryGone && m_deps.units && !m_deps.units->forProduct(m_productId).isEmpty());
        if (m_groups.size() == 1)
            m_expanded.insert(m_groups.first().key);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] devices not loaded:" << e.what();
    }
    m_loaded = true;
    m_enter = true;
    rebuild();
    m_enter = false;
}

QString ProductUnitsPanel::money(qint64 amount) const
{
    return kivoMoney(amount);
}

QString ProductUnitsPanel::countText() const
{
    qint64 n = 0;
    for (const ProductVariantGroup &g : m_groups)
        n += g.count();
    return inStockText(l10nOf(this), n);
}

QString ProductUnitsPanel::priceText() const
{
    qint64 lowest = 0;
    qint64 highest = 0;
    for (int i = 0; i < m_groups.size(); ++i) {
        lowest = i == 0 ? m_groups[i].minPrice() : std::min(lowest, m_groups[i].minPrice());
        highest = i == 0 ? m_groups[i].maxPrice() : std::max(highest, m_groups[i].maxPrice());
    }
    return lowest == highest ? money(lowest) : money(lowest) + QStringLiteral(" – ") + money(highest);
}

QWidget *ProductUnitsPanel::unitRow(const QString &unitId) const
{
    return m_rows.value(unitId);
}

QString ProductUnitsPanel::conditionText(const QString &unitId) const
{
    return m_conditions.value(unitId);
}

QString ProductUnitsPanel::sheetTitle() const
{
    if (!m_groups.isEmpty())
        return m_groups.first().label;
    return m_template ? CategoryTexts::pick(l10nOf(this).isFrench(), m_template->nameEn, m_template->nameFr)
                      : QString();
}

void ProductUnitsPanel::rebuild()
{
    clearLayout(m_column, LayoutDetach::yes);
    m_rows.clear();
    m_conditions.clear();
    m_addButton = nullptr;
    m_conditionsChip = nullptr;
    const bool show = m_loaded && (!m_groups.isEmpty() || m_tracking);
    setVisible(show);
    if (!show)
        return;
    const AppLocalizations &l = l10nOf(this);

    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(header);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("qr_code_2"), QColor::fromRgba(KivoColors::accent), 18).pixmap(18, 18));
    auto *title = new QLabel(DeviceStrings(l).individualDevices(), header);
    AppStyle::mark(title, AppStyle::Look::quietLabel);
    auto *count = new QLabel(countText(), header);
    count->setObjectName(QStringLiteral("unitsCount"));
    AppStyle::mark(count, AppStyle::Look::caption);
    h->addWidget(icon);
    h->addWidget(title);
    h->addStretch();
    h->addWidget(count);
    m_column->addWidget(header);

    if (m_tracking) {
        auto *add = new KivoButton(DeviceStrings(l).addHandsets(), {}, this);
        add->setOutlined(true);
        add->setIcon(KivoIcons::material(QStringLiteral("add"), QColor::fromRgba(KivoColors::accent), 20));
        add->setObjectName(QStringLiteral("unitsAddHandsets"));
        add->setOnPressed([this] {
            if (m_onAdd)
                m_onAdd();
        });
        m_addButton = add;
        m_column->addWidget(add);
    }

    const StockAdvisor advisor;
    QSet<int> severities;
    for (const ProductVariantGroup &group : m_groups)
        for (const ProductUnit &unit : group.units)
            severities.insert(
                advisor.summariseCondition(unit.attributes, StockAdvisor::conditionTemplate(unit, m_template))
                    .severity);

    auto *priceRow = new QWidget(this);
    auto *ph = new QHBoxLayout(priceRow);
    ph->setContentsMargins(0, 0, 0, 0);
    auto *price = new QLabel(priceText(), priceRow);
    price->setObjectName(QStringLiteral("unitsPrice"));
    AppStyle::mark(price, AppStyle::Look::successFigure);
    QFont priceFont = price->font();
    priceFont.setPixelSize(18);
    price->setFont(priceFont);
    ph->addWidget(price);
    if (severities.size() > 1) {
        auto *chip = new QLabel(DeviceStrings(l).multipleConditions(), priceRow);
        chip->setObjectName(QStringLiteral("unitsConditionsChip"));
        AppStyle::mark(chip, AppStyle::Look::infoChip);
        QFont chipFont = chip->font();
        chipFont.setPixelSize(11);
        chip->setFont(chipFont);
        chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        ph->addSpacing(8);
        ph->addWidget(chip, 0, Qt::AlignVCenter);
        m_conditionsChip = chip;
    }
    ph->addStretch();
    m_column->addWidget(priceRow);

    for (const ProductVariantGroup &group : m_groups) {
        auto *tile = new QFrame(this);
        tile->setObjectName(QStringLiteral("variantTile"));
        AppStyle::mark(tile, AppStyle::Look::tile);
        auto *tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(0, 0, 0, 4);
        tileColumn->setSpacing(0);
        auto *head = new QWidget;
        auto *hh = new QVBoxLayout(head);
        hh->setContentsMargins(14, 10, 14, 10);
        auto *name = new QLabel(group.label, head);
        AppStyle::mark(name, AppStyle::Look::fieldLabel);
        const QString range = group.hasPriceSpread()
                                  ? money(group.minPrice()) + QStringLiteral(" – ") + money(group.maxPrice())
                                  : money(group.minPrice());
        auto *sub = new QLabel(inStockText(l, group.count()) + QStringLiteral("  ·  ") + range, head);
        AppStyle::mark(sub, AppStyle::Look::smallFaint);
        hh->addWidget(name);
        hh->addWidget(sub);
        auto *headPress = new KivoPressable(head, tile);
        headPress->setPressedScale(0.97);
        const QString key = group.key;
        headPress->setOnTap([this, key] {
            KivoHaptics::selectionClick();
            if (m_expanded.contains(key))
                m_expanded.remove(key);
            else
                m_expanded.insert(key);
            rebuild();
        });
        tileColumn->addWidget(headPress);
        if (m_expanded.contains(group.key)) {
            for (const ProductUnit &unit : group.units) {
                auto *row = new QWidget;
                row->setObjectName(QStringLiteral("unitRow"));
                AppStyle::mark(row, AppStyle::Look::ruledRow);
                auto *rh = new QHBoxLayout(row);
                rh->setContentsMargins(14, 10, 14, 10);
                auto *texts = new QVBoxLayout;
                const ConditionSummary summary =
                    advisor.summariseCondition(unit.attributes, StockAdvisor::conditionTemplate(unit, m_template));
                const QString conditionText = DeviceStrings(l).condition(summary);
                const QColor colour = categorySeverityColor(summary.severity);
                auto *dot = new KivoTint(row);
                dot->setFixedSize(7, 7);
                dot->setFill(colour);
                dot->setRadius(3);
                rh->addWidget(dot, 0, Qt::AlignVCenter);
                rh->addSpacing(8);
                auto *what = new KivoTint(conditionText, row);
                what->setObjectName(QStringLiteral("unitCondition"));
                what->setTextColour(colour);
                QFont whatFont = what->font();
                whatFont.setPixelSize(13);
                whatFont.setWeight(QFont::DemiBold);
                what->setFont(whatFont);
                texts->addWidget(what);
                m_conditions.insert(unit.id, conditionText);
                if (unit.imei && !unit.imei->trimmed().isEmpty()) {
                    auto *imei = new QLabel(*unit.imei, row);
                    AppStyle::mark(imei, AppStyle::Look::tinyFaint);
                    texts->addWidget(imei);
                }
                rh->addLayout(texts, 1);
                auto *amount = new QLabel(money(unit.sellingPrice), row);
                AppStyle::mark(amount, AppStyle::Look::strongLabel);
                rh->addWidget(amount);
                auto *press = new KivoPressable(row, tile);
                press->setObjectName(QStringLiteral("unit_") + unit.id);
                press->setPressedScale(0.97);
                press->setOnTap([this, unit] {
                    KivoHaptics::selectionClick();
                    if (m_onTap)
                        m_onTap(unit);
                });
                tileColumn->addWidget(press);
                m_rows.insert(unit.id, press);
            }
        }
        m_column->addWidget(tile);
        if (m_enter)
            playKivoEntrance(tile, KivoEntrance::fadeRise(0.05, 280));
    }
}
