/*
 * Decides at launch whether the user enters the app signed in or has to sign in. checkSession()
 * weighs the stored tokens and saved data, renews the tokens where needed, and has
 * restoreSession() fill the store bloc from local data before it announces the outcome; newer
 * store data is then fetched in the background. A watchdog forces a simpler decision when loading
 * takes too long, though not while the keyring is being waited for. The work runs in coroutines
 * that can outlive the cubit, so a guarded pointer is tested after waits before members are used.
 */
#include "features/auth/bloc/app_start_cubit.h"

#include "core/error/guarded.h"
#include "core/session/store_actions.h"
#include "core/storage/hive_store_cache.h"
#include "core/storage/secure_storage_service.h"
#include "features/auth/data/network_probe.h"
#include "features/auth/domain/repositories/auth_repository.h"
#include "features/auth/domain/session_tokens.h"
#include "features/dashboard/data/store_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <qcoro/qcorosignal.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by the renewal and the one waiting for it. Both hold it through a shared_ptr, so an
// answer that arrives after the timeout still has a place to go.
struct RefreshRace {
    std::optional<AuthRefreshResult> result;
    RaceFlag flag;
};

// Runs detached from its caller, so it takes its arguments by value. Every exception becomes a
// failure, which means a finished run leaves a result behind. That result is stored before the
// signal is raised, because the waiter reads it on waking.
QCoro::Task<> runRefresh(std::shared_ptr<AuthRepository> auth, QString refreshToken, std::shared_ptr<RefreshRace> race)
{
    AuthRefreshResult result = std::unexpected(Failure{});
    try {
        result = co_await auth->refreshTokens(refreshToken);
    } catch (...) {
        result = std::unexpected(Failure::fromCurrent());
    }
    race->result = std::move(result);
    emit race->flag.raised();
}

// A token made only of spaces counts as missing.
bool nonEmpty(const std::optional<QString> &v)
{
    return v && !v->trimmed().isEmpty();
}

std::optional<StoreModel> findStore(const QList<StoreModel> &stores, const QString &id)
{
    for (const StoreModel &s : stores) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

} // namespace

AppStartCubit::AppStartCubit(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<AuthRepository> auth,
                             std::shared_ptr<StoreActions> storeBloc, std::shared_ptr<StoreRepository> stores,
                             Options options, QObject *parent)
    : StateHolder(AppStartState{}, parent), m_storage(std::move(storage)), m_auth(std::move(auth)),
      m_storeBloc(std::move(storeBloc)), m_stores(std::move(stores)), m_options(std::move(options))
{
    // Options left unset get their defaults here, so the other methods use the probe and the clock
    // without testing them.
    if (!m_options.probe)
        m_options.probe = std::make_shared<SystemNetworkProbe>();
    if (m_options.probeHosts.isEmpty())
        m_options.probeHosts = configuredProbeHosts();
    // The clock gives seconds with a fraction: 1500 milliseconds become 1.5.
    if (!m_options.nowSeconds)
        m_options.nowSeconds = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
}

AppStartCubit::~AppStartCubit() = default;

double AppStartCubit::now() const
{
    return m_options.nowSeconds();
}

void AppStartCubit::emitStatus(AppStartStatus status)
{
    // The running number makes two emissions differ even when they carry the same status.
    emitState(AppStartState{status, ++m_emissions});
}

void AppStartCubit::markAuthenticated()
{
    emitStatus(AppStartStatus::authenticated);
}

void AppStartCubit::markUnauthenticated()
{
    emitStatus(AppStartStatus::unauthenticated);
}

// Makes the start decision; a second call during a check returns at once. A usable access token
// lets the user in without asking the server. An expired or missing one calls for a renewal, if
// there is a refresh token and a network. Otherwise saved user or store data is enough to enter,
// so the app also opens offline.
QCoro::Task<> AppStartCubit::checkSession()
{
    if (m_checking)
        co_return;
    m_checking = true;
    emitStatus(AppStartStatus::loading);
    QPointer<AppStartCubit> self = this;
    std::optional<AppStartStatus> outcome;
    try {
        const StoredSession stored = co_await readStoredSession();
        if (!self)
            co_return;
        const std::optional<QString> &access = stored.access;
        const std::optional<QString> &refresh = stored.refresh;
        const bool hasLocal = stored.hasLocal;
        const bool hasAccess = nonEmpty(access);
        const bool hasRefresh = nonEmpty(refresh);

        if (!hasAccess && !hasRefresh) {
            if (hasLocal) {
                co_await restoreSession();
                outcome = AppStartStatus::authenticated;
            } else {
                outcome = AppStartStatus::unauthenticated;
            }
        } else if (hasAccess && !SessionTokens::isExpired(*access, now())) {
            co_await restoreSession();
            outcome = AppStartStatus::authenticated;
            // The token still works but runs out soon, so it is renewed without holding up the
            // start.
            if (hasRefresh && SessionTokens::willExpireWithin(*access, now()))
                refreshSilentlyInBackground(*refresh);
        } else {
            const bool online = co_await hasNetwork();
            if (!self)
                co_return;
            if (hasRefresh && online) {
                // Tells a refusal by the server from a timeout or another failure. Only a refusal
                // ends the session below.
                bool refused = false;
                const bool refreshed = co_await refreshSilently(*refresh, &refused);
                if (!self)
                    co_return;
                if (refreshed) {
                    co_await restoreSession();
                    outcome = AppStartStatus::authenticated;
                } else if (refused) {
                    qInfo() << "[AppStart] the server refused the refresh token; signing out";
                    co_await endRefusedSession();
                    outcome = AppStartStatus::unauthenticated;
                } else {
                    // The renewal failed without being refused. Storage is read afresh because its
                    // contents may have changed during the wait, for instance through a renewal
                    // that finished late. Whatever is left there keeps the user signed in.
                    const auto accessAgain = co_await SessionTokens::readAccessToken(*m_storage);
                    const auto refreshAgain = co_await SessionTokens::readRefreshToken(*m_storage);
                    const bool localAgain = co_await hasLocalSessionMaterial();
                    if (!self)
                        co_return;
                    if (nonEmpty(accessAgain) || nonEmpty(refreshAgain) || localAgain) {
                        co_await restoreSession();
                        outcome = AppStartStatus::authenticated;
                    } else {
                        outcome = AppStartStatus::unauthenticated;
                    }
                }
            } else if (hasLocal) {
                co_await restoreSession();
                outcome = AppStartStatus::authenticated;
            } else {
                outcome = AppStartStatus::unauthenticated;
            }
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppStart] start decision failed:" << e.what();
        outcome = AppStartStatus::unauthenticated;
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[AppStart] start decision"), std::current_exception());
        outcome = AppStartStatus::unauthenticated;
    }
    if (!self)
        co_return;
    // The flag is cleared before the status goes out, so a listener that reacts by calling
    // checkSession() again is not turned away.
    m_checking = false;
    emitStatus(outcome.value_or(AppStartStatus::unauthenticated));
}

// Reads the tokens and looks for saved data, and starts over as long as the keyring gives no
// answer. There is no limit on the tries; other errors pass to checkSession(), which then decides
// for signing in.
QCoro::Task<AppStartCubit::StoredSession> AppStartCubit::readStoredSession()
{
    QPointer<AppStartCubit> self = this;
    QTimer patience;
    patience.setSingleShot(true);
    // Covers a read that simply hangs without throwing: once the patience is used up, the wait is
    // reported although the read goes on. The timer lives in this coroutine and ends with it.
    connect(&patience, &QTimer::timeout, this, [this] { setWaitingForKeyring(true); });
    patience.start(m_options.keyringPatience);
    for (;;) {
        try {
            // A new value for each try keeps the half-read data of a failed one from being mixed
            // in.
            StoredSession stored;
            stored.access = co_await SessionTokens::readAccessToken(*m_storage);
            stored.refresh = co_await SessionTokens::readRefreshToken(*m_storage);
            const auto user = co_await m_storage->read(SecureStorageService::userDataKey);
            const auto stores = co_await m_storage->read(SecureStorageService::storesDataKey);
            stored.hasLocal = (user && !user->isEmpty()) || (stores && !stores->isEmpty());
            if (self)
                setWaitingForKeyring(false);
            co_return stored;
        } catch (const SecureStorageNoAnswer &e) {
            if (!self)
                throw;
            qInfo().noquote() << "[AppStart] waiting for the keyring:" << e.what();
            setWaitingForKeyring(true);
        }
    }
}

// Signals changes only, so repeated tries against a silent keyring do not notify the watchdog
// again.
void AppStartCubit::setWaitingForKeyring(bool waiting)
{
    if (m_waitingForKeyring == waiting)
        return;
    m_waitingForKeyring = waiting;
    emit keyringWaitChanged();
}

// The short decision for a start that hangs: any stored token or saved data means signed in, with
// no look at expiry dates and no network. It does nothing once the state has left loading.
QCoro::Task<> AppStartCubit::emergencyComplete()
{
    if (!state().isLoading())
        co_return;
    QPointer<AppStartCubit> self = this;
    AppStartStatus outcome = AppStartStatus::unauthenticated;
    try {
        const auto access = co_await SessionTokens::readAccessToken(*m_storage);
        const auto refresh = co_await SessionTokens::readRefreshToken(*m_storage);
        const bool hasLocal = co_await hasLocalSessionMaterial();
        if (!self)
            co_return;
        if (nonEmpty(access) || nonEmpty(refresh) || hasLocal) {
            co_await restoreSession();
            outcome = AppStartStatus::authenticated;
        }
    } catch (const SecureStorageNoAnswer &e) {
        // The decision under way waits for the keyring and goes on when it answers.
        qInfo().noquote() << "[AppStart] emergency decision put off: the keyring did not answer:" << e.what();
        co_return;
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppStart] emergency decision failed:" << e.what();
        outcome = AppStartStatus::unauthenticated;
    }
    if (!self)
        co_return;
    emitStatus(outcome);
}

// Answers whether a probe host can really be reached. A list that is empty or holds only "none"
// gives false at once; with "none" and "wifi" the hosts are tried in turn until one connects. A
// failed probe is logged and the next host gets its chance.
QCoro::Task<bool> AppStartCubit::hasNetwork()
{
    QStringList links;
    try {
        links = co_await m_options.probe->currentLinks();
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[AppStart] reading the network links"), std::current_exception());
        co_return false;
    }
    bool anyLink = false;
    for (const QString &l : std::as_const(links))
        anyLink = anyLink || l != QLatin1String("none");
    if (!anyLink)
        co_return false;
    // The loop waits between hosts, so it walks its own copy of the list.
    const QStringList hosts = m_options.probeHosts;
    for (const QString &host : hosts) {
        try {
            if (co_await m_options.probe->canConnect(host, m_options.probePort, m_options.probeTimeout))
                co_return true;
        } catch (...) {
            Guarded::logHandled(QStringLiteral("[AppStart] probing a host"), std::current_exception());
        }
    }
    co_return false;
}

// Returns true only for a renewal that brought a non-blank access token. On a timeout it returns
// false and leaves refused untouched, and the renewal itself keeps running.
QCoro::Task<bool> AppStartCubit::refreshSilently(QString refreshToken, bool *refused)
{
    auto race = std::make_shared<RefreshRace>();
    runRefresh(m_auth, refreshToken, race);
    // The renewal may have finished inside the call above. Its signal is then already past, and
    // waiting for it would use up the whole timeout.
    if (!race->result)
        co_await qCoro(&race->flag, &RaceFlag::raised, m_options.refreshTimeout);
    if (!race->result) {
        qInfo() << "[AppStart] token refresh timed out";
        co_return false;
    }
    if (!*race->result) {
        if (refused)
            *refused = refreshRefused(race->result->error());
        co_return false;
    }
    // The renewed pair is in the keyring already (the renewal keeps it before answering).
    co_return !(**race->result).value(u"accessToken"_s).toString().trimmed().isEmpty();
}

QCoro::Task<> AppStartCubit::refreshSilentlyInBackground(QString refreshToken)
{
    QPointer<AppStartCubit> self = this;
    // This counter is shared with backgroundRefresh(), and the signal goes out when the last job
    // ends: with both running it falls from 2 to 1 in silence and to 0 with the signal.
    ++m_background;
    try {
        // Nobody asks about a refusal here, so a refused renewal in the background does not sign
        // the user out.
        co_await refreshSilently(refreshToken, nullptr);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[AppStart] background token refresh"), std::current_exception());
    }
    if (self && --m_background == 0)
        emit backgroundFinished();
}

// Any read error, a silent keyring included, is logged and counts as no saved data;
// readStoredSession() waits in that case.
QCoro::Task<bool> AppStartCubit::hasLocalSessionMaterial()
{
    try {
        const auto user = co_await m_storage->read(SecureStorageService::userDataKey);
        if (user && !user->isEmpty())
            co_return true;
        const auto stores = co_await m_storage->read(SecureStorageService::storesDataKey);
        co_return stores && !stores->isEmpty();
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[AppStart] reading the saved session"), std::current_exception());
        co_return false;
    }
}

// Fills the store bloc from local data alone. The store cache comes first; if it is empty, the
// list in secure storage is parsed and copied into the cache, skipping entries that are not
// objects. Standard exceptions are logged and end here, so the caller still goes on to the
// signed-in state.
QCoro::Task<> AppStartCubit::restoreSession()
{
    QPointer<AppStartCubit> self = this;
    try {
        co_await syncEmployeeIdentityFromStoredUser();
        if (!self)
            co_return;
        QList<StoreModel> list = HiveStoreCache::getStores();
        if (list.isEmpty()) {
            const auto storesData = co_await m_storage->read(SecureStorageService::storesDataKey);
            if (storesData && !storesData->isEmpty()) {
                const QJsonDocument doc = QJsonDocument::fromJson(storesData->toUtf8());
                if (doc.isArray()) {
                    const QJsonArray array = doc.array();
                    for (const QJsonValue &v : array) {
                        if (v.isObject())
                            list.append(StoreModel::fromJson(v.toObject()));
                    }
                }
                if (!list.isEmpty())
                    HiveStoreCache::saveStores(list);
            }
        }
        if (!self)
            co_return;
        const std::optional<QString> lastActive = HiveStoreCache::getLastActiveStoreId();
        // list.first() is evaluated even when the last active store is found, so the list must not
        // be empty. With stores A and B, a last active B is chosen; an id that is no longer in the
        // list falls back to A.
        if (!list.isEmpty()) {
            const StoreModel current =
                (lastActive ? findStore(list, *lastActive) : std::nullopt).value_or(list.first());
            // (Tasks are made in statements of their own: g++ 12 mishandles temporaries
            // built inside a co_await expression.)
            auto load = m_storeBloc->add(LoadStores{list});
            co_await std::move(load);
            auto select = m_storeBloc->add(SwitchStore{current.id});
            co_await std::move(select);
        }
        if (!self)
            co_return;
        // Not awaited, so the start does not depend on how fast the server answers.
        backgroundRefresh();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppStart] session not fully restored:" << e.what();
    }
}

QCoro::Task<> AppStartCubit::backgroundRefresh()
{
    QPointer<AppStartCubit> self = this;
    ++m_background;
    try {
        // The edit count is read before the request leaves, so LoadStores carries the count from
        // the time of asking and not from the time of the answer.
        const std::optional<quint64> askedAtEdit =
            m_storeBloc ? std::optional<quint64>(m_storeBloc->settingsEdits()) : std::nullopt;
        auto result = co_await m_stores->getMyStores();
        // A failed or empty answer changes nothing, and the stores restored from local data stay
        // in use.
        if (self && result && !result->isEmpty()) {
            const QList<StoreModel> list = *result;
            HiveStoreCache::saveStores(list);
            const QString id = HiveStoreCache::getLastActiveStoreId().value_or(list.first().id);
            const StoreModel current = findStore(list, id).value_or(list.first());
            // The id is saved again because the last active store may be missing from the new
            // list, in which case the first one takes its place.
            HiveStoreCache::saveLastActiveStoreId(current.id);
            // (Tasks are made in statements of their own: g++ 12 mishandles temporaries
            // built inside a co_await expression.)
            auto load = m_storeBloc->add(LoadStores{list, askedAtEdit});
            co_await std::move(load);
            auto select = m_storeBloc->add(SwitchStore{current.id});
            co_await std::move(select);
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppStart] store refresh failed:" << e.what();
    }
    if (self && --m_background == 0)
        emit backgroundFinished();
}

// Keeps the stored employee id in step with the saved user. A salesperson with id "e7" has "e7"
// written; another role, a missing role or an empty id deletes the key, as does having no saved
// user.
QCoro::Task<> AppStartCubit::syncEmployeeIdentityFromStoredUser()
{
    const auto userData = co_await m_storage->read(SecureStorageService::userDataKey);
    if (!userData || userData->isEmpty()) {
        co_await m_storage->deleteKey(SecureStorageService::employeeIdKey);
        co_return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(userData->toUtf8());
    if (!doc.isObject())
        co_return;
    const QJsonValue role = doc.object().value(u"role"_s);
    const QJsonValue id = doc.object().value(u"id"_s);
    // Data of an unexpected shape, such as a numeric id, leaves the stored key as it is. Missing
    // and null values pass on and read as empty strings.
    if ((!role.isString() && !role.isUndefined() && !role.isNull()) ||
        (!id.isString() && !id.isUndefined() && !id.isNull()))
        co_return;
    if (role.toString() == QLatin1String("salesperson") && !id.toString().isEmpty()) {
        co_await m_storage->write(SecureStorageService::employeeIdKey, id.toString());
    } else {
        co_await m_storage->deleteKey(SecureStorageService::employeeIdKey);
    }
}

// Clears secure storage, then the store cache, then the bloc. The first two have handlers of their
// own, so a failure in one does not keep the next from being cleared.
QCoro::Task<> AppStartCubit::endRefusedSession()
{
    try {
        co_await m_storage->clearAll();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppStart] session not cleared:" << e.what();
    }
    try {
        HiveStoreCache::clear();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppStart] store cache not cleared:" << e.what();
    }
    m_storeBloc->reset();
}

AppStartWatchdog::AppStartWatchdog(AppStartCubit *cubit, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_cubit(cubit)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(limit);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // When time runs out while the keyring is being waited for, nothing happens and m_fired
        // stays false, so the countdown can start again later. Otherwise the emergency decision is
        // asked for once at most.
        if (m_cubit && m_cubit->state().isLoading() && !m_fired && !m_cubit->waitingForKeyring()) {
            m_fired = true;
            m_cubit->emergencyComplete();
        }
    });
    if (cubit) {
        connect(cubit, &StateHolderBase::stateChanged, this, [this] {
            if (m_cubit && !m_cubit->state().isLoading())
                m_timer.stop();
        });
        connect(cubit, &AppStartCubit::keyringWaitChanged, this, [this] {
            // Once the keyring has answered, a start that is still loading gets the full limit
            // again. A countdown still running is left alone, so a short wait does not lengthen
            // it.
            if (m_cubit && !m_cubit->waitingForKeyring() && m_cubit->state().isLoading() && !m_fired &&
                !m_timer.isActive())
                m_timer.start();
        });
    }
    m_timer.start();
}
