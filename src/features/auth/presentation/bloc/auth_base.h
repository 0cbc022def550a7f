#pragma once

#include "core/bloc/variant_state.h"
#include "core/error/failure.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <variant>

// Events of AuthBloc (compared by value).

struct AuthCheckRequested {
    bool operator==(const AuthCheckRequested &) const = default;
};
struct AuthCheckPhoneEvent {
    QString phone;       // national number as typed
    QString countryCode; // dial code with "+"
    bool operator==(const AuthCheckPhoneEvent &) const = default;
};
struct AuthPhoneSubmitted {
    QString phone;
    QString countryCode;
    bool operator==(const AuthPhoneSubmitted &) const = default;
};
// The phone verifier's proof, exchanged with the backend for a setup token.
struct AuthVerifyPhoneEvent {
    QString proof;
    bool operator==(const AuthVerifyPhoneEvent &) const = default;
};
// Signing in with an outside provider's credential: no provider on the desktop.
struct AuthFirebaseLoginEvent {
    bool operator==(const AuthFirebaseLoginEvent &) const = default;
};
struct AuthSetPinEvent {
    QString setupToken;
    QString pin;
    bool operator==(const AuthSetPinEvent &) const = default;
};
struct AuthCompleteSetupEvent {
    QString setupToken;
    QString fullName;
    std::optional<QString> email;
    QString storeCategory;
    QString storeName;
    QString storeCity;
    std::optional<QString> referralCode;
    bool operator==(const AuthCompleteSetupEvent &) const = default;
};
struct AuthLoginRequestEvent {
    QString phone; // international form
    bool operator==(const AuthLoginRequestEvent &) const = default;
};
struct AuthLoginEvent {
    QString phone;
    QString pin;
    bool operator==(const AuthLoginEvent &) const = default;
};
struct AuthResetPinEvent {
    QString setupToken;
    QString pin;
    bool operator==(const AuthResetPinEvent &) const = default;
};
struct AuthSalespersonLookupEvent {
    QString email;
    bool operator==(const AuthSalespersonLookupEvent &) const = default;
};
struct AuthSalespersonLoginEvent {
    QString email;
    QString pin;
    bool operator==(const AuthSalespersonLoginEvent &) const = default;
};
struct AuthSalespersonSetPinEvent {
    QString firstLoginToken;
    QString pin;
    bool operator==(const AuthSalespersonSetPinEvent &) const = default;
};
struct AuthRefreshProfileEvent {
    bool operator==(const AuthRefreshProfileEvent &) const = default;
};
struct AuthUserUpdatedEvent {
    QJsonObject user; // the changed user keys
    bool operator==(const AuthUserUpdatedEvent &) const = default;
};
struct AuthLogoutEvent {
    bool operator==(const AuthLogoutEvent &) const = default;
};
struct AuthDeleteAccountEvent {
    QString pin; // proves the request to the server
    bool operator==(const AuthDeleteAccountEvent &) const = default;
};
struct AuthClearError {
    bool operator==(const AuthClearError &) const = default;
};

using AuthEvent = std::variant<AuthCheckRequested, AuthCheckPhoneEvent, AuthPhoneSubmitted, AuthVerifyPhoneEvent,
                               AuthFirebaseLoginEvent, AuthSetPinEvent, AuthCompleteSetupEvent, AuthLoginRequestEvent,
                               AuthLoginEvent, AuthResetPinEvent, AuthSalespersonLookupEvent, AuthSalespersonLoginEvent,
                               AuthSalespersonSetPinEvent, AuthRefreshProfileEvent, AuthUserUpdatedEvent,
                               AuthLogoutEvent, AuthDeleteAccountEvent, AuthClearError>;

// States of AuthBloc (compared by value).

struct AuthInitial {
    bool operator==(const AuthInitial &) const = default;
};
struct AuthLoading {
    bool operator==(const AuthLoading &) const = default;
};
struct AuthAuthenticated {
    QJsonObject user;  // as the server sent it
    QJsonArray stores; // store maps as the server sent them
    bool operator==(const AuthAuthenticated &) const = default;
};
struct AuthUnauthenticated {
    bool operator==(const AuthUnauthenticated &) const = default;
};
// A refusal on the way in, worded by the screen in its own language (AuthSignupStrings::refusal,
// or pinRefusal after a PIN sign-in).
struct AuthError {
    // The bloc's own cases, as the failure's reason.
    static constexpr const char *kNumberRegistered = "numberRegistered";     // the number has an account
    static constexpr const char *kSignupNotStarted = "signupNotStarted";     // no setup token came back
    static constexpr const char *kStorageUnavailable = "storageUnavailable"; // the keyring refused the session
    static constexpr const char *kKeyringNoAnswer = "keyringNoAnswer";       // the keyring did not answer
    Failure failure;
    bool operator==(const AuthError &) const = default;
};
struct AuthPhoneAvailable {
    QString phone;
    QString countryCode;
    bool operator==(const AuthPhoneAvailable &) const = default;
};
struct AuthSignupProgress {
    QString phone;
    QString countryCode;
    int step = 1;
    bool operator==(const AuthSignupProgress &) const = default;
};
struct AuthPinSet {
    QString setupToken;
    bool operator==(const AuthPinSet &) const = default;
};
struct AuthPhoneVerified {
    QString setupToken;
    bool operator==(const AuthPhoneVerified &) const = default;
};
struct AuthLoginRequestSuccess {
    QString phone;
    bool exists = false;
    bool locked = false;
    std::optional<int> lockMinutes;
    bool operator==(const AuthLoginRequestSuccess &) const = default;
};
struct AuthLoginFailed {
    int attemptsRemaining = 0;
    bool locked = false;
    std::optional<int> lockMinutes;
    bool operator==(const AuthLoginFailed &) const = default;
};
struct AuthSalespersonFound {
    QString storeName;
    QString ownerName;
    QString storeId;
    bool isFirstLogin = true;
    QString email;
    bool operator==(const AuthSalespersonFound &) const = default;
};
struct AuthSalespersonNotFound {
    bool operator==(const AuthSalespersonNotFound &) const = default;
};
struct AuthSalespersonRequiresPinChange {
    QString firstLoginToken;
    bool operator==(const AuthSalespersonRequiresPinChange &) const = default;
};

struct AuthState
    : VariantState<AuthInitial, AuthLoading, AuthAuthenticated, AuthUnauthenticated, AuthError, AuthPhoneAvailable,
                   AuthSignupProgress, AuthPinSet, AuthPhoneVerified, AuthLoginRequestSuccess, AuthLoginFailed,
                   AuthSalespersonFound, AuthSalespersonNotFound, AuthSalespersonRequiresPinChange> {
    using VariantState::VariantState;
    bool operator==(const AuthState &) const = default;
};
