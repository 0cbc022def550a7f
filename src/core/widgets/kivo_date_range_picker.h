#pragma once

#include "core/widgets/kivo_sheet_content.h"

#include <QDate>
#include <QString>
#include <optional>
#include <utility>

class QCalendarWidget;
class QLabel;
class QPushButton;

// A sheet for picking a range of days on a month calendar: the first click picks the first
// day, the second the last one (a day before the first starts again from it). The help text
// stands above the range picked so far; only days from `firstDate` to `lastDate` can be
// picked. "Save" closes the sheet with the range (a single day when no last day was picked),
// "Cancel", the scrim or Escape close it without one.
class KivoDateRangePicker : public KivoSheetContent {
    Q_OBJECT
public:
    using Range = std::pair<QDate, QDate>;
    struct Options {
        QString helpText;
        QDate firstDate;
        QDate lastDate;
        std::optional<Range> initialRange;
        QString cancelText;
        QString saveText;
        bool french = false; // month and day names of the range line
    };

    KivoDateRangePicker(QWidget *openedFrom, Options options);

    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The range picked so far.
    std::optional<QDate> firstDay() const { return m_first; }
    std::optional<QDate> lastDay() const { return m_last; }
    QString rangeText() const;
    // The range the sheet closed with ("Save").
    std::optional<Range> result() const { return m_result; }

    // A click on a day of the calendar.
    void pick(QDate day);
    void save();

private:
    void refresh();

    Options m_options;
    std::optional<QDate> m_first;
    std::optional<QDate> m_last;
    std::optional<Range> m_result;
    QCalendarWidget *m_calendar = nullptr;
    QLabel *m_range = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
