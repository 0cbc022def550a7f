#pragma once

#include "core/bloc/state_holder.h"
#include "core/models/product_model.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/ops_support.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// One of today's best-selling products: the name on its first line of the day, the pieces
// sold and the line totals (before any sale-level discount).
struct TopProduct {
    QString name;
    qint64 quantity = 0;
    qint64 revenue = 0;
    bool operator==(const TopProduct &) const = default;
};

// The owner home's figures for one store. Three shapes: loading (the defaults), error
// (`error` set, nothing counted) and figures (every field computed).
struct DashboardState {
    bool isLoading = true;
    std::optional<QString> error;
    qint64 todayRevenue = 0;
    qint64 todayProfit = 0;
    qint64 todayTransactions = 0;
    // Monday first, seven values once computed; empty while loading and on error.
    QList<double> weeklyRevenue;
    // At most all of them; the body shows the first five.
    QList<ProductModel> lowStockProducts;
    // At most five, most revenue first.
    QList<TopProduct> topProducts;

    bool operator==(const DashboardState &) const = default;

    static DashboardState loading() { return {}; }
    static DashboardState failed(const QString &message);
    bool hasFigures() const { return !isLoading && !error; }

    // 0 with no low-stock product and no sale today; otherwise 80 less 5 per low-stock
    // product (at most 40) plus 2 per sale today (at most 20), kept within 0..100.
    int healthScore() const;
};

// The figures of the owner's home, counted live from the local database for the store it is
// bound to: today's revenue, profit and number of sales (each sale once, fully refunded sales
// left out), the current Monday-to-Sunday week day by day, the products low on stock and
// today's five best sellers. It never calls the backend.
//
// It listens to three watches of the store: the products it reads (those low on stock and the
// cost prices today's lines fall back on), the sales of the current week with every other row
// of those sales, and the ids of the fully refunded sales. No figures are given before all
// three have delivered since the binding; after that every delivery starts a new count. A
// count reads the day's lines and gives its figures only when no later count and no later
// binding started meanwhile (a generation counter): several deliveries of one change give one
// set of figures. Days run from local midnight to the next local midnight (23 or 25 hours on a
// clock change) and the week from Monday's midnight, by the calendar.
class DashboardCubit : public StateHolder<DashboardState> {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit DashboardCubit(std::shared_ptr<AppDatabase> database, QObject *parent = nullptr);
    ~DashboardCubit() override;

    // The clock "now" is read from (tests fix it); an empty function restores the system clock.
    void setClock(Clock clock);
    QDateTime now() const;

    // Binds to a store: an empty id is ignored; the store already watched is ignored;
    // another store drops the old watches and any count under way, emits the loading state
    // and watches the new store.
    void bindStore(const QString &storeId);
    // Stops watching; nothing is emitted afterwards.
    void close();

    QString boundStoreId() const { return m_storeId; }
    bool isWatching() const;
    bool isClosed() const { return m_closed; }
    quint64 generation() const { return m_generation; }

    // The bounds of today and of the current week for `now`.
    static FigureWindow dayOf(const QDateTime &now);
    static FigureWindow weekOf(const QDateTime &now);

private:
    void dropWatches();
    void delivered();
    void failed(const QString &message);
    QCoro::Task<> recompute();
    DashboardState figures() const;

    std::shared_ptr<AppDatabase> m_db;
    Clock m_clock;
    QString m_storeId;
    OpsWatch<FigureProducts> m_products;
    OpsWatch<QList<LocalSale>> m_sales;
    OpsWatch<QSet<QString>> m_refunds;
    FigureProducts m_latestProducts;
    QList<LocalSale> m_latestSales;
    QSet<QString> m_refundedIds;
    bool m_productsReady = false;
    bool m_salesReady = false;
    bool m_refundsReady = false;
    quint64 m_generation = 0;
    bool m_closed = false;
};
