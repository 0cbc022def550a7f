#include "core/sync/pull/pull_bounds.h"

#include <QHash>
#include <initializer_list>

namespace SyncPull {

namespace {

constexpr qsizetype kId = 128;     // an id of a row, a product's unit or category
constexpr qsizetype kName = 200;   // a name, a label, a status word
constexpr qsizetype kNote = 2000;  // a note, a description, an address
constexpr qsizetype kPhone = 40;   // a phone number as typed
constexpr qsizetype kEmail = 254;  // an e-mail address
constexpr qsizetype kImei = 32;    // an IMEI as typed (15 digits and separators)
constexpr qsizetype kWord = 40;    // a code or a kind: "trade_in", "momo_mtn", a change-note code
constexpr qsizetype kPerson = 120; // a member's full name, as the sign-up form takes it

struct Bound {
    const char *path;
    qsizetype most;
};

struct Collection {
    const char *list;
    std::initializer_list<Bound> fields;
};

// Every row's own ids.
constexpr Bound kEveryRow[] = {{"id", kId}, {"localId", kId}, {"storeId", kId}};

// By the list a reply holds its rows in (PullDescription::list).
const Collection kCollections[] = {
    {"products",
     {{"customName", kName},
      {"name", kName},
      {"globalNameEn", kName},
      {"globalNameFr", kName},
      {"description", kNote},
      {"note", kNote},
      {"category", kId},
      {"globalProductId", kId},
      {"barcode", kId},
      {"sku", kId},
      {"unit", kId},
      {"imagePublicId", kId}}},
    {"services", {{"name", kName}, {"description", kNote}, {"category", kName}}},
    {"jobs",
     {{"status", kWord},
      {"customerName", kName},
      {"title", kName},
      {"discountType", kName},
      {"customerPhone", kPhone},
      {"notes", kNote},
      {"description", kNote},
      {"items.itemName", kName}}},
    {"sales",
     {{"discountType", 20},
      {"customerName", kName},
      {"paymentMethod", kWord},
      {"paymentNote", kNote},
      {"salespersonId", kId},
      {"refundId", kId},
      // The refund sheet takes 120 characters; the server keeps a reason of up to a note's.
      {"refundReason", kNote},
      {"items.itemName", kName},
      {"items.productName", kName},
      {"items.performedBy", kId},
      {"items.itemType", 20},
      {"items.productId", kId},
      {"items.storeProductId", kId},
      {"items.storeServiceId", kId}}},
    {"expenses", {{"category", kName}, {"description", kNote}}},
    {"customers",
     {{"name", kName}, {"phone", kPhone}, {"email", kEmail}, {"address", kNote}, {"note", kNote}, {"notes", kNote}}},
    {"credits",
     {{"customerId", kId},
      {"saleId", kId},
      {"description", kNote},
      {"payments.id", kId},
      {"payments.paymentMethod", kWord},
      {"payments.notes", kNote}}},
    {"changeIous", {{"code", kWord}, {"customerName", kName}, {"customerPhone", kPhone}, {"note", kNote}}},
    {"units",
     {{"productId", kId},
      {"imei", kImei},
      {"variantKey", kName},
      {"variantLabel", kName},
      {"status", kName},
      {"soldSaleId", kName},
      {"acquiredFrom", kName},
      {"note", kNote}}},
    {"passports",
     {{"imei", kImei},
      {"unitId", kId},
      {"productId", kId},
      {"soldByStoreId", kId},
      {"saleId", kId},
      {"ownerCustomerId", kId},
      {"model", kName},
      {"variantLabel", kName},
      {"soldByStoreName", kName},
      {"ownerName", kName},
      {"status", kName},
      {"origin", kName},
      {"warrantySource", kName},
      {"ownerPhone", kPhone},
      {"externalReceiptNote", kNote},
      {"history.type", kWord},
      {"history.storeId", kName},
      {"history.storeName", kName},
      {"history.note", kNote}}},
    {"swaps",
     {{"swapType", kWord},
      {"incomingUnitId", kId},
      {"outgoingUnitId", kId},
      {"customerId", kId},
      {"incomingImei", kImei},
      {"outgoingImei", kImei},
      {"direction", kName},
      {"paymentMethod", kName},
      {"customerName", kName},
      {"customerPhone", kPhone},
      {"note", kNote}}},
    {"productAttributes", {{"productId", kId}, {"categoryId", kId}}},
    {"invoices",
     {{"number", 64},
      {"customerName", kName},
      {"paymentMethod", kName},
      {"currency", kName},
      {"status", kName},
      {"customerId", kId},
      {"customerPhone", kPhone},
      {"customerAddress", kNote},
      {"notes", kNote},
      {"items.id", kId},
      {"items.unitId", kId},
      {"items.itemName", kName}}},
    {"employees", {{"fullName", kPerson}}},
    {"categories", {}},
};

// "list/path" -> bound, built once.
const QHash<QString, qsizetype> &table()
{
    static const QHash<QString, qsizetype> bounds = [] {
        QHash<QString, qsizetype> out;
        for (const Collection &c : kCollections) {
            const QString list = QString::fromLatin1(c.list) + QLatin1Char('/');
            for (const Bound &b : kEveryRow)
                out.insert(list + QLatin1String(b.path), b.most);
            for (const Bound &b : c.fields)
                out.insert(list + QLatin1String(b.path), b.most);
        }
        return out;
    }();
    return bounds;
}

} // namespace

qsizetype textBound(QStringView list, QStringView path)
{
    QString key;
    key.reserve(list.size() + 1 + path.size());
    key.append(list).append(QLatin1Char('/')).append(path);
    return table().value(key, kMaxTextLength);
}

} // namespace SyncPull
