#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/screens/app_screens.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"
#include "core/sync/sync_status_cubit.h"
#include "core/sync/sync_worker.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/dashboard/data/store_repository.h"
#include "features/settings/data/settings_api.h"
#include "features/settings/presentation/screens/rejected_items_screen.h"
#include "features/settings/presentation/screens/settings_screen.h"
#include "features/settings/presentation/screens/store_settings_screen.h"

namespace {

SettingsDependencies settingsDependencies(RootProviders &root)
{
    ServiceLocator &locator = root.locator();
    SettingsDependencies deps;
    AuthBloc *auth = &root.auth();
    deps.session = auth;
    deps.user = [auth] {
        const auto *signedIn = auth->state().as<AuthAuthenticated>();
        return signedIn ? signedIn->user : QJsonObject();
    };
    deps.signedIn = [auth] { return auth->state().as<AuthAuthenticated>() != nullptr; };
    deps.logOut = [auth] { Guarded::startDetached(auth->add(AuthLogoutEvent{})); };
    deps.stores = &root.store();
    deps.syncStatus = &root.syncStatus();
    deps.theme = &root.theme();
    deps.locale = &root.locale();
    deps.database = locator.getIfRegistered<AppDatabase>();
    deps.api = locator.getIfRegistered<SettingsApi>();
    deps.retryAll = [] { return appSyncWorker().forceRetryAll(); };
    deps.copyToServer = [] { return appSyncWorker().backupPendingToRecovery(); };
    return deps;
}

} // namespace

void addSettingsScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    screens.settings = [root](const ScreenArgs &) -> QWidget * {
        return new SettingsScreen(settingsDependencies(*root));
    };
    screens.salespersonSettings = [root](const ScreenArgs &) -> QWidget * {
        return new SalespersonSettingsScreen(settingsDependencies(*root));
    };
    screens.rejectedItems = [root](const ScreenArgs &) -> QWidget * {
        RejectedItemsScreen::Dependencies deps;
        deps.database = root->locator().getIfRegistered<AppDatabase>();
        StoreBloc *stores = &root->store();
        deps.currentStoreId = [stores]() -> std::optional<QString> {
            const std::optional<StoreModel> store = stores->state().currentStore();
            return store ? std::optional<QString>(store->id) : std::nullopt;
        };
        return new RejectedItemsScreen(std::move(deps));
    };
    screens.storeSettings = [root](const ScreenArgs &) -> QWidget * {
        StoreSettingsScreen::Dependencies deps;
        deps.stores = &root->store();
        std::shared_ptr<StoreRepository> repository = root->locator().getIfRegistered<StoreRepository>();
        deps.updateAddress = [repository](QString storeId, std::optional<QString> address)
            -> QCoro::Task<std::expected<std::optional<QString>, QString>> {
            if (!repository)
                return []() -> QCoro::Task<std::expected<std::optional<QString>, QString>> {
                    co_return std::unexpected(QStringLiteral("No store service"));
                }();
            return repository->updateAddress(std::move(storeId), std::move(address));
        };
        deps.updateBusinessType = [repository](QString storeId,
                                               QString type) -> QCoro::Task<std::expected<QString, QString>> {
            if (!repository)
                return []() -> QCoro::Task<std::expected<QString, QString>> {
                    co_return std::unexpected(QStringLiteral("No store service"));
                }();
            return repository->updateBusinessType(std::move(storeId), std::move(type));
        };
        return new StoreSettingsScreen(std::move(deps));
    };
}
