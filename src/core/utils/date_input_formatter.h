#pragma once

#include <QDateTime>
#include <QString>
#include <QValidator>

#include <optional>

// Reads "day/month/year" (four-digit year) as local midnight of that date; nothing for any
// other text or for a date that does not exist (29/02/2023).
std::optional<QDateTime> parseDdMmYyyy(const QString &text);

// Date fields: keeps at most eight digits and writes them as dd/mm/yyyy while typing
// ("123" shows "12/3"), with the cursor at the end. It does not check the date.
class DateSlashInputFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
    static QString format(const QString &text);
};
