// The credit book: customers, credits, repayments and change notes, each created once per
// "localId"; customers changed and change notes settled by the server's id.
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

// A credit or a repayment changes what the customer owes: the customer (and the credit) count
// as changed, so that a delta pull hands them out again with their new figures.
void touch(SyncStore &store, const QString &kind, const QString &storeId, const QString &id)
{
    if (auto record = store.inStore(kind, storeId, id))
        store.update(*record);
}

BackendReply createCustomer(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    requiredText(body, "name");
    optionalText(body, "phone");
    const QString localId = optionalText(body, "localId");
    return createRecordOnce(c.store, QStringLiteral("customer"), r.storeId, localId, {}, body);
}

BackendReply updateCustomer(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    Record customer =
        requireInStore(c.store, QStringLiteral("customer"), r.storeId, r.pathParams.value(QStringLiteral("customerId")),
                       QStringLiteral("Customer not found"));
    mergeInto(customer, body);
    c.store.update(customer);
    return dataReply(customer, false);
}

BackendReply createCredit(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString customerId = requiredText(body, "customerId");
    if (!c.store.inStore(QStringLiteral("customer"), r.storeId, customerId))
        invalid(QStringLiteral("Unknown customer"));
    requiredInteger(body, "amount", 1);
    const QString localId = optionalText(body, "localId");
    BackendReply reply = createRecordOnce(c.store, QStringLiteral("credit"), r.storeId, localId, customerId, body);
    touch(c.store, QStringLiteral("customer"), r.storeId, customerId);
    return reply;
}

BackendReply createCreditPayment(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString creditId = r.pathParams.value(QStringLiteral("creditId"));
    const Record credit =
        requireInStore(c.store, QStringLiteral("credit"), r.storeId, creditId, QStringLiteral("Credit not found"));
    requiredInteger(body, "amountPaid", 1);
    const QString localId = optionalText(body, "localId");
    BackendReply reply =
        createRecordOnce(c.store, QStringLiteral("credit_payment"), r.storeId, localId, creditId, body);
    touch(c.store, QStringLiteral("credit"), r.storeId, creditId);
    touch(c.store, QStringLiteral("customer"), r.storeId, credit.parentId);
    return reply;
}

BackendReply createChangeNote(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    requiredInteger(body, "amount", 1);
    requiredText(body, "code");
    const QString localId = optionalText(body, "localId");
    return createRecordOnce(c.store, QStringLiteral("change_iou"), r.storeId, localId, {}, body);
}

BackendReply settleChangeNote(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    Record note = requireInStore(c.store, QStringLiteral("change_iou"), r.storeId,
                                 r.pathParams.value(QStringLiteral("noteId")), QStringLiteral("Change note not found"));
    mergeInto(note, body);
    note.body.insert(QStringLiteral("status"), QStringLiteral("settled"));
    c.store.update(note);
    return dataReply(note, false);
}

} // namespace

void registerCreditRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/customers"), RouteAccess::Store, createCustomer);
    routes.add("PATCH", QStringLiteral("/stores/:storeId/customers/:customerId"), RouteAccess::Store, updateCustomer);
    routes.add("POST", QStringLiteral("/stores/:storeId/credits"), RouteAccess::Store, createCredit);
    routes.add("POST", QStringLiteral("/stores/:storeId/credits/:creditId/payments"), RouteAccess::Store,
               createCreditPayment);
    routes.add("POST", QStringLiteral("/stores/:storeId/change-ious"), RouteAccess::Store, createChangeNote);
    routes.add("PATCH", QStringLiteral("/stores/:storeId/change-ious/:noteId/settle"), RouteAccess::Store,
               settleChangeNote);
}
