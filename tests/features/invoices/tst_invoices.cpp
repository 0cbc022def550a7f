// The invoice book on a real database file: numbering, issuing with the stock and units it
// holds, settling into a sale in one transaction, cancelling; the invoice PDF (read back with
// pdftotext); the list, form, detail and payment-details screens as real widgets inside the
// router with animations on, driven with QTest; and the uploads against kivo-backend.
#include "core/sync/sync_test_support.h"
#include "core/utils/medium_date.h"

#include "app/screens/app_navigator.h"
#include "core/bloc/store_bloc.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/hive_cache.h"
#include "core/sync/initial_sync_service.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/invoice_list_model.h"
#include "features/invoices/presentation/invoice_widgets.h"
#include "features/invoices/presentation/screens/create_invoice_screen.h"
#include "features/invoices/presentation/screens/invoice_detail_screen.h"
#include "features/invoices/presentation/screens/invoice_payment_details_screen.h"
#include "features/invoices/presentation/screens/invoices_screen.h"
#include "features/pos/services/invoice_service.h"
#include "features/pos/services/pdf_share.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/model_changes.h"
#include "support/queued_rows.h"
#include "support/recording_output.h"
#include "support/route_table.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fixture products, pieces and invoices carry this id, and init() puts the same value under
// current_store_id, so the data and the current store agree. The tests against the backend take
// their store id from SyncEnv instead.
const QString kStore = QStringLiteral("store-1");

// The role and settings given here decide what the invoice screens allow. With the default "owner"
// the actions are enabled although the session is built for a salesperson; with "salesperson" they
// depend on can_invoice in the settings.
StoreModel storeModel(const QString &role = QStringLiteral("owner"), const QJsonObject &settings = {})
{
    StoreModel s;
    s.id = kStore;
    s.name = QStringLiteral("Boutique Awa");
    s.city = QStringLiteral("Douala");
    s.currency = QStringLiteral("XAF");
    s.role = role;
    // Empty settings leave employeeSettings at its default instead of storing an empty object, so
    // the default call describes a store for which no employee settings were given.
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

// The static counter runs on for the whole process, so ids differ between lines and between tests.
// They only have to be distinct: issuing replaces them with ids that start with the invoice's own
// id.
InvoiceLine line(const QString &name, qint64 quantity, qint64 price, std::optional<QString> product = std::nullopt,
                 std::optional<QString> unit = std::nullopt)
{
    static int n = 0;
    InvoiceLine l;
    l.id = QStringLiteral("l%1").arg(++n);
    l.itemName = name;
    l.quantity = quantity;
    l.unitPrice = price;
    l.productId = std::move(product);
    l.unitId = std::move(unit);
    return l;
}

// The path is valid only while dir lives, because QTemporaryDir deletes its contents when
// destroyed. The file is closed when f goes out of scope at the return, so the bytes are on disk
// before an outside program opens the path.
QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Only standard output is returned, after at most 30 seconds. A program that is not installed
// gives an empty string here, so the failure shows in the caller's check of the text and not in
// this function.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page 0 reads the whole document; a positive page is passed as both first and last page, so page
// 2 becomes "-f 2 -l 2". With -layout the words of one table row stay on one line, and the closing
// "-" sends the text to standard output, where run() reads it.
QString pdfText(const QByteArray &pdf, int page = 0)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("i.pdf"), pdf);
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // Typographic ligatures come out as one character; read them as their letters.
    return run(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"))
        .replace(QChar(0xFB01), QStringLiteral("fi"))
        .replace(QChar(0xFB02), QStringLiteral("fl"));
}

// Takes the count from the "Pages:" line of pdfinfo: mid(6) drops those six characters and the
// padding is trimmed, so "Pages:    2" gives 2. Without such a line the result is -1, which fails
// both the comparisons with 1 and the lower bounds in the callers.
int pdfPages(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString info = run(QStringLiteral("pdfinfo"), {writeTemp(dir, QStringLiteral("i.pdf"), pdf)});
    for (const QString &l : info.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("Pages:")))
            return l.mid(6).trimmed().toInt();
    return -1;
}

// A null widget is recorded as a failure, but QVERIFY returns from this helper alone and the
// calling test goes on. Callers that use the widget afterwards need a check of their own.
void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

} // namespace

// Each test starts from an empty database, set up by init() and taken down by cleanup(). The tests
// of the book call the repositories directly, the screen tests go through open(), which builds a
// window around the same objects, and the backend tests work on the separate database of a
// SyncEnv.
class TestInvoices : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the SQLite file that m_db has open, so it has to outlive m_db.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<MemoryStorage> m_storage;
    std::unique_ptr<StoreBloc> m_stores;
    // Follows m_stores: after setStore() a screen that is already open gets the new rights without
    // being opened again.
    std::shared_ptr<Session> m_session;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<InvoiceRepository> m_invoices;
    std::unique_ptr<QWidget> m_window;
    // Belongs to m_window as its child and is made anew by each open(). It must not be used once
    // the window is gone, which is why cleanup() clears it first.
    AppRouter *m_router = nullptr;
    // Stands in for the real sharing of a file. Each share adds a pair of PDF bytes and file name
    // to presented. The object lives across tests, so init() empties the list.
    RecordingOutput m_output;
    // The one clock of the test. The database, the list and the detail screen read it through
    // lambdas, so assigning a new value moves time for all of them at once, and nothing depends on
    // the real date.
    QDateTime m_now;
    // Counts the calls of the callback handed to m_invoices, which is how the repository asks for
    // an upload. Tests reset it before the step they measure, because issuing an invoice already
    // counts as one request.
    int m_syncRequests = 0;

    // ---- fixtures ----

    void setStore(const StoreModel &store) { awaitTask(m_stores->add(LoadStores{QList<StoreModel>{store}})); }

    // Writes the product row directly, marked as already synced, and gives the stock ledger the
    // same opening quantity, so that both start from one figure. The cost is fixed at 300; a test
    // about costs has to overwrite it.
    QString addProduct(const QString &name, qint64 quantity, qint64 price = 1000)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = kStore;
        p.customName = std::optional<QString>(name);
        p.costPrice = 300;
        p.sellingPrice = price;
        p.quantity = quantity;
        p.syncStatus = QStringLiteral("synced");
        localProducts(*m_db).insert(p);
        m_db->stockLedger().seedOpeningBalance(id, quantity, kStore);
        return id;
    }

    // Takes one serialised piece of a product into stock and returns its unit id. No cost price is
    // set here, so settledLinesCarryTheirCost() fills its own Intake instead.
    QString intakeUnit(const QString &productId, const QString &imei)
    {
        ProductUnitRepository::Intake in;
        in.productId = productId;
        in.storeId = kStore;
        in.imei = imei;
        in.sellingPrice = 90000;
        return m_units->intake(in).id;
    }

    // Issues for kStore at the time m_now shows, which also decides the year in the number. No due
    // date is set; tests that need one build NewInvoice themselves or update the row. What the
    // repository throws passes through, which anInvoiceWithoutLinesIsRefused() relies on.
    Invoice issue(QList<InvoiceLine> lines, InvoicePaymentMethod method = InvoicePaymentMethod::cash,
                  qint64 discount = 0, std::optional<QString> currency = QStringLiteral("XAF"),
                  std::optional<QString> customer = QStringLiteral("Awa"))
    {
        InvoiceRepository::NewInvoice in;
        in.storeId = kStore;
        in.lines = std::move(lines);
        in.paymentMethod = method;
        in.discountAmount = discount;
        in.currency = std::move(currency);
        in.customerName = std::move(customer);
        return m_invoices->issue(in);
    }

    // Counts the rows the query returns, so the SQL must select the rows themselves. A "SELECT
    // COUNT(*)" would give one row and therefore 1 whatever the table holds.
    int count(const QString &sql, const QVariantList &args = {}) { return int(RawSql(*m_db).select(sql, args).size()); }
    // Without a matching row the map is empty, so a later value() gives an empty string or 0 and
    // the comparison fails instead of the program stopping.
    QVariantMap row(const QString &sql, const QVariantList &args = {})
    {
        return RawSql(*m_db).selectOne(sql, args).value_or(QVariantMap());
    }

    // ---- screens ----

    template <class Screen> Screen *open(const QString &location, bool french = false)
    {
        // A second call in the same test destroys the earlier window with its router and screens.
        // Screen pointers from an earlier open() must not be used after this line.
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 900);
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Answers "no redirect" for every location, so a push lands on the route asked for,
        // whatever the session allows.
        const auto noRedirect = [](const QString &) { return std::optional<QString>(); };
        m_router = new AppRouter({routeTableWith(builders()), noRedirect}, m_window.get());
        layout->addWidget(m_router);
        m_window->show();
        // The dashboard goes in first so that the pushed screen has a page beneath it to return
        // to, as the form does after issuing.
        m_router->go(QStringLiteral("/dashboard"));
        m_router->push(location);
        Screen *screen = nullptr;
        // QTRY_VERIFY leaves its function with a bare return, which would not compile in a
        // function that returns a pointer. The lambda gives it a void function of its own, and the
        // null check below turns a missing screen into an exception that ends the test.
        [&] { QTRY_VERIFY((screen = qobject_cast<Screen *>(m_router->currentScreen())) && screen->isVisible()); }();
        if (!screen)
            throw std::runtime_error("the screen did not open");
        // The push is animated. Ending the transition here means the tests click on controls that
        // are already in their final place.
        m_router->finishTransition();
        return screen;
    }

    // Gives the route table factories for the four invoice screens under their screen names; other
    // routes, such as the dashboard, are left to routeTableWith(). The factories capture this and
    // read the fixtures when a screen is built, so a screen gets the repositories and session of
    // the running test.
    QList<std::pair<QString, ScreenFactory>> builders()
    {
        return {
            {QStringLiteral("InvoicesScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 return new InvoicesScreen(
                     {m_invoices, m_session, [this] { return m_now; }, std::make_shared<AppNavigator>()});
             }},
            {QStringLiteral("CreateInvoiceScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 return new CreateInvoiceScreen({m_invoices, shareGroup(m_db, &AppDatabase::invoices),
                                                 shareGroup(m_db, &AppDatabase::stockLedger), m_units, m_session});
             }},
            {QStringLiteral("InvoiceDetailScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 // The detail screen gets the recording output, so a shared PDF ends up in
                 // m_output.presented, and the movable clock. Its invoice id comes from the route,
                 // that is from the last part of "/invoices/<id>".
                 InvoiceDetailScreen::Dependencies deps{m_invoices, shareGroup(m_db, &AppDatabase::invoices), m_session,
                                                        &m_output, [this] { return m_now; }};
                 return new InvoiceDetailScreen(deps, args.valueAs<InvoiceRoute>().invoiceId);
             }},
            {QStringLiteral("InvoicePaymentDetailsScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 return new InvoicePaymentDetailsScreen({shareGroup(m_db, &AppDatabase::invoices), m_session});
             }},
        };
    }

    // Empty both when the window has no snack bar host and when no message is showing. Messages
    // appear after queued work, so callers poll with QTRY_COMPARE.
    QString snack() const
    {
        KivoSnackBarHost *host = KivoSnackBarHost::of(m_window.get());
        return host && host->current() ? host->current()->message() : QString();
    }

    // Waits until the window has come to rest, so that no picture is taken in the middle of an
    // animation, and grabs the whole window, open sheets included. The result is false when the
    // window does not settle or the file cannot be saved, so a QVERIFY around it tests both.
    bool shot(QWidget *w, const QString &name)
    {
        if (!waitAtRest(w->window()))
            return false;
        return w->window()->grab().save(
            QDir(buildScreenshotDir(QStringLiteral("30"))).filePath(name + QStringLiteral(".png")));
    }

    // Taps a row of the open sheet by its object name.
    void tapInSheet(const QString &name)
    {
        KivoBottomSheet *sheet = nullptr;
        // A sheet closed by an earlier tap may still be the current one, and a sheet that is
        // sliding in is still moving. The tap waits for one that is not closing and is fully open.
        QTRY_VERIFY((sheet = KivoBottomSheet::current(m_window.get())) && !sheet->isClosing() &&
                    sheet->progress() >= 1.0);
        auto *row = sheet->findChild<QPushButton *>(name);
        QVERIFY2(row, qPrintable(name));
        // The sheet may be deleted as a result of the tap, so it is watched through a QPointer,
        // which turns null on deletion. Waiting for the close keeps the next call from finding
        // this same sheet, which matters when one sheet leads to another.
        QPointer<KivoBottomSheet> tapped = sheet;
        click(row);
        QTRY_VERIFY(!tapped || tapped->isClosing());
    }

private slots:
    // The order matters. The current store id is in the storage before the bloc loads its stores,
    // setStore() waits for that load, and only then is the session built from the bloc. The
    // repositories come last because they need the database.
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::settingsBox);
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_shared<AppDatabase>(QDir(m_dir->path()).filePath(QStringLiteral("kivo_app.sqlite")));
        // Fixed at 10 March 2026, 10:00. The expected "INV-2026-" numbers, the printed "Mar 10,
        // 2026" and the overdue chip all follow from this date.
        m_now = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
        m_db->setClock([this] { return m_now; });
        m_storage = std::make_shared<MemoryStorage>();
        m_storage->values.insert(QStringLiteral("current_store_id"), kStore);
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_storage);
        setStore(storeModel());
        // The signed-in member is emp-7 as a salesperson, while the store model above says owner.
        // A settlement made with this pair names emp-7 as the salesperson of the sale.
        m_session = sessionFollowing(*m_stores, QStringLiteral("emp-7"), QStringLiteral("salesperson"));
        m_syncRequests = 0;
        m_units = std::make_shared<ProductUnitRepository>(m_db, std::make_shared<DevicePassportRepository>(m_db));
        m_invoices = std::make_shared<InvoiceRepository>(m_db, m_units, [this] { ++m_syncRequests; });
        m_output.presented.clear();
    }
    // Takes things down from the outside in: the window goes first because its screens hold the
    // repositories and the session, then the repositories, the session before the bloc it follows,
    // and the database before the directory with its file.
    void cleanup()
    {
        m_router = nullptr;
        m_window.reset();
        m_invoices.reset();
        m_units.reset();
        m_session.reset();
        m_stores.reset();
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // ==== the invoice book ====================================================================

    // Per store and year, counted as numbers: 0001, 0002; the next year starts again; the
    // tenth follows the ninth.
    void numbersRunPerYearAndCountAsNumbers()
    {
        QCOMPARE(issue({line("A", 1, 100)}).number, QStringLiteral("INV-2026-0001"));
        QCOMPARE(issue({line("B", 1, 100)}).number, QStringLiteral("INV-2026-0002"));
        // The loop uses up numbers 3 to 9, so the next invoice is the tenth and has to move from
        // one digit to two.
        for (int i = 3; i <= 9; ++i)
            issue({line("C", 1, 100)});
        QCOMPARE(issue({line("D", 1, 100)}).number, QStringLiteral("INV-2026-0010"));
        QCOMPARE(issue({line("E", 1, 100)}).number, QStringLiteral("INV-2026-0011"));
        // The clock has not moved since the first invoice, so all eleven carry the same issue
        // time. The list must still put the latest number first, which means the order cannot rest
        // on issued_at alone.
        const QList<Invoice> all = m_invoices->all(kStore);
        QCOMPARE(all.first().number, QStringLiteral("INV-2026-0011")); // newest first
        // One second into the new year by local time. In a zone ahead of UTC this is still 2026 in
        // UTC, so the year in the number has to be read from the local date.
        m_now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1));
        QCOMPARE(issue({line("F", 1, 100)}).number, QStringLiteral("INV-2027-0001"));
        // Going back to the last minute of 2026 continues that year's run at 12, after the eleven
        // above. The count belongs to the year and is not reset by the invoice already issued for
        // 2027.
        m_now = QDateTime(QDate(2026, 12, 31), QTime(23, 59));
        QCOMPARE(issue({line("G", 1, 100)}).number, QStringLiteral("INV-2026-0012"));
    }

    void issueWritesTheRowItsLinesAndItsCreation()
    {
        const QString phone = addProduct(QStringLiteral("Phone case"), 10, 2500);
        const Invoice inv =
            issue({line("Phone case", 2, 2500, phone), line("Delivery", 1, 1000)}, InvoicePaymentMethod::bank, 500);
        // One request for the whole issue, although the invoice, its lines and a queue row are
        // written.
        QCOMPARE(m_syncRequests, 1);
        QCOMPARE(inv.status, InvoiceStatus::unpaid);
        // 2 x 2500 for the cases and 1 x 1000 for the delivery make 6000; the discount of 500
        // leaves 5500.
        QCOMPARE(inv.subtotal, 6000);
        QCOMPARE(inv.discountAmount, 500);
        QCOMPARE(inv.grandTotal, 5500);
        QCOMPARE(inv.lines.size(), 2);
        QCOMPARE(inv.lines.at(1).itemName, QStringLiteral("Delivery"));
        // The ids made by line() are replaced. A stored line id starts with the invoice id and an
        // underscore, so lines of different invoices cannot collide.
        QVERIFY(inv.lines.at(0).id.startsWith(inv.id + QLatin1Char('_')));
        const QVariantMap stored = row(QStringLiteral("SELECT * FROM invoices WHERE id = ?"), {inv.id});
        QCOMPARE(stored.value("sync_status").toString(), QStringLiteral("pending_create"));
        QCOMPARE(stored.value("payment_method").toString(), QStringLiteral("bank"));
        QCOMPARE(stored.value("currency").toString(), QStringLiteral("XAF"));
        QCOMPARE(stored.value("issued_at").toLongLong(), m_now.toMSecsSinceEpoch());
        // The queue row's id is built from the action and the invoice id, so a test can look it up
        // directly. Settling and cancelling follow the same pattern with invoice_settle_ and
        // invoice_cancel_.
        const QVariantMap queued =
            row(QStringLiteral("SELECT * FROM sync_queue WHERE id = ?"), {QStringLiteral("invoice_create_") + inv.id});
        QCOMPARE(queued.value("entity_type").toString(), QStringLiteral("invoice"));
        const QString payload = queued.value("payload").toString();
        const QJsonObject body = QJsonDocument::fromJson(payload.toUtf8()).object();
        QCOMPARE(body.value("number").toString(), inv.number);
        // isNull() is true only for a key that is present with the value null; a missing key reads
        // as undefined and would fail. The payload must therefore spell out the empty fields.
        QVERIFY(body.value("customerId").isNull());
        QVERIFY(body.value("dueDate").isNull());
        QCOMPARE(body.value("grandTotal").toInteger(), 5500);
        const QJsonArray items = body.value("items").toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).toObject().value("productId").toString(), phone);
        QVERIFY(items.at(1).toObject().value("productId").isNull());
        QCOMPARE(items.at(0).toObject().value("totalPrice").toInteger(), 5000);
        // The order of the keys is checked on the raw text, because QJsonObject sorts its keys and
        // the parsed body no longer shows how they were written.
        QVERIFY(payload.indexOf("\"storeId\"") < payload.indexOf("\"number\""));
        QVERIFY(payload.indexOf("\"issuedAt\"") < payload.indexOf("\"items\""));
        // Held against the till while unpaid.
        QCOMPARE(m_invoices->reserved(kStore).value(phone), 2);
    }

    void issueRefusals_data()
    {
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<qint64>("storedDiscount");
        QTest::addColumn<qint64>("grandTotal");
        QTest::newRow("discount above the subtotal stops at it") << qint64(9000) << qint64(3000) << qint64(0);
        QTest::newRow("negative discount counts as none") << qint64(-50) << qint64(0) << qint64(3000);
        QTest::newRow("part of the subtotal") << qint64(1000) << qint64(1000) << qint64(2000);
    }
    // The discount is brought into the range from 0 to the subtotal, here 3 x 1000 = 3000. So 9000
    // becomes 3000 and leaves 0 to pay, -50 becomes 0 and leaves 3000, and 1000 is kept and leaves
    // 2000. The grand total cannot go below zero this way.
    void issueRefusals()
    {
        QFETCH(qint64, discount);
        QFETCH(qint64, storedDiscount);
        QFETCH(qint64, grandTotal);
        const Invoice inv = issue({line("Cable", 3, 1000)}, InvoicePaymentMethod::cash, discount);
        QCOMPARE(inv.discountAmount, storedDiscount);
        QCOMPARE(inv.grandTotal, grandTotal);
    }

    void anInvoiceWithoutLinesIsRefused()
    {
        // The exception has to come before the first write: no invoice, no queue row and no upload
        // request may remain.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, issue({}));
        QCOMPARE(count(QStringLiteral("SELECT id FROM invoices")), 0);
        QCOMPARE(count(QStringLiteral("SELECT id FROM sync_queue")), 0);
        QCOMPARE(m_syncRequests, 0);
    }

    // The sale, its lines (a free-text line as "custom"), the stock movement, the sold unit
    // and both queue rows, in one go; the unit line held its piece until then.
    void settleBooksTheSaleAtOnce()
    {
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        const QString phones = addProduct(QStringLiteral("Phone"), 0, 90000);
        const QString unit = intakeUnit(phones, QStringLiteral("356938035643809"));
        // One line of each kind: goods counted by quantity, a serialised piece with its unit id,
        // and free text without a product. Settling treats each of them differently.
        const Invoice inv = issue(
            {line("Case", 3, 2500, cases), line("Phone (643809)", 1, 90000, phones, unit), line("Setup", 1, 2000)},
            InvoicePaymentMethod::mtnMomo);
        QVERIFY(m_invoices->reservedUnits(kStore).contains(unit));
        // While the invoice is unpaid its goods are reserved and the quantity in stock is not yet
        // reduced. The piece counts as 1 of its product and is listed by its unit id as well.
        QCOMPARE(m_invoices->reserved(kStore).value(phones), 1);
        QCOMPARE(m_invoices->reserved(kStore).value(cases), 3);

        // Two days pass so that settled_at can be told apart from issued_at, which was taken from
        // the same clock.
        m_now = m_now.addDays(2);
        const std::optional<QString> saleId = m_invoices->settle(inv.id, QStringLiteral("emp-7"));
        QVERIFY(saleId);
        const QVariantMap invoice = row(QStringLiteral("SELECT * FROM invoices WHERE id = ?"), {inv.id});
        QCOMPARE(invoice.value("status").toString(), QStringLiteral("paid"));
        QCOMPARE(invoice.value("sale_id").toString(), *saleId);
        QCOMPARE(invoice.value("settled_at").toLongLong(), m_now.toMSecsSinceEpoch());
        // The creation has not gone up yet, so the row keeps pending_create. The settlement waits
        // in a queue row of its own instead of changing this state.
        QCOMPARE(invoice.value("sync_status").toString(), QStringLiteral("pending_create"));
        const auto sale = m_db->sales().getSale(*saleId);
        QVERIFY(sale);
        QCOMPARE(sale->paymentMethod, QStringLiteral("momo_mtn"));
        // The payment note of the sale carries the invoice number. Together with sale_id on the
        // invoice it links the two in both directions.
        QCOMPARE(sale->paymentNote.value_or(QString()), inv.number);
        QCOMPARE(sale->grandTotal, inv.grandTotal);
        QCOMPARE(sale->customerName.value_or(QString()), QStringLiteral("Awa"));
        const QList<LocalSaleItem> items = m_db->sales().getSaleItems(*saleId);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(2).itemType, QStringLiteral("custom"));
        QCOMPARE(items.at(2).productId, QString());
        QCOMPARE(items.at(0).itemType, QStringLiteral("product"));
        // 10 in stock less the 3 on the invoice. The reservation ends and the stock falls in the
        // same step, so the three cases are not counted twice.
        QCOMPARE(m_db->stockLedger().getProduct(cases)->quantity, 7);
        // One movement for the cases and one for the phone, both naming the sale as their
        // reference. The setup line has no product and moves nothing.
        QCOMPARE(count(QStringLiteral("SELECT id FROM stock_movements WHERE ref_id = ?"), {*saleId}), 2);
        QCOMPARE(m_units->byId(unit)->status, UnitStatus::sold);
        QCOMPARE(m_units->byId(unit)->soldSaleId.value_or(QString()), *saleId);
        QVERIFY(m_invoices->reservedUnits(kStore).isEmpty());
        QVERIFY(m_invoices->reserved(kStore).isEmpty());
        const QVariantMap settleRow =
            row(QStringLiteral("SELECT * FROM sync_queue WHERE id = ?"), {QStringLiteral("invoice_settle_") + inv.id});
        const QJsonObject settleBody = QJsonDocument::fromJson(settleRow.value("payload").toByteArray()).object();
        QCOMPARE(settleBody.value("saleId").toString(), *saleId);
        // The id of the sale's queue row is not built here from a prefix as it is for invoices;
        // queuedRowId() looks it up by type, action and sale id.
        const QVariantMap saleRow =
            row(QStringLiteral("SELECT * FROM sync_queue WHERE id = ?"),
                {queuedRowId(*m_db, QStringLiteral("sale"), QStringLiteral("create"), *saleId)});
        QCOMPARE(saleRow.value("entity_type").toString(), QStringLiteral("sale"));
        const QJsonObject saleBody = QJsonDocument::fromJson(saleRow.value("payload").toByteArray()).object();
        QCOMPARE(saleBody.value("paymentMethod").toString(), QStringLiteral("momo_mtn"));
        QCOMPARE(saleBody.value("paymentNote").toString(), inv.number);
        QCOMPARE(saleBody.value("salespersonId").toString(), QStringLiteral("emp-7"));
    }

    // Each line of the booked sale carries what the goods cost, as a sale at the counter does:
    // the piece's own cost for a serialised line, the product's cost for a plain line, nothing
    // for a free-text line.
    void settledLinesCarryTheirCost()
    {
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        // addProduct() writes a cost of 300 for each product. Setting 1800 here makes the expected
        // cost of the case line recognisable.
        RawSql(*m_db).execute(QStringLiteral("UPDATE local_products SET cost_price = 1800 WHERE id = ?"), {cases});
        const QString phones = addProduct(QStringLiteral("Phone"), 0, 90000);
        ProductUnitRepository::Intake in;
        in.productId = phones;
        in.storeId = kStore;
        in.imei = QStringLiteral("356938035643809");
        in.sellingPrice = 90000;
        // The phone's product row still says 300, so 71000 on the second line can only have come
        // from the piece itself.
        in.costPrice = 71000;
        const QString unit = m_units->intake(in).id;
        const Invoice inv = issue(
            {line("Case", 3, 2500, cases), line("Phone (643809)", 1, 90000, phones, unit), line("Setup", 1, 2000)});
        // Without a salesperson id the sale is booked all the same.
        const std::optional<QString> saleId = m_invoices->settle(inv.id, std::nullopt);
        QVERIFY(saleId);
        const QList<LocalSaleItem> items = m_db->sales().getSaleItems(*saleId);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).costPrice, 1800);
        QCOMPARE(items.at(1).costPrice, 71000);
        QCOMPARE(items.at(2).costPrice, 0);
    }

    void settleMapsTheWayOfPaying_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("saleMethod");
        QTest::newRow("cash") << int(InvoicePaymentMethod::cash) << "cash";
        QTest::newRow("MTN") << int(InvoicePaymentMethod::mtnMomo) << "momo_mtn";
        QTest::newRow("Orange") << int(InvoicePaymentMethod::orangeMoney) << "momo_orange";
        QTest::newRow("bank") << int(InvoicePaymentMethod::bank) << "bank";
    }
    // The invoice and its sale name the way of paying separately: the invoice row stores what
    // invoicePaymentMethodId() gives, while the sale gets the word from the saleMethod column. A
    // new way of paying needs a row here that fixes both.
    void settleMapsTheWayOfPaying()
    {
        QFETCH(int, method);
        QFETCH(QString, saleMethod);
        const Invoice inv = issue({line("Service", 1, 5000)}, InvoicePaymentMethod(method));
        QCOMPARE(row(QStringLiteral("SELECT payment_method FROM invoices WHERE id = ?"), {inv.id})
                     .value("payment_method")
                     .toString(),
                 invoicePaymentMethodId(InvoicePaymentMethod(method)));
        const std::optional<QString> sale = m_invoices->settle(inv.id, std::nullopt);
        QVERIFY(sale);
        QCOMPARE(m_db->sales().getSale(*sale)->paymentMethod, saleMethod);
        // No stock moves for free-text lines.
        QCOMPARE(count(QStringLiteral("SELECT id FROM stock_movements WHERE ref_id = ?"), {*sale}), 0);
    }

    // A failure in the middle of a settlement (here the sale's queue row, the last write)
    // leaves the invoice unpaid and nothing else behind.
    void aFailedSettlementWritesNothing()
    {
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        const Invoice inv = issue({line("Case", 4, 2500, cases)});
        const int movementsBefore = count(QStringLiteral("SELECT id FROM stock_movements"));
        const int queueBefore = count(QStringLiteral("SELECT id FROM sync_queue"));
        // Issuing the invoice has already made one request, so the counter starts again from zero
        // for the settlement.
        m_syncRequests = 0;
        // The trigger lets the invoice, sale and stock writes go through and refuses only the
        // queue row of the sale. RAISE(ABORT) undoes just the statement that fired it, so the
        // earlier writes disappear only when they share a transaction that is rolled back.
        RawSql(*m_db).execute(QStringLiteral("CREATE TRIGGER refuse_sale_row BEFORE INSERT ON sync_queue "
                                             "WHEN NEW.entity_type = 'sale' BEGIN SELECT RAISE(ABORT, 'disk full'); "
                                             "END"));
        QVERIFY_THROWS_EXCEPTION(std::exception, m_invoices->settle(inv.id, std::nullopt));
        QCOMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::unpaid);
        QCOMPARE(count(QStringLiteral("SELECT id FROM local_sales")), 0);
        QCOMPARE(count(QStringLiteral("SELECT id FROM local_sale_items")), 0);
        QCOMPARE(count(QStringLiteral("SELECT id FROM stock_movements")), movementsBefore);
        QCOMPARE(count(QStringLiteral("SELECT id FROM sync_queue")), queueBefore);
        QCOMPARE(m_db->stockLedger().getProduct(cases)->quantity, 10);
        // The upload request must not be made before the transaction has succeeded; a request at
        // this point would announce work that does not exist.
        QCOMPARE(m_syncRequests, 0);
        // The four cases are still held for the invoice, because it is unpaid again as far as the
        // reservation can tell.
        QCOMPARE(m_invoices->reserved(kStore).value(cases), 4);

        // Once the fault is gone the same invoice settles.
        RawSql(*m_db).execute(QStringLiteral("DROP TRIGGER refuse_sale_row"));
        QVERIFY(m_invoices->settle(inv.id, std::nullopt));
        // 10 less 4, taken once: the failed attempt has left no movement that would make it 2.
        QCOMPARE(m_db->stockLedger().getProduct(cases)->quantity, 6);
    }

    void settleAndCancelActOnceAndOnlyOnUnpaid()
    {
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        const Invoice paid = issue({line("Case", 1, 2500, cases)});
        QVERIFY(m_invoices->settle(paid.id, std::nullopt));
        const int sales = count(QStringLiteral("SELECT id FROM local_sales"));
        const int queue = count(QStringLiteral("SELECT id FROM sync_queue"));
        // Settling a second time gives no sale id and cancelling a paid invoice gives false.
        // Neither throws, and the counts taken before show that neither writes a row. An unknown
        // id is answered in the same quiet way.
        QVERIFY(!m_invoices->settle(paid.id, std::nullopt));
        QVERIFY(!m_invoices->cancel(paid.id));
        QCOMPARE(count(QStringLiteral("SELECT id FROM local_sales")), sales);
        QCOMPARE(count(QStringLiteral("SELECT id FROM sync_queue")), queue);
        QCOMPARE(m_db->stockLedger().getProduct(cases)->quantity, 9);
        QVERIFY(!m_invoices->settle(QStringLiteral("missing"), std::nullopt));

        // An unpaid invoice has only reserved its goods. Cancelling it frees the two cases and
        // leaves the quantity at 9, where the paid invoice put it; there is nothing to book back.
        const Invoice dropped = issue({line("Case", 2, 2500, cases)});
        QCOMPARE(m_invoices->reserved(kStore).value(cases), 2);
        QVERIFY(m_invoices->cancel(dropped.id));
        QCOMPARE(m_invoices->byId(dropped.id)->status, InvoiceStatus::cancelled);
        QVERIFY(m_invoices->reserved(kStore).isEmpty());
        QVERIFY(!m_invoices->settle(dropped.id, std::nullopt));
        QVERIFY(!m_invoices->cancel(dropped.id));
        // The second cancel above was refused, so there is one cancel row in the queue for this
        // invoice.
        QCOMPARE(count(QStringLiteral("SELECT id FROM sync_queue WHERE id = ?"),
                       {QStringLiteral("invoice_cancel_") + dropped.id}),
                 1);
        QCOMPARE(m_db->stockLedger().getProduct(cases)->quantity, 9);
    }

    void readsBackUnknownIdsAsDefaults()
    {
        const Invoice inv = issue({line("X", 1, 100)}, InvoicePaymentMethod::orangeMoney);
        // Writes values the program does not know straight into the row. Reading must not fail on
        // them: an unknown status counts as unpaid and an unknown way of paying as cash.
        RawSql(*m_db).execute(QStringLiteral("UPDATE invoices SET status = 'weird', payment_method = 'cheque' "
                                             "WHERE id = ?"),
                              {inv.id});
        const Invoice back = *m_invoices->byId(inv.id);
        QCOMPARE(back.status, InvoiceStatus::unpaid);
        QCOMPARE(back.paymentMethod, InvoicePaymentMethod::cash);
        // all() returns invoices without their lines, although this one was issued with a line.
        // Code that needs the lines has to get the invoice in another way.
        QVERIFY(m_invoices->all(kStore).first().lines.isEmpty());
        Invoice due = back;
        // The due date is midnight at the start of the due day, so the invoice is overdue one
        // second into 10 March and not yet at 23:59 on the 9th. Once it is paid it is not overdue
        // even the following year.
        due.dueDate = QDateTime(QDate(2026, 3, 10), QTime(0, 0));
        QVERIFY(due.isOverdue(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1))));
        QVERIFY(!due.isOverdue(QDateTime(QDate(2026, 3, 9), QTime(23, 59))));
        due.status = InvoiceStatus::paid;
        QVERIFY(!due.isOverdue(QDateTime(QDate(2027, 1, 1), QTime(0, 0))));
    }

    // ==== the document ========================================================================

    void documentTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        // Amounts are written as on every screen, in both languages.
        QTest::newRow("English") << "en" << QStringList{"INVOICE",  "INV-2026-0007",  "BILL TO",
                                                        "PAY INTO", "1,234,567 FCFA", "Thank you for your business.",
                                                        "Discount", "- 500 FCFA"};
        QTest::newRow("French") << "fr-CM" << QStringList{"FACTURE",   "INV-2026-0007",  "FACTURÉ À",
                                                          "PAYER SUR", "1,234,567 FCFA", "Merci de votre confiance.",
                                                          "Remise",    "- 500 FCFA"};
    }
    // Renders one request in each language and reads the words back. Note the language codes: "en"
    // and "fr-CM", so a code with a region must be recognised as French too. The PDF and a picture
    // of it are left in the screenshot directory for looking at.
    void documentTexts()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        InvoiceDocumentRequest r;
        r.customerName = QStringLiteral("Awa Ndiaye");
        r.customerPhone = QStringLiteral("677 00 11 22");
        r.discountAmount = 500;
        // 2 x 600000 and 1 x 35067 make 1235067, and less the discount of 500 that is 1234567. The
        // request carries its totals, so they have to be kept in step with the items by hand.
        r.subtotal = 1235067;
        r.grandTotal = 1234567;
        r.invoiceNumber = QStringLiteral("INV-2026-0007");
        r.issuedAt = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
        r.dueDate = QDateTime(QDate(2026, 3, 24), QTime(0, 0));
        r.items = {{QStringLiteral("Samsung A15"), 2, 600000}, {QStringLiteral("Screen guard"), 1, 35067}};
        r.languageCode = language;
        r.storeName = QStringLiteral("Boutique Awa");
        r.storeLocation = QStringLiteral("Douala");
        r.paymentMethodLabel = QStringLiteral("MTN Mobile Money");
        r.paymentAccountLines = {QStringLiteral("Awa Shop"), QStringLiteral("677000111")};
        r.notes = QStringLiteral("Deliver before noon");
        const QByteArray pdf = InvoiceService().generate(r);
        QTemporaryDir dir;
        const QString out =
            QDir(buildScreenshotDir(QStringLiteral("30"))).filePath(QStringLiteral("invoice_") + language);
        // With -singlefile pdftoppm adds just ".png" to the given name and no page number, which
        // is the name the next check expects.
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-singlefile"),
             writeTemp(dir, QStringLiteral("i.pdf"), pdf), out});
        QVERIFY(QFile::exists(out + QStringLiteral(".png")));
        QFile kept(out + QStringLiteral(".pdf"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write(pdf);
        const QString text = pdfText(pdf);
        // The whole extracted text goes into the failure message, because a missing word is hard
        // to explain without seeing what was printed.
        for (const QString &e : expected)
            QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral(" missing in:\n") + text));
        QVERIFY(text.contains(mediumDate(QDate(2026, 3, 24), language.startsWith(QLatin1String("fr")))));
        QVERIFY(text.contains(QStringLiteral("677000111")));
        QCOMPARE(pdfPages(pdf), 1);
    }

    void longInvoicesContinueOnAnotherPage()
    {
        // Sixty lines at 100 each make the 6000 given as subtotal and total. The exact number of
        // pages is left open, since it depends on the layout; the test needs at least two.
        InvoiceDocumentRequest r;
        r.invoiceNumber = QStringLiteral("INV-2026-0042");
        r.issuedAt = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
        r.storeName = QStringLiteral("Boutique Awa");
        for (int i = 1; i <= 60; ++i)
            r.items.append({QStringLiteral("Item number %1").arg(i), 1, 100});
        r.subtotal = r.grandTotal = 6000;
        r.paymentMethodLabel = QStringLiteral("Cash");
        const QByteArray pdf = InvoiceService().generate(r);
        const int pages = pdfPages(pdf);
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
        const QString first = pdfText(pdf, 1);
        const QString second = pdfText(pdf, 2);
        const QString last = pdfText(pdf, pages);
        QVERIFY(first.contains(QStringLiteral("INVOICE")));
        // The first page must stop before the last line, and the closing words must wait for the
        // last page, so a break cannot put them in the middle of the table.
        QVERIFY(!first.contains(QStringLiteral("Item number 60")));
        QVERIFY(!first.contains(QStringLiteral("Thank you for your business.")));
        // Every line is printed once, in order, and the totals follow the last one.
        const QString all = pdfText(pdf);
        qsizetype at = 0;
        for (int i = 1; i <= 60; ++i) {
            // The word boundary keeps "Item number 1" from matching inside "Item number 10". Each
            // search starts where the previous line was found, so a line printed out of order
            // gives -1 and fails.
            const qsizetype found = all.indexOf(QRegularExpression(QStringLiteral("Item number %1\\b").arg(i)), at);
            QVERIFY2(found >= at, qPrintable(QString::number(i)));
            at = found;
        }
        QVERIFY(second.contains(QStringLiteral("Item number")));
        QVERIFY(last.contains(QStringLiteral("Item number 60")));
        QVERIFY(last.contains(QStringLiteral("6,000 FCFA")));
        QVERIFY(last.contains(QStringLiteral("Thank you for your business.")));
    }

    // Every page the lines continue on starts with the table's header row, in the document's
    // language.
    void continuationPagesRepeatTheTableHeader_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("heading");
        QTest::newRow("en") << QStringLiteral("en") << QStringList{"Description", "Qty", "Unit price", "Amount"};
        QTest::newRow("fr") << QStringLiteral("fr") << QStringList{"Description", "Qté", "Prix unitaire", "Montant"};
    }
    void continuationPagesRepeatTheTableHeader()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, heading);
        InvoiceDocumentRequest r;
        r.invoiceNumber = QStringLiteral("INV-2026-0043");
        r.issuedAt = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
        r.storeName = QStringLiteral("Boutique Awa");
        r.languageCode = language;
        // 130 lines are meant to fill at least three pages, so a page with another one on either
        // side is tested as well as the second. At 100 each they add up to the 13000 below.
        for (int i = 1; i <= 130; ++i)
            r.items.append({QStringLiteral("Item number %1").arg(i), 1, 100});
        r.subtotal = r.grandTotal = 13000;
        const QByteArray pdf = InvoiceService().generate(r);
        const int pages = pdfPages(pdf);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        int withLines = 0;
        for (int page = 1; page <= pages; ++page) {
            const QString text = pdfText(pdf, page);
            // A page can hold the totals and no lines. It needs no header row and is passed over,
            // and withLines makes sure that enough pages were really checked.
            const qsizetype firstLine = text.indexOf(QStringLiteral("Item number"));
            if (firstLine < 0)
                continue;
            ++withLines;
            // The header row stands once on the page, above its first line.
            const QString above = text.left(firstLine);
            // The text in front of the first line is where the header row has to be. The
            // two-argument arg() fills %2 and %3 in one pass, so a percent sign in the page text
            // is not taken for a placeholder.
            for (const QString &h : heading)
                QVERIFY2(above.contains(h), qPrintable(QStringLiteral("page %1 lacks %2:\n%3").arg(page).arg(h, text)));
            // Counted over the whole page, so a header repeated further down between the lines
            // fails as well.
            QCOMPARE(text.count(heading.at(2)), 1);
        }
        QVERIFY(withLines >= 3);
        QVERIFY(pdfText(pdf).contains(QStringLiteral("Item number 130")));
    }

    // The document's total is written in its currency's one format.
    void documentFormats_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("money");
        QTest::newRow("grouped") << "XAF" << qint64(1234567) << "1,234,567 FCFA";
        QTest::newRow("negative") << "XAF" << qint64(-1500) << "-1,500 FCFA";
        QTest::newRow("small") << "XAF" << qint64(999) << "999 FCFA";
        QTest::newRow("symbol first") << "USD" << qint64(1500) << "$1,500.00";
    }
    // Amounts are whole units of the currency, not hundredths: 1500 in USD is printed as
    // "$1,500.00". The request has no items, so the formatted amount can come only from the
    // totals, and an invoice without lines must still render.
    void documentFormats()
    {
        QFETCH(QString, code);
        QFETCH(qint64, amount);
        QFETCH(QString, money);
        InvoiceDocumentRequest total;
        total.currency = KivoCurrency::forCode(code);
        total.invoiceNumber = QStringLiteral("INV-2026-0044");
        total.issuedAt = QDateTime(QDate(2026, 3, 10), QTime(10, 0));
        total.storeName = QStringLiteral("Boutique Awa");
        total.subtotal = total.grandTotal = amount;
        const QString text = pdfText(InvoiceService().generate(total));
        QVERIFY2(text.contains(money), qPrintable(money + QStringLiteral(" missing in:\n") + text));
        InvoiceDocumentRequest r;
        r.taxPercent = 18.0;
        // A whole rate is written without decimals, any other with one. Whether the rate is whole
        // is judged before rounding, so 18.04 gives "18.0%" and not "18%". 19.26 is rounded to
        // 19.3.
        QCOMPARE(InvoiceService::taxLabel(r), QStringLiteral("Tax (18%)"));
        r.taxPercent = 19.26;
        QCOMPARE(InvoiceService::taxLabel(r), QStringLiteral("Tax (19.3%)"));
        r.taxPercent = 18.04;
        QCOMPARE(InvoiceService::taxLabel(r), QStringLiteral("Tax (18.0%)"));
        // A label given in the request replaces the whole text, percentage included.
        r.taxLabel = QStringLiteral("VAT");
        QCOMPARE(InvoiceService::taxLabel(r), QStringLiteral("VAT"));
    }

    // ==== the screens =========================================================================

    void theFormMergesTheSameProductAndIssues()
    {
        const QString cable = addProduct(QStringLiteral("USB cable"), 20, 1500);
        addProduct(QStringLiteral("Charger"), 20, 4000);
        auto *screen = open<CreateInvoiceScreen>(QStringLiteral("/invoices/new"));
        // Picks the same product twice through the sheet. The second pick raises the quantity of
        // the line that is there and adds no line of its own.
        for (int i = 0; i < 2; ++i) {
            click(screen->addButton());
            tapInSheet(QStringLiteral("product_") + cable);
        }
        QCOMPARE(screen->lines().size(), 1);
        QCOMPARE(screen->lines().first().quantity, 2);
        QCOMPARE(screen->lines().first().itemName, QStringLiteral("USB cable"));
        QTRY_COMPARE(screen->lineRow(0)->findChild<QLabel *>(QStringLiteral("lineQuantity"))->text(),
                     QStringLiteral("2"));
        // The spaces around the name are dropped before saving, and the phone number that was left
        // empty is stored as absent and not as an empty text.
        QTest::keyClicks(screen->field(QStringLiteral("customerName"))->editor(), QStringLiteral("  Awa  "));
        QTest::keyClicks(screen->field(QStringLiteral("discountAmount"))->editor(), QStringLiteral("500"));
        // 2 x 1500 less the discount of 500. The total follows the fields while they are typed,
        // before anything is issued.
        QCOMPARE(screen->total(), 2500);
        QVERIFY(shot(screen, QStringLiteral("create_invoice_en")));
        click(screen->issueButton());
        QTRY_COMPARE(snack(), QStringLiteral("Invoice INV-2026-0001 issued"));
        const QList<Invoice> all = m_invoices->all(kStore);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().customerName.value_or(QString()), QStringLiteral("Awa"));
        QVERIFY(!all.first().customerPhone);
        QCOMPARE(all.first().grandTotal, 2500);
        QTRY_VERIFY(m_router->location() != QStringLiteral("/invoices/new"));
    }

    void theFormWarnsAndRefuses()
    {
        // Only the Orange Money details are filled in. The notice must therefore show for MTN,
        // disappear for Orange Money and stay away for cash, which needs no account.
        m_db->invoices().saveInvoicePaymentDetails(kStore, {{"omName", "Awa"}, {"omNumber", "699"}});
        auto *screen = open<CreateInvoiceScreen>(QStringLiteral("/invoices/new"));
        QVERIFY(!screen->missingNotice()->isVisible());
        click(screen->findChild<KivoFilterChip *>(QStringLiteral("method_mtn_momo")));
        QTRY_VERIFY(screen->missingNotice()->isVisible());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("missingDetailsText"))->text(),
                 QStringLiteral("Add your MTN Mobile Money details in Settings so customers know where to pay."));
        QVERIFY(shot(screen, QStringLiteral("create_invoice_mtn_notice")));
        click(screen->findChild<KivoFilterChip *>(QStringLiteral("method_orange_money")));
        QTRY_VERIFY(!screen->missingNotice()->isVisible());
        click(screen->findChild<KivoFilterChip *>(QStringLiteral("method_cash")));
        QTRY_VERIFY(!screen->missingNotice()->isVisible());

        // The form catches the missing lines itself and shows a message, so the exception the
        // repository throws for an empty invoice is not reached by the user.
        click(screen->issueButton());
        QTRY_COMPARE(screen->errorText(), QStringLiteral("Add at least one item"));
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("errorText"))->isVisible());
        QCOMPARE(count(QStringLiteral("SELECT id FROM invoices")), 0);
    }

    void aSerialisedProductAsksForItsPiece()
    {
        const QString phones = addProduct(QStringLiteral("Galaxy"), 0, 90000);
        const QString held = intakeUnit(phones, QStringLiteral("356938035643801"));
        const QString free = intakeUnit(phones, QStringLiteral("356938035643802"));
        // An unpaid invoice holds the first piece before the form is opened, so the form has one
        // piece to offer and one to leave out.
        issue({line("Galaxy (643801)", 1, 90000, phones, held)});
        auto *screen = open<CreateInvoiceScreen>(QStringLiteral("/invoices/new"), true);
        click(screen->addButton());
        tapInSheet(QStringLiteral("product_") + phones);
        // Choosing a serialised product adds no line yet. It leads to a second sheet with the
        // pieces in stock, and the line is made when one of them is tapped.
        KivoBottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = KivoBottomSheet::current(m_window.get())) && !sheet->isClosing() &&
                    sheet->progress() >= 1.0);
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("unit_") + free));
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("unit_") + held));
        QVERIFY(shot(screen, QStringLiteral("handset_sheet_fr")));
        tapInSheet(QStringLiteral("unit_") + free);
        QCOMPARE(screen->lines().size(), 1);
        QCOMPARE(screen->lines().first().unitId.value_or(QString()), free);
        // The name of the line is the product name with the last six digits of the IMEI:
        // 356938035643802 gives "643802". This tells two phones of the same model apart on the
        // printed invoice.
        QCOMPARE(screen->lines().first().itemName, QStringLiteral("Galaxy (643802)"));
        // A piece's line stays at one: no plus; minus removes it.
        QVERIFY(!screen->lineRow(0)->findChild<QToolButton *>(QStringLiteral("linePlus"))->isVisible());
        // The quantity is 1, so taking one away removes the line instead of leaving it at 0.
        click(screen->lineRow(0)->findChild<QToolButton *>(QStringLiteral("lineMinus")));
        QTRY_VERIFY(screen->lines().isEmpty());
    }

    // One invoice writes its days one way in each language: the detail screen's due date, the
    // form's due date and the document's issue and due dates all read as the medium date.
    void anInvoiceWritesItsDaysOneWay_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("issued");
        QTest::newRow("English") << false << "Dec 29, 2026"
                                 << "Mar 10, 2026";
        QTest::newRow("French") << true << QString::fromUtf8("29 déc. 2026") << "10 mars 2026";
    }
    void anInvoiceWritesItsDaysOneWay()
    {
        QFETCH(bool, french);
        QFETCH(QString, due);
        QFETCH(QString, issued);
        // First makes sure that mediumDate() itself gives the expected text, so a failure further
        // down points to a screen or the document and not to the formatter.
        QCOMPARE(mediumDate(QDate(2026, 12, 29), french), due);
        InvoiceRepository::NewInvoice in;
        in.storeId = kStore;
        in.lines = {line("Case", 1, 2500)};
        in.paymentMethod = InvoicePaymentMethod::cash;
        in.currency = QStringLiteral("XAF");
        in.customerName = QStringLiteral("Awa");
        // 29 December lies in a month whose French short form has an accent and a full stop,
        // "déc.", and its day cannot be mistaken for a month.
        in.dueDate = QDateTime(QDate(2026, 12, 29), QTime(0, 0));
        const Invoice inv = m_invoices->issue(in);

        // The places the days show, each with what it reads.
        QMap<QString, QString> places;
        auto *screen = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id, french);
        QLabel *dueLabel = nullptr;
        QTRY_VERIFY((dueLabel = screen->findChild<QLabel *>(QStringLiteral("dueDate"))));
        places.insert(QStringLiteral("detail screen, due"), dueLabel->text());
        click(screen->shareButton());
        QTRY_COMPARE(m_output.presented.size(), 1);
        const QString document = pdfText(m_output.presented.first().first);
        // Collects the printed lines that name a date: a label such as "Issued" or "Échéance"
        // together with a four-digit number. The text before the first colon becomes the key, so
        // the issue and due lines are kept as separate entries.
        for (const QString &line : document.split(QLatin1Char('\n'))) {
            if (line.contains(QRegularExpression(QStringLiteral("\\d{4}"))) &&
                line.contains(QRegularExpression(QStringLiteral("(Issued|Émise|Due|Échéance)"))))
                places.insert(QStringLiteral("document: ") + line.trimmed().section(QLatin1Char(':'), 0, 0),
                              line.trimmed());
        }
        // At least three places are needed: the due date on the screen and the two dates in the
        // document. With fewer, the loop below would pass without having looked at everything.
        QVERIFY2(places.size() >= 3, qPrintable(document));
        for (auto it = places.cbegin(); it != places.cend(); ++it) {
            const QString &shown = it.value();
            QVERIFY2(shown.contains(due) || shown.contains(issued),
                     qPrintable(it.key() + QStringLiteral(": ") + shown));
            // A slash would mean that one place still writes a numeric date such as 29/12/2026.
            QVERIFY2(!shown.contains(QLatin1Char('/')), qPrintable(it.key() + QStringLiteral(": ") + shown));
        }
        QVERIFY(document.contains(due));
        QVERIFY(document.contains(issued));
    }

    // Without a current store nothing is granted: the invoice's actions show disabled and a tap
    // asks nothing and changes nothing; once the store is there they work.
    void withoutAStoreTheInvoiceActionsAreOff()
    {
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        const Invoice inv = issue({line("Case", 1, 2500, cases)}, InvoicePaymentMethod::cash);
        // An empty list of stores leaves the session without a current store. The invoice was
        // issued before this, so the screen has something to show and only the rights are missing.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{}}));
        QVERIFY(!m_stores->state().currentStore());
        auto *screen = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id);
        QTRY_VERIFY(screen->markPaidButton() && screen->cancelButton());
        QVERIFY(!screen->markPaidButton()->isEnabled());
        QVERIFY(!screen->cancelButton()->isEnabled());
        QVERIFY(!screen->shareButton()->isEnabled());
        // Qt widgets ignore mouse presses while they are disabled. The tests press anyway and then
        // let the queued work run, so that a dialog opened a moment later would still be seen.
        click(screen->markPaidButton());
        click(screen->cancelButton());
        QVERIFY(waitQueuedRun());
        QVERIFY(!m_window->findChild<KivoConfirmDialog *>());
        QCOMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::unpaid);

        // The store comes back while the screen stays open; the buttons must follow the session
        // without the page being opened again.
        setStore(storeModel());
        QTRY_VERIFY(screen->markPaidButton()->isEnabled());
        click(screen->markPaidButton());
        QTRY_VERIFY(m_window->findChild<KivoConfirmDialog *>(QStringLiteral("confirmMarkPaid")));
    }

    void markAsPaidAfterTheQuestion()
    {
        // Saved before the screen opens, because the account lines shown for a bank invoice come
        // from the store's payment details. Two of the fields are filled, and accountLines() gives
        // exactly those two.
        m_db->invoices().saveInvoicePaymentDetails(kStore, {{"bankName", "Afriland"}, {"bankAccountNumber", "0042"}});
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        const Invoice inv = issue({line("Case", 2, 2500, cases)}, InvoicePaymentMethod::bank);
        auto *screen = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id);
        QCOMPARE(screen->accountLines(), (QStringList{"Afriland", "0042"}));
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("heldNote")));
        QVERIFY(shot(screen, QStringLiteral("invoice_detail_unpaid")));

        // Dismissed: nothing changes.
        click(screen->markPaidButton());
        KivoConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<KivoConfirmDialog *>(QStringLiteral("confirmMarkPaid"))) &&
                    dialog->isVisible());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Record this payment?"));
        // Dismissing the question must leave the invoice as it was. The test then asks a second
        // time, which also shows that the first dialog does not block a new one.
        click(dialog->cancelButton());
        // What the cancel queued has run and no request is under way: nothing was recorded.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::unpaid);

        click(screen->markPaidButton());
        QTRY_VERIFY((dialog = m_window->findChild<KivoConfirmDialog *>(QStringLiteral("confirmMarkPaid"))) &&
                    dialog->isVisible());
        click(dialog->confirmButton());
        QTRY_COMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::paid);
        QTRY_COMPARE(snack(), QStringLiteral("Invoice settled"));
        // After the payment the button is gone, not just disabled: markPaidButton() returns null.
        // Code that calls it on a paid invoice has to check.
        QTRY_VERIFY(!screen->markPaidButton());
        auto *chip = screen->findChild<InvoiceStatusChip *>(QStringLiteral("statusChip"));
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("Paid"));
        QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("heldNote")));
        // 10 less the 2 on the invoice. The note about held goods has disappeared for the same
        // reason: they are sold now and no longer reserved.
        QCOMPARE(m_db->stockLedger().getProduct(cases)->quantity, 8);
        QCOMPARE(m_db->sales()
                     .getSale(row(QStringLiteral("SELECT sale_id FROM invoices WHERE id = ?"), {inv.id})
                                  .value("sale_id")
                                  .toString())
                     ->salespersonId.value_or(QString()),
                 QStringLiteral("emp-7"));
        QVERIFY(shot(screen, QStringLiteral("invoice_detail_paid")));

        // Sharing still works on a paid invoice: the PDF under its number.
        click(screen->shareButton());
        // A share records the bytes first and the file name second. The name is the invoice number
        // with ".pdf", and the bank account is printed on a paid invoice too.
        QTRY_COMPARE(m_output.presented.size(), 1);
        QCOMPARE(m_output.presented.first().second, inv.number + QStringLiteral(".pdf"));
        QVERIFY(pdfText(m_output.presented.first().first).contains(QStringLiteral("Afriland")));
    }

    // The sale a settlement books names the member signed in when it is confirmed, not the
    // one signed in when the invoice was opened.
    void settlementNamesTheMemberSignedInWhenConfirmed_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("salesperson");
        QTest::newRow("another salesperson") << "emp-9"
                                             << "salesperson"
                                             << "emp-9";
        QTest::newRow("the owner") << "owner-1"
                                   << "owner"
                                   << "";
    }
    // The owner case expects an empty name: a sale settled by the owner carries no salesperson,
    // whoever was signed in before.
    void settlementNamesTheMemberSignedInWhenConfirmed()
    {
        QFETCH(QString, userId);
        QFETCH(QString, role);
        QFETCH(QString, salesperson);
        const QString cases = addProduct(QStringLiteral("Case"), 10, 2500);
        const Invoice inv = issue({line("Case", 1, 2500, cases)}, InvoicePaymentMethod::cash);
        auto *screen = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id);
        // Replaces the signed-in member while the detail screen is already open. If the screen had
        // kept the user id from when it was built, the sale would name emp-7.
        m_session->set(sessionIn(storeModel(), userId, role)->values());

        click(screen->markPaidButton());
        KivoConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<KivoConfirmDialog *>(QStringLiteral("confirmMarkPaid"))) &&
                    dialog->isVisible());
        click(dialog->confirmButton());
        QTRY_COMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::paid);
        QCOMPARE(m_db->sales()
                     .getSale(row(QStringLiteral("SELECT sale_id FROM invoices WHERE id = ?"), {inv.id})
                                  .value("sale_id")
                                  .toString())
                     ->salespersonId.value_or(QString()),
                 salesperson);
    }

    void cancelAfterTheQuestion()
    {
        const Invoice inv = issue({line("Repair", 1, 7000)});
        auto *screen = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id, true);
        click(screen->cancelButton());
        KivoConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<KivoConfirmDialog *>(QStringLiteral("confirmCancel"))) &&
                    dialog->isVisible());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Annuler cette facture ?"));
        click(dialog->confirmButton());
        QTRY_COMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::cancelled);
        QTRY_COMPARE(snack(), QStringLiteral("Facture annulée"));
        // As with payment, a cancelled invoice offers no further action: cancelButton() returns
        // null once the change has reached the screen.
        QTRY_VERIFY(!screen->cancelButton());
        QCOMPARE(screen->findChild<InvoiceStatusChip *>(QStringLiteral("statusChip"))->text(),
                 QStringLiteral("Annulée"));
    }

    // Under every filter the banner sums the unpaid totals in the store's currency.
    void theListOwesTheUnpaidTotals()
    {
        // The five cover the cases the banner has to tell apart: a is unpaid (3000), b unpaid
        // without a currency of its own (2 x 2000), c gets paid, d gets cancelled and e is unpaid
        // in naira. Only a and b count, which makes 7000.
        const Invoice a = issue({line("A", 1, 3000)});
        const Invoice b = issue({line("B", 2, 2000)}, InvoicePaymentMethod::cash, 0, std::nullopt, std::nullopt);
        const Invoice c = issue({line("C", 1, 9000)});
        const Invoice d = issue({line("D", 1, 5000)});
        issue({line("E", 1, 100)}, InvoicePaymentMethod::cash, 0, QStringLiteral("NGN"));
        m_invoices->settle(c.id, std::nullopt);
        m_invoices->cancel(d.id);
        // Overdue from the first moment of its due day.
        RawSql(*m_db).execute(QStringLiteral("UPDATE invoices SET due_date = ? WHERE id = ?"),
                              {QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toMSecsSinceEpoch(), a.id});
        auto *screen = open<InvoicesScreen>(QStringLiteral("/invoices"));
        QTRY_VERIFY(screen->invoices().has_value());
        const QString owed = KivoCurrency::forCode(QStringLiteral("XAF")).format(3000 + 4000);
        // Unpaid are a, b and e, including the one in naira that the banner leaves out. "all"
        // comes last on purpose of the checks below: they look up paid and cancelled invoices in
        // the list model, which holds only the rows of the current filter.
        const QList<std::pair<QString, int>> filters{{"unpaid", 3}, {"paid", 1}, {"cancelled", 1}, {"all", 5}};
        for (const auto &[filter, rows] : filters) {
            click(screen->findChild<KivoFilterChip *>(QStringLiteral("filter_") + filter));
            QTRY_COMPARE(screen->filter(), filter);
            QTRY_COMPARE(cardRowCount(screen->list()), rows);
            for (KivoFilterChip *chip : screen->chips())
                QCOMPARE(chip->isSelected(), chip->objectName() == QStringLiteral("filter_") + filter);
            auto *amount = screen->findChild<QLabel *>(QStringLiteral("owedAmount"));
            QVERIFY(amount);
            QCOMPARE(amount->text(), owed);
        }
        QVERIFY(shot(screen, QStringLiteral("invoices_all")));
        QCOMPARE(InvoicesScreen::owed(m_invoices->all(kStore), QStringLiteral("XAF")), 7000);
        // Reads the chip through the model, so the row need not be scrolled into view. An invoice
        // that the filter leaves out gives an empty text.
        auto chipOf = [&](const QString &number) {
            const int row = screen->listModel()->rowOfNumber(number);
            return row < 0 ? QString() : screen->listModel()->rowAt(row).status.text;
        };
        QCOMPARE(chipOf(a.number), QStringLiteral("Overdue"));
        QCOMPARE(chipOf(b.number), QStringLiteral("Unpaid"));
        QCOMPARE(chipOf(c.number), QStringLiteral("Paid"));
        QCOMPARE(chipOf(d.number), QStringLiteral("Cancelled"));
        // Invoice b was issued without a customer name, so the row shows the general word instead
        // of an empty place.
        QCOMPARE(screen->listModel()->rowAt(screen->listModel()->rowOfNumber(b.number)).customer,
                 QStringLiteral("Customer"));
        // Settling the last unpaid invoices empties the banner.
        m_invoices->settle(a.id, std::nullopt);
        m_invoices->cancel(b.id);
        QTRY_VERIFY(!screen->findChild<QLabel *>(QStringLiteral("owedAmount")));
        click(screen->findChild<KivoFilterChip *>(QStringLiteral("filter_unpaid")));
        // Only the invoice in naira is left unpaid; it is not added to the francs owed.
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        QCOMPARE(screen->listModel()->rowAt(0).total, KivoCurrency::forCode(QStringLiteral("NGN")).format(100));
        click(screen->findChild<KivoFilterChip *>(QStringLiteral("filter_cancelled")));
        // The cancelled invoices are now d and b.
        QTRY_COMPARE(cardRowCount(screen->list()), 2);
        QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("owedAmount")));
    }

    // One invoice's change reaches the list as that invoice's row alone: paid, it changes its
    // chip under "all" and leaves "unpaid"; a new one is one row more. The other rows stay
    // where they were, as they were.
    void oneChangedInvoiceChangesItsRowOnly_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("change");
        QTest::newRow("all, marked paid") << QStringLiteral("all") << QStringLiteral("paid");
        QTest::newRow("unpaid, marked paid") << QStringLiteral("unpaid") << QStringLiteral("paid");
        QTest::newRow("unpaid, new invoice") << QStringLiteral("unpaid") << QStringLiteral("new");
    }
    void oneChangedInvoiceChangesItsRowOnly()
    {
        QFETCH(QString, filter);
        QFETCH(QString, change);
        QList<Invoice> issued;
        for (const char *name : {"A", "B", "C"})
            issued << issue({line(name, 1, 1000)});
        auto *screen = open<InvoicesScreen>(QStringLiteral("/invoices"));
        QTRY_VERIFY(screen->invoices().has_value());
        click(screen->findChild<KivoFilterChip *>(QStringLiteral("filter_") + filter));
        QTRY_COMPARE(screen->filter(), filter);
        QAbstractItemView *view = nullptr;
        QTRY_VERIFY((view = screen->findChild<QAbstractItemView *>()) && view->model() &&
                    view->model()->rowCount() == 3);
        QAbstractItemModel *model = view->model();
        QStringList numbers;
        QList<QPersistentModelIndex> before;
        // The numbers say where each invoice stood. The persistent indexes follow their rows when
        // others are added or removed and turn invalid when their own row goes, so they show later
        // whether a row was kept or merely replaced by an equal one.
        for (int row = 0; row < 3; ++row) {
            numbers << model->index(row, 0).data().toString();
            before << QPersistentModelIndex(model->index(row, 0));
        }
        const Invoice &middle = issued[1];
        const int middleRow = int(numbers.indexOf(middle.number));
        QVERIFY(middleRow >= 0);
        // Starts counting only after the filter has settled with three rows, so that the signals
        // of the first fill are not mixed with those of the change.
        ModelChanges told(model);

        int changedRow = -1;
        if (change == QLatin1String("paid")) {
            m_invoices->settle(middle.id, std::nullopt);
            // Waits until the screen's own list knows the payment. Counting model signals earlier
            // could look at a list that has not been told yet.
            QTRY_VERIFY([&] {
                const std::optional<QList<Invoice>> all = screen->invoices();
                for (const Invoice &i : all.value_or(QList<Invoice>{}))
                    if (i.id == middle.id)
                        return i.status == InvoiceStatus::paid;
                return false;
            }());
            // Under "all" the invoice stays and its row changes once. Under "unpaid" it no longer
            // belongs, so its row is removed and its persistent index becomes invalid.
            if (filter == QLatin1String("all")) {
                QTRY_COMPARE(told.dataChanges(), 1);
                changedRow = middleRow;
                QCOMPARE(model->rowCount(), 3);
                QCOMPARE(told.removals(), 0);
            } else {
                QTRY_COMPARE(model->rowCount(), 2);
                QCOMPARE(told.removedRows(), QList<int>{middleRow});
                QVERIFY(!before[middleRow].isValid());
            }
            QCOMPARE(told.insertions(), 0);
        } else {
            const Invoice added = issue({line("D", 1, 500)});
            QTRY_COMPARE(model->rowCount(), 4);
            QCOMPARE(told.insertedRows().size(), 1);
            // The place of the new row is taken from the insert signal, so the test does not fix
            // where it appears, only that the row belongs to the new invoice.
            QCOMPARE(model->index(told.insertedRows().first(), 0).data().toString(), added.number);
            QCOMPARE(told.removals(), 0);
        }
        // A list rebuilt by a reset would end with the right rows as well. Counting resets and
        // layout changes is what tells a rebuild from a change of one row.
        QCOMPARE(told.resets(), 0);
        QCOMPARE(told.layoutChanges(), 0);
        // changedRow stays -1 when no row was expected to change, so any reported change then
        // fails the comparison.
        for (int row : told.changedRows())
            QCOMPARE(row, changedRow);
        for (int i = 0; i < 3; ++i) {
            if (i == middleRow && told.removals() == 1)
                continue;
            QVERIFY(before[i].isValid());
            QCOMPARE(before[i].data().toString(), numbers[i]);
        }
    }

    void withoutTheRightTheBookIsClosed()
    {
        // The right to sell is not enough; the invoice book asks for can_invoice, which is granted
        // at the end of this test.
        setStore(storeModel(QStringLiteral("salesperson"), QJsonObject{{"can_sell", true}}));
        const Invoice inv = issue({line("A", 1, 3000)});
        auto *list = open<InvoicesScreen>(QStringLiteral("/invoices"));
        auto *refusal = list->findChild<KivoEmptyState *>(QStringLiteral("invoicesNoPermission"));
        QVERIFY(refusal);
        QCOMPARE(refusal->subtitleLabel()->text(), QStringLiteral("You do not have permission to work with invoices."));
        QVERIFY(!list->newButton()->isVisible());
        QVERIFY(shot(list, QStringLiteral("invoices_no_permission")));

        // Opens the invoice directly by its address, past the closed list, to make sure that the
        // detail screen checks the right for itself. From here on the pointer to the list is no
        // longer valid.
        auto *detail = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id);
        click(detail->markPaidButton());
        click(detail->shareButton());
        // What the presses queued has run, no request is under way and the window is still:
        // no question was asked and nothing was shared.
        QVERIFY(waitRequestsSettled());
        // The checks below prove that something did not happen, so they must wait until nothing is
        // left that could still open a dialog or share a file.
        QVERIFY(waitAtRest(m_window.get()));
        QVERIFY(!m_window->findChild<KivoConfirmDialog *>());
        QCOMPARE(m_invoices->byId(inv.id)->status, InvoiceStatus::unpaid);
        QVERIFY(m_output.presented.isEmpty());

        setStore(storeModel(QStringLiteral("salesperson"), QJsonObject{{"can_invoice", true}}));
        auto *allowed = open<InvoicesScreen>(QStringLiteral("/invoices"));
        QTRY_COMPARE(cardRowCount(allowed->list()), 1);
    }

    // The invoice's actions, greyed out for a salesperson without the right, say which
    // permission they need, in the page's language; with it they are enabled and say nothing.
    void theInvoiceSaysWhichPermissionItsActionsNeed_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("without") << false << QJsonObject{}
                                 << "Needs the permission “Create invoices”. Ask the store owner.";
        QTest::newRow("without, French")
            << true << QJsonObject{}
            << "Nécessite l’autorisation « Créer des factures ». Demandez au propriétaire de la boutique.";
        QTest::newRow("with") << false << QJsonObject{{"can_invoice", true}} << QString();
    }
    // An empty reason marks the row in which the action is allowed, so one column decides both the
    // expected state and the expected text.
    void theInvoiceSaysWhichPermissionItsActionsNeed()
    {
        QFETCH(bool, french);
        QFETCH(QJsonObject, settings);
        QFETCH(QString, reason);
        setStore(storeModel(QStringLiteral("salesperson"), settings));
        const Invoice inv = issue({line("A", 1, 3000)});
        auto *detail = open<InvoiceDetailScreen>(QStringLiteral("/invoices/") + inv.id, french);
        const bool allowed = reason.isEmpty();
        QTRY_VERIFY(detail->markPaidButton());
        for (KivoButton *action : {detail->markPaidButton(), detail->cancelButton()}) {
            QCOMPARE(action->isEnabled(), allowed);
            QCOMPARE(action->toolTip(), reason);
        }
        // The share button's tooltip is compared only when the button is refused; in the allowed
        // case the test leaves its text open.
        QCOMPARE(detail->shareButton()->isEnabled(), allowed);
        if (!allowed)
            QCOMPARE(detail->shareButton()->toolTip(), reason);
        auto *caption = detail->findChild<QLabel *>(QStringLiteral("permissionReason"));
        QVERIFY(caption);
        QCOMPARE(caption->isVisible(), !allowed);
        if (!allowed) {
            QCOMPARE(caption->text(), reason);
            QVERIFY(shot(detail, QStringLiteral("invoice-permission-reason-") + (french ? "fr" : "en")));
        }
    }

    // The list leads on: a row to its invoice, "New invoice" to the form, the bank button to the
    // store's payment details.
    void theListLeadsToItsPages_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("lands"); // "<id>" stands for the invoice's id
        QTest::newRow("a row") << "row"
                               << "/invoices/<id>";
        QTest::newRow("new invoice") << "newInvoice"
                                     << "/invoices/new";
        QTest::newRow("payment details") << "paymentDetailsButton"
                                         << "/invoices/payment-details";
    }
    void theListLeadsToItsPages()
    {
        QFETCH(QString, control);
        QFETCH(QString, lands);
        const Invoice inv = issue({line("A", 1, 3000)});
        auto *list = open<InvoicesScreen>(QStringLiteral("/invoices"));
        QTRY_COMPARE(cardRowCount(list->list()), 1);
        // A row is clicked by its index through clickCardRow(), while the other two controls are
        // widgets whose object names are given in the table.
        if (control == QLatin1String("row")) {
            QTRY_VERIFY(list->list()->isVisible());
            clickCardRow(list->list(), 0);
        } else {
            QWidget *press = list->findChild<QWidget *>(control);
            QVERIFY(press);
            QTRY_VERIFY(press->isVisible());
            click(press);
        }
        // "<id>" in the expected address is filled in now, because the invoice does not exist yet
        // when the data rows are written.
        QTRY_COMPARE(m_router->location(), QString(lands).replace(QStringLiteral("<id>"), inv.id));
        QTRY_VERIFY(m_router->currentScreen() != list && m_router->currentScreen()->isVisible());
        // The target must have been pushed on top of the list and not have replaced it, so that
        // the user can go back.
        QVERIFY(m_router->canPop());
    }

    // ==== payment details =====================================================================

    void paymentDetailsAreTrimmedAndReplacedWhole()
    {
        auto *screen = open<InvoicePaymentDetailsScreen>(QStringLiteral("/invoices/payment-details"));
        QTest::keyClicks(screen->field(QStringLiteral("momoNumber"))->editor(), QStringLiteral(" 677 "));
        QTest::keyClicks(screen->field(QStringLiteral("bankName"))->editor(), QStringLiteral("Afriland"));
        QVERIFY(shot(screen, QStringLiteral("payment_details")));
        click(screen->saveButton());
        QTRY_COMPARE(snack(), QStringLiteral("Payment details saved"));
        const QVariantMap saved = m_db->invoices().invoicePaymentDetails(kStore);
        // Just the two filled fields are saved, the number without its spaces. The fields left
        // empty do not appear as empty texts.
        QCOMPARE(saved, (QVariantMap{{"momoNumber", "677"}, {"bankName", "Afriland"}}));
        // Saving queues no upload: the payment details stay on this device.
        QCOMPARE(count(QStringLiteral("SELECT id FROM sync_queue")), 0);

        screen = open<InvoicePaymentDetailsScreen>(QStringLiteral("/invoices/payment-details"));
        QCOMPARE(screen->field(QStringLiteral("momoNumber"))->text(), QStringLiteral("677"));
        // Emptying a field must remove its key. If saving merged the form into the stored details,
        // "Afriland" would remain.
        screen->field(QStringLiteral("bankName"))->setText(QString());
        click(screen->saveButton());
        QTRY_COMPARE(m_db->invoices().invoicePaymentDetails(kStore), (QVariantMap{{"momoNumber", "677"}}));

        screen = open<InvoicePaymentDetailsScreen>(QStringLiteral("/invoices/payment-details"));
        screen->field(QStringLiteral("momoNumber"))->setText(QStringLiteral("   "));
        click(screen->saveButton());
        // Spaces alone count as empty. The row itself stays and holds an empty object, which is
        // why the test reads the column and not the parsed details.
        QTRY_COMPARE(
            row(QStringLiteral("SELECT details_json FROM invoice_payment_details WHERE store_id = ?"), {kStore})
                .value("details_json")
                .toString(),
            QStringLiteral("{}"));
        QCOMPARE(count(QStringLiteral("SELECT id FROM sync_queue")), 0);
    }

    // ==== against kivo-backend ================================================================

    // Issued then settled offline: the creation and the settlement go up once each, the sale
    // goes up as "momo_mtn", and a second device of the store pulls the sale.
    void anInvoiceAndItsSaleReachTheServer()
    {
        // SyncEnv brings its own database, queue and store, so these tests do not touch m_db, and
        // the numbers and times do not follow m_now.
        SyncEnv env;
        ProductUnitRepository units(env.db, std::make_shared<DevicePassportRepository>(env.db));
        // No units repository is needed here, since none of the lines names a serialised piece.
        InvoiceRepository book(env.db, nullptr);
        InvoiceRepository::NewInvoice in;
        in.storeId = env.storeId();
        in.lines = {line("Screen repair", 1, 15000), line("Glass", 2, 2500)};
        in.paymentMethod = InvoicePaymentMethod::mtnMomo;
        in.currency = QStringLiteral("XAF");
        in.customerName = QStringLiteral("Awa");
        const Invoice inv = book.issue(in);
        const std::optional<QString> saleId = book.settle(inv.id, std::nullopt);
        QVERIFY(saleId);
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const QString invoicesPath = QStringLiteral("/stores/%1/invoices").arg(env.storeId());
        // The creation is one POST to the store's invoices and the settlement one PATCH to the
        // invoice itself. Both were queued before anything was sent, and still the server sees
        // them as two separate steps.
        QCOMPARE(env.server().hits(invoicesPath, "POST"), 1);
        QCOMPARE(env.server().hits(invoicesPath + QLatin1Char('/') + inv.id, "PATCH"), 1);
        const auto invoices = env.stored(QStringLiteral("invoice"));
        QCOMPARE(invoices.size(), 1);
        QCOMPARE(invoices.first().body.value(QStringLiteral("status")).toString(), QStringLiteral("paid"));
        const auto sales = env.stored(QStringLiteral("sale"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().body.value(QStringLiteral("paymentMethod")).toString(), QStringLiteral("momo_mtn"));
        QCOMPARE(sales.first().body.value(QStringLiteral("paymentNote")).toString(), inv.number);
        // The invoice on the server must point to the sale under the id the server knows,
        // otherwise the two could not be matched there.
        QCOMPARE(invoices.first().body.value(QStringLiteral("saleId")).toString(), sales.first().id);
        // Both steps have gone up, so the pending_create that survived the settlement is replaced
        // by synced.
        QCOMPARE(env.db->invoices().getInvoice(inv.id)->value(QStringLiteral("sync_status")).toString(),
                 QStringLiteral("synced"));

        // A second device of the same store.
        QTemporaryDir other;
        // A database file of its own that shares nothing with the first device, so a sale found in
        // it can only have come from the server.
        auto second = std::make_shared<AppDatabase>(other.filePath(QStringLiteral("kivo_app.sqlite")));
        InitialSyncService pull(env.api, second);
        awaitTask(pull.syncSales(env.storeId(), true));
        const QList<LocalSale> pulled = second->sales().getSalesForStore(env.storeId());
        QCOMPARE(pulled.size(), 1);
        // The pulled sale keeps the server's id as its remote id, which ties the copy on this
        // device to the same sale.
        QCOMPARE(pulled.first().remoteId.value_or(QString()), sales.first().id);
    }

    // The sale of a paid invoice reaches the server with the cost of each line, so that the
    // store's profit is right there and on every other device.
    void aPaidInvoiceSendsItsCostsToTheServer()
    {
        SyncEnv env;
        const QString productId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        env.addProduct(productId, 10);
        RawSql(*env.db).execute(QStringLiteral("UPDATE local_products SET cost_price = 1800 WHERE id = ?"),
                                {productId});
        // The product's own creation is queued ahead of the invoice and the sale that refer to it.
        env.queueProductCreate(productId, 10);
        InvoiceRepository book(env.db, nullptr);
        InvoiceRepository::NewInvoice in;
        in.storeId = env.storeId();
        in.lines = {line("Case", 3, 2500, productId), line("Setup", 1, 2000)};
        in.currency = QStringLiteral("XAF");
        const Invoice inv = book.issue(in);
        QVERIFY(book.settle(inv.id, std::nullopt));
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const auto sales = env.stored(QStringLiteral("sale"));
        QCOMPARE(sales.size(), 1);
        const QJsonArray items = sales.first().body.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 2);
        // The plain line carries the product's 1800 and not its selling price of 2500. The
        // free-text line sends a cost of 0 instead of leaving the field out of the calculation.
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("costPrice")).toInteger(), 1800);
        QCOMPARE(items.at(1).toObject().value(QStringLiteral("costPrice")).toInteger(), 0);
    }

    // A queued invoice change whose invoice is no longer on the device is never reported as
    // sent: it leaves the queue for the dead letters, with its payload and the reason.
    void aQueuedInvoiceWithoutItsRecordGoesToTheDeadLetters()
    {
        SyncEnv env;
        InvoiceRepository book(env.db, nullptr);
        InvoiceRepository::NewInvoice in;
        in.storeId = env.storeId();
        in.lines = {line("Screen repair", 1, 15000)};
        in.currency = QStringLiteral("XAF");
        const Invoice inv = book.issue(in);
        const QString rowId = QStringLiteral("invoice_create_") + inv.id;
        // Kept before the upload runs, so that the payload in the dead letters can be compared
        // with what was queued.
        const QString payload = env.row(rowId)->payload;
        // Removes the lines and then the invoice, and leaves the queue row in place: the queue now
        // speaks of an invoice the device no longer has.
        RawSql(*env.db).execute(QStringLiteral("DELETE FROM invoice_items WHERE invoice_id = ?"), {inv.id});
        RawSql(*env.db).execute(QStringLiteral("DELETE FROM invoices WHERE id = ?"), {inv.id});
        env.drainAll();
        // The missing record is noticed on the device, before a request is made, although the
        // queue row still holds a complete payload that could have been sent.
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/invoices").arg(env.storeId()), "POST"), 0);
        QVERIFY(!env.row(rowId));
        const auto letter = env.deadLetter(rowId);
        QVERIFY(letter);
        QVERIFY2(letter->value(QStringLiteral("error")).toString().contains(QStringLiteral("LOCAL_RECORD_MISSING")),
                 qPrintable(letter->value(QStringLiteral("error")).toString()));
        // The reason names the invoice as well as the code, so the entry can be traced once the
        // record is gone.
        QVERIFY(letter->value(QStringLiteral("error")).toString().contains(inv.id));
        QCOMPARE(letter->value(QStringLiteral("payload")).toString(), payload);
    }
};

// The class with Q_OBJECT is declared in this source file, so the generated tst_invoices.moc has
// to be included after it.
KIVO_TEST_MAIN(TestInvoices)
#include "tst_invoices.moc"
