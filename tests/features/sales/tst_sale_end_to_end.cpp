// The road of one sale against kivo-backend on 127.0.0.1: sell at the counter, open the
// after-sale screen, upload; the backend holds the sale with its local id and lines, the
// local row becomes "synced" with the server's id, and the screen's chip follows by itself.
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/device_preferences.h"
#include "core/sync/sync_test_support.h"

#include "app/screens/pos_screen_data.h"
#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/sync_status_cubit.h"
#include "core/widgets/kivo_back_button.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/sales/presentation/screens/sale_completed_screen.h"
#include "support/fakes.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QUuid>
#include <QVBoxLayout>
#include <memory>

namespace {

StoreModel testStore(const QString &id)
{
    StoreModel store;
    store.id = id;
    store.name = QStringLiteral("Test store");
    store.city = QStringLiteral("Yaoundé");
    store.role = QStringLiteral("owner");
    return store;
}

// The sale screen as the application shows it: with the product download of every binding.
struct Counter {
    QWidget window;
    PosScreen *pos = nullptr;
    int syncRequests = 0;

    Counter(SyncEnv &env)
    {
        window.resize(1280, 860);
        auto *layout = new QVBoxLayout(&window);
        PosScreen::Dependencies deps = posScreenData(env.db, nullptr);
        deps.inventory = std::make_shared<InventoryRepository>(env.api);
        deps.session = sessionIn(testStore(env.storeId()), env.session.userId);
        deps.triggerSync = [this] { ++syncRequests; };
        pos = new PosScreen(deps, true, &window);
        layout->addWidget(pos);
        window.show();
        // The binding's download and merge, awaited.
        awaitTask(pos->fetchProducts());
        QTRY_VERIFY(!pos->isLoading());
    }
};

} // namespace

class TestSaleEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void aSaleGoesUpAndTheScreenFollows()
    {
        SyncEnv env;
        BoxStore::open(CacheKeys::appCacheBox);
        const QString product = QUuid::createUuid().toString(QUuid::WithoutBraces);
        env.addProduct(product, 10);
        env.queueProductCreate(product, 10);

        // The counter: the sale screen with the product, two of it, paid by MTN Mobile Money.
        int syncRequests = 0;
        QWidget window;
        window.resize(1280, 860);
        auto *layout = new QVBoxLayout(&window);
        StoreModel store;
        store.id = env.storeId();
        store.name = QStringLiteral("Test store");
        store.city = QStringLiteral("Yaoundé");
        store.role = QStringLiteral("owner");
        PosScreen::Dependencies deps = posScreenData(env.db, nullptr);
        deps.session = sessionIn(store, env.session.userId);
        deps.triggerSync = [&syncRequests] { ++syncRequests; };
        SyncStatusCubit syncStatus(*env.db);
        deps.syncStatus = &syncStatus;
        auto *pos = new PosScreen(deps, true, &window);
        auto *cloud = pos->findChild<SyncIndicator *>(QStringLiteral("syncIndicator"));
        layout->addWidget(pos);
        window.show();
        QTRY_VERIFY(!pos->catalogue().tiles().isEmpty());
        pos->onTileTapped(0);
        pos->onTileTapped(0);
        QSignalSpy completed(pos, &PosScreen::saleCompleted);
        pos->completeSale();
        qobject_cast<PaymentMethodSheet *>(pos->openSheet())->pick(PaymentMethod::momoMtn);
        QTRY_COMPARE(completed.size(), 1);
        QCOMPARE(syncRequests, 1);
        // The cloud says the sale waits for its upload.
        QTRY_COMPARE(cloud->status(), QStringLiteral("pending"));
        const auto sold = completed.first().first().value<SaleCompletedRoute>();
        const QString saleId = sold.saleId;

        // The after-sale screen, offline for now.
        SaleCompletedScreen::Dependencies screenDeps;
        screenDeps.receipts = std::make_shared<SaleReceiptService>(SaleReceiptService::Dependencies{
            .database = env.db, .api = env.api, .preferences = std::make_shared<DevicePreferences>()});
        screenDeps.session = sessionIn(store);
        auto *after = new SaleCompletedScreen(screenDeps, sold, &window);
        layout->addWidget(after);
        QCoreApplication::processEvents();
        QTRY_COMPARE(after->syncChip(), SaleCompletedScreen::SyncChip::offline);

        // The upload: the product first, then the sale.
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        QTRY_COMPARE(cloud->status(), QStringLiteral("synced"));

        const auto sales = env.stored(QStringLiteral("sale"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().localId, saleId);
        const QJsonObject body = sales.first().body;
        QCOMPARE(body.value(QStringLiteral("localId")).toString(), saleId);
        QCOMPARE(body.value(QStringLiteral("paymentMethod")).toString(), QStringLiteral("momo_mtn"));
        QCOMPARE(body.value(QStringLiteral("salespersonId")).toString(), env.session.userId);
        const QJsonArray items = body.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().toObject().value(QStringLiteral("quantity")).toInteger(), 2);
        QCOMPARE(items.first().toObject().value(QStringLiteral("unitPrice")).toInteger(), 500);

        const auto local = env.db->sales().getSale(saleId);
        QCOMPARE(local->syncStatus, QStringLiteral("synced"));
        QCOMPARE(local->remoteId, std::optional<QString>(sales.first().id));
        // The server's stock followed the sale.
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 8);

        // Nobody touched the screen: its chip turned by itself.
        QTRY_COMPARE(after->syncChip(), SaleCompletedScreen::SyncChip::synced);
    }

    // The last unit sold while its upload waits: reopening the sale screen and the store pull
    // download the server's older count, which must not put the unit back on sale. Once the
    // sale is up, downloads bring the server's count again.
    void theLastUnitSoldStaysSoldWhileItsUploadWaits()
    {
        SyncEnv env;
        BoxStore::open(CacheKeys::appCacheBox);
        PosScreen::clearCartCache();
        const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
        env.addProduct(made, 1);
        env.queueProductCreate(made, 1);
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        QCOMPARE(env.stored(QStringLiteral("product")).size(), 1);
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 1);
        const QString product = env.stored(QStringLiteral("product")).first().id; // the local row took it
        QCOMPARE(env.db->stockLedger().getProduct(product)->syncStatus, QStringLiteral("synced"));

        // Uploads fail for now (the sale and its stock movement back off); downloads work.
        const QByteArray down = R"({"error":{"code":"SERVER_ERROR","message":"down"}})";
        env.backend->failWith(QStringLiteral("/sales"), 503, down);
        env.backend->failWith(QStringLiteral("/stores/%1/stock-movements").arg(env.storeId()), 503, down);

        // The last unit is sold.
        QString saleId;
        {
            Counter counter(env);
            QCOMPARE(counter.pos->catalogue().tiles().size(), 1);
            counter.pos->onTileTapped(0);
            QSignalSpy completed(counter.pos, &PosScreen::saleCompleted);
            counter.pos->completeSale();
            qobject_cast<PaymentMethodSheet *>(counter.pos->openSheet())->pick(PaymentMethod::cash);
            QTRY_COMPARE(completed.size(), 1);
            saleId = completed.first().first().value<SaleCompletedRoute>().saleId;
            QCOMPARE(counter.syncRequests, 1);
        }
        QCOMPARE(env.db->stockLedger().getProduct(product)->quantity, 0);
        env.pass();
        QVERIFY(env.rowOf(QStringLiteral("sale"), QStringLiteral("create"), saleId).has_value());
        QCOMPARE(env.rowOf(QStringLiteral("sale"), QStringLiteral("create"), saleId)->attempts, 1);
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 1); // the server's count is older

        // The shelf count and the ledger's balance.
        auto stock = [&] {
            return QList<qint64>{env.db->stockLedger().getProduct(product)->quantity,
                                 env.db->stockLedger().ledgerBalance(product)};
        };
        const QList<qint64> soldOut{0, 0};
        // The sale screen opens again: its download must not bring the unit back.
        const QString productsPath = QStringLiteral("/stores/%1/products").arg(env.storeId());
        const int downloads = env.server().hits(productsPath, "GET");
        {
            Counter counter(env);
            QVERIFY(env.server().hits(productsPath, "GET") > downloads);
            QCOMPARE(stock(), soldOut);
            QVERIFY(counter.pos->catalogue().products().isEmpty()); // nothing left to sell
            counter.pos->onTileTapped(0);
            QVERIFY(counter.pos->cart().isEmpty());
        }
        // Nor does the store pull.
        InitialSyncService pull(env.api, env.db);
        awaitTask(pull.syncProducts(env.storeId()));
        QCOMPARE(stock(), soldOut);

        // Back online: the sale goes up once, and the server's count follows it.
        env.server().clearFaults();
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        QCOMPARE(env.stored(QStringLiteral("sale")).size(), 1);
        QCOMPARE(env.stored(QStringLiteral("sale")).first().localId, saleId);
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 0);
        {
            Counter counter(env);
            QCOMPARE(stock(), soldOut);
            QCOMPARE(env.db->stockLedger().getProduct(product)->syncStatus, QStringLiteral("synced"));
        }

        // With nothing left to send, a download takes the server's count again: another device
        // restocked four.
        awaitTask(env.api->client().post(
            ApiPath::build(u"/stores/{}/products/{}/restock", {env.storeId(), product}),
            QJsonObject{{QStringLiteral("addQuantity"), 4}, {QStringLiteral("restockId"), QStringLiteral("r-1")}}));
        Counter counter(env);
        QCOMPARE(stock(), (QList<qint64>{4, 4}));
        QTRY_COMPARE(counter.pos->catalogue().tiles().size(), 1);
        QCOMPARE(env.stored(QStringLiteral("sale")).size(), 1);
    }
};

KIVO_TEST_MAIN(TestSaleEndToEnd)
#include "tst_sale_end_to_end.moc"
