/*
 * Checks that sales survive a sudden kill by letting one executable play two parts. The parent
 * stocks a database in a temporary directory, closes it, and starts the same program with
 * environment variables naming the file. QtTest runs initTestCase before the test functions, so
 * that is where a child branches off and ends, without reaching the tests. Without those variables
 * initTestCase returns and the tests run as the parent. The parent waits for the child to die,
 * checks its marker and exit code, and only then reopens the file.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <unistd.h>

// A sale that the write reported as stored is still there after the process is killed outright
// (SIGKILL: no destructor, no close, no flush of our own). The test runs its own executable
// again as a child process that writes one sale and kills itself the moment the write returns;
// the parent then opens the file and looks for the sale, its lines, its queue row and its stock.

namespace {

// These variables carry the child's role and its input. A database path in one of the two DB
// variables turns a run into a child, and initTestCase looks at the probe variable first.
const char *const kChildDbVariable = "KIVO_DURABILITY_CHILD_DB";
const char *const kChildSaleVariable = "KIVO_DURABILITY_CHILD_SALE";
// Printed once the child's writes have returned, so finding it in the output tells the parent that
// none of them threw.
const char *const kWrittenMarker = "SALE-WRITTEN";
const char *const kProbeChildDbVariable = "KIVO_PROBE_CHILD_DB";
const char *const kProbeChildFilesVariable = "KIVO_PROBE_CHILD_FILES";
// The probe child writes two sales under fixed ids, which lets the parent look them up without
// passing them along.
const char *const kSaleBefore = "5d0e5c1a-8f0b-4c55-9a43-2b7d0c1e0001";
const char *const kSaleAfter = "5d0e5c1a-8f0b-4c55-9a43-2b7d0c1e0002";

// The position sets the amount: the product at index i is sold i + 1 times per sale, so p1 loses 1
// and p5 loses 5. The expected totals and stock in the tests rest on this order.
const QStringList kProducts = {"p1", "p2", "p3", "p4", "p5"};

// The checkout's write: the sale and its five lines, its queue row and its stock movements,
// in one transaction.
void writeSale(AppDatabase &db, const QString &saleId)
{
    QList<LocalSaleItemsCompanion> items;
    QList<QPair<QString, qint64>> sold;
    qint64 subtotal = 0;
    // At 250 each, the lines come to 250, 500, 750, 1000 and 1250, a subtotal of 3750.
    for (int i = 0; i < kProducts.size(); ++i) {
        LocalSaleItemsCompanion line;
        // Joining the sale id and the product id keeps line ids distinct when the probe child
        // writes two sales of the same products.
        line.id = saleId + QLatin1Char('_') + kProducts[i];
        line.productId = kProducts[i];
        line.productName = QStringLiteral("Product ") + kProducts[i];
        line.quantity = qint64(i + 1);
        line.unitPrice = qint64(250);
        line.totalPrice = qint64(250 * (i + 1));
        subtotal += 250 * (i + 1);
        items.append(line);
        sold.append({kProducts[i], i + 1});
    }
    LocalSalesCompanion sale;
    sale.id = saleId;
    sale.storeId = QStringLiteral("s1");
    sale.subtotal = subtotal;
    sale.grandTotal = subtotal;
    sale.paymentMethod = QStringLiteral("cash");
    SyncQueueCompanion queued;
    // The parent finds the queue row again by this id, so the prefix has to match the one in its
    // query.
    queued.id = QStringLiteral("sync_") + saleId;
    queued.entityType = QStringLiteral("sale");
    queued.operation = QStringLiteral("create");
    queued.localId = saleId;
    queued.payload = QStringLiteral("{\"storeId\":\"s1\"}");
    // Sharing one transaction means a kill cannot leave a sale without its queue row or its stock
    // change: the reopened file holds all of it or none.
    db.transaction([&] {
        db.sales().recordLocalSale(items, sale);
        db.syncQueue().enqueueSync(queued);
        // The sale id goes along because the movements are keyed by it; the parent looks for them
        // as "sale_", the sale id, "_" and the product id.
        db.stockLedger().decrementProductQuantities(QStringLiteral("s1"), sold, saleId);
    });
}

// The products the sales sell, ten of each.
void stockProducts(const QString &path)
{
    // A local object, so the connection is closed on return, before the child opens the same file.
    AppDatabase db(path);
    for (const QString &p : kProducts)
        RawSql(db).insertMap(
            "local_products",
            {{"id", p}, {"store_id", "s1"}, {"cost_price", 100}, {"selling_price", 250}, {"quantity", 10}});
}

// Starts this test executable again as a child process with the given variables.
void runChild(QProcess &child, const QList<QPair<QString, QString>> &variables)
{
    // Starts from the parent's environment so that the child keeps settings such as PATH, which it
    // needs to find sqlite3.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    // Keeps standard error out of the output that is searched for the marker.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-silent")});
    // The result is not checked here: if the start failed, waitForFinished returns false and the
    // calling test fails there.
    child.waitForStarted(20000);
}

} // namespace

class TestSaleDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString probeDb = qEnvironmentVariable(kProbeChildDbVariable);
        if (!probeDb.isEmpty()) {
            // Child process: a sale; another descriptor of the files opened and closed here;
            // another process reading the database; a second sale; then death without cleanup.
            AppDatabase db(probeDb);
            writeSale(db, QLatin1String(kSaleBefore));
            // The list holds suffixes to the database path. ",-wal,-shm" splits into an empty
            // part, "-wal" and "-shm", so the database file itself is probed first, then its log
            // and its shared memory.
            for (const QString &suffix : qEnvironmentVariable(kProbeChildFilesVariable).split(QLatin1Char(','))) {
                QFile probe(probeDb + suffix.trimmed());
                if (probe.open(QIODevice::ReadOnly)) {
                    probe.read(100);
                    // On POSIX systems, closing any descriptor of a file drops the fcntl locks the
                    // process holds on that file, including those SQLite took through its own
                    // descriptor. The open connection goes on from that state.
                    probe.close();
                }
            }
            // A separate process, because its locks are then judged against the child's. In WAL
            // mode, a connection that takes itself for the last one folds the log into the
            // database and deletes it on closing, which would pull the log from under the child.
            QProcess reader;
            reader.start(QStringLiteral("sqlite3"), {probeDb, QStringLiteral("SELECT count(*) FROM local_sales;")});
            // Exactly one sale exists at this point. A timeout or another count ends the child
            // before the marker is printed, so the parent's check fails.
            if (!reader.waitForFinished(60000) || reader.readAllStandardOutput().trimmed() != "1")
                ::_exit(4);
            // Goes through the connection that was open during the probing, so it shows whether
            // that connection still writes to the files a later process will open.
            writeSale(db, QLatin1String(kSaleAfter));
            std::fputs(kWrittenMarker, stdout);
            // SIGKILL discards stdio buffers, and output to a pipe is not flushed line by line, so
            // without this the marker could be lost.
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
            ::_exit(3); // not reached
        }
        const QString childDb = qEnvironmentVariable(kChildDbVariable);
        // Neither variable is set, so this is the parent: return and let the test functions run.
        if (childDb.isEmpty())
            return;
        // Child process: write, say so, and die without any cleanup.
        AppDatabase db(childDb);
        writeSale(db, qEnvironmentVariable(kChildSaleVariable));
        std::fputs(kWrittenMarker, stdout);
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3); // not reached
    }

    void aCommittedSaleSurvivesSigkill_data()
    {
        QTest::addColumn<QString>("saleId");
        QTest::newRow("first sale") << "0b1c6a52-4a43-4e0b-9d33-7a3f3cf0a001";
        QTest::newRow("another sale") << "0b1c6a52-4a43-4e0b-9d33-7a3f3cf0a002";
    }
    void aCommittedSaleSurvivesSigkill()
    {
        QFETCH(QString, saleId);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = QDir(dir.path()).filePath("kivo_app.sqlite");
        stockProducts(path);

        QProcess child;
        runChild(child, {{QLatin1String(kChildDbVariable), path}, {QLatin1String(kChildSaleVariable), saleId}});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(out.contains(kWrittenMarker), out.constData());
        // QProcess reports death by a signal as CrashExit, and on Unix the exit code is then the
        // signal number. Together they rule out a normal end and the _exit fallback.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), int(SIGKILL));

        // The first opening since the kill, so SQLite has to recover whatever log the child left
        // before the sale can be read.
        AppDatabase reopened(path);
        const auto sale = reopened.sales().getSale(saleId);
        QVERIFY(sale.has_value());
        // 1 + 2 + 3 + 4 + 5 = 15 units at 250 each, or 3750.
        QCOMPARE(sale->grandTotal, 250 * 15);
        QCOMPARE(reopened.sales().getSaleItems(saleId).size(), 5);
        const auto queued = RawSql(reopened).selectOne("SELECT * FROM sync_queue WHERE id = ?", {"sync_" + saleId});
        QVERIFY(queued.has_value());
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("sale"));
        QCOMPARE(queued->value("status").toString(), QStringLiteral("pending"));
        for (int i = 0; i < kProducts.size(); ++i) {
            const QString p = kProducts[i];
            // Of ten in stock, p1 must have 9 left and p5 must have 5.
            QCOMPARE(RawSql(reopened)
                         .selectOne("SELECT quantity FROM local_products WHERE id = ?", {p})
                         ->value("quantity")
                         .toLongLong(),
                     qint64(10 - (i + 1)));
            QCOMPARE(reopened.deadLetters().pendingStockMovements("sale_" + saleId + "_" + p).size(), 1);
        }
        // One movement per product sold; the entity type keeps the sale's own queue row out of the
        // count.
        QCOMPARE(RawSql(reopened)
                     .selectOne("SELECT COUNT(*) AS n FROM sync_queue WHERE entity_type = 'stock_movement'")
                     ->value("n")
                     .toLongLong(),
                 5);
        QCOMPARE(RawSql(reopened).selectOne("PRAGMA integrity_check")->value("integrity_check").toString(),
                 QStringLiteral("ok"));
    }

    void aSaleSurvivesAnotherDescriptorAndAnotherReader_data()
    {
        QTest::addColumn<QString>("probed");
        QTest::newRow("the database file") << "";
        QTest::newRow("the database, its log and its shared memory") << ",-wal,-shm";
    }
    void aSaleSurvivesAnotherDescriptorAndAnotherReader()
    {
        QFETCH(QString, probed);
        // The child needs this program for its reader. Checking here gives a clear message instead
        // of a child that stops with exit code 4.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(),
                 "the sqlite3 program is missing (scripts/install-deps installs it)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = QDir(dir.path()).filePath("kivo_app.sqlite");
        stockProducts(path);

        QProcess child;
        runChild(child,
                 {{QLatin1String(kProbeChildDbVariable), path}, {QLatin1String(kProbeChildFilesVariable), probed}});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(out.contains(kWrittenMarker), out.constData());
        QCOMPARE(child.exitCode(), int(SIGKILL));

        // The restart: both sales are there, with their stock.
        AppDatabase reopened(path);
        QVERIFY(reopened.sales().getSale(QLatin1String(kSaleBefore)).has_value());
        QVERIFY(reopened.sales().getSale(QLatin1String(kSaleAfter)).has_value());
        QCOMPARE(reopened.sales().getSaleItems(QLatin1String(kSaleAfter)).size(), 5);
        // Each sale takes five of p5, so 10 - 5 - 5 = 0. A lost stock change from either sale
        // would leave 5.
        QCOMPARE(RawSql(reopened)
                     .selectOne("SELECT quantity FROM local_products WHERE id = 'p5'")
                     ->value("quantity")
                     .toLongLong(),
                 qint64(0));
        QCOMPARE(RawSql(reopened).selectOne("PRAGMA integrity_check")->value("integrity_check").toString(),
                 QStringLiteral("ok"));
    }
};

KIVO_TEST_MAIN(TestSaleDurability)
#include "tst_sale_durability.moc"
