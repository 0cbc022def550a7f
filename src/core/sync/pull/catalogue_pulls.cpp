// The pulls of the store's catalogue: products (paged, merged with the device's own rows) and
// services.
#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

#include <QSet>

using namespace PullValue;

namespace SyncPull {

namespace {

// A product row of the store under the chosen local id. Strict keys throw PullError.
LocalProductsCompanion productFromServer(const QJsonObject &row, const QString &localId, const QString &serverId,
                                         const QString &storeId, const QDateTime &now)
{
    LocalProductsCompanion p;
    p.id = localId;
    p.storeId = storeId;
    p.customName = textOnly(row, "customName");
    p.costPrice = toInt(row.value(QStringLiteral("costPrice")));
    p.sellingPrice = toInt(row.value(QStringLiteral("sellingPrice")));
    p.quantity = toInt(row.value(QStringLiteral("quantity")));
    p.lowStockThreshold = toInt(row.value(QStringLiteral("lowStockThreshold")), 5);
    p.tracksStock = boolOnly(row, "tracksStock").value_or(true);
    p.category = textOnly(row, "category");
    p.unit = textOnly(row, "unit");
    p.globalNameEn = textOnly(row, "globalNameEn");
    p.globalNameFr = textOnly(row, "globalNameFr");
    p.imageUrl = textOnly(row, "imageUrl");
    p.isActive = boolOnly(row, "isActive").value_or(true);
    p.remoteId = std::optional<QString>(serverId);
    p.syncStatus = QStringLiteral("synced");
    // Times are only stored (as instants): read without the turn into local time.
    p.deletedAt = instant(row.value(QStringLiteral("deletedAt")));
    p.createdAt = instant(row.value(QStringLiteral("createdAt"))).value_or(now);
    p.updatedAt = instant(row.value(QStringLiteral("updatedAt"))).value_or(now);
    // Fields the server may leave out keep their stored values when it does.
    if (row.contains(QStringLiteral("globalProductId")))
        p.globalProductId = textOnly(row, "globalProductId");
    if (row.contains(QStringLiteral("minPrice")))
        p.minPrice = isAbsent(row.value(QStringLiteral("minPrice")))
                         ? std::optional<qint64>()
                         : std::optional<qint64>(toInt(row.value(QStringLiteral("minPrice"))));
    if (row.contains(QStringLiteral("imagePublicId")))
        p.imagePublicId = textOnly(row, "imagePublicId");
    if (row.contains(QStringLiteral("expiryDate")))
        p.expiryDate = asText(row.value(QStringLiteral("expiryDate")));
    return p;
}

// The store's local products by the server row they stand for, and those made on the device
// that the server does not know yet.
struct LocalCatalogue {
    QHash<QString, QList<LocalProduct>> byServerId;
    QSet<QString> deviceOnlyIds;
};

LocalCatalogue readLocalCatalogue(const Pull &pull)
{
    LocalCatalogue local;
    for (const LocalProduct &p : storeRows<LocalProductsTable>(pull)) {
        const QString key = linkKey(p.remoteId, p.id, p.syncStatus);
        if (key.isEmpty())
            local.deviceOnlyIds.insert(p.id);
        else
            local.byServerId[key].append(p);
    }
    return local;
}

// What the pulled products change locally.
struct ProductMerge {
    QHash<QString, LocalProductsCompanion> written; // synced rows, by local id
    QHash<QString, LocalProduct> pendingWritten;    // rows waiting for upload, by local id
    QList<QString> order;                           // local ids in the order they were pulled
    QSet<QString> duplicates;                       // synced rows that another row stands in for

    bool isEmpty() const { return written.isEmpty() && pendingWritten.isEmpty() && duplicates.isEmpty(); }
};

ProductMerge mergeProducts(const LocalCatalogue &local, const QList<QJsonArray> &pages, const Pull &pull)
{
    ProductMerge merge;
    QSet<QString> seen;
    const QDateTime now = pull.now();
    for (const QJsonArray &page : pages) {
        forEachServerRow(page, [&](const QJsonObject &row, const QString &serverId) {
            const QList<LocalProduct> candidates = local.byServerId.value(serverId);
            if (candidates.isEmpty() && local.deviceOnlyIds.contains(serverId))
                return; // a device-made row under the same id stays untouched
            // Pending first: the device's own row keeps its edits.
            const auto canonical = pickCanonical(candidates, serverId, true, &LocalProduct::updatedAt);
            const QString localId = canonical ? canonical->id : serverId;
            if (canonical && candidates.size() > 1)
                for (const LocalProduct &other : candidates)
                    if (other.id != canonical->id && other.syncStatus == QLatin1String("synced"))
                        merge.duplicates.insert(other.id);

            const LocalProductsCompanion built = productFromServer(row, localId, serverId, pull.storeId, now);
            if (!seen.contains(localId)) {
                seen.insert(localId);
                merge.order.append(localId);
            }
            if (canonical && isPending(canonical->syncStatus)) {
                const QDateTime updated = instant(row.value(QStringLiteral("updatedAt"))).value_or(now);
                merge.pendingWritten.insert(localId, canonical->copyWith(boolOnly(row, "isActive").value_or(true),
                                                                         std::optional<QString>(serverId), updated));
                merge.written.remove(localId);
            } else {
                merge.written.insert(localId, built);
                merge.pendingWritten.remove(localId);
            }
        });
    }
    for (const QString &id : std::as_const(merge.duplicates)) {
        merge.written.remove(id);
        merge.pendingWritten.remove(id);
    }
    return merge;
}

// Writes the merge and commits the cursor in one transaction.
void writeProducts(const Pull &pull, const ProductMerge &merge, const QJsonValue &body)
{
    AppDatabase &db = pull.db();
    db.transaction([&] {
        QList<LocalProductsCompanion> rows;
        for (const QString &id : merge.order)
            if (merge.written.contains(id))
                rows.append(merge.written.value(id));
        if (!rows.isEmpty())
            db.syncProducts(rows);
        for (const LocalProduct &p : merge.pendingWritten) {
            // Its own edits wait for upload: only the server-owned fields change.
            LocalProductsCompanion set;
            set.isActive = p.isActive;
            set.remoteId = p.remoteId;
            set.updatedAt = p.updatedAt;
            localProducts(db).update(set, QStringLiteral("id = ?"), {p.id});
        }
        for (const QString &id : merge.duplicates) {
            localProducts(db).deleteWhere(QStringLiteral("id = ?"), {id});
            syncQueue(db).deleteWhere(QStringLiteral("entity_type = 'product' AND local_id = ?"), {id});
        }
        pull.commit(body);
    });
}

} // namespace

QCoro::Task<> pullProducts(Pull pull)
{
    if (!pull.ctx.productsIndexed) {
        // The merge looks products up by remote id, once per pulled row; without an index
        // that lookup scans the table and a large first pull turns quadratic.
        pull.db().indexProductsByRemoteId();
        pull.ctx.productsIndexed = true;
    }
    const LocalCatalogue local = readLocalCatalogue(pull);
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const ProductMerge merge = mergeProducts(local, pulled.pages, pull);
    if (merge.isEmpty()) {
        if (pulled.received)
            pull.commit(pulled.body);
        co_return;
    }
    writeProducts(pull, merge, pulled.body);
    logLine(QStringLiteral("[InitialSync] Pulled %1 products").arg(merge.written.size() + merge.pendingWritten.size()));
}

QCoro::Task<> pullServices(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const DeltaOutcome outcome = DeltaSync::interpret(pulled.body);
    QList<LocalServicesCompanion> list;
    forEachServerRow(pulled.rows(), [&](const QJsonObject &row, const QString &serverId) {
        LocalServicesCompanion s;
        s.id = serverId;
        s.storeId = pull.storeId;
        s.name = textOnly(row, "name").value_or(QString());
        s.description = textOnly(row, "description");
        s.price = toInt(row.value(QStringLiteral("price")));
        s.durationMinutes = numberOnly(row, "durationMinutes");
        s.category = textOnly(row, "category");
        s.isActive = boolOnly(row, "isActive").value_or(true);
        list.append(s);
    });
    AppDatabase &db = pull.db();
    db.transaction([&] {
        if (outcome == DeltaOutcome::incremental)
            db.upsertServices(list);
        else
            db.replaceServicesForStore(pull.storeId, list);
        pull.commit(pulled.body);
    });
    logLine(QStringLiteral("[InitialSync] Pulled %1 services").arg(list.size()));
}

} // namespace SyncPull
