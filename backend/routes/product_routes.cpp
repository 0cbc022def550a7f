// Products and their stock: a product created once per "localId" with its first stock,
// changed, deleted and restored; restocks once per "restockId"; stock movements once per
// movement "id". Changing the catalogue and its stock is the right of those who manage the
// stock ("can_manage_inventory"); a device taken in by a swap or a trade-in may add a product;
// what a sale takes any member may report once the sale is uploaded. Stock changes are applied
// once per change, whichever report of it arrives first: a sale and its "sale" movements, a
// restock and its "restock" movement name the same change. Also read here: a product's stock history, and the upload
// ticket for a product photo (routes/image_host.h).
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

// The fields of a product as its form and the catalogue bound them.
void checkProductFields(const QJsonObject &body)
{
    for (const char *name : {"customName", "name", "globalNameEn", "globalNameFr"})
        optionalText(body, name, kNameLength);
    for (const char *text : {"description", "note"})
        optionalText(body, text, kNoteLength);
    for (const char *id : {"localId", "category", "globalProductId", "barcode", "sku", "unit", "imagePublicId"})
        optionalText(body, id, kIdLength);
    optionalInteger(body, "minPrice", 0, kMaxAmount);
    optionalInteger(body, "lowStockThreshold", -kMaxQuantity, kMaxQuantity);
    for (const char *flag : {"tracksStock", "isActive"})
        optionalBool(body, flag);
    optionalTime(body, "expiryDate", 100 * 366);
}

BackendReply createProduct(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    requiredInteger(body, "costPrice", 0, kMaxAmount);
    requiredInteger(body, "sellingPrice", 0, kMaxAmount);
    const qint64 quantity = requiredInteger(body, "quantity", 0, kMaxQuantity);
    checkProductFields(body);
    const QString localId = optionalText(body, "localId", kIdLength);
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
    if (remove) {
        product->deleted = true;
    } else {
        const QJsonObject body = bodyOf(r);
        optionalInteger(body, "costPrice", 0, kMaxAmount);
        optionalInteger(body, "sellingPrice", 0, kMaxAmount);
        checkProductFields(body);
        optionalBool(body, "restore");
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
    const qint64 add = requiredInteger(body, "addQuantity", 1, kMaxQuantity);
    optionalText(body, "note", kNoteLength);
    const QString restockId = optionalText(body, "restockId", kIdLength);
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

// Who may report a stock movement, by its reason: what a sale or an invoice takes, any
// member; a refund's return, those who may refund; a phone given out in a swap, those who
// swap; a device taken in, those who manage the stock, swap or take trade-ins; restocks,
// write-offs, opening counts and corrections, those who manage the stock.
MemberRight movementRight(const QString &reason)
{
    if (reason == QLatin1String("sale"))
        return MemberRight::anyMember();
    if (reason == QLatin1String("refund"))
        return MemberRight::anyOf({QStringLiteral("can_refund")});
    if (reason == QLatin1String("swap_out"))
        return MemberRight::anyOf({QStringLiteral("can_swap")});
    if (reason == QLatin1String("intake"))
        return MemberRight::anyOf(
            {QStringLiteral("can_manage_inventory"), QStringLiteral("can_swap"), QStringLiteral("can_trade_in")});
    return MemberRight::anyOf({QStringLiteral("can_manage_inventory")});
}

constexpr qsizetype kMaxMovements = 1000;

// Whether the sale sold the product on one of its lines.
bool saleSoldProduct(const QJsonObject &sale, const QString &productId)
{
    for (const QJsonValue &v : sale.value(QStringLiteral("items")).toArray()) {
        const QJsonObject line = v.toObject();
        if (line.value(QStringLiteral("storeProductId")).toString() == productId ||
            line.value(QStringLiteral("productId")).toString() == productId)
            return true;
    }
    return false;
}

// What a sale takes is its sale's to take: a "sale" movement names ("refId", the id the device
// gave the sale) a sale of the store already uploaded that sold the product. The stock the sale
// took stands for the movement, which is kept for the product's history.
void checkSaleMovement(SyncStore &store, const QString &storeId, const QJsonObject &m, const QString &productId)
{
    const QString refId = optionalText(m, "refId", kIdLength);
    if (refId.isEmpty())
        invalidField(QStringLiteral("refId"), QStringLiteral("must name the sale the stock went with"));
    const auto sale = store.byLocal(QStringLiteral("sale"), storeId, refId);
    if (!sale || sale->deleted)
        invalidField(QStringLiteral("refId"), QStringLiteral("is not a sale of this store"));
    if (!saleSoldProduct(sale->body, productId))
        invalidField(QStringLiteral("productId"), QStringLiteral("is not a product its sale sold"));
}

BackendReply recordStockMovements(RecordContext &c, BackendRequest &r)
{
    static const QStringList reasons{QStringLiteral("sale"),      QStringLiteral("refund"),   QStringLiteral("intake"),
                                     QStringLiteral("write_off"), QStringLiteral("swap_out"), QStringLiteral("restock"),
                                     QStringLiteral("opening"),   QStringLiteral("reconcile")};
    const QJsonObject body = bodyOf(r);
    const QJsonArray list = requiredList(body, "movements", kMaxMovements);
    int applied = 0;
    int received = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject m = list.at(i).toObject();
        QString id;
        QString productId;
        qint64 delta = 0;
        checkEntry("movements", i, [&] {
            id = requiredText(m, "id", kIdLength);
            productId = requiredText(m, "productId", kIdLength);
            delta = requiredInteger(m, "delta", -kMaxQuantity, kMaxQuantity);
            const QString reason = requiredText(m, "reason", 40);
            if (!reasons.contains(reason))
                invalidField(QStringLiteral("reason"), QStringLiteral("is not a reason a movement can have"));
            // What a sale takes is taken, never given.
            if (reason == QLatin1String("sale") && delta > 0)
                invalidField(QStringLiteral("delta"), QStringLiteral("of a sale cannot add stock"));
            for (const char *ref : {"refId", "unitId", "createdBy"})
                optionalText(m, ref, kIdLength);
            optionalText(m, "note", kNoteLength);
            optionalTime(m, "createdAt");
            requireRight(c.server, r.storeId, r.userId, movementRight(reason), QStringLiteral("reason"));
            if (reason == QLatin1String("sale"))
                checkSaleMovement(c.store, r.storeId, m, productId);
        });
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
                source = c.store.inStore(QStringLiteral("restock"), r.storeId, ref);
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
    const MemberRight inventory = MemberRight::anyOf({QStringLiteral("can_manage_inventory")});
    // A swap or a trade-in may bring a device of a model the store does not list yet.
    const MemberRight intake = MemberRight::anyOf(
        {QStringLiteral("can_manage_inventory"), QStringLiteral("can_swap"), QStringLiteral("can_trade_in")});
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/products"), RouteAccess::Store, createProduct, intake);
    routes.add(
        "PUT", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
        [](RecordContext &c, BackendRequest &r) { return changeProduct(c, r, false); }, inventory);
    routes.add(
        "DELETE", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
        [](RecordContext &c, BackendRequest &r) { return changeProduct(c, r, true); }, inventory);
    routes.add("POST", QStringLiteral("/stores/:storeId/products/:productId/restock"), RouteAccess::Store,
               restockProduct, inventory);
    routes.add("POST", QStringLiteral("/stores/:storeId/stock-movements"), RouteAccess::Store, recordStockMovements);
    routes.add("GET", QStringLiteral("/stores/:storeId/products/:productId/history"), RouteAccess::Store, stockHistory);
    routes.add("GET", QStringLiteral("/stores/:storeId/products/:productId/image"), RouteAccess::Store, imageTicket,
               intake);
}
