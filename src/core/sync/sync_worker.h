#pragma once

#include "core/storage/database/tables.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_timers.h"

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class ApiClient;
namespace SyncUpload {
struct RowClosing;
}
class SecureStorageService;
class UserStores;

// The application's lifecycle as the worker sees it: resumed is the foreground.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
// One kind of network connection; `none` is the no-network kind.
enum class ConnectionKind { none, wifi, ethernet, mobile, vpn, other };

// Uploads the local upload queue (sync_queue) to the backend.
//
// Features write their change locally, queue a row and ask for a pass (the application
// hands them a SyncPassRequest that calls triggerSync() without waiting). A pass starts on
// that call, every
// 30 s while the window is in the foreground, on every connectivity change that reports a
// network, on the return to the foreground (forced) and on the follow-up timer the worker
// sets itself. Passes are throttled to one start per 6 s (forced passes excepted), never
// overlap, and each takes rows for at most 8 s. Triggers that arrive during a pass give one
// forced follow-up pass 300 ms after it.
//
// A pass hands each due row to the upload of its entity type (upload/upload.h, one table of
// free functions) and applies its error rules to a row that fails: wait for the sign-in, hold
// the row back, retry it with back-off, or give it up into the dead letters after copying it
// to "/sync/recovery". The pass, the rules and the triggers are all in sync_worker.cpp.
//
// Only rows whose store is in the signed-in user's store list, as the application holds it
// (setUserStores), are uploaded, copied or reset; rows of other stores stay untouched until a
// user of that store signs in. A store that joins the list has its rows sent at once.
//
// Coming back after an outage or a crash: a row whose attempt got no reply at all waits for
// the backend to answer again, not only for its back-off. While such rows wait, each pass
// first asks the backend's "/health" (and a pass follows at most kProbeEvery after the
// last); as soon as a request to the backend succeeds (that probe, an upload, or any reply
// the REST client receives) they are all due at once. A worker set up by initialize holds a
// lock next to the database file for as long as it lives: when it gets the lock, the rows
// left "in_progress" by a process that is gone are taken again at once. The application's
// worker starts its first pass at once, without waiting for the 30 s tick.
class SyncWorker : public QObject {
    Q_OBJECT
public:
    // The application makes one worker for the process; tests make their own.
    explicit SyncWorker(QObject *parent = nullptr);
    ~SyncWorker() override;

    // Takes the services, starts the 30 s timer and listens to the application's lifecycle
    // and to the network's reachability (the application's worker). A second call (of
    // either form) does nothing.
    void initializeWithPlatformHooks(std::shared_ptr<AppDatabase> db, std::shared_ptr<ApiClient> api,
                                     std::shared_ptr<SecureStorageService> storage);
    // The same with the services given; the platform listeners are not installed (tests
    // drive onLifecycleStateChanged and onConnectivityChanged themselves).
    void initialize(std::shared_ptr<AppDatabase> db, std::shared_ptr<ApiClient> api,
                    std::shared_ptr<SecureStorageService> storage);
    bool isInitialized() const { return m_initialized; }

    // Set-up of a worker in a background execution context: the given services, the
    // foreground flag on, and no timer, lifecycle or connectivity listener. A worker already
    // set up keeps its services.
    void initializeForBackground(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                                 std::shared_ptr<SecureStorageService> storage);
    // One queue drain for the background runner, leaving no follow-up behind: true when no
    // due row is left (also when the worker is not set up), false while another drain runs,
    // when the drain failed, or when due rows are left for another try. Never fails.
    QCoro::Task<bool> drainForBackground();

    // Starts a pass when the rules allow it; completes when that pass ended (at once when it
    // starts none). Never fails.
    QCoro::Task<> triggerSync(bool force = false);
    // Every queue row of the user's stores back to "pending" with 0 attempts; asks for a pass
    // without waiting for it. The number of rows reset.
    QCoro::Task<int> forceRetryAll();
    // Copies the queue (the first 500 rows of the user's stores) to "/sync/recovery"; the
    // number of rows newly copied. Never fails.
    QCoro::Task<int> backupPendingToRecovery();
    // Whether every queue row naming the store (its payload's "storeId") has been copied to
    // "/sync/recovery" in this run of the application (true when the store has none); false
    // before the worker is set up.
    bool recoveryCopiedAllOf(const QString &storeId);

    // Lifecycle and connectivity events (the platform hooks call these). Resumed and inactive
    // (on screen without the focus) are the foreground; hidden, paused and detached are not.
    void onLifecycleStateChanged(AppLifecycleState state);
    void onConnectivityChanged(const QList<ConnectionKind> &kinds);

    // Before initialize: the timers and clock (default: real ones), and the photo-upload
    // drain that runs after each queue drain (none until the photo queue exists); it returns
    // the number of photos uploaded.
    void setTimers(std::shared_ptr<SyncTimers> timers);
    void setPhotoDrain(std::function<QCoro::Task<int>()> drain);
    // The signed-in user's store list (the application's); while none is given, or it knows no
    // list, no row is taken. Replaces the one given before.
    void setUserStores(std::shared_ptr<UserStores> stores);

    // The REST client the uploads send through (set up by initialize).
    ApiClient &api() const;
    AppDatabase &database() const;

    bool isRunning() const { return m_running; }
    bool isForeground() const { return m_isForeground; }
    // Passes started so far in this worker.
    int passCount() const { return m_passCount; }
    // Recovery copies started without waiting that have not ended yet.
    int recoveryCopiesInFlight() const { return m_copiesInFlight; }

    // The server-id test: the trimmed text is a UUID (8-4-4-4-12 hexadecimal digits).
    static bool looksLikeServerId(const QString &text);

    // How the upload pass sorts an error (exposed for tests of the rules).
    static bool isAuthRecoverableError(std::exception_ptr error);
    static bool isEndpointUnavailableError(std::exception_ptr error);
    static bool isDependencyNotReadyError(std::exception_ptr error);
    static bool isRetryableServerError(std::exception_ptr error);
    static QString describeError(std::exception_ptr error);
    static QString errorText(std::exception_ptr error);

signals:
    void passFinished();

private:
    // The stores whose rows this worker takes: those of the signed-in user (none known: no
    // row), a row without a store of its own counting as the current store's.
    struct StoreScope {
        std::optional<QSet<QString>> allowed;
        std::optional<QString> current;
        bool takes(const SyncQueueData &row) const;
        QList<SyncQueueData> takenOf(const QList<SyncQueueData> &rows) const;
    };

    void setUp(std::shared_ptr<AppDatabase> db, std::shared_ptr<ApiClient> api,
               std::shared_ptr<SecureStorageService> storage, const char *caller);
    void requireSetUp() const;
    void installPlatformHooks();
    void scheduleFollowUp(std::chrono::milliseconds delay);
    QDateTime now() const;

    // The pass.
    QCoro::Task<> drainQueue();
    QCoro::Task<bool> hasAccessToken();
    StoreScope storeScope() const;
    // The user's store list changed: a store new to it has its rows sent now.
    void onUserStoresChanged();
    // Sends one row through the upload of its entity type (upload/upload.h), which tells in
    // `closing` whether it closed the row itself.
    QCoro::Task<> processItem(const SyncQueueData &row, SyncUpload::RowClosing &closing);
    QCoro::Task<> applyErrorRules(const SyncQueueData &row, std::exception_ptr error);
    QCoro::Task<> backupToRecovery(SyncQueueData row, int attempts);
    // Gives the row up: its recovery copy first (with `copyAttempts`, when given), then the
    // dead letter (with the reply status, when given), the queue row deleted (unless a newer
    // change replaced it meanwhile, which stays queued), the local row marked "sync_failed" and
    // a refused stock change taken back.
    QCoro::Task<> giveUp(const SyncQueueData &row, const QString &description, std::optional<int> status,
                         std::optional<int> copyAttempts);
    void markLocalSyncFailed(const SyncQueueData &row);
    // A stock change (a restock, a stock movement) the server refused for good is taken back on
    // this device, so that the stock shown is the one the server holds.
    void undoRefusedStockChange(const SyncQueueData &row);
    static std::optional<QString> storeIdOf(const SyncQueueData &row);
    // Takes the lock of the application's worker; when it is ours, rows left "in_progress" by
    // an earlier process are taken again at once.
    void claimQueue();
    // Asks the backend whether it answers again while rows wait after a failure for want of
    // the network; they are due at once when it does.
    QCoro::Task<> checkBackendForWaitingRows(const StoreScope &scope);
    void releaseNetworkWaits();

    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<SyncTimers> m_timers;
    std::function<QCoro::Task<int>()> m_photoDrain;
    std::shared_ptr<UserStores> m_userStores;
    QMetaObject::Connection m_userStoresWatch;
    QSet<QString> m_knownStores;

    std::optional<SyncTimers::TimerId> m_followUpTimer;
    std::optional<SyncTimers::TimerId> m_periodicTimer;
    bool m_running = false;
    bool m_initialized = false;
    bool m_isForeground = true;
    std::optional<QDateTime> m_lastRequeueAt;
    bool m_runAgain = false;
    std::optional<QDateTime> m_lastRunAt;
    QSet<QString> m_backedUpIds;
    int m_passCount = 0;
    int m_copiesInFlight = 0;
    // Rows wait for the backend to answer again (an attempt in this process got no reply).
    bool m_waitingForBackend = false;
    std::unique_ptr<QLockFile> m_queueLock;
    QList<QMetaObject::Connection> m_connections;
};
