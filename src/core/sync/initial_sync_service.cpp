#include "core/sync/initial_sync_service.h"

#include "core/network/api_client.h"
#include "core/network/api_path.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/pull_support.h"
#include "core/sync/pull/pull_values.h"

#include <QDebug>
#include <QJsonObject>
#include <QSet>

using namespace pullvalue;
using namespace pullsupport;

InitialSyncService::InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db)
    : _api(std::move(api)), _db(db), _delta(db)
{
}

// ---- helpers -------------------------------------------------------------------------------------

ApiQuery InitialSyncService::_query(const QString &storeId, const QString &collection, const ApiQuery &extra) const
{
    const ApiQuery cursor = _delta.params(storeId, collection);
    ApiQuery out;
    for (const auto &entry : extra) {
        bool overridden = false;
        for (const auto &c : cursor)
            overridden = overridden || c.first == entry.first;
        if (!overridden)
            out.append(entry);
    }
    out.append(cursor);
    return out;
}

QJsonArray InitialSyncService::_extractCollection(const QJsonValue &body, const QString &name)
{
    if (!body.isObject())
        return {};
    const QJsonObject object = body.toObject();
    const QJsonValue direct = object.value(name);
    if (direct.isArray())
        return direct.toArray();
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isArray())
        return data.toArray();
    QJsonValue nested = QJsonValue::Undefined;
    if (data.isObject()) {
        nested = data.toObject().value(name);
        if (nested.isArray())
            return nested.toArray();
    }
    // A reply that names the list but holds something else there is malformed: applying it
    // as empty would move the cursor past rows that never arrived.
    if (!isAbsent(direct) || !isAbsent(nested))
        throw PullError(QStringLiteral("\"%1\" is not a list").arg(name));
    return {};
}

qint64 InitialSyncService::_toInt(const QJsonValue &value, qint64 fallback)
{
    return toInt(value, fallback);
}

QCoro::Task<QJsonValue> InitialSyncService::getOnce(ApiPath path, ApiQuery query)
{
    auto request = _api->client().get(std::move(path), std::move(query));
    const ApiResponse reply = co_await std::move(request);
    co_return reply.data;
}

QCoro::Task<InitialSyncService::Paged> InitialSyncService::fetchPages(QString storeId, ApiPath path, QString collection,
                                                                      QString listName, ApiQuery extra,
                                                                      std::function<bool(int, const QJsonArray &)> more,
                                                                      std::function<void(const QJsonArray &)> onPage)
{
    Paged result;
    // The cursor is read once, so every page carries the same one.
    ApiQuery base = _query(storeId, collection, extra);
    for (int page = 1; page <= maxPages; ++page) {
        ApiQuery query;
        query.append(std::make_pair(QStringLiteral("page"), QVariant(page)));
        query.append(std::make_pair(QStringLiteral("limit"), QVariant(pageSize)));
        for (const auto &entry : base)
            if (entry.first != QLatin1String("page") && entry.first != QLatin1String("limit"))
                query.append(entry);
        auto request = getOnce(path, query);
        const QJsonValue body = co_await std::move(request);
        if (!result.received) {
            result.firstBody = body;
            result.received = true;
        }
        const QJsonArray rows = _extractCollection(body, listName);
        if (rows.isEmpty())
            break;
        if (onPage)
            onPage(rows);
        else
            result.pages.append(rows);
        if (!more(page, rows))
            break;
    }
    co_return result;
}

// ---- the run -------------------------------------------------------------------------------------

QCoro::Task<bool> InitialSyncService::runIfNeeded(QString storeId, bool force)
{
    const QDateTime started = now();
    if (!force) {
        const auto it = _lastRunByStore.constFind(storeId);
        if (it != _lastRunByStore.constEnd() && it->secsTo(started) < throttleSeconds)
            co_return false;
    }
    _lastRunByStore.insert(storeId, started);

    const qint64 productCount = _db->countProductsForStore(storeId);
    const bool noSales = _db->getSalesForStore(storeId).isEmpty();
    const bool noExpenses = _db->getExpensesForStore(storeId).isEmpty();
    const bool looksEmpty = productCount == 0 || noSales || noExpenses;

    logLine(QStringLiteral("[InitialSync] Refreshing cache for store ") + storeId + QStringLiteral("…"));

    auto products = _syncProducts(storeId);
    auto services = _syncServices(storeId);
    auto jobs = _syncServiceJobs(storeId);
    auto sales = _syncSales(storeId, noSales);
    auto expenses = _syncExpenses(storeId);
    auto customers = _syncCustomers(storeId);
    auto credits = _syncCredits(storeId);
    auto changeIous = _syncChangeIous(storeId);
    co_await std::move(products);
    co_await std::move(services);
    co_await std::move(jobs);
    co_await std::move(sales);
    co_await std::move(expenses);
    co_await std::move(customers);
    co_await std::move(credits);
    co_await std::move(changeIous);

    const int relinked = _db->relinkCreditsToLocalCustomers(storeId);
    if (relinked > 0)
        logLine(QStringLiteral("[InitialSync] Re-linked %1 credits to local customers").arg(relinked));
    const int requeued = _db->requeueStrandedInvoices(storeId);
    if (requeued > 0)
        logLine(QStringLiteral("[InitialSync] Re-queued %1 stranded invoice(s)").arg(requeued));

    auto units = _syncUnits(storeId);
    co_await std::move(units);
    auto passports = _syncPassports(storeId);
    co_await std::move(passports);
    auto swaps = _syncSwaps(storeId);
    co_await std::move(swaps);
    auto attributes = _syncProductAttributes(storeId);
    co_await std::move(attributes);
    auto invoices = _syncInvoices(storeId);
    co_await std::move(invoices);
    auto members = _syncStoreMembers(storeId);
    co_await std::move(members);
    auto categories = _syncCategoryTemplates(storeId);
    co_await std::move(categories);

    _db->repairSaleItemCostPrices(storeId);
    logLine(QStringLiteral("[InitialSync] Done."));
    co_return looksEmpty;
}

// ---- products ------------------------------------------------------------------------------------

namespace {

QString groupKey(const std::optional<QString> &remoteId, const QString &id, const QString &syncStatus)
{
    const QString remote = remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    if (syncStatus == QLatin1String("synced"))
        return id;
    return {};
}

bool isPending(const QString &syncStatus)
{
    return syncStatus.startsWith(QLatin1String("pending"));
}

template <class Row> bool isLinked(const Row &row, const QString &serverId)
{
    return row.remoteId.value_or(QString()).trimmed() == serverId && row.id != serverId;
}

} // namespace

bool InitialSyncService::_preferCanonicalProduct(const LocalProduct &a, const LocalProduct &b, const QString &serverId)
{
    const bool linkedA = isLinked(a, serverId);
    const bool linkedB = isLinked(b, serverId);
    if (linkedA != linkedB)
        return linkedA;
    const bool pendingA = isPending(a.syncStatus);
    const bool pendingB = isPending(b.syncStatus);
    if (pendingA != pendingB)
        return pendingA;
    return a.updatedAt > b.updatedAt;
}

std::optional<LocalProduct> InitialSyncService::_pickCanonicalProduct(const QList<LocalProduct> &candidates,
                                                                      const QString &serverId)
{
    if (candidates.isEmpty())
        return std::nullopt;
    LocalProduct current = candidates.first();
    for (qsizetype i = 1; i < candidates.size(); ++i)
        if (_preferCanonicalProduct(candidates[i], current, serverId))
            current = candidates[i];
    return current;
}

QCoro::Task<> InitialSyncService::_syncProducts(QString storeId)
{
    try {
        if (!m_remoteIdIndexed) {
            // The merge looks products up by remote id, once per pulled row; without an index
            // that lookup scans the table and a large first pull turns quadratic.
            _db->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_products_remote_id "
                                        "ON local_products (remote_id)"));
            m_remoteIdIndexed = true;
        }
        const QList<LocalProduct> local = localProducts(*_db).select(QStringLiteral("store_id = ?"), args(storeId));
        QHash<QString, QList<LocalProduct>> groups;
        QSet<QString> ungroupedIds; // made on the device and not yet known to the server
        for (const LocalProduct &p : local) {
            const QString key = groupKey(p.remoteId, p.id, p.syncStatus);
            if (key.isEmpty())
                ungroupedIds.insert(p.id);
            else
                groups[key].append(p);
        }

        auto fetch = fetchPages(storeId, storePath(u"/stores/{}/products", storeId), QStringLiteral("products"),
                                QStringLiteral("products"), ApiQuery(),
                                [](int, const QJsonArray &rows) { return rows.size() >= pageSize; });
        const Paged paged = co_await std::move(fetch);

        QHash<QString, LocalProductsCompanion> written; // synced rows, by local id
        QHash<QString, LocalProduct> pendingWritten;    // rows waiting for upload, by local id
        QList<QString> order;
        QSet<QString> seen;
        QSet<QString> duplicates;
        for (const QJsonArray &page : paged.pages) {
            for (const QJsonValue &value : page) {
                if (!value.isObject())
                    continue;
                const QJsonObject row = value.toObject();
                const QString serverId = asText(row.value(QStringLiteral("id"))).value_or(QString());
                if (serverId.isEmpty())
                    continue;
                const QList<LocalProduct> candidates = groups.value(serverId);
                if (candidates.isEmpty() && ungroupedIds.contains(serverId))
                    continue; // a device-made row under the same id stays untouched
                const auto canonical = _pickCanonicalProduct(candidates, serverId);
                const QString localId = canonical ? canonical->id : serverId;
                if (canonical && candidates.size() > 1)
                    for (const LocalProduct &other : candidates)
                        if (other.id != canonical->id && other.syncStatus == QLatin1String("synced"))
                            duplicates.insert(other.id);

                const LocalProductsCompanion built = productFromServer(row, localId, serverId, storeId, now());
                if (!seen.contains(localId)) {
                    seen.insert(localId);
                    order.append(localId);
                }
                if (canonical && isPending(canonical->syncStatus)) {
                    const QDateTime updated = time(row.value(QStringLiteral("updatedAt"))).value_or(now());
                    pendingWritten.insert(localId, canonical->copyWith(boolOnly(row, "isActive").value_or(true),
                                                                       std::optional<QString>(serverId), updated));
                    written.remove(localId);
                } else {
                    written.insert(localId, built);
                    pendingWritten.remove(localId);
                }
            }
        }
        for (const QString &id : duplicates) {
            written.remove(id);
            pendingWritten.remove(id);
        }

        if (written.isEmpty() && pendingWritten.isEmpty() && duplicates.isEmpty()) {
            if (paged.received)
                _delta.commit(QStringLiteral("products"), paged.firstBody, storeId);
            co_return;
        }

        _db->transaction([&] {
            QList<LocalProductsCompanion> rows;
            for (const QString &id : order)
                if (written.contains(id))
                    rows.append(written.value(id));
            if (!rows.isEmpty())
                _db->syncProducts(rows);
            for (const LocalProduct &p : std::as_const(pendingWritten)) {
                // Its own edits wait for upload: only the server-owned fields change.
                LocalProductsCompanion set;
                set.isActive = p.isActive;
                set.remoteId = p.remoteId;
                set.updatedAt = p.updatedAt;
                localProducts(*_db).update(set, QStringLiteral("id = ?"), {p.id});
            }
            for (const QString &id : duplicates) {
                localProducts(*_db).deleteWhere(QStringLiteral("id = ?"), {id});
                syncQueue(*_db).deleteWhere(QStringLiteral("entity_type = 'product' AND local_id = ?"), {id});
            }
            _delta.commit(QStringLiteral("products"), paged.firstBody, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 products").arg(written.size() + pendingWritten.size()));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("products"), e);
    }
}

// ---- services ------------------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncServices(QString storeId)
{
    try {
        ApiQuery extra;
        extra.append(std::make_pair(QStringLiteral("limit"), QVariant(pageSize)));
        auto request =
            getOnce(storePath(u"/stores/{}/services", storeId), _query(storeId, QStringLiteral("services"), extra));
        const QJsonValue body = co_await std::move(request);
        const DeltaOutcome outcome = DeltaSync::interpret(body);
        QList<LocalServicesCompanion> list;
        for (const QJsonValue &value : _extractCollection(body, QStringLiteral("services"))) {
            if (!value.isObject())
                continue;
            const QJsonObject row = value.toObject();
            const QString serverId = asText(row.value(QStringLiteral("id"))).value_or(QString());
            if (serverId.isEmpty())
                continue;
            LocalServicesCompanion s;
            s.id = serverId;
            s.storeId = storeId;
            s.name = textOnly(row, "name").value_or(QString());
            s.description = textOnly(row, "description");
            s.price = toInt(row.value(QStringLiteral("price")));
            s.durationMinutes = numberOnly(row, "durationMinutes");
            s.category = textOnly(row, "category");
            s.isActive = boolOnly(row, "isActive").value_or(true);
            list.append(s);
        }
        _db->transaction([&] {
            if (outcome == DeltaOutcome::incremental)
                _db->upsertServices(list);
            else
                _db->replaceServicesForStore(storeId, list);
            _delta.commit(QStringLiteral("services"), body, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 services").arg(list.size()));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("services"), e);
    }
}

// ---- sales ---------------------------------------------------------------------------------------

bool InitialSyncService::_preferCanonicalSale(const LocalSale &a, const LocalSale &b, const QString &serverId)
{
    const bool linkedA = isLinked(a, serverId);
    const bool linkedB = isLinked(b, serverId);
    if (linkedA != linkedB)
        return linkedA;
    const bool settledA = !isPending(a.syncStatus);
    const bool settledB = !isPending(b.syncStatus);
    if (settledA != settledB)
        return settledA;
    return a.recordedAt > b.recordedAt;
}

std::optional<LocalSale> InitialSyncService::_pickCanonicalSale(const QList<LocalSale> &candidates,
                                                                const QString &serverId)
{
    if (candidates.isEmpty())
        return std::nullopt;
    LocalSale current = candidates.first();
    for (qsizetype i = 1; i < candidates.size(); ++i)
        if (_preferCanonicalSale(candidates[i], current, serverId))
            current = candidates[i];
    return current;
}

QCoro::Task<> InitialSyncService::_syncSales(QString storeId, bool storeHadNoSales)
{
    try {
        const QList<LocalSale> local = _db->getSalesForStore(storeId);
        QHash<QString, LocalSale> byId;
        QHash<QString, QList<LocalSale>> groups;
        for (const LocalSale &s : local) {
            byId.insert(s.id, s);
            const QString key = groupKey(s.remoteId, s.id, s.syncStatus);
            if (!key.isEmpty())
                groups[key].append(s);
        }
        QHash<QString, qint64> productCosts;
        for (const LocalProduct &p : _db->getProductsForStore(storeId))
            productCosts.insert(p.id, p.costPrice);

        ApiQuery extra;
        extra.append(std::make_pair(QStringLiteral("storeId"), QVariant(storeId)));
        // Further pages while the store had no sale, and whenever a page came back full.
        auto fetch = fetchPages(
            storeId, ApiPath(QStringLiteral("/sales")), QStringLiteral("sales"), QStringLiteral("sales"), extra,
            [storeHadNoSales](int, const QJsonArray &rows) { return storeHadNoSales || rows.size() >= pageSize; });
        const Paged paged = co_await std::move(fetch);

        QHash<QString, LocalSalesCompanion> written;
        QList<QString> order;
        QSet<QString> seen;
        QHash<QString, QList<LocalSaleItemsCompanion>> lines;
        QHash<QString, bool> hasLines;
        QSet<QString> duplicates;
        for (const QJsonArray &page : paged.pages) {
            for (const QJsonValue &value : page) {
                if (!value.isObject())
                    continue;
                const QJsonObject row = value.toObject();
                const QString serverId = asText(row.value(QStringLiteral("id"))).value_or(QString());
                if (serverId.isEmpty())
                    continue;
                const QList<LocalSale> candidates = groups.value(serverId);
                const auto canonical = _pickCanonicalSale(candidates, serverId);
                const QString localId = canonical ? canonical->id : serverId;
                if (canonical && candidates.size() > 1)
                    for (const LocalSale &other : candidates)
                        if (other.id != canonical->id && !isPending(other.syncStatus))
                            duplicates.insert(other.id);

                written.insert(localId, saleFromServer(row, storeId, serverId, now()));
                if (!seen.contains(localId)) {
                    seen.insert(localId);
                    order.append(localId);
                }

                const QJsonValue items = row.value(QStringLiteral("items"));
                if (!isAbsent(items) && !items.isArray())
                    throw PullError(QStringLiteral("\"items\" is not a list"));
                const QJsonArray itemList = items.toArray();
                if (itemList.isEmpty())
                    continue;
                if (!hasLines.contains(localId)) {
                    hasLines.insert(localId,
                                    byId.contains(localId) &&
                                        _db->selectOne(QStringLiteral("SELECT 1 AS found FROM local_sale_items "
                                                                      "WHERE sale_id = ? LIMIT 1"),
                                                       args(localId))
                                            .has_value());
                }
                if (hasLines.value(localId))
                    continue;
                const QList<LocalSaleItemsCompanion> built = saleLinesFromServer(itemList, localId, productCosts);
                if (!built.isEmpty()) {
                    lines.insert(localId, built);
                    hasLines.insert(localId, true);
                }
            }
        }
        for (const QString &id : duplicates) {
            written.remove(id);
            lines.remove(id);
        }

        if (written.isEmpty() && duplicates.isEmpty()) {
            if (paged.received)
                _delta.commit(QStringLiteral("sales"), paged.firstBody, storeId);
            co_return;
        }

        _db->transaction([&] {
            QList<LocalSalesCompanion> inserts;
            for (const QString &id : order) {
                if (!written.contains(id))
                    continue;
                LocalSalesCompanion set = written.value(id);
                if (byId.contains(id)) {
                    localSales(*_db).update(set, QStringLiteral("id = ?"), {id});
                } else {
                    set.id = id;
                    inserts.append(set);
                }
            }
            QList<LocalSaleItemsCompanion> newLines;
            for (const QString &id : order)
                newLines.append(lines.value(id));
            localSales(*_db).insertAll(inserts, typedsql::WriteKind::InsertOrReplace);
            localSaleItems(*_db).insertAll(newLines, typedsql::WriteKind::InsertOrReplace);
            for (const QString &id : duplicates) {
                localSaleItems(*_db).deleteWhere(QStringLiteral("sale_id = ?"), {id});
                localSales(*_db).deleteWhere(QStringLiteral("id = ?"), {id});
            }
            _delta.commit(QStringLiteral("sales"), paged.firstBody, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 sales").arg(written.size()));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("sales"), e);
    }
}
