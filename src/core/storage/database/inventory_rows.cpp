/*
 * Reads one store's active products as list rows and builds the first page with its stock counts.
 * Both go to the same table: read joins the shared tile columns with four columns of its own and
 * turns each row into a model through ProductRows::readTile, while firstPage calls read with a
 * deletion filter and a limit, then runs a second query for the counts.
 */
#include "core/storage/database/inventory_rows.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/product_rows.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"

namespace InventoryRows {

QList<ProductModel> read(AppDatabase &db, const QString &storeId, const QString &where, const QString &tail,
                         const QVariantList &args)
{
    // These indexes follow the order of the extra columns in the SELECT below, right after the
    // tile columns. Adding or moving a column there means changing them too.
    constexpr int kExpiry = ProductRows::kTileColumnCount, kDeleted = kExpiry + 1, kStatus = kExpiry + 2,
                  kUpdated = kExpiry + 3;
    // A NULL column becomes an empty optional, so "no date" stays distinct from a stored 0, which
    // is the start of 1970.
    const auto seconds = [](const RowReader &row, int column) -> std::optional<QDateTime> {
        if (row.isNull(column))
            return std::nullopt;
        return QDateTime::fromSecsSinceEpoch(row.integer(column));
    };
    QList<ProductModel> products;
    // The fragments are joined as they are, so `where` must begin with " AND" and `tail` with a
    // space. Placeholders bind in text order: the store id, then the values of `where`, then those
    // of `tail`. The rowid settles the order of rows updated in the same second.
    RawSql(db).readRows(QStringLiteral("SELECT ") + ProductRows::tileColumns() +
                            QStringLiteral(", expiry_date, deleted_at, sync_status, updated_at FROM local_products "
                                           "WHERE store_id = ? AND is_active = 1") +
                            where + QStringLiteral(" ORDER BY updated_at DESC, rowid DESC") + tail,
                        QVariantList{storeId} + args, [&](const RowReader &row) {
                            ProductModel p = ProductRows::readTile(row, storeId);
                            p.expiryDate = row.optText(kExpiry);
                            p.deletedAt = seconds(row, kDeleted);
                            p.syncStatus = row.optText(kStatus);
                            p.updatedAt = seconds(row, kUpdated);
                            products.append(std::move(p));
                        });
    return products;
}

FirstPage firstPage(AppDatabase &db, const QString &storeId, int limit)
{
    FirstPage page;
    // SQLite takes a negative LIMIT as no limit, so a negative value is raised to 0 and yields no
    // products.
    page.products =
        read(db, storeId, QStringLiteral(" AND deleted_at IS NULL"), QStringLiteral(" LIMIT ?"), {qMax(0, limit)});
    // Each condition is worth 1 or 0, so SUM counts the matching rows; over no rows SUM is NULL,
    // which COALESCE turns into 0. With a threshold of 5, a tracked quantity of 5 is low, 6 is
    // neither and 0 is out.
    RawSql(db).readRows(
        QStringLiteral("SELECT COUNT(*), "
                       "COALESCE(SUM(tracks_stock <> 0 AND quantity > 0 AND quantity <= low_stock_threshold), 0), "
                       "COALESCE(SUM(tracks_stock <> 0 AND quantity <= 0), 0) "
                       "FROM local_products WHERE store_id = ? AND is_active = 1"),
        {storeId}, [&](const RowReader &row) {
            page.total = row.integer(0);
            page.low = row.integer(1);
            page.out = row.integer(2);
        });
    return page;
}

} // namespace InventoryRows
