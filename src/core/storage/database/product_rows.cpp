/*
 * Pairs the column list of a product query with the code that reads those columns back, so a query
 * must select tileColumns() first and unchanged for readTile to find its values by position.
 */
#include "core/storage/database/product_rows.h"

#include "core/storage/database/row_reader.h"

namespace ProductRows {

QString tileColumns()
{
    return QStringLiteral("id, custom_name, global_name_en, global_name_fr, cost_price, selling_price, min_price, "
                          "quantity, low_stock_threshold, tracks_stock, category, unit, image_url, image_public_id");
}

ProductModel readTile(const RowReader &row, const QString &storeId)
{
    ProductModel p;
    p.id = row.text(0);
    p.storeId = storeId;
    p.customName = row.optText(1);
    p.globalNameEn = row.optText(2);
    p.globalNameFr = row.optText(3);
    p.costPrice = row.integer(4);
    p.sellingPrice = row.integer(5);
    p.minPrice = row.optInteger(6);
    p.quantity = row.integer(7);
    p.lowStockThreshold = row.integer(8);
    p.tracksStock = row.boolean(9);
    p.category = row.optText(10);
    p.unit = row.optText(11);
    p.imageUrl = row.optText(12);
    p.imagePublicId = row.optText(13);
    // Neither value is among the columns: "active" holds only when the query itself filters on
    // is_active, as SalesOps::sellableProducts does.
    p.isActive = true;
    p.bulkQuantity = 1;
    return p;
}

} // namespace ProductRows
