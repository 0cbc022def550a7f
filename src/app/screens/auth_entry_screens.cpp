/*
 * Stores the builders for the way into the app, up to the choice of a store. addAuthEntryScreens
 * only wraps a shared navigator and a pointer to the root in lambdas; the blocs, session and
 * locale are fetched from the root when a builder is called. The two PIN builders also unpack a
 * typed route value from ScreenArgs, since they work on an email or a token that the root does not
 * hold out to them here.
 */
#include "app/di/service_locator.h"
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/screens/sales_email_screen.h"
#include "features/auth/presentation/screens/sales_new_pin_screen.h"
#include "features/auth/presentation/screens/sales_pin_screen.h"
#include "features/auth/presentation/screens/splash_screen.h"
#include "features/auth/presentation/screens/store_picker_screen.h"
#include "features/auth/presentation/screens/welcome_screen.h"

void addAuthEntryScreens(AppScreens &screens, RootProviders &providers)
{
    // The lambdas outlive this call and copy only the pointer, so the RootProviders object must
    // live for as long as the builders can be called.
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> nav = appNavigator(providers);
    screens.splash = [root, nav](const ScreenArgs &) -> QWidget * {
        return new SplashScreen(nav, root->appStart(), root->sessionPtr(), &root->locale());
    };
    screens.welcome = [root, nav](const ScreenArgs &) -> QWidget * { return new WelcomeScreen(nav, root->locale()); };
    screens.salesEmail = [root, nav](const ScreenArgs &) -> QWidget * {
        return new SalesEmailScreen(nav, root->auth(), &root->locale());
    };
    screens.salesPin = [root, nav](const ScreenArgs &args) -> QWidget * {
        const auto pin = args.valueAs<SalesPinRoute>();
        return new SalesPinScreen(nav, root->auth(), &root->store(), pin.email, pin.isFirstLogin, &root->locale());
    };
    // Only the first-login token travels with this route; unlike the PIN screen above, this one is
    // given no email.
    screens.salesNewPin = [root, nav](const ScreenArgs &args) -> QWidget * {
        return new SalesNewPinScreen(nav, root->auth(), &root->store(),
                                     args.valueAs<SalesNewPinRoute>().firstLoginToken, &root->locale());
    };
    screens.storePicker = [root, nav](const ScreenArgs &) -> QWidget * {
        return new StorePickerScreen(nav, root->sessionPtr(), root->store(), &root->locale());
    };
}
