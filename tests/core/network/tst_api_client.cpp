/*
 * Sends requests through ApiClient to a backend started for each test, and checks the headers they
 * carry, how a 401 leads to one token renewal and one repeat, and how other failures become codes,
 * sentences, maintenance mode and reports. init() builds the backend, the settings, the keyring
 * entry and the client afresh, and cleanup() takes them down in the order they depend on each
 * other. Tests script the server with failWith, delay and drop, then read its hit counts to see
 * what was really sent. Waiting times are tested by moving m_now, the client's clock.
 */
#include "core/error/api_exception.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/network/api_client.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_service.h"
#include "support/backend_fixture.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QUuid>

using namespace std::chrono_literals;

namespace {
// A secure store whose reads fail, as a locked or absent keyring would.
class FailingStorage : public SecureStorageService {
public:
    using SecureStorageService::SecureStorageService;
    // Only reading is replaced; it is what the client does before it can attach a bearer.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The co_return below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and comes out where the task is awaited, not at
        // the call.
        throw SecureStorageError("Secure storage unavailable: test (read " + key.toStdString() + ")");
        co_return std::nullopt;
    }
};
} // namespace

// ApiClient end to end: the four interceptors against kivo-backend, tokens in the keyring.
class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    std::unique_ptr<BackendFixture> m_backend;
    std::shared_ptr<SecureStorageService> m_storage;
    std::unique_ptr<ApiClient> m_api;
    // Changed by m_api's maintenance handler through a plain pointer, so it must outlive the
    // client.
    std::shared_ptr<MaintenanceCubit> m_maintenance;
    // The error texts passed to the non-fatal reporter during the current test.
    QStringList m_reports;
    // The time the client believes it is. Tests add seconds to it instead of sleeping.
    QDateTime m_now;

    BackendServer &server() { return m_backend->server(); }
    HttpClient &client() { return m_api->client(); }

    // Runs the write to its end before returning, so the next request already finds the value.
    void store(const QString &key, const QString &value) { awaitTask(m_storage->write(key, value)); }
    // A missing key and an empty value both read as an empty string here.
    QString stored(const QString &key) { return awaitTask(m_storage->read(key)).value_or(QString()); }

    // Puts both tokens under the keys that the client reads, as if the user had signed in earlier.
    BackendFixture::Session signIn()
    {
        const auto s = m_backend->createSession();
        store(QStringLiteral("access_token"), s.accessToken);
        store(QStringLiteral("refresh_token"), s.refreshToken);
        return s;
    }

    // A session whose access token the backend no longer accepts (the refresh token works).
    BackendFixture::Session signInWithExpiredAccess()
    {
        // Only the backend's record is expired. The keyring still holds the old access token, so
        // the client sends it and learns of the expiry from the 401.
        const auto s = signIn();
        server().db().expireAccessTokens(s.userId);
        return s;
    }

    static QJsonObject echoOf(const ApiResponse &r) { return r.payload().toObject(); }
    static QString headerOf(const ApiResponse &r, const char *name)
    {
        // The echo routes send back the headers they received, with names in lower case. A header
        // that was not sent reads as an empty string.
        return echoOf(r).value("headers").toObject().value(QString::fromLatin1(name)).toString();
    }

    // Runs a request that is expected to fail and returns its error for inspection. Success
    // becomes a runtime_error, so a test cannot pass by accident, and exceptions of another type
    // go through unchanged.
    ApiRequestError failureOf(QCoro::Task<ApiResponse> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ApiRequestError &e) {
            return e;
        }
        throw std::runtime_error("the request did not fail");
    }

    void setLocale(const QString &locale)
    {
        // Also opens the settings box, which by itself makes the client send a language.
        BoxStore::open(QStringLiteral("settings")).put(QStringLiteral("locale"), locale);
    }

private slots:
    void initTestCase() { ensureTestKeyring(); }

    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        m_backend = std::make_unique<BackendFixture>();
        // A random name for each test keeps its tokens apart from those of other tests and of
        // other programs in the keyring.
        m_storage = std::make_shared<SecureStorageService>(QStringLiteral("kivo-test-") +
                                                           QUuid::createUuid().toString(QUuid::Id128));
        m_api = std::make_unique<ApiClient>(m_storage, m_backend->baseUrl());
        m_now = QDateTime::currentDateTime();
        // Reads m_now at each call, so a test that moves the time is noticed by the very next
        // request.
        m_api->setClock([this] { return m_now; });
        m_maintenance = std::make_shared<MaintenanceCubit>();
        // Captures the bare pointer, so the client does not keep the cubit alive.
        m_api->setMaintenanceHandler([maintenance = m_maintenance.get()] { maintenance->enterMaintenance(); });
        m_reports.clear();
        // A process-wide hook that captures this test object, which is why cleanup() has to take
        // it out. Only the error text is kept.
        setNonFatalReporter([this](const QString &error, const QString &, const QString &) { m_reports << error; });
        // Pins the language for tests that save no locale; otherwise the expected sentences would
        // depend on the machine's desktop.
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
    }

    void cleanup()
    {
        setNonFatalReporter({});
        setDesktopLanguageSource({});
        // The client goes first, as it uses the storage and the backend's address. The keyring is
        // emptied while the storage object still exists.
        m_api.reset();
        // Null when init() failed before it was made; cleanup() runs in that case too.
        if (m_storage)
            awaitTask(m_storage->clearAll());
        m_storage.reset();
        m_backend.reset();
        m_boxes.reset();
    }

    void defaultsAndBaseAddress()
    {
        QCOMPARE(client().options().connectTimeout, 15000ms);
        QCOMPARE(client().options().receiveTimeout, 60000ms);
        QCOMPARE(client().options().headers.value("Content-Type"), QByteArray("application/json"));
        QCOMPARE(client().options().headers.value("Accept"), QByteArray("application/json"));
        QVERIFY(apiBaseUrl().endsWith(QStringLiteral("/api/v1")));
        // The variable is looked up on each call and not remembered: setting it and removing it
        // both show at once. Without it the address built into the program is used.
        qputenv("KIVO_API_BASE_URL", "http://127.0.0.1:9999/api/v1");
        QCOMPARE(apiBaseUrl(), QStringLiteral("http://127.0.0.1:9999/api/v1"));
        qunsetenv("KIVO_API_BASE_URL");
        QCOMPARE(apiBaseUrl(), QStringLiteral(KIVO_DEFAULT_API_BASE_URL));
    }

    void signedInRequestCarriesLanguageBearerAndStore()
    {
        const auto s = signIn();
        setLocale(QStringLiteral("fr"));
        // Given as a function, so the client can ask for the current store when it sends a
        // request.
        m_api->setCurrentStoreSource([id = s.storeId] { return id; });
        // build() puts the id in place of {} in the template.
        const ApiResponse r = awaitTask(client().get(ApiPath::build(u"/stores/{}/echo", {s.storeId})));
        QCOMPARE(headerOf(r, "accept-language"), QStringLiteral("fr"));
        QCOMPARE(headerOf(r, "authorization"), QStringLiteral("Bearer ") + s.accessToken);
        QCOMPARE(headerOf(r, "x-store-id"), s.storeId);
        // This is the user the backend found for the bearer, so the token was accepted and not
        // merely carried along.
        QCOMPARE(echoOf(r).value("userId").toString(), s.userId);
        QCOMPARE(echoOf(r).value("storeId").toString(), s.storeId);
    }

    void acceptLanguageIsEnWithoutASavedLocaleAndAbsentWithoutTheBox()
    {
        // setLocale() is avoided in this test, because it would open the box whose absence is
        // being checked.
        signIn();
        // Without the box the client sets nothing (the transport's own default may appear).
        const QString transportDefault = headerOf(awaitTask(client().get("/secure/echo")), "accept-language");
        QVERIFY(transportDefault != QStringLiteral("en") && transportDefault != QStringLiteral("fr"));
        // Opening the box without putting a locale in it is enough: from here on the header is
        // sent.
        BoxStore::open(QStringLiteral("settings"));
        QCOMPARE(headerOf(awaitTask(client().get("/secure/echo")), "accept-language"), QStringLiteral("en"));
    }

    void noStoreHeaderBeforeTheStoresAreLoaded()
    {
        signIn();
        // Three ways of having no store yet: no source at all, a source with an empty id, and a
        // source that throws. The request has to go out each time, without the header; an empty
        // header would not do.
        QVERIFY(!echoOf(awaitTask(client().get("/secure/echo"))).value("headers").toObject().contains("x-store-id"));
        m_api->setCurrentStoreSource([] { return QString(); });
        QVERIFY(!echoOf(awaitTask(client().get("/secure/echo"))).value("headers").toObject().contains("x-store-id"));
        m_api->setCurrentStoreSource([]() -> QString { throw std::runtime_error("store state not ready"); });
        QVERIFY(!echoOf(awaitTask(client().get("/secure/echo"))).value("headers").toObject().contains("x-store-id"));
    }

    void backendRefusesAStoreTheUserDoesNotBelongTo()
    {
        signIn();
        // A second user with a store of their own, so the id in the path exists but belongs to
        // somebody else.
        const auto other = m_backend->createSession();
        const ApiRequestError e = failureOf(client().get(ApiPath::build(u"/stores/{}/echo", {other.storeId})));
        // A failure without a response has no status. value_or(0) turns that into a plain mismatch
        // instead of an exception from the optional.
        QCOMPARE(e.statusCode().value_or(0), 403);
        // The user reads the application's own sentence for a refusal, chosen by the failure's
        // code or status. The flag in BootstrapStrings is false for English and true for French.
        QCOMPARE(failureText(Failure::fromApi(ApiException::fromDioError(e)), kivoStrings()),
                 BootstrapStrings{false}.notAllowed());
    }

    void exemptPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exempt");
        for (const char *p : {"/auth/refresh", "/auth/login", "/auth/login/request", "/auth/register/verify-phone",
                              "/auth/register/check-phone", "/auth/complete-setup", "/auth/set-pin", "/auth/reset-pin",
                              "/auth/salesperson/lookup", "/auth/salesperson/login", "/auth/salesperson/set-pin"})
            QTest::newRow(p) << QString::fromLatin1(p) << true;
        // Being under /auth is not enough to be exempt: these two act for a signed-in user and
        // need the bearer.
        QTest::newRow("/auth/me") << "/auth/me" << false;
        QTest::newRow("/auth/logout") << "/auth/logout" << false;
        QTest::newRow("/stores") << "/stores" << false;
        QTest::newRow("/sales") << "/sales" << false;
    }

    void exemptPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, exempt);
        QCOMPARE(ApiClient::isAuthExemptPath(path), exempt);
    }

    void exemptRequestsCarryNoBearerAndTheir401IsPassedOn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("login") << "/auth/login";
        QTest::newRow("salesperson set-pin") << "/auth/salesperson/set-pin";
    }

    void exemptRequestsCarryNoBearerAndTheir401IsPassedOn()
    {
        QFETCH(QString, path);
        // Tokens are stored on purpose, so that the missing header shows that they were held back
        // and not just absent.
        signIn();
        // A 401 on these paths means that the credentials were wrong, not that a token ran out.
        m_backend->failWith(path, 401, R"({"error":{"code":"WRONG_PIN","message":"Wrong PIN","attemptsRemaining":2}})");
        const ApiRequestError e = failureOf(client().post(path, QJsonObject{{"pin", "1234"}}));
        QCOMPARE(e.statusCode().value_or(0), 401);
        // No renewal and, by the next check, no repeat: sending a wrong PIN again could use up
        // another attempt.
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 0);
        QCOMPARE(server().hits(path), 1);
        QVERIFY(server().requests().last().header("Authorization").isEmpty());
        const ApiException api = ApiException::fromDioError(e);
        // With -1 as the fallback, a count that was lost on the way cannot be taken for zero
        // attempts left.
        QCOMPARE(api.attemptsRemaining.value_or(-1), 2);
        // Here the server's own message is shown to the user, unlike the replies without a usable
        // code further down.
        QCOMPARE(failureText(Failure::fromApi(api), kivoStrings()), QStringLiteral("Wrong PIN"));
    }

    void concurrent401sShareOneRefreshAndAreEachRepeatedOnce()
    {
        const auto s = signInWithExpiredAccess();
        m_backend->delay(QStringLiteral("/auth/refresh"), 300); // both 401s arrive while it runs
        // QCoro tasks start running when they are called, so both requests are already under way
        // before the first is awaited.
        auto first = client().get("/secure/echo");
        auto second = client().get(ApiPath::build(u"/stores/{}/echo", {s.storeId}));
        const ApiResponse a = awaitTask(std::move(first));
        const ApiResponse b = awaitTask(std::move(second));
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);
        // Two hits for each path: the one refused with 401 and the one repeat after the renewal. A
        // separate refresh for each request would show in the count above.
        QCOMPARE(server().hits(QStringLiteral("/secure/echo")), 2);
        QCOMPARE(server().hits(QStringLiteral("/stores/") + s.storeId + QStringLiteral("/echo")), 2);
        const QString newToken = stored(QStringLiteral("access_token"));
        // The keyring must already hold the new token, and both repeats below must carry that one.
        QVERIFY(newToken != s.accessToken);
        QCOMPARE(headerOf(a, "authorization"), QStringLiteral("Bearer ") + newToken);
        QCOMPARE(headerOf(b, "authorization"), QStringLiteral("Bearer ") + newToken);
        QVERIFY(stored(QStringLiteral("refresh_token")) != s.refreshToken); // rotated
        QVERIFY(m_api->lastRefreshSuccess().has_value());
    }

    void refusedRefreshReachesTheCallerAsSessionExpired()
    {
        signInWithExpiredAccess();
        // The backend does not know this token, so it refuses the renewal itself.
        store(QStringLiteral("refresh_token"), QStringLiteral("revoked-refresh-token"));
        const ApiRequestError e = failureOf(client().get("/secure/echo"));
        QCOMPARE(e.statusCode().value_or(0), 401);
        const ApiException api = ApiException::fromDioError(e);
        // The message is worded once, when the exception is made; the language was still English
        // then.
        QCOMPARE(api.message, QStringLiteral("Session expired. Please sign in again."));
        QCOMPARE(failureText(Failure::fromApi(api), kivoStrings()),
                 QStringLiteral("Session expired. Please sign in again."));
        setLocale(QStringLiteral("fr"));
        // The same exception gives the French sentence after the locale has changed, because
        // failureText() takes its words from the strings passed in and not from api.message.
        QCOMPARE(failureText(Failure::fromApi(api), kivoStrings()),
                 QStringLiteral("Session expirée. Veuillez vous reconnecter."));
        // A refusal leaves a time stamp, on which the back-off in the next test depends.
        QVERIFY(m_api->lastRefreshFailure().has_value());
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);
        // The stored tokens stay.
        QCOMPARE(stored(QStringLiteral("refresh_token")), QStringLiteral("revoked-refresh-token"));
        QVERIFY(!stored(QStringLiteral("access_token")).isEmpty());
    }

    void refusedRefreshBacksOffFor120Seconds()
    {
        const auto s = signInWithExpiredAccess();
        // The trailing 1 limits the scripted answer to one request; after that the backend's own
        // route replies again.
        m_backend->failWith(QStringLiteral("/auth/refresh"), 401, R"({"error":{"code":"invalid_token"}})",
                            "application/json", 1);
        failureOf(client().get("/secure/echo"));
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);

        // One second short of the 120. The call still fails with its 401, but no second renewal is
        // sent.
        m_now = m_now.addSecs(119);
        QCOMPARE(failureOf(client().get("/secure/echo")).statusCode().value_or(0), 401);
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);

        m_now = m_now.addSecs(2); // 121 s after the refusal: renewal tried again, and it works now
        QCOMPARE(awaitTask(client().get("/secure/echo")).statusCode, 200);
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 2);
        // A renewal that works wipes the earlier refusal, so no back-off is left over.
        QVERIFY(!m_api->lastRefreshFailure().has_value());
        Q_UNUSED(s);
    }

    void within10sOfARenewalA401RepeatsWithTheStoredToken()
    {
        signInWithExpiredAccess();
        // This call renews the token and so starts the 10 seconds.
        QCOMPARE(awaitTask(client().get("/secure/echo")).statusCode, 200);
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);
        const QString token = stored(QStringLiteral("access_token"));

        m_now = m_now.addSecs(9);
        // The stored token is in fact still good; only this one reply claims otherwise. It stands
        // for a request that went out with the old token just before the renewal.
        m_backend->failWith(QStringLiteral("/secure/echo"), 401, R"({"error":{"code":"token_expired"}})",
                            "application/json", 1);
        const ApiResponse r = awaitTask(client().get("/secure/echo"));
        QCOMPARE(headerOf(r, "authorization"), QStringLiteral("Bearer ") + token);
        // Still one renewal: the request was repeated with the token already in the keyring.
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);

        m_now = m_now.addSecs(2); // 11 s: a new 401 renews again
        m_backend->failWith(QStringLiteral("/secure/echo"), 401, R"({"error":{"code":"token_expired"}})",
                            "application/json", 1);
        QCOMPARE(awaitTask(client().get("/secure/echo")).statusCode, 200);
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 2);
    }

    void aRepeatedRequestThatFailsWith401AgainIsPassedOn()
    {
        signIn();
        // Without a count the scripted 401 is given each time, so the repeat meets it as well.
        m_backend->failWith(QStringLiteral("/secure/echo"), 401, R"({"error":{"code":"token_expired"}})");
        const ApiRequestError e = failureOf(client().get("/secure/echo"));
        QCOMPARE(e.statusCode().value_or(0), 401);
        // The mark set on the repeated request. It is what ends the chain; otherwise 401 and
        // renewal would go round without end.
        QVERIFY(e.request().extra.value(QStringLiteral("refreshRetried")).toBool());
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 1);
        QCOMPARE(server().hits(QStringLiteral("/secure/echo")), 2);
    }

    void refreshReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        // The spaces around the token test trimming: the repeat has to carry the token without
        // them. %1 is filled in with a token that the backend accepts.
        QTest::newRow("top-level token") << QByteArray(R"({"accessToken":" %1 "})") << true;
        QTest::newRow("wrapped in data") << QByteArray(R"({"data":{"accessToken":"%1","refreshToken":"r2"}})") << true;
        QTest::newRow("blank token") << QByteArray(R"({"data":{"accessToken":"   "}})") << false;
        // A number is not turned into text: a token has to be a JSON string.
        QTest::newRow("token not text") << QByteArray(R"({"data":{"accessToken":42}})") << false;
        QTest::newRow("no token") << QByteArray(R"({"data":{}})") << false;
        QTest::newRow("array") << QByteArray(R"([1,2,3])") << false;
        QTest::newRow("not json") << QByteArray("<html>ok</html>") << false;
    }

    void refreshReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        const auto s = signIn();
        // Issued straight from the backend's database, so the repeated request passes the real
        // check when the client has read the reply correctly.
        const auto fresh = server().db().issueTokens(s.userId);
        // failWith also serves to script a success: status 200 with a body chosen by the row. Only
        // replies that contain %1 go through arg().
        m_backend->failWith(
            QStringLiteral("/auth/refresh"), 200,
            (reply.contains("%1") ? QString::fromLatin1(reply).arg(fresh.accessToken) : QString::fromLatin1(reply))
                .toUtf8(),
            reply.startsWith('<') ? "text/html" : "application/json");
        m_backend->failWith(QStringLiteral("/secure/echo"), 401, R"({"error":{"code":"token_expired"}})",
                            "application/json", 1);
        if (accepted) {
            const ApiResponse r = awaitTask(client().get("/secure/echo"));
            QCOMPARE(headerOf(r, "authorization"), QStringLiteral("Bearer ") + fresh.accessToken);
            QCOMPARE(stored(QStringLiteral("access_token")), fresh.accessToken);
            QVERIFY(m_api->lastRefreshSuccess().has_value());
            // A refresh token in the reply replaces the stored one. A reply without one leaves the
            // old one in place, so the next renewal is still possible.
            if (reply.contains("r2"))
                QCOMPARE(stored(QStringLiteral("refresh_token")), QStringLiteral("r2"));
            else
                QCOMPARE(stored(QStringLiteral("refresh_token")), s.refreshToken);
        } else {
            QCOMPARE(failureOf(client().get("/secure/echo")).statusCode().value_or(0), 401);
            QVERIFY(!m_api->lastRefreshSuccess().has_value());
            // A 200 without a usable token counts neither as a success nor as a refusal, so
            // neither waiting time begins.
            QVERIFY(!m_api->lastRefreshFailure().has_value());
            // The old token must not be overwritten by a blank or malformed one.
            QCOMPARE(stored(QStringLiteral("access_token")), s.accessToken);
        }
    }

    void refreshThatCannotReachTheServerLeavesNoStamp()
    {
        signInWithExpiredAccess();
        // The connection is closed without an answer. The caller gets the 401 of its own request,
        // not the connection error of the renewal.
        m_backend->drop(QStringLiteral("/auth/refresh"));
        QCOMPARE(failureOf(client().get("/secure/echo")).statusCode().value_or(0), 401);
        // Only an answer from the server counts as a refusal. With no stamp, the next 401 may try
        // the renewal again at once.
        QVERIFY(!m_api->lastRefreshFailure().has_value());
        QVERIFY(!m_api->lastRefreshSuccess().has_value());
    }

    void withoutAStoredTokenTheClientRenewsFirst()
    {
        const auto s = m_backend->createSession();
        // Only the refresh token is stored, so there is nothing to send as a bearer yet.
        store(QStringLiteral("refresh_token"), s.refreshToken);
        // A recent refusal does not stop a renewal when no token is stored.
        m_backend->failWith(QStringLiteral("/auth/refresh"), 403, R"({"error":{"code":"FORBIDDEN"}})",
                            "application/json", 1);
        failureOf(client().get("/secure/echo"));
        // A 403 counts as a refusal just as a 401 does.
        QVERIFY(m_api->lastRefreshFailure().has_value());
        // With no token to send, the request itself never left.
        QCOMPARE(server().hits(QStringLiteral("/secure/echo")), 0);

        // The clock has not moved, so the 120 seconds since the refusal are still running; with a
        // stored token they would prevent this renewal.
        const ApiResponse r = awaitTask(client().get("/secure/echo"));
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 2);
        QCOMPARE(headerOf(r, "authorization"), QStringLiteral("Bearer ") + stored(QStringLiteral("access_token")));
    }

    void withoutAnyTokenTheCallEndsBeforeSending_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en"
                            << "Session expired. Please sign in again.";
        // A locale with a region counts as French too, not only a bare "fr".
        QTest::newRow("fr") << "fr_CM"
                            << "Session expirée. Veuillez vous reconnecter.";
    }

    void withoutAnyTokenTheCallEndsBeforeSending()
    {
        QFETCH(QString, locale);
        QFETCH(QString, message);
        setLocale(locale);
        int errorInterceptorRuns = 0;
        // Counts the errors that reach this stage and passes them on unchanged. The count stays 0,
        // as a call that is stopped before sending does not go through the error interceptors.
        client().addErrorInterceptor([&](ApiRequestError e) -> QCoro::Task<ErrorDecision> {
            ++errorInterceptorRuns;
            co_return ErrorDecision::next(std::move(e));
        });
        const ApiRequestError e = failureOf(client().get("/secure/echo"));
        QCOMPARE(e.kind(), ApiErrorKind::unknown);
        // There is no response and hence no status below, which is how this differs from a session
        // that the server refused.
        QVERIFY(!e.response());
        QCOMPARE(e.message(), message);
        // Not even a renewal is attempted, since there is no refresh token to send either.
        QCOMPARE(server().requests().size(), 0);
        QCOMPARE(errorInterceptorRuns, 0);
        const ApiException api = ApiException::fromDioError(e);
        QCOMPARE(api.code, QStringLiteral("SERVER_ERROR"));
        QCOMPARE(api.message, message);
        QVERIFY(!api.statusCode);
        // Without a status and with the general code, the user gets the general sentence; the
        // session message stays in api.message only.
        QCOMPARE(failureText(Failure::fromApi(api), kivoStrings()),
                 BootstrapStrings{locale.startsWith("fr")}.couldNotSave());
    }

    void tokenFoundOnlyUnderTheOldKeyIsCopiedAndUsed()
    {
        const auto s = m_backend->createSession();
        // The key used before access_token. The value is copied to the new key, so later calls
        // find it there, and no renewal is spent on it.
        store(QStringLiteral("token"), s.accessToken);
        const ApiResponse r = awaitTask(client().get("/secure/echo"));
        QCOMPARE(headerOf(r, "authorization"), QStringLiteral("Bearer ") + s.accessToken);
        QCOMPARE(stored(QStringLiteral("access_token")), s.accessToken);
        QCOMPARE(server().hits(QStringLiteral("/auth/refresh")), 0);
    }

    void aFailingSecureStoreEndsTheCall()
    {
        // A client of its own on the same backend; its storage fails on each read. The storage
        // error must reach the caller as it is, neither wrapped as a request error nor taken for a
        // missing token. The last path is not in the list of exempt paths itself but lies below
        // one of them.
        ApiClient api(std::make_shared<FailingStorage>(QStringLiteral("kivo-test-failing")), m_backend->baseUrl());
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(api.client().get("/secure/echo")));
        QCOMPARE(server().requests().size(), 0);
        // Exempt paths do not read the store: the request goes out (and meets no route).
        QCOMPARE(failureOf(api.client().get("/auth/set-pin/no-such-route")).statusCode().value_or(0), 404);
    }

    void maintenanceAnnouncements_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("maintenance");
        QTest::addColumn<bool>("reported");
        // Maintenance needs both: status 503 and one of two codes in an error object. The status
        // alone is not enough, nor is the code under a 400, nor the code given as plain text.
        QTest::newRow("503 maintenance") << 503 << QByteArray(R"({"error":{"code":"MAINTENANCE_MODE"}})") << true
                                         << false;
        QTest::newRow("503 unavailable") << 503 << QByteArray(R"({"error":{"code":"SERVICE_UNAVAILABLE"}})") << true
                                         << false;
        // A 503 is not reported even when it is not maintenance; among these rows only 500 and 502
        // are.
        QTest::newRow("503 other code") << 503 << QByteArray(R"({"error":{"code":"OVERLOADED"}})") << false << false;
        QTest::newRow("503 error is text") << 503 << QByteArray(R"({"error":"MAINTENANCE_MODE"})") << false << false;
        // Bodies that are not JSON, or break off half-way, must not upset the check; the caller
        // still gets the 503.
        QTest::newRow("503 html") << 503 << QByteArray("<html>down</html>") << false << false;
        QTest::newRow("503 garbled json") << 503 << QByteArray("{\"error\":{\"code\":") << false << false;
        QTest::newRow("500") << 500 << QByteArray(R"({"error":{"code":"SERVER_ERROR"}})") << false << true;
        QTest::newRow("502 html") << 502 << QByteArray("<html>bad gateway</html>") << false << true;
        QTest::newRow("400") << 400 << QByteArray(R"({"error":{"code":"MAINTENANCE_MODE"}})") << false << false;
    }

    void maintenanceAnnouncements()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, maintenance);
        QFETCH(bool, reported);
        signIn();
        m_backend->failWith(QStringLiteral("/secure/echo"), status, body,
                            body.startsWith('<') ? "text/html" : "application/json");
        // The call fails with its own status in each row: announcing maintenance or reporting an
        // error does not use the failure up.
        const ApiRequestError e = failureOf(client().get("/secure/echo"));
        QCOMPARE(e.statusCode().value_or(0), status);
        QCOMPARE(m_maintenance->inMaintenance(), maintenance);
        // One report for one failed call, naming the status and the path without the server's
        // address.
        if (reported)
            QCOMPARE(m_reports, QStringList{QStringLiteral("Server error %1: /secure/echo").arg(status)});
        else
            QVERIFY(m_reports.isEmpty());
    }

    void maintenanceWithoutAHandlerStillFailsTheCall()
    {
        // The handler is optional. The client must neither depend on it nor lose the error when it
        // is not there.
        m_api->setMaintenanceHandler({});
        signIn();
        m_backend->failWith(QStringLiteral("/echo"), 503, R"({"error":{"code":"MAINTENANCE_MODE"}})");
        QCOMPARE(failureOf(client().get("/echo")).statusCode().value_or(0), 503);
    }

    void transportFailuresMapToTheirCodesAndSentences_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("timeout en") << "timeout"
                                    << "en"
                                    << "TIMEOUT"
                                    << "Request timed out. Please check your connection.";
        QTest::newRow("timeout fr") << "timeout"
                                    << "fr"
                                    << "TIMEOUT"
                                    << "Délai dépassé. Veuillez vérifier votre connexion.";
        QTest::newRow("refused en") << "refused"
                                    << "en"
                                    << "CONNECTION_ERROR"
                                    << "Unable to reach the server. Check your internet connection.";
        QTest::newRow("refused fr") << "refused"
                                    << "fr"
                                    << "CONNECTION_ERROR"
                                    << "Serveur injoignable. Vérifiez votre connexion internet.";
        // A connection that was made and then closed reads the same to the user as one that was
        // refused.
        QTest::newRow("dropped en") << "dropped"
                                    << "en"
                                    << "CONNECTION_ERROR"
                                    << "Unable to reach the server. Check your internet connection.";
    }

    void transportFailuresMapToTheirCodesAndSentences()
    {
        QFETCH(QString, failure);
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QFETCH(QString, sentence);
        setLocale(locale);
        signIn();
        // A second client, so the address and the timeout can be changed without touching m_api.
        // It shares the storage and therefore the signed-in tokens.
        std::unique_ptr<ApiClient> api;
        if (failure == "refused") {
            api = std::make_unique<ApiClient>(m_storage, unreachableBaseUrl());
        } else {
            api = std::make_unique<ApiClient>(m_storage, m_backend->baseUrl());
            // Far below the 2000 ms by which the reply is delayed, so the timeout comes first and
            // the test does not wait for the usual 60 seconds.
            api->client().options().receiveTimeout = 200ms;
            if (failure == "timeout")
                m_backend->delay(QStringLiteral("/echo"), 2000);
            else
                m_backend->drop(QStringLiteral("/echo"));
        }
        const ApiRequestError e = failureOf(api->client().get("/echo"));
        const ApiException ex = ApiException::fromDioError(e);
        QCOMPARE(ex.code, code);
        QCOMPARE(ex.message, sentence);
        // No reply arrived, so there is no status; the code alone carries the reason.
        QVERIFY(!ex.statusCode);
        QCOMPARE(failureText(Failure::fromApi(ex), kivoStrings()), sentence);
        // The raw exception gives the same sentence as the Failure made from it, so a caller may
        // pass either.
        QCOMPARE(failureText(std::make_exception_ptr(e), kivoStrings()), sentence);
        // The brief wording does not distinguish timeout, refused and dropped: each reads as
        // having no internet connection.
        QCOMPARE(failureText(std::make_exception_ptr(e), BootstrapStrings{locale == "fr"}, FailureWording::brief),
                 locale == "fr" ? QStringLiteral("Pas de connexion internet")
                                : QStringLiteral("No internet connection"));
        QVERIFY(!m_maintenance->inMaintenance());
    }

    void malformedBackendRepliesEndInAClearError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // empty: any non-empty text
        QTest::addColumn<QString>("safe");
        // Built directly and not through kivoStrings(): QtTest runs a _data function before
        // init(), so the test's language is not set yet.
        const BootstrapStrings en{false};
        // Status 200 does not make it a success: a body that cannot be parsed fails the call, and
        // the status stays 200 in the exception.
        QTest::newRow("malformed json 200")
            << 200 << QByteArray("{\"data\":") << QByteArray("application/json") << "SERVER_ERROR"
            << "The reply is not valid JSON" << en.couldNotSave();
        QTest::newRow("error missing") << 422 << QByteArray(R"({"message":"nope"})") << QByteArray("application/json")
                                       << "SERVER_ERROR"
                                       << "" << en.couldNotSave();
        QTest::newRow("error is a number")
            << 400 << QByteArray(R"({"error":5})") << QByteArray("application/json") << "SERVER_ERROR"
            << "" << en.couldNotSave();
        // The server's "Bad" is kept in the exception, but without a code the user is shown the
        // general sentence instead.
        QTest::newRow("error without code")
            << 400 << QByteArray(R"({"error":{"message":"Bad"}})") << QByteArray("application/json") << "SERVER_ERROR"
            << "Bad" << en.couldNotSave();
        // Here the code is enough to choose a sentence, although the message is only a filler.
        QTest::newRow("error without message")
            << 404 << QByteArray(R"({"error":{"code":"NOT_FOUND"}})") << QByteArray("application/json") << "NOT_FOUND"
            << "An unexpected error occurred" << en.notFoundMessage();
        // An error given as text that speaks of an invalid token turns into the session sentence
        // in the message. The code stays general, and so does what the user reads.
        QTest::newRow("error as text") << 400 << QByteArray(R"({"error":"Invalid token supplied"})")
                                       << QByteArray("application/json") << "SERVER_ERROR"
                                       << "Session expired. Please sign in again." << en.couldNotSave();
        QTest::newRow("html 404") << 404 << QByteArray("<html>404</html>") << QByteArray("text/html") << "SERVER_ERROR"
                                  << "" << en.couldNotSave();
        // Without a usable code the status decides the user's sentence: the 5xx rows say that
        // something went wrong, the 4xx rows that it could not be saved.
        QTest::newRow("html 502") << 502 << QByteArray("<html>502</html>") << QByteArray("text/html") << "SERVER_ERROR"
                                  << "" << en.somethingWentWrong();
        QTest::newRow("empty 500") << 500 << QByteArray() << QByteArray("application/json") << "SERVER_ERROR"
                                   << "" << en.somethingWentWrong();
        // Valid JSON, but an array: there is no error object to look into, so it counts like a
        // reply without one.
        QTest::newRow("array 409") << 409 << QByteArray("[]") << QByteArray("application/json") << "SERVER_ERROR"
                                   << "" << en.couldNotSave();
    }

    void malformedBackendRepliesEndInAClearError()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, safe);
        signIn();
        m_backend->failWith(QStringLiteral("/secure/echo"), status, body, contentType);
        const ApiRequestError e = failureOf(client().get("/secure/echo"));
        const ApiException ex = ApiException::fromDioError(e);
        QCOMPARE(ex.code, code);
        // Where a row leaves the message open, the wording does not matter, but it must not be
        // blank.
        if (message.isEmpty())
            QVERIFY(!ex.message.isEmpty());
        else
            QCOMPARE(ex.message, message);
        QCOMPARE(ex.statusCode.value_or(0), status);
        // What the user reads is checked apart from ex.message, since the two differ in most of
        // these rows.
        QCOMPARE(failureText(Failure::fromApi(ex), kivoStrings()), safe);
    }
};

// As in other tests kept in a single .cpp, the moc include has to follow the class that it
// describes.
KIVO_TEST_MAIN(TestApiClient)
#include "tst_api_client.moc"
