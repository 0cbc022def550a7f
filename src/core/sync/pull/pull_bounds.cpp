/*
 * Holds the limits for what a pulled row may contain: the greatest length of its texts and the
 * range of its whole numbers. The limits are written as a constant table with one entry per list
 * name, and on first use they are turned into a hash from that name to its RowBounds. Callers ask
 * by list name for all bounds of a row, or for the bound of one text. Nothing is checked or cut
 * here; applying the limits is up to the caller. The hash isn't changed after it is built, so
 * references to its entries stay valid.
 */
#include "core/sync/pull/pull_bounds.h"

#include "core/storage/database/ops_support.h"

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

// Whole numbers: amounts of money and quantities as the server takes them from a device, and
// the device's own checks hold them (OpsCheck).
constexpr qint64 kAmount = OpsCheck::kMaxAmount;
constexpr qint64 kQuantity = OpsCheck::kMaxQuantity;

// The longest text allowed at a path. The path starts at the row, and a dot steps into a nested
// list: "items.itemName" in "sales" is the itemName of each entry in the sale's items.
struct Bound {
    const char *path;
    qsizetype most;
};

// The range of a whole number at a path, written in the same way. The lower end differs by list: a
// sale's "items.quantity" starts at 1, a job's at 0, and a swap's "cashDifference" may be negative
// because its range runs from -kAmount to kAmount.
struct Whole {
    const char *path;
    qint64 least;
    qint64 most;
};

// The limits of one list. An initializer_list doesn't own its elements; here their arrays live as
// long as the constant table they are written in. Copying a Collection that was built inside a
// function out of it would leave the lists dangling. `numbers` may be left out, as "customers" and
// "employees" do.
struct Collection {
    const char *list;
    std::initializer_list<Bound> fields;
    std::initializer_list<Whole> numbers = {};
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
      {"imagePublicId", kId}},
     {{"costPrice", 0, kAmount},
      {"sellingPrice", 0, kAmount},
      {"minPrice", 0, kAmount},
      {"quantity", 0, kQuantity},
      {"lowStockThreshold", -kQuantity, kQuantity}}},
    {"services",
     {{"name", kName}, {"description", kNote}, {"category", kName}},
     {{"price", 0, kAmount}, {"durationMinutes", 0, 100'000}}},
    {"jobs",
     {{"status", kWord},
      {"customerName", kName},
      {"title", kName},
      {"discountType", kName},
      {"customerPhone", kPhone},
      {"notes", kNote},
      {"description", kNote},
      {"items.itemName", kName}},
     {{"discountAmount", 0, kAmount},
      {"items.quantity", 0, kQuantity},
      {"items.unitPrice", 0, kAmount},
      {"payments.amount", 0, kAmount}}},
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
      {"items.storeServiceId", kId}},
     {{"subtotal", 0, kAmount},
      {"grandTotal", 0, kAmount},
      {"totalAmount", 0, kAmount},
      {"discountAmount", 0, kAmount},
      {"belowMinAmount", 0, kAmount},
      {"refundedAmount", 0, kAmount},
      {"items.quantity", 1, kQuantity},
      {"items.unitPrice", 0, kAmount},
      {"items.costPrice", 0, kAmount},
      {"items.totalPrice", 0, kAmount}}},
    {"expenses", {{"category", kName}, {"description", kNote}}, {{"amount", 0, kAmount}}},
    {"customers",
     {{"name", kName}, {"phone", kPhone}, {"email", kEmail}, {"address", kNote}, {"note", kNote}, {"notes", kNote}}},
    {"credits",
     {{"customerId", kId},
      {"saleId", kId},
      {"description", kNote},
      {"payments.id", kId},
      {"payments.paymentMethod", kWord},
      {"payments.notes", kNote}},
     {{"amount", 1, kAmount}, {"payments.amountPaid", 1, kAmount}}},
    {"changeIous",
     {{"code", kWord}, {"customerName", kName}, {"customerPhone", kPhone}, {"note", kNote}},
     {{"amount", 1, kAmount}}},
    {"units",
     {{"productId", kId},
      {"imei", kImei},
      {"variantKey", kName},
      {"variantLabel", kName},
      {"status", kName},
      {"soldSaleId", kName},
      {"acquiredFrom", kName},
      {"note", kNote}},
     {{"costPrice", 0, kAmount}, {"sellingPrice", 0, kAmount}}},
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
      {"history.note", kNote}},
     {{"warrantyMonths", 0, 1200}, {"history.amount", -kAmount, kAmount}}},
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
      {"note", kNote}},
     {{"incomingValue", 0, kAmount}, {"outgoingPrice", 0, kAmount}, {"cashDifference", -kAmount, kAmount}}},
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
      {"items.itemName", kName}},
     {{"subtotal", 0, kAmount},
      {"discountAmount", 0, kAmount},
      {"taxAmount", 0, kAmount},
      {"grandTotal", 0, kAmount},
      {"items.quantity", 1, kQuantity},
      {"items.unitPrice", 0, kAmount},
      {"items.totalPrice", 0, kAmount}}},
    {"employees", {{"fullName", kPerson}}},
    {"categories", {}},
};

// The bounds of each list's rows, built once.
const QHash<QString, RowBounds> &table()
{
    // A function-local static is built by the first call and only once, even if several threads
    // arrive together. Later calls just return the finished hash.
    static const QHash<QString, RowBounds> bounds = [] {
        QHash<QString, RowBounds> out;
        for (const Collection &c : kCollections) {
            // operator[] creates the entry, so a list with no fields of its own is still known:
            // "categories" ends up with the three id bounds from kEveryRow. The reference is used
            // only within this pass, before the next insertion can move the entries.
            RowBounds &row = out[QString::fromLatin1(c.list)];
            for (const Bound &b : kEveryRow)
                row.texts.insert(QLatin1String(b.path), b.most);
            for (const Bound &b : c.fields)
                row.texts.insert(QLatin1String(b.path), b.most);
            // The order is least, then most. The "warrantyMonths" entry of "passports" becomes the
            // range 0 to 1200.
            for (const Whole &w : c.numbers)
                row.numbers.insert(QLatin1String(w.path), WholeRange{w.least, w.most});
        }
        return out;
    }();
    return bounds;
}

} // namespace

// For a name the table doesn't have, the result is an empty set of bounds and not an error, so a
// misspelt list name goes unnoticed here. Names are matched exactly, including case: "changeIous"
// is found, "changeious" isn't.
const RowBounds &rowBounds(QStringView list)
{
    static const RowBounds none;
    const auto found = table().constFind(list.toString());
    // Both branches name objects with static lifetime, so the function returns a reference without
    // a copy, and the caller may keep it.
    return found == table().constEnd() ? none : *found;
}

// For "sales" and "items.itemType" this asks the bounds of "sales" for that path, which the table
// sets to 20. What comes back for a path without a bound is decided by RowBounds::text.
qsizetype textBound(QStringView list, QStringView path)
{
    return rowBounds(list).text(path.toString());
}

} // namespace SyncPull
