/*
 * Reduces a list of sale rows to one row per known sale. Rows with a key compete for one slot per
 * key; rows without one wait until the winners are settled, then are dropped if they mirror a
 * winner. The result is sorted only at the end, so the two groups mix by time.
 */
#include "core/utils/sale_deduplication.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace SaleDedup {

namespace {

bool isPending(const LocalSale &row)
{
    return row.syncStatus.startsWith(QLatin1String("pending"));
}

} // namespace

std::optional<QString> canonicalKey(const LocalSale &row)
{
    // A blank remote id falls through to the status test, so a synced row can still be keyed by
    // its own id.
    if (row.remoteId) {
        const QString remote = row.remoteId->trimmed();
        if (!remote.isEmpty())
            return remote;
    }
    if (row.syncStatus == QLatin1String("synced")) {
        const QString id = row.id.trimmed();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

bool preferCandidate(const LocalSale &candidate, const LocalSale &current, const QString &key)
{
    // A row written on the device that has since received its server id.
    auto carries = [&key](const LocalSale &r) { return r.remoteId && r.remoteId->trimmed() == key && r.id != key; };
    // For key "42", a row with id "sale_1" and remote id "42" wins over the row whose own id is
    // "42", whatever their dates or upload states.
    const bool candidateCarries = carries(candidate);
    if (candidateCarries != carries(current))
        return candidateCarries;
    const bool candidatePending = isPending(candidate);
    // The comparison is strict, so equal times keep the current row.
    if (candidatePending == isPending(current))
        return candidate.recordedAt > current.recordedAt;
    return !candidatePending;
}

bool looksLikeLegacyMirror(const LocalSale &row, const QList<LocalSale> &kept)
{
    if (row.remoteId || row.syncStatus == QLatin1String("synced") || !row.id.startsWith(QLatin1String("sale_")))
        return false;
    const QString seller = row.salespersonId.value_or(QString());
    const qint64 rowMs = row.recordedAt.toMSecsSinceEpoch();
    for (const LocalSale &k : kept) {
        // The caller adds keyless rows to `kept` as it goes; skipping them keeps two unsent sales
        // with equal amounts from cancelling each other.
        if (!canonicalKey(k))
            continue;
        if (k.salespersonId.value_or(QString()) != seller || k.grandTotal != row.grandTotal ||
            k.subtotal != row.subtotal || k.discountAmount != row.discountAmount)
            continue;
        // Whole seconds apart, the fraction dropped toward zero.
        const qint64 apart = (rowMs - k.recordedAt.toMSecsSinceEpoch()) / 1000;
        // A gap of 30.9 s counts as 30 and matches; 31.0 s does not. The row may be earlier or
        // later than the kept one.
        if (apart >= -30 && apart <= 30)
            return true;
    }
    return false;
}

} // namespace SaleDedup

QList<LocalSale> dedupeSalesForMetrics(const QList<LocalSale> &sales)
{
    if (sales.size() < 2)
        return sales;
    // QHash has no order of its own, so first meetings are listed here. A row that replaces
    // another takes over its place, which decides ties in the final sort.
    QStringList order;
    QHash<QString, LocalSale> byKey;
    QList<LocalSale> keyless;
    for (const LocalSale &row : sales) {
        const std::optional<QString> key = SaleDedup::canonicalKey(row);
        if (!key) {
            keyless.append(row);
            continue;
        }
        auto it = byKey.find(*key);
        if (it == byKey.end()) {
            order.append(*key);
            byKey.insert(*key, row);
        } else if (SaleDedup::preferCandidate(row, *it, *key)) {
            *it = row;
        }
    }
    QList<LocalSale> result;
    result.reserve(order.size() + keyless.size());
    for (const QString &key : std::as_const(order))
        result.append(byKey.value(key));
    // Runs after the winners are in `result`, so a mirror is recognised even when it came before
    // its sale in the input.
    for (const LocalSale &row : std::as_const(keyless))
        if (!SaleDedup::looksLikeLegacyMirror(row, result))
            result.append(row);
    std::stable_sort(result.begin(), result.end(),
                     [](const LocalSale &a, const LocalSale &b) { return a.recordedAt > b.recordedAt; });
    return result;
}
