/*
 * Drains the upload queue once for a background task and turns the outcome into the scheduler's
 * success flag. A started task passes through handleTask and drainOnce to
 * BackgroundRunner::create, which hands back a runner only when there is something to upload. The
 * runner and the worker then share one database connection, which drainOnce gives up through
 * dispose after the drain, failed or not. What a run needs comes from the factories of an
 * Environment, so a caller can replace each part.
 */
#include "core/sync/background_runner.h"

#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/sync_worker.h"

#include <QCoreApplication>
#include <QDebug>
#include <stdexcept>

BackgroundTaskScheduler *BackgroundTaskScheduler::platform()
{
    // The desktop has no background task scheduler.
    return nullptr;
}

bool BackgroundSync::platformSupported()
{
    return BackgroundTaskScheduler::platform() != nullptr;
}

BackgroundSync::Environment BackgroundSync::defaultEnvironment()
{
    Environment env;
    env.makeStorage = [] { return std::make_shared<SecureStorageService>(); };
    env.openDatabase = [] { return std::make_shared<AppDatabase>(AppDatabase::defaultPath()); };
    env.makeApi = [](std::shared_ptr<SecureStorageService> storage) {
        return std::make_shared<ApiClient>(std::move(storage));
    };
    // A background run starts in an execution context of its own, with a worker of its own.
    auto worker = std::make_shared<SyncWorker>();
    // The capture shares ownership of the worker while callers get a plain reference, so the
    // worker lives only as long as some copy of this function does.
    env.worker = [worker]() -> SyncWorker & { return *worker; };
    return env;
}

QCoro::Task<> BackgroundSync::registerTask()
{
    try {
        if (!platformSupported())
            co_return;
        if (auto *scheduler = BackgroundTaskScheduler::platform()) {
            auto registering = scheduler->registerPeriodicTask(taskName());
            co_await std::move(registering);
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[BackgroundSync] registration failed:" << e.what();
    } catch (...) {
        qInfo().noquote() << "[BackgroundSync] registration failed";
    }
}

QCoro::Task<bool> BackgroundSync::drainOnce()
{
    auto run = drainOnce(defaultEnvironment());
    co_return co_await std::move(run);
}

QCoro::Task<bool> BackgroundSync::drainOnce(Environment env)
{
    auto creating = BackgroundRunner::create(std::move(env));
    std::unique_ptr<BackgroundRunner> runner = co_await std::move(creating);
    // True tells the scheduler that the task is done, so an idle queue or a missing token causes
    // no retry.
    if (!runner)
        co_return true;
    bool result = false;
    // C++ forbids co_await inside a catch handler, and dispose has to be awaited. The exception is
    // therefore kept here and thrown again after the disposal.
    std::exception_ptr failure;
    try {
        auto draining = runner->drain();
        result = co_await std::move(draining);
    } catch (...) {
        failure = std::current_exception();
    }
    auto disposing = runner->dispose();
    co_await std::move(disposing);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> BackgroundSync::handleTask(QString name, QVariantMap input)
{
    auto handling = handleTask(std::move(name), std::move(input), defaultEnvironment());
    co_return co_await std::move(handling);
}

QCoro::Task<bool> BackgroundSync::handleTask(QString name, QVariantMap, Environment env)
{
    if (name != taskName())
        co_return true;
    QString error;
    try {
        // The toolkit must be up in this execution context before anything else runs.
        if (!QCoreApplication::instance())
            throw std::runtime_error("no application object in this execution context");
        auto draining = drainOnce(std::move(env));
        // Awaited inside the try block because a failed drain throws at this co_await; returning
        // the task unawaited would carry the error past the handlers below.
        const bool result = co_await std::move(draining);
        co_return result;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    qInfo().noquote() << "[BackgroundSync] task failed:" << error;
    co_return false;
}

QCoro::Task<std::unique_ptr<BackgroundRunner>> BackgroundRunner::create(BackgroundSync::Environment env)
{
    std::shared_ptr<SecureStorageService> storage = env.makeStorage();
    auto reading = storage->read(SecureStorageService::accessTokenKey);
    const std::optional<QString> token = co_await std::move(reading);
    // A token of nothing but whitespace counts as absent, and the run ends before a database is
    // opened.
    if (!token || token->trimmed().isEmpty())
        co_return std::unique_ptr<BackgroundRunner>();
    std::shared_ptr<AppDatabase> database = env.openDatabase();
    bool nothingDue = false;
    // No runner exists yet to dispose of the connection, so a failing query has to close it here
    // before the error goes on.
    try {
        nothingDue = database->syncQueue().getPendingSyncItems().isEmpty();
    } catch (...) {
        database->close();
        throw;
    }
    if (nothingDue) {
        database->close();
        co_return std::unique_ptr<BackgroundRunner>();
    }
    std::shared_ptr<ApiClient> api = env.makeApi(storage);
    SyncWorker &worker = env.worker();
    worker.initializeForBackground(std::move(api), database, storage);
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    co_return std::unique_ptr<BackgroundRunner>(new BackgroundRunner(std::move(database), worker));
}

BackgroundRunner::~BackgroundRunner() = default;

QCoro::Task<bool> BackgroundRunner::drain()
{
    auto draining = m_worker.drainForBackground();
    co_return co_await std::move(draining);
}

QCoro::Task<> BackgroundRunner::dispose()
{
    // A connection with a transaction still open is left as it is.
    if (m_database && !m_database->inTransaction())
        m_database->close();
    co_return;
}

void backgroundSyncDispatcher()
{
    // handleTask is overloaded, so the lambda picks the form that builds the default environment
    // for each task.
    if (auto *scheduler = BackgroundTaskScheduler::platform())
        scheduler->executeTask([](QString name, QVariantMap input) { return BackgroundSync::handleTask(name, input); });
}
