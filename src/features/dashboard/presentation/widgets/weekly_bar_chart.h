#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QStackedBarSeries;
class QValueAxis;

// The week's revenue, Monday to Sunday, as seven bars: today's in the accent colour, the other
// days in the accent at 28 %; faint horizontal lines at thirds of the top of the scale (1.25 ×
// the best day); the letters M T W T F S S beneath, today's in the accent and bold. No frame, no
// tooltips. A week without any sale shows "No sales data this week" instead.
class WeeklyBarChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationMs = 600;

    WeeklyBarChart(const QString &emptyText, bool desktop, QWidget *parent = nullptr);

    // Seven values, Monday first (an empty list counts as no sales); `todayIndex` 0 for Monday.
    void setWeek(const QList<double> &values, int todayIndex);

    bool showsChart() const;
    QLabel *emptyLabel() const { return m_empty; }
    QChartView *chartView() const { return m_view; }
    QList<double> values() const { return m_values; }
    int todayIndex() const { return m_today; }
    // The scale's top: 1.25 × the best day, 1 when that is 0.
    double axisTop() const;
    // The colour of day `index`'s bar and of its letter, as drawn.
    QColor barColor(int index) const;
    QColor letterColor(int index) const;
    bool letterIsBold(int index) const { return index == m_today; }
    // The letter under x = index in the chart's language; empty outside 0..6.
    QString letter(int index) const;
    // The drawn colours of the two bar sets: today's and the other days'.
    QColor todaySetColor() const;
    QColor otherDaysSetColor() const;

private:
    QList<double> m_values;
    int m_today = 0;
    bool m_desktop;
    QLabel *m_empty = nullptr;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    QStackedBarSeries *m_series = nullptr;
    QBarSet *m_todaySet = nullptr;
    QBarSet *m_otherSet = nullptr;
    QValueAxis *m_axis = nullptr;
};
