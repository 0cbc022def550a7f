// Sales and refunds: a sale uploaded once per "localId" (a repeat returns the first result),
// its stock taken from the products it names; one sale read back; a refund once per
// "refundId", by the owner, an admin or a salesperson with "can_refund". A sale names its store
// in the body; the caller must belong to it.
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QMap>

using namespace BackendSync;

namespace {

BackendReply uploadSale(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString storeId = requiredText(body, "storeId");
    requireMember(c.server, storeId, r.userId);
    const QString localId = requiredText(body, "localId");
    if (auto existing = c.store.byLocal(QStringLiteral("sale"), storeId, localId))
        return dataReply(*existing, false);
    const QJsonValue itemsValue = body.value(QStringLiteral("items"));
    if (!itemsValue.isArray())
        invalid(QStringLiteral("items must be a list"));
    QMap<QString, qint64> sold;
    for (const QJsonValue &v : itemsValue.toArray()) {
        if (!v.isObject())
            invalid(QStringLiteral("each item must be an object"));
        const QJsonObject item = v.toObject();
        requiredInteger(item, "quantity", 1);
        requiredInteger(item, "unitPrice", 0);
        const QJsonValue service = item.value(QStringLiteral("storeServiceId"));
        if (service.isString())
            continue;
        optionalInteger(item, "costPrice", 0);
        const QString productId = optionalText(item, "storeProductId");
        if (productId.isEmpty())
            continue;
        if (!c.store.inStore(QStringLiteral("product"), storeId, productId))
            invalid(QStringLiteral("Unknown product in items"));
        sold[productId] += item.value(QStringLiteral("quantity")).toInteger();
    }
    optionalInteger(body, "discountAmount", 0);
    optionalText(body, "paymentMethod");
    optionalText(body, "recordedAt");
    QJsonObject kept = body;
    kept.insert(QStringLiteral("salespersonId"), r.userId); // the seller is the bearer
    const Record sale = c.store.insert(QStringLiteral("sale"), storeId, localId, {}, kept);
    for (auto it = sold.cbegin(); it != sold.cend(); ++it)
        c.store.applyStockChange(QStringLiteral("sale:%1:%2").arg(localId, it.key()), storeId, it.key(), -it.value());
    return dataReply(sale, true);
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
    const QString refundId = requiredText(body, "refundId");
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
