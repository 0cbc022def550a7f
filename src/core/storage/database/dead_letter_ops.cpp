/*
 * Keeps the tables beside the upload queue in step with it through SQL run on the shared database
 * object. An upload given up on is written to sync_dead_letter, from which it is listed, counted,
 * discarded or moved back into sync_queue. Pull cursors share sync_cursors with a marker row that
 * names their owner, so a pull has to claim the cursors before it reads one. When the server
 * assigns its own ids, the remap methods rewrite stored references table by table and then the
 * dead letters, so that a later retry sends the new id. The remaining methods set sync marks on
 * local rows or answer small questions about them. Writes pass the names of the tables they
 * change, and the retry watch reads again on such changes.
 */
#include "core/storage/database/dead_letter_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sync_enqueue.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using OpsValue::orNull;

// Folds three cases into none: no row, no such column, and a NULL value. A stored empty string
// still comes back as a value, so callers that can't use one must test for it, as
// recoverMovementProductId does.
std::optional<QString> textOf(const std::optional<QVariantMap> &row, const char *column)
{
    if (!row)
        return std::nullopt;
    const QVariant v = row->value(QLatin1String(column));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

} // namespace

// The upsert leaves the entity type, operation, local id and store id of the first move in place,
// so an id must keep standing for the same change. A conflict updates the existing row, which
// keeps its rowid and therefore its place among letters with equal failure times.
void DeadLetterOps::moveToDeadLetter(const SyncQueueData &item, const QString &error,
                                     const std::optional<QString> &storeId, std::optional<int> statusCode)
{
    // The error is cut to kMaxErrorLength: a text of 800 characters is stored as its first 500. A
    // missing status code is bound as NULL, which keeps "no answer code" apart from a real 0.
    database().execute(
        QStringLiteral("INSERT INTO sync_dead_letter (id, entity_type, operation, local_id, store_id, payload, error, "
                       "status_code, failed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
                       "payload = excluded.payload, error = excluded.error, status_code = excluded.status_code, "
                       "failed_at = excluded.failed_at"),
        {item.id, item.entityType, item.operation, item.localId, orNull(storeId), item.payload,
         error.left(kMaxErrorLength), statusCode ? QVariant(*statusCode) : QVariant(), m_db.nowMillis()},
        {QStringLiteral("sync_dead_letter")});
}

// The subquery negates the undoing movement's delta to give back the refused one. For a restock
// with local id "r1" it looks up "undo_restock_r1"; if that movement has delta -5, undone_delta is
// 5. With no such movement the subquery yields NULL.
QList<QVariantMap> DeadLetterOps::loadDeadLetters(const std::optional<QString> &storeId)
{
    // The movement that takes back a refused stock change: "undo_" + the movement's id (a
    // restock's movement is "restock_" + the restock's id).
    const QString select = QStringLiteral(
        "SELECT d.*, CASE WHEN d.entity_type IN ('restock', 'stock_movement') THEN (SELECT -m.delta FROM "
        "stock_movements m WHERE m.id = 'undo_' || CASE d.entity_type WHEN 'restock' THEN 'restock_' || d.local_id "
        "ELSE d.local_id END) END AS undone_delta FROM sync_dead_letter d ");
    // Failure times can be equal within a millisecond; the rowid settles such ties, so the order
    // and the cut at the limit stay the same between reads.
    if (storeId)
        return database().select(select + QStringLiteral("WHERE d.store_id = ? ORDER BY d.failed_at DESC, d.rowid "
                                                         "DESC LIMIT ?"),
                                 {*storeId, kLoadLimit});
    return database().select(select + QStringLiteral("ORDER BY d.failed_at DESC, d.rowid DESC LIMIT ?"), {kLoadLimit});
}

// Not bound by kLoadLimit, so the count can exceed the number of letters loadDeadLetters returns:
// 130 letters count as 130 while 100 are listed.
qint64 DeadLetterOps::countDeadLetters(const std::optional<QString> &storeId)
{
    const auto row =
        storeId ? database().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_dead_letter WHERE store_id = ?"),
                                       {*storeId})
                : database().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_dead_letter"), {});
    return row ? row->value(QStringLiteral("n")).toLongLong() : 0;
}

DeadLetterRetry DeadLetterOps::retryDeadLetter(const QString &id)
{
    AppDatabase &db = database();
    // The look-up, the insert and the delete share one transaction, so the change can't end up in
    // both tables or in neither if a step fails.
    return db.transaction([&] {
        const auto letter = db.selectOne(
            QStringLiteral("SELECT id, entity_type, operation, local_id, payload FROM sync_dead_letter WHERE id = ?"),
            {id});
        if (!letter)
            return DeadLetterRetry::missing;
        // A newer change of the same row: queued under the letter's id, or under an id the queue
        // now gives a change of that entity (enqueueChange), whichever build queued the letter.
        const QString type = letter->value(QStringLiteral("entity_type")).toString();
        const QString localId = letter->value(QStringLiteral("local_id")).toString();
        const QString operation = letter->value(QStringLiteral("operation")).toString();
        // value() gives a default string when the list is shorter, which keeps three arguments for
        // the three placeholders. Just the first two ids are compared; if currentQueueIds came to
        // return more, the query would need more placeholders.
        const QStringList current = currentQueueIds(type, operation, localId);
        const bool newerQueued = db.selectOne(QStringLiteral("SELECT 1 AS x FROM sync_queue WHERE id IN (?, ?, ?)"),
                                              {id, current.value(0), current.value(1)})
                                     .has_value();
        // The row starts over with no attempts and no retry time, so earlier failures don't delay
        // it. created_at is in seconds here, while failed_at of the letters is in milliseconds.
        // The insert has no conflict clause: it relies on the check above having found the
        // letter's id free.
        if (!newerQueued)
            db.execute(
                QStringLiteral("INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, status, "
                               "attempts, created_at, next_retry_at) VALUES (?, ?, ?, ?, ?, 'pending', 0, ?, NULL)"),
                {letter->value("id"), letter->value("entity_type"), letter->value("operation"),
                 letter->value("local_id"), letter->value("payload"), m_db.nowSeconds()},
                {QStringLiteral("sync_queue")});
        // Runs in both outcomes: after a requeue the queue holds the change, and after a newer
        // change was found the older payload must not be offered for retry again.
        db.execute(QStringLiteral("DELETE FROM sync_dead_letter WHERE id = ?"), {id},
                   {QStringLiteral("sync_dead_letter")});
        return newerQueued ? DeadLetterRetry::superseded : DeadLetterRetry::requeued;
    });
}

OpsWatch<RetryProgress> DeadLetterOps::watchRetry(const QString &id, QObject *parent)
{
    AppDatabase &db = database();
    // The id is copied into the reader but the database is captured by reference, so the watch
    // must not outlive the database.
    return OpsWatch<RetryProgress>(
        db, {QStringLiteral("sync_queue"), QStringLiteral("sync_dead_letter")},
        [&db, id] {
            // Asked before the queue on purpose. moveToDeadLetter writes the letter and leaves
            // deleting the queue row to its caller, so for a moment both rows can exist; the
            // letter then decides.
            if (db.selectOne(QStringLiteral("SELECT 1 AS x FROM sync_dead_letter WHERE id = ?"), {id}))
                return RetryProgress::rejectedAgain;
            if (db.selectOne(QStringLiteral("SELECT 1 AS x FROM sync_queue WHERE id = ?"), {id}))
                return RetryProgress::queued;
            // Sent is concluded from absence alone: an id found in neither table gives this
            // answer, so a discarded letter reads the same way. The result has meaning just for an
            // id that was put back into the queue.
            return RetryProgress::sent;
        },
        parent);
}

// Touches neither the queue nor the local row the letter was about. An unknown id deletes nothing
// and raises no error.
void DeadLetterOps::discardDeadLetter(const QString &id)
{
    database().execute(QStringLiteral("DELETE FROM sync_dead_letter WHERE id = ?"), {id},
                       {QStringLiteral("sync_dead_letter")});
}

// A collection without a row and one whose cursor is NULL both give none, so either way there is
// no point to resume from.
std::optional<QString> DeadLetterOps::readCursor(const QString &storeId, const QString &collection)
{
    return textOf(
        database().selectOne(QStringLiteral("SELECT cursor FROM sync_cursors WHERE store_id = ? AND collection = ?"),
                             {storeId, collection}),
        "cursor");
}

// A null cursor is stored as NULL in the collection's row; the row is not removed.
void DeadLetterOps::writeCursor(const QString &storeId, const QString &collection, const std::optional<QString> &cursor)
{
    database().execute(QStringLiteral("INSERT INTO sync_cursors (store_id, collection, cursor, updated_at) "
                                      "VALUES (?, ?, ?, ?) ON CONFLICT(store_id, collection) DO UPDATE SET "
                                      "cursor = excluded.cursor, updated_at = excluded.updated_at"),
                       {storeId, collection, orNull(cursor), m_db.nowMillis()}, {QStringLiteral("sync_cursors")});
}

namespace {

// The row of sync_cursors that names whose the store's cursors are (no collection has this name).
const QString kCursorsOwner = QStringLiteral("@pulled_for");

} // namespace

// Whether the marker row exists is what counts here, unlike in readCursor: a marker with a NULL
// cursor would come back as an empty owner, not as none, and claimCursors would then clear the
// cursors.
std::optional<QString> DeadLetterOps::cursorsPulledFor(const QString &storeId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT cursor FROM sync_cursors WHERE store_id = ? AND collection = ?"),
                             {storeId, kCursorsOwner});
    if (!row)
        return std::nullopt;
    return row->value(QStringLiteral("cursor")).toString();
}

// With no owner yet, claiming for "a" writes the marker and returns false. A later claim by "a"
// writes nothing and returns false; one by "b" clears the store's rows, writes the marker "b" and
// returns true.
bool DeadLetterOps::claimCursors(const QString &storeId, const QString &who)
{
    // Read alone first: every pull asks, and nearly always the cursors are already theirs.
    if (cursorsPulledFor(storeId) == who)
        return false;
    AppDatabase &db = database();
    return db.transaction([&] {
        // Read again inside the transaction, because the owner may have changed since the first
        // read; deciding on the old answer could clear cursors that were just claimed for the same
        // one.
        const std::optional<QString> owner = cursorsPulledFor(storeId);
        if (owner == who)
            return false;
        const bool clear = owner.has_value();
        // This removes the marker along with the cursors, so the new marker has to be written
        // after it.
        if (clear)
            db.execute(QStringLiteral("DELETE FROM sync_cursors WHERE store_id = ?"), {storeId},
                       {QStringLiteral("sync_cursors")});
        db.execute(QStringLiteral("INSERT INTO sync_cursors (store_id, collection, cursor, updated_at) "
                                  "VALUES (?, ?, ?, ?) ON CONFLICT(store_id, collection) DO UPDATE SET "
                                  "cursor = excluded.cursor, updated_at = excluded.updated_at"),
                   {storeId, kCursorsOwner, who, m_db.nowMillis()}, {QStringLiteral("sync_cursors")});
        return clear;
    });
}

// Callers don't learn of a failure; it shows up in the log alone. Because the exception stops
// here, an enclosing transaction carries on with its next statement. The table name serves both
// the change announcement and the log line.
void DeadLetterOps::safeSql(const QString &sql, const QVariantList &args, const QString &table)
{
    AppDatabase &db = database();
    try {
        // Its own savepoint, so a failure undoes this statement only.
        db.transaction([&] { db.execute(sql, args, {table}); });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AppDatabase] id rewrite skipped on" << table << ":" << e.what();
    }
}

// local_products is not in the list, so the product's own row is left alone. Equal ids return
// before the id checks, and the checks run before the transaction opens.
void DeadLetterOps::remapProductId(const QString &oldId, const QString &newId)
{
    if (oldId == newId)
        return;
    OpsCheck::requireId("product id", oldId);
    OpsCheck::requireId("server product id", newId);
    // Table names can't be bound as SQL parameters, so they are put into the text from this fixed
    // list. A new table with a product_id column has to be added here, or its rows keep the old
    // id.
    static const char *const tables[] = {"product_attributes",    "product_units",    "device_passports",
                                         "stock_movements",       "local_sale_items", "local_service_job_items",
                                         "pending_photo_uploads", "invoice_items"};
    AppDatabase &db = database();
    db.transaction([&] {
        for (const char *t : tables) {
            const QString table = QLatin1String(t);
            safeSql(QStringLiteral("UPDATE %1 SET product_id = ? WHERE product_id = ?").arg(table), {newId, oldId},
                    table);
        }
        renameInDeadLetters(oldId, newId);
    });
}

void DeadLetterOps::renameInDeadLetters(const QString &oldId, const QString &newId)
{
    // A given-up row that names the old id would otherwise name nothing once retried.
    const QString table = QStringLiteral("sync_dead_letter");
    // Matches the local id whatever the entity type, since a letter of the renamed row itself
    // carries the old id here. The letter's own id stays as it was.
    safeSql(QStringLiteral("UPDATE sync_dead_letter SET local_id = ? WHERE local_id = ?"), {newId, oldId}, table);
    // The payload is handled as plain text, so references nested at any depth change without
    // parsing the JSON. This relies on the old id not occurring as part of some other value. instr
    // gives 0 when nothing is found, which leaves other letters unwritten.
    safeSql(QStringLiteral("UPDATE sync_dead_letter SET payload = REPLACE(payload, ?, ?) WHERE instr(payload, ?) > 0"),
            {oldId, newId, oldId}, table);
}

void DeadLetterOps::remapUnitId(const QString &oldId, const QString &newId)
{
    if (oldId == newId)
        return;
    OpsCheck::requireId("unit id", oldId);
    OpsCheck::requireId("server unit id", newId);
    // Works on table and column pairs because the column name varies: a swap names one unit coming
    // in and one going out, and each column gets its own statement. A failure on one leaves the
    // other applied.
    static const std::pair<const char *, const char *> columns[] = {
        {"device_passports", "unit_id"},           {"swap_transactions", "incoming_unit_id"},
        {"swap_transactions", "outgoing_unit_id"}, {"stock_movements", "unit_id"},
        {"pending_photo_uploads", "unit_id"},      {"invoice_items", "unit_id"},
        {"local_service_job_items", "unit_id"}};
    AppDatabase &db = database();
    db.transaction([&] {
        for (const auto &[t, c] : columns) {
            const QString table = QLatin1String(t);
            safeSql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, QLatin1String(c)), {newId, oldId},
                    table);
        }
        renameInDeadLetters(oldId, newId);
    });
}

void DeadLetterOps::markJobSynced(const QString &jobId)
{
    database().execute(QStringLiteral("UPDATE local_service_jobs SET sync_status = 'synced' WHERE id = ?"), {jobId},
                       {QStringLiteral("local_service_jobs")});
}

// Both updates commit together, so a refund isn't marked synced while its credits still wait. Only
// settled credits in "pending_update" for the refund's sale are touched; open ones keep their
// state. A refund without a sale makes the inner select NULL, which matches no credit.
void DeadLetterOps::markRefundSynced(const QString &refundId, const QString &serverId)
{
    AppDatabase &db = database();
    db.transaction([&] {
        db.execute(QStringLiteral("UPDATE sale_refunds_table SET sync_status = 'synced', remote_id = ? WHERE id = ?"),
                   {serverId, refundId}, {QStringLiteral("sale_refunds_table")});
        // The server settled the sale's credits with the refund: the credits the refund settled
        // here agree with it again.
        db.execute(
            QStringLiteral("UPDATE credit_transactions_table SET sync_status = 'synced' WHERE status = 'settled' "
                           "AND sync_status = 'pending_update' AND sale_id IS NOT NULL AND sale_id = "
                           "(SELECT sale_id FROM sale_refunds_table WHERE id = ?)"),
            {refundId}, {QStringLiteral("credit_transactions_table")});
    });
}

void DeadLetterOps::markStockMovementSynced(const QString &movementId)
{
    database().execute(QStringLiteral("UPDATE stock_movements SET sync_status = 'synced' WHERE id = ?"), {movementId},
                       {QStringLiteral("stock_movements")});
}

// Changes the upload status alone: the movement stays in the table with its delta.
void DeadLetterOps::abandonStockMovement(const QString &movementId)
{
    database().execute(QStringLiteral("UPDATE stock_movements SET sync_status = 'abandoned' WHERE id = ?"),
                       {movementId}, {QStringLiteral("stock_movements")});
}

std::optional<QString> DeadLetterOps::recoverMovementProductId(const QString &movementId)
{
    AppDatabase &db = database();
    // The inner join gives no row when the movement is unknown, has no unit, or names a unit that
    // is gone; textOf adds the case of a unit without a product.
    const auto productId =
        textOf(db.selectOne(QStringLiteral("SELECT u.product_id AS product_id FROM stock_movements m "
                                           "JOIN product_units u ON u.id = m.unit_id "
                                           "WHERE m.id = ? LIMIT 1"),
                            {movementId}),
               "product_id");
    // An empty product id counts as none, so it is never written over what the movement holds.
    if (!productId || productId->isEmpty())
        return std::nullopt;
    db.execute(QStringLiteral("UPDATE stock_movements SET product_id = ? WHERE id = ?"), {*productId, movementId},
               {QStringLiteral("stock_movements")});
    return productId;
}

// No filter on sync_status: a movement already synced or abandoned is returned as well, and the
// caller has to look at its status.
QList<QVariantMap> DeadLetterOps::pendingStockMovements(const QString &movementId)
{
    return database().select(QStringLiteral("SELECT * FROM stock_movements WHERE id = ? LIMIT 1"), {movementId});
}

// None covers both an unknown expense and one that has no remote id yet.
std::optional<QString> DeadLetterOps::expenseRemoteId(const QString &expenseId)
{
    return textOf(
        database().selectOne(QStringLiteral("SELECT remote_id FROM local_expenses WHERE id = ?"), {expenseId}),
        "remote_id");
}

// Three answers: a remote id means the sale can be named now; no remote id with stillComing true
// means waiting may help; stillComing false means it won't, as for a sale that doesn't exist.
SaleLink DeadLetterOps::saleLink(const QString &saleId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT remote_id, sync_status FROM local_sales WHERE id = ? LIMIT 1"), {saleId});
    if (!row)
        return {};
    // A remote id of blanks alone counts as missing, so the status decides instead.
    const QString remote = row->value(QStringLiteral("remote_id")).toString().trimmed();
    if (!remote.isEmpty())
        return SaleLink{remote, true};
    // Only the two given-up states end the wait. Any other status, an empty one included, counts
    // as still on its way.
    const QString status = row->value(QStringLiteral("sync_status")).toString();
    return SaleLink{std::nullopt, status != QLatin1String("sync_failed") && status != QLatin1String("abandoned")};
}

std::optional<ProductIds> DeadLetterOps::productIds(const QString &productId)
{
    std::optional<ProductIds> out;
    // Columns are read by position, so the indexes must follow the order of the SELECT. The remote
    // id is read as optional to keep NULL apart from text; the callback doesn't run when no row
    // matches, and the result stays none.
    RawSql(database())
        .readRows(QStringLiteral("SELECT id, remote_id, sync_status FROM local_products WHERE id = ? LIMIT 1"),
                  {productId}, [&](const RowReader &row) {
                      out = ProductIds{row.text(0), row.optText(1), row.text(2)};
                  });
    return out;
}

// Queued edits are merged per store in rowid order, the later value winning per key. Rows with
// currency "USD", then a business type, then currency "EUR" for one store give "EUR" with that
// business type.
QMap<QString, QVariantMap> DeadLetterOps::pendingStoreSettings()
{
    QMap<QString, QVariantMap> out;
    const auto rows = database().select(
        QStringLiteral("SELECT payload FROM sync_queue WHERE entity_type = 'store_settings' ORDER BY rowid ASC"));
    for (const QVariantMap &row : rows) {
        // A payload that can't be parsed gives a document that is no object, so that row is
        // skipped and the others still count.
        const QJsonDocument doc = QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonObject payload = doc.object();
        const QJsonValue store = payload.value(QStringLiteral("storeId"));
        if (!store.isString())
            continue;
        // Creates the store's entry even when the payload has neither key, so a store can map to
        // an empty map.
        QVariantMap &entry = out[store.toString()];
        for (const char *key : {"currency", "businessType"}) {
            const QJsonValue v = payload.value(QLatin1String(key));
            // A null or absent value doesn't erase what an earlier queued edit set.
            if (!v.isNull() && !v.isUndefined())
                entry.insert(QLatin1String(key), v.toVariant());
        }
    }
    return out;
}
