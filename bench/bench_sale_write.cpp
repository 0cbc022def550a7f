// The sale write at the counter: one sale of five lines with its upload queue row and the stock
// movements of its products (each with its own queue row and quantity update), in one
// transaction, through AppDatabase's operations; against the same rows written by bare prepared
// statements in one transaction on a database opened the same way; and the checkout write as the
// sale screen runs it (SaleCheckout::record). Prints the ratio of the first two
// and the sales per second, and what the write costs with a long queue waiting to upload.

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/utils/local_zone.h"
#include "features/sales/domain/sale_checkout.h"

#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 5;
const char *const kProducts[kLines] = {"p1", "p2", "p3", "p4", "p5"};

// A fresh database file with the five products in stock.
std::unique_ptr<QTemporaryDir> freshDatabase(QString &path)
{
    auto dir = std::make_unique<QTemporaryDir>();
    path = QDir(dir->path()).filePath(QStringLiteral("kivo_app.sqlite"));
    AppDatabase db(path);
    for (const char *p : kProducts)
        RawSql(db).insertMap(
            QStringLiteral("local_products"),
            {{"id", p}, {"store_id", "s1"}, {"cost_price", 100}, {"selling_price", 250}, {"quantity", 1'000'000'000}});
    return dir;
}

// `rows` upload rows already waiting, as after a long spell offline: a busy day's sales and their
// stock movements, none of them the ones the benchmark writes.
void fillQueue(const QString &path, int rows)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement queue(db, "INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, created_at) "
                                "VALUES (?, ?, 'create', ?, '{\"storeId\":\"s1\"}', 0)");
    for (int i = 0; i < rows; ++i) {
        const std::string type = i % 6 == 0 ? "sale" : "stock_movement";
        const std::string local = "offline-" + std::to_string(i);
        queue.bind(1, type + "_" + local);
        queue.bind(2, type);
        queue.bind(3, local);
        queue.exec();
        queue.reset();
    }
    tx.commit();
}

// Writes one five-line sale an iteration: the sale, its upload row and its stock movements.
void writeSales(benchmark::State &state, AppDatabase &db)
{
    qint64 n = 0;
    for (auto _ : state) {
        const QString saleId = QStringLiteral("bench-sale-%1").arg(++n);
        QList<LocalSaleItemsCompanion> items;
        QList<QPair<QString, qint64>> sold;
        qint64 subtotal = 0;
        for (int i = 0; i < kLines; ++i) {
            LocalSaleItemsCompanion line;
            line.id = saleId + QLatin1Char('_') + QLatin1String(kProducts[i]);
            line.productId = QString::fromLatin1(kProducts[i]);
            line.productName = QStringLiteral("Product");
            line.quantity = qint64(1);
            line.unitPrice = qint64(250);
            line.totalPrice = qint64(250);
            line.costPrice = qint64(100);
            line.itemType = QStringLiteral("product");
            subtotal += 250;
            items.append(line);
            sold.append({QString::fromLatin1(kProducts[i]), 1});
        }
        LocalSalesCompanion sale;
        sale.id = saleId;
        sale.storeId = QStringLiteral("s1");
        sale.subtotal = subtotal;
        sale.grandTotal = subtotal;
        sale.paymentMethod = QStringLiteral("cash");
        sale.syncStatus = QStringLiteral("pending_create");
        SyncQueueCompanion queued;
        queued.id = QStringLiteral("sync_") + saleId;
        queued.entityType = QStringLiteral("sale");
        queued.operation = QStringLiteral("create");
        queued.localId = saleId;
        queued.payload = QStringLiteral("{\"storeId\":\"s1\"}");
        db.transaction([&] {
            db.sales().recordLocalSale(items, sale);
            db.syncQueue().enqueueSync(queued);
            db.stockLedger().decrementProductQuantities(QStringLiteral("s1"), sold, saleId);
        });
    }
    state.counters["sales_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SaleWrite(benchmark::State &state)
{
    QString path;
    auto dir = freshDatabase(path);
    AppDatabase db(path);
    writeSales(state, db);
}
BENCHMARK(BM_SaleWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same write with 30,000 rows waiting to upload: each stock movement asks whether a change
// of its record is queued already, and that question must not grow with the queue.
void BM_SaleWriteAfterALongSpellOffline(benchmark::State &state)
{
    QString path;
    auto dir = freshDatabase(path);
    fillQueue(path, 30'000);
    AppDatabase db(path);
    writeSales(state, db);
}
BENCHMARK(BM_SaleWriteAfterALongSpellOffline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The counter's whole checkout write: SaleCheckout::record of a five-line cart (item rows with
// their costs looked up, the ordered upload payload, the stock of each tracked product).
void BM_CheckoutRecord(benchmark::State &state)
{
    QString path;
    auto dir = freshDatabase(path);
    auto db = std::make_shared<AppDatabase>(path);
    SaleCart cart;
    for (const char *p : kProducts) {
        ProductModel product;
        product.id = QString::fromLatin1(p);
        product.sellingPrice = 250;
        product.tracksStock = true;
        cart.addProduct(product, QStringLiteral("Product"), CartItem::kUnlimited);
    }
    SaleCheckout checkout(db, nullptr);
    CheckoutRequest request;
    request.cart = cart;
    request.storeId = QStringLiteral("s1");
    request.salespersonId = QStringLiteral("seller");
    for (auto _ : state) {
        const CheckoutResult result = checkout.record(request);
        benchmark::DoNotOptimize(result.saleId.data());
    }
    state.counters["sales_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckoutRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BarePreparedStatements(benchmark::State &state)
{
    QString path;
    auto dir = freshDatabase(path);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA foreign_keys = ON");
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = FULL");
    SQLite::Statement sale(db, "INSERT INTO local_sales (id, store_id, subtotal, grand_total, payment_method, "
                               "sync_status, recorded_at) VALUES (?, ?, ?, ?, 'cash', 'pending_create', ?)");
    SQLite::Statement line(db, "INSERT INTO local_sale_items (id, sale_id, product_id, product_name, quantity, "
                               "unit_price, cost_price, total_price, item_type) VALUES (?, ?, ?, 'Product', 1, 250, "
                               "100, 250, 'product')");
    SQLite::Statement queue(db, "INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, created_at) "
                                "VALUES (?, ?, 'create', ?, '{\"storeId\":\"s1\"}', ?) ON CONFLICT(id) DO UPDATE SET "
                                "payload = excluded.payload");
    SQLite::Statement exists(db, "SELECT id FROM stock_movements WHERE id = ? LIMIT 1");
    SQLite::Statement movement(db, "INSERT INTO stock_movements (id, store_id, product_id, delta, reason, ref_id, "
                                   "created_at, sync_status) VALUES (?, 's1', ?, -1, 'sale', ?, ?, 'pending_create')");
    SQLite::Statement product(db, "UPDATE local_products SET quantity = MAX(quantity - 1, 0), updated_at = ? "
                                  "WHERE id = ? AND store_id = 's1'");
    qint64 n = 0;
    for (auto _ : state) {
        const std::string saleId = "bench-sale-" + std::to_string(++n);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        SQLite::Transaction tx(db);
        sale.bind(1, saleId);
        sale.bind(2, "s1");
        sale.bind(3, int64_t(250 * kLines));
        sale.bind(4, int64_t(250 * kLines));
        sale.bind(5, int64_t(now));
        sale.exec();
        sale.reset();
        for (const char *p : kProducts) {
            line.bind(1, saleId + "_" + p);
            line.bind(2, saleId);
            line.bind(3, p);
            line.exec();
            line.reset();
        }
        queue.bind(1, "sync_" + saleId);
        queue.bind(2, "sale");
        queue.bind(3, saleId);
        queue.bind(4, int64_t(now));
        queue.exec();
        queue.reset();
        for (const char *p : kProducts) {
            const std::string movementId = "sale_" + saleId + "_" + p;
            exists.bind(1, movementId);
            const bool found = exists.executeStep();
            exists.reset();
            if (found)
                continue;
            movement.bind(1, movementId);
            movement.bind(2, p);
            movement.bind(3, saleId);
            movement.bind(4, int64_t(now * 1000));
            movement.exec();
            movement.reset();
            product.bind(1, int64_t(now));
            product.bind(2, p);
            product.exec();
            product.reset();
            queue.bind(1, "stock_movement_" + movementId);
            queue.bind(2, "stock_movement");
            queue.bind(3, movementId);
            queue.bind(4, int64_t(now));
            queue.exec();
            queue.reset();
        }
        tx.commit();
    }
    state.counters["sales_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarePreparedStatements)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The console report, plus the ratio of the two writes once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_perSale[run.run_name.function_name] = run.GetAdjustedRealTime();
                m_cpuPerSale[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ops = m_perSale.find("BM_SaleWrite");
        const auto bare = m_perSale.find("BM_BarePreparedStatements");
        if (ops == m_perSale.end() || bare == m_perSale.end() || bare->second <= 0)
            return;
        std::printf("\nsale write through AppDatabase: %.1f us per sale (%.0f sales/s)\n", ops->second,
                    1e6 / ops->second);
        std::printf("bare prepared statements:       %.1f us per sale (%.0f sales/s)\n", bare->second,
                    1e6 / bare->second);
        std::printf("ratio (AppDatabase / bare):     %.2f wall clock, %.2f processor time\n",
                    ops->second / bare->second,
                    m_cpuPerSale["BM_SaleWrite"] / m_cpuPerSale["BM_BarePreparedStatements"]);
        if (const auto offline = m_perSale.find("BM_SaleWriteAfterALongSpellOffline"); offline != m_perSale.end())
            std::printf("with 30,000 rows waiting:       %.1f us per sale (%.2f the write on an empty queue)\n",
                        offline->second, offline->second / ops->second);
    }

private:
    std::map<std::string, double> m_perSale;
    std::map<std::string, double> m_cpuPerSale;
};

} // namespace

int main(int argc, char **argv)
{
    LocalZone::readOncePerProcess(); // as the application's start does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
