#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// The date filter of the transactions list: a range of whole calendar days, from the start of
// its first day to the start of the day after its last one (end excluded). Day edges are
// calendar edges in the time zone of the times given: a day is not always 24 hours long (a
// change of the clocks gives days of 23 or 25 hours), so "Today" is the whole calendar day
// whatever its length.
struct TransactionsDateRange {
    QDateTime start; // the first instant of the first day
    QDateTime end;   // the first instant of the day after the last one (excluded)

    bool operator==(const TransactionsDateRange &) const = default;

    // The whole days from `first`'s calendar date to `last`'s (only their dates count), in the
    // time zone of `first`.
    static TransactionsDateRange days(const QDateTime &first, const QDateTime &last);
    static TransactionsDateRange days(QDate first, QDate last, const QDateTime &zoneOf);

    QDate firstDay() const { return start.date(); }
    // The last day in the range: the day before `end`.
    QDate lastDay() const { return end.date().addDays(-1); }
    // start <= time < end.
    bool contains(const QDateTime &time) const;
};

// No range: every time matches.
bool matchesDateFilter(const std::optional<TransactionsDateRange> &range, const QDateTime &time);

// The ranges the filter sheet offers, each ending with the day of `now` (or the day before).
enum class TransactionsDatePreset { today, yesterday, thisWeek, thisMonth, last30Days };
// Today: the day of now. Yesterday: the day before. This week: Monday of now's week to now's
// day. This month: the 1st of now's month to now's day. Last 30 days: now's day and the 29
// days before it.
TransactionsDateRange presetDateRange(TransactionsDatePreset preset, const QDateTime &now);

// Two typed dates "DD/MM/YYYY" (four-digit year, a date the calendar has).
enum class TypedRangeError { invalidDates, endBeforeStart };
std::variant<TransactionsDateRange, TypedRangeError> typedDateRange(const QString &from, const QString &to);
