/*
 * Works out the local moment at which a report period starts and writes moments as the report's
 * query wants them.
 */
#include "features/employees/domain/activity_period.h"

namespace ActivityPeriod {

const QStringList &keys()
{
    static const QStringList all{today, thisWeek, thisMonth, allTime};
    return all;
}

QDateTime start(const QString &key, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDate date = local.date();
    if (key == today)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday gives 1 - 3, two days back,
    // and a Sunday goes six days back.
    if (key == thisWeek)
        return QDateTime(date.addDays(1 - date.dayOfWeek()), QTime(0, 0), Qt::LocalTime);
    if (key == thisMonth)
        return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0), Qt::LocalTime);
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

QString queryTime(const QDateTime &localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace ActivityPeriod
