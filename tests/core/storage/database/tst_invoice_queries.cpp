// The invoice book: numbering, what unpaid invoices hold back, reads, payment details and the
// store's receipt layout.
#include "core/storage/database/app_database.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/receipt_template_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

// Runs each test against its own database file in a temporary directory, made by init and removed
// by cleanup, so no rows carry over. Invoices and their lines are planted with raw SQL, and the
// invoice and receipt template operations are then checked against those rows.
class TestInvoiceQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so it is destroyed first even when cleanup does not run, and the file
    // is closed before its directory goes.
    std::unique_ptr<AppDatabase> m_db;
    // The database's clock in milliseconds. A test can compare updated_at with it exactly and move
    // time on by changing it.
    qint64 m_nowMs = 1'800'000'000'000;

    AppDatabase &db() { return *m_db; }

    // Goes round the invoice operations so that a test can plant any number and status, even ones
    // that numbering would not produce.
    void addInvoice(const QString &id, const QString &number, const QString &status = "unpaid", qint64 issuedAt = 1,
                    const QString &store = "s1")
    {
        RawSql(db()).execute("INSERT INTO invoices (id, store_id, number, status, issued_at, updated_at) "
                             "VALUES (?, ?, ?, ?, ?, 1)",
                             {id, store, number, status, issuedAt});
    }
    // productId and unitId are variants so that a line can have no product or no unit. An omitted
    // unitId is an invalid variant, which is not the same input as the empty string used in the
    // reservation test.
    void addLine(const QString &id, const QString &invoiceId, const QVariant &productId, qint64 quantity,
                 const QVariant &unitId = {})
    {
        RawSql(db()).execute("INSERT INTO invoice_items (id, invoice_id, product_id, item_name, quantity, unit_id) "
                             "VALUES (?, ?, ?, 'x', ?, ?)",
                             {id, invoiceId, productId, quantity, unitId});
    }
    // Noon in the middle of June keeps the year the same in whatever time zone the test runs.
    static QDateTime at(int year) { return QDateTime(QDate(year, 6, 15), QTime(12, 0)); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        // The lambda reads m_nowMs on each call, so a later change takes effect without setting
        // the clock again.
        m_db->setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
    }
    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    // ---- numbering ----------------------------------------------------------------------------

    void theNextNumberFollowsTheGreatestOfTheYear_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first of the year") << QStringList{} << 2025 << "INV-2025-0001";
        QTest::newRow("after 0041") << QStringList{"INV-2025-0041", "INV-2025-0007"} << 2025 << "INV-2025-0042";
        // A number from another year does not count, so 0300 in 2024 still leaves 2025 starting at
        // 0001.
        QTest::newRow("new year") << QStringList{"INV-2024-0300"} << 2025 << "INV-2025-0001";
        QTest::newRow("tail not a number") << QStringList{"INV-2025-DRAFT"} << 2025 << "INV-2025-0001";
        // Compared as text, 9999 is greater than 10000 and the result would be 10000 a second
        // time. Expecting 10001 forces the tails to be compared as numbers.
        QTest::newRow("past 9999") << QStringList{"INV-2025-9999", "INV-2025-10000", "INV-2025-0500"} << 2025
                                   << "INV-2025-10001";
        // Four digits are the least width, not a limit: 9999 is followed by five digits.
        QTest::newRow("at 9999") << QStringList{"INV-2025-9999"} << 2025 << "INV-2025-10000";
    }
    void theNextNumberFollowsTheGreatestOfTheYear()
    {
        QFETCH(QStringList, existing);
        QFETCH(int, year);
        QFETCH(QString, expected);
        int i = 0;
        for (const QString &number : existing)
            addInvoice(QString("i%1").arg(++i), number);
        // A higher number in a second store. If stores shared one sequence, the first row would
        // get INV-2025-5001 instead of INV-2025-0001.
        addInvoice("other-store", "INV-2025-5000", "unpaid", 1, "s2");
        QCOMPARE(db().invoices().nextInvoiceNumber("s1", at(year)), expected);
    }

    void aNumberPastTheLimitIsTakenOnceAndTheNextFollows()
    {
        addInvoice("a", "INV-2025-9999");
        const QString next = db().invoices().nextInvoiceNumber("s1", at(2025));
        // Storing the returned INV-2025-10000 is what makes the second call meaningful: it has to
        // see that number beside 9999 and go on to 10001.
        addInvoice("b", next);
        QCOMPARE(db().invoices().nextInvoiceNumber("s1", at(2025)), QString("INV-2025-10001"));
    }

    // ---- reservations -------------------------------------------------------------------------

    void onlyUnpaidInvoicesHoldStockAndUnits()
    {
        addInvoice("open", "N1", "unpaid");
        addInvoice("open2", "N2", "unpaid");
        addInvoice("paid", "N3", "paid");
        addInvoice("void", "N4", "cancelled");
        addInvoice("elsewhere", "N5", "unpaid", 1, "s2");
        addLine("l1", "open", "p1", 2, "u1");
        addLine("l2", "open2", "p1", 3);
        // Neither a product nor a usable unit id: this line must add no entry to either result,
        // though its invoice is unpaid.
        addLine("l3", "open", QVariant(), 5, "");
        addLine("l4", "paid", "p1", 7, "u2");
        addLine("l5", "void", "p2", 1, "u3");
        addLine("l6", "elsewhere", "p1", 9, "u4");

        const auto held = db().invoices().reservedQuantities("s1");
        // p1 is the sole key: the cancelled invoice's p2 and the line without a product leave no
        // entry behind, not even a zero.
        QCOMPARE(held.size(), 1);
        // 2 from open and 3 from open2 make 5. The 7 on the paid invoice and the 9 in store s2
        // stay out.
        QCOMPARE(held.value("p1"), 5);
        QCOMPARE(db().invoices().reservedUnitIds("s1"), (QSet<QString>{"u1"}));
    }

    // ---- reads --------------------------------------------------------------------------------

    void invoicesAndLinesAreRead()
    {
        addInvoice("old", "N1", "unpaid", 100);
        addInvoice("new", "N2", "paid", 200);
        // The ids run against the insertion order, so sorting lines by id would put "a" first and
        // fail the check below.
        addLine("z", "old", "p1", 1);
        addLine("a", "old", "p2", 1);
        QCOMPARE(db().invoices().loadInvoices("s1").first().value("id").toString(), QString("new"));
        QCOMPARE(db().invoices().getInvoice("old")->value("number").toString(), QString("N1"));
        QVERIFY(!db().invoices().getInvoice("none"));
        const auto lines = db().invoices().getInvoiceItems("old");
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].value("id").toString(), QString("z")); // insertion order
    }

    // ---- payment details ----------------------------------------------------------------------

    void paymentDetailsRoundTrip()
    {
        QCOMPARE(db().invoices().invoicePaymentDetails("s1"), QVariantMap());
        db().invoices().saveInvoicePaymentDetails("s1", {{"bankName", "Afriland"}, {"momo", "699"}});
        // Leaves out momo on purpose: a save replaces the stored map instead of merging into it,
        // so the key must be gone afterwards.
        db().invoices().saveInvoicePaymentDetails("s1", {{"bankName", "UBA"}});
        QCOMPARE(db().invoices().invoicePaymentDetails("s1"), (QVariantMap{{"bankName", "UBA"}}));
        const auto row = RawSql(db()).selectOne("SELECT sync_status, updated_at FROM invoice_payment_details");
        QCOMPARE(row->value("sync_status").toString(), QString("pending_update"));
        QCOMPARE(row->value("updated_at").toLongLong(), m_nowMs);
    }

    void storedPaymentDetailsThatAreNotAnObjectReadEmpty()
    {
        // Two kinds of bad content: s1 holds valid JSON of the wrong shape, which reads as an
        // empty map, while s2 holds text that does not parse, which must raise DatabaseError.
        RawSql(db()).execute("INSERT INTO invoice_payment_details (store_id, details_json, updated_at) VALUES "
                             "('s1', '[1,2]', 1), ('s2', 'not json', 1)");
        QCOMPARE(db().invoices().invoicePaymentDetails("s1"), QVariantMap());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().invoices().invoicePaymentDetails("s2"));
    }

    // ---- receipt layout -----------------------------------------------------------------------

    void aLayoutSavedTwiceKeepsOneRowPendingUpdate()
    {
        QVERIFY(!db().receiptTemplates().loadReceiptTemplate("s1"));
        db().receiptTemplates().saveReceiptTemplate("s1", "{\"a\":1}");
        QCOMPARE(RawSql(db()).selectOne("SELECT sync_status FROM receipt_templates")->value("sync_status").toString(),
                 QString("pending_create"));
        // Moves the clock so that the updated_at check cannot pass on the stamp left by the first
        // save.
        m_nowMs += 5;
        db().receiptTemplates().saveReceiptTemplate("s1", "{\"a\":2}");
        QCOMPARE(RawSql(db()).selectOne("SELECT COUNT(*) AS n FROM receipt_templates")->value("n").toLongLong(), 1);
        const auto row = RawSql(db()).selectOne("SELECT * FROM receipt_templates");
        // The second save moves the row from pending_create to pending_update, although nothing in
        // between marked it as synced.
        QCOMPARE(row->value("sync_status").toString(), QString("pending_update"));
        QCOMPARE(row->value("updated_at").toLongLong(), m_nowMs);
        QCOMPARE(db().receiptTemplates().loadReceiptTemplate("s1"), std::optional<QString>("{\"a\":2}"));
        db().receiptTemplates().deleteReceiptTemplate("s1");
        QVERIFY(!db().receiptTemplates().loadReceiptTemplate("s1"));
    }
};

KIVO_TEST_MAIN(TestInvoiceQueries)
#include "tst_invoice_queries.moc"
