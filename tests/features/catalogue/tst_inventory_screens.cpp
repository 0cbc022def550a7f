// The product list, the add-product form, the product picture upload and the product save,
// as real widgets over a real database file and kivo-backend, with motion on.
#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"
#include "core/error/guarded.h"
#include "core/router/app_router.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/photo_folder.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/network_image.h"
#include "core/widgets/stock_indicator.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/photo_upload_queue.h"
#include "features/catalogue/data/product_image_upload.h"
#include "features/catalogue/data/product_save.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "features/catalogue/presentation/screens/add_product_screen.h"
#include "features/catalogue/presentation/screens/inventory_screen.h"
#include "features/catalogue/presentation/widgets/product_list_view.h"
#include "features/catalogue/widgets/product_image_picker.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/condition_photo_upload.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/widgets/category_intake_section.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/devices/data/product_unit_repository.h"
#include "routes/global_catalogue.h"
#include "routes/image_host.h"
#include "support/at_rest.h"
#include "support/fakes.h"
#include "support/queued_rows.h"
#include "support/route_paths.h"
#include "support/screenshot_dir.h"
#include "support/test_main.h"
#include "sync_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Gives the folder for the pictures, under the directory the test is run from. mkpath makes the
// missing parents and is content when the folder exists, so grabTo() can call this for each
// picture.
QString screenshotDir()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots/25");
    QDir().mkpath(dir);
    return dir;
}

// Saves a picture of the widget once it stands still. QVERIFY here returns from this helper alone:
// if the widget never settles, the test is marked failed and no picture is written, but the
// calling test goes on with its next line.
void grabTo(QWidget *w, const QString &name)
{
    QVERIFY(waitAtRest(w)); // entrances and sheets settle (motion on)
    w->grab().save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A small real PNG file.
QString pictureFile(const QTemporaryDir &dir)
{
    // One flat colour in a lossless format: aPickedPictureShowsAtOnceThenFromTheHost() compares
    // single pixels with exactly this colour. The file lives as long as the caller's
    // QTemporaryDir, and a second call with the same folder writes the same photo.png again.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0xE9, 0x45, 0x60));
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    image.save(path);
    return path;
}

// Replaces a field's text through key events, so the form sees the edits a user would make and not
// a text set by code. The field passes through each state on the way: "2800" typed over "1000"
// gives an empty field, then 2, 28, 280 and 2800, and the form's sums run on all of them.
void typeInto(KivoTextField *field, const QString &text)
{
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    // Deleting the selection first makes the result right for an empty text too: with no keys to
    // type after it, the field is left empty and not with its old content.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Reads the keys by walking the text, because QJsonObject sorts its keys and would lose the order
// in which the payload was written. It expects an object written without spaces, as a key is known
// by the brace or comma right before its quote. For {"a":1,"b":{"c":2}} it gives a and b.
QStringList payloadKeys(const QString &json)
{
    // The keys of the top level in the order written.
    QStringList keys;
    // Counts the open braces and brackets; 1 means directly inside the outermost object, the one
    // level whose keys are kept.
    int depth = 0;
    bool inString = false;
    QString current;
    bool readingKey = false;
    for (int i = 0; i < json.size(); ++i) {
        const QChar c = json[i];
        // Inside a string nothing but its end matters. Braces and commas in a product's name must
        // not change the depth or look like the start of a key.
        if (inString) {
            if (c == QLatin1Char('\\')) {
                // Steps over the escaped character as well, so that an escaped quote does not end
                // the string early. Both characters are left out of a key that contains an escape.
                ++i;
                continue;
            }
            if (c == QLatin1Char('"')) {
                inString = false;
                if (readingKey)
                    keys << current;
                readingKey = false;
            } else if (readingKey) {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
            const QChar before = i > 0 ? json[i - 1] : QChar();
            // A string is a key when it opens the object or follows a comma at depth 1. A value's
            // quote follows a colon: in {"a":"x"} the x is passed over.
            readingKey = depth == 1 && (before == QLatin1Char('{') || before == QLatin1Char(','));
            current.clear();
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            // Arrays count as a level too. Without that, the y in {"t":["x","y"]} follows a comma
            // at depth 1 and would be taken for a key.
            ++depth;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
        }
    }
    return keys;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test and each row of its table. So every row starts from an empty store of its own,
// and a test puts in what it needs with product() or through the form. A slot ending in _data
// fills the table of the test it is named after.
class TestInventoryScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // These are built in init() over the database and the API client of m_env and are declared
    // after it, so that they would also be destroyed before it. cleanup() keeps the same order.
    std::shared_ptr<InventoryRepository> m_inventory;
    std::shared_ptr<ProductAttributesRepository> m_attributes;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<CategoryTemplateRepository> m_templates;
    // Counts the calls of the callback that addProductScreen() hands to ProductSave, that is, how
    // often a save asked for a synchronisation. No pass is started by it; tests that need an
    // upload trigger the worker themselves.
    int m_syncRequests = 0;

    // Usable between init() and cleanup(); outside them m_env is null.
    QString store() const { return m_env->storeId(); }

    // Writes a product row straight into the local database, past the form and the upload queue.
    // The status is "synced" by default, so the row counts as one with nothing left to send; a
    // test about unsent edits passes another. Category and deletion time are set when given and
    // otherwise left out of the companion.
    void product(const QString &id, const QString &name, qint64 quantity, qint64 threshold = 5, bool tracks = true,
                 std::optional<QDateTime> deletedAt = std::nullopt, const QString &category = {},
                 const QString &status = QStringLiteral("synced"))
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store();
        p.customName = std::optional<QString>(name);
        // The same prices for every row, so that tests can name the results: 1000 less 400 gives
        // the "+600 FCFA profit" of the card, and a search for "1000" would match every row if
        // prices were searched.
        p.costPrice = 400;
        p.sellingPrice = 1000;
        p.quantity = quantity;
        p.lowStockThreshold = threshold;
        p.tracksStock = tracks;
        p.syncStatus = status;
        if (!category.isEmpty())
            p.category = std::optional<QString>(category);
        if (deletedAt)
            p.deletedAt = std::optional<QDateTime>(*deletedAt);
        m_env->db->stockLedger().insertProduct(p);
    }

    // Gives a shown screen, bound to the test store, whose whole list has been read. The caller
    // owns it and puts it into a unique_ptr, so it is gone before cleanup() takes the database
    // away. A test about the moments before the whole list is read has to build the screen itself.
    InventoryScreen *inventoryScreen()
    {
        InventoryScreen::Dependencies deps;
        deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
        deps.merges = shareGroup(m_env->db, &AppDatabase::merges);
        deps.inventory = m_inventory;
        deps.units = m_units;
        auto *screen = new InventoryScreen(deps);
        screen->resize(900, 700);
        screen->show();
        // Binding the store is what starts the reading; rows added with product() before this
        // point are in the first list.
        StoreModel s;
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.role = QStringLiteral("owner");
        screen->setCurrentStore(s);
        // The first cards come at once; the tests look at the whole list.
        const bool whole = QTest::qWaitFor([screen] { return screen->hasWholeList(); }, 10000);
        // The function behind QVERIFY is called directly, since the macro contains a bare return
        // and does not compile in a function that returns a value. A timeout is recorded as a
        // failure and the screen is still handed back.
        QTest::qVerify(whole, "the whole list is read", "", __FILE__, __LINE__);
        return screen;
    }

    // Gives a shown form wired to the test database and the local backend; the caller owns it. The
    // arguments stand for what the application would supply: the step that adds further handsets
    // after a save, a line filled in by voice, and the services behind the device photos.
    AddProductScreen *addProductScreen(AddProductScreen::AddHandsets handsets = {},
                                       std::optional<VoicePrefill> prefill = std::nullopt,
                                       CategoryPhotoServices photos = {})
    {
        AddProductScreen::Dependencies deps;
        // The repositories are copied in as they are at this moment. A test that wants its own
        // m_attributes, as the one with the device photo does, has to replace the member before it
        // calls this helper.
        deps.save = std::make_shared<ProductSave>(
            ProductSave::Dependencies{m_env->db, m_attributes, m_units, [this] { ++m_syncRequests; }});
        deps.inventory = m_inventory;
        deps.imageUpload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
        deps.templates = m_templates;
        deps.session = sessionInStore(m_env->storeId());
        deps.addHandsets = std::move(handsets);
        deps.photos = std::move(photos);
        auto *screen = new AddProductScreen(deps, prefill);
        screen->resize(700, 1400);
        screen->show();
        // The templates come after the form is shown. Waiting for them here lets the tests go
        // straight on with categories and with the voice line's category, without a race against
        // the loading.
        const bool loaded = QTest::qWaitFor([screen] { return !screen->templates().isEmpty(); }, 10000);
        QTest::qVerify(loaded, "the category templates load", "", __FILE__, __LINE__);
        return screen;
    }

    // Gives the names in the tab's row order and leaves the screen on that tab, so a test that
    // goes on reading the model must know which tab it asked for last. Each row needs a name, as
    // the optional is read unchecked; product() always sets one.
    QStringList rowNames(InventoryScreen *screen, InventoryTab tab)
    {
        screen->setTab(tab);
        QStringList names;
        for (int i = 0; i < screen->model()->rowCount(); ++i)
            names << *screen->model()->productAt(i).customName;
        return names;
    }

private slots:
    // Counted texts take the singular or the plural of each language (French: singular for 0
    // and 1), and a French session reads no English.
    void countedStockTextsInBothLanguages_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<qint64>("n");
        // One expected text per column, though several are produced in two places: the test
        // compares the card's and the product page's wording with the same column, so the two
        // cannot drift apart.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("totalProfit");
        QTest::addColumn<QString>("sold");
        QTest::addColumn<QString>("costToUnit");
        QTest::newRow("en 1") << false << qint64(1) << "1 left"
                              << "Total profit (1 unit)"
                              << "1 sold"
                              << "Converted to the cost of one unit (9,000 FCFA for 1 unit).";
        QTest::newRow("en 2") << false << qint64(2) << "2 left"
                              << "Total profit (2 units)"
                              << "2 sold"
                              << "Converted to the cost of one unit (9,000 FCFA for 2 units).";
        QTest::newRow("fr 0") << true << qint64(0) << "0 restant"
                              << "Profit total (0 unité)"
                              << "0 vendu"
                              << "Converti en coût d'une unité (9,000 FCFA pour 0 unité).";
        QTest::newRow("fr 1") << true << qint64(1) << "1 restant"
                              << "Profit total (1 unité)"
                              << "1 vendu"
                              << "Converti en coût d'une unité (9,000 FCFA pour 1 unité).";
        QTest::newRow("fr 2") << true << qint64(2) << "2 restants"
                              << "Profit total (2 unités)"
                              << "2 vendus"
                              << "Converti en coût d'une unité (9,000 FCFA pour 2 unités).";
    }
    void countedStockTextsInBothLanguages()
    {
        QFETCH(bool, french);
        QFETCH(qint64, n);
        QFETCH(QString, left);
        QFETCH(QString, totalProfit);
        QFETCH(QString, sold);
        QFETCH(QString, costToUnit);
        const AppLocalizations &l = french ? AppLocalizations::french() : AppLocalizations::english();
        // The inventory card and the product page say it alike.
        QCOMPARE(InventoryStrings(l).left(n), left);
        // The amount arrives as finished text and is put in as it is, which is why the French
        // sentence also reads 9,000 FCFA. The count alone decides between unit and units.
        QCOMPARE(InventoryStrings(l).costToUnit(QStringLiteral("9,000 FCFA"), n), costToUnit);
        QCOMPARE(ProductDetailStrings(l).left(n), left);
        QCOMPARE(DashboardStrings(l).sold(n), sold);
        QCOMPARE(InventoryStrings(l).totalProfit(n), totalProfit);
        QCOMPARE(ProductDetailStrings(l).totalProfitUnits(n), totalProfit);
        // The market range is written as money by the caller and counts its records.
        const QString range = InventoryStrings(l).range(QStringLiteral("1,000 FCFA"), QStringLiteral("2,000 FCFA"), n);
        // The two classes are compared with each other first and then one of them with the literal
        // text, so both are held to the same sentence.
        QCOMPARE(ProductDetailStrings(l).range(QStringLiteral("1,000 FCFA"), QStringLiteral("2,000 FCFA"), n), range);
        // The expected ending follows each language's own rule: French takes the plural above 1,
        // so 0 gives "selon 0 relevé", while English takes the singular for exactly 1.
        QCOMPARE(range, french ? QStringLiteral("Fourchette : 1,000 FCFA - 2,000 FCFA (selon %1 %2)")
                                     .arg(n)
                                     .arg(n > 1 ? QStringLiteral("relevés") : QStringLiteral("relevé"))
                               : QStringLiteral("Range: 1,000 FCFA - 2,000 FCFA (based on %1 %2)")
                                     .arg(n)
                                     .arg(n == 1 ? QStringLiteral("record") : QStringLiteral("records")));
        if (french) {
            // The three verdicts on a margin must not keep the English word. The French "marge"
            // does not contain "margin", so a proper translation passes.
            const ProductDetailStrings s(l);
            for (const QString &text : {s.greatMargin(), s.decentMargin(), s.lowMargin()})
                QVERIFY2(!text.contains(QStringLiteral("margin")), qPrintable(text));
        }
    }

    // Runs once, before the first test. With no provider for the store's currency the amounts read
    // in FCFA, which the expected texts throughout this class spell out.
    void initTestCase() { KivoCurrency::setCurrentCodeProvider({}); }

    // Builds everything anew for each test and each table row. The environment comes first,
    // because the repositories take its database and its API client. The attributes and template
    // repositories are given a plain reference to the database, so they may not outlive m_env.
    void init()
    {
        m_env = std::make_unique<SyncEnv>();
        m_inventory = std::make_shared<InventoryRepository>(m_env->api);
        m_attributes = std::make_shared<ProductAttributesRepository>(*m_env->db);
        m_units =
            std::make_shared<ProductUnitRepository>(m_env->db, std::make_shared<DevicePassportRepository>(m_env->db));
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_env->db);
        m_syncRequests = 0;
        // The fake clock of the upload tests is not wanted here: rows take the real time.
        m_env->db->setClock({});
    }

    // Takes down in the reverse order of init(). Requests still on their way are drained first,
    // while the objects they may answer to exist, and m_env goes last because the repositories
    // refer to its database.
    void cleanup()
    {
        kivoDrainRequests();
        m_templates.reset();
        m_units.reset();
        m_attributes.reset();
        m_inventory.reset();
        m_env.reset();
    }

    // ---- stock status -------------------------------------------------------------------

    void stockStatus_data()
    {
        // The rows sit on the borders of the rule. Zero or less is out; from 1 up to and including
        // the threshold is low; above it is healthy. So 5 of 5 is low and 6 of 5 healthy, and a
        // threshold of 0 leaves no quantity that is low. A product whose stock is not tracked is
        // healthy whatever its quantity says.
        QTest::addColumn<bool>("tracks");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<int>("status");
        QTest::newRow("0 is out") << true << qint64(0) << qint64(5) << int(StockStatus::out);
        QTest::newRow("-3 is out") << true << qint64(-3) << qint64(5) << int(StockStatus::out);
        QTest::newRow("5 of 5 is low") << true << qint64(5) << qint64(5) << int(StockStatus::low);
        QTest::newRow("6 of 5 is healthy") << true << qint64(6) << qint64(5) << int(StockStatus::healthy);
        QTest::newRow("1 of 0 is healthy") << true << qint64(1) << qint64(0) << int(StockStatus::healthy);
        QTest::newRow("10 of 10 is low") << true << qint64(10) << qint64(10) << int(StockStatus::low);
        QTest::newRow("untracked 0 is healthy") << false << qint64(0) << qint64(5) << int(StockStatus::healthy);
    }
    void stockStatus()
    {
        QFETCH(bool, tracks);
        QFETCH(qint64, quantity);
        QFETCH(qint64, threshold);
        QFETCH(int, status);
        QCOMPARE(int(stockStatusOf(tracks, quantity, threshold)), status);
    }

    void stockIndicatorDrawsEachMark()
    {
        QCOMPARE(stockStatusText(StockStatus::low), QStringLiteral("StockStatus.low"));
        // The width of the exclamation mark grows with the size at 0.12 of it: 12 gives 1.44 and
        // 18 gives 2.16. QCOMPARE compares doubles with a small tolerance, so the products need
        // not be exact.
        QCOMPARE(StockIndicator::exclamationWidth(12), 1.44);
        QCOMPARE(StockIndicator::exclamationWidth(18), 2.16);
        for (StockStatus s : {StockStatus::healthy, StockStatus::low, StockStatus::out}) {
            StockIndicator mark(s, 18);
            QCOMPARE(mark.size(), QSize(18, 18));
            // The picture is in device pixels, so on a scaled display it is larger than 18 by 18.
            // The search below therefore runs over the picture's own width and height.
            const QImage image = mark.grab().toImage();
            // The symbol is drawn in the full colour of its status at the centre region.
            bool found = false;
            const QColor want = stockStatusColor(s);
            for (int y = 0; y < image.height() && !found; ++y)
                for (int x = 0; x < image.width() && !found; ++x) {
                    // One pixel close to the status colour is enough. It must be nearly opaque,
                    // which passes over faint tints and soft edges, and each channel may be off by
                    // less than 30.
                    const QColor c = image.pixelColor(x, y);
                    found = c.alpha() > 200 && qAbs(c.red() - want.red()) < 30 && qAbs(c.green() - want.green()) < 30 &&
                            qAbs(c.blue() - want.blue()) < 30;
                }
            QVERIFY2(found, qPrintable(stockStatusText(s)));
        }
    }

    // ---- the product list ---------------------------------------------------------------

    void tabsSplitDeletedAndStock()
    {
        // The six rows each stand on one side of a border: deleted 29 and 31 days ago, quantities
        // 5 and 6 at a threshold of 5, and an untracked and a tracked product that are both at 0.
        // The recently deleted one also has quantity 0, so it would turn up under out of stock if
        // the tabs did not set deleted products apart.
        const QDateTime now = QDateTime::currentDateTime();
        product(QStringLiteral("p-recent"), QStringLiteral("Recently gone"), 0, 5, true, now.addDays(-29));
        product(QStringLiteral("p-old"), QStringLiteral("Long gone"), 9, 5, true, now.addDays(-31));
        product(QStringLiteral("p-five"), QStringLiteral("Five left"), 5);
        product(QStringLiteral("p-six"), QStringLiteral("Six left"), 6);
        product(QStringLiteral("p-free"), QStringLiteral("Delivery"), 0, 5, false);
        product(QStringLiteral("p-none"), QStringLiteral("Empty shelf"), 0);
        std::unique_ptr<InventoryScreen> screen(inventoryScreen());
        QTRY_COMPARE(screen->page(), InventoryScreen::Page::list);

        const QStringList all = rowNames(screen.get(), InventoryTab::all);
        QVERIFY(all.contains(QStringLiteral("Recently gone")));
        // A product deleted 29 days ago still belongs to All, but behind the living ones; the one
        // deleted 31 days ago is in none of the lists.
        QCOMPARE(all.last(), QStringLiteral("Recently gone"));
        QVERIFY(!all.contains(QStringLiteral("Long gone")));
        QCOMPARE(rowNames(screen.get(), InventoryTab::deleted), QStringList{QStringLiteral("Recently gone")});
        QCOMPARE(rowNames(screen.get(), InventoryTab::lowStock), QStringList{QStringLiteral("Five left")});
        QCOMPARE(rowNames(screen.get(), InventoryTab::outOfStock), QStringList{QStringLiteral("Empty shelf")});
        const QStringList inStock = rowNames(screen.get(), InventoryTab::inStock);
        QVERIFY(inStock.contains(QStringLiteral("Six left")));
        QVERIFY(inStock.contains(QStringLiteral("Delivery")));
        QCOMPARE(inStock.size(), 2);
        // Every product is counted, the long-deleted one too; the recently deleted empty one
        // counts as out.
        QCOMPARE(screen->summaryText(), QStringLiteral("6 products"));
        // Only "Five left" is low: of the others, 6 and 9 are above the threshold, and the rest
        // are at 0 or untracked.
        QCOMPARE(screen->lowBadgeText(), QStringLiteral("1 low"));
        // The badge counts more than the tab shows: "Empty shelf" and the deleted "Recently gone"
        // make 2, while the out of stock tab lists just the first. The untracked "Delivery" is at
        // 0 too and is not counted.
        QCOMPARE(screen->outBadgeText(), QStringLiteral("2 out"));

        screen->setTab(InventoryTab::inStock);
        // The product is looked up by its id, so the check does not depend on the order of the two
        // rows in this tab.
        int delivery = -1;
        for (int i = 0; i < screen->model()->rowCount(); ++i)
            if (screen->model()->productAt(i).id == QLatin1String("p-free"))
                delivery = i;
        QVERIFY(delivery >= 0);
        QCOMPARE(ProductCardDelegate::stockText(screen->model()->productAt(delivery), false),
                 QStringLiteral("Not tracked"));
        QCOMPARE(ProductCardDelegate::stockText(screen->model()->productAt(delivery), true),
                 QStringLiteral("Non suivi"));
        // "Five left" is the one row of this tab, so row 0 below is known to be it.
        screen->setTab(InventoryTab::lowStock);
        QCOMPARE(ProductCardDelegate::stockText(screen->model()->productAt(0), false), QStringLiteral("5 left"));
        QCOMPARE(ProductCardDelegate::profitText(screen->model()->productAt(0), false),
                 QStringLiteral("+600 FCFA profit"));
        QCOMPARE(ProductCardDelegate::profitText(screen->model()->productAt(0), true),
                 QStringLiteral("+600 FCFA de bénéfice"));
        QCOMPARE(ProductCardDelegate::stockText(screen->model()->productAt(0), true), QStringLiteral("5 restants"));
        // The price is written like every other amount, in the store's currency.
        QCOMPARE(ProductCardDelegate::priceText(screen->model()->productAt(0)), QStringLiteral("1,000 FCFA"));
        // Checked against the shared formatter as well as the literal text: a card with a format
        // of its own would part from the other amounts as soon as the currency changes.
        QCOMPARE(ProductCardDelegate::priceText(screen->model()->productAt(0)), KivoCurrency::current().format(1000));

        // Leaves a picture of each tab; the number in the file name is the tab's value in the
        // enum.
        for (InventoryTab tab : {InventoryTab::all, InventoryTab::lowStock, InventoryTab::outOfStock,
                                 InventoryTab::inStock, InventoryTab::deleted}) {
            screen->setTab(tab);
            grabTo(screen.get(), QStringLiteral("inventory_tab_%1").arg(int(tab)));
        }
    }

    // The first cards are on screen as the store is bound, before any turn of the event loop:
    // the newest products not deleted, and the summary over every product; the whole list
    // (deleted products last in All) follows.
    void theFirstCardsComeBeforeTheWholeList()
    {
        for (int i = 0; i < 60; ++i)
            product(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(i),
                    i % 3 == 0 ? 0 : 10);
        // This one is deleted but added last, so its update is among the newest. The first cards
        // must leave it out all the same, and with 2 of 5 it is the one low product that the
        // summary counts.
        product(QStringLiteral("p-gone"), QStringLiteral("Gone"), 2, 5, true, QDateTime::currentDateTime());
        // The newest update first: p31 is made the newest of all.
        RawSql(*m_env->db)
            .execute(QStringLiteral("UPDATE local_products SET updated_at = updated_at + 100 "
                                    "WHERE id = 'p31'"));

        // Built by hand, because inventoryScreen() waits until the whole list is read and would
        // hide the step this test is about.
        InventoryScreen::Dependencies deps;
        deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
        deps.merges = shareGroup(m_env->db, &AppDatabase::merges);
        std::unique_ptr<InventoryScreen> screen(new InventoryScreen(deps));
        screen->resize(900, 700);
        screen->show();
        StoreModel s;
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.role = QStringLiteral("owner");
        screen->setCurrentStore(s);
        QCOMPARE(screen->page(), InventoryScreen::Page::list);
        // These checks must follow setCurrentStore() directly. Anything that lets the event loop
        // run, a QTRY macro included, could let the whole list arrive first.
        QVERIFY(!screen->hasWholeList());
        // 40 of the 60 products that are not deleted: the first reading stops at a limit, and what
        // it shows is already in its final order, with p31 on top.
        QCOMPARE(screen->model()->rowCount(), 40);
        QCOMPARE(screen->model()->productAt(0).id, QStringLiteral("p31"));
        for (int i = 0; i < screen->model()->rowCount(); ++i)
            QVERIFY(!screen->model()->productAt(i).deletedAt);
        // The summary is complete although the list is not: 60 products and the deleted one make
        // 61. Every third product, i = 0, 3 up to 57, has quantity 0, which makes 20 out.
        QCOMPARE(screen->summaryText(), QStringLiteral("61 products"));
        QCOMPARE(screen->outBadgeText(), QStringLiteral("20 out"));
        QCOMPARE(screen->lowBadgeText(), QStringLiteral("1 low"));

        // From here the event loop runs and the rest is read. The counts must stay as they were,
        // and the deleted product takes the last row, number 60.
        QTRY_VERIFY(screen->hasWholeList());
        QCOMPARE(screen->model()->rowCount(), 61);
        QCOMPARE(screen->model()->productAt(0).id, QStringLiteral("p31"));
        QCOMPARE(screen->model()->productAt(60).id, QStringLiteral("p-gone"));
        QCOMPARE(screen->summaryText(), QStringLiteral("61 products"));
        QCOMPARE(screen->outBadgeText(), QStringLiteral("20 out"));
        QCOMPARE(screen->lowBadgeText(), QStringLiteral("1 low"));
    }

    void searchTrimsAndLooksAtNameAndCategory()
    {
        product(QStringLiteral("p1"), QStringLiteral("Phone charger"), 10);
        product(QStringLiteral("p2"), QStringLiteral("USB-C cable"), 10, 5, true, std::nullopt,
                QStringLiteral("Chargers"));
        product(QStringLiteral("p3"), QStringLiteral("Rice 5kg"), 10, 5, true, std::nullopt, QStringLiteral("Food"));
        std::unique_ptr<InventoryScreen> screen(inventoryScreen());
        QTRY_COMPARE(screen->page(), InventoryScreen::Page::list);
        // The spaces and the capitals are part of the test: the text is trimmed and compared
        // without regard to case. "Phone charger" matches by its name, "USB-C cable" by its
        // category "Chargers".
        QTest::keyClicks(screen->findChild<KivoTextField *>(QStringLiteral("searchField"))->lineEdit(),
                         QStringLiteral("  CHARG "));
        QStringList names = rowNames(screen.get(), InventoryTab::all);
        // Sorted because the test is about which rows match and not about their order.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Phone charger"), QStringLiteral("USB-C cable")}));
        // Each of the three products costs 1000, so a search that looked at prices would show all
        // of them here.
        screen->setSearchText(QStringLiteral("1000")); // never prices
        QVERIFY(screen->showsNoMatch());
        grabTo(screen.get(), QStringLiteral("inventory_no_match"));
    }

    // A keystroke refreshes the list once, and the search keeps following the products: a
    // product renamed while a search is shown, and one added, are matched by their new names.
    void aKeystrokeRefreshesOnceAndTheSearchFollowsTheProducts()
    {
        product(QStringLiteral("p1"), QStringLiteral("Phone charger"), 10);
        product(QStringLiteral("p2"), QStringLiteral("Rice 5kg"), 10, 5, true, std::nullopt, QStringLiteral("Food"));
        std::unique_ptr<InventoryScreen> screen(inventoryScreen());
        QTRY_COMPARE(screen->page(), InventoryScreen::Page::list);
        // The spy is set up after the list is complete, so the refreshes of the first reading are
        // not counted.
        QSignalSpy refreshed(screen.get(), &InventoryScreen::listChanged);
        QTest::keyClick(screen->findChild<KivoTextField *>(QStringLiteral("searchField"))->lineEdit(), Qt::Key_R);
        // Read straight after the key, without waiting: the refresh happens within the key event,
        // and there is exactly one. The text set below adds the second in the same way.
        QCOMPARE(refreshed.size(), 1);
        screen->setSearchText(QStringLiteral("rice"));
        QCOMPARE(refreshed.size(), 2);
        QCOMPARE(rowNames(screen.get(), InventoryTab::all), QStringList{QStringLiteral("Rice 5kg")});

        // The changes go to the database and not through the screen, which has to notice them by
        // itself. "Phone charger" did not match "rice" and must match under its new name.
        LocalProductsCompanion rename;
        rename.customName = std::optional<QString>(QStringLiteral("Brown rice"));
        m_env->db->stockLedger().updateProductFields(QStringLiteral("p1"), rename);
        product(QStringLiteral("p3"), QStringLiteral("Soap"), 10, 5, true, std::nullopt, QStringLiteral("Rice aisle"));
        // The screen follows the database a little later, so the test waits for the third product.
        // "Soap" then appears in the search through its category "Rice aisle".
        QTRY_COMPARE(screen->list().products().size(), 3);
        QStringList names = rowNames(screen.get(), InventoryTab::all);
        names.sort();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Brown rice"), QStringLiteral("Rice 5kg"), QStringLiteral("Soap")}));
    }

    // Typing a query a key at a time and taking it back gives, at each step and in each tab,
    // the rows a fresh list gives for the same text.
    void typingMatchesAFreshSearch()
    {
        // Names, categories, quantities and deletions repeat with different periods (3, 7, 9 and
        // 11), so the 300 rows mix them in many ways and each tab has something to get wrong. A
        // word can match by name alone, by category alone or by both.
        QList<ProductModel> products;
        const QStringList words{"Rice", "Soap", "Milk"};
        for (int i = 0; i < 300; ++i) {
            ProductModel p;
            p.id = QStringLiteral("p%1").arg(i);
            p.customName = QStringLiteral("%1 %2").arg(words[i % 3]).arg(i);
            p.category = i % 7 == 0 ? QStringLiteral("Soap bars") : QStringLiteral("Food");
            p.quantity = i % 9;
            // Every eleventh product is deleted, between 0 and 39 days ago, so some fall within
            // the time the Deleted tab shows and some beyond it.
            if (i % 11 == 0)
                p.deletedAt = QDateTime::currentDateTime().addDays(-(i % 40));
            products << p;
        }
        InventoryList typed;
        typed.setProducts(products, QStringLiteral("en"));
        const QString word = QStringLiteral("soap 1");
        QStringList steps;
        // left(0) is empty, so the steps run from nothing over "s", "so" and so on to "soap 1",
        // and the second loop takes the same way back to nothing. Longer texts can narrow the rows
        // already found; shorter ones have to bring rows back.
        for (int i = 0; i <= word.size(); ++i)
            steps << word.left(i);
        for (int i = word.size() - 1; i >= 0; --i)
            steps << word.left(i);
        // A jump to another word and then a longer form of it: rows kept from "soap" would show up
        // as missing matches here.
        steps << QStringLiteral("rice") << QStringLiteral("rice 2");
        for (const QString &step : std::as_const(steps)) {
            typed.setSearch(step);
            // The fresh list has seen no earlier search, so its rows are the measure for the list
            // that was typed into. rows() gives positions in the product list, which both share.
            InventoryList fresh;
            fresh.setProducts(products, QStringLiteral("en"));
            fresh.setSearch(step);
            for (InventoryTab tab : {InventoryTab::all, InventoryTab::lowStock, InventoryTab::outOfStock,
                                     InventoryTab::inStock, InventoryTab::deleted})
                QCOMPARE(typed.rows(tab), fresh.rows(tab));
        }
        // A new product list is searched afresh.
        products[1].customName = QStringLiteral("Rice 2000");
        // The search is still "rice 2" from the last step. Row 1 was "Soap 1" and is now "Rice
        // 2000", so it must be found without the search being set again.
        typed.setProducts(products, QStringLiteral("en"));
        QVERIFY(typed.rows(InventoryTab::all).contains(1));
    }

    // In a window's router, the list leads on: a product to its detail, the add and voice
    // buttons to their forms, the import button to the import; the way back returns to the list.
    void theListLeadsToItsPages_data()
    {
        // The word "product" means a click on the first card; any other value is the object name
        // of the button to press.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("lands");
        QTest::newRow("a product") << "product"
                                   << "/product-detail";
        QTest::newRow("add a product") << "addProductButton"
                                       << "/add-product";
        QTest::newRow("add by voice") << "voiceButton"
                                      << "/voice-intake";
        QTest::newRow("import") << "importButton"
                                << "/import-products";
    }
    void theListLeadsToItsPages()
    {
        QFETCH(QString, control);
        QFETCH(QString, lands);
        product(QStringLiteral("p1"), QStringLiteral("Rice"), 10);
        AppScreens screens;
        // Only the inventory page is supplied here. The pages it leads to are checked by the
        // router's location and by a visible current screen, not by their content.
        screens.inventory = [this](const ScreenArgs &) -> QWidget * {
            InventoryScreen::Dependencies deps;
            deps.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
            deps.merges = shareGroup(m_env->db, &AppDatabase::merges);
            deps.inventory = m_inventory;
            deps.units = m_units;
            // Unlike inventoryScreen(), this gives the screen a navigator, so that its requests
            // reach the router of the window around it. emptyStoreShowsEmptyState() has none and
            // reads the openRequested signal instead.
            deps.navigator = std::make_shared<AppNavigator>();
            auto *screen = new InventoryScreen(deps);
            StoreModel s;
            s.id = store();
            s.name = QStringLiteral("Test store");
            s.role = QStringLiteral("owner");
            screen->setCurrentStore(s);
            return screen;
        };
        QWidget window;
        window.resize(900, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *router = new AppRouter({appRoutes(screens), [](const QString &) { return std::optional<QString>(); }});
        layout->addWidget(router);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        router->go(QStringLiteral("/dashboard"));
        router->push(QStringLiteral("/inventory"));
        InventoryScreen *list = nullptr;
        // The cast is inside the condition because QTRY evaluates it again and again: list is
        // filled in as soon as the router has made the page current.
        QTRY_VERIFY((list = qobject_cast<InventoryScreen *>(router->currentScreen())) && list->hasWholeList());
        // A click is aimed at a position, and a page still sliding in would move away from under
        // it.
        QTRY_VERIFY(!router->isTransitionRunning());
        if (control == QLatin1String("product")) {
            QTRY_COMPARE(list->model()->rowCount(), 1);
            ProductListView *view = list->listView();
            // A card is painted by a delegate and is no widget of its own. Its rectangle is in the
            // coordinates of the viewport, so the click has to go to the viewport and not to the
            // view.
            const QRect row = view->visualRect(list->model()->index(0, 0));
            QTRY_VERIFY(view->isVisible() && row.isValid());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        } else {
            auto *button = list->findChild<QAbstractButton *>(control);
            QVERIFY(button);
            QTRY_VERIFY(button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        }
        QTRY_COMPARE(router->location(), lands);
        QTRY_VERIFY(router->currentScreen() != list && router->currentScreen()->isVisible());
        // The way back is taken after the page has fully arrived, so that pop() does not meet a
        // transition that is still running.
        QTRY_VERIFY(!router->isTransitionRunning());
        router->pop();
        // The same object must come back, not a new list: the inventory page stays alive beneath
        // the page opened from it.
        QTRY_COMPARE(router->currentScreen(), static_cast<QWidget *>(list));
        QCOMPARE(router->location(), QStringLiteral("/inventory"));
    }

    void emptyStoreShowsEmptyState()
    {
        std::unique_ptr<InventoryScreen> screen(inventoryScreen());
        QTRY_COMPARE(screen->page(), InventoryScreen::Page::empty);
        // Without a navigator the wish to open a page can be read from this signal; its first
        // argument carries the route, of which pathOf() takes the path.
        QSignalSpy opened(screen.get(), &InventoryScreen::openRequested);
        screen->openAddProduct();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(pathOf(opened.first().first()), QStringLiteral("/add-product"));
        grabTo(screen.get(), QStringLiteral("inventory_empty"));
    }

    void hydrationNeverOverlapsNorOverwritesUnsent()
    {
        // Two cases in one answer: srv-1 is new to this device and must be added, local-1 exists
        // here with an edit that has not been sent and must not be replaced by the server's copy.
        seedCatalogProducts(m_env->server(), store(),
                            {QJsonObject{{"id", "srv-1"},
                                         {"customName", "From server"},
                                         {"sellingPrice", 700},
                                         {"costPrice", 300},
                                         {"quantity", 4},
                                         {"tracksStock", true}},
                             QJsonObject{{"id", "local-1"},
                                         {"customName", "Server copy"},
                                         {"sellingPrice", 1},
                                         {"costPrice", 1},
                                         {"quantity", 99},
                                         {"tracksStock", true}}});
        // The status "pending_update" marks the row as edited here and not yet sent, which is what
        // protects it below. With the default "synced" there would be nothing to protect.
        product(QStringLiteral("local-1"), QStringLiteral("Edited here"), 3, 5, true, std::nullopt, {},
                QStringLiteral("pending_update"));
        // Holds back the first answer, so that the download started by binding the store is still
        // running when hydrate() is called a second time.
        m_env->backend->delay(QStringLiteral("/stores/%1/products").arg(store()), 400, 1);
        std::unique_ptr<InventoryScreen> screen(inventoryScreen());
        QTRY_VERIFY(screen->isHydrating());
        // A second refresh while one runs starts no request of its own.
        awaitTask(screen->hydrate(store(), false));
        // The second call came back without starting a download, while the first was still waiting
        // for its answer.
        QCOMPARE(screen->hydrationCount(), 1);
        QSignalSpy done(screen.get(), &InventoryScreen::hydrated);
        // The spy can be set up this late because the answer is still held back; the signal that
        // ends the first download is yet to come.
        QVERIFY(done.wait(10000));
        QTRY_VERIFY(m_env->db->stockLedger().getProduct(QStringLiteral("srv-1")).has_value());
        // Name and quantity stay at "Edited here" and 3, where the server sent "Server copy" and
        // 99.
        const auto kept = m_env->db->stockLedger().getProduct(QStringLiteral("local-1"));
        QCOMPARE(kept->customName, std::optional<QString>(QStringLiteral("Edited here")));
        QCOMPARE(kept->quantity, 3);
        QTRY_COMPARE(screen->list().products().size(), 2);
    }

    // ---- the form's arithmetic ----------------------------------------------------------

    void costPerUnitAndProfitCard()
    {
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        typeInto(form->costField(), QStringLiteral("1000"));
        typeInto(form->quantityField(), QStringLiteral("3"));
        // 1000 over 3 is 333.33, and the cost per unit is rounded up to 334, so three units never
        // count as cheaper than what was paid.
        QCOMPARE(form->fields().costPerUnit(), 334);
        QCOMPARE(form->costChipText(), QStringLiteral("Cost per unit: ") + KivoCurrency::current().format(334));

        typeInto(form->costField(), QStringLiteral("2800"));
        typeInto(form->quantityField(), QStringLiteral("4"));
        typeInto(form->sellingField(), QStringLiteral("1000"));
        // 2800 over 4 is 700 a unit. Sold at 1000 that leaves 300, which is 30.0% of the selling
        // price, and 1200 over the 4 units.
        QVERIFY(form->profitCardShown());
        QCOMPARE(form->profitTitle(), QStringLiteral("Profit Breakdown"));
        QCOMPARE(form->profitPerUnitText(), QStringLiteral("+") + KivoCurrency::current().format(300));
        QCOMPARE(form->marginText(), QStringLiteral("30.0%"));
        QCOMPARE(form->totalProfitText(),
                 QStringLiteral("Total profit (4 units): +") + KivoCurrency::current().format(1200));
        typeInto(form->nameField(), QStringLiteral("Sugar 1kg"));
        form->nameField()->lineEdit()->clearFocus();
        grabTo(form.get(), QStringLiteral("add_product_profit_card"));

        // 600 less the 700 a unit costs is -100. The title turns into a warning, and the amount
        // carries its own minus sign with no plus before it.
        typeInto(form->sellingField(), QStringLiteral("600"));
        QCOMPARE(form->profitTitle(), QStringLiteral("Loss Warning"));
        QCOMPARE(form->profitPerUnitText(), KivoCurrency::current().format(-100));
        // Without tracked stock there is no number of units to multiply by, so the total
        // disappears, and the cost field now asks for one unit's cost.
        form->setTrackStock(false);
        QCOMPARE(form->totalProfitText(), QString());
        QCOMPARE(form->costField()->label(), QStringLiteral("Unit cost price"));
    }

    // The cost field means the batch's total or one unit's cost as the form's mode says; when
    // the mode changes, the typed amount is carried over (the batch over its quantity, rounded
    // up as the cost per unit is, or one unit times the quantity) or, without a quantity to
    // carry it by, cleared with a note saying so. It is never read the other way.
    void switchingTheCostModeCarriesTheAmount_data()
    {
        // A row names the mode the form starts in, what is typed, and the mode it changes to.
        // "bulk" is the form as it opens, where the cost is that of the whole batch; under
        // "trackOff" and "phones" the cost is one unit's.
        QTest::addColumn<QString>("start"); // "bulk", "trackOff", "phones"
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("switchTo"); // "phones", "trackOff", "trackOn", "noCategory"
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("note");
        const QString converted = QStringLiteral("Converted");
        const QString cleared = QStringLiteral("Cost cleared");
        QTest::newRow("a batch of 2 becomes one phone's cost") << "bulk"
                                                               << "2"
                                                               << "160000"
                                                               << "phones"
                                                               << "80000" << converted;
        // 1000 over 3 becomes 334. Rounded down, the field would hold 333 and disagree with the
        // cost per unit shown before the change.
        QTest::newRow("rounded up as the cost per unit") << "bulk"
                                                         << "3"
                                                         << "1000"
                                                         << "phones"
                                                         << "334" << converted;
        // One unit's cost cannot be worked out from 160000 without a quantity, so the field is
        // emptied. Kept, the batch's cost would be read as the price of one phone.
        QTest::newRow("no quantity: cleared") << "bulk"
                                              << ""
                                              << "160000"
                                              << "phones"
                                              << "" << cleared;
        QTest::newRow("nothing typed: nothing said") << "bulk"
                                                     << "2"
                                                     << ""
                                                     << "phones"
                                                     << ""
                                                     << "";
        QTest::newRow("stock no longer tracked") << "bulk"
                                                 << "4"
                                                 << "2800"
                                                 << "trackOff"
                                                 << "700" << converted;
        // The other direction multiplies: 500 for one unit and a quantity of 4 make 2000 for the
        // batch.
        QTest::newRow("stock tracked again") << "trackOff"
                                             << "4"
                                             << "500"
                                             << "trackOn"
                                             << "2000" << converted;
        QTest::newRow("phones dropped") << "phones"
                                        << "2"
                                        << "80000"
                                        << "noCategory"
                                        << "160000" << converted;
        QTest::newRow("phones dropped without a quantity") << "phones"
                                                           << ""
                                                           << "80000"
                                                           << "noCategory"
                                                           << "" << cleared;
    }
    void switchingTheCostModeCarriesTheAmount()
    {
        QFETCH(QString, start);
        QFETCH(QString, quantity);
        QFETCH(QString, cost);
        QFETCH(QString, switchTo);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        const auto phones = m_templates->byId(store(), QStringLiteral("kivo.builtin.phones"));
        QVERIFY(phones);
        if (!quantity.isEmpty())
            typeInto(form->quantityField(), quantity);
        // The order matters. The quantity is typed above while the form is still as it opens, and
        // the cost below once the starting mode is set, so that it is entered with the meaning the
        // row gives it.
        if (start == QLatin1String("trackOff"))
            form->setTrackStock(false);
        else if (start == QLatin1String("phones"))
            form->applyTemplate(phones);
        if (!cost.isEmpty())
            typeInto(form->costField(), cost);
        QVERIFY(form->costNoteText().isEmpty());
        // Taken before the change as the measure for after it. In the row with 1000 and 3 it is
        // 334; afterwards the field holds 334 as one phone's cost and gives 334 again.
        const qint64 before = form->fields().costPerUnit();

        if (switchTo == QLatin1String("phones"))
            form->applyTemplate(phones);
        else if (switchTo == QLatin1String("noCategory"))
            form->applyTemplate(std::nullopt);
        else
            form->setTrackStock(switchTo == QLatin1String("trackOn"));
        // An empty expected text means that the amount was cleared or that nothing had been typed;
        // the note tells the two apart.
        QCOMPARE(form->costField()->text(), expected);
        QVERIFY2(note.isEmpty() ? form->costNoteText().isEmpty() : form->costNoteText().startsWith(note),
                 qPrintable(form->costNoteText()));
        QVERIFY(!note.isEmpty() || form->costNoteText().isEmpty());
        // What one unit costs is the same before and after, whenever it was carried over.
        if (!expected.isEmpty())
            QCOMPARE(form->fields().costPerUnit(), before);
        // Typing in the field again takes the note away.
        if (!note.isEmpty()) {
            // The note speaks about the amount that was carried over or cleared, so it is out of
            // date as soon as the user types another.
            typeInto(form->costField(), QStringLiteral("100"));
            QVERIFY(form->costNoteText().isEmpty());
        }
    }

    // While phones are counted one by one the profit card is one phone's: it shows without a
    // quantity and has no "Total profit (N units)" row from a quantity typed before.
    void aPhonesProfitCardIsOnePhones()
    {
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        typeInto(form->quantityField(), QStringLiteral("2"));
        typeInto(form->costField(), QStringLiteral("160000"));
        typeInto(form->sellingField(), QStringLiteral("95000"));
        // 160000 over 2 is 80000 for one phone; sold at 95000 that leaves 15000 each and 30000 for
        // the two.
        QCOMPARE(form->totalProfitText(),
                 QStringLiteral("Total profit (2 units): +") + KivoCurrency::current().format(30000));
        form->applyTemplate(m_templates->byId(store(), QStringLiteral("kivo.builtin.phones")));
        QVERIFY(form->fields().willTrackUnits);
        QVERIFY(form->profitCardShown());
        // Choosing the category turned the typed 160000 into 80000, so the profit is still 15000.
        // The quantity 2 typed earlier no longer counts towards a total.
        QCOMPARE(form->profitPerUnitText(), QStringLiteral("+") + KivoCurrency::current().format(15000));
        QCOMPARE(form->totalProfitText(), QString());

        // A second form reaches the same card from the other side: the category first, never a
        // quantity, and the cost typed as one phone's from the start.
        std::unique_ptr<AddProductScreen> fresh(addProductScreen());
        fresh->applyTemplate(m_templates->byId(store(), QStringLiteral("kivo.builtin.phones")));
        typeInto(fresh->costField(), QStringLiteral("80000"));
        typeInto(fresh->sellingField(), QStringLiteral("95000"));
        QVERIFY(fresh->profitCardShown());
        QCOMPARE(fresh->profitPerUnitText(), QStringLiteral("+") + KivoCurrency::current().format(15000));
        QCOMPARE(fresh->totalProfitText(), QString());
    }

    void validationTable_data()
    {
        // A row gives three inputs, the object name of the field to look at and the message
        // expected there. An empty message means that the field is accepted.
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("selling");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("quantity 0") << "0"
                                    << "500"
                                    << ""
                                    << "quantityField"
                                    << "Must be > 0";
        QTest::newRow("quantity empty") << ""
                                        << "500"
                                        << ""
                                        << "quantityField"
                                        << "Required";
        QTest::newRow("selling 0") << "2"
                                   << "0"
                                   << ""
                                   << "sellingField"
                                   << "Must be > 0";
        QTest::newRow("minimum 0") << "2"
                                   << "500"
                                   << "0"
                                   << "minPriceField"
                                   << "Must be > 0";
        QTest::newRow("minimum above selling") << "2"
                                               << "500"
                                               << "501"
                                               << "minPriceField"
                                               << "Cannot exceed selling price";
        // The highest minimum that is allowed: 500 against a selling price of 500 passes, while
        // 501 in the row before is refused.
        QTest::newRow("minimum equal to selling") << "2"
                                                  << "500"
                                                  << "500"
                                                  << "minPriceField"
                                                  << "";
    }
    void validationTable()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, selling);
        QFETCH(QString, minimum);
        QFETCH(QString, field);
        QFETCH(QString, message);
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        typeInto(form->nameField(), QStringLiteral("Anything"));
        typeInto(form->costField(), QStringLiteral("0")); // a cost of 0 is accepted
        if (!quantity.isEmpty())
            typeInto(form->quantityField(), quantity);
        typeInto(form->sellingField(), selling);
        if (!minimum.isEmpty())
            typeInto(form->minPriceField(), minimum);
        awaitTask(form->submit());
        // Found by the object name from the table, so a renamed field makes the test fail here and
        // not pass unnoticed.
        auto *target = form->findChild<KivoTextField *>(field);
        QVERIFY(target);
        QCOMPARE(form->fieldError(target), message);
        // The cost of 0 must have no message in any row, whichever other field is at fault.
        QCOMPARE(form->fieldError(form->costField()), QString());
        if (!message.isEmpty())
            QVERIFY(!m_env->db->stockLedger().getProduct(form->productId()));
    }

    void staleCatalogueAnswersAreDropped()
    {
        // Both names begin with "s" and just one with "sug". The number of options therefore tells
        // whose answer is on show: 1 for the later search, 2 if the slow one had replaced it.
        seedGlobalProducts(m_env->server(),
                           {{QStringLiteral("g-1"), QStringLiteral("Sugar 1kg"), QStringLiteral("Sucre 1kg"),
                             QStringLiteral("Groceries"), QStringLiteral("kg")},
                            {QStringLiteral("g-2"),
                             QStringLiteral("Sunflower oil"),
                             {},
                             QStringLiteral("Groceries"),
                             QStringLiteral("l")}});
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        // The answer to "s" is slow and arrives after the answer to "su".
        m_env->backend->delay(QStringLiteral("/global-products"), 600, 1);
        // Started but not awaited, so its request goes out first and takes the one delayed answer;
        // the search after it is answered at once.
        auto first = form->searchCatalogue(QStringLiteral("s"));
        awaitTask(form->searchCatalogue(QStringLiteral("sug")));
        QCOMPARE(form->options().size(), 1);
        QCOMPARE(form->options().first().value("id").toString(), QStringLiteral("g-1"));
        // Lets the slow answer arrive. The task is handed over with std::move because it cannot be
        // copied.
        awaitTask(std::move(first));
        QCOMPARE(form->options().size(), 1); // the late answer changed nothing

        // Picking an entry fills name, category and unit and links the product to the catalogue's
        // record.
        form->pickOption(form->options().first());
        QCOMPARE(form->nameField()->text(), QStringLiteral("Sugar 1kg"));
        QCOMPARE(form->categoryField()->text(), QStringLiteral("Groceries"));
        QCOMPARE(form->unitField()->text(), QStringLiteral("kg"));
        QCOMPARE(form->globalProductId(), std::optional<QString>(QStringLiteral("g-1")));
        // The pick also starts a look-up of the market price. It has to end before the next key,
        // or its answer could come after the typing that is meant to drop the price.
        QTRY_VERIFY(!form->marketLoading());
        // Typing afterwards drops the link and the price, keeps the category and unit.
        form->nameField()->lineEdit()->setFocus();
        // One character is enough to make the name a different one from the catalogue's, so the
        // link no longer holds.
        QTest::keyClick(form->nameField()->lineEdit(), Qt::Key_X);
        QCOMPARE(form->globalProductId(), std::nullopt);
        QCOMPARE(form->marketPrice().has_value(), false);
        QCOMPARE(form->categoryField()->text(), QStringLiteral("Groceries"));
    }

    // ---- saving -------------------------------------------------------------------------

    // Return in a price field saves the product, as the form's main button does.
    void returnInAFieldSavesTheProduct()
    {
        // The key goes to the field and no button is pressed; the signal and the row in the
        // database show that the whole save ran.
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        form->resize(800, 900);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QSignalSpy saved(form.get(), &AddProductScreen::saved);
        typeInto(form->nameField(), QStringLiteral("Sel 1kg"));
        typeInto(form->costField(), QStringLiteral("3000"));
        typeInto(form->quantityField(), QStringLiteral("10"));
        typeInto(form->sellingField(), QStringLiteral("450"));
        form->sellingField()->lineEdit()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form->sellingField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(saved.size(), 1);
        const auto row = m_env->db->stockLedger().getProduct(form->productId());
        QVERIFY(row);
        QCOMPARE(row->customName, std::optional<QString>(QStringLiteral("Sel 1kg")));
        QCOMPARE(row->sellingPrice, 450);
    }

    void trackedProductWritesRowQueueAndOpening()
    {
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        QSignalSpy saved(form.get(), &AddProductScreen::saved);
        // The spaces around the name are typed on purpose: the row is expected to hold the trimmed
        // "Rice 5kg".
        typeInto(form->nameField(), QStringLiteral("  Rice 5kg "));
        typeInto(form->costField(), QStringLiteral("24000"));
        typeInto(form->quantityField(), QStringLiteral("12"));
        typeInto(form->sellingField(), QStringLiteral("2500"));
        form->setExpiryDate(QDate(2027, 3, 5));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(saved.size(), 1);

        // The form has its product's id before anything is saved, so a test can look for the row
        // under it after a success as well as after a refusal.
        const auto row = m_env->db->stockLedger().getProduct(form->productId());
        QVERIFY(row);
        QCOMPARE(row->customName, std::optional<QString>(QStringLiteral("Rice 5kg")));
        QCOMPARE(row->quantity, 12);
        // The row holds one unit's cost and not the batch's: 24000 over 12 is 2000.
        QCOMPARE(row->costPrice, 2000);
        QCOMPARE(row->syncStatus, QStringLiteral("pending_create"));
        QCOMPARE(row->expiryDate, std::optional<QString>(QStringLiteral("2027-03-05")));
        // A minimum price left empty is stored as none and not as 0, and the payload below has no
        // key for it either.
        QCOMPARE(row->minPrice, std::nullopt);

        const auto queued = RawSql(*m_env->db)
                                .selectOne(QStringLiteral("SELECT * FROM sync_queue WHERE id = ?"),
                                           {queuedRowId(*m_env->db, QStringLiteral("product"), QStringLiteral("create"),
                                                        form->productId())});
        QVERIFY(queued);
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("product"));
        QCOMPARE(queued->value("operation").toString(), QStringLiteral("create"));
        // The whole list is compared, in order. So a key that is added, dropped or moved shows up
        // here, and fields that were not filled in are left out of the payload.
        QCOMPARE(payloadKeys(queued->value("payload").toString()),
                 (QStringList{"storeId", "customName", "costPrice", "sellingPrice", "quantity", "lowStockThreshold",
                              "tracksStock", "expiryDate"}));
        const QJsonObject payload = QJsonDocument::fromJson(queued->value("payload").toString().toUtf8()).object();
        QCOMPARE(payload.value("quantity").toInt(), 12);
        // The threshold was not typed; 5 is what the form sends by itself.
        QCOMPARE(payload.value("lowStockThreshold").toInt(), 5);

        // The opening stock is also written as a movement, so that the quantity of 12 has an entry
        // behind it.
        const QList<QVariantMap> movements = m_env->db->stockLedger().stockMovementsFor(form->productId());
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements.first().value("reason").toString(), QStringLiteral("opening"));
        QCOMPARE(movements.first().value("delta").toLongLong(), 12);
        // The movement counts as synced at once and has no queue row, because the product's
        // creation already carries the quantity of 12 to the server.
        QCOMPARE(movements.first().value("sync_status").toString(), QStringLiteral("synced"));
        QVERIFY(!RawSql(*m_env->db)
                     .selectOne(QStringLiteral("SELECT id FROM sync_queue WHERE entity_type = 'stock_movement'")));
        // Row, queue entry and movement are written by one save, and that save asks for one
        // synchronisation.
        QCOMPARE(m_syncRequests, 1);
        // Offered at once to the sale screen.
        bool sellable = false;
        for (const ProductModel &p : m_env->db->sales().sellableProducts(store()))
            sellable = sellable || p.id == form->productId();
        QVERIFY(sellable);
    }

    void voicePrefillFillsTheForm()
    {
        // Two cartons of twelve at 6,000 a carton, sold by the bottle at 700; a spoken category
        // that no template matches lands in the category text.
        VoicePrefill prefill;
        // The test leaves the line's quantity and cost in purchase units, so the form has to turn
        // cartons into bottles before it can show them.
        prefill.line.productName = QStringLiteral("Jus d'orange");
        prefill.line.category = QStringLiteral("  Boissons ");
        prefill.line.purchaseUnit = QStringLiteral("carton");
        prefill.line.purchaseQuantity = 2;
        prefill.line.unitsPerPurchaseUnit = 12;
        prefill.line.purchaseUnitCostXaf = 6000;
        prefill.line.sellingUnit = QStringLiteral("bottle");
        prefill.line.sellingUnitPriceXaf = 700;
        prefill.index = 2;
        prefill.count = 3;
        std::unique_ptr<AddProductScreen> form(addProductScreen({}, prefill));
        QCOMPARE(form->nameField()->text(), QStringLiteral("Jus d'orange"));
        // 2 cartons of 12 make 24 bottles, and 2 cartons at 6000 make 12000 for the batch. The
        // cost per unit below follows from the two: 12000 over 24 is 500.
        QCOMPARE(form->quantityField()->text(), QStringLiteral("24"));
        QCOMPARE(form->costField()->text(), QStringLiteral("12000"));
        QCOMPARE(form->sellingField()->text(), QStringLiteral("700"));
        QCOMPARE(form->unitField()->text(), QStringLiteral("bottle"));
        QTRY_COMPARE(form->categoryField()->text(), QStringLiteral("Boissons"));
        QCOMPARE(form->fields().costPerUnit(), 500);
        auto *position = form->findChild<QLabel *>(QStringLiteral("prefillPosition"));
        QVERIFY(position && position->isVisible());
        // The index counts from 1: index 2 of 3 lines is shown as "2 of 3".
        QCOMPARE(position->text(), QStringLiteral("2 of 3"));

        // A named purchase unit without units per unit leaves the quantity to the user; a
        // single line shows no position.
        VoicePrefill single;
        single.line.productName = QStringLiteral("Riz");
        single.line.purchaseUnit = QStringLiteral("sac");
        // 3 bags are known, but not what is in them. Putting 3 into the quantity would count bags
        // as units for sale, so the field stays empty.
        single.line.purchaseQuantity = 3;
        std::unique_ptr<AddProductScreen> other(addProductScreen({}, single));
        QCOMPARE(other->quantityField()->text(), QString());
        QCOMPARE(other->costField()->text(), QString());
        // The label exists in this form too; it is hidden and not missing, so the test asks for
        // its visibility.
        QVERIFY(!other->findChild<QLabel *>(QStringLiteral("prefillPosition"))->isVisible());
    }

    void expiryPickerLimits()
    {
        // A fixed moment is passed in, so the limits can be written as dates and do not move with
        // the day of the test.
        const QDateTime now(QDate(2026, 12, 14), QTime(10, 0));
        // The earliest date is the day before, the 13th. The latest is the first of January ten
        // years on, whatever the month: any day in 2026 gives 1 January 2036.
        QCOMPARE(AddProductScreen::earliestExpiry(now), QDate(2026, 12, 13));
        QCOMPARE(AddProductScreen::latestExpiry(now), QDate(2036, 1, 1));
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        // With no date set, the picker opens 30 days ahead: 14 December and 30 days is 13 January.
        // Once a date is set, it opens there.
        QCOMPARE(form->initialExpiry(now), QDate(2027, 1, 13));
        form->setExpiryDate(QDate(2027, 3, 1));
        QCOMPARE(form->initialExpiry(now), QDate(2027, 3, 1));
        auto *field = form->findChild<QPushButton *>(QStringLiteral("expiryButton"));
        QVERIFY(field);
        QVERIFY2(field->text().contains(QStringLiteral("2027-03-01")), qPrintable(field->text()));
        // Passing no value takes the date away again, and the button goes back to its text for a
        // missing date.
        form->setExpiryDate(std::nullopt);
        QVERIFY2(field->text().contains(QStringLiteral("Not set")), qPrintable(field->text()));
    }

    void sameNameInAnotherCaseIsRefused()
    {
        product(QStringLiteral("p-1"), QStringLiteral("Phone Charger"), 3);
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        // It differs from the stored name in its case and in the spaces around it; neither makes
        // it a different product.
        typeInto(form->nameField(), QStringLiteral(" phone charger "));
        typeInto(form->costField(), QStringLiteral("300"));
        typeInto(form->quantityField(), QStringLiteral("1"));
        typeInto(form->sellingField(), QStringLiteral("500"));
        awaitTask(form->submit());
        // The message quotes the name as typed, trimmed but in the user's own case, and not the
        // name of the product already there.
        QCOMPARE(form->errorText(), std::optional<QString>(QStringLiteral(
                                        "A product named \"phone charger\" already exists in this store.")));
        // After a refusal the form must be ready again, so that the name can be changed and saved.
        QVERIFY(!form->isSaving());
        QVERIFY(!m_env->db->stockLedger().getProduct(form->productId()));
        grabTo(form.get(), QStringLiteral("add_product_duplicate"));
    }

    void phonesWithBadCheckDigitTakesTheDeviceIn()
    {
        // Counts how often the form asks for further handsets. The answer of 0 means that none are
        // added beyond the one entered in the form.
        int handsetsAsked = 0;
        std::unique_ptr<AddProductScreen> form(
            addProductScreen([&handsetsAsked](QWidget *, const QString &, const QString &, const QString &name,
                                              std::function<void(std::optional<int>)> done) {
                ++handsetsAsked;
                QCOMPARE(name, QStringLiteral("Tecno Spark 10"));
                done(0);
            }));
        QSignalSpy saved(form.get(), &AddProductScreen::saved);
        const auto phones = m_templates->byId(store(), QStringLiteral("kivo.builtin.phones"));
        QVERIFY(phones);
        form->applyTemplate(phones);
        QVERIFY(form->intake());
        // The chosen template's card shows its name as written, "&" included.
        auto *card = form->findChild<QPushButton *>(QStringLiteral("templateCard"));
        QVERIFY(card && card->isVisible());
        // Makes sure the next check means something. A button takes a single "&" as the mark of a
        // shortcut letter and does not show it, so the text has to hold "&&" for one to be seen.
        QVERIFY(phones->nameEn.contains(QLatin1Char('&')));
        QVERIFY2(card->text().endsWith(QString(phones->nameEn).replace(QLatin1Char('&'), QStringLiteral("&&"))),
                 qPrintable(card->text()));
        typeInto(form->nameField(), QStringLiteral("Tecno Spark 10"));
        typeInto(form->costField(), QStringLiteral("60000"));
        typeInto(form->sellingField(), QStringLiteral("85000"));
        // A required field left empty stops the save.
        awaitTask(form->submit());
        // The IMEI, the conditions and the photo are still missing. The price fields are in order,
        // so the message comes from the category's own fields.
        QCOMPARE(form->errorText(),
                 std::optional<QString>(QStringLiteral("Fill the highlighted category fields first")));
        QVERIFY(!m_env->db->stockLedger().getProduct(form->productId()));

        // The values are set on the controller directly, without the widgets. The photo is given
        // as a ready web address, so this save needs no upload.
        CategoryIntakeController *intake = form->intake();
        intake->setValue(QStringLiteral("imei"), QStringLiteral("490154203237519")); // check digit off by one
        intake->toggleSingle(QStringLiteral("cond_screen"), QStringLiteral("perfect"));
        intake->toggleSingle(QStringLiteral("cond_back"), QStringLiteral("perfect"));
        intake->toggleSingle(QStringLiteral("cond_frame"), QStringLiteral("perfect"));
        intake->setValue(QStringLiteral("photos"),
                         QVariantMap{{QStringLiteral("front"), QStringLiteral("https://img.example/f.png")}});
        QVERIFY(form->fields().willTrackUnits);
        grabTo(form.get(), QStringLiteral("add_product_phones"));
        awaitTask(form->submit());
        QTRY_COMPARE(saved.size(), 1);
        // Asked once although submit() ran twice: the first attempt stopped at the empty fields
        // before it got that far.
        QCOMPARE(handsetsAsked, 1);

        const auto row = m_env->db->stockLedger().getProduct(form->productId());
        QCOMPARE(row->quantity, 1); // 0 written, then the device's intake movement
        const auto queued = RawSql(*m_env->db)
                                .selectOne(QStringLiteral("SELECT payload FROM sync_queue WHERE id = ?"),
                                           {queuedRowId(*m_env->db, QStringLiteral("product"), QStringLiteral("create"),
                                                        form->productId())});
        const QJsonObject payload = QJsonDocument::fromJson(queued->value("payload").toString().toUtf8()).object();
        // The creation says 0 because the phone itself is counted when it is taken in. With 1 here
        // the same phone would be counted twice.
        QCOMPARE(payload.value("quantity").toInt(), 0);
        QCOMPARE(payload.value("categoryTemplateId").toString(), QStringLiteral("kivo.builtin.phones"));
        const QList<ProductUnit> units = m_units->forProduct(form->productId());
        QCOMPARE(units.size(), 1);
        // The IMEI is kept exactly as entered, wrong check digit included: it does not stop the
        // phone from being taken in.
        QCOMPARE(units.first().imei, std::optional<QString>(QStringLiteral("490154203237519")));
        QVERIFY(m_attributes->forProduct(form->productId()).has_value());
    }

    // A phone added with a device photo reaches the server whole, whether the photo went up
    // at once or waited for the network: its details go under the product's own id with the
    // photo's hosted address, nothing is rejected, and no body the server keeps names a file
    // of this computer.
    void aPhoneWithAPhotoReachesTheServerWhole_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("photo taken and saved offline") << true;
    }
    void aPhoneWithAPhotoReachesTheServerWhole()
    {
        QFETCH(bool, offline);
        // The worker's clock and the database's are one here: the test moves it past each wait.
        m_env->db->setClock([timers = m_env->timers] { return timers->clock; });
        const QString baseUrl = m_env->backend->baseUrl();
        // The photos that could not go up wait in a queue of their own. Tying its drain to the
        // worker lets the passes below send them together with the waiting records.
        auto photoQueue = std::make_shared<PhotoUploadQueue>(m_env->db, m_inventory, QUrl(baseUrl));
        m_env->worker->setPhotoDrain([photoQueue] { return photoQueue->drain(); });
        ConditionPhotoUpload::Dependencies up;
        up.signPhoto = [inventory = m_inventory](QString storeId, QString productId, QString slot) {
            return inventory->signedPhotoParams(std::move(storeId), std::move(productId), std::move(slot));
        };
        up.database = m_env->db;
        // The store's id is copied into the callback, so it does not depend on the fixture when it
        // is called during an upload.
        up.storeId = [storeId = store()] { return storeId; };
        up.trustedOrigin = QUrl(baseUrl);
        CategoryPhotoServices photos;
        photos.upload = std::make_shared<ConditionPhotoUpload>(std::move(up));
        // The picker keeps what it is given in the photo folder, as the application's does.
        QTemporaryDir chosen;
        // The reduced copy lies in the photo folder, and its path is the local name that must not
        // turn up on the server. The last loop of this test searches the stored bodies for it.
        const std::optional<QString> picture =
            ConditionPhotoUpload::keepReduced(pictureFile(chosen), PhotoFolder::path());
        QVERIFY(picture);
        // Stands in for the dialog and answers at once with the prepared picture.
        photos.pick = [picture](QWidget *, std::function<void(std::optional<QString>)> done) { done(*picture); };
        // The details ask for a pass the moment they are written, as the application's do: inside
        // the save's one transaction, before the product's creation is queued beside them.
        m_attributes = std::make_shared<ProductAttributesRepository>(
            *m_env->db, [worker = m_env->worker.get()] { Guarded::startDetached(worker->triggerSync(true)); });

        // Made after m_attributes was replaced, because the helper hands the form's save whatever
        // repository the member holds at that moment.
        std::unique_ptr<AddProductScreen> form(addProductScreen({}, std::nullopt, photos));
        QSignalSpy saved(form.get(), &AddProductScreen::saved);
        form->applyTemplate(m_templates->byId(store(), QStringLiteral("kivo.builtin.phones")));
        QVERIFY(form->intake());
        typeInto(form->nameField(), QStringLiteral("Tecno Spark 20"));
        typeInto(form->costField(), QStringLiteral("60000"));
        typeInto(form->sellingField(), QStringLiteral("85000"));
        CategoryIntakeController *intake = form->intake();
        intake->setValue(QStringLiteral("imei"), QStringLiteral("490154203237518"));
        for (const char *k : {"cond_screen", "cond_back", "cond_frame"})
            intake->toggleSingle(QString::fromLatin1(k), QStringLiteral("perfect"));

        // The network goes away here, after the form has loaded and been filled in and before the
        // photo is chosen, so both the photo and the save happen without it.
        if (offline)
            m_env->backend->stop();
        auto *strip = form->findChild<ConditionPhotoSlots *>(QStringLiteral("photoSlots_photos"));
        QVERIFY(strip);
        auto *section = form->findChild<CategoryIntakeSection *>();
        QVERIFY(section);
        // The strip sits in one of the groups that fold. The group around it is opened with a
        // click on its header, since a hidden slot cannot be clicked.
        for (IntakeGroupCard *card : section->findChildren<IntakeGroupCard *>())
            if (card->isAncestorOf(strip) && !card->isOpen())
                QTest::mouseClick(card->header(), Qt::LeftButton);
        QTRY_VERIFY(strip->isVisible());
        // Set up before the click, so the signal cannot be missed. It is awaited offline too,
        // where the attempt to upload has to end before the phone is saved.
        QSignalSpy settled(strip, &ConditionPhotoSlots::settled);
        QTest::mouseClick(strip->slotFor(QStringLiteral("front")), Qt::LeftButton);
        QVERIFY(settled.wait(30000));
        const QString front =
            intake->valueOf(QStringLiteral("photos")).toMap().value(QStringLiteral("front")).toString();
        // Online the form already holds the photo's web address; offline it holds a value that is
        // not one, and that value has to be exchanged before the details reach the server.
        QCOMPARE(front.startsWith(QStringLiteral("http")), !offline);

        awaitTask(form->submit());
        QTRY_COMPARE(saved.size(), 1);
        if (offline)
            QVERIFY(m_env->backend->start());

        // At rest means that neither a record nor a photo is waiting. Looking at the queue alone
        // could end the loop while a photo has yet to be sent.
        const auto rest = [this] {
            return m_env->queueSize() == 0 && m_env->db->categories().pendingPhotoUploads().isEmpty();
        };
        // One pass may not be enough, as a record can wait for another or for its next attempt.
        // The clock is moved on after each pass instead of sleeping, and ten passes are the limit,
        // so a record that never goes up ends in a failure and not in an endless loop.
        for (int pass = 0; pass < 10 && !rest(); ++pass) {
            awaitTask(m_env->worker->triggerSync(true));
            m_env->timers->advance(600);
        }
        QVERIFY(rest());
        // An empty queue is not yet a success: a record given up as undeliverable leaves it too
        // and would be found in this table.
        QVERIFY(RawSql(*m_env->db).select(QStringLiteral("SELECT id FROM sync_dead_letter")).isEmpty());

        // The product now goes by the server's id; its details are held under that id.
        const QList<LocalProduct> products = m_env->db->stockLedger().getProductsForStore(store());
        QCOMPARE(products.size(), 1);
        const QString productId = products.first().id;
        QList<SyncEnv::Stored> details;
        for (const SyncEnv::Stored &r : m_env->stored(QStringLiteral("product_attributes")))
            if (r.localId == productId)
                details << r;
        // Exactly one record under the product's present id. Details sent under the earlier local
        // id would be missing here.
        QCOMPARE(details.size(), 1);
        const QString hosted = details.first()
                                   .body.value(QStringLiteral("attributes"))
                                   .toObject()
                                   .value(QStringLiteral("photos"))
                                   .toObject()
                                   .value(QStringLiteral("front"))
                                   .toString();
        QVERIFY2(hosted.contains(QStringLiteral("/image-host/images/")), qPrintable(hosted));
        // The local copy must name the hosted picture as well, not the file it was chosen from.
        QCOMPARE(m_attributes->forProduct(productId)
                     ->attributes.value(QStringLiteral("photos"))
                     .toMap()
                     .value(QStringLiteral("front")),
                 QVariant(hosted));
        for (const char *kind : {"product", "product_attributes", "unit", "passport"}) {
            const QList<SyncEnv::Stored> records = m_env->stored(QString::fromLatin1(kind));
            // Each kind must have at least one record; with none, the search through the bodies
            // would pass without having looked at anything.
            QVERIFY2(!records.isEmpty(), kind);
            for (const SyncEnv::Stored &r : records) {
                const QString body = QString::fromUtf8(QJsonDocument(r.body).toJson(QJsonDocument::Compact));
                QVERIFY2(!body.contains(*picture) && !body.contains(PhotoFolder::path()), qPrintable(body));
            }
        }
    }

    void aFailedWriteLeavesNothing()
    {
        // A device whose IMEI is already in stock refuses the intake: nothing of the product stays.
        std::unique_ptr<AddProductScreen> first(
            addProductScreen([](QWidget *, const QString &, const QString &, const QString &, auto done) { done(0); }));
        // Puts a phone with this IMEI into stock under another product, so that the device entered
        // in the form below is the second with the same number.
        ProductUnitRepository::Intake taken;
        taken.imei = QStringLiteral("490154203237518");
        taken.productId = QStringLiteral("other");
        taken.storeId = store();
        product(QStringLiteral("other"), QStringLiteral("Other phone"), 0);
        m_units->intake(taken);
        const auto phones = m_templates->byId(store(), QStringLiteral("kivo.builtin.phones"));
        first->applyTemplate(phones);
        CategoryIntakeController *intake = first->intake();
        intake->setValue(QStringLiteral("imei"), QStringLiteral("490154203237518"));
        for (const char *k : {"cond_screen", "cond_back", "cond_frame"})
            intake->toggleSingle(QString::fromLatin1(k), QStringLiteral("perfect"));
        // The photo and the conditions are all given, so the save gets past the form's checks and
        // fails while it is writing.
        intake->setValue(QStringLiteral("photos"),
                         QVariantMap{{QStringLiteral("front"), QStringLiteral("https://x.example/a.png")}});
        typeInto(first->nameField(), QStringLiteral("Second phone"));
        typeInto(first->costField(), QStringLiteral("100"));
        typeInto(first->sellingField(), QStringLiteral("200"));
        awaitTask(first->submit());
        QCOMPARE(first->errorText(),
                 std::optional<QString>(QStringLiteral("Failed to save product locally. Please try again.")));
        // The product, its details and its queue entry are looked up one by one, since each is
        // written by a different part of the save. A queue entry left behind would send a product
        // that does not exist here.
        QVERIFY(!m_env->db->stockLedger().getProduct(first->productId()));
        QVERIFY(!m_attributes->forProduct(first->productId()));
        QVERIFY(
            queuedRowId(*m_env->db, QStringLiteral("product"), QStringLiteral("create"), first->productId()).isEmpty());
        // The form is usable again after the failure, so another IMEI can be entered and saved.
        QVERIFY(!first->isSaving());
    }

    void savedProductUploadsAndAnotherDevicePullsIt()
    {
        std::unique_ptr<AddProductScreen> form(addProductScreen());
        typeInto(form->nameField(), QStringLiteral("Bread"));
        typeInto(form->costField(), QStringLiteral("1500"));
        typeInto(form->quantityField(), QStringLiteral("10"));
        typeInto(form->sellingField(), QStringLiteral("250"));
        awaitTask(form->submit());
        QVERIFY(m_env->db->stockLedger().getProduct(form->productId()));
        // The form's own request for a synchronisation only raises a counter in this class, so the
        // upload is started by hand.
        awaitTask(m_env->worker->triggerSync(true));
        // Once uploaded the local row is synced, under the id the server gave it.
        const auto synced = [this] {
            // The test looks at the store's rows and not for the form's id, which the row no
            // longer has once the server's id takes its place. A single row also shows that the
            // old one was replaced and not joined by a second.
            const QList<LocalProduct> rows = m_env->db->stockLedger().getProductsForStore(store());
            return rows.size() == 1 && rows.first().syncStatus == QLatin1String("synced");
        };
        QTRY_VERIFY(synced());
        // One request to create the product: the upload was not repeated on the way to the synced
        // state.
        QCOMPARE(m_env->server().hits(QStringLiteral("/stores/%1/products").arg(store()), "POST"), 1);

        // A second device of the store.
        QTemporaryDir dir;
        // A database file of its own, with nothing in common with the first but the server. What
        // it holds after the merge can only have come from there.
        AppDatabase second(dir.filePath(QStringLiteral("second.sqlite")));
        const auto pulled = awaitTask(m_inventory->downloadProducts(store()));
        QVERIFY(pulled.has_value());
        InventoryRepository::mergeIntoDatabase(second.merges(), *pulled);
        const QList<LocalProduct> rows = second.stockLedger().getProductsForStore(store());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().customName, std::optional<QString>(QStringLiteral("Bread")));
        QCOMPARE(rows.first().quantity, 10);
        // The server passed on one unit's cost, 1500 over 10, and not the batch's cost typed into
        // the form.
        QCOMPARE(rows.first().costPrice, 150);
    }

    // ---- the picture --------------------------------------------------------------------

    void imageUploadAgainstTheHost_data()
    {
        // Each row makes the image host misbehave in one way. An empty error text means that the
        // upload is expected to succeed.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("uploaded") << int(ImageHostFault::None) << QString();
        QTest::newRow("201 is a failure") << int(ImageHostFault::Created) << QStringLiteral("Cloudinary upload failed");
        QTest::newRow("a number parameter")
            << int(ImageHostFault::NonTextParameter) << QStringLiteral("Could not upload image. Please try again.");
        QTest::newRow("http elsewhere refused")
            << int(ImageHostFault::PlainHttpElsewhere) << QStringLiteral("Could not upload image. Please try again.");
        QTest::newRow("no secure address")
            << int(ImageHostFault::NoAddress) << QStringLiteral("Could not upload image. Please try again.");
    }
    void imageUploadAgainstTheHost()
    {
        QFETCH(int, fault);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // The host misbehaves from here on, so both the request for the signed parameters and the
        // upload itself run under the fault.
        setImageHostFault(m_env->server(), ImageHostFault(fault));
        ProductImageUpload upload(m_inventory, QUrl(m_env->backend->baseUrl()));
        // The count before the upload, needed for the row with plain http elsewhere: there the
        // picture must not be sent at all, which shows in a count that has not moved.
        const int uploadsBefore = m_env->server().hits(QStringLiteral("/image-host/upload"), "POST");
        const auto result = awaitTask(upload.upload(store(), QStringLiteral("prod-1"), pictureFile(dir)));
        if (error.isEmpty()) {
            QVERIFY2(result.has_value(), result ? "" : qPrintable(result.error().toString()));
            // The address is built from the host and the picture's public id, and that id names
            // the product, so a picture can be traced back to it.
            QCOMPARE(result->secureUrl, m_env->backend->baseUrl() + "/image-host/images/" + result->publicId);
            QVERIFY(result->publicId.contains(QStringLiteral("product_prod-1")));
            // Looks on the host's side too: the answer alone would not prove that the picture was
            // stored.
            QVERIFY(hostedImage(m_env->server(), result->publicId).has_value());
        } else {
            QVERIFY(!result.has_value());
            // Compared as the user reads it. The upload reports an error value, and the wording is
            // added afterwards in the language of the page.
            QCOMPARE(InventoryStrings(AppLocalizations::english()).uploadFailure(result.error()), error);
        }
        if (ImageHostFault(fault) == ImageHostFault::PlainHttpElsewhere)
            QCOMPARE(m_env->server().hits(QStringLiteral("/image-host/upload"), "POST"), uploadsBefore);
        setImageHostFault(m_env->server(), ImageHostFault::None);
    }

    // The picker opens its menu from a click or from the keyboard, as the owner reaches it, and
    // "Choose a file" there brings the picture in.
    void aTapOnThePickerChoosesAPicture_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("a click") << false;
        QTest::newRow("Space with the focus on it") << true;
    }
    void aTapOnThePickerChoosesAPicture()
    {
        QFETCH(bool, keyboard);
        QTemporaryDir dir;
        auto upload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
        const QString storeId = store();
        QWidget window;
        window.resize(600, 500);
        auto *layout = new QVBoxLayout(&window);
        // The picker is placed in a window because its menu opens as a sheet there; the test finds
        // the menu from the window and not from the picker.
        auto *picker = new ProductImagePicker(
            upload, [storeId] { return storeId; }, QStringLiteral("prod-tap"));
        layout->addWidget(picker);
        layout->addStretch();
        window.show();
        window.activateWindow();
        // Waits until the window is active, as the row with the keyboard needs the focus on the
        // picker before the key is sent.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy changed(picker, &ProductImagePicker::changed);
        if (keyboard) {
            picker->setFocus(Qt::TabFocusReason);
            QTest::keyClick(picker, Qt::Key_Space);
        } else {
            QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, picker->rect().center());
        }
        KivoSheetContent *menu = nullptr;
        QTRY_VERIFY((menu = window.findChild<KivoSheetContent *>(QStringLiteral("imageMenu"))) && menu->isVisible());
        auto *choose = menu->findChild<QPushButton *>(QStringLiteral("chooseFile"));
        QVERIFY(choose);
        // Has to be set before the click: the choice is made within it, and without a prepared
        // answer the desktop's dialog would open.
        ProductImagePicker::setNextChosenFile(pictureFile(dir));
        QTest::mouseClick(choose, Qt::LeftButton);
        QTRY_COMPARE(changed.size(), 1);
        // The signal carries the address of the hosted picture and not the path of the chosen
        // file, so it comes after the upload has ended.
        QVERIFY(changed.first().first().value<std::optional<QString>>()->startsWith(m_env->backend->baseUrl()));
        QCOMPARE(picker->shows(), ProductImagePicker::Shows::image);
    }

    // "Choose a file" opens the desktop's file dialog over the picker's window, big enough for
    // its columns: about 70 % of the window, at least 720 x 480, within the screen.
    void theFileDialogIsSizedToItsWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("800 x 600") << QSize(800, 600);
        QTest::newRow("1280 x 800") << QSize(1280, 800);
    }
    void theFileDialogIsSizedToItsWindow()
    {
        QFETCH(QSize, window);
        auto upload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
        const QString storeId = store();
        QWidget host;
        host.resize(window);
        auto *layout = new QVBoxLayout(&host);
        auto *picker = new ProductImagePicker(
            upload, [storeId] { return storeId; }, QStringLiteral("prod-dialog"));
        layout->addWidget(picker);
        layout->addStretch();
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // No file is prepared here, unlike in the tests around this one, so that the real dialog
        // opens.
        QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, picker->rect().center());
        KivoSheetContent *menu = nullptr;
        QTRY_VERIFY((menu = host.findChild<KivoSheetContent *>(QStringLiteral("imageMenu"))) && menu->isVisible());
        auto *choose = menu->findChild<QPushButton *>(QStringLiteral("chooseFile"));
        QVERIFY(choose);
        // The dialog holds the click until it closes: it is measured, then cancelled, once shown.
        QSize shown;
        QWidget *over = nullptr;
        QList<int> cutColumns;
        QTimer watch;
        watch.setInterval(20);
        // The timer ticks inside the dialog's own event loop, while the click further down is
        // still waiting. The captured variables are declared before the timer and so outlive it.
        connect(&watch, &QTimer::timeout, &watch, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped first, so that the measuring and the closing happen once even if saving the
            // picture takes longer than a tick.
            watch.stop();
            shown = dialog->size();
            over = dialog->parentWidget();
            // Its list's columns after the name show whole.
            if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
                // Column 0, the name, is passed over, as it may be cut short. A later column is
                // noted when it is narrower than its content needs.
                for (int column = 1; column < details->header()->count(); ++column) {
                    // The cast is needed because QTreeView declares sizeHintForColumn() as
                    // protected, while the base class offers it publicly.
                    if (!details->header()->isSectionHidden(column) &&
                        details->header()->sectionSize(column) <
                            static_cast<const QAbstractItemView *>(details)->sizeHintForColumn(column))
                        cutColumns << column;
                }
            }
            if (shown.isValid())
                dialog->grab().save(buildScreenshotDir(QStringLiteral("file-dialog")) +
                                    QStringLiteral("/file-dialog-%1x%2.png").arg(window.width()).arg(window.height()));
            // Ends the dialog's event loop, so that the click returns and the test goes on.
            dialog->reject();
        });
        watch.start();
        QTest::mouseClick(choose, Qt::LeftButton);
        // The size starts out invalid and stays so if no dialog ever appeared, which makes this
        // the check that it opened.
        QTRY_VERIFY(shown.isValid());
        QVERIFY(over);
        QCOMPARE(over->window(), &host);
        const QSize screen = host.screen()->availableGeometry().size();
        // On a screen smaller than 720 by 480 the screen's own size is the least that can be asked
        // for.
        const QSize least = QSize(720, 480).boundedTo(screen);
        QVERIFY2(shown.width() >= least.width() && shown.height() >= least.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
        // For a window of 800 x 600 the share is 560 x 420 and the minimum above decides; for 1280
        // x 800 it is 896 x 560 and the share decides. One pixel is allowed for rounding.
        const QSize share = (window * 0.7).boundedTo(screen);
        QVERIFY(shown.width() >= share.width() - 1 && shown.height() >= share.height() - 1);
        QVERIFY(shown.width() <= screen.width() && shown.height() <= screen.height());
        QCOMPARE(cutColumns, QList<int>());
        // Cancelled: nothing chosen, nothing uploaded.
        QCOMPARE(picker->shows(), ProductImagePicker::Shows::placeholder);
    }

    void pickerReportsTheUploadedPicture()
    {
        QTemporaryDir dir;
        auto upload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
        const QString storeId = store();
        ProductImagePicker picker(
            upload, [storeId] { return storeId; }, QStringLiteral("prod-2"));
        picker.resize(400, ProductImagePicker::kHeight);
        picker.show();
        QSignalSpy changed(&picker, &ProductImagePicker::changed);
        // Prepares the answer to the next choice of a file, so that pickFromFiles() runs without
        // opening a dialog.
        ProductImagePicker::setNextChosenFile(pictureFile(dir));
        awaitTask(picker.pickFromFiles());
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed.first().first().value<std::optional<QString>>()->startsWith(m_env->backend->baseUrl()));
        QCOMPARE(picker.shows(), ProductImagePicker::Shows::image);

        // A failed upload keeps the picture with its close mark, which reports (none, none).
        setImageHostFault(m_env->server(), ImageHostFault::Created);
        awaitTask(picker.uploadFile(pictureFile(dir)));
        picker.removeImage();
        // Counts from zero again, so the earlier success and the removal do not mix with what the
        // failed upload reports.
        changed.clear();
        awaitTask(picker.uploadFile(pictureFile(dir)));
        // The chosen file stays on show after the failure, but changed is not emitted: the form
        // must not take a picture that the host does not have.
        QCOMPARE(picker.shows(), ProductImagePicker::Shows::pickedFile);
        QCOMPARE(changed.size(), 0);
        // Removing the picture that failed is reported, once and with no address, so the form ends
        // without a picture.
        QTest::mouseClick(picker.findChild<QToolButton *>(QStringLiteral("clearPicked")), Qt::LeftButton);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<std::optional<QString>>(), std::nullopt);
        setImageHostFault(m_env->server(), ImageHostFault::None);

        // A cancelled dialog changes nothing.
        ProductImagePicker::setNextChosenFile(QString());
        // An empty path stands for a dialog that was cancelled. The count stays at the 1 from the
        // removal before.
        awaitTask(picker.pickFromFiles());
        QCOMPARE(changed.size(), 1);
    }

    // A chosen picture shows from its file while it uploads, then from the address the local
    // image host published (plain http on loopback), loaded by the network image loader.
    void aPickedPictureShowsAtOnceThenFromTheHost()
    {
        QTemporaryDir dir;
        auto upload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
        const QString storeId = store();
        ProductImagePicker picker(
            upload, [storeId] { return storeId; }, QStringLiteral("prod-3"));
        picker.resize(400, ProductImagePicker::kHeight);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // The colour pictureFile() paints. It is compared exactly, which works because the picture
        // is flat and its format loses nothing.
        const QColor picture(0xE9, 0x45, 0x60);
        auto showsPicture = [&] {
            const QImage shot = picker.grab().toImage();
            // away from the centre, where the spinner sits
            return shot.pixelColor(40, 40) == picture && shot.pixelColor(360, 100) == picture;
        };
        // The empty picker must not pass the check; otherwise the later ones would prove nothing.
        QVERIFY(!showsPicture());

        // The task runs at once up to its first wait, so the state and the picture can be checked
        // on the next lines, before the event loop has turned and the host has answered.
        QCoro::Task<> uploading = picker.uploadFile(pictureFile(dir));
        QCOMPARE(picker.shows(), ProductImagePicker::Shows::uploading);
        QVERIFY2(showsPicture(), "the chosen file is not on show while it uploads");
        awaitTask(std::move(uploading));

        QCOMPARE(picker.shows(), ProductImagePicker::Shows::image);
        const QString url = *picker.uploadedUrl();
        NetworkImageLoader &loader = NetworkImageLoader::instance();
        // The address is known before the picture behind it is loaded. The loader fetches it on
        // its own, and the picker can draw it from there once it is ready.
        QTRY_COMPARE_WITH_TIMEOUT(int(loader.state(url)), int(NetworkImageLoader::State::ready), 20000);
        // Read from the loader itself, which shows that the hosted copy arrived and that the
        // picker is not still drawing from the file.
        QCOMPARE(loader.pixmap(url).toImage().pixelColor(10, 10), picture);
        QVERIFY2(showsPicture(), "the published picture is not on show");
    }

    // The upload's failures read in the picker's language.
    void pickerWordsItsFailuresInItsLanguage_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << false << "No active store selected";
        QTest::newRow("fr") << true << "Aucune boutique active sélectionnée";
    }
    void pickerWordsItsFailuresInItsLanguage()
    {
        QFETCH(bool, french);
        QFETCH(QString, message);
        QTemporaryDir dir;
        auto upload = std::make_shared<ProductImageUpload>(m_inventory, QUrl(m_env->backend->baseUrl()));
        QWidget window;
        // The language is attached to the window, and the picker gets no language of its own; it
        // has to find it through the window it is placed in.
        AppLocalizations::provide(&window, french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(&window);
        // The callback names no store, which makes the upload fail in the same way in both
        // languages without touching the host.
        auto *picker = new ProductImagePicker(
            upload, [] { return QString(); }, QStringLiteral("prod-3"));
        layout->addWidget(picker);
        window.resize(500, 400);
        window.show();
        awaitTask(picker->uploadFile(pictureFile(dir)));
        KivoSnackBarHost *host = KivoSnackBarHost::of(&window);
        QVERIFY(host);
        // The message comes up in the window's snack bar, so the test waits for one to be current
        // before it reads the text.
        QTRY_VERIFY(host->current());
        QCOMPARE(host->current()->message(), message);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it is included
// below, where the class is complete.
KIVO_TEST_MAIN(TestInventoryScreens)
#include "tst_inventory_screens.moc"
