// Pulls 100,000 products of one store from a kivo-backend process on 127.0.0.1 through
// InitialSyncService's products pull (200 pages of 500), into an empty local database and
// into one that already holds them all, and reports rows per second and the pull's wall and
// client CPU time over those of a bare SQLite bulk insert of the same rows (one prepared
// statement, one transaction) measured first in the same run, and over a second bare insert of
// the same rows with each product's opening ledger row (what the pull writes at the least).
// Each pull also reports the event loop's longest stall meanwhile (how long a window would have
// been frozen); a last run pulls the same catalogue with 20 names of five megabytes among it.
//
// The backend binary is taken from KIVO_BACKEND_BIN, else from ../backend/kivo-backend next to
// this program's build folder.
#include "bench_support.h"
#include "core/network/api_client.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/initial_sync_service.h"
#include "support/memory_storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <stdexcept>

using namespace Bench;

namespace {

constexpr int kProducts = 100000;

// The bare insert's wall and CPU seconds in this run (it runs first), which the pulls are
// reported against.
double g_bareSeconds = 0;
double g_bareCpuSeconds = 0;
// The same with each product's opening ledger row: what a pull into an empty database writes
// at the least.
double g_bareWithLedgerSeconds = 0;
double g_bareWithLedgerCpuSeconds = 0;

double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The pull's wall and client CPU time over the bare insert's.
void reportAgainstBare(benchmark::State &state, double seconds, double cpuSeconds)
{
    if (g_bareSeconds > 0) {
        state.counters["wall_vs_bare"] = benchmark::Counter(seconds / g_bareSeconds);
        state.counters["cpu_vs_bare"] = benchmark::Counter(cpuSeconds / g_bareCpuSeconds);
    }
    if (g_bareWithLedgerSeconds > 0) {
        state.counters["wall_vs_bare_ledger"] = benchmark::Counter(seconds / g_bareWithLedgerSeconds);
        state.counters["cpu_vs_bare_ledger"] = benchmark::Counter(cpuSeconds / g_bareWithLedgerCpuSeconds);
    }
    state.counters["client_cpu_s"] = benchmark::Counter(cpuSeconds);
}

// The longest time the event loop went without turning while it runs: how long the window
// would have been frozen. A timer asks to run every millisecond; the gaps between its runs are
// measured. It reads nothing else on its turns (the memory is measured apart, by
// PeakResidentGrowth), so that the meter does not itself hold up the loop it measures.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The backend's records: kProducts products of the store, as the upload routes keep them.
void seedProducts(const QString &dataFile, const QString &storeId, int longNames = 0)
{
    SQLite::Database db(dataFile.toStdString(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(5000);
    SQLite::Transaction tx(db);
    SQLite::Statement st(db, "INSERT INTO sync_records (id, kind, store_id, local_id, parent_id, body, quantity, "
                             "deleted, created_at, updated_at) VALUES (?, 'product', ?, NULL, NULL, ?, ?, 0, ?, ?)");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // `longNames` of them (spread through the pages) named with five megabytes of text.
    const QString longName(5 * 1024 * 1024, QLatin1Char('n'));
    const int every = longNames > 0 ? kProducts / longNames : 0;
    for (int i = 0; i < kProducts; ++i) {
        const bool isLong = every > 0 && i % every == every / 2;
        const QJsonObject body{{QStringLiteral("customName"), isLong ? longName : QStringLiteral("Product %1").arg(i)},
                               {QStringLiteral("costPrice"), 300 + i % 100},
                               {QStringLiteral("sellingPrice"), 500 + i % 100},
                               {QStringLiteral("category"), QStringLiteral("General")},
                               {QStringLiteral("unit"), QStringLiteral("piece")},
                               {QStringLiteral("lowStockThreshold"), 5},
                               {QStringLiteral("tracksStock"), true}};
        st.bind(1, uuid().toStdString());
        st.bind(2, storeId.toStdString());
        st.bind(3, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
        st.bind(4, static_cast<int64_t>(i % 50));
        st.bind(5, static_cast<int64_t>(now));
        st.bind(6, static_cast<int64_t>(now));
        st.exec();
        st.reset();
    }
    tx.commit();
}

struct PullEnv {
    QTemporaryDir dir;
    std::unique_ptr<BackendProcess> backend;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    std::unique_ptr<InitialSyncService> sync;

    explicit PullEnv(int longNames = 0)
    {
        BoxStore::setDirectory(dir.filePath(QStringLiteral("boxes")));
        const QString data = dir.filePath(QStringLiteral("backend.sqlite"));
        backend = std::make_unique<BackendProcess>(data);
        seedProducts(data, backend->storeId, longNames);
        storage->values.insert(QStringLiteral("access_token"), backend->token);
        storage->values.insert(QStringLiteral("current_store_id"), backend->storeId);
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        api = std::make_shared<ApiClient>(storage, backend->baseUrl);
        const QString store = backend->storeId;
        api->setCurrentStoreSource([store] { return store; });
        sync = std::make_unique<InitialSyncService>(api, db);
    }
    // The pull ends by copying its log into the database on a thread of the pool; waited for
    // before anything else is measured and before the folder is removed.
    ~PullEnv() { QThreadPool::globalInstance()->waitForDone(); }
    qint64 localCount()
    {
        return RawSql(*db)
            .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_products"))
            ->value(QStringLiteral("n"))
            .toLongLong();
    }
    // A full pull (no cursor) of every product: its wall seconds, until the pull's task ends.
    // `cpuSpent` gets the process's CPU time for it, counted once the copy of the log the pull
    // leaves to a thread of the pool is done, so that every pull counts the whole of its own
    // copy and none of another's; the event loop's longest stall goes to `stallMs`, and the CPU
    // time of the window's thread (the pull's writes, the part no other thread can take) to
    // `guiCpuSeconds`.
    double pullSeconds(double *cpuSpent = nullptr, double *stallMs = nullptr, double *guiCpuSeconds = nullptr)
    {
        db->deadLetters().writeCursor(backend->storeId, QStringLiteral("products"), std::nullopt);
        QThreadPool::globalInstance()->waitForDone(); // an earlier pull's copy is not this one's
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = processCpuSeconds();
        const double gui0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        double seconds = 0;
        {
            const StallMeter meter;
            runTask(sync->syncProducts(backend->storeId));
            seconds = double(wall.nsecsElapsed()) / 1e9;
            if (stallMs)
                *stallMs = std::max(*stallMs, meter.longestMs());
        }
        if (guiCpuSeconds)
            *guiCpuSeconds += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
        QThreadPool::globalInstance()->waitForDone();
        if (cpuSpent)
            *cpuSpent += processCpuSeconds() - cpu0;
        return seconds;
    }
};

void BM_PullProductsIntoEmptyDatabase(benchmark::State &state)
{
    double seconds = 0;
    double cpu = 0;
    double stall = 0;
    double guiCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PullEnv env;
        state.ResumeTiming();
        seconds += env.pullSeconds(&cpu, &stall, &guiCpu);
        state.PauseTiming();
        if (env.localCount() != kProducts)
            state.SkipWithError("not every product arrived");
        state.ResumeTiming();
    }
    state.counters["rows_per_second"] = benchmark::Counter(double(kProducts) * double(state.iterations()) / seconds);
    state.counters["longest_stall_ms"] = benchmark::Counter(stall);
    state.counters["gui_thread_cpu_s"] = benchmark::Counter(guiCpu);
    reportAgainstBare(state, seconds, cpu);
}

// The same pull where 20 of the products carry a name of five megabytes (a hostile or broken
// row): those are left out; how long the pull takes, the event loop's longest stall and the
// memory held are reported beside the plain pull's.
void BM_PullProductsWithLongNames(benchmark::State &state)
{
    constexpr int kLong = 20;
    double seconds = 0;
    double stall = 0;
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PullEnv env(kLong);
        const PeakResidentGrowth growth;
        state.ResumeTiming();
        seconds += env.pullSeconds(nullptr, &stall);
        state.PauseTiming();
        const std::optional<double> grew = growth.megabytes();
        if (!grew)
            state.SkipWithError("the peak memory cannot be measured here (/proc/self/clear_refs)");
        rss = std::max(rss, grew.value_or(0));
        if (env.localCount() < kProducts - kLong)
            state.SkipWithError("the readable products did not all arrive");
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = benchmark::Counter(stall);
    state.counters["rss_growth_mb"] = benchmark::Counter(rss);
    state.counters["seconds"] = benchmark::Counter(seconds);
}

void BM_PullProductsIntoFullDatabase(benchmark::State &state)
{
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PullEnv env;
        env.pullSeconds(); // the database now holds every product
        state.ResumeTiming();
        seconds += env.pullSeconds(&cpu);
        state.PauseTiming();
        if (env.localCount() != kProducts)
            state.SkipWithError("products were doubled or lost");
        state.ResumeTiming();
    }
    state.counters["rows_per_second"] = benchmark::Counter(double(kProducts) * double(state.iterations()) / seconds);
    reportAgainstBare(state, seconds, cpu);
}

// The same rows written straight into local_products of a fresh database (one prepared
// statement, one transaction), with each product's opening row in stock_movements when
// `withLedger`; its wall and CPU seconds go to `seconds` and `cpu`.
void bareInsert(benchmark::State &state, bool withLedger, double &seconds, double &cpu)
{
    seconds = 0;
    cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        {
            AppDatabase schema(dir.filePath(QStringLiteral("kivo_app.sqlite")));
            schema.tableNames(); // creates the schema
        }
        SQLite::Database db(dir.filePath(QStringLiteral("kivo_app.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode=WAL");
        QList<QString> ids;
        for (int i = 0; i < kProducts; ++i)
            ids.append(uuid());
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = processCpuSeconds();
        SQLite::Transaction tx(db);
        SQLite::Statement st(db, "INSERT INTO local_products (id, store_id, custom_name, cost_price, selling_price, "
                                 "quantity, low_stock_threshold, tracks_stock, category, unit, is_active, remote_id, "
                                 "sync_status, created_at, updated_at) VALUES (?, 's', ?, ?, ?, ?, 5, 1, 'General', "
                                 "'piece', 1, ?, 'synced', ?, ?)");
        SQLite::Statement ledger(db, "INSERT INTO stock_movements (id, store_id, product_id, unit_id, delta, reason, "
                                     "ref_id, note, created_at, sync_status) VALUES (?, 's', ?, NULL, ?, 'opening', "
                                     "NULL, NULL, ?, 'synced')");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < kProducts; ++i) {
            const std::string id = ids[i].toStdString();
            st.bind(1, id);
            st.bind(2, QStringLiteral("Product %1").arg(i).toStdString());
            st.bind(3, static_cast<int64_t>(300 + i % 100));
            st.bind(4, static_cast<int64_t>(500 + i % 100));
            st.bind(5, static_cast<int64_t>(i % 50));
            st.bind(6, id);
            st.bind(7, static_cast<int64_t>(now));
            st.bind(8, static_cast<int64_t>(now));
            st.exec();
            st.reset();
            if (withLedger && i % 50 != 0) {
                ledger.bind(1, "opening_" + id);
                ledger.bind(2, id);
                ledger.bind(3, static_cast<int64_t>(i % 50));
                ledger.bind(4, static_cast<int64_t>(now * 1000));
                ledger.exec();
                ledger.reset();
            }
        }
        tx.commit();
        seconds += double(wall.nsecsElapsed()) / 1e9;
        cpu += processCpuSeconds() - cpu0;
    }
    state.counters["rows_per_second"] = benchmark::Counter(double(kProducts) * double(state.iterations()) / seconds);
}

// The floor: the same rows written straight into local_products of a fresh database.
void BM_BareSqliteBulkInsert(benchmark::State &state)
{
    bareInsert(state, false, g_bareSeconds, g_bareCpuSeconds);
}

// The second floor: the same rows and their opening ledger rows.
void BM_BareSqliteBulkInsertWithLedger(benchmark::State &state)
{
    bareInsert(state, true, g_bareWithLedgerSeconds, g_bareWithLedgerCpuSeconds);
    if (g_bareSeconds > 0) {
        state.counters["wall_vs_bare"] = benchmark::Counter(g_bareWithLedgerSeconds / g_bareSeconds);
        state.counters["cpu_vs_bare"] = benchmark::Counter(g_bareWithLedgerCpuSeconds / g_bareCpuSeconds);
    }
}

} // namespace

// The bare insert first: the pulls report their times over its own.
BENCHMARK(BM_BareSqliteBulkInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSqliteBulkInsertWithLedger)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PullProductsIntoEmptyDatabase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PullProductsIntoFullDatabase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PullProductsWithLongNames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
