/*
 * Checks how AppDatabase handles queue rows it has given up on: moving them to dead letters,
 * listing, retrying and discarding them, plus sync cursors, the change from device ids to server
 * ids, and upload marks and look-ups. Each test starts on a new database in its own temporary
 * directory, acts through deadLetters(), syncQueue() or sales(), and then reads the result back
 * through them or with raw SQL. Time comes from m_nowMs, which tests move by hand, so stored times
 * can be compared exactly. The id tests seed one row per listed table and count by column which id
 * it holds.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {

// In seconds. Letter and cursor times are compared in milliseconds as kT0 * 1000, while the
// createdAt of queue rows is compared in seconds.
constexpr qint64 kT0 = 1'800'000'000;

// The statement must name its result column n and return a row, since the result is dereferenced
// unchecked. A plain COUNT(*) meets this even on an empty table, where it gives one row with 0.
qint64 countOf(AppDatabase &db, const QString &sql, const QVariantList &args = {})
{
    return RawSql(db).selectOne(sql, args)->value("n").toLongLong();
}

// Looks like a row that has used up its tries: in progress, 5 of 5 attempts, created 100 seconds
// before kT0. These values differ from what a retry must write, so a field that was carried over
// instead of reset shows up.
SyncQueueData queued(const QString &id, const QString &payload = QStringLiteral("{\"storeId\":\"s1\"}"))
{
    SyncQueueData row;
    row.id = id;
    row.entityType = QStringLiteral("customer");
    row.operation = QStringLiteral("create");
    row.localId = QStringLiteral("c1");
    row.payload = payload;
    row.status = QStringLiteral("in_progress");
    row.attempts = 5;
    row.maxAttempts = 5;
    row.createdAt = QDateTime::fromSecsSinceEpoch(kT0 - 100);
    return row;
}

// Where a device-made product id is stored, and how each table is seeded with it.
struct Holder {
    // Both are C strings, so a failing check can hand them to QVERIFY2 as its message.
    const char *table;
    const char *column;
};
// Every table listed here needs exactly one row from seedHolders, because the tests expect a count
// of 1 for the id after a rewrite. The first entry also serves alone as a spot check in
// anInvalidIdIsRefusedBeforeAnyRewrite.
const Holder kProductHolders[] = {{"product_attributes", "product_id"},    {"product_units", "product_id"},
                                  {"device_passports", "product_id"},      {"stock_movements", "product_id"},
                                  {"local_sale_items", "product_id"},      {"local_service_job_items", "product_id"},
                                  {"pending_photo_uploads", "product_id"}, {"invoice_items", "product_id"}};
// swap_transactions is listed twice, once for each of its unit columns, which is why checks over
// this list print the column and not the table.
const Holder kUnitHolders[] = {{"device_passports", "unit_id"},           {"swap_transactions", "incoming_unit_id"},
                               {"swap_transactions", "outgoing_unit_id"}, {"stock_movements", "unit_id"},
                               {"pending_photo_uploads", "unit_id"},      {"invoice_items", "unit_id"}};

// One row in every table that holds product or unit ids, for the product `p` and unit `u`.
void seedHolders(AppDatabase &db, const QString &tag, const QString &p, const QString &u)
{
    // The tag keeps two seeded sets apart where a key does not come from `p` or `u`: tag "1" gives
    // imei 351, sale1, j1, inv1 and sw1. Seeding twice in one test needs different tags, products
    // and units.
    RawSql(db).insertMap("product_attributes",
                         {{"product_id", p}, {"store_id", "s1"}, {"attributes_json", "{}"}, {"updated_at", 1}});
    RawSql(db).insertMap("product_units",
                         {{"id", u}, {"product_id", p}, {"store_id", "s1"}, {"created_at", 1}, {"updated_at", 1}});
    RawSql(db).insertMap("device_passports", {{"imei", "35" + tag},
                                              {"store_id", "s1"},
                                              {"unit_id", u},
                                              {"product_id", p},
                                              {"created_at", 1},
                                              {"updated_at", 1}});
    // The unit, the reason and ref_id matter here: aFailingTableIsSkippedAndTheOthersRewritten
    // inserts a second movement with the same three values under the server's product id to make
    // the rewrite collide.
    RawSql(db).insertMap("stock_movements", {{"id", "intake_" + u},
                                             {"store_id", "s1"},
                                             {"product_id", p},
                                             {"unit_id", u},
                                             {"delta", 1},
                                             {"reason", "intake"},
                                             {"ref_id", u},
                                             {"created_at", 1}});
    // The row's own id contains the product id too, but holding() compares only the product_id
    // column, so the key plays no part in the counts. The same goes for the photo row below.
    RawSql(db).insertMap("local_sale_items", {{"id", "sale" + tag + "_" + p},
                                              {"sale_id", "sale" + tag},
                                              {"product_id", p},
                                              {"product_name", "Phone"},
                                              {"quantity", 1},
                                              {"unit_price", 100},
                                              {"total_price", 100}});
    RawSql(db).insertMap("local_service_job_items",
                         {{"id", "ji" + tag}, {"job_id", "j" + tag}, {"product_id", p}, {"item_name", "Screen"}});
    RawSql(db).insertMap("pending_photo_uploads", {{"id", p + "_photo_front"},
                                                   {"store_id", "s1"},
                                                   {"product_id", p},
                                                   {"unit_id", u},
                                                   {"field_key", "photo"},
                                                   {"slot", "front"},
                                                   {"local_path", "/x.jpg"},
                                                   {"created_at", 1}});
    RawSql(db).insertMap(
        "invoice_items",
        {{"id", "ii" + tag}, {"invoice_id", "inv" + tag}, {"product_id", p}, {"unit_id", u}, {"item_name", "Phone"}});
    // One row carries the unit in both columns, so it serves both swap_transactions entries of
    // kUnitHolders. A rewrite that changed only one of the columns would fail the check for the
    // other.
    RawSql(db).insertMap("swap_transactions", {{"id", "sw" + tag},
                                               {"store_id", "s1"},
                                               {"swap_type", "swap"},
                                               {"incoming_unit_id", u},
                                               {"outgoing_unit_id", u},
                                               {"created_at", 1}});
}

// Table and column names cannot be bound as SQL parameters, so they are put into the text from the
// constant lists above; the id is a value and is bound.
qint64 holding(AppDatabase &db, const Holder &h, const QString &id)
{
    return countOf(db, QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE %2 = ?").arg(h.table, h.column), {id});
}

} // namespace

// Qt Test runs the private slots as tests and calls init and cleanup around each of them, and
// around each data row of saleLink. No test can rely on rows left by another.
class TestDeadLetters : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so that it is also destroyed before the directory if cleanup has not
    // run.
    std::unique_ptr<AppDatabase> m_db;
    // Milliseconds. The clock set in init reads this member at each call, so adding to it moves
    // the database's time at once.
    qint64 m_nowMs = kT0 * 1000;

    // Valid only between init and cleanup, as it dereferences m_db unchecked.
    AppDatabase &db() { return *m_db; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        m_nowMs = kT0 * 1000;
        // Captures `this` and not the value, so later changes to m_nowMs are seen. A test that
        // moved the time does not affect the next one, because the value is set back above.
        m_db->setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
    }
    void cleanup()
    {
        // The database goes first, so that the directory, which QTemporaryDir deletes from disk,
        // is not removed under a database object that still uses a file in it.
        m_db.reset();
        m_dir.reset();
    }

    // ---- dead letters ---------------------------------------------------------------------

    void aSecondMoveOfTheSameRowKeepsOneLetterWithTheNewerFailure()
    {
        db().deadLetters().moveToDeadLetter(queued("q1"), "first", QStringLiteral("s1"), 400);
        // Without this step both failures would have the same time, and a letter that kept its old
        // failed_at would pass unnoticed.
        m_nowMs += 5000;
        SyncQueueData again = queued("q1", "{\"storeId\":\"s1\",\"v\":2}");
        again.entityType = QStringLiteral("credit");
        // Everything but the row id differs from the first move, or is missing: payload, error,
        // entity type, store and status code. Each column then shows which of the two moves it was
        // taken from.
        db().deadLetters().moveToDeadLetter(again, "second", QStringLiteral("s2"), std::nullopt);

        const auto letters = db().deadLetters().loadDeadLetters(std::nullopt);
        QCOMPARE(letters.size(), 1);
        const QVariantMap letter = letters.first();
        QCOMPARE(letter["payload"].toString(), QStringLiteral("{\"storeId\":\"s1\",\"v\":2}"));
        QCOMPARE(letter["error"].toString(), QStringLiteral("second"));
        // The second move had no status code, so the 400 of the first must be cleared; left in
        // place, it would be read as belonging to the newer error.
        QVERIFY(letter["status_code"].isNull());
        QCOMPARE(letter["failed_at"].toLongLong(), kT0 * 1000 + 5000);
        // Who it was stays as first recorded.
        QCOMPARE(letter["entity_type"].toString(), QStringLiteral("customer"));
        QCOMPARE(letter["store_id"].toString(), QStringLiteral("s1"));
    }

    void theErrorIsCutToFiveHundredCharacters()
    {
        // 501 characters is the shortest text that must lose something: one character is dropped
        // and 500 stay.
        db().deadLetters().moveToDeadLetter(queued("q1"), QString(501, 'e'), std::nullopt);
        QCOMPARE(db().deadLetters().loadDeadLetters(std::nullopt).first()["error"].toString(), QString(500, 'e'));
        // The payload names store s1, yet the column is null, because no store was passed with the
        // move. The letter does not take its store from the payload.
        QVERIFY(db().deadLetters().loadDeadLetters(std::nullopt).first()["store_id"].isNull());
    }

    void theNewestHundredAreListedPerStore()
    {
        // One transaction around the 150 moves spares a commit for each of them.
        db().transaction([&] {
            for (int i = 0; i < 150; ++i) {
                // Each letter gets a millisecond of its own, so the newest-first order has no ties
                // and the first and last ids below are definite.
                m_nowMs = kT0 * 1000 + i;
                // Multiples of 3 go to s2: 0, 3, up to 147, which is 50 letters. The other 100 go
                // to s1.
                db().deadLetters().moveToDeadLetter(queued(QStringLiteral("q%1").arg(i)), "x",
                                                    i % 3 == 0 ? QStringLiteral("s2") : QStringLiteral("s1"));
            }
        });
        const auto all = db().deadLetters().loadDeadLetters(std::nullopt);
        QCOMPARE(all.size(), 100);
        QCOMPARE(all.first()["id"].toString(), QStringLiteral("q149"));
        // q149 down to q50 makes 100 letters; q49 is the first one left out.
        QCOMPARE(all.last()["id"].toString(), QStringLiteral("q50"));

        const auto s2 = db().deadLetters().loadDeadLetters(QStringLiteral("s2"));
        // Only 33 letters of s2, q51 to q147, are among the newest hundred overall. Getting all 50
        // shows that the store filter is applied before the limit and not to an already shortened
        // list.
        QCOMPARE(s2.size(), 50);
        for (const QVariantMap &letter : s2)
            QCOMPARE(letter["store_id"].toString(), QStringLiteral("s2"));
        QCOMPARE(s2.first()["id"].toString(), QStringLiteral("q147"));
        // Nothing is deleted: older letters stay stored.
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sync_dead_letter"), 150);
    }

    void retryPutsTheLetterBackIntoTheQueue()
    {
        db().deadLetters().moveToDeadLetter(queued("q1"), "boom", QStringLiteral("s1"), 422);
        // The minute's step separates the time of the retry from the time of the failure, so the
        // createdAt check below can tell which one was stored.
        m_nowMs += 60'000;
        db().deadLetters().retryDeadLetter("q1");
        QVERIFY(db().deadLetters().loadDeadLetters(std::nullopt).isEmpty());
        const auto pending = db().syncQueue().getPendingSyncItems();
        QCOMPARE(pending.size(), 1);
        const SyncQueueData row = pending.first();
        QCOMPARE(row.id, QStringLiteral("q1"));
        QCOMPARE(row.entityType, QStringLiteral("customer"));
        QCOMPARE(row.operation, QStringLiteral("create"));
        QCOMPARE(row.localId, QStringLiteral("c1"));
        QCOMPARE(row.payload, QStringLiteral("{\"storeId\":\"s1\"}"));
        QCOMPARE(row.status, QStringLiteral("pending"));
        // Back from 5 to 0. With the old count kept, the row would return with its 5 attempts
        // already used up.
        QCOMPARE(row.attempts, 0);
        // The time of the retry, kT0 + 60, not the original kT0 - 100: the row counts as newly
        // queued.
        QCOMPARE(row.createdAt.toSecsSinceEpoch(), kT0 + 60);
        QVERIFY(!row.nextRetryAt.has_value());
    }

    // A queue row of the same id was queued after the letter was given up: it is the newer
    // change, so the retry never puts the older data back over it; the letter is dropped.
    void retryNeverReplacesANewerQueuedRow()
    {
        db().deadLetters().moveToDeadLetter(queued("q1"), "boom", QStringLiteral("s1"));
        m_nowMs += 5'000;
        SyncQueueCompanion newer;
        newer.id = QStringLiteral("q1");
        newer.entityType = QStringLiteral("customer");
        newer.operation = QStringLiteral("update");
        newer.localId = QStringLiteral("c1");
        newer.payload = QStringLiteral("{\"storeId\":\"s1\",\"name\":\"newer\"}");
        db().syncQueue().enqueueSync(newer);
        // Gives the queued row a retry time and 2 attempts, two values that a retry normally
        // resets. If the retry wrote over this row, the comparison below would show it in these
        // fields as well as in the payload.
        db().syncQueue().updateSyncItem("q1", QDateTime::fromSecsSinceEpoch(kT0 + 999), "pending", 2);
        // All columns are read, so the test also notices a change to a field it does not name.
        const auto before = RawSql(db()).selectOne("SELECT * FROM sync_queue WHERE id = 'q1'");
        db().deadLetters().retryDeadLetter("q1");
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sync_queue"), 1);
        const auto row = RawSql(db()).selectOne("SELECT * FROM sync_queue WHERE id = 'q1'");
        QCOMPARE(*row, *before);
        QVERIFY(db().deadLetters().loadDeadLetters(std::nullopt).isEmpty());
    }

    void retryOrDiscardOfAnUnknownLetterDoesNothing()
    {
        db().deadLetters().retryDeadLetter("nope");
        db().deadLetters().discardDeadLetter("nope");
        // An unknown id must not leave a queue row behind that was built from nothing.
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sync_queue"), 0);
    }

    void discardRemovesTheLetterAndQueuesNothing()
    {
        db().deadLetters().moveToDeadLetter(queued("q1"), "boom", QStringLiteral("s1"));
        db().deadLetters().moveToDeadLetter(queued("q2"), "boom", QStringLiteral("s1"));
        db().deadLetters().discardDeadLetter("q1");
        const auto letters = db().deadLetters().loadDeadLetters(std::nullopt);
        QCOMPARE(letters.size(), 1);
        QCOMPARE(letters.first()["id"].toString(), QStringLiteral("q2"));
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sync_queue"), 0);
        // Two letters were moved and one discarded, so the health count of dead rows is 1.
        QCOMPARE(db().syncQueue().syncHealth().dead, 1);
    }

    // ---- cursors --------------------------------------------------------------------------

    void cursorsArePerStoreAndCollection()
    {
        // A pair never written has no cursor, just like a pair whose cursor was cleared, as shown
        // below.
        QVERIFY(!db().deadLetters().readCursor("s1", "products").has_value());
        // The three pairs overlap on purpose: s1/products shares its store with the second and its
        // collection with the third. Keyed by store or by collection alone, one write would
        // replace another.
        db().deadLetters().writeCursor("s1", "products", QStringLiteral("c-1"));
        db().deadLetters().writeCursor("s1", "sales", QStringLiteral("c-9"));
        db().deadLetters().writeCursor("s2", "products", QStringLiteral("c-5"));
        QCOMPARE(*db().deadLetters().readCursor("s1", "products"), QStringLiteral("c-1"));
        QCOMPARE(*db().deadLetters().readCursor("s1", "sales"), QStringLiteral("c-9"));
        QCOMPARE(*db().deadLetters().readCursor("s2", "products"), QStringLiteral("c-5"));

        m_nowMs += 1234;
        db().deadLetters().writeCursor("s1", "products", std::nullopt); // the server said the cursor expired
        QVERIFY(!db().deadLetters().readCursor("s1", "products").has_value());
        const auto row =
            RawSql(db()).selectOne("SELECT * FROM sync_cursors WHERE store_id = 's1' AND collection = 'products'");
        // Clearing keeps the row and stores null in it, with the new time, so when the cursor was
        // dropped stays on record. That is why three rows are still counted below.
        QVERIFY(row->value("cursor").isNull());
        QCOMPARE(row->value("updated_at").toLongLong(), kT0 * 1000 + 1234);
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sync_cursors"), 3);
    }

    // ---- id rewrites ----------------------------------------------------------------------

    void aServerProductIdReplacesTheDeviceIdEverywhere()
    {
        seedHolders(db(), "1", "dev-p1", "dev-u1");
        // The second set names another product and unit and must come through untouched.
        seedHolders(db(), "2", "other-p", "other-u");
        const QString server = QStringLiteral("5f0c2a4e-1b2c-4d3e-8f90-a1b2c3d4e5f6");

        db().transaction([&] { db().deadLetters().remapProductId("dev-p1", server); });

        for (const Holder &h : kProductHolders) {
            // Three counts per table: no row keeps the device id, exactly one has the server id,
            // and the other product still has its own. An update that forgot its id filter would
            // be caught by the last one, with 0 instead of 1.
            QVERIFY2(holding(db(), h, "dev-p1") == 0, h.table);
            QVERIFY2(holding(db(), h, server) == 1, h.table);
            QVERIFY2(holding(db(), h, "other-p") == 1, h.table);
        }
    }

    // The id change reaches the rows given up while they named the old id, so that a retry
    // sends them under the server's id.
    void theIdChangeReachesTheDeadLetters()
    {
        // Here only local_id names the product, since the payload has no product id. Rewriting
        // payloads alone would miss this letter.
        SyncQueueData details = queued("product_attributes_dev-p1", "{\"storeId\":\"s1\"}");
        details.entityType = QStringLiteral("product_attributes");
        details.localId = QStringLiteral("dev-p1");
        db().deadLetters().moveToDeadLetter(details, "DEPENDENCY_FAILED", QStringLiteral("s1"));
        // The opposite case: the product appears only inside the payload, and local_id is the
        // restock's own id.
        SyncQueueData restock = queued("restock-1", "{\"storeId\":\"s1\",\"productId\":\"dev-p1\",\"quantity\":2}");
        restock.entityType = QStringLiteral("restock");
        restock.localId = QStringLiteral("restock-1");
        db().deadLetters().moveToDeadLetter(restock, "boom", QStringLiteral("s1"));
        // Names the unit in both places, so both must change.
        SyncQueueData unit = queued("product_unit_dev-u1", "{\"storeId\":\"s1\",\"unitId\":\"dev-u1\"}");
        unit.entityType = QStringLiteral("product_unit");
        unit.localId = QStringLiteral("dev-u1");
        db().deadLetters().moveToDeadLetter(unit, "boom", QStringLiteral("s1"));
        // Names a different product and keeps the local id c1, so neither rewrite may touch it.
        SyncQueueData other = queued("other", "{\"storeId\":\"s1\",\"productId\":\"other-p\"}");
        db().deadLetters().moveToDeadLetter(other, "boom", QStringLiteral("s1"));

        db().transaction([&] {
            db().deadLetters().remapProductId("dev-p1", "srv-p1");
            db().deadLetters().remapUnitId("dev-u1", "srv-u1");
        });

        // Looks letters up by their first ids, some of which contain the device id. Finding them
        // after the rewrite shows that a letter's own id is left as it was.
        const auto letter = [&](const char *id) {
            return *RawSql(db()).selectOne("SELECT local_id, payload FROM sync_dead_letter WHERE id = ?",
                                           {QString::fromLatin1(id)});
        };
        QCOMPARE(letter("product_attributes_dev-p1").value("local_id").toString(), QStringLiteral("srv-p1"));
        // Compared as exact text, so key order and the number must survive the rewrite. Writing
        // the payload out with sorted keys would put productId before storeId and fail here.
        QCOMPARE(letter("restock-1").value("payload").toString(),
                 QStringLiteral("{\"storeId\":\"s1\",\"productId\":\"srv-p1\",\"quantity\":2}"));
        QCOMPARE(letter("product_unit_dev-u1").value("local_id").toString(), QStringLiteral("srv-u1"));
        QCOMPARE(letter("product_unit_dev-u1").value("payload").toString(),
                 QStringLiteral("{\"storeId\":\"s1\",\"unitId\":\"srv-u1\"}"));
        QCOMPARE(letter("other").value("payload").toString(),
                 QStringLiteral("{\"storeId\":\"s1\",\"productId\":\"other-p\"}"));
        QCOMPARE(letter("other").value("local_id").toString(), QStringLiteral("c1"));
    }

    void aServerUnitIdReplacesTheDeviceIdEverywhere()
    {
        seedHolders(db(), "1", "p1", "dev-u1");
        seedHolders(db(), "2", "p2", "other-u");
        // Called without a surrounding transaction, unlike the product test, so the rewrite must
        // also work on its own.
        db().deadLetters().remapUnitId("dev-u1", "srv-u1");
        for (const Holder &h : kUnitHolders) {
            QVERIFY2(holding(db(), h, "dev-u1") == 0, h.column);
            QVERIFY2(holding(db(), h, "srv-u1") == 1, h.column);
            QVERIFY2(holding(db(), h, "other-u") == 1, h.column);
        }
    }

    void idRewritesAreAllOrNothingWithTheCallersTransaction()
    {
        seedHolders(db(), "1", "dev-p1", "dev-u1");
        // Passes only if the error thrown inside leaves transaction() as a std::runtime_error: the
        // rollback must not swallow it, or the caller would take the change as stored.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db().transaction([&] {
            db().deadLetters().remapProductId("dev-p1", "srv-p1");
            db().deadLetters().remapUnitId("dev-u1", "srv-u1");
            throw std::runtime_error("the server id could not be stored");
        }));
        // Both rewrites had run before the throw, so finding the old ids in every listed table and
        // column shows that both were undone.
        for (const Holder &h : kProductHolders)
            QVERIFY2(holding(db(), h, "dev-p1") == 1, h.table);
        for (const Holder &h : kUnitHolders)
            QVERIFY2(holding(db(), h, "dev-u1") == 1, h.column);
    }

    void aFailingTableIsSkippedAndTheOthersRewritten()
    {
        seedHolders(db(), "1", "dev-p1", "u1");
        // The server's product already has the same intake movement: rewriting this one would
        // break the movement dedupe index, so that table keeps the old id.
        RawSql(db()).insertMap("stock_movements", {{"id", "intake_u1_srv"},
                                                   {"store_id", "s1"},
                                                   {"product_id", "srv-p1"},
                                                   {"unit_id", "u1"},
                                                   {"delta", 1},
                                                   {"reason", "intake"},
                                                   {"ref_id", "u1"},
                                                   {"created_at", 1}});
        // The conflict in one table must not escape as an exception, nor undo the tables that
        // could be rewritten: the transaction still commits.
        db().transaction([&] { db().deadLetters().remapProductId("dev-p1", "srv-p1"); });
        for (const Holder &h : kProductHolders) {
            // This table's seeded row still names dev-p1, so its count stays 1 where the other
            // tables reach 0.
            if (QLatin1String(h.table) == QLatin1String("stock_movements"))
                QCOMPARE(holding(db(), h, "dev-p1"), 1);
            else
                QVERIFY2(holding(db(), h, "dev-p1") == 0, h.table);
        }
    }

    void equalIdsRunNoStatement()
    {
        seedHolders(db(), "1", "p1", "u1");
        // Created after the seeding, so only announcements made by the two rewrites are counted.
        QSignalSpy announced(&db(), &AppDatabase::tablesChanged);
        db().deadLetters().remapProductId("p1", "p1");
        db().deadLetters().remapUnitId("u1", "u1");
        QCOMPARE(announced.count(), 0);
    }

    void anInvalidIdIsRefusedBeforeAnyRewrite()
    {
        seedHolders(db(), "1", "p1", "u1");
        // An empty id and an id with a space are both refused with InvalidDataError. Written to
        // the tables, such an id would replace a usable one.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().deadLetters().remapProductId("p1", ""));
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().deadLetters().remapUnitId("u1", "a b"));
        // The first table of each list stands for the rest: its row still has the old id.
        QCOMPARE(holding(db(), kProductHolders[0], "p1"), 1);
        QCOMPARE(holding(db(), kUnitHolders[0], "u1"), 1);
    }

    // ---- upload marks and look-ups --------------------------------------------------------

    void uploadMarks()
    {
        // The row is inserted without a sync_status, so the value read below can be told to come
        // from the mark. It is the only job, which is why that query needs no id.
        RawSql(db()).insertMap("local_service_jobs", {{"id", "j1"}, {"store_id", "s1"}});
        db().deadLetters().markJobSynced("j1");
        QCOMPARE(RawSql(db()).selectOne("SELECT sync_status FROM local_service_jobs")->value("sync_status").toString(),
                 QStringLiteral("synced"));

        RawSql(db()).insertMap("stock_movements", {{"id", "m1"},
                                                   {"store_id", "s1"},
                                                   {"product_id", "p1"},
                                                   {"delta", 1},
                                                   {"reason", "restock"},
                                                   {"created_at", 1}});
        // Differs from m1 only in its id, and both are found below, so movements without a unit
        // and a ref are not taken for duplicates of each other.
        RawSql(db()).insertMap("stock_movements", {{"id", "m2"},
                                                   {"store_id", "s1"},
                                                   {"product_id", "p1"},
                                                   {"delta", 1},
                                                   {"reason", "restock"},
                                                   {"created_at", 1}});
        db().deadLetters().markStockMovementSynced("m1");
        db().deadLetters().abandonStockMovement("m2");
        // Despite its name, pendingStockMovements returns the movement with this id whatever its
        // status, here one already synced and below one abandoned. An unknown id gives an empty
        // list.
        QCOMPARE(db().deadLetters().pendingStockMovements("m1").first()["sync_status"].toString(),
                 QStringLiteral("synced"));
        QCOMPARE(db().deadLetters().pendingStockMovements("m2").first()["sync_status"].toString(),
                 QStringLiteral("abandoned"));
        QVERIFY(db().deadLetters().pendingStockMovements("m3").isEmpty());
    }

    void aSyncedRefundBringsItsSettledCreditsBackToSynced()
    {
        QVERIFY(db().sales().insertSaleRefund(500, "r1", std::nullopt, QDateTime::fromSecsSinceEpoch(kT0), true,
                                              "sale1", "s1"));
        RawSql(db()).insertMap("credit_transactions_table", {{"id", "cr1"},
                                                             {"store_id", "s1"},
                                                             {"customer_id", "c1"},
                                                             {"original_amount", 500},
                                                             {"remaining_balance", 500},
                                                             {"sync_status", "synced"},
                                                             {"credit_date", kT0},
                                                             {"updated_at", kT0},
                                                             {"sale_id", "sale1"}});
        // A credit of another sale, there to show that the reversal goes by sale.
        RawSql(db()).insertMap("credit_transactions_table", {{"id", "cr2"},
                                                             {"store_id", "s1"},
                                                             {"customer_id", "c1"},
                                                             {"original_amount", 70},
                                                             {"remaining_balance", 70},
                                                             {"sync_status", "synced"},
                                                             {"credit_date", kT0},
                                                             {"updated_at", kT0},
                                                             {"sale_id", "sale2"}});
        // The result is the number of credits reversed: cr1 belongs to sale1, cr2 does not. This
        // has to run before the refund is marked, as the mark is tested on a credit that the
        // reversal has already settled.
        QCOMPARE(db().sales().reverseCreditsForSale("sale1"), 1);
        db().deadLetters().markRefundSynced("r1", "srv-r1");
        const auto refund = RawSql(db()).selectOne("SELECT * FROM sale_refunds_table WHERE id = 'r1'");
        QCOMPARE(refund->value("sync_status").toString(), QStringLiteral("synced"));
        QCOMPARE(refund->value("remote_id").toString(), QStringLiteral("srv-r1"));
        QCOMPARE(RawSql(db())
                     .selectOne("SELECT sync_status FROM credit_transactions_table WHERE id = 'cr1'")
                     ->value("sync_status")
                     .toString(),
                 QStringLiteral("synced"));
    }

    void recoverMovementProductId()
    {
        RawSql(db()).insertMap(
            "product_units",
            {{"id", "u1"}, {"product_id", "p-real"}, {"store_id", "s1"}, {"created_at", 1}, {"updated_at", 1}});
        // All three movements name p-gone and differ only in their unit: one that exists, none at
        // all, and one with no row in product_units.
        auto movement = [&](const QString &id, const QVariant &unit) {
            RawSql(db()).insertMap("stock_movements", {{"id", id},
                                                       {"store_id", "s1"},
                                                       {"product_id", "p-gone"},
                                                       {"unit_id", unit},
                                                       {"delta", -1},
                                                       {"reason", "write_off"},
                                                       {"created_at", 1}});
        };
        movement("m-unit", "u1");
        // An empty QVariant is stored as null, so this movement has no unit to look up.
        movement("m-none", QVariant());
        movement("m-lost", "u-gone");
        QCOMPARE(db().deadLetters().recoverMovementProductId("m-unit"), std::optional<QString>("p-real"));
        // The product found through the unit is not only returned but also written to the
        // movement, so a later read gets it without another recovery.
        QCOMPARE(db().deadLetters().pendingStockMovements("m-unit").first()["product_id"].toString(),
                 QStringLiteral("p-real"));
        QVERIFY(!db().deadLetters().recoverMovementProductId("m-none").has_value());
        QVERIFY(!db().deadLetters().recoverMovementProductId("m-lost").has_value());
        // When nothing can be recovered, the movement keeps the product id it had and is not
        // blanked.
        QCOMPARE(db().deadLetters().pendingStockMovements("m-lost").first()["product_id"].toString(),
                 QStringLiteral("p-gone"));
    }

    void expenseRemoteId()
    {
        RawSql(db()).insertMap("local_expenses",
                               {{"id", "e1"}, {"store_id", "s1"}, {"category", "rent"}, {"amount", 10}});
        RawSql(db()).insertMap(
            "local_expenses",
            {{"id", "e2"}, {"store_id", "s1"}, {"category", "rent"}, {"amount", 10}, {"remote_id", "srv-e2"}});
        // No value means either that the expense has no remote id, as with e1, or that there is no
        // such expense, as with e9. A caller cannot tell the two apart from the result.
        QVERIFY(!db().deadLetters().expenseRemoteId("e1").has_value());
        QCOMPARE(db().deadLetters().expenseRemoteId("e2"), std::optional<QString>("srv-e2"));
        QVERIFY(!db().deadLetters().expenseRemoteId("e9").has_value());
    }

    void saleLink_data()
    {
        // Qt Test runs saleLink once for each row below. An empty QVariant as expectedRemote means
        // that no remote id is expected.
        QTest::addColumn<QVariant>("remoteId");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("expectedRemote");
        QTest::addColumn<bool>("stillComing");
        // The remote id is trimmed: " srv-1 " comes back as "srv-1". An id of blanks only, as in
        // the next row, counts as none.
        QTest::newRow("uploaded") << QVariant(" srv-1 ") << "synced" << QVariant("srv-1") << true;
        QTest::newRow("blank remote, pending") << QVariant("  ") << "pending_create" << QVariant() << true;
        QTest::newRow("no remote, pending") << QVariant() << "pending_create" << QVariant() << true;
        // stillComing is false for the statuses sync_failed and abandoned, and true for a sale
        // that is pending or already uploaded.
        QTest::newRow("failed") << QVariant() << "sync_failed" << QVariant() << false;
        QTest::newRow("abandoned") << QVariant("") << "abandoned" << QVariant() << false;
    }
    void saleLink()
    {
        QFETCH(QVariant, remoteId);
        QFETCH(QString, status);
        QFETCH(QVariant, expectedRemote);
        QFETCH(bool, stillComing);
        RawSql(db()).insertMap("local_sales", {{"id", "sale1"},
                                               {"store_id", "s1"},
                                               {"subtotal", 10},
                                               {"grand_total", 10},
                                               {"remote_id", remoteId},
                                               {"sync_status", status}});
        const SaleLink link = db().deadLetters().saleLink("sale1");
        QCOMPARE(link.stillComing, stillComing);
        // Checked before the value, so that a missing or an unexpected id fails here and the
        // dereference below is reached only when there is an id.
        QCOMPARE(link.remoteId.has_value(), expectedRemote.isValid());
        if (link.remoteId)
            QCOMPARE(*link.remoteId, expectedRemote.toString());
        // An unknown sale gives a default SaleLink and not an error.
        QCOMPARE(db().deadLetters().saleLink("missing"), SaleLink{});
    }

    void pendingStoreSettingsMergesQueuedEdits()
    {
        auto queue = [&](const QString &id, const QString &payload) {
            SyncQueueCompanion row;
            row.id = id;
            row.entityType = QStringLiteral("store_settings");
            row.operation = QStringLiteral("update");
            row.localId = QStringLiteral("s1");
            row.payload = payload;
            db().syncQueue().enqueueSync(row);
        };
        // Two edits of the same store under different row ids. The first sets businessType to null
        // and the second sets it to retail, so the merge has to combine fields and not just pick
        // one row.
        queue("store_settings_s1", "{\"storeId\":\"s1\",\"currency\":\"XAF\",\"businessType\":null}");
        queue("store_settings_s1b", "{\"storeId\":\"s1\",\"businessType\":\"retail\"}");
        queue("store_settings_s2", "{\"storeId\":\"s2\"}");
        queue("store_settings_x", "{\"currency\":\"EUR\"}"); // no store: skipped
        // Spoiled directly in the table after it was queued, so that the reading side meets text
        // that does not parse. It must skip that row without losing the settings of s1.
        RawSql(db()).execute("UPDATE sync_queue SET payload = 'not json' WHERE id = 'store_settings_s2'");
        const auto settings = db().deadLetters().pendingStoreSettings();
        QCOMPARE(settings.keys(), QStringList{"s1"});
        // currency comes from the first edit, which the second does not mention, and businessType
        // from the second, in place of the null. storeId serves as the key and is left out of the
        // merged settings.
        QCOMPARE(settings["s1"], (QVariantMap{{"currency", "XAF"}, {"businessType", "retail"}}));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file: its
// generated code must be compiled where the class is visible.
KIVO_TEST_MAIN(TestDeadLetters)
#include "tst_dead_letters.moc"
