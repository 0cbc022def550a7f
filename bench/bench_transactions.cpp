// The transactions list over a store of 100,000 sales (and 2,000 swaps): from opening the
// screen to its rows painted, and one change of the date filter to the rows painted again; next to
// the bare SQL of the ledger (the newest 100 sales and 100 swaps, read with prepared statements
// on the same file). Prints the ratio of each to the bare query.
#include "bench_widget_main.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/unit_ops.h"
#include "features/sales/presentation/screens/transactions_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kSales = 100'000;
constexpr int kSwaps = 2'000;
const QString kStore = QStringLiteral("bench-store");

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    QDateTime newest;

    Fixture()
    {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        newest = QDateTime(QDate(2026, 3, 5), QTime(18, 0));
        // One sale every five minutes back from the newest, a swap every four hours.
        db->transaction([&] {
            for (int i = 0; i < kSales; ++i) {
                const QDateTime at = newest.addSecs(-qint64(i) * 300);
                RawSql(*db).insertMap(QStringLiteral("local_sales"),
                                      {{"id", QStringLiteral("sale-%1").arg(i)},
                                       {"store_id", kStore},
                                       {"subtotal", 1000 + i % 5000},
                                       {"discount_amount", i % 7 == 0 ? 100 : 0},
                                       {"grand_total", 1000 + i % 5000 - (i % 7 == 0 ? 100 : 0)},
                                       {"payment_method", "cash"},
                                       {"sync_status", i % 3 ? "synced" : "pending_create"},
                                       {"recorded_at", at.toSecsSinceEpoch()}});
            }
            for (int i = 0; i < kSwaps; ++i)
                db->units().insertSwap({{"id", QStringLiteral("swap-%1").arg(i)},
                                        {"store_id", kStore},
                                        {"swap_type", "swap"},
                                        {"cash_difference", (i % 3 - 1) * 5000},
                                        {"customer_name", "Mado"},
                                        {"created_at", newest.addSecs(-qint64(i) * 14400 - 150).toMSecsSinceEpoch()}});
        });
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

StoreModel benchStore()
{
    StoreModel store;
    store.id = kStore;
    store.name = QStringLiteral("Bench");
    store.role = QStringLiteral("owner");
    return store;
}

struct OpenScreen {
    std::unique_ptr<QWidget> window;
    TransactionsScreen *screen = nullptr;
};

// Opens the screen on the store and waits until its rows are built; returns the ms taken.
double openToRows(OpenScreen &open)
{
    Fixture &f = fixture();
    QElapsedTimer timer;
    timer.start();
    open.window = std::make_unique<QWidget>();
    open.window->resize(1100, 800);
    auto *layout = new QVBoxLayout(open.window.get());
    TransactionsScreen::Dependencies deps;
    deps.sales = shareGroup(f.db, &AppDatabase::sales);
    deps.clock = [&f] { return f.newest; };
    open.screen = new TransactionsScreen(deps, open.window.get());
    layout->addWidget(open.screen);
    QEventLoop loop;
    QObject::connect(open.screen, &TransactionsScreen::rowsRebuilt, &loop, [&] {
        if (open.screen->body() == TransactionsScreen::Body::list)
            loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    open.window->show();
    open.screen->setCurrentStore(benchStore());
    if (open.screen->body() != TransactionsScreen::Body::list)
        loop.exec();
    open.window->repaint();
    return timer.nsecsElapsed() / 1e6;
}

void BM_OpenTransactions(benchmark::State &state)
{
    fixture();
    // KIVO_BENCH_GRAB=<file.png>: the opened screen is saved there once, to look at its rows.
    if (const QString grab = qEnvironmentVariable("KIVO_BENCH_GRAB"); !grab.isEmpty()) {
        OpenScreen open;
        openToRows(open);
        open.window->grab().save(grab);
    }
    for (auto _ : state) {
        OpenScreen open;
        const double ms = openToRows(open);
        state.SetIterationTime(ms / 1000.0);
        state.counters["rows"] = double(open.screen->rowCount());
        open.window.reset();
        QCoreApplication::processEvents();
    }
    state.counters["sales"] = kSales;
}

// Today, this week, all time, in turn: each change sets the rows again and repaints.
void BM_DateFilterChange(benchmark::State &state)
{
    Fixture &f = fixture();
    OpenScreen open;
    openToRows(open);
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        switch (step++ % 3) {
        case 0:
            open.screen->setRange(f.newest, f.newest);
            break;
        case 1:
            open.screen->setRange(f.newest.addDays(-6), f.newest);
            break;
        default:
            open.screen->clearDateFilter();
        }
        open.window->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["rows_last"] = double(open.screen->rowCount());
}

// The ledger's two queries, bare: prepared statements stepped to the end, the columns read.
void BM_BareLedgerQuery(benchmark::State &state)
{
    Fixture &f = fixture();
    SQLite::Database db(f.db->filePath().toStdString(), SQLite::OPEN_READONLY);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SQLite::Statement sales(db, "SELECT * FROM local_sales WHERE store_id = ? ORDER BY recorded_at DESC, "
                                    "rowid DESC LIMIT 100");
        sales.bind(1, kStore.toStdString());
        qint64 sum = 0;
        while (sales.executeStep())
            for (int c = 0; c < sales.getColumnCount(); ++c)
                sum += sales.getColumn(c).getBytes();
        SQLite::Statement swaps(db, "SELECT * FROM swap_transactions WHERE store_id = ? ORDER BY created_at DESC, "
                                    "rowid DESC LIMIT 100");
        swaps.bind(1, kStore.toStdString());
        while (swaps.executeStep())
            for (int c = 0; c < swaps.getColumnCount(); ++c)
                sum += swaps.getColumn(c).getBytes();
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

// The console report, plus the ratio of the screen's figures to the bare query.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto bare = m_ms.find("BM_BareLedgerQuery");
        if (bare == m_ms.end() || bare->second <= 0)
            return;
        for (const char *name : {"BM_OpenTransactions", "BM_DateFilterChange"}) {
            const auto it = m_ms.find(name);
            if (it != m_ms.end())
                std::printf("%-22s %9.2f ms = %7.1f x the bare ledger query (%.3f ms)\n", name, it->second,
                            it->second / bare->second, bare->second);
        }
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

BENCHMARK(BM_BareLedgerQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_OpenTransactions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DateFilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return Bench::runScreenBenchmarks(argc, argv, &reporter);
}
