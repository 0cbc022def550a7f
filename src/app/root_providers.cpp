#include "app/root_providers.h"

#include "core/bloc/locale_cubit.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/sync_status_cubit.h"
#include "core/update/app_update_cubit.h"

RootProviders::RootProviders(ServiceLocator &locator) : m_locator(locator) {}

RootProviders::~RootProviders() = default;

ThemeCubit &RootProviders::theme()
{
    if (!m_theme) {
        m_theme = std::make_unique<ThemeCubit>();
        guarded::startDetached(m_theme->loadTheme());
    }
    return *m_theme;
}

LocaleCubit &RootProviders::locale()
{
    if (!m_locale) {
        m_locale = std::make_unique<LocaleCubit>();
        guarded::startDetached(m_locale->loadLocale());
    }
    return *m_locale;
}

ConnectivityCubit &RootProviders::connectivity()
{
    if (!m_connectivity)
        m_connectivity = m_locator.get<ConnectivityCubit>();
    return *m_connectivity;
}

SyncStatusCubit &RootProviders::syncStatus()
{
    if (!m_syncStatus)
        m_syncStatus = m_locator.get<SyncStatusCubit>();
    return *m_syncStatus;
}

MaintenanceCubit &RootProviders::maintenance()
{
    if (!m_maintenance)
        m_maintenance = m_locator.get<MaintenanceCubit>();
    return *m_maintenance;
}

AppUpdateCubit &RootProviders::appUpdate()
{
    if (!m_appUpdate) {
        m_appUpdate = m_locator.get<AppUpdateCubit>();
        guarded::startDetached(m_appUpdate->check());
    }
    return *m_appUpdate;
}
