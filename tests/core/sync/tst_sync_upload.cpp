/*
 * Drives changes from the local sync_queue to a backend and checks both ends: what became of the
 * queue row and the local record, and what the server stored and how often it was asked. A typical
 * test builds a SyncEnv, writes local records, queues changes, sets faults or delays on the
 * backend, runs passes with pass or drainAll, and compares. Most tests move env.timers by hand, so
 * waits of minutes cost no time; two switch to real timers. The crash tests start this same
 * executable again as a child that drains the database and is killed midway.
 */
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/sync/initial_sync_service.h"
#include "features/catalogue/data/product_edits.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/expenses/domain/expense_book.h"
#include "features/sales/data/sale_refund_service.h"
#include "support/network_relay.h"
#include "support/test_main.h"
#include "sync_test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QUuid>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Gives the bare 36-character form. The tests put these ids into row names, payloads and paths and
// compare them as text, so the braces Qt adds by default would get in the way.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The child side of the crash test: drains the database named in the environment against
// the backend named there, with real timers, until the queue is empty.
int runChildDrain()
{
    auto storage = std::make_shared<MemoryStorage>();
    // The child shares no memory with the test, so the token and the store come through the
    // environment and are put where the client and the worker look for them.
    storage->values.insert(QStringLiteral("access_token"), qEnvironmentVariable("KIVO_SYNC_CHILD_TOKEN"));
    storage->values.insert(QStringLiteral("current_store_id"), qEnvironmentVariable("KIVO_SYNC_CHILD_STORE"));
    auto db = std::make_shared<AppDatabase>(qEnvironmentVariable("KIVO_SYNC_CHILD_DB"));
    auto api = std::make_shared<ApiClient>(storage, qEnvironmentVariable("KIVO_SYNC_CHILD_BASE"));
    SyncWorker worker;
    const QString store = qEnvironmentVariable("KIVO_SYNC_CHILD_STORE");
    // The worker leaves rows of unlisted stores alone, so the parent's store has to be on the list
    // or the child would send nothing.
    worker.setUserStores(std::make_shared<ListedStores>(QSet<QString>{store}, store));
    worker.initialize(db, api, storage);
    // At most 200 forced passes, each awaited to its end. The query takes rows of any status, so a
    // row that merely waits for its retry keeps the loop going. The exit code is 0 for an empty
    // queue and 3 when rows are left after the last pass.
    for (int i = 0; i < 200; ++i) {
        awaitTask(worker.triggerSync(true));
        if (RawSql(*db).select(QStringLiteral("SELECT id FROM sync_queue")).isEmpty())
            return 0;
    }
    return 3;
}

// Loses every other request: alternately the connection is cut before the request reaches
// the backend, and the request goes through but the connection is cut instead of the reply
// (the change is stored, the client never hears).
NetworkRelay::Fate everyOtherLost(int request)
{
    // The cycle has four steps by remainder: 1 is cut before the backend, 2 passes, 3 loses its
    // reply, 0 passes. So request 5 leaves no trace on the server, while request 7 is carried out
    // and looks failed to the client. Both kinds of loss must be in the cycle, since only the
    // second can lead to a record being sent twice.
    if (request % 4 == 1)
        return NetworkRelay::Fate::cutBefore;
    return request % 4 == 3 ? NetworkRelay::Fate::loseReply : NetworkRelay::Fate::pass;
}

} // namespace

// The upload side of the sync engine end to end: SyncWorker over a real database file and
// kivo-backend on 127.0.0.1, with the clock and timers moved by hand.
class TestSyncUpload : public QObject {
    Q_OBJECT

public:
    TestSyncUpload()
    {
        // The crash tests run this executable with KIVO_SYNC_CHILD_DB set. Checking it in the
        // constructor makes the child drain and leave before a test slot runs, so it cannot start
        // the tests again. std::_Exit skips destructors of static objects and exit handlers, so
        // the drain's result is the process's exit code and nothing else runs.
        if (qEnvironmentVariableIsSet("KIVO_SYNC_CHILD_DB"))
            std::_Exit(runChildDrain());
    }

private slots:
    // ---- the road of one sale ----

    void saleWaitsForItsProductThenGoesUpWithServerIds()
    {
        // One product with 10 in stock and one sale of 2, so 8 is the figure to be found in the
        // local product, in the ledger and on the server. The first pass fails the product's
        // creation, the second lets everything through.
        SyncEnv env;
        const QString product = uuid();
        const QString sale = uuid();
        env.addProduct(product, 10);
        env.queueProductCreate(product, 10);
        env.recordSale(sale, {{product, 2}});
        // A queued change that mentions the product inside a longer text.
        env.queue(
            QStringLiteral("note_row"), QStringLiteral("customer"), QStringLiteral("update"), QStringLiteral("c-1"),
            QJsonObject{{QStringLiteral("notes"), QStringLiteral("bought ") + product + QStringLiteral(" twice")}});

        // The product's creation fails for now: the sale waits for it, without an attempt.
        env.backend->failWith(QStringLiteral("/stores/%1/products").arg(env.storeId()), 503, "{}", "application/json",
                              1);
        // The creation gets the single 503 and backs off. The sale's line still names a product
        // without a server id, so the sale is put off on the device and no request for it goes
        // out.
        env.pass();
        const auto waiting = env.row(QStringLiteral("sync_") + sale);
        QVERIFY(waiting);
        QCOMPARE(waiting->status, QStringLiteral("pending"));
        // A wait is not a failure: counting it would bring the sale nearer to the limit of five at
        // which a refused row ends as failed, though nothing is wrong with the sale itself.
        QCOMPARE(waiting->attempts, 0);
        QCOMPARE(env.waitOf(*waiting), 20);
        QCOMPARE(env.server().hits(QStringLiteral("/sales")), 0);

        // 31 s is past both waits: the sale's 20 s and the 30 s that follow the creation's first
        // 503. A shorter step would leave the creation behind and the sale waiting once more.
        env.timers->advance(31);
        env.pass();

        // The product now lives under the server's id everywhere.
        const auto products = env.stored(QStringLiteral("product"));
        QCOMPARE(products.size(), 1);
        const QString serverId = products.first().id;
        QVERIFY(serverId != product);
        // The record was moved, not copied: a product left under the old id as well would show the
        // same stock twice.
        QVERIFY(!localProducts(*env.db).getById(product));
        const auto moved = localProducts(*env.db).getById(serverId);
        QVERIFY(moved);
        QCOMPARE(moved->syncStatus, QStringLiteral("synced"));
        QCOMPARE(moved->remoteId, std::optional<QString>(serverId));
        QCOMPARE(moved->quantity, 8);
        // The ledger's entries moved along with the product. The new id has the whole balance of 8
        // and the old one has nothing, so quantity and ledger still agree.
        QCOMPARE(env.db->stockLedger().ledgerBalance(serverId), 8);
        QCOMPARE(env.db->stockLedger().ledgerBalance(product), 0);
        QCOMPARE(env.db->sales().getSaleItems(sale).first().productId, serverId);
        const auto note = env.row(QStringLiteral("note_row"));
        QVERIFY(note);
        // The id is replaced inside the text of a queued payload too, not just in fields that hold
        // an id alone. A payload that kept the old id would name a product that no longer exists
        // here.
        QVERIFY(note->payload.contains(serverId));
        QVERIFY(!note->payload.contains(product));

        // The sale went up with the server's product id and its own id, once.
        const auto sales = env.stored(QStringLiteral("sale"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().localId, sale);
        const QJsonObject line = sales.first().body.value(QStringLiteral("items")).toArray().first().toObject();
        // The sale was queued with the device's product id, and the server would not know that
        // one. The line has to carry the id the creation brought back.
        QCOMPARE(line.value(QStringLiteral("storeProductId")).toString(), serverId);
        QCOMPARE(line.value(QStringLiteral("quantity")).toInteger(), 2);
        // The sale keeps the moment it was recorded, sent in UTC with milliseconds; a late upload
        // must not turn it into the time of sending.
        QCOMPARE(sales.first().body.value(QStringLiteral("recordedAt")).toString(),
                 env.db->sales().getSale(sale)->recordedAt.toUTC().toString(Qt::ISODateWithMs));
        const auto local = env.db->sales().getSale(sale);
        QCOMPARE(local->syncStatus, QStringLiteral("synced"));
        QCOMPARE(local->remoteId, std::optional<QString>(sales.first().id));
        QVERIFY(!env.row(QStringLiteral("sync_") + sale));
        // The sale and its stock movement report one change: the backend applied it once.
        QVERIFY(!env.row(QStringLiteral("stock_movement_sale_%1_%2").arg(sale, product)));
        // The sale and its stock movement could each take 2 off. 10 - 2 = 8 shows that one of them
        // did; 6 would mean that both were applied.
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 8);
        QCOMPARE(env.stored(QStringLiteral("stock_movement")).size(), 1);
    }

    // A creation whose payload names the product's own id (here in its picture's address):
    // the id change rewrites that payload, and the creation still counts as sent, once.
    void aCreationNamingItsOwnIdIsSentOnce()
    {
        SyncEnv env;
        const QString product = uuid();
        env.addProduct(product, 3);
        const QString picture = QStringLiteral("https://img.example.com/products/%1.jpg");
        // Queued by hand because the payload has to hold the product's own id, inside the imageUrl
        // text. Moving the product to the server's id then changes the payload of the row that is
        // just being finished, and a row whose payload has changed could be taken for a newer
        // change and sent again.
        env.queue(QStringLiteral("sync_") + product, QStringLiteral("product"), QStringLiteral("create"), product,
                  QJsonObject{{QStringLiteral("customName"), QStringLiteral("Lamp")},
                              {QStringLiteral("costPrice"), 300},
                              {QStringLiteral("sellingPrice"), 500},
                              {QStringLiteral("quantity"), 3},
                              {QStringLiteral("imageUrl"), picture.arg(product)}});
        // A later change of the product, queued behind its creation, follows the new id.
        env.queue(QStringLiteral("sync_product_update_") + product, QStringLiteral("product"), QStringLiteral("update"),
                  product, QJsonObject{{QStringLiteral("sellingPrice"), 550}});

        // One pass is enough for both rows: the creation goes first, and the update behind it is
        // then sent under the server's id.
        env.pass();
        QCOMPARE(env.queueSize(), 0);
        // A second creation left waiting for a retry would come up here, a minute later, and show
        // in the POST count below.
        env.timers->advance(60);
        env.pass();

        const QString path = QStringLiteral("/stores/%1/products").arg(env.storeId());
        QCOMPARE(env.server().hits(path, "POST"), 1);
        const auto products = env.stored(QStringLiteral("product"));
        QCOMPARE(products.size(), 1);
        const QString serverId = products.first().id;
        // The server has the address with the device's id, because that body was sent before the
        // server's id was known. The rewriting touches what is still on the device, not what was
        // already received.
        QCOMPARE(products.first().body.value(QStringLiteral("imageUrl")).toString(), picture.arg(product));
        // 550 comes from the update; the creation had sent 500. So the later change reached the
        // right record after the id had changed.
        QCOMPARE(products.first().body.value(QStringLiteral("sellingPrice")).toInteger(), 550);
        QVERIFY(!env.db->stockLedger().getProduct(product));
        QCOMPARE(env.db->stockLedger().getProduct(serverId)->syncStatus, QStringLiteral("synced"));
    }

    void productCreationRepliesAreChecked_data()
    {
        // All of these bodies come with status 200, so nothing but the body can tell that the
        // creation is not confirmed. They range from text that is no JSON, through JSON cut in the
        // middle, to well-formed JSON whose id is in the wrong place or of the wrong kind.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << QByteArray("text/html");
        QTest::newRow("cut off") << QByteArray("{\"data\":{\"product\":{\"id\":\"1b4e28ba-2fa1")
                                 << QByteArray("application/json");
        // The id itself is well formed here, but it stands outside the data object, where the
        // reply is expected to carry it.
        QTest::newRow("no data") << QByteArray("{\"product\":{\"id\":\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\"}}")
                                 << QByteArray("application/json");
        QTest::newRow("id of the wrong type")
            << QByteArray("{\"data\":{\"product\":{\"id\":42}}}") << QByteArray("application/json");
        // A string, but one that would change the path of later requests if it were kept as the
        // product's id and put into an address.
        QTest::newRow("id not a server id")
            << QByteArray("{\"data\":{\"product\":{\"id\":\"../../stores\"}}}") << QByteArray("application/json");
    }
    void productCreationRepliesAreChecked()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        SyncEnv env;
        const QString product = uuid();
        env.addProduct(product, 3);
        env.queueProductCreate(product, 3);
        // No count is given, so the fault answers until clearFaults. Other tests pass 1 as the
        // last argument to fail a single request.
        env.backend->failWith(QStringLiteral("/stores/%1/products").arg(env.storeId()), 200, body, contentType);
        env.pass();
        // Never marked done on a guess: the row stays, counted as a failed attempt.
        const auto r = env.row(QStringLiteral("sync_") + product);
        QVERIFY(r);
        QCOMPARE(r->attempts, 1);
        QCOMPARE(r->status, QStringLiteral("pending"));
        const auto p = localProducts(*env.db).getById(product);
        QVERIFY(p);
        // The local product is as it was before the pass: still waiting for its creation and
        // without a server id. Taking an id from a bad reply would tie it to a record that may not
        // exist.
        QCOMPARE(p->syncStatus, QStringLiteral("pending_create"));
        QVERIFY(!p->remoteId);
        // Once the backend answers properly, the retry lands.
        env.server().clearFaults();
        // The row was kept, so the same creation goes out again once its back-off is over, and the
        // server ends with one product.
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        QCOMPARE(env.stored(QStringLiteral("product")).size(), 1);
    }

    // A creation the server answers without naming an id (an empty object, null ids, no body at
    // all) is the server keeping the device's id: the record is "synced" with its own
    // id as its remote id, its row is gone, and it is not sent again (a server that does not keep
    // one record per device id would store it twice).
    void creationsAnsweredWithoutAnIdKeepTheDeviceId_data()
    {
        // Not the same as the bad replies above: there an id is present but unusable, the JSON is
        // broken, or the data object is missing. Here the reply is well formed, or has no body,
        // and names no id, which counts as success.
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("product, empty product") << "product" << QByteArray(R"({"data":{"product":{}}})");
        QTest::newRow("product, null id") << "product" << QByteArray(R"({"data":{"product":{"id":null}}})");
        QTest::newRow("product, no product") << "product" << QByteArray(R"({"data":{}})");
        QTest::newRow("product, no body") << "product" << QByteArray();
        QTest::newRow("sale, empty data") << "sale" << QByteArray(R"({"data":{}})");
        QTest::newRow("sale, null ids") << "sale" << QByteArray(R"({"data":{"id":null,"sale":{"id":null}}})");
        QTest::newRow("expense, null expense") << "expense" << QByteArray(R"({"data":{"expense":null}})");
        QTest::newRow("customer, empty customer") << "customer" << QByteArray(R"({"data":{"customer":{}}})");
    }
    void creationsAnsweredWithoutAnIdKeepTheDeviceId()
    {
        QFETCH(QString, entityType);
        QFETCH(QByteArray, reply);
        SyncEnv env;
        const QString id = uuid();
        QString path;
        // These read the record anew at each call, so they can be set up before the pass and still
        // give the state after it. They let the checks at the end be the same for four tables.
        std::function<std::optional<QString>()> remoteOf;
        std::function<QString()> statusOf;
        if (entityType == QLatin1String("product")) {
            env.addProduct(id, 10);
            env.queueProductCreate(id, 10);
            path = QStringLiteral("/stores/%1/products").arg(env.storeId());
            remoteOf = [&] { return localProducts(*env.db).getById(id)->remoteId; };
            statusOf = [&] { return localProducts(*env.db).getById(id)->syncStatus; };
        } else if (entityType == QLatin1String("sale")) {
            // The line names no product, so the sale depends on nothing else and can go up in the
            // first pass.
            env.recordSale(id, {{QString(), 1}}, false);
            path = QStringLiteral("/sales");
            remoteOf = [&] { return env.db->sales().getSale(id)->remoteId; };
            statusOf = [&] { return env.db->sales().getSale(id)->syncStatus; };
        } else if (entityType == QLatin1String("expense")) {
            LocalExpensesCompanion e;
            e.id = id;
            e.storeId = env.storeId();
            e.category = QStringLiteral("rent");
            e.amount = 1000;
            // The local record is needed besides the queue row: the checks read the remote id and
            // the status from it, and the upload writes them there.
            localExpenses(*env.db).insert(e);
            env.queue(
                QStringLiteral("row"), entityType, QStringLiteral("create"), id,
                QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 1000}});
            path = QStringLiteral("/expenses");
            remoteOf = [&] { return localExpenses(*env.db).getById(id)->remoteId; };
            statusOf = [&] { return localExpenses(*env.db).getById(id)->syncStatus; };
        } else {
            CustomersTableCompanion c;
            c.id = id;
            c.storeId = env.storeId();
            c.name = QStringLiteral("Awa");
            c.phone = QStringLiteral("1");
            c.createdAt = env.timers->clock;
            c.updatedAt = env.timers->clock;
            customersTable(*env.db).insert(c);
            env.queue(QStringLiteral("row"), entityType, QStringLiteral("create"), id,
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                                  {QStringLiteral("phone"), QStringLiteral("1")}});
            path = QStringLiteral("/stores/%1/customers").arg(env.storeId());
            remoteOf = [&] { return customersTable(*env.db).getById(id)->remoteId; };
            statusOf = [&] { return customersTable(*env.db).getById(id)->syncStatus; };
        }
        // The fault serves one request. If the worker sent the creation again, the second POST
        // would get past the fault to the backend, and the count at the end would be 2.
        env.backend->failWith(path, 201, reply, "application/json", 1);
        env.pass();
        QCOMPARE(env.queueSize(), 0);
        QVERIFY(!env.deadLetter(QStringLiteral("row")));
        // The device's own id stands in as the remote id. A null would leave later changes of the
        // record with no id to name in their path.
        QCOMPARE(remoteOf(), std::optional<QString>(id));
        QCOMPARE(statusOf(), QStringLiteral("synced"));
        // Nothing goes again, however many passes follow.
        env.timers->advance(3600);
        env.pass();
        env.pass();
        QCOMPARE(env.server().hits(path, "POST"), 1);
    }

    // A change made while the record's upload is out is newer than what the server got: when
    // that upload ends the record stays unsent, and a download landing before the change goes
    // up does not write over it (the price edited on the product screen while the product's
    // creation was on its way stays). The change then goes, and the record is "synced".
    void aChangeMadeDuringItsRecordsUploadIsNotOverwritten()
    {
        SyncEnv env;
        const QString id = uuid();
        env.addProduct(id, 10);
        env.queueProductCreate(id, 10);
        const QString creations = QStringLiteral("/stores/%1/products").arg(env.storeId());
        // The first creation is held for 1.5 s, which leaves room to edit the product while the
        // request is out. Just one request is delayed, so the later upload of the edit is not
        // slowed.
        env.backend->delay(creations, 1500, 1);
        // The task is kept instead of awaited: the pass has to be under way while the test makes
        // its edit.
        auto pass = env.worker->triggerSync(true);
        // The edit must come after the worker has taken the row. Made earlier, it would simply be
        // queued before the upload and the overlap would not be tested.
        QTRY_VERIFY(env.row(QStringLiteral("sync_") + id) &&
                    env.row(QStringLiteral("sync_") + id)->status == QLatin1String("in_progress"));
        const auto serverIdOf = [&] {
            const auto stored = env.stored(QStringLiteral("product"));
            return stored.isEmpty() ? QString() : stored.first().id;
        };

        // The screen's edit, while the creation is out; then the window goes, so the pass takes
        // no further row and the edit stays queued.
        ProductModel shown;
        // The edit starts from the product as the inventory list gives it. If the list lacks it,
        // shown keeps its default id and the comparison after the loop fails, instead of an edit
        // being made to an empty model.
        for (const ProductModel &p : env.db->stockLedger().inventoryProducts(env.storeId()))
            if (p.id == id)
                shown = p;
        QCOMPARE(shown.id, id);
        ProductEdits edits({env.db, {}});
        // 900 is the new selling price; the number is followed from here through the download and
        // up to the server.
        QVERIFY(edits.updatePricing(shown, env.storeId(), 300, 900, std::nullopt));
        env.worker->onLifecycleStateChanged(AppLifecycleState::hidden);
        awaitTask(std::move(pass));

        // The product now goes by the server's id.
        const QString serverId = serverIdOf();
        QVERIFY(!serverId.isEmpty());
        const auto created = localProducts(*env.db).getById(serverId);
        QVERIFY(created);
        QCOMPARE(created->remoteId, std::optional<QString>(serverId));
        // The creation succeeded, yet the record must not count as synced, because the server has
        // not seen the new price. This status is what keeps the next download from writing over
        // it.
        QVERIFY(created->syncStatus != QLatin1String("synced"));
        QVERIFY(!env.row(QStringLiteral("sync_") + id));
        // The creation's row is gone and one row is left: the edit.
        QCOMPARE(env.queueSize(), 1);

        // A store download lands in that gap: the local edit stays.
        InitialSyncService pull(env.api, env.db);
        QVERIFY(awaitTask(pull.runIfNeeded(env.storeId(), true)));
        // The server still has the price the product was created with. A download that ignored the
        // waiting edit would put that one back here.
        QCOMPARE(localProducts(*env.db).getById(serverId)->sellingPrice, 900);
        QVERIFY(localProducts(*env.db).getById(serverId)->syncStatus != QLatin1String("synced"));

        // Back in front: the edit goes up, and only now is the product "synced".
        env.worker->onLifecycleStateChanged(AppLifecycleState::resumed);
        // The return to the foreground starts the pass; the test neither triggers one nor fires a
        // timer. The wait is in real time, with 20 s as its limit.
        QTRY_COMPARE_WITH_TIMEOUT(env.queueSize(), 0, 20000);
        // An empty queue does not yet mean that the pass has ended, so its end is awaited before
        // the record is read.
        QTRY_VERIFY(!env.worker->isRunning());
        QCOMPARE(localProducts(*env.db).getById(serverId)->syncStatus, QStringLiteral("synced"));
        const auto stored = env.stored(QStringLiteral("product"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().body.value(QStringLiteral("sellingPrice")).toInteger(), 900);
    }

    // A salesperson whose inventory right the owner withdrew restocks on the product screen: the
    // server refuses it (403) for good. The restock is taken back here: the quantity and the
    // ledger are the server's again, the rejected item says it was undone, and a download then
    // keeps the product in line with the server (nothing of it waits any more).
    void aRestockTheServerRefusesIsTakenBack()
    {
        // The stock goes 14, 24, 14, 20: made by the owner, raised by 10 by the seller, taken back
        // after the refusal, and raised by 6 on the server. Quantity and ledger are compared
        // together after the refusal and after the download, since a correction of just one would
        // leave them apart.
        SyncEnv env;
        // The owner's product, 14 on the server and here.
        const QString made = uuid();
        env.addProduct(made, 14);
        env.queueProductCreate(made, 14);
        env.pass();
        QCOMPARE(env.queueSize(), 0);
        // The product now goes by the server's id.
        const QString product = env.stored(QStringLiteral("product")).first().id;
        const QString serverId = *localProducts(*env.db).getById(product)->remoteId;

        // The salesperson of that store, without "can_manage_inventory", on this device.
        const QString seller = env.server().db().createUser(QStringLiteral("Ama"), QStringLiteral("salesperson"));
        env.server().db().addStoreMember(env.storeId(), seller, QStringLiteral("salesperson"));
        const auto tokens = env.server().db().issueTokens(seller);
        // Swapping both tokens turns the same device over to the seller. With the owner's refresh
        // token left in place, the client could come back as the owner and the restock would be
        // accepted.
        env.storage->values.insert(QStringLiteral("access_token"), tokens.accessToken);
        env.storage->values.insert(QStringLiteral("refresh_token"), tokens.refreshToken);

        ProductModel shown;
        for (const ProductModel &p : env.db->stockLedger().inventoryProducts(env.storeId()))
            if (p.id == product)
                shown = p;
        QCOMPARE(shown.quantity, 14);
        ProductEdits edits({env.db, {}});
        const auto restocked = edits.restock(shown, env.storeId(), 10, 0, false, QString());
        // Saved means saved on the device. The server is asked later, in drainAll, so the quantity
        // is already 24 before the refusal is known.
        QCOMPARE(restocked.outcome, ProductEdits::RestockOutcome::saved);
        QCOMPARE(localProducts(*env.db).getById(product)->quantity, 24);

        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const auto letters = env.db->deadLetters().loadDeadLetters(env.storeId());
        QVERIFY(!letters.isEmpty());
        // A restock can leave more than one rejected item, so the loop checks all that are there.
        // Each has to carry the 403 and the 10 that were taken back, so that the correction can be
        // traced.
        for (const QVariantMap &l : letters) {
            QCOMPARE(l.value(QStringLiteral("status_code")).toInt(), 403);
            QCOMPARE(l.value(QStringLiteral("undone_delta")).toLongLong(), 10);
        }
        // 24 - 10 = 14 again. The ledger must come down by the same 10, otherwise a quantity
        // worked out from it would bring the refused stock back.
        QCOMPARE(localProducts(*env.db).getById(product)->quantity, 14);
        QCOMPARE(env.db->stockLedger().ledgerBalance(product), 14);
        const auto onServer = env.stored(QStringLiteral("product"));
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(onServer.first().quantity, 14);

        // The owner adds 6 on the server: the next download brings 20 here.
        env.storage->values.insert(QStringLiteral("access_token"), env.session.accessToken);
        env.storage->values.insert(QStringLiteral("refresh_token"), env.session.refreshToken);
        // Sent straight to the server and not through the queue, so this device knows nothing of
        // the 6 until it downloads.
        awaitTask(env.api->client().post(
            QStringLiteral("/stores/%1/products/%2/restock").arg(env.storeId(), serverId),
            QJsonObject{{QStringLiteral("addQuantity"), 6}, {QStringLiteral("restockId"), uuid()}}));
        InitialSyncService pull(env.api, env.db);
        QVERIFY(awaitTask(pull.runIfNeeded(env.storeId(), true)));
        QCOMPARE(localProducts(*env.db).getById(product)->quantity, 20);
        QCOMPARE(env.db->stockLedger().ledgerBalance(product), 20);
    }

    // The server accepted a creation, but the local commit that records it fails (here the
    // queue row's removal): the record does not take the server's id while its row is still
    // queued; the row goes again, and the server, which keeps one record per device id, answers
    // with the one it stored. The queue row is gone exactly when the record has its server id.
    void anAcceptedUploadIsRecordedWithTheRemovalOfItsRow_data()
    {
        QTest::addColumn<QString>("entityType");
        QTest::newRow("sale") << "sale";
        QTest::newRow("expense") << "expense";
        QTest::newRow("customer") << "customer";
    }
    void anAcceptedUploadIsRecordedWithTheRemovalOfItsRow()
    {
        QFETCH(QString, entityType);
        SyncEnv env;
        const QString id = uuid();
        // Sales get their row name from recordSale, sync_ followed by the id; the expense and the
        // customer are queued below under this plain name.
        QString rowId = QStringLiteral("row");
        if (entityType == QLatin1String("sale")) {
            env.recordSale(id, {{QString(), 1}}, false);
            rowId = QStringLiteral("sync_") + id;
        } else if (entityType == QLatin1String("expense")) {
            LocalExpensesCompanion e;
            e.id = id;
            e.storeId = env.storeId();
            e.category = QStringLiteral("rent");
            e.amount = 1000;
            localExpenses(*env.db).insert(e);
            env.queue(
                rowId, entityType, QStringLiteral("create"), id,
                QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 1000}});
        } else {
            CustomersTableCompanion c;
            c.id = id;
            c.storeId = env.storeId();
            c.name = QStringLiteral("Awa");
            c.phone = QStringLiteral("1");
            c.createdAt = env.timers->clock;
            c.updatedAt = env.timers->clock;
            customersTable(*env.db).insert(c);
            env.queue(rowId, entityType, QStringLiteral("create"), id,
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                                  {QStringLiteral("phone"), QStringLiteral("1")}});
        }
        // Remote id and status are read as a pair and afresh at each call, because the test
        // compares them once after the failed commit and once after the retry.
        const auto local = [&]() -> std::pair<std::optional<QString>, QString> {
            if (entityType == QLatin1String("sale")) {
                const auto s = env.db->sales().getSale(id);
                return {s->remoteId, s->syncStatus};
            }
            if (entityType == QLatin1String("expense")) {
                const auto e = localExpenses(*env.db).getById(id);
                return {e->remoteId, e->syncStatus};
            }
            const auto c = customersTable(*env.db).getById(id);
            return {c->remoteId, c->syncStatus};
        };

        // The removal of a queue row fails on this file, as a full disk would fail it.
        RawSql(*env.db).execute(QStringLiteral("CREATE TRIGGER refuse_queue_delete BEFORE DELETE ON sync_queue "
                                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        // The server stores the record, then the trigger aborts the removal of the row. The remote
        // id and the synced status belong to the same commit and must be undone with it. If they
        // stayed, the record would look finished while its row is still queued.
        env.pass();
        QCOMPARE(env.stored(entityType).size(), 1);
        const auto row = env.row(rowId);
        QVERIFY(row);
        QCOMPARE(row->status, QStringLiteral("pending"));
        // The failed commit counts like a failed upload: the row goes back to pending with one
        // attempt and is due again after its back-off.
        QCOMPARE(row->attempts, 1);
        QVERIFY(!local().first);
        QVERIFY(local().second != QLatin1String("synced"));

        RawSql(*env.db).execute(QStringLiteral("DROP TRIGGER refuse_queue_delete"));
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const auto stored = env.stored(entityType);
        QCOMPARE(stored.size(), 1);
        // The second request carried the same device id, so the server found the record it had
        // stored the first time. That is why the size is 1 after two accepted creations.
        QCOMPARE(stored.first().localId, id);
        QCOMPARE(local().first, std::optional<QString>(stored.first().id));
        QCOMPARE(local().second, QStringLiteral("synced"));
    }

    void idsInPathsAreChecked()
    {
        SyncEnv env;
        // The payload's remoteId would become a segment of the DELETE path, where ../../sales
        // would lead to a different resource. The id is therefore checked before the path is used.
        env.queue(QStringLiteral("expense_del"), QStringLiteral("expense"), QStringLiteral("delete"),
                  QStringLiteral("e1"), QJsonObject{{QStringLiteral("remoteId"), QStringLiteral("../../sales")}});
        // Starts the count at zero, so that the check below speaks of this pass alone.
        env.server().clearLog();
        env.pass();
        QCOMPARE(env.server().requests().size(), 0); // refused before anything was sent
        const auto r = env.row(QStringLiteral("expense_del"));
        QVERIFY(r);
        // Counted as a failed attempt, not as a wait: the id will not get better by itself, and a
        // wait would keep the row coming back without end.
        QCOMPARE(r->attempts, 1);
    }

    // ---- error rules ----

    void errorRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("passes");
        // The lists hold what is expected after each pass, by position: the third entry is read
        // after the third pass. They are empty for statuses that end the row in its first pass,
        // where there is no row left to read.
        QTest::addColumn<QList<int>>("attempts");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<QString>("finalStatus"); // "dead" when moved to the dead letters
        QTest::addColumn<int>("deadStatus");
        QTest::addColumn<int>("copies");
        // The wait doubles from 30 s: 30, 60, 120, 240. The attempts then stop at 4, so the wait
        // stays at 240 s and the row does not reach the fifth attempt, which would end it. A
        // server that is down for long must not cost the user a change.
        QTest::newRow("503 backs off and never gives up")
            << 503 << 6 << QList<int>{1, 2, 3, 4, 4, 4} << QList<int>{30, 60, 120, 240, 240, 240} << "pending" << 0
            << 1;
        // A refusal of the content does count up to five: 30, 60, 120, 240, 480, and with the
        // fifth the row is failed. It stays in the queue and is not moved to the dead letters, so
        // deadStatus is 0.
        QTest::newRow("422 five times ends failed")
            << 422 << 5 << QList<int>{1, 2, 3, 4, 5} << QList<int>{30, 60, 120, 240, 480} << "failed" << 0 << 1;
        QTest::newRow("400 is copied, then dead") << 400 << 1 << QList<int>{} << QList<int>{} << "dead" << 400 << 1;
        QTest::newRow("403 is copied, then dead") << 403 << 1 << QList<int>{} << QList<int>{} << "dead" << 403 << 1;
        // The one status here that ends a row without a recovery copy; 400 and 403 leave one each.
        QTest::newRow("409 is dead without a copy") << 409 << 1 << QList<int>{} << QList<int>{} << "dead" << 409 << 0;
        // The fault lies with the sign-in and not with the change, so the attempts stay 0 and the
        // wait stays 60 s however often it happens.
        QTest::newRow("401 waits 60 s without an attempt")
            << 401 << 3 << QList<int>{0, 0, 0} << QList<int>{60, 60, 60} << "pending" << 0 << 0;
    }
    void errorRules()
    {
        QFETCH(int, status);
        QFETCH(int, passes);
        QFETCH(QList<int>, attempts);
        QFETCH(QList<int>, waits);
        QFETCH(QString, finalStatus);
        QFETCH(int, deadStatus);
        QFETCH(int, copies);
        SyncEnv env;
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_1");
        e.storeId = env.storeId();
        e.category = QStringLiteral("rent");
        e.amount = 1000;
        localExpenses(*env.db).insert(e);
        env.queue(QStringLiteral("expense_exp_1"), QStringLiteral("expense"), QStringLiteral("create"),
                  QStringLiteral("exp_1"),
                  QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 1000}});
        // The status is part of the message, so the error text kept with a dead letter can be told
        // apart for each test row.
        env.backend->failWith(
            QStringLiteral("/expenses"), status,
            QStringLiteral("{\"error\":{\"code\":\"X\",\"message\":\"refused %1\"}}").arg(status).toUtf8());
        for (int i = 0; i < passes; ++i) {
            // Read before the pass, to learn when the row is due. On the first round it has no
            // retry time and the clock is left where it is.
            const auto due = env.row(QStringLiteral("expense_exp_1"));
            QVERIFY(due);
            if (due->nextRetryAt)
                env.timers->clock = *due->nextRetryAt;
            env.pass();
            // A dead row left the queue in the first pass, so the comparisons below would have
            // nothing to read.
            if (finalStatus == QLatin1String("dead"))
                break;
            const auto r = env.row(QStringLiteral("expense_exp_1"));
            QVERIFY(r);
            // For 503 on the third round (i = 2) this expects 3 attempts and a wait of 120 s. The
            // wait is measured from the moment the clock was set to, so the doubling shows
            // exactly.
            QCOMPARE(r->attempts, attempts.at(i));
            QCOMPARE(env.waitOf(*r), waits.at(i));
            // The next pass is due one second after the row.
            if (r->status == QLatin1String("pending"))
                QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{(waits.at(i) + 1) * 1000LL});
        }
        if (finalStatus == QLatin1String("dead")) {
            QVERIFY(!env.row(QStringLiteral("expense_exp_1")));
            const auto letter = env.deadLetter(QStringLiteral("expense_exp_1"));
            QVERIFY(letter);
            QCOMPARE(letter->value(QStringLiteral("status_code")).toInt(), deadStatus);
            // Both places in the pattern take the status: 403 gives HTTP 403: refused 403. The
            // dead letter thus keeps the status and the server's own words.
            QCOMPARE(letter->value(QStringLiteral("error")).toString(),
                     QStringLiteral("HTTP %1: refused %1").arg(status));
            // The local record is marked as well, since with the row gone the queue no longer
            // tells that this expense did not reach the server.
            QCOMPARE(localExpenses(*env.db).getById(QStringLiteral("exp_1"))->syncStatus,
                     QStringLiteral("sync_failed"));
        } else {
            QCOMPARE(env.row(QStringLiteral("expense_exp_1"))->status, finalStatus);
            QVERIFY(!env.deadLetter(QStringLiteral("expense_exp_1")));
            if (finalStatus == QLatin1String("failed")) {
                // Not taken again until a requeue.
                env.timers->advance(300);
                env.pass();
                QCOMPARE(env.row(QStringLiteral("expense_exp_1"))->attempts, 5);
            }
        }
        // Polled, since the copy need not have arrived by the time the pass returns.
        QTRY_COMPARE(env.recoveryCopies(), copies);
    }

    // A wait is a kind the upload gives, not words the worker looks for: a refusal of the server
    // whose message happens to hold the words of a wait (here the category the user typed) is
    // ruled as the refusal it is.
    void aRefusalThatQuotesTheWordsOfAWaitIsNoWait_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("attempts"); // -1: moved to the dead letters
        QTest::newRow("400 is dead") << 400 << -1;
        QTest::newRow("422 counts an attempt") << 422 << 1;
    }
    void aRefusalThatQuotesTheWordsOfAWaitIsNoWait()
    {
        QFETCH(int, status);
        QFETCH(int, attempts);
        SyncEnv env;
        // The words a real wait leaves in last_error, here in lower case. They reach the worker
        // inside the server's message, where a search through the text could mistake the refusal
        // for a wait.
        const QString category = QStringLiteral("dependency_not_ready");
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_1");
        e.storeId = env.storeId();
        e.category = category;
        e.amount = 1000;
        localExpenses(*env.db).insert(e);
        env.queue(QStringLiteral("expense_exp_1"), QStringLiteral("expense"), QStringLiteral("create"),
                  QStringLiteral("exp_1"),
                  QJsonObject{{QStringLiteral("category"), category}, {QStringLiteral("amount"), 1000}});
        const QString message = QStringLiteral("category %1 is unknown").arg(category);
        env.backend->failWith(
            QStringLiteral("/expenses"), status,
            QStringLiteral("{\"error\":{\"code\":\"VALIDATION_ERROR\",\"message\":\"%1\"}}").arg(message).toUtf8());
        env.pass();
        if (attempts < 0) {
            QVERIFY(!env.row(QStringLiteral("expense_exp_1")));
            const auto letter = env.deadLetter(QStringLiteral("expense_exp_1"));
            QVERIFY(letter);
            QCOMPARE(letter->value(QStringLiteral("error")).toString(),
                     QStringLiteral("HTTP %1: %2").arg(status).arg(message));
        } else {
            // A 422 keeps its row. One attempt and 30 s are the marks of a first ordinary failure;
            // a wait for a dependency would show 0 attempts and 20 s.
            const auto r = env.row(QStringLiteral("expense_exp_1"));
            QVERIFY(r);
            QCOMPARE(r->attempts, attempts);
            QCOMPARE(env.waitOf(*r), 30);
            const auto error =
                RawSql(*env.db).selectOne(QStringLiteral("SELECT last_error FROM sync_queue WHERE id = ?"), {r->id});
            // The server's message is kept word for word, so the quoted words are there to be
            // found and still change nothing.
            QCOMPARE(error->value(QStringLiteral("last_error")).toString(),
                     QStringLiteral("HTTP %1: %2").arg(status).arg(message));
        }
    }

    void heldEndpoints_data()
    {
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<int>("wait");
        QTest::addColumn<int>("attempts");
        // 21600 s is six hours, with no attempt counted: the whole resource is missing on that
        // backend, which trying again soon would not change. For the expense, a 404 concerns one
        // record and takes the usual first step of 30 s and one attempt.
        QTest::newRow("404 on a units path is held") << "product_unit" << 21600 << 0;
        QTest::newRow("404 on an expense path is an ordinary failure") << "expense" << 30 << 1;
    }
    void heldEndpoints()
    {
        QFETCH(QString, entityType);
        QFETCH(int, wait);
        QFETCH(int, attempts);
        SyncEnv env;
        // A unit of a product the server has, on a backend without the units resource.
        const QString product = QStringLiteral("0d8a2c1e-0000-4000-8000-0000000000aa");
        // Entered as synced and with a remote id, so the unit does not wait for its product.
        // Without that the row would be put off before the units path is asked at all.
        env.addProduct(product, 1, QStringLiteral("synced"), product);
        env.db->units().upsertUnit({{QStringLiteral("id"), QStringLiteral("exp_2")},
                                    {QStringLiteral("product_id"), product},
                                    {QStringLiteral("store_id"), env.storeId()}});
        // Set for the exact path of this unit, so the expense's row does not meet this fault.
        env.backend->failWith(QStringLiteral("/stores/%1/products/%2/units/exp_2").arg(env.storeId(), product), 404,
                              "{}");
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_2");
        e.storeId = env.storeId();
        e.category = QStringLiteral("rent");
        e.amount = 10;
        // An id the backend never gave out, so the expense's update gets its 404 from the backend
        // itself.
        e.remoteId = std::optional<QString>(QStringLiteral("0d8a2c1e-0000-4000-8000-000000000000"));
        e.syncStatus = QStringLiteral("synced");
        localExpenses(*env.db).insert(e);
        // The unit and the expense share the local id exp_2, so one call serves both test rows.
        // The expense has to be an update, because only then does its path name a record that can
        // be missing.
        env.queue(QStringLiteral("row"), entityType,
                  entityType == QLatin1String("expense") ? QStringLiteral("update") : QStringLiteral("create"),
                  QStringLiteral("exp_2"),
                  QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 10}});
        env.pass();
        const auto r = env.row(QStringLiteral("row"));
        QVERIFY(r);
        QCOMPARE(env.waitOf(*r), wait);
        QCOMPARE(r->attempts, attempts);
        QCOMPARE(r->status, QStringLiteral("pending"));
    }

    void unknownTypesFailClearly()
    {
        SyncEnv env;
        // A row whose type this build does not know (the queue refuses such rows, so it is
        // written directly, as an older or newer build might have left it).
        RawSql(*env.db).execute(
            QStringLiteral("INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, created_at) "
                           "VALUES ('b', 'SALE', 'create', 's2', ?, ?)"),
            {QStringLiteral("{\"storeId\":\"%1\"}").arg(env.storeId()), env.timers->clock.toSecsSinceEpoch()});
        // 600 s between passes is longer than the longest back-off, 480 s, so the row is due each
        // time and five attempts are possible within the loop.
        for (int i = 0; i < 5; ++i) {
            env.timers->advance(600);
            env.pass();
        }
        const auto unknown = env.deadLetter(QStringLiteral("b"));
        QVERIFY(unknown);
        // SALE differs from the known sale only in its case: types are matched exactly. The
        // message names the type as it was written, which tells where the row came from.
        QCOMPARE(unknown->value(QStringLiteral("error")).toString(),
                 QStringLiteral("Bad state: unknown sync entity type: SALE"));
    }

    // ---- dependency waits ----

    void creditWaitsForItsCustomerAndTheWaitEnds()
    {
        // The credit depends on a customer who is still to be created. The first pass shows the
        // wait, the second its end when the customer is refused; without such an end the credit
        // would come back every 20 s for ever.
        SyncEnv env;
        const QString customer = uuid();
        const QString credit = uuid();
        CustomersTableCompanion c;
        c.id = customer;
        c.storeId = env.storeId();
        c.name = QStringLiteral("Awa");
        c.phone = QStringLiteral("670000000");
        c.createdAt = env.timers->clock;
        c.updatedAt = env.timers->clock;
        customersTable(*env.db).insert(c);
        CreditTransactionsTableCompanion k;
        k.id = credit;
        k.storeId = env.storeId();
        k.customerId = customer;
        k.originalAmount = 5000;
        k.remainingBalance = 5000;
        k.creditDate = env.timers->clock;
        k.updatedAt = env.timers->clock;
        creditTransactionsTable(*env.db).insert(k);
        env.queue(uuid(), QStringLiteral("customer"), QStringLiteral("create"), customer,
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                              {QStringLiteral("phone"), QStringLiteral("670000000")}});
        const QString creditRow = uuid();
        // The payload names the customer by the device's id, the only one there is so far. The
        // upload has to turn it into the server's id, hence the wait.
        env.queue(creditRow, QStringLiteral("credit"), QStringLiteral("create"), credit,
                  QJsonObject{{QStringLiteral("customerId"), customer}, {QStringLiteral("amount"), 5000}});

        const QString customersPath = QStringLiteral("/stores/%1/customers").arg(env.storeId());
        env.backend->failWith(customersPath, 503, "{}", "application/json", 1);
        env.pass();
        auto waiting = env.row(creditRow);
        QVERIFY(waiting);
        QCOMPARE(waiting->attempts, 0);
        // The credit waits 20 s, the customer 30 s after the 503: the clock must move past both
        // before the second pass.
        QCOMPARE(env.waitOf(*waiting), 20);
        const auto error =
            RawSql(*env.db).selectOne(QStringLiteral("SELECT last_error FROM sync_queue WHERE id = ?"), {creditRow});
        // The reason kept with a waiting row names the kind and the device id of what it waits
        // for.
        QCOMPARE(error->value(QStringLiteral("last_error")).toString(),
                 QStringLiteral("Exception: DEPENDENCY_NOT_READY: customer ") + customer);

        // The customer is refused for good: the credit stops waiting and joins it.
        env.backend->failWith(customersPath, 400, "{\"error\":{\"code\":\"VALIDATION_ERROR\",\"message\":\"bad\"}}");
        env.timers->advance(31);
        // One pass settles both: the customer's 400 moves it to the dead letters, and the credit,
        // looked at afterwards, finds that its customer will not come.
        env.pass();
        QCOMPARE(env.queueSize(), 0);
        QVERIFY(env.deadLetter(creditRow));
        QCOMPARE(customersTable(*env.db).getById(customer)->syncStatus, QStringLiteral("sync_failed"));
        QCOMPARE(creditTransactionsTable(*env.db).getById(credit)->syncStatus, QStringLiteral("sync_failed"));
        // Without a server id for the customer there was nothing valid to send, so the credits
        // path must not have been asked at all.
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/credits").arg(env.storeId())), 0);
    }

    void creditBookGoesUpInOrder()
    {
        // Three records that hang on each other, customer, credit and payment, and a change note
        // with its settlement. All are written locally first and then queued with the payment in
        // front, so the order of the queue alone would be wrong.
        SyncEnv env;
        const QString customer = uuid();
        const QString credit = uuid();
        const QString payment = uuid();
        const QString note = uuid();
        CustomersTableCompanion c;
        c.id = customer;
        c.storeId = env.storeId();
        c.name = QStringLiteral("Awa");
        c.phone = QStringLiteral("670000000");
        c.createdAt = env.timers->clock;
        c.updatedAt = env.timers->clock;
        customersTable(*env.db).insert(c);
        CreditTransactionsTableCompanion k;
        k.id = credit;
        k.storeId = env.storeId();
        k.customerId = customer;
        k.originalAmount = 5000;
        k.remainingBalance = 5000;
        k.creditDate = env.timers->clock;
        k.updatedAt = env.timers->clock;
        creditTransactionsTable(*env.db).insert(k);
        CreditPaymentsTableCompanion p;
        p.id = payment;
        p.creditTransactionId = credit;
        p.storeId = env.storeId();
        p.customerId = customer;
        p.amountPaid = 2000;
        p.paidAt = env.timers->clock;
        creditPaymentsTable(*env.db).insert(p);
        ChangeIousTableCompanion n;
        n.id = note;
        n.storeId = env.storeId();
        n.customerName = QStringLiteral("Awa");
        n.code = QStringLiteral("AB12");
        n.amount = 150;
        n.issuedAt = env.timers->clock;
        changeIousTable(*env.db).insert(n);

        // Queued in an order where the payment comes first: it waits for its credit.
        env.queue(QStringLiteral("pay"), QStringLiteral("credit_payment"), QStringLiteral("create"), payment,
                  QJsonObject{{QStringLiteral("creditTransactionId"), credit},
                              {QStringLiteral("customerId"), customer},
                              {QStringLiteral("amountPaid"), 2000},
                              {QStringLiteral("paymentMethod"), QStringLiteral("cash")}});
        env.queue(QStringLiteral("cust"), QStringLiteral("customer"), QStringLiteral("create"), customer,
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                              {QStringLiteral("phone"), QStringLiteral("670000000")}});
        // A row of its own behind the creation. It can be sent only when the customer has a server
        // id, and it must not be lost or overtaken by the creation.
        env.queue(QStringLiteral("cust_upd"), QStringLiteral("customer"), QStringLiteral("update"), customer,
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa N.")},
                              {QStringLiteral("phone"), QStringLiteral("670000000")}});
        env.queue(QStringLiteral("cred"), QStringLiteral("credit"), QStringLiteral("create"), credit,
                  QJsonObject{{QStringLiteral("customerId"), customer}, {QStringLiteral("amount"), 5000}});
        env.queue(QStringLiteral("iou"), QStringLiteral("change_iou"), QStringLiteral("create"), note,
                  QJsonObject{{QStringLiteral("customerName"), QStringLiteral("Awa")},
                              {QStringLiteral("amount"), 150},
                              {QStringLiteral("code"), QStringLiteral("AB12")}});
        env.queue(QStringLiteral("iou_settle"), QStringLiteral("change_iou"), QStringLiteral("update"), note,
                  QJsonObject{{QStringLiteral("settledByEmployeeId"), QStringLiteral("e1")},
                              {QStringLiteral("settledAt"), QStringLiteral("2026-03-02T10:05:00")}});
        env.pass();
        // The payment was looked at first, while its credit had no server id. It keeps its 20 s
        // even if the credit goes up later in the same pass, so a further pass is needed.
        QCOMPARE(env.row(QStringLiteral("pay"))->attempts, 0);
        QCOMPARE(env.waitOf(*env.row(QStringLiteral("pay"))), 20);
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);

        const auto customers = env.stored(QStringLiteral("customer"));
        QCOMPARE(customers.size(), 1);
        // The name from the update, on a single record: creation and update arrived in that order
        // and on the same customer.
        QCOMPARE(customers.first().body.value(QStringLiteral("name")).toString(), QStringLiteral("Awa N."));
        QCOMPARE(customersTable(*env.db).getById(customer)->remoteId, std::optional<QString>(customers.first().id));
        const auto credits = env.stored(QStringLiteral("credit"));
        QCOMPARE(credits.size(), 1);
        // The credit was queued with the device's customer id; the server received its own.
        QCOMPARE(credits.first().body.value(QStringLiteral("customerId")).toString(), customers.first().id);
        QCOMPARE(creditTransactionsTable(*env.db).getById(credit)->remoteId,
                 std::optional<QString>(credits.first().id));
        const auto payments = env.stored(QStringLiteral("credit_payment"));
        QCOMPARE(payments.size(), 1);
        QCOMPARE(creditPaymentsTable(*env.db).getById(payment)->remoteId, std::optional<QString>(payments.first().id));
        QCOMPARE(creditPaymentsTable(*env.db).getById(payment)->syncStatus, QStringLiteral("synced"));
        const auto notes = env.stored(QStringLiteral("change_iou"));
        QCOMPARE(notes.size(), 1);
        // Settled comes from the second row of the note, so the settlement reached the note that
        // the first row created.
        QCOMPARE(notes.first().body.value(QStringLiteral("status")).toString(), QStringLiteral("settled"));
        QCOMPARE(changeIousTable(*env.db).getById(note)->syncStatus, QStringLiteral("synced"));
    }

    void restockRefundAndExpenseUploads()
    {
        // Three chains in one queue: a restock that needs its product, a refund that needs its
        // sale, and an expense whose edit stands ahead of its creation. None of the first rounds
        // can send everything, so drainAll repeats until the queue is empty.
        SyncEnv env;
        const QString product = uuid();
        env.addProduct(product, 4, QStringLiteral("pending_create"));
        env.queueProductCreate(product, 4);
        StockHistoryCompanion h;
        h.id = QStringLiteral("rs_1");
        h.productId = product;
        h.changeAmount = 6;
        h.reason = QStringLiteral("restock");
        // The local history entry belongs to the restock's row through the id rs_1. It names the
        // product by the device's id and has to follow when that changes.
        stockHistory(*env.db).insert(h);
        env.queue(QStringLiteral("sync_rs_1"), QStringLiteral("restock"), QStringLiteral("create"),
                  QStringLiteral("rs_1"),
                  QJsonObject{{QStringLiteral("productId"), product}, {QStringLiteral("quantity"), 6}});
        const QString sale = uuid();
        env.recordSale(sale, {{product, 1}}, false);
        env.queue(QStringLiteral("refund_1"), QStringLiteral("refund"), QStringLiteral("create"),
                  QStringLiteral("rf_1"),
                  QJsonObject{{QStringLiteral("saleId"), sale}, {QStringLiteral("reason"), QStringLiteral("broken")}});
        // An expense edited while its creation is still queued: the edit waits and is not lost.
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_9");
        e.storeId = env.storeId();
        e.category = QStringLiteral("rent");
        e.amount = 100;
        localExpenses(*env.db).insert(e);
        // With no server id the edit has no path to go to. Sending it as a creation would store
        // the expense twice, and dropping it would lose the 150.
        env.queue(QStringLiteral("exp_upd"), QStringLiteral("expense"), QStringLiteral("update"),
                  QStringLiteral("exp_9"),
                  QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 150}});
        env.queue(QStringLiteral("exp_new"), QStringLiteral("expense"), QStringLiteral("create"),
                  QStringLiteral("exp_9"),
                  QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")},
                              {QStringLiteral("amount"), 100},
                              {QStringLiteral("date"), QStringLiteral("2026-03-02T09:00:00")}});
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);

        const auto products = env.stored(QStringLiteral("product"));
        QCOMPARE(products.size(), 1);
        // Created with 4, raised by 6, lowered by the one sold: 9.
        QCOMPARE(products.first().quantity, 4 + 6 - 1);
        QCOMPARE(stockHistory(*env.db).getById(QStringLiteral("rs_1"))->syncStatus, QStringLiteral("synced"));
        // The history entry now names the product by the server's id, so it still belongs to a
        // product that exists here.
        QCOMPARE(stockHistory(*env.db).getById(QStringLiteral("rs_1"))->productId, products.first().id);
        const auto refunds = env.stored(QStringLiteral("refund"));
        QCOMPARE(refunds.size(), 1);
        // The queued refund says nothing about stock; the upload adds restock as true.
        QCOMPARE(refunds.first().body.value(QStringLiteral("restock")).toBool(), true);
        const auto expenses = env.stored(QStringLiteral("expense"));
        QCOMPARE(expenses.size(), 1);
        // 150 is the edited amount. The creation with 100 went first although it was queued
        // second, and the edit followed it.
        QCOMPARE(expenses.first().body.value(QStringLiteral("amount")).toInteger(), 150);
        // The payload's date goes up under the name expenseDate, with its text unchanged.
        QCOMPARE(expenses.first().body.value(QStringLiteral("expenseDate")).toString(),
                 QStringLiteral("2026-03-02T09:00:00"));
        QCOMPARE(localExpenses(*env.db).getById(QStringLiteral("exp_9"))->remoteId,
                 std::optional<QString>(expenses.first().id));
    }

    void changeQueuedDuringUploadStays()
    {
        SyncEnv env;
        const QString customer = uuid();
        CustomersTableCompanion c;
        c.id = customer;
        c.storeId = env.storeId();
        c.name = QStringLiteral("Awa");
        c.phone = QStringLiteral("1");
        c.createdAt = env.timers->clock;
        c.updatedAt = env.timers->clock;
        customersTable(*env.db).insert(c);
        // Both changes use this one row name. The second therefore meets the row of the first
        // while that one is being sent, which is the case under test.
        const QString rowId = QStringLiteral("customer_") + customer;
        env.queue(rowId, QStringLiteral("customer"), QStringLiteral("create"), customer,
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                              {QStringLiteral("phone"), QStringLiteral("1")}});
        const QString path = QStringLiteral("/stores/%1/customers").arg(env.storeId());
        env.backend->delay(path, 300, 1);
        auto running = env.worker->triggerSync(true);
        // The request has reached the server, so the first payload is on its way and can no longer
        // take up the new name.
        QTRY_COMPARE(env.server().hits(path), 1);
        // Changes the row that is in flight. When the creation's reply arrives, the worker must
        // notice that the row is not the one it sent; removing it would lose the new name.
        env.queue(rowId, QStringLiteral("customer"), QStringLiteral("update"), customer,
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa B.")},
                              {QStringLiteral("phone"), QStringLiteral("1")}});
        awaitTask(std::move(running));
        // The change queued meanwhile was not taken for sent: it went up in the same pass.
        QVERIFY(!env.row(rowId));
        const auto customers = env.stored(QStringLiteral("customer"));
        QCOMPARE(customers.size(), 1);
        // One PATCH under the server's id: the second change went as an update of the stored
        // customer, not as another creation.
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/customers/%2").arg(env.storeId(), customers.first().id),
                                   "PATCH"),
                 1);
        QCOMPARE(customers.first().body.value(QStringLiteral("name")).toString(), QStringLiteral("Awa B."));
    }

    void backendIsIdempotentAndChecksItsCallers()
    {
        // The other tests rely on the backend for two things, one record per device id and a check
        // of the caller, so both are tested here on their own. Otherwise a count of 1 elsewhere
        // could not be trusted to mean what it says.
        SyncEnv env;
        // A repeated creation with the same client id returns the first result.
        const QJsonObject body{{QStringLiteral("storeId"), env.storeId()},
                               {QStringLiteral("localId"), QStringLiteral("sale-1")},
                               {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("itemName"), "Tea"},
                                                                                {QStringLiteral("quantity"), 1},
                                                                                {QStringLiteral("unitPrice"), 500}}}}};
        const auto first = awaitTask(env.api->client().post(QStringLiteral("/sales"), body));
        // The same body with the same localId, as a client sends it that did not hear the first
        // answer.
        const auto again = awaitTask(env.api->client().post(QStringLiteral("/sales"), body));
        QCOMPARE(again.payload().toObject().value(QStringLiteral("id")),
                 first.payload().toObject().value(QStringLiteral("id")));
        QCOMPARE(env.stored(QStringLiteral("sale")).size(), 1);

        // A store the caller does not belong to is refused, even when the device lists it.
        const auto other = env.backend->createSession();
        // Listed on purpose: the worker skips rows of unlisted stores, and then the server's own
        // check would not be reached.
        env.stores->add(other.storeId);
        env.queue(QStringLiteral("theirs"), QStringLiteral("expense"), QStringLiteral("create"), QStringLiteral("e9"),
                  QJsonObject{{QStringLiteral("storeId"), other.storeId},
                              {QStringLiteral("category"), QStringLiteral("rent")},
                              {QStringLiteral("amount"), 5}});
        env.queue(QStringLiteral("theirs_product"), QStringLiteral("product"), QStringLiteral("create"), uuid(),
                  QJsonObject{{QStringLiteral("storeId"), other.storeId},
                              {QStringLiteral("costPrice"), 1},
                              {QStringLiteral("sellingPrice"), 2},
                              {QStringLiteral("quantity"), 3}});
        env.pass();
        // The 403 is the server's answer, kept with the dead letter; it shows that both rows were
        // really sent and refused there.
        QCOMPARE(env.deadLetter(QStringLiteral("theirs"))->value(QStringLiteral("status_code")).toInt(), 403);
        QCOMPARE(env.deadLetter(QStringLiteral("theirs_product"))->value(QStringLiteral("status_code")).toInt(), 403);
        QCOMPARE(env.stored(QStringLiteral("expense")).size(), 0);
        QCOMPARE(env.stored(QStringLiteral("product")).size(), 0);

        // Without a valid bearer token nothing is stored.
        env.storage->values.insert(QStringLiteral("access_token"), QStringLiteral("not-a-token"));
        // With a refresh token left, the client could fetch a new access token and the request
        // would succeed.
        env.storage->values.remove(QStringLiteral("refresh_token"));
        QVERIFY_THROWS_EXCEPTION(ApiRequestError, awaitTask(env.api->client().post(QStringLiteral("/sales"), body)));
    }

    // ---- passes: triggers, throttle, budget ----

    void triggersDuringAPassGiveOneFollowUp()
    {
        SyncEnv env;
        env.recordSale(uuid(), {}, false);
        // The 200 ms keep the first pass busy while the next three triggers come in.
        env.backend->delay(QStringLiteral("/sales"), 200, 1);
        auto running = env.worker->triggerSync(true);
        QVERIFY(env.worker->isRunning());
        // A trigger during a pass returns without waiting for it and without starting a second
        // one, forced or not. Two passes at once could send the same row twice.
        awaitTask(env.worker->triggerSync());
        awaitTask(env.worker->triggerSync(true));
        awaitTask(env.worker->triggerSync());
        awaitTask(std::move(running));
        QCOMPARE(env.worker->passCount(), 1);
        // Three triggers, one timer of 300 ms: they are remembered as a single wish for another
        // pass, so a burst of changes does not give a burst of passes.
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{300});
        env.timers->fireOneShots();
        QTRY_COMPARE(env.worker->passCount(), 2);
        QTRY_VERIFY(!env.worker->isRunning());
        // Nothing was asked for during the second pass and nothing waits, so the chain ends here.
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{});
    }

    void throttleAndForcedPasses()
    {
        SyncEnv env;
        env.pass();
        QCOMPARE(env.worker->passCount(), 1);
        env.timers->advance(2);
        // 2 s after the first pass an ordinary trigger runs nothing. It sets a timer for 6 s
        // instead, so the trigger is put off and not lost, and the next pass would come 8 s after
        // the first.
        awaitTask(env.worker->triggerSync());
        QCOMPARE(env.worker->passCount(), 1); // throttled
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{6000});
        awaitTask(env.worker->triggerSync(true)); // forced: runs at once
        QCOMPARE(env.worker->passCount(), 2);
        // The 30 s tick in the background starts nothing; the return to the foreground does.
        env.worker->onLifecycleStateChanged(AppLifecycleState::paused);
        env.timers->advance(30);
        // The periodic timer does fire; the worker itself decides that it does nothing while
        // paused.
        env.timers->firePeriodic();
        QCOMPARE(env.worker->passCount(), 2);
        env.worker->onLifecycleStateChanged(AppLifecycleState::resumed);
        QTRY_COMPARE(env.worker->passCount(), 3);
        QTRY_VERIFY(!env.worker->isRunning());
        // Connectivity: no network starts nothing; a network next to "none" does.
        env.timers->advance(10);
        env.worker->onConnectivityChanged({ConnectionKind::none});
        QCOMPARE(env.worker->passCount(), 3);
        // The list can hold none next to a real connection; one usable kind is enough to start a
        // pass.
        env.worker->onConnectivityChanged({ConnectionKind::none, ConnectionKind::wifi});
        QTRY_COMPARE(env.worker->passCount(), 4);
    }

    // A window that only lost the focus (another application in front, a dialog just closed)
    // keeps uploading; a hidden one does not.
    void aWindowWithoutTheFocusKeepsUploading()
    {
        SyncEnv env;
        env.pass();
        QCOMPARE(env.worker->passCount(), 1);
        // Inactive is the state of a window that is visible but lacks the focus, and it still
        // counts as foreground.
        env.worker->onLifecycleStateChanged(AppLifecycleState::inactive);
        QVERIFY(env.worker->isForeground());
        const QString product = QUuid::createUuid().toString(QUuid::WithoutBraces);
        env.addProduct(product, 4);
        env.queueProductCreate(product, 4);
        env.timers->advance(30);
        // The tick, and not a call from the test, has to start the upload: this is what keeps the
        // queue moving behind another window.
        env.timers->firePeriodic();
        const QString products = QStringLiteral("/stores/%1/products").arg(env.storeId());
        QTRY_COMPARE(env.server().hits(products, "POST"), 1);
        QTRY_VERIFY(!env.worker->isRunning());
        QCOMPARE(env.queueSize(), 0);

        const int passes = env.worker->passCount();
        env.worker->onLifecycleStateChanged(AppLifecycleState::hidden);
        QVERIFY(!env.worker->isForeground());
        env.timers->advance(30);
        env.timers->firePeriodic();
        // The same 30 s and the same tick as above, but hidden: the count stays where it was.
        QCOMPARE(env.worker->passCount(), passes);
        // Shown again without the focus: back to the foreground, with a pass at once.
        env.worker->onLifecycleStateChanged(AppLifecycleState::inactive);
        QVERIFY(env.worker->isForeground());
        QTRY_COMPARE(env.worker->passCount(), passes + 1);
    }

    void photoUploadsAskForAnotherPass()
    {
        SyncEnv env;
        int calls = 0;
        // Reports one uploaded photo on the first call and none afterwards. Counting the calls
        // shows that each of the two passes asks once.
        env.worker->setPhotoDrain([&calls]() -> QCoro::Task<int> { co_return ++calls == 1 ? 1 : 0; });
        env.pass();
        QCOMPARE(calls, 1);
        // A photo that went up asks for a follow-up after 300 ms, as a trigger during a pass does.
        // The second pass reports 0 and sets no timer, so the passes stop.
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{300});
        env.timers->fireOneShots();
        QTRY_COMPARE(env.worker->passCount(), 2);
        QTRY_COMPARE(calls, 2);
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{});
    }

    void passStopsAtItsBudget()
    {
        // Twenty sales of one queue row each against a pass that may take only so long. The rest
        // must wait for a follow-up, so that one pass does not hold the worker for the whole
        // queue.
        SyncEnv env;
        for (int i = 0; i < 20; ++i)
            env.recordSale(uuid(), {{QString(), 1}}, false);
        // Each upload takes one second of the worker's clock.
        auto timers = env.timers;
        // Runs before each request and moves the hand-driven clock by one second. It has its own
        // share of the timers, so it does not depend on the local variable.
        env.api->client().addRequestInterceptor([timers](ApiRequestOptions &) -> QCoro::Task<> {
            timers->advance(1);
            co_return;
        });
        env.pass();
        // One second per sale: after 8 of them the pass ends. 8 sent and 12 queued make the 20, so
        // none was lost at the cut.
        QCOMPARE(env.stored(QStringLiteral("sale")).size(), 8);
        QCOMPARE(env.queueSize(), 12);
        // Rows that are ready but were not reached get a follow-up after 2 s, not after a
        // back-off.
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{2000});
    }

    void noTokenNoStoreAccessNoUpload()
    {
        SyncEnv env;
        const QString sale = uuid();
        env.recordSale(sale, {}, false);
        // A row of a store that is not in the signed-in user's list stays untouched.
        env.queue(QStringLiteral("foreign"), QStringLiteral("expense"), QStringLiteral("create"), QStringLiteral("x"),
                  QJsonObject{{QStringLiteral("storeId"), QStringLiteral("someone-elses-store")},
                              {QStringLiteral("category"), QStringLiteral("rent")},
                              {QStringLiteral("amount"), 1}});
        // Blanks alone count as no token. The pass ends before it sends anything, leaves the rows
        // as they are and sets no timer, since trying again cannot help before a sign-in.
        env.storage->values.insert(QStringLiteral("access_token"), QStringLiteral("   "));
        env.pass();
        QCOMPARE(env.server().requests().size(), 0);
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{});
        QCOMPARE(env.row(QStringLiteral("sync_") + sale)->status, QStringLiteral("pending"));

        env.signIn();
        env.pass();
        // The same queue after the sign-in: the sale goes up, so it was the token that held it
        // back.
        QVERIFY(!env.row(QStringLiteral("sync_") + sale));
        const auto foreign = env.row(QStringLiteral("foreign"));
        QVERIFY(foreign);
        // Skipped, not failed: no attempt is counted, so the row is unharmed if that store is
        // listed one day.
        QCOMPARE(foreign->attempts, 0);
        // The backup and the retry keep to the user's stores as well; the foreign row is still
        // queued and both report 0.
        QCOMPARE(awaitTask(env.worker->backupPendingToRecovery()), 0);
        QCOMPARE(awaitTask(env.worker->forceRetryAll()), 0);
        QCOMPARE(env.server().hits(QStringLiteral("/expenses")), 0);
    }

    // A row of a store outside the user's list is never sent, so it sets no follow-up pass:
    // follow-ups come only from the rows a pass would take.
    void followUpsComeOnlyFromRowsThePassTakes()
    {
        SyncEnv env;
        const QJsonObject foreignExpense{{QStringLiteral("storeId"), QStringLiteral("someone-elses-store")},
                                         {QStringLiteral("category"), QStringLiteral("rent")},
                                         {QStringLiteral("amount"), 1}};
        env.queue(QStringLiteral("foreign"), QStringLiteral("expense"), QStringLiteral("create"), QStringLiteral("x"),
                  foreignExpense);
        // Due for a minute. If foreign rows counted, this one would ask for a new pass after each
        // pass, for ever.
        env.db->syncQueue().updateSyncItem(QStringLiteral("foreign"), env.timers->clock.addSecs(-60),
                                           QStringLiteral("pending"), 1);
        env.pass();
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{});
        QCOMPARE(env.worker->passCount(), 1);

        // A row of the user's store waiting 20 s sets the follow-up; the foreign row, due
        // sooner, does not.
        env.queue(QStringLiteral("own"), QStringLiteral("expense"), QStringLiteral("create"), QStringLiteral("e1"),
                  QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 1}});
        env.db->syncQueue().updateSyncItem(QStringLiteral("own"), env.timers->clock.addSecs(20),
                                           QStringLiteral("pending"), 1);
        env.db->syncQueue().updateSyncItem(QStringLiteral("foreign"), env.timers->clock.addSecs(5),
                                           QStringLiteral("pending"), 1);
        // Ten seconds on, the foreign row is 5 s overdue and the user's own row has 10 s to go.
        env.timers->advance(10);
        env.pass();
        // The 10 s that are left for the own row and the one second added to each due time: 11000
        // ms. The overdue foreign row would have asked for an earlier pass.
        QCOMPARE(env.timers->pendingOneShots(), QList<qint64>{11000});
        // Still the 1 that was written above, for both rows: neither was sent.
        QCOMPARE(env.row(QStringLiteral("foreign"))->attempts, 1);
        QCOMPARE(env.row(QStringLiteral("own"))->attempts, 1);
    }

    void maintenanceOperations()
    {
        SyncEnv env;
        // A worker that was not initialized has no database and no client. A trigger must return
        // without a pass and not fail.
        SyncWorker idle;
        awaitTask(idle.triggerSync());
        QCOMPARE(idle.passCount(), 0);

        QCOMPARE(awaitTask(env.worker->forceRetryAll()), 0);
        env.recordSale(uuid(), {}, false);
        env.recordSale(uuid(), {}, false);
        // Writes the state of a row that has used up its attempts, without going through five
        // refusals.
        RawSql(*env.db).execute(QStringLiteral("UPDATE sync_queue SET status = 'failed', attempts = 5"));
        // The first call copies both rows and the second none: rows that were already copied are
        // not copied again, so repeated calls leave 2 copies on the server.
        QCOMPARE(awaitTask(env.worker->backupPendingToRecovery()), 2);
        QCOMPARE(awaitTask(env.worker->backupPendingToRecovery()), 0);
        QCOMPARE(env.recoveryCopies(), 2);
        // Gives the number of rows put back into the queue. The failed count is 0 at once,
        // whatever becomes of the uploads.
        QCOMPARE(awaitTask(env.worker->forceRetryAll()), 2);
        QCOMPARE(env.db->syncQueue().syncCounts().failedCount, 0);
    }

    void blankStoreFallsBackToTheCurrentStore()
    {
        // A storeId of blanks alone is treated like a missing one. Taken as it stands, it would
        // match no listed store and the expense would stay here unsent.
        SyncEnv env;
        env.queue(QStringLiteral("blank"), QStringLiteral("expense"), QStringLiteral("create"), QStringLiteral("e5"),
                  QJsonObject{{QStringLiteral("storeId"), QStringLiteral("   ")},
                              {QStringLiteral("category"), QStringLiteral("rent")},
                              {QStringLiteral("amount"), 7}});
        env.pass();
        const auto expenses = env.stored(QStringLiteral("expense"));
        QCOMPARE(expenses.size(), 1);
        QCOMPARE(expenses.first().body.value(QStringLiteral("storeId")).toString(), env.storeId());
    }

    // Every row the features queue names its store, and goes up under it whichever store is
    // current when it is sent: an owner of two shops records an expense, edits it, issues and
    // settles a change note and refunds a sale in shop A, then switches to shop B.
    void rowsGoUpUnderTheirOwnStore()
    {
        SyncEnv env;
        const QString shopA = env.storeId();
        const QString shopB = env.server().db().createStore(env.session.userId, QStringLiteral("Shop B"));
        // The device must list both shops, or rows of one of them would be skipped and the test
        // would say nothing about the mix.
        env.stores->add(shopB);

        // A sale of shop A that reached the server, to be refunded below.
        const QString sale = uuid();
        env.recordSale(sale, {{QString(), 1}}, false);
        env.pass();
        QVERIFY(env.db->sales().getSale(sale)->remoteId);

        ExpenseBook book(env.db, {});
        QCOMPARE(
            book.save(shopA, QStringLiteral("2500"), QStringLiteral("transport"), QStringLiteral("Taxi"), std::nullopt),
            ExpenseBook::SaveResult::Created);
        ChangeIouRepository notes(env.db);
        const ChangeIouModel note = notes.issueChangeIou(500, QStringLiteral("Awa"), std::nullopt, std::nullopt, shopA);

        // Each queued row names shop A.
        const auto everyRowNamesShopA = [&] {
            // Reads the payloads as queued. A row without a store would go up under the current
            // store, which is right only until the user switches shops.
            for (const SyncQueueData &row : env.db->syncQueue().getUnsentSyncItems())
                QVERIFY2(QJsonDocument::fromJson(row.payload.toUtf8()).object().value(QStringLiteral("storeId")) ==
                             shopA,
                         qPrintable(row.entityType + QLatin1Char(' ') + row.payload));
        };
        everyRowNamesShopA();

        // The creations land while A is current; the rest is queued after a switch to B.
        env.pass();
        // From here on B is current. A row that relies on the current store would now reach the
        // wrong shop, and the store check on the server would not stop it, as this owner has both.
        env.storage->values.insert(QStringLiteral("current_store_id"), shopB);
        // The stored expense is handed in as the one being edited, so this gives an update and not
        // a second expense.
        QCOMPARE(book.save(shopA, QStringLiteral("3000"), QStringLiteral("transport"), QStringLiteral("Taxi"),
                           env.db->jobService().getExpensesForStore(shopA).first()),
                 ExpenseBook::SaveResult::Updated);
        QVERIFY(notes.settleChangeIou(note.id, std::nullopt));
        SaleRefundService refunds(env.db, nullptr);
        SaleRefundService::Request refund;
        refund.sale = *env.db->sales().getSale(sale);
        refund.storeId = shopA;
        refund.storeName = QStringLiteral("Test store");
        QVERIFY(refunds.refund(refund).refunded);
        everyRowNamesShopA();
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        // Nothing was refused either: an empty queue alone could also mean that rows had moved to
        // the dead letters.
        QCOMPARE(env.db->deadLetters().countDeadLetters(std::nullopt), 0);

        const auto storeOf = [&](const QString &kind) {
            // Reads the server's table directly, because the store a record was filed under is a
            // column of its own and need not match what the body says.
            SQLite::Statement st(env.server().db().sql(), "SELECT store_id FROM sync_records WHERE kind = ?");
            st.bind(1, kind.toStdString());
            QStringList out;
            while (st.executeStep())
                out << QString::fromStdString(st.getColumn(0).getString());
            return out;
        };
        // Comparing the whole list checks the number too: one record, and it belongs to A.
        QCOMPARE(storeOf(QStringLiteral("expense")), QStringList{shopA});
        QCOMPARE(env.stored(QStringLiteral("expense")).first().body.value(QStringLiteral("amount")).toInteger(), 3000);
        QCOMPARE(storeOf(QStringLiteral("change_iou")), QStringList{shopA});
        QCOMPARE(env.stored(QStringLiteral("change_iou")).first().body.value(QStringLiteral("status")).toString(),
                 QStringLiteral("settled"));
        const auto refundsStored = env.stored(QStringLiteral("refund"));
        QCOMPARE(refundsStored.size(), 1);
        QCOMPARE(refundsStored.first().body.value(QStringLiteral("storeId")).toString(), shopA);
    }

    // ---- crashes and a lossy network ----

private:
    // Thirty sales of one product (its creation queued first) uploaded by a child process that
    // is killed (SIGKILL) once `atLeast` sales are on the server, each sale answered after
    // `delayMs`. The database is closed for the child; the sales' ids are returned.
    QStringList thirtySalesKilledMidPass(SyncEnv &env, int delayMs, int atLeast)
    {
        const QString product = uuid();
        // The product is first entered as synced and set back to pending_create once the sales are
        // recorded.
        env.addProduct(product, 500, QStringLiteral("synced"));
        QStringList sales;
        for (int i = 0; i < 30; ++i) {
            sales << uuid();
            env.recordSale(sales.last(), {{product, 1}});
        }
        // Register the product on the backend so the sales can name it.
        RawSql(*env.db).execute(QStringLiteral("UPDATE local_products SET sync_status = 'pending_create'"));
        env.queueProductCreate(product, 500);
        // The creation is queued after the sales, so its time is moved 10 s back to bring it to
        // the front. Otherwise the child would begin with sales that have to wait for their
        // product.
        RawSql(*env.db).execute(QStringLiteral("UPDATE sync_queue SET created_at = created_at - 10 WHERE id = ?"),
                                {QStringLiteral("sync_") + product});
        // The child opens the same file and is killed while writing to it, so this process lets go
        // of the database first.
        env.db->close();
        // Each sale takes a known time on the server, which makes it possible to hit a moment with
        // a request open.
        env.backend->delay(QStringLiteral("/sales"), delayMs);

        QProcess child;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        // This variable is what makes the started executable drain the queue instead of running
        // the tests.
        penv.insert(QStringLiteral("KIVO_SYNC_CHILD_DB"), env.db->filePath());
        penv.insert(QStringLiteral("KIVO_SYNC_CHILD_BASE"), env.backend->baseUrl());
        penv.insert(QStringLiteral("KIVO_SYNC_CHILD_TOKEN"), env.session.accessToken);
        penv.insert(QStringLiteral("KIVO_SYNC_CHILD_STORE"), env.storeId());
        child.setProcessEnvironment(penv);
        child.start(QCoreApplication::applicationFilePath(), {});
        // QVERIFY returns without a value, which a function returning a list cannot do, so the
        // checks sit in a lambda of their own. A failure there ends just the lambda; the callers
        // look at currentTestFailed before they go on.
        [&] {
            QVERIFY(child.waitForStarted());
            // Killed while the backend holds a sale's request: that row is in progress (a kill
            // between two rows, after one's removal was committed, leaves none).
            QTRY_VERIFY_WITH_TIMEOUT(env.stored(QStringLiteral("sale")).size() >= atLeast &&
                                         env.server().hits(QStringLiteral("/sales"), "POST") >
                                             env.stored(QStringLiteral("sale")).size(),
                                     60000);
            // The process gets no chance to clean up: the row keeps its in-progress mark and the
            // open request is cut.
            child.kill(); // in the middle of the pass
            QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
            // A crash exit proves that the kill ended the child. A normal exit would mean that it
            // had finished or given up by itself.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // Some sales must be left for the restart, or there would be nothing to recover.
            QVERIFY(env.stored(QStringLiteral("sale")).size() < 30);
        }();
        return sales;
    }

    // Every one of `sales` is on the server once, linked to its server id, and the stock
    // moved once for each.
    void everySaleArrivedOnce(SyncEnv &env, const QStringList &sales)
    {
        // The number on the server is compared first; the set then finds a sale stored twice under
        // one device id, and the last comparison one that is missing or foreign. The remote id
        // kept here must be that of the stored record.
        const auto stored = env.stored(QStringLiteral("sale"));
        QCOMPARE(stored.size(), qsizetype(sales.size()));
        QSet<QString> seen;
        for (const auto &s : stored) {
            QVERIFY(!seen.contains(s.localId));
            seen.insert(s.localId);
            QCOMPARE(env.db->sales().getSale(s.localId)->remoteId, std::optional<QString>(s.id));
        }
        QCOMPARE(seen, QSet<QString>(sales.begin(), sales.end()));
        // 30 sales of one piece each take 500 down to 470. A sale applied twice after the crash
        // would leave less.
        QCOMPARE(env.stored(QStringLiteral("product")).first().quantity, 500 - int(sales.size()));
    }

private slots:

    void killedMidPassEverySaleArrivesOnce()
    {
        // The worker is not started with the environment: the child has to have the queue to
        // itself, and the test initializes its own worker after the kill.
        SyncEnv env(false);
        const QStringList sales = thirtySalesKilledMidPass(env, 40, 5);
        // The helper's failed checks do not leave this slot, so it has to stop here itself.
        if (QTest::currentTestFailed())
            return;

        // Start again: the row the crash left "in_progress" comes back after 300 s.
        env.server().clearFaults();
        // The child ran on the real clock, so the times it wrote are real ones. The hand-driven
        // clock is therefore set from the present, one second past the 300 s.
        env.timers->clock = QDateTime::currentDateTime().addSecs(301);
        env.worker->initialize(env.db, env.api, env.storage);
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        everySaleArrivedOnce(env, sales);
    }

    // A process killed in the middle of an upload pass leaves its row "in progress"; the next
    // start knows that process is gone and takes the row again at once, and its first pass
    // does not wait for the 30 s tick: everything is up within 30 s of the restart, once.
    void aRestartAfterACrashUploadsEverythingSoon()
    {
        SyncEnv env(false);
        // 300 ms for each sale and a kill after three: slower than in the test above, so a row is
        // more surely caught in progress and most of the queue is left.
        const QStringList sales = thirtySalesKilledMidPass(env, 300, 3);
        if (QTest::currentTestFailed())
            return;
        env.server().clearFaults();
        // Makes sure of the case to be tested. Without a row in progress the restart would have
        // nothing to take over.
        const auto left =
            RawSql(*env.db).select(QStringLiteral("SELECT id FROM sync_queue WHERE status = 'in_progress'"));
        QVERIFY2(!left.isEmpty(), "the kill left no row in progress");

        // Start again as the application does, on the real clock.
        env.useRealTimers();
        QElapsedTimer restarted;
        restarted.start();
        // No pass is triggered after this call: the worker must find the interrupted row and begin
        // by itself.
        env.worker->initializeWithPlatformHooks(env.db, env.api, env.storage);
        // The limit is the promise under test. Waiting out the 300 s for the interrupted row would
        // run far past it.
        QTRY_VERIFY_WITH_TIMEOUT(env.queueSize() == 0, 30000);
        qInfo().noquote() << QStringLiteral("[measure] everything uploaded %1 s after the restart")
                                 .arg(restarted.elapsed() / 1000.0, 0, 'f', 1);
        everySaleArrivedOnce(env, sales);
    }

    // The lock file that says which process uploads the queue lies beside the database and,
    // like it, is the user's only, whatever the umask.
    void theQueueLockIsTheUsersOnly()
    {
        // Under 022 a file made with the usual 0666 would end as 0644, readable by others. So 0600
        // can come only from the code that makes the lock file, not from the umask of whoever runs
        // the test.
        const mode_t before = ::umask(022);
        // Puts the old mask back on each way out, also when a QVERIFY returns early; the umask
        // belongs to the whole process and would carry over into later tests.
        const auto restore = qScopeGuard([before] { ::umask(before); });
        SyncEnv env;
        const QString lock = env.db->filePath() + QStringLiteral(".sync-lock");
        QVERIFY(QFileInfo::exists(lock));
        struct stat info = {};
        QVERIFY(::stat(QFile::encodeName(lock).constData(), &info) == 0);
        // The mask drops the file type and keeps the permission bits together with setuid, setgid
        // and sticky, so none of those may be set either.
        QCOMPARE(int(info.st_mode & 07777), 0600);
    }

    // After an outage the rows that failed for want of the network go up as soon as the
    // backend answers again, not each after its own back-off (four failures: 4 minutes).
    void afterAnOutageEverythingGoesSoonAfterTheBackendAnswers()
    {
        // Brings five rows to four failures each with the backend stopped, then starts it again
        // and measures how soon they are gone. The product, the sales and the expense do not
        // depend on each other.
        SyncEnv env(false);
        const auto clock = env.useRealTimers();
        env.worker->initialize(env.db, env.api, env.storage);
        const QString product = uuid();
        env.addProduct(product, 20);
        env.queueProductCreate(product, 20);
        QStringList sales;
        for (int i = 0; i < 3; ++i) {
            sales << uuid();
            // No line names the product. A sale waiting for it would count no attempts, and the
            // rounds below need each row to fail.
            env.recordSale(sales.last(), {{QString(), 1}}, false);
        }
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_outage");
        e.storeId = env.storeId();
        e.category = QStringLiteral("rent");
        e.amount = 700;
        localExpenses(*env.db).insert(e);
        env.queue(QStringLiteral("sync_exp_outage"), QStringLiteral("expense"), QStringLiteral("create"),
                  QStringLiteral("exp_outage"),
                  QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 700}});
        const int rows = env.queueSize();

        env.backend->stop();
        // True when no row has fewer than n attempts. An empty queue would pass too, which is why
        // the number of rows is compared after the rounds.
        const auto triedAtLeast = [&](int n) {
            return RawSql(*env.db)
                .select(QStringLiteral("SELECT id FROM sync_queue WHERE attempts < ?"), {n})
                .isEmpty();
        };
        for (int round = 1; round <= 4; ++round) {
            // One pass need not try every row, so a round repeats until all have caught up. The
            // guard of 20 ends the loop if they do not, and the check after it then fails.
            for (int guard = 0; guard < 20 && !triedAtLeast(round); ++guard) {
                // Jumps to the next due time, so the back-offs of four rounds do not have to be
                // lived through.
                if (const auto t = env.db->syncQueue().earliestPendingRetryAt())
                    clock->reach(*t);
                awaitTask(env.worker->triggerSync(true));
            }
            QVERIFY(triedAtLeast(round));
        }
        QCOMPARE(env.queueSize(), rows);
        const auto t = env.db->syncQueue().earliestPendingRetryAt();
        QVERIFY(t);
        // After the fourth failure a row waits 240 s. More than 200 s left shows that the back-off
        // alone could not empty the queue within the 30 s allowed below.
        QVERIFY(clock->now().secsTo(*t) > 200);

        // After this the test neither moves the clock nor triggers a pass: the worker has to
        // notice by itself that the backend is back.
        QVERIFY(env.backend->start());
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(env.queueSize() == 0, 30000);
        qInfo().noquote() << QStringLiteral("[measure] everything uploaded %1 s after the backend answered again")
                                 .arg(back.elapsed() / 1000.0, 0, 'f', 1);
        QCOMPARE(env.stored(QStringLiteral("product")).size(), 1);
        QCOMPARE(env.stored(QStringLiteral("sale")).size(), 3);
        QCOMPARE(env.stored(QStringLiteral("expense")).size(), 1);
    }

    void lossyNetworkStillUploadsEverythingOnce()
    {
        // The worker is started further down, once the client goes through the relay. With the
        // default start it would talk to the backend directly.
        SyncEnv env(false);
        NetworkRelay relay(env.backend->server().port());
        relay.setRule(everyOtherLost);
        // Replaces the client by one that talks to the relay. The checks still read the backend
        // itself, so they see what was really stored.
        env.api = std::make_shared<ApiClient>(env.storage, relay.baseUrl());
        const QString store = env.storeId();
        // A new client has no store source yet. The store id is captured by value, so the function
        // does not depend on this local variable.
        env.api->setCurrentStoreSource([store] { return store; });
        env.worker->initialize(env.db, env.api, env.storage);

        const QString product = uuid();
        env.addProduct(product, 50);
        env.queueProductCreate(product, 50);
        QStringList sales;
        for (int i = 0; i < 6; ++i) {
            sales << uuid();
            env.recordSale(sales.last(), {{product, 2}});
        }
        const QString customer = uuid();
        CustomersTableCompanion c;
        c.id = customer;
        c.storeId = store;
        c.name = QStringLiteral("Awa");
        c.phone = QStringLiteral("1");
        c.createdAt = env.timers->clock;
        c.updatedAt = env.timers->clock;
        customersTable(*env.db).insert(c);
        env.queue(uuid(), QStringLiteral("customer"), QStringLiteral("create"), customer,
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                              {QStringLiteral("phone"), QStringLiteral("1")}});

        // With every second request lost, a row may need several tries with a back-off after each,
        // hence the large allowance.
        env.drainAll(200);
        QCOMPARE(env.queueSize(), 0);
        // Both kinds of loss must have happened; with a network that lost nothing, the counts
        // below would prove nothing.
        QVERIFY(relay.cutBeforeReaching() > 0);
        QVERIFY(relay.repliesLost() > 0);
        const auto products = env.stored(QStringLiteral("product"));
        QCOMPARE(products.size(), 1);
        // Six sales of 2 are 12, so 38 are left. A sale carried out, not answered and sent again
        // must not take its 2 off a second time.
        QCOMPARE(products.first().quantity, 50 - 12);
        QVERIFY(localProducts(*env.db).getById(products.first().id));
        const auto stored = env.stored(QStringLiteral("sale"));
        QCOMPARE(stored.size(), 6);
        // Also for a sale whose first reply was lost, the device ends with the id of the one
        // stored record.
        for (const auto &s : stored)
            QCOMPARE(env.db->sales().getSale(s.localId)->remoteId, std::optional<QString>(s.id));
        // One movement for each sale, although the sale and its movement are sent as separate
        // changes and either may have been repeated.
        QCOMPARE(env.stored(QStringLiteral("stock_movement")).size(), 6);
        const auto customers = env.stored(QStringLiteral("customer"));
        QCOMPARE(customers.size(), 1);
        QCOMPARE(customersTable(*env.db).getById(customer)->remoteId, std::optional<QString>(customers.first().id));
    }
};

KIVO_TEST_MAIN(TestSyncUpload)
#include "tst_sync_upload.moc"
