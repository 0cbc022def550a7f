// Orders placed through the chat assistant: the assistant (not part of this backend) keeps
// them per store; GET "/stores/:storeId/agent-orders" lists them newest first, filtered by
// "status" (one of the order statuses) and by "reference" (the code a buyer reads out:
// trimmed, case aside), as {"orders": [...]}. The store's owner (or an admin) only.
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QJsonArray>

using namespace BackendSync;

namespace {

const QString kOrder = QStringLiteral("agent_order");
const QStringList kStatuses{QStringLiteral("awaiting_payment"), QStringLiteral("held"),
                            QStringLiteral("released"),         QStringLiteral("refunded"),
                            QStringLiteral("cancelled"),        QStringLiteral("disputed")};

BackendReply listOrders(RecordContext &c, BackendRequest &r)
{
    const QString status = r.queryValue(QStringLiteral("status")).trimmed();
    const QString reference = r.queryValue(QStringLiteral("reference")).trimmed();
    if (!status.isEmpty() && !kStatuses.contains(status))
        invalid(QStringLiteral("Unknown status"));
    if (reference.size() > 64)
        invalid(QStringLiteral("reference is too long"));
    const QList<SyncStore::PulledRecord> all =
        c.store.pullPage(kOrder, r.storeId, std::nullopt, false, 1'000'000, 0).rows;
    QJsonArray orders;
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const QJsonObject &order = it->record.body;
        if (!status.isEmpty() && order.value(QStringLiteral("status")).toString() != status)
            continue;
        if (!reference.isEmpty() &&
            order.value(QStringLiteral("reference")).toString().trimmed().compare(reference, Qt::CaseInsensitive) != 0)
            continue;
        QJsonObject shown = order;
        shown.insert(QStringLiteral("id"), it->record.id);
        orders.append(shown);
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("orders"), orders}});
}

} // namespace

void seedAgentOrders(BackendServer &server, const QString &storeId, const QList<QJsonObject> &orders)
{
    SyncStore store(server.db());
    SQLite::Transaction tx(store.sql());
    for (const QJsonObject &order : orders)
        upsertByLocal(store, kOrder, storeId, order.value(QStringLiteral("reference")).toString(), {}, order);
    tx.commit();
}

void registerAgentOrderRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("GET", QStringLiteral("/stores/:storeId/agent-orders"), RouteAccess::Store, listOrders,
               MemberRight::ownerOnly());
}
