/*
 * Times two stock reads and one stock intake against a SQLite file in a temporary folder. The
 * first benchmark to run builds the shared store through store(), and the later ones reuse it, so
 * seeding is paid for once and stays outside the timed loops. The reads leave the store as it is,
 * while each intake adds a piece. The intake is registered last, so in the default order both
 * reads see just the seeded rows.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

// The sale screen's view of serialised stock: one store holding 10,000 in-stock pieces of
// 200 products in a real SQLite file, the queries the screen runs on it, and the intake of
// one more piece.
namespace {

// Keep this a multiple of kProducts: the seeded product quantity is kUnits / kProducts, here 50,
// and matches the units dealt out by i % kProducts only when the division is exact.
constexpr int kUnits = 10000;
constexpr int kProducts = 200;
const QString kStore = QStringLiteral("store-1");

// Members are destroyed in reverse order, so the repositories and this database handle are
// released before dir removes the folder holding the file.
struct UnitStore {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<DevicePassportRepository> passports;
    std::unique_ptr<ProductUnitRepository> units;

    UnitStore()
    {
        db = std::make_shared<AppDatabase>(QDir(dir.path()).filePath(QStringLiteral("units.sqlite")));
        passports = std::make_shared<DevicePassportRepository>(db);
        units = std::make_unique<ProductUnitRepository>(db, passports);
        // Starts kUnits minutes back, so the pieces get distinct times one minute apart and the
        // last, i = 9999, falls one minute before now.
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - qint64(kUnits) * 60000;
        // One transaction spans all 10,200 inserts; without it SQLite would commit each row on its
        // own and seeding would take far longer.
        db->transaction([&] {
            for (int p = 0; p < kProducts; ++p)
                RawSql(*db).insertMap(QStringLiteral("local_products"),
                                      {{QStringLiteral("id"), QStringLiteral("prod-%1").arg(p)},
                                       {QStringLiteral("store_id"), kStore},
                                       {QStringLiteral("cost_price"), 90000},
                                       {QStringLiteral("selling_price"), 120000},
                                       {QStringLiteral("quantity"), kUnits / kProducts}});
            for (int i = 0; i < kUnits; ++i) {
                const qint64 at = base + qint64(i) * 60000;
                RawSql(*db).insertMap(
                    QStringLiteral("product_units"),
                    {{QStringLiteral("id"), QStringLiteral("unit-%1").arg(i)},
                     {QStringLiteral("product_id"), QStringLiteral("prod-%1").arg(i % kProducts)},
                     {QStringLiteral("store_id"), kStore},
                     {QStringLiteral("imei"), QStringLiteral("35%1").arg(i, 13, 10, QLatin1Char('0'))},
                     {QStringLiteral("variant_label"), QStringLiteral("128 GB · Black")},
                     {QStringLiteral("cost_price"), 90000},
                     {QStringLiteral("selling_price"), 120000},
                     {QStringLiteral("attributes_json"),
                      QStringLiteral(R"({"storage":"128","color":"Black","cond_screen":"perfect"})")},
                     {QStringLiteral("status"), QStringLiteral("in_stock")},
                     {QStringLiteral("acquired_from"), QStringLiteral("new")},
                     {QStringLiteral("sync_status"), QStringLiteral("synced")},
                     {QStringLiteral("created_at"), at},
                     {QStringLiteral("updated_at"), at}});
            }
        });
    }
};

UnitStore &store()
{
    static UnitStore s;
    return s;
}

} // namespace

// Every in-stock piece of the store (10,000), as read into units.
static void BM_AvailableForStore(benchmark::State &state)
{
    // Fetched before the loop, as the first call seeds the store and that time must not count.
    UnitStore &s = store();
    for (auto _ : state) {
        const auto list = s.units->availableForStore(kStore);
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_AvailableForStore)->Unit(benchmark::kMillisecond);

// In-stock pieces per product over all 10,000.
static void BM_AvailableCounts(benchmark::State &state)
{
    UnitStore &s = store();
    for (auto _ : state) {
        const auto counts = s.units->availableCounts(kStore);
        benchmark::DoNotOptimize(counts.size());
    }
}
BENCHMARK(BM_AvailableCounts)->Unit(benchmark::kMillisecond);

// Taking one more handset in: the unit, its queue row, its passport and the stock movement
// in one transaction (the IMEI checks run against the full store).
static void BM_IntakeOne(benchmark::State &state)
{
    UnitStore &s = store();
    // Starting again from 0 would hand in IMEIs already taken by an earlier call.
    static qint64 n = 0; // the runner calls this more than once on the same store
    for (auto _ : state) {
        ProductUnitRepository::Intake in;
        in.acquisition = UnitAcquisition::newStock;
        // The "49" prefix keeps these numbers apart from the seeded "35" ones; n = 205 gives
        // 490000000000205 and, below, product prod-5.
        in.imei = QStringLiteral("49%1").arg(n, 13, 10, QLatin1Char('0'));
        in.attributes = {{QStringLiteral("imei"), in.imei}, {QStringLiteral("storage"), QStringLiteral("128")}};
        in.costPrice = 90000;
        in.sellingPrice = 120000;
        in.productId = QStringLiteral("prod-%1").arg(n % kProducts);
        in.storeId = kStore;
        in.storeName = QStringLiteral("Shop One");
        in.model = QStringLiteral("Galaxy A52");
        ++n;
        const ProductUnit unit = s.units->intake(in);
        benchmark::DoNotOptimize(unit);
    }
}
BENCHMARK(BM_IntakeOne)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistyped or foreign argument and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
