/*
 * Exercises the stock ledger against a real SQLite file: signed movements are written, the product
 * quantity and the upload queue are checked beside them, and the running sum of movements is
 * compared with the count that was asked for. Qt Test builds a fresh temporary directory and
 * database before every test and drops them afterwards, so tests share no rows. Time comes from a
 * millisecond member read through the database clock, which lets a test fix or move it and expect
 * exact timestamps. Direct SQL sets up and inspects rows around the ledger's own calls, so a
 * product's quantity and its ledger can be made to disagree on purpose.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/ledger_seeding.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {

// Whole seconds since the epoch. Movement times are kept in milliseconds and product updated_at in
// seconds, so tests multiply by 1000 for the first and use this as is for the second.
constexpr qint64 kT0 = 1'800'000'000;

// The query must name its result column n. The row is dereferenced unchecked, which holds for a
// COUNT query because it yields one row even over an empty table.
qint64 countOf(AppDatabase &db, const QString &sql, const QVariantList &args = {})
{
    return RawSql(db).selectOne(sql, args)->value("n").toLongLong();
}

// Every ledger row, in the order written, with every column.
QList<QVariantMap> ledgerRows(AppDatabase &db)
{
    // Ordering by rowid makes the write order part of any comparison, and selecting every column
    // means ids, times and sync states are compared as well as amounts.
    return RawSql(db).select("SELECT * FROM stock_movements ORDER BY rowid");
}

// "product:quantity" or "product:quantity:store" (store "s1" when left out).
QList<LedgerSeeding::Seed> seedsOf(const QStringList &texts)
{
    QList<LedgerSeeding::Seed> seeds;
    for (const QString &text : texts) {
        const QStringList parts = text.split(QLatin1Char(':'));
        // A missing store and an empty one differ: "p1:5" has two parts and gets store s1, while
        // "p4:2:" has three parts and keeps an empty store id, which is how a seed to be refused
        // is written.
        seeds.append({parts.value(0), parts.value(1).toLongLong(), parts.size() > 2 ? parts[2] : QString("s1")});
    }
    return seeds;
}

} // namespace

// Private slots are run by Qt Test as tests, with init and cleanup around each one and around each
// data row. A slot ending in _data feeds the test of the same name.
class TestStockLedger : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory, so it is destroyed first if the object goes away with both
    // still set.
    std::unique_ptr<AppDatabase> m_db;
    // The extra 250 ms shows the rounding: in seconds the same instant is exactly kT0, in
    // milliseconds the 250 must survive.
    qint64 m_nowMs = kT0 * 1000 + 250;

    AppDatabase &db() { return *m_db; }

    // Inserts the row directly and writes no movement, so the ledger balance stays 0 until a test
    // records or seeds something. The updated_at of 1 makes any later stamp by the ledger easy to
    // see.
    void addProduct(const QString &id, qint64 quantity, const QString &store = QStringLiteral("s1"))
    {
        RawSql(db()).insertMap("local_products", {{"id", id},
                                                  {"store_id", store},
                                                  {"cost_price", 100},
                                                  {"selling_price", 150},
                                                  {"quantity", quantity},
                                                  {"updated_at", 1}});
    }
    // The row must exist, since the result is dereferenced unchecked. The lookup is by id alone,
    // whatever the store.
    qint64 quantityOf(const QString &id)
    {
        return RawSql(db())
            .selectOne("SELECT quantity FROM local_products WHERE id = ?", {id})
            ->value("quantity")
            .toLongLong();
    }
    qint64 movements() { return countOf(db(), "SELECT COUNT(*) AS n FROM stock_movements"); }
    qint64 queueRows() { return countOf(db(), "SELECT COUNT(*) AS n FROM sync_queue"); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        // The same test object serves all tests, so a test that moved the clock would otherwise
        // leave its time to the next one.
        m_nowMs = kT0 * 1000 + 250;
        // The lambda reads the member at each call rather than copying it, so changing m_nowMs in
        // a test moves the database's time at once.
        m_db->setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
    }
    // The database is closed before its directory is removed, because an open file can keep the
    // directory from being deleted on some platforms.
    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    // ---- recording ------------------------------------------------------------------------

    void aMovementBeyondTheStockStopsTheQuantityAtZero()
    {
        // Row and ledger start in agreement at 3. Selling 5 then gives 3 - 5 = -2: the ledger
        // keeps that sum, while the product's quantity is held at 0.
        addProduct("p1", 3);
        db().stockLedger().seedOpeningBalance("p1", 3, "s1");
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 3);
        db().setStockLedgerActorId(QStringLiteral("emp-7"));

        QVERIFY(db().stockLedger().recordStockMovement(-5, "sale_S1_p1", "p1", "sale", QStringLiteral("S1"), "s1"));

        QCOMPARE(quantityOf("p1"), 0);
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), -2);
        // The lookup is by movement id and also returns rows already marked synced, as the seeding
        // tests rely on. Calling first needs a match, so a missing movement would break here
        // rather than compare as empty.
        const QVariantMap m = db().deadLetters().pendingStockMovements("sale_S1_p1").first();
        QCOMPARE(m["delta"].toLongLong(), -5);
        QCOMPARE(m["reason"].toString(), QStringLiteral("sale"));
        QCOMPARE(m["ref_id"].toString(), QStringLiteral("S1"));
        QVERIFY(m["unit_id"].isNull());
        QCOMPARE(m["created_at"].toLongLong(), m_nowMs);
        QCOMPARE(m["created_by"].toString(), QStringLiteral("emp-7"));
        QCOMPARE(m["sync_status"].toString(), QStringLiteral("pending_create"));
        // The product row is stamped in seconds, so the 250 ms seen in created_at above is dropped
        // here.
        QCOMPARE(RawSql(db())
                     .selectOne("SELECT updated_at FROM local_products WHERE id = 'p1'")
                     ->value("updated_at")
                     .toLongLong(),
                 kT0);

        // No filter is needed: the opening balance queues nothing, so the sale's entry is the one
        // row in the queue.
        const auto queued = RawSql(db()).selectOne("SELECT * FROM sync_queue");
        QCOMPARE(queued->value("id").toString(), QStringLiteral("stock_movement_sale_S1_p1"));
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("stock_movement"));
        QCOMPARE(queued->value("operation").toString(), QStringLiteral("create"));
        QCOMPARE(queued->value("local_id").toString(), QStringLiteral("sale_S1_p1"));
        // The queue entry carries the store but not the amount; local_id is what ties it to the
        // movement row.
        QCOMPARE(queued->value("payload").toString(), QStringLiteral("{\"storeId\":\"s1\"}"));
        QCOMPARE(queued->value("status").toString(), QStringLiteral("pending"));
        QCOMPARE(queued->value("max_attempts").toLongLong(), 5);

        // The ledger wins on a rebuild: the quantity stays 0, the balance is reported as is.
        QCOMPARE(db().stockLedger().rebuildStockFromLedger("s1", "p1"), -2);
        QCOMPARE(quantityOf("p1"), 0);
    }

    void theSameMovementIdTwiceHasOneEffect()
    {
        addProduct("p1", 10);
        // The optional arguments after the store are the time of the event, a note and a unit id,
        // in that order. The given time, five seconds before the clock, replaces the clock's time
        // in created_at.
        QVERIFY(db().stockLedger().recordStockMovement(4, "restock_R1", "p1", "restock", QStringLiteral("R1"), "s1",
                                                       QDateTime::fromMSecsSinceEpoch(kT0 * 1000 - 5000),
                                                       QStringLiteral("crate")));
        QVERIFY(!db().stockLedger().recordStockMovement(4, "restock_R1", "p1", "restock", QStringLiteral("R1"), "s1"));
        // The id alone decides: even with 9 instead of 4 the call returns false and changes
        // nothing, so the quantity stays at 10 + 4 = 14.
        QVERIFY(!db().stockLedger().recordStockMovement(9, "restock_R1", "p1", "restock", QStringLiteral("R1"), "s1"));
        QCOMPARE(quantityOf("p1"), 14);
        QCOMPARE(movements(), 1);
        QCOMPARE(queueRows(), 1);
        const QVariantMap m = db().deadLetters().pendingStockMovements("restock_R1").first();
        QCOMPARE(m["created_at"].toLongLong(), kT0 * 1000 - 5000);
        QCOMPARE(m["note"].toString(), QStringLiteral("crate"));
    }

    void aZeroDeltaWritesNothing()
    {
        addProduct("p1", 10);
        // The spy is created after the product is inserted, so that insert is not counted. A zero
        // delta must return false without even a change signal, or watchers would refresh for
        // nothing.
        QSignalSpy announced(&db(), &AppDatabase::tablesChanged);
        QVERIFY(!db().stockLedger().recordStockMovement(0, "restock_R1", "p1", "restock", QStringLiteral("R1"), "s1"));
        QCOMPARE(announced.count(), 0);
        QCOMPARE(movements(), 0);
        QCOMPARE(queueRows(), 0);
    }

    void oneMovementIsOneAnnouncementOfItsThreeTables()
    {
        addProduct("p1", 10);
        QSignalSpy announced(&db(), &AppDatabase::tablesChanged);
        QVERIFY(db().stockLedger().recordStockMovement(-1, "sale_S_p1", "p1", "sale", QStringLiteral("S"), "s1"));
        // The three writes belong to one transaction and are announced together. A signal per
        // table would let a listener react to part of the change.
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().value<QSet<QString>>(),
                 (QSet<QString>{"stock_movements", "local_products", "sync_queue"}));
    }

    void aProductNotStoredHereIsStillRecordedAndQueued()
    {
        // The quantity update has to match both id and store. Matching the id alone would take 2
        // from the other store's product and leave 8.
        addProduct("p1", 10, "s2"); // same id, another store: not touched
        QVERIFY(db().stockLedger().recordStockMovement(-2, "sale_S_p1", "p1", "sale", QStringLiteral("S"), "s1"));
        QCOMPARE(quantityOf("p1"), 10);
        QCOMPARE(movements(), 1);
        QCOMPARE(queueRows(), 1);
    }

    void aFailingWriteLeavesNothingBehind()
    {
        // The first call succeeds and brings the quantity to 1. The second uses a new id, so it
        // passes the repeated-id check and fails inside the database, which must undo the whole
        // step: quantity 1 rather than 2, and no transaction left open.
        addProduct("p1", 0);
        QVERIFY(db().stockLedger().recordStockMovement(1, "intake_u1", "p1", "intake", QStringLiteral("u1"), "s1",
                                                       std::nullopt, std::nullopt, QStringLiteral("u1")));
        // The same product, reason, reference and unit under another id breaks the dedupe index.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().stockLedger().recordStockMovement(
                                                    1, "intake_u1_again", "p1", "intake", QStringLiteral("u1"), "s1",
                                                    std::nullopt, std::nullopt, QStringLiteral("u1")));
        QCOMPARE(quantityOf("p1"), 1);
        QCOMPARE(movements(), 1);
        QCOMPARE(queueRows(), 1);
        QVERIFY(!db().inTransaction());
    }

    // Each row spoils one argument and keeps the others acceptable, so a failing row points at the
    // check that let it through. The last two cover the size limit on both signs.
    void badInputIsRefused_data()
    {
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<QString>("movementId");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("storeId");
        QTest::newRow("empty movement id") << qint64(1) << ""
                                           << "p1"
                                           << "restock"
                                           << "s1";
        QTest::newRow("movement id with a quote") << qint64(1) << "x'y"
                                                  << "p1"
                                                  << "restock"
                                                  << "s1";
        QTest::newRow("empty product id") << qint64(1) << "m1"
                                          << ""
                                          << "restock"
                                          << "s1";
        QTest::newRow("empty store id") << qint64(1) << "m1"
                                        << "p1"
                                        << "restock"
                                        << "";
        QTest::newRow("unknown reason") << qint64(1) << "m1"
                                        << "p1"
                                        << "theft"
                                        << "s1";
        QTest::newRow("delta past the cap") << qint64(1'000'000'000) << "m1"
                                            << "p1"
                                            << "restock"
                                            << "s1";
        QTest::newRow("negative delta past the cap") << qint64(-1'000'000'000) << "m1"
                                                     << "p1"
                                                     << "sale"
                                                     << "s1";
    }
    void badInputIsRefused()
    {
        QFETCH(qint64, delta);
        QFETCH(QString, movementId);
        QFETCH(QString, productId);
        QFETCH(QString, reason);
        QFETCH(QString, storeId);
        addProduct("p1", 5);
        // The exception type matters: bad arguments are reported as InvalidDataError, before any
        // of the three tables is touched.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().stockLedger().recordStockMovement(
                                                       delta, movementId, productId, reason, std::nullopt, storeId));
        QCOMPARE(quantityOf("p1"), 5);
        QCOMPARE(movements(), 0);
        QCOMPARE(queueRows(), 0);
    }

    // ---- sales ----------------------------------------------------------------------------

    void decrementWritesOneMovementPerSoldProduct()
    {
        addProduct("p1", 5);
        addProduct("p2", 5);
        // The movement id is built from the sale and the product, here sale_S1_p1. That is what
        // makes a repeated call for the same sale harmless, since the second write meets the
        // existing id. The product sold zero times gets no movement.
        db().stockLedger().decrementProductQuantities("s1", {{"p1", 2}, {"p2", 0}}, "S1");
        QCOMPARE(movements(), 1);
        const QVariantMap m = db().deadLetters().pendingStockMovements("sale_S1_p1").first();
        QCOMPARE(m["delta"].toLongLong(), -2);
        QCOMPARE(m["ref_id"].toString(), QStringLiteral("S1"));
        QCOMPARE(quantityOf("p1"), 3);
        QCOMPARE(quantityOf("p2"), 5);

        // Repeating the call for the same sale changes nothing.
        db().stockLedger().decrementProductQuantities("s1", {{"p1", 2}, {"p2", 0}}, "S1");
        QCOMPARE(quantityOf("p1"), 3);
        QCOMPARE(movements(), 1);
    }

    void decrementSumsRepeatedProducts()
    {
        addProduct("p1", 10);
        // Both lines map to the id sale_S1_p1, so writing them one by one would drop the second as
        // a repeat and leave 8. They have to be summed first: 2 + 3 = 5, one movement of -5,
        // quantity 5.
        db().stockLedger().decrementProductQuantities("s1", {{"p1", 2}, {"p1", 3}}, "S1");
        QCOMPARE(db().deadLetters().pendingStockMovements("sale_S1_p1").first()["delta"].toLongLong(), -5);
        QCOMPARE(quantityOf("p1"), 5);
    }

    void decrementRefusesANegativeQuantityBeforeWritingAnything()
    {
        addProduct("p1", 10);
        addProduct("p2", 10);
        try {
            // The good line comes first on purpose of order: p1 must still be 10 afterwards, which
            // shows that the whole list is checked before the first write.
            db().stockLedger().decrementProductQuantities("s1", {{"p1", 2}, {"p2", -1}}, "S1");
            QFAIL("accepted");
        } catch (const InvalidDataError &e) {
            QVERIFY2(e.message().contains("negative"), qPrintable(e.message()));
        }
        QCOMPARE(quantityOf("p1"), 10);
        QCOMPARE(movements(), 0);
        QCOMPARE(queueRows(), 0);
        // The sale id becomes part of the movement id, so a sale id with a space in it is refused
        // as well.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError,
                                 db().stockLedger().decrementProductQuantities("s1", {{"p1", 1}}, "bad id"));
        QCOMPARE(movements(), 0);
    }

    // ---- seeding --------------------------------------------------------------------------

    void openingBalance()
    {
        // An actor is set so that the null created_by below proves something: seeded rows are not
        // credited to whoever is signed in. No product row is needed for seeding either.
        db().setStockLedgerActorId(QStringLiteral("emp-1"));
        db().stockLedger().seedOpeningBalance("p1", 0, "s1");
        QCOMPARE(movements(), 0);
        db().stockLedger().seedOpeningBalance("p1", 7, "s1");
        QCOMPARE(movements(), 1);
        const QVariantMap m = db().deadLetters().pendingStockMovements("opening_p1").first();
        QCOMPARE(m["delta"].toLongLong(), 7);
        QCOMPARE(m["reason"].toString(), QStringLiteral("opening"));
        QCOMPARE(m["sync_status"].toString(), QStringLiteral("synced"));
        QCOMPARE(m["created_at"].toLongLong(), m_nowMs);
        QVERIFY(m["created_by"].isNull());
        QVERIFY(m["ref_id"].isNull());
        // The balance is already 7, so the difference is zero and no row is added.
        db().stockLedger().seedOpeningBalance("p1", 7, "s1");
        QCOMPARE(movements(), 1);
        QCOMPARE(queueRows(), 0); // seeded rows are never uploaded
    }

    // Seeding a product that has movements writes the difference between the count and the
    // ledger's sum. The restocks give 2 + 3 = 5, so a count of 5 writes nothing and a count of 8
    // writes a movement of 3.
    void reconcileMovement()
    {
        addProduct("p1", 0);
        db().stockLedger().recordStockMovement(2, "restock_a", "p1", "restock", QStringLiteral("a"), "s1");
        db().stockLedger().recordStockMovement(3, "restock_b", "p1", "restock", QStringLiteral("b"), "s1");
        const qint64 queuedBefore = queueRows();
        db().stockLedger().seedOpeningBalance("p1", 5, "s1");
        QCOMPARE(movements(), 2);
        db().stockLedger().seedOpeningBalance("p1", 8, "s1");
        QCOMPARE(movements(), 3);
        // The id contains the clock's milliseconds and a further number. The time alone could not
        // keep ids apart here, because the clock stands still for the whole test.
        const QString id = QStringLiteral("reconcile_p1_%1_2").arg(m_nowMs);
        const QVariantMap m = db().deadLetters().pendingStockMovements(id).first();
        QCOMPARE(m["delta"].toLongLong(), 3);
        QCOMPARE(m["reason"].toString(), QStringLiteral("reconcile"));
        QCOMPARE(m["note"].toString(), QStringLiteral("count set to 8 from outside the ledger"));
        QCOMPARE(m["sync_status"].toString(), QStringLiteral("synced"));
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 8);
        QCOMPARE(queueRows(), queuedBefore);
        // A second count in the same millisecond is a row of its own: the ledger still adds up.
        db().stockLedger().seedOpeningBalance("p1", 10, "s1");
        QCOMPARE(movements(), 4);
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 10);
        db().stockLedger().seedOpeningBalance("p1", 6, "s1");
        QCOMPARE(movements(), 5);
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 6);
    }

    // Many products seeded at once end with the same ledger rows, row for row and in the same
    // order, as each seeded alone in turn; movements already in the ledger are counted.
    void seedingManyAtOnceWritesWhatSeedingEachWrites_data()
    {
        QTest::addColumn<QStringList>("before"); // "product:delta" movements already recorded
        QTest::addColumn<QStringList>("seeds");
        QTest::newRow("new products, a zero count writes nothing")
            << QStringList{} << QStringList{"p1:5", "p2:0", "p3:7:s2"};
        // The p1 movements sum to 5 and need +3, p2 already matches and gets no row, p3 goes from
        // -2 to 0 with +2, and p4 is new and gets an opening balance.
        QTest::newRow("products with movements are reconciled")
            << QStringList{"p1:2", "p1:3", "p2:4", "p3:-2"} << QStringList{"p1:8", "p2:4", "p3:0", "p4:1"};
        // The batch has to count its own earlier seeds: p1 gets 5, then +3, then +2, and the
        // second p2 adds nothing. Using balances read once at the start would seed p1 wrongly.
        QTest::newRow("a product met again is reconciled with its own first seed")
            << QStringList{} << QStringList{"p1:5", "p2:1", "p1:8", "p1:10", "p2:1"};
        // Refused here are a malformed product id, a quantity one above the limit and an empty
        // store. The valid p1 and p2 among them must still be written, p2 as +8 from 1 to 9.
        QTest::newRow("a refused seed is skipped alone")
            << QStringList{"p2:1"}
            << QStringList{"p1:3", "bad id!:4", "p2:9", QString("p3:%1").arg(OpsCheck::kMaxQuantity + 1), "p4:2:"};
        QStringList many;
        QStringList earlier;
        // Mixes the cases across 1203 products: p5 has 2 and is counted at 5, so +3; p0 has 1 and
        // is counted at 0, so -1; p9 has no movement and a count of 0, so no row.
        for (int i = 0; i < 1203; ++i) {
            many << QString("p%1:%2").arg(i).arg(i % 9);
            if (i % 5 == 0)
                earlier << QString("p%1:%2").arg(i).arg(i % 4 + 1);
        }
        QTest::newRow("more products than one statement takes") << earlier << many;
    }
    void seedingManyAtOnceWritesWhatSeedingEachWrites()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, seeds);
        // The reference database lies in the same temporary directory and is closed when the test
        // returns, before cleanup removes the directory.
        AppDatabase alone(QDir(m_dir->path()).filePath("alone.sqlite"));
        // Both databases read the same clock. Otherwise created_at and the reconcile ids would
        // differ and the row comparison could not hold.
        alone.setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
        for (AppDatabase *target : {&db(), &alone}) {
            int n = 0;
            for (const QString &m : before) {
                const QStringList parts = m.split(QLatin1Char(':'));
                ++n;
                QVERIFY(target->stockLedger().recordStockMovement(parts[1].toLongLong(), QString("earlier_%1").arg(n),
                                                                  parts[0], "restock", QString("r%1").arg(n), "s1"));
            }
        }
        for (const LedgerSeeding::Seed &s : seedsOf(seeds)) {
            // Seeding one by one throws for a refused seed. Swallowing it and going on gives the
            // result the batch has to match by skipping that seed.
            try {
                alone.stockLedger().seedOpeningBalance(s.productId, s.quantity, s.storeId);
            } catch (const DatabaseError &) {
            }
        }
        // Taken after the earlier movements, which do queue, so that any growth from here on comes
        // from the seeds.
        const qint64 queued = queueRows();
        LedgerSeeding::seedOpeningBalances(db(), seedsOf(seeds));

        const QList<QVariantMap> once = ledgerRows(db());
        const QList<QVariantMap> each = ledgerRows(alone);
        QCOMPARE(once.size(), each.size());
        for (qsizetype i = 0; i < once.size(); ++i)
            QCOMPARE(once[i], each[i]);
        QVERIFY(once.size() > before.size()); // the seeds wrote something
        QCOMPARE(queueRows(), queued);        // seeded rows are never uploaded
        // Each product's ledger adds up to the last count it was given, however many counts
        // one batch brought it in the same millisecond.
        QHash<QString, qint64> last;
        // The filter repeats the refusals used in the data rows, so a refused seed sets no
        // expectation. A later count replaces an earlier one: for 5, 8 and 10 the expected balance
        // is 10. A new refused case in the data needs a matching condition here.
        for (const LedgerSeeding::Seed &s : seedsOf(seeds))
            if (!s.storeId.isEmpty() && s.quantity <= OpsCheck::kMaxQuantity && !s.productId.contains(QLatin1Char(' ')))
                last.insert(s.productId, s.quantity);
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            QCOMPARE(db().stockLedger().ledgerBalance(it.key()), it.value());
    }

    void seedingManyAtOnceAnnouncesTheLedgerOnce()
    {
        QSignalSpy changed(m_db.get(), &AppDatabase::tablesChanged);
        // Seeding inside a caller's transaction must join it, so that both products arrive in a
        // single signal instead of one each.
        db().transaction([&] { LedgerSeeding::seedOpeningBalances(db(), seedsOf({"p1:2", "p2:3"})); });
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed.first().first().value<QSet<QString>>().contains("stock_movements"));
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 2);
        QCOMPARE(db().stockLedger().ledgerBalance("p2"), 3);
        // Nothing to bring into line: nothing written.
        changed.clear();
        LedgerSeeding::seedOpeningBalances(db(), seedsOf({"p1:2", "p2:3"}));
        QCOMPARE(movements(), 2);
    }

    // ---- reads ----------------------------------------------------------------------------

    void theLedgerListsTheNewestHundred()
    {
        addProduct("p1", 0);
        db().transaction([&] {
            for (int i = 0; i < 150; ++i)
                db().stockLedger().recordStockMovement(1, QStringLiteral("restock_%1").arg(i), "p1", "restock",
                                                       QStringLiteral("r%1").arg(i), "s1",
                                                       QDateTime::fromMSecsSinceEpoch(1000 + i));
        });
        const auto list = db().stockLedger().stockMovementsFor("p1");
        QCOMPARE(list.size(), 100);
        QCOMPARE(list.first()["id"].toString(), QStringLiteral("restock_149"));
        QCOMPARE(list.last()["id"].toString(), QStringLiteral("restock_50"));
        // The balance sums all 150 movements and is not bound by the list's limit of 100. An
        // unknown product has a balance of 0 and an empty list, not an error.
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 150);
        QCOMPARE(db().stockLedger().ledgerBalance("nothing"), 0);
        QVERIFY(db().stockLedger().stockMovementsFor("nothing").isEmpty());
    }

    void rebuildSetsTheQuantityFromTheLedger()
    {
        addProduct("p1", 40);
        db().stockLedger().seedOpeningBalance("p1", 4, "s1"); // the ledger says 4, the row says 40
        // Moving the clock by 3000 ms makes the new stamp kT0 + 3 seconds, which shows that a
        // rebuild stamps the product row with its own time. It corrects local data and queues
        // nothing.
        m_nowMs += 3000;
        QCOMPARE(db().stockLedger().rebuildStockFromLedger("s1", "p1"), 4);
        QCOMPARE(quantityOf("p1"), 4);
        QCOMPARE(RawSql(db())
                     .selectOne("SELECT updated_at FROM local_products WHERE id = 'p1'")
                     ->value("updated_at")
                     .toLongLong(),
                 kT0 + 3);
        QCOMPARE(queueRows(), 0);
    }

    // ---- the catalogue --------------------------------------------------------------------

    void productListsLeaveOutInactiveProductsAndCountsDoNot()
    {
        // These rows are written out because addProduct gives every row the same updated_at and
        // cannot set is_active. Rows that leave is_active out count as active.
        RawSql(db()).insertMap("local_products", {{"id", "a"},
                                                  {"store_id", "s1"},
                                                  {"cost_price", 1},
                                                  {"selling_price", 2},
                                                  {"quantity", 1},
                                                  {"updated_at", 10}});
        RawSql(db()).insertMap("local_products", {{"id", "b"},
                                                  {"store_id", "s1"},
                                                  {"cost_price", 1},
                                                  {"selling_price", 2},
                                                  {"quantity", 1},
                                                  {"updated_at", 20}});
        // This row has the latest updated_at, so it would come first in the list if inactive
        // products were not left out.
        RawSql(db()).insertMap("local_products", {{"id", "off"},
                                                  {"store_id", "s1"},
                                                  {"cost_price", 1},
                                                  {"selling_price", 2},
                                                  {"quantity", 1},
                                                  {"is_active", 0},
                                                  {"updated_at", 30}});
        addProduct("elsewhere", 1, "s2");
        const auto list = db().stockLedger().getProductsForStore("s1");
        QCOMPARE(list.size(), 2);
        // The list runs from newest to oldest by updated_at, so b at 20 comes before a at 10.
        QCOMPARE(list.first().id, QStringLiteral("b"));
        // Counts a, b and the inactive product, but not the one in s2. A lookup by id finds the
        // inactive product too.
        QCOMPARE(db().stockLedger().countProductsForStore("s1"), 3);
        QVERIFY(db().stockLedger().getProduct("off").has_value());
        QVERIFY(!db().stockLedger().getProduct("none").has_value());
    }

    void aStockChangeReachesTheProductWatch()
    {
        addProduct("p1", 5);
        QObject owner;
        auto products = db().stockLedger().watchProductsForStore("s1", &owner);
        // Watch results arrive through the event loop, so the check keeps running it until the
        // value appears or time runs out. Seeing 5 first proves that the later 3 comes from the
        // movement and not from the first load.
        QTRY_COMPARE(products.value().size(), 1);
        QCOMPARE(products.value().first().quantity, 5);
        db().stockLedger().recordStockMovement(-2, "sale_S_p1", "p1", "sale", QStringLiteral("S"), "s1");
        QTRY_COMPARE(products.value().first().quantity, 3);
    }

    void insertingAProductSeedsItsOpeningBalance()
    {
        LocalProductsCompanion p;
        p.id = QStringLiteral("p1");
        p.storeId = QStringLiteral("s1");
        p.costPrice = qint64(100);
        p.sellingPrice = qint64(150);
        p.quantity = qint64(6);
        // The insert must write the row and its opening balance together, or the first rebuild
        // would set the quantity to 0.
        db().stockLedger().insertProduct(p);
        QCOMPARE(db().stockLedger().getProduct("p1")->quantity, 6);
        QCOMPARE(db().stockLedger().ledgerBalance("p1"), 6);
        QCOMPARE(queueRows(), 0);

        // Fields left unset in the companion are not changed, so editing the price leaves the
        // quantity at 6. The return value is the number of rows updated.
        LocalProductsCompanion edit;
        edit.sellingPrice = qint64(175);
        QCOMPARE(db().stockLedger().updateProductFields("p1", edit), 1);
        QCOMPARE(db().stockLedger().getProduct("p1")->sellingPrice, 175);

        // Negative quantities and prices are refused on insert and on update alike, and the stored
        // 6 and 175 stay as they were.
        LocalProductsCompanion bad = p;
        bad.quantity = qint64(-1);
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().stockLedger().insertProduct(bad));
        LocalProductsCompanion badPrice;
        badPrice.sellingPrice = qint64(-3);
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().stockLedger().updateProductFields("p1", badPrice));
        QCOMPARE(db().stockLedger().getProduct("p1")->quantity, 6);
        QCOMPARE(db().stockLedger().getProduct("p1")->sellingPrice, 175);
    }

    // The answer depends on the category of the store's product attributes: none at all or a food
    // category gives false, one phone entry gives true, and another store is unaffected. No
    // product rows are needed.
    void sellsPhones()
    {
        QVERIFY(!db().stockLedger().sellsPhones("s1"));
        RawSql(db()).insertMap("product_attributes", {{"product_id", "p1"},
                                                      {"store_id", "s1"},
                                                      {"category_id", "kivo.builtin.food"},
                                                      {"attributes_json", "{}"},
                                                      {"updated_at", 1}});
        QVERIFY(!db().stockLedger().sellsPhones("s1"));
        RawSql(db()).insertMap("product_attributes", {{"product_id", "p2"},
                                                      {"store_id", "s1"},
                                                      {"category_id", "kivo.builtin.phones"},
                                                      {"attributes_json", "{}"},
                                                      {"updated_at", 1}});
        QVERIFY(db().stockLedger().sellsPhones("s1"));
        QVERIFY(!db().stockLedger().sellsPhones("s2"));
    }
};

// The test class is declared in this source file, so its moc output has to be included after the
// class; without it the meta-object code for Q_OBJECT would be missing at link time.
KIVO_TEST_MAIN(TestStockLedger)
#include "tst_stock_ledger.moc"
