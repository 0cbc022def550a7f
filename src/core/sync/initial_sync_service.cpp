#include "core/sync/initial_sync_service.h"

#include "core/storage/database/app_database.h"

#include <vector>

using namespace SyncPull;

InitialSyncService::InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db)
    : m_pulls(std::move(api), std::move(db))
{
}

QCoro::Task<bool> InitialSyncService::runIfNeeded(QString storeId, bool force)
{
    const QDateTime started = now();
    if (!force) {
        const auto it = m_lastRunByStore.constFind(storeId);
        if (it != m_lastRunByStore.constEnd() && it->secsTo(started) < throttleSeconds)
            co_return false;
    }
    m_lastRunByStore.insert(storeId, started);

    AppDatabase &db = *m_pulls.db;
    const qint64 productCount = db.countProductsForStore(storeId);
    const bool noSales = db.getSalesForStore(storeId).isEmpty();
    const bool noExpenses = db.getExpensesForStore(storeId).isEmpty();
    const bool looksEmpty = productCount == 0 || noSales || noExpenses;

    logLine(QStringLiteral("[InitialSync] Refreshing cache for store ") + storeId + QStringLiteral("…"));

    std::vector<QCoro::Task<>> together;
    for (const PullDescription &what : storePulls())
        if (what.stage == PullStage::together)
            together.push_back(runPull(what, m_pulls, storeId, noSales));
    for (QCoro::Task<> &task : together)
        co_await std::move(task);

    const int relinked = db.relinkCreditsToLocalCustomers(storeId);
    if (relinked > 0)
        logLine(QStringLiteral("[InitialSync] Re-linked %1 credits to local customers").arg(relinked));
    const int requeued = db.requeueStrandedInvoices(storeId);
    if (requeued > 0)
        logLine(QStringLiteral("[InitialSync] Re-queued %1 stranded invoice(s)").arg(requeued));

    for (const PullDescription &what : storePulls()) {
        if (what.stage != PullStage::oneByOne)
            continue;
        auto task = runPull(what, m_pulls, storeId, noSales);
        co_await std::move(task);
    }

    db.repairSaleItemCostPrices(storeId);
    logLine(QStringLiteral("[InitialSync] Done."));
    co_return looksEmpty;
}

QCoro::Task<> InitialSyncService::pull(QString name, QString storeId, bool storeHadNoSales)
{
    const PullDescription *what = findPull(name);
    if (!what)
        throw std::invalid_argument("InitialSyncService::pull: no pull of that name");
    return runPull(*what, m_pulls, std::move(storeId), storeHadNoSales);
}
