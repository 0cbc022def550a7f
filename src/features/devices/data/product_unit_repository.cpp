/*
 * Takes serialised pieces into stock, marks them sold, restored or written off, and reports what a
 * store holds. A change runs in one database transaction with its queue rows, and for a piece with
 * an IMEI the passport repository writes inside that same transaction. An upload pass is requested
 * after the transaction has returned, so that it finds committed rows; save() leaves that request
 * to its caller. The reading side turns rows into pieces, then groups them by product for the
 * store's offer or passes them to the valuation engine for price advice.
 */
#include "features/devices/data/product_unit_repository.h"

#include "core/storage/database/row_reader.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/unit_ops.h"
#include "core/utils/imei.h"

#include <QDebug>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace {

// An IMEI that is present but empty counts as none, so the passport steps that ask this are
// skipped for it.
bool hasImei(const ProductUnit &unit)
{
    return unit.imei && !unit.imei->isEmpty();
}

// The warranty the owner gave a piece of new stock (its "warranty_months", 0 to 60 whole
// months). A second-hand phone taken in by a trade-in or a swap comes with none from the
// shop: whatever its form held is not a warranty.
int warrantyTyped(const ProductUnitRepository::Intake &in)
{
    // Only the shop's own stock, new or refurbished, gets past this line; another kind of
    // acquisition gives 0 even when the form held a number.
    if (in.acquisition != UnitAcquisition::newStock && in.acquisition != UnitAcquisition::refurbished)
        return 0;
    bool ok = false;
    const double months = in.attributes.value(QStringLiteral("warranty_months")).toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(months))
        return 0;
    // Part months are dropped before the range is applied: "12.9" gives 12, "-3" gives 0 and "72"
    // gives 60.
    return int(std::clamp(std::floor(months), 0.0, 60.0));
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

// The passport repository has to work on the same database as db: its writes are made inside
// transactions opened here and must be undone with them.
ProductUnitRepository::ProductUnitRepository(std::shared_ptr<AppDatabase> db,
                                             std::shared_ptr<DevicePassportRepository> passports,
                                             SyncPassRequest triggerSync, ValuationEngine valuation)
    : m_db(std::move(db)), m_passports(std::move(passports)), m_triggerSync(std::move(triggerSync)),
      m_valuation(valuation)
{
}

ProductUnit ProductUnitRepository::intake(const Intake &in)
{
    const QDateTime now = in.now.value_or(QDateTime::currentDateTime());
    const QStringList varying = ProductUnit::variesIn(in.attributes);

    ProductUnit unit;
    // A caller that may repeat an intake should pass its own id. The stock movement is keyed by
    // it, so a repeat with the same id is not counted twice, whereas a fresh UUID would count as
    // another piece.
    unit.id = in.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    unit.productId = in.productId;
    unit.storeId = in.storeId;
    // An empty IMEI leaves the field unset, which skips the refusal checks and the passport below.
    if (!in.imei.isEmpty())
        unit.imei = in.imei;
    unit.variantKey = ProductUnit::buildVariantKey(in.attributes, varying);
    // A label given by the caller replaces the built one, but the key above always comes from the
    // attributes, so a custom label does not change how the piece is grouped.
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
        if (unit.imei) {
            // Both refusals come before the first write and inside the transaction, so they judge
            // the same state the writes are based on. The block is tested first: a phone that is
            // both blocked and in stock is reported as blocked.
            const auto passport = m_passports->byImei(*unit.imei);
            if (passport && passport->status == PassportStatus::blocked)
                throw IntakeRefused(IntakeRefused::Reason::deviceBlocked, *unit.imei);
            // The unit's own id is left out of the search, so taking in the same piece again does
            // not clash with itself.
            if (imeiLiveElsewhere(unit.storeId, *unit.imei, unit.id))
                throw IntakeRefused(IntakeRefused::Reason::imeiInStock, *unit.imei);
        }
        save(unit);
        // Passports are keyed by the IMEI's digits; a text without any opens none.
        if (unit.imei && !Imei::normalise(*unit.imei).isEmpty()) {
            DevicePassportRepository::OpenOnIntake open;
            open.externalReceiptNote = in.externalReceiptNote;
            open.imei = *unit.imei;
            open.model = in.model;
            open.now = now;
            open.storeId = in.storeId;
            open.storeName = in.storeName;
            open.unit = unit;
            open.warrantyFromNetwork = in.warrantyFromNetwork;
            DevicePassport passport = m_passports->openOnIntake(open);
            // The passport opens without a warranty; the one the owner gave the piece goes
            // with it, to start when the phone is sold.
            if (const int months = warrantyTyped(in); months > 0) {
                // openOnIntake has already saved the passport and returned a copy, so the months
                // must be saved again to reach the row. When the months are 0 the first save
                // stands.
                passport.warrantyMonths = months;
                m_passports->save(passport);
            }
        }
        // The movement, not the unit row, raises the product's quantity. Recording one for a
        // handset already counted would show two where the shop has one.
        if (!in.alreadyCounted)
            m_db->stockLedger().recordStockMovement(+1, QStringLiteral("intake_") + unit.id, unit.productId,
                                                    QStringLiteral("intake"), unit.id, unit.storeId, now, std::nullopt,
                                                    unit.id);
    });
    // With deferSync the queue rows are written all the same; asking for the upload is then the
    // caller's part.
    if (!in.deferSync)
        requestSync();
    return unit;
}

void ProductUnitRepository::save(const ProductUnit &unit)
{
    // Also called from within intake's transaction, so it must be able to join one that is already
    // open.
    m_db->transaction([&] {
        m_db->units().upsertUnit(unit.toRow());
        enqueueUnit(unit.id, unit.storeId);
    });
}

void ProductUnitRepository::recordSale(const std::optional<QString> &customerName, const QString &saleId,
                                       const QString &storeId, const QString &storeName, const QString &unitId,
                                       const std::optional<QString> &customerPhone)
{
    // The lambda's result tells whether the unit was found, and so whether there is anything to
    // upload. The sale's time is left unset, so the passport takes the current time. No stock
    // movement is recorded here: lowering the quantity is not part of this method.
    const bool sold = m_db->transaction([&] {
        const auto unit = byId(unitId);
        if (!unit)
            return false;
        m_db->units().setUnitStatus(unitId, unitStatusName(UnitStatus::sold), saleId);
        enqueueUnit(unitId, storeId);
        if (hasImei(*unit)) {
            DevicePassportRepository::RecordSale sale;
            sale.customerName = customerName;
            sale.customerPhone = customerPhone;
            sale.imei = *unit->imei;
            sale.unit = unit;
            sale.saleId = saleId;
            sale.storeId = storeId;
            sale.storeName = storeName;
            // The result is ignored on purpose of the flow: a piece whose IMEI has no passport is
            // still marked sold.
            m_passports->recordSale(sale);
        }
        return true;
    });
    if (sold)
        requestSync();
}

int ProductUnitRepository::restoreSoldUnits(const QDateTime &time, const QString &saleId, const QString &storeId,
                                            const QString &storeName)
{
    const int restored = m_db->transaction([&] {
        const QList<ProductUnit> units = unitsFrom(m_db->units().loadUnitsBySaleId(saleId));
        int count = 0;
        for (const ProductUnit &unit : units) {
            // The sale id stays on a piece that is written off, so the query by sale can return
            // pieces that are no longer "sold". Restoring those would put back stock that does not
            // exist.
            if (unit.status != UnitStatus::sold) {
                qInfo().noquote() << "[ProductUnitRepository] refund of sale" << saleId << "leaves unit" << unit.id
                                  << "as" << unitStatusName(unit.status);
                continue;
            }
            // Tested piece by piece, after the earlier ones were restored: if two pieces of the
            // sale share an IMEI in one store, the first goes back and the second stays sold.
            if (hasImei(unit) && imeiLiveElsewhere(unit.storeId, *unit.imei, unit.id)) {
                qInfo().noquote() << "[ProductUnitRepository] refund of sale" << saleId << "leaves unit" << unit.id
                                  << "sold: its IMEI is in stock again in the store";
                continue;
            }
            // This changes the unit alone; no stock movement is recorded in this method, so the
            // product's quantity is not raised by it.
            m_db->units().restoreUnitToStock(unit.id, unitStatusName(UnitStatus::inStock));
            enqueueUnit(unit.id, storeId);
            if (hasImei(unit))
                m_passports->setStatus(*unit.imei, time, PassportStatus::inStock, storeId, storeName);
            ++count;
        }
        return count;
    });
    // Zero means no row was changed, so no upload pass is asked for.
    if (restored > 0)
        requestSync();
    return restored;
}

void ProductUnitRepository::writeOffUnit(const QString &storeId, const QString &unitId,
                                         const std::optional<QString> &reason)
{
    const bool written = m_db->transaction([&] {
        const auto unit = byId(unitId);
        if (!unit)
            return false;
        // Read before the status changes, as it decides on the movement below. A piece already
        // sold or written off gets no -1, so writing the same piece off twice lowers the quantity
        // once.
        const bool wasInStock = unit->status == UnitStatus::inStock;
        m_db->units().setUnitStatus(unitId, unitStatusName(UnitStatus::written0ff));
        enqueueUnit(unitId, storeId);
        if (hasImei(*unit))
            m_passports->recordWriteOff(*unit->imei, QDateTime::currentDateTime(), storeId, reason);
        if (wasInStock)
            m_db->stockLedger().recordStockMovement(-1, QStringLiteral("writeoff_") + unitId, unit->productId,
                                                    QStringLiteral("write_off"), unitId, storeId, std::nullopt, reason,
                                                    unitId);
        return true;
    });
    if (written)
        requestSync();
}

QList<ProductUnit> ProductUnitRepository::forProduct(const QString &productId, bool availableOnly)
{
    return unitsFrom(m_db->units().loadUnitsForProduct(productId, availableOnly));
}

QList<ProductUnit> ProductUnitRepository::availableForStore(const QString &storeId)
{
    // Rows are read straight into pieces as the query delivers them, without a list of row maps in
    // between.
    QList<ProductUnit> units;
    m_db->units().readAvailableUnitsForStore(
        storeId, [&units](const RowReader &row) { units.append(ProductUnit::fromReader(row)); });
    return units;
}

QHash<QString, int> ProductUnitRepository::availableCounts(const QString &storeId)
{
    return m_db->units().countAvailableUnitsByProduct(storeId);
}

std::optional<ProductUnit> ProductUnitRepository::byId(const QString &unitId)
{
    const auto row = m_db->units().loadUnit(unitId);
    if (!row)
        return std::nullopt;
    return ProductUnit::fromRow(*row);
}

void ProductUnitRepository::enqueueUnit(const QString &unitId, const QString &storeId)
{
    // The payload holds only the store id; the unit's own values are not copied into the queue
    // entry.
    enqueueChange(*m_db, {kEntityType, QStringLiteral("update"), unitId,
                          queuePayload({{QStringLiteral("storeId"), storeId}}), QueueRowKey::entity});
}

bool ProductUnitRepository::imeiLiveElsewhere(const QString &storeId, const QString &imei, const QString &unitId)
{
    return m_db->units().imeiInStockElsewhere(storeId, imei, unitId);
}

void ProductUnitRepository::requestSync()
{
    // The request is optional: a repository built without one still fills the queue but starts no
    // pass.
    if (m_triggerSync)
        m_triggerSync();
}

QList<ModelAvailability> ProductUnitRepository::storeAvailability(const QHash<QString, QString> &categoryIds,
                                                                  bool french, const QHash<QString, QString> &names,
                                                                  const QString &search, const QString &storeId,
                                                                  const TemplateResolver &resolve)
{
    const QList<ProductUnit> units = availableForStore(storeId);
    if (units.isEmpty())
        return {};
    // QHash has no dependable order, so the products are listed separately as they first appear,
    // which is by their newest piece.
    QStringList order;
    QHash<QString, QList<ProductUnit>> byProduct;
    for (const ProductUnit &u : units) {
        if (!byProduct.contains(u.productId))
            order.append(u.productId);
        byProduct[u.productId].append(u);
    }
    const QString query = search.trimmed().toLower();
    const StockAdvisor advisor;
    QList<ModelAvailability> models;
    for (const QString &productId : order) {
        const QList<ProductUnit> &pieces = byProduct[productId];
        const QString model = names.value(productId);
        if (!query.isEmpty()) {
            // Name, labels and IMEIs are searched as one text, so a query may run across
            // neighbours: "a15 128" finds the model "Galaxy A15" whose first label is "128 GB". A
            // match keeps the product with all its pieces, not just the matching one.
            QStringList parts{model};
            for (const ProductUnit &u : pieces)
                parts << u.variantLabel.value_or(QString());
            for (const ProductUnit &u : pieces)
                parts << u.imei.value_or(QString());
            if (!parts.join(QLatin1Char(' ')).toLower().contains(query))
                continue;
        }
        const auto category =
            categoryIds.contains(productId) ? std::optional<QString>(categoryIds.value(productId)) : std::nullopt;
        const std::optional<CategoryTemplate> found = resolve ? resolve(category) : std::nullopt;
        // The advisor may have nothing to offer for a product, which then drops out of the list.
        if (auto availability = advisor.availabilityFor(french, model, found, pieces))
            models.append(*availability);
    }
    // Stable, so products with the same name, or with none in names, keep their newest-first
    // order.
    std::stable_sort(models.begin(), models.end(),
                     [](const ModelAvailability &a, const ModelAvailability &b) { return a.model < b.model; });
    return models;
}

namespace {

// The instant a piece's age is counted from: `thresholdDays` whole days before `now`, in
// milliseconds (a piece created then or earlier is at least that old).
qint64 staleCutoff(int thresholdDays, const QDateTime &now)
{
    // Kept in 64 bits because 30 days are already 2,592,000,000 ms, more than an int holds. A
    // negative threshold counts as 0 and gives now itself.
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    return now.toMSecsSinceEpoch() - qint64(std::max(thresholdDays, 0)) * msPerDay;
}

// A piece as far as the advice on its price reads it (its age and prices), from its row.
ProductUnit agedPiece(const RowReader &row)
{
    // The status is set without reading it, since the query yields only available pieces. If the
    // price advice comes to depend on another field, it must be filled here too, or the first page
    // and the full list will disagree.
    ProductUnit piece;
    piece.status = UnitStatus::inStock;
    if (const auto created = row.optInteger(UnitOps::unitCreatedAtColumn))
        piece.createdAt = QDateTime::fromMSecsSinceEpoch(*created, Qt::UTC);
    piece.costPrice = row.optInteger(UnitOps::unitCostPriceColumn).value_or(0);
    piece.sellingPrice = row.optInteger(UnitOps::unitSellingPriceColumn).value_or(0);
    return piece;
}

} // namespace

QList<ProductUnitRepository::StaleEntry>
ProductUnitRepository::staleStockForStore(const QString &storeId, int thresholdDays, const QDateTime &now)
{
    QList<StaleEntry> entries;
    // A threshold of 0 or less means no advice at all, not advice on every piece.
    if (thresholdDays <= 0)
        return entries;
    // Once in UTC: a local time asks the C library for the zone again each time it is read
    // as an instant, once a piece.
    const QDateTime nowUtc = now.toUTC();
    // Oldest first, which is also most days in stock first: no sort.
    m_db->units().readAvailableUnitsOldestFirst(storeId, staleCutoff(thresholdDays, nowUtc), [&](const RowReader &row) {
        ProductUnit unit = ProductUnit::fromReader(row);
        const auto advice = m_valuation.checkStale(thresholdDays, unit, nowUtc);
        // Advice that does not lower the price is left out. The same test stands in
        // staleStockFirstPage and the two must stay alike, or its total would not match this list.
        // The unit is moved only once the advice has been worked out from it.
        if (advice && advice->currentPrice - advice->suggestedPrice > 0)
            entries.append({*advice, std::move(unit)});
    });
    return entries;
}

ProductUnitRepository::StalePage ProductUnitRepository::staleStockFirstPage(const QString &storeId, int thresholdDays,
                                                                            qsizetype limit, const QDateTime &now)
{
    StalePage page;
    if (thresholdDays <= 0)
        return page;
    const QDateTime nowUtc = now.toUTC();
    m_db->units().readAvailableUnitsOldestFirst(storeId, staleCutoff(thresholdDays, nowUtc), [&](const RowReader &row) {
        // The advice needs only age and prices, so the light piece is enough to decide; the full
        // one is read further down for entries that fit on the page.
        const auto advice = m_valuation.checkStale(thresholdDays, agedPiece(row), nowUtc);
        if (!advice || advice->currentPrice - advice->suggestedPrice <= 0)
            return;
        // Counted before the limit is looked at. With a limit of 2 and advised pieces now priced
        // 100000, 80000 and 50000, the page holds two entries, total is 3 and tiedUp is 230000.
        // The sum uses the current prices, not the suggested ones.
        ++page.total;
        page.tiedUp += advice->currentPrice;
        if (page.entries.size() < limit)
            page.entries.append({*advice, ProductUnit::fromReader(row)});
    });
    return page;
}
