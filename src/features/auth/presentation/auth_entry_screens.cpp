#include "features/auth/presentation/auth_entry_screens.h"

#include "app/root_providers.h"
#include "core/router/app_router.h"
#include "core/storage/secure_storage_service.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/presentation/screens/sales_email_screen.h"
#include "features/auth/presentation/screens/sales_new_pin_screen.h"
#include "features/auth/presentation/screens/sales_pin_screen.h"
#include "features/auth/presentation/screens/splash_screen.h"
#include "features/auth/presentation/screens/store_picker_screen.h"
#include "features/auth/presentation/screens/welcome_screen.h"

void registerAuthEntryScreens(RootProviders &providers)
{
    RootProviders *root = &providers;
    AppRouter::registerScreen(QStringLiteral("SplashScreen"), [root](const ScreenArgs &) -> QWidget * {
        return new SplashScreen(root->appStart(), root->locator().get<SecureStorageService>(), &root->locale());
    });
    AppRouter::registerScreen(QStringLiteral("WelcomeScreen"),
                              [root](const ScreenArgs &) -> QWidget * { return new WelcomeScreen(root->locale()); });
    AppRouter::registerScreen(QStringLiteral("SalesEmailScreen"), [root](const ScreenArgs &) -> QWidget * {
        return new SalesEmailScreen(root->auth(), &root->locale());
    });
    AppRouter::registerScreen(QStringLiteral("SalesPinScreen"), [root](const ScreenArgs &args) -> QWidget * {
        return new SalesPinScreen(root->auth(), &root->store(), args.values.value(QStringLiteral("email")).toString(),
                                  args.values.value(QStringLiteral("isFirstLogin"), true).toBool(), &root->locale());
    });
    AppRouter::registerScreen(QStringLiteral("SalesNewPinScreen"), [root](const ScreenArgs &args) -> QWidget * {
        return new SalesNewPinScreen(root->auth(), &root->store(),
                                     args.values.value(QStringLiteral("firstLoginToken")).toString(), &root->locale());
    });
    AppRouter::registerScreen(QStringLiteral("StorePickerScreen"), [root](const ScreenArgs &) -> QWidget * {
        return new StorePickerScreen(root->store(), &root->locale());
    });
}
