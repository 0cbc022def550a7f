// The service job screens and the commissions report: the real router in a window over a real
// database file, the sync worker and kivo-backend on 127.0.0.1, driven with the pointer and the
// keyboard, animations on.
#include "core/router/navigator.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/sync/sync_test_support.h"

#include "account_store.h"
#include "app/routes/app_routes.h"
#include "app/screens/app_navigator.h"
#include "core/error/bootstrap_strings.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/storage/database/raw_sql.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/presentation/quantity_sheet.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/commissions_screen.h"
#include "features/services/presentation/screens/job_detail_screen.h"
#include "features/services/presentation/screens/job_list_model.h"
#include "features/services/presentation/screens/jobs_screen.h"
#include "features/services/presentation/screens/services_screen.h"
#include "features/services/presentation/services_widgets.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/model_changes.h"
#include "support/route_table.h"
#include "support/settle.h"
#include "support/test_main.h"
#include "team_store.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The signed-in owner as the backend names them (the team lists the owner too).
const QString kOwnerName = QStringLiteral("Test user");

// The store that Shop::ui() puts in the window's session. Its id is the one the backend knows, so
// requests made through the session's store reach the same store as the local rows written by
// Shop. The name matters to the handset test, which expects it back as the passport's seller.
StoreModel serviceStore(const QString &id)
{
    StoreModel s;
    s.id = id;
    s.name = QStringLiteral("Garage Mbida");
    s.city = QStringLiteral("Douala");
    s.role = QStringLiteral("owner");
    s.businessType = QStringLiteral("service");
    s.currency = QStringLiteral("XAF");
    return s;
}

// Where the pictures go: KIVO_SCREENSHOT_DIR when set, else screenshots/37 in the build folder.
QString screenshotPath(const QString &name)
{
    // An unset variable and one set to nothing both give an empty string, so either falls back to
    // the build folder. The fallback is found from the running program's own folder, one level up,
    // and so doesn't depend on the folder the test was started from.
    const QString set = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
    const QString dir =
        !set.isEmpty() ? set
                       : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/37"));
    // Saving a picture doesn't create its folder, so the folder is made first; otherwise the
    // QVERIFY around each save would fail on a fresh build. mkpath also succeeds when the folder
    // already exists.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Sends a press and a release straight to the widget at its centre, through the event system and
// not through a clicked() call. A button that refuses taps can therefore be pressed too, which is
// how the tests show that such a press has no effect.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Asks the host for the bar on show at this moment. An empty string means that no bar is up, so
// QTRY_COMPARE can poll this until the awaited message appears.
QString snackText(QWidget *context)
{
    KivoSnackBar *bar = KivoSnackBarHost::of(context->window())->current();
    return bar ? bar->message() : QString();
}

// Read right after snackText() has matched, while the same bar is still up. With no bar it gives
// an invalid QColor, which equals none of the theme colours, so a missing bar can't pass for a
// coloured one.
QColor snackColor(QWidget *context)
{
    KivoSnackBar *bar = KivoSnackBarHost::of(context->window())->current();
    return bar ? bar->background() : QColor();
}

// The content of the sheet showing over the window, as T.
template <class T> T *openSheet(QWidget *window)
{
    KivoBottomSheet *sheet = KivoBottomSheet::current(window);
    // Null has three causes here: no sheet, a sheet still sliding in, or a sheet with another
    // content type. Tests poll this with QTRY_VERIFY, so the first two sort themselves out.
    // Waiting for the slide matters because a click on a moving sheet could land while it is not
    // yet in place. Two different sheets with the same content type can't be told apart by this
    // function.
    return sheet && sheet->progress() > 0.99 ? qobject_cast<T *>(sheet->content()) : nullptr;
}

// The text of the performer link or label of a line.
QString performerText(QWidget *w)
{
    // An open job shows the performer as a button that can be pressed, a closed one as a plain
    // label, so both are tried. A product line has a null entry in performerWidgets();
    // qobject_cast accepts null, and the result is then an empty string.
    if (auto *b = qobject_cast<QPushButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    return QString();
}

// The job screens and the report as the route table shows them: the real router in a window.
struct Ui {
    // Declared first, so it is destroyed last of the members, and the router goes with it as its
    // child. Tests declare their Shop before their Ui, so the screens are gone before the database
    // and the backend they read from.
    QWidget window;
    AppRouter *router = nullptr;
    std::optional<StoreModel> store;
    // The window's session: the store and the signed-in member.
    std::shared_ptr<Session> session;

    // The order of the members matters here: store is declared before session, so it is
    // initialised first and reads signedIn while the pointer is still set. Swapping the two
    // declarations would move signedIn away before store() is called on it.
    Ui(std::shared_ptr<JobRepository> jobs, std::shared_ptr<EmployeeRepository> employees,
       std::shared_ptr<Session> signedIn, std::shared_ptr<ServiceRepository> services, bool french = false,
       QSize size = {1100, 800})
        : store(signedIn->store()), session(std::move(signedIn))
    {
        AppLocalizations::provide(&window, french ? AppLocalizations::french() : AppLocalizations::english());
        window.resize(size);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Each factory copies the session member into itself under the same name instead of
        // capturing this. The screen it builds later gets its own share of the session and doesn't
        // reach back into Ui.
        ScreenFactory list = [jobs, session = session](const ScreenArgs &) -> QWidget * {
            return new JobsScreen({jobs, session, std::make_shared<AppNavigator>()});
        };
        // The detail screen takes its job id from the route's argument, so the caller must push a
        // JobDetailRoute, as openJob() does. Employees are passed only to this screen, which uses
        // them to name and choose performers.
        ScreenFactory detail = [jobs, employees, session = session](const ScreenArgs &args) -> QWidget * {
            return new JobDetailScreen({jobs, employees, session}, args.valueAs<JobDetailRoute>().jobId);
        };
        ScreenFactory report = [services, session = session](const ScreenArgs &) -> QWidget * {
            return new CommissionsScreen({services, session});
        };
        // The three factories replace the screens of the same name in the route table, so paths
        // such as /jobs resolve as they do in the table while the screens work on this test's
        // repositories. The layout fixed above has no margins, so the router fills the window.
        router = new AppRouter({routeTableWith({{QStringLiteral("JobsScreen"), list},
                                                {QStringLiteral("JobDetailScreen"), detail},
                                                {QStringLiteral("CommissionsScreen"), report}}),
                                {}},
                               &window);
        layout->addWidget(router);
        window.show();
    }
    template <class T> T *shown() const
    {
        // Gives null while a transition runs, even if the right screen is already current. With
        // animations on, this keeps a test from clicking a page that is still moving. It also
        // means the result has to be polled after each go(), push() or pop().
        T *s = qobject_cast<T *>(router->currentScreen());
        return s && s->isVisible() && !router->isTransitionRunning() ? s : nullptr;
    }
    // The detail page of a job, opened from the list, once it has read the job.
    JobDetailScreen *openJob(const QString &jobId)
    {
        // The list goes underneath before the detail page is pushed, so that a later pop() lands
        // on the list. Tests that check the list after closing a job rely on this.
        router->go(QStringLiteral("/jobs"));
        router->push(QStringLiteral("/job-detail"), QVariant::fromValue(JobDetailRoute{jobId}));
        JobDetailScreen *detail = nullptr;
        // The page can be visible before its job has been read, and tests dereference job()
        // without checking it, so both are awaited. After 20 seconds the answer is null, which
        // callers turn into a failure with QVERIFY(detail).
        if (!QTest::qWaitFor([&] { return (detail = shown<JobDetailScreen>()) && detail->job(); }, 20000))
            return nullptr;
        return detail;
    }
};

// A signed-in owner with one store on kivo-backend, the job store over the device's database.
struct Shop {
    // Declared first because the repositories below are built from its database and its api.
    // Members are destroyed in reverse order, so the repositories are released before env.
    SyncEnv env;
    // Counts the calls of the callback handed to JobRepository, which the repository makes when it
    // wants an upload. The callback only counts, so a test that needs the data on the backend has
    // to call env.drainAll() itself.
    int syncRequests = 0;
    // Whether the member is signed in on the window (the owner, named kOwnerName).
    bool withUser = true;
    std::shared_ptr<ProductUnitRepository> units;
    std::shared_ptr<JobRepository> jobs;
    std::shared_ptr<EmployeeRepository> employees;
    std::shared_ptr<ServiceRepository> services;

    explicit Shop(bool signedIn = true) : withUser(signedIn)
    {
        // The units come before the jobs because JobRepository takes them: a checkout has to mark
        // the chosen handset as sold. Both this repository and the passports work on the same
        // database, so the tests can read the outcome through either.
        units = std::make_shared<ProductUnitRepository>(env.db, std::make_shared<DevicePassportRepository>(env.db));
        // The callback captures this, so a Shop must stay where it was built as long as the
        // repository lives. The tests keep it as a local variable and pass it on by reference.
        jobs = std::make_shared<JobRepository>(
            env.db, [this] { ++syncRequests; }, units);
        employees = std::make_shared<EmployeeRepository>(env.api, env.db);
        services = std::make_shared<ServiceRepository>(env.api, env.db);
    }
    QString storeId() const { return env.storeId(); }
    // Builds a fresh session on each call, so one Shop can serve several windows that differ in
    // store or member but share the same data. The failed load test uses this for a second window
    // without a store. The role is "owner" in each case, also when no member is signed in and the
    // id is empty.
    std::unique_ptr<Ui> ui(bool french = false, bool withStore = true, QSize size = {1100, 800})
    {
        const std::shared_ptr<Session> session =
            sessionIn(withStore ? std::optional<StoreModel>(serviceStore(storeId())) : std::nullopt,
                      withUser ? env.session.userId : QString(), QStringLiteral("owner"),
                      withUser ? std::optional<QString>(kOwnerName) : std::nullopt);
        return std::make_unique<Ui>(jobs, employees, session, services, french, size);
    }
    // Writes the service straight into the device's catalogue table, without a request to the
    // backend. A price of 0 is meaningful: the job screen then asks for a price when the service
    // is added.
    void addService(const QString &id, const QString &name, qint64 price)
    {
        StoreServiceModel s;
        s.id = id;
        s.name = name;
        s.price = price;
        env.db->jobService().upsertServices({s.toLocal(storeId())});
    }
    // Writes the product straight into the local stock. The cost is half the price in whole
    // numbers, so 9,000 gives 4,500. A product sold by handset starts with quantity 0 and gains
    // its stock through the intake of its units.
    void addProduct(const QString &id, const QString &name, qint64 quantity, qint64 price)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = storeId();
        p.customName = name;
        p.costPrice = price / 2;
        p.sellingPrice = price;
        p.quantity = quantity;
        p.isActive = true;
        env.db->stockLedger().insertProduct(p);
    }
    // Builds a line in memory; nothing is stored until it goes through saveItems(). The total is
    // worked out here, so 2 at 9,000 gives 18,000, and has to match quantity times unit price
    // because the tests expect subtotals built from it. No performer is set, since products have
    // none.
    JobItemModel productLine(const QString &productId, const QString &name, qint64 quantity, qint64 price)
    {
        JobItemModel line;
        line.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        line.itemType = QStringLiteral("product");
        line.productId = productId;
        line.itemName = name;
        line.quantity = quantity;
        line.unitPrice = price;
        line.totalPrice = quantity * price;
        return line;
    }
    // Like productLine(), but it leaves itemType at the model's default and can name a worker. The
    // service id need not exist in the catalogue: the report test uses "oil" and "wash" without
    // adding them. Leaving the worker out gives a line credited to nobody, which is what the
    // "Unassigned" and "Assign worker" checks need.
    JobItemModel serviceLine(const QString &serviceId, const QString &name, qint64 quantity, qint64 price,
                             std::optional<QString> worker = std::nullopt)
    {
        JobItemModel line;
        line.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        line.storeServiceId = serviceId;
        line.itemName = name;
        line.quantity = quantity;
        line.unitPrice = price;
        line.totalPrice = quantity * price;
        line.performedBy = worker;
        return line;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data feeds
// rows to the one it is named after. Tests that need data build their own Shop, so no rows carry
// over from one test to the next. Most go the same way: prepare rows through the repositories,
// open a Ui, act on the widgets, then compare both the screen and the database.
class TestJobs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs before the first test, so the keyring is in place before a Shop is built and signs
        // in.
        ensureTestKeyring();
        // The helpers wait for sheets and page transitions to finish, and the tests are meant to
        // cover those waits. With motion switched off they would pass without having covered them,
        // so the run stops here instead.
        QVERIFY(KivoMotion::of(nullptr).enabled());
        KivoScrollBehavior::install();
    }

    // Runs once after the last test, when the windows and shops made by the tests have already
    // been destroyed.
    void cleanupTestCase() { kivoDrainRequests(); }

    // ==== the commissions report ================================================================

    void aCommissionRow_data()
    {
        // The reply's numbers arrive as JSON and end up as whole amounts and a short rate text.
        // The expected columns are written out by hand, so a change in how fractions are treated
        // shows up as a failing row.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<qint64>("revenue");
        QTest::addColumn<qint64>("commission");
        // Amounts are cut, not rounded: 4500.9 becomes 4500 and 326.7 becomes 326, where rounding
        // would give 4501 and 327. The rate is different: it is kept as given and rounded to one
        // decimal for display, so 7.26 reads 7.3.
        QTest::newRow("a worker") << QByteArray(R"({"workerId":"u1","name":"Ama","commissionRate":7.26,)"
                                                R"("serviceCount":3,"revenue":4500.9,"commission":326.7})")
                                  << "Ama"
                                  << "7.3" << qint64(4500) << qint64(326);
        QTest::newRow("unassigned") << QByteArray(R"({"workerId":null,"name":null,"commissionRate":0,)"
                                                  R"("serviceCount":1,"revenue":800,"commission":0})")
                                    << "Unassigned"
                                    << "0" << qint64(800) << qint64(0);
        // Missing keys count as nothing, not as an error: no name gives "Unassigned" and the
        // numbers are 0. A key that is present with the wrong type is another matter and fails the
        // report, as the next test shows.
        QTest::newRow("nothing given") << QByteArray("{}") << "Unassigned"
                                       << "0" << qint64(0) << qint64(0);
        QTest::newRow("half a percent") << QByteArray(R"({"name":"Ben","commissionRate":12.5})") << "Ben"
                                        << "12.5" << qint64(0) << qint64(0);
        QTest::newRow("a third") << QByteArray(R"({"name":"Ben","commissionRate":33.333})") << "Ben"
                                 << "33.3" << qint64(0) << qint64(0);
        // A whole rate is shown without a decimal, "10" and not "10.0". Together with 12.5 and
        // 33.3 this fixes the rule: one decimal at most, and none when it would be zero.
        QTest::newRow("whole") << QByteArray(R"({"name":"Ben","commissionRate":10})") << "Ben"
                               << "10" << qint64(0) << qint64(0);
    }
    void aCommissionRow()
    {
        QFETCH(QByteArray, json);
        const CommissionRow row = CommissionRow::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(row.name, "name");
        QTEST(CommissionRow::rateText(row.commissionRate), "rate");
        QTEST(row.revenue, "revenue");
        QTEST(row.commission, "commission");
    }

    void aRowOfTheWrongShapeFailsTheWholeReport_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The first row is valid and the second is not. The whole report has to fail, because
        // leaving out the bad row would show totals that look complete and are not.
        QTest::newRow("a name that is a number")
            << QByteArray(R"({"data":{"commissions":[{"name":"Ama"},{"name":5}]}})");
        QTest::newRow("revenue as text") << QByteArray(R"({"data":{"commissions":[{"revenue":"12"}]}})");
        QTest::newRow("a row that is not an object") << QByteArray(R"({"data":{"commissions":[3]}})");
        // An object where the list should be is an error, while a reply with no commissions key at
        // all counts as an empty report. The two cases must stay apart, or a broken reply would be
        // shown as "no data".
        QTest::newRow("commissions not a list") << QByteArray(R"({"data":{"commissions":{}}})");
    }
    void aRowOfTheWrongShapeFailsTheWholeReport()
    {
        QFETCH(QByteArray, body);
        Shop shop;
        // The status is 200, so the request itself succeeds and the error can only come from
        // reading the body. The path has to carry the store's id, since that is the address the
        // repository asks for.
        shop.env.backend->failWith(QStringLiteral("/stores/%1/commissions").arg(shop.storeId()), 200, body);
        const auto result = awaitTask(shop.services->getCommissions(shop.storeId()));
        QVERIFY(!result);
        QCOMPARE(result.error().wording(kivoStrings()), kivoStrings().somethingWentWrong());
    }

    // Jobs checked out on this device reach the backend as sales; the report lists each
    // worker's services, revenue, rate and commission, and a row for lines nobody was credited
    // with.
    void theReportShowsWhatTheBackendCounted()
    {
        Shop shop;
        BackendServer &server = shop.env.server();
        // The account is made on the server, which gives it its id, and the job line then names
        // that id as its worker. The report joins the two, so an invented id wouldn't bring back
        // the name.
        const QString ben = BackendAccounts::createSalesperson(server, shop.storeId(), QStringLiteral("ben@garage.cm"),
                                                               QStringLiteral("1111"), QStringLiteral("Ben Tabi"));
        BackendTeam::setCommissionRate(server, shop.storeId(), ben, 7.26);
        // Two jobs with one line each: one line credited to the salesperson, the other to nobody.
        // The second must give a report row of its own, so that the revenue of both sales is
        // accounted for.
        for (const auto &line : {shop.serviceLine("oil", "Oil change", 2, 1500, ben),
                                 shop.serviceLine("wash", "Wash", 1, 800, std::nullopt)}) {
            const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
            shop.jobs->saveItems(job.id, shop.storeId(), {line});
            // No payment is recorded on these jobs and completeJob() still returns a result. The
            // wait for a zero balance, tested further down, is therefore a matter of the screen's
            // checkout button and not of this call.
            QVERIFY(shop.jobs->completeJob(job.id, shop.env.session.userId));
        }
        // The report is counted by the backend, so the sales must have arrived there before the
        // screen asks. The count of two stored sales confirms this; without it, a failed upload
        // would only show up later as a puzzling empty report.
        shop.env.drainAll();
        QCOMPARE(shop.env.stored(QStringLiteral("sale")).size(), 2);

        auto ui = shop.ui();
        ui->router->go(QStringLiteral("/commissions"));
        CommissionsScreen *report = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((report = ui->shown<CommissionsScreen>()) && !report->isLoading(), 20000);
        QCOMPARE(report->shownBody(), CommissionsScreen::Body::list);
        QCOMPARE(report->titleLabel()->text(), QStringLiteral("Commissions"));
        QCOMPARE(report->cards().size(), 2);
        CommissionCard *first = report->cards().at(0);
        QCOMPARE(first->nameText(), QStringLiteral("Ben Tabi"));
        // One line of quantity 2 reads "2 services", so quantities are counted and not lines. The
        // revenue is 2 × 1,500 = 3,000. The rate is stored as 7.26 and only displayed as 7.3.
        QCOMPARE(first->lineText(), QStringLiteral("2 services · 3,000 FCFA · 7.3%"));
        // The commission comes from the exact rate: 3,000 × 7.26% = 217.8, shown as 218. With the
        // displayed 7.3% it would be 219. As the app cuts fractions off, the rounding up to 218
        // has already happened in the backend's reply.
        QCOMPARE(first->commissionText(), QStringLiteral("218 FCFA"));
        CommissionCard *nobody = report->cards().at(1);
        QCOMPARE(nobody->nameText(), QStringLiteral("Unassigned"));
        // The singular "service" is used for a count of 1, and a rate of 0 is still written out.
        // The row for lines without a worker comes after the salesperson's.
        QCOMPARE(nobody->lineText(), QStringLiteral("1 service · 800 FCFA · 0%"));
        QCOMPARE(nobody->commissionText(), QStringLiteral("0 FCFA"));
        QVERIFY(first->isVisible());
        // A picture taken during an animation would differ from run to run, so the window has to
        // be still before it is grabbed.
        QVERIFY(waitAtRest(&ui->window));
        QVERIFY(ui->window.grab().save(screenshotPath(QStringLiteral("commissions-en.png"))));
    }

    void anEmptyReplyShowsNoCommissionData_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: the real backend's answer
        QTest::addColumn<bool>("french");
        QTest::newRow("a store without services") << QByteArray() << false;
        QTest::newRow("a reply without data") << QByteArray("{}") << false;
        QTest::newRow("data without commissions") << QByteArray(R"({"data":{}})") << false;
        QTest::newRow("in French") << QByteArray() << true;
    }
    void anEmptyReplyShowsNoCommissionData()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, french);
        Shop shop;
        // An empty column means that no reply is forced and the real handler answers for a store
        // that has sold nothing. The other rows force a 200 reply with parts missing. All of them
        // must end in the same empty state, which is different from the error state and offers no
        // retry.
        if (!body.isEmpty())
            shop.env.backend->failWith(QStringLiteral("/stores/%1/commissions").arg(shop.storeId()), 200, body);
        auto ui = shop.ui(french);
        ui->router->go(QStringLiteral("/commissions"));
        CommissionsScreen *report = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((report = ui->shown<CommissionsScreen>()) && !report->isLoading(), 20000);
        QCOMPARE(report->shownBody(), CommissionsScreen::Body::empty);
        QVERIFY(report->emptyLabel());
        QTRY_VERIFY(report->emptyLabel()->isVisible());
        QCOMPARE(report->emptyLabel()->text(), french ? QStringLiteral("Aucune donnée de commission pour le moment")
                                                      : QStringLiteral("No commission data yet"));
    }

    // A failed load shows the failure with "Retry"; once the server answers, "Retry" shows the
    // report. Without a current store nothing is asked and the error view says there is no data.
    void aFailedLoadOffersRetry()
    {
        Shop shop;
        const QString path = QStringLiteral("/stores/%1/commissions").arg(shop.storeId());
        // The last argument limits the forced failure to one reply. The first load gets the 500
        // and the next request reaches the real handler, which is what lets "Retry" succeed
        // without changing the server in between.
        shop.env.backend->failWith(path, 500, R"({"error":{"code":"SERVER_ERROR","message":"boom"}})",
                                   "application/json", 1);
        auto ui = shop.ui();
        ui->router->go(QStringLiteral("/commissions"));
        CommissionsScreen *report = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((report = ui->shown<CommissionsScreen>()) && !report->isLoading(), 20000);
        QCOMPARE(report->shownBody(), CommissionsScreen::Body::error);
        QVERIFY(report->errorText() && !report->errorText()->isEmpty());
        QCOMPARE(report->errorMessage()->title(), *report->errorText());
        KivoButton *retry = report->errorMessage()->actionButton();
        QTRY_VERIFY(retry->isVisible());
        QCOMPARE(retry->label(), QStringLiteral("Retry"));
        // The hits are counted just before the press and compared afterwards, so the check covers
        // what the press caused: exactly one new request. A double request would also lead to the
        // right screen and would go unnoticed without this count.
        const int before = shop.env.server().hits(path, "GET");
        click(retry);
        QTRY_COMPARE_WITH_TIMEOUT(report->shownBody(), CommissionsScreen::Body::empty, 20000);
        QCOMPARE(shop.env.server().hits(path, "GET"), before + 1);

        // A second window over the same Shop, this time with a session that has no store. The
        // title here is the "no data" text although the body is the error view, so the two have to
        // be checked separately.
        auto noStore = shop.ui(false, false);
        noStore->router->go(QStringLiteral("/commissions"));
        QTRY_VERIFY((report = noStore->shown<CommissionsScreen>()) && !report->isLoading());
        QCOMPARE(report->shownBody(), CommissionsScreen::Body::error);
        QCOMPARE(report->errorMessage()->title(), QStringLiteral("No commission data yet"));
        QTRY_VERIFY(report->errorMessage()->actionButton()->isVisible());
    }

    // ==== the jobs list =========================================================================

    // "New job" with nothing typed makes a job titled "Job" and opens it; going back lists it
    // with the accent "Open" chip and a green balance of 0.
    void aNewJobWithEveryFieldEmptyOpensAsJob()
    {
        Shop shop;
        auto ui = shop.ui();
        ui->router->go(QStringLiteral("/jobs"));
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        // The list is read after the page is shown, so the empty state is polled. The texts below
        // can then be compared directly, because they belong to a state already reached.
        QTRY_COMPARE(list->shownBody(), JobsScreen::Body::empty);
        QCOMPARE(list->emptyState()->titleLabel()->text(), QStringLiteral("No open jobs"));
        QCOMPARE(list->emptyState()->subtitleLabel()->text(),
                 QStringLiteral("Start a job for a customer to track work, parts and payments over time."));
        QCOMPARE(list->titleLabel()->text(), QStringLiteral("Jobs"));
        QCOMPARE(list->newJobButton()->label(), QStringLiteral("New job"));
        QVERIFY(list->newJobButton()->isVisible());

        click(list->newJobButton());
        NewJobSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet<NewJobSheet>(&ui->window)));
        QCOMPARE(sheet->labelField()->hint(), QStringLiteral("Job label (e.g. Corolla - brakes)"));
        QCOMPARE(sheet->nameField()->hint(), QStringLiteral("Customer name (optional)"));
        QCOMPARE(sheet->phoneField()->hint(), QStringLiteral("Customer phone (optional)"));
        QCOMPARE(sheet->phoneField()->keyboardType(), KivoKeyboardType::phone);
        click(sheet->createButton());

        JobDetailScreen *detail = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((detail = ui->shown<JobDetailScreen>()) && detail->job(), 20000);
        QCOMPARE(detail->titleLabel()->text(), QStringLiteral("Job"));
        // A copy, because the page is closed further down and the job is still needed for
        // comparison. "Job" is a title made for display: the label, name and phone are stored as
        // none, not as the word "Job".
        const JobModel job = *detail->job();
        QCOMPARE(job.status, QStringLiteral("open"));
        QVERIFY(!job.label && !job.customerName && !job.customerPhone);
        // Read from the database, not from the page, to show that the job was stored under the
        // session's store. The list would otherwise not find it.
        QCOMPARE(shop.env.db->jobService().getJob(job.id)->storeId, shop.storeId());

        ui->router->pop();
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QTRY_COMPARE(cardRowCount(list->list()), 1);
        // Rows are drawn from the model and aren't widgets of their own, so the look of a card is
        // read from the model. A new job owes nothing, hence the balance of 0 in the success
        // colour; an amount still owed is shown in the warning colour.
        const JobRowLook card = list->listModel()->rowAt(0);
        QCOMPARE(card.title, QStringLiteral("Job"));
        QCOMPARE(card.status, QStringLiteral("Open"));
        QCOMPARE(card.statusColour, QColor::fromRgba(KivoColors::accent));
        QVERIFY(card.customer.isEmpty());
        QCOMPARE(card.balance, QStringLiteral("0 FCFA"));
        QCOMPARE(card.balanceColour, QColor::fromRgba(KivoColors::success));
    }

    // What the sheet's fields become: trimmed, blank ones stored as none; the card's title is
    // the label, else the customer's name, else "Job".
    void theNewJobSheetTrimsItsFields_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("customerLine");
        QTest::newRow("everything") << " Corolla - brakes "
                                    << " Paul Etoa "
                                    << "677 11 22 33"
                                    << "Corolla - brakes"
                                    << "Paul Etoa";
        // Three spaces trim down to nothing, so the label is stored as none and the title falls
        // back to the customer's name. If a blank label were kept, the card would have an empty
        // title.
        QTest::newRow("a label of spaces") << "   "
                                           << "Paul Etoa"
                                           << ""
                                           << "Paul Etoa"
                                           << "Paul Etoa";
        // A phone number alone names nobody: the title is "Job" and the customer line stays empty,
        // although the number itself is stored.
        QTest::newRow("only a phone") << ""
                                      << ""
                                      << "677 11 22 33"
                                      << "Job"
                                      << "";
    }
    void theNewJobSheetTrimsItsFields()
    {
        QFETCH(QString, label);
        QFETCH(QString, name);
        QFETCH(QString, phone);
        Shop shop;
        auto ui = shop.ui();
        ui->router->go(QStringLiteral("/jobs"));
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        click(list->newJobButton());
        NewJobSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet<NewJobSheet>(&ui->window)));
        // The sheet gives the label field the focus when it opens. Waiting for it confirms that,
        // and keeps a late focus change from falling into the middle of the typing.
        QTRY_VERIFY(sheet->labelField()->editorHasFocus());
        QTest::keyClicks(sheet->labelField()->lineEdit(), label);
        QTest::keyClicks(sheet->nameField()->lineEdit(), name);
        QTest::keyClicks(sheet->phoneField()->lineEdit(), phone);
        click(sheet->createButton());
        JobDetailScreen *detail = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((detail = ui->shown<JobDetailScreen>()) && detail->job(), 20000);
        QTEST(detail->titleLabel()->text(), "title");
        const JobModel job = *detail->job();
        // The stored fields are compared through the sheet's own trimming helper, so these three
        // lines show that its result reaches the job. The literal titles and customer lines in the
        // table are what check the trimming itself.
        QCOMPARE(job.label, NewJobSheet::trimmedOrNone(label));
        QCOMPARE(job.customerName, NewJobSheet::trimmedOrNone(name));
        QCOMPARE(job.customerPhone, NewJobSheet::trimmedOrNone(phone));
        ui->router->pop();
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QTRY_COMPARE(cardRowCount(list->list()), 1);
        QTEST(list->listModel()->rowAt(0).title, "title");
        QTEST(list->listModel()->rowAt(0).customer, "customerLine");
    }

    // One job's change reaches the list as that job's card alone: a new status changes its
    // card, a cancelled job leaves, a new job comes in. The other cards stay where they were,
    // as they were.
    void oneChangedJobChangesItsCardOnly_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("status") << QStringLiteral("status");
        QTest::newRow("cancelled") << QStringLiteral("cancelled");
        QTest::newRow("new job") << QStringLiteral("new");
    }
    void oneChangedJobChangesItsCardOnly()
    {
        QFETCH(QString, change);
        Shop shop;
        QList<JobModel> jobs;
        for (const char *label : {"Hilux", "Yaris", "Corolla"})
            jobs << shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, QString::fromLatin1(label));
        auto ui = shop.ui();
        ui->router->go(QStringLiteral("/jobs"));
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QAbstractItemView *view = nullptr;
        // The three rows have to be there before the positions are noted and the watcher is
        // attached. Otherwise the first load would be counted among the changes that the test
        // looks for.
        QTRY_VERIFY((view = list->findChild<QAbstractItemView *>()) && view->model() && view->model()->rowCount() == 3);
        QAbstractItemModel *model = view->model();
        QStringList titles;
        // A persistent index follows its row when others are inserted or removed, becomes invalid
        // when its row is removed, and loses its validity when the model is reset. That makes it a
        // direct check that the other cards were left alone and not rebuilt with the same text.
        QList<QPersistentModelIndex> before;
        for (int row = 0; row < 3; ++row) {
            titles << model->index(row, 0).data().toString();
            before << QPersistentModelIndex(model->index(row, 0));
        }
        // The row is looked up by title because the test doesn't rely on the order of the list. It
        // matches jobs[1], the job that the status and cancel cases change.
        const int middleRow = int(titles.indexOf(QStringLiteral("Yaris")));
        QVERIFY(middleRow >= 0);
        ModelChanges told(model);
        // Reads the status from the jobs the screen holds, not from the repository, so that
        // waiting on it means waiting for the list to catch up. A job that isn't there, or a list
        // not yet read, gives an empty string.
        const auto statusOf = [&](const QString &id) {
            for (const JobModel &job : list->jobs().value_or(QList<JobModel>{}))
                if (job.id == id)
                    return job.status;
            return QString();
        };

        // Stays at -1 unless a status changes. The loop over the changed rows further down then
        // fails on a data change in the other two cases, because no row has the number -1.
        int changedRow = -1;
        if (change == QLatin1String("status")) {
            shop.jobs->setStatus(jobs[1].id, shop.storeId(), QStringLiteral("ready"));
            QTRY_COMPARE(statusOf(jobs[1].id), QStringLiteral("ready"));
            // Exactly one data change is expected. Refreshing all three rows would show the same
            // cards but would count as more than the one change, or touch rows other than the
            // expected one.
            QTRY_COMPARE(told.dataChanges(), 1);
            changedRow = middleRow;
            QCOMPARE(model->rowCount(), 3);
            QCOMPARE(told.removals(), 0);
            QCOMPARE(told.insertions(), 0);
        } else if (change == QLatin1String("cancelled")) {
            shop.jobs->cancelJob(jobs[1].id, shop.storeId());
            QTRY_COMPARE(model->rowCount(), 2);
            // The removal must name the cancelled job's own row. A list that emptied itself and
            // was filled again would also end with two rows, but would report other removals and
            // some insertions.
            QCOMPARE(told.removedRows(), QList<int>{middleRow});
            QCOMPARE(told.insertions(), 0);
        } else {
            shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, QStringLiteral("Prado"));
            QTRY_COMPARE(model->rowCount(), 4);
            QCOMPARE(told.insertedRows().size(), 1);
            // The position of the new card isn't fixed here; the test reads it from the reported
            // insertion and checks that the new job stands there.
            QCOMPARE(model->index(told.insertedRows().first(), 0).data().toString(), QStringLiteral("Prado"));
            QCOMPARE(told.removals(), 0);
        }
        // A reset or a layout change would also bring the list up to date, but the view would lose
        // its sense of which card is which. Neither is accepted for a change to a single job.
        QCOMPARE(told.resets(), 0);
        QCOMPARE(told.layoutChanges(), 0);
        for (int row : told.changedRows())
            QCOMPARE(row, changedRow);
        // In the cancelled case the removed card's index has to be dead and the other two alive.
        // In the remaining cases all three must be alive and still show the title noted at the
        // start, even if an insertion has moved them to another row.
        for (int i = 0; i < 3; ++i) {
            if (i == middleRow && told.removals() == 1) {
                QVERIFY(!before[i].isValid());
                continue;
            }
            QVERIFY(before[i].isValid());
            QCOMPARE(before[i].data().toString(), titles[i]);
        }
    }

    // Without a current store: "No active store" and a "New job" that does nothing.
    void withoutAStoreNoJobCanBeStarted()
    {
        Shop shop;
        auto ui = shop.ui(false, false);
        ui->router->go(QStringLiteral("/jobs"));
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QCOMPARE(list->shownBody(), JobsScreen::Body::noStore);
        QCOMPARE(list->emptyState()->titleLabel()->text(), QStringLiteral("No active store"));
        QCOMPARE(list->emptyState()->subtitleLabel()->text(), QStringLiteral("Select or create a store to continue."));
        QVERIFY(!list->newJobButton()->isEnabled());
        click(list->newJobButton());
        // What the press queued has run and the window is still: no sheet opened.
        QVERIFY(waitQueuedRun());
        QVERIFY(waitAtRest(&ui->window));
        QVERIFY(!KivoBottomSheet::current(&ui->window));
    }

    // The list follows the tables: statuses show their chips, and a cancelled or completed job
    // leaves the list.
    void theListFollowsTheJobs()
    {
        Shop shop;
        // The arguments after the store are the customer's name, the phone and the label, each of
        // which may be none. The changes to status and lines are made before the window opens, so
        // the first load already has to show them.
        const JobModel ready = shop.jobs->createJob(shop.storeId(), QStringLiteral("Paul"), std::nullopt,
                                                    QStringLiteral("Hilux - clutch"));
        const JobModel working =
            shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, QStringLiteral("Yaris - tyres"));
        shop.jobs->setStatus(ready.id, shop.storeId(), QStringLiteral("ready"));
        shop.jobs->setStatus(working.id, shop.storeId(), QStringLiteral("in_progress"));
        shop.jobs->saveItems(working.id, shop.storeId(), {shop.serviceLine("tyre", "Tyre fitting", 4, 2000)});
        auto ui = shop.ui(true);
        ui->router->go(QStringLiteral("/jobs"));
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QTRY_COMPARE(cardRowCount(list->list()), 2);
        QCOMPARE(list->titleLabel()->text(), QStringLiteral("Travaux"));
        JobListModel *cards = list->listModel();
        QVERIFY(cards->rowOf(ready.id) >= 0 && cards->rowOf(working.id) >= 0);
        // Rows are found by job id because the order of the two cards is not part of this test.
        // Each look is a copy, so it stays readable after the list changes.
        const JobRowLook readyCard = cards->rowAt(cards->rowOf(ready.id));
        const JobRowLook workingCard = cards->rowAt(cards->rowOf(working.id));
        QCOMPARE(readyCard.status, QStringLiteral("Prêt"));
        QCOMPARE(readyCard.statusColour, QColor::fromRgba(KivoColors::success));
        QCOMPARE(workingCard.status, QStringLiteral("En cours"));
        QCOMPARE(workingCard.statusColour, QColor::fromRgba(KivoColors::information));
        // 4 × 2,000 with nothing paid leaves 8,000. The amount keeps its comma and its currency in
        // the French window as well; only the words are translated.
        QCOMPARE(workingCard.balance, QStringLiteral("8,000 FCFA"));
        QCOMPARE(workingCard.balanceColour, QColor::fromRgba(KivoColors::warning));
        QVERIFY(waitAtRest(&ui->window));
        QVERIFY(ui->window.grab().save(screenshotPath(QStringLiteral("jobs-list-fr.png"))));

        // The job is cancelled through the repository while the list is on screen. The list has to
        // notice by itself, since nothing reloads it. With the card gone, row 0 can only be the
        // remaining job, which the click below depends on.
        shop.jobs->cancelJob(ready.id, shop.storeId());
        QTRY_COMPARE(cardRowCount(list->list()), 1);
        QCOMPARE(cards->rowOf(ready.id), -1);
        // A tap opens the job.
        clickCardRow(list->list(), 0);
        JobDetailScreen *detail = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((detail = ui->shown<JobDetailScreen>()) && detail->job(), 20000);
        QCOMPARE(detail->job()->id, working.id);
    }

    // ==== the job's lines =======================================================================

    // A service priced 0: the sheet says "Set price at add", the price is asked, then the
    // quantity; the line is credited to the signed-in user by name.
    void aServicePricedZeroAsksItsPriceThenTheQuantity()
    {
        Shop shop;
        // One service without a price and one with, so the same sheet shows both kinds of entry:
        // the hint to set a price and the formatted amount.
        shop.addService(QStringLiteral("diag"), QStringLiteral("Diagnosis"), 0);
        shop.addService(QStringLiteral("oil"), QStringLiteral("Oil change"), 12000);
        const JobModel job =
            shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, QStringLiteral("Corolla"));
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QCOMPARE(detail->userName(), kOwnerName);
        QVERIFY(detail->addItemButton());
        click(detail->addItemButton());
        JobChoiceSheet *items = nullptr;
        QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
        QCOMPARE(items->titleLabel()->text(), QStringLiteral("Add item"));
        QCOMPARE(items->entryWidgets().size(), 2);
        // The small line under an entry's name is found by its object name. An entry without one
        // gives an empty string, so the comparison fails with a readable message and not with a
        // crash.
        const auto lineOf = [](KivoPressable *entry) {
            auto *l = entry->findChild<QLabel *>(QStringLiteral("choiceLine"));
            return l ? l->text() : QString();
        };
        QCOMPARE(lineOf(items->entryWidgets().at(0)), QStringLiteral("Set price at add"));
        QCOMPARE(lineOf(items->entryWidgets().at(1)), QStringLiteral("12,000 FCFA"));
        click(items->entryWidgets().at(0));

        JobAmountPrompt *prompt = nullptr;
        // The prompt appears after the sheet's choice has been handled, so it is polled. Its field
        // starts empty for a service without a price; a "0" in it would end up in front of or
        // behind the digits typed next.
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        QCOMPARE(prompt->titleLabel()->text(), QStringLiteral("Price for Diagnosis"));
        QCOMPARE(prompt->field()->text(), QString());
        QTRY_VERIFY(prompt->field()->hasFocus());
        QTest::keyClicks(prompt->field(), QStringLiteral("2500"));
        click(prompt->okButton());

        QuantitySheet *quantity = nullptr;
        QTRY_VERIFY((quantity = openSheet<QuantitySheet>(&ui->window)));
        // A service has no stock to limit it, so the sheet gets a fixed upper bound of 9999. A
        // product's limit is its stock, as the test on products shows.
        QCOMPARE(quantity->maximum(), 9999);
        QCOMPARE(quantity->value(), 1);
        // One press on "plus" takes the quantity from 1 to 2, which makes the expected total 2 ×
        // 2,500 = 5,000.
        quantity->findChild<QPushButton *>(QStringLiteral("plus"))->click();
        quantity->findChild<QPushButton *>(QStringLiteral("apply"))->click();

        QTRY_COMPARE(detail->job()->items.size(), 1);
        const JobItemModel line = detail->job()->items.first();
        QCOMPARE(line.itemName, QStringLiteral("Diagnosis"));
        QCOMPARE(line.quantity, 2);
        QCOMPARE(line.unitPrice, 2500);
        QCOMPARE(line.totalPrice, 5000);
        // The line keeps the service's id next to a copy of its name and the price typed in. The
        // catalogue entry itself isn't asked for a price again.
        QCOMPARE(line.storeServiceId, std::optional<QString>(QStringLiteral("diag")));
        QCOMPARE(line.performedBy, std::optional<QString>(shop.env.session.userId));
        QTRY_COMPARE(detail->performerWidgets().size(), 1);
        QCOMPARE(performerText(detail->performerWidgets().first()), QStringLiteral("By: ") + kOwnerName);
        QCOMPARE(detail->itemRows().first()->findChild<QLabel *>(QStringLiteral("itemDetail"))->text(),
                 QStringLiteral("2 × 2,500 FCFA"));
        QCOMPARE(detail->amountLabel(QStringLiteral("subtotal"))->text(), QStringLiteral("5,000 FCFA"));
        // Stored, queued and an upload asked for.
        QCOMPARE(shop.env.db->jobService().getJobItems(job.id).size(), 1);
        QVERIFY(shop.syncRequests > 0);
    }

    // The price prompt: cancelled adds nothing; "OK" with nothing typed adds the line at 0.
    void thePricePromptsAnswers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("price");
        // Cancelling drops what was typed: 900 is in the field and no line appears. The price
        // column isn't compared in this case, as there is no line to read it from.
        QTest::newRow("cancelled") << "900" << true << 0 << qint64(0);
        QTest::newRow("nothing typed") << "" << false << 1 << qint64(0);
        QTest::newRow("letters") << "abc" << false << 1 << qint64(0);
        // The expected price is 0 and not 700. A prompt that merely skipped the minus sign would
        // turn a mistyped amount into a real one.
        QTest::newRow("a minus sign") << "-700" << false << 1 << qint64(0);
    }
    void thePricePromptsAnswers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        Shop shop;
        shop.addService(QStringLiteral("diag"), QStringLiteral("Diagnosis"), 0);
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        click(detail->addItemButton());
        JobChoiceSheet *items = nullptr;
        QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
        click(items->entryWidgets().at(0));
        JobAmountPrompt *prompt = nullptr;
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        QTest::keyClicks(prompt->field(), typed);
        click(cancel ? prompt->cancelButton() : prompt->okButton());
        // Both ways on from the prompt are covered. After "OK" the quantity sheet follows, even
        // for a price of 0, and is applied with its starting quantity. After "Cancel" no sheet may
        // open, which can only be checked once the window has come to rest.
        if (!cancel) {
            QuantitySheet *quantity = nullptr;
            QTRY_VERIFY((quantity = openSheet<QuantitySheet>(&ui->window)));
            quantity->findChild<QPushButton *>(QStringLiteral("apply"))->click();
            QTRY_COMPARE(detail->job()->items.size(), 1);
            QTEST(detail->job()->items.first().unitPrice, "price");
        } else {
            // What the cancel queued has run and the window is still: no sheet opened.
            QVERIFY(waitQueuedRun());
            QVERIFY(waitAtRest(&ui->window));
            QVERIFY(!KivoBottomSheet::current(&ui->window));
        }
        // Counts the stored lines and not those on the page, so a cancelled prompt that wrote
        // something without showing it would be caught.
        QTEST(int(shop.env.db->jobService().getJobItems(job.id).size()), "lines");
    }

    // A product with no stock left cannot be added: its quantity sheet stops at 0, so "Apply"
    // never takes; a product in stock is added without a performer.
    void aProductWithoutStockCannotBeAdded()
    {
        Shop shop;
        // One product with no stock and one with 3, both listed: the sheet still offers the one
        // that has run out, and the limit takes effect at the quantity.
        shop.addProduct(QStringLiteral("pads"), QStringLiteral("Brake pads"), 0, 9000);
        shop.addProduct(QStringLiteral("oil"), QStringLiteral("Engine oil"), 3, 6000);
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        click(detail->addItemButton());
        JobChoiceSheet *items = nullptr;
        QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
        QCOMPARE(items->entryWidgets().size(), 2);
        click(items->entryWidgets().at(0)); // the brake pads
        QuantitySheet *quantity = nullptr;
        QTRY_VERIFY((quantity = openSheet<QuantitySheet>(&ui->window)));
        QCOMPARE(quantity->maximum(), 0);
        auto *field = quantity->findChild<QLineEdit *>(QStringLiteral("quantityField"));
        auto *apply = quantity->findChild<QPushButton *>(QStringLiteral("apply"));
        // The old text is selected first so that "1" replaces it. Typing behind an existing 0
        // would test a different input.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("1"));
        QVERIFY(quantity->value() < 1);
        QVERIFY(!apply->isEnabled());
        // Return and the button are two ways to apply, and both have to be refused. The sheet
        // still being open afterwards is the sign that neither was accepted.
        QTest::keyClick(field, Qt::Key_Return);
        click(apply);
        QVERIFY(KivoBottomSheet::current(&ui->window));
        // The sheet has to be closed and gone before the next one is opened. Otherwise openSheet()
        // could hand back the one for the product without stock.
        KivoBottomSheet::current(&ui->window)->dismiss();
        QTRY_VERIFY(!KivoBottomSheet::current(&ui->window));
        QVERIFY(detail->job()->items.isEmpty());
        QVERIFY(shop.env.db->jobService().getJobItems(job.id).isEmpty());

        // The engine oil is in stock: up to 3.
        click(detail->addItemButton());
        QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
        click(items->entryWidgets().at(1));
        QTRY_VERIFY((quantity = openSheet<QuantitySheet>(&ui->window)));
        QCOMPARE(quantity->maximum(), 3);
        quantity->findChild<QPushButton *>(QStringLiteral("apply"))->click();
        QTRY_COMPARE(detail->job()->items.size(), 1);
        QCOMPARE(detail->job()->items.first().productId, std::optional<QString>(QStringLiteral("oil")));
        QVERIFY(!detail->job()->items.first().performedBy);
        // The list of performers has one entry for each line, null for a product. This keeps its
        // positions the same as those of the lines, and tests use the same index for both.
        QCOMPARE(detail->performerWidgets().size(), 1);
        QVERIFY(!detail->performerWidgets().first());
    }

    // A phone tracked piece by piece goes on a job as one chosen handset at its own price; the
    // checkout sells that handset as a till sale does: it leaves the stock, is no longer
    // offered, costs what it cost, and its passport records the sale.
    void aTrackedPhoneIsSoldWithItsHandset()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("a52"), QStringLiteral("Galaxy A52"), 0, 120000);
        QStringList unitIds;
        // Two handsets of one product, each with its own price and cost. Both differ from the
        // product's own 120,000 and from the cost of 60,000 that addProduct() gives it, so a line
        // or a sale that took the product's figures would be noticed.
        for (const auto &[imei, price, cost] : {std::tuple{QStringLiteral("352766390132374"), 125000, 80000},
                                                std::tuple{QStringLiteral("490154203237518"), 118000, 78000}}) {
            ProductUnitRepository::Intake in;
            in.imei = imei;
            in.attributes = {{QStringLiteral("imei"), imei}};
            in.costPrice = cost;
            in.sellingPrice = price;
            // Ties the handset to the product. Each intake also raises the product's stock by one,
            // which takes it from 0 to the 2 checked below.
            in.productId = QStringLiteral("a52");
            in.storeId = shop.storeId();
            in.storeName = QStringLiteral("Garage Mbida");
            in.variantLabel = QStringLiteral("128 GB");
            in.deferSync = true;
            unitIds << shop.units->intake(in).id;
        }
        QCOMPARE(localProducts(*shop.env.db).getById(QStringLiteral("a52"))->quantity, 2);
        const JobModel job = shop.jobs->createJob(shop.storeId(), QStringLiteral("Paul Etoa"), std::nullopt,
                                                  QStringLiteral("New phone + setup"));
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        click(detail->addItemButton());
        JobChoiceSheet *items = nullptr;
        QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
        click(items->entryWidgets().at(0));
        // the handset is chosen, not a quantity
        JobChoiceSheet *handsets = nullptr;
        // The item sheet and the handset sheet have the same class, so openSheet() alone could
        // return the first one while it is still up. The object name tells them apart.
        QTRY_VERIFY((handsets = openSheet<JobChoiceSheet>(&ui->window)) &&
                    handsets->objectName() == QStringLiteral("unitSheet"));
        QCOMPARE(handsets->titleLabel()->text(), QStringLiteral("Which handset?"));
        QCOMPARE(handsets->entryWidgets().size(), 2);
        QVERIFY(!openSheet<QuantitySheet>(&ui->window));
        // by variant, then price: the 118,000 handset first
        click(handsets->entryWidgets().at(0));
        QTRY_COMPARE(detail->job()->items.size(), 1);
        const JobItemModel line = detail->job()->items.first();
        QCOMPARE(line.unitId, std::optional<QString>(unitIds.at(1)));
        // A handset is a single piece, so the quantity is 1 without being asked, and the price is
        // the handset's own 118,000.
        QCOMPARE(line.quantity, 1);
        QCOMPARE(line.unitPrice, 118000);
        QVERIFY2(line.itemName.startsWith(QStringLiteral("Galaxy A52 \u00B7 128 GB")), qPrintable(line.itemName));
        // the handset on this job is not offered again, the other one is
        const auto choices = shop.jobs->unitChoices(shop.storeId(), QStringLiteral("a52"));
        QVERIFY(choices);
        QCOMPARE(choices->size(), 1);
        QCOMPARE(choices->first().id, unitIds.at(0));

        shop.jobs->addPayment(job.id, shop.storeId(), 118000);
        // The checkout goes through the repository here, without the screen. The sale's id in its
        // result is the link that the handset, the sale lines and the passport are checked
        // against.
        const auto done = shop.jobs->completeJob(job.id, shop.env.session.userId);
        QVERIFY(done && done->saleId);
        const QString saleId = *done->saleId;
        const auto sold = shop.units->byId(unitIds.at(1));
        QCOMPARE(sold->status, UnitStatus::sold);
        QCOMPARE(sold->soldSaleId, std::optional<QString>(saleId));
        QCOMPARE(shop.units->byId(unitIds.at(0))->status, UnitStatus::inStock);
        // Of the two pieces one is sold and one is left. The product's count and the list of
        // available handsets are kept separately, so both are checked to agree.
        QCOMPARE(localProducts(*shop.env.db).getById(QStringLiteral("a52"))->quantity, 1);
        QStringList offered;
        for (const ProductUnit &u : shop.units->availableForStore(shop.storeId()))
            offered << u.id;
        QCOMPARE(offered, QStringList{unitIds.at(0)});
        const QList<LocalSaleItem> lines = shop.env.db->sales().getSaleItems(saleId);
        QCOMPARE(lines.size(), 1);
        // The sale line takes the handset's own cost of 78,000. With the product's 60,000 the
        // profit on this sale would come out 18,000 too high.
        QCOMPARE(lines.first().costPrice, 78000);
        QVERIFY(shop.env.row(QStringLiteral("product_unit_") + unitIds.at(1)));
        const auto passport = DevicePassportRepository(shop.env.db).byImei(QStringLiteral("490154203237518"));
        QVERIFY(passport);
        QCOMPARE(passport->saleId, std::optional<QString>(saleId));
        QCOMPARE(passport->ownerName, std::optional<QString>(QStringLiteral("Paul Etoa")));
    }

    // A handset sold through a job's checkout belongs to the job's customer: its passport takes
    // the customer's name and phone as owner (found by that phone) and the store as its seller.
    void aHandsetSoldThroughAJobBelongsToItsCustomer()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("a15"), QStringLiteral("Galaxy A15"), 0, 90000);
        ProductUnitRepository::Intake in;
        in.imei = QStringLiteral("490154203237518");
        in.attributes = {{QStringLiteral("imei"), in.imei}};
        in.costPrice = 60000;
        in.sellingPrice = 90000;
        in.productId = QStringLiteral("a15");
        in.storeId = shop.storeId();
        in.storeName = QStringLiteral("Garage Mbida");
        in.variantLabel = QStringLiteral("128 GB \u00B7 Black");
        in.deferSync = true;
        const QString unitId = shop.units->intake(in).id;
        const JobModel job = shop.jobs->createJob(shop.storeId(), QStringLiteral("Paul Etoa"),
                                                  QStringLiteral("+237 699 11 22 33"), QStringLiteral("New phone"));
        JobItemModel line =
            shop.productLine(QStringLiteral("a15"), QStringLiteral("Galaxy A15 \u00B7 237518"), 1, 90000);
        // The line is built by hand, so the handset has to be attached here; choosing it in the
        // sheet would do the same. Without the unit id it would be a plain product line, and no
        // passport would be updated.
        line.unitId = unitId;
        shop.jobs->saveItems(job.id, shop.storeId(), {line});
        // The full price is paid before the window opens, so the balance is 0 and the page can
        // offer the checkout at once.
        shop.jobs->addPayment(job.id, shop.storeId(), 90000);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QTRY_VERIFY(detail->checkoutButton() && detail->checkoutButton()->acceptsTaps());
        click(detail->checkoutButton());
        KivoConfirmDialog *confirm = nullptr;
        // The dialog is found as a child of the window by its object name. Being found isn't
        // enough, since it can exist before it is shown, so its visibility is awaited as well.
        QTRY_VERIFY((confirm = ui->window.findChild<KivoConfirmDialog *>(QStringLiteral("checkoutDialog"))) &&
                    confirm->isVisible());
        click(confirm->confirmButton());
        QTRY_COMPARE(snackText(detail), QStringLiteral("Job completed."));
        const QString saleId = detail->job()->saleId.value_or(QString());
        QVERIFY(!saleId.isEmpty());

        DevicePassportRepository passports(shop.env.db);
        // The lookup uses the customer's phone, so finding the passport already shows that the
        // phone was stored with it. The seller's name is checked twice: on the passport itself and
        // in the last entry of its history.
        const QList<DevicePassport> owned = passports.findBy(QStringLiteral("+237 699 11 22 33"), std::nullopt);
        QCOMPARE(owned.size(), 1);
        const DevicePassport &p = owned.first();
        QCOMPARE(p.imei, QStringLiteral("490154203237518"));
        QCOMPARE(p.saleId, std::optional<QString>(saleId));
        QCOMPARE(p.ownerName, std::optional<QString>(QStringLiteral("Paul Etoa")));
        QCOMPARE(p.ownerPhone, std::optional<QString>(QStringLiteral("+237 699 11 22 33")));
        QCOMPARE(p.soldByStoreName, std::optional<QString>(QStringLiteral("Garage Mbida")));
        QCOMPARE(p.variantLabel, std::optional<QString>(QStringLiteral("128 GB \u00B7 Black")));
        QCOMPARE(p.history.last().storeName, std::optional<QString>(QStringLiteral("Garage Mbida")));
    }

    // An empty catalogue: the red snack bar, and nothing opens.
    void anEmptyCatalogueSaysWhatToDo()
    {
        Shop shop;
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        click(detail->addItemButton());
        QTRY_COMPARE(snackText(detail), QStringLiteral("Add services or products to your catalog first."));
        QCOMPARE(snackColor(detail), QColor::fromRgba(KivoColors::failure));
        // The snack bar has already been shown at this point, so the press has been handled, and a
        // sheet would have been opened along with it.
        QVERIFY(!KivoBottomSheet::current(&ui->window));
    }

    // The performer: a member of the store chosen from "Who did this?"; a line whose worker is
    // not known shows "Assign worker"; a line is removed at once.
    void aLineIsCreditedToItsWorkerAndRemoved()
    {
        Shop shop;
        BackendServer &server = shop.env.server();
        const QString ben = BackendAccounts::createSalesperson(server, shop.storeId(), QStringLiteral("ben@garage.cm"),
                                                               QStringLiteral("1111"), QStringLiteral("Ben Tabi"));
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        // The first line names a worker who isn't in the team, the second the owner. The page has
        // to tell the two apart: the unknown one is asked for again instead of being shown as a
        // bare id.
        shop.jobs->saveItems(job.id, shop.storeId(),
                             {shop.serviceLine("wash", "Wash", 1, 1000, QStringLiteral("someone-gone")),
                              shop.serviceLine("oil", "Oil change", 1, 12000, shop.env.session.userId)});
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        // openJob() waits for the job and no longer, and these checks aren't polled. They need the
        // team to have been read by the time the job is there.
        QVERIFY(detail->workerName(ben));
        QCOMPARE(*detail->workerName(ben), QStringLiteral("Ben Tabi"));
        // The signed-in member stands first in the list of workers. The check mark on entry 0 and
        // the demand further down that the salesperson's position is above 0 both build on this.
        QCOMPARE(detail->workers().first().first, shop.env.session.userId);
        QCOMPARE(performerText(detail->performerWidgets().at(0)), QStringLiteral("Assign worker"));
        QCOMPARE(performerText(detail->performerWidgets().at(1)), QStringLiteral("By: ") + kOwnerName);

        click(detail->performerWidgets().at(1));
        JobChoiceSheet *who = nullptr;
        QTRY_VERIFY((who = openSheet<JobChoiceSheet>(&ui->window)));
        QCOMPARE(who->titleLabel()->text(), QStringLiteral("Who did this?"));
        QVERIFY(who->entryWidgets().size() >= 2);
        // The current worker carries the check mark.
        QVERIFY(who->entryWidgets().at(0)->findChild<QWidget *>(QStringLiteral("choiceCheck")));
        // The sheet's entries are in the order of workers(), so a position found in one is used in
        // the other. The search starts at -1, and the check that follows rejects both "not found"
        // and position 0, which is the signed-in member.
        int benAt = -1;
        for (int i = 0; i < detail->workers().size(); ++i)
            if (detail->workers().at(i).first == ben)
                benAt = i;
        QVERIFY(benAt > 0);
        QVERIFY(!who->entryWidgets().at(benAt)->findChild<QWidget *>(QStringLiteral("choiceCheck")));
        click(who->entryWidgets().at(benAt));
        QTRY_COMPARE(detail->job()->items.at(1).performedBy, std::optional<QString>(ben));
        QTRY_COMPARE(performerText(detail->performerWidgets().at(1)), QStringLiteral("By: Ben Tabi"));

        // Removes the first line without a question. The remaining line moves up to position 0,
        // and the subtotal falls to its 12,000, so the totals are worked out again from the lines
        // that are left.
        click(detail->removeButtons().at(0));
        QTRY_COMPARE(detail->job()->items.size(), 1);
        QCOMPARE(detail->job()->items.first().itemName, QStringLiteral("Oil change"));
        QCOMPARE(detail->amountLabel(QStringLiteral("subtotal"))->text(), QStringLiteral("12,000 FCFA"));
        QCOMPARE(shop.env.db->jobService().getJobItems(job.id).size(), 1);
    }

    // Without a readable signed-in user a new service line has no performer.
    void withoutTheUserANewServiceLineAsksForAWorker()
    {
        // With false the session has an empty user id and no name. The new line must then have no
        // performer at all; an empty id stored as performer would count as a worker nobody can
        // find.
        Shop shop(false);
        shop.addService(QStringLiteral("wash"), QStringLiteral("Wash"), 1000);
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QVERIFY(detail->userId().isEmpty());
        click(detail->addItemButton());
        JobChoiceSheet *items = nullptr;
        QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
        click(items->entryWidgets().at(0));
        QuantitySheet *quantity = nullptr;
        QTRY_VERIFY((quantity = openSheet<QuantitySheet>(&ui->window)));
        quantity->findChild<QPushButton *>(QStringLiteral("apply"))->click();
        QTRY_COMPARE(detail->job()->items.size(), 1);
        QVERIFY(!detail->job()->items.first().performedBy);
        QCOMPARE(performerText(detail->performerWidgets().first()), QStringLiteral("Assign worker"));
    }

    // The member a new service line is credited to is the session's, and follows another member
    // signing in while the job is open; the sign-in's name is the one shown.
    void aNewServiceLineNamesTheSessionsMember()
    {
        Shop shop;
        shop.addService(QStringLiteral("wash"), QStringLiteral("Wash"), 1000);
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        // Adds one wash through the sheets and waits for the line to arrive. It ends by waiting
        // until the sheet has gone, because the next call opens another one and would otherwise
        // find the old one.
        const auto addWash = [&] {
            const qsizetype before = detail->job()->items.size();
            click(detail->addItemButton());
            JobChoiceSheet *items = nullptr;
            QTRY_VERIFY((items = openSheet<JobChoiceSheet>(&ui->window)));
            click(items->entryWidgets().at(0));
            QuantitySheet *quantity = nullptr;
            QTRY_VERIFY((quantity = openSheet<QuantitySheet>(&ui->window)));
            quantity->findChild<QPushButton *>(QStringLiteral("apply"))->click();
            QTRY_COMPARE(detail->job()->items.size(), before + 1);
            QTRY_VERIFY(!KivoBottomSheet::current(&ui->window));
        };
        addWash();
        QCOMPARE(detail->job()->items.at(0).performedBy, std::optional<QString>(shop.env.session.userId));
        QCOMPARE(performerText(detail->performerWidgets().at(0)), QStringLiteral("By: ") + kOwnerName);

        // The member changes in the session that the open page already holds. The checks right
        // after it aren't polled, so the page has to follow the change at once and without being
        // opened again.
        switchMember(*ui->session, QStringLiteral("member-awa"), QStringLiteral("Awa Ndiaye"),
                     QStringLiteral("salesperson"));
        QCOMPARE(detail->userId(), QStringLiteral("member-awa"));
        // The extra brackets around the pair are needed: the comma in its template arguments would
        // otherwise be read as separating arguments of the macro.
        QCOMPARE(detail->workers().first(),
                 (QPair<QString, QString>(QStringLiteral("member-awa"), QStringLiteral("Awa Ndiaye"))));
        addWash();
        QCOMPARE(detail->job()->items.at(1).performedBy, std::optional<QString>(QStringLiteral("member-awa")));
        QCOMPARE(performerText(detail->performerWidgets().at(1)), QStringLiteral("By: Awa Ndiaye"));

        // A member the sign-in gives no name is "Me".
        switchMember(*ui->session, QStringLiteral("member-nameless"), std::nullopt);
        QCOMPARE(detail->userName(), QStringLiteral("Me"));
        QCOMPARE(detail->workers().first().first, QStringLiteral("member-nameless"));
    }

    // ==== payments, totals and checkout =========================================================

    void theAmountPromptReadsWholeNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        // A table column can't be left out for a single row, so -1 stands for "no maximum" and the
        // test turns it into an empty optional.
        QTest::addColumn<qint64>("maximum"); // -1: none
        QTest::addColumn<qint64>("answer");
        QTest::newRow("a number") << "1500" << qint64(-1) << qint64(1500);
        QTest::newRow("spaces around") << "  40 " << qint64(-1) << qint64(40);
        // An amount above the limit is brought down to it and not refused, so 9,000 with a limit
        // of 5,000 gives 5,000. This is what keeps a deposit from being larger than the balance.
        QTest::newRow("above the maximum") << "9000" << qint64(5000) << qint64(5000);
        QTest::newRow("letters") << "abc" << qint64(5000) << qint64(0);
        // A negative number gives 0, not its positive value and not an error. Text that isn't a
        // number does the same, so callers get an amount of 0 or more.
        QTest::newRow("negative") << "-20" << qint64(5000) << qint64(0);
        QTest::newRow("empty") << "" << qint64(-1) << qint64(0);
    }
    void theAmountPromptReadsWholeNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, maximum);
        QTEST(JobAmountPrompt::readAmount(typed, maximum < 0 ? std::nullopt : std::optional<qint64>(maximum)),
              "answer");
    }

    // A balance above 0 shows the amber note and a checkout that does nothing; a deposit of the
    // balance enables it; the checkout records the sale, says "Job completed." and the job
    // leaves the list.
    void checkoutWaitsForTheBalanceThenRecordsTheSale()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("pads"), QStringLiteral("Brake pads"), 5, 9000);
        const JobModel job = shop.jobs->createJob(shop.storeId(), QStringLiteral("Paul Etoa"), std::nullopt,
                                                  QStringLiteral("Corolla - brakes"));
        const JobItemModel pads = shop.productLine(QStringLiteral("pads"), QStringLiteral("Brake pads"), 2, 9000);
        // The lines add up to 25,000: 7,000 for the fitting and 2 × 9,000 for the pads. The
        // amounts in the rest of the test follow from this sum.
        shop.jobs->saveItems(job.id, shop.storeId(),
                             {shop.serviceLine("fit", "Brake fitting", 1, 7000, shop.env.session.userId), pads});
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QTRY_VERIFY(detail->checkoutBar() && detail->checkoutBar()->isVisible());
        QVERIFY(detail->remainingNote());
        QCOMPARE(detail->remainingNote()->text(),
                 QStringLiteral("Record the remaining 25,000 FCFA before completing."));
        QCOMPARE(detail->checkoutButton()->label(), QStringLiteral("Complete & checkout"));
        // The button refuses taps while money is owed but stays visible with its label, so the
        // note above it can explain why. The press below goes to it all the same, to show that no
        // dialog results.
        QVERIFY(!detail->checkoutButton()->acceptsTaps());
        click(detail->checkoutButton());
        // What the press queued has run and the window is still: no question was asked.
        QVERIFY(waitQueuedRun());
        QVERIFY(waitAtRest(&ui->window));
        QVERIFY(!ui->window.findChild<KivoConfirmDialog *>(QStringLiteral("checkoutDialog")));

        // The discount: capped at the subtotal's worth, here 5,000 off.
        click(detail->discountButton());
        JobAmountPrompt *prompt = nullptr;
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        QCOMPARE(prompt->titleLabel()->text(), QStringLiteral("Discount amount"));
        QCOMPARE(prompt->field()->text(), QString()); // no discount yet
        QTest::keyClicks(prompt->field(), QStringLiteral("5000"));
        click(prompt->okButton());
        // The discount is taken from the subtotal, so 25,000 − 5,000 leaves a total of 20,000, and
        // that total is the balance offered in the deposit prompt next.
        QTRY_COMPARE(detail->job()->discountAmount, 5000);
        QCOMPARE(detail->amountLabel(QStringLiteral("discount"))->text(), QStringLiteral("- 5,000 FCFA"));
        QCOMPARE(detail->amountLabel(QStringLiteral("total"))->text(), QStringLiteral("20,000 FCFA"));

        // A first deposit of part of it, typed over the balance offered.
        click(detail->depositButton());
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        QCOMPARE(prompt->titleLabel()->text(), QStringLiteral("Deposit amount"));
        QCOMPARE(prompt->field()->text(), QStringLiteral("20000"));
        // The prompt opens with the balance already filled in. It has to be selected so that the
        // typing replaces it; 8000 added to the existing 20000 would be a much larger number.
        prompt->field()->selectAll();
        QTest::keyClicks(prompt->field(), QStringLiteral("8000"));
        click(prompt->okButton());
        QTRY_COMPARE(detail->job()->amountPaid, 8000);
        QCOMPARE(detail->paymentRows().size(), 1);
        // 20,000 − 8,000 leaves 12,000, and the note follows each payment. The checkout stays
        // closed, because a part payment isn't enough.
        QCOMPARE(detail->remainingNote()->text(),
                 QStringLiteral("Record the remaining 12,000 FCFA before completing."));
        QCOMPARE(detail->amountLabel(QStringLiteral("balance"))->palette().color(QPalette::WindowText),
                 QColor::fromRgba(KivoColors::warning));
        QVERIFY(!detail->checkoutButton()->acceptsTaps());

        // The rest: more than the balance records the balance.
        click(detail->depositButton());
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        QCOMPARE(prompt->field()->text(), QStringLiteral("12000"));
        prompt->field()->selectAll();
        QTest::keyClicks(prompt->field(), QStringLiteral("50000"));
        click(prompt->okButton());
        // 50,000 was typed but 12,000 was owed, so 12,000 is recorded and the sum paid is 8,000 +
        // 12,000 = 20,000. A balance can't go below 0 in this way.
        QTRY_COMPARE(detail->job()->amountPaid, 20000);
        QCOMPARE(detail->job()->balance(), 0);
        // Parts that have no purpose are absent and not just hidden: their accessors give null
        // once nothing is owed. A test has to check for null before using them.
        QVERIFY(!detail->remainingNote());
        QVERIFY(!detail->depositButton());
        QCOMPARE(detail->amountLabel(QStringLiteral("balance"))->palette().color(QPalette::WindowText),
                 QColor::fromRgba(KivoColors::success));
        QVERIFY(detail->checkoutButton()->acceptsTaps());
        QVERIFY(waitAtRest(&ui->window));
        QVERIFY(ui->window.grab().save(screenshotPath(QStringLiteral("job-paid-en.png"))));

        click(detail->checkoutButton());
        KivoConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = ui->window.findChild<KivoConfirmDialog *>(QStringLiteral("checkoutDialog"))) &&
                    confirm->isVisible());
        QCOMPARE(confirm->titleLabel()->text(), QStringLiteral("Complete & checkout"));
        QCOMPARE(confirm->messageLabel()->text(),
                 QStringLiteral("This records a sale of 20,000 FCFA and closes the job."));
        QCOMPARE(confirm->cancelButton()->text(), QStringLiteral("No"));
        click(confirm->confirmButton());
        // Polled, because the sale is written before the message appears. Once it is up the job
        // can be read as completed without further waiting.
        QTRY_COMPARE(snackText(detail), QStringLiteral("Job completed."));
        QCOMPARE(snackColor(detail), QColor::fromRgba(KivoColors::success));
        QCOMPARE(detail->job()->status, QStringLiteral("completed"));
        QTRY_VERIFY(detail->completedBanner() && detail->completedBanner()->isVisible());
        QVERIFY(!detail->checkoutBar());
        // A closed job can't be changed on this page, so the controls for adding, removing,
        // discounting, cancelling and changing the status are gone.
        QVERIFY(!detail->addItemButton() && !detail->cancelButton() && !detail->discountButton());
        QVERIFY(detail->removeButtons().isEmpty());
        QVERIFY(detail->statusChips().isEmpty());
        // The closed job still shows its worker, as text.
        QVERIFY(qobject_cast<QLabel *>(detail->performerWidgets().at(0)));
        QCOMPARE(performerText(detail->performerWidgets().at(0)), QStringLiteral("By: ") + kOwnerName);

        // The sale and its lines exist; the pads left the stock.
        const QString saleId = detail->job()->saleId.value_or(QString());
        QVERIFY(!saleId.isEmpty());
        const std::optional<LocalSale> sale = shop.env.db->sales().getSale(saleId);
        QVERIFY(sale);
        // The sale keeps both sums, 25,000 before the discount and 20,000 after it. The
        // salesperson is the signed-in user who did the checkout.
        QCOMPARE(sale->grandTotal, 20000);
        QCOMPARE(sale->subtotal, 25000);
        QCOMPARE(sale->salespersonId, std::optional<QString>(shop.env.session.userId));
        QCOMPARE(shop.env.db->sales().getSaleItems(saleId).size(), 2);
        QVERIFY(shop.env.rowOf(QStringLiteral("sale"), QStringLiteral("create"), saleId));
        // 5 in stock less the 2 on the job. Stock is taken at the checkout; putting the pads on
        // the job isn't a sale.
        QCOMPARE(localProducts(*shop.env.db).getById(QStringLiteral("pads"))->quantity, 3);

        // Back on the list: the job is gone.
        ui->router->pop();
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QTRY_COMPARE(list->shownBody(), JobsScreen::Body::empty);
    }

    // A job without lines: no note and a checkout that does nothing, whatever it owes.
    void aJobWithoutLinesCannotBeCheckedOut()
    {
        Shop shop;
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, std::nullopt);
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QTRY_VERIFY(detail->checkoutBar() && detail->checkoutBar()->isVisible());
        QVERIFY(!detail->remainingNote());
        // The balance is 0 here, which on its own would allow a checkout. The button still
        // refuses, so at least one line is a condition of its own; without it an empty sale could
        // be recorded.
        QVERIFY(!detail->checkoutButton()->acceptsTaps());
        QVERIFY(!detail->depositButton());
        QVERIFY(detail->paymentRows().isEmpty());
        QVERIFY(detail->findChild<QLabel *>(QStringLiteral("noItems")));
        QVERIFY(detail->findChild<QLabel *>(QStringLiteral("noPayments")));
    }

    // Cancelling asks first; the page stays with the chips, none chosen; "Open" brings the job
    // back to the list.
    void cancellingAndReopening()
    {
        Shop shop;
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, QStringLiteral("Hilux"));
        auto ui = shop.ui(true);
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QCOMPARE(detail->cancelButton()->text(), QStringLiteral("Annuler"));
        click(detail->cancelButton());
        KivoConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = ui->window.findChild<KivoConfirmDialog *>(QStringLiteral("cancelJobDialog"))) &&
                    confirm->isVisible());
        QCOMPARE(confirm->titleLabel()->text(), QStringLiteral("Annuler le travail"));
        QCOMPARE(confirm->messageLabel()->text(), QStringLiteral("Ce travail sera annulé."));
        click(confirm->confirmButton());
        QTRY_COMPARE(detail->job()->status, QStringLiteral("cancelled"));
        QVERIFY(!detail->checkoutBar());
        QVERIFY(!detail->cancelButton());
        // The chips offer three statuses, and "cancelled" isn't one of them, so none is marked
        // now. They remain on the page because choosing one is the way back from a cancelled job.
        QCOMPARE(detail->statusChips().size(), 3);
        for (KivoFilterChip *chip : detail->statusChips())
            QVERIFY(!chip->isSelected());
        // Asks the repository and not the page, to show that the cancellation was stored.
        QVERIFY(shop.jobs->getJob(job.id)->status == QLatin1String("cancelled"));
        // The first chip is "Open". Choosing it needs no question, unlike cancelling, and the job
        // counts as open again, which is why the list shows it after the pop().
        click(detail->statusChips().at(0));
        QTRY_COMPARE(detail->job()->status, QStringLiteral("open"));
        QVERIFY(detail->statusChips().at(0)->isSelected());
        ui->router->pop();
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = ui->shown<JobsScreen>()));
        QTRY_COMPARE(cardRowCount(list->list()), 1);
    }

    // A write that fails: the red snack bar, the job as it was.
    void aFailedChangeLeavesTheJobAsItWas()
    {
        Shop shop;
        const JobModel job = shop.jobs->createJob(shop.storeId(), std::nullopt, std::nullopt, QStringLiteral("Hilux"));
        shop.jobs->saveItems(job.id, shop.storeId(), {shop.serviceLine("wash", "Wash", 1, 1000)});
        // The trigger makes the database refuse each new payment row, so the failure comes from
        // the real write. It is created after the job and its line are stored, and it affects the
        // payments table alone. Each Shop has its own database, so other tests don't meet it.
        RawSql(*shop.env.db)
            .execute(QStringLiteral("CREATE TRIGGER refuse_payments BEFORE INSERT ON local_service_job_payments "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        auto ui = shop.ui();
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        click(detail->depositButton());
        JobAmountPrompt *prompt = nullptr;
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        // The prompt is accepted as it stands, with the balance already filled in, so a payment
        // above 0 is attempted and reaches the trigger.
        click(prompt->okButton());
        QTRY_COMPARE(snackText(detail), QStringLiteral("Something went wrong, please try again."));
        QCOMPARE(snackColor(detail), QColor::fromRgba(KivoColors::failure));
        QCOMPARE(detail->job()->amountPaid, 0);
        // After a failure the page must be usable again. If it stayed busy, the deposit couldn't
        // be tried a second time without leaving the page.
        QVERIFY(!detail->isBusy());
        QVERIFY(detail->depositButton() && detail->depositButton()->isEnabled());
    }

    // The picture of a job with lines, payments and totals, in both languages.
    void aJobWithLinesPaymentsAndTotals_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    void aJobWithLinesPaymentsAndTotals()
    {
        QFETCH(bool, french);
        Shop shop;
        const JobModel job = shop.jobs->createJob(shop.storeId(), QStringLiteral("Paul Etoa"),
                                                  QStringLiteral("677 11 22 33"), QStringLiteral("Corolla - brakes"));
        const JobItemModel pads = shop.productLine(QStringLiteral("pads"), QStringLiteral("Brake pads"), 2, 9000);
        shop.jobs->saveItems(
            job.id, shop.storeId(),
            {shop.serviceLine("fit", french ? "Montage des freins" : "Brake fitting", 1, 7000, shop.env.session.userId),
             pads, shop.serviceLine("diag", french ? "Diagnostic" : "Diagnosis", 1, 2500)});
        // Sets the discount of 1,500, which the total below includes. Payments and status are
        // changed by separate calls, so the order of these three lines has no effect on the sums.
        shop.jobs->updateMeta(job.id, shop.storeId(), 1500);
        shop.jobs->addPayment(job.id, shop.storeId(), 10000);
        shop.jobs->setStatus(job.id, shop.storeId(), QStringLiteral("in_progress"));
        // Tall enough for every card above the checkout bar.
        auto ui = shop.ui(french, true, {1100, 1000});
        JobDetailScreen *detail = ui->openJob(job.id);
        QVERIFY(detail);
        QCOMPARE(detail->itemRows().size(), 3);
        QCOMPARE(detail->paymentRows().size(), 1);
        // The payment was recorded without naming a method, and the row says "cash". The word is
        // the same in both languages, so the text is compared without a French version.
        QCOMPARE(detail->paymentRows().first()->findChild<QLabel *>(QStringLiteral("paymentText"))->text(),
                 QStringLiteral("10,000 FCFA  ·  cash"));
        // 7,000 + 18,000 + 2,500 = 27,500 for the lines, less the discount of 1,500 gives 26,000,
        // less the 10,000 paid leaves 16,000. The three labels and the note must agree with each
        // other.
        QCOMPARE(detail->amountLabel(QStringLiteral("subtotal"))->text(), QStringLiteral("27,500 FCFA"));
        QCOMPARE(detail->amountLabel(QStringLiteral("total"))->text(), QStringLiteral("26,000 FCFA"));
        QCOMPARE(detail->amountLabel(QStringLiteral("balance"))->text(), QStringLiteral("16,000 FCFA"));
        QCOMPARE(detail->remainingNote()->text(),
                 french ? QStringLiteral("Enregistrez le reste de 16,000 FCFA avant de terminer.")
                        : QStringLiteral("Record the remaining 16,000 FCFA before completing."));
        // Position 2 is the diagnosis, the one line that could have a worker and has none.
        // Position 1 belongs to the pads, a product, and has no performer to show.
        QCOMPARE(performerText(detail->performerWidgets().at(2)),
                 french ? QStringLiteral("Assigner un employé") : QStringLiteral("Assign worker"));
        // The second chip stands for "in_progress", the status set above before the page was
        // opened.
        QVERIFY(detail->statusChips().at(1)->isSelected());
        QVERIFY(waitAtRest(&ui->window));
        QVERIFY(ui->window.grab().save(
            screenshotPath(french ? QStringLiteral("job-detail-fr.png") : QStringLiteral("job-detail-en.png"))));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated code has to be included at the end
// of this same file. Without that include the program wouldn't link.
KIVO_TEST_MAIN(TestJobs)
#include "tst_jobs.moc"
