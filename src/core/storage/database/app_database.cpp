#include "core/storage/database/app_database.h"

#include "core/storage/database/app_database_internal.h"

#include "core/storage/database/category_ops.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/receipt_template_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/schema.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/storage/database/voice_draft_ops.h"
#include "core/storage/private_folder.h"
#include "core/storage/storage_problem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set at the first open of the process: later opens (a second AppDatabase included) do not
// rerun the schema steps.
bool s_additiveUpgradesRan = false;

constexpr qsizetype kStatementCacheLimit = 64;

// ---- file modes ------------------------------------------------------------------------------
//
// The database holds the store's sales, customers and stock: its file and the files SQLite
// keeps beside it are the user's only. SQLite gives the log and shared-memory files the mode of
// the database file, so the database file is made (or tightened) first.

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;

void keepPrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return;
        // Created empty (an empty file is a new database to SQLite); no descriptor of an existing
        // database is opened and closed here, which would drop this process's locks on it.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateMode);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // Only what others may do is taken away: a file its user made read-only stays so.
    if (S_ISREG(info.st_mode) && (info.st_mode & 077) != 0 && ::chmod(name.constData(), info.st_mode & 0700) != 0)
        qWarning().noquote() << "[AppDatabase] cannot make" << path << "private to the user";
}

void keepDatabaseFilesPrivate(const QString &path)
{
    keepPrivate(path);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFileInfo::exists(path + suffix))
            keepPrivate(path + suffix);
    }
}

QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

void setSqliteTemporaryDirectory()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (sqlite3_temp_directory != nullptr)
        return;
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty())
        return;
    const QByteArray utf8 = QDir::toNativeSeparators(temp).toUtf8();
    sqlite3_temp_directory = sqlite3_mprintf("%s", utf8.constData());
}

// fold_text(x): x with white space trimmed at both ends and its case folded the way Qt folds
// it (all of Unicode, not ASCII only as SQLite's lower()); NULL stays NULL.
void foldText(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QByteArray folded = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).trimmed().toCaseFolded().toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// ---- the file guard --------------------------------------------------------------------------
//
// SQLite marks a database as in use with POSIX record locks, and POSIX drops every lock a
// process holds on a file at any close() of any descriptor of that file in the process (a
// file dialog's type probe is enough). Another process then finds the database unused and,
// when it closes, checkpoints and deletes the write-ahead log this process still writes its
// commits to: they are lost at the next start. The guard holds read locks of its own on the
// same bytes, as open-file-description locks, which only the guard's own descriptors
// release: on the database file the range of SQLite's shared lock, so no other process can
// take the exclusive lock it needs to delete the log; on the shared-memory file the byte
// by which SQLite's unix VFS tells whether it is the first to connect, so no other process
// resets it. One guard per file for the whole process: its descriptors close (which drops
// every lock of the process on the file) only when the last connection of the process to
// that file closes.

constexpr off_t kSharedFirst = 0x40000000 + 2; // SQLite's PENDING_BYTE + 2
constexpr off_t kSharedSize = 510;
constexpr off_t kShmDeadManSwitch = 128; // (22 + SQLITE_SHM_NLOCK) * 4 + SQLITE_SHM_NLOCK

struct FileGuard {
    QList<int> descriptors;
    int users = 0;
};

QHash<QString, FileGuard> &fileGuards()
{
    static QHash<QString, FileGuard> guards;
    return guards;
}

void holdReadLock(FileGuard &guard, const QString &path, off_t start, off_t length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << "[AppDatabase] no guard on" << path << ": cannot open it";
        return;
    }
    // Kept open even when the lock is refused: closing it would drop SQLite's own locks.
    guard.descriptors.append(fd);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0)
        qWarning().noquote() << "[AppDatabase] no guard on" << path << ": the lock was refused";
}

QString guardKey(const QString &filePath)
{
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(filePath).absoluteFilePath() : canonical;
}

void acquireFileGuard(const QString &filePath)
{
    FileGuard &guard = fileGuards()[guardKey(filePath)];
    if (guard.users++ > 0)
        return;
    holdReadLock(guard, filePath, kSharedFirst, kSharedSize);
    holdReadLock(guard, filePath + QStringLiteral("-shm"), kShmDeadManSwitch, 1);
}

void releaseFileGuard(const QString &filePath)
{
    auto it = fileGuards().find(guardKey(filePath));
    if (it == fileGuards().end() || --it->users > 0)
        return;
    for (int fd : std::as_const(it->descriptors))
        ::close(fd);
    fileGuards().erase(it);
}

} // namespace

// Hands out a prepared statement and gives it back (reset, bindings cleared) when done.
class AppDatabase::CachedStatement {
public:
    CachedStatement(AppDatabase *db, const QString &sql) : m_db(db), m_stmt(db->prepare(sql)), m_sql(sql) {}
    ~CachedStatement() { m_db->releaseStatement(m_sql, m_stmt); }
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }

private:
    AppDatabase *m_db;
    sqlite3_stmt *m_stmt;
    QString m_sql;
};

QString AppDatabase::defaultPath()
{
    static const QString path = [] {
        const QString fileName = QStringLiteral("kivo_app.sqlite");
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (data.isEmpty())
            return QString();
        const QString dataFile = QDir(data).filePath(fileName);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // (Under test, the user's real documents folder is never touched.)
        if (documents.isEmpty() || QStandardPaths::isTestModeEnabled())
            return dataFile;
        const QString documentsFile = QDir(documents).filePath(fileName);
        if (QFileInfo(documentsFile).absoluteFilePath() == QFileInfo(dataFile).absoluteFilePath())
            return dataFile;
        return moveDatabaseFile(documentsFile, dataFile) == MoveOutcome::kept ? documentsFile : dataFile;
    }();
    return path;
}

namespace {

// One statement on a raw connection; false (logged) when it fails.
bool run(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        qInfo().noquote() << "[AppDatabase] move:" << sql << "failed:" << QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// The first column of each row of a query, as text.
QStringList column(sqlite3 *db, const char *sql)
{
    QStringList out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("<error>")};
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out.append(RowReader(stmt).value(0).toString());
    sqlite3_finalize(stmt);
    return out;
}

// What the copy is checked against: the version, and the rows of every table.
QStringList contentsOf(sqlite3 *db)
{
    QStringList out = column(db, "PRAGMA user_version");
    for (const QString &table :
         column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        QString escaped = table;
        escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QByteArray sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(escaped).toUtf8();
        out.append(table + QLatin1Char('=') + column(db, sql.constData()).value(0));
    }
    return out;
}

void removeDatabaseFiles(const QString &path)
{
    for (const QString &suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QString()})
        if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix))
            qWarning().noquote() << "[AppDatabase] could not remove" << path + suffix;
}

} // namespace

AppDatabase::MoveOutcome AppDatabase::moveDatabaseFile(const QString &from, const QString &to)
{
    if (!QFileInfo::exists(from))
        return MoveOutcome::nothingToMove;
    if (QFileInfo::exists(to)) {
        qInfo().noquote() << "[AppDatabase] a database is already at" << to << "; the one at" << from
                          << "is left as it is";
        return MoveOutcome::alreadyMoved;
    }
    const QString copy = to + QStringLiteral(".moving");
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        qWarning().noquote() << "[AppDatabase] cannot make" << QFileInfo(to).absolutePath() << "; the database stays at"
                             << from;
        return MoveOutcome::kept;
    }
    removeDatabaseFiles(copy); // what an interrupted move left

    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    bool renamed = false;
    auto finish = [&](MoveOutcome outcome) {
        if (target)
            sqlite3_close(target);
        if (!renamed)
            removeDatabaseFiles(copy);
        if (source)
            sqlite3_close(source);
        return outcome;
    };
    // Exclusive from the first read on: refused while any other connection has the file open.
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &source, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        !run(source, "PRAGMA locking_mode = EXCLUSIVE") || !run(source, "SELECT count(*) FROM sqlite_master") ||
        !run(source, "BEGIN EXCLUSIVE") || !run(source, "COMMIT")) {
        qInfo().noquote() << "[AppDatabase] the database at" << from << "is in use or unreadable; it stays there";
        return finish(MoveOutcome::kept);
    }
    if (!run(source, "PRAGMA wal_checkpoint(TRUNCATE)"))
        return finish(MoveOutcome::kept);

    sqlite3_backup *backup = nullptr;
    keepPrivate(copy);
    const bool copied = sqlite3_open_v2(QFile::encodeName(copy).constData(), &target,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
                        (backup = sqlite3_backup_init(target, "main", source, "main")) != nullptr &&
                        sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    if (backup && sqlite3_backup_finish(backup) != SQLITE_OK) {
        qWarning().noquote() << "[AppDatabase] copying the database to" << copy << "failed";
        return finish(MoveOutcome::kept);
    }
    // The copy is a plain file with no log of its own until the application opens it.
    if (!copied || !run(target, "PRAGMA journal_mode = DELETE")) {
        qWarning().noquote() << "[AppDatabase] copying the database to" << copy << "failed";
        return finish(MoveOutcome::kept);
    }
    sqlite3_close(target);
    target = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &target, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        column(target, "PRAGMA integrity_check") != QStringList{QStringLiteral("ok")} ||
        contentsOf(target) != contentsOf(source)) {
        qWarning().noquote() << "[AppDatabase] the copy at" << copy << "does not match; the database stays at" << from;
        return finish(MoveOutcome::kept);
    }
    sqlite3_close(target);
    target = nullptr;
    if (QFileInfo::exists(copy + QStringLiteral("-wal")) || !QFile::rename(copy, to)) {
        qWarning().noquote() << "[AppDatabase] the copy could not become" << to << "; the database stays at" << from;
        return finish(MoveOutcome::kept);
    }
    renamed = true;
    // Removed while the exclusive lock still keeps every other connection out.
    removeDatabaseFiles(from);
    qInfo().noquote() << "[AppDatabase] moved the database from" << from << "to" << to;
    return finish(MoveOutcome::moved);
}

AppDatabase::AppDatabase(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_categories(std::make_unique<CategoryOps>(*this)),
      m_creditBook(std::make_unique<CreditBookOps>(*this)), m_dashboard(std::make_unique<DashboardOps>(*this)),
      m_deadLetters(std::make_unique<DeadLetterOps>(*this)), m_invoices(std::make_unique<InvoiceOps>(*this)),
      m_jobService(std::make_unique<JobServiceOps>(*this)), m_merges(std::make_unique<MergeOps>(*this)),
      m_receiptTemplates(std::make_unique<ReceiptTemplateOps>(*this)), m_sales(std::make_unique<SalesOps>(*this)),
      m_stockLedger(std::make_unique<StockLedgerOps>(*this)), m_syncQueue(std::make_unique<SyncQueueOps>(*this)),
      m_units(std::make_unique<UnitOps>(*this)), m_voiceDrafts(std::make_unique<VoiceDraftOps>(*this))
{
}

AppDatabase::~AppDatabase()
{
    if (m_backgroundCommit)
        m_backgroundCommit->outcome.waitForFinished();
    finalizeCache();
    closeConnection();
}

void AppDatabase::resetAdditiveUpgradesForTesting()
{
    s_additiveUpgradesRan = false;
}

void AppDatabase::setStockLedgerActorId(const std::optional<QString> &id)
{
    if (id && !id->isEmpty())
        m_stockLedgerActorId = id;
    else
        m_stockLedgerActorId.reset();
}

// ---- opening ---------------------------------------------------------------------------------

SQLite::Database &AppDatabase::connection()
{
    if (m_backgroundCommit)
        finishBackgroundCommit();
    if (!m_db)
        open();
    return *m_db;
}

void AppDatabase::open()
{
    if (m_filePath.isEmpty())
        throw DatabaseError(QStringLiteral("cannot open the local database: no data folder was found"));
    setSqliteTemporaryDirectory();
    const QFileInfo info(m_filePath);
    makeDataFolderPrivate(info.absolutePath()); // a failure shows as SQLite's own open error below
    keepDatabaseFilesPrivate(m_filePath);

    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(m_filePath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                busyTimeoutMs);
        // Reading the schema proves the file is a readable database before anything is written.
        db->execAndGet("SELECT count(*) FROM sqlite_master");
        const int stored = db->execAndGet("PRAGMA user_version").getInt();
        if (stored == 0) {
            // A new file is built in one transaction (each failing step statement still undoes
            // only itself), so that it is not synced to disk once per statement. Should the
            // process stop midway, nothing stays and the next open starts the file afresh.
            db->exec("BEGIN IMMEDIATE");
            Schema::createTypedTables(*db);
            Schema::runAdditiveUpgrades(*db, 0);
            if (sqlite3_get_autocommit(db->getHandle()))
                throw SQLite::Exception("the new schema could not be written", SQLITE_ERROR);
            db->exec("COMMIT");
        } else if (stored != schemaVersion) {
            Schema::runAdditiveUpgrades(*db, stored);
        }
        if (sqlite3_create_function_v2(db->getHandle(), "fold_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                       foldText, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw SQLite::Exception(db->getHandle(), SQLITE_ERROR);
        sqlite3_update_hook(db->getHandle(), &AppDatabase::rowChanged, this);
        db->exec("PRAGMA foreign_keys = ON");
        db->exec("PRAGMA journal_mode = WAL");
        if (!s_additiveUpgradesRan) {
            s_additiveUpgradesRan = true;
            Schema::runAdditiveUpgrades(*db, 0);
        }
        if (stored != schemaVersion)
            db->exec("PRAGMA user_version = " + std::to_string(schemaVersion));
        // A read, so that the shared-memory file exists before the guard takes it.
        db->execAndGet("SELECT count(*) FROM sqlite_master");
    } catch (const SQLite::Exception &e) {
        // The half-opened connection closes with `db`; the next query opens afresh. When SQLite
        // could not even make the connection, trying to write into the folder tells why.
        int systemError = db ? AppDatabaseFailures::systemErrorOf(db->getHandle(), e.getErrorCode()) : 0;
        if (systemError == 0)
            systemError = folderWriteError(info.absolutePath());
        throw AppDatabaseFailures::toError(e, QStringLiteral("cannot open the local database %1").arg(m_filePath),
                                           systemError);
    }
    m_db = std::move(db);
    m_flushLevel = -1;
    acquireFileGuard(m_filePath);
}

StorageProblem AppDatabase::writeProblem()
{
    settleHeldWrites();
    if (m_filePath.isEmpty() || m_txDepth > 0)
        return StorageProblem::none;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    QDir().mkpath(folder);
    if (const StorageProblem problem = folderWriteProblem(folder, minimumFreeBytes); problem != StorageProblem::none)
        return problem;
    try {
        SQLite::Database &db = connection();
        // A file the user may not write is opened read-only, and a write lock is granted on it.
        if (sqlite3_db_readonly(db.getHandle(), "main") == 1) {
            qInfo().noquote() << "[AppDatabase] a write would fail:" << m_filePath << "is read-only";
            return StorageProblem::noPermission;
        }
        try {
            db.exec("BEGIN IMMEDIATE");
            db.exec("ROLLBACK");
            const qint64 pages = db.execAndGet("PRAGMA page_count").getInt64();
            const qint64 limit = db.execAndGet("PRAGMA max_page_count").getInt64();
            const qint64 unused = db.execAndGet("PRAGMA freelist_count").getInt64();
            if (limit - pages + unused <= 0)
                return StorageProblem::noSpace;
        } catch (const SQLite::Exception &e) {
            if (!sqlite3_get_autocommit(db.getHandle()))
                db.tryExec("ROLLBACK");
            throw AppDatabaseFailures::toError(e, QStringLiteral("cannot begin a write"), db);
        }
    } catch (const DatabaseError &e) {
        qInfo().noquote() << "[AppDatabase] a write would fail:" << e.message();
        return storageProblemOf(e);
    }
    return StorageProblem::none;
}

void AppDatabase::closeConnection()
{
    if (!m_db)
        return;
    // The guard goes first: the process's last connection to the file checkpoints the log
    // into the database file as it closes, which needs the lock the guard would refuse.
    releaseFileGuard(m_filePath);
    m_db.reset();
    m_flushLevel = -1;
}

void AppDatabase::close()
{
    settleHeldWrites();
    if (m_txDepth > 0)
        throw DatabaseError(QStringLiteral("cannot close the local database inside a transaction"));
    finalizeCache();
    m_columnCache.clear();
    closeConnection();
}

// ---- statements ------------------------------------------------------------------------------

void AppDatabase::fail(const QString &what, int rc)
{
    sqlite3 *handle = m_db ? m_db->getHandle() : nullptr;
    const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
    const int extended = handle ? sqlite3_extended_errcode(handle) : rc;
    throw DatabaseError(what + QStringLiteral(": ") + message, rc & 0xff, extended,
                        AppDatabaseFailures::systemErrorOf(handle, rc));
}

sqlite3_stmt *AppDatabase::prepare(const QString &sql)
{
    SQLite::Database &db = connection();
    if (m_heldOpen && !m_heldWriting && sqlite3_get_autocommit(db.getHandle()))
        settleHeldWrites(); // SQLite gave up the held run's transaction: the run learns it, others go on
    if (m_txDepth > 0 && sqlite3_get_autocommit(db.getHandle())) {
        // SQLite gave up the transaction after a severe failure inside it: refuse further work
        // until the caller's transaction has unwound, so nothing is committed piecemeal.
        m_txBroken = true;
        throw DatabaseError(QStringLiteral("the transaction was rolled back after an earlier failure"));
    }
    if (sqlite3_stmt *cached = m_statementCache.take(sql)) {
        if (m_readGroup && !sqlite3_stmt_readonly(cached)) {
            releaseStatement(sql, cached);
            throw DatabaseError(QStringLiteral("a write inside a group of reads: \"%1\"").arg(sql));
        }
        if (m_heldOpen && !m_heldWriting && !sqlite3_stmt_readonly(cached))
            settleHeldWrites(); // another caller's write: what the held run wrote is committed first
        return cached;          // taken out while in use, so a nested use of the same text prepares its own
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.getHandle(), utf8.constData(), int(utf8.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(QStringLiteral("cannot prepare \"%1\"").arg(sql), rc);
    }
    if (!stmt)
        throw DatabaseError(QStringLiteral("no statement in \"%1\"").arg(sql));
    if (m_readGroup && !sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        throw DatabaseError(QStringLiteral("a write inside a group of reads: \"%1\"").arg(sql));
    }
    if (m_heldOpen && !m_heldWriting && !sqlite3_stmt_readonly(stmt))
        settleHeldWrites(); // as above
    if (tail && *tail) {
        // Only blanks, semicolons and comments may follow the statement.
        sqlite3_stmt *next = nullptr;
        const int tailRc = sqlite3_prepare_v2(db.getHandle(), tail, -1, &next, nullptr);
        const bool more = tailRc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(stmt);
            throw DatabaseError(QStringLiteral("one statement at a time: \"%1\"").arg(sql));
        }
    }
    return stmt;
}

void AppDatabase::releaseStatement(const QString &sql, sqlite3_stmt *stmt)
{
    if (!stmt)
        return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!m_db || m_statementCache.contains(sql) || m_statementCache.size() >= kStatementCacheLimit) {
        sqlite3_finalize(stmt);
        return;
    }
    m_statementCache.insert(sql, stmt);
}

void AppDatabase::finalizeCache()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statementCache))
        sqlite3_finalize(stmt);
    m_statementCache.clear();
    for (const auto &[sql, stmt] : m_transactionStatements)
        sqlite3_finalize(stmt);
    m_transactionStatements.clear();
}

void AppDatabase::bindAll(sqlite3_stmt *stmt, const QVariantList &args, const QString &sql)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != args.size())
        throw DatabaseError(QStringLiteral("\"%1\" takes %2 values, %3 given").arg(sql).arg(expected).arg(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        const QVariant &v = args.at(i);
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, index, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const qulonglong value = v.toULongLong();
                if (value > qulonglong(std::numeric_limits<qint64>::max()))
                    throw DatabaseError(QStringLiteral("value %1 of \"%2\" is too large").arg(index).arg(sql));
                rc = sqlite3_bind_int64(stmt, index, qint64(value));
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, index, v.toDouble());
                break;
            case QMetaType::QString: {
                const QByteArray utf8 = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc =
                    sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default:
                throw DatabaseError(QStringLiteral("value %1 of \"%2\" has a type that cannot be stored (%3)")
                                        .arg(index)
                                        .arg(sql, QString::fromLatin1(v.metaType().name())));
            }
        }
        if (rc != SQLITE_OK)
            fail(QStringLiteral("cannot bind value %1 of \"%2\"").arg(index).arg(sql), rc);
    }
}

QList<QVariantMap> AppDatabase::select(const QString &sql, const QVariantList &args)
{
    QStringList names;
    QList<QVariantMap> rows;
    readRows(sql, args, [&](const RowReader &reader) {
        const int columns = reader.columnCount();
        if (names.size() != columns) {
            names.clear();
            for (int i = 0; i < columns; ++i)
                names << reader.columnName(i);
        }
        QVariantMap row;
        for (int i = 0; i < columns; ++i)
            row.insert(names.at(i), reader.value(i));
        rows.append(std::move(row));
    });
    return rows;
}

void AppDatabase::readRows(const QString &sql, const QVariantList &args,
                           const std::function<void(const RowReader &)> &row)
{
    CachedStatement statement(this, sql);
    sqlite3_stmt *stmt = statement.get();
    bindAll(stmt, args, sql);
    const RowReader reader(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(QStringLiteral("query failed \"%1\"").arg(sql), rc);
        row(reader);
    }
}

std::optional<QVariantMap> AppDatabase::selectOne(const QString &sql, const QVariantList &args)
{
    QList<QVariantMap> rows = select(sql, args);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.first());
}

int AppDatabase::execute(const QString &sql, const QVariantList &args, const QSet<QString> &changedTables)
{
    int changes = 0;
    {
        CachedStatement statement(this, sql);
        sqlite3_stmt *stmt = statement.get();
        bindAll(stmt, args, sql);
        m_rowsReported = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("statement failed \"%1\"").arg(sql), rc);
        changes = sqlite3_changes(m_db->getHandle());
    }
    const QStringView head = QStringView(sql).trimmed();
    const bool schemaChange = head.startsWith(QLatin1String("ALTER"), Qt::CaseInsensitive) ||
                              head.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive) ||
                              head.startsWith(QLatin1String("DROP"), Qt::CaseInsensitive);
    if (schemaChange)
        m_columnCache.clear();
    // SQLite reports no row of a DELETE without WHERE (the truncate optimisation): more rows
    // changed than reported means the statement's tables changed throughout.
    if (schemaChange || qint64(changes) > m_rowsReported)
        markWhole(changedTables);
    announce(changedTables);
    return changes;
}

QString AppDatabase::checkedTable(const QString &table)
{
    if (columnsOf(table).isEmpty())
        throw DatabaseError(QStringLiteral("no table named \"%1\"").arg(table));
    return quoted(table);
}

void AppDatabase::insertMap(const QString &table, const QVariantMap &columns, InsertMode mode)
{
    const QString target = checkedTable(table);
    const QStringList known = columnsOf(table);
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        if (!known.contains(it.key()))
            throw DatabaseError(QStringLiteral("table \"%1\" has no column \"%2\"").arg(table, it.key()));
        names << quoted(it.key());
        marks << QStringLiteral("?");
        values << it.value();
    }
    QString verb = QStringLiteral("INSERT");
    if (mode == InsertMode::InsertOrReplace)
        verb = QStringLiteral("INSERT OR REPLACE");
    else if (mode == InsertMode::InsertOrIgnore)
        verb = QStringLiteral("INSERT OR IGNORE");
    const QString sql =
        names.isEmpty() ? QStringLiteral("%1 INTO %2 DEFAULT VALUES").arg(verb, target)
                        : QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
                              .arg(verb, target, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    execute(sql, values, {table});
}

int AppDatabase::updateMap(const QString &table, const QVariantMap &set, const QString &whereSql,
                           const QVariantList &whereArgs)
{
    const QString target = checkedTable(table);
    if (set.isEmpty())
        return 0;
    const QStringList known = columnsOf(table);
    QStringList assignments;
    QVariantList values;
    for (auto it = set.cbegin(); it != set.cend(); ++it) {
        if (!known.contains(it.key()))
            throw DatabaseError(QStringLiteral("table \"%1\" has no column \"%2\"").arg(table, it.key()));
        assignments << quoted(it.key()) + QStringLiteral(" = ?");
        values << it.value();
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(target, assignments.join(QStringLiteral(", ")));
    if (!whereSql.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE ") + whereSql;
    values += whereArgs;
    return execute(sql, values, {table});
}

QSet<QString> AppDatabase::tableNames()
{
    QSet<QString> names;
    const auto rows = select(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
    for (const QVariantMap &row : rows)
        names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

QStringList AppDatabase::columnsOf(const QString &table)
{
    connection();
    const auto cached = m_columnCache.constFind(table);
    if (cached != m_columnCache.cend())
        return *cached;
    QStringList columns;
    const auto rows = select(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    for (const QVariantMap &row : rows)
        columns << row.value(QStringLiteral("name")).toString();
    if (!columns.isEmpty())
        m_columnCache.insert(table, columns);
    return columns;
}

// ---- store wipe ------------------------------------------------------------------------------

void AppDatabase::wipeStoreData(const QString &storeId)
{
    static const QStringList storeTables = {
        QStringLiteral("local_sales"),           QStringLiteral("local_service_jobs"),
        QStringLiteral("local_products"),        QStringLiteral("local_services"),
        QStringLiteral("local_expenses"),        QStringLiteral("pending_sales"),
        QStringLiteral("customers_table"),       QStringLiteral("credit_transactions_table"),
        QStringLiteral("credit_payments_table"), QStringLiteral("change_ious_table"),
        QStringLiteral("sale_receipt_numbers"),
    };
    transaction([&] {
        execute(QStringLiteral("DELETE FROM local_sale_items WHERE sale_id IN "
                               "(SELECT id FROM local_sales WHERE store_id = ?)"),
                {storeId}, {QStringLiteral("local_sale_items")});
        execute(QStringLiteral("DELETE FROM local_service_job_items WHERE job_id IN "
                               "(SELECT id FROM local_service_jobs WHERE store_id = ?)"),
                {storeId}, {QStringLiteral("local_service_job_items")});
        execute(QStringLiteral("DELETE FROM local_service_job_payments WHERE job_id IN "
                               "(SELECT id FROM local_service_jobs WHERE store_id = ?)"),
                {storeId}, {QStringLiteral("local_service_job_payments")});
        // The stock history of the store's products goes before the products themselves.
        execute(QStringLiteral("DELETE FROM stock_history WHERE product_id IN "
                               "(SELECT id FROM local_products WHERE store_id = ?)"),
                {storeId}, {QStringLiteral("stock_history")});
        for (const QString &table : storeTables)
            execute(QStringLiteral("DELETE FROM %1 WHERE store_id = ?").arg(quoted(table)), {storeId}, {table});
        // Only the store's own queued uploads; other stores' unsent changes stay.
        execute(QStringLiteral("DELETE FROM sync_queue WHERE "
                               "(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.storeId') END) = ?"),
                {storeId}, {QStringLiteral("sync_queue")});
    });
}
