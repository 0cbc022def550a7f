/*
 * Exercises the sale side of the local database: writing sales with their lines, refunds, credit
 * reversal, customer history, the mixed ledger, takings per payment method and the de-duplication
 * behind the figures. Small builders make valid rows, and a test then spoils or varies the one
 * field it is about. Every test works on its own fresh database file, with the database clock
 * fixed at the base time unless m_now is moved. Rows that the sales operations do not write
 * themselves go in through raw SQL, so those tests also rely on column names and on the time unit
 * of each column. The de-duplication cases mostly run on in-memory rows and check both which ids
 * are kept and their order.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/utils/sale_deduplication.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {

// Base time in seconds since the epoch. Columns that hold milliseconds need kT0 * 1000, and mixing
// the two units would put a row far outside any range or order a test expects.
constexpr qint64 kT0 = 1'800'000'000;

// The query must name its result column n, and it must return a row, because the result is
// dereferenced unchecked. A COUNT without GROUP BY gives one row even on an empty table, so it
// reads as 0 there.
qint64 countOf(AppDatabase &db, const QString &sql, const QVariantList &args = {})
{
    return RawSql(db).selectOne(sql, args)->value("n").toLongLong();
}

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// Subtotal and grand total are the same, and no discount is set, so a test that wants one sets it
// itself. The status is that of a sale not yet uploaded. Required fields are all filled, which
// lets a refusal be traced to the one field a test changes.
LocalSalesCompanion sale(const QString &id, qint64 total, qint64 recordedAt = kT0, const QString &store = "s1")
{
    LocalSalesCompanion s;
    s.id = id;
    s.storeId = store;
    s.subtotal = total;
    s.grandTotal = total;
    s.paymentMethod = QStringLiteral("cash");
    s.syncStatus = QStringLiteral("pending_create");
    s.recordedAt = at(recordedAt);
    return s;
}

// The sale id goes only into the line's own id, for example S1_p1; saleId stays unset and the
// write is expected to fill it in. Two lines of one product therefore get the same id here, which
// the collision test uses.
LocalSaleItemsCompanion line(const QString &saleId, const QString &productId, qint64 quantity, qint64 unitPrice)
{
    LocalSaleItemsCompanion l;
    l.id = saleId + QLatin1Char('_') + productId;
    l.productId = productId;
    l.productName = QStringLiteral("Item ") + productId;
    l.quantity = quantity;
    l.unitPrice = unitPrice;
    l.totalPrice = quantity * unitPrice;
    l.itemType = QStringLiteral("product");
    return l;
}

// Sorted so that a comparison does not depend on the order in which the lines are read back.
QStringList lineIds(const QList<LocalSaleItem> &items)
{
    QStringList ids;
    for (const auto &i : items)
        ids << i.id;
    ids.sort();
    return ids;
}

// A sale row as the de-duplication reads it: `remote` "-" for none; `ms` after kT0.
LocalSale saleRow(const QString &id, const QString &remote, const QString &status, qint64 ms,
                  const std::optional<QString> &seller = std::nullopt, qint64 total = 1000, qint64 discount = 0)
{
    // The subtotal is worked back from the other two, so total 1000 with discount 50 gives
    // subtotal 1050 and the row stays consistent. A remote of "-" leaves remoteId unset, which is
    // not the same as a blank one such as "  ": the mirror cases need both.
    LocalSale r;
    r.id = id;
    r.storeId = QStringLiteral("s1");
    r.salespersonId = seller;
    r.subtotal = total + discount;
    r.discountAmount = discount;
    r.grandTotal = total;
    r.paymentMethod = QStringLiteral("cash");
    if (remote != QLatin1String("-"))
        r.remoteId = remote;
    r.syncStatus = status;
    r.recordedAt = QDateTime::fromMSecsSinceEpoch(kT0 * 1000 + ms);
    return r;
}

// Unlike lineIds this keeps the order of the rows, because the de-duplication's output order is
// part of what is checked.
QStringList idsOf(const QList<LocalSale> &rows)
{
    QStringList ids;
    for (const LocalSale &r : rows)
        ids << r.id;
    return ids;
}

} // namespace

// Qt Test calls the private slots by name: init and cleanup run around every test function and
// around every row of a data-driven one, and a slot ending in _data supplies the rows for the slot
// of the same name. The helpers above the slots section are not run as tests.
class TestSalesQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that it is destroyed first: the database has to let go of its file
    // before the directory is removed.
    std::unique_ptr<AppDatabase> m_db;
    // Time in seconds that the database clock reports. The clock reads this member at each call,
    // so a change here takes effect at once without installing a new clock.
    qint64 m_now = kT0;

    AppDatabase &db() { return *m_db; }

    // The original amount equals the remaining balance, so a partly paid credit differs only in
    // its status. Credit and update times lie 1000 seconds before the clock, which lets a test
    // tell a credit that was touched from one left alone. An empty settledAt is stored as NULL.
    void addCredit(const QString &id, const QString &customer, qint64 remaining, const QString &status,
                   const QString &syncStatus, const QString &saleId, const QVariant &settledAt = {})
    {
        RawSql(db()).insertMap("credit_transactions_table", {{"id", id},
                                                             {"store_id", "s1"},
                                                             {"customer_id", customer},
                                                             {"original_amount", remaining},
                                                             {"remaining_balance", remaining},
                                                             {"status", status},
                                                             {"sync_status", syncStatus},
                                                             {"credit_date", kT0 - 1000},
                                                             {"settled_at", settledAt},
                                                             {"updated_at", kT0 - 1000},
                                                             {"sale_id", saleId}});
    }
    // The debt is stored as given and is not derived from any credits, so a test can make the two
    // disagree, as it does with c2 in the reversal test.
    void addCustomer(const QString &id, const QString &name, qint64 debt, const QString &phone = "600000000")
    {
        RawSql(db()).insertMap("customers_table", {{"id", id},
                                                   {"store_id", "s1"},
                                                   {"name", name},
                                                   {"phone", phone},
                                                   {"total_debt", debt},
                                                   {"address", "Rue 1"},
                                                   {"created_at", 1},
                                                   {"updated_at", 1}});
    }
    // Issue time is in milliseconds. A null customerId makes an invoice that carries only a name.
    // No status is given, so the one read back later, "unpaid", does not come from this helper.
    void addInvoice(const QString &id, const QString &number, const QVariant &customerId, const QString &name,
                    qint64 total, qint64 issuedAtMs)
    {
        RawSql(db()).insertMap("invoices", {{"id", id},
                                            {"store_id", "s1"},
                                            {"number", number},
                                            {"customer_id", customerId},
                                            {"customer_name", name},
                                            {"grand_total", total},
                                            {"issued_at", issuedAtMs},
                                            {"updated_at", issuedAtMs}});
    }
    // The creation time is in milliseconds, so callers multiply their second-based times by 1000.
    void addSwap(const QString &id, qint64 createdAtMs, const QString &store = "s1")
    {
        RawSql(db()).insertMap("swap_transactions",
                               {{"id", id}, {"store_id", store}, {"swap_type", "swap"}, {"created_at", createdAtMs}});
    }

private slots:
    void init()
    {
        // A new directory for each test means no row survives from the one before, which is why
        // the same ids, S1 or c1, can be used again everywhere.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        m_now = kT0;
        // Without a fixed clock, the times that the operations stamp themselves, such as
        // settled_at in the credit reversal, could not be compared with exact values.
        m_db->setClock([this] { return QDateTime::fromSecsSinceEpoch(m_now); });
    }
    void cleanup()
    {
        // The order matters: close the database first, then delete the directory with its file.
        // Some platforms refuse to remove a file that is still open.
        m_db.reset();
        m_dir.reset();
    }

    // ---- the sale write -------------------------------------------------------------------

    void aSaleIsWrittenWithItsLines()
    {
        // The total agrees with the lines: 2 x 500 + 1 x 300 = 1300. The lines are passed without
        // a saleId, and the loop at the end checks that the write gave them one.
        const QString id =
            db().sales().recordLocalSale({line("S1", "p1", 2, 500), line("S1", "p2", 1, 300)}, sale("S1", 1300));
        QCOMPARE(id, QStringLiteral("S1"));
        const auto stored = db().sales().getSale("S1");
        QVERIFY(stored);
        QCOMPARE(stored->grandTotal, 1300);
        QCOMPARE(stored->recordedAt.toSecsSinceEpoch(), kT0);
        const auto items = db().sales().getSaleItems("S1");
        QCOMPARE(lineIds(items), (QStringList{"S1_p1", "S1_p2"}));
        for (const auto &item : items)
            QCOMPARE(item.saleId, QStringLiteral("S1"));
    }

    void theSameSaleIdTwiceWritesNothingTheSecondTime()
    {
        db().sales().recordLocalSale({line("S1", "p1", 1, 500)}, sale("S1", 500));
        // The second attempt brings a line id, S1_p9, that clashes with nothing. If lines could be
        // stored although the sale row is rejected, S1_p9 would show up next to S1_p1 below.
        auto again = line("S1", "p9", 1, 900);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().sales().recordLocalSale({again}, sale("S1", 900)));
        QCOMPARE(db().sales().getSale("S1")->grandTotal, 500);
        QCOMPARE(lineIds(db().sales().getSaleItems("S1")), QStringList{"S1_p1"});
        // The failed write must also have closed its transaction; one left open would swallow
        // whatever is written next.
        QVERIFY(!db().inTransaction());
    }

    void linesOfOneProductDoNotCollide()
    {
        // Two lines of one product (a price change in the cart) and two handsets of one model.
        const QList<LocalSaleItemsCompanion> items = {line("S1", "p1", 1, 500), line("S1", "p1", 2, 450),
                                                      line("S1", "phone", 1, 90000), line("S1", "phone", 1, 95000)};
        // The last argument runs parallel to the lines and gives the sold unit of each, empty for
        // none. The first line of a product keeps its plain id. A later one gets its unit as a
        // suffix, S1_phone_unit-b, or a running number when it has no unit, S1_p1_2.
        db().sales().recordLocalSale(items, sale("S1", 500 + 900 + 185000), {"", "", "unit-a", "unit-b"});
        QCOMPARE(lineIds(db().sales().getSaleItems("S1")),
                 (QStringList{"S1_p1", "S1_p1_2", "S1_phone", "S1_phone_unit-b"}));
        // Quantities 1 + 2 + 1 + 1 give 5. A line lost or overwritten through an id clash would
        // lower the sum.
        qint64 sold = 0;
        for (const auto &item : db().sales().getSaleItems("S1"))
            sold += item.quantity;
        QCOMPARE(sold, 5);
    }

    void theSaleJoinsTheCallersTransaction()
    {
        // The sale write must not commit by itself when it is called inside a transaction. The
        // exception comes after both the sale and its queue entry are written, so all three tables
        // have to be empty again: a sale without its queue entry, or the reverse, must not remain.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db().transaction([&] {
            db().sales().recordLocalSale({line("S1", "p1", 1, 500)}, sale("S1", 500));
            db().syncQueue().enqueueSync([] {
                SyncQueueCompanion q;
                q.id = QStringLiteral("sync_S1");
                q.entityType = QStringLiteral("sale");
                q.operation = QStringLiteral("create");
                q.localId = QStringLiteral("S1");
                q.payload = QStringLiteral("{}");
                return q;
            }());
            throw std::runtime_error("stock could not be written");
        }));
        QVERIFY(!db().sales().getSale("S1"));
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM local_sale_items"), 0);
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sync_queue"), 0);
    }

    void badSalesAreRefusedAndNothingIsWritten_data()
    {
        // The number picks the case in the switch of the test below. Both sides have to be
        // extended together, because a number without a case leaves the sale valid and the
        // expected exception never comes.
        QTest::addColumn<int>("fault");
        QTest::newRow("sale id with a space") << 0;
        QTest::newRow("empty store id") << 1;
        QTest::newRow("negative quantity") << 2;
        QTest::newRow("zero quantity") << 3;
        QTest::newRow("grand total past the cap") << 4;
        QTest::newRow("negative unit price") << 5;
        QTest::newRow("line total past the cap") << 6;
        QTest::newRow("line of another sale") << 7;
        QTest::newRow("invalid product id") << 8;
        QTest::newRow("negative discount") << 9;
        QTest::newRow("missing grand total") << 10;
        QTest::newRow("unknown line type") << 11;
    }
    void badSalesAreRefusedAndNothingIsWritten()
    {
        QFETCH(int, fault);
        LocalSalesCompanion s = sale("S1", 1000);
        // The two lines add up to the sale's total of 1000, so before the switch everything is
        // valid. Most line faults are put on the second line, so a valid line precedes the bad one
        // and must not be left behind either.
        QList<LocalSaleItemsCompanion> items = {line("S1", "p1", 1, 500), line("S1", "p2", 1, 500)};
        switch (fault) {
        case 0:
            s.id = QStringLiteral("S 1");
            break;
        case 1:
            s.storeId = QString();
            break;
        case 2:
            items[1].quantity = qint64(-1);
            break;
        case 3:
            items[1].quantity = qint64(0);
            break;
        case 4:
            // 1'000'000'000 itself is already refused, so the largest accepted amount lies below
            // it. The same figure is used for the line total here and for a refund amount further
            // down.
            s.grandTotal = qint64(1'000'000'000);
            break;
        case 5:
            items[0].unitPrice = qint64(-5);
            break;
        case 6:
            items[1].totalPrice = qint64(1'000'000'000);
            break;
        case 7:
            // An unset saleId is filled in by the write, but one that names another sale is
            // refused rather than overwritten.
            items[1].saleId = QStringLiteral("S2");
            break;
        case 8:
            items[1].productId = QStringLiteral("p/../2");
            break;
        case 9:
            s.discountAmount = qint64(-10);
            break;
        case 10:
            // Absent means the field was never set, which is different from a total of 0.
            s.grandTotal = Value<qint64>::absent();
            break;
        case 11:
            items[1].itemType = QStringLiteral("gift");
            break;
        }
        // The exception type matters: bad input gives InvalidDataError, while the repeated sale id
        // above fails with DatabaseError.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().sales().recordLocalSale(items, s));
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM local_sales"), 0);
        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM local_sale_items"), 0);
    }

    void aServiceLineHasNoProduct()
    {
        LocalSaleItemsCompanion service = line("S1", "", 1, 2000);
        // The line builder forms the id from the product id, so a line without a product needs an
        // id of its own to stay distinct within the sale.
        service.id = QStringLiteral("S1_svc1");
        service.itemType = QStringLiteral("service");
        service.storeServiceId = std::optional<QString>(QStringLiteral("svc1"));
        db().sales().recordLocalSale({service}, sale("S1", 2000));
        QCOMPARE(db().sales().getSaleItems("S1").first().productId, QString());
    }

    // A settled invoice's free-text line (no product) becomes a "custom" line of its sale.
    void aFreeTextLineHasNoProduct()
    {
        LocalSaleItemsCompanion labour = line("S1", "", 1, 1500);
        labour.id = QStringLiteral("S1_inv-line-2");
        labour.productName = QStringLiteral("Labour");
        labour.itemType = QStringLiteral("custom");
        db().sales().recordLocalSale({line("S1", "p1", 1, 500), labour}, sale("S1", 2000));
        const auto items = db().sales().getSaleItems("S1");
        QCOMPARE(items.size(), 2);
        // Searched by type, because the order in which the two lines come back is not something
        // this test relies on.
        const auto custom = std::find_if(items.cbegin(), items.cend(),
                                         [](const LocalSaleItem &i) { return i.itemType == QStringLiteral("custom"); });
        QVERIFY(custom != items.cend());
        QCOMPARE(custom->productId, QString());
        QCOMPARE(custom->productName, QStringLiteral("Labour"));
        QCOMPARE(custom->totalPrice, 1500);
    }

    // ---- reads and watches ----------------------------------------------------------------

    void salesOfAStoreNewestFirstAndWatched()
    {
        QObject owner;
        auto watch = db().sales().watchSalesForStore("s1", &owner);
        auto one = db().sales().watchSale("S2", &owner);
        // Both watches deliver a first result before anything is written: an empty list, and an
        // empty optional for a sale that does not exist yet. Waiting for it here shows that the
        // later values come from the inserts.
        QTRY_VERIFY(watch.hasValue() && one.hasValue());
        QVERIFY(watch.value().isEmpty());
        QVERIFY(!one.value().has_value());

        db().sales().recordLocalSale({line("S1", "p1", 1, 100)}, sale("S1", 100, kT0 - 60));
        db().sales().recordLocalSale({line("S2", "p1", 1, 200)}, sale("S2", 200, kT0));
        // This sale belongs to store s2, so the watch on s1 has to settle at two rows although
        // three sales were written.
        db().sales().recordLocalSale({line("S3", "p1", 1, 300)}, sale("S3", 300, kT0, "s2"));
        QTRY_COMPARE(watch.value().size(), 2);
        QCOMPARE(watch.value().first().id, QStringLiteral("S2"));
        QTRY_VERIFY(one.value().has_value());
        QCOMPARE(one.value()->grandTotal, 200);
        const auto list = db().sales().getSalesForStore("s1");
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.last().id, QStringLiteral("S1"));
    }

    void receiptIdentifiersPreferTheSoldUnit()
    {
        // The phone has two candidates: the unit marked as sold in S1 and the product's own
        // attributes with "111". The sold unit wins, and its value is returned with the
        // surrounding spaces removed.
        RawSql(db()).insertMap("product_units", {{"id", "u1"},
                                                 {"product_id", "phone"},
                                                 {"store_id", "s1"},
                                                 {"imei", " 356789012345678 "},
                                                 {"status", "sold"},
                                                 {"sold_sale_id", "S1"},
                                                 {"created_at", 1},
                                                 {"updated_at", 1}});
        RawSql(db()).insertMap("product_attributes", {{"product_id", "phone"},
                                                      {"store_id", "s1"},
                                                      {"attributes_json", "{\"imei\":\"111\"}"},
                                                      {"updated_at", 1}});
        // A blank imei counts as missing, so the laptop falls back to its serial. The cable has no
        // row in either table and is left out of the result instead of being given an empty entry.
        RawSql(db()).insertMap("product_attributes", {{"product_id", "laptop"},
                                                      {"store_id", "s1"},
                                                      {"attributes_json", "{\"imei\":\"  \",\"serial\":\"SN-9\"}"},
                                                      {"updated_at", 1}});
        const auto ids = db().sales().receiptIdentifiersForSale({"phone", "laptop", "cable"}, "S1");
        QCOMPARE(ids.value("phone"), QStringLiteral("356789012345678"));
        QCOMPARE(ids.value("laptop"), QStringLiteral("SN-9"));
        QVERIFY(!ids.contains("cable"));
    }

    void customerContactMatchesTheNameInAnyCase()
    {
        addCustomer("c1", "Awa Ndiaye", 0, "677000111");
        QCOMPARE(db().sales().customerContactByName("  awa NDIAYE ", "s1"),
                 (CustomerContact{QStringLiteral("Rue 1"), QStringLiteral("677000111")}));
        // Only the whole name matches, not the beginning of it, and only within the given store. A
        // miss gives an empty contact, not an error.
        QCOMPARE(db().sales().customerContactByName("Awa", "s1"), CustomerContact{});
        QCOMPARE(db().sales().customerContactByName("Awa Ndiaye", "s2"), CustomerContact{});
    }

    // ---- refunds --------------------------------------------------------------------------

    void aSaleIsRefundedAtMostOnce()
    {
        QObject owner;
        auto refunded = db().sales().watchRefundedSaleIds("s1", &owner);
        QTRY_VERIFY(refunded.hasValue());
        QVERIFY(refunded.value().isEmpty());
        QVERIFY(!db().sales().isSaleRefunded("S1"));

        const QDateTime when = QDateTime::fromMSecsSinceEpoch(kT0 * 1000 + 789);
        // No sale S1 was written in this test, so recording a refund does not depend on the sale
        // being in the local table.
        QVERIFY(db().sales().insertSaleRefund(1300, "refund_1_S1", QStringLiteral("broken"), when, false, "S1", "s1"));
        // The second refund has a different id, so what blocks it is the sale id. It is reported
        // by returning false, not by throwing, and the checks below show that the first refund's
        // values stay as they were.
        QVERIFY(!db().sales().insertSaleRefund(1300, "refund_2_S1", std::nullopt, when, true, "S1", "s1"));

        QCOMPARE(countOf(db(), "SELECT COUNT(*) AS n FROM sale_refunds_table"), 1);
        const auto row = RawSql(db()).selectOne("SELECT * FROM sale_refunds_table");
        QCOMPARE(row->value("id").toString(), QStringLiteral("refund_1_S1"));
        QCOMPARE(row->value("amount").toLongLong(), 1300);
        QCOMPARE(row->value("reason").toString(), QStringLiteral("broken"));
        QCOMPARE(row->value("restock").toLongLong(), 0);
        QCOMPARE(row->value("is_full_refund").toLongLong(), 1);
        QCOMPARE(row->value("sync_status").toString(), QStringLiteral("pending_create"));
        // Refund times keep their milliseconds: the 789 added above must come back unchanged.
        QCOMPARE(row->value("refunded_at").toLongLong(), kT0 * 1000 + 789);
        QVERIFY(row->value("refunded_by_employee_id").isNull());
        QVERIFY(db().sales().isSaleRefunded("S1"));
        QTRY_COMPARE(refunded.value(), QSet<QString>{"S1"});
    }

    void badRefundsAreRefused()
    {
        const QDateTime when = at(kT0);
        // Nothing is stored by a refused call, so the id r1 can be used again in each attempt.
        // Between them they cover the amount on both sides of its range, an empty refund id, a
        // malformed sale id and an invalid time.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().sales().insertSaleRefund(-1, "r1", {}, when, true, "S1", "s1"));
        QVERIFY_THROWS_EXCEPTION(InvalidDataError,
                                 db().sales().insertSaleRefund(1'000'000'000, "r1", {}, when, true, "S1", "s1"));
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().sales().insertSaleRefund(10, "", {}, when, true, "S1", "s1"));
        QVERIFY_THROWS_EXCEPTION(InvalidDataError,
                                 db().sales().insertSaleRefund(10, "r1", {}, when, true, "S 1", "s1"));
        QVERIFY_THROWS_EXCEPTION(InvalidDataError,
                                 db().sales().insertSaleRefund(10, "r1", {}, QDateTime(), true, "S1", "s1"));
        QVERIFY(!db().sales().isSaleRefunded("S1"));
    }

    void reversingCreditsSettlesThemAndLowersTheDebt()
    {
        QCOMPARE(db().sales().reverseCreditsForSale("S1"), 0);
        // The debt of 600 is the sum of c1's open credits: 300 and 200 from sale S1, and 100 from
        // S2. Only the first two may be taken off.
        addCustomer("c1", "Awa", 600);
        addCustomer("c2", "Ben", 100);
        addCredit("k1", "c1", 300, "outstanding", "synced", "S1");
        addCredit("k2", "c1", 200, "partial", "pending_create", "S1", kT0 - 50);
        addCredit("k3", "c1", 0, "settled", "synced", "S1", kT0 - 500);
        addCredit("k4", "c2", 300, "outstanding", "synced", "S1");
        addCredit("k5", "c1", 100, "outstanding", "synced", "S2");

        // The count covers the credits that were changed: k1, k2 and k4. k3 was settled before,
        // and k5 belongs to another sale.
        QCOMPARE(db().sales().reverseCreditsForSale("S1"), 3);

        auto credit = [&](const QString &id) {
            return *RawSql(db()).selectOne("SELECT * FROM credit_transactions_table WHERE id = ?", {id});
        };
        QCOMPARE(credit("k1")["status"].toString(), QStringLiteral("settled"));
        QCOMPARE(credit("k1")["remaining_balance"].toLongLong(), 0);
        QCOMPARE(credit("k1")["settled_at"].toLongLong(), kT0);
        QCOMPARE(credit("k1")["updated_at"].toLongLong(), kT0);
        QCOMPARE(credit("k1")["sync_status"].toString(), QStringLiteral("pending_update"));
        // A settlement time that is already present is kept; k1 had none and got the clock's time.
        // The sync status follows a similar rule: k2, not uploaded yet, stays pending_create,
        // while the synced k1 becomes pending_update. Turning k2 into an update would lose the
        // fact that it still has to be created.
        QCOMPARE(credit("k2")["settled_at"].toLongLong(), kT0 - 50);
        QCOMPARE(credit("k2")["sync_status"].toString(), QStringLiteral("pending_create"));
        QCOMPARE(credit("k3")["updated_at"].toLongLong(), kT0 - 1000); // already settled: untouched
        QCOMPARE(credit("k5")["remaining_balance"].toLongLong(), 100);

        auto debt = [&](const QString &id) {
            return RawSql(db())
                .selectOne("SELECT total_debt FROM customers_table WHERE id = ?", {id})
                ->value("total_debt")
                .toLongLong();
        };
        QCOMPARE(debt("c1"), 100); // 600 - 300 - 200
        QCOMPARE(debt("c2"), 0);   // 100 - 300, not below 0
        // Reversing again finds nothing open, so the debt is not lowered a second time.
        QCOMPARE(db().sales().reverseCreditsForSale("S1"), 0);
        QCOMPARE(debt("c1"), 100);
    }

    // ---- a customer's purchases -----------------------------------------------------------

    void customerPurchases()
    {
        db().sales().recordLocalSale({line("S1", "p1", 1, 100), line("S1", "p2", 1, 100)}, [] {
            auto s = sale("S1", 200, kT0);
            s.customerName = std::optional<QString>(QStringLiteral(" Awa NDIAYE "));
            return s;
        }());
        db().sales().recordLocalSale({line("S2", "p1", 1, 100)}, sale("S2", 100, kT0)); // another customer
        // The three invoices separate the matching rules. I1 has the customer's id and counts
        // although its name differs. I2 has no id and matches by name. I3 has the right name but
        // another customer's id, and that id rules it out.
        addInvoice("I1", "INV-2027-0001", "c1", "Someone", 5000, (kT0 - 86400) * 1000);
        addInvoice("I2", "INV-2027-0002", QVariant(), "awa ndiaye", 7000, (kT0 - 3600) * 1000);
        addInvoice("I3", "INV-2027-0003", "c9", "Awa Ndiaye", 9000, (kT0 - 60) * 1000); // another customer's

        const auto both = db().sales().customerPurchases("s1", "c1", "awa ndiaye");
        QCOMPARE(both.size(), 3);
        QCOMPARE(both[0].id, QStringLiteral("S1")); // today's till sale above yesterday's invoice
        QCOMPARE(both[0].kind, QStringLiteral("sale"));
        QCOMPARE(both[0].match, QStringLiteral("byName"));
        QCOMPARE(both[0].itemCount, 2);
        QCOMPARE(both[0].grandTotal, 200);
        QCOMPARE(both[1].id, QStringLiteral("I2"));
        QCOMPARE(both[1].match, QStringLiteral("byName"));
        QCOMPARE(both[2].id, QStringLiteral("I1"));
        QCOMPARE(both[2].kind, QStringLiteral("invoice"));
        QCOMPARE(both[2].match, QStringLiteral("exact"));
        QCOMPARE(both[2].invoiceNumber, std::optional<QString>("INV-2027-0001"));
        QCOMPARE(both[2].invoiceStatus, std::optional<QString>("unpaid"));
        QCOMPARE(both[2].time, QDateTime::fromMSecsSinceEpoch((kT0 - 86400) * 1000));

        // A blank name switches matching by name off, so only the invoice linked by id is left.
        // With an empty customer id below, only name matches remain, and I3 still stays out
        // because it is linked to c9.
        const auto byId = db().sales().customerPurchases("s1", "c1", "  ");
        QCOMPARE(byId.size(), 1);
        QCOMPARE(byId[0].id, QStringLiteral("I1"));
        const auto byName = db().sales().customerPurchases("s1", "", "Awa Ndiaye");
        QCOMPARE(byName.size(), 2);
        QCOMPARE(byName[0].id, QStringLiteral("S1"));
        QCOMPARE(byName[1].id, QStringLiteral("I2"));
    }

    // Names match whatever their case, accented capitals included.
    void customerNamesMatchAcrossAccentedCase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        // SQLite's built-in lower() and NOCASE fold only ASCII letters by default, so É and é
        // would count as different there. These rows fail if the name comparison falls back to
        // that.
        QTest::newRow("accented capital asked in lower case") << "Élodie Ébodé"
                                                              << "élodie ébodé";
        QTest::newRow("lower case asked in capitals") << "élodie ébodé"
                                                      << "ÉLODIE ÉBODÉ";
        QTest::newRow("same text") << "Élodie Ébodé"
                                   << " Élodie Ébodé ";
        QTest::newRow("other accents") << "ÇA ÖZTÜRK"
                                       << "ça öztürk";
    }
    void customerNamesMatchAcrossAccentedCase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        db().sales().recordLocalSale({line("S1", "p1", 1, 100)}, [&] {
            auto s = sale("S1", 100, kT0);
            s.customerName = std::optional<QString>(stored);
            return s;
        }());
        db().sales().recordLocalSale({line("S2", "p1", 1, 100)}, [&] {
            auto s = sale("S2", 100, kT0);
            // Only case is folded, accents are not dropped: Elodie without accents is a different
            // name and must not be found in any of the rows.
            s.customerName = std::optional<QString>(QStringLiteral("Elodie Ebode")); // another name
            return s;
        }());
        addInvoice("I1", "INV-2027-0001", QVariant(), stored, 5000, (kT0 - 60) * 1000);
        addCustomer("c1", stored, 0, "+237600000000");

        const auto found = db().sales().customerPurchases("s1", "", asked);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].id, QStringLiteral("S1"));
        QCOMPARE(found[1].id, QStringLiteral("I1"));
        QCOMPARE(db().sales().customerContactByName(asked, "s1").phone, std::optional<QString>("+237600000000"));
    }

    // ---- the transactions ledger ----------------------------------------------------------

    void theLedgerMixesSalesAndSwapsNewestFirst()
    {
        // One transaction around the 161 inserts avoids a commit for each of them; the sale write
        // joins the one already open.
        db().transaction([&] {
            for (int i = 0; i < 150; ++i)
                db().sales().recordLocalSale({line(QStringLiteral("S%1").arg(i), "p1", 1, 100)},
                                             sale(QStringLiteral("S%1").arg(i), 100, kT0 + i));
            for (int i = 0; i < 10; ++i)
                addSwap(QStringLiteral("W%1").arg(i), (kT0 + 1000 + i) * 1000);
            addSwap("other-store", (kT0 + 5000) * 1000, "s2");
        });
        // The cap of 100 applies after sales and swaps are merged. The 10 swaps are the newest and
        // take the first places, leaving 90 for sales S149 down to S60. The swap of store s2 would
        // be newest of all, but is not part of this ledger.
        const auto ledger = db().sales().ledgerForStore("s1");
        QCOMPARE(ledger.size(), 100);
        int swaps = 0;
        for (int i = 0; i < ledger.size(); ++i) {
            if (std::holds_alternative<SwapEntry>(ledger[i]))
                ++swaps;
            if (i > 0)
                QVERIFY(ledgerEntryTime(ledger[i - 1]) >= ledgerEntryTime(ledger[i]));
        }
        QCOMPARE(swaps, 10);
        QCOMPARE(std::get<SwapEntry>(ledger.first()).swap["id"].toString(), QStringLiteral("W9"));
        QCOMPARE(std::get<SaleEntry>(ledger.last()).sale.id, QStringLiteral("S60"));
    }

    void theLedgerIsReadAgainAfterAnyChange()
    {
        QObject owner;
        auto ledger = db().sales().watchLedgerForStore("s1", &owner);
        QTRY_VERIFY(ledger.hasValue());
        QVERIFY(ledger.value().isEmpty());
        db().sales().recordLocalSale({line("S1", "p1", 1, 100)}, sale("S1", 100));
        QTRY_COMPARE(ledger.value().size(), 1);
        // The swap goes in through raw SQL, not through the sales operations, and the watch still
        // has to notice it. It lies 10 seconds after the sale, so it becomes the first entry.
        addSwap("W1", (kT0 + 10) * 1000);
        QTRY_COMPARE(ledger.value().size(), 2);
        QVERIFY(std::holds_alternative<SwapEntry>(ledger.value().first()));
        ledger.cancel();
        // Cancelling releases the object behind the watch at once, without waiting for its owner
        // to be destroyed.
        QVERIFY(!ledger.object());
    }

    // ---- takings per payment method -------------------------------------------------------

    void takingsPerPaymentMethod()
    {
        const qint64 from = kT0;
        const qint64 to = kT0 + 86400;
        // Each sale has a single line priced at the full total, so the amounts below can be added
        // up directly from the calls.
        auto paid = [&](const QString &id, qint64 total, qint64 when, const QString &method) {
            auto s = sale(id, total, when);
            s.paymentMethod = method;
            db().sales().recordLocalSale({line(id, "p1", 1, total)}, s);
        };
        paid("A", 1000, from, "cash"); // at `from`: counted
        paid("B", 5000, from + 10, "mtn_momo");
        paid("C", 700, from + 20, "");      // no method: cash
        paid("D", 9999, to, "cash");        // at `to`: left out
        paid("E", 4000, from + 30, "bank"); // refunded: left out
        paid("F", 3000, from - 1, "cash");  // before `from`
        QVERIFY(db().sales().insertSaleRefund(4000, "r1", {}, at(from + 40), true, "E", "s1"));
        // The same real sale stored twice (the row pulled from the server and the device's own).
        paid("G", 2000, from + 50, "mtn_momo");
        paid("G-srv", 2000, from + 50, "mtn_momo");
        // Both rows now share one remote id, which marks them as the same sale. Their 2000 must be
        // counted once, whichever row is kept.
        RawSql(db()).execute("UPDATE local_sales SET remote_id = 'srv-g' WHERE id IN ('G', 'G-srv')");
        RawSql(db()).execute("UPDATE local_sales SET sync_status = 'synced' WHERE id = 'G-srv'");

        const auto totals = db().sales().salesByPaymentMethod("s1", at(from), at(to));
        QCOMPARE(totals.size(), 2);
        // The first group is B 5000 + G 2000 = 7000 from two sales, the second A 1000 + C 700 =
        // 1700 from two. The larger amount is expected first. E was the only bank sale and is
        // refunded, so that method gets no entry at all.
        QCOMPARE(totals[0], (PaymentMethodTotal{2, "mtn_momo", std::nullopt, 7000}));
        QCOMPARE(totals[1], (PaymentMethodTotal{2, "cash", std::nullopt, 1700}));
        QVERIFY(db().sales().salesByPaymentMethod("s2", at(from), at(to)).isEmpty());
    }
    // ---- one row per real sale for the figures

    void dedupeSalesForMetrics_data()
    {
        QTest::addColumn<QList<LocalSale>>("rows");
        QTest::addColumn<QStringList>("kept");
        // Short names for the three sync statuses, to keep each row of the table readable on a
        // line or two.
        const QString P = QStringLiteral("pending_create"), U = QStringLiteral("pending_update"),
                      S = QStringLiteral("synced");
        const std::optional<QString> none;
        const std::optional<QString> ana = QStringLiteral("ana");

        QTest::newRow("empty") << QList<LocalSale>{} << QStringList{};
        QTest::newRow("one row, even a mirror-looking one")
            << QList<LocalSale>{saleRow("sale_1", "-", P, 0)} << QStringList{"sale_1"};
        QTest::newRow("remote ids equal once trimmed: the synced row stays")
            << QList<LocalSale>{saleRow("a", " R1 ", P, 0), saleRow("b", "R1", S, 5000)} << QStringList{"b"};
        QTest::newRow("remote ids equal once trimmed, synced met first")
            << QList<LocalSale>{saleRow("b", "R1\t", S, 5000), saleRow("a", "  R1", P, 0)} << QStringList{"b"};
        // A synced row without a remote id is matched under its own id, so X and the row with
        // remote id X are one sale. Y stays although it is 9 seconds older and still waiting for
        // upload: a row whose own id is the shared key gives way to one with a different id.
        QTest::newRow("synced X without remote id and Y with remote id X: Y stays")
            << QList<LocalSale>{saleRow("X", "-", S, 0), saleRow("Y", "X", U, -9000)} << QStringList{"Y"};
        QTest::newRow("the same, Y met first")
            << QList<LocalSale>{saleRow("Y", "X", P, -9000), saleRow("X", "-", S, 0)} << QStringList{"Y"};
        QTest::newRow("the row carrying the server id wins over a settled copy under that id")
            << QList<LocalSale>{saleRow("R", "R", S, 9000), saleRow("local", "R", P, 0)} << QStringList{"local"};
        // When neither row's own id is the shared key, sync status decides before time: b is
        // synced and stays although a is 9 seconds later. Time only matters between rows of equal
        // status, and on a full tie the one met first stays, as the following rows show.
        QTest::newRow("both carry it: the one not waiting for upload")
            << QList<LocalSale>{saleRow("a", "R", P, 9000), saleRow("b", "R", S, 0)} << QStringList{"b"};
        QTest::newRow("two pending rows of one sale: the later one")
            << QList<LocalSale>{saleRow("a", "R", P, 1000), saleRow("b", "R", P, 2000)} << QStringList{"b"};
        QTest::newRow("two pending rows of one sale, later met first")
            << QList<LocalSale>{saleRow("b", "R", P, 2000), saleRow("a", "R", P, 1000)} << QStringList{"b"};
        QTest::newRow("tie of two pending rows: the first met (a)")
            << QList<LocalSale>{saleRow("a", "R", P, 0), saleRow("b", "R", P, 0)} << QStringList{"a"};
        QTest::newRow("tie of two pending rows: the first met (b)")
            << QList<LocalSale>{saleRow("b", "R", P, 0), saleRow("a", "R", P, 0)} << QStringList{"b"};
        QTest::newRow("tie of two synced rows: the first met")
            << QList<LocalSale>{saleRow("b", "R", S, 0), saleRow("a", "R", S, 0)} << QStringList{"b"};
        // From here on the rows test mirrors: a pending row with an id beginning sale_ and no
        // remote id, which repeats a sale already present under a server id. It is dropped only if
        // salesperson, grand total and discount agree and the times are at most 30 seconds apart
        // in either direction.
        QTest::newRow("mirror 20 s after the synced sale: dropped")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("sale_9", "-", P, 20000, ana)}
            << QStringList{"srv"};
        QTest::newRow("mirror 20 s before the synced sale: dropped")
            << QList<LocalSale>{saleRow("sale_9", "-", P, -20000, ana), saleRow("srv", "R", S, 0, ana)}
            << QStringList{"srv"};
        QTest::newRow("mirror 31 s apart: kept")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("sale_9", "-", P, 31000, ana)}
            << QStringList{"sale_9", "srv"};
        // The gap is cut to whole seconds, not rounded: 30900 ms becomes 30 and is still within
        // the limit, while the 31000 ms of the row above gives 31 and is not.
        QTest::newRow("mirror 30.9 s apart counts as 30: dropped")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("sale_9", "-", P, -30900, ana)}
            << QStringList{"srv"};
        QTest::newRow("mirror exactly 30 s apart: dropped")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("sale_9", "-", P, 30000, ana)}
            << QStringList{"srv"};
        QTest::newRow("no salesperson matches an empty one")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, QString()), saleRow("sale_9", "-", P, 5000, none)}
            << QStringList{"srv"};
        QTest::newRow("another salesperson: kept")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("sale_9", "-", P, 5000, QString("bo"))}
            << QStringList{"sale_9", "srv"};
        QTest::newRow("another grand total: kept")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana, 1000), saleRow("sale_9", "-", P, 5000, ana, 1200)}
            << QStringList{"sale_9", "srv"};
        // The grand totals are equal here, so only the discount, and with it the subtotal of 1050
        // against 1000, tells the two sales apart.
        QTest::newRow("another discount: kept")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana, 1000, 0), saleRow("sale_9", "-", P, 5000, ana, 1000, 50)}
            << QStringList{"sale_9", "srv"};
        QTest::newRow("a blank remote id is no mirror: kept")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("sale_9", "  ", P, 5000, ana)}
            << QStringList{"sale_9", "srv"};
        // Both rows have the same time, so the expected order also shows that ties keep their
        // input order.
        QTest::newRow("an id not beginning sale_ is never a mirror")
            << QList<LocalSale>{saleRow("srv", "R", S, 0, ana), saleRow("9f1c", "-", P, 0, ana)}
            << QStringList{"srv", "9f1c"};
        // The other row is pending and has no remote id, so there is no server copy that sale_9
        // could be repeating. Dropping it would lose a real sale.
        QTest::newRow("a mirror of a keyless row only: kept")
            << QList<LocalSale>{saleRow("local", "-", P, 0, ana), saleRow("sale_9", "-", P, 5000, ana)}
            << QStringList{"sale_9", "local"};
        QTest::newRow("newest first whatever the input order")
            << QList<LocalSale>{saleRow("m", "-", P, 2000), saleRow("o", "R2", S, 1000), saleRow("n", "R3", U, 3000),
                                saleRow("k", "-", S, -1000)}
            << QStringList{"n", "m", "o", "k"};
    }

    void dedupeSalesForMetrics()
    {
        QFETCH(QList<LocalSale>, rows);
        QFETCH(QStringList, kept);
        const QList<LocalSale> before = rows;
        // The leading :: is needed because this test slot has the same name as the free function
        // and would hide it inside the class.
        const QList<LocalSale> result = ::dedupeSalesForMetrics(rows);
        QCOMPARE(idsOf(result), kept);
        // The input is left as it was.
        QCOMPARE(rows, before);
    }

    void fewerThanTwoRowsComeBackUnsorted()
    {
        // With one row or none there is nothing to compare, so the list comes back equal to what
        // was passed in.
        const QList<LocalSale> one{saleRow("a", "R", "synced", 0)};
        QCOMPARE(::dedupeSalesForMetrics(one), one);
        QVERIFY(::dedupeSalesForMetrics({}).isEmpty());
    }

    void refundedSalesAreNotTheDeduplicationsBusiness()
    {
        // The refund mark lives elsewhere: a refunded sale is kept like any other.
        auto s = sale("A", 1000);
        db().sales().recordLocalSale({line("A", "p1", 1, 1000)}, s);
        QVERIFY(db().sales().insertSaleRefund(1000, "r1", {}, at(kT0 + 5), true, "A", "s1"));
        // A and B agree in total, time and missing remote id, yet both stay, because neither id
        // begins with sale_. Being equal in time they also keep their order, A before B.
        QCOMPARE(idsOf(::dedupeSalesForMetrics(db().sales().getSalesForStore("s1")
                                               << saleRow("B", "-", "pending_create", 0))),
                 (QStringList{"A", "B"}));
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated .moc has to be included after the class;
// without it the test class does not link.
KIVO_TEST_MAIN(TestSalesQueries)
#include "tst_sales_queries.moc"
