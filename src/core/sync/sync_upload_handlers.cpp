// The dispatch of one queue row to its entity's upload, the resolvers that map device ids
// to server ids, and the uploads of sales, refunds, expenses, products, restocks, stock
// movements, customers, credits, repayments and change notes. The other uploads are in
// sync_upload_handlers_*.cpp.
#include "core/sync/sync_upload_handlers.h"

#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/secure_storage_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

using namespace sync_upload;

// ---- dispatch -----------------------------------------------------------------------------

QCoro::Task<> SyncWorker::processItem(const SyncQueueData &row)
{
    requireSetUp();
    // fromJson gives a null document for text that does not parse, so the one isObject test below
    // refuses both broken JSON and JSON that is an array.
    const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8());
    if (!doc.isObject())
        throw SyncError(QStringLiteral("the queued payload is not a JSON object"));
    const QJsonObject payload = doc.object();
    const QString current = (co_await m_storage->read(SecureStorageService::currentStoreIdKey)).value_or(QString());
    const QJsonValue named = payload.value(QStringLiteral("storeId"));
    // The store named in the payload wins over the one selected now, so a change queued for store
    // A still goes to A after the user switches to B. A missing, non-text or blank storeId falls
    // back to the current one. Trimming serves only the blank test; the name itself is passed on
    // as queued.
    const QString storeId = (named.isString() && !named.toString().trimmed().isEmpty()) ? named.toString() : current;
    if (storeId.isEmpty())
        throw SyncError(QStringLiteral("NO_STORE_SELECTED"));

    const QString &type = row.entityType;
    using Handler = QCoro::Task<> (SyncWorker::*)(const SyncQueueData &, const QJsonObject &, const QString &);
    // Matched by exact text, in this order.
    static const std::pair<const char *, Handler> handlers[] = {
        {"sale", &SyncWorker::syncSale},
        {"expense", &SyncWorker::syncExpense},
        {"product", &SyncWorker::syncProduct},
        {"restock", &SyncWorker::syncRestock},
        {"customer", &SyncWorker::syncCustomer},
        {"credit", &SyncWorker::syncCredit},
        {"credit_payment", &SyncWorker::syncCreditPayment},
        {"change_iou", &SyncWorker::syncChangeIou},
        {"refund", &SyncWorker::syncRefund},
        {"job", &SyncWorker::syncJob},
        {"service", &SyncWorker::syncService},
        {"store_settings", &SyncWorker::syncStoreSettings},
        {"category_template", &SyncWorker::syncCategoryTemplate},
        {"product_attributes", &SyncWorker::syncProductAttributes},
        {"product_unit", &SyncWorker::syncProductUnit},
        {"device_passport", &SyncWorker::syncDevicePassport},
        {"swap", &SyncWorker::syncSwap},
        {"invoice", &SyncWorker::syncInvoice},
        {"receipt_template", &SyncWorker::syncReceiptTemplate},
        {"stock_movement", &SyncWorker::syncStockMovement},
    };
    // A linear search that stops at the first equal name. A new entity type needs an entry in the
    // table above, or its rows end in the throw after the loop.
    for (const auto &[name, handler] : handlers) {
        if (type == QLatin1String(name)) {
            // The handlers take payload and storeId by reference and use them after their own
            // suspensions. Both are locals of this coroutine, so the task has to be awaited here,
            // while this frame still exists.
            auto upload = (this->*handler)(row, payload, storeId);
            co_return co_await std::move(upload);
        }
    }
    throw SyncStateError(QStringLiteral("unknown sync entity type: ") + type);
}

// ---- resolvers ----------------------------------------------------------------------------

std::optional<QString> SyncWorker::resolveRemoteProductId(const QString &productId)
{
    // Gives one of three answers: the id unchanged for a product this device does not hold,
    // nullopt while the creation is pending, else the server id. The pending test comes before
    // remoteId, so a pending_create row gives nullopt even if it has a remoteId. A sync_failed row
    // without a remoteId gets its own id back, which is why callers test for that state first.
    const auto product = localProducts(*m_db).getById(productId);
    if (!product)
        return productId;
    if (product->syncStatus == kPendingCreate)
        return std::nullopt;
    const QString remote = product->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    // A row past its creation without a separate remoteId answers with its own id. That fits how
    // syncProduct leaves a created product: the server kept the device's id, or changeProductId
    // moved the row to the server's id.
    return product->id;
}

// The stricter lookup, which reads only the local row. Unlike resolveRemoteProductId it returns an
// empty string for an unknown product instead of echoing the id, and it accepts a remoteId even on
// a pending_create row. Callers treat empty as "no server id" and choose between waiting, failing
// and skipping.
QString SyncWorker::productServerIdFromRow(const QString &productId)
{
    const auto product = localProducts(*m_db).getById(productId);
    if (!product)
        return {};
    const QString remote = product->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    if (product->syncStatus != kPendingCreate)
        return product->id;
    return {};
}

// Here remoteId is tested before the pending state, the reverse of resolveRemoteProductId.
// Customers keep their device id as the local key after upload, with the server's id held beside
// it in remoteId, so the two often differ. An unknown customer's id is returned unchanged.
std::optional<QString> SyncWorker::resolveRemoteCustomerId(const QString &customerId)
{
    const auto customer = customersTable(*m_db).getById(customerId);
    if (!customer)
        return customerId;
    const QString remote = customer->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    if (customer->syncStatus == kPendingCreate)
        return std::nullopt;
    return customer->id;
}

// Tells a dependency that may still arrive from one that never will. The query does not look at
// the operation, so a queued update or delete counts as much as a creation. A handler asking about
// its own entity passes its row id as exceptRowId; otherwise the row being processed would count
// as the upload it is waiting for.
bool SyncWorker::hasQueuedUpload(const QString &entityType, const QString &localId, const QString &exceptRowId)
{
    return m_db
        ->selectOne(
            QStringLiteral("SELECT 1 FROM sync_queue WHERE entity_type = ? AND local_id = ? AND id <> ? LIMIT 1"),
            {entityType, localId, exceptRowId})
        .has_value();
}


// Returns a server id or throws. The sync_failed test has to come before the resolver, which would
// hand back the device's own id for such a row. waitCode becomes the error text only when the
// product is still on its way.
QString SyncWorker::requireRemoteProduct(const QString &productId, const QString &waitCode)
{
    const auto product = localProducts(*m_db).getById(productId);
    // Given up on before it reached the server: its own id names nothing there.
    if (product && product->syncStatus == kSyncFailed && product->remoteId.value_or(QString()).trimmed().isEmpty())
        productDependency(*m_db, productId, false, waitCode);
    const auto resolved = resolveRemoteProductId(productId);
    // productDependency does not return, so past this point resolved holds a value.
    if (!resolved)
        productDependency(*m_db, productId, hasQueuedUpload(QStringLiteral("product"), productId), waitCode);
    return *resolved;
}

// nullopt covers two cases the caller cannot tell apart from the result: no customer was named, or
// the customer's creation is still pending.
std::optional<QString> SyncWorker::remoteCustomerFor(const QVariant &value)
{
    const QString id = textOf(value).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return resolveRemoteCustomerId(id);
}

// Gives nullopt for a blank value, and otherwise whatever remote id the sale link holds, which may
// also be nothing.
std::optional<QString> SyncWorker::remoteSaleFor(const QVariant &value)
{
    const QString id = textOf(value).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return m_db->saleLink(id).remoteId;
}

// ---- sales, refunds, expenses ------------------------------------------------------------

QCoro::Task<> SyncWorker::syncSale(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QString saleId = row.localId;
    QJsonArray items;
    // The lines are read from the local database, while most of the sale's header fields below
    // come from the queued payload. Every product is resolved before the request is built, so one
    // unresolved line stops the whole sale and no partial sale is sent.
    for (const LocalSaleItem &item : m_db->getSaleItems(saleId)) {
        // A service line names a storeServiceId and has no product to wait for, so it skips the
        // resolving below. It also carries no itemName or costPrice.
        if (item.itemType == QLatin1String("service")) {
            QJsonObject line{{QStringLiteral("storeServiceId"), orNull(item.storeServiceId)},
                             {QStringLiteral("quantity"), item.quantity},
                             {QStringLiteral("unitPrice"), item.unitPrice}};
            // Left out of the line when unset, where a missing storeServiceId is sent as null.
            if (item.performedBy)
                line.insert(QStringLiteral("performedBy"), *item.performedBy);
            items.append(line);
            continue;
        }
        // Stays null for a line without a product id; such a line is described by its itemName and
        // prices alone.
        QJsonValue serverProduct = QJsonValue::Null;
        const QString productId = item.productId.trimmed();
        if (!productId.isEmpty()) {
            // A rejected product has to be caught before resolving, since the resolver would
            // return its device id. The wait code is empty because productDependency throws its
            // "was rejected" error for a sync_failed row before it would use the code.
            const auto product = localProducts(*m_db).getById(productId);
            if (product && product->syncStatus == kSyncFailed &&
                product->remoteId.value_or(QString()).trimmed().isEmpty())
                productDependency(*m_db, productId, false, {});
            const auto resolved = resolveRemoteProductId(productId);
            if (!resolved)
                productDependency(*m_db, productId, hasQueuedUpload(QStringLiteral("product"), productId),
                                  QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_SALE"));
            // The resolver can echo a device id, for example for a product that is no longer held
            // locally. This test keeps such an id out of the request and raises a plain SyncError
            // instead.
            if (!looksLikeServerId(*resolved))
                throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_TEMP_ID"));
            serverProduct = *resolved;
        }
        items.append(QJsonObject{{QStringLiteral("storeProductId"), serverProduct},
                                 {QStringLiteral("itemName"), item.productName},
                                 {QStringLiteral("quantity"), item.quantity},
                                 {QStringLiteral("unitPrice"), item.unitPrice},
                                 {QStringLiteral("costPrice"), item.costPrice}});
    }
    const auto sale = m_db->getSale(saleId);
    // valueOr treats a null like a missing key, so a payload with "discountAmount": null sends 0
    // and one without a paymentMethod sends "cash". recordedAt comes from the local sale row and
    // is null if that row is gone.
    const QJsonObject body{
        {QStringLiteral("storeId"), storeId},
        {QStringLiteral("salespersonId"), valueOr(payload, QStringLiteral("salespersonId"))},
        {QStringLiteral("items"), items},
        {QStringLiteral("discountAmount"), valueOr(payload, QStringLiteral("discountAmount"), 0)},
        {QStringLiteral("discountType"), valueOr(payload, QStringLiteral("discountType"))},
        {QStringLiteral("customerName"), valueOr(payload, QStringLiteral("customerName"))},
        {QStringLiteral("paymentMethod"), valueOr(payload, QStringLiteral("paymentMethod"), QStringLiteral("cash"))},
        {QStringLiteral("paymentNote"), valueOr(payload, QStringLiteral("paymentNote"))},
        {QStringLiteral("belowMinAmount"), valueOr(payload, QStringLiteral("belowMinAmount"), 0)},
        {QStringLiteral("localId"), saleId},
        {QStringLiteral("recordedAt"), sale ? QJsonValue(isoUtc(sale->recordedAt)) : QJsonValue(QJsonValue::Null)},
    };
    const ApiResponse reply = co_await m_api->client().post(QStringLiteral("/sales"), body);
    // A malformed reply throws here, before the local row is touched, so the sale is not marked
    // synced even though the request was answered. When the reply names no id, saleId itself is
    // stored as the remoteId.
    const QString serverId = replyId(reply, QStringLiteral("sale"), saleId);
    LocalSalesCompanion set;
    set.syncStatus = kSynced;
    set.remoteId = std::optional<QString>(serverId);
    localSales(*m_db).update(set, QStringLiteral("id = ?"), {saleId});
}

// Sends a refund under its sale's server id, so the sale has to be uploaded first. Any operation
// but "create" is logged and ends without an error and without a request.
QCoro::Task<> SyncWorker::syncRefund(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    if (row.operation != QLatin1String("create")) {
        qDebug().noquote() << "[SyncWorker] refund only supports create; got" << row.operation;
        co_return;
    }
    const QJsonValue saleValue = payload.value(QStringLiteral("saleId"));
    const QString saleId = saleValue.isString() ? saleValue.toString() : QString();
    if (saleId.isEmpty())
        throw SyncError(QStringLiteral("REFUND_MISSING_SALE_ID"));
    const auto sale = m_db->getSale(saleId);
    if (!sale)
        throw SyncError(QStringLiteral("REFUND_SALE_NOT_FOUND"));
    const QString remote = sale->remoteId.value_or(QString()).trimmed();
    // Both conditions are needed: the sale must be marked synced and must have a remoteId to put
    // in the path.
    if (sale->syncStatus != kSynced || remote.isEmpty()) {
        // Separates a lost sale from a late one. A pending sale with its upload still queued gives
        // the plain SyncError below; the same sale with no queue row left, or one marked
        // sync_failed or abandoned, gives SyncDependencyFailed.
        if (sale->syncStatus == kSyncFailed || sale->syncStatus == QLatin1String("abandoned") ||
            !hasQueuedUpload(QStringLiteral("sale"), saleId))
            throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: sale ") + saleId +
                                       QStringLiteral(" will not reach the server"));
        throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY: sale ") + saleId);
    }
    // restock defaults to true, so a payload that omits it or holds null asks for the goods to go
    // back into stock; only an explicit value changes that.
    const QJsonObject body{{QStringLiteral("storeId"), storeId},
                           {QStringLiteral("refundId"), row.localId},
                           {QStringLiteral("reason"), valueOr(payload, QStringLiteral("reason"))},
                           {QStringLiteral("restock"), valueOr(payload, QStringLiteral("restock"), true)},
                           {QStringLiteral("refundedAt"), valueOr(payload, QStringLiteral("refundedAt"))}};
    const ApiResponse reply = co_await m_api->client().post(pathOf("/sales/{}/refund", remote), body);
    const QJsonObject data = replyData(reply);
    // Stricter than replyId: the refund object and its id must be present, and there is no falling
    // back to the device's id.
    if (!data.value(QStringLiteral("refund")).isObject())
        malformed(QStringLiteral("the reply carries no refund"));
    QJsonValue id = data.value(QStringLiteral("refund")).toObject().value(QStringLiteral("id"));
    // checkedId accepts only text, so a numeric id is converted first: 42 becomes "42".
    if (id.isDouble())
        id = QString::number(id.toInteger());
    // The id is checked before markRefundSynced runs, so a refused id leaves the local refund as
    // it was.
    m_db->markRefundSynced(row.localId, checkedId(id, false));
}

// Handles "update" and "delete" in their own branches; any other operation falls through to the
// creation at the end.
QCoro::Task<> SyncWorker::syncExpense(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QString expenseId = row.localId;
    if (row.operation == QLatin1String("update")) {
        const QString remote = m_db->expenseRemoteId(expenseId).value_or(QString());
        if (remote.isEmpty()) {
            // Without a server id the local row decides. A rejected expense fails the change for
            // good. If another queue row exists for the expense, this one waits; row.id is
            // excluded from that search so that the update does not find itself and wait on
            // itself.
            const auto expense = localExpenses(*m_db).getById(expenseId);
            if (expense && expense->syncStatus == kSyncFailed)
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: expense ") + expenseId +
                                           QStringLiteral(" was rejected"));
            // The creation is still queued: the change waits for it rather than being lost.
            if (expense && hasQueuedUpload(QStringLiteral("expense"), expenseId, row.id))
                throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY_EXPENSE_FOR_UPDATE"));
            // Reached when the local expense is gone, or when no other queue row could still bring
            // its server id. The update ends without a request and without an error.
            co_return;
        }
        const QJsonObject body{{QStringLiteral("category"), valueOr(payload, QStringLiteral("category"))},
                               {QStringLiteral("description"), valueOr(payload, QStringLiteral("description"))},
                               {QStringLiteral("amount"), valueOr(payload, QStringLiteral("amount"))}};
        co_await m_api->client().put(pathOf("/expenses/{}", remote), body);
        LocalExpensesCompanion set;
        set.syncStatus = kSynced;
        localExpenses(*m_db).update(set, QStringLiteral("id = ?"), {expenseId});
        co_return;
    }
    if (row.operation == QLatin1String("delete")) {
        // The server id is taken from the payload and not from the local row, so the deletion
        // works after the row has been removed. Without one, no request is sent.
        const QJsonValue remote = payload.value(QStringLiteral("remoteId"));
        if (remote.isString() && !remote.toString().isEmpty())
            co_await m_api->client().del(pathOf("/expenses/{}", remote.toString()));
        co_return;
    }
    // expenseDate is preferred and the key "date" is the fallback; if both are missing or null,
    // the date is sent as null.
    QJsonValue date = valueOr(payload, QStringLiteral("expenseDate"));
    if (date.isNull())
        date = valueOr(payload, QStringLiteral("date"));
    const QJsonObject body{{QStringLiteral("storeId"), storeId},
                           {QStringLiteral("category"), valueOr(payload, QStringLiteral("category"))},
                           {QStringLiteral("description"), valueOr(payload, QStringLiteral("description"))},
                           {QStringLiteral("amount"), valueOr(payload, QStringLiteral("amount"))},
                           {QStringLiteral("expenseDate"), date},
                           {QStringLiteral("localId"), expenseId}};
    const ApiResponse reply = co_await m_api->client().post(QStringLiteral("/expenses"), body);
    const QString serverId = replyId(reply, QStringLiteral("expense"), expenseId);
    LocalExpensesCompanion set;
    set.remoteId = std::optional<QString>(serverId);
    set.syncStatus = kSynced;
    localExpenses(*m_db).update(set, QStringLiteral("id = ?"), {expenseId});
}

// ---- products, restocks, stock movements ------------------------------------------------

void SyncWorker::changeProductId(const QString &oldId, const QString &newId, const SyncQueueData &creation)
{
    // Moves a product from its device id to the server's id. One transaction covers the copy, the
    // references and the deletion, so a failure part way cannot leave queue rows or stock history
    // pointing to an id that has no product.
    m_db->transaction([&] {
        const auto old = localProducts(*m_db).getById(oldId);
        // Leaves the lambda with nothing changed, the queue row included.
        if (!old)
            return;
        // The creation is done. Closed first: the rewrite below may change its payload (one
        // naming the product's own id), and a changed row would be sent again.
        m_db->deleteSyncItemIfUnchanged(creation);
        LocalProduct moved = *old;
        moved.id = newId;
        moved.remoteId = newId;
        moved.syncStatus = kSynced;
        moved.globalNameEn.reset();
        moved.globalNameFr.reset();
        // Written as a plain row: the ledger is not seeded for it, its old movements move
        // over below, so they keep summing to the quantity.
        localProducts(*m_db).insertOrReplace(moved);
        const QSet<QString> queue{QStringLiteral("sync_queue")};
        // There is no filter on entity_type: any queue row keyed by the old product id follows it,
        // such as an update of the product made while its creation was being sent.
        m_db->execute(QStringLiteral("UPDATE sync_queue SET local_id = ? WHERE local_id = ?"), {newId, oldId}, queue);
        // The payload is edited as text, so the old id is replaced wherever it occurs, at any
        // depth and under any key. A queued restock with "productId": "old" then reads
        // "productId": "new". The instr condition leaves rows that do not mention the id
        // untouched.
        m_db->execute(
            QStringLiteral("UPDATE sync_queue SET payload = REPLACE(payload, ?, ?) WHERE instr(payload, ?) > 0"),
            {oldId, newId, oldId}, queue);
        m_db->execute(QStringLiteral("UPDATE stock_history SET product_id = ? WHERE product_id = ?"), {newId, oldId},
                      {QStringLiteral("stock_history")});
        m_db->remapProductId(oldId, newId);
        // Comes last, once the copy exists and the references above have moved to the new id.
        m_db->execute(QStringLiteral("DELETE FROM local_products WHERE id = ?"), {oldId},
                      {QStringLiteral("local_products")});
    });
}

// Unlike the other uploads here, a creation can change the local primary key, because the server
// may assign its own id. Operations other than create, update and delete end without doing
// anything.
QCoro::Task<> SyncWorker::syncProduct(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QString productId = row.localId;
    QJsonObject body = payload;
    body.remove(QStringLiteral("storeId"));
    // take both reads and removes the key, so _remoteId stays on the device. storeId goes too,
    // since the path already names the store. The held id is used by update and delete only.
    const QJsonValue heldRemote = body.take(QStringLiteral("_remoteId"));

    if (row.operation == QLatin1String("create")) {
        body.insert(QStringLiteral("localId"), productId);
        const ApiResponse reply = co_await m_api->client().post(pathOf("/stores/{}/products", storeId), body);
        const QJsonObject data = replyData(reply);
        const QJsonValue product = data.value(QStringLiteral("product"));
        if (!product.isUndefined() && !product.isNull() && !product.isObject())
            malformed(QStringLiteral("the reply's product is not an object"));
        // No id named: the server kept the device's id.
        const QJsonValue replied = product.toObject().value(QStringLiteral("id"));
        // The strict form (true) is asked for because this id may become the key of the local row
        // and be written into queued payloads. A product object without an id, or no product at
        // all, gives productId.
        const QString serverId =
            replied.isUndefined() || replied.isNull() ? productId : checkedId(replied, true);
        if (serverId == productId) {
            LocalProductsCompanion set;
            set.remoteId = std::optional<QString>(serverId);
            set.syncStatus = kSynced;
            localProducts(*m_db).update(set, QStringLiteral("id = ?"), {productId});
            co_return;
        }
        // The queue row is passed along so that the creation is closed in the same transaction
        // that renames the product.
        changeProductId(productId, serverId, row);
        co_return;
    }
    if (row.operation == QLatin1String("update")) {
        const auto product = localProducts(*m_db).getById(productId);
        if (product)
            body.insert(QStringLiteral("baseUpdatedAt"), isoUtc(product->updatedAt));
        // An id held in the payload wins over the local row. Without one, the row answers, and
        // gives an empty string if it is missing or still pending_create with no remoteId.
        QString serverId = (heldRemote.isString() && !heldRemote.toString().trimmed().isEmpty())
                               ? heldRemote.toString()
                               : productServerIdFromRow(productId);
        // row.id is excluded so that this update does not count as the upload it depends on;
        // otherwise a product with no creation queued would look as if it were still on its way.
        if (serverId.isEmpty())
            productDependency(*m_db, productId, hasQueuedUpload(QStringLiteral("product"), productId, row.id),
                              QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_REMOTE_ID"));
        co_await m_api->client().put(pathOf("/stores/{}/products/{}", storeId, serverId), body);
        LocalProductsCompanion set;
        set.syncStatus = kSynced;
        localProducts(*m_db).update(set, QStringLiteral("id = ?"), {productId});
        co_return;
    }
    if (row.operation == QLatin1String("delete")) {
        QString serverId = (heldRemote.isString() && !heldRemote.toString().trimmed().isEmpty())
                               ? heldRemote.toString().trimmed()
                               : productServerIdFromRow(productId);
        // No server id means there is nothing to address on the server, so the deletion ends
        // quietly where an update would throw.
        if (serverId.isEmpty())
            co_return;
        co_await m_api->client().del(pathOf("/stores/{}/products/{}", storeId, serverId));
    }
}

QCoro::Task<> SyncWorker::syncRestock(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QJsonValue product = payload.value(QStringLiteral("productId"));
    const QJsonValue quantity = payload.value(QStringLiteral("quantity"));
    const QJsonValue note = payload.value(QStringLiteral("note"));
    // JSON numbers may be fractional, and toInteger gives 0 for a value that is not whole. So 3
    // passes as 3 == 3, while 2.5 is refused because 2.5 differs from 0. The note may be absent or
    // null but not another type.
    if (!product.isString() || !quantity.isDouble() || quantity.toDouble() != double(quantity.toInteger()) ||
        !(note.isUndefined() || note.isNull() || note.isString()))
        throw SyncError(
            QStringLiteral("type error: the restock payload needs a text productId and an integer quantity"));
    const QString productId = product.toString();
    const QString serverId = productServerIdFromRow(productId);
    if (serverId.isEmpty())
        productDependency(*m_db, productId, hasQueuedUpload(QStringLiteral("product"), productId),
                          QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_REMOTE_ID"));
    // row.localId serves twice: as the restockId sent to the server and as the key of the
    // stock_history row marked synced below.
    QJsonObject body{{QStringLiteral("addQuantity"), quantity.toInteger()}, {QStringLiteral("restockId"), row.localId}};
    if (note.isString())
        body.insert(QStringLiteral("note"), note);
    co_await m_api->client().post(pathOf("/stores/{}/products/{}/restock", storeId, serverId), body);
    StockHistoryCompanion set;
    set.syncStatus = kSynced;
    stockHistory(*m_db).update(set, QStringLiteral("id = ?"), {row.localId});
}

// The movement is read from the local ledger by row.localId; the payload supplies only the store.
// If the movement is no longer pending, the row ends without a request.
QCoro::Task<> SyncWorker::syncStockMovement(const SyncQueueData &row, const QJsonObject &payload,
                                            const QString &storeId)
{
    const QList<QVariantMap> found = m_db->pendingStockMovements(row.localId);
    if (found.isEmpty())
        co_return;
    const QVariantMap movement = found.first();
    QString productId = textOf(movement.value(QStringLiteral("product_id")));
    // The movement may name a product id that no longer exists locally. Another id is then looked
    // up from the movement itself, and if none is found the movement is abandoned and the queue
    // row ends without an error.
    if (!localProducts(*m_db).getById(productId)) {
        const auto recovered = m_db->recoverMovementProductId(row.localId);
        if (!recovered) {
            m_db->abandonStockMovement(row.localId);
            co_return;
        }
        productId = *recovered;
    }
    const QString serverId = productServerIdFromRow(productId);
    if (serverId.isEmpty())
        productDependency(*m_db, productId, hasQueuedUpload(QStringLiteral("product"), productId),
                          QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_REMOTE_ID"));
    // productServerIdFromRow can return the row's own id, which need not have the server's form,
    // so the form is tested before sending.
    if (!looksLikeServerId(serverId))
        throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_TEMP_ID"));
    QJsonObject item{{QStringLiteral("id"), textOf(movement.value(QStringLiteral("id")))},
                     {QStringLiteral("productId"), serverId},
                     {QStringLiteral("unitId"), jsonOf(movement.value(QStringLiteral("unit_id")))},
                     {QStringLiteral("delta"), jsonOf(movement.value(QStringLiteral("delta")))},
                     {QStringLiteral("reason"), jsonOf(movement.value(QStringLiteral("reason")))},
                     {QStringLiteral("refId"), jsonOf(movement.value(QStringLiteral("ref_id")))},
                     {QStringLiteral("note"), jsonOf(movement.value(QStringLiteral("note")))},
                     {QStringLiteral("createdBy"), jsonOf(movement.value(QStringLiteral("created_by")))}};
    const QVariant created = movement.value(QStringLiteral("created_at"));
    // The column holds epoch milliseconds: 1500 is sent as 1970-01-01T00:00:01.500Z. An empty
    // column leaves the key out, while the other empty columns above are sent as null.
    if (created.isValid() && !created.isNull())
        item.insert(QStringLiteral("createdAt"), isoUtc(QDateTime::fromMSecsSinceEpoch(created.toLongLong(), Qt::UTC)));
    const QJsonValue named = payload.value(QStringLiteral("storeId"));
    // Accepts a storeId of any type and turns it to text, so the number 7 gives "7", where
    // processItem takes only text and would have fallen back to the current store.
    const QString pathStore = (!named.isNull() && !named.isUndefined()) ? named.toVariant().toString() : storeId;
    // The endpoint takes a list, and each queue row sends a list of one, so a failure concerns a
    // single movement.
    QJsonArray movements;
    movements.append(item);
    QJsonObject body;
    body.insert(QStringLiteral("movements"), movements);
    co_await m_api->client().post(pathOf("/stores/{}/stock-movements", pathStore), body);
    m_db->markStockMovementSynced(row.localId);
}

// ---- customers, credits, repayments, change notes ---------------------------------------

namespace {
// The customer's server id, or why it cannot be had yet (or ever).
void customerDependency(AppDatabase &db, const QString &customerId, bool queued)
{
    // Returning normally does not mean that a server id exists. A pending customer with an upload
    // queued passes, and the caller's resolver then gives nullopt, which becomes a wait. An
    // unknown customer passes too, and the resolver returns its id unchanged.
    const auto customer = customersTable(db).getById(customerId);
    if (customer && customer->syncStatus == kSyncFailed && customer->remoteId.value_or(QString()).trimmed().isEmpty())
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: customer ") + customerId +
                                   QStringLiteral(" was rejected"));
    // Pending, without a server id and with nothing queued: no later upload would supply the id,
    // so waiting would not end.
    if (customer && !queued && customer->syncStatus == kPendingCreate &&
        customer->remoteId.value_or(QString()).trimmed().isEmpty())
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: customer ") + customerId +
                                   QStringLiteral(" has no server id and no upload queued"));
}
} // namespace

// Only create and update are handled; any other operation ends without a request or an error.
QCoro::Task<> SyncWorker::syncCustomer(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QString customerId = row.localId;
    if (row.operation == QLatin1String("create")) {
        QJsonObject body = payload;
        body.insert(QStringLiteral("localId"), customerId);
        const ApiResponse reply = co_await m_api->client().post(pathOf("/stores/{}/customers", storeId), body);
        const QString serverId = replyId(reply, QStringLiteral("customer"), customerId);
        CustomersTableCompanion set;
        set.remoteId = std::optional<QString>(serverId);
        set.syncStatus = kSynced;
        customersTable(*m_db).update(set, QStringLiteral("id = ?"), {customerId});
        co_return;
    }
    if (row.operation == QLatin1String("update")) {
        const auto customer = customersTable(*m_db).getById(customerId);
        // Falls back to the device id when no remoteId is stored. The two are equal for a customer
        // whose creation reply named no id, since replyId then returns customerId.
        const QString serverId = (customer && customer->remoteId) ? *customer->remoteId : customerId;
        co_await m_api->client().patch(pathOf("/stores/{}/customers/{}", storeId, serverId), payload);
        CustomersTableCompanion set;
        set.syncStatus = kSynced;
        customersTable(*m_db).update(set, QStringLiteral("id = ?"), {customerId});
    }
}

QCoro::Task<> SyncWorker::syncCredit(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QJsonValue customerValue = payload.value(QStringLiteral("customerId"));
    const QString customerId = customerValue.isString() ? customerValue.toString() : QString();
    if (customerId.isEmpty())
        throw SyncError(QStringLiteral("CUSTOMER_ID_MISSING"));
    // Has to run before the resolver, which returns a rejected customer's own device id as though
    // the server knew it.
    customerDependency(*m_db, customerId, hasQueuedUpload(QStringLiteral("customer"), customerId));
    const auto remote = resolveRemoteCustomerId(customerId);
    // nullopt at this point means a pending customer whose upload is still queued, so this is a
    // wait and not a final failure.
    if (!remote)
        throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY: customer ") + customerId);
    QJsonObject body = payload;
    // insert overwrites the device's customer id in the copied payload with the server's; the
    // other fields go as queued.
    body.insert(QStringLiteral("customerId"), *remote);
    body.insert(QStringLiteral("localId"), row.localId);
    const ApiResponse reply = co_await m_api->client().post(pathOf("/stores/{}/credits", storeId), body);
    const QString serverId = replyId(reply, QStringLiteral("credit"), row.localId);
    CreditTransactionsTableCompanion set;
    set.remoteId = std::optional<QString>(serverId);
    set.syncStatus = kSynced;
    creditTransactionsTable(*m_db).update(set, QStringLiteral("id = ?"), {row.localId});
}

// A repayment depends on two earlier uploads, its credit and its customer. The credit is checked
// first, so when both are missing the error names the credit.
QCoro::Task<> SyncWorker::syncCreditPayment(const SyncQueueData &row, const QJsonObject &payload,
                                            const QString &storeId)
{
    const QJsonValue creditValue = payload.value(QStringLiteral("creditTransactionId"));
    if (!creditValue.isString())
        throw SyncError(QStringLiteral("type error: creditTransactionId is not a text"));
    const QString creditId = creditValue.toString();
    const auto credit = creditTransactionsTable(*m_db).getById(creditId);
    if (!credit || !credit->remoteId) {
        const bool queued = hasQueuedUpload(QStringLiteral("credit"), creditId);
        // A credit that was rejected, or that has no queue row left, ends in SyncDependencyFailed.
        // One that still has an upload queued gives the plain SyncError below, even if its local
        // row was not found.
        if ((credit && credit->syncStatus == kSyncFailed) || !queued)
            throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: credit ") + creditId +
                                       QStringLiteral(" will not reach the server"));
        throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY: credit ") + creditId);
    }
    const QJsonValue customerValue = payload.value(QStringLiteral("customerId"));
    const QString customerId = customerValue.isString() ? customerValue.toString() : QString();
    if (customerId.isEmpty())
        throw SyncError(QStringLiteral("CUSTOMER_ID_MISSING"));
    customerDependency(*m_db, customerId, hasQueuedUpload(QStringLiteral("customer"), customerId));
    const auto remote = resolveRemoteCustomerId(customerId);
    if (!remote)
        throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY: customer ") + customerId);
    QJsonObject body = payload;
    body.insert(QStringLiteral("customerId"), *remote);
    body.insert(QStringLiteral("localId"), row.localId);
    // The path names the credit by its server id, while creditTransactionId in the body stays as
    // it was queued. The dereference relies on the remoteId test above.
    const ApiResponse reply =
        co_await m_api->client().post(pathOf("/stores/{}/credits/{}/payments", storeId, *credit->remoteId), body);
    const QString serverId = replyId(reply, QStringLiteral("payment"), row.localId);
    CreditPaymentsTableCompanion set;
    set.remoteId = std::optional<QString>(serverId);
    set.syncStatus = kSynced;
    creditPaymentsTable(*m_db).update(set, QStringLiteral("id = ?"), {row.localId});
}

// A create makes the note on the server, and an update always goes to the settle path, so a queued
// update stands for settling the note. Other operations end without a request.
QCoro::Task<> SyncWorker::syncChangeIou(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QString noteId = row.localId;
    if (row.operation == QLatin1String("create")) {
        QJsonObject body = payload;
        body.insert(QStringLiteral("localId"), noteId);
        const ApiResponse reply = co_await m_api->client().post(pathOf("/stores/{}/change-ious", storeId), body);
        const QString serverId = replyId(reply, QStringLiteral("changeIou"), noteId);
        ChangeIousTableCompanion set;
        set.remoteId = std::optional<QString>(serverId);
        set.syncStatus = kSynced;
        changeIousTable(*m_db).update(set, QStringLiteral("id = ?"), {noteId});
        co_return;
    }
    if (row.operation == QLatin1String("update")) {
        const auto note = changeIousTable(*m_db).getById(noteId);
        // The same fallback as in syncCustomer: without a stored remoteId, the note is addressed
        // by its device id.
        const QString serverId = (note && note->remoteId) ? *note->remoteId : noteId;
        co_await m_api->client().patch(pathOf("/stores/{}/change-ious/{}/settle", storeId, serverId), payload);
        ChangeIousTableCompanion set;
        set.syncStatus = kSynced;
        changeIousTable(*m_db).update(set, QStringLiteral("id = ?"), {noteId});
    }
}
