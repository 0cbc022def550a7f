#include "core/storage/database/long_pull_settings.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"

#include <QDebug>

LongPullSettings::LongPullSettings(AppDatabase &db) : m_db(db), m_cache(db, LargeWriteCache::kLargeWrite)
{
    RawSql sql(db);
    sql.readRows(QStringLiteral("PRAGMA wal_autocheckpoint"), {},
                 [this](const RowReader &row) { m_logPages = row.integer(0); });
    // Off (0) or already as large: left as it is.
    if (m_logPages && (*m_logPages <= 0 || *m_logPages >= kLogPages))
        m_logPages.reset();
    if (m_logPages)
        sql.execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kLogPages));
}

LongPullSettings::~LongPullSettings()
{
    if (!m_logPages)
        return;
    try {
        RawSql sql(m_db);
        sql.execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(*m_logPages));
        // Inside a transaction the log cannot be copied; the next commit past the limit does it.
        if (!m_db.inTransaction())
            sql.readRows(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {}, [](const RowReader &) {});
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] log limit not set back:" << e.message();
    }
}
