/*
 * Hands the router a factory for each screen of the owner's sign-up, login and PIN reset. The
 * factories share one copy of the dependencies and call its getters only when a screen is built,
 * while the values passed along the route, such as the phone number or setup token, are read by
 * key from ScreenArgs. The RootProviders overload wraps the application's providers in those
 * getters and calls the other one.
 */
#include "features/auth/presentation/auth_signup_screens.h"

#include "app/root_providers.h"
#include "core/bloc/store_bloc.h"
#include "core/router/app_router.h"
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

namespace {

const QStringList &screenNames()
{
    // Must hold the same names as the registerScreen calls below. A screen registered there but
    // absent here would stay registered after unregisterAuthSignupScreens.
    static const QStringList names{"LoginPhoneScreen",  "LoginPinScreen", "SignupPhoneScreen", "OtpScreen",
                                   "CreatePinScreen",   "NameScreen",     "EmailScreen",       "StoreTypeScreen",
                                   "StoreDetailScreen", "ResetPinScreen"};
    return names;
}

QString text(const ScreenArgs &a, const char *key)
{
    // A missing key gives an empty string, so the screen cannot tell it from an empty value; use
    // optionalText where that matters.
    return a.values.value(QLatin1String(key)).toString();
}

std::optional<QString> optionalText(const ScreenArgs &a, const char *key)
{
    const QVariant v = a.values.value(QLatin1String(key));
    // The stored type is tested instead of converted: a missing key or a number gives none, while
    // an empty string still counts as present.
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

} // namespace

void registerAuthSignupScreens(AuthSignupDependencies deps)
{
    // The factories outlive this call, so they hold the dependencies through a shared pointer,
    // which frees them once the last factory is gone.
    auto d = std::make_shared<AuthSignupDependencies>(std::move(deps));
    // The store getter may be left unset, and the screens then receive null. `auth` has no such
    // check and must be set: calling an empty std::function throws, and only when a screen is
    // built.
    auto storeBloc = [d]() -> StoreBloc * { return d->storeBloc ? d->storeBloc() : nullptr; };
    AppRouter::registerScreen("LoginPhoneScreen", [d](const ScreenArgs &) { return new LoginPhoneScreen(d->auth()); });
    AppRouter::registerScreen("LoginPinScreen", [d, storeBloc](const ScreenArgs &a) {
        return new LoginPinScreen(d->auth(), storeBloc(), text(a, "phone"));
    });
    AppRouter::registerScreen("SignupPhoneScreen",
                              [d](const ScreenArgs &) { return new SignupPhoneScreen(d->auth()); });
    AppRouter::registerScreen("OtpScreen", [d](const ScreenArgs &a) {
        // The verifier may be null, when its getter is unset or finds none. Without "isResetMode"
        // in the arguments the value is false.
        return new OtpScreen(d->auth(), d->phoneVerifier ? d->phoneVerifier() : nullptr, text(a, "phone"),
                             a.values.value(QStringLiteral("isResetMode")).toBool());
    });
    AppRouter::registerScreen(
        "CreatePinScreen", [d](const ScreenArgs &a) { return new CreatePinScreen(d->auth(), text(a, "setupToken")); });
    // This screen and the e-mail screen need no dependencies; they are built only from what the
    // earlier steps passed along.
    AppRouter::registerScreen("NameScreen", [](const ScreenArgs &a) { return new NameScreen(text(a, "setupToken")); });
    AppRouter::registerScreen(
        "EmailScreen", [](const ScreenArgs &a) { return new EmailScreen(text(a, "setupToken"), text(a, "name")); });
    AppRouter::registerScreen("StoreTypeScreen", [](const ScreenArgs &a) {
        // The e-mail stays optional, so a skipped one reaches the screen as absent and not as an
        // empty string.
        return new StoreTypeScreen(text(a, "setupToken"), text(a, "name"), optionalText(a, "email"),
                                   a.values.value(QStringLiteral("isAddingNewStore")).toBool());
    });
    AppRouter::registerScreen("StoreDetailScreen", [d, storeBloc](const ScreenArgs &a) {
        StoreDetailScreen::Args args;
        args.setupToken = text(a, "setupToken");
        args.name = text(a, "name");
        args.email = optionalText(a, "email");
        // Only an absent category becomes "general"; an empty string is passed on as it is.
        args.category = optionalText(a, "category").value_or(QStringLiteral("general"));
        args.isAddingNewStore = a.values.value(QStringLiteral("isAddingNewStore")).toBool();
        return new StoreDetailScreen(d->auth(), storeBloc(), d->stores ? d->stores() : nullptr, args);
    });
    AppRouter::registerScreen("ResetPinScreen", [d, storeBloc](const ScreenArgs &a) {
        return new ResetPinScreen(d->auth(), storeBloc(), text(a, "setupToken"));
    });
}

void registerAuthSignupScreens(RootProviders &providers)
{
    // The getters keep this bare pointer, so `providers` must outlive the registrations or the
    // screens must be unregistered first.
    RootProviders *p = &providers;
    AuthSignupDependencies deps;
    deps.auth = [p]() -> AuthBloc & { return p->auth(); };
    deps.storeBloc = [p]() -> StoreBloc * { return &p->store(); };
    deps.stores = [p]() -> std::shared_ptr<StoreRepository> {
        // The locator is asked whether the type is registered before get is called, so an
        // application without it yields null. It is asked again for each screen, so a later
        // registration is picked up.
        return p->locator().isRegistered<StoreRepository>() ? p->locator().get<StoreRepository>() : nullptr;
    };
    deps.phoneVerifier = [p]() -> std::shared_ptr<PhoneVerifier> {
        return p->locator().isRegistered<PhoneVerifier>() ? p->locator().get<PhoneVerifier>() : nullptr;
    };
    registerAuthSignupScreens(std::move(deps));
}

void unregisterAuthSignupScreens()
{
    for (const QString &name : screenNames())
        AppRouter::unregisterScreen(name);
}
