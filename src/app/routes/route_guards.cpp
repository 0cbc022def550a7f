/*
 * Decides whether a location may open and where to send the user otherwise, in two steps. The
 * first goes by the start-up decision alone and separates public locations from those that need a
 * session. The second, reached only with an authenticated session, holds members with a known role
 * other than owner or admin to a table of path patterns and store flags. The resolving functions
 * work on plain values, while the locator variants read the cubit and blocs on every call and keep
 * nothing, so a change of role or store counts at the next call.
 */
#include "app/routes/route_guards.h"

#include "app/di/service_locator.h"
#include "core/bloc/store_bloc.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QDebug>
#include <exception>
#include <initializer_list>

const QStringList &publicLocationPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("/welcome"),   QStringLiteral("/login"), QStringLiteral("/signup"),
        QStringLiteral("/reset-pin"), QStringLiteral("/sales"), QStringLiteral("/store-picker"),
        QStringLiteral("/legal"),
    };
    return prefixes;
}

bool isPublicLocation(const QString &path)
{
    for (const QString &prefix : publicLocationPrefixes()) {
        if (path == prefix)
            return true;
        // The character after the prefix must be a slash. For the prefix "/sales", "/sales/pin"
        // has one at index 6 and is public, while "/salesperson" has a "p" there and is not.
        if (path.size() > prefix.size() && path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

std::optional<QString> resolveAppRedirect(std::optional<AppStartStatus> status, const QString &path)
{
    // Must come before the test for a pending decision: "/" is the target returned while loading,
    // and without this exit it would be redirected to itself.
    if (path == QLatin1String("/"))
        return std::nullopt;
    if (status == AppStartStatus::authenticated)
        return std::nullopt;
    if (isPublicLocation(path))
        return std::nullopt;
    if (status == AppStartStatus::loading)
        return QStringLiteral("/");
    // An absent status compares unequal to each value tested above, so an unreadable decision ends
    // here just like a missing session.
    return QStringLiteral("/welcome");
}

namespace {

// A location a member who keeps to the salesperson's locations may open, and the flags of
// which one at least must be granted (none listed: open to every such member).
struct SalespersonLocation {
    QString pattern; // literal segments and ":name" segments
    QStringList anyOf;
};

const QList<SalespersonLocation> &salespersonLocations()
{
    using namespace StorePermission;
    // Searched from the top, and the first pattern that fits decides, so a literal such as
    // "/invoices/new" must stand before "/invoices/:id", which fits it too. "/salesperson" must
    // stay without flags: refused members are sent there, and refusing it would redirect it to
    // itself.
    static const QList<SalespersonLocation> locations{
        // The home (the sale screen and the More menu) and what it opens for everyone.
        {QStringLiteral("/salesperson"), {}},
        {QStringLiteral("/salesperson/settings"), {}},
        {QStringLiteral("/salesperson/settings/change-pin"), {}},
        {QStringLiteral("/pos"), {}},
        {QStringLiteral("/sale-completed"), {}},
        {QStringLiteral("/transactions"), {}},
        {QStringLiteral("/stores"), {}},
        // Looking at a product (a long press on the sale screen); its changes need the flag.
        {QStringLiteral("/product-detail"), {}},
        {QStringLiteral("/stock-history"), {}},
        {QStringLiteral("/inventory/:productId/history"), {}},
        // Offered after every sale; the form itself asks for "can_issue_iou".
        {QStringLiteral("/change-iou/issue"), {}},
        {QStringLiteral("/support/faq"), {}},
        {QStringLiteral("/support/contact"), {}},
        {QStringLiteral("/support/chat/:ticketId"), {}},
        {QStringLiteral("/support/bug-report"), {}},
        // The inventory and its pages.
        {QStringLiteral("/inventory"), {canManageInventory}},
        {QStringLiteral("/add-product"), {canManageInventory, canSwap}},
        {QStringLiteral("/import-products"), {canManageInventory}},
        {QStringLiteral("/voice-intake"), {canManageInventory}},
        {QStringLiteral("/categories"), {canManageInventory, canTradeIn}},
        {QStringLiteral("/categories/edit"), {canManageInventory, canTradeIn}},
        {QStringLiteral("/device-lookup"), {canManageInventory}},
        {QStringLiteral("/stock-advisory"), {canManageInventory}},
        {QStringLiteral("/stale-stock"), {canManageInventory}},
        {QStringLiteral("/scan-imei"), {canManageInventory, canSwap, canTradeIn}},
        {QStringLiteral("/swap"), {canSwap}},
        {QStringLiteral("/trade-in"), {canTradeIn}},
        // The credit book and the change notes.
        {QStringLiteral("/credits"), {canRecordCredit, canCollectCredit, canViewCredit}},
        {QStringLiteral("/credits/new"), {canRecordCredit}},
        {QStringLiteral("/credits/:transactionId/pay"), {canCollectCredit}},
        {QStringLiteral("/customers/:customerId"),
         {canRecordCredit, canCollectCredit, canViewCredit, canIssueIou, canSettleIou}},
        {QStringLiteral("/change-iou/pending"), {canIssueIou, canSettleIou}},
        {QStringLiteral("/change-iou/redeem"), {canSettleIou}},
        // Invoices.
        {QStringLiteral("/invoices"), {canInvoice}},
        {QStringLiteral("/invoices/new"), {canInvoice}},
        {QStringLiteral("/invoices/payment-details"), {canInvoice}},
        {QStringLiteral("/invoices/:id"), {canInvoice}},
    };
    return locations;
}

// Compares whole segments, never parts of them. "/credits/42/pay" splits into "", "credits", "42"
// and "pay" and fits "/credits/:transactionId/pay". "/customers" has one segment too few for
// "/customers/:customerId", and "/customers/" has the right number but an empty id, so neither
// fits.
bool patternMatches(const QString &pattern, const QString &path)
{
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    if (want.size() != have.size())
        return false;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(QLatin1Char(':')) ? have[i].isEmpty() : want[i] != have[i])
            return false;
    }
    return true;
}

std::optional<AppStartStatus> startStatusOf(ServiceLocator &locator)
{
    // An absent cubit and a throwing lookup both end as no status; only the second is logged.
    try {
        if (locator.isRegistered<AppStartCubit>())
            return locator.get<AppStartCubit>()->state().status;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Router] start decision unreadable:" << e.what();
    }
    return std::nullopt;
}

SignedInMember memberFromLocator(ServiceLocator &locator, const AuthBloc *authBloc)
{
    // The shared pointer keeps the bloc alive while signedInMember() reads it through a raw
    // pointer. After a failed lookup it stays null, and the signed-in user's own role is used.
    std::shared_ptr<StoreBloc> stores;
    try {
        stores = locator.getIfRegistered<StoreBloc>();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Router] store list unreadable:" << e.what();
    }
    return signedInMember(authBloc, stores.get());
}

} // namespace

SignedInMember signedInMember(const AuthBloc *authBloc, const StoreBloc *stores)
{
    SignedInMember member;
    if (stores)
        member.store = stores->state().currentStore();
    // The role in the current store wins over the account's, so one person can be the owner in one
    // store and a salesperson in another.
    if (member.store && member.store->role) {
        member.role = member.store->role;
        return member;
    }
    if (const auto *signedIn = authBloc ? authBloc->state().as<AuthAuthenticated>() : nullptr) {
        const QJsonValue role = signedIn->user.value(QStringLiteral("role"));
        if (role.isString())
            member.role = role.toString();
    }
    return member;
}

bool keepsToSalespersonLocations(const std::optional<QString> &role)
{
    return role && !role->isEmpty() && *role != QLatin1String("owner") && *role != QLatin1String("admin");
}

bool salespersonMayOpen(const QString &path, const std::optional<StoreModel> &store)
{
    if (path == QLatin1String("/") || isPublicLocation(path))
        return true;
    for (const SalespersonLocation &location : salespersonLocations()) {
        if (!patternMatches(location.pattern, path))
            continue;
        if (location.anyOf.isEmpty())
            return true;
        for (const QString &flag : location.anyOf) {
            if (currentStoreGrants(store ? &*store : nullptr, flag))
                return true;
        }
        return false;
    }
    // A location that fits no pattern is refused, so a new page stays closed to these members
    // until it is listed in the table.
    return false;
}

std::optional<QString> resolveRoleRedirect(const SignedInMember &member, const QString &path)
{
    if (!keepsToSalespersonLocations(member.role) || salespersonMayOpen(path, member.store))
        return std::nullopt;
    return QStringLiteral("/salesperson");
}

std::optional<QString> appRedirectFromLocator(ServiceLocator &locator, const QString &path, const AuthBloc *authBloc)
{
    const std::optional<AppStartStatus> status = startStatusOf(locator);
    if (std::optional<QString> target = resolveAppRedirect(status, path))
        return target;
    // Without a session, what the first step let through is "/" or a public location. The role
    // step would not refuse those either, so the member need not be read.
    if (status != AppStartStatus::authenticated)
        return std::nullopt;
    return resolveRoleRedirect(memberFromLocator(locator, authBloc), path);
}

bool showsOwnerFrame(ServiceLocator &locator, const AuthBloc *authBloc)
{
    return !keepsToSalespersonLocations(memberFromLocator(locator, authBloc).role);
}

QString homeRouteForRole(const std::optional<QString> &role)
{
    // Tests a single role name, unlike keepsToSalespersonLocations(). A role such as "cashier"
    // gets "/dashboard" here, and the role step then turns that into "/salesperson", because the
    // table does not list the dashboard.
    if (role && *role == QLatin1String("salesperson"))
        return QStringLiteral("/salesperson");
    return QStringLiteral("/dashboard");
}

QString settingsRouteFor(const SignedInMember &member)
{
    return keepsToSalespersonLocations(member.role) ? QStringLiteral("/salesperson/settings")
                                                    : QStringLiteral("/settings");
}

QString homeRouteForCurrentUser(const AuthBloc *authBloc)
{
    if (!authBloc)
        return QStringLiteral("/dashboard");
    const auto *signedIn = authBloc->state().as<AuthAuthenticated>();
    if (!signedIn)
        return QStringLiteral("/dashboard");
    // Goes by the account's role alone; the role in the current store is not looked at.
    const QJsonValue role = signedIn->user.value(QStringLiteral("role"));
    return homeRouteForRole(role.isString() ? std::optional<QString>(role.toString()) : std::nullopt);
}
