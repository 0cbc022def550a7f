// The owner's reports and expenses: the report client against kivo-backend (its reply shapes,
// its failures and the query it sends), the analytics state holder with its plausibility checks
// and its figures computed from a real local database, and the expenses book with its queue.
#include "account_store.h"
#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/hive_cache.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/dashboard/data/store_repository.h"
#include "features/expenses/domain/expense_book.h"
#include "features/expenses/presentation/screens/expense_list_model.h"
#include "features/expenses/presentation/screens/expenses_screen.h"
#include "features/reports/data/repositories/report_repository.h"
#include "features/reports/presentation/bloc/analytics_cubit.h"
#include "features/reports/presentation/screens/analytics_screen.h"
#include "features/reports/presentation/widgets/money_by_method_card.h"
#include "features/sales/domain/payment_method.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/queued_rows.h"
#include "support/sidebar_items.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCalendarWidget>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <ctime>

namespace {

// The same paths serve to script replies, count hits and compare the recorded queries, so a
// changed route is changed here once.
const QString kDaily = QStringLiteral("/reports/daily");
const QString kMonthly = QStringLiteral("/reports/monthly");
const QString kYearly = QStringLiteral("/reports/yearly");

// KIVO_SCREENSHOT_DIR chooses the parent folder; without it the pictures go beside the test
// program's folder. The folder is created here because QPixmap::save() does not create missing
// folders.
QString screenshotDir()
{
    const QString set = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
    const QString dir =
        !set.isEmpty() ? QDir(set).filePath(QStringLiteral("31"))
                       : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/31"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// The analytics' local book, from one database.
AnalyticsCubit::LocalData localDataOf(const std::shared_ptr<AppDatabase> &db)
{
    // The clock is the database's own, so "today" in the analytics follows the harness's time. The
    // lambda holds the shared pointer, which keeps the database alive as long as the returned
    // data.
    return {shareGroup(db, &AppDatabase::sales), shareGroup(db, &AppDatabase::stockLedger),
            shareGroup(db, &AppDatabase::jobService), [db] { return db->clockNow(); }};
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A session on a store of kivo-backend, a local database on a fixed clock and the report client.
struct ReportsHarness {
    // Members are destroyed in reverse order, so their order matters: the database file lies in
    // the folder of boxes and must be released before that folder goes, and the clients go before
    // the backend they talk to.
    BackendFixture backend;
    TempBoxes boxes;
    // Shared by the API client and the store bloc. It holds the tokens and the current store id,
    // which the tests put there directly.
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<ReportRepository> reports;
    QString storeId;
    // The fixed time that the tests' figures are built around: 11 March 2026 at 15:00. The
    // database clock reads this field at each call, so assigning to it moves time for the screens
    // and the expense book too.
    QDateTime now = QDateTime(QDate(2026, 3, 11), QTime(15, 0));
    // Counts how often the expense book asked for an upload. The harness runs no sync worker, so
    // queued rows stay in the queue for a test to inspect.
    int synced = 0;

    ReportsHarness()
    {
        db = std::make_shared<AppDatabase>(QDir(boxes.path()).filePath(QStringLiteral("kivo_app.sqlite")));
        // The lambda captures this harness, so a harness must not be copied or moved once built.
        db->setClock([this] { return now; });
        api = std::make_shared<ApiClient>(storage, backend.baseUrl());
        reports = std::make_shared<ReportRepository>(api);
        // The counter outlives a single harness, so each owner gets a different phone number: the
        // first one ends in 0000001, the next in 0000002.
        static int phones = 0;
        const auto owner = backend.seedOwner(QStringLiteral("+23766%1").arg(++phones, 7, 10, QLatin1Char('0')),
                                             QStringLiteral("1357"), {QStringLiteral("Boutique Lac")});
        storeId = owner.storeIds.first();
        // Tokens are issued on the server side and placed in the storage given to the API client,
        // so the tests start signed in without passing through a login screen.
        const auto tokens = BackendAccounts::issueTokens(backend.server(), owner.userId);
        storage->values.insert(QStringLiteral("access_token"), tokens.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), tokens.refreshToken);
    }

    // The window goes first, while the repositories and the database its screens use still exist.
    // Requests still under way are then drained. The language is a setting of the whole
    // application, so English is put back or the next test would start in French.
    ~ReportsHarness()
    {
        window.reset();
        kivoDrainRequests();
        AppLocalizations::provide(qApp, AppLocalizations::english());
    }

    std::shared_ptr<StoreRepository> stores;
    std::shared_ptr<StoreBloc> storeBloc;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, so this pointer must not be used after the window is
    // reset.
    AppRouter *router = nullptr;

    // The store list with this store current, and the two screens in a router.
    void openWindow(bool french = false)
    {
        // The language is provided before any widget is built, so the screens take their first
        // texts from it.
        AppLocalizations::provide(qApp, french ? AppLocalizations::french() : AppLocalizations::english());
        auto database = db;
        // The callbacks capture a copy of the shared pointer instead of the harness, so they hold
        // the database themselves.
        stores = std::make_shared<StoreRepository>(api, [database] { return database; });
        storeBloc = std::make_shared<StoreBloc>(stores, storage, [database] { return database; });
        StoreModel store;
        store.id = storeId;
        store.name = QStringLiteral("Boutique Lac");
        store.role = QStringLiteral("owner");
        // A store remembered from an earlier test could otherwise be chosen as the current one.
        BoxStore::open(CacheKeys::settingsBox).remove(QStringLiteral("last_active_store_id"));
        // The store list is loaded to the end before the router exists, so the screens find a
        // current store when they are created.
        awaitTask(storeBloc->add(LoadStores{{store}}));
        storage->values.insert(QStringLiteral("current_store_id"), storeId);
        ReportsHarness *h = this;
        AppScreens screens;
        screens.analytics = [h](const ScreenArgs &) -> QWidget * {
            // The router calls these factories when a page is opened, not here. Each opened
            // analytics screen therefore gets its own cubit, with no figures left from an earlier
            // page.
            return new AnalyticsScreen({std::make_shared<AnalyticsCubit>(localDataOf(h->db), h->reports),
                                        shareGroup(h->db, &AppDatabase::sales), [db = h->db] { return db->clockNow(); },
                                        sessionFollowing(*h->storeBloc)});
        };
        screens.expenses = [h](const ScreenArgs &) -> QWidget * {
            return new ExpensesScreen(
                {std::make_shared<ExpenseBook>(h->db, [h] { ++h->synced; }), sessionFollowing(*h->storeBloc)});
        };
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        router = new AppRouter({appRoutes(screens), {}, sidebarFollowing(*storeBloc, window.get())});
        layout->addWidget(router);
        window->show();
        window->activateWindow();
        // A window that does not become active gives a warning only; tests that do not depend on
        // the focus can still pass.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the test window did not become active");
    }

    template <class T> T *open(const QString &path)
    {
        // Opens a path and waits up to five seconds for a screen of type T to become the current
        // one. A null result means that it did not, so callers check the pointer before using it.
        router->go(path);
        if (!QTest::qWaitFor([this] { return qobject_cast<T *>(router->currentScreen()) != nullptr; }, 5000))
            return nullptr;
        return qobject_cast<T *>(router->currentScreen());
    }

    bool shot(const QString &name)
    {
        // Takes a picture of the window once it is still. The result is false if it never comes to
        // rest or the file cannot be written, so a lost screenshot fails the test that asked for
        // it.
        if (!waitAtRest(window.get())) // entrances, chart animations and page changes end first
            return false;
        return window->grab().save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
    }

    QString takeSnack()
    {
        KivoSnackBarHost *host = KivoSnackBarHost::of(window.get());
        // Waits up to ten seconds for a message and returns an empty text if none comes. The
        // wording is read before the message is dismissed, and the dismissal keeps a later call
        // from reading the same message again.
        if (!QTest::qWaitFor([host] { return host->current() != nullptr; }, 10000))
            return {};
        const QString shown = host->current()->message();
        host->dismissCurrent();
        return shown;
    }

    // A local sale of `total` at `at` with one line of `quantity` × product at `cost` each.
    void sale(const QString &id, qint64 total, const QDateTime &at, qint64 cost = 0, const QString &product = "p1",
              qint64 quantity = 1, const QString &method = QStringLiteral("cash"))
    {
        // Writes the sale straight into the tables and not through the selling code, so a test
        // controls the time, the method and the cost exactly. The row is marked as not yet
        // uploaded.
        LocalSalesCompanion s;
        s.paymentMethod = method;
        s.id = id;
        s.storeId = storeId;
        s.subtotal = total;
        s.grandTotal = total;
        s.recordedAt = at;
        s.syncStatus = QStringLiteral("pending_create");
        localSales(*db).insert(s);
        LocalSaleItemsCompanion line;
        line.id = id + QStringLiteral("-1");
        line.saleId = id;
        line.productId = product;
        line.productName = QStringLiteral("Product ") + product;
        line.quantity = quantity;
        // Whole-number division: 500 for five pieces gives 100 each. The lower bound of 1 avoids a
        // division by zero when the quantity is 0.
        line.unitPrice = total / qMax<qint64>(quantity, 1);
        // A cost of 0 on the line makes the local figures look up the product's own cost price
        // instead; localFigures() relies on this.
        line.costPrice = cost;
        line.totalPrice = total;
        localSaleItems(*db).insert(line);
    }

    void answer(const QString &path, const QJsonObject &report)
    {
        // Despite its name, failWith() serves here to script a normal reply: status 200 with the
        // report wrapped as the server wraps it.
        backend.failWith(path, 200, json({{"success", true}, {"data", report}}));
    }
};

} // namespace

// Nearly each test builds its own harness or sync environment, so it starts with an empty database
// and a backend without scripted replies. What passes from one test to the next is
// application-wide: the language, the open boxes and the counter behind the phone numbers.
class TestReports : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Animations must be on, because the screen tests wait for real entrances and chart
        // animations to end before they click or take a picture.
        QVERIFY(KivoMotion::of(nullptr).enabled());
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::settingsBox);
    }

    // ---- the report client ----------------------------------------------------------------

    void replyShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // the revenue read, or the failure message
        // The general sentence shown when a reply gives no usable message of its own.
        const QString generic = kivoStrings().somethingWentWrong();
        QTest::newRow("wrapped") << QByteArray(R"({"success":true,"data":{"totalRevenue":5000}})") << true << "5000";
        QTest::newRow("bare body") << QByteArray(R"({"totalRevenue":4000})") << true << "4000";
        // Only a real false counts as a failure. The text "false" does not, so with no data member
        // the whole body is taken as the report and 7 is read.
        QTest::newRow("success as text") << QByteArray(R"({"success":"false","totalRevenue":7})") << true << "7";
        // A refusal without a readable reason gets the fixed text "API Error", whether the error
        // member is null or absent.
        QTest::newRow("error null") << QByteArray(R"({"success":false,"error":null})") << false << "API Error";
        QTest::newRow("no error") << QByteArray(R"({"success":false})") << false << "API Error";
        QTest::newRow("error message") << QByteArray(R"({"success":false,"error":{"message":"Store closed"}})") << false
                                       << "Store closed";
        // A report has to be an object. A list, as the data or as the whole body, is a reply of
        // the wrong shape and gives the general sentence.
        QTest::newRow("data array") << QByteArray(R"({"success":true,"data":[1,2]})") << false << generic;
        QTest::newRow("body array") << QByteArray(R"([1,2])") << false << generic;
        QTest::newRow("message number") << QByteArray(R"({"success":false,"error":{"message":3}})") << false << generic;
    }
    void replyShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        ReportsHarness h;
        // The status is 200 in each row, so a failure comes from the body alone and not from the
        // HTTP layer.
        h.backend.failWith(kDaily, 200, body);
        const auto r = awaitTask(h.reports->getDailyReport(h.storeId, QStringLiteral("2026-03-07")));
        QCOMPARE(bool(r), ok);
        // An error with an empty message gets its sentence from the translations through
        // wording(); one with a message shows that message as it came. The rows expect either
        // kind.
        if (ok)
            QCOMPARE(QString::number(r->value(QStringLiteral("totalRevenue")).toInteger()), expected);
        else if (r.error().message.isEmpty())
            QCOMPARE(r.error().wording(kivoStrings()), expected);
        else
            QCOMPARE(r.error().message, expected);
    }

    void timeOutGivesTheTimeOutSentence()
    {
        ReportsHarness h;
        // The client gives up after 300 ms while the reply is held for 3000 ms, so the time-out
        // comes first by a wide margin and the test stays short.
        h.api->client().options().receiveTimeout = std::chrono::milliseconds(300);
        h.backend.delay(kMonthly, 3000, 1);
        const auto r = awaitTask(h.reports->getMonthlyReport(h.storeId, 2026, 3));
        QVERIFY(!r);
        QCOMPARE(r.error().kind, FailureKind::timeout);
        QCOMPARE(r.error().wording(kivoStrings()), kivoStrings().requestTimedOut());
        // A time-out must stay distinct from a refusal by the server, which would carry this text.
        QVERIFY(r.error().message != QStringLiteral("API Error"));
    }

    // The real routes answer with the store's figures; the query carries the day, or year and month.
    void queriesReachTheRealRoutes()
    {
        ReportsHarness h;
        const auto day = awaitTask(h.reports->getDailyReport(h.storeId, QStringLiteral("2026-03-07")));
        QVERIFY2(day, qPrintable(day ? QString() : day.error().toString()));
        QCOMPARE(day->value(QStringLiteral("totalRevenue")).toInteger(), 0);
        // Even a store without sales gets complete lists: 24 hours here, then 31 days for March
        // and 12 months for the year. The charts can therefore index them directly.
        QCOMPARE(day->value(QStringLiteral("salesByHour")).toArray().size(), 24);
        const auto month = awaitTask(h.reports->getMonthlyReport(h.storeId, 2026, 3));
        QVERIFY(month);
        QCOMPARE(month->value(QStringLiteral("dailyRevenue")).toArray().size(), 31);
        const auto year = awaitTask(h.reports->getYearlyReport(h.storeId, 2026));
        QVERIFY(year);
        QCOMPARE(year->value(QStringLiteral("monthlyRevenue")).toArray().size(), 12);

        QStringList seen;
        // The server keeps its requests in order of arrival. Those outside /reports/ are left out,
        // as they are not under test.
        for (const auto &req : h.backend.server().requests()) {
            if (req.path.startsWith(QStringLiteral("/reports/")))
                seen << req.path + QLatin1Char('?') + req.query.toString();
        }
        // The whole text of each query is compared, so the order of the parameters counts too. The
        // month goes out as 3, without a leading zero.
        QCOMPARE(seen, (QStringList{kDaily + "?storeId=" + h.storeId + "&date=2026-03-07",
                                    kMonthly + "?storeId=" + h.storeId + "&year=2026&month=3",
                                    kYearly + "?storeId=" + h.storeId + "&year=2026"}));
        // another store's reports are refused
        const auto other = awaitTask(h.reports->getDailyReport(QStringLiteral("not-my-store"), "2026-03-07"));
        // This request is made after the list above was read, so it does not disturb that
        // comparison.
        QVERIFY(!other);
    }

    // ---- the analytics state --------------------------------------------------------------

    void yearOverYear_data()
    {
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("growth");
        QTest::newRow("0/0") << qint64(0) << qint64(0) << qint64(0);
        // Growth from nothing has no percentage, so any revenue after a zero year is given as 100,
        // which also avoids dividing by zero.
        QTest::newRow("0/500") << qint64(0) << qint64(500) << qint64(100);
        QTest::newRow("1000/1500") << qint64(1000) << qint64(1500) << qint64(50);
        QTest::newRow("2000/1000") << qint64(2000) << qint64(1000) << qint64(-50);
        // From 3 to 5 is an increase of 66.67 percent, rounded to 67.
        QTest::newRow("3/5") << qint64(3) << qint64(5) << qint64(67);
        QTest::newRow("1000/0") << qint64(1000) << qint64(0) << qint64(-100);
        // From 8 to 1 is exactly -87.5 percent. The half is rounded away from zero, giving -88 and
        // not -87.
        QTest::newRow("8/1 rounds half away") << qint64(8) << qint64(1) << qint64(-88);
    }
    void yearOverYear()
    {
        QFETCH(qint64, previous);
        QFETCH(qint64, current);
        QFETCH(qint64, growth);
        QCOMPARE(AnalyticsCubit::yearOverYear(previous, current), growth);
    }

    void bestMonth_data()
    {
        QTest::addColumn<QList<qint64>>("months");
        QTest::addColumn<int>("best");
        // The result is a month number from 1 to 12, never 0: a year without revenue answers
        // January.
        QTest::newRow("no revenue") << QList<qint64>(12, 0) << 1;
        QList<qint64> tie(12, 0);
        // Index 2 is March and index 6 is July. With equal revenue the earlier month wins, so the
        // answer is 3.
        tie[2] = 900;
        tie[6] = 900;
        QTest::newRow("March and July tie") << tie << 3;
        QList<qint64> dec(12, 10);
        // December lies just above the other months, which checks that the last entry is compared
        // too and that index 11 becomes month 12.
        dec[11] = 11;
        QTest::newRow("December") << dec << 12;
    }
    void bestMonth()
    {
        QFETCH(QList<qint64>, months);
        QFETCH(int, best);
        QCOMPARE(AnalyticsCubit::bestMonth(months), best);
    }

    void emptyStoreChangesNothing()
    {
        ReportsHarness h;
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        // An empty id means that no store is chosen. The three calls must then leave the state as
        // it was, without even switching on a loading flag that nothing would switch off.
        const AnalyticsState before = cubit.state();
        awaitTask(cubit.loadReports(QString()));
        awaitTask(cubit.selectDay(QString(), QDate(2026, 3, 1)));
        awaitTask(cubit.selectMonth(QString(), 2026, 2));
        QCOMPARE(cubit.state(), before);
        QCOMPARE(h.backend.server().hits(kDaily), 0);
    }

    // Which server replies are believed, against what the device recorded.
    void plausibility_data()
    {
        QTest::addColumn<QJsonObject>("day");
        QTest::addColumn<QJsonObject>("month");
        QTest::addColumn<QJsonObject>("year");
        QTest::addColumn<bool>("localSaleToday");
        // The sale it describes is of 1000 on 2 March. A cost of 100 therefore makes the local
        // month a profit of 900, and 5000 makes it a loss of 4000.
        QTest::addColumn<qint64>("localMonthCost"); // cost of a sale earlier this month (-1: none)
        QTest::addColumn<bool>("offline");
        const QJsonObject zeroDay{{"totalRevenue", 0}, {"transactionCount", 0}};
        const QJsonObject month{{"totalRevenue", 9000}, {"totalProfit", 3000}};
        const QJsonObject year{{"totalRevenue", 20000}, {"totalProfit", 6000}};
        // The server reports an empty day although the device sold something, which suggests that
        // the sale has not arrived there yet. The local figures are used.
        QTest::newRow("0/0 day with a local sale") << zeroDay << month << year << true << qint64(-1) << true;
        // The same empty reply is believed when the device has no sale today either.
        QTest::newRow("0/0 day without a local sale") << zeroDay << month << year << false << qint64(-1) << false;
        // A month contains its days, so 5000 for the month cannot be right beside 8000 for one
        // day.
        QTest::newRow("month below its day")
            << QJsonObject{{"totalRevenue", 8000}, {"transactionCount", 2}} << QJsonObject{{"totalRevenue", 5000}}
            << year << false << qint64(-1) << true;
        // The same rule one level up: a year of 100 cannot contain a month of 9000.
        QTest::newRow("year below its month")
            << zeroDay << month << QJsonObject{{"totalRevenue", 100}} << false << qint64(-1) << true;
        // A loss for the month is doubted only if the device's own month shows a profit. The
        // second of these rows has a local loss too, and there the server is believed.
        const QJsonObject lossMonth{{"totalRevenue", 9000}, {"totalProfit", -100}};
        QTest::newRow("month loss, local month profitable")
            << zeroDay << lossMonth << year << false << qint64(100) << true;
        QTest::newRow("month loss, local month also a loss")
            << zeroDay << lossMonth << year << false << qint64(5000) << false;
        // The empty objects stand for reports without fields, which read as zero. A recorded sale
        // this year contradicts a zero year, even with a cost of 0.
        QTest::newRow("year 0 with local sales this year")
            << zeroDay << QJsonObject{} << QJsonObject{} << false << qint64(0) << true;
        QTest::newRow("year 0 without local sales")
            << zeroDay << QJsonObject{} << QJsonObject{} << false << qint64(-1) << false;
        // Text where a number belongs makes the reply unusable, and the state falls back to the
        // local figures as it does for a failed request.
        QTest::newRow("wrong type falls back")
            << QJsonObject{{"totalRevenue", "lots"}} << month << year << false << qint64(-1) << true;
    }
    void plausibility()
    {
        QFETCH(QJsonObject, day);
        QFETCH(QJsonObject, month);
        QFETCH(QJsonObject, year);
        QFETCH(bool, localSaleToday);
        QFETCH(qint64, localMonthCost);
        QFETCH(bool, offline);
        ReportsHarness h;
        // Revenue of 1500 at a cost of 1000, which gives the daily profit of 500 checked at the
        // end.
        if (localSaleToday)
            h.sale(QStringLiteral("s-today"), 1500, QDateTime(QDate(2026, 3, 11), QTime(9, 30)), 1000);
        if (localMonthCost >= 0)
            h.sale(QStringLiteral("s-month"), 1000, QDateTime(QDate(2026, 3, 2), QTime(10, 0)), localMonthCost);
        h.answer(kDaily, day);
        h.answer(kMonthly, month);
        h.answer(kYearly, year);
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        awaitTask(cubit.loadReports(h.storeId));
        const AnalyticsState &s = cubit.state();
        QVERIFY(!s.isLoading);
        // isOffline tells where the figures came from. Here the server did answer, so true means
        // that its answers were not believed.
        QCOMPARE(s.isOffline, offline);
        if (!offline) {
            // A month without a totalRevenue field reads as 0 on both sides, which covers the row
            // with empty reports.
            QCOMPARE(s.monthlyRevenue, qint64(month.value("totalRevenue").toInteger()));
            // Lists missing from an accepted report are replaced by zeros for the 24 hours and the
            // 12 months, so the charts still have something to index. The list of days is left
            // empty instead, and the best month falls back to 1.
            QCOMPARE(s.salesByHour, QList<qint64>(24, 0));
            QCOMPARE(s.monthlyRevenueBreakdown, QList<qint64>(12, 0));
            QCOMPARE(s.bestMonth, 1);
            QVERIFY(s.dailyRevenueBreakdown.isEmpty());
        } else if (localSaleToday) {
            QCOMPARE(s.dailyRevenue, qint64(1500));
            QCOMPARE(s.dailyProfit, qint64(500));
            QCOMPARE(s.dailyTransactions, qint64(1));
        }
    }

    // A failed daily report: the month and the year are still fetched, then every figure is local.
    void failedDayStillFetchesAllThenFallsBack()
    {
        ReportsHarness h;
        h.sale(QStringLiteral("s1"), 2000, QDateTime(QDate(2026, 3, 11), QTime(9, 15)), 500);
        h.backend.failWith(kDaily, 500, R"({"success":false,"error":{"message":"boom"}})");
        h.answer(kMonthly, {{"totalRevenue", 99999}});
        // The server's month and year are set far from the local 2000, so figures that mix the two
        // sources would show at once.
        h.answer(kYearly, {{"totalRevenue", 99999}});
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        awaitTask(cubit.loadReports(h.storeId));
        // One hit on each route: the failed day neither stops the other two requests nor is asked
        // again.
        QCOMPARE(h.backend.server().hits(kDaily), 1);
        QCOMPARE(h.backend.server().hits(kMonthly), 1);
        QCOMPARE(h.backend.server().hits(kYearly), 1);
        const AnalyticsState &s = cubit.state();
        QVERIFY(s.isOffline);
        QCOMPARE(s.monthlyRevenue, qint64(2000));
        QCOMPARE(s.yearlyRevenue, qint64(2000));
        // A sale at 9:15 belongs to the hour with index 9.
        QCOMPARE(s.salesByHour[9], qint64(2000));
        QCOMPARE(s.dailyRevenueBreakdown.size(), 31);
        // Days are counted from 0 in this list, so 11 March is at index 10.
        QCOMPARE(s.dailyRevenueBreakdown[10], qint64(2000));
    }

    // Local figures: each sale once, fully refunded sales left out, line costs from the line or
    // the active product, expenses by calendar period, top products cut to five.
    void localFigures()
    {
        ReportsHarness h;
        const QDate today(2026, 3, 11);
        LocalProductsCompanion product;
        product.id = QStringLiteral("p2");
        product.storeId = h.storeId;
        product.customName = QStringLiteral("Product p2");
        product.quantity = 10;
        product.sellingPrice = 100;
        // This cost is used for sale "b", whose line carries none: five pieces at 40 are 200.
        product.costPrice = 40;
        localProducts(*h.db).insert(product);
        h.sale(QStringLiteral("a"), 1000, QDateTime(today, QTime(10, 0)), 300);
        h.sale(QStringLiteral("b"), 500, QDateTime(today, QTime(11, 0)), 0, QStringLiteral("p2"), 5); // cost 40 each
        // This product is not in the table and its line has no cost, so the sale counts with its
        // full 700 as profit.
        h.sale(QStringLiteral("gone"), 700, QDateTime(today, QTime(12, 0)), 0, QStringLiteral("p-removed"));
        // a duplicate row of an uploaded sale, and a fully refunded sale
        LocalSalesCompanion dup;
        dup.id = QStringLiteral("srv-1");
        dup.storeId = h.storeId;
        dup.subtotal = 400;
        dup.grandTotal = 400;
        // The remote id links the two rows inserted here: they differ in their local id but stand
        // for one server sale, so March gains 400 and not 800.
        dup.remoteId = QStringLiteral("srv-1");
        dup.syncStatus = QStringLiteral("synced");
        dup.recordedAt = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
        localSales(*h.db).insert(dup);
        dup.id = QStringLiteral("mirror");
        localSales(*h.db).insert(dup);
        // At 9000 this sale would outweigh everything else, so a mistake in leaving it out would
        // show in the day, the month and the ranking.
        h.sale(QStringLiteral("refunded"), 9000, QDateTime(today, QTime(13, 0)));
        QVERIFY(h.db->sales().insertSaleRefund(9000, QStringLiteral("r1"), std::nullopt, QDateTime(today, QTime(14, 0)),
                                               false, QStringLiteral("refunded"), h.storeId));
        // Six more products with revenues from 100 to 105, in all 615. They take the month's
        // ranking beyond five entries so that the cut can be seen.
        for (int i = 0; i < 6; ++i)
            h.sale(QStringLiteral("m%1").arg(i), 100 + i, QDateTime(QDate(2026, 3, 5), QTime(9, 0)), 0,
                   QStringLiteral("q%1").arg(i));
        h.sale(QStringLiteral("last-year"), 2000, QDateTime(QDate(2025, 7, 1), QTime(9, 0)));
        // One minute before midnight on the last day of January: the sale must count in January
        // and in the year, but not in any March figure.
        h.sale(QStringLiteral("jan"), 100, QDateTime(QDate(2026, 1, 31), QTime(23, 59)));
        LocalExpensesCompanion e;
        e.id = QStringLiteral("e1");
        e.storeId = h.storeId;
        e.category = QStringLiteral("rent");
        e.amount = 250;
        e.expenseDate = QDateTime(today, QTime(8, 0));
        localExpenses(*h.db).insert(e);
        e.id = QStringLiteral("e2");
        e.amount = 1000;
        // An expense of an earlier month belongs to the year only, hence 250 for March and 1250
        // for the year.
        e.expenseDate = QDateTime(QDate(2026, 2, 10), QTime(8, 0));
        localExpenses(*h.db).insert(e);

        // The lost daily reply forces the local calculation.
        h.backend.drop(kDaily);
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        awaitTask(cubit.loadReports(h.storeId));
        const AnalyticsState &s = cubit.state();
        QVERIFY(s.isOffline);
        // Sales "a", "b" and "gone": 1000 + 500 + 700. The refunded sale is absent from the
        // revenue and from the three transactions.
        QCOMPARE(s.dailyRevenue, qint64(2200));
        QCOMPARE(s.dailyTransactions, qint64(3));
        // 300 is the cost on the line of "a", 200 comes from the product of "b", and "gone" adds
        // no cost.
        QCOMPARE(s.dailyProfit, qint64(2200 - 300 - 200));
        QCOMPARE(s.dailyExpenses, qint64(250));
        // The fully refunded sale is already left out, so its refund is not shown here as well;
        // otherwise it would count against the day twice.
        QCOMPARE(s.dailyRefunds, qint64(0));
        // 2200 from today, 400 from the sale stored twice and 615 from the six small ones make
        // 3215.
        const qint64 march = 2200 + 400 + (100 + 101 + 102 + 103 + 104 + 105);
        QCOMPARE(s.monthlyRevenue, march);
        QCOMPARE(s.monthlyExpenses, qint64(250));
        QCOMPARE(s.monthlyNetProfit, s.monthlyProfit - 250);
        QCOMPARE(s.monthlyTopProducts.size(), 5);
        // The ranking follows revenue and not pieces: p1 sold one piece for 1000 and stands before
        // p2, which sold five for 500.
        QCOMPARE(s.monthlyTopProducts.first().value("name").toString(), QStringLiteral("Product p1"));
        QCOMPARE(s.dailyTopProducts.size(), 3);
        // January's 100 is added to March. The sale of 2025 stays out and serves only as the base
        // for the comparison.
        QCOMPARE(s.yearlyRevenue, march + 100);
        QCOMPARE(s.yearlyExpenses, qint64(1250));
        QCOMPARE(s.monthlyRevenueBreakdown[0], qint64(100));
        QCOMPARE(s.bestMonth, 3);
        // From 2000 to 3315 is an increase of 65.75 percent, so the value is 66.
        QCOMPARE(s.yearOverYear, AnalyticsCubit::yearOverYear(2000, march + 100));
    }

    // The per-day list has the month's calendar days.
    void daysOfTheMonth_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("days");
        // 2028 is a leap year, so February has 29 entries.
        QTest::newRow("February 2028") << QDate(2028, 2, 10) << QByteArray("Africa/Douala") << 29;
        QTest::newRow("January") << QDate(2026, 1, 10) << QByteArray("Africa/Douala") << 31;
        // In this zone the month is one hour short of 31 full days. A length worked out from
        // elapsed hours and rounded down would give 30, whereas the calendar gives 31.
        QTest::newRow("March with a clock change") << QDate(2026, 3, 20) << QByteArray("Europe/Paris") << 31;
        QTest::newRow("October with a clock change") << QDate(2026, 10, 30) << QByteArray("Europe/Paris") << 31;
    }
    void daysOfTheMonth()
    {
        QFETCH(QDate, today);
        QFETCH(QByteArray, zone);
        QFETCH(int, days);
        // The time zone belongs to the whole process, so it is saved to be put back before the
        // checks.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library reads TZ again only when told to. The harness is built afterwards, so its
        // dates are made in the zone under test.
        tzset();
        ReportsHarness h;
        h.now = QDateTime(today, QTime(12, 0));
        const QDate last(today.year(), today.month(), today.daysInMonth());
        // Half an hour before the month ends, this sale must fall into the last entry. An error of
        // one hour or one day would move it or drop it.
        h.sale(QStringLiteral("last"), 300, QDateTime(last, QTime(23, 30)));
        h.backend.drop(kDaily);
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        awaitTask(cubit.loadReports(h.storeId));
        // The zone is restored before the comparisons, because a failing QCOMPARE leaves the
        // function at once and the following tests would run in the wrong zone.
        if (saved.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        QCOMPARE(cubit.state().dailyRevenueBreakdown.size(), days);
        QCOMPARE(cubit.state().dailyRevenueBreakdown.last(), qint64(300));
    }

    // Picks: a day the server answers shows its figures while the state stays local; a failed day
    // keeps the earlier figures; a full load clears the picks.
    void picksAfterLocalFigures()
    {
        ReportsHarness h;
        h.sale(QStringLiteral("s1"), 1200, QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
        // Only the first daily request is dropped, so the load falls back to local figures and the
        // next request can reach the server.
        h.backend.drop(kDaily, 1);
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        awaitTask(cubit.loadReports(h.storeId));
        QVERIFY(cubit.state().isOffline);
        h.answer(kDaily, {{"totalRevenue", 4400}, {"transactionCount", 3}, {"totalRefunds", 100}, {"refundCount", 1}});
        awaitTask(cubit.selectDay(h.storeId, QDate(2026, 3, 10)));
        QCOMPARE(cubit.state().dailyRevenue, qint64(4400));
        QCOMPARE(cubit.state().dailyRefundCount, qint64(1));
        // The flag describes the last full load. One picked day answered by the server does not
        // make the other figures come from there.
        QVERIFY(cubit.state().isOffline);
        QVERIFY(!cubit.state().isDayLoading);
        QCOMPARE(cubit.state().selectedDay, QDate(2026, 3, 10));
        QVERIFY(h.backend.server().requests().last().query.toString().contains("date=2026-03-10"));

        h.backend.failWith(kDaily, 503, R"({"success":false})");
        awaitTask(cubit.selectDay(h.storeId, QDate(2026, 3, 9)));
        // The selection moves to the day asked for although its report failed, while the figures
        // remain those of the last day that answered.
        QCOMPARE(cubit.state().dailyRevenue, qint64(4400));
        QCOMPARE(cubit.state().selectedDay, QDate(2026, 3, 9));
        // The loading flag must also end on failure, or the day would appear to load for ever.
        QVERIFY(!cubit.state().isDayLoading);

        h.answer(kMonthly, {{"totalRevenue", 777}, {"dailyRevenue", QJsonArray{1, 2.9, 3}}});
        awaitTask(cubit.selectMonth(h.storeId, 2026, 2));
        QCOMPARE(cubit.state().monthlyRevenue, qint64(777));
        // Fractions in a list are cut and not rounded: 2.9 becomes 2.
        QCOMPARE(cubit.state().dailyRevenueBreakdown, (QList<qint64>{1, 2, 3}));
        // A chosen month is stored as the date of its first day.
        QCOMPARE(cubit.state().selectedMonth, QDate(2026, 2, 1));
        QVERIFY(!cubit.state().isMonthLoading);

        // A revenue of the wrong type counts as a failed report: loading ends and the earlier 777
        // stays.
        h.answer(kMonthly, {{"totalRevenue", "bad"}});
        awaitTask(cubit.selectMonth(h.storeId, 2026, 1));
        QVERIFY(!cubit.state().isMonthLoading);
        QCOMPARE(cubit.state().monthlyRevenue, qint64(777));

        awaitTask(cubit.loadReports(h.storeId));
        QVERIFY(!cubit.state().selectedDay);
        QVERIFY(!cubit.state().selectedMonth);
    }

    // Server top products are kept whole; a closed holder emits nothing more.
    void serverListsAndClose()
    {
        ReportsHarness h;
        QJsonArray top;
        // Seven entries, two more than the local ranking would keep. The extra member "x" checks
        // that entries pass through with fields the client does not know.
        for (int i = 0; i < 7; ++i)
            top.append(QJsonObject{{"name", QStringLiteral("P%1").arg(i)}, {"quantity", 1}, {"revenue", 10}, {"x", i}});
        h.answer(kDaily, {{"totalRevenue", 10}, {"transactionCount", 1}, {"topProducts", top}});
        h.answer(kMonthly, {{"totalRevenue", 10}});
        // The server's own best month and growth are taken over instead of being worked out again.
        // The growth is cut towards zero, so -12.7 becomes -12.
        h.answer(kYearly, {{"totalRevenue", 10}, {"bestMonth", 4}, {"yearOverYear", -12.7}});
        AnalyticsCubit cubit(localDataOf(h.db), h.reports);
        awaitTask(cubit.loadReports(h.storeId));
        QVERIFY(!cubit.state().isOffline);
        QCOMPARE(cubit.state().dailyTopProducts.size(), 7);
        QCOMPARE(cubit.state().dailyTopProducts[6].value("x").toInt(), 6);
        QCOMPARE(cubit.state().bestMonth, 4);
        QCOMPARE(cubit.state().yearOverYear, qint64(-12));

        const AnalyticsState before = cubit.state();
        // The delay leaves time to close the cubit while the request is still under way.
        h.backend.delay(kDaily, 300, 1);
        // The task starts at the call and runs to its first wait, so the chosen day and the
        // loading flag are set before close().
        auto running = cubit.selectDay(h.storeId, QDate(2026, 3, 1));
        cubit.close();
        // Waiting for the end makes sure that the late reply has arrived and been ignored before
        // the state is checked.
        awaitTask(std::move(running));
        QCOMPARE(cubit.state().selectedDay, QDate(2026, 3, 1)); // emitted before the close
        // The flag stays on because switching it off would itself be a new state, which a closed
        // cubit does not emit.
        QVERIFY(cubit.state().isDayLoading);
        QCOMPARE(cubit.state().dailyRevenue, before.dailyRevenue);
    }

    // ---- the analytics screen -------------------------------------------------------------

    // Local figures show the note; the day selector stops at today; the takings by method put
    // cash (an empty method counts as cash) first at 75 %; the year's chart marks its best month;
    // each tab is saved in English and French.
    void analyticsScreen_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    void analyticsScreen()
    {
        QFETCH(bool, french);
        QVERIFY(KivoMotion::of(nullptr).enabled());
        ReportsHarness h;
        const QDate today(2026, 3, 11);
        // The day's takings are 4000 and 2000 in cash, the second with an empty method, and 2000
        // by mobile money: 6000 of 8000 is the share of 0.75 checked below.
        h.sale(QStringLiteral("c1"), 4000, QDateTime(today, QTime(9, 0)), 1000);
        h.sale(QStringLiteral("c2"), 2000, QDateTime(today, QTime(10, 0)), 500, QStringLiteral("p2"), 2, QString());
        h.sale(QStringLiteral("o1"), 2000, QDateTime(today, QTime(16, 0)), 0, QStringLiteral("p3"), 1,
               paymentMethodId(PaymentMethod::momoOrange));
        // Gives January a smaller bar than March, so the year's chart has two months to tell
        // apart.
        h.sale(QStringLiteral("jan"), 500, QDateTime(QDate(2026, 1, 20), QTime(12, 0)));
        // The failed daily report makes the screen work from local figures.
        h.backend.failWith(kDaily, 502, R"({"success":false})");
        h.openWindow(french);
        AnalyticsScreen *screen = h.open<AnalyticsScreen>(QStringLiteral("/analytics"));
        QVERIFY(screen);
        // The placeholder stands until the load has ended. The state and the labels below have
        // their final values only after that.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isShowingPlaceholder(), 10000);
        QVERIFY(screen->cubit().state().isOffline);
        QVERIFY(screen->localNotice()->isVisible());
        QCOMPARE(screen->localNotice()->text(),
                 french ? QStringLiteral("Données locales affichées, peuvent différer de l'activité serveur récente.")
                        : QStringLiteral("Showing local data, may differ from the latest server activity."));
        QCOMPARE(screen->tabBar()->tabText(0),
                 french ? QStringLiteral("Rapport journalier") : QStringLiteral("Daily Report"));
        QCOMPARE(screen->dayLabel()->text(), french ? QStringLiteral("Aujourd'hui") : QStringLiteral("Today"));
        // The day shown is today, and there is no later one to go to.
        QVERIFY(!screen->nextDayButton()->isEnabled());
        QVERIFY(screen->previousDayButton()->isEnabled());
        // The day's arrows are chevrons, drawn as icons: not the desktop style's framed buttons
        // holding a "‹" glyph.
        for (QToolButton *arrow : {screen->previousDayButton(), screen->nextDayButton()}) {
            QVERIFY(!arrow->icon().isNull());
            QCOMPARE(arrow->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }

        const QList<MoneyByMethodCard::Row> rows = screen->moneyByMethod()->rows();
        // Three sales but two rows: the sale without a method is merged into the cash row.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].methodId, paymentMethodId(PaymentMethod::cash));
        QCOMPARE(rows[0].amount, qint64(6000));
        QCOMPARE(rows[0].share, 0.75);
        QCOMPARE(rows[1].methodId, paymentMethodId(PaymentMethod::momoOrange));
        QCOMPARE(rows[1].share, 0.25);
        QVERIFY(screen->moneyByMethod()->findChild<QWidget *>(QStringLiteral("methodRow_cash")));
        auto *revenue = screen->page(0)->findChild<QWidget *>(QStringLiteral("kpi_dailyRevenue"));
        QVERIFY(revenue);
        // Only the digit 8 of the 8000 is looked for, which does not depend on how either language
        // groups the thousands.
        QVERIFY(revenue->findChild<QLabel *>(QStringLiteral("value"))->text().contains(QStringLiteral("8")));
        QVERIFY(screen->page(0)->findChild<QChartView *>(QStringLiteral("hourlyChart")));
        const QString lang = french ? QStringLiteral("fr") : QStringLiteral("en");
        QVERIFY(h.shot(QStringLiteral("analytics-daily-") + lang));

        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, {}, screen->tabBar()->tabRect(1).center());
        QCOMPARE(screen->currentTab(), 1);
        // The current month is shown first, so the way forward is closed here as well.
        QVERIFY(!screen->nextMonthButton()->isEnabled());
        QVERIFY(screen->page(1)->findChild<QChartView *>(QStringLiteral("dailyChart")));
        QVERIFY(h.shot(QStringLiteral("analytics-monthly-") + lang));

        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, {}, screen->tabBar()->tabRect(2).center());
        QCOMPARE(screen->currentTab(), 2);
        auto *yearly = screen->page(2)->findChild<QChartView *>(QStringLiteral("monthlyChart"));
        QVERIFY(yearly);
        auto *series = qobject_cast<QBarSeries *>(yearly->chart()->series().first());
        QVERIFY(series);
        QBarSet *bars = series->barSets().first();
        QCOMPARE(screen->cubit().state().bestMonth, 3);
        // The best month is numbered from 1 and the bars from 0, so March is bar 2. Selection is
        // what gives the bar its own colour.
        QVERIFY(bars->isBarSelected(2));
        QVERIFY(!bars->isBarSelected(0));
        QCOMPARE(bars->selectedColor(), QColor::fromRgba(KivoColors::success));
        QCOMPARE(bars->color(), QColor::fromRgba(KivoColors::accent));
        // the months under the bars are written in the language shown
        auto *months = qobject_cast<QBarCategoryAxis *>(yearly->chart()->axes(Qt::Horizontal).first());
        QVERIFY(months);
        // The first label shows the short form of each language and the fifth shows May, which has
        // no abbreviation in either one.
        QCOMPARE(months->categories().first(), french ? QStringLiteral("janv.") : QStringLiteral("Jan"));
        QCOMPARE(months->categories().at(4), french ? QStringLiteral("mai") : QStringLiteral("May"));
        QVERIFY(h.shot(QStringLiteral("analytics-yearly-") + lang));

        // the previous day: the server's report of that day, the state still local
        h.answer(kDaily, {{"totalRevenue", 3300}, {"transactionCount", 2}, {"totalRefunds", 300}, {"refundCount", 2}});
        // The arrows of the day selector are on the first tab, so it is brought back before the
        // click.
        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, {}, screen->tabBar()->tabRect(0).center());
        QTest::mouseClick(screen->previousDayButton(), Qt::LeftButton);
        // The click starts a request, so the figures are polled until the reply is in the state.
        QTRY_COMPARE(screen->cubit().state().dailyRevenue, qint64(3300));
        QTRY_VERIFY(screen->nextDayButton()->isEnabled());
        QVERIFY(screen->cubit().state().isOffline);
        auto *refunds = screen->page(0)->findChild<QWidget *>(QStringLiteral("kpi_dailyRefunds"));
        QVERIFY(refunds);
        // A count of two must give the plural form in both languages.
        QCOMPARE(refunds->findChild<QLabel *>(QStringLiteral("subtitle"))->text(),
                 french ? QStringLiteral("2 remboursements") : QStringLiteral("2 refunds"));

        // a bar of the year's chart opens that month on the monthly tab; a future month does nothing
        screen->openMonthOfYear(5);
        // The index counts from 0, so 5 is June 2026, which lies after the current March. Neither
        // the tab nor the chosen month may change.
        QCOMPARE(screen->currentTab(), 0);
        QVERIFY(!screen->cubit().state().selectedMonth);
        h.answer(kMonthly, {{"totalRevenue", 500}, {"dailyRevenue", QJsonArray{0, 500}}});
        screen->openMonthOfYear(0);
        // The tab changes at once, while the month's report is still on its way; the chosen month
        // is therefore polled.
        QCOMPARE(screen->currentTab(), 1);
        QTRY_COMPARE(screen->cubit().state().selectedMonth, std::optional<QDate>(QDate(2026, 1, 1)));
        QTRY_VERIFY(screen->nextMonthButton()->isEnabled());
    }

    // The month selector asks for a month of a year, not for a day: the year with its chevrons
    // (back to January five years ago, on to the current year), then the twelve months, the
    // ones after the current month not offered.
    void theMonthPickerAsksForAMonthAndAYear_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("january");
        QTest::newRow("en") << false << QStringLiteral("Jan");
        QTest::newRow("fr") << true << QStringLiteral("janv.");
    }
    void theMonthPickerAsksForAMonthAndAYear()
    {
        QFETCH(bool, french);
        QFETCH(QString, january);
        ReportsHarness h;
        h.openWindow(french);
        AnalyticsScreen *screen = h.open<AnalyticsScreen>(QStringLiteral("/analytics"));
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isShowingPlaceholder(), 10000);
        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, {}, screen->tabBar()->tabRect(1).center());
        QCOMPARE(screen->currentTab(), 1);
        auto *label = screen->page(1)->findChild<QWidget *>(QStringLiteral("monthPicker"));
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        KivoSheetContent *sheet = nullptr;
        // The sheet appears some time after the click, so the search is repeated until it finds
        // one. Visibility is awaited separately because the object exists before it is shown.
        QTRY_VERIFY((sheet = h.window->findChild<KivoSheetContent *>(QStringLiteral("monthPickerSheet"))));
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(!sheet->findChild<QCalendarWidget *>());
        auto *year = sheet->findChild<QLabel *>(QStringLiteral("pickerYear"));
        auto *previous = sheet->findChild<QToolButton *>(QStringLiteral("pickerPreviousYear"));
        auto *next = sheet->findChild<QToolButton *>(QStringLiteral("pickerNextYear"));
        QVERIFY(year && previous && next);
        // The button is searched for by name at each call, so no pointer is kept from one year to
        // the next.
        auto month = [sheet](int m) {
            return sheet->findChild<QPushButton *>(QStringLiteral("pickerMonth_%1").arg(m));
        };
        // Lists the months that can be clicked. A missing button counts as not offered, so the
        // same comparison catches both cases.
        auto offered = [&month] {
            QList<int> open;
            for (int m = 1; m <= 12; ++m)
                if (month(m) && month(m)->isEnabled())
                    open << m;
            return open;
        };
        // Today is 11 March 2026: this year offers January to March, March being the shown one.
        QCOMPARE(year->text(), QStringLiteral("2026"));
        QCOMPARE(month(1)->text(), january);
        QCOMPARE(offered(), (QList<int>{1, 2, 3}));
        QVERIFY(month(3)->isChecked());
        // 2026 is the current year, so the chevron to the next one is disabled from the start.
        QVERIFY(!next->isEnabled());
        QVERIFY(h.shot(QStringLiteral("analytics-month-picker-") + (french ? "fr" : "en")));
        // Back to 2021 and no further.
        for (int y = 2025; y >= 2021; --y) {
            // The chevron has to work five times, from 2026 down to 2021. It is checked before
            // each click, since a click on a disabled button would do nothing.
            QVERIFY(previous->isEnabled());
            QTest::mouseClick(previous, Qt::LeftButton);
            QCOMPARE(year->text(), QString::number(y));
            // A past year offers its twelve months, 2021 included.
            QCOMPARE(offered().size(), 12);
            // The mark belongs to March 2026 and not to March of whichever year is displayed.
            QVERIFY(!month(3)->isChecked());
        }
        QVERIFY(!previous->isEnabled());
        // Four steps forward lead from 2021 to 2025, a past year in which July can be chosen.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(year->text(), QStringLiteral("2025"));
        h.answer(kMonthly, {{"totalRevenue", 700}, {"dailyRevenue", QJsonArray{0, 700}}});
        QTest::mouseClick(month(7), Qt::LeftButton);
        QTRY_COMPARE(screen->cubit().state().selectedMonth, std::optional<QDate>(QDate(2025, 7, 1)));
        // Choosing a month also closes the sheet. It is gone from the window and not just hidden.
        QTRY_VERIFY(!h.window->findChild<KivoSheetContent *>(QStringLiteral("monthPickerSheet")));
        // July 2025 lies before the current month, so the way forward opens again.
        QTRY_VERIFY(screen->nextMonthButton()->isEnabled());
    }

    // ---- the expenses screen --------------------------------------------------------------

    void expensesScreen()
    {
        ReportsHarness h;
        h.openWindow();
        ExpensesScreen *screen = h.open<ExpensesScreen>(QStringLiteral("/expenses"));
        QVERIFY(screen);
        // The screen learns its store from the session, which may come after it has been shown.
        QTRY_COMPARE(screen->storeId(), h.storeId);
        QVERIFY(screen->addButton()->isEnabled());
        QTRY_VERIFY(screen->emptyState()->isVisible());
        QCOMPARE(screen->emptyState()->titleLabel()->text(), QStringLiteral("No expenses recorded"));
        QCOMPARE(screen->emptyState()->subtitleLabel()->text(), QStringLiteral("Track your business expenses here."));
        // An empty book shows no total, rather than a total of zero.
        QVERIFY(!screen->monthTotal()->isVisible());
        QVERIFY(h.shot(QStringLiteral("expenses-empty-en")));

        QTest::mouseClick(screen->addButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->sheet());
        KivoSheetContent *sheet = screen->sheet();
        auto *amount = sheet->findChild<QLineEdit *>(QStringLiteral("amount"));
        QVERIFY(amount);
        // Zero is a number but not an amount that can be saved. The sheet stays open after the
        // refusal, which is why the same field is cleared and used again.
        QTest::keyClicks(amount, QStringLiteral("0"));
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QCOMPARE(h.takeSnack(), QStringLiteral("Please enter a valid amount"));
        QVERIFY(h.db->jobService().getExpensesForStore(h.storeId).isEmpty());
        amount->clear();
        // The comma here separates thousands, so 1500 is saved.
        QTest::keyClicks(amount, QStringLiteral("1,500"));
        auto *chip = sheet->findChild<KivoFilterChip *>(QStringLiteral("chip_transport"));
        // While the sheet is still moving, a click aimed at the chip could land beside it.
        QVERIFY(waitAtRest(h.window.get())); // the sheet has risen
        QTRY_VERIFY(chip->isVisible());
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_VERIFY(chip->isSelected());
        // Choosing one category clears the others; rent is looked at as an example.
        QVERIFY(!sheet->findChild<KivoFilterChip *>(QStringLiteral("chip_rent"))->isSelected());
        QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("description")), QStringLiteral("Taxi"));
        QVERIFY(h.shot(QStringLiteral("expenses-sheet-en")));
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        QTRY_VERIFY(!screen->emptyState()->isVisible());
        QVERIFY(screen->monthTotal()->isVisible());
        const LocalExpense saved = h.db->jobService().getExpensesForStore(h.storeId).first();
        QCOMPARE(saved.amount, qint64(1500));
        QCOMPARE(saved.category, QStringLiteral("transport"));
        // The expected text comes from kivoMoney(), so the check follows the app's money format
        // instead of fixing one here.
        QVERIFY(screen->monthTotal()->text().contains(kivoMoney(1500)));
        // The day in full, and the cloud-off mark until the upload.
        const QStringList texts = cardRowTexts(screen->list()).first();
        QVERIFY2(texts.contains(QStringLiteral("Mar 11, 2026")), qPrintable(texts.join(QLatin1Char('|'))));
        // The harness uploads nothing, so the expense is still waiting and the row must say so.
        QVERIFY(screen->listModel()->rowAt(0).notSynced);
        QVERIFY(h.shot(QStringLiteral("expenses-list-en")));

        // delete from the edit sheet: the queued creation goes, nothing is queued
        QTRY_VERIFY(!screen->sheet());
        // A tap on the row opens the same kind of sheet, now with a delete button.
        clickCardRow(screen->list(), 0);
        QTRY_VERIFY(screen->sheet());
        QTest::mouseClick(screen->sheet()->findChild<QPushButton *>(QStringLiteral("deleteExpense")), Qt::LeftButton);
        KivoConfirmDialog *dialog = nullptr;
        // The dialog hangs in the window and not inside the sheet, so the search starts at the
        // window and waits until it can be seen.
        QTRY_VERIFY((dialog = screen->window()->findChild<KivoConfirmDialog *>()) != nullptr && dialog->isVisible());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QCOMPARE(h.takeSnack(), QStringLiteral("Expense deleted"));
        QTRY_COMPARE(cardRowCount(screen->list()), 0);
        // The server never heard of this expense. Its waiting creation is withdrawn, and a delete
        // request would have nothing to refer to.
        QVERIFY(syncQueue(*h.db).select().isEmpty());

        // The empty state's own button opens the add sheet too.
        QTRY_VERIFY(!screen->sheet());
        QTRY_VERIFY(screen->emptyState()->isVisible());
        QTest::mouseClick(screen->emptyState()->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->sheet());
    }

    // A long book is one list drawn row by row: two thousand expenses add no widget to the
    // screen, show newest first, and the last of them still opens when tapped.
    // The add button floats at the foot of the content, on its right, as the other pages' add
    // buttons do: in the empty book too (beside the empty state's own), and after a resize.
    void theAddButtonFloatsAtTheContentsFoot()
    {
        ReportsHarness h;
        h.openWindow();
        ExpensesScreen *screen = h.open<ExpensesScreen>(QStringLiteral("/expenses"));
        QVERIFY(screen);
        auto *add = screen->findChild<KivoButton *>(QStringLiteral("addExpense"));
        QVERIFY(add);
        // The second width is reached by resizing the open window, so the position must be worked
        // out again and not just once at the start.
        for (const int width : {1100, 1600}) {
            h.window->resize(width, 800);
            QTRY_VERIFY(add->isVisible() && add->isEnabled());
            // The margin is 24 pixels on both sides. QRect::bottom() names the last row inside the
            // rectangle, one less than the height suggests: on a screen 800 high the button ends
            // at row 775.
            const auto placed = [screen, add] {
                const QRect content = KivoPage::contentRect(screen);
                return add->geometry().right() == content.right() - 24 &&
                       add->geometry().bottom() == screen->height() - 24 - 1;
            };
            // Layout follows a resize only later, so the position is polled.
            QTRY_VERIFY(placed());
            QVERIFY(add->width() < KivoPage::contentRect(screen).width() / 2);
            // As a direct child of the screen, the button has its geometry in the screen's
            // coordinates, which is what the comparison with the content's rectangle needs.
            QCOMPARE(add->parentWidget(), screen);
        }
        QVERIFY(waitAtRest(h.window.get()));
        h.window->grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots/expenses-empty.png")));
    }

    void aLongBookAddsNoWidgets()
    {
        ReportsHarness h;
        // Expense i is i minutes older and i dearer than the first, so the order of the rows and
        // their amounts follow from the index. The oldest is about 33 hours back and still in
        // March, so the month's total covers the whole book.
        const auto expense = [&h](int i) {
            LocalExpensesCompanion e;
            e.id = QStringLiteral("exp_long_%1").arg(i);
            e.storeId = h.storeId;
            e.category = i % 2 ? QStringLiteral("transport") : QStringLiteral("rent");
            e.description = QStringLiteral("Expense %1").arg(i);
            e.amount = qint64(100 + i);
            e.expenseDate = h.now.addSecs(-60 * i);
            e.remoteId = QStringLiteral("srv-%1").arg(i);
            e.syncStatus = QStringLiteral("synced");
            return e;
        };
        // One expense is stored before the widgets are counted, so the count already includes what
        // a filled list needs.
        h.db->jobService().insertExpense(expense(0));
        h.openWindow();
        ExpensesScreen *screen = h.open<ExpensesScreen>(QStringLiteral("/expenses"));
        QVERIFY(screen);
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        QVERIFY(waitAtRest(h.window.get()));
        const qsizetype widgets = screen->findChildren<QWidget *>().size();

        constexpr int kMany = 2000;
        // One transaction joins the 1,999 inserts, which avoids a separate commit for each row.
        h.db->transaction([&] {
            for (int i = 1; i < kMany; ++i)
                h.db->jobService().insertExpense(expense(i));
        });
        QTRY_COMPARE(cardRowCount(screen->list()), kMany);
        QVERIFY(waitAtRest(h.window.get()));
        // The cards are painted by one view. If each row had a widget, this count would rise with
        // the book.
        QCOMPARE(screen->findChildren<QWidget *>().size(), widgets);
        const QList<QStringList> texts = cardRowTexts(screen->list());
        // Index 0 is even, so it is a rent expense, and the newest one stands first.
        QCOMPARE(texts.first(), (QStringList{QStringLiteral("Rent"), QStringLiteral("Expense 0"),
                                             QStringLiteral("Mar 11, 2026"), kivoMoney(100)}));
        // The last row is the oldest, with index 1999 and an amount of 2099.
        QCOMPARE(texts.last().last(), kivoMoney(100 + kMany - 1));
        // 2000 times 100, plus the sum of 0 to 1999: 200,000 + 1,999,000 = 2,199,000.
        QVERIFY(screen->monthTotal()->text().contains(kivoMoney(kMany * 100 + kMany * (kMany - 1) / 2)));
        QVERIFY(h.shot(QStringLiteral("expenses-long-en")));

        // The page scrolls to the last card; a tap on it edits that expense.
        auto *area = screen->findChild<QScrollArea *>(QStringLiteral("expensesList"));
        QVERIFY(area);
        // ensureVisible() expects coordinates of the scrolled content, so the card's centre is
        // converted from those of the list.
        const QPoint last =
            screen->list()->viewport()->mapTo(area->widget(), screen->list()->cardRect(kMany - 1).center());
        area->ensureVisible(last.x(), last.y());
        // The tap needs a point that is really on screen; the list has its full height inside the
        // scroll area, so a valid card position alone does not show that.
        QTRY_VERIFY(screen->list()->viewport()->visibleRegion().contains(screen->list()->cardRect(kMany - 1).center()));
        clickCardRow(screen->list(), kMany - 1);
        QTRY_VERIFY(screen->sheet());
        QCOMPARE(screen->sheet()->findChild<QLineEdit *>(QStringLiteral("amount"))->text(),
                 QString::number(100 + kMany - 1));
    }

    // The book is the current store's: a change of store shows the other store's expenses, and
    // without a store nothing can be added.
    void theExpensesFollowTheCurrentStore()
    {
        ReportsHarness h;
        // One book serves both stores: each save names its store, and the screen picks the rows by
        // the session's current store.
        auto book = std::make_shared<ExpenseBook>(h.db, [] {});
        QCOMPARE(book->save(QStringLiteral("store-a"), QStringLiteral("1500"), QStringLiteral("transport"),
                            QStringLiteral("Taxi"), std::nullopt),
                 ExpenseBook::SaveResult::Created);
        h.now = h.now.addSecs(60); // each expense's id is its time
        QCOMPARE(book->save(QStringLiteral("store-b"), QStringLiteral("700"), QStringLiteral("rent"),
                            QStringLiteral("Loyer"), std::nullopt),
                 ExpenseBook::SaveResult::Created);
        h.now = h.now.addSecs(60); // each expense's id is its time
        QCOMPARE(book->save(QStringLiteral("store-b"), QStringLiteral("300"), QStringLiteral("rent"),
                            QStringLiteral("Eau"), std::nullopt),
                 ExpenseBook::SaveResult::Created);
        // The session is made directly and not through the store bloc, so the test can change the
        // store at will.
        const std::shared_ptr<Session> session = sessionInStore(QStringLiteral("store-a"));
        // Declared after the book and the session, the window is destroyed before them, and the
        // screen with it.
        QWidget window;
        window.resize(900, 700);
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new ExpensesScreen({book, session}, &window);
        layout->addWidget(screen);
        window.show();
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        QVERIFY(screen->monthTotal()->text().contains(kivoMoney(1500)));

        StoreModel other;
        other.id = QStringLiteral("store-b");
        switchStore(*session, other);
        // The id changes within the call itself, while the rows follow later and are polled.
        QCOMPARE(screen->storeId(), QStringLiteral("store-b"));
        QTRY_COMPARE(cardRowCount(screen->list()), 2);
        // 700 and 300 of store-b; the 1500 of store-a must no longer be included.
        QVERIFY(screen->monthTotal()->text().contains(kivoMoney(1000)));
        QVERIFY(screen->addButton()->isEnabled());

        switchStore(*session, std::nullopt);
        // Without a store the id is empty, the list is cleared and the add button is switched off,
        // so no expense can be saved without an owner store.
        QCOMPARE(screen->storeId(), QString());
        QTRY_COMPARE(cardRowCount(screen->list()), 0);
        QVERIFY(!screen->addButton()->isEnabled());
    }

    // ---- the expenses book ----------------------------------------------------------------

    void amounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("saved"); // 0: refused
        // A point or a comma followed by three digits separates thousands, in either style of
        // writing.
        QTest::newRow("1.500") << "1.500" << qint64(1500);
        QTest::newRow("1,500") << "1,500" << qint64(1500);
        // Followed by one digit, the comma marks a decimal: 12.5 is rounded up to 13, as amounts
        // are whole numbers.
        QTest::newRow("12,5") << "12,5" << qint64(13);
        QTest::newRow("0") << "0" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("letters") << "abc" << qint64(0);
    }
    void amounts()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, saved);
        ReportsHarness h;
        ExpenseBook book(h.db, [&h] { ++h.synced; });
        const auto result = book.save(h.storeId, typed, QStringLiteral("rent"), QStringLiteral("  "), std::nullopt);
        const QList<LocalExpense> rows = h.db->jobService().getExpensesForStore(h.storeId);
        // A refused amount leaves no trace: no row, nothing in the queue and no request for an
        // upload.
        if (saved == 0) {
            QCOMPARE(result, ExpenseBook::SaveResult::InvalidAmount);
            QVERIFY(rows.isEmpty());
            QVERIFY(syncQueue(*h.db).select().isEmpty());
            QCOMPARE(h.synced, 0);
            return;
        }
        QCOMPARE(result, ExpenseBook::SaveResult::Created);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].amount, saved);
        // The id is made from the clock in milliseconds, so two expenses saved at the same instant
        // would get the same id.
        QCOMPARE(rows[0].id, QStringLiteral("exp_%1").arg(h.now.toMSecsSinceEpoch()));
        // A description of spaces is stored as none, yet it goes to the server as an empty text,
        // as the payload below shows.
        QVERIFY(!rows[0].description);
        const auto queued = syncQueue(*h.db).getById(
            queuedRowId(*h.db, QStringLiteral("expense"), QStringLiteral("create"), rows[0].id));
        QVERIFY(queued);
        QCOMPARE(queued->operation, QStringLiteral("create"));
        // The row names its own store, whatever store is current when it goes up.
        QCOMPARE(queued->payload, QStringLiteral(R"({"storeId":"%2","category":"rent","description":"","amount":%1,)"
                                                 R"("expenseDate":"2026-03-11T15:00:00.000"})")
                                      .arg(saved)
                                      .arg(h.storeId));
        QCOMPARE(h.synced, 1);
    }

    void deleteNeverUploadedRemovesItsCreation()
    {
        ReportsHarness h;
        ExpenseBook book(h.db, [&h] { ++h.synced; });
        book.save(h.storeId, "500", QStringLiteral("transport"), QStringLiteral("Taxi"), std::nullopt);
        const LocalExpense e = h.db->jobService().getExpensesForStore(h.storeId).first();
        // The expense has no server id yet, so removing it also takes back its waiting creation.
        book.remove(e);
        QVERIFY(h.db->jobService().getExpensesForStore(h.storeId).isEmpty());
        QVERIFY(syncQueue(*h.db).select().isEmpty());
        // Nothing remains to be sent, so the removal does not ask for an upload.
        QCOMPARE(h.synced, 1); // the save only
    }

    void deleteUploadedQueuesTheDelete()
    {
        ReportsHarness h;
        LocalExpensesCompanion row;
        row.id = QStringLiteral("exp_1");
        row.storeId = h.storeId;
        row.category = QStringLiteral("rent");
        row.amount = 900;
        // The server id marks the expense as uploaded. The row is inserted directly, so the queue
        // starts empty and the delete is its sole entry.
        row.remoteId = QStringLiteral("srv-exp-9");
        row.syncStatus = QStringLiteral("synced");
        localExpenses(*h.db).insert(row);
        ExpenseBook book(h.db, [&h] { ++h.synced; });
        book.remove(h.db->jobService().getExpensesForStore(h.storeId).first());
        const auto queued = syncQueue(*h.db).getById(
            queuedRowId(*h.db, QStringLiteral("expense"), QStringLiteral("delete"), QStringLiteral("exp_1")));
        QVERIFY(queued);
        QCOMPARE(queued->operation, QStringLiteral("delete"));
        // The queue entry is found by the local id, but the payload carries the server's id, the
        // one the server knows.
        QCOMPARE(queued->payload, QStringLiteral(R"({"storeId":"%1","remoteId":"srv-exp-9"})").arg(h.storeId));
        QCOMPARE(h.synced, 1);
    }

    void editQueuesTheUpdateAndMonthTotal()
    {
        ReportsHarness h;
        ExpenseBook book(h.db, [&h] { ++h.synced; });
        book.save(h.storeId, "500", QStringLiteral("rent"), {}, std::nullopt);
        const LocalExpense e = h.db->jobService().getExpensesForStore(h.storeId).first();
        // Passing the existing expense makes this an edit. Both edits use the copy read before the
        // first one, so the book must cope with a copy that is no longer current.
        QCOMPARE(book.save(h.storeId, "800", QStringLiteral("fuel"), QStringLiteral(" Diesel "), e),
                 ExpenseBook::SaveResult::Updated);
        QCOMPARE(book.save(h.storeId, "850", QStringLiteral("fuel"), QStringLiteral(" Diesel "), e),
                 ExpenseBook::SaveResult::Updated);
        const LocalExpense edited = h.db->jobService().getExpensesForStore(h.storeId).first();
        QCOMPARE(edited.amount, qint64(850));
        // The description is stored without the spaces around it.
        QCOMPARE(edited.description, std::optional<QString>(QStringLiteral("Diesel")));
        QCOMPARE(edited.syncStatus, QStringLiteral("pending_update"));
        const auto update =
            syncQueue(*h.db).getById(queuedRowId(*h.db, QStringLiteral("expense"), QStringLiteral("update"), e.id));
        QVERIFY(update);
        // The payload has the values of the second edit and no date: an edit leaves the day of the
        // expense alone.
        QCOMPARE(
            update->payload,
            QStringLiteral(R"({"storeId":"%1","category":"fuel","description":"Diesel","amount":850})").arg(h.storeId));
        // The creation and one update: the second edit replaced the first in the queue instead of
        // adding a third entry.
        QCOMPARE(syncQueue(*h.db).select().size(), 2);

        QList<LocalExpense> list = h.db->jobService().getExpensesForStore(h.storeId);
        LocalExpense old = list.first();
        // Two copies that must not count: one from the month before, the other from March of the
        // year before. A comparison of the month number alone would let the second one in.
        old.expenseDate = QDateTime(QDate(2026, 2, 28), QTime(10, 0));
        list << old;
        old.expenseDate = QDateTime(QDate(2025, 3, 5), QTime(10, 0));
        list << old;
        QCOMPARE(ExpenseBook::monthTotal(list, h.now), qint64(850));
    }

    // Through the real sync worker and kivo-backend: an edit made while the creation waits
    // (its first upload failed) reaches the server, and deleting the uploaded expense deletes it
    // there.
    void editWhileTheCreationWaitsReachesTheServer()
    {
        SyncEnv env;
        // The sync environment has its own clock, apart from the one in the harness above.
        env.timers->clock = QDateTime(QDate(2026, 3, 11), QTime(10, 0));
        ExpenseBook book(env.db, {});
        // The last argument limits the failure to one request, so the retry reaches the real
        // route.
        env.backend->failWith(QStringLiteral("/expenses"), 503, R"({"success":false})", "application/json", 1);
        QCOMPARE(book.save(env.storeId(), "500", QStringLiteral("rent"), {}, std::nullopt),
                 ExpenseBook::SaveResult::Created);
        env.pass(); // the creation fails once and waits
        QCOMPARE(env.stored(QStringLiteral("expense")).size(), 0);
        const LocalExpense created = env.db->jobService().getExpensesForStore(env.storeId()).first();
        QCOMPARE(book.save(env.storeId(), "800", QStringLiteral("supplies"), QStringLiteral("Paper"), created),
                 ExpenseBook::SaveResult::Updated);
        // Runs the worker until the waiting creation and the update queued behind it have both
        // gone out.
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const auto stored = env.stored(QStringLiteral("expense"));
        // One record with the edited values: the failed attempt and the retry did not leave two
        // expenses on the server.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().body.value(QStringLiteral("amount")).toInteger(), 800);
        QCOMPARE(stored.first().body.value(QStringLiteral("category")).toString(), QStringLiteral("supplies"));

        // The expense is read again because the earlier copy has no server id. Removing that old
        // copy would treat the expense as never uploaded.
        const LocalExpense uploaded = env.db->jobService().getExpensesForStore(env.storeId()).first();
        QVERIFY(uploaded.remoteId);
        book.remove(uploaded);
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        // The delete goes to the address of this one expense, once.
        QCOMPARE(env.server().hits(QStringLiteral("/expenses/") + *uploaded.remoteId, "DELETE"), 1);
    }

    void categoryLabels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("label");
        QTest::newRow("rent") << "rent" << false << "Rent";
        // The key is matched without regard to case, and then translated.
        QTest::newRow("RENT fr") << "RENT" << true << "Loyer";
        QTest::newRow("electricity fr") << "electricity" << true << QString::fromUtf8("Électricité");
        QTest::newRow("fuel") << "fuel" << false << "Fuel";
        // Underscores become spaces and the first letter is raised, which makes a plain key
        // readable.
        QTest::newRow("spare_parts") << "spare_parts" << false << "Spare parts";
        // Nothing readable is left of this key, so the label is the word for "other" in the
        // language shown.
        QTest::newRow("underscores only") << "__" << true << "Autre";
    }
    void categoryLabels()
    {
        QFETCH(QString, key);
        QFETCH(bool, french);
        QFETCH(QString, label);
        QCOMPARE(
            CommonStrings(french ? AppLocalizations::french() : AppLocalizations::english()).expenseCategoryLabel(key),
            label);
    }
};

KIVO_TEST_MAIN(TestReports)
#include "tst_reports.moc"
