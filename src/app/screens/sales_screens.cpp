/*
 * Registers the factories for selling and for looking back at sales: the sale screen, the page
 * after a sale, the transactions list and the assistant orders. The sale screen starts from
 * posScreenData and then receives the app-wide pieces that function leaves out. Receipts go
 * through one helper, which makes a new service whenever a screen needs one. Services are resolved
 * when a factory runs, while the navigator is taken once at registration and shared.
 */
#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "app/screens/pos_screen_data.h"
#include "core/bloc/store_bloc.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/sync_status_cubit.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/sales/data/sale_refund_service.h"
#include "features/sales/presentation/screens/agent_orders_screen.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/sales/presentation/screens/sale_completed_screen.h"
#include "features/sales/presentation/screens/transactions_screen.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/settings/data/receipt_template_repository.h"

#include <QDesktopServices>

namespace {

// The documents of recorded sales, over the locator's database, REST client, receipt layouts
// and the window's session.
std::shared_ptr<SaleReceiptService> saleReceiptService(RootProviders &root)
{
    // The values below are matched by position, so their order has to follow
    // SaleReceiptService::Dependencies. Each call makes a separate service over the locator's
    // shared objects.
    ServiceLocator &locator = root.locator();
    return std::make_shared<SaleReceiptService>(SaleReceiptService::Dependencies{
        locator.get<AppDatabase>(), locator.get<ApiClient>(), locator.get<ReceiptTemplateRepository>(),
        root.sessionPtr(), root.preferences()});
}

} // namespace

void addSalesScreens(AppScreens &screens, RootProviders &providers)
{
    // Kept by the factories and by callbacks handed to the screens, so the providers have to
    // outlive both.
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.pos = [root, navigator](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        // Sets the database-backed fields and the checkout in one go; the lines after it add to
        // the struct and must not replace it.
        PosScreen::Dependencies deps = posScreenData(locator.get<AppDatabase>(), locator.get<ProductUnitRepository>());
        deps.inventory = locator.get<InventoryRepository>();
        deps.services = locator.get<ServiceRepository>();
        deps.session = root->sessionPtr();
        deps.preferences = root->preferences();
        deps.triggerSync = appSyncPassRequest();
        // The app bar's cloud: the upload queue and the network, where the locator has them.
        if (locator.isRegistered<SyncStatusCubit>())
            deps.syncStatus = &root->syncStatus();
        // Asked before use because the cubit is optional here: when it is not registered, the
        // field keeps its default and the screen is built without it.
        if (locator.isRegistered<ConnectivityCubit>())
            deps.connectivity = &root->connectivity();
        // "Refresh" when a product sold unit by unit has none here: the store's whole pull.
        deps.refreshStore = [l = &locator](QString storeId) {
            // The inner coroutine captures nothing and takes the service and the id as parameters.
            // Parameters are kept in the coroutine's own frame, so both survive a suspension;
            // captures would sit in this temporary lambda, which is gone once the call returns.
            return [](std::shared_ptr<InitialSyncService> sync, QString id) -> QCoro::Task<> {
                co_await sync->runIfNeeded(id, true);
            }(l->get<InitialSyncService>(), std::move(storeId));
        };
        deps.navigator = navigator;
        // The route says whether the screen is embedded, so the same factory serves both forms.
        return new PosScreen(std::move(deps), args.valueAs<PosRoute>().embedded);
    };
    screens.saleCompleted = [root, navigator](const ScreenArgs &args) -> QWidget * {
        SaleCompletedScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.receipts = saleReceiptService(*root);
        deps.session = root->sessionPtr();
        // Passes the whole route value on, since the completed sale is described by the arguments
        // and not looked up here.
        return new SaleCompletedScreen(std::move(deps), args.valueAs<SaleCompletedRoute>());
    };
    screens.transactions = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        TransactionsScreen::Dependencies deps;
        deps.navigator = navigator;
        const auto database = locator.get<AppDatabase>();
        deps.sales = shareGroup(database, &AppDatabase::sales);
        deps.receipts = saleReceiptService(*root);
        // Built over the same database pointer as `deps.sales`, so refunds and the list work on
        // one database.
        deps.refunds = std::make_shared<SaleRefundService>(database, locator.get<ProductUnitRepository>());
        deps.session = root->sessionPtr();
        return new TransactionsScreen(std::move(deps));
    };
    // The assistant orders: read from the server, the buyer called through the desktop.
    screens.agentOrders = [root](const ScreenArgs &) -> QWidget * {
        AgentOrdersScreen::Dependencies deps;
        deps.api = root->locator().get<ApiClient>();
        deps.session = root->sessionPtr();
        // Handing the desktop call in as a function keeps the screen free of it; the result tells
        // whether the URL could be opened.
        deps.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
        return new AgentOrdersScreen(std::move(deps));
    };
}
