/*
 * Builds half-open ranges of whole days and tests times against them. Presets and typed dates both
 * end in TransactionsDateRange::days, which takes calendar dates and lets dayStart find their
 * edges in the zone of a reference time.
 */
#include "features/sales/domain/transactions_date_filter.h"

#include "core/utils/date_input_formatter.h"

#include <QTimeZone>

namespace {

// The first instant of `day` in the time zone (or offset, or local time) of `zoneOf`.
QDateTime dayStart(QDate day, const QDateTime &zoneOf)
{
    switch (zoneOf.timeSpec()) {
    case Qt::TimeZone:
        return day.startOfDay(zoneOf.timeZone());
    case Qt::OffsetFromUTC:
        return day.startOfDay(Qt::OffsetFromUTC, zoneOf.offsetFromUtc());
    case Qt::UTC:
        return day.startOfDay(Qt::UTC);
    case Qt::LocalTime:
        break;
    }
    return day.startOfDay(Qt::LocalTime);
}

} // namespace

TransactionsDateRange TransactionsDateRange::days(QDate first, QDate last, const QDateTime &zoneOf)
{
    // The end is the start of the next day, so 3 to 5 March runs up to, but not including, the
    // start of 6 March. Adding a day to the date, not 24 hours to a time, keeps this right across
    // clock changes.
    return {dayStart(first, zoneOf), dayStart(last.addDays(1), zoneOf)};
}

TransactionsDateRange TransactionsDateRange::days(const QDateTime &first, const QDateTime &last)
{
    return days(first.date(), last.date(), first);
}

bool TransactionsDateRange::contains(const QDateTime &time) const
{
    return start <= time && time < end;
}

bool matchesDateFilter(const std::optional<TransactionsDateRange> &range, const QDateTime &time)
{
    return !range || range->contains(time);
}

TransactionsDateRange presetDateRange(TransactionsDatePreset preset, const QDateTime &now)
{
    const QDate today = now.date();
    switch (preset) {
    case TransactionsDatePreset::today:
        break;
    case TransactionsDatePreset::yesterday:
        return TransactionsDateRange::days(today.addDays(-1), today.addDays(-1), now);
    case TransactionsDatePreset::thisWeek:
        // Qt numbers Monday 1 to Sunday 7: on a Wednesday (3) this goes back 2 days, on a Monday
        // 0.
        return TransactionsDateRange::days(today.addDays(1 - today.dayOfWeek()), today, now);
    case TransactionsDatePreset::thisMonth:
        return TransactionsDateRange::days(QDate(today.year(), today.month(), 1), today, now);
    case TransactionsDatePreset::last30Days:
        // 29 days back plus today makes 30.
        return TransactionsDateRange::days(today.addDays(-29), today, now);
    }
    return TransactionsDateRange::days(today, today, now);
}

std::variant<TransactionsDateRange, TypedRangeError> typedDateRange(const QString &from, const QString &to)
{
    const std::optional<QDateTime> first = parseDdMmYyyy(from);
    const std::optional<QDateTime> last = parseDdMmYyyy(to);
    if (!first || !last)
        return TypedRangeError::invalidDates;
    // Equal dates are accepted and give a range of one day.
    if (last->date() < first->date())
        return TypedRangeError::endBeforeStart;
    return TransactionsDateRange::days(*first, *last);
}
