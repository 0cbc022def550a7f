// Devices: the serialised units of a product, device passports by IMEI, and swaps (created
// once per device id).
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QRegularExpression>

using namespace BackendSync;

namespace {

BackendReply putUnit(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString productId = r.pathParams.value(QStringLiteral("productId"));
    const QString unitId = r.pathParams.value(QStringLiteral("unitId"));
    requireProduct(c.store, r.storeId, productId);
    optionalText(body, "imei");
    optionalInteger(body, "costPrice", 0);
    optionalInteger(body, "sellingPrice", 0);
    const QJsonValue attributes = body.value(QStringLiteral("attributes"));
    if (!attributes.isUndefined() && !attributes.isNull() && !attributes.isObject())
        invalid(QStringLiteral("attributes must be an object"));
    QJsonObject stored = body;
    stored.insert(QStringLiteral("productId"), productId);
    stored.remove(QStringLiteral("id"));
    // By the server's id, else by the device's id; a new unit takes a server id.
    std::optional<Record> unit = c.store.inStore(QStringLiteral("unit"), r.storeId, unitId);
    if (!unit)
        unit = c.store.byLocal(QStringLiteral("unit"), r.storeId, unitId);
    if (unit) {
        unit->body = stored;
        unit->deleted = false;
        c.store.update(*unit);
        return BackendReply::data(QJsonObject{{QStringLiteral("unit"), view(*unit)}});
    }
    const Record created = c.store.insert(QStringLiteral("unit"), r.storeId, unitId, productId, stored);
    return BackendReply::data(QJsonObject{{QStringLiteral("unit"), view(created)}}, 201);
}

BackendReply putPassport(RecordContext &c, BackendRequest &r)
{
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
    const Upserted saved = upsertByLocal(c.store, QStringLiteral("passport"), r.storeId, imei, {}, body);
    return dataReply(saved.record, false);
}

BackendReply createSwap(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    requiredText(body, "swapType");
    optionalInteger(body, "incomingValue", 0);
    optionalInteger(body, "outgoingPrice", 0);
    if (!body.value(QStringLiteral("createdAt")).isDouble())
        invalid(QStringLiteral("createdAt must be a number of milliseconds"));
    return createRecordOnce(c.store, QStringLiteral("swap"), r.storeId, id, {}, body);
}

} // namespace

void registerDeviceRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("PUT", QStringLiteral("/stores/:storeId/products/:productId/units/:unitId"), RouteAccess::Store,
               putUnit);
    routes.add("PUT", QStringLiteral("/stores/:storeId/passports/:imei"), RouteAccess::Store, putPassport);
    routes.add("POST", QStringLiteral("/stores/:storeId/swaps"), RouteAccess::Store, createSwap);
}
