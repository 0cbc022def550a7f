// Engagement and help: the notification centre, the push and local notification services, the
// advisor chat, the achievements, the help pages, the support conversations and the bug report,
// as real widgets in a real router against kivo-backend, with a real database file.
#include "account_store.h"
#include "app/app_services.h"
#include "app/routes/app_routes.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/models/gamification_model.h"
#include "core/models/json_fields.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/services/notification_service.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/hive_cache.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/ai/data/ai_repository.h"
#include "features/ai/presentation/screens/ai_advisor_screen.h"
#include "features/dashboard/data/store_repository.h"
#include "features/gamification/data/gamification_repository.h"
#include "features/gamification/presentation/screens/gamification_screen.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "features/notifications/presentation/screens/notification_list_model.h"
#include "features/notifications/presentation/screens/notifications_screen.h"
#include "features/settings/data/support_api.h"
#include "features/settings/presentation/screens/bug_report_screen.h"
#include "features/settings/presentation/screens/help_screens.h"
#include "features/settings/presentation/screens/support_screens.h"
#include "l10n/app_localizations.h"
#include "routes/notification_routes.h"
#include "routes/support_routes.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "support/theme_scope.h"
#include "support/visible_texts.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Sends a left press and release to the middle of the widget, so the widget's own event handling
// runs rather than a slot called directly. The pointer is dereferenced unchecked, so tests first
// wait until the widget they want exists and is shown.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Gathers the text of the labels below root, which lets a test check what is shown without an
// accessor for it on the screen. With no name given, labels of whatever name are considered.
// Hidden and empty labels are left out, so an expected list also proves that no second visible
// label bears the name.
QStringList labelTexts(const QWidget *root, const QString &name = {})
{
    QStringList texts;
    for (const QLabel *l : root->findChildren<QLabel *>(name))
        if (l->isVisibleTo(root->window()) && !l->text().isEmpty())
            texts << l->text();
    return texts;
}

// Reads a logged request's body as a JSON object. A body that does not parse, or whose top level
// is not an object, gives an empty object; the fields then read as empty strings or arrays and the
// test's comparison fails instead of crashing.
QJsonObject bodyOf(const BackendServer::LoggedRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Filters the server's log by exact path and method and keeps its order, so first() and last() are
// the earliest and latest match. The query string is a separate field of the log entry, so callers
// pass the bare path, such as "/gamification/status", and read "storeId" from the query.
QList<BackendServer::LoggedRequest> requestsTo(BackendServer &server, const QString &path, const QByteArray &method)
{
    QList<BackendServer::LoggedRequest> out;
    for (const auto &r : server.requests())
        if (r.path == path && r.method == method)
            out << r;
    return out;
}

// A signed-in owner with one store, the application's clients over kivo-backend and a window
// whose router builds this area's screens.
struct Env {
    BackendFixture backend;
    // Declared ahead of database, whose file lies under this object's path. Members are built in
    // declaration order and destroyed in reverse, so the folder is there before the file is opened
    // and outlasts this struct's hold on it.
    TempBoxes boxes;
    // Shared by the API client and the store bloc. The constructor puts the two tokens into it
    // after the client is built but before the tests send requests through that client.
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<StoreRepository> stores;
    std::shared_ptr<StoreBloc> storeBloc;
    std::shared_ptr<NotificationCubit> cubit;
    std::shared_ptr<AiRepository> advisor;
    std::shared_ptr<GamificationRepository> achievements;
    std::shared_ptr<SupportApi> support;
    BackendFixture::Session session;
    // The poll interval handed to a conversation screen. It is read when the route's factory runs,
    // so a test that wants a faster poll must set it before navigating to the thread; a screen
    // that is already open keeps the value it was given.
    int pollMs = 10000;
    std::unique_ptr<QWidget> window;
    // Points into the window's widget tree, which owns the router, so it must not be used between
    // window.reset() and the next openWindow().
    AppRouter *router = nullptr;

    // Wires the clients in order of dependence: the database and API client, then the
    // repositories, then the bloc and what follows its current store. With withStore false the
    // user is signed in all the same but no store is loaded, which is the state the "without a
    // store" tests need.
    explicit Env(bool withStore = true)
    {
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::settingsBox);
        database = std::make_shared<AppDatabase>(QDir(boxes.path()).filePath(QStringLiteral("kivo_app.sqlite")));
        api = std::make_shared<ApiClient>(storage, backend.baseUrl());
        // The provider functions below capture this copy of the shared pointer rather than the
        // struct, so they keep the database alive themselves and don't depend on the struct's
        // address.
        auto db = database;
        stores = std::make_shared<StoreRepository>(api, [db] { return db; });
        storeBloc = std::make_shared<StoreBloc>(stores, storage, [db] { return db; });
        // Dereferences both objects, so it has to come after the client and the bloc are built.
        provideCurrentStoreTo(*api, sessionOfStores(*storeBloc));
        cubit = std::make_shared<NotificationCubit>(api);
        advisor = std::make_shared<AiRepository>(api);
        achievements = std::make_shared<GamificationRepository>(api);
        support = std::make_shared<SupportApi>(api);
        session = backend.createSession();
        storage->values.insert(QStringLiteral("access_token"), session.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), session.refreshToken);
        // The store is described by hand under the id the backend gave the session, so requests
        // made for it name a store the server knows.
        if (withStore) {
            StoreModel s;
            s.id = session.storeId;
            s.name = QStringLiteral("Boutique Centre");
            s.city = QStringLiteral("Douala");
            s.role = QStringLiteral("owner");
            // Clears the remembered choice of store before loading, so that a leftover id can't
            // decide which store becomes current.
            BoxStore::open(CacheKeys::settingsBox).remove(QStringLiteral("last_active_store_id"));
            // Waits for the bloc to finish, so a test finds the current store in place as soon as
            // the constructor returns. The advisor test relies on this when it compares
            // shownStoreId() straight after opening the page.
            awaitTask(storeBloc->add(LoadStores{{s}}));
        }
    }

    // The window goes first because its screens hold plain pointers to this struct, the cubit and
    // the bloc, and those members are still alive while this body runs. Requests still under way
    // are drained next. English is put back last, so a French test does not pass its language on
    // to the one after it.
    ~Env()
    {
        window.reset();
        kivoDrainRequests();
        AppLocalizations::provide(qApp, AppLocalizations::english());
    }

    BackendServer &server() { return backend.server(); }

    // Builds the window, the router and the table of screen factories. The language is installed
    // before anything is built, because screens take their texts from it as they are created. It
    // may be called again after window.reset(), as the achievements language test does to get a
    // fresh screen in the other language.
    void openWindow(bool french = false, QSize size = QSize(1000, 760))
    {
        AppLocalizations::provide(qApp, french ? AppLocalizations::french() : AppLocalizations::english());
        // The factories below capture this plain pointer and run later, when a route is opened.
        // That holds because the window, and with it the router and the screens, is destroyed in
        // the destructor before the members they reach.
        Env *e = this;
        AppScreens screens;
        screens.notifications = [e](const ScreenArgs &) -> QWidget * {
            return new NotificationsScreen({e->api, e->cubit.get()});
        };
        screens.aiAdvisor = [e](const ScreenArgs &) -> QWidget * {
            // The store id is handed over as a function, not as a value, so it is looked up when
            // the screen asks for it. With no current store it gives an empty string, the case in
            // which advisorWithoutAStoreSendsNothing expects a refusal.
            StoreBloc *bloc = e->storeBloc.get();
            return new AiAdvisorScreen({e->advisor, shareGroup(e->database, &AppDatabase::jobService), [bloc] {
                                            const auto store = bloc->state().currentStore();
                                            return store ? store->id : QString();
                                        }});
        };
        screens.gamification = [e](const ScreenArgs &) -> QWidget * {
            return new GamificationScreen({e->achievements, sessionFollowing(*e->storeBloc), {}, 60000});
        };
        screens.faq = [](const ScreenArgs &) -> QWidget * { return new FaqScreen; };
        screens.legal = [](const ScreenArgs &args) -> QWidget * {
            // Both legal pages share this one screen class; the route's value says which document
            // it shows. Moving from the terms to the privacy page therefore can't be told by the
            // screen's type alone.
            return new LegalScreen(args.valueAs<LegalRoute>().document);
        };
        screens.contactSupport = [e](const ScreenArgs &) -> QWidget * {
            return new ContactSupportScreen({e->support, {}, std::make_shared<AppNavigator>()});
        };
        screens.supportChat = [e](const ScreenArgs &args) -> QWidget * {
            return new SupportChatScreen({e->support, e->pollMs}, args.valueAs<SupportChatRoute>().ticketId);
        };
        screens.bugReport = [e](const ScreenArgs &) -> QWidget * {
            return new BugReportScreen({[e] { return e->support; }, std::make_shared<AppNavigator>()});
        };
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; adding it to the layout on the next line makes it a child of
        // the window, which then deletes it.
        router = new AppRouter({appRoutes(screens), {}, {}});
        layout->addWidget(router);
        window->show();
        window->activateWindow();
        // Setting the focus takes effect only in an active window, so activation is awaited before
        // a test types. If it does not come, this only warns and the test carries on; look for
        // this warning first when a focus or typing check fails.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the test window did not become active");
    }

    // Gives the router's current screen when it has the wanted type and is visible, and null
    // otherwise. A page change takes time, so tests assign the result inside QTRY_VERIFY: the
    // lookup is repeated until the page is there, and the pointer left over is the one that met
    // the condition.
    template <class T> T *screen() const
    {
        T *s = qobject_cast<T *>(router->currentScreen());
        return s && s->isVisible() ? s : nullptr;
    }

    // The next snack bar: its text and colour; dismissed so the one behind can show.
    std::pair<QString, QColor> takeSnack()
    {
        KivoSnackBarHost *host = KivoSnackBarHost::of(window.get());
        // When no snack bar appears within ten seconds the caller gets an empty text and an
        // invalid colour, so the comparison that follows fails with a readable difference.
        if (!QTest::qWaitFor([host] { return host->current() != nullptr; }, 10000))
            return {};
        // Message and colour are copied before the bar is dismissed, so the returned pair does not
        // depend on a widget that is on its way out.
        const std::pair<QString, QColor> shown{host->current()->message(), host->current()->background()};
        host->dismissCurrent();
        return shown;
    }

    // Saves a picture of the whole window and returns false if the window does not come to rest or
    // the file can't be written. Nothing is compared with an earlier picture, so a passing shot
    // proves that the page could be drawn, not that it looks right.
    bool shot(const QString &name)
    {
        if (!waitAtRest(window.get())) // the entrances end first
            return false;
        return window->grab().save(
            QDir(buildScreenshotDir(QStringLiteral("42"))).filePath(name + QStringLiteral(".png")));
    }
};

// Snack bar backgrounds as alpha, red, green, blue: 0xFFF59E0B is opaque with 245, 158, 11.
// Comparing the colour as well as the text tells a mild failure (amber) from a refusal (red) and a
// success (green).
const QColor kAmber = QColor::fromRgba(0xFFF59E0B);
const QColor kRed = QColor::fromRgba(0xFFEF4444);
const QColor kGreen = QColor::fromRgba(0xFF10B981);

} // namespace

// Qt Test runs a slot whose name ends in _data first and then its namesake once for each row it
// added. Tests that need the backend create their own Env as a local, so every such row starts
// with a new session, database file and request log, and tidies up even when a check returns
// early.
class TestEngagement : public QObject {
    Q_OBJECT

private slots:
    // ---- the notification centre --------------------------------------------------------

    void unreadCountOfAReply_data()
    {
        // cubitCount is the number expected from both the cubit and the screen. screenLoads says
        // whether the page accepts the reply: the two can differ, since the same body may simply
        // count as zero for the cubit and be a failed load for the page.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("cubitCount");
        QTest::addColumn<bool>("screenLoads");
        QTest::addColumn<bool>("french");
        // One notification is listed but no count is given, and zero is expected: the unread
        // number is taken from the reply's field and not worked out from the list.
        QTest::newRow("no unreadCount") << QByteArray(R"({"data":{"notifications":[{"id":"n1","title":"Hi"}]}})") << 0
                                        << true << false;
        QTest::newRow("count given") << QByteArray(R"({"data":{"notifications":[],"unreadCount":4}})") << 4 << true
                                     << false;
        QTest::newRow("count given, in French")
            << QByteArray(R"({"data":{"notifications":[],"unreadCount":4}})") << 4 << true << true;
        QTest::newRow("no data") << QByteArray(R"({"notifications":[]})") << 0 << false << false;
    }
    void unreadCountOfAReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, cubitCount);
        QFETCH(bool, screenLoads);
        QFETCH(bool, french);
        Env env;
        // The canned reply stands for the whole test, so the cubit's request and the page's later
        // one get the same body. Status 200 is used on purpose: what is under test is how the body
        // is read, not how an HTTP error is handled.
        env.backend.failWith(QStringLiteral("/notifications"), 200, body);
        awaitTask(env.cubit->loadUnreadCount());
        QCOMPARE(env.cubit->state(), NotificationState::withCount(cubitCount));
        env.openWindow(french);
        env.router->go(QStringLiteral("/notifications"));
        NotificationsScreen *screen = nullptr;
        // The pointer is fetched again at each poll. Waiting for isLoading() to end matters
        // because the counts and chip labels checked next come from the reply.
        QTRY_VERIFY((screen = env.screen<NotificationsScreen>()) && !screen->isLoading());
        QCOMPARE(screen->unreadCount(), cubitCount);
        if (screenLoads) {
            QCOMPARE(screen->markAllButton()->isVisible(), cubitCount > 0);
            // The filters read in the language shown.
            QCOMPARE(screen->unreadChip()->label(),
                     (french ? QStringLiteral("Non lues (%1)") : QStringLiteral("Unread (%1)")).arg(cubitCount));
            QCOMPARE(screen->allChip()->label(), french ? QStringLiteral("Toutes") : QStringLiteral("All"));
        } else {
            // A reply without "data" is a failed load: amber text over the empty view.
            QVERIFY(screen->notifications().isEmpty());
            const auto [text, colour] = env.takeSnack();
            QCOMPARE(text, QStringLiteral("Could not load notifications. Pull down to retry."));
            QCOMPARE(colour, kAmber);
        }
    }

    // Follows one unread number through the page: two unread cards and a read one give 2, a tap on
    // the first gives 1, and "mark all" gives 0. At each stage the screen and the cubit, which
    // serves the rest of the application, must agree.
    void tappingAnUnreadCardMarksItRead()
    {
        Env env;
        const QString first = BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("Stock low"),
                                                        QStringLiteral("Rice 25 kg is nearly out"), false,
                                                        QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::UTC));
        BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("New sale"), QString(), false,
                                  QDateTime(QDate(2026, 3, 4), QTime(18, 30), Qt::UTC));
        const QString read =
            BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("Old"), QString(), true,
                                      QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
        awaitTask(env.cubit->loadUnreadCount());
        QCOMPARE(env.cubit->state().unreadCount, 2);
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        NotificationsScreen *screen = nullptr;
        // The row is awaited as well as the end of loading, because the next lines use
        // rowOf(first) as an index and it is negative while the card is not in the list.
        QTRY_VERIFY((screen = env.screen<NotificationsScreen>()) && !screen->isLoading() && screen->rowOf(first) >= 0);
        QCOMPARE(screen->unreadCount(), 2);
        // The time line shows the fields of "sentAt" as written.
        QCOMPARE(screen->listModel()->rowAt(screen->rowOf(first)).time, QStringLiteral("5/3/2026 09:07"));
        QVERIFY(env.shot(QStringLiteral("notifications")));

        // A read card does nothing.
        QTRY_VERIFY(screen->rowOf(read) >= 0 && screen->list()->isVisible());
        clickCardRow(screen->list(), screen->rowOf(read));
        // What the press queued has run and no request is under way: nothing was sent.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(env.server().hits(QStringLiteral("/notifications/%1/read").arg(read), "PATCH"), 0);

        // Under the unread filter a card marked read stays, shown as read.
        click(screen->unreadChip());
        QTRY_VERIFY(screen->unreadOnly() && !screen->isLoading() && screen->rowOf(first) >= 0);
        // The two unread notifications; the read one is filtered out. The size is checked again
        // after the tap, where it must still be 2 although one of them is by then read.
        QCOMPARE(screen->notifications().size(), 2);
        QTRY_VERIFY(screen->list()->isVisible());
        clickCardRow(screen->list(), screen->rowOf(first));
        // The server may log the PATCH before the screen has handled the answer, so the screen's
        // count on the next line is polled too. The cubit is then compared without a wait: it has
        // to be up to date no later than the screen is.
        QTRY_COMPARE(env.server().hits(QStringLiteral("/notifications/%1/read").arg(first), "PATCH"), 1);
        QTRY_COMPARE(screen->unreadCount(), 1);
        QCOMPARE(env.cubit->state().unreadCount, 1);
        QCOMPARE(screen->notifications().size(), 2);
        QTRY_VERIFY(screen->rowOf(first) >= 0);
        QCOMPARE(screen->listModel()->rowAt(screen->rowOf(first)).unread, false);
        QCOMPARE(screen->unreadChip()->label(), QStringLiteral("Unread (1)"));

        // Mark all read: the server, the counts, the green message; the action goes.
        QTRY_VERIFY(screen->markAllButton()->isVisible());
        click(screen->markAllButton());
        const auto [text, colour] = env.takeSnack();
        QCOMPARE(text, QStringLiteral("All notifications marked as read"));
        QCOMPARE(colour, kGreen);
        // A single PATCH on the collection's own path, as against the per-card path ending in
        // "/read" counted above. The two are told apart by the exact path.
        QCOMPARE(env.server().hits(QStringLiteral("/notifications"), "PATCH"), 1);
        QCOMPARE(env.cubit->state().unreadCount, 0);
        QCOMPARE(screen->unreadCount(), 0);
        QVERIFY(!screen->markAllButton()->isVisible());
    }

    // A long list is drawn card by card: two thousand notifications add no widget to the
    // screen, show newest first, and a tap on the last one still marks it read.
    void aLongListAddsNoWidgets()
    {
        Env env;
        // The one fixed time from which the others are counted back. Since the first card is also
        // the newest, its place at the top checks the order, not just its presence.
        const QDateTime newest(QDate(2026, 3, 5), QTime(9, 7), Qt::UTC);
        BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("Notice 0"),
                                  QStringLiteral("Body 0"), false, newest);
        // The page is opened with a single card so that the widget count taken below already
        // includes whatever a drawn card needs. The same count after the list has grown to two
        // thousand shows that cards cost no widgets.
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        NotificationsScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<NotificationsScreen>()) && !screen->isLoading() &&
                    cardRowCount(screen->list()) == 1);
        // The count is taken once the window is at rest, so widgets that exist just during the
        // page's entrance don't get into the baseline.
        QVERIFY(waitAtRest(env.window.get()));
        const qsizetype widgets = screen->findChildren<QWidget *>().size();

        constexpr int kMany = 2000;
        QStringList ids;
        {
            // One transaction holds the 1999 inserts, since SQLite would otherwise commit them one
            // by one, which is slow on a real file. Without the commit() at the end the destructor
            // would roll them back and the page would find one notification.
            SQLite::Transaction add(env.server().db().sql());
            // Odd numbers get no body and even ones do, so both card shapes occur: three texts
            // with a body, two without. Card i is i minutes older than the newest; the last, 1999
            // minutes or 33 hours 19 minutes before 5 March 09:07, falls on 3 March at 23:48 and,
            // being odd, shows two texts.
            for (int i = 1; i < kMany; ++i)
                ids << BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("Notice %1").arg(i),
                                                 i % 2 ? QString() : QStringLiteral("Body %1").arg(i), false,
                                                 newest.addSecs(-60 * i));
            add.commit();
        }
        click(screen->allChip()); // the list is read again
        QTRY_VERIFY(!screen->isLoading() && cardRowCount(screen->list()) == kMany);
        QVERIFY(waitAtRest(env.window.get()));
        // Polled rather than compared at once, so that a widget still waiting for its deferred
        // deletion after the reload doesn't fail the check.
        QTRY_COMPARE(screen->findChildren<QWidget *>().size(), widgets);
        const QList<QStringList> texts = cardRowTexts(screen->list());
        QCOMPARE(texts.first(), (QStringList{"Notice 0", "Body 0", "5/3/2026 09:07"}));
        QCOMPARE(texts.last(), (QStringList{"Notice 1999", "3/3/2026 23:48"}));
        QVERIFY(env.shot(QStringLiteral("notifications-long")));

        // The page scrolls to the last card; a tap on it marks that one read.
        auto *area = screen->findChild<QScrollArea *>(QStringLiteral("notificationsList"));
        QVERIFY(area);
        // The card is a rectangle painted inside the list's viewport, not a widget, so its centre
        // has to be mapped into the scroll area's content before ensureVisible() can bring it into
        // view.
        const QRect card = screen->list()->cardRect(kMany - 1);
        const QPoint at = screen->list()->viewport()->mapTo(area->widget(), card.center());
        area->ensureVisible(at.x(), at.y());
        // The click goes to a position in the viewport, so the test waits until that point is
        // really within the visible region after scrolling.
        QTRY_VERIFY(screen->list()->viewport()->visibleRegion().contains(card.center()));
        clickCardRow(screen->list(), kMany - 1);
        // ids holds cards 1 to 1999, because card 0 was added before the loop; its last entry
        // therefore belongs to row kMany - 1. Tapping it leaves 1999 of the 2000 unread.
        QTRY_COMPARE(env.server().hits(QStringLiteral("/notifications/%1/read").arg(ids.last()), "PATCH"), 1);
        QTRY_VERIFY(!screen->listModel()->rowAt(kMany - 1).unread);
        QCOMPARE(screen->unreadCount(), kMany - 1);
    }

    // Only the answer to the screen's latest request shows: a list that answers late (all the
    // notifications, asked first) does not replace the one asked for after it (the unread ones).
    void aLateListDoesNotReplaceTheLatestOne()
    {
        Env env;
        BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("Stock low"), QString(), false,
                                  QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::UTC));
        BackendNotifications::add(env.server(), env.session.userId, QStringLiteral("Old"), QString(), true,
                                  QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
        // Delays one answer by three seconds. The page's opening request uses the delay up, so the
        // second request, made by the filter, overtakes it.
        env.backend.delay(QStringLiteral("/notifications"), 3000, 1);
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        NotificationsScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<NotificationsScreen>()) && screen->unreadChip());
        // The first request must have reached the server before the filter is clicked; otherwise
        // the delay could fall on the filter's request and the answers would arrive in the order
        // they were asked for.
        QTRY_COMPARE(env.server().hits(QStringLiteral("/notifications"), "GET"), 1);
        QVERIFY(screen->isLoading());
        click(screen->unreadChip());
        QTRY_VERIFY(screen->unreadOnly() && !screen->isLoading());
        QCOMPARE(screen->notifications().size(), 1);
        // The first answer comes in last and changes nothing.
        QTRY_COMPARE_WITH_TIMEOUT(HttpClient::requestsInFlight(), 0, 10000);
        QCOMPARE(env.server().hits(QStringLiteral("/notifications"), "GET"), 2);
        QCOMPARE(screen->notifications().size(), 1);
        QCOMPARE(screen->notifications().first().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Stock low"));
        QVERIFY(screen->unreadOnly() && !screen->isLoading());
        QCOMPARE(screen->unreadChip()->label(), QStringLiteral("Unread (1)"));
    }

    // The line shows day and month without leading zeros, hours and minutes with them, and drops
    // seconds and fractions. The clock reading is that of the text: 23:59 at +01:00 stays 23:59
    // and the date stays the 25th. Text that is no date, a missing value and a number give "--"
    // instead of an error.
    void sentAtLine_data()
    {
        QTest::addColumn<QVariant>("sentAt");
        QTest::addColumn<QString>("shown");
        QTest::newRow("utc") << QVariant(QStringLiteral("2026-03-05T09:07:00Z")) << QStringLiteral("5/3/2026 09:07");
        QTest::newRow("with an offset, not converted")
            << QVariant(QStringLiteral("2026-12-25T23:59:00+01:00")) << QStringLiteral("25/12/2026 23:59");
        QTest::newRow("milliseconds") << QVariant(QStringLiteral("2026-03-05T09:07:00.123Z"))
                                      << QStringLiteral("5/3/2026 09:07");
        QTest::newRow("not a date") << QVariant(QStringLiteral("yesterday")) << QStringLiteral("--");
        QTest::newRow("missing") << QVariant() << QStringLiteral("--");
        QTest::newRow("a number") << QVariant(12) << QStringLiteral("--");
    }
    // formatSentAt is called on the class itself, so this needs neither a backend nor a window.
    void sentAtLine()
    {
        QFETCH(QVariant, sentAt);
        QFETCH(QString, shown);
        QCOMPARE(NotificationsScreen::formatSentAt(sentAt), shown);
    }

    // ---- push and local notifications ---------------------------------------------------

    void pushAndLocalServicesStayInert()
    {
        // Runs the push and local notification services through their calls while watching three
        // outlets: the message signal, the HTTP log and a D-Bus socket. The calls have to succeed,
        // yet nothing may appear at any of them.
        Env env;
        // A session bus of our own that would see any connection.
        QLocalServer bus;
        const QString socket = QDir(env.boxes.path()).filePath(QStringLiteral("bus"));
        QVERIFY(bus.listen(socket));
        const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // D-Bus clients find the session bus through this variable, so one that tried to connect
        // now would end up at the local server above and show as a pending connection. The
        // variable is set before the services are used, because a client may read it at its first
        // connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.toUtf8());
        // Taken after Env is built, so requests logged while the session was being set up are not
        // held against the services.
        const int requestsBefore = int(env.server().requests().size());

        NotificationService service;
        int received = 0;
        // Two receivers sit on the same signal, so even one message would be seen twice; the count
        // must end at zero.
        QObject::connect(&service, &NotificationService::foregroundMessage, &service, [&] { ++received; });
        QObject::connect(&service, &NotificationService::foregroundMessage, &service, [&] { ++received; });
        for (int i = 0; i < 20; ++i) {
            auto renew = service.refreshRegistrationOnResume();
            // The task has to be complete before anyone awaits it, which shows that the call does
            // not suspend. Awaiting it afterwards just collects the result, and twenty rounds show
            // that repeating it changes nothing.
            QVERIFY(renew.isReady()); // returns at once
            awaitTask(std::move(renew));
        }
        awaitTask(LocalNotificationService::initialize());
        QVERIFY(LocalNotificationService::isInitialized());
        // Calling initialize() a second time must be harmless: it completes and the service still
        // counts as initialised. NotificationService, which nobody initialised here, must still
        // say it is not, even after twenty refreshes.
        awaitTask(LocalNotificationService::initialize());
        QVERIFY(LocalNotificationService::isInitialized());
        QVERIFY(!service.isInitialized());
        // What the calls queued has run: a request or a bus connection would be under way.
        QVERIFY(waitQueuedRun());

        QCOMPARE(received, 0);
        QCOMPARE(HttpClient::requestsInFlight(), 0);
        QCOMPARE(int(env.server().requests().size()), requestsBefore);
        QVERIFY(!bus.hasPendingConnections());
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    }

    // ---- the advisor --------------------------------------------------------------------

    void advisorHistoryGrowsAndTheCacheKeepsEighty()
    {
        // Carries one conversation through 42 exchanges, which is 84 messages on the screen. The
        // screen and the request's history keep growing, while the copy in the database is cut to
        // the latest 80.
        Env env;
        env.openWindow();
        env.router->go(QStringLiteral("/ai-advisor"));
        AiAdvisorScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<AiAdvisorScreen>()));
        QCOMPARE(screen->shownStoreId(), env.session.storeId);
        QVERIFY(!screen->clearButton()->isVisible());
        QCOMPARE(screen->suggestionChips().size(), 5);

        // Spaces only send nothing.
        screen->input()->editor()->setFocus();
        QTest::keyClicks(screen->input()->lineEdit(), QStringLiteral("   "));
        QTest::keyClick(screen->input()->lineEdit(), Qt::Key_Return);
        // What the key queued has run and no request is under way: nothing was sent.
        QVERIFY(waitRequestsSettled());
        QVERIFY(screen->messages().isEmpty());

        // The first question of the store sends an empty history.
        click(screen->suggestionChips().first());
        // While an answer is pending the field is disabled, so a second question can't be sent
        // with a history that lacks the first answer.
        QTRY_VERIFY(screen->isPending());
        QVERIFY(!screen->input()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isPending(), 20000);
        auto posts = requestsTo(env.server(), QStringLiteral("/ai/chat"), "POST");
        QCOMPARE(posts.size(), 1);
        // The question travels in "message" and is not part of "conversationHistory", so the
        // history is empty on the first request although the screen already shows the question.
        QCOMPARE(bodyOf(posts.first()).value(QStringLiteral("conversationHistory")).toArray().size(), 0);
        QCOMPARE(bodyOf(posts.first()).value(QStringLiteral("message")).toString(),
                 QStringLiteral("How can I increase sales?"));
        QCOMPARE(bodyOf(posts.first()).value(QStringLiteral("storeId")).toString(), env.session.storeId);
        // The stored conversation has the question and its answer. It is read without a wait, so
        // it has to be saved by the time the screen stops being pending.
        QCOMPARE(env.database->jobService().loadAiConversation(env.session.storeId).size(), 2);
        QVERIFY(env.shot(QStringLiteral("advisor")));

        // Forty more exchanges typed into the field.
        for (int i = 2; i <= 42; ++i) {
            // The field is disabled while an answer is pending; typing before it is enabled again
            // would lose the keys, and the wait for 2 * i messages would time out.
            QTRY_VERIFY(screen->input()->isEnabled());
            screen = env.screen<AiAdvisorScreen>();
            screen->input()->lineEdit()->setFocus();
            QTest::keyClicks(screen->input()->lineEdit(), QStringLiteral("Question %1").arg(i));
            QTest::keyClick(screen->input()->lineEdit(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!screen->isPending() && screen->messages().size() == 2 * i, 20000);
        }
        posts = requestsTo(env.server(), QStringLiteral("/ai/chat"), "POST");
        QCOMPARE(posts.size(), 42);
        const QJsonArray history = bodyOf(posts.last()).value(QStringLiteral("conversationHistory")).toArray();
        // The 42nd request carries the 41 exchanges before it, hence 82 entries, and they
        // alternate between user and assistant from the first. The last entry is the screen's
        // message 81, the answer just before the question at index 82. The history sent is thus
        // not subject to the limit of 80.
        QCOMPARE(history.size(), 82);
        QCOMPARE(history.first().toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        QCOMPARE(history.at(1).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
        QCOMPARE(history.last().toObject().value(QStringLiteral("content")).toString(), screen->messages().at(81).text);
        const QList<QVariantMap> stored = env.database->jobService().loadAiConversation(env.session.storeId);
        // Of 84 messages the oldest four are dropped, so the first one stored is the screen's
        // message 4 and the last ones are the same. The limit removes two full exchanges here, and
        // what remains still begins with a question.
        QCOMPARE(stored.size(), 80);
        QCOMPARE(stored.last().value(QStringLiteral("text")).toString(), screen->messages().last().text);
        QCOMPARE(stored.first().value(QStringLiteral("text")).toString(), screen->messages().at(4).text);

        // Clearing removes the store's row; the suggestions come back.
        QVERIFY(screen->clearButton()->isVisible());
        click(screen->clearButton());
        QTRY_VERIFY(screen->messages().isEmpty());
        // Read without waiting, once the screen is empty: the row has to be deleted no later than
        // the messages disappear, or they would come back when the page is next opened.
        QVERIFY(env.database->jobService().loadAiConversation(env.session.storeId).isEmpty());
    }

    // Feeds the advisor a reply with a script, two images and two links, and checks it from both
    // sides: the server's log shows that nothing was fetched, and the finished document shows that
    // no image or link was left in it while the ordinary formatting was.
    void advisorReplyLoadsNoRemoteContent()
    {
        Env env;
        // The addresses in the reply point at the test's own backend, so a fetch of the chart, the
        // pixel or the script would show up in its log instead of leaving the machine.
        const QString base = env.backend.baseUrl();
        const QJsonObject reply{
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("reply"), QStringLiteral("## Restock\n\n**Rice** sells fast.\n\n"
                                                                  "<script src=\"%1/evil.js\"></script>\n\n"
                                                                  "![chart](%1/chart.png)\n\n"
                                                                  "<img src=\"%1/pixel.png\">\n\n"
                                                                  "See [the guide](%1/guide) or [mail](mailto:a@b.c).")
                                                       .arg(base)}}}};
        env.backend.failWith(QStringLiteral("/ai/chat"), 200, QJsonDocument(reply).toJson());
        env.openWindow();
        env.router->go(QStringLiteral("/ai-advisor"));
        AiAdvisorScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<AiAdvisorScreen>()));
        screen->input()->lineEdit()->setFocus();
        QTest::keyClicks(screen->input()->lineEdit(), QStringLiteral("What should I restock?"));
        click(screen->sendButton());
        QTRY_VERIFY_WITH_TIMEOUT(screen->messages().size() == 2 && !screen->isPending(), 20000);
        QTRY_COMPARE(screen->advisorBubbles().size(), 1);
        AdvisorMarkdownView *view = screen->advisorBubbles().first();
        // The answer is laid out and painted (a resource would be asked for then), and no
        // request is under way.
        QVERIFY(waitAtRest(env.window.get()));
        // Checking the log at once could miss a fetch that had merely been queued. The wait gives
        // one started by layout or painting the time to be sent and logged.
        QVERIFY(waitRequestsSettled());
        for (const char *path : {"/evil.js", "/chart.png", "/pixel.png", "/guide"})
            QCOMPARE(env.server().hits(QString::fromLatin1(path)), 0);
        const QTextDocument *doc = view->document();
        const QString plain = doc->toPlainText();
        QVERIFY(plain.contains(QStringLiteral("Rice sells fast.")));
        QVERIFY(plain.contains(QStringLiteral("the guide")));
        // Two outcomes are accepted: the script's address is gone, or the tag stands there as
        // plain text. Either way it is something to read and not something that runs.
        QVERIFY(!plain.contains(QStringLiteral("evil.js")) || plain.contains(QStringLiteral("<script")));
        // Formats belong to the fragments inside each paragraph, so the whole document is walked.
        // An image or link that kept its format would be found here even when the plain text looks
        // harmless.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                QVERIFY2(!f.isImageFormat(), "an image stayed in the reply");
                QVERIFY2(!f.isAnchor() && f.anchorHref().isEmpty(), "a link stayed in the reply");
            }
        // A heading and bold text are kept.
        QVERIFY(doc->begin().blockFormat().headingLevel() == 2);
        // Clicking where the link was opens nothing.
        QCOMPARE(view->openLinks(), false);
        QCOMPARE(view->openExternalLinks(), false);
    }

    // bubbleStart is compared as a prefix, because the failure text ends in a blank line after
    // which a description of the error follows. A blank reply has a sentence of its own. A 200
    // answer without "data" is treated like the server error, not like a blank reply.
    void advisorFailureAndEmptyReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("bubbleStart");
        QTest::newRow("blank reply") << 200 << QByteArray(R"({"data":{"reply":"   "}})")
                                     << QStringLiteral("No answer returned. Please retry.");
        QTest::newRow("no data") << 200 << QByteArray(R"({"reply":"hi"})")
                                 << QStringLiteral("I could not answer right now. Please try again in a moment.\n\n");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":{"code":"X","message":"boom"}})")
                                      << QStringLiteral(
                                             "I could not answer right now. Please try again in a moment.\n\n");
    }
    void advisorFailureAndEmptyReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, bubbleStart);
        Env env;
        // The closing 1 limits the canned answer to the first request. The second question, "And
        // now?", therefore reaches the backend's own handler, and its logged body shows what
        // history the failed exchange left behind.
        env.backend.failWith(QStringLiteral("/ai/chat"), status, body, "application/json", 1);
        env.openWindow();
        env.router->go(QStringLiteral("/ai-advisor"));
        AiAdvisorScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<AiAdvisorScreen>()));
        // A suggestion chip sends its question at once, so there is nothing to type. It gives two
        // messages, the question and the bubble that stands in for the answer.
        click(screen->suggestionChips().at(2));
        QTRY_VERIFY_WITH_TIMEOUT(screen->messages().size() == 2 && !screen->isPending(), 20000);
        QVERIFY(screen->messages().last().text.startsWith(bubbleStart));
        QVERIFY(!screen->messages().last().isUser);
        // The bubble is saved and goes back as the advisor's turn of the next request.
        QTRY_COMPARE(env.database->jobService().loadAiConversation(env.session.storeId).size(), 2);
        screen->input()->lineEdit()->setFocus();
        QTest::keyClicks(screen->input()->lineEdit(), QStringLiteral("And now?"));
        QTest::keyClick(screen->input()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen->messages().size() == 4 && !screen->isPending(), 20000);
        const auto posts = requestsTo(env.server(), QStringLiteral("/ai/chat"), "POST");
        const QJsonArray history = bodyOf(posts.last()).value(QStringLiteral("conversationHistory")).toArray();
        // The second request's history is the first question and the failure text, the latter in
        // the assistant's role. A failed exchange is thus kept like any other, and the turns still
        // alternate.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(1).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
        QVERIFY(history.at(1).toObject().value(QStringLiteral("content")).toString().startsWith(bubbleStart));
    }

    // A failed request is worded in the screen's language even when the device says the other
    // one: the advisor's bubble and the achievements' error.
    void failuresReadInTheScreensLanguage_data()
    {
        // The rows set screen and device to opposite languages. If both were the same, wording
        // taken from the device by mistake would still look right.
        QTest::addColumn<bool>("french");
        QTest::newRow("English screen, French device") << false;
        QTest::newRow("French screen, English device") << true;
    }
    void failuresReadInTheScreensLanguage()
    {
        QFETCH(bool, french);
        setDesktopLanguageSource([french] { return french ? QStringLiteral("en") : QStringLiteral("fr"); });
        // Puts the real language source back even when a check returns early. It is declared
        // before Env, so it runs after the window and clients are gone and they see one source for
        // their whole life.
        const auto restore = qScopeGuard([] { setDesktopLanguageSource({}); });
        const QString sentence = BootstrapStrings{french}.somethingWentWrong();
        const QByteArray body = R"({"error":{"code":"SERVER_ERROR","message":"boom"}})";
        Env env;
        env.backend.failWith(QStringLiteral("/ai/chat"), 500, body, "application/json", 1);
        // The two failures are set up together and limited to one answer each, so a single window
        // goes through both pages with the same error body.
        env.backend.failWith(QStringLiteral("/gamification/status"), 500, body, "application/json", 1);
        env.openWindow(french);
        env.router->go(QStringLiteral("/ai-advisor"));
        AiAdvisorScreen *advisor = nullptr;
        QTRY_VERIFY((advisor = env.screen<AiAdvisorScreen>()));
        click(advisor->suggestionChips().at(2));
        QTRY_VERIFY_WITH_TIMEOUT(advisor->messages().size() == 2 && !advisor->isPending(), 20000);
        // The bubble is the general failure text, a blank line and then this sentence, so the end
        // is compared. The server's own "boom" must not take its place.
        QVERIFY2(advisor->messages().last().text.endsWith(QStringLiteral("\n\n") + sentence),
                 qPrintable(advisor->messages().last().text));
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *achievements = nullptr;
        QTRY_VERIFY((achievements = env.screen<GamificationScreen>()) && achievements->errorText());
        QCOMPARE(*achievements->errorText(), sentence);
    }

    // The user is signed in but has no current store, so the store function gives an empty id. The
    // suggestions are still offered; tapping one gives a red message, and the question is neither
    // sent nor added to the conversation.
    void advisorWithoutAStoreSendsNothing()
    {
        Env env(false);
        env.openWindow();
        env.router->go(QStringLiteral("/ai-advisor"));
        AiAdvisorScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<AiAdvisorScreen>()));
        QCOMPARE(screen->suggestionChips().size(), 5);
        click(screen->suggestionChips().first());
        const auto [text, colour] = env.takeSnack();
        QCOMPARE(text, QStringLiteral("No active store selected."));
        QCOMPARE(colour, kRed);
        QCOMPARE(env.server().hits(QStringLiteral("/ai/chat")), 0);
        QVERIFY(screen->messages().isEmpty());
    }

    // ---- achievements -------------------------------------------------------------------

    void levelArithmetic_data()
    {
        // The level's name, not the points, picks the range, and progress is (xp - start) / (next
        // - start) kept between 0 and 1. For Growing, 3000 gives 2000 / 4000 = 0.5. 800 lies below
        // the range and would give -0.05, so it becomes 0; 6000 would give 1.25 and becomes 1.
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("xp");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("next");
        QTest::addColumn<double>("progress");
        QTest::newRow("Growing 3000") << "Growing" << 3000 << 1000 << 5000 << 0.5;
        QTest::newRow("Growing 800") << "Growing" << 800 << 1000 << 5000 << 0.0;
        QTest::newRow("Growing 6000") << "Growing" << 6000 << 1000 << 5000 << 1.0;
        // Level names are matched with their case. "growing" is not known, so it gets the same
        // range as an unknown name, 0 to 1000, and 600 points read as 0.6.
        QTest::newRow("lower-case growing") << "growing" << 600 << 0 << 1000 << 0.6;
        QTest::newRow("Elite") << "Elite" << 75000 << 50000 << 100000 << 0.5;
        QTest::newRow("unknown") << "Legend" << 250 << 0 << 1000 << 0.25;
    }
    void levelArithmetic()
    {
        QFETCH(QString, level);
        QFETCH(int, xp);
        QFETCH(int, start);
        QFETCH(int, next);
        QFETCH(double, progress);
        const GamificationModel m =
            GamificationModel::fromJson(QJsonObject{{QStringLiteral("level"), level}, {QStringLiteral("xp"), xp}});
        QCOMPARE(m.xpForCurrentLevel(), start);
        QCOMPARE(m.xpForNextLevel(), next);
        // Compared with a tolerance, because the fraction is computed in floating point and need
        // not equal the literal bit for bit.
        QVERIFY(qAbs(m.levelProgress() - progress) < 1e-9);
    }

    // What may be missing and what may not be wrong: absent fields take defaults, but a field that
    // is present with the wrong JSON type is refused. A number sent as text, a fraction in xp, a 1
    // among the flags and a bare string among the badges each make the whole status unreadable.
    void statusReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::newRow("empty") << QByteArray("{}") << true;
        QTest::newRow("xp as text") << QByteArray(R"({"xp":"3000"})") << false;
        QTest::newRow("xp with a fraction") << QByteArray(R"({"xp":3000.5})") << false;
        QTest::newRow("a day that is not a flag") << QByteArray(R"({"recentDays":[true,1]})") << false;
        QTest::newRow("a badge that is not an object") << QByteArray(R"({"badges":["FIRST_SALE"]})") << false;
        // Text that is no date is tolerated and leaves the date unset, whereas the number in the
        // next row is a wrong type and throws.
        QTest::newRow("unreadable sale date") << QByteArray(R"({"lastSaleDate":"soon"})") << true;
        QTest::newRow("sale date not text") << QByteArray(R"({"lastSaleDate":5})") << false;
        // "type" is accepted where "badgeType" is missing. An object with neither is kept as a
        // badge with an empty type, so the list still has two entries.
        QTest::newRow("badge type from type") << QByteArray(R"({"badges":[{"type":"STREAK_7"},{}]})") << true;
    }
    void statusReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        if (!reads) {
            // The exception's type is part of the check: a different error thrown from the same
            // call would fail the test.
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, GamificationModel::fromJson(o));
            return;
        }
        const GamificationModel m = GamificationModel::fromJson(o);
        if (o.isEmpty()) {
            QCOMPARE(m.level, QStringLiteral("Startup"));
            QCOMPARE(m.xp, 0);
            // Missing recent days read as seven flags set to false, one per day of the week strip,
            // not as an empty list.
            QCOMPARE(m.recentDays, QList<bool>(7, false));
            QVERIFY(m.badges.isEmpty());
            QVERIFY(!m.soldToday);
        }
        if (o.contains(QStringLiteral("lastSaleDate")))
            QVERIFY(!m.lastSaleDate);
        if (o.contains(QStringLiteral("badges"))) {
            QCOMPARE(m.badges.size(), 2);
            QCOMPARE(m.badges.first().badgeType, QStringLiteral("STREAK_7"));
            QCOMPARE(m.badges.last().badgeType, QString());
        }
    }

    void achievementsShowTheStatus()
    {
        Env env;
        const QByteArray status = R"({"data":{"id":"g1","storeId":"s","xp":3000,"level":"Growing","streakDays":5,
            "soldToday":true,"recentDays":[false,true,true,false,true,true,true],"healthScore":72,
            "badges":[{"badgeType":"FIRST_SALE","earnedAt":"2026-02-01T10:00:00Z"},{"type":"SALES_10"},
                      {"badgeType":"SALES_10"},{"badgeType":"SOMETHING_NEW"}]}})";
        // Answers the screen with a fixed status, so the figures below follow from known input and
        // not from what the backend would compute for a new store.
        env.backend.failWith(QStringLiteral("/gamification/status"), 200, status);
        env.openWindow();
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<GamificationScreen>()) && !screen->isLoading() && screen->status());
        const auto request = requestsTo(env.server(), QStringLiteral("/gamification/status"), "GET");
        QCOMPARE(request.size(), 1);
        QCOMPARE(request.first().query.queryItemValue(QStringLiteral("storeId")), env.session.storeId);
        // Shows the points within the level and not the total: 3000 less Growing's start of 1000
        // is 2000, out of a span of 5000 - 1000 = 4000.
        QCOMPARE(labelTexts(screen, QStringLiteral("xpInLevel")), QStringList{"2000 / 4000 XP"});
        QCOMPARE(labelTexts(screen, QStringLiteral("levelName")), QStringList{"Level: Growing"});
        QCOMPARE(labelTexts(screen, QStringLiteral("streakStatus")), QStringList{"Streak secured!"});
        QCOMPARE(labelTexts(screen, QStringLiteral("streakExplanation")),
                 QStringList{"You've already sold today. Your 5-day streak is safe."});
        // Three different types: two of the catalogue and one outside it.
        QWidget *ring = screen->findChild<QWidget *>(QStringLiteral("badgeRing"));
        QVERIFY(ring);
        // The reply has four badges, but SALES_10 appears twice and counts once. SOMETHING_NEW
        // counts as earned although the page has no entry for it, and the total stays at 13.
        QCOMPARE(ring->property("ringText").toString(), QStringLiteral("3/13"));
        QCOMPARE(labelTexts(screen, QStringLiteral("badgeSummary")), QStringList{"3 badges earned, keep going!"});
        // The group's own count covers badges listed in it: FIRST_SALE and SALES_10 are earned out
        // of five. The unlisted type raises the ring but not this figure.
        QCOMPARE(labelTexts(screen, QStringLiteral("groupCount_FIRST_SALE")), QStringList{"2/5"});
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("badge_FIRST_SALE"))->property("earned").toBool());
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("badge_SALES_100"))->property("earned").toBool());
        QCOMPARE(
            labelTexts(screen->findChild<QWidget *>(QStringLiteral("badge_FIRST_SALE")), QStringLiteral("badgeDate")),
            QStringList{"Feb 1, 2026"});
        // The bar grows to half over the animation.
        QTRY_COMPARE(screen->progressAnimationValue(), 1.0);
        QVERIFY(env.shot(QStringLiteral("achievements")));
    }

    // The badges for amounts write them as the store's money in its compact form, in the
    // screen's language.
    void moneyBadgesWriteTheStoreMoney_data()
    {
        // The amount and the currency are written alike in both languages, and just the words
        // around them change, so each kind of badge is checked in English and in French.
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("description");
        QTest::newRow("en, large sale") << false << "LARGE_SALE_50K"
                                        << "50K FCFA Sale"
                                        << "A single sale worth 50K FCFA or more";
        QTest::newRow("fr, large sale") << true << "LARGE_SALE_50K"
                                        << "Vente de 50K FCFA"
                                        << "Une seule vente de 50K FCFA ou plus";
        QTest::newRow("en, month") << false << "MONTHLY_1M_XAF"
                                   << "1M FCFA Month"
                                   << "1M FCFA revenue in a month";
        QTest::newRow("fr, month") << true << "MONTHLY_1M_XAF"
                                   << "1M FCFA/mois"
                                   << "1M FCFA de chiffre d'affaires en un mois";
        QTest::newRow("fr, ten millions") << true << "MONTHLY_10M_XAF"
                                          << "10M FCFA/mois"
                                          << "10M FCFA de chiffre d'affaires en un mois";
    }
    void moneyBadgesWriteTheStoreMoney()
    {
        QFETCH(bool, french);
        QFETCH(QString, badge);
        QFETCH(QString, label);
        QFETCH(QString, description);
        Env env;
        // No badge is earned in this reply. The rows are still there with label and description,
        // so the texts can be checked without earning anything.
        env.backend.failWith(QStringLiteral("/gamification/status"), 200,
                             R"({"data":{"level":"Growing","xp":3000,"streakDays":1,"soldToday":true,"badges":[]}})");
        env.openWindow(french);
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<GamificationScreen>()) && !screen->isLoading() && screen->status());
        QWidget *row = screen->findChild<QWidget *>(QStringLiteral("badge_") + badge);
        QVERIFY(row);
        QCOMPARE(labelTexts(row, QStringLiteral("badgeLabel")), QStringList{label});
        // The description sits in a label that may shorten it to fit, so the full text is compared
        // and not what the width happens to show.
        const auto *shown = row->findChild<KivoElidedLabel *>(QStringLiteral("badgeDescription"));
        QVERIFY(shown);
        QCOMPARE(shown->fullText(), description);
    }

    // In French the achievements read French, counted texts in the singular for one; a change of
    // language with the screen open redraws every text at once.
    void achievementsFollowTheLanguage_data()
    {
        // The three states differ in the sentence they choose: sold today and safe, not sold today
        // and at risk, and no streak at all. The counts cover 0, 1 and 5, because French takes the
        // singular for zero as well as for one: "0 jour", "1 jour", "5 jours".
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QStringList>("frenchTexts");
        QTest::newRow("one day, one badge")
            << QByteArray(R"({"data":{"level":"Growing","xp":3000,"streakDays":1,"soldToday":true,
                 "recentDays":[false,false,false,false,false,false,true],"badges":[{"badgeType":"FIRST_SALE"}]}})")
            << QStringList{"Série de 1 jour",
                           "1 badge gagné, continuez !",
                           "Vous avez déjà vendu aujourd'hui. Votre série de 1 jour est sauvée.",
                           "Aujourd'hui",
                           "Réalisez votre toute première vente",
                           "Vendez 7 jours de suite"};
        QTest::newRow("five days at risk, three badges")
            << QByteArray(R"({"data":{"level":"Growing","xp":3000,"streakDays":5,"soldToday":false,
                 "badges":[{"badgeType":"FIRST_SALE"},{"badgeType":"SALES_10"},{"badgeType":"STREAK_7"}]}})")
            << QStringList{"Série de 5 jours", "3 badges gagnés, continuez !",
                           "Vendez aujourd'hui ou demain pour garder votre série de 5 jours.", "Vente de 50K FCFA"};
        QTest::newRow("no store's sale yet")
            << QByteArray(R"({"data":{"level":"Startup","xp":0,"streakDays":0,"soldToday":false,"badges":[]}})")
            << QStringList{"Série de 0 jour", "Faites votre première vente aujourd'hui pour lancer une série !",
                           "Faites votre première vente pour gagner vos premiers badges !"};
    }
    // Reads the page three times from the same status: built in French, built in English, then
    // switched to French while open. The first two show that nothing stays untranslated, and the
    // third must equal the first.
    void achievementsFollowTheLanguage()
    {
        QFETCH(QByteArray, status);
        QFETCH(QStringList, frenchTexts);
        Env env;
        env.backend.failWith(QStringLiteral("/gamification/status"), 200, status);
        // Opens a fresh window in the given language and returns the loaded screen, or null after
        // ten seconds. The old window is destroyed first, so a pointer from an earlier call is
        // dead afterwards. It uses qWaitFor because the QTRY and QVERIFY macros contain a plain
        // return, which a lambda with a result can't have.
        auto shown = [&env](bool french) -> GamificationScreen * {
            env.window.reset();
            env.openWindow(french);
            env.router->go(QStringLiteral("/gamification"));
            GamificationScreen *screen = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        return (screen = env.screen<GamificationScreen>()) && !screen->isLoading() && screen->status();
                    },
                    10000))
                return nullptr;
            return screen;
        };
        GamificationScreen *screen = shown(true);
        QVERIFY(screen);
        const QStringList french = visibleTexts(screen);
        for (const QString &text : frenchTexts)
            QVERIFY2(french.contains(text), qPrintable(text));
        screen = shown(false);
        QVERIFY(screen);
        const QStringList english = visibleTexts(screen);
        // The level's name comes from the server as it is; "XP" reads the same in both languages.
        QStringList same{"Badges", "Level: Growing", "Level: Startup"};
        // Texts that are rightly the same in both languages are listed as exceptions, so that they
        // aren't reported as untranslated. The points texts depend on the row's figures, so they
        // are picked by their ending.
        for (const QString &text : english)
            if (text.endsWith(QStringLiteral(" XP")))
                same << text;
        const QStringList untranslated = englishLeftIn(french, english, same);
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QStringLiteral(" | "))));

        // The switch, with the screen open: read at once, no wait.
        switchLanguage(qApp, AppLocalizations::french(), env.window.get());
        const QStringList after = visibleTexts(screen);
        const QStringList leftBehind = textsLeftBehind(english, after, french);
        QVERIFY2(leftBehind.isEmpty(), qPrintable(leftBehind.join(QStringLiteral(" | "))));
        // The whole list must equal the one from the page built in French, in order as well, which
        // also catches a text that is lost or wrongly counted after the switch.
        QCOMPARE(after, french);
    }

    // The ring and the sentence count different badge types, not entries: STREAK_7 sent twice
    // gives 1/13 and the singular "1 badge". The total of 13 does not depend on the reply.
    void achievementsRing_data()
    {
        QTest::addColumn<QByteArray>("badges");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<QString>("summary");
        QTest::newRow("two") << QByteArray(R"([{"badgeType":"FIRST_SALE"},{"badgeType":"SALES_10"}])")
                             << QStringLiteral("2/13") << QStringLiteral("2 badges earned, keep going!");
        QTest::newRow("one") << QByteArray(R"([{"badgeType":"FIRST_SALE"}])") << QStringLiteral("1/13")
                             << QStringLiteral("1 badge earned, keep going!");
        QTest::newRow("same type twice") << QByteArray(R"([{"badgeType":"STREAK_7"},{"badgeType":"STREAK_7"}])")
                                         << QStringLiteral("1/13") << QStringLiteral("1 badge earned, keep going!");
    }
    void achievementsRing()
    {
        QFETCH(QByteArray, badges);
        QFETCH(QString, ring);
        QFETCH(QString, summary);
        Env env;
        // The row's badge array is spliced into the reply as raw JSON. The streak and day fields
        // are left out, which the model accepts, so the page still loads.
        env.backend.failWith(QStringLiteral("/gamification/status"), 200,
                             R"({"data":{"level":"Startup","xp":10,"badges":)" + badges + "}}");
        env.openWindow();
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<GamificationScreen>()) && !screen->isLoading() && screen->status());
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("badgeRing"))->property("ringText").toString(), ring);
        QCOMPARE(labelTexts(screen, QStringLiteral("badgeSummary")), QStringList{summary});
    }

    // Without a store the page finishes loading with no request and shows a status at its starting
    // values: nought of the 1000 points of the lowest range, no badges, and sentences that invite
    // a first sale rather than an error.
    void achievementsWithoutAStoreAskNothing()
    {
        Env env(false);
        env.openWindow();
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<GamificationScreen>()) && !screen->isLoading());
        // What the opening queued has run and no request is under way: nothing was asked.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(env.server().hits(QStringLiteral("/gamification/status")), 0);
        QCOMPARE(labelTexts(screen, QStringLiteral("xpInLevel")), QStringList{"0 / 1000 XP"});
        QCOMPARE(labelTexts(screen, QStringLiteral("streakExplanation")),
                 QStringList{"Make your first sale today to start a streak!"});
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("badgeRing"))->property("ringText").toString(),
                 QStringLiteral("0/13"));
        QCOMPARE(labelTexts(screen, QStringLiteral("badgeSummary")),
                 QStringList{"Make your first sale to start earning badges!"});
    }

    // A store switched while the first store's status is on its way: the first answer comes in
    // last and is dropped, so the second store's status stays.
    void achievementsFollowTheLatestStore()
    {
        Env env;
        // The second store is created in the server's database, so a status can be asked for it
        // too and the switch ends in a real answer.
        const QString second = env.server().db().createStore(env.session.userId, QStringLiteral("Second store"));
        StoreModel first;
        first.id = env.session.storeId;
        first.name = QStringLiteral("Boutique Centre");
        first.role = QStringLiteral("owner");
        StoreModel other = first;
        other.id = second;
        other.name = QStringLiteral("Boutique Akwa");
        // Loads the list again, now with two stores, in place of the single one that Env set up.
        // The next check makes sure the first is still current, since the whole test rests on
        // switching away from it.
        awaitTask(env.storeBloc->add(LoadStores{{first, other}}));
        QCOMPARE(env.storeBloc->state().currentStore()->id, env.session.storeId);
        env.backend.delay(QStringLiteral("/gamification/status"), 3000, 1);
        env.openWindow();
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<GamificationScreen>()));
        // The switch has to wait until the first store's request has reached the server and used
        // up the single delay. Otherwise the delay would fall on the second store and there would
        // be no late answer to drop.
        QTRY_COMPARE(env.server().hits(QStringLiteral("/gamification/status")), 1);
        awaitTask(env.storeBloc->add(SwitchStore{second}));
        QTRY_VERIFY(!screen->isLoading() && screen->status());
        QCOMPARE(screen->status()->storeId, second);
        // The second store's status is already shown at this point. Waiting for the late answer
        // and comparing the id again is what shows that it was dropped.
        QTRY_COMPARE_WITH_TIMEOUT(HttpClient::requestsInFlight(), 0, 10000);
        QCOMPARE(env.server().hits(QStringLiteral("/gamification/status")), 2);
        QCOMPARE(screen->status()->storeId, second);
        QVERIFY(!screen->isLoading() && !screen->errorText());
    }

    // The canned error applies to one request, so the page's first load fails and the retry
    // reaches the backend's own handler. Two requests in total show that the page does not try
    // again by itself.
    void achievementsFailureOffersRetry()
    {
        Env env;
        env.backend.failWith(QStringLiteral("/gamification/status"), 500,
                             R"({"error":{"code":"SERVER_ERROR","message":"x"}})", "application/json", 1);
        env.openWindow();
        env.router->go(QStringLiteral("/gamification"));
        GamificationScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<GamificationScreen>()) && screen->errorText());
        auto *retry = screen->findChild<KivoButton *>(QStringLiteral("gamificationRetry"));
        QTRY_VERIFY(retry && retry->isVisible());
        click(retry);
        QTRY_VERIFY(!screen->isLoading() && screen->status() && !screen->errorText());
        QCOMPARE(env.server().hits(QStringLiteral("/gamification/status")), 2);
    }

    // ---- help ---------------------------------------------------------------------------

    void helpPagesInFrench()
    {
        Env env;
        env.openWindow(true);
        env.router->go(QStringLiteral("/support/faq"));
        FaqScreen *faq = nullptr;
        QTRY_VERIFY((faq = env.screen<FaqScreen>()));
        QCOMPARE(faq->titleLabel()->text(), QStringLiteral("Aide et FAQ"));
        QStringList questions;
        for (QToolButton *q : faq->questionButtons())
            questions << q->text();
        QCOMPARE(questions,
                 (QStringList{"Comment ajouter un vendeur ?", "Pourquoi mes rapports ne se mettent-ils pas à jour ?",
                              "Comment changer de boutique ?", "Puis-je récupérer mon PIN ?",
                              "Comment fonctionnent les alertes de notification ?"}));
        // One tile opens; the others stay as they were.
        click(faq->questionButtons().at(1));
        QTRY_VERIFY(faq->answerLabels().at(1)->isVisible());
        QVERIFY(faq->answerLabels().at(1)->text().startsWith(QStringLiteral("Ouvrez Paramètres")));
        QVERIFY(!faq->answerLabels().at(0)->isVisible());
        QVERIFY(!faq->answerLabels().at(2)->isVisible());
        QVERIFY(env.shot(QStringLiteral("faq-fr")));

        // Text with accents is kept as UTF-8 bytes in the tuples and decoded with fromUtf8 at each
        // use.
        for (const auto &[path, title, first, date] :
             {std::tuple{"/legal/terms", "Conditions d'utilisation", "Conditions d'Utilisation de Kivo", "15 mai 2026"},
              std::tuple{"/legal/privacy", "Politique de confidentialité", "Politique de Confidentialité de Kivo",
                         "9 juin 2026"}}) {
            env.router->go(QString::fromUtf8(path));
            LegalScreen *legal = nullptr;
            // Both pages are the same class, so the type alone could still match the terms while
            // the privacy page is opening. Waiting for the title makes sure the right document is
            // checked.
            QTRY_VERIFY((legal = env.screen<LegalScreen>()) && legal->titleLabel()->text() == QString::fromUtf8(title));
            QVERIFY(legal->bodyLabel()->text().startsWith(QString::fromUtf8(first) + QStringLiteral("\n\n1. ")));
            QCOMPARE(legal->updatedLabel()->text(),
                     QStringLiteral("Dernière mise à jour : ") + QString::fromUtf8(date));
            // The path goes into the picture's name with its slashes replaced, so "/legal/terms"
            // is saved as legal-fr-legal-terms.png and the two pages don't overwrite each other.
            QVERIFY(env.shot(QStringLiteral("legal-fr") +
                             QString::fromUtf8(path).replace(QLatin1Char('/'), QLatin1Char('-'))));
        }
    }

    // ---- support conversations ----------------------------------------------------------

    void oneOpenTicketLandsOnItsThread()
    {
        // Follows the support page when one of two conversations is open: it goes straight to that
        // thread, receives a reply by polling, gets a refused message back and sends it again.
        Env env;
        env.pollMs = 300; // the poll comes round quickly here
        const QString open = awaitTask(env.support->createTicket(QStringLiteral("contact"), QStringLiteral("Printer"),
                                                                 QStringLiteral("The receipt printer stopped")));
        const QString closed = awaitTask(env.support->createTicket(
            QStringLiteral("contact"), QStringLiteral("Old question"), QStringLiteral("Solved a while ago, thanks")));
        // Closing the second conversation leaves exactly one open. With none or with two open the
        // page stays on its list, as the ticket list tests show.
        BackendSupport::closeTicket(env.server(), closed);
        env.openWindow();
        // A page is opened before the support page is pushed, so that there is somewhere to go
        // back to at the end.
        env.router->go(QStringLiteral("/notifications"));
        QTRY_VERIFY(env.screen<NotificationsScreen>());
        env.router->push(QStringLiteral("/support/contact"));
        SupportChatScreen *chat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chat = env.screen<SupportChatScreen>()) && !chat->isLoading(), 20000);
        QCOMPARE(chat->ticketId(), open);
        // The location is the thread's own and no longer the contact page's. One pop() at the end
        // leads to the notifications, so the contact page was replaced and not left underneath.
        QCOMPARE(env.router->location(), QStringLiteral("/support/chat/") + open);
        QCOMPARE(chat->messages().size(), 1);
        QCOMPARE(chat->titleLabel()->text(), QStringLiteral("Printer"));
        QCOMPARE(chat->captionLabel()->text(), QStringLiteral("Kivo Support"));

        // A reply of the support team arrives with the next poll.
        BackendSupport::addStaffReply(env.server(), open, QStringLiteral("Please restart it and try again."));
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages().size(), 2, 10000);
        QTRY_VERIFY(labelTexts(chat, QStringLiteral("messageText")).contains("Please restart it and try again."));
        QCOMPARE(chat->messages().last().value(QStringLiteral("senderType")).toString() == QLatin1String("user"),
                 false);

        // A message that cannot be sent comes back to the input.
        BackendFault refused;
        refused.status = 500;
        refused.body = R"({"error":{"code":"SERVER_ERROR","message":"down"}})";
        // The fault applies to POST alone. The polls read the same path with GET and must go on
        // working, or the thread could fail for another reason than the refused message.
        env.server().setFault(QStringLiteral("/support/tickets/%1/messages").arg(open), refused, "POST");
        QTRY_VERIFY(chat->input() && chat->input()->isVisible());
        chat->input()->setFocus();
        QTest::keyClicks(chat->input(), QStringLiteral("  It still fails  "));
        click(chat->sendButton());
        const auto [text, colour] = env.takeSnack();
        QCOMPARE(text, QStringLiteral("Failed to send message"));
        QCOMPARE(colour, kRed);
        QTRY_VERIFY(!chat->isSending());
        // The message is shown as soon as it is sent and taken out again on failure, so the count
        // is back at 2. The text in the input is the trimmed one, without the spaces typed around
        // it.
        QCOMPARE(chat->messages().size(), 2);
        QCOMPARE(chat->input()->toPlainText(), QStringLiteral("It still fails"));

        // Sent once the server takes it: the stored message replaces the one shown at once.
        env.server().clearFault(QStringLiteral("/support/tickets/%1/messages").arg(open), "POST");
        // Nothing is typed again: what is sent is the text that the failure put back, so this also
        // shows that the returned text is usable as it stands.
        click(chat->sendButton());
        QTRY_VERIFY(!chat->isSending() && chat->messages().size() == 3);
        // A message shown before the server has answered has an id starting with "tmp_". Its
        // absence, with a count of 3 and not 4, shows that the stored message took the
        // placeholder's place.
        QVERIFY(!chat->messages().last().value(QStringLiteral("id")).toString().startsWith(QStringLiteral("tmp_")));
        QCOMPARE(chat->input()->toPlainText(), QString());

        // Back leaves the support pages.
        env.router->pop();
        QTRY_COMPARE(env.router->location(), QStringLiteral("/notifications"));
    }

    // Takes a user with no conversations from the empty list through the form's checks to a new
    // thread and back to the list. The refused attempts have to stay on the client, which the
    // count of POST requests confirms.
    void ticketListAndNewConversation()
    {
        Env env;
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        QTRY_VERIFY(env.screen<NotificationsScreen>());
        env.router->push(QStringLiteral("/support/contact"));
        ContactSupportScreen *list = nullptr;
        QTRY_VERIFY((list = env.screen<ContactSupportScreen>()) && !list->isLoading());
        QVERIFY(list->tickets().isEmpty());
        click(list->newButton());
        NewTicketSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = env.window->findChild<NewTicketSheet *>()) && sheet->isVisible());
        sheet->subjectField()->lineEdit()->setFocus();
        // Spaces alone count as no subject. They stay in the field, so the words typed next follow
        // them, and the request's "Stock count" shows that the subject is trimmed before it is
        // sent.
        QTest::keyClicks(sheet->subjectField()->lineEdit(), QStringLiteral("   "));
        click(sheet->sendButton());
        QTRY_COMPARE(sheet->errorText(), QStringLiteral("Subject is required"));
        QTest::keyClicks(sheet->subjectField()->lineEdit(), QStringLiteral("Stock count"));
        QCOMPARE(sheet->errorText(), QString());
        sheet->messageField()->editor()->setFocus();
        // Nine characters, one short of the minimum. The later text has ten plus two spaces on
        // either side, so it passes at the exact limit, and the sent message shows that the spaces
        // were removed.
        QTest::keyClicks(sheet->messageField()->editor(), QStringLiteral("123456789"));
        click(sheet->sendButton());
        QTRY_COMPARE(sheet->errorText(), QStringLiteral("Message must be at least 10 characters"));
        QCOMPARE(env.server().hits(QStringLiteral("/support/tickets"), "POST"), 0);
        sheet->messageField()->setText(QStringLiteral("  0123456789  "));
        click(sheet->sendButton());
        SupportChatScreen *chat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chat = env.screen<SupportChatScreen>()) && !chat->isLoading(), 20000);
        const auto posts = requestsTo(env.server(), QStringLiteral("/support/tickets"), "POST");
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = bodyOf(posts.first());
        QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("contact"));
        QCOMPARE(body.value(QStringLiteral("subject")).toString(), QStringLiteral("Stock count"));
        QCOMPARE(body.value(QStringLiteral("message")).toString(), QStringLiteral("0123456789"));
        QCOMPARE(body.value(QStringLiteral("appVersion")).toString(), QStringLiteral("mobile"));
        env.router->pop();
        // Popping the thread uncovers the list, which must have been read again to hold the new
        // conversation. The screen is looked up anew, so this doesn't depend on the page having
        // been kept.
        QTRY_VERIFY((list = env.screen<ContactSupportScreen>()) && !list->isLoading() && list->tickets().size() == 1);
        QVERIFY(env.shot(QStringLiteral("support-tickets")));
    }

    // Only the answer to the latest listing shows: the first listing, answering late with the
    // conversations as they were, does not take the place of the list that the new
    // conversation brought.
    void aLateTicketListIsDropped()
    {
        Env env;
        // Two conversations stay open on purpose: with a single one the page would go to its
        // thread, and there would be no list to test.
        awaitTask(env.support->createTicket(QStringLiteral("contact"), QStringLiteral("Printer"),
                                            QStringLiteral("The receipt printer stopped")));
        awaitTask(env.support->createTicket(QStringLiteral("contact"), QStringLiteral("Stock count"),
                                            QStringLiteral("The count is off by two")));
        BackendFault late;
        late.status = 200;
        // The list is fetched now and replayed later as a fault's body, so the late answer is a
        // genuine one with two conversations, taken before the third exists.
        late.body = awaitTask(env.api->client().get(ApiPath(QStringLiteral("/support/tickets")))).rawBody;
        late.delayMs = 4000;
        late.remaining = 1;
        // The fault applies to one GET, the page's first listing. Creating a conversation is a
        // POST to the same path and goes through at once, and the listing after it is answered
        // normally.
        env.server().setFault(QStringLiteral("/support/tickets"), late, "GET");
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        QTRY_VERIFY(env.screen<NotificationsScreen>());
        env.router->push(QStringLiteral("/support/contact"));
        ContactSupportScreen *list = nullptr;
        QTRY_VERIFY((list = env.screen<ContactSupportScreen>()));
        // Confirms that the delayed listing is still on its way; without that the new conversation
        // would not overlap it.
        QVERIFY(list->isLoading());

        // While the first listing is on its way, a new conversation is opened.
        click(list->newButton());
        NewTicketSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = env.window->findChild<NewTicketSheet *>()) && sheet->isVisible());
        sheet->subjectField()->setText(QStringLiteral("Scanner"));
        sheet->messageField()->setText(QStringLiteral("The scanner reads nothing"));
        click(sheet->sendButton());
        SupportChatScreen *chat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chat = env.screen<SupportChatScreen>()) && !chat->isLoading(), 20000);
        // Every answer is in, the late one included.
        QVERIFY(waitRequestsSettled(20000));
        // list is the page underneath the thread, which the router has kept. Three conversations
        // means that the newer listing stayed; the late one would have set it back to two.
        QCOMPARE(list->tickets().size(), 3);
        QVERIFY(!list->isLoading());
    }

    // Only the latest read of a conversation shows: a read started before a message was sent
    // and answering after it does not take the message away.
    void aLateReadOfAThreadIsDropped()
    {
        Env env;
        const QString open = awaitTask(env.support->createTicket(QStringLiteral("contact"), QStringLiteral("Printer"),
                                                                 QStringLiteral("The receipt printer stopped")));
        // The same address in two forms: the client takes an ApiPath, while the server's faults
        // and log use the plain text.
        const ApiPath thread = ApiPath::build(u"/support/tickets/{}/messages", {open});
        const QString threadPath = QStringLiteral("/support/tickets/%1/messages").arg(open);
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        QTRY_VERIFY(env.screen<NotificationsScreen>());
        env.router->push(QStringLiteral("/support/chat/") + open);
        SupportChatScreen *chat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chat = env.screen<SupportChatScreen>()) && !chat->isLoading(), 20000);
        QCOMPARE(chat->messages().size(), 1);

        // The next read answers late, with the thread as it was.
        BackendFault late;
        late.status = 200;
        // A snapshot of the thread with its one message, replayed after three seconds as the stale
        // answer.
        late.body = awaitTask(env.api->client().get(thread)).rawBody;
        late.delayMs = 3000;
        late.remaining = 1;
        // Counted after the snapshot's own GET, so that a higher number further down means a read
        // by the screen.
        const auto reads = env.server().hits(threadPath, "GET");
        env.server().setFault(threadPath, late, "GET");
        // Shortens the screen's poll so that the read which takes the delayed answer starts now
        // rather than at the normal interval.
        chat->pollTimer().setInterval(20);
        QTRY_VERIFY(env.server().hits(threadPath, "GET") > reads);
        // Polling is stopped once the late read is under way. A later poll would fetch the current
        // thread and put the message back, which would hide its loss to the late answer.
        chat->pollTimer().stop();

        // A message sent meanwhile stays.
        QTRY_VERIFY(chat->input() && chat->input()->isVisible());
        chat->input()->setFocus();
        QTest::keyClicks(chat->input(), QStringLiteral("It still fails"));
        click(chat->sendButton());
        QTRY_VERIFY(!chat->isSending() && chat->messages().size() == 2);
        // Both the message and the late answer are in after this wait, so the count of 2 is
        // checked again at the moment when a stale thread would have taken it back to 1.
        QVERIFY(waitRequestsSettled(20000));
        QCOMPARE(chat->messages().size(), 2);
        QCOMPARE(chat->messages().last().value(QStringLiteral("content")).toString(), QStringLiteral("It still fails"));
        QVERIFY(labelTexts(chat, QStringLiteral("messageText")).contains(QStringLiteral("It still fails")));
    }

    // A ticket's last message: unread in the theme's text colour, read as a caption, in the
    // light theme and the dark one, from the application's style.
    void ticketLastMessageColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void ticketLastMessageColours()
    {
        QFETCH(bool, dark);
        // Declared before Env, so the theme stays in place until the window has been destroyed.
        const ThemeScope theme(dark);
        Env env;
        const QString answered = awaitTask(env.support->createTicket(
            QStringLiteral("contact"), QStringLiteral("Printer"), QStringLiteral("The receipt printer stopped")));
        awaitTask(env.support->createTicket(QStringLiteral("contact"), QStringLiteral("Stock count"),
                                            QStringLiteral("The count is off by two")));
        // The reply from the support side makes this conversation unread and becomes its last
        // message. The other one ends with the user's own text and counts as read.
        BackendSupport::addStaffReply(env.server(), answered, QStringLiteral("We are on it"));
        env.openWindow();
        env.router->go(QStringLiteral("/notifications"));
        QTRY_VERIFY(env.screen<NotificationsScreen>());
        env.router->push(QStringLiteral("/support/contact"));
        ContactSupportScreen *list = nullptr;
        QTRY_VERIFY((list = env.screen<ContactSupportScreen>()) && !list->isLoading() && list->tickets().size() == 2);
        const QList<QLabel *> lines = list->findChildren<QLabel *>(QStringLiteral("ticketLastMessage"));
        QCOMPARE(lines.size(), 2);
        const QColor text = AppTheme::of(list).textColor;
        QStringList unread, read;
        // The lines are sorted by their colour, so the test doesn't depend on the order of the
        // list. A line in a third colour would land in neither group, and one of the comparisons
        // below would fail.
        for (QLabel *line : lines) {
            const QColor shown = line->palette().color(QPalette::WindowText);
            if (shown == text)
                unread << line->text();
            else if (shown == QColor::fromRgba(KivoColors::secondaryText))
                read << line->text();
        }
        QCOMPARE(unread, QStringList{QStringLiteral("We are on it")});
        QCOMPARE(read, QStringList{QStringLiteral("The count is off by two")});
    }

    // The nearer the time, the shorter the text: hours and minutes on the same day, day and month
    // within the same year, and the year added otherwise. French puts the day first and uses its
    // own month names.
    void ticketTimes_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("shown");
        QTest::newRow("today") << QDateTime(QDate(2026, 3, 5), QTime(14, 5)) << false << QStringLiteral("14:05");
        QTest::newRow("this year") << QDateTime(QDate(2026, 3, 1), QTime(9, 0)) << false << QStringLiteral("Mar 1");
        QTest::newRow("this year, fr") << QDateTime(QDate(2026, 3, 1), QTime(9, 0)) << true << QStringLiteral("1 mars");
        QTest::newRow("another year") << QDateTime(QDate(2025, 3, 5), QTime(9, 0)) << false
                                      << QStringLiteral("Mar 5, 2025");
        QTest::newRow("another year, fr")
            << QDateTime(QDate(2025, 3, 5), QTime(9, 0)) << true << QStringLiteral("5 mars 2025");
    }
    void ticketTimes()
    {
        QFETCH(QDateTime, time);
        QFETCH(bool, french);
        QFETCH(QString, shown);
        // The present moment is passed in as 5 March 2026 at 18:00, so the rows keep their meaning
        // on whatever day the test runs.
        QCOMPARE(ContactSupportScreen::formatTime(time, QDateTime(QDate(2026, 3, 5), QTime(18, 0)), french), shown);
    }

    // ---- the bug report -----------------------------------------------------------------

    void bugReportMessage_data()
    {
        // The form's fields go out as one message text. Its headings follow the screen's language,
        // but the severity is sent as the stored word, so the French report still says "critical".
        // An expected result that is empty or just spaces becomes "N/A", or "N/D" in French.
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("english, default severity")
            << false << QString() << QStringLiteral("  The total shows  ")
            << QStringLiteral("Severity: major\n\nSteps to reproduce:\nOpen the sale\n\nExpected behavior:\nThe total "
                              "shows\n\nActual behavior:\nIt closes\n");
        QTest::newRow("english, nothing expected")
            << false << QStringLiteral("minor") << QStringLiteral("   ")
            << QStringLiteral("Severity: minor\n\nSteps to reproduce:\nOpen the sale\n\nExpected behavior:\nN/A\n\n"
                              "Actual behavior:\nIt closes\n");
        QTest::newRow("french, critical")
            << true << QStringLiteral("critical") << QString()
            << QStringLiteral("Sévérité: critical\n\nÉtapes de reproduction:\nOpen the sale\n\nComportement attendu:\n"
                              "N/D\n\nComportement observé:\nIt closes\n");
    }
    // Fills in the form by keyboard, as a user would, and compares the request. Spaces typed
    // around the summary, the steps and the expected result must be gone from what is sent.
    void bugReportMessage()
    {
        QFETCH(bool, french);
        QFETCH(QString, severity);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        Env env;
        env.openWindow(french);
        env.router->go(QStringLiteral("/notifications"));
        QTRY_VERIFY(env.screen<NotificationsScreen>());
        env.router->push(QStringLiteral("/support/bug-report"));
        BugReportScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<BugReportScreen>()));
        QCOMPARE(screen->severity(), QStringLiteral("major"));
        // Nothing required filled in: the error line, nothing sent.
        click(screen->submitButton());
        QTRY_VERIFY(!screen->errorText().isEmpty());
        if (!severity.isEmpty()) {
            QComboBox *box = screen->severityBox();
            box->setFocus();
            const int index = box->findData(severity);
            // Moves one entry at a time with the arrow keys, so the choice is made by user input
            // and the form's reaction to it runs. The loop ends on equality, so the row's severity
            // must be one of the box's values.
            while (box->currentIndex() != index)
                QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(screen->severity(), severity);
            QCOMPARE(screen->errorText(), QString()); // the choice clears the error
        }
        // Typing goes to the widget that editor() gives, so one helper serves both the summary and
        // the longer fields.
        auto type = [](KivoTextField *field, const QString &text) {
            field->editor()->setFocus();
            QTest::keyClicks(field->editor(), text);
        };
        type(screen->summaryField(), QStringLiteral("  Sale screen closes  "));
        type(screen->stepsField(), QStringLiteral(" Open the sale "));
        if (!expected.isEmpty())
            type(screen->expectedField(), expected);
        type(screen->actualField(), QStringLiteral("It closes"));
        click(screen->submitButton());
        // Exactly one request: the submit with empty fields at the start sent nothing, or the
        // count would be 2.
        QTRY_COMPARE(env.server().hits(QStringLiteral("/support/tickets"), "POST"), 1);
        const QJsonObject body = bodyOf(requestsTo(env.server(), QStringLiteral("/support/tickets"), "POST").first());
        QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("bug"));
        QCOMPARE(body.value(QStringLiteral("subject")).toString(), QStringLiteral("Sale screen closes"));
        QCOMPARE(body.value(QStringLiteral("appVersion")).toString(), QStringLiteral("mobile"));
        QCOMPARE(body.value(QStringLiteral("message")).toString(), message);
        const auto [text, colour] = env.takeSnack();
        QCOMPARE(text, french ? QStringLiteral("Rapport de bug envoyé.") : QStringLiteral("Bug report submitted."));
        // After a successful report the page closes by itself and uncovers the page it was pushed
        // onto.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/notifications"));
    }

    // Two kinds of refusal with different wording: an error the API words as JSON gives the plain
    // sentence, and an answer that isn't JSON at all, such as a gateway's page, gives the one that
    // asks to try again. The server's own text is not shown in either case.
    void bugReportFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << 400 << QByteArray(R"({"error":{"code":"BAD","message":"no"}})")
                                 << QStringLiteral("Unable to submit bug report");
        QTest::newRow("not JSON") << 502 << QByteArray("<html>bad gateway</html>")
                                  << QStringLiteral("Unable to submit bug report. Please try again.");
    }
    void bugReportFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        Env env;
        // The content type is chosen from the body's first character, so the HTML row is labelled
        // as a gateway would label it.
        env.backend.failWith(QStringLiteral("/support/tickets"), status, body,
                             body.startsWith('{') ? QByteArray("application/json") : QByteArray("text/html"));
        env.openWindow();
        env.router->go(QStringLiteral("/support/bug-report"));
        BugReportScreen *screen = nullptr;
        QTRY_VERIFY((screen = env.screen<BugReportScreen>()));
        screen->summaryField()->setText(QStringLiteral("Summary"));
        screen->stepsField()->setText(QStringLiteral("Steps"));
        screen->actualField()->setText(QStringLiteral("Actual"));
        click(screen->submitButton());
        QTRY_COMPARE_WITH_TIMEOUT(screen->errorText(), error, 20000);
        // After a failure the button leaves its loading state and the summary is still filled in,
        // so the user can send the report again without retyping it.
        QVERIFY(!screen->submitButton()->isLoading());
        QCOMPARE(screen->summaryField()->text(), QStringLiteral("Summary"));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc file
// included after this line is needed for its slots to be found and the program to link.
KIVO_TEST_MAIN(TestEngagement)
#include "tst_engagement.moc"
