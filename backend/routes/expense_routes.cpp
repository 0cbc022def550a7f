// Expenses: created once per "localId", changed and deleted by the server's id. An expense
// names its store in the body; the expense book is its owner's (and its admins').
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

void checkExpense(const QJsonObject &body)
{
    requiredText(body, "category", kNameLength);
    requiredInteger(body, "amount", 0, kMaxAmount);
    optionalText(body, "description", kNoteLength);
    optionalText(body, "localId", kIdLength);
    optionalTime(body, "expenseDate");
    optionalTime(body, "date");
}

BackendReply createExpense(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString storeId = requiredText(body, "storeId", kIdLength);
    requireRight(c.server, storeId, r.userId, MemberRight::ownerOnly());
    checkExpense(body);
    const QString localId = optionalText(body, "localId");
    return createRecordOnce(c.store, QStringLiteral("expense"), storeId, localId, {}, body);
}

// Replaces the given fields of an expense, or deletes it.
BackendReply changeExpense(RecordContext &c, BackendRequest &r, bool remove)
{
    auto expense = c.store.byId(QStringLiteral("expense"), r.pathParams.value(QStringLiteral("expenseId")));
    if (!expense || expense->deleted)
        notFound(QStringLiteral("Expense not found"));
    requireRight(c.server, expense->storeId, r.userId, MemberRight::ownerOnly());
    if (remove) {
        expense->deleted = true;
    } else {
        const QJsonObject body = bodyOf(r);
        checkExpense(body);
        mergeInto(*expense, body);
    }
    c.store.update(*expense);
    return dataReply(*expense, false);
}

} // namespace

void registerExpenseRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("POST", QStringLiteral("/expenses"), RouteAccess::Bearer, createExpense);
    routes.add("PUT", QStringLiteral("/expenses/:expenseId"), RouteAccess::Bearer,
               [](RecordContext &c, BackendRequest &r) { return changeExpense(c, r, false); });
    routes.add("DELETE", QStringLiteral("/expenses/:expenseId"), RouteAccess::Bearer,
               [](RecordContext &c, BackendRequest &r) { return changeExpense(c, r, true); });
}
