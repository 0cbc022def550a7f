#include "body_bound.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr qint64 kDefaultBody = 2 * 1024 * 1024;
constexpr qint64 kPictureBody = 12 * 1024 * 1024;   // a picture of at most 10 MiB, as a form
constexpr qint64 kImportBody = 16 * 1024 * 1024;    // 20,000 spreadsheet rows
constexpr qint64 kRecordingBody = 40 * 1024 * 1024; // 25 MiB of sound, in Base64
constexpr int kDrainSeconds = 60;

QByteArray refusal(int status, const char *reason, const char *code, const QString &message)
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                                                                        {QStringLiteral("message"), message}}}})
            .toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Follows the requests of one connection through the bytes that arrive, head by head. It sees
// each byte once: before the server's own reading it looks at what is new in the socket's
// buffer, after it notes what the server left there.
class RequestHeads : public QObject {
public:
    explicit RequestHeads(QTcpSocket *socket) : QObject(socket), m_socket(socket) {}

    void beforeServer()
    {
        if (m_closing) {
            drain(m_socket->readAll().size());
            return;
        }
        const QByteArray buffered = m_socket->peek(m_socket->bytesAvailable());
        const QByteArray fresh = buffered.mid(m_leftover);
        qsizetype at = 0;
        while (at < fresh.size() && !m_closing) {
            if (m_bodyLeft > 0) {
                const qint64 n = std::min<qint64>(m_bodyLeft, fresh.size() - at);
                m_bodyLeft -= n;
                at += n;
                continue;
            }
            at = readHead(fresh, at);
        }
        if (m_closing) {
            // What followed the refused head in this read is the start of its body.
            m_socket->readAll();
            drain(fresh.size() - at);
        }
    }

    void afterServer() { m_leftover = m_closing ? 0 : m_socket->bytesAvailable(); }

private:
    // Adds bytes from `at` to the head being read; at its end, decides on the request. Returns
    // where the bytes not yet followed start.
    qsizetype readHead(const QByteArray &fresh, qsizetype at)
    {
        const qsizetype before = m_head.size();
        m_head += fresh.mid(at);
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > BoundedListener::kHeadBound)
                refuse(refusal(431, "Request Header Fields Too Large", "HEADERS_TOO_LARGE",
                               QStringLiteral("The request's headers are too large")),
                       std::nullopt);
            return fresh.size();
        }
        const qsizetype consumed = end + 4 - before;
        const QByteArray head = m_head.left(end);
        m_head.clear();
        decide(head);
        return at + consumed;
    }

    void decide(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray target = requestLine.value(1);
        std::optional<qint64> length;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                length = ok && n >= 0 ? n : std::numeric_limits<qint64>::max();
            } else if (name == "transfer-encoding" && value.toLower() != "identity") {
                chunked = true;
            }
        }
        if (chunked) {
            refuse(refusal(411, "Length Required", "LENGTH_REQUIRED",
                           QStringLiteral("A request body needs a Content-Length")),
                   std::nullopt);
            return;
        }
        const qint64 bound = BoundedListener::bodyBoundFor(target);
        if (length && *length > bound) {
            refuse(refusal(413, "Payload Too Large", "PAYLOAD_TOO_LARGE",
                           QStringLiteral("The request body is larger than %1 bytes").arg(bound)),
                   *length);
            return;
        }
        m_bodyLeft = length.value_or(0);
    }

    // Answers at once and stops handing the connection's bytes to the server: the rest of the
    // refused body (when its length is known and the client keeps sending it) is read and
    // thrown away, then the connection closes.
    void refuse(const QByteArray &answer, std::optional<qint64> bodyLength)
    {
        m_closing = true;
        m_drainLeft = bodyLength.value_or(0);
        m_socket->write(answer);
        m_socket->flush();
        QPointer<QTcpSocket> socket = m_socket;
        QTimer::singleShot(std::chrono::seconds(kDrainSeconds), this, [socket] {
            if (socket)
                socket->abort();
        });
    }

    void drain(qint64 thrownAway)
    {
        m_drainLeft -= thrownAway;
        if (m_drainLeft <= 0 && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->disconnectFromHost();
    }

    QTcpSocket *m_socket;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_leftover = 0;
    qint64 m_drainLeft = 0;
    bool m_closing = false;
};

} // namespace

qint64 BoundedListener::bodyBoundFor(const QByteArray &target)
{
    QByteArray path = target;
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    if (path.endsWith("/voice-intake"))
        return kRecordingBody;
    if (path.endsWith("/product-import"))
        return kImportBody;
    if (path.endsWith("/image-host/upload"))
        return kPictureBody;
    return kDefaultBody;
}

void BoundedListener::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    auto *heads = new RequestHeads(socket);
    connect(socket, &QIODevice::readyRead, heads, &RequestHeads::beforeServer);
    // The HTTP server takes the connection here and starts reading it on readyRead.
    addPendingConnection(socket);
    connect(socket, &QIODevice::readyRead, heads, &RequestHeads::afterServer);
}
