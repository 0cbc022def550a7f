/*
 * Reduces typed text to its digits and reports the first problem found, testing in turn for no
 * digits, letters, wrong length and a failed Luhn sum.
 */
#include "core/utils/imei.h"

namespace {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

} // namespace

QString Imei::normalise(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    return digits;
}

// Every second digit from the right is doubled, less 9 when above 9. For "59", 9 stays, 5 becomes
// 10 and then 1, and the total of 10 passes.
bool Imei::passesLuhn(const QString &digits)
{
    if (digits.isEmpty())
        return false;
    int total = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        const QChar c = digits.at(i);
        if (!isAsciiDigit(c))
            return false;
        int d = c.unicode() - u'0';
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        total += d;
        doubled = !doubled;
    }
    return total % 10 == 0;
}

const ImeiResult &Imei::emptyResult()
{
    static const ImeiResult result{QString(), ImeiProblem::Empty};
    return result;
}

ImeiResult Imei::check(const QString &text)
{
    const QString digits = normalise(text);
    if (digits.isEmpty())
        return emptyResult();
    // Letters must be sought in the original text, since normalise() has dropped them; spaces and
    // hyphens are tolerated. Text with letters but no digits has already returned as Empty.
    for (QChar c : text) {
        if (isAsciiLetter(c))
            return {digits, ImeiProblem::NotNumeric};
    }
    if (digits.size() != kLength)
        return {digits, ImeiProblem::WrongLength};
    if (!passesLuhn(digits))
        return {digits, ImeiProblem::BadCheckDigit};
    return {digits, std::nullopt};
}
