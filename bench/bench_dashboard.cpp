// The owner home's figures over a large store: 100,000 sales spread over the past year (two
// lines each) and 10,000 products. Measures the time from a committed sale to the figures the
// DashboardCubit emits for it (the changed rows read by rowid, the touched sales counted again,
// the week and the best sellers), next to one bare SQL aggregate of today's
// revenue, count and cost over the same rows. Prints both and their ratio.
#include "bench_support.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kSales = 100000;
constexpr int kProducts = 10000;
const char *const kStore = "s1";

struct Seeded {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

// The store's products and sales, written with bare statements in one transaction; the sales
// run from a year ago to a minute ago.
Seeded &seeded()
{
    static Seeded s = [] {
        Seeded out;
        out.dir = std::make_unique<QTemporaryDir>();
        out.path = QDir(out.dir->path()).filePath(QStringLiteral("kivo_app.sqlite"));
        {
            AppDatabase create(out.path);
            RawSql(create).select(QStringLiteral("SELECT 1")); // the file and its tables are made
        }
        SQLite::Database db(out.path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement product(db, "INSERT INTO local_products (id, store_id, custom_name, cost_price, "
                                      "selling_price, quantity, low_stock_threshold, tracks_stock, is_active, "
                                      "sync_status) VALUES (?, 's1', ?, ?, ?, ?, 5, 1, 1, 'synced')");
        for (int i = 0; i < kProducts; ++i) {
            product.bind(1, QStringLiteral("p%1").arg(i).toStdString());
            product.bind(2, QStringLiteral("Product %1").arg(i).toStdString());
            product.bind(3, int64_t(100 + i % 50));
            product.bind(4, int64_t(250 + i % 50));
            product.bind(5, int64_t(i % 40));
            product.exec();
            product.reset();
        }
        Bench::seedSalesOverAYear(db, "s1", kSales, kProducts);
        tx.commit();
        return out;
    }();
    return s;
}

LocalSalesCompanion newSale(const QString &id, QList<LocalSaleItemsCompanion> &items)
{
    for (int l = 0; l < 2; ++l) {
        LocalSaleItemsCompanion line;
        line.id = id + QStringLiteral("_%1").arg(l);
        line.productId = QStringLiteral("p%1").arg(l);
        line.productName = QStringLiteral("Product");
        line.quantity = qint64(1);
        line.unitPrice = qint64(250);
        line.totalPrice = qint64(250);
        line.costPrice = qint64(100);
        line.itemType = QStringLiteral("product");
        items << line;
    }
    LocalSalesCompanion sale;
    sale.id = id;
    sale.storeId = QString::fromLatin1(kStore);
    sale.subtotal = qint64(500);
    sale.grandTotal = qint64(500);
    sale.paymentMethod = QStringLiteral("cash");
    sale.syncStatus = QStringLiteral("pending_create");
    sale.recordedAt = QDateTime::currentDateTime();
    return sale;
}

// Runs the event loop until the cubit shows `transactions` sales today.
void waitForFigures(DashboardCubit &cubit, qint64 transactions)
{
    if (cubit.state().hasFigures() && cubit.state().todayTransactions == transactions)
        return;
    QEventLoop loop;
    const auto connection = QObject::connect(&cubit, &StateHolderBase::stateChanged, &loop, [&] {
        if (cubit.state().hasFigures() && cubit.state().todayTransactions == transactions)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
}

void BM_SaleToFigures(benchmark::State &state)
{
    auto db = std::make_shared<AppDatabase>(seeded().path);
    DashboardCubit cubit(shareGroup(db, &AppDatabase::dashboard));
    cubit.bindStore(QString::fromLatin1(kStore));
    QEventLoop settle;
    while (!cubit.state().hasFigures())
        settle.processEvents(QEventLoop::WaitForMoreEvents);
    qint64 today = cubit.state().todayTransactions;
    qint64 n = 0;
    for (auto _ : state) {
        QList<LocalSaleItemsCompanion> items;
        const LocalSalesCompanion sale =
            newSale(QStringLiteral("bench-%1-%2").arg(state.thread_index()).arg(++n), items);
        // The clock runs from the committed sale: the write itself is bench_sale_write's.
        state.PauseTiming();
        db->sales().recordLocalSale(items, sale);
        state.ResumeTiming();
        waitForFigures(cubit, ++today);
    }
    if (cubit.state().todayTransactions != today)
        state.SkipWithError("the figures did not follow the sales");
}
BENCHMARK(BM_SaleToFigures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// Today's revenue, count and cost in one statement over the same rows.
void BM_BareAggregate(benchmark::State &state)
{
    SQLite::Database db(seeded().path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement aggregate(
        db, "SELECT COUNT(*), COALESCE(SUM(s.grand_total), 0), "
            "COALESCE((SELECT SUM(i.cost_price * i.quantity) FROM local_sale_items i JOIN local_sales t "
            "ON t.id = i.sale_id WHERE t.store_id = ?1 AND t.recorded_at >= ?2), 0) "
            "FROM local_sales s WHERE s.store_id = ?1 AND s.recorded_at >= ?2");
    const qint64 midnight = QDate::currentDate().startOfDay().toSecsSinceEpoch();
    for (auto _ : state) {
        aggregate.bind(1, kStore);
        aggregate.bind(2, int64_t(midnight));
        aggregate.executeStep();
        benchmark::DoNotOptimize(aggregate.getColumn(1).getInt64());
        aggregate.reset();
    }
}
BENCHMARK(BM_BareAggregate)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto figures = m_ms.find("BM_SaleToFigures");
        const auto bare = m_ms.find("BM_BareAggregate");
        if (figures == m_ms.end() || bare == m_ms.end() || bare->second <= 0)
            return;
        std::printf("\ncommitted sale to emitted figures: %.2f ms (goal under 50 ms)\n", figures->second);
        std::printf("bare SQL aggregate of today:       %.2f ms\n", bare->second);
        std::printf("ratio (figures / bare):            %.2f (goal within 3)\n", figures->second / bare->second);
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
