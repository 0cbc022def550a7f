/*
 * Runs phone swaps and trade-ins against a real SQLite file in a temporary folder, with a fake
 * camera and a recorder in place of the document output. Before a test, init() builds the
 * database, the repositories on it and one phone product. The helpers then stock a phone, seed a
 * passport or build a commit, and open a screen over the same repositories. Results are read back
 * from the tables, the recorded PDFs and widgets found by object name. Seeding has to come before
 * the quote or the screen that should see it, and cleanup() removes the windows before the
 * repositories and database under them.
 */
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/unit_ops.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/presentation/widgets/category_field_input.h"
#include "features/devices/data/attestation_service.h"
#include "features/devices/data/barcode_frame_source.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/imei_scan.h"
#include "features/devices/domain/swap/swap_attestation.h"
#include "features/devices/domain/swap/swap_engine.h"
#include "features/devices/domain/swap/swap_record.h"
#include "features/devices/presentation/screens/imei_scan_screen.h"
#include "features/devices/presentation/screens/swap_screen.h"
#include "features/devices/presentation/screens/trade_in_screen.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"
#include "features/devices/presentation/widgets/valuation_breakdown_card.h"
#include "features/pos/services/pdf_share.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/queued_rows.h"
#include "support/recording_output.h"
#include "support/screenshot_dir.h"
#include "support/test_main.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <memory>

// quotes_data() has a column of this type, and QTest stores and fetches the cells of a test table
// by their meta type.
Q_DECLARE_METATYPE(std::optional<PassportStatus>)

namespace {

// The store that shop(), the stocked phones and the commits share. A phone is offered on the swap
// screen because its storeId equals this one; the rows that use store-2 rely on the two being
// different.
const QString kStore = QStringLiteral("store-1");
const QString kPhoneProduct = QStringLiteral("prod-phone");
// Both IMEIs are 15 digits with a right check digit, so no test fails on them by accident. For
// this one, doubling every second digit and adding the digits of the results gives 9+2+8+0+4+5+2 =
// 30, the other digits give 4+0+5+2+3+3+5+8 = 30, and 60 divides by 10.
const QString kOutImei = QStringLiteral("490154203237518");
const QString kInImei = QStringLiteral("356938035643809");

// An outgoing phone made in memory, for the engine, which needs no database. It carries kOutImei
// unless told otherwise, so a quote with kOutImei as the incoming phone is a swap of a device for
// itself.
ProductUnit unitAt(qint64 price, UnitStatus status = UnitStatus::inStock, const std::optional<QString> &imei = kOutImei)
{
    ProductUnit u;
    u.id = QStringLiteral("unit-out");
    u.productId = kPhoneProduct;
    u.storeId = kStore;
    u.imei = imei;
    u.sellingPrice = price;
    u.status = status;
    return u;
}

// The address is filled in as well as the city because the swap's attestation prints where the
// shop is, and the session of a screen gets its store from here.
StoreModel shop()
{
    StoreModel s;
    s.id = kStore;
    s.name = QStringLiteral("Chez Awa");
    s.city = QStringLiteral("Douala");
    s.address = QStringLiteral("Akwa, Douala");
    return s;
}

// A valuation with amount and base equal and no factors, as if nothing had lowered the price. A
// quote made from it takes the amount given here as the incoming phone's value, so the expected
// difference can be worked out from the test's own numbers.
Valuation valued(qint64 amount)
{
    Valuation v;
    v.amount = amount;
    v.base = amount;
    return v;
}

// Pictures handed to the scanner by the test, as a camera would.
class FedFrames : public BarcodeFrameSource {
public:
    // With camera false the source stays unavailable and start() leaves it stopped, which is how
    // the tests stand for a computer without a camera. The pictures come from feed(), so no device
    // and no timing are involved.
    explicit FedFrames(bool camera, QObject *parent) : BarcodeFrameSource(parent), m_camera(camera) {}
    bool available() const override { return m_camera; }
    void start() override { m_running = m_camera; }
    void stop() override { m_running = false; }
    bool running() const override { return m_running; }
    bool hasTorch() const override { return true; }
    void setTorch(bool on) override { m_torch = on; }
    bool torchOn() const override { return m_torch; }
    void switchCamera() override { ++switches; }
    // Emits the signal in the caller's own call. The scanner tests check the screen on the line
    // after feed(), without waiting, so they count on the picture being judged before this
    // returns.
    void feed(const QImage &image) { emit frameReady(image); }
    int switches = 0;

private:
    bool m_camera;
    bool m_running = false;
    bool m_torch = false;
};

// A Code 128 barcode of `text` on a white picture with a quiet zone, as a label is printed.
QImage barcodeImage(const QString &text)
{
    // Code 128 holds letters as well as digits, so the tests can print a label such as "IMEI
    // 352766390132371" with its word in front, which a digits-only code could not carry.
    const ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Code128);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), 480, 120);
    // The 80 extra pixels are the quiet zone, 40 on either side, and the bars are drawn shifted by
    // the same 40. A matrix of 480 by 120 gives a picture of 560 by 200. A reader needs that white
    // edge to find where the code starts and ends.
    QImage image(matrix.width() + 80, matrix.height() + 80, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y))
                image.setPixel(x + 40, y + 40, qRgb(0, 0, 0));
    return image;
}

void click(QWidget *w)
{
    // A widget that was not found fails the test here and is not clicked: QVERIFY leaves this
    // helper at once. It does not leave the test that called it, so the test goes on to its next
    // line.
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void typeInto(KivoTextField *field, const QString &text)
{
    QVERIFY(field);
    QLineEdit *line = field->lineEdit();
    // Replaces the field's text as a user would: focus, select what is there, delete it, then type
    // key by key. That way the field's edit signals and validators run, which a plain setText
    // would partly pass by, and a second call on the same field overwrites the first text and does
    // not add to it.
    line->setFocus(Qt::MouseFocusReason);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

// The widget at rest (layouts settled, entrances over) as a picture in the build folder.
bool saveShot(QWidget *widget, const QString &name)
{
    // Gives false when the widget does not settle in time or the picture cannot be written, so a
    // test wraps the call in QVERIFY. The name is the file name, so two shots with one name would
    // overwrite each other.
    if (!waitAtRest(widget))
        return false;
    return widget->grab().save(buildScreenshotDir(QStringLiteral("33")) + QLatin1Char('/') + name +
                               QStringLiteral(".png"));
}

QString pdfText(const QByteArray &pdf, const QString &folder, const QString &name)
{
    // Reads a PDF back as text through the command line tool pdftotext, which has to be on the
    // path. The "-" sends its output to standard output. If the file cannot be written or the tool
    // does not run, the text comes back empty and the caller's search for its expected words
    // fails.
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(pdf);
    file.close();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    // The fonts set "fi" and "fl" as ligatures: read them as their letters.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

} // namespace

class TestSwap : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The repositories and screens work on this one database, so a row written through one is seen
    // by the next, and a test can change a table behind a screen's back through db().
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<DevicePassportRepository> m_passports;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<CategoryTemplateRepository> m_templates;
    std::shared_ptr<MemoryStorage> m_storage;
    // Stands in for the place a finished document is handed to. Screens get its address, so it has
    // to outlive them; as a plain member it lives across tests, and init() empties its list so
    // that a count of 1 means this test's document.
    RecordingOutput m_output;
    // Counts the calls of the sync callback that init() gives to m_units. Taking a phone into
    // stock goes through the same repository, so the tests set this to 0 after seeding and before
    // the commit they measure.
    int m_syncRequests = 0;

    AppDatabase &db() { return *m_db; }

    void addProduct(const QString &id, const QString &name, const QString &category = QStringLiteral("phones"))
    {
        // Written straight into the table with a quantity of 0: the stock a test sees comes from
        // the intakes it makes. The name is what an incoming phone's model is matched against when
        // a swap is committed.
        RawSql(db()).insertMap("local_products", {{"id", id},
                                                  {"store_id", kStore},
                                                  {"custom_name", name},
                                                  {"category", category},
                                                  {"cost_price", 90000},
                                                  {"selling_price", 120000},
                                                  {"quantity", 0}});
    }

    qint64 count(const QString &table, const QString &where = "1", const QVariantList &args = {})
    {
        // The table and the condition are pasted into the SQL text, while the values go through
        // the "?" places in args. The two-argument arg() fills both markers in one pass, so a
        // percent sign inside the condition is not filled again. COUNT(*) gives one row even for
        // an empty table, so the result can be read without a test.
        return RawSql(db())
            .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE %2").arg(table, where), args)
            ->value("n")
            .toLongLong();
    }

    std::optional<QVariantMap> row(const QString &table, const QString &key, const QVariant &value)
    {
        // The first row whose key column equals the value, or an empty optional when there is
        // none, so QVERIFY on the result is the test for a row being there. The table and key
        // names are pasted in as text and the value is bound.
        return RawSql(db()).selectOne(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, key), {value});
    }

    QString snapshot()
    {
        // Writes the six tables a swap can touch as one text, to be compared before and after a
        // commit that must leave no trace. Ordering by the first column and the sorted keys of a
        // JSON object make equal contents give equal text, so any difference is a changed, added
        // or missing row.
        QStringList parts;
        for (const char *table : {"product_units", "device_passports", "stock_movements", "sync_queue",
                                  "local_products", "swap_transactions"}) {
            const auto rows =
                RawSql(db()).select(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
            for (const QVariantMap &r : rows)
                parts << QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(r)).toJson(QJsonDocument::Compact));
        }
        return parts.join('\n');
    }

    // An in-stock phone of the store, taken in as new stock.
    ProductUnit stockPhone(const QString &imei, qint64 price, const QString &id = QStringLiteral("unit-out"))
    {
        // Goes through the repository's own intake and not a plain insert, so the phone comes with
        // the movement, passport and queue rows that a later commit builds on.
        ProductUnitRepository::Intake in;
        in.id = id;
        in.attributes = {{"cond_screen", "perfect"}};
        // The shop's cost lies 20,000 under the price: a phone at 150,000 cost 130,000. Keeping
        // the two apart shows up a swap that would reckon with the cost where the price is meant.
        // A price under 20,000 would make the cost negative.
        in.costPrice = price - 20000;
        in.imei = imei;
        in.productId = kPhoneProduct;
        in.sellingPrice = price;
        in.storeId = kStore;
        in.storeName = QStringLiteral("Shop One");
        in.model = QStringLiteral("Galaxy A52");
        // The label is more exact than the model, which lacks the memory size. The attestation
        // test searches the PDF for this longer text to see that the label of the unit was
        // printed.
        in.variantLabel = QStringLiteral("Galaxy A52 128GB");
        return m_units->intake(in);
    }

    ProductUnitRepository::SwapCommit swapOf(const ProductUnit &outgoing, const QString &incomingImei,
                                             qint64 incomingValue, const std::optional<QString> &model)
    {
        // Builds a commit as the swap screen would, for the tests that go straight to the
        // repository. Payment method and customer id are left unset, and the commit test expects
        // both columns to be null in the stored row.
        ProductUnitRepository::SwapCommit c;
        c.customerName = QStringLiteral("Awa N.");
        c.customerPhone = QStringLiteral("+237 699 00 00 00");
        c.customerCni = QStringLiteral("CNI-778");
        c.customerCniName = QStringLiteral("Awa N.");
        c.incomingAttributes = {{"cond_screen", "scratched"}};
        c.incomingImei = incomingImei;
        c.incomingModel = model;
        c.referenceProductId = outgoing.productId;
        // Zero stands for no resale price given. The repository then prices the incoming phone at
        // what the shop allowed for it, which the commit test checks with 120,000 in both columns.
        c.resalePrice = 0;
        c.note = QStringLiteral("Box included");
        c.outgoingUnitId = outgoing.id;
        // The quote is made here and now, from the passport as it stands at this call. A passport
        // seeded before swapOf() shows up as a block reason in the quote; one seeded after it does
        // not, and commitSwap() has to find it by itself. aRefusedSwapWritesNothing is built on
        // that gap.
        c.quote =
            SwapEngine().quote(incomingImei, m_passports->byImei(incomingImei), valued(incomingValue), true, outgoing);
        c.storeId = kStore;
        c.storeName = QStringLiteral("Shop One");
        return c;
    }

    void seedPassport(const QString &imei, PassportStatus status, const QString &model = QStringLiteral("iPhone 11"))
    {
        DevicePassport p;
        p.imei = imei;
        // Another store than the shop's: the shop learns of this phone through its passport and
        // not through its own stock. Call this before the lookup or quote that should find it.
        p.storeId = QStringLiteral("store-9");
        p.model = model;
        p.status = status;
        p.createdAt = QDateTime::currentDateTime();
        m_passports->save(p);
    }

    // The swap screen in the session given (none: in the shop).
    SwapScreen *openSwap(std::optional<QString> preselected = std::nullopt, std::shared_ptr<Session> session = {})
    {
        SwapScreen::Dependencies deps;
        deps.passports = m_passports;
        deps.units = m_units;
        deps.templates = m_templates;
        // A test that passes no session gets one in shop(), whose id is the one stockPhone() files
        // phones under; in another store the screen would list none of them.
        deps.session = session ? session : sessionIn(shop());
        deps.documentOutput = &m_output;
        auto *screen = new SwapScreen(std::move(deps), preselected);
        // The screen has no parent, so nothing else owns it. It deletes itself when closed, and a
        // screen still open at the end of the test is taken down by cleanup(), which is why that
        // function guards its pointers.
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->resize(720, 1100);
        screen->show();
        return screen;
    }

    // Walks the first two steps: the IMEI, the model, the resale price and a unit.
    void fillFirstSteps(SwapScreen *screen, const QString &imei, const QString &resale)
    {
        // The phones in stock are read before the screen can be used, so the walk waits for the
        // load. It needs a phone with the id "unit-out" in the store, and ends on the last step,
        // number 2, with nothing committed yet.
        QTRY_VERIFY(!screen->isLoading());
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), imei);
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapModel")), QStringLiteral("iPhone 11"));
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapResale")), resale);
        QVERIFY(screen->primaryAllowed());
        click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QCOMPARE(screen->step(), 1);
        // The second step may not be left until a phone is picked. For that reason this walk suits
        // a screen opened without a preselected unit; with one, the check here would fail.
        QVERIFY(!screen->primaryAllowed());
        click(screen->findChild<QWidget *>(QStringLiteral("unitChoice_unit-out")));
        QTRY_VERIFY(screen->chosenUnit().has_value());
        click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QCOMPARE(screen->step(), 2);
    }

private slots:
    void init()
    {
        // Runs before every test and, for a test with a table, before every row of it. Each of
        // them starts with its own folder and an empty database, so a test may rename or drop
        // tables without putting them back.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_shared<AppDatabase>(m_dir->filePath("kivo_app.sqlite"));
        // The order follows what each object is built from: the database first, then the passports
        // on it, then the units, which are given both. Sharing one passport repository lets a test
        // seed a passport and have the commit see it.
        m_passports = std::make_shared<DevicePassportRepository>(m_db);
        m_syncRequests = 0;
        m_units = std::make_shared<ProductUnitRepository>(m_db, m_passports, [this] { ++m_syncRequests; });
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_db, [] {});
        m_storage = std::make_shared<MemoryStorage>();
        m_storage->values.insert(QStringLiteral("current_store_id"), kStore);
        // m_output is not made anew like the others, so its list from the test before has to go
        // here.
        m_output.presented.clear();
        addProduct(kPhoneProduct, QStringLiteral("Galaxy A52"));
    }

    void cleanup()
    {
        // The windows the test left go, each with what it owns: a window with a parent (a combo
        // box's list) goes with that parent, and one that another window owns goes with it.
        QList<QPointer<QWidget>> windows;
        // The windows are collected first and deleted afterwards, because deleting one changes the
        // application's list while it is being walked. A QPointer turns null when its window dies
        // along with another, and the loop below then skips it.
        for (QWidget *w : QApplication::topLevelWidgets())
            windows.append(w);
        for (const QPointer<QWidget> &w : std::as_const(windows))
            if (w && !w->parentWidget())
                delete w.data();
        // Repositories before the database, and the database before its folder. m_templates was
        // built from a plain reference to the database, which does not keep it alive, and the
        // folder can be removed cleanly once the SQLite file in it is closed.
        m_units.reset();
        m_passports.reset();
        m_templates.reset();
        m_db.reset();
        m_dir.reset();
    }

    // The swap and trade-in screens write money in the store's currency, whatever it is: the
    // offer's amount and the struck-out base, and the resale price's hint.
    void deviceScreensWriteTheStoresCurrency_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("CFA franc") << "XAF";
        QTest::newRow("euro") << "EUR";
        QTest::newRow("naira") << "NGN";
    }
    void deviceScreensWriteTheStoresCurrency()
    {
        QFETCH(QString, code);
        // The provider is shared by the whole program and not tied to a widget. The guard on the
        // next line takes it out again also when a check fails, since a failing QVERIFY or
        // QCOMPARE returns from the test early; without it the following tests would write their
        // amounts in euro or naira.
        KivoCurrency::setCurrentCodeProvider([code] { return std::optional<QString>(code); });
        const auto restore = qScopeGuard([] { KivoCurrency::setCurrentCodeProvider({}); });
        const KivoCurrency &currency = KivoCurrency::forCode(code);
        QCOMPARE(currency.code, code);

        QWidget host;
        auto *offer = new DeviceIntakeUi::OfferCard(QStringLiteral("offer"), &host);
        Valuation v;
        v.amount = 80000;
        v.base = 100000;
        // The factor accounts for the amount: 100,000 x 0.8 = 80,000. As the two figures differ,
        // the checks below can tell the offer from the struck-out base.
        v.factors = {ValuationFactor{QStringLiteral("Screen scratched"), QStringLiteral("Écran rayé"), 0.8}};
        offer->show(v, QStringLiteral("You offer"), Qt::red);
        host.show();
        // The amount counts up to its final figure, so the text is compared again and again until
        // it arrives there.
        QTRY_COMPARE(offer->card()->amountText(), currency.format(80000));
        QStringList texts;
        for (const QLabel *label : offer->card()->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.contains(currency.format(100000)), qPrintable(texts.join(QLatin1Char('|'))));
        // A franc sign left in a euro or naira card would mean a currency fixed in the code. In
        // the franc's own row the sign belongs there, so the check is left out.
        if (code != QLatin1String("XAF"))
            QVERIFY2(!texts.join(QLatin1Char('|')).contains(QStringLiteral("FCFA")), qPrintable(texts.join('|')));

        SwapScreen *swap = openSwap();
        QTRY_VERIFY(!swap->isLoading());
        // The hint is the bare currency symbol, without an amount, so it shows whether the field
        // asked for the current currency when it was built.
        QCOMPARE(swap->findChild<KivoTextField *>(QStringLiteral("swapResale"))->hint(), currency.symbol);
        TradeInScreen *tradeIn = openTradeIn();
        QCOMPARE(tradeIn->findChild<KivoTextField *>(QStringLiteral("tradeInResale"))->hint(), currency.symbol);
    }

    // The phones offered in exchange are the session's store's; a session without a store offers
    // none, whatever the keyring holds.
    void theSwapOffersTheSessionsStoresPhones_data()
    {
        QTest::addColumn<QString>("storeId"); // "": no current store
        QTest::addColumn<int>("offered");
        QTest::newRow("the shop") << kStore << 1;
        QTest::newRow("another store") << "store-2" << 0;
        QTest::newRow("no store") << "" << 0;
    }
    void theSwapOffersTheSessionsStoresPhones()
    {
        QFETCH(QString, storeId);
        QFETCH(int, offered);
        // The phone is put into kStore in every row, and so is the stored "current_store_id"
        // below. What varies is the session's store, so a screen that went by the stored id would
        // offer one phone in the other two rows and fail.
        stockPhone(kOutImei, 150000);
        m_storage->values.insert(QStringLiteral("current_store_id"), kStore);
        // Left empty when neither branch below applies, which opens the screen in a session
        // without a store.
        std::optional<StoreModel> store;
        if (storeId == kStore)
            store = shop();
        else if (!storeId.isEmpty())
            store = StoreModel{.id = storeId};
        SwapScreen *swap = openSwap(std::nullopt, sessionIn(store));
        QTRY_VERIFY(!swap->isLoading());
        QCOMPARE(swap->units().size(), offered);
    }

    // ---- the engine ------------------------------------------------------------------------

    // The offer card follows the valuation: the same offer shown again keeps the card (and
    // its count-up) as it is; another offer replaces it.
    void theOfferCardFollowsTheValuation()
    {
        QWidget host;
        auto *offer = new DeviceIntakeUi::OfferCard(QStringLiteral("offer"), &host);
        Valuation v;
        v.amount = 80000;
        v.base = 100000;
        v.factors = {ValuationFactor{QStringLiteral("Screen scratched"), QStringLiteral("Écran rayé"), 0.8}};
        offer->show(v, QStringLiteral("You offer"), Qt::red);
        // The address of the card is kept to tell a card left alone from a new one that shows the
        // same figures. After an offer with another amount it must not be followed any more, since
        // that card has been replaced.
        ValuationBreakdownCard *first = offer->card();
        QVERIFY(first);
        offer->show(v, QStringLiteral("You offer"), Qt::red);
        QCOMPARE(offer->card(), first);
        QCOMPARE(offer->card()->factorLabels().size(), 1);
        Valuation lower = v;
        lower.amount = 70000;
        offer->show(lower, QStringLiteral("You offer"), Qt::red);
        QVERIFY(offer->card());
        QCOMPARE(offer->amount(), qint64(70000));
        QTRY_COMPARE(offer->card()->amountText(), QStringLiteral("70,000 FCFA"));
        // One card in the whole widget tree means that the old one is gone and not merely hidden
        // behind the new one, so repeated valuations do not pile cards up.
        QCOMPARE(offer->findChildren<ValuationBreakdownCard *>().size(), 1);
    }

    void quotes_data()
    {
        // The engine's table. The difference is the outgoing price less the incoming value, so a
        // positive one is paid by the customer and a negative one by the shop: 300,000 - 280,000 =
        // 20,000, and 100,000 - 120,000 = -20,000.
        QTest::addColumn<qint64>("outgoingPrice");
        QTest::addColumn<qint64>("incomingValue");
        QTest::addColumn<std::optional<PassportStatus>>("passport");
        QTest::addColumn<bool>("outgoingInStock");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<QString>("incomingImei");
        // The swap type and the block reasons are held as plain ints, with a cast on both sides,
        // so that no meta type has to be declared for those two enums.
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("difference");
        QTest::addColumn<QList<int>>("reasons");
        using R = SwapBlockReason;
        const auto none = std::optional<PassportStatus>();
        QTest::newRow("300k vs 280k: upgrade of 20,000")
            << qint64(300000) << qint64(280000) << none << true << true << kInImei << int(SwapType::upgrade)
            << qint64(20000) << QList<int>{};
        // These three rows close in on the limit of an even swap for a phone of 100,000. A gap of
        // 4,000 and one of exactly 5,000 count as even; 5,001 is an upgrade. An even swap still
        // carries its difference, which is not rounded down to 0.
        QTest::newRow("100k vs 96k: even") << qint64(100000) << qint64(96000) << none << true << true << kInImei
                                           << int(SwapType::even) << qint64(4000) << QList<int>{};
        QTest::newRow("100k vs 95k: at the threshold, even")
            << qint64(100000) << qint64(95000) << none << true << true << kInImei << int(SwapType::even) << qint64(5000)
            << QList<int>{};
        QTest::newRow("100k vs 94,999: upgrade") << qint64(100000) << qint64(94999) << none << true << true << kInImei
                                                 << int(SwapType::upgrade) << qint64(5001) << QList<int>{};
        QTest::newRow("incoming worth more: downgrade")
            << qint64(100000) << qint64(120000) << none << true << true << kInImei << int(SwapType::downgrade)
            << qint64(-20000) << QList<int>{};
        // A block reason does not stop the reckoning: the quote still gives the type and the
        // difference, here 100,000 - 90,000 = 10,000, and the reason is listed beside them.
        // Swapped and resold passports share one reason.
        QTest::newRow("swapped passport")
            << qint64(100000) << qint64(90000) << std::optional<PassportStatus>(PassportStatus::swapped) << true << true
            << kInImei << int(SwapType::upgrade) << qint64(10000) << QList<int>{int(R::incomingAlreadyMoved)};
        QTest::newRow("resold passport") << qint64(100000) << qint64(90000)
                                         << std::optional<PassportStatus>(PassportStatus::resold) << true << true
                                         << kInImei << int(SwapType::upgrade) << qint64(10000)
                                         << QList<int>{int(R::incomingAlreadyMoved)};
        // A blocked passport gives the one reason for being blocked and not also the one for
        // having moved, so the screen has one line to show for it.
        QTest::newRow("blocked passport: only incomingBlocked")
            << qint64(100000) << qint64(90000) << std::optional<PassportStatus>(PassportStatus::blocked) << true << true
            << kInImei << int(SwapType::upgrade) << qint64(10000) << QList<int>{int(R::incomingBlocked)};
        QTest::newRow("active passport: nothing")
            << qint64(100000) << qint64(90000) << std::optional<PassportStatus>(PassportStatus::active) << true << true
            << kInImei << int(SwapType::upgrade) << qint64(10000) << QList<int>{};
        // All four checks fail together: the passport is blocked, the outgoing phone is sold, it
        // is not eligible, and the incoming IMEI is the outgoing phone's own. The list is compared
        // in order, so moving a check in the engine fails this row, and the screen's lines would
        // change places with it.
        QTest::newRow("several reasons in check order")
            << qint64(100000) << qint64(90000) << std::optional<PassportStatus>(PassportStatus::blocked) << false
            << false << kOutImei << int(SwapType::upgrade) << qint64(10000)
            << QList<int>{int(R::incomingBlocked), int(R::outgoingNotAvailable), int(R::outgoingNotSwapEligible),
                          int(R::sameDevice)};
        QTest::newRow("blank IMEI is never the same device")
            << qint64(100000) << qint64(100000) << none << true << true << QString() << int(SwapType::even) << qint64(0)
            << QList<int>{};
    }
    void quotes()
    {
        QFETCH(qint64, outgoingPrice);
        QFETCH(qint64, incomingValue);
        QFETCH(std::optional<PassportStatus>, passport);
        QFETCH(bool, outgoingInStock);
        QFETCH(bool, eligible);
        QFETCH(QString, incomingImei);
        QFETCH(int, type);
        QFETCH(qint64, difference);
        QFETCH(QList<int>, reasons);
        // Without a passport status in the row the engine gets an empty optional, as for a phone
        // no one has registered. Otherwise the passport carries the incoming IMEI, since that is
        // the phone it speaks for.
        std::optional<DevicePassport> p;
        if (passport) {
            p = DevicePassport();
            p->imei = incomingImei;
            p->status = *passport;
        }
        const SwapQuote q =
            SwapEngine().quote(incomingImei, p, valued(incomingValue), eligible,
                               unitAt(outgoingPrice, outgoingInStock ? UnitStatus::inStock : UnitStatus::sold));
        QCOMPARE(int(q.type), type);
        QCOMPARE(q.cashDifference, difference);
        QCOMPARE(q.incomingValue, incomingValue);
        QCOMPARE(q.outgoingPrice, outgoingPrice);
        // The sign says who pays and the amount shown is without it: for -20,000 this is 20,000.
        QCOMPARE(q.absoluteDifference(), std::abs(difference));
        QList<int> got;
        for (SwapBlockReason r : q.blockReasons)
            got << int(r);
        QCOMPARE(got, reasons);
        // The rule the screen's last button leans on: a quote may be committed exactly when it has
        // no block reason. Its type or difference has no part in it.
        QCOMPARE(q.canCommit(), reasons.isEmpty());
    }

    void aStoredRowReadsBack()
    {
        // The row mixes the kinds a value can come back as: a real number, a text and an integer.
        // All are read as whole amounts, so 95000.0 and "120000" become 95,000 and 120,000. A
        // blank name reads as none, a phone number loses its outer spaces, and the missing
        // difference reads as 0.
        const SwapRecord r = SwapRecord::fromRow({{"id", "s-1"},
                                                  {"incoming_value", 95000.0},
                                                  {"outgoing_price", QString("120000")},
                                                  {"customer_name", "   "},
                                                  {"customer_phone", " 699 "},
                                                  {"created_at", qint64(1772445600123)}});
        QCOMPARE(r.id, QStringLiteral("s-1"));
        QCOMPARE(r.incomingValue, qint64(95000));
        QCOMPARE(r.outgoingPrice, qint64(120000));
        QCOMPARE(r.cashDifference, qint64(0));
        QVERIFY(!r.customerName);
        QCOMPARE(r.customerPhone.value_or(QString()), QStringLiteral("699"));
        QCOMPARE(r.createdAt.toMSecsSinceEpoch(), qint64(1772445600123));
        QVERIFY(!SwapRecord::fromRow({}).paymentMethod);
    }

    // ---- the commit ------------------------------------------------------------------------

    void theCommitWritesEveryRowInOneGo()
    {
        const ProductUnit outgoing = stockPhone(kOutImei, 150000);
        // The intake above goes through the same repository and its callback, so counting starts
        // again here and the 1 below belongs to the commit alone. One request for the whole swap,
        // although it writes several queue rows.
        m_syncRequests = 0;
        const auto commit = swapOf(outgoing, kInImei, 120000, QStringLiteral("Galaxy A52"));
        const std::optional<SwapResult> result = m_units->commitSwap(commit);
        QVERIFY(result);
        QCOMPARE(m_syncRequests, 1);
        // 150,000 for the phone going out less 120,000 allowed for the one coming in.
        QCOMPARE(result->cashDifference, qint64(30000));
        QCOMPARE(result->type, SwapType::upgrade);

        // The units.
        const auto out = row("product_units", "id", outgoing.id);
        QCOMPARE(out->value("status").toString(), QStringLiteral("swapped_out"));
        const auto in = row("product_units", "id", result->incomingUnit.id);
        QVERIFY(in);
        QCOMPARE(in->value("status").toString(), QStringLiteral("in_stock"));
        QCOMPARE(in->value("acquired_from").toString(), QStringLiteral("swapped_in"));
        QCOMPARE(in->value("imei").toString(), kInImei);
        // What the shop allowed for the phone is what the phone cost it, so the incoming value
        // becomes the cost of the new unit.
        QCOMPARE(in->value("cost_price").toLongLong(), qint64(120000));
        // No resale price given: the phone sells at what the shop allowed for it.
        QCOMPARE(in->value("selling_price").toLongLong(), qint64(120000));
        // The model matches the product's name: filed under it.
        QCOMPARE(in->value("product_id").toString(), kPhoneProduct);

        // The movements: the swap's -1 and the intake's +1.
        const auto swapOut = row("stock_movements", "id", QStringLiteral("swapout_") + outgoing.id);
        QVERIFY(swapOut);
        QCOMPARE(swapOut->value("delta").toLongLong(), qint64(-1));
        QCOMPARE(swapOut->value("reason").toString(), QStringLiteral("swap_out"));
        QVERIFY(row("stock_movements", "id", QStringLiteral("intake_") + result->incomingUnit.id));

        // The swap row.
        const auto swap = row("swap_transactions", "id", result->swapId);
        QVERIFY(swap);
        QCOMPARE(swap->value("swap_type").toString(), QStringLiteral("upgrade"));
        QCOMPARE(swap->value("direction").toString(), QStringLiteral("upgrade"));
        QCOMPARE(swap->value("incoming_imei").toString(), kInImei);
        QCOMPARE(swap->value("incoming_unit_id").toString(), result->incomingUnit.id);
        QCOMPARE(swap->value("outgoing_imei").toString(), kOutImei);
        QCOMPARE(swap->value("outgoing_unit_id").toString(), outgoing.id);
        QCOMPARE(swap->value("cash_difference").toLongLong(), qint64(30000));
        // swapOf() gave neither a payment method nor a customer id. They are stored as null and
        // not as blank text, while the name and identity number typed for the customer are kept in
        // the swap row itself.
        QVERIFY(swap->value("payment_method").isNull());
        QVERIFY(swap->value("customer_id").isNull());
        QCOMPARE(swap->value("customer_cni").toString(), QStringLiteral("CNI-778"));
        QCOMPARE(swap->value("sync_status").toString(), QStringLiteral("pending_create"));
        // The valuation behind the swap is kept with it as JSON, so what was allowed for the phone
        // can still be shown after prices change. The amount is the 120,000 handed to swapOf().
        const QJsonObject valuation = QJsonDocument::fromJson(swap->value("valuation_json").toByteArray()).object();
        QCOMPARE(valuation.value("amount").toInteger(), qint64(120000));

        // The queue rows.
        for (const QString &id :
             {QStringLiteral("swap_") + result->swapId, QStringLiteral("product_unit_") + outgoing.id,
              QStringLiteral("product_unit_") + result->incomingUnit.id, QStringLiteral("device_passport_") + kInImei,
              QStringLiteral("device_passport_") + kOutImei})
            QVERIFY2(row("sync_queue", "id", id), qPrintable(id));

        // The passports: the incoming one swapped, the outgoing one sold to the customer.
        QCOMPARE(m_passports->byImei(kInImei)->status, PassportStatus::swapped);
        const DevicePassport sold = *m_passports->byImei(kOutImei);
        // The swap takes the place of a sale for the phone that leaves: its passport points to the
        // swap's id as the sale and takes the customer's name as the owner's.
        QCOMPARE(sold.saleId.value_or(QString()), result->swapId);
        QCOMPARE(sold.ownerName.value_or(QString()), QStringLiteral("Awa N."));
    }

    void anIncomingImeiAlreadyInStockChangesNothing()
    {
        const ProductUnit outgoing = stockPhone(kOutImei, 150000);
        // The phone coming in is already on the shelf under the same IMEI. It needs an id of its
        // own, since stockPhone() uses "unit-out" by default and the outgoing phone has that one.
        stockPhone(kInImei, 90000, QStringLiteral("unit-held"));
        m_syncRequests = 0;
        const QString before = snapshot();
        bool failed = false;
        // This case ends in an exception and not in the empty result that a refused swap gives.
        // The snapshot taken just before must still match, so whatever the commit had written by
        // then has to be undone, and no sync may be asked for.
        try {
            m_units->commitSwap(swapOf(outgoing, kInImei, 80000, QStringLiteral("Galaxy A52")));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, 0);
    }

    void aRefusedSwapWritesNothing_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("blocked after the quote") << "blocked";
        QTest::newRow("outgoing unit sold meanwhile") << "sold";
        QTest::newRow("blocked quote") << "quote";
    }
    void aRefusedSwapWritesNothing()
    {
        QFETCH(QString, why);
        const ProductUnit outgoing = stockPhone(kOutImei, 150000);
        // The quote inside this commit has no block reason yet. In the first two rows the world
        // changes after it, so commitSwap() must look at the stored passport and unit again and
        // cannot rely on the quote. In the third the reason is put into the quote itself.
        auto commit = swapOf(outgoing, kInImei, 120000, QStringLiteral("Galaxy A52"));
        if (why == QLatin1String("blocked"))
            seedPassport(kInImei, PassportStatus::blocked); // the quote was made before
        else if (why == QLatin1String("sold"))
            m_units->recordSale(std::nullopt, QStringLiteral("sale-1"), kStore, QStringLiteral("Shop One"),
                                outgoing.id);
        else
            commit.quote.blockReasons.append(SwapBlockReason::sameDevice);
        m_syncRequests = 0;
        // Taken after the change that causes the refusal, so that the seeded passport or the sale
        // is part of both texts and only the commit could make them differ.
        const QString before = snapshot();
        // A refusal is an empty optional, without an exception: the caller can tell a swap that
        // may not go ahead from a database that failed.
        QVERIFY(!m_units->commitSwap(commit));
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, 0);
    }

    void anUnmatchedModelMakesItsProduct_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::newRow("blank model: Trade-in") << "   "
                                               << "Trade-in";
        QTest::newRow("a new model") << "Tecno Spark 10"
                                     << "Tecno Spark 10";
    }
    void anUnmatchedModelMakesItsProduct()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        const ProductUnit outgoing = stockPhone(kOutImei, 150000);
        const auto result = m_units->commitSwap(swapOf(outgoing, kInImei, 100000, model));
        QVERIFY(result);
        const QString productId = result->incomingUnit.productId;
        // No product carries this model's name, so the commit makes one, and its id starts with
        // "prod_". The phone is filed under the new product in the same commit.
        QVERIFY(productId.startsWith(QStringLiteral("prod_")));
        const auto product = row("local_products", "id", productId);
        QCOMPARE(product->value("custom_name").toString(), name);
        QCOMPARE(product->value("category").toString(), QStringLiteral("phones"));
        // The new product takes its cost from the first phone in it, the 100,000 allowed in the
        // swap.
        QCOMPARE(product->value("cost_price").toLongLong(), qint64(100000));
        QCOMPARE(product->value("sync_status").toString(), QStringLiteral("pending_create"));
        const auto queued =
            row("sync_queue", "id", queuedRowId(db(), QStringLiteral("product"), QStringLiteral("create"), productId));
        QVERIFY(queued);
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("product"));
        const QJsonObject payload = QJsonDocument::fromJson(queued->value("payload").toByteArray()).object();
        QCOMPARE(payload.value("customName").toString(), name);
        // The product is queued with a quantity of 0 although a phone is going into it. The phone
        // is counted by its own movement of +1, and 0 + 1 gives the 1 checked below; sending 1
        // here as well would count the same phone twice.
        QCOMPARE(payload.value("quantity").toInt(), 0);
        QCOMPARE(payload.value("category").toString(), QStringLiteral("phones"));
        // The intake's own movement counts the phone in.
        QCOMPARE(row("local_products", "id", productId)->value("quantity").toLongLong(), qint64(1));
    }

    void aModelInAnotherCaseFindsItsProduct()
    {
        addProduct(QStringLiteral("prod-iphone"), QStringLiteral("iPhone 11"));
        const ProductUnit outgoing = stockPhone(kOutImei, 150000);
        // The model is typed with spaces around it and in capitals, and still has to find the
        // product added above. A strict comparison would make a second product for the same phone.
        const auto result = m_units->commitSwap(swapOf(outgoing, QString(), 100000, QStringLiteral("  IPHONE 11 ")));
        QVERIFY(result);
        QCOMPARE(result->incomingUnit.productId, QStringLiteral("prod-iphone"));
        // Without an IMEI no passport is opened.
        QCOMPARE(count("device_passports", "imei = ?", {QString()}), qint64(0));
    }

    void theSwapUploadsOnceToTheBackend()
    {
        // An environment of its own, with its own database and a server that counts requests. The
        // repositories here are made on env.db and not taken from the test's members, and triggers
        // plays the part of m_syncRequests.
        SyncEnv env;
        auto passports = std::make_shared<DevicePassportRepository>(env.db);
        int triggers = 0;
        ProductUnitRepository units(env.db, passports, [&triggers] { ++triggers; });
        env.addProduct(QStringLiteral("prod-a52"), 0);
        // The product row in the database is not enough: its creation is queued too, ahead of the
        // phone, so that the server knows the product by the time the unit naming it arrives.
        env.queue(QStringLiteral("sync_prod-a52"), QStringLiteral("product"), QStringLiteral("create"),
                  QStringLiteral("prod-a52"),
                  {{"customName", "Galaxy A52"}, {"costPrice", 90000}, {"sellingPrice", 150000}, {"quantity", 0}});
        ProductUnitRepository::Intake in;
        in.id = QStringLiteral("unit-out");
        in.imei = kOutImei;
        in.productId = QStringLiteral("prod-a52");
        in.sellingPrice = 150000;
        in.costPrice = 100000;
        in.storeId = env.storeId();
        in.storeName = QStringLiteral("Test store");
        units.intake(in);
        // The first upload empties the queue of the seeding, so that what is counted after the
        // swap is the swap's own traffic. The trigger count goes back to 0 for the same reason.
        env.drainAll();
        triggers = 0;
        // Uploaded, the unit and its product carry the server's ids now.
        const QList<ProductUnit> inStock = units.availableForStore(env.storeId());
        QCOMPARE(inStock.size(), 1);
        const ProductUnit outgoing = inStock.first();

        ProductUnitRepository::SwapCommit c;
        c.incomingImei = kInImei;
        c.incomingModel = QStringLiteral("Tecno Spark 10");
        c.referenceProductId = outgoing.productId;
        c.outgoingUnitId = outgoing.id;
        c.quote = SwapEngine().quote(kInImei, std::nullopt, valued(100000), true, outgoing);
        c.storeId = env.storeId();
        c.storeName = QStringLiteral("Test store");
        const auto result = units.commitSwap(c);
        QVERIFY(result);
        QCOMPARE(triggers, 1);
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        QCOMPARE(env.stored(QStringLiteral("swap")).size(), 1);
        // One stored swap could also come from two requests for the same one, so the requests are
        // counted too. The local row is then marked as synced under the id the commit returned.
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/swaps").arg(env.storeId())), 1);
        QCOMPARE(env.db->units().loadSwap(result->swapId)->value(QStringLiteral("sync_status")).toString(),
                 QStringLiteral("synced"));
    }

    // ---- the attestation -------------------------------------------------------------------

    void theAttestationReads_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("English") << "en"
                                 << QStringList{"Attestation of Sale / Exchange",
                                                "Balance refunded by the shop",
                                                "Walk-in customer",
                                                "IMEI not verified against any national registry.",
                                                "Signature, shop",
                                                "Signature, customer",
                                                "15,000 FCFA",
                                                "Device given out",
                                                "Akwa, Douala"};
        QTest::newRow("French") << "fr-CM"
                                << QStringList{"Attestation de Vente / Troc",
                                               "Solde remboursé par la boutique",
                                               "Client de passage",
                                               "IMEI non vérifié auprès d'un registre national.",
                                               "Signature, boutique",
                                               "Signature, client",
                                               "Appareil remis",
                                               "15,000 FCFA",
                                               "Akwa, Douala"};
    }
    void theAttestationReads()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        SwapRecord record;
        record.id = QStringLiteral("9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d");
        record.incomingValue = 135000;
        // The incoming phone is worth more: 120,000 - 135,000 = -15,000. The paper has to print it
        // without its sign, as "15,000 FCFA" beside the words for a refund.
        record.outgoingPrice = 120000;
        record.cashDifference = -15000;
        record.createdAt = QDateTime(QDate(2026, 3, 2), QTime(14, 5));
        record.incomingImei = kInImei;
        record.outgoingImei = kOutImei;
        StoreModel store;
        store.id = kStore;
        store.name = QStringLiteral("Chez Awa");
        store.city = QStringLiteral("Douala");
        store.address = QStringLiteral("Akwa, Douala");
        // Any language code that begins with "fr" takes the French texts, so "fr-CM" does as well.
        // The record has no customer name and no check note, which is why the expected lines
        // include the walk-in customer and the IMEI not being verified.
        const AppLocalizations &l10n =
            language.startsWith(QLatin1String("fr")) ? AppLocalizations::french() : AppLocalizations::english();
        const Attestation a = attestationForSwap(record, KivoCurrency::xaf(), l10n, store);
        // The reference is "SWAP-" and the first eight characters of the swap's id in capitals:
        // 9b1deb4d-... gives 9B1DEB4D. The pattern below looks for the same shape in the printed
        // text.
        QCOMPARE(a.reference, QStringLiteral("SWAP-9B1DEB4D"));
        const QByteArray pdf = AttestationService().generate(a, language);
        const QString folder = buildScreenshotDir(QStringLiteral("33"));
        const QString text = pdfText(pdf, folder, QStringLiteral("attestation_") + language);
        // The label is matched with or without accents so that one pattern serves both languages.
        // The word boundary at the end makes sure the reference stops after eight characters.
        QVERIFY2(QRegularExpression(QStringLiteral("R[ée]f[ée]rence: SWAP-[0-9A-F]{8}\\b")).match(text).hasMatch(),
                 qPrintable(text));
        // pdftotext lays the text out as on the page: compare with the line breaks folded.
        const QString flat = text.simplified();
        for (const QString &e : expected)
            QVERIFY2(flat.contains(e), qPrintable(e + QStringLiteral(" not in:\n") + text));
        QVERIFY(flat.contains(QStringLiteral("IMEI: ") + kInImei));

        // The page as a picture, to look at.
        QPdfDocument document;
        QBuffer buffer;
        buffer.setData(pdf);
        // The document reads from the buffer, so the buffer has to be open before the load and
        // stay alive until the page is drawn.
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
        // The attestation must fit on one page; a longer text or a larger font that pushes the
        // signatures to a second one fails here.
        QCOMPARE(document.pageCount(), 1);
        const QImage page = document.render(0, QSize(1240, 1754));
        QVERIFY(!page.isNull());
        QVERIFY(page.save(folder + QStringLiteral("/attestation_") + language + QStringLiteral(".png")));
    }

    void theAttestationLeavesOutWhatIsMissing()
    {
        SwapRecord record;
        // Shorter than the eight characters a reference takes, so the whole id is used and nothing
        // is padded: SWAP-AB1Z.
        record.id = QStringLiteral("ab1z");
        record.createdAt = QDateTime::currentDateTime();
        record.customerName = QStringLiteral("Mado");
        // A note of a check made takes the place of the sentence about an IMEI not verified; the
        // last checks below see that the two do not stand together.
        record.imeiCheckNote = QStringLiteral("Checked by the shop on *8044#: no problem reported.");
        StoreModel store;
        store.name = QStringLiteral("Chez Awa");
        store.city = QStringLiteral("Douala");
        // An address of spaces counts as none, and the shop's contact line falls back to the city.
        // The label of the outgoing phone, passed below with spaces around it, is trimmed.
        store.address = QStringLiteral("   ");
        const Attestation a = attestationForSwap(record, KivoCurrency::xaf(), AppLocalizations::english(), store,
                                                 std::nullopt, QStringLiteral("  Galaxy A52 128GB "));
        QCOMPARE(a.reference, QStringLiteral("SWAP-AB1Z"));
        QCOMPARE(a.shop.contact.value_or(QString()), QStringLiteral("Douala"));
        QCOMPARE(a.outgoing.label, QStringLiteral("Galaxy A52 128GB"));
        const QString flat =
            pdfText(AttestationService().generate(a, QStringLiteral("en")), m_dir->path(), QStringLiteral("even"))
                .simplified();
        // The record holds no amounts, so the difference is 0 and the paper says that no money is
        // due.
        QVERIFY2(flat.contains(QStringLiteral("Even exchange, no money due")), qPrintable(flat));
        QVERIFY(flat.contains(QStringLiteral("IMEI check: Checked by the shop on *8044#: no problem reported.")));
        // Without IMEIs their lines are left out. "IMEI check:" may stay in the text, since the
        // searched text has the colon straight after IMEI.
        QVERIFY(!flat.contains(QStringLiteral("IMEI:")));
        QVERIFY(!flat.contains(QStringLiteral("Payment method")));
        QVERIFY(!flat.contains(QStringLiteral("not verified")));
        // The dots, the slash and the space of the id are dropped, so a swap's id cannot lead the
        // file into another folder: "../x y" becomes "xy".
        QCOMPARE(attestationFileName(QStringLiteral("../x y")), QStringLiteral("attestation_xy.pdf"));
    }

    // ---- the scanner -----------------------------------------------------------------------

    void barcodeCandidates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("IMEI and a space")
            << "IMEI 352766390132371" << QStringList{"352766390132371"} << "352766390132371";
        QTest::newRow("16 digits") << "3527663901323710" << QStringList{"3527663901323710"} << QString();
        // A run of 31 digits is cut as 16 and 15. The first part is no IMEI, the second is, so the
        // judge must go on past a bad candidate and not give up at the first.
        QTest::newRow("31 digits, good second")
            << "1234567890123456352766390132371" << QStringList{"1234567890123456", "352766390132371"}
            << "352766390132371";
        QTest::newRow("too short") << "1234567890123" << QStringList{} << QString();
        // The row differs from the good number in its last digit. With 1 at the end the check sum
        // is 50, which divides by 10; with 4 it is 53, so the number stays a candidate but is not
        // accepted.
        QTest::newRow("bad check digit") << "352766390132374" << QStringList{"352766390132374"} << QString();
    }
    void barcodeCandidates()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, candidates);
        QFETCH(QString, accepted);
        QCOMPARE(ImeiScan::candidates(value), candidates);
        // A picture can yield several readings, some without text. The empty and the blank one are
        // put in front to see that they are passed over and do not end the batch.
        const auto outcome = ImeiScan::judgeBatch({std::nullopt, QStringLiteral("  "), value});
        QCOMPARE(outcome.accepted.value_or(QString()), accepted);
        // Exactly one of the two is set: an accepted IMEI, or a value to show as refused. That
        // holds for the row that is too short as well, where there is no candidate at all.
        QCOMPARE(outcome.rejected.has_value(), accepted.isEmpty());
    }

    void aScannedBarcodeGivesTheImei()
    {
        // The screen makes its frame source through the factory and takes ownership of it. The
        // factory leaves the bare pointer here so the test can feed pictures; it is good as long
        // as the screen lives.
        FedFrames *frames = nullptr;
        ImeiScanScreen::Dependencies deps;
        deps.frameSource = [&frames](QObject *parent) {
            auto source = std::make_unique<FedFrames>(true, parent);
            frames = source.get();
            return source;
        };
        auto *screen = new ImeiScanScreen(std::move(deps));
        screen->resize(420, 760);
        screen->show();
        QVERIFY(frames && frames->running());
        // Set up before the first picture, because the signal is sent while feed() runs and a spy
        // made afterwards would miss it.
        QSignalSpy finished(screen, &ImeiScanScreen::finished);

        // A 16-digit code (an IMEI with its software version) is refused and shown.
        frames->feed(barcodeImage(QStringLiteral("3527663901323710")));
        QCOMPARE(screen->rejectedValue().value_or(QString()), QStringLiteral("3527663901323710"));
        QCOMPARE(screen->rejectedText(),
                 QStringLiteral("That barcode is not an IMEI (3527663901323710). Try the other barcode on the box."));
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("scanRejected"))->isVisible());
        // A refused code leaves the scanner open and looking: finished has not been sent, and the
        // next picture is judged as usual.
        QCOMPARE(finished.size(), 0);
        QVERIFY(saveShot(screen, QStringLiteral("scan_rejected")));

        frames->feed(barcodeImage(QStringLiteral("IMEI 352766390132371")));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toString(), QStringLiteral("352766390132371"));
        QVERIFY(screen->isDone());
        // One screen returns one IMEI.
        frames->feed(barcodeImage(QStringLiteral("490154203237518")));
        QCOMPARE(finished.size(), 1);
    }

    void withoutACameraTheImeiIsTyped()
    {
        ImeiScanScreen::Dependencies deps;
        // The source exists but has no camera, so the screen must show its notice and the field
        // for typing in place of the picture.
        deps.frameSource = [](QObject *parent) { return std::make_unique<FedFrames>(false, parent); };
        auto *screen = new ImeiScanScreen(std::move(deps));
        screen->resize(420, 760);
        screen->show();
        QVERIFY(!screen->cameraAvailable());
        auto *notice = screen->findChild<QLabel *>(QStringLiteral("scanNoCamera"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("No camera was found on this computer. Type the IMEI instead."));
        QVERIFY(saveShot(screen, QStringLiteral("scan_no_camera")));
        QSignalSpy finished(screen, &ImeiScanScreen::finished);
        auto *typed = screen->findChild<KivoTextField *>(QStringLiteral("scanTypedImei"));
        // Typing goes through the same check as scanning: this number fails its check digit, so
        // the button sends nothing and the field stays open for a correction. The good one is then
        // sent with the Return key, so both ways of confirming are tried.
        typeInto(typed, QStringLiteral("352766390132374"));
        click(screen->findChild<KivoButton *>(QStringLiteral("scanUseTyped")));
        QCOMPARE(finished.size(), 0); // the check digit fails
        typeInto(typed, QStringLiteral("352766390132371"));
        QTest::keyClick(typed->lineEdit(), Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toString(), QStringLiteral("352766390132371"));
    }

    void enterByHandGivesNothing()
    {
        ImeiScanScreen::Dependencies deps;
        deps.frameSource = [](QObject *parent) { return std::make_unique<FedFrames>(true, parent); };
        auto *screen = new ImeiScanScreen(std::move(deps));
        screen->show();
        QSignalSpy finished(screen, &ImeiScanScreen::finished);
        click(screen->findChild<KivoButton *>(QStringLiteral("scanByHand")));
        QCOMPARE(finished.size(), 1);
        // finished still comes once, carrying an empty value, so the caller learns that the
        // scanner is done with and that the IMEI will be typed in the form.
        QVERIFY(!finished.first().first().isValid());
    }

    // ---- the swap screen -------------------------------------------------------------------

    void aSwapRunsThroughToTheAttestation()
    {
        stockPhone(kOutImei, 150000);
        auto *screen = openSwap();
        QSignalSpy finished(screen, &SwapScreen::finished);
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->units().size(), 1);
        // Nothing to value yet: Next waits for the resale price.
        QVERIFY(!screen->primaryAllowed());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("swapFooterHint"))->text(),
                 QStringLiteral("Enter what you could resell this phone for, and the valuation appears."));

        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), kInImei);
        click(screen->findChild<QToolButton *>(QStringLiteral("swapLookup")));
        auto *verdict = screen->findChild<DeviceIntakeUi::NoticeBox *>(QStringLiteral("swapVerdict"));
        // The lookup answers later, not within the click, so the verdict is waited for. A phone
        // without a passport is no obstacle here; the box says that it is new to the network.
        QTRY_VERIFY(verdict->isVisible());
        QCOMPARE(verdict->headline(), QStringLiteral("Not on the Kivo network yet"));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("swapNotVerified"))->isVisible());
        QVERIFY(saveShot(screen, QStringLiteral("swap_step1")));

        fillFirstSteps(screen, kInImei, QStringLiteral("160000"));
        // What the phone is valued at depends on the category's rules and not on this test, so the
        // checks below take their figures from the screen's quote and hold for whichever way the
        // money goes.
        const auto quote = screen->quote();
        QVERIFY(quote && quote->canCommit());
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapCustomerName")), QStringLiteral("Awa N."));
        // The two chips answer one question, so picking one replaces the other. Pressing the
        // chosen one again takes the answer back, and then there is no note either. The walk is
        // yes, no, none and yes again, so the swap is saved with the good answer.
        click(screen->findChild<QToolButton *>(QStringLiteral("chipCheckedOk")));
        QCOMPARE(screen->checkAnswer(), SwapScreen::CheckAnswer::yes);
        click(screen->findChild<QToolButton *>(QStringLiteral("chipCheckedProblem")));
        QCOMPARE(screen->checkAnswer(), SwapScreen::CheckAnswer::no);
        click(screen->findChild<QToolButton *>(QStringLiteral("chipCheckedProblem")));
        QVERIFY(!screen->checkAnswer());
        QVERIFY(!screen->imeiCheckNote());
        click(screen->findChild<QToolButton *>(QStringLiteral("chipCheckedOk")));
        auto *headline = screen->findChild<QLabel *>(QStringLiteral("settleHeadline"));
        QVERIFY(headline);
        // The sign of the difference picks the headline: above zero the customer pays, below zero
        // the shop refunds, and zero means no money moves. The amount under it is shown without a
        // sign, and is looked at when there is one.
        QCOMPARE(headline->text(), quote->cashDifference > 0   ? QStringLiteral("CUSTOMER PAYS")
                                   : quote->cashDifference < 0 ? QStringLiteral("YOU REFUND")
                                                               : QStringLiteral("EVEN SWAP, NO MONEY MOVES"));
        if (quote->cashDifference != 0)
            QTRY_COMPARE(screen->findChild<QLabel *>(QStringLiteral("settleAmount"))->text(),
                         KivoCurrency::xaf().format(quote->absoluteDifference()));
        QVERIFY(saveShot(screen, QStringLiteral("swap_settle")));

        click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        // One document was handed over for the swap. Its first part is the PDF's bytes and its
        // second the file name, which is built from the id of the stored swap and can be checked
        // only after reading that swap back.
        QCOMPARE(m_output.presented.size(), 1);
        const auto swaps = db().units().loadSwaps(kStore);
        QCOMPARE(swaps.size(), 1);
        const QString swapId = swaps.first().value("id").toString();
        QCOMPARE(m_output.presented.first().second, QStringLiteral("attestation_") + swapId + QStringLiteral(".pdf"));
        QCOMPARE(swaps.first().value("imei_check_note").toString(),
                 QStringLiteral("Checked by the shop on *8044#: no problem reported."));
        QCOMPARE(swaps.first().value("customer_name").toString(), QStringLiteral("Awa N."));
        const QString flat =
            pdfText(m_output.presented.first().first, m_dir->path(), QStringLiteral("screen")).simplified();
        QVERIFY2(flat.contains(QStringLiteral("Awa N.")), qPrintable(flat));
        // The label given at the intake, which is longer than the model, has reached the paper.
        QVERIFY(flat.contains(QStringLiteral("Galaxy A52 128GB")));
        // The incoming phone went in as a used phone.
        const auto incoming = row("product_units", "id", swaps.first().value("incoming_unit_id"));
        // The commit adds a source to the condition answers of the incoming phone. A warranty is
        // not promised for a used phone, so that key has to be missing altogether and not just be
        // 0.
        const QJsonObject attributes =
            QJsonDocument::fromJson(incoming->value("attributes_json").toByteArray()).object();
        QCOMPARE(attributes.value("source").toString(), QStringLiteral("traded_in"));
        QVERIFY(!attributes.contains("warranty_months"));
    }

    void withoutUnitsTheSecondStepSaysSo()
    {
        auto *screen = openSwap();
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(screen->units().isEmpty());
        // The screen is still on its first step. findChild also finds widgets that are not
        // showing, so the second step's empty state can be read without walking there.
        auto *empty = screen->findChild<KivoEmptyState *>(QStringLiteral("swapNoUnits"));
        QVERIFY(empty);
        QCOMPARE(empty->titleLabel()->text(), QStringLiteral("No individual phones in stock to swap out"));
        QCOMPARE(empty->actionButton()->label(), QStringLiteral("Add a phone"));
        // A good IMEI can be copied for the manual check.
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), kInImei);
        click(screen->findChild<QToolButton *>(QStringLiteral("swapCopyImei")));
        QCOMPARE(QGuiApplication::clipboard()->text(), kInImei);
    }

    // A database that cannot be read or written: the screen says so in red, its spinners stop
    // and the way back stays.
    void aFailingDatabaseIsSaidAndStopsTheSpinners_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("message");
        const QString mapped = QStringLiteral("Something went wrong.\nPlease try again.");
        QTest::newRow("loading the phones in stock") << QStringLiteral("load") << mapped;
        QTest::newRow("looking the IMEI up") << QStringLiteral("lookup") << mapped;
        QTest::newRow("committing") << QStringLiteral("commit")
                                    << QStringLiteral("Could not complete the swap. Nothing was charged. Try again.");
    }
    void aFailingDatabaseIsSaidAndStopsTheSpinners()
    {
        QFETCH(QString, when);
        QFETCH(QString, message);
        // Stocked in every row, so that an empty list in the load row comes from the failed read
        // and not from a shop without phones.
        stockPhone(kOutImei, 150000);
        // Renaming a table makes the next statement on it fail, as a damaged database would. The
        // rows are left as they are, and the moment of the call decides which action fails. The
        // single arg() fills both places of %1.
        auto lose = [this](const QString &table) {
            RawSql(db()).execute(QStringLiteral("ALTER TABLE %1 RENAME TO %1_held").arg(table));
        };
        // For this row the table has to be gone before the screen opens, since the phones are read
        // while it opens. The other rows take theirs away later, once the steps that need it are
        // done.
        if (when == QLatin1String("load"))
            lose(QStringLiteral("product_units"));
        auto *screen = openSwap();
        QTRY_VERIFY(!screen->isLoading());
        auto *lookup = screen->findChild<QToolButton *>(QStringLiteral("swapLookup"));
        if (when == QLatin1String("load")) {
            QVERIFY(screen->units().isEmpty());
        } else if (when == QLatin1String("lookup")) {
            lose(QStringLiteral("device_passports"));
            typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), kInImei);
            click(lookup);
            // The button is off while the lookup runs. It coming back is the sign that the failed
            // lookup was ended properly and can be tried again.
            QTRY_VERIFY(lookup->isEnabled());
            QVERIFY(!screen->passport());
        } else {
            fillFirstSteps(screen, kInImei, QStringLiteral("160000"));
            // Taken away after the walk through the first steps, because those list and choose a
            // phone from this same table. The commit is then the first to meet the loss, and the
            // screen stays on its last step with what was typed.
            lose(QStringLiteral("product_units"));
            click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
            QTRY_VERIFY(!screen->committing());
            QCOMPARE(screen->step(), 2);
        }
        KivoSnackBarHost *host = KivoSnackBarHost::of(screen);
        QTRY_VERIFY(host->current());
        QCOMPARE(host->current()->message(), message);
        QCOMPARE(host->current()->background(), QColor::fromRgba(KivoColors::failure));
        // Checked after each kind of failure: no button is left switched off, no commit counts as
        // still running, and the user can leave the screen.
        QVERIFY(lookup->isEnabled());
        QVERIFY(!screen->committing());
        QVERIFY(screen->backButton()->isVisible());
    }

    void aFourteenDigitImeiWarnsButCommits()
    {
        stockPhone(kOutImei, 150000);
        auto *screen = openSwap();
        QSignalSpy finished(screen, &SwapScreen::finished);
        QTRY_VERIFY(!screen->isLoading());
        // The first 14 digits of kInImei, without its check digit. The screen warns about the
        // length and hides the box on verification, yet the swap may go ahead and the short number
        // is stored as typed.
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), QStringLiteral("35693803564380"));
        QCOMPARE(screen->imeiProblemText(), QStringLiteral("An IMEI is 15 digits."));
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("swapImeiProblem"))->isVisible());
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("swapNotVerified"))->isVisible());
        fillFirstSteps(screen, QStringLiteral("35693803564380"), QStringLiteral("100000"));
        QVERIFY(screen->primaryAllowed());
        click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QTRY_COMPARE(finished.size(), 1);
        const auto swaps = db().units().loadSwaps(kStore);
        QCOMPARE(swaps.size(), 1);
        QCOMPARE(swaps.first().value("incoming_imei").toString(), QStringLiteral("35693803564380"));
    }

    void aBlockedPhoneCannotBeSwapped()
    {
        stockPhone(kOutImei, 150000);
        seedPassport(kInImei, PassportStatus::blocked, QStringLiteral("iPhone 12"));
        // The phone going out is chosen in advance, so the second step can be left at once and two
        // presses of the main button lead from the first step to the last.
        auto *screen = openSwap(QStringLiteral("unit-out"));
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(screen->chosenUnit());
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), kInImei);
        click(screen->findChild<QToolButton *>(QStringLiteral("swapLookup")));
        auto *verdict = screen->findChild<DeviceIntakeUi::NoticeBox *>(QStringLiteral("swapVerdict"));
        QTRY_VERIFY(verdict->isVisible());
        // The headline says that the phone is known, and the red says that this is bad news. The
        // steps can still be walked; the reason stands on the last one, where the commit is held
        // back.
        QCOMPARE(verdict->headline(), QStringLiteral("Known to the Kivo network"));
        QCOMPARE(verdict->color(), QColor(0xEF, 0x44, 0x44));
        // The lookup filled the blank model.
        QCOMPARE(screen->findChild<KivoTextField *>(QStringLiteral("swapModel"))->text(), QStringLiteral("iPhone 12"));
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapResale")), QStringLiteral("100000"));
        click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        click(screen->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QCOMPARE(screen->step(), 2);
        QVERIFY(!screen->primaryAllowed());
        QVERIFY(!screen->findChild<KivoButton *>(QStringLiteral("swapPrimary"))->isEnabled());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("swapBlockedLines"))->text(),
                 QStringLiteral("The phone coming in is reported stolen or barred."));
        QVERIFY(saveShot(screen, QStringLiteral("swap_blocked")));
    }

    void theMainActionSaysWhyItWaits_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QSize>("size");
        // One text for each step in order, so reasons.at(0) belongs to step 0. The blocked text
        // has two lines, a headline and the reason, and has to match in the label and the tool tip
        // alike.
        QTest::addColumn<QStringList>("reasons"); // the first step's, the second's, the third's
        const QStringList english{
            QStringLiteral("Enter what you could resell this phone for, and the valuation appears."),
            QStringLiteral("Pick the phone you are handing over."),
            QStringLiteral("This swap cannot go ahead\nThe phone coming in is reported stolen or barred.")};
        const QStringList french{
            QStringLiteral("Indiquez à combien vous pourriez revendre ce téléphone, et l'estimation apparaît."),
            QStringLiteral("Choisissez le téléphone que vous remettez."),
            QStringLiteral("Cet échange ne peut pas aboutir\nLe téléphone qui entre est signalé volé ou bloqué.")};
        QTest::newRow("English, 800 x 600") << false << QSize(800, 600) << english;
        QTest::newRow("French, 800 x 600") << true << QSize(800, 600) << french;
        QTest::newRow("French, 1280 x 800") << true << QSize(1280, 800) << french;
    }

    // While a step cannot be left, its disabled button says why, in the screen's language: in a
    // line over it, in view without scrolling, and in its tool tip; once it may be pressed,
    // neither says anything.
    void theMainActionSaysWhyItWaits()
    {
        QFETCH(bool, french);
        QFETCH(QSize, size);
        QFETCH(QStringList, reasons);
        stockPhone(kOutImei, 150000);
        seedPassport(kInImei, PassportStatus::blocked, QStringLiteral("iPhone 12"));
        QWidget host;
        // Declared after the host, so it runs before the host is destroyed, also when a check
        // returns early. The language scope is tied to the host's address and should not outlast
        // it.
        auto cleanup = qScopeGuard([&host] { AppLocalizations::removeScope(&host); });
        QVBoxLayout *layout = wholeWindow(host, french);
        auto *screen = swapIn(layout, true);
        host.resize(size);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(!screen->isLoading());
        auto *primary = screen->findChild<KivoButton *>(QStringLiteral("swapPrimary"));
        auto *hint = screen->findChild<QLabel *>(QStringLiteral("swapFooterHint"));
        QVERIFY(primary && hint);
        // Checks a step that waits. The position is worked out in the window's coordinates, so the
        // line has to lie inside the window itself and not merely inside an area that could be
        // scrolled out of sight.
        const auto saysWhy = [&](const QString &why, const QString &shotName) {
            QVERIFY(!primary->isEnabled());
            QTRY_VERIFY(hint->isVisible());
            QCOMPARE(hint->text(), why);
            // In view over the button, whatever the step's own scrolling.
            const QRect shown(hint->mapTo(&host, QPoint(0, 0)), hint->size());
            QVERIFY(host.rect().contains(shown));
            QVERIFY(shown.bottom() < primary->mapTo(&host, QPoint(0, 0)).y());
            QCOMPARE(primary->toolTip(), why);
            // Hovering the disabled button shows it.
            QHelpEvent hover(QEvent::ToolTip, primary->rect().center(), primary->mapToGlobal(primary->rect().center()));
            QApplication::sendEvent(primary, &hover);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), why);
            // Tool tips are shared by the whole application. Hiding this one keeps it from
            // answering for the next step's check.
            QToolTip::hideText();
            QVERIFY(saveShot(&host, shotName + (french ? QStringLiteral("_fr") : QStringLiteral("_en")) +
                                        QStringLiteral("_%1").arg(size.width())));
        };
        const auto saysNothing = [&] {
            QTRY_VERIFY(primary->isEnabled());
            QVERIFY(!hint->isVisible());
            QVERIFY(primary->toolTip().isEmpty());
        };

        saysWhy(reasons.at(0), QStringLiteral("swap_waits_in"));
        // A failing check inside the lambda returns from the lambda alone. Asking here stops the
        // test at the first failure and keeps the later steps from adding failures that merely
        // follow from it.
        if (QTest::currentTestFailed())
            return;
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapImei")), kInImei);
        // The lookup makes the block known to the screen. The first step may be left all the same
        // once the resale price gives a valuation, and the reason is kept for the last step.
        click(screen->findChild<QToolButton *>(QStringLiteral("swapLookup")));
        QTRY_VERIFY(screen->findChild<DeviceIntakeUi::NoticeBox *>(QStringLiteral("swapVerdict"))->isVisible());
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapResale")), QStringLiteral("100000"));
        saysNothing();
        if (QTest::currentTestFailed())
            return;
        click(primary);
        QCOMPARE(screen->step(), 1);
        saysWhy(reasons.at(1), QStringLiteral("swap_waits_out"));
        if (QTest::currentTestFailed())
            return;
        click(screen->findChild<QWidget *>(QStringLiteral("unitChoice_unit-out")));
        saysNothing();
        if (QTest::currentTestFailed())
            return;
        click(primary);
        QCOMPARE(screen->step(), 2);
        saysWhy(reasons.at(2), QStringLiteral("swap_waits_blocked"));
        if (QTest::currentTestFailed())
            return;
    }

    void theSwapKeepsToItsColumn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("french");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
        QTest::newRow("1280 x 800, French") << QSize(1280, 800) << true;
        QTest::newRow("800 x 600") << QSize(800, 600) << false;
    }

    // On a wide window the swap keeps to its column, centred, and its title stands over it: the
    // step bar, the step and the footer's line and buttons share the column's left edge, and the
    // buttons keep to its width.
    void theSwapKeepsToItsColumn()
    {
        QFETCH(QSize, size);
        QFETCH(bool, french);
        stockPhone(kOutImei, 150000);
        QWidget host;
        auto cleanup = qScopeGuard([&host] { AppLocalizations::removeScope(&host); });
        QVBoxLayout *layout = wholeWindow(host, french);
        auto *screen = swapIn(layout, false);
        host.resize(size);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(waitAtRest(&host));
        // The window keeps its size: the step scrolls within it.
        QCOMPARE(host.size(), size);
        const auto leftOf = [&host](const QWidget *w) { return w->mapTo(&host, QPoint(0, 0)).x(); };
        auto *intro = screen->findChild<QWidget *>(QStringLiteral("swapIncoming"));
        auto *hint = screen->findChild<QWidget *>(QStringLiteral("swapFooterHintRow"));
        auto *primary = screen->findChild<QWidget *>(QStringLiteral("swapPrimary"));
        QVERIFY(intro && hint && primary);
        // The hint row sits in the footer and the intro in the step above, in different layouts.
        // Their left edges are compared in window coordinates, where they have to be the same.
        QTRY_COMPARE(leftOf(hint), leftOf(intro));
        keepsToItsColumn(host, screen, intro, primary, QStringLiteral("swap_column"), french);
    }

    // The same sizes and languages serve both screens, so a new size added for the swap is tried
    // on the trade-in too.
    void theTradeInKeepsToItsColumn_data() { theSwapKeepsToItsColumn_data(); }

    // The trade-in, like the swap, keeps to its column on a wide window, its title over it: the
    // intro and the button under the form share the column's left edge, the button its width.
    void theTradeInKeepsToItsColumn()
    {
        QFETCH(QSize, size);
        QFETCH(bool, french);
        QWidget host;
        auto cleanup = qScopeGuard([&host] { AppLocalizations::removeScope(&host); });
        QVBoxLayout *layout = wholeWindow(host, french);
        TradeInScreen::Dependencies deps;
        deps.stock = shareGroup(m_db, &AppDatabase::stockLedger);
        deps.units = m_units;
        deps.passports = m_passports;
        deps.templates = m_templates;
        deps.session = sessionIn(shop());
        auto *screen = new TradeInScreen(std::move(deps));
        layout->addWidget(screen);
        host.resize(size);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(!screen->isLoading());
        // The form with its intro and button is there when the phones category was found. Without
        // it the screen shows the notice for a missing category and there would be no column to
        // measure.
        QVERIFY(screen->hasTemplate());
        QVERIFY(waitAtRest(&host));
        QCOMPARE(host.size(), size);
        const auto leftOf = [&host](const QWidget *w) { return w->mapTo(&host, QPoint(0, 0)).x(); };
        auto *intro = screen->findChild<QWidget *>(QStringLiteral("tradeInIntro"));
        auto *takeIn = screen->findChild<QWidget *>(QStringLiteral("tradeInTakeIn"));
        QVERIFY(intro && takeIn);
        QTRY_VERIFY(intro->isVisible());
        QTRY_COMPARE(leftOf(takeIn), leftOf(intro));
        // Nothing filled in yet: the greyed button says what it waits for, over it and in its
        // tool tip.
        QVERIFY(!takeIn->isEnabled());
        auto *waiting = screen->findChild<QLabel *>(QStringLiteral("tradeInWaiting"));
        QVERIFY(waiting);
        QTRY_VERIFY(waiting->isVisible());
        QCOMPARE(waiting->text(), french ? QStringLiteral("Indiquez à combien vous pourriez revendre ce téléphone, et "
                                                          "l'estimation apparaît.")
                                         : QStringLiteral("Enter what you could resell this phone for, and the "
                                                          "valuation appears."));
        QCOMPARE(takeIn->toolTip(), waiting->text());
        // The lower edge of the line is at or above the upper edge of the button, so the two do
        // not overlap. On the short windows of the table this is where a squeezed layout would
        // show.
        QVERIFY(waiting->mapTo(&host, QPoint(0, waiting->height())).y() <= takeIn->mapTo(&host, QPoint(0, 0)).y());
        keepsToItsColumn(host, screen, intro, takeIn, QStringLiteral("trade_in_column"), french);
    }

    void theSwapScreenSpeaksFrench()
    {
        stockPhone(kOutImei, 150000);
        auto *host = new QWidget;
        // The language is given to the host before the screen is built inside it, so the texts set
        // while building are French too. The screen has no layout to size it here, hence the two
        // resize calls. The host has no parent and is left to cleanup().
        AppLocalizations::provide(host, AppLocalizations::french());
        SwapScreen::Dependencies deps;
        deps.passports = m_passports;
        deps.units = m_units;
        deps.templates = m_templates;
        deps.session = sessionIn(shop());
        auto *screen = new SwapScreen(std::move(deps), std::nullopt, host);
        host->resize(720, 1100);
        screen->resize(720, 1100);
        host->show();
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Troc"));
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("swapResale")), QStringLiteral("100000"));
        QVERIFY(saveShot(screen, QStringLiteral("swap_step1_fr")));
        AppLocalizations::removeScope(host);
    }

    // ---- the trade-in screen ---------------------------------------------------------------

    void withoutAStoreTheTradeInAsksForThePhonesCategory()
    {
        auto *screen = openTradeIn(sessionIn(std::nullopt));
        // Without a loaded store the screen asks for the phones category.
        QVERIFY(!screen->isLoading());
        QVERIFY(!screen->hasTemplate());
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("tradeInNoCategory"))->isVisible());
    }

    // The trade-in files phones under the products of the session's store, the one it holds
    // when the screen opens, whatever the keyring holds.
    void theTradeInTakesTheSessionsStore()
    {
        const std::shared_ptr<Session> session = sessionIn(shop());
        TradeInScreen *inShop = openTradeIn(session);
        QVERIFY(inShop->hasTemplate());
        QVERIFY(std::ranges::any_of(inShop->products(), [](const LocalProduct &p) { return p.id == kPhoneProduct; }));
        // The same session object now names another store, as when the user switches while a
        // screen is open. The first screen stays alive through it, so both can be asked below what
        // they offer.
        switchStore(*session, StoreModel{.id = QStringLiteral("store-2")});
        // Opened in another store, it offers none of the shop's products (the phones category
        // is built in, so every store has it).
        TradeInScreen *elsewhere = openTradeIn(session);
        QVERIFY(elsewhere->hasTemplate());
        QVERIFY(elsewhere->products().isEmpty());
        QVERIFY(!elsewhere->findChild<QWidget *>(QStringLiteral("tradeInNoCategory"))->isVisible());
        // The screen opened in the shop keeps the shop's products.
        QVERIFY(std::ranges::any_of(inShop->products(), [](const LocalProduct &p) { return p.id == kPhoneProduct; }));
    }

    // A read that fails as the trade-in opens, or as it looks a phone up, says so in a red snack
    // bar in the screen's language; nothing escapes to the global handler and the screen stays
    // open with what it could read, its back button with it.
    void aFailedReadOfTheTradeInSaysSo_data()
    {
        QTest::addColumn<bool>("lookup"); // else the opening's read
        QTest::addColumn<bool>("french");
        QTest::newRow("opening") << false << false;
        QTest::newRow("opening, French") << false << true;
        QTest::newRow("lookup") << true << false;
        QTest::newRow("lookup, French") << true << true;
    }
    void aFailedReadOfTheTradeInSaysSo()
    {
        QFETCH(bool, lookup);
        QFETCH(bool, french);
        // The counter belongs to the whole program and may already have counted something, so it
        // is the change that is compared and not the number itself.
        const int uncaught = Guarded::uncaughtCount();
        // The products are read while the screen opens, so for the opening rows the table goes
        // first. For the lookup rows the screen opens whole and loses the passports afterwards.
        if (!lookup)
            RawSql(db()).execute(QStringLiteral("DROP TABLE local_products"));
        TradeInScreen *screen = openTradeIn();
        // The language is given once the screen is open. The expected message is in that language
        // in the opening rows as well, where the read has failed by then, so the message has to
        // follow the language now in force.
        AppLocalizations::provide(screen, french ? AppLocalizations::french() : AppLocalizations::english());
        QVERIFY(!screen->isLoading());
        QVERIFY(screen->hasTemplate());
        QVERIFY(screen->findChild<KivoBackButton *>());
        if (lookup) {
            // The one product init() adds. It shows that the opening went well and that the
            // failure to come belongs to the lookup.
            QCOMPARE(screen->products().size(), 1);
            RawSql(db()).execute(QStringLiteral("DROP TABLE device_passports"));
            typeInto(screen->findChild<KivoTextField *>(QStringLiteral("tradeInImei")), kInImei);
            click(screen->findChild<QToolButton *>(QStringLiteral("tradeInLookup")));
            QVERIFY(!screen->findChild<DeviceIntakeUi::NoticeBox *>(QStringLiteral("tradeInVerdict"))->isVisible());
        } else {
            QVERIFY(screen->products().isEmpty());
        }
        KivoSnackBarHost *host = KivoSnackBarHost::of(screen->window());
        QTRY_VERIFY(host->current());
        QCOMPARE(host->current()->message(), BootstrapStrings{french}.somethingWentWrong());
        QCOMPARE(host->current()->background(), QColor::fromRgba(KivoColors::failure));
        QCOMPARE(Guarded::uncaughtCount(), uncaught);
        // With no resale price there is no valuation, and a failed read must not open a way round
        // that.
        QVERIFY(!screen->canCommit());
    }

    void aTradeInTakesThePhoneIn_data()
    {
        QTest::addColumn<QString>("imei");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("a phone of 10 digits") << "1234567890" << false;
        QTest::newRow("a blocked phone") << kInImei << true;
    }
    void aTradeInTakesThePhoneIn()
    {
        QFETCH(QString, imei);
        QFETCH(bool, blocked);
        // Seeded before the screen is opened and well before the lookup that has to find it.
        if (blocked)
            seedPassport(imei, PassportStatus::blocked);
        auto *screen = openTradeIn();
        QVERIFY(screen->hasTemplate());
        QVERIFY(!screen->findChild<KivoButton *>(QStringLiteral("tradeInTakeIn"))->isEnabled());
        // The number of 10 digits is too short for an IMEI, yet the lookup answers for it and the
        // phone is taken in under it further down.
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("tradeInImei")), imei);
        click(screen->findChild<QToolButton *>(QStringLiteral("tradeInLookup")));
        auto *verdict = screen->findChild<DeviceIntakeUi::NoticeBox *>(QStringLiteral("tradeInVerdict"));
        QTRY_VERIFY(verdict->isVisible());
        if (blocked) {
            QCOMPARE(verdict->headline(), QStringLiteral("The phone coming in is reported stolen or barred."));
            QVERIFY(screen->isBlocked());
            // For a blocked phone the form itself goes away, so no price can be entered, and the
            // button stays off. The row ends here with no unit written.
            QVERIFY(!screen->findChild<KivoTextField *>(QStringLiteral("tradeInResale"))->isVisible());
            QVERIFY(!screen->findChild<KivoButton *>(QStringLiteral("tradeInTakeIn"))->isEnabled());
            QVERIFY(saveShot(screen, QStringLiteral("trade_in_blocked")));
            QCOMPARE(count("product_units"), qint64(0));
            return;
        }
        QCOMPARE(verdict->headline(), QStringLiteral("Not on the Kivo network yet"));
        QVERIFY(screen->findChild<KivoTextField *>(QStringLiteral("tradeInReceipt"))->isVisible());
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("tradeInReceipt")), QStringLiteral("Rcpt 42"));
        // The product is picked by the id kept in the entry's data. The text shown could change
        // with the language or the product's name, and the place in the list with the order.
        auto *picker = screen->findChild<QComboBox *>(QStringLiteral("tradeInProduct"));
        picker->setCurrentIndex(picker->findData(kPhoneProduct));
        // A resale text too large for a number counts as none.
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("tradeInResale")),
                 QStringLiteral("99999999999999999999"));
        QVERIFY(!screen->canCommit());
        typeInto(screen->findChild<KivoTextField *>(QStringLiteral("tradeInResale")), QStringLiteral("100000"));
        QVERIFY(screen->canCommit());
        // The offer reads as the valuation's breakdown: the amount counts up to the valuation.
        QVERIFY(screen->valuation());
        auto *offer = screen->findChild<DeviceIntakeUi::OfferCard *>(QStringLiteral("tradeInOffer"));
        QVERIFY(offer && offer->card());
        QTRY_COMPARE(offer->card()->amountText(), KivoCurrency::xaf().format(screen->valuation()->amount));
        QCOMPARE(offer->card()->factorLabels().size(), screen->valuation()->factors.size());
        // Every condition chip shows whole, also those on a wrapped second row.
        for (CategoryFieldInput *input : screen->findChildren<CategoryFieldInput *>())
            for (QAbstractButton *chip : input->chips())
                QTRY_VERIFY2(chip->mapTo(input, QPoint(0, chip->height())).y() <= input->height(),
                             qPrintable(input->field().key));
        QVERIFY(saveShot(screen, QStringLiteral("trade_in")));
        QSignalSpy finished(screen, &TradeInScreen::finished);
        click(screen->findChild<KivoButton *>(QStringLiteral("tradeInTakeIn")));
        QTRY_COMPARE(finished.size(), 1);
        const auto units = m_units->forProduct(kPhoneProduct);
        QCOMPARE(units.size(), 1);
        QCOMPARE(units.first().imei.value_or(QString()), imei);
        QCOMPARE(units.first().acquiredFrom, UnitAcquisition::tradedIn);
        // The price typed by the shop is what the phone will be sold at; what the valuation
        // offered for it is stored as its cost. The receipt note goes to the phone's passport and
        // not to the unit.
        QCOMPARE(units.first().sellingPrice, qint64(100000));
        QCOMPARE(units.first().costPrice, screen->valuation() ? screen->valuation()->amount : units.first().costPrice);
        QCOMPARE(m_passports->byImei(imei)->externalReceiptNote.value_or(QString()), QStringLiteral("Rcpt 42"));
    }

private:
    // The window of a screen test, in the given language, that one screen fills whole.
    static QVBoxLayout *wholeWindow(QWidget &host, bool french)
    {
        // Set before the layout and the screen are put in, so that the screen finds the language
        // of its window. The caller owns the host and has to take the scope off again, which the
        // tests do with a guard.
        AppLocalizations::provide(&host, french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(&host);
        // Without margins the screen gets the window's full size, and a position in the screen is
        // the same as one in the window.
        layout->setContentsMargins(0, 0, 0, 0);
        return layout;
    }
    // The swap of the shop, filling the window the layout is of; `documents` gives it this
    // test's document output.
    SwapScreen *swapIn(QVBoxLayout *layout, bool documents)
    {
        SwapScreen::Dependencies deps;
        deps.passports = m_passports;
        deps.units = m_units;
        deps.templates = m_templates;
        deps.session = sessionIn(shop());
        if (documents)
            deps.documentOutput = &m_output;
        // Built without a parent and then owned by the window through its layout, so it goes when
        // the test's host goes out of scope.
        auto *screen = new SwapScreen(std::move(deps), std::nullopt);
        layout->addWidget(screen);
        return screen;
    }
    // A wizard page in its column: on a wide window the title stands over the column's first
    // row and the main action keeps to the column's width; at every size the back button stands
    // before the title. Its picture is saved under `shot`.
    void keepsToItsColumn(QWidget &host, KivoPage *screen, const QWidget *first, const QWidget *action,
                          const QString &shot, bool french)
    {
        const auto leftOf = [&host](const QWidget *w) { return w->mapTo(&host, QPoint(0, 0)).x(); };
        // The wide layout is checked for the windows of 1920 and 1280. At 800 the column fills
        // most of the width, and there the order of back button and title is what is left to
        // check.
        if (host.width() >= 1200) {
            QTRY_COMPARE(leftOf(screen->titleLabel()), leftOf(first));
            // The action keeps to the column (the form's own width is less a scroll bar's).
            const int column = 640;
            QVERIFY(first->width() <= column);
            // The right edge of the action may reach 640 past the left edge of the first row and
            // no further. Going by the column and not by the first row's width allows for the
            // strip a scroll bar takes from the form.
            QVERIFY2(leftOf(action) + action->width() <= leftOf(first) + column,
                     qPrintable(QStringLiteral("%1 + %2").arg(leftOf(action)).arg(action->width())));
        }
        QVERIFY(leftOf(screen->backButton()) + screen->backButton()->width() <= leftOf(screen->titleLabel()));
        // The width and language are part of the name, as in swap_column_1920_en, so the rows of a
        // table do not overwrite one another's pictures.
        QVERIFY(saveShot(&host, QStringLiteral("%1_%2_%3")
                                    .arg(shot)
                                    .arg(host.width())
                                    .arg(french ? QStringLiteral("fr") : QStringLiteral("en"))));
    }

    // The default session is written here in the class, where the tests above see it; the
    // definition below may not repeat it.
    TradeInScreen *openTradeIn(std::shared_ptr<Session> session = {});
};

// The trade-in screen in the session given (none: in the shop).
TradeInScreen *TestSwap::openTradeIn(std::shared_ptr<Session> session)
{
    TradeInScreen::Dependencies deps;
    // The trade-in also needs the stock ledger, which the swap screen is not given. It is taken
    // from the same m_db as the repositories, so a phone taken in is counted in the database that
    // the test reads.
    deps.stock = shareGroup(m_db, &AppDatabase::stockLedger);
    deps.units = m_units;
    deps.passports = m_passports;
    deps.templates = m_templates;
    deps.session = session ? session : sessionIn(shop());
    auto *screen = new TradeInScreen(std::move(deps));
    screen->resize(720, 1100);
    screen->show();
    // The window has no parent and belongs to no one else, so cleanup() deletes it at the end of
    // the test. A test may open two of them side by side.
    return screen;
}

// The class carries Q_OBJECT in a source file and not in a header, so its moc file is included
// below, after the class is complete. Without it the private slots, which are the tests, could not
// be found by name.
KIVO_TEST_MAIN(TestSwap)
#include "tst_swap.moc"
