/*
 * Turns export tables into a CSV, XLSX or PDF file, with DataExportService::build choosing the
 * path, running one writer and reporting progress. CSV and XLSX are written from the tables it is
 * given, while the PDF bytes come from a builder callback. pdfReport makes such bytes from the
 * server's reply in stages: cell texts, column widths, wrapped rows, a flow of pieces, pages, then
 * painting. Those stages share one set of fonts, insets and page measures, so a change to one has
 * to hold for the measuring and the drawing alike. Failures leave as exceptions.
 */
#include "features/settings/data/data_export_service.h"

#include "core/theme/app_icon.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <qcoro/qcorotimer.h>
#include <stdexcept>
#include <xlsxwriter.h>

namespace {

// " 12.5 " and "-5" count as numbers, "-5+A1" and an empty text do not.
bool isNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok && !text.trimmed().isEmpty();
}

} // namespace

namespace DataExport {

QString extension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf:
        return QStringLiteral("pdf");
    case ExportFormat::Excel:
        return QStringLiteral("xlsx");
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    }
    return {};
}

namespace {

// The converter comes from the caller so that a whole table can share one. The date test stands
// before the others, so a date column's value goes to the converter whatever its JSON type.
QString csvValueWith(ExportSchema::ExportDates &dates, const QJsonValue &value, ExportFieldType type)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (type == ExportFieldType::Date)
        return dates.text(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    QString text = ExportSchema::plainText(value);
    // A spreadsheet would take text with one of these first characters for a formula, so an
    // apostrophe goes before it: "=A1" becomes "'=A1". Text that reads as a number is let through,
    // so "-5" stays a number. JSON numbers skip this, being no strings.
    if (value.isString() && !text.isEmpty()) {
        const QChar first = text.front();
        if ((first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r') &&
            !isNumber(text))
            text.prepend(u'\'');
    }
    return text;
}

// The field as csvQuoted writes it, added to `line`.
void appendQuoted(QString &line, const QString &field)
{
    // Only a comma, a quote or a line break calls for quoting; other fields, empty ones included,
    // are added as they are.
    bool plain = true;
    for (const QChar c : field)
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            plain = false;
            break;
        }
    if (plain) {
        line += field;
        return;
    }
    line += u'"';
    for (const QChar c : field) {
        // A quote inside a quoted field is written twice, so 5" pipe comes out as "5"" pipe".
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

// Text gathered in UTF-8 and handed to the file in large pieces.
class CsvOut {
public:
    explicit CsvOut(QIODevice &out) : m_out(out) { m_bytes.reserve(kFlushAt + 4096); }
    void add(const QString &text)
    {
        // The size is checked after adding, so a piece can run past the threshold and a text is
        // never split between two writes.
        m_bytes += text.toUtf8();
        if (m_bytes.size() >= kFlushAt)
            flush();
    }
    // Nothing flushes on destruction: whoever uses a CsvOut must call this at the end, or the text
    // still gathered is lost.
    void flush()
    {
        if (m_bytes.isEmpty())
            return;
        // A short write is a failure too, so a cut-off file is not taken for a whole one.
        if (m_out.write(m_bytes) != m_bytes.size())
            throw std::runtime_error("The export file could not be written");
        m_bytes.clear();
    }

private:
    static constexpr qsizetype kFlushAt = 64 * 1024;
    QIODevice &m_out;
    QByteArray m_bytes;
};

} // namespace

QString csvValue(const QJsonValue &value, ExportFieldType type)
{
    // A converter for this one value; writeCsvTable keeps one for all its rows instead.
    ExportSchema::ExportDates dates;
    return csvValueWith(dates, value, type);
}

QString csvQuoted(const QString &field)
{
    QString quoted;
    appendQuoted(quoted, field);
    return quoted;
}

void writeCsvBom(QIODevice &out)
{
    // The UTF-8 byte order mark, by which spreadsheet programs know the encoding. It belongs once
    // at the very start of the file, before any table.
    if (out.write("\xEF\xBB\xBF", 3) != 3)
        throw std::runtime_error("The export file could not be written");
}

void writeCsvTable(const ExportTable &table, QIODevice &out)
{
    // A table without rows leaves nothing in the file, neither its title line nor blank lines.
    if (table.rows.isEmpty())
        return;
    // Row by row into one line, gathered in pieces of 64 KiB on their way to the file; the
    // dates go through one converter for the table.
    ExportSchema::ExportDates dates;
    QString line;
    {
        CsvOut csv(out);
        // The count is that of the data rows; the totals row is not in it.
        csv.add(QStringLiteral("# %1 (%2)\n").arg(table.title).arg(table.rows.size()));
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            if (c > 0)
                line += u',';
            appendQuoted(line, table.columns.at(c).title);
        }
        csv.add(line);
        // Each row opens with its own line break, which is why the header line above is added
        // without one. A label, given for the totals, takes the place of the first column's value.
        const auto addRow = [&](const QJsonObject &row, const QString *label) {
            line.clear(); // keeps its room for the next row
            line += u"\r\n";
            for (qsizetype c = 0; c < table.columns.size(); ++c) {
                if (c > 0)
                    line += u',';
                const ResolvedColumn &column = table.columns.at(c);
                appendQuoted(line, label && c == 0 ? *label : csvValueWith(dates, row.value(column.key), column.type));
            }
            csv.add(line);
        };
        for (const QJsonObject &row : table.rows)
            addRow(row, nullptr);
        if (table.totals)
            addRow(*table.totals, &table.totalsLabel);
        // The first line feed ends the last row, the second leaves an empty line before the next
        // table.
        csv.add(QStringLiteral("\n\n"));
        csv.flush();
    }
}

void writeCsv(const QList<ExportTable> &tables, QIODevice &out, const std::function<void(int)> &afterTable)
{
    writeCsvBom(out);
    for (int i = 0; i < tables.size(); ++i) {
        writeCsvTable(tables.at(i), out);
        // Called for tables without rows as well, so the index runs through to the last table.
        if (afterTable)
            afterTable(i);
    }
}

QString sheetName(const QString &title)
{
    // Excel refuses these characters in a sheet name and allows at most 31 characters.
    // "Sales/Returns" becomes "SalesReturns", and a title made up only of such characters becomes
    // "Sheet".
    QString name = title;
    for (const QChar c : {u':', u'\\', u'/', u'?', u'*', u'[', u']'})
        name.remove(c);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Sheet");
    return name.left(31);
}

namespace {

// libxlsxwriter reports failures by return code; as exceptions they reach the catch in writeXlsx,
// which closes the book.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string("The workbook could not be written: ") + lxw_strerror(error));
}

void writeCell(ExportSchema::ExportDates &dates, lxw_worksheet *sheet, lxw_row_t r, lxw_col_t c,
               const QJsonValue &value, ExportFieldType type)
{
    // The cell is left unwritten, so it is truly empty rather than holding an empty text.
    if (value.isNull() || value.isUndefined())
        return;
    auto text = [&](const QString &t) { check(worksheet_write_string(sheet, r, c, t.toUtf8().constData(), nullptr)); };
    // Ahead of the number test, so that a date held as a JSON number is written as a date text and
    // not as a bare number.
    if (type == ExportFieldType::Date)
        return text(dates.text(value));
    if (value.isDouble())
        return check(worksheet_write_number(sheet, r, c, value.toDouble(), nullptr));
    if (value.isBool())
        return text(value.toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
    // Amounts sent as text become number cells a spreadsheet can add up: "12.50" is stored as
    // 12.5. In a column of another type the text stays text, so "0612" keeps its leading zero.
    if ((type == ExportFieldType::Money || type == ExportFieldType::Number) && value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return check(worksheet_write_number(sheet, r, c, number, nullptr));
    }
    text(ExportSchema::plainText(value));
}

} // namespace

void writeXlsx(const QList<ExportTable> &tables, const QString &path, const std::function<void(int)> &afterTable)
{
    lxw_workbook_options options{};
    // In this mode the library holds only the current row, so cells must be written from the top
    // down and no finished row can be returned to. The header, the rows and the totals below keep
    // to that order.
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    const QByteArray tmp = QDir::tempPath().toUtf8();
    // Points into `tmp`, which therefore has to live until the book is closed; it does, as a local
    // of the whole function.
    options.tmpdir = const_cast<char *>(tmp.constData());
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw std::runtime_error("The workbook could not be created");
    try {
        int sheets = 0;
        for (int i = 0; i < tables.size(); ++i) {
            const ExportTable &table = tables.at(i);
            if (!table.rows.isEmpty()) {
                const QByteArray name = sheetName(table.title).toUtf8();
                lxw_worksheet *sheet = workbook_add_worksheet(book, name.constData());
                // The library gives null for a name it does not accept, such as one already used
                // in this workbook.
                if (!sheet)
                    throw std::runtime_error("The sheet could not be added");
                ++sheets;
                for (int c = 0; c < table.columns.size(); ++c)
                    check(worksheet_write_string(sheet, 0, lxw_col_t(c), table.columns.at(c).title.toUtf8().constData(),
                                                 nullptr));
                ExportSchema::ExportDates dates;
                // Row 0 holds the column titles, so the data starts at 1; after the loop `r` is
                // the row for the totals.
                lxw_row_t r = 1;
                for (const QJsonObject &row : table.rows) {
                    for (int c = 0; c < table.columns.size(); ++c)
                        writeCell(dates, sheet, r, lxw_col_t(c), row.value(table.columns.at(c).key),
                                  table.columns.at(c).type);
                    ++r;
                }
                if (table.totals) {
                    check(worksheet_write_string(sheet, r, 0, table.totalsLabel.toUtf8().constData(), nullptr));
                    // Starts at 1 because the label fills the first column; a total held for that
                    // column is not shown.
                    for (int c = 1; c < table.columns.size(); ++c)
                        writeCell(dates, sheet, r, lxw_col_t(c), table.totals->value(table.columns.at(c).key),
                                  table.columns.at(c).type);
                }
            }
            if (afterTable)
                afterTable(i);
        }
        // A workbook needs at least one sheet to open, so when every table was empty one is added
        // under the library's default name.
        if (sheets == 0 && !workbook_add_worksheet(book, nullptr)) // the one default sheet
            throw std::runtime_error("The sheet could not be added");
    } catch (...) {
        // Closing also frees the book, so it is needed on the way out of a failure. Its result is
        // dropped here to let the first failure go on to the caller.
        workbook_close(book);
        throw;
    }
    // Closing puts the file together, so a full disk may show up only here. It stands outside the
    // try because the book is freed by this call and must not be closed a second time.
    check(workbook_close(book));
}

namespace {

// A4 in points. The writer is set to 72 dots per inch, so one drawing unit is one point and these
// measures serve as coordinates directly.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kSide = DataExport::kPdfSide;
// The flow thus runs from 50 to 841.89 - 50 = 791.89 down the page, which leaves 741.89 points for
// content.
constexpr double kTop = 32 + 18;    // the margin and the running head
constexpr double kBottom = 32 + 18; // the margin and the page number
constexpr double kCellPadding = 2;  // above and below a cell's lines
constexpr double kMinRowHeight = 14;

QFont font(double points, bool bold = false)
{
    QFont f(QStringLiteral("Noto Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A row of a table with each cell's text broken into the lines its column holds: at word
// boundaries, and inside a word only when it is wider than its column can be.
struct WrappedRow {
    QList<QStringList> cells;
    // The largest number of lines among the cells, and at least 1, so that a row of blank cells
    // still takes up a line.
    qsizetype lineCount = 1;
    bool bold = false;
    bool header = false;
};

// The texts of a table's rows as the report writes them: the header, the rows, the totals.
struct ReportCellRow {
    QStringList cells;
    bool bold = false;
    bool header = false;
};

QList<ReportCellRow> reportCellRows(const ExportTable &table, const AppLocalizations &l10n,
                                    const KivoNumberFormat &money)
{
    QList<ReportCellRow> out;
    // No rows means no header either; pdfReport writes its "None" line for such a table.
    if (table.rows.isEmpty())
        return out;
    QStringList header;
    for (const ResolvedColumn &c : table.columns)
        header << c.title;
    out.append({header, true, true});
    for (const QJsonObject &row : table.rows) {
        QStringList cells;
        for (const ResolvedColumn &c : table.columns)
            cells << ExportSchema::reportCell(table.key, c, row.value(c.key), money, l10n);
        out.append({cells, false, false});
    }
    if (table.totals) {
        // The label stands in for the first column, so the loop starts at 1 to keep the other
        // totals under their own columns.
        QStringList cells{table.totalsLabel};
        for (qsizetype c = 1; c < table.columns.size(); ++c)
            cells << ExportSchema::reportCell(table.key, table.columns.at(c),
                                              table.totals->value(table.columns.at(c).key), money, l10n);
        out.append({cells, true, false});
    }
    return out;
}

// The widths of a table's columns across `width`: each column at least as wide as its widest
// word and its insets, so that words wrap whole; the room left goes to the columns whose whole
// texts want it. Only a word wider than an even share of the page is broken: its column then
// takes what the others leave.
QList<double> reportColumnWidths(const QList<ReportCellRow> &rows, qsizetype count, const QFont &body,
                                 const QFont &bold, QPaintDevice *device, double width)
{
    if (count < 1)
        return {};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // `word` is the least width that keeps each word whole, `whole` the width that keeps each text
    // on one line. Both start at the two insets, the width of a column with only blank cells.
    QList<double> word(count, 2 * DataExport::kPdfCellInset);
    QList<double> whole(count, 2 * DataExport::kPdfCellInset);
    for (const ReportCellRow &row : rows) {
        // Header and totals are drawn in bold, which runs wider, so they are measured in bold too.
        const QFontMetricsF metrics(row.bold ? bold : body, device);
        for (qsizetype c = 0; c < row.cells.size() && c < count; ++c) {
            const QString &text = row.cells.at(c);
            // A hair over the measured advance, so that the layout never finds a word too wide.
            whole[c] = std::max(whole[c], metrics.horizontalAdvance(text) + 2 * DataExport::kPdfCellInset + 1);
            for (const QString &w : text.split(space, Qt::SkipEmptyParts))
                word[c] = std::max(word[c], metrics.horizontalAdvance(w) + 2 * DataExport::kPdfCellInset + 1);
        }
    }
    double need = 0;
    for (double w : std::as_const(word))
        need += w;
    if (need > width) {
        // Even the longest words do not fit side by side. Columns within an even share keep their
        // width and the rest split what remains in proportion: for needs of 50, 200 and 250 in
        // 300, the share is 100, the first keeps 50, and the others get about 111 and 139. `over`
        // cannot be zero, since some column must exceed the share when the sum exceeds the width.
        const double share = width / double(count);
        double kept = 0, over = 0;
        for (double w : std::as_const(word))
            (w <= share ? kept : over) += w;
        for (double &w : word)
            if (w > share)
                w = (width - kept) * w / over;
        return word;
    }
    QList<double> out = word;
    const double room = width - need;
    double wish = 0;
    for (qsizetype c = 0; c < count; ++c)
        wish += whole[c] - word[c];
    // Not every text fits on one line, so the spare room is dealt out by how much each column
    // lacks. With words of 40 and 60, whole texts of 140 and 360 and a width of 300, the room is
    // 200 against a wish of 400, so the columns gain 50 and 150 and end at 90 and 210.
    if (wish > room) {
        for (qsizetype c = 0; c < count; ++c)
            out[c] += room * (whole[c] - word[c]) / wish;
    } else {
        // Every text fits on one line, and what is left over is split evenly: whole widths of 80
        // and 120 in 300 become 130 and 170. Either way the columns add up to the full width.
        for (qsizetype c = 0; c < count; ++c)
            out[c] = whole[c] + (room - wish) / double(count);
    }
    return out;
}

QStringList wrapped(const QString &text, const QFont &f, QPaintDevice *device, double width)
{
    QStringList lines;
    QTextLayout layout(text, f, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, since it decides where this line ends
        // and the next begins.
        line.setLineWidth(width);
        // Trimming drops the space left at the end of a line broken between words.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one line is always given, so a blank cell counts like a one-line cell.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The report's own words.
class ReportStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Kivo, Data Export", "Kivo, Export de données"); }
    // "Generated <time>"; a reply without a time leaves the words alone.
    QString generated(const QString &time) const { return t("Generated %1", "Généré le %1").arg(time); }
    QString page(int n, int total) const { return t("Page %1 of %2", "Page %1 sur %2").arg(n).arg(total); }
    QString none() const { return t("None", "Aucun"); }
};

// One piece of the report's flow; a table row taller than what is left of a page goes on in
// pieces of whole lines.
struct Piece {
    enum Kind { Logo, Title, Generated, Heading, None, Row } kind;
    int table = -1;
    int row = -1; // the index into the wrapped rows
    // These two name the slice of the row's wrapped lines that this piece shows. They, a row's
    // height, and the page and y of each piece are filled in by paginate; the flow leaves them at
    // 0.
    qsizetype firstLine = 0;
    qsizetype lines = 0;
    double spaceBefore = 0;
    double height = 0;
    int page = 0;
    double y = 0;
};

// The flow laid onto pages: each piece with its page and its height on it. A row goes whole
// onto a page where it fits, else onto the next; one taller than a page is cut between lines.
struct Paginated {
    QList<Piece> pieces;
    int pages = 1;
};

Paginated paginate(const QList<Piece> &flow, const QList<WrappedRow> &rows, double lineHeight)
{
    QList<Piece> pieces;
    int page = 0;
    double y = kTop;
    // The lowest point a piece may reach; what lies below is kept for the page number.
    const double bottom = kPageHeight - kBottom;
    const auto newPage = [&] {
        ++page;
        y = kTop;
    };
    for (Piece piece : flow) {
        if (piece.kind != Piece::Row) {
            // A piece that opens a page loses its space before. At y = 780 a heading of 16 + 20
            // would reach 816, past 791.89, so it starts the next page at 50. The test on kTop
            // keeps a piece at the top of a page from leaving that page empty.
            if (y + piece.spaceBefore + piece.height > bottom && y > kTop)
                newPage();
            else
                y += piece.spaceBefore;
            piece.page = page;
            piece.y = y;
            y += piece.height;
            pieces.append(piece);
            continue;
        }
        const WrappedRow &row = rows.at(piece.row);
        // With a line height of 12, three lines take 3 * 12 + 4 = 40 points. Each slice of a cut
        // row has its own padding, so its height is worked out afresh.
        const auto heightOf = [&](qsizetype lines) {
            return std::max(kMinRowHeight, double(lines) * lineHeight + 2 * kCellPadding);
        };
        // A row goes whole onto this page, else whole onto the next; one taller than a page
        // goes on from page to page, whole lines at a time.
        if (y + piece.spaceBefore + heightOf(row.lineCount) > bottom && y > kTop &&
            heightOf(row.lineCount) <= bottom - kTop)
            newPage();
        else
            y += piece.spaceBefore;
        qsizetype first = 0;
        while (first < row.lineCount) {
            // The whole lines that still fit below y. On an empty page with a line height of 12
            // that is (741.89 - 4) / 12, so 61 lines; a row of 100 lines starting there is cut
            // into 61 and 39.
            qsizetype fit = qsizetype((bottom - y - 2 * kCellPadding) / lineHeight);
            // Not one line fits here, so the row goes on at the top of the next page. The loop
            // ends because an empty page holds at least one line, which a much larger body font
            // would have to respect.
            if (fit < 1) {
                newPage();
                continue;
            }
            Piece slice = piece;
            slice.firstLine = first;
            slice.lines = std::min(fit, row.lineCount - first);
            slice.height = heightOf(slice.lines);
            slice.page = page;
            slice.y = y;
            pieces.append(slice);
            y += slice.height;
            first += slice.lines;
            // Lines are left only when the page is full, so the rest continues on a new one.
            if (first < row.lineCount)
                newPage();
        }
    }
    // Pages are counted from 0, so the last index plus one is their number.
    return {pieces, page + 1};
}

} // namespace

QByteArray pdfReport(const QJsonObject &reply, const AppLocalizations &l10n, const KivoNumberFormat &money)
{
    const QList<ExportTable> tables = ExportSchema::buildTables(reply, l10n);
    const ReportStrings s(l10n);
    const QString title = s.title();
    const QJsonValue exportedAt = reply.value(QStringLiteral("exportedAt"));
    const QString generated = s.generated(ExportSchema::dateText(exportedAt));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the origin is the corner of the sheet, and the k constants alone keep the
    // text off the edges.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle(title);

    const double width = kPageWidth - 2 * kSide;
    const QFont body = font(9);
    const QFont bold = font(9, true);
    // Measured on the writer itself, so that wrapping, paging and drawing agree. Bold rows use
    // this height too.
    const double lineHeight = QFontMetricsF(body, &writer).lineSpacing();

    // Every table's columns, and every table row with its cells broken into lines.
    QList<QList<double>> widths;
    QList<WrappedRow> rows;
    // Gives the index of the new row in `rows`, which the piece keeps. An index stays good while
    // the list grows; a pointer might not.
    const auto wrapRow = [&](const ReportCellRow &cells, const QList<double> &columns) {
        WrappedRow w;
        w.bold = cells.bold;
        w.header = cells.header;
        for (qsizetype c = 0; c < cells.cells.size() && c < columns.size(); ++c) {
            // The same width that the drawing below leaves for a cell's text; if the two differed,
            // lines would be cut off or break too early.
            w.cells << wrapped(cells.cells.at(c), cells.bold ? bold : body, &writer,
                               columns.at(c) - 2 * DataExport::kPdfCellInset);
            w.lineCount = std::max(w.lineCount, w.cells.constLast().size());
        }
        rows.append(w);
        return int(rows.size() - 1);
    };

    // The flow, then its pages.
    // The application's icon above the title (34 points, drawn from a 256-pixel copy so that
    // it stays sharp when the page is zoomed), when it loads.
    constexpr double kLogoSide = 34;
    const QImage logo = AppIcon::image(256);
    QList<Piece> flow;
    if (!logo.isNull())
        flow.append({Piece::Logo, -1, -1, 0, 0, 0, kLogoSide + 10});
    flow.append({Piece::Title, -1, -1, 0, 0, 0, 28});
    flow.append({Piece::Generated, -1, -1, 0, 0, 4, 14});
    // One entry per table, those without rows included, so that a piece's table number indexes
    // `tables` and `widths` alike.
    widths.resize(tables.size());
    for (int t = 0; t < tables.size(); ++t) {
        const ExportTable &table = tables.at(t);
        flow.append({Piece::Heading, t, -1, 0, 0, 16, 20});
        if (table.rows.isEmpty()) {
            flow.append({Piece::None, t, -1, 0, 0, 6, 14});
            continue;
        }
        const QList<ReportCellRow> cells = reportCellRows(table, l10n, money);
        widths[t] = reportColumnWidths(cells, table.columns.size(), body, bold, &writer, width);
        for (const ReportCellRow &row : cells)
            flow.append({Piece::Row, t, wrapRow(row, widths.at(t)), 0, 0, row.header ? 6.0 : 0.0, 0});
    }

    // The whole flow is paged before any painting, because the foot of the first page already
    // names the total.
    const auto [pieces, pages] = paginate(flow, rows, lineHeight);

    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("The report could not be started");
    const QColor grey(0x75, 0x75, 0x75);
    // The title runs at the head of each page but the first, which has it in large type. `n`
    // counts from 0, the printed number from 1.
    auto drawPageFrame = [&](int n) {
        painter.setPen(grey);
        painter.setFont(font(9));
        if (n > 0)
            painter.drawText(QRectF(kSide, 32, width, 12), Qt::AlignRight | Qt::AlignVCenter, title);
        painter.drawText(QRectF(kSide, kPageHeight - 32 - 12, width, 12), Qt::AlignHCenter | Qt::AlignVCenter,
                         s.page(n + 1, pages));
    };
    int current = 0;
    drawPageFrame(0);
    for (const Piece &piece : std::as_const(pieces)) {
        // Pieces come in page order and no page is without one, so a single new page brings the
        // writer to the page of this piece.
        if (piece.page != current) {
            if (!writer.newPage())
                throw std::runtime_error("The report could not add a page");
            current = piece.page;
            drawPageFrame(current);
        }
        const QRectF box(kSide, piece.y, width, piece.height);
        switch (piece.kind) {
        case Piece::Logo: {
            const QRectF square(kSide, piece.y, kLogoSide, kLogoSide);
            QPainterPath rounded;
            rounded.addRoundedRect(square, 8, 8);
            // Save and restore keep the clip to the icon; without them everything painted later
            // would be cut to its small square.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipPath(rounded);
            painter.drawImage(square, logo);
            painter.restore();
            break;
        }
        case Piece::Title:
            painter.setPen(Qt::black);
            painter.setFont(font(22, true));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, title);
            break;
        case Piece::Generated:
            painter.setPen(grey);
            painter.setFont(font(10));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, generated);
            break;
        case Piece::Heading: {
            const ExportTable &t = tables.at(piece.table);
            painter.setPen(Qt::black);
            painter.setFont(font(14, true));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("%1 (%2)").arg(t.title).arg(t.rows.size()));
            break;
        }
        case Piece::None:
            painter.setPen(grey);
            painter.setFont(font(10));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, s.none());
            break;
        case Piece::Row: {
            const WrappedRow &row = rows.at(piece.row);
            if (row.header)
                painter.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
            painter.setPen(Qt::black);
            painter.setFont(row.bold ? bold : body);
            const QList<double> &columns = widths.at(piece.table);
            double left = kSide;
            for (qsizetype c = 0; c < row.cells.size() && c < columns.size(); ++c) {
                const QStringList &lines = row.cells.at(c);
                // Cells with fewer lines than the row simply stop early. Subtracting firstLine
                // below puts the first line of a continued slice at the top of its own box.
                for (qsizetype l = piece.firstLine; l < piece.firstLine + piece.lines && l < lines.size(); ++l) {
                    const QRectF line(left + DataExport::kPdfCellInset,
                                      piece.y + kCellPadding + (l - piece.firstLine) * lineHeight,
                                      columns.at(c) - 2 * DataExport::kPdfCellInset, lineHeight);
                    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, lines.at(l));
                }
                left += columns.at(c);
            }
            // Drawn under each slice, so a row cut by a page end has a line on both pages. The
            // header has its grey fill instead.
            if (!row.header) {
                painter.setPen(QColor(0xDD, 0xDD, 0xDD));
                painter.drawLine(QPointF(kSide, piece.y + piece.height),
                                 QPointF(kSide + width, piece.y + piece.height));
            }
            break;
        }
        }
    }
    // Ending the painter makes the writer finish the document, so `bytes` is complete only after
    // this and it must come before closing the buffer.
    if (!painter.end())
        throw std::runtime_error("The report could not be finished");
    buffer.close();
    return bytes;
}

QList<QList<double>> pdfColumnWidths(const QJsonObject &reply, const AppLocalizations &l10n,
                                     const KivoNumberFormat &money)
{
    // The buffer is never painted to; the writer is here only as the device for measuring text.
    // The resolution, the fonts and the width must stay the same as in pdfReport, or the widths
    // given here would not be those of the report. A table without rows gets an empty list.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    const double width = kPageWidth - 2 * kSide;
    QList<QList<double>> out;
    for (const ExportTable &table : ExportSchema::buildTables(reply, l10n))
        out << reportColumnWidths(reportCellRows(table, l10n, money), table.rows.isEmpty() ? 0 : table.columns.size(),
                                  font(9), font(9, true), &writer, width);
    return out;
}

} // namespace DataExport

QCoro::Task<QString> DataExportService::build(QString folder, PdfBuilder pdf, ExportFormat format, Progress progress,
                                              QList<ExportTable> tables)
{
    // The progress callback is optional, so each report goes through this check.
    auto report = [&](double fraction, ExportStage stage) {
        if (progress)
            progress(ExportProgress{fraction, stage});
    };
    report(0.1, ExportStage::Building);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The export folder could not be created");
    // The time in milliseconds sets the names of successive exports apart.
    const QString path = QDir(folder).filePath(QStringLiteral("kivo-data-export-%1.%2")
                                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                                   .arg(DataExport::extension(format)));
    const int n = int(tables.size());
    switch (format) {
    case ExportFormat::Csv: {
        // QSaveFile writes to a temporary file and moves it to the path on commit. An exception
        // before that leaves no half-written export behind.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("The export file could not be opened");
        // Table by table, straight into the file; the event loop gets a turn between tables.
        DataExport::writeCsvBom(file);
        for (int i = 0; i < n; ++i) {
            DataExport::writeCsvTable(tables.at(i), file);
            // The tables fill the stretch from 0.1 to 0.85: the third of four gives 0.1 + 0.75 * 3
            // / 4 = 0.6625.
            report(0.1 + 0.75 * (i + 1) / n, ExportStage::Building);
            // The coroutine is suspended here with the file still open. The file and the tables
            // live in its frame, the tables as a parameter taken by value, so both are still there
            // when it resumes.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        report(0.92, ExportStage::Writing);
        if (!file.commit())
            throw std::runtime_error("The export file could not be saved");
        break;
    }
    case ExportFormat::Excel: {
        // Written in one go without suspending; progress is reported from inside the writer after
        // each table.
        DataExport::writeXlsx(tables, path, [&](int i) { report(0.1 + 0.75 * (i + 1) / n, ExportStage::Building); });
        report(0.92, ExportStage::Writing);
        break;
    }
    case ExportFormat::Pdf: {
        report(0.35, ExportStage::Building);
        // The builder gives all the bytes in one call, so progress can only be reported before and
        // after it. The tables are not used for this format.
        const QByteArray bytes = pdf();
        report(0.9, ExportStage::Building);
        report(0.92, ExportStage::Writing);
        QSaveFile file(path);
        // Opening, a full write and the commit must all succeed, in this order; commit is what
        // puts the file at its path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error("The export file could not be saved");
        break;
    }
    }
    // Reached only once the file is in place, so Done is never reported for an export that failed.
    report(1.0, ExportStage::Done);
    co_return path;
}
