#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

// One device's way to kivo-backend: a TCP relay on 127.0.0.1 in front of the backend's port,
// so that one device can be taken offline, or lose a reply, while the others go on.
// - a rule, given each request's number (from 1), may cut it before it reaches the backend or
//   lose its reply, whatever the request is;
// - offline: every connection is cut as it arrives (the device sees no server at all);
// - loseReplies(part, n): the next n requests whose request line contains `part` reach the
//   backend (what they change is stored), then the connection is cut instead of the reply;
// - holdReplies(part): such requests reach the backend and their replies are never sent
//   (the device waits, as a process does that is killed in the middle of an upload).
class NetworkRelay : public QObject {
public:
    enum class Fate { pass, cutBefore, loseReply };
    using Rule = std::function<Fate(int request)>;

    explicit NetworkRelay(quint16 upstream);
    QString baseUrl() const;

    void setOffline(bool offline) { m_offline = offline; }
    bool isOffline() const { return m_offline; }
    void loseReplies(const QString &part, int times);
    void holdReplies(const QString &part);
    void clearFaults();
    void setRule(Rule rule) { m_rule = std::move(rule); }

    int requests() const { return m_requests; }
    int repliesLost() const { return m_lost; }
    int repliesHeld() const { return m_held; }
    int cutBeforeReaching() const { return m_cut; }

private:
    void relay(class QTcpSocket *client);

    QTcpServer m_server;
    quint16 m_upstream;
    bool m_offline = false;
    QByteArray m_losePart;
    int m_loseTimes = 0;
    QByteArray m_holdPart;
    int m_requests = 0;
    int m_lost = 0;
    int m_held = 0;
    int m_cut = 0;
    Rule m_rule;
};
