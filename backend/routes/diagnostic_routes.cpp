/*
 * One handler answers four paths and builds its reply from the request alone, keeping no state
 * between calls. Two of the paths are public, one needs a bearer and one a store, so comparing
 * their replies shows what each access level fills in, such as `userId` and `storeId`.
 */
#include "backend_server.h"
#include "routes/routes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// Echo routes that report what arrived (method, path, query, headers, body, and the
// caller's user and store once checked). They let the client's headers, encoding and
// session handling be verified end to end.
namespace {
BackendReply echo(const BackendRequest &request)
{
    QJsonObject headers;
    // Names are lowercased, so headers that differ only in case share one key; insert replaces, so
    // the last of them is the one reported.
    for (const auto &h : request.headers)
        headers.insert(QString::fromLatin1(h.first.toLower()), QString::fromUtf8(h.second));
    QJsonObject query;
    // A repeated key keeps its last value here: "a=1&a=2" gives "2", while `rawQuery` below still
    // carries both.
    for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
        query.insert(item.first, item.second);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    QJsonValue body;
    // Tested before the parse result, because an empty body is also a parse error and would
    // otherwise be reported as an empty text instead of null. Text that fails to parse is echoed
    // as it came.
    if (request.body.isEmpty())
        body = QJsonValue::Null;
    else if (error.error == QJsonParseError::NoError)
        body = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    else
        body = QString::fromUtf8(request.body);
    QJsonObject params;
    for (auto it = request.pathParams.begin(); it != request.pathParams.end(); ++it)
        params.insert(it.key(), it.value());
    return BackendReply::data(QJsonObject{
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), request.path},
        {QStringLiteral("params"), params},
        {QStringLiteral("query"), query},
        {QStringLiteral("rawQuery"), request.query.toString(QUrl::FullyEncoded)},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"), body},
        {QStringLiteral("bodySize"), static_cast<qint64>(request.body.size())},
        {QStringLiteral("userId"), request.userId},
        {QStringLiteral("storeId"), request.storeId},
    });
}
} // namespace

void registerDiagnosticRoutes(BackendServer &server)
{
    server.addRoute("*", QStringLiteral("/echo"), RouteAccess::Public, [](BackendRequest &r) { return echo(r); });
    server.addRoute("*", QStringLiteral("/echo/:id"), RouteAccess::Public, [](BackendRequest &r) { return echo(r); });
    server.addRoute("*", QStringLiteral("/secure/echo"), RouteAccess::Bearer,
                    [](BackendRequest &r) { return echo(r); });
    server.addRoute("*", QStringLiteral("/stores/:storeId/echo"), RouteAccess::Store,
                    [](BackendRequest &r) { return echo(r); });
}
