// Devices: the serialised units of a product (a new one is a device taken in: the right of
// those who manage the stock, swap or take trade-ins; any member marks one sold), each store's
// own device passports by IMEI, and swaps (created once per device id, by those who swap).
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QRegularExpression>

using namespace BackendSync;

namespace {

constexpr qsizetype kMaxEvents = 1000;

BackendReply putUnit(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString productId = r.pathParams.value(QStringLiteral("productId"));
    const QString unitId = r.pathParams.value(QStringLiteral("unitId"));
    requireProduct(c.store, r.storeId, productId);
    optionalText(body, "imei", 32);
    optionalInteger(body, "costPrice", 0, kMaxAmount);
    optionalInteger(body, "sellingPrice", 0, kMaxAmount);
    for (const char *text : {"variantKey", "variantLabel", "status", "soldSaleId", "acquiredFrom"})
        optionalText(body, text, kNameLength);
    optionalText(body, "note", kNoteLength);
    optionalObject(body, "attributes", kAttributesBytes);
    QJsonObject stored = body;
    stored.insert(QStringLiteral("productId"), productId);
    stored.remove(QStringLiteral("id"));
    // By the server's id, else by the device's id; a new unit takes a server id.
    std::optional<Record> unit = c.store.inStore(QStringLiteral("unit"), r.storeId, unitId);
    if (!unit)
        unit = c.store.byLocal(QStringLiteral("unit"), r.storeId, unitId);
    if (unit) {
        // Any member changes a unit the store holds: a sale marks it sold.
        unit->body = stored;
        unit->deleted = false;
        c.store.update(*unit);
        return BackendReply::data(QJsonObject{{QStringLiteral("unit"), view(*unit)}});
    }
    // A new unit is a device taken into stock.
    requireRight(c.server, r.storeId, r.userId,
                 MemberRight::anyOf({QStringLiteral("can_manage_inventory"), QStringLiteral("can_swap"),
                                     QStringLiteral("can_trade_in")}));
    const Record created = c.store.insert(QStringLiteral("unit"), r.storeId, unitId, productId, stored);
    return BackendReply::data(QJsonObject{{QStringLiteral("unit"), view(created)}}, 201);
}

// A store writes its own passport of the IMEI; what other stores wrote of it stays theirs.
BackendReply putPassport(RecordContext &c, BackendRequest &r)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,32}$"));
    const QJsonObject body = bodyOf(r);
    const QString imei = r.pathParams.value(QStringLiteral("imei"));
    if (!digits.match(imei).hasMatch())
        invalid(QStringLiteral("An IMEI is digits only"));
    if (optionalText(body, "imei", 32) != imei)
        invalidField(QStringLiteral("imei"), QStringLiteral("does not match the path"));
    optionalInteger(body, "warrantyMonths", 0, 1200);
    for (const char *id : {"unitId", "productId", "soldByStoreId", "saleId", "ownerCustomerId"})
        optionalText(body, id, kIdLength);
    for (const char *name :
         {"model", "variantLabel", "soldByStoreName", "ownerName", "status", "origin", "warrantySource"})
        optionalText(body, name, kNameLength);
    optionalText(body, "ownerPhone", 40);
    optionalText(body, "externalReceiptNote", kNoteLength);
    optionalObject(body, "condition", kAttributesBytes);
    const QJsonValue history = body.value(QStringLiteral("history"));
    if (!history.isUndefined() && !history.isNull()) {
        const QJsonArray events = requiredList(body, "history", kMaxEvents);
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QJsonObject event = events.at(i).toObject();
            checkEntry("history", i, [&] {
                optionalText(event, "type", 40);
                for (const char *text : {"storeId", "storeName"})
                    optionalText(event, text, kNameLength);
                optionalText(event, "note", kNoteLength);
                optionalInteger(event, "amount", -kMaxAmount, kMaxAmount);
            });
        }
    }
    const Upserted saved = upsertByLocal(c.store, QStringLiteral("passport"), r.storeId, imei, {}, body);
    return dataReply(saved.record, false);
}

BackendReply createSwap(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    requiredText(body, "swapType", 40);
    optionalInteger(body, "incomingValue", 0, kMaxAmount);
    optionalInteger(body, "outgoingPrice", 0, kMaxAmount);
    optionalInteger(body, "cashDifference", -kMaxAmount, kMaxAmount);
    for (const char *id : {"incomingUnitId", "outgoingUnitId", "customerId"})
        optionalText(body, id, kIdLength);
    for (const char *imei : {"incomingImei", "outgoingImei"})
        optionalText(body, imei, 32);
    for (const char *name : {"direction", "paymentMethod", "customerName"})
        optionalText(body, name, kNameLength);
    optionalText(body, "customerPhone", 40);
    optionalText(body, "note", kNoteLength);
    optionalObject(body, "valuation", kAttributesBytes);
    if (!body.value(QStringLiteral("createdAt")).isDouble())
        invalidField(QStringLiteral("createdAt"), QStringLiteral("must be a number of milliseconds"));
    optionalTime(body, "createdAt");
    return createRecordOnce(c.store, QStringLiteral("swap"), r.storeId, id, {}, body);
}

} // namespace

void registerDeviceRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("PUT", QStringLiteral("/stores/:storeId/products/:productId/units/:unitId"), RouteAccess::Store,
               putUnit);
    routes.add("PUT", QStringLiteral("/stores/:storeId/passports/:imei"), RouteAccess::Store, putPassport);
    routes.add("POST", QStringLiteral("/stores/:storeId/swaps"), RouteAccess::Store, createSwap,
               MemberRight::anyOf({QStringLiteral("can_swap")}));
}
