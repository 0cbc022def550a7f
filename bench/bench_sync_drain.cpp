// Drains 1,000 queued sales (and the product they sell) through SyncWorker against a
// kivo-backend process on 127.0.0.1, and reports sales per second and the client's share of
// the wall time (this process's CPU time while draining, over the elapsed time). In the same run,
// the bare reference posts as many sale bodies one after another with a plain
// QNetworkAccessManager (no queue, no database, the reply's id read) to the same backend: its share
// is the floor an upload through Qt's network stack to this backend can reach, and the drain's CPU
// is reported against it (cpu_vs_bare). A second bare reference keeps each answer as the client
// does, in one durable commit per sale on a database file opened bare (cpu_vs_bare_durable): the
// floor with the flush the client keeps; a third also marks each queue row started before its
// post, in a commit that does not wait for the disk (marked_floor_vs_bare), as the client does.
// Each case runs three rounds, a drain then its bare posts, each against a
// fresh backend; the figures are over the three, so that one round slowed by the machine does not
// decide the ratio. A second run
// keeps the session's secrets in the desktop keyring, as the application does (run it inside a
// D-Bus session with an unlocked keyring, e.g. under dbus-run-session with gnome-keyring-daemon).
//
// The backend binary is taken from KIVO_BACKEND_BIN, else from ../backend/kivo-backend next to
// this program's build folder.
#include "bench_support.h"
#include "core/network/api_client.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/sync_worker.h"
#include "core/sync/user_stores.h"
#include "core/utils/local_zone.h"
#include "support/memory_storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <stdexcept>

using namespace Bench;

namespace {

constexpr int kSales = 1000;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void queueRow(AppDatabase &db, const QString &id, const QString &type, const QString &localId, QJsonObject payload,
              const QString &storeId)
{
    payload.insert(QStringLiteral("storeId"), storeId);
    SyncQueueCompanion row;
    row.id = id;
    row.entityType = type;
    row.operation = QStringLiteral("create");
    row.localId = localId;
    row.payload = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    db.syncQueue().enqueueSync(row);
}

struct Pass {
    double wall = 0;
    double cpu = 0;
};

// The rows a durable bare upload closes: `count` sales, each with its queue row, in a database
// file made by the application's schema and opened bare, as the client's is (WAL, full flush).
struct BareCommits {
    std::unique_ptr<SQLite::Database> db;
    QStringList saleIds;
};

BareCommits bareCommits(const QString &path, const QString &storeId, int count)
{
    {
        AppDatabase schema(path);
        schema.tableNames(); // opened: the file is made with the schema
    }
    BareCommits out;
    out.db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
    out.db->exec("PRAGMA foreign_keys = ON");
    out.db->exec("PRAGMA journal_mode = WAL");
    out.db->exec("PRAGMA synchronous = FULL");
    SQLite::Transaction tx(*out.db);
    SQLite::Statement sale(*out.db, "INSERT INTO local_sales (id, store_id, subtotal, grand_total, payment_method, "
                                    "sync_status) VALUES (?, ?, 500, 500, 'cash', 'pending_create')");
    SQLite::Statement queue(*out.db, "INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, "
                                     "created_at) VALUES (?, 'sale', 'create', ?, '{}', 0)");
    for (int i = 0; i < count; ++i) {
        const std::string id = uuid().toStdString();
        out.saleIds.append(QString::fromStdString(id));
        sale.bind(1, id);
        sale.bind(2, storeId.toStdString());
        sale.exec();
        sale.reset();
        queue.bind(1, "sync_" + id);
        queue.bind(2, id);
        queue.exec();
        queue.reset();
    }
    tx.commit();
    return out;
}

// The bare reference: `count` sales of one line posted in turn, each reply read for its id; with
// `commits`, each answer is then kept as the client keeps it, in one durable commit (the sale
// takes the server's id and is "synced", its queue row is deleted); with `startMarks` too, each
// queue row is first marked "in_progress" with its start time in a commit of its own that does
// not wait for the disk, as the client marks a row before its attempt.
Pass barePosts(const BackendProcess &backend, const QString &productServerId, int count, BareCommits *commits = nullptr,
               bool startMarks = false)
{
    std::unique_ptr<SQLite::Statement> markSale;
    std::unique_ptr<SQLite::Statement> closeRow;
    std::unique_ptr<SQLite::Statement> startRow;
    if (commits) {
        markSale = std::make_unique<SQLite::Statement>(
            *commits->db, "UPDATE local_sales SET remote_id = ?, sync_status = 'synced' WHERE id = ?");
        closeRow = std::make_unique<SQLite::Statement>(*commits->db, "DELETE FROM sync_queue WHERE id = ?");
        if (startMarks)
            startRow = std::make_unique<SQLite::Statement>(
                *commits->db, "UPDATE sync_queue SET status = 'in_progress', started_at = ? WHERE id = ?");
    }
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(backend.baseUrl + QStringLiteral("/sales")));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + backend.token.toUtf8());
    request.setRawHeader("X-Store-Id", backend.storeId.toUtf8());
    Pass pass;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuSeconds();
    for (int i = 0; i < count; ++i) {
        if (startRow) {
            commits->db->exec("PRAGMA synchronous = NORMAL");
            SQLite::Transaction tx(*commits->db);
            startRow->bind(1, static_cast<int64_t>(std::time(nullptr)));
            startRow->bind(2, "sync_" + commits->saleIds.at(i).toStdString());
            startRow->exec();
            startRow->reset();
            tx.commit();
            commits->db->exec("PRAGMA synchronous = FULL");
        }
        const QJsonObject line{{QStringLiteral("storeProductId"), productServerId},
                               {QStringLiteral("itemName"), QStringLiteral("Bench product")},
                               {QStringLiteral("quantity"), 1},
                               {QStringLiteral("unitPrice"), 500},
                               {QStringLiteral("costPrice"), 300}};
        const QJsonObject body{{QStringLiteral("storeId"), backend.storeId},
                               {QStringLiteral("items"), QJsonArray{line}},
                               {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
                               {QStringLiteral("localId"), uuid()},
                               {QStringLiteral("recordedAt"), QStringLiteral("2026-12-15T09:00:00.000Z")}};
        QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status < 200 || status >= 300 || answer.isEmpty())
            throw std::runtime_error("the backend refused a bare sale: HTTP " + std::to_string(status));
        if (commits) {
            const std::string saleId = commits->saleIds.at(i).toStdString();
            SQLite::Transaction tx(*commits->db);
            markSale->bind(1, answer.value(QStringLiteral("id")).toString().toStdString());
            markSale->bind(2, saleId);
            markSale->exec();
            markSale->reset();
            closeRow->bind(1, "sync_" + saleId);
            closeRow->exec();
            closeRow->reset();
            tx.commit();
        }
    }
    pass.cpu = processCpuSeconds() - cpu0;
    pass.wall = double(wall.nsecsElapsed()) / 1e9;
    return pass;
}

// The signed-in user's one store, as the application's store list holds it.
class OneStore : public UserStores {
public:
    explicit OneStore(QString id) : m_id(std::move(id)) {}
    std::optional<QSet<QString>> storeIds() const override { return QSet<QString>{m_id}; }
    std::optional<QString> currentStoreId() const override { return m_id; }
    QMetaObject::Connection onChange(QObject *, std::function<void()>) override { return {}; }

private:
    QString m_id;
};

// The session's secrets: in memory, or in the desktop keyring as the application keeps them.
std::shared_ptr<SecureStorageService> sessionStorage(bool keyring, const BackendProcess &backend)
{
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("access_token"), backend.token},
        {QStringLiteral("current_store_id"), backend.storeId},
        {QStringLiteral("stores_data"), QStringLiteral("[{\"id\":\"%1\"}]").arg(backend.storeId)}};
    if (!keyring) {
        auto memory = std::make_shared<MemoryStorage>();
        for (const auto &[key, value] : values)
            memory->values.insert(key, value);
        return memory;
    }
    auto storage = std::make_shared<SecureStorageService>(QStringLiteral("kivo-bench-") + uuid());
    bool stored = false;
    const auto store = [](std::shared_ptr<SecureStorageService> to, QList<std::pair<QString, QString>> entries,
                          bool *done) -> QCoro::Task<> {
        for (const auto &[key, value] : entries)
            co_await to->write(key, value);
        *done = true;
    };
    runTask(store(storage, values, &stored));
    if (!stored)
        throw SecureStorageError("the keyring refused the session's secrets");
    return storage;
}

void drainSales(benchmark::State &state, bool keyring)
{
    double totalWall = 0;
    double totalCpu = 0;
    Pass bare;
    Pass bareDurable;
    Pass bareMarked;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        BoxStore::setDirectory(dir.filePath(QStringLiteral("boxes")));
        BackendProcess backend(dir.filePath(QStringLiteral("backend.sqlite")));
        std::shared_ptr<SecureStorageService> storage;
        try {
            storage = sessionStorage(keyring, backend);
        } catch (const SecureStorageError &e) {
            state.SkipWithError((std::string("no desktop keyring answers: ") + e.what()).c_str());
            state.ResumeTiming();
            break;
        }
        auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        const QString product = uuid();
        LocalProductsCompanion p;
        p.id = product;
        p.storeId = backend.storeId;
        p.customName = std::optional<QString>(QStringLiteral("Bench product"));
        p.costPrice = 300;
        p.sellingPrice = 500;
        p.quantity = 100000;
        p.syncStatus = QStringLiteral("pending_create");
        localProducts(*db).insert(p);
        queueRow(*db, QStringLiteral("sync_") + product, QStringLiteral("product"), product,
                 QJsonObject{{QStringLiteral("customName"), QStringLiteral("Bench product")},
                             {QStringLiteral("costPrice"), 300},
                             {QStringLiteral("sellingPrice"), 500},
                             {QStringLiteral("quantity"), 100000}},
                 backend.storeId);
        db->transaction([&] {
            for (int i = 0; i < kSales; ++i) {
                const QString saleId = uuid();
                LocalSaleItemsCompanion item;
                item.id = saleId + QStringLiteral("_1");
                item.productId = product;
                item.productName = QStringLiteral("Bench product");
                item.quantity = 1;
                item.unitPrice = 500;
                item.totalPrice = 500;
                LocalSalesCompanion sale;
                sale.id = saleId;
                sale.storeId = backend.storeId;
                sale.subtotal = 500;
                sale.grandTotal = 500;
                db->sales().recordLocalSale({item}, sale);
                queueRow(*db, QStringLiteral("sync_") + saleId, QStringLiteral("sale"), saleId,
                         QJsonObject{{QStringLiteral("paymentMethod"), QStringLiteral("cash")}}, backend.storeId);
            }
        });
        auto api = std::make_shared<ApiClient>(storage, backend.baseUrl);
        const QString store = backend.storeId;
        api->setCurrentStoreSource([store] { return store; });
        SyncWorker worker;
        worker.setUserStores(std::make_shared<OneStore>(store));
        worker.initialize(db, api, storage);
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        const double cpu0 = processCpuSeconds();
        int passes = 0;
        while (!RawSql(*db).select(QStringLiteral("SELECT id FROM sync_queue LIMIT 1")).isEmpty() && passes < 1000) {
            runTask(worker.triggerSync(true));
            ++passes;
        }
        totalCpu += processCpuSeconds() - cpu0;
        totalWall += double(wall.nsecsElapsed()) / 1e9;

        state.PauseTiming();
        const auto left = RawSql(*db).select(QStringLiteral("SELECT id FROM sync_queue"));
        if (!left.isEmpty())
            state.SkipWithError("the queue was not drained");
        const QString productServerId =
            RawSql(*db)
                .select(QStringLiteral("SELECT remote_id FROM local_products WHERE id = ?"), {product})
                .value(0)
                .value(QStringLiteral("remote_id"))
                .toString();
        const Pass reference = barePosts(backend, productServerId, kSales);
        bare.wall += reference.wall;
        bare.cpu += reference.cpu;
        BareCommits commits = bareCommits(dir.filePath(QStringLiteral("bare.sqlite")), backend.storeId, kSales);
        const Pass durable = barePosts(backend, productServerId, kSales, &commits);
        bareDurable.wall += durable.wall;
        bareDurable.cpu += durable.cpu;
        BareCommits marked = bareCommits(dir.filePath(QStringLiteral("bare-marked.sqlite")), backend.storeId, kSales);
        const Pass withMarks = barePosts(backend, productServerId, kSales, &marked, true);
        bareMarked.wall += withMarks.wall;
        bareMarked.cpu += withMarks.cpu;
        if (keyring)
            runTask(storage->clearAll());
        state.ResumeTiming();
    }
    if (totalWall <= 0)
        return;
    state.counters["sales_per_second"] = benchmark::Counter(double(kSales) * double(state.iterations()) / totalWall);
    state.counters["client_share"] = benchmark::Counter(totalCpu / totalWall);
    if (bare.wall > 0 && bare.cpu > 0) {
        state.counters["bare_share"] = benchmark::Counter(bare.cpu / bare.wall);
        state.counters["cpu_vs_bare"] = benchmark::Counter(totalCpu / bare.cpu);
    }
    // The floor the durable commit per sale sets: the bare posts with that commit each.
    if (bareDurable.wall > 0 && bareDurable.cpu > 0)
        state.counters["cpu_vs_bare_durable"] = benchmark::Counter(totalCpu / bareDurable.cpu);
    // The floors themselves against the bare posts: the durable commit alone, then with the
    // start mark, each the least a client keeping them can reach.
    if (bare.cpu > 0 && bareDurable.cpu > 0 && bareMarked.cpu > 0) {
        state.counters["durable_floor_vs_bare"] = benchmark::Counter(bareDurable.cpu / bare.cpu);
        state.counters["marked_floor_vs_bare"] = benchmark::Counter(bareMarked.cpu / bare.cpu);
    }
}

// The session's secrets in memory: the client's own cost of the pass.
void BM_SyncDrainSales(benchmark::State &state)
{
    drainSales(state, false);
}

// The same with the secrets in the desktop keyring (a Secret Service on the session bus), as the
// application runs; skipped where none answers.
void BM_SyncDrainSalesThroughTheKeyring(benchmark::State &state)
{
    drainSales(state, true);
}

} // namespace

BENCHMARK(BM_SyncDrainSales)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncDrainSalesThroughTheKeyring)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    LocalZone::readOncePerProcess(); // as the application's start does
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
