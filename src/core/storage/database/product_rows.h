#pragma once

// The one read of product list rows shared by the operations that hand a store's catalogue to
// a screen (the sale screen's tiles, the product list): the columns in a fixed order, read by
// position into a ProductModel.

#include "core/models/product_model.h"

#include <QString>

class RowReader;

namespace ProductRows {

// "id, custom_name, global_name_en, global_name_fr, cost_price, selling_price, min_price,
// quantity, low_stock_threshold, tracks_stock, category, unit, image_url, image_public_id":
// what a tile or a cart line shows.
QString tileColumns();
constexpr int kTileColumnCount = 14;

// A product of the store from the tile columns at positions 0-13 (active, bulk quantity 1).
ProductModel readTile(const RowReader &row, const QString &storeId);

} // namespace ProductRows
