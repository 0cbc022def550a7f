// Rows, update sets, column maps, the insert check, JSON and text forms of the typed tables.
#include "core/storage/database/tables.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <SQLiteCpp/SQLiteCpp.h>
#include <functional>

namespace {

// A result row for any table: every column filled with a value of its kind; nullable
// columns are left NULL when `withNulls` is set.
QVariantMap sampleResultRow(const TableHandle &table, bool withNulls, int salt = 0)
{
    QVariantMap row;
    int i = 0;
    for (const auto &col : table.columns()) {
        // The position counts from 1 and advances for NULL columns too, so a column gets the same
        // value in a full row and in a row with nulls.
        ++i;
        const QString name = QLatin1String(col.sqlName);
        if (withNulls && col.nullable) {
            row.insert(name, QVariant());
            continue;
        }
        switch (col.kind) {
        case ColumnKind::Text:
            // The accented letter and the double quote force the JSON text form to handle
            // non-ASCII characters and to escape quotes. With salt 0 the id column holds: id-0
            // é"x.
            row.insert(name, QStringLiteral("%1-%2 é\"x").arg(name).arg(salt));
            break;
        case ColumnKind::Integer:
            // The sign alternates so that negative numbers are covered: column 1 gets 1000003 and
            // column 2 gets -2000006. The product is computed as int before the cast, which holds
            // for positions up to 2147.
            row.insert(name, qint64(i * 1000003 + salt) * (i % 2 ? 1 : -1));
            break;
        case ColumnKind::Boolean:
            row.insert(name, qint64((i + salt) % 2));
            break;
        case ColumnKind::DateTime:
            // The values are whole seconds, one hour apart per position, so two time columns of
            // one row differ and nothing is lost to rounding on the way through a row. Column 3
            // gets 1735650000.
            row.insert(name, qint64(1735639200 + i * 3600 + salt));
            break;
        }
    }
    return row;
}

// What the tests need of one table, whatever its row type.
struct TableProbe {
    // Not owned. It points at the static table inside probeFor, so copies of a probe stay valid
    // until the program ends.
    const TableHandle *table;
    // Reads a result row and reports what the row gives back.
    std::function<ColumnMap(const QVariantMap &, bool nullToAbsent)> readToColumns;
    // The functions below hide the row type. They take raw result rows and map them inside, so one
    // test body can loop over tables whose row classes share no base here.
    std::function<QJsonObject(const QVariantMap &)> readToJson;
    std::function<QByteArray(const QVariantMap &)> readToJsonText;
    std::function<bool(const QVariantMap &)> jsonRoundTrips;
    std::function<bool(const QVariantMap &, const QVariantMap &)> equalRows;
    std::function<bool(const QVariantMap &, const QVariantMap &)> equalHashes;
};

// Each instantiation has its own static table. The lambdas can use it without capturing it, and
// the pointer stored in the probe outlives the returned object.
template <class Table> TableProbe probeFor()
{
    static const Table table;
    TableProbe p;
    p.table = &table;
    p.readToColumns = [](const QVariantMap &data, bool nullToAbsent) {
        return table.map(data).toColumns(nullToAbsent);
    };
    p.readToJson = [](const QVariantMap &data) { return table.map(data).toJson(); };
    p.readToJsonText = [](const QVariantMap &data) { return table.map(data).toJsonText(); };
    p.jsonRoundTrips = [](const QVariantMap &data) {
        const auto row = table.map(data);
        // The comparison uses the row's own equality, so a field that fromJson dropped or changed
        // shows up only as far as operator== looks at it. The everyTable test checks that
        // separately by changing one column at a time.
        return Table::Row::fromJson(row.toJson()) == row;
    };
    p.equalRows = [](const QVariantMap &a, const QVariantMap &b) { return table.map(a) == table.map(b); };
    p.equalHashes = [](const QVariantMap &a, const QVariantMap &b) {
        // Both sides need the same seed. Hashes of equal rows may differ when the seeds differ.
        return qHash(table.map(a), 7) == qHash(table.map(b), 7);
    };
    return p;
}

const QMap<QString, TableProbe> &probes()
{
    // Built once, on the first call. The macro inserts one probe per typed table under its real
    // table name. The temporary table object serves only to supply that key, while the probe
    // refers to the static one in probeFor.
    static const QMap<QString, TableProbe> all = [] {
        QMap<QString, TableProbe> m;
#define KIVO_ADD_PROBE(TableName) m.insert(TableName().actualTableName(), probeFor<TableName>());
        KIVO_FOR_EACH_TYPED_TABLE(KIVO_ADD_PROBE)
#undef KIVO_ADD_PROBE
        return m;
    }();
    return all;
}

QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    // Expected times are built in the zone of the machine that runs the tests, so comparisons with
    // values read back as local time hold wherever the tests run.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::systemTimeZone());
}

QStringList refusedFields(const QList<ColumnRefusal> &refusals)
{
    // Keeps the order of the refusals, so a comparison with a list of names also checks the order
    // in which the columns are reported.
    QStringList out;
    for (const auto &r : refusals)
        out << r.fieldName;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data fills the rows that the
// slot of the same name reads through QFETCH, one run per row. The class has no members, so the
// tests share no state and can run alone.
class TestDatabaseRows : public QObject {
    Q_OBJECT
private slots:
    // ---- descriptions and create statements ----

    void createStatementsFollowCreationOrder()
    {
        const QStringList statements = typedTableCreateStatements();
        const QStringList order{"local_products",
                                "local_services",
                                "local_sales",
                                "local_sale_items",
                                "local_expenses",
                                "sync_queue",
                                "stock_history",
                                "pending_sales",
                                "customers_table",
                                "credit_transactions_table",
                                "credit_payments_table",
                                "change_ious_table",
                                "local_service_jobs",
                                "local_service_job_items",
                                "local_service_job_payments"};
        // The sizes are compared first because QCOMPARE leaves the function on failure. Without
        // that, a short list would make statements[i] read past its end.
        QCOMPARE(statements.size(), order.size());
        for (int i = 0; i < order.size(); ++i)
            QVERIFY2(statements[i].startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (").arg(order[i])),
                     qPrintable(statements[i]));
    }

    void createStatementSpellsEveryColumn()
    {
        const QString services = LocalServicesTable().createStatement();
        // This table is compared in full because it shows the forms side by side: nullable and
        // non-null columns, a number default, a boolean with its CHECK, and the primary key clause
        // last. The other tables below are checked by fragments.
        QCOMPARE(services,
                 QStringLiteral("CREATE TABLE IF NOT EXISTS \"local_services\" (\"id\" TEXT NOT NULL, "
                                "\"store_id\" TEXT NOT NULL, \"name\" TEXT NOT NULL, \"description\" TEXT NULL, "
                                "\"price\" INTEGER NOT NULL DEFAULT 0, \"duration_minutes\" INTEGER NULL, "
                                "\"category\" TEXT NULL, \"is_active\" INTEGER NOT NULL DEFAULT 1 CHECK "
                                "(\"is_active\" IN (0, 1)), PRIMARY KEY (\"id\"))"));
        // The time default is an expression and so needs its own parentheses. SQLite's strftime
        // returns text, hence the CAST, which makes the default a number of seconds like the times
        // the rows bind.
        const QString products = LocalProductsTable().createStatement();
        QVERIFY(products.contains(QStringLiteral(
            "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))")));
        QVERIFY(products.contains(QStringLiteral("\"sync_status\" TEXT NOT NULL DEFAULT 'synced'")));
        QVERIFY(products.contains(
            QStringLiteral("\"tracks_stock\" INTEGER NOT NULL DEFAULT 1 CHECK (\"tracks_stock\" IN (0, 1))")));
        // The legacy offline-sale table's time has no default.
        QVERIFY(PendingSalesTable().createStatement().contains(QStringLiteral("\"created_at\" INTEGER NOT NULL, ")));
        QVERIFY(PendingSalesTable().createStatement().contains(
            QStringLiteral("\"synced\" INTEGER NOT NULL DEFAULT 0 CHECK (\"synced\" IN (0, 1))")));
    }

    // Every statement runs in SQLite and makes exactly the declared columns.
    void createStatementsMakeTheDeclaredColumns()
    {
        // Declared before the database so that it is destroyed after it. The file is then closed
        // by the time the directory is removed.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SQLite::Database db(dir.filePath("t.sqlite").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto &sql : typedTableCreateStatements())
            db.exec(sql.toStdString());
        for (const TableHandle *table : allTypedTables()) {
            SQLite::Statement info(db, "PRAGMA table_info(\"" + table->actualTableName().toStdString() + "\")");
            int i = 0;
            while (info.executeStep()) {
                // Stops before the index runs past the declared columns if SQLite reports more of
                // them. The count after the loop catches the opposite case, where SQLite reports
                // fewer.
                QVERIFY(i < int(table->columns().size()));
                const ColumnDef &col = table->columns()[i];
                QCOMPARE(QString::fromStdString(info.getColumn(1).getString()), QLatin1String(col.sqlName));
                // Booleans and times have no type of their own in SQLite, so every kind other than
                // Text must be declared as INTEGER.
                QCOMPARE(QString::fromStdString(info.getColumn(2).getString()),
                         col.kind == ColumnKind::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER"));
                QCOMPARE(info.getColumn(3).getInt() == 1, !col.nullable);
                // SQLite reports NULL here for a column without a DEFAULT clause, which must match
                // a missing default in the column's description.
                QCOMPARE(info.getColumn(4).isNull(), col.sqlDefault == nullptr);
                // The key position counts from 1 and is 0 outside the key. The check therefore
                // demands that id alone is the primary key.
                QCOMPARE(info.getColumn(5).getInt() == 1, QByteArray(col.sqlName) == "id");
                ++i;
            }
            QCOMPARE(i, int(table->columns().size()));
        }
        // The boolean CHECK refuses anything but 0 and 1.
        QVERIFY_THROWS_EXCEPTION(
            SQLite::Exception,
            db.exec("INSERT INTO local_services (id, store_id, name, is_active) VALUES ('a','s','n',2)"));
    }

    // ---- the insert check, over the fifteen tables ----

    void insertCheckRequiresExactlyTheRequiredColumns_data()
    {
        // The required names are field names in column order. Nullable columns and columns with a
        // default are not required: local_services leaves out price and isActive, which default to
        // 0 and 1, and description, which may be null.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("required");
        QTest::newRow("local_products") << "local_products"
                                        << QStringList{"id", "storeId", "costPrice", "sellingPrice", "quantity"};
        QTest::newRow("local_services") << "local_services" << QStringList{"id", "storeId", "name"};
        QTest::newRow("local_sales") << "local_sales" << QStringList{"id", "storeId", "subtotal", "grandTotal"};
        QTest::newRow("local_sale_items")
            << "local_sale_items"
            << QStringList{"id", "saleId", "productId", "productName", "quantity", "unitPrice", "totalPrice"};
        QTest::newRow("local_expenses") << "local_expenses" << QStringList{"id", "storeId", "category", "amount"};
        QTest::newRow("sync_queue") << "sync_queue"
                                    << QStringList{"id", "entityType", "operation", "localId", "payload"};
        QTest::newRow("stock_history") << "stock_history" << QStringList{"id", "productId", "changeAmount", "reason"};
        // createdAt is required here because this table gives it no default, while synced has the
        // default 0 and may be left out. In local_products createdAt has a default and is not
        // listed.
        QTest::newRow("pending_sales") << "pending_sales" << QStringList{"id",        "storeId",     "salespersonId",
                                                                         "itemsJson", "totalAmount", "createdAt"};
        QTest::newRow("customers_table") << "customers_table"
                                         << QStringList{"id", "storeId", "name", "phone", "createdAt", "updatedAt"};
        QTest::newRow("credit_transactions_table")
            << "credit_transactions_table"
            << QStringList{"id",         "storeId",  "customerId", "originalAmount", "remainingBalance",
                           "creditDate", "updatedAt"};
        QTest::newRow("credit_payments_table")
            << "credit_payments_table"
            << QStringList{"id", "creditTransactionId", "storeId", "customerId", "amountPaid", "paidAt"};
        QTest::newRow("change_ious_table")
            << "change_ious_table" << QStringList{"id", "storeId", "customerName", "code", "amount", "issuedAt"};
        QTest::newRow("local_service_jobs") << "local_service_jobs" << QStringList{"id", "storeId"};
        QTest::newRow("local_service_job_items") << "local_service_job_items" << QStringList{"id", "jobId", "itemName"};
        QTest::newRow("local_service_job_payments")
            << "local_service_job_payments" << QStringList{"id", "jobId", "amount"};
    }
    void insertCheckRequiresExactlyTheRequiredColumns()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, required);
        // An unknown name gives a value-initialised probe with a null table pointer, so a wrong
        // name in the data rows fails at the next check instead of crashing.
        const TableHandle *handle = probes().value(table).table;
        QVERIFY(handle);
        // An empty column map checked as an insert is refused once per required column, which
        // makes the refusals a full list of what the table demands.
        const auto refused = handle->validateIntegrity({}, true);
        QCOMPARE(refusedFields(refused), required);
        for (const auto &r : refused)
            QCOMPARE(r.reason, QStringLiteral("is required but not present"));
        // An update may leave any column out.
        QVERIFY(handle->validateIntegrity({}, false).isEmpty());
        // A row of every column passes.
        ColumnMap full;
        // The sample row is keyed by SQL names, as a column map is. A QVariantMap iterates in key
        // order and not in column order, so this also shows that the check accepts the entries in
        // another order.
        for (const auto &e : sampleResultRow(*handle, false).asKeyValueRange())
            full.append({e.first, e.second});
        QVERIFY(handle->validateIntegrity(full, true).isEmpty());
    }

    void insertCheckNamesTheMissingFieldInItsMessage()
    {
        // Of the four values an insert into this table requires, only grandTotal stays absent, so
        // exactly one refusal can be expected.
        LocalSalesCompanion sale;
        sale.id = QStringLiteral("s1");
        sale.storeId = QStringLiteral("store");
        sale.subtotal = 500;
        const LocalSalesTable table;
        const auto refused = table.validateIntegrity(sale.toColumns(), true);
        QCOMPARE(refused, (QList<ColumnRefusal>{{"grandTotal", "is required but not present"}}));
        try {
            // The text passed last becomes the opening of the exception message, after "Invalid
            // data: ", and the refusals follow on lines of their own. QFAIL returns from the test
            // and does not throw, so the handler below cannot swallow it.
            table.checkIntegrity(sale.toColumns(), true, sale.toString());
            QFAIL("the insert check let a sale without grand total through");
        } catch (const InvalidDataError &e) {
            const QString message = QString::fromStdString(e.what());
            QVERIFY2(message.startsWith(QStringLiteral("Invalid data: LocalSalesCompanion(id: Value(s1)")),
                     qPrintable(message));
            QVERIFY2(message.endsWith(QStringLiteral("\n  grandTotal is required but not present")),
                     qPrintable(message));
        }
    }

    void insertCheckRefusesNullInANonNullColumn()
    {
        // An invalid time binds NULL, which a non-null column refuses on insert and on update.
        LocalServiceJobsCompanion job;
        // The two required members are set so that the insert check has nothing else to report.
        // The members left absent, such as status, are not refused.
        job.id = QStringLiteral("j1");
        job.storeId = QStringLiteral("s");
        job.updatedAt = QDateTime();
        job.completedAt = std::nullopt; // nullable: a present null is fine
        const LocalServiceJobsTable table;
        QCOMPARE(table.validateIntegrity(job.toColumns(), true),
                 (QList<ColumnRefusal>{{"updatedAt", "may not be null"}}));
        // The flag decides only whether absent columns are refused. A null that is present gets
        // the same refusal on an update as on an insert.
        QCOMPARE(table.validateIntegrity(job.toColumns(), false),
                 (QList<ColumnRefusal>{{"updatedAt", "may not be null"}}));
        // A column the table does not declare is refused as well.
        ColumnMap foreign{{"sale_id", "x"}};
        // An undeclared column has no field name to report, so the refusal carries the SQL name
        // from the map.
        QCOMPARE(refusedFields(CreditTransactionsTableTable().validateIntegrity(foreign, false)),
                 QStringList{"sale_id"});
    }

    // ---- column maps ----

    void rowColumnMapLeavesOutNullFields()
    {
        // Fields not named in the initialiser keep their defaults. For the nullable ones that is
        // no value, which is what the column map is expected to leave out.
        LocalSale sale{.id = "s1",
                       .storeId = "st",
                       .subtotal = 900,
                       .discountAmount = 100,
                       .grandTotal = 800,
                       .paymentMethod = "cash",
                       .belowMinAmount = 0,
                       .syncStatus = "pending_create",
                       .recordedAt = local(2025, 3, 1, 9, 0, 0)};
        const ColumnMap map = sale.toColumns();
        QCOMPARE(columnMapNames(map),
                 (QStringList{"id", "store_id", "subtotal", "discount_amount", "grand_total", "payment_method",
                              "below_min_amount", "sync_status", "recorded_at"}));
        QCOMPARE(columnMapValue(map, "recorded_at"), QVariant(local(2025, 3, 1, 9, 0, 0).toSecsSinceEpoch()));
        // With the switch off, null fields are kept as NULL entries.
        const ColumnMap withNulls = sale.toColumns(false);
        // The nine entries from above plus the five null fields make the table's fourteen columns.
        QCOMPARE(withNulls.size(), 14);
        QVERIFY(columnMapValue(withNulls, "salesperson_id").isNull());

        LocalServiceJob job{.id = "j",
                            .storeId = "s",
                            .status = "open",
                            .syncStatus = "pending_create",
                            .createdAt = local(2025, 1, 1, 8, 0, 0),
                            .updatedAt = local(2025, 1, 1, 8, 0, 0)};
        // discount_amount and amount_paid appear although the initialiser does not name them. They
        // are non-null fields with a default value, and only fields without a value are left out.
        QCOMPARE(columnMapNames(job.toColumns()),
                 (QStringList{"id", "store_id", "status", "discount_amount", "amount_paid", "sync_status", "created_at",
                              "updated_at"}));
        // Booleans bind as 1 and 0.
        LocalService service{.id = "a", .storeId = "s", .name = "Repair", .price = 10, .isActive = false};
        QCOMPARE(columnMapValue(service.toColumns(), "is_active"), QVariant(qint64(0)));
        // Global names travel with a whole product row.
        LocalProduct product{.id = "p", .storeId = "s", .globalNameEn = "Rice"};
        // The row type writes this column, whereas the update set for the same table leaves it out
        // even when it is set, as the product case in the left-out members test shows.
        QCOMPARE(columnMapValue(product.toColumns(), "global_name_en"), QVariant(QStringLiteral("Rice")));
        QVERIFY(!columnMapContains(product.toColumns(), "global_name_fr"));
    }

    void updateSetColumnMapHoldsExactlyThePresentMembers()
    {
        SyncQueueCompanion q;
        // Assigning nullopt makes the member present with a null, which is different from leaving
        // it absent: an update then writes NULL. The members are set out of order here on purpose
        // of the check below, which expects column order.
        q.nextRetryAt = std::nullopt;
        q.attempts = 3;
        q.id = QStringLiteral("sync_1");
        const ColumnMap map = q.toColumns();
        QCOMPARE(columnMapNames(map), (QStringList{"id", "attempts", "next_retry_at"}));
        QVERIFY(columnMapValue(map, "next_retry_at").isNull());
        QVERIFY(columnMapContains(map, "next_retry_at"));
        // For an update set the switch makes no difference. A present null is kept with either
        // value, because dropping it would lose the request to clear the column.
        QCOMPARE(q.toColumns(false), map);
        QVERIFY(SyncQueueCompanion().toColumns().isEmpty());
    }

    void updateSetsNeverWriteTheirLeftOutMembers_data()
    {
        QTest::addColumn<ColumnMap>("map");
        QTest::addColumn<QStringList>("expected");
        // The data rows set members that the update sets accept but keep out of their column maps.
        // For products the two global names disappear, one with a value and one with a null, and
        // only id is left.
        LocalProductsCompanion p;
        p.id = QStringLiteral("p");
        p.globalNameEn = QStringLiteral("Rice");
        p.globalNameFr = std::nullopt;
        QTest::newRow("product global names") << p.toColumns() << QStringList{"id"};
        SyncQueueCompanion q;
        q.maxAttempts = 9;
        q.status = QStringLiteral("pending");
        QTest::newRow("queue max attempts") << q.toColumns() << QStringList{"status"};
        CreditTransactionsTableCompanion c;
        c.employeeId = QStringLiteral("e1");
        c.description = QStringLiteral("rice");
        c.remainingBalance = 40;
        QTest::newRow("credit employee and description") << c.toColumns() << QStringList{"remaining_balance"};
    }
    void updateSetsNeverWriteTheirLeftOutMembers()
    {
        QFETCH(ColumnMap, map);
        QFETCH(QStringList, expected);
        QCOMPARE(columnMapNames(map), expected);
    }

    // ---- times ----

    void timesAreStoredInWholeSecondsRoundedDown_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("750 ms dropped") << local(2025, 1, 31, 10, 15, 30, 750)
                                        << local(2025, 1, 31, 10, 15, 30).toSecsSinceEpoch();
        QTest::newRow("whole second") << local(2025, 1, 31, 12, 0, 0)
                                      << local(2025, 1, 31, 12, 0, 0).toSecsSinceEpoch();
        // Shows rounding down and not towards zero: -1500 ms is -1.5 s and must become -2, while a
        // plain integer division by 1000 would give -1.
        QTest::newRow("before 1970") << QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc()) << qint64(-2);
        // The expected number is written out, so this case does not depend on the machine's time
        // zone or on Qt's own conversion to seconds. The 900 ms are dropped, not rounded up.
        QTest::newRow("utc") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 900), QTimeZone::utc())
                             << qint64(1735689600);
    }
    void timesAreStoredInWholeSecondsRoundedDown()
    {
        QFETCH(QDateTime, time);
        QFETCH(qint64, seconds);
        QCOMPARE(TypedValue::bindDateTime(time), QVariant(seconds));
        const QDateTime back = TypedValue::readDateTime(seconds);
        QCOMPARE(back.toMSecsSinceEpoch(), seconds * 1000);
        QCOMPARE(back.timeSpec(), Qt::LocalTime);
        // An invalid time becomes an invalid QVariant, which stands for NULL. That is why the
        // insert check can refuse an invalid time in a non-null column.
        QVERIFY(!TypedValue::bindDateTime(QDateTime()).isValid());
    }

    void timeReadBackIsTheWholeSecondInLocalTime()
    {
        const QDateTime written = local(2025, 1, 31, 10, 0, 0, 750);
        SyncQueueData row{.id = "q",
                          .entityType = "sale",
                          .operation = "create",
                          .localId = "s",
                          .payload = "{}",
                          .status = "pending",
                          .maxAttempts = 5,
                          .createdAt = written,
                          .nextRetryAt = written};
        // The row goes through its column map and back through the reader without a database, so
        // the lost 750 ms come from the binding step.
        const SyncQueueData back = SyncQueueTable().map(columnMapToVariantMap(row.toColumns()));
        QCOMPARE(back.createdAt, local(2025, 1, 31, 10, 0, 0));
        QCOMPARE(back.createdAt.time(), QTime(10, 0, 0));
        QCOMPARE(back.toJson().value("nextRetryAt").toInteger() % 1000, 0);
        QCOMPARE(back.toJson().value("nextRetryAt").toInteger(), local(2025, 1, 31, 10, 0, 0).toMSecsSinceEpoch());
        // Out of the range of a date-time value: the read fails.
        QVariantMap bad = columnMapToVariantMap(row.toColumns());
        // Multiplied by 1000 this is 9e18, which still fits in a qint64. The expected failure
        // therefore does not rest on the multiplication overflowing.
        bad["created_at"] = qint64(9'000'000'000'000'000LL);
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, SyncQueueTable().map(bad));
    }

    // ---- the row reader ----

    void rowReaderReadsPrefixedAndBareColumns()
    {
        QVariantMap bare = sampleResultRow(LocalSalesTable(), true);
        QVariantMap prefixed;
        // The prefix is joined to the column name with a dot here, while the reader gets it
        // without one and adds the dot itself. The nullable columns are NULL in this row, so
        // prefixed nulls are read as well.
        for (auto it = bare.cbegin(); it != bare.cend(); ++it)
            prefixed.insert(QStringLiteral("s.") + it.key(), it.value());
        QCOMPARE(LocalSalesTable().map(prefixed, QStringLiteral("s")), LocalSalesTable().map(bare));
        // A bare read of prefixed columns finds nothing.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, LocalSalesTable().map(prefixed));
    }

    void rowReaderRefusesNullInANonNullColumn()
    {
        QVariantMap row = sampleResultRow(CustomersTableTable(), false);
        row["phone"] = QVariant();
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, CustomersTableTable().map(row));
        // A column missing from the result is treated like a NULL one: for a non-null field both
        // make the read fail.
        row.remove("phone");
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, CustomersTableTable().map(row));
        row["phone"] = QString(); // the empty phone is a value
        QCOMPARE(CustomersTableTable().map(row).phone, QString());
    }

    void rowReaderReadsBooleansAndIgnoresUndeclaredColumns()
    {
        QVariantMap row = sampleResultRow(LocalServicesTable(), false);
        // Any non-zero number should read as true, shown here with 2, even though the CHECK in the
        // create statement keeps such a value out of the table.
        row["is_active"] = qint64(2);
        QCOMPARE(LocalServicesTable().map(row).isActive, true);
        row["is_active"] = qint64(0);
        QCOMPARE(LocalServicesTable().map(row).isActive, false);

        QVariantMap credit = sampleResultRow(CreditTransactionsTableTable(), false);
        // A result may carry columns that the table does not declare. The reader skips them, so
        // the JSON form keeps its fourteen declared fields.
        credit["sale_id"] = QStringLiteral("sale-9");
        const auto data = CreditTransactionsTableTable().map(credit);
        QCOMPARE(data.toJson().size(), 14);
        QVERIFY(!data.toJson().contains("saleId"));

        QVariantMap queue = sampleResultRow(SyncQueueTable(), false);
        queue["started_at"] = qint64(5);
        queue["last_error"] = QStringLiteral("boom");
        queue["last_status_code"] = qint64(500);
        QCOMPARE(SyncQueueTable().map(queue).toJson().keys().size(), 10);
    }

    // ---- over the fifteen tables: reader, column map, JSON, equality ----

    void everyTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("withNulls");
        // Two runs per table: one with a value in each column, one with the nullable columns set
        // to NULL.
        for (const TableHandle *t : allTypedTables()) {
            QTest::newRow(qPrintable(t->actualTableName() + " full")) << t->actualTableName() << false;
            QTest::newRow(qPrintable(t->actualTableName() + " nulls")) << t->actualTableName() << true;
        }
    }
    void everyTable()
    {
        QFETCH(QString, table);
        QFETCH(bool, withNulls);
        const TableProbe probe = probes().value(table);
        const QVariantMap data = sampleResultRow(*probe.table, withNulls);

        // The column map gives back exactly what was read, in column order, without nulls.
        ColumnMap expected;
        // The expectation is built from the raw data and the column descriptions, not from the row
        // class, so a field bound to the wrong column or left out by the row shows up.
        for (const auto &col : probe.table->columns()) {
            const QVariant v = data.value(QLatin1String(col.sqlName));
            if (!v.isNull())
                expected.append({QLatin1String(col.sqlName), v});
        }
        // This works as an exact comparison because the sample data survives conversion unchanged:
        // times are whole seconds and booleans are 0 or 1. A stored 2 would read as true and come
        // back as 1.
        QCOMPARE(probe.readToColumns(data, true), expected);
        QCOMPARE(probe.readToColumns(data, false).size(), int(probe.table->columns().size()));

        // JSON: one key per column, field names, in column order; times in milliseconds.
        const QJsonObject json = probe.readToJson(data);
        QCOMPARE(json.size(), int(probe.table->columns().size()));
        QStringList keys;
        for (const auto &col : probe.table->columns()) {
            keys << QLatin1String(col.fieldName);
            const QJsonValue v = json.value(QLatin1String(col.fieldName));
            const QVariant stored = data.value(QLatin1String(col.sqlName));
            if (stored.isNull()) {
                // A missing key gives an undefined value, which does not count as null. So a null
                // field has to be written as null and not left out.
                QVERIFY(v.isNull());
                continue;
            }
            switch (col.kind) {
            case ColumnKind::Text:
                QCOMPARE(v.toString(), stored.toString());
                break;
            case ColumnKind::Integer:
                QCOMPARE(v.toInteger(), stored.toLongLong());
                break;
            case ColumnKind::Boolean:
                // Compared as a JSON value and not as a number, so a 1 or 0 in place of true or
                // false fails.
                QCOMPARE(v, QJsonValue(stored.toLongLong() != 0));
                break;
            case ColumnKind::DateTime:
                QCOMPARE(v.toInteger(), stored.toLongLong() * 1000);
                break;
            }
        }
        const QByteArray text = probe.readToJsonText(data);
        // Parsing shows that the text has the right content, but QJsonObject sorts its keys and
        // cannot show their order. The search below does that on the text itself.
        QCOMPARE(QJsonDocument::fromJson(text).object(), json);
        int at = 0;
        for (const QString &key : keys) {
            // The search starts at the previous key, so a key that stands too early gives -1 and
            // fails the check. The quotes and the colon belong to the pattern, which keeps "id":
            // from matching inside "storeId":.
            const int found = text.indexOf('"' + key.toUtf8() + "\":", at);
            QVERIFY2(found >= at, qPrintable(key));
            at = found;
        }
        QVERIFY(probe.jsonRoundTrips(data));

        // Equality and hash agree; one changed field makes rows unequal.
        QVERIFY(probe.equalRows(data, data));
        QVERIFY(probe.equalHashes(data, data));
        for (const auto &col : probe.table->columns()) {
            // Starts from a fresh copy on each pass, so the two rows differ in one column only and
            // a field forgotten in the equality is named in the failure. In the runs with nulls, a
            // NULL turns into "!" or 1, which also tests null against a value.
            QVariantMap other = data;
            const QString name = QLatin1String(col.sqlName);
            if (col.kind == ColumnKind::Boolean)
                other[name] = qint64(data.value(name).toLongLong() ? 0 : 1);
            else if (col.kind == ColumnKind::Text)
                other[name] = data.value(name).toString() + QStringLiteral("!");
            else
                other[name] = data.value(name).toLongLong() + 1;
            QVERIFY2(!probe.equalRows(data, other), qPrintable(name));
        }
    }

    void jsonFormOfAnExpenseHasItsNineKeysInOrder()
    {
        LocalExpense e{.id = "exp_1",
                       .storeId = "s",
                       .category = "rent",
                       .amount = 5000,
                       .expenseDate = local(2025, 2, 1, 8, 0, 0),
                       .syncStatus = "pending_create",
                       .createdAt = local(2025, 2, 1, 8, 0, 0)};
        const qint64 ms = local(2025, 2, 1, 8, 0, 0).toMSecsSinceEpoch();
        // The text is compared byte for byte: keys in column order, empty optional fields as null,
        // times as milliseconds and no spaces between the parts.
        QCOMPARE(e.toJsonText(),
                 QByteArray(R"({"id":"exp_1","storeId":"s","category":"rent","description":null,"amount":5000,)"
                            R"("expenseDate":)") +
                     QByteArray::number(ms) + R"(,"remoteId":null,"syncStatus":"pending_create","createdAt":)" +
                     QByteArray::number(ms) + "}");
        const LocalService s{.id = "a", .storeId = "s", .name = "n", .isActive = true};
        QCOMPARE(s.toJson().value("isActive"), QJsonValue(true));
    }

    void fromJsonRefusesMissingOrMistypedValues()
    {
        QJsonObject json =
            LocalServiceJobPayment{
                .id = "p", .jobId = "j", .amount = 3, .method = "cash", .paidAt = local(2025, 1, 1, 0, 0, 0)}
                .toJson();
        // The unchanged object has to parse first. Each failure below then comes from the single
        // value that was altered.
        QCOMPARE(LocalServiceJobPayment::fromJson(json).amount, 3);
        QVERIFY(!LocalServiceJobPayment::fromJson(json).note.has_value());
        QJsonObject missing = json;
        missing.remove("amount");
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, LocalServiceJobPayment::fromJson(missing));
        QJsonObject wrong = json;
        wrong["method"] = 5;
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, LocalServiceJobPayment::fromJson(wrong));
        wrong = json;
        // A number with a fraction is refused for an integer field and not cut down to 2.
        wrong["amount"] = 2.5;
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, LocalServiceJobPayment::fromJson(wrong));
    }

    // ---- text forms ----

    void textFormOfAnUpdateSet()
    {
        LocalServicesCompanion c;
        c.id = QStringLiteral("a1");
        // Absent members are printed too, so the text shows the whole set. It ends with rowid,
        // which is no column of the table's create statement.
        QCOMPARE(c.toString(),
                 QStringLiteral("LocalServicesCompanion(id: Value(a1), storeId: Value.absent(), "
                                "name: Value.absent(), description: Value.absent(), price: Value.absent(), "
                                "durationMinutes: Value.absent(), category: Value.absent(), "
                                "isActive: Value.absent(), rowid: Value.absent())"));
        c.description = std::nullopt;
        c.isActive = false;
        c.price = 1200;
        QVERIFY(c.toString().contains(QStringLiteral("description: Value(null), price: Value(1200)")));
        QVERIFY(c.toString().contains(QStringLiteral("isActive: Value(false), rowid: Value.absent())")));
        // The left-out members still show in the text form.
        SyncQueueCompanion q;
        q.maxAttempts = 5;
        QVERIFY(q.toString().contains(QStringLiteral("maxAttempts: Value(5)")));
    }

    void textFormOfARow()
    {
        const LocalServiceJobPayment p{
            .id = "p1", .jobId = "j1", .amount = 2500, .method = "cash", .paidAt = local(2025, 1, 31, 10, 0, 0)};
        // A row prints its values bare, without the Value(...) wrapper of the update sets. A local
        // time has three digits of milliseconds and no zone mark.
        QCOMPARE(p.toString(), QStringLiteral("LocalServiceJobPayment(id: p1, jobId: j1, amount: 2500, method: cash, "
                                              "note: null, paidAt: 2025-01-31 10:00:00.000)"));
        const LocalService s{.id = "a", .storeId = "s", .name = "n", .price = 0, .isActive = true};
        QVERIFY(s.toString().endsWith(QStringLiteral("category: null, isActive: true)")));
        // A UTC time gets a trailing Z, which tells it apart from a local one. synced was not set
        // and prints its default, false.
        const PendingSale ps{.id = "x", .createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc())};
        QVERIFY(ps.toString().contains(QStringLiteral("createdAt: 2025-01-01 00:00:00.000Z, synced: false")));
    }

    // ---- equality and hashing ----

    void equalRowsHaveEqualHashes()
    {
        const LocalProduct a{.id = "p",
                             .storeId = "s",
                             .costPrice = 1,
                             .sellingPrice = 2,
                             .quantity = 3,
                             .createdAt = local(2025, 1, 1, 0, 0, 0),
                             .updatedAt = local(2025, 1, 1, 0, 0, 0)};
        LocalProduct b = a;
        QVERIFY(a == b);
        QCOMPARE(qHash(a, 0), qHash(b, 0));
        // A QSet looks at the hash first and then at equality, so the size is 1 only if both treat
        // the two rows as the same.
        QSet<LocalProduct> set{a, b};
        QCOMPARE(set.size(), 1);
        b.customName = QString();
        QVERIFY(a != b); // an empty name is not no name
        const auto settled = ChangeIousTableData{
            .id = "n", .issuedAt = local(2025, 1, 1, 0, 0, 0), .settledAt = local(2025, 1, 2, 0, 0, 0)};
        auto pending = settled;
        pending.settledAt.reset();
        QVERIFY(settled != pending);
    }

    void dateTimesAreEqualAsInstantsOfTheSameKind()
    {
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(1735639200, QTimeZone::utc());
        const QDateTime loc = utc.toLocalTime();
        // All three values are the same instant and differ only in how they are expressed: UTC,
        // local time and a fixed offset of one hour.
        const QDateTime offset = utc.toOffsetFromUtc(3600);
        StockHistoryData a{.id = "h", .productId = "p", .changeAmount = 4, .reason = "restock", .recordedAt = loc};
        StockHistoryData b = a;
        b.recordedAt = offset; // same instant, not UTC
        QVERIFY(a == b);
        QCOMPARE(qHash(a, 1), qHash(b, 1));
        b.recordedAt = utc;
        // The instants still match, and comparing the QDateTime values directly would call them
        // equal. The row's equality also asks whether both are UTC or both are not.
        QVERIFY(a != b);
    }

    // ---- table handles ----

    void tableHandlesCompareByClassAndNameInUse()
    {
        const LocalProductsTable products;
        QCOMPARE(products.aliasedName(), QStringLiteral("local_products"));
        QCOMPARE(products.entityName(), QStringLiteral("local_products"));
        QCOMPARE(products.primaryKey(), QStringList{"id"});
        QVERIFY(products == LocalProductsTable());
        QCOMPARE(qHash(products, 3), qHash(LocalProductsTable(), 3));
        // An alias changes only the name in use. The real table name stays, and because equality
        // looks at the name in use, the alias differs from the plain handle.
        const auto excluded = products.createAlias(QStringLiteral("excluded"));
        QCOMPARE(excluded.aliasedName(), QStringLiteral("excluded"));
        QCOMPARE(excluded.actualTableName(), QStringLiteral("local_products"));
        QVERIFY(!(products == excluded));
        // Binding the temporary to a const reference keeps it alive until the end of the test.
        // Both sides are then compared through the base class, where handles of different tables
        // must differ.
        const TableHandle &services = LocalServicesTable();
        QVERIFY(!(static_cast<const TableHandle &>(products) == services));
        QCOMPARE(PendingSalesTable().aliasedName(), QStringLiteral("pending_sales"));
    }

    void copyWithReplacesOnlyTheNamedFields()
    {
        const LocalProduct p{.id = "p",
                             .storeId = "s",
                             .customName = "Rice",
                             .quantity = 7,
                             .isActive = true,
                             .remoteId = "r1",
                             .syncStatus = "pending_update",
                             .updatedAt = local(2025, 1, 1, 0, 0, 0)};
        const LocalProduct q = p.copyWith(false, QStringLiteral("srv"), local(2025, 2, 1, 0, 0, 0));
        QCOMPARE(q.isActive, false);
        QCOMPARE(q.remoteId, std::optional<QString>("srv"));
        QCOMPARE(q.updatedAt, local(2025, 2, 1, 0, 0, 0));
        QCOMPARE(q.customName, p.customName);
        QCOMPARE(q.syncStatus, p.syncStatus);
        // A left-out argument keeps the old value, whereas the explicit empty optional on the next
        // line clears the field. Callers that want to remove the remote id have to pass it that
        // way.
        QCOMPARE(p.copyWith(true).remoteId, p.remoteId);
        QVERIFY(!p.copyWith(true, std::optional<QString>()).remoteId.has_value());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included at the end,
// where the class is already complete.
KIVO_TEST_MAIN(TestDatabaseRows)
#include "tst_database_rows.moc"
