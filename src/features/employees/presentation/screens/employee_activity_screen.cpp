/*
 * Shows what one employee did in the active store over a chosen period: four summary cards and,
 * below them, the contents of the selected tab. A change of store or a tapped period chip starts a
 * load, whose answer is kept as one summary; drawing then picks the loading, empty or report page
 * and rebuilds the cards and the open tab from that summary. Switching tabs reads the same summary
 * again and sends no request. While widgets are built, their figures are also recorded in plain
 * lists, which the public getters return. Loads may overlap, so they are numbered and only the
 * newest may change what shows.
 */
#include "features/employees/presentation/screens/employee_activity_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_stack_fit.h"
#include "features/employees/data/repositories/employee_activity_repository.h"
#include "features/employees/domain/activity_period.h"
#include "features/employees/presentation/employees_strings.h"
#include "features/employees/presentation/widgets/team_widgets.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

constexpr int kChipFadeMs = 250;
// Shared by the summary grid, the sales grid and the tile pairs. layoutSummaryGrid also subtracts
// it when it works out a card's width, so the grid and that sum must keep using the same value.
constexpr int kGridGap = 12;

QLabel *styled(const QString &text, const KivoTextStyle &style, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    TeamLook::style(l, style.font(), color);
    return l;
}

// " · " between the parts that are not empty.
QString joined(const QStringList &parts)
{
    // Callers can pass a missing date as an empty string: {"A12", ""} gives "A12" with no
    // separator left hanging, and a list of empty parts gives an empty string, for which detailRow
    // adds no second line.
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            kept << p;
    }
    return kept.join(QStringLiteral(" · "));
}

} // namespace

// The period is set in the initializer list because buildUi, through applyTexts, compares each
// chip's key with m_period to decide which one starts selected.
EmployeeActivityScreen::EmployeeActivityScreen(Dependencies deps, QString employeeId, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_employeeId(std::move(employeeId)), m_period(ActivityPeriod::thisWeek)
{
    setObjectName(QStringLiteral("employeeActivityScreen"));
    buildUi();
    // A theme change redraws as well as restyling the title, since the report's labels are given
    // their colours when they are made. The redraw uses the summary already held and loads
    // nothing.
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        applyTheme();
        render();
    });
    render();
    if (m_deps.session) {
        // The current store is noted before connecting, so a later change signal that leaves the
        // store as it was is ignored by onStoreState. The first load therefore has to be started
        // here, by calling setActiveStore directly. Without a session the constructor starts no
        // load.
        m_lastStoreSeen = m_deps.session->storeId().value_or(QString());
        connect(m_deps.session.get(), &Session::changed, this, &EmployeeActivityScreen::onStoreState);
        setActiveStore(m_lastStoreSeen);
    }
}

EmployeeActivityScreen::~EmployeeActivityScreen() = default;

QDateTime EmployeeActivityScreen::now() const
{
    // The clock can be supplied through the dependencies, which lets a caller fix the moment that
    // periods are counted from; otherwise the system time is used.
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

// Builds the fixed frame once: tabs, chip row and the three stack pages. Texts are filled in at
// the end by applyTexts, which uses the tabs, the chip row and the empty page and so must run
// after they exist.
void EmployeeActivityScreen::buildUi()
{
    m_title = titleLabel();
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    // One column under the title: the tabs, the period chips and the report, kept to its width
    // and centred on a wide window.
    const Column page = makeColumn(kReportWidth, QStringLiteral("activityColumn"));
    QWidget *body = page.content;
    QVBoxLayout *root = page.layout;
    root->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabBar(body);
    m_tabs->setObjectName(QStringLiteral("activityTabs"));
    AppStyle::mark(m_tabs, AppStyle::Look::underlineTabs);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setElideMode(Qt::ElideNone);
    // The tabs start without text and applyTexts names them by index. Their number must cover both
    // the list of names and the cases in renderTab.
    for (int i = 0; i < 7; ++i)
        m_tabs->addTab(QString());
    // Connected after the tabs are added: a tab bar emits currentChanged when its first tab goes
    // in, and at that moment the layout that renderTab clears has not been created.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { renderTab(); });
    root->addWidget(m_tabs);

    // The period chips, in a row that scrolls sideways.
    auto *chipScroll = new QScrollArea(body);
    chipScroll->setObjectName(QStringLiteral("periodChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget(chipScroll);
    m_chipRow->setAutoFillBackground(false);
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 10, 0, 10);
    chips->setSpacing(8);
    // The stretch stays last and keeps the chips to the left; applyTexts inserts each chip in
    // front of it by index.
    chips->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    root->addWidget(chipScroll);
    playKivoEntrance(chipScroll, KivoEntrance::fade(kChipFadeMs));

    m_stack = new QStackedWidget(body);
    root->addWidget(m_stack, 1);
    setBody(page.root);
    m_loadingPage = new QWidget(m_stack);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    loading->addWidget(new KivoLoading(36, m_loadingPage), 0, Qt::AlignCenter);
    loading->addStretch(1);
    m_stack->addWidget(m_loadingPage);
    const EmployeesStrings s(l10nOf(this));
    m_empty = new KivoEmptyState(KivoIcons::material(QStringLiteral("insights"), KivoQColors::accent, 48),
                                 s.noActivity(), s.noRecords(), {}, {}, m_stack);
    m_stack->addWidget(m_empty);

    m_reportContent = new QWidget(m_stack);
    m_reportContent->setObjectName(QStringLiteral("report"));
    m_reportContent->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_reportContent);
    column->setContentsMargins(0, 4, 0, 24);
    column->setSpacing(16);
    m_summaryGrid = new QGridLayout;
    m_summaryGrid->setHorizontalSpacing(kGridGap);
    m_summaryGrid->setVerticalSpacing(kGridGap);
    column->addLayout(m_summaryGrid);
    // The tab's widgets live in their own holder, apart from the summary grid, so renderTab can
    // empty this layout on a tab switch without touching the cards above it.
    m_tabContent = new QWidget(m_reportContent);
    m_tabLayout = new QVBoxLayout(m_tabContent);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_tabLayout->setSpacing(0);
    column->addWidget(m_tabContent);
    column->addStretch(1);
    m_stack->addWidget(m_reportContent);
    kivoFitStackToShownPage(m_stack);

    applyTexts();
    applyTheme();
    // Measured only now because applyTexts has just made the chips; earlier, the row would have
    // held nothing but its margins and the stretch.
    chipScroll->setFixedHeight(m_chipRow->sizeHint().height() + 8);
}

// Sets the texts that outlive a redraw: title, tab names, chips and the empty page. Texts inside
// the report are made anew by render, so a language change needs both, as changeEvent does.
void EmployeeActivityScreen::applyTexts()
{
    const EmployeesStrings s(l10nOf(this));
    m_title->setText(s.activityTitle());
    const QStringList tabs = s.tabs();
    // "&" doubled: a tab shows a lone "&" as the underline of the next letter.
    for (int i = 0; i < tabs.size(); ++i)
        m_tabs->setTabText(i, QString(tabs.at(i)).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // A chip's label is fixed when it is made: the row's chips are made again.
    auto *chips = static_cast<QHBoxLayout *>(m_chipRow->layout());
    // deleteLater waits for the event loop, so the old chips are taken out of the layout and
    // hidden at once; otherwise they would stay visible beside the new ones until then.
    for (KivoFilterChip *old : std::as_const(m_chips)) {
        chips->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_chips.clear();
    // m_chips keeps the same order as ActivityPeriod::keys(). choosePeriod depends on this, as it
    // finds a chip's key by its index.
    const QStringList keys = ActivityPeriod::keys();
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys.at(i);
        // The key is captured by value because the callback runs long after this loop's variable
        // is gone.
        auto *chip = new KivoFilterChip(
            s.periodLabel(key), key == m_period, [this, key] { choosePeriod(key); }, m_chipRow);
        chip->setObjectName(QStringLiteral("period_") + key);
        chips->insertWidget(i, chip);
        m_chips << chip;
    }
    m_empty->titleLabel()->setText(s.noActivity());
    if (m_empty->subtitleLabel())
        m_empty->subtitleLabel()->setText(s.noRecords());
}

// Only the title is restyled here, being the one label that render does not make again.
void EmployeeActivityScreen::applyTheme()
{
    const QColor ink = TeamLook::text(this);
    TeamLook::style(m_title, AppTextStyles::heading3().font(), ink);
}

QString EmployeeActivityScreen::titleText() const
{
    return m_title->text();
}

void EmployeeActivityScreen::changeEvent(QEvent *event)
{
    KivoPage::changeEvent(event);
    // The title test skips a language change that arrives before buildUi has run, when there is
    // nothing to translate yet.
    if (event->type() == QEvent::LanguageChange && m_title) {
        applyTexts();
        render();
    }
}

// Only the card heights are worked out again on a resize; the widths follow from the grid.
void EmployeeActivityScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    layoutSummaryGrid();
}

void EmployeeActivityScreen::layoutSummaryGrid()
{
    if (!m_reportContent)
        return;
    // The report's width in its column: the column's width on a wide window, else the page's
    // but for the column's sides.
    const int shown = std::min(width(), int(KivoPage::kMaxContentWidth));
    const int available = isWideContext(this) ? std::min(kReportWidth, shown - 48) : shown - 48;
    // With 400 shown and the narrow case, 352 is available and a card is (352 - 12) / 2 = 170
    // wide, so 113 high. The floor of 80 keeps the height at 53 or more even when the page is tiny
    // and the available width is zero or negative. The cap of 132 is reached from a card width of
    // 198.
    const int cardWidth = qMax(80, (available - kGridGap) / 2);
    // Cards 1.5 times as wide as high, kept low on wide windows.
    const int cardHeight = qMin(132, qRound(cardWidth / 1.5));
    for (QWidget *card : std::as_const(m_summaryCards))
        card->setFixedHeight(cardHeight);
}

// The state is read from the page that is showing rather than kept in a second variable, so the
// two cannot disagree.
EmployeeActivityScreen::Body EmployeeActivityScreen::body() const
{
    if (m_stack->currentWidget() == m_loadingPage)
        return Body::loading;
    if (m_stack->currentWidget() == m_empty)
        return Body::empty;
    return Body::report;
}

// Describes the last report drawn. render returns before clearing this list when it shows the
// loading or empty page, so check body() before taking these figures as visible.
QList<EmployeeActivityScreen::Figure> EmployeeActivityScreen::summaryCards() const
{
    return m_summaryFigures;
}

// Belongs to the open tab, in the order the tiles show, and is refilled by renderTab. The sales
// tab lists its four cards here too.
QList<EmployeeActivityScreen::Figure> EmployeeActivityScreen::tiles() const
{
    return m_tileFigures;
}

QList<EmployeeActivityScreen::Figure> EmployeeActivityScreen::rows() const
{
    return m_rowFigures;
}

QList<EmployeeActivityScreen::Figure> EmployeeActivityScreen::topProducts() const
{
    return m_topProductFigures;
}

// Empty when the open tab has something to show; emptyState sets it and renderTab clears it first.
QString EmployeeActivityScreen::tabEmptyTitle() const
{
    return m_tabEmptyTitle;
}

// Works through the tab bar's signal, which calls renderTab. Setting the index that is already
// current emits nothing, so nothing is rebuilt.
void EmployeeActivityScreen::setTab(int index)
{
    m_tabs->setCurrentIndex(index);
}

// The store's currency is looked up at each call, so a redraw uses the currency of the session's
// store at that time. The code stays unset when there is no session or no store.
QString EmployeeActivityScreen::money(qint64 amount) const
{
    std::optional<QString> code;
    if (m_deps.session) {
        if (const auto store = sessionStore(m_deps.session))
            code = store->currency;
    }
    return KivoCurrency::forCode(code).numberFormat().format(amount);
}

// The time is turned to local before its date is taken, since the day can differ: 23:30 UTC is
// already the next day one hour to the east. The leading :: is needed because this method hides
// the free function of the same name. A missing time gives an empty string, which joined drops.
QString EmployeeActivityScreen::shortDate(const std::optional<QDateTime> &time) const
{
    if (!time)
        return {};
    return ::shortDate(time->toLocalTime().date(), l10nOf(this).isFrench());
}

// ---- the store and the period -----------------------------------------------------------------

void EmployeeActivityScreen::onStoreState()
{
    // The session can report changes that have nothing to do with the store, so the id is compared
    // with the last one seen before anything is loaded.
    const QString id = m_deps.session->storeId().value_or(QString());
    if (id == m_lastStoreSeen)
        return;
    m_lastStoreSeen = id;
    setActiveStore(id);
}

// An empty id is ignored, so losing the store leaves the current report in place. Going from store
// A to none and back to A therefore loads nothing: the second A still equals m_activeStoreId.
void EmployeeActivityScreen::setActiveStore(const QString &storeId)
{
    if (storeId.isEmpty() || storeId == m_activeStoreId)
        return;
    m_activeStoreId = storeId;
    Guarded::startDetached(loadActivity());
}

void EmployeeActivityScreen::choosePeriod(const QString &key)
{
    // Set before the load starts, because loadActivity reads m_period to find the start of the
    // range. Choosing the period that is already selected is not filtered out and so works as a
    // refresh.
    m_period = key;
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setSelected(ActivityPeriod::keys().at(i) == key);
    Guarded::startDetached(loadActivity());
}

// Runs as a coroutine: it shows the loading page at once, waits for the repository, then stores
// the answer and draws again. The callers here start it detached and do not wait, so loadFinished
// is the signal that a load has ended.
QCoro::Task<> EmployeeActivityScreen::loadActivity()
{
    // Taken before anything else, so that starting a load makes the earlier ones out of date, even
    // when this one ends early for want of a store.
    const quint64 request = ++m_request;
    m_loading = true;
    render();
    // With no store there is nothing to ask for: the old summary is dropped, the empty page shows,
    // and loadFinished is still emitted so that a listener is not left waiting.
    if (m_activeStoreId.isEmpty()) {
        m_summary.reset();
        m_loading = false;
        render();
        emit loadFinished();
        co_return;
    }
    // The clock is read once and serves both as the end of the range and as the moment its start
    // is counted from. Two readings around midnight could fall on different days.
    const QDateTime to = now();
    const QDateTime from = ActivityPeriod::start(m_period, to);
    // The screen may be closed during the wait. The guarded pointer tells whether it still exists,
    // and the repository handle is copied into the coroutine so that the call does not go through
    // a member of a deleted screen.
    QPointer<EmployeeActivityScreen> self(this);
    auto repository = m_deps.repository;
    std::optional<EmployeeActivitySummary> answer;
    Failure failure;
    try {
        answer = co_await repository->getEmployeeActivity(m_employeeId, from, m_activeStoreId, to);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[EmployeeActivity] the activity"), std::current_exception());
        // Must be read inside the catch block, while the exception is still the current one.
        failure = Failure::fromCurrent();
    }
    // Nothing of the screen may be touched past this point if it is gone, which is also why no
    // signal is emitted.
    if (!self)
        co_return;
    // Only the latest request decides what shows.
    if (request != m_request) {
        emit loadFinished();
        co_return;
    }
    // A failure leaves m_summary as it was, so the render below returns to the report held before,
    // or to the empty page if there is none.
    if (answer)
        m_summary = std::move(answer);
    else
        kivoShowSnackBar(this,
                         EmployeesStrings(l10nOf(this)).error(failureText(failure, EmployeesStrings(l10nOf(this)))),
                         KivoQColors::failure);
    m_loading = false;
    render();
    emit loadFinished();
}

// ---- what shows -------------------------------------------------------------------------------

void EmployeeActivityScreen::render()
{
    // Loading comes first, since an earlier summary is kept during a new load and would otherwise
    // show as if it were the answer.
    if (m_loading) {
        m_stack->setCurrentWidget(m_loadingPage);
        return;
    }
    if (!m_summary) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const EmployeesStrings s(l10nOf(this));
    const EmployeeActivitySummary &r = *m_summary;
    // The old cards are hidden now because they are deleted only when control returns to the event
    // loop; until then they would lie over their replacements.
    for (QWidget *card : std::as_const(m_summaryCards)) {
        m_summaryGrid->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_summaryCards.clear();
    m_summaryFigures.clear();
    // Each entry is a label, the figure shown large and the number of records under it.
    // r.totalSales is that number, while the money is in r.totalSalesAmount.
    const QList<std::tuple<QString, QString, qint64>> cards{
        {s.totalSales(), money(r.totalSalesAmount), r.totalSales},
        {s.creditGiven(), money(r.totalCreditGiven), r.creditsGiven.size()},
        {s.debtCollected(), money(r.totalPaymentsCollected), r.paymentsCollected.size()},
        {s.iousIssued(), money(r.iousIssuedAmount()), r.iousIssued.size()},
    };
    for (int i = 0; i < cards.size(); ++i) {
        const auto &[label, value, count] = cards.at(i);
        QWidget *card = summaryCard(label, value, count, m_reportContent);
        // Fills two columns row by row: card 2 goes to row 1, column 0, and card 3 to row 1,
        // column 1.
        m_summaryGrid->addWidget(card, i / 2, i % 2);
        m_summaryCards << card;
        m_summaryFigures << Figure{label.toUpper(), value, s.items(count), TeamLook::text(this)};
    }
    // New cards have no fixed height yet and no resize need follow, so they are sized here. The
    // page is brought to the front only after its tab is filled.
    layoutSummaryGrid();
    renderTab();
    m_stack->setCurrentWidget(m_reportContent);
}

// Called by render and by a tab switch. The widgets and the recorded figures are cleared before
// the summary is tested, so nothing of the previous tab remains when there is no summary.
void EmployeeActivityScreen::renderTab()
{
    clearLayout(m_tabLayout);
    m_tileFigures.clear();
    m_rowFigures.clear();
    m_topProductFigures.clear();
    m_tabEmptyTitle.clear();
    if (!m_summary)
        return;
    const EmployeeActivitySummary &r = *m_summary;
    switch (m_tabs->currentIndex()) {
    case sales:
        buildSalesTab(r);
        break;
    case creditGiven:
        buildCreditTab(r);
        break;
    case payments:
        buildPaymentsTab(r);
        break;
    case ious:
        buildIouTab(r);
        break;
    case givenAway:
        buildGivenAwayTab(r);
        break;
    case swapsAndBills:
        buildSwapsAndBillsTab(r);
        break;
    // The stock tab has no case of its own, so any index not named above ends up here.
    default:
        buildStockTab(r);
        break;
    }
}

// Unlike statTile, this records no figure, because its two callers keep theirs in different lists:
// render in m_summaryFigures and the sales tab in m_tileFigures.
QWidget *EmployeeActivityScreen::summaryCard(const QString &label, const QString &value, qint64 count, QWidget *parent)
{
    const EmployeesStrings s(l10nOf(this));
    auto *box = new QWidget;
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    c->addWidget(styled(label.toUpper(), AppTextStyles::labelSmall(), TeamLook::muted(this), box));
    // The card's height is fixed from outside; the stretch takes the spare room and keeps the
    // figure and the count at the bottom.
    c->addStretch(1);
    auto *figure = new KivoElidedLabel(value, box);
    TeamLook::style(figure, AppTextStyles::currency(20).font(), TeamLook::text(this));
    c->addWidget(figure);
    c->addWidget(styled(s.items(count), AppTextStyles::caption(), TeamLook::muted(this), box));
    auto *card = new KivoCard(box, parent);
    card->setPadding(QMargins(16, 14, 16, 14));
    return card;
}

// Also appends to m_tileFigures, so the order of calls is the order of that list. Callers make a
// pair in two statements, since C++ does not fix the order in which the arguments of one call are
// evaluated.
QWidget *EmployeeActivityScreen::statTile(const QString &label, const QString &value, const QString &caption,
                                          const QColor &color, QWidget *parent)
{
    auto *box = new QWidget;
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    c->addWidget(styled(label.toUpper(), AppTextStyles::labelSmall(), TeamLook::muted(this), box));
    c->addWidget(styled(value, AppTextStyles::currency(20), color, box));
    auto *line = styled(caption, AppTextStyles::caption(), TeamLook::muted(this), box);
    line->setWordWrap(true);
    c->addWidget(line);
    auto *card = new KivoCard(box, parent);
    card->setPadding(QMargins(16, 14, 16, 14));
    card->setBorderColor(color);
    m_tileFigures << Figure{label.toUpper(), value, caption, color};
    return card;
}

// Also appends to m_rowFigures, so rows must be made in the order they are added to the layout. An
// empty subtitle gets no label, which leaves a row of one line.
QWidget *EmployeeActivityScreen::detailRow(const QString &title, const QString &subtitle, const QString &figure,
                                           const QColor &color, QWidget *parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styled(title, AppTextStyles::label(), TeamLook::text(this), content));
    if (!subtitle.isEmpty())
        texts->addWidget(styled(subtitle, AppTextStyles::caption(), TeamLook::muted(this), content));
    row->addLayout(texts, 1);
    row->addWidget(styled(figure, AppTextStyles::currency(16), color, content), 0, Qt::AlignVCenter);
    m_rowFigures << Figure{title, figure, subtitle, color};
    return new KivoListItem(content, {}, parent);
}

// Records the title for tabEmptyTitle. A tab builder returns right after using it, so a tab shows
// either this or its rows.
QWidget *EmployeeActivityScreen::emptyState(const QString &title, const QString &line, QWidget *parent)
{
    m_tabEmptyTitle = title;
    auto *empty = new KivoEmptyState(KivoIcons::material(QStringLiteral("insights"), KivoQColors::accent, 48), title,
                                     line, {}, {}, parent);
    empty->setMinimumHeight(260);
    return empty;
}

// Adding the tiles to the row makes them children of the pair, which is why callers create them
// without a parent. The bottom margin of 12 is the gap to what follows, as the tab's layout has no
// spacing of its own.
QWidget *EmployeeActivityScreen::tilePair(QWidget *a, QWidget *b, QWidget *parent)
{
    auto *pair = new QWidget(parent);
    auto *row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(kGridGap);
    row->addWidget(a, 1);
    row->addWidget(b, 1);
    return pair;
}

void EmployeeActivityScreen::buildSalesTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    // Tested on the number of sales and not on their amount, so sales that add up to zero still
    // get the full tab.
    if (r.totalSales == 0) {
        m_tabLayout->addWidget(emptyState(s.noSales(), s.noSalesLine(), m_tabContent));
        return;
    }
    auto *performance = new QWidget;
    auto *p = new QVBoxLayout(performance);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(12);
    p->addWidget(styled(s.salesPerformance(), AppTextStyles::heading4(), TeamLook::text(this), performance));
    auto *grid = new QGridLayout;
    grid->setSpacing(kGridGap);
    // The last value is the count under the figure: the first three cards count sales, the fourth
    // counts items.
    const QList<std::tuple<QString, QString, qint64>> cards{
        {s.salesCount(), QString::number(r.totalSales), r.totalSales},
        {s.totalRevenue(), money(r.totalSalesAmount), r.totalSales},
        {s.averageTicket(), money(r.averageTicket()), r.totalSales},
        {s.itemsSold(), QString::number(r.totalItemsSold), r.totalItemsSold},
    };
    for (int i = 0; i < cards.size(); ++i) {
        const auto &[label, value, count] = cards.at(i);
        grid->addWidget(summaryCard(label, value, count, performance), i / 2, i % 2);
        m_tileFigures << Figure{label.toUpper(), value, s.items(count), TeamLook::text(this)};
    }
    p->addLayout(grid);
    m_tabLayout->addWidget(new KivoCard(performance, m_tabContent));
    if (r.topProducts.isEmpty())
        return;
    m_tabLayout->addSpacing(12);
    auto *top = new QWidget;
    auto *t = new QVBoxLayout(top);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(10);
    t->addWidget(styled(s.topItems(), AppTextStyles::heading4(), TeamLook::text(this), top));
    // Products are shown in the order the summary gives them; nothing is sorted or cut off here.
    for (const EmployeeProductSold &product : r.topProducts) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *name = new KivoElidedLabel(product.name, top);
        TeamLook::style(name, AppTextStyles::bodyMedium().font(), TeamLook::text(this));
        row->addWidget(name, 1);
        row->addWidget(styled(s.sold(product.quantity), AppTextStyles::caption(), KivoQColors::accent, top));
        row->addWidget(styled(money(product.revenue), AppTextStyles::label(), KivoQColors::success, top));
        t->addLayout(row);
        m_topProductFigures << Figure{product.name, money(product.revenue), s.sold(product.quantity),
                                      KivoQColors::success};
    }
    m_tabLayout->addWidget(new KivoCard(top, m_tabContent));
}

void EmployeeActivityScreen::buildCreditTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    if (r.creditsGiven.isEmpty()) {
        m_tabLayout->addWidget(emptyState(s.noActivity(), {}, m_tabContent));
        return;
    }
    // The rows share one title and have no subtitle, so only the amount tells them apart.
    for (const CreditTransactionModel &credit : r.creditsGiven)
        m_tabLayout->addWidget(
            detailRow(s.creditGiven(), {}, money(credit.originalAmount), KivoQColors::accent, m_tabContent));
}

void EmployeeActivityScreen::buildPaymentsTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    if (r.paymentsCollected.isEmpty()) {
        m_tabLayout->addWidget(emptyState(s.noActivity(), {}, m_tabContent));
        return;
    }
    for (const CreditPaymentModel &payment : r.paymentsCollected)
        m_tabLayout->addWidget(
            detailRow(s.debtCollected(), {}, money(payment.amountPaid), KivoQColors::success, m_tabContent));
}

void EmployeeActivityScreen::buildIouTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    // The empty state needs both lists to be empty. With none issued and two settled, both tiles
    // still show, the first with a count of 0.
    if (r.iousIssued.isEmpty() && r.iousSettled.isEmpty()) {
        m_tabLayout->addWidget(emptyState(s.noActivity(), {}, m_tabContent));
        return;
    }
    // One after the other, so that the tiles are listed in the order they show.
    QWidget *first = statTile(s.iousIssued(), money(r.iousIssuedAmount()), s.items(r.iousIssued.size()),
                              KivoQColors::warning, nullptr);
    QWidget *second = statTile(s.iousSettled(), money(r.iousSettledAmount()), s.items(r.iousSettled.size()),
                               KivoQColors::success, nullptr);
    m_tabLayout->addWidget(tilePair(first, second, m_tabContent));
    for (const ChangeIouModel &iou : r.iousIssued)
        m_tabLayout->addWidget(detailRow(iou.customerName, joined({iou.code, shortDate(iou.issuedAt)}),
                                         money(iou.amount), KivoQColors::warning, m_tabContent));
    // Settled entries follow the issued ones and carry the settled label and date. One that is in
    // both lists gets two rows, the first dated by issue and the second by settlement.
    for (const ChangeIouModel &iou : r.iousSettled)
        m_tabLayout->addWidget(detailRow(iou.customerName,
                                         joined({iou.code, s.iousSettled(), shortDate(iou.settledAt)}),
                                         money(iou.amount), KivoQColors::success, m_tabContent));
}

void EmployeeActivityScreen::buildGivenAwayTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    if (r.discountsGiven.isEmpty() && r.refundsGiven.isEmpty()) {
        m_tabLayout->addWidget(emptyState(s.nothingGivenAway(), s.nothingGivenAwayLine(), m_tabContent));
        return;
    }
    // One after the other, so that the tiles are listed in the order they show.
    QWidget *first = statTile(s.discountsGiven(), money(r.totalDiscountGiven), s.items(r.discountsGiven.size()),
                              KivoQColors::warning, nullptr);
    QWidget *second = statTile(s.refundsPaidOut(), money(r.totalRefunded), s.items(r.refundsGiven.size()),
                               KivoQColors::failure, nullptr);
    m_tabLayout->addWidget(tilePair(first, second, m_tabContent));
    // The third tile appears only when something was sold under the floor. It stands outside
    // tilePair, so it needs its own spacing below.
    if (r.totalBelowMinGiven > 0) {
        QWidget *floor = statTile(s.underYourFloor(), money(r.totalBelowMinGiven), s.underYourFloor(),
                                  KivoQColors::failure, m_tabContent);
        m_tabLayout->addWidget(floor);
        m_tabLayout->addSpacing(12);
    }
    for (const EmployeeDiscountGiven &d : r.discountsGiven) {
        QStringList subtitle{shortDate(d.recordedAt)};
        // The part under the floor is named from 1 upwards; at 0 the subtitle is just the date.
        if (d.belowMinAmount >= 1)
            subtitle << s.belowFloor(money(d.belowMinAmount));
        m_tabLayout->addWidget(detailRow(s.discountOnSale(), joined(subtitle), money(d.discountAmount),
                                         KivoQColors::warning, m_tabContent));
    }
    for (const EmployeeRefundGiven &refund : r.refundsGiven) {
        // Trimmed before the test, so a reason made only of spaces falls back to the general
        // refund title instead of leaving the row without a visible one.
        const QString reason = refund.reason.value_or(QString()).trimmed();
        m_tabLayout->addWidget(detailRow(reason.isEmpty() ? s.refund() : reason, shortDate(refund.refundedAt),
                                         money(refund.amount), KivoQColors::failure, m_tabContent));
    }
}

void EmployeeActivityScreen::buildSwapsAndBillsTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    if (r.swapsDone.isEmpty() && r.invoicesIssued.isEmpty()) {
        m_tabLayout->addWidget(emptyState(s.noSwapsOrInvoices(), s.noSwapsOrInvoicesLine(), m_tabContent));
        return;
    }
    // One after the other, so that the tiles are listed in the order they show.
    QWidget *first = statTile(s.swapsHandled(), QString::number(r.swapsDone.size()), s.items(r.swapsDone.size()),
                              KivoQColors::information, nullptr);
    // The caption counts the settled invoices, not the ones listed, while the first tile shows a
    // plain number of swaps and no money.
    QWidget *second = statTile(s.invoicesIssued(), money(r.totalInvoiced), s.settledCount(r.settledInvoiceCount()),
                               KivoQColors::accent, nullptr);
    m_tabLayout->addWidget(tilePair(first, second, m_tabContent));
    // The sign of the cash difference picks the colour: -500 is drawn as a failure, while 0 and
    // above count as a success.
    for (const EmployeeSwapDone &swap : r.swapsDone)
        m_tabLayout->addWidget(detailRow(
            s.swapType(swap.swapType),
            joined({shortDate(swap.createdAt), s.swapValues(money(swap.incomingValue), money(swap.outgoingPrice))}),
            money(swap.cashDifference), swap.cashDifference < 0 ? KivoQColors::failure : KivoQColors::success,
            m_tabContent));
    // An invoice without a number takes the general invoice label as its title. Its colour depends
    // on isSettled, apart from the status text in the subtitle.
    for (const EmployeeInvoiceIssued &invoice : r.invoicesIssued)
        m_tabLayout->addWidget(
            detailRow(invoice.number.isEmpty() ? s.invoicesIssued() : invoice.number,
                      joined({shortDate(invoice.issuedAt), s.invoiceStatus(invoice.status)}), money(invoice.grandTotal),
                      invoice.isSettled() ? KivoQColors::success : KivoQColors::warning, m_tabContent));
}

void EmployeeActivityScreen::buildStockTab(const EmployeeActivitySummary &r)
{
    const EmployeesStrings s(l10nOf(this));
    if (r.stockChanges.isEmpty()) {
        m_tabLayout->addWidget(emptyState(s.noStockMoved(), s.noStockMovedLine(), m_tabContent));
        return;
    }
    // One after the other, so that the tiles are listed in the order they show.
    QWidget *first =
        statTile(s.stockAdded(), s.units(r.totalStockAdded), s.stockTheyMoved(), KivoQColors::success, nullptr);
    // Both figures are units and not money, and they come from the summary's totals rather than
    // from adding up the rows below.
    QWidget *second =
        statTile(s.stockRemoved(), s.units(r.totalStockRemoved), s.stockTheyMoved(), KivoQColors::failure, nullptr);
    m_tabLayout->addWidget(tilePair(first, second, m_tabContent));
    for (const EmployeeStockChange &change : r.stockChanges) {
        QStringList subtitle{s.stockReason(change.reason), shortDate(change.createdAt)};
        const QString note = change.note.value_or(QString()).trimmed();
        if (!note.isEmpty())
            subtitle << note;
        // A plus is added by hand because QString::number writes only the minus: 3 gives "+3", -2
        // gives "-2" and 0 gives "0", which is coloured as a success.
        const QString figure =
            change.delta >= 1 ? QStringLiteral("+") + QString::number(change.delta) : QString::number(change.delta);
        m_tabLayout->addWidget(detailRow(change.productName, joined(subtitle), figure,
                                         change.delta < 0 ? KivoQColors::failure : KivoQColors::success, m_tabContent));
    }
}
