/*
 * Fills the owner's sign-up, login and PIN-reset builders from a small set of getters, so the same
 * code runs over the real root or over any other source of those objects. The RootProviders
 * overload turns the root into getters and hands them to the first overload, which does the work.
 * Sign-up data is not kept here between steps: it travels from screen to screen inside the route
 * values, and each builder unpacks its own.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "features/auth/domain/phone_verifier.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/screens/email_screen.h"
#include "features/auth/presentation/screens/login_pin_screen.h"
#include "features/auth/presentation/screens/login_screen.h"
#include "features/auth/presentation/screens/name_screen.h"
#include "features/auth/presentation/screens/otp_screen.h"
#include "features/auth/presentation/screens/reset_pin_screen.h"
#include "features/auth/presentation/screens/signup_phone_screen.h"
#include "features/auth/presentation/screens/signup_pin_screen.h"
#include "features/auth/presentation/screens/signup_profile_screen.h"
#include "features/auth/presentation/screens/store_type_screen.h"
#include "features/dashboard/data/store_repository.h"

void addAuthSignupScreens(AppScreens &screens, AuthSignupDependencies deps)
{
    // One heap copy of the getters is shared by the lambdas, so it lives until the last builder is
    // gone and copying a ScreenFactory stays cheap. The auth getter is called without a check and
    // must be set; the other three may be left empty.
    auto d = std::make_shared<AuthSignupDependencies>(std::move(deps));
    // The way in names its places outright: none depends on the member signed in.
    const std::shared_ptr<Navigator> nav = std::make_shared<AppNavigator>();
    // An empty getter becomes a null StoreBloc here, in one place, because calling an empty
    // std::function would throw.
    auto storeBloc = [d]() -> StoreBloc * { return d->storeBloc ? d->storeBloc() : nullptr; };
    screens.loginPhone = [d, nav](const ScreenArgs &) { return new LoginPhoneScreen(nav, d->auth()); };
    screens.loginPin = [d, nav, storeBloc](const ScreenArgs &a) {
        return new LoginPinScreen(nav, d->auth(), storeBloc(), a.valueAs<LoginPinRoute>().phone);
    };
    screens.signupPhone = [d, nav](const ScreenArgs &) { return new SignupPhoneScreen(nav, d->auth()); };
    screens.otp = [d, nav](const ScreenArgs &a) {
        const auto code = a.valueAs<PhoneCodeRoute>();
        return new OtpScreen(nav, d->auth(), d->phoneVerifier ? d->phoneVerifier() : nullptr, code.phone,
                             code.resetPin);
    };
    screens.createPin = [d, nav](const ScreenArgs &a) {
        return new CreatePinScreen(nav, d->auth(), a.valueAs<SetPinRoute>().setupToken);
    };
    // This step and the next two need neither the auth bloc nor the store bloc: they only carry
    // the sign-up data onward. The data grows on the way, from setupToken alone here, to token and
    // name for the email step, to token, name and email for the store type.
    screens.name = [nav](const ScreenArgs &a) { return new NameScreen(nav, a.valueAs<SignupNameRoute>().setupToken); };
    screens.email = [nav](const ScreenArgs &a) {
        const auto step = a.valueAs<SignupEmailRoute>();
        return new EmailScreen(nav, step.setupToken, step.name);
    };
    screens.storeType = [nav](const ScreenArgs &a) {
        const auto step = a.valueAs<StoreTypeRoute>();
        return new StoreTypeScreen(nav, step.setupToken, step.name, step.email, step.isAddingNewStore);
    };
    // Last in the chain of carried data: the category joins the token, name and email, and
    // isAddingNewStore is passed on unchanged from the route.
    screens.storeDetail = [d, nav, storeBloc](const ScreenArgs &a) {
        const auto step = a.valueAs<StoreDetailRoute>();
        StoreDetailScreen::Args args;
        args.setupToken = step.setupToken;
        args.name = step.name;
        args.email = step.email;
        args.category = step.category;
        args.isAddingNewStore = step.isAddingNewStore;
        return new StoreDetailScreen(nav, d->auth(), storeBloc(), d->stores ? d->stores() : nullptr, args);
    };
    // Reads the same SetPinRoute type as createPin; which of the two screens opens depends on the
    // builder called, not on the value. This one also takes the store bloc.
    screens.resetPin = [d, nav, storeBloc](const ScreenArgs &a) {
        return new ResetPinScreen(nav, d->auth(), storeBloc(), a.valueAs<SetPinRoute>().setupToken);
    };
}

void addAuthSignupScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *p = &providers;
    AuthSignupDependencies deps;
    // The written return type matters: without it the lambda would deduce a plain AuthBloc and try
    // to return a copy instead of the root's own object.
    deps.auth = [p]() -> AuthBloc & { return p->auth(); };
    deps.storeBloc = [p]() -> StoreBloc * { return &p->store(); };
    // The locator is asked inside the lambda, so the repository is looked up when a screen is
    // built and not while the table is being filled. The phone verifier below works the same way.
    deps.stores = [p] { return p->locator().get<StoreRepository>(); };
    deps.phoneVerifier = [p] { return p->locator().get<PhoneVerifier>(); };
    addAuthSignupScreens(screens, std::move(deps));
}
