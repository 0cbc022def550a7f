#pragma once

// Serialised units (product_units), device passports (device_passports, keyed by IMEI) and
// committed swaps (swap_transactions). Rows travel as maps keyed by column name; times are
// epoch milliseconds. These writes are local only: the repositories queue the uploads.
//
// The unique index idx_product_units_imei_live refuses a second in-stock unit with the same
// IMEI in one store; any write that would break it throws DatabaseError.

#include "core/storage/database/ops_support.h"
#include "core/storage/database/unit_ops.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class RowReader;

// A group the database holds (AppDatabase::units()); callers include this header.
class UnitOps {
public:
    explicit UnitOps(AppDatabase &db) : m_db(db) {}

    static constexpr int kAvailableUnitsLimit = 300;
    static constexpr int kSwapsLimit = 100;

    // ---- units
    std::optional<QVariantMap> loadUnit(const QString &unitId);
    // A unit created here moved to the id the server gave it: the row takes `newId`, or goes
    // when a row with `newId` is here already (a pull brought the server's copy).
    void moveUnitToServerId(const QString &oldId, const QString &newId);
    QList<QVariantMap> loadUnitsBySaleId(const QString &saleId);
    // By variant label, then selling price (both ascending).
    QList<QVariantMap> loadUnitsForProduct(const QString &productId, bool inStockOnly);
    // The columns of a unit row as readAvailableUnitsForStore gives them, by position.
    enum UnitColumn : int {
        unitIdColumn,
        unitProductIdColumn,
        unitStoreIdColumn,
        unitImeiColumn,
        unitVariantKeyColumn,
        unitVariantLabelColumn,
        unitCostPriceColumn,
        unitSellingPriceColumn,
        unitAttributesColumn,
        unitStatusColumn,
        unitSoldSaleIdColumn,
        unitAcquiredFromColumn,
        unitNoteColumn,
        unitCreatedAtColumn,
        unitUpdatedAtColumn,
    };
    // Every in-stock unit of the store, newest first (kAvailableUnitsLimit no longer bounds
    // it: stale stock and the stock advisor are about the oldest pieces), one row at a time
    // with its columns in UnitColumn order: no map per row, since a shop may hold thousands.
    void readAvailableUnitsForStore(const QString &storeId, const std::function<void(const RowReader &)> &row);
    // The store's in-stock units created at or before `createdAtMost` (milliseconds since the
    // epoch), oldest first, one row at a time with its columns in UnitColumn order.
    void readAvailableUnitsOldestFirst(const QString &storeId, qint64 createdAtMost,
                                       const std::function<void(const RowReader &)> &row);
    // Product id -> in-stock units of the store; products without any are absent.
    QHash<QString, int> countAvailableUnitsByProduct(const QString &storeId);
    // Any unit of any store and status with exactly this IMEI.
    bool unitExistsForImei(const QString &imei);
    // An in-stock unit of the store, other than `unitId`, with exactly this IMEI.
    bool imeiInStockElsewhere(const QString &storeId, const QString &imei, const QString &unitId);
    // Sets the status (and the sale when one is given; the stored sale stays otherwise),
    // "pending_update", updated now.
    void setUnitStatus(const QString &unitId, const QString &status, const std::optional<QString> &saleId = {});
    // Sets the status, clears the sale, "pending_update", updated now.
    void restoreUnitToStock(const QString &unitId, const QString &status = QStringLiteral("in_stock"));
    // Inserts the unit ("pending_create"; missing prices 0, attributes "{}", status
    // "in_stock", acquisition "new", created now), or on an existing id overwrites everything
    // but product, store and creation time and marks it "pending_update".
    void upsertUnit(const QVariantMap &row);

    // ---- passports
    // Who writes a passport: a change made on the device (queued for upload by the caller) or
    // the server's row (the store pull).
    enum class PassportWrite { local, server };
    // The one write of a passport row: inserts it, or on an existing IMEI rewrites it whole
    // but for its creation time (absent values become null or the column defaults: warranty
    // months 0, warranty source "none", status "active", origin "in_network", condition "{}",
    // history "[]"; a new row without a creation time is created now).
    // local: "pending_create", or "pending_update" when rewritten; updated now.
    // server: "synced", updated at the row's "updated_at" (now without one); an existing row
    // that is not "synced" (its change waits for upload) stays as it is.
    // Returns the rows written (0 or 1).
    int upsertPassport(const QVariantMap &row, PassportWrite write = PassportWrite::local);
    std::optional<QVariantMap> loadPassport(const QString &imei);
    // With a phone: passports of that owner phone; else those of the sale. Newest change
    // first, at most 50.
    QList<QVariantMap> findPassportsBy(const std::optional<QString> &ownerPhone, const std::optional<QString> &saleId);
    // Every passport that names an owner phone, newest change first.
    QList<QVariantMap> loadPassportsWithOwnerPhone();

    // ---- swaps
    // A plain insert ("pending_create"): an existing id fails.
    void insertSwap(const QVariantMap &row);
    std::optional<QVariantMap> loadSwap(const QString &swapId);
    // The store's newest kSwapsLimit swaps.
    QList<QVariantMap> loadSwaps(const QString &storeId);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
