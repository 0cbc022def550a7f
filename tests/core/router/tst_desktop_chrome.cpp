/*
 * Checks the desktop frame around the application's screens: which destinations the side bar
 * offers a member, at what width a bottom bar takes its place, and how a tap reaches the router.
 * The first tests hand a made-up member straight to sidebarItems; most later ones build a
 * SidebarEnv, load stores into its bloc and pass its sources to a frame or to a router in a shown
 * window. Geometry, sheets and store changes may settle over turns of the event loop, which is why
 * many checks poll with the QTRY_ macros. Animation override, haptic handler and brightness are
 * shared by the whole process, so cleanup puts them back between tests.
 */
#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_theme.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "features/dashboard/data/store_repository.h"
#include "l10n/app_localizations.h"
#include "support/backend_fixture.h"
#include "support/layout_checks.h"
#include "support/memory_storage.h"
#include "support/screenshot_dir.h"
#include "support/sidebar_items.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Settings are assigned only when they hold something, so leaving the argument out keeps
// employeeSettings as a default StoreModel has it, rather than setting an empty object.
StoreModel store(const QString &id, const QString &name, const QString &role, const QString &businessType,
                 const QJsonObject &settings = {})
{
    StoreModel s;
    s.id = id;
    s.name = name;
    s.role = role;
    s.businessType = businessType;
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

// A member of `current` (its role there), with the given facts.
SidebarMember memberOf(const std::optional<StoreModel> &current, bool sellsPhones = false,
                       const QString &employeeId = {})
{
    // The role is taken from the store, so the two cannot disagree; with no store both stay unset.
    // An empty employeeId means the member has none, and the field is left without a value.
    SidebarMember m;
    m.member.store = current;
    m.member.role = current ? current->role : std::nullopt;
    m.sellsPhones = sellsPhones;
    if (!employeeId.isEmpty())
        m.employeeId = employeeId;
    return m;
}

// Reduces entries to their paths in the order given, so comparing the result with an expected list
// checks the order as well as the content.
QStringList targets(const QList<DesktopNavEntry> &entries)
{
    QStringList out;
    for (const DesktopNavEntry &e : entries)
        out << e.target;
    return out;
}

// A store list, and the side bar's items for a member of its current store (no database:
// no phones unless said).
struct SidebarEnv {
    // Declared first, so it is there before the constructor body opens boxes, and is destroyed
    // last, after the bloc and the storage.
    TempBoxes boxes;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<StoreBloc> bloc;
    // Passed by address to sidebarFollowing. As the last member it is destroyed first, while the
    // bloc that the session follows still exists. Tests declare the env before their window, so
    // the widgets are gone before either.
    QObject keeper;

    SidebarEnv()
    {
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        // The base URL leads to no server, so the stores a test works with are the ones it hands
        // to load().
        auto api = std::make_shared<ApiClient>(storage, unreachableBaseUrl());
        bloc = std::make_shared<StoreBloc>(std::make_shared<StoreRepository>(api), storage);
    }

    SidebarSources sources(const QString &member = QStringLiteral("user-1"),
                           const QString &role = QStringLiteral("owner"), bool phones = false)
    {
        // Left empty unless phones are asked for; when they are, the answer is yes for whatever
        // store id is passed.
        AppSidebar::SellsPhones sellsPhones;
        if (phones)
            sellsPhones = [](const QString &) { return true; };
        return sidebarFollowing(sessionFollowing(*bloc, member, role), &keeper, std::move(sellsPhones));
    }

    // Waits for the event's task, so the bloc has dealt with the new list before the test goes on.
    void load(QList<StoreModel> stores) { awaitTask(bloc->add(LoadStores{std::move(stores)})); }
};

// A shown window of the given size holding a router that opens every location of the
// application's table (as placeholders), its side bar reading `sources`.
AppRouter *showRouter(QWidget &window, QSize size, SidebarSources sources)
{
    window.resize(size);
    // The callback after the routes returns no value for any location, so go() lands where it is
    // told. The window is the router's parent and deletes it.
    auto *router = new AppRouter(
        {appRoutes(AppScreens{}), [](const QString &) { return std::optional<QString>(); }, std::move(sources)},
        &window);
    // No layout ties the router to the window, so its size is set by hand. A test that resizes the
    // window later has to resize the router too.
    router->resize(window.size());
    window.show();
    // A warning rather than QVERIFY, which returns without a value on failure and so does not
    // compile in a function that returns a pointer.
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("the window was not exposed");
    return router;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init and cleanup, which it calls around each
// test and each data row, and the _data slots, which fill the table for the test they are named
// after.
class TestDesktopChrome : public QObject {
    Q_OBJECT
private slots:
    // With no value the override is lifted, and KivoMotion decides for itself until a test forces
    // a choice.
    void init() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }
    void cleanup()
    {
        // Runs after a failed test as well, where an early return has skipped the rest of the
        // body, so restoring shared state belongs here and not at the end of a test.
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        // The handler set in tappingEntries refers to a local counter; left in place, it would
        // write to a variable that is gone.
        KivoHaptics::setHandler({});
        // frameScreenshots ends on the dark theme, which would otherwise carry over into whatever
        // runs next.
        AppTheme::setCurrentBrightness(KivoBrightness::light);
    }

    void entries_data()
    {
        QTest::addColumn<std::optional<StoreModel>>("current");
        QTest::addColumn<bool>("sellsPhones");
        QTest::addColumn<QString>("employeeId");
        QTest::addColumn<QStringList>("expected");

        // The plain case the other rows can be read against: 14 destinations, without /swap,
        // /services, /jobs and /commissions.
        QTest::newRow("retail owner, no phones")
            << std::optional<StoreModel>(store("s1", "Shop", "owner", "retail")) << false << QString()
            << QStringList{"/dashboard",          "/pos",          "/inventory",    "/transactions", "/analytics",
                           "/customers",          "/agent-orders", "/voice-intake", "/invoices",     "/credits",
                           "/change-iou/pending", "/expenses",     "/employees",    "/gamification"};
        // Adds four to the retail row, 18 in all: /swap right after /agent-orders, and /services,
        // /jobs and /commissions between /employees and /gamification.
        QTest::newRow("hybrid owner with phones")
            << std::optional<StoreModel>(store("s1", "Shop", "owner", "hybrid")) << true << QString()
            << QStringList{"/dashboard",    "/pos",         "/inventory",    "/transactions",
                           "/analytics",    "/customers",   "/agent-orders", "/swap",
                           "/voice-intake", "/invoices",    "/credits",      "/change-iou/pending",
                           "/expenses",     "/employees",   "/services",     "/jobs",
                           "/commissions",  "/gamification"};
        // A salesperson is offered what the guard lets them open: the sale screen, the
        // transactions, and what their flags grant.
        QTest::newRow("hybrid salesperson with swap, phones")
            << std::optional<StoreModel>(store("s1", "Shop", "salesperson", "hybrid",
                                               QJsonObject{{"can_swap", true}, {"can_invoice", false}}))
            << true << QStringLiteral("e1") << QStringList{"/pos", "/transactions", "/swap"};
        // Beside /pos and /transactions, the two flags bring /inventory, /voice-intake and
        // /credits. Phones are sold here, yet /swap is not expected; the settings do not mention
        // can_swap.
        QTest::newRow("salesperson allowed inventory and credits")
            << std::optional<StoreModel>(store("s1", "Shop", "salesperson", "retail",
                                               QJsonObject{{"can_manage_inventory", true}, {"can_view_credit", true}}))
            << true << QString() << QStringList{"/pos", "/inventory", "/transactions", "/voice-intake", "/credits"};
        // Against the retail row, /agent-orders and /voice-intake drop out and /services, /jobs
        // and /commissions come in: 14 - 2 + 3 = 15.
        QTest::newRow("service store owner")
            << std::optional<StoreModel>(store("s1", "Fix it", "owner", "service")) << false << QString()
            << QStringList{"/dashboard", "/pos",      "/inventory", "/transactions",       "/analytics",
                           "/customers", "/invoices", "/credits",   "/change-iou/pending", "/expenses",
                           "/employees", "/services", "/jobs",      "/commissions",        "/gamification"};
        // Without a store there is neither a kind nor a role to narrow the list: the retail row's
        // 14 destinations, plus /swap because phones are said to be sold.
        QTest::newRow("no store") << std::optional<StoreModel>() << true << QString()
                                  << QStringList{"/dashboard",    "/pos",       "/inventory",    "/transactions",
                                                 "/analytics",    "/customers", "/agent-orders", "/swap",
                                                 "/voice-intake", "/invoices",  "/credits",      "/change-iou/pending",
                                                 "/expenses",     "/employees", "/gamification"};
    }

    // The side bar lists the route table's destinations, in its order, for the store's kind
    // and as the guard lets the member open them.
    void entries()
    {
        QFETCH(std::optional<StoreModel>, current);
        QFETCH(bool, sellsPhones);
        QFETCH(QString, employeeId);
        QFETCH(QStringList, expected);
        // A default AppScreens is enough, since the items are worked out from the routes and no
        // screen is opened.
        const SidebarItems items = sidebarItems(appRoutes(AppScreens{}), memberOf(current, sellsPhones, employeeId));
        QCOMPARE(targets(items.entries), expected);
        // Settings is kept apart from the entries, which is why no expected list names it. It is
        // there in each row, salespeople and the missing store included; the check also guards the
        // dereference that follows.
        QVERIFY(items.settings);
        QCOMPARE(items.settings->target, QStringLiteral("/settings"));
        QCOMPARE(items.storeName, current ? current->name : QString());
    }

    // An owner's own activity shows when the member signed in is a salesperson whose guard
    // lets them open it; its target carries their id.
    void ownActivityTargetsTheMember()
    {
        // The role used here is admin. The salesperson row of entries_data also has an id, e1, and
        // is not offered an activity entry, so an id alone does not bring it in.
        SidebarMember m = memberOf(store("s1", "Shop", "admin", "retail"), false, QStringLiteral("e7"));
        QVERIFY(targets(sidebarItems(appRoutes(AppScreens{}), m).entries)
                    .contains(QStringLiteral("/employees/e7/activity")));
        // The same member without an id: there is nothing to put into the target, and the entry
        // goes away.
        m.employeeId.reset();
        QVERIFY(!targets(sidebarItems(appRoutes(AppScreens{}), m).entries)
                     .contains(QStringLiteral("/employees/e7/activity")));
    }

    void labelsInBothLanguages()
    {
        // An entry gives its label for the language passed in, so one set of items serves both.
        // Positions 0 and 1 lean on the table's order, dashboard and then point of sale.
        const SidebarItems items = sidebarItems(appRoutes(AppScreens{}), memberOf(store("s1", "S", "owner", "hybrid")));
        QCOMPARE(items.entries.first().labelIn(AppLocalizations::french()), QStringLiteral("Tableau de bord"));
        QCOMPARE(items.entries.at(1).labelIn(AppLocalizations::english()), QStringLiteral("Point of Sale"));
        QCOMPARE(items.settings->labelIn(AppLocalizations::french()), QStringLiteral("Paramètres"));
    }

    void sidebarAppearsAtTheBreakpoint()
    {
        SidebarEnv env;
        QWidget window;
        window.resize(900, 700);
        auto *chrome = new DesktopChrome(QStringLiteral("/inventory"), new QLabel(QStringLiteral("screen")),
                                         env.sources(), &window);
        // The frame is a bare child of the window, with no layout between them, so each change of
        // the window's size is passed on by hand.
        chrome->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // 900 px is the narrowest width with a side bar and 899 the widest without; testing both
        // pins the limit from either side.
        QVERIFY(chrome->showsSidebar());
        QCOMPARE(chrome->sidebar()->width(), DesktopNavSidebar::kWidth);
        QVERIFY(chrome->sidebar()->isVisible());

        window.resize(899, 700);
        chrome->resize(window.size());
        QTRY_VERIFY(!chrome->showsSidebar());
        QVERIFY(!chrome->sidebar()->isVisible());
        // Once the side bar is gone the screen takes the full 899 px, with no strip left where the
        // bar stood.
        QTRY_COMPARE(chrome->child()->width(), 899);

        window.resize(1280, 800);
        chrome->resize(window.size());
        QTRY_VERIFY(chrome->showsSidebar());
    }

    // Every side-bar entry draws a glyph of the Material icon font; the picture is saved
    // for a look (kivo-sidebar.png in the temporary folder).
    void sidebarIconsComeFromTheMaterialFont()
    {
        SidebarEnv env;
        // Chosen so that entries with conditions are checked too: a hybrid store for the service
        // destinations, phones for /swap, and an id for the member's own activity.
        SidebarMember member = memberOf(store("s1", "S", "admin", "hybrid"), true, QStringLiteral("e1"));
        const SidebarItems items = sidebarItems(appRoutes(AppScreens{}), member);
        QList<DesktopNavEntry> entries = items.entries;
        // Settings is not among the entries, so its icon has to be added to be checked.
        entries << *items.settings;
        // The font must be loaded before a QFont asks for its family. Otherwise Qt puts another
        // font in its place, and the metrics below would answer for that one.
        QVERIFY(KivoIcons::loadIconFonts());
        const QFontMetrics metrics(QFont(KivoIcons::materialFontFamily()));
        for (const DesktopNavEntry &e : entries) {
            // Two ways to fail: a name without a code point gives 0, and a code point the font
            // does not hold would be drawn as an empty box or borrowed from another font.
            const char32_t codePoint = KivoIcons::materialCodePoint(e.icon);
            QVERIFY2(codePoint != 0 && metrics.inFontUcs4(codePoint), qPrintable(e.icon));
        }

        QWidget window;
        window.resize(1280, 800);
        // Empty sources are accepted: the frame still shows its side bar at this width.
        auto *chrome = new DesktopChrome(QStringLiteral("/pos"), new QLabel(QStringLiteral("screen")), {}, &window);
        chrome->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(chrome->showsSidebar());
        const QImage picture = chrome->sidebar()->grab().toImage();
        QVERIFY(picture.save(QDir(QDir::tempPath()).filePath(QStringLiteral("kivo-sidebar.png"))));
    }

    void sidebarFollowsTheSession()
    {
        SidebarEnv env;
        env.load({store("s1", "Boutique Ama", "admin", "hybrid")});
        auto session = sessionFollowing(*env.bloc, QStringLiteral("e1"), QStringLiteral("admin"));
        // values() is edited as a copy, so the id takes effect only when set() hands it back. This
        // is done before the keeper is built, so the first list already contains the member's own
        // activity.
        SessionValues values = session->values();
        values.employeeId = QStringLiteral("e1");
        session->set(values);
        bool phonesInStock = false;
        // The callback holds phonesInStock by reference. Changing the variable tells nobody; the
        // new answer counts from the next rebuild on.
        AppSidebar keeper(appRoutes(AppScreens{}), session, [&phonesInStock](const QString &) { return phonesInStock; },
                          {});

        DesktopNavSidebar sidebar(QStringLiteral("/employees/e1/activity"), keeper.model());
        QCOMPARE(sidebar.storeNameShown(), QStringLiteral("Boutique Ama"));
        QVERIFY(sidebar.entryTargets().contains(QStringLiteral("/employees/e1/activity")));
        QVERIFY(sidebar.entryTargets().contains(QStringLiteral("/invoices")));
        // Unlike SidebarItems, the widget counts Settings among its targets, at the end.
        QCOMPARE(sidebar.entryTargets().last(), QStringLiteral("/settings"));
        for (DesktopNavItem *item : sidebar.items()) {
            // Selection goes by the whole target: an entry such as /employees, whose path merely
            // begins the current location, must stay unselected.
            const bool mine = item->entry().target == QLatin1String("/employees/e1/activity");
            QCOMPARE(item->isSelected(), mine);
        }

        // Switching the store rebuilds name and entries.
        env.load({store("s2", "", "owner", "service")});
        // The new list travels from the bloc through the session and the keeper to the model, and
        // the side bar may catch up a little later. The second store has no name, so the old one
        // must be cleared, not kept.
        QTRY_COMPARE(sidebar.storeNameShown(), QString());
        QVERIFY(sidebar.entryTargets().contains(QStringLiteral("/jobs")));
        QVERIFY(!sidebar.entryTargets().contains(QStringLiteral("/agent-orders")));

        // A rebuild asked from outside (the store's first phone, a change of the member's flags)
        // reaches the side bar; one that changes nothing leaves it as it stands.
        QSignalSpy changed(keeper.model().get(), &SidebarModel::changed);
        // The spy was attached after the store switch, so it counts just the rebuilds asked for
        // here. This one yields the same items, and the model must stay silent.
        keeper.rebuild();
        QCOMPARE(changed.size(), 0);
        QVERIFY(!sidebar.entryTargets().contains(QStringLiteral("/swap")));
        // Now the callback answers yes, the items differ by /swap, and exactly one signal goes
        // out.
        phonesInStock = true;
        keeper.rebuild();
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY(sidebar.entryTargets().contains(QStringLiteral("/swap")));
    }

    void tappingEntries()
    {
        SidebarEnv env;
        env.load({store("s1", "Shop", "owner", "retail")});
        int clicks = 0;
        // Set before the router is built, so the count takes in opening the page as well as the
        // tap. Other kinds of haptics are ignored.
        KivoHaptics::setHandler([&](KivoHapticKind kind) {
            if (kind == KivoHapticKind::selectionClick)
                ++clicks;
        });
        QWidget window;
        AppRouter *router = showRouter(window, QSize(1280, 800), env.sources());
        router->go(QStringLiteral("/inventory"));
        auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(chrome && chrome->showsSidebar());
        // Looks the entry up in the frame's side bar at the time of the call and gives null when
        // no target matches.
        auto find = [&](const QString &target) -> DesktopNavItem * {
            for (DesktopNavItem *item : chrome->sidebar()->items())
                if (item->entry().target == target)
                    return item;
            return nullptr;
        };
        DesktopNavItem *inventory = find(QStringLiteral("/inventory"));
        QVERIFY(inventory && inventory->isSelected());
        QTest::mouseClick(inventory->pressable(), Qt::LeftButton);
        // Opening the page and one tap on an entry add up to two selection clicks.
        QCOMPARE(clicks, 2);
        QCOMPARE(router->location(), QStringLiteral("/inventory"));
        // Tapping the entry of the page already shown keeps that very page object, so whatever
        // state the screen holds survives.
        QCOMPARE(router->currentPage(), chrome);

        QTest::mouseClick(find(QStringLiteral("/transactions"))->pressable(), Qt::LeftButton);
        QCOMPARE(router->location(), QStringLiteral("/transactions"));
        // The side bar replaces the page instead of stacking a new one: after two destinations the
        // depth is still 1.
        QCOMPARE(router->depth(), 1);
    }

    // Below the breakpoint the frame keeps the destinations in reach with a bottom bar:
    // Dashboard, Point of Sale and More (every destination of the side bar, in a sheet).
    void bottomBarBelowTheBreakpoint()
    {
        SidebarEnv env;
        env.load({store("s1", "Shop", "owner", "retail")});
        // False means animations are not disabled, so page changes and the sheet really move. The
        // test therefore ends transitions with finishTransition or polls.
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        AppRouter *router = showRouter(window, QSize(800, 600), env.sources());
        router->go(QStringLiteral("/transactions"));
        router->finishTransition();
        auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(chrome);
        QVERIFY(!chrome->showsSidebar());
        QVERIFY(chrome->showsBottomBar());
        DesktopNavBottomBar *bar = chrome->bottomBar();
        QTRY_COMPARE(bar->geometry().bottom(), chrome->rect().bottom());
        QCOMPARE(bar->height(), DesktopNavBottomBar::kHeight);
        // QRect::bottom() is the last row inside the rectangle, so "one less than the bar's top"
        // means the two touch without gap or overlap. In a frame 600 high the bar ends at row 599
        // and starts at 600 - kHeight, and the screen ends at 599 - kHeight.
        QCOMPARE(chrome->child()->geometry().bottom(), bar->geometry().top() - 1);
        // /transactions is neither the dashboard nor the sale screen, so More is marked as the
        // place it belongs to.
        QCOMPARE(bar->currentItem(), DesktopNavBottomBar::more);
        QCOMPARE(bar->label(DesktopNavBottomBar::dashboard), QStringLiteral("Dashboard"));
        QCOMPARE(bar->label(DesktopNavBottomBar::pointOfSale), QStringLiteral("Point of Sale"));

        // "More": the destinations in a sheet over the window; one of them goes there.
        QTest::mouseClick(bar->pressable(DesktopNavBottomBar::more), Qt::LeftButton);
        QTRY_VERIFY(bar->moreSheet());
        DesktopNavSidebar *more = bar->moreSheet();
        // window() gives the top-level ancestor, so this holds when the sheet lives inside the
        // test's window and fails when it opens as a window of its own.
        QVERIFY(!more->window()->isWindow() || more->window() == &window);
        QVERIFY(more->entryTargets().contains(QStringLiteral("/customers")));
        QCOMPARE(more->entryTargets().last(), QStringLiteral("/settings"));
        DesktopNavItem *customers = nullptr;
        for (DesktopNavItem *item : more->items())
            if (item->entry().target == QLatin1String("/customers"))
                customers = item;
        QTRY_VERIFY(customers->isVisible());
        QTest::mouseClick(customers->pressable(), Qt::LeftButton);
        // One tap does two things that finish in their own time: the router moves, and the sheet
        // closes.
        QTRY_COMPARE(router->location(), QStringLiteral("/customers"));
        QTRY_VERIFY(!KivoBottomSheet::current(&window));
        router->finishTransition();

        // The Point of Sale item goes to the sale screen.
        chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QTest::mouseClick(chrome->bottomBar()->pressable(DesktopNavBottomBar::pointOfSale), Qt::LeftButton);
        QCOMPARE(router->location(), QStringLiteral("/pos"));
        router->finishTransition();
        // Going to another destination puts a new frame in place, so the current one is fetched
        // again; the earlier pointer belongs to the page that was left.
        chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QCOMPARE(chrome->bottomBar()->currentItem(), DesktopNavBottomBar::pointOfSale);

        // Wide again: the side bar, no bottom bar.
        window.resize(1000, 700);
        // Resizing the window alone would leave the router, and with it the frame, at its old
        // width.
        router->resize(window.size());
        QTRY_VERIFY(chrome->showsSidebar());
        QVERIFY(!chrome->showsBottomBar());
    }

    // French labels too long for one line of the side bar wrap to a second line and show
    // whole (nothing cut with "…"); at 700 px the list shows a scroll bar for the entries
    // below; a change of language lays the bar out again.
    void longLabelsWrapAndTheListScrolls()
    {
        SidebarEnv env;
        env.load({store("s1", "Boutique Ama", "owner", "hybrid")});
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        // Provided before the router is built, so the side bar starts out in English and the
        // switch further down is a real change.
        AppLocalizations::provide(&window, AppLocalizations::english());
        AppRouter *router = showRouter(window, QSize(1000, 700), env.sources());
        router->go(QStringLiteral("/transactions"));
        auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(chrome && chrome->showsSidebar());
        DesktopNavSidebar *sidebar = chrome->sidebar();

        // The list is taller than the room left: a scroll bar says so.
        QScrollArea *list = sidebar->entryList();
        // A maximum above 0 means the content is taller than the viewport; the next checks make
        // sure that this also shows.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(list->verticalScrollBar()->width() > 0);

        AppLocalizations::provide(&window, AppLocalizations::french());
        // Providing the strings and announcing them are separate steps. The event is sent, not
        // posted, and Qt hands it on to the child widgets, so the texts can be compared right
        // after it.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&window, &change);
        int wrapped = 0;
        for (DesktopNavItem *item : sidebar->items()) {
            QLabel *label = item->labelWidget();
            // Both the item's label and the text in its QLabel must equal the full string, so a
            // shortened text would fail even if the item still knew the whole one.
            QCOMPARE(item->label(), item->entry().labelIn(AppLocalizations::french()));
            QCOMPARE(label->text(), item->entry().labelIn(AppLocalizations::french()));
            const int lineHeight = label->fontMetrics().lineSpacing();
            // Laid out at the width it has, the text fits the label's height, on at most two lines.
            QTRY_VERIFY2(label->heightForWidth(label->contentsRect().width()) <= label->contentsRect().height(),
                         qPrintable(label->text()));
            // With a line spacing of 20, say, two lines take 40 and margins may add up to 19
            // before a height of 60 counts as a third line. From 40 up the label counts as
            // wrapped.
            QVERIFY2(label->height() < 3 * lineHeight, qPrintable(label->text()));
            if (label->height() >= 2 * lineHeight)
                ++wrapped;
        }
        QVERIFY(wrapped >= 1); // "Commandes de l'assistant" and "Dettes de monnaie en attente"
        const QDir dir(QCoreApplication::applicationDirPath());
        dir.mkpath(QStringLiteral("screenshots"));
        QVERIFY(window.grab().save(dir.filePath(QStringLiteral("screenshots/sidebar-1000x700-fr.png"))));
    }

    void theCurrentEntryStaysInView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("french");
        QTest::addColumn<bool>("fits"); // every entry shows without scrolling
        // Width is the same in all four rows; the height decides. 800 holds the whole list in both
        // languages, 600 in neither.
        QTest::newRow("1280x800, English") << QSize(1280, 800) << false << true;
        QTest::newRow("1280x800, French") << QSize(1280, 800) << true << true;
        QTest::newRow("1280x600, English") << QSize(1280, 600) << false << false;
        QTest::newRow("1280x600, French") << QSize(1280, 600) << true << false;
    }

    // A person scrolls the side bar down and taps "Achievements": on the page it opens, the
    // side bar shows that entry, highlighted, without scrolling again. At 1280x800 every
    // destination fits in either language; where they cannot, the list shows its scroll bar.
    // No label is cut.
    void theCurrentEntryStaysInView()
    {
        QFETCH(QSize, size);
        QFETCH(bool, french);
        QFETCH(bool, fits);
        SidebarEnv env;
        env.load({store("s1", "Boutique Ama", "owner", "hybrid")});
        KivoMotion::setAnimationsDisabledOverride(false);
        QWidget window;
        AppLocalizations::provide(&window, french ? AppLocalizations::french() : AppLocalizations::english());
        AppRouter *router = showRouter(window, size, env.sources());
        router->go(QStringLiteral("/transactions"));
        auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(chrome && chrome->showsSidebar());
        QTRY_VERIFY(!chrome->sidebar()->items().isEmpty());

        const auto entryOf = [](DesktopNavSidebar *sidebar, const QString &target) -> DesktopNavItem * {
            for (DesktopNavItem *item : sidebar->items())
                if (item->entry().target == target)
                    return item;
            return nullptr;
        };
        // isVisible() stays true for an item scrolled out of sight, so its rectangle is also
        // mapped into the viewport and must lie wholly inside. An item half cut off at the edge
        // does not count.
        const auto inView = [](DesktopNavSidebar *sidebar, DesktopNavItem *item) {
            QWidget *view = sidebar->entryList()->viewport();
            return item->isVisible() && view->rect().contains(QRect(item->mapTo(view, QPoint(0, 0)), item->size()));
        };
        DesktopNavItem *achievements = entryOf(chrome->sidebar(), QStringLiteral("/gamification"));
        QVERIFY(achievements);
        // Scrolled down (again, should the list still be settling) until the entry shows.
        QScrollBar *bar = chrome->sidebar()->entryList()->verticalScrollBar();
        // QTRY_VERIFY evaluates its expression again at each try, and the comma operator makes
        // each try scroll to the current maximum first, so a list that grows meanwhile is still
        // followed to its end.
        QTRY_VERIFY((bar->setValue(bar->maximum()), inView(chrome->sidebar(), achievements)));
        QTest::mouseClick(achievements->pressable(), Qt::LeftButton, Qt::NoModifier,
                          achievements->pressable()->rect().center());
        QTRY_COMPARE(router->location(), QStringLiteral("/gamification"));

        auto *next = qobject_cast<DesktopChrome *>(router->currentPage());
        // The new page has a frame and a side bar of its own, so the scroll position reached above
        // does not come along by sharing the widget.
        QVERIFY(next && next != chrome && next->showsSidebar());
        DesktopNavSidebar *sidebar = next->sidebar();
        DesktopNavItem *current = entryOf(sidebar, QStringLiteral("/gamification"));
        QVERIFY(current && current->isSelected());
        QTRY_VERIFY2(inView(sidebar, current), "the current entry shows");
        QScrollBar *scroll = sidebar->entryList()->verticalScrollBar();
        // A maximum of 0 means there is nothing to scroll. Comparing with fits checks both ways:
        // no scrolling at 800, and real scrolling at 600.
        QTRY_COMPARE(scroll->maximum() == 0, fits);
        if (!fits) {
            QVERIFY(scroll->isVisible());
            // A scroll bar can be visible and still be a hairline; 8 px is the least accepted.
            QVERIFY(scroll->width() >= 8);
        }
        QVERIFY2(layoutchecks::cutTexts(sidebar).isEmpty(), qPrintable(layoutchecks::cutTexts(sidebar).join('\n')));
        const QString name = QStringLiteral("sidebar-%1x%2-%3.png")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(french ? QStringLiteral("fr") : QStringLiteral("en"));
        QVERIFY(window.grab().save(QDir(buildScreenshotDir(QStringLiteral("sidebar"))).filePath(name)));
    }

    void frameScreenshots()
    {
        SidebarEnv env;
        env.load({store("s1", "Boutique Ama — Douala", "owner", "hybrid")});
        // Pictures are written only when this variable names a folder; the checks on size and
        // colour run either way.
        const QByteArray dir = qgetenv("KIVO_SCREENSHOT_DIR");
        for (const KivoBrightness brightness : {KivoBrightness::light, KivoBrightness::dark}) {
            // Set before the window exists, so its widgets are built under the brightness being
            // checked.
            AppTheme::setCurrentBrightness(brightness);
            QWidget window;
            AppRouter *router = showRouter(window, QSize(1280, 800), env.sources());
            router->go(QStringLiteral("/transactions"));
            auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
            QVERIFY(chrome && chrome->showsSidebar());
            QTRY_COMPARE(chrome->sidebar()->geometry().height(), 800);
            QCOMPARE(chrome->sidebar()->geometry().width(), 250);
            const QImage shot = window.grab().toImage();
            // grab() scales with the device pixel ratio, so this expects a ratio of 1, as does the
            // pixel position read below.
            QCOMPARE(shot.size(), QSize(1280, 800));
            if (!dir.isEmpty()) {
                QDir().mkpath(QString::fromLocal8Bit(dir));
                const QString name = brightness == KivoBrightness::dark ? QStringLiteral("frame_dark.png")
                                                                        : QStringLiteral("frame_light.png");
                QVERIFY(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(name)));
            }
            // The side bar's background follows the theme.
            const QColor expected = brightness == KivoBrightness::dark ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white);
            // The side bar covers x 0 to 249 and y 0 to 799, so (240, 790) lies close to its
            // bottom right corner, where its bare background is expected.
            QCOMPARE(shot.pixelColor(240, 790), expected);
        }
    }
};

KIVO_TEST_MAIN(TestDesktopChrome)
#include "tst_desktop_chrome.moc"
