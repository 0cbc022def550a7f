// The upload routes of the sync engine for what configures a store (category templates and
// the category values of a product), the service side (services and service jobs),
// serialised devices (units, passports, swaps) and invoices. Every record is stored as
// received (its JSON body) under a server id, in the shared store of uploaded records.
//
// Every route names its store in the path and is open only to the store's members. Records
// are keyed by the id the device chose, so a repeated request changes nothing more: a
// creation returns the first record, a whole-record PUT or POST replaces the stored body.
// Units are the exception that takes a server id: the first PUT of a device's unit id
// creates the unit under a new id, which later requests may use in place of the device's.
#include "backend_server.h"
#include "routes/routes.h"
#include "sync_store.h"

#include <QRegularExpression>

using namespace backend_sync;

namespace {

// The record of a device-chosen id in the store, or none.
std::optional<Record> live(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId)
{
    auto r = store.byLocal(kind, storeId, localId);
    if (!r || r->deleted)
        return std::nullopt;
    return r;
}

// Stores the body under the device's id: a new record, or the old one with the new body.
Record upsertByLocal(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                     const QString &parentId, const QJsonObject &body)
{
    if (auto existing = store.byLocal(kind, storeId, localId)) {
        existing->body = body;
        existing->deleted = false;
        store.update(*existing);
        return *existing;
    }
    return store.insert(kind, storeId, localId, parentId, body);
}

void requireProduct(SyncStore &store, const QString &storeId, const QString &productId)
{
    if (!store.inStore(QStringLiteral("product"), storeId, productId))
        refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Product not found"));
}

QJsonArray requiredList(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray())
        invalid(QStringLiteral("%1 must be a list").arg(QLatin1String(key)));
    for (const QJsonValue &item : v.toArray())
        if (!item.isObject())
            invalid(QStringLiteral("each entry of %1 must be an object").arg(QLatin1String(key)));
    return v.toArray();
}

// An optional product reference of a line: absent, null, or a product of the store.
void checkLineProduct(SyncStore &store, const QString &storeId, const QJsonObject &line, const char *key)
{
    const QString productId = optionalText(line, key);
    if (!productId.isEmpty() && !store.inStore(QStringLiteral("product"), storeId, productId))
        invalid(QStringLiteral("Unknown product in items"));
}

// The id in the body must be the one the path or the request names.
QString bodyId(const QJsonObject &body, const QString &expected = {})
{
    const QString id = requiredText(body, "id");
    if (!expected.isEmpty() && id != expected)
        invalid(QStringLiteral("id does not match the path"));
    return id;
}

} // namespace

void registerSyncUploadMoreRoutes(BackendServer &server)
{
    auto store = std::make_shared<SyncStore>(server.db());

    // ---- category templates and product values ----
    server.addRoute("PUT", QStringLiteral("/stores/:storeId/categories/:templateId"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString templateId = r.pathParams.value(QStringLiteral("templateId"));
                        bodyId(body, templateId);
                        const QJsonValue tpl = body.value(QStringLiteral("template"));
                        if (!tpl.isObject() && !tpl.isArray())
                            invalid(QStringLiteral("template must be an object"));
                        optionalInteger(body, "sortOrder", -999'999);
                        const Record rec =
                            upsertByLocal(*store, QStringLiteral("category_template"), r.storeId, templateId, {}, body);
                        return dataReply(rec, false);
                    }));
    server.addRoute("DELETE", QStringLiteral("/stores/:storeId/categories/:templateId"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        auto rec = live(*store, QStringLiteral("category_template"), r.storeId,
                                        r.pathParams.value(QStringLiteral("templateId")));
                        if (!rec)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Category not found"));
                        rec->deleted = true;
                        store->update(*rec);
                        return BackendReply::data(QJsonObject{{QStringLiteral("deleted"), true}});
                    }));
    server.addRoute("PUT", QStringLiteral("/stores/:storeId/products/:productId/product-attributes"),
                    RouteAccess::Store, guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString productId = r.pathParams.value(QStringLiteral("productId"));
                        requireProduct(*store, r.storeId, productId);
                        optionalText(body, "categoryId");
                        if (!body.value(QStringLiteral("attributes")).isObject())
                            invalid(QStringLiteral("attributes must be an object"));
                        const Record rec = upsertByLocal(*store, QStringLiteral("product_attributes"), r.storeId,
                                                         productId, productId, body);
                        return dataReply(rec, false);
                    }));

    // ---- services and service jobs ----
    server.addRoute("POST", QStringLiteral("/stores/:storeId/services"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString id = bodyId(body);
                        requiredText(body, "name");
                        optionalInteger(body, "price", 0);
                        optionalInteger(body, "durationMinutes", 0);
                        const bool known = store->byLocal(QStringLiteral("service"), r.storeId, id).has_value();
                        const Record rec = upsertByLocal(*store, QStringLiteral("service"), r.storeId, id, {}, body);
                        return dataReply(rec, !known);
                    }));
    server.addRoute("DELETE", QStringLiteral("/stores/:storeId/services/:serviceId"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        auto rec = live(*store, QStringLiteral("service"), r.storeId,
                                        r.pathParams.value(QStringLiteral("serviceId")));
                        if (!rec)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Service not found"));
                        rec->deleted = true;
                        store->update(*rec);
                        return BackendReply::data(QJsonObject{{QStringLiteral("deleted"), true}});
                    }));
    server.addRoute("POST", QStringLiteral("/stores/:storeId/jobs"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString id = bodyId(body);
                        requiredText(body, "status");
                        optionalInteger(body, "discountAmount", 0);
                        for (const QJsonValue &v : requiredList(body, "items")) {
                            const QJsonObject line = v.toObject();
                            requiredInteger(line, "quantity", 0);
                            requiredInteger(line, "unitPrice", 0);
                            checkLineProduct(*store, r.storeId, line, "storeProductId");
                        }
                        for (const QJsonValue &v : requiredList(body, "payments"))
                            requiredInteger(v.toObject(), "amount", 0);
                        const bool known = store->byLocal(QStringLiteral("job"), r.storeId, id).has_value();
                        // A job is sent whole on every change: the newest body replaces the stored one.
                        const Record rec = upsertByLocal(*store, QStringLiteral("job"), r.storeId, id, {}, body);
                        return dataReply(rec, !known);
                    }));

    // ---- serialised units, passports, swaps ----
    server.addRoute(
        "PUT", QStringLiteral("/stores/:storeId/products/:productId/units/:unitId"), RouteAccess::Store,
        guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString productId = r.pathParams.value(QStringLiteral("productId"));
            const QString unitId = r.pathParams.value(QStringLiteral("unitId"));
            requireProduct(*store, r.storeId, productId);
            optionalText(body, "imei");
            optionalInteger(body, "costPrice", 0);
            optionalInteger(body, "sellingPrice", 0);
            const QJsonValue attributes = body.value(QStringLiteral("attributes"));
            if (!attributes.isUndefined() && !attributes.isNull() && !attributes.isObject())
                invalid(QStringLiteral("attributes must be an object"));
            QJsonObject stored = body;
            stored.insert(QStringLiteral("productId"), productId);
            // By the server's id, else by the device's id; a new unit takes a server id.
            std::optional<Record> unit = store->inStore(QStringLiteral("unit"), r.storeId, unitId);
            if (!unit)
                unit = store->byLocal(QStringLiteral("unit"), r.storeId, unitId);
            if (unit) {
                stored.remove(QStringLiteral("id"));
                unit->body = stored;
                unit->deleted = false;
                store->update(*unit);
                return BackendReply::data(QJsonObject{{QStringLiteral("unit"), view(*unit)}});
            }
            stored.remove(QStringLiteral("id"));
            const Record created = store->insert(QStringLiteral("unit"), r.storeId, unitId, productId, stored);
            return BackendReply::data(QJsonObject{{QStringLiteral("unit"), view(created)}}, 201);
        }));
    server.addRoute("PUT", QStringLiteral("/stores/:storeId/passports/:imei"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,32}$"));
                        const QJsonObject body = bodyOf(r);
                        const QString imei = r.pathParams.value(QStringLiteral("imei"));
                        if (!digits.match(imei).hasMatch())
                            invalid(QStringLiteral("An IMEI is digits only"));
                        if (optionalText(body, "imei") != imei)
                            invalid(QStringLiteral("imei does not match the path"));
                        optionalInteger(body, "warrantyMonths", 0);
                        const QJsonValue history = body.value(QStringLiteral("history"));
                        if (!history.isUndefined() && !history.isNull() && !history.isArray())
                            invalid(QStringLiteral("history must be a list"));
                        const Record rec =
                            upsertByLocal(*store, QStringLiteral("passport"), r.storeId, imei, {}, body);
                        return dataReply(rec, false);
                    }));
    server.addRoute("POST", QStringLiteral("/stores/:storeId/swaps"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString id = bodyId(body);
                        requiredText(body, "swapType");
                        optionalInteger(body, "incomingValue", 0);
                        optionalInteger(body, "outgoingPrice", 0);
                        if (!body.value(QStringLiteral("createdAt")).isDouble())
                            invalid(QStringLiteral("createdAt must be a number of milliseconds"));
                        return createOnce(
                            *store, QStringLiteral("swap"), r.storeId, id,
                            [&] { return store->insert(QStringLiteral("swap"), r.storeId, id, {}, body); }, dataReply);
                    }));

    // ---- invoices ----
    server.addRoute("POST", QStringLiteral("/stores/:storeId/invoices"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString id = bodyId(body);
                        requiredText(body, "number");
                        requiredInteger(body, "grandTotal", 0);
                        requiredText(body, "issuedAt");
                        for (const QJsonValue &v : requiredList(body, "items")) {
                            const QJsonObject line = v.toObject();
                            requiredText(line, "itemName");
                            requiredInteger(line, "quantity", 1);
                            checkLineProduct(*store, r.storeId, line, "productId");
                        }
                        return createOnce(
                            *store, QStringLiteral("invoice"), r.storeId, id,
                            [&] { return store->insert(QStringLiteral("invoice"), r.storeId, id, {}, body); },
                            dataReply);
                    }));
    server.addRoute("PATCH", QStringLiteral("/stores/:storeId/invoices/:invoiceId"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        auto invoice = live(*store, QStringLiteral("invoice"), r.storeId,
                                            r.pathParams.value(QStringLiteral("invoiceId")));
                        if (!invoice)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Invoice not found"));
                        const QString action = requiredText(body, "action");
                        if (action == QLatin1String("settle")) {
                            invoice->body.insert(QStringLiteral("status"), QStringLiteral("paid"));
                            invoice->body.insert(QStringLiteral("saleId"), optionalText(body, "saleId").isEmpty()
                                                                              ? QJsonValue()
                                                                              : body.value(QStringLiteral("saleId")));
                            invoice->body.insert(QStringLiteral("settledAt"), body.value(QStringLiteral("settledAt")));
                        } else if (action == QLatin1String("cancel")) {
                            invoice->body.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
                            invoice->body.insert(QStringLiteral("cancelledAt"),
                                                 body.value(QStringLiteral("cancelledAt")));
                        } else {
                            invalid(QStringLiteral("Unknown action"));
                        }
                        store->update(*invoice);
                        return dataReply(*invoice, false);
                    }));
}
