// Invoices: created once per device id ("id"), then settled or cancelled, by those who may
// invoice ("can_invoice").
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

// createInvoice passes the complete body through checkInvoice and then hands it unchanged to
// createRecordOnce, while changeInvoice loads the stored invoice, edits a few fields and writes it
// back. checkInvoice recomputes the money from the lines and compares it with the figures sent; it
// corrects nothing, so a mismatch is refused rather than repaired.
constexpr qsizetype kMaxLines = 1000;

// Checks an invoice's fields and that its figures add up: each line's total is its quantity
// times its unit price, the subtotal their sum, the discount at most the subtotal, and the
// grand total the subtotal less the discount (plus any tax sent).
void checkInvoice(RecordContext &c, const QString &storeId, const QJsonObject &body)
{
    requiredText(body, "number", 64);
    // Checked twice on purpose: this call requires the field, the next one looks at it as a time.
    requiredText(body, "issuedAt", 64);
    optionalTime(body, "issuedAt");
    optionalTime(body, "dueDate", 100 * 366);
    for (const char *name : {"customerName", "paymentMethod", "currency", "status"})
        optionalText(body, name, kNameLength);
    optionalText(body, "customerId", kIdLength);
    optionalText(body, "customerPhone", 40);
    for (const char *text : {"customerAddress", "notes"})
        optionalText(body, text, kNoteLength);
    qint64 subtotal = 0;
    const QJsonArray items = requiredList(body, "items", kMaxLines);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // An entry that is not an object becomes an empty one, and so fails on the required
        // itemName.
        const QJsonObject line = items.at(i).toObject();
        checkEntry("items", i, [&] {
            requiredText(line, "itemName", kNameLength);
            const qint64 quantity = requiredInteger(line, "quantity", 1, kMaxQuantity);
            const qint64 unitPrice = optionalInteger(line, "unitPrice", 0, kMaxAmount).value_or(0);
            for (const char *id : {"id", "unitId"})
                optionalText(line, id, kIdLength);
            // Dividing avoids a product that could overflow. If the limit were 1000, a price of
            // 300 would allow 1000 / 300 = 3 pieces, so 4 are refused. A price of 0 is raised to 1
            // to avoid dividing by zero.
            if (quantity > kMaxAmount / std::max<qint64>(unitPrice, 1))
                invalidField(QStringLiteral("unitPrice"),
                             QStringLiteral("times quantity is more than %1").arg(kMaxAmount));
            const auto total = optionalInteger(line, "totalPrice", 0, kMaxAmount);
            if (total && *total != quantity * unitPrice)
                invalidField(QStringLiteral("totalPrice"), QStringLiteral("must be quantity times unitPrice"));
            subtotal += quantity * unitPrice;
            // Testing after each line keeps the running sum from growing far beyond the limit,
            // however many lines there are.
            if (subtotal > kMaxAmount)
                invalidField(QStringLiteral("unitPrice"), QStringLiteral("brings the invoice over %1").arg(kMaxAmount));
            checkLineProduct(c.store, storeId, line, "productId");
        });
    }
    if (const auto sent = optionalInteger(body, "subtotal", 0, kMaxAmount); sent && *sent != subtotal)
        invalidField(QStringLiteral("subtotal"), QStringLiteral("must be the sum of the lines"));
    const qint64 discount = optionalInteger(body, "discountAmount", 0, kMaxAmount).value_or(0);
    // Keeps the subtotal less the discount from going below zero.
    if (discount > subtotal)
        invalidField(QStringLiteral("discountAmount"), QStringLiteral("is more than the invoice's subtotal"));
    const qint64 tax = optionalInteger(body, "taxAmount", 0, kMaxAmount).value_or(0);
    // Lines of 3 × 500 and 1 × 250 make 1750; with a discount of 150 and a tax of 80, only a grand
    // total of 1680 is accepted.
    if (requiredInteger(body, "grandTotal", 0, kMaxAmount) != subtotal - discount + tax)
        invalidField(QStringLiteral("grandTotal"), QStringLiteral("must be the subtotal less the discount"));
}

BackendReply createInvoice(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    checkInvoice(c, r.storeId, body);
    return createRecordOnce(c.store, QStringLiteral("invoice"), r.storeId, id, {}, body);
}

BackendReply changeInvoice(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    // The lookup includes the store from the path, so an invoice id of another store is answered
    // as not found.
    auto invoice = live(c.store, QStringLiteral("invoice"), r.storeId, r.pathParams.value(QStringLiteral("invoiceId")));
    if (!invoice)
        notFound(QStringLiteral("Invoice not found"));
    const QString action = requiredText(body, "action", 20);
    optionalText(body, "saleId", kIdLength);
    optionalTime(body, "settledAt");
    optionalTime(body, "cancelledAt");
    if (action == QLatin1String("settle")) {
        invoice->body.insert(QStringLiteral("status"), QStringLiteral("paid"));
        // A missing or empty saleId is stored as null, so the key is present on a settled invoice.
        invoice->body.insert(QStringLiteral("saleId"), optionalText(body, "saleId").isEmpty()
                                                           ? QJsonValue()
                                                           : body.value(QStringLiteral("saleId")));
        // When no settledAt was sent, the value is undefined, and inserting that into a
        // QJsonObject removes the key. The same holds for cancelledAt below.
        invoice->body.insert(QStringLiteral("settledAt"), body.value(QStringLiteral("settledAt")));
    } else if (action == QLatin1String("cancel")) {
        invoice->body.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        invoice->body.insert(QStringLiteral("cancelledAt"), body.value(QStringLiteral("cancelledAt")));
    } else {
        invalidField(QStringLiteral("action"), QStringLiteral("must be settle or cancel"));
    }
    // The edits above touch only the loaded record; an unknown action leaves before this line, so
    // nothing is written for it.
    c.store.update(*invoice);
    return dataReply(*invoice, false);
}

} // namespace

void registerInvoiceRoutes(BackendServer &server)
{
    const MemberRight invoices = MemberRight::anyOf({QStringLiteral("can_invoice")});
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/invoices"), RouteAccess::Store, createInvoice, invoices);
    routes.add("PATCH", QStringLiteral("/stores/:storeId/invoices/:invoiceId"), RouteAccess::Store, changeInvoice,
               invoices);
}
