#include "core/sync/initial_sync_service.h"

#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"

#include <QDebug>

#include <vector>

using namespace SyncPull;

InitialSyncService::InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                                       std::chrono::seconds throttle)
    : m_pulls(std::move(api), std::move(db)), m_throttle(std::max(throttle, std::chrono::seconds(1)))
{
}

std::chrono::milliseconds InitialSyncService::untilDue(const QString &storeId) const
{
    const auto it = m_lastRunByStore.constFind(storeId);
    if (it == m_lastRunByStore.constEnd())
        return std::chrono::milliseconds(0);
    const qint64 left = std::chrono::milliseconds(m_throttle).count() - it->msecsTo(now());
    return std::chrono::milliseconds(std::max<qint64>(left, 0));
}

QCoro::Task<bool> InitialSyncService::runIfNeeded(QString storeId, bool force)
{
    const QDateTime started = now();
    if (!force) {
        const auto it = m_lastRunByStore.constFind(storeId);
        if (it != m_lastRunByStore.constEnd() && it->secsTo(started) < m_throttle.count())
            co_return false;
    }
    m_lastRunByStore.insert(storeId, started);

    AppDatabase &db = *m_pulls.db;
    const qint64 productCount = db.stockLedger().countProductsForStore(storeId);
    const bool noSales = !db.sales().storeHasSales(storeId);
    const bool noExpenses = !db.jobService().storeHasExpenses(storeId);
    const bool looksEmpty = productCount == 0 || noSales || noExpenses;

    logLine(QStringLiteral("[InitialSync] Refreshing cache for store ") + storeId + QStringLiteral("…"));

    std::vector<QCoro::Task<>> together;
    for (const PullDescription &what : storePulls())
        if (what.stage == PullStage::together)
            together.push_back(runPull(what, m_pulls, storeId, noSales));
    for (QCoro::Task<> &task : together)
        co_await std::move(task);

    const int relinked = db.merges().relinkCreditsToLocalCustomers(storeId);
    if (relinked > 0)
        logLine(QStringLiteral("[InitialSync] Re-linked %1 credits to local customers").arg(relinked));
    const int requeued = db.merges().requeueStrandedInvoices(storeId);
    if (requeued > 0)
        logLine(QStringLiteral("[InitialSync] Re-queued %1 stranded invoice(s)").arg(requeued));

    for (const PullDescription &what : storePulls()) {
        if (what.stage != PullStage::oneByOne)
            continue;
        auto task = runPull(what, m_pulls, storeId, noSales);
        co_await std::move(task);
    }

    db.merges().repairSaleItemCostPrices(storeId);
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

// ---- StoreRefreshSchedule ----------------------------------------------------------------

StoreRefreshSchedule::StoreRefreshSchedule(std::shared_ptr<InitialSyncService> sync, CurrentStore currentStore,
                                           QObject *parent)
    : QObject(parent), m_sync(std::move(sync)), m_currentStore(std::move(currentStore))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StoreRefreshSchedule::tick);
}

QString StoreRefreshSchedule::storeId() const
{
    const std::optional<QString> id = m_currentStore ? m_currentStore() : std::nullopt;
    return id.value_or(QString());
}

std::optional<std::chrono::milliseconds> StoreRefreshSchedule::nextTick() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return std::chrono::milliseconds(m_timer.remainingTime());
}

void StoreRefreshSchedule::storeChanged()
{
    const QString id = storeId();
    if (id == m_storeSeen)
        return;
    m_storeSeen = id;
    if (id.isEmpty()) {
        m_timer.stop();
        return;
    }
    request(false);
}

void StoreRefreshSchedule::windowActivated()
{
    if (!storeId().isEmpty())
        request(false);
}

void StoreRefreshSchedule::refreshNow()
{
    if (!storeId().isEmpty())
        request(true);
}

void StoreRefreshSchedule::request(bool force)
{
    if (m_running) {
        m_queued = true;
        m_queuedForce = m_queuedForce || force;
        return;
    }
    Guarded::startDetached(run(force));
}

void StoreRefreshSchedule::tick()
{
    const QString id = storeId();
    if (id.isEmpty())
        return;
    // Another caller may have run the store meanwhile: the next run waits for the throttle.
    if (m_sync->untilDue(id).count() > 0) {
        arm();
        return;
    }
    request(false);
}

void StoreRefreshSchedule::arm()
{
    const QString id = storeId();
    if (id.isEmpty()) {
        m_timer.stop();
        return;
    }
    // A few milliseconds past the throttle, so that the run is due when the timer fires.
    m_timer.start(m_sync->untilDue(id) + std::chrono::milliseconds(20));
}

QCoro::Task<> StoreRefreshSchedule::run(bool force)
{
    QPointer<StoreRefreshSchedule> self = this;
    std::shared_ptr<InitialSyncService> sync = m_sync;
    const QString id = storeId();
    if (id.isEmpty())
        co_return;
    m_running = true;
    ++m_runsStarted;
    m_timer.stop();
    // Whether the throttle lets this run go is decided as it starts.
    const bool ran = force || sync->untilDue(id).count() == 0;
    try {
        auto runOnce = sync->runIfNeeded(id, force);
        co_await std::move(runOnce);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[StoreRefresh] refresh of store" << id << "failed:" << e.what();
    }
    if (!self)
        co_return;
    self->m_running = false;
    self->arm();
    emit self->runFinished(id, ran);
    if (self && self->m_queued) {
        const bool queuedForce = self->m_queuedForce;
        self->m_queued = false;
        self->m_queuedForce = false;
        self->request(queuedForce);
    }
}
