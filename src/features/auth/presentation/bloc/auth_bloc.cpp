/*
 * Turns authentication events into states. add() hands an event to its handler, a coroutine that
 * asks the repository and emits the outcome; repository failures come back as values, storage
 * failures as exceptions. A successful sign-in passes through saveTokens, which stores the
 * session, caches the stores and marks the start state before AuthAuthenticated goes out. Logout
 * and account deletion undo this through clearLocalSession. The bloc may be destroyed while a
 * handler waits, so handlers keep a QPointer to it and test it before emitting again.
 */
#include "features/auth/presentation/bloc/auth_bloc.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/session/store_actions.h"
#include "core/storage/hive_store_cache.h"
#include "core/storage/secure_storage_service.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/domain/repositories/auth_repository.h"
#include "features/auth/domain/session_tokens.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the JSON as one line of text, the form in which the user is kept in secure storage.
// onCheckRequested parses it back at the next start.
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// A missing key, a null and a value of another type, such as the number 12, all give an empty
// string, so callers need one test only.
QString text(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// Returns the fallback when the key is missing or is not a real boolean; the string "true" counts
// as missing too. The caller thus picks the meaning of silence: false for "locked", true for
// "isFirstLogin".
bool flag(const QJsonObject &o, const QString &key, bool absent)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : absent;
}

// The stores of a sign-in reply: "stores", else a one-element list of "store", else none.
std::optional<QJsonValue> replyStores(const QJsonObject &reply)
{
    // A null counts as absent and lets "store" have its turn. An empty list does not: it is
    // returned as it is and means the account has no stores.
    if (reply.contains(u"stores"_s) && !reply.value(u"stores"_s).isNull())
        return reply.value(u"stores"_s);
    // Wrapping the single store gives storage and cache the same list form as a reply with
    // several.
    if (reply.contains(u"store"_s) && !reply.value(u"store"_s).isNull())
        return QJsonValue(QJsonArray{reply.value(u"store"_s)});
    // Differs from an empty list: saveTokens then leaves the stored and cached stores untouched.
    return std::nullopt;
}

// All or nothing: the first entry that is not an object throws and the models built so far are
// dropped. Callers run it inside a try block, so one bad store costs them the whole list but not
// the sign-in.
QList<StoreModel> toStoreModels(const QJsonArray &stores)
{
    QList<StoreModel> models;
    for (const QJsonValue &v : stores) {
        if (!v.isObject())
            throw std::runtime_error("a store is not an object");
        models.append(StoreModel::fromJson(v.toObject()));
    }
    return models;
}

void logFailure(const char *what, const std::exception &e)
{
    qInfo().noquote() << "[AuthBloc]" << what << "failed:" << e.what();
}

// The keys removed one by one when a session is dropped. A key that saveTokens starts to write
// belongs in this list too, or it would outlive a failed sign-in.
const QStringList &sessionKeys()
{
    static const QStringList keys{SecureStorageService::accessTokenKey, SecureStorageService::refreshTokenKey,
                                  SecureStorageService::userDataKey, SecureStorageService::storesDataKey,
                                  SecureStorageService::employeeIdKey};
    return keys;
}

} // namespace

// Copies user.permissions into store.employeeSettings when the store brings no settings of its
// own. From a store {"id":"s1"} and a user with permissions {"sell":true}, the store becomes
// {"id":"s1","employeeSettings":{"sell":true}}. The reply stays as it was if either object is
// missing.
void mirrorPermissionsIntoStore(QJsonObject &reply)
{
    const QJsonValue storeValue = reply.value(u"store"_s);
    const QJsonValue userValue = reply.value(u"user"_s);
    if (!storeValue.isObject() || !userValue.isObject())
        return;
    QJsonObject store = storeValue.toObject();
    const QJsonValue existing = store.value(u"employeeSettings"_s);
    // Settings sent with the store win over the user's permissions; an empty object counts as
    // none.
    if (existing.isObject() && !existing.toObject().isEmpty())
        return;
    const QJsonValue permissions = userValue.toObject().value(u"permissions"_s);
    if (!permissions.isObject() || permissions.toObject().isEmpty())
        return;
    store.insert(u"employeeSettings"_s, permissions.toObject());
    // The store was taken out of the reply as a copy, so it has to be put back for the change to
    // show.
    reply.insert(u"store"_s, store);
}

AuthBloc::AuthBloc(std::shared_ptr<AuthRepository> repository, std::shared_ptr<SecureStorageService> storage,
                   QObject *parent)
    : AuthBloc(std::move(repository), std::move(storage), Links{}, parent)
{
}

AuthBloc::AuthBloc(std::shared_ptr<AuthRepository> repository, std::shared_ptr<SecureStorageService> storage,
                   Links links, QObject *parent)
    : StateHolder(AuthInitial{}, parent), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_links(std::move(links))
{
    // Links left empty get functions that return null. Call sites can then call them without a
    // check and test only the pointer they get back.
    if (!m_links.appStart)
        m_links.appStart = [] { return std::shared_ptr<AppStartCubit>(); };
    if (!m_links.storeBloc)
        m_links.storeBloc = [] { return std::shared_ptr<StoreActions>(); };
}

// Drops what a phone verification under way has left behind. Logout calls it before its first
// wait, so nothing of it remains for the next person.
void AuthBloc::clearOtpState()
{
    pendingVerificationId.reset();
    pendingResendToken.reset();
}

// The event is moved into the handler's by-value parameter. That matters because a coroutine
// outlives this call: a reference to the variant's content would dangle after the first wait.
QCoro::Task<> AuthBloc::add(AuthEvent event)
{
    return std::visit(
        [this](auto &&e) -> QCoro::Task<> {
            using E = std::decay_t<decltype(e)>;
            // The test runs at compile time, so for each event type only its own branch is
            // compiled and e has the matching type there.
            if constexpr (std::is_same_v<E, AuthCheckRequested>)
                return onCheckRequested();
            else if constexpr (std::is_same_v<E, AuthCheckPhoneEvent>)
                return onCheckPhone(std::move(e));
            else if constexpr (std::is_same_v<E, AuthPhoneSubmitted>) {
                emitState(AuthSignupProgress{e.phone, e.countryCode, 1});
                // The visitor is no coroutine itself but has to return a task, so an empty
                // coroutine supplies one with nothing left to do. It captures nothing that could
                // go out of scope.
                return []() -> QCoro::Task<> { co_return; }();
            } else if constexpr (std::is_same_v<E, AuthVerifyPhoneEvent>)
                return onVerifyPhone(std::move(e));
            else if constexpr (std::is_same_v<E, AuthFirebaseLoginEvent>) {
                // No outside sign-in provider on this platform.
                emitState(AuthLoading{});
                return []() -> QCoro::Task<> { co_return; }();
            } else if constexpr (std::is_same_v<E, AuthSetPinEvent>)
                return onSetPin(std::move(e));
            else if constexpr (std::is_same_v<E, AuthCompleteSetupEvent>)
                return onCompleteSetup(std::move(e));
            else if constexpr (std::is_same_v<E, AuthLoginRequestEvent>)
                return onLoginRequest(std::move(e));
            else if constexpr (std::is_same_v<E, AuthLoginEvent>)
                return onLogin(std::move(e));
            else if constexpr (std::is_same_v<E, AuthResetPinEvent>)
                return onResetPin(std::move(e));
            else if constexpr (std::is_same_v<E, AuthSalespersonLookupEvent>)
                return onSalespersonLookup(std::move(e));
            else if constexpr (std::is_same_v<E, AuthSalespersonLoginEvent>)
                return onSalespersonLogin(std::move(e));
            else if constexpr (std::is_same_v<E, AuthSalespersonSetPinEvent>)
                return onSalespersonSetPin(std::move(e));
            else if constexpr (std::is_same_v<E, AuthRefreshProfileEvent>)
                return onRefreshProfile();
            else if constexpr (std::is_same_v<E, AuthUserUpdatedEvent>)
                return onUserUpdated(std::move(e));
            else if constexpr (std::is_same_v<E, AuthLogoutEvent>)
                return onLogout();
            else if constexpr (std::is_same_v<E, AuthDeleteAccountEvent>)
                return onDeleteAccount(std::move(e));
            else {
                // The one type left is AuthClearError, which takes the screen from an error back
                // to the signed-out state. An event type newly added to AuthEvent without a branch
                // of its own would also end here, with no compile error.
                emitState(AuthUnauthenticated{});
                return []() -> QCoro::Task<> { co_return; }();
            }
        },
        std::move(event));
}

// Restores the session from secure storage alone, without asking the server.
QCoro::Task<> AuthBloc::onCheckRequested()
{
    QPointer<AuthBloc> self = this;
    // The keyring is held by this frame: the bloc may go while a read is under way.
    const std::shared_ptr<SecureStorageService> storage = m_storage;
    // The result starts as signed out and is replaced only after the reads have succeeded. An
    // exception in any of them therefore leaves the user signed out instead of half restored.
    AuthState next = AuthUnauthenticated{};
    try {
        const auto access = co_await SessionTokens::readAccessToken(*storage);
        const auto refresh = co_await SessionTokens::readRefreshToken(*storage);
        // One non-empty token is enough. A missing access token with a refresh token still present
        // counts as signed in.
        if ((access && !access->isEmpty()) || (refresh && !refresh->isEmpty())) {
            QJsonObject user;
            QJsonArray stores;
            const auto userData = co_await storage->read(SecureStorageService::userDataKey);
            bool readStores = true;
            if (userData && !userData->isEmpty()) {
                const QJsonDocument doc = QJsonDocument::fromJson(userData->toUtf8());
                // Unreadable user data does not sign the user out: the state goes out with an
                // empty user, and the stores are then not read either. Missing user data is milder
                // and still lets the stores be read.
                if (doc.isObject())
                    user = doc.object();
                else
                    readStores = false;
            }
            if (readStores) {
                const auto storesData = co_await storage->read(SecureStorageService::storesDataKey);
                if (storesData && !storesData->isEmpty()) {
                    const QJsonDocument doc = QJsonDocument::fromJson(storesData->toUtf8());
                    // Anything but a list is ignored and leaves the stores empty.
                    if (doc.isArray())
                        stores = doc.array();
                }
            }
            next = AuthAuthenticated{user, stores};
        }
    } catch (const std::exception &e) {
        logFailure("reading the stored session", e);
    }
    if (self)
        emitState(next);
}

QCoro::Task<> AuthBloc::onCheckPhone(AuthCheckPhoneEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    // The two parts are joined as they are: "+1" and "5550100" give "+15550100". Nothing is
    // trimmed here. The event is kept in this frame, as both parts are needed again after the
    // wait.
    const auto result = co_await m_repository->checkPhone(e.countryCode + e.phone);
    if (!self)
        co_return;
    // Three outcomes: a failed request passes its failure on, a registered number becomes a
    // conflict with a reason the screen can word, and the rest is free. A reply without
    // "registered" counts as free.
    if (!result)
        emitState(AuthError{result.error()});
    else if (flag(*result, u"registered"_s, false))
        emitState(AuthError{Failure::of(FailureKind::conflict, QString::fromLatin1(AuthError::kNumberRegistered))});
    else
        emitState(AuthPhoneAvailable{e.phone, e.countryCode});
}

// Trades the verifier's proof for the setup token that the PIN steps send back to the server.
QCoro::Task<> AuthBloc::onVerifyPhone(AuthVerifyPhoneEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->verifyPhone(e.proof);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    const QString token = text(*result, u"setupToken"_s).trimmed();
    // A reply without a usable token can't lead on to the next step, so it is reported as a server
    // failure. It carries no reason, which gives it the general wording.
    if (token.isEmpty())
        emitState(AuthError{Failure::of(FailureKind::server)});
    else
        emitState(AuthPhoneVerified{token});
}

QCoro::Task<> AuthBloc::onSetPin(AuthSetPinEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->setPin(e.setupToken, e.pin);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    // The token of the reply goes on to the last sign-up step, not the one the event brought.
    // Without it the sign-up can't be completed, hence the reason of its own.
    const QString token = text(*result, u"setupToken"_s);
    if (token.isEmpty())
        emitState(AuthError{Failure::of(FailureKind::server, QString::fromLatin1(AuthError::kSignupNotStarted))});
    else
        emitState(AuthPinSet{token});
}

QCoro::Task<> AuthBloc::onCompleteSetup(AuthCompleteSetupEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    CompleteSetupRequest request;
    request.setupToken = e.setupToken;
    request.fullName = e.fullName;
    request.email = e.email;
    request.storeCategory = e.storeCategory;
    request.storeName = e.storeName;
    request.storeCity = e.storeCity;
    request.referralCode = e.referralCode;
    const auto result = co_await m_repository->completeSetup(request);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    const QJsonObject reply = *result;
    // saveTokens has already emitted the AuthError when it returns false, so a second state here
    // would cover it. The pointer is tested after the wait, in the same condition.
    if (!co_await saveTokens(reply) || !self)
        co_return;
    const QJsonArray stores = reply.value(u"stores"_s).toArray();
    // The first store of the reply becomes the current one. An empty list, or a store without a
    // text id, leaves the stored choice untouched.
    if (!stores.isEmpty() && stores.first().isObject()) {
        const QJsonValue id = stores.first().toObject().value(u"id"_s);
        if (id.isString()) {
            try {
                co_await m_storage->write(SecureStorageService::currentStoreIdKey, id.toString());
            } catch (const std::exception &ex) {
                // The session itself is already stored at this point, so losing the current store
                // is only logged and the sign-up still ends signed in.
                logFailure("storing the current store", ex);
            }
        }
    }
    if (self)
        emitState(AuthAuthenticated{reply.value(u"user"_s).toObject(), stores});
}

QCoro::Task<> AuthBloc::onLoginRequest(AuthLoginRequestEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->loginRequest(e.phone);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    const bool exists = flag(*result, u"exists"_s, false);
    const bool locked = flag(*result, u"locked"_s, false);
    std::optional<int> lockMinutes;
    const QString lockedUntil = text(*result, u"lockedUntil"_s);
    // The minutes stay empty when the account is not locked or the date is missing or unreadable.
    // The locked flag still goes out, so the screen must cope with a lock of unknown length.
    if (locked && !lockedUntil.isEmpty()) {
        const QDateTime until = QDateTime::fromString(lockedUntil, Qt::ISODateWithMs);
        if (until.isValid()) {
            const double minutes = static_cast<double>(QDateTime::currentDateTimeUtc().msecsTo(until)) / 60000.0;
            // Cuts off the fraction and adds one, so the user is not told to come back too early:
            // 150 seconds are 2.5 minutes, cut to 2, shown as 3. A full 2 minutes also gives 3.
            lockMinutes = static_cast<int>(std::trunc(minutes)) + 1;
        }
    }
    emitState(AuthLoginRequestSuccess{e.phone, exists, locked, lockMinutes});
}

// Shared by the owner and the salesperson login. The two codes about the PIN become
// AuthLoginFailed, which keeps the user on the PIN pad with a count; any other failure goes out as
// an AuthError. A lock without a length is taken as 15 minutes, a wrong PIN without a count as 0
// attempts left.
void AuthBloc::emitLoginFailure(const Failure &failure)
{
    if (failure.code == QLatin1String("WRONG_PIN"))
        emitState(AuthLoginFailed{failure.attemptsRemaining.value_or(0), false, std::nullopt});
    else if (failure.code == QLatin1String("ACCOUNT_LOCKED"))
        emitState(AuthLoginFailed{0, true, failure.lockedMinutes.value_or(15)});
    else
        emitState(AuthError{failure});
}

QCoro::Task<> AuthBloc::onLogin(AuthLoginEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->login(e.phone, e.pin);
    if (!self)
        co_return;
    if (!result) {
        emitLoginFailure(result.error());
        co_return;
    }
    // False because an owner's reply carries a list of stores.
    co_await signInWith(*result, false);
}

// A successful reset signs the user in straight away with the tokens of its reply. Failures go out
// as a plain AuthError, since no old PIN was tried and there are no attempts to count.
QCoro::Task<> AuthBloc::onResetPin(AuthResetPinEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->resetPin(e.setupToken, e.pin);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    co_await signInWith(*result, false);
}

// Common end of the logins. The session is stored first and AuthAuthenticated emitted last, so
// whoever reacts to that state finds the tokens in place. The reply is taken by value because it
// has to survive the waits.
QCoro::Task<> AuthBloc::signInWith(QJsonObject reply, bool singleStore)
{
    QPointer<AuthBloc> self = this;
    if (!co_await saveTokens(reply) || !self)
        co_return;
    QJsonArray stores;
    // A salesperson belongs to one store, sent as "store", and gets a list of one. An owner gets
    // the "stores" list, which is empty if the key is missing.
    if (singleStore) {
        if (reply.value(u"store"_s).isObject())
            stores.append(reply.value(u"store"_s));
    } else {
        stores = reply.value(u"stores"_s).toArray();
    }
    emitState(AuthAuthenticated{reply.value(u"user"_s).toObject(), stores});
}

QCoro::Task<> AuthBloc::onSalespersonLookup(AuthSalespersonLookupEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->salespersonLookup(e.email);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    // A reply that does not say "exists" counts as not found, which has its own state and is not
    // an error.
    if (!flag(*result, u"exists"_s, false)) {
        emitState(AuthSalespersonNotFound{});
        co_return;
    }
    // Without a flag the login counts as the first one. The e-mail comes from the event, not from
    // the reply.
    emitState(AuthSalespersonFound{text(*result, u"storeName"_s), text(*result, u"ownerName"_s),
                                   text(*result, u"storeId"_s), flag(*result, u"isFirstLogin"_s, true), e.email});
}

QCoro::Task<> AuthBloc::onSalespersonLogin(AuthSalespersonLoginEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->salespersonLogin(e.email, e.pin);
    if (!self)
        co_return;
    if (!result) {
        emitLoginFailure(result.error());
        co_return;
    }
    // Nothing is stored in this case: the reply only gives a token, which comes back with the new
    // PIN in AuthSalespersonSetPinEvent. The session starts after that step.
    if (flag(*result, u"requiresPinChange"_s, false)) {
        emitState(AuthSalespersonRequiresPinChange{text(*result, u"firstLoginToken"_s)});
        co_return;
    }
    QJsonObject reply = *result;
    // Has to run before signInWith, so that the stored, the cached and the emitted store all carry
    // the employee settings.
    mirrorPermissionsIntoStore(reply);
    co_await signInWith(reply, true);
}

QCoro::Task<> AuthBloc::onSalespersonSetPin(AuthSalespersonSetPinEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    const auto result = co_await m_repository->salespersonSetPin(e.firstLoginToken, e.pin);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    // From here on the same path as a salesperson login without a PIN change, including the copy
    // of the permissions.
    QJsonObject reply = *result;
    mirrorPermissionsIntoStore(reply);
    co_await signInWith(reply, true);
}

// Refreshes user and stores in the background. It shows no loading state, and a failed request
// leaves the current state standing, so a lost connection does not throw the user out.
QCoro::Task<> AuthBloc::onRefreshProfile()
{
    if (!state().is<AuthAuthenticated>())
        co_return;
    QPointer<AuthBloc> self = this;
    // The count of settings edits is read before the request and handed on with LoadStores. It
    // tells how old the reply is: read afterwards, it would already include an edit made during
    // the wait. It stays empty without a store bloc.
    std::optional<quint64> askedAtEdit;
    if (auto storeBloc = m_links.storeBloc())
        askedAtEdit = storeBloc->settingsEdits();
    const auto result = co_await m_repository->fetchProfile();
    if (!self || !result || result->isEmpty())
        co_return;
    QJsonObject profile = *result;
    mirrorPermissionsIntoStore(profile);
    if (!profile.value(u"user"_s).isObject())
        co_return;
    const QJsonObject user = profile.value(u"user"_s).toObject();
    QJsonArray stores;
    // The list comes first, then the single store, and last the stores already shown. A profile
    // without store data thus does not empty the screen.
    if (profile.value(u"stores"_s).isArray())
        stores = profile.value(u"stores"_s).toArray();
    else if (profile.value(u"store"_s).isObject())
        stores = QJsonArray{profile.value(u"store"_s)};
    else if (const auto *current = state().as<AuthAuthenticated>())
        stores = current->stores;
    try {
        co_await m_storage->write(SecureStorageService::userDataKey, compact(user));
        // An empty list is not written, so the stores saved earlier stay in storage.
        if (!stores.isEmpty())
            co_await m_storage->write(SecureStorageService::storesDataKey, compact(stores));
        co_await syncEmployeeIdentity(user);
    } catch (const std::exception &ex) {
        // The profile is only a refresh: the stored session stays as it was.
        logFailure("storing the refreshed profile", ex);
        co_return;
    }
    if (!self)
        co_return;
    try {
        // Models are built apart from the state: a store that can't be read is logged and the
        // store bloc gets nothing, while the refreshed profile is still emitted below.
        const QList<StoreModel> models = toStoreModels(stores);
        if (!models.isEmpty()) {
            if (auto storeBloc = m_links.storeBloc())
                storeBloc->add(LoadStores{models, askedAtEdit});
        }
    } catch (const std::exception &ex) {
        logFailure("loading the refreshed stores", ex);
    }
    emitState(AuthAuthenticated{user, stores});
}

// Merges the changed keys into the signed-in user without asking the server. With
// {"fullName":"A","role":"owner"} and the change {"fullName":"B"}, the role stays. Ignored when
// nobody is signed in.
QCoro::Task<> AuthBloc::onUserUpdated(AuthUserUpdatedEvent e)
{
    const auto *current = state().as<AuthAuthenticated>();
    if (!current)
        co_return;
    QJsonObject merged = current->user;
    for (auto it = e.user.begin(); it != e.user.end(); ++it)
        merged.insert(it.key(), it.value());
    // Copied before the first wait. The pointer leads into the current state, which may be
    // replaced while the storage is being written.
    const QJsonArray stores = current->stores;
    QPointer<AuthBloc> self = this;
    try {
        co_await m_storage->write(SecureStorageService::userDataKey, compact(merged));
        co_await syncEmployeeIdentity(merged);
    } catch (const std::exception &ex) {
        // The change is still shown when it can't be stored; the stored user then stays behind
        // until the next successful write.
        logFailure("storing the updated user", ex);
    }
    if (self)
        emitState(AuthAuthenticated{merged, stores});
}

QCoro::Task<> AuthBloc::onLogout()
{
    clearOtpState();
    QPointer<AuthBloc> self = this;
    std::optional<QString> refresh;
    try {
        // Has to be read before the local session is cleared, as the server needs it to end the
        // session on its side.
        refresh = co_await m_storage->read(SecureStorageService::refreshTokenKey);
    } catch (const std::exception &ex) {
        logFailure("reading the refresh token", ex);
    }
    if (refresh && !refresh->isEmpty()) {
        // The answer makes no difference: a user without a connection can still sign out on this
        // device.
        const auto ignored = co_await m_repository->logout(*refresh);
        Q_UNUSED(ignored);
    }
    if (!self)
        co_return;
    co_await clearLocalSession(true);
    if (self)
        emitState(AuthUnauthenticated{});
}

QCoro::Task<> AuthBloc::onDeleteAccount(AuthDeleteAccountEvent e)
{
    emitState(AuthLoading{});
    QPointer<AuthBloc> self = this;
    auto request = m_repository->deleteAccount(e.pin);
    const auto result = co_await std::move(request);
    if (!self)
        co_return;
    // Local data is touched only after the server has agreed. A wrong PIN therefore leaves the
    // user signed in on the device, with the error on screen.
    if (!result) {
        emitState(AuthError{result.error()});
        co_return;
    }
    co_await clearLocalSession(false);
    if (self)
        emitState(AuthUnauthenticated{});
}

// Removes the stored session, then the store cache, then resets the store bloc and marks the start
// state. A failing storage, cache or start-state step is logged and does not stop the next. The
// parameter decides whether the start state is marked even if the cache could not be cleared:
// logout says yes, account deletion no.
QCoro::Task<> AuthBloc::clearLocalSession(bool markAfterCacheFailure)
{
    QPointer<AuthBloc> self = this;
    bool cleared = true;
    try {
        co_await m_storage->clearAll();
    } catch (const std::exception &ex) {
        logFailure("clearing the stored session", ex);
        // Only noted here, because C++ allows no co_await inside a catch block. The deletions that
        // make up for it run after it.
        cleared = false;
    }
    if (!cleared) {
        // The bulk delete failed: remove the session keys one by one.
        for (const QString &key : sessionKeys()) {
            try {
                // Tried key by key, so that one key that can't be removed does not save the
                // others.
                co_await m_storage->deleteKey(key);
            } catch (...) {
                Guarded::logHandled(QStringLiteral("[AuthBloc] removing a session key"), std::current_exception());
            }
        }
    }
    if (!self)
        co_return;
    bool cacheCleared = true;
    try {
        HiveStoreCache::clear();
    } catch (const std::exception &ex) {
        cacheCleared = false;
        logFailure("clearing the store cache", ex);
    }
    // The next account must not see this account's stores.
    if (auto storeBloc = m_links.storeBloc())
        storeBloc->reset();
    // With a cleared cache the start state is marked in any case; the parameter matters only after
    // a cache failure.
    if (cacheCleared || markAfterCacheFailure) {
        try {
            if (auto appStart = m_links.appStart())
                appStart->markUnauthenticated();
        } catch (const std::exception &ex) {
            logFailure("marking the start state", ex);
        }
    }
}

// Keeps the stored employee id in step with the user. A salesperson's id is written; for any other
// role, or without an id, the key is deleted, so an owner signing in after a salesperson does not
// inherit that id. Storage errors pass through to the caller.
QCoro::Task<> AuthBloc::syncEmployeeIdentity(QJsonObject user)
{
    const QJsonValue id = user.value(u"id"_s);
    if (text(user, u"role"_s) == QLatin1String("salesperson") && id.isString() && !id.toString().isEmpty()) {
        co_await m_storage->write(SecureStorageService::employeeIdKey, id.toString());
    } else {
        co_await m_storage->deleteKey(SecureStorageService::employeeIdKey);
    }
}

// Stores a sign-in reply and returns whether the session stands. On false the AuthError has been
// emitted and the keys cleaned up, so callers just return. Trouble with the cache or the start
// state is logged and does not turn the result to false.
QCoro::Task<bool> AuthBloc::saveTokens(QJsonObject reply)
{
    QPointer<AuthBloc> self = this;
    const QString access = reply.value(u"accessToken"_s).toString().trimmed();
    const QString refresh = reply.value(u"refreshToken"_s).toString().trimmed();
    const std::optional<QJsonValue> stores = replyStores(reply);
    bool refused = false;
    bool unanswered = false;
    try {
        // A blank token is not written, so an empty field in the reply does not overwrite a stored
        // token.
        if (!access.isEmpty())
            co_await m_storage->write(SecureStorageService::accessTokenKey, access);
        if (!refresh.isEmpty())
            co_await m_storage->write(SecureStorageService::refreshTokenKey, refresh);
        if (reply.value(u"user"_s).isObject()) {
            const QJsonObject user = reply.value(u"user"_s).toObject();
            co_await m_storage->write(SecureStorageService::userDataKey, compact(user));
            co_await syncEmployeeIdentity(user);
        } else {
            // Without a user in the reply nobody can be named as the employee, so an id from an
            // earlier session has to go.
            co_await m_storage->deleteKey(SecureStorageService::employeeIdKey);
        }
        if (stores) {
            // A QJsonDocument holds only a list or an object. Any other value is put into a list
            // and loses the brackets again: 5 becomes [5], then 5.
            const QString storesText =
                stores->isArray() ? compact(stores->toArray())
                : stores->isObject()
                    ? compact(stores->toObject())
                    : QString::fromUtf8(QJsonDocument(QJsonArray{*stores}).toJson(QJsonDocument::Compact))
                          .mid(1)
                          .chopped(1);
            co_await m_storage->write(SecureStorageService::storesDataKey, storesText);
        }
    } catch (const SecureStorageNoAnswer &ex) {
        // Caught apart from the general storage error, so that the user is told to check the
        // keyring instead of reading that it refused.
        logFailure("storing the session", ex);
        refused = true;
        unanswered = true;
    } catch (const SecureStorageError &ex) {
        logFailure("storing the session", ex);
        refused = true;
    }
    // The cleanup waits for storage, which a catch block may not do, so the handlers above only
    // set flags.
    if (refused) {
        // Never leave half a session behind: remove what may have been written.
        for (const QString &key : sessionKeys()) {
            try {
                co_await m_storage->deleteKey(key);
            } catch (...) {
                Guarded::logHandled(QStringLiteral("[AuthBloc] removing a session key"), std::current_exception());
            }
        }
        if (self)
            emitState(AuthError{Failure::of(
                FailureKind::storage,
                QString::fromLatin1(unanswered ? AuthError::kKeyringNoAnswer : AuthError::kStorageUnavailable))});
        co_return false;
    }
    if (stores) {
        try {
            // The cache takes lists only. Anything else jumps to the handler below and is logged,
            // and the sign-in goes on without cached stores.
            if (!stores->isArray())
                throw std::runtime_error("the stores are not a list");
            const QList<StoreModel> models = toStoreModels(stores->toArray());
            HiveStoreCache::saveStores(models);
            // The first store becomes the last active one. With an empty list the cache is still
            // overwritten, but the remembered id is left alone.
            if (!models.isEmpty())
                HiveStoreCache::saveLastActiveStoreId(models.first().id);
        } catch (const std::exception &ex) {
            logFailure("caching the stores", ex);
        }
    }
    try {
        if (auto appStart = m_links.appStart())
            appStart->markAuthenticated();
    } catch (const std::exception &ex) {
        // The session is already stored, so a failure here does not undo the sign-in.
        logFailure("marking the start state", ex);
    }
    co_return true;
}

// Derives who is using the app from the auth state. An empty result means the state says nothing
// about it, as while loading or after an error, which differs from a member without a user.
std::optional<SessionMember> sessionMemberOf(const AuthState &state)
{
    SessionMember member;
    if (state.is<AuthInitial>()) {
        // Before the stored session has been read it is open whether somebody is signed in, so the
        // member is marked as not known.
        member.known = false;
        return member;
    }
    if (state.is<AuthUnauthenticated>())
        return member;
    const auto *signedIn = state.as<AuthAuthenticated>();
    if (!signedIn)
        return std::nullopt;
    const QJsonValue id = signedIn->user.value(u"id"_s);
    // An empty id is treated like a missing one, so userId is never set to an empty text here.
    if (id.isString() && !id.toString().isEmpty())
        member.userId = id.toString();
    const QJsonValue name = signedIn->user.value(u"fullName"_s);
    if (name.isString())
        member.userName = name.toString();
    const QJsonValue phone = signedIn->user.value(u"phone"_s);
    if (phone.isString())
        member.userPhone = phone.toString();
    // Has to be read before the employee check below, which relies on both the role and the user
    // id.
    const QJsonValue role = signedIn->user.value(u"role"_s);
    if (role.isString())
        member.userRole = role.toString();
    // A salesperson is also the employee a credit, a repayment or a change note names.
    if (member.userRole == QLatin1String("salesperson"))
        member.employeeId = member.userId;
    return member;
}
