#pragma once

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"

#include <QString>

// The id of the queued row of one change of an entity (the oldest when there are several), or
// an empty text when none is queued: a test finds what a feature queued by what it is, the
// queue naming its rows itself.
inline QString queuedRowId(AppDatabase &db, const QString &entityType, const QString &operation, const QString &localId)
{
    const auto row = RawSql(db).selectOne(QStringLiteral("SELECT id FROM sync_queue WHERE entity_type = ? AND "
                                                         "operation = ? AND local_id = ? ORDER BY created_at, rowid "
                                                         "LIMIT 1"),
                                          {entityType, operation, localId});
    return row ? row->value(QStringLiteral("id")).toString() : QString();
}
