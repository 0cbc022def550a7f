/*
 * Registers the settings, store and account screens. The two settings screens share one dependency
 * builder, and the account screens share two small functions that find the account service and
 * check a PIN. Most callbacks read the signed-in user, the store or the service when they are
 * called, so an open screen follows later changes. Slow work is returned as a QCoro task or
 * started detached, and a missing service is reported in the form its caller expects: a verdict,
 * an exception or a Failure.
 */
#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/sync/sync_status_cubit.h"
#include "core/sync/sync_worker.h"
#include "core/sync/user_stores.h"
#include "features/auth/presentation/auth_signup_strings.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/dashboard/data/store_repository.h"
#include "features/settings/data/account_api.h"
#include "features/settings/data/settings_api.h"
#include "features/settings/presentation/screens/account_screens.h"
#include "features/settings/presentation/screens/export_data_screen.h"
#include "features/settings/presentation/screens/rejected_items_screen.h"
#include "features/settings/presentation/screens/settings_screen.h"
#include "features/settings/presentation/screens/store_settings_screen.h"

#include "core/router/app_router.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_file_dialog.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <stdexcept>

namespace {

// Builds a fresh set on every call. Several fields point straight into `root` without owning
// anything, so the providers must outlive any screen that receives the result.
SettingsDependencies settingsDependencies(RootProviders &root, std::shared_ptr<Navigator> navigator)
{
    ServiceLocator &locator = root.locator();
    SettingsDependencies deps;
    deps.navigator = std::move(navigator);
    AuthBloc *auth = &root.auth();
    deps.session = auth;
    // Reads the bloc's state on each call instead of storing the user, so a profile change shows
    // up. When nobody is signed in the answer is an empty object.
    deps.user = [auth] {
        const auto *signedIn = auth->state().as<AuthAuthenticated>();
        return signedIn ? signedIn->user : QJsonObject();
    };
    deps.signedIn = [auth] { return auth->state().as<AuthAuthenticated>() != nullptr; };
    // The add() task is started detached, so the caller gets control back without waiting for the
    // logout to finish.
    deps.logOut = [auth] { Guarded::startDetached(auth->add(AuthLogoutEvent{})); };
    deps.current = root.sessionPtr();
    deps.storeActions = &root.store();
    deps.syncStatus = &root.syncStatus();
    deps.theme = &root.theme();
    deps.locale = &root.locale();
    deps.preferences = root.preferences();
    const auto database = locator.get<AppDatabase>();
    deps.queue = shareGroup(database, &AppDatabase::syncQueue);
    deps.deadLetters = shareGroup(database, &AppDatabase::deadLetters);
    // The stores are optional: this lookup tolerates a missing registration, so the field may be
    // null.
    deps.userStores = locator.getIfRegistered<UserStores>();
    deps.api = locator.get<SettingsApi>();
    // The worker is fetched inside the lambda, so building the settings screen does not touch it;
    // the same holds for the copy below.
    deps.retryAll = [] { return appSyncWorker().forceRetryAll(); };
    deps.copyToServer = [] { return appSyncWorker().backupPendingToRecovery(); };
    return deps;
}

void addAccountScreens(AppScreens &screens, RootProviders &providers, std::shared_ptr<Navigator> navigator)
{
    RootProviders *root = &providers;
    // A function and not a stored pointer: the locator is asked again on each use, and the account
    // callbacks below can copy it cheaply.
    auto api = [root] { return root->locator().get<AccountApi>(); };
    // Shared by the PIN change and the account deletion. Without an account service it answers
    // Unknown, so the screen gets a verdict to show and not an exception.
    auto verify = [api](QString pin) -> QCoro::Task<PinVerdict> {
        auto account = api();
        if (!account)
            co_return PinVerdict::Unknown;
        // `account` and `check` are locals of the coroutine, so the service and its running
        // request are both kept alive until the answer arrives.
        auto check = account->verifyPin(pin);
        co_return co_await std::move(check);
    };
    screens.editProfile = [root, api, navigator](const ScreenArgs &) -> QWidget * {
        EditProfileScreen::Dependencies deps;
        deps.navigator = navigator;
        AuthBloc *auth = &root->auth();
        // The form's starting values are taken once, at build time; if nobody is signed in, `user`
        // keeps its default.
        if (const auto *signedIn = auth->state().as<AuthAuthenticated>())
            deps.user = signedIn->user;
        deps.updateProfile = [api](QString name, QString email) -> QCoro::Task<std::optional<QJsonObject>> {
            auto account = api();
            // The result type belongs to the server's answer, so a missing service is thrown;
            // QCoro hands the exception to whoever awaits the task.
            if (!account)
                throw std::runtime_error("No account service");
            auto request = account->updateProfile(name, email);
            co_return co_await std::move(request);
        };
        // Feeds the saved profile back to the auth bloc as an event, so that other readers of its
        // state can see the new user. It runs detached and the screen does not wait for it.
        deps.userUpdated = [auth](QJsonObject user) {
            Guarded::startDetached(auth->add(AuthUserUpdatedEvent{std::move(user)}));
        };
        return new EditProfileScreen(std::move(deps));
    };
    screens.changePin = [api, verify, navigator](const ScreenArgs &args) -> QWidget * {
        ChangePinScreen::Dependencies deps;
        deps.navigator = navigator;
        // The route tells whose PIN is being changed; the screen hands the flag back through
        // `changePin`.
        deps.salesperson = args.valueAs<ChangePinRoute>().salesperson;
        deps.verifyPin = verify;
        deps.changePin = [api](QString current, QString next, bool salesperson) -> QCoro::Task<> {
            auto account = api();
            if (!account)
                throw std::runtime_error("No account service");
            auto request = account->changePin(current, next, salesperson);
            co_await std::move(request);
        };
        return new ChangePinScreen(std::move(deps));
    };
    screens.deleteAccountWarning = [navigator](const ScreenArgs &) -> QWidget * {
        return new DeleteAccountWarningScreen(navigator);
    };
    screens.deleteAccountPin = [root, verify](const ScreenArgs &) -> QWidget * {
        DeleteAccountPinScreen::Dependencies deps;
        AuthBloc *auth = &root->auth();
        deps.verifyPin = verify;
        // The refusal is worded in the screen's language (set once the screen exists).
        auto shownOn = std::make_shared<QPointer<QWidget>>();
        deps.deleteAccount = [auth, shownOn](QString pin) -> QCoro::Task<std::optional<QString>> {
            // The bloc may be destroyed while the removal is awaited. QPointer notices that, where
            // the captured raw pointer would not, so the code after the wait goes through `bloc`.
            QPointer<AuthBloc> bloc = auth;
            auto removal = auth->add(AuthDeleteAccountEvent{pin});
            co_await std::move(removal);
            if (!bloc)
                co_return std::nullopt;
            // The event gives no result of its own, so the outcome is read from the state the bloc
            // ends in. AuthError yields the refusal text, AuthUnauthenticated means the account is
            // gone and yields nullopt, and any other state falls through to the last return.
            if (const auto *error = bloc->state().as<AuthError>())
                co_return AuthSignupStrings(l10nOf(shownOn->data())).refusal(error->failure);
            if (bloc->state().as<AuthUnauthenticated>())
                co_return std::nullopt;
            co_return QString(); // the screen words the generic failure
        };
        auto *screen = new DeleteAccountPinScreen(std::move(deps));
        *shownOn = screen;
        // Naming the screen as context ends the connection with the widget, so the lambda cannot
        // run on a deleted screen.
        QObject::connect(screen, &DeleteAccountPinScreen::deleted, screen, [screen] {
            if (AppRouter *router = AppRouter::of(screen))
                router->go(QStringLiteral("/welcome"));
        });
        return screen;
    };
    screens.exportData = [root, api](const ScreenArgs &) -> QWidget * {
        ExportDataScreen::Dependencies deps;
        deps.fetchExport = [api]() -> QCoro::Task<QJsonObject> {
            auto account = api();
            if (!account)
                throw std::runtime_error("No account service");
            // The request is started first and then awaited from a local, as in the PIN check,
            // with `account` held for the whole wait.
            auto request = account->fetchExport();
            co_return co_await std::move(request);
        };
        std::shared_ptr<const Session> session = root->sessionPtr();
        // Works out the format when asked, so it follows the store's currency at that time. With
        // no store chosen, currencyForCode gets nullopt and decides the fallback.
        deps.moneyFormat = [session] {
            const std::optional<StoreModel> store = sessionStore(session);
            return currencyForCode(store ? std::optional<QString>(store->currency) : std::nullopt).numberFormat();
        };
        // Joins the suggested name to the user's documents folder: with /home/me/Documents and
        // "sales.json" the dialog starts at /home/me/Documents/sales.json. An absolute suggestion
        // would be used unchanged, as QDir::filePath does.
        deps.chooseSavePath = [](QString title, QString suggested) {
            return KivoFileDialog::saveFile(
                nullptr, title,
                QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggested));
        };
        return new ExportDataScreen(std::move(deps));
    };
}

} // namespace

void addSettingsScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.settings = [root, navigator](const ScreenArgs &) -> QWidget * {
        // The dependencies are gathered anew for each opened screen, so nothing is kept between
        // visits.
        return new SettingsScreen(settingsDependencies(*root, navigator));
    };
    screens.salespersonSettings = [root, navigator](const ScreenArgs &) -> QWidget * {
        return new SalespersonSettingsScreen(settingsDependencies(*root, navigator));
    };
    screens.rejectedItems = [root](const ScreenArgs &) -> QWidget * {
        RejectedItemsScreen::Dependencies deps;
        deps.deadLetters = shareGroup(root->locator().get<AppDatabase>(), &AppDatabase::deadLetters);
        std::shared_ptr<const Session> session = root->sessionPtr();
        // Asks the session on every call, so a store switch is noticed while the screen is open;
        // nullopt means no store is chosen.
        deps.currentStoreId = [session]() -> std::optional<QString> {
            const std::optional<StoreModel> store = sessionStore(session);
            return store ? std::optional<QString>(store->id) : std::nullopt;
        };
        deps.requestSync = appSyncPassRequest();
        return new RejectedItemsScreen(std::move(deps));
    };
    screens.storeSettings = [root, navigator](const ScreenArgs &) -> QWidget * {
        StoreSettingsScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.session = root->sessionPtr();
        deps.stores = &root->store();
        deps.preferences = root->preferences();
        // Looked up once per screen; both callbacks below copy the shared pointer, which keeps the
        // repository alive as long as they exist.
        std::shared_ptr<StoreRepository> repository = root->locator().get<StoreRepository>();
        // Not a coroutine itself: it returns the repository's task directly. Without a repository
        // it calls a small coroutine on the spot, giving a task that ends in a default Failure, so
        // the screen has one error path and no exception to catch.
        deps.updateAddress = [repository](QString storeId, std::optional<QString> address)
            -> QCoro::Task<std::expected<std::optional<QString>, Failure>> {
            if (!repository)
                return []() -> QCoro::Task<std::expected<std::optional<QString>, Failure>> {
                    co_return std::unexpected(Failure{});
                }();
            return repository->updateAddress(std::move(storeId), std::move(address));
        };
        deps.updateBusinessType = [repository](QString storeId,
                                               QString type) -> QCoro::Task<std::expected<QString, Failure>> {
            if (!repository)
                return []() -> QCoro::Task<std::expected<QString, Failure>> { co_return std::unexpected(Failure{}); }();
            return repository->updateBusinessType(std::move(storeId), std::move(type));
        };
        return new StoreSettingsScreen(std::move(deps));
    };
    // The account factories receive the same navigator, so moves between these screens go through
    // one object.
    addAccountScreens(screens, providers, navigator);
}
