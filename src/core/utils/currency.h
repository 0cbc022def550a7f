#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A number pattern in the usual "#,##0.00" notation with a quoted prefix or suffix.
// Negative numbers are written with the minus sign before the prefix ("-$1,250.00").
struct KivoNumberFormat {
    QString pattern;
    QString prefix;
    QString suffix;
    int fractionDigits = 0;

    QString format(qint64 amount) const;
};

// A currency the application can write amounts in. Amounts are whole units of the
// store's currency; the currency only decides how an amount is written.
struct KivoCurrency {
    QString code;
    QString symbol;
    QString nameEn;
    QString nameFr;
    int fractionDigits = 0;
    bool symbolFirst = false;

    bool operator==(const KivoCurrency &) const = default;

    QString name(bool french) const { return french ? nameFr : nameEn; }
    KivoNumberFormat numberFormat() const;
    // "15,000 FCFA", "₦1,500.00", compact: "$1.5K".
    QString format(qint64 amount, bool compact = false) const;
    // A change of money, the sign first: "+15,000 FCFA", "-2,500 FCFA", "+$12.50", "-$12.50";
    // zero has no sign.
    QString formatSigned(qint64 amount, bool compact = false) const;

    // The supported currencies, in the order the currency picker shows them.
    static const QList<KivoCurrency> &supportedCurrencies();
    // The row whose code equals `code` in upper case (not trimmed); XAF otherwise.
    static const KivoCurrency &forCode(const std::optional<QString> &code);
    static const KivoCurrency &xaf();

    // The current store's currency. The store state registers a provider that returns
    // the current store's currency code while the store list is loaded with a current
    // store, and nothing otherwise; without a provider, or when it fails, XAF. Setting a
    // provider announces the change to every widget (WidgetChange::currency); widgets that
    // show money watch it to redraw.
    using CodeProvider = std::function<std::optional<QString>()>;
    static void setCurrentCodeProvider(CodeProvider provider);
    static KivoCurrency current();
};

// Free-function spellings used by screens.
inline const KivoCurrency &currencyForCode(const std::optional<QString> &code)
{
    return KivoCurrency::forCode(code);
}
inline KivoCurrency currencyOf()
{
    return KivoCurrency::current();
}
// An amount in the current store's currency, never compact.
QString kivoMoney(qint64 amount);
QString kivoCurrencySymbol();

// English compact short form: 999, 1K, 1.23K, 12.3K, 123K, 1.5M, 2B, 1T.
QString kivoCompactNumber(qint64 value);
// Digits grouped by three with "," ("1,234,567"), a leading "-" for negatives.
QString kivoGroupedNumber(qint64 value);
