/*
 * Serves the JSON API on the loopback interface with its own routing on top of QHttpServer.
 * Requests enter through the missing handler into dispatch(), which copies and logs them and
 * applies a configured fault, if one matches. Otherwise serve() passes them to handle(), which
 * finds the route, checks access and body depth, runs the handler and yields a BackendReply for
 * send(). Handlers can rely on the user and store that checkAccess() wrote into the request.
 * Routes have to be added before requests for them arrive, and the base URL is usable only after
 * listen() succeeds.
 */
#include "backend_server.h"

#include "account_store.h"
#include "body_bound.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// Header names compare without regard to case and the first match wins. A missing header and an
// empty one both give an empty value.
QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Empty parts are dropped, so "/a//b/" and "/a/b" both give "a", "b" and match the same routes.
QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Builds keys such as "GET /items". An empty method gives " /items", the key dispatch() falls back
// to for a fault that applies to any method.
QString faultKey(const QString &path, const QByteArray &method)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

const QString kApiPrefix = QStringLiteral("/api/v1");

// How deep a JSON body may nest: far more than any record needs, far less than a reader can
// be made to struggle with.
constexpr int kJsonDepth = 32;

// The depth of a JSON value, counted up to `limit` + 1.
int depthOf(const QJsonValue &v, int limit)
{
    if (limit < 0)
        return 0;
    int deepest = 0;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end() && deepest <= limit; ++it)
            deepest = std::max(deepest, depthOf(it.value(), limit - 1));
        return deepest + 1;
    }
    if (v.isArray()) {
        for (const QJsonValue &item : v.toArray()) {
            deepest = std::max(deepest, depthOf(item, limit - 1));
            if (deepest > limit)
                break;
        }
        return deepest + 1;
    }
    return 0;
}

// The top-level key of an object body whose value nests deeper than the bound (the body
// itself when it is an array), or none.
std::optional<QString> tooDeep(const QJsonValue &body)
{
    if (body.isObject()) {
        const QJsonObject o = body.toObject();
        // The 1 stands for the body object itself: for {"a":[[]]} the value has depth 2 and the
        // body 3. A body of depth 32 passes and one of 33 is refused, with the offending key
        // named.
        for (auto it = o.begin(); it != o.end(); ++it)
            if (depthOf(it.value(), kJsonDepth) + 1 > kJsonDepth)
                return it.key();
        return std::nullopt;
    }
    if (body.isArray() && depthOf(body, kJsonDepth) > kJsonDepth)
        return QStringLiteral("body");
    return std::nullopt;
}

} // namespace

QByteArray BackendRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

// Accepts the scheme in any case: for "Bearer abc" the space is at 6 and the token is "abc". A
// missing header, another scheme or no space gives an empty string, which checkAccess() answers as
// a missing token.
QString BackendRequest::bearerToken() const
{
    const QByteArray authorization = header("Authorization").trimmed();
    const qsizetype space = authorization.indexOf(' ');
    if (space <= 0 || authorization.left(space).toLower() != "bearer")
        return {};
    return QString::fromUtf8(authorization.mid(space + 1)).trimmed();
}

QString BackendRequest::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// Uses the value dispatch() has already parsed and reads the raw body only when there is none. A
// body that is malformed or not an object gives an empty object; bodyIsJsonObject() tells these
// from a real empty one.
QJsonObject BackendRequest::json() const
{
    if (!parsedBody.isUndefined())
        return parsedBody.toObject();
    return QJsonDocument::fromJson(body).object();
}

bool BackendRequest::bodyIsJsonObject() const
{
    if (!parsedBody.isUndefined())
        return parsedBody.isObject();
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

QByteArray BackendServer::LoggedRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

// Wraps a successful payload under "data", whereas error() puts code and message under "error", so
// a client can tell them apart by key.
BackendReply BackendReply::data(const QJsonValue &payload, int status)
{
    return json(QJsonObject{{QStringLiteral("data"), payload}}, status);
}

BackendReply BackendReply::json(const QJsonObject &body, int status)
{
    return BackendReply{status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json"};
}

BackendReply BackendReply::error(int status, const QString &code, const QString &message)
{
    return json(QJsonObject{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}},
                status);
}

// Reads the finished body back, adds the field inside its "error" object and writes it again. It
// changes the reply passed in and returns that same reply, so it can end a return statement.
BackendReply &withField(BackendReply &reply, const QString &field)
{
    QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    QJsonObject error = body.value(QStringLiteral("error")).toObject();
    error.insert(QStringLiteral("field"), field);
    body.insert(QStringLiteral("error"), error);
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

BackendServer::BackendServer(const QString &dataFile, QObject *parent)
    : QObject(parent), m_db(std::make_unique<BackendDatabase>(dataFile)), m_http(std::make_unique<QHttpServer>())
{
    // Routing is done by handle() and not by QHttpServer, so the handler for unmatched requests
    // serves as the entrance.
    m_http->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
}

BackendServer::~BackendServer() = default;

// Returns the port in use, or 0 if listening failed. Passing 0 lets the system choose a free port,
// which is why the number is read back from the listener.
quint16 BackendServer::listen(quint16 port)
{
    auto *listener = new BoundedListener(this);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        delete listener;
        return 0;
    }
    m_http->bind(listener);
    m_listener = listener;
    m_port = listener->serverPort();
    return m_port;
}

QString BackendServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(kApiPrefix);
}

// A pattern segment starting with ':' captures that part of the path, and the method "*" accepts
// all methods. Patterns leave out the API prefix. The first match wins, so a fixed path must be
// added before a pattern that would also capture it.
void BackendServer::addRoute(const QByteArray &method, const QString &pattern, RouteAccess access, RouteHandler handler,
                             const MemberRight &right)
{
    m_routes.append(Route{method.toUpper(), splitPath(pattern), access, std::move(handler), right});
}

// Runs the SQL once per name for this server; a later call with the same name does nothing, even
// with different SQL. The name is recorded after exec(), so a failed creation is tried again next
// time.
void BackendServer::ensureTables(const char *name, const char *sql)
{
    if (m_tablesMade.contains(name))
        return;
    m_db->sql().exec(sql);
    m_tablesMade.insert(name);
}

// The path is the concrete one of a request, without the API prefix or query; route patterns are
// not expanded here.
void BackendServer::setFault(const QString &path, const BackendFault &fault, const QByteArray &method)
{
    m_faults.insert(faultKey(path, method), fault);
}

void BackendServer::clearFault(const QString &path, const QByteArray &method)
{
    m_faults.remove(faultKey(path, method));
}

void BackendServer::clearFaults()
{
    m_faults.clear();
}

// Counts logged requests with exactly this path, for all methods when none is given. Logging comes
// before fault handling, so dropped and failed requests count too, but those outside the API
// prefix do not.
int BackendServer::hits(const QString &path, const QByteArray &method) const
{
    int n = 0;
    for (const auto &r : m_log) {
        if (r.path == path && (method.isEmpty() || r.method == method.toUpper()))
            ++n;
    }
    return n;
}

void BackendServer::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    // The request object is reused by the server for the connection's next request, so
    // everything needed later is copied out now.
    auto holder = std::make_shared<QHttpServerResponder>(std::move(responder));
    // The path stays percent-encoded until handle() has split it, so an encoded slash in an id
    // does not create another segment.
    const QString fullPath = request.url().path(QUrl::FullyEncoded);
    if (fullPath != kApiPrefix && !fullPath.startsWith(kApiPrefix + QLatin1Char('/'))) {
        send(*holder, BackendReply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Not found")));
        return;
    }
    BackendRequest r;
    r.method = methodName(request.method());
    r.path = fullPath.mid(kApiPrefix.size());
    if (r.path.isEmpty())
        r.path = QStringLiteral("/");
    r.query = request.query();
    r.headers = request.headers();
    r.body = request.body();
    if (!r.body.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
        // A malformed body is not refused here; parsedBody is left as it was and the handler can
        // check bodyIsJsonObject().
        if (error.error == QJsonParseError::NoError)
            r.parsedBody = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    m_log.append(LoggedRequest{r.method, r.path, r.headers, r.body, r.query});

    // A fault for this very method takes precedence over one for any method.
    auto it = m_faults.find(faultKey(r.path, r.method));
    if (it == m_faults.end())
        it = m_faults.find(faultKey(r.path, {}));
    if (it == m_faults.end() || it->remaining == 0) {
        serve(std::move(r), holder);
        return;
    }
    // A positive count is used up per request: with 2, two requests meet the fault and the third
    // is served normally. A negative count never runs out, and 0 means used up.
    if (it->remaining > 0)
        --it->remaining;
    // Copied because the callback may run after the entry has been changed or cleared.
    const BackendFault fault = *it;
    QPointer<QTcpSocket> socket = holder->socket();
    auto act = [this, holder, socket, fault, r]() mutable {
        if (!socket)
            return; // the client went away meanwhile
        if (fault.drop) {
            socket->abort();
            return;
        }
        // With afterHandling the handler runs and its effects stay, but its reply is replaced by
        // the fault's, as when work succeeds and the answer is lost. Status 0 means no
        // replacement, leaving only the delay.
        if (fault.status != 0) {
            if (fault.afterHandling)
                handle(r);
            send(*holder, BackendReply{fault.status, fault.body, fault.contentType});
            return;
        }
        serve(std::move(r), holder);
    };
    // Passing this as context cancels the timer if the server is destroyed first.
    if (fault.delayMs > 0)
        QTimer::singleShot(fault.delayMs, this, std::move(act));
    else
        act();
}

void BackendServer::serve(BackendRequest request, std::shared_ptr<QHttpServerResponder> responder)
{
    send(*responder, handle(request));
}

// Tries the routes in the order they were added. A path that matches only under other methods
// gives 405, and one that matches nowhere gives 404. The request is changed on the way: path
// parameters here, user and store in checkAccess().
BackendReply BackendServer::handle(BackendRequest &request)
{
    const QStringList segments = splitPath(request.path);
    bool pathKnown = false;
    for (const Route &route : std::as_const(m_routes)) {
        if (route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> params;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i) {
            const QString &want = route.segments.at(i);
            // For the pattern "/stores/:storeId" and the path "/stores/a%20b", storeId becomes "a
            // b". Fixed segments are compared in their encoded form.
            if (want.startsWith(QLatin1Char(':')))
                params.insert(want.mid(1), QUrl::fromPercentEncoding(segments.at(i).toUtf8()));
            else
                match = (want == segments.at(i));
        }
        if (!match)
            continue;
        pathKnown = true;
        if (route.method != "*" && route.method != request.method)
            continue;
        // Must be set before checkAccess(), which looks for storeId among the parameters.
        request.pathParams = params;
        if (auto refused = checkAccess(route, request))
            return *refused;
        // Comes after the access check, so a caller without rights learns nothing about the body's
        // validity.
        if (const auto key = tooDeep(request.parsedBody)) {
            BackendReply reply = BackendReply::error(400, QStringLiteral("VALIDATION_ERROR"),
                                                     QStringLiteral("%1 nests too deeply").arg(*key));
            return withField(reply, *key);
        }
        try {
            return route.handler(request);
        } catch (const std::exception &e) {
            // The exception text goes to the log only; the client gets a general message.
            qWarning("[kivo-backend] %s %s failed: %s", request.method.constData(), qPrintable(request.path), e.what());
            return BackendReply::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("Internal server error"));
        }
    }
    if (pathKnown)
        return BackendReply::error(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("Method not allowed"));
    return BackendReply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Not found"));
}

// Returns the refusal, or none when the route may run. Public routes pass without a look at the
// token, Bearer routes need a valid user, and the others also need a store, membership in it and
// the route's right.
std::optional<BackendReply> BackendServer::checkAccess(const Route &route, BackendRequest &request)
{
    if (route.access == RouteAccess::Public)
        return std::nullopt;
    const QString token = request.bearerToken();
    if (token.isEmpty())
        return BackendReply::error(401, QStringLiteral("missing_token"),
                                   QStringLiteral("Missing authorization header"));
    const auto user = m_db->userForAccessToken(token);
    if (!user) {
        // The two codes let a client tell a token worth renewing from one that was never issued or
        // was deleted with its family.
        if (m_db->accessTokenKnown(token))
            return BackendReply::error(401, QStringLiteral("token_expired"), QStringLiteral("Token has expired"));
        return BackendReply::error(401, QStringLiteral("invalid_token"), QStringLiteral("Invalid token"));
    }
    request.userId = *user;
    if (route.access == RouteAccess::Bearer)
        return std::nullopt;
    // A storeId in the path takes precedence; the X-Store-Id header counts only when the path has
    // none.
    QString store = request.pathParams.value(QStringLiteral("storeId"));
    if (store.isEmpty())
        store = QString::fromUtf8(request.header("X-Store-Id")).trimmed();
    if (store.isEmpty())
        return BackendReply::error(400, QStringLiteral("STORE_REQUIRED"), QStringLiteral("A store is required"));
    if (!m_db->isStoreMember(store, *user))
        return BackendReply::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("No access to this store"));
    // A body naming another store writes into no store at all.
    const QJsonValue named = request.parsedBody.toObject().value(QStringLiteral("storeId"));
    // A missing, blank or non-string storeId is let through, as is one equal to the chosen store
    // after trimming. Otherwise a store the user doesn't belong to gives 403, and one of their own
    // gives 400.
    if (named.isString() && !named.toString().trimmed().isEmpty() && named.toString().trimmed() != store) {
        if (!m_db->isStoreMember(named.toString().trimmed(), *user))
            return BackendReply::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("No access to this store"));
        BackendReply reply = BackendReply::error(400, QStringLiteral("VALIDATION_ERROR"),
                                                 QStringLiteral("storeId does not match the path"));
        return withField(reply, QStringLiteral("storeId"));
    }
    if (!BackendAccounts::holdsRight(*this, store, *user, route.right))
        return BackendReply::error(403, QStringLiteral("FORBIDDEN"),
                                   QStringLiteral("You do not have the right to do this"));
    // Set only after all checks have passed, so a handler that finds a store here may act on it
    // for this user.
    request.storeId = store;
    return std::nullopt;
}

void BackendServer::send(QHttpServerResponder &responder, const BackendReply &reply)
{
    responder.write(reply.body, {{QByteArray("Content-Type"), reply.contentType}},
                    static_cast<QHttpServerResponder::StatusCode>(reply.status));
}
