#pragma once

#include "app/di/service_locator.h"
#include "core/storage/storage_problem.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>

// The start-up sequence: error hooks, locale data, the "app_cache" box, service
// registration, the queue release after an update, the sync worker, and then the root
// window (or the fatal start screen when storage or registration failed). Once the root is up,
// a data folder that cannot be written (no space, no permission) is named in a warning on it.
class Bootstrap {
public:
    // The steps that reach other parts of the application; tests replace them.
    struct Hooks {
        std::function<void(ServiceLocator &)> initDependencies;
        std::function<QString()> buildNumber;
        std::function<QCoro::Task<int>()> forceRetryAll;
        std::function<void()> initializeSyncWorker;
        std::function<QCoro::Task<>()> registerBackgroundSync;
        std::function<QWidget *()> buildRoot;
        // Whether the local data can be written, and where it lives (AppDatabase::writeProblem
        // over the registered database).
        std::function<std::pair<StorageProblem, QString>()> checkStorage;
        // Starts following the desktop's settings that the application takes over (its wish
        // for fewer animations).
        std::function<void()> followDesktop;
    };
    static Hooks defaultHooks();
    // The root window of the application over `providers` (what defaultHooks() builds over
    // providers of its own): the route table with every built screen, the splash at "/",
    // 1280 x 800, or filling a primary screen too small for that (openingSize()).
    static QWidget *buildRootWindow(class RootProviders &providers);
    // The window's first size on a screen whose free area (without its panels) is `available`:
    // 1280 x 800, or less in either direction where that area is smaller, so that a small
    // screen shows the whole window. An unknown area (empty) gives 1280 x 800.
    static QSize openingSize(QSize available);

    enum class Outcome { Started, Fatal };

    explicit Bootstrap(Hooks hooks = defaultHooks(), ServiceLocator &locator = sl());

    // Runs the sequence once; the window it made (root or fatal screen) is window().
    Outcome run();
    QWidget *window() const { return m_window; }

    // Opens "app_cache"; on failure deletes it and tries once more. False when both fail.
    static bool initHive();

    // Resets the upload queue once per build number (started without waiting by run()).
    // Works on copies of the hooks, so it may outlive this object.
    static QCoro::Task<> releaseQueueAfterUpdate(Hooks hooks, std::shared_ptr<bool> done = nullptr);
    QCoro::Task<> releaseQueueAfterUpdate() { return releaseQueueAfterUpdate(m_hooks, m_releaseDone); }
    // True once the release started by run() has finished (whatever its outcome).
    bool releaseDone() const { return *m_releaseDone; }

    static constexpr const char *kReleasedForBuildKey = "sync_queue_released_for_build";

    // Runs `check` once the window is up and, when the data cannot be written, shows why on
    // `window` (started without waiting by run()). True once it has run, through done.
    static QCoro::Task<> warnAboutStorage(std::function<std::pair<StorageProblem, QString>()> check,
                                          QPointer<QWidget> window, std::shared_ptr<bool> done = nullptr);
    bool storageChecked() const { return *m_storageChecked; }
    // How long the warning stays.
    static constexpr int kStorageWarningMs = 15000;

private:
    void showFatal();

    Hooks m_hooks;
    ServiceLocator &m_locator;
    QPointer<QWidget> m_window;
    std::shared_ptr<bool> m_releaseDone = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_storageChecked = std::make_shared<bool>(false);
};
