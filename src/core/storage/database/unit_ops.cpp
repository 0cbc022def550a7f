/*
 * Runs at most one SQL statement per call, apart from the id move, which pairs a lookup with a
 * write in a transaction. Row maps pass through col() into positional placeholders, so the order
 * of an argument list must follow the question marks in its SQL. COALESCE fills the gaps that have
 * a default. Local upserts mark the row with a pending sync_status, and upsertPassport reads that
 * mark to keep a server row from replacing a change that still waits. Each write also hands over
 * the name of the table it touches.
 */
#include "core/storage/database/unit_ops.h"

#include "core/storage/database/app_database.h"

namespace {

// Passed with a write as the set of tables it changes. WatchQuery compares table names by exact
// text, so these must be spelled as in the SQL.
const QString kUnits = QStringLiteral("product_units");
const QString kPassports = QStringLiteral("device_passports");
const QString kSwaps = QStringLiteral("swap_transactions");

// The value of a column in a row map; an absent key binds NULL.
QVariant col(const QVariantMap &row, const char *column)
{
    // A missing key gives an invalid QVariant, which the SQL sees as NULL: COALESCE(?, 0) turns it
    // into 0, while a bare ? stores NULL. A misspelled key raises no error here and looks just
    // like an absent value.
    return row.value(QLatin1String(column));
}

} // namespace

// ---- units ---------------------------------------------------------------------------------------

void UnitOps::moveUnitToServerId(const QString &oldId, const QString &newId)
{
    AppDatabase &db = database();
    const QSet<QString> units{QStringLiteral("product_units")};
    // The lookup and the write share one transaction, so the answer to "is `newId` here?" still
    // holds when the write runs.
    db.transaction([&] {
        // Moving 'tmp-1' to 'srv-9': if 'srv-9' is stored already, the 'tmp-1' row is deleted and
        // the stored copy stays untouched, because a rename would collide on the unique id.
        // Otherwise the 'tmp-1' row is renamed and keeps its other columns, sync_status included.
        // The two ids must differ: an equal `newId` would find the row itself and take the DELETE
        // branch.
        if (db.selectOne(QStringLiteral("SELECT 1 FROM product_units WHERE id = ?"), {newId}))
            db.execute(QStringLiteral("DELETE FROM product_units WHERE id = ?"), {oldId}, units);
        else
            db.execute(QStringLiteral("UPDATE product_units SET id = ? WHERE id = ?"), {newId, oldId}, units);
    });
}

// Looks in all stores and statuses. After moveUnitToServerId the old id finds nothing, so a caller
// holding it must switch to the new one.
std::optional<QVariantMap> UnitOps::loadUnit(const QString &unitId)
{
    return database().selectOne(QStringLiteral("SELECT * FROM product_units WHERE id = ?"), {unitId});
}

// Finds units through sold_sale_id, so a unit given back by restoreUnitToStock no longer appears
// under its sale. Ordering by rowid keeps the sequence steady when a unit is updated in place.
QList<QVariantMap> UnitOps::loadUnitsBySaleId(const QString &saleId)
{
    return database().select(QStringLiteral("SELECT * FROM product_units WHERE sold_sale_id = ? ORDER BY rowid"),
                             {saleId});
}

// The flag picks between two complete statements with the same single argument. Units without a
// variant label come first, as SQLite sorts NULL lowest, and rowid settles equal label and price.
QList<QVariantMap> UnitOps::loadUnitsForProduct(const QString &productId, bool inStockOnly)
{
    return database().select(inStockOnly ? QStringLiteral("SELECT * FROM product_units WHERE product_id = ? AND "
                                                          "status = 'in_stock' ORDER BY variant_label ASC, "
                                                          "selling_price ASC, rowid ASC")
                                         : QStringLiteral("SELECT * FROM product_units WHERE product_id = ? "
                                                          "ORDER BY variant_label ASC, selling_price ASC, rowid ASC"),
                             {productId});
}

void UnitOps::readAvailableUnitsForStore(const QString &storeId, const std::function<void(const RowReader &)> &row)
{
    // The callback reads columns by position, so this list must stay in step with UnitColumn: id
    // is 0, status is 9, updated_at is 14. A column added or moved in one place alone would shift
    // the values read after it. rowid orders units created in the same millisecond.
    database().readRows(
        QStringLiteral("SELECT id, product_id, store_id, imei, variant_key, variant_label, cost_price, selling_price, "
                       "attributes_json, status, sold_sale_id, acquired_from, note, created_at, updated_at "
                       "FROM product_units WHERE store_id = ? AND status = 'in_stock' "
                       "ORDER BY created_at DESC, rowid DESC"),
        {storeId}, row);
}

void UnitOps::readAvailableUnitsOldestFirst(const QString &storeId, qint64 createdAtMost,
                                            const std::function<void(const RowReader &)> &row)
{
    // Carries the same column list as readAvailableUnitsForStore and must change together with it
    // and UnitColumn. The bound is inclusive: with `createdAtMost` 1000, a unit created at 1000 is
    // handed over and one created at 1001 is not.
    database().readRows(
        QStringLiteral("SELECT id, product_id, store_id, imei, variant_key, variant_label, cost_price, selling_price, "
                       "attributes_json, status, sold_sale_id, acquired_from, note, created_at, updated_at "
                       "FROM product_units WHERE store_id = ? AND status = 'in_stock' AND created_at <= ? "
                       "ORDER BY created_at ASC, rowid ASC"),
        {storeId, createdAtMost}, row);
}

QHash<QString, int> UnitOps::countAvailableUnitsByProduct(const QString &storeId)
{
    const QList<QVariantMap> rows =
        database().select(QStringLiteral("SELECT product_id, COUNT(*) AS n FROM product_units WHERE store_id = ? AND "
                                         "status = 'in_stock' GROUP BY product_id"),
                          {storeId});
    // GROUP BY yields one row per product, so insert() never replaces an earlier count. A product
    // without stock yields no row, and counts.value(id) then gives 0.
    QHash<QString, int> counts;
    for (const QVariantMap &row : rows)
        counts.insert(row.value(QStringLiteral("product_id")).toString(), row.value(QStringLiteral("n")).toInt());
    return counts;
}

// Only the presence of a row matters, so the search stops at the first match. Sold units count
// too; imeiInStockElsewhere is the narrower question.
bool UnitOps::unitExistsForImei(const QString &imei)
{
    return database()
        .selectOne(QStringLiteral("SELECT 1 AS found FROM product_units WHERE imei = ? LIMIT 1"), {imei})
        .has_value();
}

// Asks ahead of a write what the unique in-stock index would refuse. Leaving out `unitId` lets a
// unit keep its own IMEI: if unit A is the store's only in-stock holder, the answer is false for A
// and true for B.
bool UnitOps::imeiInStockElsewhere(const QString &storeId, const QString &imei, const QString &unitId)
{
    return database()
        .selectOne(QStringLiteral("SELECT 1 FROM product_units WHERE store_id = ? AND imei = ? "
                                  "AND status = 'in_stock' AND id <> ? LIMIT 1"),
                   {storeId, imei, unitId})
        .has_value();
}

void UnitOps::setUnitStatus(const QString &unitId, const QString &status, const std::optional<QString> &saleId)
{
    // Two statements are needed because an absent sale must leave sold_sale_id alone, and binding
    // NULL would erase it. To clear the sale, use restoreUnitToStock. An unknown id updates no row
    // and is not reported. Setting 'in_stock' can throw when another in-stock unit of the store
    // holds the same IMEI.
    if (saleId)
        database().execute(QStringLiteral("UPDATE product_units SET status = ?, sold_sale_id = ?, "
                                          "sync_status = 'pending_update', updated_at = ? WHERE id = ?"),
                           {status, *saleId, m_db.nowMillis(), unitId}, {kUnits});
    else
        database().execute(QStringLiteral("UPDATE product_units SET status = ?, sync_status = 'pending_update', "
                                          "updated_at = ? WHERE id = ?"),
                           {status, m_db.nowMillis(), unitId}, {kUnits});
}

// Status and sale change in one statement, so no reader sees an in-stock unit still tied to its
// old sale. Throws if the same IMEI has come into the store's stock again in the meantime.
void UnitOps::restoreUnitToStock(const QString &unitId, const QString &status)
{
    database().execute(QStringLiteral("UPDATE product_units SET status = ?, sold_sale_id = NULL, "
                                      "sync_status = 'pending_update', updated_at = ? WHERE id = ?"),
                       {status, m_db.nowMillis(), unitId}, {kUnits});
}

void UnitOps::upsertUnit(const QVariantMap &row)
{
    // Read once, so a new row without its own creation time gets identical created_at and
    // updated_at.
    const qint64 now = m_db.nowMillis();
    // `excluded` holds the values after COALESCE, so an update must bring the whole row: a stored
    // cost_price of 500 becomes 0 when the map lacks that key, and a missing status puts the unit
    // back to 'in_stock'. ON CONFLICT covers the id alone; a clash on the in-stock IMEI index
    // still throws.
    database().execute(
        QStringLiteral("INSERT INTO product_units (id, product_id, store_id, imei, variant_key, variant_label, "
                       "cost_price, selling_price, attributes_json, status, sold_sale_id, acquired_from, note, "
                       "sync_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, COALESCE(?, 0), COALESCE(?, 0), "
                       "COALESCE(?, '{}'), COALESCE(?, 'in_stock'), ?, COALESCE(?, 'new'), ?, 'pending_create', "
                       "COALESCE(?, ?), ?) "
                       "ON CONFLICT(id) DO UPDATE SET imei = excluded.imei, variant_key = excluded.variant_key, "
                       "variant_label = excluded.variant_label, cost_price = excluded.cost_price, "
                       "selling_price = excluded.selling_price, attributes_json = excluded.attributes_json, "
                       "status = excluded.status, sold_sale_id = excluded.sold_sale_id, "
                       "acquired_from = excluded.acquired_from, note = excluded.note, "
                       "sync_status = 'pending_update', updated_at = excluded.updated_at"),
        {col(row, "id"), col(row, "product_id"), col(row, "store_id"), col(row, "imei"), col(row, "variant_key"),
         col(row, "variant_label"), col(row, "cost_price"), col(row, "selling_price"), col(row, "attributes_json"),
         col(row, "status"), col(row, "sold_sale_id"), col(row, "acquired_from"), col(row, "note"),
         col(row, "created_at"), now, now},
        {kUnits});
}

// ---- passports -----------------------------------------------------------------------------------

int UnitOps::upsertPassport(const QVariantMap &row, PassportWrite write)
{
    const qint64 now = m_db.nowMillis();
    const bool fromServer = write == PassportWrite::server;
    // A change made here waits for upload; the server's row is "synced", keeps its own update
    // time and never lands on a row whose change has not reached the server yet.
    const QVariant sentUpdate = col(row, "updated_at");
    // Covers both a missing key and a stored NULL. With the clock at 5000 and "updated_at" 1000 in
    // the map, a server row is stamped 1000 and a local one 5000, since a local write ignores the
    // sent time.
    const QVariant updatedAt = fromServer && sentUpdate.isValid() && !sentUpdate.isNull() ? sentUpdate : QVariant(now);
    // The quotes are part of the text, as this goes into the SQL itself and is not bound. Only
    // fixed strings may be used here; row data stays in the placeholders.
    const QString insertedStatus = fromServer ? QStringLiteral("'synced'") : QStringLiteral("'pending_create'");
    // Ends in a comma because it stands in front of the updated_at assignment. It is empty for a
    // server row, whose guard admits only rows that are 'synced' already.
    const QString updatedStatus = fromServer ? QString() : QStringLiteral("sync_status = 'pending_update', ");
    // Tests the stored row, not the incoming one. If the stored row is 'pending_update', the
    // conflict is resolved without a write and the call returns 0; a new IMEI is inserted
    // regardless.
    const QString guard = fromServer ? QStringLiteral(" WHERE device_passports.sync_status = 'synced'") : QString();
    // The three-argument arg() fills %1, %2 and %3 in one pass. created_at is missing from the
    // update list on purpose: the first one stored must survive a rewrite.
    return database().execute(
        QStringLiteral(
            "INSERT INTO device_passports (imei, store_id, unit_id, product_id, model, variant_label, "
            "sold_by_store_id, sold_by_store_name, sale_id, sale_date, owner_customer_id, owner_name, owner_phone, "
            "warranty_months, warranty_until, warranty_source, status, origin, external_receipt_note, "
            "condition_json, history_json, sync_status, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, COALESCE(?, 0), ?, COALESCE(?, 'none'), "
            "COALESCE(?, 'active'), COALESCE(?, 'in_network'), ?, COALESCE(?, '{}'), COALESCE(?, '[]'), "
            "%1, COALESCE(?, ?), ?) "
            "ON CONFLICT(imei) DO UPDATE SET store_id = excluded.store_id, unit_id = excluded.unit_id, "
            "product_id = excluded.product_id, model = excluded.model, variant_label = excluded.variant_label, "
            "sold_by_store_id = excluded.sold_by_store_id, sold_by_store_name = excluded.sold_by_store_name, "
            "sale_id = excluded.sale_id, sale_date = excluded.sale_date, "
            "owner_customer_id = excluded.owner_customer_id, owner_name = excluded.owner_name, "
            "owner_phone = excluded.owner_phone, warranty_months = excluded.warranty_months, "
            "warranty_until = excluded.warranty_until, warranty_source = excluded.warranty_source, "
            "status = excluded.status, origin = excluded.origin, "
            "external_receipt_note = excluded.external_receipt_note, condition_json = excluded.condition_json, "
            "history_json = excluded.history_json, %2updated_at = excluded.updated_at%3")
            .arg(insertedStatus, updatedStatus, guard),
        {col(row, "imei"),
         col(row, "store_id"),
         col(row, "unit_id"),
         col(row, "product_id"),
         col(row, "model"),
         col(row, "variant_label"),
         col(row, "sold_by_store_id"),
         col(row, "sold_by_store_name"),
         col(row, "sale_id"),
         col(row, "sale_date"),
         col(row, "owner_customer_id"),
         col(row, "owner_name"),
         col(row, "owner_phone"),
         col(row, "warranty_months"),
         col(row, "warranty_until"),
         col(row, "warranty_source"),
         col(row, "status"),
         col(row, "origin"),
         col(row, "external_receipt_note"),
         col(row, "condition_json"),
         col(row, "history_json"),
         col(row, "created_at"),
         now,
         updatedAt},
        {kPassports});
}

std::optional<QVariantMap> UnitOps::loadPassport(const QString &imei)
{
    return database().selectOne(QStringLiteral("SELECT * FROM device_passports WHERE imei = ?"), {imei});
}

QList<QVariantMap> UnitOps::findPassportsBy(const std::optional<QString> &ownerPhone,
                                            const std::optional<QString> &saleId)
{
    // A phone takes precedence, and a sale id given with it is ignored.
    if (ownerPhone)
        return database().select(QStringLiteral("SELECT * FROM device_passports WHERE owner_phone = ? "
                                                "ORDER BY updated_at DESC, rowid DESC LIMIT 50"),
                                 {*ownerPhone});
    // With neither argument there is nothing to search for, so no query runs. In the query below,
    // '446655440000' finds the sale '550e8400-e29b-41d4-a716-446655440000' by its ending, while an
    // 11-character text matches only an equal id. The id is bound three times, once per
    // placeholder.
    if (!saleId)
        return {};
    // Receipts print the last 12 characters of the sale id as their reference, so a query of
    // 12 characters also finds the sale whose id ends with it.
    return database().select(QStringLiteral("SELECT * FROM device_passports WHERE sale_id = ? "
                                            "OR (length(?) = 12 AND length(sale_id) > 12 AND substr(sale_id, -12) = ?) "
                                            "ORDER BY updated_at DESC, rowid DESC LIMIT 50"),
                             {*saleId, *saleId, *saleId});
}

// Spans all stores and has no row limit, unlike findPassportsBy. An empty phone text is not NULL
// and is included.
QList<QVariantMap> UnitOps::loadPassportsWithOwnerPhone()
{
    return database().select(
        QStringLiteral("SELECT * FROM device_passports WHERE owner_phone IS NOT NULL ORDER BY updated_at DESC"));
}

// ---- swaps ---------------------------------------------------------------------------------------

void UnitOps::insertSwap(const QVariantMap &row)
{
    // Without an ON CONFLICT clause a repeated id cannot overwrite a recorded swap. A missing
    // difference and direction become 0 and 'even', which agree with each other. Only the swap row
    // is written; unit statuses and passports need their own calls, inside one transaction if they
    // must succeed together.
    database().execute(
        QStringLiteral("INSERT INTO swap_transactions (id, store_id, swap_type, incoming_imei, incoming_unit_id, "
                       "incoming_value, outgoing_imei, outgoing_unit_id, outgoing_price, cash_difference, direction, "
                       "payment_method, customer_id, customer_name, customer_phone, valuation_json, note, "
                       "customer_cni, customer_cni_name, imei_check_note, sync_status, created_at) "
                       "VALUES (?, ?, ?, ?, ?, COALESCE(?, 0), ?, ?, COALESCE(?, 0), COALESCE(?, 0), "
                       "COALESCE(?, 'even'), ?, ?, ?, ?, COALESCE(?, '{}'), ?, ?, ?, ?, 'pending_create', "
                       "COALESCE(?, ?))"),
        {col(row, "id"),
         col(row, "store_id"),
         col(row, "swap_type"),
         col(row, "incoming_imei"),
         col(row, "incoming_unit_id"),
         col(row, "incoming_value"),
         col(row, "outgoing_imei"),
         col(row, "outgoing_unit_id"),
         col(row, "outgoing_price"),
         col(row, "cash_difference"),
         col(row, "direction"),
         col(row, "payment_method"),
         col(row, "customer_id"),
         col(row, "customer_name"),
         col(row, "customer_phone"),
         col(row, "valuation_json"),
         col(row, "note"),
         col(row, "customer_cni"),
         col(row, "customer_cni_name"),
         col(row, "imei_check_note"),
         col(row, "created_at"),
         m_db.nowMillis()},
        {kSwaps});
}

std::optional<QVariantMap> UnitOps::loadSwap(const QString &swapId)
{
    return database().selectOne(QStringLiteral("SELECT * FROM swap_transactions WHERE id = ?"), {swapId});
}

// Swaps beyond the limit of 100 are left out here but can still be read by id through loadSwap.
QList<QVariantMap> UnitOps::loadSwaps(const QString &storeId)
{
    return database().select(QStringLiteral("SELECT * FROM swap_transactions WHERE store_id = ? "
                                            "ORDER BY created_at DESC, rowid DESC LIMIT ?"),
                             {storeId, kSwapsLimit});
}
