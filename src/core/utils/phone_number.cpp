/*
 * Reduces a typed phone number to its national digits; the full form and the plausibility test
 * both start from that result. Lengths come from a table keyed by dial code, with a general range
 * for codes it lacks.
 */
#include "core/utils/phone_number.h"

#include <QHash>
#include <QList>

namespace {
// Keys carry their "+" and are matched exactly: "237" is not found. Each list needs at least one
// length, since expectedDigits reads its largest element.
const QHash<QString, QList<int>> &nationalLengths()
{
    static const QHash<QString, QList<int>> table = {
        {"+237", {9}}, {"+234", {10}}, {"+233", {9}}, {"+254", {9}}, {"+225", {10}}, {"+221", {9}},
        {"+256", {9}}, {"+255", {9}},  {"+27", {9}},  {"+1", {10}},  {"+44", {10}},  {"+33", {9}},
    };
    return table;
}

QString keepDigits(const QString &s, bool keepPlus)
{
    QString out;
    for (QChar ch : s)
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (keepPlus && ch == QLatin1Char('+')))
            out += ch;
    return out;
}
} // namespace

QString PhoneNumber::national(const QString &dialCode, const QString &input)
{
    // The order of the steps matters, since each prefix hides the next. With "+237", "00237 0612"
    // becomes "002370612", then "2370612", "0612" and at last "612".
    QString number = keepDigits(input, true);
    const QString dialDigits = keepDigits(dialCode, false);
    if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    if (number.startsWith(QLatin1String("00")))
        number.remove(0, 2);
    if (!dialDigits.isEmpty() && number.startsWith(dialDigits))
        number.remove(0, dialDigits.size());
    // A plus kept for the leading test may also stand further in; it must not count as a digit.
    number.remove(QLatin1Char('+'));
    int zeros = 0;
    while (zeros < number.size() && number.at(zeros) == QLatin1Char('0'))
        ++zeros;
    return number.mid(zeros);
}

QString PhoneNumber::e164(const QString &dialCode, const QString &input)
{
    const QString prefix = dialCode.startsWith(QLatin1Char('+')) ? dialCode : QLatin1Char('+') + dialCode;
    // Input without digits gives the prefix alone; the result is not checked for length.
    return prefix + national(dialCode, input);
}

std::optional<int> PhoneNumber::expectedDigits(const QString &dialCode)
{
    const auto it = nationalLengths().constFind(dialCode);
    if (it == nationalLengths().constEnd())
        return std::nullopt;
    return *std::max_element(it->begin(), it->end());
}

bool PhoneNumber::isPlausible(const QString &dialCode, const QString &input)
{
    const int length = int(national(dialCode, input).size());
    const auto it = nationalLengths().constFind(dialCode);
    if (it == nationalLengths().constEnd())
        return length >= 7 && length <= 15;
    return it->contains(length);
}
