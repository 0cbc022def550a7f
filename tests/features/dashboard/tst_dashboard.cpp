// The owner's and the salesperson's homes: the day's figures counted from a real local
// database on a fixed clock and time zone, the dashboard page, the More pages, the store picker
// and the frames of both homes, as real widgets with animations on.
#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"
#include "app/screens/pos_screen_data.h"
#include "core/bloc/store_bloc.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/sale_deduplication.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/stock_indicator.h"
#include "features/dashboard/data/store_repository.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/dashboard/presentation/screens/dashboard_screen.h"
#include "features/dashboard/presentation/screens/salesperson_dashboard_screen.h"
#include "features/dashboard/presentation/widgets/dashboard_body.h"
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"
#include "features/dashboard/presentation/widgets/home_menu.h"
#include "features/dashboard/presentation/widgets/owner_more_page.h"
#include "features/dashboard/presentation/widgets/store_picker_sheet.h"
#include "features/dashboard/presentation/widgets/weekly_bar_chart.h"
#include "features/gamification/data/gamification_repository.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/home_routes.h"
#include "support/memory_storage.h"
#include "support/settle.h"
#include "support/sidebar_items.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "support/visible_texts.h"

#include <QBarSet>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <ctime>

namespace {

// The seeding helpers default to this store and the cubits and homes are bound to it first. The
// second id below stands for another shop in the same database: tests seed it with different
// amounts, so a query that forgot its store condition would show a wrong figure instead of passing
// by luck.
const QString kStore = QStringLiteral("store-1");
const QString kOther = QStringLiteral("store-2");

// Builds a wall-clock time in the process's own zone, so the same numbers name a moment that
// depends on TZ. Test bodies run after initTestCase has set that zone, which is what makes the
// midnight and clock-change cases reproducible on a machine set to another zone.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Wednesday 11 March 2026, 15:00 in Paris.
const QDateTime kNow = local(2026, 3, 11, 15, 0, 0);

// The role here is the member's role in the store, which decides rights together with
// employeeSettings. The session's own member id and role are separate and come from the fixture's
// fields, so a test can show a store held as owner with a member who is an employee.
StoreModel store(const QString &id = kStore, const QString &role = QStringLiteral("owner"),
                 const QString &businessType = QStringLiteral("retail"), const QJsonObject &settings = {},
                 const QString &name = QStringLiteral("Épicerie du Lac"))
{
    StoreModel s;
    s.id = id;
    s.name = name;
    s.city = QStringLiteral("Douala");
    s.category = QStringLiteral("grocery");
    s.role = role;
    s.businessType = businessType;
    // Empty settings leave employeeSettings as the model starts it instead of storing an empty
    // object. A test can thus tell a store that sent no settings from one whose flags are present
    // but false.
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

// The path is taken from the directory of the test binary, not from the working directory, so
// pictures land in the same place however the test is started. mkpath creates missing parents and
// succeeds when the directory is already there.
QString shotDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/24"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Presses the centre of the widget, so the widget must already have a size: callers wait for a
// height above zero before pressing rows that a sheet lays out late. A null widget marks the test
// failed, but QVERIFY returns from this function alone and the calling test runs on.
void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Reduces menu items to their paths so that order and content can be compared with a plain string
// list, and a failure prints the paths themselves.
QStringList routesOf(const QList<HomeMenuItem> &items)
{
    QStringList out;
    for (const HomeMenuItem &i : items)
        out << pathOf(i.route);
    return out;
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    // The filter is installed on the watched widget, so this counts paints of that widget alone
    // and not of its children. Qt drops the filter when this object is destroyed, which lets a
    // test keep it as a local variable.
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets the event go on to the widget. Returning true would swallow the paint,
    // and the counter would change what it measures.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

// The fixture behind the tests: init gives each test, and each data row, an empty database file,
// empty boxes and a new StoreBloc, and cleanup takes them down. Tests of the figures seed rows and
// watch a DashboardCubit directly through boundCubit. Tests of the pages call loadStores and then
// showRouter, go to a route and read the home from the router. Database changes reach the cubit
// through its watches and are counted after a zero-timer, so changes are awaited with QTRY macros
// and absences are checked after waitQueuedRun.
class TestDashboard : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the database file and deletes it when destroyed. The database has to be closed first,
    // which is why cleanup resets m_db before this.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<MemoryStorage> m_storage;
    // The homes and the store picker receive this bloc as a raw pointer, so the window holding
    // them has to be destroyed before the bloc is.
    std::shared_ptr<StoreBloc> m_stores;
    // Built by showRouter and handed both to the router and to the dashboard, so the two work from
    // the same sources for the sidebar.
    SidebarSources m_sidebar;
    // Owns the whole widget tree of a page test: showWindow makes the content its child, so
    // resetting this pointer destroys the router and its screens as well.
    std::unique_ptr<QWidget> m_window;
    // Numbers the generated sale ids. It is incremented before use, so the first sale of a test is
    // "sale-1"; a sale given its own id does not advance it.
    int m_saleCount = 0;

    AppDatabase &db() { return *m_db; }

    // ---- seeding the local database -------------------------------------------------

    void addProduct(const QString &id, const QString &name, qint64 cost, qint64 quantity, qint64 threshold = 5,
                    bool tracks = true, const QString &storeId = kStore, bool active = true)
    {
        // The defaults describe an ordinary product: tracked, active, already synced and low at
        // five pieces or fewer. Tests override just the property they are about. The row goes in
        // through the stock ledger, which refuses a negative quantity, so an oversold product has
        // to be made by an update afterwards.
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = storeId;
        p.customName = std::optional<QString>(name);
        p.costPrice = cost;
        // The selling price is simply twice the cost and takes no part in the revenue expected by
        // these tests: revenue comes from the totals written on the sale lines.
        p.sellingPrice = cost * 2;
        p.quantity = quantity;
        p.lowStockThreshold = threshold;
        p.tracksStock = tracks;
        p.isActive = active;
        p.syncStatus = QStringLiteral("synced");
        db().stockLedger().insertProduct(p);
    }

    // One line of a sale as the tests write it. The total is for the whole line while the cost is
    // for one piece: {"p1", 3, 3750000, 750000} takes in 3,750,000 and costs 2,250,000, which
    // leaves a profit of 1,500,000.
    struct Line {
        QString productId;
        qint64 quantity = 1;
        qint64 total = 0;
        // Zero means that the line recorded no cost of its own. The profit then uses the cost
        // price of the active product it names, as theCostOfALineFallsBackOnItsProduct checks.
        qint64 cost = 0;
        QString name;
    };

    // Records a sale with its lines; the grand total is the lines' sum less `discount`.
    QString addSale(const QDateTime &when, const QList<Line> &lines, const QString &storeId = kStore,
                    qint64 discount = 0, QString id = {})
    {
        // A given id is kept because some tests need its form: the mirrors of other sales are
        // written under ids beginning with "sale_", with an underscore, while generated ids use a
        // hyphen. The id is returned so that a test can refund, update or delete the sale later.
        if (id.isEmpty())
            id = QStringLiteral("sale-%1").arg(++m_saleCount);
        qint64 subtotal = 0;
        QList<LocalSaleItemsCompanion> items;
        for (const Line &l : lines) {
            LocalSaleItemsCompanion item;
            // The line's id joins the sale's id and the product's, so the same product in two
            // sales gives two different line ids.
            item.id = id + QLatin1Char('_') + l.productId;
            item.productId = l.productId;
            item.productName = l.name.isEmpty() ? QStringLiteral("Item ") + l.productId : l.name;
            item.quantity = l.quantity;
            // Integer division with the divisor held at one or more, so a line of quantity zero
            // does not divide by zero. The remainder is lost: 1300 over 3 pieces gives 433. The
            // line's total is stored separately and stays exact, and that total is what the
            // subtotal adds up.
            item.unitPrice = l.total / qMax<qint64>(1, l.quantity);
            item.totalPrice = l.total;
            item.costPrice = l.cost;
            item.itemType = QStringLiteral("product");
            items << item;
            subtotal += l.total;
        }
        LocalSalesCompanion s;
        s.id = id;
        s.storeId = storeId;
        s.subtotal = subtotal;
        s.discountAmount = discount;
        // The discount lowers the sale's total and not the lines: a line of 500 with a discount of
        // 100 gives a revenue of 400, and a profit of 100 when the piece cost 300.
        s.grandTotal = subtotal - discount;
        s.paymentMethod = QStringLiteral("cash");
        // The sale starts as one made on this device and not yet uploaded. Tests that need a
        // settled or uploaded row change the status and the remote id afterwards with an update.
        s.syncStatus = QStringLiteral("pending_create");
        s.recordedAt = when;
        // The sale and its lines go in through the application's own call, so the watches see what
        // they would see for a recorded sale. Tests that want the stock to move as well write that
        // change themselves.
        db().sales().recordLocalSale(items, s);
        return id;
    }

    QString addPlainSale(const QDateTime &when, qint64 total, const QString &storeId = kStore)
    {
        // One piece of "p-plain", a product id that no test inserts, with no cost recorded. It
        // suits tests about revenue, counts and days, where neither profit nor stock matters.
        return addSale(when, {{QStringLiteral("p-plain"), 1, total, 0}}, storeId);
    }

    void addCustomer(const QString &id, qint64 debt, const QString &storeId = kStore)
    {
        // The debt is signed: a test passes a negative one for a customer who has paid too much,
        // which the sum of debts must leave out. Both timestamps are the fixed present, so nothing
        // here depends on the real date.
        CustomersTableCompanion c;
        c.id = id;
        c.storeId = storeId;
        c.name = QStringLiteral("Customer ") + id;
        c.phone = QString();
        c.totalDebt = debt;
        c.createdAt = kNow;
        c.updatedAt = kNow;
        customersTable(db()).insert(c);
    }

    void addNote(const QString &id, qint64 amount, const QString &status, const QString &storeId = kStore)
    {
        // The code is built from the last two characters of the id, so "n1" gets "10n1" and notes
        // with different short ids keep different codes. The status decides whether the note
        // counts as owed: the change card sums the pending ones.
        ChangeIousTableCompanion n;
        n.id = id;
        n.storeId = storeId;
        n.customerName = QStringLiteral("Awa");
        n.code = QStringLiteral("10") + id.right(2);
        n.amount = amount;
        n.status = status;
        n.issuedAt = kNow;
        changeIousTable(db()).insert(n);
    }

    // A cubit over the test database on the fixed clock, bound and settled.
    std::unique_ptr<DashboardCubit> boundCubit(const QString &storeId = kStore, QDateTime now = kNow)
    {
        // The cubit comes back still loading, because the count started by bindStore is delivered
        // later. Callers wait with QTRY_VERIFY(settled(...)) before reading figures.
        auto cubit = std::make_unique<DashboardCubit>(shareGroup(m_db, &AppDatabase::dashboard));
        // The clock has to be set before bindStore, since the binding starts the count that
        // decides which day and week are meant. The time is captured by value, so this cubit's
        // present stands still unless a test installs another clock.
        cubit->setClock([now] { return now; });
        cubit->bindStore(storeId);
        return cubit;
    }

    // True once a complete count has arrived. A cubit that is still loading has no figures, so
    // tests about failures wait for the error instead of for this.
    static bool settled(const DashboardCubit &cubit) { return cubit.state().hasFigures(); }

    // Waits for the bloc to finish, so the store list and the current store are known when this
    // returns. In a new bloc the first store of the list becomes the current one, which is why
    // kStore is listed first.
    void loadStores(QList<StoreModel> stores) { awaitTask(m_stores->add(LoadStores{std::move(stores)})); }

    // A shown window of `size` in `language`, holding `content` full size.
    QWidget *showWindow(QWidget *content, QSize size, bool french = false)
    {
        // Replacing the pointer destroys an earlier window and everything in it. A test that shows
        // a second router resets the window itself beforehand, because the old screens must go
        // before the Routed they write to.
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        // The language is attached to the window and not to the content. A test can later swap it
        // on the same window with switchLanguage and see what the open screens do.
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window takes ownership of the content, so callers pass a plain new and do not delete
        // it.
        content->setParent(m_window.get());
        layout->addWidget(content);
        m_window->show();
        // Only a warning: the function returns a widget, and QVERIFY can be used only where the
        // function returns void. The assertions that follow in the test decide whether it passes.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the window was not exposed");
        return content;
    }

    // A router in a shown window whose "/dashboard" and "/salesperson" are the real homes over
    // the test's database and stores, and whose "/pos" is the real sale screen.
    struct Routed {
        // Owned by the window as its child, not by this struct. It is valid only as long as the
        // window is.
        AppRouter *router = nullptr;
        // The store ids for which a home asked for a refresh, in order and with repeats, so a test
        // can check both that it happened and how many times. Nothing is fetched: the callback
        // just appends. The screens hold a raw pointer to this struct, so they have to be
        // destroyed first.
        QStringList refreshed;
    };
    // Replaced by each showRouter call. Its callbacks are held by the screens in m_window, hence
    // the order in cleanup and in the tests that show two routers: window first, then this.
    std::unique_ptr<Routed> m_routed;
    // The member the home's session names.
    QString m_memberId = QStringLiteral("user-1");
    // The role of the signed-in member, not the role of the store model. Together with the id it
    // decides whether the member counts as an employee with an activity page. A test sets both
    // before showRouter, which builds the sidebar's session from them.
    QString m_memberRole = QStringLiteral("owner");

    // Screens are made by the builders below when a route is entered, so each visit builds its
    // dependencies anew from the fixture's database and bloc. The fixture fields they read must be
    // in place before the test calls go. The optional setUp runs on the dashboard's cubit after
    // its clock is set and before the screen receives it.
    AppRouter *showRouter(QSize size, bool french = false, std::function<void(DashboardCubit &)> setUp = {})
    {
        m_routed = std::make_unique<Routed>();
        Routed *routed = m_routed.get();
        // The phone check captures the database pointer by value instead of going through the
        // fixture, so the database stays alive for as long as the sidebar sources may ask it
        // whether a store sells phones.
        m_sidebar =
            sidebarFollowing(sessionFollowing(*m_stores, m_memberId, m_memberRole), this,
                             [db = m_db](const QString &storeId) { return db->stockLedger().sellsPhones(storeId); });
        // Only the sale screen and the two homes are real here. A route without a builder, such as
        // the store type step, shows a PlaceholderScreen that keeps the route's values, and that
        // is enough to check where a press leads.
        AppScreens screens;
        screens.pos = [this](const ScreenArgs &args) -> QWidget * {
            PosScreen::Dependencies deps = posScreenData(m_db, nullptr);
            deps.session = sessionFollowing(*m_stores);
            // The embedded flag comes from the route: opened at "/pos" the screen stands alone,
            // while the salesperson's home passes true to place it inside its own frame.
            return new PosScreen(std::move(deps), args.valueAs<PosRoute>().embedded);
        };
        screens.dashboard = [this, routed, setUp](const ScreenArgs &) -> QWidget * {
            DashboardScreen::Dependencies deps;
            // A new cubit for each dashboard screen, over the same database as the test's seeding
            // helpers. A sale added by the test while the screen is open therefore reaches the
            // figures on the page.
            deps.cubit = std::make_shared<DashboardCubit>(shareGroup(m_db, &AppDatabase::dashboard));
            // Without the fixed clock the page would count the real day, and the sales seeded
            // around 11 March 2026 would fall outside it.
            deps.cubit->setClock([] { return kNow; });
            if (setUp)
                setUp(*deps.cubit);
            deps.stores = m_stores.get();
            deps.figures = shareGroup(m_db, &AppDatabase::dashboard);
            deps.stock = shareGroup(m_db, &AppDatabase::stockLedger);
            deps.session = sessionFollowing(*m_stores, m_memberId, m_memberRole);
            deps.sidebar = m_sidebar;
            deps.sidebarLocation = QStringLiteral("/dashboard");
            deps.navigator = std::make_shared<AppNavigator>();
            // Records the request instead of pulling from a server. The pointer is captured as it
            // is, which needs Routed to outlive the screen.
            deps.refreshStore = [routed](const QString &id) { routed->refreshed << id; };
            return new DashboardScreen(std::move(deps));
        };
        screens.salespersonHome = [this, routed, pos = screens.pos](const ScreenArgs &) -> QWidget * {
            SalespersonDashboardScreen::Dependencies deps;
            deps.session = sessionFollowing(*m_stores, m_memberId, m_memberRole);
            // The same builder as the "/pos" route, called with PosRoute{true}, so the embedded
            // screen and the stand-alone one run on the same dependencies and differ only in the
            // flag.
            deps.saleScreen = [pos] {
                return pos(ScreenArgs{QStringLiteral("PosScreen"), {}, QVariant::fromValue(PosRoute{true})});
            };
            deps.navigator = std::make_shared<AppNavigator>();
            deps.refreshStore = [routed](const QString &id) { routed->refreshed << id; };
            return new SalespersonDashboardScreen(std::move(deps));
        };
        auto *router =
            new AppRouter({appRoutes(screens), [](const QString &) { return std::optional<QString>(); }, m_sidebar});
        // Showing the router hands it to the window. It has no route yet: the test chooses one
        // with go, after seeding and loading its stores.
        showWindow(router, size, french);
        routed->router = router;
        return router;
    }

    DashboardScreen *home() const
    {
        // Looks the screen up on each call and answers null when there is no router or when the
        // current screen is something else. That is why tests wait for home() to be non-null after
        // go, and call it again after a pop instead of trusting an older result.
        return m_routed ? qobject_cast<DashboardScreen *>(m_routed->router->currentScreen()) : nullptr;
    }

    void shot(const QString &name)
    {
        QVERIFY(waitAtRest(m_window.get())); // counters, entrances and the chart's animation end
        // A picture that cannot be written fails the test. As in click, the failure ends this
        // helper and not the test that called it.
        QVERIFY(m_window->grab().save(QDir(shotDir()).filePath(name + QStringLiteral(".png"))));
    }

    // A shop with four products, four sales over three days, two customers owing and a note.
    void seedShop()
    {
        // Against the default threshold of 5, rice with 20 pieces is well stocked while oil with
        // 3, soap with 0 and milk with 2 are low. Soap is also out of stock, so the sale screen's
        // catalogue is expected to show three tiles and not four.
        addProduct("rice", "Riz parfumé 5kg", 4000, 20);
        addProduct("oil", "Huile 1L", 1000, 3);
        addProduct("soap", "Savon", 200, 0);
        addProduct("milk", "Lait en poudre", 1500, 2);
        // Monday and Tuesday of the week of kNow, with two more sales on the Wednesday itself. The
        // week reads 10000, 6000, 10500; the day has two sales, a revenue of 5000 + 3000 + 2500 =
        // 10500 and three products sold.
        addSale(local(2026, 3, 9, 10, 0, 0), {{"rice", 2, 10000, 4000, "Riz parfumé 5kg"}});
        addSale(local(2026, 3, 10, 12, 0, 0), {{"oil", 4, 6000, 1000, "Huile 1L"}});
        addSale(local(2026, 3, 11, 9, 30, 0),
                {{"rice", 1, 5000, 4000, "Riz parfumé 5kg"}, {"oil", 2, 3000, 1000, "Huile 1L"}});
        addSale(local(2026, 3, 11, 11, 0, 0), {{"milk", 1, 2500, 1500, "Lait en poudre"}});
        addCustomer("c1", 12000);
        addCustomer("c2", 3500);
        addNote("n1", 500, "pending");
    }

private slots:
    void initTestCase()
    {
        // Paris: one clock change in March and one in October.
        qputenv("TZ", "Europe/Paris");
        // The C library reads TZ once and keeps the zone, so the new value has to be announced
        // with tzset. This runs before the tests convert any local time to an absolute one.
        tzset();
        // The page tests wait for counters to count, cards to drift and routes to slide. With
        // animations switched off those checks would say nothing, so the run stops here instead.
        QVERIFY(KivoMotion::of(nullptr).enabled());
    }

    void init()
    {
        // Put back for each test because theOwnerMoreTilesLeadToTheirPages signs in another
        // member, and its values would otherwise carry over.
        m_memberId = QStringLiteral("user-1");
        m_memberRole = QStringLiteral("owner");
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        m_dir = std::make_unique<QTemporaryDir>();
        // A new file in a new directory for each test and each data row, so ids such as "rice" or
        // "sale-1" can be used again without meeting rows left by an earlier case.
        m_db = std::make_shared<AppDatabase>(m_dir->filePath(QStringLiteral("kivo_app.sqlite")));
        m_storage = std::make_shared<MemoryStorage>();
        // The base URL leads nowhere, so a request from the store repository cannot fetch
        // anything. Tests hand the store list to the bloc with LoadStores and depend on no server.
        auto api = std::make_shared<ApiClient>(m_storage, unreachableBaseUrl());
        m_stores = std::make_shared<StoreBloc>(std::make_shared<StoreRepository>(api), m_storage);
        m_saleCount = 0;
        // The cart cache belongs to the class and not to one screen, so a line put in a cart by
        // one test has to be cleared here or the next sale screen could start with it.
        PosScreen::clearCartCache();
        // The brightness is a global setting that the picture tests switch to dark. Setting it
        // here as well as in cleanup keeps a test independent of how the one before it ended.
        AppTheme::setCurrentBrightness(KivoBrightness::light);
    }

    void cleanup()
    {
        // The order follows the pointers. The window goes first because its screens use Routed,
        // the bloc and the database; the bloc and the database follow; the temporary directory
        // goes after the database, whose file it holds; the boxes go last.
        m_window.reset();
        m_routed.reset();
        m_stores.reset();
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
        // theStorePicker installs a handler that refers to a local list. Left in place after the
        // test it would write to a variable that no longer exists.
        KivoHaptics::setHandler({});
        AppTheme::setCurrentBrightness(KivoBrightness::light);
        // What the closed window queued (deferred deletes among them) runs before the next test.
        QVERIFY(waitQueuedRun());
    }

    // ---- the figures ------------------------------------------------------------------

    void theDayRunsFromLocalMidnight()
    {
        // The day is the half-open span from midnight to the next midnight: the sale one second
        // before it is out, the sale at exactly 00:00:00 is in, and one at the next midnight is
        // out again.
        addPlainSale(local(2026, 3, 10, 23, 59, 59), 700); // yesterday: not today's
        addPlainSale(local(2026, 3, 11, 0, 0, 0), 1200);   // today's first second
        addPlainSale(local(2026, 3, 11, 14, 59, 0), 300);
        addPlainSale(local(2026, 3, 12, 0, 0, 0), 9000); // tomorrow (a clock set wrong)
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        const DashboardState &s = cubit->state();
        // 1200 + 300. The 9000 dated tomorrow stays out of the day but does show in the week,
        // which runs on to Sunday whatever the present moment is.
        QCOMPARE(s.todayRevenue, 1500);
        QCOMPARE(s.todayTransactions, 2);
        // The week: Tuesday 700, Wednesday 1500, Thursday 9000.
        QCOMPARE(s.weeklyRevenue, (QList<double>{0, 700, 1500, 9000, 0, 0, 0}));
    }

    void aDayOfTheClockChangeLastsTwentyFiveHours()
    {
        // Sunday 25 October 2026: the clocks go back at 03:00, the day has 25 hours.
        const QDateTime sunday = local(2026, 10, 25, 12, 0, 0);
        // This sale lies in the day's twenty-fifth hour. A day counted as midnight plus 24 hours
        // would end at 23:00 by the clock on the wall and lose it.
        addPlainSale(local(2026, 10, 25, 23, 30, 0), 400);
        addPlainSale(local(2026, 10, 26, 0, 0, 0), 999);   // Monday: the next day and the next week
        addPlainSale(local(2026, 10, 19, 0, 0, 0), 50);    // Monday of this week
        addPlainSale(local(2026, 10, 18, 23, 59, 59), 60); // Sunday of last week
        auto cubit = boundCubit(kStore, sunday);
        QTRY_VERIFY(settled(*cubit));
        // Only the 400 belongs to Sunday. In the week it takes the last place and Monday's 50 the
        // first, while 999 at Monday's midnight and 60 a second before last Monday belong to the
        // weeks on either side.
        QCOMPARE(cubit->state().todayRevenue, 400);
        QCOMPARE(cubit->state().weeklyRevenue, (QList<double>{50, 0, 0, 0, 0, 0, 400}));
        // The window itself is checked in elapsed seconds. Its ends are two local midnights, 25
        // hours apart here and 23 hours apart on the spring day below, where a fixed 24 hours
        // would reach into Monday.
        const FigureWindow day = DashboardCubit::dayOf(sunday);
        QCOMPARE(day.from.secsTo(day.to), 25 * 3600);
        const FigureWindow spring = DashboardCubit::dayOf(local(2026, 3, 29, 12, 0, 0));
        QCOMPARE(spring.from.secsTo(spring.to), 23 * 3600);
    }

    void aFullyRefundedSaleIsNotCounted()
    {
        // Two refunded sales of different days: one of today and one of Monday, both refunded
        // today. Only the 800 is left unrefunded.
        const QString refunded = addPlainSale(local(2026, 3, 11, 9, 0, 0), 5000);
        addPlainSale(local(2026, 3, 11, 10, 0, 0), 800);
        const QString monday = addPlainSale(local(2026, 3, 9, 10, 0, 0), 2000);
        QVERIFY(db().sales().insertSaleRefund(5000, "r1", {}, local(2026, 3, 11, 11, 0, 0), false, refunded, kStore));
        QVERIFY(db().sales().insertSaleRefund(2000, "r2", {}, local(2026, 3, 11, 11, 0, 0), false, monday, kStore));
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        // A refund takes the sale away from the day it was made, not from the day of the refund.
        // Monday's 2000 disappears from Monday and nothing is subtracted today, so today reads 800
        // and not 800 - 2000.
        QCOMPARE(cubit->state().todayRevenue, 800);
        QCOMPARE(cubit->state().todayTransactions, 1);
        QCOMPARE(cubit->state().weeklyRevenue, (QList<double>{0, 0, 800, 0, 0, 0, 0}));
    }

    void aSaleAndItsCopiesCountOnce()
    {
        // The server's row of a sale, the device's own row with the same server id, and a legacy
        // mirror of it 12 seconds later: one sale.
        const QString server = addPlainSale(local(2026, 3, 11, 9, 0, 0), 2500);
        // The same second and the same total as the row above. At this point they are two separate
        // sales; the update below makes them one by giving both the same remote id.
        const QString own = addPlainSale(local(2026, 3, 11, 9, 0, 0), 2500);
        // The mirror keeps no remote id, so nothing but its "sale_" id, its equal total and a time
        // 12 seconds away link it to the other two.
        addSale(local(2026, 3, 11, 9, 0, 12), {{"p-plain", 1, 2500}}, kStore, 0, QStringLiteral("sale_legacy"));
        // The first row ends up naming itself as its remote id, as a row that came from the server
        // does. RawSql's last argument names the tables to announce as changed; without it the
        // watches are not told.
        RawSql(db()).execute("UPDATE local_sales SET remote_id = ?, sync_status = 'synced' WHERE id IN (?, ?)",
                             {server, server, own}, {"local_sales"});
        // The same server id recorded last month on yet another row wins (it carries the id
        // as its remote id and is settled): the sale belongs to that day, not today.
        const QString elsewhere = addPlainSale(local(2026, 3, 11, 13, 0, 0), 900);
        const QString old = addPlainSale(local(2026, 2, 10, 13, 0, 0), 900);
        // This row of today carries the same server id as February's below but still waits for an
        // upload, which makes it the weaker of the two.
        RawSql(db()).execute("UPDATE local_sales SET remote_id = 'srv-9', sync_status = 'pending_update' WHERE id = ?",
                             {elsewhere}, {"local_sales"});
        // The spaces around the id are deliberate: keys have to be trimmed before they are
        // compared, or the two rows would pass for two sales and today would gain 900.
        RawSql(db()).execute("UPDATE local_sales SET remote_id = ' srv-9 ', sync_status = 'synced' WHERE id = ?", {old},
                             {"local_sales"});
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        // Of four rows dated today one sale is left. Without the merging this would read four
        // sales and 2500 × 3 + 900 = 8400.
        QCOMPARE(cubit->state().todayTransactions, 1);
        QCOMPARE(cubit->state().todayRevenue, 2500);
    }

    void theWeeksRowsGiveTheSameSalesAsTheWholeTable()
    {
        // Random rows of one store, many of them copies of one another across the window's
        // edges: counting the week's sales over the narrow read gives what counting over every
        // sale of the store gives.
        QRandomGenerator rng(24);
        // The rows are spread around this window, and the comparison below asks which sales fall
        // inside it after copies have been merged.
        const FigureWindow week = DashboardCubit::weekOf(kNow);
        const QStringList statuses{"synced", "pending_create", "pending_update"};
        for (int i = 0; i < 400; ++i) {
            // From 20 days before the week's Monday to 20 days after it, so about a sixth of the
            // rows fall in the week and copies of one sale often lie on both sides of its edges.
            // The seed is fixed, so a failure comes back on the next run.
            const qint64 offset = qint64(rng.bounded(40 * 86400)) - 20 * 86400;
            const QDateTime when = week.from.addSecs(offset);
            // About one row in four gets the "sale_" form used by mirrors. The number of the loop
            // keeps all the ids distinct.
            const QString id =
                (rng.bounded(4) == 0 ? QStringLiteral("sale_") : QStringLiteral("r")) + QString::number(i);
            // Just three possible totals, 100, 200 and 300, so that unrelated rows often agree in
            // amount and a careless match would merge too much.
            addSale(when, {{"p-plain", 1, 100 * (1 + qint64(rng.bounded(3)))}}, kStore, 0, id);
            QVariantList args;
            QString remote;
            // About a quarter of the rows get a server id, another quarter the same kind of id
            // with spaces around it, and the rest none. With 60 possible ids over some 200 rows,
            // several rows share each id and the merging has work to do.
            switch (rng.bounded(4)) {
            case 0:
                remote = QStringLiteral("srv-%1").arg(rng.bounded(60));
                break;
            case 1:
                remote = QStringLiteral("  srv-%1 ").arg(rng.bounded(60));
                break;
            default:
                break;
            }
            // No remote id is written as a real NULL and not as an empty text, since those are
            // different values in the database.
            RawSql(db()).execute("UPDATE local_sales SET remote_id = ?, sync_status = ? WHERE id = ?",
                                 {remote.isEmpty() ? QVariant() : QVariant(remote), statuses[rng.bounded(3)], id},
                                 {"local_sales"});
        }
        // Copies are merged first and the window is applied afterwards. The other way round, a row
        // inside the week would be counted although its winning copy lies outside. The ids are
        // sorted because the two reads may return rows in different orders.
        auto inWeek = [&](const QList<LocalSale> &rows) {
            QStringList ids;
            for (const LocalSale &s : dedupeSalesForMetrics(rows))
                if (s.recordedAt >= week.from && s.recordedAt < week.to)
                    ids << s.id;
            ids.sort();
            return ids;
        };
        // The reference: the same rule applied to all the sales of the store.
        const QStringList expected = inWeek(db().sales().getSalesForStore(kStore));
        // Guards against an empty comparison: two empty lists would be equal and prove nothing.
        QVERIFY(expected.size() > 20);
        // The narrow read has to bring along rows outside the week that are copies of rows inside
        // it. If it left one out, a copy would win here that loses over the whole table. The row
        // ids that come with the sales are not needed for this check.
        QList<LocalSale> around;
        for (auto &row : db().dashboard().salesAroundWithRowids(kStore, week))
            around.append(std::move(row.second));
        QCOMPARE(inWeek(around), expected);
    }

    void theCostOfALineFallsBackOnItsProduct()
    {
        addProduct("p1", "Rice", 300, 50);
        addProduct("p2", "Oil", 700, 50);
        // The last argument makes it inactive. Its cost of 900 must not be used for the line that
        // names it, so the whole 2000 of that line is profit.
        addProduct("p3", "Retired", 900, 50, 5, true, kStore, false);
        // Own cost 400 × 2; product cost 700 × 1; an inactive product's line costs nothing.
        addSale(local(2026, 3, 11, 9, 0, 0), {{"p1", 2, 1500, 400}, {"p2", 1, 1000, 0}, {"p3", 1, 2000, 0}});
        // A sale without lines is all profit.
        addSale(local(2026, 3, 11, 10, 0, 0), {});
        // This line has no cost of its own, so the product's 300 is used; the discount of 100
        // brings the sale down to 400.
        addSale(local(2026, 3, 11, 11, 0, 0), {{"p1", 1, 500, 0}}, kStore, 100);
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        // 1500 + 1000 + 2000 from the first sale, nothing from the one without lines, and 500 -
        // 100 from the last.
        QCOMPARE(cubit->state().todayRevenue, 4500 + 0 + 400);
        // The first bracket takes off 2 × 400 recorded on the line and 700 from the product, the
        // second one the product's 300: 3000 + 100 = 3100.
        QCOMPARE(cubit->state().todayProfit, (4500 - 800 - 700) + (400 - 300));
        // A new cost price of a product sold today changes the profit.
        RawSql(db()).execute("UPDATE local_products SET cost_price = 800 WHERE id = 'p2'", {}, {"local_products"});
        // Only p2's line depended on the product's cost, so 800 in place of 700 lowers the profit
        // by 100 to 3000. The line that recorded its own cost stays as it was.
        QTRY_COMPARE(cubit->state().todayProfit, (4500 - 800 - 800) + (400 - 300));
    }

    void productsLowOnStock()
    {
        // The threshold itself counts as low: 5 of 5 is listed and 6 of 5 is not. The products
        // that follow each break one condition, so a missing condition shows up as one extra id.
        addProduct("at", "At threshold", 10, 5, 5);
        addProduct("above", "Above", 10, 6, 5);
        addProduct("zero", "Zero", 10, 0, 5);
        // Oversold: the ledger lets the count go below zero, which no insert accepts.
        addProduct("minus", "Minus", 10, 0, 0);
        // With a threshold of 0 this product is listed because -2 is at or below it. The update
        // names the table so that the watches are told.
        RawSql(db()).execute("UPDATE local_products SET quantity = -2 WHERE id = 'minus'", {}, {"local_products"});
        addProduct("untracked", "Untracked", 10, 0, 5, false);
        addProduct("inactive", "Inactive", 10, 1, 5, true, kStore, false);
        addProduct("deleted", "Deleted", 10, 1, 5);
        addProduct("other", "Other store", 10, 1, 5, true, kOther);
        RawSql(db()).execute("UPDATE local_products SET deleted_at = 1700000000 WHERE id = 'deleted'", {},
                             {"local_products"});
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        QStringList ids;
        for (const ProductModel &p : cubit->state().lowStockProducts)
            ids << p.id;
        ids.sort();
        QCOMPARE(ids, (QStringList{"at", "minus", "zero"}));
        // The health counts every product that tracks stock and is not deleted (five here),
        // three of them in stock; no sale in the last seven days.
        QCOMPARE(cubit->state().health, (StoreHealthInputs{0, 0, 5, 3}));
        // No sale days and no streak, so only stock scores: 30 × 3 / 5 = 18. The inactive product
        // takes part here although the low-stock list leaves it out.
        QCOMPARE(cubit->state().healthScore(), 18);
        // The remaining fields of the model are filled from the row as well: no pack size was
        // given and it reads as 1.
        const ProductModel first = cubit->state().lowStockProducts.first();
        QCOMPARE(first.bulkQuantity, 1);
        QVERIFY(first.isActive);
    }

    // The low-stock list follows every change of the products while sales come and go: a sale
    // alone leaves it as it was, a change of stock (with or without a sale) moves it.
    void theLowStockListFollowsTheProductsBetweenSales()
    {
        // Rice starts well above its threshold of 5 and oil below it. From here the two trade
        // places, which shows that the list is recounted and not just added to.
        addProduct("rice", "Rice", 10, 9, 5);
        addProduct("oil", "Oil", 10, 2, 5);
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        // Sorted, because this test is about which products are listed. Their order is checked in
        // theFirstLowStockProductsAndTheirCount.
        auto lowIds = [&] {
            QStringList ids;
            for (const ProductModel &p : cubit->state().lowStockProducts)
                ids << p.id;
            ids.sort();
            return ids;
        };
        QCOMPARE(lowIds(), QStringList{"oil"});

        addSale(local(2026, 3, 11, 9, 0, 0), {{"rice", 1, 400, 0}});
        QTRY_COMPARE(cubit->state().todayTransactions, 1);
        // Compared without waiting: the list belongs to the same state as the transaction count
        // that has just arrived.
        QCOMPARE(lowIds(), QStringList{"oil"});

        // A sale and its stock change in one transaction, as a checkout writes them.
        db().transaction([&] {
            // The sale and the new quantity are committed together, so the cubit is told of both
            // at once and must not take the cheaper path of a sale without a stock change. Rice
            // reaches 5, exactly its threshold.
            addSale(local(2026, 3, 11, 10, 0, 0), {{"rice", 4, 1600, 0}});
            RawSql(db()).execute("UPDATE local_products SET quantity = 5 WHERE id = 'rice'", {}, {"local_products"});
        });
        QTRY_COMPARE(cubit->state().todayTransactions, 2);
        QTRY_COMPARE(lowIds(), (QStringList{"oil", "rice"}));

        // A restock alone.
        RawSql(db()).execute("UPDATE local_products SET quantity = 40 WHERE id = 'oil'", {}, {"local_products"});
        // Oil leaves the list through a change of the products alone, with no sale to set off a
        // count.
        QTRY_COMPARE(lowIds(), QStringList{"rice"});
        // A sale after the restock still sees it.
        addSale(local(2026, 3, 11, 11, 0, 0), {{"oil", 1, 400, 0}});
        QTRY_COMPARE(cubit->state().todayTransactions, 3);
        QCOMPARE(lowIds(), QStringList{"rice"});
    }

    // The state carries the low-stock products the home lists (the five most recently updated)
    // and how many there are in all, and both follow the changes of the products.
    void theFirstLowStockProductsAndTheirCount()
    {
        // Eight products with 3 pieces against the threshold of 5, three more than the list shows,
        // so the list and the count differ.
        for (int i = 0; i < 8; ++i)
            addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Product %1").arg(i), 100, 3);
        addProduct("fine", "Fine", 100, 40);
        addProduct("elsewhere", "Elsewhere", 100, 1, 5, true, kOther);
        // The order of the list depends on updated_at, so distinct times are written by hand: p7
        // gets the latest and p0 the earliest.
        for (int i = 0; i < 8; ++i)
            RawSql(db()).execute("UPDATE local_products SET updated_at = ? WHERE id = ?",
                                 {1'800'000'000 + i, QStringLiteral("p%1").arg(i)}, {"local_products"});
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        auto shown = [&] {
            QStringList ids;
            for (const ProductModel &p : cubit->state().lowStockProducts)
                ids << p.id;
            // Left in the order of the state, unlike the sorted lists of the tests above, because
            // the order is part of what is checked.
            return ids;
        };
        QCOMPARE(shown(), (QStringList{"p7", "p6", "p5", "p4", "p3"}));
        QCOMPARE(cubit->state().lowStockCount, 8);

        // Restocked: it leaves the list and the count.
        RawSql(db()).execute("UPDATE local_products SET quantity = 50 WHERE id = 'p6'", {}, {"local_products"});
        QTRY_COMPARE(cubit->state().lowStockCount, 7);
        // With p6 gone the next in line, p2, moves into the fifth place. The list is refilled from
        // the products that were low but not shown.
        QCOMPARE(shown(), (QStringList{"p7", "p5", "p4", "p3", "p2"}));
        // Sold down to its threshold and updated last: it comes first.
        RawSql(db()).execute("UPDATE local_products SET quantity = 5, updated_at = 1800000100 WHERE id = 'fine'", {},
                             {"local_products"});
        QTRY_COMPARE(cubit->state().lowStockCount, 8);
        // 5 pieces meet the threshold, and the update time lies after the other eight, so it takes
        // the first place and pushes p2 out again.
        QCOMPARE(shown(), (QStringList{"fine", "p7", "p5", "p4", "p3"}));
        // Another store's products never count.
        RawSql(db()).execute("UPDATE local_products SET quantity = 0 WHERE id = 'elsewhere'", {}, {"local_products"});
        // Nothing is expected to happen, so there is no change to wait for. Letting the queued
        // work run first gives a wrong recount the chance to show itself.
        QVERIFY(waitQueuedRun());
        QCOMPARE(cubit->state().lowStockCount, 8);
    }

    // One health score, counted as the achievements count it: 40 for the share of the last
    // seven days with a sale, 30 for the share of stocked products in stock, 30 for a week's
    // streak (up to today, or up to yesterday while today has no sale yet).
    void healthScore_data()
    {
        // The rows give the days as distances from today and state the counted inputs next to the
        // score, so a failure tells whether the counting or the scoring is wrong.
        QTest::addColumn<QList<int>>("daysAgo"); // the days with a sale, 0 being today
        QTest::addColumn<int>("stocked");
        QTest::addColumn<int>("inStock");
        QTest::addColumn<int>("activeDays");
        QTest::addColumn<int>("streak");
        QTest::addColumn<int>("score");
        QTest::newRow("nothing") << QList<int>{} << 0 << 0 << 0 << 0 << 0;
        // One day in seven gives 40 / 7 = 5.7 and a streak of one gives 30 / 7 = 4.3, together 10.
        // Nothing stocked adds nothing, rather than dividing by zero.
        QTest::newRow("one sale today") << QList<int>{0} << 0 << 0 << 1 << 1 << 10;
        QTest::newRow("every day of the week, nothing stocked")
            << QList<int>{0, 1, 2, 3, 4, 5, 6} << 0 << 0 << 7 << 7 << 70;
        QTest::newRow("every day, all in stock") << QList<int>{0, 1, 2, 3, 4, 5, 6} << 4 << 4 << 7 << 7 << 100;
        // 2 of 7 days give 11.4, one of two products in stock gives 15 and a streak of two gives
        // 8.6: 35. The day without a sale so far does not end the streak.
        QTest::newRow("yesterday and the day before: the streak still holds")
            << QList<int>{1, 2} << 2 << 1 << 2 << 2 << 35;
        // Four active days give 22.9, but the streak counts back from today and stops at the
        // missing yesterday, so it adds 4.3: 27. The three days in a row further back do not count
        // as the streak.
        QTest::newRow("a gap breaks the streak") << QList<int>{0, 3, 4, 5} << 0 << 0 << 4 << 1 << 27;
        // The eighth day lies outside the last seven, so both counts stop at 7: 40 + 15 + 30 = 85.
        QTest::newRow("eight days in a row: capped at a week")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 10 << 5 << 7 << 7 << 85;
        QTest::newRow("a sale eight days ago only") << QList<int>{8} << 0 << 0 << 0 << 0 << 0;
        // 30 × 3 / 4 = 22.5, which is rounded up to 23.
        QTest::newRow("stock only, three of four") << QList<int>{} << 4 << 3 << 0 << 0 << 23;
    }

    void healthScore()
    {
        QFETCH(QList<int>, daysAgo);
        QFETCH(int, stocked);
        QFETCH(int, inStock);
        QFETCH(int, activeDays);
        QFETCH(int, streak);
        QFETCH(int, score);
        const QDate today(2026, 3, 11);
        QSet<QDate> days;
        for (const int back : daysAgo)
            days.insert(today.addDays(-back));
        // A state made by hand, with neither a database nor a cubit, since the score is worked out
        // from the inputs in the state. The sale days go through fromSaleDays, which is the
        // counting under test.
        DashboardState s;
        s.isLoading = false;
        s.health = StoreHealthInputs::fromSaleDays(days, today, stocked, inStock);
        QCOMPARE(s.health.activeDays, activeDays);
        QCOMPARE(s.health.streakDays, streak);
        QCOMPARE(s.healthScore(), score);
    }

    // The days of a window that hold a sale of the store, each a day of the shop's clock: a sale
    // a second before midnight counts for the day it ends, one at midnight for the next; the
    // window's end is left out and its start may fall within a day; the day the clocks go
    // forward is a day like the others; another store's sales are not this store's days.
    void theDaysWithASaleAreTheShopsDays_data()
    {
        QTest::addColumn<QList<QDateTime>>("sales");
        QTest::addColumn<QList<QDateTime>>("elsewhere");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QList<QDate>>("days");
        // Most rows use this window of eight whole days, from midnight on the 4th up to but not
        // including midnight on the 12th.
        const QDateTime from = local(2026, 3, 4);
        const QDateTime to = local(2026, 3, 12);
        QTest::newRow("no sale") << QList<QDateTime>{} << QList<QDateTime>{} << from << to << QList<QDate>{};
        QTest::newRow("a second before midnight, and midnight")
            << QList<QDateTime>{local(2026, 3, 9, 23, 59, 59), local(2026, 3, 10)} << QList<QDateTime>{} << from << to
            << QList<QDate>{QDate(2026, 3, 9), QDate(2026, 3, 10)};
        QTest::newRow("many sales on one day")
            << QList<QDateTime>{local(2026, 3, 11, 8), local(2026, 3, 11, 9, 30), local(2026, 3, 11, 23, 59, 59)}
            << QList<QDateTime>{} << from << to << QList<QDate>{QDate(2026, 3, 11)};
        // One second too early, exactly on the start, exactly on the end: only the middle one is
        // inside.
        QTest::newRow("the window's edges")
            << QList<QDateTime>{local(2026, 3, 3, 23, 59, 59), local(2026, 3, 4), local(2026, 3, 12)}
            << QList<QDateTime>{} << from << to << QList<QDate>{QDate(2026, 3, 4)};
        QTest::newRow("a window from noon leaves the morning out")
            << QList<QDateTime>{local(2026, 3, 4, 8), local(2026, 3, 5, 8)} << QList<QDateTime>{}
            << local(2026, 3, 4, 12) << to << QList<QDate>{QDate(2026, 3, 5)};
        // The sales lie around the night of 28 to 29 March, when an hour is skipped. From 25 March
        // to midnight on 30 March only 119 hours pass, so dividing the elapsed time by 24 hours
        // would give 4 whole days and put the last sale on the 29th.
        QTest::newRow("the night the clocks go forward")
            << QList<QDateTime>{local(2026, 3, 28, 23, 30), local(2026, 3, 29, 3, 30), local(2026, 3, 30)}
            << QList<QDateTime>{} << local(2026, 3, 25) << local(2026, 4, 2)
            << QList<QDate>{QDate(2026, 3, 28), QDate(2026, 3, 29), QDate(2026, 3, 30)};
        QTest::newRow("another store's sale")
            << QList<QDateTime>{local(2026, 3, 6, 10)} << QList<QDateTime>{local(2026, 3, 7, 10)} << from << to
            << QList<QDate>{QDate(2026, 3, 6)};
    }

    void theDaysWithASaleAreTheShopsDays()
    {
        QFETCH(QList<QDateTime>, sales);
        QFETCH(QList<QDateTime>, elsewhere);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QList<QDate>, days);
        for (const QDateTime &when : sales)
            addPlainSale(when, 500);
        for (const QDateTime &when : elsewhere)
            addPlainSale(when, 500, QStringLiteral("store-elsewhere"));
        // The days come back as a set without an order, so they are sorted before being compared
        // with the expected list. A day with several sales appears once.
        QList<QDate> found = db().dashboard().saleDays(kStore, FigureWindow{from, to}).values();
        std::sort(found.begin(), found.end());
        QCOMPARE(found, days);
    }

    // The home and the achievements show one health score: the home counts from the local
    // database what kivo-backend counts from the same uploaded records.
    void theHomeAndTheAchievementsGiveOneHealthScore()
    {
        // This test uses the environment's own database and server connection in place of the
        // fixture's, because both sides must count the same uploaded records.
        SyncEnv shop;
        const QString rice = QStringLiteral("p-rice");
        const QString oil = QStringLiteral("p-oil");
        // Adding the product writes the local row, and the queue call makes its creation part of
        // the next upload. The second product has no stock, so one of two stocked products is in
        // stock.
        shop.addProduct(rice, 6);
        shop.queueProductCreate(rice, 6);
        shop.addProduct(oil, 0);
        shop.queueProductCreate(oil, 0);
        // Sales two days ago and today, as the counter records them, uploaded with the products.
        const QDateTime now = QDateTime::currentDateTime();
        // The environment records a sale at the time its own clock shows, so moving that clock
        // back dates the sale two days ago. Yesterday stays without a sale on purpose.
        shop.timers->clock = now.addDays(-2);
        shop.recordSale(QStringLiteral("sale-a"), {{rice, 1}});
        shop.timers->clock = now.addSecs(-60);
        shop.recordSale(QStringLiteral("sale-b"), {{rice, 1}});
        // Uploads the products and the two sales. The queue has to be empty before the server is
        // asked, or it would count fewer records than the device.
        shop.drainAll();
        QCOMPARE(shop.queueSize(), 0);
        // The rice under the id the server gave it.
        QString riceNow;
        // The upload replaced the id under which the product was added, so the row is found again
        // by its name. The last sale needs the current id, or it would not lower this product's
        // stock.
        for (const LocalProduct &p : localProducts(*shop.db).all())
            if (p.customName == std::optional<QString>(QStringLiteral("Product p-ri")))
                riceNow = p.id;
        QVERIFY(!riceNow.isEmpty());

        DashboardCubit cubit(shareGroup(shop.db, &AppDatabase::dashboard));
        cubit.bindStore(shop.storeId());
        QTRY_VERIFY(cubit.state().hasFigures());
        GamificationRepository achievements(shop.api);
        const auto status = awaitTask(achievements.getStatus(shop.storeId()));
        QVERIFY2(status.has_value(), qPrintable(status ? QString() : status.error().toString()));
        // Two active days, a streak of one because yesterday had no sale, two stocked products and
        // one of them in stock.
        QCOMPARE(cubit.state().health, (StoreHealthInputs{2, 1, 2, 1}));
        // 40 × 2 / 7 + 30 × 1 / 2 + 30 × 1 / 7 = 11.4 + 15 + 4.3 = 30.7, rounded to 31. Rounding
        // the three parts first would give 30, so the rounding has to come last on both sides.
        QCOMPARE(cubit.state().healthScore(), 31);
        QCOMPARE(qint64(cubit.state().healthScore()), status->healthScore);

        // A sale that empties the rice moves both the same way.
        shop.timers->clock = now;
        // The rice started with 6 and two were sold, so these 4 take it to 0.
        shop.recordSale(QStringLiteral("sale-c"), {{riceNow, 4}});
        shop.drainAll();
        QTRY_COMPARE(cubit.state().health.inStock, 0);
        const auto after = awaitTask(achievements.getStatus(shop.storeId()));
        QVERIFY(after.has_value());
        QCOMPARE(qint64(cubit.state().healthScore()), after->healthScore);
        cubit.close();
    }

    void theFiveBestSellersOfTheDay()
    {
        // Six products sold today; the one with the least revenue is left out. Two sales of
        // "a" add up, and the name is the first line's.
        addSale(local(2026, 3, 11, 8, 0, 0), {{"a", 1, 100, 0, "Apples"}, {"b", 2, 900, 0, "Bread"}});
        // Apples now stand at 100 + 1300 = 1400 for 4 pieces. Candles with 50 have the least
        // revenue of the six products and are the ones to drop out.
        addSale(local(2026, 3, 11, 9, 0, 0), {{"a", 3, 1300, 0, "Apples (kg)"}, {"c", 1, 50, 0, "Candles"}});
        addSale(local(2026, 3, 11, 10, 0, 0), {{"d", 1, 700, 0, "Dates"}, {"e", 4, 2000, 0, "Eggs"}});
        addSale(local(2026, 3, 11, 11, 0, 0), {{"f", 1, 300, 0, "Flour"}});
        addSale(local(2026, 3, 10, 11, 0, 0), {{"z", 9, 99999, 0, "Yesterday's"}});
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        const QList<TopProduct> top = cubit->state().topProducts;
        // Five of the six products sold today. Yesterday's 99999 would be first by far if the list
        // did not keep to the day.
        QCOMPARE(top.size(), 5);
        // The order follows revenue and not pieces: Eggs with 2000 lead, then Apples with 1400,
        // although both sold 4.
        QCOMPARE(top[0], (TopProduct{"Eggs", 4, 2000}));
        QCOMPARE(top[1].revenue, 1400);
        QCOMPARE(top[1].quantity, 4);
        // Sales are met newest first: the 9:00 line names the product.
        QCOMPARE(top[1].name, QStringLiteral("Apples (kg)"));
        QCOMPARE(top[2], (TopProduct{"Bread", 2, 900}));
        QCOMPARE(top[3], (TopProduct{"Dates", 1, 700}));
        QCOMPARE(top[4], (TopProduct{"Flour", 1, 300}));
    }

    // A product sold piece by piece writes each line under the piece it sold ("Galaxy A15 ·
    // 000033"): the home counts the product once and names the product, not one of its pieces,
    // wherever the pieces were sold; a product renamed since reads under its new name.
    void aBestSellerSoldPieceByPieceIsNamedAfterItsProduct_data()
    {
        QTest::addColumn<bool>("oneSale");
        QTest::addColumn<QString>("renamedTo"); // empty: not renamed
        QTest::addColumn<QString>("shown");
        QTest::newRow("two sales") << false << QString() << "Galaxy A15";
        QTest::newRow("one sale") << true << QString() << "Galaxy A15";
        QTest::newRow("renamed since") << false << "Galaxy A15 4G"
                                       << "Galaxy A15 4G";
    }
    void aBestSellerSoldPieceByPieceIsNamedAfterItsProduct()
    {
        QFETCH(bool, oneSale);
        QFETCH(QString, renamedTo);
        QFETCH(QString, shown);
        addProduct("a15", "Galaxy A15", 60000, 3);
        addProduct("case", "Phone case", 1000, 30);
        // The two phone lines share the product id but carry different names, each ending in the
        // piece sold. Counting by name would give two best sellers with one piece each.
        const Line first{"a15", 1, 90000, 60000, QStringLiteral("Galaxy A15 \u00B7 000033")};
        const Line second{"a15", 1, 95000, 60000, QStringLiteral("Galaxy A15 \u00B7 000044")};
        const Line cases{"case", 3, 6000, 3000, QStringLiteral("Phone case")};
        // In one sale the phone case stands between the two phones, so lines of one product have
        // to be added up even when they do not follow one another.
        if (oneSale) {
            addSale(local(2026, 3, 11, 10, 0, 0), {first, cases, second});
        } else {
            addSale(local(2026, 3, 11, 9, 0, 0), {first});
            addSale(local(2026, 3, 11, 10, 0, 0), {second, cases});
        }
        // Renames the product after the sales. The lines keep their old names, so the new one can
        // come only from the product row.
        if (!renamedTo.isEmpty())
            RawSql(db()).updateMap(QStringLiteral("local_products"), {{"custom_name", renamedTo}},
                                   QStringLiteral("id = ?"), {"a15"});
        loadStores({store()});
        AppRouter *router = showRouter(QSize(1280, 900));
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home());
        DashboardScreen *screen = home();
        QTRY_VERIFY(screen->cubit()->state().hasFigures());
        // 90000 + 95000 = 185000 for two pieces, ahead of the case's 6000 for three.
        QCOMPARE(screen->cubit()->state().topProducts,
                 (QList<TopProduct>{{shown, 2, 185000}, {QStringLiteral("Phone case"), 3, 6000}}));
        QTRY_COMPARE(screen->body()->topProductRows().size(), 2);
        // The page is checked as well as the state: the full text behind the possibly shortened
        // label must be the product's name, without a piece.
        const QWidget *row = screen->body()->topProductRows().first();
        QCOMPARE(row->findChild<KivoElidedLabel *>(QStringLiteral("productName"))->fullText(), shown);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("productSold"))->text(), QStringLiteral("2 sold"));
    }

    void aNewSaleMovesTheFiguresWithoutARestart()
    {
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        QCOMPARE(cubit->state().todayRevenue, 1000);
        // Connected after the first count has arrived, so it sees only what the second sale sets
        // off.
        QSignalSpy changes(cubit.get(), &StateHolderBase::stateChanged);
        addPlainSale(local(2026, 3, 11, 14, 0, 0), 2500);
        QTRY_COMPARE(cubit->state().todayRevenue, 3500);
        QCOMPARE(cubit->state().todayTransactions, 2);
        // One change of the database, one new state (no loading in between). A count runs
        // after a zero-timer: once the queued turns have run, any further state would be here.
        QVERIFY(waitQueuedRun());
        QCOMPARE(changes.size(), 1);
    }

    void noFiguresUntilTheThreeWatchesHaveDelivered()
    {
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        // The refunds cannot be read yet.
        RawSql(db()).execute("ALTER TABLE sale_refunds_table RENAME TO refunds_held");
        // Put together by hand instead of through boundCubit, because the listener must be
        // connected before the binding to see the first states too.
        auto cubit = std::make_unique<DashboardCubit>(shareGroup(m_db, &AppDatabase::dashboard));
        cubit->setClock([] { return kNow; });
        QList<DashboardState> seen;
        cubit->connectState(this, [&seen](const DashboardState &s) { seen << s; });
        cubit->bindStore(kStore);
        // The binding's count runs after a zero-timer: once the queued turns have run, the
        // figures would be here if they were to come.
        QVERIFY(waitQueuedRun());
        // No state seen on the way may hold figures. Showing the sales while the refunds are
        // unknown would count sales that may have been refunded.
        for (const DashboardState &s : seen)
            QVERIFY(!s.hasFigures());
        QVERIFY(!cubit->state().hasFigures());
        // Once they can be read and are announced, the figures come.
        RawSql(db()).execute("ALTER TABLE refunds_held RENAME TO sale_refunds_table", {}, {"sale_refunds_table"});
        QTRY_VERIFY(settled(*cubit));
        QCOMPARE(cubit->state().todayRevenue, 1000);
    }

    void bindingIsIgnoredOrStartsAfresh()
    {
        // The two stores have different amounts, so the figures tell which one has been counted.
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 4000, kOther);
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        QSignalSpy changes(cubit.get(), &StateHolderBase::stateChanged);
        // A binding that takes effect moves this number on. The two calls below must leave it
        // alone: if one did not, the page would fall back to loading for no reason.
        const quint64 generation = cubit->generation();
        // An empty id and the store already watched change nothing.
        cubit->bindStore(QString());
        cubit->bindStore(kStore);
        // A count would run after a zero-timer: the queued turns have run, none came.
        QVERIFY(waitQueuedRun());
        QCOMPARE(changes.size(), 0);
        QCOMPARE(cubit->generation(), generation);
        QCOMPARE(cubit->boundStoreId(), kStore);
        // Another store: the loading state at once, then its figures.
        cubit->bindStore(kOther);
        // Checked right after the call and without waiting: the old store's figures must be gone
        // at once and not stay until the new ones arrive.
        QCOMPARE(changes.size(), 1);
        QVERIFY(cubit->state().isLoading);
        QTRY_COMPARE(cubit->state().todayRevenue, 4000);
    }

    void aCountOvertakenByABindingIsDropped()
    {
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 4000, kOther);
        auto cubit = boundCubit();
        QTRY_VERIFY(settled(*cubit));
        // Listening starts after the first store's figures, so any later state that shows 1500 can
        // come only from the count that was overtaken.
        QList<DashboardState> seen;
        cubit->connectState(this, [&seen](const DashboardState &s) { seen << s; });
        // A sale of the first store starts a count; the binding to the other store comes first.
        addPlainSale(local(2026, 3, 11, 10, 0, 0), 500);
        // No event loop runs between the sale above and this binding, so the count of the first
        // store is still waiting when the bound store changes.
        cubit->bindStore(kOther);
        QTRY_VERIFY(settled(*cubit));
        // The first store's count, started before, would have ended by now: the queued turns
        // have run.
        QVERIFY(waitQueuedRun());
        // 1000 + 500 would be the first store's total including the new sale. If it appeared even
        // for a moment, the home would show one store's money under another store's name.
        for (const DashboardState &s : seen)
            QVERIFY2(s.todayRevenue != 1500, "figures of the store no longer bound");
        QCOMPARE(cubit->state().todayRevenue, 4000);
        // Closed, it says nothing more.
        cubit->close();
        // A copy taken after closing, to be compared with the state once a further sale has been
        // written and the queued work has run.
        const DashboardState last = cubit->state();
        addPlainSale(local(2026, 3, 11, 11, 0, 0), 700, kOther);
        // A count would run after a zero-timer: the queued turns have run, nothing came.
        QVERIFY(waitQueuedRun());
        QCOMPARE(cubit->state(), last);
        QVERIFY(!cubit->isWatching());
    }

    void aFailedCountShowsTheErrorUntilTheNextDelivery()
    {
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        // The sales and refunds can still be read but the lines cannot, so the watches deliver and
        // the count itself fails.
        RawSql(db()).execute("ALTER TABLE local_sale_items RENAME TO items_held");
        auto cubit = boundCubit();
        QTRY_VERIFY(cubit->state().error.has_value());
        QVERIFY(!cubit->state().isLoading);
        // The failed state carries no part of the figures: a revenue without its profit or week
        // would look like a real count.
        QCOMPARE(cubit->state().todayRevenue, 0);
        QVERIFY(cubit->state().weeklyRevenue.isEmpty());
        // A kind for the home to word, not the database's text.
        QVERIFY(cubit->state().error->kind == FailureKind::storage);
        // The watches stay open: the next delivery counts again.
        RawSql(db()).execute("ALTER TABLE items_held RENAME TO local_sale_items");
        addPlainSale(local(2026, 3, 11, 10, 0, 0), 500);
        // The error goes away through an ordinary change of the data and without a new binding;
        // the sale made before the failure is counted too: 1000 + 500.
        QTRY_VERIFY(settled(*cubit));
        QCOMPARE(cubit->state().todayRevenue, 1500);
    }

    // ---- the running count against a fresh count ----------------------------------------

    // The live cubit's figures after a change equal those of a cubit bound afresh to the same
    // file, which reads everything.
    void expectAFreshCount(DashboardCubit &live, const QDateTime &now, const QString &after)
    {
        // A new cubit has kept nothing from earlier counts, so it serves as the reference. The
        // helper stands among the slots but takes arguments, and Qt Test runs only slots without
        // any, so it is not started as a test of its own.
        auto fresh = boundCubit(kStore, now);
        // An error counts as finished too, so that a failing count is compared with the live one
        // instead of running into the timeout.
        QTRY_VERIFY(fresh->state().hasFigures() || fresh->state().error);
        // The live cubit's count of the change, queued like the fresh one's, has run too.
        QVERIFY(waitQueuedRun());
        const DashboardState &a = live.state();
        const DashboardState &b = fresh->state();
        // Writes a state as one readable line for the failure message. The verdict itself comes
        // from comparing the two states as a whole, so a difference in a field not printed here
        // still fails.
        auto text = [](const DashboardState &s) {
            QStringList tops;
            for (const TopProduct &t : s.topProducts)
                tops << QStringLiteral("%1 %2x %3").arg(t.name).arg(t.quantity).arg(t.revenue);
            QStringList week;
            for (double d : s.weeklyRevenue)
                week << QString::number(qint64(d));
            QStringList low;
            for (const ProductModel &p : s.lowStockProducts)
                low << QStringLiteral("%1:%2").arg(p.id).arg(p.quantity);
            const QString health = QStringLiteral("%1 of %2 in stock, %3 days, streak %4")
                                       .arg(s.health.inStock)
                                       .arg(s.health.stocked)
                                       .arg(s.health.activeDays)
                                       .arg(s.health.streakDays);
            return QStringLiteral("revenue %1 profit %2 sales %3 week [%4] top [%5] low [%6] health [%7]%8")
                .arg(s.todayRevenue)
                .arg(s.todayProfit)
                .arg(s.todayTransactions)
                .arg(week.join(' '), tops.join(", "), low.join(' '), health, s.error ? " error" : "");
        };
        QVERIFY2(a == b, qPrintable(QStringLiteral("after %1:\n  live  %2\n  fresh %3").arg(after, text(a), text(b))));
    }

    void addSaleRow(const QString &id, const QDateTime &when, qint64 total, const QString &status = "pending_create",
                    const QVariant &remote = {})
    {
        // Writes the sale's row directly, without lines. With an id already in use SQLite deletes
        // the old row and inserts a new one, so the columns not named here lose their former
        // values. The time is stored in seconds.
        RawSql(db()).execute("INSERT OR REPLACE INTO local_sales (id, store_id, subtotal, grand_total, payment_method, "
                             "sync_status, remote_id, recorded_at) VALUES (?, ?, ?, ?, 'cash', ?, ?, ?)",
                             {id, kStore, total, total, status, remote, when.toSecsSinceEpoch()}, {"local_sales"});
    }

    // Random sequences of changes, each kind of change in the mix: after each one the figures
    // kept running equal a fresh count.
    void theRunningCountEqualsAFreshCount_data()
    {
        QTest::addColumn<int>("seed");
        // Each seed is a data row of its own, so a failure names its sequence and that row can be
        // run again alone with the same steps.
        for (int seed = 1; seed <= 6; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("sequence %1").arg(seed))) << seed;
    }

    void theRunningCountEqualsAFreshCount()
    {
        QFETCH(int, seed);
        QRandomGenerator rng{quint32(seed)};
        const QStringList products{"p0", "p1", "p2", "p3", "p4", "p5"};
        // Quantities 0, 2, 4, 6, 8 and 10 against a threshold of 5: the first three start low and
        // the others do not, so changes of stock move products in both directions.
        for (int i = 0; i < products.size(); ++i)
            addProduct(products[i], QStringLiteral("Product %1").arg(i), 100 + 50 * i, i * 2, 5);
        QDateTime now = kNow;
        const FigureWindow week = DashboardCubit::weekOf(kNow);
        QStringList sales;
        // One counter for the ids of sales, refunds and server records, so that ids made in
        // different steps do not meet by chance.
        int serial = 0;
        // For today it picks a time in the first 15 hours, which is up to the fixed present.
        // Otherwise it picks one of 11 days starting two before the week, so the edges of the week
        // are crossed on both sides.
        auto when = [&](bool today) {
            if (today)
                return DashboardCubit::dayOf(now).from.addSecs(rng.bounded(15 * 3600));
            // Anywhere from two days before the week to two days after it.
            return week.from.addSecs(qint64(rng.bounded(11 * 86400)) - 2 * 86400);
        };
        auto lines = [&] {
            QList<Line> out;
            const int n = 1 + rng.bounded(2);
            for (int i = 0; i < n; ++i) {
                const QString product = products[rng.bounded(products.size())];
                const qint64 quantity = 1 + rng.bounded(3);
                // About half the lines have no cost of their own and take the product's, so later
                // changes of a product's cost must reach sales already counted. The name changes
                // from sale to sale, which tests whose name a best seller shows.
                out << Line{product, quantity, quantity * 100 * (1 + rng.bounded(4)),
                            rng.bounded(2) ? 0 : qint64(40 + rng.bounded(50)), QStringLiteral("Name %1").arg(serial)};
            }
            return out;
        };
        // Needs at least one sale in the list, since an index cannot be drawn from an empty one.
        auto anySale = [&] { return sales[rng.bounded(sales.size())]; };

        auto live = boundCubit(kStore, now);
        // Replaces the clock set by boundCubit, which holds a copy, with one that reads the
        // variable. Moving that variable past midnight later moves this cubit's day with it.
        live->setClock([&now] { return now; });
        QTRY_VERIFY(settled(*live));
        for (int step = 0; step < 40; ++step) {
            // With no sales left the step is forced to be a new sale, because most of the other
            // kinds change an existing one.
            const int kind = sales.isEmpty() ? 0 : rng.bounded(18);
            QString what;
            switch (kind) {
            case 0:
            case 1: {
                what = QStringLiteral("a sale");
                sales << addSale(when(kind == 0), lines(), kStore, 0, QStringLiteral("s%1").arg(++serial));
                break;
            }
            case 2: {
                what = QStringLiteral("a sale with its legacy mirror");
                const QDateTime at = when(true);
                const QString id = QStringLiteral("s%1").arg(++serial);
                sales << addSale(at, {{"p1", 1, 700, 0}}, kStore, 0, id);
                // The sale is marked as uploaded under a server id. The row added next is its
                // mirror: same total, 12 seconds later, with a "sale_" id and no remote id.
                RawSql(db()).execute("UPDATE local_sales SET remote_id = ?, sync_status = 'synced' WHERE id = ?",
                                     {QStringLiteral("srv-") + id, id}, {"local_sales"});
                sales << addSale(at.addSecs(12), {{"p1", 1, 700, 0}}, kStore, 0, QStringLiteral("sale_%1").arg(serial));
                break;
            }
            case 3: {
                what = QStringLiteral("a full refund");
                // The same sale may be drawn more than once in a sequence, so refunding a sale
                // already refunded belongs to the mix.
                db().sales().insertSaleRefund(100, QStringLiteral("r%1").arg(++serial), {}, now, false, anySale(),
                                              kStore);
                break;
            }
            case 4: {
                what = QStringLiteral("a partial refund");
                // Inserted as a row because it must carry the mark of a partial refund. Its time
                // is written in milliseconds, unlike the sales' times in seconds.
                RawSql(db()).execute("INSERT INTO sale_refunds_table (id, sale_id, store_id, amount, is_full_refund, "
                                     "refunded_at) VALUES (?, ?, ?, 50, 0, ?)",
                                     {QStringLiteral("r%1").arg(++serial), anySale(), kStore, now.toMSecsSinceEpoch()},
                                     {"sale_refunds_table"});
                break;
            }
            case 5: {
                what = QStringLiteral("a sale deleted");
                const QString id = anySale();
                sales.removeAll(id);
                // Lines and sale go in one transaction, so the live cubit is not told of a sale
                // that has lost its lines but still exists.
                db().transaction([&] {
                    RawSql(db()).execute("DELETE FROM local_sale_items WHERE sale_id = ?", {id}, {"local_sale_items"});
                    RawSql(db()).execute("DELETE FROM local_sales WHERE id = ?", {id}, {"local_sales"});
                });
                break;
            }
            case 6: {
                what = QStringLiteral("an upload setting the remote id");
                // Sometimes the key of another sale: two rows of one sale.
                const QString remote = rng.bounded(3) == 0 ? anySale() : QStringLiteral("srv-%1").arg(++serial);
                RawSql(db()).execute(
                    "UPDATE local_sales SET remote_id = ?, sync_status = ? WHERE id = ?",
                    {remote, QString::fromLatin1(rng.bounded(2) ? "synced" : "pending_update"), anySale()},
                    {"local_sales"});
                break;
            }
            case 7: {
                what = QStringLiteral("a product's stock and cost changed");
                // Adding the step to the time gives later steps later update times, so the order
                // of the low-stock list is settled and the two cubits cannot differ by a tie.
                RawSql(db()).execute("UPDATE local_products SET quantity = ?, cost_price = ?, updated_at = ? "
                                     "WHERE id = ?",
                                     {rng.bounded(12), 60 + rng.bounded(200), now.toSecsSinceEpoch() + step,
                                      products[rng.bounded(products.size())]},
                                     {"local_products"});
                break;
            }
            case 8: {
                what = QStringLiteral("a product deleted, then added again");
                const QString id = products[rng.bounded(products.size())];
                RawSql(db()).execute("DELETE FROM local_products WHERE id = ?", {id}, {"local_products"});
                // Compared once while the product is missing and again after it has come back,
                // since lines that name a missing product are a case of their own.
                expectAFreshCount(*live, now, what);
                addProduct(id, QStringLiteral("Again"), 90, rng.bounded(8), 5);
                break;
            }
            case 9: {
                what = QStringLiteral("OR REPLACE of a sale and of a line moved to another sale");
                // Replaces an existing sale with another time and total, which may take it out of
                // today, out of the week or into either.
                addSaleRow(anySale(), when(rng.bounded(2)), 100 * (1 + rng.bounded(9)));
                const QString to = anySale();
                // Picks one of the first six lines by row id and writes it again under the same
                // id, with another sale, no cost and 5 more in total. Both sales change, although
                // only one row is written. If the offset lies beyond the last line the SELECT
                // gives nothing and nothing changes.
                RawSql(db()).execute(
                    "INSERT OR REPLACE INTO local_sale_items (id, sale_id, product_id, product_name, quantity, "
                    "unit_price, cost_price, total_price, item_type) SELECT id, ?, product_id, product_name, quantity, "
                    "unit_price, 0, total_price + 5, item_type FROM local_sale_items ORDER BY rowid LIMIT 1 OFFSET ?",
                    {to, rng.bounded(6)}, {"local_sale_items"});
                break;
            }
            case 10: {
                what = QStringLiteral("a rolled-back transaction");
                try {
                    // The writes happen and are then undone by the exception. The live figures
                    // must not keep any of them, and the id stays out of the list of sales because
                    // the sale does not exist.
                    db().transaction([&] {
                        addSale(when(true), lines(), kStore, 0, QStringLiteral("gone%1").arg(++serial));
                        RawSql(db()).execute("UPDATE local_products SET quantity = 0", {}, {"local_products"});
                        throw std::runtime_error("cancelled");
                    });
                } catch (const std::runtime_error &) {
                }
                break;
            }
            case 11: {
                what = QStringLiteral("a DELETE of all refunds");
                // SQLite can empty a table without visiting its rows when a DELETE has no
                // condition. The running count therefore meets a change that need not arrive row
                // by row, and all the sales refunded so far come back.
                RawSql(db()).execute("DELETE FROM sale_refunds_table", {}, {"sale_refunds_table"});
                break;
            }
            case 12: {
                what = QStringLiteral("an old row naming a sale of the week");
                const QString id = QStringLiteral("old%1").arg(++serial);
                // A row 30 days before the week whose remote id names another sale. Depending on
                // its status it may win over that sale, and a sale of this week then belongs to
                // last month, although no row of the week has changed.
                addSaleRow(id, week.from.addDays(-30), 100 * (1 + rng.bounded(9)),
                           QString::fromLatin1(rng.bounded(2) ? "synced" : "pending_update"), anySale());
                sales << id;
                break;
            }
            case 13: {
                what = QStringLiteral("an old row moved into today");
                // The id may belong to one of the old rows of the step above, so a row that was
                // outside the window comes into it.
                addSaleRow(anySale(), when(true), 300);
                break;
            }
            case 14: {
                what = QStringLiteral("a product stops or starts following its stock");
                // Turns the flag over: 1 becomes 0 and 0 becomes 1. The product enters or leaves
                // both the low-stock list and the stock part of the health.
                RawSql(db()).execute("UPDATE local_products SET tracks_stock = 1 - tracks_stock WHERE id = ?",
                                     {products[rng.bounded(products.size())]}, {"local_products"});
                break;
            }
            case 15: {
                what = QStringLiteral("a product marked deleted, or brought back");
                // A CASE without an ELSE gives NULL, so a product already marked as deleted loses
                // the mark and comes back.
                RawSql(db()).execute("UPDATE local_products SET deleted_at = CASE WHEN deleted_at IS NULL THEN ? "
                                     "END WHERE id = ?",
                                     {now.toSecsSinceEpoch(), products[rng.bounded(products.size())]},
                                     {"local_products"});
                break;
            }
            case 16: {
                what = QStringLiteral("a product moved to the other store, or back");
                // Swaps the two stores, so the product leaves this store's figures or returns to
                // them, with a new quantity from 0 to 3 that makes it low on its return.
                RawSql(db()).execute("UPDATE local_products SET store_id = CASE store_id WHEN ? THEN ? ELSE ? END, "
                                     "quantity = ? WHERE id = ?",
                                     {kStore, kOther, kStore, rng.bounded(4), products[rng.bounded(products.size())]},
                                     {"local_products"});
                break;
            }
            default: {
                what = QStringLiteral("a sale of another store");
                // Not added to the list of sales, so later steps do not refund or change it as a
                // sale of this store. The figures must stay as they are.
                addSale(when(true), lines(), kOther, 0, QStringLiteral("o%1").arg(++serial));
                break;
            }
            }
            expectAFreshCount(*live, now, QStringLiteral("step %1: %2").arg(step).arg(what));
            // A failed check in the helper returns from the helper alone. Without this the
            // sequence would go on and report later differences that follow from the first.
            if (QTest::currentTestFailed())
                return;
        }

        // Midnight passes: the next change counts the new day.
        now = DashboardCubit::dayOf(now).to.addSecs(60);
        // The present is now one minute past midnight and the sale half a minute earlier, so the
        // day holds just this sale and yesterday's have to leave the running figures. It is
        // Thursday, so the week stays the same.
        addSale(now.addSecs(-30), lines(), kStore, 0, QStringLiteral("s%1").arg(++serial));
        expectAFreshCount(*live, now, QStringLiteral("midnight"));
        // The store's data wiped, then a DELETE of every product.
        db().wipeStoreData(kStore);
        expectAFreshCount(*live, now, QStringLiteral("the store's data wiped"));
        // After the wipe the store has no products, so one is added to give the DELETE without a
        // condition something to remove.
        addProduct("p9", "Late", 100, 1, 5);
        RawSql(db()).execute("DELETE FROM local_products", {}, {"local_products"});
        expectAFreshCount(*live, now, QStringLiteral("a DELETE of every product"));
    }

    // ---- the dashboard page -----------------------------------------------------------

    void homeLayoutFollowsTheWidth_data()
    {
        // The last two rows stand on either side of the 900 pixels at which the home changes from
        // sidebar to bottom bar.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("1024x768") << QSize(1024, 768) << true;
        QTest::newRow("800x1000") << QSize(800, 1000) << false;
        QTest::newRow("900 wide") << QSize(900, 800) << true;
        QTest::newRow("899 wide") << QSize(899, 800) << false;
    }

    void homeLayoutFollowsTheWidth()
    {
        QFETCH(QSize, size);
        QFETCH(bool, desktop);
        seedShop();
        loadStores({store()});
        AppRouter *router = showRouter(size);
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home());
        DashboardScreen *screen = home();
        QTRY_VERIFY(screen->cubit()->state().hasFigures());
        // Figures in the cubit do not yet mean a page of figures, so both are awaited before the
        // layout is read.
        QTRY_COMPARE(screen->body()->page(), DashboardBody::Page::figures);
        QCOMPARE(screen->isDesktopLayout(), desktop);
        QCOMPARE(screen->showsSidebar(), desktop);
        QCOMPARE(screen->showsBottomBar(), !desktop);
        QCOMPARE(screen->body()->isDesktopArrangement(), desktop);
        // The best sellers are part of the desktop arrangement alone, so on a narrow window the
        // section does not exist at all, rather than being hidden.
        QCOMPARE(screen->body()->topProductsSection() != nullptr, desktop);
        if (desktop) {
            QCOMPARE(screen->sidebar()->currentPath(), QStringLiteral("/dashboard"));
            QTRY_VERIFY(screen->body()->topProductsSection()->isVisible());
            // Rice, oil and milk were sold today. Soap is out of stock and was not sold.
            QCOMPARE(screen->body()->topProductRows().size(), 3);
        } else {
            QCOMPARE(screen->bottomBar()->items(),
                     (QList<DesktopNavBottomBar::Item>{DesktopNavBottomBar::dashboard, DesktopNavBottomBar::pointOfSale,
                                                       DesktopNavBottomBar::more}));
            QCOMPARE(screen->bottomBar()->currentItem(), DesktopNavBottomBar::dashboard);
        }
        // Bound after the first frame, and the store's refresh asked for.
        QCOMPARE(screen->cubit()->boundStoreId(), kStore);
        QVERIFY(m_routed->refreshed.contains(kStore));
        // Pictures are taken of the two typical sizes; the rows on either side of the limit would
        // look nearly the same.
        if (size == QSize(1024, 768) || size == QSize(800, 1000))
            shot(QStringLiteral("owner-home-%1x%2").arg(size.width()).arg(size.height()));
    }

    void theDebtCardsSumWhatIsOwed()
    {
        addCustomer("c1", 500);
        addCustomer("c2", 300);
        addCustomer("c3", -200); // an overpayment is no debt
        addCustomer("c4", 0);
        addCustomer("c5", 9999, kOther);
        addNote("n1", 100, "pending");
        addNote("n2", 50, "pending");
        addNote("n3", 70, "settled");
        addNote("n4", 999, "pending", kOther);
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        DashboardBody *body = home()->body();
        QVERIFY(body->creditCard());
        // 500 + 300. The overpaid 200 must not lower what the others owe, so the sum is 800 and
        // not 600.
        QTRY_COMPARE(body->creditCard()->amount(), 800);
        // 100 + 50: the settled 70 and the other store's 999 stay out.
        QTRY_COMPARE(body->changeCard()->amount(), 150);
        QTRY_COMPARE(body->creditCard()->counter()->shownText(), QStringLiteral("800 FCFA"));
        // Live: a new debt shows without a refresh, counting on from the figure shown.
        addCustomer("c6", 1000);
        // 800 + 1000. The card follows the customers' table without a sale and without a new
        // binding.
        QTRY_COMPARE(body->creditCard()->amount(), 1800);
        // The cards open their books.
        click(body->creditCard()->pressable());
        QTRY_COMPARE(router->location(), QStringLiteral("/credits"));
        router->pop();
        QTRY_COMPARE(router->location(), QStringLiteral("/dashboard"));
        // The body is asked for again after the return instead of reusing the earlier pointer.
        click(home()->body()->changeCard()->pressable());
        QTRY_COMPARE(router->location(), QStringLiteral("/change-iou/pending"));
    }

    void withoutTheRightToSeeCreditOnlyTheChangeShows_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<bool>("creditShown");
        // Owners and admins see the credit without any setting, while a salesperson needs the flag
        // to be the JSON value true: the number 1 does not grant it. A role that is not known gets
        // nothing.
        QTest::newRow("owner") << "owner" << QJsonObject{} << true;
        QTest::newRow("admin") << "admin" << QJsonObject{} << true;
        QTest::newRow("salesperson allowed") << "salesperson" << QJsonObject{{"can_view_credit", true}} << true;
        QTest::newRow("salesperson without") << "salesperson" << QJsonObject{{"can_view_credit", false}} << false;
        QTest::newRow("salesperson, flag as 1") << "salesperson" << QJsonObject{{"can_view_credit", 1}} << false;
        QTest::newRow("unknown role") << "cashier" << QJsonObject{} << false;
    }

    void withoutTheRightToSeeCreditOnlyTheChangeShows()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, settings);
        QFETCH(bool, creditShown);
        addCustomer("c1", 500);
        addNote("n1", 100, "pending");
        loadStores({store(kStore, role, "retail", settings)});
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        // Without the right the card is not built at all, so no amount is left behind in a hidden
        // widget. The change card shows in both cases.
        QCOMPARE(home()->body()->creditCard() != nullptr, creditShown);
        QVERIFY(home()->body()->changeCard());
        QTRY_COMPARE(home()->body()->changeCard()->amount(), 100);
    }

    // The week's days read in the language's order, the shared month written once.
    void theWeekReadsInTheLanguagesOrder_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("week");
        // One month name for both ends of the range: before the days in English, after them in
        // French.
        QTest::newRow("English") << false << QStringLiteral("Mar 9 \u2013 15");
        QTest::newRow("French") << true << QStringLiteral("9 \u2013 15 mars");
    }
    void theWeekReadsInTheLanguagesOrder()
    {
        QFETCH(bool, french);
        QFETCH(QString, week);
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768}, french);
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        QTRY_COMPARE(home()->body()->weekLabel(), week);
    }

    void theWeeksChart()
    {
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        WeeklyBarChart *chart = home()->body()->weekChart();
        // No sale this week: the sentence, no chart.
        QCOMPARE(home()->cubit()->state().weeklyRevenue, QList<double>(7, 0.0));
        QVERIFY(!chart->showsChart());
        QTRY_VERIFY(chart->emptyLabel()->isVisible());
        QCOMPARE(chart->emptyLabel()->text(), QStringLiteral("No sales data this week"));
        QCOMPARE(home()->body()->weekLabel(), QStringLiteral("Mar 9 \u2013 15"));
        // Sales on Monday and today (a Wednesday).
        addPlainSale(local(2026, 3, 9, 10, 0, 0), 800);
        addPlainSale(local(2026, 3, 11, 10, 0, 0), 400);
        QTRY_VERIFY(chart->showsChart());
        QTRY_VERIFY(home()->body()->weekChart()->chartView()->isVisible());
        // Asked for again, because the page may have replaced the chart when the sentence gave way
        // to the bars.
        chart = home()->body()->weekChart();
        QCOMPARE(chart->todayIndex(), 2);
        QCOMPARE(chart->values(), (QList<double>{800, 0, 400, 0, 0, 0, 0}));
        // The highest bar is 800 and the axis ends at the round value of 1000 above it.
        QCOMPARE(chart->axisTop(), 1000.0);
        const QColor accent = QColor::fromRgba(KivoColors::accent);
        QCOMPARE(chart->barColor(2), accent);
        QCOMPARE(chart->todaySetColor(), accent);
        // Today's bar has the full accent and the other days a faint version of it, so the present
        // day stands out.
        QCOMPARE(chart->barColor(0), KivoColors::withOpacity(accent, 0.28));
        QCOMPARE(chart->letter(2), QStringLiteral("W"));
        QCOMPARE(chart->letterColor(2), accent);
        QVERIFY(chart->letterIsBold(2));
        QCOMPARE(chart->letterColor(0), QColor::fromRgba(KivoColors::secondaryText));
        QVERIFY(!chart->letterIsBold(3));
        // An index outside the seven days answers with an empty text instead of reading past the
        // letters. Both ends are tried.
        QVERIFY(chart->letter(7).isEmpty());
        QVERIFY(chart->letter(-1).isEmpty());
        shot(QStringLiteral("week-chart-wednesday"));
    }

    void healthColours_data()
    {
        QTest::addColumn<int>("score");
        QTest::addColumn<QColor>("color");
        // The rows sit on the limits: 70 is still good and 69 is not, 40 is still middling and 39
        // is not.
        QTest::newRow("100") << 100 << QColor::fromRgba(KivoColors::heroGood);
        QTest::newRow("70") << 70 << QColor(0x86, 0xEF, 0xAC);
        QTest::newRow("69") << 69 << QColor(0xFC, 0xD3, 0x4D);
        QTest::newRow("40") << 40 << QColor(0xFC, 0xD3, 0x4D);
        QTest::newRow("39") << 39 << QColor(0xFC, 0xA5, 0xA5);
        QTest::newRow("0") << 0 << QColor(0xFC, 0xA5, 0xA5);
    }

    void healthColours()
    {
        QFETCH(int, score);
        QFETCH(QColor, color);
        QCOMPARE(healthColor(score), color);
    }

    void theRevenueCardCountsUp()
    {
        addSale(local(2026, 3, 11, 9, 0, 0), {{"p1", 1, 12000, 7000}});
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        RevenueHeroCard *hero = home()->body()->heroCard();
        QCOMPARE(hero->revenue()->value(), 12000.0);
        QCOMPARE(hero->revenue()->text(), QStringLiteral("12,000 FCFA"));
        // It counts from 0, small at first.
        QVERIFY(hero->revenue()->isCounting() || hero->revenue()->shown() == 12000.0);
        QTRY_COMPARE(hero->revenue()->shown(), 12000.0);
        QCOMPARE(hero->revenue()->shownScale(), 1.0);
        // 12000 - 7000.
        QCOMPARE(hero->profit()->counter()->text(), QStringLiteral("5,000 FCFA"));
        QCOMPARE(hero->transactions()->counter()->text(), QStringLiteral("1"));
        // One day of the week with a sale, nothing stocked: the store's health is poor.
        QCOMPARE(hero->health()->counter()->text(), QStringLiteral("10/100"));
        QCOMPARE(hero->health()->counter()->color(), QColor(0xFC, 0xA5, 0xA5));
        QCOMPARE(hero->profit()->label(), QStringLiteral("PROFIT"));
        // A new figure counts again from 0.
        addSale(local(2026, 3, 11, 10, 0, 0), {{"p1", 1, 3000, 0}});
        QTRY_COMPARE(hero->revenue()->value(), 15000.0);
        // The value jumps to the new total while the shown figure starts again, so right after the
        // change it still lies below 15000.
        QVERIFY(hero->revenue()->shown() < 15000.0);
        QTRY_COMPARE(hero->revenue()->shown(), 15000.0);
        click(hero->pressable());
        QTRY_COMPARE(router->location(), QStringLiteral("/analytics"));
    }

    // The revenue card's gradient drifts for as long as the home is open; its frames are spaced
    // out, so that the card and the figures on it are not painted sixty times a second.
    void theDriftingCardIsPaintedAtAnEasyPace()
    {
        addSale(local(2026, 3, 11, 9, 0, 0), {{"p1", 1, 12000, 7000}});
        loadStores({store()});
        AppRouter *router = showRouter({1280, 800});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        RevenueHeroCard *hero = home()->body()->heroCard();
        // Once the figure has counted up, only the drift paints it again.
        QTRY_COMPARE(hero->revenue()->shown(), 12000.0);
        // The phase is read only once the animation runs, so that the comparison at the end
        // measures real movement.
        QTRY_COMPARE(hero->drift()->state(), QAbstractAnimation::Running);
        const double phaseBefore = hero->drift()->currentValue().toDouble();
        // The counter lies over the gradient, so each repaint of the card behind it paints the
        // counter too. Watching the counter therefore measures the costly part.
        const PaintCount paints(hero->revenue());
        QElapsedTimer clock;
        clock.start();
        constexpr int kFrames = 12;
        QTRY_VERIFY_WITH_TIMEOUT(paints.count >= kFrames, 10000);
        const qint64 spent = clock.elapsed();
        // Twelve frames at most one per kDriftFrameMs take eleven gaps at least (with a little
        // room for the clocks' rounding); at sixty a second they would take under 200 ms.
        QVERIFY2(spent >= (kFrames - 2) * DashboardPieces::kDriftFrameMs,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.count).arg(spent)));
        // And the gradient did move meanwhile.
        QVERIFY(hero->drift()->currentValue().toDouble() != phaseBefore);
    }

    // Big takings in the narrow columns of the revenue card are drawn smaller, never cut.
    void bigFiguresShrinkToFitInsteadOfBeingCut_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("desktop 1280x800") << QSize(1280, 800);
        QTest::newRow("desktop 1024x768") << QSize(1024, 768);
        QTest::newRow("mobile 800x1000") << QSize(800, 1000);
    }

    void bigFiguresShrinkToFitInsteadOfBeingCut()
    {
        QFETCH(QSize, window);
        // Three pieces at a cost of 750,000 each: 3,750,000 - 2,250,000 gives the profit of
        // 1,500,000 looked for below.
        addSale(local(2026, 3, 11, 9, 0, 0), {{"p1", 3, 3750000, 750000}});
        loadStores({store()});
        AppRouter *router = showRouter(window);
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        RevenueHeroCard *hero = home()->body()->heroCard();
        AnimatedCounter *profit = hero->profit()->counter();
        QCOMPARE(profit->text(), QStringLiteral("1,500,000 FCFA"));
        QTRY_COMPARE(profit->shown(), 1500000.0);
        QTRY_VERIFY(profit->width() > 0);
        // The whole figure is drawn, at a smaller size where the column is narrow.
        QCOMPARE(profit->paintedText(), profit->text());
        // The scale may only shrink the text and must stop at the smallest readable size the
        // counter allows.
        QVERIFY(profit->fitScale() <= 1.0);
        QVERIFY(profit->fitScale() >= AnimatedCounter::minimumFit);
        QCOMPARE(hero->revenue()->paintedText(), QStringLiteral("3,750,000 FCFA"));
        shot(QStringLiteral("hero_big_figures_%1x%2").arg(window.width()).arg(window.height()));
    }

    void theLowStockList_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }

    void theLowStockList()
    {
        QFETCH(bool, french);
        // The last product has none left and the others have 3, so the list holds both kinds of
        // low stock: sold out and running low.
        for (int i = 0; i < 8; ++i)
            addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Product %1").arg(i), 100, i == 7 ? 0 : 3);
        // The most recently updated first: p7 (none left) then p6 ...
        for (int i = 0; i < 8; ++i)
            RawSql(db()).execute("UPDATE local_products SET updated_at = ? WHERE id = ?",
                                 {1'800'000'000 + i, QStringLiteral("p%1").arg(i)}, {"local_products"});
        loadStores({store()});
        AppRouter *router = showRouter({800, 1000}, french);
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        QCOMPARE(home()->cubit()->state().lowStockProducts.size(), 5);
        // The page lists five rows while the count speaks of all eight.
        QCOMPARE(home()->cubit()->state().lowStockCount, 8);
        const QList<QWidget *> rows = home()->body()->lowStockRows();
        QCOMPARE(rows.size(), 5);
        auto stateOf = [](QWidget *row) { return row->findChild<QLabel *>(QStringLiteral("stockState")); };
        QCOMPARE(stateOf(rows[0])->text(),
                 french ? QStringLiteral("Rupture de stock") : QStringLiteral("Out of stock"));
        // The colour is checked together with the words: the failure colour for nothing left, the
        // warning colour for a few left.
        QCOMPARE(stateOf(rows[0])->palette().color(QPalette::WindowText), QColor::fromRgba(KivoColors::failure));
        QCOMPARE(rows[0]->findChild<StockIndicator *>()->status(), StockStatus::out);
        QCOMPARE(stateOf(rows[1])->text(), french ? QStringLiteral("3 restants") : QStringLiteral("3 left"));
        QCOMPARE(stateOf(rows[1])->palette().color(QPalette::WindowText), QColor::fromRgba(KivoColors::warning));
        QCOMPARE(rows[1]->findChild<StockIndicator *>()->status(), StockStatus::low);
        QVERIFY(!home()->body()->healthyStockCard());
        // "View All" opens the inventory.
        auto *link = home()
                         ->body()
                         ->findChild<QWidget *>(QStringLiteral("lowStockSection"))
                         ->findChild<KivoPressable *>(QStringLiteral("viewAllLink"));
        // The link was looked up inside the low-stock section, since another section of the page
        // could hold a link of the same name.
        QVERIFY(link);
        click(link);
        QTRY_COMPARE(router->location(), QStringLiteral("/inventory"));
    }

    void allStockHealthyAndNoTopProducts()
    {
        addProduct("rice", "Rice", 100, 50);
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        // Rice has 50 pieces, far above its threshold, so the list gives way to the card that says
        // all is well. Exactly one of the two is shown.
        QVERIFY(home()->body()->lowStockRows().isEmpty());
        QVERIFY(home()->body()->healthyStockCard());
        QVERIFY(home()->body()->noTopProductsCard());
        QCOMPARE(home()->body()->healthyStockCard()->findChild<QLabel *>()->text(),
                 QStringLiteral("All stock levels are healthy"));
        // No sale in the week; the one stocked product is in stock.
        QCOMPARE(home()->cubit()->state().healthScore(), 30);
    }

    void anErrorOffersRetry()
    {
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        // Renamed before the page is opened, so the very first count fails and the error replaces
        // the loading page directly.
        RawSql(db()).execute("ALTER TABLE local_sale_items RENAME TO items_held");
        loadStores({store()});
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::error);
        KivoEmptyState *error = home()->body()->errorView();
        QTRY_VERIFY(error && error->isVisible());
        QCOMPARE(error->titleLabel()->text(), QStringLiteral("Something went wrong"));
        QVERIFY(error->actionButton());
        // Retry rebinds; the holder still watches this store, so the view stays until the
        // store's data changes.
        click(error->actionButton());
        // What the press queued (a count after a zero-timer) has run: the error view stays.
        QVERIFY(waitQueuedRun());
        QCOMPARE(home()->body()->page(), DashboardBody::Page::error);
        RawSql(db()).execute("ALTER TABLE items_held RENAME TO local_sale_items");
        // The rename back was not announced to the watches, so this sale is what makes them
        // deliver. The new count then finds the lines again.
        addPlainSale(local(2026, 3, 11, 10, 0, 0), 500);
        QTRY_COMPARE(home()->body()->page(), DashboardBody::Page::figures);
        QCOMPARE(home()->cubit()->state().todayRevenue, 1500);
    }

    // A wide window is used: the home's columns take its width (up to their limit), and every
    // quick action is laid out whole, none cut off below the others.
    void aWideWindowIsUsedAndEveryQuickActionShows_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("2560x1440") << QSize(2560, 1440);
    }

    void aWideWindowIsUsedAndEveryQuickActionShows()
    {
        QFETCH(QSize, window);
        loadStores({store()});
        AppRouter *router = showRouter(window);
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        auto *frame = home()->body()->findChild<QWidget *>(QStringLiteral("dashboardFrame"));
        QVERIFY(frame);
        // The frame is limited in width and placed inside this page, so the page's width tells how
        // much room the frame could have used.
        QWidget *page = frame->parentWidget();
        QTRY_VERIFY(frame->width() > 0 && page->width() > 0);
        // The room is the page less 48 pixels, capped at the desktop limit. The check asks for 97
        // per cent of it, which leaves some slack for rounding and for a scroll bar.
        const int room = std::min(DashboardBody::kMaxDesktopWidth, page->width() - 48);
        QTRY_VERIFY2(frame->width() >= room * 0.97,
                     qPrintable(QStringLiteral("%1 of %2").arg(frame->width()).arg(page->width())));
        // Centred beyond the limit.
        QVERIFY(qAbs(frame->x() - (page->width() - frame->x() - frame->width())) <= 2);
        QuickActionsGrid *grid = home()->body()->quickActionsGrid();
        // The grid's height depends on its width, so the height it was given is compared with the
        // one it needs at that width. Too little would cut off the last row.
        QTRY_VERIFY(grid->height() >= grid->heightForWidth(grid->width()));
        // Brought into the frame's coordinates, since the grid may sit several widgets deep and
        // its own position refers to its parent.
        const QRect gridInFrame(grid->mapTo(frame, QPoint(0, 0)), grid->size());
        QVERIFY(frame->rect().contains(gridInFrame));
        for (const QString &route : pathsOf(grid->places())) {
            KivoPressable *tile = tileTo(grid, route);
            QVERIFY2(grid->rect().contains(tile->geometry()), qPrintable(route));
            QVERIFY2(fitsLabel(tile), qPrintable(route));
        }
        shot(QStringLiteral("home_wide_%1x%2").arg(window.width()).arg(window.height()));
    }

    void theQuickActionsGoOneARowInANarrowColumn()
    {
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        QuickActionsGrid *grid = home()->body()->quickActionsGrid();
        KivoPressable *first = tileTo(grid, QStringLiteral("/pos"));
        KivoPressable *second = tileTo(grid, QStringLiteral("/inventory"));
        QTRY_VERIFY(first->width() > 0 && grid->width() > 0);
        // The desktop's side column is too narrow for two tiles with their labels.
        QVERIFY2(grid->width() < 2 * 150 + 12, qPrintable(QString::number(grid->width())));
        QCOMPARE(first->width(), grid->width());
        QCOMPARE(second->x(), first->x());
        QVERIFY(second->y() > first->y());
        // Four actions under one another, so the grid is at least four tiles high.
        QVERIFY(grid->height() >= 4 * first->height());
        QVERIFY(fitsLabel(first));
    }

    // The tile's label is drawn whole: the face shows the full text in the width it has.
    static bool fitsLabel(KivoPressable *tile)
    {
        // The accessible name is the full label whatever the tile paints, so measuring it in the
        // tile's font tells whether the text fits. Having an argument, this helper is not run as a
        // test.
        const QString label = tile->accessibleName();
        const QFontMetrics metrics(tile->font());
        // icon, gaps and padding take about 60 px of a tile
        return metrics.horizontalAdvance(label) < tile->width() - 60;
    }

    void theQuickActionsOpenTheirRoutes()
    {
        loadStores({store()});
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        QuickActionsGrid *grid = home()->body()->quickActionsGrid();
        QCOMPARE(pathsOf(grid->places()), (QStringList{"/pos", "/inventory", "/analytics", "/ai-advisor"}));
        // Each tile is 2.4 times as wide as tall, up to a phone's height of 72.
        KivoPressable *first = tileTo(grid, QStringLiteral("/inventory"));
        QTRY_VERIFY(first->width() > 0);
        // A tile 144 wide is 60 high, while one 360 wide would be 150 and is held at 72. One pixel
        // is allowed for rounding.
        QVERIFY(qAbs(std::min(first->width() / 2.4, 72.0) - first->height()) <= 1.0);
        QCOMPARE(tileTo(grid, QStringLiteral("/ai-advisor"))->height(), first->height());
        // The grid is asked for again in each round, because the loop leaves the home and comes
        // back to it.
        for (const QString &route : {QStringLiteral("/inventory"), QStringLiteral("/ai-advisor")}) {
            click(tileTo(home()->body()->quickActionsGrid(), route));
            QTRY_COMPARE(router->location(), route);
            router->pop();
            QTRY_COMPARE(router->location(), QStringLiteral("/dashboard"));
        }
        click(home()->body()->storeWorthBanner()->pressable());
        QTRY_COMPARE(router->location(), QStringLiteral("/inventory/valuation"));
    }

    // ---- the More pages ---------------------------------------------------------------

    // On a narrow window each tile of the owner's More tab opens its page over the home, and
    // the way back returns to the More tab.
    void theOwnerMoreTilesLeadToTheirPages_data()
    {
        QTest::addColumn<QString>("path");
        // Each path is a data row, so one broken tile fails alone. The activity path names the
        // member signed in below.
        for (const char *path : {"/inventory", "/transactions", "/analytics", "/expenses", "/employees", "/customers",
                                 "/agent-orders", "/voice-intake", "/credits", "/change-iou/pending",
                                 "/employees/e9/activity", "/gamification", "/settings"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void theOwnerMoreTilesLeadToTheirPages()
    {
        QFETCH(QString, path);
        // An employee id is needed for the activity tile. The store itself is held as an owner, so
        // the tiles that need rights in the store are there as well.
        m_memberId = QStringLiteral("e9");
        m_memberRole = QStringLiteral("salesperson");
        loadStores({store()});
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home());
        DashboardScreen *screen = home();
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::more));
        QTRY_COMPARE(screen->currentPage(), screen->morePage());
        HomeMenuTile *tile = nullptr;
        QTRY_VERIFY((tile = tileTo(screen->morePage()->list(), path)));
        // The list can be longer than the window, and a tile scrolled out of view cannot be
        // pressed. The tile is brought into view first.
        screen->morePage()->list()->findChild<QScrollArea *>()->ensureWidgetVisible(tile);
        QTRY_VERIFY(tile->pressable()->isVisible());
        // Both presses and pops wait for the running transition, so that the next one meets a
        // router at rest.
        QTRY_VERIFY(!router->isTransitionRunning());
        click(tile->pressable());
        QTRY_COMPARE(router->location(), path);
        QTRY_VERIFY(router->currentScreen() != screen && router->currentScreen()->isVisible());
        QTRY_VERIFY(!router->isTransitionRunning());
        router->pop();
        QTRY_COMPARE(router->location(), QStringLiteral("/dashboard"));
        // The home stayed alive under the opened page, so the earlier pointer is still good and
        // still shows the More tab instead of starting again on the dashboard.
        QCOMPARE(screen->currentPage(), screen->morePage());
    }

    void ownerMoreEntries_data()
    {
        // Optional, because the last row has no store at all.
        QTest::addColumn<std::optional<StoreModel>>("current");
        QTest::addColumn<bool>("sellsPhones");
        QTest::addColumn<QString>("employeeId");
        QTest::addColumn<QStringList>("routes");
        const QStringList shared{"/transactions", "/analytics", "/expenses", "/employees", "/customers"};
        // The rows vary the business type, the right to swap and invoice, the phones and the
        // employee id, and compare the whole list in order. An entry that appears without its
        // reason, or moves, fails the row.
        QTest::newRow("retail owner") << std::optional<StoreModel>(store()) << false << QString()
                                      << QStringList{"/inventory",    "/transactions",       "/analytics",
                                                     "/expenses",     "/employees",          "/customers",
                                                     "/agent-orders", "/voice-intake",       "/invoices",
                                                     "/credits",      "/change-iou/pending", "/gamification",
                                                     "/settings"};
        QTest::newRow("service owner") << std::optional<StoreModel>(store(kStore, "owner", "service")) << false
                                       << QString()
                                       << QStringList{"/services",  "/jobs",     "/commissions",        "/transactions",
                                                      "/analytics", "/expenses", "/employees",          "/customers",
                                                      "/invoices",  "/credits",  "/change-iou/pending", "/gamification",
                                                      "/settings"};
        // A hybrid store gets the products' and the services' entries together. Swap shows because
        // the store sells phones and its owner may swap.
        QTest::newRow("hybrid owner selling phones, with an employee id")
            << std::optional<StoreModel>(store(kStore, "owner", "hybrid")) << true << QStringLiteral("e7")
            << QStringList{"/inventory",
                           "/services",
                           "/jobs",
                           "/commissions",
                           "/transactions",
                           "/analytics",
                           "/expenses",
                           "/employees",
                           "/customers",
                           "/agent-orders",
                           "/swap",
                           "/voice-intake",
                           "/invoices",
                           "/credits",
                           "/change-iou/pending",
                           "/employees/e7/activity",
                           "/gamification",
                           "/settings"};
        QTest::newRow("admin selling phones")
            << std::optional<StoreModel>(store(kStore, "admin")) << true << QString()
            << QStringList{"/inventory", "/transactions",       "/analytics",    "/expenses",     "/employees",
                           "/customers", "/agent-orders",       "/swap",         "/voice-intake", "/invoices",
                           "/credits",   "/change-iou/pending", "/gamification", "/settings"};
        // The rights of a salesperson come from the settings one by one: swap is granted and
        // shows, invoices are refused and are missing.
        QTest::newRow("salesperson with swap, without invoices")
            << std::optional<StoreModel>(
                   store(kStore, "salesperson", "retail", QJsonObject{{"can_swap", true}, {"can_invoice", false}}))
            << true << QStringLiteral("e1")
            << QStringList{"/inventory",    "/transactions", "/analytics",          "/expenses",
                           "/employees",    "/customers",    "/agent-orders",       "/swap",
                           "/voice-intake", "/credits",      "/change-iou/pending", "/employees/e1/activity",
                           "/gamification", "/settings"};
        // The number 1 is not the value true, so swap stays away even though the store sells
        // phones.
        QTest::newRow("salesperson with invoices, swap given as 1")
            << std::optional<StoreModel>(
                   store(kStore, "salesperson", "retail", QJsonObject{{"can_swap", 1}, {"can_invoice", true}}))
            << true << QString()
            << QStringList{"/inventory",          "/transactions", "/analytics",    "/expenses", "/employees",
                           "/customers",          "/agent-orders", "/voice-intake", "/invoices", "/credits",
                           "/change-iou/pending", "/gamification", "/settings"};
        // The owner has the right to swap, but with no phones to swap the entry is left out: both
        // conditions are needed.
        QTest::newRow("a store without phones shows no swap")
            << std::optional<StoreModel>(store()) << false << QString()
            << QStringList{"/inventory",          "/transactions", "/analytics",    "/expenses", "/employees",
                           "/customers",          "/agent-orders", "/voice-intake", "/invoices", "/credits",
                           "/change-iou/pending", "/gamification", "/settings"};
        QTest::newRow("an unknown role is granted nothing")
            << std::optional<StoreModel>(store(kStore, "cashier", "retail")) << true << QString()
            << QStringList{"/inventory", "/transactions",       "/analytics",    "/expenses",
                           "/employees", "/customers",          "/agent-orders", "/voice-intake",
                           "/credits",   "/change-iou/pending", "/gamification", "/settings"};
        // Without a store the menu falls back to that of a shop with products, and the entries
        // that need a right in a store are left out.
        QTest::newRow("no store: products yes, services no, nothing gated")
            << std::optional<StoreModel>() << false << QStringLiteral("e2")
            << QStringList{"/inventory",
                           "/transactions",
                           "/analytics",
                           "/expenses",
                           "/employees",
                           "/customers",
                           "/agent-orders",
                           "/voice-intake",
                           "/credits",
                           "/change-iou/pending",
                           "/employees/e2/activity",
                           "/gamification",
                           "/settings"};
        Q_UNUSED(shared);
    }

    void ownerMoreEntries()
    {
        QFETCH(std::optional<StoreModel>, current);
        QFETCH(bool, sellsPhones);
        QFETCH(QString, employeeId);
        QFETCH(QStringList, routes);
        OwnerMoreFacts facts;
        facts.sellsPhones = sellsPhones;
        // Left unset when the row gives no id, so the menu sees a missing employee and not one
        // with an empty id.
        if (!employeeId.isEmpty())
            facts.employeeId = employeeId;
        const DashboardStrings s(AppLocalizations::english());
        // The leading colons are needed: inside this class the plain name would find the test slot
        // of the same name and hide the function under test.
        QCOMPARE(routesOf(::ownerMoreEntries(current, facts, s)), routes);
    }

    void theOwnerMorePageFollowsTheStore()
    {
        // The first store sells phones (a unit of the built-in phones category), the second
        // does not.
        RawSql(db()).insertMap("product_attributes", {{"product_id", "phone-1"},
                                                      {"store_id", kStore},
                                                      {"category_id", "kivo.builtin.phones"},
                                                      {"attributes_json", "{}"},
                                                      {"updated_at", 1}});
        loadStores({store(), store(kOther, "owner", "retail", {}, "Boutique Deux")});
        const std::shared_ptr<Session> session =
            sessionFollowing(*m_stores, QStringLiteral("e9"), QStringLiteral("salesperson"));
        auto *page = new OwnerMorePage({shareGroup(m_db, &AppDatabase::stockLedger), session});
        showWindow(page, {800, 1000});
        // Whether the store sells phones is looked up in the database after the page is built, so
        // the entry arrives a little later.
        QTRY_VERIFY(pathsOf(page->routes()).contains(QStringLiteral("/swap")));
        QTRY_VERIFY(pathsOf(page->routes()).contains(QStringLiteral("/employees/e9/activity")));
        QCOMPARE(page->checkedStoreId().value_or(QString()), kStore);
        shot(QStringLiteral("owner-more-en"));
        // A switch: Swap stays until the new store's check says otherwise.
        QSignalSpy facts(page, &OwnerMorePage::factsChanged);
        awaitTask(m_stores->add(SwitchStore{kOther}));
        // The page notes for which store the check was made. Waiting for it tells a real answer
        // for the new store from the old answer still being shown.
        QTRY_COMPARE(page->checkedStoreId().value_or(QString()), kOther);
        QTRY_VERIFY(!pathsOf(page->routes()).contains(QStringLiteral("/swap")));
        QVERIFY(facts.size() >= 1);
        // A tap opens the route (nothing holds a router here: the signal says it).
        QSignalSpy opened(page->list(), &HomeMenuList::opened);
        click(tileTo(page->list(), QStringLiteral("/expenses"))->pressable());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(pathOf(opened.first().first()), QStringLiteral("/expenses"));

        // Another member: the activity tile is theirs; none for a member without an employee id.
        session->set(
            sessionIn(m_stores->state().currentStore(), QStringLiteral("e4"), QStringLiteral("salesperson"))->values());
        QTRY_VERIFY(pathsOf(page->routes()).contains(QStringLiteral("/employees/e4/activity")));
        QVERIFY(!pathsOf(page->routes()).contains(QStringLiteral("/employees/e9/activity")));
        // Set without the role of an employee, so the member has no employee id and the activity
        // entry goes away instead of pointing at the previous member.
        session->set(sessionIn(m_stores->state().currentStore(), QStringLiteral("owner-1"))->values());
        QTRY_VERIFY(!pathsOf(page->routes()).contains(QStringLiteral("/employees/e4/activity")));
    }

    void theSalespersonsMoreTab_data()
    {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<QStringList>("routes");
        // Transactions first and settings last, whatever the rights; the entries that need a right
        // come between them.
        const QString tx = QStringLiteral("/transactions"), st = QStringLiteral("/salesperson/settings");
        QTest::newRow("absent") << QJsonObject{} << QStringList{tx, st};
        // The three flags are three separate rights, and together they bring in all the entries of
        // this menu.
        QTest::newRow("all true") << QJsonObject{{"can_manage_inventory", true},
                                                 {"can_record_credit", true},
                                                 {"can_issue_iou", true}}
                                  << QStringList{tx, "/inventory", "/credits", "/change-iou/pending", st};
        // A flag has to be the JSON value true. The number 1 here and the text "true" in the next
        // row grant nothing.
        QTest::newRow("given as 1") << QJsonObject{{"can_manage_inventory", 1}, {"can_record_credit", 1}}
                                    << QStringList{tx, st};
        QTest::newRow("given as the text true")
            << QJsonObject{{"can_manage_inventory", "true"}, {"can_collect_credit", "true"}} << QStringList{tx, st};
        // Two flags can open the credits, recording them or collecting them, and one alone is
        // enough. The pending notes work the same way with issuing and settling.
        QTest::newRow("collecting alone shows the credits")
            << QJsonObject{{"can_collect_credit", true}} << QStringList{tx, "/credits", st};
        QTest::newRow("settling alone shows the pending notes")
            << QJsonObject{{"can_settle_iou", true}} << QStringList{tx, "/change-iou/pending", st};
        QTest::newRow("false") << QJsonObject{{"can_issue_iou", false}, {"can_manage_inventory", false}}
                               << QStringList{tx, st};
    }

    void theSalespersonsMoreTab()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(QStringList, routes);
        loadStores({store(kStore, "salesperson", "retail", settings)});
        auto *page = new SalespersonMorePage(sessionFollowing(*m_stores), std::make_shared<AppNavigator>());
        showWindow(page, {800, 1000});
        QCOMPARE(pathsOf(page->routes()), routes);
        // Without a current store only the two entries that need no right.
        QCOMPARE(routesOf(salespersonMoreEntries(std::nullopt, DashboardStrings(AppLocalizations::english()))),
                 (QStringList{"/transactions", "/salesperson/settings"}));
    }

    // ---- the owner home's frame -------------------------------------------------------

    void theStorePicker()
    {
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 1000);
        // A different amount for the second store, so the revenue shown after the switch proves
        // that the figures followed it.
        addPlainSale(local(2026, 3, 11, 9, 0, 0), 7000, kOther);
        loadStores({store(), store(kOther, "owner", "retail", {}, "Boutique Deux")});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->cubit()->state().hasFigures());
        DashboardScreen *screen = home();
        QCOMPARE(screen->appBar()->titleText(), QStringLiteral("Épicerie du Lac"));
        QList<KivoHapticKind> haptics;
        // The handler refers to the local list above, and cleanup removes it after the test.
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });

        // The current store: the sheet closes, nothing is switched.
        click(screen->appBar()->storeTitle());
        StorePickerSheet *picker = nullptr;
        // The sheet appears only after the press has been handled, so the pointer is fetched again
        // in each round of the wait and kept once the sheet is visible.
        QTRY_VERIFY((picker = screen->storePicker()) && picker->isVisible());
        QCOMPARE(picker->storeIds(), (QStringList{kStore, kOther}));
        QVERIFY(picker->rowShowsCheck(kStore));
        QVERIFY(!picker->rowShowsCheck(kOther));
        QVERIFY(picker->createRow());
        shot(QStringLiteral("store-picker"));
        QList<StoreState> states;
        // Connected after the stores were loaded, so the states that arrive belong to the switch
        // alone. For the current store there must be none.
        m_stores->connectState(this, [&states](const StoreState &s) { states << s; });
        // The rows have no height until the sheet has been laid out, and a press aimed at the
        // centre of an empty row would miss.
        QTRY_VERIFY(picker->row(kStore)->height() > 0);
        click(picker->row(kStore));
        QTRY_VERIFY(!screen->storePicker());
        QVERIFY(states.isEmpty());
        QCOMPARE(m_stores->state().currentStore()->id, kStore);

        // Another store: a spinner on it, the others faded and still, then the sheet closes and
        // the figures follow the new store.
        click(screen->appBar()->storeTitle());
        QTRY_VERIFY((picker = screen->storePicker()) && picker->isVisible());
        haptics.clear();
        QTRY_VERIFY(picker->row(kOther)->height() > 0);
        click(picker->row(kOther));
        QVERIFY(haptics.contains(KivoHapticKind::mediumImpact));
        QTRY_VERIFY(!screen->storePicker());
        QTRY_COMPARE(m_stores->state().currentStore()->id, kOther);
        // The bloc goes through a switching state before the loaded one. The picker's spinner
        // depends on this first state.
        QVERIFY(!states.isEmpty() && states.first().is<StoreSwitching>());
        QVERIFY(states.last().is<StoreLoaded>());
        QTRY_COMPARE(screen->cubit()->boundStoreId(), kOther);
        QTRY_COMPARE(screen->cubit()->state().todayRevenue, 7000);
        QCOMPARE(screen->appBar()->titleText(), QStringLiteral("Boutique Deux"));
        // One refresh for the new store: it is asked for by the switch, and the new binding must
        // not ask again.
        QCOMPARE(m_routed->refreshed.count(kOther), 1);

        // "Point of Sale" opens the sale screen.
        click(tileTo(screen->body()->quickActionsGrid(), QStringLiteral("/pos")));
        QTRY_COMPARE(router->location(), QStringLiteral("/pos"));
        PosScreen *pos = nullptr;
        QTRY_VERIFY((pos = qobject_cast<PosScreen *>(router->currentScreen())) && pos->isVisible());
        // The sale screen opened afterwards works on the store just chosen and not on the one the
        // home started with.
        QTRY_COMPARE(pos->storeId().value_or(QString()), kOther);
    }

    void whileSwitchingNothingInThePickerTakesTaps()
    {
        loadStores({store(), store(kOther, "owner", "retail", {}, "Boutique Deux")});
        auto *anchor = new QWidget;
        showWindow(anchor, {800, 1000});
        // The sheet is used here without a home, on a bare widget as its anchor, so nothing but
        // the sheet and the bloc reacts to the press.
        auto *sheet = new StorePickerSheet(sessionFollowing(*m_stores), m_stores.get(), anchor);
        sheet->open(anchor);
        QTRY_VERIFY(sheet->isVisible());
        // The bloc is between its two states of a switch.
        QCOMPARE(sheet->rowFade(kOther), 1.0);
        QSignalSpy created(sheet, &StorePickerSheet::createStoreRequested);
        QList<StoreState> states;
        m_stores->connectState(this, [&states](const StoreState &s) { states << s; });
        // The rows take their height once the sheet has risen.
        QTRY_VERIFY(sheet->row(kOther)->height() > 0);
        click(sheet->row(kOther));
        QTRY_VERIFY(!states.isEmpty());
        QVERIFY(states.first().is<StoreSwitching>());
        // The switch may already be over when this point is reached, and the state in between
        // cannot be held. The checks of the blocked rows apply only while it lasts; those after
        // the block hold either way.
        if (m_stores->state().is<StoreSwitching>()) {
            QCOMPARE(sheet->switchingTo().value_or(QString()), kOther);
            // The other row and the create row are both disabled, so a second choice cannot start
            // while the first is on its way.
            QVERIFY(!sheet->row(kStore)->isEnabled());
            QVERIFY(!sheet->createRow()->isEnabled());
            // The fade falls on the rows that wait and not on the one that was chosen, which shows
            // the spinner instead.
            QCOMPARE(sheet->rowFade(kStore), 0.4);
            QCOMPARE(sheet->rowFade(kOther), 1.0);
            QVERIFY(sheet->rowShowsSpinner(kOther));
            click(sheet->createRow());
            QCOMPARE(created.size(), 0);
        }
        QTRY_VERIFY(!sheet->switchingTo());
        QTRY_COMPARE(m_stores->state().currentStore()->id, kOther);
        // The press on the create row during the switch must not have been kept for later either.
        QCOMPARE(created.size(), 0);
    }

    void theCreateRowOpensTheStoreTypeStep()
    {
        loadStores({store()});
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->appBar()->storeTitle());
        // Pressing the store's name opens the picker even when there is only one store, since
        // creating another starts from there.
        click(home()->appBar()->storeTitle());
        StorePickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = home()->storePicker()) && picker->isVisible());
        // One store: its row with the check, and the create row.
        QCOMPARE(picker->storeIds(), QStringList{kStore});
        QVERIFY(picker->rowShowsCheck(kStore));
        QTRY_VERIFY(picker->createRow()->height() > 0);
        click(picker->createRow());
        QTRY_COMPARE(router->location(), QStringLiteral("/signup/store-type"));
        auto *placeholder = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(placeholder);
        // The next step has to know that a store is being added to an existing account; the token
        // and the address of a first sign-up are left empty.
        QCOMPARE(placeholder->valueAs<StoreTypeRoute>().isAddingNewStore, true);
        QCOMPARE(placeholder->valueAs<StoreTypeRoute>().setupToken, QString());
        QVERIFY(!placeholder->valueAs<StoreTypeRoute>().email);
    }

    void withoutAStoreTheTitleSaysDashboard()
    {
        // No stores are loaded in this test, so the session has no current store when the home
        // opens.
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home());
        QCOMPARE(home()->appBar()->titleText(), QStringLiteral("Dashboard"));
        QVERIFY(!home()->appBar()->storeTitle());
        // The screen binds after a zero-timer once shown: that has run, and asked nothing.
        QTRY_VERIFY(!router->isTransitionRunning());
        QVERIFY(waitQueuedRun());
        // Without a store there is nothing to bind to. The page stays in its loading state and
        // does not show zeros that would read as a day without sales.
        QVERIFY(home()->cubit()->state().isLoading);
        QCOMPARE(home()->body()->page(), DashboardBody::Page::loading);
        QVERIFY(m_routed->refreshed.isEmpty());
    }

    void theBellAndTheSettings()
    {
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home());
        // No notification was set up, so the bell has no dot.
        QVERIFY(!home()->appBar()->showsUnreadDot());
        click(home()->appBar()->bell());
        QTRY_COMPARE(router->location(), QStringLiteral("/notifications"));
        router->pop();
        QTRY_COMPARE(router->location(), QStringLiteral("/dashboard"));
        click(home()->appBar()->settingsButton());
        QTRY_COMPARE(router->location(), QStringLiteral("/settings"));
    }

    void thePointOfSaleTabKeepsTheTab()
    {
        loadStores({store()});
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->cubit()->state().hasFigures());
        DashboardScreen *screen = home();
        // Counted here so that the second refresh below can be told from the first.
        QCOMPARE(m_routed->refreshed.count(kStore), 1);
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::more));
        QTRY_COMPARE(screen->selectedTab(), DashboardScreen::moreTab);
        QCOMPARE(screen->currentPage(), screen->morePage());
        shot(QStringLiteral("owner-home-more-800x1000"));
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::pointOfSale));
        QTRY_COMPARE(router->location(), QStringLiteral("/pos"));
        // The sale screen is a route of its own and not a page of the home. The item of the bottom
        // bar opens it without moving the selected tab.
        QCOMPARE(screen->selectedTab(), DashboardScreen::moreTab);
        // Back from the sale screen: the store's refresh is asked for again.
        router->pop();
        QTRY_COMPARE(router->location(), QStringLiteral("/dashboard"));
        QTRY_COMPARE(m_routed->refreshed.count(kStore), 2);
        // "Dashboard" binds again to the same store: no new loading state.
        QSignalSpy changes(screen->cubit(), &StateHolderBase::stateChanged);
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::dashboard));
        QTRY_COMPARE(screen->selectedTab(), DashboardScreen::dashboardTab);
        QCOMPARE(screen->currentPage(), screen->body());
        // What the tab change queued (a binding, a count after a zero-timer) has run.
        QTRY_VERIFY(!router->isTransitionRunning());
        QVERIFY(waitQueuedRun());
        QCOMPARE(changes.size(), 0);
        QVERIFY(screen->cubit()->state().hasFigures());
    }

    // ---- the salesperson's home -------------------------------------------------------

    void theSalespersonsHome()
    {
        // One product in stock, so that the sale screen has a tile to tap.
        addProduct("rice", "Riz parfumé 5kg", 4000, 20);
        loadStores({store(kStore, "salesperson", "retail", QJsonObject{{"can_record_credit", true}})});
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/salesperson"));
        SalespersonDashboardScreen *screen = nullptr;
        QTRY_VERIFY((screen = qobject_cast<SalespersonDashboardScreen *>(router->currentScreen())) &&
                    screen->isVisible());
        auto *pos = qobject_cast<PosScreen *>(screen->saleScreen());
        QVERIFY(pos);
        // The catalogue is loaded in the background, and tapping a tile has an effect only once
        // the tiles are there.
        QTRY_VERIFY(!pos->isLoading());
        QVERIFY(screen->showsRail());
        QVERIFY(!screen->showsBottomBar());
        // The store's refresh was asked for once, after the first frame.
        QTRY_COMPARE(m_routed->refreshed, QStringList{kStore});
        // A product in the cart stays while the More tab shows.
        pos->onTileTapped(0);
        QTRY_COMPARE(pos->cart().lineCount(), 1);
        // Return in the sale's search (a scanner ends each code with it) stays in the sale
        // screen: the home presses none of the cart's buttons and opens no sheet.
        QLineEdit *search = nullptr;
        // The field is recognised by "search" in its own object name or in its parent's, in any
        // case, and must be visible. If several match, the last one found is used.
        for (QLineEdit *edit : pos->findChildren<QLineEdit *>())
            if (edit->isVisible() && (edit->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive) ||
                                      (edit->parentWidget() && edit->parentWidget()->objectName().contains(
                                                                   QLatin1String("search"), Qt::CaseInsensitive))))
                search = edit;
        QVERIFY(search);
        search->setFocus();
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("Riz"));
        QTest::keyClick(search, Qt::Key_Return);
        // Waiting until the window is at rest gives a sheet or a page wrongly opened by Return the
        // time to appear, so that the checks below can notice it.
        QVERIFY(waitAtRest(m_window.get()));
        QVERIFY(!KivoBottomSheet::current(m_window.get()));
        QCOMPARE(router->location(), QStringLiteral("/salesperson"));
        QCOMPARE(pos->cart().lineCount(), 1);
        // Escape in the search must not leave the home either.
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(waitAtRest(m_window.get()));
        QCOMPARE(router->location(), QStringLiteral("/salesperson"));
        search->clear();
        click(screen->rail()->destination(1));
        QTRY_COMPARE(screen->selectedTab(), SalespersonDashboardScreen::moreTab);
        QCOMPARE(screen->currentPage(), screen->morePage());
        QCOMPARE(pathsOf(screen->morePage()->routes()),
                 (QStringList{"/transactions", "/credits", "/salesperson/settings"}));
        // Narrower than 900: the bottom bar, with the same tab.
        m_window->resize(800, 1000);
        QTRY_VERIFY(screen->showsBottomBar());
        QVERIFY(!screen->showsRail());
        QCOMPARE(screen->selectedTab(), SalespersonDashboardScreen::moreTab);
        QCOMPARE(screen->bottomBar()->currentItem(), DesktopNavBottomBar::more);
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::pointOfSale));
        QTRY_COMPARE(screen->selectedTab(), SalespersonDashboardScreen::pointOfSaleTab);
        // The same object as before the resize and not a new screen, which is why its cart still
        // holds the line.
        QCOMPARE(screen->saleScreen(), pos);
        QCOMPARE(pos->cart().lineCount(), 1);
        // Embedded in the home the sale screen has nowhere to go back to. The button may be
        // missing or hidden, and either is accepted.
        QVERIFY(!pos->findChild<QWidget *>(QStringLiteral("posBack")) ||
                !pos->findChild<QWidget *>(QStringLiteral("posBack"))->isVisible());
        // A More tile opens its route over the home.
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::more));
        QTRY_COMPARE(screen->selectedTab(), SalespersonDashboardScreen::moreTab);
        click(tileTo(screen->morePage()->list(), QStringLiteral("/transactions"))->pressable());
        QTRY_COMPARE(router->location(), QStringLiteral("/transactions"));
        // The tab changes, the resize and the opened route caused no further refresh: the list
        // still holds the single one from the start.
        QCOMPARE(m_routed->refreshed, QStringList{kStore});
    }

    void noRefreshWithoutAStore()
    {
        AppRouter *router = showRouter({800, 1000});
        router->go(QStringLiteral("/salesperson"));
        QTRY_VERIFY(qobject_cast<SalespersonDashboardScreen *>(router->currentScreen()));
        // The screen asks for the refresh after a zero-timer once shown: that has run.
        QTRY_VERIFY(!router->isTransitionRunning());
        QVERIFY(waitQueuedRun());
        QVERIFY(m_routed->refreshed.isEmpty());
        auto *screen = qobject_cast<SalespersonDashboardScreen *>(router->currentScreen());
        // The home works without a store as well and offers the two entries that need no right.
        QCOMPARE(pathsOf(screen->morePage()->routes()), (QStringList{"/transactions", "/salesperson/settings"}));
    }

    // A first sign-in hands the store list over while the home is already shown: the store's
    // pull is asked for as soon as the store is known, once, and again for a store switched to.
    void theSalespersonsHomePullsTheStoreOnceItIsKnown()
    {
        AppRouter *router = showRouter({1024, 768});
        router->go(QStringLiteral("/salesperson"));
        SalespersonDashboardScreen *screen = nullptr;
        QTRY_VERIFY((screen = qobject_cast<SalespersonDashboardScreen *>(router->currentScreen())) &&
                    screen->isVisible());
        QVERIFY(m_routed->refreshed.isEmpty());
        loadStores({store(kStore, "salesperson"), store(kOther, "salesperson")});
        // The store became known after the home had opened, so the request follows the session and
        // not only the first frame.
        QTRY_COMPARE(m_routed->refreshed, QStringList{kStore});
        // The same store again (the list read once more) asks for nothing new.
        loadStores({store(kStore, "salesperson"), store(kOther, "salesperson")});
        // Compared without a wait, since loadStores returns after the bloc has finished.
        QCOMPARE(m_routed->refreshed, QStringList{kStore});
        awaitTask(m_stores->add(SwitchStore{kOther}));
        QTRY_COMPARE(m_routed->refreshed, (QStringList{kStore, kOther}));
    }

    // ---- the language ----------------------------------------------------------------

    // In French the homes read French (but for the words both languages share), and a
    // change of language with the home open redraws every text at once.
    void theHomesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("location");
        QTest::newRow("owner") << "owner"
                               << "/dashboard";
        QTest::newRow("salesperson") << "salesperson"
                                     << "/salesperson";
    }
    void theHomesFollowTheLanguage()
    {
        QFETCH(QString, role);
        QFETCH(QString, location);
        seedShop();
        loadStores({store(kStore, role)});
        // Words that are alike in both languages, along with the seeded names, which are never
        // translated. Leaving them out of the comparison keeps them from being reported as
        // English.
        const QStringList same{"Riz parfumé 5kg", "Huile 1L",      "Savon",    "Lait en poudre", "Épicerie du Lac",
                               "Douala",          "Notifications", "Services", "Transactions",   "Commissions"};
        // Opens the home in one language from nothing. The old window goes before the old Routed,
        // whose list its screens still refer to. It returns null on a timeout, because the QTRY
        // macros cannot be used in a function that returns a value.
        auto shown = [&](bool french) -> QWidget * {
            m_window.reset();
            m_routed.reset();
            AppRouter *router = showRouter({1280, 800}, french);
            router->go(location);
            if (!QTest::qWaitFor([router] { return router->currentScreen() && router->currentScreen()->isVisible(); },
                                 10000))
                return nullptr;
            // Only the owner's home has a page of figures to wait for. Texts read while it is
            // still loading would leave most of the page untested.
            if (home() &&
                !QTest::qWaitFor([this] { return home()->body()->page() == DashboardBody::Page::figures; }, 10000))
                return nullptr;
            return router->currentScreen();
        };
        QWidget *screen = shown(true);
        QVERIFY(screen);
        // Both homes are bare pages: no page app bar, their content is the page's body.
        auto *page = qobject_cast<KivoPage *>(screen);
        QVERIFY2(page, screen->metaObject()->className());
        QVERIFY(!page->appBar());
        QVERIFY(page->body() && page->body()->isVisibleTo(page));
        // The texts are kept as plain strings, since the widgets they came from are destroyed when
        // the English home is opened next.
        const QStringList french = visibleTexts(screen);
        screen = shown(false);
        QVERIFY(screen);
        const QStringList english = visibleTexts(screen);
        // Amounts are formatted by the store's currency, the brand is a name.
        QStringList shared = same;
        shared << QStringLiteral("Kivo");
        // Amounts end with the same currency in both languages, so those read from the English
        // page are added to the shared words.
        for (const QString &text : english)
            if (text.endsWith(QStringLiteral(" FCFA")))
                shared << text;
        const QStringList untranslated = englishLeftIn(french, english, shared);
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QStringLiteral(" | "))));
        // The home shown last is the English one, so the first letter is that of Monday.
        if (home())
            QCOMPARE(home()->body()->weekChart()->letter(0), QStringLiteral("M"));

        // The switch, with the home open: read at once, no wait.
        switchLanguage(m_window.get(), AppLocalizations::french());
        // Read right after the switch, without running the event loop: a text that is updated only
        // later would still be English here and be reported.
        const QStringList after = visibleTexts(m_routed->router->currentScreen());
        const QStringList leftBehind = textsLeftBehind(english, after, french);
        QVERIFY2(leftBehind.isEmpty(), qPrintable(leftBehind.join(QStringLiteral(" | "))));
        if (home()) {
            // The chart's letters are drawn and not held in labels, so they are compared one by
            // one and in the order of the week.
            const QStringList letters{"L", "M", "M", "J", "V", "S", "D"};
            for (int i = 0; i < 7; ++i)
                QCOMPARE(home()->body()->weekChart()->letter(i), letters.at(i));
        }
    }

    // ---- pictures of both homes ---------------------------------------------------------

    void homesInBothThemesAndLanguages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("french");
        // The four combinations of theme and language, each named after the ending of its
        // pictures.
        for (bool dark : {false, true})
            for (bool french : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(dark ? "dark" : "light", french ? "fr" : "en")))
                    << dark << french;
    }

    void homesInBothThemesAndLanguages()
    {
        QFETCH(bool, dark);
        QFETCH(bool, french);
        // Set before any widget is built, so that the screens take their colours from the chosen
        // theme from the start.
        AppTheme::setCurrentBrightness(dark ? KivoBrightness::dark : KivoBrightness::light);
        seedShop();
        const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light", french ? "fr" : "en");

        // The owner's home, desktop and narrow.
        loadStores({store()});
        AppRouter *router = showRouter({1024, 768}, french);
        router->go(QStringLiteral("/dashboard"));
        QTRY_VERIFY(home() && home()->body()->page() == DashboardBody::Page::figures);
        QVERIFY(AppTheme::isDark(home()) == dark);
        QCOMPARE(home()->sidebar()->currentPath(), QStringLiteral("/dashboard"));
        QCOMPARE(home()->body()->topProductRows().size(), 3);
        shot(QStringLiteral("owner-home-1024x768-") + suffix);
        // The same window is narrowed instead of opening a second one, so the picture shows a home
        // that changed its frame while open.
        m_window->resize(800, 1000);
        QTRY_VERIFY(home()->showsBottomBar());
        QCOMPARE(home()->bottomBar()->label(DesktopNavBottomBar::dashboard),
                 french ? QStringLiteral("Tableau de bord") : QStringLiteral("Dashboard"));
        shot(QStringLiteral("owner-home-800x1000-") + suffix);

        // The salesperson's home with its sale screen over the same catalogue.
        m_window.reset();
        // Second in order, as in cleanup: the screens that write to Routed are already gone with
        // the window.
        m_routed.reset();
        // The same bloc receives the store again with another role, so the database and its seeded
        // goods serve both homes.
        loadStores({store(kStore, "salesperson", "retail", QJsonObject{{"can_record_credit", true}})});
        router = showRouter({1024, 768}, french);
        router->go(QStringLiteral("/salesperson"));
        SalespersonDashboardScreen *screen = nullptr;
        QTRY_VERIFY((screen = qobject_cast<SalespersonDashboardScreen *>(router->currentScreen())) &&
                    screen->isVisible());
        auto *pos = qobject_cast<PosScreen *>(screen->saleScreen());
        QVERIFY(pos);
        QTRY_VERIFY(!pos->isLoading());
        QTRY_COMPARE(pos->catalogue().tiles().size(), 3); // the soap is out of stock
        pos->onTileTapped(0);
        QTRY_COMPARE(pos->cart().lineCount(), 1);
        shot(QStringLiteral("salesperson-home-1024x768-") + suffix);
        m_window->resize(800, 1000);
        QTRY_VERIFY(screen->showsBottomBar());
        click(screen->bottomBar()->pressable(DesktopNavBottomBar::more));
        QTRY_COMPARE(screen->selectedTab(), SalespersonDashboardScreen::moreTab);
        shot(QStringLiteral("salesperson-more-800x1000-") + suffix);
    }
};

// The moc file is included after this line because the class with Q_OBJECT is defined in a source
// file and not in a header, so its generated code has to be compiled here.
KIVO_TEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
