/*
 * Reads the sales, sale lines, products and debts behind a store's figures from SQLite and keeps
 * the rows in memory, so that a change costs a few lookups by rowid. The DashboardOps methods are
 * the queries and FigureRows holds what they return. load fills it for one store, week and day;
 * apply then takes the announced tables and rowids, and falls back to load when the sales, lines
 * or products table comes without rowids. Sales go in before their lines, since lines are kept for
 * sales of the day alone, and m_touched gathers what changed on the way.
 */
#include "core/storage/database/dashboard_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/utils/sale_deduplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace {

// These names are also the keys apply looks up among the announced tables and rowids, so they have
// to match the real table names letter for letter.
const QString kSales = QStringLiteral("local_sales");
const QString kSaleItems = QStringLiteral("local_sale_items");
const QString kProducts = QStringLiteral("local_products");

// A list of texts as one bound JSON array, read back with json_each.
QString jsonList(const QStringList &values)
{
    // One bound text keeps the SQL the same for one value or a thousand. An empty list becomes [],
    // for which json_each gives no rows.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

QVariant seconds(const QDateTime &t)
{
    return TypedValue::bindDateTime(t);
}

// A list of rowids as one bound JSON array.
QString rowidList(const QSet<qint64> &rowids)
{
    // Rowids are joined as plain digits: 3 and 12 become [3,12] or [12,3], as a QSet has no fixed
    // order. The queries test with IN, where order does not matter.
    QString text = QStringLiteral("[");
    for (const qint64 rowid : rowids) {
        if (text.size() > 1)
            text += QLatin1Char(',');
        text += QString::number(rowid);
    }
    return text + QLatin1Char(']');
}

// The table's select with the rowid as the first column.
template <class Table> QString selectWithRowid(const QString &whereSql, const QString &orderBy = {})
{
    // mid(7) cuts the seven characters of the leading SELECT and its space, so that rowid can go
    // in front. The row's own columns then start at index 1, which is why the readers call
    // fromReader(r, 1).
    return QStringLiteral("SELECT rowid, ") + TypedSql::selectStatement(Table(), whereSql, orderBy).mid(7);
}

const QString kRefunds = QStringLiteral("sale_refunds_table");

// A product low on stock (with its store's id compared first).
const QString kLowStock = QStringLiteral("\"is_active\" = 1 AND \"deleted_at\" IS NULL AND \"tracks_stock\" = 1 "
                                         "AND \"low_stock_threshold\" >= \"quantity\"");

// The index of the products low on stock alone, by store and update: the home's list and count
// read it without going through the other products.
void indexLowStock(AppDatabase &db)
{
    // SQLite uses a partial index when the query's WHERE implies the index's own, so both are
    // built from kLowStock. IF NOT EXISTS goes by the name alone: after a change to kLowStock a
    // database that has the index keeps the old condition, unless the index is dropped or gets a
    // new name.
    static const QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_products_low_stock ON "
                                              "local_products (\"store_id\", \"updated_at\") WHERE ") +
                               kLowStock;
    RawSql(db).execute(sql);
}

} // namespace

void DashboardOps::followChanges(QObject *context, Announced changed)
{
    // The lambda keeps the database pointer and not this object, and the connection ends when
    // context is destroyed. announcedRows() is asked when the lambda runs, not when it is
    // connected.
    AppDatabase *db = &database();
    QObject::connect(
        db, &AppDatabase::tablesChanged, context,
        [db, changed = std::move(changed)](const QSet<QString> &tables) { changed(tables, db->announcedRows()); });
}

// Reads in two steps: the window widened by kNeighbourSeconds on both sides, then, by key, the
// rows outside that stretch that stand for the same sales.
QList<std::pair<qint64, LocalSale>> DashboardOps::salesAroundWithRowids(const QString &storeId,
                                                                        const FigureWindow &window)
{
    AppDatabase &db = database();
    const QDateTime from = window.from.addSecs(-kNeighbourSeconds);
    const QDateTime to = window.to.addSecs(kNeighbourSeconds);
    // The stretch is half open: a row recorded exactly at its end is left out here, and the
    // partner query below counts it as outside in the same way.
    static const QString windowSql = selectWithRowid<LocalSalesTable>(
        QStringLiteral("\"store_id\" = ? AND \"recorded_at\" >= ? AND \"recorded_at\" < ?"));
    QList<std::pair<qint64, LocalSale>> rows;
    db.readRows(windowSql, {storeId, seconds(from), seconds(to)}, [&rows](const RowReader &r) {
        rows.append({r.integer(0), LocalSale::fromReader(r, 1)});
    });
    QSet<QString> ids;
    QStringList keys;
    for (const auto &[rowid, row] : std::as_const(rows)) {
        ids.insert(row.id);
        if (const auto key = SaleDedup::canonicalKey(row))
            keys << *key;
    }
    if (!keys.isEmpty()) {
        // The other rows of the same sales: by id or by remote id (trimmed, as the key is), each
        // found through its own index; rows of the stretch read above are not read again.
        const QString list = jsonList(keys);
        // The unary + keeps SQLite from using an index for the store test, which leaves the id and
        // the remote id as the way in. Numbered parameters let both halves of the UNION share the
        // same four bound values.
        const QString outside =
            QStringLiteral(" AND +\"store_id\" = ?1 AND NOT (\"recorded_at\" >= ?3 AND \"recorded_at\" < ?4)");
        static const QString partnersSql =
            selectWithRowid<LocalSalesTable>(QStringLiteral("\"id\" IN (SELECT value FROM json_each(?2))") + outside) +
            QStringLiteral(" UNION ALL ") +
            selectWithRowid<LocalSalesTable>(
                QStringLiteral("trim(\"remote_id\") IN (SELECT value FROM json_each(?2))") + outside);
        QList<std::pair<qint64, LocalSale>> partners;
        db.readRows(partnersSql, {storeId, list, seconds(from), seconds(to)}, [&partners](const RowReader &r) {
            partners.append({r.integer(0), LocalSale::fromReader(r, 1)});
        });
        // UNION ALL returns a partner twice when its id and its trimmed remote id are both in the
        // list. The id set lets the first copy through and stops the second.
        for (auto &partner : partners) {
            if (!ids.contains(partner.second.id)) {
                ids.insert(partner.second.id);
                rows.append(std::move(partner));
            }
        }
    }
    // Partners were appended at the end whatever their time, so the list is put in order here,
    // newest first; rows of equal time stay in the order they were read.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second.recordedAt > b.second.recordedAt; });
    return rows;
}

namespace {

// One bound rowid, or the list of them: a single row (the usual change) is looked up directly.
QVariant rowidArgument(const QSet<qint64> &rowids)
{
    return rowids.size() == 1 ? QVariant(*rowids.cbegin()) : QVariant(rowidList(rowids));
}

// Has to branch on the same size as rowidArgument. A JSON text such as [3,12] bound to the single
// form would be compared with rowid as a text and match no row.
QString rowidTest(const QSet<qint64> &rowids)
{
    return rowids.size() == 1 ? QStringLiteral("rowid = ?")
                              : QStringLiteral("rowid IN (SELECT value FROM json_each(?))");
}

} // namespace

// The rows of the table at these rowids, each with its rowid.
template <class Table> QList<std::pair<qint64, typename Table::Row>> DashboardOps::rowsAt(const QSet<qint64> &rowids)
{
    // A rowid whose row no longer exists gives no entry and no error. readSales and readProducts
    // recognise deleted rows by their absence from this result.
    QList<std::pair<qint64, typename Table::Row>> rows;
    if (rowids.isEmpty())
        return rows;
    // The sets passed here just pick the wording and are not bound: {0} has one element and gives
    // the direct lookup, {} has none and gives the json_each form.
    static const QString one = selectWithRowid<Table>(rowidTest({0}));
    static const QString many = selectWithRowid<Table>(rowidTest({}));
    database().readRows(rowids.size() == 1 ? one : many, {rowidArgument(rowids)}, [&rows](const RowReader &r) {
        rows.append({r.integer(0), Table::Row::fromReader(r, 1)});
    });
    return rows;
}

QList<std::pair<qint64, LocalSale>> DashboardOps::salesAt(const QSet<qint64> &rowids)
{
    return rowsAt<LocalSalesTable>(rowids);
}

// A row whose id and trimmed remote id both equal the key comes back twice, once from each half.
// readSales copes with that, as it skips a row already kept at the same rowid.
QList<std::pair<qint64, LocalSale>> DashboardOps::salesNamed(const QString &storeId, const QString &key)
{
    QList<std::pair<qint64, LocalSale>> rows;
    static const QString sql =
        selectWithRowid<LocalSalesTable>(QStringLiteral("\"id\" = ?2 AND +\"store_id\" = ?1")) +
        QStringLiteral(" UNION ALL ") +
        selectWithRowid<LocalSalesTable>(QStringLiteral("trim(\"remote_id\") = ?2 AND +\"store_id\" = ?1"));
    database().readRows(sql, {storeId, key}, [&rows](const RowReader &r) {
        rows.append({r.integer(0), LocalSale::fromReader(r, 1)});
    });
    return rows;
}

// The owners are enough here: readSaleLines uses them to mark sales, and the full lines are read
// afterwards for the marked sales of the day.
QList<std::tuple<qint64, QString, QString>> DashboardOps::saleLineOwnersAt(const QSet<qint64> &rowids)
{
    QList<std::tuple<qint64, QString, QString>> rows;
    if (rowids.isEmpty())
        return rows;
    database().readRows(QStringLiteral("SELECT rowid, id, sale_id FROM local_sale_items WHERE ") + rowidTest(rowids),
                        {rowidArgument(rowids)}, [&rows](const RowReader &r) {
                            rows.append({r.integer(0), r.text(1), r.text(2)});
                        });
    return rows;
}

QList<std::pair<qint64, LocalSaleItem>> DashboardOps::saleLinesWithRowids(const QStringList &saleIds)
{
    QList<std::pair<qint64, LocalSaleItem>> rows;
    if (saleIds.isEmpty())
        return rows;
    static const QString one =
        selectWithRowid<LocalSaleItemsTable>(QStringLiteral("\"sale_id\" = ?"), QStringLiteral("rowid"));
    static const QString many = selectWithRowid<LocalSaleItemsTable>(
        QStringLiteral("\"sale_id\" IN (SELECT value FROM json_each(?))"), QStringLiteral("rowid"));
    // The statement and its argument have to be chosen together: the first form takes the bare
    // sale id, the second the JSON array.
    const bool single = saleIds.size() == 1;
    database().readRows(single ? one : many, {single ? QVariant(saleIds.first()) : QVariant(jsonList(saleIds))},
                        [&rows](const RowReader &r) {
                            rows.append({r.integer(0), LocalSaleItem::fromReader(r, 1)});
                        });
    return rows;
}

QList<std::pair<qint64, LocalProduct>> DashboardOps::productsAt(const QSet<qint64> &rowids)
{
    return rowsAt<LocalProductsTable>(rowids);
}

// The order follows idx_local_products_low_stock read backwards, since SQLite ends each index
// entry with the rowid. So the first rows can be taken without sorting the whole list.
DashboardOps::LowStockHead DashboardOps::lowStockHead(const QString &storeId, int limit)
{
    // Over idx_local_products_low_stock (made by FigureRows::load): the first rows and the count
    // are read without touching the other products.
    static const QString sql =
        QStringLiteral("SELECT (SELECT COUNT(*) FROM local_products WHERE \"store_id\" = ?1 AND ") + kLowStock +
        QStringLiteral("), ") +
        TypedSql::selectStatement(LocalProductsTable(), QStringLiteral("\"store_id\" = ?1 AND ") + kLowStock,
                                  QStringLiteral("\"updated_at\" DESC, rowid DESC"))
            .mid(7) +
        QStringLiteral(" LIMIT ?2");
    // No row: no product is low on stock.
    LowStockHead head;
    database().readRows(sql, {storeId, limit}, [&head](const RowReader &r) {
        // The count is the first column of every row returned: with 7 products low and a limit of
        // 3, three rows come back and each starts with 7. A limit of 0 would return no row and so
        // no count either.
        head.count = r.integer(0);
        head.rows.append(LocalProduct::fromReader(r, 1));
    });
    return head;
}

QSet<QDate> DashboardOps::saleDays(const QString &storeId, const FigureWindow &window)
{
    // Only whether a day has a sale matters, and a busy week holds thousands: one look into the
    // store's time index per day of the shop's clock, not one row read (and turned into a local
    // date) per sale.
    QSet<QDate> days;
    if (!window.from.isValid() || !window.to.isValid())
        return days;
    const qint64 end = seconds(window.to).toLongLong();
    const qint64 start = seconds(window.from).toLongLong();
    const QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM local_sales WHERE store_id = ? AND "
                                       "recorded_at >= ? AND recorded_at < ?)");
    // Walks local calendar days, clipped to the window. From Monday 06:00 to Tuesday 18:00 it asks
    // for Monday from 06:00 to midnight and Tuesday from midnight to 18:00, then stops at
    // Wednesday, which starts past the end.
    for (QDate day = window.from.toLocalTime().date(); day.isValid(); day = day.addDays(1)) {
        const qint64 from = std::max(seconds(day.startOfDay()).toLongLong(), start);
        if (from >= end)
            break;
        // The day ends where the next date starts, not 24 hours on, so a day of 23 or 25 hours at
        // a clock change is covered exactly.
        const qint64 to = std::min(seconds(day.addDays(1).startOfDay()).toLongLong(), end);
        database().readRows(sql, {storeId, from, to}, [&days, day](const RowReader &r) {
            if (r.integer(0) != 0)
                days.insert(day);
        });
    }
    return days;
}

// Gives the starting point for the in-stock count. The conditions have to stay the same as those
// readProducts passes to setStock, or the count after a change would differ from the one after a
// load.
QList<std::pair<qint64, bool>> DashboardOps::stockStates(const QString &storeId)
{
    QList<std::pair<qint64, bool>> states;
    database().readRows(QStringLiteral("SELECT rowid, quantity > 0 FROM local_products "
                                       "WHERE store_id = ? AND deleted_at IS NULL AND tracks_stock = 1"),
                        {storeId}, [&states](const RowReader &r) {
                            states.append({r.integer(0), r.integer(1) != 0});
                        });
    return states;
}

// Empty when the product is unknown, belongs to another store or is not active. putProduct applies
// the same store and active tests to a changed row, so the two have to be changed together.
std::optional<std::pair<qint64, qint64>> DashboardOps::activeProductCost(const QString &storeId,
                                                                         const QString &productId)
{
    std::optional<std::pair<qint64, qint64>> found;
    database().readRows(
        QStringLiteral("SELECT rowid, cost_price FROM local_products WHERE id = ? AND store_id = ? AND is_active = 1"),
        {productId, storeId}, [&found](const RowReader &r) {
            found = std::pair{r.integer(0), r.integer(1)};
        });
    return found;
}

// Unlike activeProductCost this does not ask for is_active, so a line can still be named after its
// product was switched off.
std::optional<FigureRows::ProductNames> DashboardOps::productNames(const QString &storeId, const QString &productId)
{
    std::optional<FigureRows::ProductNames> found;
    database().readRows(QStringLiteral("SELECT rowid, custom_name, global_name_en, global_name_fr FROM local_products "
                                       "WHERE id = ? AND store_id = ?"),
                        {productId, storeId}, [&found](const RowReader &r) {
                            found = FigureRows::ProductNames{r.integer(0), r.optText(1), r.optText(2), r.optText(3)};
                        });
    return found;
}

// Sums positive debts alone, so a negative balance does not lower the total: 500, -200 and 300
// give 800. COALESCE turns the NULL that SUM gives for no rows into 0.
qint64 DashboardOps::customersDebtTotal(const QString &storeId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT COALESCE(SUM(total_debt), 0) AS total FROM customers_table "
                                            "WHERE store_id = ? AND total_debt > 0"),
                             {storeId});
    return row ? row->value(QStringLiteral("total")).toLongLong() : 0;
}

// The function handed over holds this, so the DashboardOps object has to live for as long as the
// watch can call it.
OpsWatch<qint64> DashboardOps::watchCustomersDebtTotal(const QString &storeId, QObject *parent)
{
    return OpsWatch<qint64>(
        database(), {QStringLiteral("customers_table")}, [this, storeId] { return customersDebtTotal(storeId); },
        parent);
}

// Rows with any status other than pending do not count; with none pending the total is 0.
qint64 DashboardOps::pendingChangeTotal(const QString &storeId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS total FROM change_ious_table "
                                            "WHERE store_id = ? AND status = 'pending'"),
                             {storeId});
    return row ? row->value(QStringLiteral("total")).toLongLong() : 0;
}

// Holds this in the same way as watchCustomersDebtTotal, with the same demand on its lifetime.
OpsWatch<qint64> DashboardOps::watchPendingChangeTotal(const QString &storeId, QObject *parent)
{
    return OpsWatch<qint64>(
        database(), {QStringLiteral("change_ious_table")}, [this, storeId] { return pendingChangeTotal(storeId); },
        parent);
}

// ---- the kept figure rows -----------------------------------------------------------------------

const QSet<QString> &FigureRows::tables()
{
    static const QSet<QString> names{kSales, kSaleItems, kProducts, kRefunds};
    return names;
}

// Both windows have to be equal, not merely contained. The answer is also false after an apply
// that failed halfway, which tells the caller to load again.
bool FigureRows::covers(const QString &storeId, const FigureWindow &week, const FigureWindow &day) const
{
    return m_loaded && storeId == m_storeId && week == m_week && day == m_day;
}

void FigureRows::load(DashboardOps &figures, const QString &store, const FigureWindow &weekOf,
                      const FigureWindow &dayOf)
{
    AppDatabase &db = figures.database();
    // Copies first: the arguments may be this object's own members.
    const QString storeId = store;
    const FigureWindow week = weekOf;
    const FigureWindow day = dayOf;
    // The version is carried over the reset and raised twice, here and in readLowStock: 4 becomes
    // 6. Starting anew from the reset value could bring back a number already used.
    const quint64 version = m_lowStockVersion;
    *this = FigureRows{};
    m_lowStockVersion = version + 1;
    // Everything was read anew, so changes are not told apart by sale.
    m_touched.all = true;
    m_storeId = storeId;
    m_week = week;
    m_day = day;
    // Bounds in milliseconds, the unit of Sale::ms. The outer pair reaches kNeighbourSeconds
    // beyond the week on each side, the same stretch salesAroundWithRowids reads as its first
    // step.
    m_aroundFrom = week.from.addSecs(-DashboardOps::kNeighbourSeconds).toMSecsSinceEpoch();
    m_aroundTo = week.to.addSecs(DashboardOps::kNeighbourSeconds).toMSecsSinceEpoch();
    m_dayFrom = day.from.toMSecsSinceEpoch();
    m_dayTo = day.to.toMSecsSinceEpoch();
    for (auto &[rowid, row] : db.dashboard().salesAroundWithRowids(storeId, week))
        putSale(rowid, std::move(row));
    // Collected once all sales are in, because readLines looks each id up in m_sales and skips
    // those it does not find.
    QSet<QString> daySales;
    for (const Sale &sale : std::as_const(m_sales))
        if (inDay(sale.ms))
            daySales.insert(sale.row.id);
    readLines(db, daySales);
    m_refunded = db.sales().refundedSaleIds(storeId);
    for (const auto &[rowid, inStock] : db.dashboard().stockStates(storeId))
        setStock(rowid, true, inStock);
    // Made before the low stock query so that the query can use it; when the index exists already
    // this changes nothing.
    indexLowStock(db);
    readLowStock(db);
    // Set last, after every read went through.
    m_loaded = true;
}

// Gives 0 for a product that was not looked up as well as for one without an active cost; the
// caller cannot tell these apart.
qint64 FigureRows::costPrice(const QString &productId) const
{
    const auto it = m_costs.constFind(productId);
    return it == m_costs.cend() ? 0 : it->cost.value_or(0);
}

// A rowid of 0 marks a product that was looked up and not found. The pointer leads into m_names,
// so it should not be held across a load or apply.
const FigureRows::ProductNames *FigureRows::productNames(const QString &productId) const
{
    const auto it = m_names.constFind(productId);
    return it == m_names.cend() || it->rowid == 0 ? nullptr : &*it;
}

void FigureRows::readLowStock(AppDatabase &db)
{
    DashboardOps::LowStockHead head = db.dashboard().lowStockHead(m_storeId, kLowStockHead);
    m_lowHead = std::move(head.rows);
    m_lowCount = head.count;
    // Raised at each read, even when the same rows and count came back.
    ++m_lowStockVersion;
}

// Tests the row's id and its trimmed remote id, the same two ways in which salesNamed finds the
// rows of a key. A blank remote id names nothing.
bool FigureRows::namesAKeptSale(const LocalSale &row) const
{
    if (m_windowKeys.contains(row.id))
        return true;
    if (row.remoteId) {
        const QString remote = row.remoteId->trimmed();
        if (!remote.isEmpty() && m_windowKeys.contains(remote))
            return true;
    }
    return false;
}

// Replaces whatever was kept for the sale. As dropSale also removes the sale's lines, a sale of
// the day needs readLines afterwards.
void FigureRows::putSale(qint64 rowid, LocalSale row)
{
    // Two drops, as either half may be taken: the same id may have been kept at another rowid, and
    // another id may have been kept at this rowid.
    dropSale(row.id);
    dropSaleAt(rowid);
    Sale sale;
    sale.rowid = rowid;
    // Key and time are taken before the row is moved into the sale, and the id is copied because
    // the sale itself is moved below.
    sale.key = SaleDedup::canonicalKey(row);
    sale.ms = row.recordedAt.toMSecsSinceEpoch();
    sale.row = std::move(row);
    const QString id = sale.row.id;
    if (sale.key) {
        m_groups[*sale.key].append(id);
        // m_windowKeys counts the sales of the window per key. Rows outside it join the group but
        // not the count, so they cannot keep one another in.
        if (inWindow(sale.ms))
            ++m_windowKeys[*sale.key];
    } else {
        m_keyless.insert(id);
    }
    m_saleAt.insert(rowid, id);
    m_sales.insert(id, std::move(sale));
    m_touched.sales.insert(id);
}

// Undoes each entry putSale made, so the two have to be changed together. An unknown id does
// nothing and is not marked as touched.
void FigureRows::dropSale(const QString &id)
{
    const auto it = m_sales.find(id);
    if (it == m_sales.end())
        return;
    if (it->key) {
        auto group = m_groups.find(*it->key);
        if (group != m_groups.end()) {
            group->removeOne(id);
            if (group->isEmpty())
                m_groups.erase(group);
        }
        if (inWindow(it->ms)) {
            auto count = m_windowKeys.find(*it->key);
            // The key goes with its last sale in the window: of two sales, the first drop takes
            // the count from 2 to 1 and the second to 0, which removes it.
            if (count != m_windowKeys.end() && --*count <= 0)
                m_windowKeys.erase(count);
        }
    } else {
        m_keyless.remove(id);
    }
    m_saleAt.remove(it->rowid);
    m_sales.erase(it);
    dropLines(id);
    m_touched.sales.insert(id);
}

void FigureRows::dropSaleAt(qint64 rowid)
{
    const auto at = m_saleAt.constFind(rowid);
    if (at == m_saleAt.cend())
        return;
    // Has to be a copy: dropSale takes the id by reference and removes the very m_saleAt entry it
    // would refer to.
    const QString id = *at;
    const auto it = m_sales.constFind(id);
    // The sale goes when it is still kept at this rowid; if it sits at another one by now, just
    // the stale entry is removed.
    if (it != m_sales.cend() && it->rowid == rowid)
        dropSale(id);
    else
        m_saleAt.remove(rowid);
}

void FigureRows::dropLines(const QString &saleId)
{
    const auto it = m_dayLines.find(saleId);
    if (it == m_dayLines.end())
        return;
    // A line may have been read under another sale since. Its m_lineSale entry then names the new
    // owner and has to stay.
    for (const LocalSaleItem &line : std::as_const(*it))
        if (m_lineSale.value(line.id) == saleId)
            m_lineSale.remove(line.id);
    m_dayLines.erase(it);
    // Rowids of its lines left in m_lineSaleAt only name a sale to read again.
}

// Reads the lines of these sales again from the table. Old lines are dropped for all of them
// first, so a sale that has left the day ends up with none.
void FigureRows::readLines(AppDatabase &db, const QSet<QString> &saleIds)
{
    if (saleIds.isEmpty())
        return;
    for (const QString &id : saleIds) {
        dropLines(id);
        m_touched.sales.insert(id);
    }
    QStringList ids;
    for (const QString &id : saleIds) {
        const auto sale = m_sales.constFind(id);
        if (sale != m_sales.cend() && inDay(sale->ms)) {
            ids << id;
            // The empty entry goes in before the read, so a sale of the day without lines is still
            // known to m_dayLines, which leftBy checks.
            m_dayLines.insert(id, {});
        }
    }
    QList<LocalSaleItem> read;
    // Sales a line read here moved from (its rowid or its id was theirs): read again.
    QSet<QString> left;
    // Picks out a former owner that still holds kept lines and is not in this round. If the line
    // at rowid 7 was kept under sale A and now belongs to B, A still holds the old copy and has to
    // be read again.
    const auto leftBy = [&](const QString &owner, const QString &saleId) {
        if (!owner.isEmpty() && owner != saleId && !saleIds.contains(owner) && m_dayLines.contains(owner))
            left.insert(owner);
    };
    for (auto &[rowid, line] : db.dashboard().saleLinesWithRowids(ids)) {
        // The old owners are asked for before the two inserts below overwrite them.
        leftBy(m_lineSaleAt.value(rowid), line.saleId);
        leftBy(m_lineSale.value(line.id), line.saleId);
        m_lineSaleAt.insert(rowid, line.saleId);
        m_lineSale.insert(line.id, line.saleId);
        m_linesRead.insert(rowid);
        read.append(line);
        m_dayLines[line.saleId].append(std::move(line));
    }
    lookUpCosts(db, read);
    lookUpNames(db, read);
    // Reads the former owners in another round; the recursion ends when a round finds none and
    // passes an empty set.
    readLines(db, left);
}

// Looks up a product's cost where the line has none of its own. A miss is stored too, as a Cost
// without a value, so the product is asked for once and putProduct can fill it in later.
void FigureRows::lookUpCosts(AppDatabase &db, const QList<LocalSaleItem> &lines)
{
    for (const LocalSaleItem &line : lines) {
        if (line.costPrice > 0 || m_costs.contains(line.productId))
            continue;
        Cost cost;
        if (const auto found = db.dashboard().activeProductCost(m_storeId, line.productId)) {
            cost.rowid = found->first;
            cost.cost = found->second;
            // Remembers which product sits at the rowid, so that a deletion, which announces a
            // rowid alone, can be traced back to it.
            m_productAt.insert(found->first, line.productId);
        }
        m_costs.insert(line.productId, cost);
    }
}

// Works like lookUpCosts, but for each line with a product id, whatever its cost; a miss is stored
// as empty ProductNames.
void FigureRows::lookUpNames(AppDatabase &db, const QList<LocalSaleItem> &lines)
{
    for (const LocalSaleItem &line : lines) {
        if (line.productId.isEmpty() || m_names.contains(line.productId))
            continue;
        const std::optional<ProductNames> found = db.dashboard().productNames(m_storeId, line.productId);
        if (found)
            m_productAt.insert(found->rowid, line.productId);
        m_names.insert(line.productId, found.value_or(ProductNames{}));
    }
}

// Updates names and costs that were looked up before and adds no new entries to either, so
// products that no line asked for take no room there.
void FigureRows::putProduct(qint64 rowid, const LocalProduct &row)
{
    m_productAt.insert(rowid, row.id);
    if (const auto names = m_names.find(row.id); names != m_names.end())
        *names = row.storeId == m_storeId ? ProductNames{rowid, row.customName, row.globalNameEn, row.globalNameFr}
                                          : ProductNames{};
    const auto cost = m_costs.find(row.id);
    if (cost != m_costs.end()) {
        cost->rowid = rowid;
        // The same rule as activeProductCost. A cost going from 300 to 350, or to none because the
        // product became inactive, touches everything, as any kept line may rely on it; an equal
        // cost touches nothing.
        const auto now = row.storeId == m_storeId && row.isActive ? std::optional<qint64>(row.costPrice) : std::nullopt;
        if (now != cost->cost)
            m_touched.all = true;
        cost->cost = now;
    }
}

// Clears an entry if it still belongs to this rowid. When a product was replaced and moved from
// rowid 5 to 9, putProduct has set 9 already, so dropping 5 leaves its names and cost alone.
void FigureRows::dropProductAt(qint64 rowid)
{
    const auto at = m_productAt.constFind(rowid);
    if (at == m_productAt.cend())
        return;
    const QString id = *at;
    m_productAt.remove(rowid);
    if (const auto names = m_names.find(id); names != m_names.end() && names->rowid == rowid)
        *names = ProductNames{};
    const auto cost = m_costs.find(id);
    if (cost != m_costs.end() && cost->rowid == rowid && cost->cost) {
        cost->cost.reset();
        m_touched.all = true;
    }
}

void FigureRows::readSales(AppDatabase &db, const QSet<qint64> &rowids)
{
    QSet<QString> linesToRead;
    QSet<QString> keysToFollow;
    // Starts with all rowids and loses each one found; what remains was deleted from the table.
    QSet<qint64> gone = rowids;
    QList<std::pair<qint64, LocalSale>> outside;
    for (auto &[rowid, row] : db.dashboard().salesAt(rowids)) {
        gone.remove(rowid);
        if (row.storeId != m_storeId) {
            dropSaleAt(rowid);
            dropSale(row.id);
            continue;
        }
        const qint64 ms = row.recordedAt.toMSecsSinceEpoch();
        if (!inWindow(ms)) {
            // Put aside until the window's rows are up to date, because namesAKeptSale depends on
            // the keys those rows leave behind. Judged at once, a row could be dropped just before
            // the sale it names arrives.
            outside.append({rowid, std::move(row)});
            continue;
        }
        const QString id = row.id;
        putSale(rowid, std::move(row));
        const Sale &sale = m_sales[id];
        if (sale.key)
            keysToFollow.insert(*sale.key);
        if (inDay(sale.ms))
            linesToRead.insert(id);
    }
    for (const qint64 rowid : std::as_const(gone))
        dropSaleAt(rowid);
    // A row outside the window stays only while it names a sale of the window.
    for (auto &[rowid, row] : outside) {
        if (namesAKeptSale(row)) {
            putSale(rowid, std::move(row));
        } else {
            dropSaleAt(rowid);
            dropSale(row.id);
        }
    }
    // The other rows of each sale of the window that changed.
    for (const QString &key : std::as_const(keysToFollow)) {
        for (auto &[rowid, row] : db.dashboard().salesNamed(m_storeId, key)) {
            const auto kept = m_sales.constFind(row.id);
            if (kept != m_sales.cend() && kept->rowid == rowid)
                continue;
            // Rows inside the window come in through load or through their own announced rowid, so
            // just those outside it are added here.
            if (!inWindow(row.recordedAt.toMSecsSinceEpoch()))
                putSale(rowid, std::move(row));
        }
    }
    // Comes last, as putSale above dropped the lines of these sales.
    readLines(db, linesToRead);
}

// Marks the sales whose lines have to be read again: the line's owner now, its owner under the
// same id and its owner at the same rowid. The set may hold sales that are not kept; apply filters
// them.
void FigureRows::readSaleLines(AppDatabase &db, const QSet<qint64> &rowids, QSet<QString> &dirty)
{
    QSet<qint64> gone = rowids;
    for (const auto &[rowid, id, saleId] : db.dashboard().saleLineOwnersAt(rowids)) {
        gone.remove(rowid);
        dirty.insert(saleId);
        // A line replaced under its id may have moved from another sale.
        const auto before = m_lineSale.constFind(id);
        if (before != m_lineSale.cend())
            dirty.insert(*before);
        const auto at = m_lineSaleAt.constFind(rowid);
        if (at != m_lineSaleAt.cend())
            dirty.insert(*at);
    }
    for (const qint64 rowid : std::as_const(gone)) {
        const auto at = m_lineSaleAt.constFind(rowid);
        // A deleted line has no row left to name its sale, so m_lineSaleAt is the one way back to
        // it.
        if (at != m_lineSaleAt.cend()) {
            dirty.insert(*at);
            m_lineSaleAt.remove(rowid);
        }
    }
}

// Takes the old state out of the count before adding the new one, so repeated calls do not count a
// product twice. Selling out takes 1 off and adds 0; a product no longer stocked is just taken
// out.
void FigureRows::setStock(qint64 rowid, bool stocked, bool inStock)
{
    const auto kept = m_stock.find(rowid);
    if (kept != m_stock.end()) {
        m_inStock -= *kept ? 1 : 0;
        m_stock.erase(kept);
    }
    if (!stocked)
        return;
    m_stock.insert(rowid, inStock);
    m_inStock += inStock ? 1 : 0;
}

void FigureRows::readProducts(AppDatabase &db, const QSet<qint64> &rowids)
{
    QSet<qint64> gone = rowids;
    for (const auto &[rowid, row] : db.dashboard().productsAt(rowids)) {
        gone.remove(rowid);
        setStock(rowid, row.storeId == m_storeId && !row.deletedAt && row.tracksStock, row.quantity > 0);
        // A row now at a rowid another product had: that product's entry goes first.
        const auto at = m_productAt.constFind(rowid);
        if (at != m_productAt.cend() && *at != row.id)
            dropProductAt(rowid);
        putProduct(rowid, row);
    }
    for (const qint64 rowid : std::as_const(gone)) {
        dropProductAt(rowid);
        setStock(rowid, false, false);
    }
    // Read as a whole after any product change, since one row can alter both the count and which
    // products are at the head.
    readLowStock(db);
}

void FigureRows::apply(DashboardOps &figures, const QSet<QString> &tables, const QHash<QString, QSet<qint64>> &rows)
{
    AppDatabase &db = figures.database();
    if (!m_loaded)
        throw DatabaseError(QStringLiteral("the figure rows were not read"));
    for (const QString &table : {kSales, kSaleItems, kProducts}) {
        // A table announced without rowids could have changed anywhere, so everything is read
        // again. Refunds are left out of this test because they are read whole below in any case.
        if (tables.contains(table) && !rows.contains(table)) {
            load(figures, m_storeId, m_week, m_day);
            return;
        }
    }
    // If a read throws, the rows may be half updated. They then stay marked as not loaded: covers
    // says no and the next apply throws until load has run.
    m_loaded = false; // until every read below went through
    m_linesRead.clear();
    // Sales come first, because readLines decides by m_sales and the sale's time which lines to
    // keep.
    if (const auto sales = rows.constFind(kSales); sales != rows.cend())
        readSales(db, *sales);
    if (const auto lines = rows.constFind(kSaleItems); lines != rows.cend()) {
        // Lines read with their sales above are up to date already.
        QSet<qint64> rest = *lines;
        // readLines recorded the rowids it read in m_linesRead; taking them out saves reading the
        // same sales twice.
        rest.subtract(m_linesRead);
        QSet<QString> dirty;
        readSaleLines(db, rest, dirty);
        QSet<QString> daySales;
        for (const QString &id : std::as_const(dirty))
            if (m_sales.contains(id))
                daySales.insert(id);
        readLines(db, daySales);
    }
    if (const auto products = rows.constFind(kProducts); products != rows.cend())
        readProducts(db, *products);
    if (tables.contains(kRefunds)) {
        QSet<QString> refunded = db.sales().refundedSaleIds(m_storeId);
        // The refunded set is compared as a whole, so a write to the refunds table that leaves it
        // equal touches nothing.
        if (refunded != m_refunded)
            m_touched.all = true;
        m_refunded = std::move(refunded);
    }
    m_loaded = true;
}
