/*
 * Shows one product with its figures, devices and category details, and runs the actions that
 * change it. The constructor completes the product, builds the widgets, draws them with refresh()
 * and then starts the stock watch and the two slower loads. m_product is the state they share: a
 * pricing, details or restock save hands its result to setProduct(), which redraws and tells
 * listeners, while delete and restore close the screen. Coroutines copy m_alive before they wait
 * and check it afterwards, because the screen may be destroyed meanwhile. Changing actions ask
 * canChange() before they open a sheet or a dialog.
 */
#include "features/catalogue/presentation/screens/product_detail_screen.h"

#include "core/error/failure.h"
#include "core/models/store_model.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_permission_reason.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/product_edits.h"
#include "features/catalogue/domain/product_figures.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "features/catalogue/presentation/widgets/category_details_card.h"
#include "features/catalogue/presentation/widgets/product_detail_sheets.h"
#include "features/catalogue/presentation/widgets/product_figure_cards.h"
#include "features/catalogue/presentation/widgets/product_hero.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/widgets/product_units_panel.h"
#include "l10n/app_localizations.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>

using namespace ProductDetailParts;

namespace {

using namespace ProductFigures;

// loadTracksHandsets() compares a product's category with this id; a match turns the restock
// button into the one that adds handsets.
const QString kPhonesCategory = QStringLiteral("kivo.builtin.phones");

// The action buttons side by side from 360 of width, stacked below.
class ActionRow : public QWidget {
public:
    explicit ActionRow(QWidget *parent) : QWidget(parent)
    {
        // As tall as its buttons, however much room the page has.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(12);
    }
    QBoxLayout *boxLayout() const { return m_layout; }
    bool stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }
    // At 360 the buttons sit side by side with 12 between them; at 359 they stack with 10.
    void place(int width)
    {
        const bool stack = width < 360;
        m_layout->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_layout->setSpacing(stack ? 10 : 12);
    }

protected:
    // The row decides by its own width, not the window's, so it also adapts when only the column
    // around it changes.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place(width());
    }

private:
    QBoxLayout *m_layout;
};

KivoButton *outlinedButton(QWidget *parent, const QString &text, const QString &icon, QRgb colour, const QString &name)
{
    auto *b = new KivoButton(text, {}, parent);
    b->setObjectName(name);
    b->setOutlined(true);
    b->setColor(QColor::fromRgba(colour));
    b->setIcon(KivoIcons::material(icon, QColor::fromRgba(colour), 20));
    b->setFixedHeight(48);
    return b;
}

} // namespace

// The order matters: buildUi() hands the product's id and store id to the panels, so the product
// is completed first, and loadTracksHandsets() runs before refresh() so that the first button
// already has the right label. The loads come last because they redraw widgets that must exist by
// then.
ProductDetailScreen::ProductDetailScreen(Dependencies deps, ProductModel product, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_product(std::move(product))
{
    setObjectName(QStringLiteral("productDetailScreen"));
    setBackAction([this] { close(false); });
    // A product handed over by a list carries only what the list shows; the stored row
    // completes its catalogue link and creation time.
    if (m_deps.stock) {
        try {
            if (const auto row = m_deps.stock->getProduct(m_product.id)) {
                // Only gaps are filled, so a value the caller passed wins over the stored one. The
                // catalogue link matters most here: without it loadMarket() asks for nothing.
                if (!m_product.globalProductId && row->globalProductId)
                    m_product.globalProductId = row->globalProductId;
                if (!m_product.createdAt)
                    m_product.createdAt = row->createdAt;
                if (m_product.storeId.isEmpty())
                    m_product.storeId = row->storeId;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ProductDetail] stored product not read:" << e.what();
        }
    }
    buildUi();
    loadTracksHandsets();
    refresh();
    watchStock();
    // The lambda captures nothing and takes the pointer as a parameter: parameters are copied into
    // the coroutine, whereas captures would vanish with this temporary lambda at the first wait.
    // The other detached calls in these methods follow the same pattern.
    [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
        if (self)
            co_await self->loadMarket();
    }(this);
    [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
        if (self)
            co_await self->loadConditionPhotos();
    }(this);
}

// Coroutines that are still waiting hold this flag too and stop when they resume, before they use
// a member.
ProductDetailScreen::~ProductDetailScreen()
{
    *m_alive = false;
}

RestockSheet *ProductDetailScreen::restockSheet() const
{
    return m_restockSheet;
}

PricingSheet *ProductDetailScreen::pricingSheet() const
{
    return m_pricingSheet;
}

ProductImageGallery *ProductDetailScreen::gallery() const
{
    return m_hero->gallery();
}

DetailsSheet *ProductDetailScreen::detailsSheet() const
{
    return m_detailsSheet;
}

QString ProductDetailScreen::languageCode() const
{
    return l10nOf(this).localeName();
}

// Asked of the session at each use and not stored, so a changed permission counts at the next
// action, even if the buttons still show the earlier state.
bool ProductDetailScreen::canChange() const
{
    return m_deps.session->hasPermission(StorePermission::canManageInventory);
}

QString ProductDetailScreen::storeMoney(qint64 amount) const
{
    return m_deps.session->currency().format(amount);
}

// ---- widgets --------------------------------------------------------------------------------

void ProductDetailScreen::buildUi()
{
    // Creates the widgets once, from top to bottom of the column. The hero, the figure cards and
    // the menu stay without content until refresh() fills them from m_product.
    const ProductDetailStrings s(l10nOf(this));
    const bool dark = AppTheme::isDark(this);
    setTitle(s.title());
    m_menu = new QToolButton(appBar());
    m_menu->setObjectName(QStringLiteral("detailMenu"));
    m_menu->setIcon(KivoIcons::material(QStringLiteral("more_vert"),
                                        QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight), 22));
    m_menu->setAutoRaise(true);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setMenu(new QMenu(m_menu));
    appBar()->layout()->addWidget(m_menu);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    AppStyle::mark(content, AppStyle::Look::transparent);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 8, 16, 100);
    m_column->setSpacing(12);
    scroll->setWidget(new AdaptiveWidth(content, 640));
    setBody(scroll);

    m_hero = new ProductHero(content);
    m_column->addWidget(m_hero);

    auto *actions = new ActionRow(content);
    // Kept under a general widget type, since ActionRow is known only in this file. placeActions()
    // and buttonsStacked() cast it back, which holds as long as nothing else is assigned here.
    m_actions = actions;
    m_actionsLayout = actions->boxLayout();
    auto *primary = outlinedButton(actions, s.restock(), QStringLiteral("add_box"), KivoColors::success,
                                   QStringLiteral("restockButton"));
    // The choice is made at the press, not here: loadTracksHandsets() sets the flag only after the
    // buttons are built.
    primary->setOnPressed([this] {
        if (m_tracksHandsets)
            openAddHandsets();
        else
            openRestock();
    });
    auto *pricing = outlinedButton(actions, s.editPricing(), QStringLiteral("edit"), KivoColors::information,
                                   QStringLiteral("editPricingButton"));
    pricing->setOnPressed([this] { openPricing(); });
    m_primary = primary;
    m_pricing = pricing;
    m_actionsLayout->addWidget(primary, 1);
    m_actionsLayout->addWidget(pricing, 1);
    m_column->addWidget(m_actions);

    auto *history = new KivoButton(s.stockHistoryButton(), {}, content);
    history->setObjectName(QStringLiteral("stockHistoryButton"));
    history->setOutlined(true);
    history->setIcon(KivoIcons::material(QStringLiteral("history"), QColor::fromRgba(KivoColors::accent), 20));
    history->setFixedHeight(46);
    history->setOnPressed([this] { openRemoteHistory(); });
    m_history = history;
    m_column->addWidget(history);

    m_figures = new ProductPriceFigures(content);
    m_column->addWidget(m_figures);

    ProductUnitsPanel::Dependencies panelDeps{m_deps.units, m_deps.attributes, m_deps.templates};
    // The panel receives the two ids once, at construction, so a store id filled in later would
    // not reach it.
    m_unitsPanel = new ProductUnitsPanel(panelDeps, m_product.id, m_product.storeId, content);
    m_unitsPanel->setOnUnitTap([this](const ProductUnit &unit) { onUnitTap(unit); });
    m_unitsPanel->setOnAddHandsets([this] { openAddHandsets(); });
    m_column->addWidget(m_unitsPanel);

    CategoryDetailsCard::Dependencies cardDeps;
    cardDeps.attributes = m_deps.attributes;
    cardDeps.templates = m_deps.templates;
    cardDeps.units = m_deps.units;
    cardDeps.stock = m_deps.stock;
    // The card's callback holds the session itself and not the screen. It reads the name when
    // called, so it follows a change of store, and gives an empty name when there is none.
    std::shared_ptr<const Session> session = m_deps.session;
    cardDeps.storeName = [session] {
        const auto &store = session->store();
        return store ? store->name : QString();
    };
    cardDeps.photos = m_deps.categoryPhotos;
    m_categoryCard = new CategoryDetailsCard(std::move(cardDeps), m_product.id, m_product.storeId, content);
    m_column->addWidget(m_categoryCard);

    m_lowerFigures = new QWidget(content);
    new QVBoxLayout(m_lowerFigures);
    m_lowerFigures->layout()->setContentsMargins(0, 0, 0, 0);
    m_lowerFigures->layout()->setSpacing(12);
    m_profitCard = new ProductProfitCard(m_lowerFigures);
    m_marketCard = new ProductMarketCard(m_lowerFigures);
    m_healthCard = new ProductMarginHealthCard(m_lowerFigures);
    m_infoCard = new ProductInfoCard(m_lowerFigures);
    // The casts give the four cards one common type, which a braced list needs before it can be
    // looped over.
    for (QWidget *figures : {static_cast<QWidget *>(m_profitCard), static_cast<QWidget *>(m_marketCard),
                             static_cast<QWidget *>(m_healthCard), static_cast<QWidget *>(m_infoCard)})
        m_lowerFigures->layout()->addWidget(figures);
    m_column->addWidget(m_lowerFigures);
    m_column->addStretch();
}

void ProductDetailScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeActions();
}

// Also called after refreshActions() changes labels and visibility, so the direction fits the
// row's current width without waiting for a resize.
void ProductDetailScreen::placeActions()
{
    static_cast<ActionRow *>(m_actions)->place(m_actions->width());
}

bool ProductDetailScreen::buttonsStacked() const
{
    return static_cast<ActionRow *>(m_actions)->stacked();
}

// A call that comes before the buttons exist has nothing to translate and returns. The first
// button is left to refresh(), because its label depends on whether handsets are tracked.
void ProductDetailScreen::retranslate()
{
    if (!m_pricing)
        return;
    const ProductDetailStrings s(l10nOf(this));
    setTitle(s.title());
    if (auto *pricing = qobject_cast<KivoButton *>(m_pricing))
        pricing->setLabel(s.editPricing());
    if (auto *history = qobject_cast<KivoButton *>(m_history))
        history->setLabel(s.stockHistoryButton());
    refresh();
}

// Redraws what depends on m_product, the market figures and the permission. The device panel is
// not part of it: whoever changes devices calls its reload() as well.
void ProductDetailScreen::refresh()
{
    refreshHero();
    refreshActions();
    refreshFigures();
}

// The product's own picture comes first and the condition photos follow, so photos that arrive
// later do not displace it.
QList<GalleryImage> ProductDetailScreen::galleryImages() const
{
    QList<GalleryImage> images;
    if (m_product.imageUrl && !m_product.imageUrl->isEmpty())
        images << GalleryImage{*m_product.imageUrl, std::nullopt};
    images << m_conditionPhotos;
    return images;
}

void ProductDetailScreen::refreshHero()
{
    m_hero->setProduct(m_product, m_product.displayName(languageCode()), galleryImages());
}

void ProductDetailScreen::refreshActions()
{
    const ProductDetailStrings s(l10nOf(this));
    auto *primary = static_cast<KivoButton *>(m_primary);
    primary->setLabel(m_tracksHandsets ? s.addHandsets() : s.restock());
    primary->setIcon(KivoIcons::material(m_tracksHandsets ? QStringLiteral("add") : QStringLiteral("add_box"),
                                         QColor::fromRgba(KivoColors::success), 20));
    // A product that does not track stock has nothing to add to, so the button is hidden; a
    // missing permission only disables it. openRestock() checks both conditions again.
    primary->setVisible(m_product.tracksStock);
    const bool allowed = canChange();
    primary->setEnabled(allowed);
    m_pricing->setEnabled(allowed);
    kivoExplainPermission(s.localizations(), primary, StorePermission::canManageInventory, allowed);
    kivoExplainPermission(s.localizations(), m_pricing, StorePermission::canManageInventory, allowed);
    placeActions();

    QMenu *menu = m_menu->menu();
    // Emptied before it is refilled, since this runs at each refresh and the entries would
    // otherwise pile up. The entries depend on the product and the permission, both of which may
    // have changed.
    menu->clear();
    for (const QString &value : menuEntries()) {
        QString text;
        if (value == QLatin1String("history"))
            text = s.menuHistory();
        else if (value == QLatin1String("edit"))
            text = s.menuEdit();
        else if (value == QLatin1String("delete"))
            text = s.menuDelete();
        else
            text = s.menuRestore();
        QAction *action = menu->addAction(text);
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, value] { triggerMenu(value); });
    }
}

// A deleted product offers "restore", or nothing without the permission. A live one offers
// "history" to everyone, and with the permission "history", "edit" and "delete" in that order.
QStringList ProductDetailScreen::menuEntries() const
{
    const bool allowed = canChange();
    if (m_product.deletedAt)
        return allowed ? QStringList{QStringLiteral("restore")} : QStringList{};
    QStringList entries{QStringLiteral("history")};
    if (allowed)
        entries << QStringLiteral("edit") << QStringLiteral("delete");
    return entries;
}

// Checks the entry against the current state, because the menu on screen dates from the last
// refresh: an "edit" shown before the permission was withdrawn does nothing.
void ProductDetailScreen::triggerMenu(const QString &value)
{
    if (!menuEntries().contains(value))
        return;
    if (value == QLatin1String("history"))
        openLedger();
    else if (value == QLatin1String("edit"))
        openDetails();
    else if (value == QLatin1String("delete"))
        confirmDelete();
    else if (value == QLatin1String("restore"))
        [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->restore();
        }(this);
}

// The cards get one and the same state, so they cannot disagree about the product or about whether
// the market prices are still loading. Amounts are formatted through the session's currency.
void ProductDetailScreen::refreshFigures()
{
    const ProductFiguresState state{m_product, m_market, m_marketLoading,
                                    [this](qint64 amount) { return storeMoney(amount); }};
    m_figures->setState(state);
    m_profitCard->setState(state);
    m_marketCard->setState(state);
    m_healthCard->setState(state);
    m_infoCard->setState(state);
}

// Finds a label by its object name anywhere below the screen. "infoRows" is no label: it stands
// for the text that the info card keeps in a property. An unknown name gives an empty string.
QString ProductDetailScreen::shownText(const QString &name) const
{
    if (name == QLatin1String("infoRows")) {
        const auto *info = findChild<QFrame *>(QStringLiteral("infoCard"));
        return info ? info->property("rowTexts").toString() : QString();
    }
    const QLabel *label = findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Reads the colour from a property set on the label, not from its palette; a missing label gives
// an invalid colour.
QColor ProductDetailScreen::shownColor(const QString &name) const
{
    const QLabel *label = findChild<QLabel *>(name);
    return label ? label->property("shownColor").value<QColor>() : QColor();
}

// The bar counts in thousandths: a value of 350 gives 0.35. Without a bar the result is -1, which
// cannot be mistaken for an empty bar at 0.
double ProductDetailScreen::marginBarFill() const
{
    const auto *bar = findChild<QProgressBar *>(QStringLiteral("marginBar"));
    return bar ? bar->value() / 1000.0 : -1;
}

// ---- loads ----------------------------------------------------------------------------------

QCoro::Task<QString> ProductDetailScreen::storeIdForWrites()
{
    // Without a current store the id is empty, not an error. Callers await this, so they check
    // m_alive again before they use the screen.
    co_return m_deps.session->storeId().value_or(QString());
}

// Needs a catalogue link and a repository; without either the figures stay as they were first
// drawn. The first refreshFigures() shows the loading state, the second the outcome.
QCoro::Task<> ProductDetailScreen::loadMarket()
{
    if (!m_product.globalProductId || !m_deps.inventory)
        co_return;
    m_marketLoading = true;
    refreshFigures();
    QString city;
    if (const auto &store = m_deps.session->store())
        city = store->city;
    std::shared_ptr<bool> alive = m_alive;
    // This copy keeps the repository in existence for the whole request, even if the screen and
    // its dependencies go away during it.
    std::shared_ptr<InventoryRepository> inventory = m_deps.inventory;
    const auto result = co_await inventory->getMarketPrices(*m_product.globalProductId, city);
    if (!*alive)
        co_return;
    m_marketLoading = false;
    // Without a reply m_market is left unchanged, and just the loading state ends.
    if (result)
        m_market = MarketPriceModel::fromJson(*result);
    refreshFigures();
}

// Decides from the local data whether the product is stocked as single handsets: by its category,
// by a stored "imei" value, or by devices left over from a category that no longer exists. It only
// ever sets the flag, so a read that fails leaves the ordinary restock button.
void ProductDetailScreen::loadTracksHandsets()
{
    if (!m_deps.categories)
        return;
    try {
        const QVariantMap attributes = m_deps.categories->productAttributeValues(m_product.id);
        const QHash<QString, QString> categories = m_deps.categories->loadCategoryIdsForStore(m_product.storeId);
        const QVariant imei = attributes.value(QStringLiteral("imei"));
        const QString categoryId = categories.value(m_product.id);
        if (categoryId == kPhonesCategory || (imei.isValid() && !imei.isNull()))
            m_tracksHandsets = true;
        // A product whose category was deleted still holds the pieces it tracked: handsets are
        // still added to it.
        else if (!categoryId.isEmpty() && m_deps.templates && m_deps.units &&
                 !m_deps.templates->byId(m_product.storeId, categoryId) &&
                 !m_deps.units->forProduct(m_product.id).isEmpty())
            m_tracksHandsets = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] category not read:" << e.what();
    }
}

// Follows the stored quantity, so a change made elsewhere shows here without reopening the screen.
void ProductDetailScreen::watchStock()
{
    if (!m_deps.stock)
        return;
    m_stockWatch = m_deps.stock->watchProductQuantity(m_product.id, this);
    m_stockWatch.onChange(this, [this](const std::optional<qint64> &quantity) {
        // A missing quantity is ignored and the last one stays. So is a quantity already shown:
        // when a restock of 3 has taken 5 to 8 through setProduct(), a report of 8 causes no
        // second redraw or signal.
        if (!quantity || *quantity == m_product.quantity)
            return;
        m_product.quantity = *quantity;
        refresh();
        if (m_unitsPanel)
            m_unitsPanel->reload();
        emit productChanged();
    });
}

// Goes from the product's attributes to its category template and from there to the photos. A gap
// at any step ends the search quietly, and the gallery keeps the product's own picture.
QCoro::Task<> ProductDetailScreen::loadConditionPhotos()
{
    if (!m_deps.attributes || !m_deps.templates)
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    // Read before the wait, while the screen certainly exists.
    const bool french = languageCode() == QLatin1String("fr");
    const QString storeId = co_await storeIdForWrites();
    if (!*alive)
        co_return;
    try {
        const auto attributes = m_deps.attributes->forProduct(m_product.id);
        if (!attributes || attributes->attributes.isEmpty())
            co_return;
        // A product without a category is looked up with an empty id, and the check below covers
        // the case where no template comes back.
        const auto found = m_deps.templates->byId(storeId, attributes->categoryId.value_or(QString()));
        if (!found)
            co_return;
        const QList<GalleryImage> photos = categoryPhotos(*found, attributes->attributes, french);
        if (photos.isEmpty())
            co_return;
        m_conditionPhotos = photos;
        refreshHero();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] condition photos not read:" << e.what();
    }
}

// ---- actions --------------------------------------------------------------------------------

void ProductDetailScreen::setProduct(const ProductModel &product)
{
    // The common end of the pricing, details and restock saves. The product is replaced before the
    // redraw and the signal, so listeners already find the new values.
    m_product = product;
    refresh();
    emit productChanged();
}

// The signal goes out with or without a navigator, so the screen can be used without a router.
void ProductDetailScreen::open(const QVariant &route)
{
    emit openRequested(route);
    if (m_deps.navigator)
        m_deps.navigator->open(this, route);
}

// The result tells the opener whether the product was deleted or restored here: true after either,
// false from the back button, even if prices or details were saved.
void ProductDetailScreen::close(bool result)
{
    emit closed(result);
    if (m_deps.navigator)
        m_deps.navigator->back(this, result);
}

void ProductDetailScreen::openRemoteHistory()
{
    open(QVariant::fromValue(StockHistoryRoute{m_product.id, m_product.displayName(languageCode())}));
}

// Takes the custom name, then the English catalogue name, then an empty string. It does not follow
// the display language, unlike the name passed on by openRemoteHistory().
void ProductDetailScreen::openLedger()
{
    const QString name = m_product.customName ? *m_product.customName : m_product.globalNameEn.value_or(QString());
    open(QVariant::fromValue(StockLedgerRoute{m_product.id, m_product.storeId, name}));
}

// The form is supplied from outside as a function; without it, or without the permission, nothing
// opens.
void ProductDetailScreen::openAddHandsets()
{
    if (!canChange() || !m_deps.addHandsets)
        return;
    QPointer<ProductDetailScreen> self = this;
    m_deps.addHandsets(this, m_product.id, m_product.storeId, m_unitsPanel ? m_unitsPanel->sheetTitle() : QString(),
                       [self](std::optional<int> added) {
                           // The answer may come after the screen has closed, hence the guarded
                           // pointer. No answer counts as 0 and changes nothing. m_product is not
                           // edited here: a new quantity reaches it through watchStock().
                           if (self && added.value_or(0) > 0) {
                               self->m_unitsPanel->reload();
                               self->refresh();
                           }
                       });
}

// The sheet only collects the values. It is remembered in m_pricingSheet, where savePricing()
// finds it when the user saves.
void ProductDetailScreen::openPricing()
{
    if (!canChange())
        return;
    auto *sheet = new PricingSheet(this, m_product, m_deps.session->currency());
    m_pricingSheet = sheet;
    sheet->onSave = [this] {
        [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->savePricing();
        }(this);
    };
    sheet->open(this);
}

// The sheet is read in full before the wait, so closing it meanwhile does not lose the prices: the
// write still goes ahead. That is why the sheet is checked again before each later use.
QCoro::Task<> ProductDetailScreen::savePricing()
{
    QPointer<PricingSheet> sheet = m_pricingSheet;
    if (!sheet)
        co_return;
    sheet->setSaving(true);
    const qint64 cost = sheet->cost();
    const qint64 selling = sheet->selling();
    const std::optional<qint64> minPrice = sheet->minPrice();
    std::shared_ptr<bool> alive = m_alive;
    const QString storeId = co_await storeIdForWrites();
    if (!*alive)
        co_return;
    const auto changed = m_deps.edits->updatePricing(m_product, storeId, cost, selling, minPrice);
    // No product back means nothing to show: the sheet becomes usable again with what was typed,
    // and m_product stays as it was.
    if (!changed) {
        if (sheet)
            sheet->setSaving(false);
        co_return;
    }
    setProduct(*changed);
    if (sheet)
        sheet->accept();
    kivoShowSnackBar(this, ProductDetailStrings(l10nOf(this)).productUpdated(), QColor::fromRgba(KivoColors::success));
}

void ProductDetailScreen::openDetails()
{
    if (!canChange())
        return;
    auto *sheet = new DetailsSheet(this, m_product);
    m_detailsSheet = sheet;
    sheet->onSave = [this] {
        [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->saveDetails();
        }(this);
    };
    sheet->open(this);
}

// Saves the name, category and unit. Errors about the name are shown in the sheet, which stays
// open so the user can correct it.
QCoro::Task<> ProductDetailScreen::saveDetails()
{
    QPointer<DetailsSheet> sheet = m_detailsSheet;
    if (!sheet)
        co_return;
    const ProductDetailStrings s(l10nOf(this));
    const QString name = sheet->nameField()->text();
    const QString category = sheet->categoryField()->text();
    const QString unit = sheet->unitField()->text();
    // A name made only of spaces is refused here, before the wait and any write.
    if (name.trimmed().isEmpty()) {
        sheet->setError(s.nameRequired());
        co_return;
    }
    std::shared_ptr<bool> alive = m_alive;
    const QString storeId = co_await storeIdForWrites();
    // Unlike savePricing(), this needs the sheet to be still there, since the outcome is reported
    // in it; closing it during the wait drops the edit. From here on there is no further wait, so
    // the sheet is used without more checks.
    if (!*alive || !sheet)
        co_return;
    sheet->setSaving(true);
    const ProductEdits::DetailsResult result = m_deps.edits->updateDetails(m_product, storeId, name, category, unit);
    // Each outcome but saved returns from inside the switch. The code after it may therefore rely
    // on result.product, which is read for a saved result alone.
    switch (result.outcome) {
    case ProductEdits::DetailsOutcome::nameRequired:
        sheet->setSaving(false);
        sheet->setError(s.nameRequired());
        co_return;
    case ProductEdits::DetailsOutcome::duplicateName:
        sheet->setSaving(false);
        sheet->setError(s.duplicateName(result.trimmedName));
        co_return;
    case ProductEdits::DetailsOutcome::failed:
        sheet->setSaving(false);
        co_return;
    case ProductEdits::DetailsOutcome::saved:
        break;
    }
    setProduct(*result.product);
    sheet->accept();
    kivoShowSnackBar(this, s.productUpdated(), QColor::fromRgba(KivoColors::success));
}

// When the restore gives no product back, the screen stays open and unchanged.
QCoro::Task<> ProductDetailScreen::restore()
{
    if (!canChange())
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    const QString storeId = co_await storeIdForWrites();
    if (!*alive)
        co_return;
    const auto changed = m_deps.edits->restore(m_product, storeId);
    if (!changed)
        co_return;
    // Assigned directly and not through setProduct(): the screen closes right after, so a redraw
    // would be wasted, and the opener learns of the change from close(true).
    m_product = *changed;
    kivoShowSnackBar(this, ProductDetailStrings(l10nOf(this)).productRestored(), QColor::fromRgba(KivoColors::success));
    close(true);
}

// The permission is checked before the question is asked; the deletion itself starts only from a
// yes.
void ProductDetailScreen::confirmDelete()
{
    if (!canChange())
        return;
    const ProductDetailStrings s(l10nOf(this));
    QPointer<ProductDetailScreen> self = this;
    KivoConfirmDialog::ask(this, {s.deleteTitle(), s.deleteText(), s.cancel(), s.menuDelete(), true}, [self](bool yes) {
        // The dialog answers later, when the screen may already be gone, so the guarded pointer is
        // tested here and m_alive once more after the store id has been awaited.
        if (!yes || !self)
            return;
        [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            std::shared_ptr<bool> alive = self->m_alive;
            const QString storeId = co_await self->storeIdForWrites();
            if (!*alive)
                co_return;
            // As in restore(), no result leaves the screen open, and a success closes it with true
            // so that the opener can update.
            const auto changed = self->m_deps.edits->remove(self->m_product, storeId);
            if (!changed)
                co_return;
            self->m_product = *changed;
            kivoShowSnackBar(self, ProductDetailStrings(l10nOf(self)).productDeleted(),
                             QColor::fromRgba(KivoColors::success));
            self->close(true);
        }(self);
    });
}

// Applies to products that count stock, the same condition that shows the button in
// refreshActions().
void ProductDetailScreen::openRestock()
{
    if (!canChange() || !m_product.tracksStock)
        return;
    auto *sheet = new RestockSheet(this, m_product, m_deps.session->currency());
    m_restockSheet = sheet;
    sheet->onConfirm = [this] {
        [](QPointer<ProductDetailScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->confirmRestock();
        }(this);
    };
    sheet->open(this);
}

QCoro::Task<> ProductDetailScreen::confirmRestock()
{
    QPointer<RestockSheet> sheet = m_restockSheet;
    // A second confirmation while the first is being saved is ignored; otherwise adding 3 twice
    // would put 6 in stock. The saving mark is set before the wait so that it covers the wait too.
    if (!sheet || sheet->isSaving())
        co_return;
    sheet->setSaving(true);
    // Read now, because the sheet may be closed during the wait; the restock then still uses the
    // confirmed values.
    const qint64 added = sheet->added();
    const qint64 batch = sheet->batchTotal();
    const bool priceChanged = sheet->priceChanged();
    const QString note = sheet->note();
    std::shared_ptr<bool> alive = m_alive;
    const QString storeId = co_await storeIdForWrites();
    if (!*alive)
        co_return;
    const ProductDetailStrings s(l10nOf(this));
    const ProductEdits::RestockResult result =
        m_deps.edits->restock(m_product, storeId, added, batch, priceChanged, note);
    // Without a store, a product or the permission, trying again from the same sheet cannot
    // succeed, so those outcomes close it and say why. Only a saved restock gets past the switch,
    // which is what allows result.product to be read below.
    switch (result.outcome) {
    case ProductEdits::RestockOutcome::noStore:
        if (sheet)
            sheet->reject();
        kivoShowSnackBar(this, s.noStore(), QColor::fromRgba(KivoColors::failure));
        co_return;
    case ProductEdits::RestockOutcome::notFound:
        if (sheet)
            sheet->reject();
        kivoShowSnackBar(this, s.productNotFound(), QColor::fromRgba(KivoColors::failure));
        co_return;
    case ProductEdits::RestockOutcome::notAllowed:
        if (sheet)
            sheet->reject();
        kivoShowSnackBar(this, failureText(Failure::of(FailureKind::forbidden), s),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    case ProductEdits::RestockOutcome::beyondStock:
    case ProductEdits::RestockOutcome::failed:
        // Nothing was written: the sheet stays open with what was typed, to try again.
        if (sheet)
            sheet->setSaving(false);
        kivoShowSnackBar(
            this, result.outcome == ProductEdits::RestockOutcome::beyondStock ? s.stockCeiling() : s.restockFailed(),
            QColor::fromRgba(KivoColors::failure));
        co_return;
    case ProductEdits::RestockOutcome::saved:
        break;
    }
    // The sheet closes before setProduct() redraws the screen and signals the change, so listeners
    // run with the sheet already accepted.
    if (sheet)
        sheet->accept();
    setProduct(*result.product);
    kivoShowSnackBar(this, s.restock() + QStringLiteral(": ") + s.savedOffline(),
                     QColor::fromRgba(KivoColors::success));
}

// Offers to take one device out of stock. Devices with another status, such as one already written
// off, do not react, and neither does a tap without the permission.
void ProductDetailScreen::onUnitTap(const ProductUnit &unit)
{
    if (unit.status != UnitStatus::inStock || !canChange() || !m_deps.units)
        return;
    const ProductDetailStrings s(l10nOf(this));
    // The question names the device by its IMEI if that is not blank, then by its variant, then by
    // its id: an IMEI of two spaces with the variant "128 GB" asks about "128 GB".
    QString name = unit.id;
    if (unit.imei && !unit.imei->trimmed().isEmpty())
        name = *unit.imei;
    else if (unit.variantLabel)
        name = *unit.variantLabel;
    QPointer<ProductDetailScreen> self = this;
    // Copied because unit is a reference that need not outlive this call, while the answer comes
    // later. The id is then passed by value into the coroutine, which keeps it across the wait.
    const QString unitId = unit.id;
    KivoConfirmDialog::ask(this, {s.removeFromStock(), s.removeFromStockText(name), s.cancel(), s.remove(), true},
                           [self, unitId](bool yes) {
                               if (!yes || !self)
                                   return;
                               [](QPointer<ProductDetailScreen> self, QString unitId) -> QCoro::Task<> {
                                   if (!self)
                                       co_return;
                                   std::shared_ptr<bool> alive = self->m_alive;
                                   const QString storeId = co_await self->storeIdForWrites();
                                   if (!*alive)
                                       co_return;
                                   try {
                                       self->m_deps.units->writeOffUnit(storeId, unitId);
                                   } catch (const std::exception &e) {
                                       // A write-off that throws is logged and ends here, so
                                       // neither the success message nor the reload runs and the
                                       // device stays listed.
                                       qWarning().noquote() << "[ProductDetail] device not removed:" << e.what();
                                       co_return;
                                   }
                                   kivoShowSnackBar(self, ProductDetailStrings(l10nOf(self)).deviceRemoved(),
                                                    KivoSnack::success);
                                   // The panel reads its devices anew, since refresh() does not
                                   // cover it. The lower quantity, once stored, arrives through
                                   // watchStock().
                                   self->m_unitsPanel->reload();
                                   self->refresh();
                               }(self, unitId);
                           });
}
