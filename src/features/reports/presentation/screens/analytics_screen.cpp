/*
 * Turns the cubit's state into three report pages and the user's choices into requests to the
 * cubit. The constructor or a session change gives setActiveStore a store, which starts a load;
 * state changes come back through render, which builds all three pages anew. Arrows, chart bars
 * and pickers end in pickDay or pickMonth, which drop periods beginning after today and ask the
 * cubit, so the answer returns by the same path. Pointers to controls on a page are good only
 * until the next render. The free functions build tiles, charts and period bars and keep no state.
 */
#include "features/reports/presentation/screens/analytics_screen.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/reports/presentation/bloc/analytics_cubit.h"
#include "features/reports/presentation/reports_strings.h"
#include "features/reports/presentation/widgets/money_by_method_card.h"
#include "l10n/app_localizations.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCalendarWidget>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// fromRgba takes the alpha from the top byte, so the constants passed here must carry one:
// 0xFF000000 is opaque black, while 0x00000000 would be invisible.
QColor rgb(QRgb c)
{
    return QColor::fromRgba(c);
}

// In dark mode a dark value colour is mixed 78 % of the way to white.
QColor valueColor(const QColor &c, bool dark)
{
    if (!dark)
        return c;
    // Undoes the sRGB curve of a channel given as 0 to 1, because the luminance weights on the
    // next line hold for linear light only.
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    // The weights add up to 1, so white scores 1 and stays as it is, while pure blue scores 0.0722
    // and is lightened.
    if (luminance >= 0.25)
        return c;
    // A channel of 0 becomes 199 and one of 255 stays 255, so pure blue (0, 0, 255) turns into
    // (199, 199, 255): lighter, but still recognisably blue.
    auto mix = [](int v) { return int(std::lround(v + (255 - v) * 0.78)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// Builds one key figure: caption, value and, when given, a subtitle. `name` only goes into the
// object name, as in "kpi_dailyRevenue". The tile is returned without a parent; the page takes it
// over when its row is added to the page's layout.
QWidget *kpiTile(const QString &name, const QString &label, const QString &value, const QColor &colour, bool dark,
                 const QString &subtitle = {})
{
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("kpi_") + name);
    AppStyle::mark(tile, AppStyle::Look::tile);
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(14, 12, 14, 12);
    QLabel *l = kivoLabel(AppTextStyles::caption(rgb(KivoColors::secondaryText)));
    l->setText(label);
    QLabel *val = kivoLabel(AppTextStyles::heading4(valueColor(colour, dark)), std::nullopt, QStringLiteral("value"));
    val->setText(value);
    v->addWidget(l);
    v->addWidget(val);
    if (!subtitle.isEmpty()) {
        QLabel *s =
            kivoLabel(AppTextStyles::caption(rgb(KivoColors::secondaryText)), std::nullopt, QStringLiteral("subtitle"));
        s->setText(subtitle);
        v->addWidget(s);
    }
    return tile;
}

// Both widgets get the same stretch and so share the width equally. `b` may be null: the stretch
// then takes its half, and a lone tile keeps the size it has in a full row.
QHBoxLayout *pair(QWidget *a, QWidget *b)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(a, 1);
    if (b)
        row->addWidget(b, 1);
    else
        row->addStretch(1);
    return row;
}

} // namespace

AnalyticsScreen::AnalyticsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("AnalyticsScreen"));
    auto *frame = new QWidget;
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("analyticsTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    // The tabs start without text; retranslate fills them in, at the end of the constructor and
    // whenever it is called again.
    for (int i = 0; i < 3; ++i)
        m_tabs->addTab(QString());
    AppStyle::mark(m_tabs, AppStyle::Look::underlineTabs);
    v->addWidget(m_tabs);
    m_body = new QStackedWidget;
    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    lv->addStretch();
    lv->addWidget(new KivoLoading(36), 0, Qt::AlignCenter);
    lv->addStretch();
    // The placeholder has to be added first: render and isShowingPlaceholder both count on index 0
    // of m_body being the loading page and index 1 the content.
    m_body->addWidget(loading);
    auto *content = new QWidget;
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(0, 0, 0, 0);
    m_notice =
        kivoLabel(AppTextStyles::bodySmall(rgb(KivoColors::white)), std::nullopt, QStringLiteral("localDataNotice"));
    m_notice->setWordWrap(true);
    AppStyle::mark(m_notice, AppStyle::Look::infoBand);
    cv->addWidget(m_notice);
    m_pages = new QStackedWidget;
    // One scroll area for each tab, in the same order as the tabs. The areas stay for the life of
    // the screen; only the widget inside them is exchanged by render.
    for (int i = 0; i < 3; ++i) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setObjectName(QStringLiteral("analyticsPage%1").arg(i));
        m_pages->addWidget(scroll);
    }
    cv->addWidget(m_pages, 1);
    m_body->addWidget(content);
    v->addWidget(m_body, 1);
    setBody(frame);
    // Works because tab i and page i are the same report, so the tab index can be passed on
    // unchanged.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    m_deps.cubit->connectState(this, [this](const AnalyticsState &) { render(); });
    if (m_deps.session) {
        // Session::changed may fire without the store being another one; setActiveStore sorts that
        // out.
        connect(m_deps.session.get(), &Session::changed, this, [this] {
            const auto current = sessionStore(m_deps.session);
            setActiveStore(current ? current->id : QString());
        });
    }
    retranslate();
    const auto current = sessionStore(m_deps.session);
    // Comes after the widgets and the state connection are in place, so that whatever the load
    // changes in the state can already be drawn.
    setActiveStore(current ? current->id : QString());
    render();
}

AnalyticsScreen::~AnalyticsScreen()
{
    // Loads are started detached and may still be running, and the cubit is shared and may outlive
    // the screen. Closing it keeps late results from being emitted. A cubit handed to this screen
    // can therefore not go on serving another one.
    m_deps.cubit->close();
}

ReportsStrings AnalyticsScreen::texts() const
{
    return ReportsStrings(l10nOf(this));
}

QDate AnalyticsScreen::today() const
{
    // The conversion to local time must come before the date is taken: 23:30 UTC is already the
    // next day for a shop one hour ahead.
    return (m_deps.now ? m_deps.now() : QDateTime::currentDateTime()).toLocalTime().date();
}

int AnalyticsScreen::currentTab() const
{
    return m_tabs->currentIndex();
}

// Gives the content of the tab's scroll area as it is now. The next render replaces it, so callers
// should ask again and not keep the pointer.
QWidget *AnalyticsScreen::page(int tab) const
{
    return static_cast<QScrollArea *>(m_pages->widget(tab))->widget();
}

bool AnalyticsScreen::isShowingPlaceholder() const
{
    return m_body->currentIndex() == 0;
}

void AnalyticsScreen::setActiveStore(const QString &id)
{
    // An empty id leaves the last store and its figures in place, and a repeated id does not start
    // a second load.
    if (id.isEmpty() || id == m_activeStoreId)
        return;
    // Remembered before the load starts, because a render during the load already reads it for the
    // payment card.
    m_activeStoreId = id;
    Guarded::startDetached(m_deps.cubit->loadReports(id));
}

void AnalyticsScreen::retranslate()
{
    setTitle(texts().title());
    m_tabs->setTabText(0, texts().dailyReport());
    m_tabs->setTabText(1, texts().monthlyReport());
    m_tabs->setTabText(2, texts().yearlyReport());
    m_notice->setText(texts().localData());
    // The texts inside the pages are set only while they are built, so a new language needs new
    // pages.
    render();
}

// Rebuilds all three pages from the current state, the hidden ones too, so changing tabs needs no
// drawing of its own. Nothing may be kept in a page widget that has to survive a state change.
void AnalyticsScreen::render()
{
    // Covers a call that arrives before the constructor has created the pages.
    if (!m_pages)
        return;
    const AnalyticsState &s = m_deps.cubit->state();
    m_body->setCurrentIndex(s.isLoading ? 0 : 1);
    m_notice->setVisible(s.isOffline);
    for (int i = 0; i < 3; ++i) {
        auto *scroll = static_cast<QScrollArea *>(m_pages->widget(i));
        auto *pageWidget = new QWidget;
        pageWidget->setObjectName(QStringLiteral("analyticsContent%1").arg(i));
        if (i == 0)
            buildDaily(pageWidget);
        else if (i == 1)
            buildMonthly(pageWidget);
        else
            buildYearly(pageWidget);
        // The old page is taken out first because setWidget would delete it at once. The render
        // may have been set off by a click on one of its own buttons, which must live until its
        // signal has returned; deleteLater waits for that.
        if (QWidget *old = scroll->takeWidget())
            old->deleteLater();
        scroll->setWidget(pageWidget);
    }
}

namespace {

// What chart() needs for one row of bars. Positions are counted from 0 in `values`, `label`,
// `highlight` and `onBar` alike.
struct ChartSpec {
    QString name;
    QList<qint64> values;
    // Called once for each bar; an empty answer leaves the bar without a visible label, which
    // thins out crowded axes.
    std::function<QString(int)> label;
    // -1, like an index past the end, means that no bar stands out.
    int highlight = -1;
    QString empty;
    // May be left empty, and the bars then do not react to clicks.
    std::function<void(int)> onBar;
};

QWidget *chart(const ChartSpec &spec)
{
    // An empty list and a list of zeros are treated alike: the text in `empty` takes the place of
    // the chart.
    const bool any = std::any_of(spec.values.begin(), spec.values.end(), [](qint64 v) { return v != 0; });
    if (!any) {
        QLabel *none = kivoLabel(AppTextStyles::bodySmall(rgb(KivoColors::secondaryText)), std::nullopt,
                                 spec.name + QStringLiteral("Empty"));
        none->setText(spec.empty);
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(80);
        return none;
    }
    auto *set = new QBarSet(QString());
    set->setObjectName(spec.name + QStringLiteral("Bars"));
    set->setColor(rgb(KivoColors::accent));
    set->setBorderColor(Qt::transparent);
    qint64 top = 0;
    QStringList categories;
    for (int i = 0; i < spec.values.size(); ++i) {
        // A double holds whole numbers exactly up to 2^53, so the tooltip can turn the bar's value
        // back into the same amount.
        set->append(double(spec.values[i]));
        top = std::max(top, spec.values[i]);
        // Categories must differ: an unlabelled bar gets its own run of zero-width spaces.
        const QString label = spec.label(i);
        // The run is i + 1 long, so bar 0 does not get an empty string and no two runs are equal:
        // bar 1 gets two spaces, bar 2 three.
        categories << (label.isEmpty() ? QString(i + 1, QChar(0x200B)) : label);
    }
    if (spec.highlight >= 0 && spec.highlight < spec.values.size()) {
        set->setSelectedColor(rgb(KivoColors::success));
        set->selectBar(spec.highlight);
    }
    auto *series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.7);
    auto *c = new QChart;
    c->addSeries(series);
    c->legend()->hide();
    c->setBackgroundVisible(false);
    c->setMargins(QMargins(0, 0, 0, 0));
    c->setAnimationOptions(QChart::SeriesAnimations);
    c->setAnimationDuration(150);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setGridLineVisible(false);
    x->setLineVisible(false);
    x->setLabelsColor(rgb(KivoColors::secondaryText));
    auto *y = new QValueAxis;
    // The scale starts at 0 so that heights compare fairly, and leaves a fifth of the top value
    // free above the tallest bar: 50000 gives a range up to 60000.
    y->setRange(0, double(top) * 1.2);
    y->setVisible(false);
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    // An axis can be attached only once it and the series are both in the chart, hence the order.
    // Without this step the bars would not follow the range set above.
    series->attachAxis(x);
    series->attachAxis(y);
    // The view takes ownership of the chart, and with it of the series and the bar set, so the
    // handlers below can use `set` for as long as the view exists.
    auto *view = new QChartView(c);
    view->setObjectName(spec.name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(200);
    AppStyle::mark(view, AppStyle::Look::transparent);
    view->viewport()->setAutoFillBackground(false);
    QObject::connect(set, &QBarSet::hovered, view, [view, set](bool status, int index) {
        // The signal also comes when the pointer leaves a bar, with status false, and then there
        // is nothing to show.
        if (status)
            QToolTip::showText(QCursor::pos(), kivoMoney(qint64(set->at(index))), view);
    });
    if (spec.onBar)
        QObject::connect(set, &QBarSet::clicked, view, [onBar = spec.onBar](int index) { onBar(index); });
    return view;
}

// Hands the controls of a period bar back to the page builder, which connects the arrows and
// stores the pointers. The widgets belong to the page, not to this struct.
struct PeriodBar {
    QToolButton *previous = nullptr;
    QToolButton *next = nullptr;
    QLabel *label = nullptr;
};

// An arrow that steps a period: a chevron in the text colour, as the calendars' month arrows,
// with no frame of the desktop's own.
QToolButton *chevronButton(const QString &objectName, bool left, const QColor &ink, QWidget *parent = nullptr)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(left ? QStringLiteral("‹") : QStringLiteral("›"));
    button->setIcon(
        KivoIcons::material(left ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), ink, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(button, AppStyle::Look::plainToolButton);
    return button;
}

// The chevrons and, between them, the label that opens the picker.
PeriodBar periodBar(QVBoxLayout *into, const QString &name, const QString &text, bool nextEnabled,
                    std::function<void()> onPick)
{
    PeriodBar bar;
    auto *row = new QHBoxLayout;
    // `into` must already be set as the layout of the page widget, since the theme is looked up
    // through that widget.
    const QColor ink = AppTheme::of(into->parentWidget()).textColor;
    bar.previous = chevronButton(QStringLiteral("previous") + name, true, ink);
    bar.next = chevronButton(QStringLiteral("next") + name, false, ink);
    // Only the way forward is limited, to stop at the current period; the arrow back stays
    // enabled.
    bar.next->setEnabled(nextEnabled);
    // The names follow from `name`: "Day" gives previousDay, nextDay, dayLabel and dayPicker.
    bar.label = kivoLabel(AppTextStyles::label(), std::nullopt, name.toLower() + QStringLiteral("Label"));
    bar.label->setText(text);
    bar.label->setAlignment(Qt::AlignCenter);
    auto *centre = new KivoPressable(bar.label);
    centre->setObjectName(name.toLower() + QStringLiteral("Picker"));
    centre->setOnTap(std::move(onPick));
    row->addWidget(bar.previous);
    row->addWidget(centre, 1);
    row->addWidget(bar.next);
    into->addLayout(row);
    return bar;
}

// Lists the products in the order they come in, without sorting them. An empty list leaves the
// heading alone on the page.
void addTopProducts(QVBoxLayout *v, const QString &title, const QString &name, const QList<QVariantMap> &products)
{
    QLabel *heading = kivoLabel(AppTextStyles::heading4());
    heading->setText(title);
    v->addWidget(heading);
    int rank = 0;
    for (const QVariantMap &p : products) {
        // The object name takes the rank before it is raised and the text takes it after, so the
        // first product is dailyTop0 and reads "1.".
        QLabel *row = kivoLabel(AppTextStyles::bodySmall(), std::nullopt, name + QString::number(rank));
        row->setText(QStringLiteral("%1. %2  ×%3  %4")
                         .arg(++rank)
                         .arg(p.value(QStringLiteral("name")).toString())
                         .arg(p.value(QStringLiteral("quantity"), 0).toString())
                         .arg(kivoMoney(p.value(QStringLiteral("revenue"), 0).toLongLong())));
        v->addWidget(row);
    }
}

} // namespace

void AnalyticsScreen::buildDaily(QWidget *pageWidget)
{
    const AnalyticsState &s = m_deps.cubit->state();
    const bool dark = AppTheme::isDark(this);
    auto *v = new QVBoxLayout(pageWidget);
    v->setContentsMargins(16, 16, 16, 24);
    v->setSpacing(12);
    // No selected day means today, worked out anew at each render, so the page moves on by itself
    // when a render happens after midnight.
    const QDate shown = s.selectedDay.value_or(today());

    // the day selector
    const PeriodBar day = periodBar(v, QStringLiteral("Day"),
                                    (s.isDayLoading ? QStringLiteral("… ") : QString()) +
                                        (shown == today() ? texts().today() : mediumDate(shown, texts().isFrench())),
                                    shown < today(), [this] { openPicker(false); });
    // The previous page's controls are about to be deleted, so the members have to be pointed at
    // the new ones in every build.
    m_prevDay = day.previous;
    m_nextDay = day.next;
    m_dayLabel = day.label;
    // `shown` is copied into the handler, so a step starts from the day this page displays; the
    // next render brings handlers for the new day.
    connect(m_prevDay, &QToolButton::clicked, this, [this, shown] { pickDay(shown.addDays(-1)); });
    connect(m_nextDay, &QToolButton::clicked, this, [this, shown] { pickDay(shown.addDays(1)); });

    v->addLayout(
        pair(kpiTile("dailyRevenue", texts().totalRevenue(), kivoMoney(s.dailyRevenue), rgb(KivoColors::success), dark),
             kpiTile("dailyProfit", texts().totalProfit(), kivoMoney(s.dailyProfit), rgb(KivoColors::deepBlue), dark)));
    v->addLayout(pair(
        kpiTile("dailyTransactions", texts().transactions(), QString::number(s.dailyTransactions),
                rgb(KivoColors::accent), dark),
        kpiTile("dailyExpenses", texts().totalExpenses(), kivoMoney(s.dailyExpenses), rgb(KivoColors::warning), dark)));
    // The tile appears only when money was given back. The amount is held as a positive number,
    // and the minus sign exists in the text alone.
    if (s.dailyRefunds > 0) {
        const qint64 n = s.dailyRefundCount;
        const QString count = texts().refundCount(n);
        v->addWidget(kpiTile("dailyRefunds", texts().refunds(), QStringLiteral("- ") + kivoMoney(s.dailyRefunds),
                             rgb(KivoColors::failure), dark, count));
    }
    m_money = new MoneyByMethodCard(m_deps.sales);
    v->addWidget(m_money);
    // Both ends are local midnights made from dates. Adding 24 hours instead would miss midnight
    // on days when the clocks change, which last 23 or 25 hours.
    const QDateTime from(shown, QTime(0, 0));
    m_money->setPeriod(m_activeStoreId, from, QDateTime(shown.addDays(1), QTime(0, 0)));

    // Every fourth bar is labelled: 0h, 4h, 8h and so on to 20h. No bar is highlighted, and none
    // can be clicked.
    v->addWidget(chart({QStringLiteral("hourlyChart"),
                        s.salesByHour,
                        [](int i) { return i % 4 == 0 ? QString::number(i) + QStringLiteral("h") : QString(); },
                        -1,
                        texts().noHourlyData(),
                        {}}));
    addTopProducts(v, texts().topProducts(), QStringLiteral("dailyTop"), s.dailyTopProducts);
    v->addStretch();
}

void AnalyticsScreen::buildMonthly(QWidget *pageWidget)
{
    const AnalyticsState &s = m_deps.cubit->state();
    const bool dark = AppTheme::isDark(this);
    auto *v = new QVBoxLayout(pageWidget);
    v->setContentsMargins(16, 16, 16, 24);
    v->setSpacing(12);
    // Months are represented by their first day throughout, so plain date comparison tells whether
    // the month shown is the current one or an earlier one.
    const QDate current(today().year(), today().month(), 1);
    const QDate shown = s.selectedMonth.value_or(current);

    // The app's own language decides the month names, which may differ from that of the system.
    const QLocale locale = texts().localizations().locale();
    const PeriodBar month =
        periodBar(v, QStringLiteral("Month"),
                  (s.isMonthLoading ? QStringLiteral("… ") : QString()) +
                      (shown == current ? texts().thisMonth() : locale.toString(shown, QStringLiteral("MMMM yyyy"))),
                  shown < current, [this] { openPicker(true); });
    m_prevMonth = month.previous;
    m_nextMonth = month.next;
    m_monthLabel = month.label;
    // Starting from the 1st, addMonths never has to shorten the day, and it crosses the year:
    // January 2024 steps back to December 2023.
    connect(m_prevMonth, &QToolButton::clicked, this, [this, shown] { pickMonth(shown.addMonths(-1)); });
    connect(m_nextMonth, &QToolButton::clicked, this, [this, shown] { pickMonth(shown.addMonths(1)); });

    v->addLayout(pair(
        kpiTile("monthlyRevenue", texts().totalRevenue(), kivoMoney(s.monthlyRevenue), rgb(KivoColors::success), dark),
        kpiTile("monthlyProfit", texts().totalProfit(), kivoMoney(s.monthlyProfit), rgb(KivoColors::deepBlue), dark)));
    // Net profit is the one figure here that changes colour: below zero it takes the failure
    // colour, while exactly zero still counts as success.
    v->addLayout(pair(kpiTile("monthlyExpenses", texts().totalExpenses(), kivoMoney(s.monthlyExpenses),
                              rgb(KivoColors::warning), dark),
                      kpiTile("monthlyNetProfit", texts().netProfit(), kivoMoney(s.monthlyNetProfit),
                              rgb(s.monthlyNetProfit < 0 ? KivoColors::failure : KivoColors::success), dark)));
    // Labels fall on day 1 and on every fifth day: index 0 gives 1, index 4 gives 5, index 9 gives
    // 10. A click passes the index on, not the day number.
    v->addWidget(chart({QStringLiteral("dailyChart"), s.dailyRevenueBreakdown,
                        [](int i) { return i == 0 || (i + 1) % 5 == 0 ? QString::number(i + 1) : QString(); }, -1,
                        texts().noDailyData(), [this](int i) { openDayOfMonth(i); }}));
    addTopProducts(v, texts().topProducts(), QStringLiteral("monthlyTop"), s.monthlyTopProducts);
    v->addStretch();
}

void AnalyticsScreen::buildYearly(QWidget *pageWidget)
{
    const AnalyticsState &s = m_deps.cubit->state();
    const bool dark = AppTheme::isDark(this);
    auto *v = new QVBoxLayout(pageWidget);
    v->setContentsMargins(16, 16, 16, 24);
    v->setSpacing(12);
    v->addLayout(pair(
        kpiTile("yearlyRevenue", texts().totalRevenue(), kivoMoney(s.yearlyRevenue), rgb(KivoColors::success), dark),
        kpiTile("yearlyProfit", texts().totalProfit(), kivoMoney(s.yearlyProfit), rgb(KivoColors::deepBlue), dark)));
    v->addLayout(pair(
        kpiTile("yearlyExpenses", texts().totalExpenses(), kivoMoney(s.yearlyExpenses), rgb(KivoColors::warning), dark),
        kpiTile("yearlyNetProfit", texts().netProfit(), kivoMoney(s.yearlyNetProfit),
                rgb(s.yearlyNetProfit < 0 ? KivoColors::failure : KivoColors::success), dark)));
    // A negative number brings its own sign, so only the plus is added: 12 reads "+12%", 0 reads
    // "+0%" and -5 reads "-5%".
    const QString growth =
        (s.yearOverYear >= 0 ? QStringLiteral("+") : QString()) + QString::number(s.yearOverYear) + QStringLiteral("%");
    v->addLayout(pair(kpiTile("yearOverYear", texts().yearOverYear(), growth,
                              rgb(s.yearOverYear < 0 ? KivoColors::failure : KivoColors::success), dark),
                      nullptr));
    const QLocale locale = texts().localizations().locale();
    // bestMonth counts from 1 and bars from 0, hence the subtraction: March, 3, highlights bar 2.
    // In a year without revenue bestMonth is 1, but the chart then shows its empty text and
    // highlights nothing.
    v->addWidget(
        chart({QStringLiteral("monthlyChart"), s.monthlyRevenueBreakdown,
               [locale](int i) { return i < 12 ? locale.standaloneMonthName(i + 1, QLocale::ShortFormat) : QString(); },
               s.bestMonth - 1, texts().noYearlyData(), [this](int i) { openMonthOfYear(i); }}));
    v->addStretch();
}

void AnalyticsScreen::openDayOfMonth(int index)
{
    const AnalyticsState &s = m_deps.cubit->state();
    const QDate month = s.selectedMonth.value_or(QDate(today().year(), today().month(), 1));
    const QDate day(month.year(), month.month(), index + 1);
    // A chart may have more bars than the month has days or reach past today. Index 30 in April
    // would be the 31st, which is no valid date, and the click is ignored.
    if (!day.isValid() || day > today())
        return;
    // The tab changes before the request, so the user is already on the daily page when its
    // loading mark appears.
    m_tabs->setCurrentIndex(0);
    pickDay(day);
}

void AnalyticsScreen::openMonthOfYear(int index)
{
    const AnalyticsState &s = m_deps.cubit->state();
    const int year = s.selectedMonth ? s.selectedMonth->year() : today().year();
    const QDate first(year, index + 1, 1);
    // Index 11 is December, and anything above it makes an invalid date. Bars of months that have
    // not begun do nothing.
    if (!first.isValid() || first > today())
        return;
    m_tabs->setCurrentIndex(1);
    pickMonth(first);
}

void AnalyticsScreen::pickDay(QDate day)
{
    // Today itself passes. The check sits here because the arrows, the chart bars and the calendar
    // all come through this method.
    if (day > today())
        return;
    // Returns without waiting for the report; the figures arrive later as a state change and are
    // drawn by render.
    Guarded::startDetached(m_deps.cubit->selectDay(m_activeStoreId, day));
}

void AnalyticsScreen::pickMonth(QDate anyDayOfMonth)
{
    // Any day stands for its month: 17 May becomes 1 May. The first day of the current month is
    // never after today, so that month passes the check below.
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    if (first > today())
        return;
    Guarded::startDetached(m_deps.cubit->selectMonth(m_activeStoreId, first.year(), first.month()));
}

// A month is chosen as a month of a year: the year with its chevrons, then its twelve months;
// months before the first one offered or after the current one cannot be chosen.
void AnalyticsScreen::openMonthPicker()
{
    auto *content = new KivoSheetContent(this);
    content->setObjectName(QStringLiteral("monthPickerSheet"));
    // January five years back, so in 2024 the picker starts at January 2019. This limits the
    // picker only; the arrows on the monthly page can go further back.
    const QDate first(today().year() - 5, 1, 1);
    const QDate current(today().year(), today().month(), 1);
    const QDate shown = m_deps.cubit->state().selectedMonth.value_or(current);
    const QLocale locale = texts().localizations().locale();

    auto *years = new QHBoxLayout;
    const QColor ink = AppTheme::of(this).textColor;
    QToolButton *previous = chevronButton(QStringLiteral("pickerPreviousYear"), true, ink, content);
    QToolButton *next = chevronButton(QStringLiteral("pickerNextYear"), false, ink, content);
    QLabel *yearLabel = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("pickerYear"));
    yearLabel->setAlignment(Qt::AlignCenter);
    years->addWidget(previous);
    years->addWidget(yearLabel, 1);
    years->addWidget(next);
    content->body()->addLayout(years);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    QList<QPushButton *> months;
    for (int m = 1; m <= 12; ++m) {
        QPushButton *button = content->makeButton(locale.standaloneMonthName(m, QLocale::ShortFormat), false,
                                                  QStringLiteral("pickerMonth_%1").arg(m));
        button->setCheckable(true);
        button->setAutoDefault(false);
        // Three months to a row: May, 5, lands in row 1, column 1, both counted from 0.
        grid->addWidget(button, (m - 1) / 3, (m - 1) % 3);
        months << button;
    }
    content->body()->addLayout(grid);

    // Shared on the heap because the handlers run after this method has returned, and each keeps
    // its own copy of `show`; all of them must see the same year.
    auto year = std::make_shared<int>(shown.year());
    // Brings the sheet in line with the chosen year. It runs once before opening and after each
    // step, and changes nothing outside the sheet.
    auto show = [year, first, current, shown, previous, next, yearLabel, months] {
        yearLabel->setText(QString::number(*year));
        previous->setEnabled(*year > first.year());
        next->setEnabled(*year < current.year());
        for (int m = 1; m <= 12; ++m) {
            QPushButton *button = months.at(m - 1);
            const QDate month(*year, m, 1);
            // Compares year and month together, so the month is marked only while its own year is
            // displayed.
            const bool isShown = month == shown;
            button->setEnabled(month >= first && month <= current);
            button->setChecked(isShown);
            // The month shown is filled with the accent.
            AppStyle::mark(button, isShown ? AppStyle::Look::filledButton : AppStyle::Look::quietButton);
        }
    };
    // The sheet is the context of these connections, so they end with it and the captured widget
    // pointers are not used afterwards. The disabled arrows keep the year from being stepped past
    // either limit.
    connect(previous, &QToolButton::clicked, content, [year, show] {
        --*year;
        show();
    });
    connect(next, &QToolButton::clicked, content, [year, show] {
        ++*year;
        show();
    });
    for (int m = 1; m <= 12; ++m) {
        connect(months.at(m - 1), &QPushButton::clicked, content, [this, content, year, m] {
            // The year is read at the moment of the click and may differ from the one the sheet
            // opened with; `m` is fixed for each button.
            pickMonth(QDate(*year, m, 1));
            content->accept();
        });
    }
    // Needed before opening: until then the year label is empty and no month has been enabled,
    // disabled or marked.
    show();
    content->open(this);
}

void AnalyticsScreen::openPicker(bool month)
{
    if (month) {
        openMonthPicker();
        return;
    }
    auto *content = new KivoSheetContent(this);
    content->setObjectName(QStringLiteral("dayPickerSheet"));
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("pickerCalendar"));
    calendar->setMinimumDate(QDate(today().year() - 5, 1, 1));
    calendar->setMaximumDate(today());
    // Set after the range, because the calendar moves a selected date that lies outside it to the
    // nearest limit. A day reached with the arrows may be older than the range.
    calendar->setSelectedDate(m_deps.cubit->state().selectedDay.value_or(today()));
    content->body()->addWidget(calendar);
    // Reacts to a date being activated, by Enter or a double click, and not to the selection
    // moving, so going through the calendar with the keys does not load a report for each day
    // passed.
    connect(calendar, &QCalendarWidget::activated, content, [this, content](QDate picked) {
        pickDay(picked);
        content->accept();
    });
    content->open(this);
}
