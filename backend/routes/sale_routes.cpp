// Sales and refunds: a sale of at least one line uploaded once per "localId" (a repeat returns
// the first result), its stock taken from the products it names, each a product of the store;
// one sale read back; a refund once per
// "refundId", by the owner, an admin or a salesperson with "can_refund". A sale names its store
// in the body; the caller must belong to it, and a discount needs the right to one.
#include "account_store.h"
#include "routes/record_requests.h"
#include "routes/routes.h"
#include "team_store.h"

#include <QMap>

using namespace BackendSync;

namespace {

constexpr qsizetype kMaxLines = 1000;

// What a sale's body asks for once checked: its subtotal and the stock it takes.
struct CheckedSale {
    qint64 subtotal = 0;
    qint64 discount = 0;
    qint64 belowMin = 0;
    QMap<QString, qint64> sold;
    bool pricedUnderOne = false; // a product line at 0 while its product sells for more
};

// Checks every field a device sends with a sale, and that its figures add up: each line's
// total is its quantity times its unit price, the subtotal is their sum, the discount is at
// most the subtotal and the grand total is what remains. Sent totals must be those.
CheckedSale checkSale(RecordContext &c, const QString &storeId, const QJsonObject &body)
{
    CheckedSale sale;
    const QJsonArray items = requiredList(body, "items", kMaxLines);
    if (items.isEmpty())
        invalidField(QStringLiteral("items"), QStringLiteral("must hold at least one line"));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.at(i).toObject();
        checkEntry("items", i, [&] {
            const qint64 quantity = requiredInteger(item, "quantity", 1, kMaxQuantity);
            const qint64 unitPrice = requiredInteger(item, "unitPrice", 0, kMaxAmount);
            optionalInteger(item, "costPrice", 0, kMaxAmount);
            for (const char *name : {"itemName", "productName"})
                optionalText(item, name, kNameLength);
            optionalText(item, "performedBy", kIdLength);
            optionalText(item, "itemType", 20);
            const QString serviceId = optionalText(item, "storeServiceId", kIdLength);
            const QString productId = optionalText(item, "storeProductId", kIdLength);
            // A line names its product by "storeProductId" or by "productId" (the devices that
            // pull the sale read either): whichever it names is a product of the store.
            for (const char *key : {"storeProductId", "productId"}) {
                const QString named = optionalText(item, key, kIdLength);
                if (!named.isEmpty() && !c.store.inStore(QStringLiteral("product"), storeId, named))
                    invalidField(QLatin1String(key), QStringLiteral("is not a product of this store"));
            }
            if (quantity > kMaxAmount / std::max<qint64>(unitPrice, 1))
                invalidField(QStringLiteral("unitPrice"),
                             QStringLiteral("times quantity is more than %1").arg(kMaxAmount));
            const qint64 total = quantity * unitPrice;
            const auto sentTotal = optionalInteger(item, "totalPrice", 0, kMaxAmount);
            if (sentTotal && *sentTotal != total)
                invalidField(QStringLiteral("totalPrice"), QStringLiteral("must be quantity times unitPrice"));
            sale.subtotal += total;
            if (sale.subtotal > kMaxAmount)
                invalidField(QStringLiteral("unitPrice"), QStringLiteral("brings the sale over %1").arg(kMaxAmount));
            if (!serviceId.isEmpty() || productId.isEmpty())
                return;
            const auto product = c.store.inStore(QStringLiteral("product"), storeId, productId);
            sale.sold[productId] += quantity;
            if (unitPrice < 1 && product && wholeOf(product->body.value(QStringLiteral("sellingPrice"))) >= 1)
                sale.pricedUnderOne = true;
        });
    }
    sale.discount = optionalInteger(body, "discountAmount", 0, kMaxAmount).value_or(0);
    if (sale.discount > sale.subtotal)
        invalidField(QStringLiteral("discountAmount"), QStringLiteral("is more than the sale's subtotal"));
    sale.belowMin = optionalInteger(body, "belowMinAmount", 0, kMaxAmount).value_or(0);
    if (const auto sent = optionalInteger(body, "subtotal", 0, kMaxAmount); sent && *sent != sale.subtotal)
        invalidField(QStringLiteral("subtotal"), QStringLiteral("must be the sum of the lines"));
    if (const auto sent = optionalInteger(body, "grandTotal", 0, kMaxAmount);
        sent && *sent != sale.subtotal - sale.discount)
        invalidField(QStringLiteral("grandTotal"), QStringLiteral("must be the subtotal less the discount"));
    optionalText(body, "discountType", 20);
    optionalText(body, "customerName", kNameLength);
    optionalText(body, "paymentMethod", 40);
    optionalText(body, "paymentNote", kNoteLength);
    optionalText(body, "salespersonId", kIdLength);
    optionalTime(body, "recordedAt");
    return sale;
}

// Whether the sale settles an invoice of the store (the body's payment note is the invoice's
// number) that gives the same discount: whoever may invoice settles it as it was issued.
bool settlesDiscountedInvoice(RecordContext &c, const QString &storeId, const QString &userId, const QJsonObject &body,
                              qint64 discount)
{
    const QString number = body.value(QStringLiteral("paymentNote")).toString().trimmed();
    if (number.isEmpty() ||
        !BackendAccounts::holdsRight(c.server, storeId, userId, MemberRight::anyOf({QStringLiteral("can_invoice")})))
        return false;
    for (const SyncStore::PulledRecord &invoice : c.store.all(QStringLiteral("invoice"), storeId)) {
        const QJsonObject b = invoice.record.body;
        if (b.value(QStringLiteral("number")).toString() == number &&
            wholeOf(b.value(QStringLiteral("discountAmount"))) == discount)
            return true;
    }
    return false;
}

// A discount, a discount under the products' minimum prices, or a product given away are the
// rights of the owner and of salespeople granted them.
void requireSaleRights(RecordContext &c, const QString &storeId, const QString &userId, const QJsonObject &body,
                       const CheckedSale &sale)
{
    const MemberRight discount = MemberRight::anyOf({QStringLiteral("can_discount")});
    if (sale.discount > 0 && !settlesDiscountedInvoice(c, storeId, userId, body, sale.discount))
        requireRight(c.server, storeId, userId, discount, QStringLiteral("discountAmount"));
    if (sale.pricedUnderOne)
        requireRight(c.server, storeId, userId, discount, QStringLiteral("items"));
    if (sale.belowMin > 0)
        requireRight(c.server, storeId, userId, MemberRight::anyOf({QStringLiteral("can_discount_below_min")}),
                     QStringLiteral("belowMinAmount"));
}

// Who sold: the member the body names when the bearer is that member or the store's owner (or
// an admin) uploading for a member of the store (former members included: their sale was
// made while they were one); the bearer in every other case.
QString sellerOf(BackendServer &server, const QString &storeId, const QString &bearer, const QJsonObject &body)
{
    const QString named = body.value(QStringLiteral("salespersonId")).toString().trimmed();
    if (named.isEmpty() || named == bearer)
        return bearer;
    if (!BackendAccounts::holdsRight(server, storeId, bearer, MemberRight::ownerOnly()))
        return bearer;
    return BackendTeam::member(server, storeId, named) ? named : bearer;
}

BackendReply uploadSale(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString storeId = requiredText(body, "storeId", kIdLength);
    requireMember(c.server, storeId, r.userId);
    const QString localId = requiredText(body, "localId", kIdLength);
    if (auto existing = c.store.byLocal(QStringLiteral("sale"), storeId, localId))
        return dataReply(*existing, false);
    const CheckedSale sale = checkSale(c, storeId, body);
    requireSaleRights(c, storeId, r.userId, body, sale);
    QJsonObject kept = body;
    kept.insert(QStringLiteral("salespersonId"), sellerOf(c.server, storeId, r.userId, body));
    const Record stored = c.store.insert(QStringLiteral("sale"), storeId, localId, {}, kept);
    for (auto it = sale.sold.cbegin(); it != sale.sold.cend(); ++it)
        c.store.applyStockChange(QStringLiteral("sale:%1:%2").arg(localId, it.key()), storeId, it.key(), -it.value());
    return dataReply(stored, true);
}

// One sale as stored, with its lines, for a member of its store.
BackendReply readSale(RecordContext &c, BackendRequest &r)
{
    const QString storeId = r.queryValue(QStringLiteral("storeId"));
    if (storeId.isEmpty())
        invalid(QStringLiteral("storeId is required"));
    requireMember(c.server, storeId, r.userId);
    const Record sale = requireInStore(c.store, QStringLiteral("sale"), storeId,
                                       r.pathParams.value(QStringLiteral("saleId")), QStringLiteral("Sale not found"));
    return BackendReply::data(QJsonObject{{QStringLiteral("sale"), view(sale)}});
}

BackendReply refundSale(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const auto sale = c.store.byId(QStringLiteral("sale"), r.pathParams.value(QStringLiteral("saleId")));
    if (!sale)
        notFound(QStringLiteral("Sale not found"));
    requireMember(c.server, sale->storeId, r.userId);
    // A salesperson refunds only with the right to.
    requirePermission(c.server, sale->storeId, r.userId, QStringLiteral("can_refund"));
    const QString refundId = requiredText(body, "refundId", kIdLength);
    optionalText(body, "reason", kNoteLength);
    optionalBool(body, "restock");
    optionalTime(body, "refundedAt");
    auto reply = [](const Record &rec, bool created) {
        return BackendReply::data(QJsonObject{{QStringLiteral("refund"), view(rec)}}, created ? 201 : 200);
    };
    return createOnce(
        c.store, QStringLiteral("refund"), sale->storeId, refundId,
        [&] { return c.store.insert(QStringLiteral("refund"), sale->storeId, refundId, sale->id, body); }, reply);
}

} // namespace

void registerSaleRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/sales"), RouteAccess::Bearer, uploadSale);
    routes.add("GET", QStringLiteral("/sales/:saleId"), RouteAccess::Bearer, readSale);
    routes.add("POST", QStringLiteral("/sales/:saleId/refund"), RouteAccess::Bearer, refundSale);
}
