#pragma once

#include "core/bloc/state_holder.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthRepository;
class NetworkProbe;
class SecureStorageService;
class StoreActions;
class StoreRepository;

// Raised once when a task raced against a time limit finished.
class RaceFlag : public QObject {
    Q_OBJECT
signals:
    void raised();
};

enum class AppStartStatus {
    loading,         // the decision is pending
    authenticated,   // a session, or enough local session data: the user may enter
    unauthenticated, // no session: only the public screens
};

// The start decision's state. Every emission reaches the listeners, also the same status
// twice in a row (each one makes the route guard run again), so each carries its own
// emission number.
struct AppStartState {
    AppStartStatus status = AppStartStatus::loading;
    quint64 emission = 0;
    bool operator==(const AppStartState &) const = default;

    bool isLoading() const { return status == AppStartStatus::loading; }
    bool isAuthenticated() const { return status == AppStartStatus::authenticated; }
    bool isUnauthenticated() const { return status == AppStartStatus::unauthenticated; }
};

// Collaborators and limits of the start decision (tests shorten the limits and move the clock).
struct AppStartOptions {
    std::shared_ptr<NetworkProbe> probe; // default: SystemNetworkProbe
    QStringList probeHosts;              // default: configuredProbeHosts()
    quint16 probePort = 443;
    std::chrono::milliseconds probeTimeout{3000};
    std::chrono::milliseconds refreshTimeout{8000};
    // How long the first keyring reads may take before the decision says it waits for the
    // keyring (waitingForKeyring).
    std::chrono::milliseconds keyringPatience{1500};
    std::function<double()> nowSeconds; // default: the wall clock, with fraction
};

// Decides at start-up whether the user enters or goes to the welcome screen, and puts the
// user's stores back into the store holder first. Works offline: a session whose tokens expired
// and cannot be refreshed still enters when the device holds local session data. A refresh
// token the server refuses (400, 401, 403) ends the session as a sign-out does.
class AppStartCubit : public StateHolder<AppStartState> {
    Q_OBJECT
public:
    using Options = AppStartOptions;

    AppStartCubit(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<AuthRepository> auth,
                  std::shared_ptr<StoreActions> storeBloc, std::shared_ptr<StoreRepository> stores,
                  Options options = {}, QObject *parent = nullptr);
    ~AppStartCubit() override;

    // Runs the start decision; a call while one runs returns at once.
    QCoro::Task<> checkSession();
    // Ends a pending decision from what is stored (no expiry, no network); only while loading,
    // and not while the keyring does not answer (the decision under way waits for it).
    QCoro::Task<> emergencyComplete();
    void markAuthenticated();
    void markUnauthenticated();

    bool isChecking() const { return m_checking; }

    // The decision waits for the desktop keyring, which holds the session and has not answered
    // yet (a daemon starting late, a password prompt): it goes on when the keyring answers,
    // however late, and never decides on a keyring that did not answer.
    bool waitingForKeyring() const { return m_waitingForKeyring; }

    // The background work started by the last decision (silent refresh, store refresh) has
    // finished. Tests wait for it.
    bool backgroundIdle() const { return m_background == 0; }

signals:
    void backgroundFinished();
    void keyringWaitChanged();

private:
    struct StoredSession {
        std::optional<QString> access;
        std::optional<QString> refresh;
        bool hasLocal = false;
    };
    QCoro::Task<StoredSession> readStoredSession();
    void setWaitingForKeyring(bool waiting);
    void emitStatus(AppStartStatus status);
    QCoro::Task<bool> hasNetwork();
    QCoro::Task<bool> refreshSilently(QString refreshToken, bool *refused);
    QCoro::Task<> refreshSilentlyInBackground(QString refreshToken);
    QCoro::Task<bool> hasLocalSessionMaterial();
    QCoro::Task<> restoreSession();
    QCoro::Task<> backgroundRefresh();
    QCoro::Task<> syncEmployeeIdentityFromStoredUser();
    QCoro::Task<> endRefusedSession();
    double now() const;

    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<AuthRepository> m_auth;
    std::shared_ptr<StoreActions> m_storeBloc;
    std::shared_ptr<StoreRepository> m_stores;
    Options m_options;
    bool m_checking = false;
    bool m_waitingForKeyring = false;
    quint64 m_emissions = 0;
    int m_background = 0;
};

// The splash screen's watchdog: after `limit` (9 s), when the decision is still loading,
// calls emergencyComplete once. Any decision before that cancels it. While the decision waits
// for the keyring it does not fire (the stored session cannot be read either); it starts
// again when the keyring has answered.
class AppStartWatchdog : public QObject {
    Q_OBJECT
public:
    AppStartWatchdog(AppStartCubit *cubit, std::chrono::milliseconds limit = std::chrono::seconds(9),
                     QObject *parent = nullptr);
    bool fired() const { return m_fired; }
    bool active() const { return m_timer.isActive(); }

private:
    QPointer<AppStartCubit> m_cubit;
    QTimer m_timer;
    bool m_fired = false;
};
