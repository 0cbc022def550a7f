// Services and service jobs, kept under the id the device gave them: each upload replaces
// the stored body (a job is sent whole on every change). The service catalogue is the
// owner's; any member works on jobs. Also the commissions report: what
// each worker earned on the services they performed, from the service lines of the store's
// sales (refunded sales left out) and the worker's commission rate (owner or admin only).
#include "account_store.h"
#include "routes/record_requests.h"
#include "routes/routes.h"
#include "routes/sale_figures.h"
#include "team_store.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

using namespace BackendSync;

namespace {

// A member's commission on the services they perform, in percent of their revenue (0 when
// none was set).
double commissionRateOf(BackendServer &server, const QString &storeId, const QString &userId)
{
    const auto m = BackendTeam::member(server, storeId, userId);
    return m ? m->commissionRate : 0.0;
}

BackendReply putService(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString id = bodyId(body);
    requiredText(body, "name", kNameLength);
    optionalText(body, "description", kNoteLength);
    optionalText(body, "category", kNameLength);
    optionalInteger(body, "price", 0, kMaxAmount);
    optionalInteger(body, "durationMinutes", 0, 100'000);
    optionalBool(body, "isActive");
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
    requiredText(body, "status", 40);
    for (const char *name : {"customerName", "title", "discountType"})
        optionalText(body, name, kNameLength);
    optionalText(body, "customerPhone", 40);
    for (const char *text : {"notes", "description"})
        optionalText(body, text, kNoteLength);
    qint64 itemsTotal = 0;
    const QJsonArray items = requiredList(body, "items", 1000);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject line = items.at(i).toObject();
        checkEntry("items", i, [&] {
            const qint64 quantity = requiredInteger(line, "quantity", 0, kMaxQuantity);
            const qint64 unitPrice = requiredInteger(line, "unitPrice", 0, kMaxAmount);
            optionalText(line, "itemName", kNameLength);
            // The handset a line takes: kept with the job, so that every till holds it.
            optionalText(line, "unitId", kIdLength);
            if (quantity > kMaxAmount / std::max<qint64>(unitPrice, 1))
                invalidField(QStringLiteral("unitPrice"),
                             QStringLiteral("times quantity is more than %1").arg(kMaxAmount));
            itemsTotal += quantity * unitPrice;
            if (itemsTotal > kMaxAmount)
                invalidField(QStringLiteral("unitPrice"), QStringLiteral("brings the job over %1").arg(kMaxAmount));
            checkLineProduct(c.store, r.storeId, line, "storeProductId");
        });
    }
    if (optionalInteger(body, "discountAmount", 0, kMaxAmount).value_or(0) > itemsTotal)
        invalidField(QStringLiteral("discountAmount"), QStringLiteral("is more than the job's lines"));
    const QJsonArray payments = requiredList(body, "payments", 1000);
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const QJsonObject payment = payments.at(i).toObject();
        checkEntry("payments", i, [&] { requiredInteger(payment, "amount", 0, kMaxAmount); });
    }
    const Upserted saved = upsertByLocal(c.store, QStringLiteral("job"), r.storeId, id, {}, body);
    return dataReply(saved.record, saved.created);
}

// The worker's name in the store's team, else the user's name; empty when unknown.
QString workerName(BackendServer &server, const QString &userId)
{
    if (const auto account = BackendAccounts::findAccount(server, BackendAccounts::AccountKey::UserId, userId);
        account && !account->fullName.trimmed().isEmpty())
        return account->fullName.trimmed();
    SQLite::Statement st(server.db().sql(), "SELECT name FROM users WHERE id = ?");
    st.bind(1, userId.toStdString());
    return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()).trimmed() : QString();
}

// {"commissions": [{"workerId", "name", "commissionRate", "serviceCount", "revenue",
// "commission"}]}, most revenue first; service lines nobody was credited with make the row
// whose "workerId" and "name" are null.
BackendReply commissions(RecordContext &c, BackendRequest &r)
{
    requireOwnerOrAdmin(c.server, r.storeId, r.userId);
    struct Worker {
        QString id;
        qint64 services = 0;
        qint64 revenue = 0;
    };
    QList<Worker> workers;
    QHash<QString, qsizetype> index;
    for (const SaleFigures &sale : readStoreBook(c.store, r.storeId).sales) {
        if (sale.refunded)
            continue;
        for (const QJsonValue &v : sale.lines) {
            const QJsonObject line = v.toObject();
            if (!line.contains(QStringLiteral("storeServiceId")) ||
                !line.value(QStringLiteral("storeProductId")).toString().isEmpty())
                continue;
            const QString id = line.value(QStringLiteral("performedBy")).toString().trimmed();
            if (!index.contains(id)) {
                index.insert(id, workers.size());
                workers.append({id});
            }
            Worker &w = workers[index.value(id)];
            w.services += line.value(QStringLiteral("quantity")).toInteger();
            w.revenue += line.value(QStringLiteral("totalPrice")).toInteger();
        }
    }
    std::stable_sort(workers.begin(), workers.end(),
                     [](const Worker &a, const Worker &b) { return a.revenue > b.revenue; });
    QJsonArray rows;
    for (const Worker &w : std::as_const(workers)) {
        const double rate = w.id.isEmpty() ? 0.0 : commissionRateOf(c.server, r.storeId, w.id);
        const QString name = w.id.isEmpty() ? QString() : workerName(c.server, w.id);
        rows.append(
            QJsonObject{{QStringLiteral("workerId"), w.id.isEmpty() ? QJsonValue() : QJsonValue(w.id)},
                        {QStringLiteral("name"), name.isEmpty() ? QJsonValue() : QJsonValue(name)},
                        {QStringLiteral("commissionRate"), rate},
                        {QStringLiteral("serviceCount"), w.services},
                        {QStringLiteral("revenue"), w.revenue},
                        {QStringLiteral("commission"), std::llround(static_cast<double>(w.revenue) * rate / 100.0)}});
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("commissions"), rows}});
}

} // namespace

void registerServiceRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/services"), RouteAccess::Store, putService,
               MemberRight::ownerOnly());
    routes.add("DELETE", QStringLiteral("/stores/:storeId/services/:serviceId"), RouteAccess::Store, deleteService,
               MemberRight::ownerOnly());
    routes.add("POST", QStringLiteral("/stores/:storeId/jobs"), RouteAccess::Store, putJob);
    routes.add("GET", QStringLiteral("/stores/:storeId/commissions"), RouteAccess::Store, commissions,
               MemberRight::ownerOnly());
}
