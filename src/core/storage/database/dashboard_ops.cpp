#include "core/storage/database/dashboard_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/utils/sale_deduplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace {

const QString kSales = QStringLiteral("local_sales");
const QString kSaleItems = QStringLiteral("local_sale_items");
const QString kProducts = QStringLiteral("local_products");

// A list of texts as one bound JSON array, read back with json_each.
QString jsonList(const QStringList &values)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

QVariant seconds(const QDateTime &t)
{
    return TypedValue::bindDateTime(t);
}

} // namespace

QList<LocalSale> DashboardOps::salesAround(const QString &storeId, const FigureWindow &window)
{
    AppDatabase &db = database();
    const QDateTime from = window.from.addSecs(-kNeighbourSeconds);
    const QDateTime to = window.to.addSecs(kNeighbourSeconds);
    QList<LocalSale> rows =
        localSales(db).select(QStringLiteral("\"store_id\" = ? AND \"recorded_at\" >= ? AND \"recorded_at\" < ?"),
                              {storeId, seconds(from), seconds(to)});
    QSet<QString> ids;
    QStringList keys;
    for (const LocalSale &row : std::as_const(rows)) {
        ids.insert(row.id);
        if (const auto key = SaleDedup::canonicalKey(row))
            keys << *key;
    }
    if (!keys.isEmpty()) {
        // The other rows of the same sales: by id or by remote id (trimmed, as the key is), each
        // found through its own index; rows of the stretch read above are not read again.
        const QString list = jsonList(keys);
        const QString outside =
            QStringLiteral(" AND +\"store_id\" = ?1 AND NOT (\"recorded_at\" >= ?3 AND \"recorded_at\" < ?4)");
        const QString partnersSql =
            TypedSql::selectStatement(LocalSalesTable(),
                                      QStringLiteral("\"id\" IN (SELECT value FROM json_each(?2))") + outside, {}) +
            QStringLiteral(" UNION ALL ") +
            TypedSql::selectStatement(
                LocalSalesTable(), QStringLiteral("trim(\"remote_id\") IN (SELECT value FROM json_each(?2))") + outside,
                {});
        QList<LocalSale> partners;
        db.readRows(partnersSql, {storeId, list, seconds(from), seconds(to)},
                    [&partners](const RowReader &r) { partners.append(LocalSale::fromReader(r)); });
        for (const LocalSale &row : partners) {
            if (!ids.contains(row.id)) {
                ids.insert(row.id);
                rows.append(row);
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LocalSale &a, const LocalSale &b) { return a.recordedAt > b.recordedAt; });
    return rows;
}

OpsWatch<QList<LocalSale>> DashboardOps::watchSalesAround(const QString &storeId, FigureWindowSource window,
                                                          QObject *parent)
{
    return OpsWatch<QList<LocalSale>>(
        database(), {kSales}, [this, storeId, window = std::move(window)] { return salesAround(storeId, window()); },
        parent);
}

QHash<QString, QList<LocalSaleItem>> DashboardOps::saleItemsOf(const QStringList &saleIds)
{
    QHash<QString, QList<LocalSaleItem>> bySale;
    if (saleIds.isEmpty())
        return bySale;
    const QList<LocalSaleItem> lines = localSaleItems(database())
                                           .select(QStringLiteral("\"sale_id\" IN (SELECT value FROM json_each(?))"),
                                                   {jsonList(saleIds)}, QStringLiteral("rowid"));
    for (const LocalSaleItem &line : lines)
        bySale[line.saleId].append(line);
    return bySale;
}

QList<LocalProduct> DashboardOps::lowStockProducts(const QString &storeId)
{
    return localProducts(database())
        .select(QStringLiteral("\"store_id\" = ? AND \"is_active\" = 1 AND \"deleted_at\" IS NULL "
                               "AND \"tracks_stock\" = 1 AND \"low_stock_threshold\" >= \"quantity\""),
                {storeId}, QStringLiteral("\"updated_at\" DESC, rowid DESC"));
}

QHash<QString, qint64> DashboardOps::costPricesOfSoldProducts(const QString &storeId, const FigureWindow &window)
{
    QHash<QString, qint64> costs;
    // Walked from the window's sales (by store and time), through their lines, to each product
    // by its id: the store's whole catalogue is never scanned.
    database().readRows(
        QStringLiteral("SELECT DISTINCT p.id AS id, p.cost_price AS cost FROM local_sales s "
                       "CROSS JOIN local_sale_items i ON i.sale_id = s.id "
                       "CROSS JOIN local_products p ON p.id = i.product_id "
                       "WHERE s.store_id = ?1 AND s.recorded_at >= ?2 AND s.recorded_at < ?3 AND i.cost_price <= 0 "
                       "AND p.store_id = ?1 AND p.is_active = 1"),
        {storeId, seconds(window.from), seconds(window.to)},
        [&costs](const RowReader &row) { costs.insert(row.text(0), row.integer(1)); });
    return costs;
}

FigureProducts DashboardOps::figureProducts(const QString &storeId, const FigureWindow &window)
{
    return FigureProducts{lowStockProducts(storeId), costPricesOfSoldProducts(storeId, window)};
}

OpsWatch<FigureProducts> DashboardOps::watchFigureProducts(const QString &storeId, FigureWindowSource window,
                                                           QObject *parent)
{
    // The low-stock list depends on the products alone: a change of the sales or their lines
    // (a sale, an upload marking it sent) reads the cost prices again and keeps the list.
    struct LowStock {
        bool stale = true;
        QList<LocalProduct> rows;
    };
    auto lowStock = std::make_shared<LowStock>();
    OpsWatch<FigureProducts> watch(
        database(), {kProducts, kSales, kSaleItems},
        [this, storeId, lowStock, window = std::move(window)] {
            if (lowStock->stale) {
                lowStock->rows = lowStockProducts(storeId);
                lowStock->stale = false;
            }
            return FigureProducts{lowStock->rows, costPricesOfSoldProducts(storeId, window())};
        },
        parent);
    QObject::connect(&database(), &AppDatabase::tablesChanged, watch.object(), [lowStock](const QSet<QString> &tables) {
        if (tables.isEmpty() || tables.contains(kProducts))
            lowStock->stale = true;
    });
    return watch;
}

qint64 DashboardOps::customersDebtTotal(const QString &storeId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT COALESCE(SUM(total_debt), 0) AS total FROM customers_table "
                                            "WHERE store_id = ? AND total_debt > 0"),
                             {storeId});
    return row ? row->value(QStringLiteral("total")).toLongLong() : 0;
}

OpsWatch<qint64> DashboardOps::watchCustomersDebtTotal(const QString &storeId, QObject *parent)
{
    return OpsWatch<qint64>(
        database(), {QStringLiteral("customers_table")}, [this, storeId] { return customersDebtTotal(storeId); },
        parent);
}

qint64 DashboardOps::pendingChangeTotal(const QString &storeId)
{
    const auto row =
        database().selectOne(QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS total FROM change_ious_table "
                                            "WHERE store_id = ? AND status = 'pending'"),
                             {storeId});
    return row ? row->value(QStringLiteral("total")).toLongLong() : 0;
}

OpsWatch<qint64> DashboardOps::watchPendingChangeTotal(const QString &storeId, QObject *parent)
{
    return OpsWatch<qint64>(
        database(), {QStringLiteral("change_ious_table")}, [this, storeId] { return pendingChangeTotal(storeId); },
        parent);
}
