#pragma once

#include "core/di/service_locator.h"

#include <memory>

class ThemeCubit;
class LocaleCubit;
class ConnectivityCubit;
class SyncStatusCubit;
class MaintenanceCubit;
class AppUpdateCubit;

// The application-wide state holders provided at the root. Each is created the first
// time it is read: theme and language are made here and load their saved values at
// once; the others come from the service locator (the update check starts at once).
class RootProviders {
public:
    explicit RootProviders(ServiceLocator &locator = sl());
    ~RootProviders();

    ThemeCubit &theme();
    LocaleCubit &locale();
    ConnectivityCubit &connectivity();
    SyncStatusCubit &syncStatus();
    MaintenanceCubit &maintenance();
    AppUpdateCubit &appUpdate();

private:
    ServiceLocator &m_locator;
    std::unique_ptr<ThemeCubit> m_theme;
    std::unique_ptr<LocaleCubit> m_locale;
    std::shared_ptr<ConnectivityCubit> m_connectivity;
    std::shared_ptr<SyncStatusCubit> m_syncStatus;
    std::shared_ptr<MaintenanceCubit> m_maintenance;
    std::shared_ptr<AppUpdateCubit> m_appUpdate;
};
