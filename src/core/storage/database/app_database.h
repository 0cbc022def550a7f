#pragma once

#include "core/storage/database/database_error.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/row_reader.h"
#include "core/storage/storage_problem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

template <typename T> class QFuture;

namespace SQLite {
class Database;
}
struct sqlite3_stmt;
class CategoryOps;
class CreditBookOps;
class DashboardOps;
class DeadLetterOps;
class InvoiceOps;
class JobServiceOps;
class MergeOps;
class ReceiptTemplateOps;
class SalesOps;
class StockLedgerOps;
class SyncQueueOps;
class UnitOps;
class VoiceDraftOps;
struct QueuedChange;

// The application's one local SQLite database ("kivo_app.sqlite" in the application's data
// folder).
//
// Everything runs synchronously on the calling (event-loop) thread. Nothing is opened when the
// object is built: the first query opens the file and brings it to the current schema (see
// schema.h for the steps); a failed open throws DatabaseError from that query, leaves no
// connection behind, and the next query tries again. Every failure reaches the caller as a
// DatabaseError.
//
// Values bind from QVariant: an invalid or null variant binds NULL, bool 0/1, the integer types
// INTEGER, double/float REAL, QString TEXT (a null QString binds the empty text), QByteArray BLOB;
// any other type is refused. Result rows map column names to QVariant: NULL gives an invalid
// QVariant, INTEGER qint64, REAL double, TEXT QString, BLOB QByteArray.
//
// Queries may call fold_text(x): x trimmed and case-folded over all of Unicode (SQLite's own
// lower() folds ASCII only), for names compared whatever their case.
//
// Writes announce the tables they changed through tablesChanged: outside a transaction right
// after the statement, inside one once, at the outermost commit, with the union of the tables
// written (nothing on a rollback). The operations' typed watches (OpsWatch, ops_support.h)
// read again on these announcements.
//
// Each announcement also says which rows changed, where SQLite told: while tablesChanged is
// emitted, announcedRows() maps an announced table to the rowids inserted, updated or deleted in
// it since its last announcement (rolled-back writes left out). An announced table missing from
// that map changed in a way not known row by row (a DELETE without WHERE, a schema change, more
// rows than are kept): its readers read it all again. Rows an INSERT OR REPLACE removed on a
// conflict are not listed (SQLite does not report them): a reader that keeps rows must key them
// by their id and let the replacing row, which is listed, take the place of the row of that id.
class AppDatabase : public QObject, public OpsClock {
    Q_OBJECT
public:
    static constexpr int schemaVersion = 39;
    static constexpr int busyTimeoutMs = 5000;

    // <application data folder>/kivo_app.sqlite (QStandardPaths::AppLocalDataLocation), a
    // folder no file dialog opens by default; an empty text when the platform names none
    // (every query then fails with a DatabaseError). The first call in a process moves the
    // database an older install kept in the documents folder there (moveDatabaseFile); while
    // that one cannot be moved, the process goes on using it where it is.
    static QString defaultPath();

    enum class MoveOutcome {
        nothingToMove, // no file at `from`
        moved,         // now at `to`, the old files removed
        alreadyMoved,  // a database is at `to` already; `from` is left as it is
        kept,          // still at `from` (in use, or the move could not finish), unchanged
    };
    // Moves the database file `from`, with its write-ahead log and shared memory, to `to`, only
    // while no connection has it open. Under an exclusive lock the log is folded into the file,
    // the file is copied beside `to` under a temporary name, the copy is checked (integrity,
    // version, rows of every table) and renamed to `to`; only then are the old files removed.
    // A failure before the rename leaves `from` as it was and no file at `to`.
    static MoveOutcome moveDatabaseFile(const QString &from, const QString &to);

    explicit AppDatabase(QString filePath = defaultPath(), QObject *parent = nullptr);
    ~AppDatabase() override;

    QString filePath() const { return m_filePath; }
    bool isOpen() const { return m_db != nullptr; }

    enum class InsertMode { Insert, InsertOrReplace, InsertOrIgnore };

    // Runs `fn` in a transaction. A transaction begun inside another joins it through a savepoint:
    // a failure inside rolls back to that point and propagates. When `fn` throws, its writes are
    // rolled back, nothing is announced and the exception is rethrown. The outermost commit
    // announces the union of the tables written once.
    template <class F> auto transaction(F &&fn) -> decltype(fn());
    bool inTransaction() const { return m_txDepth > 0; }
    // Runs `fn` as part of the transaction under way, without a savepoint of its own (each level
    // costs SQLite two statements and a page map): one operation's writes inside a caller's
    // transaction, as a sale's lines, stock movements and queue rows are written. When `fn`
    // throws after a row was written, the level it joined (the transaction, or the savepoint of
    // the transaction() around it) can only be rolled back: its commit rolls it back and throws,
    // so no part of the operation is ever committed. A failure before any write (a refused
    // value) leaves it as it was. Outside a transaction, and outside the held writes while a run
    // holds its commits, the same as transaction().
    template <class F> auto joinTransaction(F &&fn) -> decltype(fn());
    // Runs the reads of `fn` in one read transaction: they see one state of the file, and the
    // file's read lock is taken and given back once for all of them instead of once per
    // statement. Reads only: a write inside throws. Inside a transaction (or a run of held
    // writes, or while one is committed in the background) `fn` simply runs there.
    template <class F> auto readTogether(F &&fn) -> decltype(fn());

    // The connection's flush level, SQLite's `synchronous` (1: a commit does not wait for the
    // disk; 2: it does). Read from the connection once and remembered with it, so that a caller
    // switching it around one commit (UnflushedCommits) pays no read and no prepared statement.
    int flushLevel();
    // Sets it; outside a transaction only (SQLite refuses the change inside one).
    void setFlushLevel(int level);

    // A long run of writes (the first pull of a large catalogue) shares its commits. A commit
    // writes every page its rows touched, and rows spread over an index touch most of its pages:
    // a few hundred rows per commit write those pages again and again. Between holdCommits() and
    // releaseHeldCommits(), the writes made through heldTransaction() join one open transaction,
    // each still a savepoint of its own (a failing one is undone alone). What is held is
    // committed by commitHeld(), by releaseHeldCommits(), and before any other write on this
    // connection begins (a transaction, a write statement, closing), so that the other write is
    // never part of the run and commits on its own. Reads made meanwhile see the held rows.
    // When a commit that another caller's write set off fails, that write goes on and the run's
    // next heldTransaction(), commitHeld() or releaseHeldCommits() throws the failure (its writes
    // since its last commit are gone). Inside a transaction begun by another caller, holding does
    // nothing.
    void holdCommits();
    // Commits what is held now; a failure rolls back the held writes and throws.
    void commitHeld();
    // Commits what is held and ends the run; a failure rolls back the held writes and throws.
    void releaseHeldCommits();
    bool holdsCommits() const { return m_commitsHeld; }
    // Commits what is held as commitHeld() does, the commit itself (the pages written to the log
    // and the disk synced) made on a thread of its own; returns at once, and the future ends
    // when the commit has. Until then the connection is the commit's: whatever uses it on this
    // thread first waits for the commit to end. The commit's outcome (the tables announced, or
    // the failure kept for the run's next held write or commit) is taken on this thread by that
    // first use, or by commitHeld(). With nothing held, a future already ended.
    QFuture<void> commitHeldInBackground();
    template <class F> auto heldTransaction(F &&fn) -> decltype(fn());

    // The schema as it stands (tables of SQLite's own excluded).
    QSet<QString> tableNames();
    // The table's columns in order; empty for an unknown table.
    QStringList columnsOf(const QString &table);

    // Closes the connection (the next query opens it again). Not allowed inside a transaction.
    void close();

    // What keeps a write from going through now, found by trying one: the data folder is
    // written to (a small file made, synced and removed; fewer than minimumFreeBytes left on its
    // disk count as no space), then a write transaction is begun on the database and undone, and
    // the room the database has left to grow is read (SQLite's page limit). Nothing is changed.
    // None inside a transaction (a write is under way) and when no folder is known.
    StorageProblem writeProblem();
    // Room for the write-ahead log to grow to its checkpoint size twice.
    static constexpr qint64 minimumFreeBytes = 8 * 1024 * 1024;

    // Operation groups the database holds rather than is: a caller includes the group's own
    // header and asks for it here, so a change to one group rebuilds only the files that use it.
    CategoryOps &categories() { return *m_categories; }
    CreditBookOps &creditBook() { return *m_creditBook; }
    DashboardOps &dashboard() { return *m_dashboard; }
    DeadLetterOps &deadLetters() { return *m_deadLetters; }
    InvoiceOps &invoices() { return *m_invoices; }
    JobServiceOps &jobService() { return *m_jobService; }
    MergeOps &merges() { return *m_merges; }
    ReceiptTemplateOps &receiptTemplates() { return *m_receiptTemplates; }
    SalesOps &sales() { return *m_sales; }
    StockLedgerOps &stockLedger() { return *m_stockLedger; }
    SyncQueueOps &syncQueue() { return *m_syncQueue; }
    UnitOps &units() { return *m_units; }
    VoiceDraftOps &voiceDrafts() { return *m_voiceDrafts; }

    // The signed-in salesperson's id written into new stock movements; held in memory only.
    std::optional<QString> stockLedgerActorId() const { return m_stockLedgerActorId; }
    // An empty or null id clears it.
    void setStockLedgerActorId(const std::optional<QString> &id);

    // Whether the signed-in member may still make a change about to be queued: the permission
    // flag it needs and the member lacks, none when it may. App gives it; the queue writer asks
    // it before writing anything (enqueueChange). Unset: every change may be queued.
    using QueueGate = std::function<std::optional<QString>(const QueuedChange &)>;
    void setQueueGate(QueueGate gate) { m_queueGate = std::move(gate); }
    const QueueGate &queueGate() const { return m_queueGate; }

    // Deletes one store's locally held data, in one transaction (all or nothing):
    // the store's sale lines, job lines and job payments, its rows of local_sales,
    // local_service_jobs, local_products, local_services, local_expenses, pending_sales,
    // customers_table, credit_transactions_table, credit_payments_table and change_ious_table,
    // the stock_history rows of its products and the sync_queue rows whose JSON payload names it
    // under "storeId". Other stores' rows and the tables created by SQL statements are kept.
    void wipeStoreData(const QString &storeId);

    // Makes the next open in this process rerun every schema step again, as at process start.
    static void resetAdditiveUpgradesForTesting();

    // The rows of the announcement being emitted (see above); empty outside one.
    const QHash<QString, QSet<qint64>> &announcedRows() const { return m_announcedRows; }
    // The most rowids kept for one table between two announcements of it; beyond, the table is
    // announced as changed throughout.
    static constexpr int maxRowsKept = 4096;

signals:
    void tablesChanged(const QSet<QString> &tables);

private:
    friend class RawSql;
    friend class SyncQueueOps;
    friend class DeadLetterOps;
    friend class StockLedgerOps;
    friend class SalesOps;
    friend class InvoiceOps;
    friend class JobServiceOps;
    friend class UnitOps;
    friend class CategoryOps;
    friend class MergeOps;
    friend class ReceiptTemplateOps;
    friend class DashboardOps;
    friend class CreditBookOps;
    friend class VoiceDraftOps;
    template <class Table> friend class TypedTable;

    // Generic access (one statement per call; parameters are "?" placeholders): for the
    // operation classes and, through RawSql, for tests. Everything else calls named operations.
    QList<QVariantMap> select(const QString &sql, const QVariantList &args = {});
    std::optional<QVariantMap> selectOne(const QString &sql, const QVariantList &args = {});
    // Steps through the rows of a query, handing each to `row` while it is current: read by
    // column position, typed (row_reader.h), with nothing made per row but what `row` makes.
    // The large reads (product lists, a day's sales) go this way.
    void readRows(const QString &sql, const QVariantList &args, const std::function<void(const RowReader &)> &row);
    // Runs a write and returns the number of rows it changed; the tables named are announced.
    int execute(const QString &sql, const QVariantList &args = {}, const QSet<QString> &changedTables = {});

    // Inserts one row; the table and every column name must exist in the schema (checked, never
    // spliced unchecked). Announces the table.
    void insertMap(const QString &table, const QVariantMap &columns, InsertMode mode = InsertMode::Insert);
    // Sets the given columns on the rows that `whereSql` selects (an empty `whereSql` selects every
    // row); returns the rows changed. An empty `set` runs nothing and returns 0. Announces the table.
    int updateMap(const QString &table, const QVariantMap &set, const QString &whereSql,
                  const QVariantList &whereArgs = {});

    class CachedStatement;

    SQLite::Database &connection();
    void open();
    // Closes the SQLite connection, then lets go of the file guard (see app_database.cpp).
    void closeConnection();
    sqlite3_stmt *prepare(const QString &sql);
    void releaseStatement(const QString &sql, sqlite3_stmt *stmt);
    void finalizeCache();
    void bindAll(sqlite3_stmt *stmt, const QVariantList &args, const QString &sql);
    [[noreturn]] void fail(const QString &what, int rc);
    void announce(const QSet<QString> &tables);
    QString checkedTable(const QString &table);

    void beginTransaction();
    // Opens the read transaction of readTogether(); false when `fn` runs without one.
    bool beginReadGroup();
    void endReadGroup() noexcept;
    // Runs a transaction's own statement (BEGIN, COMMIT, SAVEPOINT, RELEASE), prepared once per
    // connection; a failure throws SQLite's exception, as Database::exec does.
    void runTransactionStatement(SQLite::Database &db, const std::string &sql);
    void commitTransaction();
    void rollbackTransaction();
    // Commits what a run of held writes holds, unless one of them is being written.
    void settleHeldWrites();
    void openHeldTransaction();
    // Throws, once, the failure of a commit of held writes that another caller's write set off.
    void throwHeldFailure();

    // The rows SQLite reported changed, per table, in one transaction level (the first level
    // holds what was written outside any transaction and not yet announced).
    struct ChangedRows {
        QHash<QString, QSet<qint64>> rows;
        // Tables changed in a way not known row by row.
        QSet<QString> whole;
        void unite(const ChangedRows &inner);
    };
    static void rowChanged(void *self, int op, const char *database, const char *table, long long rowid);
    // The outermost transaction was committed: its tables are announced.
    void committed();
    // Waits for a commit under way on its thread and takes its outcome (commitHeldInBackground).
    void finishBackgroundCommit();
    struct BackgroundCommit;
    std::unique_ptr<BackgroundCommit> m_backgroundCommit;
    void markWhole(const QSet<QString> &tables);

    QString m_filePath;
    std::unique_ptr<SQLite::Database> m_db;
    // The connection's flush level once read (flushLevel); -1 until then.
    int m_flushLevel = -1;
    QHash<QString, sqlite3_stmt *> m_statementCache;
    // The transactions' own statements, kept apart from m_statementCache (never evicted).
    std::unordered_map<std::string, sqlite3_stmt *> m_transactionStatements;
    QHash<QString, QStringList> m_columnCache;
    int m_txDepth = 0;
    // Inside readTogether()'s read transaction.
    bool m_readGroup = false;
    bool m_txBroken = false;
    // The outermost level a joined write failed in after writing (0: none): it can only be
    // rolled back (joinTransaction).
    int m_failedLevel = 0;
    void failJoinedLevel(int level, qint64 changesBefore);
    qint64 totalChanges() const;
    // Writes share commits (holdCommits); the outermost transaction is theirs while m_heldOpen;
    // m_heldWriting counts the held writes under way (their statements and transactions are
    // part of the run).
    bool m_commitsHeld = false;
    bool m_heldOpen = false;
    int m_heldWriting = 0;
    std::optional<DatabaseError> m_heldFailure;
    QList<QSet<QString>> m_pendingTables;
    QList<ChangedRows> m_changedRows{ChangedRows{}};
    QHash<QString, QSet<qint64>> m_announcedRows;
    // Rows SQLite reported during the statement being run.
    qint64 m_rowsReported = 0;
    // The table SQLite named last, as SQLite wrote it and as text (a statement reports all its
    // rows of one table in a row: the name is made once for them).
    QByteArray m_reportedTableName;
    QString m_reportedTable;
    std::optional<QString> m_stockLedgerActorId;
    QueueGate m_queueGate;
    std::unique_ptr<CategoryOps> m_categories;
    std::unique_ptr<CreditBookOps> m_creditBook;
    std::unique_ptr<DashboardOps> m_dashboard;
    std::unique_ptr<DeadLetterOps> m_deadLetters;
    std::unique_ptr<InvoiceOps> m_invoices;
    std::unique_ptr<JobServiceOps> m_jobService;
    std::unique_ptr<MergeOps> m_merges;
    std::unique_ptr<ReceiptTemplateOps> m_receiptTemplates;
    std::unique_ptr<SalesOps> m_sales;
    std::unique_ptr<StockLedgerOps> m_stockLedger;
    std::unique_ptr<SyncQueueOps> m_syncQueue;
    std::unique_ptr<UnitOps> m_units;
    std::unique_ptr<VoiceDraftOps> m_voiceDrafts;
};

// One group of `db`, held with the database: the pointer keeps the whole database alive (it
// shares the database's ownership), so a screen or repository can hold only the group it uses
// and include only that group's header. None when `db` is none.
template <class Ops>
std::shared_ptr<Ops> shareGroup(const std::shared_ptr<AppDatabase> &db, Ops &(AppDatabase::*group)())
{
    return db ? std::shared_ptr<Ops>(db, &((*db).*group)()) : nullptr;
}

template <class F> auto AppDatabase::heldTransaction(F &&fn) -> decltype(fn())
{
    if (!m_commitsHeld)
        return transaction(std::forward<F>(fn));
    openHeldTransaction();
    struct Writing {
        int &count;
        explicit Writing(int &c) : count(c) { ++count; }
        ~Writing() { --count; }
    } writing(m_heldWriting);
    return transaction(std::forward<F>(fn));
}

template <class F> auto AppDatabase::joinTransaction(F &&fn) -> decltype(fn())
{
    if (m_txDepth == 0 || (m_heldOpen && m_heldWriting == 0))
        return transaction(std::forward<F>(fn));
    struct Joined {
        AppDatabase &db;
        const int level;
        const qint64 changesBefore;
        const int failures = std::uncaught_exceptions();
        ~Joined()
        {
            if (std::uncaught_exceptions() > failures)
                db.failJoinedLevel(level, changesBefore);
        }
    } joined{*this, m_txDepth, totalChanges()};
    return std::forward<F>(fn)();
}

template <class F> auto AppDatabase::readTogether(F &&fn) -> decltype(fn())
{
    if (!beginReadGroup())
        return std::forward<F>(fn)();
    struct Ending {
        AppDatabase &db;
        ~Ending() { db.endReadGroup(); }
    } ending{*this};
    return std::forward<F>(fn)();
}

template <class F> auto AppDatabase::transaction(F &&fn) -> decltype(fn())
{
    using R = decltype(fn());
    static_assert(!std::is_reference_v<R>, "a transaction returns a value, not a reference");
    beginTransaction();
    if constexpr (std::is_void_v<R>) {
        try {
            std::forward<F>(fn)();
        } catch (...) {
            rollbackTransaction();
            throw;
        }
        commitTransaction();
    } else {
        std::optional<R> result;
        try {
            result.emplace(std::forward<F>(fn)());
        } catch (...) {
            rollbackTransaction();
            throw;
        }
        commitTransaction();
        return std::move(*result);
    }
}
