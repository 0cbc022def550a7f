#pragma once

// The upload queue (sync_queue): what features put in, what the sync worker takes out in
// drain order, and what it records about each attempt. Times in sync_queue are unix seconds.
//
// A row's life: "pending" -> "in_progress" (markSyncItemStarted) -> deleted after its upload
// (deleteSyncItemIfUnchanged) or its move to the dead letters, or back to "pending"/"failed"
// with a retry time (updateSyncItem), or back to "pending" when an attempt was left
// "in_progress" for kReclaimAfterSeconds (a pass that never finished), or at once when the
// caller knows that the process which took it has ended (reclaimStartedSyncItems).
//
// A row whose last attempt got no reply at all (the server could not be reached) carries
// kNoReplyMark at the start of its error: it waits for the backend to answer again
// (releaseNetworkWaits) as much as for its retry time.

#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <optional>

struct SyncQueueCounts {
    qint64 pendingCount = 0; // "pending" or "in_progress"
    qint64 failedCount = 0;  // "failed"
    bool operator==(const SyncQueueCounts &) const = default;
};

// The queue's counts and the dead letters' count of each store: the store a row's payload names
// ("storeId"), a dead letter's store; "" for rows and letters naming none.
struct SyncCountsByStore {
    QHash<QString, SyncQueueCounts> queue;
    QHash<QString, qint64> refused;
    bool operator==(const SyncCountsByStore &) const = default;
};

struct SyncHealth {
    qint64 dead = 0;     // rows of sync_dead_letter
    qint64 deferred = 0; // "pending" with a retry time in the future
    qint64 failed = 0;   // exhausted rows, whatever their status
    qint64 pending = 0;  // "pending" or "in_progress", due and not exhausted
    bool operator==(const SyncHealth &) const = default;
};

// A group the database holds (AppDatabase::syncQueue()); callers include this header.
class SyncQueueOps {
public:
    explicit SyncQueueOps(AppDatabase &db) : m_db(db) {}

    static constexpr qint64 kReclaimAfterSeconds = 300;
    static constexpr int kMaxErrorLength = 500;
    static constexpr int kSnapshotLimit = 500;
    static constexpr int kDiagnosticsLimit = 50;
    static constexpr auto kNoReplyMark = "No reply from the server: ";

    // The entity types the queue carries.
    static bool isKnownEntityType(const QString &entityType);

    // Queues a change of one entity under the row id entityType + "_" + localId. A later change
    // of the same entity replaces the row: its operation and payload win, attempts start again
    // at 0, the retry time is cleared, and it moves to the back (created now). The maximum
    // attempts and the last error stay.
    void enqueueEntity(const QString &entityType, const QString &localId, const QString &operation,
                       const QVariantMap &payload);

    // Inserts the row, or overwrites the stored row of that id with the columns the update set
    // carries (the others keep their values; a new row takes the defaults, created now).
    // The id, entity type, operation, local id and payload (a JSON object) are required.
    void enqueueSync(const SyncQueueCompanion &row);

    // The rows ready to upload, oldest first: first returns every row "in_progress" for
    // kReclaimAfterSeconds or more to "pending", then selects the rows "pending" or "failed"
    // that are due and not exhausted, by created_at then insertion order.
    QList<SyncQueueData> getPendingSyncItems();

    // "in_progress", started now.
    void markSyncItemStarted(const QString &id);
    // A row taken for its upload: `row` is the row as it stands (none when it is gone or `due`
    // says it does not go now), then marked started (markSyncItemStarted) in the same
    // transaction; `failure` is why the marking failed (the row is then as it was).
    struct StartedItem {
        std::optional<SyncQueueData> row;
        std::exception_ptr failure;
    };
    StartedItem startSyncItemIfDue(const QString &id, const std::function<bool(const SyncQueueData &)> &due);
    // Writes status and retry time (null: due at once), and attempts when given.
    void updateSyncItem(const QString &id, const std::optional<QDateTime> &nextRetryAt, const QString &status,
                        std::optional<qint64> attempts = std::nullopt);
    void deleteSyncItem(const QString &id);
    // Closes a successful upload of `taken` (the row as getPendingSyncItems gave it): deletes
    // the row only while it is still "in_progress" with the payload, operation and creation
    // time that were taken. A change queued under the same id during the upload replaced
    // them; that row is set back to "pending" and stays. Returns whether the row was deleted.
    bool deleteSyncItemIfUnchanged(const SyncQueueData &taken);
    // Deletes the row `taken` (as getPendingSyncItems gave it), whatever its status, unless a
    // change queued under the same id replaced its payload, operation or creation time;
    // whether it was deleted.
    bool deleteSyncItemIfSame(const SyncQueueData &taken);
    // Stores the error text (its first kMaxErrorLength characters) and the HTTP status.
    void recordSyncError(const QString &id, const QString &error, std::optional<int> statusCode);
    // Stores the error of an attempt that got no reply, marked with kNoReplyMark.
    void recordNoReply(const QString &id, const QString &error);
    // Whether a row waits for its retry time after an attempt that got no reply (only rows
    // `taken` accepts, when given).
    bool hasNetworkWaits(const std::function<bool(const SyncQueueData &)> &taken = {});
    // Those rows are due at once (the backend answers again); the number of rows.
    int releaseNetworkWaits();
    // Every row left "in_progress" back to "pending" at once, for a caller that knows the
    // process which took them has ended; the number of rows.
    int reclaimStartedSyncItems();

    // Gives every exhausted row a fresh start; the number of rows, 0 (and no write) when none.
    int requeueExhaustedItems();
    // The earliest retry time among waiting rows that may still be drained (only those
    // `taken` accepts, when given), or none.
    std::optional<QDateTime> earliestPendingRetryAt(const std::function<bool(const SyncQueueData &)> &taken = {});
    // "pending", attempts 0, no retry time on every row "pending", "failed", "deferred" or
    // "in_progress"; the number of rows changed.
    int resetSyncQueueForRetry();
    // The given rows back to "pending" with no attempts and no retry time, in one transaction;
    // the number of rows changed.
    int resetSyncItemsForRetry(const QStringList &ids);
    // The rows still to send ("pending", "failed", "deferred" or "in_progress"), oldest first.
    QList<SyncQueueData> getUnsentSyncItems();
    // Whether a change of the entity of `taken` (the row as getPendingSyncItems gave it) newer
    // than it is queued: the row of that id now holds another payload, operation or creation
    // time (or is gone), or another row names the same entity type and local id.
    bool newerChangeQueued(const SyncQueueData &taken);
    // Whether a queue row other than `exceptRowId` is queued for the entity.
    bool hasOtherSyncItem(const QString &entityType, const QString &localId, const QString &exceptRowId);
    // Whether a queue row other than `exceptRowId` still has the invoice's creation (any
    // operation but "settle" and "cancel") to send.
    bool hasOtherInvoiceCreation(const QString &invoiceId, const QString &exceptRowId);
    // An entity moved to the id the server gave it: the queued rows naming `oldId` (as their
    // local id or anywhere in their payload) name `newId` instead.
    void renameQueuedId(const QString &oldId, const QString &newId);
    // The store of one row of a local table by its key column: its "store_id", when the table
    // has one and the row names a store; none otherwise.
    std::optional<QString> localRecordStore(const QString &table, const QString &keyColumn, const QString &key);
    // Sets the sync status of one row of a local table by its key column (both must exist).
    void setLocalSyncStatus(const QString &table, const QString &keyColumn, const QString &key, const QString &status);

    SyncQueueCounts syncCounts();
    // The counts now and after every change of sync_queue that changes them.
    OpsWatch<SyncQueueCounts> watchSyncCounts(QObject *parent);
    SyncCountsByStore syncCountsByStore();
    // The same now and after every change of sync_queue or sync_dead_letter that changes them.
    OpsWatch<SyncCountsByStore> watchSyncCountsByStore(QObject *parent);
    SyncHealth syncHealth();

    // The first kSnapshotLimit rows by created_at (any status).
    QList<SyncQueueData> getSyncQueueSnapshot();
    // entity_type, operation, status, attempts, last_error and last_status_code of the first
    // kDiagnosticsLimit rows by created_at (of the rows whose payload `taken` accepts, when given).
    QList<QVariantMap> getSyncQueueDiagnostics(const std::function<bool(const QString &payload)> &taken = {});

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
