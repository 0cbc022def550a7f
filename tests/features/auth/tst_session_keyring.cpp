// The session and the desktop keyring that holds it: a keyring whose store lies in a data folder
// that cannot be written (read-only, or a full disk), and a keyring slow to answer at start and
// at sign-in. Over a keyring of the test's own (KeyringStandIn: the process's libsecret talks to
// it only) and kivo-backend over real HTTP.
#include "account_store.h"
#include "app/app_services.h"
#include "app/screens/app_navigator.h"
#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/session/session.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/screens/splash_screen.h"
#include "session_env.h"
#include "support/file_permissions.h"
#include "support/keyring_stand_in.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// A later run of the application over the same keyring, data folder and backend: every object
// of the session made anew (nothing the earlier run held in memory carries over), as
// SessionEnv makes them.
struct NextStart {
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<AuthRepositoryImpl> auth;
    std::shared_ptr<StoreRepository> stores;
    std::shared_ptr<StoreBloc> storeBloc;
    std::shared_ptr<AppStartCubit> appStart;

    explicit NextStart(SessionEnv &env)
    {
        storage = std::make_shared<SecureStorageService>(env.storage->serviceName());
        api = std::make_shared<ApiClient>(storage, env.backend.baseUrl());
        auth = std::make_shared<AuthRepositoryImpl>(api);
        auto db = env.database;
        stores = std::make_shared<StoreRepository>(api, [db] { return db; });
        storeBloc = std::make_shared<StoreBloc>(stores, storage, [db] { return db; });
        provideCurrentStoreTo(*api, sessionOfStores(*storeBloc));
        AppStartOptions options;
        options.probe = std::make_shared<FakeProbe>(); // online
        options.probeHosts = {QStringLiteral("probe-a.invalid")};
        options.probeTimeout = 100ms;
        options.refreshTimeout = 3000ms;
        appStart = std::make_shared<AppStartCubit>(storage, auth, storeBloc, stores, options);
    }
    ~NextStart()
    {
        if (!QTest::qWaitFor([this] { return appStart->backgroundIdle(); }, 30000))
            qWarning("the background work of the start decision did not end");
        kivoDrainRequests();
    }
};

} // namespace

class TestSessionKeyring : public QObject {
    Q_OBJECT

    std::unique_ptr<KeyringStandIn> m_keyring;

private slots:
    void initTestCase()
    {
        m_keyring = std::make_unique<KeyringStandIn>();
        QVERIFY2(m_keyring->isReady(), "no session bus for the keyring stand-in");
    }

    void cleanupTestCase() { m_keyring.reset(); }

    void init()
    {
        m_keyring->releaseAnswers();
        m_keyring->keepEntriesIn(QString());
    }

    void cleanup() { m_keyring->releaseAnswers(); }

    // The keyring keeps its entries in the user's data folder, as the desktop's does. With that
    // folder read-only, a start that would renew the tokens cannot keep the new pair: the
    // server has then spent the old refresh token, and the next start was refused and signed
    // out. The renewal waits until the keyring can keep it: both starts enter, the session
    // works, and the tokens the keyring holds are still good when the folder is writable again.
    void aSessionOutlivesADataFolderThatCannotBeWritten()
    {
        SessionEnv env;
        const QString folder = env.boxes.path();
        m_keyring->keepEntriesIn(folder);
        const auto owner =
            env.backend.seedOwner(QStringLiteral("+237650000011"), QStringLiteral("1234"), {QStringLiteral("Shop A")});
        // An access token about to expire: every start renews the session when it can.
        const auto tokens = BackendAccounts::issueTokens(env.backend.server(), owner.userId, 45);
        env.store(QStringLiteral("access_token"), tokens.accessToken);
        env.store(QStringLiteral("refresh_token"), tokens.refreshToken);
        env.store(QStringLiteral("user_data"), QStringLiteral(R"({"id":"%1","role":"owner"})").arg(owner.userId));

        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        std::optional<ObeyFilePermissions> obey(std::in_place);
        for (int run = 1; run <= 2; ++run) {
            NextStart start(env);
            awaitTask(start.appStart->checkSession());
            QVERIFY2(start.appStart->state().isAuthenticated(), qPrintable(QStringLiteral("start %1").arg(run)));
            const auto stores = awaitTask(start.stores->getMyStores());
            QVERIFY2(stores.has_value() && stores->size() == 1, qPrintable(QStringLiteral("start %1").arg(run)));
            // The keyring still holds the pair it had, which the server still takes.
            QCOMPARE(env.stored(QStringLiteral("refresh_token")), std::optional<QString>(tokens.refreshToken));
        }
        obey.reset();
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);

        // Writable again: the next renewal goes through and is kept.
        NextStart later(env);
        awaitTask(later.appStart->checkSession());
        QVERIFY(later.appStart->state().isAuthenticated());
        const auto kept = m_keyring->entry(env.storage->serviceName(), QStringLiteral("refresh_token"));
        QVERIFY(kept.has_value());
        QVERIFY(*kept != tokens.refreshToken);
        QVERIFY(awaitTask(later.stores->getMyStores()).has_value());
    }

    // A keyring that is slow to answer at start (a daemon starting late, a password prompt):
    // the splash says it waits for it, the watchdog does not force a decision meanwhile, and
    // once the keyring answers the signed-in user goes on to their home.
    void theSplashWaitsForASlowKeyringAndSaysSo_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("word");
        QTest::newRow("en") << "en"
                            << QString::fromUtf8("Waiting for the system keyring, where Kivo keeps your sign-in…");
        QTest::newRow("fr") << "fr"
                            << QString::fromUtf8("En attente du trousseau du système, où Kivo garde votre connexion…");
    }
    void theSplashWaitsForASlowKeyringAndSaysSo()
    {
        QFETCH(QString, language);
        QFETCH(QString, word);
        SessionEnv env;
        env.storage->setAnswerLimit(300ms);
        const auto owner =
            env.backend.seedOwner(QStringLiteral("+237650000012"), QStringLiteral("1234"), {QStringLiteral("Shop A")});
        const auto tokens = BackendAccounts::issueTokens(env.backend.server(), owner.userId);
        // Written by an earlier run: this process has not read them.
        const QString service = env.storage->serviceName();
        m_keyring->setEntry(service, QStringLiteral("access_token"), tokens.accessToken);
        m_keyring->setEntry(service, QStringLiteral("refresh_token"), tokens.refreshToken);
        m_keyring->setEntry(service, QStringLiteral("user_data"),
                            QStringLiteral(R"({"id":"%1","role":"owner"})").arg(owner.userId));

        BoxStore::open(QStringLiteral("settings"));
        LocaleCubit locale;
        awaitTask(locale.setLocale(language));
        m_keyring->holdAnswers();
        SplashScreen::Options options;
        options.minimumShown = 0ms;
        options.watchdog = 200ms;
        SplashScreen splash(std::make_shared<AppNavigator>(), *env.appStart, env.session, &locale, options);
        QList<Place> left;
        connect(&splash, &SplashScreen::navigated, this, [&left](Place place) { left.append(place); });
        splash.resize(900, 700);
        splash.show();
        QTRY_COMPARE(splash.statusText(), word);
        // The watchdog's forced decision reads the keyring too, and does not decide on a keyring
        // that did not answer; nor does the decision under way, which asks again.
        QTRY_VERIFY(splash.watchdogFired());
        // Its reads wait beside the decision's, and give up unanswered.
        QTRY_VERIFY(SecureStorageService::jobsInFlight() >= 2);
        QTRY_COMPARE(SecureStorageService::jobsInFlight(), 1);
        QVERIFY(env.appStart->state().isLoading());
        QCOMPARE(splash.statusText(), word);
        QCOMPARE(left.count(), 0);

        m_keyring->releaseAnswers();
        // The sign-in holder reads the stored member back, which the way on waits for.
        Guarded::startDetached(env.bloc->add(AuthCheckRequested{}));
        QTRY_COMPARE(left, QList<Place>{Place::dashboard});
        QVERIFY(env.appStart->state().isAuthenticated());
        QCOMPARE(splash.statusText(), QString());
    }

    // A keyring that does not answer while a sign-in stores the session: the screen says so,
    // not that the disk is full.
    void aSignInWhoseKeyringDoesNotAnswerSaysSo_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << false
                            << "The system keyring, where Kivo keeps your sign-in, did not answer. Check that it is "
                               "running and unlocked, then sign in again.";
        QTest::newRow("fr") << true
                            << QString::fromUtf8("Le trousseau du système, où Kivo garde votre connexion, n'a pas "
                                                 "répondu. Vérifiez qu'il est démarré et déverrouillé, puis "
                                                 "reconnectez-vous.");
    }
    void aSignInWhoseKeyringDoesNotAnswerSaysSo()
    {
        QFETCH(bool, french);
        QFETCH(QString, text);
        SessionEnv env;
        env.storage->setAnswerLimit(300ms);
        const QString phone = QStringLiteral("+237650000013");
        env.backend.seedOwner(phone, QStringLiteral("1234"), {QStringLiteral("Shop A")});
        env.send(AuthLoginRequestEvent{phone});
        m_keyring->holdAnswers();
        env.send(AuthLoginEvent{phone, QStringLiteral("1234")});
        const auto *error = env.bloc->state().as<AuthError>();
        QVERIFY(error);
        QCOMPARE(AuthSignupStrings(french ? AppLocalizations::french() : AppLocalizations::english())
                     .pinRefusal(error->failure),
                 text);
        m_keyring->releaseAnswers();
    }
};

KIVO_TEST_MAIN(TestSessionKeyring)
#include "tst_session_keyring.moc"
