/*
 * Runs the start-up steps in a fixed order: the cache box, service registration, the sync worker
 * and then the root window. A failure of the box or of registration ends the run with the fatal
 * screen, while a failed sync worker or desktop hook is only logged. Two detached tasks, the queue
 * release and the storage check, begin with a zero-length sleep, so their work happens after run()
 * has gone back to the event loop. They hold copies and shared flags instead of the object, and
 * report their end through those flags.
 */
#include "app/bootstrap.h"

#include "app/fatal_startup_screen.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/storage/box_store.h"
#include "core/theme/app_colors.h"
#include "core/utils/startup_mark.h"
#include "core/widgets/friendly_error.h"
#include "core/widgets/kivo_snack_bar.h"

#include <QDebug>
#include <QLocale>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {
QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Stands in for an unset registerBackgroundSync hook, so that startDetached always receives a
// task.
QCoro::Task<> nothingToRegister()
{
    co_return;
}
} // namespace

Bootstrap::Bootstrap(Hooks hooks, ServiceLocator &locator) : m_hooks(std::move(hooks)), m_locator(locator) {}

// Recreating the box also loses the build number kept under kReleasedForBuildKey, so the queue
// release then runs again for a build that had already done it.
bool Bootstrap::initHive()
{
    try {
        BoxStore::open(QStringLiteral("app_cache"));
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] app_cache open failed:" << describe(e) << '\n' << Guarded::currentTrace();
    }
    // Deleting and reopening share one try: a failed deletion ends in false just as a failed
    // reopening does.
    try {
        BoxStore::deleteFromDisk(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("app_cache"));
        qInfo().noquote() << "[bootstrap] app_cache recreated";
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] app_cache reopen failed:" << describe(e) << '\n'
                             << Guarded::currentTrace();
    }
    return false;
}

void Bootstrap::showFatal()
{
    auto *screen = new FatalStartupScreen([] {});
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->resize(960, 640);
    m_window = screen;
}

Bootstrap::Outcome Bootstrap::run()
{
    // Error hooks: exceptions from event handlers are caught by KivoApplication::notify,
    // detached tasks by Guarded::startDetached, failed screen builds by buildOrFriendlyError.

    // Locale data for date formatting: Qt carries it; make sure French resolves.
    if (QLocale(QStringLiteral("fr")).language() != QLocale::French)
        qWarning().noquote() << "[bootstrap] date formatting init failed: French locale data missing\n"
                             << Guarded::currentTrace();

    try {
        if (m_hooks.followDesktop)
            m_hooks.followDesktop();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] desktop settings not followed: " + describe(e);
    }

    // The box comes before everything that depends on it: releaseQueueAfterUpdate throws and skips
    // its work when app_cache is not open.
    if (!initHive()) {
        showFatal();
        return Outcome::Fatal;
    }

    try {
        if (m_hooks.initDependencies)
            m_hooks.initDependencies(m_locator);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] DI init failed: " + describe(e) + QLatin1Char('\n') +
                                    Guarded::currentTrace();
        showFatal();
        return Outcome::Fatal;
    }

    StartupMark::reach("services-registered");
    qInfo().noquote() << "[bootstrap] Firebase skipped on desktop (Windows/Linux)";

    // Started before the sync worker is set up, yet forceRetryAll is reached only after the task's
    // first suspension, when the step below has been done.
    Guarded::startDetached(releaseQueueAfterUpdate(m_hooks, m_releaseDone));

    try {
        if (m_hooks.initializeSyncWorker)
            m_hooks.initializeSyncWorker();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] SyncWorker init failed: " + describe(e) + QLatin1Char('\n') +
                                    Guarded::currentTrace();
    }
    Guarded::startDetached(m_hooks.registerBackgroundSync ? m_hooks.registerBackgroundSync() : nothingToRegister());

    // Without a buildRoot hook the window stays null; the storage task then returns before calling
    // its check, but still sets its flag.
    if (m_hooks.buildRoot)
        m_window = buildOrFriendlyError(m_hooks.buildRoot);
    StartupMark::reach("root-built");
    if (m_hooks.checkStorage)
        Guarded::startDetached(warnAboutStorage(m_hooks.checkStorage, m_window, m_storageChecked));
    return Outcome::Started;
}

QCoro::Task<> Bootstrap::warnAboutStorage(std::function<std::pair<StorageProblem, QString>()> check,
                                          QPointer<QWidget> window, std::shared_ptr<bool> done)
{
    // Lives in the coroutine's frame, so its destructor sets the flag on every way out, early
    // returns included. A null flag is allowed.
    struct MarkDone {
        std::shared_ptr<bool> flag;
        ~MarkDone()
        {
            if (flag)
                *flag = true;
        }
    } markDone{std::move(done)};

    // After the window has been shown: the check writes to the disk.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The window may have been closed and deleted during the sleep; the QPointer is null then.
    if (!check || !window)
        co_return;
    std::pair<StorageProblem, QString> state{StorageProblem::none, QString()};
    try {
        state = check();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] storage check failed:" << describe(e);
        co_return;
    }
    const auto [problem, folder] = state;
    if (problem == StorageProblem::none || !window)
        co_return;
    qWarning().noquote() << "[bootstrap] the local data cannot be written in" << folder
                         << (problem == StorageProblem::noSpace ? "(no space left)" : "(no permission)");
    kivoShowSnackBar(window, BootstrapStrings::forDevice().storageNotWritable(problem, folder),
                     QColor::fromRgba(KivoColors::warningDark), kStorageWarningMs);
}

QCoro::Task<> Bootstrap::releaseQueueAfterUpdate(Hooks hooks, std::shared_ptr<bool> done)
{
    struct MarkDone {
        std::shared_ptr<bool> flag;
        ~MarkDone()
        {
            if (flag)
                *flag = true;
        }
    } markDone{std::move(done)};

    // Reading the build number is asynchronous on purpose: the rest of this task runs
    // only after the sync worker has been initialised and the root started.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    try {
        const QString build = hooks.buildNumber ? hooks.buildNumber() : QStringLiteral(KIVO_BUILD_NUMBER);
        Box *cache = BoxStore::box(QStringLiteral("app_cache"));
        if (!cache)
            throw BoxError("app_cache is not open");
        const QJsonValue stored = cache->get(QLatin1String(kReleasedForBuildKey));
        // With "41" stored, build "41" stops here and build "42" goes on. A first start has no
        // string stored and goes on too.
        if (stored.isString() && stored.toString() == build)
            co_return;
        if (!hooks.forceRetryAll)
            throw std::runtime_error("sync worker unavailable");
        const int released = co_await hooks.forceRetryAll();
        // Written only after the retry has finished: if forceRetryAll throws, the old value stays
        // and the next start tries again.
        cache->put(QLatin1String(kReleasedForBuildKey), build);
        qInfo().noquote() << QStringLiteral("[bootstrap] released %1 queued item(s) after update").arg(released);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] queue release skipped: " + describe(e);
    }
}
