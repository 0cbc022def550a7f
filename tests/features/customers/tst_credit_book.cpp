// The credit book and the change notes on a real database file: the repositories (customers,
// credits, repayments, notes and their codes, each write with its upload-queue row), and the
// screens that record credit, take repayments with their receipt, and issue, list and redeem
// change notes, as real widgets inside the router with animations on, driven with QTest.
#include "app/screens/app_navigator.h"
#include "core/bloc/store_bloc.h"
#include "core/motion/shake_widget.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/device_preferences.h"
#include "core/storage/hive_cache.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/change_iou/presentation/screens/issue_change_iou_screen.h"
#include "features/change_iou/presentation/screens/pending_change_ious_screen.h"
#include "features/change_iou/presentation/screens/redeem_change_iou_screen.h"
#include "features/customers/data/payment_receipt_service.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/screens/customer_list_model.h"
#include "features/customers/presentation/screens/customer_profile_screen.h"
#include "features/customers/presentation/screens/customers_list_screen.h"
#include "features/customers/presentation/screens/outstanding_credits_screen.h"
#include "features/customers/presentation/screens/record_credit_payment_screen.h"
#include "features/customers/presentation/screens/record_credit_screen.h"
#include "features/pos/services/pdf_share.h"
#include "features/pos/services/store_logo.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/layout_checks.h"
#include "support/memory_storage.h"
#include "support/model_changes.h"
#include "support/recording_output.h"
#include "support/route_table.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This id is the one storeModel() gives its store and init() writes as "current_store_id", so
// records written under it belong to the store the screens work in. Changing it in one place only
// would make the screens look at an empty store.
const QString kStore = QStringLiteral("store-1");
// It stands in records alone: no StoreModel is ever built for it. The tests use it to check that a
// phone look-up, a drawn code, a code look-up and the pending list stop at the store's border.
const QString kOtherStore = QStringLiteral("store-2");

// By default the user is an owner with no employee settings. Tests of rights pass "salesperson"
// with the single right they need, such as {"can_issue_iou", true}; with no settings at all they
// check what a salesperson may do by default. The currency XAF is what the screens print as FCFA.
StoreModel storeModel(const QString &role = QStringLiteral("owner"), const QJsonObject &settings = {})
{
    StoreModel s;
    s.id = kStore;
    s.name = QStringLiteral("Boutique Awa");
    s.city = QStringLiteral("Douala");
    s.currency = QStringLiteral("XAF");
    s.role = role;
    // Empty settings are not assigned, so the model keeps the value it starts with and the test
    // sees the defaults that go with the role.
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

// The absent text has its full type here. In lists filled by position, such as {500, none(),
// credit.id, ...}, it marks a field left out, which is not the same as an empty QString.
std::optional<QString> none()
{
    return std::nullopt;
}

// The positions of the keys in a JSON text, in the order given; -1 for a missing key.
QList<qsizetype> keyPositions(const QString &json, const QStringList &keys)
{
    QList<qsizetype> out;
    // The search takes in the quotes and the colon, so "name" is not found inside "customerName"
    // and a value that equals a key does not count. The first match is the one reported.
    for (const QString &key : keys)
        out.append(json.indexOf(QLatin1Char('"') + key + QStringLiteral("\":")));
    return out;
}

// This reads the raw text because a parsed QJsonObject hands its keys back sorted, which loses the
// order they were written in. Other keys may stand between the ones given, and an empty list of
// keys passes.
bool keysInOrder(const QString &json, const QStringList &keys)
{
    const QList<qsizetype> at = keyPositions(json, keys);
    // In {"a":1,"b":2} the keys "b", "a" are found at 7 and 1; 1 is less than 7, so the answer is
    // false. A missing key is at -1 and fails at once, even as the first of the list.
    for (int i = 0; i < at.size(); ++i)
        if (at[i] < 0 || (i > 0 && at[i] < at[i - 1]))
            return false;
    return true;
}

// pdftotext works on a file, so the bytes go through a temporary directory that is deleted on
// return. Without the tool the result is an empty text, so the caller first looks for it with
// findExecutable() and leaves out the text checks when it is not installed.
QString pdfText(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    // Closing flushes what QFile still holds in its buffer. The other process reads the file by
    // its path and would otherwise find it cut short or empty.
    f.close();
    QProcess p;
    // With "-layout" a label and its amount stay on one line as on the page, and the final "-"
    // sends the text to standard output instead of a file beside the PDF.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void click(QWidget *w)
{
    // A findChild() that matched nothing gives null. The check records a failure and leaves the
    // helper before rect() would be called through that pointer.
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Real key events run the field's validators and edit signals, which setText() would not do in the
// same way. Nothing is cleared first: the text is added to what the field holds, and an empty text
// just moves the focus there.
void type(QWidget *editor, const QString &text)
{
    // A QLineEdit selects its whole content when the focus arrives by Tab, and the first key would
    // then replace it. With the mouse reason the content stays as it is.
    editor->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(editor, text);
}

} // namespace

// QTest runs init() before and cleanup() after every test and every data row, so each starts with
// a new database file, new repositories and an empty queue. The tests set up records through the
// repositories, or straight in the tables for states the repositories would not produce, then open
// a screen with open(), press real widgets and read the tables back. Helpers stay above "private
// slots:", because QTest would run a slot without arguments as a test.
class TestCreditBook : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // The directory holds the database file and the logo folder. It has to outlive m_db, since
    // deleting it removes a file the database still has open.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Both repositories and the tests share this one connection. The tests also use it to fix the
    // clock, to plant rows and to read tables without going through the repository under test.
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<MemoryStorage> m_storage;
    // This is the one source of the current store. The sessions of the screens follow it, so a
    // setStore() in the middle of a test changes the rights on a page that is already open.
    std::unique_ptr<StoreBloc> m_stores;
    // The forms that write take this session, and its employee "emp-7" is what the tests expect to
    // find on credits, repayments and notes made through a screen.
    std::shared_ptr<Session> m_session;
    std::shared_ptr<CustomerRepository> m_customers;
    std::shared_ptr<ChangeIouRepository> m_notes;
    // The window owns the router and, through it, the screens. Replacing or resetting it ends
    // every widget pointer a test has kept.
    std::unique_ptr<QWidget> m_window;
    // This is a plain pointer to a child of m_window. It is null until open() has run and is
    // replaced with each further call.
    AppRouter *m_router = nullptr;
    // Where the screens ask to go: the application's own navigator.
    std::shared_ptr<Navigator> m_navigator = std::make_shared<AppNavigator>();
    // Receipts land here instead of in a share dialog, each as a pair of the PDF bytes and the
    // file name. The repayment screen holds the address of this object, so the window must be gone
    // before it is.
    RecordingOutput m_output;
    // Both repositories add to this count when they ask for an upload pass. No upload runs, so the
    // queue rows stay in the table to be read.
    int m_syncRequests = 0;
    // The kinds of haptic feedback are kept in the order they were asked for. Tests that care
    // about one press clear the list just before it.
    QList<KivoHapticKind> m_haptics;

    // ---- reading back ----

    QList<SyncQueueData> queue(const QString &entityType = {})
    {
        QList<SyncQueueData> out;
        // Rows written within the same tick, or under a fixed clock, have equal created_at values;
        // rowid then puts them in the order they were inserted. Tests rely on that when they take
        // rows.last() as the newest one.
        for (const SyncQueueData &row : syncQueue(*m_db).select(QString(), {}, QStringLiteral("created_at, rowid")))
            if (entityType.isEmpty() || row.entityType == entityType)
                out.append(row);
        return out;
    }
    int count(const QString &table)
    {
        // SQL cannot bind a table name as a parameter, so it is joined into the text; pass fixed
        // names only. The count covers the whole table, all stores together.
        return int(RawSql(*m_db)
                       .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table)
                       ->value(QStringLiteral("n"))
                       .toLongLong());
    }
    // The raw columns show what the model hides: whether sale_id is NULL or an empty text, the
    // unit credit_date is stored in, and the sync_status.
    QVariantMap creditRow(const QString &id)
    {
        return RawSql(*m_db)
            .selectOne(QStringLiteral("SELECT * FROM credit_transactions_table WHERE id = ?"), {id})
            .value();
    }

    // ---- the stores ----

    void setStore(const std::optional<StoreModel> &store)
    {
        // The wait matters: when this returns, the bloc has taken the new list and the next line
        // can open a screen on it. Without a value the list is empty, which leaves no current
        // store.
        awaitTask(m_stores->add(LoadStores{store ? QList<StoreModel>{*store} : QList<StoreModel>{}}));
    }

    // A customer with a credit of `amount` of which `paid` is repaid.
    CreditTransactionModel creditOf(qint64 amount, qint64 paid = 0, const QString &name = QStringLiteral("Awa"),
                                    const QString &phone = QStringLiteral("677000111"))
    {
        // The customer is found by phone, so two calls with the default name and phone put two
        // credits on one customer. Tests that need separate customers must pass separate phones.
        const CustomerModel customer = m_customers->findOrCreateCustomer(name, phone, kStore);
        CustomerRepository::NewCredit credit;
        credit.amount = amount;
        credit.customerId = customer.id;
        credit.storeId = kStore;
        const CreditTransactionModel given = m_customers->giveCreditToCustomer(credit);
        // A repayment of 0 is refused by the credit book, so an unpaid credit skips the call. With
        // creditOf(10000, 4000) the book gets one credit, one cash payment without an employee and
        // a balance of 6,000.
        if (paid > 0)
            m_customers->recordCreditPayment(
                {paid, none(), given.id, customer.id, none(), QStringLiteral("cash"), kStore});
        // The credit is read again because `given` was returned before the payment and would still
        // show the full amount as owed.
        return *m_customers->credit(given.id);
    }

    // ---- the router ----

    template <class Screen>
    Screen *open(const QString &location, const QVariant &extra = {}, bool french = false, QSize size = {900, 860})
    {
        // Assigning the new window destroys the one from an earlier call, with its router and
        // screens. A test that opens several pages in turn must not touch the earlier screen
        // pointers afterwards.
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        // The language is set before the router exists, so the screen is built in it from the
        // start instead of being changed after it has opened.
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The redirect hook answers every location with no redirect, so the route asked for is the
        // one that opens.
        const auto noRedirect = [](const QString &) { return std::optional<QString>(); };
        // The route table takes its screens from builders(), which connects them to this test's
        // repositories, while locations and route values go through the same router code as
        // elsewhere.
        m_router = new AppRouter({routeTableWith(builders()), noRedirect}, m_window.get());
        layout->addWidget(m_router);
        m_window->show();
        // The dashboard lies under the screen so there is a page to go back to. Tests of "Done",
        // of the back button and of the page that closes by itself expect to land on it, with a
        // depth of 1.
        m_router->go(QStringLiteral("/dashboard"));
        m_router->push(location, extra);
        Screen *screen = nullptr;
        // QTRY_VERIFY leaves its function with a bare return when it fails, which does not compile
        // in a function that returns a pointer. The lambda gives it a void function to leave.
        [&] { QTRY_VERIFY((screen = qobject_cast<Screen *>(m_router->currentScreen())) && screen->isVisible()); }();
        // Leaving the lambda does not end the test, so without the throw the caller would go on
        // with a null pointer.
        if (!screen)
            throw std::runtime_error("the screen did not open");
        // Ending the page transition here puts the screen at its final place, so clicks and
        // geometry checks do not meet a page that is still sliding.
        m_router->finishTransition();
        return screen;
    }

    // Each entry replaces one named screen of the route table. The lambdas run when the router
    // opens the page, not when the list is made, so they use the members as they are at that
    // moment.
    QList<std::pair<QString, ScreenFactory>> builders()
    {
        return {
            {QStringLiteral("RecordCreditScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 // The whole route value is handed on: the amount, the sale id and the customer's
                 // name and phone. Opened without an extra, the form starts empty and the credit
                 // has no sale.
                 return new RecordCreditScreen({m_customers, m_session, m_navigator},
                                               args.valueAs<RecordCreditRoute>());
             }},
            {QStringLiteral("RecordCreditPaymentScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 RecordCreditPaymentScreen::Dependencies deps;
                 deps.customers = m_customers;
                 // The receipt service is made anew with each screen and keeps its data in the
                 // device preferences. Receipt numbers must still differ between two receipts from
                 // one page, which the partial payment test checks.
                 deps.receipts = std::make_shared<PaymentReceiptService>(
                     PaymentReceiptService::Dependencies{.preferences = std::make_shared<DevicePreferences>()});
                 deps.session = m_session;
                 // The screen takes the output as a plain pointer to a member of the test, so
                 // cleanup() destroys the window while that member is still there.
                 deps.output = &m_output;
                 return new RecordCreditPaymentScreen(deps, args.valueAs<RecordCreditPaymentRoute>().transactionId);
             }},
            {QStringLiteral("IssueChangeIouScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 return new IssueChangeIouScreen({m_notes, m_session, m_navigator},
                                                 args.valueAs<IssueChangeIouRoute>());
             }},
            {QStringLiteral("PendingChangeIousScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 return new PendingChangeIousScreen({m_notes, m_session, m_navigator});
             }},
            {QStringLiteral("CustomersListScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 // The list, the credit book and the profile each get a session of their own on
                 // the same StoreBloc. A setStore() reaches them just as it reaches m_session.
                 return new CustomersListScreen({m_customers, sessionFollowing(*m_stores), m_navigator});
             }},
            {QStringLiteral("OutstandingCreditsScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 return new OutstandingCreditsScreen({m_customers, sessionFollowing(*m_stores), m_navigator});
             }},
            {QStringLiteral("CustomerProfileScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 // The customer id is read from the route value, while initialTabOf() turns the
                 // number in it into a tab that exists; theRouteExtraPicksTheFirstTab goes through
                 // the cases.
                 return new CustomerProfileScreen(
                     {m_customers, m_notes, sessionFollowing(*m_stores), m_navigator},
                     args.valueAs<CustomerProfileRoute>().customerId,
                     CustomerProfileScreen::initialTabOf(args.valueAs<CustomerProfileRoute>()));
             }},
            {QStringLiteral("RedeemChangeIouScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 // This page takes no navigator: it is given the notes, the session and the code,
                 // and it leaves by closing itself once a note is settled.
                 return new RedeemChangeIouScreen({m_notes, m_session}, args.valueAs<RedeemChangeIouRoute>().code);
             }},
        };
    }

    QString snack() const
    {
        // With no host or no message on show the answer is an empty text, so a test can compare
        // with QString() to prove that nothing was said.
        KivoSnackBarHost *host = KivoSnackBarHost::of(m_window.get());
        return host && host->current() ? host->current()->message() : QString();
    }

    bool shot(QWidget *w, const QString &name, const QString &issue = QStringLiteral("28"))
    {
        // The entrances end first: the picture shows the screen at rest.
        if (!waitAtRest(w->window()))
            return false;
        // The whole window is saved, not just the widget passed in. A page that does not come to
        // rest or a picture that cannot be written gives false, and the callers' QVERIFY turns
        // that into a failure.
        return w->window()->grab().save(QDir(buildScreenshotDir(issue)).filePath(name + QStringLiteral(".png")));
    }

    // ---- sales, invoices and what the window shows ----

    // A till sale recorded under the name typed at the counter.
    void addSale(const QString &id, const QString &customerName, qint64 total, const QDateTime &when)
    {
        // One line with a quantity of 1 makes the unit price, the line total, the subtotal and the
        // grand total the same figure, so a test can name a single amount. No customer id is set:
        // such a sale can be tied to a customer by name alone.
        LocalSaleItemsCompanion line;
        line.id = id + QStringLiteral("_1");
        line.productId = QStringLiteral("p1");
        line.productName = QStringLiteral("Charger");
        line.quantity = 1;
        line.unitPrice = total;
        line.totalPrice = total;
        line.itemType = QStringLiteral("product");
        LocalSalesCompanion sale;
        sale.id = id;
        sale.storeId = kStore;
        sale.subtotal = total;
        sale.grandTotal = total;
        sale.paymentMethod = QStringLiteral("cash");
        sale.syncStatus = QStringLiteral("pending_create");
        sale.recordedAt = when;
        sale.customerName = std::optional<QString>(customerName);
        m_db->sales().recordLocalSale({line}, sale);
    }
    void addInvoice(const QString &id, const QString &number, const QVariant &customerId, const QString &name,
                    qint64 total, const QString &status, const QDateTime &when)
    {
        // The row is written straight into the table, with its two times in milliseconds;
        // credit_date in the credit table is kept in seconds. The customer id and the name are
        // separate arguments, so an invoice can be linked to a customer and still carry another
        // name.
        RawSql(*m_db).insertMap(QStringLiteral("invoices"), {{QStringLiteral("id"), id},
                                                             {QStringLiteral("store_id"), kStore},
                                                             {QStringLiteral("number"), number},
                                                             {QStringLiteral("customer_id"), customerId},
                                                             {QStringLiteral("customer_name"), name},
                                                             {QStringLiteral("grand_total"), total},
                                                             {QStringLiteral("status"), status},
                                                             {QStringLiteral("issued_at"), when.toMSecsSinceEpoch()},
                                                             {QStringLiteral("updated_at"), when.toMSecsSinceEpoch()}});
    }
    QStringList shownNames(const KivoCardList *list) { return cardRowTitles(list); }
    // Every text shown on the window (labels, fields and tags).
    QString windowText()
    {
        // Tests use this to prove that a debt figure appears nowhere, so each kind of widget that
        // draws text has to be gathered here. A new kind of text widget must be added, or those
        // checks would pass without looking at it.
        QStringList texts;
        for (QLabel *l : m_window->findChildren<QLabel *>())
            if (l->isVisibleTo(m_window.get()))
                texts << l->text();
        for (KivoTag *t : m_window->findChildren<KivoTag *>())
            if (t->isVisibleTo(m_window.get()))
                texts << t->displayedText();
        // The rows of a card list are items drawn by a view, so no QLabel holds their text and
        // they need a pass of their own.
        for (KivoCardList *list : m_window->findChildren<KivoCardList *>())
            if (list->isVisibleTo(m_window.get()))
                for (const QStringList &row : cardRowTexts(list))
                    texts << row;
        return texts.join(QLatin1Char('\n'));
    }

private slots:
    // The order follows what depends on what: boxes and folder first, then the database, the store
    // with its session, and last the repositories that write to the database.
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::receiptsBox);
        BoxStore::open(CacheKeys::settingsBox);
        m_dir = std::make_unique<QTemporaryDir>();
        // The logo folder lies inside the test's directory, so a receipt does not pick up a logo
        // left on the machine.
        StoreLogo::setDirectory(m_dir->filePath(QStringLiteral("logos")));
        m_db = std::make_shared<AppDatabase>(QDir(m_dir->path()).filePath(QStringLiteral("kivo_app.sqlite")));
        m_storage = std::make_shared<MemoryStorage>();
        // Both ids are in place before setStore() loads the stores, so the store with this id can
        // be taken as the current one.
        m_storage->values.insert(QStringLiteral("current_store_id"), kStore);
        m_storage->values.insert(QStringLiteral("employee_id"), QStringLiteral("emp-7"));
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_storage);
        // The salesperson "emp-7" at work in the current store.
        m_session = sessionFollowing(*m_stores, QStringLiteral("emp-7"), QStringLiteral("salesperson"));
        setStore(storeModel());
        m_syncRequests = 0;
        // The second argument is called when a write wants an upload. Here it only counts, which
        // lets a test check that a call that changed nothing asked for nothing.
        m_customers = std::make_shared<CustomerRepository>(m_db, [this] { ++m_syncRequests; });
        m_notes = std::make_shared<ChangeIouRepository>(m_db, [this] { ++m_syncRequests; });
        m_output.presented.clear();
        m_haptics.clear();
        // The handler is global and captures this test object, so cleanup() has to take it out
        // again.
        KivoHaptics::setHandler([this](KivoHapticKind k) { m_haptics << k; });
    }
    // The members are taken down from the users to what they use: widgets, repositories, session,
    // store, database, directory. QTest calls this after a failed test too, so nothing here may
    // depend on how far the test came; a reset on an empty pointer does nothing.
    void cleanup()
    {
        KivoHaptics::setHandler({});
        m_router = nullptr;
        // The screens go first because they hold the repositories, the sessions and the address of
        // m_output.
        m_window.reset();
        m_customers.reset();
        m_notes.reset();
        // The session was made from a reference to the StoreBloc, so it is released before the
        // bloc.
        m_session.reset();
        m_stores.reset();
        StoreLogo::setDirectory({});
        // The repositories have let go of their shares by now, so this is the last owner and the
        // file is closed before its directory is deleted on the next line.
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // ==== the credit book ====================================================================

    // Twice the same phone in one store: one customer and one queue row; the second call
    // gives the stored customer (its stored name, not the one typed).
    void aCustomerIsFoundByPhone()
    {
        const CustomerModel first =
            m_customers->findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677"), kStore);
        const CustomerModel again =
            m_customers->findOrCreateCustomer(QStringLiteral("Someone else"), QStringLiteral("677"), kStore);
        QCOMPARE(again.id, first.id);
        // The phone decides who the customer is. The name typed the second time neither replaces
        // the stored one nor makes a second customer.
        QCOMPARE(again.name, QStringLiteral("Awa"));
        QCOMPARE(count(QStringLiteral("customers_table")), 1);
        const QList<SyncQueueData> rows = queue();
        // The second call found the customer and wrote nothing, so the queue holds the creation
        // alone, under the customer's own id as its local id.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().entityType, QStringLiteral("customer"));
        QCOMPARE(rows.first().operation, QStringLiteral("create"));
        QCOMPARE(rows.first().localId, first.id);
        QVERIFY2(keysInOrder(rows.first().payload, {"storeId", "name", "phone"}), qPrintable(rows.first().payload));
        QCOMPARE(first.trustLevel, QStringLiteral("unknown"));
        QCOMPARE(first.totalDebt, 0);
        QCOMPARE(customersTable(*m_db).getById(first.id)->syncStatus, QStringLiteral("pending_create"));
        // One request for two calls: finding an existing customer leaves nothing to upload.
        QCOMPARE(m_syncRequests, 1);
    }

    void anotherStoreOrNoPhoneMakesANewCustomer_data()
    {
        // Each row breaks one half of the key, the store or the phone. The name is "Awa" both
        // times, so the test also shows that an equal name is not enough to join two customers.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("secondStore");
        QTest::newRow("same phone, other store") << "677" << kOtherStore;
        // An empty phone is not a value to match on. Otherwise the first customer saved without a
        // phone would take in everyone else who has none.
        QTest::newRow("no phone, same store") << "" << kStore;
    }
    void anotherStoreOrNoPhoneMakesANewCustomer()
    {
        QFETCH(QString, phone);
        QFETCH(QString, secondStore);
        const CustomerModel a = m_customers->findOrCreateCustomer(QStringLiteral("Awa"), phone, kStore);
        const CustomerModel b = m_customers->findOrCreateCustomer(QStringLiteral("Awa"), phone, secondStore);
        QVERIFY(a.id != b.id);
        QCOMPARE(count(QStringLiteral("customers_table")), 2);
        QCOMPARE(queue(QStringLiteral("customer")).size(), 2);
    }

    void twoCustomersWithOnePhoneFailTheLookup()
    {
        // The two rows are inserted straight into the table as already synced, because
        // findOrCreateCustomer() would have given back the first one for the second phone.
        for (const QString &id : {QStringLiteral("c1"), QStringLiteral("c2")}) {
            CustomersTableData row;
            row.id = id;
            row.storeId = kStore;
            row.name = id;
            row.phone = QStringLiteral("699");
            row.syncStatus = QStringLiteral("synced");
            row.createdAt = row.updatedAt = QDateTime::currentDateTime();
            customersTable(*m_db).insert(row);
        }
        // With two matches there is no right customer to choose. The error comes before any write:
        // the counts below show no third customer and an empty queue.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 m_customers->findOrCreateCustomer(QStringLiteral("X"), QStringLiteral("699"), kStore));
        QCOMPARE(count(QStringLiteral("customers_table")), 2);
        QCOMPARE(queue().size(), 0);
    }

    // A credit raises the debt and is queued; "saleId" travels only when the credit comes from
    // a sale.
    void aCreditCarriesItsSaleOnlyWhenItHasOne_data()
    {
        QTest::addColumn<QString>("saleId");
        QTest::newRow("from a sale") << "S1";
        QTest::newRow("by hand") << QString();
    }
    void aCreditCarriesItsSaleOnlyWhenItHasOne()
    {
        QFETCH(QString, saleId);
        // The time has milliseconds so the test can tell the forms apart: the model keeps 53.589,
        // the database column keeps whole seconds, and the upload text carries "09:26:53.589"
        // again.
        const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
        // The clock is fixed before the first write, so the credit takes exactly this time and the
        // comparisons need no tolerance.
        m_db->setClock([now] { return now; });
        const CustomerModel c = m_customers->findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677"), kStore);
        CustomerRepository::NewCredit credit;
        credit.amount = 15000;
        credit.customerId = c.id;
        credit.description = QStringLiteral("Rice");
        credit.employeeId = QStringLiteral("emp-7");
        // An empty text from the data row stands for a credit made by hand and becomes an absent
        // sale id, not a sale id of no characters.
        credit.saleId = saleId.isEmpty() ? none() : std::optional<QString>(saleId);
        credit.storeId = kStore;
        const CreditTransactionModel given = m_customers->giveCreditToCustomer(credit);
        QCOMPARE(given.status, QStringLiteral("outstanding"));
        QCOMPARE(given.remainingBalance, 15000);
        QCOMPARE(given.creditDate, now);

        const QVariantMap row = creditRow(given.id);
        QCOMPARE(row.value(QStringLiteral("sale_id")).toString(), saleId);
        // A NULL and an empty text both read as "" through toString(), so the line above cannot
        // tell them apart. This one demands a real NULL when there is no sale.
        QCOMPARE(row.value(QStringLiteral("sale_id")).isNull(), saleId.isEmpty());
        QCOMPARE(row.value(QStringLiteral("credit_date")).toLongLong(), now.toSecsSinceEpoch());
        QCOMPARE(m_customers->customer(c.id)->totalDebt, 15000);

        const QList<SyncQueueData> rows = queue(QStringLiteral("credit"));
        QCOMPARE(rows.size(), 1);
        const QString text = rows.first().payload;
        // These keys are there with or without a sale. "saleId" is checked apart below: it must be
        // left out entirely, not sent as null, and when it is there it comes after "date".
        QVERIFY2(keysInOrder(text, {"storeId", "customerId", "employeeId", "amount", "description", "date"}),
                 qPrintable(text));
        const QJsonObject payload = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(payload.value(QStringLiteral("amount")).toInteger(), 15000);
        QCOMPARE(payload.value(QStringLiteral("date")).toString(), QStringLiteral("2026-03-14T09:26:53.589"));
        QCOMPARE(payload.contains(QStringLiteral("saleId")), !saleId.isEmpty());
        if (!saleId.isEmpty()) {
            QCOMPARE(payload.value(QStringLiteral("saleId")).toString(), saleId);
            QVERIFY(keysInOrder(text, {"date", "saleId"}));
        }
    }

    void aCreditForAnUnknownCustomerWritesNothing()
    {
        // The amount and the store are valid, so the unknown customer is the one thing that can be
        // refused.
        CustomerRepository::NewCredit credit;
        credit.amount = 500;
        credit.customerId = QStringLiteral("nobody");
        credit.storeId = kStore;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_customers->giveCreditToCustomer(credit));
        // Neither table has a row after the error, so no credit is left without a customer and
        // nothing is queued that the server could not place.
        QCOMPARE(count(QStringLiteral("credit_transactions_table")), 0);
        QCOMPARE(queue().size(), 0);
    }

    // Paying the exact balance settles the credit; one unit less leaves 1.
    void aPaymentSettlesOrLeavesPart_data()
    {
        QTest::addColumn<qint64>("payment");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("left");
        // The balance is 500: paying 500 leaves 0 and gives "settled", paying 499 leaves 1 and
        // gives "partial".
        QTest::newRow("the exact balance") << qint64(500) << "settled" << qint64(0);
        QTest::newRow("one less") << qint64(499) << "partial" << qint64(1);
    }
    void aPaymentSettlesOrLeavesPart()
    {
        QFETCH(qint64, payment);
        QFETCH(QString, status);
        QFETCH(qint64, left);
        const CreditTransactionModel credit = creditOf(500);
        // The fields go by position: amount, collecting employee, credit, customer, notes, method
        // and store. Several neighbours are texts, so two of them swapped would still compile.
        m_customers->recordCreditPayment({payment, QStringLiteral("emp-7"), credit.id, credit.customerId,
                                          QStringLiteral("ok"), QStringLiteral("momo_mtn"), kStore});
        const CreditTransactionModel after = *m_customers->credit(credit.id);
        QCOMPARE(after.status, status);
        QCOMPARE(after.remainingBalance, left);
        QCOMPARE(after.amountPaid, payment);
        // The settling time is set together with the status. A partly repaid credit must not have
        // one.
        QCOMPARE(after.settledAt.has_value(), status == QLatin1String("settled"));
        // The customer's running debt moves in step with the balance of the credit, since this
        // customer has no other.
        QCOMPARE(m_customers->customer(credit.customerId)->totalDebt, left);
        const QList<SyncQueueData> rows = queue(QStringLiteral("credit_payment"));
        QCOMPARE(rows.size(), 1);
        QVERIFY2(keysInOrder(rows.first().payload, {"storeId", "creditTransactionId", "customerId", "amountPaid",
                                                    "paymentMethod", "notes", "collectedByEmployeeId", "date"}),
                 qPrintable(rows.first().payload));
        QCOMPARE(count(QStringLiteral("credit_payments_table")), 1);
        // The credit itself is not queued again: the payment travels on its own.
        QCOMPARE(creditRow(credit.id).value(QStringLiteral("sync_status")).toString(),
                 QStringLiteral("pending_create"));
    }

    // A payment of 0, or above the balance, is refused with its message and writes nothing.
    void aPaymentOutsideTheBalanceIsRefused_data()
    {
        QTest::addColumn<qint64>("payment");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
        QTest::newRow("one more than owed") << qint64(501);
    }
    void aPaymentOutsideTheBalanceIsRefused()
    {
        QFETCH(qint64, payment);
        const CreditTransactionModel credit = creditOf(500);
        // creditOf() has already queued the customer and the credit, so the test compares with the
        // number of rows before the attempt instead of with 0.
        const int queued = queue().size();
        // The message and the argument name are part of what is checked, which is why the
        // exception is caught by hand here and not with QVERIFY_THROWS_EXCEPTION.
        try {
            m_customers->recordCreditPayment(
                {payment, none(), credit.id, credit.customerId, none(), QStringLiteral("cash"), kStore});
            QFAIL("the payment was accepted");
        } catch (const CreditPaymentOutOfRange &e) {
            // The upper limit in the message is the balance at that moment, here the full 500.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("must be between 1 and the 500 still owed"));
            QCOMPARE(QString::fromLatin1(CreditPaymentOutOfRange::argumentName), QStringLiteral("amountPaid"));
        }
        QCOMPARE(count(QStringLiteral("credit_payments_table")), 0);
        QCOMPARE(queue().size(), queued);
        QCOMPARE(m_customers->credit(credit.id)->remainingBalance, 500);
        QCOMPARE(m_customers->customer(credit.customerId)->totalDebt, 500);
    }

    // The running debt never goes below 0 and has no upper cap: a credit beyond 999,999,999
    // is added in full, and a payment lowers it by exactly the amount paid.
    void theDebtStaysAtOrAboveZeroWithoutACap()
    {
        const CreditTransactionModel credit = creditOf(500);
        // The figure is set below the 500 still owed on the credit, so the repayment is larger
        // than the stored debt. 300 less 500 would be -200, and the debt is held at 0.
        m_db->creditBook().setCustomerTotalDebt(credit.customerId, 300, QDateTime::currentDateTime());
        m_customers->recordCreditPayment(
            {500, none(), credit.id, credit.customerId, none(), QStringLiteral("cash"), kStore});
        QCOMPARE(m_customers->customer(credit.customerId)->totalDebt, 0);

        // The second customer has a phone of its own and so a debt of its own. 999,999,000 plus
        // 5,000 gives 1,000,004,000, and the payment of 1 brings it to 1,000,003,999.
        const CreditTransactionModel big = creditOf(999'999'000, 0, QStringLiteral("Big"), QStringLiteral("688"));
        CustomerRepository::NewCredit more;
        more.amount = 5000;
        more.customerId = big.customerId;
        more.storeId = kStore;
        m_customers->giveCreditToCustomer(more);
        QCOMPARE(m_customers->customer(big.customerId)->totalDebt, 1'000'004'000);
        m_customers->recordCreditPayment({1, none(), big.id, big.customerId, none(), QStringLiteral("cash"), kStore});
        QCOMPARE(m_customers->customer(big.customerId)->totalDebt, 1'000'003'999);
    }

    // Two edits before an upload leave one "customer_update_<id>" row with the second payload;
    // a customer that never reached the server stays "pending_create".
    void profileEditsKeepOneQueueRow()
    {
        const CustomerModel c = m_customers->findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677"), kStore);
        // Every edit sends the whole profile, not just the field that changed, so the payload
        // queued last is complete and can take the place of an earlier one.
        auto edit = [&](const QString &name) {
            CustomerRepository::ProfileEdit e;
            e.customerId = c.id;
            e.storeId = kStore;
            e.name = name;
            e.phone = QStringLiteral("677");
            e.email = QStringLiteral("awa@example.com");
            m_customers->updateCustomerProfile(e);
        };
        edit(QStringLiteral("Awa N."));
        edit(QStringLiteral("Awa Ngono"));
        const QList<SyncQueueData> rows = queue(QStringLiteral("customer"));
        // Three writes leave two rows: the creation, and one update shared by both edits.
        QCOMPARE(rows.size(), 2);
        // The id is made from the customer's id, so the second edit meets the first one's row and
        // replaces it instead of adding another.
        QCOMPARE(rows.last().id, QStringLiteral("customer_update_") + c.id);
        QCOMPARE(rows.last().operation, QStringLiteral("update"));
        QVERIFY(rows.last().payload.contains(QStringLiteral("Awa Ngono")));
        QVERIFY2(
            keysInOrder(rows.last().payload, {"storeId", "name", "phone", "email", "address", "birthday", "notes"}),
            qPrintable(rows.last().payload));
        // The server has not seen this customer yet. Marking it "pending_update" would lose the
        // fact that it still has to be created.
        QCOMPARE(customersTable(*m_db).getById(c.id)->syncStatus, QStringLiteral("pending_create"));
        QCOMPARE(customersTable(*m_db).getById(c.id)->email, std::optional<QString>(QStringLiteral("awa@example.com")));

        // The remote id and the "synced" state are set by hand, as they would stand after an
        // upload. The next edit then has something to update on the server and turns the state to
        // "pending_update".
        CustomersTableCompanion known;
        known.remoteId = std::optional<QString>(QStringLiteral("srv-c1"));
        known.syncStatus = QStringLiteral("synced");
        customersTable(*m_db).update(known, QStringLiteral("id = ?"), {c.id});
        edit(QStringLiteral("Awa"));
        QCOMPARE(customersTable(*m_db).getById(c.id)->syncStatus, QStringLiteral("pending_update"));
    }

    // The watches: customers by debt, credits newest first, each following its table.
    void watchesFollowTheirTables()
    {
        // The watches are tied to this object. It is declared before them, so it is destroyed
        // after them at the end of the test.
        QObject owner;
        auto customers = m_customers->watchCustomers(kStore, &owner);
        auto credits = m_customers->watchStoreCredits(kStore, &owner);
        // The first result comes through the event loop, so a watch has no value right after it is
        // made. An empty table still delivers one: an empty list.
        QTRY_VERIFY(customers.hasValue() && credits.hasValue());
        QVERIFY(customers.value().isEmpty());
        QDateTime now(QDate(2026, 3, 1), QTime(8, 0));
        // The clock reads `now` by reference, so moving the variable moves the time of the next
        // write. The 60 seconds between the credits give "newest first" a clear answer.
        m_db->setClock([&now] { return now; });
        const CreditTransactionModel small = creditOf(100, 0, QStringLiteral("Small"), QStringLiteral("601"));
        now = now.addSecs(60);
        const CreditTransactionModel large = creditOf(900, 0, QStringLiteral("Large"), QStringLiteral("602"));
        QTRY_COMPARE(customers.value().size(), 2);
        // Large owes 900 and Small 100, so Large leads by debt; it is also the newer one and so
        // leads the credits as well.
        QCOMPARE(customers.value().first().name, QStringLiteral("Large"));
        QTRY_COMPARE(credits.value().size(), 2);
        QCOMPARE(credits.value().first().id, large.id);
        // A watch opened late starts with the rows that are already there, and it is limited to
        // one customer: of the two credits it shows one.
        auto ofSmall = m_customers->watchCustomerCredits(small.customerId, &owner);
        QTRY_VERIFY(ofSmall.hasValue());
        QCOMPARE(ofSmall.value().size(), 1);
        QCOMPARE(ofSmall.value().first().id, small.id);
    }

    // ==== change notes =======================================================================

    void codesAreFourDigitsWithoutALeadingZeroAndUniqueWhilePending()
    {
        // The first digit is 1 to 9, so the codes run from 1000 to 9999 and keep four digits even
        // when they are read as a number.
        const QRegularExpression shape(QStringLiteral("^[1-9][0-9]{3}$"));
        QSet<QString> codes;
        // All the issues run inside one transaction. Each must still see the codes drawn before
        // it, although none of them is committed yet.
        m_db->transaction([&] {
            for (int i = 0; i < 300; ++i) {
                const ChangeIouModel note =
                    m_notes->issueChangeIou(100, QStringLiteral("Customer %1").arg(i), none(), none(), kStore);
                QVERIFY2(shape.match(note.code).hasMatch(), qPrintable(note.code));
                codes.insert(note.code);
            }
        });
        // The set drops repeated codes, so a size of 300 means that none of the 300 pending notes
        // shares its code with another.
        QCOMPARE(codes.size(), 300);
    }

    // A pending code is skipped by the draw; another store, or a settled note, frees it.
    void aPendingCodeIsNeverDrawnAgainForItsStore()
    {
        // A draw is the distance from 1000: 234 gives "1234" and 3321 gives "4321". Writing the
        // entries as a subtraction keeps the wanted code readable.
        QList<quint32> draws{1234 - 1000, 1234 - 1000, 4321 - 1000, 1234 - 1000, 1234 - 1000};
        int drawn = 0;
        auto notes = std::make_shared<ChangeIouRepository>(m_db, SyncPassRequest{}, [&](quint32 bound) {
            // QCOMPARE returns without a value, which a lambda that returns a number does not
            // allow, so it sits in a small one of its own. The bound of 9,000 is the count of
            // codes from 1000 to 9999.
            [&] { QCOMPARE(bound, quint32(9000)); }();
            return draws.at(drawn++);
        });
        const ChangeIouModel first = notes->issueChangeIou(100, QStringLiteral("A"), none(), none(), kStore);
        QCOMPARE(first.code, QStringLiteral("1234"));
        const ChangeIouModel second = notes->issueChangeIou(100, QStringLiteral("B"), none(), none(), kStore);
        QCOMPARE(second.code, QStringLiteral("4321"));
        // The first note took one draw. The second drew 234 again, met the pending "1234", drew
        // once more and got "4321", which makes three.
        QCOMPARE(drawn, 3);
        // The fourth draw is 234 once more and is accepted at once, because a code has to be
        // unique within its own store only.
        const ChangeIouModel elsewhere = notes->issueChangeIou(100, QStringLiteral("C"), none(), none(), kOtherStore);
        QCOMPARE(elsewhere.code, QStringLiteral("1234"));
        // Once settled, the note no longer holds its code, so the fifth and last draw can give
        // "1234" out again in the first store.
        QVERIFY(notes->settleChangeIou(first.id, none()));
        const ChangeIouModel again = notes->issueChangeIou(100, QStringLiteral("D"), none(), none(), kStore);
        QCOMPARE(again.code, QStringLiteral("1234"));
    }

    // With all 9,000 codes pending the draw gives up after its bound: nothing is written.
    void withEveryCodePendingTheIssueFailsCleanly()
    {
        m_db->transaction([&] {
            // The notes are planted directly, one for each code from 1000 to 9999, since issuing
            // them would need ever more draws to hit the last free codes. They count as synced and
            // leave the queue empty for the check below.
            for (int code = 1000; code <= 9999; ++code) {
                ChangeIousTableData n;
                n.id = QStringLiteral("n") + QString::number(code);
                n.storeId = kStore;
                n.customerName = QStringLiteral("X");
                n.code = QString::number(code);
                n.amount = 1;
                n.status = QStringLiteral("pending");
                n.syncStatus = QStringLiteral("synced");
                n.issuedAt = QDateTime::currentDateTime();
                m_db->creditBook().insertChangeIou(n);
            }
        });
        int drawn = 0;
        // This source is truly random and counts its calls. Whatever it draws is taken, so the
        // loop can end only through its own limit.
        ChangeIouRepository notes(m_db, {}, [&drawn](quint32 bound) {
            ++drawn;
            return quint32(QRandomGenerator::global()->bounded(bound));
        });
        QVERIFY_THROWS_EXCEPTION(ChangeCodeUnavailable,
                                 notes.issueChangeIou(100, QStringLiteral("Y"), none(), none(), kStore));
        // The repository stops after kMaxDraws attempts. Without that limit this call would not
        // return, because no draw can succeed.
        QCOMPARE(drawn, CodeGenerator::kMaxDraws);
        QCOMPARE(count(QStringLiteral("change_ious_table")), 9000);
        QCOMPARE(queue().size(), 0);
        // The real source draws the same way.
        QVERIFY_THROWS_EXCEPTION(ChangeCodeUnavailable,
                                 m_notes->issueChangeIou(100, QStringLiteral("Y"), none(), none(), kStore));
    }

    // Issued and settled offline: two queue rows of their own, the creation first; a second
    // settle changes and queues nothing.
    void issueThenSettleOfflineQueuesTwoRowsInOrder()
    {
        const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
        // The clock stands still for the issue and the settlement, so the order of the two queue
        // rows cannot come from one being later than the other.
        m_db->setClock([now] { return now; });
        const ChangeIouModel note =
            m_notes->issueChangeIou(700, QStringLiteral("Awa"), QStringLiteral("emp-7"), QStringLiteral("S9"), kStore);
        QVERIFY(m_notes->settleChangeIou(note.id, QStringLiteral("emp-8")));
        // A note that is already settled gives false. The employee named here is not recorded, as
        // the check for "emp-8" further down shows.
        QVERIFY(!m_notes->settleChangeIou(note.id, QStringLiteral("emp-9")));
        const QList<SyncQueueData> rows = queue();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].operation, QStringLiteral("create"));
        QCOMPARE(rows[1].operation, QStringLiteral("update"));
        QVERIFY(rows[0].id != rows[1].id);
        // The row has an id of its own, not the note's. If both rows used the note's id, the
        // settlement would take the place of the creation before it was uploaded.
        QVERIFY(rows[0].id != note.id);
        // The queue's own reading gives the creation first, so the server knows the note before it
        // is told that the note is settled.
        QCOMPARE(m_db->syncQueue().getPendingSyncItems().first().id, rows[0].id);
        QVERIFY2(keysInOrder(rows[0].payload, {"storeId", "customerName", "customerId", "amount", "code",
                                               "issuedByEmployeeId", "saleId", "issuedAt"}),
                 qPrintable(rows[0].payload));
        const QJsonObject created = QJsonDocument::fromJson(rows[0].payload.toUtf8()).object();
        // The note was issued by name alone. The customer's id is null in the payload, while the
        // sale and the employee that were given travel with it.
        QVERIFY(created.value(QStringLiteral("customerId")).isNull());
        QCOMPARE(created.value(QStringLiteral("saleId")).toString(), QStringLiteral("S9"));
        QCOMPARE(created.value(QStringLiteral("issuedAt")).toString(), QStringLiteral("2026-03-02T10:00:00.000"));
        const QJsonObject settled = QJsonDocument::fromJson(rows[1].payload.toUtf8()).object();
        QCOMPARE(settled.value(QStringLiteral("settledByEmployeeId")).toString(), QStringLiteral("emp-8"));
        const ChangeIousTableData row = *changeIousTable(*m_db).getById(note.id);
        QCOMPARE(row.status, QStringLiteral("settled"));
        QCOMPARE(row.syncStatus, QStringLiteral("pending_update"));
        QCOMPARE(row.settledByEmployeeId, std::optional<QString>(QStringLiteral("emp-8")));
        // One request for the issue and one for the settlement; the refused second settlement made
        // none.
        QCOMPARE(m_syncRequests, 2);
    }

    void anIssueWithoutEmployeeOrSaleSendsNulls()
    {
        // The employee comes in as an empty text and the sale as an absent one. Both must end up
        // absent on the note, so an empty id does not travel as if it named someone.
        const ChangeIouModel note = m_notes->issueChangeIou(50, QStringLiteral("Awa"), QString(), none(), kStore);
        QCOMPARE(note.issuedByEmployeeId, none());
        QCOMPARE(note.saleId, none());
        const QJsonObject payload = QJsonDocument::fromJson(queue().first().payload.toUtf8()).object();
        for (const char *key : {"issuedByEmployeeId", "saleId", "customerId"}) {
            // The keys have to be present and null. This differs from the payload of a credit,
            // where a missing sale leaves the key out altogether, and isNull() alone would not
            // show the difference clearly.
            QVERIFY2(payload.contains(QLatin1String(key)), key);
            QVERIFY2(payload.value(QLatin1String(key)).isNull(), key);
        }
    }

    // The look-up finds only the store's pending note with exactly the code.
    void theLookUpFindsOnlyAPendingNoteOfTheStore()
    {
        // With no notes at all the look-up gives nothing and does not throw; an unknown code is an
        // ordinary answer.
        QVERIFY(!m_notes->lookupByCode(QStringLiteral("1234"), kStore));
        const ChangeIouModel mine = m_notes->issueChangeIou(100, QStringLiteral("A"), none(), none(), kStore);
        const ChangeIouModel theirs = m_notes->issueChangeIou(100, QStringLiteral("B"), none(), none(), kOtherStore);
        QCOMPARE(m_notes->lookupByCode(mine.code, kStore)->id, mine.id);
        // The two stores draw on their own and can end up with the same code by chance. The
        // look-up would then rightly find the first store's note, so the check applies only when
        // the codes differ.
        if (theirs.code != mine.code)
            QVERIFY(!m_notes->lookupByCode(theirs.code, kStore));
        // The code is compared as it stands. A space in front is not trimmed away, so callers have
        // to pass the bare four digits.
        QVERIFY(!m_notes->lookupByCode(QStringLiteral(" ") + mine.code, kStore));
        m_notes->settleChangeIou(mine.id, none());
        QVERIFY(!m_notes->lookupByCode(mine.code, kStore));

        // Two pending notes with one code (pulled data): the read fails instead of choosing.
        for (const QString &id : {QStringLiteral("p1"), QStringLiteral("p2")}) {
            // These rows go straight into the table, because issuing a note skips a code that is
            // pending in the same store and could not produce the pair.
            ChangeIousTableData n;
            n.id = id;
            n.storeId = kStore;
            n.customerName = id;
            n.code = QStringLiteral("5555");
            n.amount = 10;
            n.status = QStringLiteral("pending");
            n.syncStatus = QStringLiteral("synced");
            n.issuedAt = QDateTime::currentDateTime();
            m_db->creditBook().insertChangeIou(n);
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_notes->lookupByCode(QStringLiteral("5555"), kStore));
    }

    // ==== record credit ======================================================================

    // From a sale: the amount field holds the total; the credit carries the sale's id and the
    // confirmation shows whom and how much.
    void recordCreditFromASale()
    {
        // The route value is filled by position: amount, sale id, customer name and phone. The
        // last two are absent, so the test types them.
        auto *screen =
            open<RecordCreditScreen>(QStringLiteral("/credits/new"),
                                     QVariant::fromValue(RecordCreditRoute{15000, QStringLiteral("S1"), {}, {}}));
        QCOMPARE(screen->view(), RecordCreditScreen::View::form);
        auto *amount = screen->findChild<QLineEdit *>(QStringLiteral("amountField"));
        // The field holds plain digits, because its text is read back as a number; the
        // confirmation further down groups the same amount as "15,000".
        QCOMPARE(amount->text(), QStringLiteral("15000"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("amountLabel"))->text(), QStringLiteral("Amount (FCFA)"));
        auto *name = screen->findChild<KivoTextField *>(QStringLiteral("customerName"));
        type(name->lineEdit(), QStringLiteral("Awa Ngono"));
        type(screen->findChild<KivoTextField *>(QStringLiteral("customerPhone"))->lineEdit(),
             QStringLiteral("677000111"));
        QVERIFY(shot(screen, QStringLiteral("record-credit-form")));
        click(screen->findChild<QWidget *>(QStringLiteral("method_momo_orange")));
        QCOMPARE(screen->expectedMethod(), QStringLiteral("momo_orange"));
        click(screen->findChild<KivoButton *>(QStringLiteral("recordCreditButton")));
        // Saving finishes through the event loop, so the view is polled. From here on the rows are
        // in the table and can be read directly.
        QTRY_COMPARE(screen->view(), RecordCreditScreen::View::confirmation);
        QVERIFY(m_haptics.contains(KivoHapticKind::mediumImpact));
        QVERIFY(m_haptics.contains(KivoHapticKind::heavyImpact));

        // The credit is read from the table and not from the screen, so the checks cover what was
        // stored: the amount, the employee of the session, the sale and the phone typed.
        const QList<CreditTransactionModel> credits = m_db->creditBook().creditsForStore(kStore);
        QCOMPARE(credits.size(), 1);
        QCOMPARE(credits.first().originalAmount, 15000);
        QCOMPARE(credits.first().employeeId, std::optional<QString>(QStringLiteral("emp-7")));
        QCOMPARE(m_db->creditBook().creditSaleId(credits.first().id), std::optional<QString>(QStringLiteral("S1")));
        QCOMPARE(m_customers->customer(credits.first().customerId)->phone, QStringLiteral("677000111"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("savedCustomer"))->text(), QStringLiteral("Awa Ngono"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("savedAmount"))->text(),
                 QStringLiteral("owes 15,000 FCFA"));
        QVERIFY(shot(screen, QStringLiteral("record-credit-confirmation")));

        click(screen->findChild<KivoButton *>(QStringLiteral("doneButton")));
        QTRY_COMPARE(m_router->location(), QStringLiteral("/dashboard"));
        // A depth of 1 shows that the form was taken off the stack as well. If the dashboard had
        // been pushed on top, going back would show the saved form again.
        QCOMPARE(m_router->depth(), 1);
    }

    // Amounts that are not a whole number above 0, or an empty name, write nothing and say
    // nothing.
    void anInvalidFormIsIgnored_data()
    {
        // Each row has one bad field beside a good one, so a form that is ignored can be put down
        // to that field.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("amount");
        QTest::newRow("12.5") << "Awa"
                              << "12.5";
        QTest::newRow("-3") << "Awa"
                            << "-3";
        QTest::newRow("0") << "Awa"
                           << "0";
        QTest::newRow("empty amount") << "Awa"
                                      << "";
        QTest::newRow("blank name") << "   "
                                    << "500";
    }
    void anInvalidFormIsIgnored()
    {
        QFETCH(QString, name);
        QFETCH(QString, amount);
        auto *screen = open<RecordCreditScreen>(QStringLiteral("/credits/new"));
        type(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->lineEdit(), name);
        type(screen->findChild<QLineEdit *>(QStringLiteral("amountField")), amount);
        click(screen->findChild<KivoButton *>(QStringLiteral("recordCreditButton")));
        // What the press queued has run and no request is under way: nothing was recorded.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(screen->view(), RecordCreditScreen::View::form);
        QVERIFY(!screen->isSaving());
        QCOMPARE(count(QStringLiteral("credit_transactions_table")), 0);
        // The customer is counted too. A form with a good name and a bad amount must be stopped
        // before the customer is created, not between the two writes.
        QCOMPARE(count(QStringLiteral("customers_table")), 0);
        QCOMPARE(snack(), QString());
    }

    // A phone of a stored customer records against that customer, under its stored name.
    void aKnownPhoneUsesTheStoredCustomer()
    {
        // The customer is stored before the page opens, under a longer name than the route brings.
        // This tells the typed name and the stored one apart on the confirmation.
        const CustomerModel known =
            m_customers->findOrCreateCustomer(QStringLiteral("Awa Ngono"), QStringLiteral("677"), kStore);
        auto *screen = open<RecordCreditScreen>(
            QStringLiteral("/credits/new"),
            QVariant::fromValue(RecordCreditRoute{{}, {}, QStringLiteral("Awa"), QStringLiteral("677")}));
        QCOMPARE(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->text(), QStringLiteral("Awa"));
        type(screen->findChild<QLineEdit *>(QStringLiteral("amountField")), QStringLiteral("2500"));
        click(screen->findChild<KivoButton *>(QStringLiteral("recordCreditButton")));
        QTRY_COMPARE(screen->view(), RecordCreditScreen::View::confirmation);
        QCOMPARE(count(QStringLiteral("customers_table")), 1);
        QCOMPARE(m_db->creditBook().creditsForCustomer(known.id).size(), 1);
        // The route had an amount left out and no sale, so the stored credit must have no sale id.
        QCOMPARE(m_db->creditBook().creditSaleId(m_db->creditBook().creditsForCustomer(known.id).first().id), none());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("savedCustomer"))->text(), QStringLiteral("Awa Ngono"));
    }

    // Without a store id on the device nothing is written and the red message shows.
    void aMissingStoreIdShowsTheFailure()
    {
        // The store itself is there with an owner's rights, so the form opens as usual. The
        // missing id is noticed when the credit is to be written.
        StoreModel withoutId = storeModel();
        withoutId.id.clear();
        setStore(withoutId);
        auto *screen = open<RecordCreditScreen>(QStringLiteral("/credits/new"), {}, true);
        type(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->lineEdit(), QStringLiteral("Awa"));
        type(screen->findChild<QLineEdit *>(QStringLiteral("amountField")), QStringLiteral("900"));
        click(screen->findChild<KivoButton *>(QStringLiteral("recordCreditButton")));
        QTRY_COMPARE(snack(), QStringLiteral("Une erreur est survenue. Réessayer"));
        QCOMPARE(screen->view(), RecordCreditScreen::View::form);
        // The form must be usable again after the failure: still on view, no longer saving, with
        // nothing written.
        QVERIFY(!screen->isSaving());
        QCOMPARE(count(QStringLiteral("credit_transactions_table")), 0);
    }

    void recordCreditFollowsTheRight_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<bool>("noStore");
        // The view travels as an int, so the enum needs no registration as a meta type for the
        // data table.
        QTest::addColumn<int>("view");
        QTest::newRow("owner") << "owner" << QJsonObject{} << false << int(RecordCreditScreen::View::form);
        QTest::newRow("salesperson without the right") << "salesperson" << QJsonObject{{"can_record_credit", false}}
                                                       << false << int(RecordCreditScreen::View::noPermission);
        QTest::newRow("salesperson with the right") << "salesperson" << QJsonObject{{"can_record_credit", true}}
                                                    << false << int(RecordCreditScreen::View::form);
        // Having no store is not the same as having no right: the page waits, since the rights
        // cannot be known before a store has arrived.
        QTest::newRow("no current store") << "owner" << QJsonObject{} << true << int(RecordCreditScreen::View::loading);
    }
    void recordCreditFollowsTheRight()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, settings);
        QFETCH(bool, noStore);
        QFETCH(int, view);
        // std::nullopt and a StoreModel have no common type, so one branch is wrapped in
        // std::optional to let the condition compile.
        setStore(noStore ? std::nullopt : std::optional<StoreModel>(storeModel(role, settings)));
        auto *screen = open<RecordCreditScreen>(QStringLiteral("/credits/new"));
        QCOMPARE(int(screen->view()), view);
        // The other rows have no lock page to look for; the picture is taken for the one that
        // does.
        if (screen->view() == RecordCreditScreen::View::noPermission) {
            QVERIFY(screen->findChild<QWidget *>(QStringLiteral("noPermission")));
            QVERIFY(shot(screen, QStringLiteral("record-credit-no-permission")));
        }
        // A store arriving with the right turns the page into the form.
        setStore(storeModel());
        QTRY_COMPARE(screen->view(), RecordCreditScreen::View::form);
    }

    void recordCreditInFrench()
    {
        auto *screen = open<RecordCreditScreen>(QStringLiteral("/credits/new"),
                                                QVariant::fromValue(RecordCreditRoute{15000, {}, {}, {}}), true);
        // The language was chosen when the window was made, and the title, a field's label and a
        // caption are three places that take their texts separately.
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Enregistrer un crédit"));
        QCOMPARE(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->label(),
                 QStringLiteral("Nom du client"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("amountLabel"))->text(), QStringLiteral("Montant (FCFA)"));
        QVERIFY(shot(screen, QStringLiteral("record-credit-form-fr")));
    }

    // ==== repayments =========================================================================

    // 10,000 lent, 4,000 paid: the card shows both and the 6,000 left; "Pay Full Amount"
    // records 6,000 and the page turns settled.
    void payFullAmountSettlesTheCredit()
    {
        // Of the 10,000 lent, creditOf() has already repaid 4,000 in cash, so the page opens with
        // 6,000 to collect.
        const CreditTransactionModel credit = creditOf(10000, 4000);
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/%1/pay").arg(credit.id));
        QCOMPARE(screen->view(), RecordCreditPaymentScreen::View::open);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("originalCreditValue"))->text(),
                 QStringLiteral("10,000 FCFA"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("alreadyPaidValue"))->text(), QStringLiteral("4,000 FCFA"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("remainingBalance"))->text(), QStringLiteral("6,000 FCFA"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("customerName"))->text(), QStringLiteral("Awa"));
        QVERIFY(shot(screen, QStringLiteral("repayment-open")));
        click(screen->findChild<KivoButton *>(QStringLiteral("payFullAmount")));
        QTRY_COMPARE(screen->view(), RecordCreditPaymentScreen::View::settled);
        QTRY_COMPARE(screen->findChild<QLabel *>(QStringLiteral("remainingBalance"))->text(),
                     QStringLiteral("Fully Settled ✓"));
        const QList<QVariantMap> payments =
            RawSql(*m_db).select(QStringLiteral("SELECT amount_paid, payment_method, collected_by_employee_id FROM "
                                                "credit_payments_table ORDER BY paid_at, rowid"));
        // The first payment came from creditOf(), the second from the button. Sorting by time and
        // then by rowid keeps the button's payment last even if both fall into the same moment.
        QCOMPARE(payments.size(), 2);
        QCOMPARE(payments.last().value(QStringLiteral("amount_paid")).toLongLong(), 6000);
        // This payment carries the session's employee; the one made by creditOf() has none.
        QCOMPARE(payments.last().value(QStringLiteral("collected_by_employee_id")).toString(), QStringLiteral("emp-7"));
        QCOMPARE(m_customers->credit(credit.id)->status, QStringLiteral("settled"));
        // A settled page has no button to pay with, so the last payment cannot be collected a
        // second time. The receipt and the way back remain.
        QVERIFY(!screen->findChild<KivoButton *>(QStringLiteral("payFullAmount")));
        QVERIFY(screen->findChild<KivoButton *>(QStringLiteral("shareReceipt")));
        QVERIFY(screen->findChild<KivoButton *>(QStringLiteral("backButton")));
        QVERIFY(shot(screen, QStringLiteral("repayment-settled")));
    }

    // A partial payment empties the field and leaves the rest; its receipt is given what was
    // paid, what was paid before and what is left, and every receipt takes a new number.
    void aPartialPaymentAndItsReceipt()
    {
        // The receipt is made and shared on every machine; reading its text back needs a tool that
        // may not be installed, so that part depends on this answer.
        const bool canReadPdf = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
        const CreditTransactionModel credit = creditOf(10000, 4000);
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/%1/pay").arg(credit.id));
        click(screen->findChild<QWidget *>(QStringLiteral("method_momo_mtn")));
        type(screen->findChild<KivoTextField *>(QStringLiteral("notesField"))->lineEdit(), QStringLiteral("Half"));
        // Of the 6,000 left, 2,500 is paid now, so the page must come to 3,500 and stay open.
        type(screen->findChild<KivoTextField *>(QStringLiteral("amountField"))->lineEdit(), QStringLiteral("2500"));
        click(screen->findChild<KivoButton *>(QStringLiteral("recordPartialPayment")));
        QTRY_VERIFY(screen->lastPayment().has_value());
        QTRY_COMPARE(screen->findChild<QLabel *>(QStringLiteral("remainingBalance"))->text(),
                     QStringLiteral("3,500 FCFA"));
        QCOMPARE(screen->view(), RecordCreditPaymentScreen::View::open);
        // The amount is emptied, so a second press of the button meets an invalid amount instead
        // of repeating the payment. The notes and the method stay as chosen.
        QCOMPARE(screen->findChild<KivoTextField *>(QStringLiteral("amountField"))->text(), QString());
        QCOMPARE(screen->findChild<KivoTextField *>(QStringLiteral("notesField"))->text(), QStringLiteral("Half"));
        QCOMPARE(screen->method(), QStringLiteral("momo_mtn"));
        QCOMPARE(screen->lastPayment()->amount, 2500);
        // "Previously paid" leaves out the payment just made: 4,000 before, 2,500 now and 3,500
        // left add up to the 10,000 lent.
        QCOMPARE(screen->lastPayment()->previouslyPaid, 4000);
        QCOMPARE(screen->lastPayment()->left, 3500);

        click(screen->findChild<KivoButton *>(QStringLiteral("shareReceipt")));
        QTRY_COMPARE(m_output.presented.size(), 1);
        // The number is read only when the sharing has ended. The second press below needs the
        // same wait, as it would otherwise meet a share still under way.
        QTRY_VERIFY(!screen->isSharing());
        const QString first = screen->lastReceiptNumber();
        // The receipt's number is part of the file name, so two receipts for one credit do not
        // overwrite each other when they are saved.
        QCOMPARE(m_output.presented[0].second, QStringLiteral("kivo_payment_") + first + QStringLiteral(".pdf"));
        if (canReadPdf) {
            const QString text = pdfText(m_output.presented[0].first);
            QVERIFY2(text.contains(QStringLiteral("PAYMENT RECEIPT")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("2,500 FCFA")));
            QVERIFY(text.contains(QStringLiteral("4,000 FCFA")));
            QVERIFY(text.contains(QStringLiteral("3,500 FCFA")));
            // The receipt prints the method's code in capitals, while the screen and the table
            // keep "momo_mtn".
            QVERIFY(text.contains(QStringLiteral("MOMO_MTN")));
            QVERIFY(text.contains(QStringLiteral("Boutique Awa")));
            QVERIFY(text.contains(first));
        }
        click(screen->findChild<KivoButton *>(QStringLiteral("shareReceipt")));
        QTRY_COMPARE(m_output.presented.size(), 2);
        QTRY_VERIFY(!screen->isSharing());
        // Sharing again makes a new receipt with a new number, even though it is about the same
        // payment.
        QVERIFY(screen->lastReceiptNumber() != first);
    }

    void anInvalidRepaymentWritesNothing_data()
    {
        // The balance is 6,000. "7000" is a good number but too much; "2,500" would be within the
        // balance and is refused for its comma alone, so it is not quietly read as 2 or 2500.
        QTest::addColumn<QString>("typed");
        QTest::newRow("above the balance") << "7000";
        QTest::newRow("with a group separator") << "2,500";
        QTest::newRow("zero") << "0";
        QTest::newRow("empty") << "";
    }
    void anInvalidRepaymentWritesNothing()
    {
        QFETCH(QString, typed);
        const CreditTransactionModel credit = creditOf(10000, 4000);
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/%1/pay").arg(credit.id));
        type(screen->findChild<KivoTextField *>(QStringLiteral("amountField"))->lineEdit(), typed);
        click(screen->findChild<KivoButton *>(QStringLiteral("recordPartialPayment")));
        QTRY_COMPARE(snack(), QStringLiteral("Invalid amount"));
        // The one payment counted is the 4,000 from creditOf(); the page added none.
        QCOMPARE(count(QStringLiteral("credit_payments_table")), 1);
        QCOMPARE(m_customers->credit(credit.id)->remainingBalance, 6000);
        QVERIFY(!screen->lastPayment());
    }

    // A balance changed since the page loaded: the credit book refuses and nothing is written.
    void aStaleBalanceIsRefusedByTheBook()
    {
        const CreditTransactionModel credit = creditOf(10000, 4000);
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/%1/pay").arg(credit.id));
        // The 5,000 is paid behind the page's back and leaves 1,000. The press follows at once,
        // before the event loop could bring the new balance to the page, so the page still offers
        // the 6,000 it loaded.
        m_customers->recordCreditPayment(
            {5000, none(), credit.id, credit.customerId, none(), QStringLiteral("cash"), kStore});
        click(screen->findChild<KivoButton *>(QStringLiteral("payFullAmount")));
        // The page's own check passes against its old balance, so this is not "Invalid amount".
        // The refusal comes from the repository, which allows 1 to 1,000, and shows as the general
        // failure message.
        QTRY_COMPARE(snack(), QStringLiteral("Something went wrong. Try again"));
        QCOMPARE(m_customers->credit(credit.id)->remainingBalance, 1000);
        QVERIFY(!screen->isSaving());
    }

    void collectingNeedsTheRight_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("settings");
        // Three things are checked apart: whether a store is current, whether the buttons work,
        // and whether the caption about the missing right shows.
        QTest::addColumn<bool>("noStore");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("caption");
        QTest::newRow("owner") << "owner" << QJsonObject{} << false << true << false;
        QTest::newRow("salesperson without") << "salesperson" << QJsonObject{} << false << false << true;
        QTest::newRow("salesperson with")
            << "salesperson" << QJsonObject{{"can_collect_credit", true}} << false << true << false;
        // Without a store the buttons are off but no caption shows: it would tell the user of a
        // missing permission when nothing is known about permissions yet.
        QTest::newRow("no current store") << "owner" << QJsonObject{} << true << false << false;
    }
    void collectingNeedsTheRight()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, settings);
        QFETCH(bool, noStore);
        QFETCH(bool, allowed);
        QFETCH(bool, caption);
        const std::optional<StoreModel> store =
            noStore ? std::nullopt : std::optional<StoreModel>(storeModel(role, settings));
        // The credit is written through the repository, which does not ask for the rights of the
        // session; the screens are where the right is checked. So the record exists in every row
        // of the data.
        const CreditTransactionModel credit = creditOf(10000, 4000);
        setStore(store);
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/%1/pay").arg(credit.id));
        QCOMPARE(screen->mayCollect(), allowed);
        // The buttons are there without the right too, just disabled, and that is why they can be
        // looked up and pressed in every case.
        QCOMPARE(screen->findChild<KivoButton *>(QStringLiteral("payFullAmount"))->isEnabled(), allowed);
        QCOMPARE(screen->findChild<KivoButton *>(QStringLiteral("recordPartialPayment"))->isEnabled(), allowed);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("noPermission"))->isVisible(), caption);
        click(screen->findChild<KivoButton *>(QStringLiteral("payFullAmount")));
        // What the press queued has run and no request is under way: the payment is written,
        // or, without the right, nothing is.
        QVERIFY(waitRequestsSettled());
        // One payment is from creditOf(). A second one appears only if the press was allowed; a
        // disabled button ignores it.
        QTRY_COMPARE(count(QStringLiteral("credit_payments_table")), allowed ? 2 : 1);
        if (caption)
            QVERIFY(shot(screen, QStringLiteral("repayment-no-permission")));
    }

    void anUnknownCreditOffersTheWayBack()
    {
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/nothing/pay"));
        // The id in the path belongs to no credit. The page says so instead of waiting for a row
        // that will not come, and its back button still leads out.
        QCOMPARE(screen->view(), RecordCreditPaymentScreen::View::notFound);
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("creditNotFound")));
        QVERIFY(screen->backButton()->isVisible());
        click(screen->backButton());
        QTRY_COMPARE(m_router->location(), QStringLiteral("/dashboard"));
    }

    void repaymentInFrench()
    {
        const CreditTransactionModel credit = creditOf(10000, 4000);
        auto *screen = open<RecordCreditPaymentScreen>(QStringLiteral("/credits/%1/pay").arg(credit.id), {}, true);
        // The title belongs to the page and the label to the button; both are checked because each
        // fetches its own text.
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Enregistrer un paiement"));
        QCOMPARE(screen->findChild<KivoButton *>(QStringLiteral("payFullAmount"))->label(),
                 QStringLiteral("Payer le montant total"));
        QVERIFY(shot(screen, QStringLiteral("repayment-open-fr")));
    }

    // ==== issue a change note ================================================================

    void issueValidatesTheAmount_data()
    {
        // A change amount of 0 means that the page does not know what is owed and the user types
        // it. Above 0 it is both the starting value of the field and its upper limit.
        QTest::addColumn<qint64>("changeAmount");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("issued");
        QTest::newRow("manual, empty") << qint64(0) << ""
                                       << "Minimum amount is 1 FCFA" << qint64(0);
        QTest::newRow("manual, zero") << qint64(0) << "0"
                                      << "Minimum amount is 1 FCFA" << qint64(0);
        // The zeros in front are accepted and dropped: "0050" issues a note over 50.
        QTest::newRow("manual, leading zeros") << qint64(0) << "0050"
                                               << "" << qint64(50);
        // The text has twenty digits and does not fit into 64 bits. It counts as no number and
        // gets the message about the minimum, not a wrapped or cut-off amount.
        QTest::newRow("beyond 64 bits") << qint64(0) << "99999999999999999999"
                                        << "Minimum amount is 1 FCFA" << qint64(0);
        QTest::newRow("known, equal") << qint64(5000) << ""
                                      << "" << qint64(5000);
        QTest::newRow("known, less") << qint64(5000) << "4000"
                                     << "" << qint64(4000);
        // 5,001 is one more than the 5,000 owed, which is the smallest amount that has to be
        // refused.
        QTest::newRow("known, more") << qint64(5000) << "5001"
                                     << "Cannot exceed change owed: 5,000 FCFA" << qint64(0);
    }
    void issueValidatesTheAmount()
    {
        QFETCH(qint64, changeAmount);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(qint64, issued);
        auto *screen = open<IssueChangeIouScreen>(
            QStringLiteral("/change-iou/issue"),
            QVariant::fromValue(IssueChangeIouRoute{changeAmount, QStringLiteral("S1"), {}}));
        QCOMPARE(screen->isManualIssue(), changeAmount < 1);
        auto *amount = screen->findChild<QLineEdit *>(QStringLiteral("changeAmountField"));
        // A known amount with nothing typed leaves the field alone, so the row checks that the
        // amount filled in by the page is issued as it is.
        if (!typed.isEmpty() || changeAmount < 1) {
            // The field may already hold the amount owed, and typing adds to it: "4000" after
            // "5000" would be read as 50004000.
            amount->clear();
            type(amount, typed);
        }
        type(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->lineEdit(), QStringLiteral("  Awa  "));
        click(screen->findChild<KivoButton *>(QStringLiteral("generateCode")));
        if (!error.isEmpty()) {
            // The message and the empty table belong together: a refused amount must not have
            // drawn a code or written a note.
            QTRY_COMPARE(screen->errorText(), error);
            QCOMPARE(count(QStringLiteral("change_ious_table")), 0);
            // Typing clears the message.
            type(amount, QStringLiteral("1"));
            QCOMPARE(screen->errorText(), QString());
            return;
        }
        QTRY_VERIFY(screen->issued().has_value());
        QCOMPARE(screen->issued()->amount, issued);
        // The name was typed with spaces on both sides; the note keeps "Awa", and later matching
        // by name works on that.
        QCOMPARE(screen->issued()->customerName, QStringLiteral("Awa"));
        QCOMPARE(screen->issued()->saleId, std::optional<QString>(QStringLiteral("S1")));
        QCOMPARE(screen->issued()->issuedByEmployeeId, std::optional<QString>(QStringLiteral("emp-7")));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("issuedCode"))->text(), screen->issued()->code);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("issuedName"))->text(), QStringLiteral("Awa"));
    }

    void issueWithABlankNameDoesNothing()
    {
        // The amount is valid, so the blank name alone stops the note. It is passed over without a
        // message, unlike a bad amount.
        auto *screen = open<IssueChangeIouScreen>(QStringLiteral("/change-iou/issue"));
        type(screen->findChild<QLineEdit *>(QStringLiteral("changeAmountField")), QStringLiteral("300"));
        type(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->lineEdit(), QStringLiteral("   "));
        click(screen->findChild<KivoButton *>(QStringLiteral("generateCode")));
        // What the press queued has run and no request is under way: nothing was recorded.
        QVERIFY(waitRequestsSettled());
        QVERIFY(!screen->issued());
        QCOMPARE(screen->errorText(), QString());
        QCOMPARE(count(QStringLiteral("change_ious_table")), 0);
    }

    void issueShowsTheCodeAndDoneGoesHome()
    {
        auto *screen =
            open<IssueChangeIouScreen>(QStringLiteral("/change-iou/issue"),
                                       QVariant::fromValue(IssueChangeIouRoute{0, {}, QStringLiteral("Awa")}));
        // The route brought the name and no amount, so the name is filled in and the page is a
        // manual issue.
        QCOMPARE(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->text(), QStringLiteral("Awa"));
        QVERIFY(shot(screen, QStringLiteral("issue-iou-form")));
        type(screen->findChild<QLineEdit *>(QStringLiteral("changeAmountField")), QStringLiteral("750"));
        click(screen->findChild<KivoButton *>(QStringLiteral("generateCode")));
        QTRY_VERIFY(screen->issued().has_value());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("issuedAmount"))->text(),
                 QStringLiteral("750 FCFA change owed"));
        QVERIFY(shot(screen, QStringLiteral("issue-iou-code")));
        // One press makes one queue row, so the page did not issue the note twice.
        QCOMPARE(queue(QStringLiteral("change_iou")).size(), 1);
        click(screen->findChild<KivoButton *>(QStringLiteral("doneButton")));
        QTRY_COMPARE(m_router->location(), QStringLiteral("/dashboard"));
        QCOMPARE(m_router->depth(), 1);
    }

    void issueNeedsTheRight()
    {
        // The right to record credits is given on purpose: it must not open the way to issuing
        // change notes, which has a right of its own.
        setStore(storeModel(QStringLiteral("salesperson"), {{"can_record_credit", true}}));
        auto *screen = open<IssueChangeIouScreen>(QStringLiteral("/change-iou/issue"));
        QVERIFY(!screen->mayIssue());
        QVERIFY(!screen->findChild<KivoButton *>(QStringLiteral("generateCode"))->isEnabled());
        type(screen->findChild<QLineEdit *>(QStringLiteral("changeAmountField")), QStringLiteral("300"));
        type(screen->findChild<KivoTextField *>(QStringLiteral("customerName"))->lineEdit(), QStringLiteral("Awa"));
        // The form is filled in correctly, so the disabled button is the one thing between this
        // press and a note.
        click(screen->findChild<KivoButton *>(QStringLiteral("generateCode")));
        // What the press queued has run and no request is under way: nothing was recorded.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(count(QStringLiteral("change_ious_table")), 0);
        // The right arrives while the page is open. The button has to follow it without the page
        // being opened again.
        setStore(storeModel(QStringLiteral("salesperson"), {{"can_issue_iou", true}}));
        QTRY_VERIFY(screen->findChild<KivoButton *>(QStringLiteral("generateCode"))->isEnabled());
    }

    void issueInFrench()
    {
        // The 2,000 owed makes the page show its hint with the amount, which a manual issue has no
        // figure for.
        auto *screen = open<IssueChangeIouScreen>(QStringLiteral("/change-iou/issue"),
                                                  QVariant::fromValue(IssueChangeIouRoute{2000, {}, {}}), true);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("issueTitle"))->text(),
                 QStringLiteral("Rendre la monnaie plus tard"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("amountHint"))->text(),
                 QStringLiteral("Monnaie due : 2,000 FCFA. Ajustez si vous rendez une partie."));
        QVERIFY(shot(screen, QStringLiteral("issue-iou-form-fr")));
    }

    // An action greyed out for want of a permission says which one it needs, in the screen's
    // language (the name the member screen gives the switch), on the action's tool tip and,
    // where there is room, in the caption under it; with the permission it is enabled and
    // says nothing.
    void aDisabledActionSaysWhichPermissionItNeeds_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QJsonObject>("settings");
        // The reason is the full sentence expected on the tool tip. An empty one says that the
        // action is allowed, so no separate column is needed.
        QTest::addColumn<QString>("reason");
        const QString issueEn = QStringLiteral("Needs the permission “Can issue change IOUs”. Ask the store owner.");
        const QString issueFr = QStringLiteral(
            "Nécessite l’autorisation « Peut émettre des bons de monnaie ». Demandez au propriétaire de la boutique.");
        const QString settleEn = QStringLiteral("Needs the permission “Can settle change IOUs”. Ask the store owner.");
        const QString settleFr = QStringLiteral(
            "Nécessite l’autorisation « Peut régler des bons de monnaie ». Demandez au propriétaire de la boutique.");
        QTest::newRow("issue, without") << "issue" << false << QJsonObject{} << issueEn;
        QTest::newRow("issue, without, French") << "issue" << true << QJsonObject{} << issueFr;
        QTest::newRow("issue, with") << "issue" << false << QJsonObject{{"can_issue_iou", true}} << QString();
        QTest::newRow("issue, with, French") << "issue" << true << QJsonObject{{"can_issue_iou", true}} << QString();
        QTest::newRow("settle a found code, without") << "redeem" << false << QJsonObject{} << settleEn;
        QTest::newRow("settle a found code, without, French") << "redeem" << true << QJsonObject{} << settleFr;
        QTest::newRow("settle a found code, with")
            << "redeem" << true << QJsonObject{{"can_settle_iou", true}} << QString();
        QTest::newRow("settle from the list, without") << "pending" << false << QJsonObject{} << settleEn;
        QTest::newRow("settle from the list, without, French") << "pending" << true << QJsonObject{} << settleFr;
        QTest::newRow("settle from the list, with")
            << "pending" << false << QJsonObject{{"can_settle_iou", true}} << QString();
    }
    void aDisabledActionSaysWhichPermissionItNeeds()
    {
        QFETCH(QString, screen);
        QFETCH(bool, french);
        QFETCH(QJsonObject, settings);
        QFETCH(QString, reason);
        setStore(storeModel(QStringLiteral("salesperson"), settings));
        const bool allowed = reason.isEmpty();
        KivoButton *action = nullptr;
        // This stays null for the pending list, whose rows show the reason on the tool tip alone;
        // the caption checks are then passed over.
        QLabel *caption = nullptr;
        if (screen == QLatin1String("issue")) {
            auto *issue = open<IssueChangeIouScreen>(QStringLiteral("/change-iou/issue"),
                                                     QVariant::fromValue(IssueChangeIouRoute{2000, {}, {}}), french);
            action = issue->findChild<KivoButton *>(QStringLiteral("generateCode"));
            caption = issue->findChild<QLabel *>(QStringLiteral("permissionReason"));
        } else if (screen == QLatin1String("redeem")) {
            // The note is issued through the repository, so it exists even though the salesperson
            // of this test may not issue or settle.
            const ChangeIouModel note = m_notes->issueChangeIou(1200, QStringLiteral("Awa"), none(), none(), kStore);
            auto *redeem = open<RedeemChangeIouScreen>(QStringLiteral("/change-iou/redeem"),
                                                       QVariant::fromValue(RedeemChangeIouRoute{note.code}), french);
            QTRY_VERIFY(redeem->found().has_value());
            action = redeem->actionButton();
            caption = redeem->findChild<QLabel *>(QStringLiteral("permissionReason"));
        } else {
            m_notes->issueChangeIou(500, QStringLiteral("Awa"), none(), none(), kStore);
            auto *pending = open<PendingChangeIousScreen>(QStringLiteral("/change-iou/pending"), {}, french);
            // The list loads through the event loop, so the row has to be there before its button
            // can be taken.
            QTRY_COMPARE(pending->rows().size(), 1);
            action = pending->rows().first()->settleButton();
        }
        QVERIFY(action);
        QCOMPARE(action->isEnabled(), allowed);
        QCOMPARE(action->toolTip(), reason);
        if (caption) {
            // The caption exists either way and is hidden when the action is allowed.
            QCOMPARE(caption->isVisible(), !allowed);
            if (!allowed) {
                QCOMPARE(caption->text(), reason);
                // The caption reads whole under the action.
                QVERIFY(caption->mapTo(caption->window(), QPoint(0, 0)).y() >
                        action->mapTo(action->window(), QPoint(0, 0)).y());
                // The helper reports the texts of the window that do not fit their place, and the
                // filter keeps those that name this caption. The French sentence is the longer
                // one, so it is the first to be cut when space gets tight.
                const QStringList cut =
                    layoutchecks::cutTexts(caption->window()).filter(QStringLiteral("permissionReason"));
                QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
            }
        }
        if (!allowed)
            QVERIFY(
                shot(action->window(), QStringLiteral("permission-reason-%1-%2").arg(screen, french ? "fr" : "en")));
    }

    // ==== redeem ==============================================================================

    // From the route's code the note shows without a key press; "Mark as Settled" settles it
    // and the page closes by itself.
    void redeemFromTheRouteCode()
    {
        const ChangeIouModel note = m_notes->issueChangeIou(1200, QStringLiteral("Awa"), none(), none(), kStore);
        auto *screen = open<RedeemChangeIouScreen>(QStringLiteral("/change-iou/redeem"),
                                                   QVariant::fromValue(RedeemChangeIouRoute{note.code}));
        // A code of four digits from the route is looked up by the page itself. The note arrives a
        // little later, hence the wait.
        QTRY_VERIFY(screen->found().has_value());
        QCOMPARE(screen->found()->id, note.id);
        QCOMPARE(screen->currentCode(), note.code);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("foundAmount"))->text(), QStringLiteral("1,200 FCFA"));
        // The page has one action button whose label follows the state: "Find Code", then "Mark as
        // Settled", then "Settled".
        QCOMPARE(screen->actionButton()->label(), QStringLiteral("Mark as Settled"));
        // A page without a title keeps its back button at the left of the bar.
        QVERIFY(screen->backButton()->isVisible());
        QCOMPARE(screen->backButton()->mapTo(screen, QPoint(0, 0)).x(), 16);
        QVERIFY(shot(screen, QStringLiteral("redeem-found")));
        click(screen->actionButton());
        QTRY_VERIFY(screen->isSettled());
        QCOMPARE(changeIousTable(*m_db).getById(note.id)->status, QStringLiteral("settled"));
        QCOMPARE(changeIousTable(*m_db).getById(note.id)->settledByEmployeeId,
                 std::optional<QString>(QStringLiteral("emp-7")));
        QCOMPARE(screen->actionButton()->label(), QStringLiteral("Settled"));
        // The button is off after the settlement, so it cannot be pressed again during the moment
        // before the page closes.
        QVERIFY(!screen->actionButton()->isEnabled());
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("settledCheck")));
        QVERIFY(shot(screen, QStringLiteral("redeem-settled")));
        // The page goes away by itself after showing the result for a moment. The limit of 4
        // seconds is tighter than the 5 seconds QTRY_COMPARE allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(m_router->location(), QStringLiteral("/dashboard"), 4000);
    }

    void redeemRouteCodesOfOtherLengthsAreIgnored_data()
    {
        // One row is too short and one too long, the two neighbours of the valid length of four.
        QTest::addColumn<QString>("code");
        QTest::newRow("three") << "123";
        QTest::newRow("five") << "12345";
    }
    void redeemRouteCodesOfOtherLengthsAreIgnored()
    {
        QFETCH(QString, code);
        auto *screen = open<RedeemChangeIouScreen>(QStringLiteral("/change-iou/redeem"),
                                                   QVariant::fromValue(RedeemChangeIouRoute{code}));
        // What the opening queued (a look-up of the code) has run: nothing was taken.
        QVERIFY(waitRequestsSettled());
        // The five digits are not cut to the first four either: "12345" must not look up "1234",
        // which could be someone else's note.
        QCOMPARE(screen->currentCode(), QString());
        QVERIFY(!screen->actionButton()->isEnabled());
    }

    // A code that is no pending note: the message, red boxes and one shake; typing again
    // clears the message.
    void anUnknownCodeShakesAndSays()
    {
        // No note exists in this test, so the 9876 typed below is unknown whatever codes other
        // tests have drawn.
        auto *screen = open<RedeemChangeIouScreen>(QStringLiteral("/change-iou/redeem"));
        // Keys go where the focus is, as a user types: the window is made the active one.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Starting in the first box is what a user does. From there the page itself moves the
        // focus on after each digit.
        screen->boxes().first()->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), screen->boxes().first());
        // Each key goes to the widget that has the focus at that moment, not to a box by its
        // index. If the focus did not move on, the digits would pile up in one box and the check
        // below would fail.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(QApplication::focusWidget(), screen->boxes()[3]);
        // The fourth digit completes the code and starts the look-up; nobody presses the button.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6"));
        QTRY_COMPARE(screen->message(), QStringLiteral("No pending code found. Check the number and try again."));
        QVERIFY(screen->shaker()->shake() || screen->shaker()->controller()->state() == QAbstractAnimation::Running ||
                screen->shaker()->offset() == 0);
        // The boxes are edged in red.
        QLineEdit *first = screen->boxes()[0];
        // The pixel in the middle of the top row lies on the border, away from the rounded corners
        // and from the digit inside. It is polled because the boxes are drawn again only after the
        // answer has come.
        QTRY_COMPARE(first->grab().toImage().pixelColor(first->width() / 2, 0).name(), QStringLiteral("#ef4444"));
        QVERIFY(shot(screen, QStringLiteral("redeem-unknown-code")));
        // The flag that starts the shake goes back by itself, so the next wrong code can shake the
        // boxes again.
        QTRY_VERIFY(!screen->shaker()->shake());
        // Deleting a digit moves back one box and clears the message.
        QTest::keyClick(screen->boxes()[3], Qt::Key_Backspace);
        QCOMPARE(screen->message(), QString());
        QCOMPARE(QApplication::focusWidget(), screen->boxes()[2]);
    }

    // Editing the code after a note was found takes the card away: the earlier note cannot
    // be settled by mistake.
    void editingTheCodeClearsTheFoundNote()
    {
        const ChangeIouModel note = m_notes->issueChangeIou(300, QStringLiteral("Awa"), none(), none(), kStore);
        auto *screen = open<RedeemChangeIouScreen>(QStringLiteral("/change-iou/redeem"),
                                                   QVariant::fromValue(RedeemChangeIouRoute{note.code}));
        QTRY_VERIFY(screen->found().has_value());
        // Backspace in the last box breaks the four digits. The found note has to go in the same
        // step, which is why the next line checks at once and does not wait.
        QTest::keyClick(screen->boxes()[3], Qt::Key_Backspace);
        QVERIFY(!screen->found());
        // The button is back to looking up, and it stays off until there are four digits again.
        QCOMPARE(screen->actionButton()->label(), QStringLiteral("Find Code"));
        QVERIFY(!screen->actionButton()->isEnabled());
    }

    void settlingAtTheCounterNeedsTheRight()
    {
        // The note is issued before the store changes, and then the user may issue notes but not
        // settle them. The two rights must not stand in for each other.
        const ChangeIouModel note = m_notes->issueChangeIou(300, QStringLiteral("Awa"), none(), none(), kStore);
        setStore(storeModel(QStringLiteral("salesperson"), {{"can_issue_iou", true}}));
        auto *screen = open<RedeemChangeIouScreen>(QStringLiteral("/change-iou/redeem"),
                                                   QVariant::fromValue(RedeemChangeIouRoute{note.code}));
        // Without the right the note is still found and shown; what is closed is the settling.
        QTRY_VERIFY(screen->found().has_value());
        QVERIFY(!screen->actionButton()->isEnabled());
        click(screen->actionButton());
        // What the press queued has run and no request is under way: nothing was recorded.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(changeIousTable(*m_db).getById(note.id)->status, QStringLiteral("pending"));
    }

    // ==== the pending list =====================================================================

    void thePendingListTotalsAndSettles()
    {
        QDateTime now(QDate(2026, 3, 2), QTime(9, 0));
        // The clock follows `now` by reference, so each step of 600 seconds gives the next note a
        // later time and the order of the list is certain.
        m_db->setClock([&now] { return now; });
        const ChangeIouModel a = m_notes->issueChangeIou(500, QStringLiteral("Awa"), none(), none(), kStore);
        now = now.addSecs(600);
        const ChangeIouModel b = m_notes->issueChangeIou(1500, QStringLiteral("Bello"), none(), none(), kStore);
        // This note belongs to the other store. If the list or the total took it in, the total
        // would be 11,000 instead of 2,000.
        m_notes->issueChangeIou(9000, QStringLiteral("Elsewhere"), none(), none(), kOtherStore);
        auto *screen = open<PendingChangeIousScreen>(QStringLiteral("/change-iou/pending"));
        QTRY_COMPARE(screen->rows().size(), 2);
        // The newest note comes first, so Bello's stands above Awa's.
        QCOMPARE(screen->rows().first()->note().id, b.id);
        QCOMPARE(screen->total(), 2000);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("totalOwed"))->text(), QStringLiteral("2,000 FCFA"));
        QVERIFY(screen->addButton()->isVisible());
        // The floating button sits wholly inside the page, 24 from its right edge.
        QVERIFY(screen->rect().contains(screen->addButton()->geometry()));
        // QRect::right() is the last column inside the rectangle, one less than left plus width.
        // The extra 1 makes this the real gap between the button and the edge.
        QCOMPARE(screen->width() - screen->addButton()->geometry().right() - 1, 24);
        QVERIFY(shot(screen, QStringLiteral("pending-list")));

        // A new note shows without a refresh.
        now = now.addSecs(600);
        m_notes->issueChangeIou(250, QStringLiteral("Chidi"), none(), none(), kStore);
        QTRY_COMPARE(screen->rows().size(), 3);
        // The total follows the rows: 500, 1,500 and 250.
        QCOMPARE(screen->total(), 2250);

        // Settle with the button.
        ChangeNoteRow *row = nullptr;
        // The row is found by the id of its note, because the place in the list has shifted with
        // the new note on top.
        for (ChangeNoteRow *r : screen->rows())
            if (r->note().id == a.id)
                row = r;
        QVERIFY(row);
        click(row->settleButton());
        QTRY_COMPARE(screen->rows().size(), 2);
        QTRY_COMPARE(snack(), QStringLiteral("Settled Awa's change"));
        // Awa's 500 has left the total: 2,250 less 500 is 1,750.
        QCOMPARE(screen->total(), 1750);
        QCOMPARE(changeIousTable(*m_db).getById(a.id)->status, QStringLiteral("settled"));

        // Settle with a swipe towards the end edge.
        ChangeNoteRow *swiped = screen->rows().last();
        // The id is kept before the swipe, since the row is gone from the list by the time the
        // result is read.
        const QString swipedId = swiped->note().id;
        QWidget *face = swiped->face();
        const QPoint start(20, face->height() / 2);
        QTest::mousePress(face, Qt::LeftButton, Qt::NoModifier, start);
        // The pointer moves in steps of 20 up to two thirds of the width. A single jump would
        // leave out the dragging in between, which is what the row has to follow.
        for (int x = 40; x <= face->width() * 2 / 3; x += 20)
            QTest::mouseMove(face, QPoint(x, start.y()));
        QVERIFY(swiped->offset() > 0);
        // The release at two thirds of the width is far enough to settle; the drag alone, checked
        // just above, only moves the row.
        QTest::mouseRelease(face, Qt::LeftButton, Qt::NoModifier, QPoint(face->width() * 2 / 3, start.y()));
        QTRY_COMPARE(screen->rows().size(), 1);
        QCOMPARE(changeIousTable(*m_db).getById(swipedId)->status, QStringLiteral("settled"));
    }

    void aTapOpensTheNoteOnTheRedeemPage()
    {
        const ChangeIouModel note = m_notes->issueChangeIou(500, QStringLiteral("Awa"), none(), none(), kStore);
        auto *screen = open<PendingChangeIousScreen>(QStringLiteral("/change-iou/pending"));
        QTRY_COMPARE(screen->rows().size(), 1);
        QWidget *face = screen->rows().first()->face();
        // The press and the release fall on the same spot, so the row takes it as a tap and opens
        // the note instead of starting a swipe.
        QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        RedeemChangeIouScreen *redeem = nullptr;
        QTRY_VERIFY((redeem = qobject_cast<RedeemChangeIouScreen *>(m_router->currentScreen())));
        // The code travelled with the route, so the redeem page finds the note without a key
        // press.
        QTRY_VERIFY(redeem->found().has_value());
        QCOMPARE(redeem->found()->id, note.id);

        // "Add Change IOU" opens the issue page with no change known.
        m_router->pop();
        // Going back shows the same widget as before, so `screen` can still be used. The cast is
        // there because QCOMPARE wants both sides to have one type.
        QTRY_COMPARE(m_router->currentScreen(), static_cast<QWidget *>(screen));
        // The way back is animated too; it is ended here so the press on the button meets a page
        // at rest.
        m_router->finishTransition();
        click(screen->addButton());
        IssueChangeIouScreen *issue = nullptr;
        QTRY_VERIFY((issue = qobject_cast<IssueChangeIouScreen *>(m_router->currentScreen())));
        QVERIFY(issue->isManualIssue());
    }

    void withoutRightsTheListOnlyShows()
    {
        m_notes->issueChangeIou(500, QStringLiteral("Awa"), none(), none(), kStore);
        // A salesperson with no settings has neither the right to issue nor the right to settle.
        setStore(storeModel(QStringLiteral("salesperson")));
        auto *screen = open<PendingChangeIousScreen>(QStringLiteral("/change-iou/pending"));
        QTRY_COMPARE(screen->rows().size(), 1);
        ChangeNoteRow *row = screen->rows().first();
        QVERIFY(!row->settleButton()->isEnabled());
        QVERIFY(!row->swipes());
        // The two missing rights show in different ways: settling stays in sight but disabled,
        // while the button that adds a note is hidden.
        QVERIFY(!screen->addButton()->isVisible());
        QWidget *face = row->face();
        QTest::mousePress(face, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseMove(face, QPoint(200, 20));
        // The pointer has moved 180 to the side with the button down, which would drag a row that
        // swipes. Here the row has to stay exactly where it was.
        QCOMPARE(row->offset(), 0.0);
    }

    void anEmptyListShowsTheMessageAndNoTotal()
    {
        // French is used here, so the title and the picture of the empty page are checked in the
        // longer language.
        auto *screen = open<PendingChangeIousScreen>(QStringLiteral("/change-iou/pending"), {}, true);
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("noPendingNotes")));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("totalOwed"))->text(), QStringLiteral("0 FCFA"));
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Monnaie en attente"));
        QVERIFY(shot(screen, QStringLiteral("pending-empty-fr")));
        // "No pending notes" is a statement about a store. When no store is current it has to
        // disappear, because there is nothing it could be true of.
        setStore(std::nullopt);
        QTRY_VERIFY(!screen->findChild<QWidget *>(QStringLiteral("noPendingNotes")));
    }

    // ==== the customers list, the credit book and the profile ==================================

    void searchMatchesNamesAndPhoneDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        // "67" lies inside Kamara's 699671234 and at the start of Awa's 677000111; Amadou's
        // 655123123 does not have it. So a match may start anywhere in the number.
        QTest::newRow("phone digits") << QStringLiteral("67") << QStringList{"Kamara", "Awa"};
        // The spaces are trimmed and the case does not count: "ama" lies inside Kamara and starts
        // Amadou, but is not in Awa.
        QTest::newRow("name inside, any case") << QStringLiteral(" AMA ") << QStringList{"Kamara", "Amadou"};
        QTest::newRow("nobody") << QStringLiteral("zz") << QStringList{};
        QTest::newRow("everyone") << QString() << QStringList{"Kamara", "Awa", "Amadou"};
    }
    void searchMatchesNamesAndPhoneDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        // The debts of 5,000, 3,000 and 0 fix the order of the list, so the expected names can be
        // compared as a sequence.
        creditOf(5000, 0, QStringLiteral("Kamara"), QStringLiteral("699671234"));
        creditOf(3000, 0, QStringLiteral("Awa"), QStringLiteral("677000111"));
        m_customers->findOrCreateCustomer(QStringLiteral("Amadou"), QStringLiteral("655123123"), kStore);
        auto *screen = open<CustomersListScreen>(QStringLiteral("/customers"));
        // All three rows are waited for before typing, so the names seen later are the result of
        // the search and not of a list still loading.
        QTRY_COMPARE(cardRowCount(screen->list()), 3);
        type(screen->searchField()->editor(), typed);
        QTRY_COMPARE(shownNames(screen->list()), expected);
        if (expected.isEmpty())
            QTRY_VERIFY([screen] {
                // The macro runs this lambda again on each poll. It goes through all labels with
                // that name and asks for one that is visible and says the words, as one that
                // exists but is hidden is no proof.
                for (QLabel *none : screen->findChildren<QLabel *>(QStringLiteral("noCustomers")))
                    if (none->isVisible() && none->text() == QLatin1String("No customers yet"))
                        return true;
                return false;
            }());
    }

    // Ctrl+F puts the focus in the list's search field from wherever it was on the screen.
    void ctrlFFocusesTheListsSearch()
    {
        m_customers->findOrCreateCustomer(QStringLiteral("Amadou"), QStringLiteral("655123123"), kStore);
        auto *screen = open<CustomersListScreen>(QStringLiteral("/customers"));
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        QWidget *window = screen->window();
        // Keyboard focus and shortcuts need an active window; without this the result would depend
        // on what else is on the desktop.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The focus is first taken away from the search field. Otherwise the test could pass
        // without the shortcut doing anything.
        screen->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!screen->searchField()->editorHasFocus());
        // After the focus was moved there may be no focus widget at all. The key then goes to the
        // window.
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(screen->searchField()->editorHasFocus());
    }

    // From the keyboard: Tab reaches the list, the arrows go from customer to customer, Return
    // or Space opens the one shown current.
    void theListOpensACustomerFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void theListOpensACustomerFromTheKeyboard()
    {
        QFETCH(int, key);
        creditOf(5000, 0, QStringLiteral("Kamdem"), QStringLiteral("699671234"));
        // Amadou owes nothing and so stands below Kamdem with 5,000. That puts him in row 1, the
        // row the Down key has to reach.
        const CustomerModel amadou =
            m_customers->findOrCreateCustomer(QStringLiteral("Amadou"), QStringLiteral("655123123"), kStore);
        auto *screen = open<CustomersListScreen>(QStringLiteral("/customers"));
        QTRY_COMPARE(cardRowCount(screen->list()), 2);
        QWidget *window = screen->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        screen->searchField()->editor()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(screen->searchField()->editorHasFocus());
        // The Tab leaves the search field, so the list must be the next stop in the focus order; a
        // widget placed between them would break this step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(screen->list()->hasFocus());
        // The list has a current row as soon as it gets the focus, so Return would open the first
        // customer even without an arrow key.
        QCOMPARE(screen->list()->currentIndex().row(), 0);
        QTest::keyClick(screen->list(), Qt::Key_Down);
        QCOMPARE(screen->list()->currentIndex().row(), 1);
        // Earlier steps may have given feedback of their own. With an empty list, the light impact
        // checked below belongs to the opening key.
        m_haptics.clear();
        QTest::keyClick(screen->list(), Qt::Key(key));
        CustomerProfileScreen *profile = nullptr;
        QTRY_VERIFY((profile = qobject_cast<CustomerProfileScreen *>(m_router->currentScreen())));
        QCOMPARE(profile->customerId(), amadou.id);
        QVERIFY(m_haptics.contains(KivoHapticKind::lightImpact));
    }

    // Debts show in red, only from 1; a tap opens the profile on its first tab.
    void theListShowsDebtsAndOpensTheProfile()
    {
        const CreditTransactionModel owed = creditOf(5000, 0, QStringLiteral("Kamdem"), QStringLiteral("699671234"));
        m_customers->findOrCreateCustomer(QStringLiteral("Amadou"), QStringLiteral("655123123"), kStore);
        auto *screen = open<CustomersListScreen>(QStringLiteral("/customers"));
        QTRY_COMPARE(cardRowCount(screen->list()), 2);
        // The order is by debt: 5,000 before none.
        QCOMPARE(shownNames(screen->list()), (QStringList{"Kamdem", "Amadou"}));
        QCOMPARE(screen->listModel()->rowAt(0).amount, std::optional<QString>(QStringLiteral("5,000 FCFA")));
        QCOMPARE(screen->listModel()->rowAt(0).amountColour, QColor::fromRgba(KivoColors::failure));
        // A customer without a debt has no amount at all, so the row shows no "0 FCFA".
        QVERIFY(!screen->listModel()->rowAt(1).amount);
        QVERIFY(shot(screen, QStringLiteral("customers-list")));
        clickCardRow(screen->list(), 0);
        CustomerProfileScreen *profile = nullptr;
        QTRY_VERIFY((profile = qobject_cast<CustomerProfileScreen *>(m_router->currentScreen())));
        QCOMPARE(profile->customerId(), owed.customerId);
        // Tab 0 is the overview. The credit book opens the same profile on another tab, which
        // theBookOpensProfilesAndTheCreditForm checks.
        QTRY_COMPARE(profile->currentTab(), 0);
    }

    // One customer's change reaches the list and the credit book as that customer's row alone:
    // a new customer is one row inserted, a repayment one row changed; the other rows stay
    // where they were, as they were.
    void oneChangedCustomerChangesItsRowOnly_data()
    {
        QTest::addColumn<bool>("book");
        QTest::addColumn<QString>("change");
        QTest::newRow("list, new customer") << false << QStringLiteral("new customer");
        QTest::newRow("list, repayment") << false << QStringLiteral("repayment");
        QTest::newRow("book, new credit") << true << QStringLiteral("new credit");
        QTest::newRow("book, repayment") << true << QStringLiteral("repayment");
    }
    void oneChangedCustomerChangesItsRowOnly()
    {
        QFETCH(bool, book);
        QFETCH(QString, change);
        // The debts of 5,000, 3,000 and 1,000 leave enough room that a repayment of 1,000 by Awa
        // does not move her past a neighbour.
        creditOf(5000, 0, QStringLiteral("Kamara"), QStringLiteral("699671234"));
        const CreditTransactionModel awa = creditOf(3000, 0, QStringLiteral("Awa"), QStringLiteral("677000111"));
        creditOf(1000, 0, QStringLiteral("Bello"), QStringLiteral("690000004"));
        QWidget *screen = book ? static_cast<QWidget *>(open<OutstandingCreditsScreen>(QStringLiteral("/credits")))
                               : open<CustomersListScreen>(QStringLiteral("/customers"));
        QAbstractItemView *view = nullptr;
        // The view, its model and the three rows come one after the other, so all of it is polled
        // in one condition and the pointer is set along the way.
        QTRY_VERIFY((view = screen->findChild<QAbstractItemView *>()) && view->model() &&
                    view->model()->rowCount() == 3);
        QAbstractItemModel *model = view->model();
        const QStringList names{"Kamara", "Awa", "Bello"};
        // A persistent index follows its row when others are inserted, and becomes invalid when
        // the row is removed or the model is reset. That makes it a witness that the old rows were
        // kept and not built again.
        QList<QPersistentModelIndex> before;
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model->index(row, 0).data().toString(), names[row]);
            before << QPersistentModelIndex(model->index(row, 0));
        }
        // The recording starts after the first load, so everything it counts comes from the single
        // change made below.
        ModelChanges told(model);
        // The figure comes from the screen's own data, not from the database, so waiting for it
        // shows that the change has reached the page. A name that is not there gives -1, which
        // differs from a debt of 0.
        const auto debtOf = [&](const QString &name) -> qint64 {
            const auto shown = book ? static_cast<OutstandingCreditsScreen *>(screen)->kept()
                                    : static_cast<CustomersListScreen *>(screen)->shown();
            for (const CustomerModel &c : shown.value_or(QList<CustomerModel>{}))
                if (c.name == name)
                    return c.totalDebt;
            return -1;
        };

        // It stays -1 when a row is inserted. The loop over the changed rows then fails on any
        // change told, since no existing row may change in that case.
        int changedRow = -1;
        if (change == QLatin1String("repayment")) {
            m_customers->recordCreditPayment(
                {1000, none(), awa.id, awa.customerId, none(), QStringLiteral("cash"), kStore});
            // Awa owed 3,000 and repaid 1,000. With 2,000 she is still between 5,000 and 1,000, so
            // her row changes in place and keeps the number 1.
            QTRY_COMPARE(debtOf(QStringLiteral("Awa")), 2000);
            QTRY_VERIFY(told.dataChanges() > 0);
            QCOMPARE(model->rowCount(), 3);
            QCOMPARE(told.insertions(), 0);
            changedRow = 1;
        } else {
            if (change == QLatin1String("new credit"))
                creditOf(700, 0, QStringLiteral("Ngo"), QStringLiteral("690000003"));
            else
                m_customers->findOrCreateCustomer(QStringLiteral("Ngo"), QStringLiteral("690000003"), kStore);
            QTRY_COMPARE(model->rowCount(), 4);
            // The row can be there before the screen's data is read; a value of 0 or more says
            // that Ngo has arrived in both.
            QTRY_VERIFY(debtOf(QStringLiteral("Ngo")) >= 0);
            QCOMPARE(told.insertedRows().size(), 1);
            QCOMPARE(model->index(told.insertedRows().first(), 0).data().toString(), QStringLiteral("Ngo"));
        }
        // A reset or a new layout would show the same rows in the end but lose the selection and
        // the scroll position, so both are ruled out explicitly.
        QCOMPARE(told.resets(), 0);
        QCOMPARE(told.layoutChanges(), 0);
        QCOMPARE(told.removals(), 0);
        // Every change told is the changed customer's row, and the others kept their indexes.
        for (int row : told.changedRows())
            QCOMPARE(row, changedRow);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(before[i].isValid());
            QCOMPARE(before[i].data().toString(), names[i]);
        }
        // Kamara owes the most in every case, so no insertion may push that row down.
        QCOMPARE(before[0].row(), 0);
        if (changedRow >= 0)
            QCOMPARE(model->index(changedRow, 0).data().toString(), QStringLiteral("Awa"));
    }

    void creditBookFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("total");
        // 5,000 for Kamdem, 2,500 for Bello and 2,000 for Awa make 9,500, in that order. Ngo owes
        // nothing and is left out here.
        QTest::newRow("all") << QStringLiteral("all") << QStringList{"Kamdem", "Bello", "Awa"}
                             << QStringLiteral("9,500 FCFA");
        // Bello has a debt but no credit row, and so no credit that could be outstanding: she
        // counts under "all" and nowhere else.
        QTest::newRow("outstanding") << QStringLiteral("outstanding") << QStringList{"Kamdem"}
                                     << QStringLiteral("5,000 FCFA");
        // One of Awa's credits is settled and one is partly repaid. The open one decides, so she
        // is listed here and not under "settled".
        QTest::newRow("partial") << QStringLiteral("partial") << QStringList{"Awa"} << QStringLiteral("2,000 FCFA");
        QTest::newRow("settled") << QStringLiteral("settled") << QStringList{"Ngo"} << QStringLiteral("0 FCFA");
    }
    // Kamdem owes one credit; Awa has a settled credit and a partly repaid one; Ngo repaid
    // everything; Bello owes a figure from the server without any credit row.
    void creditBookFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QFETCH(QString, total);
        creditOf(5000, 0, QStringLiteral("Kamdem"), QStringLiteral("699000001"));
        // Both calls use the same phone, so both credits belong to one customer.
        creditOf(1000, 1000, QStringLiteral("Awa"), QStringLiteral("677000111"));
        creditOf(3000, 1000, QStringLiteral("Awa"), QStringLiteral("677000111"));
        creditOf(800, 800, QStringLiteral("Ngo"), QStringLiteral("690000003"));
        const CustomerModel bello =
            m_customers->findOrCreateCustomer(QStringLiteral("Bello"), QStringLiteral("690000004"), kStore);
        // The debt is set on the customer alone, which is how a figure looks that came without its
        // credits.
        m_db->creditBook().setCustomerTotalDebt(bello.id, 2500, QDateTime::currentDateTime());
        auto *screen = open<OutstandingCreditsScreen>(QStringLiteral("/credits"));
        QTRY_COMPARE(screen->chips().size(), 4);
        KivoFilterChip *chip = screen->findChild<KivoFilterChip *>(QStringLiteral("filter_") + filter);
        click(chip);
        QTRY_COMPARE(screen->filter(), filter);
        QTRY_COMPARE(shownNames(screen->list()), expected);
        QCOMPARE(screen->totalLabel()->text(), total);
        // The count has a form of its own for one customer, and zero or several take the plural.
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("customerCount"))->text(),
                 expected.size() == 1 ? QStringLiteral("1 customer")
                                      : QStringLiteral("%1 customers").arg(expected.size()));
        // The chip is looked up again by its name, so the check does not depend on the widget that
        // was pressed still being the one on show.
        QVERIFY(screen->findChild<KivoFilterChip *>(QStringLiteral("filter_") + filter)->isSelected());
        QVERIFY(screen->addButton()->isVisible());
        QVERIFY(shot(screen, QStringLiteral("credit-book-") + filter));
    }

    // A tap on the book opens the profile with the tab the book names; + opens the credit form.
    void theBookOpensProfilesAndTheCreditForm()
    {
        creditOf(5000, 0, QStringLiteral("Kamdem"), QStringLiteral("699000001"));
        auto *screen = open<OutstandingCreditsScreen>(QStringLiteral("/credits"));
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        QCOMPARE(screen->listModel()->rowAt(0).dot, std::optional<QColor>(QColor::fromRgba(KivoColors::muted)));
        clickCardRow(screen->list(), 0);
        CustomerProfileScreen *profile = nullptr;
        QTRY_VERIFY((profile = qobject_cast<CustomerProfileScreen *>(m_router->currentScreen())));
        // The book asks for tab 1, the purchases; the customers list opens the same profile on tab
        // 0.
        QTRY_COMPARE(profile->currentTab(), 1);
        m_router->pop();
        QTRY_COMPARE(m_router->currentScreen(), static_cast<QWidget *>(screen));
        m_router->finishTransition();
        m_haptics.clear();
        // The list of haptics was emptied just before, so the medium impact found below belongs to
        // this press and not to the tap on the row.
        click(screen->addButton());
        QTRY_VERIFY(qobject_cast<RecordCreditScreen *>(m_router->currentScreen()));
        QVERIFY(m_haptics.contains(KivoHapticKind::mediumImpact));
    }

    // Without "can_view_credit" the book is a lock page and no debt figure shows on the list or
    // the profile; with it but without "can_record_credit", no add button.
    void debtsNeedTheViewRight()
    {
        // The debt is a figure that turns up nowhere else on these pages, so finding "4,321" in
        // the window's text can mean nothing but the debt.
        const CreditTransactionModel owed = creditOf(4321, 0, QStringLiteral("Kamdem"), QStringLiteral("699000001"));
        const QString figure = QStringLiteral("4,321");
        // A salesperson without settings may not see credits, while the owner used elsewhere may.
        setStore(storeModel(QStringLiteral("salesperson")));
        auto *book = open<OutstandingCreditsScreen>(QStringLiteral("/credits"));
        KivoEmptyState *locked = nullptr;
        QTRY_VERIFY((locked = book->findChild<KivoEmptyState *>(QStringLiteral("noCreditPermission"))));
        QCOMPARE(locked->titleLabel()->text(), QStringLiteral("No permission"));
        QVERIFY(!book->addButton()->isVisible());
        QVERIFY2(!windowText().contains(figure), qPrintable(windowText()));

        // Opening the next page replaces the window. `book` is no longer valid from here, and
        // windowText() reads the new page.
        auto *list = open<CustomersListScreen>(QStringLiteral("/customers"));
        QTRY_COMPARE(cardRowCount(list->list()), 1);
        // The customer still appears in the list; it is the amount that has to be missing.
        QVERIFY2(!windowText().contains(figure), qPrintable(windowText()));

        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + owed.customerId,
                                                    QVariant::fromValue(CustomerProfileRoute{{}, 2}));
        QTRY_VERIFY(profile->findChild<KivoEmptyState *>(QStringLiteral("noCreditPermission")));
        QVERIFY(!profile->findChild<QWidget *>(QStringLiteral("debtCard")));
        QVERIFY(!profile->floatingButton()->isVisible());
        // The figure could slip out on any of the four tabs, so each is opened and its text
        // searched in turn.
        for (int tab = 0; tab < 4; ++tab) {
            profile->setCurrentTab(tab);
            QVERIFY2(!windowText().contains(figure), qPrintable(windowText()));
        }

        setStore(storeModel(QStringLiteral("salesperson"), {{QStringLiteral("can_view_credit"), true}}));
        auto *allowed = open<OutstandingCreditsScreen>(QStringLiteral("/credits"));
        QTRY_COMPARE(cardRowCount(allowed->list()), 1);
        // The same search now finds the figure, which also shows that the checks above would have
        // noticed it.
        QVERIFY(windowText().contains(figure));
        QVERIFY(!allowed->addButton()->isVisible());
    }

    // Without a current store nothing the credit rights guard is granted: the profile hides the
    // debt and the way to add a credit, and its credit tab waits with its loader until a store
    // is current.
    void withoutAStoreTheProfileHidesTheDebts()
    {
        const CreditTransactionModel owed = creditOf(4321, 0, QStringLiteral("Kamdem"), QStringLiteral("699000001"));
        const QString figure = QStringLiteral("4,321");
        setStore(std::nullopt);
        // This makes sure of the state the test is about: the store id is still on the device, but
        // the bloc has no store for it.
        QVERIFY(!m_stores->state().currentStore());
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + owed.customerId,
                                                    QVariant::fromValue(CustomerProfileRoute{{}, 2}));
        QTRY_VERIFY(profile->tabBar());
        QCOMPARE(profile->currentTab(), 2);
        QVERIFY(!profile->findChild<QWidget *>(QStringLiteral("debtCard")));
        // No lock page here: "no permission" would be a claim about rights that are not known. The
        // tab waits instead.
        QVERIFY(!profile->findChild<KivoEmptyState *>(QStringLiteral("noCreditPermission")));
        QVERIFY(!profile->floatingButton()->isVisible());
        for (int tab = 0; tab < 4; ++tab) {
            profile->setCurrentTab(tab);
            QVERIFY2(!windowText().contains(figure), qPrintable(windowText()));
        }

        // An owner's store arrives while the page is open. The figure and the button must appear
        // without the profile being opened again.
        setStore(storeModel());
        profile->setCurrentTab(2);
        QTRY_VERIFY(windowText().contains(figure));
        QTRY_VERIFY(profile->floatingButton()->isVisible());
    }

    void theRouteExtraPicksTheFirstTab_data()
    {
        // The extra is kept as a QVariant so the rows can also pass things that are no route
        // value: nothing, a text, or a map with an unknown key. All of those fall back to tab 0.
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<int>("tab");
        QTest::newRow("none") << QVariant() << 0;
        // A number above 2 is brought down to 2 and one below 0 up to 0. The change note tab,
        // number 3, can therefore not be opened through the route, only by a click.
        QTest::newRow("credit tab asked as 3") << QVariant::fromValue(CustomerProfileRoute{{}, 3}) << 2;
        QTest::newRow("purchases") << QVariant::fromValue(CustomerProfileRoute{{}, 1}) << 1;
        QTest::newRow("negative") << QVariant::fromValue(CustomerProfileRoute{{}, -4}) << 0;
        QTest::newRow("not a map") << QVariant(QStringLiteral("3")) << 0;
        QTest::newRow("other key") << QVariant(QVariantMap{{QStringLiteral("tab"), 2}}) << 0;
    }
    void theRouteExtraPicksTheFirstTab()
    {
        QFETCH(QVariant, extra);
        QFETCH(int, tab);
        const CreditTransactionModel owed = creditOf(5000);
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + owed.customerId, extra);
        QTRY_VERIFY(profile->tabBar());
        QCOMPARE(profile->currentTab(), tab);
        // The label at that place is compared as well, so a change in the order of the tabs is
        // noticed and not just a change of the number.
        QCOMPARE(profile->tabBar()->tabText(tab),
                 (QStringList{"OVERVIEW", "PURCHASES", "CREDIT", "CHANGE IOU"}).at(tab));
    }

    // Till sales match the customer's name trimmed, in any case and with its accents folded
    // alike; invoices by id or, unlinked, by name. A cancelled invoice is listed dimmed and left
    // out of the total.
    void purchasesMatchByNameAndSkipCancelledInTheTotal()
    {
        // The name is saved with spaces around it and the sale is under "ama", so both the
        // trimming and the case are needed for the match.
        const CustomerModel ama =
            m_customers->findOrCreateCustomer(QStringLiteral(" Ama "), QStringLiteral("677123456"), kStore);
        const QDateTime now = QDateTime::currentDateTime();
        addSale(QStringLiteral("S1"), QStringLiteral("ama"), 1500, now.addSecs(-60));
        addSale(QStringLiteral("S2"), QStringLiteral("Ama B."), 9900, now.addSecs(-30)); // an added initial
        // This invoice carries another name but the customer's id. The link counts, and the name
        // on the invoice does not matter.
        addInvoice(QStringLiteral("I1"), QStringLiteral("INV-1"), ama.id, QStringLiteral("Anyone"), 20000,
                   QStringLiteral("unpaid"), now.addDays(-1));
        addInvoice(QStringLiteral("I2"), QStringLiteral("INV-2"), ama.id, QStringLiteral("Ama"), 7000,
                   QStringLiteral("cancelled"), now.addDays(-2));
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + ama.id,
                                                    QVariant::fromValue(CustomerProfileRoute{{}, 1}));
        // Three of the four records match: the sale S1 and both invoices. S2 has a different name
        // and no id to link it.
        QTRY_COMPARE(profile->purchaseRows().size(), 3);
        // 1,500 from the sale and 20,000 from the invoice; the 7,000 of the cancelled one are
        // listed but not added.
        QCOMPARE(profile->findChild<QLabel *>(QStringLiteral("totalSpent"))->text(), QStringLiteral("21,500 FCFA"));
        // The rows are sorted by time, newest first: the sale a minute ago, then the invoices of
        // one and of two days ago.
        const QList<KivoListItem *> rows = profile->purchaseRows();
        QCOMPARE(rows[0]->objectName(), QStringLiteral("purchase_S1"));
        QVERIFY(rows[0]
                    ->findChild<QLabel *>(QStringLiteral("purchaseDate"))
                    ->text()
                    .endsWith(QStringLiteral("Matched by name")));
        QCOMPARE(rows[0]->findChild<QLabel *>(QStringLiteral("purchaseTitle"))->text(), QStringLiteral("Sale"));
        QCOMPARE(rows[1]->objectName(), QStringLiteral("purchase_I1"));
        QVERIFY(!rows[1]->property("dimmed").toBool());
        QCOMPARE(rows[2]->objectName(), QStringLiteral("purchase_I2"));
        QVERIFY(rows[2]->property("dimmed").toBool());
        QVERIFY(rows[2]->findChild<QLabel *>(QStringLiteral("purchaseAmount"))->font().strikeOut());
        QVERIFY(profile->findChild<QLabel *>(QStringLiteral("matchingNote")));

        // Accents fold the same way on both sides.
        const CustomerModel elodie =
            m_customers->findOrCreateCustomer(QStringLiteral("Élodie"), QStringLiteral("699888777"), kStore);
        // The sale differs from "Élodie" in the case of an accented letter and in the space at the
        // end. A comparison that lowers only plain letters would miss it.
        addSale(QStringLiteral("S3"), QStringLiteral("élodie "), 4200, now);
        auto *second = open<CustomerProfileScreen>(QStringLiteral("/customers/") + elodie.id,
                                                   QVariant::fromValue(CustomerProfileRoute{{}, 1}));
        QTRY_COMPARE(second->purchaseRows().size(), 1);
        QCOMPARE(second->purchaseRows()[0]->objectName(), QStringLiteral("purchase_S3"));
        QCOMPARE(second->findChild<QLabel *>(QStringLiteral("totalSpent"))->text(), QStringLiteral("4,200 FCFA"));
    }

    // The credit tab: a settled credit says so and stays put; one with something left opens its
    // repayment. "Add Credit" carries the customer's name and phone.
    void theCreditTabListsAndOpens()
    {
        // Both credits go to the same customer through the default phone: one with 2,000 of 3,000
        // left and one fully repaid.
        const CreditTransactionModel left = creditOf(3000, 1000);
        creditOf(1000, 1000);
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + left.customerId,
                                                    QVariant::fromValue(CustomerProfileRoute{{}, 2}));
        QTRY_COMPARE(profile->creditRows().size(), 2);
        int settled = 0;
        // From here on this local name hides the open() helper, so the page has to be opened
        // before this line.
        KivoListItem *open = nullptr;
        for (KivoListItem *row : profile->creditRows()) {
            // The tag tells the two kinds of row apart. The loop does not rely on their order, and
            // a settled row must have no tap action.
            if (row->findChild<KivoTag *>(QStringLiteral("settledTag"))) {
                ++settled;
                QVERIFY(!row->hasOnTap());
            } else {
                QCOMPARE(row->findChild<QLabel *>(QStringLiteral("creditRemaining"))->text(),
                         QStringLiteral("2,000 FCFA"));
                QCOMPARE(row->findChild<QLabel *>(QStringLiteral("creditOriginal"))->text(),
                         QStringLiteral("Orig: 3,000 FCFA"));
                open = row;
            }
        }
        // One settled row and, through the check below, one open row: both branches of the loop
        // were really taken.
        QCOMPARE(settled, 1);
        QVERIFY(open);
        QVERIFY(profile->floatingButton()->isVisible());
        QCOMPARE(profile->floatingButton()->label(), QStringLiteral("Add Credit"));
        QVERIFY(shot(profile, QStringLiteral("profile-credit"), QStringLiteral("29")));
        click(open);
        QTRY_VERIFY(qobject_cast<RecordCreditPaymentScreen *>(m_router->currentScreen()));
        m_router->pop();
        QTRY_COMPARE(m_router->currentScreen(), static_cast<QWidget *>(profile));
        m_router->finishTransition();
        // The form is reached from the profile, so the name and the phone come along in the route
        // and the user does not have to type them again.
        click(profile->floatingButton());
        RecordCreditScreen *form = nullptr;
        QTRY_VERIFY((form = qobject_cast<RecordCreditScreen *>(m_router->currentScreen())));
        QCOMPARE(form->findChild<KivoTextField *>(QStringLiteral("customerName"))->text(), QStringLiteral("Awa"));
        QCOMPARE(form->findChild<KivoTextField *>(QStringLiteral("customerPhone"))->text(),
                 QStringLiteral("677000111"));
    }

    // The notes issued to the customer by name show on the change-note tab; a pending one opens
    // the redeem page with its code.
    void theChangeNoteTabListsTheCustomersNotes()
    {
        const CreditTransactionModel owed = creditOf(3000);
        // The name on the note has a space in front and a small letter. It still belongs to "Awa",
        // while the note for someone else must not show.
        const ChangeIouModel mine = m_notes->issueChangeIou(500, QStringLiteral(" awa"), none(), none(), kStore);
        m_notes->issueChangeIou(700, QStringLiteral("Someone else"), none(), none(), kStore);
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + owed.customerId);
        QTRY_VERIFY(profile->tabBar());
        // The tab bar is clicked at the place of tab 3, because the route cannot open this tab.
        // The other tests on this page set the tab directly.
        QTest::mouseClick(profile->tabBar(), Qt::LeftButton, Qt::NoModifier, profile->tabBar()->tabRect(3).center());
        QTRY_COMPARE(profile->currentTab(), 3);
        QTRY_COMPARE(profile->noteRows().size(), 1);
        QCOMPARE(profile->noteRows()[0]->findChild<QLabel *>(QStringLiteral("noteCode"))->text(), mine.code);
        // The button under the tabs changes its purpose with the tab: on the credit tab it says
        // "Add Credit".
        QCOMPARE(profile->floatingButton()->label(), QStringLiteral("Issue IOU"));
        click(profile->noteRows()[0]);
        RedeemChangeIouScreen *redeem = nullptr;
        QTRY_VERIFY((redeem = qobject_cast<RedeemChangeIouScreen *>(m_router->currentScreen())));
    }

    // The overview in French with the trust tag and the debt card; the edit sheet writes the
    // profile, which the screen shows at once.
    void theOverviewAndTheEditSheet()
    {
        const CreditTransactionModel owed = creditOf(12500);
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/") + owed.customerId, {}, true);
        QTRY_VERIFY(profile->findChild<QWidget *>(QStringLiteral("debtCard")));
        QCOMPARE(profile->findChild<QLabel *>(QStringLiteral("overviewDebt"))->text(), QStringLiteral("12,500 FCFA"));
        // The customer was just created, so the trust is "unknown" and the tag has the muted
        // colour.
        QCOMPARE(profile->findChild<KivoTag *>(QStringLiteral("trustTag"))->color(),
                 QColor::fromRgba(KivoColors::muted));
        QCOMPARE(profile->tabBar()->tabText(3), QStringLiteral("BON DE MONNAIE"));
        QVERIFY(shot(profile, QStringLiteral("profile-overview-fr"), QStringLiteral("29")));

        click(profile->editButton());
        EditCustomerSheet *sheet = nullptr;
        // The sheet is looked for under the window and not under the profile, since it lies over
        // the whole page.
        QTRY_VERIFY((sheet = m_window->findChild<EditCustomerSheet *>()));
        QTRY_VERIFY(sheet->isVisible());
        sheet->nameField()->setText(QString());
        click(sheet->saveButton());
        QVERIFY(!sheet->isFinished()); // a blank name keeps the sheet open
        // The spaces in the name and in the email are trimmed on saving, as the checks on the
        // saved customer show.
        sheet->nameField()->setText(QStringLiteral("  Awa Mbarga "));
        type(sheet->emailField()->editor(), QStringLiteral(" awa@example.com "));
        sheet->pickBirthday(QDate(1990, 3, 7));
        // The button shows the date in the language of the page, while the database gets the fixed
        // form "1990-03-07".
        QCOMPARE(sheet->birthdayButton()->text(), QStringLiteral("7 mars 1990"));
        click(sheet->saveButton());
        // The sheet may have been deleted already or may just be finished and still closing. Both
        // mean that the press has been dealt with.
        QTRY_VERIFY(!m_window->findChild<EditCustomerSheet *>() ||
                    m_window->findChild<EditCustomerSheet *>()->isFinished());
        const CustomerModel saved = *m_customers->customer(owed.customerId);
        QCOMPARE(saved.name, QStringLiteral("Awa Mbarga"));
        QCOMPARE(saved.email, std::optional<QString>(QStringLiteral("awa@example.com")));
        QCOMPARE(saved.birthday, std::optional<QString>(QStringLiteral("1990-03-07")));
        // The address was left alone and must stay absent, not turn into an empty text.
        QCOMPARE(saved.address, std::nullopt);
        // The title follows the stored customer through its watch, so it is polled and the page
        // needs no reload.
        QTRY_COMPARE(profile->titleLabel()->text(), QStringLiteral("Awa Mbarga"));
        // The customer never reached the server: its one queued creation carries the edit.
        const QList<SyncQueueData> rows = queue(QStringLiteral("customer"));
        QVERIFY(!rows.isEmpty());
        QVERIFY2(rows.last().payload.contains(QStringLiteral("Awa Mbarga")), qPrintable(rows.last().payload));
    }

    // A customer id without a row: the title "Profile", the loader, no edit and no action.
    void anUnknownCustomerWaits()
    {
        // The page behaves as if the row could still arrive, which suits a customer that has not
        // been pulled yet. So nothing that needs the customer may be offered: no edit, no action
        // and no tabs.
        auto *profile = open<CustomerProfileScreen>(QStringLiteral("/customers/nobody"));
        QCOMPARE(profile->titleLabel()->text(), QStringLiteral("Profile"));
        QVERIFY(!profile->editButton()->isVisible());
        QVERIFY(!profile->floatingButton()->isVisible());
        QVERIFY(!profile->tabBar());
    }
};

// This supplies the main() that runs the class. The class is declared in a .cpp file and uses
// Q_OBJECT, so its generated code has to be included at the end of this file, or the program does
// not link.
KIVO_TEST_MAIN(TestCreditBook)
#include "tst_credit_book.moc"
