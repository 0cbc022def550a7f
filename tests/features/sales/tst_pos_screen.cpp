// The sale screen as a real widget under the offscreen platform, on a real local database
// file: the catalogue, adding to the cart, the cart panel and the discount sheet.
#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"
#include "app/screens/pos_screen_data.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/sync_status_cubit.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_animated_money.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/catalogue/presentation/quantity_sheet.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/pos_catalogue_model.h"
#include "features/sales/presentation/pos_sheets.h"
#include "features/sales/presentation/pos_widgets.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/missing_glyphs.h"
#include "support/screenshot_dir.h"
#include "support/sidebar_items.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The store id the helpers file their rows under. open() by default opens a session in a store
// with this same id, which is why rows added before it show on the screen. holdOnUnpaidInvoice()
// and addUnit() have no parameter for another store; addProduct() does.
const QString kStore = QStringLiteral("store-1");

// Builds the store the screen is opened in. The role, business type and id decide what a test
// sees: the role and permissions drive the discount rights, the business type drives products,
// services or both, and the id decides which catalogue and which kept cart belong to the screen.
StoreModel store(const QString &role = QStringLiteral("owner"), const QJsonObject &permissions = {},
                 const QString &businessType = QStringLiteral("retail"), const QString &id = kStore)
{
    StoreModel s;
    s.id = id;
    s.name = QStringLiteral("Chez Awa");
    s.role = role;
    s.businessType = businessType;
    // Permissions are copied for a salesperson and dropped for other roles, so a row that passes
    // an owner with permissions tests the owner's own rights, not those permissions.
    if (role == QLatin1String("salesperson"))
        s.employeeSettings = permissions;
    return s;
}

} // namespace

// Qt Test runs init(), one slot and cleanup() for each data row, and feeds a slot named X from
// X_data. A slot first writes its rows to the database, then calls open() or openFramed(), then
// acts on m_screen and checks both the screen's state and its widgets. Rows written after opening
// test that the screen follows the database by itself.
class TestPosScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the database file. It is declared before m_db, so even without cleanup() members are
    // destroyed in reverse order and the database goes before its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the unit repository and with the dependencies handed to the screen. The file is
    // let go when the last owner is gone, which sets the order in cleanup().
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
    // Owns the screen made by open() through Qt's parent link. Tests that use openFramed() leave
    // it null, because their window lives in the FramedPos they hold.
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<Session> m_session; // the current store and the member of the open screen
    // Not owning: the screen belongs to its window. It is set by open() or by the route builder in
    // openFramed(), and must not be used once that window is gone; closeScreen() sets it back to
    // null.
    PosScreen *m_screen = nullptr;
    // Null unless a test makes one before open(), which passes the bare pointer on to the screen.
    // The screen must therefore be destroyed first, as cleanup() does.
    std::unique_ptr<SyncStatusCubit> m_syncStatus;
    std::unique_ptr<ConnectivityCubit> m_connectivity;
    // What the screen's refresh of the store's data brings, and how often it was asked for.
    std::function<void()> m_storeRefreshBrings;
    int m_storeRefreshes = 0;

    // Stands in for the download of the store's data. The count rises and the rows are written in
    // one go, with no suspension between, so whoever awaits the task finds the new rows already in
    // the database.
    QCoro::Task<> refreshTheStore(QString)
    {
        ++m_storeRefreshes;
        if (m_storeRefreshBrings)
            m_storeRefreshBrings();
        // Makes the function a coroutine. Without it the body would be a plain function that has
        // to return a task object itself.
        co_return;
    }

    // Adds one catalogue row through the stock ledger. With tracks set to false, the product stays
    // on sale at a quantity of 0; without a minPrice it has no floor, which for discounts means no
    // room at all rather than unlimited room.
    void addProduct(const QString &id, const QString &name, qint64 price, qint64 quantity, bool tracks = true,
                    std::optional<qint64> minPrice = std::nullopt, const QString &category = {},
                    const QString &storeId = kStore)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = storeId;
        p.customName = std::optional<QString>(name);
        // Whole-number division: a price of 1005 gives a cost of 502.
        p.costPrice = price / 2;
        p.sellingPrice = price;
        p.quantity = quantity;
        p.tracksStock = tracks;
        p.minPrice = minPrice;
        // An empty category leaves the column unset rather than storing an empty text.
        if (!category.isEmpty())
            p.category = std::optional<QString>(category);
        p.syncStatus = QStringLiteral("synced");
        m_db->stockLedger().insertProduct(p);
    }

    // Reserves stock the way an invoice awaiting payment does: one unpaid invoice with a single
    // item line. The product's own quantity is not touched, so 5 in stock with 2 held stays 5 in
    // the table while the screen offers 3. Giving a unit id holds that very piece instead of a
    // mere count.
    void holdOnUnpaidInvoice(const QString &productId, qint64 quantity, const std::optional<QString> &unitId = {})
    {
        // Static, so the number keeps rising across the tests of the run and two holds in one test
        // get different keys: inv-1 with its item inv-1_1, then inv-2 with inv-2_1.
        static int n = 0;
        const QString id = QStringLiteral("inv-%1").arg(++n);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        RawSql(*m_db).insertMap(QStringLiteral("invoices"), {{"id", id},
                                                             {"store_id", kStore},
                                                             {"number", QStringLiteral("INV-%1").arg(n)},
                                                             {"status", "unpaid"},
                                                             {"issued_at", now},
                                                             {"updated_at", now}});
        QVariantMap item{{"id", id + "_1"},     {"invoice_id", id},     {"product_id", productId},
                         {"item_name", "Held"}, {"quantity", quantity}, {"unit_price", 100}};
        // Left out when no unit is given, so the hold counts against the product as a whole.
        if (unitId)
            item.insert(QStringLiteral("unit_id"), *unitId);
        RawSql(*m_db).insertMap(QStringLiteral("invoice_items"), item);
    }

    // Adds one piece of a product sold unit by unit. The variant text serves as both key and
    // label, so pieces given the same text fall into one tile and the text is what the cart line
    // shows when the piece has no IMEI.
    void addUnit(const QString &id, const QString &productId, const QString &variant, qint64 price,
                 const QString &imei = {})
    {
        ProductUnit u;
        u.id = id;
        u.productId = productId;
        u.storeId = kStore;
        // An IMEI changes the name of the cart line: 356789012345678 makes it end in its last six
        // digits, 345678, while a piece without one is named after its variant, such as 256GB.
        if (!imei.isEmpty())
            u.imei = imei;
        u.variantKey = variant;
        u.variantLabel = variant;
        u.sellingPrice = price;
        u.costPrice = price / 2;
        u.createdAt = QDateTime::currentDateTime();
        m_units->save(u);
    }

    // Opens the screen alone in a window and returns once its products are loaded. Rows meant to
    // be there from the start must be written before the call. A second call replaces the earlier
    // window, and with it the earlier screen.
    PosScreen *open(const StoreModel &s = store(), bool french = false, QSize size = {1280, 800})
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        // Given to the window before the screen is built, so the texts the screen sets while it is
        // constructed are already in the wanted language.
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        // No margins: the screen is exactly as large as the window, so the sizes in the tests are
        // the sizes the layout decides on.
        layout->setContentsMargins(0, 0, 0, 0);
        // Kept as a member so that a test can change the store behind a screen that is already
        // open, with switchStore().
        m_session = sessionIn(s);
        PosScreen::Dependencies deps = posScreenData(m_db, m_units);
        deps.session = m_session;
        // Null in the tests that make no cubits; these are bare pointers, with no share in their
        // lifetime.
        deps.syncStatus = m_syncStatus.get();
        deps.connectivity = m_connectivity.get();
        deps.refreshStore = [this](QString storeId) { return refreshTheStore(std::move(storeId)); };
        m_screen = new PosScreen(deps, true, m_window.get());
        layout->addWidget(m_screen);
        m_window->show();
        // Runs the event loop until loading ends, for 5 seconds at most. A timeout is a warning
        // because QVERIFY returns nothing and so cannot be used in a function that returns a
        // pointer; the calling test then fails on its own checks.
        if (!QTest::qWaitFor([this] { return !m_screen->isLoading(); }, 5000))
            qWarning("the screen did not finish loading");
        // The unit counts and reservations are read right after the product list, in a call
        // queued behind it: the posted calls run here.
        QCoreApplication::processEvents();
        return m_screen;
    }

    // Deletes the window, and with it the screen, before clearing the pointer. Calling it with no
    // window open does no harm, which matters because cleanup() runs it after framed tests too.
    void closeScreen()
    {
        m_window.reset();
        m_screen = nullptr;
    }

    // Finds the tile of a product by scanning the catalogue in its present order. Group -1 is the
    // plain tile of a product; 0, 1 and so on are the variant tiles of one sold by the unit. The
    // result is also the row in the grid's model. It is -1 when the product is not offered, and
    // must be looked up again once the stock or the search has changed.
    int tileOf(const QString &productId, int group = -1) const
    {
        const auto &tiles = m_screen->catalogue().tiles();
        for (int i = 0; i < tiles.size(); ++i)
            if (m_screen->catalogue().productOf(tiles[i]).id == productId && tiles[i].group == group)
                return i;
        return -1;
    }

    // The open sheet as the wanted type. Null both when no sheet is open and when another kind is,
    // so a single QVERIFY on the result covers both.
    template <class T> T *sheet() const { return qobject_cast<T *>(m_screen->openSheet()); }

    // The window owns the router and the chrome, so the two bare pointers hold for as long as a
    // test keeps this struct, or less if the router moves to another page.
    struct FramedPos {
        std::unique_ptr<QWidget> window;
        AppRouter *router = nullptr;
        DesktopChrome *chrome = nullptr;
    };
    // The sale screen at "/pos" in a router of its own, in the frame of the destinations.
    FramedPos openFramed(QSize size, bool french)
    {
        FramedPos f;
        f.window = std::make_unique<QWidget>();
        f.window->resize(size);
        AppLocalizations::provide(f.window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(f.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        AppScreens screens;
        // Called by the route whenever it needs a sale screen. Storing the result in m_screen lets
        // tests reach a screen they did not build, including a second one made after leaving and
        // coming back. The session is a new one each time and m_session is left alone, so
        // switchStore() on m_session does not reach these screens.
        screens.pos = [this](const ScreenArgs &) -> QWidget * {
            PosScreen::Dependencies deps = posScreenData(m_db, m_units);
            deps.session = sessionIn(store());
            // Built without a parent: it is returned to the route, which places it in the page.
            auto *screen = new PosScreen(deps, false);
            m_screen = screen;
            return screen;
        };
        f.router = new AppRouter({appRoutes(screens), [](const QString &) { return std::optional<QString>(); },
                                  sidebarFollowing(sessionIn(store()), f.window.get())},
                                 f.window.get());
        layout->addWidget(f.router);
        f.window->show();
        if (!QTest::qWaitForWindowExposed(f.window.get()))
            qWarning("the window was not exposed");
        f.router->go(QStringLiteral("/pos"));
        // The page of the router is the frame and the sale screen sits inside it. The cast gives
        // null if another kind of page is shown.
        f.chrome = qobject_cast<DesktopChrome *>(f.router->currentPage());
        // The route builder may not have run yet, so the pointer is tested before it is used. It
        // starts out null because cleanup() cleared it after the test before.
        if (!QTest::qWaitFor([this] { return m_screen && !m_screen->isLoading(); }, 5000))
            qWarning("the screen did not finish loading");
        QCoreApplication::processEvents(); // the unit counts and reservations queued behind the list
        return f;
    }

    // Saves what `window` shows as screenshots/<name> in the build folder.
    static void saveShot(QWidget *window, const QString &name)
    {
        // Beside the test binary, whatever directory the tests are started from. A failed save
        // fails the test, but QVERIFY returns from this helper alone and the caller runs on.
        const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(dir);
        QVERIFY(window->grab().save(QDir(dir).filePath(name)));
    }
    // Puts the size and language in the name, as in pos-800x600-fr-cart.png, so that the data rows
    // of one test do not overwrite each other's pictures.
    static void saveShot(QWidget *window, QSize size, bool french, const QString &what)
    {
        saveShot(window, QStringLiteral("pos-%1x%2-%3-%4.png")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(french ? QStringLiteral("fr") : QStringLiteral("en"), what));
    }

    // Counted before and after a sheet opens: an equal number shows that the sheet made no
    // top-level window of its own.
    static int visibleWindows()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                ++n;
        return n;
    }

private slots:
    // Gives each test an empty store: new boxes, a new directory and a new database file. What
    // outlives a screen, namely the kept cart and the theme, is put back as well, so that no test
    // depends on the one before.
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(QStringLiteral("app_cache"));
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_shared<AppDatabase>(m_dir->filePath(QStringLiteral("kivo_app.sqlite")));
        m_units = std::make_shared<ProductUnitRepository>(m_db, std::make_shared<DevicePassportRepository>(m_db));
        // The cart is kept outside the screen so that it can come back for the same store. Since
        // the tests nearly all use store-1, a cart left by one test would turn up in the next
        // without this.
        PosScreen::clearCartCache();
        // The theme is shared by the whole process. A test that stops on a failed check never
        // reaches its own line putting it back, so it is set here.
        AppTheme::setCurrentBrightness(KivoBrightness::light);
        m_storeRefreshBrings = {};
        m_storeRefreshes = 0;
    }

    // Runs after a failed test as well. The order matters: the screen goes first because it holds
    // bare pointers to the cubits, then the cubits, then the repository that shares the database,
    // then the database, and last the directory with its file.
    void cleanup()
    {
        closeScreen();
        m_syncStatus.reset();
        m_connectivity.reset();
        // Several tests turn the animations on explicitly. The override is global, so it is
        // removed here for the next test.
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        m_units.reset();
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // Leaving every store says so in the screen's language.
    void withoutAStoreTheScreenSaysSo_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << false << "No store selected";
        QTest::newRow("fr") << true << "Aucune boutique sélectionnée";
    }
    void withoutAStoreTheScreenSaysSo()
    {
        QFETCH(bool, french);
        QFETCH(QString, message);
        open(store(), french);
        // The store is taken away while the screen is open, so the message has to come from the
        // screen following its session, not from how it was opened.
        switchStore(*m_session, std::nullopt);
        QTRY_COMPARE(m_screen->errorMessage(), std::optional<QString>(message));
    }

    // A catalogue the database cannot give says so in the screen's own words and language,
    // never with the database's text.
    void anUnreadableCatalogueIsWordedNotShownRaw_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << false << "Something went wrong.\nPlease try again.";
        QTest::newRow("fr") << true << "Une erreur s'est produite.\nVeuillez réessayer.";
    }
    void anUnreadableCatalogueIsWordedNotShownRaw()
    {
        QFETCH(bool, french);
        QFETCH(QString, message);
        addProduct(QStringLiteral("p1"), QStringLiteral("Savon"), 500, 3);
        // Renaming the table makes the reading of the catalogue fail while the database itself
        // stays open and intact.
        RawSql(*m_db).execute(QStringLiteral("ALTER TABLE local_products RENAME TO products_elsewhere"));
        // Loading has to end on a failure too; otherwise open() would wait its full 5 seconds and
        // print a warning.
        open(store(), french);
        QTRY_COMPARE(m_screen->errorMessage(), std::optional<QString>(message));
        auto *shown = m_screen->findChild<QLabel *>(QStringLiteral("errorText"));
        QVERIFY(shown);
        QTRY_COMPARE(shown->text(), message);
        // The database's own error would name the missing table, local_products, so this word
        // gives away a raw text. Neither of the two expected messages contains it.
        QVERIFY(!shown->text().contains(QStringLiteral("products"), Qt::CaseInsensitive));
    }

    // The numbers come from the three products of the test: 5 in stock less 2 held leaves 3, and
    // the untracked product stands at 0.
    void catalogueOffersSellableStock_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("untrackedLeft");
        QTest::newRow("en") << false << "3 pieces left"
                            << "2 held for invoices"
                            << "0 kg left";
        QTest::newRow("fr") << true << "3 pièces restantes"
                            << "2 réservés pour des factures"
                            << "0 kg restant"; // French counts 0 in the singular
    }
    // Covers the three cases that decide whether a tile exists: tracked with none left is hidden,
    // untracked is shown even at 0, and tracked with some held is shown with what remains. The
    // texts are asked of the tile's painter directly, so no pixels are read here.
    void catalogueOffersSellableStock()
    {
        QFETCH(bool, french);
        QFETCH(QString, left);
        QFETCH(QString, held);
        QFETCH(QString, untrackedLeft);
        addProduct(QStringLiteral("gone"), QStringLiteral("Tracked, none left"), 500, 0, true);
        addProduct(QStringLiteral("loose"), QStringLiteral("Rice"), 800, 0, false);
        // addProduct() has no parameter for the unit of measure, so it is written into the row
        // afterwards, before the screen reads it.
        RawSql(*m_db).updateMap(QStringLiteral("local_products"), {{"unit", "kg"}}, QStringLiteral("id = ?"),
                                {"loose"});
        addProduct(QStringLiteral("five"), QStringLiteral("Soap"), 300, 5, true);
        holdOnUnpaidInvoice(QStringLiteral("five"), 2);
        open(store(), french);
        // Reservations are read after the product list, so the tile may for a moment show all 5.
        // The texts are compared once the 2 held are known.
        QTRY_COMPARE(m_screen->catalogue().reservedFor(QStringLiteral("five")), 2);
        QCOMPARE(tileOf(QStringLiteral("gone")), -1);
        QVERIFY(tileOf(QStringLiteral("loose")) >= 0);
        const auto &cat = m_screen->catalogue();
        const auto five = cat.tiles()[tileOf(QStringLiteral("five"))];
        QCOMPARE(PosTileDelegate::leftText(cat, five, french), left);
        QCOMPARE(PosTileDelegate::heldText(cat, five, french), held);
        const auto loose = cat.tiles()[tileOf(QStringLiteral("loose"))];
        QCOMPARE(PosTileDelegate::leftText(cat, loose, french), untrackedLeft);
        QVERIFY(PosTileDelegate::heldText(cat, loose, french).isEmpty());
        // Two rows for three products: the tracked one with none left has no tile.
        QCOMPARE(m_screen->grid()->model()->rowCount(), 2);
    }

    void theHeldLineShowsWhole_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en 1280x800") << false << QSize(1280, 800);
        QTest::newRow("fr 1280x800") << true << QSize(1280, 800);
        QTest::newRow("fr 800x600") << true << QSize(800, 600);
    }

    // The line saying how many are held for invoices shows whole on its tile: on two lines
    // where the tile is too narrow for it on one (its ink, in violet, spans two lines).
    void theHeldLineShowsWhole()
    {
        // Reads the tile as pixels, since the line is painted and is not a widget whose size could
        // be asked. It finds the first and last row with violet ink, works out from the font
        // whether the text needs two lines, and compares the height of the ink with that.
        QFETCH(bool, french);
        QFETCH(QSize, size);
        addProduct(QStringLiteral("five"), QStringLiteral("Soap"), 300, 5, true);
        holdOnUnpaidInvoice(QStringLiteral("five"), 2);
        open(store(), french, size);
        QTRY_COMPARE(m_screen->catalogue().reservedFor(QStringLiteral("five")), 2);
        const int row = tileOf(QStringLiteral("five"));
        QVERIFY(row >= 0);
        PosCatalogueView *grid = m_screen->grid();
        QTRY_VERIFY(grid->isVisible());
        // A tile still moving or fading would be caught at the wrong place or in a paler colour.
        QVERIFY(waitAtRest(m_window.get()));
        const QRect tile = grid->visualRect(grid->model()->index(row, 0));
        QVERIFY(!tile.isEmpty());
        const QImage picture = grid->viewport()->grab(tile).toImage();
        QVERIFY(picture.save(QDir(buildScreenshotDir(QStringLiteral("look")))
                                 .filePath(QStringLiteral("held-line-%1-%2.png")
                                               .arg(french ? QStringLiteral("fr") : QStringLiteral("en"))
                                               .arg(size.width()))));
        // The rows of the tile with violet ink, and how the text needs to be laid.
        const QColor violet = QColor::fromRgba(KivoColors::violet);
        // Both stay -1 when no row has violet ink, which the check after the loop reports as the
        // line not showing.
        int top = -1, bottom = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The distance is the sum of the differences in red, green and blue, out of a
                // possible 765. Below 60 lets slightly blended edges of the letters count while
                // leaving other colours of the tile out.
                if (std::abs(c.red() - violet.red()) + std::abs(c.green() - violet.green()) +
                        std::abs(c.blue() - violet.blue()) <
                    60) {
                    // The first row found fixes the top; each later one moves the bottom down. One
                    // match settles a row, hence the break.
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        QVERIFY2(top >= 0, "the held line shows");
        // Must stay the same font as the tile uses for this line, 12 pixels high; with another
        // size the expected number of lines would be worked out wrongly.
        QFont small = grid->font();
        small.setPixelSize(12);
        const QFontMetricsF metrics(small);
        const QString text =
            PosTileDelegate::heldText(m_screen->catalogue(), m_screen->catalogue().tiles()[row], french);
        // The tile's room for a line: its card less the card's own padding.
        const double room = tile.width() - 11 - 24;
        const bool twoLines = metrics.horizontalAdvance(text) > room;
        // Guards the test itself: if the text or the tile changed so that this case fitted on one
        // line, the wrapping would no longer be tested, and this says so.
        if (french && size.width() == 800)
            QVERIFY2(twoLines, "the narrow French tile shows the fault");
        // Both rows are counted, so ink from row 40 to row 51 is 12 high.
        const int inkHeight = bottom - top + 1;
        // With a line spacing of 15, two lines must give more than 18 pixels of ink and one line
        // at most 15. The gap between the limits keeps tall letters on a single line from passing
        // for two.
        if (twoLines)
            QVERIFY2(inkHeight > metrics.lineSpacing() * 1.2,
                     qPrintable(QStringLiteral("%1 px of ink").arg(inkHeight)));
        else
            QVERIFY2(inkHeight <= metrics.lineSpacing(), qPrintable(QStringLiteral("%1 px of ink").arg(inkHeight)));
    }

    // The only piece is sold behind the screen's back, by a movement of -1 written to the
    // database. Nothing is called on the screen, so the tile disappears only if the screen watches
    // the stock.
    void stockChangesReachTheGrid()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 1, true);
        open();
        QCOMPARE(m_screen->catalogue().tileCount(), 1);
        m_db->stockLedger().recordStockMovement(-1, QStringLiteral("m1"), QStringLiteral("a"), QStringLiteral("sale"),
                                                std::nullopt, kStore);
        QTRY_COMPARE(m_screen->catalogue().tileCount(), 0);
        // An empty catalogue and an empty search have different texts; this is the one for no
        // stock. searchMatchesNameOrCategory checks the other.
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("emptyText"))->text(),
                 QStringLiteral("No products in stock"));
    }

    void searchMatchesNameOrCategory()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Green Tea"), 500, 4, true, std::nullopt,
                   QStringLiteral("Beverages"));
        addProduct(QStringLiteral("b"), QStringLiteral("Soap"), 300, 4, true, std::nullopt, QStringLiteral("Hygiene"));
        open();
        auto *field = m_screen->findChild<QLineEdit *>(QStringLiteral("searchField"));
        // The spaces and capitals are deliberate: the search has to trim and ignore case, and
        // "BEVER" is found in the category Beverages, not in the name Green Tea. The results are
        // compared without waiting, so the filter must act on each key.
        QTest::keyClicks(field, QStringLiteral(" BEVER "));
        QCOMPARE(m_screen->catalogue().tileCount(), 1);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("zzz"));
        QCOMPARE(m_screen->catalogue().tileCount(), 0);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("emptyText"))->text(),
                 QStringLiteral("No products match"));
        field->clear();
        QCOMPARE(m_screen->catalogue().tileCount(), 2);
    }

    // Follows a product with pieces in two variants: two of 128GB and one of 256GB give two tiles.
    // What a tap does depends on how many pieces the variant has left: several ask which one, a
    // single one goes in directly.
    void variantTilesAndUnitPicking()
    {
        addProduct(QStringLiteral("ph"), QStringLiteral("Phone X"), 90000, 0, true);
        addUnit(QStringLiteral("u1"), QStringLiteral("ph"), QStringLiteral("128GB"), 85000,
                QStringLiteral("356789012345678"));
        addUnit(QStringLiteral("u2"), QStringLiteral("ph"), QStringLiteral("128GB"), 86000);
        addUnit(QStringLiteral("u3"), QStringLiteral("ph"), QStringLiteral("256GB"), 99000);
        // Brings the product's quantity to the number of its pieces, 3; it was added with 0.
        RawSql(*m_db).updateMap(QStringLiteral("local_products"), {{"quantity", 3}}, QStringLiteral("id = ?"), {"ph"});
        open();
        QTRY_COMPARE(m_screen->catalogue().tileCount(), 2);
        const int first = tileOf(QStringLiteral("ph"), 0);
        QVERIFY(first >= 0);
        // Two pieces in the first variant: the picker asks which one.
        m_screen->onTileTapped(first);
        auto *picker = sheet<UnitPickerSheet>();
        QVERIFY(picker);
        QCOMPARE(picker->units().size(), 2);
        // Its phone marks and close button come from the icon font, never a missing-glyph box.
        QTRY_VERIFY(picker->isVisible());
        QCOMPARE(MissingGlyphs::in(picker->window()), QStringList());
        // Chosen by id, since the order of the two pieces in the picker is not what is being
        // tested.
        picker->choose(picker->units()[0].id == QLatin1String("u1") ? 0 : 1);
        QTRY_COMPARE(m_screen->cart().lineCount(), 1);
        // The line is named after the IMEI's last six digits and takes the price of the piece,
        // 85000, not the 90000 of the product.
        QCOMPARE(m_screen->cart().items()[0].name, QStringLiteral("Phone X · 345678"));
        QCOMPARE(m_screen->cart().items()[0].unitPrice, 85000);
        // One piece in the second: added at once; a second tap adds nothing.
        const int second = tileOf(QStringLiteral("ph"), 1);
        // The second tap finds the one piece of this variant already in the cart. A piece is a
        // single object, so its line can never rise above 1.
        m_screen->onTileTapped(second);
        m_screen->onTileTapped(second);
        QCOMPARE(m_screen->cart().lineCount(), 2);
        QCOMPARE(m_screen->cart().items()[1].name, QStringLiteral("Phone X · 256GB"));
        QCOMPARE(m_screen->cart().items()[1].maxQuantity, 1);
    }

    // A product whose category template sells it unit by unit is never sold without a unit:
    // with none known on this device the screen says so and offers to refresh the store's
    // data; a refresh that brings a unit goes on with it, one that brings none says so.
    void aProductSoldByTheUnitWithNoKnownUnitAsksToRefresh_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<bool>("refreshBringsAUnit");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("afterRefresh"); // the snack bar, or empty
        QTest::newRow("en, a unit comes") << false << true
                                          << "Galaxy A15 is sold unit by unit, and no unit of it is known on this "
                                             "device yet. Refresh to bring in the store's latest stock."
                                          << "";
        QTest::newRow("fr, none comes")
            << true << false
            << "Galaxy A15 se vend à l'unité, et aucune unité n'en est encore connue sur cet appareil. Actualisez "
               "pour récupérer le dernier stock de la boutique."
            << "Toujours aucune unité de Galaxy A15 en stock sur cet appareil.";
    }
    // The product says 3 in stock but has no piece recorded, so there is nothing definite to sell.
    // The test answers the question twice, first with Cancel and then with Refresh, and the data
    // row decides whether the refresh brings a piece.
    void aProductSoldByTheUnitWithNoKnownUnitAsksToRefresh()
    {
        QFETCH(bool, french);
        QFETCH(bool, refreshBringsAUnit);
        QFETCH(QString, question);
        QFETCH(QString, afterRefresh);
        addProduct(QStringLiteral("ph"), QStringLiteral("Galaxy A15"), 90000, 3, true);
        // Files the product under the built-in phones category, whose template is what makes it
        // sold by the unit. Without this it would be an ordinary product and the tap would add a
        // plain line.
        m_db->categories().saveProductAttributes({}, QString::fromLatin1(BuiltInCategoryIds::phones),
                                                 QStringLiteral("ph"), kStore);
        // Stored now but run only when the screen asks for the refresh, so the piece is unknown at
        // the first and second tap.
        if (refreshBringsAUnit)
            m_storeRefreshBrings = [this] {
                addUnit(QStringLiteral("u1"), QStringLiteral("ph"), QStringLiteral("128GB"), 88000,
                        QStringLiteral("356789012345678"));
            };
        open(store(), french);
        QTRY_VERIFY(tileOf(QStringLiteral("ph")) >= 0);
        m_screen->onTileTapped(tileOf(QStringLiteral("ph")));
        QCOMPARE(m_screen->cart().lineCount(), 0);
        KivoConfirmDialog *ask = nullptr;
        // The assignment is part of the waited condition, so the pointer is fetched again at each
        // try and ends up at the dialog now shown.
        QTRY_VERIFY((ask = m_screen->noUnitQuestion()) && ask->isVisible());
        QCOMPARE(ask->messageLabel()->text(), question);
        QCOMPARE(ask->confirmButton()->text(), french ? QStringLiteral("Actualiser") : QStringLiteral("Refresh"));
        // Cancelled: nothing sold, nothing asked of the server.
        ask->cancelButton()->click();
        // The dialog has to be gone before the second tap; otherwise the next wait could find the
        // old question and take it for the new one.
        QTRY_VERIFY(!m_screen->noUnitQuestion());
        QCOMPARE(m_screen->cart().lineCount(), 0);
        QCOMPARE(m_storeRefreshes, 0);
        // Refreshed.
        m_screen->onTileTapped(tileOf(QStringLiteral("ph")));
        // Fetched afresh: the first dialog was closed, and its pointer must not be used again.
        QTRY_VERIFY((ask = m_screen->noUnitQuestion()) && ask->isVisible());
        ask->confirmButton()->click();
        QTRY_COMPARE(m_storeRefreshes, 1);
        if (refreshBringsAUnit) {
            // The sale goes on without another tap: the one piece that arrived is in the cart at
            // its own price of 88000.
            QTRY_COMPARE(m_screen->cart().lineCount(), 1);
            QCOMPARE(m_screen->cart().items()[0].unitId, std::optional<QString>(QStringLiteral("u1")));
            QCOMPARE(m_screen->cart().items()[0].unitPrice, 88000);
        } else {
            KivoSnackBarHost *snacks = KivoSnackBarHost::of(m_window.get());
            QTRY_VERIFY(snacks->current());
            QCOMPARE(snacks->current()->message(), afterRefresh);
            QCOMPARE(m_screen->cart().lineCount(), 0);
            // The question is not put a second time when the refresh brought nothing; the snack
            // bar is the answer.
            QTRY_VERIFY(!m_screen->noUnitQuestion());
        }
    }

    // The first tap on a fresh screen, before it read the store's units, sells a product whose
    // category's template sells it unit by unit as it always does: the one free unit goes in
    // as its own line, several open the picker; never a plain line of the product.
    void theFirstTapOnAFreshScreenSellsAUnit_data()
    {
        QTest::addColumn<int>("units");
        QTest::newRow("one unit") << 1;
        QTest::newRow("two units") << 2;
    }
    // Builds the window by hand instead of calling open(), because open() waits for the loading
    // and then runs the queued reading of the units, which would step over the very moment under
    // test.
    void theFirstTapOnAFreshScreenSellsAUnit()
    {
        QFETCH(int, units);
        addProduct(QStringLiteral("ph"), QStringLiteral("Galaxy A15"), 90000, units, true);
        m_db->categories().saveProductAttributes({}, QString::fromLatin1(BuiltInCategoryIds::phones),
                                                 QStringLiteral("ph"), kStore);
        addUnit(QStringLiteral("u1"), QStringLiteral("ph"), QStringLiteral("128GB"), 88000,
                QStringLiteral("356789012345678"));
        if (units == 2)
            addUnit(QStringLiteral("u2"), QStringLiteral("ph"), QStringLiteral("128GB"), 89000,
                    QStringLiteral("356789012340000"));
        // The tap comes as soon as the tiles are shown, before anything queued behind them ran.
        bool tapped = false;
        // Called both from the screen's signal and directly. The flag makes the click happen once,
        // and an empty catalogue leaves the flag unset for a later call. QVERIFY inside it returns
        // from the lambda alone, not from the test.
        const auto tapFirstTile = [this, &tapped] {
            if (tapped || m_screen->catalogue().tileCount() == 0)
                return;
            tapped = true;
            PosCatalogueView *grid = m_screen->grid();
            const QRect tile = grid->visualRect(grid->model()->index(0, 0));
            QVERIFY(tile.isValid());
            // A real click on the viewport, 20 pixels inside the tile's corner, so that it goes
            // through the grid as a user's would.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tile.topLeft() + QPoint(20, 20));
        };
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 800);
        AppLocalizations::provide(m_window.get(), AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_session = sessionIn(store());
        PosScreen::Dependencies deps = posScreenData(m_db, m_units);
        deps.session = m_session;
        m_screen = new PosScreen(deps, true, m_window.get());
        layout->addWidget(m_screen);
        // Connected before the window is shown, so that the first announcement of the products is
        // not missed.
        connect(m_screen, &PosScreen::productsShown, m_screen, tapFirstTile);
        m_window->show();
        // In case the tiles were already there before the connection was made; if they are not,
        // this does nothing and the signal brings the tap.
        tapFirstTile();
        QTRY_VERIFY(tapped);
        // A line without a unit id would mean that the tap treated the phone as an ordinary
        // product because its pieces were not read yet.
        for (const CartItem &line : m_screen->cart().items())
            QVERIFY2(line.unitId, qPrintable(QStringLiteral("a plain line: ") + line.name));
        if (units == 1) {
            QCOMPARE(m_screen->cart().lineCount(), 1);
            QCOMPARE(m_screen->cart().items()[0].unitId, std::optional<QString>(QStringLiteral("u1")));
            QCOMPARE(m_screen->cart().items()[0].name, QStringLiteral("Galaxy A15 \u00B7 345678"));
        } else {
            QCOMPARE(m_screen->cart().lineCount(), 0);
            auto *picker = sheet<UnitPickerSheet>();
            QVERIFY(picker);
            QCOMPARE(picker->units().size(), 2);
            picker->choose(picker->units()[0].id == QLatin1String("u2") ? 0 : 1);
            QTRY_COMPARE(m_screen->cart().lineCount(), 1);
            QCOMPARE(m_screen->cart().items()[0].unitId, std::optional<QString>(QStringLiteral("u2")));
        }
        QVERIFY(!m_screen->noUnitQuestion());
    }

    // Two pieces in two variants, one of them held by an unpaid invoice: the tile of the held
    // variant disappears, which leaves tile 0 for the free piece. A hold that merely lowered the
    // count could still offer the wrong piece, so the id of the piece sold is checked.
    void reservedPieceIsNotOffered()
    {
        addProduct(QStringLiteral("ph"), QStringLiteral("Phone X"), 90000, 2, true);
        addUnit(QStringLiteral("u1"), QStringLiteral("ph"), QStringLiteral("128GB"), 85000);
        addUnit(QStringLiteral("u2"), QStringLiteral("ph"), QStringLiteral("256GB"), 99000);
        holdOnUnpaidInvoice(QStringLiteral("ph"), 1, QStringLiteral("u2"));
        open();
        QTRY_VERIFY(m_screen->catalogue().reservedFor(QStringLiteral("ph")) == 1);
        QCOMPARE(m_screen->catalogue().tileCount(), 1);
        m_screen->onTileTapped(0);
        QCOMPARE(m_screen->cart().lineCount(), 1);
        QVERIFY(m_screen->cart().items()[0].unitId == QStringLiteral("u1"));
    }

    void storeModes_data()
    {
        QTest::addColumn<QString>("businessType");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QString>("mode");
        QTest::newRow("retail") << "retail" << false << "products";
        QTest::newRow("service") << "service" << false << "services";
        QTest::newRow("hybrid") << "hybrid" << true << "products";
    }
    // The business type alone decides what is offered: the same product and the same service are
    // in the database for all three rows.
    void storeModes()
    {
        QFETCH(QString, businessType);
        QFETCH(bool, toggle);
        QFETCH(QString, mode);
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 4);
        // The price of 0 is what makes the service ask for its price when it is added.
        RawSql(*m_db).insertMap(
            QStringLiteral("local_services"),
            {{"id", "svc1"}, {"store_id", kStore}, {"name", "Screen repair"}, {"price", 0}, {"is_active", 1}});
        open(store(QStringLiteral("owner"), {}, businessType));
        // isVisibleTo() asks whether the toggle itself was hidden, independent of whether the
        // window is on display.
        QCOMPARE(m_screen->findChild<QWidget *>(QStringLiteral("modeToggle"))->isVisibleTo(m_screen), toggle);
        QCOMPARE(m_screen->mode(), mode);
        // The retail store has no services to show although the row svc1 exists for it.
        QCOMPARE(m_screen->services().isEmpty(), businessType == QLatin1String("retail"));
        if (businessType != QLatin1String("retail")) {
            // A service without a price asks for one; only an amount above 0 is taken.
            m_screen->addServiceToCart(m_screen->services().first());
            auto *dialog = sheet<ServicePriceDialog>();
            QVERIFY(dialog);
            // Refused, so the dialog stays open and takes the next amount; a dialog that closed
            // here would fail the following check.
            dialog->submit(QStringLiteral("0"));
            QVERIFY(dialog->isVisible());
            dialog->submit(QStringLiteral("2500"));
            QTRY_COMPARE(m_screen->cart().lineCount(), 1);
            QCOMPARE(m_screen->cart().items()[0].unitPrice, 2500);
            QVERIFY(m_screen->cart().items()[0].isService());
        }
    }

    // Three in stock less one held leaves two to sell, so the third tap changes nothing and the
    // plus button is off. The quantity is then brought down to 1 and the minus button removes the
    // line, which empties and closes the cart.
    void tapsStopAtSellableStockAndMinusRemoves()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 3);
        holdOnUnpaidInvoice(QStringLiteral("a"), 1);
        open();
        QTRY_COMPARE(m_screen->catalogue().reservedFor(QStringLiteral("a")), 1);
        for (int i = 0; i < 3; ++i)
            m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        QCOMPARE(m_screen->cart().items()[0].quantity, 2);
        QVERIFY(m_screen->cartOpen());
        auto *plus = m_screen->findChild<QWidget *>(QStringLiteral("cartLine_0"))->findChild<QPushButton *>("plus");
        QVERIFY(!plus->isEnabled());
        m_screen->updateQty(0, 1);
        QCOMPARE(m_screen->cart().items()[0].quantity, 1);
        // Queued work runs first and the line's widget is looked up anew, so the click does not
        // land on a button that belonged to the line before its change.
        QCoreApplication::processEvents();
        auto *minus = m_screen->findChild<QWidget *>(QStringLiteral("cartLine_0"))->findChild<QPushButton *>("minus");
        QTest::mouseClick(minus, Qt::LeftButton);
        QVERIFY(m_screen->cart().isEmpty());
        QVERIFY(!m_screen->cartOpen());
        // The panel closes; the counter's column stays, empty.
        QCOMPARE(m_screen->findChild<QWidget *>(QStringLiteral("cartPanel"))->isVisibleTo(m_screen),
                 m_screen->cartIsColumn());
    }

    // The limit is 10 in stock less 4 held, which is 6. The tap puts 1 in the cart and the sheet
    // starts from that 1, so the +5 chip reaches exactly 6 and the plus button turns off. The cart
    // changes only on Apply.
    void pillOpensQuantitySheetBoundedByStockLessHeld()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 10);
        holdOnUnpaidInvoice(QStringLiteral("a"), 4);
        open();
        QTRY_COMPARE(m_screen->catalogue().reservedFor(QStringLiteral("a")), 4);
        m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        m_screen->onPillTapped(tileOf(QStringLiteral("a")));
        auto *qty = sheet<QuantitySheet>();
        QVERIFY(qty);
        QCOMPARE(qty->value(), 1);
        QCOMPARE(qty->maximum(), 6);
        qty->findChild<QPushButton *>(QStringLiteral("chip_+5"))->click();
        QCOMPARE(qty->value(), 6);
        QVERIFY(!qty->findChild<QPushButton *>(QStringLiteral("plus"))->isEnabled());
        qty->findChild<QPushButton *>(QStringLiteral("apply"))->click();
        QTRY_COMPARE(m_screen->cart().items()[0].quantity, 6);
    }

    // Tries the sheet by itself, with a callback in place of the cart. The callback gets the
    // quantity on confirming and no value on dismissing, so the caller hears of both endings.
    void quantitySheetTyping()
    {
        open();
        QuantitySheet *sheet = nullptr;
        std::optional<qint64> got;
        bool done = false;
        sheet = showQuantitySheet(m_screen, 0, false, 120, QStringLiteral("Tea"), [&](auto q) {
            got = q;
            done = true;
        });
        QCOMPARE(sheet->value(), 0);
        // Zero can be applied, which makes it the way to take a line out, but minus cannot go
        // below it.
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("apply"))->isEnabled());
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("minus"))->isEnabled());
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("quantityField"));
        QTest::keyClicks(field, QStringLiteral("250"));
        // Typing 2, 25, 250 passes the limit of 120 on the last key, and the text is cut to the
        // limit rather than the key being refused.
        QCOMPARE(field->text(), QStringLiteral("120"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(done);
        QCOMPARE(got, std::optional<qint64>(120));
        // The arguments are the old text, the new text and the limit. An edit with something other
        // than digits is turned down and the old text stays.
        QCOMPARE(QuantitySheet::filterEdit(QStringLiteral("3"), QStringLiteral("x"), 10), QStringLiteral("3"));
        // Dismissed: none.
        done = false;
        // Opened as for a service, which has no stock: the quick chips are there but there is
        // neither a Max chip nor a line about the stock.
        sheet = showQuantitySheet(m_screen, 2, true, 9999, QStringLiteral("Repair"), [&](auto q) {
            got = q;
            done = true;
        });
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("chip_+50")));
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("chip_Max")));
        QVERIFY(!sheet->findChild<QLabel *>(QStringLiteral("stockLine")));
        sheet->reject();
        QTRY_VERIFY(done);
        // The value still holds 120 from the first sheet, so this also proves that dismissing
        // called back with an empty value.
        QVERIFY(!got);
    }

    // On a narrow window the quick chips wrap onto another row and every one stays whole on
    // the sheet, none over another.
    void quickChipsWrapOnANarrowWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest window") << 360;
        QTest::newRow("wide") << 900;
    }
    // Compares the chips' rectangles in the sheet's own coordinates: inside the sheet, at least as
    // wide as their text needs, and not touching one another.
    void quickChipsWrapOnANarrowWindow()
    {
        QFETCH(int, width);
        open(store(), false, QSize(width, 700));
        QuantitySheet *sheet = showQuantitySheet(m_screen, 1, false, 120, QStringLiteral("Tea"), [](auto) {});
        // The sheet slides in, so the places are read once its motion is finished.
        QTRY_VERIFY(KivoBottomSheet::of(sheet) && KivoBottomSheet::of(sheet)->progress() >= 1.0);
        QVERIFY(sheet->width() <= width);
        QList<QRect> placed;
        // Collects the distinct top edges: one value means that the chips share a single row.
        QSet<int> rows;
        for (const char *name : {"chip_+5", "chip_+10", "chip_+20", "chip_+50", "chip_Max"}) {
            auto *chip = sheet->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY2(chip && chip->isVisible(), name);
            const QRect r(chip->mapTo(sheet, QPoint(0, 0)), chip->size());
            QVERIFY2(sheet->rect().contains(r), name);
            // A chip narrower than its size hint would have its text cut even though it lies
            // inside the sheet.
            QVERIFY2(chip->width() >= chip->sizeHint().width(), name);
            for (const QRect &other : std::as_const(placed))
                QVERIFY2(!other.intersects(r), name);
            placed << r;
            rows.insert(r.top());
        }
        // An exact equivalence: at 360 there must be more than one row, and at 900 there must be
        // just one.
        QCOMPARE(rows.size() > 1, width < 400);
        sheet->reject();
    }

    // All rows sell two blenders at 10000 with a floor of 9000: a subtotal of 20000, a floor of
    // 18000 and so 2000 of room. Typing 2500 is 500 too much, which is an error or a question
    // depending on the right to go below the minimum; 2000 uses up the room exactly and passes.
    void discountSheet_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("permissions");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("outcome"); // snack, error, confirm, applied
        QTest::newRow("salesperson without can_discount") << "salesperson" << QJsonObject{} << ""
                                                          << "snack";
        QTest::newRow("too large without the right") << "salesperson" << QJsonObject{{"can_discount", true}} << "2500"
                                                     << "error";
        QTest::newRow("too large with the right")
            << "salesperson" << QJsonObject{{"can_discount", true}, {"can_discount_below_min", true}} << "2500"
            << "confirm";
        QTest::newRow("owner within the room") << "owner" << QJsonObject{} << "2000"
                                               << "applied";
    }
    void discountSheet()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, permissions);
        QFETCH(QString, typed);
        QFETCH(QString, outcome);
        addProduct(QStringLiteral("a"), QStringLiteral("Blender"), 10000, 5, true, 9000);
        open(store(role, permissions));
        m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        QCOMPARE(m_screen->cart().subtotal(), 20000);
        QList<KivoHapticKind> haptics;
        // The handler is global and refers to a local list, so it is taken away again right after
        // the call, before the test can return.
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });
        m_screen->showDiscountSheet();
        KivoHaptics::setHandler({});
        if (outcome == QLatin1String("snack")) {
            // The refusal is felt as the heavy impact.
            QCOMPARE(haptics, QList<KivoHapticKind>{KivoHapticKind::heavyImpact});
            QVERIFY(!m_screen->openSheet());
            KivoSnackBar *bar = KivoSnackBarHost::of(m_window.get())->current();
            QVERIFY(bar);
            QCOMPARE(bar->message(), QStringLiteral("You are not allowed to give discounts. Ask the owner."));
            QCOMPARE(bar->background(), QColor(0xF5, 0x9E, 0x0B));
            return;
        }
        auto *discount = sheet<DiscountSheet>();
        QVERIFY(discount);
        // The amounts are sums of money, so the sheet is switched to a fixed discount before
        // typing.
        discount->findChild<QPushButton *>(QStringLiteral("segmentFixed"))->click();
        QTest::keyClicks(discount->findChild<QLineEdit *>(QStringLiteral("discountValue")), typed);
        discount->findChild<QPushButton *>(QStringLiteral("applyDiscount"))->click();
        if (outcome == QLatin1String("error")) {
            QVERIFY(discount->isVisible());
            QCOMPARE(discount->errorText(),
                     QStringLiteral("Discount too large, the total can't fall below the minimum price. Maximum "
                                    "discount: %1.")
                         .arg(KivoCurrency::xaf().format(2000)));
            // The refused discount was not stored in part or cut down to the maximum; the cart has
            // none.
            QCOMPARE(m_screen->cart().discountValue(), 0);
            return;
        }
        if (outcome == QLatin1String("confirm")) {
            auto *question = discount->question();
            QVERIFY(question);
            // The question names the distance below the floor, 500, and not the whole discount of
            // 2500.
            QVERIFY(question->message().contains(KivoCurrency::xaf().format(500)));
            question->findChild<QPushButton *>(QStringLiteral("giveAnyway"))->click();
            // Agreed to, the whole 2500 is given: the total is 17500, and the 500 below the floor
            // of 18000 is kept with the cart.
            QTRY_COMPARE(m_screen->cart().belowMinAmount(), 500);
            QCOMPARE(m_screen->cart().discountAmount(), 2500);
            QCOMPARE(m_screen->cart().grandTotal(), 17500);
            return;
        }
        // A discount equal to the room is still within it, so it is applied with no question.
        QTRY_COMPARE(m_screen->cart().discountValue(), 2000);
        QCOMPARE(m_screen->cart().belowMinAmount(), 0);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("discountValue"))->text(),
                 QStringLiteral("- ") + KivoCurrency::xaf().numberFormat().format(2000));
    }

    // The sheet starts on percent, so no segment is clicked. Of the keys typed, the minus and the
    // letter are dropped and 10 remains.
    void percentFieldTakesDigitsOnly()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Blender"), 1005, 5);
        open();
        m_screen->onTileTapped(0);
        m_screen->showDiscountSheet();
        auto *discount = sheet<DiscountSheet>();
        auto *field = discount->findChild<QLineEdit *>(QStringLiteral("discountValue"));
        QTest::keyClicks(field, QStringLiteral("-1x0"));
        QCOMPARE(field->text(), QStringLiteral("10"));
        // A line without a minimum has no room: 10 % of 1,005 (101) asks for the confirmation.
        discount->apply();
        QVERIFY(discount->question());
    }

    // The sheet is built directly from a hand-made product and is not shown; submitCustom() does
    // what confirming a typed price would do. The refusals come first, on the same sheet, so the
    // last price also shows that an error does not block a later valid entry.
    void priceSheetFloor()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Blender"), 10000, 5, true, 9000);
        open();
        ProductModel p;
        p.id = QStringLiteral("a");
        p.sellingPrice = 10000;
        p.minPrice = 9000;
        PriceSheet sheet(m_screen, p, QStringLiteral("Blender"), std::nullopt, KivoCurrency::xaf());
        // One below the floor of 9000, the nearest price that must be refused.
        sheet.submitCustom(QStringLiteral("8999"));
        QCOMPARE(sheet.errorText(),
                 QStringLiteral("Minimum price: %1").arg(KivoCurrency::xaf().numberFormat().format(9000)));
        sheet.submitCustom(QString());
        QCOMPARE(sheet.errorText(), QStringLiteral("Custom price"));
        sheet.submitCustom(QStringLiteral("9500"));
        QCOMPARE(sheet.result(), std::optional<qint64>(9500));
    }

    // The cart outlives its screen but is tied to the store it was filled in: a new screen of
    // store-1 gets both lines back and opens the cart, while one of store-2 starts empty.
    void cartComesBackForTheSameStoreOnly()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        addProduct(QStringLiteral("b"), QStringLiteral("Soap"), 300, 5);
        open();
        m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        m_screen->onTileTapped(tileOf(QStringLiteral("b")));
        // Destroys the screen completely, so what comes back cannot have been kept in the widget.
        closeScreen();
        open();
        QCOMPARE(m_screen->cart().lineCount(), 2);
        QVERIFY(m_screen->cartOpen());
        closeScreen();
        open(store(QStringLiteral("owner"), {}, QStringLiteral("retail"), QStringLiteral("store-2")));
        QVERIFY(m_screen->cart().isEmpty());
        // Switching back: the copy still belongs to store-1 only while the screen did not leave store-2.
        switchStore(*m_session, std::nullopt);
        QTRY_COMPARE(m_screen->errorMessage(), std::optional<QString>(QStringLiteral("No store selected")));
    }

    // Completing the sale first opens the question of how it was paid. Until a method is picked,
    // no sale may be in the database, and dismissing the sheet must leave the screen ready to try
    // again.
    void checkoutAsksHowTheCustomerPaid()
    {
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        open();
        auto *button = m_screen->findChild<QPushButton *>(QStringLiteral("completeSale"));
        m_screen->onTileTapped(0);
        QTest::mouseClick(button, Qt::LeftButton);
        auto *sheet = qobject_cast<PaymentMethodSheet *>(m_screen->openSheet());
        QVERIFY(sheet);
        // Dismissed: nothing is written and the cart stays.
        sheet->reject();
        QCoreApplication::processEvents();
        QCOMPARE(m_screen->cart().subtotal(), 500);
        // If this stayed set, the screen would still count a sale as under way after the customer
        // changed their mind.
        QVERIFY(!m_screen->completingSale());
        QVERIFY(RawSql(*m_db).select(QStringLiteral("SELECT id FROM local_sales")).isEmpty());
    }

    // The quantity, discount, payment and customer sheets open as overlays on the main
    // window (no window of their own), one at a time, and close on Escape.
    void sheetsAreOverlaysOnTheWindow_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("sheetName");
        QTest::newRow("quantity") << "quantity"
                                  << "quantitySheet";
        QTest::newRow("discount") << "addDiscount"
                                  << "discountSheet";
        QTest::newRow("payment") << "completeSale"
                                 << "paymentMethodSheet";
        QTest::newRow("customer") << "customerButton"
                                  << "customerSheet";
    }
    void sheetsAreOverlaysOnTheWindow()
    {
        QFETCH(QString, control);
        QFETCH(QString, sheetName);
        // Animations are switched on explicitly, since the sheet's sliding in and out is part of
        // what is tested here.
        KivoMotion::setAnimationsDisabledOverride(false);
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        open();
        m_screen->onTileTapped(0);
        // Taken after the screen is open and before the click, so the sheet is the only thing that
        // could change the number.
        const int windowsBefore = visibleWindows();
        QPushButton *button = nullptr;
        // More than one button may carry the same name, so the search takes one that is visible
        // and tries again until there is one. The lambda is called on each try.
        QTRY_VERIFY2(
            [&] {
                for (QPushButton *b : m_screen->findChildren<QPushButton *>(control))
                    if (b->isVisible())
                        button = b;
                return button != nullptr;
            }(),
            qPrintable(control));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(m_screen->openSheet());
        KivoSheetContent *content = m_screen->openSheet();
        QCOMPARE(content->objectName(), sheetName);
        // Being a child of the main window is what makes it an overlay; a dialog would be a window
        // of its own.
        QVERIFY(!content->isWindow());
        QCOMPARE(content->window(), m_window.get());
        KivoBottomSheet *overlay = KivoBottomSheet::current(m_window.get());
        QVERIFY(overlay);
        QCOMPARE(overlay->content(), content);
        QCOMPARE(overlay->geometry(), m_window->rect());
        QTRY_COMPARE(overlay->progress(), 1.0);
        // The panel rests on the window's bottom edge.
        QCOMPARE(overlay->panel()->geometry().bottom(), m_window->rect().bottom());
        QVERIFY(content->isVisible());
        saveShot(m_window.get(), QStringLiteral("sheet-%1.png").arg(sheetName));
        QCOMPARE(visibleWindows(), windowsBefore);
        // Escape dismisses it with its motion; the cart is as it was.
        QWidget *focus = QApplication::focusWidget();
        // Escape is sent to the widget with the focus, so the focus must be inside the overlay; if
        // it had stayed on the screen behind, the sheet would not get the key.
        QVERIFY(focus && overlay->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(!m_screen->openSheet());
        QVERIFY(!KivoBottomSheet::current(m_window.get()));
        QCOMPARE(m_screen->cart().subtotal(), 500);
    }

    // 150 % off a 30,000 cart whose floor is 27,000: the question names how far the sale
    // really goes under the floor (27,000: the total stops at 0) and the total it leaves,
    // and "Give it anyway" stores exactly that.
    void discountOverTheSubtotalShowsTheRealNumbers_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    // Follows the numbers: 150 % of 30000 is 45000, which is cut to 30000 because the total stops
    // at 0. The floor is 27000, so the sale goes 27000 below it.
    void discountOverTheSubtotalShowsTheRealNumbers()
    {
        QFETCH(bool, french);
        KivoMotion::setAnimationsDisabledOverride(false);
        addProduct(QStringLiteral("a"), QStringLiteral("Blender"), 30000, 5, true, 27000);
        open(store(), french);
        m_screen->onTileTapped(0);
        QCOMPARE(m_screen->cart().subtotal(), 30000);
        QTest::mouseClick(m_screen->findChild<QPushButton *>(QStringLiteral("addDiscount")), Qt::LeftButton);
        QTRY_VERIFY(sheet<DiscountSheet>());
        auto *discount = sheet<DiscountSheet>();
        auto *field = discount->findChild<QLineEdit *>(QStringLiteral("discountValue"));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("150"));
        QTest::mouseClick(discount->findChild<QPushButton *>(QStringLiteral("applyDiscount")), Qt::LeftButton);
        BelowMinimumQuestion *question = discount->question();
        QVERIFY(question);
        QTRY_VERIFY(question->isVisible());
        const KivoCurrency xaf = KivoCurrency::xaf();
        QVERIFY2(question->message().contains(xaf.format(27000)), qPrintable(question->message()));
        // 42000 is what the shortfall would be without that stop: a total of -15000 against a
        // floor of 27000.
        QVERIFY2(!question->message().contains(xaf.format(42000)), qPrintable(question->message()));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("newTotal"))->text(),
                 french ? QStringLiteral("Le total devient 0 FCFA.") : QStringLiteral("The total becomes 0 FCFA."));
        QTRY_COMPARE(KivoBottomSheet::current(m_window.get())->progress(), 1.0);
        saveShot(m_window.get(), QStringLiteral("discount-question-%1.png").arg(french ? "fr" : "en"));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("giveAnyway")), Qt::LeftButton);
        QTRY_VERIFY(!m_screen->openSheet());
        QCOMPARE(m_screen->cart().grandTotal(), 0);
        // The discount kept is the 30000 really taken off, not the 45000 that the percentage
        // gives.
        QCOMPARE(m_screen->cart().discountAmount(), 30000);
        QCOMPARE(m_screen->cart().belowMinAmount(), 27000);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("discountValue"))->text(),
                 QStringLiteral("- ") + xaf.format(30000));
    }

    // "Cancel" on the question leaves the discount as it was and the sheet open.
    void refusingTheQuestionChangesNothing()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        addProduct(QStringLiteral("a"), QStringLiteral("Blender"), 10000, 5, true, 9000);
        open();
        m_screen->onTileTapped(0);
        m_screen->showDiscountSheet();
        QTRY_VERIFY(sheet<DiscountSheet>());
        auto *discount = sheet<DiscountSheet>();
        discount->setType(SaleCart::kFixed);
        discount->setValueText(QStringLiteral("2500"));
        discount->apply();
        QVERIFY(discount->question());
        QVERIFY(!discount->findChild<QWidget *>(QStringLiteral("discountForm"))->isVisible());
        QTest::mouseClick(discount->question()->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        QVERIFY(!discount->question());
        QVERIFY(discount->findChild<QWidget *>(QStringLiteral("discountForm"))->isVisible());
        QVERIFY(m_screen->openSheet());
        QCOMPARE(m_screen->cart().discountValue(), 0);
    }

    // The cloud of the app bar shows the upload queue as it is: waiting, failed, waiting
    // while offline, and synced once nothing waits.
    void syncCloudShowsTheRealState()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        // A listening port on this machine serves as the probe's target, so being online can be
        // found out without a real network. It has to stay open to the end of the test, when the
        // connection comes back.
        QTcpServer reachable;
        QVERIFY(reachable.listen(QHostAddress::LocalHost));
        // The cubits are made before open(), which hands them to the screen. Made later, they
        // would not reach it.
        m_syncStatus = std::make_unique<SyncStatusCubit>(*m_db);
        m_connectivity = std::make_unique<ConnectivityCubit>();
        m_connectivity->setPlatformSource([] { return QList<ConnectivityCubit::ConnectionKind>{}; });
        m_connectivity->setProbes({{QStringLiteral("127.0.0.1"), reachable.serverPort()}});
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        open();
        auto *cloud = m_screen->findChild<SyncIndicator *>(QStringLiteral("syncIndicator"));
        QVERIFY(cloud);
        QCOMPARE(cloud->status(), QStringLiteral("synced"));
        QCOMPARE(cloud->toolTip(), QStringLiteral("Everything is uploaded"));

        // A sale rung up on the screen waits for its upload, then two more.
        m_screen->onTileTapped(0);
        QTest::mouseClick(m_screen->findChild<QPushButton *>(QStringLiteral("completeSale")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<PaymentMethodSheet *>(m_screen->openSheet()));
        qobject_cast<PaymentMethodSheet *>(m_screen->openSheet())->pick(PaymentMethod::cash);
        QTRY_COMPARE(cloud->status(), QStringLiteral("pending"));
        // Counts the queue itself, so that the tooltip is compared with the table and not with a
        // fixed number of changes per sale.
        auto waiting = [this] {
            return RawSql(*m_db)
                .select(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue"))
                .first()
                .value("n")
                .toLongLong();
        };
        QVERIFY(waiting() >= 1);
        QCOMPARE(cloud->toolTip(), waiting() == 1 ? QStringLiteral("1 change waiting to upload")
                                                  : QStringLiteral("%1 changes waiting to upload").arg(waiting()));
        // Only customers wait now: three of them.
        auto clearQueue = [this] {
            for (const QVariantMap &row : RawSql(*m_db).select(QStringLiteral("SELECT id FROM sync_queue")))
                m_db->syncQueue().deleteSyncItem(row.value(QStringLiteral("id")).toString());
        };
        clearQueue();
        QTRY_COMPARE(cloud->status(), QStringLiteral("synced"));
        // Three customers, each with its own queue row. The rows are keyed by kind and id, such as
        // customer_c1, which is the key used further down to mark one as failed.
        for (const char *id : {"c1", "c2", "c3"})
            enqueueChange(*m_db, {QStringLiteral("customer"), QStringLiteral("create"), QString::fromLatin1(id),
                                  queuePayload({{QStringLiteral("storeId"), kStore}}), QueueRowKey::entity});
        QTRY_COMPARE(cloud->toolTip(), QStringLiteral("3 changes waiting to upload"));
        QCOMPARE(cloud->color(), QColor(0xF5, 0x9E, 0x0B));

        // The network goes: the same three wait, offline.
        awaitTask(m_connectivity->onConnectivityChanged({ConnectivityCubit::ConnectionKind::None}));
        QTRY_COMPARE(cloud->status(), QStringLiteral("offline"));
        QCOMPARE(cloud->toolTip(), QStringLiteral("Offline: 3 changes waiting to upload"));

        // An upload failed for good: red, whatever the network.
        m_db->syncQueue().updateSyncItem(QStringLiteral("customer_c1"), std::nullopt, QStringLiteral("failed"), 5);
        QTRY_COMPARE(cloud->status(), QStringLiteral("failed"));
        QCOMPARE(cloud->toolTip(), QStringLiteral("1 upload failed"));
        QCOMPARE(cloud->color(), QColor(0xEF, 0x44, 0x44));

        // Back online and everything sent: green.
        awaitTask(m_connectivity->onConnectivityChanged({ConnectivityCubit::ConnectionKind::Some}));
        // Some connection is not enough: the state turns true again after the cubit has found it
        // reachable. The queue is emptied after that, including the failed row.
        QTRY_VERIFY(m_connectivity->state());
        clearQueue();
        QTRY_COMPARE(cloud->status(), QStringLiteral("synced"));
        QCOMPARE(cloud->color(), QColor(0x10, 0xB9, 0x81));
    }

    // Cart counts read in each language's singular and plural.
    void cartCountsInTheRightNumber_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::newRow("en") << false << "1 item"
                            << "2 items";
        QTest::newRow("fr") << true << "1 article"
                            << "2 articles";
    }
    // Checks the count in both places where it is written, the open cart and its folded bar, and
    // then the plural of a unit of measure on a tile.
    void cartCountsInTheRightNumber()
    {
        QFETCH(bool, french);
        QFETCH(QString, one);
        QFETCH(QString, two);
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        addProduct(QStringLiteral("b"), QStringLiteral("Soap"), 300, 8);
        // The unit is stored in the language of the row, because the tile makes the plural from
        // the stored word.
        RawSql(*m_db).updateMap(QStringLiteral("local_products"), {{"unit", french ? "pièce" : "piece"}},
                                QStringLiteral("id = ?"), {"b"});
        open(store(), french);
        m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("cartCount"))->text(), one);
        m_screen->setCartMinimised(true);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("peekCount"))->text(), one);
        m_screen->setCartMinimised(false);
        m_screen->onTileTapped(tileOf(QStringLiteral("b")));
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("cartCount"))->text(), two);
        const auto &cat = m_screen->catalogue();
        QCOMPARE(PosTileDelegate::leftText(cat, cat.tiles()[tileOf(QStringLiteral("b"))], french),
                 french ? QStringLiteral("8 pièces restants") : QStringLiteral("8 pieces left"));
    }

    // Switching from English to French rewrites the open screen at once and lays it out
    // again: its title, its search hint, its cart, its buttons, its frame.
    void languageChangeRewritesTheScreen()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        FramedPos framed = openFramed(QSize(1000, 700), false);
        m_screen->onTileTapped(0);
        auto *title = m_screen->findChild<QLabel *>(QStringLiteral("title"));
        QCOMPARE(title->text(), QStringLiteral("Point of Sale"));

        AppLocalizations::provide(framed.window.get(), AppLocalizations::french());
        QEvent change(QEvent::LanguageChange);
        // The new texts are provided first, then the event tells the window, and Qt passes it down
        // to the child widgets. Both happen within the call, so the texts are compared without
        // waiting.
        QCoreApplication::sendEvent(framed.window.get(), &change);
        QCOMPARE(title->text(), QStringLiteral("Point de vente"));
        QCOMPARE(m_screen->findChild<QLineEdit *>(QStringLiteral("searchField"))->placeholderText(),
                 QStringLiteral("Rechercher des produits..."));
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("cartTitle"))->text(), QStringLiteral("Panier"));
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("cartCount"))->text(), QStringLiteral("1 article"));
        QCOMPARE(m_screen->findChild<QPushButton *>(QStringLiteral("completeSale"))->text(),
                 QStringLiteral("Finaliser la vente"));
        QCOMPARE(m_screen->findChild<QPushButton *>(QStringLiteral("addDiscount"))->text(),
                 QStringLiteral("Ajouter une remise"));
        // Compared with what the entry itself gives for French, so the test does not repeat the
        // list of destinations.
        for (DesktopNavItem *item : framed.chrome->sidebar()->items())
            QCOMPARE(item->label(), item->entry().labelIn(AppLocalizations::french()));
        // Laid out for the new words: the longer title is shown whole.
        QTRY_VERIFY(title->width() >= title->sizeHint().width());
    }

    // The sale screen inside the frame of the main destinations, routed as the application
    // routes it, at the common window sizes (and a wide one), in English and French, with a cart whose
    // first line has a long name. Saves what it shows in the build folder (screenshots/).
    void layoutAtCommonWindowSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("french");
        for (const QSize size : {QSize(1920, 1080), QSize(1440, 900), QSize(1000, 700), QSize(800, 600)})
            for (const bool french : {false, true})
                QTest::addRow("%dx%d %s", size.width(), size.height(), french ? "fr" : "en") << size << french;
    }
    // Measures the finished layout with the cart open, then minimised, and in narrow windows goes
    // on through the "More" sheet. Positions are compared in the window's coordinates, after all
    // motion has stopped.
    void layoutAtCommonWindowSizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, french);
        KivoMotion::setAnimationsDisabledOverride(false);
        const QStringList names{"Téléphone Samsung Galaxy A15 128 Go double SIM, noir minuit avec étui",
                                "Riz parfumé 5kg",
                                "Savon Palmida",
                                "Lait Nido 400g",
                                "Huile Mayor 1L",
                                "Sucre en morceaux",
                                "Biscuits Choco",
                                "Eau minérale 1,5L",
                                "Café Arabica 250g",
                                "Sardines à l'huile",
                                "Spaghetti 500g",
                                "Thé vert"};
        for (int i = 0; i < names.size(); ++i)
            addProduct(QStringLiteral("p%1").arg(i), names[i], 1500 + i * 2750, 12 + i);
        RawSql(*m_db).updateMap(QStringLiteral("local_products"), {{"unit", "piece"}}, QStringLiteral("id = ?"),
                                {"p2"});
        FramedPos framed = openFramed(size, french);
        m_screen->onTileTapped(tileOf(QStringLiteral("p0")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p1")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p2")));
        // While the route changes, the page may be on the move and its positions would mean
        // nothing.
        QTRY_VERIFY(!framed.router->isTransitionRunning());
        QVERIFY(waitAtRest(framed.window.get())); // the cart's and the totals' motion

        // From a width of 900 the frame has a side bar; below that, a bar at the bottom. Exactly
        // one of the two is shown.
        const bool wide = size.width() >= 900;
        QCOMPARE(framed.chrome->showsSidebar(), wide);
        QCOMPARE(framed.chrome->showsBottomBar(), !wide);

        // The whole open cart shows: its lines above the totals, the grand total counted to the
        // cart's, "Complete Sale" inside the window.
        QWidget *window = framed.window.get();
        // Gives a widget's rectangle in the window's coordinates, so that widgets with different
        // parents can be compared.
        const auto placed = [window](const QWidget *w) { return QRect(w->mapTo(window, QPoint()), w->size()); };
        auto *checkout = m_screen->findChild<QPushButton *>(QStringLiteral("completeSale"));
        auto *grand = m_screen->findChild<KivoAnimatedMoney *>(QStringLiteral("grandTotal"));
        QVERIFY(checkout && grand);
        const QWidget *totals = grand->parentWidget();
        const QWidget *lines = m_screen->findChild<QWidget *>(QStringLiteral("cartLines"));
        QVERIFY(lines && lines->parentWidget());
        const QWidget *linesArea = lines->parentWidget()->parentWidget(); // the scroll area's viewport's parent
        QTRY_VERIFY2(window->rect().contains(placed(checkout)),
                     qPrintable(QStringLiteral("Complete Sale at %1,%2 %3x%4 in a window %5 high")
                                    .arg(placed(checkout).x())
                                    .arg(placed(checkout).y())
                                    .arg(checkout->width())
                                    .arg(checkout->height())
                                    .arg(window->height())));
        QTRY_VERIFY2(placed(linesArea).bottom() < placed(totals).top(),
                     qPrintable(QStringLiteral("the lines end at %1, the totals start at %2")
                                    .arg(placed(linesArea).bottom())
                                    .arg(placed(totals).top())));
        QCOMPARE(grand->amount(), m_screen->cart().grandTotal());
        // The shown number counts up to the amount, so it is a fraction while running and is
        // rounded before comparing. The amount checked just above is the goal and is right at
        // once.
        QTRY_COMPARE(qint64(std::llround(grand->displayedValue())), m_screen->cart().grandTotal());
        saveShot(framed.window.get(), size, french, QStringLiteral("cart"));
        // Product tiles: never wider than on a wide window (190 and its spacing), at least two
        // columns on a narrow one.
        const QSize tile = m_screen->grid()->tileSize();
        // Whole tiles that fit side by side: a viewport 500 wide with tiles of 190 has 2.
        const int columns = m_screen->grid()->viewport()->width() / tile.width();
        QVERIFY2(tile.width() <= 200, qPrintable(QString::number(tile.width())));
        if (!wide)
            QVERIFY(columns >= 2);
        // Wide (the page at least 1000 beside the side bar): the cart is the counter's column.
        // Too short for the cart below the products (800 x 600): it stands beside them.
        QCOMPARE(m_screen->cartIsColumn(), size.width() >= 1440);
        // The limit is strict: 800 x 600 puts the cart beside the products, while 1000 x 700 keeps
        // it below them.
        QCOMPARE(m_screen->cartIsBeside(), size.height() < 700 || m_screen->cartIsColumn());
        // With the cart open, at least one whole row of products still shows.
        QVERIFY2(m_screen->grid()->viewport()->height() >= tile.height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(m_screen->grid()->viewport()->height()).arg(tile.height())));

        // Cart lines: cut with an ellipsis, never in the middle of a word.
        for (KivoElidedLabel *name : m_screen->findChildren<KivoElidedLabel *>(QStringLiteral("lineName"))) {
            // Lines that are not on display may not have been laid out, so their widths say
            // nothing.
            if (!name->isVisible())
                continue;
            // Works out for itself whether the whole name fits, so the same check holds for the
            // short names and the long one. The tooltip carries the full name in both cases.
            const bool fits = name->fontMetrics().horizontalAdvance(name->fullText()) <= name->contentsRect().width();
            if (fits)
                QCOMPARE(name->text(), name->fullText());
            else
                QVERIFY2(name->text().endsWith(QChar(0x2026)), qPrintable(name->text()));
            QCOMPARE(name->toolTip(), name->fullText());
        }

        // Folding the cart gives the room back to the products, so the tiles are measured again
        // once the motion has ended.
        m_screen->setCartMinimised(true);
        QVERIFY(waitAtRest(framed.window.get()));
        // Minimised, the bar lies below the products, which take the whole width; the counter's
        // column does not fold.
        QCOMPARE(m_screen->cartIsBeside(), m_screen->cartIsColumn());
        QCOMPARE(m_screen->findChild<QWidget *>(QStringLiteral("cartPanel"))->isVisible(), m_screen->cartIsColumn());
        const QSize wholeTile = m_screen->grid()->tileSize();
        QVERIFY2(wholeTile.width() <= 200, qPrintable(QString::number(wholeTile.width())));
        QVERIFY(m_screen->grid()->viewport()->height() >= wholeTile.height());
        saveShot(framed.window.get(), size, french, QStringLiteral("minimised"));

        if (!wide) {
            // "More" holds every destination of the side bar.
            DesktopNavBottomBar *bar = framed.chrome->bottomBar();
            QCOMPARE(bar->currentItem(), DesktopNavBottomBar::pointOfSale);
            QCOMPARE(bar->label(DesktopNavBottomBar::more), french ? QStringLiteral("Plus") : QStringLiteral("More"));
            QTest::mouseClick(bar->pressable(DesktopNavBottomBar::more), Qt::LeftButton);
            QTRY_VERIFY(bar->moreSheet());
            QTRY_COMPARE(KivoBottomSheet::current(framed.window.get())->progress(), 1.0);
            saveShot(framed.window.get(), size, french, QStringLiteral("more"));
            // Found by its route, because its label differs between the two languages.
            DesktopNavItem *expenses = nullptr;
            for (DesktopNavItem *item : bar->moreSheet()->items())
                if (item->entry().target == QLatin1String("/expenses"))
                    expenses = item;
            QVERIFY(expenses);
            QTest::mouseClick(expenses->pressable(), Qt::LeftButton);
            QTRY_COMPARE(framed.router->location(), QStringLiteral("/expenses"));
            // Choosing a destination closes the sheet as well as changing the page.
            QTRY_VERIFY(!KivoBottomSheet::current(framed.window.get()));
        }
    }

    // On a wide window the screen is a counter: the cart is a column of its own beside the
    // catalogue, as tall as the content and shown even while empty, its totals and "Complete
    // Sale" at its foot; the catalogue keeps several columns of tiles. Narrower, the cart
    // keeps to its old places (below the catalogue, or beside it on a short window) and shows
    // only once opened.
    void theCartIsAColumnOnAWideWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("column");
        QTest::newRow("1280x800") << QSize(1280, 800) << true;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << true;
        QTest::newRow("2560x1440") << QSize(2560, 1440) << true;
        QTest::newRow("800x600") << QSize(800, 600) << false;
        QTest::newRow("900x1000") << QSize(900, 1000) << false;
    }
    // Checks the empty cart first, then a filled one, then one emptied again, because the column
    // and the other places differ most when there is nothing in it. At 800 x 600 the cart stands
    // beside the products without being a column, so neither set of position checks applies there.
    void theCartIsAColumnOnAWideWindow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, column);
        KivoMotion::setAnimationsDisabledOverride(false);
        for (int i = 0; i < 12; ++i)
            addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Product %1").arg(i), 500 + i * 100, 20);
        open(store(), false, size);
        QWidget *window = m_window.get();
        const auto placed = [window](const QWidget *w) { return QRect(w->mapTo(window, QPoint()), w->size()); };
        auto *panel = m_screen->findChild<QWidget *>(QStringLiteral("cartPanel"));
        auto *search = m_screen->findChild<QWidget *>(QStringLiteral("searchBox"));
        QVERIFY(panel && search);
        QCOMPARE(m_screen->cartIsColumn(), column);
        // Empty: the column is there all the same; elsewhere the cart waits to be opened.
        QTRY_COMPARE(panel->isVisible(), column);
        QCOMPARE(m_screen->findChild<QWidget *>(QStringLiteral("cartButton"))->isVisible(), !column);
        if (column) {
            // The empty column's head stands at its top, the empty text right under it.
            QVERIFY(waitAtRest(window));
            // Carries out any layout still pending, so that the positions read next are final.
            panel->layout()->activate();
            auto *title = m_screen->findChild<QWidget *>(QStringLiteral("cartTitle"));
            auto *empty = m_screen->findChild<QLabel *>(QStringLiteral("cartEmpty"));
            QVERIFY(title && empty && empty->isVisible());
            // Where the label draws its text: at its top, or in the middle of its height.
            const int textTop =
                empty->mapTo(panel, QPoint()).y() +
                ((empty->alignment() & Qt::AlignTop) ? 0 : (empty->height() - empty->sizeHint().height()) / 2);
            QVERIFY2(title->mapTo(panel, QPoint()).y() < 60 && textTop < 120,
                     qPrintable(QStringLiteral("the empty cart's title stands %1 px and its text %2 px down a column "
                                               "%3 px high")
                                    .arg(title->mapTo(panel, QPoint()).y())
                                    .arg(textTop)
                                    .arg(panel->height())));
        }

        // Three products and four pieces, with p1 tapped twice.
        for (const char *id : {"p0", "p1", "p1", "p2"})
            m_screen->onTileTapped(tileOf(QString::fromLatin1(id)));
        QVERIFY(waitAtRest(window));
        QTRY_VERIFY(panel->isVisible());
        auto *checkout = m_screen->findChild<QPushButton *>(QStringLiteral("completeSale"));
        QVERIFY(checkout);
        QTRY_VERIFY2(checkout->isVisible() && window->rect().contains(placed(checkout)),
                     qPrintable(QStringLiteral("Complete Sale at %1,%2 in a window %3x%4")
                                    .arg(placed(checkout).x())
                                    .arg(placed(checkout).y())
                                    .arg(window->width())
                                    .arg(window->height())));
        auto *grand = m_screen->findChild<KivoAnimatedMoney *>(QStringLiteral("grandTotal"));
        QTRY_COMPARE(qint64(std::llround(grand->displayedValue())), m_screen->cart().grandTotal());
        const QRect cart = placed(panel);
        const QRect grid = placed(m_screen->grid());
        // Saved in the system's temporary directory, one file for each size; a later run
        // overwrites it.
        const QString shot =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("kivo-pos-counter-%1x%2.png").arg(size.width()).arg(size.height()));
        QVERIFY(window->grab().save(shot));
        qInfo().noquote() << "screenshot:" << shot;
        // Both rectangles in words, given as the message of the position checks so that a failure
        // shows the numbers.
        const QString where = QStringLiteral("cart %1,%2 %3x%4, grid %5,%6 %7x%8")
                                  .arg(cart.x())
                                  .arg(cart.y())
                                  .arg(cart.width())
                                  .arg(cart.height())
                                  .arg(grid.x())
                                  .arg(grid.y())
                                  .arg(grid.width())
                                  .arg(grid.height());
        if (column) {
            QVERIFY2(cart.left() > grid.right(), qPrintable(where));
            QVERIFY2(cart.width() >= 360 && cart.width() <= 420, qPrintable(where));
            // From the top of the content (level with the search) to near the window's foot.
            QVERIFY2(cart.top() <= placed(search).top(), qPrintable(where));
            // The column may end up to 24 pixels above the window's lower edge, which leaves room
            // for a margin.
            QVERIFY2(cart.bottom() >= window->height() - 24, qPrintable(where));
            // The totals and checkout at its foot, under the lines.
            QVERIFY2(placed(checkout).bottom() >= cart.bottom() - 40, qPrintable(where));
            // The catalogue takes the rest: several columns of tiles.
            const int columns = m_screen->grid()->viewport()->width() / m_screen->grid()->tileSize().width();
            // At least two; a catalogue squeezed to one column by the cart would fail here.
            QVERIFY2(columns > 1, qPrintable(QString::number(columns)));
            // Catalogue and cart together span the window, not a column in its middle.
            QVERIFY2(cart.right() - grid.left() >= window->width() * 8 / 10, qPrintable(where));
            // The column cannot be folded: "minimised" leaves it as it is.
            m_screen->setCartMinimised(true);
            QVERIFY(panel->isVisible());
            QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("cartPeekBar"))->isVisible());
            m_screen->setCartMinimised(false);
        } else if (!m_screen->cartIsBeside()) {
            QVERIFY2(cart.top() > grid.bottom(), qPrintable(where));
        }
        // Emptied: the column stays with its empty text, the other places close.
        m_screen->clearCart();
        // Compared without waiting: after clearing, the panel is at once shown or hidden as its
        // place demands.
        QCOMPARE(panel->isVisible(), column);
    }

    // The layout follows the window as it is resized, both ways.
    void theCartColumnFollowsResizes()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        open(store(), false, QSize(1280, 800));
        m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        auto *panel = m_screen->findChild<QWidget *>(QStringLiteral("cartPanel"));
        QVERIFY(m_screen->cartIsColumn());
        // High enough, at 900, for the cart to go below the products and not beside them.
        m_window->resize(800, 900);
        QTRY_VERIFY(!m_screen->cartIsColumn());
        QVERIFY(!m_screen->cartIsBeside());
        QTRY_VERIFY(panel->mapTo(m_window.get(), QPoint()).y() >
                    m_screen->grid()->mapTo(m_window.get(), QPoint(0, m_screen->grid()->height())).y() - 1);
        m_window->resize(1400, 900);
        // The change of place is waited for first, and then the geometry, since the layout may
        // settle later than the decision.
        QTRY_VERIFY(m_screen->cartIsColumn());
        QTRY_VERIFY(panel->mapTo(m_window.get(), QPoint()).x() >
                    m_screen->grid()->mapTo(m_window.get(), QPoint(m_screen->grid()->width(), 0)).x());
        QVERIFY(panel->isVisible());
    }

    // The sale screen opened from the side bar takes the keys in its search field: a scanner's
    // code and Return go straight into the cart, with no click in the field first.
    void aScanRightAfterOpeningTheSaleScreenGoesIntoTheCart()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        addProduct(QStringLiteral("s1"), QStringLiteral("Savon Palmida 6001087340212"), 300, 10);
        FramedPos framed = openFramed(QSize(1280, 800), false);
        framed.window->activateWindow();
        // A widget has the keyboard focus only in the active window, so without this the later
        // check on the focus would fail for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(framed.window.get()));
        framed.router->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(framed.router->location(), QStringLiteral("/inventory"));
        // Fetched from the router again, since the page has changed and the frame noted on opening
        // may not be the one shown.
        auto *chrome = qobject_cast<DesktopChrome *>(framed.router->currentPage());
        QVERIFY(chrome && chrome->showsSidebar());
        DesktopNavItem *sale = nullptr;
        for (DesktopNavItem *item : chrome->sidebar()->items())
            if (item->entry().target == QLatin1String("/pos"))
                sale = item;
        QVERIFY(sale);
        // Cleared so that the wait below can be met only by the screen that the click brings, not
        // by the earlier one.
        m_screen = nullptr;
        QTest::mouseClick(sale->pressable(), Qt::LeftButton);
        QTRY_VERIFY(m_screen && !m_screen->isLoading());
        auto *field = m_screen->findChild<QLineEdit *>(QStringLiteral("searchField"));
        QVERIFY(field);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The keys go to whatever has the focus, not to the field by name, which is how a
        // scanner's keys arrive.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6001087340212"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(m_screen->cart().lineCount(), 1);
        QCOMPARE(m_screen->cart().items()[0].name, QStringLiteral("Savon Palmida 6001087340212"));
        QVERIFY(field->text().isEmpty());
        // Cleared and still focused: the next scan can follow with no click between.
        QCOMPARE(QApplication::focusWidget(), field);
    }

    // A scanner types the code, then Return: with exactly one product or service found it goes
    // into the cart as a tap would put it, and the field is cleared for the next code; with
    // several or none, Return adds nothing.
    void returnInTheSearchAddsTheOneMatch_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line"); // the line added, or empty
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("picker"); // the device picker asks which unit
        QTest::newRow("one match by its code") << "products"
                                               << "6001087340212"
                                               << "Savon Palmida 6001087340212" << true << false;
        QTest::newRow("one match by name") << "products"
                                           << "OMO 1"
                                           << "Omo 1kg" << true << false;
        QTest::newRow("several matches") << "products"
                                         << "savon"
                                         << "" << false << false;
        QTest::newRow("no match") << "products"
                                  << "zzz"
                                  << "" << false << false;
        QTest::newRow("a phone sold by the unit") << "products"
                                                  << "galaxy"
                                                  << "" << true << true;
        QTest::newRow("one service") << "services"
                                     << "screen"
                                     << "Screen repair" << true << false;
        QTest::newRow("several services") << "services"
                                          << "repair"
                                          << "" << false << false;
    }
    // Both products and services are put in for every row, so a search also has to keep to the
    // current mode. "savon" finds two products, while "OMO 1" finds just Omo 1kg, since in Savon
    // Omo 6001087340299 the letters are followed by a 6.
    void returnInTheSearchAddsTheOneMatch()
    {
        QFETCH(QString, mode);
        QFETCH(QString, typed);
        QFETCH(QString, line);
        QFETCH(bool, cleared);
        QFETCH(bool, picker);
        addProduct(QStringLiteral("s1"), QStringLiteral("Savon Palmida 6001087340212"), 300, 10);
        addProduct(QStringLiteral("s2"), QStringLiteral("Savon Omo 6001087340299"), 350, 10);
        addProduct(QStringLiteral("o1"), QStringLiteral("Omo 1kg"), 900, 10, true, std::nullopt,
                   QStringLiteral("Lessive"));
        addProduct(QStringLiteral("ph"), QStringLiteral("Galaxy A15"), 90000, 2, true);
        m_db->categories().saveProductAttributes({}, QString::fromLatin1(BuiltInCategoryIds::phones),
                                                 QStringLiteral("ph"), kStore);
        addUnit(QStringLiteral("u1"), QStringLiteral("ph"), QStringLiteral("128GB"), 88000,
                QStringLiteral("356789012345678"));
        addUnit(QStringLiteral("u2"), QStringLiteral("ph"), QStringLiteral("128GB"), 89000,
                QStringLiteral("356789012340000"));
        // The services have a price, so adding one puts it straight into the cart without asking
        // for an amount.
        for (const auto &[id, name] : {std::pair{"sv1", "Screen repair"}, std::pair{"sv2", "Battery repair"}})
            RawSql(*m_db).insertMap(
                QStringLiteral("local_services"),
                {{"id", id}, {"store_id", kStore}, {"name", name}, {"price", 5000}, {"is_active", 1}});
        // A store of both kinds, the one in which the mode can be switched between products and
        // services.
        open(store(QStringLiteral("owner"), {}, QStringLiteral("hybrid")));
        m_screen->setMode(mode);
        auto *field = m_screen->findChild<QLineEdit *>(QStringLiteral("searchField"));
        field->setFocus();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (line.isEmpty()) {
            // Holds for the phone as well: the picker is open, but no piece has been chosen yet.
            QCOMPARE(m_screen->cart().lineCount(), 0);
        } else {
            QCOMPARE(m_screen->cart().lineCount(), 1);
            QCOMPARE(m_screen->cart().items()[0].name, line);
            QCOMPARE(m_screen->cart().items()[0].quantity, 1);
        }
        QCOMPARE(field->text().isEmpty(), cleared);
        if (picker) {
            // Asked exactly as a tap asks: the phone's two free units, never a plain line.
            auto *unitPicker = sheet<UnitPickerSheet>();
            QVERIFY(unitPicker);
            QCOMPARE(unitPicker->units().size(), 2);
            unitPicker->choose(0);
            QTRY_COMPARE(m_screen->cart().lineCount(), 1);
            QVERIFY(m_screen->cart().items()[0].unitId);
        }
        if (cleared) {
            // The next code goes the same way; the same product again raises its line.
            QTest::keyClicks(field, typed);
            // Scanned again, the same product or service raises its line to 2 instead of adding a
            // second line. For the phone the quantity is not checked, as its pieces are separate
            // lines.
            QTest::keyClick(field, Qt::Key_Return);
            if (!picker)
                QCOMPARE(m_screen->cart().items()[0].quantity, 2);
        }
    }

    // Tapping a service keeps every service tile drawn with its name (none left an empty box).
    void serviceTilesStayDrawnAfterATap()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        const QStringList names{"Screen repair", "Battery change", "Unlocking"};
        for (int i = 0; i < names.size(); ++i)
            RawSql(*m_db).insertMap(QStringLiteral("local_services"), {{"id", QStringLiteral("sv%1").arg(i)},
                                                                       {"store_id", kStore},
                                                                       {"name", names[i]},
                                                                       {"price", 5000 + i * 1000},
                                                                       {"is_active", 1}});
        open(store(QStringLiteral("owner"), {}, QStringLiteral("service")));
        auto *list = m_screen->findChild<QListWidget *>(QStringLiteral("servicesList"));
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 3);
        QTRY_VERIFY(list->isVisible());
        // The ink of a tile: pixels that are neither its fill nor its border.
        const auto inkIn = [list](int row) {
            const QRect r = list->visualItemRect(list->item(row)).adjusted(6, 6, -6, -6);
            const QImage image = list->viewport()->grab(r).toImage();
            const QColor fill = image.pixelColor(2, 2);
            int ink = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (std::abs(c.lightness() - fill.lightness()) > 80)
                        ++ink;
                }
            return ink;
        };
        // Measured before the first tap, so a later failure can be put down to the tap.
        for (int row = 0; row < list->count(); ++row)
            QVERIFY2(inkIn(row) > 20, qPrintable(list->item(row)->text()));
        for (int tap = 0; tap < list->count(); ++tap) {
            const QRect r = list->visualItemRect(list->item(tap));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            // Each tap is on another service, so the cart has one line more each time: 1, 2, 3.
            QTRY_COMPARE(m_screen->cart().lineCount(), tap + 1);
            QVERIFY(waitAtRest(m_window.get()));
            for (int row = 0; row < list->count(); ++row) {
                QVERIFY(list->visualItemRect(list->item(row)).intersects(list->viewport()->rect()));
                QVERIFY2(!list->item(row)->isHidden(), qPrintable(list->item(row)->text()));
                QVERIFY2(list->item(row)->text().startsWith(names[row]), qPrintable(list->item(row)->text()));
                QVERIFY2(
                    inkIn(row) > 20,
                    qPrintable(QStringLiteral("after tap %1: %2 drawn empty").arg(tap).arg(list->item(row)->text())));
            }
        }
        const QString shot = QDir(QDir::tempPath()).filePath(QStringLiteral("kivo-pos-services.png"));
        QVERIFY(m_window->grab().save(shot));
        qInfo().noquote() << "screenshot:" << shot;
    }

    // The cart counts pieces, as the after-sale screen does, in each language's plural: a
    // line of 2 reads "2 items", never "1 item", and the sale says the same number.
    void cartCountsPieces_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<int>("teas");
        QTest::addColumn<int>("soaps");
        QTest::addColumn<QString>("count");
        QTest::newRow("en, one piece") << false << 1 << 0 << "1 item";
        QTest::newRow("en, a line of 2") << false << 2 << 0 << "2 items";
        QTest::newRow("en, 2 and 1") << false << 2 << 1 << "3 items";
        QTest::newRow("fr, one piece") << true << 1 << 0 << "1 article";
        QTest::newRow("fr, a line of 2") << true << 2 << 0 << "2 articles";
        QTest::newRow("fr, 2 and 1") << true << 2 << 1 << "3 articles";
    }
    // Two teas and one soap are 3 pieces on 2 lines, which is the case that tells counting pieces
    // from counting lines. The same number must appear in the open cart, its badge, the folded bar
    // and the route to the after-sale screen.
    void cartCountsPieces()
    {
        QFETCH(bool, french);
        QFETCH(int, teas);
        QFETCH(int, soaps);
        QFETCH(QString, count);
        addProduct(QStringLiteral("a"), QStringLiteral("Tea"), 500, 5);
        addProduct(QStringLiteral("b"), QStringLiteral("Soap"), 300, 8);
        // Below the catalogue, where the cart also folds to its bar.
        open(store(), french, QSize(800, 900));
        for (int i = 0; i < teas; ++i)
            m_screen->onTileTapped(tileOf(QStringLiteral("a")));
        for (int i = 0; i < soaps; ++i)
            m_screen->onTileTapped(tileOf(QStringLiteral("b")));
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("cartCount"))->text(), count);
        const QString pieces = QString::number(teas + soaps);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("cartBadge"))->text(), pieces);
        m_screen->setCartMinimised(true);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("peekCount"))->text(), count);
        QCOMPARE(m_screen->findChild<QLabel *>(QStringLiteral("peekBadge"))->text(), pieces);
        // The sale counts the same pieces for the after-sale screen.
        QSignalSpy completed(m_screen, &PosScreen::saleCompleted);
        QTest::mouseClick(m_screen->findChild<QPushButton *>(QStringLiteral("peekCompleteSale")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<PaymentMethodSheet *>(m_screen->openSheet()));
        qobject_cast<PaymentMethodSheet *>(m_screen->openSheet())->pick(PaymentMethod::cash);
        QTRY_COMPARE(completed.size(), 1);
        QCOMPARE(completed.first().first().value<SaleCompletedRoute>().itemCount, qint64(teas + soaps));
    }

    // A theme chosen while the screen is open reaches its own painted parts at once: the search
    // box, the cart panel and the bar's icons take the new theme's surface and ink (dark icons
    // on a dark page could not be seen).
    void theScreenFollowsTheChosenTheme_data()
    {
        QTest::addColumn<bool>("toDark");
        QTest::newRow("light to dark") << true;
        QTest::newRow("dark to light") << false;
    }
    // The starting theme is set before the screen is opened and the other one afterwards, so the
    // colours found at the end cannot come from construction.
    void theScreenFollowsTheChosenTheme()
    {
        QFETCH(bool, toDark);
        AppTheme::setCurrentBrightness(toDark ? KivoBrightness::light : KivoBrightness::dark);
        addProduct(QStringLiteral("p1"), QStringLiteral("Savon"), 750, 10);
        open();
        // Puts a line in the cart so that its panel is on display when the theme changes.
        m_screen->onTileTapped(tileOf(QStringLiteral("p1")));
        auto *search = m_screen->findChild<PosPanel *>(QStringLiteral("searchBox"));
        auto *settings = m_screen->findChild<PosIconButton *>(QStringLiteral("settingsButton"));
        QVERIFY(search && settings);
        AppTheme::setCurrentBrightness(toDark ? KivoBrightness::dark : KivoBrightness::light);
        const QColor surface = QColor::fromRgba(toDark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
        const QColor ink = QColor::fromRgba(toDark ? KivoColors::textDark : KivoColors::textLight);
        // Compared without waiting: the new colours must be in place when the call that sets the
        // theme returns.
        QCOMPARE(search->fill, surface);
        QCOMPARE(settings->color, ink);
        auto *cart = m_screen->findChild<PosPanel *>(QStringLiteral("cartPanel"));
        QVERIFY(cart && cart->isVisible());
        QCOMPARE(cart->fill, surface);
        AppTheme::setCurrentBrightness(KivoBrightness::light);
    }

    // PNGs of the screen with a three-line cart and a discount, when KIVO_SCREENSHOT_DIR is set.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QSize>("size");
        for (bool dark : {false, true})
            for (bool french : {false, true})
                for (QSize size : {QSize(1280, 800), QSize(420, 860)})
                    QTest::newRow(qPrintable(QStringLiteral("%1-%2-%3")
                                                 .arg(dark ? "dark" : "light", french ? "fr" : "en")
                                                 .arg(size.width())))
                        << dark << french << size;
    }
    // Makes pictures for looking at; its few checks see to it that the picture shows the intended
    // state. Without the directory in the environment, each data row is skipped.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KIVO_SCREENSHOT_DIR is not set");
        QFETCH(bool, dark);
        QFETCH(bool, french);
        QFETCH(QSize, size);
        AppTheme::setCurrentBrightness(dark ? KivoBrightness::dark : KivoBrightness::light);
        const QStringList names{"Coca-Cola 50cl",    "Riz parfumé 5kg",    "Savon Palmida",  "Lait Nido 400g",
                                "Huile Mayor 1L",    "Sucre en morceaux",  "Biscuits Choco", "Eau minérale 1,5L",
                                "Café Arabica 250g", "Sardines à l'huile", "Spaghetti 500g", "Thé vert"};
        // Varies the rows to show several kinds of tile at once: number 3 has just 4 left, number
        // 7 does not track its stock, and the two categories alternate.
        for (int i = 0; i < names.size(); ++i)
            addProduct(QStringLiteral("p%1").arg(i), names[i], 350 + i * 275, i == 3 ? 4 : 12 + i, i != 7, std::nullopt,
                       i % 2 ? QStringLiteral("Épicerie") : QStringLiteral("Boissons"));
        holdOnUnpaidInvoice(QStringLiteral("p1"), 2);
        open(store(), french, size);
        QTRY_COMPARE(m_screen->catalogue().reservedFor(QStringLiteral("p1")), 2);
        // Two of p0, one of p2 and three of p5: 700 + 900 + 5175, a subtotal of 6775.
        m_screen->onTileTapped(tileOf(QStringLiteral("p0")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p0")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p2")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p5")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p5")));
        m_screen->onTileTapped(tileOf(QStringLiteral("p5")));
        m_screen->showDiscountSheet();
        auto *discount = sheet<DiscountSheet>();
        // Five percent, since the sheet starts on percent and the type is not changed.
        discount->setValueText(QStringLiteral("5"));
        discount->apply();
        // A line without a minimum price has no room, so the owner confirms.
        if (auto *question = discount->question())
            question->findChild<QPushButton *>(QStringLiteral("giveAnyway"))->click();
        // The discount is waited for, because it reaches the cart after the sheet or its question
        // has been answered.
        QTRY_VERIFY(m_screen->cart().discountAmount() > 0);
        QVERIFY(waitAtRest(m_window.get())); // the total's count animation
        QDir().mkpath(dir);
        const QString file = QStringLiteral("%1/pos-%2-%3-%4.png")
                                 .arg(dir, dark ? "dark" : "light", french ? "fr" : "en")
                                 .arg(size.width());
        QVERIFY(m_window->grab().save(file));
        AppTheme::setCurrentBrightness(KivoBrightness::light);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the file that moc generates for it has
// to be included here, after the class.
KIVO_TEST_MAIN(TestPosScreen)
#include "tst_pos_screen.moc"
