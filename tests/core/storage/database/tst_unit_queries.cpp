// Serialised units, device passports and swaps as stored rows.
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"
#include "core/storage/database/unit_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace {

// Rows built here share product p1, so only the store, IMEI and status can set two of them apart.
// Leaving out the IMEI passes an invalid QVariant rather than an empty string.
QVariantMap unitRow(const QString &id, const QVariant &imei = {}, const QString &store = "s1",
                    const QString &status = "in_stock")
{
    return {{"id", id}, {"product_id", "p1"}, {"store_id", store}, {"imei", imei}, {"status", status}};
}

// Ids keep the order of the rows, so comparing the result with a list checks sorting as well as
// membership. Passports are told apart by IMEI, which is why the key can be changed.
QStringList idsOf(const QList<QVariantMap> &rows, const char *key = "id")
{
    QStringList ids;
    for (const QVariantMap &r : rows)
        ids << r.value(QLatin1String(key)).toString();
    return ids;
}

} // namespace

// Every test works on its own database file in a fresh temporary directory, under a clock that
// moves only when the test moves it, so timestamps can be compared exactly.
class TestUnitQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory so that it is destroyed before it; the database file lives
    // inside that directory.
    std::unique_ptr<AppDatabase> m_db;
    // Milliseconds since the epoch. The clock lambda reads this member on each call, so adding to
    // it moves time forward for the next write.
    qint64 m_nowMs = 1'800'000'000'000;

    // Usable only between init() and cleanup(); outside them the pointer is null.
    AppDatabase &db() { return *m_db; }

private slots:
    // Qt Test calls this before each test function, and before each data row of a data-driven one,
    // so no rows carry over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        // One test object serves all the tests, so a clock moved by an earlier one has to be put
        // back.
        m_nowMs = 1'800'000'000'000;
        m_db->setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
    }
    void cleanup()
    {
        // The database goes first so its file is no longer open when the directory is removed;
        // some platforms refuse to delete an open file.
        m_db.reset();
        m_dir.reset();
    }

    // ---- units --------------------------------------------------------------------------------

    void aNewUnitTakesItsDefaults()
    {
        db().units().upsertUnit({{"id", "u1"}, {"product_id", "p1"}, {"store_id", "s1"}});
        const QVariantMap u = db().units().loadUnit("u1").value();
        QCOMPARE(u.value("cost_price").toLongLong(), 0);
        QCOMPARE(u.value("attributes_json").toString(), QString("{}"));
        QCOMPARE(u.value("status").toString(), QString("in_stock"));
        QCOMPARE(u.value("acquired_from").toString(), QString("new"));
        QCOMPARE(u.value("sync_status").toString(), QString("pending_create"));
        QCOMPARE(u.value("created_at").toLongLong(), m_nowMs);
        QVERIFY(!db().units().loadUnit("none"));
    }

    void upsertUnitKeepsProductStoreAndCreationTime()
    {
        db().units().upsertUnit({{"id", "u1"}, {"product_id", "p1"}, {"store_id", "s1"}, {"created_at", qint64(5)}});
        // Moving the clock lets the updated_at check below tell the second write from the first.
        m_nowMs += 1000;
        // Product, store and creation time all differ from the first write, so the checks show
        // that the stored values won: p1, s1 and 5 stay, while price and note are taken over.
        db().units().upsertUnit({{"id", "u1"},
                                 {"product_id", "p2"},
                                 {"store_id", "s2"},
                                 {"selling_price", 900},
                                 {"note", "scratched"},
                                 {"created_at", qint64(99)}});
        const QVariantMap u = db().units().loadUnit("u1").value();
        QCOMPARE(u.value("product_id").toString(), QString("p1"));
        QCOMPARE(u.value("store_id").toString(), QString("s1"));
        QCOMPARE(u.value("created_at").toLongLong(), 5);
        QCOMPARE(u.value("selling_price").toLongLong(), 900);
        QCOMPARE(u.value("note").toString(), QString("scratched"));
        QCOMPARE(u.value("sync_status").toString(), QString("pending_update"));
        QCOMPARE(u.value("updated_at").toLongLong(), m_nowMs);
    }

    // The second unit is in stock in each row, with the same IMEI. Only the same store with the
    // first unit still in stock is a clash; changing the store or selling the first unit lifts it.
    void oneStoreHoldsAnImeiInStockOnce_data()
    {
        QTest::addColumn<QString>("secondStore");
        QTest::addColumn<QString>("firstStatus");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same store, both in stock") << "s1"
                                                   << "in_stock" << false;
        QTest::newRow("other store") << "s2"
                                     << "in_stock" << true;
        QTest::newRow("first one sold") << "s1"
                                        << "sold" << true;
    }
    void oneStoreHoldsAnImeiInStockOnce()
    {
        QFETCH(QString, secondStore);
        QFETCH(QString, firstStatus);
        QFETCH(bool, accepted);
        db().units().upsertUnit(unitRow("u1", "356938035643809", "s1", firstStatus));
        if (accepted) {
            db().units().upsertUnit(unitRow("u2", "356938035643809", secondStore));
            QVERIFY(db().units().loadUnit("u2"));
        } else {
            QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                     db().units().upsertUnit(unitRow("u2", "356938035643809", secondStore)));
            // The refused write must leave no row behind, not just throw.
            QVERIFY(!db().units().loadUnit("u2"));
        }
    }

    // Selling u1 frees IMEI 111 in s1, and u2 then takes it. Restoring u1 would put the IMEI in
    // stock twice, so the call throws and u1 stays sold.
    void restoringAUnitWhoseImeiIsBackInStockIsRefused()
    {
        db().units().upsertUnit(unitRow("u1", "111"));
        db().units().setUnitStatus("u1", "sold", QString("S1"));
        db().units().upsertUnit(unitRow("u2", "111"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().units().restoreUnitToStock("u1"));
        QCOMPARE(db().units().loadUnit("u1")->value("status").toString(), QString("sold"));
    }

    void theSaleStaysUntilTheUnitIsRestored()
    {
        db().units().upsertUnit(unitRow("u1"));
        // A new row starts as pending_create. Marking it synced first means the pending_update
        // seen later can only come from the status change.
        RawSql(db()).execute("UPDATE product_units SET sync_status = 'synced'");
        db().units().setUnitStatus("u1", "sold", QString("S1"));
        QCOMPARE(db().units().loadUnit("u1")->value("sold_sale_id").toString(), QString("S1"));
        QCOMPARE(db().units().loadUnit("u1")->value("sync_status").toString(), QString("pending_update"));
        QCOMPARE(idsOf(db().units().loadUnitsBySaleId("S1")), QStringList{"u1"});
        // No sale is passed here, and the stored S1 survives; only the restore further down clears
        // it.
        db().units().setUnitStatus("u1", "written_off");
        QCOMPARE(db().units().loadUnit("u1")->value("sold_sale_id").toString(), QString("S1"));
        db().units().restoreUnitToStock("u1");
        const QVariantMap u = db().units().loadUnit("u1").value();
        QCOMPARE(u.value("status").toString(), QString("in_stock"));
        QVERIFY(u.value("sold_sale_id").isNull());
    }

    // Variant label sorts before price: "a" comes first although it costs 500, then the B units by
    // price, 100 before 300. They are added in another order, so insertion order would not pass.
    void unitListsAreOrderedAndBounded()
    {
        auto add = [&](const QString &id, const QVariant &label, qint64 price, const QString &status) {
            db().units().upsertUnit({{"id", id},
                                     {"product_id", "p1"},
                                     {"store_id", "s1"},
                                     {"variant_label", label},
                                     {"selling_price", price},
                                     {"status", status}});
        };
        add("b-cheap", "B", 100, "sold");
        add("b-dear", "B", 300, "in_stock");
        add("a", "A", 500, "in_stock");
        QCOMPARE(idsOf(db().units().loadUnitsForProduct("p1", false)), (QStringList{"a", "b-cheap", "b-dear"}));
        QCOMPARE(idsOf(db().units().loadUnitsForProduct("p1", true)), (QStringList{"a", "b-dear"}));
        const auto counts = db().units().countAvailableUnitsByProduct("s1");
        QCOMPARE(counts.value("p1"), 2);
        db().units().upsertUnit({{"id", "gone"}, {"product_id", "p9"}, {"store_id", "s1"}, {"status", "sold"}});
        // A product with nothing in stock is absent from the map instead of holding 0. value()
        // would return 0 in both cases, hence contains().
        QVERIFY(!db().units().countAvailableUnitsByProduct("s1").contains("p9"));
    }

    // Every in-stock unit of the store, however many, newest first: the oldest handset is the
    // one stale stock is about.
    void theAvailableListHoldsEveryInStockUnit()
    {
        // One transaction around all 352 writes saves a commit for each of them.
        db().transaction([&] {
            for (int i = 0; i < 350; ++i)
                db().units().upsertUnit({{"id", QString("u%1").arg(i)},
                                         {"product_id", "p1"},
                                         {"store_id", "s1"},
                                         {"created_at", qint64(1000 + i)}});
            // This unit and the next have no created_at, so they take the clock's time, far later
            // than 1000 to 1349. If either slipped through the filter it would head the list.
            db().units().upsertUnit({{"id", "sold"}, {"product_id", "p1"}, {"store_id", "s1"}, {"status", "sold"}});
            db().units().upsertUnit({{"id", "elsewhere"}, {"product_id", "p1"}, {"store_id", "s2"}});
        });
        QStringList ids;
        db().units().readAvailableUnitsForStore("s1", [&ids](const RowReader &row) {
            ids.append(row.text(UnitOps::unitIdColumn));
            // The column constants are zero-based positions in the select list, so this holds only
            // while updated_at is the last column. A failed QCOMPARE leaves just the lambda, but
            // the test is still marked as failed.
            QCOMPARE(row.columnCount(), UnitOps::unitUpdatedAtColumn + 1);
        });
        QCOMPARE(ids.size(), 350);
        QCOMPARE(ids.first(), QString("u349"));
        QCOMPARE(ids.last(), QString("u0"));
    }

    void anImeiLookupIsExact()
    {
        // Sold, and in another store than most tests use: the lookup finds an IMEI whatever the
        // unit's status.
        db().units().upsertUnit(unitRow("u1", "356938035643809", "s2", "sold"));
        QVERIFY(db().units().unitExistsForImei("356938035643809"));
        // The same digits with a space inside do not match, so callers must pass the IMEI in its
        // stored form.
        QVERIFY(!db().units().unitExistsForImei("35693803 5643809"));
        QVERIFY(!db().units().unitExistsForImei("999"));
    }

    // ---- passports ----------------------------------------------------------------------------

    void aPassportIsWrittenWhole()
    {
        db().units().upsertPassport({{"imei", "111"},
                                     {"store_id", "s1"},
                                     {"owner_name", "Ama"},
                                     {"owner_phone", "699"},
                                     {"warranty_months", 12},
                                     {"created_at", qint64(7)}});
        QVariantMap p = db().units().loadPassport("111").value();
        QCOMPARE(p.value("status").toString(), QString("active"));
        QCOMPARE(p.value("history_json").toString(), QString("[]"));
        QCOMPARE(p.value("sync_status").toString(), QString("pending_create"));

        // The second write replaces the passport: owner and warranty are left out and so are lost,
        // and the store moves to s2. Only the creation time holds out, staying 7 against the 99
        // given.
        db().units().upsertPassport(
            {{"imei", "111"}, {"store_id", "s2"}, {"status", "blocked"}, {"created_at", qint64(99)}});
        p = db().units().loadPassport("111").value();
        QCOMPARE(p.value("store_id").toString(), QString("s2"));
        QCOMPARE(p.value("status").toString(), QString("blocked"));
        QVERIFY(p.value("owner_name").isNull()); // absent values are not kept
        // A null also converts to 0, so this does not tell a cleared column from a stored zero.
        QCOMPARE(p.value("warranty_months").toLongLong(), 0);
        QCOMPARE(p.value("created_at").toLongLong(), 7);
        QCOMPARE(p.value("sync_status").toString(), QString("pending_update"));
    }

    void passportsAreFoundByPhoneFirstThenBySale()
    {
        db().units().upsertPassport({{"imei", "1"}, {"store_id", "s1"}, {"owner_phone", "699"}, {"sale_id", "S1"}});
        // Ten milliseconds separate passports 1 and 2, which gives the newest-first order below a
        // definite answer.
        m_nowMs += 10;
        db().units().upsertPassport({{"imei", "2"}, {"store_id", "s1"}, {"owner_phone", "699"}});
        db().units().upsertPassport({{"imei", "3"}, {"store_id", "s1"}, {"sale_id", "S2"}});
        // Passport 3 matches sale S2 but is left out, because the phone number already decides the
        // result. The sale counts in the next check, where no phone is given.
        QCOMPARE(idsOf(db().units().findPassportsBy(QString("699"), QString("S2")), "imei"), (QStringList{"2", "1"}));
        QCOMPARE(idsOf(db().units().findPassportsBy(std::nullopt, QString("S2")), "imei"), QStringList{"3"});
        // With neither key the answer is empty, not the whole table.
        QVERIFY(db().units().findPassportsBy(std::nullopt, std::nullopt).isEmpty());
    }

    // ---- swaps --------------------------------------------------------------------------------

    void swapsAreInsertedOnceWithTheirDefaults()
    {
        db().units().insertSwap(
            {{"id", "w1"}, {"store_id", "s1"}, {"swap_type", "upgrade"}, {"created_at", qint64(10)}});
        const QVariantMap w = db().units().loadSwap("w1").value();
        QCOMPARE(w.value("direction").toString(), QString("even"));
        QCOMPARE(w.value("valuation_json").toString(), QString("{}"));
        QCOMPARE(w.value("sync_status").toString(), QString("pending_create"));
        // Unlike units and passports, a swap is never overwritten: a second insert with the same
        // id throws.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db().units().insertSwap({{"id", "w1"}, {"store_id", "s1"}, {"swap_type", "even"}}));
        // The swap type has no default, so leaving it out is an error. The list check below also
        // shows that w2 was not stored.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().units().insertSwap({{"id", "w2"}, {"store_id", "s1"}}));

        db().units().insertSwap({{"id", "w3"}, {"store_id", "s1"}, {"swap_type", "even"}, {"created_at", qint64(30)}});
        QCOMPARE(idsOf(db().units().loadSwaps("s1")), (QStringList{"w3", "w1"}));
    }

    void aSwapWakesWatchersOfTheTable()
    {
        QSet<QString> seen;
        // Connected before the insert, since a signal sent earlier would be missed. Table names
        // are gathered over all emissions, and no event loop runs before the check, so the signal
        // has to arrive during the insert.
        connect(m_db.get(), &AppDatabase::tablesChanged, this, [&](const QSet<QString> &t) { seen.unite(t); });
        db().units().insertSwap({{"id", "w1"}, {"store_id", "s1"}, {"swap_type", "even"}});
        QVERIFY(seen.contains("swap_transactions"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT
// to link.
KIVO_TEST_MAIN(TestUnitQueries)
#include "tst_unit_queries.moc"
