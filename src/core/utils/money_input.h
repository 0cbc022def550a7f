#pragma once

#include <QString>
#include <QValidator>

#include <optional>

// Reads a typed amount as a whole number of currency units. "1 500", "1,500" and "1.500"
// are 1500; a last separator followed by one or two characters is a decimal point and the
// value is rounded half away from zero ("1,5" is 2). Text without a number gives nothing.
std::optional<qint64> parseMoneyInput(const QString &text);

// Reads an amount written in a file (a spreadsheet cell), where the text must be a number
// and nothing else: an optional sign, then digits with the separators and rounding of
// parseMoneyInput ("3 500", "3.500", "12,5"), or a number in exponent form ("1e5" is 100000,
// "1.5E3" is 1500). Any other character (a letter, a formula such as "=1+1", a currency
// name, "12 pcs") or a value beyond 64 bits gives nothing.
std::optional<qint64> parseMoneyNumber(const QString &text);

// The text filter of money fields: lets through digits, ".", "," and white space and drops
// every other typed character (the minus sign included).
class MoneyInputFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
    static QString filter(const QString &text);
};

// The one shared filter instance (owned by the application object).
MoneyInputFormatter *moneyInputFormatter();
