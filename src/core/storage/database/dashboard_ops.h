#pragma once

// What the home screens count: the sales of a stretch of days with every other row of the
// sales they hold, the lines of many sales at once, the products low on stock with the cost
// prices the day's lines fall back on, and the debts customers owe and the change the shop
// owes. The reads are narrow on purpose: a store with a hundred thousand sales recounts its
// day after every sale.

#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// A stretch of time [from, to), asked for again at every read of a watch.
struct FigureWindow {
    QDateTime from;
    QDateTime to;
    bool operator==(const FigureWindow &) const = default;
};
using FigureWindowSource = std::function<FigureWindow()>;

// The products the day's figures read: the ones low on stock, and the cost price of each
// active product of the store sold in the window on a line without a cost of its own.
struct FigureProducts {
    QList<LocalProduct> lowStock;
    QHash<QString, qint64> costPrices;
    bool operator==(const FigureProducts &) const = default;
};

class DashboardOps : public virtual OpsClock {
public:
    // Rows recorded this far outside a window still take part in its de-duplication (a mirror
    // row is one recorded within 30 whole seconds of its sale).
    static constexpr qint64 kNeighbourSeconds = 31;

    // The store's sales recorded in [from − 31 s, to + 31 s), and every other row of the store
    // that names the same sale (its remote id trimmed, or the id of a synced row, equal to the
    // key of one of those rows), whenever it was recorded; newest first. Counting the sales of
    // [from, to) once each (dedupeSalesForMetrics) gives the same rows over this list as over
    // all the store's sales.
    QList<LocalSale> salesAround(const QString &storeId, const FigureWindow &window);
    // Read again whenever local_sales changes, over the window the source gives then.
    OpsWatch<QList<LocalSale>> watchSalesAround(const QString &storeId, FigureWindowSource window, QObject *parent);

    // Sale id -> its lines, for each id given that has lines (one read).
    QHash<QString, QList<LocalSaleItem>> saleItemsOf(const QStringList &saleIds);

    // Active, not deleted products that track stock and whose quantity is at or below their
    // low-stock threshold; most recently updated first.
    QList<LocalProduct> lowStockProducts(const QString &storeId);
    // Product id -> cost price, for the store's active products on lines without a cost price
    // (0 or less) of the store's sales recorded in the window.
    QHash<QString, qint64> costPricesOfSoldProducts(const QString &storeId, const FigureWindow &window);
    FigureProducts figureProducts(const QString &storeId, const FigureWindow &window);
    // Read again whenever products, sales or their lines change.
    OpsWatch<FigureProducts> watchFigureProducts(const QString &storeId, FigureWindowSource window, QObject *parent);

    // The sum of the debts above 0 of the store's customers.
    qint64 customersDebtTotal(const QString &storeId);
    OpsWatch<qint64> watchCustomersDebtTotal(const QString &storeId, QObject *parent);
    // The sum of the amounts of the store's change notes still "pending".
    qint64 pendingChangeTotal(const QString &storeId);
    OpsWatch<qint64> watchPendingChangeTotal(const QString &storeId, QObject *parent);

protected:
    DashboardOps() = default;
    ~DashboardOps() = default;
    virtual AppDatabase &database() = 0;
};
