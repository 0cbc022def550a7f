/*
 * Opens SQLite files through AppDatabase and checks the resulting schema, constraints and stored
 * data, both for new files and for files left by older schema versions. schemaDump turns a live
 * database into text lines. For a new file these are compared exactly with a golden text, for an
 * upgraded one only after shape has removed the harmless differences. Old files come from
 * buildFixture, which runs the real upgrade steps on top of a hand-written base schema. Whether
 * the steps rerun on open depends on a flag shared by the whole process, so tests that depend on
 * it first reset it or spend it on another file.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/schema.h"
#include "core/storage/database/tables.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <memory>

namespace {

// ---- schema dump ----------------------------------------------------------------------------

QStringList schemaDump(AppDatabase &db)
{
    // The line format has to agree with the golden file to the last space, because lines are
    // compared as plain text. Tables come first, sorted by name, with their columns indented by
    // two blanks; indexes follow. The id column of local_sales, for instance, gives "  id TEXT NOT
    // NULL PK1".
    QStringList out;
    // Names starting with sqlite belong to tables SQLite keeps for itself, which are no part of
    // the application's schema.
    const auto tables = RawSql(db).select("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                          "AND name NOT LIKE 'sqlite%' ORDER BY name");
    for (const QVariantMap &table : tables) {
        const QString name = table.value("name").toString();
        const QString sql = table.value("sql").toString();
        out << "table " + name;
        const auto columns = RawSql(db).select(
            "SELECT name, type, \"notnull\" AS nn, dflt_value, pk FROM pragma_table_info(?) ORDER BY cid", {name});
        for (const QVariantMap &c : columns) {
            const QString column = c.value("name").toString();
            QString line = QStringLiteral("  %1 %2 %3")
                               .arg(column, c.value("type").toString(),
                                    c.value("nn").toInt() ? QStringLiteral("NOT NULL") : QStringLiteral("NULL"));
            // A column without a default has SQL NULL here, which arrives as an invalid QVariant.
            // A text default keeps its quotes, as in DEFAULT 'pending', so it differs from a
            // number or an expression.
            if (c.value("dflt_value").isValid())
                line += " DEFAULT " + c.value("dflt_value").toString().simplified();
            // pk is 0 for a column outside the primary key and otherwise its position in the key
            // counted from 1, so a key of two columns gives PK1 and PK2.
            if (c.value("pk").toInt())
                line += QStringLiteral(" PK%1").arg(c.value("pk").toInt());
            const QRegularExpression check(
                QStringLiteral("CHECK\\s*\\(\\s*\"?%1\"?\\s+IN\\s*\\(\\s*0\\s*,\\s*1\\s*\\)\\s*\\)").arg(column),
                QRegularExpression::CaseInsensitiveOption);
            if (check.match(sql).hasMatch())
                line += " CHECK01";
            out << line;
        }
    }
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have no SQL text and
    // are left out by the NULL test.
    const auto indexes = RawSql(db).select("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' "
                                           "AND sql IS NOT NULL ORDER BY name");
    for (const QVariantMap &index : indexes) {
        const QString name = index.value("name").toString();
        const QString table = index.value("tbl_name").toString();
        QStringList columns;
        // The order of columns decides which lookups an index can serve, so they are read by
        // position in the index and not by name.
        for (const auto &c : RawSql(db).select("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {name}))
            columns << c.value("name").toString();
        QString line = QStringLiteral("index %1 ON %2(%3)").arg(name, table, columns.join(", "));
        // Uniqueness is listed per table and not per index, so the index is picked by name from
        // the list of its table.
        const auto unique =
            RawSql(db).selectOne("SELECT \"unique\" AS u FROM pragma_index_list(?) WHERE name = ?", {table, name});
        if (unique && unique->value("u").toInt())
            line += " UNIQUE";
        const QString sql = index.value("sql").toString();
        // Finds the condition of a partial index. The match is one blank, the five letters of
        // WHERE and one more blank, which is why the condition starts 7 characters further on. An
        // index over the whole table gives -1 and no suffix. Double quotes are dropped so that
        // quoted and bare column names read the same.
        const qsizetype where =
            sql.indexOf(QRegularExpression("\\sWHERE\\s", QRegularExpression::CaseInsensitiveOption));
        if (where >= 0)
            line += " WHERE " + sql.mid(where + 7).simplified().remove('"');
        out << line;
    }
    return out;
}

QStringList golden()
{
    // An unreadable file gives an empty list rather than an error, so a caller has to make sure
    // that the list is not empty or compare it with something that cannot be empty.
    QFile f(QFINDTESTDATA("core/storage/database/golden/schema_v39.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Blank lines and lines starting with # are skipped. The kept lines are not trimmed, because
    // the two leading blanks are what marks a column line.
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith('#'))
            lines << line;
    }
    return lines;
}

// The same schema seen independently of how each table came about: column order, the 0-or-1
// checks and the spelling of the current-time default are dropped.
QMap<QString, QSet<QString>> shape(const QStringList &dump)
{
    // Maps a table name to the set of its column lines, with the index lines collected under the
    // extra key "(indexes)". QMap keeps its keys sorted, so the key lists of two shapes can be
    // compared directly.
    QMap<QString, QSet<QString>> tables;
    QString current;
    for (QString line : dump) {
        if (line.startsWith("table ")) {
            current = line.mid(6);
            // Looking up the key is enough to create an empty set, so the table appears among the
            // keys before a column line has been read.
            tables[current];
        } else if (line.startsWith("  ")) {
            line = line.trimmed();
            // For example, "  synced INTEGER NOT NULL DEFAULT 0 CHECK01" becomes "synced INTEGER
            // NOT NULL DEFAULT 0".
            line.remove(" CHECK01");
            // The two spellings of the current time in seconds both become the word now, so a
            // created_at column compares equal whichever one its table was declared with.
            line.replace("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)", "now");
            line.replace("strftime('%s','now')", "now");
            // A set forgets the order. That is needed because ALTER TABLE appends a column at the
            // end, while a newly created table may declare it further up.
            tables[current].insert(line);
        } else {
            tables["(indexes)"].insert(line);
        }
    }
    return tables;
}

QString compareLines(const QStringList &actual, const QStringList &expected)
{
    // An empty report means that the two lists are equal, order included. The searches do not
    // count repeats, and a line such as "  id TEXT NOT NULL PK1" can stand under several tables.
    // If just one of those is lost, neither loop reports it and only the last check, which
    // compares the whole lists, does.
    QStringList report;
    for (const QString &line : expected)
        if (!actual.contains(line))
            report << "missing:    " + line;
    for (const QString &line : actual)
        if (!expected.contains(line))
            report << "unexpected: " + line;
    if (report.isEmpty() && actual != expected)
        report << "same lines, different order";
    return report.join('\n');
}

// ---- fixtures built from the steps ----------------------------------------------------------

// The typed tables as they stood before the first numbered step (version 3).
const char *const kBaseSchema[] = {
    "CREATE TABLE \"local_products\" (\"id\" TEXT NOT NULL, \"store_id\" TEXT NOT NULL, \"custom_name\" TEXT NULL, "
    "\"cost_price\" INTEGER NOT NULL, \"selling_price\" INTEGER NOT NULL, \"quantity\" INTEGER NOT NULL, "
    "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "\"updated_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "PRIMARY KEY (\"id\"))",
    "CREATE TABLE \"local_sales\" (\"id\" TEXT NOT NULL, \"store_id\" TEXT NOT NULL, \"salesperson_id\" TEXT NULL, "
    "\"subtotal\" INTEGER NOT NULL, \"discount_amount\" INTEGER NOT NULL DEFAULT 0, \"discount_type\" TEXT NULL, "
    "\"grand_total\" INTEGER NOT NULL, \"remote_id\" TEXT NULL, "
    "\"sync_status\" TEXT NOT NULL DEFAULT 'pending_create', "
    "\"recorded_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "PRIMARY KEY (\"id\"))",
    "CREATE TABLE \"local_sale_items\" (\"id\" TEXT NOT NULL, \"sale_id\" TEXT NOT NULL, "
    "\"product_id\" TEXT NOT NULL, \"product_name\" TEXT NOT NULL, \"quantity\" INTEGER NOT NULL, "
    "\"unit_price\" INTEGER NOT NULL, \"cost_price\" INTEGER NOT NULL DEFAULT 0, \"total_price\" INTEGER NOT NULL, "
    "PRIMARY KEY (\"id\"))",
    "CREATE TABLE \"local_expenses\" (\"id\" TEXT NOT NULL, \"store_id\" TEXT NOT NULL, \"category\" TEXT NOT NULL, "
    "\"description\" TEXT NULL, \"amount\" INTEGER NOT NULL, "
    "\"expense_date\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "\"remote_id\" TEXT NULL, \"sync_status\" TEXT NOT NULL DEFAULT 'pending_create', "
    "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "PRIMARY KEY (\"id\"))",
    "CREATE TABLE \"sync_queue\" (\"id\" TEXT NOT NULL, \"entity_type\" TEXT NOT NULL, \"operation\" TEXT NOT NULL, "
    "\"local_id\" TEXT NOT NULL, \"payload\" TEXT NOT NULL, \"status\" TEXT NOT NULL DEFAULT 'pending', "
    "\"attempts\" INTEGER NOT NULL DEFAULT 0, \"max_attempts\" INTEGER NOT NULL DEFAULT 5, "
    "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "\"next_retry_at\" INTEGER NULL, PRIMARY KEY (\"id\"))",
    "CREATE TABLE \"stock_history\" (\"id\" TEXT NOT NULL, \"product_id\" TEXT NOT NULL, "
    "\"change_amount\" INTEGER NOT NULL, \"reason\" TEXT NOT NULL, \"note\" TEXT NULL, "
    "\"sync_status\" TEXT NOT NULL DEFAULT 'pending_create', "
    "\"recorded_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "PRIMARY KEY (\"id\"))",
    "CREATE TABLE \"pending_sales\" (\"id\" TEXT NOT NULL, \"store_id\" TEXT NOT NULL, "
    "\"salesperson_id\" TEXT NOT NULL, \"items_json\" TEXT NOT NULL, \"discount_amount\" INTEGER NOT NULL DEFAULT 0, "
    "\"discount_type\" TEXT NULL, \"total_amount\" INTEGER NOT NULL, \"created_at\" INTEGER NOT NULL, "
    "\"synced\" INTEGER NOT NULL DEFAULT 0 CHECK (\"synced\" IN (0, 1)), PRIMARY KEY (\"id\"))",
};

// A file at `version`, as the application of that version left it: the base tables, then every
// step up to that version; with two products (quantities 4 and 0), a sale and a queued upload.
void buildFixture(const QString &path, int version)
{
    // The file is written through a plain SQLite connection, because opening it with AppDatabase
    // would already upgrade it.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("BEGIN"); // one disk sync for the whole fixture
    for (const char *statement : kBaseSchema)
        db.exec(statement);
    // The steps are numbered from 4, so version 3 leaves the base tables as they are, while 12
    // applies the steps up to that number.
    Schema::runAdditiveUpgrades(db, 3, version);
    // These rows go in after the steps on purpose. A step that makes opening stock movements finds
    // no products while the fixture is built, so a fixture of version 28 or later starts with an
    // empty ledger. The inserts name only columns of the base tables, so the same text works for
    // the versions the tests use.
    db.exec("INSERT INTO local_products (id, store_id, custom_name, cost_price, selling_price, quantity, created_at, "
            "updated_at) VALUES ('p4', 'store1', 'Rice 5kg', 3000, 3500, 4, 1700000000, 1700000000), "
            "('p0', 'store1', 'Oil 1L', 900, 1100, 0, 1700000000, 1700000000)");
    db.exec("INSERT INTO local_sales (id, store_id, subtotal, grand_total, recorded_at) "
            "VALUES ('sale1', 'store1', 3500, 3500, 1700000100)");
    db.exec("INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, attempts) "
            "VALUES ('sale_sale1', 'sale', 'create', 'sale1', '{\"storeId\":\"store1\"}', 2)");
    db.exec("PRAGMA user_version = " + std::to_string(version));
    db.exec("COMMIT");
}

// Marks the once-per-process rerun as done, as after the application's first open.
void primeProcessRerun(const QTemporaryDir &dir)
{
    // The rerun is spent on a scratch file in the same directory, so the file a test opens
    // afterwards gets only the steps that its own version number calls for. The query makes sure
    // that the scratch database has really been opened.
    AppDatabase::resetAdditiveUpgradesForTesting();
    AppDatabase scratch(QDir(dir.path()).filePath("prime.sqlite"));
    RawSql(scratch).select("SELECT 1");
}

qint64 scalar(AppDatabase &db, const QString &sql, const QVariantList &args = {})
{
    // Meant for queries with a single column and a numeric result. No row gives -1, which keeps it
    // apart from a count of 0; NULL and text that is not a number come out as 0.
    const auto row = RawSql(db).selectOne(sql, args);
    return row ? row->first().toLongLong() : -1;
}

bool hasIndex(AppDatabase &db, const QString &name)
{
    // Index names are unique within a database, so the count is either 0 or 1.
    return scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {name}) == 1;
}

void addUnit(AppDatabase &db, const QString &id, const QString &store, const QVariant &imei,
             const QString &status = "in_stock")
{
    // Only the id and the values that matter to the unique index vary; the product and the times
    // are fixed. An invalid QVariant as imei stands for a unit without one.
    RawSql(db).insertMap("product_units", {{"id", id},
                                           {"product_id", "p1"},
                                           {"store_id", store},
                                           {"imei", imei},
                                           {"status", status},
                                           {"created_at", 1},
                                           {"updated_at", 1}});
}

void addMovement(AppDatabase &db, const QString &id, const QVariant &ref, const QVariant &unit, qint64 delta = -1)
{
    // Store, product and reason are fixed, so two calls differ only in what is passed in. An
    // invalid QVariant for ref or unit leaves that column NULL, which the deduplication test
    // relies on.
    RawSql(db).insertMap("stock_movements", {{"id", id},
                                             {"store_id", "s1"},
                                             {"product_id", "p1"},
                                             {"unit_id", unit},
                                             {"delta", delta},
                                             {"reason", "sale"},
                                             {"ref_id", ref},
                                             {"created_at", 1}});
}

} // namespace

// Files do not outlive a test, but the rerun flag in AppDatabase does. A test whose result depends
// on that flag must therefore set it itself and not count on the order in which the tests run.
class TestDatabaseSchema : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so a row never
    // meets records left by the one before. Assigning the new directory destroys the old one
    // together with its files.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // ---- the steps themselves -------------------------------------------------------------

    void stepsRunInTheirFixedOrder()
    {
        // The steps do not run in numeric order: 12 comes before 11 and 10, and 13 only after 21.
        // Sorting the list would fail here. The statement total is pinned as well, so a statement
        // added to a step needs a new number below.
        QList<int> order;
        int statements = 0;
        for (const Schema::Step &step : Schema::additiveSteps()) {
            order << step.number;
            statements += step.statements.size();
        }
        const QList<int> expected = {4,  5,  6,  7,  8,  9,  12, 11, 10, 14, 15, 16, 17, 18, 19, 20, 21, 13,
                                     22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
        QCOMPARE(order, expected);
        QCOMPARE(statements, 109);
        // Steps can run again on a file that already has their result, so a statement must be
        // harmless when repeated. IF NOT EXISTS and OR IGNORE take care of that for tables,
        // indexes and rows. ALTER TABLE ADD COLUMN has no such form in SQLite; there the error
        // about the existing column is ignored instead.
        for (const Schema::Step &step : Schema::additiveSteps())
            for (const QString &statement : step.statements)
                QVERIFY2(statement.startsWith("ALTER TABLE ") || statement.startsWith("CREATE TABLE IF NOT EXISTS ") ||
                             statement.startsWith("CREATE INDEX IF NOT EXISTS ") ||
                             statement.startsWith("CREATE UNIQUE INDEX IF NOT EXISTS ") ||
                             statement.startsWith("INSERT OR IGNORE INTO stock_movements "),
                         qPrintable(statement));
    }

    void typedTablesAreDeclaredInEntityOrder()
    {
        const QStringList expected = {"local_products",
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
        const QStringList statements = typedTableCreateStatements();
        // Also guards the loop: the check ends the test on a mismatch, so expected[i] cannot run
        // past its 15 entries.
        QCOMPARE(statements.size(), 15);
        for (int i = 0; i < statements.size(); ++i) {
            // The closing quote and the bracket are part of the prefix, so a longer name that
            // merely begins with the expected one does not pass.
            QVERIFY(statements[i].startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (").arg(expected[i])));
            QVERIFY(statements[i].contains(", PRIMARY KEY (\"id\")"));
        }
    }

    // ---- a new file -----------------------------------------------------------------------

    void newFileMatchesTheGoldenSchema()
    {
        AppDatabase db(path());
        const QStringList expected = golden();
        // Checked before the comparison, so that a golden file that cannot be found is reported as
        // such and not as a long list of unexpected lines.
        QVERIFY(!expected.isEmpty());
        const QStringList actual = schemaDump(db);
        const QString report = compareLines(actual, expected);
        QVERIFY2(report.isEmpty(), qPrintable("\n" + report));
    }

    void newFileIsAtTheCurrentVersionWithTypedTablesFirst()
    {
        AppDatabase db(path());
        QCOMPARE(scalar(db, "PRAGMA user_version"), 39);
        QCOMPARE(RawSql(db).selectOne("PRAGMA journal_mode")->value("journal_mode").toString(), QStringLiteral("wal"));
        // A new file has no products, so there is nothing to make opening movements from.
        QCOMPARE(scalar(db, "SELECT count(*) FROM stock_movements"), 0);
        QStringList created;
        // In a file where nothing has been dropped, the rowid in sqlite_master follows the order
        // of creation. The first 15 names are therefore the typed tables, and the other 19 of the
        // 34 were created after them.
        for (const auto &row : RawSql(db).select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))
            created << row.value("name").toString();
        QCOMPARE(created.size(), 34);
        QCOMPARE(created.mid(0, 15),
                 (QStringList{"local_products", "local_services", "local_sales", "local_sale_items", "local_expenses",
                              "sync_queue", "stock_history", "pending_sales", "customers_table",
                              "credit_transactions_table", "credit_payments_table", "change_ious_table",
                              "local_service_jobs", "local_service_job_items", "local_service_job_payments"}));
    }

    void typedDefaultsApply()
    {
        AppDatabase db(path());
        // The clock is read before the insert and again after it, both in whole seconds like the
        // default. The stored time must lie between the two, so the test holds even when a second
        // passes in the middle.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        RawSql(db).insertMap(
            "sync_queue",
            {{"id", "q"}, {"entity_type", "sale"}, {"operation", "create"}, {"local_id", "s"}, {"payload", "{}"}});
        const QVariantMap q = *RawSql(db).selectOne("SELECT * FROM sync_queue");
        QCOMPARE(q.value("status").toString(), QStringLiteral("pending"));
        QCOMPARE(q.value("attempts").toInt(), 0);
        QCOMPARE(q.value("max_attempts").toInt(), 5);
        // strftime returns text in SQLite, so the type is checked as well as the value: the column
        // has to hold a real integer.
        QCOMPARE(q.value("created_at").metaType().id(), QMetaType::LongLong);
        QVERIFY(q.value("created_at").toLongLong() >= before);
        QVERIFY(q.value("created_at").toLongLong() <= QDateTime::currentSecsSinceEpoch());
        QVERIFY(!q.value("next_retry_at").isValid());

        RawSql(db).insertMap(
            "local_products",
            {{"id", "p"}, {"store_id", "s"}, {"cost_price", 1}, {"selling_price", 2}, {"quantity", 3}});
        // These four columns are not in kBaseSchema. The test of older files expects the same
        // defaults from them after an upgrade, so a changed default has to be changed in both
        // tests.
        const QVariantMap p = *RawSql(db).selectOne("SELECT * FROM local_products");
        QCOMPARE(p.value("sync_status").toString(), QStringLiteral("synced"));
        QCOMPARE(p.value("low_stock_threshold").toInt(), 5);
        QCOMPARE(p.value("tracks_stock").toInt(), 1);
        QCOMPARE(p.value("is_active").toInt(), 1);

        // swap_transactions is not one of the typed tables, so this covers defaults that are
        // declared outside typedTableCreateStatements.
        RawSql(db).insertMap("swap_transactions",
                             {{"id", "w"}, {"store_id", "s"}, {"swap_type", "even"}, {"created_at", 5}});
        const QVariantMap w = *RawSql(db).selectOne("SELECT * FROM swap_transactions");
        QCOMPARE(w.value("outgoing_price").toInt(), 0);
        QCOMPARE(w.value("cash_difference").toInt(), 0);
        QCOMPARE(w.value("direction").toString(), QStringLiteral("even"));
        QCOMPARE(w.value("valuation_json").toString(), QStringLiteral("{}"));
    }

    void requiredColumnsAndBooleanChecksAreEnforced_data()
    {
        // Covers three kinds of rule: required columns, flags limited to 0 and 1, and a primary
        // key. In "cursor twice" a single statement inserts the same store and collection two
        // times, and the different updated_at does not make the rows distinct.
        QTest::addColumn<QString>("sql");
        QTest::newRow("product without quantity")
            << "INSERT INTO local_products (id, store_id, cost_price, selling_price) VALUES ('p', 's', 1, 1)";
        QTest::newRow("boolean out of range") << "INSERT INTO local_products (id, store_id, cost_price, selling_price, "
                                                 "quantity, is_active) VALUES ('p', 's', 1, 1, 1, 2)";
        QTest::newRow("pending sale flag out of range")
            << "INSERT INTO pending_sales (id, store_id, salesperson_id, items_json, total_amount, created_at, synced) "
               "VALUES ('x', 's', 'u', '[]', 1, 1, 5)";
        QTest::newRow("unit without product") << "INSERT INTO product_units (id, store_id, created_at, updated_at) "
                                                 "VALUES ('u', 's', 1, 1)";
        QTest::newRow("dead letter without time") << "INSERT INTO sync_dead_letter (id, entity_type, operation, "
                                                     "local_id, payload) VALUES ('d', 'sale', 'create', 'l', '{}')";
        QTest::newRow("cursor twice") << "INSERT INTO sync_cursors (store_id, collection, updated_at) VALUES "
                                         "('s', 'products', 1), ('s', 'products', 2)";
    }

    void requiredColumnsAndBooleanChecksAreEnforced()
    {
        QFETCH(QString, sql);
        // The file is new for each data row, so a refusal cannot come from an id such as 'p' that
        // an earlier row has used.
        AppDatabase db(path());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).execute(sql));
    }

    // ---- unique indexes -------------------------------------------------------------------

    void oneLiveUnitPerImeiAndStore()
    {
        AppDatabase db(path());
        addUnit(db, "sold", "A", "356938035643809", "sold");
        addUnit(db, "live", "A", "356938035643809");       // a sold twin is fine
        addUnit(db, "otherStore", "B", "356938035643809"); // another store is fine
        addUnit(db, "noImei1", "A", QVariant());
        addUnit(db, "noImei2", "A", QVariant()); // units without IMEI are never checked
        try {
            // Written out instead of using the macro because the error itself is examined: the
            // code must be the constraint error and the message must name the table.
            addUnit(db, "second", "A", "356938035643809");
            QFAIL("a second live unit of one IMEI in one store must be refused");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.code(), 19); // SQLITE_CONSTRAINT
            QVERIFY2(e.message().contains("product_units"), qPrintable(e.message()));
        }
        // The rule holds for updates too. The unit "sold" cannot return to stock while "live" has
        // the same IMEI in store A, and the refused update must leave its status as it was.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 RawSql(db).updateMap("product_units", {{"status", "in_stock"}}, "id = ?", {"sold"}));
        // The comparison is done in SQL because scalar returns numbers only; the text 'sold'
        // itself would come back as 0.
        QCOMPARE(scalar(db, "SELECT status = 'sold' FROM product_units WHERE id = 'sold'"), 1);
        // Once the live unit is sold, the other can come back into stock.
        RawSql(db).updateMap("product_units", {{"status", "sold"}}, "id = ?", {"live"});
        // No check is needed around this call, since a refusal would throw and fail the test.
        RawSql(db).updateMap("product_units", {{"status", "in_stock"}}, "id = ?", {"sold"});
    }

    void stockMovementsAreDeduplicatedByReference()
    {
        AppDatabase db(path());
        addMovement(db, "m1", "sale9", "unit1");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, addMovement(db, "m2", "sale9", "unit1"));
        // Without a unit, only the movement id prevents a repeat.
        addMovement(db, "m3", "sale9", QVariant());
        // SQLite treats NULLs in a unique index as different from each other, so a second movement
        // with the same reference and no unit is accepted.
        addMovement(db, "m4", "sale9", QVariant());
        // The reference is a new one here, so it is the repeated id m4 that causes the refusal.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, addMovement(db, "m4", "sale10", QVariant()));
        // Without a reference the index does not apply.
        addMovement(db, "m5", QVariant(), "unit1");
        addMovement(db, "m6", QVariant(), "unit1");
        // The five are m1, m3, m4, m5 and m6; the two refused inserts have left nothing behind.
        QCOMPARE(scalar(db, "SELECT count(*) FROM stock_movements"), 5);
    }

    void onePhotoPerSlotAndOneInvoiceNumberPerStore()
    {
        AppDatabase db(path());
        // Only the id varies, so the second photo collides on its slot and not on the primary key.
        const auto photo = [&](const QString &id) {
            RawSql(db).insertMap("pending_photo_uploads", {{"id", id},
                                                           {"store_id", "s"},
                                                           {"product_id", "p"},
                                                           {"field_key", "photos"},
                                                           {"slot", "front"},
                                                           {"local_path", "/x.jpg"},
                                                           {"created_at", 1}});
        };
        photo("a");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, photo("b"));

        const auto invoice = [&](const QString &id, const QString &store) {
            RawSql(db).insertMap(
                "invoices",
                {{"id", id}, {"store_id", store}, {"number", "INV-2025-0001"}, {"issued_at", 1}, {"updated_at", 1}});
        };
        // The same number is accepted in stores A and B and refused when it comes up a second time
        // in A.
        invoice("i1", "A");
        invoice("i2", "B");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, invoice("i3", "A"));
    }

    void failingIndexInsideATransactionLeavesNothing()
    {
        AppDatabase db(path());
        // The first three inserts succeed and the fourth fails, as u2 repeats IMEI 111 in store A.
        // The exception has to leave the lambda for the transaction to be rolled back, and it must
        // also reach the caller. Afterwards even the invoice and its item, which broke no rule,
        // are gone.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.transaction([&] {
            RawSql(db).insertMap(
                "invoices", {{"id", "i1"}, {"store_id", "A"}, {"number", "N1"}, {"issued_at", 1}, {"updated_at", 1}});
            RawSql(db).insertMap("invoice_items", {{"id", "l1"}, {"invoice_id", "i1"}, {"item_name", "Phone"}});
            addUnit(db, "u1", "A", "111");
            addUnit(db, "u2", "A", "111");
        }));
        QCOMPARE(scalar(db, "SELECT count(*) FROM invoices"), 0);
        QCOMPARE(scalar(db, "SELECT count(*) FROM invoice_items"), 0);
        QCOMPARE(scalar(db, "SELECT count(*) FROM product_units"), 0);
    }

    // ---- older files ----------------------------------------------------------------------

    void olderFilesAreBroughtToTheCurrentSchema_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("rerunThisProcess");
        // 3 is the bare base schema, 9, 12 and 21 lie around the steps that run out of numeric
        // order, 27 is the last version before the stock ledger and 38 the last before the current
        // one. Each is opened with and without the rerun of the steps.
        for (int version : {3, 9, 12, 21, 27, 33, 37, 38}) {
            QTest::addRow("version %d", version) << version << false;
            QTest::addRow("version %d, first open of the process", version) << version << true;
        }
        QTest::newRow("current version, first open of the process") << 39 << true;
    }

    void olderFilesAreBroughtToTheCurrentSchema()
    {
        QFETCH(int, version);
        QFETCH(bool, rerunThisProcess);
        buildFixture(path(), version);
        // With the flag reset, the open under test is itself the first of the process and reruns
        // the steps. Otherwise a scratch file takes that role, and only the version number decides
        // what runs.
        if (rerunThisProcess)
            AppDatabase::resetAdditiveUpgradesForTesting();
        else
            primeProcessRerun(*m_dir);

        AppDatabase db(path());
        QCOMPARE(scalar(db, "PRAGMA user_version"), 39);
        QCOMPARE(RawSql(db).selectOne("PRAGMA journal_mode")->value("journal_mode").toString(), QStringLiteral("wal"));

        // Every table, column, default and index of a new file is there.
        const auto actual = shape(schemaDump(db));
        // An exact comparison as for a new file would fail here, because columns added by an
        // upgrade stand at the end of their tables.
        const auto expected = shape(golden());
        // Has to come first: the loop walks over the expected tables only, so an additional table
        // in the file would go unnoticed there.
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString report = compareLines(QStringList(actual[it.key()].cbegin(), actual[it.key()].cend()),
                                                QStringList(it->cbegin(), it->cend()));
            // Both lists are filled from sets, whose order is arbitrary. Since sets hold no
            // repeats, the message about a different order can mean nothing else here and is
            // accepted.
            QVERIFY2(report.isEmpty() || report == "same lines, different order", qPrintable(it.key() + "\n" + report));
        }

        // The stored data is kept; new columns carry their defaults.
        const QVariantMap rice = *RawSql(db).selectOne("SELECT * FROM local_products WHERE id = 'p4'");
        QCOMPARE(rice.value("custom_name").toString(), QStringLiteral("Rice 5kg"));
        QCOMPARE(rice.value("quantity").toInt(), 4);
        QCOMPARE(rice.value("selling_price").toInt(), 3500);
        QCOMPARE(rice.value("sync_status").toString(), QStringLiteral("synced"));
        QCOMPARE(rice.value("tracks_stock").toInt(), 1);
        QCOMPARE(rice.value("is_active").toInt(), 1);
        QCOMPARE(rice.value("low_stock_threshold").toInt(), 5);
        QVERIFY(!rice.value("deleted_at").isValid());
        const QVariantMap sale = *RawSql(db).selectOne("SELECT * FROM local_sales");
        QCOMPARE(sale.value("payment_method").toString(), QStringLiteral("cash"));
        QCOMPARE(sale.value("below_min_amount").toInt(), 0);
        QCOMPARE(sale.value("grand_total").toInt(), 3500);
        const QVariantMap queued = *RawSql(db).selectOne("SELECT * FROM sync_queue");
        // The fixture stored 2 where the default is 0, so this shows that the queued row was kept
        // and not made anew.
        QCOMPARE(queued.value("attempts").toInt(), 2);
        QVERIFY(!queued.value("started_at").isValid());

        // Opening movements: made when the ledger arrives with this open (step 28), or by the
        // first open of a process, for products without any movement.
        const bool seeded = version < 28 || rerunThisProcess;
        // Examples: a file of version 27 gets its two movements from step 28 in either case. A
        // file of version 33 already has an empty ledger, so it stays at 0 unless the steps rerun
        // and fill it from the two products.
        QCOMPARE(scalar(db, "SELECT count(*) FROM stock_movements"), seeded ? 2 : 0);
        if (seeded) {
            const auto rows = RawSql(db).select("SELECT * FROM stock_movements ORDER BY id");
            QCOMPARE(rows[0].value("id").toString(), QStringLiteral("opening_p0"));
            // A product with quantity 0 gets an opening movement as well, with a delta of 0, so
            // having no stock does not exclude it.
            QCOMPARE(rows[0].value("delta").toInt(), 0);
            QCOMPARE(rows[1].value("id").toString(), QStringLiteral("opening_p4"));
            QCOMPARE(rows[1].value("delta").toInt(), 4);
            for (const QVariantMap &m : rows) {
                QCOMPARE(m.value("reason").toString(), QStringLiteral("opening"));
                QCOMPARE(m.value("sync_status").toString(), QStringLiteral("synced"));
                QCOMPARE(m.value("store_id").toString(), QStringLiteral("store1"));
                QVERIFY(!m.value("unit_id").isValid());
                QVERIFY(!m.value("ref_id").isValid());
                QVERIFY(!m.value("created_by").isValid());
                // Ledger times are milliseconds made from whole seconds, hence the remainder of 0,
                // whereas the products store seconds. Being close to the present shows that the
                // movement carries the time of the upgrade and not the product's created_at.
                QCOMPARE(m.value("created_at").toLongLong() % 1000, 0);
                QVERIFY(qAbs(m.value("created_at").toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60'000);
            }
        }
    }

    void aFileThatAlreadyHasAColumnOpens()
    {
        // Made at version 11 by a build that had already added min_price: step 12 fails and is ignored.
        buildFixture(path(), 11);
        {
            // The inner scope closes this connection before AppDatabase opens the same file.
            SQLite::Database raw(path().toStdString(), SQLite::OPEN_READWRITE);
            raw.exec("ALTER TABLE local_products ADD COLUMN min_price INTEGER");
            raw.exec("UPDATE local_products SET min_price = 3200 WHERE id = 'p4'");
        }
        primeProcessRerun(*m_dir);
        AppDatabase db(path());
        // The failed ALTER TABLE neither stops the open nor touches the value that was already
        // stored.
        QCOMPARE(scalar(db, "SELECT min_price FROM local_products WHERE id = 'p4'"), 3200);
        QCOMPARE(scalar(db, "PRAGMA user_version"), 39);
        QVERIFY(db.columnsOf("local_products").contains("deleted_at"));
    }

    void aNewerFileRunsNoUpgradeStepsAndIsMarkedCurrent()
    {
        {
            AppDatabase made(path());
            RawSql(made).select("SELECT 1");
        }
        {
            SQLite::Database raw(path().toStdString(), SQLite::OPEN_READWRITE);
            // The missing index serves as a probe: it can only come back if the steps run on this
            // file. Version 40 is one above the current 39.
            raw.exec("DROP INDEX idx_invoice_status");
            raw.exec("PRAGMA user_version = 40");
        }
        primeProcessRerun(*m_dir);
        {
            AppDatabase db(path());
            QCOMPARE(scalar(db, "PRAGMA user_version"), 39);
            QVERIFY(!hasIndex(db, "idx_invoice_status")); // the upgrade callback ran nothing
        }
        // The file is marked as version 39 by now, so no step is due by number, and only the rerun
        // can bring the index back.
        AppDatabase::resetAdditiveUpgradesForTesting();
        {
            AppDatabase db(path());
            RawSql(db).select("SELECT 1");
            QVERIFY(hasIndex(db, "idx_invoice_status")); // the first open of a process repairs it
        }
    }

    void theStepsRerunOncePerProcess()
    {
        {
            AppDatabase made(path());
            // The product has stock but no movement, which makes it a second probe beside the
            // dropped index: a rerun would give it an opening movement.
            RawSql(made).insertMap(
                "local_products",
                {{"id", "p"}, {"store_id", "s"}, {"cost_price", 1}, {"selling_price", 2}, {"quantity", 7}});
        }
        {
            SQLite::Database raw(path().toStdString(), SQLite::OPEN_READWRITE);
            raw.exec("DROP INDEX idx_sync_queue_drain");
        }
        AppDatabase::resetAdditiveUpgradesForTesting();
        // The flag belongs to the process and not to a file, so opening an unrelated database uses
        // up the rerun.
        AppDatabase first(path("other.sqlite"));
        RawSql(first).select("SELECT 1"); // the first open of the process reruns the steps (on its own file)

        AppDatabase second(path());
        QVERIFY(!hasIndex(second, "idx_sync_queue_drain"));
        QCOMPARE(scalar(second, "SELECT count(*) FROM stock_movements"), 0);

        // Closed first, so that this connection does not hold the file while the next one changes
        // its schema.
        second.close();
        AppDatabase::resetAdditiveUpgradesForTesting();
        AppDatabase third(path());
        QVERIFY(hasIndex(third, "idx_sync_queue_drain"));
        // The delta is the quantity the product had when the steps ran again, which is 7. A
        // missing row would give -1.
        QCOMPARE(scalar(third, "SELECT delta FROM stock_movements WHERE id = 'opening_p'"), 7);
    }

    // Each stock movement of a sale asks whether a change of its record is queued already (the
    // two forms the queue asks in). After a long spell offline the queue holds thousands of rows,
    // so the answer comes from an index on the record, not from reading the whole queue.
    void theQueuedChangeOfARecordIsFoundByIndex_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("args");
        // The argument lists are one longer than the placeholders in the condition. The last value
        // is bound to the id in the ORDER BY of the query: three values for two placeholders here,
        // four for three in the other row.
        QTest::newRow("one row per record") << QStringLiteral("entity_type = ? AND local_id = ?")
                                            << QVariantList{"stock_movement", "m1", "stock_movement_m1"};
        QTest::newRow("one row per change")
            << QStringLiteral("entity_type = ? AND local_id = ? AND operation = ?")
            << QVariantList{"stock_movement", "m1", "create", "stock_movement_create_m1"};
    }

    void theQueuedChangeOfARecordIsFoundByIndex()
    {
        QFETCH(QString, where);
        QFETCH(QVariantList, args);
        AppDatabase db(path());
        QStringList plan;
        // EXPLAIN QUERY PLAN returns the chosen plan without running the query, so the queue can
        // stay empty. The sorting puts a row with exactly the given id first, since the comparison
        // yields 1 or 0, then the newest, with the rowid deciding between equal times.
        for (const QVariantMap &row :
             RawSql(db).select(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM sync_queue WHERE %1 ORDER BY (id = ?) "
                                              "DESC, created_at DESC, rowid DESC LIMIT 1")
                                   .arg(where),
                               args))
            plan << row.value("detail").toString();
        // The wording comes from SQLite's plan text. A plan that reads "USING COVERING INDEX"
        // would not match, so widening the index to cover the query would need a change here.
        QVERIFY2(plan.join('\n').contains("USING INDEX idx_sync_queue_entity"), qPrintable(plan.join('\n')));
    }

    void aRestockedProductGetsNoOpeningMovement()
    {
        {
            // The product is added after the open has finished, so the steps have not seen it yet
            // and it has no opening movement.
            AppDatabase db(path());
            RawSql(db).insertMap(
                "local_products",
                {{"id", "p"}, {"store_id", "s"}, {"cost_price", 1}, {"selling_price", 2}, {"quantity", 0}});
            RawSql(db).insertMap("stock_movements", {{"id", "restock_r1_p"},
                                                     {"store_id", "s"},
                                                     {"product_id", "p"},
                                                     {"delta", 5},
                                                     {"reason", "restock"},
                                                     {"ref_id", "r1"},
                                                     {"created_at", 1}});
            // Stock and ledger agree at this point: quantity 5 and one movement of 5.
            RawSql(db).updateMap("local_products", {{"quantity", 5}}, "id = ?", {"p"});
        }
        AppDatabase::resetAdditiveUpgradesForTesting();
        AppDatabase db(path());
        QCOMPARE(scalar(db, "SELECT count(*) FROM stock_movements WHERE id = 'opening_p'"), 0);
        // An opening movement made from the present quantity would count the restock twice and
        // bring the sum to 10.
        QCOMPARE(scalar(db, "SELECT sum(delta) FROM stock_movements WHERE product_id = 'p'"), 5);
    }

private:
    // Repeated calls with the same name give the same file within a test, which is how tests close
    // and reopen a database. Nothing is created on disk here.
    QString path(const QString &name = "kivo_app.sqlite") const { return QDir(m_dir->path()).filePath(name); }

    // Owns the directory of the running test; destroying it removes the directory with the
    // databases in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code
// generated by moc has to be included here, after the class.
KIVO_TEST_MAIN(TestDatabaseSchema)
#include "tst_database_schema.moc"
