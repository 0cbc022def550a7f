// The pulls of the store's catalogue: products (paged, merged with the device's own rows) and
// services.
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/long_pull_settings.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/product_from_server.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

#include <QSet>
#include <span>

using namespace PullValue;

namespace SyncPull {

namespace {

// The store's local products by the server row they stand for, and those made on the device
// that the server does not know yet.
struct LocalCatalogue {
    QHash<QString, QList<MergeOps::ProductLink>> byServerId;
    QSet<QString> deviceOnlyIds;
};

// The local products a page of pulled rows may stand for, read for that page's server ids alone
// (by index), when the page arrives.
LocalCatalogue readLocalCatalogue(const Pull &pull, const QJsonArray &page)
{
    QList<QString> keys;
    keys.reserve(page.size());
    forEachServerRow(page, [&](const QJsonObject &, const QString &serverId) { keys.append(serverId); });
    LocalCatalogue local;
    for (MergeOps::ProductLink &p : PulledProducts::links(pull.db(), pull.storeId, keys)) {
        const QString key = linkKey(p.remoteId, p.id, p.syncStatus);
        if (key.isEmpty())
            local.deviceOnlyIds.insert(p.id);
        else
            local.byServerId[key].append(std::move(p));
    }
    return local;
}

// What a pulled row does to the local row it lands on: a synced row takes the server's row
// whole; a row waiting for upload keeps everything it holds (its active flag and its time
// included: the upload sends them) and only learns its server id.
struct ProductWrite {
    LocalProductsCompanion row; // synced: the server's row under the local id
    bool pending = false;
    QString remoteId; // pending: the server's id of the row
    // The category and its values the row carries (a phone's, say), kept where the product has
    // none yet.
    QString categoryId;
    QVariantMap attributes;
    QString localId; // set when written: the row itself is moved into the write
};

// What one page of pulled products changes locally: a write per local id in the order the ids
// were first met (a later row of the same local id replaces the earlier one's write), and the
// synced rows that another row stands in for.
struct ProductMerge {
    QList<ProductWrite> writes;
    QSet<QString> duplicates;

    bool isEmpty() const { return writes.isEmpty() && duplicates.isEmpty(); }
};

ProductMerge mergeProducts(const LocalCatalogue &local, const QJsonArray &page, const Pull &pull)
{
    ProductMerge merge;
    merge.writes.reserve(page.size());
    QHash<QString, qsizetype> slotOf; // local id -> its write
    slotOf.reserve(page.size());
    const QDateTime now = pull.now();
    forEachServerRow(pull, page, [&](const QJsonObject &row, const QString &serverId) {
        const auto found = local.byServerId.constFind(serverId);
        const QList<MergeOps::ProductLink> *candidates = found != local.byServerId.constEnd() ? &*found : nullptr;
        if (!candidates && local.deviceOnlyIds.contains(serverId))
            return; // a device-made row under the same id stays untouched
        // Pending first: the device's own row keeps its edits.
        const auto canonical =
            candidates ? pickCanonical(*candidates, serverId, true, &MergeOps::ProductLink::updatedAt) : std::nullopt;
        const QString localId = canonical ? canonical->id : serverId;

        // Read whole before anything is kept: a row that cannot be read leaves nothing behind.
        ProductWrite write;
        write.row = productFromServer(row, localId, serverId, pull.storeId, now);
        // A stored product keeps its own figures where the row lacks them; a new one has none.
        if (!canonical)
            requireFigures(write.row);
        if (canonical && isPending(canonical->syncStatus)) {
            write.pending = true;
            write.remoteId = serverId;
        } else if (const QJsonValue values = row.value(QStringLiteral("attributes"));
                   values.isObject() && !values.toObject().isEmpty()) {
            write.categoryId = asText(row.value(QStringLiteral("categoryTemplateId"))).value_or(QString()).trimmed();
            if (!write.categoryId.isEmpty())
                write.attributes = values.toObject().toVariantMap();
        }
        if (canonical && candidates->size() > 1)
            for (const MergeOps::ProductLink &other : *candidates)
                if (other.id != canonical->id && other.syncStatus == QLatin1String("synced"))
                    merge.duplicates.insert(other.id);
        const auto slot = slotOf.constFind(localId);
        if (slot != slotOf.constEnd()) {
            merge.writes[*slot] = std::move(write);
        } else {
            slotOf.insert(localId, merge.writes.size());
            merge.writes.append(std::move(write));
        }
    });
    if (!merge.duplicates.isEmpty())
        merge.writes.removeIf([&](const ProductWrite &w) { return merge.duplicates.contains(w.row.id.value()); });
    return merge;
}

// Writes the part [from, from + count) of a page's merge (the duplicates go with its first
// part) in one held transaction (its rows commit with the pull's others: LongPullSettings), with
// the cursor of `cursorBody` when one is given (the last rows). The rows written are moved out of
// the merge, which is not written again. The number of products written.
int writeProducts(const Pull &pull, ProductMerge *merge, qsizetype from, qsizetype count, const QJsonValue *cursorBody)
{
    AppDatabase &db = pull.db();
    const LargeWriteCache cache(db, count);
    // Held (LongPullSettings): committed with the writes before and after it.
    return db.heldTransaction([&] {
        if (merge) {
            const auto part = std::span(merge->writes).subspan(from, count);
            QList<LocalProductsCompanion> rows;
            rows.reserve(count);
            QList<const ProductWrite *> withValues;
            for (ProductWrite &w : part) {
                if (w.pending)
                    continue;
                if (!w.attributes.isEmpty()) {
                    w.localId = w.row.id.value();
                    withValues.append(&w);
                }
                rows.append(std::move(w.row));
            }
            if (!rows.isEmpty())
                db.merges().syncProducts(rows);
            for (const ProductWrite *w : std::as_const(withValues))
                db.merges().fillMissingProductAttributes(pull.storeId, w->localId, w->categoryId, w->attributes);
            for (const ProductWrite &w : part) {
                if (!w.pending)
                    continue;
                // Its own edits wait for upload: it only learns its server id.
                PulledProducts::learnServerId(db, w.row.id.value(), w.remoteId);
            }
            if (from == 0)
                for (const QString &id : std::as_const(merge->duplicates))
                    PulledProducts::dropCopy(db, id);
        }
        if (cursorBody)
            pull.commit(*cursorBody);
        return int(count);
    });
}

} // namespace

// Pages are merged as they arrive, each against the local rows of its own ids (read then: nothing
// of the catalogue is read before the first reply), while the next pages are on their way, and
// written a frame's worth of rows per transaction (FrameSlices, at most
// PullContext::productRowsPerWrite), the window drawing in between; the commits that gather those
// writes are made on the database's commit thread, the window drawing meanwhile too. The cursor is
// saved with the last rows. A failure part way leaves
// what was written before it and the cursor where it was, so the next pull asks for the same
// rows again. For the length of the pull the connection holds a larger page cache and copies its
// log into the database less often (LongPullSettings), back as they were when it ends.
QCoro::Task<> pullProducts(Pull pull)
{
    LongPullSettings settings(pull.db(), pull.ctx.productRowsPerCommit);
    if (!pull.ctx.productsIndexed) {
        // The merge looks products up by remote id; without an index that lookup scans the
        // table and a large first pull turns quadratic.
        pull.db().merges().indexProductsByRemoteId();
        pull.ctx.productsIndexed = true;
    }
    int written = 0;
    bool committed = false;
    bool commitDue = false;
    FrameSlices slices(pull.ctx.productRowsPerWrite);
    // The commit the rows written call for is made before the next write, away from this thread.
    const AfterSlice commitWhenDue = [&]() -> QCoro::Task<> {
        if (std::exchange(commitDue, false)) {
            auto committing = settings.commit();
            co_await std::move(committing);
        }
    };
    auto fetch = pull.fetch([&](const PulledPage &page) -> QCoro::Task<> {
        ProductMerge merge = mergeProducts(readLocalCatalogue(pull, page.rows), page.rows, pull);
        auto writing = writeInSlices(
            pull, slices, merge.writes.size(),
            [&](qsizetype from, qsizetype count, bool lastPart) {
                const bool withCursor = page.last && lastPart;
                const int rows = writeProducts(pull, &merge, from, count, withCursor ? &page.first : nullptr);
                written += rows;
                commitDue = settings.wrote(rows) || commitDue;
                committed = withCursor;
            },
            commitWhenDue);
        co_await std::move(writing);
    });
    const Pulled pulled = co_await std::move(fetch);
    // The reply that ended the pull was an empty page: the cursor goes alone.
    if (pulled.received && !committed)
        written += writeProducts(pull, nullptr, 0, 0, &pulled.body);
    auto finishing = settings.finish();
    co_await std::move(finishing);
    if (written > 0)
        logLine(QStringLiteral("[InitialSync] Pulled %1 products").arg(written));
}

QCoro::Task<> pullServices(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const DeltaOutcome outcome = DeltaSync::interpret(pulled.body);
    QList<LocalServicesCompanion> list;
    const QSet<QString> skipped =
        forEachServerRow(pull, pulled.rows(), [&](const QJsonObject &row, const QString &serverId) {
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
        // A reply that is not a delta holds the whole catalogue; rows left out keep their local
        // copies, and so does a service whose change this device has not uploaded yet.
        db.jobService().mergePulledServices(pull.storeId, list, outcome != DeltaOutcome::incremental,
                                            skipped + pull.skips->nowSet);
        pull.commit(pulled.body);
    });
    logLine(QStringLiteral("[InitialSync] Pulled %1 services").arg(list.size()));
}

} // namespace SyncPull
