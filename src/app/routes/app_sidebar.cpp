/*
 * Works out which destinations the side bar lists for the current member and keeps that list
 * current. sidebarItems() walks a fixed order of patterns, finds each in the route table and keeps
 * those that have a nav entry, suit the store and aren't redirected by the guard. AppSidebar fills
 * a SidebarMember from the session, runs this once when constructed and again on each session
 * change, and hands the result to the shared model.
 */
#include "app/routes/app_sidebar.h"

#include "core/session/session.h"

#include <QDebug>
#include <exception>

namespace {

// When a destination is listed, beyond what the guard lets the member open.
enum class SidebarShown {
    always,
    sellsProducts,  // no store, or a store that sells products
    sellsPhones,    // a store with phones in its stock
    offersServices, // a store that offers services
    ownActivity,    // a salesperson signed in: their own activity
};

// The pattern must equal the route table's text exactly; a slot without such a route is skipped
// silently.
struct SidebarSlot {
    QString pattern;
    SidebarShown shown;
};

// The side bar's order.
const QList<SidebarSlot> &sidebarSlots()
{
    static const QList<SidebarSlot> order{
        {QStringLiteral("/dashboard"), SidebarShown::always},
        {QStringLiteral("/pos"), SidebarShown::always},
        {QStringLiteral("/inventory"), SidebarShown::always},
        {QStringLiteral("/transactions"), SidebarShown::always},
        {QStringLiteral("/analytics"), SidebarShown::always},
        {QStringLiteral("/customers"), SidebarShown::always},
        {QStringLiteral("/agent-orders"), SidebarShown::sellsProducts},
        {QStringLiteral("/swap"), SidebarShown::sellsPhones},
        {QStringLiteral("/voice-intake"), SidebarShown::sellsProducts},
        {QStringLiteral("/invoices"), SidebarShown::always},
        {QStringLiteral("/credits"), SidebarShown::always},
        {QStringLiteral("/change-iou/pending"), SidebarShown::always},
        {QStringLiteral("/expenses"), SidebarShown::always},
        {QStringLiteral("/employees"), SidebarShown::always},
        {QStringLiteral("/services"), SidebarShown::offersServices},
        {QStringLiteral("/jobs"), SidebarShown::offersServices},
        {QStringLiteral("/commissions"), SidebarShown::offersServices},
        {QStringLiteral("/employees/:employeeId/activity"), SidebarShown::ownActivity},
        {QStringLiteral("/gamification"), SidebarShown::always},
    };
    return order;
}

// The pointer leads into `routes`, so it holds only while that list lives unchanged. Patterns are
// compared as text, parameters included, and children aren't searched.
const RouteDef *sidebarRouteOf(const QList<RouteDef> &routes, const QString &pattern)
{
    for (const RouteDef &def : routes) {
        if (def.pattern == pattern)
            return &def;
    }
    return nullptr;
}

// Without a store, product destinations are shown but service ones are not.
bool sidebarKindShows(SidebarShown shown, const SidebarMember &m)
{
    const std::optional<StoreModel> &store = m.member.store;
    switch (shown) {
    case SidebarShown::always:
        return true;
    case SidebarShown::sellsProducts:
        return !store || store->sellsProducts();
    case SidebarShown::sellsPhones:
        return m.sellsPhones;
    case SidebarShown::offersServices:
        return store && store->offersServices();
    case SidebarShown::ownActivity:
        // sidebarItems() dereferences employeeId for this kind, relying on this test.
        return m.employeeId && !m.employeeId->isEmpty();
    }
    return false;
}

// Dereferences def.nav, so the caller must have checked it. The target is separate because it may
// differ from the pattern.
DesktopNavEntry sidebarEntryOf(const RouteDef &def, QString target)
{
    return DesktopNavEntry{def.nav->label, def.nav->icon, def.nav->iconStyle, std::move(target)};
}

} // namespace

SidebarItems sidebarItems(const QList<RouteDef> &routes, const SidebarMember &member)
{
    SidebarItems items;
    if (member.member.store)
        items.storeName = member.member.store->name;
    for (const SidebarSlot &slot : sidebarSlots()) {
        const RouteDef *def = sidebarRouteOf(routes, slot.pattern);
        // These tests come first because the steps below need both the nav entry and, for
        // ownActivity, the employee id.
        if (!def || !def->nav || !sidebarKindShows(slot.shown, member))
            continue;
        // The id goes in before the guard is asked, so the guard judges the real location: with id
        // "e7" the target becomes /employees/e7/activity.
        QString target = slot.pattern;
        if (slot.shown == SidebarShown::ownActivity)
            target.replace(QStringLiteral(":employeeId"), *member.employeeId);
        // One gating: an entry shows when the guard lets this member open its location.
        if (resolveRoleRedirect(member.member, target))
            continue;
        items.entries << sidebarEntryOf(*def, target);
    }
    // Goes by the nav entry alone, without a slot or guard check; otherwise the settings item
    // keeps its default.
    if (const RouteDef *settings = sidebarRouteOf(routes, QStringLiteral("/settings")); settings && settings->nav)
        items.settings = sidebarEntryOf(*settings, settings->pattern);
    return items;
}

// A null model is replaced by a new one, so rebuild() has one to fill. A null session is accepted
// too and gives the items of an empty member.
AppSidebar::AppSidebar(QList<RouteDef> routes, std::shared_ptr<const Session> session, SellsPhones sellsPhones,
                       SidebarSources model, QObject *parent)
    : QObject(parent), m_routes(std::move(routes)), m_session(std::move(session)),
      m_sellsPhones(std::move(sellsPhones)), m_model(model ? std::move(model) : std::make_shared<SidebarModel>())
{
    if (m_session)
        connect(m_session.get(), &Session::changed, this, &AppSidebar::rebuild);
    // Fills the model at once, since the signal only reports later changes.
    rebuild();
}

void AppSidebar::rebuild()
{
    SidebarMember member;
    if (m_session) {
        member.member.store = m_session->store();
        member.member.role = m_session->role();
        member.employeeId = m_session->employeeId();
    }
    // A failed look-up counts as no phones.
    if (const std::optional<QString> storeId = m_session ? m_session->storeId() : std::nullopt;
        storeId && !storeId->isEmpty() && m_sellsPhones) {
        // Asked again on every rebuild, so a switch of store gets its own answer. Without a store
        // id or a look-up function, sellsPhones stays false.
        try {
            member.sellsPhones = m_sellsPhones(*storeId);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Sidebar] phone look-up failed:" << e.what();
        }
    }
    m_model->setItems(sidebarItems(m_routes, member));
}
