#pragma once

// The product list's reads: the rows the inventory screen shows, and its first cards before
// the whole of it.

#include "core/models/product_model.h"

#include <QList>
#include <QString>
#include <QVariantList>

class AppDatabase;

namespace InventoryRows {

// The tile columns, the expiry date, the deletion, the sync state and the update time of the
// store's active products that `where` (appended to the store and active conditions, its
// values in `args`) picks, most recently updated first, then `tail` (a limit).
QList<ProductModel> read(AppDatabase &db, const QString &storeId, const QString &where = {}, const QString &tail = {},
                         const QVariantList &args = {});

// The first cards: the `limit` most recently updated active products that are not deleted,
// read by index, and the counts of the list's summary line over every active product of the
// store (deleted ones included).
struct FirstPage {
    QList<ProductModel> products;
    qsizetype total = 0;
    qsizetype low = 0; // tracked, above 0 and at most its threshold
    qsizetype out = 0; // tracked, 0 or below
};
FirstPage firstPage(AppDatabase &db, const QString &storeId, int limit);

} // namespace InventoryRows
