/*
 * Applies one edit at a time to a product in the local database and queues the matching change for
 * the server. Each edit builds the column values and a JSON payload, writes both the row and its
 * queue entry in one transaction, and only then asks for an upload. The result is a copy of the
 * caller's product with the edited fields replaced, not a fresh read of the row. Restocking does
 * more: it checks the stored row first and adds a stock movement and a history entry. Database
 * exceptions are caught in the edit and turned into an empty result or an outcome.
 */
#include "features/catalogue/data/product_edits.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/utils/ordered_json.h"
#include "features/catalogue/domain/product_figures.h"

#include <QDebug>
#include <atomic>

namespace {

// Gives blank text and missing text one form: "  box " becomes "box", while "   " becomes none,
// which is stored and sent as null.
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Turns none into an explicit JSON null, so the key stays in the payload and the server is told
// that the value was emptied.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

ProductEdits::ProductEdits(Dependencies deps) : m_deps(std::move(deps)) {}

// Starts from the clock's milliseconds times 1000 and moves past the last value given out whenever
// the clock has not. Two calls at millisecond 5 give 5000 and 5001, and a clock set back still
// yields rising values. A result can therefore run slightly ahead of the real time, so treat it as
// an id and not as a timestamp.
qint64 ProductEdits::uniqueMicros(const QDateTime &at)
{
    // Shared by every ProductEdits in the process and by all threads; it starts at 0 again with
    // each run, so uniqueness across runs rests on the clock.
    static std::atomic<qint64> last{0};
    qint64 wanted = at.toMSecsSinceEpoch() * 1000;
    qint64 seen = last.load();
    while (true) {
        const qint64 next = wanted > seen ? wanted : seen + 1;
        // When another thread has stored a value first, the exchange fails and loads that value
        // into `seen`, so the next round computes from it. The weak form may also fail for no
        // reason, which the loop absorbs.
        if (last.compare_exchange_weak(seen, next))
            return next;
    }
}

// Must be called inside the transaction that writes the product row, since that is what ties the
// queue entry to the change it describes.
void ProductEdits::enqueueProduct(const ProductModel &product, const QString &operation, const QString &payload,
                                  const QDateTime &now)
{
    enqueueChange(*m_deps.database,
                  {QStringLiteral("product"), operation, product.id, payload, QueueRowKey::each, now});
}

// Called after the transaction has returned, so that a pass started at once finds the queue row
// committed. An edit that failed or was refused returns before it gets here.
void ProductEdits::askForUpload()
{
    if (m_deps.triggerSync)
        m_deps.triggerSync();
}

// Writes the three prices as given; they are not checked here, so limits belong to the caller. An
// empty minimum still replaces the stored one, because the field is always assigned.
std::optional<ProductModel> ProductEdits::updatePricing(const ProductModel &product, const QString &storeId,
                                                        qint64 cost, qint64 selling, std::optional<qint64> minPrice)
{
    AppDatabase &db = *m_deps.database;
    // One reading of the clock serves the row, the queue entry and the returned product, so all
    // three carry the same time.
    const QDateTime now = db.clockNow();
    LocalProductsCompanion fields;
    fields.costPrice = cost;
    fields.sellingPrice = selling;
    fields.minPrice = minPrice;
    fields.updatedAt = now;
    fields.syncStatus = QStringLiteral("pending_update");
    OrderedJsonObject payload;
    payload.add(QStringLiteral("storeId"), storeId)
        .add(QStringLiteral("costPrice"), cost)
        .add(QStringLiteral("sellingPrice"), selling)
        // An emptied floor travels as null: left out, the server would keep the old one.
        .add(QStringLiteral("minPrice"), minPrice && *minPrice > 0 ? QJsonValue(*minPrice) : QJsonValue());
    try {
        db.transaction([&] {
            db.stockLedger().updateProductFields(product.id, fields);
            enqueueProduct(product, QStringLiteral("update"), payload.text(), now);
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] pricing not saved:" << e.what();
        return std::nullopt;
    }
    askForUpload();
    ProductModel changed = product;
    changed.costPrice = cost;
    changed.sellingPrice = selling;
    changed.minPrice = minPrice;
    changed.updatedAt = now;
    return changed;
}

// Refuses before writing: a blank name returns without touching the database, and a name in use
// returns before the transaction. The trimmed name is filled in whatever the outcome, while
// `product` is set only once the transaction has succeeded. The lookup sits inside the try as
// well, so a failed read also ends as `failed`.
ProductEdits::DetailsResult ProductEdits::updateDetails(const ProductModel &product, const QString &storeId,
                                                        const QString &name, const QString &category,
                                                        const QString &unit)
{
    DetailsResult result;
    result.trimmedName = name.trimmed();
    if (result.trimmedName.isEmpty()) {
        result.outcome = DetailsOutcome::nameRequired;
        return result;
    }
    AppDatabase &db = *m_deps.database;
    try {
        // Both sides of the comparison are trimmed and lowercased, so " Rice " collides with a
        // stored "rice". The name itself is saved with the case the user typed.
        const QString wanted = result.trimmedName.toLower();
        for (const LocalProduct &other : db.stockLedger().getProductsForStore(storeId)) {
            // The product itself is skipped so that it can keep its name or change only its case;
            // deleted products free their names, and rows without a custom name have nothing to
            // compare.
            if (other.id == product.id || other.deletedAt || !other.customName)
                continue;
            if (other.customName->trimmed().toLower() == wanted) {
                result.outcome = DetailsOutcome::duplicateName;
                return result;
            }
        }
        const QDateTime now = db.clockNow();
        const std::optional<QString> newCategory = trimmedOrNone(category);
        const std::optional<QString> newUnit = trimmedOrNone(unit);
        LocalProductsCompanion fields;
        fields.customName = std::optional<QString>(result.trimmedName);
        fields.category = newCategory;
        fields.unit = newUnit;
        fields.updatedAt = now;
        fields.syncStatus = QStringLiteral("pending_update");
        OrderedJsonObject payload;
        payload.add(QStringLiteral("storeId"), storeId)
            .add(QStringLiteral("customName"), result.trimmedName)
            .add(QStringLiteral("category"), textOrNull(newCategory))
            .add(QStringLiteral("unit"), textOrNull(newUnit));
        db.transaction([&] {
            db.stockLedger().updateProductFields(product.id, fields);
            enqueueProduct(product, QStringLiteral("update"), payload.text(), now);
        });
        ProductModel changed = product;
        changed.customName = result.trimmedName;
        changed.category = newCategory;
        changed.unit = newUnit;
        changed.updatedAt = now;
        result.product = changed;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] details not saved:" << e.what();
        result.outcome = DetailsOutcome::failed;
        return result;
    }
    askForUpload();
    result.outcome = DetailsOutcome::saved;
    return result;
}

// The row stays in the table with a deletion time, which is what lets restore() bring it back. The
// queue entry needs only the store, as the product's id travels in the entry itself.
std::optional<ProductModel> ProductEdits::remove(const ProductModel &product, const QString &storeId)
{
    AppDatabase &db = *m_deps.database;
    const QDateTime now = db.clockNow();
    LocalProductsCompanion fields;
    fields.deletedAt = std::optional<QDateTime>(now);
    fields.updatedAt = now;
    try {
        db.transaction([&] {
            db.stockLedger().updateProductFields(product.id, fields);
            enqueueProduct(product, QStringLiteral("delete"),
                           OrderedJsonObject().add(QStringLiteral("storeId"), storeId).text(), now);
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] delete not saved:" << e.what();
        return std::nullopt;
    }
    askForUpload();
    ProductModel changed = product;
    changed.deletedAt = now;
    changed.updatedAt = now;
    return changed;
}

// Undoes remove() by queueing an "update" that carries a restore flag; there is no separate
// operation for it.
std::optional<ProductModel> ProductEdits::restore(const ProductModel &product, const QString &storeId)
{
    AppDatabase &db = *m_deps.database;
    const QDateTime now = db.clockNow();
    LocalProductsCompanion fields;
    // An empty optional is assigned on purpose: it is a value to write, which clears the column,
    // whereas an unassigned field would leave the deletion time in place.
    fields.deletedAt = std::optional<QDateTime>();
    fields.updatedAt = now;
    OrderedJsonObject payload;
    payload.add(QStringLiteral("storeId"), storeId).add(QStringLiteral("restore"), true);
    try {
        db.transaction([&] {
            db.stockLedger().updateProductFields(product.id, fields);
            enqueueProduct(product, QStringLiteral("update"), payload.text(), now);
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] restore not saved:" << e.what();
        return std::nullopt;
    }
    askForUpload();
    ProductModel changed = product;
    changed.deletedAt.reset();
    changed.updatedAt = now;
    return changed;
}

// Checks run from cheapest to dearest: the store, then the stored row, then the amount. Every
// refusal happens before the transaction, except `notAllowed`, which arrives as an exception.
ProductEdits::RestockResult ProductEdits::restock(const ProductModel &product, const QString &storeId, qint64 added,
                                                  qint64 batchTotal, bool priceChanged, const QString &note)
{
    RestockResult result;
    if (storeId.isEmpty()) {
        result.outcome = RestockOutcome::noStore;
        return result;
    }
    AppDatabase &db = *m_deps.database;
    try {
        // The shown product may be behind the database, so the room left and the new quantity come
        // from the stored row: with 10 on screen, 12 stored and 5 added, the result is 17.
        const std::optional<LocalProduct> stored = db.stockLedger().getProduct(product.id);
        if (!stored) {
            result.outcome = RestockOutcome::notFound;
            return result;
        }
        // The stock stays within what a product's stock holds, whatever was typed.
        if (added < 1 || added > ProductFigures::restockRoom(stored->quantity)) {
            result.outcome = RestockOutcome::beyondStock;
            return result;
        }
        const std::optional<QString> trimmedNote = trimmedOrNone(note);
        const QDateTime now = db.clockNow();
        const qint64 micros = uniqueMicros(now);
        // The microseconds keep two deliveries of the same product apart even within one
        // millisecond. This id names the history row, the queue entry and, prefixed with
        // "restock_", the stock movement.
        result.stockId = QStringLiteral("stock_%1_%2").arg(product.id).arg(micros);
        // The average is weighted by units: 10 shown at a cost of 100 plus 10 more for 1200 in
        // total give (1000 + 1200) / 20 = 110. Without a price change or a batch total the stored
        // cost is kept.
        const ProductFigures::Restock figures{added, batchTotal, product.costPrice, product.quantity};
        const bool costChanges = priceChanged && batchTotal > 0;
        const qint64 newQuantity = stored->quantity + added;
        const qint64 newCost = costChanges ? figures.averageCost() : stored->costPrice;

        // Quantity is left out of these fields because the stock movement below raises it; setting
        // it here too would count the delivery twice.
        LocalProductsCompanion fields;
        fields.costPrice = newCost;
        fields.updatedAt = now;

        StockHistoryCompanion history;
        history.id = result.stockId;
        history.productId = product.id;
        history.changeAmount = added;
        history.reason = QStringLiteral("restock");
        history.note = trimmedNote;
        history.syncStatus = QStringLiteral("pending_create");
        history.recordedAt = now;

        OrderedJsonObject restockPayload;
        // "quantity" is the number of units added, not the new total. A blank note is left out
        // rather than sent as null, since a new entry has no older note to clear.
        restockPayload.add(QStringLiteral("storeId"), storeId)
            .add(QStringLiteral("productId"), product.id)
            .add(QStringLiteral("quantity"), added);
        if (trimmedNote)
            restockPayload.add(QStringLiteral("note"), *trimmedNote);
        const QueuedChange restockRow{QStringLiteral("restock"), QStringLiteral("create"), result.stockId,
                                      restockPayload.text(),     QueueRowKey::change,      now};

        db.transaction([&] {
            db.stockLedger().updateProductFields(product.id, fields);
            db.stockLedger().recordStockMovement(added, QStringLiteral("restock_") + result.stockId, product.id,
                                                 QStringLiteral("restock"), result.stockId, product.storeId, now,
                                                 trimmedNote);
            db.stockLedger().logStockChange(history);
            enqueueChange(db, restockRow);
            // The cost belongs to the product and not to the delivery, so it travels as its own
            // product update, and only when it was recalculated.
            if (costChanges) {
                enqueueChange(db, {QStringLiteral("product"), QStringLiteral("update"), product.id,
                                   OrderedJsonObject()
                                       .add(QStringLiteral("storeId"), storeId)
                                       .add(QStringLiteral("costPrice"), newCost)
                                       .text(),
                                   QueueRowKey::each, now});
            }
        });
        ProductModel changed = product;
        changed.quantity = newQuantity;
        changed.costPrice = newCost;
        changed.updatedAt = now;
        result.product = changed;
    } catch (const ChangeNotAllowed &e) {
        // Handled apart from other exceptions so that the screen can tell a lost permission from a
        // failed write; it is logged as information because it is an expected answer.
        qInfo().noquote() << "[ProductDetail] restock refused:" << e.what();
        result.outcome = RestockOutcome::notAllowed;
        return result;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] restock not saved:" << e.what();
        result.outcome = RestockOutcome::failed;
        return result;
    }
    askForUpload();
    result.outcome = RestockOutcome::saved;
    return result;
}
