#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

// The platform's network reachability as the start decision asks for it: the current
// network links ("none" for the no-network kind) and a TCP connection attempt.
class NetworkProbe {
public:
    virtual ~NetworkProbe() = default;
    // The kinds of the current links ("ethernet", "wifi", "mobile", "other", or "none").
    // Throws when the platform cannot be asked.
    virtual QCoro::Task<QStringList> currentLinks() = 0;
    // Whether a TCP connection to host:port opens within the time limit (closed at once).
    virtual QCoro::Task<bool> canConnect(QString host, quint16 port, std::chrono::milliseconds timeout) = 0;
};

// The desktop's probe: links from Qt's network information backend when one loads, else
// from the interfaces that are up and running (loopback excluded); connections by QTcpSocket.
class SystemNetworkProbe : public NetworkProbe {
public:
    QCoro::Task<QStringList> currentLinks() override;
    QCoro::Task<bool> canConnect(QString host, quint16 port, std::chrono::milliseconds timeout) override;
};

// The two probe addresses: KIVO_PROBE_HOSTS (comma-separated) when set, else two public
// resolvers that accept TCP on port 443.
QStringList configuredProbeHosts();
