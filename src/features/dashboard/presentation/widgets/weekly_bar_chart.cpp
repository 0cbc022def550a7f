/*
 * Draws seven daily values as one stacked bar series split over two sets, so that one day can have
 * its own colour, and swaps the chart for a text label when there is nothing to show. The
 * constructor builds both pages of a stacked layout once; setWeek then stores the values, refills
 * the two sets, rescales the axis and picks the page. The day letters are not axis labels: the
 * view paints them over the chart and asks the widget for each letter, its colour and its weight.
 */
#include "features/dashboard/presentation/widgets/weekly_bar_chart.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "features/dashboard/presentation/dashboard_strings.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QStackedBarSeries>
#include <QStackedLayout>
#include <QValueAxis>
#include <algorithm>

namespace {

// The chart with the day letters painted under the bars.
class WeekChartView : public QChartView {
public:
    // `owner` is kept as a plain pointer; the widget is also passed as the parent, so Qt deletes
    // the view along with it.
    WeekChartView(QChart *chart, const WeeklyBarChart *owner, QWidget *parent)
        : QChartView(chart, parent), m_owner(owner)
    {
        setRenderHint(QPainter::Antialiasing);
        setFrameShape(QFrame::NoFrame);
        setBackgroundBrush(Qt::NoBrush);
        AppStyle::mark(this, AppStyle::Look::transparent);
        viewport()->setAutoFillBackground(false);
        setInteractive(false);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawForeground(painter, rect);
        const QRectF plot = chart()->plotArea();
        // Each of the seven categories takes an equal share of the plot, so a letter centred in
        // its slot sits under its bar: with a plot 350 wide a slot is 50, and letter 2 is centred
        // between 100 and 150.
        const double slot = plot.width() / 7.0;
        QFont regular = AppTextStyles::caption().font();
        for (int i = 0; i < 7; ++i) {
            QFont f = regular;
            if (m_owner->letterIsBold(i))
                f.setWeight(QFont::Bold);
            painter->setFont(f);
            painter->setPen(m_owner->letterColor(i));
            // The box starts 4 below the plot and is 18 high, which uses up the bottom margin of
            // 22 given to the chart; change these numbers together.
            const QRectF box(plot.left() + i * slot, plot.bottom() + 4, slot, 18);
            painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, m_owner->letter(i));
        }
    }

private:
    const WeeklyBarChart *m_owner;
};

} // namespace

WeeklyBarChart::WeeklyBarChart(const QString &emptyText, bool desktop, QWidget *parent)
    : QWidget(parent), m_desktop(desktop)
{
    setObjectName(QStringLiteral("weeklyBarChart"));
    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_empty = new QLabel(emptyText, this);
    m_empty->setObjectName(QStringLiteral("noSalesThisWeek"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(AppTextStyles::bodyMedium().font());
    QPalette pal = m_empty->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(KivoColors::secondaryText));
    m_empty->setPalette(pal);
    stack->addWidget(m_empty);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->setDropShadowEnabled(false);
    m_chart->setMargins(QMargins(4, 4, 4, 22));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setBackgroundRoundness(0);

    m_todaySet = new QBarSet(QStringLiteral("today"));
    m_otherSet = new QBarSet(QStringLiteral("week"));
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    m_todaySet->setColor(accent);
    m_todaySet->setBorderColor(Qt::transparent);
    m_otherSet->setColor(KivoColors::withOpacity(accent, 0.28));
    m_otherSet->setBorderColor(Qt::transparent);
    // Each day has its value in one set and 0 in the other, so stacking leaves a single full-width
    // bar per day. Side-by-side bars would shift off the centre of the slot and off the letter.
    m_series = new QStackedBarSeries;
    m_series->append(m_otherSet);
    m_series->append(m_todaySet);
    m_series->setBarWidth(desktop ? 0.55 : 0.45);
    m_chart->addSeries(m_series);

    auto *days = new QBarCategoryAxis;
    // The names are hidden; they exist to give the series its seven slots.
    days->append({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                  QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")});
    days->setVisible(false);
    days->setGridLineVisible(false);
    m_chart->addAxis(days, Qt::AlignBottom);
    m_series->attachAxis(days);

    m_axis = new QValueAxis;
    // Four ticks include both ends, so a top of 120 gives lines at 0, 40, 80 and 120.
    m_axis->setTickCount(4);
    m_axis->setLabelsVisible(false);
    m_axis->setLineVisible(false);
    m_axis->setGridLineColor(KivoColors::withOpacity(QColor::fromRgba(KivoColors::muted), 0.25));
    m_axis->setMinorGridLineVisible(false);
    m_chart->addAxis(m_axis, Qt::AlignLeft);
    m_series->attachAxis(m_axis);

    m_view = new WeekChartView(m_chart, this, this);
    m_view->setMinimumHeight(desktop ? 220 : 170);
    stack->addWidget(m_view);
    // Begins on the empty page; the layout and the label must exist by now, as setWeek uses both.
    setWeek({}, 0);
}

void WeeklyBarChart::setWeek(const QList<double> &values, int todayIndex)
{
    m_values = values;
    m_today = todayIndex;
    auto *stack = static_cast<QStackedLayout *>(layout());
    // The early return leaves the old bars in the sets. They are out of sight behind the label and
    // are replaced by the next week that has a value.
    if (!showsChart()) {
        stack->setCurrentWidget(m_empty);
        return;
    }
    const bool animate = KivoMotion::of(this).enabled();
    // Set before the axis and the bars change, so that this change already follows the motion
    // setting.
    m_chart->setAnimationOptions(animate ? QChart::SeriesAnimations : QChart::NoAnimation);
    m_chart->setAnimationDuration(KivoMotion::of(this).d(animationMs));
    m_axis->setRange(0, axisTop());
    QList<double> today(7, 0.0), others(7, 0.0);
    // With values 10, 20, 30 and today at 1, `today` becomes 0, 20, 0, … and `others` 10, 0, 30,
    // …; a list shorter than seven is filled up with 0.
    for (int i = 0; i < 7; ++i)
        (i == m_today ? today : others)[i] = m_values.value(i, 0.0);
    m_todaySet->remove(0, m_todaySet->count());
    m_otherSet->remove(0, m_otherSet->count());
    m_todaySet->append(today);
    m_otherSet->append(others);
    stack->setCurrentWidget(m_view);
    m_view->update();
}

bool WeeklyBarChart::showsChart() const
{
    return std::any_of(m_values.begin(), m_values.end(), [](double v) { return v != 0; });
}

// A best day of 80 gives a top of 100, so a fifth of the height stays free above the tallest bar.
// The fallback of 1 keeps the axis from getting an empty range.
double WeeklyBarChart::axisTop() const
{
    const double best = m_values.isEmpty() ? 0 : *std::max_element(m_values.begin(), m_values.end());
    const double top = 1.25 * best;
    return top == 0 ? 1 : top;
}

QColor WeeklyBarChart::barColor(int index) const
{
    return index == m_today ? m_todaySet->color() : m_otherSet->color();
}

QColor WeeklyBarChart::letterColor(int index) const
{
    return index == m_today ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::secondaryText);
}

QString WeeklyBarChart::letter(int index) const
{
    return DashboardStrings::of(this).dayLetter(index);
}

QColor WeeklyBarChart::todaySetColor() const
{
    return m_todaySet->color();
}

QColor WeeklyBarChart::otherDaysSetColor() const
{
    return m_otherSet->color();
}
