/*
 * Turns amounts written by people or files into whole numbers, and filters what is typed into
 * money fields. parseMoneyInput is lenient: it drops what it does not know and decides from the
 * last separator whether there are decimals. parseMoneyNumber is strict: it takes the sign off,
 * refuses foreign characters, reads exponents itself and hands the rest to parseMoneyInput. The
 * formatter only limits characters, so a field's text still has to be parsed.
 */
#include "core/utils/money_input.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>
#include <limits>

std::optional<qint64> parseMoneyInput(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only a minus in first place counts; a later one is dropped with the other foreign
    // characters, so "5-3" reads as 53.
    const bool negative = trimmed.startsWith(QLatin1Char('-'));

    QString kept;
    kept.reserve(trimmed.size());
    for (QChar ch : trimmed) {
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char(','))
            kept += ch;
    }
    if (kept.isEmpty())
        return std::nullopt;

    const int lastSep = qMax(kept.lastIndexOf(QLatin1Char('.')), kept.lastIndexOf(QLatin1Char(',')));
    const int after = lastSep >= 0 ? int(kept.size()) - lastSep - 1 : 0;
    qint64 value = 0;
    // One or two characters after the last separator make it a decimal point: "1.234,56" becomes
    // whole "1234" and fraction "56", hence 1235. With three, as in "1.500", each separator is
    // grouping and the other branch reads 1500.
    if (lastSep > 0 && (after == 1 || after == 2)) {
        QString whole = kept.left(lastSep);
        whole.remove(QLatin1Char('.'));
        whole.remove(QLatin1Char(','));
        // Reached when only separators stand before the last one: ",,5" is read as 0.5 and gives
        // 1.
        if (whole.isEmpty())
            whole = QStringLiteral("0");
        const QString fraction = kept.mid(lastSep + 1);
        bool ok = false;
        const double real = (whole + QLatin1Char('.') + fraction).toDouble(&ok);
        if (!ok || !std::isfinite(real))
            return std::nullopt;
        const double rounded = std::round(real); // halves away from zero
        // Just under the 64-bit limit of about 9.22e18, so the cast below cannot overflow.
        if (rounded >= 9.2e18)
            return std::nullopt;
        value = static_cast<qint64>(rounded);
    } else {
        QString digits = kept;
        digits.remove(QLatin1Char('.'));
        digits.remove(QLatin1Char(','));
        if (digits.isEmpty())
            return std::nullopt;
        bool ok = false;
        value = digits.toLongLong(&ok);
        if (!ok)
            return std::nullopt; // beyond a 64-bit integer
    }
    // The value was read without its sign, so it is never below zero and negating it cannot
    // overflow.
    return negative ? -value : value;
}

std::optional<qint64> parseMoneyNumber(const QString &text)
{
    QString body = text.trimmed();
    if (body.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (body.front() == QLatin1Char('-') || body.front() == QLatin1Char('+')) {
        negative = body.front() == QLatin1Char('-');
        body = body.mid(1).trimmed();
    }
    // A digit at both ends refuses a lone sign, a second sign ("--5") and a dangling separator
    // ("12,") before the lenient parser could accept them.
    if (body.isEmpty() || !body.front().isDigit() || !body.back().isDigit())
        return std::nullopt;

    // The exponent form a spreadsheet writes: digits, an optional point and digits, "e" and
    // a whole exponent.
    static const QRegularExpression exponent(QStringLiteral("^[0-9]+(\\.[0-9]+)?[eE][+-]?[0-9]{1,4}$"));
    // Tested before the character loop, which would refuse the "e". A negative exponent is rounded
    // like the rest: "15e-1" is 1.5 and gives 2.
    if (exponent.match(body).hasMatch()) {
        bool ok = false;
        const double value = body.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value >= 9.2e18)
            return std::nullopt;
        const qint64 whole = std::llround(value); // halves away from zero
        return negative ? -whole : whole;
    }
    for (const QChar ch : std::as_const(body)) {
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!digit && ch != QLatin1Char('.') && ch != QLatin1Char(',') && !ch.isSpace())
            return std::nullopt;
    }
    const std::optional<qint64> value = parseMoneyInput(body);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

QString MoneyInputFormatter::filter(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char(',') ||
            ch.isSpace())
            out += ch;
    }
    return out;
}

QValidator::State MoneyInputFormatter::validate(QString &input, int &pos) const
{
    // Counts the characters about to be dropped before the cursor, so that it stays beside the
    // same text: "1a2" with the cursor at 3 becomes "12" with it at 2.
    int removedBefore = 0;
    for (int i = 0; i < qMin(pos, int(input.size())); ++i) {
        const QChar ch = input.at(i);
        if (!((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char(',') ||
              ch.isSpace()))
            ++removedBefore;
    }
    input = filter(input);
    pos = qBound(0, pos - removedBefore, int(input.size()));
    // The text is repaired rather than refused, so even an empty field or a lone "," is Acceptable
    // here.
    return Acceptable;
}

MoneyInputFormatter *moneyInputFormatter()
{
    // The parent is read at the first call only, so the application object must exist by then to
    // own the formatter.
    static MoneyInputFormatter *shared = new MoneyInputFormatter(QCoreApplication::instance());
    return shared;
}
