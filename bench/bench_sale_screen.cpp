// The sale screen on a catalogue of 50,000 products: from opening the screen to the first
// painted tiles, one search keystroke to the repainted results, and the memory it holds.
//
// Figures on the 8-core development machine (wall time per iteration; the machine was shared
// with other builds, heavily so for the "before" runs, so wall time there runs well above CPU
// time, given in brackets). "After": the catalogue read keeps to sellable rows and the grid's
// columns (no full rows, no date parsing, no second copy of the list), and a search text that
// extends the previous one scans only the previous matches.
//
//                              before                   after
//   Release open to paint      11.8 s  (4.1 s CPU)      389 ms (412 ms CPU)
//   Release keystroke          24.8 ms (7.4 ms CPU)     0.62 ms
//   Release memory, screen     212 MiB                  118 MiB
//   Debug   open to paint      17.8 s                   1.70 s
//   Debug   keystroke          -                        2.98 ms
//
// Wall time on a loaded machine runs well above CPU time; the CPU column is the cost itself.
#include "app/screens/pos_screen_data.h"
#include "bench_widget_main.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/sales/presentation/pos_catalogue_model.h"
#include "features/sales/presentation/screens/pos_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

constexpr int kProducts = 50'000;
const QString kStore = QStringLiteral("bench-store");

// Resident memory in KiB.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ProductUnitRepository> units;

    Fixture()
    {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        units = std::make_shared<ProductUnitRepository>(db, std::make_shared<DevicePassportRepository>(db));
        const QStringList words{"Rice", "Soap", "Milk", "Oil", "Sugar", "Tea", "Coffee", "Water", "Juice", "Bread"};
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        db->transaction([&] {
            for (int i = 0; i < kProducts; ++i) {
                RawSql(*db).insertMap(QStringLiteral("local_products"),
                                      {{"id", QStringLiteral("p%1").arg(i)},
                                       {"store_id", kStore},
                                       {"custom_name", QStringLiteral("%1 %2").arg(words[i % words.size()]).arg(i)},
                                       {"cost_price", 100 + i % 900},
                                       {"selling_price", 200 + i % 1800},
                                       {"quantity", 1 + i % 40},
                                       {"tracks_stock", 1},
                                       {"category", QStringLiteral("Category %1").arg(i % 25)},
                                       {"sync_status", "synced"},
                                       {"created_at", now},
                                       {"updated_at", now - i}});
            }
        });
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The same rows read bare: the sale screen's catalogue query on one prepared statement, every
// column stepped through, no model.
double bareQueryMs()
{
    return Bench::bareReadMs(fixture().dir.filePath(QStringLiteral("kivo_app.sqlite")),
                             "SELECT id, custom_name, global_name_en, global_name_fr, cost_price, selling_price, "
                             "min_price, quantity, low_stock_threshold, tracks_stock, category, unit, image_url, "
                             "image_public_id FROM local_products WHERE store_id = ? AND is_active = 1 "
                             "AND deleted_at IS NULL AND NOT (tracks_stock <> 0 AND quantity < 1) "
                             "ORDER BY updated_at DESC, rowid DESC",
                             kStore);
}

struct OpenScreen {
    std::unique_ptr<QWidget> window;
    PosScreen *screen = nullptr;
};

// Opens the screen on the store and waits for the first painted tiles; returns the ms taken.
double openToFirstPaint(OpenScreen &open)
{
    Fixture &f = fixture();
    QElapsedTimer timer;
    timer.start();
    open.window = std::make_unique<QWidget>();
    open.window->resize(1280, 800);
    auto *layout = new QVBoxLayout(open.window.get());
    StoreModel store;
    store.id = kStore;
    store.name = QStringLiteral("Bench");
    store.role = QStringLiteral("owner");
    auto session = std::make_shared<Session>(SessionValues{.store = store, .userId = QStringLiteral("bench")});
    PosScreen::Dependencies deps = posScreenData(f.db, f.units);
    deps.session = session;
    open.screen = new PosScreen(deps, true, open.window.get());
    layout->addWidget(open.screen);
    QEventLoop loop;
    bool painted = false;
    QObject::connect(open.screen->grid(), &PosCatalogueView::firstPaint, &loop, [&] {
        painted = true;
        loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    open.window->show();
    if (!painted)
        loop.exec();
    return timer.nsecsElapsed() / 1e6;
}

void BM_OpenToFirstPaintedTiles(benchmark::State &state)
{
    fixture();
    const qint64 before = residentKiB();
    qint64 held = 0;
    double bare = 0;
    double shown = 0;
    for (auto _ : state) {
        bare += bareQueryMs();
        OpenScreen open;
        const double ms = openToFirstPaint(open);
        shown += ms;
        state.SetIterationTime(ms / 1000.0);
        held = residentKiB() - before;
        state.counters["tiles"] = open.screen->catalogue().tileCount();
        open.window.reset();
        QCoreApplication::processEvents();
    }
    state.counters["bare_sql_ms"] = bare / state.iterations();
    state.counters["ratio_to_bare"] = shown / bare;
    state.counters["screen_rss_MiB"] = double(held) / 1024.0;
    state.counters["products"] = kProducts;
    state.counters["total_rss_MiB"] = double(residentKiB()) / 1024.0;
}

void BM_SearchKeystrokeToRepaint(benchmark::State &state)
{
    OpenScreen open;
    openToFirstPaint(open);
    // A key typed by a user arrives through the event loop: what the screen left for it after
    // the first paint (the search texts) has run by then.
    QCoreApplication::processEvents();
    QWidget *viewport = open.screen->grid()->viewport();
    // Typing "soap 12" a key at a time, then clearing it, over and over.
    const QString word = QStringLiteral("soap 12");
    int step = 0;
    double total = 0;
    for (auto _ : state) {
        const int len = step % (word.size() + 1);
        ++step;
        QElapsedTimer timer;
        timer.start();
        open.screen->setSearchText(word.left(len));
        viewport->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double bare = bareQueryMs();
    state.counters["bare_sql_ms"] = bare;
    state.counters["ratio_to_bare"] = (total / state.iterations()) / bare;
    state.counters["tiles_last"] = open.screen->catalogue().tileCount();
}

} // namespace

BENCHMARK(BM_OpenToFirstPaintedTiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchKeystrokeToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv)
{
    return Bench::runScreenBenchmarks(argc, argv);
}
