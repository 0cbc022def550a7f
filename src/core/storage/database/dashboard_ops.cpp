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
        // The other rows of the same sales: by remote id (trimmed, as the key is) or by id.
        const QString list = jsonList(keys);
        const QList<LocalSale> partners = localSales(db).select(
            QStringLiteral("\"store_id\" = ? AND (trim(\"remote_id\") IN (SELECT value FROM json_each(?)) "
                           "OR \"id\" IN (SELECT value FROM json_each(?)))"),
            {storeId, list, list});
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
    const QList<QVariantMap> rows = database().select(
        QStringLiteral("SELECT p.id AS id, p.cost_price AS cost FROM local_products p "
                       "WHERE p.store_id = ? AND p.is_active = 1 AND p.id IN ("
                       "SELECT i.product_id FROM local_sales s JOIN local_sale_items i ON i.sale_id = s.id "
                       "WHERE s.store_id = ? AND s.recorded_at >= ? AND s.recorded_at < ? AND i.cost_price <= 0)"),
        {storeId, storeId, seconds(window.from), seconds(window.to)});
    QHash<QString, qint64> costs;
    for (const QVariantMap &row : rows)
        costs.insert(row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("cost")).toLongLong());
    return costs;
}

FigureProducts DashboardOps::figureProducts(const QString &storeId, const FigureWindow &window)
{
    return FigureProducts{lowStockProducts(storeId), costPricesOfSoldProducts(storeId, window)};
}

OpsWatch<FigureProducts> DashboardOps::watchFigureProducts(const QString &storeId, FigureWindowSource window,
                                                           QObject *parent)
{
    return OpsWatch<FigureProducts>(
        database(), {kProducts, kSales, kSaleItems},
        [this, storeId, window = std::move(window)] { return figureProducts(storeId, window()); }, parent);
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
