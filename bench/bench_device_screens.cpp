// The device screens on a shop with 10,000 handsets in stock (200 models): stale stock and the
// stock advisor, from opening the screen to its first cards painted, each beside the bare SQL
// read of the same in-stock rows (SQLiteCpp, no model) measured in the same run. The goal is
// an open under 200 ms. Stale stock runs the event loop as the application does until its first
// card is painted, and also reports when its whole list is there.
#include "bench_support.h"
#include "bench_widget_main.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/catalogue/presentation/screens/stale_stock_screen.h"
#include "features/catalogue/presentation/screens/stock_advisory_screen.h"
#include "features/categories/data/category_template_repository.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <functional>
#include <utility>

namespace {

constexpr int kUnits = 10'000;
constexpr int kProducts = 200;
const QString kStore = QStringLiteral("bench-store");

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ProductUnitRepository> units;
    std::shared_ptr<CategoryTemplateRepository> templates;
    std::shared_ptr<Session> session;

    Fixture()
    {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        units = std::make_shared<ProductUnitRepository>(db, std::make_shared<DevicePassportRepository>(db));
        templates = std::make_shared<CategoryTemplateRepository>(*db);
        const qint64 day = 24LL * 3600 * 1000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QStringList colours{"Black", "Blue", "Midnight", "Starlight", "Green"};
        const QStringList screens{"perfect", "scratched", "cracked_corner"};
        db->transaction([&] {
            for (int p = 0; p < kProducts; ++p) {
                RawSql(*db).insertMap(QStringLiteral("local_products"),
                                      {{"id", QStringLiteral("prod-%1").arg(p)},
                                       {"store_id", kStore},
                                       {"custom_name", QStringLiteral("Phone model %1").arg(p)},
                                       {"cost_price", 90000},
                                       {"selling_price", 120000},
                                       {"quantity", kUnits / kProducts},
                                       {"sync_status", "synced"},
                                       {"created_at", now / 1000},
                                       {"updated_at", now / 1000}});
                RawSql(*db).insertMap(QStringLiteral("product_attributes"),
                                      {{"product_id", QStringLiteral("prod-%1").arg(p)},
                                       {"store_id", kStore},
                                       {"category_id", QStringLiteral("kivo.builtin.phones")},
                                       {"attributes_json", QStringLiteral("{}")},
                                       {"sync_status", "synced"},
                                       {"updated_at", now}});
            }
            for (int i = 0; i < kUnits; ++i) {
                // Ages spread over a year: most of them are past every threshold.
                const qint64 at = now - qint64(i % 365) * day - i;
                const QString colour = colours[i % colours.size()];
                RawSql(*db).insertMap(
                    QStringLiteral("product_units"),
                    {{"id", QStringLiteral("unit-%1").arg(i)},
                     {"product_id", QStringLiteral("prod-%1").arg(i % kProducts)},
                     {"store_id", kStore},
                     {"imei", QStringLiteral("35%1").arg(i, 13, 10, QLatin1Char('0'))},
                     {"variant_key", QStringLiteral("storage=128|color=%1").arg(colour)},
                     {"variant_label", QStringLiteral("128 GB · %1").arg(colour)},
                     {"cost_price", 90000},
                     {"selling_price", 120000},
                     {"attributes_json", QStringLiteral(R"({"storage":"128","color":"%1","cond_screen":"%2"})")
                                             .arg(colour, screens[i % screens.size()])},
                     {"status", "in_stock"},
                     {"acquired_from", "new"},
                     {"sync_status", "synced"},
                     {"created_at", at},
                     {"updated_at", at}});
            }
        });
        StoreModel store;
        store.id = kStore;
        store.name = QStringLiteral("Bench");
        store.role = QStringLiteral("owner");
        SessionValues values;
        values.store = store;
        session = std::make_shared<Session>(values);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

double bareQueryMs()
{
    return Bench::bareReadMs(fixture().dir.filePath(QStringLiteral("kivo_app.sqlite")),
                             "SELECT * FROM product_units WHERE store_id = ? AND status = 'in_stock' "
                             "ORDER BY created_at DESC, rowid DESC",
                             kStore);
}

// Builds the screen, shows it and paints it once: the time until its first cards are on screen.
template <class Make> double openToFirstPaint(Make make)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QWidget> screen(make());
    screen->resize(640, 900);
    screen->show();
    QCoreApplication::processEvents();
    screen->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    screen.reset();
    QCoreApplication::processEvents();
    return ms;
}

void report(benchmark::State &state, double shown, double bare)
{
    state.counters["bare_sql_ms"] = bare / state.iterations();
    state.counters["ratio_to_bare"] = shown / bare;
}

// Tells when a widget is painted.
class PaintSeen : public QObject {
public:
    explicit PaintSeen(std::function<void()> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_seen)
            std::exchange(m_seen, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_seen;
};

// Stale stock opened on the 30-day threshold, the event loop running as in the application until
// its first card is painted: the time until the first cards are on screen. `wholeMs` gets the
// time until the screen holds the whole list (`entries` of them), which comes after.
double openStaleToFirstCards(Fixture &f, qsizetype entries, double &wholeMs)
{
    QElapsedTimer timer;
    timer.start();
    auto screen = std::make_unique<StaleStockScreen>(StaleStockScreen::Dependencies{f.units, f.session, {}});
    screen->setThreshold(30);
    QWidget *first = screen->entries().isEmpty() ? nullptr : screen->card(screen->entries().first().unit.id);
    if (!first)
        return -1;
    double ms = -1;
    QEventLoop loop;
    PaintSeen seen([&] {
        ms = timer.nsecsElapsed() / 1e6;
        loop.quit();
    });
    first->installEventFilter(&seen);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    screen->resize(640, 900);
    screen->show();
    loop.exec();
    first->removeEventFilter(&seen);
    while (screen->entries().size() < entries && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    wholeMs = timer.nsecsElapsed() / 1e6;
    screen.reset();
    QCoreApplication::processEvents();
    return ms;
}

void BM_StaleStockOpen(benchmark::State &state)
{
    Fixture &f = fixture();
    const qsizetype entries = f.units->staleStockForStore(kStore, 30, QDateTime::currentDateTime()).size();
    double bare = 0;
    double shown = 0;
    double whole = 0;
    for (auto _ : state) {
        bare += bareQueryMs();
        double wholeMs = 0;
        const double ms = openStaleToFirstCards(f, entries, wholeMs);
        if (ms < 0) {
            state.SkipWithError("no card was painted");
            return;
        }
        shown += ms;
        whole += wholeMs;
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, shown, bare);
    // From opening until the screen holds every entry (the first cards are on screen before).
    state.counters["whole_list_ms"] = whole / state.iterations();
}

void BM_StockAdvisorOpen(benchmark::State &state)
{
    Fixture &f = fixture();
    double bare = 0;
    double shown = 0;
    for (auto _ : state) {
        bare += bareQueryMs();
        const double ms = openToFirstPaint([&] {
            StockAdvisoryScreen::Dependencies deps;
            deps.stock = shareGroup(f.db, &AppDatabase::stockLedger);
            deps.categories = shareGroup(f.db, &AppDatabase::categories);
            deps.units = f.units;
            deps.templates = f.templates;
            StoreModel store;
            store.id = kStore;
            store.role = QStringLiteral("owner");
            deps.session = std::make_shared<Session>(SessionValues{.store = store});
            return new StockAdvisoryScreen(deps);
        });
        shown += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, shown, bare);
}

// The whole in-stock list read into units, as both screens start from.
void BM_AvailableForStore(benchmark::State &state)
{
    Fixture &f = fixture();
    double bare = 0;
    double read = 0;
    for (auto _ : state) {
        bare += bareQueryMs();
        QElapsedTimer timer;
        timer.start();
        const auto list = f.units->availableForStore(kStore);
        benchmark::DoNotOptimize(list.size());
        const double ms = timer.nsecsElapsed() / 1e6;
        read += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, read, bare);
}

} // namespace

BENCHMARK(BM_AvailableForStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StaleStockOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StockAdvisorOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return Bench::runScreenBenchmarks(argc, argv);
}
