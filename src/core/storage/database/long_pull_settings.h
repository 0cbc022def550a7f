#pragma once

#include "core/storage/database/merge_ops.h"

#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Held for the length of a pull that writes many rows in many transactions one after another
// (the first pull of a large catalogue). Each of those writes touches pages all over the
// products' indexes; with SQLite's defaults the connection reads them again for each write (its
// page cache holds a few of them) and copies the log into the database after nearly every write
// (the log reaches its limit of 1,000 pages), each page again and again. Meanwhile the connection
// keeps a page cache as large as LargeWriteCache's and lets the log grow to kLogPages before it
// is copied, so that a page written by many writes is copied once: the log of the first pull of
// 100,000 products stays below it, and none of its commits waits on a copy. Both come back when it
// goes, whether the pull ended, failed or was dropped, and what the log holds is then copied into
// the database on a thread of the pool, through a connection of its own (a passive checkpoint: it
// waits on no reader or writer, and the window's thread writes on meanwhile). It may be held across
// suspensions (co_await).
//
// The pull's writes also share commits (AppDatabase::holdCommits): written through
// AppDatabase::heldTransaction, they are committed about every `rowsPerCommit` rows (commit(),
// once wrote() says so), by finish(), and before any other write of the device's own begins;
// each commit waits for the disk as any other does. The pull's own commits are made on the
// database's commit thread (AppDatabase::commitHeldInBackground), the pull waiting for them
// while the window draws and answers: a commit writes the pages of thousands of rows into the
// log. A pull that fails or is dropped part way keeps what it wrote: what is held is committed
// when this goes. Each held write is a savepoint, whose record of the pages as they were is
// kept in memory meanwhile (temp_store), not written to a temporary file.
class LongPullSettings {
public:
    // `rowsPerCommit`: the rows written between two commits.
    LongPullSettings(AppDatabase &db, qsizetype rowsPerCommit);
    ~LongPullSettings();
    LongPullSettings(const LongPullSettings &) = delete;
    LongPullSettings &operator=(const LongPullSettings &) = delete;

    // `rows` were written through heldTransaction. True once the rows per commit have been written
    // since the last commit: the pull then commits (commit()) before it writes on.
    bool wrote(qsizetype rows);
    // Commits what the pull wrote, on the database's commit thread; a failure undoes what was held
    // and throws.
    QCoro::Task<> commit();
    // The same, and the pull's writes stop sharing commits.
    QCoro::Task<> finish();

    // The most pages the log grows to before a commit copies it (about 200 MB).
    static constexpr qint64 kLogPages = 50000;

private:
    AppDatabase &m_db;
    LargeWriteCache m_cache;
    std::optional<qint64> m_logPages; // the limit to put back
    qsizetype m_rowsPerCommit;
    qsizetype m_uncommitted = 0;
    std::optional<qint64> m_tempStore; // the temporary storage to put back
    static constexpr qint64 kTempStoreMemory = 2;
};
