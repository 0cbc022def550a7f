#include "core/storage/database/unflushed_commits.h"

#include "core/error/guarded.h"
#include "core/storage/database/raw_sql.h"

namespace {
constexpr int kNormal = 1;
} // namespace

UnflushedCommits::UnflushedCommits(AppDatabase &db) : m_db(db)
{
    if (db.inTransaction())
        return;
    RawSql sql(db);
    const auto level = sql.selectOne(QStringLiteral("PRAGMA synchronous"));
    const int current = level ? level->value(QStringLiteral("synchronous")).toInt() : kNormal;
    if (current <= kNormal)
        return;
    sql.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    m_restore = current;
}

UnflushedCommits::~UnflushedCommits()
{
    if (m_restore < 0)
        return;
    try {
        RawSql(m_db).execute(QStringLiteral("PRAGMA synchronous = %1").arg(m_restore));
    } catch (...) {
        // The connection is gone (closed after a failure): the next one opens at the default level.
        Guarded::logHandled(QStringLiteral("restoring the flush level"), std::current_exception());
    }
}
