// Server data written into the local database: pending rows are never overwritten, each
// item stands alone, and the repairs the store pull runs afterwards.
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/database/unit_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>

namespace {

// The milliseconds end in 250 on purpose of precision: a time cut to whole seconds on its way into
// the database would no longer equal this value in the comparisons below.
constexpr qint64 kNowMs = 1'800'000'000'250;

// Builds a unit with the key names the server uses (camelCase), not the column names. An empty
// imei leaves the key out altogether, so the merge sees a missing field and not an empty text.
QVariantMap unitJson(const QString &id, qint64 price, const QString &imei = QString())
{
    QVariantMap u{{"id", id}, {"productId", "p1"}, {"storeId", "s1"}, {"sellingPrice", price}, {"costPrice", 100}};
    if (!imei.isEmpty())
        u.insert("imei", imei);
    return u;
}

// A product of store "s1" as a download or the device holds it: cost 100.
LocalProductsCompanion storeProduct(const QString &id, qint64 sellingPrice, qint64 quantity)
{
    // A companion carries just the fields that were set. The sync status, remote id, minimum price
    // and names stay unset here, and several tests rely on that: a field left out of a download
    // must keep what the stored row had.
    LocalProductsCompanion p;
    p.id = id;
    p.storeId = QString("s1");
    p.costPrice = qint64(100);
    p.sellingPrice = sellingPrice;
    p.quantity = quantity;
    return p;
}

} // namespace

// Feeds server-shaped data to the merge operations and reads the result back from a real database
// file. Every test starts from an empty database with a fixed clock, puts local rows in a chosen
// sync state, runs one or more merges, then checks both the returned count and the stored rows.
// The count stands for rows written, so a skipped row lowers it. Local rows are often inserted by
// raw SQL, because that can set any sync status directly.
class TestServerMerges : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory, so it is also destroyed before it if cleanup() did not run.
    // Keep this order of the two members.
    std::unique_ptr<AppDatabase> m_db;

    // Valid only between init() and cleanup(); outside that span the pointer is null.
    AppDatabase &db() { return *m_db; }

    // Gives the first row of the query, or an empty map when there is none. A missing row
    // therefore reads as 0 or as empty text in a comparison, so a check that expects such a value
    // does not prove that the row exists.
    QVariantMap row(const QString &sql, const QVariantList &args = {})
    {
        return RawSql(db()).selectOne(sql, args).value_or(QVariantMap());
    }
    // The query must name its result "n"; with another alias the lookup finds nothing and the
    // count reads as 0.
    qint64 count(const QString &sql, const QVariantList &args = {}) { return row(sql, args).value("n").toLongLong(); }

    // Stores a unit of store "s1" in the given sync state, without going through the unit
    // operations. The times are 1, far from the fixed clock, so a write by a merge would be easy
    // to tell apart.
    void addLocalUnit(const QString &id, qint64 price, const QString &syncStatus)
    {
        RawSql(db()).execute(
            "INSERT INTO product_units (id, product_id, store_id, selling_price, sync_status, created_at, "
            "updated_at) VALUES (?, 'p1', 's1', ?, ?, 1, 1)",
            {id, price, syncStatus});
    }
    void addLocalInvoice(const QString &id, const QString &number, const QString &syncStatus,
                         const QString &status = "unpaid")
    {
        // The arguments follow the placeholders, not the parameter list: the invoice status is
        // bound before the sync status, although the helper takes them the other way round. Both
        // are texts, so a swap would not be reported as a type error. The total of 500 is what a
        // test looks for to see that the local invoice survived.
        RawSql(db()).execute("INSERT INTO invoices (id, store_id, number, grand_total, status, sync_status, issued_at, "
                             "updated_at) VALUES (?, 's1', ?, 500, ?, ?, 1, 1)",
                             {id, number, status, syncStatus});
    }
    // The line is stored with quantity 1 and, unless a unit id is given, with an invalid variant
    // in place of one.
    void addLine(const QString &id, const QString &invoiceId, const QString &name, const QVariant &unitId = {})
    {
        RawSql(db()).execute(
            "INSERT INTO invoice_items (id, invoice_id, item_name, quantity, unit_id) VALUES (?, ?, ?, 1, ?)",
            {id, invoiceId, name, unitId});
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so the rows of
    // one data table do not see each other's writes.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // A failed check here ends init() early, and Qt Test then leaves out the test function,
        // which would otherwise work on a null database.
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        // Fixes the time for everything the database stamps itself. Defaults for missing times can
        // then be compared exactly with kNowMs instead of within a tolerance.
        m_db->setClock([] { return QDateTime::fromMSecsSinceEpoch(kNowMs); });
    }
    void cleanup()
    {
        // The database object goes before the directory that holds its file. The other way round,
        // the directory would be deleted under a database still in use, which on Windows leaves
        // the file behind.
        m_db.reset();
        m_dir.reset();
    }

    // ---- guarded merges -----------------------------------------------------------------------

    void aUnitWaitingForUploadKeepsItsLocalPrice_data()
    {
        // The local price is 700 and the server sends 900. A row in either pending state must give
        // 0 written and still 700; a synced row must give 1 written and 900.
        QTest::addColumn<QString>("localStatus");
        QTest::addColumn<int>("written");
        QTest::addColumn<qint64>("price");
        QTest::newRow("pending_update") << "pending_update" << 0 << qint64(700);
        QTest::newRow("pending_create") << "pending_create" << 0 << qint64(700);
        QTest::newRow("synced") << "synced" << 1 << qint64(900);
    }
    // Covers both sides of the guard with the same incoming unit, so the local sync status alone
    // decides the outcome.
    void aUnitWaitingForUploadKeepsItsLocalPrice()
    {
        QFETCH(QString, localStatus);
        QFETCH(int, written);
        QFETCH(qint64, price);
        addLocalUnit("u1", 700, localStatus);

        QCOMPARE(db().merges().hydrateUnits("s1", {unitJson("u1", 900)}), written);

        const QVariantMap u = row("SELECT * FROM product_units WHERE id = 'u1'");
        QCOMPARE(u.value("selling_price").toLongLong(), price);
        // A skipped row must also keep its own status. Were it turned into "synced" without the
        // server's values, the local change would no longer count as waiting for upload.
        QCOMPARE(u.value("sync_status").toString(), written ? QString("synced") : localStatus);
    }

    // Checks what the merge fills in by itself when the server sends a unit with few fields.
    void aNewServerUnitIsStoredSyncedWithItsDefaults()
    {
        QVariantMap u = unitJson("u2", 1200);
        // Without a store id of its own, the unit has to take the one passed to hydrateUnits. That
        // one is "s9", so the value "s1" used by the helper cannot pass by accident.
        u.remove("storeId");
        u.insert("attributes", QVariantMap{{"color", "Black"}});
        // Three items go in and one comes out: "u3" has no product id and the last one has no id.
        // Neither makes the call fail or holds back the complete unit.
        QCOMPARE(db().merges().hydrateUnits("s9", {u, QVariantMap{{"id", "u3"}}, QVariantMap{{"productId", "p1"}}}), 1);

        const QVariantMap r = row("SELECT * FROM product_units WHERE id = 'u2'");
        QCOMPARE(r.value("store_id").toString(), QString("s9"));
        QCOMPARE(r.value("status").toString(), QString("in_stock"));
        QCOMPARE(r.value("acquired_from").toString(), QString("new"));
        // The nested map is stored as compact JSON text, without spaces or line breaks.
        QCOMPARE(r.value("attributes_json").toString(), QString(R"({"color":"Black"})"));
        QCOMPARE(r.value("sync_status").toString(), QString("synced"));
        // The server sent no creation time, so the merge takes it from the database's clock.
        QCOMPARE(r.value("created_at").toLongLong(), kNowMs);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM product_units"), 1); // without productId / id: skipped
    }

    void unitTimesReadAsEpochMillisOrIsoText_data()
    {
        QTest::addColumn<QVariant>("createdAt");
        QTest::addColumn<qint64>("stored");
        // The 123 milliseconds must survive, so an integer is taken as milliseconds and stored as
        // it is.
        QTest::newRow("integer") << QVariant(qint64(1'700'000'000'123)) << qint64(1'700'000'000'123);
        // A JSON reader may hand over a large number as a double; a whole one must give the same
        // milliseconds as an integer would.
        QTest::newRow("whole double") << QVariant(1'700'000'000'000.0) << qint64(1'700'000'000'000);
        // The offset has to be applied: 10:00 at +01:00 is 09:00 in UTC. Reading the text as local
        // or as UTC time would be off by an hour or more on some machines.
        QTest::newRow("iso with zone")
            << QVariant("2025-03-01T10:00:00+01:00")
            << QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        // Text that is no date does not refuse the unit; it falls back to the clock, just as a
        // missing time does.
        QTest::newRow("not a date") << QVariant("yesterday") << kNowMs;
        QTest::newRow("null") << QVariant() << kNowMs;
    }
    void unitTimesReadAsEpochMillisOrIsoText()
    {
        QFETCH(QVariant, createdAt);
        QFETCH(qint64, stored);
        QVariantMap u = unitJson("u1", 5);
        // The key is inserted for the null case too, so that row tests a field that is present but
        // null, while the test above covers a field that is absent.
        u.insert("createdAt", createdAt);
        QCOMPARE(db().merges().hydrateUnits("s1", {u}), 1);
        QCOMPARE(row("SELECT created_at FROM product_units WHERE id = 'u1'").value("created_at").toLongLong(), stored);
    }

    // The clashing unit has an id of its own and collides through its IMEI alone, so a lookup by
    // id would not foresee the conflict.
    void aUnitWithALiveDuplicateImeiIsSkippedAndTheRestIsWritten()
    {
        addLocalUnit("local", 10, "synced");
        RawSql(db()).execute("UPDATE product_units SET imei = '356938035643809' WHERE id = 'local'");

        // The clashing unit stands in the middle. "a" shows that what was written before it is not
        // rolled back, and "b" shows that the loop goes on after it.
        const int written = db().merges().hydrateUnits(
            "s1", {unitJson("a", 1), unitJson("dup", 2, "356938035643809"), unitJson("b", 3)});

        QCOMPARE(written, 2);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM product_units WHERE id IN ('a', 'b')"), 2);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM product_units WHERE id = 'dup'"), 0);
    }

    // An empty list is a valid reply for these four merges and gives 0. The member cache further
    // down treats it differently: there it clears the store.
    void anEmptyListWritesNothing()
    {
        QCOMPARE(db().merges().hydrateUnits("s1", {}), 0);
        QCOMPARE(db().merges().hydratePassports("s1", {}), 0);
        QCOMPARE(db().merges().hydrateSwaps("s1", {}), 0);
        QCOMPARE(db().merges().hydrateInvoices("s1", {}), 0);
    }

    // Three passports cover three outcomes in one call: one held back by a waiting local change,
    // one written with converted values, one refused for its empty IMEI.
    void passportsAreGuardedAndCarryTheirJson()
    {
        RawSql(db()).execute(
            "INSERT INTO device_passports (imei, store_id, owner_name, sync_status, created_at, updated_at) "
            "VALUES ('111', 's1', 'Local owner', 'pending_update', 1, 1)");
        const QVariantMap incoming{{"imei", "111"}, {"ownerName", "Server owner"}};
        // The values come in loose types on purpose: the IMEI is a number and must become the text
        // "222" to serve as the key, and the warranty months are a text that must be read as the
        // integer 12.
        const QVariantMap fresh{{"imei", 222},
                                {"ownerName", "Ama"},
                                {"warrantyMonths", "12"},
                                {"condition", QVariantMap{{"screen", "good"}}},
                                {"history", QVariantList{QVariantMap{{"type", "sold"}}}},
                                {"saleDate", "2025-01-02T00:00:00Z"}};
        // Only the passport 222 counts. 111 is pending_update locally, and the last item has an
        // empty IMEI.
        QCOMPARE(db().merges().hydratePassports("s1", {incoming, fresh, QVariantMap{{"imei", ""}}}), 1);

        QCOMPARE(row("SELECT owner_name FROM device_passports WHERE imei = '111'").value("owner_name").toString(),
                 QString("Local owner"));
        const QVariantMap p = row("SELECT * FROM device_passports WHERE imei = '222'");
        QCOMPARE(p.value("warranty_months").toLongLong(), 12);
        // Status and origin were not sent, so these are the defaults the merge supplies.
        QCOMPARE(p.value("status").toString(), QString("active"));
        QCOMPARE(p.value("origin").toString(), QString("in_network"));
        QCOMPARE(p.value("condition_json").toString(), QString(R"({"screen":"good"})"));
        QCOMPARE(p.value("history_json").toString(), QString(R"([{"type":"sold"}])"));
        // A date text ending in Z is read as UTC, so midnight stays midnight whatever the time
        // zone of the machine.
        QCOMPARE(p.value("sale_date").toLongLong(),
                 QDateTime(QDate(2025, 1, 2), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        QCOMPARE(p.value("sync_status").toString(), QString("synced"));
    }

    // A passport is written by one upsert, from the pull (the server's row) and from the
    // device's own change (the passport repository's save): the same values give the same row.
    // The server's row never lands on a passport whose change waits for upload; the device's
    // change does, and the passport keeps waiting.
    void bothPassportWritesGiveOneRow_data()
    {
        QTest::addColumn<QString>("before"); // the sync status of the stored passport; empty for none
        QTest::addColumn<bool>("serverWrites");
        QTest::addColumn<QString>("serverStatus");
        QTest::addColumn<QString>("localStatus");
        // With no row beforehand the device's save is a creation, so it must wait as
        // "pending_create"; over an existing row it waits as "pending_update". The server's write
        // ends as "synced" in both cases.
        QTest::newRow("a new passport") << QString() << true << "synced"
                                        << "pending_create";
        QTest::newRow("over a synced passport") << "synced" << true << "synced"
                                                << "pending_update";
        // The only case where the two writes differ in more than the status: the server's is
        // refused, the device's goes through.
        QTest::newRow("over a passport waiting for upload") << "pending_update" << false << "pending_update"
                                                            << "pending_update";
    }
    void bothPassportWritesGiveOneRow()
    {
        QFETCH(QString, before);
        QFETCH(bool, serverWrites);
        QFETCH(QString, serverStatus);
        QFETCH(QString, localStatus);
        // One value per column, as the server names it and as the row names it.
        struct Field {
            // The key in the server's reply and the column for the same value. Both input maps are
            // built from this one list, so they cannot drift apart; a new passport column belongs
            // here as well.
            const char *server;
            const char *column;
            // What the server sends against what the row holds. They differ for the two JSON
            // fields: the server sends a map or a list, while the device's save passes the
            // finished text.
            QVariant sent;
            QVariant stored;
        };
        const qint64 sold = 1'700'000'000'000;
        // The store is "s2" although the merge is called for "s1" and an earlier row also says
        // "s1". The rows can match at the end only if the store named by the item itself is the
        // one written.
        const QList<Field> fields{
            {"storeId", "store_id", "s2", "s2"},
            {"unitId", "unit_id", "u1", "u1"},
            {"productId", "product_id", "p1", "p1"},
            {"model", "model", "A12", "A12"},
            {"variantLabel", "variant_label", "128 GB", "128 GB"},
            {"soldByStoreId", "sold_by_store_id", "s1", "s1"},
            {"soldByStoreName", "sold_by_store_name", "Shop", "Shop"},
            {"saleId", "sale_id", "sale-1", "sale-1"},
            {"saleDate", "sale_date", sold, sold},
            {"ownerName", "owner_name", "Ama", "Ama"},
            {"ownerPhone", "owner_phone", "699", "699"},
            {"warrantyMonths", "warranty_months", 12, 12},
            {"warrantyUntil", "warranty_until", sold + 1000, sold + 1000},
            {"warrantySource", "warranty_source", "store", "store"},
            {"status", "status", "sold", "sold"},
            {"condition", "condition_json", QVariantMap{{"screen", "good"}}, R"({"screen":"good"})"},
            {"history", "history_json", QVariantList{QVariantMap{{"type", "sold"}}}, R"([{"type":"sold"}])"},
        };
        // Two IMEIs in the same database keep the two ways of writing apart: 111 is written by the
        // server merge, 222 by the device's save.
        QVariantMap sent{{"imei", "111"}};
        QVariantMap columns{{"imei", "222"}};
        for (const Field &f : fields) {
            sent.insert(QLatin1String(f.server), f.sent);
            columns.insert(QLatin1String(f.column), f.stored);
        }
        // When the case asks for an earlier passport, both IMEIs get the same one. Its times are
        // 5, so a creation time that was kept can be told from one newly stamped.
        for (const char *imei : {"111", "222"})
            if (!before.isEmpty())
                RawSql(db()).execute(
                    "INSERT INTO device_passports (imei, store_id, owner_name, sync_status, created_at, updated_at) "
                    "VALUES (?, 's1', 'Before', ?, 5, 5)",
                    {QString::fromLatin1(imei), before});

        QCOMPARE(db().merges().hydratePassports("s1", {sent}), serverWrites ? 1 : 0);
        // The device's own save returns 1 in all three cases, also over a row that is waiting for
        // upload: the guard holds off the server's data, not the user's next edit.
        QCOMPARE(db().units().upsertPassport(columns), 1);

        QVariantMap fromServer = row("SELECT * FROM device_passports WHERE imei = '111'");
        QVariantMap fromDevice = row("SELECT * FROM device_passports WHERE imei = '222'");
        // Taking the status out of the maps checks it and also removes the one column in which the
        // rows are meant to differ, which the comparison at the end needs.
        QCOMPARE(fromServer.take("sync_status").toString(), serverStatus);
        QCOMPARE(fromDevice.take("sync_status").toString(), localStatus);
        QCOMPARE(fromDevice.value("owner_name").toString(), QString("Ama"));
        // An upsert over an existing passport must leave its creation time at 5; a new one gets
        // the clock. The update time is stamped anew in both cases.
        QCOMPARE(fromDevice.value("created_at").toLongLong(), before.isEmpty() ? kNowMs : 5);
        QCOMPARE(fromDevice.value("updated_at").toLongLong(), kNowMs);
        // Where the server was refused there is no pair of equal rows to compare. It is enough
        // that its row still shows the earlier owner and the earlier update time.
        if (!serverWrites) {
            QCOMPARE(fromServer.value("owner_name").toString(), QString("Before"));
            QCOMPARE(fromServer.value("updated_at").toLongLong(), 5);
            return;
        }
        // The IMEIs differ by construction. Everything else is compared as whole maps, so a column
        // missing from the field list above is still checked for equal defaults.
        fromServer.remove("imei");
        fromDevice.remove("imei");
        QCOMPARE(fromServer, fromDevice);
    }

    // A pulled repayment lands on the row that stands for it (the device's row linked to it,
    // else the row under its id) while that row is synced; a row waiting for upload stays.
    void aPulledRepaymentLandsOnItsOwnRow_data()
    {
        QTest::addColumn<QString>("heldId"); // the local row beforehand; empty for none
        QTest::addColumn<QString>("heldStatus");
        QTest::addColumn<bool>("written");
        QTest::newRow("a new repayment") << ""
                                         << "" << true;
        QTest::newRow("its own synced row") << "srv-pay"
                                            << "synced" << true;
        // The device created this repayment under its own id and later learned the server's. The
        // pulled row has to find it through that link, since looking for the id "srv-pay" alone
        // would miss it.
        QTest::newRow("a device row linked to it") << "local-pay"
                                                   << "synced" << true;
        QTest::newRow("its own row waiting for upload") << "srv-pay"
                                                        << "pending_update" << false;
        QTest::newRow("a linked row waiting for upload") << "local-pay"
                                                         << "pending_create" << false;
    }
    // The stored and the pulled repayment differ in amount, 100 against 700, so the amount left in
    // the table tells which of them won.
    void aPulledRepaymentLandsOnItsOwnRow()
    {
        QFETCH(QString, heldId);
        QFETCH(QString, heldStatus);
        QFETCH(bool, written);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(kNowMs);
        CreditTransactionsTableCompanion credit;
        credit.id = QStringLiteral("cr1");
        credit.storeId = QStringLiteral("s1");
        credit.customerId = QStringLiteral("c1");
        credit.originalAmount = 5000;
        credit.remainingBalance = 5000;
        credit.syncStatus = QStringLiteral("synced");
        credit.creditDate = at;
        credit.updatedAt = at;
        creditTransactionsTable(db()).insert(credit);
        // Every repayment built here has the remote id "srv-pay", whatever its own id. That makes
        // a stored "local-pay" the device's row for the server's "srv-pay".
        const auto payment = [&](const QString &id, qint64 amount, const QString &status) {
            CreditPaymentsTableCompanion p;
            p.id = id;
            p.creditTransactionId = QStringLiteral("cr1");
            p.storeId = QStringLiteral("s1");
            p.customerId = QStringLiteral("c1");
            p.amountPaid = amount;
            p.remoteId = std::optional<QString>(QStringLiteral("srv-pay"));
            p.syncStatus = status;
            p.paidAt = at;
            return p;
        };
        if (!heldId.isEmpty())
            creditPaymentsTable(db()).insert(payment(heldId, 100, heldStatus));

        // Returns whether the repayment was written, not a count, since it merges a single row.
        QCOMPARE(db().merges().mergeCreditPayment(payment(QStringLiteral("srv-pay"), 700, QStringLiteral("synced"))),
                 written);

        // All rows are read, not one by id: a second row beside the stored one would count the
        // same repayment twice, and a lookup by id would not show it.
        const auto rows = creditPaymentsTable(db()).all();
        QCOMPARE(rows.size(), 1);
        // A linked row keeps the device's id after the merge. The server's id becomes the row's id
        // only when no row stood for the repayment before.
        QCOMPARE(rows.first().id, heldId.isEmpty() ? QStringLiteral("srv-pay") : heldId);
        QCOMPARE(rows.first().amountPaid, written ? 700 : 100);
        QCOMPARE(rows.first().syncStatus, written ? QStringLiteral("synced") : heldStatus);
    }

    // Unlike units, swaps do not accept a number as their creation time: "w1" sends whole
    // milliseconds and still gets the clock's time.
    void swapsReadTheirTimeOnlyFromDateText()
    {
        QCOMPARE(db().merges().hydrateSwaps("s1", {QVariantMap{{"id", "w1"}, {"createdAt", qint64(1'600'000'000'000)}},
                                                   QVariantMap{{"id", "w2"},
                                                               {"createdAt", "2025-05-05T05:05:05Z"},
                                                               {"swapType", "upgrade"},
                                                               {"cashDifference", 19.9}}}),
                 2);
        const QVariantMap w1 = row("SELECT * FROM swap_transactions WHERE id = 'w1'");
        QCOMPARE(w1.value("created_at").toLongLong(), kNowMs);
        // "w1" sends little more than its id, so the type "even" and the empty JSON object are the
        // merge's defaults.
        QCOMPARE(w1.value("swap_type").toString(), QString("even"));
        QCOMPARE(w1.value("valuation_json").toString(), QString("{}"));
        const QVariantMap w2 = row("SELECT * FROM swap_transactions WHERE id = 'w2'");
        QCOMPARE(w2.value("swap_type").toString(), QString("upgrade"));
        // A fractional amount is cut, not rounded: 19.9 becomes 19, where rounding would give 20.
        QCOMPARE(w2.value("cash_difference").toLongLong(), 19);
    }

    // An invoice and its lines are guarded together. Replacing just the lines would leave a local
    // total of 500 above lines it was never made from.
    void anInvoiceWaitingForUploadIsUntouchedWithItsLines()
    {
        addLocalInvoice("i1", "INV-2025-0001", "pending_create");
        addLine("i1_a", "i1", "Local line");
        // Every field the server could change differs from the local invoice, apart from the
        // number, so even a partial write would show up in the checks.
        const QVariantMap server{{"id", "i1"},
                                 {"number", "INV-2025-0001"},
                                 {"grandTotal", 9999},
                                 {"status", "paid"},
                                 {"items", QVariantList{QVariantMap{{"id", "x"}, {"itemName", "Server"}}}}};

        QCOMPARE(db().merges().hydrateInvoices("s1", {server}), 0);

        const QVariantMap inv = db().invoices().getInvoice("i1").value();
        QCOMPARE(inv.value("grand_total").toLongLong(), 500);
        QCOMPARE(inv.value("status").toString(), QString("unpaid"));
        QCOMPARE(inv.value("sync_status").toString(), QString("pending_create"));
        const auto lines = db().invoices().getInvoiceItems("i1");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value("item_name").toString(), QString("Local line"));
    }

    // On a synced invoice the server's list replaces the stored lines, with two things kept from
    // the local side: the invoice number and the unit a line points at.
    void aSyncedInvoiceTakesTheServersLines()
    {
        addLocalInvoice("i1", "INV-2025-0001", "synced");
        addLine("i1_old", "i1", "Old");
        // This line returns in the server's list under the same id but without a unit. Its
        // "unit-7" must survive, as the server's silence does not mean that the link is gone.
        addLine("L2", "i1", "Phone", "unit-7");
        // The last two items have no id. Each gets one made from the invoice id and its place in
        // the list, counted from 1, so the third and fourth become "i1_3" and "i1_4". An id made
        // from the name would fold the two cables into one.
        const QVariantList items{QVariantMap{{"id", "L1"}, {"itemName", "Case"}, {"quantity", 2}, {"unitPrice", 50}},
                                 QVariantMap{{"id", "L2"}, {"itemName", "Phone"}, {"productId", "p1"}},
                                 QVariantMap{{"itemName", "Cable"}}, QVariantMap{{"itemName", "Cable"}}};
        // The total comes as text and must be read as 1200. The differing number is sent to show
        // that an update leaves the stored one alone.
        QCOMPARE(db().merges().hydrateInvoices("s1", {QVariantMap{{"id", "i1"},
                                                                  {"number", "OTHER"},
                                                                  {"grandTotal", "1200"},
                                                                  {"status", "paid"},
                                                                  {"settledAt", "2025-02-01T08:00:00Z"},
                                                                  {"items", items}}}),
                 1);

        const QVariantMap inv = db().invoices().getInvoice("i1").value();
        QCOMPARE(inv.value("grand_total").toLongLong(), 1200);
        QCOMPARE(inv.value("status").toString(), QString("paid"));
        QCOMPARE(inv.value("number").toString(), QString("INV-2025-0001")); // the number stays
        QVERIFY(!inv.value("settled_at").isNull());
        QStringList ids;
        for (const QVariantMap &line : db().invoices().getInvoiceItems("i1"))
            ids << line.value("id").toString();
        // The comparison includes the order, so the lines must also be read back in the order the
        // server sent them. "i1_old" is absent, which shows that a line missing from the server's
        // list is removed.
        QCOMPARE(ids, (QStringList{"L1", "L2", "i1_3", "i1_4"})); // two nameless lines of one name stay two
        QCOMPARE(row("SELECT unit_id FROM invoice_items WHERE id = 'L2'").value("unit_id").toString(),
                 QString("unit-7"));
        QCOMPARE(row("SELECT quantity FROM invoice_items WHERE id = 'L1'").value("quantity").toLongLong(), 2);
    }

    // Two invoices of one store cannot share a number, so "theirs" is refused although its id is
    // new. The one without a number is refused too, and "next" between them is still written.
    void anInvoiceWhoseNumberTheStoreUsesIsSkippedAlone()
    {
        addLocalInvoice("mine", "INV-2025-0007", "pending_create");
        const int written = db().merges().hydrateInvoices(
            "s1", {QVariantMap{{"id", "theirs"}, {"number", "INV-2025-0007"}},
                   QVariantMap{{"id", "next"}, {"number", "INV-2025-0008"}}, QVariantMap{{"id", "nonumber"}}});
        QCOMPARE(written, 1);
        QVERIFY(db().invoices().getInvoice("next"));
        QVERIFY(!db().invoices().getInvoice("theirs"));
        QVERIFY(!db().invoices().getInvoice("nonumber"));
    }

    void productAttributesAreGuarded()
    {
        // Without any values there is nothing to store, so no empty row may appear and the count
        // is 0.
        QCOMPARE(db().merges().hydrateProductAttributes("s1", "p1", QString("phones"), {}), 0);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM product_attributes"), 0);
        QCOMPARE(db().merges().hydrateProductAttributes("s1", "p1", QString("phones"), {{"color", "Red"}}), 1);
        RawSql(db()).execute("UPDATE product_attributes SET sync_status = 'pending_update'");
        // The row is now waiting for upload, so neither the new category nor the new colour may
        // land.
        QCOMPARE(db().merges().hydrateProductAttributes("s1", "p1", QString("laptops"), {{"color", "Blue"}}), 0);
        QCOMPARE(db().categories().productAttributeValues("p1").value("color").toString(), QString("Red"));
        // An empty set must not be taken as an order to clear the attributes; the waiting row
        // still says "Red".
        QCOMPARE(db().merges().hydrateProductAttributes("s1", "p1", QString("phones"), {}), 0);
        QCOMPARE(db().categories().productAttributeValues("p1").value("color").toString(), QString("Red"));
    }

    // A template pulled onto a free row is stored as synced; after a local edit with its upload
    // queued, the next pull must be turned away.
    void pulledTemplatesWaitForTheirQueuedUpload()
    {
        QVERIFY(db().merges().hydrateCategoryTemplate("t1", "Phones", std::nullopt, 1, "s1", "{\"v\":1}"));
        QCOMPARE(row("SELECT sync_status FROM category_templates WHERE id = 't1'").value("sync_status").toString(),
                 QString("synced"));
        // A local edit as the tests use it has two parts, the saved template and the queued
        // upload. The version inside the JSON tells the copies apart: 1 is the first pull, 2 the
        // local edit, 3 the pull that must not land.
        db().categories().saveCategoryTemplate("t1", "Phones (mine)", std::nullopt, 1, "s1", "{\"v\":2}");
        db().syncQueue().enqueueEntity("category_template", "t1", "update", {{"storeId", "s1"}});

        QVERIFY(!db().merges().hydrateCategoryTemplate("t1", "Phones", std::nullopt, 1, "s1", "{\"v\":3}"));
        QCOMPARE(db().categories().loadCategoryTemplate("t1")->value("templateJson").toString(), QString("{\"v\":2}"));
    }

    // ---- members cache ------------------------------------------------------------------------

    void theMemberCacheIsRebuiltForTheStore()
    {
        // A second store is cached first, so that a rebuild which cleared the whole table would be
        // noticed at the end.
        db().merges().cacheStoreMembers("s2", {QVariantMap{{"id", "other"}, {"fullName", "Other store"}}});
        // Three rules in one list: an id is trimmed (" m1 " becomes "m1"), a member whose id is
        // blank after trimming is dropped, and the store passed to the call wins over the one a
        // member names.
        db().merges().cacheStoreMembers("s1",
                                        {QVariantMap{{"id", " m1 "}, {"fullName", "Ama"}, {"commissionRate", 2.5}},
                                         QVariantMap{{"id", "   "}, {"fullName", "Blank"}},
                                         QVariantMap{{"id", "m2"}, {"storeId", "elsewhere"}}});
        const auto members = db().jobService().storeMembers("s1");
        QCOMPARE(members.size(), 2);
        QCOMPARE(members[0].value("id").toString(), QString("m1"));
        QCOMPARE(members[0].value("commission_rate").toDouble(), 2.5);
        // "m2" sent neither a role nor a status, so both are defaults.
        QCOMPARE(members[1].value("role").toString(), QString("salesperson"));
        QCOMPARE(members[1].value("status").toString(), QString("active"));
        QCOMPARE(members[1].value("store_id").toString(), QString("s1"));

        // A commission rate that is no number refuses the whole call instead of the one member.
        // Since a rebuild replaces the store's list, skipping bad members one by one would quietly
        // shorten it.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().merges().cacheStoreMembers(
                                                       "s1", {QVariantMap{{"id", "m3"}, {"commissionRate", "ten"}}}));
        QCOMPARE(db().jobService().storeMembers("s1").size(), 2); // the previous cache stays

        // Here an empty list is a statement about the store, that it has no members, and clears
        // its cache. Other stores are not touched.
        db().merges().cacheStoreMembers("s1", {});
        QCOMPARE(db().jobService().storeMembers("s1").size(), 0);
        QCOMPARE(db().jobService().storeMembers("s2").size(), 1);
    }

    // ---- products and expenses ----------------------------------------------------------------

    void downloadedProductsSkipPendingRowsAndKeepWhatTheReplyLacks()
    {
        auto product = [](const QString &id, qint64 price) { return storeProduct(id, price, 4); };
        LocalProductsCompanion pending = product("p-pending", 100);
        localProducts(db()).insert(pending);
        // The price is changed together with the status, so the stored 150 differs both from the
        // 100 inserted before and from the 999 the download carries.
        RawSql(db()).execute(
            "UPDATE local_products SET selling_price = 150, sync_status = 'pending_update' WHERE id = ?",
            {"p-pending"});
        // A product made on the device and later linked to the server's "srv-7". It also holds an
        // expiry date and a minimum price that the download will not mention.
        LocalProductsCompanion linked = product("local-7", 100);
        linked.remoteId = std::optional<QString>("srv-7");
        linked.expiryDate = std::optional<QString>("2030-01-01");
        linked.minPrice = std::optional<qint64>(80);
        linked.syncStatus = QString("synced");
        localProducts(db()).insert(linked);

        // The server reports a deleted product as a row with a deletion time, and the device does
        // not know this product yet. It is stored with its mark rather than left out.
        LocalProductsCompanion deleted = product("srv-9", 10);
        deleted.deletedAt = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1'700'000'000));
        deleted.isActive = false;
        // Of the three, the pending product is skipped, "srv-7" is written onto "local-7" and
        // "srv-9" is inserted, which makes 2.
        const int written = db().merges().syncProducts({product("p-pending", 999), product("srv-7", 250), deleted});

        QCOMPARE(written, 2);
        QCOMPARE(localProducts(db()).getById("p-pending")->sellingPrice, 150);
        const LocalProduct l = localProducts(db()).getById("local-7").value();
        QCOMPARE(l.sellingPrice, 250);
        QCOMPARE(l.expiryDate, std::optional<QString>("2030-01-01")); // not in the reply: kept
        QCOMPARE(l.minPrice, std::optional<qint64>(80));
        QVERIFY(!localProducts(db()).getById("srv-7")); // never inserted twice
        const LocalProduct d = localProducts(db()).getById("srv-9").value();
        QVERIFY(d.deletedAt.has_value());
        QCOMPARE(d.isActive, false);
        QCOMPARE(d.syncStatus, QString("synced"));
        QCOMPARE(db().stockLedger().ledgerBalance("srv-9"), 4); // the ledger follows the downloaded quantity
    }

    // A download finds the stored rows of ids that hold the characters a list of ids must escape
    // (the rows are looked up by a bound list of ids): a synced row is updated in place, never
    // stored twice; a row waiting for upload keeps its change; a row linked under such a server
    // id takes the server's values.
    void idsWithCharactersToEscapeAreFoundAgain_data()
    {
        // The same test runs for a quote, a backslash, both together, a tab and letters beyond
        // ASCII. If the escaping were wrong, the stored row would not be found and the download
        // would treat it as new.
        QTest::addColumn<QString>("id");
        QTest::newRow("quote") << QString("p\"1");
        QTest::newRow("backslash") << QString("p\\1");
        QTest::newRow("backslash before a quote") << QString("p\\\"1");
        QTest::newRow("tab") << QString("p\t1");
        QTest::newRow("letters beyond ASCII") << QStringLiteral(u"p\u00e9\u20ac1");
    }
    void idsWithCharactersToEscapeAreFoundAgain()
    {
        QFETCH(QString, id);
        // Stored and downloaded products are built alike, as synced; the row meant to wait is
        // switched to pending by SQL afterwards.
        auto product = [](const QString &productId, qint64 price) {
            LocalProductsCompanion p = storeProduct(productId, price, 4);
            p.syncStatus = QString("synced");
            return p;
        };
        // Each id is used in three ways: as the id of a synced row, inside the id of a waiting
        // row, and inside the remote id of a linked row. The lookups by id and by remote id must
        // both cope with it.
        localProducts(db()).insert(product(id, 100));
        localProducts(db()).insert(product(id + "-pending", 100));
        RawSql(db()).execute("UPDATE local_products SET sync_status = 'pending_update' WHERE id = ?",
                             {id + "-pending"});
        LocalProductsCompanion linked = product("local-" + id, 100);
        linked.remoteId = std::optional<QString>("srv-" + id);
        localProducts(db()).insert(linked);

        const QList<LocalProductsCompanion> download{product(id, 250), product(id + "-pending", 999),
                                                     product("srv-" + id, 300)};
        // The synced and the linked row are written, the waiting one is not.
        QCOMPARE(db().merges().syncProducts(download), 2);

        // Looks up a single bound id and returns every match, so the sizes below can show a
        // missing or a doubled row without depending on the list of ids under test.
        auto rowsOf = [&](const QString &productId) {
            return RawSql(db()).select("SELECT selling_price, sync_status FROM local_products WHERE id = ?",
                                       {productId});
        };
        const QList<QVariantMap> synced = rowsOf(id);
        QCOMPARE(synced.size(), 1);
        QCOMPARE(synced[0].value("selling_price").toLongLong(), 250);
        const QList<QVariantMap> pending = rowsOf(id + "-pending");
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].value("selling_price").toLongLong(), 100);
        QCOMPARE(pending[0].value("sync_status").toString(), QString("pending_update"));
        const QList<QVariantMap> linkedRows = rowsOf("local-" + id);
        QCOMPARE(linkedRows.size(), 1);
        QCOMPARE(linkedRows[0].value("selling_price").toLongLong(), 300);
        QVERIFY(rowsOf("srv-" + id).isEmpty()); // the linked row stands for it
    }

    // The rows of one download name different sets of fields (the server leaves some out), in
    // turns, new and already stored: each value lands in its own column, and a field a row
    // leaves out keeps what the stored row had.
    void rowsOfDifferentShapesEachWriteTheirOwnFields()
    {
        // The row that is already stored holds a minimum price and an expiry date. The download
        // for it will name neither.
        LocalProductsCompanion stored;
        stored.id = QString("srv-b1");
        stored.storeId = QString("s1");
        stored.costPrice = qint64(1);
        stored.sellingPrice = qint64(2);
        stored.quantity = qint64(3);
        stored.minPrice = std::optional<qint64>(77);
        stored.expiryDate = std::optional<QString>("2031-05-05");
        stored.syncStatus = QString("synced");
        localProducts(db()).insert(stored);

        const auto shapeA = [](const QString &id, qint64 n) { // every optional field
            LocalProductsCompanion p;
            p.id = id;
            p.storeId = QString("s1");
            p.costPrice = n;
            p.sellingPrice = n + 1;
            p.quantity = n + 2;
            p.minPrice = std::optional<qint64>(n + 3);
            // The remainder keeps the day between 01 and 28, so the date exists for any n: 900 %
            // 28 is 4, which gives 2030-01-05.
            p.expiryDate = std::optional<QString>(QString("2030-01-%1").arg(n % 28 + 1, 2, 10, QChar('0')));
            p.globalProductId = std::optional<QString>(QString("g-%1").arg(n));
            p.customName = std::optional<QString>(QString("A %1").arg(n));
            return p;
        };
        const auto shapeB = [](const QString &id, qint64 n) { // no optional field
            LocalProductsCompanion p;
            // The fields are set in the reverse order of the other shape. If values were bound by
            // the order of setting instead of by column, cost, price and quantity would change
            // places.
            p.customName = std::optional<QString>(QString("B %1").arg(n));
            p.quantity = n + 2;
            p.sellingPrice = n + 1;
            p.costPrice = n;
            p.storeId = QString("s1");
            p.id = id;
            return p;
        };
        QList<LocalProductsCompanion> rows;
        // The shapes alternate, so a statement prepared for one row does not fit the next. Each
        // value is derived from n, so a value in the wrong column shows up as a wrong number: for
        // i = 3 the cost is 30, the price 31 and the quantity 32.
        for (int i = 0; i < 6; ++i)
            rows << (i % 2 == 0 ? shapeA(QString("srv-a%1").arg(i), 10 * i)
                                : shapeB(QString("srv-a%1").arg(i), 10 * i));
        // One row lands on the stored product without the optional fields, and "srv-a0" comes a
        // second time with new values.
        rows << shapeB("srv-b1", 500) << shapeA("srv-a0", 900);

        // Counts writes and not products: the eight rows concern seven products, as "srv-a0" is
        // written twice.
        QCOMPARE(db().merges().syncProducts(rows), 8);

        // Starts at 1 because the second "srv-a0" replaced the values the formula would give for
        // 0; that product is checked on its own below.
        for (int i = 1; i < 6; ++i) {
            const LocalProduct p = localProducts(db()).getById(QString("srv-a%1").arg(i)).value();
            const qint64 n = 10 * i;
            QCOMPARE(p.costPrice, n);
            QCOMPARE(p.sellingPrice, n + 1);
            QCOMPARE(p.quantity, n + 2);
            QCOMPARE(p.customName, std::optional<QString>(QString(i % 2 == 0 ? "A %1" : "B %1").arg(n)));
            // For the odd rows the field was never sent and nothing was stored before, so it must
            // be empty and not hold the value of the neighbouring row.
            QCOMPARE(p.minPrice, i % 2 == 0 ? std::optional<qint64>(n + 3) : std::optional<qint64>());
            QCOMPARE(p.globalProductId, i % 2 == 0 ? std::optional<QString>(QString("g-%1").arg(n)) : std::nullopt);
        }
        const LocalProduct again = localProducts(db()).getById("srv-a0").value(); // written twice
        QCOMPARE(again.costPrice, 900);
        QCOMPARE(again.minPrice, std::optional<qint64>(903));
        QCOMPARE(again.customName, std::optional<QString>("A 900"));
        const LocalProduct b = localProducts(db()).getById("srv-b1").value();
        QCOMPARE(b.costPrice, 500);
        QCOMPARE(b.quantity, 502);
        QCOMPARE(b.customName, std::optional<QString>("B 500"));
        QCOMPARE(b.minPrice, std::optional<qint64>(77)); // left out: kept
        QCOMPARE(b.expiryDate, std::optional<QString>("2031-05-05"));
        // The balance is the last quantity, 900 + 2. Adding up both downloads of this product
        // would give 904.
        QCOMPARE(db().stockLedger().ledgerBalance("srv-a0"), 902);
        QCOMPARE(db().stockLedger().ledgerBalance("srv-b1"), 502);
    }

    // A product whose stock changed here, in a change the server has not received yet, keeps
    // its count: the server's is older. Its other fields follow the server, and the ledger
    // stays equal to the shelf count.
    void aDownloadKeepsTheCountWhileAStockChangeWaitsForUpload_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        // In each case the local count goes from 5 to 3 while the server still says 5. The flag
        // tells whether the 3 must survive the download.
        QTest::newRow("movement waiting") << "movement" << true;
        // A movement the server refused for good waits no longer: the server's count stands.
        QTest::newRow("movement refused for good") << "movement_failed" << false;
        QTest::newRow("movement abandoned") << "movement_abandoned" << false;
        QTest::newRow("sale waiting in the queue") << "queued_sale" << true;
        // A failed sale still counts as waiting, unlike a failed movement: it can be sent again,
        // and the server would then take the 2 pieces off its count.
        QTest::newRow("sale given up, retry possible") << "failed_sale" << true;
        QTest::newRow("restock waiting") << "restock" << true;
        QTest::newRow("everything sent") << "sent" << false;
    }
    void aDownloadKeepsTheCountWhileAStockChangeWaitsForUpload()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        // Linked to "srv-1" and synced, so the product row itself holds nothing back. The count
        // may be protected only by the stock change made below.
        LocalProductsCompanion local;
        local.id = QString("local-1");
        local.storeId = QString("s1");
        local.remoteId = std::optional<QString>("srv-1");
        local.costPrice = qint64(100);
        local.sellingPrice = qint64(500);
        local.quantity = qint64(5);
        local.syncStatus = QString("synced");
        db().stockLedger().insertProduct(local);

        // Sells 2 pieces at 500 each. The sale is recorded first, then the stock is lowered under
        // the same sale id, which ties the movement to the sale.
        auto sell = [&](const QString &saleStatus) {
            LocalSalesCompanion sale;
            sale.id = QString("sale-1");
            sale.storeId = QString("s1");
            sale.subtotal = qint64(1000);
            sale.grandTotal = qint64(1000);
            sale.syncStatus = saleStatus;
            LocalSaleItemsCompanion line;
            line.id = QString("sale-1_local-1");
            line.productId = QString("local-1");
            line.productName = QString("Soap");
            line.quantity = qint64(2);
            line.unitPrice = qint64(500);
            line.totalPrice = qint64(1000);
            db().sales().recordLocalSale({line}, sale);
            db().stockLedger().decrementProductQuantities("s1", {{"local-1", 2}}, "sale-1");
        };
        // Settles the movements and removes their queue entries. The sale cases need this: with a
        // movement still pending, the count would be kept because of the movement, and the test
        // would say nothing about the sale.
        auto movementsSent = [&](const QString &status = "synced") {
            RawSql(db()).execute("UPDATE stock_movements SET sync_status = ? WHERE sync_status = 'pending_create'",
                                 {status});
            RawSql(db()).execute("DELETE FROM sync_queue WHERE entity_type = 'stock_movement'");
        };
        if (change.startsWith("movement")) {
            // In the plain "movement" case nothing follows, so the write-off stays pending. The
            // other two cases give it a final status.
            QVERIFY(db().stockLedger().recordStockMovement(-2, "m1", "local-1", "write_off", std::nullopt, "s1"));
            if (change == "movement_failed")
                movementsSent("sync_failed");
            else if (change == "movement_abandoned")
                movementsSent("abandoned");
        } else if (change == "queued_sale") {
            sell("pending_create");
            // The queue entry names the sale by its local id. It is the piece that sets this case
            // apart from the failed sale, which has no entry.
            SyncQueueCompanion row;
            row.id = QString("sync_sale-1");
            row.entityType = QString("sale");
            row.operation = QString("create");
            row.localId = QString("sale-1");
            row.payload = QString("{\"storeId\":\"s1\"}");
            db().syncQueue().enqueueSync(row);
            movementsSent();
        } else if (change == "failed_sale") {
            sell("sync_failed");
            movementsSent();
        } else if (change == "restock") {
            StockHistoryCompanion entry;
            entry.id = QString("restock-1");
            entry.productId = QString("local-1");
            entry.changeAmount = qint64(-2);
            entry.reason = QString("restock");
            db().stockLedger().logStockChange(entry); // "pending_create" by default
            // The count is written by hand, so that this case too enters the download with 3 on
            // the shelf like the others.
            RawSql(db()).execute("UPDATE local_products SET quantity = 3 WHERE id = 'local-1'");
            db().stockLedger().seedOpeningBalance("local-1", 3, "s1");
        } else {
            sell("synced");
            movementsSent();
        }
        // Checks the starting point shared by all the cases. Without it, a case that failed to
        // lower the stock could confuse a kept count with one taken from the server.
        QCOMPARE(db().stockLedger().getProduct("local-1")->quantity, 3);

        LocalProductsCompanion server;
        server.id = QString("srv-1");
        server.storeId = QString("s1");
        server.costPrice = qint64(100);
        server.sellingPrice = qint64(900);
        server.quantity = qint64(5);
        // The row counts as written even where its quantity is held back, because the price still
        // follows the server.
        QCOMPARE(db().merges().syncProducts(QList<LocalProductsCompanion>{server}), 1);

        const LocalProduct after = db().stockLedger().getProduct("local-1").value();
        QCOMPARE(after.sellingPrice, 900); // the other fields follow the server
        QCOMPARE(after.quantity, kept ? 3 : 5);
        QCOMPARE(after.syncStatus, QString("synced"));
        // Must hold in both outcomes. Changing the shelf count without the ledger, or the other
        // way round, would leave the two disagreeing from here on.
        QCOMPARE(db().stockLedger().ledgerBalance("local-1"), after.quantity);
        QVERIFY(!db().stockLedger().getProduct("srv-1"));
    }

    // A catalogue product has no name of the store's own: its names are the catalogue's.
    void downloadedProductsCarryTheirCatalogueNames()
    {
        auto product = [](const QString &id) { return storeProduct(id, 200, 1); };
        LocalProductsCompanion known = product("srv-2");
        known.syncStatus = QString("synced");
        localProducts(db()).insert(known);
        LocalProductsCompanion named = product("srv-3");
        localProducts(db()).insert(named);
        // The names are set by SQL because the path for local edits does not write them, as the
        // end of this test shows.
        RawSql(db()).execute(
            "UPDATE local_products SET global_name_en = 'Old', global_name_fr = 'Ancien' WHERE id = 'srv-3'");

        LocalProductsCompanion fresh = product("srv-1");
        fresh.globalNameEn = std::optional<QString>("Rice 5 kg");
        fresh.globalNameFr = std::optional<QString>("Riz 5 kg");
        LocalProductsCompanion renamed = product("srv-2");
        renamed.globalNameEn = std::optional<QString>("Sugar");
        renamed.globalNameFr = std::optional<QString>("Sucre");
        LocalProductsCompanion silent = product("srv-3"); // the reply carries no names
        // Covers a new product, a known one that gets names for the first time, and one whose
        // reply leaves them out. The last is still written and must keep its old names.
        QCOMPARE(db().merges().syncProducts(QList<LocalProductsCompanion>{fresh, renamed, silent}), 3);

        // A missing name becomes the text "NULL", so it cannot be mistaken for an empty one in the
        // comparison.
        auto names = [&](const QString &id) {
            const LocalProduct p = db().stockLedger().getProduct(id).value();
            return QStringList{p.globalNameEn.value_or("NULL"), p.globalNameFr.value_or("NULL")};
        };
        QCOMPARE(names("srv-1"), (QStringList{"Rice 5 kg", "Riz 5 kg"}));
        QCOMPARE(names("srv-2"), (QStringList{"Sugar", "Sucre"}));
        QCOMPARE(names("srv-3"), (QStringList{"Old", "Ancien"}));

        // Whole rows (the store pull) the same.
        LocalProduct row = db().stockLedger().getProduct("srv-1").value();
        row.globalNameEn = QString("Rice 10 kg");
        // The list type is spelled out to choose the overload that takes whole rows. Such a row
        // carries all its fields, so the French name read from the database is sent back
        // unchanged.
        QCOMPARE(db().merges().syncProducts(QList<LocalProduct>{row}), 1);
        QCOMPARE(names("srv-1"), (QStringList{"Rice 10 kg", "Riz 5 kg"}));

        // An update set of the local edits still never touches them.
        LocalProductsCompanion edit;
        // The names belong to the catalogue, so an edit of the product's fields must pass over
        // them instead of overwriting what the pull stored.
        edit.globalNameEn = std::optional<QString>("Edited");
        db().stockLedger().updateProductFields("srv-1", edit);
        QCOMPARE(names("srv-1"), (QStringList{"Rice 10 kg", "Riz 5 kg"}));
    }

    // A download of many rows is matched to the stored ones a few hundred at a time: rows past
    // the first hundreds keep every rule (a waiting row untouched, a linked row updated and not
    // doubled, a row repeated in the list written again, a refused row skipped alone) and the
    // ledger follows each written quantity.
    void aLargeDownloadKeepsTheRulesOfEveryRow()
    {
        auto product = [](const QString &id, qint64 quantity) { return storeProduct(id, 200, quantity); };
        // The special rows sit at 700, 900, 1000 and 1100, well past the first few hundred. A rule
        // applied to the first group alone would fail here.
        LocalProductsCompanion waiting = product("srv-700", 1);
        waiting.syncStatus = QString("pending_update");
        localProducts(db()).insert(waiting);
        LocalProductsCompanion linked = product("dev-1100", 2);
        linked.remoteId = std::optional<QString>("srv-1100");
        linked.syncStatus = QString("synced");
        localProducts(db()).insert(linked);

        QList<LocalProductsCompanion> rows;
        // The quantities run from 1 to 7 and repeat, so neighbouring rows differ and a value taken
        // from the wrong row is likely to show.
        for (int i = 0; i < 1200; ++i)
            rows.append(product(QString("srv-%1").arg(i), i % 7 + 1));
        LocalProductsCompanion noId;
        noId.storeId = QString("s1");
        rows[900] = noId;                    // refused: a downloaded product needs its id
        rows.append(product("srv-1000", 9)); // the same server row again, later in the list

        // Of the 1200 places, the waiting "srv-700" and the row without an id are not written, and
        // the repeated "srv-1000" adds one more write: 1199.
        QCOMPARE(db().merges().syncProducts(rows), 1200 - 2 + 1);

        const LocalProduct kept = db().stockLedger().getProduct("srv-700").value();
        QCOMPARE(kept.quantity, 1);
        QCOMPARE(kept.syncStatus, QString("pending_update"));
        QVERIFY(!db().stockLedger().getProduct("srv-900"));
        QVERIFY(!db().stockLedger().getProduct("srv-1100"));
        QCOMPARE(db().stockLedger().getProduct("dev-1100")->quantity, 1100 % 7 + 1);
        QCOMPARE(db().stockLedger().ledgerBalance("dev-1100"), 1100 % 7 + 1);
        // The first "srv-1000" brought 1000 % 7 + 1 = 7 and the later one 9. The later row wins,
        // and the ledger must end at 9 as well, not at the sum.
        QCOMPARE(db().stockLedger().getProduct("srv-1000")->quantity, 9);
        QCOMPARE(db().stockLedger().ledgerBalance("srv-1000"), 9);
        QCOMPARE(db().stockLedger().getProduct("srv-1199")->quantity, 1199 % 7 + 1);
        QCOMPARE(db().stockLedger().ledgerBalance("srv-1199"), 1199 % 7 + 1);
        QCOMPARE(db().stockLedger().getProduct("srv-0")->syncStatus, QString("synced"));
        // The 1200 server ids give 1199 rows: "srv-900" was replaced by the refused row, and
        // "dev-1100" stands in for "srv-1100".
        QCOMPARE(count("SELECT COUNT(*) AS n FROM local_products"), 1200 - 1);
    }

    // A download large enough to get a larger page cache for its writes gives the connection
    // its own cache back, and a refused row among them is still skipped alone.
    void aLargeDownloadLeavesThePageCacheAsItWas()
    {
        // SQLite reads a negative cache size as KiB. The value is one the test chose itself, so
        // finding it again later means it was restored and not merely reset to a default.
        RawSql(db()).execute("PRAGMA cache_size = -3000");
        QList<LocalProductsCompanion> rows;
        // Counts the products that arrive with stock, which are the ones expected to get an
        // opening movement.
        qint64 opened = 0;
        for (int i = 0; i < 2500; ++i) {
            LocalProductsCompanion p;
            p.storeId = QString("s1");
            p.costPrice = qint64(100);
            p.sellingPrice = qint64(200);
            p.quantity = qint64(i % 3);
            // The product at 1700 is left out before it is counted; the row without an id takes
            // its place after the loop.
            if (i != 1700) // refused: a downloaded product needs its id
                p.id = QString("srv-%1").arg(i);
            else
                continue;
            opened += i % 3 != 0 ? 1 : 0;
            rows.append(p);
        }
        LocalProductsCompanion noId;
        noId.storeId = QString("s1");
        // Inserted at exactly the gap, so the list has 2500 rows again with the refused one deep
        // inside, between rows that must be written.
        rows.insert(1700, noId);
        QCOMPARE(db().merges().syncProducts(rows), 2500 - 1);
        // The setting belongs to the connection, so it has to be read through the same database
        // object that ran the download.
        QCOMPARE(row("PRAGMA cache_size").value("cache_size").toLongLong(), -3000);
        QCOMPARE(db().stockLedger().ledgerBalance("srv-2498"), 2498 % 3);
        QCOMPARE(db().stockLedger().getProduct("srv-2498")->quantity, 2498 % 3);
        // Quantities go 0, 1, 2 in turns. A product that arrives with 0 gets no movement, so 834
        // of the 2500 places give none, and the refused one is not counted either: 1665 remain.
        QCOMPARE(count("SELECT COUNT(*) AS n FROM stock_movements"), opened);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM local_products"), 2500 - 1);
    }

    // Expenses follow the same rules as products: a linked row stands for the server's id, and a
    // row waiting for upload is left alone.
    void downloadedExpensesNeverDoubleALinkedRow()
    {
        auto expense = [](const QString &id, qint64 amount) {
            LocalExpensesCompanion e;
            e.id = id;
            e.storeId = QString("s1");
            e.category = QString("rent");
            e.amount = amount;
            return e;
        };
        LocalExpensesCompanion mine = expense("dev-1", 100);
        mine.remoteId = std::optional<QString>("srv-1");
        mine.syncStatus = QString("synced");
        localExpenses(db()).insert(mine);
        LocalExpensesCompanion waiting = expense("dev-2", 200);
        waiting.remoteId = std::optional<QString>("srv-2");
        waiting.syncStatus = QString("pending_update");
        localExpenses(db()).insert(waiting);
        LocalExpensesCompanion pendingOwn = expense("srv-4", 40);
        localExpenses(db()).insert(pendingOwn); // pending_create by default

        // "srv-1" is written onto "dev-1" and "srv-3" is new. "srv-2" meets a waiting linked row
        // and "srv-4" a waiting row under its own id, so 2 of the 4 are written.
        QCOMPARE(db().merges().bulkInsertExpenses(
                     {expense("srv-1", 111), expense("srv-2", 222), expense("srv-3", 333), expense("srv-4", 444)}),
                 2);

        QCOMPARE(localExpenses(db()).getById("dev-1")->amount, 111);
        QCOMPARE(localExpenses(db()).getById("dev-2")->amount, 200);
        QCOMPARE(localExpenses(db()).getById("srv-3")->syncStatus, QString("synced"));
        QCOMPARE(localExpenses(db()).getById("srv-4")->amount, 40);
        // Four rows remain: "dev-1", "dev-2", "srv-3" and "srv-4". A "srv-1" or "srv-2" beside its
        // linked row would raise the number.
        QCOMPARE(count("SELECT COUNT(*) AS n FROM local_expenses"), 5 - 1);
    }

    // ---- repairs ------------------------------------------------------------------------------

    void creditsArePointedAtLocalCustomers()
    {
        auto customer = [&](const QString &id, const QVariant &remote) {
            RawSql(db()).execute(
                "INSERT INTO customers_table (id, store_id, name, phone, remote_id, sync_status, created_at, "
                "updated_at) VALUES (?, 's1', 'n', 'p', ?, 'synced', 1, 1)",
                {id, remote});
        };
        // Stored as synced with update time 5, so the test can see whether the repair touches
        // either of them.
        auto credit = [&](const QString &id, const QString &customer, const QString &store = "s1") {
            RawSql(db()).execute("INSERT INTO credit_transactions_table (id, store_id, customer_id, original_amount, "
                                 "remaining_balance, sync_status, credit_date, updated_at) "
                                 "VALUES (?, ?, ?, 100, 100, 'synced', 1, 5)",
                                 {id, store, customer});
        };
        // The remote id has spaces around it and must still match the credits' "srv-c", so it is
        // compared after trimming.
        customer("local-c", " srv-c ");
        // Two customers that need no repair: one whose remote id equals its own id, and one
        // without a remote id.
        customer("same", "same");
        customer("bare", QVariant());
        credit("k1", "srv-c");
        credit("k2", "srv-c");
        credit("k3", "same");
        credit("k4", "srv-c", "s2");

        // "k1" and "k2" move to "local-c". "k3" already points at the right customer, and "k4"
        // belongs to another store.
        QCOMPARE(db().merges().relinkCreditsToLocalCustomers("s1"), 2);
        // The credits stay synced and keep their update time. Pointing at the local customer
        // matters on this device alone; marking the rows as changed would send them all up again.
        QCOMPARE(count("SELECT COUNT(*) AS n FROM credit_transactions_table WHERE customer_id = 'local-c' AND "
                       "sync_status = 'synced' AND updated_at = 5"),
                 2);
        QCOMPARE(
            row("SELECT customer_id FROM credit_transactions_table WHERE id = 'k4'").value("customer_id").toString(),
            QString("srv-c"));
        QCOMPARE(db().merges().relinkCreditsToLocalCustomers("s1"), 0); // a second run changes nothing
    }

    // An invoice that waits for upload but has no queue entry would never be sent. The repair
    // derives the operation from the row: "pending_create" gives a create, otherwise a paid
    // invoice gives a settle and a cancelled one a cancel.
    void strandedInvoicesAreQueuedAgain()
    {
        addLocalInvoice("paid", "N1", "pending_update", "paid");
        addLocalInvoice("gone", "N2", "pending_update", "cancelled");
        addLocalInvoice("new", "N3", "pending_create");
        addLocalInvoice("queued", "N4", "pending_update", "paid");
        addLocalInvoice("done", "N5", "synced", "paid");
        // The entry asks for a create although the invoice is paid. Any entry for the invoice is
        // enough to leave it out of the repair.
        db().syncQueue().enqueueEntity("invoice", "queued", "create", {{"storeId", "s1"}});

        QCOMPARE(db().merges().requeueStrandedInvoices("s1"), 3);

        // The id of a queue entry is built from the kind, the operation and the invoice id, as in
        // "invoice_settle_paid", so a lookup by id also checks which operation was chosen.
        const auto queued = [&](const QString &id) { return row("SELECT * FROM sync_queue WHERE id = ?", {id}); };
        QCOMPARE(queued("invoice_settle_paid").value("operation").toString(), QString("settle"));
        QCOMPARE(queued("invoice_settle_paid").value("local_id").toString(), QString("paid"));
        QCOMPARE(queued("invoice_settle_paid").value("payload").toString(), QString(R"({"storeId":"s1"})"));
        QCOMPARE(queued("invoice_settle_paid").value("status").toString(), QString("pending"));
        QCOMPARE(queued("invoice_cancel_gone").value("operation").toString(), QString("cancel"));
        QCOMPARE(queued("invoice_create_new").value("operation").toString(), QString("create"));
        // The one entry is the one queued by the test itself: the repair added none for "queued"
        // and none for the synced "done".
        QCOMPARE(count("SELECT COUNT(*) AS n FROM sync_queue WHERE local_id IN ('queued', 'done')"), 1);
        // The first run left an entry for every waiting invoice, so a second finds nothing to do
        // and the repair can follow every pull.
        QCOMPARE(db().merges().requeueStrandedInvoices("s1"), 0);
    }

    // Three sale lines cover the rule: a cost of 0 is filled from the product, a cost already
    // recorded stays, and a product that itself costs 0 has nothing to give.
    void saleLineCostsAreFilledFromTheirProduct()
    {
        RawSql(db()).execute("INSERT INTO local_products (id, store_id, cost_price, selling_price, quantity) VALUES "
                             "('p1', 's1', 1500, 2000, 1), ('p0', 's1', 0, 10, 1)");
        // No sale is stored for "S", so the repair has to work from the lines and their products.
        RawSql(db()).execute(
            "INSERT INTO local_sale_items (id, sale_id, product_id, product_name, quantity, unit_price, "
            "cost_price, total_price) VALUES ('a', 'S', 'p1', 'x', 1, 1, 0, 1), ('b', 'S', 'p1', 'x', 1, 1, "
            "900, 1), ('c', 'S', 'p0', 'x', 1, 1, 0, 1)");
        db().merges().repairSaleItemCostPrices("s1");
        QCOMPARE(row("SELECT cost_price FROM local_sale_items WHERE id = 'a'").value("cost_price").toLongLong(), 1500);
        // The 900 is the cost at the time of the sale. Replacing it with today's 1500 would change
        // the profit of a sale already made.
        QCOMPARE(row("SELECT cost_price FROM local_sale_items WHERE id = 'b'").value("cost_price").toLongLong(), 900);
        QCOMPARE(row("SELECT cost_price FROM local_sale_items WHERE id = 'c'").value("cost_price").toLongLong(), 0);
    }

    // ---- value readers ------------------------------------------------------------------------

    void integersAreReadLeniently_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << QVariant(42) << qint64(42);
        // The fraction is cut towards zero: -2.7 gives -2, where rounding down would give -3.
        QTest::newRow("double") << QVariant(-2.7) << qint64(-2);
        QTest::newRow("text") << QVariant("1500") << qint64(1500);
        // A text must be a whole number to be read. "12.5" gives 0 and not 12, unlike a double,
        // whose fraction is cut.
        QTest::newRow("decimal text") << QVariant("12.5") << qint64(0);
        // True gives 0 and not 1: a boolean is not taken as a number.
        QTest::newRow("bool") << QVariant(true) << qint64(0);
        QTest::newRow("null") << QVariant() << qint64(0);
    }
    void integersAreReadLeniently()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, expected);
        QCOMPARE(ServerValue::integer(value), expected);
    }

    void textsAreReadFromAnyScalar()
    {
        // A whole number held as a double must read "42" without a decimal part, or a numeric id
        // would become a different text depending on how the JSON was read.
        QCOMPARE(ServerValue::text(QVariant(42.0)).toString(), QString("42"));
        QCOMPARE(ServerValue::text(QVariant(qint64(7))).toString(), QString("7"));
        QCOMPARE(ServerValue::text(QVariant(1.5)).toString(), QString("1.5"));
        // Null stays null instead of turning into an empty text, so a missing value can still be
        // told from an empty one.
        QVERIFY(ServerValue::text(QVariant()).isNull());
        // A bare text becomes a JSON string with its quotes, so the column holds valid JSON; the
        // "{}" passed along does not replace a value that is there.
        QCOMPARE(ServerValue::json(QVariant("x"), "{}"), QString("\"x\""));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated meta-object code has to be included
// after it. Without that include the program does not link, and Qt Test could not find the test
// functions.
KIVO_TEST_MAIN(TestServerMerges)
#include "tst_server_merges.moc"
