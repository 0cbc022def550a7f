// 100,000 product rows inserted in one transaction: through the typed table layer, and
// through a bare prepared SQLiteCpp statement on the same schema, for comparison.
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/typed_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

namespace {

// Sets both the size of each inserted batch and the item count behind the reported rows per
// second, so the two benchmarks stay comparable.
constexpr int kRows = 100'000;

// Every value follows from i, so both benchmarks insert the same data. For i = 75 the cost is 100
// + 25 = 125, the selling price 150 + 5 = 155 and the quantity 35. The cost peaks at 149 and the
// selling price starts at 150, so no row sells below cost.
LocalProduct productRow(int i, const QDateTime &now)
{
    return LocalProduct{.id = QStringLiteral("prod-%1").arg(i),
                        .storeId = QStringLiteral("store-a"),
                        .customName = QStringLiteral("Product %1").arg(i),
                        .costPrice = 100 + i % 50,
                        .sellingPrice = 150 + i % 70,
                        .quantity = i % 40,
                        .lowStockThreshold = 5,
                        .tracksStock = true,
                        .category = QStringLiteral("food"),
                        .isActive = true,
                        .syncStatus = QStringLiteral("pending_create"),
                        .createdAt = now,
                        .updatedAt = now};
}

QList<LocalProduct> productRows()
{
    // Read once, so all rows carry the same timestamp.
    const QDateTime now = QDateTime::currentDateTime();
    QList<LocalProduct> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.append(productRow(i, now));
    return rows;
}

void BM_TypedLayerInsert(benchmark::State &state)
{
    // Built before the loop, which keeps the string formatting of 100,000 rows out of the measured
    // time.
    const QList<LocalProduct> rows = productRows();
    for (auto _ : state) {
        state.PauseTiming();
        // A new directory for each iteration: the same ids are inserted again, so the table must
        // not hold the rows of the previous one.
        QTemporaryDir dir;
        auto db = std::make_unique<AppDatabase>(QDir(dir.path()).filePath("bench.sqlite"));
        RawSql(*db).select("SELECT 1"); // open and migrate outside the measurement
        state.ResumeTiming();

        localProducts(*db).insertAll(rows);

        state.PauseTiming();
        // Destroys the database object while the clock is stopped.
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareSQLiteCppInsert(benchmark::State &state)
{
    const QList<LocalProduct> rows = productRows();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // The same file layout as the application's: migrated by AppDatabase, then closed.
        const QString path = QDir(dir.path()).filePath("bench.sqlite");
        {
            AppDatabase migrate(path);
            RawSql(migrate).select("SELECT 1");
        }
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA foreign_keys = ON");
        db.exec("PRAGMA journal_mode = WAL");
        state.ResumeTiming();

        // Without one enclosing transaction SQLite would commit after each insert. Leaving the
        // scope before commit() rolls everything back.
        SQLite::Transaction tx(db);
        // Compiled once and reused for all rows. The 13 placeholders are bound by position, so a
        // change to the column list must be matched in the bind calls below.
        SQLite::Statement insert(db, "INSERT INTO \"local_products\" (\"id\", \"store_id\", \"custom_name\", "
                                     "\"cost_price\", \"selling_price\", \"quantity\", \"low_stock_threshold\", "
                                     "\"tracks_stock\", \"category\", \"is_active\", \"sync_status\", \"created_at\", "
                                     "\"updated_at\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const LocalProduct &p : rows) {
            insert.bind(1, p.id.toStdString());
            insert.bind(2, p.storeId.toStdString());
            // Dereferenced unchecked, as is the category: productRow sets both on every row.
            insert.bind(3, p.customName->toStdString());
            insert.bind(4, static_cast<int64_t>(p.costPrice));
            insert.bind(5, static_cast<int64_t>(p.sellingPrice));
            insert.bind(6, static_cast<int64_t>(p.quantity));
            insert.bind(7, static_cast<int64_t>(p.lowStockThreshold));
            insert.bind(8, p.tracksStock ? 1 : 0);
            insert.bind(9, p.category->toStdString());
            insert.bind(10, p.isActive ? 1 : 0);
            insert.bind(11, p.syncStatus.toStdString());
            // Timestamps are bound as whole seconds since the epoch, which drops the milliseconds.
            insert.bind(12, static_cast<int64_t>(p.createdAt.toSecsSinceEpoch()));
            insert.bind(13, static_cast<int64_t>(p.updatedAt.toSecsSinceEpoch()));
            insert.exec();
            // A stepped statement must be reset before its parameters can be bound again.
            insert.reset();
        }
        // Part of the measured time, so the result includes the cost of committing the batch.
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

// The count is fixed at three because each iteration prepares a whole database outside the clock.
BENCHMARK(BM_BareSQLiteCppInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TypedLayerInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Removes the flags the library knows from argv; anything left over ends the run with exit
    // code 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
