// Products and their stock: a product created once per "localId" with its first stock,
// changed, deleted and restored; restocks once per "restockId"; stock movements once per
// movement "id". Stock changes are applied once per change, whichever report of it arrives
// first: a sale and its "sale" movements, a restock and its "restock" movement name the
// same change.
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

BackendReply productReply(const Record &rec, bool created)
{
    return BackendReply::data(QJsonObject{{QStringLiteral("product"), view(rec)}}, created ? 201 : 200);
}

BackendReply createProduct(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    requiredInteger(body, "costPrice", 0);
    requiredInteger(body, "sellingPrice", 0);
    const qint64 quantity = requiredInteger(body, "quantity", 0);
    optionalText(body, "customName");
    const QString localId = optionalText(body, "localId");
    return createOnce(
        c.store, QStringLiteral("product"), r.storeId, localId,
        [&] {
            QJsonObject stored = body;
            stored.remove(QStringLiteral("quantity"));
            return c.store.insert(QStringLiteral("product"), r.storeId, localId, {}, stored, quantity);
        },
        productReply);
}

// Replaces the given fields of a product (its stock excepted), restores it, or deletes it.
BackendReply changeProduct(RecordContext &c, BackendRequest &r, bool remove)
{
    auto product = c.store.byId(QStringLiteral("product"), r.pathParams.value(QStringLiteral("productId")));
    if (!product || product->storeId != r.storeId)
        notFound(QStringLiteral("Product not found"));
    if (remove) {
        product->deleted = true;
    } else {
        const QJsonObject body = bodyOf(r);
        optionalInteger(body, "costPrice", 0);
        optionalInteger(body, "sellingPrice", 0);
        optionalInteger(body, "minPrice", 0);
        for (auto it = body.begin(); it != body.end(); ++it) {
            // Stock moves only through restocks, sales and movements.
            if (it.key() == QLatin1String("quantity") || it.key() == QLatin1String("baseUpdatedAt") ||
                it.key() == QLatin1String("restore"))
                continue;
            product->body.insert(it.key(), it.value());
        }
        if (body.value(QStringLiteral("restore")).toBool())
            product->deleted = false;
    }
    c.store.update(*product);
    return productReply(*product, false);
}

BackendReply restockProduct(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString productId = r.pathParams.value(QStringLiteral("productId"));
    requireProduct(c.store, r.storeId, productId);
    const qint64 add = requiredInteger(body, "addQuantity", 1);
    optionalText(body, "note");
    const QString restockId = optionalText(body, "restockId");
    return createOnce(
        c.store, QStringLiteral("restock"), r.storeId, restockId,
        [&] {
            const Record rec = c.store.insert(QStringLiteral("restock"), r.storeId, restockId, productId, body);
            c.store.applyStockChange(QStringLiteral("restock:") + (restockId.isEmpty() ? rec.id : restockId), r.storeId,
                                     productId, add);
            return rec;
        },
        dataReply);
}

// The stock change a movement reports, keyed so that the sale or restock that reported the
// same change first is not applied twice.
QString movementChangeKey(const QJsonObject &m, const QString &productId)
{
    const QString reason = m.value(QStringLiteral("reason")).toString();
    const QString refId = m.value(QStringLiteral("refId")).toString();
    if (!refId.isEmpty() && reason == QLatin1String("sale"))
        return QStringLiteral("sale:%1:%2").arg(refId, productId);
    if (!refId.isEmpty() && reason == QLatin1String("restock"))
        return QStringLiteral("restock:%1").arg(refId);
    return QStringLiteral("movement:") + m.value(QStringLiteral("id")).toString();
}

BackendReply recordStockMovements(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QJsonValue list = body.value(QStringLiteral("movements"));
    if (!list.isArray())
        invalid(QStringLiteral("movements must be a list"));
    int applied = 0;
    int received = 0;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            invalid(QStringLiteral("each movement must be an object"));
        const QJsonObject m = v.toObject();
        const QString id = requiredText(m, "id");
        const QString productId = requiredText(m, "productId");
        const qint64 delta = requiredInteger(m, "delta", -999'999'999'999LL);
        requiredText(m, "reason");
        const auto product = c.store.byId(QStringLiteral("product"), productId);
        if (!product || product->storeId != r.storeId)
            invalid(QStringLiteral("Unknown product in movements"));
        if (c.store.byLocal(QStringLiteral("stock_movement"), r.storeId, id))
            continue;
        c.store.insert(QStringLiteral("stock_movement"), r.storeId, id, productId, m);
        ++received;
        if (c.store.applyStockChange(movementChangeKey(m, productId), r.storeId, productId, delta))
            ++applied;
    }
    return BackendReply::data(
        QJsonObject{{QStringLiteral("received"), received}, {QStringLiteral("applied"), applied}});
}

} // namespace

void registerProductRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/products"), RouteAccess::Store, createProduct);
    routes.add("PUT", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
               [](RecordContext &c, BackendRequest &r) { return changeProduct(c, r, false); });
    routes.add("DELETE", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
               [](RecordContext &c, BackendRequest &r) { return changeProduct(c, r, true); });
    routes.add("POST", QStringLiteral("/stores/:storeId/products/:productId/restock"), RouteAccess::Store,
               restockProduct);
    routes.add("POST", QStringLiteral("/stores/:storeId/stock-movements"), RouteAccess::Store, recordStockMovements);
}
