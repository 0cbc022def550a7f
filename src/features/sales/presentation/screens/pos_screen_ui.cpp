// The sale screen's widgets: app bar, search, mode toggle, grid, services list, cart panel
// and the minimised cart bar.
#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_animated_money.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_glyphs.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_tint.h"
#include "features/sales/presentation/pos_catalogue_model.h"
#include "features/sales/presentation/pos_widgets.h"
#include "features/sales/presentation/sales_strings.h"
#include "features/sales/presentation/screens/pos_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// `widget`'s own font at `pixelSize`, bold or not.
void setPixelFont(QWidget *widget, int pixelSize, bool bold)
{
    // Starts from the widget's current font so that the family and other traits stay as they are;
    // the pixel size replaces whatever size the font had, in points or in pixels.
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace

// Builds the widget tree from the outside in, and the order matters: each build method uses a
// member made earlier as its parent (m_bodyStack, m_contentPage, m_listStack, m_cartPanel). The
// pages are filled by the refresh methods, so this must run before anything that reads the widgets
// without a null check.
void PosScreen::buildUi()
{
    const SalesStrings s(l10nOf(this));
    // The page's body: the bar, then the loader or the content, kept to the counter's width.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("posBody"));
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setBody(body);
    KivoPage::keepToContentWidth(body, kMaxScreenWidth);
    root->addWidget(buildAppBar(s));

    // The loader, or the content (search, mode toggle, catalogue and cart).
    m_bodyStack = new QStackedWidget(body);
    m_bodyStack->setObjectName(QStringLiteral("posContent"));
    root->addWidget(m_bodyStack, 1);
    m_bodyStack->addWidget(buildLoadingPage());
    m_contentPage = new QWidget(m_bodyStack);
    // The main column, and on a wide window the cart's column beside it (see placeCart).
    m_counterRow = new QHBoxLayout(m_contentPage);
    m_counterRow->setContentsMargins(16, 4, 16, 0);
    m_counterRow->setSpacing(16);
    m_mainColumn = new QVBoxLayout;
    m_mainColumn->setSpacing(10);
    // The main column takes the spare width through its stretch of 1. When placeCart adds the cart
    // panel to this row it gives no stretch, so the panel keeps its fixed width and the catalogue
    // absorbs the rest.
    m_counterRow->addLayout(m_mainColumn, 1);
    auto *content = m_mainColumn;
    m_bodyStack->addWidget(m_contentPage);
    content->addWidget(buildSearchBox(s));
    content->addWidget(buildModeToggle(s));

    // The catalogue, with the cart beside it when the window is too short for both one above
    // the other (see placeCart): the grid, or the empty, error or services page in its place.
    m_listStack = new QStackedWidget(m_contentPage);
    m_catalogueRow = new QHBoxLayout;
    m_catalogueRow->setContentsMargins(0, 0, 0, 0);
    m_catalogueRow->setSpacing(12);
    m_catalogueRow->addWidget(m_listStack, 1);
    content->addLayout(m_catalogueRow, 1);
    // The four pages go into m_listStack in a fixed order: grid 0, empty 1, error 2, services 3.
    // refreshGridState picks the first three by widget but the services page by its index 3, so a
    // page inserted before it would break that choice.
    m_listStack->addWidget(buildGrid());
    m_listStack->addWidget(buildEmptyPage(s));
    m_listStack->addWidget(buildErrorPage(s));
    m_listStack->addWidget(buildServicesPage(s));

    // The panel starts in the main column, just above the peek bar, which is the arrangement
    // placeCart calls "below". It has to be built before the peek bar, because buildPeekBar copies
    // the text of m_checkout, which is created inside this panel.
    content->addWidget(buildCartPanel(s));
    content->addWidget(buildPeekBar(s));
}

// The title, the back button (shown by refreshCatalogue when there is a way back), settings,
// the cart button with its count and the upload cloud.
QWidget *PosScreen::buildAppBar(const SalesStrings &s)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 10, 12, 10);
    barRow->setSpacing(4);
    m_back = new PosIconButton([](QPainter &p, const QRectF &b, const QColor &c) { KivoGlyphs::backArrow(p, b, c); },
                               QStringLiteral("back"), bar);
    // Hidden until showsBack has been asked; refreshGridState and showEvent both set the
    // visibility from it.
    m_back->setVisible(false);
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    m_title = new QLabel(s.title(), bar);
    m_title->setObjectName(QStringLiteral("title"));
    setPixelFont(m_title, 22, true);
    m_settings = new PosIconButton(PosGlyphs::gear, QStringLiteral("settingsButton"), bar);
    m_settings->setToolTip(s.settings());
    connect(m_settings, &QPushButton::clicked, this, [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::settings);
    });
    m_cartButton = new PosIconButton(PosGlyphs::cart, QStringLiteral("cartButton"), bar);
    m_cartButton->setToolTip(s.cart());
    connect(m_cartButton, &QPushButton::clicked, this, &PosScreen::toggleCart);
    // The badge is a child of the cart button and is placed by hand rather than by a layout, so it
    // lies on top of the button's drawing and moves with it.
    auto *badge = new KivoTint(m_cartButton);
    badge->setFill(QColor::fromRgba(KivoColors::accent));
    badge->setTextColour(Qt::white);
    badge->setRadius(8);
    QFont badgeFont = badge->font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::Bold);
    badge->setFont(badgeFont);
    m_badge = badge;
    m_badge->setObjectName(QStringLiteral("cartBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    // Sixteen pixels square with a radius of 8, half the side, gives a round badge. It covers x
    // from 22 to 37 and y from 2 to 17 inside the button.
    m_badge->setGeometry(22, 2, 16, 16);
    // Lets clicks that land on the badge through to the cart button beneath; without this the
    // corner under the badge would not toggle the cart.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_syncIndicator = new SyncIndicator(QString(), bar);
    m_syncIndicator->setObjectName(QStringLiteral("syncIndicator"));
    barRow->addWidget(m_back);
    barRow->addWidget(m_title);
    barRow->addStretch();
    barRow->addWidget(m_settings);
    barRow->addWidget(m_cartButton);
    barRow->addSpacing(8);
    barRow->addWidget(m_syncIndicator, 0, Qt::AlignVCenter);
    barRow->addSpacing(8);
    return bar;
}

// Equal stretches above and below keep the loader in the vertical middle. refreshGridState shows
// this page for as long as m_loading is set.
QWidget *PosScreen::buildLoadingPage()
{
    m_loadingPage = new QWidget(m_bodyStack);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new KivoLoading(36, m_loadingPage), 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    return m_loadingPage;
}

QWidget *PosScreen::buildSearchBox(const SalesStrings &s)
{
    // The panel is kept in no member: applyTheme and catalogueAreaHeight find it by the object
    // name "searchBox", so renaming it here means renaming it there as well.
    auto *searchBox = new PosPanel(m_contentPage);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->radius = 14;
    searchBox->setFixedHeight(48);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 6, 0);
    auto *searchIcon = new PosIconButton(PosGlyphs::search, QStringLiteral("searchIcon"), searchBox, 32);
    // The magnifier uses the icon button class for its drawing alone; ignoring the mouse keeps it
    // from acting as something to press.
    searchIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_searchField = new QLineEdit(searchBox);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(s.searchHint());
    m_searchField->setFrame(false);
    setPixelFont(m_searchField, 15, false);
    AppStyle::mark(m_searchField, AppStyle::Look::transparent);
    // A scanner ends each code with Return: the one product or service found goes into the
    // cart; Return presses no button of the page ("Complete Sale" is not the search's action).
    connect(m_searchField, &QLineEdit::returnPressed, this, &PosScreen::addTheOneMatch);
    // The field the counter types into: the screen opens with the keys in it, so that the
    // first scan lands in the search.
    setInitialFocus(m_searchField);
    m_searchClear = new PosIconButton(PosGlyphs::close, QStringLiteral("searchClear"), searchBox, 32);
    m_searchClear->setVisible(false);
    connect(m_searchClear, &QPushButton::clicked, this, [this] { setSearchText(QString()); });
    // Each edit first shows or hides the clear button, then passes the text on if it differs from
    // m_search. The comparison stops a loop: when the field is set to the text the search already
    // holds, no second search starts.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchClear->setVisible(!text.isEmpty());
        if (text != m_search)
            setSearchText(text);
    });
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(m_searchField, 1);
    searchRow->addWidget(m_searchClear);
    return searchBox;
}

// "Inventory" and "Services", for stores that sell both (refreshModeToggle shows it).
QWidget *PosScreen::buildModeToggle(const SalesStrings &s)
{
    m_modeToggle = new QWidget(m_contentPage);
    m_modeToggle->setObjectName(QStringLiteral("modeToggle"));
    auto *toggleRow = new QHBoxLayout(m_modeToggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(8);
    m_modeProducts = new QPushButton(s.modeInventory(), m_modeToggle);
    m_modeProducts->setObjectName(QStringLiteral("modeProducts"));
    m_modeServices = new QPushButton(s.modeServices(), m_modeToggle);
    m_modeServices->setObjectName(QStringLiteral("modeServices"));
    // Both buttons get a stretch of 1, so they share the row's width by the same rule whatever the
    // length of their texts. Their colours are set later by refreshModeToggle, which marks the
    // current mode.
    for (QPushButton *b : {m_modeProducts, m_modeServices}) {
        b->setMinimumHeight(38);
        b->setCursor(Qt::PointingHandCursor);
        toggleRow->addWidget(b, 1);
    }
    connect(m_modeProducts, &QPushButton::clicked, this, [this] { setMode(QStringLiteral("products")); });
    connect(m_modeServices, &QPushButton::clicked, this, [this] { setMode(QStringLiteral("services")); });
    // Hidden until a store is known to offer both kinds. The visibility also counts in the layout:
    // catalogueAreaHeight takes the toggle's height off while it is shown.
    m_modeToggle->setVisible(false);
    return m_modeToggle;
}

// The product tiles over the catalogue; a tile knows whether its product is in the cart.
QWidget *PosScreen::buildGrid()
{
    m_grid = new PosCatalogueView(m_listStack);
    // The model gets a pointer to the screen's own catalogue, not a copy. After the catalogue
    // changes, refreshCatalogue must call reload on the model so that the view follows.
    m_model = new PosCatalogueModel(&m_catalogue, this);
    m_grid->setModel(m_model);
    PosTileDelegate::Context ctx;
    // A tile that stands for a variant group counts as in the cart as soon as one of its units is
    // there: with units A, B and C and just B in the cart, the loop returns true at B. A tile
    // without a group is looked up by its product id.
    ctx.inCart = [this](const PosCatalogue::Tile &tile) {
        if (const ProductVariantGroup *g = m_catalogue.groupOf(tile)) {
            for (const ProductUnit &u : g->units)
                if (m_cart.containsUnit(u.id))
                    return true;
            return false;
        }
        return m_cart.containsProduct(m_catalogue.productOf(tile).id);
    };
    // Walks the cart lines, skips services and returns the quantity of the first line with the
    // tile's product id, or 0 when there is none.
    ctx.cartQuantity = [this](const PosCatalogue::Tile &tile) -> qint64 {
        const QString id = m_catalogue.productOf(tile).id;
        for (const CartItem &line : m_cart.items())
            if (!line.isService() && line.productId == id)
                return line.quantity;
        return 0;
    };
    // Currency, language and theme are handed over as functions, not values, so that each call
    // gives the current setting and the delegate need not be rebuilt when one of them changes.
    ctx.currency = [this] { return currency(); };
    ctx.french = [this] { return l10nOf(this).isFrench(); };
    ctx.dark = [this] { return AppTheme::isDark(this); };
    m_delegate = new PosTileDelegate(m_model, ctx, this);
    m_grid->setTileDelegate(m_delegate);
    connect(m_grid, &PosCatalogueView::tileActivated, this, &PosScreen::onTileTapped);
    connect(m_grid, &PosCatalogueView::pillActivated, this, &PosScreen::onPillTapped);
    connect(m_grid, &PosCatalogueView::detailRequested, this, [this](int row) {
        // The row indexes straight into tiles(), so it is checked against the current count first:
        // with 5 tiles, rows 0 to 4 open a product and -1 or 5 does nothing.
        if (row >= 0 && row < m_catalogue.tileCount() && m_deps.navigator)
            m_deps.navigator->open(this, ProductDetailRoute{m_catalogue.productOf(m_catalogue.tiles()[row])});
    });
    // Pulled down (or the window's refresh key): the store's products again.
    KivoPullToRefresh::attach(m_grid, [this] { Guarded::startDetached(fetchProducts()); });
    return m_grid;
}

// The text is left blank here, because refreshGridState chooses between two messages and decides
// at the same moment whether the add button is shown.
QWidget *PosScreen::buildEmptyPage(const SalesStrings &s)
{
    m_emptyPage = new QWidget(m_listStack);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->addStretch();
    m_emptyText = new QLabel(m_emptyPage);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    setPixelFont(m_emptyText, 15, false);
    AppStyle::mark(m_emptyText, AppStyle::Look::caption);
    emptyLayout->addWidget(m_emptyText);
    m_emptyAdd = new QPushButton(s.addProduct(), m_emptyPage);
    m_emptyAdd->setObjectName(QStringLiteral("emptyAddProduct"));
    m_emptyAdd->setMinimumHeight(44);
    AppStyle::mark(m_emptyAdd, AppStyle::Look::filledButton);
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::addProduct);
    });
    emptyLayout->addWidget(m_emptyAdd, 0, Qt::AlignCenter);
    emptyLayout->addStretch();
    return m_emptyPage;
}

// The message comes from m_errorMessage, which refreshGridState copies into the label when it
// selects this page. Word wrap lets a long message break over several lines instead of widening
// the page.
QWidget *PosScreen::buildErrorPage(const SalesStrings &s)
{
    m_errorPage = new QWidget(m_listStack);
    auto *errorLayout = new QVBoxLayout(m_errorPage);
    errorLayout->addStretch();
    m_errorText = new QLabel(m_errorPage);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    setPixelFont(m_errorText, 15, false);
    AppStyle::mark(m_errorText, AppStyle::Look::caption);
    errorLayout->addWidget(m_errorText);
    auto *retry = new QPushButton(s.retry(), m_errorPage);
    m_retry = retry;
    retry->setObjectName(QStringLiteral("retry"));
    retry->setMinimumHeight(44);
    AppStyle::mark(retry, AppStyle::Look::filledButton);
    connect(retry, &QPushButton::clicked, this, [this] {
        // The coroutine lambda captures nothing and takes the screen as a parameter. Parameters
        // are copied into the coroutine's frame, whereas captures would live in the lambda object,
        // which is gone at the end of this statement. The QPointer reads as null once the screen
        // is destroyed.
        [](QPointer<PosScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->fetchProducts();
        }(this);
    });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    return m_errorPage;
}

QWidget *PosScreen::buildServicesPage(const SalesStrings &s)
{
    // The list and the "no services" label both have a stretch of 1, and refreshServices shows
    // exactly one of them, so whichever is visible fills the page.
    auto *servicesPage = new QWidget(m_listStack);
    auto *servicesLayout = new QVBoxLayout(servicesPage);
    servicesLayout->setContentsMargins(0, 0, 0, 0);
    m_servicesList = new QListWidget(servicesPage);
    m_servicesList->setObjectName(QStringLiteral("servicesList"));
    m_servicesList->setFrameShape(QFrame::NoFrame);
    m_servicesList->setSpacing(4);
    // A row is a button that adds its service: nothing stays selected.
    m_servicesList->setSelectionMode(QAbstractItemView::NoSelection);
    // The clicked row is matched by the id stored on it, not by its row number: the list shows
    // filteredServices(), so row 0 on screen may be the third entry of m_services. If the id is no
    // longer in m_services, the click does nothing.
    connect(m_servicesList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString id = item->data(Qt::UserRole).toString();
        for (const LocalService &svc : m_services)
            if (svc.id == id) {
                addServiceToCart(svc);
                // Leaves the loop straight after the add, so the iteration over m_services does
                // not go on after the cart code has run.
                return;
            }
    });
    m_servicesEmpty = new QLabel(s.noServices(), servicesPage);
    m_servicesEmpty->setObjectName(QStringLiteral("servicesEmpty"));
    m_servicesEmpty->setAlignment(Qt::AlignCenter);
    setPixelFont(m_servicesEmpty, 15, false);
    AppStyle::mark(m_servicesEmpty, AppStyle::Look::caption);
    servicesLayout->addWidget(m_servicesList, 1);
    servicesLayout->addWidget(m_servicesEmpty, 1);
    return servicesPage;
}

// The open cart: its head, the lines (or the empty text) and the totals with checkout.
QWidget *PosScreen::buildCartPanel(const SalesStrings &s)
{
    auto *panel = new PosPanel(m_contentPage);
    panel->radius = 22;
    panel->topOnly = true;
    panel->shadow = true;
    // The member is set before the head, lines and totals are built, since they take it as their
    // parent. applyTheme and placeCart cast it back to PosPanel without a check, so it must remain
    // a PosPanel.
    m_cartPanel = panel;
    m_cartPanel->setObjectName(QStringLiteral("cartPanel"));
    // refreshCart reads this layout's margins and spacing to work out how much height is left for
    // the lines, and casts it to QVBoxLayout to do so. Changed margins are picked up there; a
    // different layout type would break the cast.
    auto *cart = new QVBoxLayout(m_cartPanel);
    cart->setContentsMargins(20, 18, 20, 16);
    cart->setSpacing(6);
    cart->addLayout(buildCartHead(s));
    m_cartEmpty = new QLabel(s.cartEmpty(), m_cartPanel);
    m_cartEmpty->setObjectName(QStringLiteral("cartEmpty"));
    AppStyle::mark(m_cartEmpty, AppStyle::Look::caption);
    m_cartEmpty->setContentsMargins(0, 8, 0, 8);
    // An empty cart's column keeps its head at the top: the text takes the height below it.
    m_cartEmpty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_cartEmpty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    cart->addWidget(m_cartEmpty);
    cart->addWidget(buildCartLines(), 1);
    cart->addWidget(buildCartTotals(s));
    return m_cartPanel;
}

// "Cart", the item count, "Clear cart" and the minimise chevron.
QLayout *PosScreen::buildCartHead(const SalesStrings &s)
{
    // The layout has no parent yet; buildCartPanel's addLayout gives it one. The widgets name
    // m_cartPanel as their parent themselves, so they belong to the panel from the start.
    auto *head = new QHBoxLayout;
    m_cartTitle = new QLabel(s.cart(), m_cartPanel);
    m_cartTitle->setObjectName(QStringLiteral("cartTitle"));
    AppStyle::mark(m_cartTitle, AppStyle::Look::heading);
    m_cartCount = new QLabel(m_cartPanel);
    m_cartCount->setObjectName(QStringLiteral("cartCount"));
    AppStyle::mark(m_cartCount, AppStyle::Look::caption);
    m_clearCartButton = new PosIconButton(PosGlyphs::trash, QStringLiteral("clearCart"), m_cartPanel, 34);
    m_clearCartButton->setToolTip(s.clearCart());
    connect(m_clearCartButton, &QPushButton::clicked, this, &PosScreen::clearCart);
    m_minimiseButton =
        new PosIconButton([](QPainter &p, const QRectF &b, const QColor &c) { PosGlyphs::chevron(p, b, c, false); },
                          QStringLiteral("minimiseCart"), m_cartPanel, 34);
    m_minimiseButton->setToolTip(s.minimiseCart());
    connect(m_minimiseButton, &QPushButton::clicked, this, [this] { setCartMinimised(true); });
    head->addWidget(m_cartTitle);
    head->addSpacing(8);
    head->addWidget(m_cartCount);
    head->addStretch();
    head->addWidget(m_clearCartButton);
    head->addWidget(m_minimiseButton);
    return head;
}

// The scroll area keeps the panel within its height limit: refreshCart fixes the area's height,
// and lines that do not fit scroll inside it.
QWidget *PosScreen::buildCartLines()
{
    m_linesArea = new QScrollArea(m_cartPanel);
    m_linesArea->setWidgetResizable(true);
    m_linesArea->setFrameShape(QFrame::NoFrame);
    AppStyle::mark(m_linesArea, AppStyle::Look::transparent);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it. The rows that refreshCart creates are its children.
    m_lines = new QWidget;
    m_lines->setObjectName(QStringLiteral("cartLines"));
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(2);
    m_linesArea->setWidget(m_lines);
    // This has to come after setWidget, which turns the widget's automatic background fill on.
    // Switched off here and on the viewport, it lets the panel's own surface show behind the
    // lines.
    m_lines->setAutoFillBackground(false);
    m_linesArea->viewport()->setAutoFillBackground(false);
    return m_linesArea;
}

// Subtotal, the discount (or "Add discount"), the grand total, the customer and checkout.
QWidget *PosScreen::buildCartTotals(const SalesStrings &s)
{
    m_totals = new QWidget(m_cartPanel);
    auto *totals = new QVBoxLayout(m_totals);
    totals->setContentsMargins(0, 6, 0, 0);
    totals->setSpacing(4);
    auto *divider = new QFrame(m_totals);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    AppStyle::mark(divider, AppStyle::Look::divider);
    totals->addWidget(divider);
    auto *subRow = new QHBoxLayout;
    m_subtotalLabel = new QLabel(s.subtotal(), m_totals);
    m_subtotalValue = new QLabel(m_totals);
    m_subtotalValue->setObjectName(QStringLiteral("subtotalValue"));
    AppStyle::mark(m_subtotalValue, AppStyle::Look::fieldLabel);
    subRow->addWidget(m_subtotalLabel);
    subRow->addStretch();
    subRow->addWidget(m_subtotalValue);
    totals->addLayout(subRow);
    // This line holds both forms of the discount: the row with label and value, and the "add"
    // button. refreshCart shows one and hides the other according to the discount amount.
    auto *discountLine = new QHBoxLayout;
    m_addDiscount = new QPushButton(s.addDiscount(), m_totals);
    m_addDiscount->setObjectName(QStringLiteral("addDiscount"));
    m_addDiscount->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_addDiscount, AppStyle::Look::textButton);
    connect(m_addDiscount, &QPushButton::clicked, this, &PosScreen::showDiscountSheet);
    m_discountRow = new QWidget(m_totals);
    auto *dRow = new QHBoxLayout(m_discountRow);
    dRow->setContentsMargins(0, 0, 0, 0);
    m_discountLabel = new QPushButton(s.discount(), m_discountRow);
    m_discountLabel->setObjectName(QStringLiteral("editDiscount"));
    // The pencil after the word, from the icon font.
    m_discountLabel->setLayoutDirection(Qt::RightToLeft);
    m_discountLabel->setIcon(KivoIcons::material(QStringLiteral("edit"), QColor::fromRgba(KivoColors::accent), 14));
    m_discountLabel->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_discountLabel, AppStyle::Look::textButton);
    connect(m_discountLabel, &QPushButton::clicked, this, &PosScreen::showDiscountSheet);
    m_discountValue = new QLabel(m_discountRow);
    m_discountValue->setObjectName(QStringLiteral("discountValue"));
    AppStyle::mark(m_discountValue, AppStyle::Look::accentFigure);
    dRow->addWidget(m_discountLabel);
    dRow->addStretch();
    dRow->addWidget(m_discountValue);
    discountLine->addWidget(m_discountRow, 1);
    discountLine->addStretch();
    discountLine->addWidget(m_addDiscount);
    totals->addLayout(discountLine);
    auto *grandRow = new QHBoxLayout;
    m_grandLabel = new QLabel(s.grandTotal(), m_totals);
    m_grandLabel->setObjectName(QStringLiteral("grandLabel"));
    setPixelFont(m_grandLabel, 17, true);
    // Starts at 0 in a style without a colour of its own choosing; applyTheme later sets the style
    // with the page's ink, and refreshCart sets the currency before the amount.
    m_grandValue = new KivoAnimatedMoney(0, AppTextStyles::heading3(), m_totals);
    m_grandValue->setObjectName(QStringLiteral("grandTotal"));
    grandRow->addWidget(m_grandLabel);
    grandRow->addStretch();
    grandRow->addWidget(m_grandValue);
    totals->addLayout(grandRow);
    m_checkout = new QPushButton(m_totals);
    m_checkout->setObjectName(QStringLiteral("completeSale"));
    m_checkout->setText(SalesStrings(l10nOf(this)).completeSale());
    m_checkout->setMinimumHeight(52);
    m_checkout->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_checkout, AppStyle::Look::filledButton);
    connect(m_checkout, &QPushButton::clicked, this, &PosScreen::completeSale);
    m_customerButton = new QPushButton(m_totals);
    m_customerButton->setObjectName(QStringLiteral("customerButton"));
    m_customerButton->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_customerButton, AppStyle::Look::textButton);
    connect(m_customerButton, &QPushButton::clicked, this, &PosScreen::showCustomerSheet);
    // The customer button goes in above checkout although it is created after it: the order of the
    // addWidget calls decides the position.
    totals->addWidget(m_customerButton, 0, Qt::AlignLeft);
    totals->addSpacing(6);
    totals->addWidget(m_checkout);
    return m_totals;
}

// The minimised cart: the count, the total, the chevron that opens it and checkout.
QWidget *PosScreen::buildPeekBar(const SalesStrings &s)
{
    // A second panel for the same cart. refreshCart shows either this or the full panel, not both,
    // and applyTheme casts m_peekBar to PosPanel, so the type has to stay.
    auto *peek = new PosPanel(m_contentPage);
    peek->radius = 22;
    peek->topOnly = true;
    peek->shadow = true;
    m_peekBar = peek;
    m_peekBar->setObjectName(QStringLiteral("cartPeekBar"));
    auto *peekRow = new QHBoxLayout(m_peekBar);
    peekRow->setContentsMargins(20, 16, 16, 12);
    auto *peekBadge = new KivoTint(m_peekBar);
    peekBadge->setFill(QColor::fromRgba(KivoColors::accent));
    peekBadge->setTextColour(Qt::white);
    peekBadge->setRadius(16);
    QFont peekFont = peekBadge->font();
    peekFont.setWeight(QFont::Bold);
    peekBadge->setFont(peekFont);
    m_peekBadge = peekBadge;
    m_peekBadge->setObjectName(QStringLiteral("peekBadge"));
    // A fixed square of 32 with the radius of 16 set above makes a circle, which holds its shape
    // whatever number is written in it.
    m_peekBadge->setFixedSize(32, 32);
    m_peekBadge->setAlignment(Qt::AlignCenter);
    auto *peekText = new QVBoxLayout;
    m_peekCount = new QLabel(m_peekBar);
    m_peekCount->setObjectName(QStringLiteral("peekCount"));
    AppStyle::mark(m_peekCount, AppStyle::Look::caption);
    m_peekTotal = new KivoAnimatedMoney(0, AppTextStyles::heading4(), m_peekBar);
    peekText->addWidget(m_peekCount);
    peekText->addWidget(m_peekTotal);
    m_peekExpand =
        new PosIconButton([](QPainter &p, const QRectF &b, const QColor &c) { PosGlyphs::chevron(p, b, c, true); },
                          QStringLiteral("expandCart"), m_peekBar, 36);
    m_peekExpand->setToolTip(s.expandCart());
    connect(m_peekExpand, &QPushButton::clicked, this, [this] { setCartMinimised(false); });
    // Takes its first text from the full panel's checkout button, so m_checkout must exist by now.
    // Both buttons lead to the same completeSale.
    m_peekCheckout = new QPushButton(m_checkout->text(), m_peekBar);
    m_peekCheckout->setObjectName(QStringLiteral("peekCompleteSale"));
    m_peekCheckout->setMinimumHeight(42);
    AppStyle::mark(m_peekCheckout, AppStyle::Look::filledButton);
    connect(m_peekCheckout, &QPushButton::clicked, this, &PosScreen::completeSale);
    peekRow->addWidget(m_peekBadge);
    peekRow->addSpacing(8);
    peekRow->addLayout(peekText, 1);
    peekRow->addWidget(m_peekExpand);
    peekRow->addWidget(m_peekCheckout);
    return m_peekBar;
}

// Reads the theme once and pushes its colours into the widgets that paint themselves or use a
// style sheet. It touches widgets from each part of the page without null checks, so buildUi has
// to have run.
void PosScreen::applyTheme()
{
    const bool dark = AppTheme::isDark(this);
    const QString surface = KivoColors::css(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
    const QString text = KivoColors::css(dark ? KivoColors::textDark : KivoColors::textLight);
    const QString border = KivoColors::css(dark ? KivoColors::borderDark : KivoColors::borderLight);
    // Each service a box of its own in the list, its name in the page's ink in every state (a
    // tapped row is current: the style's highlighted text would be white on the box's surface).
    m_servicesList->setStyleSheet(QStringLiteral("QListWidget{background:transparent;}"
                                                 "QListWidget::item{background:%1;border:1px solid %2;color:%3;"
                                                 "border-radius:12px;padding:14px;margin:0 0 4px 0;}")
                                      .arg(surface, border, text));
    for (auto *panel : {m_cartPanel, m_peekBar}) {
        auto *p = static_cast<PosPanel *>(panel);
        p->fill = QColor(surface);
        p->border = QColor(border);
    }
    if (auto *search = m_contentPage->findChild<PosPanel *>(QStringLiteral("searchBox"))) {
        search->fill = QColor(surface);
        search->border = QColor(border);
    }
    const QColor ink(text);
    // PosIconButton has no meta-object of its own: find the push buttons, then check the type.
    for (QPushButton *b : findChildren<QPushButton *>())
        if (auto *painted = dynamic_cast<PosIconButton *>(b); painted && painted->fill.alpha() == 0)
            painted->color = ink;
    // Must follow the loop above, which would otherwise replace this colour with the page's ink
    // when the button has no fill.
    static_cast<PosIconButton *>(m_clearCartButton)->color = QColor::fromRgba(KivoColors::failure);
    m_grandValue->setStyle(AppTextStyles::heading3(QColor(text)));
    m_peekTotal->setStyle(AppTextStyles::heading4(QColor(text)));
    refreshModeToggle();
    // The fills and colours above are plain fields, and assigning them asks for no repaint; this
    // schedules one for the screen.
    update();
}

void PosScreen::changeEvent(QEvent *event)
{
    KivoPage::changeEvent(event);
    // Change events can arrive before buildUi has made the grid, hence the null check. An item
    // view paints its contents on its viewport, so the update goes there and not to the view
    // itself.
    if (event->type() == QEvent::StyleChange && m_grid)
        m_grid->viewport()->update();
}

void PosScreen::retranslate()
{
    // Every text again in the new language, then the parts that hold texts of their own.
    const SalesStrings s(l10nOf(this));
    m_title->setText(s.title());
    m_settings->setToolTip(s.settings());
    m_cartButton->setToolTip(s.cart());
    m_searchField->setPlaceholderText(s.searchHint());
    m_modeProducts->setText(s.modeInventory());
    m_modeServices->setText(s.modeServices());
    m_emptyAdd->setText(s.addProduct());
    m_retry->setText(s.retry());
    m_servicesEmpty->setText(s.noServices());
    m_cartTitle->setText(s.cart());
    m_clearCartButton->setToolTip(s.clearCart());
    m_minimiseButton->setToolTip(s.minimiseCart());
    m_cartEmpty->setText(s.cartEmpty());
    m_subtotalLabel->setText(s.subtotal());
    m_addDiscount->setText(s.addDiscount());
    m_discountLabel->setText(s.discount());
    m_grandLabel->setText(s.grandTotal());
    m_peekExpand->setToolTip(s.expandCart());
    m_grid->relayout();
    m_grid->viewport()->update();
    // Services and cart texts are composed from a phrase with a price or a count, so they are
    // built anew rather than set here. refreshServices also ends in refreshGridState, which renews
    // the empty page's message.
    refreshServices();
    refreshCart();
    refreshSyncIndicator();
    updateGeometry();
}

bool PosScreen::showsBack() const
{
    // The order of the tests matters: the navigator is checked for null before it is asked. An
    // embedded screen has no back button, whatever the navigator would say.
    return !m_embedded && m_deps.navigator && m_deps.navigator->canGoBack(this);
}

void PosScreen::showEvent(QShowEvent *event)
{
    KivoPage::showEvent(event);
    // The page under this one may have come or gone while it was hidden.
    m_back->setVisible(showsBack());
}

void PosScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    // The cart's place depends on the width, and its height limit on the window, so a new size
    // means placing and measuring it again. This rebuilds the cart lines as well. Events that come
    // before the panel exists are caught by the null check in refreshCart.
    refreshCart();
}

// Works from the fixed measures set in buildUi: 4 is the content page's top margin and 10 the main
// column's spacing. With a stack 600 high and a search box of 48, 600 - 4 - 58 leaves 538; a
// visible toggle with a size hint of 38 brings it to 490. Change those margins and these numbers
// together.
int PosScreen::catalogueAreaHeight() const
{
    // The content page less the search field and the mode toggle (with the gaps between).
    int h = m_bodyStack->height() - 4;
    if (QWidget *search = m_contentPage->findChild<QWidget *>(QStringLiteral("searchBox")))
        h -= search->height() + 10;
    // isVisibleTo ignores whether the screen itself is on display, so the toggle is counted before
    // the first show, when isVisible would still say no.
    if (m_modeToggle->isVisibleTo(this))
        h -= m_modeToggle->sizeHint().height() + 10;
    return h;
}

bool PosScreen::cartBeside() const
{
    // Below the catalogue the open cart takes up to 52 % of the window. Where that would not
    // leave one row of products, and the screen is wide enough for both side by side, the
    // open cart stands beside the catalogue instead, as tall as the catalogue.
    const bool hasLines = !m_cart.isEmpty();
    // An empty cart cannot be minimised: if it is open, the panel is shown even with
    // m_cartMinimised set. refreshCart applies the same rule to the widgets, so the two conditions
    // must be kept in step.
    const bool panelShown = (m_cartOpen || hasLines) && !(m_cartMinimised && hasLines);
    if (!panelShown || width() < kCartBesideMinWidth)
        return false;
    const int windowHeight = window() ? window()->height() : height();
    // For example, in a window 600 high the cart may take 312. With 490 for the catalogue area,
    // 178 would remain, and the cart moves beside the products if one product row needs more than
    // that.
    return catalogueAreaHeight() - int(windowHeight * 0.52) < kProductRow;
}

PosScreen::CartPlace PosScreen::cartPlace() const
{
    // The width test comes first, so a wide window gets the column whether the cart is open, empty
    // or minimised; the height of the window matters just for narrower screens.
    if (width() >= kCartColumnMinWidth)
        return CartPlace::column;
    return cartBeside() ? CartPlace::beside : CartPlace::below;
}

void PosScreen::placeCart(CartPlace place)
{
    auto *panel = static_cast<PosPanel *>(m_cartPanel);
    // The column's width is set before the early return below, because it has to follow the window
    // even while the place stays the same.
    if (place == CartPlace::column) {
        // The narrowest column on the narrowest counter, growing with the content up to the
        // widest on a content of full width.
        const int contentWidth = std::min(width(), KivoPage::kMaxContentWidth);
        // A straight line between two points: at kCartColumnMinWidth the added part is 0 and the
        // panel has its minimum, at kMaxContentWidth it has its maximum, and halfway it lies in
        // the middle. Multiplying before dividing keeps the integer result from dropping to 0. The
        // two widths must differ, or this divides by zero.
        const int grown = kCartColumnMinPanel + (contentWidth - kCartColumnMinWidth) *
                                                    (kCartColumnMaxPanel - kCartColumnMinPanel) /
                                                    (KivoPage::kMaxContentWidth - kCartColumnMinWidth);
        m_cartPanel->setFixedWidth(std::clamp(grown, kCartColumnMinPanel, kCartColumnMaxPanel));
    }
    // From here on the panel moves between layouts, which is needed only when the place has
    // changed; refreshCart comes through here on each refresh and each resize.
    if (place == m_cartPlace)
        return;
    m_cartPlace = place;
    // The panel sits in one of the three layouts, and removing it from a layout that does not hold
    // it has no effect, so the old place need not be looked up. Removal neither deletes the panel
    // nor changes its parent.
    m_mainColumn->removeWidget(m_cartPanel);
    m_catalogueRow->removeWidget(m_cartPanel);
    m_counterRow->removeWidget(m_cartPanel);
    // The counter's column stands on the page like a card, clear of the window's bottom edge.
    m_counterRow->setContentsMargins(16, 4, 16, place == CartPlace::column ? 16 : 0);
    switch (place) {
    case CartPlace::column:
        m_counterRow->addWidget(m_cartPanel);
        break;
    case CartPlace::beside:
        m_catalogueRow->addWidget(m_cartPanel);
        m_cartPanel->setFixedWidth(kCartBesideWidth);
        break;
    case CartPlace::below:
        // Inserted at the peek bar's position, the panel lands just above it, which restores the
        // order buildUi made.
        m_mainColumn->insertWidget(m_mainColumn->indexOf(m_peekBar), m_cartPanel);
        // The other two places call setFixedWidth, which sets both the minimum and the maximum.
        // Both are lifted here so that the panel spans the main column again.
        m_cartPanel->setMinimumWidth(0);
        m_cartPanel->setMaximumWidth(QWIDGETSIZE_MAX);
        break;
    }
    // Rounded top corners and a shadow belong to the panel that rises from the bottom edge; in the
    // column or beside the products it is drawn without them.
    panel->topOnly = place == CartPlace::below;
    panel->shadow = place == CartPlace::below;
    m_cartPanel->update();
}

void PosScreen::refreshModeToggle()
{
    // Allows a call before the toggle is built. The two mode buttons are created together with it,
    // so this one check covers them too.
    if (!m_modeToggle)
        return;
    const bool show = m_currentStore && m_currentStore->offersServices() && m_currentStore->sellsProducts();
    m_modeToggle->setVisible(show);
    // The mode shown is filled with the accent.
    using L = AppStyle::Look;
    AppStyle::mark(m_modeProducts, m_mode == QLatin1String("products") ? L::filledButton : L::quietButton);
    AppStyle::mark(m_modeServices, m_mode == QLatin1String("services") ? L::filledButton : L::quietButton);
}

void PosScreen::refreshCatalogue()
{
    // The model is reloaded before the page is chosen, so that the grid does not come up with old
    // tiles; the changed signal goes out last, when the screen already matches the catalogue.
    m_model->reload();
    refreshGridState();
    emit changed();
}

void PosScreen::refreshGridState()
{
    const SalesStrings s(l10nOf(this));
    // The states have a fixed rank: loading hides everything below the bar, then services mode
    // wins over an error, an error over an empty catalogue, and the grid is what remains. The list
    // page is set even while loading, so it is ready when the loader goes.
    m_bodyStack->setCurrentWidget(m_loading ? m_loadingPage : m_contentPage);
    m_back->setVisible(showsBack());
    if (m_mode == QLatin1String("services")) {
        m_listStack->setCurrentIndex(3);
        return;
    }
    if (m_errorMessage) {
        m_errorText->setText(*m_errorMessage);
        m_listStack->setCurrentWidget(m_errorPage);
        return;
    }
    if (m_catalogue.tileCount() == 0) {
        // Two kinds of empty: with no product at all the page offers to add one, while a search or
        // filter that matches nothing just says so and hides the button.
        const bool none = !m_catalogue.hasAnyProduct();
        m_emptyText->setText(none ? s.noProductsInStock() : s.noProductsMatch());
        m_emptyAdd->setVisible(none);
        m_listStack->setCurrentWidget(m_emptyPage);
        return;
    }
    m_listStack->setCurrentWidget(m_grid);
}

void PosScreen::refreshServices()
{
    const SalesStrings s(l10nOf(this));
    m_servicesList->clear();
    const KivoCurrency cur = currency();
    for (const LocalService &svc : filteredServices()) {
        // A price of 0 or less is shown as "on request" instead of a figure.
        const QString price = svc.price > 0 ? cur.numberFormat().format(svc.price) : s.priceOnRequest();
        // Passing the list to the constructor appends the item, so no addItem call follows. The
        // name stands on the first line, the price and a plus sign on the second.
        auto *item =
            new QListWidgetItem(svc.name + QStringLiteral("\n") + price + QStringLiteral("    +"), m_servicesList);
        item->setData(Qt::UserRole, svc.id);
    }
    const bool empty = m_servicesList->count() == 0;
    m_servicesList->setVisible(!empty);
    m_servicesEmpty->setVisible(empty);
    refreshGridState();
}

// Brings the whole cart display in line with m_cart: first the place, then what is visible, then
// the lines rebuilt from nothing, then the heights, the totals and the peek bar. Later steps rely
// on the place chosen at the start.
void PosScreen::refreshCart()
{
    if (!m_cartPanel)
        return;
    const SalesStrings s(l10nOf(this));
    const KivoCurrency cur = currency();
    const KivoNumberFormat money = cur.numberFormat();
    const bool hasLines = !m_cart.isEmpty();
    const bool dark = AppTheme::isDark(this);

    const CartPlace place = cartPlace();
    const bool column = place == CartPlace::column;
    placeCart(place);
    // The counter's column is always there: no button opens or folds it.
    m_cartButton->setVisible(!column);
    m_badge->setVisible(hasLines);
    m_badge->setText(QString::number(m_cart.pieceCount()));

    const bool showPanel = column || m_cartOpen || hasLines;
    // Minimising needs lines and is ignored in the column. So with 2 lines and the flag set, a
    // narrow screen shows the peek bar; empty the cart with m_cartOpen still set and the full
    // panel appears; with neither, both are hidden.
    const bool minimised = !column && m_cartMinimised && hasLines;
    // True for the column as well as for the place beside the products: both are narrow and share
    // the two-storey rows below.
    const bool beside = place != CartPlace::below;
    m_cartPanel->setVisible(showPanel && !minimised);
    m_peekBar->setVisible(showPanel && minimised);

    m_cartCount->setVisible(hasLines);
    m_cartCount->setText(s.items(m_cart.pieceCount()));
    m_clearCartButton->setVisible(hasLines);
    m_minimiseButton->setVisible(hasLines && !column);
    m_cartEmpty->setVisible(!hasLines);
    m_linesArea->setVisible(hasLines);
    m_totals->setVisible(hasLines);

    // Lines.
    while (QLayoutItem *item = m_linesLayout->takeAt(0)) {
        // The closing stretch has no widget, so just its layout item is deleted. An old row stays
        // a child of m_lines until its delayed deletion; without its name, a lookup of
        // "cartLine_0" finds the new row and not the old one.
        if (QWidget *old = item->widget()) {
            // Its buttons may be running the click that got here: deleted on return.
            old->setObjectName(QString());
            old->hide();
            old->deleteLater();
        }
        // takeAt hands the layout item over to the caller, who must delete it. Deleting the item
        // leaves the row widget alone, which is why the row has its own deleteLater.
        delete item;
    }
    const QString border = KivoColors::css(dark ? KivoColors::borderDark : KivoColors::borderLight);
    const QString text = KivoColors::css(dark ? KivoColors::textDark : KivoColors::textLight);
    for (int i = 0; i < m_cart.lineCount(); ++i) {
        const CartItem &line = m_cart.items()[i];
        auto *row = new QWidget(m_lines);
        row->setObjectName(QStringLiteral("cartLine_%1").arg(i));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(8);
        // One line, cut with "…"; the whole name in the tooltip.
        auto *name = new KivoElidedLabel(line.name, row);
        name->setObjectName(QStringLiteral("lineName"));
        name->setMinimumWidth(60);
        // Ignored means the name's natural length makes no claim on the width: a long name cannot
        // widen the row or push the total out, and it is cut to the space that is left, down to 60
        // pixels.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setFont(AppTextStyles::label().font());
        auto *minus = new PosIconButton(PosGlyphs::minus, QStringLiteral("minus"), row, 32);
        auto *qty = new QPushButton(QString::number(line.quantity), row);
        qty->setObjectName(QStringLiteral("quantity"));
        qty->setFixedSize(44, 30);
        qty->setCursor(Qt::PointingHandCursor);
        AppStyle::mark(qty, AppStyle::Look::valueButton);
        auto *plus = new PosIconButton(PosGlyphs::plus, QStringLiteral("plus"), row, 32);
        // At the line's limit the button is disabled: with a maximum of 3 it works at 2 and is off
        // at 3.
        plus->setEnabled(line.quantity < line.maxQuantity);
        for (auto *b : {static_cast<PosIconButton *>(minus), static_cast<PosIconButton *>(plus)}) {
            b->color = QColor::fromRgba(KivoColors::accent);
            b->fill = KivoColors::withOpacity(KivoColors::accent, 0.10);
        }
        auto *total = new QLabel(money.format(line.lineTotal()), row);
        total->setObjectName(QStringLiteral("lineTotal"));
        total->setMinimumWidth(96);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        AppStyle::mark(total, AppStyle::Look::fieldLabel);
        // The handler keeps the index, not a reference to the line, since the cart's items may
        // change before the click. The index is checked and the quantity read afresh; from a
        // quantity of 1 this asks updateQty for 0.
        connect(minus, &QPushButton::clicked, this, [this, i] {
            if (i < m_cart.lineCount())
                updateQty(i, m_cart.items()[i].quantity - 1);
        });
        connect(plus, &QPushButton::clicked, this, [this, i] {
            if (i < m_cart.lineCount())
                updateQty(i, m_cart.items()[i].quantity + 1);
        });
        connect(qty, &QPushButton::clicked, this, [this, i] { editCartQty(i); });
        if (beside) {
            // The narrow cart beside the products: the name on its own line above the steppers.
            auto *lines = new QVBoxLayout;
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            lines->addWidget(name);
            auto *controls = new QHBoxLayout;
            controls->setSpacing(8);
            controls->addWidget(minus);
            controls->addWidget(qty);
            controls->addWidget(plus);
            controls->addStretch(1);
            controls->addWidget(total);
            lines->addLayout(controls);
            h->addLayout(lines, 1);
        } else {
            h->addWidget(name, 1);
            h->addWidget(minus);
            h->addWidget(qty);
            h->addWidget(plus);
            h->addWidget(total);
        }
        m_linesLayout->addWidget(row);
    }
    // Takes up the spare height under the last row, so that a few lines in a tall area stay
    // together at the top instead of spreading out.
    m_linesLayout->addStretch();
    // The other places fix the area's height, which sets minimum and maximum alike, so both limits
    // have to be lifted when the cart becomes a column.
    if (column) {
        // The column's lines take what its head and totals leave; the totals stay at its foot.
        m_linesArea->setMinimumHeight(0);
        m_linesArea->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // At most 52 % of the window for the whole panel below the catalogue, the catalogue's
    // height beside it; the lines scroll inside.
    const int lineHeight = beside ? 64 : 42;
    const int maxPanel = beside ? catalogueAreaHeight() : int((window() ? window()->height() : height()) * 0.52);
    // What the panel holds besides the lines: its margins, the title row and the totals.
    auto *panelLayout = static_cast<QVBoxLayout *>(m_cartPanel->layout());
    const QMargins margins = panelLayout->contentsMargins();
    const int gap = panelLayout->spacing();
    const int head = std::max(34, m_cartTitle->sizeHint().height());
    // With margins of 18 and 16, a head of 34 and a gap of 6, the fixed part is 74 before the
    // totals, or the empty text, and one more gap are added.
    const int fixedPart = margins.top() + margins.bottom() + head + gap +
                          (hasLines ? m_totals->sizeHint().height() + gap : m_cartEmpty->sizeHint().height() + gap);
    // Below the catalogue, 3 lines want 3 * 42 + 4 = 130. In a window 800 high the panel may take
    // 416; if the fixed part is 280, that leaves 136, so 3 lines fit, while 4 would want 172, get
    // 136 and scroll. The inner max keeps room for one line even when the window is too short for
    // that.
    if (!column)
        m_linesArea->setFixedHeight(
            std::clamp(int(m_cart.lineCount()) * lineHeight + 4, 0, std::max(lineHeight, maxPanel - fixedPart)));

    // Totals.
    m_subtotalValue->setText(money.format(m_cart.subtotal()));
    const qint64 discount = m_cart.discountAmount();
    // The amount is a whole number, so "less than 1" means no discount: the button to add one is
    // shown, and from 1 upwards the row with the value takes its place.
    m_addDiscount->setVisible(discount < 1);
    m_discountRow->setVisible(discount >= 1);
    m_discountValue->setText(QStringLiteral("- ") + money.format(discount));
    m_grandValue->setCurrency(cur);
    m_grandValue->setAmount(m_cart.grandTotal());
    m_checkout->setEnabled(hasLines);
    // Runs after the plain enabling above, so whatever it decides about the checkout buttons has
    // the last word.
    refreshCheckoutState();

    // The peek bar is updated even while it is hidden, so it already carries the right count and
    // total when the cart is minimised.
    m_peekBadge->setText(QString::number(m_cart.pieceCount()));
    m_peekCount->setText(s.items(m_cart.pieceCount()));
    m_peekTotal->setCurrency(cur);
    m_peekTotal->setAmount(m_cart.grandTotal());
}
