#pragma once

#include "app/routes/route_guards.h"
#include "core/storage/database/app_database.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppRouter;
class Session;

// What the role step of the guard goes by for the member signed in now: whether they keep to
// the salesperson's locations, in which store, and which permission flags that store grants
// them. Two equal answers let the same locations through.
struct GuardAnswer {
    bool keepsToSalespersonLocations = false;
    std::optional<QString> storeId;
    QSet<QString> granted; // the flags granted, for a member who keeps to the salesperson's locations
    bool operator==(const GuardAnswer &) const = default;
};
GuardAnswer guardAnswerFor(const SignedInMember &member);

// Follows the member's role and permission flags while the window is open. Each time the store
// list or the member may have changed (recheck), the guard runs again over every open page; a
// page the member may no longer open closes to their home, which says why when a flag was
// withdrawn ("You do not have permission for that. Ask the shop owner."). answerChanged() tells
// what offers the guarded locations (the side bar, the menus) that the answer is new.
class PermissionWatch : public QObject {
    Q_OBJECT
public:
    using MemberSource = std::function<SignedInMember()>;

    PermissionWatch(AppRouter *router, MemberSource member, QObject *parent = nullptr);

    const GuardAnswer &answer() const { return m_answer; }

    // Reads the member again, and runs the guard again over the router's pages.
    void recheck();

signals:
    void answerChanged();

private:
    QPointer<AppRouter> m_router;
    MemberSource m_member;
    GuardAnswer m_answer;
};

// The queue gate app gives the database: a change to the stock or a product's details
// ("restock", "product" updates and deletions) needs "can_manage_inventory" in the current
// store of `session`. Allowed while the session is gone or no store is current (nothing to
// judge by).
AppDatabase::QueueGate queueGateFor(std::weak_ptr<const Session> session);
