// The transactions list on a real database file: the ledger of sales and swaps and how its
// rows read, the date filter (its calendar days, presets, typed and calendar ranges), the
// refund (its id, its one transaction, stock, pieces, credits and upload row, and its control
// by right), and the documents of past sales (receipt, invoice, credit note) handed out.
#include "core/motion/kivo_motion.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/storage/device_preferences.h"
#include "core/storage/hive_cache.h"
#include "core/utils/date_input_formatter.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_date_range_picker.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/pos/services/pdf_share.h"
#include "features/pos/services/store_logo.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/sales/data/sale_refund_service.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/domain/transactions_date_filter.h"
#include "features/sales/presentation/screens/transactions_screen.h"
#include "features/sales/presentation/transactions_list.h"
#include "features/sales/presentation/transactions_sheets.h"
#include "features/sales/presentation/transactions_widgets.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/layout_checks.h"
#include "support/model_changes.h"
#include "support/recording_output.h"
#include "support/settle.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPdfDocument>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// Runs the transactions screen and the services behind it against a database file in a temporary
// folder. Sales and swaps are written first, by checkout or as bare rows; open() then shows the
// screen, which loads its list later and follows further writes by itself. Clicks and keys open
// its sheets, the services write refunds and build documents, and the finished documents are
// collected instead of leaving the program. Since loading, sheets and documents finish at their
// own pace, tests wait for a state before reading it. The set-up is built anew for each slot and
// taken down in the order its parts depend on each other.
const QString kStore = QStringLiteral("store-1");

// Keeps what is handed out; a closed gate holds each document until it opens.
class GatedOutput : public QObject, public RecordingOutput {
    Q_OBJECT
public:
    QCoro::Task<void> present(QByteArray pdf, QString fileName, QWidget *parent) override
    {
        // The gate is looked at once, when a document arrives. The arguments are taken by value,
        // so they live in the suspended coroutine and are still there when the gate opens.
        if (!m_open)
            co_await qCoro(this, &GatedOutput::opened);
        co_await RecordingOutput::present(std::move(pdf), std::move(fileName), parent);
    }
    void setGateOpen(bool open)
    {
        // The flag is set before the signal, so a document that arrives while waiting ones are
        // released finds the gate open. Closing sends nothing; it only holds what comes later.
        m_open = open;
        if (open)
            emit opened();
    }

signals:
    void opened();

private:
    bool m_open = true;
};

StoreModel storeModel(const QString &role = QStringLiteral("owner"), const QJsonObject &settings = {})
{
    StoreModel s;
    s.id = kStore;
    s.name = QStringLiteral("Chez Awa Électronique");
    s.city = QStringLiteral("Douala");
    // The street names a district that the city's name does not contain, so a document can be
    // checked for showing the city without the address.
    s.address = QStringLiteral("12 Rue de la Joie, Akwa");
    s.currency = QStringLiteral("XAF");
    s.role = role;
    // Settings are written only when a test gives some; otherwise the store keeps the model's own
    // default.
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

// Replaces the text by key events, as a user would, so what listens to editing reacts as it does
// in use. An empty text just leaves the field cleared.
void typeInto(KivoTextField *field, const QString &text)
{
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!text.isEmpty())
        QTest::keyClicks(edit, text);
}

// Reads a document's text by writing it to a temporary file and running pdftotext on it; the last
// argument sends the text to standard output. If the program cannot be started, the result is
// empty and a check for expected words fails.
QString pdfText(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Pictures go to a folder next to the one the program runs from. The folder is made when it is
// missing, and the absolute path is returned.
QString screenshotDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/i27"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// The zone is fixed, so the days when clocks change have the same length whatever zone the machine
// running the tests is set to.
QDateTime paris(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone("Europe/Paris"));
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

} // namespace

// The members are the set-up that one test runs on. The services hold the database by shared
// pointer, so it closes only after they have let go of it. Slots ending in _data supply the rows
// for the slot of the same name.
class TestTransactions : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the database file and the store logos; it has to outlast the open database.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<SaleReceiptService> m_receipts;
    // The device's preferences over the test's boxes (the store's tax and receipt phone).
    std::shared_ptr<DevicePreferences> m_preferences = std::make_shared<DevicePreferences>();
    std::shared_ptr<SaleRefundService> m_refunds;
    std::unique_ptr<QWidget> m_window;
    // This object lives through the whole run, unlike the services, so init() empties it and opens
    // its gate before each test.
    GatedOutput m_output;
    // An invalid time means the screen keeps its own clock; a test that depends on today's date
    // sets this before open().
    QDateTime m_now;
    // Numbers the sales of one test, so that each gets its own id.
    int m_sales = 0;
    // The state right after the screen was shown, kept by open() because it may be gone by the
    // time the test can look.
    TransactionsScreen::Body m_bodyAtOpen = TransactionsScreen::Body::noStore;
    bool m_loaderAtOpen = false;

    TransactionsScreen *open(const std::optional<StoreModel> &store = storeModel(), bool french = false,
                             QSize size = {1000, 820})
    {
        // A second call replaces the window and with it the screen of the first. The language is
        // attached to the window before the screen is made, so the screen finds it already while
        // it is being built.
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        TransactionsScreen::Dependencies deps;
        deps.sales = shareGroup(m_db, &AppDatabase::sales);
        deps.receipts = m_receipts;
        deps.refunds = m_refunds;
        deps.output = &m_output;
        // The clock reads the member at each call, so a test that changes the time later changes
        // it for the open screen too.
        if (m_now.isValid())
            deps.clock = [this] { return m_now; };
        auto *screen = new TransactionsScreen(deps, m_window.get());
        screen->setCurrentStore(store);
        layout->addWidget(screen);
        m_window->show();
        // Before the first read of the database: the loader.
        m_bodyAtOpen = screen->body();
        m_loaderAtOpen = screen->findChild<QWidget *>(QStringLiteral("ledgerLoader")) != nullptr;
        // From here on events run and the loader may give way to the list, which is why callers
        // wait for the body or the row count they need.
        QCoreApplication::processEvents();
        return screen;
    }

    // The product is named by its id, costs half its price and is marked as synced, so it does not
    // itself look like a change waiting for upload.
    void addProduct(const QString &id, qint64 price, qint64 quantity, bool tracks = true)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = kStore;
        p.customName = std::optional<QString>(id);
        p.costPrice = price / 2;
        p.sellingPrice = price;
        p.quantity = quantity;
        p.tracksStock = tracks;
        p.syncStatus = QStringLiteral("synced");
        m_db->stockLedger().insertProduct(p);
    }
    // The product has to exist: the result of the lookup is used without a check.
    qint64 quantityOf(const QString &productId) { return m_db->stockLedger().getProduct(productId)->quantity; }
    // The query must return a row and name its value n. Besides counts, the tests read single
    // values this way, such as the delta of one movement.
    qint64 count(const QString &sql, const QVariantList &args = {})
    {
        return RawSql(*m_db).selectOne(sql, args)->value(QStringLiteral("n")).toLongLong();
    }

    // A sale row as the sync engine or a pull leaves it, without lines.
    LocalSale addSaleRow(const QString &id, const QDateTime &at, qint64 total, const QString &status = "pending_create",
                         qint64 discount = 0)
    {
        LocalSalesCompanion s;
        s.id = id;
        s.storeId = kStore;
        // The subtotal is worked back from the total so that the row adds up: a total of 10,000
        // with a discount of 500 is stored with a subtotal of 10,500.
        s.subtotal = total + discount;
        s.discountAmount = discount;
        s.grandTotal = total;
        s.syncStatus = status;
        s.recordedAt = at;
        // The first argument, left empty, is the sale's list of lines. Tests of the missing-lines
        // cases depend on that.
        m_db->sales().recordLocalSale({}, s);
        return *m_db->sales().getSale(id);
    }
    void addSwap(const QString &id, const QDateTime &at, qint64 difference, const QString &customer = {},
                 const QString &in = {}, const QString &out = {})
    {
        // The sign of the difference tells who paid: above 0 the customer, below 0 the shop. The
        // name and the two identifiers are added only when given, so an omitted one is not stored
        // as an empty text.
        QVariantMap row{{"id", id},
                        {"store_id", kStore},
                        {"swap_type", "swap"},
                        {"cash_difference", difference},
                        {"created_at", at.toMSecsSinceEpoch()}};
        if (!customer.isEmpty())
            row.insert("customer_name", customer);
        if (!in.isEmpty())
            row.insert("incoming_imei", in);
        if (!out.isEmpty())
            row.insert("outgoing_imei", out);
        m_db->units().insertSwap(row);
    }

    // A sale at the counter: 2 x rice (tracked, 5,000) and a delivery service (1,000), with a
    // customer; stock and lines as checkout writes them.
    LocalSale sellRice(const QDateTime &at, const std::optional<QString> &customer = QStringLiteral("Awa N."),
                       const std::optional<QString> &unitId = std::nullopt, int extraServices = 0)
    {
        // The basic cart comes to 2 x 5,000 + 1,000 = 11,000. Each extra service adds a line of
        // 500, and a piece adds 90,000; the phone product and the piece have to be in the database
        // before that.
        SaleCart cart;
        ProductModel rice;
        rice.id = QStringLiteral("rice");
        rice.sellingPrice = 5000;
        rice.tracksStock = true;
        cart.setProductQuantity(rice, QStringLiteral("Riz parfumé 5kg"), 2, 100);
        cart.addService(QStringLiteral("svc"), QStringLiteral("Livraison"), 1000);
        for (int i = 1; i <= extraServices; ++i)
            cart.addService(QStringLiteral("svc-%1").arg(i), QStringLiteral("Installation %1").arg(i), 500);
        if (unitId) {
            ProductModel phone;
            phone.id = QStringLiteral("phone");
            phone.sellingPrice = 90000;
            phone.tracksStock = true;
            cart.addUnit(phone, QStringLiteral("Tecno Spark"), *unitId, QStringLiteral("0001"), 90000, 60000);
        }
        cart.setCustomerName(customer);
        CheckoutRequest r;
        r.cart = cart;
        r.storeId = kStore;
        r.storeName = QStringLiteral("Chez Awa");
        r.payment = PaymentChoice{PaymentMethod::momoMtn, std::nullopt};
        r.recordedAt = at;
        // The counter stands where it still shows in the last twelve characters: sale-1-0123456789
        // is shown as 1-0123456789 and the next sale as 2-0123456789, so titles and searches can
        // tell them apart.
        r.saleId = QStringLiteral("sale-%1-0123456789").arg(++m_sales);
        // Going through the real checkout writes the lines and takes the stock: the 20 rice put in
        // by init() become 18.
        const CheckoutResult result = SaleCheckout(m_db, m_units).record(r);
        return *m_db->sales().getSale(result.saleId);
    }

    // What the row of the sale (or swap) shows, while it is listed.
    std::optional<TransactionRowLook> saleRow(TransactionsScreen *screen, const QString &id)
    {
        // No value covers an unknown id as well as a screen showing something other than its list.
        // Callers can therefore poll it while the list is loading or being rebuilt.
        const int row = screen->listModel()->rowOf(id);
        if (!screen->listView() || screen->body() != TransactionsScreen::Body::list || row < 0)
            return std::nullopt;
        return screen->listModel()->lookAt(row);
    }
    QString idAt(TransactionsScreen *screen, int row)
    {
        return screen->listModel()->index(row).data(TransactionsListModel::EntryIdRole).toString();
    }
    // Clicks the row's card (or its icon button) where a user would, once it is scrolled into view.
    void pressRow(TransactionsScreen *screen, const QString &id, bool button = false)
    {
        // A failed check in this helper ends the helper, not the test that called it; the test
        // goes on, already marked as failed.
        TransactionsListView *view = screen->listView();
        QVERIFY(view);
        const int row = screen->listModel()->rowOf(id);
        QVERIFY(row >= 0);
        QTRY_VERIFY(!view->visualRect(screen->listModel()->index(row)).isEmpty());
        view->scrollTo(screen->listModel()->index(row));
        // The card has to lie wholly inside the viewport first, because the click goes to a point
        // in the viewport, not to a widget of the row.
        QTRY_VERIFY(view->viewport()->rect().contains(view->cardRect(row)));
        const QRect target = button ? view->buttonRect(row) : view->cardRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, target.center());
    }
    // Gives the sheet only while it is of the wanted type, visible and not closing. The same call
    // thus serves to wait for a sheet to open and, negated, for it to be on its way out.
    template <class T> T *openSheetOf(TransactionsScreen *screen)
    {
        T *sheet = qobject_cast<T *>(screen->openSheet());
        return sheet && sheet->isVisible() && sheet->sheet() && !sheet->sheet()->isClosing() ? sheet : nullptr;
    }
    // Finds the dialog by its type, shown or not, so callers also ask whether it is visible before
    // they click in it.
    RefundConfirmDialog *refundDialog() { return m_window->findChild<RefundConfirmDialog *>(); }

private slots:
    void init()
    {
        // The boxes come first because the preferences and the cached data live in them; then the
        // folder, the database inside it, and the services that share that one database.
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::receiptsBox);
        m_dir = std::make_unique<QTemporaryDir>();
        // Logos are looked for in the test's own folder, so files of the machine play no part.
        StoreLogo::setDirectory(m_dir->filePath(QStringLiteral("logos")));
        m_db = std::make_shared<AppDatabase>(QDir(m_dir->path()).filePath(QStringLiteral("kivo_app.sqlite")));
        m_units = std::make_shared<ProductUnitRepository>(m_db, std::make_shared<DevicePassportRepository>(m_db));
        m_receipts = std::make_shared<SaleReceiptService>(
            SaleReceiptService::Dependencies{.database = m_db, .preferences = m_preferences});
        m_refunds = std::make_shared<SaleRefundService>(m_db, m_units);
        m_output.presented.clear();
        m_output.setGateOpen(true);
        m_now = QDateTime();
        m_sales = 0;
        // The tests count from this stock: 20 rice, 18 after a sale of two, 20 again after a
        // refund with restock.
        addProduct(QStringLiteral("rice"), 5000, 20);
    }
    void cleanup()
    {
        // The window goes first, and the screen with it, so that nothing on show still uses the
        // services that are released next.
        m_window.reset();
        // Documents still being produced end before the database goes.
        QVERIFY(waitRequestsSettled());
        m_receipts.reset();
        m_refunds.reset();
        m_units.reset();
        StoreLogo::setDirectory({});
        // The services have let go by now, so this closes the file before the folder that holds it
        // is deleted.
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // ---- the ledger -----------------------------------------------------------------------

    // 80 sales and 40 swaps: exactly the newest 100 of the 120, newest first.
    void theNewestHundredSalesAndSwapsAreListed()
    {
        // Sales come every 10 minutes and swaps every 20, five minutes off the sales. No two
        // entries share a time, so the newest-first order has one right answer.
        const QDateTime base(QDate(2026, 3, 1), QTime(8, 0));
        QList<QDateTime> times;
        for (int i = 0; i < 80; ++i) {
            const QDateTime at = base.addSecs(i * 600);
            addSaleRow(QStringLiteral("sale-%1").arg(i, 3, 10, QLatin1Char('0')), at, 1000 + i);
            times << at;
        }
        for (int i = 0; i < 40; ++i) {
            const QDateTime at = base.addSecs(i * 1200 + 300);
            addSwap(QStringLiteral("swap-%1").arg(i), at, 0);
            times << at;
        }
        // Once sorted newest first, the first hundred times are the expected list, and the one at
        // index 99 is the oldest entry kept.
        std::sort(times.begin(), times.end(), std::greater<>());
        auto *screen = open();
        QCOMPARE(m_bodyAtOpen, TransactionsScreen::Body::loading);
        QVERIFY(m_loaderAtOpen);
        QTRY_COMPARE(screen->body(), TransactionsScreen::Body::list);
        QCOMPARE(screen->rowCount(), 100);
        int sales = 0, swaps = 0;
        const QList<LedgerEntry> shown = screen->shownEntries();
        for (int i = 0; i < shown.size(); ++i) {
            // Comparing place by place checks the order and the choice of entries together,
            // whichever kind each one is.
            QCOMPARE(ledgerEntryTime(shown[i]), times[i]);
            if (std::holds_alternative<SaleEntry>(shown[i])) {
                ++sales;
                QVERIFY(screen->listModel()->isSale(i));
            } else {
                ++swaps;
                QVERIFY(!screen->listModel()->isSale(i));
            }
        }
        int expectedSwaps = 0;
        // The twenty oldest entries, up to 10:05, fall out: 13 sales and 7 swaps. That leaves 67
        // sales and 33 swaps, which shows that the limit holds for the two kinds together and not
        // for each one.
        for (int i = 0; i < 40; ++i)
            expectedSwaps += base.addSecs(i * 1200 + 300) >= times[99] ? 1 : 0;
        QCOMPARE(swaps, expectedSwaps);
        QCOMPARE(sales + swaps, 100);

        // A new sale comes in at the top by itself, and the oldest entry goes.
        addSaleRow(QStringLiteral("sale-new"), base.addDays(2), 777);
        // The screen is not reopened or asked to reload; it follows the write to the database.
        QTRY_VERIFY(saleRow(screen, QStringLiteral("sale-new")));
        QCOMPARE(screen->rowCount(), 100);
        QCOMPARE(idAt(screen, 0), QStringLiteral("sale-new"));
    }

    // A change of the sales tells the list only about the rows it touched: a new sale goes in at
    // the top, a changed sale changes its own row; the other rows keep their places.
    void aChangeOfTheSalesTouchesItsRowsOnly()
    {
        const QDateTime base(QDate(2026, 3, 3), QTime(9, 0));
        for (int i = 0; i < 3; ++i)
            addSaleRow(QStringLiteral("sale-%1").arg(i), base.addSecs(i * 600), 1000 + i);
        auto *screen = open();
        QTRY_COMPARE(screen->body(), TransactionsScreen::Body::list);
        QTRY_COMPARE(screen->rowCount(), 3);
        QAbstractItemModel *model = screen->listModel();
        // A persistent index moves with its row when others are inserted above it and becomes
        // invalid when the model is reset, so it shows whether the rows kept their identity.
        QList<QPersistentModelIndex> before;
        for (int row = 0; row < 3; ++row)
            before << QPersistentModelIndex(model->index(row, 0));
        QCOMPARE(idAt(screen, 0), QStringLiteral("sale-2"));
        // Attached after the first load, so it counts just what the two changes below cause.
        ModelChanges told(model);

        addSaleRow(QStringLiteral("sale-new"), base.addDays(1), 777);
        QTRY_COMPARE(screen->rowCount(), 4);
        QCOMPARE(told.resets(), 0);
        QCOMPARE(told.removals(), 0);
        QCOMPARE(told.insertions(), 1);
        QCOMPARE(told.insertedRows(), QList<int>{0});
        QCOMPARE(idAt(screen, 0), QStringLiteral("sale-new"));
        // Each old row moved down by one, which is what a single insertion at the top does.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(before[row].row(), row + 1);

        told.clear();
        // The last argument names the table that was written, so that whatever watches it hears of
        // a change made by plain SQL.
        RawSql(*m_db).execute("UPDATE local_sales SET grand_total = 5000 WHERE id = 'sale-1'", {}, {"local_sales"});
        QTRY_VERIFY(saleRow(screen, QStringLiteral("sale-1")) &&
                    saleRow(screen, QStringLiteral("sale-1"))->amount.startsWith(QStringLiteral("5,000")));
        // Lets the work already queued run, so that a reset arriving late would still be counted
        // below.
        QVERIFY(waitQueuedRun());
        QCOMPARE(told.resets(), 0);
        QCOMPARE(screen->rowCount(), 4);
        QVERIFY(told.dataChanges() > 0);
        // The order is now sale-new, sale-2, sale-1, sale-0, so the changed sale-1 is row 2.
        for (int row : told.changedRows())
            QCOMPARE(row, 2);
        QVERIFY(before[1].isValid());
        QCOMPARE(before[1].row(), 2);
    }

    // A refunded sale keeps its row: the return tile, the tag, the struck-through total, 60 %.
    void aRefundedRowIsTaggedStruckThroughAndDimmed()
    {
        addSaleRow(QStringLiteral("sale-a"), QDateTime(QDate(2026, 3, 3), QTime(9, 0)), 12000);
        addSaleRow(QStringLiteral("sale-b"), QDateTime(QDate(2026, 3, 3), QTime(10, 0)), 8000);
        // Stores a refund record alone, without the refund service. The look of the row therefore
        // comes from that record, not from stock or credit changes.
        QVERIFY(m_db->sales().insertSaleRefund(12000, QStringLiteral("refund_1_a"), std::nullopt,
                                               QDateTime::currentDateTime(), true, QStringLiteral("sale-a"), kStore));
        auto *screen = open();
        QTRY_VERIFY(saleRow(screen, QStringLiteral("sale-a")) && saleRow(screen, QStringLiteral("sale-a"))->refunded);
        const std::optional<TransactionRowLook> refunded = saleRow(screen, QStringLiteral("sale-a"));
        QCOMPARE(refunded->refundedTag, QStringLiteral("REFUNDED"));
        QVERIFY(refunded->struckThrough);
        QCOMPARE(refunded->opacity, 0.6);
        QCOMPARE(refunded->amount, QStringLiteral("12,000 FCFA"));
        // The other sale has no refund and keeps its full look, so the marks belong to a row and
        // not to the list.
        const std::optional<TransactionRowLook> plain = saleRow(screen, QStringLiteral("sale-b"));
        QVERIFY(plain->refundedTag.isEmpty());
        QVERIFY(!plain->struckThrough);
        QCOMPARE(plain->opacity, 1.0);

        // A refund made meanwhile tags its row without reopening the screen.
        QVERIFY(m_db->sales().insertSaleRefund(8000, QStringLiteral("refund_2_b"), std::nullopt,
                                               QDateTime::currentDateTime(), true, QStringLiteral("sale-b"), kStore));
        QTRY_VERIFY(saleRow(screen, QStringLiteral("sale-b")) && saleRow(screen, QStringLiteral("sale-b"))->refunded);
    }

    // The title takes the last twelve characters of the id, so a long one is cut to ab8dfbbd4bed,
    // while ids of seven and of exactly twelve characters stay whole. Both pending states read the
    // same, and a discount of 0 shows no discount at all.
    void aSaleRowReadsItsNumberTimeDiscountAndSyncState_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sync");
        QTest::addColumn<QString>("discountText");
        QTest::newRow("uuid, synced") << "1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed"
                                      << "synced" << qint64(0) << false << "Receipt #ab8dfbbd4bed"
                                      << "Synced" << QString();
        QTest::newRow("short id whole") << "S-00042"
                                        << "pending_create" << qint64(500) << false << "Receipt #S-00042"
                                        << "Pending sync"
                                        << "Discount: 500 FCFA";
        QTest::newRow("twelve characters") << "ABCDEFGHIJKL"
                                           << "pending_update" << qint64(0) << false << "Receipt #ABCDEFGHIJKL"
                                           << "Pending sync" << QString();
        QTest::newRow("french") << "1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed"
                                << "pending_update" << qint64(1500) << true << "Reçu n°ab8dfbbd4bed"
                                << "Synchronisation en attente"
                                << "Remise: 1,500 FCFA";
    }
    void aSaleRowReadsItsNumberTimeDiscountAndSyncState()
    {
        QFETCH(QString, id);
        QFETCH(QString, status);
        QFETCH(qint64, discount);
        QFETCH(bool, french);
        QFETCH(QString, title);
        QFETCH(QString, sync);
        QFETCH(QString, discountText);
        addSaleRow(id, QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)), 10000, status, discount);
        auto *screen = open(storeModel(), french);
        QTRY_VERIFY(saleRow(screen, id));
        const std::optional<TransactionRowLook> row = saleRow(screen, id);
        QCOMPARE(row->title, title);
        // The month in the language shown.
        QCOMPARE(row->time, french ? QStringLiteral("3 mars 2026, 09:05") : QStringLiteral("Mar 3, 2026, 09:05"));
        QCOMPARE(row->status, sync);
        // Green stands for synced and amber for either pending state.
        QCOMPARE(row->statusColor,
                 status == QLatin1String("synced") ? QColor(0x10, 0xB9, 0x81) : QColor(0xF5, 0x9E, 0x0B));
        // A row without a discount has no value here, which the comparison treats as an empty
        // text.
        QCOMPARE(row->discount.value_or(QString()), discountText);
        QCOMPARE(row->buttonTip, french ? QStringLiteral("Partager le reçu") : QStringLiteral("Share Receipt"));
    }

    // The amount is shown without its sign, so the wording and the colour tell who paid: -5,000
    // reads 5,000 FCFA with You paid back. An even swap shows a dash. A name that is missing or
    // made of spaces gives way to the word Swap.
    void aSwapRowReadsTheMoneyThatMoved_data()
    {
        QTest::addColumn<qint64>("difference");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("imeis");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QColor>("color");
        QTest::newRow("even") << qint64(0) << QString() << "Swap"
                              << "In 356938035643809  Out 490154203237518"
                              << "-"
                              << "No money moved" << QColor(0x9C, 0xA3, 0xAF);
        QTest::newRow("shop paid back") << qint64(-5000) << "Mado"
                                        << "Mado"
                                        << "In 356938035643809  Out 490154203237518"
                                        << "5,000 FCFA"
                                        << "You paid back" << QColor(0xEF, 0x44, 0x44);
        QTest::newRow("customer paid") << qint64(20000) << "  "
                                       << "Swap"
                                       << "In 356938035643809  Out 490154203237518"
                                       << "20,000 FCFA"
                                       << "Customer paid" << QColor(0x10, 0xB9, 0x81);
    }
    void aSwapRowReadsTheMoneyThatMoved()
    {
        QFETCH(qint64, difference);
        QFETCH(QString, customer);
        QFETCH(QString, name);
        QFETCH(QString, imeis);
        QFETCH(QString, amount);
        QFETCH(QString, direction);
        QFETCH(QColor, color);
        addSwap(QStringLiteral("swap-1"), QDateTime(QDate(2026, 3, 3), QTime(11, 0)), difference, customer,
                QStringLiteral("356938035643809"), QStringLiteral("490154203237518"));
        auto *screen = open();
        QTRY_COMPARE(screen->rowCount(), 1);
        // A swap takes its place in the same model as the sales but answers differently:
        // identifiers and the direction of the money instead of a receipt number and a sync state.
        QVERIFY(!screen->listModel()->isSale(0));
        const TransactionRowLook row = screen->listModel()->lookAt(0);
        QCOMPARE(row.title, name);
        QCOMPARE(row.imeis, imeis);
        QCOMPARE(row.amount, amount);
        QCOMPARE(row.status, direction);
        QCOMPARE(row.amountColor, std::optional<QColor>(color));
        QCOMPARE(row.buttonTip, QStringLiteral("Reprint attestation"));
        QCOMPARE(row.buttonIcon, QStringLiteral("print"));
    }

    // The reprint makes the swap's attestation again from its stored row and hands it over
    // under "attestation_<swap id>.pdf".
    void aSwapRowReprintsItsAttestation()
    {
        addSwap(QStringLiteral("5f3c9a1e-77aa-4c2b-9d10-aa0b1c2d3e4f"), QDateTime(QDate(2026, 3, 3), QTime(11, 0)),
                -15000, QStringLiteral("Mado"), QStringLiteral("356938035643809"), QStringLiteral("490154203237518"));
        auto *screen = open();
        QTRY_COMPARE(screen->rowCount(), 1);
        // The spy is set before the press, so the signal is caught however quickly the document is
        // made.
        QSignalSpy shared(screen, &TransactionsScreen::attestationShared);
        pressRow(screen, QStringLiteral("5f3c9a1e-77aa-4c2b-9d10-aa0b1c2d3e4f"), true);
        QTRY_COMPARE(shared.size(), 1);
        QCOMPARE(m_output.presented.size(), 1);
        QCOMPARE(m_output.presented.first().second,
                 QStringLiteral("attestation_5f3c9a1e-77aa-4c2b-9d10-aa0b1c2d3e4f.pdf"));
        const QByteArray pdf = m_output.presented.first().first;
        QVERIFY(pdf.startsWith("%PDF"));
        // The document is read inside the program here, so this test does not need the pdftotext
        // tool.
        QPdfDocument document;
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
        QCOMPARE(document.pageCount(), 1);
        const QString text = document.getAllText(0).text();
        // The reference on the paper is SWAP- and the first eight characters of the swap's id in
        // capitals. The difference of -15,000 gives the wording for money returned by the shop.
        QVERIFY2(text.contains(QStringLiteral("SWAP-5F3C9A1E")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Balance refunded by the shop")));
        QVERIFY(text.contains(QStringLiteral("Mado")));
        QVERIFY(text.contains(QStringLiteral("Device given out")));
        QVERIFY(text.contains(QStringLiteral("Chez Awa")));
    }

    void theScreenSaysWhenThereIsNothingToShow()
    {
        auto *screen = open(std::nullopt);
        // Without a store there is nothing to read, so this state is there at once and needs no
        // waiting.
        QCOMPARE(screen->body(), TransactionsScreen::Body::noStore);
        auto *state = screen->findChild<KivoEmptyState *>(QStringLiteral("noStoreState"));
        QVERIFY(state);
        QCOMPARE(state->titleLabel()->text(), QStringLiteral("No active store"));
        QCOMPARE(state->subtitleLabel()->text(), QStringLiteral("Select or create a store to continue."));

        // The same screen is given a store and starts its first read; the empty ledger is reported
        // only after that read, hence the wait.
        screen->setCurrentStore(storeModel());
        QTRY_COMPARE(screen->body(), TransactionsScreen::Body::emptyLedger);
        state = screen->findChild<KivoEmptyState *>(QStringLiteral("emptyLedgerState"));
        QVERIFY(state && state->isVisible());
        QCOMPARE(state->titleLabel()->text(), QStringLiteral("No results found"));
        QCOMPARE(state->subtitleLabel()->text(), QStringLiteral("No transactions yet for this store."));
        QVERIFY(!screen->dateBar()); // no date bar without a ledger
    }

    // 150 sales: the newest 100 are listed; a range over the older ones only shows the
    // no-match state under the date bar.
    void theFilterOnlyNarrowsTheNewestHundred()
    {
        const QDateTime base(QDate(2026, 1, 1), QTime(12, 0));
        // Five sales a day at noon: s000 to s004 on 1 January, up to s149 on 30 January. The
        // newest hundred are s050 to s149, from 11 January on.
        for (int i = 0; i < 150; ++i)
            addSaleRow(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), base.addDays(i / 5).addSecs(i), 1000);
        auto *screen = open();
        QTRY_COMPARE(screen->rowCount(), 100);
        // s000 .. s049 (1 to 10 January) are older than the newest 100.
        screen->setRange(QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 1, 10), QTime(0, 0)));
        // The range does hold fifty sales in the database. It works on the entries already loaded,
        // so the answer is there without waiting and comes out empty.
        QCOMPARE(screen->body(), TransactionsScreen::Body::noMatches);
        auto *state = screen->findChild<KivoEmptyState *>(QStringLiteral("noMatchesState"));
        QVERIFY(state && state->isVisible());
        QCOMPARE(state->subtitleLabel()->text(), QStringLiteral("No transactions match the selected dates."));
        QVERIFY(screen->dateBar() && screen->dateBar()->isVisible());
        QVERIFY(screen->dateBar()->clearButton());

        // One day of the listed ones: its five sales.
        screen->setRange(QDateTime(QDate(2026, 1, 25), QTime(15, 0)), QDateTime(QDate(2026, 1, 25), QTime(8, 0)));
        // The range was given as 15:00 to 08:00 of the same day and still means that whole day,
        // because its bounds are taken as days and their times do not count. It holds s120 to
        // s124.
        QCOMPARE(screen->body(), TransactionsScreen::Body::list);
        QCOMPARE(screen->rowCount(), 5);
        QCOMPARE(screen->dateBar()->pillText(), QStringLiteral("Jan 25"));

        // Clearing brings back the full list and takes the tint and the clear button away with the
        // range.
        click(screen->dateBar()->clearButton());
        QTRY_VERIFY(!screen->range());
        QCOMPARE(screen->dateBar()->pillText(), QStringLiteral("All time"));
        QVERIFY(!screen->dateBar()->pillTinted());
        QVERIFY(!screen->dateBar()->clearButton());
        QCOMPARE(screen->rowCount(), 100);
    }

    // ---- the date filter ------------------------------------------------------------------

    // "Today" is the whole calendar day, whatever its length: 24 hours, 23 on the day the
    // clocks go forward, 25 on the day they go back.
    void todayIsTheWholeCalendarDay_data()
    {
        // The end is the first moment of the next day and is not part of the range. On the day the
        // clocks go forward the range is 23 x 3,600 = 82,800 seconds long; adding 24 hours to
        // midnight would run an hour into the next day.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("hours");
        QTest::newRow("an ordinary day") << paris(2026, 3, 3, 23, 59) << paris(2026, 3, 3, 0, 0)
                                         << paris(2026, 3, 4, 0, 0) << qint64(24);
        QTest::newRow("clocks go forward")
            << paris(2026, 3, 29, 23, 59) << paris(2026, 3, 29, 0, 0) << paris(2026, 3, 30, 0, 0) << qint64(23);
        QTest::newRow("clocks go back") << paris(2026, 10, 25, 23, 59) << paris(2026, 10, 25, 0, 0)
                                        << paris(2026, 10, 26, 0, 0) << qint64(25);
        QTest::newRow("just after midnight")
            << paris(2026, 10, 25, 0, 1) << paris(2026, 10, 25, 0, 0) << paris(2026, 10, 26, 0, 0) << qint64(25);
    }
    void todayIsTheWholeCalendarDay()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(qint64, hours);
        const TransactionsDateRange today = presetDateRange(TransactionsDatePreset::today, now);
        QCOMPARE(today.start, start);
        QCOMPARE(today.end, end);
        QCOMPARE(today.start.secsTo(today.end), hours * 3600);
        // The start belongs to the range and the end does not, so a sale at midnight falls in
        // exactly one day. With no range set, a time years away still passes.
        QVERIFY(matchesDateFilter(today, start));
        QVERIFY(matchesDateFilter(today, end.addSecs(-1)));
        QVERIFY(!matchesDateFilter(today, end));
        QVERIFY(!matchesDateFilter(today, start.addSecs(-1)));
        QVERIFY(matchesDateFilter(std::nullopt, end.addYears(5)));
    }

    // Except for yesterday, these presets end on the day of the given time, not at the end of the
    // week or month. The week starts on Monday, so Sunday 8 March still belongs to the week of the
    // 2nd.
    void presetsStartOnTheirCalendarDay_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        using P = TransactionsDatePreset;
        // 2 March 2026 is a Monday, 8 March a Sunday.
        QTest::newRow("this week on a Monday")
            << int(P::thisWeek) << paris(2026, 3, 2, 10, 0) << QDate(2026, 3, 2) << QDate(2026, 3, 2);
        QTest::newRow("this week on a Sunday")
            << int(P::thisWeek) << paris(2026, 3, 8, 23, 59) << QDate(2026, 3, 2) << QDate(2026, 3, 8);
        QTest::newRow("this week across the clock change")
            << int(P::thisWeek) << paris(2026, 3, 29, 12, 0) << QDate(2026, 3, 23) << QDate(2026, 3, 29);
        // Today counts as one of the thirty, so on 30 March the range starts on the 1st.
        QTest::newRow("last 30 days on 30 March")
            << int(P::last30Days) << paris(2026, 3, 30, 9, 0) << QDate(2026, 3, 1) << QDate(2026, 3, 30);
        // Taking 24 hours off 00:30 on 30 March would give 23:30 on the 28th, because the 29th had
        // only 23 hours. Counting in calendar days gives the 29th.
        QTest::newRow("yesterday after the clock change")
            << int(P::yesterday) << paris(2026, 3, 30, 0, 30) << QDate(2026, 3, 29) << QDate(2026, 3, 29);
        QTest::newRow("this month") << int(P::thisMonth) << paris(2026, 2, 28, 18, 0) << QDate(2026, 2, 1)
                                    << QDate(2026, 2, 28);
    }
    void presetsStartOnTheirCalendarDay()
    {
        QFETCH(int, preset);
        QFETCH(QDateTime, now);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const TransactionsDateRange range = presetDateRange(TransactionsDatePreset(preset), now);
        // The last day is the last one inside the range, while the stored end is the midnight
        // after it, as the checks below compare.
        QCOMPARE(range.firstDay(), first);
        QCOMPARE(range.lastDay(), last);
        QCOMPARE(range.start, first.startOfDay(QTimeZone("Europe/Paris")));
        QCOMPARE(range.end, last.addDays(1).startOfDay(QTimeZone("Europe/Paris")));
    }

    // A date has to exist and have a four-digit year. The order of the two is judged on valid
    // dates, and equal dates are accepted as a range of one day.
    void typedDatesAreChecked_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("error"); // -1: accepted
        QTest::newRow("31 February") << "31/02/2026"
                                     << "05/03/2026" << int(TypedRangeError::invalidDates);
        QTest::newRow("two-digit year") << "01/03/26"
                                        << "05/03/2026" << int(TypedRangeError::invalidDates);
        QTest::newRow("empty") << ""
                               << "05/03/2026" << int(TypedRangeError::invalidDates);
        QTest::newRow("end before start") << "05/03/2026"
                                          << "04/03/2026" << int(TypedRangeError::endBeforeStart);
        QTest::newRow("one day") << "05/03/2026"
                                 << "05/03/2026" << -1;
        QTest::newRow("a range") << "01/03/2026"
                                 << "05/03/2026" << -1;
    }
    void typedDatesAreChecked()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, error);
        // The result is either an error or a range, so the expected error is checked first and the
        // test ends there.
        const auto typed = typedDateRange(from, to);
        if (error >= 0) {
            QVERIFY(std::holds_alternative<TypedRangeError>(typed));
            QCOMPARE(int(std::get<TypedRangeError>(typed)), error);
            return;
        }
        const auto range = std::get<TransactionsDateRange>(typed);
        QCOMPARE(range.firstDay(), parseDdMmYyyy(from)->date());
        QCOMPARE(range.lastDay(), parseDdMmYyyy(to)->date());
        // Typed dates begin at midnight in the machine's own zone, unlike the preset tests, which
        // carry a zone with the given time.
        QCOMPARE(range.start, parseDdMmYyyy(from)->date().startOfDay());
    }

    // The pill and its sheets, pressed and typed as a user does.
    void thePillOpensThePresetsAndTheTypedRange()
    {
        // A minute before midnight, with one sale at 00:00 today and one at 00:00 tomorrow, puts
        // both edges of the day to the test.
        m_now = QDateTime(QDate(2026, 3, 5), QTime(23, 59));
        addSaleRow(QStringLiteral("today"), QDateTime(QDate(2026, 3, 5), QTime(0, 0)), 1000);
        addSaleRow(QStringLiteral("tomorrow"), QDateTime(QDate(2026, 3, 6), QTime(0, 0)), 1000);
        addSaleRow(QStringLiteral("monday"), QDateTime(QDate(2026, 3, 2), QTime(9, 0)), 1000);
        addSaleRow(QStringLiteral("february"), QDateTime(QDate(2026, 2, 20), QTime(9, 0)), 1000);
        QList<KivoHapticKind> haptics;
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });
        auto *screen = open();
        QTRY_COMPARE(screen->rowCount(), 4);
        QCOMPARE(screen->dateBar()->pillText(), QStringLiteral("All time"));

        // "Today" at 23:59: the sale at 00:00 today, not the one at 00:00 tomorrow.
        click(screen->dateBar()->pill());
        QCOMPARE(haptics.value(0), KivoHapticKind::selectionClick);
        // The handler refers to a list local to this test, so it is taken off as soon as the one
        // press has been checked.
        KivoHaptics::setHandler({});
        TransactionsPresetSheet *presets = nullptr;
        QTRY_VERIFY((presets = openSheetOf<TransactionsPresetSheet>(screen)));
        click(presets->row(TransactionsDatePreset::today));
        QTRY_VERIFY(screen->range());
        QCOMPARE(screen->rowCount(), 1);
        QCOMPARE(idAt(screen, 0), QStringLiteral("today"));
        QCOMPARE(screen->dateBar()->pillText(), QStringLiteral("Mar 5"));
        QVERIFY(screen->dateBar()->pillTinted());

        // "This week": Monday 2 March to today.
        click(screen->dateBar()->pill());
        QTRY_VERIFY((presets = openSheetOf<TransactionsPresetSheet>(screen)));
        click(presets->row(TransactionsDatePreset::thisWeek));
        // The week holds the sale of Monday the 2nd and the one of today; tomorrow's lies after
        // the range and February's before it.
        QTRY_COMPARE(screen->rowCount(), 2);

        // "Custom range…": the typed sheet, filled with the range in force.
        click(screen->dateBar()->pill());
        QTRY_VERIFY((presets = openSheetOf<TransactionsPresetSheet>(screen)));
        click(presets->customRow());
        TransactionsTypedRangeSheet *typed = nullptr;
        QTRY_VERIFY((typed = openSheetOf<TransactionsTypedRangeSheet>(screen)));
        // The fields show the first and last day of the range in force. The last one reads 5
        // March, not the midnight of the 6th at which the range ends.
        QCOMPARE(typed->fromField()->text(), QStringLiteral("02/03/2026"));
        QCOMPARE(typed->toField()->text(), QStringLiteral("05/03/2026"));
        QVERIFY(!typed->errorShown());
        // 31 February: the invalid-dates message, the sheet stays.
        typed->fromField()->setFocus();
        typed->fromField()->selectAll();
        // Eight digits are typed and the field puts in the slashes itself: 31022026 becomes
        // 31/02/2026.
        QTest::keyClicks(typed->fromField(), QStringLiteral("31022026"));
        QCOMPARE(typed->fromField()->text(), QStringLiteral("31/02/2026"));
        click(typed->applyButton());
        QVERIFY(typed->errorShown());
        QCOMPARE(typed->errorText(), QStringLiteral("Enter valid dates as DD/MM/YYYY."));
        // It is still the same sheet, so the user can correct the date without starting again.
        QCOMPARE(openSheetOf<TransactionsTypedRangeSheet>(screen), typed);
        // An end before the start: its own message.
        typed->fromField()->selectAll();
        // The second field still holds 5 March, so a start on the 6th makes both dates valid but
        // in the wrong order.
        QTest::keyClicks(typed->fromField(), QStringLiteral("06032026"));
        click(typed->applyButton());
        QCOMPARE(typed->errorText(), QStringLiteral("The end date can't be before the start date."));
        // 1 to 5 March.
        typed->fromField()->selectAll();
        QTest::keyClicks(typed->fromField(), QStringLiteral("01032026"));
        // The Return key in the field applies the range just as the button does.
        QTest::keyClick(typed->fromField(), Qt::Key_Return);
        // Two days of the same month are written with the month once. Like this week, the range
        // from the 1st holds the sales of the 2nd and of the 5th.
        QTRY_COMPARE(screen->dateBar()->pillText(), QStringLiteral("Mar 1 \u2013 5"));
        QCOMPARE(screen->rowCount(), 2);
        QCOMPARE(screen->range()->firstDay(), QDate(2026, 3, 1));
        QCOMPARE(screen->range()->lastDay(), QDate(2026, 3, 5));

        // Reopened, the typed sheet shows both days.
        auto again = screen->pickCustomRange();
        QTRY_VERIFY((typed = openSheetOf<TransactionsTypedRangeSheet>(screen)));
        QCOMPARE(typed->fromField()->text(), QStringLiteral("01/03/2026"));
        QCOMPARE(typed->toField()->text(), QStringLiteral("05/03/2026"));
        // Dismissed: the filter stays as it was.
        typed->reject();
        // The call for a custom range ends once its sheet is gone. Awaiting it makes sure the
        // dismissal has been dealt with before the range is read.
        awaitTask(std::move(again));
        QCOMPARE(screen->range()->firstDay(), QDate(2026, 3, 1));
    }

    // The pill is as wide as its icon and its text in the weight it is drawn in, at the window
    // size of a laptop (French texts are the longest).
    void theDatePillFitsItsText_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<QString>("text");
        QTest::newRow("all time") << false << QStringLiteral("Toutes les dates");
        QTest::newRow("a range") << true << QStringLiteral("1 \u2013 28 févr.");
    }
    void theDatePillFitsItsText()
    {
        QFETCH(bool, ranged);
        QFETCH(QString, text);
        m_now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
        addSaleRow(QStringLiteral("a"), QDateTime(QDate(2026, 2, 20), QTime(9, 0)), 1000);
        auto *screen = open(storeModel(), true, {1280, 800});
        QTRY_COMPARE(screen->rowCount(), 1);
        if (ranged)
            screen->setRange(QDateTime(QDate(2026, 2, 1), QTime(0, 0)), QDateTime(QDate(2026, 2, 28), QTime(0, 0)));
        QTRY_COMPARE(screen->dateBar()->pillText(), text);
        QVERIFY(waitAtRest(m_window.get()));
        // The pill has a single direct child, and that is the widget that draws the icon and the
        // text; its width is the one that matters.
        const QList<QWidget *> inside = screen->dateBar()->pill()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(inside.size(), 1);
        const QWidget *drawn = inside.first();
        QFont bold = drawn->font();
        // Text in this weight is wider than in a regular one, so measuring with an unchanged font
        // could pass a pill that cuts its text.
        bold.setWeight(QFont::DemiBold);
        // The padding, the icon and its gap before the text; the padding after it.
        const int needed = 12 + 18 + 8 + QFontMetrics(bold).horizontalAdvance(text) + 12;
        // The fixed parts add up to 50, so the pill has to be at least the width of the text plus
        // 50. The message gives both widths when it is not.
        QVERIFY2(drawn->width() >= needed,
                 qPrintable(QStringLiteral("%1 wide, %2 needed").arg(drawn->width()).arg(needed)));
        // A pill that is wide enough but runs past the edge of its bar would still be cut, so its
        // right edge is checked as well.
        QVERIFY(screen->dateBar()->pill()->geometry().right() < screen->dateBar()->width());
    }

    // The calendar: from 1 January five years back to today, opened on the range in force.
    void theCalendarPicksARange()
    {
        m_now = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
        addSaleRow(QStringLiteral("a"), QDateTime(QDate(2026, 2, 20), QTime(9, 0)), 1000);
        addSaleRow(QStringLiteral("b"), QDateTime(QDate(2026, 3, 4), QTime(9, 0)), 1000);
        auto *screen = open();
        QTRY_COMPARE(screen->rowCount(), 2);
        screen->setRange(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        // The task runs through both sheets, the typed one and the calendar opened from it, and is
        // awaited once a range has been saved.
        auto task = screen->pickCustomRange();
        TransactionsTypedRangeSheet *typed = nullptr;
        QTRY_VERIFY((typed = openSheetOf<TransactionsTypedRangeSheet>(screen)));
        click(typed->calendarButton());
        KivoDateRangePicker *picker = nullptr;
        QTRY_VERIFY((picker = openSheetOf<KivoDateRangePicker>(screen)));
        // Five years back from 2026 is 2021, and the calendar starts on the first day of that
        // year, not on 5 March.
        QCOMPARE(picker->calendar()->minimumDate(), QDate(2021, 1, 1));
        QCOMPARE(picker->calendar()->maximumDate(), QDate(2026, 3, 5));
        QCOMPARE(picker->firstDay(), QDate(2026, 3, 1));
        QCOMPARE(picker->lastDay(), QDate(2026, 3, 5));
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("dateRangeHelp"))->text(),
                 QStringLiteral("Filter transactions by date"));
        // A day after today cannot be picked.
        picker->pick(QDate(2026, 3, 6));
        // The refused pick does not disturb the range already chosen.
        QCOMPARE(picker->firstDay(), QDate(2026, 3, 1));
        // With a full range in place, the first pick starts a new one and the second closes it, so
        // two picks give 15 to 28 February.
        picker->pick(QDate(2026, 2, 15));
        picker->pick(QDate(2026, 2, 28));
        QCOMPARE(picker->rangeText(), QStringLiteral("Feb 15 \u2013 28"));
        click(picker->saveButton());
        awaitTask(std::move(task));
        QCOMPARE(screen->range()->firstDay(), QDate(2026, 2, 15));
        QCOMPARE(screen->range()->lastDay(), QDate(2026, 2, 28));
        // The sale of 20 February lies inside the new range and the one of 4 March outside.
        QCOMPARE(screen->rowCount(), 1);
    }

    // ---- refunds --------------------------------------------------------------------------

    void theRefundIdNamesTheTimeAndTheSale_data()
    {
        // The id joins the time in microseconds with what is left of the sale's id after its first
        // six characters: 0123456789 gives 6789. An id of six characters or fewer leaves nothing,
        // and the underscore still ends the refund's id.
        QTest::addColumn<QString>("saleId");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("id");
        QTest::newRow("ten characters") << "0123456789" << qint64(1'700'000'000'000'000)
                                        << "refund_1700000000000000_6789";
        QTest::newRow("six characters") << "abcdef" << qint64(1'700'000'000'000'000) << "refund_1700000000000000_";
        QTest::newRow("three characters") << "abc" << qint64(5) << "refund_5_";
        QTest::newRow("uuid") << "1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed" << qint64(1'700'000'000'123'456)
                              << "refund_1700000000123456_cd-bbfd-4b2d-9b5d-ab8dfbbd4bed";
    }
    void theRefundIdNamesTheTimeAndTheSale()
    {
        QFETCH(QString, saleId);
        QFETCH(qint64, micros);
        QFETCH(QString, id);
        QCOMPARE(SaleRefundService::refundId(micros, saleId), id);
    }

    // One refund writes its row, the stock back (one movement for the tracked product, none for
    // the service), the piece back in stock, the credits settled and the debt lowered, and the
    // upload row, all at once; a second refund writes nothing.
    void aRefundWritesEverythingOnceInOneGo()
    {
        // The phone starts at 0, and its one piece comes in through the intake below, which gives
        // it an id that can be sold and followed back into stock.
        addProduct(QStringLiteral("phone"), 90000, 0);
        ProductUnitRepository::Intake intake;
        intake.productId = QStringLiteral("phone");
        intake.storeId = kStore;
        intake.imei = QStringLiteral("356938035643809");
        intake.costPrice = 60000;
        intake.sellingPrice = 90000;
        const ProductUnit unit = m_units->intake(intake);
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)), QStringLiteral("Awa"), unit.id);
        QCOMPARE(quantityOf(QStringLiteral("rice")), 18);
        QCOMPARE(m_units->byId(unit.id)->status, UnitStatus::sold);
        RawSql(*m_db).insertMap("customers_table", {{"id", "c1"},
                                                    {"store_id", kStore},
                                                    {"name", "Awa"},
                                                    {"phone", "677000000"},
                                                    {"total_debt", 15000},
                                                    {"created_at", 1},
                                                    {"updated_at", 1}});
        // The credit is tied to the sale by its id. It was 12,000 and 9,000 of it is still open,
        // so the refund should take 9,000 off the customer's debt of 15,000, not the original
        // amount.
        RawSql(*m_db).insertMap("credit_transactions_table", {{"id", "cr1"},
                                                              {"store_id", kStore},
                                                              {"customer_id", "c1"},
                                                              {"original_amount", 12000},
                                                              {"remaining_balance", 9000},
                                                              {"status", "partial"},
                                                              {"sync_status", "synced"},
                                                              {"credit_date", 1},
                                                              {"updated_at", 1},
                                                              {"sale_id", sale.id}});

        SaleRefundService::Request request;
        request.sale = sale;
        request.storeId = kStore;
        request.storeName = QStringLiteral("Chez Awa");
        request.reason = QStringLiteral("  broken screen ");
        // A fixed time in milliseconds makes the refund's id predictable; the id carries it in
        // microseconds, with three more zeros.
        request.refundedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        const SaleRefundService::Result result = m_refunds->refund(request);
        QVERIFY(result.refunded);
        QCOMPARE(result.refundId, QStringLiteral("refund_1700000000000000_") + sale.id.mid(6));
        // The spaces around the reason are taken off before it is stored, sent and reported back.
        QCOMPARE(result.reason, std::optional<QString>(QStringLiteral("broken screen")));

        const auto row = RawSql(*m_db).selectOne(QStringLiteral("SELECT * FROM sale_refunds_table"));
        QCOMPARE(row->value("id").toString(), result.refundId);
        QCOMPARE(row->value("sale_id").toString(), sale.id);
        QCOMPARE(row->value("store_id").toString(), kStore);
        // The refund is for the whole sale: 10,000 for the rice, 1,000 for the delivery and 90,000
        // for the phone.
        QCOMPARE(row->value("amount").toLongLong(), sale.grandTotal);
        QCOMPARE(row->value("reason").toString(), QStringLiteral("broken screen"));
        QCOMPARE(row->value("restock").toLongLong(), 1);
        QCOMPARE(row->value("is_full_refund").toLongLong(), 1);
        QCOMPARE(row->value("sync_status").toString(), QStringLiteral("pending_create"));
        QCOMPARE(row->value("refunded_at").toLongLong(), 1'700'000'000'000);
        QVERIFY(row->value("refunded_by_employee_id").isNull());

        // Stock: +2 rice under one movement; nothing for the service; the phone back in stock.
        QCOMPARE(quantityOf(QStringLiteral("rice")), 20);
        // One movement for the rice and one for the phone; the delivery has no stock to give back.
        // Their ids are built from the sale and the product, so each can be looked up by name.
        QCOMPARE(count("SELECT COUNT(*) AS n FROM stock_movements WHERE reason = 'refund'"), 2);
        QCOMPARE(count("SELECT delta AS n FROM stock_movements WHERE id = ?", {"refund_" + sale.id + "_rice"}), 2);
        QCOMPARE(count("SELECT delta AS n FROM stock_movements WHERE id = ?", {"refund_" + sale.id + "_phone"}), 1);
        QCOMPARE(m_units->byId(unit.id)->status, UnitStatus::inStock);

        // Credits settled, the customer owes 9,000 less.
        const auto credit =
            RawSql(*m_db).selectOne(QStringLiteral("SELECT * FROM credit_transactions_table WHERE id = 'cr1'"));
        QCOMPARE(credit->value("status").toString(), QStringLiteral("settled"));
        QCOMPARE(credit->value("remaining_balance").toLongLong(), 0);
        // 15,000 less the 9,000 still open leaves 6,000.
        QCOMPARE(count("SELECT total_debt AS n FROM customers_table WHERE id = 'c1'"), 6000);

        // The upload row.
        const auto queued = RawSql(*m_db).selectOne(
            QStringLiteral("SELECT * FROM sync_queue WHERE entity_type = 'refund' AND local_id = ?"),
            {result.refundId});
        // The row is searched by the id the refund returned, so the upload and the stored refund
        // are shown to be the same one.
        QVERIFY(queued);
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("refund"));
        QCOMPARE(queued->value("operation").toString(), QStringLiteral("create"));
        QCOMPARE(queued->value("local_id").toString(), result.refundId);
        QCOMPARE(queued->value("status").toString(), QStringLiteral("pending"));
        const QJsonObject payload = QJsonDocument::fromJson(queued->value("payload").toString().toUtf8()).object();
        QCOMPARE(payload.value("saleId").toString(), sale.id);
        QCOMPARE(payload.value("reason").toString(), QStringLiteral("broken screen"));
        QCOMPARE(payload.value("restock").toBool(), true);
        const QString at = payload.value("refundedAt").toString();
        // A time text without a zone is read as local time, so it gives back the original moment
        // even though the text does not name a zone.
        QCOMPARE(QDateTime::fromString(at, Qt::ISODateWithMs), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
        QVERIFY2(!at.endsWith('Z') && !at.contains('+'), qPrintable(at)); // local time, no zone

        // A second refund: nothing more.
        const qint64 movements = count("SELECT COUNT(*) AS n FROM stock_movements");
        const qint64 queue = count("SELECT COUNT(*) AS n FROM sync_queue");
        // A later time would give the second refund another id. It is refused because the sale
        // already has a refund, not because two ids clash.
        request.refundedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000);
        // The second call reports that nothing was refunded instead of throwing, and the counts
        // taken before it stay the same.
        QVERIFY(!m_refunds->refund(request).refunded);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM sale_refunds_table"), 1);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM stock_movements"), movements);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM sync_queue"), queue);
        QCOMPARE(quantityOf(QStringLiteral("rice")), 20);
    }

    // Without restock the stock and the pieces stay sold, but the credits are still settled;
    // a reason of spaces is stored and sent as none.
    void withoutRestockOnlyTheMoneyGoesBack()
    {
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        // A credit that nobody has paid off yet and that has not been uploaded either; it has to
        // be settled all the same.
        RawSql(*m_db).insertMap("credit_transactions_table", {{"id", "cr1"},
                                                              {"store_id", kStore},
                                                              {"customer_id", "c1"},
                                                              {"original_amount", 5000},
                                                              {"remaining_balance", 5000},
                                                              {"status", "outstanding"},
                                                              {"sync_status", "pending_create"},
                                                              {"credit_date", 1},
                                                              {"updated_at", 1},
                                                              {"sale_id", sale.id}});
        SaleRefundService::Request request;
        request.sale = sale;
        request.storeId = kStore;
        request.reason = QStringLiteral("   ");
        request.restock = false;
        const auto result = m_refunds->refund(request);
        QVERIFY(result.refunded);
        // The two pieces sold stay off the shelf: 20 - 2 = 18.
        QCOMPARE(quantityOf(QStringLiteral("rice")), 18);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM stock_movements WHERE reason = 'refund'"), 0);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM credit_transactions_table WHERE status = 'settled'"), 1);
        QVERIFY(
            RawSql(*m_db).selectOne(QStringLiteral("SELECT reason FROM sale_refunds_table"))->value("reason").isNull());
        const auto queued =
            RawSql(*m_db).selectOne(QStringLiteral("SELECT payload FROM sync_queue WHERE entity_type = 'refund'"));
        const QJsonObject payload = QJsonDocument::fromJson(queued->value("payload").toString().toUtf8()).object();
        // The key is in the payload with a null value. Were it left out, the lookup would give an
        // undefined value, for which isNull() is false.
        QVERIFY(payload.value("reason").isNull());
        QCOMPARE(payload.value("restock").toBool(), false);
    }

    // A failure part-way leaves nothing: no refund row, no stock, credits as they were.
    void aFailedRefundLeavesNothingBehind()
    {
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        // The trigger stops just the refund's upload row and lets other rows in, so the failure
        // comes from inside the refund and not from its preparation.
        RawSql(*m_db).execute(
            QStringLiteral("CREATE TRIGGER refuse_refund_upload BEFORE INSERT ON sync_queue "
                           "WHEN NEW.entity_type = 'refund' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        SaleRefundService::Request request;
        request.sale = sale;
        request.storeId = kStore;
        // The error reaches the caller as an exception, unlike a repeated refund, which returns
        // normally.
        QVERIFY_THROWS_EXCEPTION(std::exception, m_refunds->refund(request));
        // The refund record, the stock and the upload row stand or fall together. With the upload
        // row refused, the sale counts as not refunded and can be refunded later.
        QCOMPARE(count("SELECT COUNT(*) AS n FROM sale_refunds_table"), 0);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM stock_movements WHERE reason = 'refund'"), 0);
        QCOMPARE(quantityOf(QStringLiteral("rice")), 18);
        QVERIFY(!m_refunds->isRefunded(sale.id));
    }

    // The control follows the right to refund; without a current store nothing gated shows.
    void theRefundControlNeedsTheRight_data()
    {
        // An owner needs no settings, and a salesperson has just the rights that are set. The last
        // row shows that a flag alone is not enough: a role that is not known gets neither
        // control, although its settings allow refunds.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<bool>("refund");
        QTest::addColumn<bool>("invoice");
        QTest::newRow("owner") << "owner" << QJsonObject{} << true << true;
        QTest::newRow("salesperson without rights") << "salesperson" << QJsonObject{} << false << false;
        QTest::newRow("salesperson, refund only")
            << "salesperson" << QJsonObject{{"can_refund", true}} << true << false;
        QTest::newRow("salesperson, invoice only")
            << "salesperson" << QJsonObject{{"can_invoice", true}, {"can_refund", false}} << false << true;
        QTest::newRow("unknown role") << "manager" << QJsonObject{{"can_refund", true}} << false << false;
    }
    void theRefundControlNeedsTheRight()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, settings);
        QFETCH(bool, refund);
        QFETCH(bool, invoice);
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        auto *screen = open(storeModel(role, settings));
        QTRY_VERIFY(saleRow(screen, sale.id));
        pressRow(screen, sale.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        // A control the user has no right to is not there at all, rather than shown disabled, so
        // its pointer is null.
        QCOMPARE(bool(sheet->refundControl()), refund);
        QCOMPARE(bool(sheet->shareInvoiceButton()), invoice);
        // The receipt is within reach for each of these roles, since it is not tied to either
        // right.
        QVERIFY(sheet->shareReceiptButton());
        if (!invoice) {
            // Even when asked directly, no invoice is produced.
            awaitTask(screen->shareInvoiceForSale(sale, storeModel(role, settings)));
            QVERIFY(m_output.presented.isEmpty());
        }
    }

    void theSaleSheetKeepsItsActionsWithinReach_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("English, 800x600") << false;
        QTest::newRow("French, 800x600") << true;
    }

    // On a small window the sale's sheet scrolls: "Share Receipt", "Share Invoice" and the
    // refund are all within reach, by scrolling and by Tab, which brings each into view.
    void theSaleSheetKeepsItsActionsWithinReach()
    {
        QFETCH(bool, french);
        // A sale of many lines: its list takes the most room the sheet gives it.
        const LocalSale sale =
            sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)), QStringLiteral("Awa N."), std::nullopt, 10);
        auto *screen = open(storeModel(), french, QSize(800, 600));
        // Keyboard focus works in an active window, and the Tab keys further down depend on it.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(saleRow(screen, sale.id));
        pressRow(screen, sale.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QTRY_VERIFY(sheet->linesLoaded());
        // The sheet slides in; measured before it has arrived, its buttons would be in other
        // places.
        QTRY_COMPARE(sheet->sheet()->progress(), 1.0);
        QVERIFY(waitAtRest(m_window.get()));
        QVERIFY(sheet->refundControl() && sheet->shareInvoiceButton());
        const QDir dir(QCoreApplication::applicationDirPath());
        dir.mkpath(QStringLiteral("screenshots"));
        QVERIFY(m_window->grab().save(
            dir.filePath(QStringLiteral("screenshots/sale-sheet-800x600-%1.png").arg(french ? "fr" : "en"))));
        // Laid out at the height it asks for (its list not squeezed away); the sheet scrolls it.
        const QWidgetItem asked(sheet);
        // The sheet's layout is asked how high it needs to be at its present width. A lower height
        // would mean that the list of lines had been squeezed instead of scrolled.
        QVERIFY2(
            sheet->height() >= asked.heightForWidth(sheet->width()),
            qPrintable(
                QStringLiteral("%1 high, asks %2").arg(sheet->height()).arg(asked.heightForWidth(sheet->width()))));
        const QStringList faults = layoutchecks::unreachableButtons(sheet->sheet());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Tab reaches the refund, and it then shows inside the sheet.
        auto *refund = sheet->refundControl()->findChild<KivoButton *>();
        QVERIFY(refund);
        // The number of Tabs is limited, so an order that never reaches the button ends in a
        // failed check instead of an endless loop.
        for (int i = 0; i < 12 && QApplication::focusWidget() != refund; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), refund);
        // The button and the sheet's panel are both brought into the window's coordinates, the
        // only way their rectangles can be compared.
        const QRect shown(refund->mapTo(m_window.get(), QPoint(0, 0)), refund->size());
        QWidget *panel = sheet->sheet()->panel();
        QVERIFY2(QRect(panel->mapTo(m_window.get(), QPoint(0, 0)), panel->size()).contains(shown),
                 "the refund shows inside the sheet once Tab reached it");
        QVERIFY(m_window->rect().contains(shown));
        QVERIFY(m_window->grab().save(
            dir.filePath(QStringLiteral("screenshots/sale-sheet-800x600-%1-refund.png").arg(french ? "fr" : "en"))));
    }

    // The sale sheet: heading, lines, totals; then the refund as the user does it, the row
    // tagged, and the credit note handed out.
    void aSaleIsRefundedFromItsSheet()
    {
        // The checks on the printed words need this tool, so without it the test is skipped, not
        // failed.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)));
        auto *screen = open();
        QTRY_VERIFY(saleRow(screen, sale.id));
        QSignalSpy rebuilt(screen, &TransactionsScreen::rowsRebuilt);
        pressRow(screen, sale.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QCOMPARE(sheet->headingText(), QStringLiteral("Receipt #") + sale.id.right(12));
        QTRY_VERIFY(sheet->linesLoaded());
        QCOMPARE(sheet->lines().size(), 2);
        // Items counts pieces, not lines: two bags of rice and one delivery make 3, although the
        // sheet lists two lines.
        const QList<QPair<QString, QString>> summary{
            {"Items", "3"}, {"Subtotal", "11,000 FCFA"}, {"Grand Total", "11,000 FCFA"}};
        QCOMPARE(sheet->summary(), summary);
        SaleRefundControl *control = sheet->refundControl();
        QCOMPARE(control->state(), SaleRefundControl::State::available);
        QCOMPARE(control->button()->label(), QStringLiteral("Refund this sale"));

        click(control->button());
        RefundConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = refundDialog()) && dialog->isVisible());
        QCOMPARE(
            dialog->message(),
            QStringLiteral("11,000 FCFA will be reversed. Inventory will be restocked if you keep the toggle on."));
        // Restocking is on unless the user turns it off, which is why the rice is back at 20 at
        // the end of this test.
        QVERIFY(dialog->restockSwitch()->isChecked());
        QCOMPARE(dialog->reasonField()->maxLength(), 120);
        dialog->reasonField()->setFocus();
        QTest::keyClicks(dialog->reasonField(), QStringLiteral("Wrong size"));
        // Wrong size has ten characters, and the counter follows the typing against the limit of
        // 120.
        QCOMPARE(dialog->counter()->text(), QStringLiteral("10/120"));
        click(dialog->refundButton());

        // A confirmed refund closes the sale's sheet by itself; the message then appears over the
        // list.
        QTRY_VERIFY(!openSheetOf<SaleDetailsSheet>(screen));
        QTRY_VERIFY(KivoSnackBarHost::of(m_window.get())->current());
        QCOMPARE(KivoSnackBarHost::of(m_window.get())->current()->message(), QStringLiteral("Sale refunded."));
        QVERIFY(m_refunds->isRefunded(sale.id));
        QCOMPARE(quantityOf(QStringLiteral("rice")), 20);
        QTRY_VERIFY(saleRow(screen, sale.id) && saleRow(screen, sale.id)->refunded);

        // The credit note, handed out on its own: "CREDIT NOTE", the amount, the reason, the
        // city only and no customer.
        QTRY_COMPARE(m_output.presented.size(), 1);
        const auto &[pdf, name] = m_output.presented.first();
        QVERIFY2(name.startsWith(QStringLiteral("kivo_refund_KIVO-")) && name.endsWith(QStringLiteral(".pdf")),
                 qPrintable(name));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("CREDIT NOTE")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("REFUND-KIVO-")));
        // The amount is printed with a minus sign, as money going back.
        QVERIFY(text.contains(QStringLiteral("- 11,000 FCFA")));
        QVERIFY(text.contains(QStringLiteral("Wrong size")));
        QVERIFY(text.contains(QStringLiteral("Douala")));
        // The address, which the store has, and the customer's name, which the sale has, are both
        // left off this paper.
        QVERIFY(!text.contains(QStringLiteral("Akwa")));
        QVERIFY(!text.contains(QStringLiteral("Awa N.")));
        QVERIFY(text.contains(QStringLiteral("MTN MOBILE MONEY"), Qt::CaseInsensitive)); // the real method

        // Opened again, the sheet says it was refunded.
        pressRow(screen, sale.id);
        // The pointer is fetched again, because the sheet opened now is not the one closed by the
        // refund.
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QCOMPARE(sheet->refundControl()->state(), SaleRefundControl::State::refunded);
        QCOMPARE(sheet->refundControl()->button()->label(), QStringLiteral("Already refunded"));
        QVERIFY(!sheet->refundControl()->button()->isEnabled());
    }

    // A control shown before another refund of the sale was stored finds it refunded and writes
    // nothing; cancelling the dialog writes nothing either.
    void aSecondRefundFromAnOpenSheetDoesNothing()
    {
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        auto *screen = open();
        QTRY_VERIFY(saleRow(screen, sale.id));
        pressRow(screen, sale.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        SaleRefundControl *control = sheet->refundControl();

        click(control->button());
        RefundConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = refundDialog()) && dialog->isVisible());
        click(dialog->cancelButton());
        QTRY_VERIFY(!refundDialog());
        QVERIFY(!m_refunds->isRefunded(sale.id));
        // Cancelling closes the dialog alone; the sheet underneath stays open with its control.
        QVERIFY(openSheetOf<SaleDetailsSheet>(screen));

        // Another screen refunds it meanwhile.
        SaleRefundService::Request request;
        request.sale = sale;
        request.storeId = kStore;
        // The refund goes straight to the service, past the open sheet, whose control can still be
        // pressed below.
        QVERIFY(m_refunds->refund(request).refunded);
        const qint64 queue = count("SELECT COUNT(*) AS n FROM sync_queue");
        QSignalSpy finished(screen, &TransactionsScreen::refundFinished);
        click(control->button());
        QTRY_VERIFY((dialog = refundDialog()) && dialog->isVisible());
        click(dialog->refundButton());
        QTRY_COMPARE(finished.size(), 1);
        // The second value of the signal tells whether this attempt wrote a refund; here it did
        // not.
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM sale_refunds_table"), 1);
        QCOMPARE(count("SELECT COUNT(*) AS n FROM sync_queue"), queue);
        QCOMPARE(quantityOf(QStringLiteral("rice")), 20);
        QTRY_VERIFY(!openSheetOf<SaleDetailsSheet>(screen));
        // What the refund queued has run and no request is under way.
        QVERIFY(waitRequestsSettled());
        QVERIFY(m_output.presented.isEmpty()); // no second credit note
    }

    // ---- documents of past sales ----------------------------------------------------------

    // The same sale printed twice: two documents, one receipt number, the one its first
    // receipt took, kept with the sale and shown on its row; the next sale takes the next
    // number. A second request while one is in progress, for any sale, is dropped.
    void aSaleKeepsItsFirstReceiptNumberOneAtATime()
    {
        const LocalSale first = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        const LocalSale second = sellRice(QDateTime(QDate(2026, 3, 3), QTime(10, 0)));
        auto *screen = open();
        QTRY_VERIFY(saleRow(screen, first.id) && saleRow(screen, second.id));
        // A sale has no printed number until its first receipt is made; until then its row goes by
        // the end of its id.
        QVERIFY(saleRow(screen, first.id)->printedNumber.isEmpty());
        QSignalSpy shared(screen, &TransactionsScreen::receiptShared);
        pressRow(screen, first.id, true);
        QTRY_COMPARE(shared.size(), 1);
        // The first copy is asked for by the row's button and the second by the call itself; both
        // end in the same number and the same file name.
        awaitTask(screen->shareReceiptForSale(first, storeModel()));
        QCOMPARE(shared.size(), 2);
        const QString number = shared[0].at(0).toString();
        QVERIFY2(number.startsWith(QStringLiteral("KIVO-")) && number.endsWith(QStringLiteral("-0001")),
                 qPrintable(number));
        QCOMPARE(shared[1].at(0).toString(), number);
        QCOMPARE(m_output.presented[0].second, "kivo_receipt_" + number + ".pdf");
        QCOMPARE(m_output.presented[1].second, "kivo_receipt_" + number + ".pdf");
        QVERIFY(pdfText(m_output.presented[1].first).contains(number));
        // The number is stored with the sale, which is how the second copy finds it instead of
        // taking a new one.
        QCOMPARE(m_db->sales().saleReceiptNumber(first.id), std::optional<QString>(number));
        QTRY_VERIFY(saleRow(screen, first.id) && saleRow(screen, first.id)->printedNumber == number);
        awaitTask(screen->shareReceiptForSale(second, storeModel()));
        QCOMPARE(shared.size(), 3);
        // The two copies of the first sale used up one number, so the second sale gets 0002, not
        // 0003.
        QVERIFY(shared[2].at(0).toString().endsWith(QStringLiteral("-0002")));
        m_output.presented.clear();

        // While one receipt is held at the hand-off, the row shows the ring and other presses
        // are dropped.
        m_output.setGateOpen(false);
        pressRow(screen, first.id, true);
        // The document has been built and waits at the gate. The sale counts as being shared until
        // the hand-over ends, not just until the file is ready.
        QTRY_COMPARE(screen->sharingReceiptSaleId(), std::optional<QString>(first.id));
        QTRY_VERIFY(saleRow(screen, first.id) && saleRow(screen, first.id)->sharing);
        QVERIFY(screen->listView()->ringTurning());
        pressRow(screen, second.id, true);
        // The call returns although the gate is closed, because the request is dropped before it
        // makes a document. Had it been accepted, this wait would last until the gate opened.
        awaitTask(screen->shareReceiptForSale(second, storeModel()));
        m_output.setGateOpen(true);
        // Three receipts were shared before and the held one makes four; the two requests made
        // meanwhile add nothing.
        QTRY_COMPARE(shared.size(), 4);
        QTRY_VERIFY(!screen->sharingReceiptSaleId());
        // What the sharing queued has run: a second document would be presented by now.
        QVERIFY(waitQueuedRun());
        // The list was emptied before the gate was closed, so this one document is the held one.
        QCOMPARE(m_output.presented.size(), 1);
        QCOMPARE(shared[3].at(0).toString(), number);
        QTRY_VERIFY(saleRow(screen, first.id) && !saleRow(screen, first.id)->sharing);
        QVERIFY(!screen->listView()->ringTurning());
    }

    // A sale is named alike on its row, on its sheet and by the search: the number its receipt
    // was printed under, else one short reference; typing what the row shows (with or without
    // its "#") finds it.
    void aSaleIsNamedAlikeOnItsRowItsSheetAndInTheSearch_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("french");
        QTest::addColumn<bool>("withHash");
        QTest::newRow("no receipt yet") << false << false << false;
        QTest::newRow("no receipt yet, French, with #") << false << true << true;
        QTest::newRow("receipt printed") << true << false << true;
        QTest::newRow("receipt printed, French") << true << true << false;
    }
    void aSaleIsNamedAlikeOnItsRowItsSheetAndInTheSearch()
    {
        QFETCH(bool, printed);
        QFETCH(bool, french);
        QFETCH(bool, withHash);
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        sellRice(QDateTime(QDate(2026, 3, 3), QTime(10, 0)));
        QString number;
        // The receipt is printed before the screen opens, so the row has to take its number from
        // the stored sale and not from a signal.
        if (printed)
            number = awaitTask(m_receipts->buildReceipt(SaleReceiptService::Sale::of(sale), storeModel(), "en")).number;
        auto *screen = open(storeModel(), french);
        QTRY_COMPARE(screen->rowCount(), 2);
        // Without a receipt the reference is the last twelve characters of the id, 1-0123456789
        // for the first sale, which the second sale's 2-0123456789 does not match.
        const QString reference = printed ? number : sale.id.right(12);
        QVERIFY(!reference.isEmpty());
        const QString title = (french ? QStringLiteral("Reçu n°") : QStringLiteral("Receipt #")) + reference;
        QTRY_COMPARE(saleRow(screen, sale.id)->title, title);

        pressRow(screen, sale.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QCOMPARE(sheet->headingText(), title);
        // Escape goes to the widget that has the focus, as a real key press would, or to the sheet
        // when nothing has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QTRY_VERIFY(!openSheetOf<SaleDetailsSheet>(screen));

        typeInto(screen->searchField(), (withHash ? QStringLiteral("#") : QString()) + reference);
        // Two sales were listed, so a single row shows that the reference belongs to one of them
        // alone.
        QTRY_COMPARE(screen->rowCount(), 1);
        QVERIFY(saleRow(screen, sale.id));
        QCOMPARE(saleRow(screen, sale.id)->title, title);
    }

    // A receipt a customer brings back is found by its number, however old the sale: the
    // search looks through every sale of the store, in any case, by the number or the id; a
    // number nobody has says so; clearing the search brings the ledger back.
    void theSearchFindsASaleByItsReceiptNumber()
    {
        const LocalSale old = sellRice(QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
        // The receipt is made for its number; the document itself is not looked at here.
        const SaleReceiptService::Receipt receipt =
            awaitTask(m_receipts->buildReceipt(SaleReceiptService::Sale::of(old), storeModel(), "en"));
        // 120 newer sales push it out of the newest 100.
        const QDateTime base(QDate(2026, 3, 1), QTime(8, 0));
        for (int i = 0; i < 120; ++i)
            addSaleRow(QStringLiteral("later-%1").arg(i, 3, 10, QLatin1Char('0')), base.addSecs(i * 60), 1000);
        auto *screen = open();
        QTRY_COMPARE(screen->body(), TransactionsScreen::Body::list);
        // With 120 newer sales the old one is not in the list, so finding it below proves that the
        // search reaches beyond the hundred loaded entries.
        QVERIFY(!saleRow(screen, old.id));
        QVERIFY(screen->searchField()->isVisible());

        // The number is typed in small letters to show that case does not matter.
        typeInto(screen->searchField(), receipt.number.toLower());
        QTRY_VERIFY(saleRow(screen, old.id));
        QCOMPARE(screen->rowCount(), 1);
        QCOMPARE(saleRow(screen, old.id)->printedNumber, receipt.number);
        // A part of the number finds it too.
        typeInto(screen->searchField(), receipt.number.right(9));
        QTRY_VERIFY(saleRow(screen, old.id));
        QCOMPARE(screen->rowCount(), 1);
        // By the id shown after "Receipt #".
        typeInto(screen->searchField(), saleReference(QStringLiteral("later-007")));
        // The id later-007 is shorter than twelve characters, so its reference is the whole id.
        QTRY_COMPARE(screen->rowCount(), 1);

        typeInto(screen->searchField(), QStringLiteral("KIVO-19990101-0001"));
        QTRY_COMPARE(screen->body(), TransactionsScreen::Body::noMatches);
        auto *none = screen->findChild<KivoEmptyState *>(QStringLiteral("noMatchesState"));
        QTRY_VERIFY(none && none->isVisible());
        // The search field stays on show without a match; otherwise the user could not correct or
        // clear the text.
        QVERIFY(screen->searchField()->isVisible());
        QCOMPARE(none->property("why").toString(), QStringLiteral("No sale has that receipt number."));

        // Emptying the field goes back to the usual ledger with its limit of a hundred, not to the
        // whole list of 121 sales.
        typeInto(screen->searchField(), QString());
        QTRY_COMPARE(screen->body(), TransactionsScreen::Body::list);
        QCOMPARE(screen->rowCount(), 100);
    }

    // A receipt that cannot be built (no lines, pending upload) says so.
    void aReceiptWithoutLinesFails()
    {
        // The row is stored without lines and is still waiting for upload, so there is nothing to
        // print from.
        const LocalSale sale = addSaleRow(QStringLiteral("bare"), QDateTime(QDate(2026, 3, 3), QTime(9, 0)), 1000);
        auto *screen = open();
        QTRY_VERIFY(saleRow(screen, sale.id));
        QSignalSpy failed(screen, &TransactionsScreen::documentFailed);
        pressRow(screen, sale.id, true);
        QTRY_COMPARE(failed.size(), 1);
        QTRY_VERIFY(KivoSnackBarHost::of(m_window.get())->current());
        QCOMPARE(KivoSnackBarHost::of(m_window.get())->current()->message(),
                 QStringLiteral("Could not generate receipt. Try again."));
        QVERIFY(m_output.presented.isEmpty());
        // The mark for sharing is taken off after a failure too; left in place, it would have
        // later requests dropped.
        QVERIFY(!screen->sharingReceiptSaleId());
    }

    // The invoice: numbered from the sale's time, the same every time; the store's tax shown
    // as contained in the total, which stays the sale's.
    void theInvoiceIsNumberedFromTheSaleAndShowsTheTax_data()
    {
        // The tax is contained in the price: 10,000 x 19.25 / 119.25 is 1,614.26, shown as 1,614.
        // With 0% no tax line is printed at all.
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("taxLine");
        QTest::newRow("19.25 %") << 19.25 << "1,614 FCFA";
        QTest::newRow("no tax") << 0.0 << QString();
    }
    void theInvoiceIsNumberedFromTheSaleAndShowsTheTax()
    {
        QFETCH(double, percent);
        QFETCH(QString, taxLine);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        // The preferences lie in the boxes that init() sets up for each row, so the row without
        // tax does not see the rate saved by the other.
        if (percent > 0)
            m_preferences->saveTaxConfig(kStore, QStringLiteral("TVA"), percent);
        addProduct(QStringLiteral("fan"), 10000, 5);
        SaleCart cart;
        ProductModel fan;
        fan.id = QStringLiteral("fan");
        fan.sellingPrice = 10000;
        fan.tracksStock = true;
        cart.setProductQuantity(fan, QStringLiteral("Ventilateur"), 1, 5);
        CheckoutRequest r;
        r.cart = cart;
        r.storeId = kStore;
        r.recordedAt = QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7));
        const LocalSale sale = *m_db->sales().getSale(SaleCheckout(m_db, m_units).record(r).saleId);
        // The number is the sale's date and time, 3 March 2026 at 09:05:07. No counter is
        // involved, so printing again cannot change it.
        QCOMPARE(SaleReceiptService::invoiceNumber(sale.recordedAt), QStringLiteral("INV-20260303-090507"));
        auto *screen = open();
        QTRY_VERIFY(saleRow(screen, sale.id));
        pressRow(screen, sale.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QSignalSpy shared(screen, &TransactionsScreen::invoiceShared);
        click(sheet->shareInvoiceButton());
        QTRY_COMPARE(shared.size(), 1);
        // Sharing from the sheet closes it, as a refund does.
        QVERIFY(!openSheetOf<SaleDetailsSheet>(screen));
        QCOMPARE(m_output.presented.first().second, QStringLiteral("kivo_invoice_INV-20260303-090507.pdf"));
        const QString text = pdfText(m_output.presented.first().first);
        QVERIFY2(text.contains(QStringLiteral("INVOICE")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("INV-20260303-090507")));
        QVERIFY(text.contains(QStringLiteral("Ventilateur")));
        QVERIFY(text.contains(QStringLiteral("TOTAL")));
        QVERIFY(text.contains(QStringLiteral("10,000 FCFA")));
        // 11,925 is what the total would be with the tax added on top of the 10,000.
        QVERIFY(!text.contains(QStringLiteral("11,925")));
        if (taxLine.isEmpty()) {
            QVERIFY(!text.contains(QStringLiteral("TVA")));
        } else {
            QVERIFY2(text.contains(QStringLiteral("TVA (19.25%)")), qPrintable(text));
            QVERIFY(text.contains(taxLine));
        }
        // Printed again: the same number.
        awaitTask(screen->shareInvoiceForSale(sale, storeModel()));
        QCOMPARE(shared.size(), 2);
        QCOMPARE(shared[1].at(0).toString(), QStringLiteral("INV-20260303-090507"));
    }

    // A French store's documents are in French, in its own currency.
    void aFrenchStoresDocumentsAreInFrench()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const LocalSale sale = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        StoreModel store = storeModel();
        // The currency is changed on the store alone; the sale keeps its plain number of 11,000,
        // and the documents write it in the store's currency.
        store.currency = QStringLiteral("NGN");
        auto *screen = open(store, true);
        QTRY_VERIFY(saleRow(screen, sale.id));
        QSignalSpy receipt(screen, &TransactionsScreen::receiptShared);
        QSignalSpy invoice(screen, &TransactionsScreen::invoiceShared);
        // Each document is awaited before the next is asked for, since a request made while
        // another is in progress is dropped.
        awaitTask(screen->shareReceiptForSale(sale, store));
        awaitTask(screen->shareInvoiceForSale(sale, store));
        QCOMPARE(receipt.size(), 1);
        QCOMPARE(invoice.size(), 1);
        const QString receiptText = pdfText(m_output.presented[0].first);
        const QString invoiceText = pdfText(m_output.presented[1].first);
        // The heading is printed without its accent, so the text looked for has none either.
        QVERIFY2(receiptText.contains(QStringLiteral("RECU")), qPrintable(receiptText));
        QVERIFY(receiptText.contains(QStringLiteral("Sous-total")));
        QVERIFY(receiptText.contains(currencyForCode(QStringLiteral("NGN")).format(11000)));
        QVERIFY2(invoiceText.contains(QStringLiteral("FACTURE")), qPrintable(invoiceText));
        QVERIFY(invoiceText.contains(QStringLiteral("Article")));

        SaleRefundService::Request request;
        request.sale = sale;
        request.storeId = kStore;
        const auto refund = m_refunds->refund(request);
        // The service is called directly here, so the language is passed by hand instead of coming
        // from the screen.
        const auto note = awaitTask(m_receipts->buildRefundReceipt(sale, store, std::nullopt, refund.refundedAt, "fr"));
        QVERIFY(note);
        const QString noteText = pdfText(note->pdf);
        QVERIFY2(noteText.contains(QStringLiteral("NOTE DE CREDIT")), qPrintable(noteText));
        QVERIFY(noteText.contains(QStringLiteral("REMBOURSE")));
    }

    // A credit note is built from the lines kept on this device only: a sale whose lines are
    // only on the server gets none.
    void noCreditNoteWithoutLocalLines()
    {
        const LocalSale sale =
            addSaleRow(QStringLiteral("srv"), QDateTime(QDate(2026, 3, 3), QTime(9, 0)), 4000, "synced");
        const auto note = awaitTask(
            m_receipts->buildRefundReceipt(sale, storeModel(), std::nullopt, QDateTime::currentDateTime(), "en"));
        // Missing lines give an empty result, not an exception, so the caller can leave the credit
        // note out.
        QVERIFY(!note);
    }

    // ---- pictures -------------------------------------------------------------------------

    void screenshots_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    void screenshots()
    {
        QFETCH(bool, french);
        // The pictures are taken with animations on, as in use; this is why each one waits for its
        // sheet to arrive or for the window to come to rest.
        QVERIFY(KivoMotion::of(nullptr).enabled());
        m_now = QDateTime(QDate(2026, 3, 5), QTime(18, 0));
        const LocalSale refunded = sellRice(QDateTime(QDate(2026, 3, 3), QTime(9, 5)));
        SaleRefundService::Request request;
        request.sale = refunded;
        request.storeId = kStore;
        m_refunds->refund(request);
        addSwap(QStringLiteral("swap-1"), QDateTime(QDate(2026, 3, 4), QTime(11, 30)), -5000, QStringLiteral("Mado K."),
                QStringLiteral("356938035643809"), QStringLiteral("490154203237518"));
        addSaleRow(QStringLiteral("1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed"), QDateTime(QDate(2026, 3, 4), QTime(16, 12)),
                   23500, "synced", 1500);
        const LocalSale shown = sellRice(QDateTime(QDate(2026, 3, 5), QTime(10, 42)), QStringLiteral("Paul"));
        auto *screen = open(storeModel(), french, {1100, 800});
        // The four rows show the different looks side by side: a refunded sale, a swap paid back
        // by the shop, a synced sale with a discount and an ordinary sale.
        QTRY_COMPARE(screen->rowCount(), 4);
        QVERIFY(waitAtRest(m_window.get()));
        const QString suffix = french ? QStringLiteral("fr") : QStringLiteral("en");
        QVERIFY(m_window->grab().save(QDir(screenshotDir()).filePath("transactions-" + suffix + ".png")));

        pressRow(screen, shown.id);
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QTRY_VERIFY(sheet->linesLoaded());
        QTRY_COMPARE(sheet->sheet()->progress(), 1.0);
        QVERIFY(waitAtRest(m_window.get()));
        QVERIFY(m_window->grab().save(QDir(screenshotDir()).filePath("transactions-sale-sheet-" + suffix + ".png")));
        sheet->reject();
        // The next part opens sheets of its own, so the sale's sheet has to be gone first.
        QTRY_VERIFY(!KivoBottomSheet::current(m_window.get()));

        screen->setRange(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
        // The task covers the whole chain of presets, typed range and calendar; it is kept here
        // and awaited at the end of the chain.
        auto presets = screen->pickDateRange();
        TransactionsPresetSheet *sheetOfPresets = nullptr;
        QTRY_VERIFY((sheetOfPresets = openSheetOf<TransactionsPresetSheet>(screen)));
        QTRY_COMPARE(sheetOfPresets->sheet()->progress(), 1.0);
        QVERIFY(m_window->grab().save(QDir(screenshotDir()).filePath("transactions-date-presets-" + suffix + ".png")));
        click(sheetOfPresets->customRow());
        TransactionsTypedRangeSheet *typed = nullptr;
        QTRY_VERIFY((typed = openSheetOf<TransactionsTypedRangeSheet>(screen)));
        QTRY_COMPARE(typed->sheet()->progress(), 1.0);
        QTest::keyClicks(typed->fromField(), QStringLiteral("x"));
        // The impossible date is set directly and then applied, so that the picture shows the
        // sheet with its error message.
        typed->fromField()->setText(QStringLiteral("31/02/2026"));
        typed->apply();
        QVERIFY(m_window->grab().save(QDir(screenshotDir()).filePath("transactions-typed-range-" + suffix + ".png")));
        click(typed->calendarButton());
        KivoDateRangePicker *picker = nullptr;
        QTRY_VERIFY((picker = openSheetOf<KivoDateRangePicker>(screen)));
        QTRY_COMPARE(picker->sheet()->progress(), 1.0);
        QVERIFY(m_window->grab().save(QDir(screenshotDir()).filePath("transactions-calendar-" + suffix + ".png")));
        picker->reject();
        // Dismissing the calendar ends the chain without a new range, and the task is finished
        // before the screen is used again.
        awaitTask(std::move(presets));

        // The refund dialog, over the whole ledger again.
        screen->clearDateFilter();
        // The sale to open is of 5 March, outside the range of 1 to 4 March set above, so its row
        // comes back only once the filter is cleared.
        QTRY_VERIFY(saleRow(screen, shown.id));
        pressRow(screen, shown.id);
        QTRY_VERIFY((sheet = openSheetOf<SaleDetailsSheet>(screen)));
        QTRY_COMPARE(sheet->sheet()->progress(), 1.0);
        click(sheet->refundControl()->button());
        RefundConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = refundDialog()) && dialog->isVisible());
        QVERIFY(waitAtRest(m_window.get()));
        QVERIFY(dialog->grab().save(QDir(screenshotDir()).filePath("transactions-refund-dialog-" + suffix + ".png")));
        // Cancelling closes the dialog without a refund and leaves no dialog open for the
        // clean-up.
        click(dialog->cancelButton());
        QTRY_VERIFY(!refundDialog());
    }
};

KIVO_TEST_MAIN(TestTransactions)
#include "tst_transactions.moc"
