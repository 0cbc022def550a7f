/*
 * Builds a sheet with a help line, the range as text, a month calendar and two buttons, and holds
 * the range as two optional days. Calendar signals end in pick(), which changes m_first and
 * m_last; refresh() then derives the text, the Save button's state and the day colours from them.
 * m_last is only set while m_first is, and the other methods rely on that. save() copies the days
 * into m_result before closing, so a cancelled sheet has no result.
 */
#include "core/widgets/kivo_date_range_picker.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/medium_date.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

KivoDateRangePicker::KivoDateRangePicker(QWidget *openedFrom, Options options)
    : KivoSheetContent(openedFrom), m_options(std::move(options))
{
    setObjectName(QStringLiteral("dateRangePicker"));
    // An initial range brings both days, so the next click starts a new range instead of extending
    // this one.
    if (m_options.initialRange) {
        m_first = m_options.initialRange->first;
        m_last = m_options.initialRange->second;
    }

    auto *help = new QLabel(m_options.helpText, this);
    help->setObjectName(QStringLiteral("dateRangeHelp"));
    AppStyle::mark(help, AppStyle::Look::faint);
    QFont small;
    small.setPixelSize(12);
    small.setWeight(QFont::DemiBold);
    help->setFont(small);
    body()->addWidget(help);
    m_range = new QLabel(this);
    m_range->setObjectName(QStringLiteral("dateRangeText"));
    QFont rangeFont = m_range->font();
    rangeFont.setPixelSize(22);
    rangeFont.setBold(true);
    m_range->setFont(rangeFont);
    body()->addWidget(m_range);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("dateRangeCalendar"));
    m_calendar->setLocale(QLocale(m_options.french ? QLocale::French : QLocale::English));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(m_options.firstDate, m_options.lastDate);
    // This only chooses the month shown and the highlighted day; with no initial range m_first
    // stays empty until pick() runs.
    m_calendar->setSelectedDate(m_last.value_or(m_options.lastDate));
    m_calendar->setMinimumHeight(280);
    // The application's style dresses the calendar on the theme's surface.
    connect(m_calendar, &QCalendarWidget::clicked, this, &KivoDateRangePicker::pick);
    // Return or Enter on a day picks it too, so a range can be chosen from the keyboard.
    connect(m_calendar, &QCalendarWidget::activated, this, &KivoDateRangePicker::pick);
    body()->addWidget(m_calendar);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_cancel = makeButton(m_options.cancelText, false, QStringLiteral("dateRangeCancel"));
    m_save = makeButton(m_options.saveText, true, QStringLiteral("dateRangeSave"));
    connect(m_cancel, &QPushButton::clicked, this, &KivoDateRangePicker::reject);
    connect(m_save, &QPushButton::clicked, this, &KivoDateRangePicker::save);
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    body()->addLayout(row);
    setInitialFocus(m_calendar);
    // Must come after the label, the calendar and the Save button exist, as it writes to all
    // three.
    refresh();
}

QString KivoDateRangePicker::rangeText() const
{
    if (!m_first)
        return QStringLiteral("… – …");
    return dateRangeText(*m_first, m_last ? *m_last : *m_first, m_options.french);
}

void KivoDateRangePicker::pick(QDate day)
{
    if (!day.isValid() || day < m_options.firstDate || day > m_options.lastDate)
        return;
    // Clicks on the 10th, 15th, 12th and 8th give 10, 10–15, 12 alone (the range was complete),
    // then 8 alone (before the first). The same day twice gives a complete one-day range.
    if (!m_first || m_last || day < *m_first) {
        m_first = day;
        m_last.reset();
    } else {
        m_last = day;
    }
    refresh();
}

void KivoDateRangePicker::save()
{
    if (!m_first)
        return;
    // Stored before accept(), so whoever reacts to the closing can already read it.
    m_result = Range{*m_first, m_last.value_or(*m_first)};
    accept();
}

// Setting a format for a null date clears those of all dates, so the old range loses its colours
// before the new one is painted.
void KivoDateRangePicker::refresh()
{
    m_range->setText(rangeText());
    m_save->setEnabled(m_first.has_value());
    // The days of the range on a light accent; its two ends in the accent.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    if (!m_first)
        return;
    const QDate last = m_last.value_or(*m_first);
    QTextCharFormat inside;
    inside.setBackground(KivoColors::withOpacity(KivoColors::accent, 0.18));
    QTextCharFormat edge;
    edge.setBackground(QColor::fromRgba(KivoColors::accent));
    edge.setForeground(Qt::white);
    edge.setFontWeight(QFont::Bold);
    for (QDate d = *m_first; d <= last; d = d.addDays(1))
        m_calendar->setDateTextFormat(d, d == *m_first || d == last ? edge : inside);
}
