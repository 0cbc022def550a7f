/*
 * Reads a finished date strictly, and separately reshapes date text while it is being typed; the
 * typing side never calls the parser.
 */
#include "core/utils/date_input_formatter.h"

#include <QStringList>

std::optional<QDateTime> parseDdMmYyyy(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    bool okDay = false, okMonth = false, okYear = false;
    const int day = parts[0].trimmed().toInt(&okDay);
    const int month = parts[1].trimmed().toInt(&okMonth);
    const int year = parts[2].trimmed().toInt(&okYear);
    // The length is taken from the untrimmed year, so spaces are tolerated around day and month
    // but not around the year.
    if (!okDay || !okMonth || !okYear || parts[2].size() != 4)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // The range test above lets 31/04 through; QDate rejects it here.
    const QDate date(year, month, day);
    if (!date.isValid() || date.year() != year || date.month() != month || date.day() != day)
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

QString DateSlashInputFormatter::format(const QString &text)
{
    QString digits;
    for (QChar ch : text) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits += ch;
        if (digits.size() == 8)
            break;
    }
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        out += digits.at(i);
        // A slash is written only once a digit follows it, so deleting the 3 from "12/3" leaves
        // "12" and not a slash that keeps coming back.
        if ((i == 1 || i == 3) && i + 1 < digits.size())
            out += QLatin1Char('/');
    }
    return out;
}

QValidator::State DateSlashInputFormatter::validate(QString &input, int &pos) const
{
    input = format(input);
    pos = int(input.size());
    return Acceptable;
}
