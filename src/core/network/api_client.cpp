/*
 * Sends the app's API requests with language, sign-in and store headers, and renews the sign-in
 * when it is lacking or answered with 401. Request interceptors add the headers; error
 * interceptors try one renewal and repeat, and report server trouble. All renewals meet in
 * joinOrStartRenewal(), which lets concurrent callers share one flight, since a refresh token can
 * be spent only once. Tokens live in the keyring, but a renewed pair it would not store is held in
 * memory and outranks it until it is written.
 */
#include "core/network/api_client.h"

#include "core/error/bootstrap_strings.h"
#include "core/error/error_reporting.h"
#include "core/error/guarded.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_service.h"

#include <QDebug>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {
const QString kRefreshPath = QStringLiteral("/auth/refresh");
// Marks a repeated request in its extra values, so that a second 401 does not lead to another
// renewal.
const QString kRefreshRetried = QStringLiteral("refreshRetried");
constexpr qint64 kSuccessWindowMs = 10'000;
constexpr qint64 kBackoffWindowMs = 120'000;

const QStringList &authExemptPaths()
{
    static const QStringList paths{
        QStringLiteral("/auth/refresh"),
        QStringLiteral("/auth/login"),
        QStringLiteral("/auth/login/request"),
        QStringLiteral("/auth/register/verify-phone"),
        QStringLiteral("/auth/register/check-phone"),
        QStringLiteral("/auth/complete-setup"),
        QStringLiteral("/auth/set-pin"),
        QStringLiteral("/auth/reset-pin"),
        QStringLiteral("/auth/salesperson/lookup"),
        QStringLiteral("/auth/salesperson/login"),
        QStringLiteral("/auth/salesperson/set-pin"),
    };
    return paths;
}

HttpClientOptions mainClientOptions(const QString &baseUrl)
{
    HttpClientOptions o;
    o.baseUrl = baseUrl;
    o.connectTimeout = std::chrono::seconds(15);
    o.receiveTimeout = std::chrono::seconds(60);
    o.headers.insert("Content-Type", "application/json");
    o.headers.insert("Accept", "application/json");
    return o;
}
} // namespace

ApiClient::ApiClient(std::shared_ptr<SecureStorageService> storage, const QString &baseUrl, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)),
      m_client(std::make_unique<HttpClient>(mainClientOptions(baseUrl))),
      m_now([] { return QDateTime::currentDateTime(); })
{
    // The renewal goes on a bare client: same base address and time-outs, nothing else.
    HttpClientOptions refreshOptions;
    refreshOptions.baseUrl = baseUrl;
    refreshOptions.connectTimeout = m_client->options().connectTimeout;
    refreshOptions.receiveTimeout = m_client->options().receiveTimeout;
    // Having no interceptors, this client cannot start a renewal from within a renewal.
    m_refreshClient = std::make_unique<HttpClient>(refreshOptions);

    m_client->addRequestInterceptor([this](ApiRequestOptions &r) { return authInterceptor(r); });
    m_client->addRequestInterceptor([this](ApiRequestOptions &r) { return storeInterceptor(r); });
    m_client->addErrorInterceptor([this](ApiRequestError e) { return tokenRefreshInterceptor(std::move(e)); });
    m_client->addErrorInterceptor([this](ApiRequestError e) { return globalErrorInterceptor(std::move(e)); });
}

ApiClient::~ApiClient() = default;

void ApiClient::setCurrentStoreSource(std::function<QString()> source)
{
    m_currentStore = std::move(source);
}

void ApiClient::setMaintenanceHandler(std::function<void()> onMaintenance)
{
    m_onMaintenance = std::move(onMaintenance);
}

void ApiClient::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

bool ApiClient::isAuthExemptPath(const QString &path)
{
    for (const QString &exempt : authExemptPaths()) {
        // A substring match, so a prefix before the path does not matter, and a short entry also
        // covers longer paths: /auth/login matches /auth/login/request.
        if (path.contains(exempt))
            return true;
    }
    return false;
}

// The language is set before the exemption check, so sign-in requests carry it too. A failure to
// read it is logged and the request goes on without the header.
QCoro::Task<> ApiClient::authInterceptor(ApiRequestOptions &request)
{
    try {
        if (Box *settings = BoxStore::box(QStringLiteral("settings"))) {
            const QJsonValue locale = settings->get(QStringLiteral("locale"));
            const QString value = locale.isString() ? locale.toString() : QString();
            request.headers.insert("Accept-Language", value.isEmpty() ? QByteArray("en") : value.toUtf8());
        }
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[ApiClient] reading the language setting"), std::current_exception());
    }

    const QString path = request.pathText();
    if (isAuthExemptPath(path))
        co_return;

    std::optional<QString> token = co_await readAccessToken();
    // With no access token at all there is nothing to fall back on, so the renewal is tried
    // whatever the time windows say.
    if (!token)
        token = co_await refreshAccessToken(false);
    // Fails here with the session-expired text instead of going out without a token.
    if (!token)
        throw ApiRequestError(ApiErrorKind::unknown, request, std::nullopt, kivoStrings().sessionExpired());
    request.headers.insert("Authorization", "Bearer " + token->toUtf8());
}

// Runs for exempt paths as well. With no source, an empty id or a source that throws, the request
// simply carries no store header.
QCoro::Task<> ApiClient::storeInterceptor(ApiRequestOptions &request)
{
    try {
        if (m_currentStore) {
            const QString storeId = m_currentStore();
            if (!storeId.isEmpty())
                request.headers.insert("X-Store-Id", storeId.toUtf8());
        }
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[ApiClient] reading the current store"), std::current_exception());
    }
    co_return;
}

// Turns a 401 into one renewal and one repeat. The error is taken by value, so the request
// reference into it stays valid while the renewal is awaited. When no token comes back, the
// original error is passed on.
QCoro::Task<ErrorDecision> ApiClient::tokenRefreshInterceptor(ApiRequestError error)
{
    const ApiRequestOptions &request = error.request();
    const QString path = request.pathText();
    if (error.statusCode() != 401 || request.extra.value(kRefreshRetried).toBool() || path.contains(kRefreshPath) ||
        isAuthExemptPath(path))
        co_return ErrorDecision::next(std::move(error));

    const std::optional<QString> token = co_await refreshAccessToken(true);
    if (!token)
        co_return ErrorDecision::next(std::move(error));

    // A copy, because the original request must stay with its error.
    ApiRequestOptions again = request;
    again.headers.insert("Authorization", "Bearer " + token->toUtf8());
    again.extra.insert(kRefreshRetried, true);
    std::optional<ApiRequestError> repeatedFailure;
    try {
        co_return ErrorDecision::resolve(co_await m_client->fetch(std::move(again)));
    } catch (const ApiRequestError &e) {
        repeatedFailure = e;
    }
    co_return ErrorDecision::reject(std::move(*repeatedFailure));
}

// Only observes: whichever branch runs, the error is passed on. A 503 is checked for a maintenance
// code and not reported; other statuses from 500 up are reported. Failures without a status, such
// as a lost connection, go straight through.
QCoro::Task<ErrorDecision> ApiClient::globalErrorInterceptor(ApiRequestError error)
{
    const auto status = error.statusCode();
    if (!status)
        co_return ErrorDecision::next(std::move(error));
    if (*status == 503) {
        try {
            // Expects a body like {"error": {"code": "MAINTENANCE_MODE"}}. JSON of another shape
            // yields an empty code, which matches neither word.
            const QJsonValue err = error.response()->data.toObject().value(QStringLiteral("error"));
            const QString code = err.toObject().value(QStringLiteral("code")).toString();
            if (code == QLatin1String("MAINTENANCE_MODE") || code == QLatin1String("SERVICE_UNAVAILABLE")) {
                if (m_onMaintenance)
                    m_onMaintenance();
            }
        } catch (...) {
            Guarded::logHandled(QStringLiteral("[ApiClient] reading a maintenance reply"), std::current_exception());
        }
    } else if (*status >= 500) {
        reportNonFatal(QStringLiteral("Server error %1: %2").arg(*status).arg(error.request().pathText()),
                       currentStackTrace());
    }
    co_return ErrorDecision::next(std::move(error));
}

QCoro::Task<std::optional<QString>> ApiClient::readAccessToken()
{
    // The held pair comes first because the keyring may still contain the tokens it replaced. Each
    // read also makes another attempt at storing it, without waiting for the result.
    if (m_heldPair) {
        // Copied before the attempt starts, since that may clear m_heldPair.
        const QString held = m_heldPair->accessToken;
        if (!m_keepingHeldPair)
            Guarded::startDetached(keepHeldPair());
        co_return held;
    }
    co_return co_await m_storage->readWithLegacyFallback(
        SecureStorageService::accessTokenKey,
        SecureStorageService::legacyKeysFor(SecureStorageService::accessTokenKey));
}

// Tries to move the held pair into the keyring, one attempt at a time. On failure the pair stays
// held and the next readAccessToken() tries again.
QCoro::Task<> ApiClient::keepHeldPair()
{
    if (!m_heldPair || m_keepingHeldPair)
        co_return;
    m_keepingHeldPair = true;
    // The client may be destroyed during the writes. The storage and the pair are therefore local
    // copies, so both tokens can still be written, and members are touched only after checking
    // self.
    const QPointer<ApiClient> self = this;
    const std::shared_ptr<SecureStorageService> storage = m_storage;
    const HeldPair pair = *m_heldPair;
    try {
        co_await storage->write(SecureStorageService::accessTokenKey, pair.accessToken);
        co_await storage->write(SecureStorageService::refreshTokenKey, pair.refreshToken);
        if (!self)
            co_return;
        // A renewal may have put a newer pair here during the writes; that one is not stored yet
        // and must stay.
        if (m_heldPair && m_heldPair->refreshToken == pair.refreshToken) {
            m_heldPair.reset();
            qInfo() << "[ApiClient] the renewed sign-in is now kept in the keyring";
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ApiClient] the renewed sign-in is still not kept:" << e.what();
    }
    if (self)
        m_keepingHeldPair = false;
}

QCoro::Task<std::optional<QString>> ApiClient::readRefreshToken()
{
    if (m_heldPair)
        co_return m_heldPair->refreshToken;
    co_return co_await m_storage->readWithLegacyFallback(
        SecureStorageService::refreshTokenKey,
        SecureStorageService::legacyKeysFor(SecureStorageService::refreshTokenKey));
}

// The limit itself is outside the window: 9 999 ms after a success this is true, at 10 000 ms it
// is false. The backoff check below works the same way with 120 000 ms.
bool ApiClient::isInRefreshSuccessWindow() const
{
    return m_lastRefreshSuccess && m_lastRefreshSuccess->msecsTo(m_now()) < kSuccessWindowMs;
}

bool ApiClient::isRefreshInBackoffWindow() const
{
    return m_lastRefreshFailure && m_lastRefreshFailure->msecsTo(m_now()) < kBackoffWindowMs;
}

bool TokenRenewal::refused() const
{
    const auto status = failure ? failure->statusCode() : std::nullopt;
    // An absent status equals none of these, so a network failure is not taken for the server
    // refusing the token.
    return status == 400 || status == 401 || status == 403;
}

// The windows serve the 401 path. For two minutes after a recorded failure it gets no token at
// once; for ten seconds after a success it gets the current token, so late 401s to requests sent
// with the old one do not spend another refresh token.
QCoro::Task<std::optional<QString>> ApiClient::refreshAccessToken(bool respectWindows)
{
    if (respectWindows && isRefreshInBackoffWindow())
        co_return std::nullopt;
    if (respectWindows && isInRefreshSuccessWindow())
        co_return co_await readAccessToken();
    const TokenRenewal renewal = co_await joinOrStartRenewal(std::nullopt);
    co_return renewal.accessToken;
}

// Renews with the caller's token and ignores both windows, but still joins a renewal already under
// way.
QCoro::Task<TokenRenewal> ApiClient::renewSession(QString refreshToken)
{
    co_return co_await joinOrStartRenewal(refreshToken);
}

// Nothing suspends between the check and the assignment, so two callers cannot both start a
// flight. The caller that starts it decides which token is spent; those who join get the same
// outcome or the same exception.
QCoro::Task<TokenRenewal> ApiClient::joinOrStartRenewal(std::optional<QString> refreshToken)
{
    std::shared_ptr<TokenRefreshFlight> flight = m_refreshInFlight;
    if (!flight) {
        flight = std::make_shared<TokenRefreshFlight>();
        // Published before runRefresh() starts, because that may finish without suspending and
        // must find the flight here to clear it.
        m_refreshInFlight = flight;
        runRefresh(flight, std::move(refreshToken)); // runs on; the flight carries its outcome
    }
    // If the flight has already ended, its signal is gone and waiting for it would never return.
    if (!flight->done)
        co_await qCoro(flight.get(), &TokenRefreshFlight::finished);
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return flight->renewal;
}

QCoro::Task<> ApiClient::runRefresh(std::shared_ptr<TokenRefreshFlight> flight, std::optional<QString> refreshToken)
{
    try {
        flight->renewal = co_await performRefresh(std::move(refreshToken));
    } catch (...) {
        // Nobody awaits this coroutine, so the exception travels in the flight to those waiting on
        // it.
        flight->error = std::current_exception();
    }
    // The order matters: the slot is freed and done is set before the signal, so a resumed waiter
    // that needs another renewal starts a new flight instead of joining this finished one.
    if (m_refreshInFlight == flight)
        m_refreshInFlight.reset();
    flight->done = true;
    emit flight->finished();
}

// Without a token argument the current one is read. The result has a token on success and a
// failure when the request failed; it has neither when there was no token to send or the keyring
// did not cooperate, so refused() stays false and the session is not judged ended.
QCoro::Task<TokenRenewal> ApiClient::performRefresh(std::optional<QString> refreshToken)
{
    if (!refreshToken) {
        try {
            refreshToken = co_await readRefreshToken();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ApiClient] token refresh skipped:" << e.what();
            co_return TokenRenewal{};
        }
    }
    if (!refreshToken)
        co_return TokenRenewal{};

    // The server replaces the refresh token and takes the old one only once: when the new
    // one cannot be kept (the keyring's store full or read-only, the keyring not answering),
    // the session would end at the next start. So the stored token is first written again,
    // unchanged (a newer one a renewal under way since kept stays); when the keyring refuses
    // it, the session goes on with the tokens it has.
    try {
        const std::optional<QString> stored = co_await readRefreshToken();
        const QString kept = stored && !stored->trimmed().isEmpty() ? *stored : *refreshToken;
        co_await m_storage->write(SecureStorageService::refreshTokenKey, kept);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ApiClient] token refresh put off: the keyring cannot keep a new sign-in now;"
                             << "the current one stays:" << e.what();
        // Starts the backoff, so that a run of 401s does not try the keyring again each time.
        m_lastRefreshFailure = m_now();
        co_return TokenRenewal{};
    }

    ApiRequestOptions request;
    request.method = "POST";
    request.path = kRefreshPath;
    request.headers.insert("Content-Type", "application/json");
    request.body = QJsonObject{{QStringLiteral("refreshToken"), *refreshToken}};

    std::optional<ApiResponse> response;
    TokenRenewal outcome;
    try {
        response = co_await m_refreshClient->fetch(std::move(request));
    } catch (const ApiRequestError &e) {
        outcome.failure = e;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ApiClient] token refresh failed:" << e.what();
        co_return outcome;
    }
    if (outcome.failure) {
        // A time-out or a server error says nothing about the token, so no backoff starts and the
        // next 401 may try again.
        if (!outcome.refused()) {
            qInfo().noquote() << "[ApiClient] token refresh failed:" << apiErrorKindName(outcome.failure->kind());
            co_return outcome;
        }
        // Refresh tokens are good for one renewal: a renewal that finished after this token
        // was read has already replaced it, and the session lives on with the new pair.
        try {
            const std::optional<QString> current = co_await readRefreshToken();
            // For example, token A was sent and refused while the store now has B: B and its
            // access token are returned as if this call had renewed them.
            if (current && !current->trimmed().isEmpty() && *current != *refreshToken) {
                const std::optional<QString> access = co_await readAccessToken();
                if (access && !access->trimmed().isEmpty()) {
                    qInfo() << "[ApiClient] the refresh token was already renewed; keeping the session";
                    TokenRenewal kept;
                    kept.accessToken = access;
                    kept.refreshToken = current;
                    co_return kept;
                }
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ApiClient] session not read after a refused refresh:" << e.what();
        }
        m_lastRefreshFailure = m_now();
        // The status has a value here because refused() matched one.
        qInfo().noquote() << "[ApiClient] token refresh refused with status" << *outcome.failure->statusCode();
        co_return outcome;
    }

    // The tokens may sit at the top level or inside a data object; other shapes give an empty
    // access token.
    QJsonObject body = response->data.toObject();
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (data.isObject())
        body = data.toObject();
    const QString accessToken = body.value(QStringLiteral("accessToken")).toString().trimmed();
    const QString newRefreshToken = body.value(QStringLiteral("refreshToken")).toString().trimmed();
    if (accessToken.isEmpty())
        co_return outcome;
    // A reply without a new refresh token leaves the one just sent in use.
    const QString keptRefreshToken = newRefreshToken.isEmpty() ? *refreshToken : newRefreshToken;
    try {
        co_await m_storage->write(SecureStorageService::accessTokenKey, accessToken);
        if (!newRefreshToken.isEmpty())
            co_await m_storage->write(SecureStorageService::refreshTokenKey, newRefreshToken);
        // Cleared only after the writes succeed, because readers prefer the held pair and would
        // otherwise keep getting older tokens.
        m_heldPair.reset();
    } catch (const std::exception &e) {
        // The old pair is spent on the server: the new one is held and used until the
        // keyring takes it.
        qWarning().noquote() << "[ApiClient] token refresh not stored; the new sign-in is held until it is:"
                             << e.what();
        // Holds both tokens even when only the second write failed, so readers do not combine a
        // new access token with an old refresh token.
        m_heldPair = HeldPair{accessToken, keptRefreshToken};
    }
    // A pair that is only held counts as a success too: it can be used at once, so the backoff
    // ends.
    m_lastRefreshFailure.reset();
    m_lastRefreshSuccess = m_now();
    outcome.accessToken = accessToken;
    outcome.refreshToken = keptRefreshToken;
    co_return outcome;
}
