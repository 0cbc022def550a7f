/*
 * Reads and writes the upload queue, sync_queue, whose rows move between "pending", "in_progress"
 * and "failed" until they are deleted. An upload takes due rows from getPendingSyncItems, marks
 * each as started, and then either deletes it or records the error and a retry time. A row can be
 * replaced while its upload runs, so the conditional deletes compare it with the copy that was
 * taken. Retry times, attempts and the no-reply mark in last_error together decide when a row is
 * due again. Writes that name the table are announced to the watches; those that leave the counts
 * alone mostly name none.
 */
#include "core/storage/database/sync_queue_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/database/unflushed_commits.h"
#include "core/sync/upload/upload.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kQueue = QStringLiteral("sync_queue");

// Operations are short lower-case words ("create", "update", "settle" ...).
void requireOperation(const QString &operation)
{
    // Only a to z and the underscore pass, 1 to 32 characters long: "settle" is accepted, while
    // "Settle", "step2" and an empty text are refused.
    bool ok = !operation.isEmpty() && operation.size() <= 32;
    for (const QChar c : operation)
        ok = ok && ((c >= u'a' && c <= u'z') || c == u'_');
    if (!ok)
        OpsCheck::refuse(QStringLiteral("invalid queue operation \"%1\"").arg(operation.left(40)));
}

void requireEntityType(const QString &entityType)
{
    if (!SyncQueueOps::isKnownEntityType(entityType))
        OpsCheck::refuse(QStringLiteral("unknown queue entity type \"%1\"").arg(entityType.left(40)));
}

const SyncQueueTable &queueTable()
{
    return TypedTable<SyncQueueTable>::table();
}

// The tail is joined directly to the statement, so it must begin with a space, and its
// placeholders take their values from args after those of the where clause.
QList<SyncQueueData> readRows(AppDatabase &db, const QString &where, const QVariantList &args, const QString &tail)
{
    const QString sql = TypedSql::selectStatement(queueTable(), where, {}) + tail;
    const QList<QVariantMap> rows = RawSql(db).select(sql, args);
    QList<SyncQueueData> out;
    out.reserve(rows.size());
    for (const QVariantMap &r : rows)
        out.append(queueTable().map(r));
    return out;
}

// A missing row gives 0, and so does a NULL sum, which is what SUM returns over an empty table.
qint64 intOf(const std::optional<QVariantMap> &row, const char *column)
{
    return row ? row->value(QLatin1String(column)).toLongLong() : 0;
}

} // namespace

bool SyncQueueOps::isKnownEntityType(const QString &entityType)
{
    return SyncUpload::findUploadEntity(entityType) != nullptr;
}

// Writes the row under "<type>_<local id>" and starts it afresh, replacing whatever that id held.
// Unlike enqueueChange, it asks no gate and does not look for a row of the same entity queued
// under another id.
void SyncQueueOps::enqueueEntity(const QString &entityType, const QString &localId, const QString &operation,
                                 const QVariantMap &payload)
{
    requireEntityType(entityType);
    OpsCheck::requireId("local id", localId);
    requireOperation(operation);
    const QString id = entityType + QLatin1Char('_') + localId;
    // The parts passed on their own, but the joined text is longer and has to pass as an id too.
    OpsCheck::requireId("queue row id", id);

    SyncQueueCompanion row;
    row.id = id;
    row.entityType = entityType;
    row.operation = operation;
    row.localId = localId;
    row.payload = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact));
    row.status = QStringLiteral("pending");
    row.attempts = qint64(0);
    row.createdAt = m_db.clockNow();
    row.nextRetryAt = std::optional<QDateTime>();
    syncQueue(database()).insertOnConflictUpdate(row);
}

// Inserts the row or, when its id is already queued, updates only the columns that were given.
// Everything is checked before the statement is built, so a refused row leaves the queue as it
// was.
void SyncQueueOps::enqueueSync(const SyncQueueCompanion &row)
{
    if (!row.id.present() || !row.entityType.present() || !row.operation.present() || !row.localId.present() ||
        !row.payload.present())
        OpsCheck::refuse(QStringLiteral("a queue row needs its id, entity type, operation, local id and payload"));
    OpsCheck::requireId("queue row id", row.id.value());
    requireEntityType(row.entityType.value());
    requireOperation(row.operation.value());
    OpsCheck::requireId("local id", row.localId.value());
    OpsCheck::requireJsonObject("queue payload", row.payload.value());
    if (row.status.present())
        OpsCheck::requireOneOf("queue status", row.status.value(), {"pending", "in_progress", "failed"});
    if (row.attempts.present() && row.attempts.value() < 0)
        OpsCheck::refuse(QStringLiteral("queue attempts cannot be negative"));

    ColumnMap columns = row.toColumns(true);
    queueTable().checkIntegrity(columns, true, row.toString());

    // The update clause sets exactly the columns the caller gave; a new row is created now.
    QStringList updates;
    // The id is the conflict key and is left out of the update. A row given with id, status and
    // payload sets "status" and "payload" from the excluded values and leaves attempts and the
    // retry time of an existing row untouched.
    for (const auto &entry : columns)
        if (entry.first != QLatin1String("id"))
            updates << QStringLiteral("\"%1\" = excluded.\"%1\"").arg(entry.first);
    // Added only after the update clause is built, so it reaches new rows alone. Added earlier, it
    // would give an existing row a new creation time and send it to the back of the queue.
    if (!columnMapContains(columns, QStringLiteral("created_at")))
        columns.append({QStringLiteral("created_at"), QVariant(m_db.nowSeconds())});

    QStringList names;
    QStringList marks;
    // Names and marks are built from the same list as the bound values, so the three have to keep
    // one order.
    for (const auto &entry : columns) {
        names << QStringLiteral("\"%1\"").arg(entry.first);
        marks << QStringLiteral("?");
    }
    QString sql = QStringLiteral("INSERT INTO \"sync_queue\" (%1) VALUES (%2) ON CONFLICT(\"id\") DO ")
                      .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    sql += updates.isEmpty() ? QStringLiteral("NOTHING")
                             : QStringLiteral("UPDATE SET ") + updates.join(QStringLiteral(", "));
    database().execute(sql, columnMapValues(columns), {kQueue});
}

QList<SyncQueueData> SyncQueueOps::getPendingSyncItems()
{
    AppDatabase &db = database();
    // One clock reading serves both statements, so the age test and the retry test agree on the
    // time.
    const qint64 now = m_db.nowSeconds();
    return db.transaction([&] {
        // Attempts left "in_progress" by a pass that never finished. Counts are unchanged
        // ("in_progress" counts as pending), so nothing is announced.
        db.execute(QStringLiteral("UPDATE sync_queue SET status = 'pending' WHERE status = 'in_progress' "
                                  "AND COALESCE(started_at, created_at) <= ?"),
                   {now - kReclaimAfterSeconds});
        // "failed" rows are taken too while they have attempts left, and a retry time equal to now
        // is already due. The type test in the ordering yields 0 or 1 and settles only equal
        // creation times: a sale and a movement both created at 500 go sale first, but a movement
        // created at 499 goes before that sale.
        return readRows(db,
                        QStringLiteral("status IN ('pending', 'failed') AND attempts < max_attempts "
                                       "AND (next_retry_at IS NULL OR next_retry_at <= ?)"),
                        // A stock movement goes after the rows written with it (the sale whose
                        // stock it took reaches the server first).
                        {now},
                        QStringLiteral(" ORDER BY created_at ASC, (entity_type = 'stock_movement') ASC, rowid ASC"));
    });
}

void SyncQueueOps::markSyncItemStarted(const QString &id)
{
    // Not flushed on its own: the upload's commit (or the next flushed one) carries it to the
    // disk. Lost to a power cut it costs nothing, since a row found "in_progress" at the next
    // start is taken back anyway; a row's removal and the records' server ids keep their flush.
    const UnflushedCommits unflushed(database());
    // started_at is what getPendingSyncItems measures when it looks for attempts that never
    // finished.
    database().execute(QStringLiteral("UPDATE sync_queue SET status = 'in_progress', started_at = ? WHERE id = ?"),
                       {m_db.nowSeconds(), id}, {kQueue});
}

// Reads a row again just before its upload and marks it started if it is still wanted. No row in
// the result means it is gone or not due, so there is nothing to send. A row with a failure means
// it is due but the marking may not be stored, and the caller decides what to do.
SyncQueueOps::StartedItem SyncQueueOps::startSyncItemIfDue(const QString &id,
                                                           const std::function<bool(const SyncQueueData &)> &due)
{
    AppDatabase &db = database();
    // The read and the marking share one transaction (one lock of the file for both); the
    // marking is not flushed on its own, as markSyncItemStarted says.
    const UnflushedCommits unflushed(db);
    StartedItem out;
    try {
        db.transaction([&] {
            out.row = syncQueue(db).getById(id);
            if (!out.row || !due(*out.row)) {
                out.row.reset();
                return;
            }
            // Caught inside the transaction so that a failed marking does not lose the row just
            // read; the error travels in out.failure instead.
            try {
                markSyncItemStarted(id);
            } catch (...) {
                out.failure = std::current_exception();
            }
        });
    } catch (...) {
        if (!out.row) {
            // The transaction could not begin (or the read failed): the row is read on its own,
            // and the marking's failure, if it fails too, is the caller's to handle.
            out.row = syncQueue(db).getById(id);
            // The due test can run a second time within one call here, so it must not depend on
            // being asked only once.
            if (!out.row || !due(*out.row)) {
                out.row.reset();
                return out;
            }
            try {
                markSyncItemStarted(id);
            } catch (...) {
                out.failure = std::current_exception();
            }
            return out;
        }
        // The row was read, but something after that threw, the commit for instance. The row is
        // still returned, and a failure already noted from the marking is kept as the earlier
        // cause.
        if (!out.failure)
            out.failure = std::current_exception();
    }
    return out;
}

void SyncQueueOps::updateSyncItem(const QString &id, const std::optional<QDateTime> &nextRetryAt, const QString &status,
                                  std::optional<qint64> attempts)
{
    OpsCheck::requireOneOf("queue status", status, {"pending", "in_progress", "failed"});
    if (attempts && *attempts < 0)
        OpsCheck::refuse(QStringLiteral("queue attempts cannot be negative"));
    SyncQueueCompanion set;
    set.status = status;
    // A missing or invalid time is written as null, which clears the old retry time and makes the
    // row due at once as far as time goes.
    set.nextRetryAt = nextRetryAt && nextRetryAt->isValid() ? nextRetryAt : std::optional<QDateTime>();
    // Without a count the column stays out of the update, and the stored attempts remain.
    if (attempts)
        set.attempts = *attempts;
    syncQueue(database()).update(set, QStringLiteral("\"id\" = ?"), {id});
}

void SyncQueueOps::deleteSyncItem(const QString &id)
{
    syncQueue(database()).deleteWhere(QStringLiteral("\"id\" = ?"), {id});
}

// Removes a row after its upload, but only if it is still the version that was sent. False means
// that version was not there to delete, because the row was replaced, put back to "pending" or
// already removed.
bool SyncQueueOps::deleteSyncItemIfUnchanged(const SyncQueueData &taken)
{
    AppDatabase &db = database();
    // Part of the transaction that writes the server's answer, when there is one.
    return db.joinTransaction([&] {
        // Queueing a change again under the same id sets the status to "pending", so the status
        // test notices a replacement even when payload and operation are identical. For example,
        // an edit saved while the first version is being sent matches nothing here and stays
        // queued.
        const int deleted =
            db.execute(QStringLiteral("DELETE FROM sync_queue WHERE id = ? AND status = 'in_progress' AND payload = ? "
                                      "AND operation = ? AND created_at = ?"),
                       {taken.id, taken.payload, taken.operation, TypedValue::bindDateTime(taken.createdAt)}, {kQueue});
        if (deleted > 0)
            return true;
        // A newer version was queued during the upload: it still has to go.
        db.execute(QStringLiteral("UPDATE sync_queue SET status = 'pending' WHERE id = ? AND status = 'in_progress'"),
                   {taken.id}, {kQueue});
        return false;
    });
}

// The same comparison without the status test, so the row goes whether or not it was marked
// started. A row that differs is left exactly as it is.
bool SyncQueueOps::deleteSyncItemIfSame(const SyncQueueData &taken)
{
    return database().execute(QStringLiteral("DELETE FROM sync_queue WHERE id = ? AND payload = ? AND operation = ? "
                                             "AND created_at = ?"),
                              {taken.id, taken.payload, taken.operation, TypedValue::bindDateTime(taken.createdAt)},
                              {kQueue}) > 0;
}

// Without a status code the column is set to NULL, clearing the code of an earlier attempt;
// networkWaitsWhere relies on that to tell a lost connection from an answer.
void SyncQueueOps::recordSyncError(const QString &id, const QString &error, std::optional<int> statusCode)
{
    database().execute(QStringLiteral("UPDATE sync_queue SET last_error = ?, last_status_code = ? WHERE id = ?"),
                       {error.left(kMaxErrorLength), statusCode ? QVariant(*statusCode) : QVariant(), id});
}

void SyncQueueOps::recordNoReply(const QString &id, const QString &error)
{
    // The mark goes in front because recordSyncError cuts long texts at the end and
    // networkWaitsWhere compares the beginning.
    recordSyncError(id, QLatin1String(kNoReplyMark) + error, std::nullopt);
}

namespace {

// Rows waiting for their retry time after an attempt that got no reply.
QString networkWaitsWhere()
{
    // Rows with no retry time drop out, since a comparison with NULL is never true. Comparing with
    // substr takes the mark literally, where LIKE would read "%" and "_" as wildcards.
    return QStringLiteral("status = 'pending' AND attempts < max_attempts AND next_retry_at > ? AND "
                          "last_status_code IS NULL AND substr(last_error, 1, ?) = ?");
}

// The values follow the placeholders of networkWaitsWhere: the time, the length of the mark, the
// mark. A change to one function needs the same change in the other.
QVariantList networkWaitsArgs(qint64 now)
{
    const QString mark = QLatin1String(SyncQueueOps::kNoReplyMark);
    return {now, mark.size(), mark};
}

} // namespace

// The filter is a C++ function, so whole rows are read and tested until one is accepted; with no
// filter, any waiting row is enough.
bool SyncQueueOps::hasNetworkWaits(const std::function<bool(const SyncQueueData &)> &taken)
{
    for (const SyncQueueData &row : readRows(database(), networkWaitsWhere(), networkWaitsArgs(m_db.nowSeconds()), {}))
        if (!taken || taken(row))
            return true;
    return false;
}

// Makes the waiting rows due now but keeps their attempts. Once released they have no retry time
// and no longer match, so a second call straight after changes nothing.
int SyncQueueOps::releaseNetworkWaits()
{
    return database().execute(QStringLiteral("UPDATE sync_queue SET next_retry_at = NULL WHERE ") + networkWaitsWhere(),
                              networkWaitsArgs(m_db.nowSeconds()), {kQueue});
}

// Unlike getPendingSyncItems, this has no age test and takes back every started row. It belongs
// where no upload is running: a row reset in mid-upload would not be deleted by
// deleteSyncItemIfUnchanged and would be sent again.
int SyncQueueOps::reclaimStartedSyncItems()
{
    // Counts are unchanged ("in_progress" counts as pending), so nothing is announced.
    return database().execute(QStringLiteral("UPDATE sync_queue SET status = 'pending' WHERE status = 'in_progress'"));
}

int SyncQueueOps::requeueExhaustedItems()
{
    AppDatabase &db = database();
    return db.transaction([&] {
        // Counting first avoids a write, and its announcement, when no row is out of attempts. The
        // shared transaction makes the count match the rows updated.
        const qint64 n = intOf(
            db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue WHERE attempts >= max_attempts")), "n");
        if (n == 0)
            return 0;
        // Attempts must return to 0 along with the status, because getPendingSyncItems passes over
        // rows that have reached max_attempts.
        db.execute(QStringLiteral("UPDATE sync_queue SET status = 'pending', attempts = 0, next_retry_at = NULL "
                                  "WHERE attempts >= max_attempts"),
                   {}, {kQueue});
        return int(n);
    });
}

// Finds the nearest retry time among rows that still have attempts left. It is not compared with
// the clock, so the result may already lie in the past.
std::optional<QDateTime> SyncQueueOps::earliestPendingRetryAt(const std::function<bool(const SyncQueueData &)> &taken)
{
    const QString waiting =
        QStringLiteral("status IN ('pending', 'failed') AND attempts < max_attempts AND next_retry_at IS NOT NULL");
    if (taken) {
        // Rows come in order of retry time, so the first one the filter accepts holds the
        // earliest.
        for (const SyncQueueData &row :
             readRows(database(), waiting, {}, QStringLiteral(" ORDER BY next_retry_at ASC, rowid ASC")))
            if (taken(row))
                return row.nextRetryAt;
        return std::nullopt;
    }
    const auto row =
        database().selectOne(QStringLiteral("SELECT MIN(next_retry_at) AS t FROM sync_queue WHERE ") + waiting);
    // MIN over no rows still returns one row, with a NULL value, so the value is tested as well as
    // the row.
    if (!row || !row->value(QStringLiteral("t")).isValid())
        return std::nullopt;
    return TypedValue::readDateTime(row->value(QStringLiteral("t")).toLongLong());
}

// Starts rows afresh whether they wait for a retry time, are out of attempts or are marked
// started, whereas requeueExhaustedItems touches only those out of attempts.
int SyncQueueOps::resetSyncQueueForRetry()
{
    return database().execute(
        QStringLiteral("UPDATE sync_queue SET status = 'pending', attempts = 0, next_retry_at = NULL "
                       "WHERE status IN ('pending', 'failed', 'deferred', 'in_progress')"),
        {}, {kQueue});
}

int SyncQueueOps::resetSyncItemsForRetry(const QStringList &ids)
{
    if (ids.isEmpty())
        return 0;
    AppDatabase &db = database();
    // One transaction, so either all the listed rows are reset or none. An id that is not queued
    // adds 0 to the result, and an id listed twice is counted twice.
    return db.transaction([&] {
        int changed = 0;
        for (const QString &id : ids)
            changed += db.execute(QStringLiteral("UPDATE sync_queue SET status = 'pending', attempts = 0, "
                                                 "next_retry_at = NULL WHERE id = ?"),
                                  {id}, {kQueue});
        return changed;
    });
}

// Attempts and retry times are not tested, so rows that are out of attempts or still waiting are
// included. No order is asked for.
QList<SyncQueueData> SyncQueueOps::getUnsentSyncItems()
{
    return readRows(database(), QStringLiteral("status IN ('pending', 'failed', 'deferred', 'in_progress')"), {}, {});
}

// Tells whether the version that was taken has been overtaken. If it is unchanged and alone, both
// parts of the statement are 0 and the answer is false; a second row of the same record, such as a
// deletion queued after an edit, makes it true.
bool SyncQueueOps::newerChangeQueued(const SyncQueueData &taken)
{
    // Both questions in one statement: the taken row is no longer as it was taken (replaced or
    // removed), or another row of the same record is queued.
    const auto answer = database().selectOne(
        QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM sync_queue WHERE id = ? AND payload = ? AND operation = ? "
                       "AND created_at = ?) OR EXISTS (SELECT 1 FROM sync_queue WHERE entity_type = ? AND "
                       "local_id = ? AND id <> ?) AS newer"),
        {taken.id, taken.payload, taken.operation, TypedValue::bindDateTime(taken.createdAt), taken.entityType,
         taken.localId, taken.id});
    // No answer at all counts as a newer change.
    return !answer || answer->value(QStringLiteral("newer")).toBool();
}

// Status and operation are not looked at, so a row that has failed or is out of attempts counts as
// well.
bool SyncQueueOps::hasOtherSyncItem(const QString &entityType, const QString &localId, const QString &exceptRowId)
{
    return database()
        .selectOne(
            QStringLiteral("SELECT 1 FROM sync_queue WHERE entity_type = ? AND local_id = ? AND id <> ? LIMIT 1"),
            {entityType, localId, exceptRowId})
        .has_value();
}

// Goes by exclusion: a queued row of the invoice counts unless it is a "settle" or a "cancel", so
// an "update" counts just as a "create" does.
bool SyncQueueOps::hasOtherInvoiceCreation(const QString &invoiceId, const QString &exceptRowId)
{
    return database()
        .selectOne(QStringLiteral("SELECT 1 FROM sync_queue WHERE entity_type = 'invoice' AND local_id = ? "
                                  "AND operation NOT IN ('settle', 'cancel') AND id <> ? LIMIT 1"),
                   {invoiceId, exceptRowId})
        .has_value();
}

// Points queued changes at a record's new id. The rows keep their own ids, even those spelled with
// the old one; enqueueChange still meets them because it searches by entity type and local id.
// Both updates share a transaction, so local_id and payload cannot end up naming different
// records.
void SyncQueueOps::renameQueuedId(const QString &oldId, const QString &newId)
{
    AppDatabase &db = database();
    db.transaction([&] {
        db.execute(QStringLiteral("UPDATE sync_queue SET local_id = ? WHERE local_id = ?"), {newId, oldId}, {kQueue});
        // The replacement works on plain text, at each occurrence and in whatever field, so
        // references from other records' payloads follow too. The old id must therefore be a text
        // that does not turn up inside other values.
        db.execute(QStringLiteral("UPDATE sync_queue SET payload = REPLACE(payload, ?, ?) WHERE instr(payload, ?) > 0"),
                   {oldId, newId, oldId}, {kQueue});
    });
}

std::optional<QString> SyncQueueOps::localRecordStore(const QString &table, const QString &keyColumn,
                                                      const QString &key)
{
    AppDatabase &db = database();
    const QStringList columns = db.columnsOf(table);
    // Table and column names cannot be bound and are written into the statement, so the columns
    // are checked first. A table without them gives none, as do a missing record and a blank
    // store.
    if (!columns.contains(keyColumn) || !columns.contains(QStringLiteral("store_id")))
        return std::nullopt;
    const auto row = db.selectOne(
        QStringLiteral("SELECT store_id FROM \"%1\" WHERE \"%2\" = ? LIMIT 1").arg(table, keyColumn), {key});
    const QString store = row ? row->value(QStringLiteral("store_id")).toString().trimmed() : QString();
    if (store.isEmpty())
        return std::nullopt;
    return store;
}

void SyncQueueOps::setLocalSyncStatus(const QString &table, const QString &keyColumn, const QString &key,
                                      const QString &status)
{
    AppDatabase &db = database();
    const QStringList columns = db.columnsOf(table);
    // Refuses where localRecordStore would return none, since a status that cannot be stored must
    // not pass unnoticed. A key that matches no record is no error and changes nothing.
    if (!columns.contains(keyColumn) || !columns.contains(QStringLiteral("sync_status")))
        OpsCheck::refuse(QStringLiteral("no sync status by \"%1\" in \"%2\"").arg(keyColumn.left(40), table.left(40)));
    db.execute(QStringLiteral("UPDATE \"%1\" SET sync_status = ? WHERE \"%2\" = ?").arg(table, keyColumn),
               {status, key}, {table});
}

// Sorts by status alone: a "pending" row counts as pending even when it is out of attempts, and a
// "deferred" one is in neither figure.
SyncQueueCounts SyncQueueOps::syncCounts()
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT SUM(CASE WHEN status IN ('pending', 'in_progress') THEN 1 ELSE 0 END) AS pending, "
                       "SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) AS failed FROM sync_queue"));
    return SyncQueueCounts{intOf(row, "pending"), intOf(row, "failed")};
}

OpsWatch<SyncQueueCounts> SyncQueueOps::watchSyncCounts(QObject *parent)
{
    // The query holds this object by pointer, so the object must outlive the watch.
    return OpsWatch<SyncQueueCounts>(
        database(), {kQueue}, [this] { return syncCounts(); }, parent);
}

SyncCountsByStore SyncQueueOps::syncCountsByStore()
{
    SyncCountsByStore counts;
    // json_valid is asked first because json_extract raises an error on malformed text. Such rows,
    // and those without a storeId, are counted under the empty store name. The cast turns a
    // numeric id into text, so 12 is counted under "12".
    for (const QVariantMap &row : database().select(QStringLiteral(
             "SELECT COALESCE(CASE WHEN json_valid(payload) THEN CAST(json_extract(payload, '$.storeId') AS TEXT) "
             "END, '') AS store, SUM(CASE WHEN status IN ('pending', 'in_progress') THEN 1 ELSE 0 END) AS pending, "
             "SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) AS failed FROM sync_queue GROUP BY store")))
        counts.queue.insert(row.value(QStringLiteral("store")).toString().trimmed(),
                            SyncQueueCounts{row.value(QStringLiteral("pending")).toLongLong(),
                                            row.value(QStringLiteral("failed")).toLongLong()});
    // Dead letters have a store column of their own, so no payload is parsed; those without a
    // store go under the empty name.
    for (const QVariantMap &row : database().select(QStringLiteral(
             "SELECT COALESCE(store_id, '') AS store, COUNT(*) AS n FROM sync_dead_letter GROUP BY store")))
        counts.refused[row.value(QStringLiteral("store")).toString().trimmed()] +=
            row.value(QStringLiteral("n")).toLongLong();
    return counts;
}

OpsWatch<SyncCountsByStore> SyncQueueOps::watchSyncCountsByStore(QObject *parent)
{
    // Both tables are watched because the figures come from both.
    return OpsWatch<SyncCountsByStore>(
        database(), {kQueue, QStringLiteral("sync_dead_letter")}, [this] { return syncCountsByStore(); }, parent);
}

// Here "failed" means out of attempts, whatever the status, while syncCounts goes by the status. A
// row marked "failed" after 2 of 5 attempts is failed there but not here. The sums are
// independent, so a "pending" row out of attempts with a future retry time counts as both deferred
// and failed.
SyncHealth SyncQueueOps::syncHealth()
{
    const qint64 now = m_db.nowSeconds();
    const auto row = database().selectOne(
        QStringLiteral("SELECT "
                       "SUM(CASE WHEN status IN ('pending', 'in_progress') AND attempts < max_attempts "
                       "AND (next_retry_at IS NULL OR next_retry_at <= ?) THEN 1 ELSE 0 END) AS pending, "
                       "SUM(CASE WHEN status = 'pending' AND next_retry_at > ? THEN 1 ELSE 0 END) AS deferred, "
                       "SUM(CASE WHEN attempts >= max_attempts THEN 1 ELSE 0 END) AS failed, "
                       "(SELECT COUNT(*) FROM sync_dead_letter) AS dead FROM sync_queue"),
        {now, now});
    // The values are given by position, so this order has to match the fields of SyncHealth.
    return SyncHealth{intOf(row, "dead"), intOf(row, "deferred"), intOf(row, "failed"), intOf(row, "pending")};
}

QList<SyncQueueData> SyncQueueOps::getSyncQueueSnapshot()
{
    // With no where clause, the limit is the only value bound, and it belongs to the tail. The
    // oldest rows are the ones kept.
    return readRows(database(), {}, {kSnapshotLimit}, QStringLiteral(" ORDER BY created_at ASC, rowid ASC LIMIT ?"));
}

QList<QVariantMap> SyncQueueOps::getSyncQueueDiagnostics(const std::function<bool(const QString &payload)> &taken)
{
    if (!taken)
        return database().select(QStringLiteral("SELECT entity_type, operation, status, attempts, last_error, "
                                                "last_status_code FROM sync_queue ORDER BY created_at ASC, rowid ASC "
                                                "LIMIT ?"),
                                 {kDiagnosticsLimit});
    QList<QVariantMap> out;
    // No LIMIT in this statement: the filter runs afterwards, and rows it turns down must not use
    // up the places of rows it would accept.
    for (QVariantMap row : database().select(QStringLiteral("SELECT entity_type, operation, status, attempts, "
                                                            "last_error, last_status_code, payload FROM sync_queue "
                                                            "ORDER BY created_at ASC, rowid ASC"))) {
        if (out.size() >= kDiagnosticsLimit)
            break;
        // take removes the payload from the map as it reads it, so the result has the same columns
        // as the unfiltered one and carries no payload.
        if (taken(row.take(QStringLiteral("payload")).toString()))
            out.append(row);
    }
    return out;
}
