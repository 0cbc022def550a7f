/*
 * Loads a product's pieces and its category, groups the pieces by variant and flattens the groups
 * into rows for one list. Control runs from reload(), which refreshes the data, to rebuild(),
 * which shows or hides the panel and sets its texts, to tileRows(), which makes the rows. Tapping
 * a head changes the set of open variants and makes the rows again without reading the
 * repositories. The row ids, a prefix plus a key or unit id, tie the list back to the data:
 * tileRows() writes them, and the row lookups and onRow() rely on the same prefixes.
 */
#include "features/devices/presentation/widgets/product_units_panel.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/presentation/category_texts.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/stock_advisor.h"
#include "features/devices/presentation/device_strings.h"
#include "features/devices/presentation/widgets/product_units_list_model.h"
#include "features/devices/presentation/widgets/severity_color.h"
#include "l10n/app_localizations.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Shared by the panel's total and each variant's head, so both word a count alike.
QString inStockText(const AppLocalizations &l, qint64 n)
{
    return DeviceStrings(l).inStock(n);
}

} // namespace

// buildHead() must come before reload(), because reload() ends in rebuild(), which writes to the
// labels, the button and the model.
ProductUnitsPanel::ProductUnitsPanel(Dependencies deps, QString productId, QString storeId, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_productId(std::move(productId)), m_storeId(std::move(storeId))
{
    setObjectName(QStringLiteral("productUnitsPanel"));
    buildHead();
    reload();
}

// Creates the widgets without their texts; rebuild() fills those in, so they follow the language
// in use at each rebuild.
void ProductUnitsPanel::buildHead()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(header);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("qr_code_2"), QColor::fromRgba(KivoColors::accent), 18).pixmap(18, 18));
    m_title = new QLabel(header);
    AppStyle::mark(m_title, AppStyle::Look::quietLabel);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("unitsCount"));
    AppStyle::mark(m_count, AppStyle::Look::caption);
    h->addWidget(icon);
    h->addWidget(m_title);
    h->addStretch();
    h->addWidget(m_count);
    column->addWidget(header);

    m_addButton = new KivoButton({}, {}, this);
    m_addButton->setOutlined(true);
    m_addButton->setIcon(KivoIcons::material(QStringLiteral("add"), QColor::fromRgba(KivoColors::accent), 20));
    m_addButton->setObjectName(QStringLiteral("unitsAddHandsets"));
    // The callback is looked up at the moment of the press, so it may be set or replaced after
    // construction; with none set a press does nothing.
    m_addButton->setOnPressed([this] {
        if (m_onAdd)
            m_onAdd();
    });
    column->addWidget(m_addButton);

    auto *priceRow = new QWidget(this);
    auto *ph = new QHBoxLayout(priceRow);
    ph->setContentsMargins(0, 0, 0, 0);
    m_price = new QLabel(priceRow);
    m_price->setObjectName(QStringLiteral("unitsPrice"));
    AppStyle::mark(m_price, AppStyle::Look::successFigure);
    QFont priceFont = m_price->font();
    priceFont.setPixelSize(18);
    m_price->setFont(priceFont);
    ph->addWidget(m_price);
    m_conditionsChip = new QLabel(priceRow);
    m_conditionsChip->setObjectName(QStringLiteral("unitsConditionsChip"));
    AppStyle::mark(m_conditionsChip, AppStyle::Look::infoChip);
    QFont chipFont = m_conditionsChip->font();
    chipFont.setPixelSize(11);
    m_conditionsChip->setFont(chipFont);
    // Keeps the chip no wider than its text; the stretch after it takes the spare room.
    m_conditionsChip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ph->addSpacing(8);
    ph->addWidget(m_conditionsChip, 0, Qt::AlignVCenter);
    ph->addStretch();
    column->addWidget(priceRow);

    m_model = new ProductUnitsListModel(this);
    m_list = new KivoCardList(this);
    m_list->setObjectName(QStringLiteral("unitTiles"));
    m_list->setActivationHaptic(KivoHapticKind::selectionClick);
    m_list->setModel(m_model);
    // The delegate reads looks by row number from the model it is given, so it must be the same
    // model the list shows.
    m_list->setItemDelegate(new ProductUnitsRowDelegate(m_model, m_list));
    connect(m_list, &KivoCardList::rowActivated, this, &ProductUnitsPanel::onRow);
    column->addWidget(m_list);
}

// Keeps the open variants across reloads, since m_expanded is added to and not cleared here.
void ProductUnitsPanel::reload()
{
    try {
        QList<ProductUnit> pieces;
        if (m_deps.units)
            pieces = m_deps.units->forProduct(m_productId, true);
        std::optional<CategoryTemplate> found;
        bool categoryGone = false;
        // Without both repositories, or without a category id, found stays empty and categoryGone
        // false, so the product does not track. categoryGone becomes true only when the product
        // names a category that byId() cannot find.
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
        // Runs on each successful load, so a lone variant that was closed by hand opens again
        // after a reload.
        if (m_groups.size() == 1)
            m_expanded.insert(m_groups.first().key);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] devices not loaded:" << e.what();
    }
    // Set after a failure too: it means that loading has ended, not that it worked. If reading the
    // pieces fails the first time, there are no groups and no tracking, and rebuild() hides the
    // panel.
    m_loaded = true;
    rebuild();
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

// The first group seeds both ends; starting from 0 would pin the lowest price at 0. Groups of 100
// to 150 and 80 to 120 give 80 and 150. Equal ends are shown as one price, and without groups that
// is the text for 0.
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

// The prefix keeps a unit id apart from a variant key with the same text, and must match the one
// tileRows() writes.
int ProductUnitsPanel::unitRow(const QString &unitId) const
{
    return m_model->rowOf(QStringLiteral("unit:") + unitId);
}

int ProductUnitsPanel::variantRow(const QString &key) const
{
    return m_model->rowOf(QStringLiteral("variant:") + key);
}

// The button exists either way; null tells the caller that it is not on offer.
QWidget *ProductUnitsPanel::addHandsetsButton() const
{
    return m_tracking ? m_addButton : nullptr;
}

// Asks whether the chip would show if the panel did, so the answer does not depend on the window
// being open.
bool ProductUnitsPanel::showsConditionsChip() const
{
    return m_conditionsChip->isVisibleTo(this);
}

QString ProductUnitsPanel::conditionText(const QString &unitId) const
{
    return m_conditions.value(unitId);
}

// The category's name is picked by the current language, and is used only while the product has no
// pieces to take a label from.
QString ProductUnitsPanel::sheetTitle() const
{
    if (!m_groups.isEmpty())
        return m_groups.first().label;
    return m_template ? CategoryTexts::pick(l10nOf(this).isFrench(), m_template->nameEn, m_template->nameFr)
                      : QString();
}

void ProductUnitsPanel::rebuild()
{
    const bool show = m_loaded && (!m_groups.isEmpty() || m_tracking);
    setVisible(show);
    // The lookups are emptied along with the rows, so no piece can be found that the list no
    // longer holds.
    if (!show) {
        m_conditions.clear();
        m_shownUnits.clear();
        m_model->setRows({});
        return;
    }
    const DeviceStrings s(l10nOf(this));
    m_title->setText(s.individualDevices());
    m_count->setText(countText());
    m_addButton->setLabel(s.addHandsets());
    m_addButton->setVisible(m_tracking);
    m_price->setText(priceText());
    m_conditionsChip->setText(s.multipleConditions());
    m_model->setRows(tileRows());
}

// Besides returning the rows, this refills m_conditions and m_shownUnits and sets the chip's
// visibility, so those always match the latest rows. Call it only to hand its result to the model.
QList<ProductUnitsRowLook> ProductUnitsPanel::tileRows()
{
    const AppLocalizations &l = l10nOf(this);
    const StockAdvisor advisor;
    QSet<int> severities;
    QList<ProductUnitsRowLook> rows;
    m_conditions.clear();
    m_shownUnits.clear();
    for (const ProductVariantGroup &group : m_groups) {
        ProductUnitsRowLook head;
        head.id = QStringLiteral("variant:") + group.key;
        head.title = group.label;
        const QString range = group.hasPriceSpread()
                                  ? money(group.minPrice()) + QStringLiteral(" – ") + money(group.maxPrice())
                                  : money(group.minPrice());
        head.detail = inStockText(l, group.count()) + QStringLiteral("  ·  ") + range;
        rows.append(head);
        const bool open = m_expanded.contains(group.key);
        for (const ProductUnit &unit : group.units) {
            const ConditionSummary summary =
                advisor.summariseCondition(unit.attributes, StockAdvisor::conditionTemplate(unit, m_template));
            // Recorded before closed variants are skipped, because the chip speaks for all pieces.
            // Two closed variants with severities 0 and 2 give a set of two and show the chip,
            // though no piece has a row.
            severities.insert(summary.severity);
            if (!open)
                continue;
            ProductUnitsRowLook piece;
            piece.id = QStringLiteral("unit:") + unit.id;
            piece.piece = true;
            piece.title = DeviceStrings(l).condition(summary);
            // An IMEI of blanks alone counts as none, which leaves the piece with a single text
            // line.
            if (unit.imei && !unit.imei->trimmed().isEmpty())
                piece.detail = *unit.imei;
            piece.price = money(unit.sellingPrice);
            piece.colour = categorySeverityColor(summary.severity).rgba();
            // The two lookups use different keys: the bare unit id here, the prefixed row id
            // below, as onRow() knows only the latter.
            m_conditions.insert(unit.id, piece.title);
            m_shownUnits.insert(piece.id, unit);
            rows.append(piece);
        }
        // The last row is the head itself when the variant is closed, otherwise its final piece.
        // The head was just added, so the list cannot be empty here.
        rows.last().lastOfTile = true;
    }
    m_conditionsChip->setVisible(severities.size() > 1);
    return rows;
}

void ProductUnitsPanel::onRow(int row)
{
    const ProductUnitsRowLook look = m_model->rowAt(row);
    if (look.piece) {
        // value() hands over a copy, so the callback may reload the panel, which clears
        // m_shownUnits, without losing the piece it was given.
        if (m_onTap && m_shownUnits.contains(look.id))
            m_onTap(m_shownUnits.value(look.id));
        return;
    }
    // Cuts the prefix off to get the key back: "variant:abc" gives "abc".
    const QString key = look.id.mid(QStringLiteral("variant:").size());
    if (m_expanded.contains(key))
        m_expanded.remove(key);
    else
        m_expanded.insert(key);
    // Opening or closing changes neither the count nor the price range, so the rows alone are made
    // again.
    m_model->setRows(tileRows());
}
