/*
 * Makes the application's shared state holders on first use and keeps them for later calls. Some
 * are owned outright, the others are fetched from the locator and held from then on. Asking for
 * the store also makes the session, which follows both the store holder and the sign-in state, and
 * enters this root in a static list that decides whose currency the widgets use. The store,
 * session and sign-in getters call into one another, so the order in which members are assigned is
 * part of the design.
 */
#include "app/root_providers.h"

#include "app/app_services.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/storage/device_preferences.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/sync_status_cubit.h"
#include "core/update/app_update_cubit.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"

namespace {

// The roots whose store gives the currency, the latest last (tests and a second window make
// more than one; the latest one's store counts while it lives).
QList<const RootProviders *> &currencyRoots()
{
    static QList<const RootProviders *> roots;
    return roots;
}

// The code announced last to the widgets.
std::optional<QString> &announcedCode()
{
    static std::optional<QString> code;
    return code;
}

} // namespace

RootProviders::RootProviders(ServiceLocator &locator) : m_locator(locator) {}

// Only a root whose store was made is in the list. Taking it out keeps the currency provider from
// reading a destroyed root, and reinstalling hands the currency to the previous root or clears it.
RootProviders::~RootProviders()
{
    if (currencyRoots().removeAll(this) > 0)
        installCurrency();
}

ThemeCubit &RootProviders::theme()
{
    // Loading starts once, on first use, and is not awaited: the caller may see the initial state
    // first and the stored choice through a later stateChanged.
    if (!m_theme) {
        m_theme = std::make_unique<ThemeCubit>();
        Guarded::startDetached(m_theme->loadTheme());
    }
    return *m_theme;
}

LocaleCubit &RootProviders::locale()
{
    if (!m_locale) {
        m_locale = std::make_unique<LocaleCubit>();
        Guarded::startDetached(m_locale->loadLocale());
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

AuthBloc &RootProviders::auth()
{
    if (!m_auth) {
        ServiceLocator *locator = &m_locator;
        // The links look their targets up when used, so making the bloc neither creates nor
        // requires them.
        AuthBloc::Links links{
            [locator] { return locator->getIfRegistered<AppStartCubit>(); },
            [locator] { return locator->getIfRegistered<StoreBloc>(); },
        };
        m_auth = std::make_unique<AuthBloc>(m_locator.get<AuthRepositoryImpl>(), m_locator.get<SecureStorageService>(),
                                            std::move(links));
        // With a session present the bloc is followed before the check starts, so its result is
        // not missed. Without one, makeSession() connects it later.
        if (m_session)
            followAuth();
        Guarded::startDetached(m_auth->add(AuthCheckRequested{}));
    }
    return *m_auth;
}

StoreBloc &RootProviders::store()
{
    if (!m_store) {
        // m_store is set before makeSession(), which reads it; a nested call to store() then
        // returns at once instead of starting over.
        m_store = m_locator.get<StoreBloc>();
        makeSession();
        followStoreCurrency();
    }
    return *m_store;
}

Session &RootProviders::session()
{
    store();
    return *m_session;
}

std::shared_ptr<const Session> RootProviders::sessionPtr()
{
    store();
    return m_session;
}

void RootProviders::makeSession()
{
    // The application's one session where the locator holds it (its stores already follow the
    // store holder), else one of this root's own.
    if (m_locator.isRegistered<Session>()) {
        m_session = m_locator.get<Session>();
    } else {
        m_session = std::make_shared<Session>();
        nameStockLedgerActorFrom(*m_session,
                                 [locator = &m_locator] { return locator->getIfRegistered<AppDatabase>(); });
    }
    // Context object for the session's connections to the sign-in state and the currency; it must
    // exist before followAuth() runs, which auth() may call below.
    m_sessionLinks = std::make_unique<QObject>();
    followStoreHolder(*m_session, *m_store);
    // The member comes from the sign-in state, which restores a stored session at once: made
    // now, so that a session restored at start names its member before anyone sells.
    if (m_auth)
        followAuth();
    else if (m_locator.isRegistered<AuthRepositoryImpl>())
        auth();
    refreshSession();
}

std::shared_ptr<DevicePreferences> RootProviders::preferences()
{
    if (!m_preferences)
        m_preferences = std::make_shared<DevicePreferences>();
    return m_preferences;
}

void RootProviders::followAuth()
{
    QObject::connect(m_auth.get(), &StateHolderBase::stateChanged, m_sessionLinks.get(), [this] { refreshSession(); });
    refreshSession();
}

// Without a sign-in bloc the member is emptied. When the sign-in state yields no answer (nullopt),
// the present member is left as it is.
void RootProviders::refreshSession()
{
    if (!m_auth) {
        m_session->setMember({});
        return;
    }
    if (std::optional<SessionMember> member = sessionMemberOf(m_auth->state()))
        m_session->setMember(std::move(*member));
}

std::optional<QString> RootProviders::storeCurrencyCode() const
{
    return m_session ? std::optional<QString>(m_session->currency().code) : std::nullopt;
}

// Records the current code without announcing it, so only a change after this point reaches the
// widgets.
void RootProviders::installCurrency()
{
    if (currencyRoots().isEmpty()) {
        announcedCode().reset();
        KivoCurrency::setCurrentCodeProvider({});
        return;
    }
    // Looks up the last root on every call. The list cannot be empty then, because the provider is
    // cleared when the last root leaves.
    KivoCurrency::setCurrentCodeProvider([] { return currencyRoots().last()->storeCurrencyCode(); });
    announcedCode() = currencyRoots().last()->storeCurrencyCode();
}

void RootProviders::followStoreCurrency()
{
    // Removing before appending moves this root to the end without a duplicate entry.
    currencyRoots().removeAll(this);
    currencyRoots().append(this);
    installCurrency();
    QObject::connect(m_session.get(), &Session::changed, m_sessionLinks.get(), [] {
        if (currencyRoots().isEmpty())
            return;
        const auto now = currencyRoots().last()->storeCurrencyCode();
        // The session also changes for other reasons, such as a new member. Going from "EUR" to
        // "EUR" is silent; "EUR" to "USD" is announced once, even if several roots are connected.
        if (now == announcedCode())
            return;
        announcedCode() = now;
        WidgetChange::announce(WidgetChange::currency);
    });
}

AppStartCubit &RootProviders::appStart()
{
    if (!m_appStart)
        m_appStart = m_locator.get<AppStartCubit>();
    return *m_appStart;
}

NotificationCubit &RootProviders::notifications()
{
    if (!m_notifications) {
        m_notifications = m_locator.get<NotificationCubit>();
        Guarded::startDetached(m_notifications->loadUnreadCount());
    }
    return *m_notifications;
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
        // The first use already starts a check; later calls only return the cubit.
        Guarded::startDetached(m_appUpdate->check());
    }
    return *m_appUpdate;
}
