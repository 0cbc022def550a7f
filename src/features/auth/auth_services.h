#pragma once

class ServiceLocator;

// Registers the session services as lazy singletons: AuthRepositoryImpl, StoreRepository,
// StoreBloc (which also becomes the REST client's source of "X-Store-Id"), AppStartCubit and
// the PhoneVerifier of this platform. Needs ApiClient and SecureStorageService registered;
// uses AppDatabase when registered. The application root builds AuthBloc itself.
void registerAccountServices(ServiceLocator &locator);
