#include "core/storage/database/unflushed_commits.h"

#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"

namespace {
constexpr int kNormal = 1;
} // namespace

UnflushedCommits::UnflushedCommits(AppDatabase &db) : m_db(db)
{
    if (db.inTransaction())
        return;
    const int current = db.flushLevel();
    if (current <= kNormal)
        return;
    db.setFlushLevel(kNormal);
    m_restore = current;
}

UnflushedCommits::~UnflushedCommits()
{
    if (m_restore < 0)
        return;
    try {
        m_db.setFlushLevel(m_restore);
    } catch (...) {
        // The connection is gone (closed after a failure): the next one opens at the default level.
        Guarded::logHandled(QStringLiteral("restoring the flush level"), std::current_exception());
    }
}
