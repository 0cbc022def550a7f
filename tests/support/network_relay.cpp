/*
 * Passes TCP bytes between each client and a local upstream port, and spoils chosen exchanges on
 * the way. Two read handlers share one state per connection: the client's side picks a request's
 * fate from its first bytes, and the upstream side carries it out once reply bytes arrive. Fault
 * settings and counters span all connections.
 */
#include "support/network_relay.h"

#include <QTcpSocket>
#include <memory>

NetworkRelay::NetworkRelay(quint16 upstream) : m_upstream(upstream)
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection())
            relay(client);
    });
}

QString NetworkRelay::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort());
}

void NetworkRelay::loseReplies(const QString &part, int times)
{
    m_losePart = part.toUtf8();
    m_loseTimes = times;
}

void NetworkRelay::holdReplies(const QString &part)
{
    m_holdPart = part.toUtf8();
}

void NetworkRelay::clearFaults()
{
    // The rule, the offline switch and the counters stay as they are.
    m_losePart.clear();
    m_loseTimes = 0;
    m_holdPart.clear();
}

void NetworkRelay::relay(QTcpSocket *client)
{
    if (m_offline) {
        client->abort();
        client->deleteLater();
        return;
    }
    // Owned by the client, so deleting the client also ends the upstream socket.
    auto *up = new QTcpSocket(client);
    // 0: waiting for a request; 1: in a request; 2: its reply is to be lost; 3: held.
    auto state = std::make_shared<int>(0);
    up->connectToHost(QHostAddress::LocalHost, m_upstream);
    connect(client, &QTcpSocket::readyRead, this, [=, this] {
        const QByteArray bytes = client->readAll();
        // A connection opened before going offline is cut here, at its next bytes.
        if (m_offline) {
            client->abort();
            client->deleteLater();
            return;
        }
        if (*state == 0) {
            ++m_requests;
            const QByteArray line = bytes.left(bytes.indexOf('\n'));
            *state = 1;
            const Fate fate = m_rule ? m_rule(m_requests) : Fate::pass;
            if (fate == Fate::cutBefore) {
                ++m_cut;
                *state = 0;
                client->abort();
                client->deleteLater();
                return;
            }
            if (fate == Fate::loseReply) {
                *state = 2;
            } else if (!m_losePart.isEmpty() && m_loseTimes > 0 && line.contains(m_losePart)) {
                // Only a match uses up a loss: with 2 set, the third matching request passes.
                --m_loseTimes;
                *state = 2;
            } else if (!m_holdPart.isEmpty() && line.contains(m_holdPart)) {
                *state = 3;
            }
        }
        up->write(bytes);
    });
    connect(up, &QTcpSocket::readyRead, this, [=, this] {
        const QByteArray bytes = up->readAll();
        if (*state == 3) {
            ++m_held;
            *state = 4; // nothing more goes back on this connection
            return;
        }
        if (*state == 4)
            return;
        if (*state == 2) {
            ++m_lost;
            *state = 0;
            client->abort();
            client->deleteLater();
            return;
        }
        *state = 0;
        client->write(bytes);
    });
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    // disconnectFromHost() sends pending bytes before closing, where abort() would drop the end of
    // a reply.
    connect(up, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
}
