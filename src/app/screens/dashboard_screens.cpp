/*
 * Stores the builders for the two home screens, the owner's and the salesperson's. Both receive a
 * refreshStore callback from storeRefresh, which starts a detached coroutine so that the home
 * never waits for the sync. The salesperson's home also embeds the sale screen, whose builder is
 * copied from the table while addDashboardScreens runs, so screens.pos must be filled before that.
 */
#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"
#include "core/sync/initial_sync_service.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/dashboard/presentation/screens/dashboard_screen.h"
#include "features/dashboard/presentation/screens/salesperson_dashboard_screen.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"

#include <QDebug>
#include <exception>

namespace {

// Starts the store's refresh without waiting; its failure is logged and left.
std::function<void(const QString &)> storeRefresh(ServiceLocator &locator)
{
    // Keeps only the locator's address, so the locator must outlive the callback; the sync service
    // itself is looked up anew on each call.
    return [l = &locator](const QString &storeId) {
        auto sync = l->get<InitialSyncService>();
        // The service and the store id are passed as parameters and not captured. A coroutine
        // copies its parameters into its own frame, but captures stay in the lambda object, which
        // is a temporary destroyed at the end of this statement, while the coroutine may still be
        // suspended in runIfNeeded.
        Guarded::startDetached([](std::shared_ptr<InitialSyncService> sync, QString storeId) -> QCoro::Task<> {
            try {
                co_await sync->runIfNeeded(storeId);
            } catch (const std::exception &e) {
                qInfo().noquote() << "[Home] store refresh failed:" << e.what();
            }
        }(std::move(sync), storeId));
    };
}

} // namespace

void addDashboardScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.dashboard = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        DashboardScreen::Dependencies deps;
        deps.cubit = locator.get<DashboardCubit>();
        deps.stores = &root->store();
        // The notification cubit is optional: when none is registered, deps.notifications is left
        // as the struct sets it and the root is not asked for one.
        if (locator.isRegistered<NotificationCubit>())
            deps.notifications = &root->notifications();
        const auto database = locator.get<AppDatabase>();
        deps.figures = shareGroup(database, &AppDatabase::dashboard);
        deps.stock = shareGroup(database, &AppDatabase::stockLedger);
        deps.session = root->sessionPtr();
        deps.sidebar = sidebarSourcesOf(locator);
        deps.sidebarLocation = QStringLiteral("/dashboard");
        deps.navigator = navigator;
        deps.refreshStore = storeRefresh(locator);
        return new DashboardScreen(std::move(deps));
    };
    // Copies the builder as it is now. A later change to screens.pos would not reach the
    // salesperson's home.
    const ScreenFactory sale = screens.pos;
    screens.salespersonHome = [root, sale, navigator](const ScreenArgs &) -> QWidget * {
        SalespersonDashboardScreen::Dependencies deps;
        deps.session = root->sessionPtr();
        deps.navigator = navigator;
        // An empty std::function tests false, so with no sale builder saleScreen is left unset
        // instead of throwing when it is called.
        if (sale)
            deps.saleScreen = [sale] {
                // Calls the sale builder directly, without the router, so the ScreenArgs are put
                // together by hand with the PosRoute wrapped in a QVariant.
                return sale(ScreenArgs{QStringLiteral("PosScreen"), {}, QVariant::fromValue(PosRoute{true})});
            };
        deps.refreshStore = storeRefresh(root->locator());
        return new SalespersonDashboardScreen(std::move(deps));
    };
}
