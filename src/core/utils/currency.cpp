/*
 * Turns whole amounts into text with grouped or compact digits and a currency symbol, and looks up
 * the currency in force. kivoMoney() goes through current(), which asks the registered provider
 * for a code on each call, maps it with forCode() and then formats. The provider is the only state
 * that changes; the currency table is built once and lends out references. A missing provider, an
 * exception or an unknown code ends at XAF.
 */
#include "core/utils/currency.h"

#include "core/utils/widget_change.h"

#include <QDebug>

#include <cmath>
#include <exception>

namespace {
// A function-local static exists from its first use, so a provider can be set even while other
// globals are being initialised.
KivoCurrency::CodeProvider &provider()
{
    static KivoCurrency::CodeProvider p;
    return p;
}

// A comma goes before a digit when the number of digits left is a multiple of three: 1234567 gets
// one at i = 1 (six left) and at i = 4 (three left).
QString groupedAbs(quint64 v)
{
    QString digits = QString::number(v);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

// Unsigned subtraction also covers the smallest qint64, whose magnitude 2^63 does not fit in a
// qint64; a plain -v would overflow.
quint64 absOf(qint64 v)
{
    return v < 0 ? quint64(0) - quint64(v) : quint64(v);
}

QString quoted(const QString &symbol)
{
    QString s = symbol;
    s.replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}
} // namespace

QString kivoGroupedNumber(qint64 value)
{
    const QString g = groupedAbs(absOf(value));
    return value < 0 ? QLatin1Char('-') + g : g;
}

QString kivoCompactNumber(qint64 value)
{
    const quint64 a = absOf(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    if (a < 1000)
        return sign + QString::number(a);
    static const char *const suffixes[] = {"K", "M", "B", "T"};
    int unit = 0;
    long double scaled = static_cast<long double>(a) / 1000.0L;
    // The units end at T, so larger values keep their extra digits: 5,000,000,000,000,000 gives
    // 5000T.
    while (scaled >= 1000.0L && unit < 3) {
        scaled /= 1000.0L;
        ++unit;
    }
    // Three significant digits, trailing zeros dropped.
    auto roundSig = [](long double x) {
        // 12,345 arrives as 12.345, has two integer digits, so gets one decimal and becomes 12.3.
        const int intDigits = x >= 100 ? 3 : x >= 10 ? 2 : 1;
        const int decimals = qMax(0, 3 - intDigits);
        const long double f = std::pow(10.0L, decimals);
        return std::make_pair(std::floor(x * f + 0.5L) / f, decimals);
    };
    auto [rounded, decimals] = roundSig(scaled);
    // Rounding can reach the next unit: 999,999 scales to 999.999, rounds to 1000 and must become
    // 1M, not 1000K.
    if (rounded >= 1000.0L && unit < 3) {
        ++unit;
        std::tie(rounded, decimals) = roundSig(rounded / 1000.0L);
    }
    QString text = QString::number(static_cast<double>(rounded), 'f', decimals);
    // Only zeros after a decimal point may go; without this test 100 would shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return sign + text + QLatin1String(suffixes[unit]);
}

QString KivoNumberFormat::format(qint64 amount) const
{
    QString number = groupedAbs(absOf(amount));
    // Amounts are whole units, so the decimals are just zeros: with two digits, 1250 becomes
    // 1,250.00.
    if (fractionDigits > 0)
        number += QLatin1Char('.') + QString(fractionDigits, QLatin1Char('0'));
    return (amount < 0 ? QStringLiteral("-") : QString()) + prefix + number + suffix;
}

KivoNumberFormat KivoCurrency::numberFormat() const
{
    KivoNumberFormat f;
    QString number = QStringLiteral("#,##0");
    if (fractionDigits > 0)
        number += QLatin1Char('.') + QString(fractionDigits, QLatin1Char('0'));
    f.fractionDigits = fractionDigits;
    if (symbolFirst) {
        f.pattern = quoted(symbol) + number;
        f.prefix = symbol;
    } else {
        f.pattern = number + QLatin1Char(' ') + quoted(symbol);
        f.suffix = QLatin1Char(' ') + symbol;
    }
    return f;
}

QString KivoCurrency::format(qint64 amount, bool compact) const
{
    QString number;
    if (compact) {
        number = kivoCompactNumber(amount);
    } else {
        number = kivoGroupedNumber(amount);
        if (fractionDigits > 0)
            number += QLatin1Char('.') + QString(fractionDigits, QLatin1Char('0'));
    }
    return symbolFirst ? symbol + number : number + QLatin1Char(' ') + symbol;
}

// For -12 in USD, format() gives "$-12.00"; removing the one character after the symbol leaves
// "$12.00", and the minus then goes in front. With the symbol last, the text already starts with
// its minus, and zero passes through unchanged.
QString KivoCurrency::formatSigned(qint64 amount, bool compact) const
{
    QString text = format(amount, compact);
    if (amount > 0)
        return QLatin1Char('+') + text;
    // A symbol written first goes after the sign here ("-$12.00"), as it does after "+".
    if (amount < 0 && symbolFirst)
        text = QLatin1Char('-') + text.remove(symbol.size(), 1);
    return text;
}

const QList<KivoCurrency> &KivoCurrency::supportedCurrencies()
{
    // xaf() returns the first row, so XAF must stay at the top.
    static const QList<KivoCurrency> table = {
        {"XAF", "FCFA", "Central African CFA franc", "Franc CFA d'Afrique centrale", 0, false},
        {"XOF", "CFA", "West African CFA franc", "Franc CFA d'Afrique de l'Ouest", 0, false},
        {"NGN", QString::fromUtf8("₦"), "Nigerian naira", QString::fromUtf8("Naira nigérian"), 2, true},
        {"GHS", QString::fromUtf8("GH₵"), "Ghanaian cedi", QString::fromUtf8("Cedi ghanéen"), 2, true},
        {"KES", "KSh", "Kenyan shilling", QString::fromUtf8("Shilling kényan"), 2, true},
        {"UGX", "USh", "Ugandan shilling", "Shilling ougandais", 0, true},
        {"TZS", "TSh", "Tanzanian shilling", "Shilling tanzanien", 0, true},
        {"ZAR", "R", "South African rand", "Rand sud-africain", 2, true},
        {"USD", "$", "US dollar", QString::fromUtf8("Dollar américain"), 2, true},
        {"EUR", QString::fromUtf8("€"), "Euro", "Euro", 2, false},
        {"GBP", QString::fromUtf8("£"), "Pound sterling", "Livre sterling", 2, true},
    };
    return table;
}

const KivoCurrency &KivoCurrency::xaf()
{
    return supportedCurrencies().first();
}

const KivoCurrency &KivoCurrency::forCode(const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return xaf();
    const QString upper = code->toUpper();
    for (const KivoCurrency &c : supportedCurrencies())
        if (c.code == upper)
            return c;
    return xaf();
}

void KivoCurrency::setCurrentCodeProvider(CodeProvider p)
{
    // Stored before the announcement, so widgets that redraw in response already read the new
    // currency; an empty function brings back XAF.
    provider() = std::move(p);
    WidgetChange::announce(WidgetChange::currency);
}

KivoCurrency KivoCurrency::current()
{
    if (!provider())
        return xaf();
    try {
        return forCode(provider()());
    } catch (const std::exception &e) {
        qInfo() << "[KivoCurrency] store currency unavailable:" << e.what();
    } catch (...) {
        qInfo() << "[KivoCurrency] store currency unavailable";
    }
    return xaf();
}

QString kivoMoney(qint64 amount)
{
    return KivoCurrency::current().format(amount);
}
QString kivoCurrencySymbol()
{
    return KivoCurrency::current().symbol;
}
