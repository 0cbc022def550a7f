// The product import: reading CSV and XLSX files (workbooks written by libxlsxwriter), the
// column guess, the row checks, and the import and its undo against kivo-backend over real
// HTTP, with the pull back into a real local database file and the units taken in.
#include "core/error/bootstrap_strings.h"
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/categories/presentation/screens/in_app_camera_screen.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/import/data/product_import.h"
#include "features/import/data/product_import_service.h"
#include "features/import/data/spreadsheet_parser.h"
#include "features/import/presentation/screens/import_products_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fake_cameras.h"
#include "support/fakes.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "support/visible_texts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

namespace {

// The first row fills the optional columns up to the minimum price, and the second leaves
// quantity, low stock alert and category empty. Both rows hold eight cells under nine headers, so
// reading them also shows that a missing last cell (the IMEI) becomes an empty one. Several tests
// compare against these exact values, down to the JSON built from the rows, so a change here has
// to be carried into them.
const QByteArray kTemplate = "Name,Cost price,Selling price,Quantity,Low stock alert,Category,Unit,Min price,IMEI\n"
                             "Rice 5kg,3000,3500,20,5,Food,bag,3200\n"
                             "Haircut,0,2000,,,,Service,\n";

// A valid IMEI (Luhn) and a second one.
const QString kImeiA = QStringLiteral("490154203237518");
const QString kImeiB = QStringLiteral("356938035643809");

using Table = QList<QStringList>;

// A workbook written by libxlsxwriter: a first sheet without rows, then the product sheet
// with text, whole and decimal numbers, a date, booleans and cells left out.
QByteArray writtenWorkbook(const QString &path)
{
    // The workbook owns the sheets and the format made from it, and workbook_close both writes the
    // file and frees them. Nothing exists on disk to read back before that call, and none of these
    // pointers may be used after it.
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    workbook_add_worksheet(wb, "Empty");
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Products");
    // A workbook stores a date as a plain serial number, 45366 for 15 March 2024, and the number
    // format alone marks it as a date. Without this format the cell would be an ordinary amount to
    // a reader.
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    const char *headers[] = {"Name", "Cost", "Selling price", "Quantity", "Added", "Active"};
    for (int c = 0; c < 6; ++c)
        worksheet_write_string(ws, 0, c, headers[c], nullptr);
    // libxlsxwriter counts rows and columns from 0, so row 1 is the second line of the sheet. The
    // spaces around the name are there to be trimmed, and the half in 3500.5 and the negative
    // quantity feed the rounding and the quantity check of the test that reads this file.
    worksheet_write_string(ws, 1, 0, "  Rice 5kg ", nullptr);
    worksheet_write_number(ws, 1, 1, 3000, nullptr);
    worksheet_write_number(ws, 1, 2, 3500.5, nullptr);
    worksheet_write_number(ws, 1, 3, -2, nullptr);
    lxw_datetime when{2024, 3, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 1, 4, &when, date);
    worksheet_write_boolean(ws, 1, 5, 1, nullptr);
    // row 2 left blank; row 3 with cells missing in the middle and at the end
    worksheet_write_string(ws, 3, 0, "Soap", nullptr);
    // Column 1 is skipped here and columns 3 and 4 below, so the file holds no cell at all for
    // them. A reader that packed the cells it finds side by side would put 250 under "Cost"; it
    // has to place them by their reference.
    worksheet_write_number(ws, 3, 2, 250, nullptr);
    worksheet_write_boolean(ws, 3, 5, 0, nullptr);
    worksheet_write_string(ws, 4, 0, "Oil", nullptr);
    workbook_close(wb);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

using Entries = QList<std::pair<QByteArray, QByteArray>>;

// A zip archive of the entries, deflated, as a workbook file is.
QByteArray zipOf(const Entries &entries)
{
    // minizip works on a named file here, so the archive goes through a temporary folder that is
    // deleted with its contents when the function returns. The bytes are therefore read into
    // memory before that.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("w.zip"));
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return {};
    // An empty date in the file info and the default compression are enough for a reader. Names
    // and order are taken over unchanged, so entriesOf followed by zipOf gives an archive with the
    // same parts in the same order.
    for (const auto &[name, data] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 1);
        zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the directory of the archive at its end. Reading the file before this call
    // would give bytes that no zip reader can list.
    zipClose(zip, nullptr);
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entries of a zip archive, in their order.
Entries entriesOf(const QByteArray &bytes)
{
    // The reverse of zipOf, used to change one part of a workbook inside its archive. An archive
    // that cannot be opened gives an empty list, which the mutation run checks for on its seeds.
    QTemporaryDir dir;
    const QString path = dir.filePath("r.zip");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(bytes);
    // The file is closed before minizip opens it by name, since bytes still held in the write
    // buffer of QFile would otherwise be missing from what it reads.
    out.close();
    Entries entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    // The loop ends on whatever is not UNZ_OK, the regular end of the list as well as an error. An
    // entry whose content cannot be opened is still kept, with empty data, so the list mirrors the
    // directory of the archive.
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        QByteArray data;
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[16384];
            // unzReadCurrentFile returns the count of bytes read, 0 at the end of the entry and a
            // negative number on an error, so one comparison with 0 ends the loop in both cases.
            for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
                data.append(buffer, n);
            unzCloseCurrentFile(zip);
        }
        entries.append({QByteArray(name), data});
    }
    unzClose(zip);
    return entries;
}

// The smallest workbook: one sheet of the given rows ("<row>...</row>" XML), with the
// dimension the sheet declares when one is given.
Entries sheetEntries(const QByteArray &rows, const QByteArray &dimension = {})
{
    // The parts are chained by name: the sheet entry carries r:id "rId1", the relationships part
    // maps rId1 to worksheets/sheet1.xml, and that path is relative to the folder xl. Changing one
    // of the three strings alone leaves the sheet out of reach.
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Products\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    // The rows go in as raw XML without any check, so a test can write cells that a spreadsheet
    // program would not, such as a lone cell in the last column. The dimension is a claim of the
    // file about itself and need not agree with the rows.
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!dimension.isEmpty())
        sheet += "<dimension ref=\"" + dimension + "\"/>";
    sheet += "<sheetData>" + rows + "</sheetData></worksheet>";
    // The sheet has to stay the last entry, because nestedEntityWorkbook reaches it with last().
    // There is no part for shared strings or styles, so a text cell must carry its text itself, as
    // textCell does.
    return {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", sheet}};
}

// The text is stored in the cell and is not escaped. That lets nestedEntityWorkbook pass "&e9;"
// and have it stand in the XML as an entity reference; a plain text containing "<" or "&" would
// have to be escaped by the caller.
QByteArray textCell(const QByteArray &ref, const QByteArray &text)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The header row "Name, Cost, Price" of a test sheet.
QByteArray headerRow()
{
    // These three names are ones the column guess maps to name, cost and selling price, so a sheet
    // built on this row has its required columns without any mapping by hand.
    return "<row r=\"1\">" + textCell("A1", "Name") + textCell("B1", "Cost") + textCell("C1", "Price") + "</row>";
}

// A workbook whose sheet declares entities that nest ("billion laughs"): each expands to ten
// of the one before.
QByteArray nestedEntityWorkbook()
{
    // The growth is tenfold per level: e0 is three characters, e1 thirty, and e9 three billion.
    // The archive itself stays tiny, so a reader that expanded the cell would run out of memory on
    // a file of very small size.
    QByteArray doctype = "<!DOCTYPE worksheet [<!ENTITY e0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        doctype += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            doctype += "&e" + QByteArray::number(i - 1) + ";";
        doctype += "\">";
    }
    doctype += "]>";
    Entries entries = sheetEntries(headerRow() + "<row r=\"2\">" + textCell("A2", "&e9;") +
                                   "<c r=\"B2\"><v>1</v></c><c r=\"C2\"><v>2</v></c></row>");
    QByteArray &sheet = entries.last().second;
    // A document type has to stand after the XML declaration and before the root element, so it is
    // put right in front of "<worksheet". Appended anywhere else, the part would be refused for
    // its form and the entities would not be reached.
    sheet.insert(sheet.indexOf("<worksheet"), doctype);
    return zipOf(entries);
}

// Bytes of no file format, as a picture renamed to .csv would be.
QByteArray randomBytes(int size)
{
    // The fixed seed gives the same bytes in each run, so a result on this file can be repeated.
    QRandomGenerator random(20261217);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// With `mark` the text starts with a byte order mark; without it a reader has only the pattern of
// the bytes to go by, since in little-endian UTF-16 a Latin letter is followed by a zero byte.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding, bool mark)
{
    QStringEncoder encode(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encode(text);
}

QByteArray csvOfRows(int rows)
{
    // Rows are numbered from 0 and have different names. The longest line for 100,000 rows, "Item
    // 99999,10,12" with its line end, is 17 bytes, so 24 bytes a row reserve enough to build the
    // text without growing it again and again.
    QByteArray csv = "Name,Cost,Price\n";
    csv.reserve(rows * 24);
    for (int i = 0; i < rows; ++i)
        csv += "Item " + QByteArray::number(i) + ",10,12\n";
    return csv;
}

// A workbook of `rows` products written by libxlsxwriter.
QByteArray workbookOfRows(int rows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.xlsx");
    lxw_workbook_options options{};
    // In this mode libxlsxwriter writes out a finished row instead of keeping the whole sheet in
    // memory, which matters for 100,000 rows. In return the cells must be written row by row from
    // the top, as the loop does; going back to an earlier row would lose the cell.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Products");
    worksheet_write_string(ws, 0, 0, "Name", nullptr);
    worksheet_write_string(ws, 0, 1, "Cost", nullptr);
    worksheet_write_string(ws, 0, 2, "Price", nullptr);
    // Row 0 holds the headers, so products fill rows 1 to `rows` inclusive and their count is
    // exactly the argument.
    for (int r = 1; r <= rows; ++r) {
        worksheet_write_string(ws, r, 0, QByteArray("Item " + QByteArray::number(r)).constData(), nullptr);
        worksheet_write_number(ws, r, 1, 10, nullptr);
        worksheet_write_number(ws, r, 2, 12, nullptr);
    }
    workbook_close(wb);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sparse workbook of a hostile file: one filled cell in the last column of the last row.
QByteArray sparseWorkbook()
{
    // XFD is column 16,384 and 1048576 the last row of a sheet. A table allocated for the declared
    // range would need over 17 billion cells (16,384 times 1,048,576), while the file fills four.
    return zipOf(
        sheetEntries(headerRow() + "<row r=\"1048576\">" + textCell("XFD1048576", "x") + "</row>", "A1:XFD1048576"));
}

// Peak memory of the process so far, in kilobytes.
long peakKilobytes()
{
    // Linux gives this value in kilobytes. It is a high-water mark that does not fall when memory
    // is freed, so the difference of two readings shows how far the code between them pushed the
    // peak, and is 0 when it stayed below an earlier one.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---- mutated files ----------------------------------------------------------------------------

// Bytes and words that often break readers: separators, quotes, line ends, markup, signs,
// exponents, the largest row and column, and numbers beyond every bound.
const QList<QByteArray> kTokens{",",
                                "\"",
                                "\r",
                                "\n",
                                "\r\n",
                                "<",
                                ">",
                                "&",
                                "=",
                                "-",
                                "e",
                                "1e5",
                                "=1+1",
                                "\xEF\xBB\xBF",
                                "\xFF\xFE",
                                "\xC3",
                                QByteArray(1, '\0'),
                                "XFD1048576",
                                "A0",
                                "1048577",
                                "99999999999",
                                "-1",
                                "inlineStr",
                                " t=\"s\"",
                                " t=\"b\"",
                                " s=\"999\"",
                                "<f>A1</f>",
                                "</c>",
                                "<row>",
                                "<c r=\"B2\">"};

// The file with one to four random changes: a bit flipped, a byte replaced, a range deleted,
// copied or moved, a token inserted or put in place of a number, the end cut off.
QByteArray mutated(QByteArray bytes, QRandomGenerator &random)
{
    // The changes are applied one after the other to the result of the one before, so a later one
    // can hit what an earlier one inserted. The random source is passed by reference and moves on,
    // which makes a whole run depend on its seed and on the order of the calls.
    const int changes = 1 + int(random.bounded(4));
    for (int i = 0; i < changes; ++i) {
        const qsizetype size = bytes.size();
        // A position is drawn from the size the bytes had when this change began, and is 0 for
        // empty bytes, since bounded(0) has no valid result. An earlier change can have emptied
        // the file, so each case has to cope with a size of 0.
        const auto at = [&] { return size > 0 ? qsizetype(random.bounded(quint64(size))) : 0; };
        switch (random.bounded(9)) {
        case 0:
            if (size > 0) {
                const qsizetype p = at();
                // One shifted by 0 to 7 selects the bit, so exactly one bit of the byte changes.
                bytes[p] = char(bytes.at(p) ^ char(1 << random.bounded(8)));
            }
            break;
        case 1:
            if (size > 0)
                bytes[at()] = char(random.bounded(256));
            break;
        case 2: {
            const qsizetype p = at();
            // Up to 63 bytes go. A length past the end is cut by QByteArray and a length of 0
            // leaves the file as it is, so no check is needed.
            bytes.remove(p, qsizetype(random.bounded(64)));
            break;
        }
        case 3: {
            const qsizetype p = at();
            const QByteArray copy = bytes.mid(p, qsizetype(random.bounded(256)));
            // The copied range, up to 255 bytes, is put in one to three times at a position of its
            // own, which doubles cells, quotes or tags in places where a reader does not expect
            // them.
            bytes.insert(at(), copy.repeated(1 + int(random.bounded(3))));
            break;
        }
        case 4:
            bytes.insert(at(), kTokens.at(qsizetype(random.bounded(quint64(kTokens.size())))));
            break;
        case 5: {
            // A number of the file (a row, a column, an amount, an index) made hostile.
            qsizetype p = at();
            while (p < size && !(bytes.at(p) >= '0' && bytes.at(p) <= '9'))
                ++p;
            // From a random position the search runs forward to the first digit and then over the
            // whole run of digits, so the number is replaced as a unit: from the middle of "3500"
            // it may take "500" and leave the 3. If no digit follows, p reaches the end and
            // nothing changes.
            qsizetype end = p;
            while (end < size && bytes.at(end) >= '0' && bytes.at(end) <= '9')
                ++end;
            static const QList<QByteArray> numbers{"0",     "1048576", "16384", "99999999999999999999",
                                                   "20001", "1e308",   "-5",    "4294967296"};
            if (p < size)
                bytes.replace(p, end - p, numbers.at(qsizetype(random.bounded(quint64(numbers.size())))));
            break;
        }
        case 6:
            // The new length can be anything from 0 to one less than the size, so this case can
            // also produce an empty file.
            if (size > 1)
                bytes.truncate(at());
            break;
        case 7: {
            // A cell or row reference moved to the far edges of a sheet.
            const qsizetype p = bytes.indexOf(" r=\"", at());
            const qsizetype end = p >= 0 ? bytes.indexOf('"', p + 4) : -1;
            static const QList<QByteArray> refs{"XFD1048576", "A1048576", "AMK2", "XFD1", "1048576", "ZZZZ9"};
            if (end > p)
                bytes.replace(p + 4, end - p - 4, refs.at(qsizetype(random.bounded(quint64(refs.size())))));
            break;
        }
        default: {
            // The piece is cut out first and the new position drawn from the shortened bytes, with
            // one added so that the very end is possible too. When the piece was the whole file,
            // nothing is left and 0 is the one position.
            const qsizetype from = at();
            const QByteArray piece = bytes.mid(from, qsizetype(random.bounded(128)));
            bytes.remove(from, piece.size());
            bytes.insert(size > piece.size() ? qsizetype(random.bounded(quint64(bytes.size() + 1))) : 0, piece);
            break;
        }
        }
    }
    return bytes;
}

// Runs a single data row through the same guess and checks as a whole file, so the row tests below
// also depend on their headers being recognised. There is exactly one row in the sheet, which is
// why first() can be taken.
ParsedProductRow rowOf(const QStringList &headers, const QStringList &cells)
{
    SpreadsheetData data{headers, {cells}};
    return ProductImportBuilder::build(data, ColumnMapping::autoDetect(headers)).first();
}

// The folder lies under the directory the tests are started from. mkpath also succeeds when the
// folder exists, so a test can ask for it before each picture.
QString shotFolder()
{
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots/40");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// Qt Test calls init and cleanup around each test function and around each data row of one. init
// gives a new folder; the server, the client and the database exist just for the tests that call
// startServer, and cleanup takes them down again. A test that does not call it must leave these
// pointers alone, since they are null then.
class TestProductImport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TempBoxes> m_boxes;
    std::unique_ptr<BackendFixture> m_backend;
    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<InventoryRepository> m_repo;
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::unique_ptr<ProductImportService> m_service;
    BackendFixture::Session m_session;
    // The JSON bodies that went through m_api since startServer, in the order they were sent.
    // Tests use it to compare the exact text of an import request, and an empty list shows that no
    // JSON body was sent.
    QList<QByteArray> m_sentBodies;

    // Reads a CSV and keeps the rows that can be sent. Rows with a mere warning, such as selling
    // below cost, stay in. The file has to be readable: a parse error is thrown on to the calling
    // test.
    QList<ParsedProductRow> validRows(const QByteArray &csv)
    {
        const SpreadsheetData data = SpreadsheetParser::parse(csv, "p.csv");
        QList<ParsedProductRow> valid;
        for (const auto &row : ProductImportBuilder::build(data, ColumnMapping::autoDetect(data.headers)))
            if (!row.hasBlockingIssue())
                valid.append(row);
        return valid;
    }

    // Asks the backend itself and not the local database, so a test can compare the two. The names
    // are sorted to make the result independent of the order of the answer, and a request that
    // fails gives an empty list.
    QStringList serverNames()
    {
        QStringList names;
        const auto products = awaitTask(m_repo->getProducts(m_session.storeId));
        if (products)
            for (const ProductModel &p : *products)
                if (p.isActive) // a removed product is still listed, inactive, with its deletion time
                    names.append(p.customName.value_or(QString()));
        names.sort();
        return names;
    }

    // The local counterpart of serverNames. A removed product keeps its row in the database with a
    // deletion time, so rows have to be filtered by that time; counting the rows would still
    // include what an undo took away.
    QStringList localLiveNames()
    {
        QStringList names;
        for (const LocalProduct &p : m_db->stockLedger().getProductsForStore(m_session.storeId))
            if (!p.deletedAt)
                names.append(p.customName.value_or(QString()));
        names.sort();
        return names;
    }

private slots:
    // This runs once, before the first test, so the keyring is prepared before startServer creates
    // a storage service.
    void initTestCase() { ensureTestKeyring(); }

    void init()
    {
        // Each test and each data row gets a folder of its own, so the database file, which has
        // the same name everywhere, starts out new. The former folder is deleted by this
        // assignment, after cleanup has let go of the database in it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // ---- reading --------------------------------------------------------------------------------

    void readsFiles_data()
    {
        // An empty error means that the file must be read and give these headers and rows. With an
        // error code the last two columns are not looked at, and the rows below leave them empty.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<Table>("rows");
        const QStringList templateHeaders{"Name",     "Cost price", "Selling price", "Quantity", "Low stock alert",
                                          "Category", "Unit",       "Min price",     "IMEI"};
        QTest::newRow("the template; a short row is filled with empty cells")
            << kTemplate << "products.csv" << QString() << templateHeaders
            << Table{{"Rice 5kg", "3000", "3500", "20", "5", "Food", "bag", "3200", ""},
                     {"Haircut", "0", "2000", "", "", "", "Service", "", ""}};
        // The ending is in capitals here, so the type of the file has to be recognised without
        // regard to case.
        QTest::newRow("French headers")
            << QByteArray("Nom du produit,Prix d'achat,Prix de vente,Prix minimum\nRiz,1000,1200,1100\n")
            << "catalogue.CSV" << QString()
            << QStringList{"Nom du produit", "Prix d'achat", "Prix de vente", "Prix minimum"}
            << Table{{"Riz", "1000", "1200", "1100"}};
        // If the mark were left in the text, the first header would start with an invisible
        // character and no longer equal "Name".
        QTest::newRow("a byte order mark and CRLF line ends")
            << QByteArray("\xEF\xBB\xBFName,Cost,Price\r\nTea,10,12\r\n") << "bom.csv" << QString()
            << QStringList{"Name", "Cost", "Price"} << Table{{"Tea", "10", "12"}};
        // Inside quotes a comma and a line end belong to the cell, and a doubled quote stands for
        // one. Splitting the text at line ends before looking at the quotes would turn the first
        // product into two broken rows.
        QTest::newRow("quoted commas, quotes and line ends")
            << QByteArray("Name,Note\n\"Rice, long grain\",\"two\nlines\"\n\"He said \"\"hi\"\"\",x\n") << "q.csv"
            << QString() << QStringList{"Name", "Note"}
            << Table{{"Rice, long grain", "two\nlines"}, {"He said \"hi\"", "x"}};
        // The line " , " holds two cells that are empty once trimmed, so it counts as blank like
        // the line without any text. The third cell of the last line has no header and is cut,
        // which keeps the row at the width of two.
        QTest::newRow("blank lines are dropped, extra cells cut")
            << QByteArray("A,B\n\n , \nx,y,z\n") << "b.csv" << QString() << QStringList{"A", "B"} << Table{{"x", "y"}};
        // The byte C3 opens a two-byte character, but a line end follows. It becomes the
        // replacement character, and the line end still has to end the row instead of being
        // swallowed as the second byte.
        QTest::newRow("malformed UTF-8 reads leniently") << QByteArray("Name\nCaf\xC3\n") << "u.csv" << QString()
                                                         << QStringList{"Name"} << Table{{QStringLiteral("Caf\uFFFD")}};
        const QString accented = QStringLiteral("Nom,Coût,Prix\r\nThé vert,100,150\r\n");
        const QStringList accentedHeaders{QStringLiteral("Nom"), QStringLiteral("Coût"), QStringLiteral("Prix")};
        const Table accentedRows{{QStringLiteral("Thé vert"), "100", "150"}};
        QTest::newRow("UTF-16 little-endian with its mark")
            << utf16(accented, QStringConverter::Utf16LE, true) << "u16.csv" << QString() << accentedHeaders
            << accentedRows;
        QTest::newRow("UTF-16 big-endian with its mark") << utf16(accented, QStringConverter::Utf16BE, true)
                                                         << "u16be.csv" << QString() << accentedHeaders << accentedRows;
        // Nothing but the zero bytes between the letters tells this file from one in an 8-bit
        // encoding. The accented headers show that the text was really decoded.
        QTest::newRow("UTF-16 little-endian without a mark")
            << utf16(accented, QStringConverter::Utf16LE, false) << "u16.csv" << QString() << accentedHeaders
            << accentedRows;
        // Having headers is not enough: the blank lines after them are dropped first, and a table
        // without data rows is refused.
        QTest::newRow("header only: NO_ROWS") << QByteArray("Name,Cost\n\n\n") << "h.csv"
                                              << "NO_ROWS" << QStringList() << Table{};
        // The name promises a workbook, yet the answer is about the missing content and not about
        // a workbook that could not be parsed.
        QTest::newRow("empty: EMPTY_FILE") << QByteArray() << "e.xlsx"
                                           << "EMPTY_FILE" << QStringList() << Table{};
        // The text starts with the signature of a zip archive but has no directory. Under a
        // workbook name it must not be taken for a CSV with one odd line.
        QTest::newRow("neither CSV nor workbook under a workbook name: PARSE_FAILED")
            << QByteArray("PK\x03\x04garbage that is no archive at all") << "broken.xlsx"
            << "PARSE_FAILED" << QStringList() << Table{};
        // The length is passed because the bytes end in zeros. Without it QByteArray would stop at
        // the first zero and keep 8 of the 10 bytes.
        QTest::newRow("an old binary workbook: PARSE_FAILED")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10) << "old.xls"
            << "PARSE_FAILED" << QStringList() << Table{};
        // The ending says nothing about the type here. The bytes are no workbook, so the result
        // below has to come from reading them as CSV.
        QTest::newRow("another name: read as a workbook, then as CSV")
            << QByteArray("Name,Cost\nPen,100\n") << "export.txt" << QString() << QStringList{"Name", "Cost"}
            << Table{{"Pen", "100"}};
    }
    void readsFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(QString, error);
        QFETCH(QStringList, headers);
        QFETCH(Table, rows);
        // Both kinds of mismatch end in a failed check: a file that is read although an error was
        // expected stops at the first check, and a file that is refused although it should be read
        // compares its code with an empty string.
        try {
            const SpreadsheetData data = SpreadsheetParser::parse(bytes, fileName);
            QVERIFY2(error.isEmpty(), qPrintable("read, expected " + error));
            QCOMPARE(data.headers, headers);
            QCOMPARE(data.rows, rows);
        } catch (const SpreadsheetParseException &e) {
            QCOMPARE(e.code(), error);
        }
    }

    void readsWorkbooksWrittenByLibxlsxwriter()
    {
        const QByteArray bytes = writtenWorkbook(m_dir->filePath("products.xlsx"));
        QVERIFY(!bytes.isEmpty());
        // The workbook starts with a sheet without rows, so the reader has to go on to the sheet
        // with the products. The name differs from the path in its case, which the reader sees as
        // nothing but a hint of the type.
        const SpreadsheetData data = SpreadsheetParser::parse(bytes, "Products.XLSX");
        QCOMPARE(data.headers, (QStringList{"Name", "Cost", "Selling price", "Quantity", "Added", "Active"}));
        QCOMPARE(data.rows.size(), 3); // the blank row is dropped
        // Cells of every type arrive as text: 3000 without decimals, the date in ISO form, the
        // boolean as a word, and the name without its spaces. The checks of the rows start from
        // these texts.
        QCOMPARE(data.rows.at(0),
                 (QStringList{"Rice 5kg", "3000", "3500.5", "-2", "2024-03-15T00:00:00.000Z", "true"}));
        // The cells that the file leaves out are empty strings in their own columns, so 250 stays
        // under the third header and "false" under the sixth.
        QCOMPARE(data.rows.at(1), (QStringList{"Soap", "", "250", "", "", "false"}));
        QCOMPARE(data.rows.at(2), (QStringList{"Oil", "", "", "", "", ""}));
        // The same bytes under a name without a known ending are still read as a workbook.
        QCOMPARE(SpreadsheetParser::parse(bytes, "products").rows.size(), 3);

        const auto rows = ProductImportBuilder::build(data, ColumnMapping::autoDetect(data.headers));
        // 3500.5 is rounded up to a whole amount. The -2 is read correctly as a number, and it is
        // the row check, not the reader, that refuses it as a quantity.
        QCOMPARE(rows.at(0).sellingPrice, std::optional<qint64>(3501));
        QCOMPARE(rows.at(0).issues, (QList<ImportIssue>{ImportIssue::invalidQuantity}));
    }

    void aWorkbookWithoutRowsIsNoRows()
    {
        // A workbook that is valid but holds one sheet without cells must be told apart from a
        // damaged one, because the user is told something different in the two cases. QFAIL is
        // reached when the reader throws nothing.
        const QString path = m_dir->filePath("empty.xlsx");
        lxw_workbook *wb = workbook_new(path.toUtf8().constData());
        workbook_add_worksheet(wb, nullptr);
        workbook_close(wb);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        try {
            SpreadsheetParser::parse(f.readAll(), "empty.xlsx");
            QFAIL("read a workbook without rows");
        } catch (const SpreadsheetParseException &e) {
            QCOMPARE(e.code(), QStringLiteral("NO_ROWS"));
        }
    }

    // ---- what a file may hold --------------------------------------------------------------------

    // What a file declares or holds is bounded before anything is allocated for it: a sheet
    // that declares or fills a cell in a far column, a part that inflates beyond its bound, a
    // file of more products than one import takes, or more columns, is refused with its
    // reason; a cell far down a sheet costs nothing.
    void boundsWhatAFileMayHold_data()
    {
        // The cases come in pairs around a bound where that is possible, 20,000 rows against
        // 20,001 for instance, so a shift by one in a comparison shows up.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("rows"); // data rows read when there is no error
        QTest::newRow("a sparse workbook: the last cell of the last row") << sparseWorkbook() << "s.xlsx"
                                                                          << "TOO_LARGE" << 0;
        // The cells themselves are harmless, in columns A to C. The declared range up to XFD is
        // reason enough for the refusal, before a table of that width is made.
        QTest::newRow("a sheet declaring every column")
            << zipOf(sheetEntries(headerRow() + "<row r=\"2\">" + textCell("A2", "Tea") + "</row>", "A1:XFD2"))
            << "d.xlsx"
            << "TOO_LARGE" << 0;
        // AMK is column 1,025 (1 times 676, plus 13 times 26, plus 11), the first one past the
        // 1,024 columns an import reads. There is no dimension here, so the bound has to be
        // checked on the cell itself.
        QTest::newRow("a filled cell beyond the last column read")
            << zipOf(sheetEntries(headerRow() + "<row r=\"2\">" + textCell("A2", "Tea") + textCell("AMK2", "x") +
                                  "</row>"))
            << "f.xlsx"
            << "TOO_LARGE" << 0;
        // The row number is over a million, but the rows between hold nothing. The result is one
        // data row, which shows that rows are counted by what they hold and not by their number.
        QTest::newRow("a filled row at the foot of the sheet")
            << zipOf(sheetEntries(headerRow() + "<row r=\"1048576\">" + textCell("A1048576", "Tea") +
                                      "<c r=\"B1048576\"><v>10</v></c><c r=\"C1048576\"><v>12</v></c></row>",
                                  "A1:C1048576"))
            << "foot.xlsx" << QString() << 1;
        // The cell in the last column has no content, so it neither widens the table nor makes the
        // file too large. Spreadsheet programs write such cells for mere formatting.
        QTest::newRow("an empty cell far right widens nothing")
            << zipOf(sheetEntries(headerRow() + "<row r=\"2\">" + textCell("A2", "Tea") + "<c r=\"XFD2\"/></row>"))
            << "e.xlsx" << QString() << 1;
        // 70 MB of spaces shrink to a small archive, so the size of the file says nothing. The
        // bound has to apply to the bytes that come out while the part is unpacked.
        QTest::newRow("a part that inflates beyond its bound")
            << zipOf(sheetEntries(headerRow() + QByteArray(70 * 1024 * 1024, ' '))) << "big.xlsx"
            << "TOO_LARGE" << 0;
        // One byte more than the bound. The content would be a valid CSV with a single header, so
        // a different code would mean that the text was parsed before its size was checked.
        QTest::newRow("a file larger than the bound")
            << QByteArray(SpreadsheetLimits::kMaxFileBytes + 1, 'a') << "big.csv"
            << "TOO_LARGE" << 0;
        QTest::newRow("20,000 products") << csvOfRows(20000) << "p.csv" << QString() << 20000;
        QTest::newRow("20,001 products") << csvOfRows(20001) << "p.csv"
                                         << "TOO_MANY_ROWS" << 0;
        // Doubling the line ends puts a blank line after each row. The blank ones are not
        // products, so the count is still 20,001 and the reason stays the number of rows.
        QTest::newRow("20,001 products, blank lines between") << csvOfRows(20001).replace("\n", "\n\n") << "p.csv"
                                                              << "TOO_MANY_ROWS" << 0;
        QTest::newRow("100,000 products in a workbook") << workbookOfRows(100000) << "p.xlsx"
                                                        << "TOO_MANY_ROWS" << 0;
        // The 2,000 commas after three names make a header of 2,003 columns, nearly all of them
        // empty. Columns count even without a name.
        QTest::newRow("2,000 columns") << (QByteArray("Name,Cost,Price") + QByteArray(2000, ',') + "\nTea,1,2\n")
                                       << "w.csv"
                                       << "TOO_LARGE" << 0;
        // Under a name without an ending the reader may try a file as a workbook and then as CSV.
        // A refusal for size has to end the attempt; falling back to CSV would report the wrong
        // reason.
        QTest::newRow("a workbook under another name is still bounded") << sparseWorkbook() << "products"
                                                                        << "TOO_LARGE" << 0;
    }
    void boundsWhatAFileMayHold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(QString, error);
        QFETCH(int, rows);
        QVERIFY(!bytes.isEmpty());
        // Taken after the test data was built, so that building it does not count. The check at
        // the end allows the peak to grow by 400 MB, far below what a table of the declared size
        // of the sparse workbook would take.
        const long before = peakKilobytes();
        try {
            const SpreadsheetData data = SpreadsheetParser::parse(bytes, fileName);
            QVERIFY2(error.isEmpty(), qPrintable("read, expected " + error));
            QCOMPARE(data.rows.size(), rows);
            // The files that can be read here all start with the same three headers, and a row
            // must be exactly as wide, also in the case with an empty cell in column XFD.
            QCOMPARE(data.headers, (QStringList{"Name", "Cost", "Price"}));
            QCOMPARE(data.rows.first().size(), 3);
        } catch (const SpreadsheetParseException &e) {
            QCOMPARE(e.code(), error);
        }
        // Nothing of the size a file declares is ever allocated.
        QVERIFY2(peakKilobytes() - before < 400 * 1024, qPrintable(QString::number(peakKilobytes() - before)));
    }

    // A formula whose result the file does not hold is its formula, which is not a number;
    // one with its result is that result.
    void formulasReadAsTheirResultOrTheirText()
    {
        // B2 holds a formula without a stored result and C2 one with it. The first is read as
        // "=1+1", the second as "12"; nothing is calculated.
        const QByteArray rows = headerRow() + "<row r=\"2\">" + textCell("A2", "Tea") +
                                "<c r=\"B2\"><f>1+1</f></c><c r=\"C2\"><f>2*6</f><v>12</v></c></row>";
        const SpreadsheetData data = SpreadsheetParser::parse(zipOf(sheetEntries(rows)), "f.xlsx");
        QCOMPARE(data.rows.first(), (QStringList{"Tea", "=1+1", "12"}));
        const auto built = ProductImportBuilder::build(data, ColumnMapping::autoDetect(data.headers));
        // The issue list is compared as a whole: besides the invalid cost there must be no warning
        // about selling below cost, since without a cost there is nothing to compare the price of
        // 12 with.
        QCOMPARE(built.first().issues, (QList<ImportIssue>{ImportIssue::invalidCost}));
        QCOMPARE(built.first().sellingPrice, std::optional<qint64>(12));
    }

    // ---- the mutation run ------------------------------------------------------------------------

    // A few thousand files derived from real ones (the template, a shop's list, a UTF-16 file, a
    // workbook written by libxlsxwriter and a small hand-made one), each changed at random from
    // a fixed seed: the raw bytes of the CSV files and of the workbooks, and the XML inside
    // the workbooks, zipped again. Every file is either read whole, a table whose every row is
    // as wide as its header with checked rows ready to send, or refused with one of the named
    // reasons; nothing crashes (the suite runs under ASan and UBSan).
    void survivesMutatedFiles()
    {
        // The rows cover what the reader and the checks treat specially: an amount with a quoted
        // thousands comma, a name with a comma, an IMEI, exponents and a fractional quantity.
        // Small changes then land next to one of these quite often.
        const QByteArray shop = "Name,Cost,Selling price,Quantity,Category,Min price,IMEI\n"
                                "Rice,3000,3500,20,Food,3200,\nSugar,\"1,500\",2000,10,Food,,\n"
                                "\"Phone, blue\",80000,95000,,Phones,,490154203237518\nTea,1e3,1.5E3,2.5,,,\n";
        const QList<QByteArray> csvSeeds{kTemplate, shop,
                                         utf16(QString::fromUtf8(shop), QStringConverter::Utf16LE, true)};
        const QByteArray written = writtenWorkbook(m_dir->filePath("seed.xlsx"));
        // This sheet has a gap at row 3, a formula with its result and a boolean as a price. Its
        // few short parts are hit in the structure more often than the larger file of
        // libxlsxwriter.
        const QByteArray handMade =
            zipOf(sheetEntries(headerRow() + "<row r=\"2\">" + textCell("A2", "Tea") +
                                   "<c r=\"B2\"><v>10</v></c><c r=\"C2\"><f>B2*2</f><v>20</v></c></row>"
                                   "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>Soap</t></is></c>"
                                   "<c r=\"B4\"><v>2.5</v></c><c r=\"C4\" t=\"b\"><v>1</v></c></row>",
                               "A1:C4"));
        const QList<QByteArray> workbookSeeds{written, handMade};
        QList<Entries> workbookParts;
        // The parts are unpacked once and copied for each file. A seed that could not be unpacked
        // would make the changes to its parts meaningless, so that ends the test at once.
        for (const QByteArray &w : workbookSeeds) {
            workbookParts.append(entriesOf(w));
            QVERIFY(!workbookParts.last().isEmpty());
        }
        const QStringList names{"p.csv", "p.xlsx", "p.xls", "products", "p.txt"};
        // These are the reasons a reader may give. A code missing from this list fails the run, so
        // a new reason has to be added here as well.
        const QStringList known{"EMPTY_FILE", "NO_ROWS", "PARSE_FAILED", "TOO_MANY_ROWS", "TOO_LARGE"};

        QRandomGenerator random(20260310);
        QHash<QString, int> outcomes;
        constexpr int kFiles = 3600;
        // The three kinds take turns, 1,200 files each. Dividing i by 3 before the remainder is
        // taken steps through the seeds within one kind; i itself would keep hitting the same
        // seed.
        for (int i = 0; i < kFiles; ++i) {
            QByteArray bytes;
            QString name;
            const int kind = i % 3;
            if (kind == 0) {
                bytes = mutated(csvSeeds.at(i / 3 % csvSeeds.size()), random);
                // The name changes after three CSV files and the seed after each one: files 0, 3
                // and 6 are the three seeds as "p.csv", file 9 is the first seed as "p.xlsx".
                // After 45 files every pair of seed and name has occurred.
                name = names.at(i / 9 % names.size());
            } else if (kind == 1) {
                // One part of a workbook changed, the archive whole again.
                Entries parts = workbookParts.at(i / 3 % workbookParts.size());
                // Changing a part and zipping again gives an archive that is sound as a whole, so
                // the damage reaches the XML reader. The raw changes of the last kind mostly end
                // earlier, in the archive.
                const qsizetype which = qsizetype(random.bounded(quint64(parts.size())));
                parts[which].second = mutated(parts.at(which).second, random);
                bytes = zipOf(parts);
                name = i % 7 == 0 ? QStringLiteral("products") : QStringLiteral("p.xlsx");
            } else {
                bytes = mutated(workbookSeeds.at(i / 3 % workbookSeeds.size()), random);
                name = QStringLiteral("p.xlsx");
            }
            // The index is enough to find a failing file again, as long as the seed and the order
            // of the random draws stay as they are.
            const QString label = QStringLiteral("file %1 (%2)").arg(i).arg(name);
            try {
                const SpreadsheetData data = SpreadsheetParser::parse(bytes, name);
                // Counted before the checks, so a file that was read counts as read even if one of
                // them then ends the test.
                ++outcomes[QStringLiteral("read")];
                QVERIFY2(!data.headers.isEmpty(), qPrintable(label));
                QVERIFY2(!data.rows.isEmpty() && data.rows.size() <= SpreadsheetLimits::kMaxRows, qPrintable(label));
                // These are the promises of the reader that the later steps build on: a row is as
                // wide as the header, its cells are trimmed, and at least one of them is filled.
                for (const QStringList &row : data.rows) {
                    QVERIFY2(row.size() == data.headers.size(), qPrintable(label));
                    bool blank = true;
                    for (const QString &cell : row) {
                        QVERIFY2(cell == SpreadsheetParser::trim(cell), qPrintable(label));
                        blank = blank && cell.isEmpty();
                    }
                    QVERIFY2(!blank, qPrintable(label));
                }
                const ColumnMapping mapping = ColumnMapping::autoDetect(data.headers);
                const QList<ParsedProductRow> rows = ProductImportBuilder::build(data, mapping);
                // The builder gives one result per data row, refused ones included, so the rows of
                // the preview line up with those of the file.
                QVERIFY2(rows.size() == data.rows.size(), qPrintable(label));
                for (const ParsedProductRow &row : rows) {
                    QJsonParseError error{};
                    // The JSON of a row must parse whatever characters the change put into its
                    // cells, and its "_row" must carry the row number by which skipped rows are
                    // reported later. Refused rows are checked too, though they are not sent.
                    const QJsonDocument json = QJsonDocument::fromJson(row.toJson().toUtf8(), &error);
                    QVERIFY2(error.error == QJsonParseError::NoError && json.isObject(), qPrintable(label));
                    QCOMPARE(json.object().value("_row").toInt(), row.row);
                    // A row without a blocking issue is ready to send, so name, cost and selling
                    // price must be there and not negative. The quantity may be missing, but if it
                    // is there it may not be negative either.
                    if (!row.hasBlockingIssue()) {
                        QVERIFY2(row.customName && row.costPrice && *row.costPrice >= 0 && row.sellingPrice &&
                                     *row.sellingPrice >= 0,
                                 qPrintable(label));
                        QVERIFY2(!row.quantity || *row.quantity >= 0, qPrintable(label));
                    }
                }
            } catch (const SpreadsheetParseException &e) {
                // Other exceptions are not caught here and would fail the test, so the reader may
                // not let an error of a library through.
                QVERIFY2(known.contains(e.code()), qPrintable(label + ": " + e.code()));
                ++outcomes[e.code()];
            }
        }
        qInfo().noquote() << "[mutation run]" << kFiles << "files:" << outcomes;
        // The run reaches both ends: files read and files refused, beyond the bounds too.
        QVERIFY(outcomes.value(QStringLiteral("read")) > kFiles / 10);
        QVERIFY(outcomes.value(QStringLiteral("PARSE_FAILED")) > 0);
        QVERIFY(outcomes.value(QStringLiteral("TOO_LARGE")) > 0);
    }

    // Mutated files that read with valid rows go to kivo-backend: each import is taken whole
    // (every row sent is imported, updated or reported as skipped, and the store gains exactly
    // the products imported) or refused whole.
    void mutatedImportsAreTakenWholeOrNotAtAll()
    {
        startServer();
        // Not all rows can be sent even unchanged: Tea has a quantity of 2.5 and is refused. Oil
        // sells below its cost, which is a warning, so it goes to the server.
        const QByteArray shop = "Name,Cost,Selling price,Quantity,Category,Min price\n"
                                "Rice,3000,3500,20,Food,3200\nSugar,800,1000,10,Food,\nSoap,200,250,,Home,\n"
                                "Tea,1e3,1.5E3,2.5,,\nOil,1500,1400,5,Food,1400\n";
        QRandomGenerator random(58006);
        int sent = 0;
        // Up to 400 files are tried until 12 were sent, because many are refused or lose a
        // required column. The loop ends by the second condition once enough imports have gone
        // out, which keeps the time with a real server short.
        for (int i = 0; i < 400 && sent < 12; ++i) {
            const QByteArray bytes = mutated(shop, random);
            QList<ParsedProductRow> valid;
            try {
                const SpreadsheetData data = SpreadsheetParser::parse(bytes, "p.csv");
                const ColumnMapping mapping = ColumnMapping::autoDetect(data.headers);
                if (!mapping.hasRequired())
                    continue;
                for (const auto &row : ProductImportBuilder::build(data, mapping))
                    if (!row.hasBlockingIssue())
                        valid.append(row);
            } catch (const SpreadsheetParseException &) {
                continue;
            }
            if (valid.isEmpty())
                continue;
            ++sent;
            // The store keeps what earlier rounds imported, so the count is taken anew in each
            // round. Names that are already there are reported as skipped, which is why the sums
            // below and not fixed numbers are compared.
            const qsizetype before = serverNames().size();
            const auto result = awaitTask(m_service->commit(m_session.storeId, "", valid, "skip"));
            if (!result) {
                // A refused import must leave the number of products as it was. A rest of a few
                // rows would mean that the server stored part of a request before it failed.
                QCOMPARE(serverNames().size(), before);
                continue;
            }
            // Each row that was sent has to turn up in exactly one of the three results. Of these
            // only the imported ones add to the store, as the next check shows.
            QCOMPARE(result->imported + result->updated + result->skipped.size(), valid.size());
            QCOMPARE(serverNames().size(), before + result->imported);
        }
        // Guards against an empty success: if nearly all changed files were dropped on the way,
        // the loop would end without having tested the server.
        QVERIFY(sent >= 6);
    }

    // ---- the column guess ------------------------------------------------------------------------

    void guessesColumns_data()
    {
        QTest::addColumn<QStringList>("headers");
        // The positions stand for name, cost, selling price, quantity, low stock alert, category,
        // unit, minimum price and IMEI. {0, 2, 3, -1, ...} thus reads as name in column 0, cost in
        // column 2 and selling price in column 3.
        QTest::addColumn<QList<int>>("expected"); // per field in declaration order, -1 for none
        QTest::newRow("the template") << QStringList{"Name",     "Cost price",      "Selling price",
                                                     "Quantity", "Low stock alert", "Category",
                                                     "Unit",     "Min price",       "IMEI"}
                                      << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
        // Three headers begin with "Prix", so that word alone cannot decide. The last one has to
        // go to the minimum price at position 7 and leave the selling price to column 2.
        QTest::newRow("French") << QStringList{"Nom du produit", "Prix d'achat", "Prix de vente", "Prix minimum"}
                                << QList<int>{0, 1, 2, -1, -1, -1, -1, 3, -1};
        // The headers are matched regardless of capitals and accents. "PRIX" without an addition
        // is the selling price.
        QTest::newRow("accented capitals") << QStringList{"DÉSIGNATION", "COÛT", "PRIX", "QUANTITÉ", "CATÉGORIE"}
                                           << QList<int>{0, 1, 2, 3, -1, 4, -1, -1, -1};
        // The fields choose in their order, and the quantity comes before the low stock alert.
        // "Low stock alert" contains "stock" and lies further left, so the quantity takes column
        // 1, the alert finds nothing, and column 2 is left unused.
        QTest::newRow("stock is taken by the quantity first")
            << QStringList{"Name", "Low stock alert", "Quantity"} << QList<int>{0, -1, -1, 1, -1, -1, -1, -1, -1};
        QTest::newRow("an empty header stays unmapped")
            << QStringList{"Name", "", "Cost", "Price"} << QList<int>{0, 2, 3, -1, -1, -1, -1, -1, -1};
        // The guess compares parts of words, so such a column can be taken for a field it has
        // nothing to do with. The user can change it on the mapping step; the case pins down the
        // behaviour as it is.
        QTest::newRow("substring: administration contains min")
            << QStringList{"Item", "Administration"} << QList<int>{0, -1, -1, -1, -1, -1, -1, 1, -1};
    }
    void guessesColumns()
    {
        QFETCH(QStringList, headers);
        QFETCH(QList<int>, expected);
        const ColumnMapping mapping = ColumnMapping::autoDetect(headers);
        for (size_t i = 0; i < kProductImportFields.size(); ++i) {
            const auto column = mapping.column(kProductImportFields[i]);
            QCOMPARE(column.value_or(-1), expected.at(static_cast<qsizetype>(i)));
        }
        // The first three expected values are name, cost and selling price, the fields without
        // which no import can go on.
        QCOMPARE(mapping.hasRequired(), expected[0] >= 0 && expected[1] >= 0 && expected[2] >= 0);
    }

    // ---- the row checks -----------------------------------------------------------------------------

    void checksRows_data()
    {
        // Five cells in the order of the headers that checksRows passes to rowOf. A -1 stands for
        // no value; a cost of -5 can still be told from it, as one row below needs.
        QTest::addColumn<QStringList>("cells"); // name, cost, selling, quantity, imei
        QTest::addColumn<QList<ImportIssue>>("issues");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<qint64>("quantity"); // -1 for none
        // The space in "3 500" separates thousands. It must not end the number or make it invalid.
        QTest::newRow("clean") << QStringList{"Tea", "3 500", "4000", "3", ""} << QList<ImportIssue>{} << 3500LL << 3LL;
        QTest::newRow("a whole quantity written with decimals")
            << QStringList{"Tea", "10", "20", "3.0", ""} << QList<ImportIssue>{} << 10LL << 3LL;
        // The quantity is left empty besides the issue, so neither 1 nor 2 can slip through as a
        // count that nobody entered.
        QTest::newRow("a fractional quantity is refused, not rounded")
            << QStringList{"Tea", "10", "20", "1.5", ""} << QList<ImportIssue>{ImportIssue::fractionalQuantity} << 10LL
            << -1LL;
        QTest::newRow("a fractional quantity with a comma")
            << QStringList{"Tea", "10", "20", "2,25", ""} << QList<ImportIssue>{ImportIssue::fractionalQuantity} << 10LL
            << -1LL;
        QTest::newRow("a name longer than a product's")
            << QStringList{QString(201, QLatin1Char('x')), "10", "20", "", ""}
            << QList<ImportIssue>{ImportIssue::textTooLong} << 10LL << -1LL;
        // 1 << 20 is 1,048,576 characters. The row has to be refused here, since it would
        // otherwise travel to the server as part of a request.
        QTest::newRow("a 1 MB name") << QStringList{QString(1 << 20, QLatin1Char('n')), "10", "20", "", ""}
                                     << QList<ImportIssue>{ImportIssue::textTooLong} << 10LL << -1LL;
        // The bound is inclusive: 200 characters pass and 201, tested above, do not.
        QTest::newRow("a name of exactly 200 characters")
            << QStringList{QString(200, QLatin1Char('x')), "10", "20", "", ""} << QList<ImportIssue>{} << 10LL << -1LL;
        // A dot followed by three digits is read as a thousands separator, so "3.500" is 3,500 and
        // not three and a half. In "1.5" above, with one digit after it, the dot is a decimal
        // point.
        QTest::newRow("dots group thousands")
            << QStringList{"Tea", "3.500", "4000", "", ""} << QList<ImportIssue>{} << 3500LL << -1LL;
        // The comma with one digit after it is a decimal comma. 12.5 is then rounded to the whole
        // amount 13; amounts are rounded, while quantities with a fraction are refused.
        QTest::newRow("comma decimal") << QStringList{"Tea", "12,5", "20", "", ""} << QList<ImportIssue>{} << 13LL
                                       << -1LL;
        // A row collects several issues, in the order of the fields. The cost keeps its value of
        // -5 although it is refused, so there is something to show for it.
        QTest::newRow("missing name, negative cost")
            << QStringList{"", "-5", "10", "", ""}
            << QList<ImportIssue>{ImportIssue::missingName, ImportIssue::invalidCost} << -5LL << -1LL;
        QTest::newRow("bad quantity, no selling price")
            << QStringList{"Tea", "10", "", "abc", ""}
            << QList<ImportIssue>{ImportIssue::invalidSellingPrice, ImportIssue::invalidQuantity} << 10LL << -1LL;
        // The one issue that does not block: the row keeps both amounts and can be imported.
        QTest::newRow("selling below cost is a warning")
            << QStringList{"Tea", "10", "9", "", ""} << QList<ImportIssue>{ImportIssue::sellingBelowCost} << 10LL
            << -1LL;
        // This is the first valid IMEI with its last digit changed from 8 to 9. The Luhn sum
        // becomes 61 instead of 60 and is no longer a multiple of ten.
        QTest::newRow("bad IMEI check digit") << QStringList{"Phone", "10", "12", "", "490154203237519"}
                                              << QList<ImportIssue>{ImportIssue::invalidImei} << 10LL << -1LL;
    }
    void checksRows()
    {
        QFETCH(QStringList, cells);
        QFETCH(QList<ImportIssue>, issues);
        QFETCH(qint64, cost);
        QFETCH(qint64, quantity);
        const ParsedProductRow row = rowOf({"Name", "Cost", "Selling price", "Qty", "IMEI"}, cells);
        QCOMPARE(row.issues, issues);
        QCOMPARE(row.costPrice.value_or(-1), cost);
        QCOMPARE(row.quantity.value_or(-1), quantity);
        // Worked out from the expected issues and not stored in the table, so a new case cannot
        // contradict itself. One warning among blocking issues does not make the row importable.
        const bool blocking =
            std::any_of(issues.begin(), issues.end(), [](ImportIssue i) { return i != ImportIssue::sellingBelowCost; });
        QCOMPARE(row.hasBlockingIssue(), blocking);
    }

    // What the preview and the result say of a refused row, in both languages.
    void refusedRowsSayWhy_data()
    {
        // An issue is given as its number and a reason of the server as text, and each row uses
        // one of the two. -1 selects the text, since the enum values used here are not negative.
        QTest::addColumn<int>("issue"); // an ImportIssue, or -1 for the server's reason below
        QTest::addColumn<QString>("serverReason");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("text");
        const int fractional = int(ImportIssue::fractionalQuantity);
        const int tooLong = int(ImportIssue::textTooLong);
        QTest::newRow("fractional quantity") << fractional << QString() << false << "Quantity must be a whole number";
        QTest::newRow("fractional quantity, fr")
            << fractional << QString() << true << QString::fromUtf8("La quantité doit être un nombre entier");
        QTest::newRow("text too long") << tooLong << QString() << false
                                       << "Name, category or unit longer than 200 characters";
        QTest::newRow("text too long, fr")
            << tooLong << QString() << true << QString::fromUtf8("Nom, catégorie ou unité de plus de 200 caractères");
        // The server has its own code for the same fault. The user has to read the same sentence
        // whether the row was refused on the device or by the server.
        QTest::newRow("the server's text too long")
            << -1 << "TEXT_TOO_LONG" << false << "Name, category or unit longer than 200 characters";
    }
    void refusedRowsSayWhy()
    {
        QFETCH(int, issue);
        QFETCH(QString, serverReason);
        QFETCH(bool, french);
        QFETCH(QString, text);
        QCOMPARE(issue >= 0 ? ImportProductsScreen::issueLabel(ImportIssue(issue), french)
                            : ImportProductsScreen::skipReasonLabel(serverReason, french),
                 text);
    }

    // A cell that is not a number is not an amount: a formula, or a text with digits in it,
    // makes its row an error row with the reason, never a price made of its digits. The
    // exponent form of spreadsheets is a number.
    void cellsThatAreNotNumbersAreRefused_data()
    {
        // Here the last cell is the minimum price and not the IMEI, matching the headers in
        // cellsThatAreNotNumbersAreRefused.
        QTest::addColumn<QStringList>("cells"); // name, cost, selling, quantity, min price
        QTest::addColumn<QList<ImportIssue>>("issues");
        QTest::addColumn<qint64>("selling");  // -1 for none
        QTest::addColumn<qint64>("quantity"); // -1 for none
        using I = ImportIssue;
        // Picking the digits out of the formula would give a price of 11. The value has to stay
        // empty and the row has to be refused.
        QTest::newRow("a formula as the price")
            << QStringList{"Tea", "10", "=1+1", "", ""} << QList<I>{I::invalidSellingPrice} << -1LL << -1LL;
        QTest::newRow("a formula as the cost")
            << QStringList{"Tea", "=A1*2", "20", "", ""} << QList<I>{I::invalidCost} << 20LL << -1LL;
        // The number at the start is plain to a person, but the cell as a whole is a text. Reading
        // "12" from it would be guessing, so the row is refused as well.
        QTest::newRow("text with digits")
            << QStringList{"Tea", "10", "12 pcs", "", ""} << QList<I>{I::invalidSellingPrice} << -1LL << -1LL;
        QTest::newRow("a currency name") << QStringList{"Tea", "10", "3500 FCFA", "", ""}
                                         << QList<I>{I::invalidSellingPrice} << -1LL << -1LL;
        QTest::newRow("a formula as the floor")
            << QStringList{"Tea", "10", "20", "", "=15"} << QList<I>{I::invalidMinPrice} << 20LL << -1LL;
        // Spreadsheets write large numbers this way. "1e5" is 100,000 and a whole number, so it
        // passes as a quantity; taking the digits alone would give 15.
        QTest::newRow("a quantity in exponent form")
            << QStringList{"Tea", "10", "20", "1e5", ""} << QList<I>{} << 20LL << 100000LL;
        QTest::newRow("a price in exponent form")
            << QStringList{"Tea", "10", "1.5E3", "", ""} << QList<I>{} << 1500LL << -1LL;
        QTest::newRow("a quantity with text")
            << QStringList{"Tea", "10", "20", "3 boxes", ""} << QList<I>{I::invalidQuantity} << 20LL << -1LL;
    }
    void cellsThatAreNotNumbersAreRefused()
    {
        QFETCH(QStringList, cells);
        QFETCH(QList<ImportIssue>, issues);
        QFETCH(qint64, selling);
        QFETCH(qint64, quantity);
        const ParsedProductRow row = rowOf({"Name", "Cost", "Selling price", "Qty", "Min price"}, cells);
        QCOMPARE(row.issues, issues);
        QCOMPARE(row.sellingPrice.value_or(-1), selling);
        QCOMPARE(row.quantity.value_or(-1), quantity);
        // Every issue in this table blocks its row, so the two can be compared directly. A case
        // with the mere warning about selling below cost would need the rule that checksRows uses.
        QCOMPARE(row.hasBlockingIssue(), !issues.isEmpty());
    }

    void anImeiCountsOncePerFile()
    {
        // The spaces in the first IMEI are removed before it is compared, which is how the second
        // row is found to repeat it. The first row keeps its claim on the number although it has
        // no name and will not be sent.
        SpreadsheetData data{{"Name", "Cost", "Price", "IMEI", "Qty"},
                             {{"", "1", "2", "4901 5420 3237 518", ""}, // blocked, yet keeps the IMEI
                              {"Phone", "1", "2", kImeiA, "20"},        // duplicate
                              {"Phone", "1", "2", kImeiB, "20"}}};
        const auto rows = ProductImportBuilder::build(data, ColumnMapping::autoDetect(data.headers));
        QCOMPARE(rows.at(0).imei, std::optional<QString>(kImeiA));
        QCOMPARE(rows.at(1).issues, (QList<ImportIssue>{ImportIssue::duplicateImei}));
        // The repeated IMEI is taken off the row in addition to the issue, so it cannot be
        // registered for a second product.
        QVERIFY(!rows.at(1).imei);
        QCOMPARE(rows.at(2).imei, std::optional<QString>(kImeiB));
        // The row still shows the 20 of the file, while the JSON checked next sends 0. Both
        // matter: the unit adds itself to the stock later, and sending 20 as well would count
        // goods that have no IMEI.
        QCOMPARE(rows.at(2).quantity, std::optional<qint64>(20));
        // Sent with quantity 0: the device is counted in as a unit.
        QCOMPARE(
            rows.at(2).toJson(),
            QStringLiteral("{\"_row\":3,\"customName\":\"Phone\",\"costPrice\":1,\"sellingPrice\":2,\"quantity\":0,"
                           "\"imei\":\"%1\"}")
                .arg(kImeiB));
    }

    void rowsAreSentInTheirKeyOrder()
    {
        // The JSON is compared as text, because a QJsonObject would sort its keys and hide a
        // change of their order. Fields without a value are left out: the second row has no
        // "quantity" key at all, which is not the same as a quantity of 0.
        const SpreadsheetData data = SpreadsheetParser::parse(kTemplate, "t.csv");
        const auto rows = ProductImportBuilder::build(data, ColumnMapping::autoDetect(data.headers));
        QCOMPARE(rows.at(0).toJson(), QStringLiteral("{\"_row\":1,\"customName\":\"Rice 5kg\",\"costPrice\":3000,"
                                                     "\"sellingPrice\":3500,\"quantity\":20,\"lowStockThreshold\":5,"
                                                     "\"category\":\"Food\",\"unit\":\"bag\",\"minPrice\":3200}"));
        QCOMPARE(rows.at(1).toJson(), QStringLiteral("{\"_row\":2,\"customName\":\"Haircut\",\"costPrice\":0,"
                                                     "\"sellingPrice\":2000,\"unit\":\"Service\"}"));
        QVERIFY(!rows.at(0).isIdentifiedUnit());
    }

    // Qt Test calls this after a failed test too, so the server and the database do not live on
    // into the next one.
    void cleanup() { cleanupServer(); }

    void importsAndUndoes()
    {
        startServer();
        // Both rows of the template are valid, the second one without a quantity. A cost of 0 is
        // thus a valid cost and not a missing one.
        const auto rows = validRows(kTemplate);
        QCOMPARE(rows.size(), 2);
        const auto result = awaitTask(m_service->commit(m_session.storeId, "Main store", rows, "skip"));
        QVERIFY2(result.has_value(), result ? "" : qPrintable(result.error().toString()));
        // The request is compared byte for byte with the JSON of the rows, which shows that they
        // are sent in file order and not rebuilt on the way. One body means that both rows went in
        // a single request.
        QCOMPARE(m_sentBodies.size(), 1);
        QCOMPARE(m_sentBodies.first(), (QByteArray("{\"rows\":[") + rows.at(0).toJson().toUtf8() + ',' +
                                        rows.at(1).toJson().toUtf8() + "],\"mode\":\"skip\"}"));
        QCOMPARE(result->imported, 2);
        QCOMPARE(result->updated, 0);
        QVERIFY(result->skipped.isEmpty());
        QVERIFY(!result->batchId.isEmpty());
        QCOMPARE(serverNames(), (QStringList{"Haircut", "Rice 5kg"}));
        // pulled back into the local database
        QCOMPARE(localLiveNames(), (QStringList{"Haircut", "Rice 5kg"}));

        // The undo works by the id of the batch and returns the number of products it removed. The
        // local database has to follow at once, without a pull by the test.
        const auto removed = awaitTask(m_service->undo(m_session.storeId, result->batchId));
        QVERIFY2(removed.has_value(), removed ? "" : qPrintable(removed.error().toString()));
        QCOMPARE(*removed, 2);
        QCOMPARE(serverNames(), QStringList());
        QCOMPARE(localLiveNames(), QStringList());
        // an import undone once is gone
        const auto again = awaitTask(m_service->undo(m_session.storeId, result->batchId));
        QVERIFY(!again.has_value());
    }

    void skipsExistingAndReportsEverySkippedRow()
    {
        startServer();
        // The names differ in their capital letter here and in the 60 rows below. They are still
        // the same product to the server, or the rows would be imported.
        QByteArray csv = "Name,Cost,Price\nRice,10,12\n";
        QVERIFY(awaitTask(m_service->commit(m_session.storeId, "", validRows(csv), "skip")).has_value());
        // 60 rows of the same name: one update in "update" mode, else 60 skips
        QByteArray many = "Name,Cost,Price\n";
        for (int i = 0; i < 60; ++i)
            many += "rice,20,25\n";
        const auto skipped = awaitTask(m_service->commit(m_session.storeId, "", validRows(many), "skip"));
        QVERIFY(skipped.has_value());
        QCOMPARE(skipped->imported, 0);
        QCOMPARE(skipped->skipped.size(), 60);
        // Skipped rows are reported with the number they have in the file, counted from 1, so the
        // entry at index 59 is row 60. The list must come back whole and not cut to a first part.
        QCOMPARE(skipped->skipped.at(59).value("row").toInt(), 60);
        QCOMPARE(skipped->skipped.at(0).value("reason").toString(), QStringLiteral("DUPLICATE"));
        QVERIFY(m_sentBodies.last().endsWith(",\"mode\":\"skip\"}"));

        // replace changes the same text in place, so the file now offers the product at 11 and 13.
        // The mode "update" turns what would have been a skip into a change of the existing
        // product.
        const auto updated =
            awaitTask(m_service->commit(m_session.storeId, "", validRows(csv.replace("10,12", "11,13")), "update"));
        QVERIFY(updated.has_value());
        QCOMPARE(updated->updated, 1);
        QVERIFY(m_sentBodies.last().endsWith(",\"mode\":\"update\"}"));
    }

    void anImeiRowBecomesAUnitOfTheProductOfItsName()
    {
        startServer();
        // Two devices of one model, as a shop would list them. The quantity of 20 in the first row
        // and the empty one in the second must both have no effect on the stock.
        const QByteArray csv = "Name,Cost,Price,Quantity,IMEI\nGalaxy A14,80000,95000,20," + kImeiA.toUtf8() +
                               "\nGalaxy A14,80000,95000,," + kImeiB.toUtf8() + "\n";
        const auto result = awaitTask(m_service->commit(m_session.storeId, "Main store", validRows(csv), "skip"));
        QVERIFY(result.has_value());
        QCOMPARE(result->imported, 1);
        // Being skipped as a product does not lose the device: the second IMEI still becomes a
        // unit of the product that the first row created, which the two units below prove.
        QCOMPARE(result->skipped.size(), 1); // the second row names the same product
        const QList<LocalProduct> products = m_db->stockLedger().getProductsForStore(m_session.storeId);
        QCOMPARE(products.size(), 1);
        const QList<ProductUnit> units = m_units->forProduct(products.first().id);
        QCOMPARE(units.size(), 2);
        // The units have no promised order, so both lists are sorted before they are compared.
        QStringList imeis{units.at(0).imei.value_or(QString()), units.at(1).imei.value_or(QString())};
        imeis.sort();
        QStringList expected{kImeiA, kImeiB};
        expected.sort();
        QCOMPARE(imeis, expected);
        // sent with 0, counted in by the units
        QCOMPARE(m_db->stockLedger().getProductsForStore(m_session.storeId).first().quantity, 2);
    }

    void aDeletedProductIsNotRevived()
    {
        startServer();
        // The same file is imported, undone and imported again. The second time the name belongs
        // to a removed product, which must not count as existing, or the row would be skipped.
        const QByteArray csv = "Name,Cost,Price\nLamp,10,12\n";
        const auto first = awaitTask(m_service->commit(m_session.storeId, "", validRows(csv), "skip"));
        QVERIFY(first.has_value());
        const QList<LocalProduct> before = m_db->stockLedger().getProductsForStore(m_session.storeId);
        QCOMPARE(before.size(), 1);
        // Kept for the last check, which compares ids and not names: both products are called
        // "Lamp", and a revived one would show the old id.
        const QString firstId = before.first().id;
        QVERIFY(awaitTask(m_service->undo(m_session.storeId, first->batchId)).has_value());
        QCOMPARE(localLiveNames(), QStringList());
        const auto second = awaitTask(m_service->commit(m_session.storeId, "", validRows(csv), "skip"));
        QVERIFY(second.has_value());
        QCOMPARE(second->imported, 1);
        QVERIFY(second->batchId != first->batchId);
        // a new product: the removed one stays removed, on the server and here
        QCOMPARE(serverNames(), QStringList{"Lamp"});
        // The removed product still has its row in the database, so the live one is picked out by
        // its missing deletion time.
        QStringList liveIds;
        for (const LocalProduct &p : m_db->stockLedger().getProductsForStore(m_session.storeId))
            if (!p.deletedAt)
                liveIds.append(p.id);
        QCOMPARE(liveIds.size(), 1);
        QVERIFY(liveIds.first() != firstId);
    }

    // Products the server no longer lists after an undo are marked removed at this moment, in
    // the product table's own unit (whole seconds), so they leave the list with a sound date.
    void unlistedProductsAreRemovedWithTodaysDate()
    {
        // This test needs no server and opens the database itself. cleanup copes with that, since
        // resetting a pointer that was not set does nothing.
        m_db = std::make_shared<AppDatabase>(m_dir->filePath("kivo_app.sqlite"));
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'790'000'000); // 2026-09-21
        // The fixed clock makes the time of the removal known to the second. It is a whole second
        // as well, so a stored value can be compared with it without rounding.
        m_db->setClock([now] { return now; });
        for (const QString &id : {QStringLiteral("kept"), QStringLiteral("gone")}) {
            LocalProductsCompanion p;
            p.id = id;
            p.storeId = QStringLiteral("s1");
            p.customName = std::optional<QString>(id);
            p.costPrice = 100;
            p.sellingPrice = 150;
            p.quantity = 2;
            p.syncStatus = QStringLiteral("synced");
            // The dates lie three days before the clock, so an update time equal to the clock can
            // come from the removal alone.
            p.createdAt = now.addDays(-3);
            p.updatedAt = now.addDays(-3);
            m_db->stockLedger().insertProduct(p);
        }
        // The list names the products that the server still has. Everything else of the store is
        // marked, here one of two, and the number of marked products is returned.
        QCOMPARE(m_db->merges().markUnlistedProductsDeleted(QStringLiteral("s1"), {QStringLiteral("kept")}), 1);
        // Read past the mapping of the database class, which could hide a wrong unit by converting
        // it back the same way. A value in milliseconds would be a thousand times larger and would
        // lie far in the future when read as seconds.
        const auto stored =
            RawSql(*m_db).selectOne("SELECT deleted_at, updated_at FROM local_products WHERE id = 'gone'");
        QVERIFY(stored);
        QCOMPARE(stored->value("deleted_at").toLongLong(), now.toSecsSinceEpoch());
        QCOMPARE(stored->value("updated_at").toLongLong(), now.toSecsSinceEpoch());
        const auto gone = m_db->stockLedger().getProduct(QStringLiteral("gone"));
        QVERIFY(gone && gone->deletedAt);
        QCOMPARE(*gone->deletedAt, now);
        QCOMPARE(gone->updatedAt, now);
        QVERIFY(!m_db->stockLedger().getProduct(QStringLiteral("kept"))->deletedAt);
        m_db.reset();
    }

    void aFailedImportChangesNothing()
    {
        startServer();
        // The address is built from the store of the session because the failure is set for
        // exactly this path. Logging in and reading products go on working.
        m_backend->failWith(QStringLiteral("/stores/%1/product-import").arg(m_session.storeId), 500, "{}");
        const auto result =
            awaitTask(m_service->commit(m_session.storeId, "", validRows("Name,Cost,Price\nX,1,2\n"), "skip"));
        QVERIFY(!result.has_value());
        // The kind of the failure says that the server answered with an error. The local database
        // must still be empty: products are stored there from what the server lists, not from the
        // file.
        QCOMPARE(result.error().kind, FailureKind::server);
        QVERIFY(m_db->stockLedger().getProductsForStore(m_session.storeId).isEmpty());
    }

    // A file of more rows than the server takes in one request goes in several, and every row
    // arrives; the undo removes them all.
    void aFileLargerThanOneRequestArrivesWhole()
    {
        startServer();
        QByteArray csv = "Name,Cost,Price,Quantity\n";
        // 15,000 rows stay below the limit of 20,000 for a file and fill three requests, as the
        // number of batch ids shows. Different names keep rows from being skipped as repeated.
        for (int i = 1; i <= 15'000; ++i)
            csv += "Item " + QByteArray::number(i) + ",100,150,2\n";
        const auto rows = validRows(csv);
        QCOMPARE(rows.size(), 15'000);
        const auto result = awaitTask(m_service->commit(m_session.storeId, "Main store", rows, "skip"));
        QVERIFY2(result.has_value(), result ? "" : qPrintable(result.error().toString()));
        QCOMPARE(result->imported, 15'000);
        QVERIFY(result->skipped.isEmpty());
        QCOMPARE(result->batchIds.size(), 3);
        // A file that needs several requests has several batches. batchId is the first of them, so
        // passing it alone to the undo would cover just that part; the list has to be used.
        QCOMPARE(result->batchId, result->batchIds.first());
        QCOMPARE(serverNames().size(), 15'000);
        QCOMPARE(localLiveNames().size(), 15'000);

        // The whole list of batches goes in, and the result is the sum over them: 15,000 and not
        // the count of the last batch.
        const auto removed =
            awaitTask(m_service->undo(m_session.storeId, std::make_shared<QStringList>(result->batchIds)));
        QVERIFY2(removed.has_value(), removed ? "" : qPrintable(removed.error().toString()));
        QCOMPARE(*removed, 15'000);
        QCOMPARE(serverNames(), QStringList());
        QCOMPARE(localLiveNames(), QStringList());
    }

    // When a later request of a large file fails, what the earlier ones imported is removed
    // again: the file goes in whole or not at all.
    void aLargeFileWhosePartFailsLeavesNothing()
    {
        startServer();
        QByteArray csv = "Name,Cost,Price\n";
        // Ten rows more than one request holds, which is the smallest kind of file that shows the
        // split: a full request and a short one.
        for (int i = 1; i <= ProductImportService::kRowsPerRequest + 10; ++i)
            csv += "Item " + QByteArray::number(i) + ",100,150\n";
        const QString path = QStringLiteral("/stores/%1/product-import").arg(m_session.storeId);
        int sent = 0;
        // The failure is set at the moment the second import request is about to leave. Set
        // beforehand, it would hit the first request, and there would be nothing to take back. The
        // counter is raised in the same condition, after the method and the path have matched.
        m_api->client().addRequestInterceptor([&](ApiRequestOptions &r) -> QCoro::Task<> {
            if (r.method == "POST" && r.pathText().endsWith(QLatin1String("/product-import")) && ++sent == 2)
                m_backend->failWith(path, 500, "{}", "application/json", 1);
            co_return;
        });
        const auto result = awaitTask(m_service->commit(m_session.storeId, "", validRows(csv), "skip"));
        QVERIFY(!result.has_value());
        // Exactly two import requests were made, so the failed part was not tried again before the
        // first one was removed.
        QCOMPARE(sent, 2);
        QCOMPARE(serverNames(), QStringList());
        QVERIFY(localLiveNames().isEmpty());
    }

    // ---- the import screen -----------------------------------------------------------------------

    void importScreenWalksFromFileToUndo()
    {
        startServer();
        // 10 rows: 3 blocked, 2 of the 7 valid without a quantity, 1 selling below cost
        const QByteArray csv = "Name,Cost,Selling price,Quantity,Category\n"
                               "Rice,3000,3500,20,Food\nSugar,800,1000,10,Food\nSoap,200,250,,Home\n"
                               "Oil,1500,1400,5,Food\nTea,100,150,,Food\nSalt,50,80,9,Food\nMilk,400,500,3,Food\n"
                               ",10,20,1,\nBread,abc,100,1,\nEggs,10,20,x,\n";
        ImportProductsScreen::Dependencies deps;
        deps.service =
            std::make_shared<ProductImportService>(ProductImportService::Dependencies{m_repo, m_db, m_units});
        deps.session = sessionInStore(m_session.storeId);
        int chosen = 0;
        // The function stands in for the file dialog and answers by the number of the call: first
        // a cancelled choice, then an empty file, then the real one. The lambdas refer to local
        // variables, which are declared before the screen and so outlive it.
        deps.chooseFile = [&]() -> std::optional<ImportProductsScreen::ChosenFile> {
            ++chosen;
            if (chosen == 1)
                return std::nullopt; // cancelled
            if (chosen == 2)
                return ImportProductsScreen::ChosenFile{"empty.csv", QByteArray()};
            return ImportProductsScreen::ChosenFile{"products.csv", csv};
        };
        QStringList shared;
        deps.shareFile = [&](const QString &path) {
            shared.append(path);
            return true;
        };
        deps.temporaryFolder = m_dir->filePath("private-tmp");
        ImportProductsScreen screen(std::move(deps));
        screen.resize(720, 900);
        screen.show();
        // The pictures are taken when the screen has come to rest, so that a running animation
        // does not make them differ from run to run.
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/import_intro.png"));

        QTest::mouseClick(screen.findChild<KivoButton *>("downloadTemplate"), Qt::LeftButton);
        QTRY_COMPARE(shared.size(), 1);
        QVERIFY(shared.first().endsWith("/private-tmp/kivo_product_template.csv"));
        QFile written(shared.first());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), ImportProductsScreen::templateBytes());
        // Neither the group nor other users may read the folder. The mask leaves these two bits,
        // and both have to be zero.
        QCOMPARE(QFileInfo(m_dir->filePath("private-tmp")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());

        // A cancelled choice is not an error: the screen stays at the first step and shows no
        // message.
        QTest::mouseClick(screen.findChild<KivoButton *>("chooseFile"), Qt::LeftButton);
        QTRY_COMPARE(chosen, 1);
        QCOMPARE(screen.step(), ImportProductsScreen::Step::intro);
        QVERIFY(screen.errorText().isEmpty());
        // The second choice is the empty file. Its code EMPTY_FILE becomes a sentence for the
        // user, and the screen stays where a new file can be chosen.
        QTest::mouseClick(screen.findChild<KivoButton *>("chooseFile"), Qt::LeftButton);
        QTRY_COMPARE(screen.errorText(), QStringLiteral("We couldn't find any rows in that file."));
        QTRY_VERIFY(screen.findChild<QWidget *>("importError"));
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/import_intro_error.png"));

        QTest::mouseClick(screen.findChild<KivoButton *>("chooseFile"), Qt::LeftButton);
        QTRY_COMPARE(screen.step(), ImportProductsScreen::Step::mapping);
        QComboBox *name = screen.mappingBox(ProductImportField::name);
        QVERIFY(name);
        QCOMPARE(name->currentText(), QStringLiteral("Name"));
        // The first entry stands for no column, so column n of the file is entry n + 1. That is
        // why index 1 selects "Name" again further down.
        QCOMPARE(name->itemText(0), QStringLiteral("Not mapped"));
        auto *continueButton = screen.findChild<KivoButton *>("mappingContinue");
        QVERIFY(continueButton->isEnabled());
        name->setCurrentIndex(0); // unmapping a required field disables "Continue"
        QVERIFY(!continueButton->isEnabled());
        name->setCurrentIndex(1);
        QVERIFY(continueButton->isEnabled());
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/import_mapping.png"));
        QTest::mouseClick(continueButton, Qt::LeftButton);
        QTRY_COMPARE(screen.step(), ImportProductsScreen::Step::preview);

        // Ready and needing attention add up to the 10 rows of the file. Untracked is no third
        // group: Soap and Tea have no quantity and are part of the 7.
        QCOMPARE(screen.findChild<KivoTag *>("tagReady")->label(), QStringLiteral("7 ready"));
        QCOMPARE(screen.findChild<KivoTag *>("tagAttention")->label(), QStringLiteral("3 need attention"));
        QCOMPARE(screen.findChild<KivoTag *>("tagUntracked")->label(), QStringLiteral("2 untracked"));
        QCOMPARE(screen.findChild<KivoButton *>("importButton")->label(), QStringLiteral("Import 7 products"));
        QTableWidget *table = screen.previewTable();
        QCOMPARE(table->rowCount(), 10);
        // Rows and columns of the table are counted from 0 without the header, so row 2 is Soap,
        // row 3 Oil, row 7 the product without a name and row 8 Bread. All rows are listed, also
        // those that will not be imported.
        QCOMPARE(table->item(2, 4)->text(), QStringLiteral("Untracked"));
        QCOMPARE(table->item(3, 6)->text(), QStringLiteral("Selling below cost"));
        QCOMPARE(table->item(3, 6)->foreground().color(), QColor::fromRgba(KivoColors::warning));
        QCOMPARE(table->item(8, 6)->text(), QStringLiteral("Invalid cost"));
        QCOMPARE(table->item(7, 1)->text(), QStringLiteral("-"));
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/import_preview.png"));

        // The two chips are clicked in turn to show that the choice can be taken back. It ends at
        // "skip", which the body of the request is checked for below.
        QTest::mouseClick(screen.findChild<KivoFilterChip *>("mode_update"), Qt::LeftButton);
        QCOMPARE(screen.mode(), QStringLiteral("update"));
        QTest::mouseClick(screen.findChild<KivoFilterChip *>("mode_skip"), Qt::LeftButton);
        QCOMPARE(screen.mode(), QStringLiteral("skip"));

        QTest::mouseClick(screen.findChild<KivoButton *>("importButton"), Qt::LeftButton);
        // The import runs over HTTP with a pull back into the database, so it gets 30 seconds
        // instead of the 5 that Qt waits by default.
        QTRY_COMPARE_WITH_TIMEOUT(screen.step(), ImportProductsScreen::Step::result, 30000);
        QVERIFY(m_sentBodies.last().endsWith(",\"mode\":\"skip\"}"));
        QCOMPARE(screen.result()->imported, 7);
        QCOMPARE(screen.findChild<QLabel *>("resultImported")->text().contains("7 products imported"), true);
        QCOMPARE(localLiveNames().size(), 7);
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/import_result.png"));

        QTest::mouseClick(screen.findChild<KivoButton *>("undoImport"), Qt::LeftButton);
        // The local list is awaited first and then the end of the busy state, since the undo may
        // still be finishing when the products are gone. The server is asked last.
        QTRY_COMPARE_WITH_TIMEOUT(localLiveNames().size(), 0, 30000);
        QTRY_VERIFY(!screen.isBusy());
        QCOMPARE(serverNames(), QStringList());
    }

    // The file is read away from the window's thread: choosing a large file leaves the
    // screen busy (its loader turning) until the reading is done, then shows the mapping.
    void aFileIsReadOffTheWindowsThread()
    {
        startServer();
        // The largest file that is accepted, so the reading takes long enough for the busy state
        // to be seen.
        const QByteArray csv = csvOfRows(20000);
        ImportProductsScreen::Dependencies deps;
        deps.service =
            std::make_shared<ProductImportService>(ProductImportService::Dependencies{m_repo, m_db, m_units});
        deps.session = sessionInStore(m_session.storeId);
        deps.chooseFile = [&]() -> std::optional<ImportProductsScreen::ChosenFile> {
            return ImportProductsScreen::ChosenFile{"products.csv", csv};
        };
        deps.temporaryFolder = m_dir->filePath("private-tmp");
        ImportProductsScreen screen(std::move(deps));
        screen.resize(720, 900);
        screen.show();
        QTest::mouseClick(screen.findChild<KivoButton *>("chooseFile"), Qt::LeftButton);
        // The click has returned: the reading goes on elsewhere.
        QVERIFY(screen.isBusy());
        // The step changes when the result has come back to the thread of the window, so right
        // after the click it is still the first one.
        QCOMPARE(screen.step(), ImportProductsScreen::Step::intro);
        QVERIFY(screen.findChild<QWidget *>("importBusy"));
        QTRY_COMPARE_WITH_TIMEOUT(screen.step(), ImportProductsScreen::Step::mapping, 30000);
        QVERIFY(!screen.isBusy());
        QCOMPARE(screen.mappingBox(ProductImportField::name)->currentText(), QStringLiteral("Name"));
    }

    // A file beyond what one import takes is refused when it is read, before anything is sent,
    // with the reason and the limit in the user's language.
    // A file beyond the bounds, or one that is not a spreadsheet at all, is refused when it is
    // read, with what is wrong with it; nothing goes to the server.
    void aFileBeyondTheBoundsIsRefusedBeforeUpload_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("message");
        const QString unreadable =
            "This file could not be read: it is damaged, or it is not an Excel (.xlsx) or CSV file. Open it in your "
            "spreadsheet program, save it again as .xlsx or .csv, and choose it again.";
        // The folder is gone when this function returns. That does no harm, because the workbook
        // has been read into memory and the rows of the table hold bytes and not paths.
        const QTemporaryDir folder;
        const QByteArray workbook = writtenWorkbook(folder.filePath("whole.xlsx"));
        // A zip archive keeps its directory at the end, so half a file still starts like a
        // workbook but cannot be opened as one.
        QTest::newRow("a damaged workbook")
            << workbook.left(workbook.size() / 2) << "products.xlsx" << false << unreadable;
        QTest::newRow("a damaged workbook, in French")
            << workbook.left(workbook.size() / 2) << "products.xlsx" << true
            << QString::fromUtf8("Ce fichier n'a pas pu être lu : il est endommagé, ou ce n'est pas un fichier Excel "
                                 "(.xlsx) ou CSV. Ouvrez-le dans votre tableur, enregistrez-le à nouveau en .xlsx ou "
                                 ".csv, puis choisissez-le à nouveau.");
        QTest::newRow("a workbook whose entities nest")
            << nestedEntityWorkbook() << "products.xlsx" << false << unreadable;
        QTest::newRow("random bytes named .csv") << randomBytes(4096) << "products.csv" << false << unreadable;
        // French groups digits with a no-break space and not with a comma. Taking the number from
        // QLocale gives the exact character, which could not be told from a plain space in the
        // source.
        const QString frenchLimit = QLocale(QLocale::French).toString(20000);
        QTest::newRow("100,000 rows of CSV")
            << csvOfRows(100000) << "products.csv" << false
            << "This file has more than 20,000 products. One import takes at most 20,000: split the file and import "
               "each part.";
        QTest::newRow("100,000 rows of a workbook, in French")
            << workbookOfRows(100000) << "products.xlsx" << true
            << QStringLiteral("Ce fichier compte plus de %1 produits. Un import en prend au plus %1 : divisez le "
                              "fichier et importez chaque partie.")
                   .arg(frenchLimit);
        QTest::newRow("a sparse workbook")
            << sparseWorkbook() << "sparse.xlsx" << false
            << "This file is too large to import: at most 32 MB, 1,024 columns and 2,000,000 filled cells. Keep "
               "only your products in it and try again.";
    }
    void aFileBeyondTheBoundsIsRefusedBeforeUpload()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(bool, french);
        QFETCH(QString, message);
        startServer();
        ImportProductsScreen::Dependencies deps;
        deps.service =
            std::make_shared<ProductImportService>(ProductImportService::Dependencies{m_repo, m_db, m_units});
        deps.session = sessionInStore(m_session.storeId);
        deps.chooseFile = [&]() -> std::optional<ImportProductsScreen::ChosenFile> {
            return ImportProductsScreen::ChosenFile{fileName, bytes};
        };
        deps.temporaryFolder = m_dir->filePath("private-tmp");
        ImportProductsScreen screen(std::move(deps));
        // The language is set on the screen before it is shown and before a file is chosen, so the
        // message is made in that language from the start.
        AppLocalizations::provide(&screen, french ? AppLocalizations::french() : AppLocalizations::english());
        screen.resize(720, 900);
        screen.show();
        QTest::mouseClick(screen.findChild<KivoButton *>("chooseFile"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen.errorText(), message, 30000);
        QVERIFY(!screen.isBusy());
        // The screen has to be usable again after the refusal: no longer busy and at the first
        // step, where another file can be chosen.
        QCOMPARE(screen.step(), ImportProductsScreen::Step::intro);
        QTRY_VERIFY(screen.findChild<QLabel *>("importErrorText"));
        QCOMPARE(screen.findChild<QLabel *>("importErrorText")->text(), message);
        // Checked on both sides: no JSON body left the client, and the server has counted no call
        // of the import address. The second check would also notice a request without a JSON body.
        QVERIFY(m_sentBodies.isEmpty());
        QCOMPARE(m_backend->server().hits(QStringLiteral("/stores/%1/product-import").arg(m_session.storeId), "POST"),
                 0);
    }

    void importResultListsTheFirstFiftySkippedRows()
    {
        startServer();
        // One product is put into the store first, so that the 60 rows with its name are all
        // skipped. With an empty store the first of them would be imported and the undo button
        // would appear.
        QVERIFY(awaitTask(m_service->commit(m_session.storeId, "", validRows("Name,Cost,Price\nRice,1,2\n"), "skip"))
                    .has_value());
        QByteArray many = "Name,Cost,Price\n";
        for (int i = 0; i < 60; ++i)
            many += "rice,20,25\n";
        ImportProductsScreen::Dependencies deps;
        deps.service =
            std::make_shared<ProductImportService>(ProductImportService::Dependencies{m_repo, m_db, m_units});
        deps.session = sessionInStore(m_session.storeId);
        deps.chooseFile = [&]() -> std::optional<ImportProductsScreen::ChosenFile> {
            return ImportProductsScreen::ChosenFile{"many.csv", many};
        };
        ImportProductsScreen screen(std::move(deps));
        screen.resize(720, 900);
        screen.show();
        // The steps are called directly and awaited one by one instead of being clicked. The order
        // is that of the screen: the preview needs a file that was read, and the import needs the
        // preview.
        awaitTask(screen.chooseFile());
        screen.buildPreview();
        awaitTask(screen.commit());
        QCOMPARE(screen.step(), ImportProductsScreen::Step::result);
        // The heading gives the full number of 60, while the list stops at 50 lines. A line shows
        // the row in the file, the name as it was written there and the reason in words.
        QVERIFY(screen.findChild<QLabel *>("resultSkipped")->text().contains("60 rows skipped"));
        const auto lines = screen.findChildren<QLabel *>("skippedLine");
        QCOMPARE(lines.size(), 50);
        QCOMPARE(lines.first()->text(), QStringLiteral("#1 rice: Already exists"));
        QVERIFY(!screen.findChild<KivoButton *>("undoImport")); // nothing imported, nothing to undo
    }

    // The import goes to the session's store, as read when it is sent; a session without a store
    // sends nothing, whatever the keyring holds.
    void theImportGoesToTheSessionsStore()
    {
        startServer();
        // The store is written to the keyring but missing from the session. An import that looked
        // into the keyring would find a valid store and be sent, which the checks below would
        // notice.
        awaitTask(m_storage->write(QStringLiteral("current_store_id"), m_session.storeId));
        const std::shared_ptr<Session> session = sessionIn(std::nullopt);
        ImportProductsScreen::Dependencies deps;
        deps.service =
            std::make_shared<ProductImportService>(ProductImportService::Dependencies{m_repo, m_db, m_units});
        deps.session = session;
        deps.chooseFile = []() -> std::optional<ImportProductsScreen::ChosenFile> {
            return ImportProductsScreen::ChosenFile{"rice.csv", "Name,Cost,Price\nRice,1000,1200\n"};
        };
        ImportProductsScreen screen(std::move(deps));
        screen.resize(720, 900);
        screen.show();
        awaitTask(screen.chooseFile());
        screen.buildPreview();
        awaitTask(screen.commit());
        // Without a store the screen stays on the preview, so the user loses nothing and can
        // import later with the same rows.
        QCOMPARE(screen.step(), ImportProductsScreen::Step::preview);
        QCOMPARE(m_backend->server().hits(QStringLiteral("/stores/%1/product-import").arg(m_session.storeId), "POST"),
                 0);
        QVERIFY(m_db->stockLedger().getProductsForStore(m_session.storeId).isEmpty());

        // The same screen is used again after the session has received a store. The import goes
        // through now, so the store is read when the import starts and not when the screen is
        // made.
        switchStore(*session, StoreModel{.id = m_session.storeId, .name = QStringLiteral("Main store")});
        awaitTask(screen.commit());
        QCOMPARE(screen.step(), ImportProductsScreen::Step::result);
        QCOMPARE(m_backend->server().hits(QStringLiteral("/stores/%1/product-import").arg(m_session.storeId), "POST"),
                 1);
        QCOMPARE(m_db->stockLedger().getProductsForStore(m_session.storeId).size(), 1);
    }

    // ---- the in-app camera ---------------------------------------------------------------------------

    void cameraWithoutCameraSaysSo()
    {
        // A new FakeCameras lists no camera. The second member, the function called on closing, is
        // left empty because nothing here closes the screen with a photo.
        auto cameras = std::make_shared<FakeCameras>();
        InAppCameraScreen screen({cameras, {}});
        screen.resize(480, 800);
        screen.show();
        QTRY_COMPARE(screen.errorText(), QStringLiteral("No camera found on this device."));
        QTRY_VERIFY(screen.findChild<QLabel *>("cameraError"));
        QCOMPARE(screen.findChild<QLabel *>("cameraError")->text(), QStringLiteral("No camera found on this device."));
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/camera_none.png"));
        // the shutter does nothing
        QTest::mouseClick(screen.findChild<QWidget *>("shutter"), Qt::LeftButton);
        // The count of the fake shows that the click on the shutter did not reach a camera.
        QCOMPARE(cameras->pictures, 0);
    }

    void cameraRefusedShowsThePermissionText()
    {
        auto cameras = std::make_shared<FakeCameras>();
        cameras->cameras = {{"c0", "Front", CameraLens::front}};
        // There is a camera this time, but access to it is refused. The message has to differ from
        // the one for a missing camera, since the user can do something about it, and no preview
        // may be shown.
        cameras->refuse = true;
        InAppCameraScreen screen({cameras, {}});
        screen.show();
        QTRY_COMPARE(screen.errorText(),
                     QStringLiteral("Camera permission denied. Please allow camera access in Settings."));
        QVERIFY(!screen.findChild<QWidget *>("cameraPreview"));
    }

    // The camera's texts are in the screen's language, and follow a change of it at once.
    void cameraSpeaksTheScreensLanguage()
    {
        auto cameras = std::make_shared<FakeCameras>();
        QWidget window;
        // The language is set on the window, not on the camera screen, so the texts have to be
        // looked up through the parent. It is set before the screen is added, which makes the
        // first message French.
        switchLanguage(&window, AppLocalizations::french());
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new InAppCameraScreen({cameras, {}});
        layout->addWidget(screen);
        window.resize(480, 800);
        window.show();
        const QString french = QStringLiteral("Aucune caméra trouvée sur cet appareil.");
        const QString english = QStringLiteral("No camera found on this device.");
        QTRY_VERIFY(visibleTexts(screen).contains(french));
        QVERIFY(!visibleTexts(screen).contains(english));
        // The error has been on display for a while at this point. It has to be translated again,
        // so a screen that kept the finished sentence would fail here.
        switchLanguage(&window, AppLocalizations::english());
        QTRY_VERIFY(visibleTexts(screen).contains(english));
        QVERIFY(!visibleTexts(screen).contains(french));
        AppLocalizations::removeScope(&window);
    }

    // The camera is given back while the application is inactive (the window lost focus) and
    // starts again, every time, once it is active again; the shutter then takes pictures.
    void cameraStartsAgainWhenTheWindowComesBack()
    {
        auto cameras = std::make_shared<FakeCameras>();
        cameras->cameras = {{"c0", "Back", CameraLens::back}};
        cameras->photo = m_dir->filePath("again.jpg");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        // A real picture file is written, since the fake camera hands out this path as the photo
        // it took.
        QVERIFY(image.save(cameras->photo, "JPEG"));
        InAppCameraScreen screen({cameras, {}});
        screen.resize(480, 800);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        QCOMPARE(cameras->started, 1);
        for (int away = 1; away <= 2; ++away) {
            // The signal is sent by hand because a test cannot rely on the window really losing
            // and gaining focus. The screen is no longer ready as soon as the signal returns,
            // while the preview may go a little later.
            emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
            QVERIFY(!screen.isReady());
            QTRY_VERIFY(!screen.findChild<QWidget *>("cameraPreview"));
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
            QTRY_VERIFY(screen.isReady());
            // Two rounds are made because a connection that worked once could fail the second
            // time. The count is 2 after the first and 3 after the second, so each return starts
            // the camera exactly once.
            QCOMPARE(cameras->started, 1 + away);
            QVERIFY(screen.findChild<QWidget *>("cameraPreview"));
        }
        QTest::mouseClick(screen.findChild<QWidget *>("shutter"), Qt::LeftButton);
        QTRY_COMPARE(screen.capturedPhoto(), std::optional<QString>(cameras->photo));
    }

    void cameraUsePhotoReturnsTheFile()
    {
        auto cameras = std::make_shared<FakeCameras>();
        cameras->cameras = {
            {"c0", "Front", CameraLens::front}, {"c1", "Back", CameraLens::back}, {"c2", "USB", CameraLens::external}};
        cameras->photo = m_dir->filePath("shot.jpg");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(cameras->photo, "JPEG"));
        // The outer optional tells whether the screen has called back at all, the inner one
        // whether it handed over a photo. With one level, closing without a photo would look like
        // not closing.
        std::optional<std::optional<QString>> closed;
        InAppCameraScreen screen({cameras, [&](std::optional<QString> photo) { closed = photo; }});
        screen.resize(480, 800);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        // The back camera is second in the list, so index 1 shows that the choice goes by the
        // direction of the lens and not by the order.
        QCOMPARE(screen.cameraIndex(), 1); // the back camera first
        QVERIFY(screen.findChild<QWidget *>("cameraPreview"));
        // the switch cycles 1, 2, 0
        QTest::mouseClick(screen.findChild<QToolButton *>("switchCamera"), Qt::LeftButton);
        QTRY_VERIFY(screen.isReady());
        QCOMPARE(screen.cameraIndex(), 2);
        QTest::mouseClick(screen.findChild<QToolButton *>("switchCamera"), Qt::LeftButton);
        QTRY_VERIFY(screen.isReady());
        QCOMPARE(screen.cameraIndex(), 0);

        QTest::mouseClick(screen.findChild<QWidget *>("shutter"), Qt::LeftButton);
        QTRY_VERIFY(screen.capturedPhoto().has_value());
        QCOMPARE(cameras->pictures, 1);
        QTRY_VERIFY(screen.findChild<KivoButton *>("usePhoto"));
        QVERIFY(waitAtRest(&screen));
        QVERIFY(screen.grab().save(shotFolder() + "/camera_confirm.png"));
        QTest::mouseClick(screen.findChild<KivoButton *>("retake"), Qt::LeftButton);
        QTRY_VERIFY(!screen.capturedPhoto());
        // The three starts are the first one and the two switches. After a retake the same camera
        // goes on.
        QCOMPARE(cameras->started, 3); // retaking does not restart the camera
        QTest::mouseClick(screen.findChild<QWidget *>("shutter"), Qt::LeftButton);
        QTRY_VERIFY(screen.findChild<KivoButton *>("usePhoto"));
        // The callback receives the path of the second photo. The fake uses the same file for each
        // picture, so the path equals the one set at the start.
        QTest::mouseClick(screen.findChild<KivoButton *>("usePhoto"), Qt::LeftButton);
        QTRY_VERIFY(closed.has_value());
        QCOMPARE(*closed, std::optional<QString>(cameras->photo));
    }

private:
    void cleanupServer()
    {
        // The objects go in the reverse order of their use: the service before the repositories
        // and the database it works with, and these before the client. The database is closed
        // here, before the next init removes its folder.
        m_service.reset();
        m_units.reset();
        m_db.reset();
        m_repo.reset();
        m_api.reset();
        // The keys are wiped while the service still exists, so nothing of the test stays in the
        // keyring. The check is needed because tests without a server have no storage.
        if (m_storage)
            awaitTask(m_storage->clearAll());
        m_storage.reset();
        m_backend.reset();
        m_boxes.reset();
        // An empty function takes back the language that startServer set, so it does not carry
        // over to tests that run without a server.
        setDesktopLanguageSource({});
    }

    void startServer()
    {
        // The expected texts of the screens are English, so the language must not depend on the
        // computer that runs the tests.
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
        m_boxes = std::make_unique<TempBoxes>();
        m_backend = std::make_unique<BackendFixture>();
        // A random name for each start keeps the keys of two runs apart, even if one of them was
        // broken off before its cleanup.
        m_storage = std::make_shared<SecureStorageService>(QStringLiteral("kivo-test-") +
                                                           QUuid::createUuid().toString(QUuid::Id128));
        m_api = std::make_shared<ApiClient>(m_storage, m_backend->baseUrl());
        m_session = m_backend->createSession();
        // The tokens must be in the storage before the first request, because the client is given
        // this storage and no tokens of its own.
        awaitTask(m_storage->write(QStringLiteral("access_token"), m_session.accessToken));
        awaitTask(m_storage->write(QStringLiteral("refresh_token"), m_session.refreshToken));
        // The id is copied into the function, so it stays valid by itself and does not follow
        // later changes of m_session.
        m_api->setCurrentStoreSource([id = m_session.storeId] { return id; });
        m_sentBodies.clear();
        // Added after the session was created, with the list cleared just before, so it holds what
        // the test itself sends. Requests without a JSON body, such as reading the products, are
        // not recorded.
        m_api->client().addRequestInterceptor([this](ApiRequestOptions &r) -> QCoro::Task<> {
            if (r.jsonText)
                m_sentBodies.append(*r.jsonText);
            co_return;
        });
        m_repo = std::make_shared<InventoryRepository>(m_api);
        m_db = std::make_shared<AppDatabase>(m_dir->filePath("kivo_app.sqlite"));
        m_units = std::make_shared<ProductUnitRepository>(m_db, std::make_shared<DevicePassportRepository>(m_db));
        // The service shares its repository, database and units with the test, so what it pulls
        // back can be read through m_db right after a commit. The screen tests build a service of
        // their own on the same three objects.
        m_service = std::make_unique<ProductImportService>(ProductImportService::Dependencies{m_repo, m_db, m_units});
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the generated moc
// code has to be included here, after the class, for the test slots to be found.
KIVO_TEST_MAIN(TestProductImport)
#include "tst_product_import.moc"
