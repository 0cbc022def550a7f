#include "app/root_providers.h"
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
    auto storeBloc = [d]() -> StoreBloc * { return d->storeBloc ? d->storeBloc() : nullptr; };
    screens.loginPhone = [d](const ScreenArgs &) { return new LoginPhoneScreen(d->auth()); };
    screens.loginPin = [d, storeBloc](const ScreenArgs &a) {
        return new LoginPinScreen(d->auth(), storeBloc(), text(a, "phone"));
    };
    screens.signupPhone = [d](const ScreenArgs &) { return new SignupPhoneScreen(d->auth()); };
    screens.otp = [d](const ScreenArgs &a) {
        return new OtpScreen(d->auth(), d->phoneVerifier ? d->phoneVerifier() : nullptr, text(a, "phone"),
                             a.values.value(QStringLiteral("isResetMode")).toBool());
    };
    screens.createPin = [d](const ScreenArgs &a) { return new CreatePinScreen(d->auth(), text(a, "setupToken")); };
    screens.name = [](const ScreenArgs &a) { return new NameScreen(text(a, "setupToken")); };
    screens.email = [](const ScreenArgs &a) { return new EmailScreen(text(a, "setupToken"), text(a, "name")); };
    screens.storeType = [](const ScreenArgs &a) {
        return new StoreTypeScreen(text(a, "setupToken"), text(a, "name"), optionalText(a, "email"),
                                   a.values.value(QStringLiteral("isAddingNewStore")).toBool());
    };
    screens.storeDetail = [d, storeBloc](const ScreenArgs &a) {
        StoreDetailScreen::Args args;
        args.setupToken = text(a, "setupToken");
        args.name = text(a, "name");
        args.email = optionalText(a, "email");
        args.category = optionalText(a, "category").value_or(QStringLiteral("general"));
        args.isAddingNewStore = a.values.value(QStringLiteral("isAddingNewStore")).toBool();
        return new StoreDetailScreen(d->auth(), storeBloc(), d->stores ? d->stores() : nullptr, args);
    };
    screens.resetPin = [d, storeBloc](const ScreenArgs &a) {
        return new ResetPinScreen(d->auth(), storeBloc(), text(a, "setupToken"));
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
