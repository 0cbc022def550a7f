/*
 * Fills the locator with one builder per service type; the builders run later, when a type is
 * first looked up, and fetch what they need from the same locator. The order of the registrations
 * therefore does not matter to the lookups, but the builders must not form a cycle. Nearly
 * everything rests on the shared ApiClient and AppDatabase. Session ties the parts together:
 * building it links the store holder, the REST client and the database's stock movements.
 * Repositories that write locally also receive a callback that asks for an upload pass.
 */
#include "app/di/injection.h"

#include "app/app_services.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/sync_status_cubit.h"
#include "core/sync/user_stores.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_service.h"
#include "features/ai/data/ai_repository.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/data/backend_phone_verifier.h"
#include "features/auth/data/network_probe.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/dashboard/data/store_repository.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/employees/data/repositories/employee_activity_repository.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/expenses/domain/expense_book.h"
#include "features/gamification/data/gamification_repository.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "features/reports/data/repositories/report_repository.h"
#include "features/reports/presentation/bloc/analytics_cubit.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/settings/data/account_api.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/data/settings_api.h"
#include "features/settings/data/support_api.h"

// A duplicate type stops the function at that point, and the registrations made before it stay in
// the locator.
void initDependencies(ServiceLocator &sl)
{
    // The lambdas keep this pointer after the function has returned, so the locator must outlive
    // the services that hold them.
    ServiceLocator *locator = &sl;
    // Looks the database up at the time of the call, not now. The first call may build it; the
    // answer is null when the type is not registered.
    auto databaseIfRegistered = [locator] { return locator->getIfRegistered<AppDatabase>(); };
    // Features ask for an upload pass after their local writes.
    const SyncPassRequest requestSync = appSyncPassRequest();

    sl.registerLazySingleton<SecureStorageService>(
        [](ServiceLocator &) { return std::make_shared<SecureStorageService>(); });
    // The handler looks MaintenanceCubit up only when an announcement arrives, so it may be
    // registered further down. If nobody has asked for the cubit by then, the announcement itself
    // builds it.
    sl.registerLazySingleton<ApiClient>([locator](ServiceLocator &l) {
        auto api = std::make_shared<ApiClient>(l.get<SecureStorageService>());
        // A maintenance announcement puts the application's maintenance state on.
        api->setMaintenanceHandler([locator] {
            if (locator->isRegistered<MaintenanceCubit>())
                locator->get<MaintenanceCubit>()->enterMaintenance();
        });
        return api;
    });
    sl.registerLazySingleton<AppDatabase>([](ServiceLocator &) { return std::make_shared<AppDatabase>(); });
    sl.registerLazySingleton<InitialSyncService>([](ServiceLocator &l) {
        return std::make_shared<InitialSyncService>(l.get<ApiClient>(), l.get<AppDatabase>());
    });
    // init() is started without waiting, so the first caller can receive the cubit before its
    // initialisation has finished.
    sl.registerLazySingleton<ConnectivityCubit>([](ServiceLocator &) {
        auto cubit = std::make_shared<ConnectivityCubit>(ConnectivityCubit::probesOnPort443(configuredProbeHosts()));
        Guarded::startDetached(cubit->init());
        return cubit;
    });
    // The one session: its stores follow the store holder; the REST client names its current
    // store in "X-Store-Id"; the database names its salesperson in the stock movements it
    // records; the root feeds its member from the sign-in holder.
    sl.registerLazySingleton<Session>([databaseIfRegistered](ServiceLocator &l) {
        // The locator stores an instance only after its builder returns. If StoreBloc, or anything
        // its builder fetches, looked Session up in turn, the two builders would call each other
        // without end.
        auto session = std::make_shared<Session>();
        // Passes the store holder by reference; the locator's entry is what keeps it alive after
        // this statement.
        followStoreHolder(*session, *l.get<StoreBloc>());
        // Acts on the shared ApiClient, so repositories built before the session send their
        // requests through the same client that now knows the current store.
        provideCurrentStoreTo(*l.get<ApiClient>(), session);
        // Hands over the lookup, not the database: while the session has no employee id, this step
        // leaves the database unbuilt.
        nameStockLedgerActorFrom(*session, databaseIfRegistered);
        return session;
    });
    // The first lookup also builds Session, and with it StoreBloc and ApiClient, when they do not
    // exist yet. The stores are given read-only access to the session.
    sl.registerLazySingleton<UserStores>(
        [](ServiceLocator &l) { return userStoresOf(std::shared_ptr<const Session>(l.get<Session>())); });
    // Takes the database by reference, unlike most services here, so the database has to stay
    // registered for as long as the cubit is in use.
    sl.registerLazySingleton<SyncStatusCubit>([](ServiceLocator &l) {
        return std::make_shared<SyncStatusCubit>(*l.get<AppDatabase>(), l.get<UserStores>());
    });
    sl.registerLazySingleton<MaintenanceCubit>([](ServiceLocator &) { return std::make_shared<MaintenanceCubit>(); });
    sl.registerLazySingleton<AppUpdateService>([](ServiceLocator &) { return std::make_shared<AppUpdateService>(); });
    sl.registerLazySingleton<AppUpdateCubit>(
        [](ServiceLocator &l) { return std::make_shared<AppUpdateCubit>(l.get<AppUpdateService>()); });
    sl.registerLazySingleton<AuthRepositoryImpl>(
        [](ServiceLocator &l) { return std::make_shared<AuthRepositoryImpl>(l.get<ApiClient>()); });
    // Receives the lookup function in place of the database, so making the repository does not by
    // itself build one.
    sl.registerLazySingleton<StoreRepository>([databaseIfRegistered](ServiceLocator &l) {
        return std::make_shared<StoreRepository>(l.get<ApiClient>(), databaseIfRegistered);
    });
    sl.registerLazySingleton<InventoryRepository>(
        [](ServiceLocator &l) { return std::make_shared<InventoryRepository>(l.get<ApiClient>()); });
    // requestSync is a local of this function and the builder runs after it has returned, hence
    // the capture by value here and in the builders below.
    sl.registerLazySingleton<ReceiptTemplateRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<ReceiptTemplateRepository>(l.get<AppDatabase>(), requestSync);
    });
    sl.registerLazySingleton<CategoryTemplateRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<CategoryTemplateRepository>(*l.get<AppDatabase>(), requestSync);
    });
    sl.registerLazySingleton<ProductAttributesRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<ProductAttributesRepository>(*l.get<AppDatabase>(), requestSync);
    });
    sl.registerLazySingleton<DevicePassportRepository>(
        [](ServiceLocator &l) { return std::make_shared<DevicePassportRepository>(l.get<AppDatabase>()); });
    // Gets the same DevicePassportRepository that any other lookup returns, building it first if
    // needed.
    sl.registerLazySingleton<ProductUnitRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<ProductUnitRepository>(l.get<AppDatabase>(), l.get<DevicePassportRepository>(),
                                                       requestSync);
    });
    // Must not look Session up, directly or through its repository, because Session's builder asks
    // for this type.
    sl.registerLazySingleton<StoreBloc>([databaseIfRegistered](ServiceLocator &l) {
        return std::make_shared<StoreBloc>(l.get<StoreRepository>(), l.get<SecureStorageService>(),
                                           databaseIfRegistered);
    });
    sl.registerLazySingleton<AppStartCubit>([](ServiceLocator &l) {
        // The session first: the store list the start restores names its current store to the
        // REST client.
        l.get<Session>();
        // The session fetched above is not passed on; the locator holds it, so its links to the
        // store holder and the REST client stay in place.
        return std::make_shared<AppStartCubit>(l.get<SecureStorageService>(), l.get<AuthRepositoryImpl>(),
                                               l.get<StoreBloc>(), l.get<StoreRepository>());
    });
    // Registered under the interface: lookups must ask for PhoneVerifier, since asking for
    // BackendPhoneVerifier throws. The base address is read from the client's options when the
    // verifier is built.
    sl.registerLazySingleton<PhoneVerifier>([](ServiceLocator &l) {
        return std::make_shared<BackendPhoneVerifier>(l.get<ApiClient>()->client().options().baseUrl);
    });
    sl.registerLazySingleton<NotificationCubit>(
        [](ServiceLocator &l) { return std::make_shared<NotificationCubit>(l.get<ApiClient>()); });
    // The home's figures: a new holder for every screen that asks, over the one database.
    sl.registerFactory<DashboardCubit>([](ServiceLocator &l) {
        return std::make_shared<DashboardCubit>(shareGroup(l.get<AppDatabase>(), &AppDatabase::dashboard));
    });

    // The team.
    sl.registerLazySingleton<EmployeeRepository>([](ServiceLocator &l) {
        return std::make_shared<EmployeeRepository>(l.get<ApiClient>(), l.get<AppDatabase>());
    });
    sl.registerLazySingleton<EmployeeActivityRepository>(
        [](ServiceLocator &l) { return std::make_shared<EmployeeActivityRepository>(l.get<ApiClient>()); });
    // The service catalogue and service jobs.
    sl.registerLazySingleton<ServiceRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<ServiceRepository>(l.get<ApiClient>(), l.get<AppDatabase>(), requestSync);
    });
    // Shares one ProductUnitRepository with the invoice book, so both work on device units through
    // the same object.
    sl.registerLazySingleton<JobRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<JobRepository>(l.get<AppDatabase>(), requestSync, l.get<ProductUnitRepository>());
    });

    // The credit book and the change notes.
    sl.registerLazySingleton<CustomerRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<CustomerRepository>(l.get<AppDatabase>(), requestSync);
    });
    sl.registerLazySingleton<ChangeIouRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<ChangeIouRepository>(l.get<AppDatabase>(), requestSync);
    });

    // The invoice book.
    sl.registerLazySingleton<InvoiceRepository>([requestSync](ServiceLocator &l) {
        return std::make_shared<InvoiceRepository>(l.get<AppDatabase>(), l.get<ProductUnitRepository>(), requestSync);
    });
    // The settings the server keeps (alerts, the assistant listing).
    sl.registerLazySingleton<SettingsApi>(
        [](ServiceLocator &l) { return std::make_shared<SettingsApi>(l.get<ApiClient>()); });
    // The signed-in user's own account: profile, PIN and data export.
    sl.registerLazySingleton<AccountApi>(
        [](ServiceLocator &l) { return std::make_shared<AccountApi>(l.get<ApiClient>()); });

    // The reports and the expenses book.
    sl.registerLazySingleton<ReportRepository>(
        [](ServiceLocator &l) { return std::make_shared<ReportRepository>(l.get<ApiClient>()); });
    // A factory: two lookups give two separate cubits, both over the same database and the same
    // ReportRepository. The locator keeps neither, so the caller owns what it gets, and getIfBuilt
    // gives null for this type.
    sl.registerFactory<AnalyticsCubit>([](ServiceLocator &l) {
        const std::shared_ptr<AppDatabase> db = l.get<AppDatabase>();
        // The clock lambda holds its own shared pointer, which keeps the database alive as long as
        // the cubit keeps that function.
        AnalyticsCubit::LocalData local{shareGroup(db, &AppDatabase::sales), shareGroup(db, &AppDatabase::stockLedger),
                                        shareGroup(db, &AppDatabase::jobService), [db] { return db->clockNow(); }};
        return std::make_shared<AnalyticsCubit>(std::move(local), l.get<ReportRepository>());
    });
    sl.registerLazySingleton<ExpenseBook>(
        [requestSync](ServiceLocator &l) { return std::make_shared<ExpenseBook>(l.get<AppDatabase>(), requestSync); });

    // Engagement and help: the advisor, the achievements and the support conversations.
    sl.registerLazySingleton<AiRepository>(
        [](ServiceLocator &l) { return std::make_shared<AiRepository>(l.get<ApiClient>()); });
    sl.registerLazySingleton<GamificationRepository>(
        [](ServiceLocator &l) { return std::make_shared<GamificationRepository>(l.get<ApiClient>()); });
    sl.registerLazySingleton<SupportApi>(
        [](ServiceLocator &l) { return std::make_shared<SupportApi>(l.get<ApiClient>()); });
}
