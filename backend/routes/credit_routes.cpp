// The credit book: customers, credits, repayments and change notes, each created once per
// "localId"; customers changed and change notes settled by the server's id. Each is the right
// of the permission flag that opens it to a salesperson: recording a credit (a new customer
// comes with one), collecting a repayment, issuing and settling change notes; a customer's
// details change with any of the credit book's rights.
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

// The fields of a customer as the credit book's forms bound them.
void checkCustomerFields(const QJsonObject &body)
{
    optionalText(body, "phone", 40);
    optionalText(body, "email", 254);
    optionalText(body, "address", kNoteLength);
    for (const char *text : {"note", "notes"})
        optionalText(body, text, kNoteLength);
    optionalText(body, "localId", kIdLength);
}

BackendReply createCustomer(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    requiredText(body, "name", kNameLength);
    checkCustomerFields(body);
    const QString localId = optionalText(body, "localId", kIdLength);
    return createRecordOnce(c.store, QStringLiteral("customer"), r.storeId, localId, {}, body);
}

BackendReply updateCustomer(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    optionalText(body, "name", kNameLength);
    checkCustomerFields(body);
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
    const QString customerId = requiredText(body, "customerId", kIdLength);
    if (!c.store.inStore(QStringLiteral("customer"), r.storeId, customerId))
        invalid(QStringLiteral("Unknown customer"));
    requiredInteger(body, "amount", 1, kMaxAmount);
    optionalText(body, "description", kNoteLength);
    optionalText(body, "saleId", kIdLength);
    optionalTime(body, "date");
    optionalTime(body, "dueDate", 100 * 366);
    const QString localId = optionalText(body, "localId", kIdLength);
    // The credit is dated when the device recorded it ("date"), not when the upload arrived
    // (a day later after a day offline).
    QJsonObject kept = body;
    if (const auto recorded = instantMs(body.value(QStringLiteral("date"))))
        kept.insert(QStringLiteral("creditDate"), isoUtcMs(*recorded));
    BackendReply reply = createRecordOnce(c.store, QStringLiteral("credit"), r.storeId, localId, customerId, kept);
    touch(c.store, QStringLiteral("customer"), r.storeId, customerId);
    return reply;
}

BackendReply createCreditPayment(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString creditId = r.pathParams.value(QStringLiteral("creditId"));
    const Record credit =
        requireInStore(c.store, QStringLiteral("credit"), r.storeId, creditId, QStringLiteral("Credit not found"));
    requiredInteger(body, "amountPaid", 1, kMaxAmount);
    optionalText(body, "paymentMethod", 40);
    optionalText(body, "notes", kNoteLength);
    optionalTime(body, "date");
    const QString localId = optionalText(body, "localId", kIdLength);
    BackendReply reply =
        createRecordOnce(c.store, QStringLiteral("credit_payment"), r.storeId, localId, creditId, body);
    touch(c.store, QStringLiteral("credit"), r.storeId, creditId);
    touch(c.store, QStringLiteral("customer"), r.storeId, credit.parentId);
    return reply;
}

BackendReply createChangeNote(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    requiredInteger(body, "amount", 1, kMaxAmount);
    requiredText(body, "code", 40);
    optionalText(body, "customerName", kNameLength);
    optionalText(body, "customerPhone", 40);
    optionalText(body, "note", kNoteLength);
    optionalTime(body, "issuedAt");
    const QString localId = optionalText(body, "localId", kIdLength);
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
    const auto flag = [](const char *name) { return MemberRight::anyOf({QLatin1String(name)}); };
    const MemberRight creditBook = MemberRight::anyOf(
        {QStringLiteral("can_record_credit"), QStringLiteral("can_collect_credit"), QStringLiteral("can_view_credit")});
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/stores/:storeId/customers"), RouteAccess::Store, createCustomer,
               flag("can_record_credit"));
    routes.add("PATCH", QStringLiteral("/stores/:storeId/customers/:customerId"), RouteAccess::Store, updateCustomer,
               creditBook);
    routes.add("POST", QStringLiteral("/stores/:storeId/credits"), RouteAccess::Store, createCredit,
               flag("can_record_credit"));
    routes.add("POST", QStringLiteral("/stores/:storeId/credits/:creditId/payments"), RouteAccess::Store,
               createCreditPayment, flag("can_collect_credit"));
    routes.add("POST", QStringLiteral("/stores/:storeId/change-ious"), RouteAccess::Store, createChangeNote,
               flag("can_issue_iou"));
    routes.add("PATCH", QStringLiteral("/stores/:storeId/change-ious/:noteId/settle"), RouteAccess::Store,
               settleChangeNote, flag("can_settle_iou"));
}
