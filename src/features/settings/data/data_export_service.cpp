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
#include <QSaveFile>
#include <QTextLayout>
#include <QTimer>
#include <cctype>
#include <cmath>
#include <minizip/zip.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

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

QString csvValueWith(ExportSchema::ExportDates &dates, const QJsonValue &value, ExportFieldType type)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (type == ExportFieldType::Date)
        return dates.text(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    QString text = ExportSchema::plainText(value);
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
        m_bytes += text.toUtf8();
        if (m_bytes.size() >= kFlushAt)
            flush();
    }
    void flush()
    {
        if (m_bytes.isEmpty())
            return;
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
    if (out.write("\xEF\xBB\xBF", 3) != 3)
        throw std::runtime_error("The export file could not be written");
}

void writeCsvTable(const ExportTable &table, QIODevice &out)
{
    if (table.rows.isEmpty())
        return;
    // Row by row into one line, gathered in pieces of 64 KiB on their way to the file; the
    // dates go through one converter for the table.
    ExportSchema::ExportDates dates;
    QString line;
    {
        CsvOut csv(out);
        csv.add(QStringLiteral("# %1 (%2)\n").arg(table.title).arg(table.rows.size()));
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            if (c > 0)
                line += u',';
            appendQuoted(line, table.columns.at(c).title);
        }
        csv.add(line);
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
        csv.add(QStringLiteral("\n\n"));
        csv.flush();
    }
}

void writeCsv(const QList<ExportTable> &tables, QIODevice &out, const std::function<void(int)> &afterTable)
{
    writeCsvBom(out);
    for (int i = 0; i < tables.size(); ++i) {
        writeCsvTable(tables.at(i), out);
        if (afterTable)
            afterTable(i);
    }
}

QString sheetName(const QString &title)
{
    QString name = title;
    for (const QChar c : {u':', u'\\', u'/', u'?', u'*', u'[', u']'})
        name.remove(c);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Sheet");
    return name.left(31);
}

namespace {

// A workbook written into its zip file as it goes: each sheet's XML is compressed straight into
// its entry row by row (fast deflate: the time goes into the rows, not the compression), and the
// parts that name the sheets follow once the sheets are known. Texts are inline string cells,
// so no table of strings is kept.
class WorkbookWriter {
public:
    explicit WorkbookWriter(const QString &path)
    {
        const QByteArray file = QFile::encodeName(path);
        m_zip = zipOpen64(file.constData(), APPEND_STATUS_CREATE);
        if (!m_zip)
            throw std::runtime_error("The workbook could not be created");
    }
    ~WorkbookWriter()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    WorkbookWriter(const WorkbookWriter &) = delete;
    WorkbookWriter &operator=(const WorkbookWriter &) = delete;

    void beginSheet(const QString &name)
    {
        for (const QString &taken : std::as_const(m_sheets))
            if (taken.compare(name, Qt::CaseInsensitive) == 0)
                throw std::runtime_error("The sheet could not be added");
        m_sheets << name;
        open(QStringLiteral("xl/worksheets/sheet%1.xml").arg(m_sheets.size()).toUtf8());
        put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + kMain +
            "\" xmlns:r=\"" + kOfficeRelations + "\"><sheetData>");
    }
    void beginRow()
    {
        if (m_row >= kMostRows)
            throw std::runtime_error("The workbook could not be written: a sheet holds at most 1,048,576 rows");
        ++m_row;
        m_column = 0;
        m_buffer += "<row r=\"" + QByteArray::number(m_row) + "\">";
    }
    void number(double value)
    {
        cell("><v>");
        // Whole amounts (most of them) as integers: the shortest text, and quick to write.
        if (std::abs(value) < 1e15 && value == std::trunc(value))
            m_buffer += QByteArray::number(qint64(value));
        else
            m_buffer += QByteArray::number(value, 'g', 16);
        m_buffer += "</v></c>";
    }
    void text(const QString &value)
    {
        if (value.size() > kLongestText)
            throw std::runtime_error("The workbook could not be written: a cell holds at most 32,767 characters");
        const QByteArray utf8 = value.toUtf8();
        const bool spaced = !utf8.isEmpty() && (std::isspace(uchar(utf8.front())) || std::isspace(uchar(utf8.back())));
        cell(spaced ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>");
        escape(utf8);
        m_buffer += "</t></is></c>";
    }
    void skip() { ++m_column; }
    void endRow()
    {
        m_buffer += "</row>";
        if (m_buffer.size() >= kFlushBytes)
            flush();
    }
    void endSheet()
    {
        put("</sheetData></worksheet>");
        close();
        m_row = 0;
    }

    // The parts that name the sheets, then the zip's directory.
    void finish()
    {
        QByteArray types = kXmlHead + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                      "<Default Extension=\"rels\" ContentType=\"application/"
                                      "vnd.openxmlformats-package.relationships+xml\"/>"
                                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                                      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                                      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                                      "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        QByteArray book = kXmlHead + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kOfficeRelations + "\"><sheets>";
        QByteArray links = kXmlHead + "<Relationships xmlns=\"" + kPackageRelations + "\">";
        for (int i = 1; i <= m_sheets.size(); ++i) {
            const QByteArray n = QByteArray::number(i);
            types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                     ".xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
            book += "<sheet name=\"" + escaped(m_sheets.at(i - 1).toUtf8()) + "\" sheetId=\"" + n + "\" r:id=\"rId" +
                    n + "\"/>";
            links += "<Relationship Id=\"rId" + n + "\" Type=\"" + kOfficeRelations +
                     "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        }
        types += "</Types>";
        book += "</sheets></workbook>";
        links += "<Relationship Id=\"rId" + QByteArray::number(m_sheets.size() + 1) + "\" Type=\"" + kOfficeRelations +
                 "/styles\" Target=\"styles.xml\"/></Relationships>";
        part("[Content_Types].xml", types);
        part("_rels/.rels", kXmlHead + "<Relationships xmlns=\"" + kPackageRelations +
                                "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeRelations +
                                "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        part("xl/workbook.xml", book);
        part("xl/_rels/workbook.xml.rels", links);
        part(
            "xl/styles.xml",
            kXmlHead + "<styleSheet xmlns=\"" + kMain +
                "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                "xfId=\"0\"/></cellXfs>"
                "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                "</styleSheet>");
        const int closed = zipClose(m_zip, nullptr);
        m_zip = nullptr;
        if (closed != ZIP_OK)
            throw std::runtime_error("The workbook could not be written");
    }

    int sheets() const { return int(m_sheets.size()); }

private:
    static constexpr qsizetype kFlushBytes = 1 << 16;
    static constexpr qint64 kMostRows = 1'048'576;
    static constexpr qsizetype kLongestText = 32767;
    static inline const QByteArray kXmlHead =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    static inline const QByteArray kMain =
        QByteArrayLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    static inline const QByteArray kOfficeRelations =
        QByteArrayLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    static inline const QByteArray kPackageRelations =
        QByteArrayLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

    void cell(const char *rest)
    {
        // The column's letters (A … Z, AA …) and the row.
        char letters[4];
        int n = 0;
        for (int c = m_column + 1; c > 0; c = (c - 1) / 26)
            letters[n++] = char('A' + (c - 1) % 26);
        m_buffer += "<c r=\"";
        while (n > 0)
            m_buffer += letters[--n];
        m_buffer += QByteArray::number(m_row);
        m_buffer += '"';
        m_buffer += rest;
        ++m_column;
    }
    // Text as XML character data: the markup characters escaped, the control characters XML
    // cannot hold left out.
    void escape(const QByteArray &utf8)
    {
        for (const char ch : utf8) {
            switch (ch) {
            case '&':
                m_buffer += "&amp;";
                break;
            case '<':
                m_buffer += "&lt;";
                break;
            case '>':
                m_buffer += "&gt;";
                break;
            case '"':
                m_buffer += "&quot;";
                break;
            default:
                if (uchar(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r')
                    m_buffer += ch;
            }
        }
    }
    QByteArray escaped(const QByteArray &utf8)
    {
        QByteArray kept = std::exchange(m_buffer, {});
        escape(utf8);
        return std::exchange(m_buffer, std::move(kept));
    }
    void open(const QByteArray &name)
    {
        zip_fileinfo info{};
        const QDateTime now = QDateTime::currentDateTime();
        info.tmz_date = tm_zip{uInt(now.time().second()), uInt(now.time().minute()),    uInt(now.time().hour()),
                               uInt(now.date().day()),    uInt(now.date().month() - 1), uInt(now.date().year())};
        if (zipOpenNewFileInZip64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_SPEED, 0) != ZIP_OK)
            throw std::runtime_error("The workbook could not be written");
    }
    void put(const QByteArray &bytes)
    {
        m_buffer += bytes;
        flush();
    }
    void flush()
    {
        if (!m_buffer.isEmpty() &&
            zipWriteInFileInZip(m_zip, m_buffer.constData(), unsigned(m_buffer.size())) != ZIP_OK)
            throw std::runtime_error("The workbook could not be written");
        m_buffer.resize(0); // keeps its room for the next rows
    }
    void close()
    {
        flush();
        if (zipCloseFileInZip(m_zip) != ZIP_OK)
            throw std::runtime_error("The workbook could not be written");
    }
    void part(const char *name, const QByteArray &xml)
    {
        open(name);
        put(xml);
        close();
    }

    zipFile m_zip = nullptr;
    QStringList m_sheets;
    QByteArray m_buffer;
    qint64 m_row = 0;
    int m_column = 0;
};

void writeCell(ExportSchema::ExportDates &dates, WorkbookWriter &book, const QJsonValue &value, ExportFieldType type)
{
    if (value.isNull() || value.isUndefined())
        return book.skip();
    if (type == ExportFieldType::Date)
        return book.text(dates.text(value));
    if (value.isDouble())
        return book.number(value.toDouble());
    if (value.isBool())
        return book.text(value.toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
    if ((type == ExportFieldType::Money || type == ExportFieldType::Number) && value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return book.number(number);
    }
    book.text(ExportSchema::plainText(value));
}

} // namespace

void writeXlsx(const QList<ExportTable> &tables, const QString &path, const std::function<void(int)> &afterTable)
{
    WorkbookWriter book(path);
    for (int i = 0; i < tables.size(); ++i) {
        const ExportTable &table = tables.at(i);
        if (!table.rows.isEmpty()) {
            book.beginSheet(sheetName(table.title));
            book.beginRow();
            for (const ResolvedColumn &column : table.columns)
                book.text(column.title);
            book.endRow();
            ExportSchema::ExportDates dates;
            for (const QJsonObject &row : table.rows) {
                book.beginRow();
                for (const ResolvedColumn &column : table.columns)
                    writeCell(dates, book, row.value(column.key), column.type);
                book.endRow();
            }
            if (table.totals) {
                book.beginRow();
                book.text(table.totalsLabel);
                for (int c = 1; c < table.columns.size(); ++c)
                    writeCell(dates, book, table.totals->value(table.columns.at(c).key), table.columns.at(c).type);
                book.endRow();
            }
            book.endSheet();
        }
        if (afterTable)
            afterTable(i);
    }
    if (book.sheets() == 0) { // the one default sheet
        book.beginSheet(QStringLiteral("Sheet1"));
        book.endSheet();
    }
    book.finish();
}

namespace {

constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kSide = 28;
constexpr double kTop = 32 + 18;    // the margin and the running head
constexpr double kBottom = 32 + 18; // the margin and the page number
constexpr double kCellPadding = 2;
constexpr double kMinRowHeight = 14;

QFont font(double points, bool bold = false)
{
    QFont f(QStringLiteral("Noto Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A row of a table with each cell's text broken into the lines its width holds: at word
// boundaries, and inside a word longer than the cell.
struct WrappedRow {
    QList<QStringList> cells;
    qsizetype lineCount = 1;
    bool bold = false;
    bool header = false;
};

QStringList wrapped(const QString &text, const QFont &f, QPaintDevice *device, double width)
{
    QStringList lines;
    QTextLayout layout(text, f, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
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
    qsizetype firstLine = 0;
    qsizetype lines = 0;
    double spaceBefore = 0;
    double height = 0;
    int page = 0;
    double y = 0;
};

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
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle(title);

    const double width = kPageWidth - 2 * kSide;
    const QFont body = font(9);
    const QFont bold = font(9, true);
    const double lineHeight = QFontMetricsF(body, &writer).lineSpacing();

    // Every table row with its cells broken into lines.
    QList<WrappedRow> rows;
    const auto wrapRow = [&](const QStringList &cells, bool isBold, bool isHeader) {
        WrappedRow w;
        w.bold = isBold;
        w.header = isHeader;
        const double cellWidth = width / std::max<qsizetype>(1, cells.size()) - 2 * kCellPadding;
        for (const QString &cell : cells) {
            w.cells << wrapped(cell, isBold ? bold : body, &writer, cellWidth);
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
    for (int t = 0; t < tables.size(); ++t) {
        const ExportTable &table = tables.at(t);
        flow.append({Piece::Heading, t, -1, 0, 0, 16, 20});
        if (table.rows.isEmpty()) {
            flow.append({Piece::None, t, -1, 0, 0, 6, 14});
            continue;
        }
        QStringList header;
        for (const ResolvedColumn &c : table.columns)
            header << c.title;
        flow.append({Piece::Row, t, wrapRow(header, true, true), 0, 0, 6, 0});
        for (const QJsonObject &row : table.rows) {
            QStringList cells;
            for (const ResolvedColumn &c : table.columns)
                cells << ExportSchema::formatCell(row.value(c.key), c.type, money);
            flow.append({Piece::Row, t, wrapRow(cells, false, false), 0, 0, 0, 0});
        }
        if (table.totals) {
            QStringList cells{table.totalsLabel};
            for (qsizetype c = 1; c < table.columns.size(); ++c)
                cells << ExportSchema::formatCell(table.totals->value(table.columns.at(c).key),
                                                  table.columns.at(c).type, money);
            flow.append({Piece::Row, t, wrapRow(cells, true, false), 0, 0, 0, 0});
        }
    }

    QList<Piece> pieces;
    int page = 0;
    double y = kTop;
    const double bottom = kPageHeight - kBottom;
    const auto newPage = [&] {
        ++page;
        y = kTop;
    };
    for (Piece piece : std::as_const(flow)) {
        if (piece.kind != Piece::Row) {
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
            qsizetype fit = qsizetype((bottom - y - 2 * kCellPadding) / lineHeight);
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
            if (first < row.lineCount)
                newPage();
        }
    }
    const int pages = page + 1;

    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("The report could not be started");
    const QColor grey(0x75, 0x75, 0x75);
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
            const double cellWidth = width / std::max<qsizetype>(1, row.cells.size());
            for (qsizetype c = 0; c < row.cells.size(); ++c) {
                const QStringList &lines = row.cells.at(c);
                for (qsizetype l = piece.firstLine; l < piece.firstLine + piece.lines && l < lines.size(); ++l) {
                    const QRectF line(kSide + c * cellWidth + kCellPadding,
                                      piece.y + kCellPadding + (l - piece.firstLine) * lineHeight,
                                      cellWidth - 2 * kCellPadding, lineHeight);
                    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, lines.at(l));
                }
            }
            if (!row.header) {
                painter.setPen(QColor(0xDD, 0xDD, 0xDD));
                painter.drawLine(QPointF(kSide, piece.y + piece.height),
                                 QPointF(kSide + width, piece.y + piece.height));
            }
            break;
        }
        }
    }
    if (!painter.end())
        throw std::runtime_error("The report could not be finished");
    buffer.close();
    return bytes;
}

} // namespace DataExport

QCoro::Task<QString> DataExportService::build(QString folder, PdfBuilder pdf, ExportFormat format, Progress progress,
                                              QList<ExportTable> tables)
{
    auto report = [&](double fraction, ExportStage stage) {
        if (progress)
            progress(ExportProgress{fraction, stage});
    };
    report(0.1, ExportStage::Building);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The export folder could not be created");
    const QString path = QDir(folder).filePath(QStringLiteral("kivo-data-export-%1.%2")
                                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                                   .arg(DataExport::extension(format)));
    const int n = int(tables.size());
    switch (format) {
    case ExportFormat::Csv: {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("The export file could not be opened");
        // Table by table, straight into the file; the event loop gets a turn between tables.
        DataExport::writeCsvBom(file);
        for (int i = 0; i < n; ++i) {
            DataExport::writeCsvTable(tables.at(i), file);
            report(0.1 + 0.75 * (i + 1) / n, ExportStage::Building);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        report(0.92, ExportStage::Writing);
        if (!file.commit())
            throw std::runtime_error("The export file could not be saved");
        break;
    }
    case ExportFormat::Excel: {
        DataExport::writeXlsx(tables, path, [&](int i) { report(0.1 + 0.75 * (i + 1) / n, ExportStage::Building); });
        report(0.92, ExportStage::Writing);
        break;
    }
    case ExportFormat::Pdf: {
        report(0.35, ExportStage::Building);
        const QByteArray bytes = pdf();
        report(0.9, ExportStage::Building);
        report(0.92, ExportStage::Writing);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error("The export file could not be saved");
        break;
    }
    }
    report(1.0, ExportStage::Done);
    co_return path;
}
