/*
 * Refreshes a store's local database from the backend and decides when a refresh may start.
 * InitialSyncService remembers for each store when its last good run started and when its last
 * failed one ended, in memory only, and works out freshness and the next due time from these.
 * StoreRefreshSchedule sits on top: store changes, window activation, user requests and its timer
 * all pass through request(), which lets one run go at a time. After each run the schedule arms
 * its timer again from the service's due time.
 */
#include "core/sync/initial_sync_service.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"

#include <QDebug>

#include <vector>

using namespace SyncPull;

// A throttle under one second is raised to one second, so zero or a negative value cannot make the
// schedule refresh back to back.
InitialSyncService::InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                                       std::chrono::seconds throttle)
    : m_pulls(std::move(api), std::move(db)), m_throttle(std::max(throttle, std::chrono::seconds(1)))
{
}

bool InitialSyncService::isFresh(const QString &storeId, std::chrono::milliseconds within) const
{
    const auto it = m_lastRunByStore.constFind(storeId);
    // The limit is exclusive: with 300 s, a run started 299,999 ms ago is fresh and one started
    // 300,000 ms ago is not. A store without an entry is not fresh.
    return it != m_lastRunByStore.constEnd() && it->msecsTo(now()) < within.count();
}

// The later of two waits wins. With a throttle of 300 s, a good run started 310 s ago and a
// failure 10 s ago, the throttle leaves -10 s and the retry 20 s, so the result is 20 s.
std::chrono::milliseconds InitialSyncService::untilDue(const QString &storeId) const
{
    const QDateTime at = now();
    qint64 left = 0;
    if (const auto run = m_lastRunByStore.constFind(storeId); run != m_lastRunByStore.constEnd())
        left = std::chrono::milliseconds(m_throttle).count() - run->msecsTo(at);
    if (const auto failed = m_lastFailureByStore.constFind(storeId); failed != m_lastFailureByStore.constEnd()) {
        const qint64 retry = std::min<qint64>(retrySeconds, m_throttle.count()) * 1000;
        left = std::max(left, retry - failed->msecsTo(at));
    }
    return std::chrono::milliseconds(std::max<qint64>(left, 0));
}

void InitialSyncService::followSession(std::weak_ptr<const Session> session)
{
    // The weak pointer keeps this service from prolonging the session's life. A member "u1" with
    // role "r" gives "u1/r", so a change of either changes the name; an expired session or no
    // member gives an empty one.
    m_pulls.puller = [session = std::move(session)]() -> QString {
        const std::shared_ptr<const Session> current = session.lock();
        if (!current || !current->userId())
            return {};
        return *current->userId() + QLatin1Char('/') + current->role().value_or(QString());
    };
}

QCoro::Task<bool> InitialSyncService::runIfNeeded(QString storeId, bool force)
{
    if (force)
        return run(std::move(storeId), std::nullopt);
    return run(std::move(storeId), std::chrono::milliseconds(m_throttle));
}

QCoro::Task<bool> InitialSyncService::runUnlessFresh(QString storeId, std::chrono::seconds freshFor)
{
    return run(std::move(storeId), std::chrono::milliseconds(freshFor));
}

QCoro::Task<bool> InitialSyncService::run(QString storeId, std::optional<std::chrono::milliseconds> freshFor)
{
    const QDateTime started = now();
    // A finished run of a store that already had data returns false too, so the result alone does
    // not tell a skipped run from a completed one.
    if (freshFor && isFresh(storeId, *freshFor))
        co_return false;
    // The start holds back the runs asked for while this one is under way; a run that cannot
    // reach the backend gives the time of the last good one back when it ends.
    const std::optional<QDateTime> lastGood =
        m_lastRunByStore.contains(storeId) ? std::optional(m_lastRunByStore.value(storeId)) : std::nullopt;
    // Must stay ahead of the first co_await: until it is written, a second call for the same store
    // would pass the freshness test above.
    m_lastRunByStore.insert(storeId, started);

    AppDatabase &db = *m_pulls.db;
    // Measured before the pulls fill the tables, because the result describes the store as it was.
    const qint64 productCount = db.stockLedger().countProductsForStore(storeId);
    const bool noSales = !db.sales().storeHasSales(storeId);
    const bool noExpenses = !db.jobService().storeHasExpenses(storeId);
    const bool looksEmpty = productCount == 0 || noSales || noExpenses;

    logLine(QStringLiteral("[InitialSync] Refreshing cache for store ") + storeId + QStringLiteral("…"));

    bool reached = true;
    // QCoro tasks start running when they are created, so filling this vector sets the pulls going
    // side by side; the loop below only collects their results.
    std::vector<QCoro::Task<bool>> together;
    for (const PullDescription &what : storePulls())
        if (what.stage == PullStage::together)
            together.push_back(runPull(what, m_pulls, storeId, noSales));
    // The co_await stands left of && on purpose: with reached first, one failed pull would
    // short-circuit the expression and leave the remaining tasks unawaited.
    for (QCoro::Task<bool> &task : together)
        reached = (co_await std::move(task)) && reached;

    // Customers and credits arrive in the same stage with no fixed order between them, so the
    // linking waits until all its pulls have ended.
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
        reached = (co_await std::move(task)) && reached;
    }

    db.merges().repairSaleItemCostPrices(storeId);
    if (reached) {
        m_lastFailureByStore.remove(storeId);
    } else {
        // Unless a later run took its place, this one is as if it had not run.
        if (m_lastRunByStore.value(storeId) == started) {
            // Example: the last good run started at 10:00 and this one fails at 10:06. The entry
            // goes back to 10:00, so the 300 s throttle does not hold back the next run.
            if (lastGood)
                m_lastRunByStore.insert(storeId, *lastGood);
            else
                m_lastRunByStore.remove(storeId);
        }
        // Taken at the end of the run, so a run that needed 40 s to fail is still followed by the
        // full retry wait.
        m_lastFailureByStore.insert(storeId, now());
        logLine(QStringLiteral("[InitialSync] The backend was not reached; the run does not count."));
    }
    logLine(QStringLiteral("[InitialSync] Done."));
    co_return looksEmpty;
}

// Runs outside the throttle: neither time map is read or written, and whether the backend was
// reached is dropped. An unknown name throws at the caller's co_await, not at the call.
QCoro::Task<> InitialSyncService::pull(QString name, QString storeId, bool storeHadNoSales)
{
    const PullDescription *what = findPull(name);
    if (!what)
        throw std::invalid_argument("InitialSyncService::pull: no pull of that name");
    auto task = runPull(*what, m_pulls, std::move(storeId), storeHadNoSales);
    co_await std::move(task);
}

// ---- StoreRefreshSchedule ----------------------------------------------------------------

StoreRefreshSchedule::StoreRefreshSchedule(std::shared_ptr<InitialSyncService> sync, CurrentStore currentStore,
                                           QObject *parent)
    : QObject(parent), m_sync(std::move(sync)), m_currentStore(std::move(currentStore))
{
    m_timer.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 %, which is 15 s on a 300 s wait. Fired early,
    // tick() would find the run not yet due and have to arm again.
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
    // Recorded for an empty id too, so leaving a store and coming back to it counts as a change
    // and asks for a run.
    m_storeSeen = id;
    if (id.isEmpty()) {
        m_timer.stop();
        return;
    }
    request(Ask::timer);
}

void StoreRefreshSchedule::windowActivated()
{
    if (!storeId().isEmpty())
        request(Ask::activation);
}

void StoreRefreshSchedule::refreshNow()
{
    if (!storeId().isEmpty())
        request(Ask::forced);
}

void StoreRefreshSchedule::request(Ask ask)
{
    if (m_running) {
        // One slot is enough because Ask is ordered by strength: activation followed by timer
        // stays activation, and a later forced replaces it.
        m_queued = std::max(m_queued.value_or(ask), ask);
        return;
    }
    Guarded::startDetached(run(ask));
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
    request(Ask::timer);
}

// Example: with a 300 s throttle and a good run that started 12 s ago, the timer is set to 288,020
// ms.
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

QCoro::Task<> StoreRefreshSchedule::run(Ask ask)
{
    // The schedule may be destroyed during the awaits below. The guarded pointer detects that, and
    // the local shared pointer keeps the service alive until the run has ended.
    QPointer<StoreRefreshSchedule> self = this;
    std::shared_ptr<InitialSyncService> sync = m_sync;
    const QString id = storeId();
    if (id.isEmpty())
        co_return;
    // Set only after the empty-store exit above, which would otherwise leave the flag on and queue
    // all later requests.
    m_running = true;
    ++m_runsStarted;
    m_timer.stop();
    // Whether the throttle lets this run go is decided as it starts.
    const std::chrono::milliseconds fresh = ask == Ask::activation ? std::chrono::milliseconds(freshOnActivation)
                                                                   : std::chrono::milliseconds(sync->throttle());
    // Has to be worked out before the service is called, since its run writes a new start time and
    // the store would then look fresh.
    const bool ran = ask == Ask::forced || !sync->isFresh(id, fresh);
    try {
        if (ask == Ask::forced) {
            auto runOnce = sync->runIfNeeded(id, true);
            co_await std::move(runOnce);
        } else if (ask == Ask::activation) {
            auto runOnce = sync->runUnlessFresh(id, freshOnActivation);
            co_await std::move(runOnce);
        } else {
            auto runOnce = sync->runIfNeeded(id, false);
            co_await std::move(runOnce);
        }
    } catch (const std::exception &e) {
        // A failed refresh falls through to the code below, which clears the running flag and arms
        // the timer as after a good one.
        qInfo().noquote() << "[StoreRefresh] refresh of store" << id << "failed:" << e.what();
    }
    if (!self)
        co_return;
    // Cleared before the signal, so a slot that asks for a refresh can start it directly.
    self->m_running = false;
    self->arm();
    emit self->runFinished(id, ran);
    // Tested again because a slot of runFinished may have deleted the schedule.
    if (self && self->m_queued) {
        const Ask queued = *self->m_queued;
        // Emptied before the request: if a slot has already started another run, request() puts
        // this reason back into the slot to wait for it.
        self->m_queued.reset();
        self->request(queued);
    }
}
