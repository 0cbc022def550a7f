#pragma once

// Refreshes one store's local copy from the backend: every collection of the store is asked
// for (most with the cursor of their last pull, "updatedSince") and merged into the local
// database. A run for a store starts at most once every 300 seconds unless forced.
//
// A run: the emptiness check; eight pulls started together (products, services, service jobs,
// sales, expenses, customers, credits, change notes); the credit relink and the requeue of
// stranded invoices; then one after the other units, passports, swaps, product attributes,
// invoices, store members and category templates; finally the repair of sale-line costs.
// Every pull catches its own failure, logs one line and leaves its cursor where it was.

#include "core/network/api_path.h"
#include "core/network/http_client.h"
#include "core/storage/database/tables.h"
#include "core/sync/pull/delta_sync.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;

class InitialSyncService {
public:
    static constexpr int pageSize = 500;
    static constexpr int maxPages = 200;
    static constexpr qint64 throttleSeconds = 300;

    InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db);

    // False when the throttle skipped the run; otherwise whether the store's local copy looked
    // empty before the run (no product, or no sale, or no expense).
    QCoro::Task<bool> runIfNeeded(QString storeId, bool force = false);

    // The clock of the throttle (tests move it); an empty function restores the system clock.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // ---- the pulls (each catches its own failure) ----
    QCoro::Task<> _syncProducts(QString storeId);
    QCoro::Task<> _syncServices(QString storeId);
    QCoro::Task<> _syncServiceJobs(QString storeId);
    QCoro::Task<> _syncSales(QString storeId, bool storeHadNoSales);
    QCoro::Task<> _syncExpenses(QString storeId);
    QCoro::Task<> _syncCustomers(QString storeId);
    QCoro::Task<> _syncCredits(QString storeId);
    QCoro::Task<> _syncChangeIous(QString storeId);
    QCoro::Task<> _syncUnits(QString storeId);
    QCoro::Task<> _syncPassports(QString storeId);
    QCoro::Task<> _syncSwaps(QString storeId);
    QCoro::Task<> _syncProductAttributes(QString storeId);
    QCoro::Task<> _syncInvoices(QString storeId);
    QCoro::Task<> _syncStoreMembers(QString storeId);
    QCoro::Task<> _syncCategoryTemplates(QString storeId);

    // ---- helpers ----
    // `extra` with the collection's cursor parameters over it.
    ApiQuery _query(const QString &storeId, const QString &collection, const ApiQuery &extra = {}) const;
    // The list of rows of a reply: body[name], body["data"] or body["data"][name], whichever
    // is a list first. A reply that names the list but holds something else there is refused.
    static QJsonArray _extractCollection(const QJsonValue &body, const QString &name);
    static qint64 _toInt(const QJsonValue &value, qint64 fallback = 0);

    static std::optional<LocalProduct> _pickCanonicalProduct(const QList<LocalProduct> &candidates,
                                                             const QString &serverId);
    static bool _preferCanonicalProduct(const LocalProduct &a, const LocalProduct &b, const QString &serverId);
    static std::optional<LocalSale> _pickCanonicalSale(const QList<LocalSale> &candidates, const QString &serverId);
    static bool _preferCanonicalSale(const LocalSale &a, const LocalSale &b, const QString &serverId);

    DeltaSync &delta() { return _delta; }

private:
    struct Paged {
        QJsonValue firstBody;
        bool received = false;
        QList<QJsonArray> pages;
    };
    // GETs pages 1.. of a paged collection with the same cursor. `more(page, rows)` decides
    // whether another page is requested after a non-empty page; `onPage` sees each page as it
    // arrives (it may write).
    QCoro::Task<Paged> fetchPages(QString storeId, ApiPath path, QString collection, QString listName, ApiQuery extra,
                                  std::function<bool(int, const QJsonArray &)> more,
                                  std::function<void(const QJsonArray &)> onPage = {});
    QCoro::Task<QJsonValue> getOnce(ApiPath path, ApiQuery query);
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

    std::shared_ptr<ApiClient> _api;
    std::shared_ptr<AppDatabase> _db;
    DeltaSync _delta;
    QHash<QString, QDateTime> _lastRunByStore;
    std::function<QDateTime()> m_now;
    bool m_remoteIdIndexed = false;
};
