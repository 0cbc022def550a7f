// The settings: both roles' lists with their preferences, alerts, currency and sync section,
// the rejected uploads and the current store's settings, as real widgets under a router, driven
// with the pointer and the keyboard, motion on, over a real database file and kivo-backend on
// 127.0.0.1.
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/device_preferences.h"
#include "core/sync/sync_test_support.h"

#include "account_store.h"

#include "app/app_services.h"
#include "app/screens/app_navigator.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/hive_cache.h"
#include "core/sync/sync_status_cubit.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/dashboard/data/store_repository.h"
#include "features/pos/services/receipt_phone.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/settings/data/account_api.h"
#include "features/settings/data/data_export_service.h"
#include "features/settings/data/settings_api.h"
#include "features/settings/presentation/screens/account_screens.h"
#include "features/settings/presentation/screens/export_data_screen.h"
#include "features/settings/presentation/screens/rejected_items_screen.h"
#include "features/settings/presentation/screens/settings_screen.h"
#include "features/settings/presentation/screens/store_settings_screen.h"
#include "features/settings/presentation/widgets/agent_listing_card.h"
#include "features/settings/presentation/widgets/currency_picker_sheet.h"
#include "features/settings/presentation/widgets/settings_rows.h"
#include "features/settings/presentation/widgets/settings_sync.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/route_table.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/test_main.h"
#include "support/visible_texts.h"
#include "support/zone_scope.h"

#include <QBuffer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>
#include <QVBoxLayout>
#include <ctime>

namespace {

// A random id for each call, in the plain 36-character form without braces, so it can be joined to
// a prefix: seedQueue() finds the queue row of a sale under "sync_" followed by this id.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Sends a real press and release at the widget's centre, so the widget must be laid out at its
// final place; tests on long lists call scrollTo() first. A failed QVERIFY returns from this
// helper alone: after a null widget the test is marked failed, yet the calling function goes on
// with its next statement.
void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// The signed-in user's map; empty while nobody is signed in.
class FakeSession : public StateHolder<QJsonObject> {
    Q_OBJECT
public:
    // Starts signed out, as an empty map means; init() then signs an owner in before a screen is
    // built.
    FakeSession() : StateHolder(QJsonObject()) {}
    // An empty object signs the user out. Screens get this holder as their session through deps(),
    // so a call made while one is open reaches it as a change of user.
    void set(const QJsonObject &user) { emitState(user); }
};

// Builds the session map the screens read: role, phone and, where given, the full name. The phone
// is the same for every role, so tests that compare roles differ in the role alone.
QJsonObject userOf(const QString &role, const QString &name = QStringLiteral("Awa Mbarga"))
{
    QJsonObject u{{QStringLiteral("role"), role}, {QStringLiteral("phone"), QStringLiteral("+237650112233")}};
    // isNull() and not isEmpty(): the default-constructed QString of the "no name" rows leaves the
    // key out altogether, while an empty but non-null text would still be inserted as a name of no
    // letters.
    if (!name.isNull())
        u.insert(QStringLiteral("fullName"), name);
    return u;
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function and every data row, so each
// row starts from one signed-in owner, one store and a new environment. Helpers hand these members
// to the screens by raw pointer and reference, which makes the order of destruction in cleanup()
// part of the contract. Only private slots run as tests; helpers therefore sit in the plain
// private sections between them.
class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // deps() captures its raw address in several lambdas, so it has to outlive each screen built
    // from them.
    std::unique_ptr<FakeSession> m_session;
    // The store list the application would hold. The sync status, the settings screens and the
    // current-store lookups all read this one object, so a change made through one of them is seen
    // by the others.
    std::shared_ptr<StoreBloc> m_stores;
    // The device's preferences over the test's boxes, shared by the settings screens.
    std::shared_ptr<DevicePreferences> m_preferences = std::make_shared<DevicePreferences>();
    // Built on references to the environment's database and to the store list, so it must be
    // destroyed before either of them.
    std::unique_ptr<SyncStatusCubit> m_sync;
    std::unique_ptr<ThemeCubit> m_theme;
    std::unique_ptr<LocaleCubit> m_locale;
    // Owns the router and, through it, the screens. open() replaces it, which leaves pointers to
    // screens, rows and sheets of an earlier open() dangling.
    std::unique_ptr<QWidget> m_window;
    // A child of the window and not owned here: valid from open() until the window is replaced or
    // reset.
    AppRouter *m_router = nullptr;
    // Counts the calls of the log-out callback in deps(), so a test can tell a cancelled question
    // (0) from a confirmed one (1).
    int m_logOuts = 0;
    // The screen's factory copies it while the route is being opened, so a test has to assign it
    // before open(). init() empties it again for the next test.
    SyncPassRequest m_requestSync; // what the rejected items screen asks for after a retry

    // The one store most tests run in. It takes its id from the environment, so rows queued there
    // and answers of the backend belong to the store on screen. Address and business type stay at
    // the model's defaults, and tests depend on that: one expects no address after "Discard",
    // another "Products only" before a choice.
    StoreModel store(const QString &currency = QStringLiteral("XAF")) const
    {
        StoreModel s;
        s.id = m_env->storeId();
        s.name = QStringLiteral("Épicerie du Lac");
        s.city = QStringLiteral("Yaoundé");
        s.category = QStringLiteral("GROCERY");
        s.role = QStringLiteral("owner");
        s.currency = currency;
        s.inviteCode = QStringLiteral("KV-4821");
        return s;
    }

    // Waits until the store list has handled the event, so its state already holds the new stores
    // on return. An empty list leaves no current store, which storeCardAndEmptyView() uses to
    // bring up the empty view.
    void setStores(const QList<StoreModel> &stores) { awaitTask(m_stores->add(LoadStores{stores})); }

    // Wires a settings list to the test's real parts: session, store list, sync status, queue, API
    // client and worker. It is called by the route factories, once for each screen built, and the
    // raw pointers it captures belong to members that cleanup() destroys after the window.
    SettingsDependencies deps()
    {
        SettingsDependencies d;
        FakeSession *session = m_session.get();
        d.session = session;
        d.user = [session] { return session->state(); };
        d.signedIn = [session] { return !session->state().isEmpty(); };
        // Logging out here is a count and an emptied session and nothing more. The queue is not
        // touched, so the queue sizes compared afterwards show what the screen itself did to the
        // records.
        d.logOut = [this] {
            ++m_logOuts;
            m_session->set(QJsonObject());
        };
        // The session object follows the store list, so a switch of store or a loaded list changes
        // what an open screen shows without building the screen again.
        d.current = sessionFollowing(*m_stores);
        d.storeActions = m_stores.get();
        d.syncStatus = m_sync.get();
        d.theme = m_theme.get();
        d.locale = m_locale.get();
        d.queue = shareGroup(m_env->db, &AppDatabase::syncQueue);
        d.deadLetters = shareGroup(m_env->db, &AppDatabase::deadLetters);
        // The same composition that init() gives to the sync status, so the sheet's rows and the
        // counts in the sync row cover the same set of stores.
        d.userStores = userStoresOf(sessionOfStores(*m_stores));
        d.api = std::make_shared<SettingsApi>(m_env->api);
        d.preferences = m_preferences;
        // A plain pointer captured by the two callbacks below. The worker belongs to the
        // environment, which cleanup() resets last.
        SyncWorker *worker = m_env->worker.get();
        d.retryAll = [worker] { return worker->forceRetryAll(); };
        d.copyToServer = [worker] { return worker->backupPendingToRecovery(); };
        d.navigator = std::make_shared<AppNavigator>();
        return d;
    }

    // Gives the route table a factory by screen name. The lambdas capture `this` and read the
    // members when a route is opened, not when the table is made, so a test may change the session
    // or m_requestSync up to the moment it calls open().
    QList<std::pair<QString, ScreenFactory>> builders()
    {
        return {
            {QStringLiteral("SettingsScreen"),
             [this](const ScreenArgs &) -> QWidget * { return new SettingsScreen(deps()); }},
            {QStringLiteral("SalespersonSettingsScreen"),
             [this](const ScreenArgs &) -> QWidget * { return new SalespersonSettingsScreen(deps()); }},
            {QStringLiteral("RejectedItemsScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 RejectedItemsScreen::Dependencies d;
                 d.deadLetters = shareGroup(m_env->db, &AppDatabase::deadLetters);
                 StoreBloc *stores = m_stores.get();
                 // Looked up at each call and not stored once, so the answer follows a switch of
                 // store. With no current store it is nullopt, never an empty id.
                 d.currentStoreId = [stores]() -> std::optional<QString> {
                     const auto s = stores->state().currentStore();
                     return s ? std::optional<QString>(s->id) : std::nullopt;
                 };
                 // Copied into the screen at this moment: an empty function when the test has not
                 // set one, in which case "Retry" only puts the row back in the queue and no pass
                 // is asked for.
                 d.requestSync = m_requestSync;
                 return new RejectedItemsScreen(std::move(d));
             }},
            {QStringLiteral("StoreSettingsScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 StoreSettingsScreen::Dependencies d;
                 d.session = sessionFollowing(*m_stores);
                 d.stores = m_stores.get();
                 d.navigator = std::make_shared<AppNavigator>();
                 d.preferences = m_preferences;
                 // Shared by the two callbacks below, each of which holds its own reference, so
                 // the repository lives as long as the screen keeps either of them.
                 auto repository = std::make_shared<StoreRepository>(m_env->api);
                 d.updateAddress = [repository](QString id, std::optional<QString> address) {
                     return repository->updateAddress(std::move(id), std::move(address));
                 };
                 d.updateBusinessType = [repository](QString id, QString type) {
                     return repository->updateBusinessType(std::move(id), std::move(type));
                 };
                 return new StoreSettingsScreen(std::move(d));
             }},
        };
    }

    // Opens the location over "/dashboard" in a window of its own.
    QWidget *open(const QString &location, bool french = false, QSize size = {900, 1000})
    {
        // The new window is made first and then takes the place of the old one, which is deleted
        // together with its router and screens. Tests that open two locations must not use the
        // first screen after the second call.
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        // The language is put on the window before the router exists, so the screens find it when
        // they build their first texts.
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // No redirect at all: the location asked for is the one opened, whatever the session
        // holds. What a role or a signed-out user gets to see is thus decided by the screens alone
        // in these tests.
        const auto noRedirect = [](const QString &) { return std::optional<QString>(); };
        m_router = new AppRouter({routeTableWith(builders()), noRedirect}, m_window.get());
        layout->addWidget(m_router);
        m_window->show();
        // "/dashboard" goes underneath first, so the pushed page has something to return to. The
        // tests that leave the store settings check that they land on it.
        m_router->go(QStringLiteral("/dashboard"));
        m_router->push(location);
        QWidget *screen = nullptr;
        // A failing QTRY_VERIFY executes a plain `return`, which does not compile in a function
        // that returns a pointer. The lambda takes that return instead; the code after it still
        // runs, and the caller gets whatever `screen` holds then, which may be null.
        [&] { QTRY_VERIFY((screen = m_router->currentScreen()) && screen->isVisible()); }();
        // Motion is on, so the pushed page would still be on its way. Ending the transition here
        // means the positions that later clicks are computed from are the final ones.
        m_router->finishTransition();
        return screen;
    }

    // Opens the location and finds the screen of type T, which is either the route's own screen or
    // a widget inside it: "/settings" opens a SettingsScreen that holds the list of the role. Null
    // when neither matches.
    template <class T> T *openAs(const QString &location, bool french = false, QSize size = {900, 1000})
    {
        QWidget *w = open(location, french, size);
        if (auto *t = qobject_cast<T *>(w))
            return t;
        return w ? w->findChild<T *>() : nullptr;
    }

    // The content of the open bottom sheet when it is a T, else null: no sheet, or a sheet of
    // another kind. Polling it therefore serves both ways, QTRY_VERIFY(sheet<T>()) waits for the
    // opening and QTRY_VERIFY(!sheet<T>()) for the closing.
    template <class T> T *sheet() const
    {
        KivoBottomSheet *s = KivoBottomSheet::current(m_window.get());
        return s ? qobject_cast<T *>(s->content()) : nullptr;
    }

    // The message showing now, or an empty text when the window has no host or no bar is up.
    // Messages wait for replies, so tests poll it with QTRY_COMPARE.
    QString snack() const
    {
        KivoSnackBarHost *host = KivoSnackBarHost::of(m_window.get());
        return host && host->current() ? host->current()->message() : QString();
    }

    // Section titles are recognised by the object name prefix "section_" and not by their place,
    // so a new section counts as soon as its label follows that naming. Hidden labels are
    // included, as visibility is not asked.
    QStringList sections(QWidget *screen) const
    {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>())
            if (l->objectName().startsWith(QStringLiteral("section_")))
                out << l->text();
        return out;
    }

    // Saves a picture of the whole window that `w` is in, not of `w` alone. It returns false when
    // the animations do not come to rest or the file cannot be written, so callers wrap it in
    // QVERIFY.
    bool shot(QWidget *w, const QString &name)
    {
        if (!waitAtRest(w->window()))
            return false;
        return w->window()->grab().save(
            QDir(buildScreenshotDir(QStringLiteral("38"))).filePath(name + QStringLiteral(".png")));
    }

    // Brings the target into view with 80 pixels to spare above and below. The settings column is
    // looked for by name first, because a screen may hold other scroll areas; without one, the
    // first scroll area found is used, and a screen with none is left as it is.
    void scrollTo(QWidget *screen, QWidget *target)
    {
        if (auto *scroll = screen->findChild<QScrollArea *>(QStringLiteral("settingsColumn")))
            scroll->ensureWidgetVisible(target, 0, 80);
        else if (auto *any = screen->findChild<QScrollArea *>())
            any->ensureWidgetVisible(target, 0, 80);
        // The click that follows computes its point from the widget's position, so the scrolling
        // has to be over first.
        QVERIFY(waitAtRest(screen->window()));
    }

    // Queues one product creation and then `sales` sales of that product, so the queue gets sales
    // + 1 rows: seedQueue(4) leaves five. Even seedQueue(0) would queue the product, which is why
    // callers wanting an empty queue do not call it.
    void seedQueue(int sales, int attemptsOfFirst = 0)
    {
        const QString product = uuid();
        // Fifty in stock, while each sale takes one, so no seeded sale runs into a shortage.
        m_env->addProduct(product, 50);
        // The creation goes in before the sales that name the product; the details sheet then
        // lists it first, as syncDetailsRetryEverything() expects.
        m_env->queueProductCreate(product, 50);
        QString first;
        for (int i = 0; i < sales; ++i) {
            const QString sale = uuid();
            if (first.isEmpty())
                first = sale;
            m_env->recordSale(sale, {{product, 1}}, false);
        }
        // Gives the first sale alone a history: still pending, with the given number of attempts
        // and a time one hour past the test clock. Its row is found under "sync_" plus the sale's
        // id.
        if (attemptsOfFirst > 0)
            m_env->db->syncQueue().updateSyncItem(QStringLiteral("sync_") + first, m_env->timers->clock.addSecs(3600),
                                                  QStringLiteral("pending"), attemptsOfFirst);
    }

private slots:
    void init()
    {
        // The tests are about screens that move. Were motion turned off for the run, each test
        // would stop here rather than pass without a single transition having been played.
        QVERIFY(KivoMotion::of(nullptr).enabled());
        m_env = std::make_unique<SyncEnv>();
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::settingsBox);
        BoxStore::open(CacheKeys::receiptsBox);
        // An owner is signed in before each test; tests about another role replace the user before
        // they open a screen.
        m_session = std::make_unique<FakeSession>();
        m_session->set(userOf(QStringLiteral("owner")));
        // Taken into a local so that the store list's callback captures the database handle by
        // value and does not reach through `this` for it.
        auto db = m_env->db;
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage, [db] { return db; });
        // The store is loaded before the sync status below is built, so its first count already
        // knows which rows belong to the user.
        setStores({store()});
        // The status counts what the application's store list holds, as in the application.
        m_sync = std::make_unique<SyncStatusCubit>(*m_env->db, userStoresOf(sessionOfStores(*m_stores)));
        m_theme = std::make_unique<ThemeCubit>();
        m_locale = std::make_unique<LocaleCubit>();
        m_logOuts = 0;
        // Cleared because a request set by an earlier test captures the worker of an environment
        // that no longer exists.
        m_requestSync = {};
    }

    // Takes things down from the outside in: first the window, whose screens point at everything
    // else, then the requests still under way, then the objects built on the database, and last
    // the environment with its worker, client and backend.
    void cleanup()
    {
        // The router is deleted with the window in the next step, so the pointer is cleared rather
        // than left dangling.
        m_router = nullptr;
        m_window.reset();
        // Replies that are still on their way are dealt with while the client and the backend
        // exist. Were the environment reset first, they would come back to destroyed objects.
        kivoDrainRequests();
        // The status goes before the store list it was built on, and both go before the
        // environment that holds the database.
        m_sync.reset();
        m_stores.reset();
        m_locale.reset();
        m_theme.reset();
        m_session.reset();
        m_env.reset();
    }

    // ---- the hub by role ----

    void eachRoleGetsItsList_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("french");
        // Which of the two lists must appear. The test asks for exactly one of them, so false
        // means the salesperson's list and not an absence of both.
        QTest::addColumn<bool>("ownerList");
        QTest::newRow("owner en") << "owner"
                                  << "/settings" << false << true;
        QTest::newRow("owner fr") << "owner"
                                  << "/settings" << true << true;
        QTest::newRow("admin") << "admin"
                               << "/settings" << false << true;
        QTest::newRow("salesperson en") << "salesperson"
                                        << "/settings" << false << false;
        QTest::newRow("salesperson fr") << "salesperson"
                                        << "/settings" << true << false;
        // The same role through the salesperson's own route, where the list is the route's screen
        // and not a child of the hub.
        QTest::newRow("salesperson's own route") << "salesperson"
                                                 << "/salesperson/settings" << false << false;
        // Only the owner (and an admin) get the owner's list: another role, or nobody signed
        // in, never sees the owner's actions (stores, expenses, account deletion).
        QTest::newRow("nobody signed in") << ""
                                          << "/settings" << false << false;
        QTest::newRow("a role the application does not know") << "manager"
                                                              << "/settings" << false << false;
        // The role is compared letter for letter: "Owner" is not "owner", and an unknown spelling
        // falls to the list with fewer actions, not to the one with more.
        QTest::newRow("owner in another case") << "Owner"
                                               << "/settings" << false << false;
    }
    void eachRoleGetsItsList()
    {
        QFETCH(QString, role);
        QFETCH(QString, location);
        QFETCH(bool, french);
        QFETCH(bool, ownerList);
        // An empty role in the table stands for an empty session, not for a user whose role is an
        // empty text.
        m_session->set(role.isEmpty() ? QJsonObject() : userOf(role));
        QWidget *screen = open(location, french, {900, 1400});
        QVERIFY(screen);
        // The list is a child of the hub at "/settings" and the screen itself on the salesperson's
        // route, so both places are searched for both types before the two are compared.
        auto *owner = screen->findChild<OwnerSettingsScreen *>();
        if (!owner)
            owner = qobject_cast<OwnerSettingsScreen *>(screen);
        auto *seller = screen->findChild<SalespersonSettingsScreen *>();
        if (!seller)
            seller = qobject_cast<SalespersonSettingsScreen *>(screen);
        QCOMPARE(bool(owner), ownerList);
        QCOMPARE(bool(seller), !ownerList);
        QWidget *list = owner ? static_cast<QWidget *>(owner) : seller;
        const QStringList shown = sections(list);
        const QStringList ownerOnly =
            french ? QStringList{"BOUTIQUES", "PDV", "DÉPENSES", "NOTIFICATIONS", "ZONE SENSIBLE"}
                   : QStringList{"STORES", "POS", "EXPENSES", "NOTIFICATIONS", "DANGER ZONE"};
        // Compares presence with ownerList in both directions: each of these sections has to be
        // there for the owner's list and has to be absent from the other one.
        for (const QString &section : ownerOnly)
            QCOMPARE(shown.contains(section), ownerList);
        QVERIFY(shown.contains(french ? QStringLiteral("SYNCHRONISATION") : QStringLiteral("SYNC")));
        // The account card and the listing card go opposite ways: the first belongs to the
        // salesperson's list, the second to the owner's.
        QCOMPARE(list->findChild<QWidget *>(QStringLiteral("accountCard")) != nullptr, !ownerList);
        QCOMPARE(list->findChild<AgentListingCard *>() != nullptr, ownerList);
        // The owner's list has seven switch rows and the salesperson's none. Adding a switch to
        // the owner's list means raising this number.
        QCOMPARE(list->findChildren<SettingsSwitchRow *>().size(), ownerList ? 7 : 0);
        QVERIFY(list->findChild<QPushButton *>(QStringLiteral("logOutButton")));
        // The file name is made of role and language alone, so the salesperson's own route would
        // overwrite the picture taken at "/settings". Only the two main roles at the shared
        // location are pictured.
        if ((role == QLatin1String("owner") || role == QLatin1String("salesperson")) &&
            location == QLatin1String("/settings"))
            QVERIFY(shot(list, QStringLiteral("settings-%1-%2").arg(role, french ? "fr" : "en")));
    }

    // A signed-out salesperson's list changes to the owner's at "/settings" and leaves for
    // "/welcome" from its own route.
    void theListFollowsTheSession()
    {
        m_session->set(userOf(QStringLiteral("salesperson")));
        QWidget *screen = open(QStringLiteral("/salesperson/settings"));
        // A cast of the opened screen itself, not a search of its children: on this route no hub
        // is wrapped around the list that could replace it when the session changes.
        QVERIFY(qobject_cast<SalespersonSettingsScreen *>(screen));
        m_session->set(QJsonObject());
        // The page leaves by itself. The router was given no redirect, so the move to "/welcome"
        // can only come from the screen reacting to the emptied session.
        QTRY_COMPARE(m_router->location(), QStringLiteral("/welcome"));
    }

    void namesAndInitials_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("initials");
        // The spaces around the name are dropped and the initials come from the first two words: "
        // green shop keeper " is shown as "green shop keeper" with "GS", not "GSK".
        QTest::newRow("trimmed, three words") << "owner"
                                              << "  green shop keeper " << false << "green shop keeper"
                                              << "GS";
        // Without a name the word for the role takes its place, in the screen's language, and
        // gives the initial as well: "Owner" and "O", or "Propriétaire" and "P" in the next row.
        QTest::newRow("no name") << "owner" << QString() << false << "Owner"
                                 << "O";
        QTest::newRow("no name, French") << "owner" << QString() << true << "Propriétaire"
                                         << "P";
        QTest::newRow("salesperson without a name") << "salesperson" << QString() << true << "Vendeur"
                                                    << "V";
    }
    void namesAndInitials()
    {
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(bool, french);
        QFETCH(QString, shown);
        QFETCH(QString, initials);
        m_session->set(userOf(role, name));
        QWidget *screen = open(QStringLiteral("/settings"), french);
        auto *label = screen->findChild<QLabel *>(QStringLiteral("profileName"));
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        // The function is called directly with the name expected on screen, so this checks the
        // rule for initials and does not read the picture beside the name.
        QCOMPARE(settingsInitials(shown, QString()), initials);
    }

    // ---- preferences and alerts ----

    void serverRepliesAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QVariantMap>("read");
        // The switches may come inside "data" or as the bare map; both shapes are read. A reply
        // naming one key yields one entry and adds no defaults for the others.
        QTest::newRow("data map with one key")
            << QByteArray(R"({"data":{"saleAlerts":false}})") << true << QVariantMap{{"saleAlerts", false}};
        // A null is no failure: the reply counts as valid and the key is simply absent from the
        // result, so {"expiryAlerts":true,"iouAlerts":null} reads as one entry.
        QTest::newRow("bare map, null kept")
            << QByteArray(R"({"expiryAlerts":true,"iouAlerts":null})") << true << QVariantMap{{"expiryAlerts", true}};
        // One value of the wrong type rejects the whole reply. The well-formed "saleAlerts" beside
        // it is not taken either, so a half-read answer never reaches the switches.
        QTest::newRow("a text in place of a boolean")
            << QByteArray(R"({"data":{"saleAlerts":false,"iouAlerts":"no"}})") << false << QVariantMap{};
        QTest::newRow("not a map") << QByteArray(R"([true])") << false << QVariantMap{};
    }
    void serverRepliesAreReadStrictly()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(QVariantMap, read);
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        // The array is passed on as an array. doc.object() of an array document is an empty
        // object, which would hide the very shape this row is about.
        const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        const auto prefs = SettingsApi::parsePreferences(value);
        QCOMPARE(prefs.has_value(), valid);
        if (!prefs)
            return;
        // Copied into a QVariantMap because that is the type of the expected column, and QCOMPARE
        // needs both sides alike.
        QVariantMap got;
        for (auto it = prefs->begin(); it != prefs->end(); ++it)
            got.insert(it.key(), it.value());
        QCOMPARE(got, read);
    }

    // The server's choice replaces the switch and is kept on the device; the others are kept
    // again unchanged.
    void alertsComeFromTheServer()
    {
        // Sets up a disagreement in both directions before the screen opens. The server says false
        // for sales where the device has no value saved, and the device says false for IOUs where
        // the server has true.
        awaitTask(SettingsApi(m_env->api).setNotificationPreference(QStringLiteral("saleAlerts"), false));
        HiveCache::saveBool(CacheKeys::ownerNotifIouAlerts, false);
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        QVERIFY(owner);
        QTRY_COMPARE(owner->switchRow(CacheKeys::ownerNotifSalesAlerts)->toggle()->isChecked(), false);
        // The second argument is the value returned when nothing is stored, so true is passed
        // here: reading false proves that the server's value was written on the device and is not
        // just the fallback.
        QTRY_COMPARE(HiveCache::getBool(CacheKeys::ownerNotifSalesAlerts, true), false);
        // The server holds true for the IOU alerts (never changed there).
        QTRY_COMPARE(owner->switchRow(CacheKeys::ownerNotifIouAlerts)->toggle()->isChecked(), true);
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerNotifIouAlerts, false), true);
        // Low-stock alerts were set nowhere in this test. Reading true against a fallback of false
        // shows that the values which did not change are written as well.
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerNotifLowStockAlerts, false), true);
    }

    // A failing read leaves the switches on the device's values.
    void aFailedReadChangesNothing()
    {
        // The device holds false while the server's unchanged value would be true, so an answer
        // applied by mistake would show in the switch and in the box.
        HiveCache::saveBool(CacheKeys::ownerNotifCreditAlerts, false);
        m_env->backend->failWith(QStringLiteral("/notification-preferences"), 500, "{}");
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        // First the request has to have been made at all; without this the checks below would hold
        // for a screen that never asked.
        QTRY_VERIFY(m_env->server().hits(QStringLiteral("/notification-preferences"), "GET") >= 1);
        // The failed answer has come back and been handled.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(owner->switchRow(CacheKeys::ownerNotifCreditAlerts)->toggle()->isChecked(), false);
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerNotifCreditAlerts, true), false);
    }

    // Takes three switches in turn: one that is also sent to the server, one the device keeps to
    // itself, and one whose request fails.
    void switchesKeepTheirChoice()
    {
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        QTRY_VERIFY(m_env->server().hits(QStringLiteral("/notification-preferences"), "GET") >= 1);
        // The server's values have come back and been applied before the switches are used.
        QVERIFY(waitRequestsSettled());
        // Expiry alerts off: kept here and sent to the server alone.
        SettingsSwitchRow *expiry = owner->switchRow(CacheKeys::ownerNotifExpiryAlerts);
        scrollTo(owner, expiry);
        click(expiry->toggle());
        // Read straight after the click with no waiting: the device's value is written at once and
        // does not depend on the server's reply.
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerNotifExpiryAlerts, true), false);
        QTRY_COMPARE(m_env->server().hits(QStringLiteral("/notification-preferences"), "PATCH"), 1);
        // Asks the server afresh and reads both keys with the opposite fallback. "expiryAlerts" is
        // false and "saleAlerts" still true, so the PATCH changed the one key and left the rest
        // alone.
        const NotificationPreferences server = awaitTask(SettingsApi(m_env->api).notificationPreferences());
        QCOMPARE(server.value(QStringLiteral("expiryAlerts"), true), false);
        QCOMPARE(server.value(QStringLiteral("saleAlerts"), false), true);
        // The price options are the device's only.
        SettingsSwitchRow *price = owner->switchRow(CacheKeys::ownerPosShowPriceOptions);
        scrollTo(owner, price);
        // Price options start off, so the click turns them on; the alert switches in this test
        // start on and are turned off.
        QVERIFY(!price->toggle()->isChecked());
        click(price->toggle());
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerPosShowPriceOptions, false), true);
        // What the switch queued has run and no request is under way: nothing more was sent.
        QVERIFY(waitRequestsSettled());
        // The total still stands at one, from the expiry switch. Comparing it is only meaningful
        // after the wait above, since a request still queued would not have been counted yet.
        QCOMPARE(m_env->server().hits(QStringLiteral("/notification-preferences"), "PATCH"), 1);
        // A failed PATCH keeps the new value.
        m_env->backend->failWith(QStringLiteral("/notification-preferences"), 503, "{}");
        SettingsSwitchRow *credit = owner->switchRow(CacheKeys::ownerNotifCreditAlerts);
        scrollTo(owner, credit);
        click(credit->toggle());
        // Reaching two shows that the failing request was really sent. The switch and the stored
        // value are then compared as the user left them, not put back.
        QTRY_COMPARE(m_env->server().hits(QStringLiteral("/notification-preferences"), "PATCH"), 2);
        QCOMPARE(credit->toggle()->isChecked(), false);
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerNotifCreditAlerts, true), false);
    }

    // ---- currency ----

    void currencySearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("codes");
        // Both CFA francs are found by the word they share in their names, in the order of the
        // supported list.
        QTest::newRow("cfa") << "cfa" << QStringList{"XAF", "XOF"};
        // The same codes as for the small letters: the search does not look at case.
        QTest::newRow("capitals") << "CFA" << QStringList{"XAF", "XOF"};
        QTest::newRow("franc, by name") << "franc" << QStringList{"XAF", "XOF"};
        // The French name finds the pound although the query carries no language: both names of a
        // currency are searched whatever the screen speaks.
        QTest::newRow("livre, the French name") << "livre" << QStringList{"GBP"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void currencySearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, codes);
        QStringList found;
        for (const KivoCurrency &c : CurrencyPickerSheet::matching(query))
            found << c.code;
        QCOMPARE(found, codes);
        // A query of spaces alone counts as no query and lists every supported currency, where
        // "zzz" lists none.
        QCOMPARE(CurrencyPickerSheet::matching(QStringLiteral("   ")).size(),
                 KivoCurrency::supportedCurrencies().size());
    }

    // Typing in the picker narrows the list; choosing EUR queues the store's change and the
    // store's amounts are then written in euros.
    void choosingACurrencyQueuesTheChange()
    {
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        SettingsRow *row = owner->row(QStringLiteral("Currency"));
        QVERIFY(row);
        // The subtitle is the currency's English name here because the screen was opened in
        // English.
        QCOMPARE(row->subtitle(), KivoCurrency::xaf().nameEn);
        scrollTo(owner, row);
        click(row);
        CurrencyPickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = sheet<CurrencyPickerSheet>()));
        QTest::keyClicks(picker->searchField(), QStringLiteral("cfa"));
        // The list is narrowed on each key, without waiting, so it can be read as soon as the
        // typing ends.
        QCOMPARE(picker->listedCodes(), (QStringList{"XAF", "XOF"}));
        QVERIFY(shot(picker, QStringLiteral("currency-picker-cfa")));
        // The current currency back: nothing changes.
        click(picker->tile(QStringLiteral("XAF")));
        QTRY_VERIFY(!sheet<CurrencyPickerSheet>());
        // What the choice queued has run and no request is under way: nothing was written.
        QVERIFY(waitRequestsSettled());
        // Choosing the currency the store already has must not leave a row in the queue. The row
        // would carry this id, made of a fixed prefix and the store's id.
        QVERIFY(!m_env->row(QStringLiteral("store_settings_") + m_env->storeId()));

        // The row is looked up again by its title: the list can be rebuilt after a change, and a
        // pointer from before the first choice may then be stale.
        row = owner->row(QStringLiteral("Currency"));
        click(row);
        QTRY_VERIFY((picker = sheet<CurrencyPickerSheet>()));
        QTest::keyClicks(picker->searchField(), QStringLiteral("eur"));
        QTRY_VERIFY(picker->tile(QStringLiteral("EUR")));
        click(picker->tile(QStringLiteral("EUR")));
        QTRY_COMPARE(snack(), QStringLiteral("Currency updated"));
        // The change is queued under an id made from the store's id, so a lookup by that id is
        // enough to find the pending change of this store.
        const auto queued = m_env->row(QStringLiteral("store_settings_") + m_env->storeId());
        QVERIFY(queued);
        const QJsonObject payload = QJsonDocument::fromJson(queued->payload.toUtf8()).object();
        // An exact comparison: the payload holds the store and the new currency and nothing else,
        // so uploading it cannot carry along old values of other fields.
        QCOMPARE(payload, (QJsonObject{{"storeId", m_env->storeId()}, {"currency", "EUR"}}));
        // The store list already says EUR while the row is still in the queue: the change takes
        // effect on the device first and travels to the server afterwards.
        QCOMPARE(m_stores->state().currentStore()->currency, QStringLiteral("EUR"));
        QCOMPARE(currencyOfStore(m_stores->state().currentStore()).code, QStringLiteral("EUR"));
        QTRY_COMPARE(owner->row(QStringLiteral("Currency"))->subtitle(), QStringLiteral("Euro"));
    }

    // ---- sync section ----

    void bannerFromFiveRecords_data()
    {
        QTest::addColumn<int>("sales");
        QTest::addColumn<bool>("banner");
        // The column counts sales, and seedQueue() adds the product's creation: 3 sales make 4
        // waiting rows, one short of the banner, and 4 sales make 5.
        QTest::newRow("4 waiting") << 3 << false;
        QTest::newRow("5 waiting") << 4 << true;
    }
    void bannerFromFiveRecords()
    {
        QFETCH(int, sales);
        QFETCH(bool, banner);
        seedQueue(sales);
        const int waiting = sales + 1;
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        // The status is awaited before the widgets are looked at. The "4 waiting" row expects no
        // banner, and that would also be true before anything had been counted.
        QTRY_COMPARE(m_sync->state(), SyncStatusState::pending(waiting));
        QTRY_COMPARE(bool(owner->banner()), banner);
        QCOMPARE(owner->syncRow()->title(), QStringLiteral("%1 pending").arg(waiting));
        // The sync row takes the warning colour as soon as something waits, below the banner's
        // threshold too.
        QCOMPARE(owner->syncRow()->subtitleColor(), QColor::fromRgba(KivoColors::warning));
        if (banner) {
            QCOMPARE(owner->banner()->title(), QStringLiteral("5 records waiting to sync"));
            // All seeded rows are pending and none has failed, so the banner speaks of waiting
            // records and not of failures.
            QVERIFY(!owner->banner()->hasFailures());
            QVERIFY(shot(owner, QStringLiteral("settings-banner-5")));
        }
        // The salesperson's list never warns.
        m_session->set(userOf(QStringLiteral("salesperson")));
        // A second opening replaces the window, so `owner` and its banner are gone from here on
        // and must not be touched.
        auto *seller = openAs<SalespersonSettingsScreen>(QStringLiteral("/salesperson/settings"));
        QVERIFY(seller);
        QVERIFY(!seller->findChild<UnsyncedDataBanner *>());
    }

    void queueRowsInWords_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QStringList>("lines");
        // The stored number is the attempts already made, and the sheet names the one to come: 2
        // attempts read as "Attempt 3". With no error and no code the third line is empty.
        QTest::newRow("a sale, two attempts")
            << QVariantMap{{"entity_type", "sale"}, {"operation", "create"}, {"status", "pending"}, {"attempts", 2}}
            << false << QStringList{"Sale • Create", "Pending • Attempt 3", ""};
        // An error text of spaces counts as none, so the line is the bare "HTTP 409" without a
        // dash behind it.
        QTest::newRow("code and blank error")
            << QVariantMap{{"entity_type", "credit_payment"},
                           {"operation", "update"},
                           {"status", "failed"},
                           {"attempts", 5},
                           {"last_status_code", 409},
                           {"last_error", "  "}}
            << false << QStringList{"Credit payment • Update", "Failed • Attempt 6", "HTTP 409"};
        // Codes the application has no words for: entity and status are shown as stored, and the
        // operation becomes "Inconnu". A missing "attempts" reads as 0 and gives "Tentative 1".
        // The error is trimmed and put behind the code: "HTTP 504 - timeout".
        QTest::newRow("unknown, French") << QVariantMap{{"entity_type", "invoice"},
                                                        {"operation", "merge"},
                                                        {"status", "held"},
                                                        {"last_error", " timeout "},
                                                        {"last_status_code", 504}}
                                         << true
                                         << QStringList{"invoice • Inconnu", "held • Tentative 1",
                                                        "HTTP 504 - timeout"};
        // An attempt that got no reply is named in the sheet's language; what the network layer
        // said follows as it was stored.
        QTest::newRow("no reply, French")
            << QVariantMap{{"entity_type", "sale"},
                           {"operation", "create"},
                           {"status", "pending"},
                           {"attempts", 2},
                           {"last_error", QString::fromLatin1(SyncQueueOps::kNoReplyMark) + "Connexion refusée"}}
            << true
            << QStringList{"Vente • Création", "En attente • Tentative 3",
                           "Pas de réponse du serveur : Connexion refusée"};
        // The stored error starts with a mark for "no reply", which the sheet replaces with a
        // phrase in its own language. No status code is set, as no answer came, so no "HTTP" part
        // appears.
        QTest::newRow("no reply, English")
            << QVariantMap{{"entity_type", "sale"},
                           {"operation", "create"},
                           {"status", "pending"},
                           {"last_error", QString::fromLatin1(SyncQueueOps::kNoReplyMark) + "Connection refused"}}
            << false
            << QStringList{"Sale • Create", "Pending • Attempt 1", "No reply from the server: Connection refused"};
    }
    void queueRowsInWords()
    {
        QFETCH(QVariantMap, row);
        QFETCH(bool, french);
        QFETCH(QStringList, lines);
        QCOMPARE(SyncDetailsSheet::describeRow(row, french), lines);
    }

    // A change the server refused for good is never reported as "All synced": the sync row says
    // how many were refused and who can act on them (the owner in Rejected items, which the
    // owner's list offers; a salesperson, who has no such list, is told the store owner can).
    // Only the user's stores count: another store's refused change and waiting rows stay out of
    // the row, the banner, the sheet and the log-out question.
    void syncRowSaysWhatTheServerRefused_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("sheetTitle");
        QTest::newRow("owner") << "owner" << false << "1 refused"
                               << "1 refused by the server: open Rejected items to retry or discard it"
                               << "Refused by the server";
        QTest::newRow("salesperson") << "salesperson" << false << "1 refused"
                                     << "1 refused by the server: the store owner can review it"
                                     << "Refused by the server";
        QTest::newRow("salesperson, French")
            << "salesperson" << true << "1 refusé"
            << "1 refusé par le serveur : le propriétaire de la boutique peut l'examiner"
            << "Refusés par le serveur";
    }
    void syncRowSaysWhatTheServerRefused()
    {
        QFETCH(QString, role);
        QFETCH(bool, french);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, sheetTitle);
        // This store's restock, refused (403) by a real pass: nothing is left waiting.
        const QString product = uuid();
        // The product is recorded as synced, with its own id as the server's too, so the restock
        // can be sent straight to the address that is made to answer 403 below.
        m_env->addProduct(product, 14, QStringLiteral("synced"), product);
        m_env->queue(QStringLiteral("restock_mine"), QStringLiteral("restock"), QStringLiteral("create"),
                     QStringLiteral("mine"),
                     QJsonObject{{QStringLiteral("productId"), product}, {QStringLiteral("quantity"), 10}});
        m_env->backend->failWith(QStringLiteral("/stores/%1/products/%2/restock").arg(m_env->storeId(), product), 403,
                                 R"({"error":{"message":"no inventory access"}})");
        // One real pass sends the restock and meets the 403. The row then has to be in the dead
        // letters and gone from the queue: this refusal is final at the first answer and is not
        // tried again.
        m_env->pass();
        QVERIFY(m_env->deadLetter(QStringLiteral("restock_mine")));
        QCOMPARE(m_env->queueSize(), 0);
        // Another account's store on this device: a refused change and six waiting rows.
        const QString theirs = QStringLiteral("store-of-another-account");
        // Written to the dead letters by hand, since no pass is needed to give another account's
        // store a refused change. Its store id stands in the payload and is passed to
        // moveToDeadLetter() as well.
        SyncQueueData letter;
        letter.id = QStringLiteral("theirs");
        letter.entityType = QStringLiteral("expense");
        letter.operation = QStringLiteral("create");
        letter.localId = QStringLiteral("theirs");
        letter.payload = QStringLiteral(R"({"storeId":"%1"})").arg(theirs);
        m_env->db->deadLetters().moveToDeadLetter(letter, QStringLiteral("HTTP 400"), theirs, 400);
        for (int i = 0; i < 6; ++i)
            m_env->queue(QStringLiteral("theirs_%1").arg(i), QStringLiteral("expense"), QStringLiteral("create"),
                         QStringLiteral("e%1").arg(i), QJsonObject{{QStringLiteral("storeId"), theirs}});

        // The role is set after the rows are in place and before the screen is built, so the list
        // that opens is the right one from the start.
        m_session->set(userOf(role));
        const bool owner = role == QLatin1String("owner");
        // The two branches give different classes, and the conditional operator needs one type,
        // hence the cast on the first. The shared base offers the sync row and the log-out button
        // that both roles are tested on.
        SettingsListBase *list =
            owner ? static_cast<SettingsListBase *>(openAs<OwnerSettingsScreen>(QStringLiteral("/settings"), french))
                  : openAs<SalespersonSettingsScreen>(QStringLiteral("/salesperson/settings"), french);
        QVERIFY(list);
        // Idle with one refused. The other account's six waiting rows would make the state pending
        // and its refused expense would make the number 2, so this single comparison shows both
        // are left out.
        QTRY_COMPARE(m_sync->state(), SyncStatusState::idle().withRefused(1));
        QTRY_COMPARE(list->syncRow()->title(), title);
        QCOMPARE(list->syncRow()->subtitle(), subtitle);
        // A refusal has the failure colour, unlike waiting rows, which bannerFromFiveRecords()
        // checks for the warning colour.
        QCOMPARE(list->syncRow()->subtitleColor(), QColor::fromRgba(KivoColors::failure));
        if (auto *ownerList = qobject_cast<OwnerSettingsScreen *>(list)) {
            // No banner, although six rows wait on this device: they belong to a store that is not
            // this user's.
            QVERIFY(!ownerList->banner());
            QVERIFY(ownerList->row(QStringLiteral("Rejected items")));
        }

        // The sheet says it too, and lists none of the other store's rows.
        scrollTo(list, list->syncRow());
        click(list->syncRow());
        SyncDetailsSheet *details = nullptr;
        QTRY_VERIFY((details = sheet<SyncDetailsSheet>()));
        QCOMPARE(details->title(), sheetTitle);
        QVERIFY2(details->line().contains(subtitle), qPrintable(details->line()));
        // The rows of the sheet are waiting uploads. A refused change is told in the sheet's line
        // above and is not listed as a row.
        QVERIFY(details->rowTexts().isEmpty());
        click(details->closeButton());
        QTRY_VERIFY(!sheet<SyncDetailsSheet>());

        // Logging out: none of this user's changes waits.
        scrollTo(list, list->logOutButton());
        click(list->logOutButton());
        LogOutSheet *confirm = nullptr;
        QTRY_VERIFY((confirm = sheet<LogOutSheet>()));
        // The refused restock is no longer in the queue and the other account's rows are not
        // counted, so the question stands without a notice.
        QVERIFY(!confirm->waitingNotice());
        click(confirm->cancelButton());
        QTRY_VERIFY(!sheet<LogOutSheet>());
    }

    // The sync row, the banner and the sheet speak of the current store: the user's other store's
    // refused change and waiting rows stay out of them until that store is current; the log-out
    // question, which ends the session in every store, counts them all the same.
    void syncRowSpeaksOfTheCurrentStore()
    {
        // A copy of the first store with another id and name, so nothing else about the two can
        // explain a difference in what the row says.
        StoreModel second = store();
        second.id = QStringLiteral("second-store-of-the-owner");
        second.name = QStringLiteral("Kiosque du Marché");
        // Both stores are the user's, and the first stays the current one until SwitchStore is
        // sent further down.
        setStores({store(), second});
        SyncQueueData letter;
        letter.id = QStringLiteral("second_refused");
        letter.entityType = QStringLiteral("expense");
        letter.operation = QStringLiteral("create");
        letter.localId = QStringLiteral("second_refused");
        letter.payload = QStringLiteral(R"({"storeId":"%1"})").arg(second.id);
        m_env->db->deadLetters().moveToDeadLetter(letter, QStringLiteral("HTTP 400"), second.id, 400);
        for (int i = 0; i < 6; ++i)
            m_env->queue(QStringLiteral("second_%1").arg(i), QStringLiteral("expense"), QStringLiteral("create"),
                         QStringLiteral("e%1").arg(i), QJsonObject{{QStringLiteral("storeId"), second.id}});

        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        // unsent() spans all the user's stores and state() speaks of the current one, so they
        // differ here: 6 against idle. Waiting for the 6 first also proves that the counting has
        // taken place before the idle state is believed.
        QTRY_COMPARE(m_sync->unsent(), 6);
        QCOMPARE(m_sync->state(), SyncStatusState::idle());
        QTRY_COMPARE(owner->syncRow()->title(), QStringLiteral("All synced"));
        QVERIFY(!owner->banner());
        scrollTo(owner, owner->syncRow());
        click(owner->syncRow());
        SyncDetailsSheet *details = nullptr;
        QTRY_VERIFY((details = sheet<SyncDetailsSheet>()));
        QVERIFY2(details->rowTexts().isEmpty(), qPrintable(details->rowTexts().join(QLatin1Char('|'))));
        click(details->closeButton());
        QTRY_VERIFY(!sheet<SyncDetailsSheet>());

        scrollTo(owner, owner->logOutButton());
        click(owner->logOutButton());
        LogOutSheet *confirm = nullptr;
        QTRY_VERIFY((confirm = sheet<LogOutSheet>()));
        // The notice counts both stores' rows: the current store has none waiting, and still the
        // text starts with "6 changes".
        QVERIFY(confirm->waitingNotice());
        QVERIFY2(confirm->waitingNotice()->text().startsWith(QStringLiteral("6 changes")),
                 qPrintable(confirm->waitingNotice()->text()));
        click(confirm->cancelButton());
        QTRY_VERIFY(!sheet<LogOutSheet>());

        // In the other store they are its own.
        awaitTask(m_stores->add(SwitchStore{second.id}));
        // The same rows as before, now counted for the current store: six waiting and one refused.
        QTRY_COMPARE(m_sync->state(), SyncStatusState::pending(6).withRefused(1));
        QTRY_COMPARE(owner->syncRow()->title(), QStringLiteral("6 pending"));
        scrollTo(owner, owner->syncRow());
        click(owner->syncRow());
        // `details` still points at the sheet closed earlier, so it is assigned again before it is
        // read.
        QTRY_VERIFY((details = sheet<SyncDetailsSheet>()));
        QCOMPARE(details->rowTexts().size(), 6);
        click(details->closeButton());
        QTRY_VERIFY(!sheet<SyncDetailsSheet>());
    }

    // The sheet lists the queue; "Try to sync these now" resets the attempts and the rows go up.
    void syncDetailsRetryEverything()
    {
        // Four sales and their product make five rows, just enough for the banner, and the first
        // sale has two attempts behind it.
        seedQueue(4, 2);
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        QTRY_VERIFY(owner->banner());
        scrollTo(owner, owner->syncRow());
        click(owner->syncRow());
        SyncDetailsSheet *details = nullptr;
        QTRY_VERIFY((details = sheet<SyncDetailsSheet>()));
        QCOMPARE(details->title(), QStringLiteral("Pending sync items"));
        QVERIFY(details->line().endsWith(QStringLiteral("items are waiting to sync.")));
        const QStringList rows = details->rowTexts();
        QCOMPARE(rows.size(), 5);
        // The product comes first, as it was queued first, and has no attempts yet, so the sheet
        // names attempt 1.
        QCOMPARE(rows[0], QStringLiteral("Product • Create\nPending • Attempt 1"));
        // Two attempts stored for this sale, so the next is the third. The following sales are not
        // compared.
        QCOMPARE(rows[1], QStringLiteral("Sale • Create\nPending • Attempt 3"));
        QVERIFY(shot(details, QStringLiteral("sync-details")));
        click(details->syncNowButton());
        // All four sales must arrive, including the one whose row was given attempts and a time an
        // hour ahead, so the forced retry does not pass over it. The limit is 20 seconds because
        // the upload is real.
        QTRY_COMPARE_WITH_TIMEOUT(m_env->stored(QStringLiteral("sale")).size(), 4, 20000);
        // The message comes once the retry has ended, which may wait for a pass already under way.
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Retrying 5 records now"), 20000);
        QTRY_VERIFY(!sheet<SyncDetailsSheet>());
        // The product's creation has left the queue as well. Only after that can the status turn
        // idle and the banner and title follow.
        QTRY_COMPARE(m_env->queueSize(), 0);
        QTRY_COMPARE(m_sync->state(), SyncStatusState::idle());
        QTRY_VERIFY(!owner->banner());
        QCOMPARE(owner->syncRow()->title(), QStringLiteral("All synced"));
    }

    // With records waiting, "Log Out" asks first; "Cancel" keeps the session, "Log Out" ends it
    // and the records stay.
    void logOutAsksFirstAndKeepsTheRecords()
    {
        seedQueue(2);
        // Two sales and the product's creation, so three rows. The number is kept to compare after
        // the log-out.
        const int queued = m_env->queueSize();
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        QTRY_VERIFY(m_env->server().hits(QStringLiteral("/notification-preferences"), "GET") >= 1);
        scrollTo(owner, owner->findChild<QPushButton *>(QStringLiteral("logOutButton")));
        click(owner->findChild<QPushButton *>(QStringLiteral("logOutButton")));
        LogOutSheet *confirm = nullptr;
        QTRY_VERIFY((confirm = sheet<LogOutSheet>()));
        QVERIFY(shot(confirm, QStringLiteral("log-out-question")));
        click(confirm->cancelButton());
        QTRY_VERIFY(!sheet<LogOutSheet>());
        QCOMPARE(m_logOuts, 0);
        // No second scrolling: the button was brought into view before, and closing the sheet does
        // not move the list.
        click(owner->findChild<QPushButton *>(QStringLiteral("logOutButton")));
        QTRY_VERIFY((confirm = sheet<LogOutSheet>()));
        click(confirm->logOutButton());
        QTRY_COMPARE(m_logOuts, 1);
        // The three rows are still there: logging out neither sends nor deletes what waits.
        QCOMPARE(m_env->queueSize(), queued);
    }

    // Signing out with changes still waiting says how many, and that they will still be sent;
    // with none waiting the question stands alone.
    void logOutSaysWhatStillWaits_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("sales"); // sales recorded offline (each with the product's creation)
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("notice"); // empty: none shown
        // One sale gives two changes, because seedQueue() queues the product's creation with it;
        // three sales give four in the owner's row.
        QTest::newRow("salesperson, a sale and its product, en")
            << "salesperson" << 1 << false
            << "2 changes made on this device are still waiting to be sent. They stay on this device and will still "
               "be sent when someone from the store signs in here again.";
        QTest::newRow("salesperson, fr")
            << "salesperson" << 1 << true
            << "2 modifications faites sur cet appareil attendent encore d'être envoyées. Elles restent sur cet "
               "appareil et seront tout de même envoyées dès qu'une personne de la boutique se reconnectera ici.";
        QTest::newRow("owner, three sales") << "owner" << 3 << false
                                            << "4 changes made on this device are still waiting to be sent. They stay "
                                               "on this device and will still be sent when someone from the store "
                                               "signs in here again.";
        QTest::newRow("nothing waits") << "owner" << 0 << false << "";
    }
    void logOutSaysWhatStillWaits()
    {
        QFETCH(QString, role);
        QFETCH(int, sales);
        QFETCH(bool, french);
        QFETCH(QString, notice);
        // seedQueue() always queues the product, even for no sales, so it has to be skipped
        // altogether for the "nothing waits" row.
        if (sales > 0)
            seedQueue(sales);
        m_session->set(userOf(role));
        QWidget *screen =
            open(role == QLatin1String("owner") ? QStringLiteral("/settings") : QStringLiteral("/salesperson/settings"),
                 french, {900, 1400});
        QVERIFY(screen);
        auto *logOut = screen->findChild<QPushButton *>(QStringLiteral("logOutButton"));
        QVERIFY(logOut);
        scrollTo(screen, logOut);
        click(logOut);
        LogOutSheet *confirm = nullptr;
        QTRY_VERIFY((confirm = sheet<LogOutSheet>()));
        auto *waiting = confirm->findChild<QLabel *>(QStringLiteral("logOutWaiting"));
        // A missing label is compared as an empty text, so the row without a notice and the rows
        // with one go through the same check, and the sentence is compared whole.
        QCOMPARE(waiting ? waiting->text() : QString(), notice);
        if (!notice.isEmpty())
            QVERIFY(shot(confirm, QStringLiteral("log-out-waiting-%1").arg(french ? "fr" : "en")));
        click(confirm->logOutButton());
        QTRY_COMPARE(m_logOuts, 1);
        // The rows are counted after the session has ended: sales plus one where the queue was
        // seeded, none where it was not.
        QCOMPARE(m_env->queueSize(), sales > 0 ? sales + 1 : 0);
    }

    // ---- rejected items ----

    void rejectedItemsInWords_data()
    {
        QTest::addColumn<QString>("entity");
        // A QVariant because a refusal may have no status at all: an invalid one becomes nullopt
        // when the dead letter is written.
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("texts");
        // The sentence for 403 is chosen by the status and the stored "Forbidden by role" is not
        // shown. The payload has two amounts, and the grand total of 15,000 is taken before
        // "amount".
        QTest::newRow("403 wins over the error")
            << "sale" << QVariant(403) << "Forbidden by role"
            << R"({"grandTotal":15000,"amount":3})"
            << QStringList{"Transactions", "You no longer have permission for this action.", "15,000 FCFA"};
        // "amount" is a text here, so it is passed over and "total" gives 2,500. With no status
        // and a blank error the general sentence is used.
        QTest::newRow("no status, blank error")
            << "credit_payment" << QVariant() << "  "
            << R"({"amount":"x","total":2500})"
            << QStringList{"Outstanding Credits", "The server refused this.", "2,500 FCFA"};
        // A payload that cannot be read costs the card its amount line and nothing else. An entity
        // without a title of its own is shown with its underscores as spaces.
        QTest::newRow("400, not JSON") << "stock_movement" << QVariant(400) << ""
                                       << "not json"
                                       << QStringList{"stock movement", "The server could not accept this data."};
        // The words of the application, never the error's own text.
        QTest::newRow("a refusal's text") << "expense" << QVariant(409) << " Duplicate expense "
                                          << "{}" << QStringList{"Expenses", "That did not save. Try again."};
        QTest::newRow("a server failure")
            << "customer" << QVariant(500) << "HTTP 500: boom"
            << "{}" << QStringList{"customer", "Something went wrong.\nPlease try again."};
        QTest::newRow("a failure on this device")
            << "product_attributes" << QVariant()
            << "Exception: DEPENDENCY_FAILED: product 6c1f has no server id and no upload queued"
            << "{}" << QStringList{"product attributes", "Something went wrong.\nPlease try again."};
    }
    void rejectedItemsInWords()
    {
        QFETCH(QString, entity);
        QFETCH(QVariant, status);
        QFETCH(QString, error);
        QFETCH(QString, payload);
        QFETCH(QStringList, texts);
        SyncQueueData item;
        item.id = uuid();
        item.entityType = entity;
        item.operation = QStringLiteral("create");
        item.localId = uuid();
        item.payload = payload;
        m_env->db->deadLetters().moveToDeadLetter(item, error, m_env->storeId(),
                                                  status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt);
        auto *screen = openAs<RejectedItemsScreen>(QStringLiteral("/settings/rejected-items"));
        QVERIFY(screen);
        // The card is found by the id of the dead letter; an empty list would mean there is no
        // card, so that is ruled out before the texts are compared.
        QStringList shown = screen->cardTexts(item.id);
        QVERIFY(!shown.isEmpty());
        // The time on the card depends on when the test runs. It is recognised by its colon, so
        // none of the expected texts may contain one.
        shown.removeIf([](const QString &t) { return t.contains(QLatin1Char(':')); }); // the time
        QCOMPARE(shown, texts);
    }

    // Retry puts the row back in the queue under its id; discard drops it; the owner's list
    // counts the rejected items of the current store.
    void retryAndDiscard()
    {
        SyncQueueData refused;
        refused.id = QStringLiteral("sync_refused");
        refused.entityType = QStringLiteral("sale");
        refused.operation = QStringLiteral("create");
        refused.localId = QStringLiteral("s-1");
        refused.payload = QStringLiteral(R"({"grandTotal":4200})");
        // Five attempts behind it, so that the 0 read after "Retry" shows a real reset.
        refused.attempts = 5;
        m_env->db->deadLetters().moveToDeadLetter(refused, QStringLiteral("nope"), m_env->storeId(), 403);
        SyncQueueData other = refused;
        other.id = QStringLiteral("sync_other");
        m_env->db->deadLetters().moveToDeadLetter(other, QStringLiteral("bad"), m_env->storeId(), 400);
        // A refused row of another store, to show that the count in the list and the cards leave
        // it out, and that it survives what is done to the others.
        SyncQueueData elsewhere = refused;
        elsewhere.id = QStringLiteral("sync_elsewhere");
        m_env->db->deadLetters().moveToDeadLetter(elsewhere, QStringLiteral("bad"), QStringLiteral("another-store"),
                                                  400);

        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        SettingsRow *row = owner->row(QStringLiteral("Rejected items"));
        QVERIFY(row);
        // Two of the three dead letters: the one of the other store is not counted.
        QCOMPARE(row->subtitle(), QStringLiteral("2 items the server refused"));
        click(row);
        RejectedItemsScreen *screen = nullptr;
        QTRY_VERIFY((screen = qobject_cast<RejectedItemsScreen *>(m_router->currentScreen())));
        QCOMPARE(screen->items().size(), 2);
        QVERIFY(shot(screen, QStringLiteral("rejected-items")));
        click(screen->card(QStringLiteral("sync_refused"))->findChild<QPushButton *>(QStringLiteral("retryButton")));
        // Read right after the click with no waiting: putting the row back is done within the
        // click. No sync request is set in this test, so no pass takes the row away again.
        const auto back = m_env->row(QStringLiteral("sync_refused"));
        QVERIFY(back);
        QCOMPARE(back->attempts, 0);
        QCOMPARE(back->status, QStringLiteral("pending"));
        // The payload comes back untouched; only the attempts and the status start over.
        QCOMPARE(back->payload, refused.payload);
        QCOMPARE(screen->items().size(), 1);
        click(screen->card(QStringLiteral("sync_other"))->findChild<QPushButton *>(QStringLiteral("discardButton")));
        // A discarded item has to be in neither place: not back in the queue, and no longer a dead
        // letter.
        QVERIFY(!m_env->row(QStringLiteral("sync_other")));
        QVERIFY(!m_env->deadLetter(QStringLiteral("sync_other")));
        QVERIFY(screen->items().isEmpty());
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("nothingRejected")));
        // The other store's dead letter stays.
        QVERIFY(m_env->deadLetter(QStringLiteral("sync_elsewhere")));
    }

    // "Retry" sends the row at once or says why not: sent; refused again (the issue's case: the
    // details of a product whose id changed, with nothing left to send), the card back with
    // the reason in the application's words; or dropped behind a newer change of the same row.
    void retrySendsOrSaysWhyNot_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sent") << "sent";
        QTest::newRow("refused again") << "refused again";
        QTest::newRow("a newer change is queued") << "newer";
    }
    void retrySendsOrSaysWhyNot()
    {
        QFETCH(QString, kind);
        SyncWorker *worker = m_env->worker.get();
        // "Retry" has to lead to a real pass here. The pass is started without being waited for,
        // so the click returns at once and the outcome is polled for on the screen.
        m_requestSync = [worker] { Guarded::startDetached(worker->triggerSync(true)); };
        const QString store = m_env->storeId();
        SyncQueueData letter;
        letter.operation = QStringLiteral("create");
        letter.attempts = 5;
        QString error = QStringLiteral("nope");
        // The status for the "sent" and "newer" cases; "refused again" resets it, since its
        // failure happened on the device and no server answered.
        std::optional<int> status = 409;
        if (kind == QLatin1String("sent")) {
            // The expense is put in the local table too, with the id that the letter names as its
            // localId, so the upload finds its record on the device.
            LocalExpensesCompanion e;
            e.id = QStringLiteral("exp_retry");
            e.storeId = store;
            e.category = QStringLiteral("rent");
            e.amount = 4200;
            localExpenses(*m_env->db).insert(e);
            letter.id = QStringLiteral("sync_exp_retry");
            letter.entityType = QStringLiteral("expense");
            letter.localId = e.id.value();
            letter.payload = QStringLiteral(R"({"storeId":"%1","category":"rent","amount":4200})").arg(store);
        } else if (kind == QLatin1String("refused again")) {
            // No product with this id is added to the database, so the retried update has nothing
            // to be built from and is refused on the device, before a request is made.
            letter.id = QStringLiteral("product_attributes_6c1f");
            letter.entityType = QStringLiteral("product_attributes");
            letter.operation = QStringLiteral("update");
            letter.localId = QStringLiteral("6c1f");
            letter.payload = QStringLiteral(R"({"storeId":"%1"})").arg(store);
            error = QStringLiteral("Exception: DEPENDENCY_FAILED: product 6c1f has no server id and no upload queued");
            status.reset();
        } else {
            letter.id = QStringLiteral("customer_update_c1");
            letter.entityType = QStringLiteral("customer");
            letter.operation = QStringLiteral("update");
            letter.localId = QStringLiteral("c1");
            letter.payload = QStringLiteral(R"({"storeId":"%1","name":"older"})").arg(store);
        }
        m_env->db->deadLetters().moveToDeadLetter(letter, error, store, status);
        // Declared out here because the last branch compares the queued payload with it.
        SyncQueueCompanion newer;
        // The newer change takes the very id of the refused one and waits in the queue already. A
        // retry that simply wrote its row back would replace the newer name with the older.
        if (kind == QLatin1String("newer")) {
            newer.id = letter.id;
            newer.entityType = letter.entityType;
            newer.operation = letter.operation;
            newer.localId = letter.localId;
            newer.payload = QStringLiteral(R"({"storeId":"%1","name":"newer"})").arg(store);
            m_env->db->syncQueue().enqueueSync(newer);
        }
        auto *screen = openAs<RejectedItemsScreen>(QStringLiteral("/settings/rejected-items"));
        QVERIFY(screen);
        // The stored error is technical text; its words must not show on the card before the retry
        // either.
        QVERIFY(!screen->cardTexts(letter.id).join(QLatin1Char(' ')).contains(QStringLiteral("DEPENDENCY")));
        // Remembered so that the check further down looks only at requests made after the click.
        const qsizetype requestsBefore = m_env->server().requests().size();
        click(screen->card(letter.id)->findChild<QPushButton *>(QStringLiteral("retryButton")));

        // Searches all the bars in the window and not just the current one, so a message counts
        // even when another bar is in front of it.
        const auto snackSays = [&](const QString &text) {
            for (KivoSnackBar *bar : m_window->findChildren<KivoSnackBar *>())
                if (bar->message() == text)
                    return true;
            return false;
        };
        if (kind == QLatin1String("sent")) {
            // The notice on the screen comes after the pass has ended, so it is polled for. The
            // expense must then be out of the queue, out of the dead letters and on the server
            // once.
            QTRY_COMPARE(screen->notice(), QStringLiteral("Sent to the server."));
            QTRY_VERIFY(snackSays(screen->notice()));
            QVERIFY(!m_env->row(letter.id));
            QVERIFY(!m_env->deadLetter(letter.id));
            QCOMPARE(m_env->stored(QStringLiteral("expense")).size(), 1);
            QVERIFY(screen->findChild<QWidget *>(QStringLiteral("nothingRejected")));
        } else if (kind == QLatin1String("refused again")) {
            QTRY_COMPARE(screen->notice(), QStringLiteral("Not sent: Something went wrong.\nPlease try again."));
            QTRY_VERIFY(snackSays(screen->notice()));
            QVERIFY(screen->card(letter.id));
            // The dead letter is a new one: it was written with DEPENDENCY_FAILED and now says
            // LOCAL_RECORD_MISSING, which shows that a fresh attempt was made and not that the old
            // card was left standing.
            QVERIFY(m_env->deadLetter(letter.id)
                        ->value(QStringLiteral("error"))
                        .toString()
                        .contains(QStringLiteral("LOCAL_RECORD_MISSING")));
            // Nothing was sent as if it had gone.
            for (qsizetype i = requestsBefore; i < m_env->server().requests().size(); ++i)
                QVERIFY(!m_env->server().requests().at(i).path.contains(QStringLiteral("product-attributes")));
            QVERIFY(!m_env->row(letter.id));
            QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("nothingRejected")));
            QVERIFY(shot(screen, QStringLiteral("rejected-retry-refused")));
        } else {
            // Compared without waiting: whether a newer change is queued is settled on the device
            // during the click, and no reply is needed for it.
            QCOMPARE(screen->notice(), QStringLiteral("A newer change of this item is already waiting to be sent, so "
                                                      "this older one was dropped."));
            QTRY_VERIFY(snackSays(screen->notice()));
            // The queue still holds the newer payload, and the older letter is gone, so there is
            // nothing left to retry by mistake.
            QCOMPARE(m_env->row(letter.id)->payload, newer.payload.value());
            QVERIFY(!m_env->deadLetter(letter.id));
        }
    }

    // A read that fails says so; it never claims that everything was accepted.
    void aFailedReadIsNoAllClear()
    {
        // With its table gone the query cannot succeed, which gives a real read failure rather
        // than an empty result.
        RawSql(*m_env->db).execute(QStringLiteral("DROP TABLE sync_dead_letter"));
        auto *screen = openAs<RejectedItemsScreen>(QStringLiteral("/settings/rejected-items"));
        QVERIFY(screen);
        QVERIFY(!screen->error().isEmpty());
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("rejectedReadFailed")));
        // An empty list and a failed read look alike from the data's side; the screen must tell
        // them apart and not show the "nothing rejected" view.
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("nothingRejected")));
        QVERIFY(shot(screen, QStringLiteral("rejected-read-failed")));
    }

    // ---- store settings ----

    void storeCardAndEmptyView()
    {
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"), true);
        QCOMPARE(screen->rowValue(QStringLiteral("Catégorie")), QStringLiteral("Alimentation"));
        QCOMPARE(screen->rowValue(QStringLiteral("Accès")), QStringLiteral("Actif"));
        QVERIFY(screen->inviteBox());
        // Nothing is saved for this store yet, so the switch shows its starting value: the phone
        // is printed.
        QVERIFY(screen->receiptPhoneSwitch()->isChecked());
        QCOMPARE(screen->taxText(), QStringLiteral("Non configuré, appuyez pour ajouter une ligne de taxe aux reçus."));
        QVERIFY(shot(screen, QStringLiteral("store-settings-fr")));
        // The stores are taken away while the screen is open, and it has to change to its empty
        // view by itself.
        setStores({});
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("noActiveStore")));
    }

    void taxEditor_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("error");
        // What the tile says after saving. It is left empty for the rows that end in an error, as
        // the test returns before reading it.
        QTest::addColumn<QString>("tile");
        // The comma is a decimal sign: "19,25" is kept as 19.25 and the tile writes it with a
        // point.
        QTest::newRow("a comma") << "VAT"
                                 << "19,25"
                                 << ""
                                 << "VAT • 19.25%";
        // A whole rate is written without decimals; a broken one gets two, so 18 reads "18%" and
        // 7.5 in the next row reads "7.50%".
        QTest::newRow("whole") << "TVA"
                               << "18"
                               << ""
                               << "TVA • 18%";
        QTest::newRow("half") << "VAT"
                              << "7.5"
                              << ""
                              << "VAT • 7.50%";
        // An empty rate is an error and not a zero: removing the tax needs a typed "0", as the
        // last row does.
        QTest::newRow("empty rate") << "VAT"
                                    << ""
                                    << "Enter a rate between 0 and 100."
                                    << "";
        QTest::newRow("above 100") << "VAT"
                                   << "100.5"
                                   << "Enter a rate between 0 and 100."
                                   << "";
        // The label is demanded only together with a rate above zero; the last row leaves it empty
        // beside "0" and is accepted.
        QTest::newRow("no label") << ""
                                  << "5"
                                  << "Label is required when a rate is set."
                                  << "";
        QTest::newRow("zero removes") << ""
                                      << "0"
                                      << ""
                                      << "Not configured, tap to add a tax line to receipts.";
    }
    void taxEditor()
    {
        QFETCH(QString, label);
        QFETCH(QString, rate);
        QFETCH(QString, error);
        QFETCH(QString, tile);
        // A tax is set beforehand, so that each accepted row has to change something and the "zero
        // removes" row has something to remove.
        HiveCache::saveTaxConfig(m_env->storeId(), QStringLiteral("OLD"), 10);
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        QCOMPARE(screen->taxText(), QStringLiteral("OLD • 10%"));
        click(screen->taxTile());
        TaxEditorSheet *editor = nullptr;
        QTRY_VERIFY((editor = sheet<TaxEditorSheet>()));
        // The field shows the stored number with one decimal, "10.0", where the tile says "10%".
        // Both texts are built from the same value.
        QCOMPARE(editor->rateField()->text(), QStringLiteral("10.0"));
        editor->labelField()->clear();
        QTest::keyClicks(editor->labelField(), label);
        editor->rateField()->clear();
        // Letters and a minus sign cannot be typed.
        QTest::keyClicks(editor->rateField(), QStringLiteral("-a") + rate);
        // The typed text was "-a" followed by the rate. The field holds the rate alone, with its
        // comma or point as typed, so the unwanted characters are stopped at the keyboard and not
        // at saving.
        QCOMPARE(editor->rateField()->text(), rate);
        click(editor->saveButton());
        // With an error the sheet stays open and keeps the message, so the row ends here; saved
        // values are looked at only for accepted input.
        if (!error.isEmpty()) {
            QCOMPARE(editor->errorText(), error);
            QVERIFY(sheet<TaxEditorSheet>());
            return;
        }
        QTRY_VERIFY(!sheet<TaxEditorSheet>());
        QTRY_COMPARE(screen->taxText(), tile);
        if (rate == QLatin1String("0")) {
            // Zero deletes the entry itself and does not store a rate of 0, so later reads find a
            // store without a tax.
            QVERIFY(!BoxStore::open(CacheKeys::appCacheBox).contains(CacheKeys::storeTax(m_env->storeId())));
            return;
        }
        const QJsonValue stored = BoxStore::open(CacheKeys::appCacheBox).get(CacheKeys::storeTax(m_env->storeId()));
        QCOMPARE(stored.toObject().value(QStringLiteral("label")).toString(), label);
        QCOMPARE(stored.toObject().value(QStringLiteral("percent")).toDouble(),
                 QString(rate).replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
    }

    // Once saved, the tax line prints on the receipts of the store's sales.
    void receiptsUseTheNewTax()
    {
        // The PDF is read back with an external tool; where it is missing the test is skipped and
        // not failed.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const QString product = uuid();
        const QString sale = uuid();
        m_env->addProduct(product, 10);
        m_env->recordSale(sale, {{product, 2}});
        SaleReceiptService receipts({m_env->db, {}, {}, {}, m_preferences});
        // Builds the receipt anew on each call, from the sale's row and the current store, and
        // returns its words. Calling it before and after the change thus compares two receipts of
        // one sale.
        const auto text = [&]() -> QString {
            const auto row = m_env->db->sales().getSale(sale);
            const SaleReceiptService::Receipt receipt = awaitTask(receipts.buildReceipt(
                SaleReceiptService::Sale::of(*row), *m_stores->state().currentStore(), QStringLiteral("en")));
            QTemporaryFile pdf;
            pdf.open();
            pdf.write(receipt.pdf);
            // pdftotext opens the file by its name from another process, so the bytes have to be
            // out of Qt's buffer before it starts.
            pdf.flush();
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.fileName(), QStringLiteral("-")});
            p.waitForFinished(20000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        // The first receipt has no tax line, so a "VAT" found later comes from the setting and not
        // from the receipt's fixed words.
        QVERIFY(!text().contains(QStringLiteral("VAT")));

        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        click(screen->taxTile());
        TaxEditorSheet *editor = nullptr;
        QTRY_VERIFY((editor = sheet<TaxEditorSheet>()));
        // For a store without a tax the editor proposes "VAT" as label and leaves the rate empty,
        // so typing the rate alone is enough to save.
        QCOMPARE(editor->labelField()->text(), QStringLiteral("VAT"));
        QTest::keyClicks(editor->rateField(), QStringLiteral("19,25"));
        QVERIFY(shot(editor, QStringLiteral("tax-editor")));
        click(editor->saveButton());
        QTRY_COMPARE(screen->taxText(), QStringLiteral("VAT • 19.25%"));
        // The stored object holds the rate as a number and the label, under a key made from the
        // store's id.
        QCOMPARE(BoxStore::open(CacheKeys::appCacheBox).get(CacheKeys::storeTax(m_env->storeId())).toObject(),
                 (QJsonObject{{"percent", 19.25}, {"label", "VAT"}}));
        const QString printed = text();
        QVERIFY2(printed.contains(QStringLiteral("VAT")), qPrintable(printed));
    }

    // The business type goes to the server and into the store state; the same type sends nothing.
    void businessTypeGoesToTheServer()
    {
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        const QString path = QStringLiteral("/stores/") + m_env->storeId();
        // The store in these tests sets no business type, and the tile names it as products only.
        QCOMPARE(screen->businessTypeText(), QStringLiteral("Products only"));
        click(screen->businessTypeTile());
        BusinessTypeSheet *types = nullptr;
        QTRY_VERIFY((types = sheet<BusinessTypeSheet>()));
        // "retail" is the type the store already counts as having, so this choice closes the sheet
        // without a change to send.
        click(types->option(QStringLiteral("retail")));
        QTRY_VERIFY(!sheet<BusinessTypeSheet>());
        // What the choice queued has run and no request is under way: nothing was sent.
        QVERIFY(waitRequestsSettled());
        // Nothing was sent for the unchanged type. This store path also carries address changes,
        // but this test makes none, so the count is the business type's alone.
        QCOMPARE(m_env->server().hits(path, "PATCH"), 0);
        click(screen->businessTypeTile());
        QTRY_VERIFY((types = sheet<BusinessTypeSheet>()));
        QVERIFY(shot(types, QStringLiteral("business-type-sheet")));
        click(types->option(QStringLiteral("service")));
        QTRY_COMPARE(m_env->server().hits(path, "PATCH"), 1);
        // The new type reaches the store list after the server has accepted it, and the tile
        // follows the list; the message comes as well. Each is polled for, as all depend on the
        // reply.
        QTRY_COMPARE(m_stores->state().currentStore()->businessType, QStringLiteral("service"));
        QTRY_COMPARE(screen->businessTypeText(), QStringLiteral("Services only"));
        QTRY_COMPARE(snack(), QStringLiteral("Business type updated"));
    }

    // A cleared address is sent as an empty text and the store's address is cleared.
    void addressSaveAndClear()
    {
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        QLineEdit *field = screen->addressField()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Face Ecobank"));
        click(screen->saveAddressButton());
        QTRY_COMPARE(snack(), QStringLiteral("Address saved"));
        QTRY_COMPARE(m_stores->state().currentStore()->address.value_or(QString()), QStringLiteral("Face Ecobank"));
        // The field is asked for again through the screen, since the page may have been built anew
        // after the first save. Selecting everything and pressing Delete empties it as a user
        // would.
        screen->addressField()->lineEdit()->selectAll();
        QTest::keyClick(screen->addressField()->lineEdit(), Qt::Key_Delete);
        click(screen->saveAddressButton());
        // The message of the first save may still be showing, so the second save is recognised by
        // its request: two PATCHes in all.
        QTRY_COMPARE(m_env->server().hits(QStringLiteral("/stores/") + m_env->storeId(), "PATCH"), 2);
        // A cleared address is no address: the optional is empty, not an empty text held in it.
        QTRY_VERIFY(!m_stores->state().currentStore()->address.has_value());
        QCOMPARE(screen->addressField()->text(), QString());
    }

    // Return in the address field saves it as the check mark does; once saved, the page is
    // left without a question.
    void returnSavesTheAddress()
    {
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        const QString path = QStringLiteral("/stores/") + m_env->storeId();
        QLineEdit *field = screen->addressField()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Face Ecobank"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(snack(), QStringLiteral("Address saved"));
        QTRY_COMPARE(m_stores->state().currentStore()->address.value_or(QString()), QStringLiteral("Face Ecobank"));
        // One request for one Return: the key does not save a second time through another path,
        // such as the field losing focus.
        QCOMPARE(m_env->server().hits(path, "PATCH"), 1);
        click(screen->backButton());
        QTRY_COMPARE(m_router->location(), QStringLiteral("/dashboard"));
        // The saved text now counts as the store's address, so the page has no unsaved change and
        // leaves without the question.
        QVERIFY(!m_window->findChild<KivoConfirmDialog *>());
    }

    // Leaving with a typed address not saved asks first: "Keep editing" stays with the text,
    // "Discard" leaves without sending it.
    void leavingWithAnUnsavedAddressAsks_data()
    {
        // Both ways out, the back button and Escape, are crossed with both answers, since each has
        // to raise the same question.
        QTest::addColumn<bool>("escape"); // else the back button
        QTest::addColumn<bool>("discard");
        QTest::newRow("back, keep") << false << false;
        QTest::newRow("back, discard") << false << true;
        QTest::newRow("Escape, keep") << true << false;
        QTest::newRow("Escape, discard") << true << true;
    }
    void leavingWithAnUnsavedAddressAsks()
    {
        QFETCH(bool, escape);
        QFETCH(bool, discard);
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        const QString path = QStringLiteral("/stores/") + m_env->storeId();
        QLineEdit *field = screen->addressField()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Akwa, rue Joss"));
        if (escape)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            click(screen->backButton());
        KivoConfirmDialog *question = nullptr;
        // The dialog must be visible and not only created, because its buttons are about to be
        // clicked while it may still be appearing.
        QTRY_VERIFY((question = m_window->findChild<KivoConfirmDialog *>()) && question->isVisible());
        QCOMPARE(question->titleLabel()->text(), QStringLiteral("Address not saved"));
        QCOMPARE(question->cancelButton()->text(), QStringLiteral("Keep editing"));
        QCOMPARE(question->confirmButton()->text(), QStringLiteral("Discard"));
        // The question stands over the page: the router has not moved while the answer is open.
        QCOMPARE(m_router->currentScreen(), screen);
        click(discard ? question->confirmButton() : question->cancelButton());
        if (discard) {
            QTRY_COMPARE(m_router->location(), QStringLiteral("/dashboard"));
            // Waits for what might have been queued on the way out; a count of zero taken earlier
            // could simply mean the request had not left yet.
            QVERIFY(waitRequestsSettled());
            QCOMPARE(m_env->server().hits(path, "PATCH"), 0);
            QVERIFY(!m_stores->state().currentStore()->address.has_value());
            return;
        }
        // The dialog goes away with its closing animation, so its absence is polled for before the
        // page is looked at again.
        QTRY_VERIFY(!m_window->findChild<KivoConfirmDialog *>());
        QCOMPARE(m_router->currentScreen(), screen);
        QCOMPARE(m_router->location(), QStringLiteral("/store-settings"));
        // The text in the field survives the question, though neither the server nor the store
        // list has it.
        QCOMPARE(screen->addressField()->text(), QStringLiteral("Akwa, rue Joss"));
        QCOMPARE(m_env->server().hits(path, "PATCH"), 0);
        // Kept, it is still there to save.
        QTest::keyClick(screen->addressField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(m_stores->state().currentStore()->address.value_or(QString()), QStringLiteral("Akwa, rue Joss"));
    }

    // A refused store change is worded in the screen's language, whatever the device's.
    void aRefusedStoreChangeReadsInTheScreensLanguage_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("sentence");
        // The expected sentence comes from the same strings the application uses for errors
        // outside its screens; the flag chooses French.
        QTest::newRow("English") << false << BootstrapStrings{false}.notAllowed();
        QTest::newRow("French") << true << BootstrapStrings{true}.notAllowed();
    }
    void aRefusedStoreChangeReadsInTheScreensLanguage()
    {
        QFETCH(bool, french);
        QFETCH(QString, sentence);
        // The device says the other language.
        setDesktopLanguageSource([french] { return french ? QStringLiteral("en") : QStringLiteral("fr"); });
        // Runs when the function is left in whatever way, a failed check included, so the changed
        // language of the device does not reach the next test.
        const auto restore = qScopeGuard([] { setDesktopLanguageSource({}); });
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"), french);
        // A single refusal of the store's PATCH. The body carries a code and an English message,
        // and the snack bar must show neither but the sentence for 403 in the screen's language.
        m_env->backend->failWith(QStringLiteral("/stores/") + m_env->storeId(), 403,
                                 R"({"error":{"code":"FORBIDDEN","message":"Not a member of this store"}})",
                                 "application/json", 1);
        QTest::keyClicks(screen->addressField()->lineEdit(), QStringLiteral("Akwa"));
        click(screen->saveAddressButton());
        QTRY_COMPARE(snack(), sentence);
    }

    // The switch is kept in the device's preferences, where the documents read it: the store's
    // phone leaves the receipts and comes back with the switch.
    void receiptPhoneSwitch()
    {
        auto *screen = openAs<StoreSettingsScreen>(QStringLiteral("/store-settings"));
        // A local copy that is given a phone, since the store in the list has none. The receipt's
        // rule takes the store as an argument, so the list itself need not change.
        StoreModel store = *m_stores->state().currentStore();
        store.ownerPhone = QStringLiteral("+237 6 77 00 11 22");
        // The starting point: with the switch on, the owner's phone goes on the receipt exactly as
        // it is written.
        QCOMPARE(receiptPhone(m_preferences.get(), store, nullptr), store.ownerPhone);
        QVERIFY(screen->receiptPhoneSwitch()->isChecked());
        click(screen->receiptPhoneSwitch());
        // The setting is stored under the store's id, so another store on this device keeps its
        // own choice.
        QCOMPARE(HiveCache::getShowReceiptPhone(m_env->storeId()), false);
        // Turned off, the rule gives no phone at all and not an empty text. The preferences object
        // is the one the screen was given, so the two agree at once.
        QCOMPARE(receiptPhone(m_preferences.get(), store, nullptr), std::nullopt);
        click(screen->receiptPhoneSwitch());
        QCOMPARE(receiptPhone(m_preferences.get(), store, nullptr), store.ownerPhone);
    }

    // ---- the language ----

    // In French the screens read French (but for the words both languages share), and a
    // change of language with the screen open redraws every text at once, the listing card
    // kept across the list's rebuilds included.
    void theScreensFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("waiting");
        // Texts allowed to be the same in both languages; everything else that reads as in English
        // is reported.
        QTest::addColumn<QStringList>("same");
        // Names, the invite code and the two section titles that read the same in French.
        const QStringList shared{"Épicerie du Lac", "Yaoundé", "NOTIFICATIONS", "SUPPORT", "FCFA",
                                 "Awa Mbarga",      "KV-4821"};
        QTest::newRow("owner's list") << "owner"
                                      << "/settings" << 0 << shared;
        // Six sales and their product make seven rows, enough for the banner, whose texts are then
        // part of the comparison.
        QTest::newRow("owner's list, records waiting") << "owner"
                                                       << "/settings" << 6 << shared;
        QTest::newRow("salesperson's list") << "salesperson"
                                            << "/settings" << 0 << shared;
        QTest::newRow("store settings") << "owner"
                                        << "/store-settings" << 0 << shared;
        QTest::newRow("rejected items") << "owner"
                                        << "/settings/rejected-items" << 0 << shared;
    }
    void theScreensFollowTheLanguage()
    {
        QFETCH(QString, role);
        QFETCH(QString, location);
        QFETCH(int, waiting);
        QFETCH(QStringList, same);
        m_session->set(userOf(role));
        if (waiting > 0) {
            seedQueue(waiting);
            // The status has to have counted the seeded rows before the page is opened; otherwise
            // one reading could include the banner and the other not.
            QTRY_VERIFY(m_sync->state().count >= UnsyncedDataBanner::kThreshold);
        }
        // Returns the current screen once its listing card, if it has one, has loaded; the card
        // shows other words before the reply. After ten seconds without it the result is null and
        // the check at the call fails.
        auto settled = [this]() -> QWidget * {
            QWidget *screen = m_router->currentScreen();
            if (auto *card = screen->findChild<AgentListingCard *>())
                if (!QTest::qWaitFor([card] { return card->isLoaded(); }, 10000))
                    return nullptr;
            return screen;
        };
        // The location is opened twice, in French and then in English, to get both sets of words
        // from the same data. The second opening deletes the first window, so only the texts are
        // kept and not the screen.
        QVERIFY(open(location, true));
        QWidget *screen = settled();
        QVERIFY(screen);
        const QStringList french = visibleTexts(screen);
        QVERIFY(open(location, false));
        screen = settled();
        QVERIFY(screen);
        const QStringList english = visibleTexts(screen);
        // English texts found on the French page, less the shared ones. An empty list means that
        // each remaining text was translated.
        const QStringList untranslated = englishLeftIn(french, english, same);
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QStringLiteral(" | "))));

        // The switch, with the screen open: read at once, no wait.
        switchLanguage(m_window.get(), AppLocalizations::french());
        // Taken in the same turn as the switch: a text that is redrawn only later would still be
        // English here.
        const QStringList after = visibleTexts(m_router->currentScreen());
        // Looks for words of the English page that the switch left standing, which names the
        // culprits before the full comparison below.
        const QStringList leftBehind = textsLeftBehind(english, after, french);
        QVERIFY2(leftBehind.isEmpty(), qPrintable(leftBehind.join(QStringLiteral(" | "))));
        // The switched page must read exactly as the one opened in French, the same texts in the
        // same order, so nothing has gone missing either.
        QCOMPARE(after, french);
    }

    // ---- assistant listing ----

    void listingCard()
    {
        // The device remembers "listed" while the server says it is not, so the two can be told
        // apart when the card has loaded.
        HiveCache::saveBool(CacheKeys::agentListed(m_env->storeId()), true);
        auto *owner = openAs<OwnerSettingsScreen>(QStringLiteral("/settings"));
        AgentListingCard *card = owner->listingCard();
        QVERIFY(card);
        // The device's last value first, then the server's (not listed).
        QTRY_VERIFY(card->isLoaded());
        QVERIFY(!card->isListed());
        // Read with a fallback of true: false shows that the server's answer has replaced the
        // remembered value on the device.
        QCOMPARE(HiveCache::getBool(CacheKeys::agentListed(m_env->storeId()), true), false);
        QCOMPARE(card->statusText(), QStringLiteral("Your stock is not shown to customers"));
        scrollTo(owner, card);
        click(card->toggle());
        // Checked straight after the click. While the change is under way the switch is disabled,
        // so a second change cannot overtake the first.
        QVERIFY(card->isBusy());
        QVERIFY(!card->toggle()->isEnabled());
        QTRY_VERIFY(!card->isBusy());
        QVERIFY(card->isListed());
        // The accepted change is written on the device as well; the fallback is false, so true
        // must have been stored.
        QCOMPARE(HiveCache::getBool(CacheKeys::agentListed(m_env->storeId()), false), true);
        QCOMPARE(card->ratingText(), QStringLiteral("No ratings yet"));
        QVERIFY(shot(card, QStringLiteral("listing-card-listed")));
        // A refused change turns the switch back and says so; the device keeps the last value.
        m_env->backend->failWith(QStringLiteral("/stores/%1/agent-listing").arg(m_env->storeId()), 503, "{}");
        click(card->toggle());
        QTRY_VERIFY(!card->isBusy());
        // The click asked for "not listed" and the server refused, so the card is back at listed,
        // which is also what the device still holds.
        QVERIFY(card->isListed());
        QCOMPARE(snack(), QStringLiteral("Could not save that. Check your connection and try again."));
        QCOMPARE(HiveCache::getBool(CacheKeys::agentListed(m_env->storeId()), false), true);
    }

    void listingReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<double>("average");
        QTest::addColumn<int>("count");
        // A reply without "listed" is valid and means not listed. The -1.0 stands for "no average"
        // in this table, and the count of 3 is read even though no average came.
        QTest::newRow("no listed") << QByteArray(R"({"data":{"rating":{"count":3}}})") << true << false << -1.0 << 3;
        QTest::newRow("an average") << QByteArray(R"({"data":{"listed":true,"rating":{"average":4}}})") << true << true
                                    << 4.0 << 0;
        // A text where a boolean belongs makes the whole reply unusable; the columns after it are
        // then not compared.
        QTest::newRow("another shape") << QByteArray(R"({"data":{"listed":"yes"}})") << false << false << -1.0 << 0;
    }
    void listingReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(bool, listed);
        QFETCH(double, average);
        QFETCH(int, count);
        const auto listing = SettingsApi::parseListing(QJsonDocument::fromJson(body).object());
        QCOMPARE(listing.has_value(), valid);
        if (!listing)
            return;
        QCOMPARE(listing->listed, listed);
        // An absent average is turned into the table's -1.0, which no average in this table has,
        // so "none" and a real value stay distinct.
        QCOMPARE(listing->average.value_or(-1.0), average);
        QCOMPARE(listing->count, count);
    }

    // ---- the account: profile, PIN, export ----

private:
    // A client signed in as a new owner whose PIN is `pin`.
    std::shared_ptr<ApiClient> ownerClient(const QString &phone, const QString &pin)
    {
        // Creates the account directly on the backend and issues its tokens without a login
        // request. The client then finds them in its storage as if the owner had signed in
        // earlier.
        const auto owner = m_env->backend->seedOwner(phone, pin);
        const auto tokens = BackendAccounts::issueTokens(m_env->backend->server(), owner.userId);
        auto storage = std::make_shared<MemoryStorage>();
        storage->values.insert(QStringLiteral("access_token"), tokens.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), tokens.refreshToken);
        // Kept so that a test can build a second client with the same tokens but an unreachable
        // address, as the offline tests do.
        m_accountStorage = storage;
        return std::make_shared<ApiClient>(storage, m_env->backend->baseUrl());
    }
    // The storage behind the last ownerClient() call; each call replaces it, and it is null before
    // the first.
    std::shared_ptr<MemoryStorage> m_accountStorage;

private slots:

    void profileBodyAndReply()
    {
        // An empty e-mail travels as null, the key present.
        const QJsonObject body = AccountApi::profileBody(QStringLiteral("Awa"), QString());
        // Both checks are needed: value() of a missing key is undefined and not null, but a key
        // that is there could hold an empty text instead.
        QVERIFY(body.contains(QStringLiteral("email")));
        QVERIFY(body.value(QStringLiteral("email")).isNull());
        QCOMPARE(body.value(QStringLiteral("fullName")).toString(), QStringLiteral("Awa"));

        auto api = std::make_shared<AccountApi>(ownerClient(QStringLiteral("+237650000301"), QStringLiteral("1357")));
        const auto user = awaitTask(api->updateProfile(QStringLiteral("Awa Ndzi"), QStringLiteral("awa@shop.cm")));
        QVERIFY(user.has_value());
        QCOMPARE(user->value(QStringLiteral("fullName")).toString(), QStringLiteral("Awa Ndzi"));
        QCOMPARE(user->value(QStringLiteral("email")).toString(), QStringLiteral("awa@shop.cm"));
        // The e-mail is cleared with null; the server keeps the change.
        const auto cleared = awaitTask(api->updateProfile(QStringLiteral("Awa Ndzi"), QString()));
        QVERIFY(cleared.has_value());
        QVERIFY(cleared->value(QStringLiteral("email")).toString().isEmpty());
        // A refused change throws with the server's error body.
        std::exception_ptr failure;
        // The exception is kept as a pointer because hasErrorBody() reads the server's reply out
        // of it, after the catch block has ended.
        try {
            awaitTask(api->updateProfile(QStringLiteral("Awa"), QStringLiteral("not an address")));
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QVERIFY(AccountApi::hasErrorBody(failure));
    }

    void pinCheckAndChange()
    {
        auto client = ownerClient(QStringLiteral("+237650000302"), QStringLiteral("1357"));
        AccountApi api(client);
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("1357"))), PinVerdict::Correct);
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("0000"))), PinVerdict::Wrong);
        // Turns an attempt into its reason for failing, and a success into nullopt, so that both
        // can be compared in a single statement each.
        auto failureOf = [&](const QString &current, const QString &next) {
            try {
                awaitTask(api.changePin(current, next, false));
            } catch (...) {
                return std::optional(AccountApi::pinChangeFailure(std::current_exception()));
            }
            return std::optional<PinChangeFailure>();
        };
        // The two refusals leave the PIN as it was: a wrong current PIN, and a new one equal to
        // the old. The change further down still starts from the original PIN.
        QCOMPARE(failureOf(QStringLiteral("2468"), QStringLiteral("1111")), PinChangeFailure::WrongCurrentPin);
        QCOMPARE(failureOf(QStringLiteral("1357"), QStringLiteral("1357")), PinChangeFailure::PinReuse);
        // The owner's PIN is not changed on the salesperson's route.
        try {
            awaitTask(api.changePin(QStringLiteral("1357"), QStringLiteral("8642"), true));
            QFAIL("the salesperson route accepted an owner");
        } catch (...) {
            QCOMPARE(AccountApi::pinChangeFailure(std::current_exception()), PinChangeFailure::Refused);
        }
        // A code in lower case is still a wrong current PIN.
        m_env->backend->failWith(QStringLiteral("/auth/change-pin"), 403,
                                 R"({"error":{"code":"wrong_current_pin","message":"x"}})", "application/json", 1);
        // The same call twice with different results: the first meets the one prepared answer,
        // whose code is in small letters, and the second goes through to the server and succeeds.
        QCOMPARE(failureOf(QStringLiteral("1357"), QStringLiteral("8642")), PinChangeFailure::WrongCurrentPin);
        QCOMPARE(failureOf(QStringLiteral("1357"), QStringLiteral("8642")), std::nullopt);
        // The server itself confirms the new PIN, so the success above is more than a missing
        // error.
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("8642"))), PinVerdict::Correct);

        // Offline: the check cannot say, the change cannot reach the server.
        auto offline = std::make_shared<ApiClient>(m_accountStorage, unreachableBaseUrl());
        AccountApi away(offline);
        // Without an answer the verdict is Unknown and not Wrong, which lets the PIN screen go on
        // offline and leave the judgement to the change itself.
        QCOMPARE(awaitTask(away.verifyPin(QStringLiteral("8642"))), PinVerdict::Unknown);
        try {
            awaitTask(away.changePin(QStringLiteral("8642"), QStringLiteral("1111"), false));
            QFAIL("an unreachable server accepted the change");
        } catch (...) {
            // Unreachable is kept apart from Refused, so the user is not told that a PIN was
            // rejected which no server has seen.
            QCOMPARE(AccountApi::pinChangeFailure(std::current_exception()), PinChangeFailure::Unreachable);
        }
    }

    // Three wrong PINs lock the account: the check no longer says yes, even to the right PIN.
    void wrongPinsLockTheAccount()
    {
        // The wrong attempts are counted by the server for the account, so this owner belongs to
        // this test alone and nobody else is locked out by it.
        AccountApi api(ownerClient(QStringLiteral("+237650000303"), QStringLiteral("1357")));
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("0001"))), PinVerdict::Wrong);
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("0002"))), PinVerdict::Wrong);
        // The third wrong PIN is itself answered with Locked, not with a last Wrong.
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("0003"))), PinVerdict::Locked);
        QCOMPARE(awaitTask(api.verifyPin(QStringLiteral("1357"))), PinVerdict::Locked);
    }

    // The export reply as the server sends it, written in the three formats.
    void exportFromTheServer()
    {
        AccountApi api(ownerClient(QStringLiteral("+237650000304"), QStringLiteral("1357")));
        const QJsonObject reply = awaitTask(api.fetchExport());
        QVERIFY(reply.contains(QStringLiteral("exportedAt")));
        // Built from a real reply, in French, so titles are checked together with the server's
        // actual keys.
        const QList<ExportTable> tables = ExportSchema::buildTables(reply, AppLocalizations::french());
        // Ten tables whatever the reply holds; sections without data come back with no rows. Other
        // tests rely on the fixed places, such as sales at 4 and expenses at 9.
        QCOMPARE(tables.size(), 10);
        QCOMPARE(tables.at(0).title, QStringLiteral("Profil"));
        QCOMPARE(tables.at(1).title, QStringLiteral("Boutiques"));
        QCOMPARE(tables.at(1).rows.size(), 1);
        QTemporaryDir dir;
        QList<ExportProgress> steps;
        const QString path = awaitTask(DataExportService::build(
            dir.path(), {}, ExportFormat::Csv, [&](ExportProgress p) { steps << p; }, tables));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("kivo-data-export-")));
        QVERIFY(path.endsWith(QStringLiteral(".csv")));
        QCOMPARE(steps.first(), (ExportProgress{0.1, ExportStage::Building}));
        // One step at the start, one for each of the ten tables and two at the end: 13 reports in
        // all.
        QCOMPARE(steps.size(), 1 + 10 + 2);
        // The tables share the stretch from 0.1 to 0.85 evenly: 0.75 / 10 = 0.075 each, so the
        // first ends at 0.175. The comparison leaves room for rounding, since these fractions are
        // not exact in binary.
        QVERIFY(qAbs(steps.at(1).fraction - 0.175) < 1e-9);
        QVERIFY(qAbs(steps.at(10).fraction - 0.85) < 1e-9);
        QCOMPARE(steps.last(), (ExportProgress{1.0, ExportStage::Done}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The section's title line carries its row count: the new owner has one store.
        QVERIFY(file.readAll().contains("# Boutiques (1)\n"));
    }

    void schemaRows()
    {
        // A reply with flaws on purpose: a profile given as one object, products mixed with a
        // number and a text, and sales that are not a list.
        const QJsonObject reply{
            {QStringLiteral("profile"), QJsonObject{{QStringLiteral("fullName"), QStringLiteral("Awa")}}},
            {QStringLiteral("products"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Tea")}}, 3, QStringLiteral("x"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Rice")}}}},
            {QStringLiteral("sales"), QStringLiteral("not rows")}};
        const auto tables = ExportSchema::buildTables(reply, AppLocalizations::english());
        QCOMPARE(tables.size(), 10);
        QCOMPARE(tables.at(0).rows.size(), 1);
        // Of the four entries under "products" two are objects; the 3 and the "x" are left out and
        // the rest keep their places.
        QCOMPARE(tables.at(2).rows.size(), 2);
        // Sales as a text give a table without rows; building the tables does not fail over it.
        QCOMPARE(tables.at(4).rows.size(), 0);
        QCOMPARE(tables.at(7).columns.at(1).title, QStringLiteral("Amount")); // credit payments
        QCOMPARE(tables.at(6).columns.at(3).title, QStringLiteral("Paid"));   // credits
        const KivoNumberFormat money = KivoCurrency::supportedCurrencies().first().numberFormat();
        QCOMPARE(ExportSchema::formatCell(QJsonValue(15000), ExportFieldType::Money, money), money.format(15000));
        QCOMPARE(ExportSchema::formatCell(QJsonValue(true), ExportFieldType::Text, money), QStringLiteral("true"));
        // A null in a money column is an empty cell and not a zero, which would read as an amount.
        QCOMPARE(ExportSchema::formatCell(QJsonValue(), ExportFieldType::Money, money), QString());
        const QString utc = QStringLiteral("2026-03-05T09:07:31Z");
        // The text is in the machine's local time and stops at the minute. The expected value is
        // computed with Qt in the same zone, so the test holds wherever it runs.
        QCOMPARE(ExportSchema::dateText(utc),
                 QDateTime::fromString(utc, Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // A text that is no date is shown as it came instead of being dropped.
        QCOMPARE(ExportSchema::dateText(QStringLiteral("last week")), QStringLiteral("last week"));
    }

    // The export's dates in the zone of the machine, written one after another through one
    // ExportDates as a file writes them: each is what the full conversion to local time gives,
    // across the hours where the clock goes forward or back, in zones whose offsets are not
    // whole hours, and before offsets were whole minutes.
    void exportDatesMatchLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("from");
        // The clock goes forward at 01:00 UTC on this day, one hour into the three hours the test
        // walks through.
        QTest::newRow("Paris, spring forward") << QByteArray("Europe/Paris") << QStringLiteral("2026-03-29T00:00:00Z");
        QTest::newRow("Paris, fall back") << QByteArray("Europe/Paris") << QStringLiteral("2026-10-25T00:00:00Z");
        // Paris then ran 9 minutes and 21 seconds ahead of UTC, so the local minute does not
        // change together with the UTC minute.
        QTest::newRow("Paris, mean time of 1890")
            << QByteArray("Europe/Paris") << QStringLiteral("1890-06-01T11:00:00Z");
        // At half past two hours behind the hour, 02:00 local standard time is 05:30 UTC, so the
        // change to summer time falls in the middle of a UTC hour and inside the tested span.
        QTest::newRow("St John's, half hours")
            << QByteArray("America/St_Johns") << QStringLiteral("2026-03-08T04:00:00Z");
        // Summer time here adds 30 minutes, not 60. It ends at 15:00 UTC on this day, one hour
        // after the start.
        QTest::newRow("Lord Howe, half-hour shift")
            << QByteArray("Australia/Lord_Howe") << QStringLiteral("2026-04-04T14:00:00Z");
        // Five and a half hours ahead: local midnight falls at 18:30 UTC, so the date changes
        // halfway through an hour.
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << QStringLiteral("2026-01-01T18:00:00Z");
        // No clock change here, but one hour ahead of UTC the new year begins at 23:00 UTC, so
        // day, month and year all turn inside the span.
        QTest::newRow("Douala") << QByteArray("Africa/Douala") << QStringLiteral("2026-12-31T22:00:00Z");
    }

    void exportDatesMatchLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, from);
        // The zone holds while this object lives, so it must be made before the first conversion
        // to local time and stay until the last.
        const ZoneScope inZone(zone);
        // One object for the whole walk: if it carries something over from one date to the next, a
        // stale value shows up at the change of offset.
        ExportSchema::ExportDates dates;
        const QDateTime start = QDateTime::fromString(from, Qt::ISODate);
        QVERIFY(start.isValid());
        // Three hours, every 7 s (all seconds of the minute come round), in the forms the
        // server writes.
        for (int s = 0; s < 3 * 3600; s += 7) {
            const QDateTime t = start.addSecs(s).addMSecs(s % 1000);
            // With and without milliseconds, as both forms have to give the same minute. The
            // expected text is parsed from the same string that is handed in.
            for (const QString &text : {t.toString(Qt::ISODate), t.toString(Qt::ISODateWithMs)}) {
                const QString expected = QDateTime::fromString(text, Qt::ISODateWithMs)
                                             .toLocalTime()
                                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
                QCOMPARE(dates.text(text), expected);
            }
        }
        // 30 February is no day, so the text is returned as written and not moved into March.
        QCOMPARE(dates.text(QStringLiteral("2026-02-30T10:00:00Z")), QStringLiteral("2026-02-30T10:00:00Z"));
        // ISO 8601 allows 24:00 for the end of a day. It is the midnight that begins the next one,
        // so the text is converted and not handed back.
        QCOMPARE(dates.text(QStringLiteral("2026-03-05T24:00:00Z")),
                 QDateTime::fromString(QStringLiteral("2026-03-05T24:00:00Z"), Qt::ISODateWithMs)
                     .toLocalTime()
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    void csvCells_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("written");
        // The enum travels through the data table as an int and is cast back at the call, so it
        // needs no registration with Qt's type system.
        const int text = int(ExportFieldType::Text), money = int(ExportFieldType::Money);
        // A text beginning with "=" would be calculated by a spreadsheet when the file is opened.
        // The apostrophe in front keeps it a text; "@", "+" and a tab are treated alike in the
        // next rows.
        QTest::newRow("formula") << QJsonValue(QStringLiteral("=1+2")) << text << QStringLiteral("'=1+2");
        QTest::newRow("at") << QJsonValue(QStringLiteral("@SUM(A1)")) << text << QStringLiteral("'@SUM(A1)");
        QTest::newRow("plus") << QJsonValue(QStringLiteral("+cmd")) << text << QStringLiteral("'+cmd");
        QTest::newRow("tab") << QJsonValue(QStringLiteral("\tx")) << text << QStringLiteral("'\tx");
        // A minus sign starts a formula too, but this text is a plain number and stays as it is,
        // so amounts below zero can still be summed.
        QTest::newRow("negative number text") << QJsonValue(QStringLiteral("-12")) << text << QStringLiteral("-12");
        // Money is written as a bare number, without currency or grouping, unlike in the report.
        QTest::newRow("money") << QJsonValue(15000) << money << QStringLiteral("15000");
        QTest::newRow("decimal") << QJsonValue(2.5) << money << QStringLiteral("2.5");
        QTest::newRow("yes") << QJsonValue(true) << text << QStringLiteral("yes");
        QTest::newRow("no") << QJsonValue(false) << text << QStringLiteral("no");
        QTest::newRow("null") << QJsonValue() << money << QString();
        // A nested value is written as compact JSON in the cell and not left out.
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << text
                                << QStringLiteral("{\"a\":1}");
    }

    void csvCells()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, type);
        QFETCH(QString, written);
        QCOMPARE(DataExport::csvValue(value, ExportFieldType(type)), written);
    }

    void csvFile()
    {
        // Every section empty: the byte-order mark alone.
        QByteArray empty;
        QBuffer emptyOut(&empty);
        emptyOut.open(QIODevice::WriteOnly);
        DataExport::writeCsv(ExportSchema::buildTables({}, AppLocalizations::english()), emptyOut);
        // Sections without rows leave nothing, not even their headings. The mark at the start
        // tells spreadsheet programs that the file is UTF-8.
        QCOMPARE(empty, QByteArray("\xEF\xBB\xBF"));

        const QJsonObject reply{{QStringLiteral("customers"),
                                 QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Mado, \"la grande\"")},
                                                        {QStringLiteral("phone"), QStringLiteral("=1+2")},
                                                        {QStringLiteral("totalDebt"), 15000}},
                                            QJsonObject{{QStringLiteral("name"), QStringLiteral("Two\nlines")}}}}};
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        DataExport::writeCsv(ExportSchema::buildTables(reply, AppLocalizations::english()), out);
        // The first name has a comma and quotes, so it is quoted with its quotes doubled; the line
        // break in the second is quoted as well. Fields not in the reply are empty cells. Rows end
        // in CR LF, while the title line and the empty line after the section end in LF.
        QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF"
                                   "# Customers (2)\n"
                                   "Name,Phone,Outstanding debt,Since\r\n"
                                   "\"Mado, \"\"la grande\"\"\",'=1+2,15000,\r\n"
                                   "\"Two\nlines\",,,\n\n"));
    }

    void sheetNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // Characters that Excel does not allow in a sheet's name are removed, not replaced, so
        // "Sales/2026 [main]" closes up to "Sales2026 main".
        QTest::newRow("slash and bracket") << QStringLiteral("Sales/2026 [main]") << QStringLiteral("Sales2026 main");
        // Excel takes at most 31 characters, so forty are cut to 31.
        QTest::newRow("long") << QString(40, u'a') << QString(31, u'a');
        // A title made only of forbidden characters and spaces leaves nothing, and a sheet cannot
        // be nameless, so a fixed word is used.
        QTest::newRow("nothing left") << QStringLiteral(" :/?* ") << QStringLiteral("Sheet");
    }

    void sheetNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(DataExport::sheetName(title), name);
    }

private:
    // The workbook opened again: its sheets and the XML of one of them.
    static QStringList sheetsOf(const QString &path, QByteArray *firstSheet = nullptr)
    {
        // Runs a separate program that opens the workbook and prints the sheet names, a line "---"
        // and then the XML of a sheet. The file is thus read by something other than the code that
        // wrote it.
        QProcess probe;
        probe.start(QStringLiteral(KIVO_XLSX_PROBE), {path});
        // On failure the result is a list with one entry that no sheet is called. A comparison of
        // names then fails with a readable text, but a test that only counts sheets needs to keep
        // this single entry in mind.
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            return {QStringLiteral("<not a workbook>")};
        const QByteArray out = probe.readAllStandardOutput();
        const qsizetype split = out.indexOf("---\n");
        // The XML starts behind the divider, whose four characters, the line break included, are
        // skipped.
        if (firstSheet)
            *firstSheet = out.mid(split + 4);
        return QString::fromUtf8(out.left(split)).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void xlsxFile()
    {
        QTemporaryDir dir;
        const QString emptyPath = dir.filePath(QStringLiteral("empty.xlsx"));
        DataExport::writeXlsx(ExportSchema::buildTables({}, AppLocalizations::english()), emptyPath);
        // Tables without rows get no sheet, but a workbook has to have one, so an empty export is
        // written with a single sheet.
        QCOMPARE(sheetsOf(emptyPath).size(), 1);

        // The selling price comes as a text and the expenses as a single object instead of a list;
        // both have to end up as a number cell and as a row.
        const QJsonObject reply{{QStringLiteral("products"),
                                 QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("=cmd")},
                                                        {QStringLiteral("costPrice"), 15000},
                                                        {QStringLiteral("sellingPrice"), QStringLiteral("17500")},
                                                        {QStringLiteral("quantity"), 2.5}}}},
                                {QStringLiteral("expenses"), QJsonObject{{QStringLiteral("amount"), 300}}}};
        QList<ExportTable> tables = ExportSchema::buildTables(reply, AppLocalizations::english());
        // The colon and the brackets go, and what is left is cut at 31 characters, which ends in
        // the middle of "and": "Expenses the whole year 2026 an".
        tables[9].title = QStringLiteral("Expenses: the whole year [2026] and more");
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        DataExport::writeXlsx(tables, path);
        QByteArray products;
        // Two sheets for ten tables: only those with rows are written, in the order of the tables.
        QCOMPARE(sheetsOf(path, &products),
                 (QStringList{QStringLiteral("Products"), QStringLiteral("Expenses the whole year 2026 an")}));
        // Money and quantities are number cells; texts are text cells, never formulas.
        QVERIFY2(products.contains("<v>15000</v>"), products.constData());
        // The price that came as the text "17500" is a number cell like the cost price beside it.
        QVERIFY(products.contains("<v>17500</v>"));
        QVERIFY(products.contains("<v>2.5</v>"));
        QVERIFY(products.contains("=cmd"));
        // No cell of the sheet holds a formula element, so "=cmd" is shown and not calculated.
        QVERIFY(!products.contains("<f>"));
    }

    void pdfReport()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        // Writes the report to a file and returns its words. The file is closed before the tool
        // starts, so all the bytes are there to read.
        auto textOf = [](const QByteArray &pdf, const QString &file) {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(pdf);
            out.close();
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
            p.waitForFinished();
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        QTemporaryDir dir;
        const KivoNumberFormat money = KivoCurrency::supportedCurrencies().first().numberFormat();
        const QString empty = textOf(DataExport::pdfReport({}, AppLocalizations::english(), money),
                                     dir.filePath(QStringLiteral("empty.pdf")));
        // "None" stands once in each of the ten empty sections. The word must therefore not appear
        // elsewhere in the empty report.
        QCOMPARE(empty.count(QStringLiteral("None")), 10);
        QVERIFY(empty.contains(QStringLiteral("Page 1 of 1")));
        QVERIFY(empty.contains(QStringLiteral("Sales (0)")));

        QJsonArray sales;
        // Four hundred rows cannot fit on two A4 pages, so page breaks and the page total in the
        // footer are really exercised.
        for (int i = 0; i < 400; ++i)
            sales.append(QJsonObject{{QStringLiteral("recordedAt"), QStringLiteral("2026-03-05T09:07:00Z")},
                                     {QStringLiteral("grandTotal"), 15000 + i},
                                     {QStringLiteral("paymentMethod"), QStringLiteral("cash")}});
        const QJsonObject reply{{QStringLiteral("sales"), sales},
                                {QStringLiteral("exportedAt"), QStringLiteral("2026-03-05T10:00:00Z")}};
        const QByteArray pdf = DataExport::pdfReport(reply, AppLocalizations::french(), money);
        const QString text = textOf(pdf, dir.filePath(QStringLiteral("big.pdf")));
        // The footer of the first page in French; the captured number is the total, which is known
        // only when all pages are laid out.
        static const QRegularExpression pages(QStringLiteral("Page 1 sur (\\d+)"));
        const auto match = pages.match(text);
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).toInt() > 2);
        QVERIFY(text.contains(QStringLiteral("Ventes (400)")));
        QVERIFY(text.contains(money.format(15000)));
        // Nine of the ten sections are empty, as only the sales have rows.
        QCOMPARE(text.count(QStringLiteral("Aucun")), 9);
        QProcess info;
        // The page size is asked of the file itself, since the text of the report does not tell
        // it.
        info.start(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("big.pdf"))});
        info.waitForFinished();
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("(A4)")));
    }

    // A refunded sale is in the export with its state and the amount given back, and the
    // sales' totals leave it out as the home's takings do: in the CSV, the workbook and the
    // report, from what kivo-backend holds.
    void refundsInTheExport()
    {
        // Two sales of the owner's store as the devices upload them, the second refunded.
        const auto owner = m_env->backend->seedOwner(QStringLiteral("+237650000309"), QStringLiteral("1357"));
        const QString store = owner.storeIds.value(0);
        const auto tokens = BackendAccounts::issueTokens(m_env->backend->server(), owner.userId);
        auto storage = std::make_shared<MemoryStorage>();
        storage->values.insert(QStringLiteral("access_token"), tokens.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), tokens.refreshToken);
        auto client = std::make_shared<ApiClient>(storage, m_env->backend->baseUrl());
        // Posts a cash sale of one item at 500 and returns the id the server gave it, which the
        // refund needs; the localId is the device's own. An empty result means that the reply had
        // no id.
        const auto upload = [&](const QString &localId, qint64 quantity) {
            const QJsonArray items{QJsonObject{{QStringLiteral("itemName"), QStringLiteral("Rice")},
                                               {QStringLiteral("quantity"), quantity},
                                               {QStringLiteral("unitPrice"), 500}}};
            const ApiResponse reply = awaitTask(client->client().post(
                QStringLiteral("/sales"), QJsonObject{{QStringLiteral("storeId"), store},
                                                      {QStringLiteral("localId"), localId},
                                                      {QStringLiteral("items"), items},
                                                      {QStringLiteral("paymentMethod"), QStringLiteral("cash")}}));
            return reply.payload().toObject().value(QStringLiteral("id")).toString();
        };
        QVERIFY(!upload(QStringLiteral("sale-kept"), 2).isEmpty());          // 1,000
        const QString refundedId = upload(QStringLiteral("sale-refund"), 3); // 1,500
        QVERIFY(!refundedId.isEmpty());
        // The whole sale is given back without returning goods to the stock. Its id stands in the
        // address and the refund gets an id of its own.
        awaitTask(client->client().post(QStringLiteral("/sales/") + refundedId + QStringLiteral("/refund"),
                                        QJsonObject{{QStringLiteral("storeId"), store},
                                                    {QStringLiteral("refundId"), QStringLiteral("refund_1")},
                                                    {QStringLiteral("restock"), false}}));

        AccountApi api(client);
        const QJsonObject reply = awaitTask(api.fetchExport());
        const QList<ExportTable> tables = ExportSchema::buildTables(reply, AppLocalizations::english());
        // Sales hold the fifth place in the fixed order of the tables.
        const ExportTable &sales = tables.at(4);
        QStringList titles;
        for (const ResolvedColumn &c : sales.columns)
            titles << c.title;
        QCOMPARE(titles, (QStringList{"Date", "Subtotal", "Discount", "Total", "Method", "Status", "Refunded"}));
        QCOMPARE(sales.rows.size(), 2);
        QJsonObject refunded, kept;
        // The rows are told apart by their totals, 3 × 500 against 2 × 500, so the test does not
        // depend on the order in which the server lists them.
        for (const QJsonObject &row : sales.rows)
            (row.value(QStringLiteral("grandTotal")).toInteger() == 1500 ? refunded : kept) = row;
        QCOMPARE(refunded.value(QStringLiteral("status")).toString(), QStringLiteral("refunded"));
        QCOMPARE(refunded.value(QStringLiteral("refundedAmount")).toInteger(), 1500);
        QCOMPARE(kept.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
        QCOMPARE(kept.value(QStringLiteral("refundedAmount")).toInteger(), 0);
        // The lines of the refunded sale say so too.
        int refundedLines = 0;
        // Table 5 holds the lines of the sales, one for each sale here. The comparison adds 1 for
        // each refunded line.
        for (const QJsonObject &line : tables.at(5).rows)
            refundedLines += line.value(QStringLiteral("status")).toString() == QLatin1String("refunded");
        QCOMPARE(refundedLines, 1);

        // CSV: the rows and the totals line, takings without the refund.
        QByteArray csv;
        QBuffer out(&csv);
        out.open(QIODevice::WriteOnly);
        DataExport::writeCsv(tables, out);
        const QString csvText = QString::fromUtf8(csv);
        QVERIFY2(csvText.contains(QStringLiteral("Date,Subtotal,Discount,Total,Method,Status,Refunded\r\n")),
                 qPrintable(csvText));
        // The refunded row keeps its full amounts and adds state and refund: subtotal 1500,
        // discount 0, total 1500, refunded 1500.
        QVERIFY(csvText.contains(QStringLiteral(",1500,0,1500,cash,refunded,1500")));
        QVERIFY(csvText.contains(QStringLiteral(",1000,0,1000,cash,completed,0")));
        // The totals count the kept sale alone, 1000 and not 2500, while the last column still
        // adds up what was given back. Method and status have no total and stay empty.
        QVERIFY2(csvText.contains(QStringLiteral("\r\nTotal (refunds left out),1000,0,1000,,,1500\n")),
                 qPrintable(csvText));
        // The heading counts both sales: a refund leaves a sale in the list and only takes it out
        // of the sums.
        QVERIFY(csvText.contains(QStringLiteral("# Sales (2)\n")));

        // The workbook: the state as text, the totals as numbers.
        QTemporaryDir dir;
        // The sales table alone, so it is the first sheet, and that is the one whose XML is
        // returned.
        QList<ExportTable> salesOnly{sales};
        const QString path = dir.filePath(QStringLiteral("sales.xlsx"));
        DataExport::writeXlsx(salesOnly, path);
        QByteArray sheet;
        QCOMPARE(sheetsOf(path, &sheet), QStringList{QStringLiteral("Sales")});
        QVERIFY2(sheet.contains("refunded") && sheet.contains("completed"), sheet.constData());
        QVERIFY(sheet.contains("Total (refunds left out)"));
        // Row 1 has the headings and rows 2 and 3 the sales, so the totals stand in row 4; D is
        // the fourth column, "Total". Both spellings are right, as a cell without a type is a
        // number in this format.
        QVERIFY(sheet.contains("<c r=\"D4\" t=\"n\"><v>1000</v>") || sheet.contains("<c r=\"D4\"><v>1000</v>"));
        // G is the seventh column, "Refunded", with the amount given back.
        QVERIFY(sheet.contains("<c r=\"G4\" t=\"n\"><v>1500</v>") || sheet.contains("<c r=\"G4\"><v>1500</v>"));

        // The report, in French.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const KivoNumberFormat money = KivoCurrency::supportedCurrencies().first().numberFormat();
        QFile pdf(dir.filePath(QStringLiteral("r.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(DataExport::pdfReport(reply, AppLocalizations::french(), money));
        pdf.close();
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.fileName(), QStringLiteral("-")});
        QVERIFY(p.waitForFinished());
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("Remboursé")) && text.contains(QStringLiteral("Remboursée")) &&
                     !text.contains(QStringLiteral("refunded")),
                 qPrintable(text));
        // The label wraps in its cell; the amounts stand on its first line.
        static const QRegularExpression totals(QStringLiteral("Total \\(hors([^\\n]*)"));
        const auto match = totals.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const QString line = match.captured(1);
        // Holds the sum of the kept sale and the refund, and not 2500, the sum there would be if
        // the refunded sale were counted in.
        QVERIFY2(line.contains(money.format(1000)) && line.contains(money.format(1500)) &&
                     !line.contains(money.format(2500)),
                 qPrintable(line));
    }

    // Long texts wrap inside their cells, the row growing to hold them: nothing of them is cut.
    void pdfCellsWrapLongTexts()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const QString longName =
            QStringLiteral("Samsung Galaxy A15 128 GB Midnight Blue with its original case and charger");
        // A single word of 62 characters with no place to break, longer than its column is wide.
        const QString longest = QStringLiteral("Abcdefghijklmnopqrstuvwxyz0123456789Abcdefghijklmnopqrstuvwxyz");
        QString description;
        // Numbered words, so a missing or misplaced one can be named. Four hundred of them make
        // the row much taller than a line.
        for (int i = 0; i < 400; ++i)
            description += QStringLiteral("word%1 ").arg(i);
        const QJsonObject reply{
            {QStringLiteral("products"), QJsonArray{QJsonObject{{QStringLiteral("name"), longName},
                                                                {QStringLiteral("category"), QStringLiteral("Phones")},
                                                                {QStringLiteral("costPrice"), 80000}},
                                                    QJsonObject{{QStringLiteral("name"), QStringLiteral("Tea")},
                                                                {QStringLiteral("unit"), longest}}}},
            {QStringLiteral("expenses"), QJsonArray{QJsonObject{{QStringLiteral("description"), description.trimmed()},
                                                                {QStringLiteral("amount"), 300}}}}};
        const KivoNumberFormat money = KivoCurrency::supportedCurrencies().first().numberFormat();
        QTemporaryDir dir;
        QFile pdf(dir.filePath(QStringLiteral("w.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(DataExport::pdfReport(reply, AppLocalizations::english(), money));
        pdf.close();
        QProcess p;
        // Without "-layout" the tool follows blocks of text, so the lines of a wrapped cell come
        // one after another instead of being mixed with the columns beside it.
        p.start(QStringLiteral("pdftotext"), {pdf.fileName(), QStringLiteral("-")});
        QVERIFY(p.waitForFinished());
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // The character looked for is the ellipsis: its presence would mean that a text had been
        // shortened.
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
        // A word longer than its cell is broken across lines, every letter kept.
        QVERIFY2(QString(text).remove(QRegularExpression(QStringLiteral("\\s"))).contains(longest), qPrintable(text));
        // Every word of the long name and of the long description is there, in its order.
        QStringList words = longName.split(QLatin1Char(' '));
        for (int i = 0; i < 400; ++i)
            words << QStringLiteral("word%1").arg(i);
        // The search goes on from the last find and never starts over, so the words have to appear
        // in their order and not merely somewhere.
        qsizetype at = 0;
        for (const QString &word : std::as_const(words)) {
            const qsizetype found =
                text.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(word))), at);
            QVERIFY2(found >= 0, qPrintable(word));
            at = found;
        }
    }

private:
    // The words of a report as pdftotext reads them, with their boxes and pages.
    struct PdfWord {
        QString text;
        // Counted from 0, in the order of the tool's output.
        int page = 0;
        // In points, measured from the top left corner of the page.
        QRectF box;
    };
    // Reads the tool's box output, one entry for each word. A failed run gives no matches and so
    // an empty list, which the layout test checks for.
    static QList<PdfWord> pdfWords(const QString &file)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
        p.waitForFinished();
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        // One pattern for two things: the opening of a page or a word with its box. Going through
        // them in a single walk is what ties each word to its page.
        static const QRegularExpression item(
            QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">"
                           "([^<]*)</word>"));
        QList<PdfWord> words;
        // The first page tag raises it to 0 before the first word is reached.
        int page = -1;
        for (auto it = item.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(0).startsWith(QLatin1String("<page"))) {
                ++page;
                continue;
            }
            QString text = m.captured(5);
            text.replace(QLatin1String("&amp;"), QLatin1String("&"))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&apos;"), QLatin1String("'"))
                .replace(QLatin1String("&#39;"), QLatin1String("'"));
            // A space that does not break (money's digit groups) parts words as a space does.
            static const QRegularExpression fixedSpace(QStringLiteral("[\\s\\x{00A0}\\x{202F}]+"));
            // Ligatures ("ﬁ") read as their letters.
            text = text.normalized(QString::NormalizationForm_KC);
            // A piece read as one word may hold several parts, such as the digit groups of an
            // amount. Each part is listed for itself and carries the box of the whole piece.
            for (const QString &part : text.split(fixedSpace, Qt::SkipEmptyParts))
                words.append({part, page,
                              QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                     QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
        }
        return words;
    }

    // A reply with every kind of cell a shop's export holds: states, methods, kinds, long
    // descriptions, and enough sales for the totals line.
    static QJsonObject shopExport()
    {
        QJsonArray sales;
        // Six sales with slightly different amounts. Cash and mobile money alternate, and the one
        // with i = 3 is refunded in full: 1,225,000 + 3 = 1,225,003.
        for (int i = 0; i < 6; ++i)
            sales.append(QJsonObject{
                {QStringLiteral("recordedAt"), QStringLiteral("2026-12-17T09:07:00Z")},
                {QStringLiteral("subtotal"), 1250000 + i},
                {QStringLiteral("discountAmount"), 25000},
                {QStringLiteral("grandTotal"), 1225000 + i},
                {QStringLiteral("paymentMethod"), i % 2 ? QStringLiteral("momo_orange") : QStringLiteral("cash")},
                {QStringLiteral("status"), i == 3 ? QStringLiteral("refunded") : QStringLiteral("completed")},
                {QStringLiteral("refundedAmount"), i == 3 ? 1225003 : 0}});
        return QJsonObject{
            {QStringLiteral("exportedAt"), QStringLiteral("2026-12-18T10:00:00Z")},
            {QStringLiteral("profile"),
             QJsonObject{{QStringLiteral("fullName"), QStringLiteral("Awa Ngono")},
                         {QStringLiteral("phone"), QStringLiteral("+237650000309")},
                         {QStringLiteral("email"), QStringLiteral("awa@example.cm")},
                         {QStringLiteral("createdAt"), QStringLiteral("2026-01-02T08:00:00Z")}}},
            {QStringLiteral("stores"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa Phones")},
                                    {QStringLiteral("category"), QStringLiteral("electronics")},
                                    {QStringLiteral("city"), QStringLiteral("Douala")},
                                    {QStringLiteral("currency"), QStringLiteral("XAF")},
                                    {QStringLiteral("createdAt"), QStringLiteral("2026-01-02T08:00:00Z")}}}},
            {QStringLiteral("sales"), sales},
            {QStringLiteral("credits"),
             QJsonArray{QJsonObject{{QStringLiteral("creditDate"), QStringLiteral("2026-12-10T12:00:00Z")},
                                    {QStringLiteral("description"), QStringLiteral("Tecno Spark 20")},
                                    {QStringLiteral("originalAmount"), 95000},
                                    {QStringLiteral("amountPaid"), 45000},
                                    {QStringLiteral("remainingBalance"), 50000},
                                    {QStringLiteral("status"), QStringLiteral("partial")}}}},
            {QStringLiteral("creditPayments"),
             QJsonArray{QJsonObject{{QStringLiteral("paidAt"), QStringLiteral("2026-12-12T12:00:00Z")},
                                    {QStringLiteral("amountPaid"), 45000},
                                    {QStringLiteral("paymentMethod"), QStringLiteral("bank")}}}},
            {QStringLiteral("changeIous"),
             QJsonArray{QJsonObject{{QStringLiteral("issuedAt"), QStringLiteral("2026-12-11T12:00:00Z")},
                                    {QStringLiteral("customerName"), QStringLiteral("Awa")},
                                    {QStringLiteral("code"), QStringLiteral("K7Q2")},
                                    {QStringLiteral("amount"), 500},
                                    {QStringLiteral("status"), QStringLiteral("pending")}}}},
            {QStringLiteral("expenses"),
             QJsonArray{QJsonObject{{QStringLiteral("expenseDate"), QStringLiteral("2026-12-01T12:00:00Z")},
                                    {QStringLiteral("category"), QStringLiteral("rent")},
                                    {QStringLiteral("description"), QStringLiteral("Douala")},
                                    {QStringLiteral("amount"), 150000}}}}};
    }

private slots:
    // The report wraps its cells at word boundaries only, and each column keeps its text clear
    // of its neighbours': every word pdftotext reads stands whole inside one column's text area
    // of the layout the writer uses; a page is pictured to be looked at.
    void theReportWrapsWordsWholeAndKeepsAGutter_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("English") << false;
        QTest::newRow("French") << true;
    }
    void theReportWrapsWordsWholeAndKeepsAGutter()
    {
        QFETCH(bool, french);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const AppLocalizations &l10n = french ? AppLocalizations::french() : AppLocalizations::english();
        const KivoNumberFormat money = KivoCurrency::supportedCurrencies().first().numberFormat();
        const QJsonObject reply = shopExport();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.pdf"));
        {
            // The block closes the file at its end, so the report is complete on the disk before
            // it is read back.
            QFile pdf(file);
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write(DataExport::pdfReport(reply, l10n, money));
        }
        const QList<PdfWord> words = pdfWords(file);
        QVERIFY(!words.isEmpty());

        // What the report writes outside its tables, and the words of its cells.
        const QList<ExportTable> tables = ExportSchema::buildTables(reply, l10n);
        // Money groups its digits with spaces that do not break.
        static const QRegularExpression space(QStringLiteral("[\\s\\x{00A0}\\x{202F}]+"));
        // Two sets of known words: `frame` for what stands outside the cells, such as title,
        // headings and footer, and `cellWords` for what the cells hold. A word of the report in
        // neither is a piece of a broken one.
        QSet<QString> frame, cellWords;
        frame << QStringLiteral("Kivo,") << QStringLiteral("Page") << QStringLiteral("Data") << QStringLiteral("Export")
              << QStringLiteral("Generated") << QStringLiteral("de") << QStringLiteral("données")
              << QStringLiteral("Généré") << QStringLiteral("le") << QStringLiteral("of") << QStringLiteral("sur")
              << QStringLiteral("None") << QStringLiteral("Aucun");
        for (const ExportTable &t : tables) {
            // A section's heading is its title and the number of rows, as in "Sales (6)", split
            // like the text that is read back.
            for (const QString &w : QStringLiteral("%1 (%2)").arg(t.title).arg(t.rows.size()).split(space))
                frame << w;
            QList<QStringList> texts;
            QStringList header;
            for (const ResolvedColumn &c : t.columns)
                header << c.title;
            texts << header;
            for (const QJsonObject &row : t.rows) {
                QStringList cells;
                // The expected words come from the function that words a report cell, so codes,
                // dates and money are compared as they are printed and not as they are stored.
                for (const ResolvedColumn &c : t.columns)
                    cells << ExportSchema::reportCell(t.key, c, row.value(c.key), money, l10n);
                texts << cells;
            }
            // Only a table with totals gets this row. Its first cell holds the label, so the
            // columns are filled from the second on.
            if (t.totals) {
                QStringList cells{t.totalsLabel};
                for (qsizetype c = 1; c < t.columns.size(); ++c)
                    cells << ExportSchema::reportCell(t.key, t.columns.at(c), t.totals->value(t.columns.at(c).key),
                                                      money, l10n);
                texts << cells;
            }
            for (const QStringList &row : std::as_const(texts))
                for (const QString &cell : row)
                    for (const QString &w : cell.split(space, Qt::SkipEmptyParts))
                        cellWords << w;
        }
        static const QRegularExpression number(QStringLiteral("^[\\d.,]+$")); // the pages' numbers
        for (const QString &w : ExportSchema::dateText(reply.value(QStringLiteral("exportedAt"))).split(space))
            frame << w;

        // Each column's text area, table by table, from the writer's own widths.
        const QList<QList<double>> widths = DataExport::pdfColumnWidths(reply, l10n, money);
        QList<std::pair<double, double>> areas;
        for (const QList<double> &table : widths) {
            // Each table starts at the page's side margin, and its columns follow one another
            // without gaps; the space between two texts comes from the inset on both sides of each
            // cell.
            double left = DataExport::kPdfSide;
            for (double w : table) {
                areas.append({left + DataExport::kPdfCellInset, left + w - DataExport::kPdfCellInset});
                left += w;
            }
            // 595.28 points is the width of an A4 page: a table has to end before the right
            // margin, with a hundredth of a point for rounding.
            QVERIFY2(left <= 595.28 - DataExport::kPdfSide + 0.01, qPrintable(QString::number(left)));
        }

        QStringList split, touching;
        for (const PdfWord &word : words) {
            const bool inFrame = frame.contains(word.text);
            // A word that no cell holds is fine when it belongs to the frame or is a number, such
            // as a page number. Otherwise it can only be part of a word that was broken.
            if (!cellWords.contains(word.text)) {
                if (!inFrame && !number.match(word.text).hasMatch())
                    split << word.text;
                continue;
            }
            bool inside = false;
            // Half a point of tolerance on each side. A word has to lie within a single column
            // area of one of the tables; one that reaches into a neighbouring column fits in none.
            for (const auto &[left, right] : std::as_const(areas))
                inside = inside || (word.box.left() >= left - 0.5 && word.box.right() <= right + 0.5);
            // Some words occur both in cells and outside the tables, such as a section's title, so
            // those are not reported for standing elsewhere.
            if (!inside && !inFrame)
                touching << QStringLiteral("%1 (%2 to %3)").arg(word.text).arg(word.box.left()).arg(word.box.right());
        }
        QVERIFY2(split.isEmpty(), qPrintable(QStringLiteral("words broken: ") + split.join(QStringLiteral(" | "))));
        QVERIFY2(touching.isEmpty(),
                 qPrintable(QStringLiteral("words outside their column: ") + touching.join(QStringLiteral(" | "))));

        // A picture of the first page, to be looked at.
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
            // The path has no extension because pdftoppm adds ".png" itself; the check below looks
            // for the file under its full name.
            const QString picture = QDir(buildScreenshotDir(QStringLiteral("76")))
                                        .filePath(french ? "export-report-fr" : "export-report-en");
            QProcess ppm;
            ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                                                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                   QStringLiteral("1"), QStringLiteral("-singlefile"), file, picture});
            QVERIFY(ppm.waitForFinished());
            QVERIFY(QFile::exists(picture + QStringLiteral(".png")));
        }
    }

    // The French report words what the data keeps as codes (methods, states, kinds,
    // categories) in French: no word of it is one the English report shows, but for the
    // data's own texts and the words both languages share.
    void theFrenchReportHasNoEnglishWords()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const KivoNumberFormat money = KivoCurrency::supportedCurrencies().first().numberFormat();
        const QJsonObject reply = shopExport();
        QTemporaryDir dir;
        // Writes the report in the given language and returns the set of words found in it. A set
        // is enough, as only the presence of a word matters.
        auto wordsIn = [&](const AppLocalizations &l10n, const QString &name) {
            const QString file = dir.filePath(name);
            QFile pdf(file);
            pdf.open(QIODevice::WriteOnly);
            pdf.write(DataExport::pdfReport(reply, l10n, money));
            pdf.close();
            QSet<QString> out;
            for (const PdfWord &w : pdfWords(file))
                out << w.text;
            return out;
        };
        const QSet<QString> english = wordsIn(AppLocalizations::english(), QStringLiteral("en.pdf"));
        const QSet<QString> french = wordsIn(AppLocalizations::french(), QStringLiteral("fr.pdf"));
        // The data's own texts (names, places, codes) read the same in any language.
        QSet<QString> same;
        static const QRegularExpression space(QStringLiteral("\\s+"));
        // A std::function and not `auto`, because it calls itself. It walks through objects and
        // lists and keeps the words of the texts, leaving out the codes that the report has to
        // translate.
        const std::function<void(const QJsonValue &)> collect = [&](const QJsonValue &v) {
            if (v.isObject())
                for (const QJsonValue &x : v.toObject())
                    collect(x);
            else if (v.isArray())
                for (const QJsonValue &x : v.toArray())
                    collect(x);
            else if (v.isString() && !QStringList{"electronics", "cash", "momo_orange", "bank", "completed", "refunded",
                                                  "partial", "pending", "rent"}
                                          .contains(v.toString()))
                for (const QString &w : v.toString().split(space, Qt::SkipEmptyParts))
                    same << w;
        };
        collect(reply);
        // The words both languages spell alike: the brand, the product of the mobile money
        // operator, and the column titles and words the two languages share.
        same << QStringLiteral("Kivo,") << QStringLiteral("Orange") << QStringLiteral("Money") << QStringLiteral("Date")
             << QStringLiteral("Total") << QStringLiteral("Description") << QStringLiteral("Code")
             << QStringLiteral("Notes") << QStringLiteral("Page") << QStringLiteral("Export") << QStringLiteral("(0)")
             << QStringLiteral("(1)") << QStringLiteral("(6)");
        // Dates, times, counts and amounts read alike in both languages, so a word made of digits
        // and such signs, with or without the currency behind it, is let through.
        static const QRegularExpression invariant(QStringLiteral("^[\\d\\s:/,.()+-]*(FCFA)?$"));
        QStringList left;
        for (const QString &w : french)
            if (english.contains(w) && !same.contains(w) && !invariant.match(w).hasMatch() &&
                w != QLatin1String("FCFA"))
                left << w;
        // A set has no fixed order, so the words are sorted to give the same message on each run.
        left.sort();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
    }

    // ---- the account screens, driven as users do, against kivo-backend ----

private:
    // The account screens are shown on their own, without a router, in a window of a phone's
    // proportions. Keys and focus need a window that is really on screen, hence the wait.
    template <typename Screen> static void showScreen(Screen *screen)
    {
        screen->resize(420, 820);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
    }

    // Connects the PIN screen to the real API. Both callbacks hold the shared pointer by value, so
    // the client lives as long as the screen that uses them.
    static ChangePinScreen::Dependencies pinDeps(std::shared_ptr<AccountApi> api, bool salesperson = false)
    {
        ChangePinScreen::Dependencies d;
        d.salesperson = salesperson;
        d.verifyPin = [api](QString pin) { return api->verifyPin(pin); };
        d.changePin = [api](QString current, QString next, bool sp) { return api->changePin(current, next, sp); };
        return d;
    }

    // Types into the field of the step the screen is at. The keys are added to what the field
    // already holds, so a test clears it first when the text is to be replaced.
    static void typePin(ChangePinScreen *screen, const QString &text)
    {
        QLineEdit *field = screen->field(screen->step());
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // Presses the button and waits for the check behind it to end, so that step and error can be
    // read directly afterwards. It is also used for steps that ask no server, where the wait is
    // over at once.
    static void pressPrimary(ChangePinScreen *screen)
    {
        click(screen->primaryButton());
        QTRY_VERIFY(!screen->isBusy());
    }

private slots:
    void changePinScreenAgainstTheServer()
    {
        auto api = std::make_shared<AccountApi>(ownerClient(QStringLiteral("+237650000305"), QStringLiteral("1357")));
        auto screen = std::make_unique<ChangePinScreen>(pinDeps(api));
        showScreen(screen.get());
        // Letters and extra digits are dropped; fewer than four digits keep the button off.
        typePin(screen.get(), QStringLiteral("0a0 "));
        QCOMPARE(screen->field(0)->text(), QStringLiteral("00"));
        QVERIFY(!screen->primaryButton()->isEnabled());
        // Added to the "00" already there, which makes "000099" and is cut after four digits:
        // "0000". That is also a wrong PIN for this account.
        typePin(screen.get(), QStringLiteral("0099"));
        QCOMPARE(screen->field(0)->text(), QStringLiteral("0000"));
        pressPrimary(screen.get());
        QCOMPARE(screen->errorText(), QStringLiteral("Your current PIN is incorrect."));
        // A wrong current PIN keeps the first step and empties the field, so the next attempt can
        // be typed straight away.
        QCOMPARE(screen->step(), 0);
        QVERIFY(screen->field(0)->text().isEmpty());

        typePin(screen.get(), QStringLiteral("1357"));
        pressPrimary(screen.get());
        QCOMPARE(screen->step(), 1);
        typePin(screen.get(), QStringLiteral("1357"));
        pressPrimary(screen.get());
        // Caught at the second step, before the confirmation is asked for: the new PIN equals the
        // one that was just verified.
        QCOMPARE(screen->errorText(), QStringLiteral("Your new PIN must be different."));
        // Unlike the field of the first step, this one is cleared by the test before the next PIN
        // is typed.
        screen->field(1)->clear();
        typePin(screen.get(), QStringLiteral("8642"));
        pressPrimary(screen.get());
        QCOMPARE(screen->step(), 2);
        // Back keeps what was typed.
        click(screen->backButton());
        QCOMPARE(screen->step(), 1);
        QCOMPARE(screen->field(1)->text(), QStringLiteral("8642"));
        // The text kept in the field is enough to go on: no key is typed between the return to
        // this step and the press.
        pressPrimary(screen.get());
        typePin(screen.get(), QStringLiteral("8641"));
        pressPrimary(screen.get());
        QCOMPARE(screen->errorText(), QStringLiteral("PIN confirmation does not match."));
        screen->field(2)->clear();
        typePin(screen.get(), QStringLiteral("8642"));
        screen->grab().save(buildScreenshotDir(QStringLiteral("39")) + QStringLiteral("/change_pin_confirm.png"));
        pressPrimary(screen.get());
        QVERIFY(screen->errorText().isEmpty());
        // Asked of the server and not of the screen, so it is certain that the new PIN is in
        // force.
        QCOMPARE(awaitTask(api->verifyPin(QStringLiteral("8642"))), PinVerdict::Correct);
    }

    void changePinScreenOffline()
    {
        // Called for the tokens it leaves in m_accountStorage; the client it returns is not
        // needed. The client used here has the same tokens and an address that cannot be reached.
        ownerClient(QStringLiteral("+237650000306"), QStringLiteral("1357"));
        auto api = std::make_shared<AccountApi>(std::make_shared<ApiClient>(m_accountStorage, unreachableBaseUrl()));
        auto screen = std::make_unique<ChangePinScreen>(pinDeps(api));
        showScreen(screen.get());
        typePin(screen.get(), QStringLiteral("1357"));
        pressPrimary(screen.get());
        QCOMPARE(screen->step(), 1); // the check could not say: the server checks again
        typePin(screen.get(), QStringLiteral("2468"));
        pressPrimary(screen.get());
        typePin(screen.get(), QStringLiteral("2468"));
        pressPrimary(screen.get());
        // Only the change itself fails the user offline. The step stays at the confirmation, so
        // the change can be tried again from there.
        QCOMPARE(screen->errorText(), QStringLiteral("Unable to change PIN right now. Please try again."));
        QCOMPARE(screen->step(), 2);
    }

private:
    // Taps the digits (each key reports its tap when its press animation ends); with
    // `failing`, waits for the failed try to be counted.
    static void tapPin(DeleteAccountPinScreen *screen, const QString &pin, bool failing = true)
    {
        // The count before the taps, since a test calls this several times on one screen and each
        // call must add exactly one failure.
        const int before = screen->failures();
        for (int i = 0; i < pin.size(); ++i) {
            click(screen->numpad()->digitKey(QString(pin.at(i))));
            // Waits for each digit to be counted before the next is tapped. The last one is left
            // out: it sets off the check, after which the dots can be empty again before they are
            // looked at.
            if (i + 1 < pin.size())
                QTRY_COMPARE(screen->dots()->filledCount(), i + 1);
        }
        if (failing) {
            // The failure is counted when the server's answer is in. Right PINs pass `failing` as
            // false and leave the waiting to the caller.
            QTRY_COMPARE(screen->failures(), before + 1);
            QVERIFY(!screen->isBusy());
        }
    }

    // Connects the deletion screen to the real API and repository. `deletions` is written whenever
    // the screen asks for the removal, so the variable must outlive the screen.
    DeleteAccountPinScreen::Dependencies deleteDeps(std::shared_ptr<ApiClient> client, int *deletions)
    {
        auto api = std::make_shared<AccountApi>(client);
        auto repository = std::make_shared<AuthRepositoryImpl>(client);
        DeleteAccountPinScreen::Dependencies d;
        d.verifyPin = [api](QString pin) { return api->verifyPin(pin); };
        // The screen expects nullopt for success and a sentence to show for a failure, so the
        // repository's error is turned into words here.
        d.deleteAccount = [repository, deletions](QString pin) -> QCoro::Task<std::optional<QString>> {
            ++*deletions;
            auto removal = repository->deleteAccount(pin);
            const AuthDone done = co_await std::move(removal);
            if (!done)
                co_return done.error().wording(kivoStrings());
            co_return std::nullopt;
        };
        return d;
    }

private slots:
    void deletionLocksAfterThreeWrongPins()
    {
        auto client = ownerClient(QStringLiteral("+237650000307"), QStringLiteral("1357"));
        int deletions = 0;
        auto screen = std::make_unique<DeleteAccountPinScreen>(deleteDeps(client, &deletions));
        showScreen(screen.get());
        // Backspace with nothing entered does nothing.
        click(screen->numpad()->backspaceKey());
        QCOMPARE(screen->dots()->filledCount(), 0);
        tapPin(screen.get(), QStringLiteral("0001"));
        QCOMPARE(screen->errorText(), QStringLiteral("Your current PIN is incorrect."));
        QCOMPARE(screen->dots()->filledCount(), 0);
        tapPin(screen.get(), QStringLiteral("0002"));
        tapPin(screen.get(), QStringLiteral("0003"));
        // The lock comes with the third failure, matching the server's own limit, and the message
        // replaces the one for a wrong PIN.
        QVERIFY(screen->isLocked());
        QCOMPARE(screen->errorText(), QStringLiteral("Too many attempts. Try again in 15 minutes."));
        screen->grab().save(buildScreenshotDir(QStringLiteral("39")) + QStringLiteral("/delete_account_locked.png"));
        // The keypad is dead, and the server refuses even the right PIN now.
        click(screen->numpad()->digitKey(QStringLiteral("1")));
        QCOMPARE(screen->dots()->filledCount(), 0);
        // The removal was never asked for: a PIN has to be found right before the deletion is
        // called.
        QCOMPARE(deletions, 0);
        AccountApi api(client);
        QVERIFY(awaitTask(api.verifyPin(QStringLiteral("1357"))) != PinVerdict::Correct);
        QCOMPARE(awaitTask(AuthRepositoryImpl(client).deleteAccount(QStringLiteral("1357"))).has_value(), false);
        // A fresh screen starts afresh.
        auto again = std::make_unique<DeleteAccountPinScreen>(deleteDeps(client, &deletions));
        // The lock on the keypad and the count belong to one screen and are not stored; a new one
        // asks again, while the account stays locked on the server.
        QVERIFY(!again->isLocked());
        QCOMPARE(again->failures(), 0);
    }

    void deletionWithTheRightPin()
    {
        auto client = ownerClient(QStringLiteral("+237650000308"), QStringLiteral("1357"));
        int deletions = 0;
        auto screen = std::make_unique<DeleteAccountPinScreen>(deleteDeps(client, &deletions));
        showScreen(screen.get());
        // Watched from before the first tap, so the signal cannot be missed.
        QSignalSpy deleted(screen.get(), &DeleteAccountPinScreen::deleted);
        tapPin(screen.get(), QStringLiteral("1357"), false);
        QTRY_COMPARE(deleted.size(), 1);
        QCOMPARE(deletions, 1);
        // The account is gone on the server.
        const auto login =
            awaitTask(AuthRepositoryImpl(m_env->api).login(QStringLiteral("+237650000308"), QStringLiteral("1357")));
        // The same phone and PIN no longer open an account, which is the proof from the server's
        // side that the deletion took place.
        QVERIFY(!login.has_value());
    }

    void profileScreenSavesAndValidates()
    {
        auto api = std::make_shared<AccountApi>(ownerClient(QStringLiteral("+237650000309"), QStringLiteral("1357")));
        QJsonObject updated;
        EditProfileScreen::Dependencies d;
        d.user = QJsonObject{{QStringLiteral("fullName"), QStringLiteral("Test owner")}};
        d.updateProfile = [api](QString n, QString e) { return api->updateProfile(n, e); };
        // Writes to a local variable by reference, so the test sees the very user object the
        // screen hands back after a save.
        d.userUpdated = [&updated](QJsonObject u) { updated = u; };
        auto screen = std::make_unique<EditProfileScreen>(d);
        showScreen(screen.get());
        QCOMPARE(screen->nameField()->text(), QStringLiteral("Test owner"));
        // One letter once the spaces are gone, which is too short for a full name.
        screen->nameField()->setText(QStringLiteral(" A "));
        click(screen->saveButton());
        QTRY_COMPARE(screen->errorText(), QStringLiteral("Please enter your full name."));
        screen->nameField()->setText(QStringLiteral("  Awa  "));
        // An address whose domain has no dot is turned away on the screen, without a request.
        screen->emailField()->setText(QStringLiteral("awa@shop"));
        click(screen->saveButton());
        QTRY_COMPARE(screen->errorText(), QStringLiteral("Enter a valid email address"));
        screen->emailField()->setText(QStringLiteral(" awa@shop.cm "));
        // Editing a field takes the message away at once, before the next save.
        QVERIFY(screen->errorText().isEmpty());
        click(screen->saveButton());
        // The server's version of the user arrives, and both values have lost the spaces typed
        // around them.
        QTRY_COMPARE(updated.value(QStringLiteral("fullName")).toString(), QStringLiteral("Awa"));
        QCOMPARE(updated.value(QStringLiteral("email")).toString(), QStringLiteral("awa@shop.cm"));
    }

    void exportScreenWritesAndSaves()
    {
        auto api = std::make_shared<AccountApi>(ownerClient(QStringLiteral("+237650000310"), QStringLiteral("1357")));
        QTemporaryDir target;
        // Read by the callback below at each call, so the test can change the answer of the save
        // dialog later; an empty path means that the user cancelled.
        QString chosen = target.filePath(QStringLiteral("mine.xlsx"));
        ExportDataScreen::Dependencies d;
        d.fetchExport = [api] { return api->fetchExport(); };
        d.moneyFormat = [] { return KivoCurrency::supportedCurrencies().first().numberFormat(); };
        d.chooseSavePath = [&chosen](QString, QString) { return chosen; };
        auto screen = std::make_unique<ExportDataScreen>(d);
        showScreen(screen.get());
        QCOMPARE(screen->format(), ExportFormat::Excel);
        QVERIFY(screen->statusText().isEmpty());
        // One tile is chosen at a time; nothing of the status area shows yet.
        QVERIFY(screen->tile(ExportFormat::Excel)->isChecked());
        QVERIFY(!screen->tile(ExportFormat::Pdf)->isChecked() && !screen->tile(ExportFormat::Csv)->isChecked());
        for (const char *card : {"errorCard", "doneCard", "progressCard"})
            QVERIFY2(!screen->findChild<QWidget *>(QLatin1String(card))->isVisible(), card);
        QVERIFY(waitAtRest(screen.get())); // the tiles have risen into place
        screen->grab().save(buildScreenshotDir(QStringLiteral("39")) + QStringLiteral("/export_choose.png"));
        click(screen->exportButton());
        QTRY_VERIFY(!screen->writtenFile().isEmpty());
        // The progress ends at exactly 1.0, and the screen keeps it beside the finished file.
        QCOMPARE(screen->progress(), (ExportProgress{1.0, ExportStage::Done}));
        QVERIFY(screen->statusText().startsWith(QStringLiteral("Your export is ready")));
        QVERIFY(screen->statusText().endsWith(QStringLiteral(" · Excel workbook")));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("doneCard"))->isVisible());
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("progressCard"))->isVisible());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("doneTitle"))->text(),
                 QStringLiteral("Your export is ready"));
        screen->grab().save(buildScreenshotDir(QStringLiteral("39")) + QStringLiteral("/export_done.png"));
        click(screen->shareButton());
        QTRY_VERIFY(QFile::exists(chosen));
        // The file the user chose can be opened as a workbook. Its first sheet is the profile, the
        // first table with rows.
        QCOMPARE(sheetsOf(chosen).first(), QStringLiteral("Profile"));
        // Cancelling the dialog writes nothing.
        chosen.clear();
        click(screen->shareButton());
        // Cancelling costs nothing: the written export is still there and can be saved again.
        QVERIFY(!screen->writtenFile().isEmpty());
        // Another format: the PDF.
        click(screen->anotherButton());
        // Starting over lets go of the written file, and with it goes the finished state, so the
        // format can be chosen again.
        QVERIFY(screen->writtenFile().isEmpty());
        // The finished export's status goes with its file: nothing claims to be ready.
        QVERIFY(screen->statusText().isEmpty());
        for (const char *card : {"errorCard", "doneCard", "progressCard"})
            QVERIFY2(!screen->findChild<QWidget *>(QLatin1String(card))->isVisible(), card);
        QVERIFY(screen->exportButton()->isVisible());
        click(screen->tile(ExportFormat::Pdf));
        QCOMPARE(screen->format(), ExportFormat::Pdf);
        click(screen->exportButton());
        QTRY_VERIFY(!screen->writtenFile().isEmpty());
        // The second export follows the newly chosen tile and not the format of the first.
        QVERIFY(screen->writtenFile().endsWith(QStringLiteral(".pdf")));
    }

    void exportScreenOffline()
    {
        ExportDataScreen::Dependencies d;
        // No sign-in is needed here: the address cannot be reached, so the request fails whatever
        // the storage holds.
        auto api = std::make_shared<AccountApi>(std::make_shared<ApiClient>(m_env->storage, unreachableBaseUrl()));
        d.fetchExport = [api] { return api->fetchExport(); };
        auto screen = std::make_unique<ExportDataScreen>(d);
        showScreen(screen.get());
        click(screen->exportButton());
        QTRY_COMPARE(screen->errorText(), QStringLiteral("Could not export your data. Please try again."));
        QVERIFY(!screen->isBusy());
        // After a failure there is no progress at all, not one that has stopped part of the way,
        // so the bar does not stay on screen beside the error.
        QVERIFY(!screen->progress().has_value());
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("errorCard"))->isVisible());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("errorText"))->text(), screen->errorText());
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("progressCard"))->isVisible());
        screen->grab().save(buildScreenshotDir(QStringLiteral("39")) + QStringLiteral("/export_failed.png"));
    }

    void readableSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(500) << false << QStringLiteral("500 B");
        // Kilobytes are rounded to whole numbers: 1536 / 1024 = 1.5 is written as "2 KB".
        // Megabytes keep one decimal, as the next row shows with "1.0 MB".
        QTest::newRow("kilobytes") << qint64(1536) << false << QStringLiteral("2 KB");
        QTest::newRow("megabyte") << qint64(1048576) << false << QStringLiteral("1.0 MB");
        QTest::newRow("octets") << qint64(500) << true << QStringLiteral("500 o");
        // French counts in octets: 34816 / 1024 = 34 gives "34 Ko", and 1572864 / 1048576 = 1.5
        // gives "1,5 Mo" with a decimal comma.
        QTest::newRow("kilo-octets") << qint64(34816) << true << QStringLiteral("34 Ko");
        QTest::newRow("mégaoctets") << qint64(1572864) << true << QStringLiteral("1,5 Mo");
    }

    void readableSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, french);
        QFETCH(QString, text);
        QCOMPARE(
            ExportDataScreen::readableSize(bytes, french ? AppLocalizations::french() : AppLocalizations::english()),
            text);
    }
};

// Provides main() for the test class. The moc output is included after it because the classes with
// Q_OBJECT are declared in this source file and not in a header.
KIVO_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
