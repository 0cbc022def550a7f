// The uploads of serialised devices: units in stock, device passports (keyed by IMEI) and
// swaps. A unit may come back with the server's id, which then replaces the device's id in
// every local table that refers to it.
#include "core/network/http_client.h"
#include "core/network/picture_address.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

#include <QJsonArray>

namespace SyncUpload {

namespace {

// Each upload here loads its record from the local database by the queue row's local id, builds a
// JSON body from it and sends that body, then marks the local row as synced. Ids of products are
// resolved, and the units of a swap are checked, before the request is made, so a record that has
// to wait leaves by exception with nothing sent. An exception from the request also skips the
// marking. The columns listed here are the two through which a swap names its units; syncSwap
// walks them to find units that must reach the server first.
constexpr const char *kSwapUnitColumns[] = {"incoming_unit_id", "outgoing_unit_id"};

// Built from the stored row, not from the queued payload, so it carries the unit's state at the
// time of sending. The product is left out because syncProductUnit puts its server id in the path.
QJsonObject unitBody(const QString &unitId, const QVariantMap &unit)
{
    QJsonObject body;
    body.insert(QStringLiteral("id"), unitId);
    body.insert(QStringLiteral("imei"), jsonOf(unit.value(QStringLiteral("imei"))));
    body.insert(QStringLiteral("variantKey"), jsonOf(unit.value(QStringLiteral("variant_key"))));
    body.insert(QStringLiteral("variantLabel"), jsonOf(unit.value(QStringLiteral("variant_label"))));
    body.insert(QStringLiteral("costPrice"), jsonOf(unit.value(QStringLiteral("cost_price"))));
    body.insert(QStringLiteral("sellingPrice"), jsonOf(unit.value(QStringLiteral("selling_price"))));
    // A photo still on this device goes once it has its address (the photo queue sends it).
    body.insert(QStringLiteral("attributes"), PictureAddress::withoutDevicePictures(
                                                  decodedJson(unit.value(QStringLiteral("attributes_json")),
                                                              QJsonObject(), QStringLiteral("the unit's attributes"))
                                                      .toObject()));
    body.insert(QStringLiteral("status"), jsonOf(unit.value(QStringLiteral("status"))));
    body.insert(QStringLiteral("soldSaleId"), jsonOf(unit.value(QStringLiteral("sold_sale_id"))));
    body.insert(QStringLiteral("acquiredFrom"), jsonOf(unit.value(QStringLiteral("acquired_from"))));
    body.insert(QStringLiteral("note"), jsonOf(unit.value(QStringLiteral("note"))));
    return body;
}

// The product comes as an argument because the row's own product_id is a local id. It is JSON null
// for a passport that names no product.
QJsonObject passportBody(const QVariantMap &p, const QJsonValue &serverProduct)
{
    // QVariantMap::value gives an invalid QVariant for a missing key, so a misspelt column name
    // raises no error here. Names must match the columns that loadPassport returns.
    auto col = [&p](const char *name) { return jsonOf(p.value(QLatin1String(name))); };
    QJsonObject body;
    body.insert(QStringLiteral("imei"), col("imei"));
    body.insert(QStringLiteral("unitId"), col("unit_id"));
    body.insert(QStringLiteral("productId"), serverProduct);
    body.insert(QStringLiteral("model"), col("model"));
    body.insert(QStringLiteral("variantLabel"), col("variant_label"));
    body.insert(QStringLiteral("soldByStoreId"), col("sold_by_store_id"));
    body.insert(QStringLiteral("soldByStoreName"), col("sold_by_store_name"));
    body.insert(QStringLiteral("saleId"), col("sale_id"));
    body.insert(QStringLiteral("saleDate"), col("sale_date"));
    body.insert(QStringLiteral("ownerCustomerId"), col("owner_customer_id"));
    body.insert(QStringLiteral("ownerName"), col("owner_name"));
    body.insert(QStringLiteral("ownerPhone"), col("owner_phone"));
    body.insert(QStringLiteral("warrantyMonths"), col("warranty_months"));
    body.insert(QStringLiteral("warrantyUntil"), col("warranty_until"));
    body.insert(QStringLiteral("warrantySource"), col("warranty_source"));
    body.insert(QStringLiteral("status"), col("status"));
    body.insert(QStringLiteral("origin"), col("origin"));
    body.insert(QStringLiteral("externalReceiptNote"), col("external_receipt_note"));
    // Pictures are filtered as for a unit's attributes. toObject() gives an empty object for any
    // value that is not an object, so the server gets an object in each case.
    body.insert(QStringLiteral("condition"), PictureAddress::withoutDevicePictures(
                                                 decodedJson(p.value(QStringLiteral("condition_json")), QJsonObject(),
                                                             QStringLiteral("the passport's condition"))
                                                     .toObject()));
    // The history is a list, hence the empty array as default, and it goes out as decoded, without
    // the picture filter.
    body.insert(QStringLiteral("history"), decodedJson(p.value(QStringLiteral("history_json")), QJsonArray(),
                                                       QStringLiteral("the passport's history")));
    return body;
}

// The unit ids are taken from the swap row as it was loaded. The caller has no suspension point
// between that load and this call, so no other coroutine on the same thread can change them in
// between.
QJsonObject swapBody(const QVariantMap &s, const std::optional<QString> &serverCustomer)
{
    auto col = [&s](const char *name) { return jsonOf(s.value(QLatin1String(name))); };
    QJsonObject body;
    body.insert(QStringLiteral("id"), col("id"));
    body.insert(QStringLiteral("swapType"), col("swap_type"));
    body.insert(QStringLiteral("incomingImei"), col("incoming_imei"));
    body.insert(QStringLiteral("incomingUnitId"), col("incoming_unit_id"));
    body.insert(QStringLiteral("incomingValue"), col("incoming_value"));
    body.insert(QStringLiteral("outgoingImei"), col("outgoing_imei"));
    body.insert(QStringLiteral("outgoingUnitId"), col("outgoing_unit_id"));
    body.insert(QStringLiteral("outgoingPrice"), col("outgoing_price"));
    body.insert(QStringLiteral("cashDifference"), col("cash_difference"));
    body.insert(QStringLiteral("direction"), col("direction"));
    body.insert(QStringLiteral("paymentMethod"), col("payment_method"));
    // A default QJsonValue is null, so the key is present even without a server customer. The name
    // and phone below are sent either way.
    body.insert(QStringLiteral("customerId"), serverCustomer ? QJsonValue(*serverCustomer) : QJsonValue());
    body.insert(QStringLiteral("customerName"), col("customer_name"));
    body.insert(QStringLiteral("customerPhone"), col("customer_phone"));
    body.insert(QStringLiteral("valuation"), decodedJson(s.value(QStringLiteral("valuation_json")), QJsonObject(),
                                                         QStringLiteral("the swap's valuation")));
    body.insert(QStringLiteral("note"), col("note"));
    body.insert(QStringLiteral("createdAt"), col("created_at"));
    return body;
}

// The unit id of the reply ("data"."unit"."id"), none when the reply carries none. An empty
// body carries none; a body that is not an object fails the row.
std::optional<QString> unitIdOfReply(const ApiResponse &reply)
{
    if (reply.data.isNull() || reply.data.isUndefined() ||
        (reply.data.isString() && reply.data.toString().trimmed().isEmpty()))
        return std::nullopt;
    if (!reply.data.isObject())
        malformed(QStringLiteral("the reply is not a JSON object"));
    // From here a missing step means no id, not an error. For example {"data":{"unit":{}}} gives
    // none, and so does {"data":{"unit":{"id":7}}}, because 7 is not a string. Only a string id
    // goes on to be checked.
    const QJsonValue data = reply.data.toObject().value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue unit = data.toObject().value(QStringLiteral("unit"));
    if (!unit.isObject())
        return std::nullopt;
    const QJsonValue id = unit.toObject().value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    // The id goes into later request paths and local keys: it must be of the usual form.
    return checkedId(id, false);
}

// Moves the unit to the id the server gave it, in one transaction, with every reference to it.
void changeUnitId(AppDatabase &db, const QString &oldId, const QString &newId)
{
    // The three steps belong together: stopping between them would leave references or queue rows
    // under an id that no unit has any more.
    db.transaction([&] {
        db.units().moveUnitToServerId(oldId, newId);
        db.deadLetters().remapUnitId(oldId, newId);
        // A later upload of this unit loads it by the id in its queue row, so the queue has to
        // follow the move.
        db.syncQueue().renameQueuedId(oldId, newId);
    });
}

} // namespace

// The order matters: the product's server id is needed for the path, and a new unit id must be
// applied before the row is marked.
QCoro::Task<> syncProductUnit(Upload upload)
{
    const QString unitId = upload.row.localId;
    const auto unit = upload.db.units().loadUnit(unitId);
    // The unit is dereferenced below, so localRecordMissing must not return.
    if (!unit)
        localRecordMissing("unit", unitId);
    const QString serverProduct = requireRemoteProduct(upload.db, textOf(unit->value(QStringLiteral("product_id"))),
                                                       QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_UNIT"));
    const QJsonObject body = unitBody(unitId, *unit);
    const ApiPath path = pathOf("/stores/{}/products/{}/units/{}", upload.storeId, serverProduct, unitId);
    // Path and body are locals of the coroutine, so they stay alive while it is suspended on the
    // request.
    auto request = upload.http.put(path, body);
    const ApiResponse reply = co_await std::move(request);
    // Without an id in the reply the unit keeps the device's id and nothing is moved.
    const QString finalId = unitIdOfReply(reply).value_or(unitId);
    if (finalId != unitId)
        changeUnitId(upload.db, unitId, finalId);
    // Marks the row under the id it has now. If unit "u1" came back as "s9", changeUnitId has
    // already moved it, and marking "u1" would find no row.
    markRowSynced(upload, "product_units", "id", finalId);
}

// The reply is not read: the passport is keyed by its IMEI in the path and in the local table, so
// there is no new id to take over.
QCoro::Task<> syncDevicePassport(Upload upload)
{
    const QString imei = upload.row.localId;
    const auto passport = upload.db.units().loadPassport(imei);
    if (!passport)
        localRecordMissing("passport", imei);
    // Stays null for a passport without a product, which is then sent at once instead of waiting
    // for one.
    QJsonValue serverProduct = QJsonValue::Null;
    const QString productId = textOf(passport->value(QStringLiteral("product_id")));
    if (!productId.isEmpty())
        serverProduct =
            requireRemoteProduct(upload.db, productId, QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_PASSPORT"));
    const QJsonObject body = passportBody(*passport, serverProduct);
    const ApiPath path = imeiPathOf("/stores/{}/passports/{}", upload.storeId, imei);
    auto request = upload.http.put(path, body);
    co_await std::move(request);
    markRowSynced(upload, "device_passports", "imei", imei);
}

// Both units are looked at before anything is sent. The first one that blocks ends the check, so a
// rejected outgoing unit goes unnoticed while the incoming one is still waiting.
QCoro::Task<> syncSwap(Upload upload)
{
    const QString swapId = upload.row.localId;
    const auto swap = upload.db.units().loadSwap(swapId);
    if (!swap)
        localRecordMissing("swap", swapId);
    for (const char *column : kSwapUnitColumns) {
        const QString unitId = textOf(swap->value(QLatin1String(column)));
        // An empty column means the swap names no unit on that side.
        if (unitId.isEmpty())
            continue;
        const auto unit = upload.db.units().loadUnit(unitId);
        // A unit the device does not hold does not hold the swap back.
        if (!unit)
            continue;
        const QString status = textOf(unit->value(QStringLiteral("sync_status")));
        if (status == kSynced)
            continue;
        // Tested before the queue, so a rejected unit fails the swap even if an upload of it is
        // still queued.
        if (status == kSyncFailed)
            throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: unit ") + unitId +
                                       QStringLiteral(" was rejected"));
        // Example: a unit in kPendingCreate with no queued upload fails the swap, one in another
        // unsynced state with none queued is passed over, and one with an upload queued makes the
        // swap wait.
        if (!hasQueuedUpload(upload.db, QStringLiteral("product_unit"), unitId)) {
            // Nothing will ever send it: a unit the server never had stops the swap for good;
            // one it has (a later change not queued) no longer needs waiting for.
            if (status == kPendingCreate)
                throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: unit ") + unitId +
                                           QStringLiteral(" has no upload queued"));
            continue;
        }
        throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY_UNIT_FOR_SWAP"));
    }
    // The customer is optional: without a server id the swap still goes, with a null customerId.
    const std::optional<QString> serverCustomer =
        remoteCustomerFor(upload.db, swap->value(QStringLiteral("customer_id")));
    const QJsonObject body = swapBody(*swap, serverCustomer);
    const ApiPath path = pathOf("/stores/{}/swaps", upload.storeId);
    auto request = upload.http.post(path, body);
    co_await std::move(request);
    markRowSynced(upload, "swap_transactions", "id", swapId);
}

} // namespace SyncUpload
