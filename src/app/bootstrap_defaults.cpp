#include "app/bootstrap.h"

#include "app/app_services.h"
#include "app/di/injection.h"
#include "app/kivo_app.h"
#include "app/root_providers.h"
#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"
#include "core/motion/desktop_motion.h"
#include "core/storage/database/app_database.h"
#include "core/sync/background_runner.h"
#include "core/sync/sync_worker.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "features/pos/services/pdf_share.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

Bootstrap::Hooks Bootstrap::defaultHooks()
{
    Hooks hooks;
    hooks.initDependencies = [](ServiceLocator &locator) { initDependencies(locator); };
    hooks.buildNumber = [] { return QStringLiteral(KIVO_BUILD_NUMBER); };
    hooks.initializeSyncWorker = [] { initializeSyncWorker(appSyncWorker(), sl()); };
    hooks.registerBackgroundSync = [] { return BackgroundSync::registerTask(); };
    hooks.forceRetryAll = []() -> QCoro::Task<int> { return appSyncWorker().forceRetryAll(); };
    hooks.checkStorage = []() -> std::pair<StorageProblem, QString> {
        const auto db = sl().get<AppDatabase>();
        return {db->writeProblem(), QFileInfo(db->filePath()).absolutePath()};
    };
    hooks.followDesktop = [] { DesktopMotion::follow(std::make_unique<GnomeMotionReader>()); };
    hooks.buildRoot = []() -> QWidget * {
        // Documents are not offered a place beside the database.
        const QString database = sl().get<AppDatabase>()->filePath();
        if (!database.isEmpty())
            PrintShareDialog::setDataFolder(QFileInfo(database).absolutePath());
        // The providers live as long as the process, like the root itself.
        static RootProviders providers;
        return buildRootWindow(providers);
    };
    return hooks;
}

QWidget *Bootstrap::buildRootWindow(RootProviders &providers)
{
    KivoScrollBehavior::install();
    KivoApp::Options options;
    options.routes = appRoutes(appScreens(providers));
    // The splash screen at "/" runs the start decision and routes on from there.
    options.initialLocation = QStringLiteral("/");
    auto *root = new KivoApp(providers, options);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    const QSize size = openingSize(available);
    root->resize(size);
    // Cut to the screen, the window also fills it: its title bar would otherwise push its
    // bottom edge off a small screen.
    if (size != openingSize({}))
        root->setWindowState(root->windowState() | Qt::WindowMaximized);
    return root;
}

QSize Bootstrap::openingSize(QSize available)
{
    const QSize wanted(1280, 800);
    if (available.isEmpty())
        return wanted;
    return wanted.boundedTo(available);
}
