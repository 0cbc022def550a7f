/*
 * Turns what a screen wants to open into a path and an optional value, then hands both to the
 * router found from the asking widget. A Place is looked up in a fixed switch, except that home
 * and settings first ask the callbacks in m_member; a route value is recognised by its exact type
 * and travels along with the path printed for it. openRoute() and goToRoute() share that
 * translation, while openPage() skips it and pushes a screen under a name. Without a router the
 * calls do nothing. appNavigator() supplies callbacks that read the signed-in member at each use.
 */
#include "app/screens/app_navigator.h"

#include "app/root_providers.h"
#include "app/routes/route_guards.h"
#include "core/router/app_router.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QDebug>
#include <QUrl>
#include <QWidget>

namespace {

// Percent-encoding keeps an id within one path segment: "a/b" becomes "a%2Fb", where a bare slash
// would add a segment and make the path fit another pattern or none. The encoded bytes are plain
// ASCII, so reading them as Latin-1 loses nothing.
QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString placePath(Place place)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Place without a case. The return after the switch serves values outside the enumeration. The
    // paths for home and settings are the owner's, used when the matching callback in m_member is
    // unset.
    switch (place) {
    case Place::home:
    case Place::dashboard:
        return QStringLiteral("/dashboard");
    case Place::salespersonHome:
        return QStringLiteral("/salesperson");
    case Place::pos:
        return QStringLiteral("/pos");
    case Place::settings:
        return QStringLiteral("/settings");
    case Place::addProduct:
        return QStringLiteral("/add-product");
    case Place::outstandingCredits:
        return QStringLiteral("/credits");
    case Place::pendingChangeIous:
        return QStringLiteral("/change-iou/pending");
    case Place::invoices:
        return QStringLiteral("/invoices");
    case Place::newInvoice:
        return QStringLiteral("/invoices/new");
    case Place::invoicePaymentDetails:
        return QStringLiteral("/invoices/payment-details");
    case Place::welcome:
        return QStringLiteral("/welcome");
    case Place::storePicker:
        return QStringLiteral("/store-picker");
    case Place::addStore:
        return QStringLiteral("/signup/store-type");
    case Place::editProfile:
        return QStringLiteral("/settings/profile");
    case Place::changePin:
        return QStringLiteral("/settings/change-pin");
    case Place::salespersonChangePin:
        return QStringLiteral("/salesperson/settings/change-pin");
    case Place::deleteAccount:
        return QStringLiteral("/settings/delete-account");
    case Place::deleteAccountConfirm:
        return QStringLiteral("/settings/delete-account/confirm");
    case Place::exportData:
        return QStringLiteral("/export-data");
    case Place::rejectedItems:
        return QStringLiteral("/settings/rejected-items");
    case Place::receiptLayout:
        return QStringLiteral("/settings/receipt-layout");
    case Place::stores:
        return QStringLiteral("/stores");
    case Place::storeSettings:
        return QStringLiteral("/store-settings");
    case Place::faq:
        return QStringLiteral("/support/faq");
    case Place::contactSupport:
        return QStringLiteral("/support/contact");
    case Place::bugReport:
        return QStringLiteral("/support/bug-report");
    case Place::privacyPolicy:
        return QStringLiteral("/legal/privacy");
    case Place::termsOfUse:
        return QStringLiteral("/legal/terms");
    case Place::notifications:
        return QStringLiteral("/notifications");
    case Place::analytics:
        return QStringLiteral("/analytics");
    case Place::aiAdvisor:
        return QStringLiteral("/ai-advisor");
    case Place::expenses:
        return QStringLiteral("/expenses");
    case Place::gamification:
        return QStringLiteral("/gamification");
    case Place::transactions:
        return QStringLiteral("/transactions");
    case Place::agentOrders:
        return QStringLiteral("/agent-orders");
    case Place::customers:
        return QStringLiteral("/customers");
    case Place::employees:
        return QStringLiteral("/employees");
    case Place::services:
        return QStringLiteral("/services");
    case Place::jobs:
        return QStringLiteral("/jobs");
    case Place::commissions:
        return QStringLiteral("/commissions");
    case Place::voiceIntake:
        return QStringLiteral("/voice-intake");
    case Place::salespersonSettings:
        return QStringLiteral("/salesperson/settings");
    case Place::inventory:
        return QStringLiteral("/inventory");
    case Place::storeValuation:
        return QStringLiteral("/inventory/valuation");
    case Place::importProducts:
        return QStringLiteral("/import-products");
    case Place::categoryManager:
        return QStringLiteral("/categories");
    case Place::deviceLookup:
        return QStringLiteral("/device-lookup");
    case Place::tradeIn:
        return QStringLiteral("/trade-in");
    case Place::swap:
        return QStringLiteral("/swap");
    case Place::staleStock:
        return QStringLiteral("/stale-stock");
    case Place::stockAdvisory:
        return QStringLiteral("/stock-advisory");
    case Place::scanImei:
        return QStringLiteral("/scan-imei");
    case Place::login:
        return QStringLiteral("/login");
    case Place::signupPhone:
        return QStringLiteral("/signup/phone");
    case Place::salesEmail:
        return QStringLiteral("/sales/email");
    }
    return QStringLiteral("/dashboard");
}

} // namespace

AppNavigator::AppNavigator(Member member) : m_member(std::move(member)) {}

std::optional<AppNavigator::Location> AppNavigator::locationOf(const QVariant &route) const
{
    const QMetaType type = route.metaType();
    // A Place is settled completely inside this branch and never reaches the route types below.
    // The type must match exactly: a number or a text holding the same value is not taken for a
    // Place.
    if (type == QMetaType::fromType<Place>()) {
        const auto place = route.value<Place>();
        // An empty callback would throw when called, so it is tested first; without one, home
        // falls through to "/dashboard" and settings to "/settings".
        if (place == Place::home && m_member.home)
            return Location{m_member.home(), {}};
        if (place == Place::settings && m_member.settings)
            return Location{m_member.settings(), {}};
        // A new store is set up from its type by the owner signed in now.
        if (place == Place::addStore) {
            // This Place leads to the same path as a StoreTypeRoute, so the path alone cannot say
            // that a store is being added. The flag in the attached value does, which makes this
            // the one Place that carries a value.
            StoreTypeRoute adding;
            adding.isAddingNewStore = true;
            return Location{placePath(place), QVariant::fromValue(adding)};
        }
        return Location{placePath(place), {}};
    }
    // A route value travels on as it is; only its path is printed here. The route table reads
    // the ids back from a path that arrives without its value (a restored place).
    const auto at = [&route](QString path) { return Location{std::move(path), route}; };
    // From here on each test compares one exact type, so the order of the tests does not matter. A
    // new route type needs its own test, or it ends at the warning below and opens nothing.
    if (type == QMetaType::fromType<SaleCompletedRoute>())
        return at(QStringLiteral("/sale-completed"));
    if (type == QMetaType::fromType<AddProductRoute>())
        return at(QStringLiteral("/add-product"));
    if (type == QMetaType::fromType<ProductDetailRoute>())
        return at(QStringLiteral("/product-detail"));
    // Product "p7" gives "/inventory/p7/history", the form the salesperson table lists as
    // "/inventory/:productId/history". An empty id would give an empty segment, which that pattern
    // does not accept.
    if (type == QMetaType::fromType<StockHistoryRoute>())
        return at(QStringLiteral("/inventory/") + segment(route.value<StockHistoryRoute>().productId) +
                  QStringLiteral("/history"));
    // Easily confused with the type above: this one owns the path "/stock-history", while
    // StockHistoryRoute prints a path under "/inventory".
    if (type == QMetaType::fromType<StockLedgerRoute>())
        return at(QStringLiteral("/stock-history"));
    if (type == QMetaType::fromType<CategoryEditorRoute>())
        return at(QStringLiteral("/categories/edit"));
    if (type == QMetaType::fromType<RecordCreditRoute>())
        return at(QStringLiteral("/credits/new"));
    if (type == QMetaType::fromType<RecordCreditPaymentRoute>())
        return at(QStringLiteral("/credits/") + segment(route.value<RecordCreditPaymentRoute>().transactionId) +
                  QStringLiteral("/pay"));
    if (type == QMetaType::fromType<IssueChangeIouRoute>())
        return at(QStringLiteral("/change-iou/issue"));
    if (type == QMetaType::fromType<RedeemChangeIouRoute>())
        return at(QStringLiteral("/change-iou/redeem"));
    if (type == QMetaType::fromType<CustomerProfileRoute>())
        return at(QStringLiteral("/customers/") + segment(route.value<CustomerProfileRoute>().customerId));
    if (type == QMetaType::fromType<SupportChatRoute>())
        return at(QStringLiteral("/support/chat/") + segment(route.value<SupportChatRoute>().ticketId));
    if (type == QMetaType::fromType<JobDetailRoute>())
        return at(QStringLiteral("/job-detail"));
    if (type == QMetaType::fromType<InvoiceRoute>())
        return at(QStringLiteral("/invoices/") + segment(route.value<InvoiceRoute>().invoiceId));
    // Only the member's id goes into the path; the rest of the member travels in the attached
    // value and is absent when a place is restored from its path.
    if (type == QMetaType::fromType<EmployeeRoute>())
        return at(QStringLiteral("/employees/") + segment(route.value<EmployeeRoute>().member.id));
    if (type == QMetaType::fromType<EmployeeActivityRoute>())
        return at(QStringLiteral("/employees/") + segment(route.value<EmployeeActivityRoute>().employeeId) +
                  QStringLiteral("/activity"));
    // One type serves two flows, and resetPin picks the branch. Both results lie under public
    // prefixes, "/reset-pin" and "/signup", so the guard lets them open without a session.
    // SetPinRoute below works the same way.
    if (type == QMetaType::fromType<PhoneCodeRoute>())
        return at(route.value<PhoneCodeRoute>().resetPin ? QStringLiteral("/reset-pin/otp")
                                                         : QStringLiteral("/signup/otp"));
    if (type == QMetaType::fromType<SetPinRoute>())
        return at(route.value<SetPinRoute>().resetPin ? QStringLiteral("/reset-pin/set")
                                                      : QStringLiteral("/signup/pin"));
    if (type == QMetaType::fromType<SignupNameRoute>())
        return at(QStringLiteral("/signup/name"));
    if (type == QMetaType::fromType<SignupEmailRoute>())
        return at(QStringLiteral("/signup/email"));
    if (type == QMetaType::fromType<StoreTypeRoute>())
        return at(QStringLiteral("/signup/store-type"));
    if (type == QMetaType::fromType<StoreDetailRoute>())
        return at(QStringLiteral("/signup/store-detail"));
    if (type == QMetaType::fromType<LoginPinRoute>())
        return at(QStringLiteral("/login/pin"));
    if (type == QMetaType::fromType<SalesPinRoute>())
        return at(QStringLiteral("/sales/pin"));
    if (type == QMetaType::fromType<SalesNewPinRoute>())
        return at(QStringLiteral("/sales/new-pin"));
    qWarning().noquote() << "[Navigator] no location for" << type.name();
    return std::nullopt;
}

void AppNavigator::openRoute(QWidget *from, const QVariant &route, ResultCallback onResult)
{
    AppRouter *router = AppRouter::of(from);
    if (!router)
        return;
    // A value without a location opens nothing, and onResult is then dropped without being called.
    // The same holds when no router is found, so a caller must not count on the callback to finish
    // its work.
    if (const auto location = locationOf(route))
        router->push(location->path, location->extra, std::move(onResult));
}

void AppNavigator::goToRoute(QWidget *from, const QVariant &route)
{
    AppRouter *router = AppRouter::of(from);
    if (!router)
        return;
    // Takes no result callback, unlike openRoute(), so the screen that asks for this move gets no
    // answer back.
    if (const auto location = locationOf(route))
        router->go(location->path, location->extra);
}

void AppNavigator::openPage(QWidget *from, const QString &screenName, PageFactory build, ResultCallback onResult)
{
    // The page is pushed by name with its own factory, so no path is involved and no type test
    // applies. The factory is moved into the wrapper, which may outlive this call, so whatever the
    // factory refers to must live as long. The wrapper ignores the ScreenArgs because a
    // PageFactory takes none.
    if (AppRouter *router = AppRouter::of(from))
        router->pushScreen(
            screenName, [build = std::move(build)](const ScreenArgs &) { return build(); }, std::move(onResult));
}

bool AppNavigator::canGoBack(const QWidget *from) const
{
    const AppRouter *router = AppRouter::of(from);
    return router && router->canPop(from);
}

void AppNavigator::back(QWidget *from, const QVariant &result)
{
    // pop() is given only the result, not the widget, so canPop(from) has to be asked first; when
    // it says no, the call does nothing and the result is dropped.
    if (AppRouter *router = AppRouter::of(from); router && router->canPop(from))
        router->pop(result);
}

std::shared_ptr<Navigator> appNavigator(RootProviders &providers)
{
    // The callbacks hold this plain pointer and do not own the providers, which must therefore
    // outlive the navigator and its copies of the callbacks.
    RootProviders *root = &providers;
    // Asked again at each use, so an AuthBloc that appears after the navigator was made is still
    // found; until then the null pointer leads to "/dashboard" for home.
    const auto auth = [root] { return root->hasAuth() ? &root->auth() : nullptr; };
    // The two callbacks read different sources: home goes by the account's role, settings by the
    // role in the current store first. An account "owner" who is a "salesperson" in the current
    // store gets "/dashboard" and "/salesperson/settings".
    return std::make_shared<AppNavigator>(
        AppNavigator::Member{[auth] { return homeRouteForCurrentUser(auth()); },
                             [root, auth] { return settingsRouteFor(signedInMember(auth(), &root->store())); }});
}
