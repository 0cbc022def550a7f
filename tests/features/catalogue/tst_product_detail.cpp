// Product detail: the figures, the pictures, the edits, the restock and the two stock
// histories, as real widgets over a real database file and kivo-backend, with motion on.
#include "account_store.h"
#include "app/routes/app_routes.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/router/app_router.h"
#include "core/router/navigator.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/product_edits.h"
#include "features/catalogue/domain/product_figures.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "features/catalogue/presentation/screens/product_detail_screen.h"
#include "features/catalogue/presentation/screens/stock_history_screens.h"
#include "features/catalogue/presentation/widgets/category_details_card.h"
#include "features/catalogue/presentation/widgets/product_detail_sheets.h"
#include "features/catalogue/presentation/widgets/product_image_gallery.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/widgets/product_units_panel.h"
#include "support/at_rest.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/test_main.h"
#include "support/visible_texts.h"
#include "sync_store.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Replaces the text of a field through real key events on the inner line edit, so whatever the
// field does while someone types also runs here: dropping separators, showing an error, enabling a
// button.
void typeInto(KivoTextField *field, const QString &text)
{
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    // The Backspace goes out before any typing, so a call with an empty text still edits the field
    // and leaves it empty. The minimum price test clears the floor this way.
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!text.isEmpty())
        QTest::keyClicks(edit, text);
}

// Saves a picture of the widget as a PNG once it has stopped moving. QVERIFY returns from this
// helper and not from its caller: a widget that never comes to rest fails the test and skips the
// picture, but the calling test still runs its next lines.
void grabTo(QWidget *w, const QString &name)
{
    QVERIFY(waitAtRest(w)); // entrances, sheets and fades settle (motion on)
    w->grab().save(QDir(buildScreenshotDir(QStringLiteral("26"))).filePath(name + QStringLiteral(".png")));
}

// Text that is not a JSON object gives an empty object. In Qt a missing key reads as undefined,
// for which isNull() is false, so an isNull() check on the result passes just when the key is
// there and holds null.
QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Waits until the sheet holding `content` has slid fully in.
bool sheetOpen(QWidget *content)
{
    // The sheet is looked up again at each poll, because it may not hold the content yet on the
    // first one. Existing is not enough either: with motion on, progress climbs to 1.0 after the
    // sheet has appeared. After 5 seconds the answer is false, which the callers turn into a
    // failure with QVERIFY.
    return QTest::qWaitFor(
        [content] {
            KivoBottomSheet *sheet = KivoBottomSheet::of(content);
            return sheet && sheet->progress() >= 1.0;
        },
        5000);
}

// The dialog asking a question over `screen`, once it shows.
KivoConfirmDialog *openDialog(QWidget *screen)
{
    // Stays null when no dialog shows within 5 seconds, so a caller has to check the result before
    // it uses the buttons.
    KivoConfirmDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Hidden dialogs are skipped: one that was answered earlier may still be a child of
            // the screen, as when a test cancels a deletion and then asks for it again. If several
            // were visible, the last one found would be returned.
            for (KivoConfirmDialog *d : screen->findChildren<KivoConfirmDialog *>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        },
        5000);
    return found;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each of its data rows, so
// no row sees the database, the queue or the role left by another. Most tests follow one path:
// product() stores a row and returns a matching model, screenFor() opens the page on that model,
// the test drives the widgets, and the result is read back from the page, from the database and
// from queueRows().
class TestProductDetail : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // Holds the role and rights that the pages follow through sessionFollowing(). setRole() fills
    // it, and a screen made from it has to be gone before cleanup() resets it; the tests ensure
    // that by owning their screens locally.
    std::unique_ptr<StoreBloc> m_stores;
    // This repository talks to the backend through the environment's API client, while the three
    // below work on the environment's database. Pages share all four, and cleanup() lets go of
    // them before the environment.
    std::shared_ptr<InventoryRepository> m_inventory;
    std::shared_ptr<ProductAttributesRepository> m_attributes;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<CategoryTemplateRepository> m_templates;
    // Counts how often ProductEdits asked for a sync. The count rises through the callback that
    // screenFor() and the failing restock test pass in; the tests that build their dependencies
    // with an empty callback leave it alone.
    int m_syncRequests = 0;

    QString store() const { return m_env->storeId(); }

    // Loads a list of one store with this role, which replaces the role set before. The wait for
    // the task matters: a screen built on the next line must already find the new role. Without
    // settings, the store model keeps its default employee settings.
    void setRole(const QString &role, const QJsonObject &settings = {})
    {
        StoreModel s;
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.city = QStringLiteral("Douala");
        s.role = role;
        if (!settings.isEmpty())
            s.employeeSettings = settings;
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{s}}));
    }

    // Writes the product to the database and returns a model with the same figures. Both are
    // needed: the page opens on the model, while edits and later checks go to the row. A field
    // that a test then sets on the model alone, such as a unit or a global id, is not in the row.
    ProductModel product(const QString &id, qint64 cost, qint64 selling, qint64 quantity = 3, bool tracks = true,
                         const QString &name = QStringLiteral("Rice 5kg"))
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store();
        p.customName = std::optional<QString>(name);
        p.costPrice = cost;
        p.sellingPrice = selling;
        p.quantity = quantity;
        p.tracksStock = tracks;
        // Starting as synced makes a later status meaningful: when the row reads pending_update,
        // an edit made by the test has done it.
        p.syncStatus = QStringLiteral("synced");
        m_env->db->stockLedger().insertProduct(p);
        ProductModel m;
        m.id = id;
        m.storeId = store();
        m.customName = name;
        m.costPrice = cost;
        m.sellingPrice = selling;
        m.quantity = quantity;
        m.tracksStock = tracks;
        // A fixed date that stockStates() looks for as "Dec 13, 2026" among the product's details.
        // It is set on the model and not on the stored row.
        m.updatedAt = QDateTime(QDate(2026, 12, 13), QTime(14, 20));
        return m;
    }

    // Builds the page with the real repositories and shows it. It has no parent, so the caller
    // owns the returned pointer; the tests put it in a unique_ptr so that it dies before
    // cleanup(). No navigator and no addHandsets are passed, so tests that need one of them build
    // their own dependencies.
    ProductDetailScreen *screenFor(const ProductModel &p, int width = 700)
    {
        ProductDetailScreen::Dependencies deps;
        deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
        deps.categories = shareGroup(m_env->db, &AppDatabase::categories);
        deps.edits =
            std::make_shared<ProductEdits>(ProductEdits::Dependencies{m_env->db, [this] { ++m_syncRequests; }});
        deps.inventory = m_inventory;
        deps.units = m_units;
        deps.attributes = m_attributes;
        deps.templates = m_templates;
        deps.session = sessionFollowing(*m_stores);
        auto *screen = new ProductDetailScreen(deps, p);
        screen->resize(width, 1500);
        screen->show();
        // A warning takes the place of QVERIFY because that macro leaves with a plain return,
        // which does not compile in a function that returns a pointer.
        if (!QTest::qWaitForWindowExposed(screen))
            qWarning("the product page was not exposed");
        return screen;
    }

    // The id of the store's product of that name (the server's id once it is uploaded).
    QString idOf(const QString &name)
    {
        // The first match wins, so a test that looks a product up by name should keep that name
        // unique in the store. When nothing matches the result is empty, and callers check for
        // that before using it.
        for (const LocalProduct &row : m_env->db->stockLedger().getProductsForStore(store()))
            if (row.customName == std::optional<QString>(name))
                return row.id;
        return {};
    }

    // The queued rows of an entity type, of one operation and one entity when given, in the
    // order they go up.
    QList<QVariantMap> queueRows(const QString &entityType, const QString &operation = {}, const QString &localId = {})
    {
        // Each optional filter is bound twice: once to be compared with the empty text, which
        // turns the filter off, and once for the real comparison. That is why five values fill the
        // marks, and their order must follow the query. The rowid settles ties, so two rows queued
        // at the same time stay in the order they were inserted.
        return RawSql(*m_env->db)
            .select(QStringLiteral("SELECT * FROM sync_queue WHERE entity_type = ? AND (? = '' OR operation = ?) AND "
                                   "(? = '' OR local_id = ?) ORDER BY created_at, rowid"),
                    {entityType, operation, operation, localId, localId});
    }

private slots:
    // The setter is static, so one call before the first test holds for the whole run. Tests do
    // not spell out a currency: they compare amounts with the page's own storeMoney().
    void initTestCase() { KivoCurrency::setCurrentCodeProvider({}); }

    // The environment comes first, since what follows takes its storage, API client or database.
    // setRole() needs both the environment's store id and the bloc, so it can run no earlier.
    // Tests start as an owner unless they call setRole() again.
    void init()
    {
        m_env = std::make_unique<SyncEnv>();
        m_env->db->setClock({});
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage);
        setRole(QStringLiteral("owner"));
        m_inventory = std::make_shared<InventoryRepository>(m_env->api);
        m_attributes = std::make_shared<ProductAttributesRepository>(*m_env->db);
        m_units =
            std::make_shared<ProductUnitRepository>(m_env->db, std::make_shared<DevicePassportRepository>(m_env->db));
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_env->db);
        m_syncRequests = 0;
    }

    // Requests are drained while everything they may still use is alive. Then the objects are
    // released in the reverse order of init(), with the environment last, because the others were
    // built on its database, API client and storage.
    void cleanup()
    {
        kivoDrainRequests();
        m_templates.reset();
        m_units.reset();
        m_attributes.reset();
        m_inventory.reset();
        m_stores.reset();
        m_env.reset();
    }

    // ---- the figures ----------------------------------------------------------------------

    // In a window's router, the product's histories open over it with the values they read,
    // and their back arrows return to the product.
    void itsHistoriesOpenAndGoBack_data()
    {
        // The first column picks which way the test leaves the page, the second is the location
        // the router must reach. The server's history carries the product id in its path; the
        // ledger's path does not, so there the recorded route values are what proves the right
        // product was opened.
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("lands");
        QTest::newRow("the server's history") << "server"
                                              << "/inventory/p1/history";
        QTest::newRow("the device's ledger") << "ledger"
                                             << "/stock-history";
    }
    // Builds a real router in a window, with factories for the three screens involved. It opens
    // the product over the inventory, goes to one of the histories by button or by menu, checks
    // the values the route delivered, and returns with the back arrow.
    void itsHistoriesOpenAndGoBack()
    {
        QFETCH(QString, history);
        QFETCH(QString, lands);
        const ProductModel p = product(QStringLiteral("p1"), 400, 1000);
        const auto navigator = std::make_shared<AppNavigator>();
        AppScreens screens;
        // The screens share one navigator, which the factories keep alive by capturing the pointer
        // by value. The page takes its product from the route's value, so the model pushed below
        // has to reach it unchanged.
        screens.productDetail = [this, navigator](const ScreenArgs &args) -> QWidget * {
            ProductDetailScreen::Dependencies deps;
            deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
            deps.categories = shareGroup(m_env->db, &AppDatabase::categories);
            deps.edits = std::make_shared<ProductEdits>(ProductEdits::Dependencies{m_env->db, {}});
            deps.inventory = m_inventory;
            deps.units = m_units;
            deps.attributes = m_attributes;
            deps.templates = m_templates;
            deps.session = sessionFollowing(*m_stores);
            deps.navigator = navigator;
            return new ProductDetailScreen(deps, args.valueAs<ProductDetailRoute>().product);
        };
        // Captured by reference in the factories below. It is declared before the window, so it
        // outlives the router and the screens that the window owns.
        QStringList opened; // "<product id>|<product name>", and the ledger's store
        screens.stockHistory = [this, navigator, &opened](const ScreenArgs &args) -> QWidget * {
            opened << args.valueAs<StockHistoryRoute>().productId + QLatin1Char('|') +
                          args.valueAs<StockHistoryRoute>().productName;
            // This screen is given its store by a session, so its route carries just the product's
            // id and name.
            return new StockHistoryScreen({m_inventory, sessionInStore(store()), navigator},
                                          args.valueAs<StockHistoryRoute>().productId,
                                          args.valueAs<StockHistoryRoute>().productName);
        };
        // The ledger's route also carries the store, so this factory records two entries where the
        // other records one. The check of the second entry below depends on that.
        screens.stockLedger = [this, navigator, &opened](const ScreenArgs &args) -> QWidget * {
            opened << args.valueAs<StockLedgerRoute>().productId + QLatin1Char('|') +
                          args.valueAs<StockLedgerRoute>().productName
                   << args.valueAs<StockLedgerRoute>().storeId;
            return new StockLedgerScreen({shareGroup(m_env->db, &AppDatabase::stockLedger), navigator},
                                         args.valueAs<StockLedgerRoute>().productId,
                                         args.valueAs<StockLedgerRoute>().storeId,
                                         args.valueAs<StockLedgerRoute>().productName);
        };
        QWidget window;
        window.resize(700, 1000);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *router = new AppRouter({appRoutes(screens), [](const QString &) { return std::optional<QString>(); }});
        layout->addWidget(router);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The inventory goes in first as the base, and the product is pushed over it. The history
        // then becomes a third level, which is what gives its back arrow a product page to return
        // to.
        router->go(QStringLiteral("/inventory"));
        router->push(QStringLiteral("/product-detail"), QVariant::fromValue(ProductDetailRoute{p}));
        ProductDetailScreen *detail = nullptr;
        // The assignment sits inside the retried expression, so each try looks at the current
        // screen again. The pointer stays null until that screen is a product page.
        QTRY_VERIFY((detail = qobject_cast<ProductDetailScreen *>(router->currentScreen())) && detail->isVisible());
        // A click during the transition could meet a page that is still moving, so the test lets
        // it finish first.
        QTRY_VERIFY(!router->isTransitionRunning());
        if (history == QLatin1String("server")) {
            auto *button = detail->findChild<KivoButton *>(QStringLiteral("stockHistoryButton"));
            QVERIFY(button);
            QTRY_VERIFY(button->isVisible());
            // The page is taller than the 1000 pixel window may show, so the button is scrolled
            // into view before it is clicked at its centre.
            detail->findChild<QScrollArea *>()->ensureWidgetVisible(button);
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        } else {
            detail->triggerMenu(QStringLiteral("history"));
        }
        QTRY_COMPARE(router->location(), lands);
        const QString name = p.displayName(QStringLiteral("en"));
        QTRY_VERIFY(!opened.isEmpty());
        QCOMPARE(opened.first(), QStringLiteral("p1|") + name);
        // The ledger reads its movements for one store, so the store id must arrive along with the
        // product's.
        if (history == QLatin1String("ledger"))
            QCOMPARE(opened.value(1), store());
        // Both conditions are needed before looking for the arrow: the current screen must have
        // changed, and it must be visible. Searching too early could find the product page's own
        // back button.
        QTRY_VERIFY(router->currentScreen() != detail && router->currentScreen()->isVisible());
        QTRY_VERIFY(!router->isTransitionRunning());
        auto *back = router->currentScreen()->findChild<KivoBackButton *>();
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton, Qt::NoModifier, back->rect().center());
        // The same pointer, not just the same kind of screen: the product page stayed alive under
        // the history and was not built again.
        QTRY_COMPARE(router->currentScreen(), static_cast<QWidget *>(detail));
        QCOMPARE(router->location(), QStringLiteral("/product-detail"));
    }

    // The margin is (selling - cost) / selling, and the rows sit on the edges of the grades. A
    // cost of 850 on 1,000 leaves 150, or 15.0%, the lowest margin shown in the warning colour;
    // 851 leaves 14.9% and is red. A cost of 700 gives 30.0%, which is already green. The bar's
    // fill is the same margin as a fraction.
    void marginGrades_data()
    {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<qint64>("selling");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<double>("fill");
        QTest::newRow("850 of 1,000 is decent")
            << qint64(850) << qint64(1000) << QStringLiteral("15.0%") << KivoColors::warning << 0.15;
        QTest::newRow("851 of 1,000 is low")
            << qint64(851) << qint64(1000) << QStringLiteral("14.9%") << KivoColors::failure << 0.149;
        // With a selling price of 0 the division has no result, so the margin is shown as 0.0%.
        // The profit per unit is still 0 - 100, a loss, and must be red.
        QTest::newRow("selling 0") << qint64(100) << qint64(0) << QStringLiteral("0.0%") << KivoColors::failure << 0.0;
        QTest::newRow("700 of 1,000 is great")
            << qint64(700) << qint64(1000) << QStringLiteral("30.0%") << KivoColors::success << 0.30;
        // (1000 - 1200) / 1000 is -20.0%. The text keeps the sign, but the bar cannot go below
        // empty, so its fill stays at 0.
        QTest::newRow("a loss gives an empty bar")
            << qint64(1200) << qint64(1000) << QStringLiteral("-20.0%") << KivoColors::failure << 0.0;
    }
    // Opens the page on each pair of prices and reads the figures back. The margin and the
    // sentence about it must share one colour, while the profit per unit follows its own rule. The
    // fill is a double, so it is compared within a small tolerance.
    void marginGrades()
    {
        QFETCH(qint64, cost);
        QFETCH(qint64, selling);
        QFETCH(QString, margin);
        QFETCH(QRgb, colour);
        QFETCH(double, fill);
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), cost, selling)));
        QCOMPARE(screen->shownText(QStringLiteral("marginValue")), margin);
        QCOMPARE(screen->shownColor(QStringLiteral("marginValue")), QColor::fromRgba(colour));
        QCOMPARE(screen->shownColor(QStringLiteral("marginSentence")), QColor::fromRgba(colour));
        QVERIFY(qAbs(screen->marginBarFill() - fill) < 0.001);
        // The profit per unit is red only for a loss.
        QCOMPARE(screen->shownColor(QStringLiteral("profitValue")),
                 QColor::fromRgba(selling - cost < 0 ? KivoColors::failure : KivoColors::success));
    }

    // The low-stock limit at work here is 5, and it counts as low: 5 reads "5 left" and 6 reads "6
    // in stock". A quantity of 0 means out of stock just for a product that tracks its stock;
    // untracked, the same 0 reads "Not tracked".
    void stockStates_data()
    {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("tracks");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("quantityCards");
        QTest::newRow("5 of 5 is low") << qint64(5) << true << QStringLiteral("5 left") << true;
        QTest::newRow("6 of 5 is healthy") << qint64(6) << true << QStringLiteral("6 in stock") << true;
        QTest::newRow("0 is out") << qint64(0) << true << QStringLiteral("Out of stock") << true;
        QTest::newRow("untracked") << qint64(0) << false << QStringLiteral("Not tracked") << false;
    }
    // Checks that the badge, the quantity figures and the main button agree on whether the stock
    // is tracked. Changing the price must stay possible either way.
    void stockStates()
    {
        QFETCH(qint64, quantity);
        QFETCH(bool, tracks);
        QFETCH(QString, badge);
        QFETCH(bool, quantityCards);
        std::unique_ptr<ProductDetailScreen> screen(
            screenFor(product(QStringLiteral("p1"), 700, 1000, quantity, tracks)));
        QCOMPARE(screen->shownText(QStringLiteral("stockBadge")), badge);
        // An empty text stands for a card that is not there, so these two lines check that the
        // quantity and the total profit appear and vanish together.
        QCOMPARE(!screen->shownText(QStringLiteral("quantityValue")).isEmpty(), quantityCards);
        QCOMPARE(!screen->shownText(QStringLiteral("totalProfitValue")).isEmpty(), quantityCards);
        // Without stock tracking only "Edit Pricing" is offered.
        QCOMPARE(screen->primaryButton()->isVisible(), tracks);
        QVERIFY(screen->pricingButton()->isVisible());
        // Being out of stock does not hide the total profit: it is shown as an amount of zero,
        // unlike for an untracked product, which has no such figure.
        if (quantity == 0 && tracks)
            QCOMPARE(screen->shownText(QStringLiteral("totalProfitValue")), screen->storeMoney(0));
        // The record: the first 8 characters of the id and the update date.
        QVERIFY(screen->shownText(QStringLiteral("infoRows")).contains(QStringLiteral("Product ID: p1")));
        QVERIFY(screen->shownText(QStringLiteral("infoRows")).contains(QStringLiteral("Dec 13, 2026")));
    }

    // Both results are rounded up to a whole amount: the batch price divided by the added units
    // gives the unit cost, and the weighted average of old and new stock gives the new cost price.
    void restockArithmetic_data()
    {
        QTest::addColumn<qint64>("oldCost");
        QTest::addColumn<qint64>("oldQuantity");
        QTest::addColumn<qint64>("added");
        QTest::addColumn<qint64>("batch");
        QTest::addColumn<qint64>("unitCost");
        QTest::addColumn<qint64>("average");
        // 4,999 / 4 is 1,249.75, so the unit cost is 1,250. The average is (1,000 x 3 + 1,250 x 4)
        // / 7 = 8,000 / 7, about 1,142.86, which becomes 1,143.
        QTest::newRow("1,000 x 3 plus 4 for 4,999")
            << qint64(1000) << qint64(3) << qint64(4) << qint64(4999) << qint64(1250) << qint64(1143);
        // 201 / 2 is 100.5, so the unit cost is 101. The average is then (99 + 101 x 2) / 3 = 301
        // / 3, about 100.33, which rounds up to 101. Using the batch price of 201 itself would
        // give 300 / 3, exactly 100, so this row tells the two ways apart.
        QTest::newRow("the numerator uses the rounded unit cost")
            << qint64(99) << qint64(1) << qint64(2) << qint64(201) << qint64(101) << qint64(101);
        // 1,000 / 3 rounds up to 334. The old stock of 0 gives the old cost of 500 no weight, so
        // the average is 334 x 3 / 3 = 334.
        QTest::newRow("from nothing the average is the unit cost")
            << qint64(500) << qint64(0) << qint64(3) << qint64(1000) << qint64(334) << qint64(334);
        // -5 + 2 leaves -3 units, a total that cannot weigh an average: the formula would give
        // (-4,000 + 1,000) / -3 = 1,000. The cost price therefore stays at 800, while the unit
        // cost is still worked out as 500.
        QTest::newRow("a shown quantity of -5 keeps the old cost")
            << qint64(800) << qint64(-5) << qint64(2) << qint64(1000) << qint64(500) << qint64(800);
    }
    void restockArithmetic()
    {
        QFETCH(qint64, oldCost);
        QFETCH(qint64, oldQuantity);
        QFETCH(qint64, added);
        QFETCH(qint64, batch);
        QFETCH(qint64, unitCost);
        QFETCH(qint64, average);
        // The fields are filled by position: units added, batch price, old cost, old quantity. The
        // data columns stand in another order, so a new field or a swap here would change the
        // meaning without a compile error, since all are whole numbers.
        const ProductFigures::Restock r{added, batch, oldCost, oldQuantity};
        QCOMPARE(r.newUnitCost(), unitCost);
        QCOMPARE(r.averageCost(), average);
    }

    // An added quantity of 0 means there is nothing to add, so an empty field and an unusable
    // number give the same result as a typed 0. Leading zeros do not change the value.
    void typedQuantities_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("added");
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("0") << QStringLiteral("0") << qint64(0);
        QTest::newRow("007") << QStringLiteral("007") << qint64(7);
        // Twenty digits do not fit in a 64-bit number. The text counts as 0 and is not cut down to
        // the largest value that fits.
        QTest::newRow("too large") << QStringLiteral("99999999999999999999") << qint64(0);
    }
    void typedQuantities()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, added);
        QCOMPARE(ProductFigures::addedQuantity(typed), added);
    }

    // ---- the buttons ----------------------------------------------------------------------

    // The page shows what it just wrote: after five handsets are added its stock says six, not
    // the one it was opened with, and a device removed anywhere lowers it at once.
    void theStockFollowsTheHandsetsAdded()
    {
        const ProductModel phone = product(QStringLiteral("ph1"), 50000, 70000, 1);
        // Saving the product under the built-in phones category is enough to make the page treat
        // it as one that tracks handsets; no values are needed.
        m_attributes->save(QStringLiteral("kivo.builtin.phones"), phone.id, store(), {});
        QStringList added;
        ProductDetailScreen::Dependencies deps;
        deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
        deps.categories = shareGroup(m_env->db, &AppDatabase::categories);
        deps.edits = std::make_shared<ProductEdits>(ProductEdits::Dependencies{m_env->db, {}});
        deps.units = m_units;
        deps.attributes = m_attributes;
        deps.templates = m_templates;
        deps.session = sessionFollowing(*m_stores);
        // Does the work of the intake screen: it takes five handsets into the database and then
        // reports the number through done(). The page calls it with the product and store it was
        // opened on, and the ids are kept so that one of the handsets can be written off below.
        deps.addHandsets = [&](QWidget *, const QString &productId, const QString &storeId, const QString &,
                               std::function<void(std::optional<int>)> done) {
            for (int i = 0; i < 5; ++i) {
                ProductUnitRepository::Intake in;
                // The loop index is the last digit, which gives five different numbers of 15
                // digits, one for each handset.
                in.imei = QStringLiteral("35276639013237%1").arg(i);
                in.productId = productId;
                in.storeId = storeId;
                in.costPrice = 50000;
                in.sellingPrice = 70000;
                in.deferSync = true;
                added << m_units->intake(in).id;
            }
            done(5);
        };
        std::unique_ptr<ProductDetailScreen> screen(new ProductDetailScreen(deps, phone));
        screen->resize(700, 1500);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QCOMPARE(screen->shownText(QStringLiteral("stockBadge")), QStringLiteral("1 left"));
        QVERIFY(screen->tracksHandsets());
        QTest::mouseClick(screen->primaryButton(), Qt::LeftButton, {}, screen->primaryButton()->rect().center());
        // Compared without waiting: the click runs the handler directly, so all five are stored
        // before mouseClick() returns.
        QCOMPARE(added.size(), 5);
        // 1 + 5 = 6, which is above the low-stock limit, so the wording changes from "left" to "in
        // stock" along with the number. The page's own model must follow too, not just the badge.
        QTRY_COMPARE(screen->shownText(QStringLiteral("stockBadge")), QStringLiteral("6 in stock"));
        QCOMPARE(screen->product().quantity, 6);
        QVERIFY(screen->shownText(QStringLiteral("quantityValue")).startsWith(QStringLiteral("6")));
        // The handset is written off through the repository, with no action on the page. The page
        // must notice the change in the database by itself: 6 falls to 5, which counts as low
        // again.
        m_units->writeOffUnit(store(), added.first(), QStringLiteral("Broken"));
        QTRY_COMPARE(screen->product().quantity, 5);
        QTRY_COMPARE(screen->shownText(QStringLiteral("stockBadge")), QStringLiteral("5 left"));
    }

    // Deleting a category keeps what its products saved: the details stay on the page, read-only
    // with a note, and a product that tracks handsets still takes more.
    void aDeletedCategoryLeavesItsDetailsReadable()
    {
        // Makes a store category that tracks units, saves a product's values under it, takes in
        // one handset and then removes the category. The page is opened after that, so it has the
        // saved values but no category to explain them.
        CategoryTemplate own;
        own.id = QStringLiteral("own-gadgets");
        own.nameEn = QStringLiteral("Gadgets");
        own.storeId = store();
        own.tracksUnits = true;
        CategoryField brand;
        // The key and the English label differ on purpose, so the text shown later reveals which
        // of the two it was made from.
        brand.key = QStringLiteral("brand_name");
        brand.labelEn = QStringLiteral("Brand");
        CategoryField ports;
        ports.key = QStringLiteral("ports");
        ports.labelEn = QStringLiteral("Ports");
        ports.type = CategoryFieldType::MultiSelect;
        ports.options = {CategoryFieldOption{QStringLiteral("usbc"), QStringLiteral("USB-C"), std::nullopt, 0},
                         CategoryFieldOption{QStringLiteral("hdmi"), QStringLiteral("HDMI"), std::nullopt, 0}};
        own.fields = {brand, ports};
        m_templates->save(own);
        const ProductModel gadget = product(QStringLiteral("g1"), 50000, 70000, 0, true, QStringLiteral("Tab S9"));
        m_attributes->save(own.id, gadget.id, store(),
                           {{QStringLiteral("brand_name"), QStringLiteral("Samsung")},
                            {QStringLiteral("ports"), QVariantList{QStringLiteral("usbc"), QStringLiteral("hdmi")}}});
        ProductUnitRepository::Intake in;
        in.imei = QStringLiteral("352766390132374");
        in.productId = gadget.id;
        in.storeId = store();
        in.costPrice = 50000;
        in.sellingPrice = 70000;
        in.deferSync = true;
        m_units->intake(in);
        // The removal must come after the values and the handset are saved: the test is about what
        // stays behind when a category in use goes away.
        m_templates->remove(store(), own.id);
        QVERIFY(!m_templates->byId(store(), own.id));

        std::unique_ptr<ProductDetailScreen> screen(screenFor(gadget));
        CategoryDetailsCard *card = screen->categoryCard();
        QVERIFY(card->hasContent());
        QVERIFY(card->isVisible());
        QVERIFY(card->showsSavedValuesOnly());
        // Editing would need the category's fields, and these are gone, so the card offers no link
        // and explains itself with a note.
        QVERIFY(!card->editLink());
        QVERIFY(card->savedValuesNote() && card->savedValuesNote()->isVisible());
        // The labels and option names went away with the category. The rows are made from what the
        // product saved: "brand_name" reads "Brand name" where the category said "Brand", and the
        // ports show their stored keys instead of "USB-C" and "HDMI".
        QCOMPARE(card->rowTexts(), (QStringList{"Brand name: Samsung", "Ports: usbc, hdmi"}));
        // handsets are still added to it
        QVERIFY(screen->tracksHandsets());
        const ProductDetailStrings s(AppLocalizations::english());
        QCOMPARE(static_cast<KivoButton *>(screen->primaryButton())->label(), s.addHandsets());
        QVERIFY(screen->unitsPanel()->tracksUnits());
        QVERIFY(screen->unitsPanel()->addHandsetsButton());
        // Its piece shows in its variant's tile, and the page makes room for the tile.
        const KivoCardList *tiles = screen->unitsPanel()->list();
        QCOMPARE(cardRowCount(tiles), 2);
        // The panel gets its height from a later layout pass, so this is waited for. If it did not
        // grow, the bottom of the list would be cut off.
        QTRY_VERIFY(screen->unitsPanel()->height() > tiles->geometry().bottom());
        grabTo(screen.get(), QStringLiteral("deleted-category"));

        // a product that never had a category shows nothing of the kind
        const ProductModel plain = product(QStringLiteral("pl1"), 500, 700);
        // Saved values alone do not bring up the details card: this product has a value but was
        // never given a category. The value is also not an IMEI, which would have made it a
        // handset product.
        m_attributes->save(std::nullopt, plain.id, store(), {{QStringLiteral("note"), QStringLiteral("x")}});
        std::unique_ptr<ProductDetailScreen> other(screenFor(plain));
        QVERIFY(!other->categoryCard()->hasContent());
        QVERIFY(!other->tracksHandsets());
    }

    // The market reference is read as sent: whole numbers (absent or null as 0); a row with a
    // text or a fraction in a figure is refused, not turned into 0 or cut to a whole number.
    void marketReferenceIsReadAsSent_data()
    {
        // Each row is the "data" part of the market answer. The second column says whether the
        // page accepts it, and the average is compared just for accepted rows, so the 0 in a
        // refused row expects nothing.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("average");
        QTest::newRow("whole numbers") << QByteArray(R"({"average":1500,"min":1200,"max":1900,"sampleSize":7})") << true
                                       << qint64(1500);
        // The average is null, and min and max are not there at all. Both cases are accepted, and
        // the average reads as 0.
        QTest::newRow("absent and null read as 0")
            << QByteArray(R"({"average":null,"sampleSize":2})") << true << qint64(0);
        QTest::newRow("nothing") << QByteArray(R"({})") << true << qint64(0);
        QTest::newRow("a number as text") << QByteArray(R"({"average":"1500","sampleSize":7})") << false << qint64(0);
        QTest::newRow("a fraction") << QByteArray(R"({"average":1500.7,"sampleSize":7})") << false << qint64(0);
        // The average itself is fine here. One wrong figure, even the sample size, refuses the
        // whole reference.
        QTest::newRow("a fraction of a count")
            << QByteArray(R"({"average":1500,"sampleSize":2.5})") << false << qint64(0);
        QTest::newRow("a boolean") << QByteArray(R"({"average":true,"sampleSize":7})") << false << qint64(0);
    }
    // Serves one prepared answer, opens the page and waits until it has finished asking. A refused
    // answer must leave the page without a market reference, not with one full of zeros.
    void marketReferenceIsReadAsSent()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        QFETCH(qint64, average);
        // Despite its name, failWith() is used here with status 200, to make the backend answer
        // this path with a body chosen by the test.
        m_env->backend->failWith(QStringLiteral("/market/prices"), 200, R"({"success":true,"data":)" + data + "}");
        ProductModel p = product(QStringLiteral("p1"), 700, 1000);
        // Set on the model alone, which is where the page finds it: the stored row has no global
        // id, and a request still goes out.
        p.globalProductId = QStringLiteral("g-1");
        std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
        // The request is waited for first. Before it starts, marketLoading() could already be
        // false, and the check below would then read a page that has not asked yet.
        QTRY_COMPARE(m_env->backend->server().hits(QStringLiteral("/market/prices")), 1);
        QTRY_VERIFY(!screen->marketLoading());
        QCOMPARE(screen->market().has_value(), read);
        if (read)
            QCOMPARE(screen->market()->average, average);
    }

    // A product counts as a handset product through its category or through a saved IMEI. The main
    // button follows that: "Add handsets" for those, a restock for the others.
    void phonesProductOffersAddHandsets()
    {
        const ProductModel phone = product(QStringLiteral("ph1"), 50000, 70000, 0);
        m_attributes->save(QStringLiteral("kivo.builtin.phones"), phone.id, store(), {});
        const ProductModel withImei = product(QStringLiteral("ph2"), 50000, 70000, 0, true, QStringLiteral("A14"));
        // No category here, just a value saved under the key "imei". That is enough for the page
        // to offer handsets.
        m_attributes->save(std::nullopt, withImei.id, store(), {{QStringLiteral("imei"), QStringLiteral("1234")}});
        const ProductModel plain = product(QStringLiteral("pl1"), 500, 700);
        for (const auto &[p, handsets] : {std::pair{phone, true}, std::pair{withImei, true}, std::pair{plain, false}}) {
            std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
            QCOMPARE(screen->tracksHandsets(), handsets);
            const ProductDetailStrings s(AppLocalizations::english());
            QCOMPARE(static_cast<KivoButton *>(screen->primaryButton())->label(),
                     handsets ? s.addHandsets() : s.restock());
        }
        // The phones category tracks devices: the panel shows its count and "Add handsets".
        std::unique_ptr<ProductDetailScreen> screen(screenFor(phone));
        QVERIFY(screen->unitsPanel()->isVisible());
        // No handset was taken in, so the panel counts 0.
        QCOMPARE(screen->unitsPanel()->countText(), QStringLiteral("0 in stock"));
        QVERIFY(screen->unitsPanel()->addHandsetsButton());
    }

    // Finds the exact width at which the two buttons change from one above the other to side by
    // side. The limit applies to the row that holds them, not to the page.
    void buttonsStackBelow360()
    {
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 700, 1000), 420));
        screen->resize(420, 3000); // no scroll bar takes width away
        QWidget *row = screen->primaryButton()->parentWidget();
        // The new size is laid out (the layout request is queued) before it is measured.
        QVERIFY(waitQueuedRun());
        QVERIFY(waitAtRest(screen.get()));
        // What the page adds around the row, such as margins. Adding it to the wanted width makes
        // the row exactly 359 or 360 pixels wide, whatever the margins are.
        const int extra = screen->width() - row->width();
        screen->resize(359 + extra, screen->height());
        QTRY_COMPARE(row->width(), 359);
        QVERIFY(screen->buttonsStacked());
        QTRY_VERIFY(screen->primaryButton()->y() < screen->pricingButton()->y());
        grabTo(screen.get(), QStringLiteral("product_detail_359"));
        // 360 is the first width at which the buttons share a line; at 359, one pixel less, the
        // main button still stands above the pricing button.
        screen->resize(360 + extra, screen->height());
        QTRY_COMPARE(row->width(), 360);
        QVERIFY(!screen->buttonsStacked());
        QTRY_COMPARE(screen->primaryButton()->y(), screen->pricingButton()->y());
    }

    // ---- edits ----------------------------------------------------------------------------

    void twoPricingEditsGiveTwoQueueRows()
    {
        // Changes the price twice through the sheet and checks that each save leaves its own queue
        // row. The second must not replace or be merged into the first, even though both change
        // the same field of the same product.
        ProductModel p = product(QStringLiteral("p1"), 700, 1000);
        std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
        for (const QString &selling : {QStringLiteral("1200"), QStringLiteral("1300")}) {
            QTest::mouseClick(screen->pricingButton(), Qt::LeftButton);
            QTRY_VERIFY(screen->pricingSheet());
            PricingSheet *sheet = screen->pricingSheet();
            QVERIFY(sheetOpen(sheet));
            typeInto(sheet->sellingField(), selling);
            QVERIFY(sheet->previewShown());
            QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
            // Waits for the page's model, because the save does not have to be finished when the
            // click returns.
            QTRY_COMPARE(screen->product().sellingPrice, selling.toLongLong());
            // The closed sheet must be gone before the next round. Otherwise the loop could pick
            // up the old sheet and type the second price into it.
            QTRY_VERIFY(!screen->pricingSheet());
        }
        // The rows come in the order they go up, so the second one must hold the later price,
        // 1,300. In the other order the server would end on 1,200.
        const QList<QVariantMap> rows =
            queueRows(QStringLiteral("product"), QStringLiteral("update"), QStringLiteral("p1"));
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].value(QStringLiteral("id")) != rows[1].value(QStringLiteral("id")));
        QCOMPARE(jsonOf(rows[1].value(QStringLiteral("payload")).toString()).value(QStringLiteral("sellingPrice")),
                 QJsonValue(1300));
        QCOMPARE(m_env->db->stockLedger().getProduct(QStringLiteral("p1"))->sellingPrice, 1300);
        // product() stored the row as synced, so the edit itself has marked it as waiting for
        // upload.
        QCOMPARE(m_env->db->stockLedger().getProduct(QStringLiteral("p1"))->syncStatus,
                 QStringLiteral("pending_update"));
        // One request for each save, counted by the callback from screenFor().
        QCOMPARE(m_syncRequests, 2);
        QCOMPARE(screen->shownText(QStringLiteral("sellingValue")), screen->storeMoney(1300));
    }

    void pricingNeedsBothPrices()
    {
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 700, 1000)));
        screen->openPricing();
        QTRY_VERIFY(screen->pricingSheet());
        PricingSheet *sheet = screen->pricingSheet();
        // A cost of 0 does not count as a price. Saving is off and there is no preview, although
        // the selling price is still filled in.
        typeInto(sheet->costField(), QStringLiteral("0"));
        QVERIFY(!sheet->saveButton()->isEnabled());
        QVERIFY(!sheet->previewShown());
        // Pasted separators are dropped.
        typeInto(sheet->costField(), QStringLiteral("1,500"));
        QCOMPARE(sheet->costField()->text(), QStringLiteral("1500"));
        QVERIFY(sheet->saveButton()->isEnabled());
        // The smallest pair that can be saved: 1 and 1. Selling at cost is allowed, and the
        // preview shows it as a margin of 0.0%.
        typeInto(sheet->costField(), QStringLiteral("1"));
        typeInto(sheet->sellingField(), QStringLiteral("1"));
        QVERIFY(sheet->saveButton()->isEnabled());
        QVERIFY(sheet->previewText().contains(QStringLiteral("0.0%")));
        grabTo(screen.get(), QStringLiteral("pricing_sheet"));
    }

    // A product without a unit counts pieces, in the page's language and at once after a change.
    void piecesInThePagesLanguage()
    {
        // Six pieces are above the low-stock limit, so the badge uses the "in stock" wording in
        // both languages.
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 700, 1000, 6, true)));
        QCOMPARE(screen->shownText(QStringLiteral("quantityValue")), QStringLiteral("6 pieces"));
        // The language changes while the page is open, and the texts are compared without waiting,
        // so they must be made anew during the switch.
        switchLanguage(screen.get(), AppLocalizations::french());
        QCOMPARE(screen->shownText(QStringLiteral("quantityValue")), QStringLiteral("6 pièces"));
        QCOMPARE(screen->shownText(QStringLiteral("stockBadge")), QStringLiteral("6 en stock"));
    }

    // A floor above the selling price would stop every sale at the counter: the sheet says so
    // under the field and saves nothing; a floor equal to the price is accepted.
    void aFloorAboveTheSellingPriceIsRefused_data()
    {
        // The selling price is 3,500 in each row. An empty error means that the floor is accepted,
        // and the test then follows the path where the save succeeds.
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("error");
        QTest::newRow("above, English") << false << "5000"
                                        << "Cannot exceed selling price";
        QTest::newRow("above, French") << true << "5000"
                                       << "Ne peut pas dépasser le prix de vente";
        // The limit itself is allowed: the floor is refused when it is greater than the selling
        // price, not when it equals it.
        QTest::newRow("equal") << false << "3500"
                               << "";
        QTest::newRow("below") << false << "3000"
                               << "";
    }
    void aFloorAboveTheSellingPriceIsRefused()
    {
        QFETCH(bool, french);
        QFETCH(QString, minimum);
        QFETCH(QString, error);
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 2000, 3500)));
        // Provided before the sheet opens, so the sheet builds its texts in the wanted language.
        AppLocalizations::provide(screen.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        screen->openPricing();
        QTRY_VERIFY(screen->pricingSheet());
        PricingSheet *sheet = screen->pricingSheet();
        QVERIFY(sheetOpen(sheet));
        typeInto(sheet->minField(), minimum);
        QCOMPARE(sheet->minField()->errorText(), error);
        QCOMPARE(sheet->saveButton()->isEnabled(), error.isEmpty());
        // The click is sent in both cases. A disabled Qt button ignores it, so in the refused rows
        // this shows that nothing is saved even when someone presses the button.
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        if (error.isEmpty()) {
            QTRY_COMPARE(screen->product().minPrice, std::optional<qint64>(minimum.toLongLong()));
            return;
        }
        // The sheet stays open with what was typed, and neither the queue nor the stored product
        // has changed.
        QVERIFY(screen->pricingSheet());
        QVERIFY(queueRows(QStringLiteral("product"), QStringLiteral("update")).isEmpty());
        QVERIFY(!m_env->db->stockLedger().getProduct(QStringLiteral("p1"))->minPrice);
        // Raising the selling price above the floor clears the refusal.
        typeInto(sheet->sellingField(), QStringLiteral("6000"));
        // The floor is checked again when the other field changes: 5,000 is fine under a selling
        // price of 6,000. The error belongs to the pair of prices, not to the field it is shown
        // under.
        QVERIFY(sheet->minField()->errorText().isEmpty());
        QVERIFY(sheet->saveButton()->isEnabled());
    }

    // Follows a floor price of 450 from the server to the page and back. Emptying the field must
    // store null on the device, queue an explicit null and, after the upload, leave null in the
    // server's record.
    void emptiedMinPriceIsNullLocallyAndOnTheServer()
    {
        // The product is on the server, with a floor.
        LocalProductsCompanion row;
        row.id = QStringLiteral("m1");
        row.storeId = store();
        row.customName = std::optional<QString>(QStringLiteral("Soap"));
        row.costPrice = 300;
        row.sellingPrice = 500;
        row.minPrice = std::optional<qint64>(450);
        row.quantity = 4;
        row.syncStatus = QStringLiteral("pending_create");
        m_env->db->stockLedger().insertProduct(row);
        // Queued by hand with the same figures as the row, so that the upload gives the server a
        // product with the same floor.
        m_env->queue(QStringLiteral("sync_m1"), QStringLiteral("product"), QStringLiteral("create"),
                     QStringLiteral("m1"),
                     {{QStringLiteral("customName"), QStringLiteral("Soap")},
                      {QStringLiteral("costPrice"), 300},
                      {QStringLiteral("sellingPrice"), 500},
                      {QStringLiteral("minPrice"), 450},
                      {QStringLiteral("quantity"), 4}});
        m_env->drainAll();
        // After the upload the row is found by name, since its id is now the server's. The page
        // has to be opened on that id, or its edit would be queued for a product that is no longer
        // stored under "m1".
        const QString serverId = idOf(QStringLiteral("Soap"));
        QVERIFY(!serverId.isEmpty());
        // Reads the server's own database directly, so what it holds can be checked without going
        // through a download.
        BackendSync::SyncStore records(m_env->server().db());
        QCOMPARE(records.byId(QStringLiteral("product"), serverId)->body.value(QStringLiteral("minPrice")),
                 QJsonValue(450));

        // Filled by hand, because product() would insert a second row and the one under test is
        // already stored.
        ProductModel p;
        p.id = serverId;
        p.storeId = store();
        p.customName = QStringLiteral("Soap");
        p.costPrice = 300;
        p.sellingPrice = 500;
        p.minPrice = 450;
        p.quantity = 4;
        std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
        QCOMPARE(screen->shownText(QStringLiteral("minPriceValue")), screen->storeMoney(450));
        screen->openPricing();
        QTRY_VERIFY(screen->pricingSheet());
        QCOMPARE(screen->pricingSheet()->minField()->text(), QStringLiteral("450"));
        QVERIFY(sheetOpen(screen->pricingSheet()));
        typeInto(screen->pricingSheet()->minField(), QString());
        QTest::mouseClick(screen->pricingSheet()->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->product().minPrice);
        QVERIFY(screen->shownText(QStringLiteral("minPriceValue")).isEmpty());
        // The column is read with plain SQL, so the check sees what is stored and not how the
        // product model presents it.
        const QVariant stored =
            RawSql(*m_env->db)
                .selectOne(QStringLiteral("SELECT min_price FROM local_products WHERE id = ?"), {serverId})
                ->value(QStringLiteral("min_price"));
        QVERIFY(!stored.isValid() || stored.isNull());
        const QList<QVariantMap> rows = queueRows(QStringLiteral("product"), QStringLiteral("update"));
        QCOMPARE(rows.size(), 1);
        const QJsonObject payload = jsonOf(rows.first().value(QStringLiteral("payload")).toString());
        // The key has to be present with the value null. A payload without it would say nothing
        // about the floor, and the server would have no reason to drop its 450.
        QVERIFY(payload.contains(QStringLiteral("minPrice")));
        QVERIFY(payload.value(QStringLiteral("minPrice")).isNull());
        // The upload carries it: the server drops its floor.
        m_env->drainAll();
        QVERIFY(records.byId(QStringLiteral("product"), serverId)->body.value(QStringLiteral("minPrice")).isNull());
    }

    // Names are compared without surrounding spaces and without regard to case. An empty error
    // means the name is accepted.
    void detailsCheckNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("Product name is required");
        // Matches "Sugar 1kg" once trimmed and with case ignored. The message quotes the name as
        // typed, without its spaces, not as the other product stores it.
        QTest::newRow("another product in another case")
            << QStringLiteral("  SUGAR 1KG ")
            << QStringLiteral("A product named \"SUGAR 1KG\" already exists in this store.");
        // A deleted product no longer reserves its name. In the next row the product's own name in
        // another case passes as well, so the check leaves out the product being edited.
        QTest::newRow("a deleted product's name") << QStringLiteral("Old salt") << QString();
        QTest::newRow("its own name") << QStringLiteral("rice 5KG") << QString();
    }
    // Sets up a live product and a deleted one as possible clashes, then types a name together
    // with a blank category and a padded unit. A refused name must queue nothing; an accepted one
    // must store and queue the trimmed values.
    void detailsCheckNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        product(QStringLiteral("other"), 100, 200, 1, true, QStringLiteral("Sugar 1kg"));
        product(QStringLiteral("gone"), 100, 200, 1, true, QStringLiteral("Old salt"));
        // A companion writes the fields that were set and leaves the others as they are, so the
        // name of the deleted product stays in the table for the test to collide with.
        LocalProductsCompanion deleted;
        deleted.deletedAt = std::optional<QDateTime>(QDateTime::currentDateTime());
        m_env->db->stockLedger().updateProductFields(QStringLiteral("gone"), deleted);
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 700, 1000)));
        screen->triggerMenu(QStringLiteral("edit"));
        QTRY_VERIFY(screen->detailsSheet());
        DetailsSheet *sheet = screen->detailsSheet();
        QVERIFY(sheetOpen(sheet));
        typeInto(sheet->nameField(), typed);
        // A category of spaces is cleared to null, not stored as an empty text. The padded unit
        // below must arrive as "bag".
        typeInto(sheet->categoryField(), QStringLiteral("  "));
        typeInto(sheet->unitField(), QStringLiteral(" bag "));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        if (!error.isEmpty()) {
            // The error is compared first, which also waits until the check has run. Looking at
            // the queue before that would prove nothing.
            QTRY_COMPARE(sheet->error(), error);
            QVERIFY(queueRows(QStringLiteral("product")).isEmpty());
            return;
        }
        QTRY_COMPARE(screen->product().customName, std::optional<QString>(typed.trimmed()));
        const QList<QVariantMap> rows =
            queueRows(QStringLiteral("product"), QStringLiteral("update"), QStringLiteral("p1"));
        QCOMPARE(rows.size(), 1);
        const QJsonObject payload = jsonOf(rows.first().value(QStringLiteral("payload")).toString());
        // The number of keys is fixed, so a field that slips into the update by accident makes
        // this fail.
        QCOMPARE(payload.keys().size(), 4);
        // An explicit null: isNull() would be false if the key were missing. This is how the
        // upload says that the category was cleared.
        QVERIFY(payload.value(QStringLiteral("category")).isNull());
        QCOMPARE(payload.value(QStringLiteral("unit")).toString(), QStringLiteral("bag"));
        QVERIFY(!m_env->db->stockLedger().getProduct(QStringLiteral("p1"))->category);
    }

    // Asks for the deletion twice, first cancelling and then confirming. Confirming sets a
    // deletion time, keeps the row, queues a delete and closes the page.
    void deleteAsksThenSetsTheTimeAndQueuesDelete()
    {
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 700, 1000)));
        // Created before the first action, so it would also catch a page that closes on Cancel:
        // the count of 1 below covers both attempts.
        QSignalSpy closed(screen.get(), &ProductDetailScreen::closed);
        QCOMPARE(screen->menuEntries(), (QStringList{"history", "edit", "delete"}));
        // Cancelled: nothing.
        screen->triggerMenu(QStringLiteral("delete"));
        KivoConfirmDialog *dialog = openDialog(screen.get());
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // What the cancel queued has run and no request is under way: nothing was deleted.
        QVERIFY(waitRequestsSettled());
        QVERIFY(!m_env->db->stockLedger().getProduct(QStringLiteral("p1"))->deletedAt);
        // Confirmed.
        screen->triggerMenu(QStringLiteral("delete"));
        dialog = openDialog(screen.get());
        QVERIFY(dialog);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(closed.size(), 1);
        // The signal carries true, which tells whoever opened the page that something has changed.
        QCOMPARE(closed.first().first().toBool(), true);
        // The row is still in the table with its deletion time set. It is this kept row that a
        // restore can bring back.
        QVERIFY(m_env->db->stockLedger().getProduct(QStringLiteral("p1"))->deletedAt);
        const QList<QVariantMap> rows =
            queueRows(QStringLiteral("product"), QStringLiteral("delete"), QStringLiteral("p1"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("operation")).toString(), QStringLiteral("delete"));
        // The payload names the store and nothing else; the product is identified by the queue
        // row's local id.
        QCOMPARE(jsonOf(rows.first().value(QStringLiteral("payload")).toString()),
                 QJsonObject({{QStringLiteral("storeId"), store()}}));
    }

    // Opens a deleted product, restores it from the menu and checks the row, the queue and the
    // closing of the page.
    void restoreSendsExactlyItsPayload()
    {
        ProductModel p = product(QStringLiteral("p1"), 700, 1000);
        LocalProductsCompanion deleted;
        deleted.deletedAt = std::optional<QDateTime>(QDateTime::currentDateTime());
        m_env->db->stockLedger().updateProductFields(p.id, deleted);
        // The row was marked just above, but the page decides on the model it is opened with, so
        // the model needs a deletion time of its own. Without it the menu would offer the usual
        // entries and not "restore".
        p.deletedAt = QDateTime::currentDateTime();
        std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
        QCOMPARE(screen->menuEntries(), QStringList{QStringLiteral("restore")});
        QSignalSpy closed(screen.get(), &ProductDetailScreen::closed);
        screen->triggerMenu(QStringLiteral("restore"));
        QTRY_COMPARE(closed.size(), 1);
        const auto row = m_env->db->stockLedger().getProduct(p.id);
        QVERIFY(!row->deletedAt);
        // Unlike a price change, a restore leaves the row marked as synced. What tells the server
        // about it is the queue row checked next.
        QCOMPARE(row->syncStatus, QStringLiteral("synced"));
        const QList<QVariantMap> rows =
            queueRows(QStringLiteral("product"), QStringLiteral("update"), QStringLiteral("p1"));
        QCOMPARE(rows.size(), 1);
        // Compared as text, not as parsed JSON, so the order of the keys and the absence of any
        // other key are part of the check.
        QCOMPARE(rows.first().value(QStringLiteral("payload")).toString(),
                 QStringLiteral("{\"storeId\":\"%1\",\"restore\":true}").arg(store()));
    }

    // A salesperson without the inventory right sees the page but may not change anything on it.
    // The test covers the buttons, the menu and the actions behind them, then grants the right and
    // opens another page.
    void salespersonCannotChangePrices()
    {
        setRole(QStringLiteral("salesperson"), {{QStringLiteral("can_manage_inventory"), false}});
        std::unique_ptr<ProductDetailScreen> screen(screenFor(product(QStringLiteral("p1"), 700, 1000)));
        QVERIFY(!screen->canChange());
        QVERIFY(!screen->pricingButton()->isEnabled());
        QVERIFY(!screen->primaryButton()->isEnabled());
        QCOMPARE(screen->menuEntries(), QStringList{QStringLiteral("history")});
        // Called directly, past the disabled buttons and the shorter menu. The actions must check
        // the right themselves, since disabling a button does not stop another path from reaching
        // them.
        screen->openPricing();
        screen->openRestock();
        screen->triggerMenu(QStringLiteral("delete"));
        // What the three asked for has run and the screen is still: nothing opened.
        QVERIFY(waitQueuedRun());
        QVERIFY(waitAtRest(screen.get()));
        QVERIFY(!screen->pricingSheet());
        QVERIFY(!screen->restockSheet());
        // A dialog may exist as a hidden child, so the test looks at whether one is visible and
        // not at how many there are.
        for (KivoConfirmDialog *d : screen->findChildren<KivoConfirmDialog *>())
            QVERIFY(!d->isVisible());
        QVERIFY(queueRows(QStringLiteral("product")).isEmpty());
        // With the right granted, the salesperson may.
        setRole(QStringLiteral("salesperson"), {{QStringLiteral("can_manage_inventory"), true}});
        // A new product id, because a row for "p1" is already stored, and a new page, opened after
        // the role was changed.
        std::unique_ptr<ProductDetailScreen> allowed(screenFor(product(QStringLiteral("p2"), 700, 1000)));
        QVERIFY(allowed->canChange());
        QVERIFY(allowed->pricingButton()->isEnabled());
    }

    // The same rule as on the page, checked at the server. Requests are sent with a salesperson's
    // own token, so nothing in the app can hold them back.
    void serverRefusesPricesFromASalespersonWithoutTheRight()
    {
        // The owner's product on the server.
        product(QStringLiteral("srv1"), 700, 1000);
        m_env->queue(QStringLiteral("sync_srv1"), QStringLiteral("product"), QStringLiteral("create"),
                     QStringLiteral("srv1"),
                     {{QStringLiteral("costPrice"), 700},
                      {QStringLiteral("sellingPrice"), 1000},
                      {QStringLiteral("quantity"), 3}});
        m_env->drainAll();
        const QString serverId = idOf(QStringLiteral("Rice 5kg"));
        QVERIFY(!serverId.isEmpty());
        // The backend adds the salesperson directly as a member of the store, and the next line
        // issues tokens for that account. No login is needed.
        const QString staff =
            m_env->backend->seedSalesperson(store(), QStringLiteral("staff@example.com"), QStringLiteral("1234"));
        const auto tokens = BackendAccounts::issueTokens(m_env->server(), staff);
        auto storage = std::make_shared<MemoryStorage>();
        storage->values.insert(QStringLiteral("access_token"), tokens.accessToken);
        // A separate client with its own storage, so the salesperson's token does not replace the
        // owner's in the shared environment.
        ApiClient staffApi(storage, m_env->backend->baseUrl());
        const ApiPath path = ApiPath::build(u"/stores/{}/products/{}", {store(), serverId});
        // Without the right to manage the stock, neither a price nor any other change of the
        // product goes through.
        for (const QJsonObject &change : {QJsonObject{{QStringLiteral("sellingPrice"), 1}},
                                          QJsonObject{{QStringLiteral("customName"), QStringLiteral("Rice")}}}) {
            // Stays empty when the request goes through. The comparison with 403 then fails, so a
            // change that is accepted cannot pass unnoticed.
            std::optional<int> refused;
            try {
                awaitTask(staffApi.client().put(path, change));
            } catch (const ApiRequestError &e) {
                refused = e.statusCode();
            }
            QCOMPARE(refused, std::optional<int>(403));
        }
    }

    // ---- restock --------------------------------------------------------------------------

    void restockWritesEverythingAndReachesAnotherDevice()
    {
        // The product is on the server with 3 at 1,000.
        product(QStringLiteral("r1"), 1000, 1500, 0);
        // The server is told about 3 units while the local row above was stored with 0. The local
        // side is brought to 3 further down, once the product has its server id.
        m_env->queue(QStringLiteral("sync_r1"), QStringLiteral("product"), QStringLiteral("create"),
                     QStringLiteral("r1"),
                     {{QStringLiteral("costPrice"), 1000},
                      {QStringLiteral("sellingPrice"), 1500},
                      {QStringLiteral("quantity"), 3}});
        m_env->drainAll();
        const QString id = idOf(QStringLiteral("Rice 5kg"));
        QVERIFY(!id.isEmpty());
        // Sets the stored quantity to 3, and the opening balance below gives the ledger the same
        // 3. The row and the ledger then agree before the restock adds to them.
        LocalProductsCompanion three;
        three.quantity = 3;
        m_env->db->stockLedger().updateProductFields(id, three);
        m_env->db->stockLedger().seedOpeningBalance(id, 3, store());
        ProductModel p;
        p.id = id;
        p.storeId = store();
        p.customName = QStringLiteral("Rice 5kg");
        p.costPrice = 1000;
        p.sellingPrice = 1500;
        p.quantity = 3;

        std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
        QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->restockSheet());
        RestockSheet *sheet = screen->restockSheet();
        QVERIFY(sheetOpen(sheet));
        // Nothing has been typed yet, so there is nothing to confirm.
        QVERIFY(!sheet->confirmButton()->isEnabled());
        typeInto(sheet->quantityField(), QStringLiteral("4"));
        QTest::mouseClick(sheet->priceSwitch(), Qt::LeftButton);
        QTRY_VERIFY(sheet->priceChanged());
        // The field holds the price of the whole batch, not of one unit: 4,999 for the 4 units
        // typed above. It comes after the price switch, which the test first waits to see turned
        // on.
        typeInto(sheet->batchField(), QStringLiteral("4999"));
        typeInto(sheet->noteField(), QStringLiteral("  Market run  "));
        QVERIFY(sheet->previewShown());
        // 4,999 / 4 rounds up to a unit cost of 1,250. The new average is (3 x 1,000 + 4 x 1,250)
        // / 7, which rounds up to 1,143. The preview must show both before anything is saved.
        QVERIFY(sheet->previewText().contains(screen->storeMoney(1250)));
        QVERIFY(sheet->previewText().contains(screen->storeMoney(1143)));
        grabTo(screen.get(), QStringLiteral("restock_sheet"));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(screen->product().quantity, 7);
        QCOMPARE(screen->product().costPrice, 1143);

        const auto row = m_env->db->stockLedger().getProduct(id);
        QCOMPARE(row->quantity, 7);
        QCOMPARE(row->costPrice, 1143);
        RawSql sql(*m_env->db);
        const QList<QVariantMap> history = sql.select(QStringLiteral("SELECT * FROM stock_history"));
        QCOMPARE(history.size(), 1);
        const QString stockId = history.first().value(QStringLiteral("id")).toString();
        // The history id contains the product's id. The movement and the queue row below are both
        // found through this one id, which is what ties the records of a restock together.
        QVERIFY(stockId.startsWith(QStringLiteral("stock_") + id + QLatin1Char('_')));
        QCOMPARE(history.first().value(QStringLiteral("change_amount")).toLongLong(), 4);
        QCOMPARE(history.first().value(QStringLiteral("note")).toString(), QStringLiteral("Market run"));
        // The movement's id is the history id with "restock_" in front, so the two can be matched
        // without a further column.
        QVERIFY(sql.selectOne(QStringLiteral("SELECT id FROM stock_movements WHERE id = ? AND delta = 4 AND "
                                             "reason = 'restock'"),
                              {QStringLiteral("restock_") + stockId}));
        const QList<QVariantMap> restockRows = queueRows(QStringLiteral("restock"), QStringLiteral("create"), stockId);
        QCOMPARE(restockRows.size(), 1);
        const std::optional<QVariantMap> restockRow = restockRows.first();
        // The restock sends the number of units added and not the new total, so the server can add
        // 4 to whatever it holds. The note is trimmed, and the text is compared exactly.
        QCOMPARE(restockRow->value(QStringLiteral("payload")).toString(),
                 QStringLiteral("{\"storeId\":\"%1\",\"productId\":\"%2\",\"quantity\":4,\"note\":\"Market run\"}")
                     .arg(store(), id));
        // The new cost price travels in its own product update, beside the restock row, because
        // the restock's payload has no cost.
        const QList<QVariantMap> costRows = queueRows(QStringLiteral("product"), QStringLiteral("update"), id);
        QCOMPARE(costRows.size(), 1);
        const std::optional<QVariantMap> costRow = costRows.first();
        QCOMPARE(jsonOf(costRow->value(QStringLiteral("payload")).toString()).value(QStringLiteral("costPrice")),
                 QJsonValue(1143));

        // Uploaded, and seen by a second device of the store after its pull.
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        // Declared before the database, so the database is closed by the time the folder is
        // removed.
        QTemporaryDir dir;
        AppDatabase second(dir.filePath(QStringLiteral("second.sqlite")));
        // The download uses the same signed-in client; what makes this a second device is the
        // empty database that the result is merged into.
        const auto pulled = awaitTask(m_inventory->downloadProducts(store()));
        QVERIFY(pulled.has_value());
        InventoryRepository::mergeIntoDatabase(second.merges(), *pulled);
        const QList<LocalProduct> rows = second.stockLedger().getProductsForStore(store());
        QCOMPARE(rows.size(), 1);
        // The server has added the 4 units to its 3, and the cost came from the product update.
        // The second device gets both from the server alone.
        QCOMPARE(rows.first().quantity, 7);
        QCOMPARE(rows.first().costPrice, 1143);
    }

    // A trigger makes one insert of the restock fail. Everything the restock writes must then be
    // undone together: quantity, cost, movement, history and queue rows. It works on ProductEdits
    // directly, without a page.
    void restockFailureLeavesNothing()
    {
        const ProductModel p = product(QStringLiteral("r2"), 1000, 1500, 3);
        RawSql sql(*m_env->db);
        // Counted beforehand, so the check holds whatever movements storing the product may have
        // made.
        const qint64 movementsBefore = sql.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements"))
                                           ->value(QStringLiteral("n"))
                                           .toLongLong();
        // The stock-history write fails half-way through the transaction.
        sql.execute(QStringLiteral("CREATE TRIGGER fail_history BEFORE INSERT ON stock_history "
                                   "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
        ProductEdits edits({m_env->db, [this] { ++m_syncRequests; }});
        const auto result = edits.restock(p, store(), 4, 4999, true, QStringLiteral("x"));
        QCOMPARE(int(result.outcome), int(ProductEdits::RestockOutcome::failed));
        // No sync is asked for when nothing was written.
        QCOMPARE(m_syncRequests, 0);
        const auto row = m_env->db->stockLedger().getProduct(p.id);
        QCOMPARE(row->quantity, 3);
        QCOMPARE(row->costPrice, 1000);
        QCOMPARE(sql.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements"))
                     ->value(QStringLiteral("n"))
                     .toLongLong(),
                 movementsBefore);
        QVERIFY(sql.select(QStringLiteral("SELECT id FROM stock_history")).isEmpty());
        QVERIFY(queueRows(QStringLiteral("restock")).isEmpty());
        QVERIFY(queueRows(QStringLiteral("product"), QStringLiteral("update")).isEmpty());
        // Without a store nothing is tried.
        QCOMPARE(int(edits.restock(p, QString(), 1, 0, false, {}).outcome), int(ProductEdits::RestockOutcome::noStore));
    }

    // A restock keeps the stock within 999,999,999, as every quantity the shop records: the
    // sheet says so under a quantity that would go beyond (19 digits among them) and keeps its
    // button off; a stock grown on the device since the page opened is refused at the write,
    // the sheet says why and is free again, and nothing is written.
    void aRestockStaysWithinTheLargestStock_data()
    {
        // The product opens with 3 in stock, so the room left is 999,999,999 - 3 = 999,999,996
        // units.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored"); // the stock stored when Confirm is pressed
        QTest::addColumn<bool>("offered");  // Confirm enabled
        QTest::addColumn<bool>("saved");
        // The largest signed 64-bit number. It still fits when read, but adding the 3 in stock
        // would overflow, so the limit has to be checked without trusting that sum.
        QTest::newRow("19 digits") << "9223372036854775807" << qint64(3) << false << false;
        QTest::newRow("20 digits") << "99999999999999999999" << qint64(3) << false << false;
        // 3 + 999,999,997 is 1,000,000,000, one more than allowed.
        QTest::newRow("one above the room") << "999999997" << qint64(3) << false << false;
        // 3 + 999,999,996 is exactly 999,999,999, and the limit itself is still accepted.
        QTest::newRow("the whole room") << "999999996" << qint64(3) << true << true;
        QTest::newRow("leading zeros") << "0007" << qint64(3) << true << true;
        // The page still believes in 3 units, so 1,000 more looks fine and Confirm is enabled. The
        // stored stock is 999,999,500 by then, and the sum of 1,000,000,500 is refused at the
        // write.
        QTest::newRow("the stock grew meanwhile") << "1000" << qint64(999999500) << true << false;
    }
    // Types a quantity and checks the sheet first, where a refused one ends the test. For the
    // others the stored stock is set behind the page's back before Confirm is pressed, so the
    // second check, made against the database, is tested as well.
    void aRestockStaysWithinTheLargestStock()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        QFETCH(bool, offered);
        QFETCH(bool, saved);
        const ProductModel p = product(QStringLiteral("rb"), 1000, 1500, 3);
        std::unique_ptr<ProductDetailScreen> screen(screenFor(p));
        QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->restockSheet());
        RestockSheet *sheet = screen->restockSheet();
        QVERIFY(sheetOpen(sheet));
        typeInto(sheet->quantityField(), typed);
        QCOMPARE(sheet->confirmButton()->isEnabled(), offered);
        QCOMPARE(sheet->quantityField()->errorText(),
                 offered ? QString() : QStringLiteral("The stock cannot go above 999,999,999."));
        if (!offered) {
            // A refused quantity counts as nothing to add, so no other part of the sheet can pick
            // up the number that was typed.
            QCOMPARE(sheet->added(), qint64(0));
            return;
        }
        // Written after the sheet has opened, so the page's model keeps its 3. In the rows that
        // expect a save the value is 3 as well, and this changes nothing.
        LocalProductsCompanion grown;
        grown.quantity = stored;
        m_env->db->stockLedger().updateProductFields(p.id, grown);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        const qint64 added = typed.toLongLong();
        if (saved) {
            QTRY_COMPARE(screen->product().quantity, 3 + added);
            QCOMPARE(m_env->db->stockLedger().getProduct(p.id)->quantity, stored + added);
            return;
        }
        // Messages are shown by a host that belongs to the window, not to the sheet.
        KivoSnackBarHost *host = KivoSnackBarHost::of(screen->window());
        QTRY_VERIFY(host->current());
        QCOMPARE(host->current()->message(), QStringLiteral("The stock cannot go above 999,999,999."));
        QCOMPARE(host->current()->background(), QColor::fromRgba(KivoColors::failure));
        // The sheet must stay open and leave its saving state, or the person could neither correct
        // the quantity nor try again.
        QVERIFY(screen->restockSheet() && !screen->restockSheet()->isSaving());
        QVERIFY(sheet->confirmButton()->isEnabled());
        QCOMPARE(m_env->db->stockLedger().getProduct(p.id)->quantity, stored);
        QVERIFY(queueRows(QStringLiteral("restock")).isEmpty());
        QCOMPARE(screen->product().quantity, qint64(3));
    }

    // ---- the ledger -----------------------------------------------------------------------

    void ledgerWarnsAndCorrectsWithoutQueueing()
    {
        // Gives a product a ledger that disagrees with its stored quantity, checks how the
        // movements are worded, then lets the screen correct the quantity.
        product(QStringLiteral("l1"), 100, 200, 0);
        RawSql sql(*m_env->db);
        // Removes any movement that storing the product may have made, so that the three inserted
        // below make up the whole balance.
        sql.execute(QStringLiteral("DELETE FROM stock_movements WHERE product_id = 'l1'"));
        // Built from local time, so the row reads 09:05 whatever time zone the test runs in. The
        // later movements are one and two seconds after it, still within the same minute.
        const qint64 now = QDateTime(QDate(2026, 12, 13), QTime(9, 5)).toMSecsSinceEpoch();
        const QString insert =
            QStringLiteral("INSERT INTO stock_movements (id, store_id, product_id, delta, reason, "
                           "note, created_at, sync_status) VALUES (?, ?, 'l1', ?, ?, ?, ?, 'synced')");
        sql.execute(insert, {QStringLiteral("a"), store(), -5, QStringLiteral("sale"), QVariant(), now});
        // The reason is one the screen has no wording for, and the note has spaces around it. The
        // row must read "foo bar" and "count".
        sql.execute(insert, {QStringLiteral("b"), store(), 2, QStringLiteral("foo_bar"), QStringLiteral(" count "),
                             now + 1000});
        sql.execute(insert, {QStringLiteral("c"), store(), 0, QStringLiteral("swap_out"), QVariant(), now + 2000});
        LocalProductsCompanion two;
        two.quantity = 2;
        m_env->db->stockLedger().updateProductFields(QStringLiteral("l1"), two);
        // Remembered so that the correction can be shown to queue nothing, whatever was already
        // waiting.
        const qint64 queued = m_env->queueSize();

        StockLedgerScreen screen({shareGroup(m_env->db, &AppDatabase::stockLedger)}, QStringLiteral("l1"), store(),
                                 QStringLiteral("Rice"));
        screen.resize(500, 900);
        screen.show();
        // The movements add up to -5 + 2 + 0 = -3 while the product says 2, so the warning shows.
        // The values are read straight after show(), without waiting: the ledger comes from the
        // local database.
        QCOMPARE(screen.balance(), -3);
        QCOMPARE(screen.shelfCount(), 2);
        QVERIFY(screen.warningShown());
        const QStringList rows = screen.rowTexts();
        QCOMPARE(rows.size(), 3);
        // Newest first, so the last insert leads. A change of 0 has no sign here, a gain has a
        // plus.
        QVERIFY(rows[0].startsWith(QStringLiteral("Swapped out|0|")));
        QVERIFY(rows[1].startsWith(QStringLiteral("foo bar|+2|Dec 13, 2026, 09:05|count")));
        QVERIFY(rows[2].startsWith(QStringLiteral("Sold|-5|")));
        grabTo(&screen, QStringLiteral("stock_ledger"));

        QTest::mouseClick(screen.correctButton(), Qt::LeftButton);
        KivoConfirmDialog *dialog = openDialog(&screen);
        QVERIFY(dialog);
        // The question names the ledger's real balance, -3, although the stored quantity will not
        // go that low.
        QVERIFY(dialog->messageLabel()->text().contains(QStringLiteral("from 2 to -3")));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // A shelf cannot hold fewer than none, so -3 is stored as 0.
        QTRY_COMPARE(screen.shelfCount(), 0);
        QCOMPARE(m_env->db->stockLedger().getProduct(QStringLiteral("l1"))->quantity, 0);
        // The correction stays on this device: nothing is queued, and the next line shows that the
        // product is not marked for upload either.
        QCOMPARE(m_env->queueSize(), queued);
        QCOMPARE(m_env->db->stockLedger().getProduct(QStringLiteral("l1"))->syncStatus, QStringLiteral("synced"));
        // 0 still differs from -3.
        QVERIFY(screen.warningShown());
    }

    // The list is cut at 100 rows, but the balance must be the sum of all movements. If it were
    // added up from the listed rows, it would be 100, and the screen would warn about a stock of
    // 120 that is in fact right.
    void ledgerListsTheNewest100AndSumsThemAll()
    {
        product(QStringLiteral("l2"), 100, 200, 0);
        RawSql sql(*m_env->db);
        sql.execute(QStringLiteral("DELETE FROM stock_movements WHERE product_id = 'l2'"));
        // 120 movements of +1, each with its own time, so that which of them are the newest is
        // clear.
        for (int i = 0; i < 120; ++i)
            sql.execute(QStringLiteral("INSERT INTO stock_movements (id, store_id, product_id, delta, reason, "
                                       "created_at, sync_status) VALUES (?, ?, 'l2', 1, 'restock', ?, 'synced')"),
                        {QStringLiteral("m%1").arg(i), store(), qint64(1000 + i)});
        LocalProductsCompanion q;
        q.quantity = 120;
        m_env->db->stockLedger().updateProductFields(QStringLiteral("l2"), q);
        StockLedgerScreen screen({shareGroup(m_env->db, &AppDatabase::stockLedger)}, QStringLiteral("l2"), store(),
                                 QStringLiteral("Rice"));
        QCOMPARE(screen.rowTexts().size(), 100);
        QCOMPARE(screen.balance(), 120);
        QVERIFY(!screen.warningShown());
        // Without a difference there is nothing to correct, and the button is not made at all, so
        // the pointer is null.
        QVERIFY(!screen.correctButton());
    }

    // ---- the server's history -------------------------------------------------------------

    void remoteHistoryShapes()
    {
        // A product on the server with a restock of its own.
        product(QStringLiteral("h1"), 100, 200, 0);
        // The quantity of 2 sent with the new product gives the server its first history entry,
        // which is the "+2" read below.
        m_env->queue(QStringLiteral("sync_h1"), QStringLiteral("product"), QStringLiteral("create"),
                     QStringLiteral("h1"),
                     {{QStringLiteral("costPrice"), 100},
                      {QStringLiteral("sellingPrice"), 200},
                      {QStringLiteral("quantity"), 2}});
        m_env->drainAll();
        const QString serverId = idOf(QStringLiteral("Rice 5kg"));
        QVERIFY(!serverId.isEmpty());
        const std::shared_ptr<Session> session = sessionInStore(store());
        StockHistoryScreen::Dependencies deps{m_inventory, session};

        // The list at the top level of the body.
        {
            // Each case has its own block, so its screen is destroyed before the next answer is
            // prepared.
            StockHistoryScreen screen(deps, serverId, QStringLiteral("Rice"));
            screen.resize(500, 800);
            screen.show();
            QTRY_VERIFY(!screen.isLoading());
            QCOMPARE(screen.history().size(), 1);
            QCOMPARE(screen.entryTexts().size(), 1);
            // An entry reads note, date and change, separated by bars. This one has no note and
            // gets the words "Stock update".
            QVERIFY(screen.entryTexts().first().startsWith(QStringLiteral("Stock update|")));
            QVERIFY(screen.entryTexts().first().endsWith(QStringLiteral("|+2")));
            grabTo(&screen, QStringLiteral("stock_history"));
        }
        // From here on the backend gives prepared answers for this path, each replacing the one
        // before. The status is 200, so a failure can only come from the shape of the body.
        const QString path = QStringLiteral("/stores/%1/products/%2/history").arg(store(), serverId);
        // Only under "data": a failure, shown in red; the list stays empty.
        m_env->backend->failWith(path, 200, R"({"data":{"history":[{"changeAmount":3}]}})");
        {
            StockHistoryScreen screen(deps, serverId, QString());
            screen.resize(500, 800);
            screen.show();
            QTRY_VERIFY(!screen.isLoading());
            QVERIFY(screen.history().isEmpty());
            // The failed list shows as empty, and the red message is what tells this apart from a
            // product that really has no history.
            QVERIFY(screen.showsEmptyState());
            KivoSnackBarHost *host = KivoSnackBarHost::of(screen.window());
            QTRY_VERIFY(host->current());
            QCOMPARE(host->current()->background(), QColor::fromRgba(KivoColors::failure));
        }
        // A missing or broken date reads "--"; a change of 0 is "+0"; an empty note is kept.
        m_env->backend->failWith(path, 200,
                                 R"({"history":[{"changeAmount":0,"note":""},{"changeAmount":-2,"createdAt":"soon"},)"
                                 R"({"changeAmount":5,"createdAt":"2026-12-13T14:20:00Z","note":"Delivery"}]})");
        {
            StockHistoryScreen screen(deps, serverId, QString());
            // This screen is never shown and still finishes loading, so the request does not
            // depend on show().
            QTRY_VERIFY(!screen.isLoading());
            const QStringList texts = screen.entryTexts();
            QCOMPARE(texts.size(), 3);
            // A note that is present but empty stays empty, while the next entry, which has no
            // note, gets the default words.
            QCOMPARE(texts[0], QStringLiteral("|--|+0"));
            QCOMPARE(texts[1], QStringLiteral("Stock update|--|-2"));
            QCOMPARE(texts[2], QStringLiteral("Delivery|Dec 13, 2026, 14:20|+5"));
        }
        // The session's store is the one asked, as it is when the list is read.
        const QString elsewhere =
            QStringLiteral("/stores/%1/products/%2/history").arg(QStringLiteral("store-elsewhere"), serverId);
        switchStore(*session, StoreModel{.id = QStringLiteral("store-elsewhere")});
        {
            // The old store's path has been asked several times already, so its count is
            // remembered and must not rise. The new store's path must be asked once.
            const int before = m_env->server().hits(path);
            StockHistoryScreen screen(deps, serverId, QString());
            QTRY_VERIFY(!screen.isLoading());
            QCOMPARE(m_env->server().hits(elsewhere), 1);
            QCOMPARE(m_env->server().hits(path), before);
        }
        // Without a store nothing is asked, whatever the keyring holds.
        m_env->storage->values.insert(QStringLiteral("current_store_id"), store());
        switchStore(*session, std::nullopt);
        const int hits = m_env->server().hits(path);
        StockHistoryScreen screen(deps, serverId, QString());
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(m_env->server().hits(path), hits);
    }

    // The server's history and the local ledger are cards of one list: a long history adds
    // rows to the model, not widgets to the screen, and each row shows its texts.
    void aLongHistoryAddsNoWidgets()
    {
        // Compares the number of widgets with one entry and with 2,000. If cards were widgets, a
        // long history would slow the page down, and the count would show it.
        const QString productId = QStringLiteral("p-long");
        const QString path = QStringLiteral("/stores/%1/products/%2/history").arg(store(), productId);
        // Prepares an answer with the given number of entries. Odd entries are negative and even
        // ones positive, so entry 1,999 reads "-1999" and entry 0 reads "+0".
        const auto serve = [&](int count) {
            QJsonArray entries;
            for (int i = 0; i < count; ++i)
                entries.append(QJsonObject{{QStringLiteral("changeAmount"), i % 2 ? -i : i},
                                           {QStringLiteral("note"), QStringLiteral("Entry %1").arg(i)},
                                           {QStringLiteral("createdAt"), QStringLiteral("2026-12-13T14:20:00Z")}});
            m_env->backend->failWith(path, 200,
                                     QJsonDocument(QJsonObject{{QStringLiteral("history"), entries}}).toJson());
        };
        serve(1);
        StockHistoryScreen screen({m_inventory, sessionInStore(store())}, productId, QStringLiteral("Rice"));
        screen.resize(500, 800);
        screen.show();
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(cardRowCount(screen.list()), 1);
        QVERIFY(waitAtRest(&screen));
        // Counted when the screen is at rest, so that widgets which exist just while it loads or
        // moves are not part of the comparison.
        const qsizetype widgets = screen.findChildren<QWidget *>().size();

        constexpr int kMany = 2000;
        serve(kMany);
        // load() is a coroutine, so it needs one to await it. The screen is passed as a parameter,
        // which is copied into the coroutine's own frame; a capture would live in the temporary
        // lambda, which is gone before the load finishes.
        [](StockHistoryScreen *s) -> QCoro::Task<> { co_await s->load(); }(&screen);
        QTRY_COMPARE(cardRowCount(screen.list()), kMany);
        QVERIFY(waitAtRest(&screen));
        QCOMPARE(screen.findChildren<QWidget *>().size(), widgets);
        const QList<QStringList> texts = cardRowTexts(screen.list());
        QCOMPARE(texts.first(), (QStringList{"Entry 0", "Dec 13, 2026, 14:20", "+0"}));
        QCOMPARE(texts.last(), (QStringList{"Entry 1999", "Dec 13, 2026, 14:20", "-1999"}));
        // The list is as tall as its cards: the page scrolls it, to the last card.
        QVERIFY(screen.list()->height() > kMany * 40);
        // The cards are there to be read, so the list must not react to a tap.
        QVERIFY(!screen.list()->isTappable());
    }

    // The same comparison for the local ledger, with notes long enough to wrap. It starts from one
    // movement and fills the ledger past its limit.
    void aFullLedgerAddsNoWidgets()
    {
        product(QStringLiteral("l3"), 100, 200, 0);
        RawSql sql(*m_env->db);
        sql.execute(QStringLiteral("DELETE FROM stock_movements WHERE product_id = 'l3'"));
        const QString insert =
            QStringLiteral("INSERT INTO stock_movements (id, store_id, product_id, delta, reason, note, created_at, "
                           "sync_status) VALUES (?, ?, 'l3', 1, 'restock', ?, ?, 'synced')");
        sql.execute(insert, {QStringLiteral("m0"), store(), QVariant(), qint64(1000)});
        StockLedgerScreen screen({shareGroup(m_env->db, &AppDatabase::stockLedger)}, QStringLiteral("l3"), store(),
                                 QStringLiteral("Rice"));
        screen.resize(500, 900);
        screen.show();
        QCOMPARE(cardRowCount(screen.list()), 1);
        QVERIFY(waitAtRest(&screen));
        const qsizetype widgets = screen.findChildren<QWidget *>().size();

        // The ledger lists the newest 100: a full one, each with a long note that wraps.
        const QString note = QStringLiteral("Counted again after the delivery from the wholesaler: two boxes were "
                                            "short, one was opened on the way and the driver signed for the rest, "
                                            "so the shelf was counted a second time before the shop opened again");
        // One transaction for all 149 inserts, so SQLite commits once and not after each row.
        m_env->db->transaction([&] {
            for (int i = 1; i < 150; ++i)
                sql.execute(insert, {QStringLiteral("m%1").arg(i), store(), note, qint64(1000 + i)});
        });
        // Reads the local database and is finished when it returns, so the rows are compared at
        // once. There are 150 movements with the first one, and 100 are listed.
        screen.load();
        QCOMPARE(cardRowCount(screen.list()), 100);
        QVERIFY(waitAtRest(&screen));
        QCOMPARE(screen.findChildren<QWidget *>().size() - widgets, 0);
        // The change is the last text of a card and the note the third. The first card is the
        // newest movement, one of those with a long note.
        QCOMPARE(cardRowTexts(screen.list()).first().last(), QStringLiteral("+1"));
        QCOMPARE(cardRowTexts(screen.list()).first().at(2), note);
        // The note wraps over several lines instead of being cut: its card is as tall as them.
        const int oneLine = QFontMetrics(screen.list()->font()).height();
        // More than five lines of text in height, which a note cut to one line could not reach.
        QVERIFY(screen.list()->cardRect(0).height() > 5 * oneLine);
    }

    // A refused history reads in the screen's language, whatever the device says.
    void aRefusedHistoryReadsInTheScreensLanguage_data()
    {
        // The expected sentence comes from the same strings the app uses, in the language given by
        // the flag, so this test is about the choice of language and not about the wording.
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("English") << false << BootstrapStrings{false}.notAllowed();
        QTest::newRow("French") << true << BootstrapStrings{true}.notAllowed();
    }
    void aRefusedHistoryReadsInTheScreensLanguage()
    {
        QFETCH(bool, french);
        QFETCH(QString, sentence);
        // The device says the other language.
        setDesktopLanguageSource([french] { return french ? QStringLiteral("en") : QStringLiteral("fr"); });
        // The language source is a global setting. The guard puts it back even when a failed check
        // leaves the function early, so the next test does not inherit it.
        const auto restore = qScopeGuard([] { setDesktopLanguageSource({}); });
        const QString productId = QStringLiteral("p-refused");
        // The server's own message is in English and must not be shown as it is: the screen words
        // the refusal itself.
        m_env->backend->failWith(QStringLiteral("/stores/%1/products/%2/history").arg(store(), productId), 403,
                                 R"({"error":{"code":"FORBIDDEN","message":"Not a member of this store"}})");
        StockHistoryScreen screen({m_inventory, sessionInStore(store())}, productId, QString());
        AppLocalizations::provide(&screen, french ? AppLocalizations::french() : AppLocalizations::english());
        screen.resize(500, 800);
        screen.show();
        QTRY_VERIFY(!screen.isLoading());
        KivoSnackBarHost *host = KivoSnackBarHost::of(screen.window());
        QTRY_VERIFY(host->current());
        QCOMPARE(host->current()->message(), sentence);
    }

    // ---- the pictures ---------------------------------------------------------------------

    void galleryOfFiveShowsThreeThumbnailsAndMore()
    {
        // Five pictures, so the main view, three thumbnails and one picture left over are all in
        // use. Indexes count from 0, while the counter and the labels count from 1.
        QList<GalleryImage> images;
        for (int i = 1; i <= 5; ++i)
            images << GalleryImage{QStringLiteral("http://img.example/%1.png").arg(i),
                                   QStringLiteral("Side %1").arg(i)};
        QWidget window;
        window.resize(500, 500);
        auto *gallery = new ProductImageGallery(images, 240, {}, QStringLiteral("product-image-x"), &window);
        gallery->setGeometry(0, 0, 480, 340);
        window.show();
        // The selected picture, index 0, is in the main view, so the thumbnails take the next
        // three. Index 4 has no place, which is what "+1" stands for.
        QCOMPARE(gallery->thumbnailIndexes(), (QList<int>{1, 2, 3}));
        QCOMPARE(gallery->moreText(), QStringLiteral("+1"));
        QCOMPARE(gallery->counterText(), QStringLiteral("1/5"));
        // The tag belongs to the first picture. Once another one is selected, the gallery has
        // none, as checked below.
        QCOMPARE(gallery->activeHeroTag(), QStringLiteral("product-image-x"));
        // Choosing image 3 puts image 1 back among the others.
        QTest::mouseClick(gallery->thumbnail(1), Qt::LeftButton);
        QTRY_COMPARE(gallery->selectedIndex(), 2);
        // The thumbnails are the first three pictures other than the selected one: with 2 selected
        // these are 0, 1 and 3. thumbnail(1) above was the second of 1, 2, 3 and so picture 2.
        QCOMPARE(gallery->thumbnailIndexes(), (QList<int>{0, 1, 3}));
        // Read before the event loop gets much time, so the fade is still under way. The next line
        // waits for its end.
        QVERIFY(gallery->mainView()->fadeProgress() < 1); // cross-fading
        QTRY_COMPARE(gallery->mainView()->fadeProgress(), 1.0);
        QCOMPARE(gallery->activeHeroTag(), QString());
        // The "+1" thumbnail opens the viewer at the selected picture.
        QTest::mouseClick(gallery->thumbnail(2), Qt::LeftButton);
        QTRY_VERIFY(gallery->viewer());
        GalleryViewer *viewer = gallery->viewer();
        QCOMPARE(viewer->currentIndex(), 2);
        QCOMPARE(viewer->counterText(), QStringLiteral("3/5"));
        QCOMPARE(viewer->labelText(), QStringLiteral("Side 3"));
        // A zoom this close to 1 still counts as unzoomed, so a swipe changes the page. At 1.5 the
        // swipe is refused, and the picture stays.
        viewer->zoomTo(1.005);
        QVERIFY(viewer->swipe(1));
        QCOMPARE(viewer->currentIndex(), 3);
        viewer->zoomTo(1.5);
        QVERIFY(!viewer->swipe(1));
        viewer->zoomTo(1.0);
        QVERIFY(viewer->swipe(-1));
        // Each page keeps its zoom; a page change starts unzoomed.
        viewer->zoomTo(2.0);
        // The viewer is back on picture 2 here, after one swipe forward and one back. The zoom is
        // taken off again before the next swipe, which would otherwise be refused.
        QVERIFY(viewer->isZoomed());
        viewer->zoomTo(1.0);
        viewer->swipe(-1);
        QCOMPARE(viewer->zoomOf(2), 1.0);
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!gallery->viewer());
        // Shrinking the list below the selection shows image 1.
        gallery->setImages(images.mid(0, 2));
        // Picture 2 no longer exists in a list of two, so the selection falls back to 0 and does
        // not point past the end. The thumbnails without a picture read -1.
        QCOMPARE(gallery->selectedIndex(), 0);
        QCOMPARE(gallery->thumbnailIndexes(), (QList<int>{1, -1, -1}));
    }

    // Tries the main picture view with a file that exists, one that disappears, a path that looks
    // like an address and a file in another folder. Whatever cannot be shown gives the fallback.
    void localPicturesAndTheirFallback()
    {
        // The folder may not exist yet on a fresh machine, and saving the picture would then fail.
        QDir().mkpath(GalleryImageView::photoFolder());
        const QString path = GalleryImageView::photoFolder() + QStringLiteral("/detail_test.png");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(path));
        GalleryImageView view;
        view.resize(120, 90);
        view.setImage(GalleryImage{path, std::nullopt});
        QCOMPARE(int(view.shown()), int(GalleryImageView::Shown::picture));
        // The file goes: the fallback, no error.
        QVERIFY(QFile::remove(path));
        // The image was not set again, so the view notices by itself that the file has gone.
        // Painting it afterwards must also work without the file.
        QCOMPARE(int(view.shown()), int(GalleryImageView::Shown::fallback));
        view.grab();
        // A capitalised scheme is a path, and no file is there.
        const GalleryImage capital{QStringLiteral("HTTPS://img.example/a.png"), std::nullopt};
        // The scheme is matched with its case, so "HTTPS:" does not make a picture remote.
        QVERIFY(!capital.isRemote());
        view.setImage(capital);
        QCOMPARE(int(view.shown()), int(GalleryImageView::Shown::fallback));
        // A file outside the application's photo folder is not read.
        QTemporaryDir dir;
        // This is the same valid picture as before, so when it is not shown, the reason is where
        // it lies and not what it contains.
        const QString outside = dir.filePath(QStringLiteral("x.png"));
        QVERIFY(picture.save(outside));
        view.setImage(GalleryImage{outside, std::nullopt});
        QCOMPARE(int(view.shown()), int(GalleryImageView::Shown::fallback));
    }

    // Opens a product with two photos that come from its category's values, checks that the
    // gallery picks them up, and saves a picture of the whole page.
    void detailScreenshotWithPictures()
    {
        QDir().mkpath(GalleryImageView::photoFolder());
        const QString front = GalleryImageView::photoFolder() + QStringLiteral("/shot_front.png");
        const QString back = GalleryImageView::photoFolder() + QStringLiteral("/shot_back.png");
        // One image is filled and saved twice in different colours, so the front and the back can
        // be told apart in the picture.
        QImage a(320, 240, QImage::Format_RGB32);
        a.fill(QColor(0x0F, 0x34, 0x60));
        a.save(front);
        a.fill(QColor(0xE9, 0x45, 0x60));
        a.save(back);
        ProductModel p = product(QStringLiteral("shot1"), 850, 1000, 5, true, QStringLiteral("Samsung A14"));
        p.category = QStringLiteral("Phones");
        p.unit = QStringLiteral("pcs");
        p.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
        CategoryTemplate photos;
        photos.id = QStringLiteral("cond-photos");
        // The category belongs to this store and must be saved before the page opens, since the
        // photo field's labels and the meaning of the saved values come from it.
        photos.storeId = store();
        photos.nameEn = QStringLiteral("Used phones");
        CategoryField field;
        field.key = QStringLiteral("photos");
        field.labelEn = QStringLiteral("Photos");
        field.type = CategoryFieldType::Photos;
        field.options = {
            CategoryFieldOption{QStringLiteral("front"), QStringLiteral("Front"), QStringLiteral("Avant"), 0},
            CategoryFieldOption{QStringLiteral("back"), QStringLiteral("Back"), std::nullopt, 0}};
        photos.fields = {field};
        m_templates->save(photos);
        // The value is a map from the option's key to a file path. The gallery turns each entry
        // into a picture and takes its label from the option, so the key "front" is labelled
        // "Front".
        m_attributes->save(photos.id, p.id, store(),
                           {{QStringLiteral("photos"),
                             QVariantMap{{QStringLiteral("front"), front}, {QStringLiteral("back"), back}}}});
        std::unique_ptr<ProductDetailScreen> screen(screenFor(p, 560));
        // Waited for, since the gallery may be filled after the page has appeared.
        QTRY_COMPARE(screen->galleryImages().size(), 2);
        QVERIFY(screen->gallery());
        QCOMPARE(screen->galleryImages().first().label, std::optional<QString>(QStringLiteral("Front")));
        QCOMPARE(screen->shownText(QStringLiteral("marginValue")), QStringLiteral("15.0%"));
        // Made taller after the checks, so that more of the page fits into the saved picture.
        screen->resize(560, 1900);
        grabTo(screen.get(), QStringLiteral("product_detail"));
    }
};

// The class is declared in a .cpp file, so the code that Qt's moc makes for its Q_OBJECT macro has
// to be included here as well, after the class.
KIVO_TEST_MAIN(TestProductDetail)
#include "tst_product_detail.moc"
