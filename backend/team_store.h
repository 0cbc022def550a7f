#pragma once

// A store's team as the team routes keep it: the store's members (store_members) with what
// the owner decides for each (table "store_member_profiles": salesperson code, commission
// rate on service sales, whether the invitation e-mail went out, and a deactivation). The
// permission flags are the member's account permissions, which a salesperson's device
// receives with its store at sign-in.
//
// Statuses: "pending_first_login" while a salesperson has not yet replaced the temporary PIN
// the owner handed out, "deactivated" once deactivated (the member then has no access to the
// store and is listed until removed), "active" otherwise.
#include "backend_server.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace BackendTeam {

// Makes the team table on first use.
void ensureSchema(BackendServer &server);

struct Member {
    QString userId;
    QString role; // the role in the store
    QString fullName;
    QString email;
    std::optional<QString> salespersonCode;
    double commissionRate = 0;
    bool deactivated = false;
    bool hasAccount = false;
    bool mustChangePin = false;
    bool inviteEmailSent = true;
    QJsonObject settings; // the account's permission flags (accounts only)

    QString status() const;
    bool isSalesperson() const { return role == QLatin1String("salesperson"); }
};

// The store's members in the order they joined, then its deactivated members.
QList<Member> members(BackendServer &server, const QString &storeId);
std::optional<Member> member(BackendServer &server, const QString &storeId, const QString &userId);

// The owner and admins of a store manage its team.
bool managesTeam(BackendServer &server, const QString &storeId, const QString &userId);

// Records a new invitation of the member (the e-mail did not go out: there is no mail
// gateway).
void recordInvitation(BackendServer &server, const QString &storeId, const QString &userId);
// Sets the salesperson code (none clears it) and the commission rate.
void setCode(BackendServer &server, const QString &storeId, const QString &userId, const std::optional<QString> &code);
void setCommissionRate(BackendServer &server, const QString &storeId, const QString &userId, double rate);
// Takes the member out of the store (no access) and lists them as deactivated.
void deactivate(BackendServer &server, const QString &storeId, const QString &userId);
// Whether the user was deactivated in a store and belongs to none now: such a salesperson
// cannot sign in until a store takes them back.
bool deactivatedEverywhere(BackendServer &server, const QString &userId);
// Takes the member off the team entirely.
void remove(BackendServer &server, const QString &storeId, const QString &userId);

// A member as the team routes answer it, with the member's sales figures in the store.
struct SalesFigures {
    qint64 count = 0;
    qint64 revenue = 0;
    int rank = 0; // 1 = best seller; 0 = no sales
};
QJsonObject memberJson(const Member &m, const SalesFigures &figures);

} // namespace BackendTeam
