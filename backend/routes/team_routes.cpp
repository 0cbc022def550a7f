// A store's team (see team_store.h): the owner or an admin lists it, invites a
// salesperson (a new account with a temporary PIN, handed out in the reply only and stored as
// a salted hash), changes a member's code, commission rate and permission flags, hands out a
// new temporary PIN, deactivates and removes a salesperson. There is no mail gateway, so
// "emailSent" is always false and the owner passes the PIN on; the salesperson then signs in
// with the salesperson sign-in routes and chooses a PIN of their own.
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"
#include "routes/team_requests.h"
#include "sync_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace BackendAccounts;
using namespace BackendTeam;

namespace {

// The permission flags the member screen sets; each must be a boolean when present.
const QStringList kPermissionFlags{QStringLiteral("can_discount"),
                                   QStringLiteral("can_discount_below_min"),
                                   QStringLiteral("can_manage_inventory"),
                                   QStringLiteral("can_record_credit"),
                                   QStringLiteral("can_collect_credit"),
                                   QStringLiteral("can_view_credit"),
                                   QStringLiteral("can_swap"),
                                   QStringLiteral("can_trade_in"),
                                   QStringLiteral("can_issue_iou"),
                                   QStringLiteral("can_settle_iou"),
                                   QStringLiteral("can_refund"),
                                   QStringLiteral("can_invoice")};
constexpr qsizetype kMaxSettingsBytes = 8192;
constexpr qsizetype kMaxCodeLength = 40;

BackendReply forbidden(const QString &message)
{
    return BackendReply::error(403, QStringLiteral("FORBIDDEN"), message);
}

QJsonObject employeeJson(BackendServer &server, const QString &storeId, const QString &userId)
{
    const auto m = member(server, storeId, userId);
    return m ? memberJson(*m, salesFigures(server, storeId).value(userId)) : QJsonObject();
}

// The salesperson of the path that the caller (the owner or an admin) may act on: not the
// caller, and, unless `deactivatedToo`, still in the store; or the refusal.
std::expected<Member, BackendReply> managedSalesperson(BackendServer &server, const BackendRequest &r,
                                                       bool deactivatedToo)
{
    if (!managesTeam(server, r.storeId, r.userId))
        return std::unexpected(notManager());
    const auto m = member(server, r.storeId, r.pathParams.value(QStringLiteral("employeeId")));
    if (!m || (m->deactivated && !deactivatedToo))
        return std::unexpected(employeeNotFound());
    if (!m->isSalesperson() || m->userId == r.userId)
        return std::unexpected(forbidden(QStringLiteral("Only a salesperson can be changed this way")));
    return *m;
}

// Whether the user still belongs to a store.
bool hasStore(BackendServer &server, const QString &userId)
{
    SQLite::Statement st(server.db().sql(), "SELECT 1 FROM store_members WHERE user_id = ?");
    st.bind(1, userId.toStdString());
    return st.executeStep();
}

BackendReply listTeam(BackendServer &server, BackendRequest &r)
{
    const QHash<QString, SalesFigures> figures = salesFigures(server, r.storeId);
    QJsonArray employees;
    for (const Member &m : members(server, r.storeId))
        employees.append(memberJson(m, figures.value(m.userId)));
    return BackendReply::data(QJsonObject{{QStringLiteral("employees"), employees}});
}

BackendReply invite(BackendServer &server, BackendRequest &r)
{
    if (!managesTeam(server, r.storeId, r.userId))
        return notManager();
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString email = textField(r.json(), "email");
    const QString fullName = textField(r.json(), "fullName");
    if (!validEmail(email))
        return validationError(QStringLiteral("A valid e-mail address is required"));
    if (fullName.isEmpty() || fullName.size() > 120)
        return validationError(QStringLiteral("A name is required"));
    if (findAccount(server, AccountKey::Email, email))
        return BackendReply::error(409, QStringLiteral("EMAIL_IN_USE"),
                                   QStringLiteral("This e-mail address already has an account"));
    const QString pin = randomPin();
    NewAccount account{QStringLiteral("salesperson"), {}, email, fullName, hashPin(pin), true};
    const QString userId = addAccount(server, account, r.storeId);
    recordInvitation(server, r.storeId, userId);
    return BackendReply::data(QJsonObject{{QStringLiteral("employee"), employeeJson(server, r.storeId, userId)},
                                          {QStringLiteral("emailSent"), false},
                                          {QStringLiteral("tempPin"), pin}},
                              201);
}

// The changes a PUT asks for, checked before any is made.
struct MemberChanges {
    std::optional<std::optional<QString>> code; // set to none: cleared
    std::optional<QJsonObject> settings;
    std::optional<double> commissionRate;
};

std::expected<MemberChanges, BackendReply> changesOf(const QJsonObject &body)
{
    MemberChanges c;
    if (body.contains(QStringLiteral("salespersonCode"))) {
        const QJsonValue v = body.value(QStringLiteral("salespersonCode"));
        if (!v.isString() && !v.isNull())
            return std::unexpected(validationError(QStringLiteral("salespersonCode must be a text or null")));
        const QString code = v.toString().trimmed();
        if (code.size() > kMaxCodeLength)
            return std::unexpected(validationError(QStringLiteral("salespersonCode is too long")));
        c.code = code.isEmpty() ? std::optional<QString>() : std::optional<QString>(code);
    }
    if (body.contains(QStringLiteral("settings"))) {
        const QJsonValue v = body.value(QStringLiteral("settings"));
        if (!v.isObject() || QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).size() > kMaxSettingsBytes)
            return std::unexpected(validationError(QStringLiteral("settings must be an object")));
        for (const QString &flag : kPermissionFlags) {
            const QJsonValue f = v.toObject().value(flag);
            if (!f.isUndefined() && !f.isBool())
                return std::unexpected(validationError(flag + QStringLiteral(" must be true or false")));
        }
        c.settings = v.toObject();
    }
    if (body.contains(QStringLiteral("commissionRate"))) {
        const QJsonValue v = body.value(QStringLiteral("commissionRate"));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0 || v.toDouble() > 100)
            return std::unexpected(validationError(QStringLiteral("commissionRate must be a number from 0 to 100")));
        c.commissionRate = v.toDouble();
    }
    return c;
}

BackendReply updateMember(BackendServer &server, BackendRequest &r)
{
    if (!managesTeam(server, r.storeId, r.userId))
        return notManager();
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const auto m = member(server, r.storeId, r.pathParams.value(QStringLiteral("employeeId")));
    if (!m || m->deactivated)
        return employeeNotFound();
    const auto changes = changesOf(r.json());
    if (!changes)
        return changes.error();
    if (changes->code)
        setCode(server, r.storeId, m->userId, *changes->code);
    if (changes->commissionRate)
        setCommissionRate(server, r.storeId, m->userId, *changes->commissionRate);
    if (changes->settings && m->hasAccount)
        setPermissions(server, m->userId, *changes->settings);
    return BackendReply::data(QJsonObject{{QStringLiteral("employee"), employeeJson(server, r.storeId, m->userId)}});
}

BackendReply deactivateMember(BackendServer &server, BackendRequest &r)
{
    const auto m = managedSalesperson(server, r, true);
    if (!m)
        return m.error();
    if (!m->deactivated) {
        deactivate(server, r.storeId, m->userId);
        if (!hasStore(server, m->userId))
            endAllSessions(server, m->userId);
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("deactivated"), true}});
}

BackendReply removeMember(BackendServer &server, BackendRequest &r)
{
    const auto m = managedSalesperson(server, r, true);
    if (!m)
        return m.error();
    BackendTeam::remove(server, r.storeId, m->userId);
    // A salesperson's account exists for their store: without one it goes (and its e-mail
    // address can be invited again).
    if (!hasStore(server, m->userId) && userRole(server, m->userId) == QLatin1String("salesperson"))
        deleteAccount(server, m->userId);
    return BackendReply::data(QJsonObject{{QStringLiteral("removed"), true}});
}

// A new temporary PIN for a salesperson of the store, in place of their PIN: a reset for any
// of them, a resend only while their invitation is pending.
BackendReply newTemporaryPin(BackendServer &server, BackendRequest &r, bool resend)
{
    const auto m = managedSalesperson(server, r, false);
    if (!m)
        return m.error();
    if (!m->hasAccount)
        return employeeNotFound();
    if (resend && m->status() != QLatin1String("pending_first_login"))
        return BackendReply::error(409, QStringLiteral("INVITE_ACCEPTED"),
                                   QStringLiteral("This employee has already signed in"));
    const QString pin = randomPin();
    setTemporaryPin(server, m->userId, pin);
    if (resend)
        recordInvitation(server, r.storeId, m->userId);
    return BackendReply::data(QJsonObject{{QStringLiteral("emailSent"), false}, {QStringLiteral("tempPin"), pin}});
}

BackendReply resetMemberPin(BackendServer &server, BackendRequest &r)
{
    return newTemporaryPin(server, r, false);
}

BackendReply resendInvite(BackendServer &server, BackendRequest &r)
{
    return newTemporaryPin(server, r, true);
}

} // namespace

namespace BackendTeam {

BackendReply notManager()
{
    return forbidden(QStringLiteral("Only the store's owner or an admin can manage its team"));
}

BackendReply employeeNotFound()
{
    return BackendReply::error(404, QStringLiteral("EMPLOYEE_NOT_FOUND"),
                               QStringLiteral("No such member in this store"));
}

QHash<QString, SalesFigures> salesFigures(BackendServer &server, const QString &storeId)
{
    BackendSync::SyncStore store(server.db());
    // A refund gives back the whole sale: a refunded sale is no longer one of the member's.
    QSet<QString> refunded;
    for (const auto &row : store.all(QStringLiteral("refund"), storeId))
        refunded.insert(row.record.parentId);
    QHash<QString, SalesFigures> figures;
    for (const auto &row : store.all(QStringLiteral("sale"), storeId)) {
        if (refunded.contains(row.record.id))
            continue;
        SalesFigures &f = figures[BackendSync::actorOf(row.record, "salespersonId")];
        ++f.count;
        f.revenue += BackendSync::saleTotals(row.record.body).grandTotal;
    }
    QStringList ranked = figures.keys();
    std::sort(ranked.begin(), ranked.end(), [&figures](const QString &a, const QString &b) {
        const SalesFigures &x = figures[a];
        const SalesFigures &y = figures[b];
        if (x.revenue != y.revenue)
            return x.revenue > y.revenue;
        if (x.count != y.count)
            return x.count > y.count;
        return a < b;
    });
    for (qsizetype i = 0; i < ranked.size(); ++i)
        figures[ranked.at(i)].rank = static_cast<int>(i + 1);
    return figures;
}

} // namespace BackendTeam

void registerTeamRoutes(BackendServer &server)
{
    BackendTeam::ensureSchema(server);
    const QString team = QStringLiteral("/stores/:storeId/employees");
    const QString one = team + QStringLiteral("/:employeeId");
    const MemberRight owner = MemberRight::ownerOnly();
    addAccountRoute(server, "GET", team, RouteAccess::Store, listTeam, owner);
    addAccountRoute(server, "POST", team, RouteAccess::Store, invite, owner);
    addAccountRoute(server, "PUT", one, RouteAccess::Store, updateMember, owner);
    addAccountRoute(server, "DELETE", one, RouteAccess::Store, removeMember, owner);
    addAccountRoute(server, "PATCH", one + QStringLiteral("/deactivate"), RouteAccess::Store, deactivateMember, owner);
    addAccountRoute(server, "POST", one + QStringLiteral("/reset-pin"), RouteAccess::Store, resetMemberPin, owner);
    addAccountRoute(server, "POST", one + QStringLiteral("/resend-invite"), RouteAccess::Store, resendInvite, owner);
    // A member reads their own activity; the owner anyone's.
    addAccountRoute(server, "GET", one + QStringLiteral("/activity"), RouteAccess::Store, memberActivity);
}
