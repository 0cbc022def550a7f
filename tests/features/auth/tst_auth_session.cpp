/*
 * Takes accounts through their whole life, from sign-up to deletion, and checks that every place
 * holding session data agrees. Events go into AuthBloc, which works through the repository against
 * the test backend; the tests then compare the bloc's state with the keyring, the start state, the
 * store cache and StoreBloc. StoreBloc gets its stores through landOnStores, so tests that need a
 * current store call it after signing in. Canned backend replies stand in for cases the real
 * routes do not produce. A few tests leave the bloc out and call the repository, the phone
 * verifier or the backend's database directly.
 */
#include "account_store.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/hive_store_cache.h"
#include "features/auth/data/backend_phone_verifier.h"
#include "features/auth/domain/session_tokens.h"
#include "features/auth/presentation/auth_signup_strings.h"
#include "session_env.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <SQLiteCpp/SQLiteCpp.h>

// Sign-up, sign-in, PIN reset, salesperson sign-in, profile, sign-out and account deletion
// through AuthBloc and AuthRepositoryImpl, over real HTTP against kivo-backend and with the
// real desktop keyring of the test session.
class TestAuthSession : public QObject {
    Q_OBJECT

    const QString ownerPhone = QStringLiteral("+237650000001");

    // An absent key, broken JSON and JSON that is no object all give an empty object. A check on
    // one of its members then fails as a plain comparison, with no dereference of an empty
    // optional.
    static QJsonObject parse(const std::optional<QString> &text)
    {
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }
    // The same for arrays: whatever cannot be read has size 0, which fails the size checks that
    // use it.
    static QJsonArray parseArray(const std::optional<QString> &text)
    {
        return text ? QJsonDocument::fromJson(text->toUtf8()).array() : QJsonArray();
    }
    // What an English way-in screen shows for the bloc's refusal (a PIN sign-in's with
    // `afterPin`); empty when the state is no refusal.
    static QString shownRefusal(const AuthState &state, bool afterPin = false)
    {
        const auto *error = state.as<AuthError>();
        if (!error)
            return {};
        // English is fixed here, so the tests can compare whole sentences whatever the language of
        // the machine.
        const AuthSignupStrings s(AppLocalizations::english());
        return afterPin ? s.pinRefusal(error->failure) : s.refusal(error->failure);
    }

private slots:
    // ------------------------------------------------------------------ owner sign-in

    void ownerSignInStoresTheSessionAndEntersWithTheStores()
    {
        SessionEnv env;
        // Two stores, so that it is visible which one becomes current: the first.
        const auto owner = env.backend.seedOwner(ownerPhone, QStringLiteral("1234"),
                                                 {QStringLiteral("Shop A"), QStringLiteral("Shop B")});

        env.send(AuthLoginRequestEvent{ownerPhone});
        // The first step only reports on the number: it is known, not locked, and there are no
        // lock minutes. No session exists yet.
        QCOMPARE(env.bloc->state(), AuthState(AuthLoginRequestSuccess{ownerPhone, true, false, std::nullopt}));

        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        // Read completely before the next event is sent, since a later event replaces the state
        // this pointer was taken from.
        const auto *signedIn = env.bloc->state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        // The final state alone would not show that the loading state was passed through, so the
        // recorded states are searched for it.
        QVERIFY(env.authStates.contains(AuthState(AuthLoading{})));
        QCOMPARE(signedIn->user.value(QStringLiteral("id")).toString(), owner.userId);
        QCOMPARE(signedIn->stores.size(), 2);

        // The keyring holds the whole session.
        const auto access = env.stored(QStringLiteral("access_token"));
        // Three parts are the shape of a JWT. The test on the optional also protects the
        // dereference in the next line, as a failed QVERIFY leaves the function.
        QVERIFY(access && access->split(QLatin1Char('.')).size() == 3);
        QVERIFY(!SessionTokens::isExpired(*access, QDateTime::currentSecsSinceEpoch()));
        QVERIFY(env.stored(QStringLiteral("refresh_token")).has_value());
        QCOMPARE(parse(env.stored(QStringLiteral("user_data"))).value(QStringLiteral("role")).toString(),
                 QStringLiteral("owner"));
        QCOMPARE(parseArray(env.stored(QStringLiteral("stores_data"))).size(), 2);
        // An owner has no employee id. An entry here would make the session look like a
        // salesperson's to whatever reads the key.
        QVERIFY(!env.stored(QStringLiteral("employee_id")).has_value());
        // The session the state names has the owner, and no employee.
        const std::optional<SessionMember> member = sessionMemberOf(env.bloc->state());
        QVERIFY(member && member->known);
        QCOMPARE(member->userId, std::optional<QString>(owner.userId));
        QCOMPARE(member->employeeId, std::nullopt);
        // The stock ledger's actor follows the employee id: empty for an owner, the seller's id in
        // the salesperson test further down.
        QVERIFY(!env.database->stockLedgerActorId().has_value());

        // The start state is authenticated and the store cache holds the list.
        QVERIFY(env.appStart->state().isAuthenticated());
        QCOMPARE(HiveStoreCache::getStores().size(), 2);
        // The first store of the list becomes the last active one, which is what a later start
        // uses to choose the current store.
        QCOMPARE(HiveStoreCache::getLastActiveStoreId().value_or(QString()), owner.storeIds.first());

        // The screen hands the stores to StoreBloc; requests then carry the current store.
        env.landOnStores();
        QCOMPARE(env.storeBloc->state().currentStore()->id, owner.storeIds.first());
        QCOMPARE(env.stored(QStringLiteral("current_store_id")).value_or(QString()), owner.storeIds.first());
        const ApiResponse echo = awaitTask(env.api->client().get(QStringLiteral("/secure/echo")));
        const QJsonObject echoed = echo.payload().toObject();
        QCOMPARE(echoed.value(QStringLiteral("userId")).toString(), owner.userId);
        // The echo returns the request headers under lower-case names. The store id was not passed
        // to this call; the client added it from the session.
        QCOMPARE(echoed.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-store-id")).toString(),
                 owner.storeIds.first());
    }

    void wrongPinsCountDownThenLockForFifteenMinutes()
    {
        SessionEnv env;
        env.backend.seedOwner(ownerPhone, QStringLiteral("1234"));
        // Five attempts are allowed. The first wrong PIN leaves 4, then 3, 2 and 1; the fifth,
        // after the loop, leaves 0 and brings the lock with its 15 minutes.
        for (int remaining = 4; remaining >= 1; --remaining) {
            env.send(AuthLoginEvent{ownerPhone, QStringLiteral("9999")});
            QCOMPARE(env.bloc->state(), AuthState(AuthLoginFailed{remaining, false, std::nullopt}));
        }
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("9999")});
        QCOMPARE(env.bloc->state(), AuthState(AuthLoginFailed{0, true, 15}));
        // Locked: even the right PIN is refused, and nothing was stored.
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        // The same answer as for a wrong PIN, so the reply does not reveal that this PIN was the
        // right one.
        QCOMPARE(env.bloc->state(), AuthState(AuthLoginFailed{0, true, 15}));
        QVERIFY(!env.stored(QStringLiteral("access_token")).has_value());
        QVERIFY(!env.appStart->state().isAuthenticated());
        // The first login step reports the lock with its minutes.
        env.send(AuthLoginRequestEvent{ownerPhone});
        const auto *answer = env.bloc->state().as<AuthLoginRequestSuccess>();
        QVERIFY(answer);
        // The lock is also reported in the step before the PIN, which lets a screen announce it
        // without asking for a PIN first.
        QVERIFY(answer->exists && answer->locked);
        QCOMPARE(answer->lockMinutes, std::optional<int>(15));
    }

    // Two kinds of outcome: "failed" is an answer about the PIN, with attempts or a lock, and
    // "error" is everything that cannot be read as such an answer. The count and lock columns
    // matter only for "failed".
    void loginErrorBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expectedKind"); // "failed" or "error"
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("minutes"); // -1: none

        QTest::newRow("wrong pin with count")
            << 401 << QByteArray(R"({"error":{"code":"WRONG_PIN","message":"Wrong PIN","attemptsRemaining":2}})")
            << QByteArray("application/json") << "failed" << 2 << false << -1;
        // With no count in the reply the remaining attempts become 0, yet the account is not shown
        // as locked: the two values are independent.
        QTest::newRow("wrong pin without count")
            << 401 << QByteArray(R"({"error":{"code":"WRONG_PIN","message":"Wrong PIN"}})")
            << QByteArray("application/json") << "failed" << 0 << false << -1;
        // A lock reported without a duration is given 15 minutes, while the 7 in the next row is
        // taken from the reply.
        QTest::newRow("locked without minutes")
            << 423 << QByteArray(R"({"error":{"code":"ACCOUNT_LOCKED","message":"Locked"}})")
            << QByteArray("application/json") << "failed" << 0 << true << 15;
        QTest::newRow("locked with minutes")
            << 423 << QByteArray(R"({"error":{"code":"ACCOUNT_LOCKED","message":"Locked","lockedMinutes":7}})")
            << QByteArray("application/json") << "failed" << 0 << true << 7;
        QTest::newRow("html error page") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                                         << QByteArray("text/html") << "error" << 0 << false << -1;
        // A success status is not enough. A 200 whose body is a web page, as a captive portal
        // might send, must not count as a sign-in.
        QTest::newRow("html success page") << 200 << QByteArray("<html><body>Welcome</body></html>")
                                           << QByteArray("text/html") << "error" << 0 << false << -1;
        // Valid JSON with a "data" member still fails when that member is an array, because the
        // session is read from an object.
        QTest::newRow("data not an object")
            << 200 << QByteArray(R"({"data":[1,2]})") << QByteArray("application/json") << "error" << 0 << false << -1;
    }

    void loginErrorBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expectedKind);
        QFETCH(int, attempts);
        QFETCH(bool, locked);
        QFETCH(int, minutes);
        SessionEnv env;
        // The canned reply replaces the route's own, so no account has to be seeded and the PIN is
        // not judged.
        env.backend.failWith(QStringLiteral("/auth/login"), status, body, contentType);
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        if (expectedKind == QLatin1String("failed")) {
            // The table cannot hold an empty optional, so -1 is turned back into "no minutes"
            // here.
            QCOMPARE(
                env.bloc->state(),
                AuthState(AuthLoginFailed{attempts, locked, minutes < 0 ? std::nullopt : std::optional<int>(minutes)}));
        } else {
            QVERIFY(env.bloc->state().is<AuthError>());
            const QString shown = shownRefusal(env.bloc->state(), true);
            QVERIFY(!shown.trimmed().isEmpty());
            // An angle bracket would mean that part of the reply body had reached the user as
            // text.
            QVERIFY2(!shown.contains(QLatin1Char('<')), qPrintable(shown));
        }
        // Applies to every row: whatever the reply, a sign-in that did not succeed leaves no token
        // behind and does not touch the start state.
        QVERIFY(!env.stored(QStringLiteral("access_token")).has_value());
        QVERIFY(!env.appStart->state().isAuthenticated());
    }

    void unreachableBackendGivesConnectionError()
    {
        auto storage = std::make_shared<SecureStorageService>(uniqueKeyringService());
        // Put together by hand, because this client needs an address where nothing answers and not
        // the running test backend. The keyring service name is unique, so no other test's entries
        // can be picked up.
        auto api = std::make_shared<ApiClient>(storage, unreachableBaseUrl());
        AuthRepositoryImpl repo(api);
        const auto result = awaitTask(repo.login(ownerPhone, QStringLiteral("1234")));
        QVERIFY(!result);
        // A failure to connect has its own code, which keeps it apart from the codes a server
        // sends in its replies.
        QCOMPARE(result.error().code, QStringLiteral("CONNECTION_ERROR"));
        QVERIFY(!result.error().message.isEmpty());
    }

    // The verifier's failure names the case; the sentence is the screen's, in the screen's
    // language, so no sentence comes back when the service was not reached.
    void anUnreachableVerifierNamesTheCaseWithoutASentence()
    {
        BackendPhoneVerifier verifier(unreachableBaseUrl());
        const auto sent = awaitTask(verifier.sendCode(QStringLiteral("+237670000009")));
        QVERIFY(!sent);
        // An empty message with both flags off is how "not reached" is told apart from a refusal
        // by the service, which sets serviceError and brings a sentence.
        QCOMPARE(sent.error(), (PhoneVerifier::Failure{QString(), false, false}));
        // No such verification was ever started, but that cannot matter: the request does not
        // arrive, so the result equals the one for sending a code.
        const auto checked = awaitTask(verifier.verifyCode(QStringLiteral("gone"), QStringLiteral("123456")));
        QVERIFY(!checked);
        QCOMPARE(checked.error(), (PhoneVerifier::Failure{QString(), false, false}));
    }

    void unknownNumberShowsTheServerMessage()
    {
        // An unknown number is no error in the first step, which simply answers that it does not
        // exist. Only the sign-in itself fails, with USER_NOT_FOUND.
        SessionEnv env;
        env.send(AuthLoginRequestEvent{QStringLiteral("+237699999999")});
        QCOMPARE(env.bloc->state(),
                 AuthState(AuthLoginRequestSuccess{QStringLiteral("+237699999999"), false, false, {}}));
        env.send(AuthLoginEvent{QStringLiteral("+237699999999"), QStringLiteral("1234")});
        QVERIFY(env.bloc->state().is<AuthError>());
        QCOMPARE(env.bloc->state().as<AuthError>()->failure.code, QStringLiteral("USER_NOT_FOUND"));
        QCOMPARE(shownRefusal(env.bloc->state(), true), QStringLiteral("No account uses this number."));
    }

    // ------------------------------------------------------------------ sign-up

    void signUpEndToEndWithTheDevelopmentCode()
    {
        // The steps depend on each other: a sent code gives a verification id, id and code give a
        // proof, the proof gives a setup token, the token and a PIN give a second token, and that
        // one completes the account. Each result is the input of the next step, so none can be
        // left out or swapped.
        SessionEnv env;
        BackendPhoneVerifier verifier(env.backend.baseUrl());
        const QString phone = QStringLiteral("+237670000002");

        // The bloc takes the national number and the country code separately, while the verifier
        // and the sign-in use the joined form +237670000002.
        env.send(AuthCheckPhoneEvent{QStringLiteral("670000002"), QStringLiteral("+237")});
        QCOMPARE(env.bloc->state(), AuthState(AuthPhoneAvailable{QStringLiteral("670000002"), QStringLiteral("+237")}));
        env.send(AuthPhoneSubmitted{QStringLiteral("670000002"), QStringLiteral("+237")});
        QCOMPARE(env.bloc->state(),
                 AuthState(AuthSignupProgress{QStringLiteral("670000002"), QStringLiteral("+237"), 1}));

        // The backend "sends" the code: in development mode it is printed and kept.
        const auto sent = awaitTask(verifier.sendCode(phone));
        QVERIFY(sent.has_value());
        const auto code = env.backend.verificationCode(phone);
        // The length check also guards the dereferences of the code below.
        QVERIFY(code && code->size() == 6);

        // A wrong code is refused by the service; the right one yields a proof.
        const QString wrong = *code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        // A wrong guess does not end the verification: the same id is used again below with the
        // right code and still succeeds.
        const auto refused = awaitTask(verifier.verifyCode(sent->verificationId, wrong));
        QVERIFY(!refused);
        QVERIFY(refused.error().serviceError);
        QCOMPARE(refused.error().message, QStringLiteral("The code is not correct."));
        const auto proof = awaitTask(verifier.verifyCode(sent->verificationId, *code));
        QVERIFY(proof.has_value());

        env.send(AuthVerifyPhoneEvent{*proof});
        QVERIFY(env.bloc->state().is<AuthPhoneVerified>());
        // Copied out of the state, because the next event replaces it and the token is needed
        // after that.
        const QString setupToken = env.bloc->state().as<AuthPhoneVerified>()->setupToken;
        QVERIFY(!setupToken.isEmpty());
        // A proof works once.
        env.send(AuthVerifyPhoneEvent{*proof});
        QVERIFY(env.bloc->state().is<AuthError>());

        // The token from the first proof still works, although reusing that proof has just put the
        // bloc into an error state.
        env.send(AuthSetPinEvent{setupToken, QStringLiteral("2580")});
        QVERIFY(env.bloc->state().is<AuthPinSet>());
        const QString pinToken = env.bloc->state().as<AuthPinSet>()->setupToken;
        QVERIFY(!pinToken.isEmpty());

        // The log is emptied so that it holds only the completing request when it is examined
        // below.
        env.backend.server().clearLog();
        env.send(AuthCompleteSetupEvent{pinToken, QStringLiteral("Ama Mensah"), QStringLiteral("ama@example.cm"),
                                        QStringLiteral("grocery"), QStringLiteral("Ama Shop"), QStringLiteral("Douala"),
                                        QStringLiteral("  ref12 ")});
        const auto *signedIn = env.bloc->state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        QCOMPARE(signedIn->user.value(QStringLiteral("fullName")).toString(), QStringLiteral("Ama Mensah"));
        QCOMPARE(signedIn->stores.size(), 1);
        const QJsonObject store = signedIn->stores.first().toObject();
        QCOMPARE(store.value(QStringLiteral("name")).toString(), QStringLiteral("Ama Shop"));
        QCOMPARE(store.value(QStringLiteral("category")).toString(), QStringLiteral("grocery"));
        QCOMPARE(store.value(QStringLiteral("city")).toString(), QStringLiteral("Douala"));
        // Completing the sign-up signs the owner in and makes the new store current at once,
        // without a visit to the store screen.
        QCOMPARE(env.stored(QStringLiteral("current_store_id")).value_or(QString()),
                 store.value(QStringLiteral("id")).toString());
        QVERIFY(env.appStart->state().isAuthenticated());

        // What reached the backend: every member, the referral code trimmed and upper-cased.
        const auto &log = env.backend.server().requests();
        QCOMPARE(log.size(), 1);
        const QJsonObject sentBody = QJsonDocument::fromJson(log.first().body).object();
        QCOMPARE(sentBody.value(QStringLiteral("referralCode")).toString(), QStringLiteral("REF12"));
        QCOMPARE(sentBody.value(QStringLiteral("email")).toString(), QStringLiteral("ama@example.cm"));
        QCOMPARE(sentBody.value(QStringLiteral("storeCity")).toString(), QStringLiteral("Douala"));
        // No session exists at this point. The setup token in the body identifies the caller, so
        // no bearer may be sent.
        QVERIFY(log.first().header("Authorization").isEmpty());

        // The owner can sign in with the new PIN afterwards.
        env.send(AuthLoginEvent{phone, QStringLiteral("2580")});
        QVERIFY(env.bloc->state().is<AuthAuthenticated>());
        // And the number is now taken.
        env.send(AuthCheckPhoneEvent{QStringLiteral("670000002"), QStringLiteral("+237")});
        // The same event that gave "available" at the start of this test now gives a conflict,
        // since the account exists.
        QCOMPARE(env.bloc->state(), AuthState(AuthError{Failure::of(
                                        FailureKind::conflict, QString::fromLatin1(AuthError::kNumberRegistered))}));
        QCOMPARE(shownRefusal(env.bloc->state()),
                 QStringLiteral("This number already has an account. Sign in instead."));
    }

    // The body is compared byte for byte. QJsonObject writes its members sorted by key, so a body
    // built that way would start with "email" and not with "setupToken"; anyone changing the
    // builder has to keep the order itself.
    void completeSetupBodyKeepsItsMemberOrder_data()
    {
        QTest::addColumn<QString>("referral");
        QTest::addColumn<bool>("hasEmail");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("referral trimmed and upper-cased")
            << QStringLiteral("  ab12c ") << true
            << QByteArray(R"({"setupToken":"t","fullName":"Ama","email":"a@b.cm","storeCategory":"grocery",)"
                          R"("storeName":"Shop","storeCity":"Douala","referralCode":"AB12C"})");
        // The two optional members differ: an absent e-mail is written as null, while a referral
        // code that is blank after trimming is left out altogether.
        QTest::newRow("blank referral, no e-mail")
            << QStringLiteral("   ") << false
            << QByteArray(R"({"setupToken":"t","fullName":"Ama","email":null,"storeCategory":"grocery",)"
                          R"("storeName":"Shop","storeCity":"Douala"})");
    }

    void completeSetupBodyKeepsItsMemberOrder()
    {
        QFETCH(QString, referral);
        QFETCH(bool, hasEmail);
        QFETCH(QByteArray, expected);
        // Filled by position, so the values have to follow the order in which the struct declares
        // its members.
        CompleteSetupRequest r{QStringLiteral("t"),
                               QStringLiteral("Ama"),
                               hasEmail ? std::optional<QString>(QStringLiteral("a@b.cm")) : std::nullopt,
                               QStringLiteral("grocery"),
                               QStringLiteral("Shop"),
                               QStringLiteral("Douala"),
                               referral};
        QCOMPARE(AuthRepositoryImpl::completeSetupJson(r), expected);
    }

    void signUpStepsRefuseBadInput()
    {
        // One environment serves all the cases. The steps are sent directly, without those before
        // them, so each refusal comes from the step itself and not from an earlier one.
        SessionEnv env;
        // A forged or used setup token.
        env.send(AuthSetPinEvent{QStringLiteral("not-a-token"), QStringLiteral("1234")});
        QCOMPARE(shownRefusal(env.bloc->state()), BootstrapStrings{}.couldNotSave());
        env.send(AuthCompleteSetupEvent{QStringLiteral("forged"),
                                        QStringLiteral("A"),
                                        {},
                                        QStringLiteral("general"),
                                        QStringLiteral("S"),
                                        QStringLiteral("C"),
                                        {}});
        QVERIFY(env.bloc->state().is<AuthError>());
        // A refused completion must not leave a token that a later start would take for a session.
        QVERIFY(!env.stored(QStringLiteral("access_token")).has_value());
        // A set-PIN reply without a token.
        env.backend.failWith(QStringLiteral("/auth/set-pin"), 200, R"({"data":{}})");
        env.send(AuthSetPinEvent{QStringLiteral("t"), QStringLiteral("1234")});
        // The reply was a 200, but the next step cannot go on without a token, so its absence
        // counts as a failure of the sign-up.
        QCOMPARE(shownRefusal(env.bloc->state()), QStringLiteral("Could not start sign up. Try again."));
        // A completion answered without "data".
        env.backend.failWith(QStringLiteral("/auth/complete-setup"), 200, R"({"ok":true})");
        env.send(AuthCompleteSetupEvent{QStringLiteral("t"),
                                        QStringLiteral("A"),
                                        {},
                                        QStringLiteral("general"),
                                        QStringLiteral("S"),
                                        QStringLiteral("C"),
                                        {}});
        // A success status without the expected content is classed as a server failure and shown
        // with the general sentence, as there is no code to choose a better one by.
        QCOMPARE(env.bloc->state(), AuthState(AuthError{Failure::of(FailureKind::server)}));
        QCOMPARE(shownRefusal(env.bloc->state()), BootstrapStrings{}.somethingWentWrong());
        // Sending a code to a number that is not in international form.
        BackendPhoneVerifier verifier(env.backend.baseUrl());
        // The national form, without a plus sign and country code, is refused and no code is sent.
        QVERIFY(!awaitTask(verifier.sendCode(QStringLiteral("650000000"))));
        // An unknown verification handle.
        QVERIFY(!awaitTask(verifier.verifyCode(QStringLiteral("nope"), QStringLiteral("123456"))));
    }

    void pinResetThroughTheVerifiedPhone()
    {
        SessionEnv env;
        env.backend.seedOwner(ownerPhone, QStringLiteral("1234"));
        // Five wrong PINs reach the limit, so the reset is tried on a locked account and has to
        // lift the lock as well as change the PIN.
        for (int i = 0; i < 5; ++i)
            env.send(AuthLoginEvent{ownerPhone, QStringLiteral("0000")}); // locked now
        BackendPhoneVerifier verifier(env.backend.baseUrl());
        const auto sent = awaitTask(verifier.sendCode(ownerPhone));
        QVERIFY(sent);
        // Reads the code straight from the backend, as the phone's owner would read it from the
        // message. The wrong PINs above do not prevent a code from being sent.
        const auto proof =
            awaitTask(verifier.verifyCode(sent->verificationId, *env.backend.verificationCode(ownerPhone)));
        QVERIFY(proof);
        env.send(AuthVerifyPhoneEvent{*proof});
        const auto *verified = env.bloc->state().as<AuthPhoneVerified>();
        QVERIFY(verified);
        // A reset token cannot start a sign-up for a number that has an account.
        const auto misuse = awaitTask(env.auth->setPin(verified->setupToken, QStringLiteral("5555")));
        // The same kind of token serves sign-up and reset, so the number decides what it may do:
        // where an account exists, setting a first PIN is refused.
        QVERIFY(!misuse);
        // It was spent by the refused use: verify again for the reset.
        const auto sent2 = awaitTask(verifier.sendCode(ownerPhone, sent->resendToken));
        // The second round needs its own code and its own verification id; the backend is asked
        // again because the earlier code belonged to the first.
        const auto proof2 =
            awaitTask(verifier.verifyCode(sent2->verificationId, *env.backend.verificationCode(ownerPhone)));
        env.send(AuthVerifyPhoneEvent{*proof2});
        env.send(AuthResetPinEvent{env.bloc->state().as<AuthPhoneVerified>()->setupToken, QStringLiteral("4321")});
        // The reset signs in by itself. The sign-in after it is there to prove that the new PIN is
        // in force and the account is open again.
        QVERIFY(env.bloc->state().is<AuthAuthenticated>());
        // The reset lifted the lock.
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("4321")});
        QVERIFY(env.bloc->state().is<AuthAuthenticated>());
    }

    // ------------------------------------------------------------------ salesperson

    void salespersonFirstSignInChoosesAPinAndCarriesPermissions()
    {
        // The seller starts with a PIN handed out by the shop and has to replace it before any
        // session exists. The test follows that change and then checks where the seller's identity
        // and permissions end up.
        SessionEnv env;
        const auto owner = env.backend.seedOwner(ownerPhone, QStringLiteral("1234"), {QStringLiteral("Shop A")},
                                                 QStringLiteral("Kofi Owner"));
        const QString email = QStringLiteral("ama@shop.cm");
        // Seeded with one permission, so that a granted and an absent one can be compared later,
        // and marked so that the first sign-in asks for an own PIN.
        const QString sellerId = env.backend.seedSalesperson(owner.storeIds.first(), email, QStringLiteral("1111"),
                                                             QJsonObject{{QStringLiteral("can_discount"), true}}, true);

        env.send(AuthSalespersonLookupEvent{email});
        // The lookup works before any sign-in and names the shop and its owner, so the seller can
        // see that the address leads to the right place.
        QCOMPARE(env.bloc->state(),
                 AuthState(AuthSalespersonFound{QStringLiteral("Shop A"), QStringLiteral("Kofi Owner"),
                                                owner.storeIds.first(), true, email}));
        env.send(AuthSalespersonLookupEvent{QStringLiteral("nobody@shop.cm")});
        QCOMPARE(env.bloc->state(), AuthState(AuthSalespersonNotFound{}));

        env.send(AuthSalespersonLoginEvent{email, QStringLiteral("1111")});
        const auto *change = env.bloc->state().as<AuthSalespersonRequiresPinChange>();
        QVERIFY(change && !change->firstLoginToken.isEmpty());
        // The handed-out PIN gives only a token for choosing a new one. Until that has happened
        // nothing is stored, so closing the app here leaves no session.
        QVERIFY(!env.stored(QStringLiteral("access_token")).has_value());

        env.send(AuthSalespersonSetPinEvent{change->firstLoginToken, QStringLiteral("2222")});
        const auto *signedIn = env.bloc->state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        QCOMPARE(signedIn->stores.size(), 1);
        // The counterpart to the owner's sign-in: the seller's id is in the keyring, in the
        // session member and in the stock ledger, and the three have to agree.
        QCOMPARE(env.stored(QStringLiteral("employee_id")).value_or(QString()), sellerId);
        QCOMPARE(sessionMemberOf(env.bloc->state()).value_or(SessionMember{}).employeeId,
                 std::optional<QString>(sellerId));
        QCOMPARE(env.database->stockLedgerActorId().value_or(QString()), sellerId);
        // The permissions arrive with the user but are looked up on the store. They must therefore
        // be in the stored list too, or a restart from the keyring would lose them.
        const QJsonArray storesData = parseArray(env.stored(QStringLiteral("stores_data")));
        QCOMPARE(storesData.size(), 1);
        QVERIFY(storesData.first()
                    .toObject()
                    .value(QStringLiteral("employeeSettings"))
                    .toObject()
                    .value(QStringLiteral("can_discount"))
                    .toBool());
        env.landOnStores();
        QVERIFY(env.storeBloc->state().currentStore()->hasPermission(QStringLiteral("can_discount")));
        // A permission that is not listed counts as not granted.
        QVERIFY(!env.storeBloc->state().currentStore()->hasPermission(QStringLiteral("can_refund")));

        // From now on the own PIN signs in directly; the handed-out one no longer does.
        env.send(AuthSalespersonLoginEvent{email, QStringLiteral("1111")});
        // The old PIN is now an ordinary wrong one: it uses up an attempt, 5 down to 4, and no
        // longer leads to the change of PIN.
        QCOMPARE(env.bloc->state(), AuthState(AuthLoginFailed{4, false, std::nullopt}));
        env.send(AuthSalespersonLoginEvent{email, QStringLiteral("2222")});
        QVERIFY(env.bloc->state().is<AuthAuthenticated>());
    }

    void permissionsAreMirroredOnlyIntoAStoreWithout()
    {
        // This store has no settings of its own, so the user's permissions are copied into it as
        // "employeeSettings". The reply is changed in place.
        QJsonObject reply{{QStringLiteral("user"), QJsonObject{{QStringLiteral("permissions"),
                                                                QJsonObject{{QStringLiteral("can_discount"), true}}}}},
                          {QStringLiteral("store"), QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")}}}};
        mirrorPermissionsIntoStore(reply);
        QCOMPARE(reply.value(QStringLiteral("store")).toObject().value(QStringLiteral("employeeSettings")).toObject(),
                 QJsonObject({{QStringLiteral("can_discount"), true}}));
        QJsonObject own{
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("can_discount"), true}}}}},
            {QStringLiteral("store"),
             QJsonObject{{QStringLiteral("employeeSettings"), QJsonObject{{QStringLiteral("can_swap"), true}}}}}};
        // Settings that are already there win as a whole. The two sets are not merged: can_swap
        // stays and can_discount is not added.
        mirrorPermissionsIntoStore(own);
        QCOMPARE(own.value(QStringLiteral("store")).toObject().value(QStringLiteral("employeeSettings")).toObject(),
                 QJsonObject({{QStringLiteral("can_swap"), true}}));
    }

    // ------------------------------------------------------------------ stored session

    void checkRequestedReadsTheStoredSession()
    {
        // Runs through less and less complete sessions on one environment. What decides is the
        // token: without one the result is signed out, with one it is signed in, even if the data
        // beside it is absent or unreadable.
        SessionEnv env;
        env.send(AuthCheckRequested{});
        QCOMPARE(env.bloc->state(), AuthState(AuthUnauthenticated{}));

        // Only a legacy "token": copied to "access_token"; no user data gives an empty user.
        env.store(QStringLiteral("token"), QStringLiteral("  legacy-token  "));
        env.store(QStringLiteral("stores_data"), QStringLiteral(R"([{"id":"s1","name":"A"}])"));
        env.send(AuthCheckRequested{});
        QCOMPARE(env.bloc->state(),
                 AuthState(AuthAuthenticated{QJsonObject(),
                                             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")},
                                                                    {QStringLiteral("name"), QStringLiteral("A")}}}}));
        // The copy is trimmed while the original keeps its spaces, so the older entry stays
        // exactly as it was found.
        QCOMPARE(env.stored(QStringLiteral("access_token")).value_or(QString()), QStringLiteral("legacy-token"));
        QCOMPARE(env.stored(QStringLiteral("token")).value_or(QString()), QStringLiteral("  legacy-token  "));

        // A garbled user_data gives an empty user and the stores are not read.
        env.store(QStringLiteral("user_data"), QStringLiteral("{not json"));
        env.send(AuthCheckRequested{});
        // stores_data is still in the keyring, yet the state has no stores: an unreadable user
        // stops the reading before it gets that far.
        QCOMPARE(env.bloc->state(), AuthState(AuthAuthenticated{}));
    }

    void theStartCheckOutlivesItsBloc()
    {
        // The window closes while the stored session is being read: the check ends quietly.
        SessionEnv env;
        env.store(QStringLiteral("access_token"), QStringLiteral("stored-token"));
        env.store(QStringLiteral("user_data"), QStringLiteral(R"({"id":"u1","role":"owner"})"));
        env.store(QStringLiteral("stores_data"), QStringLiteral(R"([{"id":"s1","name":"A"}])"));
        QSignalSpy states(env.bloc.get(), &StateHolderBase::stateChanged);
        // The order is the point of the test. The check is started and held as a task, then the
        // bloc is destroyed before the task is awaited, so the check resumes with its bloc gone
        // and must not touch it.
        auto check = env.bloc->add(AuthCheckRequested{});
        env.bloc.reset();
        awaitTask(std::move(check));
        // No state may be announced once the bloc is gone, and the entries that were being read
        // have to stay as they are.
        QCOMPARE(states.count(), 0);
        QCOMPARE(env.stored(QStringLiteral("access_token")).value_or(QString()), QStringLiteral("stored-token"));
    }

    void aRefusingKeyringLeavesNoHalfSession()
    {
        auto keyring = std::make_shared<RefusingStorage>(uniqueKeyringService());
        // Only one of the session's keys is refused. The sign-in itself succeeds on the server and
        // fails while it is being stored, which is the case that could leave some entries written
        // and others not.
        keyring->refusedKeys = {QStringLiteral("stores_data")};
        SessionEnv env(keyring);
        env.backend.seedOwner(ownerPhone, QStringLiteral("1234"));
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        QCOMPARE(env.bloc->state(), AuthState(AuthError{Failure::of(
                                        FailureKind::storage, QString::fromLatin1(AuthError::kStorageUnavailable))}));
        QCOMPARE(shownRefusal(env.bloc->state()), BootstrapStrings{}.storageUnavailable());
        // Every key of the session is checked, not just the refused one: a token without its user
        // and stores would look like a session at the next start.
        for (const QString &key : {QStringLiteral("access_token"), QStringLiteral("refresh_token"),
                                   QStringLiteral("user_data"), QStringLiteral("stores_data")})
            QVERIFY2(!env.stored(key).has_value(), qPrintable(key));
        QVERIFY(!env.appStart->state().isAuthenticated());

        // A keyring that refuses everything: the check ends signed out, not in a crash.
        keyring->refuseAll = true;
        env.send(AuthCheckRequested{});
        QCOMPARE(env.bloc->state(), AuthState(AuthUnauthenticated{}));
        // Signing out must also come to an end when the keyring does not cooperate, otherwise the
        // user would be stuck in the session.
        env.send(AuthLogoutEvent{});
        QCOMPARE(env.bloc->state(), AuthState(AuthUnauthenticated{}));
    }

    void profileRefreshRewritesTheUserAndReloadsTheStores()
    {
        SessionEnv env;
        const auto owner = env.backend.seedOwner(ownerPhone, QStringLiteral("1234"), {QStringLiteral("Shop A")});
        env.send(AuthRefreshProfileEvent{}); // signed out: nothing happens
        // Not even a loading state is announced, so a refresh sent while signed out is invisible
        // to the screens.
        QVERIFY(env.authStates.isEmpty());
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        // The store is added on the server only. The app cannot know of it until the profile is
        // refreshed, so a second store below proves that the list was fetched again.
        BackendAccounts::createStore(env.backend.server(), owner.userId, QStringLiteral("Shop B"));
        env.send(AuthRefreshProfileEvent{});
        const auto *signedIn = env.bloc->state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        QCOMPARE(signedIn->stores.size(), 2);
        QCOMPARE(parseArray(env.stored(QStringLiteral("stores_data"))).size(), 2);
        // Waited for, because StoreBloc reloads on its own after the profile event has ended,
        // while the keyring is already up to date.
        QTRY_COMPARE(env.storeBloc->state().stores().size(), 2);

        // The update is merged into the stored user: the event carries only a name, and the id
        // checked below has to survive it.
        env.send(AuthUserUpdatedEvent{QJsonObject{{QStringLiteral("fullName"), QStringLiteral("New Name")}}});
        QCOMPARE(parse(env.stored(QStringLiteral("user_data"))).value(QStringLiteral("fullName")).toString(),
                 QStringLiteral("New Name"));
        QCOMPARE(parse(env.stored(QStringLiteral("user_data"))).value(QStringLiteral("id")).toString(), owner.userId);

        // A failing profile keeps the state.
        const AuthState before = env.bloc->state();
        env.backend.failWith(QStringLiteral("/auth/profile"), 500, R"({"error":{"code":"SERVER_ERROR"}})");
        env.send(AuthRefreshProfileEvent{});
        // Compared with the whole earlier state, so neither an error nor a lost store goes
        // unnoticed. A failed refresh in the background should not disturb a working session.
        QCOMPARE(env.bloc->state(), before);
    }

    // ------------------------------------------------------------------ sign-out

    void signOutEmptiesTheKeyringAndTheStoreList()
    {
        SessionEnv env;
        env.backend.seedOwner(ownerPhone, QStringLiteral("1234"), {QStringLiteral("Shop A")});
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        env.landOnStores();
        // Taken before signing out, since the keyring is empty afterwards and the token is still
        // needed to ask the server about it.
        const QString oldRefresh = *env.stored(QStringLiteral("refresh_token"));
        // Adds an entry that the sign-in did not write, so the sign-out finds more in the keyring
        // than the current session.
        env.store(QStringLiteral("token"), QStringLiteral("legacy"));

        env.backend.server().clearLog();
        env.send(AuthLogoutEvent{});
        QCOMPARE(env.bloc->state(), AuthState(AuthUnauthenticated{}));
        QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/logout")), 1);
        // Goes through the service's own list of keys, so a key added to that list later is
        // covered here without a change.
        for (const QString &key : SecureStorageService::allKnownKeys())
            QVERIFY2(!env.stored(key).has_value(), qPrintable(key));
        // The store cache lies outside the keyring and is emptied separately. Left in place, it
        // would show the next account the previous one's stores.
        QVERIFY(!HiveCache::appCache().contains(QStringLiteral("cached_stores")));
        QVERIFY(!HiveCache::appCache().contains(QStringLiteral("last_active_store_id")));
        QVERIFY(env.storeBloc->state().is<StoreInitial>());
        QVERIFY(env.appStart->state().isUnauthenticated());
        // The server no longer honours the old refresh token.
        QVERIFY(!awaitTask(env.auth->refreshTokens(oldRefresh)));

        // Signing out again, with nothing stored, sends nothing and still ends signed out.
        env.backend.server().clearLog();
        env.send(AuthLogoutEvent{});
        // With no session stored there is nothing to end on the server, so the request is skipped;
        // the resulting state is the same as after a real sign-out.
        QCOMPARE(env.backend.server().hits(QStringLiteral("/auth/logout")), 0);
        QCOMPARE(env.bloc->state(), AuthState(AuthUnauthenticated{}));
    }

    void theNextAccountNeverTakesThePreviousAccountsQueuedRows()
    {
        // Two accounts use one device in turn, and each changes a store while signed in. The first
        // account's change is still queued when the second signs in, and it must not be uploaded
        // under the second account's token.
        SessionEnv env;
        const auto first = env.backend.seedOwner(ownerPhone, QStringLiteral("1234"), {QStringLiteral("Shop A")});
        const auto second =
            env.backend.seedOwner(QStringLiteral("+237650000009"), QStringLiteral("4321"), {QStringLiteral("Shop Z")});
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        env.landOnStores();
        // Leaves a row in sync_queue whose local_id is the store's id. The sign-out that follows
        // does not remove it.
        awaitTask(env.storeBloc->add(UpdateStoreCurrency{first.storeIds.first(), QStringLiteral("NGN")}));
        env.send(AuthLogoutEvent{});

        env.send(AuthLoginEvent{QStringLiteral("+237650000009"), QStringLiteral("4321")});
        env.landOnStores();
        awaitTask(env.storeBloc->add(UpdateStoreCurrency{second.storeIds.first(), QStringLiteral("GHS")}));
        // The filter's idea of the session is the set of store ids StoreBloc holds. It contains
        // only the second account's store, which is why the stores have to be landed first.
        const QSet<QString> session = env.storeBloc->storeIds();
        QCOMPARE(session, QSet<QString>{second.storeIds.first()});

        // The queue keeps both rows (nothing is lost), but only the signed-in account's row
        // passes the session filter the upload pass applies.
        const auto rows =
            RawSql(*env.database).select(QStringLiteral("SELECT local_id, payload FROM sync_queue ORDER BY local_id"));
        QCOMPARE(rows.size(), 2);
        const QString fallback = env.stored(QStringLiteral("current_store_id")).value_or(QString());
        int allowed = 0;
        for (const auto &row : rows) {
            const bool ok =
                SessionStoreFilter::allowsPayload(row.value(QStringLiteral("payload")).toString(), fallback, session);
            // Checks each row by its owner and not just by number: the row is allowed exactly when
            // its id is the second account's store.
            QCOMPARE(ok, row.value(QStringLiteral("local_id")).toString() == second.storeIds.first());
            allowed += ok ? 1 : 0;
        }
        QCOMPARE(allowed, 1);
        // A row naming no store falls back to the current store id.
        QVERIFY(SessionStoreFilter::allowsPayload(QStringLiteral("{}"), fallback, session));
        // The fallback gets no special trust. A payload without a store, "{}", passes with the
        // current store as fallback and fails with the first account's store, which is not in this
        // session.
        QVERIFY(!SessionStoreFilter::allowsPayload(QStringLiteral("{}"), first.storeIds.first(), session));
        QVERIFY(!SessionStoreFilter::allowsPayload(QStringLiteral("garbage"), QString(), session));
    }

    void accountDeletion()
    {
        SessionEnv env;
        env.backend.seedOwner(ownerPhone, QStringLiteral("1234"));
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        // Refused by the server: nothing is cleared.
        env.backend.failWith(QStringLiteral("/account/delete"), 500,
                             R"({"error":{"code":"SERVER_ERROR","message":"x"}})", "application/json", 1);
        // The PIN is right, so the failure comes from the server's reply alone. The fault is set
        // for one request, and the next deletion reaches the real route again.
        env.send(AuthDeleteAccountEvent{QStringLiteral("1234")});
        QVERIFY(env.bloc->state().is<AuthError>());
        // A wrong PIN is refused by the server: the session stays.
        env.send(AuthDeleteAccountEvent{QStringLiteral("9999")});
        QVERIFY(env.bloc->state().is<AuthError>());
        QVERIFY(env.stored(QStringLiteral("access_token")).has_value());
        QVERIFY(env.stored(QStringLiteral("access_token")).has_value());
        // The cached store list has survived both refusals. Local data may only go once the server
        // has confirmed the deletion.
        QCOMPARE(HiveStoreCache::getStores().size(), 1);

        env.send(AuthDeleteAccountEvent{QStringLiteral("1234")});
        QCOMPARE(env.bloc->state(), AuthState(AuthUnauthenticated{}));
        QVERIFY(!env.stored(QStringLiteral("access_token")).has_value());
        QVERIFY(env.appStart->state().isUnauthenticated());
        // Signing in again shows that the account is gone on the server too: the answer is
        // USER_NOT_FOUND, not a wrong PIN.
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        QVERIFY(env.bloc->state().is<AuthError>());
        QCOMPARE(env.bloc->state().as<AuthError>()->failure.code, QStringLiteral("USER_NOT_FOUND"));
        QCOMPARE(shownRefusal(env.bloc->state(), true), QStringLiteral("No account uses this number."));
    }

    // ------------------------------------------------------------------ the backend's side

    void pinsAreStoredAsSaltedDigests()
    {
        // Works on the backend alone, since the subject is what its database holds and no client
        // is involved.
        BackendFixture backend;
        // Both accounts get the same PIN on purpose. Equal digests would show that no salt, or a
        // shared one, went into them.
        const auto a = backend.seedOwner(QStringLiteral("+237650000011"), QStringLiteral("1234"));
        const auto b = backend.seedOwner(QStringLiteral("+237650000012"), QStringLiteral("1234"));
        SQLite::Statement st(backend.server().db().sql(),
                             "SELECT pin_hash, pin_salt, pin_iterations FROM accounts WHERE user_id IN (?, ?)");
        // Parameters are numbered from 1 in SQLite and result columns from 0. SQLiteCpp's bind
        // copies the text, so the temporary strings may end with their statements.
        st.bind(1, a.userId.toStdString());
        st.bind(2, b.userId.toStdString());
        QStringList hashes, salts;
        while (st.executeStep()) {
            hashes << QString::fromStdString(st.getColumn(0).getString());
            salts << QString::fromStdString(st.getColumn(1).getString());
            // The iteration count is stored with each account, so the digest can be recomputed
            // with the number it was made with.
            QVERIFY(st.getColumn(2).getInt() > 0);
        }
        QCOMPARE(hashes.size(), 2);
        QVERIFY(!hashes.contains(QStringLiteral("1234")));
        QVERIFY(hashes.at(0) != hashes.at(1)); // same PIN, different salts
        QVERIFY(salts.at(0) != salts.at(1));
    }

    void storeRoutesCheckTheBearerAndTheMembership()
    {
        // First the checks a store route makes, on the bearer and then on the membership, and
        // after that the renewal of tokens, which needs the signed-in session built up here.
        SessionEnv env;
        const auto mine = env.backend.seedOwner(ownerPhone, QStringLiteral("1234"), {QStringLiteral("Mine")});
        const auto other =
            env.backend.seedOwner(QStringLiteral("+237650000010"), QStringLiteral("1234"), {QStringLiteral("Theirs")});
        // No session at all: the call ends before sending.
        QVERIFY(!awaitTask(env.stores->getMyStores()));
        env.send(AuthLoginEvent{ownerPhone, QStringLiteral("1234")});
        const auto list = awaitTask(env.stores->getMyStores());
        // The second owner's store must not appear in the list. The size check also guards the
        // access to the first entry below.
        QVERIFY(list && list->size() == 1);
        QCOMPARE(list->first().id, mine.storeIds.first());
        // Another owner's store cannot be changed.
        const auto refused =
            awaitTask(env.stores->updateBusinessType(other.storeIds.first(), QStringLiteral("service")));
        QVERIFY(!refused);
        // The bearer is valid but the store belongs to someone else, so the answer is "forbidden".
        // It must not be confused with an ended session, which would call for a new sign-in.
        QCOMPARE(refused.error().kind, FailureKind::forbidden);
        QCOMPARE(refused.error().wording(kivoStrings()), kivoStrings().notAllowed());
        QVERIFY(
            awaitTask(env.stores->updateBusinessType(mine.storeIds.first(), QStringLiteral("service"))).has_value());
        // Refresh tokens rotate and the renewal keeps the new pair. A used one answers with the
        // session's current pair while the session holds a newer one (another renewal got there
        // first), and is refused once the session holds nothing newer.
        const QString refresh = *env.stored(QStringLiteral("refresh_token"));
        const auto renewed = awaitTask(env.auth->refreshTokens(refresh));
        QVERIFY(renewed.has_value());
        const QString newRefresh = renewed->value(QStringLiteral("refreshToken")).toString();
        QVERIFY(!newRefresh.isEmpty() && newRefresh != refresh);
        // refreshTokens writes the new pair to the keyring itself, and both halves have to match
        // its answer. Keeping the old refresh token would leave the session with one that is
        // already spent.
        QCOMPARE(env.stored(QStringLiteral("refresh_token")).value_or(QString()), newRefresh);
        QCOMPARE(env.stored(QStringLiteral("access_token")).value_or(QString()),
                 renewed->value(QStringLiteral("accessToken")).toString());
        const auto reused = awaitTask(env.auth->refreshTokens(refresh));
        QVERIFY(reused.has_value());
        // The used token yields the pair stored by the first renewal and does not start another:
        // the returned refresh token and the one in the keyring are both still newRefresh.
        QCOMPARE(reused->value(QStringLiteral("refreshToken")).toString(), newRefresh);
        QCOMPARE(env.stored(QStringLiteral("refresh_token")).value_or(QString()), newRefresh);
        // Puts the spent token back, so the session no longer holds anything newer than what is
        // being sent. The same call as before now has nothing to fall back on and returns the
        // refusal.
        env.store(QStringLiteral("refresh_token"), refresh);
        const auto usedUp = awaitTask(env.auth->refreshTokens(refresh));
        QVERIFY(!usedUp);
        // It has to be recognised as a refusal, as opposed to a failure to connect, because the
        // start decision deletes the session on the one and keeps it on the other.
        QVERIFY(refreshRefused(usedUp.error()));
    }
};

// The moc code for this class is included right after, since a Q_OBJECT class declared in a source
// file has no header for it to be built from.
KIVO_TEST_MAIN(TestAuthSession)
#include "tst_auth_session.moc"
