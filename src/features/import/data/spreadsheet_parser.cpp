/*
 * Reads a CSV file or a zipped XML workbook into one header row and data rows of the same width.
 * parse() picks the reader by the file's extension, or tries both when the extension says nothing,
 * and shape() gives the rows of either reader their final form. For a workbook, the sheet list,
 * shared strings and cell styles are read first, because the cells refer to them by position.
 * Limits on size, rows, columns and cells are checked while reading, so that an oversized file is
 * refused before it fills the memory. Errors leave parse() as a SpreadsheetParseException with one
 * of the codes below.
 */
#include "features/import/data/spreadsheet_parser.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>

#include <cmath>
#include <cstring>
#include <minizip/unzip.h>

namespace {

// The codes a SpreadsheetParseException carries. parse() compares kTooLarge and kTooManyRows to
// decide whether a second reader may be tried.
const QString kEmptyFile = QStringLiteral("EMPTY_FILE");
const QString kNoRows = QStringLiteral("NO_ROWS");
const QString kParseFailed = QStringLiteral("PARSE_FAILED");
const QString kTooManyRows = QStringLiteral("TOO_MANY_ROWS");
const QString kTooLarge = QStringLiteral("TOO_LARGE");

using namespace SpreadsheetLimits;

// Covers the Unicode spaces, among them the no-break space (0xA0), and also the byte order mark
// 0xFEFF, which QString::trimmed leaves in place.
bool isTrimmed(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
           c == 0xFEFF;
}

// Being [[noreturn]], it ends the path it is called on: code after a failed check may rely on the
// checked value.
[[noreturn]] void fail(const QString &code)
{
    throw SpreadsheetParseException(code);
}

// ---- the shape every reader's rows take ---------------------------------------------------------

SpreadsheetData shape(const QList<QStringList> &raw)
{
    // The first row with any text becomes the header, wherever it stands; blank rows before,
    // between and after are dropped.
    QList<QStringList> rows;
    rows.reserve(raw.size());
    for (const QStringList &row : raw) {
        QStringList cells;
        cells.reserve(row.size());
        bool blank = true;
        for (const QString &cell : row) {
            cells.append(SpreadsheetParser::trim(cell));
            blank = blank && cells.constLast().isEmpty();
        }
        if (!blank)
            rows.append(std::move(cells));
    }
    if (rows.isEmpty())
        fail(kNoRows);
    SpreadsheetData data;
    data.headers = rows.takeFirst();
    // The header alone sets the width, so a reader must deliver it wide enough for every column
    // that is to be kept.
    const qsizetype width = data.headers.size();
    // Every data row becomes as wide as the header: the table is bounded as a whole.
    if (width * std::max<qsizetype>(rows.size(), 1) > kMaxCells)
        fail(kTooLarge);
    data.rows.reserve(rows.size());
    for (QStringList &row : rows) {
        // Cuts or pads: under a header of 3 columns, a row of 5 loses its last two and a row of 2
        // gains an empty cell. Later code can then index any header column in any row.
        row.resize(width);
        // A row filled only beyond the header's columns holds nothing that is read.
        if (std::all_of(row.cbegin(), row.cend(), [](const QString &cell) { return cell.isEmpty(); }))
            continue;
        data.rows.append(std::move(row));
    }
    // A file with a header and nothing under it counts as having no rows.
    if (data.rows.isEmpty())
        fail(kNoRows);
    return data;
}

// The filled rows of a file as it is read, within the bounds: a row is kept from its first
// filled cell on, as wide as its last filled cell, so nothing is allocated for the empty
// rows and columns a file declares or skips.
class FilledRows {
public:
    // Cells must come row by row. An index is only compared with the previous one, so returning to
    // an earlier row would open a new row instead of continuing the old one.
    void set(int rowIndex, int column, const QString &text)
    {
        // The sheet is as wide as its last cell, filled or not, within the column bound.
        if (column < kMaxColumns)
            m_width = std::max(m_width, column + 1);
        // An empty cell has by now widened the sheet at most; it opens no row and takes no space.
        // Beyond the column bound an empty cell is ignored, while a filled one refuses the file.
        if (text.isEmpty())
            return;
        if (column >= kMaxColumns)
            fail(kTooLarge);
        if (rowIndex != m_lastRow) {
            if (m_rows.size() > kMaxRows) // the header and kMaxRows data rows already
                fail(kTooManyRows);
            m_rows.append(QStringList());
            m_lastRow = rowIndex;
        }
        QStringList &row = m_rows.last();
        if (row.size() <= column) {
            // Counts the gaps as well: with cells in A and D only, the row grows by 1 and then by
            // 3, so it uses 4 of the allowed cells.
            m_spanned += column + 1 - row.size();
            if (m_spanned > kMaxCells)
                fail(kTooLarge);
            row.resize(column + 1);
        }
        row[column] = text;
    }
    // The rows; the first (the header) as wide as the sheet.
    QList<QStringList> take()
    {
        // shape() cuts every row to the header's width. If the header fills A and B but the sheet
        // reaches D, the header gets two empty names here, and the data in C and D survives.
        if (!m_rows.isEmpty() && m_rows.first().size() < m_width)
            m_rows.first().resize(m_width);
        // The rows are moved out, so this is called once, after the last set().
        return std::move(m_rows);
    }

private:
    QList<QStringList> m_rows;
    int m_width = 0;
    // Cells allocated over all rows, empty ones between filled ones included.
    qsizetype m_spanned = 0;
    // No real index is -1, so the first filled cell opens a row.
    int m_lastRow = -1;
};

// ---- the workbook's zip container, read from memory through minizip ------------------------------

struct MemoryFile {
    // Borrowed, not owned: the byte array must outlive every read.
    const QByteArray *bytes = nullptr;
    ZPOS64_T pos = 0;
};

// Nothing is opened. The opaque pointer is the MemoryFile itself, and returning it makes it the
// `stream` the other callbacks receive; the file name is ignored.
voidpf ZCALLBACK memOpen(voidpf opaque, const void *, int)
{
    return opaque;
}

// Near the end it returns fewer bytes than asked for, and 0 once the end is reached.
uLong ZCALLBACK memRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *f = static_cast<MemoryFile *>(stream);
    const auto total = static_cast<ZPOS64_T>(f->bytes->size());
    if (f->pos >= total)
        return 0;
    const uLong n = static_cast<uLong>(std::min<ZPOS64_T>(size, total - f->pos));
    std::memcpy(buf, f->bytes->constData() + f->pos, n);
    f->pos += n;
    return n;
}

// Reports no bytes written: the archive is only read.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream)
{
    return static_cast<MemoryFile *>(stream)->pos;
}

// The end itself is a valid position, from which memRead returns 0. A target beyond it gives -1
// and leaves the position as it was.
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *f = static_cast<MemoryFile *>(stream);
    const auto total = static_cast<ZPOS64_T>(f->bytes->size());
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = f->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = total;
    if (base + offset > total)
        return -1;
    f->pos = base + offset;
    return 0;
}

// There is nothing to release, since the bytes belong to the caller.
int ZCALLBACK memClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

// Opens the archive for its own lifetime and adds up what is inflated from it. The bytes given to
// the constructor must outlive the object.
class ZipArchive {
public:
    explicit ZipArchive(const QByteArray &bytes) : m_file{&bytes, 0}
    {
        zlib_filefunc64_def io{};
        io.zopen64_file = memOpen;
        io.zread_file = memRead;
        io.zwrite_file = memWrite;
        io.ztell64_file = memTell;
        io.zseek64_file = memSeek;
        io.zclose_file = memClose;
        io.zerror_file = memError;
        // minizip keeps this address for all later calls, so the object must stay where it was
        // built. The deleted copy operations below, which also rule out moves, ensure that.
        io.opaque = &m_file;
        m_zip = unzOpen2_64("workbook", &io);
        if (!m_zip)
            fail(kParseFailed);
    }
    ~ZipArchive()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The inflated entry, or none when the archive has no such entry. The size the archive
    // declares is checked before inflating, and what is inflated is counted as it comes (an
    // archive may declare less than it holds).
    std::optional<QByteArray> read(const QString &name)
    {
        // The 2 asks minizip for a comparison that ignores case, so an entry stored as
        // "XL/Workbook.xml" is found too.
        if (unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK)
            return std::nullopt;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            fail(kParseFailed);
        // Two bounds apply: one for this part alone, one for everything inflated so far together
        // with it.
        if (info.uncompressed_size > kMaxPartBytes || m_inflated + info.uncompressed_size > kMaxWorkbookBytes)
            fail(kTooLarge);
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            fail(kParseFailed);
        QByteArray out;
        // At most 4 MiB is reserved on the strength of the declared size; beyond that the buffer
        // grows with the data that really arrives.
        out.reserve(static_cast<qsizetype>(std::min<quint64>(info.uncompressed_size, 4ULL * 1024 * 1024)));
        char buffer[64 * 1024];
        for (;;) {
            // A negative count is an error and 0 is the end of the entry. The entry is closed
            // before each failure is thrown.
            const int n = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
            if (n < 0) {
                unzCloseCurrentFile(m_zip);
                fail(kParseFailed);
            }
            if (n == 0)
                break;
            out.append(buffer, n);
            m_inflated += static_cast<quint64>(n);
            if (static_cast<quint64>(out.size()) > kMaxPartBytes || m_inflated > kMaxWorkbookBytes) {
                unzCloseCurrentFile(m_zip);
                fail(kTooLarge);
            }
        }
        // Closing is a check as well: after a complete read minizip compares the checksum here and
        // reports a mismatch, which marks a damaged entry.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK)
            fail(kParseFailed);
        return out;
    }

private:
    MemoryFile m_file;
    unzFile m_zip = nullptr;
    quint64 m_inflated = 0; // bytes inflated from every part read so far
};

// Called after each reading loop, since QXmlStreamReader ends its loop on an error as it does at
// the end. A document that merely breaks off is accepted with what was read up to there.
void checkXml(const QXmlStreamReader &xml)
{
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        fail(kParseFailed);
}

// ---- the workbook's parts ---------------------------------------------------------------------------

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

struct WorkbookInfo {
    QStringList sheetPaths; // in the workbook's order
    bool date1904 = false;
};

// Turns a relationship's target into an entry name of the archive. "/xl/a.xml" becomes "xl/a.xml",
// "worksheets/a.xml" becomes "xl/worksheets/a.xml", and "../a.xml" first becomes "xl/../a.xml" and
// then "a.xml".
QString resolveTarget(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString path = QStringLiteral("xl/") + target;
    // "xl/../x" style targets
    while (path.contains(QLatin1String("/../"))) {
        const qsizetype at = path.indexOf(QLatin1String("/../"));
        // The folder before "/../" is removed together with it; when no slash precedes that
        // folder, the result is -1 and the removal starts at the path's beginning.
        const qsizetype parent = path.lastIndexOf(QLatin1Char('/'), at - 1);
        path.remove(parent + 1, at + 4 - (parent + 1));
    }
    return path;
}

// The workbook names its sheets by relationship id only, so the ids are first mapped to paths.
// Without the relationships part the list of sheets stays empty, which readWorkbookRows reports as
// no rows.
WorkbookInfo readWorkbookInfo(ZipArchive &zip)
{
    const auto workbook = zip.read(QStringLiteral("xl/workbook.xml"));
    // An archive without this part is no workbook, whatever its extension says.
    if (!workbook)
        fail(kParseFailed);
    QHash<QString, QString> targets;
    if (const auto rels = zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader xml(*rels);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship"))
                targets.insert(xml.attributes().value(QLatin1String("Id")).toString(),
                               xml.attributes().value(QLatin1String("Target")).toString());
        }
        checkXml(xml);
    }
    WorkbookInfo info;
    QXmlStreamReader xml(*workbook);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("workbookPr")) {
            const auto v = xml.attributes().value(QLatin1String("date1904"));
            info.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            // The id attribute belongs to the relationships namespace and is not found by its bare
            // name.
            const QString rid = xml.attributes().value(kRelNs, QLatin1String("id")).toString();
            const QString target = targets.value(rid);
            // A sheet whose id has no target is left out; the others keep their order.
            if (!target.isEmpty())
                info.sheetPaths.append(resolveTarget(target));
        }
    }
    checkXml(xml);
    return info;
}

// Cells refer to these texts by position, so every entry is appended, even an empty one; skipping
// one would shift all that follow. A workbook without this part gives an empty list.
QStringList readSharedStrings(ZipArchive &zip)
{
    QStringList strings;
    const auto bytes = zip.read(QStringLiteral("xl/sharedStrings.xml"));
    if (!bytes)
        return strings;
    QXmlStreamReader xml(*bytes);
    QString current;
    // Depth inside phonetic runs (rPh). Their text is a reading aid and would otherwise be mixed
    // into the cell's own text.
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si"))
                current.clear();
            else if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                current += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("si")) {
                if (strings.size() >= kMaxCells)
                    fail(kTooLarge);
                strings.append(current);
            } else if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    checkXml(xml);
    return strings;
}

enum class NumberKind { plain, date, time };

// Tells from the letters of a format code whether a number is shown as a date or a time. Anything
// without such letters is a plain number.
NumberKind kindOfFormatCode(QString code)
{
    // Removes quoted text, escaped characters and bracketed parts before looking for letters: the
    // "d" in "[Red]0.00" would otherwise make it a date. Elapsed-time brackets such as "[h]" are
    // kept, since they do mean a time.
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|\\\\.|\\[(?![hHmMsS]+\\])[^\\]]*\\]"));
    code.remove(quoted);
    code = code.toLower();
    const bool datePart = code.contains(QLatin1Char('d')) || code.contains(QLatin1Char('y'));
    const bool timePart = code.contains(QLatin1Char('h')) || code.contains(QLatin1Char('s'));
    // A date wins over a time, because the date text carries the time of day too: "dd/mm/yyyy
    // hh:mm" is a date.
    if (datePart)
        return NumberKind::date;
    if (timePart)
        return NumberKind::time;
    // "m" is a month or a minute. Minutes come with hours or seconds, which have been handled
    // above, so what is left is a month.
    if (code.contains(QLatin1Char('m')))
        return NumberKind::date;
    return NumberKind::plain;
}

// Built-in formats need not be spelled out in the styles part, so their kind follows from the id:
// 14 is a date, 20 a time, 2 a plain number.
NumberKind kindOfBuiltIn(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::time;
    return NumberKind::plain;
}

// The kind of number each cell style shows, by style index.
QList<NumberKind> readStyles(ZipArchive &zip)
{
    QList<NumberKind> kinds;
    const auto bytes = zip.read(QStringLiteral("xl/styles.xml"));
    if (!bytes)
        return kinds;
    // Filled before it is needed, as the file format puts the number formats ahead of the cell
    // formats.
    QHash<int, NumberKind> custom;
    QXmlStreamReader xml(*bytes);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                custom.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                              kindOfFormatCode(xml.attributes().value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                // Only the xf elements inside cellXfs are numbered by the cells. The styles part
                // has others, in cellStyleXfs, and counting those would shift every index.
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                if (kinds.size() >= kMaxCells)
                    fail(kTooLarge);
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                // A format the workbook defines itself goes before the built-in meaning of the
                // same id.
                kinds.append(custom.contains(id) ? custom.value(id) : kindOfBuiltIn(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    checkXml(xml);
    return kinds;
}

// Writes a stored number in one form: "007" becomes "7", "1.50" becomes "1.5" and "1E3" becomes
// "1000.0". Text that is not a finite number comes back unchanged.
QString numberText(const QString &v)
{
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    if (whole.match(v).hasMatch()) {
        bool ok = false;
        // Whole numbers do not pass through a double, which would lose digits in long ones. Those
        // beyond 64 bits fall through to the double below.
        const qlonglong n = v.toLongLong(&ok);
        if (ok)
            return QString::number(n);
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return v;
    QString text = QString::number(d, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Turns a count of days into an ISO date and time, the fraction being the time of day: in the 1900
// system 45292.5 gives 2024-01-01T12:00:00.000Z. Using UTC keeps clock changes out of the sum.
QString serialDateText(double serial, bool date1904)
{
    // The 1900 system counts a 29 February 1900 that never existed, as day 60. Before it, day 1 is
    // 1 January from a base of 31 December; after it the base moves back one day, so that 61 gives
    // 1 March.
    QDate base = date1904 ? QDate(1904, 1, 1) : (serial < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    const qint64 ms = std::llround(serial * 86'400'000.0);
    const QDateTime t(base, QTime(0, 0), Qt::UTC);
    return t.addMSecs(ms).toString(Qt::ISODateWithMs);
}

QString serialTimeText(double serial)
{
    // Whole days stay in the total, so the hours can pass 24: 0.75 gives "18:00:00" and 1.5 gives
    // "36:00:00".
    const qint64 seconds = std::llround((serial - std::floor(serial)) * 86'400.0 + std::floor(serial) * 86'400.0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// "B12" -> 1; -1 without letters.
int columnOf(QStringView ref)
{
    // Letters are digits in base 26 with A as 1, and the result is lowered by one to start at 0:
    // "AB" is 1 * 26 + 2 - 1 = 27.
    int col = 0;
    int letters = 0;
    for (const QChar c : ref) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            col = col * 26 + (u - 'A' + 1);
        else if (u >= 'a' && u <= 'z')
            col = col * 26 + (u - 'a' + 1);
        else
            break;
        // A fifth letter ends the reading with -1, which also keeps the sum well within an int.
        if (++letters > 4)
            return -1;
    }
    return letters == 0 ? -1 : col - 1;
}

// Holds references to the lists readWorkbookRows owns, so it must not outlive that call.
struct SheetContext {
    const QStringList &shared;
    const QList<NumberKind> &styles;
    bool date1904 = false;
};

// The cell's type decides which of the raw texts counts and how it is read. A type not named here,
// or none, is a number, and its style then tells whether it is shown as a date or a time.
QString cellText(const QString &type, const QString &value, const QString &inlineText, int style,
                 const SheetContext &ctx)
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        // An index that is unreadable or outside the list gives an empty cell, not an error.
        return ok && i >= 0 && i < ctx.shared.size() ? SpreadsheetParser::trim(ctx.shared.at(i)) : QString();
    }
    if (type == QLatin1String("inlineStr"))
        return SpreadsheetParser::trim(inlineText);
    // A formula's text result and an error value are kept as written.
    if (type == QLatin1String("str") || type == QLatin1String("e"))
        return SpreadsheetParser::trim(value);
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true")
                   ? QStringLiteral("true")
                   : QStringLiteral("false");
    if (type == QLatin1String("d")) {
        // An ISO date is brought to UTC, in the same form serialDateText gives; one that cannot be
        // read stays as its text.
        QDateTime t = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
        if (!t.isValid())
            return SpreadsheetParser::trim(value);
        return t.toUTC().toString(Qt::ISODateWithMs);
    }
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    // A missing style (-1) or an unknown index means a plain number.
    const NumberKind kind = style >= 0 && style < ctx.styles.size() ? ctx.styles.at(style) : NumberKind::plain;
    if (kind != NumberKind::plain) {
        bool ok = false;
        const double serial = v.toDouble(&ok);
        // A serial that is negative or too large to be taken as a date falls through and is shown
        // as a number.
        if (ok && std::isfinite(serial) && serial >= 0 && serial < 3'000'000)
            return kind == NumberKind::date ? serialDateText(serial, ctx.date1904) : serialTimeText(serial);
    }
    return numberText(v);
}

// The last column of a range reference ("A1:XFD1048576" -> 16383); -1 when it has none.
int lastColumnOf(QStringView ref)
{
    // Without a colon the reference is a single cell, which is then also the last one.
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    return columnOf(colon >= 0 ? ref.mid(colon + 1) : ref);
}

struct SheetRows {
    QList<QStringList> rows; // the filled rows, in order
    bool hasRow = false;     // a cell was met, filled or not
};

// The sheet's filled rows, first to last. Row and column numbers are bounded as they are
// met; a cell beyond the bounds refuses the file.
SheetRows readSheet(const QByteArray &bytes, const SheetContext &ctx)
{
    // Walks the sheet once, element by element. A cell's parts are collected as they come and
    // turned into text at its end tag, because the type, value and formula are only complete
    // there.
    SheetRows out;
    FilledRows rows;
    QXmlStreamReader xml(bytes);
    int rowIndex = -1;
    int col = -1;
    QString type, value, inlineText, formula;
    bool hasFormula = false;
    int style = -1;
    bool inCell = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("dimension")) {
                // What the sheet declares is checked before any of its cells is read.
                if (lastColumnOf(xml.attributes().value(QLatin1String("ref"))) >= kMaxColumns)
                    fail(kTooLarge);
            } else if (name == QLatin1String("row")) {
                bool ok = false;
                const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
                // Indexes start at 0 and only ever rise, which FilledRows::set needs. A row
                // without a number, or with one not above the previous, takes the next place:
                // after index 4, a row numbered 3 gets max(2, 5) = 5.
                rowIndex = ok && r > 0 ? std::max(r - 1, rowIndex + 1) : rowIndex + 1;
                if (rowIndex > 1'048'576)
                    fail(kParseFailed);
                col = -1;
            } else if (name == QLatin1String("c") && rowIndex >= 0) {
                const int c = columnOf(xml.attributes().value(QLatin1String("r")));
                // A cell without a readable reference stands directly right of the previous one;
                // `col` goes back to -1 with each row, so the first lands in column 0.
                col = c >= 0 ? c : col + 1;
                if (col > 16'384)
                    fail(kParseFailed);
                type = xml.attributes().value(QLatin1String("t")).toString();
                bool ok = false;
                style = xml.attributes().value(QLatin1String("s")).toInt(&ok);
                if (!ok)
                    style = -1;
                // These variables live across cells, so without the reset an empty cell would show
                // the text of the one before it.
                value.clear();
                inlineText.clear();
                formula.clear();
                hasFormula = false;
                inCell = true;
            } else if (inCell && name == QLatin1String("v")) {
                value = xml.readElementText();
            } else if (inCell && name == QLatin1String("f")) {
                hasFormula = true;
                formula = xml.readElementText();
            } else if (inCell && name == QLatin1String("is")) {
                QString text;
                // Reads up to the closing tag of the inline text, joining its runs and skipping
                // phonetic ones, as readSharedStrings does.
                while (!(xml.isEndElement() && xml.name() == QLatin1String("is")) && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == QLatin1String("rPh"))
                        xml.skipCurrentElement();
                    else if (xml.isStartElement() && xml.name() == QLatin1String("t"))
                        text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                }
                inlineText = text;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c") && inCell) {
            inCell = false;
            // Set even for an empty cell: readWorkbookRows settles on the first sheet that has any
            // cell at all.
            out.hasRow = true;
            // A formula the file holds no result for is its formula, which no number reads.
            const bool uncomputed = hasFormula && value.trimmed().isEmpty() && type != QLatin1String("inlineStr");
            const QString text = uncomputed ? QStringLiteral("=") + SpreadsheetParser::trim(formula)
                                            : cellText(type, value, inlineText, style, ctx);
            rows.set(rowIndex, col, SpreadsheetParser::trim(text));
        }
    }
    checkXml(xml);
    out.rows = rows.take();
    return out;
}

} // namespace

// m_what is made from m_code, as the parameter has been moved from by then; m_code must therefore
// be declared first in the class.
SpreadsheetParseException::SpreadsheetParseException(QString code) : m_code(std::move(code)), m_what(m_code.toUtf8()) {}

QString SpreadsheetParser::trim(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1).unicode()))
        --end;
    // Text with nothing to trim is returned as it is, without building a new string.
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

namespace {

// The text of a CSV file: UTF-16 when it starts with a UTF-16 byte order mark, or when,
// without one, one byte in every pair of its start is zero (what UTF-16 makes of Latin text);
// else UTF-8, read leniently.
QString csvText(const QByteArray &bytes)
{
    // `skip` is the length of the byte order mark, which must not become part of the first header.
    const auto utf16 = [&bytes](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decode(encoding);
        return QString(decode(QByteArrayView(bytes.constData() + skip, bytes.size() - skip)));
    };
    if (bytes.startsWith("\xFF\xFE"))
        return utf16(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return utf16(QStringConverter::Utf16BE, 2);
    // Up to 512 bytes, rounded down to an even number so that the loop always has whole pairs.
    const qsizetype sample = std::min<qsizetype>(bytes.size(), 512) & ~qsizetype(1);
    if (sample >= 4) {
        qsizetype zeroEven = 0;
        qsizetype zeroOdd = 0;
        for (qsizetype i = 0; i < sample; i += 2) {
            zeroEven += bytes.at(i) == 0;
            zeroOdd += bytes.at(i + 1) == 0;
        }
        const qsizetype pairs = sample / 2;
        // In little-endian order a Latin letter has its zero in the second byte: "a,b" is 61 00 2C
        // 00 62 00, three pairs with three zeros there and none in first place. Half of the pairs
        // is enough, so that some other letters may occur.
        if (zeroEven == 0 && zeroOdd * 2 >= pairs)
            return utf16(QStringConverter::Utf16LE, 0);
        if (zeroOdd == 0 && zeroEven * 2 >= pairs)
            return utf16(QStringConverter::Utf16BE, 0);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

QList<QStringList> SpreadsheetParser::readCsvRows(const QByteArray &bytes)
{
    QString text = csvText(bytes);
    // A text file holds no control characters but tabs and line ends: one that does is not a
    // spreadsheet (a picture, a document, a damaged file) and reading it would give columns
    // of noise.
    for (const QChar ch : std::as_const(text)) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f)
            fail(kParseFailed);
    }
    // The pairs go first; replacing a single "\r" earlier would turn each Windows line end into
    // two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // Only filled rows are kept (a blank one is dropped by the shaping anyway), within the
    // bounds; a row's fields are counted as they come.
    QList<QStringList> rows;
    qsizetype cells = 0;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    // Appends the field but does not clear it; the loop does that where more text follows.
    const auto keepField = [&] {
        if (row.size() >= kMaxColumns)
            fail(kTooLarge);
        row.append(field);
    };
    // Blank rows return before anything is counted, so they use up neither the row bound nor the
    // cell bound.
    const auto keepRow = [&] {
        bool blank = true;
        for (const QString &cell : std::as_const(row))
            blank = blank && trim(cell).isEmpty();
        if (blank)
            return;
        if (rows.size() > kMaxRows) // the header and kMaxRows data rows already
            fail(kTooManyRows);
        cells += row.size();
        if (cells > kMaxCells)
            fail(kTooLarge);
        rows.append(row);
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Inside quotes, commas and line ends are plain text, and a doubled quote stands for one:
        // "a ""b"", c" is the single field a "b", c.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            keepField();
            field.clear();
            // A comma always starts another field, so "a," ends as two fields, the second one
            // empty.
            fieldStarted = true;
        } else if (c == QLatin1Char('\n')) {
            // On an empty line nothing has started, so no field is made and no row kept.
            if (fieldStarted || !field.isEmpty() || !row.isEmpty())
                keepField();
            if (!row.isEmpty())
                keepRow();
            row.clear();
            field.clear();
            // A quote opens a quoted field only at the field's beginning; later it is an ordinary
            // character, as in 5" for inches.
            fieldStarted = false;
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // The last line may end without a line break. A quote that was never closed ends here as well,
    // with all text since it as one field.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        keepField();
        keepRow();
    }
    return rows;
}

// Shared strings, styles and the date system are read before any sheet, because cellText needs
// them to make sense of a cell.
QList<QStringList> SpreadsheetParser::readWorkbookRows(const QByteArray &bytes)
{
    ZipArchive zip(bytes);
    const WorkbookInfo info = readWorkbookInfo(zip);
    const QStringList shared = readSharedStrings(zip);
    const QList<NumberKind> styles = readStyles(zip);
    const SheetContext ctx{shared, styles, info.date1904};
    // Sheets are tried in the workbook's order and the first one with a cell is used, even if its
    // cells are all empty. One whose part is not in the archive is passed over.
    for (const QString &path : info.sheetPaths) {
        const auto sheet = zip.read(path);
        if (!sheet)
            continue;
        SheetRows read = readSheet(*sheet, ctx);
        if (read.hasRow)
            return std::move(read.rows);
    }
    fail(kNoRows);
}

// The extension, in any case, picks the reader. Empty and oversized files are refused before their
// content is looked at.
SpreadsheetData SpreadsheetParser::parse(const QByteArray &bytes, const QString &fileName)
{
    if (bytes.isEmpty())
        fail(kEmptyFile);
    if (bytes.size() > kMaxFileBytes)
        fail(kTooLarge);
    const QString name = fileName.toLower();
    try {
        if (name.endsWith(QLatin1String(".csv")))
            return shape(readCsvRows(bytes));
        // Both extensions go to the same zip reader, so a file that is not a zip archive fails
        // here and is not tried as text.
        if (name.endsWith(QLatin1String(".xlsx")) || name.endsWith(QLatin1String(".xls")))
            return shape(readWorkbookRows(bytes));
        // With an unknown extension the workbook reader goes first and the text reader follows if
        // it fails.
        try {
            return shape(readWorkbookRows(bytes));
        } catch (const SpreadsheetParseException &e) {
            // A workbook beyond the bounds is refused as such, not read again as text.
            if (e.code() == kTooLarge || e.code() == kTooManyRows)
                throw;
            return shape(readCsvRows(bytes));
        } catch (...) {
            return shape(readCsvRows(bytes));
        }
    } catch (const SpreadsheetParseException &) {
        // Errors that already carry a code pass unchanged, including those thrown by the second
        // attempt above; anything else becomes kParseFailed, so callers have one exception type to
        // handle.
        throw;
    } catch (...) {
        fail(kParseFailed);
    }
}
