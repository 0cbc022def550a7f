/*
 * Exercises the storage layer against real SQLite files in a throwaway folder that is renewed
 * before every test run. Nearly all SQL here goes through RawSql on an AppDatabase, which opens
 * its file at the first query; two objects on one path act as two connections, so one can check
 * what the other has really committed. Small recorders listen to tablesChanged and show which
 * tables and rows were announced. The tests run from opening, moving and permissions through
 * reads, writes, transactions and held commits to announced rows, watches and the store wipe.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/receipt_template_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/storage/database/voice_draft_ops.h"
#include "support/file_permissions.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// Two calls with the same folder and no name give the same file. Tests rely on this to open a
// second connection to the database they are already using.
QString pathIn(const QTemporaryDir &dir, const QString &name = QStringLiteral("kivo_app.sqlite"))
{
    return QDir(dir.path()).filePath(name);
}

// The table name is put into the text because SQL cannot bind a name as a value, so pass literals.
// An aggregate without GROUP BY gives exactly one row, even for an empty table, so the optional
// can be dereferenced without a check. Like any query, this opens the database if it is closed.
qint64 count(AppDatabase &db, const QString &table)
{
    return RawSql(db).selectOne(QStringLiteral("SELECT count(*) AS n FROM %1").arg(table))->value("n").toLongLong();
}

// A plain insert, so a second call with the same id throws DatabaseError; many tests use that on
// purpose as their failing write. Outside a transaction it commits at once and announces
// local_products. The two prices are filler, while the quantity lets a test recognise a row.
void addProduct(AppDatabase &db, const QString &id, const QString &store, qint64 quantity = 1)
{
    RawSql(db).insertMap(
        "local_products",
        {{"id", id}, {"store_id", store}, {"cost_price", 10}, {"selling_price", 15}, {"quantity", quantity}});
}

// Records every announcement of a database.
struct Announcements {
    // The lambda keeps the address of this struct while the connection belongs to the database, so
    // the recorder must stay where it was built and the database must announce nothing after it is
    // gone. Create it after the setup writes, or their announcements are counted too.
    explicit Announcements(AppDatabase &db)
    {
        QObject::connect(&db, &AppDatabase::tablesChanged, &db,
                         [this](const QSet<QString> &tables) { seen.append(tables); });
    }
    QList<QSet<QString>> seen;
};

// Records the rows each announcement names, read while its tables are announced.
struct RowAnnouncements {
    // announcedRows() is filled just while the signal is being delivered, so it is read inside the
    // slot and copied. The sender and the receiver are the same object, which makes the connection
    // a direct call; a queued one would find the rows already cleared.
    explicit RowAnnouncements(AppDatabase &db)
    {
        QObject::connect(&db, &AppDatabase::tablesChanged, &db,
                         [this, &db](const QSet<QString> &) { seen.append(db.announcedRows()); });
    }
    QList<QHash<QString, QSet<qint64>>> seen;
};

// Announcements name rows by SQLite's rowid while the tests name them by text id, and this
// translates between the two. The row must exist, since the optional is dereferenced unchecked:
// look the number up before deleting the row.
qint64 rowidOf(AppDatabase &db, const QString &table, const QString &id)
{
    return RawSql(db)
        .selectOne(QStringLiteral("SELECT rowid AS r FROM %1 WHERE id = ?").arg(table), {id})
        ->value("r")
        .toLongLong();
}

// A watch of a query's rows, built the way the database's own watches are; it lives as long
// as the database.
OpsWatch<QList<QVariantMap>> watchRows(AppDatabase &db, const QString &sql, const QVariantList &args,
                                       const QSet<QString> &tables)
{
    // The query runs again later, long after this function has returned, so the lambda takes its
    // own copies of the text and the values. The database is held by reference and has to outlive
    // the watch.
    return OpsWatch<QList<QVariantMap>>(
        db, tables, [&db, sql, args] { return RawSql(db).select(sql, args); }, nullptr);
}

// The permission bits of a file (-1 when it cannot be read).
int modeOf(const QString &path)
{
    // The mask drops the file type that stat() puts in the same number: a regular file reported as
    // 0100600 gives 0600. Since a missing file gives -1, comparing the result with a mode also
    // proves that the file exists.
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A umask for the time of a test.
struct Umask {
    // umask() sets the new mask and returns the old one in a single call, which is what the
    // destructor puts back. The mask belongs to the whole process, so leaving it changed would
    // alter the files made by later tests.
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
    mode_t previous;
};

} // namespace

// Lets a StorageProblem travel in a QVariant, which the data tables need for addColumn and QFETCH.
// The macro specialises a Qt template and therefore has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(StorageProblem)

class TestDatabaseCore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. Replacing the
    // pointer destroys the previous folder object, which deletes that folder with its databases,
    // so no run sees the files of another. Connections are local to the tests and are closed by
    // then.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // ---- opening --------------------------------------------------------------------------

    // The database lives in the application's own data folder, not in the documents folder
    // that file dialogs open.
    void defaultPathIsInTheDataFolder()
    {
        const QString path = AppDatabase::defaultPath();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("kivo_app.sqlite"));
        // Both sides go through absolutePath(), so the comparison does not depend on how either
        // path is spelled. Nothing is opened here; only the paths are compared.
        QCOMPARE(QFileInfo(path).absolutePath(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).absolutePath());
        QVERIFY(QFileInfo(path).absolutePath() !=
                QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
    }

    // A database an older install left in the documents folder, with commits still in its
    // write-ahead log, moves to the data folder whole; the old files go.
    void anOlderDatabaseMovesWithItsLog()
    {
        const QString documents = pathIn(*m_dir, "Documents");
        const QString data = pathIn(*m_dir, "data/kivo");
        QVERIFY(QDir().mkpath(documents));
        const QString from = QDir(documents).filePath("kivo_app.sqlite");
        const QString to = QDir(data).filePath("kivo_app.sqlite");
        {
            // The files as a running older install leaves them: commits only in the log.
            const QString running = pathIn(*m_dir, "running.sqlite");
            AppDatabase db(running);
            // Turns off SQLite's automatic checkpoint, which would otherwise copy the log into the
            // main file once the log is long enough. The rows then stay in the -wal file, and a
            // move that forgot that file would lose them.
            RawSql(db).execute("PRAGMA wal_autocheckpoint = 0");
            for (int i = 0; i < 50; ++i)
                addProduct(db, QStringLiteral("p%1").arg(i), "s1", i);
            // The files are copied while the connection is still open. Closing the last connection
            // writes the log back into the main file and removes -wal and -shm, and the case being
            // tested would be gone.
            for (const QString suffix : {"", "-wal", "-shm"})
                QVERIFY(QFile::copy(running + suffix, from + suffix));
            QVERIFY(QFileInfo(from + "-wal").size() > 0);
        }

        // The folder data/kivo has not been made by this test, so a successful move also shows
        // that the missing folders are created on the way.
        QCOMPARE(AppDatabase::moveDatabaseFile(from, to), AppDatabase::MoveOutcome::moved);
        for (const QString suffix : {"", "-wal", "-shm"})
            QVERIFY2(!QFile::exists(from + suffix), qPrintable(suffix));
        QVERIFY(!QFile::exists(to + ".moving"));
        AppDatabase moved(to);
        QCOMPARE(count(moved, "local_products"), 50);
        // The product p49 was written last, with its loop number 49 as quantity. Finding that
        // value shows that the end of the log came along, not just some of its commits.
        QCOMPARE(RawSql(moved)
                     .selectOne("SELECT quantity FROM local_products WHERE id = 'p49'")
                     ->value("quantity")
                     .toLongLong(),
                 qint64(49));
        QCOMPARE(RawSql(moved).selectOne("PRAGMA integrity_check")->value("integrity_check").toString(),
                 QStringLiteral("ok"));
        moved.close();

        // Once only: later starts find it moved; nothing there is touched again.
        QCOMPARE(AppDatabase::moveDatabaseFile(from, to), AppDatabase::MoveOutcome::nothingToMove);
        // With the old file gone, the call before this one had nothing to do. Now a file stands at
        // both places, and the one in the data folder wins: the outcome is alreadyMoved, and the
        // old copy is neither used nor deleted.
        QVERIFY(QFile::copy(to, from));
        QCOMPARE(AppDatabase::moveDatabaseFile(from, to), AppDatabase::MoveOutcome::alreadyMoved);
        QVERIFY(QFile::exists(from));
    }

    // A database some connection still has open is not moved: this run keeps using it.
    void aDatabaseInUseStaysWhereItIs()
    {
        const QString from = pathIn(*m_dir, "old.sqlite");
        const QString to = pathIn(*m_dir, "data/kivo_app.sqlite");
        AppDatabase open(from);
        addProduct(open, "p1", "s1", 3);
        // The outcome is kept, and neither the target nor a .moving file may be left behind. A
        // file at the target would make a later start answer alreadyMoved and open the wrong
        // database.
        QCOMPARE(AppDatabase::moveDatabaseFile(from, to), AppDatabase::MoveOutcome::kept);
        QVERIFY(!QFile::exists(to));
        QVERIFY(!QFile::exists(to + ".moving"));
        addProduct(open, "p2", "s1", 4); // the running connection goes on as before
        QCOMPARE(count(open, "local_products"), 2);
        open.close();

        // The very same call succeeds once close() has run, which shows that the open connection
        // was the one thing in its way.
        QCOMPARE(AppDatabase::moveDatabaseFile(from, to), AppDatabase::MoveOutcome::moved);
        AppDatabase moved(to);
        QCOMPARE(count(moved, "local_products"), 2);
    }

    // A move that cannot finish leaves the old file whole and in use.
    void aMoveThatCannotFinishLeavesTheOldFile()
    {
        const QString from = pathIn(*m_dir, "old.sqlite");
        {
            // The block ends the connection before the bytes are read. Closing folds the log into
            // the main file, so that file alone holds the product and can be compared byte for
            // byte after the failed move.
            AppDatabase db(from);
            addProduct(db, "p1", "s1", 3);
        }
        QByteArray before;
        {
            QFile f(from);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        // The data folder cannot be made: a file stands where it would be.
        QFile blocker(pathIn(*m_dir, "data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString to = pathIn(*m_dir, "data/kivo_app.sqlite");
        QCOMPARE(AppDatabase::moveDatabaseFile(from, to), AppDatabase::MoveOutcome::kept);
        QFile f(from);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // Equal bytes show that the file is untouched; opening it also shows that it still works
        // as a database from its old place.
        AppDatabase db(from);
        QCOMPARE(count(db, "local_products"), 1);
    }

    // Every operation group is there as soon as the database is made, and reads and writes the
    // database that holds it (here an empty one: nothing to find).
    void eachGroupWorksOnItsDatabase_data()
    {
        // Each row name is also the key looked up in the test's table of lambdas. A new group
        // needs an entry in both places, and a name without a lambda fails at the contains()
        // check.
        QTest::addColumn<QString>("group");
        for (const char *group :
             {"categories", "creditBook", "dashboard", "deadLetters", "invoices", "jobService", "merges",
              "receiptTemplates", "sales", "stockLedger", "syncQueue", "units", "voiceDrafts"})
            QTest::newRow(group) << QString::fromLatin1(group);
    }
    void eachGroupWorksOnItsDatabase()
    {
        QFETCH(QString, group);
        AppDatabase db(pathIn(*m_dir));
        const QString store = QStringLiteral("store-1");
        // How many rows the group finds of the store (or of an id nothing has).
        const QHash<QString, std::function<qint64()>> found{
            {"categories", [&] { return qint64(db.categories().loadCategoryTemplates(store).size()); }},
            {"creditBook", [&] { return qint64(db.creditBook().customersForStore(store).size()); }},
            {"dashboard", [&] { return db.dashboard().customersDebtTotal(store); }},
            {"deadLetters", [&] { return db.deadLetters().countDeadLetters(store); }},
            {"invoices", [&] { return qint64(db.invoices().loadInvoices(store).size()); }},
            {"jobService", [&] { return qint64(db.jobService().getServicesForStore(store).size()); }},
            {"merges", [&] { return qint64(db.merges().relinkCreditsToLocalCustomers(store)); }},
            {"receiptTemplates", [&] { return qint64(db.receiptTemplates().loadReceiptTemplate(store).has_value()); }},
            {"sales", [&] { return qint64(db.sales().getSalesForStore(store).size()); }},
            {"stockLedger", [&] { return qint64(db.stockLedger().getProductsForStore(store).size()); }},
            {"syncQueue", [&] { return db.syncQueue().syncCounts().pendingCount; }},
            {"units", [&] { return qint64(db.units().loadUnit(QStringLiteral("unit-1")).has_value()); }},
            {"voiceDrafts",
             [&] {
                 // This group is checked by a write instead of a read: one draft is saved, then
                 // the rows are counted directly. One row minus one gives the 0 that the shared
                 // comparison expects; a save that went nowhere would give -1.
                 db.voiceDrafts().saveVoiceDraft({{"id", "draft-1"},
                                                  {"store_id", store},
                                                  {"transcript", "deux savons"},
                                                  {"language", "fr"},
                                                  {"unparsed_json", "[]"},
                                                  {"recorded_at", 1}},
                                                 {});
                 return RawSql(db).select("SELECT id FROM voice_drafts").size() - 1;
             }},
        };
        QVERIFY(found.contains(group));
        // The contains() check has to come first. For an unknown key the hash hands back an empty
        // std::function, and calling that throws instead of giving a readable failure.
        QCOMPARE(found[group](), 0);
        // A database opens at its first query, so being open now proves that the group really
        // reached this object's connection and did not return 0 without asking.
        QVERIFY(db.isOpen());
    }

    // A screen may hold only the group it uses: the group keeps the database it belongs to open
    // after every other holder has let go, and writes through it are read back.
    void aSharedGroupKeepsItsDatabase()
    {
        auto db = std::make_shared<AppDatabase>(pathIn(*m_dir));
        std::weak_ptr<AppDatabase> watched = db;
        // The returned pointer points at the group but shares ownership of the whole database. Its
        // address equals that of the database's own member, as the next check shows: no second
        // group is made.
        std::shared_ptr<StockLedgerOps> stock = shareGroup(db, &AppDatabase::stockLedger);
        QCOMPARE(stock.get(), &db->stockLedger());
        addProduct(*db, "p1", "s1");
        // Drops the test's own hold on the database. The weak pointer tells whether the group
        // alone keeps it alive, without adding a holder itself.
        db.reset();
        QVERIFY(!watched.expired());
        QCOMPARE(stock->getProductsForStore(QStringLiteral("s1")).size(), 1);
        // With the last holder gone the database must go too. If the group and the database owned
        // each other, the weak pointer would still be alive here.
        stock.reset();
        QVERIFY(watched.expired());
        // Without a database the result is a null pointer, so a caller can test it like any other
        // shared pointer.
        QVERIFY(!shareGroup(std::shared_ptr<AppDatabase>(), &AppDatabase::sales));
    }

    // Building the object just remembers the path. The file appears with the first statement, even
    // one such as SELECT 1 that touches no table, because opening is part of running any query.
    void nothingIsOpenedBeforeTheFirstQuery()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY(!db.isOpen());
        QVERIFY(!QFile::exists(db.filePath()));
        RawSql(db).select("SELECT 1");
        QVERIFY(db.isOpen());
        QVERIFY(QFile::exists(db.filePath()));
    }

    // These settings are read back through SQLite itself, so the test sees what the connection
    // runs with and not what the code meant to set. SQLite normally leaves foreign keys off on a
    // new connection, so that setting has to be made at each open. The version number must be
    // changed here whenever the schema version is raised.
    void openingSetsVersionJournalAndForeignKeys()
    {
        AppDatabase db(pathIn(*m_dir));
        QCOMPARE(RawSql(db).selectOne("PRAGMA user_version")->value("user_version").toInt(), 39);
        QCOMPARE(RawSql(db).selectOne("PRAGMA journal_mode")->value("journal_mode").toString(), QStringLiteral("wal"));
        QCOMPARE(RawSql(db).selectOne("PRAGMA foreign_keys")->value("foreign_keys").toInt(), 1);
        QCOMPARE(RawSql(db).selectOne("PRAGMA synchronous")->value("synchronous").toInt(), 2); // FULL
        QVERIFY(RawSql(db).selectOne("PRAGMA busy_timeout")->value("timeout").toInt() > 0);
    }

    // The flush level is the connection's: what setFlushLevel sets is what SQLite runs with, it
    // cannot change inside a transaction, and a connection opened again starts at its default.
    void theFlushLevelIsTheConnections()
    {
        AppDatabase db(pathIn(*m_dir));
        // Asks SQLite for the level in force. flushLevel() alone could return a remembered number
        // that was never applied to the connection.
        const auto stored = [&db] { return RawSql(db).selectOne("PRAGMA synchronous")->value("synchronous").toInt(); };
        QCOMPARE(db.flushLevel(), 2);
        db.setFlushLevel(1);
        QCOMPARE(stored(), 1);
        QCOMPARE(db.flushLevel(), 1);
        db.transaction([&] {
            // The refusal is caught inside the transaction's function, so the transaction itself
            // does not fail. It goes on to add the product and commits.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db.setFlushLevel(2));
            addProduct(db, "p1", "s1");
        });
        QCOMPARE(stored(), 1);
        QCOMPARE(count(db, "local_products"), 1); // the transaction went on
        db.close();
        // The level is back at 2 as soon as the connection is closed, before anything reopens it.
        // The next line reopens the database through its query and finds the same level there.
        QCOMPARE(db.flushLevel(), 2);
        QCOMPARE(stored(), 2);
        // Going to 1 and back to 2 must really reach SQLite both times. Skipping the second call
        // because 2 is the default would leave the connection at 1.
        db.setFlushLevel(1);
        db.setFlushLevel(2);
        QCOMPARE(stored(), 2);
    }

    // close() is not final: count() goes through the same open-on-demand path as the first query.
    // The product is read back from the file by a new connection.
    void closeThenQueryReopens()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        db.close();
        QVERIFY(!db.isOpen());
        QCOMPARE(count(db, "local_products"), 1);
        QVERIFY(db.isOpen());
    }

    // Each write commits on its own here, so the other connection sees it with its next query.
    // Writing from both sides shows that neither connection keeps the file locked between
    // statements.
    void twoObjectsShareOneFile()
    {
        AppDatabase a(pathIn(*m_dir));
        AppDatabase b(pathIn(*m_dir));
        addProduct(a, "p1", "s1");
        QCOMPARE(count(b, "local_products"), 1);
        addProduct(b, "p2", "s1");
        QCOMPARE(count(a, "local_products"), 2);
    }

    // ---- bad input ------------------------------------------------------------------------

    void badFileFailsTheQueryAndTheNextQueryTriesAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("truncated database") << "truncated";
        QTest::newRow("header only") << "header";
    }

    // A failed open must leave nothing behind: the object stays closed, the file keeps its bytes,
    // and the next query starts again from the beginning. That is what lets the same object work
    // as soon as a good file is in place, without being rebuilt.
    void badFileFailsTheQueryAndTheNextQueryTriesAgain()
    {
        QFETCH(QString, kind);
        const QString good = pathIn(*m_dir, "good.sqlite");
        {
            AppDatabase db(good);
            for (int i = 0; i < 200; ++i)
                addProduct(db, QStringLiteral("p%1").arg(i), "s1");
            // Closing writes the log into the main file. The bytes read next come from that file
            // alone and would otherwise lack rows.
            db.close();
        }
        const QString bad = pathIn(*m_dir, "bad.sqlite");
        QByteArray bytes;
        {
            QFile f(good);
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        // The garbage is a 40-byte line repeated 200 times, 8000 bytes, so it is long enough to
        // hold a header but has the wrong one. The truncated file keeps 4608 bytes of real
        // database. The last case keeps 60 bytes, less than SQLite's 100-byte header.
        if (kind == "garbage")
            bytes = QByteArray("this is a shopping list, not a database\n").repeated(200);
        else if (kind == "truncated")
            bytes.truncate(4096 + 512); // schema pages are cut off
        else
            bytes.truncate(60);
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }

        AppDatabase db(bad);
        bool threw = false;
        // Written as try and catch rather than with the macro because the message matters too: it
        // has to name the file, so that a report tells which database could not be opened.
        try {
            RawSql(db).select("SELECT count(*) FROM local_products");
        } catch (const DatabaseError &e) {
            threw = true;
            QVERIFY2(e.message().contains("bad.sqlite"), qPrintable(e.message()));
        }
        QVERIFY(threw);
        QVERIFY(!db.isOpen());
        // The user's file is left exactly as it was.
        {
            // Opening normally sets up the schema, so a careless open could write into a file it
            // does not understand. The comparison shows that not one byte was changed.
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
        }
        // The same query fails again the same way (no half-open connection hides it).
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).select("SELECT count(*) FROM local_products"));

        // Once a good file stands in its place, the next query opens it.
        QVERIFY(QFile::remove(bad));
        // QFile::copy does not overwrite an existing file, which is why the bad one is removed
        // first.
        QVERIFY(QFile::copy(good, bad));
        QCOMPARE(count(db, "local_products"), 200);
    }

    // SQLite creates missing files but not missing folders, and here the folder cannot be made.
    // The query must report that as a DatabaseError, the object must not count as open, and a
    // later write must fail in the same way instead of going nowhere.
    void unopenableFolderFailsClearly()
    {
        // A path whose parent is a regular file cannot be created, even by root.
        const QString blocker = pathIn(*m_dir, "blocker");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        AppDatabase db(QDir(blocker).filePath("kivo_app.sqlite"));
        try {
            RawSql(db).select("SELECT 1");
            QFAIL("the open should fail");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains("unable to open", Qt::CaseInsensitive), qPrintable(e.message()));
        }
        QVERIFY(!db.isOpen());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).execute("CREATE TABLE t(x)"));
    }

    // The database and the files SQLite keeps beside it are the user's only, whatever the umask:
    // a new one, one an earlier run left readable by others (with commits in its log), and one
    // moved from the documents folder.
    void theDatabaseFilesAreTheUsersOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a new database") << "new";
        QTest::newRow("files left readable by others") << "left open";
        QTest::newRow("moved from the documents folder") << "moved";
    }

    void theDatabaseFilesAreTheUsersOnly()
    {
        QFETCH(QString, how);
        // Under this mask a file created with the usual mode ends up as 0644, readable by others.
        // A result of 0600 therefore has to come from the storage code and not from the
        // surroundings.
        const Umask loose(022);
        const QString path = pathIn(*m_dir, "data/kivo_app.sqlite");
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (how != QLatin1String("new")) {
            // The files as an older install leaves them while running: commits only in the log.
            const QString running = pathIn(*m_dir, "running.sqlite");
            AppDatabase db(running);
            RawSql(db).execute("PRAGMA wal_autocheckpoint = 0");
            addProduct(db, "p-old", "s1");
            // In the moved case the copies go to another folder, and moveDatabaseFile brings them
            // to the final path. In the left-open case they are placed at the final path directly,
            // so the open itself has to tighten them.
            const QString target = how == QLatin1String("moved") ? pathIn(*m_dir, "kivo_app.sqlite") : path;
            for (const QString suffix : {"", "-wal", "-shm"}) {
                QVERIFY(QFile::copy(running + suffix, target + suffix));
                // Set explicitly, because a copy takes over the permissions of its source and the
                // running database's files are already closed to others.
                QVERIFY(::chmod(QFile::encodeName(target + suffix).constData(), 0644) == 0);
            }
            if (how == QLatin1String("moved")) {
                QCOMPARE(AppDatabase::moveDatabaseFile(target, path), AppDatabase::MoveOutcome::moved);
                // Checked before the database is opened, so the move itself must set the mode;
                // otherwise the file would be readable by others until the next open.
                QCOMPARE(modeOf(path), 0600);
            }
        }
        AppDatabase db(path);
        addProduct(db, "p-new", "s1");
        // A new database holds just p-new. In the other two cases p-old is there as well, which
        // was committed to the log alone, so tightening or moving the files has not cost the log.
        QCOMPARE(count(db, "local_products"), how == QLatin1String("new") ? 1 : 2);
        // The check runs while the connection is open, since SQLite removes -wal and -shm at the
        // last close. The insert above makes sure that a log exists. A missing file gives -1 and
        // fails here too.
        for (const QString suffix : {"", "-wal", "-shm"})
            QVERIFY2(modeOf(path + suffix) == 0600,
                     qPrintable(QStringLiteral("%1: %2").arg(suffix).arg(modeOf(path + suffix), 0, 8)));
    }

    // The data folder is the user's only, as its files are: the folders the first open makes,
    // and the application's own data folder an earlier build left open to others; a folder the
    // user chose for the file keeps its permissions.
    void theDataFolderIsTheUsersOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("mode");
        QTest::newRow("made by the first open") << "new" << 0700;
        QTest::newRow("the application's folder left open") << "own folder" << 0700;
        QTest::newRow("a folder the user chose") << "chosen" << 0755;
    }

    void theDataFolderIsTheUsersOnly()
    {
        QFETCH(QString, how);
        QFETCH(int, mode);
        const Umask loose(022);
        QString folder;
        if (how == QLatin1String("new")) {
            // Neither share/Kivo nor the folder below it exists yet, so the first open has to make
            // both, and both are checked afterwards.
            folder = pathIn(*m_dir, "share/Kivo/kivo");
        } else if (how == QLatin1String("own folder")) {
            folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
            QVERIFY(!folder.isEmpty());
            QVERIFY(QDir().mkpath(folder));
            // The folder may exist already from another run, with whatever mode it had. Setting
            // 0755 gives the test a known start from which the open has to go to 0700.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        } else {
            folder = pathIn(*m_dir, "chosen");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        }
        const QString path = QDir(folder).filePath(QStringLiteral("kivo_app.sqlite"));
        {
            AppDatabase db(path);
            addProduct(db, "p1", "s1");
        }
        // The chosen folder starts at the same 0755 as the application's own one but must still be
        // 0755 here. Tightening therefore depends on which folder it is, not on its mode.
        QCOMPARE(modeOf(folder), mode);
        if (how == QLatin1String("new"))
            QCOMPARE(modeOf(QFileInfo(folder).path()), 0700); // "Kivo" above it, made too
        QCOMPARE(modeOf(path), 0600);
        // This folder is outside the temporary one and is not deleted with it. Its files are
        // removed by hand, or a later run would open a database that already holds p1 and fail on
        // the duplicate id.
        if (how == QLatin1String("own folder")) {
            for (const QString suffix : {"", "-wal", "-shm"})
                QFile::remove(path + suffix);
        }
    }

    // What keeps a write from going through is named before one is tried (writeProblem) and by
    // the failure of one (storageProblemOf): a folder or a file that may not be written, a
    // database that cannot grow (SQLite's page limit, as a full disk).
    void aWriteProblemIsNamed_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<StorageProblem>("expected");
        QTest::newRow("nothing") << "nothing" << StorageProblem::none;
        QTest::newRow("read-only folder") << "read-only folder" << StorageProblem::noPermission;
        QTest::newRow("read-only file") << "read-only file" << StorageProblem::noPermission;
        QTest::newRow("database full") << "full" << StorageProblem::noSpace;
    }

    void aWriteProblemIsNamed()
    {
        QFETCH(QString, cause);
        QFETCH(StorageProblem, expected);
        const QString folder = pathIn(*m_dir, "data");
        const QString path = QDir(folder).filePath("kivo_app.sqlite");
        QVERIFY(QDir().mkpath(folder));
        {
            // This connection is closed at the end of the block, leaving a finished database with
            // one row. The later failures then concern writing to an existing file, not creating
            // one.
            AppDatabase earlier(path);
            addProduct(earlier, "p-0", "s1");
        }
        AppDatabase db(path);
        // An optional lets the object begin after the chmod and end, through reset(), before the
        // permissions are given back. In the cases that do not concern permissions it is not
        // created at all.
        std::optional<ObeyFilePermissions> obey;
        if (cause == QLatin1String("read-only folder")) {
            // Mode 0555 still lets the folder be read and entered, but no file can be created in
            // it. The database file itself stays writable; what SQLite cannot do is create its log
            // beside it.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            obey.emplace();
        } else if (cause == QLatin1String("read-only file")) {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
            obey.emplace();
        } else if (cause == QLatin1String("full")) {
            // No free pages left, and no new page allowed.
            RawSql(db).execute("VACUUM");
            // SQLite does not lower this limit below the present size of the database, so asking
            // for 1 page freezes the file as it is. The VACUUM before it removed the free pages
            // that new rows could have used. The limit belongs to the connection and ends with it.
            RawSql(db).select("PRAGMA max_page_count = 1");
        }

        QCOMPARE(db.writeProblem(), expected);
        std::optional<StorageProblem> failure;
        try {
            // One more row might still fit into a page that is already there, so 300 are written
            // to force the file to grow. They share one transaction, so a failure part way leaves
            // none of them.
            db.transaction([&] {
                for (int i = 1; i <= 300; ++i)
                    addProduct(db, QStringLiteral("p-%1").arg(i), "s1");
            });
        } catch (const DatabaseError &e) {
            failure = storageProblemOf(e);
            QVERIFY2(expected != StorageProblem::none, qPrintable(e.message()));
        }
        // value_or() gives none both when nothing failed and when a failure could not be named.
        // The next comparison separates the two by asking whether there was a failure at all.
        QCOMPARE(failure.value_or(StorageProblem::none), expected);
        QCOMPARE(failure.has_value(), expected != StorageProblem::none);

        // The permissions are restored before close(), so that closing the database and deleting
        // the temporary folder can work again.
        obey.reset();
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        db.close();
        // The count reopens the file, so it tells what was really stored: 1 earlier row plus 300
        // new ones makes 301, and after any failure just the earlier one is left.
        QCOMPARE(count(db, "local_products"), expected == StorageProblem::none ? 301 : 1);
    }

    // The system's error numbers that name a problem, and a disk with less room than needed.
    void systemErrorsNameTheirProblem_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<StorageProblem>("expected");
        QTest::newRow("ENOSPC") << ENOSPC << StorageProblem::noSpace;
        QTest::newRow("EDQUOT") << EDQUOT << StorageProblem::noSpace;
        QTest::newRow("EFBIG") << EFBIG << StorageProblem::noSpace;
        QTest::newRow("EACCES") << EACCES << StorageProblem::noPermission;
        QTest::newRow("EPERM") << EPERM << StorageProblem::noPermission;
        QTest::newRow("EROFS") << EROFS << StorageProblem::noPermission;
        // A plain input/output error says neither that the disk is full nor that access is denied,
        // so no problem is named. Error 0 means that the system reported nothing.
        QTest::newRow("EIO") << EIO << StorageProblem::none;
        QTest::newRow("none") << 0 << StorageProblem::none;
    }

    void systemErrorsNameTheirProblem()
    {
        QFETCH(int, error);
        QFETCH(StorageProblem, expected);
        QCOMPARE(storageProblemOfSystemError(error), expected);
        // SQLite's code for a general disk I/O error is the same in every row, so it cannot tell a
        // full disk from a forbidden one. The system error passed last makes the difference: with
        // ENOSPC the answer is noSpace, with EACCES noPermission.
        QCOMPARE(storageProblemOf(DatabaseError("disk I/O error", 10, 10, error)), expected);
        // Not a failure of the database: nothing known.
        QCOMPARE(storageProblemOf(std::runtime_error("no")), StorageProblem::none);
    }

    void aDiskWithTooLittleRoomCountsAsFull()
    {
        QCOMPARE(folderWriteProblem(m_dir->path(), 1), StorageProblem::none);
        // No disk has this much room, so the shortage is certain without filling one. The call
        // before asks for a single byte and must find no problem in the same folder.
        QCOMPARE(folderWriteProblem(m_dir->path(), std::numeric_limits<qint64>::max()), StorageProblem::noSpace);
        // The trial write leaves nothing behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // The query is repeated because a first failed open must not leave the object in a state where
    // the second query appears to work.
    void missingDocumentsFolderFailsEveryQuery()
    {
        AppDatabase db(QString{});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).select("SELECT 1"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).select("SELECT 1"));
    }

    // ---- generic access -------------------------------------------------------------------

    void valuesRoundTripByType()
    {
        AppDatabase db(pathIn(*m_dir));
        // The columns have no declared type, so SQLite converts nothing on the way in, and what
        // comes back shows how each value was bound.
        RawSql(db).execute("CREATE TABLE kinds (a, b, c, d, e, f, g)");
        // The large number does not fit into 32 bits, so a binding that narrowed it would be
        // noticed. The blob starts with a zero byte and is given its length of 3, because code
        // that treated it as a C string would store nothing.
        RawSql(db).execute("INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {QVariant(), true, qint64(9'000'000'000'000LL), 2.5, QStringLiteral("héllo"),
                            QByteArray("\x00\x01\x02", 3), 7});
        const QVariantMap row = *RawSql(db).selectOne("SELECT * FROM kinds");
        QVERIFY(!row.value("a").isValid());
        // SQLite has no boolean type: true is stored as the integer 1. Whole numbers come back as
        // 64-bit values, so the int 7 in the last column is a LongLong as well.
        QCOMPARE(row.value("b").metaType().id(), QMetaType::LongLong);
        QCOMPARE(row.value("b").toLongLong(), 1);
        QCOMPARE(row.value("c").toLongLong(), 9'000'000'000'000LL);
        QCOMPARE(row.value("d").metaType().id(), QMetaType::Double);
        QCOMPARE(row.value("d").toDouble(), 2.5);
        QCOMPARE(row.value("e").metaType().id(), QMetaType::QString);
        QCOMPARE(row.value("e").toString(), QStringLiteral("héllo"));
        QCOMPARE(row.value("f").metaType().id(), QMetaType::QByteArray);
        QCOMPARE(row.value("f").toByteArray(), QByteArray("\x00\x01\x02", 3));
        QCOMPARE(row.value("g").metaType().id(), QMetaType::LongLong);
    }

    void nullsBindAsNull()
    {
        AppDatabase db(pathIn(*m_dir));
        RawSql(db).execute("CREATE TABLE n (a, b, c)");
        RawSql(db).execute("INSERT INTO n VALUES (?, ?, ?)",
                           {QVariant(), QVariant(QMetaType::fromType<qint64>()), QVariant(QString())});
        // IS NULL makes SQLite itself say what is stored. Reading a and b as values would mix up a
        // faulty binding with a faulty read.
        const QVariantMap row = *RawSql(db).selectOne("SELECT a IS NULL AS a, b IS NULL AS b, c FROM n");
        QCOMPARE(row.value("a").toInt(), 1);
        QCOMPARE(row.value("b").toInt(), 1);
        QCOMPARE(row.value("c").toString(), QString("")); // a null QString is the empty text
    }

    void trailingCommentsAndSemicolonsAreAccepted()
    {
        AppDatabase db(pathIn(*m_dir));
        // After the first semicolon there is just a comment and another semicolon, which is no
        // second statement. Text that does hold a second one is refused, as the "two statements"
        // row of misuseIsRefused shows.
        QCOMPARE(RawSql(db).select("SELECT 1 AS one; -- the only statement\n ;").first().value("one").toInt(), 1);
    }

    void misuseIsRefused_data()
    {
        // readRowsRefusesMisuse uses this same table, so a row added here checks both ways of
        // reading. Each row must fail before any result is given out.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("args");
        QTest::newRow("too few values") << "SELECT ? + ?" << QVariantList{1};
        QTest::newRow("too many values") << "SELECT ?" << QVariantList{1, 2};
        QTest::newRow("two statements") << "SELECT 1; DROP TABLE local_products" << QVariantList{};
        QTest::newRow("unstorable type") << "SELECT ?" << QVariantList{QVariant(QStringList{"a"})};
        QTest::newRow("syntax error") << "SELEC 1" << QVariantList{};
        QTest::newRow("unknown table") << "SELECT * FROM nowhere" << QVariantList{};
    }

    void misuseIsRefused()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, args);
        AppDatabase db(pathIn(*m_dir));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).select(sql, args));
        QVERIFY(db.tableNames().contains("local_products")); // nothing was dropped
    }

    // ---- reading rows by position ----

    void rowReaderReadsEachStoredTypeByPosition()
    {
        AppDatabase db(pathIn(*m_dir));
        RawSql(db).execute("CREATE TABLE kinds (a, b, c, d, e, f)");
        RawSql(db).execute("INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?)",
                           {QVariant(), qint64(9'000'000'000'000LL), 2.5, QStringLiteral("héllo"),
                            QByteArray("\x00\x01\x02", 3), QString()});
        int rows = 0;
        // The column b is asked for twice, the second time as "again", so there are 7 columns from
        // a table of 6. Reading by position has to tell 1 and 6 apart by number while both give
        // the same value.
        RawSql(db).readRows("SELECT a, b, c, d, e, f, b AS again FROM kinds", {}, [&](const RowReader &row) {
            ++rows;
            QCOMPARE(row.columnCount(), 7);
            QCOMPARE(row.columnName(6), QStringLiteral("again"));
            // NULL
            QVERIFY(row.isNull(0));
            QVERIFY(!row.value(0).isValid());
            QVERIFY(row.text(0).isNull());
            QVERIFY(!row.optText(0));
            QVERIFY(!row.optInteger(0));
            // Set to true beforehand, so the later check proves that integer() really wrote false
            // for NULL. The returned 0 alone could be a stored zero.
            bool ok = true;
            QCOMPARE(row.integer(0, &ok), qint64(0));
            QVERIFY(!ok);
            QCOMPARE(row.boolean(0), false);
            // INTEGER
            QVERIFY(!row.isNull(1));
            QCOMPARE(row.integer(1, &ok), 9'000'000'000'000LL);
            QVERIFY(ok);
            QCOMPARE(row.optInteger(1), std::optional<qint64>(9'000'000'000'000LL));
            QCOMPARE(row.boolean(1), true);
            QCOMPARE(row.text(1), QStringLiteral("9000000000000"));
            QCOMPARE(row.value(1).metaType().id(), QMetaType::LongLong);
            QCOMPARE(row.integer(6), 9'000'000'000'000LL);
            // REAL
            QCOMPARE(row.value(2).metaType().id(), QMetaType::Double);
            QCOMPARE(row.value(2).toDouble(), 2.5);
            // TEXT
            QCOMPARE(row.text(3), QStringLiteral("héllo"));
            QCOMPARE(row.optText(3), std::optional<QString>(QStringLiteral("héllo")));
            // The text is not a number, so ok must turn false again after the successful read
            // above. The returned number is not looked at.
            row.integer(3, &ok);
            QVERIFY(!ok);
            QCOMPARE(row.value(3).metaType().id(), QMetaType::QString);
            // BLOB
            QCOMPARE(row.value(4).metaType().id(), QMetaType::QByteArray);
            QCOMPARE(row.value(4).toByteArray(), QByteArray("\x00\x01\x02", 3));
            // The empty text is a value, not NULL.
            QVERIFY(!row.isNull(5));
            // A null QString compares equal to an empty one, so what counts here is that the
            // optional holds a value. For the NULL in column 0 it holds none.
            QCOMPARE(row.optText(5), std::optional<QString>(QString()));
        });
        // The checks above are inside the callback and would all be skipped if no row were
        // delivered. Counting the rows makes that a failure.
        QCOMPARE(rows, 1);
    }

    void rowReaderConvertsLikeTheNamedRead_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("whole number") << QVariant(qint64(-42));
        QTest::newRow("number as text") << QVariant(QStringLiteral("12"));
        QTest::newRow("word") << QVariant(QStringLiteral("twelve"));
        QTest::newRow("real") << QVariant(2.75);
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("null") << QVariant();
    }

    // Both ways of reading must agree on the value, on whether the conversion worked and on null.
    // The expected result is taken from the named read, so the test fixes no rounding rule for
    // 2.75; it just demands that the two do the same.
    void rowReaderConvertsLikeTheNamedRead()
    {
        QFETCH(QVariant, stored);
        AppDatabase db(pathIn(*m_dir));
        RawSql(db).execute("CREATE TABLE loose (v)");
        RawSql(db).execute("INSERT INTO loose VALUES (?)", {stored});
        const QVariant named = RawSql(db).selectOne("SELECT v FROM loose")->value("v");
        RawSql(db).readRows("SELECT v FROM loose", {}, [&](const RowReader &row) {
            bool namedOk = false;
            bool ok = false;
            QCOMPARE(row.integer(0, &ok), named.toLongLong(&namedOk));
            QCOMPARE(ok, namedOk);
            QCOMPARE(row.text(0), named.toString());
            // Checked apart from the text, because QString treats null and empty as equal when
            // compared. Without this line a NULL read as empty text would go unnoticed.
            QCOMPARE(row.text(0).isNull(), named.toString().isNull());
            QCOMPARE(row.value(0), named);
        });
    }

    void readRowsFollowsTheQuerysColumnAndRowOrder()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1", 3);
        addProduct(db, "p2", "s1", 1);
        addProduct(db, "p3", "s2", 2);
        QList<QPair<qint64, QString>> seen;
        // Position 0 is the quantity because the query names it first, wherever the table keeps
        // that column. Ordering by quantity puts p2 with 1 before p1 with 3, the reverse of how
        // they were inserted, and p3 belongs to another store.
        RawSql(db).readRows("SELECT quantity, id FROM local_products WHERE store_id = ? ORDER BY quantity", {"s1"},
                            [&](const RowReader &row) {
                                seen.append({row.integer(0), row.text(1)});
                            });
        const QList<QPair<qint64, QString>> expected{{1, "p2"}, {3, "p1"}};
        QCOMPARE(seen, expected);
        // A query without rows is no error: the callback is simply not called.
        int none = 0;
        RawSql(db).readRows("SELECT id FROM local_products WHERE store_id = 'nowhere'", {},
                            [&](const RowReader &) { ++none; });
        QCOMPARE(none, 0);
    }

    void readRowsRefusesMisuse_data() { misuseIsRefused_data(); }

    void readRowsRefusesMisuse()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, args);
        AppDatabase db(pathIn(*m_dir));
        // An error must be raised before the first row is handed out; a caller that had already
        // received rows would have to undo what it did with them. In the case with two statements,
        // even the valid first one gives nothing.
        bool called = false;
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 RawSql(db).readRows(sql, args, [&](const RowReader &) { called = true; }));
        QVERIFY(!called);
        QVERIFY(db.tableNames().contains("local_products"));
    }

    void aReadStoppedByItsCallerCanRunAgain()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        addProduct(db, "p2", "s1");
        const QString sql = QStringLiteral("SELECT id FROM local_products ORDER BY id");
        // The exception leaves from the middle of the read, on the first of two rows. It must pass
        // through unchanged as a runtime_error, and the statement has to be ended on the way out,
        // because the same text is run again next and must begin at p1.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, RawSql(db).readRows(sql, {}, [](const RowReader &) {
            throw std::runtime_error("stop");
        }));
        QStringList ids;
        RawSql(db).readRows(sql, {}, [&](const RowReader &row) { ids << row.text(0); });
        QCOMPARE(ids, QStringList({"p1", "p2"}));
        // The connection is not left inside the stopped read: a write and a close go through.
        addProduct(db, "p3", "s1");
        db.close();
        QCOMPARE(count(db, "local_products"), 3);
    }

    // The result is an empty optional, not an empty map. Code that dereferences selectOne()
    // directly must therefore know that its query gives a row.
    void selectOneGivesNothingForNoRow()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY(!RawSql(db).selectOne("SELECT id FROM local_products").has_value());
    }

    // Names of tables and columns become part of the SQL text and cannot be bound like values, so
    // insertMap has to check them against the schema. The cases are an unknown table, a column
    // name that carries more SQL, and a table name with a quote in it; all are refused and no row
    // is added.
    void insertMapChecksTableAndColumns()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).insertMap("no_such_table", {{"id", "x"}}));
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, RawSql(db).insertMap("local_products", {{"id", "x"}, {"store_id); DROP TABLE x; --", "s"}}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RawSql(db).insertMap("local_products\" --", {{"id", "x"}}));
        QCOMPARE(count(db, "local_products"), 0);
    }

    // The quantity tells which write won: it starts at 3, the plain insert with 4 throws, the
    // ignored one with 5 changes nothing, and the replacing one leaves 6. There is a single row
    // throughout.
    void insertModes()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1", 3);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, addProduct(db, "p1", "s1", 4));
        RawSql(db).insertMap(
            "local_products",
            {{"id", "p1"}, {"store_id", "s1"}, {"cost_price", 1}, {"selling_price", 2}, {"quantity", 5}},
            AppDatabase::InsertMode::InsertOrIgnore);
        QCOMPARE(RawSql(db).selectOne("SELECT quantity FROM local_products")->value("quantity").toInt(), 3);
        RawSql(db).insertMap(
            "local_products",
            {{"id", "p1"}, {"store_id", "s1"}, {"cost_price", 1}, {"selling_price", 2}, {"quantity", 6}},
            AppDatabase::InsertMode::InsertOrReplace);
        QCOMPARE(RawSql(db).selectOne("SELECT quantity FROM local_products")->value("quantity").toInt(), 6);
        QCOMPARE(count(db, "local_products"), 1);
    }

    // The return value is the number of rows changed, 1 for the row with id p2, while p1 keeps its
    // quantity of 1. An invalid QVariant sets its column to NULL. With no columns to set, the
    // answer is 0 and no error.
    void updateMapSetsOnlySelectedRows()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        addProduct(db, "p2", "s1");
        QCOMPARE(
            RawSql(db).updateMap("local_products", {{"quantity", 9}, {"custom_name", QVariant()}}, "id = ?", {"p2"}),
            1);
        QCOMPARE(RawSql(db).selectOne("SELECT quantity FROM local_products WHERE id = 'p1'")->value("quantity").toInt(),
                 1);
        QCOMPARE(RawSql(db).selectOne("SELECT quantity FROM local_products WHERE id = 'p2'")->value("quantity").toInt(),
                 9);
        QCOMPARE(RawSql(db).updateMap("local_products", {}, "id = ?", {"p2"}), 0);
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 RawSql(db).updateMap("local_products", {{"nope", 1}}, "id = ?", {"p2"}));
    }

    void columnsAndTablesDescribeTheSchema()
    {
        AppDatabase db(pathIn(*m_dir));
        // The number of tables is fixed here on purpose: adding a table to the schema or removing
        // one means changing it.
        QCOMPARE(db.tableNames().size(), 34);
        const QStringList columns = db.columnsOf("sync_queue");
        QCOMPARE(columns.first(), QStringLiteral("id"));
        QVERIFY(columns.contains("last_status_code"));
        // An unknown table gives an empty list and not an exception, so callers have to look at
        // the list themselves.
        QVERIFY(db.columnsOf("nowhere").isEmpty());
        // A column added later is seen by the next insert.
        RawSql(db).execute("ALTER TABLE store_members ADD COLUMN extra TEXT");
        // insertMap checks the column names it is given. If it went by a list remembered from
        // before the ALTER TABLE, it would refuse "extra" here.
        RawSql(db).insertMap("store_members", {{"id", "m1"}, {"store_id", "s"}, {"cached_at", 1}, {"extra", "x"}});
    }

    // ---- transactions ---------------------------------------------------------------------

    void transactionCommitsAndAnnouncesOnce()
    {
        AppDatabase db(pathIn(*m_dir));
        Announcements heard(db);
        // The function's result is passed through by transaction(). There are three writes to two
        // tables inside, and they end in one announcement with the union of both names.
        const int result = db.transaction([&] {
            addProduct(db, "p1", "s1");
            // The last argument of execute() declares which tables the statement changes. Raw SQL
            // is announced by this list, whereas insertMap announces its table without being told.
            RawSql(db).execute(
                "INSERT INTO stock_history (id, product_id, change_amount, reason) VALUES ('h', 'p1', 1, 'r')", {},
                {"stock_history"});
            RawSql(db).execute("UPDATE local_products SET quantity = 2", {}, {"local_products"});
            return 7;
        });
        QCOMPARE(result, 7);
        QCOMPARE(heard.seen.size(), 1);
        QCOMPARE(heard.seen.first(), (QSet<QString>{"local_products", "stock_history"}));
        QCOMPARE(count(db, "local_products"), 1);
    }

    // The third insert repeats p1 and throws, which takes back the two good inserts before it as
    // well. Nothing is announced, because listeners would otherwise read the tables again for a
    // change that never took place.
    void failingStatementInsideATransactionLeavesNothing()
    {
        AppDatabase db(pathIn(*m_dir));
        Announcements heard(db);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.transaction([&] {
            addProduct(db, "p1", "s1");
            addProduct(db, "p2", "s1");
            addProduct(db, "p1", "s1"); // duplicate key
        }));
        QCOMPARE(count(db, "local_products"), 0);
        QVERIFY(heard.seen.isEmpty());
        QVERIFY(!db.inTransaction());
        // The connection is usable afterwards.
        addProduct(db, "p3", "s1");
        QCOMPARE(count(db, "local_products"), 1);
    }

    // The rollback does not depend on the kind of exception: any that leaves the function undoes
    // the work, and it reaches the caller with its own type.
    void exceptionOfTheCallerRollsBackToo()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, db.transaction([&] {
            addProduct(db, "p1", "s1");
            throw std::logic_error("changed my mind");
        }));
        QCOMPARE(count(db, "local_products"), 0);
    }

    void nestedTransactionsJoin()
    {
        AppDatabase db(pathIn(*m_dir));
        Announcements heard(db);
        db.transaction([&] {
            addProduct(db, "p1", "s1");
            db.transaction([&] { addProduct(db, "p2", "s1"); });
            QVERIFY(heard.seen.isEmpty()); // the inner commit announces nothing yet
            // A failing inner transaction that the outer one handles undoes only its own part.
            try {
                // The inner part writes a service and then fails on the duplicate p1. Undoing it
                // removes the service, and local_services must also vanish from what the outer
                // commit announces; p1 and p2 stay.
                db.transaction([&] {
                    RawSql(db).insertMap("local_services", {{"id", "x"}, {"store_id", "s1"}, {"name", "Fix"}});
                    addProduct(db, "p1", "s1");
                });
                QFAIL("the inner transaction should fail");
            } catch (const DatabaseError &) {
            }
        });
        QCOMPARE(count(db, "local_products"), 2);
        QCOMPARE(count(db, "local_services"), 0);
        QCOMPARE(heard.seen.size(), 1);
        QCOMPARE(heard.seen.first(), QSet<QString>{"local_products"});
    }

    // The opposite of the handled case in nestedTransactionsJoin: nobody catches the inner error,
    // so it leaves the outer function too and the outer p1 is rolled back with it.
    void innerFailurePropagatingRollsBackEverything()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.transaction([&] {
            addProduct(db, "p1", "s1");
            db.transaction([&] { addProduct(db, "p1", "s1"); });
        }));
        QCOMPARE(count(db, "local_products"), 0);
    }

    // Reads grouped together see one state of the file: a row another connection writes
    // between them shows only once the group has ended; the group leaves no transaction open.
    void readsTogetherSeeOneStateOfTheFile()
    {
        AppDatabase db(pathIn(*m_dir));
        AppDatabase other(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        const QList<qint64> seen = db.readTogether([&] {
            // In SQLite a group of reads takes its view of the file with its first read. This
            // count fixes that view at one row; p2 is committed by the other connection afterwards
            // and is therefore not seen by the second count.
            const qint64 first = count(db, "local_products");
            addProduct(other, "p2", "s1");
            return QList<qint64>{first, count(db, "local_products")};
        });
        QCOMPARE(seen, (QList<qint64>{1, 1}));
        QVERIFY(!db.inTransaction());
        QCOMPARE(count(db, "local_products"), 2);
        // The reads of a group inside a transaction are the transaction's: they see its writes.
        db.transaction([&] {
            addProduct(db, "p3", "s1");
            // Within a transaction the group must not start a view of its own. The count is 3: p1,
            // the other connection's p2, and the p3 that is not yet committed.
            QCOMPARE(db.readTogether([&] { return count(db, "local_products"); }), 3);
        });
        QCOMPARE(count(other, "local_products"), 3);
    }

    // A group of reads takes no write: one inside is refused and leaves nothing behind, and the
    // connection writes again once the group has ended.
    void aWriteInsideAGroupOfReadsIsRefused()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.readTogether([&] { addProduct(db, "p1", "s1"); }));
        // The same refusal must hold for a write wrapped in a transaction, which could otherwise
        // turn the group of reads into a writing one.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db.readTogether([&] { db.transaction([&] { addProduct(db, "p1", "s1"); }); }));
        QCOMPARE(count(db, "local_products"), 0);
        QVERIFY(!db.inTransaction());
        addProduct(db, "p1", "s1");
        db.transaction([&] { addProduct(db, "p2", "s1"); });
        // A second connection does the counting, because a write stuck in a transaction left open
        // would look complete on the first one.
        AppDatabase other(pathIn(*m_dir));
        QCOMPARE(count(other, "local_products"), 2);
    }

    // One operation's writes joining the caller's transaction (no savepoint of their own): they
    // commit and are announced with it; when they fail part way and the caller goes on, nothing
    // of the level they joined can be committed; a level of its own around them (a transaction
    // inside) is undone alone; a failure before any write changes nothing.
    void joinedWritesCommitWithTheirTransactionOrNotAtAll_data()
    {
        QTest::addColumn<QString>("failure");   // none, "after a write", "before any write"
        QTest::addColumn<bool>("inASavepoint"); // a transaction() of its own around the joined writes
        QTest::addColumn<bool>("committed");    // the caller's commit goes through
        QTest::addColumn<int>("products");      // rows left after the caller's transaction
        // The caller writes p1 and the joined part p2 and p3, so success leaves 3 rows. If the
        // joined part fails after p2, nothing marks where it began, p2 cannot be taken back alone,
        // and the caller's commit is refused: 0 rows. Failing before any write leaves p1. With a
        // savepoint around it p2 is undone by itself, and p1 remains again.
        QTest::newRow("no failure") << "" << false << true << 3;
        QTest::newRow("failed after a write") << "after a write" << false << false << 0;
        QTest::newRow("failed before any write") << "before any write" << false << true << 1;
        QTest::newRow("failed after a write, in a savepoint") << "after a write" << true << true << 1;
        QTest::newRow("no failure, in a savepoint") << "" << true << true << 3;
    }
    void joinedWritesCommitWithTheirTransactionOrNotAtAll()
    {
        QFETCH(QString, failure);
        QFETCH(bool, inASavepoint);
        QFETCH(bool, committed);
        QFETCH(int, products);
        AppDatabase db(pathIn(*m_dir));
        Announcements heard(db);
        auto joined = [&] {
            db.joinTransaction([&] {
                if (failure == QLatin1String("before any write"))
                    throw InvalidDataError("refused");
                addProduct(db, "p2", "s1");
                // With a failure wanted, the second insert repeats the caller's p1 and breaks on
                // the key. By then p2 has been written, so the failure comes part way through.
                addProduct(db, failure.isEmpty() ? QStringLiteral("p3") : QStringLiteral("p1"), "s1");
            });
        };
        auto caller = [&] {
            db.transaction([&] {
                addProduct(db, "p1", "s1");
                // The caller swallows the error on purpose and goes on to its commit. That is the
                // dangerous case: without the refusal at the commit, half of the joined operation
                // would be stored.
                try {
                    if (inASavepoint)
                        db.transaction(joined);
                    else
                        joined();
                } catch (const DatabaseError &) {
                    QVERIFY(!failure.isEmpty());
                }
                // Even after a failed joined part the transaction is still open. The refusal shows
                // when the caller's function has returned and the commit is tried.
                QVERIFY(db.inTransaction());
            });
        };
        if (committed) {
            caller();
            // One announcement in each case that commits, whether or not a savepoint was used or
            // undone. p1 is written in all of them, so the product table is always part of it.
            QCOMPARE(heard.seen, QList<QSet<QString>>{QSet<QString>{"local_products"}});
        } else {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, caller());
            QVERIFY(heard.seen.isEmpty());
        }
        QVERIFY(!db.inTransaction());
        QCOMPARE(count(db, "local_products"), products);
        // The connection is usable afterwards, and the next transaction commits.
        db.transaction([&] { db.joinTransaction([&] { addProduct(db, "p9", "s1"); }); });
        QCOMPARE(count(db, "local_products"), products + 1);
    }

    // Outside a transaction the joined writes are a transaction of their own; a failure among
    // them propagates through the caller's transaction and takes everything back.
    void joinedWritesOutsideATransactionOrPropagatingLeaveNothing()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.joinTransaction([&] {
            // joinTransaction() found no transaction to join and began its own, which then rolls
            // back like any other when the duplicate p1 fails.
            QVERIFY(db.inTransaction());
            addProduct(db, "p1", "s1");
            addProduct(db, "p1", "s1");
        }));
        QCOMPARE(count(db, "local_products"), 0);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.transaction([&] {
            addProduct(db, "p1", "s1");
            db.joinTransaction([&] { addProduct(db, "p1", "s1"); });
        }));
        QCOMPARE(count(db, "local_products"), 0);
        QVERIFY(!db.inTransaction());
        // Works as a full transaction that succeeds here: it commits and hands back the function's
        // result.
        QCOMPARE(db.joinTransaction([&] {
            addProduct(db, "p1", "s1");
            return 4;
        }),
                 4);
        QCOMPARE(count(db, "local_products"), 1);
    }

    // Without a transaction each declared write is its own commit with its own announcement. The
    // insert and the first update make 2; the update that declares no table and the failed insert
    // add none.
    void writesOutsideATransactionAnnounceEach()
    {
        AppDatabase db(pathIn(*m_dir));
        Announcements heard(db);
        addProduct(db, "p1", "s1");
        RawSql(db).execute("UPDATE local_products SET quantity = 3", {}, {"local_products"});
        RawSql(db).execute("UPDATE local_products SET quantity = 4"); // declares nothing
        QCOMPARE(heard.seen.size(), 2);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, addProduct(db, "p1", "s1"));
        QCOMPARE(heard.seen.size(), 2); // a failed write announces nothing
    }

    // ---- held commits ----------------------------------------------------------------------

    // Writes made through heldTransaction share one commit: a second connection to the file sees
    // none of them, and nothing is announced, until what ends the hold comes; then all of them
    // at once, in one announcement. A read meanwhile keeps them held.
    void heldWritesShareOneCommit_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("committed");
        QTest::newRow("a read") << "read" << false;
        QTest::newRow("commitHeld") << "commitHeld" << true;
        QTest::newRow("releaseHeldCommits") << "release" << true;
        QTest::newRow("another caller's transaction") << "transaction" << true;
        QTest::newRow("another caller's transaction that fails") << "failingTransaction" << true;
        QTest::newRow("a write outside any transaction") << "write" << true;
        QTest::newRow("a write that fails") << "failingWrite" << true;
        QTest::newRow("closing the connection") << "close" << true;
    }
    void heldWritesShareOneCommit()
    {
        QFETCH(QString, then);
        QFETCH(bool, committed);
        AppDatabase db(pathIn(*m_dir));
        AppDatabase other(pathIn(*m_dir));
        count(other, "local_products"); // the schema is made before the hold
        Announcements heard(db);
        db.holdCommits();
        db.heldTransaction([&] { addProduct(db, "p1", "s1"); });
        db.heldTransaction([&] { addProduct(db, "p2", "s1"); });
        QCOMPARE(count(other, "local_products"), 0);
        QVERIFY(heard.seen.isEmpty());

        if (then == "read") {
            // Reading on the holding connection shows both rows, although the other connection
            // still counts 0. A read must not end the hold, or a run that reads between its writes
            // would lose the shared commit.
            QCOMPARE(count(db, "local_products"), 2); // the held rows are seen on their own connection
        } else if (then == "commitHeld") {
            db.commitHeld();
        } else if (then == "release") {
            db.releaseHeldCommits();
        } else if (then == "transaction") {
            db.transaction([&] { addProduct(db, "p3", "s1"); });
        } else if (then == "failingTransaction") {
            // The held rows are committed before this transaction begins, so its failure takes
            // back p3 and leaves p1 and p2 stored.
            QVERIFY_THROWS_EXCEPTION(std::logic_error, db.transaction([&] {
                addProduct(db, "p3", "s1");
                throw std::logic_error("changed my mind");
            }));
        } else if (then == "write") {
            addProduct(db, "p3", "s1");
        } else if (then == "failingWrite") {
            // Even a write that fails ends the hold first: the duplicate is refused, but the held
            // rows are already in the file.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, addProduct(db, "p1", "s1")); // duplicate key
        } else if (then == "close") {
            db.close();
        }

        // The two comparisons together rule out a partial result. The other connection sees both
        // held rows or none, so a count of 1 fails in either case.
        QCOMPARE(count(other, "local_products") >= 2, committed);
        QCOMPARE(count(other, "local_products") == 0, !committed);
        if (committed) {
            // The held writes were announced once, on their own, before anything else was.
            QVERIFY(!heard.seen.isEmpty());
            QCOMPARE(heard.seen.first(), QSet<QString>{"local_products"});
            // The two held rows, plus p3 in the two cases where the other caller's write succeeds.
            QCOMPARE(count(other, "local_products"), then == "transaction" || then == "write" ? 3 : 2);
        } else {
            QVERIFY(heard.seen.isEmpty());
        }
        // Another caller's write commits on its own, at once.
        if (then == "transaction" || then == "write")
            QCOMPARE(heard.seen.size(), 2);
        // In the case of a read the commit comes only now, and 2 rows appear. In the others
        // nothing is held any more, so releasing adds nothing.
        db.releaseHeldCommits();
        QVERIFY(!db.inTransaction());
        QCOMPARE(count(other, "local_products"), then == "transaction" || then == "write" ? 3 : 2);
    }

    // A held write that fails is undone alone: the held writes before it stay and are committed
    // with those after it.
    void aFailingHeldWriteIsUndoneAlone()
    {
        AppDatabase db(pathIn(*m_dir));
        Announcements heard(db);
        db.holdCommits();
        db.heldTransaction([&] { addProduct(db, "p1", "s1"); });
        // p2 goes in before the duplicate p1 fails, so there is something to undo. Just this
        // call's part is taken back, and p1 and p3 are what the later commit stores.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.heldTransaction([&] {
            addProduct(db, "p2", "s1");
            addProduct(db, "p1", "s1"); // duplicate key
        }));
        const int result = db.heldTransaction([&] {
            addProduct(db, "p3", "s1");
            return 3;
        });
        QCOMPARE(result, 3);
        QVERIFY(heard.seen.isEmpty());
        db.releaseHeldCommits();
        const QList<QVariantMap> rows = RawSql(db).select("SELECT id FROM local_products ORDER BY id");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value("id").toString(), QStringLiteral("p1"));
        QCOMPARE(rows[1].value("id").toString(), QStringLiteral("p3"));
        // Two successful held transactions and a failed one still make a single announcement, at
        // the release.
        QCOMPARE(heard.seen.size(), 1);
        // Once released, a held transaction is a transaction of its own again.
        db.heldTransaction([&] { addProduct(db, "p4", "s1"); });
        QVERIFY(!db.inTransaction());
        QCOMPARE(heard.seen.size(), 2);
    }

    // When the commit of held writes that another caller's write sets off fails (here a link
    // checked only at the commit), that write still goes through; the held writes are gone and
    // the run's next held write says so, once.
    void aFailedHeldCommitFailsTheRunNotTheOtherWrite()
    {
        AppDatabase db(pathIn(*m_dir));
        AppDatabase other(pathIn(*m_dir));
        RawSql(db).execute("CREATE TABLE parents (id TEXT PRIMARY KEY)");
        // A deferred foreign key is checked at the commit and not at the insert. The row pointing
        // to 'nobody' is therefore accepted for now and makes the commit fail later, which is the
        // failure this test needs.
        RawSql(db).execute(
            "CREATE TABLE children (parent_id TEXT REFERENCES parents (id) DEFERRABLE INITIALLY DEFERRED)");
        db.holdCommits();
        db.heldTransaction([&] {
            addProduct(db, "p1", "s1");
            RawSql(db).execute("INSERT INTO children (parent_id) VALUES ('nobody')");
        });

        // This write first sets off the commit of the held rows, which fails and drops p1 and the
        // child row. It then runs on its own: p2 is stored, and its caller gets no error for work
        // that was not its own.
        addProduct(db, "p2", "s1");

        QCOMPARE(count(other, "local_products"), 1);
        QCOMPARE(RawSql(other).selectOne("SELECT id FROM local_products")->value("id").toString(),
                 QStringLiteral("p2"));
        QVERIFY(!db.inTransaction());
        // The run that held the writes learns of their loss here, and p3 is not written. The error
        // is reported once, so the following call with p4 goes through.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.heldTransaction([&] { addProduct(db, "p3", "s1"); }));
        db.heldTransaction([&] { addProduct(db, "p4", "s1"); });
        db.releaseHeldCommits();
        // p2 from the other caller and p4 from the run are left. p1 was lost with the failed
        // commit and p3 was refused.
        QCOMPARE(count(other, "local_products"), 2);
        QCOMPARE(count(other, "children"), 0);
    }

    // Inside a transaction another caller began, holding does nothing: that transaction's commit
    // is the one, and the held writes are part of it.
    void holdingInsideAnotherTransactionDoesNothing()
    {
        AppDatabase db(pathIn(*m_dir));
        AppDatabase other(pathIn(*m_dir));
        count(other, "local_products");
        db.transaction([&] {
            // The commit belongs to the transaction already under way, so the request to hold is
            // ignored and not remembered for later: holdsCommits() is still false after the
            // commit.
            db.holdCommits();
            db.heldTransaction([&] { addProduct(db, "p1", "s1"); });
            QCOMPARE(count(other, "local_products"), 0);
        });
        QCOMPARE(count(other, "local_products"), 1);
        QVERIFY(!db.holdsCommits());
        QVERIFY(!db.inTransaction());
        db.releaseHeldCommits(); // nothing held: nothing happens
    }

    // ---- the rows each announcement names ----------------------------------------------

    void eachAnnouncementNamesTheRowsWritten()
    {
        AppDatabase db(pathIn(*m_dir));
        RowAnnouncements heard(db);
        addProduct(db, "p1", "s1");
        addProduct(db, "p2", "s1");
        // The numbers are read while both rows exist. After the DELETE below, p1 could no longer
        // be looked up.
        const qint64 p1 = rowidOf(db, "local_products", "p1");
        const qint64 p2 = rowidOf(db, "local_products", "p2");
        RawSql(db).execute("UPDATE local_products SET quantity = 3 WHERE id = 'p2'", {}, {"local_products"});
        RawSql(db).execute("DELETE FROM local_products WHERE id = 'p1'", {}, {"local_products"});
        using Rows = QHash<QString, QSet<qint64>>;
        // One entry for each write, in order: insert p1, insert p2, update p2, delete p1. A
        // deleted row is named by the rowid it had, so that a reader can drop it.
        QCOMPARE(heard.seen, (QList<Rows>{{{"local_products", {p1}}},
                                          {{"local_products", {p2}}},
                                          {{"local_products", {p2}}},
                                          {{"local_products", {p1}}}}));
        // Readable while the tables are announced, and only then.
        QVERIFY(db.announcedRows().isEmpty());
    }

    void aTransactionNamesItsRowsOnceAndForgetsWhatItRolledBack()
    {
        AppDatabase db(pathIn(*m_dir));
        RowAnnouncements heard(db);
        db.transaction([&] {
            addProduct(db, "p1", "s1");
            db.transaction([&] { addProduct(db, "p2", "s1"); });
            try {
                db.transaction([&] {
                    addProduct(db, "p3", "s1");
                    RawSql(db).insertMap("local_services", {{"id", "x"}, {"store_id", "s1"}, {"name", "Fix"}},
                                         AppDatabase::InsertMode::Insert);
                    addProduct(db, "p1", "s1"); // duplicate key: this part rolls back
                });
            } catch (const DatabaseError &) {
            }
            QVERIFY(heard.seen.isEmpty());
        });
        const qint64 p1 = rowidOf(db, "local_products", "p1");
        const qint64 p2 = rowidOf(db, "local_products", "p2");
        QCOMPARE(heard.seen.size(), 1);
        // The nested parts' union, without the rolled-back product nor the rolled-back service.
        QCOMPARE(heard.seen.first(), (QHash<QString, QSet<qint64>>{{"local_products", {p1, p2}}}));

        // A transaction rolled back altogether names nothing, now or with the next write.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, db.transaction([&] {
            RawSql(db).execute("UPDATE local_products SET quantity = 9 WHERE id = 'p1'", {}, {"local_products"});
            throw std::logic_error("changed my mind");
        }));
        QCOMPARE(heard.seen.size(), 1);
        // This touches p2 alone. Had the update of p1 been remembered in spite of its rollback, p1
        // would turn up in this announcement.
        RawSql(db).execute("UPDATE local_products SET quantity = 5 WHERE id = 'p2'", {}, {"local_products"});
        QCOMPARE(heard.seen.size(), 2);
        QCOMPARE(heard.seen.last(), (QHash<QString, QSet<qint64>>{{"local_products", {p2}}}));
    }

    void rowsWrittenWithoutAnnouncementGoWithTheTablesNextAnnouncement()
    {
        AppDatabase db(pathIn(*m_dir));
        RowAnnouncements heard(db);
        addProduct(db, "p1", "s1");
        addProduct(db, "p2", "s1");
        // Nothing is announced for this statement, but its row is remembered. The next
        // announcement of the table names p1 together with p2; otherwise a reader that refreshes
        // just the named rows would keep p1's old quantity.
        RawSql(db).execute("UPDATE local_products SET quantity = 4 WHERE id = 'p1'"); // declares nothing
        RawSql(db).execute("UPDATE local_products SET quantity = 5 WHERE id = 'p2'", {}, {"local_products"});
        QCOMPARE(heard.seen.last(),
                 (QHash<QString, QSet<qint64>>{
                     {"local_products", {rowidOf(db, "local_products", "p1"), rowidOf(db, "local_products", "p2")}}}));
    }

    // Changes SQLite does not report row by row leave their table out of the rows: its readers
    // read it all again.
    void tablesChangedThroughoutNameNoRows_data()
    {
        QTest::addColumn<QString>("write");
        // For a DELETE without WHERE, SQLite can clear the whole table without visiting its rows,
        // and then it reports none of them.
        QTest::newRow("delete without where") << "DELETE FROM local_products";
        QTest::newRow("schema change") << "ALTER TABLE local_products ADD COLUMN extra TEXT";
        // (An empty write: more rows than are kept, one by one in a transaction.)
        QTest::newRow("more rows than are kept") << QString();
    }

    void tablesChangedThroughoutNameNoRows()
    {
        QFETCH(QString, write);
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        addProduct(db, "p2", "s1");
        // The recorders are made after p1 and p2 have been added, so the sizes checked below count
        // the one write under test.
        RowAnnouncements heard(db);
        Announcements tables(db);
        if (write.isEmpty()) {
            db.transaction([&] {
                // One more than maxRowsKept is the smallest number that goes over the limit. The
                // rows share a transaction, so they would all belong to one announcement.
                for (int i = 0; i < AppDatabase::maxRowsKept + 1; ++i)
                    addProduct(db, QStringLiteral("bulk%1").arg(i), "s1");
            });
        } else {
            RawSql(db).execute(write, {}, {"local_products"});
        }
        QCOMPARE(tables.seen.size(), 1);
        QVERIFY(tables.seen.first().contains("local_products"));
        QCOMPARE(heard.seen.size(), 1);
        // The table is announced but missing from the rows, and the two together mean "read it
        // all". An entry with an empty set would wrongly say that no row had changed.
        QVERIFY(!heard.seen.first().contains("local_products"));
        // The next change is known row by row again.
        RawSql(db).execute("INSERT INTO local_products (id, store_id, cost_price, selling_price, quantity) "
                           "VALUES ('p9', 's1', 1, 1, 1)",
                           {}, {"local_products"});
        QCOMPARE(heard.seen.last(),
                 (QHash<QString, QSet<qint64>>{{"local_products", {rowidOf(db, "local_products", "p9")}}}));
    }

    // REPLACE deletes the old row and inserts a new one, and SQLite gives the new one a number
    // past the largest in use: with p1 at 1 and p2 at 2 it becomes 3. SQLite does not report the
    // deletion that REPLACE causes, so the announcement holds the new number alone. A reader that
    // keeps rows by rowid cannot learn from it that the old number is gone.
    void aReplacedRowIsNamedByTheRowThatReplacedIt()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        addProduct(db, "p2", "s1");
        const qint64 before = rowidOf(db, "local_products", "p1");
        RowAnnouncements heard(db);
        RawSql(db).insertMap(
            "local_products",
            {{"id", "p1"}, {"store_id", "s1"}, {"cost_price", 1}, {"selling_price", 2}, {"quantity", 3}},
            AppDatabase::InsertMode::InsertOrReplace);
        const qint64 after = rowidOf(db, "local_products", "p1");
        QVERIFY(after != before);
        QCOMPARE(heard.seen, (QList<QHash<QString, QSet<qint64>>>{{{"local_products", {after}}}}));
    }

    // The refusal is raised and caught inside the transaction, which then ends normally. Closing
    // there would drop the work in progress without telling its owner.
    void cannotCloseInsideATransaction()
    {
        AppDatabase db(pathIn(*m_dir));
        db.transaction([&] { QVERIFY_THROWS_EXCEPTION(DatabaseError, db.close()); });
        QVERIFY(db.isOpen());
    }

    // ---- watch queries --------------------------------------------------------------------

    void watchDeliversItsFirstResult()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        auto w = watchRows(db, "SELECT id FROM local_products", {}, {"local_products"});
        QSignalSpy spy(w.object(), &OpsWatchObject::changed);
        QVERIFY(spy.wait(1000));
        QCOMPARE(w.value().size(), 1);
        QCOMPARE(w.value().first().value("id").toString(), QStringLiteral("p1"));
    }

    void watchRerunsOnlyForItsTables()
    {
        AppDatabase db(pathIn(*m_dir));
        auto w =
            watchRows(db, "SELECT count(*) AS n FROM local_products WHERE store_id = ?", {"s1"}, {"local_products"});
        QSignalSpy spy(w.object(), &OpsWatchObject::changed);
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.size(), 1);

        // The product table changes, but only an unrelated table is announced: no re-run, so the
        // watch still shows the old count.
        RawSql(db).execute("INSERT INTO local_products (id, store_id, cost_price, selling_price, quantity) "
                           "VALUES ('p1', 's1', 1, 1, 1)",
                           {}, {"local_expenses"});
        // A re-run would come after a zero-timer: that has run, and nothing came.
        QVERIFY(waitQueuedRun());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(w.value().first().value("n").toInt(), 0);

        // Announcing its table re-runs it.
        addProduct(db, "p2", "s1");
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.size(), 2);
        // The result is 2 and not 1: the new run also finds p1, which was stored earlier but
        // announced under another table's name.
        QCOMPARE(w.value().first().value("n").toInt(), 2);
    }

    // Every announcement of its table makes the watch run its query again, but it speaks up only
    // if the rows differ from the last ones. The filter on s1 is what lets a write change the
    // table and leave the result alone.
    void watchEmitsOnlyWhenTheResultChanged()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "s1");
        auto w = watchRows(db, "SELECT id FROM local_products WHERE store_id = ?", {"s1"}, {"local_products"});
        QSignalSpy spy(w.object(), &OpsWatchObject::changed);
        QVERIFY(spy.wait(1000));
        addProduct(db, "p2", "other store"); // its table changed, its result did not
        // The re-run comes after a zero-timer: that has run, and told nobody.
        QVERIFY(waitQueuedRun());
        QCOMPARE(spy.size(), 1);
        addProduct(db, "p3", "s1");
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(w.value().size(), 2);
    }

    void rolledBackTransactionWakesNoWatch()
    {
        AppDatabase db(pathIn(*m_dir));
        auto w = watchRows(db, "SELECT id FROM local_products", {}, {"local_products"});
        QSignalSpy spy(w.object(), &OpsWatchObject::changed);
        QVERIFY(spy.wait(1000));
        Announcements heard(db);
        // The recorder sees no announcement, so the watch has no reason to run again: its signal
        // count stays at the first delivery, and its value stays empty.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.transaction([&] {
            addProduct(db, "p1", "s1");
            throw std::runtime_error("abort");
        }));
        // An announcement or a re-run would come after a zero-timer: that has run, nothing came.
        QVERIFY(waitQueuedRun());
        QVERIFY(heard.seen.isEmpty());
        QCOMPARE(spy.size(), 1);
        QVERIFY(w.value().isEmpty());
    }

    void manyWritesInOneTurnRerunOnce()
    {
        AppDatabase db(pathIn(*m_dir));
        auto w = watchRows(db, "SELECT count(*) AS n FROM local_products", {}, {"local_products"});
        QSignalSpy spy(w.object(), &OpsWatchObject::changed);
        QVERIFY(spy.wait(1000));
        // The event loop does not run during this loop, so five announcements arrive before the
        // watch can act. They end in one new run, which sees all 5 rows; with the first delivery
        // that makes 2 signals.
        for (int i = 0; i < 5; ++i)
            addProduct(db, QStringLiteral("p%1").arg(i), "s1");
        QVERIFY(spy.wait(1000));
        // A second re-run would come after a zero-timer: that has run, and none came.
        QVERIFY(waitQueuedRun());
        QCOMPARE(spy.size(), 2);
        QCOMPARE(w.value().first().value("n").toInt(), 5);
    }

    void failingWatchReportsAndKeepsItsResult()
    {
        AppDatabase db(pathIn(*m_dir));
        // A table of the test's own, because it is dropped below to make the watch's query fail.
        RawSql(db).execute("CREATE TABLE scratch (x)");
        auto w = watchRows(db, "SELECT x FROM scratch", {}, {"scratch"});
        QSignalSpy changed(w.object(), &OpsWatchObject::changed);
        QSignalSpy failed(w.object(), &OpsWatchObject::failed);
        QVERIFY(changed.wait(1000));
        RawSql(db).execute("DROP TABLE scratch", {}, {"scratch"});
        // The DROP is announced like any other change, the query runs again, and its table no
        // longer exists. The watch reports that through failed and keeps the last good result, so
        // a screen does not go blank over one error.
        QVERIFY(failed.wait(1000));
        QVERIFY(w.hasValue());
        QCOMPARE(changed.size(), 1);
    }

    // ---- store wipe -----------------------------------------------------------------------

    void wipeRemovesOneStoreAndKeepsTheOthers()
    {
        AppDatabase db(pathIn(*m_dir));
        // Both stores get the same set of rows, with the store's letter at the end of each id to
        // keep the keys apart, such as prodA and prodB. What the wipe of A takes can then be
        // compared with what B keeps.
        for (const QString &store : {QStringLiteral("A"), QStringLiteral("B")}) {
            addProduct(db, "prod" + store, store);
            RawSql(db).insertMap("local_sales",
                                 {{"id", "sale" + store}, {"store_id", store}, {"subtotal", 5}, {"grand_total", 5}});
            // A sale item carries no store here, just its sale. Job items, job payments and stock
            // history are tied to their job or product in the same way, so the wipe has to find
            // them through those rows.
            RawSql(db).insertMap("local_sale_items", {{"id", "item" + store},
                                                      {"sale_id", "sale" + store},
                                                      {"product_id", "prod" + store},
                                                      {"product_name", "Soap"},
                                                      {"quantity", 1},
                                                      {"unit_price", 5},
                                                      {"total_price", 5}});
            RawSql(db).insertMap("local_service_jobs", {{"id", "job" + store}, {"store_id", store}});
            RawSql(db).insertMap("local_service_job_items",
                                 {{"id", "jobitem" + store}, {"job_id", "job" + store}, {"item_name", "Screen"}});
            RawSql(db).insertMap("local_service_job_payments",
                                 {{"id", "jobpay" + store}, {"job_id", "job" + store}, {"amount", 3}});
            RawSql(db).insertMap("local_services", {{"id", "svc" + store}, {"store_id", store}, {"name", "Fix"}});
            RawSql(db).insertMap("local_expenses",
                                 {{"id", "exp" + store}, {"store_id", store}, {"category", "rent"}, {"amount", 4}});
            RawSql(db).insertMap("pending_sales", {{"id", "ps" + store},
                                                   {"store_id", store},
                                                   {"salesperson_id", "u"},
                                                   {"items_json", "[]"},
                                                   {"total_amount", 1},
                                                   {"created_at", 1}});
            RawSql(db).insertMap("customers_table", {{"id", "cust" + store},
                                                     {"store_id", store},
                                                     {"name", "Ama"},
                                                     {"phone", "1"},
                                                     {"created_at", 1},
                                                     {"updated_at", 1}});
            RawSql(db).insertMap("credit_transactions_table", {{"id", "cr" + store},
                                                               {"store_id", store},
                                                               {"customer_id", "cust" + store},
                                                               {"original_amount", 5},
                                                               {"remaining_balance", 5},
                                                               {"credit_date", 1},
                                                               {"updated_at", 1}});
            RawSql(db).insertMap("credit_payments_table", {{"id", "cp" + store},
                                                           {"credit_transaction_id", "cr" + store},
                                                           {"store_id", store},
                                                           {"customer_id", "cust" + store},
                                                           {"amount_paid", 1},
                                                           {"paid_at", 1}});
            RawSql(db).insertMap("change_ious_table", {{"id", "iou" + store},
                                                       {"store_id", store},
                                                       {"customer_name", "Ama"},
                                                       {"code", "1234"},
                                                       {"amount", 2},
                                                       {"issued_at", 1}});
            RawSql(db).insertMap(
                "stock_history",
                {{"id", "hist" + store}, {"product_id", "prod" + store}, {"change_amount", 1}, {"reason", "restock"}});
            // In the queue the store appears only inside the JSON payload, as storeId. The wipe
            // has to read the payload to know whose upload it is.
            RawSql(db).insertMap("sync_queue", {{"id", "sale_sale" + store},
                                                {"entity_type", "sale"},
                                                {"operation", "create"},
                                                {"local_id", "sale" + store},
                                                {"payload", QStringLiteral("{\"storeId\":\"%1\"}").arg(store)}});
            RawSql(db).insertMap("product_units", {{"id", "unit" + store},
                                                   {"product_id", "prod" + store},
                                                   {"store_id", store},
                                                   {"created_at", 1},
                                                   {"updated_at", 1}});
        }
        RawSql(db).insertMap(
            "sync_queue",
            {{"id", "odd"}, {"entity_type", "x"}, {"operation", "create"}, {"local_id", "1"}, {"payload", "not json"}});

        Announcements heard(db);
        db.wipeStoreData("A");

        const QStringList storeTables = {
            "local_sales",           "local_service_jobs", "local_products",  "local_services",
            "local_expenses",        "pending_sales",      "customers_table", "credit_transactions_table",
            "credit_payments_table", "change_ious_table"};
        // One row left in each table, and it is B's. Checking the store as well as the number
        // catches a wipe that removed the wrong one.
        for (const QString &table : storeTables) {
            QCOMPARE(RawSql(db).select(QStringLiteral("SELECT store_id FROM %1").arg(table)).size(), 1);
            QCOMPARE(RawSql(db)
                         .selectOne(QStringLiteral("SELECT store_id FROM %1").arg(table))
                         ->value("store_id")
                         .toString(),
                     QStringLiteral("B"));
        }
        // These rows are identified by id because they name no store. The remaining one must be
        // B's, which shows that they were matched through their parent row and not cleared as a
        // whole.
        QCOMPARE(RawSql(db).selectOne("SELECT id FROM local_sale_items")->value("id").toString(),
                 QStringLiteral("itemB"));
        QCOMPARE(RawSql(db).selectOne("SELECT id FROM local_service_job_items")->value("id").toString(),
                 QStringLiteral("jobitemB"));
        QCOMPARE(RawSql(db).selectOne("SELECT id FROM local_service_job_payments")->value("id").toString(),
                 QStringLiteral("jobpayB"));
        QCOMPARE(RawSql(db).selectOne("SELECT id FROM stock_history")->value("id").toString(), QStringLiteral("histB"));
        // Only the wiped store's queued uploads go; another store's and an unreadable payload stay.
        QStringList queued;
        for (const auto &row : RawSql(db).select("SELECT id FROM sync_queue ORDER BY id"))
            queued << row.value("id").toString();
        // The upload of sale A is gone. The row with the payload "not json" stays, since it cannot
        // be tied to a store, and it must not make the wipe fail either. Sorted by id, "odd" comes
        // before "sale_saleB".
        QCOMPARE(queued, (QStringList{"odd", "sale_saleB"}));
        // Tables created by SQL statements keep the store's rows.
        QCOMPARE(count(db, "product_units"), 2);
        // One announcement for the whole wipe.
        QCOMPARE(heard.seen.size(), 1);
        QVERIFY(heard.seen.first().contains("local_products"));
        QVERIFY(heard.seen.first().contains("sync_queue"));
    }

    // With no matching store the wipe is a success that removes nothing. The history row and the
    // queued upload belong to store B through their product and their payload, so they must not be
    // taken for leftovers.
    void wipeOfAnUnknownStoreChangesNothing()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "B");
        RawSql(db).insertMap("stock_history",
                             {{"id", "h"}, {"product_id", "p1"}, {"change_amount", 1}, {"reason", "restock"}});
        RawSql(db).insertMap("sync_queue", {{"id", "q"},
                                            {"entity_type", "x"},
                                            {"operation", "create"},
                                            {"local_id", "1"},
                                            {"payload", "{\"storeId\":\"B\"}"}});
        db.wipeStoreData("nobody");
        QCOMPARE(count(db, "local_products"), 1);
        QCOMPARE(count(db, "stock_history"), 1);
        QCOMPARE(count(db, "sync_queue"), 1);
    }

    void failedWipeLeavesEverythingInPlace()
    {
        AppDatabase db(pathIn(*m_dir));
        addProduct(db, "p1", "A");
        RawSql(db).insertMap("local_sales", {{"id", "s1"}, {"store_id", "A"}, {"subtotal", 5}, {"grand_total", 5}});
        // A trigger makes the customer delete fail after the sales and products are gone.
        RawSql(db).execute(
            "CREATE TRIGGER refuse BEFORE DELETE ON customers_table BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // The trigger fires for each deleted row, so store A needs a customer; with an empty table
        // the delete would pass and the wipe would succeed.
        RawSql(db).insertMap(
            "customers_table",
            {{"id", "c"}, {"store_id", "A"}, {"name", "n"}, {"phone", "p"}, {"created_at", 1}, {"updated_at", 1}});
        Announcements heard(db);
        // The error leaves the wipe, and its transaction takes back the deletes that had already
        // worked. Store A is complete again, and no listener was told of a change.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.wipeStoreData("A"));
        QCOMPARE(count(db, "local_products"), 1);
        QCOMPARE(count(db, "local_sales"), 1);
        QCOMPARE(count(db, "customers_table"), 1);
        QVERIFY(heard.seen.isEmpty());
    }

    // The actor id lives in the object and not in the file: setting, reading and clearing it run
    // no query, so the database is still closed at the end. A null QString clears it, after which
    // the optional is empty again.
    void stockLedgerActorIsHeldInMemory()
    {
        AppDatabase db(pathIn(*m_dir));
        QVERIFY(!db.stockLedgerActorId());
        db.setStockLedgerActorId(QStringLiteral("u1"));
        QCOMPARE(*db.stockLedgerActorId(), QStringLiteral("u1"));
        db.setStockLedgerActorId(QString());
        QVERIFY(!db.stockLedgerActorId());
        QVERIFY(!db.isOpen());
    }

private:
    // Held by pointer so that init() can put a new folder in its place. Deleting the object
    // removes the folder from the disk, and the last one goes with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The include that follows is needed because the Q_OBJECT class is defined in a .cpp file: moc's
// generated code has to be compiled where the class definition is visible, hence after it.
KIVO_TEST_MAIN(TestDatabaseCore)
#include "tst_database_core.moc"
