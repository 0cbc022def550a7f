// The data export of a large store: 100,000 sales written as CSV and as a workbook straight
// into their files. Each run reports the time against a bare reference (the same rows written
// as plain comma-joined text, no quoting or conversion) and how far the peak resident memory rose
// above what was resident when the write began, which stays far below the size of the file (goal:
// under half of it: a write that holds the file in memory fails). The workbook also reports
// the time of libxlsxwriter alone writing the same cells, already converted, with the same
// options: the floor that no conversion of ours can go under (XML and a zip's deflate).
#include "bench_support.h"
#include "features/settings/data/data_export_service.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>
#include <variant>
#include <vector>
#include <xlsxwriter.h>

namespace {

constexpr int kSales = 100000;

const QList<ExportTable> &largeStore()
{
    static const QList<ExportTable> tables = [] {
        QJsonArray sales;
        for (int i = 0; i < kSales; ++i)
            sales.append(QJsonObject{
                {QStringLiteral("recordedAt"), QStringLiteral("2026-03-05T09:07:00.000Z")},
                {QStringLiteral("subtotal"), 15000 + i},
                {QStringLiteral("discountAmount"), 0},
                {QStringLiteral("grandTotal"), 15000 + i},
                {QStringLiteral("paymentMethod"), i % 3 ? QStringLiteral("cash") : QStringLiteral("mobile, money")}});
        return ExportSchema::buildTables(QJsonObject{{QStringLiteral("sales"), sales}}, AppLocalizations::english());
    }();
    return tables;
}

// The bare reference: the same rows as comma-joined text.
double bareMilliseconds(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (const ExportTable &table : largeStore())
        for (const QJsonObject &row : table.rows) {
            QStringList fields;
            for (const ResolvedColumn &c : table.columns)
                fields << row.value(c.key).toVariant().toString();
            file.write((fields.join(u',') + u'\n').toUtf8());
        }
    return double(timer.nsecsElapsed()) / 1e6;
}

// The library's floor: every cell converted beforehand (text as UTF-8, figures as numbers,
// outside the timing), then written by libxlsxwriter alone with the export's options.
double bareWorkbookMilliseconds(const QString &path)
{
    using Cell = std::variant<std::monostate, double, std::string>;
    std::vector<std::vector<Cell>> rows;
    for (const ExportTable &table : largeStore())
        for (const QJsonObject &row : table.rows) {
            std::vector<Cell> cells;
            for (const ResolvedColumn &c : table.columns) {
                const QJsonValue v = row.value(c.key);
                if (v.isDouble())
                    cells.emplace_back(v.toDouble());
                else if (v.isString())
                    cells.emplace_back(v.toString().toStdString());
                else
                    cells.emplace_back();
            }
            rows.push_back(std::move(cells));
        }
    QElapsedTimer timer;
    timer.start();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray tmp = QDir::tempPath().toUtf8();
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sales");
    lxw_row_t r = 1;
    for (const auto &cells : rows) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (const auto *number = std::get_if<double>(&cells[c]))
                worksheet_write_number(sheet, r, lxw_col_t(c), *number, nullptr);
            else if (const auto *text = std::get_if<std::string>(&cells[c]))
                worksheet_write_string(sheet, r, lxw_col_t(c), text->c_str(), nullptr);
        }
        ++r;
    }
    workbook_close(book);
    return double(timer.nsecsElapsed()) / 1e6;
}

// `growth`: the peak memory of the write, started just before it.
void report(benchmark::State &state, double ms, double bareMs, const Bench::PeakResidentGrowth &growth,
            const QString &path)
{
    const std::optional<double> grew = growth.megabytes();
    const double fileMb = double(QFile(path).size()) / 1048576.0;
    state.counters["ms"] = ms;
    state.counters["bare_ms"] = bareMs;
    state.counters["ratio_vs_bare"] = ms / bareMs;
    state.counters["file_mb"] = fileMb;
    if (!grew) {
        state.SkipWithError("the peak memory cannot be measured here (/proc/self/clear_refs)");
        return;
    }
    state.counters["peak_growth_mb"] = *grew;
    if (*grew >= fileMb / 2) {
        const std::string why = QStringLiteral("the write held %1 MB in memory, half the %2 MB file or more")
                                    .arg(*grew, 0, 'f', 2)
                                    .arg(fileMb, 0, 'f', 2)
                                    .toStdString();
        state.SkipWithError(why.c_str());
    }
}

} // namespace

static void BM_ExportCsv100kSales(benchmark::State &state)
{
    QTemporaryDir dir;
    largeStore();
    const double bare = bareMilliseconds(dir.filePath(QStringLiteral("bare.csv")));
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const Bench::PeakResidentGrowth growth;
        QElapsedTimer timer;
        timer.start();
        DataExport::writeCsv(largeStore(), file);
        file.close();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        report(state, ms, bare, growth, path);
    }
}
BENCHMARK(BM_ExportCsv100kSales)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ExportXlsx100kSales(benchmark::State &state)
{
    QTemporaryDir dir;
    largeStore();
    const double bare = bareMilliseconds(dir.filePath(QStringLiteral("bare.csv")));
    const double bareWorkbook = bareWorkbookMilliseconds(dir.filePath(QStringLiteral("bare.xlsx")));
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    for (auto _ : state) {
        const Bench::PeakResidentGrowth growth;
        QElapsedTimer timer;
        timer.start();
        DataExport::writeXlsx(largeStore(), path);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        report(state, ms, bare, growth, path);
        state.counters["bare_workbook_ms"] = bareWorkbook;
        state.counters["ratio_vs_bare_workbook"] = ms / bareWorkbook;
    }
}
BENCHMARK(BM_ExportXlsx100kSales)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
