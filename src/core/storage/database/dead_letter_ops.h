#pragma once

// The sync worker's bookkeeping beside the queue: uploads it gave up on (sync_dead_letter),
// the delta cursors of its pulls (sync_cursors), the rewrite of device-made ids once the
// server has given its own, the marks that close an upload on the local row, and the small
// look-ups that decide whether an upload can go now. Times in these tables are epoch
// milliseconds.

#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

// What a retry of a dead letter did.
enum class DeadLetterRetry {
    requeued,   // back in the queue as a fresh row
    superseded, // a newer change of the same row was already queued: the letter was dropped
    missing,    // no such dead letter
};

// Where a retried row stands: still queued, given up again, or sent (neither is left).
enum class RetryProgress { queued, rejectedAgain, sent };

struct SaleLink {
    std::optional<QString> remoteId;
    bool stillComing = false;
    bool operator==(const SaleLink &) const = default;
};

// What an upload needs of a product it names: its ids and where its own upload stands.
struct ProductIds {
    QString id;
    std::optional<QString> remoteId;
    QString syncStatus;
    bool operator==(const ProductIds &) const = default;
};

// A group the database holds (AppDatabase::deadLetters()); callers include this header.
class DeadLetterOps {
public:
    explicit DeadLetterOps(AppDatabase &db) : m_db(db) {}

    static constexpr int kMaxErrorLength = 500;
    static constexpr int kLoadLimit = 100;

    // Records a queue row the worker gave up on (the caller deletes the queue row). A second
    // move of the same id overwrites payload, error, status code and failure time only.
    void moveToDeadLetter(const SyncQueueData &item, const QString &error, const std::optional<QString> &storeId,
                          std::optional<int> statusCode = std::nullopt);
    // The newest kLoadLimit dead letters (of one store when given), newest first. A stock change
    // that was taken back on this device (StockLedgerOps::undoRefusedMovement) carries the delta
    // taken back as "undone_delta" (null for every other letter).
    QList<QVariantMap> loadDeadLetters(const std::optional<QString> &storeId);
    // How many dead letters there are (of one store when given).
    qint64 countDeadLetters(const std::optional<QString> &storeId);
    // Puts the dead letter back into the queue under its id as a fresh "pending" row and removes
    // it, in one transaction; nothing when there is none. A queue row of that id is a change
    // queued after the letter was given up: the retry never puts the older data over it, and
    // drops the letter instead.
    DeadLetterRetry retryDeadLetter(const QString &id);
    // Follows a retried row: read now and after every change of the queue or the dead letters.
    OpsWatch<RetryProgress> watchRetry(const QString &id, QObject *parent);
    void discardDeadLetter(const QString &id);

    std::optional<QString> readCursor(const QString &storeId, const QString &collection);
    // A null cursor makes the next pull of the collection a full one.
    void writeCursor(const QString &storeId, const QString &collection, const std::optional<QString> &cursor);
    // Whose the store's cursors are: the member and role they were pulled for (none before a
    // pull named one). What the backend hands out depends on who asks, so a cursor is good
    // only for the one it was pulled for.
    std::optional<QString> cursorsPulledFor(const QString &storeId);
    // Makes the store's cursors `who`'s. Cursors pulled for someone else are cleared first, so
    // that every collection is pulled again from the start; cursors of no one named yet are
    // taken as they are. Whether they were cleared.
    bool claimCursors(const QString &storeId, const QString &who);

    // Rewrites a device-made product id to the server's wherever it is stored: product
    // attributes, units, passports, stock movements, sale lines, job lines, queued photos,
    // invoice lines and the dead letters (their local id and payload, so that a retry sends
    // them under the server's id; the queue is rewritten by SyncQueueOps::renameQueuedId).
    // All or nothing: runs in a transaction (joining the caller's); a statement that fails is
    // skipped, the others still apply. Equal ids: nothing runs.
    void remapProductId(const QString &oldId, const QString &newId);
    // The same for a unit id: passports, both unit columns of swaps, stock movements, queued
    // photos, invoice lines, job lines and the dead letters. The unit row itself is renamed by
    // the caller.
    void remapUnitId(const QString &oldId, const QString &newId);

    void markJobSynced(const QString &jobId);
    void markRefundSynced(const QString &refundId, const QString &serverId);
    void markStockMovementSynced(const QString &movementId);
    // "abandoned": never uploaded again.
    void abandonStockMovement(const QString &movementId);
    // The product of the unit the movement names, written onto the movement; none when the
    // movement has no unit or the unit is gone.
    std::optional<QString> recoverMovementProductId(const QString &movementId);
    // The movement of that id as a list of zero or one map.
    QList<QVariantMap> pendingStockMovements(const QString &movementId);
    std::optional<QString> expenseRemoteId(const QString &expenseId);
    SaleLink saleLink(const QString &saleId);
    // The product's ids and upload status, read alone (none when there is no such product).
    std::optional<ProductIds> productIds(const QString &productId);
    // Queued store-settings edits: store id -> {"currency", "businessType"} where queued.
    QMap<QString, QVariantMap> pendingStoreSettings();

private:
    AppDatabase &database() { return m_db; }
    // Runs one statement; a failure is logged and skipped.
    void safeSql(const QString &sql, const QVariantList &args, const QString &table);
    // The dead letters' local ids and payloads naming `oldId` name `newId` instead.
    void renameInDeadLetters(const QString &oldId, const QString &newId);

    AppDatabase &m_db;
};
