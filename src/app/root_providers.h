#pragma once

#include "app/di/service_locator.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class ThemeCubit;
class LocaleCubit;
class ConnectivityCubit;
class SyncStatusCubit;
class AuthBloc;
class StoreBloc;
class AppStartCubit;
class NotificationCubit;
class MaintenanceCubit;
class AppUpdateCubit;
class Session;
class DevicePreferences;

// The ten application-wide state holders provided at the root. Each is created the first
// time it is read: theme and language are made here and load their saved values at once;
// AuthBloc is made here too and restores the session at once (AuthCheckRequested); the
// others come from the service locator (the unread count and the update check start at
// once).
class RootProviders {
public:
    explicit RootProviders(ServiceLocator &locator = sl());
    ~RootProviders();

    ServiceLocator &locator() const { return m_locator; }

    ThemeCubit &theme();
    LocaleCubit &locale();
    ConnectivityCubit &connectivity();
    SyncStatusCubit &syncStatus();
    AuthBloc &auth();
    StoreBloc &store();
    AppStartCubit &appStart();
    NotificationCubit &notifications();
    MaintenanceCubit &maintenance();
    AppUpdateCubit &appUpdate();
    // The session the screens read (current store, seller, currency, role, permissions), kept
    // equal to the store and sign-in holders.
    Session &session();
    std::shared_ptr<const Session> sessionPtr();
    // This device's preferences (the owner's switches, each store's tax, receipt phone, last
    // payment method and assistant listing): one for the window, handed to the screens.
    std::shared_ptr<DevicePreferences> preferences();

    // Whether a holder was made already (the root makes them as it needs them).
    bool hasAuth() const { return bool(m_auth); }

private:
    // The session follows the store holder and, once it is made, the sign-in holder.
    void makeSession();
    void followAuth();
    void refreshSession();
    // Amounts are written in the session's currency (KivoCurrency::current); the widgets
    // are told when it changes.
    void followStoreCurrency();
    static void installCurrency();
    std::optional<QString> storeCurrencyCode() const;

    ServiceLocator &m_locator;
    std::unique_ptr<ThemeCubit> m_theme;
    std::unique_ptr<LocaleCubit> m_locale;
    std::shared_ptr<ConnectivityCubit> m_connectivity;
    std::shared_ptr<SyncStatusCubit> m_syncStatus;
    std::unique_ptr<AuthBloc> m_auth;
    std::shared_ptr<StoreBloc> m_store;
    std::shared_ptr<AppStartCubit> m_appStart;
    std::shared_ptr<NotificationCubit> m_notifications;
    std::shared_ptr<MaintenanceCubit> m_maintenance;
    std::shared_ptr<AppUpdateCubit> m_appUpdate;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<DevicePreferences> m_preferences;
    // Holds the connections that keep the session up to date; last, so it goes first.
    std::unique_ptr<QObject> m_sessionLinks;
};
