/*
 * Shows one of three stacked pages, a loading shimmer, an error or the day's figures, chosen by
 * refresh from the cubit's state. The figures page is built whole by rebuildFigures and filled by
 * applyState; a new state on an unchanged layout only refills it, while a change of theme,
 * currency, language, credit permission or width class builds it anew. The credit and change
 * totals take a separate path: followStore watches them in the database for the current store and
 * writes them straight to their cards. The watches outlive a rebuild, so new cards start from the
 * last totals.
 */
#include "features/dashboard/presentation/widgets/dashboard_body.h"

#include "core/motion/staggered_entrance.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/utils/startup_mark.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/shimmer_loading.h"
#include "core/widgets/stock_indicator.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"
#include "features/dashboard/presentation/widgets/weekly_bar_chart.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

using DashboardText::setTextColor;
using DashboardText::styledLabel;

namespace {

QIcon glyphIcon(const QString &name)
{
    QPixmap pm(40, 40);
    // A new pixmap has undefined content, so it is cleared before the glyph is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    KivoIcons::drawMaterial(p, QRectF(0, 0, 40, 40), name, Qt::black);
    return QIcon(pm);
}

// A row with a coloured rounded border (the low-stock and top-product rows).
class BorderedRow : public QWidget {
public:
    // The border colour is fixed when the row is made, while the fill is read from the theme at
    // each paint. A theme change therefore needs new rows, which rebuildFigures provides.
    BorderedRow(const QColor &border, QWidget *parent) : QWidget(parent), m_border(border) {}
    QColor borderColor() const { return m_border; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark(this);
        p.setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
        p.setPen(QPen(m_border, 1));
        // A pen 1 wide is centred on the outline; the inset of half a pixel keeps the whole line
        // inside the widget. Without it the outer half would be cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor m_border;
};

// The rank of a top product on a small accent tile.
class RankTile : public QWidget {
public:
    RankTile(int rank, QWidget *parent) : QWidget(parent), m_rank(rank) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(KivoColors::accent, 0.12));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setPen(QColor::fromRgba(KivoColors::accent));
        p.setFont(AppTextStyles::label().withWeight(700).font());
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_rank));
    }

private:
    int m_rank;
};

// Stacks a header over its content. Adding them to the layout makes the new box their parent,
// whatever parent they were created with, so they live and die with the section.
QWidget *section(QWidget *header, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(header);
    column->addWidget(content);
    return box;
}

} // namespace

DashboardBody::DashboardBody(Dependencies deps, QWidget *parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("dashboardBody"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_shimmer = new DashboardShimmer(this);
    m_stack->addWidget(m_shimmer);
    m_errorPage = new QWidget(this);
    // The layout starts empty; refresh puts the error view in when there is an error to show.
    new QVBoxLayout(m_errorPage);
    m_errorPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_errorPage);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    AppStyle::mark(m_scroll, AppStyle::Look::transparent);
    m_stack->addWidget(m_scroll);

    if (m_deps.cubit)
        connect(m_deps.cubit, &StateHolderBase::stateChanged, this, &DashboardBody::refresh);
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, &DashboardBody::followStore);
    // Colours and formatted amounts are fixed in many of the pieces when they are made, so a new
    // theme or currency builds the page again instead of repainting it.
    WidgetChange::watch(this, WidgetChange::theme, [this] { rebuildFigures(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuildFigures(); });
    // Before refresh, so that the credit permission and the watches are settled when refresh
    // builds the figures for the first time. In the other order a page could be built and at once
    // replaced.
    followStore();
    refresh();
}

std::optional<StoreModel> DashboardBody::currentStore() const
{
    return sessionStore(m_deps.session);
}

bool DashboardBody::wideWindow() const
{
    return isWideContext(this);
}

// Rounds to whole units, halves away from zero, before formatting: 1249.5 is formatted as 1250 and
// 1249.4 as 1249. The currency is read from the session at each call.
QString DashboardBody::money(double amount) const
{
    return m_deps.session->currency().numberFormat().format(qint64(std::llround(amount)));
}

// Runs on every session change and does two independent things: it moves the watches when the
// store's id differs, and it rebuilds the page when the right to see credit differs. The second
// check stands outside the first because a permission can change while the store stays the same.
void DashboardBody::followStore()
{
    const std::optional<StoreModel> store = currentStore();
    const QString storeId = store ? store->id : QString();
    const bool creditShown = currentStoreGrants(store ? &*store : nullptr, StorePermission::canViewCredit);
    if (storeId != m_watchedStore) {
        m_watchedStore = storeId;
        // The old watches end and the cards go to zero before anything new starts, so one store's
        // debts are not shown under another. With no store, or no source of figures, they stay at
        // zero.
        m_creditTotal.cancel();
        m_changeTotal.cancel();
        m_creditTotal = {};
        m_changeTotal = {};
        if (m_credit)
            m_credit->setAmount(0);
        if (m_change)
            m_change->setAmount(0);
        if (!storeId.isEmpty() && m_deps.figures) {
            m_creditTotal = m_deps.figures->watchCustomersDebtTotal(storeId, this);
            m_changeTotal = m_deps.figures->watchPendingChangeTotal(storeId, this);
            m_creditTotal.onChange(this, [this](qint64 total) {
                // m_credit is null while the store does not grant the credit view or before the
                // page is built. The total is still watched then, and rebuildFigures reads it from
                // the watch when it makes the card.
                if (m_credit)
                    m_credit->setAmount(total);
            });
            m_changeTotal.onChange(this, [this](qint64 total) {
                if (m_change)
                    m_change->setAmount(total);
            });
            // A failed watch shows zero in place of a total that may no longer hold.
            connect(m_creditTotal.object(), &OpsWatchObject::failed, this, [this] {
                if (m_credit)
                    m_credit->setAmount(0);
            });
            connect(m_changeTotal.object(), &OpsWatchObject::failed, this, [this] {
                if (m_change)
                    m_change->setAmount(0);
            });
        }
    }
    // Before the first build it is enough to keep the flag, since rebuildFigures reads it.
    if (creditShown != m_creditShown) {
        m_creditShown = creditShown;
        if (m_built)
            rebuildFigures();
    }
}

// Loading is tested first, then the error, so a state carrying both shows the shimmer. Without a
// cubit the state counts as loading and the shimmer stays.
void DashboardBody::refresh()
{
    const DashboardState state = m_deps.cubit ? m_deps.cubit->state() : DashboardState::loading();
    if (state.isLoading) {
        m_page = Page::loading;
        m_stack->setCurrentWidget(m_shimmer);
        return;
    }
    if (state.error) {
        m_page = Page::error;
        // The old view is deleted later, not at once: the retry button inside it may be what led
        // here, and its callback would still be running.
        if (m_error)
            m_error->deleteLater();
        const DashboardStrings s = DashboardStrings::of(this);
        m_error = new KivoEmptyState(
            glyphIcon(QStringLiteral("cloud_off")), s.somethingWentWrong(), failureText(*state.error, s), s.retry(),
            [this] { retry(); }, m_errorPage);
        m_error->setObjectName(QStringLiteral("dashboardError"));
        m_errorPage->layout()->addWidget(m_error);
        m_stack->setCurrentWidget(m_errorPage);
        return;
    }
    // Set before the build, because rebuildFigures returns early when no figures were built yet
    // and the page is not the figures page.
    m_page = Page::figures;
    // A full build is needed the first time, or when the window crossed between narrow and wide
    // while another page was showing. Otherwise the existing widgets just take the new values.
    if (!m_built || m_desktop != wideWindow())
        rebuildFigures();
    else
        applyState();
    m_stack->setCurrentWidget(m_scroll);
}

// Binds the cubit to the current store again; what comes of it arrives through stateChanged and
// refresh. Does nothing while no store is known.
void DashboardBody::retry()
{
    const std::optional<StoreModel> store = currentStore();
    if (m_deps.cubit && store && !store->id.isEmpty())
        m_deps.cubit->bindStore(store->id);
}

// The signal goes out first and also without a navigator, so listeners learn of each tap whether
// or not a page opens.
void DashboardBody::open(Place place)
{
    emit opened(place);
    if (m_deps.navigator)
        m_deps.navigator->open(this, place);
}

// Builds a complete new page, points the members at its widgets, swaps it into the scroll area and
// fills it. Once figures have been built it also runs behind the loading or error page, so they
// are up to date when they show again.
void DashboardBody::rebuildFigures()
{
    if (m_page != Page::figures && !m_built)
        return;
    m_built = true;
    // Fixed once for the whole build: the top products, the chart's height and the arrangement
    // below all depend on it, and later resizes compare against it.
    m_desktop = wideWindow();
    const DashboardStrings s = DashboardStrings::of(this);
    auto moneyFormat = [this](double v) { return money(v); };

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardFigures"));
    page->setAutoFillBackground(false);

    // A. today's revenue
    auto *hero = new RevenueHeroCard(s, moneyFormat, page);
    connect(hero, &RevenueHeroCard::tapped, this, [this] { open(Place::analytics); });
    m_hero = hero;
    // The start-up benchmark's end: the first paint of the day's revenue.
    StartupMark::reachOnFirstPaint(hero->revenue(), "home-painted");

    // B. what customers owe and the change the shop owes
    DebtCard *credit = nullptr;
    if (m_creditShown) {
        credit = new DebtCard(s.credit(), QStringLiteral("account_balance_wallet"),
                              QColor::fromRgba(KivoColors::failure), moneyFormat, page);
        credit->setObjectName(QStringLiteral("creditCard"));
        connect(credit, &DebtCard::tapped, this, [this] { open(Place::outstandingCredits); });
        // The watch may have reported before this card existed, and will not necessarily report
        // again soon, so its last value is copied over. With no value yet the card waits for
        // onChange.
        if (m_creditTotal.hasValue())
            credit->setAmount(m_creditTotal.value());
    }
    auto *change =
        new DebtCard(s.change(), QStringLiteral("money_off"), QColor::fromRgba(KivoColors::warning), moneyFormat, page);
    change->setObjectName(QStringLiteral("changeCard"));
    connect(change, &DebtCard::tapped, this, [this] { open(Place::pendingChangeIous); });
    if (m_changeTotal.hasValue())
        change->setAmount(m_changeTotal.value());
    // From here the watches' callbacks write to the new cards. A null credit is stored too, so
    // that they do not reach for the card of the page being replaced.
    m_credit = credit;
    m_change = change;

    // C. the store worth banner
    auto *worth = new StoreWorthBanner(s, page);
    connect(worth, &StoreWorthBanner::tapped, this, [this] { open(Place::storeValuation); });
    m_worth = worth;

    // D. quick actions
    auto *actions = new QuickActionsGrid(s, page);
    connect(actions, &QuickActionsGrid::actionTapped, this, &DashboardBody::open);
    m_actions = actions;
    QWidget *quick = section(new SectionHeader(s.quickActions(), {}, false, page), actions, page);

    // E. this week
    auto *weekHeader = new SectionHeader(s.thisWeek(), QStringLiteral(" "), false, page);
    m_weekLabel = weekHeader->trailingLabel();
    m_weekLabel->setObjectName(QStringLiteral("weekLabel"));
    auto *chart = new WeeklyBarChart(s.noSalesThisWeek(), m_desktop);
    chart->setMinimumHeight(m_desktop ? 240 : 180);
    m_chart = chart;
    auto *chartCard = new KivoCard(chart, page);
    chartCard->setPadding(QMargins(12, 16, 12, 8));
    QWidget *week = section(weekHeader, chartCard, page);

    // F. low stock
    auto *lowHeader = new SectionHeader(s.lowStock(), s.viewAll(), true, page);
    connect(lowHeader, &SectionHeader::linkTapped, this, [this] { open(Place::inventory); });
    auto *lowBox = new QWidget(page);
    m_lowStockList = new QVBoxLayout(lowBox);
    m_lowStockList->setContentsMargins(0, 0, 0, 0);
    m_lowStockList->setSpacing(8);
    QWidget *low = section(lowHeader, lowBox, page);
    low->setObjectName(QStringLiteral("lowStockSection"));

    // G. top products, on wide windows only
    QWidget *top = nullptr;
    // Cleared first because the old values belong to the page about to go. On narrow windows they
    // stay null, which is how fillTopProducts and topProductRows know there is no such section.
    m_topSection = nullptr;
    m_topList = nullptr;
    if (m_desktop) {
        auto *topHeader = new SectionHeader(s.topProducts(), s.viewAll(), true, page);
        connect(topHeader, &SectionHeader::linkTapped, this, [this] { open(Place::analytics); });
        auto *topBox = new QWidget(page);
        m_topList = new QVBoxLayout(topBox);
        m_topList->setContentsMargins(0, 0, 0, 0);
        m_topList->setSpacing(8);
        top = section(topHeader, topBox, page);
        top->setObjectName(QStringLiteral("topProductsSection"));
        m_topSection = top;
    }

    auto *outer = new QVBoxLayout(page);
    if (m_desktop) {
        outer->setContentsMargins(kDesktopSideMargin, 20, kDesktopSideMargin, 32);
        auto *frame = new QWidget(page);
        frame->setObjectName(QStringLiteral("dashboardFrame"));
        frame->setMaximumWidth(kMaxDesktopWidth);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *rows = new QVBoxLayout(frame);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(20);
        auto *first = new QHBoxLayout;
        first->setSpacing(20);
        // Both rows split 3 to 2, so the hero lines up with the week's chart below it, and the
        // debt cards with the store worth column.
        first->addWidget(hero, 3);
        auto *debts = new QVBoxLayout;
        debts->setSpacing(16);
        if (credit)
            debts->addWidget(credit);
        debts->addWidget(change);
        debts->addStretch(1);
        first->addLayout(debts, 2);
        rows->addLayout(first);
        auto *second = new QHBoxLayout;
        second->setSpacing(20);
        auto *left = new QVBoxLayout;
        left->setSpacing(20);
        left->addWidget(week);
        // top is set here, since it was created under the same m_desktop test.
        left->addWidget(top);
        left->addStretch(1);
        auto *right = new QVBoxLayout;
        right->setSpacing(20);
        right->addWidget(worth);
        right->addWidget(quick);
        right->addWidget(low);
        right->addStretch(1);
        second->addLayout(left, 3);
        second->addLayout(right, 2);
        rows->addLayout(second);
        // The frame takes the window's width up to its limit, centred beyond it, and the
        // height its content asks for at that width (the quick actions' rows included).
        auto *centre = new QHBoxLayout;
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addStretch(1);
        // With stretches of 1, 1000 and 1 the frame gets nearly all the width until its maximum
        // stops it; the equal side stretches then share what is left.
        centre->addWidget(frame, 1000);
        centre->addStretch(1);
        outer->addLayout(centre);
        outer->addStretch(1);
    } else {
        outer->setContentsMargins(16, 16, 16, 24);
        auto *column = new QWidget;
        auto *sections = new QVBoxLayout(column);
        sections->setContentsMargins(0, 0, 0, 0);
        sections->setSpacing(18);
        auto *debts = new QWidget;
        auto *debtRow = new QHBoxLayout(debts);
        debtRow->setContentsMargins(0, 0, 0, 0);
        debtRow->setSpacing(12);
        // Equal stretches give the two cards half of the row each; without the credit card the
        // change card takes all of it.
        if (credit)
            debtRow->addWidget(credit, 1);
        debtRow->addWidget(change, 1);
        // The reading order on narrow windows. The position in this list is also each section's
        // entrance index, 0 for the hero up to 5 for the low stock, and the list's size is passed
        // to the group.
        const QList<QWidget *> ordered{hero, debts, worth, quick, week, low};
        for (int i = 0; i < ordered.size(); ++i)
            sections->addWidget(new StaggeredEntrance(i, ordered[i]));
        sections->addStretch(1);
        outer->addWidget(new StaggerGroup(QStringLiteral("dashboard"), int(ordered.size()), column));
    }
    // The old page is taken out first because setWidget would delete it on the spot. A rebuild can
    // be started from code still running inside that page, so it is deleted once control returns
    // to the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(page);
    if (old)
        old->deleteLater();
    m_figures = page;
    // The new page has no figures yet; without this call it would stay empty until the next state
    // change.
    applyState();
}

// Writes the cubit's state into the built page. A state without figures leaves what is there
// untouched.
void DashboardBody::applyState()
{
    if (!m_built || !m_deps.cubit)
        return;
    const DashboardState &state = m_deps.cubit->state();
    if (!state.hasFigures())
        return;
    const QDateTime now = m_deps.cubit->now();
    if (m_hero)
        m_hero->setState(state);
    // Qt counts Monday as 1 and Sunday as 7, while the chart is given an index from 0: on a
    // Wednesday that is 3 - 1 = 2.
    if (m_chart)
        m_chart->setWeek(state.weeklyRevenue, now.date().dayOfWeek() - 1);
    if (m_weekLabel) {
        const AppLocalizations *l10n = AppLocalizations::of(this);
        m_weekLabel->setText(weekLabelFor(now, l10n ? l10n->locale() : QLocale(QLocale::English)));
    }
    fillLowStock();
    fillTopProducts();
}

// Empties the list and fills it again, either with one row per product or, when nothing is low,
// with a single card saying so.
void DashboardBody::fillLowStock()
{
    if (!m_lowStockList)
        return;
    clearLayout(m_lowStockList);
    // The card it pointed to belonged to the list just cleared, so it must not be kept when rows
    // are shown this time.
    m_healthy = nullptr;
    const DashboardStrings s = DashboardStrings::of(this);
    const AppLocalizations *l10n = AppLocalizations::of(this);
    const QString language = l10n ? l10n->localeName() : QStringLiteral("en");
    const QList<ProductModel> &products = m_deps.cubit->state().lowStockProducts;
    QWidget *box = m_lowStockList->parentWidget();
    if (products.isEmpty()) {
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new StockIndicator(StockStatus::healthy, 18, content));
        auto *text = styledLabel(s.allStockHealthy(), AppTextStyles::bodyMedium(),
                                 QColor::fromRgba(KivoColors::success), content);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto *card = new KivoCard(content, box);
        card->setObjectName(QStringLiteral("healthyStock"));
        card->setPadding(QMargins(16, 14, 16, 14));
        m_lowStockList->addWidget(card);
        m_healthy = card;
        return;
    }
    // At most five rows, in the order the state gives them: eight products show the first five,
    // two show both.
    for (qsizetype i = 0; i < qMin<qsizetype>(5, products.size()); ++i) {
        const ProductModel &p = products[i];
        // Only a product that tracks its stock can be out. A tracked quantity of 0 or -2 is out, 1
        // is low; an untracked product at 0 still appears as low.
        const bool out = p.tracksStock && p.quantity < 1;
        const QColor tone = QColor::fromRgba(out ? KivoColors::failure : KivoColors::warning);
        auto *rowWidget = new BorderedRow(KivoColors::withOpacity(tone, 0.5), box);
        rowWidget->setObjectName(QStringLiteral("lowStockRow"));
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        row->addWidget(new StockIndicator(out ? StockStatus::out : StockStatus::low, 18, rowWidget));
        auto *name = new KivoElidedLabel(p.displayName(language), rowWidget);
        name->setObjectName(QStringLiteral("productName"));
        name->setFont(AppTextStyles::label().font());
        // An ignored width lets the name shrink below its text and be elided, so a long name does
        // not widen the row or push the stock text out.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextColor(name, AppTextStyles::label().resolvedColor(this));
        row->addWidget(name, 1);
        auto *state = styledLabel(out ? s.outOfStock() : s.left(p.quantity), AppTextStyles::label().withWeight(600),
                                  tone, rowWidget);
        state->setObjectName(QStringLiteral("stockState"));
        row->addWidget(state);
        m_lowStockList->addWidget(rowWidget);
    }
}

// Works like fillLowStock, for the section that exists on wide windows only. Both are called from
// applyState, which has already checked that there is a cubit to read from.
void DashboardBody::fillTopProducts()
{
    if (!m_topList)
        return;
    clearLayout(m_topList);
    m_noTop = nullptr;
    const DashboardStrings s = DashboardStrings::of(this);
    const QList<TopProduct> &top = m_deps.cubit->state().topProducts;
    QWidget *box = m_topList->parentWidget();
    if (top.isEmpty()) {
        auto *text = styledLabel(s.noTransactionsYet(), AppTextStyles::bodyMedium(),
                                 QColor::fromRgba(KivoColors::secondaryText), nullptr);
        text->setWordWrap(true);
        auto *card = new KivoCard(text, box);
        card->setObjectName(QStringLiteral("noTopProducts"));
        card->setPadding(QMargins(16, 14, 16, 14));
        m_topList->addWidget(card);
        m_noTop = card;
        return;
    }
    for (qsizetype i = 0; i < qMin<qsizetype>(5, top.size()); ++i) {
        const TopProduct &p = top[i];
        auto *rowWidget = new BorderedRow(
            QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight), box);
        rowWidget->setObjectName(QStringLiteral("topProductRow"));
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(12, 10, 14, 10);
        row->setSpacing(12);
        // The rank is simply the place in the state's list, counted from 1, so that list must
        // arrive best first.
        row->addWidget(new RankTile(int(i) + 1, rowWidget));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new KivoElidedLabel(p.name, rowWidget);
        name->setObjectName(QStringLiteral("productName"));
        name->setFont(AppTextStyles::label().font());
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextColor(name, AppTextStyles::label().resolvedColor(this));
        texts->addWidget(name);
        auto *sold = styledLabel(s.sold(p.quantity), AppTextStyles::caption(),
                                 QColor::fromRgba(KivoColors::secondaryText), rowWidget);
        sold->setObjectName(QStringLiteral("productSold"));
        texts->addWidget(sold);
        row->addLayout(texts, 1);
        auto *revenue = styledLabel(money(double(p.revenue)), AppTextStyles::currency(14),
                                    QColor::fromRgba(KivoColors::success), rowWidget);
        revenue->setObjectName(QStringLiteral("productRevenue"));
        row->addWidget(revenue);
        m_topList->addWidget(rowWidget);
    }
}

QString DashboardBody::weekLabel() const
{
    return m_weekLabel ? m_weekLabel->text() : QString();
}

// The same layout can hold the card for healthy stock instead of rows, so the items are told apart
// by object name. A change to that name in fillLowStock has to be made here too. The list is empty
// before the first build.
QList<QWidget *> DashboardBody::lowStockRows() const
{
    QList<QWidget *> rows;
    if (!m_lowStockList)
        return rows;
    for (int i = 0; i < m_lowStockList->count(); ++i)
        if (QWidget *w = m_lowStockList->itemAt(i)->widget(); w && w->objectName() == QLatin1String("lowStockRow"))
            rows << w;
    return rows;
}

QList<QWidget *> DashboardBody::topProductRows() const
{
    QList<QWidget *> rows;
    if (!m_topList)
        return rows;
    // Picks by name for the same reason: with no sales the only item is the noTopProducts card.
    for (int i = 0; i < m_topList->count(); ++i)
        if (QWidget *w = m_topList->itemAt(i)->widget(); w && w->objectName() == QLatin1String("topProductRow"))
            rows << w;
    return rows;
}

// Gives the Monday to Sunday week that contains now. On Wednesday the 12th the day number is 3, so
// it goes back two days to Monday the 10th, then six days on to Sunday the 16th. A Sunday goes
// back six days and so closes its week instead of opening the next.
QString DashboardBody::weekLabelFor(const QDateTime &now, const QLocale &locale)
{
    const QDateTime monday = now.addSecs(-qint64(now.date().dayOfWeek() - 1) * 24 * 3600);
    // 518400 seconds are six days of 86400.
    const QDateTime sunday = monday.addSecs(518400);
    return dateRangeText(monday.date(), sunday.date(), locale.language() == QLocale::French);
}

void DashboardBody::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The texts are fixed when the widgets are made, so a new language builds the page again. The
    // error view is not part of that page; refresh makes it anew when it is the one showing.
    if (event->type() == QEvent::LanguageChange && m_built) {
        rebuildFigures();
        if (m_page == Page::error)
            refresh();
    }
}

void DashboardBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the width class changed, not on every resize. While another page shows
    // nothing happens here, since refresh makes the same comparison when the figures return.
    if (m_built && m_page == Page::figures && m_desktop != wideWindow())
        rebuildFigures();
}

void DashboardBody::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page may have been built before the body stood in its final window, so the width class
    // is compared once more when it is shown.
    if (m_built && m_page == Page::figures && m_desktop != wideWindow())
        rebuildFigures();
}
