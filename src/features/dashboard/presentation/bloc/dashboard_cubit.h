#pragma once

#include "core/bloc/state_holder.h"
#include "core/error/failure.h"
#include "core/models/gamification_model.h"
#include "core/models/product_model.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/ops_support.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <tuple>

// One of today's best-selling products: its name (the product's own, whatever line of the
// day was written for which of its pieces), the pieces sold and the line totals (before any
// sale-level discount).
struct TopProduct {
    QString name;
    qint64 quantity = 0;
    qint64 revenue = 0;
    bool operator==(const TopProduct &) const = default;
};

// The owner home's figures for one store. Three shapes: loading (the defaults), error
// (`error` set, nothing counted; the home words it) and figures (every field computed).
struct DashboardState {
    bool isLoading = true;
    std::optional<Failure> error;
    qint64 todayRevenue = 0;
    qint64 todayProfit = 0;
    qint64 todayTransactions = 0;
    // Monday first, seven values once computed; empty while loading and on error.
    QList<double> weeklyRevenue;
    // The products low on stock the home lists: the first five, most recently updated first.
    QList<ProductModel> lowStockProducts;
    // How many products are low on stock in all.
    qint64 lowStockCount = 0;
    // At most five, most revenue first.
    QList<TopProduct> topProducts;
    // What the store's health is counted from (the last seven days' sales and the stock).
    StoreHealthInputs health;

    bool operator==(const DashboardState &) const = default;

    static DashboardState loading() { return {}; }
    static DashboardState failed(Failure failure);
    bool hasFigures() const { return !isLoading && !error; }

    // The store's health out of 100, the figure the achievements show (storeHealthScore).
    int healthScore() const;
};

// The figures of the owner's home, counted live from the local database for the store it is
// bound to: today's revenue, profit and number of sales (each sale once, fully refunded sales
// left out), the current Monday-to-Sunday week day by day, the products low on stock,
// today's five best sellers and the store's health. It never calls the backend.
//
// It keeps the rows it counts from in memory (FigureRows: the week's sales with every other row
// of those sales, the day's lines, the fully refunded sale ids, the cost prices today's lines
// fall back on and the first products low on stock with their count), read in full when bound and after that brought
// up to date from the rows each change of the database names; a change not known row by row, a
// new day or week, or a failed read reads everything again. Every change starts a count, which
// gives its figures only when no later count and no later binding started meanwhile (a
// generation counter): several changes in one turn of the event loop give one set of figures.
// No figures are given before the first full read went through. Days run from local midnight
// to the next local midnight (23 or 25 hours on a clock change) and the week from Monday's
// midnight, by the calendar.
class DashboardCubit : public StateHolder<DashboardState> {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `figures`: the store's rows and the database's change announcements; none: nothing is
    // counted.
    explicit DashboardCubit(std::shared_ptr<DashboardOps> figures, QObject *parent = nullptr);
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
    void changed(const QSet<QString> &tables, const QHash<QString, QSet<qint64>> &rows);
    void delivered();
    QCoro::Task<> recompute();
    // Brings the kept rows to `now`'s day and week and applies the changes waiting.
    void bringUpToDate(const QDateTime &now);
    DashboardState figures();

    // The running count, kept from one change to the next: each counted sale's share, and the
    // sums they make.
    using MetKey = std::tuple<qint64, qint64, int>; // (−recorded ms, rowid, line): met first is least
    struct LineShare {
        QString key; // the tally's: the product, else the service, else the line's name
        qint64 quantity = 0;
        qint64 revenue = 0;
        MetKey met;
    };
    struct Share {
        qint64 total = 0;
        int day = -1;
        bool today = false;
        qint64 profit = 0;
        QList<LineShare> lines;
    };
    struct ProductTally {
        QString productId; // empty for a service or a line of no product
        qint64 quantity = 0;
        qint64 revenue = 0;
        std::map<MetKey, QString> names;
    };
    void recountAll();
    void recount(const QSet<QString> &touched);
    void count(const QString &id);
    void uncount(const QString &id);
    void placePreferred(const QString &key);
    bool isMirror(const LocalSale &row) const;

    std::shared_ptr<DashboardOps> m_figures;
    Clock m_clock;
    QString m_storeId;
    // Holds the connection to the database's announcements while bound.
    QPointer<QObject> m_listener;
    FigureRows m_rows;
    // Changes announced since the last count: tables, and the rowids of those known row by row.
    QSet<QString> m_changedTables;
    QHash<QString, QSet<qint64>> m_changedRows;
    // Today and the week it is in, and the week's day bounds (Monday's midnight to next
    // Monday's) in milliseconds.
    FigureWindow m_day;
    FigureWindow m_week;
    QList<qint64> m_dayBounds;
    // The low-stock rows as the state shows them, built again when the kept ones change.
    QList<ProductModel> m_lowStock;
    quint64 m_lowStockVersion = 0;
    bool m_hasLowStock = false;
    // The days with a sale the health counts, of the eight days up to m_healthDay; read again
    // when the sales or the day change (the stock it counts is the kept rows').
    QSet<QDate> m_saleDays;
    QDate m_healthDay;
    QHash<QString, Share> m_counted;
    // The key each kept row had at the last count, the preferred row of each key, and the
    // preferred rows by the time they were recorded.
    QHash<QString, std::optional<QString>> m_keyOf;
    struct Preferred {
        QString id;
        qint64 ms = 0;
    };
    QHash<QString, Preferred> m_preferred;
    std::multimap<qint64, QString> m_preferredByTime;
    qint64 m_weekTotals[7] = {};
    qint64 m_todayRevenue = 0;
    qint64 m_todayProfit = 0;
    qint64 m_todayCount = 0;
    QHash<QString, ProductTally> m_tally;
    qint64 m_dayFrom = 0;
    qint64 m_dayTo = 0;
    quint64 m_generation = 0;
    bool m_closed = false;
};
