#pragma once

// The listening socket of kivo-backend. It reads the head of every request before the HTTP
// server does and answers, itself and at once, a request whose body is larger than its path
// allows (413 "PAYLOAD_TOO_LARGE"), one whose head is larger than 64 KiB (431) and one whose
// body comes without a declared length (411): such a body is never handed to the server,
// whatever its size, so one client cannot hold up the others. The connection throws away what
// the client still sends of the refused body, then closes.
#include <QByteArray>
#include <QTcpServer>

class BoundedListener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    // The largest body, in bytes, that a request to the target of its request line
    // ("/api/v1/stores/s1/voice-intake?x=1") may carry.
    static qint64 bodyBoundFor(const QByteArray &target);
    static constexpr qint64 kHeadBound = 64 * 1024;

protected:
    void incomingConnection(qintptr handle) override;
};
