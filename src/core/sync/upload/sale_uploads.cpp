// The uploads of the till: sales with their lines, refunds of uploaded sales, and expenses.
// Each keeps the device's id and stores the server's id in `remote_id`.
#include "core/network/http_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

#include <QDebug>
#include <QJsonArray>

namespace SyncUpload {

namespace {

// The body of a sale's upload, read from its rows in one read transaction.
QJsonObject saleBody(Upload &upload, const QString &saleId)
{
    // Two sources feed this body: the lines and `recordedAt` come from the local tables, while the
    // discount, customer, payment and salesperson fields come from the queued payload.
    const QJsonObject &payload = upload.payload;
    QJsonArray items;
    for (const LocalSaleItem &item : upload.db.sales().getSaleItems(saleId)) {
        // A service line sends its `storeServiceId` as stored, with no lookup and so no wait,
        // because services are uploaded under the id chosen on the device. It carries no cost
        // price.
        if (item.itemType == QLatin1String("service")) {
            // The name travels too, so that another device pulling the sale can show the line.
            QJsonObject line{{QStringLiteral("storeServiceId"), orNull(item.storeServiceId)},
                             {QStringLiteral("itemName"), item.productName},
                             {QStringLiteral("quantity"), item.quantity},
                             {QStringLiteral("unitPrice"), item.unitPrice}};
            if (item.performedBy)
                line.insert(QStringLiteral("performedBy"), *item.performedBy);
            items.append(line);
            continue;
        }
        // A product line without a product id still goes, with a null `storeProductId` and its
        // name. A line that names a product must resolve to a server id. If it can't, the lookup
        // throws out of the whole function, so a sale is never sent with only some of its lines.
        QJsonValue serverProduct = QJsonValue::Null;
        const QString productId = item.productId.trimmed();
        if (!productId.isEmpty())
            serverProduct =
                requireServerProductId(upload.db, productId, QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_SALE"),
                                       QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_TEMP_ID"));
        items.append(QJsonObject{{QStringLiteral("storeProductId"), serverProduct},
                                 {QStringLiteral("itemName"), item.productName},
                                 {QStringLiteral("quantity"), item.quantity},
                                 {QStringLiteral("unitPrice"), item.unitPrice},
                                 {QStringLiteral("costPrice"), item.costPrice}});
    }
    // `recordedAt` is the time on the local row, not the time of upload. Without a sale row it
    // goes as null and the rest of the body is still built.
    const auto sale = upload.db.sales().getSale(saleId);
    const QJsonObject body{
        {QStringLiteral("storeId"), upload.storeId},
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
    return body;
}

} // namespace

// Posts the sale and stores the id from the reply on the local row. `upload` is taken by value so
// that the coroutine frame owns it while the request is out; a reference could dangle after the
// first suspension. The row's operation is not looked at: whatever it says, the sale goes as a
// post.
QCoro::Task<> syncSale(Upload upload)
{
    const QString saleId = upload.row.localId;
    // The product lookups run inside this read too, so a wait or a dependency failure is thrown
    // before any request goes out.
    const QJsonObject body = upload.db.readTogether([&] { return saleBody(upload, saleId); });
    const ApiResponse reply = co_await upload.http.post(QStringLiteral("/sales"), body);
    markCreated<LocalSalesTable>(upload, replyId(reply, QStringLiteral("sale"), saleId));
}

// Sends a refund under the server id of its sale, so the sale has to be on the server first. The
// checks run from the payload to the local sale to its sync state, and each throws its own error
// before anything is posted.
QCoro::Task<> syncRefund(Upload upload)
{
    // Any other operation ends normally after the log line, so the caller sees no error for it.
    if (upload.row.operation != QLatin1String("create")) {
        qDebug().noquote() << "[SyncWorker] refund only supports create; got" << upload.row.operation;
        co_return;
    }
    const QJsonObject &payload = upload.payload;
    // Only a JSON string counts as a sale id. A number, a null or an absent key reads as empty and
    // raises `REFUND_MISSING_SALE_ID`.
    const QJsonValue saleValue = payload.value(QStringLiteral("saleId"));
    const QString saleId = saleValue.isString() ? saleValue.toString() : QString();
    if (saleId.isEmpty())
        throw SyncError(QStringLiteral("REFUND_MISSING_SALE_ID"));
    const auto sale = upload.db.sales().getSale(saleId);
    if (!sale)
        throw SyncError(QStringLiteral("REFUND_SALE_NOT_FOUND"));
    const QString remote = sale->remoteId.value_or(QString()).trimmed();
    // Both signs are required: a sale that has a remote id but is not marked synced still holds
    // the refund back.
    if (sale->syncStatus != kSynced || remote.isEmpty()) {
        // This chooses between giving up and waiting. A sale that failed or was abandoned is a
        // failure even if a row for it is still queued. Otherwise the queue decides: a pending
        // sale with a queued row makes the refund wait, and the same sale with no row fails it,
        // since nothing would ever bring the id.
        if (sale->syncStatus == kSyncFailed || sale->syncStatus == QLatin1String("abandoned") ||
            !hasQueuedUpload(upload.db, QStringLiteral("sale"), saleId))
            throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: sale ") + saleId +
                                       QStringLiteral(" will not reach the server"));
        throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY: sale ") + saleId);
    }
    // `refundId` is the device's own id for the refund, while the sale is named only in the path,
    // by its server id. `restock` falls back to true when the payload doesn't give it.
    const QJsonObject body{{QStringLiteral("storeId"), upload.storeId},
                           {QStringLiteral("refundId"), upload.row.localId},
                           {QStringLiteral("reason"), valueOr(payload, QStringLiteral("reason"))},
                           {QStringLiteral("restock"), valueOr(payload, QStringLiteral("restock"), true)},
                           {QStringLiteral("refundedAt"), valueOr(payload, QStringLiteral("refundedAt"))}};
    const ApiResponse reply = co_await upload.http.post(pathOf("/sales/{}/refund", remote), body);
    const QJsonObject data = replyData(reply);
    if (!data.value(QStringLiteral("refund")).isObject())
        malformed(QStringLiteral("the reply carries no refund"));
    // The server's id may arrive as a number, but it is stored as text, so 42 becomes "42" before
    // the check.
    QJsonValue id = data.value(QStringLiteral("refund")).toObject().value(QStringLiteral("id"));
    if (id.isDouble())
        id = QString::number(id.toInteger());
    const QString serverId = checkedId(id, false);
    finishUpload(upload, [&] { upload.db.deadLetters().markRefundSynced(upload.row.localId, serverId); });
}

// Handles three operations: "update" and "delete" have their own branches, and everything else is
// sent as a creation. Only an update can raise a dependency error here, because it needs the
// server id that the creation brings back.
QCoro::Task<> syncExpense(Upload upload)
{
    const QString expenseId = upload.row.localId;
    const QJsonObject &payload = upload.payload;
    if (upload.row.operation == QLatin1String("update")) {
        const QString remote = upload.db.deadLetters().expenseRemoteId(expenseId).value_or(QString());
        if (remote.isEmpty()) {
            // The order of these tests matters. A rejected expense fails at once, even with
            // another row queued. The queue check leaves out this row's own id, since the update
            // would otherwise find itself and wait for ever.
            const auto expense = localExpenses(upload.db).getById(expenseId);
            if (expense && expense->syncStatus == kSyncFailed)
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: expense ") + expenseId +
                                           QStringLiteral(" was rejected"));
            // The creation is still queued: the change waits for it rather than being lost.
            if (expense && hasQueuedUpload(upload.db, QStringLiteral("expense"), expenseId, upload.row.id))
                throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY_EXPENSE_FOR_UPDATE"));
            // Nothing will ever give it a server id: the change cannot go, and says so.
            if (expense)
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: expense ") + expenseId +
                                           QStringLiteral(" has no server id and no upload queued"));
            // Deleted here before it ever reached the server: there is nothing to change.
            co_return;
        }
        // An update sends only these three fields; the expense date and the store are not part of
        // it.
        const QJsonObject body{{QStringLiteral("category"), valueOr(payload, QStringLiteral("category"))},
                               {QStringLiteral("description"), valueOr(payload, QStringLiteral("description"))},
                               {QStringLiteral("amount"), valueOr(payload, QStringLiteral("amount"))}};
        co_await upload.http.put(pathOf("/expenses/{}", remote), body);
        markSent<LocalExpensesTable>(upload);
        co_return;
    }
    if (upload.row.operation == QLatin1String("delete")) {
        // The server id comes from the payload rather than the local row, so the deletion doesn't
        // need that row to exist. Without an id nothing is sent and the row ends normally.
        const QJsonValue remote = payload.value(QStringLiteral("remoteId"));
        if (remote.isString() && !remote.toString().isEmpty())
            co_await upload.http.del(pathOf("/expenses/{}", remote.toString()));
        co_return;
    }
    // The payload may hold the date under either key. `expenseDate` wins, and `date` is read only
    // when the first gives null.
    QJsonValue date = valueOr(payload, QStringLiteral("expenseDate"));
    if (date.isNull())
        date = valueOr(payload, QStringLiteral("date"));
    const QJsonObject body{{QStringLiteral("storeId"), upload.storeId},
                           {QStringLiteral("category"), valueOr(payload, QStringLiteral("category"))},
                           {QStringLiteral("description"), valueOr(payload, QStringLiteral("description"))},
                           {QStringLiteral("amount"), valueOr(payload, QStringLiteral("amount"))},
                           {QStringLiteral("expenseDate"), date},
                           {QStringLiteral("localId"), expenseId}};
    const ApiResponse reply = co_await upload.http.post(QStringLiteral("/expenses"), body);
    markCreated<LocalExpensesTable>(upload, replyId(reply, QStringLiteral("expense"), upload.row.localId));
}

} // namespace SyncUpload
