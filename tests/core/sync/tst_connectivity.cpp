#include "core/sync/connectivity_cubit.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTcpServer>

using Kind = ConnectivityCubit::ConnectionKind;

namespace {
// A loopback port on which nothing listens.
quint16 closedPort()
{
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
        if (!kinds.contains(Kind::Some)) {
            QTest::qWait(20);
            QCOMPARE(connections, 0);
        }
    }

    void unreachableSchedulesARecheck()
    {
        ConnectivityCubit cubit;
        cubit.setProbes({{QStringLiteral("127.0.0.1"), closedPort()}});
        cubit.setRetryDelay(std::chrono::milliseconds(30));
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
        QTest::qWait(40);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(cubit.state(), false);
    }

    void probesDefaultToTheBackend()
    {
        qputenv("KIVO_API_BASE_URL", "http://127.0.0.1:9911/api/v1");
        const auto probes = ConnectivityCubit::configuredProbes();
        QCOMPARE(probes.size(), 1);
        QCOMPARE(probes.first().first, QStringLiteral("127.0.0.1"));
        QCOMPARE(probes.first().second, quint16(9911));
        qputenv("KIVO_CONNECTIVITY_PROBES", "a.example:443,b.example:8443,c.example:1");
        const auto configured = ConnectivityCubit::configuredProbes();
        QCOMPARE(configured.size(), 2);
        QCOMPARE(configured.at(1).second, quint16(8443));
        qunsetenv("KIVO_CONNECTIVITY_PROBES");
        qunsetenv("KIVO_API_BASE_URL");
    }
};

KIVO_TEST_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
