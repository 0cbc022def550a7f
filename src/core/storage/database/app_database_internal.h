#pragma once

// What the database's own source files share and nothing else includes: the commit made on the
// commits' own thread and the wording of SQLite's failures.
#include "core/storage/database/app_database.h"

#include <QFuture>
#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

// A commit made on the commits' own thread (commitHeldInBackground): SQLite's result code and
// message.
struct AppDatabase::BackgroundCommit {
    struct Outcome {
        int code = SQLITE_OK;
        QString message;
    };
    QFuture<Outcome> outcome;
};

namespace AppDatabaseFailures {

// The system's error number behind a failure SQLite reports on `handle`: only for the results
// that come from a file operation (SQLite keeps the number of its last failed one, which may be
// older than a failure of another kind).
inline int systemErrorOf(sqlite3 *handle, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
        return handle ? sqlite3_system_errno(handle) : 0;
    default:
        return 0;
    }
}

inline DatabaseError toError(const SQLite::Exception &e, const QString &context = {}, int systemError = 0)
{
    QString message = QString::fromUtf8(e.what());
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    return DatabaseError(message, e.getErrorCode(), e.getExtendedErrorCode(), systemError);
}

inline DatabaseError toError(const SQLite::Exception &e, const QString &context, SQLite::Database &db)
{
    return toError(e, context, systemErrorOf(db.getHandle(), e.getErrorCode()));
}

} // namespace AppDatabaseFailures
