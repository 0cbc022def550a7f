#pragma once

// One row per real sale, before figures are counted. The local sales table can hold more than
// one row for one sale: rows that carry the same server id, and legacy mirror rows (a row under
// a local id beginning "sale_", never synced and without a remote id, that repeats a sale the
// server knows, recorded within 30 seconds of it). The day's figures, the charts, the reports
// and the takings per payment method all count sales through this routine.

#include "core/storage/database/tables.h"

#include <QList>
#include <QString>
#include <optional>

namespace SaleDedup {

// The id the server knows the row's sale by: the remote id trimmed when it is not blank, else
// the row's own id (trimmed) when the row is "synced"; none for any other row. Two rows with
// the same key are one sale.
std::optional<QString> canonicalKey(const LocalSale &row);

// Whether `candidate` replaces `current`, both rows of the sale `key`: first the row that
// carries `key` as a remote id other than its own id, then a row not waiting for upload, then
// the one recorded later; on a full tie the row met first stays.
bool preferCandidate(const LocalSale &candidate, const LocalSale &current, const QString &key);

// Whether the keyless `row` is a legacy mirror of one of the keyed rows in `kept`: no remote id
// at all (a blank one does not count as absent), not "synced", an id beginning "sale_", and a
// keyed row of the same salesperson (none reads as ""), grand total, subtotal and discount
// recorded at most 30 whole seconds away (fractions of a second dropped).
bool looksLikeLegacyMirror(const LocalSale &row, const QList<LocalSale> &kept);

} // namespace SaleDedup

// A new list holding every sale the server knows once (the preferred row of each key), then
// the keyless rows that are not legacy mirrors, newest recorded first (rows recorded at the same
// moment keep the order in which they were met). Refunded sales stay. Fewer than two rows come
// back as an unchanged copy. Reads nothing but its argument.
QList<LocalSale> dedupeSalesForMetrics(const QList<LocalSale> &sales);
