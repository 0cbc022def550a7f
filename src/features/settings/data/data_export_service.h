#pragma once

#include "core/utils/currency.h"
#include "features/settings/domain/export_schema.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class AppLocalizations;
class QIODevice;

enum class ExportFormat { Pdf, Excel, Csv };
enum class ExportStage { Fetching, Building, Writing, Done };

struct ExportProgress {
    double fraction = 0;
    ExportStage stage = ExportStage::Fetching;
    bool operator==(const ExportProgress &) const = default;
};

// Writers of the account's data export. Each writes straight into its file, table by table,
// so that a large store is never held twice in memory. Failures throw std::runtime_error.
namespace DataExport {

// "pdf", "xlsx", "csv".
QString extension(ExportFormat format);

// One CSV field as written: dates in local time, true/false as yes/no, containers as JSON;
// a text that a spreadsheet would run as a formula ("=", "+", "-", "@", tab, carriage return
// first, and not a number) gets a leading "'".
QString csvValue(const QJsonValue &value, ExportFieldType type);
// A field quoted as RFC 4180 requires (comma, double quote or line break inside).
QString csvQuoted(const QString &field);
// UTF-8 behind a byte-order mark; per non-empty table a "# <title> (<rows>)" line, the
// header and the rows (CR LF between rows), then an empty line. `afterTable` runs after
// each table (empty ones included) with its index.
void writeCsvBom(QIODevice &out);
void writeCsvTable(const ExportTable &table, QIODevice &out);
void writeCsv(const QList<ExportTable> &tables, QIODevice &out, const std::function<void(int)> &afterTable = {});

// A sheet name without ":\/?*[]", trimmed, "Sheet" when empty, at most 31 characters.
QString sheetName(const QString &title);
// One sheet per non-empty table (header row, then the rows); numbers are number cells,
// texts always text cells. A workbook with no rows keeps its one default sheet.
void writeXlsx(const QList<ExportTable> &tables, const QString &path, const std::function<void(int)> &afterTable = {});

// The A4 report: title, generation time, then the ten tables ("None" for an empty one),
// "Page <n> of <total>" at the foot of every page, the title at the head from page 2 on.
// Each table's columns are as wide as their texts want, words wrapping whole.
QByteArray pdfReport(const QJsonObject &reply, const AppLocalizations &l10n, const KivoNumberFormat &money);

// The report's side margins, and the room each cell keeps clear on either side of its text
// (two of them make the gutter between two columns), in points.
inline constexpr double kPdfSide = 28;
inline constexpr double kPdfCellInset = 4;
// The widths of the report's table columns, from the left margin on, table by table in the
// schema's order (none for a table without rows), in points.
QList<QList<double>> pdfColumnWidths(const QJsonObject &reply, const AppLocalizations &l10n,
                                     const KivoNumberFormat &money);

} // namespace DataExport

// Turns the tables into a file "kivo-data-export-<ms since epoch>.<ext>" inside `folder`,
// reporting progress; yields to the event loop after each table so the screen can repaint.
class DataExportService {
public:
    using PdfBuilder = std::function<QByteArray()>;
    using Progress = std::function<void(ExportProgress)>;

    static QCoro::Task<QString> build(QString folder, PdfBuilder pdf, ExportFormat format, Progress progress,
                                      QList<ExportTable> tables);
};
