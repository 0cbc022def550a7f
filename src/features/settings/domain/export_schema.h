#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <array>
#include <optional>

class AppLocalizations;
struct KivoNumberFormat;

// How a column of the data export is written.
enum class ExportFieldType { Text, Money, Number, Date };

// A column with its title in the user's language.
struct ResolvedColumn {
    QString key;
    QString title;
    ExportFieldType type = ExportFieldType::Text;
};

// One section of the account's data, ready to write.
struct ExportTable {
    QString key; // the section's key in the reply ("sales", "stores", ...)
    QString title;
    QList<ResolvedColumn> columns;
    QList<QJsonObject> rows;
    // A closing line under the rows (the sales' totals), its values by column key and its
    // label written in the first column; none for the other sections or without rows.
    std::optional<QJsonObject> totals;
    QString totalsLabel;
};

namespace ExportSchema {

// The date and time format of every exported file.
inline constexpr const char *kDateFormat = "yyyy-MM-dd HH:mm";

// The ten sections of the export reply (GET "/account/export"), always ten and in the same
// order: a section given as one object is one row, a list gives its object elements, anything
// else gives no rows. Sales carry their state ("completed" or "refunded") and the amount given
// back; their totals leave refunded sales out, as the day's takings do.
QList<ExportTable> buildTables(const QJsonObject &reply, const AppLocalizations &l10n);

// A date cell: the ISO 8601 time in local time, "yyyy-MM-dd HH:mm"; the text unchanged when
// it does not parse.
QString dateText(const QJsonValue &value);

// The date cells of one file, as dateText writes them. It keeps the local time's offset of
// the last hours it converted (a whole number of minutes, the same through the hour), so that
// the many dates of one export are not each converted in full; make one per file.
class ExportDates {
public:
    QString text(const QJsonValue &value);

private:
    struct Hour {
        qint64 start = 0;
        std::optional<qint64> offset; // none: the hour takes the full conversion
        bool known = false;
    };
    std::optional<qint64> offsetThroughHour(qint64 hourStart);
    std::array<Hour, 8> m_recent{};
};

// The plain text form of a value: numbers without exponent, true/false, JSON for containers.
QString plainText(const QJsonValue &value);

// The text of one cell of the PDF report: money in the store currency's format.
QString formatCell(const QJsonValue &value, ExportFieldType type, const KivoNumberFormat &money);

// The text of one cell of the PDF report, which a person reads: as formatCell, except that the
// codes the data keeps (payment methods, the states of sales, credits and change notes, a
// store's kind, an expense's category) are worded in `l10n`'s language; an unknown code is
// left as it is. The CSV and the workbook keep the codes.
QString reportCell(const QString &section, const ResolvedColumn &column, const QJsonValue &value,
                   const KivoNumberFormat &money, const AppLocalizations &l10n);

} // namespace ExportSchema
