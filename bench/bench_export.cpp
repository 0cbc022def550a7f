// The data export of a large store: 100,000 sales written as CSV and as a workbook straight
// into their files. Each run reports the time against a bare reference (the same rows written
// as plain comma-joined text, no quoting or conversion) and the growth of the peak resident
// memory while writing, which stays far below the size of the file.
#include "features/settings/data/data_export_service.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kSales = 100000;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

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

void report(benchmark::State &state, double ms, double bareMs, double peakBefore, const QString &path)
{
    state.counters["ms"] = ms;
    state.counters["bare_ms"] = bareMs;
    state.counters["ratio_vs_bare"] = ms / bareMs;
    state.counters["peak_growth_mb"] = peakMegabytes() - peakBefore;
    state.counters["file_mb"] = double(QFile(path).size()) / 1048576.0;
}

} // namespace

static void BM_ExportCsv100kSales(benchmark::State &state)
{
    QTemporaryDir dir;
    largeStore();
    const double bare = bareMilliseconds(dir.filePath(QStringLiteral("bare.csv")));
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    for (auto _ : state) {
        const double before = peakMegabytes();
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        DataExport::writeCsv(largeStore(), file);
        file.close();
        report(state, double(timer.nsecsElapsed()) / 1e6, bare, before, path);
    }
}
BENCHMARK(BM_ExportCsv100kSales)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ExportXlsx100kSales(benchmark::State &state)
{
    QTemporaryDir dir;
    largeStore();
    const double bare = bareMilliseconds(dir.filePath(QStringLiteral("bare.csv")));
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    for (auto _ : state) {
        const double before = peakMegabytes();
        QElapsedTimer timer;
        timer.start();
        DataExport::writeXlsx(largeStore(), path);
        report(state, double(timer.nsecsElapsed()) / 1e6, bare, before, path);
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
