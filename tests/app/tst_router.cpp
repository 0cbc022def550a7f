/*
 * Checks the application's router from the guard up to the screen shown: which location a sign-in
 * state or store role may open, which screen and typed value a path leads to, and how the page
 * stack, frames, transitions and results behave. The role tests go through Member, which builds
 * the complete root window over a loaded store; most others put a bare AppRouter with noRedirect
 * on a local widget, so that only the route table decides. Placeholder screens stand for the real
 * ones and report their screen name and value, which the tests read back. The animation override
 * is state shared by the whole process, so it is cleared around each test. Routes are listed by
 * hand in salespersonRouteCases, and two tests fail when that list or the route count no longer
 * fits the table.
 */
#include "app/di/service_locator.h"
#include "app/kivo_app.h"
#include "app/root_providers.h"
#include "app/routes/route_guards.h"
#include "core/bloc/store_bloc.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/models/product_model.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_service.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/friendly_error.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_pressable.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/dashboard/presentation/screens/salesperson_dashboard_screen.h"
#include "features/dashboard/presentation/widgets/home_menu.h"
#include "l10n/app_localizations.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/home_routes.h"
#include "support/memory_storage.h"
#include "support/route_table.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <memory>

// Lets the guard's data rows carry the optional status through addColumn and QFETCH. The optional
// itself is the column type, because a row without a status is a case of its own.
Q_DECLARE_METATYPE(std::optional<AppStartStatus>)

namespace {
// Opens every location (for tests of the table itself).
std::optional<QString> noRedirect(const QString &)
{
    // No value means that the requested location stands; a returned path would be opened in its
    // place.
    return std::nullopt;
}

std::shared_ptr<AppStartCubit> makeStartCubit()
{
    // The four collaborators are null, so the tests move this cubit only with markAuthenticated
    // and markUnauthenticated. Before either call the guard treats the start decision as pending
    // and holds /dashboard at /.
    return std::make_shared<AppStartCubit>(nullptr, nullptr, nullptr, nullptr);
}

// Every flag the team screen can grant.
QJsonObject everyFlag()
{
    QJsonObject flags;
    // The list is kept by hand. A permission missing here stays unset in the rows that claim every
    // flag, so a route that depends on it would be tested as if it had not been granted.
    for (const QString &key :
         {StorePermission::canDiscount, StorePermission::canDiscountBelowMin, StorePermission::canManageInventory,
          StorePermission::canRecordCredit, StorePermission::canCollectCredit, StorePermission::canViewCredit,
          StorePermission::canSwap, StorePermission::canTradeIn, StorePermission::canIssueIou,
          StorePermission::canSettleIou, StorePermission::canRefund, StorePermission::canInvoice})
        flags.insert(key, true);
    return flags;
}

// A signed-in member of a store in the application's root window: the start decision taken,
// the member's store current in the store list, and the window's own guard and frames over
// the route table (placeholders, but for the builders given).
struct Member {
    // Declared first, so it is set up before the constructor body opens the two boxes and is
    // destroyed after the other members.
    TempBoxes boxes;
    ServiceLocator locator;
    // Kept as a member as well as in the locator, because tests reach it later:
    // aWithdrawnFlagClosesItsPage loads the store again through it while the window is open.
    std::shared_ptr<StoreBloc> stores =
        std::make_shared<StoreBloc>(std::make_shared<NoStores>(), std::make_shared<MemoryStorage>());
    // The providers are built from the locator and the app from the providers. Keep this
    // declaration order: destruction runs in reverse, so whatever is built on another member goes
    // before that member does.
    std::unique_ptr<RootProviders> providers;
    std::unique_ptr<KivoApp> app;

    Member(const QString &role, const QJsonObject &flags, const QList<std::pair<QString, ScreenFactory>> &builds = {},
           QSize size = {1280, 800})
    {
        // The boxes are opened before the providers and the app are constructed further down.
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        auto start = makeStartCubit();
        // The decision is taken before the window exists. With the cubit still pending, the guard
        // would send the salesperson's and the owner's pages back to / and the tests could not
        // leave it.
        start->markAuthenticated();
        locator.registerInstance<AppStartCubit>(start);
        locator.registerInstance<StoreBloc>(stores);
        locator.registerInstance<MaintenanceCubit>(std::make_shared<MaintenanceCubit>());
        // No update server here: the check at start fails and says nothing.
        auto updates = std::make_shared<AppUpdateService>(QStringLiteral("http://127.0.0.1:9/api/v1"));
        locator.registerInstance<AppUpdateService>(updates);
        locator.registerInstance<AppUpdateCubit>(std::make_shared<AppUpdateCubit>(updates));
        StoreModel store;
        store.id = QStringLiteral("store-1");
        store.name = QStringLiteral("Boutique Mama Ngo");
        // Role and flags both travel in the store model, not in a user object: the guard's answer
        // for a member is set by the store that is current.
        store.role = role;
        store.employeeSettings = flags;
        store.businessType = QStringLiteral("hybrid");
        // Waits for the load to finish, so the window is built with the store already in the list.
        // It is the only store, and aWithdrawnFlagClosesItsPage reads it back as the current one.
        awaitTask(stores->add(LoadStores{{store}}));
        providers = std::make_unique<RootProviders>(locator);
        KivoApp::Options options;
        // Screens named in builds get their real builder; the others stay placeholders, which is
        // what lets a test ask for the screen name.
        options.routes = routeTableWith(builds);
        // Starts on the neutral location; each test then goes to the home it needs.
        options.initialLocation = QStringLiteral("/");
        app = std::make_unique<KivoApp>(*providers, options);
        // The size matters for the frame: 900 pixels is the width from which section pages show
        // the side bar, so the default of 1280 is wide and a test asking for 800 is narrow.
        app->resize(size);
    }
    ~Member()
    {
        // The window goes first, then the drain runs. The providers, stores, locator and boxes are
        // still alive at that point, because members are destroyed only after this body has ended.
        app.reset();
        kivoDrainRequests();
    }
    AppRouter *router() const { return app->router(); }
};

// Every route of the table and whether a salesperson opens it: with no flag, and with every
// flag the owner can grant. (The owner opens them all.)
struct SalespersonRouteCase {
    // The full pattern, with a child joined to its parent, as in /settings/profile. Segments that
    // begin with a colon are parameters, and concretePath fills them in before the path is opened.
    QString pattern;
    // The two answers differ only where a flag decides. /voice-intake is false then true, /pos is
    // true in both, and /expenses is false in both because no flag opens it.
    bool withoutFlags;
    bool withEveryFlag;
};
const QList<SalespersonRouteCase> &salespersonRouteCases()
{
    // The rows must stand in the order of the route table, each parent directly followed by its
    // children, since everyRouteIsClassifiedForASalesperson compares the two as ordered lists. The
    // list is static, so the reference handed out stays valid and the rows are built once.
    static const QList<SalespersonRouteCase> cases{
        {"/", true, true},
        {"/welcome", true, true},
        {"/legal/privacy", true, true},
        {"/legal/terms", true, true},
        {"/signup/phone", true, true},
        {"/signup/otp", true, true},
        {"/signup/pin", true, true},
        {"/reset-pin/otp", true, true},
        {"/reset-pin/set", true, true},
        {"/signup/name", true, true},
        {"/signup/email", true, true},
        {"/signup/store-type", true, true},
        {"/signup/store-detail", true, true},
        {"/login", true, true},
        {"/login/pin", true, true},
        {"/sales/email", true, true},
        {"/sales/pin", true, true},
        {"/sales/new-pin", true, true},
        {"/store-picker", true, true},
        {"/stores", true, true},
        {"/dashboard", false, false},
        {"/salesperson", true, true},
        {"/analytics", false, false},
        {"/expenses", false, false},
        {"/gamification", false, false},
        {"/ai-advisor", false, false},
        {"/notifications", false, false},
        {"/voice-intake", false, true},
        {"/pos", true, true},
        {"/sale-completed", true, true},
        {"/transactions", true, true},
        {"/agent-orders", false, false},
        {"/inventory", false, true},
        {"/inventory/valuation", false, false},
        {"/market-prices", false, false},
        {"/add-product", false, true},
        {"/stock-history", true, true},
        {"/categories", false, true},
        {"/categories/edit", false, true},
        {"/import-products", false, true},
        {"/product-detail", true, true},
        {"/inventory/:productId/history", true, true},
        {"/device-lookup", false, true},
        {"/trade-in", false, true},
        {"/stale-stock", false, true},
        {"/stock-advisory", false, true},
        {"/scan-imei", false, true},
        {"/swap", false, true},
        {"/services", false, false},
        {"/jobs", false, false},
        {"/job-detail", false, false},
        {"/commissions", false, false},
        {"/employees", false, false},
        {"/employees/:employeeId", false, false},
        {"/employees/:employeeId/activity", false, false},
        {"/settings/rejected-items", false, false},
        {"/settings/receipt-layout", false, false},
        {"/export-data", false, false},
        {"/settings", false, false},
        {"/settings/profile", false, false},
        {"/settings/change-pin", false, false},
        {"/settings/legal/privacy", false, false},
        {"/settings/legal/terms", false, false},
        {"/settings/delete-account", false, false},
        {"/settings/delete-account/confirm", false, false},
        {"/salesperson/settings", true, true},
        {"/salesperson/settings/change-pin", true, true},
        {"/store-settings", false, false},
        {"/support/faq", true, true},
        {"/support/contact", true, true},
        {"/support/chat/:ticketId", true, true},
        {"/support/bug-report", true, true},
        {"/customers/:customerId", false, true},
        {"/customers", false, false},
        {"/invoices", false, true},
        {"/invoices/new", false, true},
        {"/invoices/payment-details", false, true},
        {"/invoices/:id", false, true},
        {"/credits", false, true},
        {"/credits/new", false, true},
        {"/credits/:transactionId/pay", false, true},
        {"/change-iou/pending", false, true},
        {"/change-iou/issue", true, true},
        {"/change-iou/redeem", false, true},
    };
    return cases;
}

QString concretePath(const QString &pattern)
{
    // /employees/:employeeId/activity becomes /employees/x1/activity. The root path / splits into
    // two empty parts, neither of which starts with a colon, and joins back to / unchanged.
    QStringList parts = pattern.split(QLatin1Char('/'));
    for (QString &part : parts) {
        if (part.startsWith(QLatin1Char(':')))
            part = QStringLiteral("x1");
    }
    return parts.join(QLatin1Char('/'));
}

// The side bar of the owner's frame, shown anywhere in the window.
bool ownerSideBarShown(const QWidget *window)
{
    // The search goes through all descendants of the window. isVisibleTo asks whether the bar
    // would show with the window, so a hidden bar does not count and the answer does not depend on
    // the window being exposed.
    for (const DesktopNavSidebar *bar : window->findChildren<DesktopNavSidebar *>())
        if (bar->isVisibleTo(window))
            return true;
    // A bottom bar alone proves nothing, since it can carry other entries; it counts as the
    // owner's only when it offers the dashboard.
    for (const DesktopNavBottomBar *bar : window->findChildren<DesktopNavBottomBar *>())
        if (bar->isVisibleTo(window) && bar->items().contains(DesktopNavBottomBar::dashboard))
            return true;
    return false;
}
} // namespace

// Stands in for the voice intake's draft line (the route recognises it by its type name).
struct VoicePrefill {
    // The type stands outside the anonymous namespace above, so that its name carries no namespace
    // prefix; the route knows it by that name.
    QString name;
};

// Qt Test runs the private slots one by one in the order they are declared. A slot whose name ends
// in _data is not a test itself: it fills the rows for the slot of the same name, which then runs
// once for each row.
class TestRouter : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. An empty override takes back a choice made by an
    // earlier test, so a test that checks transitions has to set false itself.
    void init() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }
    // Also runs when a test has stopped early at a failed check, so the override does not leak
    // into the next one.
    void cleanup() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }

    // ---- guard --------------------------------------------------------------------------

    void guard_data()
    {
        QTest::addColumn<std::optional<AppStartStatus>>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: stays

        // A row stores a value under its static type, which has to match the column. These are
        // therefore spelled out as optionals; a bare enum value would be a different type.
        const auto out = std::optional<AppStartStatus>(AppStartStatus::unauthenticated);
        const auto in = std::optional<AppStartStatus>(AppStartStatus::authenticated);
        const auto pending = std::optional<AppStartStatus>(AppStartStatus::loading);
        // An empty status is not the same as loading. In the rows below it is handled like signed
        // out: /dashboard goes to /welcome, where loading would hold it at /.
        const auto unreadable = std::optional<AppStartStatus>();

        // The start page is open in the signed-out, pending and unreadable states. It has to be,
        // since pending locations are sent there and a refusal of / would have nowhere to wait.
        QTest::newRow("signed out: / stays") << out << "/"
                                             << "";
        QTest::newRow("signed out: dashboard") << out << "/dashboard"
                                               << "/welcome";
        QTest::newRow("signed out: inventory") << out << "/inventory"
                                               << "/welcome";
        // /stores and /store-picker open the same screen, yet only /store-picker is open before
        // sign-in. The guard goes by the path, not by the screen behind it.
        QTest::newRow("signed out: stores is not store-picker") << out << "/stores"
                                                                << "/welcome";
        QTest::newRow("signed out: login/pin") << out << "/login/pin"
                                               << "";
        QTest::newRow("signed out: signup/store-detail") << out << "/signup/store-detail"
                                                         << "";
        QTest::newRow("signed out: reset-pin/set") << out << "/reset-pin/set"
                                                   << "";
        QTest::newRow("signed out: store-picker") << out << "/store-picker"
                                                  << "";
        QTest::newRow("signed out: legal/privacy") << out << "/legal/privacy"
                                                   << "";
        QTest::newRow("signed out: welcome") << out << "/welcome"
                                             << "";
        QTest::newRow("signed out: sales/new-pin") << out << "/sales/new-pin"
                                                   << "";
        // The text /salesperson begins with /sales, whose pages are open before sign-in. A plain
        // prefix test would let it through, so the match has to end at a segment boundary.
        QTest::newRow("signed out: salesperson refused") << out << "/salesperson"
                                                         << "/welcome";
        QTest::newRow("signed out: salesperson/settings refused") << out << "/salesperson/settings"
                                                                  << "/welcome";
        QTest::newRow("signed out: salesperson change-pin refused") << out << "/salesperson/settings/change-pin"
                                                                    << "/welcome";
        // The same boundary from the other side: /welcomeback continues the word and is a
        // different location, while /login/pin continues after a slash and stays open.
        QTest::newRow("signed out: welcomeback is not welcome") << out << "/welcomeback"
                                                                << "/welcome";
        QTest::newRow("signed out: loginx is not login") << out << "/loginx"
                                                         << "/welcome";
        // Signed out, the guard answers before the table is asked, so an unknown path leads to
        // /welcome rather than to the not-found page.
        QTest::newRow("signed out: unknown location") << out << "/no/such/place"
                                                      << "/welcome";
        QTest::newRow("signed in: dashboard") << in << "/dashboard"
                                              << "";
        QTest::newRow("signed in: welcome") << in << "/welcome"
                                            << "";
        QTest::newRow("signed in: salesperson") << in << "/salesperson"
                                                << "";
        // Signed in, the guard lets an unknown path through and leaves it to the router to show
        // the not-found page.
        QTest::newRow("signed in: unknown location") << in << "/no/such/place"
                                                     << "";
        QTest::newRow("pending: / stays") << pending << "/"
                                          << "";
        // While the decision is pending, a protected page is neither opened nor refused: the user
        // waits at / until the status is known.
        QTest::newRow("pending: dashboard waits at /") << pending << "/dashboard"
                                                       << "/";
        // Pages that are open without signing in do not wait for the decision.
        QTest::newRow("pending: login stays") << pending << "/login"
                                              << "";
        QTest::newRow("pending: salesperson waits at /") << pending << "/salesperson"
                                                         << "/";
        QTest::newRow("unreadable: / stays") << unreadable << "/"
                                             << "";
        QTest::newRow("unreadable: dashboard") << unreadable << "/dashboard"
                                               << "/welcome";
        QTest::newRow("unreadable: legal/terms stays") << unreadable << "/legal/terms"
                                                       << "";
    }

    void guard()
    {
        QFETCH(std::optional<AppStartStatus>, status);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // This is the pure form of the guard: status and path go in, a target or nothing comes
        // out. The locator is left out here and has its own test next.
        const std::optional<QString> result = resolveAppRedirect(status, path);
        // A missing result becomes an empty string, which equals the empty expectation that stands
        // for staying.
        QCOMPARE(result.value_or(QString()), expected);
    }

    void guardReadsTheLocatorAfresh()
    {
        ServiceLocator locator;
        // With no start cubit registered the answer is the same as for an unreadable status:
        // protected pages go to /welcome.
        QCOMPARE(appRedirectFromLocator(locator, QStringLiteral("/dashboard")).value_or(QString()),
                 QStringLiteral("/welcome"));
        auto cubit = makeStartCubit();
        // The same locator is used from here on, and only its contents change. An answer kept from
        // the first call would still be /welcome and fail the next check.
        locator.registerInstance<AppStartCubit>(cubit);
        QCOMPARE(appRedirectFromLocator(locator, QStringLiteral("/dashboard")).value_or(QString()),
                 QStringLiteral("/"));
        // The cubit is already registered, so this checks that its present status is read at each
        // call, in both directions: signed in gives no redirect, signed out gives /welcome again.
        cubit->markAuthenticated();
        QVERIFY(!appRedirectFromLocator(locator, QStringLiteral("/dashboard")));
        cubit->markUnauthenticated();
        QCOMPARE(appRedirectFromLocator(locator, QStringLiteral("/dashboard")).value_or(QString()),
                 QStringLiteral("/welcome"));
    }

    // ---- what a salesperson opens ---------------------------------------------------------

    // The table below names every route of the application's table, children included.
    void everyRouteIsClassifiedForASalesperson()
    {
        QStringList table;
        // Only the patterns are read, so the table can be made without any screen builders.
        for (const RouteDef &def : appRoutes(AppScreens{})) {
            table << def.pattern;
            // A child's pattern is relative to its parent: profile under /settings is listed as
            // /settings/profile. One level of children is read; children nested deeper would not
            // be noticed by this test.
            for (const RouteDef &child : def.children)
                table << def.pattern + QLatin1Char('/') + child.pattern;
        }
        QStringList classified;
        for (const SalespersonRouteCase &c : salespersonRouteCases())
            classified << c.pattern;
        // The lists have to agree in order as well as in content. A route added to the application
        // therefore fails here until someone has decided what a salesperson may do with it.
        QCOMPARE(classified, table);
    }

    // A salesperson walks every route through the router, pushed over the home as a menu tile
    // does and gone to as a side-bar entry does: a location of the salesperson's opens, alone,
    // without the owner's side bar; any other leaves the salesperson on the home.
    void salespersonWalksEveryRoute_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("opens");
        // Each route gives two rows, one without flags and one with all of them: the 84 patterns
        // make 168 rows, and 8 rows for other roles follow. Each row builds its own Member.
        for (const SalespersonRouteCase &c : salespersonRouteCases()) {
            const QString path = concretePath(c.pattern);
            QTest::addRow("%s, no flag", qPrintable(c.pattern)) << path << "salesperson" << false << c.withoutFlags;
            QTest::addRow("%s, every flag", qPrintable(c.pattern)) << path << "salesperson" << true << c.withEveryFlag;
        }
        // A role the application does not know keeps to the salesperson's locations.
        QTest::newRow("manager: dashboard") << "/dashboard"
                                            << "manager" << true << false;
        QTest::newRow("manager: expenses") << "/expenses"
                                           << "manager" << true << false;
        QTest::newRow("manager: owner settings") << "/settings/delete-account"
                                                 << "manager" << true << false;
        QTest::newRow("manager: sale screen") << "/pos"
                                              << "manager" << true << true;
        // The row grants the inventory flag, and a salesperson holding it would open this page.
        // The refusal shows that flags are read for the salesperson role and not for a role that
        // is unknown.
        QTest::newRow("manager: inventory (no flag counts)") << "/inventory"
                                                             << "manager" << true << false;
        // The owner and an admin open the back office.
        QTest::newRow("owner: dashboard") << "/dashboard"
                                          << "owner" << false << true;
        QTest::newRow("owner: employees") << "/employees"
                                          << "owner" << false << true;
        QTest::newRow("admin: expenses") << "/expenses"
                                         << "admin" << false << true;
    }
    void salespersonWalksEveryRoute()
    {
        QFETCH(QString, path);
        QFETCH(QString, role);
        QFETCH(bool, granted);
        QFETCH(bool, opens);
        // A new window for each row, so that neither the stack nor the flags of an earlier row can
        // influence this one.
        Member member(role, granted ? everyFlag() : QJsonObject{});
        AppRouter *router = member.router();
        QWidget *window = member.app.get();
        window->show();
        // Only these two roles start from /dashboard in this test. The unknown role manager is
        // expected back on the salesperson's home, like the salesperson.
        const bool backOffice = role == QLatin1String("owner") || role == QLatin1String("admin");
        const QString home = backOffice ? QStringLiteral("/dashboard") : QStringLiteral("/salesperson");

        // Both ways of opening a page go through the guard and both have to be refused alike. Each
        // pass first returns to the home, so the second does not start from the page the first one
        // opened.
        for (const bool pushed : {true, false}) {
            router->go(home);
            // Ends a running transition at once, so the checks look at a settled page without
            // waiting for the animation.
            router->finishTransition();
            QCOMPARE(router->location(), home);
            if (pushed)
                router->push(path);
            else
                router->go(path);
            router->finishTransition();
            // A refused location is not left standing with other content: the router reports the
            // home as its location.
            QCOMPARE(router->location(), opens ? path : home);
            // currentScreen gives the screen inside a frame, while currentPage further down gives
            // the frame itself. The cast therefore works for framed and unframed pages alike.
            auto *placeholder = qobject_cast<PlaceholderScreen *>(router->currentScreen());
            QVERIFY(placeholder);
            if (!opens) {
                QCOMPARE(placeholder->screenName(), QStringLiteral("SalespersonDashboardScreen"));
                // Matters for the refused push: the redirect must not put a second copy of the
                // home over the first, which would leave depth 2 and a way back to the same page.
                QCOMPARE(router->depth(), 1);
            }
            if (!backOffice) {
                // Two separate checks: the page on top is not the owner's frame, and no owner's
                // bar is visible anywhere else in the window, for example from a page left
                // underneath.
                QVERIFY2(!qobject_cast<DesktopChrome *>(router->currentPage()), qPrintable(path));
                QVERIFY2(!ownerSideBarShown(window), qPrintable(path));
            }
        }
        // Looks at the page left by the last pass, the one opened with go. The dashboard is left
        // out because its frame depends on its builder, which sectionPageFollowsTheWidth covers.
        if (backOffice && path != QLatin1String("/dashboard"))
            QVERIFY(qobject_cast<DesktopChrome *>(router->currentPage()));
    }

    // From the salesperson's More menu, Transactions opens over the home in the salesperson's
    // own frame (no owner's side bar, wide or narrow), and the owner's figures stay out of reach.
    void salespersonMoreMenuOpensTransactionsInTheirFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 800;
    }
    void salespersonMoreMenuOpensTransactionsInTheirFrame()
    {
        QFETCH(int, width);
        // Turns the animations on explicitly, so the menu tile opens its page through a real
        // transition.
        KivoMotion::setAnimationsDisabledOverride(false);
        // The builder below has to be handed to Member before Member's stores exist. It captures
        // this pointer by reference and reads it only when the screen is built, so it is filled in
        // after construction and before the first go to /salesperson.
        StoreBloc *stores = nullptr;
        Member member(QStringLiteral("salesperson"), QJsonObject{{StorePermission::canRecordCredit, true}},
                      {{QStringLiteral("SalespersonDashboardScreen"),
                        [&stores](const ScreenArgs &) -> QWidget * {
                            SalespersonDashboardScreen::Dependencies deps;
                            // Guards against the builder running while the pointer is still null,
                            // which would otherwise be dereferenced.
                            deps.session = stores ? sessionFollowing(*stores) : nullptr;
                            deps.navigator = std::make_shared<AppNavigator>();
                            return new SalespersonDashboardScreen(std::move(deps));
                        }}},
                      QSize(width, 900));
        // Must come before the navigation to /salesperson: the home built there takes its session
        // from this pointer, and one built earlier would have none.
        stores = member.stores.get();
        AppRouter *router = member.router();
        QWidget *window = member.app.get();
        window->show();
        // The test sends real mouse clicks and asks for visible widgets, so it waits until the
        // window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        router->go(QStringLiteral("/salesperson"));
        SalespersonDashboardScreen *home = nullptr;
        // The screen is fetched again at each poll, because the assignment is part of the
        // condition. The extra parentheses keep the whole expression as one macro argument.
        QTRY_VERIFY((home = qobject_cast<SalespersonDashboardScreen *>(router->currentScreen())) && home->isVisible());
        home->selectTab(SalespersonDashboardScreen::moreTab);
        // Transactions and the settings need no flag; /credits is here because this member may
        // record credit. The order is checked too, since it is the order in the menu.
        QCOMPARE(pathsOf(home->morePage()->routes()),
                 (QStringList{"/transactions", "/credits", "/salesperson/settings"}));
        HomeMenuTile *tile = tileTo(home->morePage()->list(), QStringLiteral("/transactions"));
        QVERIFY(tile);
        // The tab has just been changed, so the tile may not be showing yet; a click on a hidden
        // tile would test nothing.
        QTRY_VERIFY(tile->pressable()->isVisible());
        QTest::mouseClick(tile->pressable(), Qt::LeftButton, Qt::NoModifier, tile->pressable()->rect().center());
        QTRY_COMPARE(router->location(), QStringLiteral("/transactions"));
        router->finishTransition();
        QTRY_VERIFY(router->currentScreen()->isVisible());
        // Two pages: the tile pushed Transactions over the home instead of replacing it, so the
        // home is still there to return to.
        QCOMPARE(router->depth(), 2);
        QVERIFY(!qobject_cast<DesktopChrome *>(router->currentPage()));
        QVERIFY(!ownerSideBarShown(window));
        const QDir dir(QCoreApplication::applicationDirPath());
        dir.mkpath(QStringLiteral("screenshots"));
        // The picture is written next to the test program, one for each width, and a failed save
        // fails the test.
        QVERIFY(window->grab().save(
            dir.filePath(QStringLiteral("screenshots/salesperson-transactions-%1.png").arg(width))));
        // What the owner's side bar would have offered is refused from here.
        for (const QString &owners : {QStringLiteral("/dashboard"), QStringLiteral("/analytics"),
                                      QStringLiteral("/expenses"), QStringLiteral("/employees")}) {
            // Each attempt starts from /transactions, not from the home. Starting at the home, the
            // last check would pass even if the refused navigation did nothing at all.
            router->go(QStringLiteral("/transactions"));
            router->go(owners);
            router->finishTransition();
            QCOMPARE(router->location(), QStringLiteral("/salesperson"));
        }
        // Credits, which the flag grants, open alone as well.
        router->go(QStringLiteral("/salesperson"));
        router->push(QStringLiteral("/credits"));
        router->finishTransition();
        QCOMPARE(router->location(), QStringLiteral("/credits"));
        QVERIFY(!qobject_cast<DesktopChrome *>(router->currentPage()));
    }

    // The flags follow the store: a flag withdrawn while the salesperson is on its page sends
    // the salesperson home at once.
    void aWithdrawnFlagClosesItsPage()
    {
        Member member(QStringLiteral("salesperson"), QJsonObject{{StorePermission::canManageInventory, true}});
        AppRouter *router = member.router();
        router->go(QStringLiteral("/salesperson"));
        router->push(QStringLiteral("/inventory"));
        // The flag has to open the page first; without this check the test could end at the home
        // without the page ever having been there.
        QCOMPARE(router->location(), QStringLiteral("/inventory"));
        // A copy of the current store with the same id is changed and loaded again, so the reload
        // updates the flags of this store and does not switch to another one.
        StoreModel store = *member.stores->state().currentStore();
        store.employeeSettings = QJsonObject{{StorePermission::canManageInventory, false}};
        awaitTask(member.stores->add(LoadStores{{store}}));
        // No navigation call is made in between: the change of the store alone makes the guard run
        // again. The check polls, as the move may take a turn of the event loop.
        QTRY_COMPARE(router->location(), QStringLiteral("/salesperson"));
    }

    void homeByRole_data()
    {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<QString>("home");
        QTest::newRow("salesperson") << std::optional<QString>(QStringLiteral("salesperson")) << "/salesperson";
        QTest::newRow("owner") << std::optional<QString>(QStringLiteral("owner")) << "/dashboard";
        QTest::newRow("admin") << std::optional<QString>(QStringLiteral("admin")) << "/dashboard";
        // An empty role and a missing role are separate rows, as they are different values, but
        // both fall back to the dashboard.
        QTest::newRow("empty") << std::optional<QString>(QString()) << "/dashboard";
        QTest::newRow("absent") << std::optional<QString>() << "/dashboard";
        // The comparison respects case: Salesperson with a capital is not the salesperson role and
        // gets the default home.
        QTest::newRow("other case") << std::optional<QString>(QStringLiteral("Salesperson")) << "/dashboard";
    }

    void homeByRole()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(QString, home);
        QCOMPARE(homeRouteForRole(role), home);
    }

    void homeWithoutSignedInUserIsDashboard()
    {
        // A null user is a permitted argument here and gives the same default as a missing role.
        QCOMPARE(homeRouteForCurrentUser(nullptr), QStringLiteral("/dashboard"));
    }

    // ---- table ------------------------------------------------------------------------

    void routes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariant>("value"); // the typed value the screen receives

        // An invalid QVariant. As extra it means that the location is opened by its path alone; as
        // value it means that the screen receives nothing.
        const QVariant none;
        // Wraps a route struct under its own type, so the expected value can be compared by type
        // as well as by content.
        auto v = [](auto route) { return QVariant::fromValue(route); };
        QTest::newRow("splash") << "/" << none << "SplashScreen" << none;
        QTest::newRow("welcome") << "/welcome" << none << "WelcomeScreen" << none;
        QTest::newRow("privacy") << "/legal/privacy" << none << "LegalScreen" << v(LegalRoute{"privacy"});
        QTest::newRow("terms") << "/legal/terms" << none << "LegalScreen" << v(LegalRoute{"terms"});
        // A value of the right type reaches the screen unchanged.
        QTest::newRow("otp signup") << "/signup/otp" << v(PhoneCodeRoute{"+237600000000", false}) << "OtpScreen"
                                    << v(PhoneCodeRoute{"+237600000000", false});
        // Without a value the route builds one from what its path tells: the phone is empty, but
        // the second field is true because the path is the one for resetting.
        QTest::newRow("otp reset by its path")
            << "/reset-pin/otp" << none << "OtpScreen" << v(PhoneCodeRoute{"", true});
        QTest::newRow("create pin") << "/signup/pin" << v(SetPinRoute{"tok", false}) << "CreatePinScreen"
                                    << v(SetPinRoute{"tok", false});
        // A screen that needs a value still gets a complete one when opened by its path alone,
        // with empty texts and general as the kind of store.
        QTest::newRow("store detail without value") << "/signup/store-detail" << none << "StoreDetailScreen"
                                                    << v(StoreDetailRoute{"", "", std::nullopt, "general", false});
        QTest::newRow("store type of a new store")
            << "/signup/store-type" << v(StoreTypeRoute{"t", "Ama", "a@b.c", true}) << "StoreTypeScreen"
            << v(StoreTypeRoute{"t", "Ama", "a@b.c", true});
        // The missing value is filled with true, the opposite of what a default bool would give,
        // so this default has to be chosen by the route itself.
        QTest::newRow("sales pin first login assumed")
            << "/sales/pin" << none << "SalesPinScreen" << v(SalesPinRoute{"", true});
        QTest::newRow("sales pin") << "/sales/pin" << v(SalesPinRoute{"s@shop.cm", false}) << "SalesPinScreen"
                                   << v(SalesPinRoute{"s@shop.cm", false});
        QTest::newRow("stores") << "/stores" << none << "StorePickerScreen" << none;
        QTest::newRow("store picker") << "/store-picker" << none << "StorePickerScreen" << none;
        QTest::newRow("pos") << "/pos" << none << "PosScreen" << v(PosRoute{false});
        // The time is fixed, since the whole value is compared. The case without a value gets the
        // current time and is tested in saleCompletedTimestamp.
        const SaleCompletedRoute sale{"s1", 15000, 16000, 1000, 3, QDateTime(QDate(2026, 3, 1), QTime(10, 20)), "Ama"};
        QTest::newRow("sale completed with amounts")
            << "/sale-completed" << v(sale) << "SaleCompletedScreen" << v(sale);
        // /invoices/new also fits /invoices/:id with new as the id. The literal route has to win
        // over the parameter, or the form could never be opened; the /invoices/abc row below shows
        // the parameter at work.
        QTest::newRow("invoices new") << "/invoices/new" << none << "CreateInvoiceScreen" << none;
        QTest::newRow("invoices payment details")
            << "/invoices/payment-details" << none << "InvoicePaymentDetailsScreen" << none;
        QTest::newRow("invoice abc") << "/invoices/abc" << none << "InvoiceDetailScreen" << v(InvoiceRoute{"abc"});
        QTest::newRow("customer tab 2") << "/customers/c1" << v(CustomerProfileRoute{"c1", 2})
                                        << "CustomerProfileScreen" << v(CustomerProfileRoute{"c1", 2});
        // The id comes from the path, and the tab stays unset rather than becoming 0, so an absent
        // choice can be told from a chosen first tab.
        QTest::newRow("customer by its path")
            << "/customers/c1" << none << "CustomerProfileScreen" << v(CustomerProfileRoute{"c1", std::nullopt});
        QTest::newRow("stock history") << "/inventory/p9/history" << v(StockHistoryRoute{"p9", "Rice"})
                                       << "StockHistoryScreen" << v(StockHistoryRoute{"p9", "Rice"});
        // The path carries the product's id but not its name, so the name arrives empty.
        QTest::newRow("stock history by its path")
            << "/inventory/p9/history" << none << "StockHistoryScreen" << v(StockHistoryRoute{"p9", ""});
        QTest::newRow("stock ledger") << "/stock-history" << v(StockLedgerRoute{"12", "s", ""}) << "StockLedgerScreen"
                                      << v(StockLedgerRoute{"12", "s", ""});
        // One screen serves two paths, and the path sets its flag: false for the owner's page
        // here, true for the salesperson's in the next row.
        QTest::newRow("owner change pin")
            << "/settings/change-pin" << none << "ChangePinScreen" << v(ChangePinRoute{false});
        QTest::newRow("salesperson change pin")
            << "/salesperson/settings/change-pin" << none << "ChangePinScreen" << v(ChangePinRoute{true});
        QTest::newRow("support chat") << "/support/chat/t-7" << none << "SupportChatScreen"
                                      << v(SupportChatRoute{"t-7"});
        QTest::newRow("credit payment") << "/credits/tx1/pay" << none << "RecordCreditPaymentScreen"
                                        << v(RecordCreditPaymentRoute{"tx1"});
        // An extra of the wrong type is not passed on. The screen receives the default value of
        // the type it expects, just as if nothing had been given.
        QTest::newRow("change iou issue with another kind of value")
            << "/change-iou/issue" << QVariant(QStringLiteral("not a route")) << "IssueChangeIouScreen"
            << v(IssueChangeIouRoute{});
        QTest::newRow("activity") << "/employees/e1/activity" << none << "EmployeeActivityScreen"
                                  << v(EmployeeActivityRoute{"e1"});
        // The part after the question mark takes no part in the match, and the screen gets no
        // value from it.
        QTest::newRow("query is ignored") << "/inventory?x=1" << none << "InventoryScreen" << none;
    }

    void routes()
    {
        QFETCH(QString, path);
        QFETCH(QVariant, extra);
        QFETCH(QString, screen);
        QFETCH(QVariant, value);
        QWidget window;
        window.resize(1280, 800);
        // The router is a child of the window, which lives on the stack and deletes it at the end
        // of the test. The other tests with a bare router do the same.
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        // No layout connects the two, so the router does not follow the window's size by itself
        // and is given it by hand.
        router->resize(window.size());
        router->go(path, extra);
        auto *placeholder = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY2(placeholder, qPrintable(path));
        QCOMPARE(placeholder->screenName(), screen);
        // The types are compared first, so that a value of the wrong kind is reported as such.
        // Where no value is expected, both sides are invalid and agree.
        QCOMPARE(placeholder->value().metaType(), value.metaType());
        QVERIFY2(placeholder->value() == value, qPrintable(path));
    }

    // A team member's page opened by its path alone shows a stand-in member with the path's id.
    void employeeByItsPath()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->go(QStringLiteral("/employees/e1"));
        auto *p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(p);
        QCOMPARE(p->screenName(), QStringLiteral("EmployeeDetailScreen"));
        // The path gives only the id. The role is filled in by the route, which is why this case
        // checks single fields instead of a whole value.
        QCOMPARE(p->valueAs<EmployeeRoute>().member.id, QStringLiteral("e1"));
        QCOMPARE(p->valueAs<EmployeeRoute>().member.role, QStringLiteral("salesperson"));
    }

    void everyRouteOpensItsScreen()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        // Works like concretePath, but is also applied to child patterns, which have no leading
        // slash: :employeeId alone becomes x1.
        auto concrete = [](const QString &pattern) {
            QStringList parts = pattern.split(QLatin1Char('/'));
            for (QString &part : parts) {
                if (part.startsWith(QLatin1Char(':')))
                    part = QStringLiteral("x1");
            }
            return parts.join(QLatin1Char('/'));
        };
        int opened = 0;
        for (const RouteDef &def : router->routes()) {
            // A parent and its children become separate cases, each with its own screen. The
            // parent's pattern is joined in front of the child's, as the router expects a full
            // path.
            QList<std::pair<QString, QString>> cases{{concrete(def.pattern), def.screen}};
            for (const RouteDef &child : def.children)
                cases.append({def.pattern + QLatin1Char('/') + concrete(child.pattern), child.screen});
            for (const auto &[path, screen] : cases) {
                // One router walks through all the routes. go replaces the stack each time, so the
                // pages of earlier cases do not pile up.
                router->go(path);
                auto *placeholder = qobject_cast<PlaceholderScreen *>(router->currentScreen());
                QVERIFY2(placeholder, qPrintable(path));
                QCOMPARE(placeholder->screenName(), screen);
                // Confirms that the location was matched by its own row and kept as typed, not
                // only that some row produced the right screen.
                QCOMPARE(router->location(), path);
                ++opened;
            }
        }
        // Parents and children both count. A new route means changing this number and adding a row
        // to salespersonRouteCases.
        QCOMPARE(opened, 84); // every row of the table
    }

    void saleCompletedTimestamp()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        // The default time is taken during go, so it cannot be known exactly. The second of slack
        // keeps the comparison true even if that time has lost its milliseconds.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        router->go(QStringLiteral("/sale-completed"));
        auto *p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(p);
        QVERIFY(p->valueAs<SaleCompletedRoute>().timestamp >= before);
        // The customer's name is optional and stays absent, not empty, when nothing was given.
        QVERIFY(!p->valueAs<SaleCompletedRoute>().customerName);
        SaleCompletedRoute sale;
        // A time that is passed in has to survive: the current time is only for a missing value.
        sale.timestamp = QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30));
        router->go(QStringLiteral("/sale-completed"), QVariant::fromValue(sale));
        p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QCOMPARE(p->valueAs<SaleCompletedRoute>().timestamp, QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30)));
    }

    void objectValuesPassThrough()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        ProductModel product;
        product.id = QStringLiteral("p1");
        router->go(QStringLiteral("/product-detail"), QVariant::fromValue(ProductDetailRoute{product}));
        auto *p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QCOMPARE(p->valueAs<ProductDetailRoute>().product.id, QStringLiteral("p1"));
        // Opened by its path alone, the product page has no product.
        router->go(QStringLiteral("/product-detail"));
        p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        // Unlike most other screens opened without their value, this one gets an invalid value
        // instead of a default one, so the screen can tell that there is no product to show.
        QVERIFY(!p->value().isValid());

        // A plain string is neither the route's value nor a draft line, so it is dropped and the
        // prefill stays invalid.
        router->go(QStringLiteral("/add-product"), QStringLiteral("spoken"));
        p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(!p->valueAs<AddProductRoute>().prefill.isValid());
        // Two wrappings: the outer QVariant holds the route's value, the inner one the draft. The
        // inner type has to survive the passage, or value<VoicePrefill> would give an empty name.
        router->go(QStringLiteral("/add-product"),
                   QVariant::fromValue(AddProductRoute{QVariant::fromValue(VoicePrefill{QStringLiteral("rice")})}));
        p = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QCOMPARE(p->valueAs<AddProductRoute>().prefill.value<VoicePrefill>().name, QStringLiteral("rice"));
    }

    void settingsChildGivesTwoPages()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->go(QStringLiteral("/settings/profile"));
        // Opening a child by go builds its parent underneath, so a user who arrives directly still
        // has /settings to go back to.
        QCOMPARE(router->depth(), 2);
        QCOMPARE(router->stack().first().location, QStringLiteral("/settings"));
        QCOMPARE(qobject_cast<PlaceholderScreen *>(router->currentScreen())->screenName(),
                 QStringLiteral("EditProfileScreen"));
        router->pop();
        QCOMPARE(router->location(), QStringLiteral("/settings"));
        QCOMPARE(qobject_cast<PlaceholderScreen *>(router->currentScreen())->screenName(),
                 QStringLiteral("SettingsScreen"));

        router->go(QStringLiteral("/settings/delete-account/confirm"));
        // delete-account/confirm is one child with two segments, so it lies directly on /settings:
        // two pages, not three.
        QCOMPARE(router->depth(), 2);
        router->go(QStringLiteral("/settings/rejected-items"));
        // This path looks like a child of /settings but is a row of its own in the table. Depth
        // follows the structure of the table, not the slashes in the path.
        QCOMPARE(router->depth(), 1);
        QCOMPARE(qobject_cast<PlaceholderScreen *>(router->currentScreen())->screenName(),
                 QStringLiteral("RejectedItemsScreen"));
        // Pushing a child puts only its own page on top.
        router->go(QStringLiteral("/dashboard"));
        router->push(QStringLiteral("/settings/profile"));
        QCOMPARE(router->depth(), 2);
        QCOMPARE(router->stack().first().location, QStringLiteral("/dashboard"));
    }

    void unknownLocationShowsNotFound()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->go(QStringLiteral("/no/such/place"));
        auto *page = qobject_cast<NotFoundPage *>(router->currentScreen());
        QVERIFY(page);
        QCOMPARE(page->path(), QStringLiteral("/no/such/place"));
        QCOMPARE(page->titleText(), QStringLiteral("Page not found"));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("notFoundPath"))->text() == QStringLiteral("/no/such/place"));
        // The page offers a way out through its own button; the test clicks it rather than calling
        // the router.
        page->dashboardButton()->click();
        QCOMPARE(router->location(), QStringLiteral("/dashboard"));
        // A trailing slash or an extra segment is no match either.
        router->go(QStringLiteral("/inventory/"));
        QVERIFY(qobject_cast<NotFoundPage *>(router->currentScreen()));
        router->go(QStringLiteral("/inventory/p1/history/more"));
        QVERIFY(qobject_cast<NotFoundPage *>(router->currentScreen()));
    }

    void goReplacesPushAddsPopReturns()
    {
        QWidget window;
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->go(QStringLiteral("/dashboard"));
        QCOMPARE(router->depth(), 1);
        QVERIFY(!router->canPop());
        QVariant received;
        // The callback is counted as well as read, so a result delivered twice would be noticed.
        int results = 0;
        router->push(QStringLiteral("/invoices/new"), {}, [&](const QVariant &r) {
            received = r;
            ++results;
        });
        // A second page over the form. Its pop two lines further down must not trigger the form's
        // callback; the count of 1 after both pops proves that each result goes to the page it
        // belongs to.
        router->push(QStringLiteral("/invoices/i1"));
        QCOMPARE(router->depth(), 3);
        QVERIFY(router->canPop());
        router->pop();
        QCOMPARE(router->location(), QStringLiteral("/invoices/new"));
        // The argument of pop travels to the callback given when this page was pushed.
        router->pop(QStringLiteral("saved"));
        QCOMPARE(results, 1);
        QCOMPARE(received.toString(), QStringLiteral("saved"));
        QCOMPARE(router->location(), QStringLiteral("/dashboard"));
        router->pop(); // nothing under the last page
        QCOMPARE(router->depth(), 1);

        router->push(QStringLiteral("/inventory/valuation"));
        // go drops the pushed page as well as the one underneath: from two pages the stack returns
        // to one.
        router->go(QStringLiteral("/transactions"));
        QCOMPARE(router->depth(), 1);
        QCOMPARE(router->location(), QStringLiteral("/transactions"));
        // Only the top page shows.
        QTRY_VERIFY(router->currentPage()->isVisibleTo(router));
    }

    // A page without a route of its own (a form opened from a screen): it comes in over the
    // screen with the push transition, the location stays, it hands its result back on pop,
    // and a suspension builds it again.
    void aScreenPushedWithoutARoute()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        window.resize(1280, 800);
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->resize(window.size());
        window.show();
        router->go(QStringLiteral("/services"));
        // Counts how often the builder runs: once for the push, and once more after the
        // suspension.
        int built = 0;
        QVariant received;
        // The router keeps this builder for as long as the page is open and may call it again, so
        // it has to produce a fresh widget each time and must not rely on running once.
        router->pushScreen(
            QStringLiteral("FormScreen"),
            [&built](const ScreenArgs &args) -> QWidget * {
                ++built;
                auto *form = new QLabel(QStringLiteral("form"));
                form->setObjectName(args.screen);
                return form;
            },
            [&received](const QVariant &r) { received = r; });
        // The page is built during the call, not later from the event loop.
        QCOMPARE(built, 1);
        QCOMPARE(router->depth(), 2);
        // The location still names the page underneath, so code that reads it does not learn that
        // a form is open; the depth does tell.
        QCOMPARE(router->location(), QStringLiteral("/services"));
        QCOMPARE(router->currentScreen()->objectName(), QStringLiteral("FormScreen"));
        QVERIFY(router->isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!router->isTransitionRunning(), 3000);
        // canPop is asked for this particular screen, not just for the stack.
        QVERIFY(router->canPop(router->currentScreen()));

        // Going through a suspension throws the built screen away and builds it again under the
        // same name. The depth and the result callback have to outlive this, as the pop below
        // shows.
        router->setSuspended(true);
        router->setSuspended(false);
        QCOMPARE(built, 2);
        QCOMPARE(router->currentScreen()->objectName(), QStringLiteral("FormScreen"));

        router->pop(true);
        QCOMPARE(received, QVariant(true));
        QCOMPARE(router->depth(), 1);
        QCOMPARE(router->location(), QStringLiteral("/services"));
        QTRY_VERIFY_WITH_TIMEOUT(!router->isTransitionRunning(), 3000);
        auto *placeholder = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->screenName(), QStringLiteral("ServicesScreen"));
    }

    void redirectAppliesToNavigationAndRefresh()
    {
        // The locator and the cubit are declared before the window, so they outlive the router,
        // whose guard refers to the locator and whose refresh listens to the cubit.
        ServiceLocator locator;
        auto cubit = makeStartCubit();
        locator.registerInstance<AppStartCubit>(cubit);
        QWidget window;
        auto *router = new AppRouter(
            {routeTableWith({}), [&](const QString &p) { return appRedirectFromLocator(locator, p); }}, &window);
        // Ties the cubit's changes to a refresh of the router. Without it the guard would run only
        // on navigation, and the sign-out at the end would leave the user on /transactions.
        router->listenTo(new RouterRefreshStream(cubit.get(), router));

        router->go(QStringLiteral("/dashboard"));
        QCOMPARE(router->location(), QStringLiteral("/")); // the decision is pending
        cubit->markUnauthenticated();
        router->go(QStringLiteral("/no/such/place"));
        QCOMPARE(router->location(), QStringLiteral("/welcome"));
        // A push passes the guard like a go does, and this page is open before sign-in, so it is
        // added normally.
        router->push(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{QStringLiteral("+237600")}));
        QCOMPARE(router->location(), QStringLiteral("/login/pin"));

        cubit->markAuthenticated();
        router->go(QStringLiteral("/transactions"));
        QCOMPARE(router->location(), QStringLiteral("/transactions"));
        router->go(QStringLiteral("/no/such/place"));
        QVERIFY(qobject_cast<NotFoundPage *>(router->currentScreen()));
        router->go(QStringLiteral("/transactions"));

        // Signing out moves the user without any navigation call.
        cubit->markUnauthenticated();
        // Checked without polling: the refresh has to happen within the call to
        // markUnauthenticated.
        QCOMPARE(router->location(), QStringLiteral("/welcome"));
        // The protected pages are gone altogether, so there is no way back to them after signing
        // out.
        QCOMPARE(router->depth(), 1);
    }

    // The guard runs again over the whole stack: a page opened from one it now refuses (a
    // product opened from the inventory, a form over it) goes with it, to where the guard sends
    // the refused page; a stack it still lets through stays as it is.
    void refreshAppliesTheRedirectToEveryOpenPage_data()
    {
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("depthAfter");
        const QStringList fromInventory{"/salesperson", "/inventory", "/product-detail"};
        // The page on top is allowed, but it was opened from one that no longer is. The three
        // pages become one, and the user is sent to where the refused page leads.
        QTest::newRow("the page under the top refused") << fromInventory << "/inventory"
                                                        << "/salesperson" << 1;
        // Refusing only the top does not uncover /inventory beneath it: the redirect replaces the
        // whole stack, so the depth is 1 and not 2.
        QTest::newRow("the top refused") << fromInventory << "/product-detail"
                                         << "/salesperson" << 1;
        // Here the guard refuses a location that is not open, so the refresh has to leave all
        // three pages alone.
        QTest::newRow("nothing open refused") << fromInventory << "/credits"
                                              << "/product-detail" << 3;
    }
    void refreshAppliesTheRedirectToEveryOpenPage()
    {
        QFETCH(QStringList, opened);
        QFETCH(QString, refused);
        QFETCH(QString, after);
        QFETCH(int, depthAfter);
        QWidget window;
        // The guard lets everything through until the stack has been built. Refusing from the
        // start would keep the refused page from being opened at all.
        bool refusing = false;
        auto *router = new AppRouter({routeTableWith({}),
                                      [&](const QString &p) -> std::optional<QString> {
                                          if (refusing && p == refused)
                                              return QStringLiteral("/salesperson");
                                          return std::nullopt;
                                      }},
                                     &window);
        router->go(opened.first());
        for (const QString &location : opened.mid(1))
            router->push(location);
        QCOMPARE(router->depth(), opened.size());

        refusing = true;
        // Calls the refresh directly, so this test covers the walk over the stack without the
        // stream that normally starts it.
        router->refresh();
        QCOMPARE(router->location(), after);
        QCOMPARE(router->depth(), depthAfter);
    }

    void sectionPageFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // The two rows lie on either side of the limit: 900 already counts as wide.
        QTest::newRow("899") << 899 << false;
        QTest::newRow("900") << 900 << true;
    }

    void sectionPageFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        window.resize(width, 700);
        bool dashboardBuilt = false;
        // One builder plays both states of the dashboard. With the flag set it returns a plain
        // widget in the role of the finished screen, otherwise a placeholder. The flag is read at
        // each build, so it must be changed before the go that builds the page.
        auto *router = new AppRouter({routeTableWith({{QStringLiteral("DashboardScreen"),
                                                       [&dashboardBuilt](const ScreenArgs &args) -> QWidget * {
                                                           if (dashboardBuilt)
                                                               return new QWidget;
                                                           return new PlaceholderScreen(args);
                                                       }}}),
                                      &noRedirect},
                                     &window);
        router->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gives the next navigation a page to leave; the transition checked below is a change from
        // one page to another.
        router->go(QStringLiteral("/welcome"));
        router->go(QStringLiteral("/inventory"));
        auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(chrome);
        // The frame is told the path of its page as well as holding it.
        QCOMPARE(chrome->currentPath(), QStringLiteral("/inventory"));
        QCOMPARE(chrome->showsSidebar(), wide);
        // Wide: no transition; narrow: the pushed page's transition.
        QCOMPARE(router->isTransitionRunning(), !wide);
        router->finishTransition();
        QVERIFY(!router->isTransitionRunning());

        // The dashboard is a section page without the frame: it draws its own side bar.
        dashboardBuilt = true;
        router->go(QStringLiteral("/dashboard"));
        QVERIFY(!qobject_cast<DesktopChrome *>(router->currentPage()));
        QCOMPARE(router->isTransitionRunning(), !wide);
        router->finishTransition();
        dashboardBuilt = false;
        // Until it is built, its stand-in has no side bar of its own and gets the frame.
        router->go(QStringLiteral("/inventory"));
        router->finishTransition();
        router->go(QStringLiteral("/dashboard"));
        auto *framed = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(framed);
        QVERIFY(qobject_cast<PlaceholderScreen *>(framed->child()));
        router->finishTransition();
    }

    // A screen not built yet shows a plain page in the user's language: no internal name,
    // no path, no route values; and a way on.
    void placeholderPageIsPlainAndLocalised_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("title");
        QTest::newRow("inventory, en") << "/inventory" << false << "Inventory";
        QTest::newRow("inventory, fr") << "/inventory" << true << "Inventaire";
        QTest::newRow("assistant orders, fr") << "/agent-orders" << true << "Commandes de l'assistant";
        // Some screens have a title of their own, such as the inventory; others, like this one and
        // the completed sale, get the general title for something that is coming.
        QTest::newRow("customer, fr") << "/customers/c-42" << true << "Bientôt disponible";
        QTest::newRow("sale completed, en") << "/sale-completed" << false << "Coming soon";
    }
    void placeholderPageIsPlainAndLocalised()
    {
        QFETCH(QString, path);
        QFETCH(bool, french);
        QFETCH(QString, title);
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        window.resize(1280, 800);
        // The texts are attached to the window before the router exists, so the first page is
        // already built in the chosen language.
        AppLocalizations::provide(&window, french ? AppLocalizations::french() : AppLocalizations::english());
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Handed to each path, whether it expects a sale or not. The values are conspicuous so
        // that a trace of them in the page's texts can be found.
        SaleCompletedRoute sale;
        sale.saleId = QStringLiteral("s-raw-value");
        sale.totalAmount = 777123;
        router->go(path, QVariant::fromValue(sale));
        router->finishTransition();
        auto *page = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(page);
        QCOMPARE(page->titleText(), title);
        QStringList shown;
        // Collects what a user could read: visible labels here and visible buttons below. Hidden
        // widgets are left out, as their text does no harm.
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisibleTo(page))
                shown << label->text();
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
            if (button->isVisibleTo(page))
                shown << button->text();
        const QString all = shown.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(page->screenName()), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("Screen")), qPrintable(all));
        // The path begins with a slash, so the legitimate title Inventory does not count as a hit
        // for /inventory.
        QVERIFY2(!all.contains(path), qPrintable(all));
        // The amount is searched for by its first three digits, because 777123 could be shown with
        // a separator in the middle and would then escape a search for the whole number.
        QVERIFY2(!all.contains(QStringLiteral("s-raw-value")) && !all.contains(QStringLiteral("777")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral(": ")), qPrintable(all)); // no "key: value" lines
        // One picture for each language is enough, so only the inventory rows write one.
        if (path == QLatin1String("/inventory")) {
            const QDir dir(QCoreApplication::applicationDirPath());
            dir.mkpath(QStringLiteral("screenshots"));
            QVERIFY(window.grab().save(
                dir.filePath(QStringLiteral("screenshots/placeholder-%1.png").arg(french ? "fr" : "en"))));
        }
        // Nothing under it: the way on is the Point of Sale.
        QCOMPARE(page->actionButton()->text(),
                 french ? QStringLiteral("Ouvrir le point de vente") : QStringLiteral("Open the Point of Sale"));
        QTest::mouseClick(page->actionButton(), Qt::LeftButton);
        QCOMPARE(router->location(), QStringLiteral("/pos"));
        router->finishTransition();

        // Pushed over another page, it leads back to it.
        router->push(QStringLiteral("/stock-advisory"));
        router->finishTransition();
        auto *pushed = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(pushed);
        // The same kind of page offers another action when something lies beneath it. The check
        // polls, so the text may settle after the push.
        QTRY_COMPARE(pushed->actionButton()->text(), french ? QStringLiteral("Retour") : QStringLiteral("Back"));
        QTest::mouseClick(pushed->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(!router->isTransitionRunning());
        QCOMPARE(router->location(), QStringLiteral("/pos"));
    }

    // A change of language rewrites the page at once.
    void placeholderPageFollowsTheLanguage()
    {
        QWidget window;
        window.resize(1000, 700);
        AppLocalizations::provide(&window, AppLocalizations::english());
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->resize(window.size());
        window.show();
        router->go(QStringLiteral("/expenses"));
        auto *page = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QCOMPARE(page->titleText(), QStringLiteral("Expenses"));
        AppLocalizations::provide(&window, AppLocalizations::french());
        // Providing other texts is not enough by itself: widgets learn of the change through this
        // event. Qt passes LanguageChange from the window down to its child widgets, and sendEvent
        // does so before it returns.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&window, &change);
        // The pointer from before the change is used again, so the page has to rewrite its texts
        // in place and not be built anew.
        QCOMPARE(page->titleText(), QStringLiteral("Dépenses"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("placeholderBody"))->text(),
                 QStringLiteral("Cette partie de Kivo n'est pas encore disponible."));
    }

    void pushedPageAnimatesBothWays()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        window.resize(1280, 800);
        auto *router = new AppRouter({routeTableWith({}), &noRedirect}, &window);
        router->resize(window.size());
        window.show();
        router->go(QStringLiteral("/welcome"));
        router->push(QStringLiteral("/login"));
        // The window is wide, yet the page animates: the rule that wide windows skip the
        // transition concerns section pages, not one pushed like this.
        QVERIFY(router->isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!router->isTransitionRunning(), 3000);
        router->pop();
        // The pop starts its transition at once, although the page it leaves has already been
        // taken off the stack as far as the user is concerned.
        QVERIFY(router->isTransitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!router->isTransitionRunning(), 3000);
        QCOMPARE(router->location(), QStringLiteral("/welcome"));
    }

    void failingScreenShowsFriendlyError()
    {
        QWidget window;
        // The builder throws while the page is being opened. The router has to catch this itself
        // and put the error page in place of the screen; an exception reaching the test would end
        // it.
        auto *router = new AppRouter(
            {routeTableWith({{QStringLiteral("TransactionsScreen"),
                              [](const ScreenArgs &) -> QWidget * { throw std::runtime_error("broken"); }}}),
             &noRedirect},
            &window);
        router->go(QStringLiteral("/transactions"));
        QVERIFY(qobject_cast<FriendlyError *>(router->currentScreen()));
        // The frame around it is still there and the router goes on.
        QVERIFY(qobject_cast<DesktopChrome *>(router->currentPage()));
        router->go(QStringLiteral("/inventory"));
        QVERIFY(qobject_cast<PlaceholderScreen *>(router->currentScreen()));
    }

    void registeredScreenReceivesItsValues()
    {
        ScreenArgs seen;
        const ScreenFactory loginPin = [&](const ScreenArgs &a) {
            // Keeps a copy, so the values can be examined after the builder has returned.
            seen = a;
            return new QWidget;
        };
        QWidget window;
        auto *router =
            new AppRouter({routeTableWith({{QStringLiteral("LoginPinScreen"), loginPin}}), &noRedirect}, &window);
        router->go(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{QStringLiteral("+237699")}));
        QCOMPARE(seen.valueAs<LoginPinRoute>().phone, QStringLiteral("+237699"));
        // Besides the value, the builder learns which location it was called for.
        QCOMPARE(seen.route.location, QStringLiteral("/login/pin"));
    }

    void backButtonFollowsTheStack()
    {
        // Two screens with a back button of their own.
        const auto withBackButton = [](const ScreenArgs &) -> QWidget * {
            auto *screen = new QWidget;
            // The button gets the screen as its parent and no other connection to the router, so
            // it has to find out by itself which page it stands on.
            new KivoBackButton({}, screen);
            return screen;
        };
        QWidget window;
        window.resize(800, 600);
        auto *router = new AppRouter({routeTableWith({{QStringLiteral("WelcomeScreen"), withBackButton},
                                                      {QStringLiteral("LoginPhoneScreen"), withBackButton}}),
                                      &noRedirect},
                                     &window);
        router->resize(window.size());
        window.show();
        router->go(QStringLiteral("/welcome"));
        auto *bottomBack = router->currentScreen()->findChild<KivoBackButton *>();
        QVERIFY(bottomBack);
        // The only page on the stack has nothing beneath it, so its button cannot go back.
        QVERIFY(!bottomBack->canGoBack());
        router->push(QStringLiteral("/login"));
        router->finishTransition();
        auto *topBack = router->currentScreen()->findChild<KivoBackButton *>();
        // The second page has /welcome beneath it, so its own button can go back and is shown.
        QVERIFY(topBack->canGoBack());
        QVERIFY(topBack->isVisibleTo(router->currentScreen()));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header; without it the class would lack its meta-object code when linked.
KIVO_TEST_MAIN(TestRouter)
#include "tst_router.moc"
