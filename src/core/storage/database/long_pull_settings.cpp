#include "core/storage/database/long_pull_settings.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFuture>
#include <QThreadPool>
#include <SQLiteCpp/SQLiteCpp.h>
#include <qcoro/qcorofuture.h>

namespace {

// Copies what the log of the database file `path` holds into the file (a passive checkpoint: it
// waits on no reader or writer, and the commits of the connection that wrote them go on meanwhile)
// on a thread of the pool, through a connection of its own: the disk is written and synced there,
// not on the thread of the window. A failure is logged (on the thread of the application); the
// next commit past the log's limit copies the log then.
void copyLogAway(const QString &path)
{
    QThreadPool::globalInstance()->start([file = path.toStdString()] {
        QString failure;
        try {
            SQLite::Database db(file, SQLite::OPEN_READWRITE);
            SQLite::Statement checkpoint(db, "PRAGMA wal_checkpoint(PASSIVE)");
            checkpoint.executeStep();
        } catch (const SQLite::Exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty())
            return;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [failure] {
                qWarning().noquote() << "[AppDatabase] the log was not copied into the database:" << failure;
            });
    });
}

} // namespace

LongPullSettings::LongPullSettings(AppDatabase &db, qsizetype rowsPerCommit)
    : m_db(db), m_cache(db, LargeWriteCache::kLargeWrite), m_rowsPerCommit(std::max<qsizetype>(rowsPerCommit, 1))
{
    RawSql sql(db);
    sql.readRows(QStringLiteral("PRAGMA wal_autocheckpoint"), {},
                 [this](const RowReader &row) { m_logPages = row.integer(0); });
    // Off (0) or already as large: left as it is.
    if (m_logPages && (*m_logPages <= 0 || *m_logPages >= kLogPages))
        m_logPages.reset();
    if (m_logPages)
        sql.execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kLogPages));
    // Each held write is a savepoint, which keeps the pages it changes as they were before it in
    // a journal of its own: in memory, not in a temporary file written page by page.
    if (!db.inTransaction()) {
        sql.readRows(QStringLiteral("PRAGMA temp_store"), {},
                     [this](const RowReader &row) { m_tempStore = row.integer(0); });
        if (m_tempStore == kTempStoreMemory)
            m_tempStore.reset();
        else
            sql.execute(QStringLiteral("PRAGMA temp_store = %1").arg(kTempStoreMemory));
    }
    db.holdCommits();
}

bool LongPullSettings::wrote(qsizetype rows)
{
    m_uncommitted += rows;
    return m_uncommitted >= m_rowsPerCommit;
}

QCoro::Task<> LongPullSettings::commit()
{
    m_uncommitted = 0;
    QFuture<void> committing = m_db.commitHeldInBackground();
    co_await std::move(committing);
    // Its outcome: a failure throws here.
    m_db.commitHeld();
}

QCoro::Task<> LongPullSettings::finish()
{
    auto committing = commit();
    co_await std::move(committing);
    m_db.releaseHeldCommits();
}

LongPullSettings::~LongPullSettings()
{
    if (m_db.holdsCommits()) {
        try {
            m_db.releaseHeldCommits();
        } catch (const DatabaseError &e) {
            qWarning().noquote() << "[AppDatabase] the rows a pull wrote last were not kept:" << e.message();
        }
    }
    if (m_tempStore && !m_db.inTransaction()) {
        try {
            RawSql(m_db).execute(QStringLiteral("PRAGMA temp_store = %1").arg(*m_tempStore));
        } catch (const DatabaseError &e) {
            qWarning().noquote() << "[AppDatabase] temporary storage not set back:" << e.message();
        }
    }
    if (!m_logPages)
        return;
    try {
        RawSql(m_db).execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(*m_logPages));
        // Inside a transaction the log cannot be copied; the next commit past the limit does it.
        if (!m_db.inTransaction())
            copyLogAway(m_db.filePath());
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] log limit not set back:" << e.message();
    }
}
