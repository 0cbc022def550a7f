/*
 * Tells which kinds of network link exist and whether a TCP connection to a host opens, and
 * supplies the default hosts to try. currentLinks asks Qt's network information backend first and
 * lists the interfaces itself when no backend loads or the reachability is unknown. Nothing is
 * cached here, so each call looks at the network afresh.
 */
#include "features/auth/data/network_probe.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <memory>
#include <qcoro/qcoroabstractsocket.h>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<QStringList> SystemNetworkProbe::currentLinks()
{
    // instance() is null until a backend is loaded, so loading is tried only while there is none.
    if (QNetworkInformation::instance() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        if (info && info->reachability() != QNetworkInformation::Reachability::Unknown) {
            // Only Disconnected counts as no link; a network that reaches just the local side
            // still reports its medium below.
            if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
                co_return QStringList{u"none"_s};
            switch (info->transportMedium()) {
            case QNetworkInformation::TransportMedium::Ethernet:
                co_return QStringList{u"ethernet"_s};
            case QNetworkInformation::TransportMedium::WiFi:
                co_return QStringList{u"wifi"_s};
            case QNetworkInformation::TransportMedium::Cellular:
                co_return QStringList{u"mobile"_s};
            default:
                co_return QStringList{u"other"_s};
            }
        }
    }
    QStringList links;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        // Whatever is not Wi-Fi counts as ethernet, and duplicates stay: two such interfaces give
        // "ethernet" twice.
        links << (i.type() == QNetworkInterface::Wifi ? u"wifi"_s : u"ethernet"_s);
    }
    if (links.isEmpty())
        links << u"none"_s;
    co_return links;
}

QCoro::Task<bool> SystemNetworkProbe::canConnect(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    auto socket = std::make_unique<QTcpSocket>();
    const bool connected =
        co_await qCoro(socket.get())
            .connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol, timeout);
    // Runs after a failed attempt too, and drops the connection without waiting for a graceful
    // close.
    socket->abort();
    co_return connected;
}

QStringList configuredProbeHosts()
{
    const QString env = qEnvironmentVariable("KIVO_PROBE_HOSTS").trimmed();
    if (!env.isEmpty()) {
        QStringList hosts;
        for (const QString &h : env.split(QLatin1Char(','), Qt::SkipEmptyParts))
            hosts << h.trimmed();
        // At most two hosts are used: "a, b ,c" gives "a" and "b". A value of "," alone yields no
        // host and falls back to the defaults.
        if (!hosts.isEmpty())
            return hosts.mid(0, 2);
    }
    return {u"1.1.1.1"_s, u"8.8.8.8"_s};
}
