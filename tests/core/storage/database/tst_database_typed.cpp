// Typed reads and writes of the generated tables against a real SQLite file.
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/typed_table.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <SQLiteCpp/SQLiteCpp.h>
#include <memory>

namespace {

// Builds a wall-clock time in the machine's own zone, so expected values follow whatever zone the
// tests run in. The milliseconds default to 0 because columns keep whole seconds; a test passes
// them only to show that they are dropped.
QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::systemTimeZone());
}

// Records one set of table names per tablesChanged signal, in the order they arrive. An empty list
// therefore proves that nothing was announced, and a list of length three proves three separate
// announcements.
struct Announcements {
    explicit Announcements(AppDatabase &db)
    {
        // The context object is db, so the connection ends with db and not with this recorder,
        // while the lambda keeps a pointer to the recorder. Keep the recorder alive, and do not
        // copy or move it, while db can still write.
        QObject::connect(&db, &AppDatabase::tablesChanged, &db,
                         [this](const QSet<QString> &tables) { seen.append(tables); });
    }
    QList<QSet<QString>> seen;
};

// Fills just enough members for a product insert to pass and leaves the others absent, so the
// table's defaults apply to them. Setting another member here would weaken the default checks in
// the first test.
LocalProductsCompanion newProduct(const QString &id, qint64 quantity = 4)
{
    LocalProductsCompanion p;
    p.id = id;
    p.storeId = QStringLiteral("store-a");
    p.costPrice = 100;
    p.sellingPrice = 150;
    p.quantity = quantity;
    return p;
}

// Status, attempts, maxAttempts, nextRetryAt and createdAt stay absent on purpose. Tests rely on
// that both for the defaults on insert and for showing that an upsert keeps the stored value of an
// absent column.
SyncQueueCompanion newQueueRow(const QString &id)
{
    SyncQueueCompanion q;
    q.id = id;
    q.entityType = QStringLiteral("sale");
    q.operation = QStringLiteral("create");
    q.localId = QStringLiteral("s1");
    q.payload = QStringLiteral("{\"storeId\":\"store-a\"}");
    return q;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each data row, so
// every case starts with a newly made database file. Ids such as "p1" or "sync_1" can be reused
// between tests for that reason.
class TestDatabaseTyped : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
    }
    void cleanup()
    {
        // The database goes first so that its file is closed before the temporary directory
        // deletes it. Resetting an empty pointer does nothing, which matters after the test that
        // drops m_db itself.
        m_db.reset();
        m_dir.reset();
    }

    // ---- inserts and defaults ----

    void insertOfAnUpdateSetTakesTheColumnDefaults()
    {
        // Taken in whole seconds because createdAt is stored that way. A bound with milliseconds
        // could lie after the stored value: 10:00:00.400 against a row stamped 10:00:00.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        localProducts(*m_db).insert(newProduct("p1"));
        // getById gives an empty result for an unknown id, so dereferencing it without a check
        // relies on the insert just above having stored the row.
        const LocalProduct p = *localProducts(*m_db).getById("p1");
        QCOMPARE(p.syncStatus, QStringLiteral("synced"));
        QCOMPARE(p.lowStockThreshold, 5);
        QCOMPARE(p.tracksStock, true);
        QCOMPARE(p.isActive, true);
        // Nullable columns without a default read back as empty optionals, not as empty strings or
        // zero.
        QVERIFY(!p.customName && !p.minPrice && !p.deletedAt && !p.remoteId);
        QVERIFY(p.createdAt.toSecsSinceEpoch() >= before);
        QVERIFY(p.createdAt.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch());
        QCOMPARE(p.createdAt.time().msec(), 0);

        LocalSalesCompanion sale;
        sale.id = QStringLiteral("s1");
        sale.storeId = QStringLiteral("store-a");
        sale.subtotal = 900;
        sale.grandTotal = 900;
        localSales(*m_db).insert(sale);
        const LocalSale s = *localSales(*m_db).getById("s1");
        // The sync default differs by table: a sale starts as "pending_create", while the product
        // above starts as "synced".
        QCOMPARE(s.syncStatus, QStringLiteral("pending_create"));
        QCOMPARE(s.paymentMethod, QStringLiteral("cash"));
        QCOMPARE(s.discountAmount, 0);

        localSyncQueue().insert(newQueueRow("sync_s1"));
        const SyncQueueData q = *localSyncQueue().getById("sync_s1");
        QCOMPARE(q.status, QStringLiteral("pending"));
        QCOMPARE(q.attempts, 0);
        QCOMPARE(q.maxAttempts, 5);
        QVERIFY(!q.nextRetryAt);
        QVERIFY(q.createdAt.toSecsSinceEpoch() >= before);

        LocalServiceJobsCompanion job;
        job.id = QStringLiteral("j1");
        job.storeId = QStringLiteral("store-a");
        localServiceJobs(*m_db).insert(job);
        const LocalServiceJob j = *localServiceJobs(*m_db).getById("j1");
        QCOMPARE(j.status, QStringLiteral("open"));
        QCOMPARE(j.syncStatus, QStringLiteral("pending_create"));
        QCOMPARE(j.amountPaid, 0);
        QVERIFY(!j.completedAt && !j.discountType);
        QVERIFY(j.updatedAt.toSecsSinceEpoch() >= before);

        LocalServiceJobItemsCompanion line;
        line.id = QStringLiteral("l1");
        line.jobId = QStringLiteral("j1");
        line.itemName = QStringLiteral("Screen");
        localServiceJobItems(*m_db).insert(line);
        const LocalServiceJobItem l = *localServiceJobItems(*m_db).getById("l1");
        QCOMPARE(l.itemType, QStringLiteral("service"));
        QCOMPARE(l.quantity, 1);
        QCOMPARE(l.totalPrice, 0);

        // The two dates are set explicitly here, unlike the timestamps of the product, queue row
        // and job above, which came from defaults. Status and amountPaid are the absent members
        // under test.
        CreditTransactionsTableCompanion credit;
        credit.id = QStringLiteral("c1");
        credit.storeId = QStringLiteral("store-a");
        credit.customerId = QStringLiteral("cu1");
        credit.originalAmount = 5000;
        credit.remainingBalance = 5000;
        credit.creditDate = local(2025, 1, 31, 10, 0, 0);
        credit.updatedAt = local(2025, 1, 31, 10, 0, 0);
        creditTransactionsTable(*m_db).insert(credit);
        const auto c = *creditTransactionsTable(*m_db).getById("c1");
        QCOMPARE(c.status, QStringLiteral("outstanding"));
        QCOMPARE(c.amountPaid, 0);
        QCOMPARE(c.creditDate, local(2025, 1, 31, 10, 0, 0));
    }

    void insertOfARowWritesEveryNonNullField()
    {
        // The values are picked to differ from the defaults: threshold 0 against 5, tracksStock
        // and isActive false against true, "pending_create" against "synced". If a zero or false
        // were mistaken for a value not given, the default would show up in the comparison.
        const LocalProduct row{.id = "p2",
                               .storeId = "store-a",
                               .costPrice = 10,
                               .sellingPrice = 12,
                               .quantity = 0,
                               .lowStockThreshold = 0,
                               .tracksStock = false,
                               .globalNameEn = "Rice",
                               .isActive = false,
                               .syncStatus = "pending_create",
                               .createdAt = local(2025, 1, 1, 8, 0, 0),
                               .updatedAt = local(2025, 1, 2, 8, 0, 0)};
        localProducts(*m_db).insert(row);
        const LocalProduct back = *localProducts(*m_db).getById("p2");
        // The comparison also covers fields not named in the row above, so members left empty must
        // come back empty.
        QCOMPARE(back, row);
        QCOMPARE(back.toString(), row.toString());
        // Reads the stored form past the typed layer: booleans are integers 0 or 1, an empty
        // optional is NULL, and times are seconds since the epoch. No WHERE is needed because the
        // table holds only this row.
        const auto raw =
            *RawSql(*m_db).selectOne("SELECT tracks_stock, is_active, global_name_fr, created_at FROM local_products");
        QCOMPARE(raw.value("tracks_stock"), QVariant(qint64(0)));
        QVERIFY(raw.value("global_name_fr").isNull());
        QCOMPARE(raw.value("created_at"), QVariant(local(2025, 1, 1, 8, 0, 0).toSecsSinceEpoch()));
    }

    void timesReadBackAtSecondPrecision()
    {
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_1");
        e.storeId = QStringLiteral("store-a");
        e.category = QStringLiteral("rent");
        e.amount = 20000;
        // The 750 ms separate truncation from rounding: the row must read back as 10:00:00, where
        // rounding would give 10:00:01.
        e.expenseDate = local(2025, 3, 9, 10, 0, 0, 750);
        localExpenses(*m_db).insert(e);
        const LocalExpense back = *localExpenses(*m_db).getById("exp_1");
        QCOMPARE(back.expenseDate, local(2025, 3, 9, 10, 0, 0));
        // QDateTime equality compares the instant and not how it is expressed, so the line above
        // would also pass for a UTC value. This one pins the result to local time.
        QCOMPARE(back.expenseDate.timeSpec(), Qt::LocalTime);
        // JSON carries the time in milliseconds although the column holds seconds. The fraction is
        // already lost by then, so the number ends in 000.
        QCOMPARE(back.toJson().value("expenseDate").toInteger(), local(2025, 3, 9, 10, 0, 0).toMSecsSinceEpoch());
        // Due at 12:00:00 when stored as 12:00:00.900.
        auto q = newQueueRow("sync_t");
        // The member distinguishes absent, present null and present value. Wrapping the time in an
        // optional gives the third state; assigning nullopt, as a later test does, gives the
        // second.
        q.nextRetryAt = std::optional(local(2025, 3, 9, 12, 0, 0, 900));
        localSyncQueue().insert(q);
        // The bound parameter is in seconds, matching the column. With .900 dropped on write the
        // stored value equals the bound and satisfies <=; rounding up would store one second more
        // and find no row.
        QCOMPARE(localSyncQueue().select("next_retry_at <= ?", {local(2025, 3, 9, 12, 0, 0).toSecsSinceEpoch()}).size(),
                 1);
    }

    // ---- the insert check ----

    void refusedInsertWritesNothing()
    {
        // Created before the refused writes so that it would catch an announcement from any of
        // them. It is checked only after the batch, which covers the single insert, the upsert and
        // insertAll together.
        Announcements heard(*m_db);
        LocalSalesCompanion sale;
        sale.id = QStringLiteral("s1");
        sale.storeId = QStringLiteral("store-a");
        sale.subtotal = 900;
        try {
            localSales(*m_db).insert(sale);
            QFAIL("a sale without grand total was inserted");
        } catch (const InvalidDataError &e) {
            // The message names the member as spelled in C++ (grandTotal), not the column
            // (grand_total). Changing the wording of the check breaks this line.
            QVERIFY(
                QString::fromStdString(e.what()).contains(QStringLiteral("grandTotal is required but not present")));
        }
        // The upsert goes through a check of its own for missing values, even though it could end
        // as an update. The macro also accepts subclasses of the type it names.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, localSales(*m_db).insertOnConflictUpdate(sale));
        QVERIFY(localSales(*m_db).all().isEmpty());

        // One bad item of a batch: nothing of the batch is written.
        LocalServiceJobPaymentsCompanion good, bad;
        good.id = QStringLiteral("pay1");
        good.jobId = QStringLiteral("j1");
        good.amount = 100;
        bad.id = QStringLiteral("pay2");
        bad.jobId = QStringLiteral("j1");
        // The good item comes first, so a loop that checked and wrote item by item would already
        // have stored pay1 when pay2, which has no amount, was refused. The empty table proves
        // that this does not happen.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, localServiceJobPayments(*m_db).insertAll(QList{good, bad}));
        QVERIFY(localServiceJobPayments(*m_db).all().isEmpty());
        QVERIFY(heard.seen.isEmpty());
        // Inserting the same good item alone shows that it was valid, so only its neighbour kept
        // it out of the table.
        localServiceJobPayments(*m_db).insert(good);
        const auto paid = localServiceJobPayments(*m_db).all();
        QCOMPARE(paid.size(), 1);
        QCOMPARE(paid[0].method, QStringLiteral("cash"));
    }

    // ---- updates: absent keeps, present null clears ----

    void absentMemberKeepsAndPresentNullClears()
    {
        auto q = newQueueRow("sync_1");
        // Both values differ from what a fresh row would hold (no retry time, 0 attempts), so an
        // update that wrote absent members as defaults would be noticed.
        q.nextRetryAt = std::optional(local(2025, 5, 1, 9, 30, 0));
        q.attempts = 2;
        localSyncQueue().insert(q);

        SyncQueueCompanion status;
        status.status = QStringLiteral("failed");
        // The return value is the number of rows changed. Only status is present, so the retry
        // time and the attempts must survive.
        QCOMPARE(localSyncQueue().update(status, "id = ?", {"sync_1"}), 1);
        auto row = *localSyncQueue().getById("sync_1");
        QCOMPARE(row.status, QStringLiteral("failed"));
        QCOMPARE(row.nextRetryAt, std::optional(local(2025, 5, 1, 9, 30, 0)));
        QCOMPARE(row.attempts, 2);

        SyncQueueCompanion clear;
        // Assigning nullopt marks the member as present with null, which writes NULL. Leaving the
        // member untouched would keep the stored time, as the update above showed.
        clear.nextRetryAt = std::nullopt;
        QCOMPARE(localSyncQueue().update(clear, "id = ?", {"sync_1"}), 1);
        row = *localSyncQueue().getById("sync_1");
        QVERIFY(!row.nextRetryAt);
        QCOMPARE(row.status, QStringLiteral("failed"));

        // Nothing present: no statement, nothing announced, 0 rows.
        Announcements heard(*m_db);
        // The result is 0 although a row with this id exists, so callers cannot read 0 as "no such
        // row" when the set may be empty.
        QCOMPARE(localSyncQueue().update(SyncQueueCompanion(), "id = ?", {"sync_1"}), 0);
        QVERIFY(heard.seen.isEmpty());
        // Present null in a non-null column is refused.
        SyncQueueCompanion broken;
        // An invalid QDateTime counts as null. The member is present, so it is not skipped as an
        // absent one would be, and the column does not accept null.
        broken.createdAt = QDateTime();
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, localSyncQueue().update(broken, "id = ?", {"sync_1"}));
    }

    // Some columns are never written by a typed update, even when their member is present. This
    // test pins them for products (both global names) and credits (employee and description); a
    // caller that must change them cannot do it through update.
    void updateSetsLeaveTheirLeftOutColumnsAlone()
    {
        localProducts(*m_db).insert(LocalProduct{.id = "p1",
                                                 .storeId = "store-a",
                                                 .globalNameEn = "Rice",
                                                 .globalNameFr = "Riz",
                                                 .createdAt = local(2025, 1, 1, 0, 0, 0),
                                                 .updatedAt = local(2025, 1, 1, 0, 0, 0)});
        LocalProductsCompanion names;
        names.globalNameEn = std::nullopt;
        names.globalNameFr = QStringLiteral("Autre");
        // Both present members belong to left-out columns, so nothing remains to write and the
        // count is 0 although p1 exists. Neither the null nor "Autre" reaches the row.
        QCOMPARE(localProducts(*m_db).update(names, "id = ?", {"p1"}), 0);
        const auto p = *localProducts(*m_db).getById("p1");
        QCOMPARE(p.globalNameEn, std::optional<QString>("Rice"));
        QCOMPARE(p.globalNameFr, std::optional<QString>("Riz"));

        // A credit's employee and description stay; the balance changes.
        RawSql(*m_db).execute(
            "INSERT INTO credit_transactions_table (id, store_id, customer_id, employee_id, original_amount, "
            "remaining_balance, description, credit_date, updated_at, sale_id) VALUES (?,?,?,?,?,?,?,?,?,?)",
            {"c1", "store-a", "cu1", "emp-1", 5000, 5000, "rice", local(2025, 1, 31, 10, 0, 0).toSecsSinceEpoch(),
             local(2025, 1, 31, 10, 0, 0).toSecsSinceEpoch(), "sale-1"});
        // Mixes two left-out members with one that is written. The count is 1, the balance goes
        // from 5000 to 3000, and "emp-1" and "rice" stay.
        CreditTransactionsTableCompanion repay;
        repay.employeeId = QStringLiteral("emp-2");
        repay.description = std::nullopt;
        repay.remainingBalance = 3000;
        QCOMPARE(creditTransactionsTable(*m_db).update(repay, "id = ?", {"c1"}), 1);
        const auto c = *creditTransactionsTable(*m_db).getById("c1");
        QCOMPARE(c.remainingBalance, 3000);
        QCOMPARE(c.employeeId, std::optional<QString>("emp-1"));
        QCOMPARE(c.description, std::optional<QString>("rice"));
        QCOMPARE(c.creditDate, local(2025, 1, 31, 10, 0, 0));
        QCOMPARE(c.toJson().size(), 14);
        // Read with plain SQL to check the column itself: an update through the typed layer must
        // not disturb sale_id.
        QCOMPARE(RawSql(*m_db).selectOne("SELECT sale_id FROM credit_transactions_table")->value("sale_id").toString(),
                 QStringLiteral("sale-1"));
    }

    // ---- upsert and replace ----

    void upsertOverwritesOnlyThePresentColumns()
    {
        auto q = newQueueRow("sync_1");
        q.attempts = 3;
        localSyncQueue().insert(q);
        // Moves the stored limit away from the default of 5, so the 5 given below can be told
        // apart from a value that was kept.
        RawSql(*m_db).execute("UPDATE sync_queue SET max_attempts = 7");

        auto again = newQueueRow("sync_1");
        again.payload = QStringLiteral("{\"v\":2}");
        // Present, yet not written on conflict: max_attempts stays 7 through both upserts.
        // Attempts is absent in the first upsert and keeps 3.
        again.maxAttempts = 5;
        localSyncQueue().insertOnConflictUpdate(again);
        auto row = *localSyncQueue().getById("sync_1");
        QCOMPARE(row.attempts, 3);
        QCOMPARE(row.maxAttempts, 7);
        QCOMPARE(row.payload, QStringLiteral("{\"v\":2}"));

        // A present zero is a value like any other, so this second upsert resets attempts from 3
        // to 0.
        again.attempts = 0;
        localSyncQueue().insertOnConflictUpdate(again);
        row = *localSyncQueue().getById("sync_1");
        QCOMPARE(row.attempts, 0);
        QCOMPARE(row.maxAttempts, 7);

        // Without a stored row, the upsert inserts.
        localSyncQueue().insertOnConflictUpdate(newQueueRow("sync_2"));
        QCOMPARE(localSyncQueue().getById("sync_2")->status, QStringLiteral("pending"));
        QCOMPARE(localSyncQueue().all().size(), 2);
    }

    void insertOrReplaceOfARowReplacesTheWholeRow()
    {
        LocalServicesCompanion first;
        first.id = QStringLiteral("svc");
        first.storeId = QStringLiteral("store-a");
        first.name = QStringLiteral("Repair");
        first.description = QStringLiteral("screens");
        first.durationMinutes = 30;
        localServices(*m_db).insert(first);
        const LocalService replacement{
            .id = "svc", .storeId = "store-a", .name = "Repair+", .price = 500, .isActive = false};
        // Unlike the upsert, nothing of the old row is kept: the description "screens" and the 30
        // minutes disappear because the replacement leaves them empty.
        localServices(*m_db).insertOrReplace(replacement);
        const auto all = localServices(*m_db).all();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0], replacement);
        QVERIFY(!all[0].description && !all[0].durationMinutes);

        // Insert-or-ignore keeps the stored row; a plain insert of the same id fails.
        localServices(*m_db).insertOrIgnore(first);
        QCOMPARE(localServices(*m_db).getById("svc")->name, QStringLiteral("Repair+"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, localServices(*m_db).insert(first));
    }

    // ---- selects and deletes ----

    void selectDeleteAndById()
    {
        auto items = localSaleItems(*m_db);
        QList<LocalSaleItem> lines;
        // Sale s0 gets i = 0, 2, 4 with quantities 1, 3, 5, and s1 gets i = 1, 3. The index at the
        // end keeps the ids unique within a sale, as in "s0_p0" and "s0_p2".
        for (int i = 0; i < 5; ++i)
            lines.append(LocalSaleItem{.id = QStringLiteral("s%1_p").arg(i % 2) + QString::number(i),
                                       .saleId = QStringLiteral("s%1").arg(i % 2),
                                       .productId = "p",
                                       .productName = "Rice",
                                       .quantity = i + 1,
                                       .unitPrice = 100,
                                       .totalPrice = (i + 1) * 100,
                                       .itemType = "product"});
        items.insertAll(lines);
        const auto ofSale0 = items.select("sale_id = ?", {"s0"}, "quantity DESC");
        QCOMPARE(ofSale0.size(), 3);
        QCOMPARE(ofSale0[0].quantity, 5);
        QCOMPARE(ofSale0[2].quantity, 1);
        QCOMPARE(*items.getById(lines[3].id), lines[3]);
        QVERIFY(!items.getById("nope"));
        QCOMPARE(items.deleteWhere("sale_id = ?", {"s1"}), 2);
        QCOMPARE(items.all().size(), 3);
        // An empty condition deletes every row left, here the three of s0. A caller that builds
        // its condition at run time must make sure that it is not empty.
        QCOMPARE(items.deleteWhere({}), 3);
    }

    void typedReadsGiveTheRowOfTheNamedRead_data()
    {
        QTest::addColumn<bool>("withNulls");
        QTest::newRow("every column set") << false;
        QTest::newRow("nullable columns NULL") << true;
    }

    // The typed select fills rows by column position; the named read (column name -> value) is
    // the reference for every column of a product and a sale.
    void typedReadsGiveTheRowOfTheNamedRead()
    {
        QFETCH(bool, withNulls);
        RawSql raw(*m_db);
        // Neighbouring values differ (cost 100, selling 150, quantity -3, threshold 7;
        // tracks_stock 0, is_active 1), so a read shifted by one position gives a different row.
        QVariantMap product{{"id", "p1"},
                            {"store_id", "store-a"},
                            {"cost_price", 100},
                            {"selling_price", 150},
                            {"quantity", -3},
                            {"low_stock_threshold", 7},
                            {"tracks_stock", 0},
                            {"is_active", 1},
                            {"sync_status", "pending_update"},
                            {"created_at", 1735639200},
                            {"updated_at", 1735642800}};
        QVariantMap sale{{"id", "s1"},
                         {"store_id", "store-a"},
                         {"subtotal", 900},
                         {"discount_amount", 50},
                         {"grand_total", 850},
                         {"payment_method", "mobile_money"},
                         {"below_min_amount", 0},
                         {"sync_status", "synced"},
                         {"recorded_at", 1735639201}};
        // In the other case the nullable columns are left out of the INSERT altogether and end up
        // NULL. The maps are merged, so the base values above apply to both cases.
        if (!withNulls) {
            product.insert(QVariantMap{{"global_product_id", "g1"},
                                       {"custom_name", "Rice é"},
                                       {"min_price", 120},
                                       {"category", "food"},
                                       {"unit", "kg"},
                                       {"global_name_en", "Rice"},
                                       {"global_name_fr", "Riz"},
                                       {"image_url", "https://img/x.png"},
                                       {"image_public_id", "x"},
                                       {"expiry_date", "2026-01-31"},
                                       {"remote_id", "r1"},
                                       {"deleted_at", 1735650000}});
            sale.insert(QVariantMap{{"salesperson_id", "e1"},
                                    {"discount_type", "fixed"},
                                    {"customer_name", "Awa"},
                                    {"payment_note", "paid later"},
                                    {"remote_id", "srv-1"}});
        }
        raw.insertMap("local_products", product);
        raw.insertMap("local_sales", sale);

        const QList<LocalProduct> products = localProducts(*m_db).select("store_id = ?", {"store-a"});
        QCOMPARE(products.size(), 1);
        // map builds the row from column names, independent of SELECT order, so equality means
        // that each position in the typed select lines up with its column.
        QCOMPARE(products[0], LocalProductsTable().map(*raw.selectOne("SELECT * FROM local_products")));
        QCOMPARE(products[0].quantity, -3);
        QCOMPARE(products[0].tracksStock, false);
        QCOMPARE(products[0].customName.has_value(), !withNulls);
        QCOMPARE(products[0].deletedAt.has_value(), !withNulls);
        QCOMPARE(*localProducts(*m_db).getById("p1"), products[0]);

        const QList<LocalSale> sales = localSales(*m_db).select();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales[0], LocalSalesTable().map(*raw.selectOne("SELECT * FROM local_sales")));
        QCOMPARE(sales[0].recordedAt, QDateTime::fromSecsSinceEpoch(1735639201));
        QCOMPARE(sales[0].remoteId.has_value(), !withNulls);
    }

    void typedReadRefusesAStoredValueOfTheWrongKind()
    {
        // SQLite keeps text it cannot convert even in an INTEGER column, so this INSERT succeeds.
        // Reading must then throw instead of turning 'a few' into 0; plain SQL is needed because
        // the typed quantity is a number.
        RawSql(*m_db).execute("INSERT INTO local_products (id, store_id, cost_price, selling_price, quantity) "
                              "VALUES ('p1', 'store-a', 1, 2, 'a few')");
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, localProducts(*m_db).select());
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, localProducts(*m_db).getById("p1"));
    }

    void writesAnnounceTheirTable()
    {
        Announcements heard(*m_db);
        localProducts(*m_db).insert(newProduct("p1"));
        LocalProductsCompanion set;
        set.quantity = 9;
        localProducts(*m_db).update(set, "id = ?", {"p1"});
        localProducts(*m_db).deleteWhere("id = ?", {"p1"});
        // No event loop runs between the writes and this check, so the signal has to arrive during
        // each write. Three writes outside a transaction give three announcements, not one merged
        // set.
        QCOMPARE(heard.seen, (QList<QSet<QString>>{{"local_products"}, {"local_products"}, {"local_products"}}));
        heard.seen.clear();
        // Inside a transaction the table names are collected and announced once: two inserts into
        // two tables give a single set holding both.
        m_db->transaction([&] {
            localSales(*m_db).insertAll(QList{LocalSale{.id = "a",
                                                        .storeId = "s",
                                                        .paymentMethod = "cash",
                                                        .syncStatus = "pending_create",
                                                        .recordedAt = local(2025, 1, 1, 0, 0, 0)}});
            localSaleItems(*m_db).insert(
                LocalSaleItem{.id = "a_p", .saleId = "a", .productId = "p", .productName = "x", .itemType = "product"});
        });
        QCOMPARE(heard.seen, (QList<QSet<QString>>{{"local_sales", "local_sale_items"}}));
    }

    void watchQueriesSeeTypedWrites()
    {
        AppDatabase &db = *m_db;
        OpsWatch<QList<QVariantMap>> w(
            db, {"local_products"},
            [&db] { return RawSql(db).select("SELECT id, quantity FROM local_products ORDER BY id"); }, nullptr);
        QSignalSpy spy(w.object(), &OpsWatchObject::changed);
        // Waits for the first result, which is empty, before writing. Otherwise its signal could
        // be taken for the one caused by the insert. Each wait needs a signal that arrives while
        // it runs, so a later step must not start before the previous one was seen.
        QVERIFY(spy.wait(2000));
        QVERIFY(w.value().isEmpty());
        localProducts(*m_db).insert(newProduct("p1", 3));
        QVERIFY(spy.wait(2000));
        QCOMPARE(w.value().size(), 1);
        LocalProductsCompanion set;
        set.quantity = 8;
        localProducts(*m_db).update(set, "id = ?", {"p1"});
        QVERIFY(spy.wait(2000));
        QCOMPARE(w.value().at(0).value("quantity"), QVariant(qint64(8)));
    }

    void legacyOfflineSalesReadAndDeleteByStore()
    {
        const PendingSale a{.id = "ps1",
                            .storeId = "store-a",
                            .salespersonId = "u",
                            .itemsJson = "[]",
                            .totalAmount = 10,
                            .createdAt = local(2024, 6, 1, 12, 0, 0)};
        // Copying a and changing three fields leaves the rest equal, so the final comparison also
        // shows that the delete for store-a left the synced flag and the other fields of ps2
        // alone.
        PendingSale b = a;
        b.id = QStringLiteral("ps2");
        b.storeId = QStringLiteral("store-b");
        b.synced = true;
        pendingSales(*m_db).insertAll(QList{a, b});
        QCOMPARE(*pendingSales(*m_db).getById("ps2"), b);
        QCOMPARE(pendingSales(*m_db).deleteWhere("store_id = ?", {"store-a"}), 1);
        QCOMPARE(pendingSales(*m_db).all(), QList<PendingSale>{b});
    }

    // A database the application made holds every declared column of every typed table,
    // with the declared type, nullability and default, in the declared order.
    void applicationSchemaMatchesTheDescriptions()
    {
        for (const TableHandle *table : allTypedTables()) {
            // notnull is a keyword in SQLite, so the column has to be quoted; the alias nn gives
            // it a plain name for the lookup below.
            const auto info =
                RawSql(*m_db).select(QStringLiteral("SELECT name, type, \"notnull\" AS nn, dflt_value FROM "
                                                    "pragma_table_info(?)"),
                                     {table->actualTableName()});
            // Extra columns are allowed, but only after the declared ones, since the loop compares
            // by index. The size check must come first because info[i] would otherwise run past
            // the end.
            QVERIFY2(info.size() >= int(table->columns().size()), qPrintable(table->actualTableName()));
            for (std::size_t i = 0; i < table->columns().size(); ++i) {
                const ColumnDef &col = table->columns()[i];
                const QVariantMap &c = info[int(i)];
                const QString where = table->actualTableName() + QLatin1Char('.') + QLatin1String(col.sqlName);
                QCOMPARE(c.value("name").toString(), QLatin1String(col.sqlName));
                // Only two storage types exist in the schema: Text maps to TEXT, and every other
                // kind, booleans and times included, maps to INTEGER.
                QVERIFY2(c.value("type").toString() == (col.kind == ColumnKind::Text ? "TEXT" : "INTEGER"),
                         qPrintable(where));
                QVERIFY2((c.value("nn").toLongLong() == 1) == !col.nullable, qPrintable(where));
                // Compares whether a default exists on both sides, not its text. The default
                // values themselves are exercised by the insert tests.
                QVERIFY2(c.value("dflt_value").isNull() == (col.sqlDefault == nullptr), qPrintable(where));
            }
        }
    }

    // ---- the statements of this layer make a database the rest of the schema accepts ----

    void tablesMadeFromTheDescriptionsServeTheTypedLayer()
    {
        // Closes the database made by init, since this test works on a second file in the same
        // directory. Nothing below may use m_db or localSyncQueue(), which dereferences it.
        m_db.reset();
        AppDatabase::resetAdditiveUpgradesForTesting();
        const QString path = QDir(m_dir->path()).filePath("fresh.sqlite");
        {
            // The inner scope closes this plain connection before AppDatabase opens the file, so
            // the tables already exist when the application's own setup runs.
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const QString &sql : typedTableCreateStatements())
                raw.exec(sql.toStdString());
        }
        AppDatabase db(path);
        CustomersTableCompanion c;
        c.id = QStringLiteral("cu1");
        c.storeId = QStringLiteral("store-a");
        c.name = QStringLiteral("Awa");
        // A null QString is accepted as a present value. Qt treats null and empty strings as
        // equal, so the check on back.phone passes for either.
        c.phone = QString();
        c.createdAt = local(2025, 1, 1, 9, 0, 0);
        c.updatedAt = local(2025, 1, 1, 9, 0, 0);
        customersTable(db).insert(c);
        const auto back = *customersTable(db).getById("cu1");
        QCOMPARE(back.phone, QString());
        QCOMPARE(back.totalDebt, 0);
        QCOMPARE(back.trustLevel, QStringLiteral("unknown"));
        QCOMPARE(back.syncStatus, QStringLiteral("pending_create"));
        QVERIFY(!back.notes && !back.email && !back.address && !back.birthday && !back.remoteId);
        // Columns that other code queries must be there once AppDatabase has opened a file whose
        // tables came from the typed descriptions.
        QVERIFY(db.columnsOf("credit_transactions_table").contains("sale_id"));
        QVERIFY(db.columnsOf("sync_queue").contains("last_error"));
        ChangeIousTableCompanion note;
        note.id = QStringLiteral("n1");
        note.storeId = QStringLiteral("store-a");
        note.customerName = QStringLiteral("Awa");
        note.code = QStringLiteral("1042");
        note.amount = 300;
        note.issuedAt = local(2025, 1, 1, 9, 0, 0);
        changeIousTable(db).insert(note);
        const auto n = *changeIousTable(db).getById("n1");
        QCOMPARE(n.status, QStringLiteral("pending"));
        QCOMPARE(n.code, QStringLiteral("1042"));
        QVERIFY(!n.customerId);
    }

private:
    TypedTable<SyncQueueTable> localSyncQueue() { return syncQueue(*m_db); }

    // Declared before m_db so that, if cleanup does not run, reverse destruction order still
    // closes the database before its directory is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDatabase> m_db;
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the full class definition.
KIVO_TEST_MAIN(TestDatabaseTyped)
#include "tst_database_typed.moc"
