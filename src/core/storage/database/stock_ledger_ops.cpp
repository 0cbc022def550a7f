/*
 * Keeps the product counts in local_products in step with a ledger of signed changes in
 * stock_movements. A local change goes through recordStockMovement, which writes the ledger row,
 * moves the count and queues the row for sending; sales reach it by way of
 * decrementProductQuantities. A count set from outside takes the other path: seedOpeningBalance,
 * or the batched LedgerSeeding for many products, adds a row already marked synced so that the
 * ledger sums to that count. Movement ids are derived or checked so that a repeated call adds
 * nothing twice. Ledger times are in milliseconds, product times in seconds.
 */
#include "core/storage/database/stock_ledger_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/inventory_rows.h"
#include "core/storage/database/ledger_seeding.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/typed_table.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

// The reasons recordStockMovement accepts. The undo and seeding statements below write 'opening'
// and 'reconcile' straight into SQL without passing this check, so a reason renamed here must be
// renamed there too.
const char *const kReasons[] = {"sale", "refund", "intake", "write_off", "swap_out", "restock", "opening", "reconcile"};

using OpsValue::orNull;

// Both bounds are inclusive and negative values pass, since a movement may go either way. The text
// in `what` starts the message, as in "quantity sold 5 is beyond ...".
void requireQuantity(const char *what, qint64 value)
{
    if (value < -OpsCheck::kMaxQuantity || value > OpsCheck::kMaxQuantity)
        OpsCheck::refuse(
            QStringLiteral("%1 %2 is beyond %3 units").arg(QLatin1String(what)).arg(value).arg(OpsCheck::kMaxQuantity));
}

// Looks only at the fields that are present, so the same check serves a whole product on insert
// and a few fields on update. A count on the product row may not be negative, unlike a movement.
void checkProductValues(const LocalProductsCompanion &p)
{
    if (p.id.present())
        OpsCheck::requireId("product id", p.id.value());
    if (p.storeId.present())
        OpsCheck::requireId("store id", p.storeId.value());
    if (p.quantity.present() && (p.quantity.value() < 0 || p.quantity.value() > OpsCheck::kMaxQuantity))
        OpsCheck::refuse(QStringLiteral("product quantity %1 is outside 0 to %2")
                             .arg(p.quantity.value())
                             .arg(OpsCheck::kMaxQuantity));
    if (p.costPrice.present())
        OpsCheck::requireAmount("cost price", p.costPrice.value());
    if (p.sellingPrice.present())
        OpsCheck::requireAmount("selling price", p.sellingPrice.value());
    // The minimum price can be present and still null, which leaves no amount to check; the second
    // test must come before the dereference.
    if (p.minPrice.present() && p.minPrice.value())
        OpsCheck::requireAmount("minimum price", *p.minPrice.value());
}

} // namespace

// The match is exact and case-sensitive: "sale" is known, "Sale" is not.
bool StockLedgerOps::isKnownReason(const QString &reason)
{
    for (const char *r : kReasons)
        if (reason == QLatin1String(r))
            return true;
    return false;
}

// Returns true only when a new movement was written; a zero delta or an id already in the ledger
// gives false, while bad values are refused before anything is written. The id is what makes a
// retry harmless, so a caller must pass the same id for the same change.
bool StockLedgerOps::recordStockMovement(qint64 delta, const QString &movementId, const QString &productId,
                                         const QString &reason, const std::optional<QString> &refId,
                                         const QString &storeId, const std::optional<QDateTime> &at,
                                         const std::optional<QString> &note, const std::optional<QString> &unitId)
{
    // This comes before the checks, so a zero change returns false even with an unknown reason or
    // an unusable id.
    if (delta == 0)
        return false;
    requireQuantity("stock movement of", delta);
    OpsCheck::requireId("movement id", movementId);
    OpsCheck::requireId("product id", productId);
    OpsCheck::requireId("store id", storeId);
    OpsCheck::requireOptionalId("reference id", refId);
    OpsCheck::requireOptionalId("unit id", unitId);
    if (!isKnownReason(reason))
        OpsCheck::refuse(QStringLiteral("unknown stock movement reason \"%1\"").arg(reason.left(40)));
    // The movement's queue row is named "stock_movement_<movement id>" (enqueueChange).
    OpsCheck::requireId("queue row id", QStringLiteral("stock_movement_") + movementId);

    AppDatabase &db = database();
    // A missing or invalid time falls back to the current one. The value is in milliseconds,
    // whereas updated_at below takes seconds.
    const qint64 createdAt = at && at->isValid() ? at->toMSecsSinceEpoch() : m_db.nowMillis();
    const QString payload = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("storeId"), storeId}}).toJson(QJsonDocument::Compact));
    // The ledger row, the count and the queue entry describe one change, so they are written in
    // one transaction: a row without its count change would leave the two disagreeing.
    return db.joinTransaction([&] {
        // Must run before the update below: adding a delta to the count is not repeatable, so a
        // second run with the same id would move the stock twice.
        if (db.selectOne(QStringLiteral("SELECT id FROM stock_movements WHERE id = ? LIMIT 1"), {movementId}))
            return false;
        db.execute(QStringLiteral("INSERT INTO stock_movements (id, store_id, product_id, unit_id, delta, reason, "
                                  "ref_id, note, created_at, created_by, sync_status) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending_create')"),
                   {movementId, storeId, productId, orNull(unitId), delta, reason, orNull(refId), orNull(note),
                    createdAt, orNull(db.stockLedgerActorId())},
                   {QStringLiteral("stock_movements")});
        // The count stops at zero while the ledger keeps the whole delta: with 3 in stock, a delta
        // of -5 stores 0 but lowers the ledger sum by 5. When no product matches both id and
        // store, no count changes and the movement is still recorded.
        db.execute(QStringLiteral("UPDATE local_products SET quantity = MAX(quantity + ?, 0), updated_at = ? "
                                  "WHERE id = ? AND store_id = ?"),
                   {delta, m_db.nowSeconds(), productId, storeId}, {QStringLiteral("local_products")});
        enqueueChange(
            db, {QStringLiteral("stock_movement"), QStringLiteral("create"), movementId, payload, QueueRowKey::entity});
        return true;
    });
}

// Takes back a movement by adding its opposite, and returns the original delta, or nothing when
// there was nothing to undo. For a delta of -4 it adds a ledger row of +4, raises the count by 4
// and returns -4. The original row stays, so the pair sums to zero in ledgerBalance.
std::optional<qint64> StockLedgerOps::undoRefusedMovement(const QString &movementId)
{
    AppDatabase &db = database();
    return db.transaction([&]() -> std::optional<qint64> {
        const auto movement = db.selectOne(QStringLiteral("SELECT store_id, product_id, delta, reason, ref_id, "
                                                          "sync_status FROM stock_movements WHERE id = ? LIMIT 1"),
                                           {movementId});
        if (!movement)
            return std::nullopt;
        const QString reason = movement->value(QStringLiteral("reason")).toString();
        const QString status = movement->value(QStringLiteral("sync_status")).toString();
        // A movement already marked synced stands, and sales and refunds are not undone here
        // whatever their status.
        if (status == QLatin1String("synced") || reason == QLatin1String("sale") || reason == QLatin1String("refund"))
            return std::nullopt;
        // The undo row's id is derived from the movement's, so its presence shows that the undo
        // has already run; a second call stops here instead of moving the count again.
        const QString undo = undoneId(movementId);
        if (db.selectOne(QStringLiteral("SELECT id FROM stock_movements WHERE id = ? LIMIT 1"), {undo}))
            return std::nullopt;
        const qint64 delta = movement->value(QStringLiteral("delta")).toLongLong();
        const QString storeId = movement->value(QStringLiteral("store_id")).toString();
        const QString productId = movement->value(QStringLiteral("product_id")).toString();
        // Written as 'synced' and never queued: the reversal is local. Its ref_id holds the id of
        // the movement it cancels.
        db.execute(QStringLiteral("INSERT INTO stock_movements (id, store_id, product_id, unit_id, delta, reason, "
                                  "ref_id, note, created_at, created_by, sync_status) "
                                  "VALUES (?, ?, ?, NULL, ?, 'reconcile', ?, ?, ?, ?, 'synced')"),
                   {undo, storeId, productId, -delta, movementId, QStringLiteral("refused by the server"),
                    m_db.nowMillis(), orNull(db.stockLedgerActorId())},
                   {QStringLiteral("stock_movements")});
        db.execute(QStringLiteral("UPDATE local_products SET quantity = MAX(quantity - ?, 0), updated_at = ? "
                                  "WHERE id = ? AND store_id = ?"),
                   {delta, m_db.nowSeconds(), productId, storeId}, {QStringLiteral("local_products")});
        // The movement is never sent now; neither is the restock that reported the same change.
        db.execute(QStringLiteral("UPDATE stock_movements SET sync_status = 'sync_failed' WHERE id = ?"), {movementId},
                   {QStringLiteral("stock_movements")});
        dropQueuedChange(db, QStringLiteral("stock_movement"), QStringLiteral("create"), movementId);
        const QString refId = movement->value(QStringLiteral("ref_id")).toString();
        // A restock is reported twice, as a movement and as a stock_history row. The ref_id names
        // that history row only if the movement id derived from it is this very movement, so a
        // restock with some other reference leaves the history alone.
        if (reason == QLatin1String("restock") && !refId.isEmpty() && restockMovementId(refId) == movementId) {
            dropQueuedChange(db, QStringLiteral("restock"), QStringLiteral("create"), refId);
            // A history row already marked synced keeps its status.
            db.execute(QStringLiteral("UPDATE stock_history SET sync_status = 'sync_failed' WHERE id = ? AND "
                                      "sync_status <> 'synced'"),
                       {refId}, {QStringLiteral("stock_history")});
        }
        return delta;
    });
}

// Records one sale movement per product. All lines are checked and summed before the first write,
// so a bad line is refused while the ledger is still untouched. Since the movement ids come from
// the sale and product ids, recording the same sale again adds nothing.
void StockLedgerOps::decrementProductQuantities(const QString &storeId, const QList<QPair<QString, qint64>> &quantities,
                                                const QString &saleId)
{
    OpsCheck::requireId("store id", storeId);
    OpsCheck::requireId("sale id", saleId);
    // Lines of one product must be merged because they would share a movement id and the second
    // would be taken for a repeat. Lines of 2 and 3 become a single movement of -5. The list keeps
    // products in the order they were first met.
    QList<QPair<QString, qint64>> summed;
    for (const auto &[productId, quantity] : quantities) {
        OpsCheck::requireId("product id", productId);
        if (quantity < 0)
            OpsCheck::refuse(QStringLiteral("quantity sold of %1 is negative (%2)").arg(productId).arg(quantity));
        requireQuantity("quantity sold", quantity);
        auto it = std::find_if(summed.begin(), summed.end(), [&](const auto &e) { return e.first == productId; });
        if (it == summed.end())
            summed.append({productId, quantity});
        else
            it->second += quantity;
    }
    for (const auto &[productId, quantity] : summed) {
        // Lines that each pass the limit can exceed it together, so the sum is checked again.
        requireQuantity("quantity sold", quantity);
        // Checks the longest name built from these ids, the one of the queue row.
        // recordStockMovement would refuse it as well, but perhaps only after earlier products had
        // been written.
        OpsCheck::requireId("movement id",
                            QStringLiteral("stock_movement_sale_") + saleId + QLatin1Char('_') + productId);
    }
    for (const auto &[productId, quantity] : summed) {
        // Only zero sums are left to skip here, as negative quantities were refused above.
        if (quantity <= 0)
            continue;
        recordStockMovement(-quantity, QStringLiteral("sale_") + saleId + QLatin1Char('_') + productId, productId,
                            QStringLiteral("sale"), saleId, storeId);
    }
}

// Makes the ledger sum to `quantity` without touching local_products or the queue. A product
// without movements gets an opening row, or none for a count of zero; otherwise the difference is
// added as a reconcile row. With a ledger sum of 7 and a count of 10, that row is +3.
void StockLedgerOps::seedOpeningBalance(const QString &productId, qint64 quantity, const QString &storeId)
{
    OpsCheck::requireId("product id", productId);
    OpsCheck::requireId("store id", storeId);
    requireQuantity("quantity", quantity);
    AppDatabase &db = database();
    const auto count =
        db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements WHERE product_id = ?"), {productId});
    // Counts rows rather than testing the sum: movements of +5 and -5 also sum to zero, yet such a
    // product has a history and needs a reconcile row, not an opening one.
    const qint64 n = count ? count->value(QStringLiteral("n")).toLongLong() : 0;
    const qint64 now = m_db.nowMillis();
    // OR IGNORE goes with the fixed ids: a product has one possible opening id, so a second
    // opening row is dropped instead of failing.
    const QString insert = QStringLiteral(
        "INSERT OR IGNORE INTO stock_movements (id, store_id, product_id, unit_id, delta, reason, ref_id, note, "
        "created_at, sync_status) VALUES (?, ?, ?, NULL, ?, ?, NULL, ?, ?, 'synced')");
    if (n != 0) {
        const qint64 difference = quantity - ledgerBalance(productId);
        if (difference == 0)
            return;
        // The id names the product's movement count too: two counts set in the same millisecond
        // (a page naming a product twice, pulls close together) are two rows, not one dropped.
        db.execute(insert,
                   {QStringLiteral("reconcile_%1_%2_%3").arg(productId).arg(now).arg(n), storeId, productId, difference,
                    QStringLiteral("reconcile"),
                    QStringLiteral("count set to %1 from outside the ledger").arg(quantity), now},
                   {QStringLiteral("stock_movements")});
    } else if (quantity != 0) {
        db.execute(insert,
                   {QStringLiteral("opening_") + productId, storeId, productId, quantity, QStringLiteral("opening"),
                    QVariant(), now},
                   {QStringLiteral("stock_movements")});
    }
}

namespace LedgerSeeding {

namespace {

// The most products put into one statement; seedOpeningBalances flushes on reaching it.
constexpr qsizetype kBatchSize = 500;

// The products of a batch as one bound JSON list of [product id, quantity, store id] (ids are
// checked: letters, digits, "-", "_" and "." only), each summed once by the statement against the
// ledger as it stood before the batch (the sum of a product without movements is null); only a
// product whose count is reconciled has its movements counted, for its row's id. What
// seedOpeningBalance writes for each. The sums are made first, once per product (materialized):
// named in the rows written, they would otherwise be read again for each column that names them.
// The rows are written as the materialized list is read, unsorted: a batch names each product
// once, so the order of its rows matters to nothing.
const QString kSeedBatch = QStringLiteral(
    "WITH seeds AS MATERIALIZED (SELECT j.value ->> 0 AS pid, j.value ->> 1 AS qty, "
    "j.value ->> 2 AS store, (SELECT SUM(m.delta) FROM stock_movements m WHERE m.product_id = j.value ->> 0) "
    "AS balance FROM json_each(?1) j) "
    "INSERT OR IGNORE INTO stock_movements (id, store_id, product_id, unit_id, delta, reason, ref_id, note, "
    "created_at, sync_status) "
    "SELECT CASE WHEN balance IS NULL THEN 'opening_' || pid ELSE 'reconcile_' || pid || '_' || ?2 || '_' || "
    "(SELECT COUNT(*) FROM stock_movements m WHERE m.product_id = pid) END, "
    "store, pid, "
    "NULL, CASE WHEN balance IS NULL THEN qty ELSE qty - balance END, "
    "CASE WHEN balance IS NULL THEN 'opening' ELSE 'reconcile' END, NULL, "
    "CASE WHEN balance IS NULL THEN NULL ELSE 'count set to ' || qty || ' from outside the ledger' END, ?2, 'synced' "
    "FROM seeds WHERE (balance IS NULL AND qty <> 0) OR (balance IS NOT NULL AND qty <> balance)");

// The id may be the very value that failed its check, so only its first 80 characters are logged.
void logSkipped(const QString &productId, const DatabaseError &e)
{
    qWarning().noquote() << "[AppDatabase] ledger of product" << productId.left(80)
                         << "not brought into line:" << e.message();
}

// The fallback for a batch that failed as a whole: each product gets its own attempt, so one that
// is refused is logged and the others are still seeded.
void seedOneByOne(AppDatabase &db, const QList<Seed> &seeds)
{
    for (const Seed &s : seeds) {
        try {
            db.stockLedger().seedOpeningBalance(s.productId, s.quantity, s.storeId);
        } catch (const DatabaseError &e) {
            logSkipped(s.productId, e);
        }
    }
}

// A batch holds each product once, so the statement's reads of the ledger see no row of it.
void seedBatch(AppDatabase &db, const QList<Seed> &batch, qint64 now)
{
    // Builds text such as [["p1",5,"s1"],["p2",0,"s1"]]. The ids go in without JSON escaping,
    // which holds only because seedOpeningBalances checks them first; a new caller must do the
    // same.
    QString list;
    // A starting estimate of 96 characters per product; the string grows if the ids need more.
    list.reserve(batch.size() * 96);
    list += QLatin1Char('[');
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Seed &s = batch[i];
        if (i > 0)
            list += QLatin1Char(',');
        list += QLatin1String("[\"");
        list += s.productId;
        list += QLatin1String("\",");
        // Left unquoted so that SQLite reads a number. A quoted quantity would arrive as text,
        // which never equals an integer, and products already in line would be given reconcile
        // rows.
        list += QString::number(s.quantity);
        list += QLatin1String(",\"");
        list += s.storeId;
        list += QLatin1String("\"]");
    }
    list += QLatin1Char(']');
    RawSql(db).execute(kSeedBatch, {list, now}, {QStringLiteral("stock_movements")});
}

} // namespace

// Does the work of seedOpeningBalance for many products with one statement per batch. A seed with
// an unusable id or quantity is logged and skipped, so it does not stop the rest.
void seedOpeningBalances(AppDatabase &db, const QList<Seed> &seeds)
{
    // One time serves all batches. Reconcile ids stay distinct for a product seeded twice because
    // they also hold its movement count.
    const qint64 now = db.nowMillis();
    QList<Seed> batch;
    // Guards the rule that a batch names a product once. If a product without movements is seeded
    // with 5 and then 8, flushing in between gives an opening row of 5 and a reconcile row of +3.
    // In one batch both would see an empty ledger and build the same opening id, and the second
    // would be ignored.
    QSet<QString> inBatch;
    const auto flush = [&] {
        if (batch.isEmpty())
            return;
        try {
            // Under a savepoint: a refused batch leaves nothing behind before it is written again
            // one product at a time.
            db.transaction([&] { seedBatch(db, batch, now); });
        } catch (const DatabaseError &) {
            seedOneByOne(db, batch);
        }
        // Cleared after the fallback too, so a failed batch is not tried again with the next
        // products.
        batch.clear();
        inBatch.clear();
    };
    for (const Seed &s : seeds) {
        // Checked before joining a batch, so that a bad seed costs only itself and does not push
        // up to 500 products onto the slower one-by-one path.
        try {
            OpsCheck::requireId("product id", s.productId);
            OpsCheck::requireId("store id", s.storeId);
            requireQuantity("quantity", s.quantity);
        } catch (const DatabaseError &e) {
            logSkipped(s.productId, e);
            continue;
        }
        // A product met again: what its first seed wrote is read before its second is seeded.
        if (inBatch.contains(s.productId))
            flush();
        batch.append(s);
        inBatch.insert(s.productId);
        if (batch.size() >= kBatchSize)
            flush();
    }
    // Writes what is left below the batch size: 1200 different products are flushed at 500 and
    // 1000, and the last 200 go here.
    flush();
}

} // namespace LedgerSeeding

// Sums over the product id alone, whatever store the rows name. The result can be negative, and
// zero means either no movements or movements that cancel out.
qint64 StockLedgerOps::ledgerBalance(const QString &productId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT COALESCE(SUM(delta), 0) AS n FROM stock_movements WHERE product_id = ?"), {productId});
    return row ? row->value(QStringLiteral("n")).toLongLong() : 0;
}

// Newest first. Movements made in the same millisecond are ordered by rowid, so the later insert
// comes first.
QList<QVariantMap> StockLedgerOps::stockMovementsFor(const QString &productId)
{
    return database().select(QStringLiteral("SELECT * FROM stock_movements WHERE product_id = ? "
                                            "ORDER BY created_at DESC, rowid DESC LIMIT ?"),
                             {productId, kMovementsLimit});
}

// Overwrites the count with the ledger's sum. The stored count stops at zero but the returned
// balance does not: a sum of -2 stores 0 and returns -2. The ledger itself is left as it is.
qint64 StockLedgerOps::rebuildStockFromLedger(const QString &storeId, const QString &productId)
{
    const qint64 balance = ledgerBalance(productId);
    database().execute(QStringLiteral("UPDATE local_products SET quantity = MAX(?, 0), updated_at = ? "
                                      "WHERE id = ? AND store_id = ?"),
                       {balance, m_db.nowSeconds(), productId, storeId}, {QStringLiteral("local_products")});
    return balance;
}

// Active products only, latest update first, with rowid settling equal times.
QList<LocalProduct> StockLedgerOps::getProductsForStore(const QString &storeId)
{
    return localProducts(database())
        .select(QStringLiteral("\"store_id\" = ? AND \"is_active\" = 1"), {storeId},
                QStringLiteral("\"updated_at\" DESC, rowid DESC"));
}

// The query holds `this`, so these operations must outlive the watch; the store id is copied into
// it.
OpsWatch<QList<LocalProduct>> StockLedgerOps::watchProductsForStore(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<LocalProduct>>(
        database(), {QStringLiteral("local_products")}, [this, storeId] { return getProductsForStore(storeId); },
        parent);
}

std::optional<LocalProduct> StockLedgerOps::getProduct(const QString &productId)
{
    return localProducts(database()).getById(productId);
}

// Counts inactive products too, so it can be higher than the size of getProductsForStore.
qint64 StockLedgerOps::countProductsForStore(const QString &storeId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT COUNT(*) AS c FROM local_products WHERE store_id = ?"), {storeId});
    return row ? row->value(QStringLiteral("c")).toLongLong() : 0;
}

// Hands the stock history of the old id to the new one and removes the old product row. Both
// happen in one transaction, so no history is left naming a product that has been deleted.
void StockLedgerOps::retireMovedProduct(const QString &oldId, const QString &newId)
{
    AppDatabase &db = database();
    db.transaction([&] {
        db.execute(QStringLiteral("UPDATE stock_history SET product_id = ? WHERE product_id = ?"), {newId, oldId},
                   {QStringLiteral("stock_history")});
        db.execute(QStringLiteral("DELETE FROM local_products WHERE id = ?"), {oldId},
                   {QStringLiteral("local_products")});
    });
}

void StockLedgerOps::insertProduct(const LocalProductsCompanion &product)
{
    checkProductValues(product);
    localProducts(database()).insertOrReplace(product);
    // The count was written straight to the row, so the ledger has to be brought up to it. A new
    // product with 12 gets an opening row of 12; inserting it again with 10 adds a reconcile row
    // of -2. Without an id, store and quantity there is nothing to compare, and the ledger is not
    // touched.
    if (product.id.present() && product.storeId.present() && product.quantity.present())
        seedOpeningBalance(product.id.value(), product.quantity.value(), product.storeId.value());
}

int StockLedgerOps::updateProductFields(const QString &productId, const LocalProductsCompanion &fields)
{
    checkProductValues(fields);
    return localProducts(database()).update(fields, QStringLiteral("\"id\" = ?"), {productId});
}

// Adds a history entry only; neither the count nor the ledger changes here.
void StockLedgerOps::logStockChange(const StockHistoryCompanion &entry)
{
    stockHistory(database()).insert(entry);
}

// Decided by the store having at least one attribute row in the built-in phones category, not by
// the products it stocks.
bool StockLedgerOps::sellsPhones(const QString &storeId)
{
    return database()
        .selectOne(
            QStringLiteral("SELECT 1 AS x FROM product_attributes WHERE store_id = ? AND category_id = ? LIMIT 1"),
            {storeId, QStringLiteral("kivo.builtin.phones")})
        .has_value();
}

// ---- the product list ----------------------------------------------------------------------

QList<ProductModel> StockLedgerOps::inventoryProducts(const QString &storeId)
{
    return InventoryRows::read(database(), storeId);
}

OpsWatch<QList<ProductModel>> StockLedgerOps::watchInventoryProducts(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<ProductModel>>(
        database(), {QStringLiteral("local_products")}, [this, storeId] { return inventoryProducts(storeId); }, parent);
}

// Gives nothing when the product does not exist, which keeps a missing product apart from one
// whose count is zero.
OpsWatch<std::optional<qint64>> StockLedgerOps::watchProductQuantity(const QString &productId, QObject *parent)
{
    return OpsWatch<std::optional<qint64>>(
        database(), {QStringLiteral("local_products")},
        [this, productId]() -> std::optional<qint64> {
            const auto row = getProduct(productId);
            return row ? std::optional<qint64>(row->quantity) : std::nullopt;
        },
        parent);
}

InventoryRows::FirstPage StockLedgerOps::inventoryFirstPage(const QString &storeId, int limit)
{
    return InventoryRows::firstPage(database(), storeId, limit);
}

// Compares names after fold_text on both sides, among products that are active and not deleted, so
// a retired product frees its name. No product is left out of the search: when one is being
// edited, its own present name counts as taken.
bool StockLedgerOps::productNameTaken(const QString &storeId, const QString &name)
{
    const QString wanted = name.trimmed();
    // A blank name is never reported as taken; refusing it is up to the caller.
    if (wanted.isEmpty())
        return false;
    return database()
        .selectOne(QStringLiteral("SELECT 1 AS x FROM local_products WHERE store_id = ? AND is_active = 1 "
                                  "AND deleted_at IS NULL AND custom_name IS NOT NULL "
                                  "AND fold_text(custom_name) = fold_text(?) LIMIT 1"),
                   {storeId, wanted})
        .has_value();
}
