#pragma once

#include "app/routes/route_guards.h"
#include "core/router/app_router.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class Session;

// What decides which destinations the side bar lists, besides the route table: the member
// signed in (the guard's view of them), the signed-in salesperson's id and whether the
// store sells phones.
struct SidebarMember {
    SignedInMember member;
    std::optional<QString> employeeId;
    bool sellsPhones = false;
};

// The side bar's items: the destinations of the route table that carry a side-bar name, in
// the side bar's order, each shown when the store is of its kind and the guard lets the
// member open it; the settings entry apart.
SidebarItems sidebarItems(const QList<RouteDef> &routes, const SidebarMember &member);

// Keeps the window's side-bar items up to date: built from the route table and the
// session (its current store, role and member), again on every change of the session and
// whenever rebuild() is called (a change of the member's permission flags).
class AppSidebar : public QObject {
    Q_OBJECT
public:
    using SellsPhones = std::function<bool(const QString &storeId)>;
    AppSidebar(QList<RouteDef> routes, std::shared_ptr<const Session> session, SellsPhones sellsPhones,
               SidebarSources model, QObject *parent = nullptr);

    // What the side bars of the window show.
    const SidebarSources &model() const { return m_model; }

public slots:
    // Builds the items again from the session as it stands and hands them to the side bars.
    void rebuild();

private:
    QList<RouteDef> m_routes;
    std::shared_ptr<const Session> m_session;
    SellsPhones m_sellsPhones;
    SidebarSources m_model;
};
