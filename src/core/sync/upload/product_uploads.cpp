// The uploads of the catalogue and its stock: products (a creation may bring the server's id,
// which then replaces the device's id everywhere), restocks and stock movements.
#include "core/network/http_client.h"
#include "core/network/picture_address.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

#include <QJsonArray>

namespace SyncUpload {

namespace {

// The product's server id by its local row (server_ids.h); a wait while its creation is on the
// way, a failure when it never will be.
QString productServerIdOrWait(AppDatabase &db, const QString &productId, const QString &exceptRowId = {})
{
    const QString serverId = productServerIdFromRow(db, productId);
    if (serverId.isEmpty())
        productDependency(db, productId, hasQueuedUpload(db, QStringLiteral("product"), productId, exceptRowId),
                          QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_REMOTE_ID"));
    return serverId;
}

// Moves the product to its server id in one transaction; `creation`, the queue row whose
// upload brought that id, is closed there before the queued payloads naming the old id are
// rewritten.
void changeProductId(AppDatabase &db, const QString &oldId, const QString &newId, const SyncQueueData &creation)
{
    db.transaction([&] {
        const auto old = localProducts(db).getById(oldId);
        if (!old)
            return;
        // A change of the product queued while its creation was out still has to go: the
        // product stays unsent until it has.
        const bool newerWaits = db.syncQueue().newerChangeQueued(creation);
        // The creation is done. Closed first: the rewrite below may change its payload (one
        // naming the product's own id), and a changed row would be sent again.
        db.syncQueue().deleteSyncItemIfUnchanged(creation);
        LocalProduct moved = *old;
        moved.id = newId;
        moved.remoteId = newId;
        moved.syncStatus = newerWaits ? old->syncStatus : kSynced;
        moved.globalNameEn.reset();
        moved.globalNameFr.reset();
        // Written as a plain row: the ledger is not seeded for it, its old movements move
        // over below, so they keep summing to the quantity.
        localProducts(db).insertOrReplace(moved);
        db.syncQueue().renameQueuedId(oldId, newId);
        db.deadLetters().remapProductId(oldId, newId);
        db.stockLedger().retireMovedProduct(oldId, newId);
    });
}

QString replyProductId(const ApiResponse &reply, const QString &productId)
{
    if (reply.data.isObject()) {
        const QJsonValue data = reply.data.toObject().value(QStringLiteral("data"));
        if (data.isObject()) {
            const QJsonValue product = data.toObject().value(QStringLiteral("product"));
            if (!namesNoId(product) && !product.isObject())
                malformed(QStringLiteral("the reply's product is not an object"));
            const QJsonValue id = product.toObject().value(QStringLiteral("id"));
            return namesNoId(id) ? productId : checkedId(id, true);
        }
    }
    // No product object at all: as for any creation reply that names no id.
    return replyId(reply, QStringLiteral("product"), productId);
}

} // namespace

QCoro::Task<> syncProduct(Upload upload)
{
    const QString productId = upload.row.localId;
    QJsonObject body = upload.payload;
    body.remove(QStringLiteral("storeId"));
    const QJsonValue heldRemote = body.take(QStringLiteral("_remoteId"));
    const bool remoteHeld = heldRemote.isString() && !heldRemote.toString().trimmed().isEmpty();
    // A photo still on this device goes once it has its address (the photo queue sends it).
    if (body.value(QStringLiteral("attributes")).isObject())
        body.insert(QStringLiteral("attributes"),
                    PictureAddress::withoutDevicePictures(body.value(QStringLiteral("attributes")).toObject()));

    if (upload.row.operation == QLatin1String("create")) {
        body.insert(QStringLiteral("localId"), productId);
        const ApiResponse reply = co_await upload.http.post(pathOf("/stores/{}/products", upload.storeId), body);
        // The product's id on the server (data.product.id); a reply that names none means the
        // server kept the device's id.
        const QString serverId = replyProductId(reply, productId);
        if (serverId == productId) {
            markCreated<LocalProductsTable>(upload, serverId);
            co_return;
        }
        changeProductId(upload.db, productId, serverId, upload.row);
        co_return;
    }
    if (upload.row.operation == QLatin1String("update")) {
        const auto product = localProducts(upload.db).getById(productId);
        if (product)
            body.insert(QStringLiteral("baseUpdatedAt"), isoUtc(product->updatedAt));
        const QString serverId =
            remoteHeld ? heldRemote.toString() : productServerIdOrWait(upload.db, productId, upload.row.id);
        co_await upload.http.put(pathOf("/stores/{}/products/{}", upload.storeId, serverId), body);
        markSent<LocalProductsTable>(upload);
        co_return;
    }
    if (upload.row.operation == QLatin1String("delete")) {
        const QString serverId =
            remoteHeld ? heldRemote.toString().trimmed() : productServerIdFromRow(upload.db, productId);
        if (serverId.isEmpty())
            co_return;
        co_await upload.http.del(pathOf("/stores/{}/products/{}", upload.storeId, serverId));
    }
}

QCoro::Task<> syncRestock(Upload upload)
{
    const QJsonValue product = upload.payload.value(QStringLiteral("productId"));
    const QJsonValue quantity = upload.payload.value(QStringLiteral("quantity"));
    const QJsonValue note = upload.payload.value(QStringLiteral("note"));
    if (!product.isString() || !quantity.isDouble() || quantity.toDouble() != double(quantity.toInteger()) ||
        !(note.isUndefined() || note.isNull() || note.isString()))
        throw SyncError(
            QStringLiteral("type error: the restock payload needs a text productId and an integer quantity"));
    const QString serverId = productServerIdOrWait(upload.db, product.toString());
    QJsonObject body{{QStringLiteral("addQuantity"), quantity.toInteger()},
                     {QStringLiteral("restockId"), upload.row.localId}};
    if (note.isString())
        body.insert(QStringLiteral("note"), note);
    co_await upload.http.post(pathOf("/stores/{}/products/{}/restock", upload.storeId, serverId), body);
    markSent<StockHistoryTable>(upload);
}

QCoro::Task<> syncStockMovement(Upload upload)
{
    const QList<QVariantMap> found = upload.db.deadLetters().pendingStockMovements(upload.row.localId);
    if (found.isEmpty())
        localRecordMissing("stock movement", upload.row.localId);
    const QVariantMap movement = found.first();
    QString productId = textOf(movement.value(QStringLiteral("product_id")));
    if (!localProducts(upload.db).getById(productId)) {
        const auto recovered = upload.db.deadLetters().recoverMovementProductId(upload.row.localId);
        if (!recovered) {
            upload.db.deadLetters().abandonStockMovement(upload.row.localId);
            co_return;
        }
        productId = *recovered;
    }
    const QString serverId = productServerIdOrWait(upload.db, productId);
    if (!looksLikeServerId(serverId))
        throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_TEMP_ID"));
    // What a sale took goes after the sale: the server takes it only once the sale is there.
    if (textOf(movement.value(QStringLiteral("reason"))) == QLatin1String("sale")) {
        const QString saleId = textOf(movement.value(QStringLiteral("ref_id")));
        const auto sale = saleId.isEmpty() ? std::nullopt : upload.db.sales().getSale(saleId);
        if (sale && sale->syncStatus != kSynced) {
            if (sale->syncStatus == kSyncFailed || sale->syncStatus == QLatin1String("abandoned") ||
                !hasQueuedUpload(upload.db, QStringLiteral("sale"), saleId))
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: sale ") + saleId +
                                           QStringLiteral(" will not reach the server"));
            throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY: sale ") + saleId);
        }
    }
    QJsonObject item{{QStringLiteral("id"), textOf(movement.value(QStringLiteral("id")))},
                     {QStringLiteral("productId"), serverId},
                     {QStringLiteral("unitId"), jsonOf(movement.value(QStringLiteral("unit_id")))},
                     {QStringLiteral("delta"), jsonOf(movement.value(QStringLiteral("delta")))},
                     {QStringLiteral("reason"), jsonOf(movement.value(QStringLiteral("reason")))},
                     {QStringLiteral("refId"), jsonOf(movement.value(QStringLiteral("ref_id")))},
                     {QStringLiteral("note"), jsonOf(movement.value(QStringLiteral("note")))},
                     {QStringLiteral("createdBy"), jsonOf(movement.value(QStringLiteral("created_by")))}};
    const QVariant created = movement.value(QStringLiteral("created_at"));
    if (created.isValid() && !created.isNull())
        item.insert(QStringLiteral("createdAt"), isoUtcFromMs(created));
    const QJsonValue named = upload.payload.value(QStringLiteral("storeId"));
    const QString pathStore = (!named.isNull() && !named.isUndefined()) ? named.toVariant().toString() : upload.storeId;
    QJsonArray movements;
    movements.append(item);
    QJsonObject body;
    body.insert(QStringLiteral("movements"), movements);
    co_await upload.http.post(pathOf("/stores/{}/stock-movements", pathStore), body);
    finishUpload(upload, [&] { upload.db.deadLetters().markStockMovementSynced(upload.row.localId); });
}

} // namespace SyncUpload
