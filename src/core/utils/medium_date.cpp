/*
 * Builds its day texts from one Qt pattern per language and form; the range and the day-with-time
 * texts are put together from the medium and short forms, so a pattern changed there changes them
 * too.
 */
#include "core/utils/medium_date.h"

#include <QLocale>

namespace {
// The flag alone picks the locale, so month names do not follow the language of the system.
QLocale dateLocale(bool french)
{
    return french ? QLocale(QLocale::French, QLocale::France) : QLocale(QLocale::English, QLocale::UnitedStates);
}

const QString kRangeDash = QStringLiteral(" \u2013 ");
} // namespace

QString mediumDate(const QDate &date, bool french)
{
    return dateLocale(french).toString(date, french ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
}

QString shortDate(const QDate &date, bool french)
{
    return dateLocale(french).toString(date, french ? QStringLiteral("d MMM") : QStringLiteral("MMM d"));
}

QString dateRangeText(const QDate &first, const QDate &last, bool french)
{
    if (first == last)
        return shortDate(first, french);
    if (first.year() != last.year())
        return mediumDate(first, french) + kRangeDash + mediumDate(last, french);
    // The years are equal from here on, so month numbers can be compared alone: Dec 28 to Jan 3
    // has already left by the year test above.
    if (first.month() != last.month())
        return shortDate(first, french) + kRangeDash + shortDate(last, french);
    // One month: written once, after the days in French and before them in English.
    const QString firstDay = QString::number(first.day());
    return french ? firstDay + kRangeDash + shortDate(last, french)
                  : shortDate(first, french) + kRangeDash + QString::number(last.day());
}

QString dateTimeText(const QDateTime &time, bool french)
{
    return mediumDate(time.date(), french) + QStringLiteral(", ") + time.time().toString(QStringLiteral("HH:mm"));
}
