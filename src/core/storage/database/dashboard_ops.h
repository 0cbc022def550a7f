#pragma once

// What the home screens count: the sales of a stretch of days with every other row of the
// sales they hold, the lines of many sales at once, the products low on stock with the cost
// prices the day's lines fall back on, and the debts customers owe and the change the shop
// owes. The reads are narrow on purpose: a store with a hundred thousand sales recounts its
// day after every sale.

#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

// A stretch of time [from, to), asked for again at every read of a watch.
struct FigureWindow {
    QDateTime from;
    QDateTime to;
    bool operator==(const FigureWindow &) const = default;
};

class AppDatabase;
class DashboardOps;

// The rows the home figures are counted from, for one store, one week and one day within it,
// kept in memory and brought up to date from the rows each change names (see
// AppDatabase::announcedRows): the sales of the week and 31 seconds around it with every other row
// of those sales, the lines of the day's sales, the store's fully refunded sale ids, the cost
// prices of the products of the day's lines that have no cost of their own, the products
// low on stock, and whether each product that counts for the store's stock is in stock. Every
// row is kept under its id, so that a row replaced under the same id takes the place of the old
// one. Reads throw DatabaseError; after a failure, `load` again.
class FigureRows {
public:
    struct Sale {
        qint64 rowid = 0;
        LocalSale row;
        // SaleDedup::canonicalKey of the row.
        std::optional<QString> key;
        qint64 ms = 0;
    };

    // Reads everything afresh.
    void load(DashboardOps &figures, const QString &storeId, const FigureWindow &week, const FigureWindow &day);
    // Whether `load` was run for this store, week and day and nothing failed since.
    bool covers(const QString &storeId, const FigureWindow &week, const FigureWindow &day) const;
    // Brings the rows up to date from the rowids a change named per table; a table of the four
    // read that is missing from `rows` but in `tables` changed throughout and everything is read
    // again.
    void apply(DashboardOps &figures, const QSet<QString> &tables, const QHash<QString, QSet<qint64>> &rows);
    void invalidate() { m_loaded = false; }

    const QHash<QString, Sale> &sales() const { return m_sales; }
    // The ids of the kept sales under each key, and the kept sales without a key.
    const QHash<QString, QList<QString>> &groups() const { return m_groups; }
    const QSet<QString> &keyless() const { return m_keyless; }
    const QHash<QString, QList<LocalSaleItem>> &dayLines() const { return m_dayLines; }
    const QSet<QString> &refundedIds() const { return m_refunded; }
    // The cost price of a product of the store, active; 0 when there is none.
    qint64 costPrice(const QString &productId) const;
    // The names of a product of the day's lines, as its row has them now.
    struct ProductNames {
        qint64 rowid = 0;
        std::optional<QString> customName;
        std::optional<QString> globalNameEn;
        std::optional<QString> globalNameFr;
    };
    // None for a product not among the day's lines, or no longer in the store.
    const ProductNames *productNames(const QString &productId) const;
    // The first products low on stock (at most kLowStockHead), most recently updated first
    // (then the latest row first), and how many products are low on stock in all.
    const QList<LocalProduct> &lowStock() const { return m_lowHead; }
    qint64 lowStockCount() const { return m_lowCount; }
    // The store's products that track stock and are not deleted, and how many of them have a
    // quantity above 0: what the health counts of the stock. Kept per product, so that a sale
    // reads again only the products it changed.
    qint64 stocked() const { return m_stock.size(); }
    qint64 inStock() const { return m_inStock; }
    // Grows by one whenever the low-stock list may have changed.
    quint64 lowStockVersion() const { return m_lowStockVersion; }
    // How many low-stock products are kept: the home lists five.
    static constexpr int kLowStockHead = 5;

    // What changed since the last call: the ids of the sales whose row or day lines changed,
    // came or went; or `all` after a full read, a change of the refunds or of a cost price.
    struct Touched {
        QSet<QString> sales;
        bool all = false;
    };
    Touched takeTouched() { return std::exchange(m_touched, {}); }

    // The tables the rows come from.
    static const QSet<QString> &tables();

private:
    struct Cost {
        qint64 rowid = 0;
        std::optional<qint64> cost;
    };
    bool inWindow(qint64 ms) const { return ms >= m_aroundFrom && ms < m_aroundTo; }
    bool inDay(qint64 ms) const { return ms >= m_dayFrom && ms < m_dayTo; }
    void putSale(qint64 rowid, LocalSale row);
    void dropSale(const QString &id);
    void dropSaleAt(qint64 rowid);
    bool namesAKeptSale(const LocalSale &row) const;
    void readLines(AppDatabase &db, const QSet<QString> &saleIds);
    void dropLines(const QString &saleId);
    void lookUpCosts(AppDatabase &db, const QList<LocalSaleItem> &lines);
    void lookUpNames(AppDatabase &db, const QList<LocalSaleItem> &lines);
    void putProduct(qint64 rowid, const LocalProduct &row);
    void dropProductAt(qint64 rowid);
    void readSales(AppDatabase &db, const QSet<qint64> &rowids);
    void readSaleLines(AppDatabase &db, const QSet<qint64> &rowids, QSet<QString> &dirty);
    void readProducts(AppDatabase &db, const QSet<qint64> &rowids);
    void readLowStock(AppDatabase &db);
    // The product at `rowid` counts for the stock (`stocked`), in stock or not; or it does not.
    void setStock(qint64 rowid, bool stocked, bool inStock);

    bool m_loaded = false;
    QString m_storeId;
    FigureWindow m_week;
    FigureWindow m_day;
    qint64 m_aroundFrom = 0;
    qint64 m_aroundTo = 0;
    qint64 m_dayFrom = 0;
    qint64 m_dayTo = 0;

    QHash<QString, Sale> m_sales;
    QHash<qint64, QString> m_saleAt;
    QHash<QString, QList<QString>> m_groups;
    QSet<QString> m_keyless;
    // Keys of the kept sales recorded in the window, with how many rows carry each.
    QHash<QString, int> m_windowKeys;

    QHash<QString, QList<LocalSaleItem>> m_dayLines;
    QHash<qint64, QString> m_lineSaleAt; // line rowid -> sale id
    QHash<QString, QString> m_lineSale;  // line id -> sale id
    // The lines read during the update under way.
    QSet<qint64> m_linesRead;

    QSet<QString> m_refunded;
    QHash<QString, Cost> m_costs;
    // The products of the day's lines by id; an entry without a rowid: not in the store.
    QHash<QString, ProductNames> m_names;
    QHash<qint64, QString> m_productAt;
    QList<LocalProduct> m_lowHead;
    qint64 m_lowCount = 0;
    quint64 m_lowStockVersion = 0;
    // rowid -> in stock, for the store's products that track stock and are not deleted.
    QHash<qint64, bool> m_stock;
    qint64 m_inStock = 0;
    Touched m_touched;
};

// A group the database holds (AppDatabase::dashboard()); callers include this header.
class DashboardOps {
public:
    explicit DashboardOps(AppDatabase &db) : m_db(db) {}

    // Rows recorded this far outside a window still take part in its de-duplication (a mirror
    // row is one recorded within 30 whole seconds of its sale).
    static constexpr qint64 kNeighbourSeconds = 31;

    // Runs `changed` with each change the database announces while `context` lives (in its
    // thread): the tables, and per table known row by row the rowids changed
    // (AppDatabase::announcedRows), what FigureRows::apply takes.
    using Announced = std::function<void(const QSet<QString> &tables, const QHash<QString, QSet<qint64>> &rows)>;
    void followChanges(QObject *context, Announced changed);

    // The sum of the debts above 0 of the store's customers.
    qint64 customersDebtTotal(const QString &storeId);
    OpsWatch<qint64> watchCustomersDebtTotal(const QString &storeId, QObject *parent);
    // The sum of the amounts of the store's change notes still "pending".
    qint64 pendingChangeTotal(const QString &storeId);
    OpsWatch<qint64> watchPendingChangeTotal(const QString &storeId, QObject *parent);

    // Point reads of the kept figure rows (FigureRows): each row by its rowid with that rowid,
    // the store's sales named by a key (their id or trimmed remote id), the lines of some sales
    // (by rowid order), the store's active product's cost price by id.
    QList<std::pair<qint64, LocalSale>> salesAt(const QSet<qint64> &rowids);
    // The store's sales recorded in [from − 31 s, to + 31 s), and every other row of the store
    // that names the same sale (its remote id trimmed, or the id of a synced row, equal to the
    // key of one of those rows), whenever it was recorded; newest first. Counting the sales of
    // [from, to) once each (dedupeSalesForMetrics) gives the same rows over this list as over
    // all the store's sales.
    QList<std::pair<qint64, LocalSale>> salesAroundWithRowids(const QString &storeId, const FigureWindow &window);
    QList<std::pair<qint64, LocalSale>> salesNamed(const QString &storeId, const QString &key);
    // (rowid, line id, sale id) of the lines at these rowids.
    QList<std::tuple<qint64, QString, QString>> saleLineOwnersAt(const QSet<qint64> &rowids);
    QList<std::pair<qint64, LocalSaleItem>> saleLinesWithRowids(const QStringList &saleIds);
    QList<std::pair<qint64, LocalProduct>> productsAt(const QSet<qint64> &rowids);
    // The store's products low on stock (active, not deleted, tracking stock, with a quantity at
    // or below their low-stock threshold): the first `limit` of them, most recently updated
    // first (then the latest row first), and how many there are in all. One read over an index
    // that holds only such products.
    struct LowStockHead {
        QList<LocalProduct> rows;
        qint64 count = 0;
    };
    LowStockHead lowStockHead(const QString &storeId, int limit);
    // (rowid, cost) of the product when it is the store's and active.
    std::optional<std::pair<qint64, qint64>> activeProductCost(const QString &storeId, const QString &productId);
    // The names of the store's product, with its rowid; none when the store has no such product.
    std::optional<FigureRows::ProductNames> productNames(const QString &storeId, const QString &productId);

    // What the store's health is counted from: the local days of [from, to) on which the store
    // recorded a sale (any sale row), and (rowid, quantity above 0) of each of its products that
    // track stock and are not deleted.
    QSet<QDate> saleDays(const QString &storeId, const FigureWindow &window);
    QList<std::pair<qint64, bool>> stockStates(const QString &storeId);

private:
    friend class FigureRows;

    AppDatabase &database() { return m_db; }
    // The rows of the table at these rowids, each with its rowid.
    template <class Table> QList<std::pair<qint64, typename Table::Row>> rowsAt(const QSet<qint64> &rowids);

    AppDatabase &m_db;
};
