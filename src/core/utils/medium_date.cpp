#include "core/utils/medium_date.h"

#include <QLocale>

QString mediumDate(const QDate &date, bool french)
{
    return french ? QLocale(QLocale::French, QLocale::France).toString(date, QStringLiteral("d MMM yyyy"))
                  : QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMM d, yyyy"));
}
