#pragma once

// Draining the upload queue while the application is not in the foreground, where the
// platform offers a background task scheduler. The scheduler starts a fresh execution
// context and enters through backgroundSyncDispatcher(); the task "kivo.sync.drain" then opens
// its own database connection, builds its own REST client and runs one queue drain.
//
// The desktop build has no such scheduler: BackgroundSync::registerTask() registers nothing
// and the task never runs there. The entry points exist on every build.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class AppDatabase;
class ApiClient;
class SecureStorageService;
class SyncWorker;

// What a background task handler is: (task name, input data) -> success. False asks the
// scheduler to try again by its own policy.
using BackgroundTaskHandler = std::function<QCoro::Task<bool>(QString taskName, QVariantMap input)>;

// The platform's background task scheduler, where there is one.
class BackgroundTaskScheduler {
public:
    virtual ~BackgroundTaskScheduler() = default;
    // Runs the handler for the tasks the scheduler starts in this execution context.
    virtual void executeTask(BackgroundTaskHandler handler) = 0;
    // Registers a periodic task by name.
    virtual QCoro::Task<> registerPeriodicTask(QString taskName) = 0;

    // The scheduler of this platform: none on the desktop.
    static BackgroundTaskScheduler *platform();
};

class BackgroundSync {
public:
    static QString taskName() { return QStringLiteral("kivo.sync.drain"); }

    // What one background run builds for itself. The defaults: a secure store with default
    // options, the database file of the application on a new connection (opened at its first
    // query), a REST client on that secure store, and a worker of the run's own.
    struct Environment {
        std::function<std::shared_ptr<SecureStorageService>()> makeStorage;
        std::function<std::shared_ptr<AppDatabase>()> openDatabase;
        std::function<std::shared_ptr<ApiClient>(std::shared_ptr<SecureStorageService>)> makeApi;
        std::function<SyncWorker &()> worker;
    };
    static Environment defaultEnvironment();

    // Whether this build has a scheduler to register with: false on the desktop.
    static bool platformSupported();
    // Registers the task where the platform has a scheduler; nothing on the desktop. Never fails.
    static QCoro::Task<> registerTask();

    // One drain: true at once when there is nothing to do (no access token, or no due row);
    // else the worker's background drain, with the database closed afterwards in every case.
    // An error of the drain propagates.
    static QCoro::Task<bool> drainOnce();
    static QCoro::Task<bool> drainOnce(Environment env);

    // The task handler: true for a task that is not this module's; otherwise the result of
    // drainOnce, or false (logged) when it fails.
    static QCoro::Task<bool> handleTask(QString name, QVariantMap input);
    static QCoro::Task<bool> handleTask(QString name, QVariantMap input, Environment env);
};

// One background run's own resources: the database connection it opened.
class BackgroundRunner {
public:
    // None when there is nothing to do: no access token stored, or no due queue row (the
    // database is then closed again). Otherwise the worker is set up for the background with
    // a new REST client, the database and the secure store.
    static QCoro::Task<std::unique_ptr<BackgroundRunner>> create(BackgroundSync::Environment env);
    ~BackgroundRunner();

    QCoro::Task<bool> drain();
    // Closes the runner's database connection.
    QCoro::Task<> dispose();

    std::shared_ptr<AppDatabase> database() const { return m_database; }

private:
    BackgroundRunner(std::shared_ptr<AppDatabase> database, SyncWorker &worker)
        : m_database(std::move(database)), m_worker(worker)
    {
    }

    std::shared_ptr<AppDatabase> m_database;
    SyncWorker &m_worker;
};

// The entry point the platform's scheduler calls by name in a fresh execution context: it
// hands the scheduler the task handler. Nothing happens without a scheduler.
void backgroundSyncDispatcher();
