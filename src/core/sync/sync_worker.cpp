#include "core/sync/sync_worker.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload.h"
#include "core/sync/user_stores.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kPeriodicInterval = 30s;
constexpr auto kThrottle = 6s;
constexpr auto kRunAgainDelay = 300ms;
constexpr auto kBudget = 8s;
constexpr auto kBudgetFollowUp = 2s;
constexpr auto kBatchPause = 12ms;
constexpr qint64 kRequeueEverySeconds = 900;
// While rows wait for the backend to answer again: how often a pass asks, and how long the
// question may take.
constexpr auto kProbeEvery = 10s;
constexpr auto kProbeTimeout = 5s;

qint64 msBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to);
}

bool isDue(const SyncQueueData &row, const QDateTime &now)
{
    return (row.status == QLatin1String("pending") || row.status == QLatin1String("failed")) &&
           row.attempts < row.maxAttempts &&
           (!row.nextRetryAt || row.nextRetryAt->toSecsSinceEpoch() <= now.toSecsSinceEpoch());
}

} // namespace

SyncWorker::SyncWorker(QObject *parent) : QObject(parent), m_timers(makeSystemSyncTimers()) {}

SyncWorker::~SyncWorker()
{
    for (const auto &c : std::as_const(m_connections))
        QObject::disconnect(c);
    if (m_timers) {
        if (m_followUpTimer)
            m_timers->cancel(*m_followUpTimer);
        if (m_periodicTimer)
            m_timers->cancel(*m_periodicTimer);
    }
}

void SyncWorker::setTimers(std::shared_ptr<SyncTimers> timers)
{
    if (m_initialized)
        throw std::logic_error("SyncWorker: timers are set before initialize");
    m_timers = timers ? std::move(timers) : makeSystemSyncTimers();
}

void SyncWorker::setPhotoDrain(std::function<QCoro::Task<int>()> drain)
{
    m_photoDrain = std::move(drain);
}

void SyncWorker::setUserStores(std::shared_ptr<UserStores> stores)
{
    QObject::disconnect(m_userStoresWatch);
    m_userStores = std::move(stores);
    m_knownStores = m_userStores ? m_userStores->storeIds().value_or(QSet<QString>()) : QSet<QString>();
    if (m_userStores)
        m_userStoresWatch = m_userStores->onChange(this, [this] { onUserStoresChanged(); });
}

void SyncWorker::onUserStoresChanged()
{
    const QSet<QString> ids = m_userStores ? m_userStores->storeIds().value_or(QSet<QString>()) : QSet<QString>();
    const bool joined = !(ids - m_knownStores).isEmpty();
    m_knownStores = ids;
    // The rows of a store that just joined the list (made here, or the list read after a
    // sign-in) go now, not at the next tick.
    if (joined)
        triggerSync(true);
}

QDateTime SyncWorker::now() const
{
    return m_timers->now();
}

void SyncWorker::initializeWithPlatformHooks(std::shared_ptr<AppDatabase> db, std::shared_ptr<ApiClient> api,
                                             std::shared_ptr<SecureStorageService> storage)
{
    if (m_initialized)
        return;
    initialize(std::move(db), std::move(api), std::move(storage));
    installPlatformHooks();
    // The first pass does not wait for the 30 s tick: what an earlier run left goes now.
    scheduleFollowUp(0ms);
}

ApiClient &SyncWorker::api() const
{
    requireSetUp();
    return *m_api;
}

AppDatabase &SyncWorker::database() const
{
    requireSetUp();
    return *m_db;
}

void SyncWorker::setUp(std::shared_ptr<AppDatabase> db, std::shared_ptr<ApiClient> api,
                       std::shared_ptr<SecureStorageService> storage, const char *caller)
{
    if (!db || !api || !storage)
        throw std::invalid_argument(std::string("SyncWorker::") + caller + ": a service is missing");
    m_initialized = true;
    m_db = std::move(db);
    m_api = std::move(api);
    m_storage = std::move(storage);
    m_isForeground = true;
}

void SyncWorker::initialize(std::shared_ptr<AppDatabase> db, std::shared_ptr<ApiClient> api,
                            std::shared_ptr<SecureStorageService> storage)
{
    if (m_initialized)
        return;
    setUp(std::move(db), std::move(api), std::move(storage), "initialize");
    claimQueue();
    m_periodicTimer = m_timers->startPeriodic(kPeriodicInterval, [this] {
        if (m_isForeground)
            triggerSync();
    });
    // Any reply from the backend while rows wait for it brings them back at once.
    m_connections.append(connect(&m_api->client(), &HttpClient::serverAnswered, this, [this] {
        if (m_waitingForBackend && !m_running)
            scheduleFollowUp(0ms);
    }));
}

void SyncWorker::claimQueue()
{
    const QString file = m_db->filePath();
    if (file.isEmpty() || file == QLatin1String(":memory:"))
        return;
    auto lock = std::make_unique<QLockFile>(file + QStringLiteral(".sync-lock"));
    // Held for the life of the process; a lock whose process is gone is taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qInfo().noquote() << "[SyncWorker] another process uploads this queue; rows it started stay its own";
        return;
    }
    // The lock file tells which process uploads the queue: like the database beside it, it is
    // the user's alone.
    QFile::setPermissions(file + QStringLiteral(".sync-lock"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_queueLock = std::move(lock);
    try {
        const int n = m_db->syncQueue().reclaimStartedSyncItems();
        if (n > 0)
            qInfo().noquote()
                << QStringLiteral("[SyncWorker] took back %1 item(s) left in progress by an earlier run").arg(n);
    } catch (...) {
        qInfo().noquote() << "[SyncWorker] could not take back items left in progress:"
                          << errorText(std::current_exception());
    }
}

void SyncWorker::initializeForBackground(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                                         std::shared_ptr<SecureStorageService> storage)
{
    if (m_initialized)
        return;
    setUp(std::move(db), std::move(api), std::move(storage), "initializeForBackground");
}

QCoro::Task<bool> SyncWorker::drainForBackground()
{
    if (!m_initialized)
        co_return true;
    if (m_running)
        co_return false;
    m_running = true;
    std::exception_ptr failure;
    try {
        co_await drainQueue();
    } catch (...) {
        failure = std::current_exception();
    }
    m_running = false;
    // A background run leaves nothing behind: the scheduler decides when it runs again.
    if (m_followUpTimer) {
        m_timers->cancel(*m_followUpTimer);
        m_followUpTimer.reset();
    }
    if (failure) {
        qInfo().noquote() << "[SyncWorker] background pass error:" << errorText(failure);
        co_return false;
    }
    try {
        co_return m_db->syncQueue().getPendingSyncItems().isEmpty();
    } catch (...) {
        qInfo().noquote() << "[SyncWorker] background pass error:" << errorText(std::current_exception());
        co_return false;
    }
}

void SyncWorker::installPlatformHooks()
{
    // The foreground: resumed (or no state reported yet) is the foreground.
    m_isForeground = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const Qt::ApplicationState state = QGuiApplication::applicationState();
        m_isForeground = state == Qt::ApplicationActive || state == Qt::ApplicationInactive ||
                         QGuiApplication::allWindows().isEmpty();
        m_connections.append(
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
                switch (s) {
                case Qt::ApplicationActive:
                    onLifecycleStateChanged(AppLifecycleState::resumed);
                    break;
                case Qt::ApplicationInactive:
                    onLifecycleStateChanged(AppLifecycleState::inactive);
                    break;
                case Qt::ApplicationHidden:
                    onLifecycleStateChanged(AppLifecycleState::hidden);
                    break;
                case Qt::ApplicationSuspended:
                    onLifecycleStateChanged(AppLifecycleState::paused);
                    break;
                }
            }));
    }

    // Connectivity: every change that reports a network asks for a pass.
    if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend()) {
        if (auto *info = QNetworkInformation::instance()) {
            m_connections.append(connect(info, &QNetworkInformation::reachabilityChanged, this,
                                         [this](QNetworkInformation::Reachability r) {
                                             onConnectivityChanged(r == QNetworkInformation::Reachability::Disconnected
                                                                       ? QList<ConnectionKind>{ConnectionKind::none}
                                                                       : QList<ConnectionKind>{ConnectionKind::other});
                                         }));
        }
    }
}

void SyncWorker::onLifecycleStateChanged(AppLifecycleState state)
{
    // A window that only lost the focus (another application in front, a dialog just closed)
    // is still on screen and the queue keeps going; only a hidden, paused or detached
    // application stops its passes.
    const bool wasForeground = m_isForeground;
    m_isForeground = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
    if (state == AppLifecycleState::resumed || (m_isForeground && !wasForeground))
        triggerSync(true);
}

void SyncWorker::onConnectivityChanged(const QList<ConnectionKind> &kinds)
{
    for (ConnectionKind k : kinds) {
        if (k != ConnectionKind::none) {
            triggerSync();
            return;
        }
    }
}

void SyncWorker::requireSetUp() const
{
    if (!m_initialized)
        throw SyncStateError(QStringLiteral("SyncWorker is not initialized"));
}

void SyncWorker::scheduleFollowUp(std::chrono::milliseconds delay)
{
    if (m_followUpTimer)
        m_timers->cancel(*m_followUpTimer);
    m_followUpTimer = m_timers->startOneShot(delay, [this] {
        m_followUpTimer.reset();
        triggerSync(true);
    });
}

QCoro::Task<> SyncWorker::triggerSync(bool force)
{
    if (!m_initialized)
        co_return;
    // Asked from inside a write still open on the database (a save that queues several rows
    // in one transaction asks for a pass as each part is written): the pass would read the
    // half-written change, a product's details without the product's creation, and give them
    // up. It starts once control is back in the event loop, after the write has committed.
    if (m_db && m_db->inTransaction()) {
        QPointer<SyncWorker> self = this;
        QTimer::singleShot(0, this, [self, force] {
            if (self)
                Guarded::startDetached(self->triggerSync(force));
        });
        co_return;
    }
    if (m_running) {
        m_runAgain = true;
        co_return;
    }
    if (!m_isForeground && !force)
        co_return;
    const QDateTime current = now();
    if (!force && m_lastRunAt && msBetween(*m_lastRunAt, current) < std::chrono::milliseconds(kThrottle).count()) {
        scheduleFollowUp(kThrottle);
        co_return;
    }
    m_lastRunAt = current;
    m_running = true;
    ++m_passCount;

    std::exception_ptr drainError;
    try {
        co_await drainQueue();
    } catch (...) {
        drainError = std::current_exception();
    }
    if (drainError) {
        qInfo().noquote() << "[SyncWorker] error:" << errorText(drainError);
    } else if (m_photoDrain) {
        try {
            const int uploaded = co_await m_photoDrain();
            if (uploaded > 0) {
                qInfo().noquote() << QStringLiteral("[SyncWorker] uploaded %1 condition photo(s)").arg(uploaded);
                m_runAgain = true;
            }
        } catch (...) {
            qInfo().noquote() << "[SyncWorker] photo upload pass failed:" << errorText(std::current_exception());
        }
    }
    m_running = false;
    if (m_runAgain) {
        m_runAgain = false;
        scheduleFollowUp(kRunAgainDelay);
    }
    emit passFinished();
}

QCoro::Task<int> SyncWorker::forceRetryAll()
{
    requireSetUp();
    const StoreScope scope = storeScope();
    // Only the rows of the signed-in user's stores are reset.
    QStringList ids;
    for (const SyncQueueData &row : scope.takenOf(m_db->syncQueue().getUnsentSyncItems()))
        ids.append(row.id);
    const int n = m_db->syncQueue().resetSyncItemsForRetry(ids);
    triggerSync();
    co_return n;
}

QCoro::Task<int> SyncWorker::backupPendingToRecovery()
{
    int count = 0;
    try {
        requireSetUp();
        const auto rows = m_db->syncQueue().getSyncQueueSnapshot();
        const StoreScope scope = storeScope();
        for (const SyncQueueData &row : scope.takenOf(rows)) {
            const auto before = m_backedUpIds.size();
            co_await backupToRecovery(row, static_cast<int>(row.attempts));
            if (m_backedUpIds.size() > before)
                ++count;
        }
    } catch (...) {
        qInfo().noquote() << "[SyncWorker] recovery backup stopped:" << errorText(std::current_exception());
    }
    co_return count;
}

bool SyncWorker::recoveryCopiedAllOf(const QString &storeId)
{
    if (!m_db)
        return false;
    const QString store = storeId.trimmed();
    for (const SyncQueueData &row : syncQueue(*m_db).all())
        if (storeIdOf(row).value_or(QString()).trimmed() == store && !m_backedUpIds.contains(row.id))
            return false;
    return true;
}

// ---- the pass -------------------------------------------------------------------------

QCoro::Task<bool> SyncWorker::hasAccessToken()
{
    requireSetUp();
    const auto token = co_await m_storage->read(SecureStorageService::accessTokenKey);
    co_return token && !token->trimmed().isEmpty();
}

SyncWorker::StoreScope SyncWorker::storeScope() const
{
    StoreScope scope;
    if (m_userStores) {
        scope.allowed = m_userStores->storeIds();
        scope.current = m_userStores->currentStoreId();
    }
    return scope;
}

bool SyncWorker::StoreScope::takes(const SyncQueueData &row) const
{
    QString store = storeIdOf(row).value_or(QString()).trimmed();
    if (store.isEmpty())
        store = current.value_or(QString()).trimmed();
    return allowed && allowed->contains(store);
}

QList<SyncQueueData> SyncWorker::StoreScope::takenOf(const QList<SyncQueueData> &rows) const
{
    QList<SyncQueueData> out;
    for (const SyncQueueData &row : rows)
        if (takes(row))
            out.append(row);
    return out;
}

std::optional<QString> SyncWorker::storeIdOf(const SyncQueueData &row)
{
    const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue v = doc.object().value(QStringLiteral("storeId"));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

QCoro::Task<> SyncWorker::drainQueue()
{
    requireSetUp();
    if (!co_await hasAccessToken()) {
        qInfo() << "[SyncWorker] skipped sync pass: no access token available";
        co_return;
    }
    const QDateTime requeueNow = now();
    if (!m_lastRequeueAt || m_lastRequeueAt->secsTo(requeueNow) >= kRequeueEverySeconds) {
        m_lastRequeueAt = requeueNow;
        const int n = m_db->syncQueue().requeueExhaustedItems();
        if (n > 0)
            qInfo().noquote() << QStringLiteral("[SyncWorker] re-drove %1 exhausted item(s)").arg(n);
    }

    // Rows of stores outside the signed-in user's list are never taken.
    StoreScope scope = storeScope();
    co_await checkBackendForWaitingRows(scope);

    const QDateTime start = now();
    const auto budgetSpent = [&] { return msBetween(start, now()) >= std::chrono::milliseconds(kBudget).count(); };
    bool budgetFlag = false;
    while (m_isForeground) {
        if (budgetSpent()) {
            budgetFlag = true;
            break;
        }
        scope = storeScope();
        const QList<SyncQueueData> batch = scope.takenOf(m_db->syncQueue().getPendingSyncItems());
        if (batch.isEmpty())
            break;
        for (const SyncQueueData &listed : batch) {
            if (!m_isForeground)
                break;
            if (!co_await hasAccessToken()) {
                qInfo() << "[SyncWorker] paused sync: access token unavailable";
                co_return;
            }
            if (budgetSpent()) {
                budgetFlag = true;
                break;
            }
            // Read the row again: an upload earlier in this batch may have rewritten it (a
            // product's new id) or it may have been replaced or removed meanwhile. When due, it
            // is marked started in the same transaction.
            const SyncQueueOps::StartedItem started = m_db->syncQueue().startSyncItemIfDue(
                listed.id, [this](const SyncQueueData &r) { return isDue(r, now()); });
            if (!started.row)
                continue;
            const SyncQueueData &row = *started.row;
            std::exception_ptr failure = started.failure;
            if (!failure) {
                try {
                    // Most uploads close the row themselves, with their local write (finishUpload);
                    // the row of one that did not is closed here.
                    SyncUpload::RowClosing closing;
                    co_await processItem(row, closing);
                    const bool deleted =
                        closing.closed ? closing.deleted : m_db->syncQueue().deleteSyncItemIfUnchanged(row);
                    if (!deleted && syncQueue(*m_db).getById(row.id))
                        qInfo().noquote() << "[SyncWorker] item" << row.id
                                          << "changed during its upload; the new change stays queued";
                    // The backend answers: what waited for the network goes in this pass too.
                    if (m_waitingForBackend)
                        releaseNetworkWaits();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            if (failure)
                co_await applyErrorRules(row, failure);
        }
        if (budgetFlag)
            break;
        co_await QCoro::sleepFor(kBatchPause);
    }
    if (!m_isForeground)
        co_return;
    if (budgetFlag) {
        scope = storeScope();
        if (!scope.takenOf(m_db->syncQueue().getPendingSyncItems()).isEmpty()) {
            scheduleFollowUp(kBudgetFollowUp);
            co_return;
        }
    }
    // The follow-up waits for the first row this worker would take: a row it never sends
    // (another store's) must not bring passes back.
    const auto taken = [&scope](const SyncQueueData &row) { return scope.takes(row); };
    const auto t = m_db->syncQueue().earliestPendingRetryAt(taken);
    if (!t)
        co_return;
    const qint64 d = msBetween(now(), *t);
    auto delay = d < 0 ? std::chrono::milliseconds(1s) : std::chrono::milliseconds(d) + 1s;
    // Rows waiting for the network: the backend is asked again soon, whatever their back-off.
    m_waitingForBackend = m_db->syncQueue().hasNetworkWaits(taken);
    if (m_waitingForBackend)
        delay = std::min<std::chrono::milliseconds>(delay, kProbeEvery);
    scheduleFollowUp(delay);
}

QCoro::Task<> SyncWorker::checkBackendForWaitingRows(const StoreScope &scope)
{
    if (!m_db->syncQueue().hasNetworkWaits([&scope](const SyncQueueData &row) { return scope.takes(row); })) {
        m_waitingForBackend = false;
        co_return;
    }
    m_waitingForBackend = true;
    ApiRequestOptions probe;
    probe.path = ApiPath(QStringLiteral("/health"));
    probe.connectTimeout = kProbeTimeout;
    probe.receiveTimeout = kProbeTimeout;
    bool answered = false;
    try {
        co_await m_api->client().fetch(probe);
        answered = true;
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[SyncWorker] health probe"), std::current_exception());
    }
    if (answered)
        releaseNetworkWaits();
}

void SyncWorker::releaseNetworkWaits()
{
    m_waitingForBackend = false;
    const int n = m_db->syncQueue().releaseNetworkWaits();
    if (n > 0)
        qInfo().noquote() << QStringLiteral("[SyncWorker] the backend answers again: %1 item(s) that waited for the "
                                            "network are due now")
                                 .arg(n);
}

QCoro::Task<> SyncWorker::processItem(const SyncQueueData &row, SyncUpload::RowClosing &closing)
{
    requireSetUp();
    const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8());
    if (!doc.isObject())
        throw SyncError(QStringLiteral("the queued payload is not a JSON object"));
    const QJsonObject payload = doc.object();
    const SyncUpload::UploadEntity *entity = SyncUpload::findUploadEntity(row.entityType);
    if (!entity)
        throw SyncStateError(QStringLiteral("unknown sync entity type: ") + row.entityType);
    // The row's own store, whichever store is current: the one it names, else (a row queued
    // by an older build) the one of its local record; the current store only as a last resort.
    const QJsonValue named = payload.value(QStringLiteral("storeId"));
    QString storeId = (named.isString() && !named.toString().trimmed().isEmpty()) ? named.toString() : QString();
    if (storeId.isEmpty() && entity->localTable)
        storeId = m_db->syncQueue()
                      .localRecordStore(QString::fromLatin1(entity->localTable), QString::fromLatin1(entity->localKey),
                                        row.localId)
                      .value_or(QString());
    if (storeId.isEmpty() && m_userStores)
        storeId = m_userStores->currentStoreId().value_or(QString());
    if (storeId.isEmpty())
        throw SyncError(QStringLiteral("NO_STORE_SELECTED"));
    SyncUpload::Upload item{*m_db, m_api->client(), row, payload, storeId, &closing};
    auto upload = entity->send(std::move(item));
    co_await std::move(upload);
}
