// The stock screens as pages of a window's router, over a real database file and kivo-backend,
// with motion on: each is a KivoPage, its way back leaves it, its title follows a language
// change, and on a wide window it keeps to the content width (or, bare, fills the page).
#include "app/routes/app_routes.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/router/app_router.h"
#include "core/router/navigator.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/sync/sync_test_support.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_page.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/product_edits.h"
#include "features/catalogue/data/product_image_upload.h"
#include "features/catalogue/data/product_save.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "features/catalogue/presentation/screens/add_product_screen.h"
#include "features/catalogue/presentation/screens/inventory_screen.h"
#include "features/catalogue/presentation/screens/product_detail_screen.h"
#include "features/catalogue/presentation/screens/stock_history_screens.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/presentation/category_strings.h"
#include "features/categories/presentation/screens/in_app_camera_screen.h"
#include "features/devices/data/barcode_frame_source.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/screens/imei_scan_screen.h"
#include "features/devices/presentation/swap_strings.h"
#include "support/fake_cameras.h"
#include "support/fakes.h"
#include "support/layout_checks.h"
#include "support/test_main.h"
#include "support/visible_texts.h"
#include "sync_store.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A scanner without a camera: it offers typed entry.
class NoScanCamera : public BarcodeFrameSource {
public:
    using BarcodeFrameSource::BarcodeFrameSource;
    // The answers are constants, so the scan screen finds no camera whatever hardware the machine
    // running the test has.
    bool available() const override { return false; }
    void start() override {}
    void stop() override {}
    bool running() const override { return false; }
    bool hasTorch() const override { return false; }
    void setTorch(bool) override {}
    bool torchOn() const override { return false; }
    void switchCamera() override {}
};

// The title a screen shows in a language (the camera has none: its text without a camera).
QString titleIn(const QString &screen, const AppLocalizations &l10n)
{
    // The names tested here are the ones in the "screen" column of eachScreenIsAPage_data() and in
    // open(); a new screen needs its entry in all three places.
    if (screen == QLatin1String("inventory"))
        return InventoryStrings(l10n).title();
    if (screen == QLatin1String("addProduct"))
        return InventoryStrings(l10n).addProductTitle();
    if (screen == QLatin1String("productDetail"))
        return ProductDetailStrings(l10n).title();
    if (screen == QLatin1String("stockHistory"))
        return ProductDetailStrings(l10n).remoteTitle();
    if (screen == QLatin1String("stockLedger"))
        return ProductDetailStrings(l10n).ledgerTitle();
    if (screen == QLatin1String("scanImei"))
        return DeviceIntakeStrings(l10n).scanTitle();
    // The fall-through: "camera", and also a name misspelt in the data table, ends here. open()
    // sends an unknown name to the camera in the same way, so a wrong name tests the camera again
    // rather than failing.
    return CategoryStrings(l10n).noCamera();
}

} // namespace

// Runs three checks over one table of screens. For each row init() builds a fresh environment,
// openPage() makes a window and a router and pushes the screen over the home, and the check then
// works on the page as a user would: by click, by language switch, by measuring. The window is a
// local of the test function, so it and its screens are gone before cleanup() releases what they
// use.
class TestInventoryPages : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // Some screens get a session built on a reference to this bloc, so it has to outlive the
    // window they are shown in.
    std::unique_ptr<StoreBloc> m_stores;
    std::shared_ptr<InventoryRepository> m_inventory;
    std::shared_ptr<ProductAttributesRepository> m_attributes;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<CategoryTemplateRepository> m_templates;
    std::shared_ptr<FakeCameras> m_cameras;
    std::shared_ptr<AppNavigator> m_navigator;

    QString store() const { return m_env->storeId(); }

    // Writes the product into the local database and returns the same product as a model. The
    // screens that read the database find the row, while the detail screen is handed the model
    // through its route, so the values set in the two halves have to stay equal. The id is fixed
    // at "p1": open() calls this once for each environment made by init().
    ProductModel product()
    {
        LocalProductsCompanion p;
        p.id = QStringLiteral("p1");
        p.storeId = store();
        p.customName = std::optional<QString>(QStringLiteral("Rice 5kg"));
        p.costPrice = 400;
        p.sellingPrice = 1000;
        p.quantity = 3;
        p.tracksStock = true;
        p.syncStatus = QStringLiteral("pending");
        m_env->db->stockLedger().insertProduct(p);
        ProductModel m;
        m.id = QStringLiteral("p1");
        m.storeId = store();
        m.customName = QStringLiteral("Rice 5kg");
        m.costPrice = 400;
        m.sellingPrice = 1000;
        m.quantity = 3;
        m.tracksStock = true;
        // A fixed moment rather than the current time, so what the detail screen is given does not
        // change from run to run. Only the model gets it; the row above sets no such time.
        m.updatedAt = QDateTime(QDate(2026, 12, 13), QTime(14, 20));
        return m;
    }

    // The factories capture this and read the members when the router builds a screen, not when
    // this function runs. init() must therefore have filled the members before a route is pushed,
    // and they must stay set as long as the window lives.
    AppScreens screens()
    {
        AppScreens s;
        s.inventory = [this](const ScreenArgs &) -> QWidget * {
            InventoryScreen::Dependencies deps;
            deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
            deps.merges = shareGroup(m_env->db, &AppDatabase::merges);
            deps.inventory = m_inventory;
            deps.units = m_units;
            // This session follows the store bloc, so it depends on init() having loaded the store
            // there; the add-product and stock-history screens take a session made from the bare
            // store id.
            deps.session = sessionFollowing(*m_stores);
            deps.navigator = m_navigator;
            return new InventoryScreen(deps);
        };
        s.addProduct = [this](const ScreenArgs &) -> QWidget * {
            AddProductScreen::Dependencies deps;
            deps.save = std::make_shared<ProductSave>(ProductSave::Dependencies{m_env->db, m_attributes, m_units, {}});
            deps.inventory = m_inventory;
            deps.imageUpload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
            deps.templates = m_templates;
            deps.session = sessionInStore(store());
            deps.navigator = m_navigator;
            return new AddProductScreen(deps);
        };
        s.productDetail = [this](const ScreenArgs &args) -> QWidget * {
            ProductDetailScreen::Dependencies deps;
            deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
            deps.categories = shareGroup(m_env->db, &AppDatabase::categories);
            deps.edits = std::make_shared<ProductEdits>(ProductEdits::Dependencies{m_env->db, {}});
            deps.inventory = m_inventory;
            deps.units = m_units;
            deps.attributes = m_attributes;
            deps.templates = m_templates;
            deps.session = sessionFollowing(*m_stores);
            deps.navigator = m_navigator;
            // The route value carries the whole product, the one open() pushed, so the screen has
            // something to show before it has read the database.
            return new ProductDetailScreen(deps, args.valueAs<ProductDetailRoute>().product);
        };
        // open() pushes "/inventory/p1/history" with a map that holds only the name. Both reach
        // this factory as one StockHistoryRoute, with the id out of the path and the name out of
        // the map.
        s.stockHistory = [this](const ScreenArgs &args) -> QWidget * {
            return new StockHistoryScreen({m_inventory, sessionInStore(store()), m_navigator},
                                          args.valueAs<StockHistoryRoute>().productId,
                                          args.valueAs<StockHistoryRoute>().productName);
        };
        s.stockLedger = [this](const ScreenArgs &args) -> QWidget * {
            return new StockLedgerScreen({shareGroup(m_env->db, &AppDatabase::stockLedger), m_navigator},
                                         args.valueAs<StockLedgerRoute>().productId,
                                         args.valueAs<StockLedgerRoute>().storeId,
                                         args.valueAs<StockLedgerRoute>().productName);
        };
        s.scanImei = [this](const ScreenArgs &) -> QWidget * {
            ImeiScanScreen::Dependencies deps;
            // A function rather than a ready object: the screen calls it with the parent it wants
            // and receives ownership of the result.
            deps.frameSource = [](QObject *parent) { return std::make_unique<NoScanCamera>(parent); };
            deps.navigator = m_navigator;
            return new ImeiScanScreen(std::move(deps));
        };
        return s;
    }

    // Opens `screen` over a placeholder home in `router`, and waits until it is in place.
    QWidget *open(AppRouter *router, const QString &screen)
    {
        // The home goes in first so that the screen has a page under it. That makes the depth 2
        // once the screen is up, and gives the way back somewhere to land.
        router->go(QStringLiteral("/dashboard"));
        // Inserted before the push, for whichever screen is asked for, so the row is already there
        // when a screen first reads the database.
        const ProductModel p = product();
        if (screen == QLatin1String("inventory"))
            router->push(QStringLiteral("/inventory"));
        else if (screen == QLatin1String("addProduct"))
            router->push(QStringLiteral("/add-product"));
        else if (screen == QLatin1String("productDetail"))
            router->push(QStringLiteral("/product-detail"), QVariant::fromValue(ProductDetailRoute{p}));
        else if (screen == QLatin1String("stockHistory"))
            router->push(QStringLiteral("/inventory/p1/history"),
                         QVariantMap{{QStringLiteral("productName"), QStringLiteral("Rice 5kg")}});
        else if (screen == QLatin1String("stockLedger"))
            router->push(QStringLiteral("/stock-history"),
                         QVariantMap{{QStringLiteral("productId"), p.id},
                                     {QStringLiteral("storeId"), store()},
                                     {QStringLiteral("productName"), p.displayName(QStringLiteral("en"))}});
        else if (screen == QLatin1String("scanImei"))
            router->push(QStringLiteral("/scan-imei"));
        else
            router->pushScreen(QStringLiteral("InAppCameraScreen"), [this, router](const ScreenArgs &) -> QWidget * {
                // The callback lives in the camera screen and may be called late; the guarded
                // pointer turns null when the router is deleted, where a plain one would dangle.
                // This screen gets no navigator, so the callback is what pops it.
                QPointer<AppRouter> r = router;
                return new InAppCameraScreen({m_cameras, [r](std::optional<QString>) {
                                                  if (r)
                                                      r->pop();
                                              }});
            });
        // The router's state has to be checked in full: with motion on, the new screen can already
        // be current while it is still sliding in, and a click or a measurement taken then would
        // hit a moving page. After ten seconds the wait gives up and the caller gets nullptr.
        const bool placed = QTest::qWaitFor(
            [router] {
                return router->depth() == 2 && router->currentScreen() && router->currentScreen()->isVisible() &&
                       !router->isTransitionRunning();
            },
            10000);
        return placed ? router->currentScreen() : nullptr;
    }

    // The widget is held by value and owns the router through its layout, so the pointer needs no
    // delete and is valid exactly as long as the window.
    struct Window {
        QWidget widget;
        AppRouter *router = nullptr;
    };
    // Fills a window passed by reference because QVERIFY contains a bare return and so fits only
    // in a function returning void.
    void makeWindow(Window &w, QSize size)
    {
        w.widget.resize(size);
        auto *layout = new QVBoxLayout(&w.widget);
        // Without this the style's default margins would make the page narrower than the window
        // asked for.
        layout->setContentsMargins(0, 0, 0, 0);
        w.router = new AppRouter({appRoutes(screens()), [](const QString &) { return std::optional<QString>(); }});
        layout->addWidget(w.router);
        w.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
    }

private slots:
    // The provider is static, not part of the per-row environment, so clearing it once before the
    // first test is enough.
    void initTestCase() { KivoCurrency::setCurrentCodeProvider({}); }

    void init()
    {
        // The environment comes first: its database, API client and storage are handed to nearly
        // everything built below.
        m_env = std::make_unique<SyncEnv>();
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage);
        // The id must be the environment's own store id, because the product is inserted under it
        // and the sessions have to point at the same store.
        StoreModel s;
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.role = QStringLiteral("owner");
        // Awaited so that the store is loaded before a screen takes its session from the bloc.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{s}}));
        m_inventory = std::make_shared<InventoryRepository>(m_env->api);
        m_attributes = std::make_shared<ProductAttributesRepository>(*m_env->db);
        m_units =
            std::make_shared<ProductUnitRepository>(m_env->db, std::make_shared<DevicePassportRepository>(m_env->db));
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_env->db);
        m_cameras = std::make_shared<FakeCameras>(); // none listed
        m_navigator = std::make_shared<AppNavigator>();
    }

    // A window of `size` with `screen` opened over the home; the screen as a page, or nullptr
    // when it did not open or is not a page.
    KivoPage *openPage(Window &w, const QString &screen, QSize size)
    {
        // This function stands among the private slots, but Qt Test does not run it as a test,
        // since it takes arguments. A nullptr from open() passes through qobject_cast unchanged,
        // so the caller has a single check for both failures.
        makeWindow(w, size);
        return qobject_cast<KivoPage *>(open(w.router, screen));
    }

    void cleanup()
    {
        // Draining comes first, while the objects that requests may report to still exist. The
        // resets then go in the reverse order of init(), with the environment last: the attribute
        // and template repositories are built from a reference to its database.
        kivoDrainRequests();
        m_navigator.reset();
        m_cameras.reset();
        m_templates.reset();
        m_units.reset();
        m_attributes.reset();
        m_inventory.reset();
        m_stores.reset();
        m_env.reset();
    }

    // The other two tests call this function for their rows as well, so a screen added here is
    // also checked for its title and its width.
    void eachScreenIsAPage_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("bare");
        // The objectName of the control that leaves a bare page; a page with an app bar
        // leaves through the bar's back button.
        QTest::addColumn<QString>("leaveControl");
        QTest::newRow("the product list") << "inventory" << false << "";
        QTest::newRow("the add-product form") << "addProduct" << false << "";
        QTest::newRow("the product detail") << "productDetail" << false << "";
        QTest::newRow("the server's stock history") << "stockHistory" << false << "";
        QTest::newRow("the device's stock ledger") << "stockLedger" << false << "";
        QTest::newRow("the IMEI scanner") << "scanImei" << true << "scanBack";
        QTest::newRow("the in-app camera") << "camera" << true << "cameraClose";
    }

    // The page's way back pops it and the page under it shows again.
    void eachScreenIsAPage()
    {
        QFETCH(QString, screen);
        QFETCH(bool, bare);
        QFETCH(QString, leaveControl);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        // Ties the table to the page: a screen that gains or loses its app bar fails here until
        // its row is changed.
        QCOMPARE(page->appBar() == nullptr, bare);
        QWidget *leave = bare ? page->findChild<QWidget *>(leaveControl) : page->backButton();
        QVERIFY(leave);
        QTRY_VERIFY(leave->isVisible());
        // A real mouse event at the control's centre, so the test covers the whole way from the
        // click to the pop instead of calling the router itself.
        QTest::mouseClick(leave, Qt::LeftButton, Qt::NoModifier, leave->rect().center());
        // Retried, since the pop does not have to be finished when the click returns. A depth of 1
        // means that only the home is left.
        QTRY_COMPARE(w.router->depth(), 1);
        QCOMPARE(w.router->location(), QStringLiteral("/dashboard"));
    }

    void itsTitleFollowsTheLanguage_data() { eachScreenIsAPage_data(); }

    // On a language change the title reads in the new language, shown once on the page.
    void itsTitleFollowsTheLanguage()
    {
        QFETCH(QString, screen);
        QFETCH(bool, bare);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        const QString english = titleIn(screen, AppLocalizations::english());
        const QString french = titleIn(screen, AppLocalizations::french());
        // Exactly one: a title that is not there gives 0, and one drawn both in the bar and in the
        // body gives 2; both fail.
        QTRY_COMPARE(visibleTexts(page).count(english), 1);
        if (!bare)
            QCOMPARE(page->titleLabel()->text(), english);
        // Switched on the window, not on the page, so the page has to pick the change up from the
        // widget above it.
        switchLanguage(&w.widget, AppLocalizations::french());
        QTRY_COMPARE(visibleTexts(page).count(french), 1);
        // No retry is needed, because the French title is known to be up by now and the English
        // one must have gone with the same change. The check relies on the two wordings being
        // different.
        QCOMPARE(visibleTexts(page).count(english), 0);
        if (!bare)
            QCOMPARE(page->titleLabel()->text(), french);
        // Back to English, which shows that the change works both ways and leaves the language as
        // the next row expects it.
        switchLanguage(&w.widget, AppLocalizations::english());
        QTRY_COMPARE(visibleTexts(page).count(english), 1);
    }

    void itKeepsToTheContentWidth_data() { eachScreenIsAPage_data(); }

    // On a wide window the app bar and the body keep to the content width, centred; a bare
    // page's body (the camera, the scanner) fills the page.
    void itKeepsToTheContentWidth()
    {
        QFETCH(QString, screen);
        QFETCH(bool, bare);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(1920, 1080));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QVERIFY(page->body());
        // Guards the test itself: on a page no wider than the limit, a body that merely fills the
        // page would pass for one that keeps to the content width.
        QVERIFY(page->width() > KivoPage::kMaxContentWidth + 100);
        if (bare) {
            // geometry() is relative to the parent and rect() starts at 0,0, so the two are equal
            // only when the body starts at its parent's corner and is as large as the page.
            QTRY_COMPARE(page->body()->geometry(), page->rect());
            return;
        }
        // offCentre() returns a description of what is wrong, and an empty text when the part
        // fits. It is called a second time for the message, so a failure reports the geometry as
        // it was at the end of the wait.
        for (QWidget *part : {page->appBar(), page->body()})
            QTRY_VERIFY2(layoutchecks::offCentre(part, page, KivoPage::kMaxContentWidth).isEmpty(),
                         qPrintable(layoutchecks::offCentre(part, page, KivoPage::kMaxContentWidth)));
    }
};

KIVO_TEST_MAIN(TestInventoryPages)
#include "tst_inventory_pages.moc"
