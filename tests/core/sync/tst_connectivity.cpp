/*
 * Checks how a ConnectivityCubit turns the platform's connection kinds and its TCP probes into one
 * reachable-or-not state, and when it plans a re-check. A port of this computer that listens
 * stands for a host that answers, and a port just closed for one that refuses, so the outcome does
 * not depend on the network. Each test sets the probes and short delays first, then awaits the
 * call under test and compares the state, the number of emissions and whether a retry is pending.
 */
#include "core/sync/connectivity_cubit.h"
#include "features/auth/data/network_probe.h"
#include "support/backend_fixture.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTcpServer>

using Kind = ConnectivityCubit::ConnectionKind;

namespace {
// A loopback port on which nothing listens.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. Closing the server leaves a number that nobody
    // serves, so a connection to it is refused quickly instead of running into the probe timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
} // namespace

class TestConnectivity : public QObject {
    Q_OBJECT
private slots:
    void startsReachable()
    {
        ConnectivityCubit cubit;
        QCOMPARE(cubit.state(), true);
    }

    void reachability_data()
    {
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<bool>("firstListens");
        QTest::addColumn<bool>("secondListens");
        QTest::addColumn<bool>("expected");
        QTest::newRow("first probe answers") << QList<Kind>{Kind::Some} << true << false << true;
        QTest::newRow("only the second answers") << QList<Kind>{Kind::Some} << false << true << true;
        QTest::newRow("neither answers") << QList<Kind>{Kind::Some} << false << false << false;
        // Both servers listen here and the answer is still false, so it comes from the kinds
        // alone; the same holds for the empty list below.
        QTest::newRow("no network: no probe") << QList<Kind>{Kind::None} << true << true << false;
        QTest::newRow("empty list: no probe") << QList<Kind>{} << true << true << false;
        QTest::newRow("one kind with network") << QList<Kind>{Kind::None, Kind::Some} << true << false << true;
    }

    void reachability()
    {
        QFETCH(QList<Kind>, kinds);
        QFETCH(bool, firstListens);
        QFETCH(bool, secondListens);
        QFETCH(bool, expected);
        QTcpServer first, second;
        // Both probes start on closed ports, and a listening row replaces its own port below, so
        // the table decides which of the two can answer.
        quint16 firstPort = closedPort(), secondPort = closedPort();
        if (firstListens) {
            QVERIFY(first.listen(QHostAddress::LocalHost, 0));
            firstPort = first.serverPort();
        }
        if (secondListens) {
            QVERIFY(second.listen(QHostAddress::LocalHost, 0));
            secondPort = second.serverPort();
        }
        int connections = 0;
        connect(&first, &QTcpServer::newConnection, this, [&] { ++connections; });
        connect(&second, &QTcpServer::newConnection, this, [&] { ++connections; });

        ConnectivityCubit cubit;
        cubit.setProbes({{QStringLiteral("127.0.0.1"), firstPort}, {QStringLiteral("127.0.0.1"), secondPort}});
        cubit.setProbeTimeout(std::chrono::seconds(2));
        QCOMPARE(awaitTask(cubit.isReachable(kinds)), expected);
        // Kinds without a network must not touch a server at all. Where there is a network the
        // probes may reach one or both, so the count is checked for the other rows only.
        if (!kinds.contains(Kind::Some)) {
            // The servers take connections from the event loop: it has run what was queued.
            QVERIFY(waitQueuedRun());
            QCOMPARE(connections, 0);
        }
    }

    void unreachableSchedulesARecheck()
    {
        ConnectivityCubit cubit;
        cubit.setProbes({{QStringLiteral("127.0.0.1"), closedPort()}});
        cubit.setRetryDelay(std::chrono::milliseconds(30));
        // The source reads this list by reference, so changing it later changes what the re-check
        // sees.
        QList<Kind> kinds{Kind::None};
        cubit.setPlatformSource([&kinds] { return kinds; });
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        awaitTask(cubit.onConnectivityChanged({Kind::None}));
        QCOMPARE(cubit.state(), false);
        QCOMPARE(spy.count(), 1);
        QVERIFY(cubit.retryPending());

        // The network comes back: the re-check probes and finds the backend.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // The new probe and the new kinds are set without the event loop running in between, so
        // the 30 ms retry cannot fire on half of the change.
        cubit.setProbes({{QStringLiteral("127.0.0.1"), server.serverPort()}});
        kinds = {Kind::Some};
        QTRY_COMPARE(cubit.state(), true);
        QVERIFY(!cubit.retryPending());
    }

    void nothingHappensAfterClose()
    {
        ConnectivityCubit cubit;
        cubit.setProbes({{QStringLiteral("127.0.0.1"), closedPort()}});
        cubit.setRetryDelay(std::chrono::milliseconds(10));
        cubit.setPlatformSource([] { return QList<Kind>{Kind::None}; });
        awaitTask(cubit.onConnectivityChanged({Kind::None}));
        QVERIFY(cubit.retryPending());
        cubit.close();
        QVERIFY(!cubit.retryPending());
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        awaitTask(cubit.onConnectivityChanged({Kind::Some}));
        // What the change queued has run and no probe is under way: nothing was emitted.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(cubit.state(), false);
    }

    void probesAreTheConfiguredAddressesOnPort443()
    {
        qunsetenv("KIVO_PROBE_HOSTS");
        const auto defaults = ConnectivityCubit::probesOnPort443(configuredProbeHosts());
        QCOMPARE(defaults.size(), 2);
        QVERIFY(defaults.first().first != defaults.last().first);
        QCOMPARE(defaults.first().second, quint16(443));
        QCOMPARE(defaults.last().second, quint16(443));
        // Three hosts with spaces after the commas: the first two are taken, trimmed, and the
        // third is left out.
        qputenv("KIVO_PROBE_HOSTS", "a.example, b.example, c.example");
        const auto configured = ConnectivityCubit::probesOnPort443(configuredProbeHosts());
        QCOMPARE(configured.size(), 2);
        QCOMPARE(configured.at(0).first, QStringLiteral("a.example"));
        QCOMPARE(configured.at(1).first, QStringLiteral("b.example"));
        QCOMPARE(configured.at(1).second, quint16(443));
        // The variable belongs to the whole process, so it is taken away again before another test
        // reads it.
        qunsetenv("KIVO_PROBE_HOSTS");
    }

    // A refused first probe moves the state from true to false with one emission. Unlike a change
    // reported through onConnectivityChanged, init leaves no retry pending.
    void firstProbeDecidesTheStateWithoutARecheck()
    {
        ConnectivityCubit cubit;
        cubit.setProbes({{QStringLiteral("127.0.0.1"), closedPort()}});
        cubit.setRetryDelay(std::chrono::milliseconds(10));
        cubit.setPlatformSource([] { return QList<Kind>{Kind::Some}; });
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        awaitTask(cubit.init());
        QCOMPARE(cubit.state(), false);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!cubit.retryPending());
    }
};

KIVO_TEST_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
