// Checkout: the payment methods and their sheet, and the sale write on a real database file
// (the sale, its lines, the upload row, the stock it takes and the pieces it sells, all or
// nothing), also driven through the sale screen.
#include "app/screens/pos_screen_data.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/device_preferences.h"
#include "core/storage/hive_cache.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_style.h"
#include "core/utils/local_zone.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/sales/domain/payment_method.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/file_permissions.h"
#include "support/queued_rows.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "support/zone_scope.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <qcoro/qcorotimer.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// addProduct(), addUnit() and request() all write under this id, and chezAwa() carries it into the
// session, so the sale screen and the checkout look at the same store as the rows a test has
// added.
const QString kStore = QStringLiteral("store-1");

// The store the screen tests sign in to. Its role is left at the model's default; a test that
// needs one sets it on its own copy or passes it to sessionIn().
StoreModel chezAwa()
{
    StoreModel store;
    store.id = kStore;
    store.name = QStringLiteral("Chez Awa");
    return store;
}

} // namespace

// The data tables carry this enum as a column, and addColumn and QFETCH move values through Qt's
// meta-type system. The macro has to stand at global scope, so it is kept out of the anonymous
// namespace above.
Q_DECLARE_METATYPE(PaymentMethod)

class TestCheckout : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the database file of the running test. It has to outlive m_db, because destroying it
    // removes the folder and the file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One connection shared by the helpers, the checkout, the unit repository and the screen's
    // dependencies, so a test reads back exactly what the code under test wrote.
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
    // The device's preferences over the test's boxes: what the counter and its sheet remember.
    std::shared_ptr<DevicePreferences> m_preferences = std::make_shared<DevicePreferences>();

    // Puts a product of kStore straight into the database. Its name is the id in upper case, so
    // "ph" is shown as "PH", which the snack bar text in
    // theScreenSaysWhyAPlainLineOfAUnitProductIsNotSold depends on. The default cost of 400 is
    // also an expected value, in anUnknownPieceDoesNotStopTheSale.
    void addProduct(const QString &id, qint64 price, qint64 quantity, bool tracks = true, qint64 cost = 400)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = kStore;
        p.customName = std::optional<QString>(id.toUpper());
        p.costPrice = cost;
        p.sellingPrice = price;
        p.quantity = quantity;
        p.tracksStock = tracks;
        // Marked as already uploaded, so the product itself is no pending work;
        // aRefusedWriteSaysWhy counts on an empty upload queue after adding one.
        p.syncStatus = QStringLiteral("synced");
        m_db->stockLedger().insertProduct(p);
    }
    // Saves one piece of a product through the repository, at a fixed price of 90,000. The product
    // should be added first, as the tests do, so that the piece refers to a row that exists.
    void addUnit(const QString &id, const QString &productId, qint64 cost)
    {
        ProductUnit u;
        u.id = id;
        u.productId = productId;
        u.storeId = kStore;
        // Only the last character of the id goes into the number: "unit-1" gives 350000000001.
        // Pieces added in one test need ids that end differently, or they would share an IMEI.
        u.imei = QStringLiteral("35000000000%1").arg(id.right(1));
        u.sellingPrice = 90000;
        u.costPrice = cost;
        u.createdAt = QDateTime::currentDateTime();
        m_units->save(u);
    }
    // The SQL has to name its number n and give back a row. COUNT(*) does so even on an empty
    // table, where the result is 0.
    qint64 count(const QString &sql, const QVariantList &args = {})
    {
        return RawSql(*m_db).selectOne(sql, args)->value(QStringLiteral("n")).toLongLong();
    }
    // Reads the quantity column of the product itself, not the sum of its movements, so a test can
    // check the movement and the column apart from each other. The product has to exist.
    qint64 quantityOf(const QString &productId)
    {
        return RawSql(*m_db)
            .selectOne(QStringLiteral("SELECT quantity FROM local_products WHERE id = ?"), {productId})
            ->value(QStringLiteral("quantity"))
            .toLongLong();
    }
    // The three-line cart: a tracked product (2 x 1,500), an untracked product and a service.
    SaleCart mixedCart()
    {
        // Subtotal: 2 x 1,500 + 1 x 700 + 5,000 = 8,700. Several tests add only p-tracked to the
        // database before selling this cart; the sale still goes through without a row for
        // p-loose.
        SaleCart cart;
        QList<CartItem> lines;
        ProductModel tracked;
        tracked.id = QStringLiteral("p-tracked");
        tracked.sellingPrice = 1500;
        tracked.tracksStock = true;
        // The 10 matches the quantity the tests give p-tracked in the database. The untracked
        // product below takes kUnlimited in that place, as it has no count to hold the line to.
        cart.setProductQuantity(tracked, QStringLiteral("Rice 5kg"), 2, 10);
        ProductModel loose;
        loose.id = QStringLiteral("p-loose");
        loose.sellingPrice = 700;
        loose.tracksStock = false;
        cart.addProduct(loose, QStringLiteral("Bread"), CartItem::kUnlimited);
        cart.addService(QStringLiteral("svc-1"), QStringLiteral("Screen repair"), 5000);
        return cart;
    }
    // A complete request for the cart. With no payment given the sale is recorded as cash, without
    // a note. The time is left unset here, and the tests that check times fill in recordedAt
    // before they call record().
    CheckoutRequest request(const SaleCart &cart, PaymentChoice payment = {})
    {
        CheckoutRequest r;
        r.cart = cart;
        r.storeId = kStore;
        r.storeName = QStringLiteral("Chez Awa");
        r.payment = payment;
        r.salespersonId = QStringLiteral("user-7");
        return r;
    }
    // Finds the upload row of a sale from its entity, operation and local id, then parses its
    // payload. The row has to exist. A parsed object no longer tells the order of the keys in the
    // text, so the one test that checks the order compares the raw string.
    QJsonObject payloadOf(const QString &saleId)
    {
        const auto row =
            RawSql(*m_db).selectOne(QStringLiteral("SELECT payload FROM sync_queue WHERE id = ?"),
                                    {queuedRowId(*m_db, QStringLiteral("sale"), QStringLiteral("create"), saleId)});
        return QJsonDocument::fromJson(row->value(QStringLiteral("payload")).toString().toUtf8()).object();
    }
    // The sale screen with `deps`, filling a shown 1280 x 800 window.
    static PosScreen *showPos(QWidget &window, const PosScreen::Dependencies &deps)
    {
        // The window is sized and shown before the caller goes on, since the tests tap tiles and
        // check whether widgets are visible.
        window.resize(1280, 800);
        auto *layout = new QVBoxLayout(&window);
        // The window is the parent and deletes the screen with itself. The returned pointer is
        // good only as long as the caller's window, which
        // theScreenSaysWhyAPlainLineOfAUnitProductIsNotSold uses to end one screen and open
        // another.
        auto *screen = new PosScreen(deps, true, &window);
        layout->addWidget(screen);
        window.show();
        return screen;
    }

private slots:
    // Qt Test runs this before each test function and again before each row of its data, so no row
    // sees the sales, stock or remembered method of the row before it. Only m_preferences is kept
    // within the object; what it reads lies in the boxes renewed here.
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        m_dir = std::make_unique<QTemporaryDir>();
        // A file in a real folder and not an in-memory database: aRefusedWriteSaysWhy closes the
        // connection, takes the write permission from the folder and lets the next use open the
        // same file again.
        m_db = std::make_shared<AppDatabase>(QDir(m_dir->path()).filePath(QStringLiteral("kivo_app.sqlite")));
        m_units = std::make_shared<ProductUnitRepository>(m_db, std::make_shared<DevicePassportRepository>(m_db));
    }
    // Undoes init() from the end: the repository that was given the database goes first, then the
    // connection, and only then the folder with the file, so that nothing still has the file open
    // when it is removed. The boxes go last.
    void cleanup()
    {
        m_units.reset();
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // ---- payment methods ----

    void methodsAreReadFromTheirIds_data()
    {
        // A QVariant and not a QString, so that a row can say "no id at all" with an invalid
        // value. The empty row holds a valid variant with an empty text; the test turns the first
        // into nullopt and the second into an empty string.
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<PaymentMethod>("expected");
        QTest::newRow("none") << QVariant() << PaymentMethod::cash;
        QTest::newRow("empty") << QVariant(QString()) << PaymentMethod::cash;
        QTest::newRow("upper case") << QVariant(QStringLiteral("CASH")) << PaymentMethod::cash;
        // An id that names no method is read as cash and not reported as an error, so a sale
        // written with a method unknown here can still be shown.
        QTest::newRow("unknown") << QVariant(QStringLiteral("card")) << PaymentMethod::cash;
        QTest::newRow("orange") << QVariant(QStringLiteral("momo_orange")) << PaymentMethod::momoOrange;
        QTest::newRow("mtn") << QVariant(QStringLiteral("momo_mtn")) << PaymentMethod::momoMtn;
        QTest::newRow("bank") << QVariant(QStringLiteral("bank")) << PaymentMethod::bank;
        QTest::newRow("other") << QVariant(QStringLiteral("other")) << PaymentMethod::other;
        // Sales written when an invoice is paid spell mobile money the invoice's way.
        QTest::newRow("invoice orange") << QVariant(QStringLiteral("orange_money")) << PaymentMethod::momoOrange;
        QTest::newRow("invoice mtn") << QVariant(QStringLiteral("mtn_momo")) << PaymentMethod::momoMtn;
    }
    void methodsAreReadFromTheirIds()
    {
        QFETCH(QVariant, id);
        QFETCH(PaymentMethod, expected);
        const std::optional<QString> text = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        QCOMPARE(paymentMethodFromId(text), expected);
    }

    // These ids are what the sale rows, the upload payload and the remembered method hold, so
    // changing one changes how saved data is read. The list also fixes the order the sheet uses
    // when nothing is remembered.
    void methodsCarryTheirIdsLabelsAndNames()
    {
        QStringList ids;
        for (PaymentMethod m : allPaymentMethods())
            ids << paymentMethodId(m);
        QCOMPARE(ids, (QStringList{"cash", "momo_mtn", "momo_orange", "bank", "other"}));
        QCOMPARE(paymentMethodLabel(PaymentMethod::cash, AppLocalizations::french()), QStringLiteral("Espèces"));
        QCOMPARE(paymentMethodLabel(PaymentMethod::bank, AppLocalizations::english()), QStringLiteral("Bank transfer"));
        QCOMPARE(paymentMethodLabel(PaymentMethod::momoMtn, AppLocalizations::french()),
                 QStringLiteral("MTN Mobile Money"));
        // The name is a third text beside the id and the label: the enum's own spelling with its
        // type in front, the same in every language.
        QCOMPARE(paymentMethodName(PaymentMethod::momoOrange), QStringLiteral("PaymentMethod.momoOrange"));
        QCOMPARE(paymentMethodAccent(PaymentMethod::cash), QColor(0x10, 0xB9, 0x81));
    }

    // The remembered method moves to the front and the others keep their order. With bank stored,
    // cash, momo_mtn, momo_orange, bank, other becomes bank, cash, momo_mtn, momo_orange, other.
    void theLastMethodLeadsTheList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("order");
        const QString none;
        QTest::newRow("nothing stored") << none << QStringList{"cash", "momo_mtn", "momo_orange", "bank", "other"};
        QTest::newRow("bank") << "bank" << QStringList{"bank", "cash", "momo_mtn", "momo_orange", "other"};
        QTest::newRow("orange") << "momo_orange" << QStringList{"momo_orange", "cash", "momo_mtn", "bank", "other"};
        // This method is the exception: it is remembered like the rest but does not move to the
        // front, so the order is the same as with nothing stored.
        QTest::newRow("other stays last") << "other" << QStringList{"cash", "momo_mtn", "momo_orange", "bank", "other"};
    }
    void theLastMethodLeadsTheList()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, order);
        // The id is written straight under the store's key and not through remember(), so the
        // reading side is checked alone. The row with an empty text writes nothing and so covers a
        // missing key.
        if (!stored.isEmpty())
            HiveCache::saveBool(CacheKeys::lastPaymentMethod(kStore), QJsonValue(stored));
        QStringList ids;
        for (PaymentMethod m : LastPaymentMethod::ordered(m_preferences.get(), kStore))
            ids << paymentMethodId(m);
        QCOMPARE(ids, order);
    }

    // Two stores on the same device must not overwrite each other's method. Both are saved before
    // either is read, so one shared key would make the first check see momo_mtn where bank is
    // expected.
    void eachStoreKeepsItsOwnLastMethod()
    {
        LastPaymentMethod::remember(m_preferences.get(), QStringLiteral("a"), PaymentMethod::bank);
        LastPaymentMethod::remember(m_preferences.get(), QStringLiteral("b"), PaymentMethod::momoMtn);
        QCOMPARE(LastPaymentMethod::ordered(m_preferences.get(), QStringLiteral("a")).first(), PaymentMethod::bank);
        QCOMPARE(LastPaymentMethod::ordered(m_preferences.get(), QStringLiteral("b")).first(), PaymentMethod::momoMtn);
        // The key is spelled out here, so a change of the prefix, which would lose the methods
        // devices have already saved, makes the test fail.
        QCOMPARE(HiveCache::getString(QStringLiteral("last_payment_method_b")), std::optional<QString>("momo_mtn"));
    }

    // ---- the sheet ----

    void theSheetGivesTheTappedMethodAndRemembersIt()
    {
        QWidget host;
        host.resize(800, 700);
        host.show();
        LastPaymentMethod::remember(m_preferences.get(), kStore, PaymentMethod::bank);
        // The outer optional tells whether the sheet has answered at all, the inner one whether it
        // gave a choice. A sheet closed without a choice sets the outer and leaves the inner
        // empty.
        std::optional<std::optional<PaymentChoice>> got;
        auto *sheet = showPaymentMethodSheet(&host, m_preferences, kStore, QStringLiteral("3,000 FCFA"),
                                             [&got](std::optional<PaymentChoice> c) { got = c; });
        QCOMPARE(sheet->tiles().first()->method(), PaymentMethod::bank);
        // With bank remembered the tiles are bank, cash, momo_mtn, momo_orange, other, so the
        // third one, index 2, is MTN. Without the remember() above it would be index 1.
        PaymentMethodTile *mtn = sheet->tiles().at(2);
        QCOMPARE(mtn->method(), PaymentMethod::momoMtn);
        QTest::mouseClick(mtn, Qt::LeftButton);
        QTRY_VERIFY(got.has_value());
        // A method other than "other" comes with no note at all, which is not the same as an empty
        // note.
        QCOMPARE(*got, std::optional<PaymentChoice>(PaymentChoice{PaymentMethod::momoMtn, std::nullopt}));
        QCOMPARE(LastPaymentMethod::read(m_preferences.get(), kStore), PaymentMethod::momoMtn);
    }

    // At the counter the keys choose the method: the last one used has the focus when the sheet
    // opens, Tab moves on, Return takes the one with the focus. The tile with the focus shows it
    // plainly: its edge turns from the faint tinted border to a full ring (a frame a cashier can
    // see at arm's length, not a border a few tenths of a pixel thicker).
    void theKeysChooseAMethodAndShowWhichOne()
    {
        QWidget host;
        host.resize(800, 700);
        host.show();
        // QApplication::focusWidget() is set only while a window of the application is active, so
        // the focus checks below need the window active first.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        LastPaymentMethod::remember(m_preferences.get(), kStore, PaymentMethod::cash);
        std::optional<std::optional<PaymentChoice>> got;
        auto *sheet = showPaymentMethodSheet(&host, m_preferences, kStore, QStringLiteral("3,000 FCFA"),
                                             [&got](std::optional<PaymentChoice> c) { got = c; });
        QTRY_VERIFY(sheet->isVisible());
        PaymentMethodTile *first = sheet->tiles().at(0);
        PaymentMethodTile *second = sheet->tiles().at(1);
        QCOMPARE(first->method(), PaymentMethod::cash);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        // The first picture is taken only when nothing is moving any more. A sheet still sliding
        // or fading in would change pixels of its own, and they would be counted as the focus
        // ring.
        QVERIFY(waitAtRest(&host));
        // The first tile has the focus at this point, so this is the second tile without it.
        const QImage unfocused = second->grab().toImage();

        // The key goes to the widget that has the focus, as a real key press would, so the step
        // from tile to tile is the sheet's own tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), second);
        const QImage focused = second->grab().toImage();
        // The loop below reads both pictures at the same coordinates, so they have to be of one
        // size.
        QCOMPARE(focused.size(), unfocused.size());
        qsizetype changed = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x) {
                const QColor a = focused.pixelColor(x, y);
                const QColor b = unfocused.pixelColor(x, y);
                // The largest change in any one colour channel decides, so a ring that differs
                // from the old edge mostly in one colour still counts.
                const int d = std::max(
                    {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                // Only a strong change, more than 64 of 255, is counted. An edge that grows by a
                // fraction of a pixel blends lightly into its surroundings and stays below this.
                if (d > 64)
                    ++changed;
            }
        // The picture is measured in device pixels, so the sum is divided by the pixel ratio to
        // give the tile's outline in logical pixels. A 400 x 60 tile at ratio 2 gives an 800 x 120
        // picture and 2 x 920 / 2 = 920. A ring all round changes at least that many pixels; one
        // changed corner or line does not.
        const qsizetype perimeter = 2 * (focused.width() + focused.height()) / focused.devicePixelRatio();
        QVERIFY2(changed >= perimeter, qPrintable(QStringLiteral("the focused tile differs in %1 pixels, its edge "
                                                                 "has %2")
                                                      .arg(changed)
                                                      .arg(perimeter)));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(got.has_value());
        // Expects the second tile's method, so Return has to follow the focus and not take the
        // first or the remembered one.
        QCOMPARE(*got, std::optional<PaymentChoice>(PaymentChoice{second->method(), std::nullopt}));
    }

    // The two rows cover both ways out of the note step, the button and the Return key, and both
    // kinds of text: none, and one with spaces around it.
    void otherAsksForANote_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("viaEnter");
        QTest::newRow("empty note") << QString() << false;
        QTest::newRow("cheque, untrimmed") << QStringLiteral("  cheque  ") << true;
    }
    void otherAsksForANote()
    {
        QFETCH(QString, typed);
        QFETCH(bool, viaEnter);
        QWidget host;
        host.resize(800, 700);
        host.show();
        std::optional<std::optional<PaymentChoice>> got;
        auto *sheet = showPaymentMethodSheet(&host, m_preferences, kStore, QStringLiteral("1"),
                                             [&got](std::optional<PaymentChoice> c) { got = c; });
        // An overlay on the window, not a window of its own.
        QVERIFY(!sheet->isWindow());
        QCOMPARE(sheet->window(), &host);
        // Unlike the other methods, this one does not close the sheet: it switches to the note
        // step, and the choice is made only when the note is confirmed.
        sheet->pick(PaymentMethod::other);
        QVERIFY(sheet->askingNote());
        // The field has to be on screen before keys are typed into it.
        QTRY_VERIFY(sheet->isVisible());
        QTest::keyClicks(sheet->noteField(), typed);
        if (viaEnter)
            QTest::keyClick(sheet->noteField(), Qt::Key_Return);
        else
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("confirmNote")), Qt::LeftButton);
        QVERIFY(sheet->isAccepted());
        // The note is exactly what was typed: "  cheque  " keeps its spaces, and an empty field
        // gives a note that is present but empty, not nullopt. Trimming happens later, when the
        // sale's upload payload is built.
        QCOMPARE(sheet->choice(), std::optional<PaymentChoice>(PaymentChoice{PaymentMethod::other, typed}));
        QCOMPARE(*got, std::optional<PaymentChoice>(PaymentChoice{PaymentMethod::other, typed}));
        // It is saved as the last method even though the list never moves it to the front.
        QCOMPARE(LastPaymentMethod::read(m_preferences.get(), kStore), PaymentMethod::other);
    }

    void backFromTheNoteThenCash()
    {
        QWidget host;
        host.resize(800, 700);
        host.show();
        // No callback is given here; the result is read from the sheet itself through choice().
        auto *sheet = showPaymentMethodSheet(&host, m_preferences, kStore, QStringLiteral("1"), {});
        sheet->pick(PaymentMethod::other);
        QTest::keyClicks(sheet->noteField(), QStringLiteral("voucher"));
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("noteBack")), Qt::LeftButton);
        QVERIFY(!sheet->askingNote());
        // Going back keeps the typed text, so a cashier who returns to the note does not have to
        // type it again.
        QCOMPARE(sheet->noteField()->text(), QStringLiteral("voucher"));
        sheet->pick(PaymentMethod::cash);
        // The text still in the field must not travel with another method: cash is chosen with no
        // note, although "voucher" is still there.
        QCOMPARE(sheet->choice(), std::optional<PaymentChoice>(PaymentChoice{PaymentMethod::cash, std::nullopt}));
    }

    void dismissingGivesNothingAndKeepsTheLastMethod()
    {
        QWidget host;
        host.resize(800, 700);
        host.show();
        LastPaymentMethod::remember(m_preferences.get(), kStore, PaymentMethod::bank);
        std::optional<std::optional<PaymentChoice>> got;
        auto *sheet = showPaymentMethodSheet(&host, m_preferences, kStore, QStringLiteral("1"),
                                             [&got](std::optional<PaymentChoice> c) { got = c; });
        QTRY_VERIFY(sheet->isVisible());
        // Without an active window nothing has the focus, and keyClick needs a widget, so the key
        // then goes to the sheet itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QTRY_VERIFY(got.has_value());
        // The callback did run, with an empty choice. That is how a caller tells a sheet closed
        // without a choice from one that is still open.
        QVERIFY(!got->has_value());
        QCOMPARE(LastPaymentMethod::read(m_preferences.get(), kStore), PaymentMethod::bank);
    }

    // ---- the sale write ----

    void aMixedCartWritesOneSaleThreeLinesAndOneMovement()
    {
        // The costs of 900 and 300 differ from each other and from the helper's default, so the
        // cost checks below show that each line takes the cost of its own product. The cart
        // carries none for these lines.
        addProduct(QStringLiteral("p-tracked"), 1500, 10, true, 900);
        addProduct(QStringLiteral("p-loose"), 700, 50, false, 300);
        SaleCheckout checkout(m_db, m_units);
        const CheckoutResult r = checkout.record(request(mixedCart()));
        const QString id = r.saleId;
        // The id is made on the device as a random UUID, so a sale can be recorded and referred to
        // before any server has seen it.
        QVERIFY(QUuid::fromString(id).version() == QUuid::Random);

        const auto sale = m_db->sales().getSale(id);
        QVERIFY(sale);
        // Waiting for its first upload; for the same reason remoteId below is still empty.
        QCOMPARE(sale->syncStatus, QStringLiteral("pending_create"));
        QCOMPARE(sale->storeId, kStore);
        QCOMPARE(sale->salespersonId, std::optional<QString>(QStringLiteral("user-7")));
        QCOMPARE(sale->subtotal, 3000 + 700 + 5000);
        QCOMPARE(sale->grandTotal, 8700);
        QCOMPARE(sale->paymentMethod, QStringLiteral("cash"));
        QCOMPARE(sale->paymentNote, std::nullopt);
        QCOMPARE(sale->customerName, std::nullopt);
        QCOMPARE(sale->remoteId, std::nullopt);

        const QList<LocalSaleItem> items = m_db->sales().getSaleItems(id);
        QCOMPARE(items.size(), 3);
        // The lines are looked up by id, so the checks do not depend on the order in which they
        // are read back.
        QHash<QString, LocalSaleItem> byId;
        for (const LocalSaleItem &i : items)
            byId.insert(i.id, i);
        // A line's id is the sale's id, an underscore and the id of the product or service, which
        // is why it can be worked out here.
        const LocalSaleItem tracked = byId.value(id + "_p-tracked");
        QCOMPARE(tracked.quantity, 2);
        QCOMPARE(tracked.unitPrice, 1500);
        QCOMPARE(tracked.totalPrice, 3000);
        QCOMPARE(tracked.costPrice, 900);
        QCOMPARE(tracked.itemType, QStringLiteral("product"));
        QCOMPARE(byId.value(id + "_p-loose").costPrice, 300);
        const LocalSaleItem service = byId.value(id + "_svc-1");
        // A service has no product behind it: its product id is an empty text and not null, its
        // cost is 0, and the service is named in storeServiceId instead.
        QCOMPARE(service.productId, QString());
        QCOMPARE(service.costPrice, 0);
        QCOMPARE(service.storeServiceId, std::optional<QString>(QStringLiteral("svc-1")));
        QCOMPARE(service.itemType, QStringLiteral("service"));

        // The upload row, with its payload keys in their order.
        const auto queued =
            RawSql(*m_db).selectOne(QStringLiteral("SELECT * FROM sync_queue WHERE id = ?"),
                                    {queuedRowId(*m_db, QStringLiteral("sale"), QStringLiteral("create"), id)});
        QVERIFY(queued);
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("sale"));
        QCOMPARE(queued->value("operation").toString(), QStringLiteral("create"));
        QCOMPARE(queued->value("local_id").toString(), id);
        QCOMPARE(queued->value("status").toString(), QStringLiteral("pending"));
        // Compared as raw text because the order of the keys is part of what is checked. A sale
        // without a discount still sends 0 and "percent", while a missing note or customer leaves
        // its key out altogether.
        QCOMPARE(queued->value("payload").toString(),
                 QStringLiteral("{\"storeId\":\"store-1\",\"salespersonId\":\"user-7\",\"discountAmount\":0,"
                                "\"discountType\":\"percent\",\"belowMinAmount\":0,\"paymentMethod\":\"cash\"}"));

        // Stock: one movement, for the tracked product only.
        const QList<QVariantMap> moves =
            RawSql(*m_db).select(QStringLiteral("SELECT * FROM stock_movements WHERE reason = 'sale'"));
        QCOMPARE(moves.size(), 1);
        // The movement's id is made from the sale and the product, so one sale has at most one
        // movement for each product.
        QCOMPARE(moves.first().value("id").toString(), "sale_" + id + "_p-tracked");
        QCOMPARE(moves.first().value("delta").toLongLong(), -2);
        QCOMPARE(moves.first().value("ref_id").toString(), id);
        // 10 - 2 = 8 for the tracked product. The untracked one stays at 50 although one was sold,
        // and it has no movement either.
        QCOMPARE(quantityOf(QStringLiteral("p-tracked")), 8);
        QCOMPARE(quantityOf(QStringLiteral("p-loose")), 50);
    }

    // The failure is placed late on purpose. Were the steps not in one transaction, the sale, its
    // lines and its upload row would stay behind after the refused movement, and the counts below
    // would find them.
    void aFailureMidWriteLeavesNothing()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        addProduct(QStringLiteral("p-loose"), 700, 50, false);
        // The stock step fails after the sale, its lines and its upload row were written.
        RawSql(*m_db).execute(QStringLiteral("CREATE TRIGGER refuse_movements BEFORE INSERT ON stock_movements "
                                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
        // Counted after the products are added, so whatever they put in the queue is not taken for
        // something the sale left behind.
        const qint64 queuedBefore = count(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue"));
        SaleCheckout checkout(m_db, m_units);
        // The error reaches the caller after the write is undone; record() does not hide it behind
        // an empty result.
        QVERIFY_THROWS_EXCEPTION(std::exception, checkout.record(request(mixedCart())));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM local_sales")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM local_sale_items")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue")), queuedBefore);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM stock_movements WHERE reason = 'sale'")), 0);
        QCOMPARE(quantityOf(QStringLiteral("p-tracked")), 10);
    }

    void notesAndCustomersInTheRowAndThePayload_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QVariant>("note");
        QTest::addColumn<QVariant>("customer");
        // An invalid value here means that the payload must not have the key at all, which is more
        // than the value being empty.
        QTest::addColumn<QVariant>("payloadNote");
        // The two places differ: the local row keeps "  cheque  " as typed, while the payload gets
        // the trimmed "cheque".
        QTest::newRow("cheque") << int(PaymentMethod::other) << QVariant("  cheque  ") << QVariant()
                                << QVariant("cheque");
        // Trimmed, this note is empty, so the payload has no paymentNote key. The local row still
        // keeps the three spaces.
        QTest::newRow("spaces only") << int(PaymentMethod::other) << QVariant("   ") << QVariant() << QVariant();
        QTest::newRow("customer") << int(PaymentMethod::bank) << QVariant() << QVariant("Awa N.") << QVariant();
    }
    void notesAndCustomersInTheRowAndThePayload()
    {
        QFETCH(int, method);
        QFETCH(QVariant, note);
        QFETCH(QVariant, customer);
        QFETCH(QVariant, payloadNote);
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        SaleCart cart = mixedCart();
        if (customer.isValid())
            cart.setCustomerName(customer.toString());
        // An invalid note becomes nullopt, so the customer row is paid by bank with no note, not
        // with an empty one.
        PaymentChoice pay{PaymentMethod(method),
                          note.isValid() ? std::optional<QString>(note.toString()) : std::nullopt};
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(request(cart, pay));
        const auto sale = m_db->sales().getSale(r.saleId);
        QCOMPARE(sale->paymentMethod, paymentMethodId(PaymentMethod(method)));
        QCOMPARE(sale->paymentNote, pay.note); // as typed
        const QJsonObject payload = payloadOf(r.saleId);
        QCOMPARE(payload.value("paymentMethod").toString(), paymentMethodId(PaymentMethod(method)));
        // Asked with contains(), because value() on a missing key also reads as an empty text and
        // would hide the difference.
        QCOMPARE(payload.contains("paymentNote"), payloadNote.isValid());
        if (payloadNote.isValid())
            QCOMPARE(payload.value("paymentNote").toString(), payloadNote.toString());
        QCOMPARE(payload.contains("customerName"), customer.isValid());
        QCOMPARE(r.customerName.has_value(), customer.isValid());
        QCOMPARE(sale->customerName.has_value(), customer.isValid());
        if (customer.isValid()) {
            QCOMPARE(payload.value("customerName").toString(), customer.toString());
            QCOMPARE(*r.customerName, customer.toString());
        }
    }

    void theDiscountTravelsWithTheSale()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        SaleCart cart = mixedCart();
        // A fixed discount of 700 brings 8,700 down to 8,000. The 200 is the amount below the
        // minimum price: it travels unchanged to the row and the payload and does not take part in
        // the total.
        cart.setDiscount(SaleCart::kFixed, 700, 200);
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(request(cart));
        const auto sale = m_db->sales().getSale(r.saleId);
        QCOMPARE(sale->discountAmount, 700);
        QCOMPARE(sale->discountType, std::optional<QString>(QStringLiteral("fixed")));
        QCOMPARE(sale->belowMinAmount, 200);
        QCOMPARE(sale->grandTotal, 8000);
        const QJsonObject payload = payloadOf(r.saleId);
        QCOMPARE(payload.value("discountAmount").toInteger(), 700);
        QCOMPARE(payload.value("discountType").toString(), QStringLiteral("fixed"));
        QCOMPARE(payload.value("belowMinAmount").toInteger(), 200);
    }

    void theResultDescribesTheSale()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        SaleCart cart;
        ProductModel p;
        p.id = QStringLiteral("p-tracked");
        p.sellingPrice = 1500;
        cart.setProductQuantity(p, QStringLiteral("Rice"), 3, 10);
        // 3 x 1,500 = 4,500; 10 percent of that is 450, which leaves 4,050 to pay. The result
        // carries the discount as this amount, not as the 10 that was entered.
        cart.setDiscount(SaleCart::kPercent, 10);
        CheckoutRequest req = request(cart);
        // A fixed time given with the request has to come back as it is, and not be replaced by
        // the moment of the write.
        req.recordedAt = QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9));
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(req);
        QVERIFY(m_db->sales().getSale(r.saleId));
        QCOMPARE(r.totalAmount, m_db->sales().getSale(r.saleId)->grandTotal);
        QCOMPARE(r.totalAmount, 4050);
        QCOMPARE(r.subtotal, 4500);
        QCOMPARE(r.discountAmount, 450);
        QCOMPARE(r.itemCount, 3); // units, not lines
        QCOMPARE(r.recordedAt, QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9)));
        QVERIFY(!r.customerName);
    }

    // A sale made at a moment of a zone that changes its clocks keeps that moment in every row it
    // writes, as the conversions through the local time always wrote it (the clock gives a local
    // time, as the system clock does): the hour before and after a change, both passes of the
    // hour a zone goes through twice, winter and summer. The zone is read once for the process.
    void aSaleKeepsTheMomentItWasMadeAtInEveryRow_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("instant"); // UTC
        QTest::addColumn<QString>("shown");   // the local time the completed sale shows
        QTest::newRow("Paris winter") << QByteArray("Europe/Paris") << "2026-01-15T09:30:00.250Z"
                                      << "2026-01-15T10:30:00.250";
        // With 999 milliseconds the second must be cut off and not rounded up: a rounded value
        // would be one second later than the ms / 1000 the test expects.
        QTest::newRow("Paris summer") << QByteArray("Europe/Paris") << "2026-07-01T10:00:00.999Z"
                                      << "2026-07-01T12:00:00.999";
        // Half a second before the clocks go forward at 01:00 UTC. The next row is the change
        // itself: the local time jumps from 01:59:59 to 03:00:00, so 02:30 does not exist on that
        // day.
        QTest::newRow("Paris last second of winter time") << QByteArray("Europe/Paris") << "2026-03-29T00:59:59.500Z"
                                                          << "2026-03-29T01:59:59.500";
        QTest::newRow("Paris first second of summer time") << QByteArray("Europe/Paris") << "2026-03-29T01:00:00.000Z"
                                                           << "2026-03-29T03:00:00.000";
        // This row and the next show the same local time, 02:30:00.250, but are 3,600 seconds
        // apart. Turning the shown text back into a time could give only one of them, so the rows
        // must keep the moment and not the text.
        QTest::newRow("Paris 02:30, first pass") << QByteArray("Europe/Paris") << "2026-10-25T00:30:00.250Z"
                                                 << "2026-10-25T02:30:00.250";
        QTest::newRow("Paris 02:30, second pass") << QByteArray("Europe/Paris") << "2026-10-25T01:30:00.250Z"
                                                  << "2026-10-25T02:30:00.250";
        QTest::newRow("New York 01:30, first pass") << QByteArray("America/New_York") << "2026-11-01T05:30:00.000Z"
                                                    << "2026-11-01T01:30:00.000";
        QTest::newRow("New York 01:30, second pass") << QByteArray("America/New_York") << "2026-11-01T06:30:00.000Z"
                                                     << "2026-11-01T01:30:00.000";
        // One second before the date changes in UTC; New York is four hours behind in summer, so
        // both dates are still 30 June.
        QTest::newRow("New York summer, before midnight UTC")
            << QByteArray("America/New_York") << "2026-06-30T23:59:59.000Z"
            << "2026-06-30T19:59:59.000";
    }
    void aSaleKeepsTheMomentItWasMadeAtInEveryRow()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, instant);
        QFETCH(QString, shown);
        // Declared before any local time is made, and alive to the end of the test, so that all
        // conversions below happen in the row's zone.
        const ZoneScope inZone(zone);
        LocalZone::readOncePerProcess(); // a zone named in TZ is the one read
        QCOMPARE(qgetenv("TZ"), zone);

        const qint64 ms = QDateTime::fromString(instant, Qt::ISODateWithMs).toMSecsSinceEpoch();
        // What the system clock gives at that moment, and what the rows always held for it: the
        // local time turned back into seconds and milliseconds.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        // Checks the test's own ground first: had the zone not taken effect, the comparisons below
        // could pass while showing nothing about a clock change.
        QCOMPARE(at.toString(Qt::ISODateWithMs), shown);
        const qint64 formerSeconds = at.toSecsSinceEpoch();
        const qint64 formerMillis = at.toMSecsSinceEpoch();
        QCOMPARE(formerSeconds, ms / 1000);
        QCOMPARE(formerMillis, ms);

        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        // The rows whose times come from the database's clock then get the same moment as the
        // sale, which brings its own time in recordedAt. Both are set, so a single expected value
        // fits every table.
        m_db->setClock([at] { return at; });
        CheckoutRequest req = request(mixedCart());
        req.recordedAt = at;
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(req);

        // Reads the column named t of the first row found. With no such row it gives -1, so a
        // missing row fails the comparison instead of being read.
        auto stored = [this](const QString &sql, const QVariantList &args) {
            const auto row = RawSql(*m_db).selectOne(sql, args);
            return row ? row->value(QStringLiteral("t")).toLongLong() : -1;
        };
        QCOMPARE(stored(QStringLiteral("SELECT recorded_at AS t FROM local_sales WHERE id = ?"), {r.saleId}),
                 formerSeconds);
        QCOMPARE(stored(QStringLiteral("SELECT created_at AS t FROM sync_queue WHERE entity_type = 'sale' AND "
                                       "local_id = ?"),
                        {r.saleId}),
                 formerSeconds);
        // Movements keep milliseconds, while the sales, queue and product rows keep whole seconds.
        // Only one line of the cart is tracked, so the sale's id leads to a single movement.
        QCOMPARE(stored(QStringLiteral("SELECT created_at AS t FROM stock_movements WHERE ref_id = ?"), {r.saleId}),
                 formerMillis);
        // The movement has an upload row of its own beside the sale's, found by the movement's id
        // and stamped with the same moment.
        QCOMPARE(stored(QStringLiteral("SELECT created_at AS t FROM sync_queue WHERE entity_type = "
                                       "'stock_movement' AND local_id = ?"),
                        {"sale_" + r.saleId + "_p-tracked"}),
                 formerSeconds);
        QCOMPARE(stored(QStringLiteral("SELECT updated_at AS t FROM local_products WHERE id = ?"),
                        {QStringLiteral("p-tracked")}),
                 formerSeconds);
        // Read back, the sale is the same moment, shown as the same local time.
        QCOMPARE(m_db->sales().getSale(r.saleId)->recordedAt.toSecsSinceEpoch(), formerSeconds);
        QCOMPARE(r.recordedAt.toLocalTime().toString(Qt::ISODateWithMs), shown);
    }

    // Three lines of one product in one cart: two named pieces and one plain piece. The plain one
    // is accepted because the product has no category that tracks units.
    void piecesOfOneProductAddUpAndKeepTheirCosts()
    {
        addProduct(QStringLiteral("phone"), 90000, 5, true, 60000);
        addUnit(QStringLiteral("unit-1"), QStringLiteral("phone"), 55000);
        addUnit(QStringLiteral("unit-2"), QStringLiteral("phone"), 58000);
        ProductModel phone;
        phone.id = QStringLiteral("phone");
        phone.sellingPrice = 90000;
        phone.tracksStock = true;
        SaleCart cart;
        QVERIFY(cart.addUnit(phone, QStringLiteral("Phone"), QStringLiteral("unit-1"), QStringLiteral("0001"), 90000,
                             55000));
        // Sold at 88,000 and not at the product's 90,000: a piece brings its own price and cost to
        // its line.
        QVERIFY(cart.addUnit(phone, QStringLiteral("Phone"), QStringLiteral("unit-2"), QStringLiteral("0002"), 88000,
                             58000));
        cart.setProductQuantity(phone, QStringLiteral("Phone"), 1, 5);
        // Read after the pieces are added and not assumed to be 5, so the check holds whatever
        // saving a piece does to the count.
        const qint64 before = quantityOf(QStringLiteral("phone"));
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(request(cart));
        const QList<LocalSaleItem> items = m_db->sales().getSaleItems(r.saleId);
        QCOMPARE(items.size(), 3);
        QSet<QString> ids;
        QList<qint64> costs;
        for (const LocalSaleItem &i : items) {
            ids.insert(i.id);
            costs.append(i.costPrice);
        }
        QCOMPARE(ids.size(), 3); // every line keeps its own row
        std::sort(costs.begin(), costs.end());
        // The two pieces keep their own costs, 55,000 and 58,000; the plain line takes the
        // product's cost of 60,000. The list is sorted first because the order of the lines is not
        // what is checked.
        QCOMPARE(costs, (QList<qint64>{55000, 58000, 60000}));
        const QList<QVariantMap> moves = RawSql(*m_db).select(
            QStringLiteral("SELECT delta FROM stock_movements WHERE id = ?"), {"sale_" + r.saleId + "_phone"});
        QCOMPARE(moves.size(), 1);
        // The three lines are added up into one movement of -3. A movement for each line would not
        // do, since its id is made only from the sale and the product and the three would be the
        // same.
        QCOMPARE(moves.first().value("delta").toLongLong(), -3);
        QCOMPARE(quantityOf(QStringLiteral("phone")), before - 3);
        for (const QString &unit : {QStringLiteral("unit-1"), QStringLiteral("unit-2")}) {
            const auto row = RawSql(*m_db).selectOne(
                QStringLiteral("SELECT status, sold_sale_id FROM product_units WHERE id = ?"), {unit});
            // Each sold piece also names the sale it went out with, so the sale can be found from
            // the piece.
            QCOMPARE(row->value("status").toString(), QStringLiteral("sold"));
            QCOMPARE(row->value("sold_sale_id").toString(), r.saleId);
        }
    }

    // Checkout is the last guard of a product sold unit by unit: a line of it that names no
    // unit is refused and nothing is written; its unit's line, and a plain line of a product
    // whose category does not track units, go through.
    void aPlainLineOfAProductSoldUnitByUnitIsRefused_data()
    {
        QTest::addColumn<QString>("category"); // of the product "ph"; empty: none
        QTest::addColumn<bool>("withUnit");
        QTest::addColumn<bool>("refused");
        QTest::newRow("phones, plain line") << QString::fromLatin1(BuiltInCategoryIds::phones) << false << true;
        QTest::newRow("phones, its unit") << QString::fromLatin1(BuiltInCategoryIds::phones) << true << false;
        QTest::newRow("accessories, plain line")
            << QString::fromLatin1(BuiltInCategoryIds::accessories) << false << false;
        QTest::newRow("no category, plain line") << QString() << false << false;
    }
    void aPlainLineOfAProductSoldUnitByUnitIsRefused()
    {
        QFETCH(QString, category);
        QFETCH(bool, withUnit);
        QFETCH(bool, refused);
        // Two in stock, of which only one, u1, is recorded as a piece. So the count and the piece
        // can be checked separately.
        addProduct(QStringLiteral("ph"), 90000, 2);
        addUnit(QStringLiteral("u1"), QStringLiteral("ph"), 60000);
        if (!category.isEmpty())
            m_db->categories().saveProductAttributes({}, category, QStringLiteral("ph"), kStore);
        ProductModel phone;
        phone.id = QStringLiteral("ph");
        phone.sellingPrice = 90000;
        phone.tracksStock = true;
        SaleCart cart;
        // The 2 given to addProduct() is the stock on hand and not the number sold: the cart holds
        // one piece either way, and 2 - 1 = 1 is left after an accepted sale.
        if (withUnit)
            cart.addUnit(phone, QStringLiteral("Galaxy A15"), QStringLiteral("u1"), QStringLiteral("000001"), 90000,
                         60000);
        else
            cart.addProduct(phone, QStringLiteral("Galaxy A15"), 2);
        const qint64 queuedBefore = count(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue"));
        if (refused) {
            // Caught by hand and not with the throwing macro, because the exception's product name
            // is checked as well. QFAIL leaves the test at once if record() returns.
            try {
                SaleCheckout(m_db, m_units).record(request(cart));
                QFAIL("the plain line was sold");
            } catch (const UnitLineRequired &e) {
                // The name comes from the cart line the cashier sees; the product's own row is
                // called "PH".
                QCOMPARE(e.productName(), QStringLiteral("Galaxy A15"));
            }
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM local_sales")), 0);
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue")), queuedBefore);
            QCOMPARE(quantityOf(QStringLiteral("ph")), 2);
            // The refusal has to leave the piece for sale too, not only the tables of the sale.
            QCOMPARE(m_units->byId(QStringLiteral("u1"))->status, UnitStatus::inStock);
        } else {
            const CheckoutResult r = SaleCheckout(m_db, m_units).record(request(cart));
            QVERIFY(m_db->sales().getSale(r.saleId));
            QCOMPARE(quantityOf(QStringLiteral("ph")), 1);
            // A plain line that is accepted lowers the count but marks no piece as sold, since it
            // does not say which one went.
            QCOMPARE(m_units->byId(QStringLiteral("u1"))->status, withUnit ? UnitStatus::sold : UnitStatus::inStock);
        }
    }

    // A plain line of the product kept in the cart from before its category sold it unit by
    // unit: "Complete sale" says what to do, keeps the cart and writes nothing.
    void theScreenSaysWhyAPlainLineOfAUnitProductIsNotSold()
    {
        // The cart is kept outside the screen, so it outlives both a screen and a test. It is
        // cleared here and again at the end, so that this test neither inherits lines nor leaves
        // its own to the next.
        PosScreen::clearCartCache();
        addProduct(QStringLiteral("ph"), 90000, 2);
        PosScreen::Dependencies deps = posScreenData(m_db, m_units);
        deps.preferences = m_preferences;
        deps.session = sessionIn(chezAwa());
        {
            QWidget before;
            auto *screen = showPos(before, deps);
            QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
            // The product has no category yet, so a tap adds a plain line without asking for a
            // piece. That is the line the later screen has to refuse.
            screen->onTileTapped(0);
            QCOMPARE(screen->cart().lineCount(), 1);
            QVERIFY(!screen->cart().items()[0].unitId);
        }
        // Now filed under phones, with its handset; the cart comes back with the screen.
        m_db->categories().saveProductAttributes({}, QString::fromLatin1(BuiltInCategoryIds::phones),
                                                 QStringLiteral("ph"), kStore);
        // The piece exists and is in stock, so the refusal below is about the line naming no
        // piece, not about having none to sell.
        addUnit(QStringLiteral("u1"), QStringLiteral("ph"), 60000);
        QWidget window;
        auto *screen = showPos(window, deps);
        QTRY_COMPARE(screen->cart().lineCount(), 1);
        QSignalSpy completed(screen, &PosScreen::saleCompleted);
        screen->completeSale();
        // Picking a method is what starts the write, so the refusal shows only after the sheet has
        // been answered.
        qobject_cast<PaymentMethodSheet *>(screen->openSheet())->pick(PaymentMethod::cash);
        KivoSnackBarHost *bars = KivoSnackBarHost::of(&window);
        QTRY_VERIFY(bars->current());
        QCOMPARE(bars->current()->message(),
                 QStringLiteral("PH is sold unit by unit: remove its line and tap the product to choose the handset."));
        // The screen has to be ready again after the refusal, or the cashier could not correct the
        // cart and try once more.
        QVERIFY(!screen->completingSale());
        QCOMPARE(completed.size(), 0);
        QCOMPARE(screen->cart().lineCount(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM local_sales")), 0);
        QCOMPARE(quantityOf(QStringLiteral("ph")), 2);
        PosScreen::clearCartCache();
    }

    // A piece the database does not know is not a reason to turn the customer away. The sale is
    // written, and as the line brings no cost of its own it takes the product's.
    void anUnknownPieceDoesNotStopTheSale()
    {
        addProduct(QStringLiteral("phone"), 90000, 5);
        ProductModel phone;
        phone.id = QStringLiteral("phone");
        phone.sellingPrice = 90000;
        SaleCart cart;
        cart.addUnit(phone, QStringLiteral("Phone"), QStringLiteral("no-such-unit"), std::nullopt, 90000, std::nullopt);
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(request(cart));
        QVERIFY(m_db->sales().getSale(r.saleId));
        QCOMPARE(m_db->sales().getSaleItems(r.saleId).first().costPrice, 400); // the product's cost
    }

    // The sale names the member signed in on this computer, as the session knows them.
    void theSaleNamesTheSignedInMember_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("role");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("owner") << "u-1"
                               << "owner" << std::optional<QString>(QStringLiteral("u-1"));
        QTest::newRow("salesperson") << "emp-7"
                                     << "salesperson" << std::optional<QString>(QStringLiteral("emp-7"));
        // With nobody signed in the row holds null, while the payload sends the seller as an empty
        // text.
        QTest::newRow("nobody signed in") << ""
                                          << "" << std::optional<QString>();
    }
    void theSaleNamesTheSignedInMember()
    {
        QFETCH(QString, member);
        QFETCH(QString, role);
        QFETCH(std::optional<QString>, expected);
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        QWidget window;
        // The screen is given no unit repository here, so this also shows that a plain product can
        // be sold without one.
        PosScreen::Dependencies deps = posScreenData(m_db, nullptr);
        deps.preferences = m_preferences;
        deps.session = sessionIn(chezAwa(), member, role);
        auto *screen = showPos(window, deps);
        QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
        screen->onTileTapped(0);
        QSignalSpy completed(screen, &PosScreen::saleCompleted);
        screen->completeSale();
        qobject_cast<PaymentMethodSheet *>(screen->openSheet())->pick(PaymentMethod::cash);
        // The sale finishes after pick() has returned, so the test waits for the signal before it
        // reads anything back.
        QTRY_COMPARE(completed.size(), 1);
        // The signal's only argument used here is the route to the completed sale, which carries
        // the new sale's id.
        const QString saleId = completed.first().first().value<SaleCompletedRoute>().saleId;
        QCOMPARE(m_db->sales().getSale(saleId)->salespersonId, expected);
        QCOMPARE(payloadOf(saleId).value("salespersonId").toString(), expected.value_or(QString()));
    }

    void anUnknownSellerWritesNoneAndUploadsEmptyText()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        CheckoutRequest req = request(mixedCart());
        req.salespersonId.clear();
        const CheckoutResult r = SaleCheckout(m_db, m_units).record(req);
        QCOMPARE(m_db->sales().getSale(r.saleId)->salespersonId, std::nullopt);
        QCOMPARE(payloadOf(r.saleId).value("salespersonId").toString(), QString());
        // Checked apart from the value, because a missing key would read as an empty text as well.
        // The key stays in the payload even with no seller.
        QVERIFY(payloadOf(r.saleId).contains("salespersonId"));
    }

    // ---- through the sale screen ----

    void theScreenRecordsTheSaleAndEmptiesTheCart()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        int syncs = 0;
        QWidget window;
        PosScreen::Dependencies deps = posScreenData(m_db, m_units);
        deps.preferences = m_preferences;
        StoreModel store = chezAwa();
        store.role = QStringLiteral("owner");
        deps.session = sessionIn(store, QStringLiteral("seller-1"));
        // Counts the requests for an upload: a recorded sale has to ask for exactly one.
        deps.triggerSync = [&syncs] { ++syncs; };
        auto *screen = showPos(window, deps);
        QTRY_VERIFY(!screen->isLoading());
        QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
        // Two taps on the same tile make one line of two pieces: 2 x 1,500 = 3,000, an itemCount
        // of 2, and a stock of 10 - 2 = 8.
        screen->onTileTapped(0);
        screen->onTileTapped(0);
        QCOMPARE(screen->cart().subtotal(), 3000);
        QSignalSpy completed(screen, &PosScreen::saleCompleted);

        screen->completeSale();
        auto *sheet = qobject_cast<PaymentMethodSheet *>(screen->openSheet());
        QVERIFY(sheet);
        sheet->pick(PaymentMethod::momoOrange);
        QTRY_COMPARE(completed.size(), 1);
        const auto completedRoute = completed.first().first().value<SaleCompletedRoute>();
        const auto sale = m_db->sales().getSale(completedRoute.saleId);
        QVERIFY(sale);
        QCOMPARE(sale->paymentMethod, QStringLiteral("momo_orange"));
        QCOMPARE(sale->salespersonId, std::optional<QString>(QStringLiteral("seller-1")));
        QCOMPARE(completedRoute.itemCount, 2);
        QCOMPARE(syncs, 1);
        QVERIFY(screen->cart().isEmpty());
        // The signal comes when all is done: the cart is already empty and the screen is no longer
        // busy, so the next customer can be served at once.
        QVERIFY(!screen->completingSale());
        QCOMPARE(quantityOf(QStringLiteral("p-tracked")), 8);
        // The next sale starts with the method used last.
        QCOMPARE(LastPaymentMethod::ordered(m_preferences.get(), kStore).first(), PaymentMethod::momoOrange);
    }

    // The method a sale at the counter was paid with leads the next sale's sheet in that store
    // only: the device's preferences keep it per store for every screen that asks.
    void theCounterRemembersTheMethodPerStore()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        QWidget window;
        PosScreen::Dependencies deps = posScreenData(m_db, m_units);
        deps.preferences = m_preferences;
        deps.session = sessionIn(chezAwa());
        auto *screen = showPos(window, deps);
        QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
        QSignalSpy completed(screen, &PosScreen::saleCompleted);
        screen->onTileTapped(0);
        screen->completeSale();
        auto *sheet = qobject_cast<PaymentMethodSheet *>(screen->openSheet());
        QVERIFY(sheet);
        // Nothing has been remembered yet, so the default order with cash in front is shown. This
        // makes the later check on bank meaningful.
        QCOMPARE(sheet->shownOrder().first(), PaymentMethod::cash);
        sheet->pick(PaymentMethod::bank);
        QTRY_COMPARE(completed.size(), 1);

        // Built directly and not shown, for another store but over the same preferences, so only
        // the store's id can make its order differ.
        PaymentMethodSheet elsewhere(&window, m_preferences, QStringLiteral("store-2"), QStringLiteral("1"));
        QCOMPARE(elsewhere.shownOrder().first(), PaymentMethod::cash);

        // The answered sheet has to be gone first; otherwise openSheet() could still give the old
        // one, and its order was fixed before bank was remembered.
        QTRY_VERIFY(!screen->openSheet());
        screen->onTileTapped(0);
        screen->completeSale();
        // The assignment is made anew at each try, so sheet points to the second sheet as soon as
        // there is one. The extra parentheses keep the macro from taking it apart.
        QTRY_VERIFY((sheet = qobject_cast<PaymentMethodSheet *>(screen->openSheet())));
        QCOMPARE(sheet->shownOrder().first(), PaymentMethod::bank);
    }

    void theButtonsShowTheProgressCircleWhileTheSaleIsWritten()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        QWidget window;
        PosScreen::Dependencies deps = posScreenData(m_db, nullptr);
        deps.preferences = m_preferences;
        deps.session = sessionIn(chezAwa(), QStringLiteral("seller-1"));
        deps.triggerSync = [] {};
        auto *screen = showPos(window, deps);
        QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
        screen->onTileTapped(0);
        auto *button = screen->findChild<QPushButton *>(QStringLiteral("completeSale"));
        QVERIFY(button);
        // Kept from before the sale, because the busy button has an empty text and the same words
        // have to come back afterwards.
        const QString label = button->text();
        QVERIFY(!label.isEmpty());
        QSignalSpy completed(screen, &PosScreen::saleCompleted);
        screen->completeSale();
        qobject_cast<PaymentMethodSheet *>(screen->openSheet())->pick(PaymentMethod::cash);
        // Busy: no label, the ring turning in the middle, no second checkout.
        QVERIFY(screen->completingSale());
        QVERIFY(!button->isEnabled());
        QVERIFY(button->text().isEmpty());
        auto *ring = button->findChild<QWidget *>(QStringLiteral("busyRing"));
        QVERIFY(ring);
        QVERIFY(ring->isVisible());
        // The ring is a child of the button, so its geometry and the button's rect are in the same
        // coordinates.
        QCOMPARE(ring->geometry().center(), button->rect().center());
        QTRY_COMPARE(completed.size(), 1);
        // Done: the label is back and the ring gone.
        QVERIFY(!screen->completingSale());
        QCOMPARE(button->text(), label);
        QVERIFY(!ring->isVisible());
    }

    // The write is refused at the table of the lines. An empty local_sales at the end shows that
    // the sale's own row does not stay behind either.
    void aFailedWriteKeepsTheCart()
    {
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        RawSql(*m_db).execute(QStringLiteral("CREATE TRIGGER refuse_sales BEFORE INSERT ON local_sale_items "
                                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
        QWidget window;
        PosScreen::Dependencies deps = posScreenData(m_db, nullptr);
        deps.preferences = m_preferences;
        int syncs = 0;
        deps.triggerSync = [&syncs] { ++syncs; };
        deps.session = sessionIn(chezAwa());
        auto *screen = showPos(window, deps);
        QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
        screen->onTileTapped(0);
        QSignalSpy completed(screen, &PosScreen::saleCompleted);
        screen->completeSale();
        qobject_cast<PaymentMethodSheet *>(screen->openSheet())->pick(PaymentMethod::cash);
        // The refused write is reported; the screen is no longer completing.
        QTRY_VERIFY(window.findChild<KivoSnackBar *>());
        QVERIFY(!screen->completingSale());
        QCOMPARE(completed.size(), 0);
        // Nothing was written, so there is nothing to upload and no sync may be asked for.
        QCOMPARE(syncs, 0);
        QCOMPARE(screen->cart().subtotal(), 1500);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM local_sales")), 0);
    }

    // A write the disk or the data folder refuses keeps the cart, writes nothing, and says why:
    // no space (here the database cannot grow, as on a full disk) or no permission (a read-only
    // data folder), in the screen's language.
    void aRefusedWriteSaysWhy_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("message");
        QTest::newRow("full, en")
            << "full" << false << "The sale could not be saved: the disk is full. Free up some space, then try again.";
        QTest::newRow("full, fr") << "full" << true
                                  << QString::fromUtf8("La vente n'a pas pu être enregistrée : le disque est plein. "
                                                       "Libérez de l'espace, puis réessayez.");
        QTest::newRow("read-only, en") << "read-only" << false
                                       << "The sale could not be saved: Kivo is not allowed to write to its data "
                                          "folder (no permission).";
        QTest::newRow("read-only, fr")
            << "read-only" << true
            << QString::fromUtf8("La vente n'a pas pu être enregistrée : Kivo n'a pas le droit d'écrire dans son "
                                 "dossier de données (permission refusée).");
    }

    void aRefusedWriteSaysWhy()
    {
        QFETCH(QString, cause);
        QFETCH(bool, french);
        QFETCH(QString, message);
        addProduct(QStringLiteral("p-tracked"), 1500, 10);
        QWidget window;
        // Provided on the window before the screen is built in it, so that the screen and its
        // messages take the row's language.
        AppLocalizations::provide(&window, french ? AppLocalizations::french() : AppLocalizations::english());
        PosScreen::Dependencies deps = posScreenData(m_db, m_units);
        deps.preferences = m_preferences;
        int syncs = 0;
        deps.triggerSync = [&syncs] { ++syncs; };
        deps.session = sessionIn(chezAwa());
        auto *screen = showPos(window, deps);
        QTRY_VERIFY(!screen->catalogue().tiles().isEmpty());
        screen->onTileTapped(0);
        // Read from the cart and not written as 1,500, since a cart kept from an earlier screen
        // may come back with this one. What counts is that the refused sale does not change it.
        const qint64 cartTotal = screen->cart().subtotal();

        qint64 salesBefore = 0;
        // Optional, so that it begins only in the read-only case and can be ended before the
        // folder is opened again.
        std::optional<ObeyFilePermissions> obey;
        if (cause == QLatin1String("full")) {
            // The database may not grow past its pages, and the sales table's page is filled.
            RawSql(*m_db).select(QStringLiteral("PRAGMA max_page_count = 1"));
            // SQLite does not lower the page limit below the present size, so the pages already
            // there may still have room. Small sales are inserted until one is refused;
            // salesBefore then counts those that went in, and the refused one is not among them.
            for (;; ++salesBefore) {
                try {
                    RawSql(*m_db).insertMap(QStringLiteral("local_sales"),
                                            {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                             {QStringLiteral("store_id"), QStringLiteral("store-0")},
                                             {QStringLiteral("subtotal"), 1},
                                             {QStringLiteral("grand_total"), 1}});
                } catch (const DatabaseError &e) {
                    // Any other error would mean that the table is not really full, and the
                    // message checked later would be tested for the wrong cause.
                    QCOMPARE(e.code(), SQLITE_FULL);
                    break;
                }
                // Ends the loop with a failure if the limit has no effect; without it the file
                // would simply go on growing.
                QVERIFY(salesBefore < 1000);
            }
        } else {
            // The data folder turns read-only while the connection is closed (as at a start).
            m_db->close();
            // Only the folder loses its write permission, not the file. SQLite makes its journal
            // files beside the database, so a write needs the folder as well.
            QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555) == 0);
            obey.emplace();
        }

        QSignalSpy completed(screen, &PosScreen::saleCompleted);
        screen->completeSale();
        qobject_cast<PaymentMethodSheet *>(screen->openSheet())->pick(PaymentMethod::cash);
        // The write fails after pick() has returned. Once the screen is no longer busy, the
        // outcome is known and the message can be looked for.
        QTRY_VERIFY(!screen->completingSale());
        KivoSnackBarHost *bars = KivoSnackBarHost::of(&window);
        QTRY_VERIFY(bars->current());
        QCOMPARE(bars->current()->message(), message);
        // The permissions are put back before the counts, which use the database again, and before
        // cleanup() removes the folder.
        obey.reset();
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0700) == 0);
        QCOMPARE(completed.size(), 0);
        QCOMPARE(syncs, 0);
        QCOMPARE(screen->cart().subtotal(), cartTotal);
        // In the full case the rows inserted as filling are still there and nothing was added to
        // them; in the read-only case both numbers are 0.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM local_sales")), salesBefore);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue")), 0);
        QCOMPARE(quantityOf(QStringLiteral("p-tracked")), 10);
    }

    // PNGs of the payment sheet (list and note entry), when KIVO_SCREENSHOT_DIR is set.
    void screenshots_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    void screenshots()
    {
        QFETCH(bool, french);
        // Without the variable the test is skipped and not failed, so an ordinary run writes no
        // pictures.
        const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KIVO_SCREENSHOT_DIR not set");
        QWidget host;
        host.resize(900, 800);
        AppLocalizations::provide(&host, french ? AppLocalizations::french() : AppLocalizations::english());
        host.show();
        // Remembered so that the picture shows a sheet with a method moved to the front, which is
        // how a store that has already sold something sees it.
        LastPaymentMethod::remember(m_preferences.get(), kStore, PaymentMethod::bank);
        auto *sheet = showPaymentMethodSheet(&host, m_preferences, kStore, KivoCurrency::xaf().format(12500), {});
        // The opening movement runs up to 1.0; a picture taken earlier would show the sheet part
        // of the way up.
        QTRY_COMPARE(sheet->sheet()->progress(), 1.0);
        const QString lang = french ? QStringLiteral("fr") : QStringLiteral("en");
        QVERIFY(host.grab().save(dir + "/payment_sheet_" + lang + ".png"));
        sheet->pick(PaymentMethod::other);
        sheet->noteField()->setText(QStringLiteral("Chèque BICEC"));
        // The change to the note step moves too, so the second picture waits until the whole
        // window is at rest.
        QVERIFY(waitAtRest(&host));
        QVERIFY(host.grab().save(dir + "/payment_sheet_note_" + lang + ".png"));
    }
};

// The class is declared in this source file and uses Q_OBJECT, so the generated moc file has to be
// included here, after the class is complete.
KIVO_TEST_MAIN(TestCheckout)
#include "tst_checkout.moc"
