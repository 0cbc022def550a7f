#pragma once

#include "backend_database.h"

#include <QByteArray>
#include <QHash>
#include <QHttpServer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <memory>

// One request as a route handler sees it. The path is relative to "/api/v1" and still
// percent-encoded; pathParams hold the decoded values of the pattern's ":name" segments.
struct BackendRequest {
    QByteArray method;
    QString path;
    QHash<QString, QString> pathParams;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The body read as JSON once (undefined when it is not JSON).
    QJsonValue parsedBody = QJsonValue::Undefined;
    // Filled by the access check: the bearer's user and the store the request names.
    QString userId;
    QString storeId;

    QByteArray header(const QByteArray &name) const;
    // The token of the "Authorization" header ("Bearer <token>", the scheme in any case), or
    // empty.
    QString bearerToken() const;
    QString queryValue(const QString &key) const;
    // The body as a JSON object; an empty object when it is not one.
    QJsonObject json() const;
    bool bodyIsJsonObject() const;
};

struct BackendReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    // {"data": payload} with status 200 (or the given one).
    static BackendReply data(const QJsonValue &payload, int status = 200);
    static BackendReply json(const QJsonObject &body, int status = 200);
    // {"error": {"code": code, "message": message}}
    static BackendReply error(int status, const QString &code, const QString &message);
};

// Adds the name of the field a refusal is about to its error ("error"."field").
BackendReply &withField(BackendReply &reply, const QString &field);

// Who may call a route: anyone; a valid bearer token; a valid bearer token whose user is
// a member of the store the request names (the ":storeId" path segment when the pattern
// has one, else the "X-Store-Id" header). A body that names a store ("storeId") must name
// that same store.
enum class RouteAccess { Public, Bearer, Store };

// Which members of a store may do something: any member, its owner (or an admin) only, or
// also a salesperson whose permissions hold true under one of the flags. The owner and
// admins hold every right.
struct MemberRight {
    enum class Kind { AnyMember, OwnerOnly, AnyFlag };
    Kind kind = Kind::AnyMember;
    QStringList flags;

    static MemberRight anyMember() { return {}; }
    static MemberRight ownerOnly() { return {Kind::OwnerOnly, {}}; }
    static MemberRight anyOf(const QStringList &flags) { return {Kind::AnyFlag, flags}; }
};

using RouteHandler = std::function<BackendReply(BackendRequest &)>;

// A failure injected on one path: after delayMs, either drop the connection, or answer
// with status/body (any body: JSON, garbled JSON, HTML), or (status 0) handle the request
// normally. remaining counts the requests it still applies to (-1: all).
struct BackendFault {
    int status = 0;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool drop = false;
    // The request is handled as usual first (what it changes is stored), then answered with
    // status/body instead of its own reply: a reply lost after the change was made.
    bool afterHandling = false;
    int remaining = -1;
};

class QTcpServer;

class BackendServer : public QObject {
    Q_OBJECT
public:
    explicit BackendServer(const QString &dataFile, QObject *parent = nullptr);
    ~BackendServer() override;

    // Listens on 127.0.0.1 only; port 0 picks a free port. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/v1"
    QString baseUrl() const;

    // Adds a route. method "*" matches every method; pattern segments ":name" match one
    // path segment (decoded into pathParams). A route of a store (RouteAccess::Store) is
    // refused with 403 to a member who lacks `right`.
    void addRoute(const QByteArray &method, const QString &pattern, RouteAccess access, RouteHandler handler,
                  const MemberRight &right = MemberRight::anyMember());

    BackendDatabase &db() { return *m_db; }
    // Runs `sql` (tables and indexes made when missing) the first time `name` is asked for on
    // this server: each area of routes makes its tables so, on first use.
    void ensureTables(const char *name, const char *sql);

    // Faults, keyed by the relative path ("/auth/refresh") and an optional method.
    void setFault(const QString &path, const BackendFault &fault, const QByteArray &method = {});
    void clearFault(const QString &path, const QByteArray &method = {});
    void clearFaults();

    struct LoggedRequest {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QUrlQuery query;
        QByteArray header(const QByteArray &name) const;
    };
    const QList<LoggedRequest> &requests() const { return m_log; }
    // How many requests reached the given relative path (query excluded).
    int hits(const QString &path, const QByteArray &method = {}) const;
    void clearLog() { m_log.clear(); }

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        RouteAccess access;
        RouteHandler handler;
        MemberRight right;
    };
    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void serve(BackendRequest request, std::shared_ptr<QHttpServerResponder> responder);
    BackendReply handle(BackendRequest &request);
    std::optional<BackendReply> checkAccess(const Route &route, BackendRequest &request);
    static void send(QHttpServerResponder &responder, const BackendReply &reply);

    std::unique_ptr<BackendDatabase> m_db;
    std::unique_ptr<QHttpServer> m_http;
    // Reads the head of every request before the HTTP server does and refuses a body over its
    // bound before it is read (body_bound.h).
    QPointer<QTcpServer> m_listener;
    quint16 m_port = 0;
    QList<Route> m_routes;
    QSet<QByteArray> m_tablesMade;
    QHash<QString, BackendFault> m_faults;
    QList<LoggedRequest> m_log;
};

// Registers every route of the backend (one function per area, see routes/routes.h).
void registerAllRoutes(BackendServer &server);
