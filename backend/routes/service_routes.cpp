// Services and service jobs, kept under the id the device gave them: each upload replaces
// the stored body (a job is sent whole on every change).
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

BackendReply putService(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    requiredText(body, "name");
    optionalInteger(body, "price", 0);
    optionalInteger(body, "durationMinutes", 0);
    const Upserted saved = upsertByLocal(c.store, QStringLiteral("service"), r.storeId, id, {}, body);
    return dataReply(saved.record, saved.created);
}

BackendReply deleteService(RecordContext &c, BackendRequest &r)
{
    return deleteByLocal(c.store, QStringLiteral("service"), r.storeId, r.pathParams.value(QStringLiteral("serviceId")),
                         QStringLiteral("Service not found"));
}

BackendReply putJob(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    requiredText(body, "status");
    optionalInteger(body, "discountAmount", 0);
    for (const QJsonValue &v : requiredList(body, "items")) {
        const QJsonObject line = v.toObject();
        requiredInteger(line, "quantity", 0);
        requiredInteger(line, "unitPrice", 0);
        checkLineProduct(c.store, r.storeId, line, "storeProductId");
    }
    for (const QJsonValue &v : requiredList(body, "payments"))
        requiredInteger(v.toObject(), "amount", 0);
    const Upserted saved = upsertByLocal(c.store, QStringLiteral("job"), r.storeId, id, {}, body);
    return dataReply(saved.record, saved.created);
}

} // namespace

void registerServiceRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/services"), RouteAccess::Store, putService);
    routes.add("DELETE", QStringLiteral("/stores/:storeId/services/:serviceId"), RouteAccess::Store, deleteService);
    routes.add("POST", QStringLiteral("/stores/:storeId/jobs"), RouteAccess::Store, putJob);
}
