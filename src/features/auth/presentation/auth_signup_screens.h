#pragma once

#include <functional>
#include <memory>

class AuthBloc;
class PhoneVerifier;
class RootProviders;
class StoreBloc;
class StoreRepository;

// What the owner's sign-up, login and PIN-reset screens need. The getters are asked each
// time a screen is built.
struct AuthSignupDependencies {
    std::function<AuthBloc &()> auth;
    std::function<StoreBloc *()> storeBloc;
    std::function<std::shared_ptr<StoreRepository>()> stores;
    std::function<std::shared_ptr<PhoneVerifier>()> phoneVerifier;
};

// Registers the screens with the router by the names of the route table:
// LoginPhoneScreen, LoginPinScreen, SignupPhoneScreen, OtpScreen, CreatePinScreen,
// NameScreen, EmailScreen, StoreTypeScreen, StoreDetailScreen and ResetPinScreen.
void registerAuthSignupScreens(AuthSignupDependencies deps);
// The same with the application's providers and service locator.
void registerAuthSignupScreens(RootProviders &providers);
// Removes the registrations again (tests).
void unregisterAuthSignupScreens();
