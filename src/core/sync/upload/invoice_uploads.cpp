// The invoice uploads: the creation with every line, then settlement and cancellation as
// changes of the invoice the server knows by the device's id.
#include "core/network/http_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

#include <QJsonArray>

namespace SyncUpload {

namespace {

// The operation of the queue row decides the route: "settle" and "cancel" patch an existing
// invoice, and anything else posts the whole invoice with its lines. The invoice is read from the
// local database in both cases, while the time of a change comes from the queued payload. Server
// ids of products and sales are looked up before the request, so a dependency that is not ready
// stops the upload with nothing sent. A 404 on a change is turned into a wait or a final failure,
// depending on whether the creation can still arrive. Both routes end by marking the local invoice
// as synced.
QJsonObject invoiceBody(const QVariantMap &inv, const QJsonArray &items, const std::optional<QString> &customer,
                        const std::optional<QString> &sale)
{
    auto col = [&inv](const char *name) { return jsonOf(inv.value(QLatin1String(name))); };
    // The time columns hold milliseconds and are sent as UTC text, so a new time field must use
    // this helper and not col.
    auto time = [&inv](const char *name) { return isoUtcFromMs(inv.value(QLatin1String(name))); };
    QJsonObject body;
    body.insert(QStringLiteral("id"), col("id"));
    body.insert(QStringLiteral("number"), col("number"));
    body.insert(QStringLiteral("customerId"), customer ? QJsonValue(*customer) : QJsonValue());
    body.insert(QStringLiteral("customerName"), col("customer_name"));
    body.insert(QStringLiteral("customerPhone"), col("customer_phone"));
    body.insert(QStringLiteral("customerAddress"), col("customer_address"));
    body.insert(QStringLiteral("subtotal"), col("subtotal"));
    body.insert(QStringLiteral("discountAmount"), col("discount_amount"));
    body.insert(QStringLiteral("taxAmount"), col("tax_amount"));
    body.insert(QStringLiteral("grandTotal"), col("grand_total"));
    body.insert(QStringLiteral("paymentMethod"), col("payment_method"));
    body.insert(QStringLiteral("status"), col("status"));
    // Null when no server id is known for the sale; a later settlement sends the sale id again.
    body.insert(QStringLiteral("saleId"), sale ? QJsonValue(*sale) : QJsonValue());
    body.insert(QStringLiteral("settledAt"), time("settled_at"));
    body.insert(QStringLiteral("cancelledAt"), time("cancelled_at"));
    body.insert(QStringLiteral("notes"), col("notes"));
    body.insert(QStringLiteral("dueDate"), time("due_date"));
    body.insert(QStringLiteral("issuedAt"), time("issued_at"));
    body.insert(QStringLiteral("items"), items);
    return body;
}

// A line without a product has a null productId, and the item name is sent with each line, so such
// a line can still be told apart.
QJsonObject lineBody(const QVariantMap &line, const QJsonValue &serverProduct)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), jsonOf(line.value(QStringLiteral("id"))));
    o.insert(QStringLiteral("productId"), serverProduct);
    o.insert(QStringLiteral("itemName"), jsonOf(line.value(QStringLiteral("item_name"))));
    o.insert(QStringLiteral("quantity"), jsonOf(line.value(QStringLiteral("quantity"))));
    o.insert(QStringLiteral("unitPrice"), jsonOf(line.value(QStringLiteral("unit_price"))));
    o.insert(QStringLiteral("totalPrice"), jsonOf(line.value(QStringLiteral("total_price"))));
    return o;
}

// The operation is sent unchanged as the action. syncInvoice calls this for "settle" and "cancel"
// only, so the else branch is the cancellation. Settling with sale "s7" gives action "settle",
// saleId "s7" and settledAt, while a cancellation carries no saleId key at all.
QJsonObject changeBody(const QString &operation, const QJsonObject &payload, const std::optional<QString> &sale)
{
    QJsonObject body;
    body.insert(QStringLiteral("action"), operation);
    if (operation == QLatin1String("settle")) {
        body.insert(QStringLiteral("saleId"), sale ? QJsonValue(*sale) : QJsonValue());
        body.insert(QStringLiteral("settledAt"), valueOr(payload, QStringLiteral("settledAt")));
    } else {
        body.insert(QStringLiteral("cancelledAt"), valueOr(payload, QStringLiteral("cancelledAt")));
    }
    return body;
}

// Whether a queue row other than `exceptRowId` still has the invoice's creation to send.
bool creationQueued(AppDatabase &db, const QString &invoiceId, const QString &exceptRowId)
{
    return db.syncQueue().hasOtherInvoiceCreation(invoiceId, exceptRowId);
}

} // namespace

QCoro::Task<> syncInvoice(Upload upload)
{
    const QString invoiceId = upload.row.localId;
    const auto invoice = upload.db.invoices().getInvoice(invoiceId);
    // The invoice is dereferenced in both routes below, so localRecordMissing must not return.
    if (!invoice)
        localRecordMissing("invoice", invoiceId);

    if (upload.row.operation == QLatin1String("settle") || upload.row.operation == QLatin1String("cancel")) {
        // Stays empty for a cancellation, where changeBody does not use it.
        std::optional<QString> sale;
        if (upload.row.operation == QLatin1String("settle")) {
            const QString saleId = textOf(invoice->value(QStringLiteral("sale_id"))).trimmed();
            if (!saleId.isEmpty()) {
                const SaleLink link = upload.db.deadLetters().saleLink(saleId);
                // A sale with a server id is used at once. One without an id that is still coming
                // makes the invoice wait if its upload is queued, and fails it if not. One without
                // an id that is no longer coming does not block: the settlement goes with a null
                // saleId.
                if (!link.remoteId && link.stillComing) {
                    if (!hasQueuedUpload(upload.db, QStringLiteral("sale"), saleId))
                        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: sale ") + saleId +
                                                   QStringLiteral(" has no server id and no upload queued"));
                    throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY_SALE_FOR_INVOICE"));
                }
                sale = link.remoteId;
            }
        }
        const QJsonObject body = changeBody(upload.row.operation, upload.payload, sale);
        const ApiPath path = pathOf("/stores/{}/invoices/{}", upload.storeId, invoiceId);
        // Keeps the exception so that it can be examined after the handler and rethrown unchanged.
        std::exception_ptr failure;
        try {
            auto request = upload.http.patch(path, body);
            co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Only a 404 says that the invoice is unknown to the server; a 500, for instance, goes
            // to the caller as it came.
            if (httpStatusOf(failure) != 404)
                std::rethrow_exception(failure);
            // The server does not know the invoice: the change waits for its creation, as
            // long as that creation is still to come.
            if (textOf(invoice->value(QStringLiteral("sync_status"))) == kSyncFailed)
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: invoice ") + invoiceId +
                                           QStringLiteral(" was rejected"));
            // This row's own id is passed so that the change does not count itself as the creation
            // it waits for.
            if (!creationQueued(upload.db, invoiceId, upload.row.id))
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: invoice ") + invoiceId +
                                           QStringLiteral(" is not on the server and no creation is queued"));
            // Reached only when the invoice was not rejected and another queue row still has its
            // creation to send.
            throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY_INVOICE_NOT_ON_SERVER"));
        }
        markRowSynced(upload, "invoices", "id", invoiceId);
        co_return;
    }

    QJsonArray items;
    // All lines are resolved before the post, so one product that is not ready holds back the
    // whole invoice and the server never gets part of its lines.
    for (const QVariantMap &line : upload.db.invoices().getInvoiceItems(invoiceId)) {
        QJsonValue serverProduct = QJsonValue::Null;
        const QString productId = textOf(line.value(QStringLiteral("product_id")));
        if (!productId.isEmpty()) {
            serverProduct =
                requireServerProductId(upload.db, productId, QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_INVOICE"),
                                       QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_TEMP_ID"));
        }
        items.append(lineBody(line, serverProduct));
    }
    // Customer and sale are optional here, unlike the products: when either has no server id, null
    // goes in its place.
    const std::optional<QString> customer = remoteCustomerFor(upload.db, invoice->value(QStringLiteral("customer_id")));
    const std::optional<QString> sale = remoteSaleFor(upload.db, invoice->value(QStringLiteral("sale_id")));
    const QJsonObject body = invoiceBody(*invoice, items, customer, sale);
    const ApiPath path = pathOf("/stores/{}/invoices", upload.storeId);
    auto request = upload.http.post(path, body);
    co_await std::move(request);
    // The reply is not read. The invoice keeps the device's id, which the settle and cancel path
    // above relies on.
    markRowSynced(upload, "invoices", "id", invoiceId);
}

} // namespace SyncUpload
