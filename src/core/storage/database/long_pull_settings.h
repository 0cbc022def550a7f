#pragma once

#include "core/storage/database/merge_ops.h"

#include <optional>

class AppDatabase;

// Held for the length of a pull that writes many rows in many transactions one after another
// (the first pull of a large catalogue). Each of those writes touches pages all over the
// products' indexes; with SQLite's defaults the connection reads them again for each write (its
// page cache holds a few of them) and copies the log into the database after nearly every write
// (the log reaches its limit of 1,000 pages), each page again and again. Meanwhile the connection
// keeps a page cache as large as LargeWriteCache's and lets the log grow to kLogPages before it
// is copied, so that a page written by many writes is copied once. Both come back when it goes,
// whether the pull ended, failed or was dropped, and what the log holds is then copied into the
// database (a passive checkpoint: it waits on no reader). What is flushed to the disk, and when,
// stays as it was: it may be held across suspensions (co_await).
class LongPullSettings {
public:
    explicit LongPullSettings(AppDatabase &db);
    ~LongPullSettings();
    LongPullSettings(const LongPullSettings &) = delete;
    LongPullSettings &operator=(const LongPullSettings &) = delete;

    // The most pages the log grows to before it is copied (about 40 MB).
    static constexpr qint64 kLogPages = 10000;

private:
    AppDatabase &m_db;
    LargeWriteCache m_cache;
    std::optional<qint64> m_logPages; // the limit to put back
};
