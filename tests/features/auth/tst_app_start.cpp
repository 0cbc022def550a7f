/*
 * Turns a stored session into a signed-in or signed-out start state and checks how it got there. A
 * typical test fills the keyring, sets what the network probe and the backend will answer, runs
 * checkSession, then compares the state, the number of hits on /auth/refresh and what the keyring
 * still holds. Keyring entries and probe settings have to be in place before checkSession starts,
 * because the check reads them as it goes. A refresh can outlast the decision, so a test that
 * counts hits after a background refresh waits for backgroundIdle first. The token expiry tests
 * call SessionTokens directly and need neither backend nor keyring.
 */
#include "account_store.h"
#include "core/storage/hive_store_cache.h"
#include "features/auth/domain/session_tokens.h"
#include "session_env.h"
#include "support/test_main.h"

#include <QSignalSpy>

// The start decision over real HTTP against kivo-backend: token expiries, the background
// refresh, offline entry, the refused refresh, the legacy key and the watchdog.
class TestAppStart : public QObject {
    Q_OBJECT

    struct Seeded {
        // Goes into the stored user_data and is what /secure/echo must report back for a renewed
        // token.
        QString userId;
        QString storeId;
        // Unspent when the test begins. A renewal uses it up, so a test can tell that one happened
        // by finding another value in the keyring.
        QString refreshToken;
    };

    // Creates an owner with one store in the backend and issues a token pair for it. Nothing is
    // written to the keyring here: a test stores just the entries its case needs. The access token
    // of the pair is dropped, since tests make their own with the lifetime they want.
    static Seeded seed(SessionEnv &env)
    {
        const auto owner =
            env.backend.seedOwner(QStringLiteral("+237650000001"), QStringLiteral("1234"), {QStringLiteral("Shop A")});
        const auto tokens = BackendAccounts::issueTokens(env.backend.server(), owner.userId);
        return {owner.userId, owner.storeIds.first(), tokens.refreshToken};
    }

    // Whole seconds since the epoch, the unit of the "exp" member in a JWT, so offsets such as
    // now() - 600 can be used directly.
    static qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

private slots:
    // Separates three outcomes: an expiry that can be read, a token that simply has none, and a
    // token that is malformed. A wrong number of parts or an absent "exp" belongs to the second
    // group; a payload that cannot be decoded, or an "exp" that is no whole number, belongs to the
    // third.
    void expiryIsReadFromTheTokenPayload_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("jwt") << jwtWithExpiry(1700000000) << false << qint64(1700000000);
        QTest::newRow("no exp") << jwtWithExpiry(std::nullopt) << false << qint64(-1);
        // Without exactly three parts the text is not treated as a JWT, so the result is "no
        // expiry" and not an exception, although "def" is no JSON payload either.
        QTest::newRow("two parts") << QStringLiteral("abc.def") << false << qint64(-1);
        QTest::newRow("four parts") << QStringLiteral("a.b.c.d") << false << qint64(-1);
        // In the rows that throw, the expected value is not looked at; the 0 only fills the
        // column.
        QTest::newRow("not base64") << QStringLiteral("a.@@@.c") << true << qint64(0);
        QTest::newRow("not json") << QStringLiteral("a.") + QString::fromLatin1(QByteArray("hello").toBase64()) + ".c"
                                  << true << qint64(0);
        QTest::newRow("exp as text")
            << QStringLiteral("a.") +
                   QString::fromLatin1(QByteArray(R"({"exp":"soon"})").toBase64(QByteArray::Base64UrlEncoding)) + ".c"
            << true << qint64(0);
        // A fractional expiry is refused, not rounded: 12.5 gives neither 12 nor 13.
        QTest::newRow("exp fractional")
            << QStringLiteral("a.") +
                   QString::fromLatin1(QByteArray(R"({"exp":12.5})").toBase64(QByteArray::Base64UrlEncoding)) + ".c"
            << true << qint64(0);
    }

    void expiryIsReadFromTheTokenPayload()
    {
        QFETCH(QString, token);
        QFETCH(bool, throws);
        QFETCH(qint64, expected);
        if (throws) {
            QVERIFY_THROWS_EXCEPTION(SessionTokens::MalformedToken, SessionTokens::extractExpiry(token));
            // The exception must not escape from isExpired. A token that cannot be read counts as
            // expired, which is what leads the start decision to try a refresh instead of failing.
            QVERIFY(SessionTokens::isExpired(token, now()));
            return;
        }
        const auto exp = SessionTokens::extractExpiry(token);
        // An absent expiry is folded to -1 so one comparison covers both kinds of row; the real
        // expiry in the table is positive and cannot collide with it.
        QCOMPARE(exp.value_or(-1), expected);
    }

    void expiryMargins()
    {
        // The clock is read once and passed to every call. Reading it again could move a token
        // across a margin between making it and testing it.
        const qint64 t = now();
        QVERIFY(SessionTokens::isExpired(jwtWithExpiry(t + 30), t)); // inside the 60 s margin
        // One second past the 60 s margin: 61 s ahead is still valid, while 30 s ahead is already
        // treated as expired.
        QVERIFY(!SessionTokens::isExpired(jwtWithExpiry(t + 61), t));
        // These two lines place the default window between 1200 s and 7200 s without fixing its
        // exact length.
        QVERIFY(SessionTokens::willExpireWithin(jwtWithExpiry(t + 1200), t));
        QVERIFY(!SessionTokens::willExpireWithin(jwtWithExpiry(t + 7200), t));
        // With no expiry to compare, the token is taken as about to expire, so it gets renewed and
        // is not trusted for an unknown time.
        QVERIFY(SessionTokens::willExpireWithin(jwtWithExpiry(std::nullopt), t));
    }

    // The first six columns describe the situation and the last four the outcome. Rows that differ
    // in one input show which input decides: the two rows without a refresh attempt, for example,
    // differ in whether the link or the probe fails.
    void startDecision_data()
    {
        QTest::addColumn<QString>("access");   // "none", "+N"/"-N" seconds, "garbled", "twopart"
        QTest::addColumn<QString>("refresh");  // "none", "valid", "invalid"
        QTest::addColumn<bool>("local");       // "user_data" and "stores_data" stored
        QTest::addColumn<QString>("links");    // "ethernet" or "none"
        QTest::addColumn<bool>("reachable");   // probes answer
        QTest::addColumn<bool>("backendDown"); // the backend drops every connection
        QTest::addColumn<QString>("expected"); // "in" or "out"
        // An exact count while the backend answers, and a lower bound when it drops connections,
        // because a dropped request may be repeated.
        QTest::addColumn<int>("refreshHits");
        QTest::addColumn<bool>("accessReplaced");
        // False requires the stored session to be gone. True asks for no such check, which is why
        // the rows that end signed out with nothing to delete also carry true.
        QTest::addColumn<bool>("sessionKept");

        // 7200 s is beyond the renewal window, so the session enters without any refresh.
        QTest::newRow("well ahead") << "+7200"
                                    << "valid" << true << "ethernet" << true << false << "in" << 0 << false << true;
        // 1200 s is enough to enter with, yet short enough to renew. The entry does not depend on
        // the refresh, whose hit is counted once the background work is idle.
        QTest::newRow("within 1800 s: background refresh")
            << "+1200"
            << "valid" << true << "ethernet" << true << false << "in" << 1 << true << true;
        QTest::newRow("30 s ahead counts as expired")
            << "+30"
            << "valid" << true << "ethernet" << true << false << "in" << 1 << true << true;
        // A dropped connection says nothing about the refresh token, so the stored session
        // survives and the local data is enough to enter.
        QTest::newRow("expired, backend unreachable, local data: offline entry")
            << "-600"
            << "valid" << true << "ethernet" << true << true << "in" << 1 << false << true;
        QTest::newRow("expired, no link: no refresh attempt")
            << "-600"
            << "valid" << true << "none" << true << true << "in" << 0 << false << true;
        QTest::newRow("expired, probes silent: no refresh attempt")
            << "-600"
            << "valid" << true << "ethernet" << false << true << "in" << 0 << false << true;
        // A refusal is final, unlike an unreachable backend: the decision is "out" even though
        // local data is stored, and that data is removed as well.
        QTest::newRow("expired, refresh refused: signed out")
            << "-600"
            << "invalid" << true << "ethernet" << true << false << "out" << 1 << false << false;
        QTest::newRow("garbled token refreshed")
            << "garbled"
            << "valid" << true << "ethernet" << true << false << "in" << 1 << true << true;
        // Local data is left out here, so the entry rests on the tokens and the refresh alone.
        QTest::newRow("two-part token refreshed")
            << "twopart"
            << "valid" << false << "ethernet" << true << false << "in" << 1 << true << true;
        // User and store data suffice without any token, even with no network at all.
        QTest::newRow("no token, local data")
            << "none"
            << "none" << true << "none" << false << false << "in" << 0 << false << true;
        QTest::newRow("expired, nothing else")
            << "-600"
            << "none" << false << "ethernet" << true << false << "out" << 0 << false << true;
        QTest::newRow("no session at all")
            << "none"
            << "none" << false << "ethernet" << true << false << "out" << 0 << false << true;
    }

    // Builds the situation from the row, runs one check to its end and compares the outcome. For a
    // replaced token it also sends a real request, since a new string in the keyring does not
    // prove that the backend accepts it.
    void startDecision()
    {
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(bool, local);
        QFETCH(QString, links);
        QFETCH(bool, reachable);
        QFETCH(bool, backendDown);
        QFETCH(QString, expected);
        QFETCH(int, refreshHits);
        QFETCH(bool, accessReplaced);
        QFETCH(bool, sessionKept);

        SessionEnv env;
        const Seeded s = seed(env);
        QString token;
        // Three parts, so the part count is right and the failure comes from decoding the middle
        // one. The two-part token below fails earlier, on the count.
        if (access == QLatin1String("garbled"))
            token = QStringLiteral("eyJhbGciOi.!!!not-base64!!!.sig");
        else if (access == QLatin1String("twopart"))
            token = QStringLiteral("header.payload");
        else if (access != QLatin1String("none"))
            token = BackendAccounts::issueTokens(env.backend.server(), s.userId, access.toLongLong()).accessToken;
        // For "none" the key stays absent; an empty string is not stored in its place.
        if (!token.isEmpty())
            env.store(QStringLiteral("access_token"), token);
        if (refresh == QLatin1String("valid"))
            env.store(QStringLiteral("refresh_token"), s.refreshToken);
        else if (refresh == QLatin1String("invalid"))
            env.store(QStringLiteral("refresh_token"), QStringLiteral("revoked-or-forged"));
        if (local) {
            env.store(QStringLiteral("user_data"), QStringLiteral(R"({"id":"%1","role":"owner"})").arg(s.userId));
            env.store(QStringLiteral("stores_data"), QStringLiteral(R"([{"id":"%1","name":"Shop A"}])").arg(s.storeId));
        }
        env.probe->links = {links};
        env.probe->reachable = reachable;
        // The store list is dropped too, otherwise the background store refresh could still reach
        // the backend in a row that is meant to have none.
        if (backendDown) {
            env.backend.drop(QStringLiteral("/auth/refresh"));
            env.backend.drop(QStringLiteral("/stores/mine"));
        }

        // Connected after the setup, so the count below covers this one check only.
        QSignalSpy spy(env.appStart.get(), &StateHolderBase::stateChanged);
        awaitTask(env.appStart->checkSession());
        QVERIFY(!env.appStart->isChecking());
        // checkSession returns with the decision while a renewal may still be running. Counting
        // hits or reading the keyring before this point could miss it.
        QTRY_VERIFY(env.appStart->backgroundIdle());
        QCOMPARE(env.appStart->state().status,
                 expected == QLatin1String("in") ? AppStartStatus::authenticated : AppStartStatus::unauthenticated);
        QCOMPARE(spy.count(), 2); // loading, then the outcome
        const int hits = env.backend.server().hits(QStringLiteral("/auth/refresh"));
        if (backendDown && refreshHits > 0)
            QVERIFY2(hits >= refreshHits, qPrintable(QString::number(hits))); // a dropped request may be sent again
        else
            QCOMPARE(hits, refreshHits);
        const auto storedAccess = env.stored(QStringLiteral("access_token"));
        if (accessReplaced) {
            // A fresh token from the backend, which the backend accepts.
            QVERIFY(storedAccess.has_value());
            QVERIFY(*storedAccess != token);
            env.backend.server().clearFaults();
            const ApiResponse echo = awaitTask(env.api->client().get(QStringLiteral("/secure/echo")));
            QCOMPARE(echo.payload().toObject().value(QStringLiteral("userId")).toString(), s.userId);
            // An unchanged count shows that the stored token was accepted as it is. A rejected one
            // would have been renewed on the way and the echo would still have succeeded.
            QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/refresh")), refreshHits); // no further refresh
        }
        if (!sessionKept) {
            QVERIFY(!storedAccess.has_value());
            QVERIFY(!env.stored(QStringLiteral("user_data")).has_value());
            QVERIFY(env.storeBloc->state().is<StoreInitial>());
        } else if (expected == QLatin1String("in") && local) {
            // The stores are back in StoreBloc before the first screen.
            QCOMPARE(env.storeBloc->state().currentStore().value_or(StoreModel{}).id, s.storeId);
        }
    }

    // Refresh tokens are good for one renewal. A request that meets an expired access token
    // renews the session too; whichever renewal comes first, the start decision keeps the
    // session and both end with the same valid pair.
    void aRenewalByARequestKeepsTheSession_data()
    {
        QTest::addColumn<bool>("requestFirst"); // the request's renewal ends before the start's begins
        QTest::addColumn<int>("refreshHits");
        // Two hits: the request spends the refresh token first, then the start sends the same
        // token it had already read. That second attempt must not be taken as a refused session,
        // because the keyring holds a newer pair by then.
        QTest::newRow("a request renewed it while the start looked for a network") << true << 2;
        // One hit: the request waits for the renewal already under way and does not send its own
        // with the same token.
        QTest::newRow("a request needs a renewal while the start's is under way") << false << 1;
    }

    void aRenewalByARequestKeepsTheSession()
    {
        QFETCH(bool, requestFirst);
        QFETCH(int, refreshHits);

        SessionEnv env;
        const Seeded s = seed(env);
        const QString expired = BackendAccounts::issueTokens(env.backend.server(), s.userId, -600).accessToken;
        env.store(QStringLiteral("access_token"), expired);
        env.store(QStringLiteral("refresh_token"), s.refreshToken);
        env.store(QStringLiteral("user_data"), QStringLiteral(R"({"id":"%1","role":"owner"})").arg(s.userId));
        env.store(QStringLiteral("stores_data"), QStringLiteral(R"([{"id":"%1","name":"Shop A"}])").arg(s.storeId));
        // Hits are counted from here on, so the setup cannot add to them.
        env.backend.server().clearLog();

        bool requestDone = false;
        // Forces the order of the two renewals. In the first case the link query stays unanswered
        // until the request is done; in the second the first refresh reply is held for 400 ms,
        // which leaves time to send the request meanwhile. The flag is captured by reference and
        // therefore has to outlive the check.
        if (requestFirst)
            env.probe->linksWhen = [&requestDone] { return requestDone; };
        else
            env.backend.delay(QStringLiteral("/auth/refresh"), 400, 1);
        // Started but not awaited: the check has to be suspended half-way while the request runs.
        auto check = env.appStart->checkSession();
        if (requestFirst)
            QTRY_VERIFY(env.probe->linkQueries > 0); // the start has read the refresh token
        else
            QTRY_COMPARE(env.backend.server().hits(QStringLiteral("/auth/refresh")), 1);

        // The request meets a 401, renews, and is repeated with the new token.
        const ApiResponse echo = awaitTask(env.api->client().get(QStringLiteral("/secure/echo")));
        QCOMPARE(echo.payload().toObject().value(QStringLiteral("userId")).toString(), s.userId);
        // Lets the link query answer. It has to be set before the check is awaited, since in the
        // first case the check is waiting for it.
        requestDone = true;
        awaitTask(std::move(check));
        QTRY_VERIFY(env.appStart->backgroundIdle());

        QCOMPARE(env.appStart->state().status, AppStartStatus::authenticated);
        QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/refresh")), refreshHits);
        QVERIFY(env.stored(QStringLiteral("user_data")).has_value());
        const QString access = env.stored(QStringLiteral("access_token")).value_or(QString());
        QVERIFY(!access.isEmpty() && access != expired);
        // Falling back to the old token makes an absent key fail the comparison too, so this
        // covers both "was replaced" and "is still there".
        QVERIFY(env.stored(QStringLiteral("refresh_token")).value_or(s.refreshToken) != s.refreshToken);
        // The kept pair is the server's current one: a request goes through without renewing.
        const ApiResponse again = awaitTask(env.api->client().get(QStringLiteral("/secure/echo")));
        QCOMPARE(again.payload().toObject().value(QStringLiteral("userId")).toString(), s.userId);
        QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/refresh")), refreshHits);
    }

    // The older key names "token" and "refreshToken" are read when the current ones are absent.
    // The access token is copied without its surrounding spaces, and with 7200 s left no renewal
    // is due, so the refresh count stays at zero.
    void aLegacyTokenIsCarriedOver()
    {
        SessionEnv env;
        const Seeded s = seed(env);
        const QString token = BackendAccounts::issueTokens(env.backend.server(), s.userId, 7200).accessToken;
        env.store(QStringLiteral("token"), QStringLiteral(" ") + token + QStringLiteral(" "));
        env.store(QStringLiteral("refreshToken"), s.refreshToken);
        awaitTask(env.appStart->checkSession());
        QVERIFY(env.appStart->state().isAuthenticated());
        QCOMPARE(env.stored(QStringLiteral("access_token")).value_or(QString()), token);
        QCOMPARE(env.stored(QStringLiteral("refresh_token")).value_or(QString()), s.refreshToken);
        QVERIFY(env.stored(QStringLiteral("token")).has_value()); // the legacy key keeps its value
        QTRY_VERIFY(env.appStart->backgroundIdle());
        QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/refresh")), 0);
    }

    void storesComeBackFromStoresDataWhenTheCacheIsEmpty()
    {
        SessionEnv env;
        // The trailing 7 is no store object. It is skipped and the two real entries are kept, so
        // one bad element does not cost the whole list.
        env.store(QStringLiteral("stores_data"),
                  QStringLiteral(R"([{"id":"s1","name":"A"},{"id":"s2","name":"B"},7])"));
        // Picks the second store on purpose: falling back to the first entry would give s1 and
        // fail the check below.
        HiveStoreCache::saveLastActiveStoreId(QStringLiteral("s2"));
        env.probe->links = {QStringLiteral("none")};
        awaitTask(env.appStart->checkSession());
        QVERIFY(env.appStart->state().isAuthenticated());
        QCOMPARE(HiveStoreCache::getStores().size(), 2);
        QCOMPARE(env.storeBloc->state().stores().size(), 2);
        QCOMPARE(env.storeBloc->state().currentStore()->id, QStringLiteral("s2"));
        QCOMPARE(env.probe->connectAttempts, 0); // no token: no network question
    }

    // The stored employee id is replaced for a salesperson with an id, removed when the user data
    // is readable but gives no such id, and left alone when the user data cannot be interpreted.
    void employeeIdentityFollowsTheStoredUser_data()
    {
        QTest::addColumn<QString>("userData");
        QTest::addColumn<QString>("expectedEmployee"); // "-" none, "=" unchanged
        QTest::newRow("salesperson") << R"({"id":"e-7","role":"salesperson"})"
                                     << "e-7";
        QTest::newRow("owner") << R"({"id":"o-1","role":"owner"})"
                               << "-";
        QTest::newRow("salesperson without id") << R"({"role":"salesperson"})"
                                                << "-";
        QTest::newRow("role not text") << R"({"id":"e-7","role":5})"
                                       << "=";
        QTest::newRow("garbled") << "{oops"
                                 << "=";
    }

    void employeeIdentityFollowsTheStoredUser()
    {
        QFETCH(QString, userData);
        QFETCH(QString, expectedEmployee);
        SessionEnv env;
        // A value planted beforehand makes the three results distinguishable: replaced, removed or
        // untouched.
        env.store(QStringLiteral("employee_id"), QStringLiteral("previous"));
        env.store(QStringLiteral("user_data"), userData);
        env.probe->links = {QStringLiteral("none")};
        awaitTask(env.appStart->checkSession());
        QVERIFY(env.appStart->state().isAuthenticated()); // local data lets the user in
        const auto employee = env.stored(QStringLiteral("employee_id"));
        if (expectedEmployee == QLatin1String("-")) {
            QVERIFY(!employee.has_value());
        } else if (expectedEmployee == QLatin1String("=")) {
            QCOMPARE(employee.value_or(QString()), QStringLiteral("previous"));
        } else {
            QCOMPARE(employee.value_or(QString()), expectedEmployee);
        }
    }

    void aSecondCheckWhileOneRunsDoesNothing()
    {
        SessionEnv env;
        const Seeded s = seed(env);
        env.store(QStringLiteral("access_token"), jwtWithExpiry(now() - 600));
        env.store(QStringLiteral("refresh_token"), s.refreshToken);
        // Keeps the first check waiting for 300 ms, long enough for the second call to fall inside
        // it.
        env.backend.delay(QStringLiteral("/auth/refresh"), 300);
        QSignalSpy spy(env.appStart.get(), &StateHolderBase::stateChanged);
        auto first = env.appStart->checkSession();
        QVERIFY(env.appStart->isChecking());
        awaitTask(env.appStart->checkSession()); // returns at once
        QVERIFY(env.appStart->state().isLoading());
        awaitTask(std::move(first));
        QVERIFY(env.appStart->state().isAuthenticated());
        // Loading and the outcome, both from the first check. The second call emits nothing and
        // sends no refresh of its own.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/refresh")), 1);
    }

    void aHangingRefreshEndsAtItsTimeLimit()
    {
        SessionEnv env;
        const Seeded s = seed(env);
        env.store(QStringLiteral("access_token"), jwtWithExpiry(now() - 600));
        env.store(QStringLiteral("refresh_token"), s.refreshToken);
        // Later than the limit by 1.5 s, so the decision cannot be using the reply. The wait below
        // is raised to 8 s to leave room for the limit to pass.
        env.backend.delay(QStringLiteral("/auth/refresh"), 4500); // past the 3 s limit
        // The session enters on the stored tokens when the refresh does not answer in time.
        awaitTask(env.appStart->checkSession(), std::chrono::seconds(8));
        QVERIFY(env.appStart->state().isAuthenticated());
        // The late refresh still lands, and the store refresh waiting on it ends.
        QTRY_VERIFY_WITH_TIMEOUT(env.appStart->backgroundIdle(), 30000);
    }

    // Two equal states in a row are both announced: the two markAuthenticated calls count as two
    // emissions, and markUnauthenticated makes three. A listener must not expect repeated states
    // to be merged.
    void everyEmissionReachesTheListeners()
    {
        SessionEnv env;
        QSignalSpy spy(env.appStart.get(), &StateHolderBase::stateChanged);
        env.appStart->markAuthenticated();
        env.appStart->markAuthenticated();
        env.appStart->markUnauthenticated();
        QCOMPARE(spy.count(), 3);
        // Once decided, the emergency path does nothing.
        awaitTask(env.appStart->emergencyComplete());
        QCOMPARE(spy.count(), 3);
    }

    void watchdogForcesADecisionThatHangs()
    {
        SessionEnv env;
        const Seeded s = seed(env);
        env.store(QStringLiteral("access_token"), jwtWithExpiry(now() - 600));
        env.store(QStringLiteral("refresh_token"), s.refreshToken);
        // With an expired token the decision depends on the network question, so a hanging probe
        // holds the whole check open.
        env.probe->hang = true; // the probe waits for its whole time limit
        auto check = env.appStart->checkSession();
        QVERIFY(env.appStart->state().isLoading());
        // 20 ms is far less than the probe takes, so the watchdog goes first. It works on a plain
        // pointer to the start state; being declared after env, it is destroyed before it.
        AppStartWatchdog watchdog(env.appStart.get(), std::chrono::milliseconds(20));
        QTRY_VERIFY(watchdog.fired());
        QTRY_VERIFY(env.appStart->state().isAuthenticated()); // tokens are stored
        // The slow check still ends with its own outcome (no network, no local data), and
        // the later emission wins.
        awaitTask(std::move(check));
        QVERIFY(env.appStart->state().isUnauthenticated());
    }

    void watchdogStaysQuietAfterADecision()
    {
        SessionEnv env;
        // (A limit well above what reading an empty keyring takes on a busy machine.)
        AppStartWatchdog watchdog(env.appStart.get(), std::chrono::seconds(5));
        // Active from construction, before any check has begun, so a start that never reaches
        // checkSession is covered as well.
        QVERIFY(watchdog.active());
        awaitTask(env.appStart->checkSession()); // nothing stored: decided at once
        QVERIFY(env.appStart->state().isUnauthenticated());
        // The decision stopped the watchdog: it can no longer fire.
        QVERIFY(!watchdog.active());
        QVERIFY(!watchdog.fired());
    }

    // Counterpart of the watchdog case above: the emergency path enters when tokens are stored and
    // signs out when there is nothing to enter with.
    void emergencyWithoutAnythingStoredSignsOut()
    {
        SessionEnv env;
        QVERIFY(env.appStart->state().isLoading());
        awaitTask(env.appStart->emergencyComplete());
        QVERIFY(env.appStart->state().isUnauthenticated());
    }

    void aRefusingKeyringEndsSignedOut()
    {
        auto keyring = std::make_shared<RefusingStorage>(uniqueKeyringService());
        keyring->refuseAll = true;
        SessionEnv env(keyring);
        awaitTask(env.appStart->checkSession());
        QVERIFY(env.appStart->state().isUnauthenticated());
        // The running flag has to be cleared on the failure path too, since a check does nothing
        // while another counts as running.
        QVERIFY(!env.appStart->isChecking());
    }

    // A keyring that does not answer at start (a stopped daemon, a password prompt left open):
    // the decision ends signed out, as on any keyring failure, but nothing is deleted: the
    // stored session is whole, and the next start, with the keyring answering, enters.
    void aKeyringThatDoesNotAnswerKeepsTheStoredSession()
    {
        auto keyring = std::make_shared<RefusingStorage>(uniqueKeyringService());
        // The test keeps its own pointer to the keyring the environment uses, which lets it switch
        // refusal on and off while the session objects live on.
        SessionEnv env(keyring);
        const Seeded s = seed(env);
        const QString access = BackendAccounts::issueTokens(env.backend.server(), s.userId, 7200).accessToken;
        const QString user = QStringLiteral(R"({"id":"%1","role":"owner"})").arg(s.userId);
        env.store(QStringLiteral("access_token"), access);
        env.store(QStringLiteral("refresh_token"), s.refreshToken);
        env.store(QStringLiteral("user_data"), user);

        // Switched on only after the session was stored, as writing needs a keyring that answers.
        keyring->refuseAll = true;
        awaitTask(env.appStart->checkSession());
        QVERIFY(env.appStart->state().isUnauthenticated());
        // AuthBloc reads the keyring in its own check, so it has to pass the same trial: signed
        // out, but nothing deleted.
        env.send(AuthCheckRequested{});
        QVERIFY(env.bloc->state().is<AuthUnauthenticated>());
        keyring->refuseAll = false;

        // Compared as optionals, so a deleted key fails here and does not pass as an empty value.
        QCOMPARE(env.stored(QStringLiteral("access_token")), std::optional<QString>(access));
        QCOMPARE(env.stored(QStringLiteral("refresh_token")), std::optional<QString>(s.refreshToken));
        QCOMPARE(env.stored(QStringLiteral("user_data")), std::optional<QString>(user));
        awaitTask(env.appStart->checkSession());
        QVERIFY(env.appStart->state().isAuthenticated());
        QTRY_VERIFY(env.appStart->backgroundIdle());
    }
};

// The class declares Q_OBJECT in a source file, so the generated moc code is included after it.
// Without that include the meta-object would be undefined when linking.
KIVO_TEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
