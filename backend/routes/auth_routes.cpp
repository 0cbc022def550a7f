#include "backend_server.h"
#include "routes/routes.h"

#include <QJsonObject>

// Sessions: the token refresh.
void registerAuthRoutes(BackendServer &server)
{
    server.addRoute("POST", QStringLiteral("/auth/refresh"), RouteAccess::Public, [&server](BackendRequest &request) {
        const QString refreshToken = request.json().value(QStringLiteral("refreshToken")).toString().trimmed();
        if (refreshToken.isEmpty())
            return BackendReply::error(400, QStringLiteral("VALIDATION_ERROR"),
                                       QStringLiteral("refreshToken is required"));
        const auto pair = server.db().rotateRefreshToken(refreshToken);
        if (!pair)
            return BackendReply::error(401, QStringLiteral("invalid_token"), QStringLiteral("Invalid refresh token"));
        return BackendReply::data(QJsonObject{{QStringLiteral("accessToken"), pair->accessToken},
                                              {QStringLiteral("refreshToken"), pair->refreshToken}});
    });
}
