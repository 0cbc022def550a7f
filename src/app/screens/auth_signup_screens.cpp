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

namespace {

QString text(const ScreenArgs &a, const char *key)
{
    return a.values.value(QLatin1String(key)).toString();
}

std::optional<QString> optionalText(const ScreenArgs &a, const char *key)
{
    const QVariant v = a.values.value(QLatin1String(key));
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

} // namespace

void addAuthSignupScreens(AppScreens &screens, AuthSignupDependencies deps)
{
    auto d = std::make_shared<AuthSignupDependencies>(std::move(deps));
    // The way in names its places outright: none depends on the member signed in.
    const std::shared_ptr<Navigator> nav = std::make_shared<AppNavigator>();
    auto storeBloc = [d]() -> StoreBloc * { return d->storeBloc ? d->storeBloc() : nullptr; };
    screens.loginPhone = [d, nav](const ScreenArgs &) { return new LoginPhoneScreen(nav, d->auth()); };
    screens.loginPin = [d, nav, storeBloc](const ScreenArgs &a) {
        return new LoginPinScreen(nav, d->auth(), storeBloc(), text(a, "phone"));
    };
    screens.signupPhone = [d, nav](const ScreenArgs &) { return new SignupPhoneScreen(nav, d->auth()); };
    screens.otp = [d, nav](const ScreenArgs &a) {
        return new OtpScreen(nav, d->auth(), d->phoneVerifier ? d->phoneVerifier() : nullptr, text(a, "phone"),
                             a.values.value(QStringLiteral("isResetMode")).toBool());
    };
    screens.createPin = [d, nav](const ScreenArgs &a) {
        return new CreatePinScreen(nav, d->auth(), text(a, "setupToken"));
    };
    screens.name = [nav](const ScreenArgs &a) { return new NameScreen(nav, text(a, "setupToken")); };
    screens.email = [nav](const ScreenArgs &a) { return new EmailScreen(nav, text(a, "setupToken"), text(a, "name")); };
    screens.storeType = [nav](const ScreenArgs &a) {
        return new StoreTypeScreen(nav, text(a, "setupToken"), text(a, "name"), optionalText(a, "email"),
                                   a.values.value(QStringLiteral("isAddingNewStore")).toBool());
    };
    screens.storeDetail = [d, nav, storeBloc](const ScreenArgs &a) {
        StoreDetailScreen::Args args;
        args.setupToken = text(a, "setupToken");
        args.name = text(a, "name");
        args.email = optionalText(a, "email");
        args.category = optionalText(a, "category").value_or(QStringLiteral("general"));
        args.isAddingNewStore = a.values.value(QStringLiteral("isAddingNewStore")).toBool();
        return new StoreDetailScreen(nav, d->auth(), storeBloc(), d->stores ? d->stores() : nullptr, args);
    };
    screens.resetPin = [d, nav, storeBloc](const ScreenArgs &a) {
        return new ResetPinScreen(nav, d->auth(), storeBloc(), text(a, "setupToken"));
    };
}

void addAuthSignupScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *p = &providers;
    AuthSignupDependencies deps;
    deps.auth = [p]() -> AuthBloc & { return p->auth(); };
    deps.storeBloc = [p]() -> StoreBloc * { return &p->store(); };
    deps.stores = [p] { return p->locator().get<StoreRepository>(); };
    deps.phoneVerifier = [p] { return p->locator().get<PhoneVerifier>(); };
    addAuthSignupScreens(screens, std::move(deps));
}
