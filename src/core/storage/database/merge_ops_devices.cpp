// The merges of serialised devices: units in stock, device passports and swaps.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_support.h"
#include "core/storage/database/unit_ops.h"

namespace {

using namespace ServerValue;
using namespace MergeSupport;

using OpsValue::orNull;

} // namespace

// Turns each unit map into a single upsert on product_units. The check for local changes sits
// inside the SQL statement, so no separate lookup is needed before the write.
int MergeOps::hydrateUnits(const QString &storeId, const QList<QVariantMap> &units)
{
    AppDatabase &db = database();
    return mergeEach(db, "units", units, "id", [&](const QVariantMap &u) -> int {
        const auto id = requiredText(u, "id");
        const auto productId = requiredText(u, "productId");
        // Both ids are required before any SQL runs. A unit lacking either goes to leftOut with
        // the reason, and nothing is written for it.
        if (!id || !productId)
            return leftOut("units", u, "id", "it names no unit id or no product");
        // Read once per unit, so a unit that arrives without either time gets the same value for
        // created_at and updated_at.
        const qint64 now = m_db.nowMillis();
        // The closing WHERE applies only to the conflict branch: a new id is always inserted as
        // synced, while a held row is updated only if it is already synced. For example, a held
        // unit in another sync state keeps its status even when the incoming map says it is sold.
        // store_id and created_at are not in the SET list, so an existing row keeps its own. The
        // 15 bound values must follow the column order, with the literal 'synced' standing between
        // note and created_at.
        return db.execute(
            QStringLiteral(
                "INSERT INTO product_units (id, product_id, store_id, imei, variant_key, variant_label, cost_price, "
                "selling_price, attributes_json, status, sold_sale_id, acquired_from, note, sync_status, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', ?, ?) "
                "ON CONFLICT(id) DO UPDATE SET product_id = excluded.product_id, imei = excluded.imei, "
                "variant_key = excluded.variant_key, variant_label = excluded.variant_label, "
                "cost_price = excluded.cost_price, selling_price = excluded.selling_price, "
                "attributes_json = excluded.attributes_json, status = excluded.status, "
                "sold_sale_id = excluded.sold_sale_id, acquired_from = excluded.acquired_from, note = excluded.note, "
                "updated_at = excluded.updated_at WHERE product_units.sync_status = 'synced'"),
            {*id, *productId, textOr(u, "storeId", storeId), itemText(u, "imei"), itemText(u, "variantKey"),
             itemText(u, "variantLabel"), integer(u.value(QStringLiteral("costPrice"))),
             integer(u.value(QStringLiteral("sellingPrice"))),
             json(u.value(QStringLiteral("attributes")), QStringLiteral("{}")), textOr(u, "status", "in_stock"),
             itemText(u, "soldSaleId"), textOr(u, "acquiredFrom", "new"), itemText(u, "note"),
             epochMillis(u.value(QStringLiteral("createdAt"))).value_or(now),
             epochMillis(u.value(QStringLiteral("updatedAt"))).value_or(now)});
    });
}

// Merges passports keyed by IMEI rather than by an id. Unlike units and swaps, this method builds
// no SQL itself: it maps the server's field names to column names and leaves the write to UnitOps.
int MergeOps::hydratePassports(const QString &storeId, const QList<QVariantMap> &passports)
{
    AppDatabase &db = database();
    return mergeEach(db, "passports", passports, "imei", [&](const QVariantMap &p) -> int {
        const auto imei = requiredText(p, "imei");
        // The IMEI is the one field a passport cannot do without. The others are passed on as they
        // come or with a default.
        if (!imei)
            return leftOut("passports", p, "id", "it names no IMEI");
        const qint64 now = m_db.nowMillis();
        // Values are matched by column name here, not by position, so the order of the entries
        // does not matter. sale_date and warranty_until go through orNull instead of falling back
        // to now, since a missing sale date must not be recorded as the moment of the merge.
        // created_at and updated_at do take that fallback. Absent texts get defaults where one is
        // given, such as 'none' for the warranty source and 'in_network' for the origin.
        const QVariantMap columns{
            {QStringLiteral("imei"), *imei},
            {QStringLiteral("store_id"), textOr(p, "storeId", storeId)},
            {QStringLiteral("unit_id"), itemText(p, "unitId")},
            {QStringLiteral("product_id"), itemText(p, "productId")},
            {QStringLiteral("model"), itemText(p, "model")},
            {QStringLiteral("variant_label"), itemText(p, "variantLabel")},
            {QStringLiteral("sold_by_store_id"), itemText(p, "soldByStoreId")},
            {QStringLiteral("sold_by_store_name"), itemText(p, "soldByStoreName")},
            {QStringLiteral("sale_id"), itemText(p, "saleId")},
            {QStringLiteral("sale_date"), orNull(epochMillis(p.value(QStringLiteral("saleDate"))))},
            {QStringLiteral("owner_customer_id"), itemText(p, "ownerCustomerId")},
            {QStringLiteral("owner_name"), itemText(p, "ownerName")},
            {QStringLiteral("owner_phone"), itemText(p, "ownerPhone")},
            {QStringLiteral("warranty_months"), integer(p.value(QStringLiteral("warrantyMonths")))},
            {QStringLiteral("warranty_until"), orNull(epochMillis(p.value(QStringLiteral("warrantyUntil"))))},
            {QStringLiteral("warranty_source"), textOr(p, "warrantySource", "none")},
            {QStringLiteral("status"), textOr(p, "status", "active")},
            {QStringLiteral("origin"), textOr(p, "origin", "in_network")},
            {QStringLiteral("external_receipt_note"), itemText(p, "externalReceiptNote")},
            {QStringLiteral("condition_json"), json(p.value(QStringLiteral("condition")), QStringLiteral("{}"))},
            {QStringLiteral("history_json"), json(p.value(QStringLiteral("history")), QStringLiteral("[]"))},
            {QStringLiteral("created_at"), epochMillis(p.value(QStringLiteral("createdAt"))).value_or(now)},
            {QStringLiteral("updated_at"), epochMillis(p.value(QStringLiteral("updatedAt"))).value_or(now)}};
        // The server flag tells upsertPassport where these columns come from. Any rule about
        // keeping a held passport belongs there, as this method makes no such check.
        return db.units().upsertPassport(columns, UnitOps::PassportWrite::server);
    });
}

// Stores swaps by the same pattern as units: one upsert per map, with the guard for local changes
// in the SQL. The storeId argument is used only for a swap that names no store of its own.
int MergeOps::hydrateSwaps(const QString &storeId, const QList<QVariantMap> &swaps)
{
    AppDatabase &db = database();
    return mergeEach(db, "swaps", swaps, "id", [&](const QVariantMap &s) -> int {
        const auto id = requiredText(s, "id");
        // Only the id is required. A swap with no type or direction is stored as 'even' for both.
        if (!id)
            return leftOut("swaps", s, "id", "it has no id");
        // A held swap is overwritten only while its sync_status is 'synced'; otherwise the
        // conflict leaves the row as it is. store_id and created_at are set on insert only, so
        // merging the same swap again does not move it to another store or change its date. When
        // adding a column, extend the column list, the placeholders, the SET list and the bound
        // values together. There are 19 columns but 18 bound values, because sync_status is a
        // literal.
        return db.execute(
            QStringLiteral(
                "INSERT INTO swap_transactions (id, store_id, swap_type, incoming_imei, incoming_unit_id, "
                "incoming_value, outgoing_imei, outgoing_unit_id, outgoing_price, cash_difference, direction, "
                "payment_method, customer_id, customer_name, customer_phone, valuation_json, note, sync_status, "
                "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', ?) "
                "ON CONFLICT(id) DO UPDATE SET swap_type = excluded.swap_type, "
                "incoming_imei = excluded.incoming_imei, incoming_unit_id = excluded.incoming_unit_id, "
                "incoming_value = excluded.incoming_value, outgoing_imei = excluded.outgoing_imei, "
                "outgoing_unit_id = excluded.outgoing_unit_id, outgoing_price = excluded.outgoing_price, "
                "cash_difference = excluded.cash_difference, direction = excluded.direction, "
                "payment_method = excluded.payment_method, customer_id = excluded.customer_id, "
                "customer_name = excluded.customer_name, customer_phone = excluded.customer_phone, "
                "valuation_json = excluded.valuation_json, note = excluded.note "
                "WHERE swap_transactions.sync_status = 'synced'"),
            {*id, textOr(s, "storeId", storeId), textOr(s, "swapType", "even"), itemText(s, "incomingImei"),
             itemText(s, "incomingUnitId"), integer(s.value(QStringLiteral("incomingValue"))),
             itemText(s, "outgoingImei"), itemText(s, "outgoingUnitId"),
             integer(s.value(QStringLiteral("outgoingPrice"))), integer(s.value(QStringLiteral("cashDifference"))),
             textOr(s, "direction", "even"), itemText(s, "paymentMethod"), itemText(s, "customerId"),
             itemText(s, "customerName"), itemText(s, "customerPhone"),
             json(s.value(QStringLiteral("valuation")), QStringLiteral("{}")), itemText(s, "note"),
             dateText(s.value(QStringLiteral("createdAt"))).value_or(m_db.nowMillis())});
    });
}
