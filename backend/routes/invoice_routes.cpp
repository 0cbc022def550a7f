// Invoices: created once per device id ("id"), then settled or cancelled.
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

BackendReply createInvoice(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    requiredText(body, "number");
    requiredInteger(body, "grandTotal", 0);
    requiredText(body, "issuedAt");
    for (const QJsonValue &v : requiredList(body, "items")) {
        const QJsonObject line = v.toObject();
        requiredText(line, "itemName");
        requiredInteger(line, "quantity", 1);
        checkLineProduct(c.store, r.storeId, line, "productId");
    }
    return createRecordOnce(c.store, QStringLiteral("invoice"), r.storeId, id, {}, body);
}

BackendReply changeInvoice(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    auto invoice = live(c.store, QStringLiteral("invoice"), r.storeId, r.pathParams.value(QStringLiteral("invoiceId")));
    if (!invoice)
        notFound(QStringLiteral("Invoice not found"));
    const QString action = requiredText(body, "action");
    if (action == QLatin1String("settle")) {
        invoice->body.insert(QStringLiteral("status"), QStringLiteral("paid"));
        invoice->body.insert(QStringLiteral("saleId"), optionalText(body, "saleId").isEmpty()
                                                           ? QJsonValue()
                                                           : body.value(QStringLiteral("saleId")));
        invoice->body.insert(QStringLiteral("settledAt"), body.value(QStringLiteral("settledAt")));
    } else if (action == QLatin1String("cancel")) {
        invoice->body.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        invoice->body.insert(QStringLiteral("cancelledAt"), body.value(QStringLiteral("cancelledAt")));
    } else {
        invalid(QStringLiteral("Unknown action"));
    }
    c.store.update(*invoice);
    return dataReply(*invoice, false);
}

} // namespace

void registerInvoiceRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/invoices"), RouteAccess::Store, createInvoice);
    routes.add("PATCH", QStringLiteral("/stores/:storeId/invoices/:invoiceId"), RouteAccess::Store, changeInvoice);
}
