#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// First query on a new file, as at the first start of the application: the typed tables are
// created and every schema step runs (twice: once for the new file, once for the process).
static void BM_OpenNewFile(benchmark::State &state)
{
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(dir.path()).filePath(QStringLiteral("new_%1.sqlite").arg(n++));
        AppDatabase::resetAdditiveUpgradesForTesting();
        state.ResumeTiming();
        AppDatabase db(path);
        RawSql(db).select(QStringLiteral("SELECT 1"));
        benchmark::DoNotOptimize(db.isOpen());
    }
}
BENCHMARK(BM_OpenNewFile)->Unit(benchmark::kMillisecond);

// First query on a current file with a catalogue, as at every later start: all steps run once
// again (each a no-op or a refused ALTER) and the opening-movement seed checks every product.
static void BM_OpenCurrentFileAtProcessStart(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("current.sqlite"));
    {
        AppDatabase db(path);
        db.transaction([&] {
            for (int i = 0; i < state.range(0); ++i) {
                const QString id = QStringLiteral("p%1").arg(i);
                RawSql(db).insertMap(QStringLiteral("local_products"),
                                     {{QStringLiteral("id"), id},
                                      {QStringLiteral("store_id"), QStringLiteral("s")},
                                      {QStringLiteral("cost_price"), 100},
                                      {QStringLiteral("selling_price"), 150},
                                      {QStringLiteral("quantity"), i % 20}});
                RawSql(db).insertMap(QStringLiteral("stock_movements"),
                                     {{QStringLiteral("id"), QStringLiteral("opening_") + id},
                                      {QStringLiteral("store_id"), QStringLiteral("s")},
                                      {QStringLiteral("product_id"), id},
                                      {QStringLiteral("delta"), i % 20},
                                      {QStringLiteral("reason"), QStringLiteral("opening")},
                                      {QStringLiteral("created_at"), 1}});
            }
        });
    }
    for (auto _ : state) {
        AppDatabase::resetAdditiveUpgradesForTesting();
        AppDatabase db(path);
        RawSql(db).select(QStringLiteral("SELECT 1"));
        benchmark::DoNotOptimize(db.isOpen());
    }
}
BENCHMARK(BM_OpenCurrentFileAtProcessStart)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond);

// A second database object in the same process: no step runs.
static void BM_OpenSecondConnection(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("second.sqlite"));
    AppDatabase first(path);
    RawSql(first).select(QStringLiteral("SELECT 1"));
    for (auto _ : state) {
        AppDatabase db(path);
        RawSql(db).select(QStringLiteral("SELECT 1"));
        benchmark::DoNotOptimize(db.isOpen());
    }
}
BENCHMARK(BM_OpenSecondConnection)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
