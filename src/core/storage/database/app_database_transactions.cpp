// The database's transactions: nesting, held commits (a pull's writes committed in the
// background), the rows each write changed and the announcement of the tables it touched.
#include "core/storage/database/app_database.h"

#include "core/storage/database/app_database_internal.h"

#include "core/storage/storage_problem.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace {

// The thread that held writes are committed on: one, so that commits never run side by side.
QThreadPool &commitThread()
{
    static QThreadPool pool;
    static const bool one = (pool.setMaxThreadCount(1), true);
    Q_UNUSED(one);
    return pool;
}

} // namespace

// ---- transactions ----------------------------------------------------------------------------

void AppDatabase::ChangedRows::unite(const ChangedRows &inner)
{
    for (auto it = inner.rows.cbegin(); it != inner.rows.cend(); ++it) {
        if (whole.contains(it.key()))
            continue;
        QSet<qint64> &kept = rows[it.key()];
        kept.unite(it.value());
        if (kept.size() > maxRowsKept) {
            rows.remove(it.key());
            whole.insert(it.key());
        }
    }
    for (const QString &table : inner.whole) {
        rows.remove(table);
        whole.insert(table);
    }
}

void AppDatabase::rowChanged(void *self, int, const char *database, const char *table, long long rowid)
{
    auto *db = static_cast<AppDatabase *>(self);
    ++db->m_rowsReported;
    if (qstrcmp(database, "main") != 0)
        return;
    ChangedRows &level = db->m_changedRows.last();
    if (db->m_reportedTableName != table) {
        db->m_reportedTableName = table;
        db->m_reportedTable = QString::fromUtf8(table);
    }
    const QString &name = db->m_reportedTable;
    if (level.whole.contains(name))
        return;
    QSet<qint64> &rows = level.rows[name];
    rows.insert(qint64(rowid));
    if (rows.size() > maxRowsKept) {
        level.rows.remove(name);
        level.whole.insert(name);
    }
}

void AppDatabase::markWhole(const QSet<QString> &tables)
{
    ChangedRows &level = m_changedRows.last();
    for (const QString &table : tables) {
        level.rows.remove(table);
        level.whole.insert(table);
    }
}

void AppDatabase::announce(const QSet<QString> &tables)
{
    if (tables.isEmpty())
        return;
    if (m_txDepth > 0) {
        m_pendingTables.last().unite(tables);
        return;
    }
    // The rows of these tables reported since their last announcement go with this one.
    ChangedRows &outside = m_changedRows.first();
    QHash<QString, QSet<qint64>> rows;
    for (const QString &table : tables) {
        if (!outside.whole.remove(table)) {
            auto it = outside.rows.find(table);
            if (it != outside.rows.end() && !it->isEmpty())
                rows.insert(table, std::move(*it));
        }
        outside.rows.remove(table);
    }
    // A listener writing in turn announces inside this emission: each sees its own rows.
    QHash<QString, QSet<qint64>> previous = std::exchange(m_announcedRows, std::move(rows));
    emit tablesChanged(tables);
    m_announcedRows = std::move(previous);
}

void AppDatabase::holdCommits()
{
    finishBackgroundCommit();
    if (m_txDepth > 0 && !m_heldOpen)
        return; // inside another caller's transaction: its commit is the one
    m_commitsHeld = true;
    m_heldFailure.reset();
}

void AppDatabase::openHeldTransaction()
{
    finishBackgroundCommit();
    throwHeldFailure();
    if (m_heldOpen || m_txDepth > 0)
        return; // already open, or inside another caller's transaction (which then holds the writes)
    beginTransaction();
    m_heldOpen = true;
}

void AppDatabase::settleHeldWrites()
{
    finishBackgroundCommit();
    if (!m_heldOpen || m_heldWriting > 0)
        return;
    m_heldOpen = false;
    try {
        commitTransaction();
    } catch (const DatabaseError &e) {
        // The held writes are gone. Whatever asked for the commit goes on (another caller's
        // write is not theirs to fail); the run learns it at its next held write or commit.
        qWarning().noquote() << "[AppDatabase] held writes were not committed:" << e.message();
        m_heldFailure.emplace(e);
    }
}

void AppDatabase::throwHeldFailure()
{
    if (!m_heldFailure)
        return;
    const DatabaseError failure = *m_heldFailure;
    m_heldFailure.reset();
    throw failure;
}

void AppDatabase::commitHeld()
{
    if (m_heldWriting > 0)
        throw DatabaseError(QStringLiteral("held writes cannot be committed from inside one of them"));
    settleHeldWrites();
    throwHeldFailure();
}

void AppDatabase::releaseHeldCommits()
{
    m_commitsHeld = false;
    commitHeld();
}

QFuture<void> AppDatabase::commitHeldInBackground()
{
    if (m_heldWriting > 0)
        throw DatabaseError(QStringLiteral("held writes cannot be committed from inside one of them"));
    finishBackgroundCommit();
    throwHeldFailure();
    // Nothing held, or a transaction SQLite gave up: the commit on this thread says what there is.
    if (!m_heldOpen || !m_db || m_txDepth != 1 || m_txBroken || sqlite3_get_autocommit(m_db->getHandle())) {
        commitHeld();
        return QtFuture::makeReadyFuture();
    }
    m_heldOpen = false;
    sqlite3 *handle = m_db->getHandle();
    m_backgroundCommit = std::make_unique<BackgroundCommit>();
    m_backgroundCommit->outcome = QtConcurrent::run(&commitThread(), [handle] {
        BackgroundCommit::Outcome outcome;
        outcome.code = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        if (outcome.code != SQLITE_OK)
            outcome.message = QString::fromUtf8(sqlite3_errmsg(handle));
        return outcome;
    });
    return QFuture<void>(m_backgroundCommit->outcome);
}

void AppDatabase::finishBackgroundCommit()
{
    if (!m_backgroundCommit)
        return;
    const std::unique_ptr<BackgroundCommit> commit = std::move(m_backgroundCommit);
    commit->outcome.waitForFinished();
    const BackgroundCommit::Outcome outcome = commit->outcome.result();
    if (outcome.code == SQLITE_OK) {
        committed();
        return;
    }
    // As a held commit that failed on this thread: the held writes are gone, and the run learns
    // it at its next held write or commit.
    const DatabaseError error(QStringLiteral("cannot commit: ") + outcome.message, outcome.code & 0xff, outcome.code);
    rollbackTransaction();
    qWarning().noquote() << "[AppDatabase] held writes were not committed:" << error.message();
    m_heldFailure.emplace(error);
}

bool AppDatabase::beginReadGroup()
{
    if (m_readGroup || m_txDepth > 0 || m_heldOpen || m_backgroundCommit)
        return false;
    SQLite::Database &db = connection();
    if (!sqlite3_get_autocommit(db.getHandle()))
        return false;
    try {
        runTransactionStatement(db, "BEGIN");
    } catch (const SQLite::Exception &e) {
        throw AppDatabaseFailures::toError(e, QStringLiteral("cannot begin a read"), db);
    }
    m_readGroup = true;
    return true;
}

void AppDatabase::endReadGroup() noexcept
{
    m_readGroup = false;
    if (!m_db || sqlite3_get_autocommit(m_db->getHandle()))
        return;
    try {
        // Nothing was written: the end of a read transaction has nothing to flush.
        runTransactionStatement(*m_db, "COMMIT");
    } catch (const SQLite::Exception &) {
        m_db->tryExec("ROLLBACK");
    }
}

void AppDatabase::beginTransaction()
{
    if (m_readGroup)
        throw DatabaseError(QStringLiteral("a write cannot begin inside a group of reads"));
    settleHeldWrites();
    SQLite::Database &db = connection();
    try {
        if (m_txDepth == 0) {
            runTransactionStatement(db, "BEGIN IMMEDIATE");
            m_txBroken = false;
        } else {
            runTransactionStatement(db, "SAVEPOINT kivo_sp_" + std::to_string(m_txDepth));
        }
    } catch (const SQLite::Exception &e) {
        throw AppDatabaseFailures::toError(e, QStringLiteral("cannot begin a transaction"), db);
    }
    ++m_txDepth;
    m_pendingTables.append(QSet<QString>());
    m_changedRows.append(ChangedRows{});
}

void AppDatabase::runTransactionStatement(SQLite::Database &db, const std::string &sql)
{
    sqlite3 *handle = db.getHandle();
    auto it = m_transactionStatements.find(sql);
    if (it == m_transactionStatements.end()) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            SQLite::Exception failure(handle, rc);
            sqlite3_finalize(stmt);
            throw failure;
        }
        it = m_transactionStatements.emplace(sql, stmt).first;
    }
    const int rc = sqlite3_step(it->second);
    if (rc != SQLITE_DONE) {
        SQLite::Exception failure(handle, rc);
        sqlite3_reset(it->second);
        throw failure;
    }
    sqlite3_reset(it->second);
}

int AppDatabase::flushLevel()
{
    SQLite::Database &db = connection();
    if (m_flushLevel < 0)
        m_flushLevel = db.execAndGet("PRAGMA synchronous").getInt();
    return m_flushLevel;
}

void AppDatabase::setFlushLevel(int level)
{
    if (level < 0 || level > 3)
        throw DatabaseError(QStringLiteral("no flush level %1").arg(level));
    if (m_txDepth > 0)
        throw DatabaseError(QStringLiteral("the flush level cannot change inside a transaction"));
    SQLite::Database &db = connection();
    if (level == m_flushLevel)
        return;
    // Run as text each time: SQLite applies this setting when the statement is prepared, so a
    // kept statement would be prepared again at each run anyway.
    const std::string sql = "PRAGMA synchronous = " + std::to_string(level);
    const int rc = sqlite3_exec(db.getHandle(), sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("cannot set the flush level to %1").arg(level), rc);
    m_flushLevel = level;
}

qint64 AppDatabase::totalChanges() const
{
    return m_db ? sqlite3_total_changes64(m_db->getHandle()) : 0;
}

void AppDatabase::failJoinedLevel(int level, qint64 changesBefore)
{
    if (totalChanges() == changesBefore)
        return; // nothing written: nothing to undo
    if (m_failedLevel == 0 || level < m_failedLevel)
        m_failedLevel = level;
}

void AppDatabase::commitTransaction()
{
    SQLite::Database &db = *m_db;
    if (m_failedLevel != 0 && m_failedLevel >= m_txDepth) {
        // A write joined this level and failed part way: none of it may be committed.
        rollbackTransaction();
        throw DatabaseError(QStringLiteral("the transaction was rolled back after a failed write inside it"));
    }
    if (m_txDepth > 1) {
        const std::string name = "kivo_sp_" + std::to_string(m_txDepth - 1);
        try {
            runTransactionStatement(db, "RELEASE " + name);
        } catch (const SQLite::Exception &e) {
            const DatabaseError error =
                AppDatabaseFailures::toError(e, QStringLiteral("cannot release a savepoint"), db);
            rollbackTransaction();
            throw error;
        }
        --m_txDepth;
        const QSet<QString> inner = m_pendingTables.takeLast();
        m_pendingTables.last().unite(inner);
        const ChangedRows innerRows = m_changedRows.takeLast();
        m_changedRows.last().unite(innerRows);
        return;
    }
    if (m_txBroken || sqlite3_get_autocommit(db.getHandle())) {
        // SQLite ended the transaction itself after a failure inside it.
        rollbackTransaction();
        throw DatabaseError(QStringLiteral("the transaction was rolled back after an earlier failure"));
    }
    try {
        runTransactionStatement(db, "COMMIT");
    } catch (const SQLite::Exception &e) {
        const DatabaseError error = AppDatabaseFailures::toError(e, QStringLiteral("cannot commit"), db);
        rollbackTransaction();
        throw error;
    }
    committed();
}

void AppDatabase::committed()
{
    m_txDepth = 0;
    const QSet<QString> written = m_pendingTables.takeLast();
    m_pendingTables.clear();
    const ChangedRows rows = m_changedRows.takeLast();
    m_changedRows.resize(1);
    m_changedRows.first().unite(rows);
    announce(written);
}

void AppDatabase::rollbackTransaction()
{
    if (m_txDepth == 0)
        return;
    sqlite3 *handle = m_db ? m_db->getHandle() : nullptr;
    if (m_failedLevel >= m_txDepth)
        m_failedLevel = 0; // the failed writes are undone with their level
    if (m_txDepth > 1) {
        const std::string name = "kivo_sp_" + std::to_string(m_txDepth - 1);
        if (handle && !sqlite3_get_autocommit(handle)) {
            m_db->tryExec("ROLLBACK TO " + name);
            m_db->tryExec("RELEASE " + name);
        } else {
            m_txBroken = true;
        }
        --m_txDepth;
        m_pendingTables.removeLast();
        m_changedRows.removeLast();
        return;
    }
    if (handle && !sqlite3_get_autocommit(handle))
        m_db->tryExec("ROLLBACK");
    m_txDepth = 0;
    m_txBroken = false;
    m_pendingTables.clear();
    m_changedRows.resize(1);
}
