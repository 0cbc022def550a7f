/*
 * Lists the products of one store under five stock tabs with a search field, and leads to the add,
 * voice, import, product and device screens. The store comes from the session or from
 * setCurrentStore(); both go through bind(), which drops the old store's rows, starts a watch on
 * the local database, shows a first page and asks for a download. Products land in m_list, and
 * refreshList() then brings page, counts and rows into line with it. The download writes only to
 * the database, so its products reach the list through the database reads. Work that outlives a
 * call checks a QPointer or the binding number before it touches the screen.
 */
#include "features/catalogue/presentation/screens/inventory_screen.h"

#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/shimmer_loading.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "features/catalogue/presentation/widgets/product_list_view.h"
#include "features/devices/data/product_unit_repository.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A count on a tinted pill in `look`, in 12 px letters.
void markBadge(QLabel *badge, AppStyle::Look look)
{
    // The look is applied first and the font read back after it, so only the pixel size is
    // overridden.
    AppStyle::mark(badge, look);
    QFont font = badge->font();
    font.setPixelSize(12);
    badge->setFont(font);
}

// Enough cards to fill a tall window before the whole list is read.
constexpr int kFirstPageCards = 40;

// The order here is the order of the tab bar: currentTab() turns a tab index into an entry of this
// list, and retranslate() lists its titles in the same order. Index 1, for example, is lowStock,
// so a new tab must go into both lists at the same position.
const QList<InventoryTab> kTabs{InventoryTab::all, InventoryTab::lowStock, InventoryTab::outOfStock,
                                InventoryTab::inStock, InventoryTab::deleted};

} // namespace

InventoryScreen::InventoryScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("inventoryScreen"));
    // The widgets have to exist before retranslate() and applyTheme(), which use them without null
    // checks.
    buildUi();
    retranslate();
    applyTheme();
    // Icons are made in a fixed colour and so are made again on a theme change. The cards ask for
    // the theme through the delegate's context, so for them a repaint of the viewport is enough.
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        applyTheme();
        m_view->viewport()->update();
    });
    // Without a session the screen starts with no store and stays on the loading page until
    // setCurrentStore() brings one.
    if (m_deps.session)
        followSession();
    else
        bind(std::nullopt);
}

InventoryScreen::~InventoryScreen() = default;

// ---- widgets --------------------------------------------------------------------------------

void InventoryScreen::buildUi()
{
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    QWidget *bar = appBar();
    auto toolButton = [bar](const QString &name) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setIconSize(QSize(22, 22));
        b->setFixedSize(40, 40);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_import = toolButton(QStringLiteral("importButton"));
    connect(m_import, &QToolButton::clicked, this, &InventoryScreen::openImport);
    m_refresh = toolButton(QStringLiteral("refreshButton"));
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        const QString id = storeId();
        // The coroutine lambda captures nothing and takes its values as parameters, because
        // parameters are copied into the coroutine's frame while captures would go with the
        // temporary lambda at the end of the statement.
        if (!id.isEmpty())
            [](QPointer<InventoryScreen> self, QString store) -> QCoro::Task<> {
                if (self)
                    co_await self->hydrate(store, true);
            }(this, id);
    });
    m_deviceMenu = toolButton(QStringLiteral("deviceMenuButton"));
    // The button opens its menu by itself, so no click is connected. refreshDeviceMenu() fills the
    // menu and shows the button once the store has devices in stock.
    m_deviceMenu->setPopupMode(QToolButton::InstantPopup);
    m_deviceMenu->setMenu(new QMenu(m_deviceMenu));
    m_deviceMenu->setVisible(false);
    // The cast is unchecked and relies on KivoPage giving its app bar a QHBoxLayout.
    auto *barRow = static_cast<QHBoxLayout *>(bar->layout());
    barRow->addWidget(m_import);
    barRow->addWidget(m_refresh);
    barRow->addWidget(m_deviceMenu);

    auto *column = new QWidget;
    auto *root = new QVBoxLayout(column);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_tabs = new QTabBar(column);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    for (int i = 0; i < kTabs.size(); ++i)
        m_tabs->addTab(QString());
    // Connected after the tabs are added: the first tab added to an empty bar changes the current
    // index from -1 to 0, and that signal would otherwise call refreshList() halfway through
    // building.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { refreshList(); });
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 0, 12, 0);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    root->addLayout(tabRow);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(16, 10, 16, 0);
    content->setSpacing(10);
    root->addLayout(content, 1);
    KivoTextField::Options searchOptions;
    m_search = new KivoTextField(searchOptions, column);
    m_search->setObjectName(QStringLiteral("searchField"));
    connect(m_search, &KivoTextField::textChanged, this, [this](const QString &text) { setSearchText(text); });
    content->addWidget(m_search);

    // The pages are known by index: 0 is the shimmer, 1 the empty page, 2 the list. refreshList()
    // sets these numbers and page() reads them, so the order of the addWidget() calls must not
    // change alone.
    m_stack = new QStackedWidget(column);
    content->addWidget(m_stack, 1);
    m_stack->addWidget(new ProductListShimmer(6, m_stack));
    m_emptyPage = new QWidget(m_stack);
    m_emptyPage->setObjectName(QStringLiteral("emptyPage"));
    // Passing the page as parent installs the layout on it; retranslate() fills it.
    new QVBoxLayout(m_emptyPage);
    m_stack->addWidget(m_emptyPage);

    m_listPage = new QWidget(m_stack);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    m_summary = new QLabel(m_listPage);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_lowBadge = new QLabel(m_listPage);
    m_lowBadge->setObjectName(QStringLiteral("lowBadge"));
    markBadge(m_lowBadge, AppStyle::Look::warningChip);
    m_outBadge = new QLabel(m_listPage);
    m_outBadge->setObjectName(QStringLiteral("outBadge"));
    markBadge(m_outBadge, AppStyle::Look::failureChip);
    summaryRow->addWidget(m_summary);
    summaryRow->addWidget(m_lowBadge);
    summaryRow->addWidget(m_outBadge);
    summaryRow->addStretch();
    listLayout->addLayout(summaryRow);
    m_listStack = new QStackedWidget(m_listPage);
    m_view = new ProductListView(m_listStack);
    // The model is given the address of m_list rather than a copy of the products. That is why a
    // change of the products or the search text is followed by refreshList(), which has the model
    // show its rows again.
    m_model = new InventoryListModel(&m_list, this);
    m_view->setModel(m_model);
    ProductCardDelegate::Context ctx;
    // Language and theme are passed as functions, so the delegate can ask for the value in force
    // and need not be told of a change.
    ctx.french = [this] { return l10nOf(this).isFrench(); };
    ctx.dark = [this] { return AppTheme::isDark(this); };
    m_delegate = new ProductCardDelegate(m_model, ctx, this);
    m_view->setItemDelegate(m_delegate);
    connect(m_view, &ProductListView::productActivated, this, &InventoryScreen::openProduct);
    m_noMatch = new QLabel(m_listStack);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setContentsMargins(0, 40, 0, 0);
    // Index 0 is the list and index 1 the no-match text, as refreshList() and showsNoMatch()
    // expect.
    m_listStack->addWidget(m_view);
    m_listStack->addWidget(m_noMatch);
    listLayout->addWidget(m_listStack, 1);
    m_stack->addWidget(m_listPage);
    setBody(column);

    // The floating buttons, over the list at the bottom right.
    m_voiceButton = new QPushButton(this);
    m_voiceButton->setObjectName(QStringLiteral("voiceButton"));
    m_voiceButton->setFixedSize(52, 52);
    m_voiceButton->setIconSize(QSize(24, 24));
    m_voiceButton->setCursor(Qt::PointingHandCursor);
    connect(m_voiceButton, &QPushButton::clicked, this, &InventoryScreen::openVoiceIntake);
    m_addButton = new QPushButton(this);
    m_addButton->setObjectName(QStringLiteral("addProductButton"));
    m_addButton->setFixedHeight(52);
    m_addButton->setIconSize(QSize(22, 22));
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QPushButton::clicked, this, &InventoryScreen::openAddProduct);
}

void InventoryScreen::retranslate()
{
    const InventoryStrings s(l10nOf(this));
    setTitle(s.title());
    m_import->setToolTip(s.importTooltip());
    m_refresh->setToolTip(s.retry());
    m_deviceMenu->setToolTip(s.lookUpDevice());
    // Same order as kTabs, since the texts are set by index.
    const QStringList tabTexts{s.tabAll(), s.tabLow(), s.tabOut(), s.tabInStock(), s.tabDeleted()};
    for (int i = 0; i < tabTexts.size(); ++i)
        m_tabs->setTabText(i, tabTexts[i]);
    m_search->setHint(s.searchHint());
    m_noMatch->setText(s.noProductsMatch());
    m_voiceButton->setToolTip(s.voiceTooltip());
    m_addButton->setText(QStringLiteral("  ") + s.addProduct());

    // The empty state, made anew in the language in force.
    QLayout *emptyLayout = m_emptyPage->layout();
    // takeAt() hands over the layout item but not its widget, so both are deleted here; otherwise
    // the old empty state would stay on the page under the new one.
    while (QLayoutItem *item = emptyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *empty = new KivoEmptyState(
        KivoIcons::material(QStringLiteral("inventory_2"), QColor::fromRgba(KivoColors::muted), 48), s.noProductsYet(),
        s.addFirstProduct(), s.addProduct(), [this] { openAddProduct(); }, m_emptyPage);
    empty->setObjectName(QStringLiteral("emptyState"));
    emptyLayout->addWidget(empty);
    // The counts are texts in the chosen language too, and refreshList() also passes that language
    // on to m_list.
    refreshList();
}

void InventoryScreen::applyTheme()
{
    const bool dark = AppTheme::isDark(this);
    const QColor text = QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight);
    m_summary->setFont(AppTextStyles::bodySmall().withWeight(600).font());
    AppStyle::mark(m_summary, AppStyle::Look::caption);
    AppStyle::mark(m_noMatch, AppStyle::Look::caption);
    AppStyle::mark(m_tabs, AppStyle::Look::underlineTabs);
    m_import->setIcon(KivoIcons::material(QStringLiteral("upload_file"), text, 22));
    m_refresh->setIcon(KivoIcons::material(QStringLiteral("refresh"), text, 22));
    m_deviceMenu->setIcon(KivoIcons::material(QStringLiteral("devices"), text, 22));
    m_voiceButton->setIcon(KivoIcons::material(QStringLiteral("mic"), QColor::fromRgba(KivoColors::accent), 24));
    AppStyle::mark(m_voiceButton, AppStyle::Look::floatingIconPill);
    m_addButton->setIcon(KivoIcons::material(QStringLiteral("add"), QColor::fromRgba(KivoColors::white), 22));
    AppStyle::mark(m_addButton, AppStyle::Look::floatingPill);
}

void InventoryScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeFloatingButtons();
}

// No layout holds the two buttons, so they are placed by hand on each resize. On a page 800 px
// high, y is 800 - 24 - 52 = 724. With a content area from 0 to 400 and the least width of 150,
// the add button starts at 400 - 20 - 150 = 230 and the voice button at 230 - 12 - 52 = 166.
void InventoryScreen::placeFloatingButtons()
{
    m_addButton->adjustSize();
    const int addWidth = qMax(m_addButton->sizeHint().width(), 150);
    m_addButton->setFixedWidth(addWidth);
    const int y = height() - 24 - m_addButton->height();
    // QRect::right() is the last pixel inside the rectangle, one less than its edge, hence the +
    // 1.
    m_addButton->move(KivoPage::contentRect(this).right() + 1 - 20 - addWidth, y);
    m_voiceButton->move(m_addButton->x() - 12 - m_voiceButton->width(), y);
    m_voiceButton->raise();
    m_addButton->raise();
}

// ---- the store and its products -------------------------------------------------------------

QString InventoryScreen::languageCode() const
{
    return l10nOf(this).isFrench() ? QStringLiteral("fr") : QStringLiteral("en");
}

QString InventoryScreen::storeId() const
{
    // An empty id stands for "no store" throughout this class; callers test for it before they
    // read or download.
    return m_store ? m_store->id : QString();
}

void InventoryScreen::followSession()
{
    // The store in force is bound before the signal is connected. Later changes of the session
    // come through setCurrentStore(), where bind() ignores a store it is already watching.
    bind(sessionStore(m_deps.session));
    loadSellsPhones();
    connect(m_deps.session.get(), &Session::changed, this, [this] { setCurrentStore(sessionStore(m_deps.session)); });
}

void InventoryScreen::setCurrentStore(const std::optional<StoreModel> &store)
{
    // Worked out before bind(), which overwrites m_store. With a session the flag stays false,
    // because followSession() makes this read itself.
    const bool first = !m_deps.session && !m_store && store;
    bind(store);
    if (first)
        loadSellsPhones();
}

void InventoryScreen::loadSellsPhones()
{
    const QString id = storeId();
    if (id.isEmpty())
        return;
    try {
        m_sellsPhones = m_deps.stock->sellsPhones(id);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Inventory] devices of the store not read:" << e.what();
        // A failed read counts as "sells no phones", which leaves the trade-in and swap entries
        // out of the menu.
        m_sellsPhones = false;
    }
    refreshDeviceMenu();
}

void InventoryScreen::bind(const std::optional<StoreModel> &store)
{
    // Must be read before m_store is replaced, as storeId() takes its answer from m_store.
    const QString previous = storeId();
    m_store = store;
    const QString id = storeId();
    m_refresh->setEnabled(!id.isEmpty());
    // The same store with a live watch only needs its new model, stored above, so the rows and the
    // scroll position are left alone. If the watch could not be made, m_watch is null and binding
    // the same store again makes another attempt.
    if (id == previous && m_watch)
        return;
    delete m_watch.data();
    // Each binding has its own number, and the watch's callback keeps a copy. If rows for binding
    // 3 arrive when m_binding is already 4, they belong to an earlier store and are dropped.
    const quint64 binding = ++m_binding;
    m_loaded = false;
    m_pageSummary.reset();
    // Emptied before anything is read, so the former store's cards are never shown under the new
    // one. With m_loaded false, refreshList() shows the shimmer rather than the empty state.
    m_list.setProducts({}, languageCode());
    refreshList();
    if (id.isEmpty())
        return;
    try {
        OpsWatch<QList<ProductModel>> watch = m_deps.stock->watchInventoryProducts(id, this);
        m_watch = watch.object();
        watch.onChange(this, [this, binding](const QList<ProductModel> &rows) {
            if (binding == m_binding)
                applyProducts(rows);
        });
        connect(watch.object(), &OpsWatchObject::failed, this,
                [](const QString &message) { qWarning().noquote() << "[Inventory] products not read:" << message; });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Inventory] products not read:" << e.what();
    }
    showFirstPage(id);
    // Only the last downloaded store is remembered. Going from A to B and back to A downloads A
    // again, while going from A to no store and back does not, because binding no store returns
    // above.
    if (m_lastHydratedStore != id) {
        m_lastHydratedStore = id;
        [](QPointer<InventoryScreen> self, QString store) -> QCoro::Task<> {
            if (self)
                co_await self->hydrate(store, false);
        }(this, id);
    }
}

QCoro::Task<> InventoryScreen::hydrate(QString storeId, bool forced)
{
    // With no inventory repository the screen works from the local database alone.
    if (!m_deps.inventory || storeId.isEmpty())
        co_return;
    if (m_hydrating) {
        // Never two at once: a forced refresh asked for meanwhile runs after this one.
        if (forced)
            m_hydrateAgain = true;
        co_return;
    }
    QPointer<InventoryScreen> self = this;
    // These copies keep both objects alive while the download is awaited. The merge therefore
    // still takes place when the screen has been closed meanwhile; members are used again only
    // after the check of self below.
    std::shared_ptr<MergeOps> merges = m_deps.merges;
    std::shared_ptr<InventoryRepository> inventory = m_deps.inventory;
    m_hydrating = true;
    QString store = storeId;
    while (true) {
        ++m_hydrationCount;
        const auto result = co_await inventory->downloadProducts(store);
        // A failed download writes nothing, and the loop then goes on as after a success.
        if (result) {
            try {
                InventoryRepository::mergeIntoDatabase(*merges, *result);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[Inventory] storing downloaded products failed:" << e.what();
            }
        }
        if (!self)
            co_return;
        if (!m_hydrateAgain)
            break;
        // Cleared before the next pass, so any number of forced requests during one download lead
        // to a single further pass.
        m_hydrateAgain = false;
        // The further pass is for the store now in force, which may differ from the one just
        // downloaded. The parameter hides the method of the same name, hence this->.
        store = this->storeId().isEmpty() ? store : this->storeId();
    }
    // Cleared before the signal, so that a listener can start a new download from its slot. The
    // signal marks the end of the run, whether or not the download succeeded.
    m_hydrating = false;
    emit hydrated();
}

// The whole list comes from the watch on the next turn of the event loop; until then, the
// first cards of the All tab, one read by index of the newest products, are on screen.
void InventoryScreen::showFirstPage(const QString &storeId)
{
    try {
        InventoryRows::FirstPage page = m_deps.stock->inventoryFirstPage(storeId, kFirstPageCards);
        if (page.products.isEmpty())
            return; // the empty state waits for the whole list
        m_loaded = true;
        // These totals come with the page and override those of m_list, which holds at most 40
        // cards for now. A store with 250 products reads 250 here, not 40.
        m_pageSummary = InventoryList::Summary{page.total, page.low, page.out};
        m_list.setNow(QDateTime());
        m_list.setProducts(std::move(page.products), languageCode());
        refreshList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Inventory] first products not read:" << e.what();
    }
}

void InventoryScreen::applyProducts(const QList<ProductModel> &products)
{
    m_loaded = true;
    // The whole list is in now, so the counts come from m_list again.
    m_pageSummary.reset();
    m_list.setNow(QDateTime());
    m_list.setProducts(products, languageCode());
    refreshList();
    refreshDeviceMenu();
    // The search texts are made once the cards are on screen (or by the first search before).
    QTimer::singleShot(0, this, [this] { m_list.prepareSearch(); });
}

void InventoryScreen::refreshList()
{
    // The model is made late in buildUi(); before that there is nothing to show.
    if (!m_model)
        return;
    // Tested before emptiness, because the list is empty during loading as well and would
    // otherwise invite the user to add a first product.
    const bool loading = storeId().isEmpty() || !m_loaded;
    if (loading) {
        m_stack->setCurrentIndex(0);
    } else if (m_list.isEmpty()) {
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(2);
    }
    m_list.setLanguage(languageCode());
    const InventoryStrings s(l10nOf(this));
    // The first page's totals win while they are set; otherwise the list counts itself.
    const InventoryList::Summary sum = m_pageSummary.value_or(m_list.summary());
    m_summary->setText(s.products(sum.products));
    m_lowBadge->setText(s.lowCount(sum.low));
    m_lowBadge->setVisible(sum.low > 0);
    m_outBadge->setText(s.outCount(sum.out));
    m_outBadge->setVisible(sum.out > 0);
    m_model->show(currentTab());
    // The row count is valid for the chosen tab only after show(). A tab without products gives
    // the no-match text even when nothing is searched for.
    m_listStack->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
    backButton()->refreshVisibility();
    emit listChanged();
}

void InventoryScreen::refreshDeviceMenu()
{
    m_deviceEntries.clear();
    const QString id = storeId();
    bool hasUnits = false;
    if (m_deps.units && !id.isEmpty()) {
        try {
            // The menu depends on devices in stock, not on m_sellsPhones. A failed read leaves
            // hasUnits false and so hides the button.
            hasUnits = !m_deps.units->availableCounts(id).isEmpty();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Inventory] devices in stock not read:" << e.what();
        }
    }
    QMenu *menu = m_deviceMenu->menu();
    // The actions belong to the menu, so clearing it deletes them along with their connections.
    menu->clear();
    m_deviceMenu->setVisible(hasUnits);
    if (!hasUnits)
        return;
    const InventoryStrings s(l10nOf(this));
    const StoreModel *store = m_store ? &*m_store : nullptr;
    // The value is both the key that openDeviceScreen() looks up and the entry reported by
    // deviceMenuEntries(). The inner lambda takes its own copy, as the action fires long after
    // this call has returned.
    auto add = [this, menu](const QString &value, const QString &label) {
        m_deviceEntries << value;
        QAction *action = menu->addAction(label);
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, value] { openDeviceScreen(value); });
    };
    add(QStringLiteral("lookup"), s.lookUpDevice());
    // Taking phones in and swapping need both a store that sells phones and the matching
    // permission in that store; the other entries need neither.
    if (m_sellsPhones && currentStoreGrants(store, StorePermission::canTradeIn))
        add(QStringLiteral("tradein"), s.takePhoneIn());
    if (m_sellsPhones && currentStoreGrants(store, StorePermission::canSwap))
        add(QStringLiteral("swap"), s.swap());
    add(QStringLiteral("advisory"), s.whatsInStock());
    add(QStringLiteral("stale"), s.sittingTooLong());
}

// ---- tabs and search ------------------------------------------------------------------------

InventoryTab InventoryScreen::currentTab() const
{
    const int i = m_tabs->currentIndex();
    // A tab bar with no current tab reports -1, which counts as the All tab.
    return i >= 0 && i < kTabs.size() ? kTabs[i] : InventoryTab::all;
}

void InventoryScreen::setTab(InventoryTab tab)
{
    // The bar's currentChanged signal refreshes the list, so choosing the tab already shown does
    // nothing.
    m_tabs->setCurrentIndex(int(kTabs.indexOf(tab)));
}

void InventoryScreen::setSearchText(const QString &text)
{
    // Called both by the field on each edit and from outside. When "abc" is set from outside,
    // setText() emits textChanged and this method runs again with matching texts; that inner call
    // sets the search and the outer one returns.
    if (m_search->text() != text) {
        // The field's change comes back here once, with the field holding the text.
        m_search->setText(text);
        // If the field holds another text than the one asked for, the search still takes the one
        // asked for.
        if (m_search->text() == text)
            return;
    }
    m_list.setSearch(text);
    refreshList();
}

QString InventoryScreen::summaryText() const
{
    return m_summary->text();
}

QString InventoryScreen::lowBadgeText() const
{
    // Visibility is asked relative to the list page, so the answer holds even when another page is
    // in front or the screen is not on show.
    return m_lowBadge->isVisibleTo(m_listPage) ? m_lowBadge->text() : QString();
}

QString InventoryScreen::outBadgeText() const
{
    return m_outBadge->isVisibleTo(m_listPage) ? m_outBadge->text() : QString();
}

InventoryScreen::Page InventoryScreen::page() const
{
    switch (m_stack->currentIndex()) {
    case 0:
        return Page::loading;
    case 1:
        return Page::empty;
    default:
        return Page::list;
    }
}

bool InventoryScreen::showsNoMatch() const
{
    // The inner stack also stands at index 1 while the list is loading or empty, since the model
    // then has no rows; hence the check of the page first.
    return page() == Page::list && m_listStack->currentIndex() == 1;
}

QStringList InventoryScreen::deviceMenuEntries() const
{
    return m_deviceEntries;
}

// ---- where the controls lead ----------------------------------------------------------------

void InventoryScreen::open(const QVariant &route, std::function<void(const QVariant &)> done)
{
    // The signal goes out with or without a navigator. Without one, nothing is opened here and
    // `done` is never called.
    emit openRequested(route);
    if (m_deps.navigator)
        m_deps.navigator->open(this, route, std::move(done));
}

void InventoryScreen::openAddProduct()
{
    KivoHaptics::mediumImpact();
    open(QVariant::fromValue(Place::addProduct));
}

void InventoryScreen::openVoiceIntake()
{
    KivoHaptics::mediumImpact();
    open(QVariant::fromValue(Place::voiceIntake));
}

void InventoryScreen::openImport()
{
    QPointer<InventoryScreen> self = this;
    open(QVariant::fromValue(Place::importProducts), [self](const QVariant &result) {
        // The answer may come after this screen is gone. Only a true bool counts:
        // QVariant::toBool() would also accept a non-zero number or a text such as "yes".
        if (!self || !(result.metaType().id() == QMetaType::Bool && result.toBool()))
            return;
        // Read when the import answers, not when it was opened, so the download is for the store
        // in force by then.
        const QString id = self->storeId();
        if (id.isEmpty())
            return;
        [](QPointer<InventoryScreen> screen, QString store) -> QCoro::Task<> {
            if (screen)
                co_await screen->hydrate(store, true);
        }(self, id);
    });
}

void InventoryScreen::openProduct(int row)
{
    // The row counts within the tab and search on show, so it is checked against the model's
    // present rows.
    if (row < 0 || row >= m_model->rowCount())
        return;
    open(QVariant::fromValue(ProductDetailRoute{m_model->productAt(row)}));
}

void InventoryScreen::openDeviceScreen(const QString &entry)
{
    static const QHash<QString, Place> places{{QStringLiteral("lookup"), Place::deviceLookup},
                                              {QStringLiteral("tradein"), Place::tradeIn},
                                              {QStringLiteral("swap"), Place::swap},
                                              {QStringLiteral("advisory"), Place::stockAdvisory},
                                              {QStringLiteral("stale"), Place::staleStock}};
    // An entry that is not in the table opens nothing. The keys must match those added in
    // refreshDeviceMenu().
    if (const auto at = places.constFind(entry); at != places.cend())
        open(QVariant::fromValue(*at));
}
