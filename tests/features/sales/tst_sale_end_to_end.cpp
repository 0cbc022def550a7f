// The road of one sale against kivo-backend on 127.0.0.1: sell at the counter, open the
// after-sale screen, upload; the backend holds the sale with its local id and lines, the
// local row becomes "synced" with the server's id, and the screen's chip follows by itself.
#include "core/sync/sync_test_support.h"

#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"
#include "core/sync/sync_status_cubit.h"
#include "core/widgets/kivo_back_button.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/sales/presentation/screens/sale_completed_screen.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QUuid>
#include <QVBoxLayout>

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
        env.storage->values.insert(QStringLiteral("user_data"),
                                   QStringLiteral("{\"id\":\"%1\"}").arg(env.session.userId));

        // The counter: the sale screen with the product, two of it, paid by MTN Mobile Money.
        int syncRequests = 0;
        QWidget window;
        window.resize(1280, 860);
        auto *layout = new QVBoxLayout(&window);
        PosScreen::Dependencies deps;
        deps.database = env.db;
        deps.secureStorage = env.storage;
        deps.triggerSync = [&syncRequests] { ++syncRequests; };
        SyncStatusCubit syncStatus(*env.db);
        deps.syncStatus = &syncStatus;
        auto *pos = new PosScreen(deps, true, &window);
        auto *cloud = pos->findChild<SyncIndicator *>(QStringLiteral("syncIndicator"));
        layout->addWidget(pos);
        window.show();
        StoreModel store;
        store.id = env.storeId();
        store.name = QStringLiteral("Test store");
        store.city = QStringLiteral("Yaoundé");
        store.role = QStringLiteral("owner");
        pos->setCurrentStore(store);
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
        const QVariantMap extra = completed.first().first().toMap();
        const QString saleId = extra.value(QStringLiteral("saleId")).toString();

        // The after-sale screen, offline for now.
        SaleCompletedScreen::Dependencies screenDeps;
        screenDeps.database = env.db;
        screenDeps.api = env.api;
        screenDeps.currentStore = [store] { return std::optional<StoreModel>(store); };
        auto *after = new SaleCompletedScreen(screenDeps, SaleCompletedScreen::Inputs::fromValues(extra), &window);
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

        const auto local = env.db->getSale(saleId);
        QCOMPARE(local->syncStatus, QStringLiteral("synced"));
        QCOMPARE(local->remoteId, std::optional<QString>(sales.first().id));
        // The server's stock followed the sale.
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 8);

        // Nobody touched the screen: its chip turned by itself.
        QTRY_COMPARE(after->syncChip(), SaleCompletedScreen::SyncChip::synced);
    }
};

KIVO_TEST_MAIN(TestSaleEndToEnd)
#include "tst_sale_end_to_end.moc"
