#pragma once

#include "core/network/api_config.h"
#include "core/network/http_client.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class SecureStorageService;

// How a renewal of the session's tokens ended. Renewed: both tokens, in the keyring or, when
// the keyring would not take them after the server had already replaced the old pair, held by
// the client until it does. Otherwise the failure of the refresh request when it had one (a
// 400, 401 or 403 from the server is a refusal: the refresh token is no longer valid), or
// nothing when it could not be sent (among others: the keyring cannot keep a new pair now, so
// the current one is not spent).
struct TokenRenewal {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<ApiRequestError> failure;

    bool renewed() const { return accessToken.has_value(); }
    bool refused() const;
};

// One token renewal that several callers may wait for.
class TokenRefreshFlight : public QObject {
    Q_OBJECT
public:
    bool done = false;
    TokenRenewal renewal;
    std::exception_ptr error;
signals:
    void finished();
};

// The application's one client of the backend. Repositories call client() with paths
// relative to the base address ("/stores", ApiPath::build(u"/stores/{}/products", {id})):
//
//     const ApiResponse r = co_await apiClient.client().get("/stores", {{"page", 2}});
//
// Successful replies come back as ApiResponse (body decoded, not unwrapped: read "data");
// every failure is thrown as ApiRequestError (see http_client.h); turn it into a Failure
// (Failure::from) or into an ApiException with ApiException::fromDioError.
//
// Every request passes four interceptors, in order:
//  - auth: "Accept-Language" from the "settings" box ("en" without a saved locale), and the
//    bearer access token unless the path is auth-exempt; without a stored token it renews
//    first and, failing that, ends the call before sending with the session-expired text;
//  - store: "X-Store-Id" with the current store's id when one is known;
//  - token refresh: a 401 on a request not yet repeated renews the access token (one
//    renewal shared by all concurrent callers) and repeats the request once. The server
//    replaces the refresh token at each renewal and takes the old one only once, so a renewal
//    is asked only once the keyring has just taken the current refresh token again (it can
//    keep the new one); should it still refuse the new pair, the client holds the pair, uses
//    it and writes it at the next token read, so that a full or read-only disk never ends the
//    session;
//  - global errors: the maintenance handler on a 503 "MAINTENANCE_MODE"/"SERVICE_UNAVAILABLE",
//    a non-fatal report for other statuses from 500; the error itself passes on unchanged.
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(std::shared_ptr<SecureStorageService> storage, const QString &baseUrl = apiBaseUrl(),
                       QObject *parent = nullptr);
    ~ApiClient() override;

    HttpClient &client() { return *m_client; }

    // Where the store interceptor finds the current store's id (the store state holder sets
    // this). Unset, or giving an empty id, means no current store: no "X-Store-Id".
    void setCurrentStoreSource(std::function<QString()> source);

    // What the global-errors interceptor calls when the backend announces maintenance (the
    // application puts its maintenance state on). Unset: nothing beyond failing the call.
    void setMaintenanceHandler(std::function<void()> onMaintenance);

    static bool isAuthExemptPath(const QString &path);

    // Renews the session with this refresh token, or joins the renewal already under way
    // (whichever caller started it): the session's refresh token is used once, whoever asks.
    // A token refused because a renewal made meanwhile replaced it answers with the session's
    // current tokens instead.
    QCoro::Task<TokenRenewal> renewSession(QString refreshToken);

    // The clock used for the renewal windows (tests move it).
    void setClock(std::function<QDateTime()> now);

    std::optional<QDateTime> lastRefreshFailure() const { return m_lastRefreshFailure; }
    std::optional<QDateTime> lastRefreshSuccess() const { return m_lastRefreshSuccess; }

private:
    QCoro::Task<> authInterceptor(ApiRequestOptions &request);
    QCoro::Task<> storeInterceptor(ApiRequestOptions &request);
    QCoro::Task<ErrorDecision> tokenRefreshInterceptor(ApiRequestError error);
    QCoro::Task<ErrorDecision> globalErrorInterceptor(ApiRequestError error);

    QCoro::Task<std::optional<QString>> readAccessToken();
    QCoro::Task<std::optional<QString>> readRefreshToken();
    QCoro::Task<std::optional<QString>> refreshAccessToken(bool respectWindows);
    QCoro::Task<TokenRenewal> joinOrStartRenewal(std::optional<QString> refreshToken);
    QCoro::Task<> runRefresh(std::shared_ptr<TokenRefreshFlight> flight, std::optional<QString> refreshToken);
    QCoro::Task<TokenRenewal> performRefresh(std::optional<QString> refreshToken);
    bool isInRefreshSuccessWindow() const;
    bool isRefreshInBackoffWindow() const;
    QCoro::Task<> keepHeldPair();

    // A renewed pair the keyring has not taken yet (it answers token reads meanwhile).
    struct HeldPair {
        QString accessToken;
        QString refreshToken;
    };

    std::shared_ptr<SecureStorageService> m_storage;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<HttpClient> m_refreshClient;
    std::function<QString()> m_currentStore;
    std::function<void()> m_onMaintenance;
    std::function<QDateTime()> m_now;
    std::optional<QDateTime> m_lastRefreshFailure;
    std::optional<QDateTime> m_lastRefreshSuccess;
    std::shared_ptr<TokenRefreshFlight> m_refreshInFlight;
    std::optional<HeldPair> m_heldPair;
    bool m_keepingHeldPair = false;
};
