// Recovery copies: a device hands over a change it gave up on, kept as received for the
// signed-in user (and the store it names, which the user must belong to).
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

BackendReply keepRecoveryCopy(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString entityType = requiredText(body, "entityType");
    const QString storeId = optionalText(body, "storeId");
    if (!storeId.isEmpty())
        requireMember(c.server, storeId, r.userId);
    const QString operation = optionalText(body, "operation");
    const QString localId = optionalText(body, "localId");
    c.store.keepRecoveryCopy(r.userId, storeId, entityType, operation, localId,
                             body.value(QStringLiteral("attempts")).toInteger(), body);
    return BackendReply::data(QJsonObject{{QStringLiteral("received"), true}}, 201);
}

} // namespace

void registerRecoveryRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/sync/recovery"), RouteAccess::Bearer, keepRecoveryCopy);
}
