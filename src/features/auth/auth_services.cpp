/*
 * Registers how the session services are built and wired to each other. Nothing is built here:
 * each factory runs when its service is first asked for and fetches what it needs from the locator
 * it is handed, so the order of the registrations does not matter.
 */
#include "features/auth/auth_services.h"

#include "core/bloc/store_bloc.h"
#include "core/di/service_locator.h"
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/data/backend_phone_verifier.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/dashboard/data/store_repository.h"

namespace {
// Looks in the global locator at the moment of the call and gives null without a database. The
// factories pass on the function itself, not its result, so the lookup is left to its callers.
std::shared_ptr<AppDatabase> databaseIfRegistered()
{
    return sl().isRegistered<AppDatabase>() ? sl().get<AppDatabase>() : nullptr;
}
} // namespace

void registerAccountServices(ServiceLocator &locator)
{
    locator.registerLazySingleton<AuthRepositoryImpl>(
        [](ServiceLocator &l) { return std::make_shared<AuthRepositoryImpl>(l.get<ApiClient>()); });
    locator.registerLazySingleton<StoreRepository>(
        [](ServiceLocator &l) { return std::make_shared<StoreRepository>(l.get<ApiClient>(), &databaseIfRegistered); });
    locator.registerLazySingleton<StoreBloc>([](ServiceLocator &l) {
        auto bloc = std::make_shared<StoreBloc>(l.get<StoreRepository>(), l.get<SecureStorageService>(),
                                                &databaseIfRegistered);
        // The link to the API client is made before the bloc is handed out.
        bloc->provideCurrentStoreTo(*l.get<ApiClient>());
        return bloc;
    });
    locator.registerLazySingleton<AppStartCubit>([](ServiceLocator &l) {
        return std::make_shared<AppStartCubit>(l.get<SecureStorageService>(), l.get<AuthRepositoryImpl>(),
                                               l.get<StoreBloc>(), l.get<StoreRepository>());
    });
    locator.registerLazySingleton<PhoneVerifier>([](ServiceLocator &l) {
        return std::make_shared<BackendPhoneVerifier>(l.get<ApiClient>()->client().options().baseUrl);
    });
}
