// The invoice uploads: the creation with every line, then settlement and cancellation as
// changes of the invoice the server knows by the device's id.
#include "core/sync/sync_upload_handlers.h"

#include <QJsonArray>

using namespace sync_upload;

namespace {

// Builds the creation body from the invoice's local row. The customer and sale ids come in as
// arguments because syncInvoice resolves them first; the row's own customer_id and sale_id are not
// read here.
QJsonObject invoiceBody(const QVariantMap &inv, const QJsonArray &items, const std::optional<QString> &customer,
                        const std::optional<QString> &sale)
{
    // Both helpers look a column up by name. QVariantMap::value gives an invalid QVariant for a
    // name the row lacks, so a mistyped column raises no error here. The four date columns go
    // through `time`, the rest through `col`.
    auto col = [&inv](const char *name) { return jsonOf(inv.value(QLatin1String(name))); };
    auto time = [&inv](const char *name) { return isoUtcFromMs(inv.value(QLatin1String(name))); };
    QJsonObject body;
    body.insert(QStringLiteral("id"), col("id"));
    body.insert(QStringLiteral("number"), col("number"));
    // A default QJsonValue is null, not undefined, so an invoice with no resolved customer still
    // sends the key, as "customerId": null.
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
    body.insert(QStringLiteral("saleId"), sale ? QJsonValue(*sale) : QJsonValue());
    body.insert(QStringLiteral("settledAt"), time("settled_at"));
    body.insert(QStringLiteral("cancelledAt"), time("cancelled_at"));
    body.insert(QStringLiteral("notes"), col("notes"));
    body.insert(QStringLiteral("dueDate"), time("due_date"));
    body.insert(QStringLiteral("issuedAt"), time("issued_at"));
    body.insert(QStringLiteral("items"), items);
    return body;
}

// The product id is passed in already resolved, and is JSON null for a line that names no product.
// The line's own product_id is left out of the body, since it is the device's id.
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

// Only "settle" is tested by name, so every other operation gets the cancellation body; the caller
// must let in nothing but settle and cancel. The time comes from the queued payload, not from the
// invoice row, and `sale` is ignored for a cancellation.
QJsonObject changeBody(const QString &operation, const QJsonObject &payload, const std::optional<QString> &sale)
{
    // QJsonObject::insert with an undefined value removes the key instead of storing it. Turning
    // undefined into null keeps the key in the body when the payload has no such time.
    auto fromPayload = [&payload](const char *key) {
        const QJsonValue v = payload.value(QLatin1String(key));
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    };
    QJsonObject body;
    body.insert(QStringLiteral("action"), operation);
    if (operation == QLatin1String("settle")) {
        body.insert(QStringLiteral("saleId"), sale ? QJsonValue(*sale) : QJsonValue());
        body.insert(QStringLiteral("settledAt"), fromPayload("settledAt"));
    } else {
        body.insert(QStringLiteral("cancelledAt"), fromPayload("cancelledAt"));
    }
    return body;
}

// Whether a queue row other than `exceptRowId` still has the invoice's creation to send.
bool creationQueued(AppDatabase &db, const QString &invoiceId, const QString &exceptRowId)
{
    // Any operation besides settle and cancel counts as the creation. The row's status is not
    // looked at, so a creation that failed and waits for its next try still counts as queued.
    return db
        .selectOne(QStringLiteral("SELECT 1 FROM sync_queue WHERE entity_type = 'invoice' AND local_id = ? "
                                  "AND operation NOT IN ('settle', 'cancel') AND id <> ? LIMIT 1"),
                   {invoiceId, exceptRowId})
        .has_value();
}

} // namespace

QCoro::Task<> SyncWorker::syncInvoice(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    const QString invoiceId = row.localId;
    // The invoice is read when the upload runs, so a creation sends its present state, not the
    // state at queueing time. If the record is gone, the upload ends without a request or an
    // error.
    const auto invoice = m_db->getInvoice(invoiceId);
    if (!invoice)
        co_return;

    if (row.operation == QLatin1String("settle") || row.operation == QLatin1String("cancel")) {
        std::optional<QString> sale;
        if (row.operation == QLatin1String("settle")) {
            const QString saleId = textOf(invoice->value(QStringLiteral("sale_id"))).trimmed();
            if (!saleId.isEmpty()) {
                const SaleLink link = m_db->saleLink(saleId);
                // The sale link has three outcomes. With a server id, the settlement carries it.
                // With none and no sale still coming, it goes with a null saleId. With none but a
                // sale still coming, it is held back, so that the invoice is not settled without
                // its sale.
                if (!link.remoteId && link.stillComing) {
                    // A sale that is still expected but has no upload queued would never get its
                    // id by waiting, so this is a failed dependency; with an upload queued, the
                    // error below only says "not ready".
                    if (!hasQueuedUpload(QStringLiteral("sale"), saleId))
                        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: sale ") + saleId +
                                                   QStringLiteral(" has no server id and no upload queued"));
                    throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY_SALE_FOR_INVOICE"));
                }
                sale = link.remoteId;
            }
        }
        const QJsonObject body = changeBody(row.operation, payload, sale);
        const ApiPath path = pathOf("/stores/{}/invoices/{}", storeId, invoiceId);
        std::exception_ptr failure;
        try {
            // `path` and `body` are locals of the coroutine and so stay alive while the request is
            // suspended.
            auto request = m_api->client().patch(path, body);
            co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Only a 404 is read as an unknown invoice. Any other failure is rethrown unchanged,
            // so the caller sees the original exception.
            if (httpStatusOf(failure) != 404)
                std::rethrow_exception(failure);
            // The server does not know the invoice: the change waits for its creation, as
            // long as that creation is still to come.
            if (textOf(invoice->value(QStringLiteral("sync_status"))) == kSyncFailed)
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: invoice ") + invoiceId +
                                           QStringLiteral(" was rejected"));
            // Example: a cancel row gets a 404. If a create row for the same invoice is still
            // queued, the "not ready" error below is thrown; if the cancel row is the only one
            // left, the dependency has failed.
            if (!creationQueued(*m_db, invoiceId, row.id))
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: invoice ") + invoiceId +
                                           QStringLiteral(" is not on the server and no creation is queued"));
            throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY_INVOICE_NOT_ON_SERVER"));
        }
        markRowSynced(*m_db, "invoices", "id", invoiceId);
        co_return;
    }

    // Every operation other than settle and cancel arrives here and posts the whole invoice. All
    // lines are resolved before the request, so one product that is not ready stops the upload
    // with nothing sent.
    QJsonArray items;
    for (const QVariantMap &line : m_db->getInvoiceItems(invoiceId)) {
        QJsonValue serverProduct = QJsonValue::Null;
        const QString productId = textOf(line.value(QStringLiteral("product_id")));
        if (!productId.isEmpty()) {
            const QString resolved =
                requireRemoteProduct(productId, QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_INVOICE"));
            // Having a resolved id is not enough: one that does not look like a server id is
            // refused, so that no temporary id ends up in the invoice's lines.
            if (!looksLikeServerId(resolved))
                throw SyncError(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_TEMP_ID"));
            serverProduct = resolved;
        }
        items.append(lineBody(line, serverProduct));
    }
    const std::optional<QString> customer = remoteCustomerFor(invoice->value(QStringLiteral("customer_id")));
    const std::optional<QString> sale = remoteSaleFor(invoice->value(QStringLiteral("sale_id")));
    const QJsonObject body = invoiceBody(*invoice, items, customer, sale);
    const ApiPath path = pathOf("/stores/{}/invoices", storeId);
    auto request = m_api->client().post(path, body);
    co_await std::move(request);
    // Reached only when the post did not throw. Nothing is taken from the reply: the invoice keeps
    // the device's id, which later settle and cancel changes use in their path.
    markRowSynced(*m_db, "invoices", "id", invoiceId);
}
