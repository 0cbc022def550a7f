#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The four periods of a member's activity report. The screen keeps the key; the start is
// computed from the local clock when the report loads, and the end is that moment.
namespace ActivityPeriod {
inline const QString today = QStringLiteral("today");
inline const QString thisWeek = QStringLiteral("this_week"); // the default
inline const QString thisMonth = QStringLiteral("this_month");
inline const QString allTime = QStringLiteral("all_time");

// The keys in the order the screen offers them.
const QStringList &keys();

// The start of the period at `now` (local time): today at midnight; Monday of this week at
// midnight; the first of the month at midnight; 1 January 2000 at midnight. Any other key
// counts as all time.
QDateTime start(const QString &key, const QDateTime &now);

// A local time as the report's query takes it: ISO 8601 without a zone, with milliseconds
// ("2024-05-06T00:00:00.000").
QString queryTime(const QDateTime &localTime);
} // namespace ActivityPeriod
