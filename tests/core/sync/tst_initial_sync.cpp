#include "core/storage/box_store.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/hive_cache.h"
#include "support/test_main.h"
#include "sync_test_support.h"

#include "core/models/json_fields.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/pull/pull_values.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/sales/data/sale_refund_service.h"
#include "sync_store.h"

#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Log lines of the process while a test runs.
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_logLines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool logged(const QString &text)
{
    for (const QString &line : g_logLines)
        if (line.contains(text))
            return true;
    return false;
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject productJson(const QString &id, qint64 price, qint64 quantity = 3)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("customName"), QStringLiteral("Item ") + id},
                       {QStringLiteral("costPrice"), price / 2},
                       {QStringLiteral("sellingPrice"), price},
                       {QStringLiteral("quantity"), quantity}};
}

QList<QJsonObject> numberedProducts(int count)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out.append(productJson(QStringLiteral("srv-%1").arg(i), 1000 + i));
    return out;
}

// One device: its own database file and REST client over the shared backend and session,
// with every request it sends (path and query) recorded.
struct Device {
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    std::unique_ptr<InitialSyncService> sync;
    QList<QPair<QString, QUrlQuery>> sent;

    Device(SyncEnv &env, const QString &file)
    {
        db = std::make_shared<AppDatabase>(env.dir.filePath(file));
        api = std::make_shared<ApiClient>(env.storage, env.backend->baseUrl());
        const QString store = env.storeId();
        api->setCurrentStoreSource([store] { return store; });
        api->client().addRequestInterceptor([this](ApiRequestOptions &request) -> QCoro::Task<> {
            QUrlQuery query;
            for (const auto &[key, value] : request.query)
                query.addQueryItem(key, value.toString());
            sent.append(qMakePair(request.pathText(), query));
            co_return;
        });
        sync = std::make_unique<InitialSyncService>(api, db);
    }

    QList<QUrlQuery> sentTo(const QString &path) const
    {
        QList<QUrlQuery> out;
        for (const auto &[p, q] : sent)
            if (p == path)
                out.append(q);
        return out;
    }
    int count(const QString &sql, const QVariantList &args = {})
    {
        return int(RawSql(*db).selectOne(sql, args)->first().toLongLong());
    }
};

} // namespace

class TestInitialSync : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    std::unique_ptr<Device> m_device;

    QString store() const { return m_env->storeId(); }
    QString path(const char *collection) const
    {
        return QStringLiteral("/stores/%1/%2").arg(store(), QLatin1String(collection));
    }
    BackendSync::SyncStore records() { return BackendSync::SyncStore(m_env->server().db()); }

    void addLocalProduct(const QString &id, const QString &status, const std::optional<QString> &remoteId,
                         const QString &name, const QDateTime &updatedAt = QDateTime::currentDateTime().addDays(-1))
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store();
        p.customName = std::optional<QString>(name);
        p.costPrice = 100;
        p.sellingPrice = 200;
        p.quantity = 4;
        p.syncStatus = status;
        p.remoteId = remoteId;
        p.updatedAt = updatedAt;
        localProducts(*m_device->db).insert(p);
    }
    // A sale row of the store with its amounts.
    LocalSalesCompanion saleRow(const QString &id, qint64 total, const QString &status = QStringLiteral("synced"))
    {
        LocalSalesCompanion s;
        s.id = id;
        s.storeId = store();
        s.subtotal = total;
        s.grandTotal = total;
        s.syncStatus = status;
        return s;
    }
    // A free-text line (no product) of a sale.
    static LocalSaleItemsCompanion freeLine(const QString &id, const QString &name, qint64 quantity, qint64 price)
    {
        LocalSaleItemsCompanion l;
        l.id = id;
        l.productId = QString();
        l.productName = name;
        l.quantity = quantity;
        l.unitPrice = price;
        l.totalPrice = quantity * price;
        l.itemType = QStringLiteral("custom");
        return l;
    }
    // A sale of 100 held by device B, sold to "Kofi" paid by Orange Money.
    void addHeldSale(const QString &id, const QString &status, const std::optional<QString> &remote)
    {
        LocalSalesCompanion s = saleRow(id, 100, status);
        s.customerName = std::optional<QString>(QStringLiteral("Kofi"));
        s.paymentMethod = QStringLiteral("orange_money");
        s.remoteId = remote;
        localSales(*m_device->db).insert(s);
    }
    // A product of 10 made on device A (the upload environment) and uploaded; its id there.
    QString uploadedProductOnA()
    {
        const QString product = uuid();
        m_env->addProduct(product, 10);
        m_env->queueProductCreate(product, 10);
        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        return localProducts(*m_env->db).all().first().id;
    }
    void queueFor(const QString &entity, const QString &localId)
    {
        m_env->db = m_device->db; // queue into the device's database
        m_env->queue(QStringLiteral("q_") + localId, entity, QStringLiteral("update"), localId);
    }

private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(captureMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void init()
    {
        g_logLines.clear();
        m_env = std::make_unique<SyncEnv>(false);
        m_device = std::make_unique<Device>(*m_env, QStringLiteral("device_b.sqlite"));
    }
    void cleanup()
    {
        m_device.reset();
        m_env.reset();
    }

    // ---- paging, throttle, cursors ----

    void pagesCarryOneCursorAndTheFirstReplySetsTheNext()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch() - 1000;
        m_device->db->writeCursor(store(), QStringLiteral("products"), QString::number(before));
        seedCatalogProducts(m_env->server(), store(), numberedProducts(512));

        awaitTask(m_device->sync->syncProducts(store()));

        const QList<QUrlQuery> pages = m_device->sentTo(path("products"));
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(pages[1].queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
        QCOMPARE(pages[0].queryItemValue(QStringLiteral("limit")), QStringLiteral("500"));
        QCOMPARE(pages[0].queryItemValue(QStringLiteral("updatedSince")), QString::number(before));
        QCOMPARE(pages[1].queryItemValue(QStringLiteral("updatedSince")), QString::number(before));
        QCOMPARE(m_env->server().hits(path("products"), "GET"), 2);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE store_id = ? AND "
                                                "sync_status = 'synced'"),
                                 {store()}),
                 512);
        const auto cursor = m_device->db->readCursor(store(), QStringLiteral("products"));
        QVERIFY(cursor && cursor->toLongLong() > before);
        const auto row = localProducts(*m_device->db).getById(QStringLiteral("srv-511"));
        QVERIFY(row);
        QCOMPARE(row->sellingPrice, 1511);
        QCOMPARE(row->remoteId, std::optional<QString>(QStringLiteral("srv-511")));
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 512 products")));
    }

    // Products are written many pages per transaction (here 1,000 rows: two pages) while later
    // pages are already asked for: the next one only, or up to eight ahead within the reply's
    // total. Page 5 fails after the first 2,000 rows were written: those stay, with their
    // ledger, a page asked for beyond the failed one is dropped, the cursor stays where it was,
    // and the next pull asks from that cursor again and ends with every row once.
    void aFailedPageAskedForAheadKeepsWhatWasWrittenAndTheCursor_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        for (const int ahead : {1, 8}) {
            const QByteArray tag = ahead == 1 ? "next page" : "eight ahead";
            QTest::newRow(tag + ", server error") << ahead << 500 << QByteArray("{\"message\":\"down\"}") << false;
            QTest::newRow(tag + ", malformed page")
                << ahead << 200 << QByteArray("{\"data\":{\"products\":\"x\"}}") << false;
            QTest::newRow(tag + ", connection dropped") << ahead << 0 << QByteArray() << true;
        }
    }
    void aFailedPageAskedForAheadKeepsWhatWasWrittenAndTheCursor()
    {
        QFETCH(int, ahead);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        constexpr int kProducts = 2600; // 5 full pages and one of 100
        m_device->sync->setProductRowsPerWrite(1000);
        m_device->sync->setPagesAhead(ahead);
        const QString before = QString::number(QDateTime::currentMSecsSinceEpoch() - 1000);
        m_device->db->writeCursor(store(), QStringLiteral("products"), before);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(kProducts));
        // Page 5 fails, and every page after it: they are sent where the server answers with the
        // fault. One ahead, page 5 is asked for while page 4, the one that fills the second
        // write, is merged and written; eight ahead, as soon as the first reply has come.
        const QString failing = path("products") + QStringLiteral("-failing");
        BackendFault fault;
        fault.status = status;
        fault.body = body;
        fault.drop = drop;
        fault.remaining = -1; // also what the network layer sends again after a drop
        m_env->server().setFault(failing, fault);
        int localRowsWhenPage5WasAsked = -1;
        bool failPages = true;
        m_device->api->client().addRequestInterceptor([&](ApiRequestOptions &request) -> QCoro::Task<> {
            for (const auto &[key, value] : request.query)
                if (failPages && key == QLatin1String("page") && value.toInt() >= 5) {
                    if (value.toInt() == 5)
                        localRowsWhenPage5WasAsked =
                            m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products"));
                    request.path = ApiPath(failing);
                }
            co_return;
        });

        awaitTask(m_device->sync->syncProducts(store()));

        // One ahead: asked for before pages 3 and 4 were written; eight ahead: before any was.
        QCOMPARE(localRowsWhenPage5WasAsked, ahead == 1 ? 1000 : 0);
        QVERIFY2(logged(QStringLiteral("[InitialSync] products failed")), qPrintable(g_logLines.join('\n')));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 2000);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE reason = 'opening'")),
                 2000);
        QVERIFY(localProducts(*m_device->db).getById(QStringLiteral("srv-1999")));
        QVERIFY(!localProducts(*m_device->db).getById(QStringLiteral("srv-2000")));
        QCOMPARE(m_device->db->readCursor(store(), QStringLiteral("products")), std::optional<QString>(before));
        // One ahead, no page after the failed one; eight ahead, page 6 went too and was dropped.
        QCOMPARE(m_device->sentTo(path("products")).size(), ahead == 1 ? 5 : 6);

        failPages = false;
        m_device->sent.clear();
        g_logLines.clear();
        awaitTask(m_device->sync->syncProducts(store()));

        const QList<QUrlQuery> again = m_device->sentTo(path("products"));
        QCOMPARE(again.size(), 6);
        QCOMPARE(again.first().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(again.first().queryItemValue(QStringLiteral("updatedSince")), before);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 kProducts);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(DISTINCT id) FROM local_products")), kProducts);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), kProducts);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COALESCE(SUM(delta), 0) FROM stock_movements")), 3 * kProducts);
        const auto cursor = m_device->db->readCursor(store(), QStringLiteral("products"));
        QVERIFY(cursor && cursor->toLongLong() > before.toLongLong());
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled %1 products").arg(kProducts)));
        QVERIFY(!logged(QStringLiteral("products failed")));
    }

    void throttleHoldsBackASecondRunUnlessForced()
    {
        seedCatalogProducts(m_env->server(), store(), numberedProducts(3));
        QDateTime clock = QDateTime::currentDateTime();
        m_device->sync->setClock([&clock] { return clock; });

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store()))); // empty local copy
        QVERIFY(logged(QStringLiteral("[InitialSync] Refreshing cache for store ") + store()));
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
        const qsizetype afterFirst = m_device->sent.size();
        QVERIFY(afterFirst >= 15);

        clock = clock.addSecs(299);
        QCOMPARE(awaitTask(m_device->sync->runIfNeeded(store())), false);
        QCOMPARE(m_device->sent.size(), afterFirst);

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store(), true)));
        QVERIFY(m_device->sent.size() > afterFirst);
        const qsizetype afterForced = m_device->sent.size();

        // The forced run started the window again.
        clock = clock.addSecs(200);
        QCOMPARE(awaitTask(m_device->sync->runIfNeeded(store())), false);
        QCOMPARE(m_device->sent.size(), afterForced);
        clock = clock.addSecs(101);
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        QVERIFY(m_device->sent.size() > afterForced);
    }

    void cursorExpiredClearsTheCursor()
    {
        m_device->db->writeCursor(store(), QStringLiteral("products"), QStringLiteral("not-a-cursor"));
        seedCatalogProducts(m_env->server(), store(), numberedProducts(2));

        awaitTask(m_device->sync->syncProducts(store()));
        QCOMPARE(m_device->sentTo(path("products")).first().queryItemValue(QStringLiteral("updatedSince")),
                 QStringLiteral("not-a-cursor"));
        // The rows of the expired reply are merged; the cursor is gone.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), 2);
        QCOMPARE(m_device->db->readCursor(store(), QStringLiteral("products")), std::optional<QString>());
        QVERIFY(logged(QStringLiteral("[DeltaSync] products cursor expired, full pull next")));

        m_device->sent.clear();
        awaitTask(m_device->sync->syncProducts(store()));
        QVERIFY(!m_device->sentTo(path("products")).first().hasQueryItem(QStringLiteral("updatedSince")));
        QVERIFY(m_device->db->readCursor(store(), QStringLiteral("products")).has_value());
    }

    void deltaRepliesBringOnlyChanges()
    {
        seedCatalogProducts(m_env->server(), store(), numberedProducts(5));
        awaitTask(m_device->sync->syncProducts(store()));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), 5);
        QTest::qWait(5);
        seedCatalogProducts(m_env->server(), store(), {productJson(QStringLiteral("srv-2"), 7777)});
        g_logLines.clear();
        awaitTask(m_device->sync->syncProducts(store()));
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 1 products")));
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("srv-2"))->sellingPrice, 7777);
    }

    // ---- merges ----

    // Pulled times in the server's own form are read without the general parser; every text
    // gives the same instant (or none) as the general parser gives it.
    void pulledTimesGiveTheInstantsOfTheGeneralParser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("whole seconds") << "2026-01-05T10:00:00Z";
        QTest::newRow("milliseconds") << "2026-01-05T10:00:00.123Z";
        QTest::newRow("microseconds cut") << "2026-12-31T23:59:59.987654Z";
        QTest::newRow("one digit of fraction") << "2026-01-05T10:00:00.5Z";
        QTest::newRow("an offset") << "2026-01-05T10:00:00+02:00";
        QTest::newRow("a date alone") << "2026-01-05";
        QTest::newRow("no such day") << "2026-02-30T10:00:00Z";
        QTest::newRow("hour 24") << "2026-01-05T24:00:00Z";
        QTest::newRow("minute 60") << "2026-01-05T10:60:00Z";
        QTest::newRow("letters in the fraction") << "2026-01-05T10:00:00.12aZ";
        QTest::newRow("leap day") << "2028-02-29T00:00:00.000Z";
        QTest::newRow("not a time") << "soon";
    }
    void pulledTimesGiveTheInstantsOfTheGeneralParser()
    {
        QFETCH(QString, text);
        const std::optional<QDateTime> general = parseIsoDateTime(text);
        const bool valid = general && general->isValid();
        const std::optional<QDateTime> read = PullValue::instant(QJsonValue(text));
        QCOMPARE(read.has_value(), valid);
        const std::optional<QDateTime> local = PullValue::time(QJsonValue(text));
        QCOMPARE(local.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(read->toMSecsSinceEpoch(), general->toMSecsSinceEpoch());
        QCOMPARE(local->toMSecsSinceEpoch(), general->toMSecsSinceEpoch());
        QCOMPARE(local->timeSpec(), Qt::LocalTime);
    }

    void productWaitingForUploadKeepsItsEditsAndTakesTheServerFields()
    {
        addLocalProduct(QStringLiteral("L1"), QStringLiteral("pending_update"), QStringLiteral("S1"),
                        QStringLiteral("My edit"));
        queueFor(QStringLiteral("product"), QStringLiteral("L1"));
        QJsonObject server = productJson(QStringLiteral("S1"), 999, 50);
        server.insert(QStringLiteral("isActive"), false);
        server.insert(QStringLiteral("updatedAt"), QStringLiteral("2026-01-05T10:00:00Z"));
        seedCatalogProducts(m_env->server(), store(), {server});

        awaitTask(m_device->sync->syncProducts(store()));

        const auto row = localProducts(*m_device->db).getById(QStringLiteral("L1"));
        QVERIFY(row);
        QCOMPARE(row->customName, std::optional<QString>(QStringLiteral("My edit")));
        QCOMPARE(row->sellingPrice, 200);
        QCOMPARE(row->quantity, 4);
        QCOMPARE(row->syncStatus, QStringLiteral("pending_update"));
        QCOMPARE(row->isActive, false);
        QCOMPARE(row->remoteId, std::optional<QString>(QStringLiteral("S1")));
        QCOMPARE(row->updatedAt.toUTC(), QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC));
        QVERIFY(!localProducts(*m_device->db).getById(QStringLiteral("S1")));
        QVERIFY(syncQueue(*m_device->db).getById(QStringLiteral("q_L1")));
    }

    void aCatalogueProductIsPulledWithItsNames()
    {
        QJsonObject server = productJson(QStringLiteral("srv-c"), 300);
        server.remove(QStringLiteral("customName"));
        server.insert(QStringLiteral("globalNameEn"), QStringLiteral("Rice 5 kg"));
        server.insert(QStringLiteral("globalNameFr"), QStringLiteral("Riz 5 kg"));
        seedCatalogProducts(m_env->server(), store(), {server});

        awaitTask(m_device->sync->syncProducts(store()));

        const auto row = localProducts(*m_device->db).getById(QStringLiteral("srv-c"));
        QVERIFY(row);
        QCOMPARE(row->customName, std::optional<QString>());
        QCOMPARE(row->globalNameEn, std::optional<QString>(QStringLiteral("Rice 5 kg")));
        QCOMPARE(row->globalNameFr, std::optional<QString>(QStringLiteral("Riz 5 kg")));
    }

    void duplicatesAreResolved()
    {
        // Synced copy under the server id beside the linked device row: the copy goes with
        // its queued uploads, the linked row takes the server's values.
        addLocalProduct(QStringLiteral("L1"), QStringLiteral("synced"), QStringLiteral("S1"), QStringLiteral("Old"));
        addLocalProduct(QStringLiteral("S1"), QStringLiteral("synced"), QStringLiteral("S1"), QStringLiteral("Copy"));
        queueFor(QStringLiteral("product"), QStringLiteral("S1"));
        // Two pending rows of one group: neither is lost.
        addLocalProduct(QStringLiteral("A"), QStringLiteral("pending_update"), QStringLiteral("S2"),
                        QStringLiteral("A edit"), QDateTime::currentDateTime().addDays(-2));
        addLocalProduct(QStringLiteral("B"), QStringLiteral("pending_update"), QStringLiteral("S2"),
                        QStringLiteral("B edit"), QDateTime::currentDateTime().addDays(-1));
        queueFor(QStringLiteral("product"), QStringLiteral("A"));
        // A device-made row that shares its id with a server row: untouched.
        addLocalProduct(QStringLiteral("P9"), QStringLiteral("pending_create"), std::nullopt, QStringLiteral("Mine"));
        seedCatalogProducts(m_env->server(), store(),
                            {productJson(QStringLiteral("S1"), 5000, 9), productJson(QStringLiteral("S2"), 10),
                             productJson(QStringLiteral("P9"), 1)});

        awaitTask(m_device->sync->syncProducts(store()));

        const auto l1 = localProducts(*m_device->db).getById(QStringLiteral("L1"));
        QCOMPARE(l1->sellingPrice, 5000);
        QCOMPARE(l1->quantity, 9);
        QCOMPARE(l1->syncStatus, QStringLiteral("synced"));
        QVERIFY(!localProducts(*m_device->db).getById(QStringLiteral("S1")));
        QVERIFY(!syncQueue(*m_device->db).getById(QStringLiteral("q_S1")));
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("A"))->customName,
                 std::optional<QString>(QStringLiteral("A edit")));
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("B"))->customName,
                 std::optional<QString>(QStringLiteral("B edit")));
        QVERIFY(syncQueue(*m_device->db).getById(QStringLiteral("q_A")));
        const auto p9 = localProducts(*m_device->db).getById(QStringLiteral("P9"));
        QCOMPARE(p9->customName, std::optional<QString>(QStringLiteral("Mine")));
        QCOMPARE(p9->syncStatus, QStringLiteral("pending_create"));
        // The ledger follows the pulled quantity.
        QCOMPARE(RawSql(*m_device->db)
                     .selectOne(QStringLiteral("SELECT COALESCE(SUM(delta), 0) AS s FROM "
                                               "stock_movements WHERE product_id = 'L1'"))
                     ->value(QStringLiteral("s"))
                     .toLongLong(),
                 9);
    }

    // ---- two devices ----

    void saleOfOneDeviceReachesTheOther()
    {
        // Device A (the upload environment) creates a product, sells 2 and uploads both.
        const QString product = uploadedProductOnA();
        const QString sale = uuid();
        m_env->recordSale(sale, {{product, 2}});
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        // Device B pulls: the product with its stock after the sale, the sale and its line.
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<LocalProduct> products = localProducts(*m_device->db).all();
        QCOMPARE(products.size(), 1);
        QCOMPARE(products.first().quantity, 8);
        const QList<LocalSale> sales = localSales(*m_device->db).all();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().grandTotal, 1000);
        QCOMPARE(sales.first().syncStatus, QStringLiteral("synced"));
        const QList<LocalSaleItem> lines = localSaleItems(*m_device->db).all();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().productId, products.first().id);
        QCOMPARE(lines.first().quantity, 2);
        QCOMPARE(lines.first().totalPrice, 1000);

        // Again, forced: nothing doubles on B; A pulls its own sale back onto its row.
        awaitTask(m_device->sync->runIfNeeded(store(), true));
        QCOMPARE(localSales(*m_device->db).all().size(), 1);
        QCOMPARE(localSaleItems(*m_device->db).all().size(), 1);
        QCOMPARE(localProducts(*m_device->db).all().size(), 1);
        QCOMPARE(localProducts(*m_device->db).all().first().quantity, 8);
        InitialSyncService onA(m_env->api, m_env->db);
        awaitTask(onA.runIfNeeded(store()));
        QCOMPARE(localSales(*m_env->db).all().size(), 1);
        QCOMPARE(localSales(*m_env->db).all().first().id, sale);
        QCOMPARE(localSaleItems(*m_env->db).all().size(), 1);
        QCOMPARE(localProducts(*m_env->db).all().size(), 1);
        QCOMPARE(localProducts(*m_env->db).all().first().quantity, 8);
    }

    // A mobile-money sale with a product, a service and a free-text line, uploaded by device A:
    // device B pulls it with who bought and how they paid, and all three lines, which add up to
    // the sale's total; its receipt, refund, credit note, ledger and takings read it as it was.
    void aSaleKeepsItsPaymentAndEveryLineOnAnotherDevice()
    {
        const QString productId = uploadedProductOnA();

        const QString saleId = uuid();
        auto line = [&](const QString &id, const QString &name, qint64 quantity, qint64 price) {
            return freeLine(saleId + QLatin1Char('_') + id, name, quantity, price);
        };
        LocalSaleItemsCompanion sold = line(productId, QStringLiteral("Phone case"), 2, 500);
        sold.productId = productId;
        sold.itemType = QStringLiteral("product");
        sold.costPrice = 300;
        LocalSaleItemsCompanion repair = line(QStringLiteral("svc-screen"), QStringLiteral("Screen repair"), 1, 2500);
        repair.itemType = QStringLiteral("service");
        repair.storeServiceId = std::optional<QString>(QStringLiteral("svc-screen"));
        repair.performedBy = std::optional<QString>(QStringLiteral("tech-1"));
        LocalSaleItemsCompanion fitting = line(QStringLiteral("l3"), QStringLiteral("Wall mount"), 3, 400);
        LocalSalesCompanion sale = saleRow(saleId, 4700, QStringLiteral("pending_create"));
        sale.customerName = std::optional<QString>(QStringLiteral("Ama Mensah"));
        sale.paymentMethod = QStringLiteral("momo_mtn");
        sale.paymentNote = std::optional<QString>(QStringLiteral("ref 7781"));
        sale.belowMinAmount = 150;
        sale.recordedAt = QDateTime::currentDateTime().addSecs(-60);
        m_env->db->transaction([&] {
            m_env->db->recordLocalSale({sold, repair, fitting}, sale);
            m_env->db->decrementProductQuantities(store(), {{productId, 2}}, saleId);
            m_env->queue(QStringLiteral("sync_") + saleId, QStringLiteral("sale"), QStringLiteral("create"), saleId,
                         QJsonObject{{QStringLiteral("paymentMethod"), QStringLiteral("momo_mtn")},
                                     {QStringLiteral("customerName"), QStringLiteral("Ama Mensah")},
                                     {QStringLiteral("paymentNote"), QStringLiteral("ref 7781")},
                                     {QStringLiteral("belowMinAmount"), 150}});
        });
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        // The service line travels with its name.
        const QJsonArray sent =
            m_env->stored(QStringLiteral("sale")).first().body.value(QStringLiteral("items")).toArray();
        QCOMPARE(sent.at(1).toObject().value(QStringLiteral("itemName")).toString(), QStringLiteral("Screen repair"));

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<LocalSale> sales = localSales(*m_device->db).all();
        QCOMPARE(sales.size(), 1);
        const LocalSale pulled = sales.first();
        QCOMPARE(pulled.paymentMethod, QStringLiteral("momo_mtn"));
        QCOMPARE(pulled.customerName, std::optional<QString>(QStringLiteral("Ama Mensah")));
        QCOMPARE(pulled.paymentNote, std::optional<QString>(QStringLiteral("ref 7781")));
        QCOMPARE(pulled.belowMinAmount, 150);
        QCOMPARE(pulled.grandTotal, 4700);

        const QList<LocalSaleItem> lines = m_device->db->getSaleItems(pulled.id);
        QCOMPARE(lines.size(), 3);
        qint64 sum = 0;
        for (const LocalSaleItem &l : lines)
            sum += l.totalPrice;
        QCOMPARE(sum, pulled.grandTotal);
        const auto productLine = localSaleItems(*m_device->db).getById(pulled.id + QLatin1Char('_') + productId + "_0");
        QVERIFY(productLine);
        QCOMPARE(productLine->itemType, QStringLiteral("product"));
        QCOMPARE(productLine->productName, QStringLiteral("Phone case"));
        QCOMPARE(productLine->costPrice, 300);
        const auto serviceLine = localSaleItems(*m_device->db).getById(pulled.id + QStringLiteral("_svc-screen_1"));
        QVERIFY(serviceLine);
        QCOMPARE(serviceLine->itemType, QStringLiteral("service"));
        QCOMPARE(serviceLine->storeServiceId, std::optional<QString>(QStringLiteral("svc-screen")));
        QCOMPARE(serviceLine->performedBy, std::optional<QString>(QStringLiteral("tech-1")));
        QCOMPARE(serviceLine->productName, QStringLiteral("Screen repair"));
        QVERIFY(serviceLine->productId.isEmpty());
        QCOMPARE(serviceLine->totalPrice, 2500);
        const auto customLine = localSaleItems(*m_device->db).getById(pulled.id + QStringLiteral("_custom_2"));
        QVERIFY(customLine);
        QCOMPARE(customLine->itemType, QStringLiteral("custom"));
        QVERIFY(customLine->productId.isEmpty());
        QCOMPARE(customLine->productName, QStringLiteral("Wall mount"));
        QCOMPARE(customLine->totalPrice, 1200);

        // The takings name the real method; the ledger lists the sale.
        const QList<PaymentMethodTotal> takings =
            m_device->db->salesByPaymentMethod(store(), pulled.recordedAt.addDays(-1), pulled.recordedAt.addDays(1));
        QCOMPARE(takings.size(), 1);
        QCOMPARE(takings.first().method, QStringLiteral("momo_mtn"));
        QCOMPARE(takings.first().total, 4700);
        const QList<LedgerEntry> ledger = m_device->db->ledgerForStore(store());
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(std::get<SaleEntry>(ledger.first()).sale.id, pulled.id);

        // Receipt, refund and credit note over lines without a product.
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::receiptsBox);
        StoreModel shop;
        shop.id = store();
        shop.name = QStringLiteral("Test store");
        shop.city = QStringLiteral("Accra");
        shop.currency = QStringLiteral("XAF");
        shop.role = QStringLiteral("owner");
        SaleReceiptService receipts({m_device->db, {}, {}, {}});
        const QJsonObject user{{QStringLiteral("role"), QStringLiteral("owner")},
                               {QStringLiteral("fullName"), QStringLiteral("Kwame")}};
        const SaleReceiptService::Receipt receipt =
            awaitTask(receipts.buildReceipt(SaleReceiptService::Sale::of(pulled), shop, QStringLiteral("en"), user));
        QVERIFY(receipt.pdf.startsWith("%PDF"));
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QTemporaryFile pdf;
            QVERIFY(pdf.open());
            pdf.write(receipt.pdf);
            pdf.flush();
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.fileName(), QStringLiteral("-")});
            QVERIFY(text.waitForFinished(20000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            for (const char *name : {"Phone case", "Screen repair", "Wall mount", "MTN MOBILE MONEY", "Ama Mensah"})
                QVERIFY2(printed.contains(QLatin1String(name)), qPrintable(printed));
        }
        const qint64 before = m_device->db->getProduct(productId)->quantity;
        SaleRefundService refunds(m_device->db, nullptr);
        SaleRefundService::Request request;
        request.sale = pulled;
        request.storeId = store();
        const SaleRefundService::Result refund = refunds.refund(request);
        QVERIFY(refund.refunded);
        QCOMPARE(m_device->db->getProduct(productId)->quantity, before + 2);
        const auto note =
            awaitTask(receipts.buildRefundReceipt(pulled, shop, std::nullopt, refund.refundedAt, QStringLiteral("en")));
        QVERIFY(note);
        QVERIFY(note->pdf.startsWith("%PDF"));
    }

    // Services, jobs, swaps and invoices keep the id the device gave them: after an upload,
    // the device that made them and another device each hold them once, under that id.
    void deviceMadeIdsSurviveTheRoundTrip()
    {
        AppDatabase &a = *m_env->db;
        LocalServicesCompanion service;
        service.id = QStringLiteral("svc-a1");
        service.storeId = store();
        service.name = QStringLiteral("Screen repair");
        service.price = 2500;
        a.upsertServices({service});
        m_env->queue(QStringLiteral("service_svc-a1"), QStringLiteral("service"), QStringLiteral("create"),
                     QStringLiteral("svc-a1"),
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("svc-a1")},
                                 {QStringLiteral("name"), QStringLiteral("Screen repair")},
                                 {QStringLiteral("price"), 2500},
                                 {QStringLiteral("isActive"), true}});

        LocalServiceJobsCompanion job;
        job.id = QStringLiteral("job-a1");
        job.storeId = store();
        job.customerName = std::optional<QString>(QStringLiteral("Awa"));
        job.status = QStringLiteral("open");
        a.upsertJob(job);
        LocalServiceJobItemsCompanion line;
        line.id = QStringLiteral("job-a1-l1");
        line.jobId = QStringLiteral("job-a1");
        line.itemType = QStringLiteral("service");
        line.storeServiceId = std::optional<QString>(QStringLiteral("svc-a1"));
        line.itemName = QStringLiteral("Screen repair");
        line.quantity = 1;
        line.unitPrice = 2500;
        line.totalPrice = 2500;
        a.replaceJobItems(QStringLiteral("job-a1"), {line});
        m_env->queue(QStringLiteral("syncjob_job-a1"), QStringLiteral("job"), QStringLiteral("upsert"),
                     QStringLiteral("job-a1"));

        a.insertSwap({{QStringLiteral("id"), QStringLiteral("swap-a1")},
                      {QStringLiteral("store_id"), store()},
                      {QStringLiteral("swap_type"), QStringLiteral("trade_in")},
                      {QStringLiteral("incoming_imei"), QStringLiteral("353535353535353")},
                      {QStringLiteral("incoming_value"), 40000},
                      {QStringLiteral("created_at"), QDateTime::currentMSecsSinceEpoch()}});
        a.enqueueEntity(QStringLiteral("swap"), QStringLiteral("swap-a1"), QStringLiteral("create"),
                        {{QStringLiteral("storeId"), store()}});

        const qint64 issued = QDateTime::currentMSecsSinceEpoch();
        RawSql(a).insertMap(QStringLiteral("invoices"), {{QStringLiteral("id"), QStringLiteral("inv-a1")},
                                                         {QStringLiteral("store_id"), store()},
                                                         {QStringLiteral("number"), QStringLiteral("INV-2026-0001")},
                                                         {QStringLiteral("customer_name"), QStringLiteral("Ade")},
                                                         {QStringLiteral("subtotal"), 1000},
                                                         {QStringLiteral("grand_total"), 1000},
                                                         {QStringLiteral("status"), QStringLiteral("unpaid")},
                                                         {QStringLiteral("issued_at"), issued},
                                                         {QStringLiteral("updated_at"), issued}});
        RawSql(a).insertMap(QStringLiteral("invoice_items"), {{QStringLiteral("id"), QStringLiteral("inv-a1-l1")},
                                                              {QStringLiteral("invoice_id"), QStringLiteral("inv-a1")},
                                                              {QStringLiteral("item_name"), QStringLiteral("Labour")},
                                                              {QStringLiteral("quantity"), 1},
                                                              {QStringLiteral("unit_price"), 1000},
                                                              {QStringLiteral("total_price"), 1000}});
        m_env->queue(QStringLiteral("invoice_create_inv-a1"), QStringLiteral("invoice"), QStringLiteral("create"),
                     QStringLiteral("inv-a1"));

        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        auto pullAll = [this](InitialSyncService &sync) {
            awaitTask(sync.syncServices(store()));
            awaitTask(sync.syncServiceJobs(store()));
            awaitTask(sync.syncSwaps(store()));
            awaitTask(sync.syncInvoices(store()));
        };
        auto ids = [](AppDatabase &db, const char *table) {
            QStringList out;
            for (const QVariantMap &row :
                 RawSql(db).select(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(QLatin1String(table))))
                out.append(row.value(QStringLiteral("id")).toString());
            return out;
        };
        auto holdsEachOnce = [&](AppDatabase &db) {
            QCOMPARE(ids(db, "local_services"), QStringList{QStringLiteral("svc-a1")});
            QCOMPARE(localServices(db).getById(QStringLiteral("svc-a1"))->name, QStringLiteral("Screen repair"));
            QCOMPARE(ids(db, "local_service_jobs"), QStringList{QStringLiteral("job-a1")});
            QCOMPARE(ids(db, "local_service_job_items"), QStringList{QStringLiteral("job-a1-l1")});
            QCOMPARE(ids(db, "swap_transactions"), QStringList{QStringLiteral("swap-a1")});
            QCOMPARE(ids(db, "invoices"), QStringList{QStringLiteral("inv-a1")});
            QCOMPARE(ids(db, "invoice_items"), QStringList{QStringLiteral("inv-a1-l1")});
            QCOMPARE(db.getInvoice(QStringLiteral("inv-a1"))->value(QStringLiteral("number")).toString(),
                     QStringLiteral("INV-2026-0001"));
        };

        // The device that made them pulls them back, twice.
        InitialSyncService onA(m_env->api, m_env->db);
        for (int run = 0; run < 2; ++run) {
            pullAll(onA);
            holdsEachOnce(a);
            if (QTest::currentTestFailed())
                return;
        }
        // Another device pulls them, twice.
        for (int run = 0; run < 2; ++run) {
            pullAll(*m_device->sync);
            holdsEachOnce(*m_device->db);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(localServiceJobs(*m_device->db).getById(QStringLiteral("job-a1"))->customerName,
                 std::optional<QString>(QStringLiteral("Awa")));
    }

    // ---- credits ----

    // A credit, its repayment, and a change note issued then settled, all written offline
    // through the credit book: each reaches the backend once, and another device sees what
    // the customer owes after its pull.
    void theCreditBookReachesTheOtherDevice()
    {
        CustomerRepository customers(m_env->db);
        ChangeIouRepository notes(m_env->db);
        const CustomerModel customer =
            customers.findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677000111"), store());
        CustomerRepository::NewCredit credit;
        credit.amount = 10000;
        credit.customerId = customer.id;
        credit.description = QStringLiteral("Rice");
        credit.saleId = QStringLiteral("S1");
        credit.storeId = store();
        const CreditTransactionModel given = customers.giveCreditToCustomer(credit);
        customers.recordCreditPayment(
            {4000, std::nullopt, given.id, customer.id, std::nullopt, QStringLiteral("cash"), store()});
        const ChangeIouModel note =
            notes.issueChangeIou(700, QStringLiteral("Awa"), std::nullopt, std::nullopt, store());
        QVERIFY(notes.settleChangeIou(note.id, std::nullopt));
        QCOMPARE(m_env->queueSize(), 5);

        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        auto sent = [this](const QByteArray &method, const QString &suffix) {
            int n = 0;
            for (const auto &r : m_env->server().requests())
                if (r.method == method && r.path.startsWith(path("")) && r.path.endsWith(suffix))
                    ++n;
            return n;
        };
        const auto once = [&] {
            QCOMPARE(sent("POST", QStringLiteral("/customers")), 1);
            QCOMPARE(sent("POST", QStringLiteral("/credits")), 1);
            QCOMPARE(sent("POST", QStringLiteral("/payments")), 1);
            QCOMPARE(sent("POST", QStringLiteral("/change-ious")), 1);
            QCOMPARE(sent("PATCH", QStringLiteral("/settle")), 1);
        };
        once();
        // Another pass sends nothing again.
        m_env->pass();
        once();
        const auto credits = m_env->stored(QStringLiteral("credit"));
        QCOMPARE(credits.size(), 1);
        QCOMPARE(credits.first().body.value(QStringLiteral("saleId")).toString(), QStringLiteral("S1"));
        QCOMPARE(m_env->stored(QStringLiteral("credit_payment")).size(), 1);
        QCOMPARE(m_env->stored(QStringLiteral("change_iou")).first().body.value(QStringLiteral("status")).toString(),
                 QStringLiteral("settled"));
        for (const char *table :
             {"customers_table", "credit_transactions_table", "credit_payments_table", "change_ious_table"})
            QCOMPARE(RawSql(*m_env->db)
                         .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE sync_status <> 'synced'")
                                        .arg(QLatin1String(table)))
                         ->value(QStringLiteral("n"))
                         .toInt(),
                     0);

        // Device B pulls: the customer with the 6,000 still owed, the credit where it stands.
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<CustomerModel> onB = m_device->db->customersForStore(store());
        QCOMPARE(onB.size(), 1);
        QCOMPARE(onB.first().name, QStringLiteral("Awa"));
        QCOMPARE(onB.first().totalDebt, 6000);
        const QList<CreditTransactionModel> creditsOnB = m_device->db->creditsForCustomer(onB.first().id);
        QCOMPARE(creditsOnB.size(), 1);
        QCOMPARE(creditsOnB.first().originalAmount, 10000);
        QCOMPARE(creditsOnB.first().amountPaid, 4000);
        QCOMPARE(creditsOnB.first().remainingBalance, 6000);
        QCOMPARE(creditsOnB.first().status, QStringLiteral("partial"));
        QCOMPARE(m_device->db->pendingChangeIous(store()).size(), 0);

        // A later repayment on A reaches B with its next (delta) pull.
        customers.recordCreditPayment(
            {1000, std::nullopt, given.id, customer.id, std::nullopt, QStringLiteral("cash"), store()});
        m_env->drainAll();
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store(), true)));
        QCOMPARE(m_device->db->customersForStore(store()).first().totalDebt, 5000);
        QCOMPARE(m_device->db->creditsForCustomer(onB.first().id).first().remainingBalance, 5000);
    }

    void creditsForbiddenPurgesOnlySyncedCredits()
    {
        auto credit = [&](const QString &id, const QString &status) {
            CreditTransactionsTableCompanion c;
            c.id = id;
            c.storeId = store();
            c.customerId = QStringLiteral("cust");
            c.originalAmount = 1000;
            c.remainingBalance = 1000;
            c.syncStatus = status;
            c.creditDate = QDateTime::currentDateTime();
            c.updatedAt = QDateTime::currentDateTime();
            creditTransactionsTable(*m_device->db).insert(c);
        };
        credit(QStringLiteral("c-synced"), QStringLiteral("synced"));
        credit(QStringLiteral("c-unsent"), QStringLiteral("pending_create"));
        CreditPaymentsTableCompanion pay;
        pay.id = QStringLiteral("pay-synced");
        pay.creditTransactionId = QStringLiteral("c-synced");
        pay.storeId = store();
        pay.customerId = QStringLiteral("cust");
        pay.amountPaid = 100;
        pay.syncStatus = QStringLiteral("synced");
        pay.paidAt = QDateTime::currentDateTime();
        creditPaymentsTable(*m_device->db).insert(pay);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(2));
        m_env->backend->failWith(path("credits"), 403, "{\"error\":{\"code\":\"FORBIDDEN\",\"message\":\"no\"}}");

        awaitTask(m_device->sync->runIfNeeded(store()));

        QVERIFY(!creditTransactionsTable(*m_device->db).getById(QStringLiteral("c-synced")));
        QVERIFY(!creditPaymentsTable(*m_device->db).getById(QStringLiteral("pay-synced")));
        QVERIFY(creditTransactionsTable(*m_device->db).getById(QStringLiteral("c-unsent")));
        QVERIFY(logged(QStringLiteral("[InitialSync] credits access revoked, purged locally")));
        QVERIFY(!logged(QStringLiteral("[InitialSync] credits failed")));
        // The other pulls ran.
        QCOMPARE(localProducts(*m_device->db).all().size(), 2);
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
    }

    void creditsAndPaymentsMatchDeviceRowsByServerId()
    {
        // A customer and a credit with a repayment stored on the server, and this device's
        // own uploaded copies linked by remote id.
        auto stored = records();
        stored.putWithId(QStringLiteral("customer"), store(), QStringLiteral("SC"),
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")}}, 0);
        stored.putWithId(QStringLiteral("credit"), store(), QStringLiteral("SCR"),
                         QJsonObject{{QStringLiteral("customerId"), QStringLiteral("SC")},
                                     {QStringLiteral("amount"), 5000},
                                     {QStringLiteral("amountPaid"), 1000},
                                     {QStringLiteral("remainingBalance"), 4000}},
                         0);
        const BackendSync::Record payment =
            stored.insert(QStringLiteral("credit_payment"), store(), QStringLiteral("local-pay"), QStringLiteral("SCR"),
                          QJsonObject{{QStringLiteral("amountPaid"), 1000}});

        CreditTransactionsTableCompanion c;
        c.id = QStringLiteral("LCR");
        c.storeId = store();
        c.customerId = QStringLiteral("LC");
        c.originalAmount = 5000;
        c.remainingBalance = 5000;
        c.remoteId = std::optional<QString>(QStringLiteral("SCR"));
        c.syncStatus = QStringLiteral("synced");
        c.creditDate = QDateTime::currentDateTime();
        c.updatedAt = QDateTime::currentDateTime();
        creditTransactionsTable(*m_device->db).insert(c);
        RawSql(*m_device->db)
            .execute(QStringLiteral("UPDATE credit_transactions_table SET description = 'phone on credit'"));
        CreditPaymentsTableCompanion p;
        p.id = QStringLiteral("local-pay");
        p.creditTransactionId = QStringLiteral("LCR");
        p.storeId = store();
        p.customerId = QStringLiteral("LC");
        p.amountPaid = 1000;
        p.remoteId = std::optional<QString>(payment.id);
        p.syncStatus = QStringLiteral("synced");
        p.paidAt = QDateTime::currentDateTime();
        creditPaymentsTable(*m_device->db).insert(p);

        awaitTask(m_device->sync->syncCredits(store()));
        awaitTask(m_device->sync->syncCredits(store()));

        const auto credits = creditTransactionsTable(*m_device->db).all();
        QCOMPARE(credits.size(), 1);
        QCOMPARE(credits.first().id, QStringLiteral("LCR"));
        QCOMPARE(credits.first().remainingBalance, 4000);
        QCOMPARE(credits.first().description, std::optional<QString>(QStringLiteral("phone on credit")));
        QCOMPARE(creditPaymentsTable(*m_device->db).all().size(), 1);
    }

    // ---- the other collections ----

    void servicesFollowTheDeltaBlock()
    {
        LocalServicesCompanion old;
        old.id = QStringLiteral("svc-old");
        old.storeId = store();
        old.name = QStringLiteral("Old");
        localServices(*m_device->db).insert(old);
        m_env->backend->failWith(path("services"), 200,
                                 "{\"delta\":{\"applied\":true},\"data\":{\"services\":[{\"id\":\"svc-1\",\"name\":"
                                 "\"Screen fix\",\"price\":\"2500\"}]}}",
                                 "application/json", 1);
        awaitTask(m_device->sync->syncServices(store()));
        QCOMPARE(localServices(*m_device->db).all().size(), 2);
        QCOMPARE(localServices(*m_device->db).getById(QStringLiteral("svc-1"))->price, 2500);

        m_env->backend->failWith(path("services"), 200, "{\"data\":{\"services\":[],\"delta\":{\"applied\":false}}}",
                                 "application/json", 1);
        awaitTask(m_device->sync->syncServices(store()));
        QCOMPARE(localServices(*m_device->db).all().size(), 0);
    }

    void jobsAreAddedOnceWithTheirLinesAndPayments()
    {
        LocalServiceJobsCompanion mine;
        mine.id = QStringLiteral("job-known");
        mine.storeId = store();
        mine.status = QStringLiteral("open");
        localServiceJobs(*m_device->db).insert(mine);
        const QByteArray body =
            "{\"data\":{\"jobs\":[{\"id\":\"job-known\",\"status\":\"completed\"},"
            "{\"id\":\"job-new\",\"items\":[{\"id\":\"l1\",\"productId\":\"P1\"},{\"itemName\":\"no id\"}],"
            "\"payments\":[{\"id\":\"pay1\",\"amount\":500}]}]}}";
        m_env->backend->failWith(path("jobs"), 200, body);
        awaitTask(m_device->sync->syncServiceJobs(store()));
        QCOMPARE(localServiceJobs(*m_device->db).getById(QStringLiteral("job-known"))->status, QStringLiteral("open"));
        const auto job = localServiceJobs(*m_device->db).getById(QStringLiteral("job-new"));
        QVERIFY(job);
        QCOMPARE(job->status, QStringLiteral("open"));
        QCOMPARE(job->completedAt, std::optional<QDateTime>());
        const auto lines = localServiceJobItems(*m_device->db).all();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().itemType, QStringLiteral("service"));
        QCOMPARE(lines.first().itemName, QStringLiteral("Item"));
        QCOMPARE(lines.first().quantity, 1);
        QCOMPARE(lines.first().productId, std::optional<QString>(QStringLiteral("P1")));
        const auto payments = localServiceJobPayments(*m_device->db).all();
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments.first().method, QStringLiteral("cash"));
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 1 service job(s)")));
    }

    void expensesMatchDeviceRowsByServerId()
    {
        LocalExpensesCompanion mine;
        mine.id = QStringLiteral("exp_1700000000000");
        mine.storeId = store();
        mine.category = QStringLiteral("rent");
        mine.amount = 100;
        mine.remoteId = std::optional<QString>(QStringLiteral("SE1"));
        mine.syncStatus = QStringLiteral("synced");
        localExpenses(*m_device->db).insert(mine);
        auto stored = records();
        stored.putWithId(
            QStringLiteral("expense"), store(), QStringLiteral("SE1"),
            QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 150}}, 0);
        stored.putWithId(
            QStringLiteral("expense"), store(), QStringLiteral("SE2"),
            QJsonObject{{QStringLiteral("amount"), 70}, {QStringLiteral("date"), QStringLiteral("2026-02-01")}}, 0);
        awaitTask(m_device->sync->syncExpenses(store()));
        const auto all = localExpenses(*m_device->db).all();
        QCOMPARE(all.size(), 2);
        QCOMPARE(localExpenses(*m_device->db).getById(QStringLiteral("exp_1700000000000"))->amount, 150);
        const auto pulled = localExpenses(*m_device->db).getById(QStringLiteral("SE2"));
        QCOMPARE(pulled->category, QStringLiteral("other"));
        QCOMPARE(pulled->expenseDate.date(), QDate(2026, 2, 1));
    }

    void membersAndTemplatesAreCached()
    {
        m_env->backend->failWith(path("employees"), 200,
                                 "{\"data\":{\"employees\":[{\"id\":\" m1 \",\"fullName\":\"Ama\"},{\"id\":\"\"}]}}");
        m_env->backend->failWith(path("categories"), 200,
                                 "{\"data\":{\"categories\":[{\"id\":\"t1\",\"nameEn\":\"Phones\",\"sortOrder\":2.9,"
                                 "\"template\":{\"fields\":[]}},{\"id\":\"t2\",\"nameEn\":\"  \",\"template\":{}}]}}");
        awaitTask(m_device->sync->syncStoreMembers(store()));
        awaitTask(m_device->sync->syncCategoryTemplates(store()));
        const auto members = RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM store_members"));
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.first().value(QStringLiteral("id")).toString(), QStringLiteral("m1"));
        QCOMPARE(members.first().value(QStringLiteral("role")).toString(), QStringLiteral("salesperson"));
        QCOMPARE(members.first().value(QStringLiteral("status")).toString(), QStringLiteral("active"));
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 2 member(s)")));
        const auto templates =
            RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM category_templates WHERE id IN ('t1', 't2')"));
        QCOMPARE(templates.size(), 1);
        QCOMPARE(templates.first().value(QStringLiteral("sort_order")).toInt(), 2);
        QCOMPARE(templates.first().value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));

        // A reply without "data" changes nothing.
        m_env->backend->failWith(path("employees"), 200, "{}");
        awaitTask(m_device->sync->syncStoreMembers(store()));
        QCOMPARE(RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM store_members")).size(), 1);
    }

    void attributesAreAskedByServerIdAndStoredUnderTheLocalId()
    {
        addLocalProduct(QStringLiteral("L1"), QStringLiteral("synced"), QStringLiteral("S1"), QStringLiteral("Phone"));
        addLocalProduct(QStringLiteral("NEW"), QStringLiteral("pending_create"), std::nullopt, QStringLiteral("New"));
        m_env->backend->failWith(
            path("products/S1/product-attributes"), 200,
            "{\"data\":{\"productAttributes\":{\"categoryId\":\"t1\",\"attributes\":{\"ram\":\"8GB\"}}}}");
        awaitTask(m_device->sync->syncProductAttributes(store()));
        QCOMPARE(m_env->server().hits(path("products/S1/product-attributes"), "GET"), 1);
        QCOMPARE(m_env->server().hits(path("products/NEW/product-attributes"), "GET"), 0);
        const auto row =
            RawSql(*m_device->db).selectOne(QStringLiteral("SELECT * FROM product_attributes WHERE product_id = 'L1'"));
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("attributes_json")).toString(), QStringLiteral("{\"ram\":\"8GB\"}"));
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 1 product record(s)")));
    }

    // The pull reads the local catalogue before its first page; a product edited here after
    // that read, while the pages come, keeps its edit: whether a row waits for upload is read
    // again where the rows are written.
    void aProductEditedDuringThePullKeepsItsEdit()
    {
        seedCatalogProducts(m_env->server(), store(), numberedProducts(600));
        addLocalProduct(QStringLiteral("srv-7"), QStringLiteral("synced"), QStringLiteral("srv-7"),
                        QStringLiteral("Before"));
        bool edited = false;
        m_device->api->client().addRequestInterceptor([&](ApiRequestOptions &request) -> QCoro::Task<> {
            if (!edited && request.pathText() == path("products")) {
                edited = true;
                RawSql(*m_device->db)
                    .execute(QStringLiteral("UPDATE local_products SET custom_name = 'Edited here', sync_status = "
                                            "'pending_update' WHERE id = 'srv-7'"));
            }
            co_return;
        });

        awaitTask(m_device->sync->syncProducts(store()));

        QVERIFY(edited);
        const LocalProduct p = localProducts(*m_device->db).getById(QStringLiteral("srv-7")).value();
        QCOMPARE(p.customName, std::optional<QString>(QStringLiteral("Edited here")));
        QCOMPARE(p.syncStatus, QStringLiteral("pending_update"));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 599);
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("srv-8"))->sellingPrice, 1008);
    }

    void unitsPageUntilAShortPage()
    {
        auto stored = records();
        for (int i = 0; i < 500; ++i)
            stored.putWithId(
                QStringLiteral("unit"), store(), QStringLiteral("u-%1").arg(i),
                QJsonObject{{QStringLiteral("productId"), QStringLiteral("P1")},
                            {QStringLiteral("imei"), QStringLiteral("35%1").arg(i, 13, 10, QLatin1Char('0'))}},
                0);
        awaitTask(m_device->sync->syncUnits(store()));
        QCOMPARE(m_device->sentTo(path("units")).size(), 2);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM product_units WHERE status = 'in_stock'")), 500);
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 500 unit(s)")));
        QVERIFY(m_device->db->readCursor(store(), QStringLiteral("units")).has_value());
    }

    void salesPickOneRowPerServerSale()
    {
        addHeldSale(QStringLiteral("S1"), QStringLiteral("synced"), std::nullopt);
        addHeldSale(QStringLiteral("L1"), QStringLiteral("pending_update"), QStringLiteral("S1"));
        m_env->backend->failWith(
            QStringLiteral("/sales"), 200,
            "{\"data\":{\"sales\":[{\"id\":\"S1\",\"totalAmount\":5000},{\"id\":\"S7\",\"items\":["
            "{\"productId\":\"P1\",\"quantity\":3,\"unitPrice\":200},{\"storeProductId\":\"P2\"}]}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));
        QVERIFY(!localSales(*m_device->db).getById(QStringLiteral("S1")));
        const auto l1 = localSales(*m_device->db).getById(QStringLiteral("L1"));
        QCOMPARE(l1->grandTotal, 5000);
        QCOMPARE(l1->subtotal, 5000);
        QCOMPARE(l1->customerName, std::optional<QString>(QStringLiteral("Kofi")));
        QCOMPARE(l1->paymentMethod, QStringLiteral("orange_money"));
        QCOMPARE(l1->syncStatus, QStringLiteral("synced"));
        const auto s7 = localSales(*m_device->db).getById(QStringLiteral("S7"));
        QCOMPARE(s7->paymentMethod, QStringLiteral("cash"));
        QVERIFY(localSaleItems(*m_device->db).getById(QStringLiteral("S7_P1_0")));
        QCOMPARE(localSaleItems(*m_device->db).getById(QStringLiteral("S7_P1_0"))->totalPrice, 600);
        QVERIFY(localSaleItems(*m_device->db).getById(QStringLiteral("S7_P2_1")));
    }

    // What only the device that made a sale knows (customer, method, note, below-minimum
    // amount) fills a sale new to this device from the server's row; a sale this device holds
    // keeps its own; a row without those keys, or with a method this device does not know,
    // gives the defaults.
    void pulledSaleDetailsFillOnlyNewSales_data()
    {
        QTest::addColumn<bool>("heldLocally");
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("note");
        QTest::addColumn<qint64>("belowMin");
        const QByteArray all = ",\"paymentMethod\":\"momo_orange\",\"customerName\":\"Efua\","
                               "\"paymentNote\":\"paid at 5pm\",\"belowMinAmount\":80";
        QTest::newRow("new sale takes the server's") << false << all << "momo_orange"
                                                     << "Efua"
                                                     << "paid at 5pm" << qint64(80);
        QTest::newRow("held sale keeps its own") << true << all << "orange_money"
                                                 << "Kofi"
                                                 << "" << qint64(0);
        QTest::newRow("no keys: defaults") << false << QByteArray() << "cash"
                                           << ""
                                           << "" << qint64(0);
        QTest::newRow("unknown method: cash")
            << false << QByteArray(",\"paymentMethod\":\"bitcoin\",\"customerName\":null") << "cash"
            << ""
            << "" << qint64(0);
        QTest::newRow("invoice spelling kept") << false << QByteArray(",\"paymentMethod\":\"mtn_momo\"") << "mtn_momo"
                                               << ""
                                               << "" << qint64(0);
    }
    void pulledSaleDetailsFillOnlyNewSales()
    {
        QFETCH(bool, heldLocally);
        QFETCH(QByteArray, details);
        QFETCH(QString, method);
        QFETCH(QString, customer);
        QFETCH(QString, note);
        QFETCH(qint64, belowMin);
        QString localId = QStringLiteral("S1");
        if (heldLocally) {
            localId = QStringLiteral("L1");
            addHeldSale(localId, QStringLiteral("synced"), QStringLiteral("S1"));
        }
        m_env->backend->failWith(QStringLiteral("/sales"), 200,
                                 "{\"data\":{\"sales\":[{\"id\":\"S1\",\"totalAmount\":900" + details + "}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));
        QCOMPARE(localSales(*m_device->db).all().size(), 1);
        const auto sale = localSales(*m_device->db).getById(localId);
        QVERIFY(sale);
        QCOMPARE(sale->grandTotal, 900);
        QCOMPARE(sale->paymentMethod, method);
        QCOMPARE(sale->customerName.value_or(QString()), customer);
        QCOMPARE(sale->paymentNote.value_or(QString()), note);
        QCOMPARE(sale->belowMinAmount, belowMin);
    }

    // The lines of a sale new to this device: a service line, a free-text line and a product
    // line each become a line; an element naming nothing gives none; a sale with local lines
    // keeps them.
    void pulledSaleLinesKeepServicesAndFreeTextLines()
    {
        const LocalSalesCompanion held = saleRow(QStringLiteral("S2"), 100);
        const LocalSaleItemsCompanion heldLine = freeLine(QStringLiteral("S2_mine"), QStringLiteral("Mine"), 1, 100);
        m_device->db->recordLocalSale({heldLine}, held);
        m_env->backend->failWith(
            QStringLiteral("/sales"), 200,
            "{\"data\":{\"sales\":[{\"id\":\"S9\",\"items\":["
            "{\"storeServiceId\":\"svc-1\",\"itemName\":\"Unlock\",\"quantity\":1,\"unitPrice\":3000,"
            "\"performedBy\":\"w1\"},"
            "{\"storeProductId\":null,\"productName\":\"Delivery\",\"quantity\":2,\"unitPrice\":250},"
            "{\"storeProductId\":null,\"quantity\":1,\"unitPrice\":5},"
            "{\"productId\":\"P1\",\"productName\":\"Charger\",\"quantity\":1,\"unitPrice\":700}]},"
            "{\"id\":\"S2\",\"items\":[{\"storeServiceId\":\"svc-1\",\"quantity\":1,\"unitPrice\":100}]}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));
        const QList<LocalSaleItem> lines = m_device->db->getSaleItems(QStringLiteral("S9"));
        QCOMPARE(lines.size(), 3);
        const auto service = localSaleItems(*m_device->db).getById(QStringLiteral("S9_svc-1_0"));
        QVERIFY(service);
        QCOMPARE(service->itemType, QStringLiteral("service"));
        QCOMPARE(service->storeServiceId, std::optional<QString>(QStringLiteral("svc-1")));
        QCOMPARE(service->performedBy, std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(service->productName, QStringLiteral("Unlock"));
        QCOMPARE(service->costPrice, 0);
        const auto custom = localSaleItems(*m_device->db).getById(QStringLiteral("S9_custom_1"));
        QVERIFY(custom);
        QCOMPARE(custom->itemType, QStringLiteral("custom"));
        QVERIFY(custom->productId.isEmpty());
        QVERIFY(!custom->storeServiceId);
        QCOMPARE(custom->totalPrice, 500);
        const auto product = localSaleItems(*m_device->db).getById(QStringLiteral("S9_P1_3"));
        QVERIFY(product);
        QCOMPARE(product->itemType, QStringLiteral("product"));
        QCOMPARE(product->productName, QStringLiteral("Charger"));
        const QList<LocalSaleItem> kept = m_device->db->getSaleItems(QStringLiteral("S2"));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().id, QStringLiteral("S2_mine"));
    }

    // ---- bad input ----

    void badRepliesFailOnlyTheirCollection_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("rowsWritten");
        const QByteArray delta = "\"delta\":{\"applied\":true,\"cursor\":\"999\"}";
        QTest::newRow("products: list is not an array")
            << "products" << QByteArray("{\"data\":{\"products\":{\"id\":\"x\"}," + delta + "}}")
            << "[InitialSync] products failed: " << 0;
        QTest::newRow("products: a text-only value of another type")
            << "products"
            << QByteArray(
                   "{\"data\":{\"products\":[{\"id\":\"a\",\"customName\":\"ok\"},{\"id\":\"b\",\"customName\":12}]," +
                   delta + "}}")
            << "[InitialSync] products failed: " << 0;
        QTest::newRow("products: reply cut off")
            << "products" << QByteArray("{\"data\":{\"products\":[{\"id\":\"a\",\"customName\":\"o")
            << "[InitialSync] products failed: " << 0;
        QTest::newRow("products: cursor of the wrong type")
            << "products" << QByteArray("{\"data\":{\"products\":[{\"id\":\"a\"}],\"delta\":{\"cursor\":42}}}")
            << QString() << 1;
        QTest::newRow("customers: list is not an array")
            << "customers" << QByteArray("{\"data\":{\"customers\":\"x\"," + delta + "}}")
            << "[InitialSync] customers failed: " << 0;
        QTest::newRow("customers: a text-only value of another type")
            << "customers" << QByteArray("{\"data\":{\"customers\":[{\"id\":\"c\",\"name\":[\"x\"]}]," + delta + "}}")
            << "[InitialSync] customers failed: " << 0;
        QTest::newRow("expenses: reply cut off")
            << "expenses" << QByteArray("{\"data\":{\"expenses\":[{\"id\":\"e\",\"amount\":")
            << "[InitialSync] expenses failed: " << 0;
        QTest::newRow("sales: items not a list")
            << "sales" << QByteArray("{\"data\":{\"sales\":[{\"id\":\"s\",\"items\":\"x\"}]," + delta + "}}")
            << "[InitialSync] sales failed: " << 0;
    }
    void badRepliesFailOnlyTheirCollection()
    {
        QFETCH(QString, collection);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(int, rowsWritten);
        const QString requestPath = collection == QLatin1String("sales")      ? QStringLiteral("/sales")
                                    : collection == QLatin1String("expenses") ? QStringLiteral("/expenses")
                                                                              : path(collection.toUtf8().constData());
        const QString table = collection == QLatin1String("products")    ? QStringLiteral("local_products")
                              : collection == QLatin1String("customers") ? QStringLiteral("customers_table")
                              : collection == QLatin1String("sales")     ? QStringLiteral("local_sales")
                                                                         : QStringLiteral("local_expenses");
        for (const QString &c : {QStringLiteral("products"), QStringLiteral("customers"), QStringLiteral("sales"),
                                 QStringLiteral("expenses"), QStringLiteral("change_ious")})
            m_device->db->writeCursor(store(), c, QStringLiteral("c0"));
        m_env->backend->failWith(requestPath, 200, body);
        // Good data in the other collections.
        records().putWithId(QStringLiteral("change_iou"), store(), QStringLiteral("N1"),
                            QJsonObject{{QStringLiteral("code"), QStringLiteral("AB12")},
                                        {QStringLiteral("amount"), 300},
                                        {QStringLiteral("customerName"), QStringLiteral("Ali")}},
                            0);
        if (collection != QLatin1String("products"))
            seedCatalogProducts(m_env->server(), store(), numberedProducts(2));

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));

        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM ") + table), rowsWritten);
        QCOMPARE(m_device->db->readCursor(store(), collection), std::optional<QString>(QStringLiteral("c0")));
        if (!failure.isEmpty())
            QVERIFY2(logged(failure), qPrintable(g_logLines.join('\n')));
        // The others went on.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM change_ious_table WHERE remote_id = 'N1'")), 1);
        QVERIFY(m_device->db->readCursor(store(), QStringLiteral("change_ious")) != QStringLiteral("c0"));
        if (collection != QLatin1String("products"))
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), 2);
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
    }

    void oneBadRowDoesNotHoldBackTheCollection()
    {
        // Two invoices with one number: the second is refused by the database and skipped.
        auto stored = records();
        for (const QString &id : {QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")})
            stored.putWithId(QStringLiteral("invoice"), store(), id,
                             QJsonObject{{QStringLiteral("number"),
                                          id == QLatin1String("I3") ? QStringLiteral("N-2") : QStringLiteral("N-1")},
                                         {QStringLiteral("grandTotal"), 100}},
                             0);
        awaitTask(m_device->sync->syncInvoices(store()));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM invoices")), 2);
        QVERIFY(m_device->db->readCursor(store(), QStringLiteral("invoices")).has_value());
    }
};

KIVO_TEST_MAIN(TestInitialSync)
#include "tst_initial_sync.moc"
