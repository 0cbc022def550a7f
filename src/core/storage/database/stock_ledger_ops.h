#pragma once

// The stock ledger (stock_movements): one row per change of a product's stock, each queued for
// upload once, with the product's quantity kept at zero or above. Movement times are epoch
// milliseconds; the product's updated_at is unix seconds.

#include "core/models/product_model.h"
#include "core/storage/database/inventory_rows.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <optional>

// A group the database holds (AppDatabase::stockLedger()); callers include this header.
class StockLedgerOps {
public:
    explicit StockLedgerOps(AppDatabase &db) : m_db(db) {}

    static constexpr int kMovementsLimit = 100;

    // The reasons a movement may carry.
    static bool isKnownReason(const QString &reason);

    // Appends the movement, moves the product's quantity by delta (never below 0) and queues
    // "stock_movement_" + movement id, all in one transaction (joining the caller's). False,
    // and nothing written, when delta is 0 or a movement with that id exists. A movement of a
    // product not stored here is still recorded and queued. Never asks for an upload itself.
    bool recordStockMovement(qint64 delta, const QString &movementId, const QString &productId, const QString &reason,
                             const std::optional<QString> &refId, const QString &storeId,
                             const std::optional<QDateTime> &at = std::nullopt,
                             const std::optional<QString> &note = std::nullopt,
                             const std::optional<QString> &unitId = std::nullopt);

    // Takes back a stock change the server refused for good: a reversing movement (undoneId of
    // the movement, the opposite delta, "synced": it is never sent) moves the product's quantity
    // back (not below 0), and the change's other queued row (a restock's movement, a restock
    // movement's restock) is taken out of the queue. Nothing when the movement reached the server
    // ("synced"), belongs to a sale or refund (which carry their own change), is missing, or was
    // taken back already. The delta taken back, or none. One transaction (joining the caller's).
    std::optional<qint64> undoRefusedMovement(const QString &movementId);
    // The id of the movement that takes back `movementId`.
    static QString undoneId(const QString &movementId) { return QStringLiteral("undo_") + movementId; }
    // The movement of a restock ("restock_" + its id).
    static QString restockMovementId(const QString &restockId) { return QStringLiteral("restock_") + restockId; }

    // One "sale" movement ("sale_" + sale id + "_" + product id, minus the quantity) per product
    // with a positive quantity, in the order given (repeated products are summed). Every entry
    // is checked before anything is written: a negative quantity or a bad id refuses the call.
    // Movements already applied are skipped, so a repeated call changes nothing.
    void decrementProductQuantities(const QString &storeId, const QList<QPair<QString, qint64>> &quantities,
                                    const QString &saleId);

    // Brings the ledger into line with a quantity that came from outside it: an "opening"
    // movement when the product has none, else a "reconcile" movement of the difference.
    // Seeded movements are "synced", never queued, and leave the quantity alone.
    void seedOpeningBalance(const QString &productId, qint64 quantity, const QString &storeId);

    // The sum of the product's movements (0 when none; may be negative).
    qint64 ledgerBalance(const QString &productId);
    // The product's newest kMovementsLimit movements, newest first, as maps.
    QList<QVariantMap> stockMovementsFor(const QString &productId);
    // Sets the product's quantity from the ledger (not below 0); returns the balance itself.
    qint64 rebuildStockFromLedger(const QString &storeId, const QString &productId);

    // ---- the catalogue (local_products) ----------------------------------------------------

    // The store's active products, most recently updated first.
    QList<LocalProduct> getProductsForStore(const QString &storeId);
    OpsWatch<QList<LocalProduct>> watchProductsForStore(const QString &storeId, QObject *parent);
    // Any store, active or not.
    std::optional<LocalProduct> getProduct(const QString &productId);
    // The product's quantity as it changes (none while no such product is stored).
    OpsWatch<std::optional<qint64>> watchProductQuantity(const QString &productId, QObject *parent);
    // Active or not.
    qint64 countProductsForStore(const QString &storeId);
    // Inserts the product, replacing a row of the same id; when the update set carries id,
    // store id and quantity, seeds the ledger with that quantity (seedOpeningBalance).
    void insertProduct(const LocalProductsCompanion &product);
    // A product created here moved to the id the server gave it (its new row is written): its
    // stock movements follow it and the row under the old id goes, in one transaction.
    void retireMovedProduct(const QString &oldId, const QString &newId);
    // Writes the columns present in the update set; returns the rows changed.
    int updateProductFields(const QString &productId, const LocalProductsCompanion &fields);
    // One row of the legacy restock log.
    void logStockChange(const StockHistoryCompanion &entry);
    // Whether any product of the store uses the built-in phones template.
    bool sellsPhones(const QString &storeId);
    // The table sellsPhones reads: a change to it may change the answer.
    static QString sellsPhonesTable() { return QStringLiteral("product_attributes"); }

    // ---- the product list
    // The store's active products (deleted ones included), most recently updated first, with
    // the fields the product list shows (no global product id, times other than the update
    // and deletion, retail or bulk prices).
    QList<ProductModel> inventoryProducts(const QString &storeId);
    OpsWatch<QList<ProductModel>> watchInventoryProducts(const QString &storeId, QObject *parent);
    // The list's first cards and its summary, read by index before the whole list
    // (InventoryRows::firstPage).
    InventoryRows::FirstPage inventoryFirstPage(const QString &storeId, int limit);
    // Whether an active, not deleted product of the store has this name (trimmed, any case:
    // "Phone charger" matches "  phone CHARGER "). Products without a name never match.
    bool productNameTaken(const QString &storeId, const QString &name);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
