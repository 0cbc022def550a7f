// Products and their stock: a product created once per "localId" with its first stock,
// changed, deleted and restored; restocks once per "restockId"; stock movements once per
// movement "id". Stock changes are applied once per change, whichever report of it arrives
// first: a sale and its "sale" movements, a restock and its "restock" movement name the
// same change. Also read here: a product's stock history, and the upload ticket for a
// product photo (routes/image_host.h).
#include "routes/image_host.h"
#include "routes/record_requests.h"
#include "routes/routes.h"
#include "routes/sale_figures.h"

#include <QJsonArray>
#include <QRegularExpression>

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
            return insertProduct(c.store, r.storeId, localId, {}, stored, quantity);
        },
        productReply);
}

// Replaces the given fields of a product (its stock excepted), restores it, or deletes it.
BackendReply changeProduct(RecordContext &c, BackendRequest &r, bool remove)
{
    auto product = c.store.byId(QStringLiteral("product"), r.pathParams.value(QStringLiteral("productId")));
    if (!product || product->storeId != r.storeId)
        notFound(QStringLiteral("Product not found"));
    // Prices, deletion and restoring are the catalogue manager's: a salesperson needs the right.
    const QJsonObject asked = remove ? QJsonObject() : bodyOf(r);
    if (remove || asked.contains(QStringLiteral("costPrice")) || asked.contains(QStringLiteral("sellingPrice")) ||
        asked.contains(QStringLiteral("minPrice")) || asked.contains(QStringLiteral("restore")))
        requirePermission(c.server, r.storeId, r.userId, QStringLiteral("can_manage_inventory"));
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
    requirePermission(c.server, r.storeId, r.userId, QStringLiteral("can_manage_inventory"));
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

// The stock changes of one product, newest first: {"history": [{"id", "changeAmount",
// "reason", "createdAt", "note"}]} at the top level of the body. "reason" is "opening",
// "sale", "restock" or the reason of a stock movement; "note" is there when the restock or
// movement carried one.
BackendReply stockHistory(RecordContext &c, BackendRequest &r)
{
    const auto product = c.store.byId(QStringLiteral("product"), r.pathParams.value(QStringLiteral("productId")));
    if (!product || product->storeId != r.storeId)
        notFound(QStringLiteral("Product not found"));
    QJsonArray history;
    for (const SyncStore::StockChange &change : c.store.stockChanges(product->id, 500)) {
        const QString kind = change.key.section(QLatin1Char(':'), 0, 0);
        const QString ref = change.key.section(QLatin1Char(':'), 1, 1);
        QJsonObject entry{{QStringLiteral("id"), change.key},
                          {QStringLiteral("changeAmount"), change.delta},
                          {QStringLiteral("reason"), kind}};
        QDateTime at = QDateTime::fromMSecsSinceEpoch(change.createdAt, Qt::UTC);
        std::optional<Record> source;
        if (kind == QLatin1String("restock")) {
            source = c.store.byLocal(QStringLiteral("restock"), r.storeId, ref);
            if (!source)
                source = c.store.byId(QStringLiteral("restock"), ref);
        } else if (kind == QLatin1String("movement")) {
            source = c.store.byLocal(QStringLiteral("stock_movement"), r.storeId, change.key.mid(9));
            if (source) {
                entry.insert(QStringLiteral("reason"), source->body.value(QStringLiteral("reason")));
                at = sentTime(source->body.value(QStringLiteral("createdAt"))).value_or(at);
            }
        } else if (kind == QLatin1String("sale")) {
            if (const auto sale = c.store.byLocal(QStringLiteral("sale"), r.storeId, ref))
                at = sentTime(sale->body.value(QStringLiteral("recordedAt"))).value_or(at);
        }
        if (source && source->body.value(QStringLiteral("note")).isString())
            entry.insert(QStringLiteral("note"), source->body.value(QStringLiteral("note")));
        entry.insert(QStringLiteral("createdAt"), at.toString(Qt::ISODateWithMs));
        history.append(entry);
    }
    return BackendReply::json(QJsonObject{{QStringLiteral("history"), history}});
}

// An upload ticket for a photo of the product (which need not be on the server yet: a new
// product's form uploads under the id it made). "slot" names one photo of a condition field.
BackendReply imageTicket(RecordContext &c, BackendRequest &r)
{
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_.-]{1,128}$"));
    const QString productId = r.pathParams.value(QStringLiteral("productId"));
    const QString slot = r.queryValue(QStringLiteral("slot")).trimmed();
    if (!idPattern.match(productId).hasMatch())
        invalid(QStringLiteral("Unusable product id"));
    if (!slot.isEmpty() && (slot.size() > 64 || !idPattern.match(slot).hasMatch()))
        invalid(QStringLiteral("slot must be letters, digits, \"_\", \"-\" or \".\""));
    QString name = QStringLiteral("product_") + productId;
    if (!slot.isEmpty())
        name += QLatin1Char('_') + slot;
    return BackendReply::data(
        imageUploadTicket(c.server, QStringLiteral("kivo/%1/products").arg(r.storeId), newPublicId(name)));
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
    routes.add("GET", QStringLiteral("/stores/:storeId/products/:productId/history"), RouteAccess::Store, stockHistory);
    routes.add("GET", QStringLiteral("/stores/:storeId/products/:productId/image"), RouteAccess::Store, imageTicket);
}
