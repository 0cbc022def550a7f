#pragma once

// The one way a change is queued for upload: enqueueChange. The queue names the row from the
// change's entity, operation and key, so every feature follows one convention and the retry,
// dead-letter and clean-up paths find a change by what it is rather than by an id each caller
// spelled its own way. Rows queued by older builds under their own ids ("sync_<id>",
// "syncjob_<id>", "sync_update_<id>" ...) are still met by a new change of the same entity
// and keep their ids.
//
// SyncQueueOps::enqueueSync (a row written as given, id included) and enqueueEntity remain for
// core/storage and the tests; src/CMakeLists.txt refuses them elsewhere.

#include "core/storage/database/database_error.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

class AppDatabase;

// Which earlier row of the same entity a queued change meets, and how.
enum class QueueRowKey {
    // One row per entity ("<type>_<local id>"): a later change replaces its operation and
    // payload and starts afresh: attempts 0, no retry time, at the back of the queue (created
    // now). The maximum attempts and the last error stay.
    entity,
    // One row per entity ("<type>_<local id>") that a later change brings up to date: its
    // operation and payload replaced and "pending" again, keeping its attempts, its place and
    // its retry time (the upload sends the entity as it stands when its turn comes).
    entityInPlace,
    // One row per entity and operation ("<type>_<operation>_<local id>"), replaced afresh as
    // with `entity`: a later edit replaces the edit still waiting, a deletion does not.
    change,
    // A row of its own for every change ("<type>_<operation>_<unique>"): each is sent, in
    // order (a partial edit after another, say).
    each,
};

struct QueuedChange {
    QString entityType; // a type of the upload table (core/sync/upload/upload.h)
    QString operation;  // a short lower-case word ("create", "update", "settle" ...)
    QString localId;    // the entity's id on this device
    QString payload;    // a JSON object's text; it names the store ("storeId")
    QueueRowKey key = QueueRowKey::each;
    std::optional<QDateTime> queuedAt; // when the change was made; the database's clock when none
};

// A change the signed-in member may no longer make (the owner withdrew the right it needs):
// the queue writer refuses it before writing anything, so the caller's transaction keeps
// nothing of it. A DatabaseError, so that every caller's failure path rolls back as for any
// other refused write; a caller that words it says it is not allowed.
class ChangeNotAllowed : public DatabaseError {
public:
    explicit ChangeNotAllowed(const QString &permission)
        : DatabaseError(QStringLiteral("change not allowed without \"%1\"").arg(permission)), m_permission(permission)
    {
    }
    // The flag the change needs.
    const QString &permission() const { return m_permission; }

private:
    QString m_permission;
};

// The compact JSON text of a queued payload.
QString queuePayload(const QVariantMap &fields);

// Queues one change, in the caller's transaction when there is one; returns the row's id.
// Refuses (InvalidDataError) an unknown entity type, a bad operation or id, or a payload that
// is not a JSON object, and (ChangeNotAllowed) a change the database's queue gate says the
// signed-in member may no longer make.
QString enqueueChange(AppDatabase &db, const QueuedChange &change);

// Takes out the queued rows of one change of an entity (a creation that will never be sent),
// whatever their ids; the number of rows.
int dropQueuedChange(AppDatabase &db, const QString &entityType, const QString &operation, const QString &localId);

// The ids a newer change of that entity and operation may be queued under now (per entity,
// per entity and operation); a row of one of them, or of the letter's own id, supersedes a
// dead letter of that change.
QStringList currentQueueIds(const QString &entityType, const QString &operation, const QString &localId);
