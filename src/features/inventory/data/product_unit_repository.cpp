/*
 * Keeps the single pieces of a product in product_units, from intake through sale to refund or
 * write-off. Each of these steps runs in one transaction that covers the piece, its sync_queue
 * entry and, when it has an IMEI, the device passport; intake and write-off also add a stock
 * movement, which corrects the product's quantity. The passport repository has to work on the same
 * database for its writes to belong to that transaction. A sync pass is requested after the
 * transaction, and only when something was written.
 */
#include "features/inventory/data/product_unit_repository.h"

#include "core/storage/database/app_database.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QString kUnits = QStringLiteral("product_units");

// A stored empty text counts as no IMEI, just like an absent one.
bool hasImei(const ProductUnit &unit)
{
    return unit.imei && !unit.imei->isEmpty();
}

QList<ProductUnit> unitsFrom(const QList<QVariantMap> &rows)
{
    QList<ProductUnit> units;
    units.reserve(rows.size());
    for (const QVariantMap &row : rows)
        units.append(ProductUnit::fromRow(row));
    return units;
}

} // namespace

ProductUnitRepository::ProductUnitRepository(std::shared_ptr<AppDatabase> db,
                                             std::shared_ptr<DevicePassportRepository> passports,
                                             std::function<void()> triggerSync, ValuationEngine valuation)
    : m_db(std::move(db)), m_passports(std::move(passports)), m_triggerSync(std::move(triggerSync)),
      m_valuation(valuation)
{
}

// Puts a new piece in stock. A caller can pass its own id and repeat the call: the piece is then
// updated, its own row does not count as a duplicate IMEI, and the movement "intake_" plus id
// already exists, so the quantity rises only once. Throws IntakeRefused for a blocked device or an
// IMEI already in stock in the store.
ProductUnit ProductUnitRepository::intake(const Intake &in)
{
    const QDateTime now = in.now.value_or(QDateTime::currentDateTime());
    const QStringList varying = ProductUnit::variesIn(in.attributes);

    ProductUnit unit;
    unit.id = in.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    unit.productId = in.productId;
    unit.storeId = in.storeId;
    if (!in.imei.isEmpty())
        unit.imei = in.imei;
    unit.variantKey = ProductUnit::buildVariantKey(in.attributes, varying);
    // A label from the caller wins; otherwise it is built from the same varying attributes as the
    // key.
    unit.variantLabel = in.variantLabel ? in.variantLabel : ProductUnit::buildVariantLabel(in.attributes, varying);
    unit.costPrice = in.costPrice;
    unit.sellingPrice = in.sellingPrice;
    unit.attributes = in.attributes;
    unit.status = UnitStatus::inStock;
    unit.acquiredFrom = in.acquisition;
    unit.note = in.note;
    unit.createdAt = now;
    unit.updatedAt = now;

    m_db->transaction([&] {
        // Both checks come before the first write of the transaction, so a refusal has nothing of
        // this intake to undo.
        if (unit.imei) {
            const auto passport = m_passports->byImei(*unit.imei);
            if (passport && passport->status == PassportStatus::blocked)
                throw IntakeRefused(IntakeRefused::Reason::deviceBlocked, *unit.imei);
            if (imeiLiveElsewhere(unit.storeId, *unit.imei, unit.id))
                throw IntakeRefused(IntakeRefused::Reason::imeiInStock, *unit.imei);
        }
        save(unit);
        // Passports are keyed by the IMEI's digits; a text without any opens none.
        if (unit.imei && !device_storage::imeiDigits(*unit.imei).isEmpty()) {
            DevicePassportRepository::OpenOnIntake open;
            open.externalReceiptNote = in.externalReceiptNote;
            open.imei = *unit.imei;
            open.model = in.model;
            open.now = now;
            open.storeId = in.storeId;
            open.storeName = in.storeName;
            open.unit = unit;
            open.warrantyFromNetwork = in.warrantyFromNetwork;
            m_passports->openOnIntake(open);
        }
        recordStockMovement(+1, QStringLiteral("intake_") + unit.id, unit.productId, QStringLiteral("intake"), unit.id,
                            unit.storeId, now, std::nullopt, unit.id);
    });
    // With deferSync the queue entries are written all the same; only the request is left out, and
    // the caller makes it later, for example once after a series of intakes.
    if (!in.deferSync)
        requestSync();
    return unit;
}

// Writes the piece and its queue entry only: the quantity stays as it is and no sync pass is
// requested, so callers do both where needed.
void ProductUnitRepository::save(const ProductUnit &unit)
{
    m_db->transaction([&] {
        upsertUnit(unit.toRow());
        enqueueUnit(unit.id, unit.storeId);
    });
}

// An unknown unit is ignored, without an error and without a sync request. No stock movement is
// recorded here, so the product's quantity does not change through this call.
void ProductUnitRepository::recordSale(const std::optional<QString> &customerName, const QString &saleId,
                                       const QString &storeId, const QString &storeName, const QString &unitId)
{
    const bool sold = m_db->transaction([&] {
        const auto unit = byId(unitId);
        if (!unit)
            return false;
        setUnitStatus(unitId, UnitStatus::sold, saleId);
        enqueueUnit(unitId, storeId);
        // Uses the copy read before the status change; the IMEI is the same in both. A device
        // without a passport is left without one.
        if (hasImei(*unit)) {
            DevicePassportRepository::RecordSale sale;
            sale.customerName = customerName;
            sale.imei = *unit->imei;
            sale.saleId = saleId;
            sale.storeId = storeId;
            sale.storeName = storeName;
            m_passports->recordSale(sale);
        }
        return true;
    });
    if (sold)
        requestSync();
}

// Returns how many pieces went back to stock. For a sale of three pieces, of which one has been
// written off since and one has its IMEI in stock again, the result is 1. A second call for the
// sale does not find the restored pieces, because their sold_sale_id has been cleared. The
// quantity is not changed here.
int ProductUnitRepository::restoreSoldUnits(const QDateTime &time, const QString &saleId, const QString &storeId,
                                            const QString &storeName)
{
    const int restored = m_db->transaction([&] {
        const QList<ProductUnit> units = unitsFrom(m_db->select(
            QStringLiteral("SELECT * FROM product_units WHERE sold_sale_id = ? ORDER BY rowid"), {saleId}));
        int count = 0;
        for (const ProductUnit &unit : units) {
            // A piece written off after its sale still carries the sale id, so the query finds it;
            // it must not come back into stock.
            if (unit.status != UnitStatus::sold) {
                qInfo().noquote() << "[ProductUnitRepository] refund of sale" << saleId << "leaves unit" << unit.id
                                  << "as" << unitStatusName(unit.status);
                continue;
            }
            // Looks at the table as it stands during the loop, so pieces restored earlier in the
            // same call count. Of two pieces with the same IMEI in one store, the first is
            // restored and the second stays sold.
            if (hasImei(unit) && imeiLiveElsewhere(unit.storeId, *unit.imei, unit.id)) {
                qInfo().noquote() << "[ProductUnitRepository] refund of sale" << saleId << "leaves unit" << unit.id
                                  << "sold: its IMEI is in stock again in the store";
                continue;
            }
            restoreUnitToStock(unit.id);
            enqueueUnit(unit.id, storeId);
            if (hasImei(unit))
                m_passports->setStatus(*unit.imei, time, PassportStatus::inStock, storeId, storeName);
            ++count;
        }
        return count;
    });
    if (restored > 0)
        requestSync();
    return restored;
}

// The status is read before it is changed, because only a piece that was in stock lowers the
// quantity. Writing off a sold piece changes its status and passport but records no movement, and
// neither does a second write-off of the same piece.
void ProductUnitRepository::writeOffUnit(const QString &storeId, const QString &unitId,
                                         const std::optional<QString> &reason)
{
    const bool written = m_db->transaction([&] {
        const auto unit = byId(unitId);
        if (!unit)
            return false;
        const bool wasInStock = unit->status == UnitStatus::inStock;
        setUnitStatus(unitId, UnitStatus::written0ff);
        enqueueUnit(unitId, storeId);
        if (hasImei(*unit))
            m_passports->recordWriteOff(*unit->imei, QDateTime::currentDateTime(), storeId, reason);
        if (wasInStock)
            recordStockMovement(-1, QStringLiteral("writeoff_") + unitId, unit->productId, QStringLiteral("write_off"),
                                unitId, storeId, std::nullopt, reason, unitId);
        return true;
    });
    if (written)
        requestSync();
}

// Sorted by variant, then by price with the cheapest first; rowid settles ties, so equal pieces
// keep the order in which they were added.
QList<ProductUnit> ProductUnitRepository::forProduct(const QString &productId, bool availableOnly)
{
    // The text put into the query is one of two fixed strings; the product id is bound as a
    // parameter.
    const QString filter = availableOnly ? QStringLiteral(" AND status = 'in_stock'") : QString();
    return unitsFrom(m_db->select(QStringLiteral("SELECT * FROM product_units WHERE product_id = ?%1 "
                                                 "ORDER BY variant_label ASC, selling_price ASC, rowid ASC")
                                      .arg(filter),
                                  {productId}));
}

// Newest first and cut at kAvailableLimit, so the length of the list is no stock count;
// availableCounts() counts without a limit.
QList<ProductUnit> ProductUnitRepository::availableForStore(const QString &storeId)
{
    return unitsFrom(
        m_db->select(QStringLiteral("SELECT * FROM product_units WHERE store_id = ? AND status = 'in_stock' "
                                    "ORDER BY created_at DESC, rowid DESC LIMIT %1")
                         .arg(kAvailableLimit),
                     {storeId}));
}

// A product without a piece in stock is missing from the result; QHash::value() then gives 0.
QHash<QString, int> ProductUnitRepository::availableCounts(const QString &storeId)
{
    QHash<QString, int> counts;
    const auto rows = m_db->select(QStringLiteral("SELECT product_id, COUNT(*) AS n FROM product_units "
                                                  "WHERE store_id = ? AND status = 'in_stock' GROUP BY product_id"),
                                   {storeId});
    for (const QVariantMap &row : rows)
        counts.insert(row.value(QStringLiteral("product_id")).toString(), row.value(QStringLiteral("n")).toInt());
    return counts;
}

std::optional<ProductUnit> ProductUnitRepository::byId(const QString &unitId)
{
    const auto row = m_db->selectOne(QStringLiteral("SELECT * FROM product_units WHERE id = ?"), {unitId});
    if (!row)
        return std::nullopt;
    return ProductUnit::fromRow(*row);
}

// Inserts or updates depending on whether the id is known, and expects the transaction of save()
// around it. In both cases updated_at comes from the clock, not from the row.
void ProductUnitRepository::upsertUnit(const QVariantMap &row)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const QString id = row.value(QStringLiteral("id")).toString();
    const bool known = m_db->selectOne(QStringLiteral("SELECT 1 FROM product_units WHERE id = ?"), {id}).has_value();
    if (!known) {
        QVariantMap insert = row;
        // Replaces a missing or NULL value by the fallback, since an explicit NULL in an INSERT
        // would not give way to a column default. Values that are present stay.
        const auto fill = [&](const QString &column, const QVariant &fallback) {
            const QVariant value = insert.value(column);
            if (!value.isValid() || value.isNull())
                insert.insert(column, fallback);
        };
        fill(QStringLiteral("cost_price"), qint64(0));
        fill(QStringLiteral("selling_price"), qint64(0));
        fill(QStringLiteral("attributes_json"), QStringLiteral("{}"));
        fill(QStringLiteral("status"), QStringLiteral("in_stock"));
        fill(QStringLiteral("acquired_from"), QStringLiteral("new"));
        fill(QStringLiteral("created_at"), nowMs);
        insert.insert(QStringLiteral("sync_status"), QStringLiteral("pending_create"));
        insert.insert(QStringLiteral("updated_at"), nowMs);
        m_db->insertMap(kUnits, insert);
        return;
    }
    // The product, store and intake time of a piece never change.
    QVariantMap set;
    // Only these columns are updated. One that is missing or NULL in the row is written as NULL,
    // so removing a note or an IMEI from the piece removes it from the table too.
    for (const char *column : {"imei", "variant_key", "variant_label", "cost_price", "selling_price", "attributes_json",
                               "status", "sold_sale_id", "acquired_from", "note"}) {
        const QString name = QString::fromLatin1(column);
        set.insert(name, row.value(name));
    }
    set.insert(QStringLiteral("sync_status"), QStringLiteral("pending_update"));
    set.insert(QStringLiteral("updated_at"), nowMs);
    m_db->updateMap(kUnits, set, QStringLiteral("id = ?"), {id});
}

// Without a sale id sold_sale_id keeps its value, so a write-off does not lose the link to an
// earlier sale.
void ProductUnitRepository::setUnitStatus(const QString &unitId, UnitStatus status,
                                          const std::optional<QString> &saleId)
{
    QVariantMap set{{QStringLiteral("status"), unitStatusName(status)},
                    {QStringLiteral("sync_status"), QStringLiteral("pending_update")},
                    {QStringLiteral("updated_at"), QDateTime::currentMSecsSinceEpoch()}};
    if (saleId)
        set.insert(QStringLiteral("sold_sale_id"), *saleId);
    m_db->updateMap(kUnits, set, QStringLiteral("id = ?"), {unitId});
}

// Separate from setUnitStatus() because an absent sale id there means "leave it", while a return
// to stock has to clear it. Otherwise the next restore for that sale would find the piece again.
void ProductUnitRepository::restoreUnitToStock(const QString &unitId)
{
    m_db->updateMap(kUnits,
                    {{QStringLiteral("status"), unitStatusName(UnitStatus::inStock)},
                     {QStringLiteral("sold_sale_id"), QVariant()},
                     {QStringLiteral("sync_status"), QStringLiteral("pending_update")},
                     {QStringLiteral("updated_at"), QDateTime::currentMSecsSinceEpoch()}},
                    QStringLiteral("id = ?"), {unitId});
}

// Several changes to one piece before a sync share one queue entry. It holds the ids of the piece
// and the store, not the changed values.
void ProductUnitRepository::enqueueUnit(const QString &unitId, const QString &storeId)
{
    device_storage::enqueueEntity(*m_db, kEntityType, unitId, QStringLiteral("update"),
                                  QJsonObject{{QStringLiteral("storeId"), storeId}});
}

// The piece itself is excluded, so saving it again is no conflict. Sold or written-off pieces and
// those of other stores do not count, so a device can be taken in again after its sale.
bool ProductUnitRepository::imeiLiveElsewhere(const QString &storeId, const QString &imei, const QString &unitId)
{
    return m_db
        ->selectOne(QStringLiteral("SELECT 1 FROM product_units WHERE store_id = ? AND imei = ? "
                                   "AND status = 'in_stock' AND id <> ? LIMIT 1"),
                    {storeId, imei, unitId})
        .has_value();
}

// Adds a line to the stock ledger and moves the product's quantity with it. The movement id makes
// this repeatable: when it is already stored, nothing is written and the result is false, as it is
// for a delta of 0. Callers therefore need an id that stays the same for the same event, such as
// "writeoff_" plus the unit id.
bool ProductUnitRepository::recordStockMovement(qint64 delta, const QString &movementId, const QString &productId,
                                                const QString &reason, const QString &referenceId,
                                                const QString &storeId, const std::optional<QDateTime> &at,
                                                const std::optional<QString> &note,
                                                const std::optional<QString> &unitId)
{
    if (delta == 0)
        return false;
    return m_db->transaction([&] {
        // Checked inside the transaction and before the quantity is touched, because the UPDATE
        // below would add the delta a second time.
        if (m_db->selectOne(QStringLiteral("SELECT id FROM stock_movements WHERE id = ? LIMIT 1"), {movementId}))
            return false;
        const auto actor = m_db->stockLedgerActorId();
        // The time is kept in milliseconds here, while local_products and sync_queue below get
        // seconds.
        m_db->insertMap(
            QStringLiteral("stock_movements"),
            {{QStringLiteral("id"), movementId},
             {QStringLiteral("store_id"), storeId},
             {QStringLiteral("product_id"), productId},
             {QStringLiteral("unit_id"), unitId ? QVariant(*unitId) : QVariant()},
             {QStringLiteral("delta"), delta},
             {QStringLiteral("reason"), reason},
             {QStringLiteral("ref_id"), referenceId},
             {QStringLiteral("note"), note ? QVariant(*note) : QVariant()},
             {QStringLiteral("created_at"), at ? at->toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch()},
             {QStringLiteral("created_by"), actor ? QVariant(*actor) : QVariant()},
             {QStringLiteral("sync_status"), QStringLiteral("pending_create")}});
        // The quantity stops at 0, but the ledger keeps the full delta: 3 with -1 gives 2, and 0
        // with -1 stays 0 with a movement of -1.
        m_db->execute(QStringLiteral("UPDATE local_products SET quantity = MAX(quantity + ?, 0), "
                                     "updated_at = ? WHERE id = ? AND store_id = ?"),
                      {delta, QDateTime::currentSecsSinceEpoch(), productId, storeId},
                      {QStringLiteral("local_products")});
        const QString payload = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("storeId"), storeId}}).toJson(QJsonDocument::Compact));
        // A movement does not change once written, so an entry already in the queue is left as it
        // is, where units and passports overwrite theirs.
        m_db->execute(
            QStringLiteral("INSERT OR IGNORE INTO sync_queue (id, entity_type, operation, "
                           "local_id, payload, status, created_at) "
                           "VALUES (?, 'stock_movement', 'create', ?, ?, 'pending', ?)"),
            {QStringLiteral("stock_movement_") + movementId, movementId, payload, QDateTime::currentSecsSinceEpoch()},
            {QStringLiteral("sync_queue")});
        return true;
    });
}

// Called after the transaction of a step, so the pass finds the finished changes. The callback is
// optional.
void ProductUnitRepository::requestSync()
{
    if (m_triggerSync)
        m_triggerSync();
}
