#pragma once

#include "core/bloc/state_holder.h"
#include "features/auth/presentation/bloc/auth_base.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppStartCubit;
class AuthRepository;
struct SessionMember;
class SecureStorageService;
class StoreActions;

// The session and the user's identity: takes the events of the sign-up, sign-in, PIN-reset,
// salesperson, profile and sign-out screens, calls the auth repository, stores what a
// successful sign-in returns, and emits the states the screens listen to.
//
// Events are handled as they arrive, without waiting for earlier handlers (the later
// result state wins). add() returns the handler's task: screens drop it, tests await it.
// Nothing escapes a handler: every failure becomes a state or is logged.
//
// A sign-in is stored whole or not at all: when the keyring refuses a write, the session
// keys are removed again and the state is AuthError with the reason kStorageUnavailable.
class AuthBloc : public StateHolder<AuthState> {
    Q_OBJECT
public:
    // Where the bloc finds the start decision and the store list (the application gives the
    // root's instances); an unset link, or one that gives null, is left out.
    struct Links {
        std::function<std::shared_ptr<AppStartCubit>()> appStart;
        std::function<std::shared_ptr<StoreActions>()> storeBloc;
    };

    AuthBloc(std::shared_ptr<AuthRepository> repository, std::shared_ptr<SecureStorageService> storage,
             QObject *parent = nullptr);
    AuthBloc(std::shared_ptr<AuthRepository> repository, std::shared_ptr<SecureStorageService> storage, Links links,
             QObject *parent = nullptr);

    QCoro::Task<> add(AuthEvent event);

    // The phone verification already started for the code screen (none on this platform
    // unless a screen sets it).
    std::optional<QString> pendingVerificationId;
    std::optional<QString> pendingResendToken;
    void clearOtpState();

private:
    QCoro::Task<> onCheckRequested();
    QCoro::Task<> onCheckPhone(AuthCheckPhoneEvent e);
    QCoro::Task<> onVerifyPhone(AuthVerifyPhoneEvent e);
    QCoro::Task<> onSetPin(AuthSetPinEvent e);
    QCoro::Task<> onCompleteSetup(AuthCompleteSetupEvent e);
    QCoro::Task<> onLoginRequest(AuthLoginRequestEvent e);
    QCoro::Task<> onLogin(AuthLoginEvent e);
    QCoro::Task<> onResetPin(AuthResetPinEvent e);
    QCoro::Task<> onSalespersonLookup(AuthSalespersonLookupEvent e);
    QCoro::Task<> onSalespersonLogin(AuthSalespersonLoginEvent e);
    QCoro::Task<> onSalespersonSetPin(AuthSalespersonSetPinEvent e);
    QCoro::Task<> onRefreshProfile();
    QCoro::Task<> onUserUpdated(AuthUserUpdatedEvent e);
    QCoro::Task<> onLogout();
    QCoro::Task<> onDeleteAccount(AuthDeleteAccountEvent e);

    // Stores the reply of a sign-in; false (with AuthError emitted) when the keyring
    // refused and the session keys were removed again.
    QCoro::Task<bool> saveTokens(QJsonObject reply);
    QCoro::Task<> signInWith(QJsonObject reply, bool singleStore);
    // A refused PIN as the screens show it: the attempts left, the lock, or the failure.
    void emitLoginFailure(const Failure &failure);
    QCoro::Task<> syncEmployeeIdentity(QJsonObject user);
    QCoro::Task<> clearLocalSession(bool markAfterCacheFailure);

    std::shared_ptr<AuthRepository> m_repository;
    std::shared_ptr<SecureStorageService> m_storage;
    Links m_links;
};

// Puts the user's "permissions" into the reply's "store" as "employeeSettings" when the
// store carries none (a salesperson's reply), so the stored store sees the flags.
void mirrorPermissionsIntoStore(QJsonObject &reply);

// The member a state of the sign-in holder names, as the Session takes it: unknown before the
// stored sign-in is read back (AuthInitial), the signed-in member (AuthAuthenticated; the
// employee id is theirs when they are a salesperson), nobody once signed out
// (AuthUnauthenticated). None for the states between (a sign-in or an account deletion under
// way, a refusal): who is signed in stays as it was.
std::optional<SessionMember> sessionMemberOf(const AuthState &state);
