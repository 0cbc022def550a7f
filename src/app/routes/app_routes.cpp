/*
 * Builds the application's route table as a list of RouteDef records, put together from one
 * function per area. Each record ties a path pattern to a screen name, a page kind, a builder
 * taken from AppScreens and, where the screen needs input, a value function that turns the current
 * RouteState into a QVariant. The value functions come from a few small templates, which prefer
 * the value passed by the navigation, fall back to a default and may then overwrite fields from
 * the path. Wrapping a route in named() adds the nav entry without which the side bar skips it.
 */
#include "app/routes/app_routes.h"

#include "app/routes/navigation_strings.h"
#include "app/screens/app_screens.h"
#include "core/router/navigator.h"
#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <exception>

// The table is built in pieces, one per part of the application; the pieces are joined in
// the order below. Where two patterns could match the same location, the one listed first
// wins, so such patterns stay together in one piece.

namespace {

using K = PageKind;
using Value = std::function<QVariant(const RouteState &)>;

// ---- what the routes hand their screens -------------------------------------------------

// The navigation's value when it is an `R`, else `absent` (a page opened by its path alone:
// a restored place, the start location); `fromLocation` then fills in what the path names.
template <class R> Value typed(R absent = R{}, std::function<void(R &, const RouteState &)> fromLocation = {})
{
    // Both captures live inside the returned function and serve every later call. The lambda is
    // const, so each call works on a copy of `absent`, and an id written for one page can't leak
    // into the default of the next.
    return [absent = std::move(absent), fromLocation = std::move(fromLocation)](const RouteState &s) {
        // The types must be identical: a merely convertible extra counts as absent. Calling
        // value<R>() without this test would give a default-built R on a mismatch and lose
        // `absent`, for example the "general" category of /signup/store-detail.
        R r = s.extra.metaType() == QMetaType::fromType<R>() ? s.extra.value<R>() : absent;
        // An empty std::function throws when called, hence the test. The filler runs last and on
        // passed values too, so the path wins: /customers/42 opened with a route value for
        // customer 7 yields customerId 42.
        if (fromLocation)
            fromLocation(r, s);
        return QVariant::fromValue(r);
    };
}

// For routes that need only the path filler. It has no default argument, so a bare typed<R>()
// still resolves to the overload above.
template <class R> Value typed(std::function<void(R &, const RouteState &)> fromLocation)
{
    // The explicit R{} selects the two-argument overload; passing the function alone would make
    // this one call itself without end.
    return typed<R>(R{}, std::move(fromLocation));
}

// The navigation's value when it is an `R`, else none (a page that opens with it only).
template <class R> Value passed()
{
    // A missing or differently typed extra gives an invalid QVariant rather than a default-built
    // R, so the absence stays visible to whoever receives it.
    return [](const RouteState &s) { return s.extra.metaType() == QMetaType::fromType<R>() ? s.extra : QVariant(); };
}

// The same value whatever the navigation passed.
template <class R> Value fixed(R r)
{
    // The RouteState is ignored, so an extra can't change the outcome: /legal/terms gets "terms"
    // even if the navigation passed another LegalRoute.
    return [r = std::move(r)](const RouteState &) { return QVariant::fromValue(r); };
}

// Leaves nav and children unset; named() adds the first, and settingsRoutes() assigns the second.
// An omitted `value` stays an empty function, which marks a screen that takes no input.
RouteDef route(QString pattern, QString screen, PageKind kind, Value value = {}, ScreenFactory build = {})
{
    RouteDef def;
    def.pattern = std::move(pattern);
    def.screen = std::move(screen);
    def.kind = kind;
    def.value = std::move(value);
    def.build = std::move(build);
    return def;
}

// A main destination: its side-bar name and icon (a glyph of the Material Icons font).
RouteDef named(RouteDef def, QString (NavigationStrings::*label)() const, const char *icon, const char *style)
{
    // The label is kept as a member pointer and looked up on each call with the localizations
    // given then, so the entry isn't tied to the language in use when the table was built. The
    // target is the raw pattern, parameters included; sidebarItems() replaces :employeeId before
    // it offers such an entry.
    def.nav = DesktopNavEntry{[label](const AppLocalizations &l10n) { return (NavigationStrings(l10n).*label)(); },
                              QString::fromLatin1(icon), QString::fromLatin1(style), def.pattern};
    return def;
}

// The flag is written after the extra is read, so the route decides it and not the caller. This
// lets one OtpScreen serve both flows: /signup/otp sets resetPin to false, /reset-pin/otp to true.
Value phoneCode(bool reset)
{
    return typed<PhoneCodeRoute>([reset](PhoneCodeRoute &r, const RouteState &) { r.resetPin = reset; });
}

// Same rule as phoneCode(), but here the two flows open different screens: /signup/pin with false
// and /reset-pin/set with true.
Value setPin(bool reset)
{
    return typed<SetPinRoute>([reset](SetPinRoute &r, const RouteState &) { r.resetPin = reset; });
}

// Used as the `absent` value only, so a StoreDetailRoute passed by the navigation keeps its own
// category, even an empty one.
StoreDetailRoute generalStore()
{
    StoreDetailRoute r;
    r.category = QStringLiteral("general");
    return r;
}

// Applies when /sales/pin is opened without a SalesPinRoute; a passed one keeps its own
// isFirstLogin.
SalesPinRoute firstSalesLogin()
{
    SalesPinRoute r;
    r.isFirstLogin = true;
    return r;
}

// The member of a team member's page opened by its path alone: the path's id, a salesperson
// whose settings are not known yet.
EmployeeRoute standInMember()
{
    // The id is left empty because this runs once while the table is built, before a path is
    // known. The filler of /employees/:employeeId writes the real id on each opening.
    const QVariantMap member{{"id", QString()},
                             {"role", "salesperson"},
                             {"status", "active"},
                             {"inviteEmailSent", true},
                             {"commissionRate", 0}};
    EmployeeRoute r;
    // A throwing fromJson would otherwise stop appRoutes() and leave the application without its
    // table. On failure the assignment doesn't happen, so the route goes out with a default-built
    // member, and the path filler still sets its id.
    try {
        r.member = EmployeeModel::fromJson(QJsonObject::fromVariantMap(member));
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Routes] stand-in member not read:" << e.what();
    }
    return r;
}

// A sale's page opened without its figures shows them as of now.
Value saleCompleted()
{
    // The clock is read when the value is asked for, not when the table is built. A valid
    // timestamp in the passed route is kept; a passed route that lacks one is completed as well.
    return typed<SaleCompletedRoute>([](SaleCompletedRoute &r, const RouteState &) {
        if (!r.timestamp.isValid())
            r.timestamp = QDateTime::currentDateTime();
    });
}

// ---- the pieces -------------------------------------------------------------------------

// The splash, the welcome screen and the legal texts open to everyone.
QList<RouteDef> wayInRoutes(const AppScreens &s)
{
    // The two legal paths share one screen and differ only in the key they pass. The same texts
    // are listed again below /settings, with their own paths.
    return {
        route("/", "SplashScreen", K::plain, {}, s.splash),
        route("/welcome", "WelcomeScreen", K::plain, {}, s.welcome),
        route("/legal/privacy", "LegalScreen", K::pushed, fixed(LegalRoute{"privacy"}), s.legal),
        route("/legal/terms", "LegalScreen", K::pushed, fixed(LegalRoute{"terms"}), s.legal),
    };
}

// The owner's sign-up (phone, code, PIN, name, e-mail, store), PIN reset and sign-in.
QList<RouteDef> ownerAccountRoutes(const AppScreens &s)
{
    // The typed<R>() steps get a default-built R when opened by path alone, so a restored page
    // starts without the answers of the earlier steps. Store detail is the exception, as it begins
    // with the category from generalStore().
    return {
        route("/signup/phone", "SignupPhoneScreen", K::pushed, {}, s.signupPhone),
        route("/signup/otp", "OtpScreen", K::pushed, phoneCode(false), s.otp),
        route("/signup/pin", "CreatePinScreen", K::pushed, setPin(false), s.createPin),
        route("/reset-pin/otp", "OtpScreen", K::pushed, phoneCode(true), s.otp),
        route("/reset-pin/set", "ResetPinScreen", K::pushed, setPin(true), s.resetPin),
        route("/signup/name", "NameScreen", K::pushed, typed<SignupNameRoute>(), s.name),
        route("/signup/email", "EmailScreen", K::pushed, typed<SignupEmailRoute>(), s.email),
        route("/signup/store-type", "StoreTypeScreen", K::pushed, typed<StoreTypeRoute>(), s.storeType),
        route("/signup/store-detail", "StoreDetailScreen", K::pushed, typed<StoreDetailRoute>(generalStore()),
              s.storeDetail),
        route("/login", "LoginPhoneScreen", K::pushed, {}, s.loginPhone),
        route("/login/pin", "LoginPinScreen", K::pushed, typed<LoginPinRoute>(), s.loginPin),
    };
}

// The salesperson's sign-in and the store picker.
QList<RouteDef> salespersonAccountRoutes(const AppScreens &s)
{
    // /store-picker and /stores are two paths to the same screen and builder, so a change to one
    // usually belongs in the other too.
    return {
        route("/sales/email", "SalesEmailScreen", K::pushed, {}, s.salesEmail),
        route("/sales/pin", "SalesPinScreen", K::pushed, typed<SalesPinRoute>(firstSalesLogin()), s.salesPin),
        route("/sales/new-pin", "SalesNewPinScreen", K::pushed, typed<SalesNewPinRoute>(), s.salesNewPin),
        route("/store-picker", "StorePickerScreen", K::pushed, {}, s.storePicker),
        route("/stores", "StorePickerScreen", K::pushed, {}, s.storePicker),
    };
}

// The two home screens, the figures, the expenses book and the assistants.
QList<RouteDef> homeRoutes(const AppScreens &s)
{
    // The order here doesn't set the order of the side bar, which looks routes up by pattern in
    // its own list. Changing a pattern of a named() route therefore means changing it there as
    // well, or the entry disappears.
    return {
        named(route("/dashboard", "DashboardScreen", K::sectionBare, {}, s.dashboard), &NavigationStrings::dashboard,
              "dashboard", "rounded"),
        route("/salesperson", "SalespersonDashboardScreen", K::plain, {}, s.salespersonHome),
        named(route("/analytics", "AnalyticsScreen", K::section, {}, s.analytics), &NavigationStrings::analytics,
              "auto_graph", "rounded"),
        named(route("/expenses", "ExpensesScreen", K::section, {}, s.expenses), &NavigationStrings::expenses,
              "receipt_long", "outlined"),
        named(route("/gamification", "GamificationScreen", K::section, {}, s.gamification),
              &NavigationStrings::achievements, "emoji_events", "outlined"),
        route("/ai-advisor", "AiAdvisorScreen", K::plain, {}, s.aiAdvisor),
        route("/notifications", "NotificationsScreen", K::plain, {}, s.notifications),
        named(route("/voice-intake", "VoiceIntakeScreen", K::section, {}, s.voiceIntake),
              &NavigationStrings::voiceIntake, "mic_none", "rounded"),
    };
}

// The sale screen, the after-sale screen and the sales lists.
QList<RouteDef> saleRoutes(const AppScreens &s)
{
    // /pos uses fixed(), so the sale screen gets a default PosRoute whatever the navigation
    // passed. /sale-completed takes the passed figures and only fills in a missing time.
    return {
        named(route("/pos", "PosScreen", K::section, fixed(PosRoute{}), s.pos), &NavigationStrings::pointOfSale,
              "point_of_sale", "rounded"),
        route("/sale-completed", "SaleCompletedScreen", K::pushed, saleCompleted(), s.saleCompleted),
        named(route("/transactions", "TransactionsScreen", K::section, {}, s.transactions),
              &NavigationStrings::transactions, "receipt_long", "rounded"),
        named(route("/agent-orders", "AgentOrdersScreen", K::section, {}, s.agentOrders),
              &NavigationStrings::assistantOrders, "chat_bubble_outline", "rounded"),
    };
}

// The catalogue: products, their stock ledger, import and category templates.
QList<RouteDef> catalogueRoutes(const AppScreens &s)
{
    // /product-detail has no id in its path, so it uses passed(): without a ProductDetailRoute
    // there is nothing to build a value from. The history page reads its product from the path
    // instead, so /inventory/p1/history works with productId "p1" and no extra.
    return {
        named(route("/inventory", "InventoryScreen", K::section, {}, s.inventory), &NavigationStrings::inventory,
              "inventory_2", "outlined"),
        route("/inventory/valuation", "StoreValuationScreen", K::pushed, {}, s.storeValuation),
        route("/market-prices", "MarketPricesScreen", K::plain, {}, s.marketPrices),
        route("/add-product", "AddProductScreen", K::pushed, typed<AddProductRoute>(), s.addProduct),
        route("/stock-history", "StockLedgerScreen", K::pushed, typed<StockLedgerRoute>(), s.stockLedger),
        route("/categories", "CategoryManagerScreen", K::pushed, {}, s.categoryManager),
        route("/categories/edit", "CategoryEditorScreen", K::pushed, typed<CategoryEditorRoute>(), s.categoryEditor),
        route("/import-products", "ImportProductsScreen", K::pushed, {}, s.importProducts),
        route("/product-detail", "ProductDetailScreen", K::pushed, passed<ProductDetailRoute>(), s.productDetail),
        route("/inventory/:productId/history", "StockHistoryScreen", K::pushed,
              typed<StockHistoryRoute>(
                  [](StockHistoryRoute &r, const RouteState &s) { r.productId = s.params.value("productId"); }),
              s.stockHistory),
    };
}

// Serialised devices: passports, trade-ins, swaps and the stock advisor.
QList<RouteDef> deviceRoutes(const AppScreens &s)
{
    // None of these screens gets a value from its route. Only /swap carries a nav entry, and the
    // side bar lists it just for stores that sell phones.
    return {
        route("/device-lookup", "PassportLookupScreen", K::pushed, {}, s.deviceLookup),
        route("/trade-in", "TradeInScreen", K::pushed, {}, s.tradeIn),
        route("/stale-stock", "StaleStockScreen", K::pushed, {}, s.staleStock),
        route("/stock-advisory", "StockAdvisoryScreen", K::pushed, {}, s.stockAdvisory),
        route("/scan-imei", "ImeiScanScreen", K::pushed, {}, s.scanImei),
        named(route("/swap", "SwapScreen", K::section, {}, s.swap), &NavigationStrings::swap, "swap_horiz", "rounded"),
    };
}

// The team, the service catalogue and service jobs.
QList<RouteDef> teamRoutes(const AppScreens &s)
{
    // The employee page accepts a full EmployeeRoute or falls back to standInMember(); in both
    // cases the id in the path replaces the member's id.
    return {
        named(route("/services", "ServicesScreen", K::section, {}, s.services), &NavigationStrings::services,
              "design_services", "outlined"),
        named(route("/jobs", "JobsScreen", K::section, {}, s.jobs), &NavigationStrings::jobs, "handyman", "outlined"),
        route("/job-detail", "JobDetailScreen", K::plain, typed<JobDetailRoute>(), s.jobDetail),
        named(route("/commissions", "CommissionsScreen", K::section, {}, s.commissions),
              &NavigationStrings::commissions, "payments", "outlined"),
        named(route("/employees", "EmployeesScreen", K::section, {}, s.employees), &NavigationStrings::employees,
              "people_outline", "rounded"),
        route("/employees/:employeeId", "EmployeeDetailScreen", K::plain,
              typed<EmployeeRoute>(
                  standInMember(),
                  [](EmployeeRoute &r, const RouteState &s) { r.member.id = s.params.value("employeeId"); }),
              s.employeeDetail),
        named(route("/employees/:employeeId/activity", "EmployeeActivityScreen", K::section,
                    typed<EmployeeActivityRoute>([](EmployeeActivityRoute &r, const RouteState &s) {
                        // Reads back the id that the side bar put into its target:
                        // /employees/e7/activity gives employeeId "e7".
                        r.employeeId = s.params.value("employeeId");
                    }),
                    s.employeeActivity),
              &NavigationStrings::myActivity, "assignment_ind", "outlined"),
    };
}

// Settings of both roles, the store's settings, data export and support.
QList<RouteDef> settingsRoutes(const AppScreens &s)
{
    // Built apart from the list below because its children are assigned after named() has returned
    // the finished record.
    RouteDef settings = named(route("/settings", "SettingsScreen", K::section, {}, s.settings),
                              &NavigationStrings::settings, "settings", "outlined");
    // Child patterns have no leading slash, since they are relative to /settings. They sit inside
    // this record and not in the top-level list, so a search of that list, such as the side bar's,
    // doesn't find them.
    settings.children = {
        route("profile", "EditProfileScreen", K::pushed, {}, s.editProfile),
        route("change-pin", "ChangePinScreen", K::pushed, fixed(ChangePinRoute{false}), s.changePin),
        route("legal/privacy", "LegalScreen", K::pushed, fixed(LegalRoute{"privacy"}), s.legal),
        route("legal/terms", "LegalScreen", K::pushed, fixed(LegalRoute{"terms"}), s.legal),
        route("delete-account", "DeleteAccountWarningScreen", K::pushed, {}, s.deleteAccountWarning),
        route("delete-account/confirm", "DeleteAccountPinScreen", K::pushed, {}, s.deleteAccountPin),
    };
    // The two change-PIN paths share a screen and builder and differ in the fixed flag: false
    // below /settings, true below /salesperson/settings. Being fixed, it can't be switched by an
    // extra.
    return {
        route("/settings/rejected-items", "RejectedItemsScreen", K::pushed, {}, s.rejectedItems),
        route("/settings/receipt-layout", "ReceiptTemplateScreen", K::pushed, {}, s.receiptTemplate),
        route("/export-data", "ExportDataScreen", K::pushed, {}, s.exportData),
        settings,
        route("/salesperson/settings", "SalespersonSettingsScreen", K::pushed, {}, s.salespersonSettings),
        route("/salesperson/settings/change-pin", "ChangePinScreen", K::pushed, fixed(ChangePinRoute{true}),
              s.changePin),
        route("/store-settings", "StoreSettingsScreen", K::plain, {}, s.storeSettings),
        route("/support/faq", "FaqScreen", K::pushed, {}, s.faq),
        route("/support/contact", "ContactSupportScreen", K::pushed, {}, s.contactSupport),
        route("/support/chat/:ticketId", "SupportChatScreen", K::pushed,
              typed<SupportChatRoute>(
                  [](SupportChatRoute &r, const RouteState &s) { r.ticketId = s.params.value("ticketId"); }),
              s.supportChat),
        route("/support/bug-report", "BugReportScreen", K::pushed, {}, s.bugReport),
    };
}

// The books: customers and their credit, invoices and change notes.
QList<RouteDef> bookRoutes(const AppScreens &s)
{
    // /invoices/new and /invoices/payment-details must stay ahead of /invoices/:id. With the first
    // match winning, the reverse order would read "new" as an id and open the invoice detail with
    // invoiceId "new".
    return {
        route("/customers/:customerId", "CustomerProfileScreen", K::plain,
              typed<CustomerProfileRoute>(
                  [](CustomerProfileRoute &r, const RouteState &s) { r.customerId = s.params.value("customerId"); }),
              s.customerProfile),
        named(route("/customers", "CustomersListScreen", K::section, {}, s.customersList),
              &NavigationStrings::customers, "contacts", "outlined"),
        named(route("/invoices", "InvoicesScreen", K::section, {}, s.invoices), &NavigationStrings::invoices,
              "receipt_long", "outlined"),
        route("/invoices/new", "CreateInvoiceScreen", K::pushed, {}, s.createInvoice),
        route("/invoices/payment-details", "InvoicePaymentDetailsScreen", K::pushed, {}, s.invoicePaymentDetails),
        route("/invoices/:id", "InvoiceDetailScreen", K::pushed,
              typed<InvoiceRoute>([](InvoiceRoute &r, const RouteState &s) { r.invoiceId = s.params.value("id"); }),
              s.invoiceDetail),
        named(route("/credits", "OutstandingCreditsScreen", K::section, {}, s.outstandingCredits),
              &NavigationStrings::outstandingCredits, "account_balance_wallet", "outlined"),
        route("/credits/new", "RecordCreditScreen", K::pushed, typed<RecordCreditRoute>(), s.recordCredit),
        route("/credits/:transactionId/pay", "RecordCreditPaymentScreen", K::pushed,
              typed<RecordCreditPaymentRoute>([](RecordCreditPaymentRoute &r, const RouteState &s) {
                  // The rest of a passed RecordCreditPaymentRoute is kept; only the transaction
                  // comes from the path, so /credits/t1/pay concerns "t1" in any case.
                  r.transactionId = s.params.value("transactionId");
              }),
              s.recordCreditPayment),
        named(route("/change-iou/pending", "PendingChangeIousScreen", K::section, {}, s.pendingChangeIous),
              &NavigationStrings::pendingIous, "money_off", "outlined"),
        route("/change-iou/issue", "IssueChangeIouScreen", K::pushed, typed<IssueChangeIouRoute>(), s.issueChangeIou),
        route("/change-iou/redeem", "RedeemChangeIouScreen", K::pushed, typed<RedeemChangeIouRoute>(),
              s.redeemChangeIou),
    };
}

} // namespace

// A new piece has to be added to the chain below, or its locations won't exist. The value
// functions don't capture `screens`, and route() takes each builder by value.
QList<RouteDef> appRoutes(const AppScreens &screens)
{
    QList<RouteDef> routes;
    // Each << appends a whole piece and keeps its inner order, so a route's place in matching
    // follows from its piece's place here and its line within it.
    routes << wayInRoutes(screens) << ownerAccountRoutes(screens) << salespersonAccountRoutes(screens)
           << homeRoutes(screens) << saleRoutes(screens) << catalogueRoutes(screens) << deviceRoutes(screens)
           << teamRoutes(screens) << settingsRoutes(screens) << bookRoutes(screens);
    return routes;
}
