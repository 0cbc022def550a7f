// The product list on a store of 50,000 products: from opening the screen to the first
// painted cards (and on to the whole list in the model), a tab switch to its repaint, and a
// search keystroke to its repaint, each beside the bare SQL read of the same rows (SQLiteCpp,
// no model) measured in the same run: every row of the store, and the first cards' page.
// Goals: open under 300 ms, a keystroke under 16 ms.
#include "bench_widget_main.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/catalogue/presentation/screens/inventory_screen.h"
#include "features/catalogue/presentation/widgets/product_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <SQLiteCpp/SQLiteCpp.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kProducts = 50'000;
const QString kStore = QStringLiteral("bench-store");

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;

    Fixture()
    {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        const QStringList words{"Rice", "Soap", "Milk", "Oil", "Sugar", "Tea", "Coffee", "Water", "Juice", "Bread"};
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        db->transaction([&] {
            for (int i = 0; i < kProducts; ++i) {
                QVariantMap row{{"id", QStringLiteral("p%1").arg(i)},
                                {"store_id", kStore},
                                {"custom_name", QStringLiteral("%1 %2").arg(words[i % words.size()]).arg(i)},
                                {"cost_price", 100 + i % 900},
                                {"selling_price", 200 + i % 1800},
                                {"quantity", i % 40},
                                {"low_stock_threshold", 5},
                                {"tracks_stock", i % 17 == 0 ? 0 : 1},
                                {"category", QStringLiteral("Category %1").arg(i % 25)},
                                {"sync_status", "synced"},
                                {"created_at", now},
                                {"updated_at", now - i}};
                if (i % 97 == 0)
                    row.insert("deleted_at", now - (i % 60) * 86400);
                RawSql(*db).insertMap(QStringLiteral("local_products"), row);
            }
        });
        db->close();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The same rows read bare: one prepared statement, every column stepped through.
double bareQueryMs()
{
    return Bench::bareReadMs(fixture().dir.filePath(QStringLiteral("kivo_app.sqlite")),
                             "SELECT id, custom_name, global_name_en, global_name_fr, cost_price, selling_price, "
                             "min_price, quantity, low_stock_threshold, tracks_stock, category, unit, image_url, "
                             "image_public_id, expiry_date, deleted_at, sync_status, updated_at FROM local_products "
                             "WHERE store_id = ? AND is_active = 1 ORDER BY updated_at DESC, rowid DESC",
                             kStore);
}

// The first cards read bare: the newest 40 products that are not deleted.
double barePageMs()
{
    return Bench::bareReadMs(fixture().dir.filePath(QStringLiteral("kivo_app.sqlite")),
                             "SELECT id, custom_name, global_name_en, global_name_fr, cost_price, selling_price, "
                             "min_price, quantity, low_stock_threshold, tracks_stock, category, unit, image_url, "
                             "image_public_id, expiry_date, deleted_at, sync_status, updated_at FROM local_products "
                             "WHERE store_id = ? AND is_active = 1 AND deleted_at IS NULL "
                             "ORDER BY updated_at DESC, rowid DESC LIMIT 40",
                             kStore);
}

struct OpenScreen {
    std::unique_ptr<QWidget> window;
    InventoryScreen *screen = nullptr;
};

double openToFirstPaint(OpenScreen &open)
{
    Fixture &f = fixture();
    QElapsedTimer timer;
    timer.start();
    open.window = std::make_unique<QWidget>();
    open.window->resize(1280, 800);
    auto *layout = new QVBoxLayout(open.window.get());
    InventoryScreen::Dependencies deps;
    deps.stock = shareGroup(f.db, &AppDatabase::stockLedger);
    deps.merges = shareGroup(f.db, &AppDatabase::merges);
    open.screen = new InventoryScreen(deps, open.window.get());
    layout->addWidget(open.screen);
    open.window->show();
    StoreModel store;
    store.id = kStore;
    store.name = QStringLiteral("Bench");
    store.role = QStringLiteral("owner");
    QEventLoop loop;
    QObject::connect(open.screen, &InventoryScreen::listChanged, &loop, [&] {
        if (open.screen->page() == InventoryScreen::Page::list)
            loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    open.screen->setCurrentStore(store);
    if (open.screen->page() != InventoryScreen::Page::list)
        loop.exec();
    open.screen->listView()->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// Runs the event loop until the screen holds every product (the first cards come before).
void waitForWholeList(OpenScreen &open)
{
    while (!open.screen->hasWholeList())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_OpenToFirstCards(benchmark::State &state)
{
    fixture();
    double bare = 0;
    double barePage = 0;
    double shown = 0;
    double whole = 0;
    for (auto _ : state) {
        bare += bareQueryMs();
        barePage += barePageMs();
        OpenScreen open;
        QElapsedTimer timer;
        timer.start();
        const double ms = openToFirstPaint(open);
        waitForWholeList(open);
        whole += timer.nsecsElapsed() / 1e6;
        shown += ms;
        state.SetIterationTime(ms / 1000.0);
        open.window.reset();
        QCoreApplication::processEvents();
    }
    state.counters["bare_sql_ms"] = bare / state.iterations();
    state.counters["bare_page_ms"] = barePage / state.iterations();
    state.counters["ratio_to_bare"] = shown / bare;
    // From opening until the model holds every product (the cards are on screen before).
    state.counters["whole_list_ms"] = whole / state.iterations();
}

void BM_TabSwitchToRepaint(benchmark::State &state)
{
    OpenScreen open;
    openToFirstPaint(open);
    waitForWholeList(open);
    const QList<InventoryTab> tabs{InventoryTab::lowStock, InventoryTab::outOfStock, InventoryTab::inStock,
                                   InventoryTab::deleted, InventoryTab::all};
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        open.screen->setTab(tabs[i++ % tabs.size()]);
        open.screen->listView()->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double bare = bareQueryMs();
    state.counters["bare_sql_ms"] = bare;
    state.counters["ratio_to_bare"] = (total / state.iterations()) / bare;
}

void BM_SearchKeystrokeToRepaint(benchmark::State &state)
{
    OpenScreen open;
    openToFirstPaint(open);
    waitForWholeList(open);
    // A key typed by a user arrives through the event loop: what the screen left for it after
    // the first paint (the search texts) has run by then.
    QCoreApplication::processEvents();
    const QString word = QStringLiteral("soap 12");
    int step = 0;
    double total = 0;
    for (auto _ : state) {
        const int len = step % (word.size() + 1);
        ++step;
        QElapsedTimer timer;
        timer.start();
        open.screen->setSearchText(word.left(len));
        open.screen->listView()->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    const double bare = bareQueryMs();
    state.counters["bare_sql_ms"] = bare;
    state.counters["ratio_to_bare"] = (total / state.iterations()) / bare;
}

} // namespace

BENCHMARK(BM_OpenToFirstCards)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TabSwitchToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchKeystrokeToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv)
{
    return Bench::runScreenBenchmarks(argc, argv);
}
