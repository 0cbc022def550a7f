// Reading a product spreadsheet of 10,000 rows (XLSX written by libxlsxwriter) and checking
// every row (SpreadsheetParser::parse, ColumnMapping::autoDetect, ProductImportBuilder::build),
// next to the bare reading of the same sheet: inflating its parts with minizip (the zip library
// under QuaZip) and stepping through their XML with QXmlStreamReader, measured in the same run.
// Goal: within 2x of the bare reading.
#include "features/import/data/product_import.h"
#include "features/import/data/spreadsheet_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <xlsxwriter.h>

namespace {

// Builds one workbook, copies it into a temporary folder and times two readers on that same file.
// The bare reading runs first, three times, then the import runs under the benchmark loop. Both
// keep their fastest run, so the ratio compares best with best and a single slow run does not
// distort it. Both timings include opening and reading the file.
constexpr int kRows = 10'000;

QByteArray workbookBytes()
{
    // Kept between calls, so the workbook is generated only while no bytes are held yet.
    static QByteArray bytes;
    if (!bytes.isEmpty())
        return bytes;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("products.xlsx"));
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Products");
    const char *headers[] = {"Name",     "Cost price", "Selling price", "Quantity", "Low stock alert",
                             "Category", "Unit",       "Min price",     "IMEI"};
    for (int c = 0; c < 9; ++c)
        worksheet_write_string(ws, 0, c, headers[c], nullptr);
    // Row 0 holds the headings, so rows 1 to kRows give exactly the kRows products that the
    // benchmark checks for. The IMEI column gets a heading but no cells.
    for (int r = 1; r <= kRows; ++r) {
        const QByteArray name = QByteArray("Product ") + QByteArray::number(r);
        worksheet_write_string(ws, r, 0, name.constData(), nullptr);
        worksheet_write_number(ws, r, 1, 1000 + r % 500, nullptr);
        // Selling prices run from 1500 to 2199 and costs from 1000 to 1499, so no row sells below
        // its cost: row 700 costs 1200 and sells at 1500.
        worksheet_write_number(ws, r, 2, 1500 + r % 700, nullptr);
        worksheet_write_number(ws, r, 3, r % 40, nullptr);
        worksheet_write_number(ws, r, 4, 5, nullptr);
        worksheet_write_string(ws, r, 5, r % 2 ? "Food" : "Home", nullptr);
        worksheet_write_string(ws, r, 6, "piece", nullptr);
        worksheet_write_number(ws, r, 7, 1200, nullptr);
    }
    // The file is written out here, so it must come before the read below; the temporary folder
    // goes when the function returns.
    workbook_close(wb);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    return bytes;
}

// The bare reading: every part of the archive inflated, every XML token read.
qint64 bareRead(const QString &path)
{
    unzFile zip = unzOpen64(path.toUtf8().constData());
    if (!zip)
        return -1;
    qint64 tokens = 0;
    char buffer[64 * 1024];
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        const QByteArray entry(name);
        // Text cells in a sheet only point into the shared strings, so both are read; the
        // archive's other parts are skipped without being inflated.
        if (!entry.startsWith("xl/worksheets/") && entry != "xl/sharedStrings.xml")
            continue;
        QByteArray xmlBytes;
        unzOpenCurrentFile(zip);
        // Zero marks the end of the part and a negative number an error; either ends the loop.
        for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
            xmlBytes.append(buffer, n);
        unzCloseCurrentFile(zip);
        QXmlStreamReader xml(xmlBytes);
        while (!xml.atEnd()) {
            xml.readNext();
            // Every token is stepped through, but only non-empty text adds one to the count.
            if (xml.isCharacters())
                tokens += xml.text().size() > 0;
        }
    }
    unzClose(zip);
    return tokens;
}

void BM_ImportXlsx10kRows(benchmark::State &state)
{
    const QByteArray bytes = workbookBytes();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("products.xlsx"));
    {
        // The inner block closes the file, flushing its bytes before bareRead opens it by path.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // the bare reading, best of three
    double bareMs = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(bareRead(path));
        bareMs = std::min(bareMs, double(t.nsecsElapsed()) / 1e6);
    }
    double best = 1e9;
    for (auto _ : state) {
        // Started before the file is opened, as bareRead also opens and reads the file within its
        // own timing.
        QElapsedTimer t;
        t.start();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const SpreadsheetData data = SpreadsheetParser::parse(f.readAll(), QStringLiteral("products.xlsx"));
        const auto rows = ProductImportBuilder::build(data, ColumnMapping::autoDetect(data.headers));
        benchmark::DoNotOptimize(rows.size());
        if (rows.size() != kRows)
            state.SkipWithError("wrong number of rows");
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["import_ms"] = best;
    state.counters["bare_ms"] = bareMs;
    // An import of 90 ms over a bare reading of 60 ms gives 1.5, within the goal.
    state.counters["ratio_vs_bare"] = best / bareMs;
}
BENCHMARK(BM_ImportXlsx10kRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
