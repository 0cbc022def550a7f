/*
 * Registers two public GET routes with fixed answers: a health check saying "ok", and a version
 * reply with level "none", an empty message and build 0. Neither handler reads the request or
 * stored data.
 */
#include "backend_server.h"
#include "routes/routes.h"

#include <QJsonObject>

// Health and application version.
void registerSystemRoutes(BackendServer &server)
{
    server.addRoute("GET", QStringLiteral("/health"), RouteAccess::Public, [](BackendRequest &) {
        return BackendReply::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    });

    server.addRoute("GET", QStringLiteral("/app/version"), RouteAccess::Public, [](BackendRequest &) {
        return BackendReply::data(QJsonObject{{QStringLiteral("level"), QStringLiteral("none")},
                                              {QStringLiteral("message"), QString()},
                                              {QStringLiteral("build"), 0}});
    });
}
