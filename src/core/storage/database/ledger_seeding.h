#pragma once

// The ledger of many products brought into line with quantities that came from outside it (a
// download of the catalogue) at once: what StockLedgerOps::seedOpeningBalance does for one
// product, with one statement for a few hundred products instead of two reads and a write
// each. Kept out of the operations' header so that the many files that include it do not
// depend on this.

#include <QList>
#include <QString>

class AppDatabase;

namespace LedgerSeeding {

struct Seed {
    QString productId;
    qint64 quantity = 0;
    QString storeId;
};

// For each seed in order, the rows seedOpeningBalance(productId, quantity, storeId) would write:
// an "opening" movement for a product without movements, else a "reconcile" movement of the
// difference; "synced", never queued, the quantities left alone. A seed whose values are
// refused is logged and skipped alone; a batch the database refuses is written product by
// product, so that only the products it cannot bring into line are logged and skipped. Joins
// the caller's transaction.
void seedOpeningBalances(AppDatabase &db, const QList<Seed> &seeds);

} // namespace LedgerSeeding
