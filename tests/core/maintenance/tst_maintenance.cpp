/*
 * Exercises maintenance mode and the update gate against a scripted local backend, with real
 * widgets and requests. A test first scripts the backend's answer for a path, then opens a
 * MaintenanceScreen on a MaintenanceCubit already in maintenance. The order matters because
 * constructing the screen starts a health check at once. The screen reports recovery through that
 * shared cubit, so tests wait for the check to finish and then read the cubit and the backend's
 * hit count. The last tests drive AppUpdateService alone and then behind its cubit and gate.
 */
#include "core/maintenance/maintenance_cubit.h"
#include "core/maintenance/maintenance_screen.h"
#include "core/network/api_client.h"
#include "core/storage/secure_storage_service.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_gate.h"
#include "core/update/app_update_service.h"
#include "support/backend_fixture.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace std::chrono_literals;

// Maintenance mode (announced by a 503, ended by the health check) and the update gate.
class TestMaintenance : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;

    // Counts health requests since init() built the current backend, so each test function and
    // each data row starts again from 0.
    int healthHits() { return m_backend->server().hits(QStringLiteral("/health")); }

private slots:
    // Qt Test calls this before each test function and each data row. A new backend means that
    // scripted failures, delays and hit counts cannot leak from one case into the next.
    void init() { m_backend = std::make_unique<BackendFixture>(); }
    void cleanup() { m_backend.reset(); }

    // Leaving while already out emits nothing, and entering or leaving twice emits once. The
    // running count is therefore 0, then 1 after two enters, then 2 after two exits.
    void cubitEmitsOnlyChanges()
    {
        MaintenanceCubit cubit;
        QSignalSpy spy(&cubit, &MaintenanceCubit::stateChanged);
        QVERIFY(!cubit.inMaintenance());
        cubit.exitMaintenance();
        QCOMPARE(spy.count(), 0);
        cubit.enterMaintenance();
        cubit.enterMaintenance();
        QCOMPARE(spy.count(), 1);
        QVERIFY(cubit.inMaintenance());
        cubit.exitMaintenance();
        cubit.exitMaintenance();
        QCOMPARE(spy.count(), 2);
        QVERIFY(!cubit.state().inMaintenance);
    }

    void cubitHandsListenersEachNewState()
    {
        MaintenanceCubit cubit;
        QObject context;
        QList<bool> seen;
        // The expected list has no leading false, so connecting does not replay the current state.
        // The repeated enter adds no entry either, which leaves one entry per real change.
        cubit.connectState(&context, [&](const MaintenanceCubit::State &s) { seen << s.inMaintenance; });
        cubit.enterMaintenance();
        cubit.enterMaintenance();
        cubit.exitMaintenance();
        QCOMPARE(seen, (QList<bool>{true, false}));
    }

    // Follows one outage from start to end: a failed login turns maintenance on, the check made on
    // opening finds the backend still down, and a press of the button finds it healthy.
    void a503AnnouncementIsEndedByTheFirstHealthyCheck()
    {
        auto cubit = std::make_shared<MaintenanceCubit>();
        ApiClient api(std::make_shared<SecureStorageService>(QStringLiteral("kivo-test-unused")), m_backend->baseUrl());
        // The lambda holds the cubit by reference, so the cubit is declared before the client and
        // outlives it.
        api.setMaintenanceHandler([&cubit] { cubit->enterMaintenance(); });
        m_backend->failWith(QStringLiteral("/auth/login"), 503,
                            R"({"error":{"code":"MAINTENANCE_MODE","message":"Back soon"}})");
        // The handler runs in addition to the normal failure: the caller still gets its
        // ApiRequestError, and the cubit has changed by the time the exception arrives.
        QVERIFY_THROWS_EXCEPTION(ApiRequestError, awaitTask(api.client().post("/auth/login", QJsonObject{})));
        QVERIFY(cubit->inMaintenance());

        // The root shows the screen while maintenance is on; the health endpoint is down first.
        m_backend->failWith(QStringLiteral("/health"), 503, R"({"error":{"code":"MAINTENANCE_MODE"}})",
                            "application/json", 1);
        MaintenanceScreen screen(cubit.get(), false, m_backend->baseUrl());
        screen.resize(480, 800);
        screen.show();
        // A counted hit does not yet mean that the answer was handled. Waiting for isChecking() to
        // drop as well keeps the next check from passing merely because the 503 was still on its
        // way.
        QTRY_COMPARE(healthHits(), 1);
        QTRY_VERIFY(!screen.isChecking());
        QVERIFY(cubit->inMaintenance());

        QTest::mouseClick(screen.findChild<QPushButton *>(QStringLiteral("tryAgainButton")), Qt::LeftButton);
        QTRY_VERIFY(!cubit->inMaintenance());
        // One request came from opening the screen and one from the click. The scripted failure
        // covered a single request, so the second got the backend's healthy answer.
        QCOMPARE(healthHits(), 2);
        QVERIFY(!screen.isPolling());
    }

    void healthAnswers_data()
    {
        // Status 200 alone ends maintenance, whatever the body holds: plain "OK" counts as
        // healthy, while an empty 204 does not, although it is a success status too.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ends");
        QTest::newRow("200") << 200 << QByteArray(R"({"status":"ok"})") << true;
        QTest::newRow("200 not json") << 200 << QByteArray("OK") << true;
        QTest::newRow("204") << 204 << QByteArray() << false;
        QTest::newRow("503") << 503 << QByteArray(R"({"error":{"code":"MAINTENANCE_MODE"}})") << false;
        QTest::newRow("500 html") << 500 << QByteArray("<html/>") << false;
    }

    void healthAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ends);
        MaintenanceCubit cubit;
        cubit.enterMaintenance();
        // failWith also serves the 200 rows here, as it scripts any status. The content type
        // follows the body, so "OK", the HTML and the empty body go out as plain text.
        m_backend->failWith(QStringLiteral("/health"), status, body,
                            body.startsWith('{') ? "application/json" : "text/plain");
        // The screen is not shown in this test; the constructor alone sends the request that the
        // next line waits for.
        MaintenanceScreen screen(&cubit, false, m_backend->baseUrl());
        QTRY_COMPARE(healthHits(), 1);
        QTRY_VERIFY(!screen.isChecking());
        QCOMPARE(cubit.inMaintenance(), !ends);
    }

    // A check that gets no answer at all must end like a failed one: isChecking() drops and
    // maintenance stays on. The inner block destroys the first screen before the second one starts
    // using the same cubit.
    void unreachableOrSlowHealthKeepsMaintenanceOn()
    {
        MaintenanceCubit cubit;
        cubit.enterMaintenance();
        {
            MaintenanceScreen screen(&cubit, false, unreachableBaseUrl());
            QTRY_VERIFY(!screen.isChecking());
            QVERIFY(cubit.inMaintenance());
        }
        m_backend->drop(QStringLiteral("/health"));
        MaintenanceScreen screen(&cubit, false, m_backend->baseUrl());
        QTRY_VERIFY(!screen.isChecking());
        QVERIFY(cubit.inMaintenance());
    }

    void pressingWhileACheckRunsDoesNothing()
    {
        MaintenanceCubit cubit;
        cubit.enterMaintenance();
        // Holding back the first answer keeps the check in flight while the disabled button, the
        // status text and the two extra attempts below are tested.
        m_backend->delay(QStringLiteral("/health"), 600, 1);
        MaintenanceScreen screen(&cubit, false, m_backend->baseUrl());
        auto *button = screen.findChild<QPushButton *>(QStringLiteral("tryAgainButton"));
        QVERIFY(screen.isChecking());
        QVERIFY(!button->isEnabled());
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("maintenanceStatus"))->text(),
                 QStringLiteral("Checking status…"));
        QTest::mouseClick(button, Qt::LeftButton);
        awaitTask(screen.checkHealth()); // a second check while one runs returns at once
        QTRY_VERIFY_WITH_TIMEOUT(!cubit.inMaintenance(), 5000);
        // Opening, clicking and calling checkHealth() together produced one request, so neither
        // extra attempt was sent or queued for later.
        QCOMPARE(healthHits(), 1);
        QVERIFY(button->isEnabled());
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("maintenanceStatus"))->text(),
                 QStringLiteral("Checking every 30 s"));
    }

    void periodicChecksStopOnceMaintenanceHasEnded()
    {
        MaintenanceCubit cubit;
        cubit.enterMaintenance();
        m_backend->failWith(QStringLiteral("/health"), 503, R"({"error":{"code":"MAINTENANCE_MODE"}})",
                            "application/json", 2);
        MaintenanceScreen screen(&cubit, false, m_backend->baseUrl());
        // The new interval has to apply to a screen that is already open. With the usual 30 s
        // between checks, the 5000 ms wait below would run out first.
        screen.setCheckInterval(50ms);
        QTRY_VERIFY_WITH_TIMEOUT(!cubit.inMaintenance(), 5000);
        const int hits = healthHits();
        // Two scripted 503 answers and then the healthy one make three requests.
        QCOMPARE(hits, 3);
        // The polling has stopped and no check is under way: no further check can come.
        QTRY_VERIFY(!screen.isPolling() && !screen.isChecking());
        // Gives a stray request time to arrive before the count is compared again; comparing at
        // once could miss it.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(healthHits(), hits);
    }

    void screenClosedDuringACheckIsSafe()
    {
        MaintenanceCubit cubit;
        cubit.enterMaintenance();
        m_backend->delay(QStringLiteral("/health"), 300, 1);
        // Created on the heap so that it can be destroyed while its request is still open. The
        // cubit lives on the stack and outlives it.
        auto *screen = new MaintenanceScreen(&cubit, false, m_backend->baseUrl());
        QVERIFY(screen->isChecking());
        delete screen;
        // The delayed check has had its answer and what that queued has run.
        QVERIFY(waitRequestsSettled());
        // The hit shows that the request really went out. The delayed answer was a healthy one, so
        // maintenance staying on means the result was dropped along with the screen.
        QCOMPARE(healthHits(), 1);
        QVERIFY(cubit.inMaintenance()); // only a shown screen ends maintenance
    }

    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::newRow("en") << false << "Down for maintenance"
                            << "Try again now";
        QTest::newRow("fr") << true << "En maintenance"
                            << "Réessayer maintenant";
    }

    void textsFollowTheLanguage()
    {
        QFETCH(bool, french);
        QFETCH(QString, title);
        QFETCH(QString, button);
        MaintenanceCubit cubit;
        MaintenanceScreen screen(&cubit, french, unreachableBaseUrl());
        screen.resize(420, 760);
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("maintenanceTitle"))->text(), title);
        QCOMPARE(screen.findChild<QPushButton *>(QStringLiteral("tryAgainButton"))->text(), button);
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("maintenanceBody"))->text(),
                 QStringLiteral("We're making improvements to serve you better. We'll be back shortly."));
        // grab() renders the widget without showing it. The two sampled points rely on the size
        // set above and on one image pixel per widget unit.
        const QImage image = screen.grab().toImage();
        if (qEnvironmentVariableIsSet("KIVO_SAVE_GRABS"))
            image.save(QStringLiteral("/tmp/maintenance_%1.png").arg(french ? "fr" : "en"));
        QCOMPARE(image.pixelColor(5, 200), QColor(0x0A, 0x0A, 0x0F)); // background
        QCOMPARE(image.pixelColor(200, 0), QColor(0xE9, 0x45, 0x60)); // accent line along the top
        // The check started by the constructor is left to fail before the screen is destroyed.
        QTRY_VERIFY(!screen.isChecking());
    }

    void versionCheckSendsNothingForABuildBelowOne_data()
    {
        // The build text is trimmed and read as a whole number, and a request goes out from 1
        // upwards: " 12 " sends one, while "1.0.0", "-3" and the empty text send none.
        QTest::addColumn<QString>("build");
        QTest::addColumn<int>("requests");
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("not a number") << "1.0.0" << 0;
        QTest::newRow("negative") << "-3" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("12") << " 12 " << 1;
    }

    void versionCheckSendsNothingForABuildBelowOne()
    {
        QFETCH(QString, build);
        QFETCH(int, requests);
        AppUpdateService service(m_backend->baseUrl(), build);
        const AppUpdateInfo info = awaitTask(service.check());
        // The result is the same whether or not a request was made, so the hit count on the next
        // line is what tells the cases apart.
        QCOMPARE(info, AppUpdateInfo::noUpdate());
        QCOMPARE(m_backend->server().hits(QStringLiteral("/app/version")), requests);
        if (requests) {
            const auto &r = m_backend->server().requests().last();
            // The version check carries neither a session nor a store header.
            QVERIFY(r.header("Authorization").isEmpty());
            QVERIFY(r.header("X-Store-Id").isEmpty());
        }
    }

    void versionCheckNeverFails()
    {
        AppUpdateService offline(unreachableBaseUrl(), QStringLiteral("7"));
        // Has to be registered before the check runs. Qt Test also fails the test if the announced
        // message does not appear.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[AppUpdate\\] check skipped: ")));
        QCOMPARE(awaitTask(offline.check()), AppUpdateInfo::noUpdate());
        m_backend->failWith(QStringLiteral("/app/version"), 200,
                            R"({"data":{"level":"force","build":99,"message":"Update"}})");
        AppUpdateService service(m_backend->baseUrl(), QStringLiteral("7"));
        // An answer of 200 is not enough: this one names a forced update to build 99 against the
        // running build 7, and the service still reports no update for it.
        QCOMPARE(awaitTask(service.check()), AppUpdateInfo::noUpdate());
    }

    // With no update to report, the check leaves the cubit's state as it was, so no signal is
    // emitted and the page given to the gate stays its visible child.
    void gateAlwaysShowsItsPage()
    {
        auto cubit = std::make_unique<AppUpdateCubit>(std::make_shared<AppUpdateService>(m_backend->baseUrl(), "3"));
        QSignalSpy spy(cubit.get(), &AppUpdateCubit::stateChanged);
        auto *page = new QLabel(QStringLiteral("Dashboard"));
        AppUpdateGate gate(cubit.get(), page);
        gate.show();
        awaitTask(cubit->check());
        QCOMPARE(cubit->state(), AppUpdateInfo::noUpdate());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(gate.child(), page);
        QVERIFY(page->isVisible());
        QCOMPARE(toString(cubit->state().level), QStringLiteral("UpdateLevel.none"));
    }
};

KIVO_TEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
