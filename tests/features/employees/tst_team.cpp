// The team: the store-member repository and its offline copy, the team list's state holder,
// the team screen with its invitation and temporary-PIN sheets, the member screen and the
// member activity report, as real widgets inside a real router against kivo-backend.
#include "account_store.h"
#include "app/app_services.h"
#include "app/routes/app_routes.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/error/api_exception.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/hive_cache.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/dashboard/data/store_repository.h"
#include "features/employees/data/repositories/employee_activity_repository.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/employees/domain/activity_period.h"
#include "features/employees/presentation/bloc/employee_cubit.h"
#include "features/employees/presentation/screens/employee_activity_screen.h"
#include "features/employees/presentation/screens/employee_detail_screen.h"
#include "features/employees/presentation/screens/employees_screen.h"
#include "features/employees/presentation/widgets/team_widgets.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/layout_checks.h"
#include "support/memory_storage.h"
#include "support/settle.h"
#include "support/sidebar_items.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// These are compared for equality with the colours that snack bars, tags and rows report, so they
// have to match exactly, alpha included. The top byte read by fromRgba is the alpha, and 0xFF
// makes all three opaque.
const QColor kGreen = QColor::fromRgba(0xFF10B981);
const QColor kAmber = QColor::fromRgba(0xFFF59E0B);
const QColor kRed = QColor::fromRgba(0xFFEF4444);

// KIVO_SCREENSHOT_DIR wins when it is set and not empty; otherwise the pictures go beside the test
// program's own directory. Both cases add the subfolder 36. mkpath creates missing parents and
// accepts a folder that is already there. Its result is not looked at here: a folder that could
// not be made shows up later, when shot() fails to save.
QString screenshotDir()
{
    const QString set = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
    const QString dir =
        !set.isEmpty() ? QDir(set).filePath(QStringLiteral("36"))
                       : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/36"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Whether some pixel of `image` is `colour` (within the rounding of antialiasing).
bool holdsColour(const QImage &image, QRgb colour)
{
    // One conversion up front, so that the loop reads plain red, green, blue and alpha values
    // whatever format the picture was grabbed in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // All three channels have to be close in the same pixel, each within 6 steps: a
            // channel wanted at 200 passes from 194 to 206. Pixels that are not fully opaque are
            // skipped, so an edge that fades into transparency cannot count as a match.
            if (qAlpha(p) == 255 && qAbs(qRed(p) - qRed(colour)) <= 6 && qAbs(qGreen(p) - qGreen(colour)) <= 6 &&
                qAbs(qBlue(p) - qBlue(colour)) <= 6)
                return true;
        }
    }
    // An empty image ends up here too, since neither loop runs: it holds no colour.
    return false;
}

// The event is sent to the widget given, at its centre. The widget has to exist, because its
// rectangle is read before the click goes out; where a card or sheet arrives with a reply, wait
// for it first.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Every message logged while it lives.
class LogCapture {
public:
    // The instance is registered before the handler goes in, so that the first message already
    // finds somewhere to go. The handler that was active is kept, both to pass messages on and to
    // be put back. One capture at a time: a second would take over the single instance pointer.
    LogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Reverse order of the constructor. The old handler is back in place before the pointer is
    // cleared, so new messages stop coming here before the object goes away.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList lines;

private:
    // Qt's message handler is a plain function pointer with no room for an object, so the static
    // handler finds its capture through this one pointer. It is returned by reference so that the
    // constructor and destructor can assign to it.
    static LogCapture *&instance()
    {
        static LogCapture *c = nullptr;
        return c;
    }
    // Stores the line first, then hands the message to the earlier handler so that the usual test
    // output still appears. m_previous is tested because it is still null while the constructor is
    // inside qInstallMessageHandler. Without a live capture the message is dropped.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *self = instance()) {
            self->lines << message;
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }
    QtMessageHandler m_previous = nullptr;
};

// The PIN as a whole token: not a piece of a longer run of digits or hexadecimal letters.
bool holdsPin(const QByteArray &bytes, const QString &pin)
{
    // The two look-arounds reject a neighbour that is a digit or a hexadecimal letter. With the
    // PIN 1234, the text `:1234}` matches, while `51234` or `a1234f` does not, so a UUID or a
    // timestamp that happens to contain the digits raises no alarm. The PIN goes into the pattern
    // unescaped and therefore has to be plain digits.
    const QRegularExpression token(QStringLiteral("(?<![0-9A-Fa-f])%1(?![0-9A-Fa-f])").arg(pin));
    // Latin-1 turns each byte into one character, so a binary file such as the database can be
    // searched without bytes being lost to failed decoding. The field name tempPin counts as a
    // find by itself: it would mean that a reply had been stored, in whatever form its PIN was
    // written.
    return token.match(QString::fromLatin1(bytes)).hasMatch() || bytes.contains("tempPin");
}

// A store, a session on it, the repositories and the three team screens in a router.
struct TeamHarness {
    // Members are destroyed in reverse order of declaration. The backend and the box directory
    // come first so that they outlast the database, the client and the repositories built on them.
    // Keep them at the top when adding a member.
    BackendFixture backend;
    // The constructor puts the database file in this same directory, so a walk over boxes.path()
    // meets the boxes and the database together. The search for a leaked PIN relies on that.
    TempBoxes boxes;
    // Holds the session's tokens in memory. It is shared by the client and the store bloc, and
    // signIn() writes to it directly, which is how a test changes user without going through a
    // sign-in screen.
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<StoreRepository> stores;
    std::shared_ptr<StoreBloc> storeBloc;
    std::shared_ptr<EmployeeRepository> repository;
    std::shared_ptr<EmployeeActivityRepository> activity;
    // Empty unless a test sets it. The activity screen's factory reads it when the route is
    // opened, so a fixed time has to be assigned before router->go(); setting it later does not
    // reach a screen that already exists.
    std::function<QDateTime()> clock;
    QString ownerId;
    QString storeId;
    // Owns the widgets, the router included. It stays null until openWindow(), so the helpers that
    // read the window or the router may only be called after that.
    std::unique_ptr<QWidget> window;
    // Not an owner: the layout hands the router to the window, which deletes it. The pointer is
    // valid from openWindow() until the window is reset.
    AppRouter *router = nullptr;
    std::shared_ptr<Navigator> navigator = std::make_shared<AppNavigator>();

    TeamHarness()
    {
        // Both boxes are opened before the repositories and the bloc are built, so that the cache
        // and the settings are there from their first use.
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::settingsBox);
        database = std::make_shared<AppDatabase>(QDir(boxes.path()).filePath(QStringLiteral("kivo_app.sqlite")));
        api = std::make_shared<ApiClient>(storage, backend.baseUrl());
        auto db = database;
        // The callback holds its own shared pointer to the database instead of the harness's
        // `this`, so the repository can ask for the database without depending on where the
        // harness lives.
        stores = std::make_shared<StoreRepository>(api, [db] { return db; });
        storeBloc = std::make_shared<StoreBloc>(stores, storage, [db] { return db; });
        // Ties the client to the store that the bloc has selected. Both must exist by now, which
        // is why this stands after the bloc and before the repositories that use the client.
        provideCurrentStoreTo(*api, sessionOfStores(*storeBloc));
        repository = std::make_shared<EmployeeRepository>(api, database);
        activity = std::make_shared<EmployeeActivityRepository>(api);
        // Static, so it keeps counting from one harness to the next, and each owner gets a number
        // of their own. The counter is padded to seven digits: the first harness seeds
        // +237650000001, the second +237650000002.
        static int phones = 0;
        const auto owner =
            backend.seedOwner(QStringLiteral("+23765%1").arg(++phones, 7, 10, QLatin1Char('0')), QStringLiteral("1357"),
                              {QStringLiteral("Boutique Centre")}, QStringLiteral("Awa Ngono"));
        ownerId = owner.userId;
        storeId = owner.storeIds.first();
        // The session starts as the owner's, since the team routes are refused to a salesperson.
        signIn(ownerId);
    }

    // The window goes first, while the repositories, the bloc and the navigator its screens use
    // are still alive. Requests the screens left behind are then drained before the members are
    // destroyed. The language is set on the application, not on the window, so it is put back to
    // English or a French test would colour the next one.
    ~TeamHarness()
    {
        window.reset();
        kivoDrainRequests();
        AppLocalizations::provide(qApp, AppLocalizations::english());
    }

    BackendServer &server() { return backend.server(); }

    // Issues tokens on the server object and overwrites the stored pair. Calling it again turns
    // the same client and repositories over to another user, as
    // aSalespersonCannotCallTheTeamRoutes does when it becomes Sam and then the owner again.
    void signIn(const QString &userId)
    {
        const auto tokens = BackendAccounts::issueTokens(server(), userId);
        storage->values.insert(QStringLiteral("access_token"), tokens.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), tokens.refreshToken);
    }

    // Creates the member on the server object itself rather than through the client, so it works
    // whoever is signed in, and returns the new id. With `pending` the member is listed as
    // pending_first_login. Permissions are stored as the member's settings and may hold keys that
    // are not permissions, such as the theme in memberSaveSendsEveryFlag.
    QString hire(const QString &email, const QString &name, const QJsonObject &permissions = {}, bool pending = false)
    {
        return BackendAccounts::createSalesperson(server(), storeId, email, QStringLiteral("2468"), name, permissions,
                                                  pending);
    }

    // Fills in what the tests need to select a store and leaves the other fields at their
    // defaults. The id should be one the backend knows if requests are to be answered for it.
    static StoreModel storeModel(const QString &id, const QString &name, const QString &role = QStringLiteral("owner"))
    {
        StoreModel s;
        s.id = id;
        s.name = name;
        s.city = QStringLiteral("Douala");
        s.role = role;
        return s;
    }

    // The store list with `current` first (it becomes the current store).
    void loadStores(QList<StoreModel> list)
    {
        // A store remembered from an earlier choice could be picked instead of the first in the
        // list, so the memory is wiped before loading.
        BoxStore::open(CacheKeys::settingsBox).remove(QStringLiteral("last_active_store_id"));
        // Returns once the bloc has dealt with the event, so a window opened next finds its
        // current store already set.
        awaitTask(storeBloc->add(LoadStores{std::move(list)}));
    }
    void loadOwnStore() { loadStores({storeModel(storeId, QStringLiteral("Boutique Centre"))}); }

    // The language is provided before any widget is made, so that the first texts are already in
    // it. Then come the factories, the window and the router. No page is opened here: the test
    // navigates itself, which leaves it room to script replies first.
    void openWindow(bool french = false, QSize size = QSize(1100, 780))
    {
        AppLocalizations::provide(qApp, french ? AppLocalizations::french() : AppLocalizations::english());
        // The factories keep a pointer to the harness and run later, at navigation. They see the
        // fields as they are at that moment, and they need the harness to stay where it is; the
        // destructor drops the window before anything they point to.
        TeamHarness *h = this;
        AppScreens screens;
        screens.employees = [h](const ScreenArgs &) -> QWidget * {
            return new EmployeesScreen({h->repository, sessionFollowing(*h->storeBloc), h->navigator});
        };
        screens.employeeDetail = [h](const ScreenArgs &args) -> QWidget * {
            // The member travels inside the route and is taken out as a copy. When the page is
            // opened by its path alone, what comes out has little more than the id, which is the
            // case aMemberOpenedByItsPath covers.
            const EmployeeModel member = args.valueAs<EmployeeRoute>().member;
            return new EmployeeDetailScreen({h->repository,
                                             sessionFollowing(*h->storeBloc),
                                             shareGroup(h->database, &AppDatabase::stockLedger),
                                             {},
                                             h->navigator},
                                            member);
        };
        // Unlike the member page, the report gets just the member's id and asks for the rest
        // itself, so it can be opened straight from its path.
        screens.employeeActivity = [h](const ScreenArgs &args) -> QWidget * {
            return new EmployeeActivityScreen({h->activity, sessionFollowing(*h->storeBloc), h->clock, h->navigator},
                                              args.valueAs<EmployeeActivityRoute>().employeeId);
        };
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The sidebar follows the same bloc as the screens, with the window as its parent, so it
        // disappears together with them.
        router = new AppRouter({appRoutes(screens), {}, sidebarFollowing(*storeBloc, window.get())});
        layout->addWidget(router);
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window, and some tests type or press Tab. A window that
        // stays inactive brings a warning rather than a failure, because tests that merely click
        // or read can still go on; look for this line first when a focus check fails.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the test window did not become active");
    }

    // Null when the page in front is of another type, which makes it usable as the condition of a
    // wait: QTRY_VERIFY((detail = screen<...>())) repeats until navigation has arrived.
    template <class T> T *screen() const { return qobject_cast<T *>(router->currentScreen()); }

    // The screen is there on return, but its members are not: they come with the reply. Callers
    // wait for the card count or for a certain card before they touch one.
    EmployeesScreen *openTeam()
    {
        router->go(QStringLiteral("/employees"));
        return screen<EmployeesScreen>();
    }

    // The member's page, opened as the owner opens it: the team, then the member's card;
    // nullptr when it did not come in.
    EmployeeDetailScreen *openMemberFromTheTeam(const QString &memberId)
    {
        // Up to five seconds for the listing to bring the member's card; clicking earlier would
        // have nothing to hit.
        EmployeesScreen *team = openTeam();
        if (!team || !QTest::qWaitFor([&] { return team->cardFor(memberId) != nullptr; }, 5000))
            return nullptr;
        click(team->cardFor(memberId));
        EmployeeDetailScreen *detail = nullptr;
        // Waits for the page to be in front and for the page change to end. Callers measure
        // positions next, and those would still be moving during the transition.
        if (!QTest::qWaitFor(
                [&] { return (detail = screen<EmployeeDetailScreen>()) && !router->isTransitionRunning(); }, 5000))
            return nullptr;
        // Looked at once more after the wait, so that a page that is gone or moving again is
        // reported as null instead of being handed out.
        return detail && !router->isTransitionRunning() ? detail : nullptr;
    }

    // The next snack bar: its text and colour; it is dismissed so the one behind can show.
    std::pair<QString, QColor> takeSnack()
    {
        // After ten seconds without a snack bar the result is an empty text and an invalid colour,
        // so the caller's comparison fails with a readable message instead of a crash.
        KivoSnackBarHost *host = KivoSnackBarHost::of(window.get());
        if (!QTest::qWaitFor([host] { return host->current() != nullptr; }, 10000))
            return {};
        // Text and colour are copied out before the bar is dismissed, since afterwards it is no
        // longer the current one.
        const std::pair<QString, QColor> shown{host->current()->message(), host->current()->background()};
        host->dismissCurrent();
        return shown;
    }
    // No snack bar shows once what was queued has run and every request has its answer.
    bool noSnack()
    {
        // Requests that do not settle count as a failure. Otherwise a late reply could still raise
        // a snack bar after the test had declared that there was none.
        if (!waitRequestsSettled())
            return false;
        return KivoSnackBarHost::of(window.get())->current() == nullptr;
    }

    // Reads the server's log, in the order of arrival. The path has to match in full: requests on
    // one member do not count under the team's path. The query is kept apart from the path, so an
    // activity request is found without its dates. An empty method lets every method through.
    QList<BackendServer::LoggedRequest> requests(const QString &path, const QByteArray &method = {})
    {
        QList<BackendServer::LoggedRequest> out;
        for (const auto &r : server().requests()) {
            if (r.path == path && (method.isEmpty() || r.method == method))
                out << r;
        }
        return out;
    }
    // One spelling of the path for both uses: scripting a reply for it and looking it up in the
    // log. Without an argument it is the harness's own store.
    QString teamPath(const QString &store = {}) const
    {
        return QStringLiteral("/stores/") + (store.isEmpty() ? storeId : store) + QStringLiteral("/employees");
    }

    bool shot(const QString &name)
    {
        // A picture of a moving page would differ from run to run, so a window that does not come
        // to rest is a failure and no file is written.
        if (!waitAtRest(window.get())) // entrances and page changes end first
            return false;
        // The result is that of the save, so a folder that cannot be written to fails the test as
        // well.
        return window->grab().save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
    }
};

// The smallest member a reply can hold is an id; tests add the fields they are about. The extras
// are inserted after the id, so an "id" among them would replace the first one.
QJsonObject member(const QString &id, const QJsonObject &more = {})
{
    QJsonObject o{{QStringLiteral("id"), id}};
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Wraps the members as the listing does: {"data":{"employees":[...]}}. With no members the list is
// there but empty, which is not the same as dataBody({}), where the key is missing.
QByteArray teamBody(const QJsonArray &members)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("employees"), members}}}})
        .toJson(QJsonDocument::Compact);
}

// The general envelope, {"data":{...}}, for replies about one member, an invitation or a PIN.
QByteArray dataBody(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

// Keeps order and duplicates, so that comparing two results checks the order of the list as well
// as its content.
QStringList idsOf(const QList<EmployeeModel> &members)
{
    QStringList ids;
    for (const EmployeeModel &m : members)
        ids << m.id;
    return ids;
}

// The question named `name` open over the window of `screen`, or null once it is answered.
KivoConfirmDialog *shownQuestion(QWidget *screen, const char *name)
{
    // The search starts at the window because the dialog lies over the whole window rather than
    // inside the screen. Visibility is checked too: an answered dialog may still exist as an
    // object for a moment, and it must not count as open.
    auto *dialog = screen->window()->findChild<KivoConfirmDialog *>(QLatin1String(name));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a `_data` partner
// runs once per row. Each test that needs the app builds its own TeamHarness, so stores, requests,
// files and snack bars do not carry over, not even between two rows. What is shared by the whole
// process, such as the language and the haptics handler, has to be put back.
class TestTeam : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KivoScrollBehavior::install();
        // Many tests below wait for transitions and entrances to finish. With motion switched off
        // those waits would be over at once and prove nothing, so the run stops here in that case.
        QVERIFY(KivoMotion::of(nullptr).enabled());
    }
    // Runs after every test, also after one that failed half way. The handler set in
    // inviteShowsThePinOnce refers to a list on that test's stack, so it must not survive the
    // test.
    void cleanup() { KivoHaptics::setHandler({}); }

    // ---- the repository -------------------------------------------------------------------

    // The list comes from kivo-backend in its order and is copied; with the server down the
    // copy answers, ordered by name with unnamed members last, without what it does not keep.
    void teamListFromTheBackendThenFromTheCopy()
    {
        TeamHarness h;
        // Hired in the order Zoé, amy, which is the opposite of their order by name. That lets the
        // test tell the backend's order from the copy's.
        const QString zoe = h.hire(QStringLiteral("zoe@shop.cm"), QStringLiteral("Zoé Mballa"));
        const QString amy = h.hire(QStringLiteral("amy@shop.cm"), QStringLiteral("amy Fotso"), {}, true);
        auto listed = awaitTask(h.repository->getEmployees(h.storeId));
        QVERIFY2(listed, qPrintable(listed ? QString() : listed.error().toString()));
        // The backend's order is the owner first and then the members as they were hired, kept by
        // the repository without sorting.
        QCOMPARE(idsOf(*listed), (QStringList{h.ownerId, zoe, amy}));
        QCOMPARE(listed->first().role, QStringLiteral("owner"));
        QCOMPARE(listed->last().status, QStringLiteral("pending_first_login"));
        QCOMPARE(h.database->jobService().storeMembers(h.storeId).size(), 3);

        // A member without a name joins the copy through a listing that names none.
        QJsonArray withUnnamed;
        // The real members are written back to JSON and sent again with one more at the end,
        // because a listing replaces the copy: a reply with the new member alone would have
        // removed the other three.
        for (const EmployeeModel &m : *listed)
            withUnnamed.append(m.toJson());
        withUnnamed.append(member(QStringLiteral("m-unnamed"), {{"email", "x@shop.cm"}, {"commissionRate", 12.5}}));
        // Despite its name, failWith scripts a reply of any status; here a normal 200. The closing
        // 1 spends it on a single request, after which the backend answers for itself again.
        h.backend.failWith(h.teamPath(), 200, teamBody(withUnnamed), "application/json", 1);
        QVERIFY(awaitTask(h.repository->getEmployees(h.storeId)));

        h.backend.stop();
        const auto offline = awaitTask(h.repository->getEmployees(h.storeId));
        QVERIFY(offline);
        // The order ignores case: "amy Fotso" comes before "Awa Ngono" because m precedes w, and
        // "Zoé Mballa" follows. Compared by character codes, the capital A would have put the
        // owner first. The member without a name stands at the end.
        QCOMPARE(idsOf(*offline), (QStringList{amy, h.ownerId, zoe, QStringLiteral("m-unnamed")}));
        // A member from the copy has no figures and no settings, and its invitation counts as not
        // sent. Later tests use the invitation line on a card as the sign that the list came from
        // the copy.
        for (const EmployeeModel &m : *offline) {
            QVERIFY(!m.inviteEmailSent);
            QVERIFY(!m.totalSales && !m.totalRevenue && !m.rank && !m.settings);
        }
        QCOMPARE(offline->last().commissionRate, 12.5);
        QCOMPARE(offline->last().email.value_or(QString()), QStringLiteral("x@shop.cm"));
        QCOMPARE(offline->at(1).role, QStringLiteral("owner"));

        // Another store has no copy: the connection failure itself.
        const auto none = awaitTask(h.repository->getEmployees(QStringLiteral("another-store")));
        // The failure is passed on instead of an empty list, so that a screen can tell "no team"
        // from "could not be reached".
        QVERIFY(!none);
        QCOMPARE(none.error().kind, FailureKind::offline);
    }

    // A reply with one wrongly typed member fails as a whole: the copy answers, unchanged.
    void oneWronglyTypedMemberFallsBackToTheCopy_data()
    {
        // Each row spoils one field of one member by its JSON type. "5" in quotes is a text, and
        // it is not converted to a number on the member's behalf.
        QTest::addColumn<QJsonObject>("bad");
        QTest::newRow("commission rate as a text") << member(QStringLiteral("x"), {{"commissionRate", "5"}});
        QTest::newRow("role as a number") << member(QStringLiteral("x"), {{"role", 1}});
        QTest::newRow("settings as a list") << member(QStringLiteral("x"), {{"settings", QJsonArray{}}});
    }

    void oneWronglyTypedMemberFallsBackToTheCopy()
    {
        QFETCH(QJsonObject, bad);
        TeamHarness h;
        h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"));
        const auto first = awaitTask(h.repository->getEmployees(h.storeId));
        QVERIFY(first);
        // The reply holds a good member, "ok", next to the bad one. Were the bad one merely
        // skipped, "ok" would be listed and would replace the copy, which is what the next checks
        // rule out.
        h.backend.failWith(h.teamPath(), 200, teamBody({member(QStringLiteral("ok")), bad}), "application/json", 1);
        const auto again = awaitTask(h.repository->getEmployees(h.storeId));
        QVERIFY(again);
        // Two members, the owner and Sam, are what the first listing had stored.
        QCOMPARE(idsOf(*again).size(), 2);
        QVERIFY(!idsOf(*again).contains(QStringLiteral("ok")));
        QVERIFY(!again->first().inviteEmailSent); // from the copy
        // The copy is read directly as well: the failed reply must not have written part of itself
        // before it was rejected.
        QCOMPARE(h.database->jobService().storeMembers(h.storeId).size(), 2);
    }

    // The bodies are {"data":{"employees":[]}} and {"data":{}}. Both are read as a team with
    // nobody in it, not as a malformed reply.
    void emptyOrMissingListEmptiesTheCopy_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty list") << teamBody({});
        QTest::newRow("no list") << dataBody({});
    }

    // The first listing stores one member, the owner. The scripted reply then succeeds with an
    // empty list, and the copy drops from 1 to 0. This is the opposite of a failed reply, where
    // the copy is kept and used as the answer.
    void emptyOrMissingListEmptiesTheCopy()
    {
        QFETCH(QByteArray, body);
        TeamHarness h;
        QVERIFY(awaitTask(h.repository->getEmployees(h.storeId)));
        QCOMPARE(h.database->jobService().storeMembers(h.storeId).size(), 1);
        h.backend.failWith(h.teamPath(), 200, body, "application/json", 1);
        const auto listed = awaitTask(h.repository->getEmployees(h.storeId));
        QVERIFY(listed);
        QVERIFY(listed->isEmpty());
        QVERIFY(h.database->jobService().storeMembers(h.storeId).isEmpty());
    }

    // How each reply is read, from bodies kivo-backend is told to give.
    void replyShapes()
    {
        TeamHarness h;
        const QString one = h.teamPath() + QStringLiteral("/e1");
        // A PIN sent as the number 1234 is accepted and becomes the text "1234", and a missing
        // emailSent counts as false. The leniency ends there: the next two replies, with emailSent
        // as a text and without the member, are refused as a whole.
        h.backend.failWith(h.teamPath(), 201, dataBody({{"employee", member("e1")}, {"tempPin", 1234}}));
        auto invited = awaitTask(h.repository->addEmployee(h.storeId, {{"email", "a@b.cm"}, {"fullName", "A"}}));
        QVERIFY(invited);
        QVERIFY(!invited->emailSent);
        QCOMPARE(invited->tempPin, QStringLiteral("1234"));
        h.backend.failWith(h.teamPath(), 201, dataBody({{"employee", member("e1")}, {"emailSent", "yes"}}));
        QVERIFY(!awaitTask(h.repository->addEmployee(h.storeId, {})));
        h.backend.failWith(h.teamPath(), 201, dataBody({{"emailSent", true}}));
        QVERIFY(!awaitTask(h.repository->addEmployee(h.storeId, {})));

        // An empty object is a success with nothing in it: no e-mail sent and an empty PIN.
        // Callers therefore have to look at the PIN before showing it.
        h.backend.failWith(one + QStringLiteral("/reset-pin"), 200, QByteArray("{}"));
        const auto reset = awaitTask(h.repository->resetEmployeePin(h.storeId, QStringLiteral("e1")));
        QVERIFY(reset);
        QCOMPARE(*reset, (EmployeePinResult{false, QString()}));
        h.backend.failWith(one + QStringLiteral("/resend-invite"), 200,
                           dataBody({{"emailSent", true}, {"tempPin", "0427"}}));
        // The PIN is text throughout, so the leading zero of 0427 survives. As a number it would
        // be shown as 427.
        QCOMPARE(*awaitTask(h.repository->resendInvite(h.storeId, QStringLiteral("e1"))),
                 (EmployeePinResult{true, QStringLiteral("0427")}));

        // A reply that says deactivated: false is believed. If the field is missing, as in the
        // next reply, the successful status alone is taken to mean true.
        h.backend.failWith(one + QStringLiteral("/deactivate"), 200, dataBody({{"deactivated", false}}));
        QCOMPARE(*awaitTask(h.repository->deactivateEmployee(h.storeId, QStringLiteral("e1"))), false);
        h.backend.failWith(one + QStringLiteral("/deactivate"), 200, QByteArray("{}"));
        QCOMPARE(*awaitTask(h.repository->deactivateEmployee(h.storeId, QStringLiteral("e1"))), true);

        // An update the server made but answered without the member counts as failed.
        h.backend.failWith(one, 200, dataBody({}));
        // The caller needs the updated member to show, so a 200 without one has nothing to return
        // and is treated as an error.
        QVERIFY(!awaitTask(h.repository->updateEmployee(h.storeId, QStringLiteral("e1"), {})));
        h.backend.failWith(one, 500, QByteArray(R"({"error":{"code":"BOOM","message":"no"}})"));
        const auto removed = awaitTask(h.repository->removeEmployee(h.storeId, QStringLiteral("e1")));
        QVERIFY(!removed);
        QCOMPARE(removed.error().kind, FailureKind::server);
    }

    // The backend refuses the team routes to a salesperson (403), the list as well as its changes.
    void aSalespersonCannotCallTheTeamRoutes()
    {
        TeamHarness h;
        // Two salespeople, so that one can try to act on the other. A refusal for Sam's own record
        // would say less.
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"));
        const QString ann = h.hire(QStringLiteral("ann@shop.cm"), QStringLiteral("Ann"));
        // Sam's tokens replace the owner's in storage, and the same repository now speaks for Sam.
        h.signIn(sam);
        const FailureKind forbidden = FailureKind::forbidden;
        // The team list is the owner's too: a salesperson with no copy of it on the device gets
        // the refusal.
        QCOMPARE(awaitTask(h.repository->getEmployees(h.storeId)).error().kind, forbidden);
        // The rate of 5 is the trace to look for: Ann starts at 0, so an update that slipped
        // through would be visible at the end.
        const QJsonObject body{{"salespersonCode", QJsonValue()}, {"settings", QJsonObject{}}, {"commissionRate", 5}};
        QCOMPARE(awaitTask(h.repository->updateEmployee(h.storeId, ann, body)).error().kind, forbidden);
        QCOMPARE(
            awaitTask(h.repository->addEmployee(h.storeId, {{"email", "n@shop.cm"}, {"fullName", "N"}})).error().kind,
            forbidden);
        QCOMPARE(awaitTask(h.repository->resetEmployeePin(h.storeId, ann)).error().kind, forbidden);
        QCOMPARE(awaitTask(h.repository->resendInvite(h.storeId, ann)).error().kind, forbidden);
        QCOMPARE(awaitTask(h.repository->deactivateEmployee(h.storeId, ann)).error().kind, forbidden);
        QCOMPARE(awaitTask(h.repository->removeEmployee(h.storeId, ann)).error().kind, forbidden);
        // The same update once more, below the repository. The repository reports a kind of
        // failure, while the client throws the request error itself, and that carries the status
        // code. Getting past the call means that no error was thrown, hence the QFAIL.
        try {
            awaitTask(h.api->client().put(ApiPath::build(u"/stores/{}/employees/{}", {h.storeId, ann}), body));
            QFAIL("the update went through");
        } catch (const ApiRequestError &e) {
            QCOMPARE(e.statusCode().value_or(0), 403);
        }
        // Ann is as she was.
        h.signIn(h.ownerId);
        const auto team = awaitTask(h.repository->getEmployees(h.storeId));
        QVERIFY(team);
        for (const EmployeeModel &m : *team) {
            if (m.id == ann)
                QCOMPARE(m.commissionRate, 0.0);
        }
    }

    // ---- the state holder -------------------------------------------------------------------

    void withoutAStoreNothingIsAsked()
    {
        TeamHarness h;
        // An empty store id stands for no current store. The load then ends in an error of its own
        // kind, noStore, so that a screen can tell it from a failed request.
        EmployeeCubit cubit(h.repository, QString());
        awaitTask(cubit.loadEmployees());
        QCOMPARE(cubit.state(), EmployeeState(EmployeeError{EmployeeError::Kind::noStore, {}}));
        QVERIFY(!awaitTask(cubit.inviteEmployee(QStringLiteral("a@b.cm"), QStringLiteral("A"))));
        QVERIFY(!awaitTask(cubit.resendInvite(QStringLiteral("x"))));
        QVERIFY(!awaitTask(cubit.removeEmployee(QStringLiteral("x"))));
        // The operations all gave nothing back, and the log shows why: they stopped before a
        // request was made, rather than being refused by the server.
        QVERIFY(h.server().requests().isEmpty());
    }

    // An invitation joins the end of the list shown, whatever the state, without a check for
    // the same id.
    void invitationsJoinTheEndOfTheList()
    {
        TeamHarness h;
        EmployeeCubit cubit(h.repository, h.storeId);
        // The same member is given out twice, for the two invitations that follow. The list was
        // not loaded before, so the first one also shows that an invitation can start a list from
        // nothing.
        h.backend.failWith(h.teamPath(), 201, dataBody({{"employee", member("n1")}, {"tempPin", "1111"}}),
                           "application/json", 2);
        QCOMPARE(awaitTask(cubit.inviteEmployee(QStringLiteral("n@shop.cm"), QStringLiteral("N"))),
                 std::optional<EmployeePinResult>(EmployeePinResult{false, QStringLiteral("1111")}));
        QCOMPARE(idsOf(cubit.state().currentList()), QStringList{QStringLiteral("n1")});
        awaitTask(cubit.inviteEmployee(QStringLiteral("n@shop.cm"), QStringLiteral("N")));
        QCOMPARE(idsOf(cubit.state().currentList()), (QStringList{QStringLiteral("n1"), QStringLiteral("n1")}));
        QCOMPARE(h.requests(h.teamPath(), "POST").size(), 2);
        const QJsonObject sent = QJsonDocument::fromJson(h.requests(h.teamPath(), "POST").first().body).object();
        // The whole body is compared, so an extra field would fail too. The store is named in the
        // path and not in the body.
        QCOMPARE(sent, (QJsonObject{{"email", "n@shop.cm"}, {"fullName", "N"}}));

        // From an error state, and a failure keeps the list as it was.
        h.backend.failWith(h.teamPath(), 500, QByteArray("{}"), "application/json", 1);
        // The failed load leaves an error state, which carries no list. The next invitation
        // therefore gives a list of n2 alone, without the two n1 entries from before.
        awaitTask(cubit.loadEmployees());
        QVERIFY(cubit.state().is<EmployeeError>());
        h.backend.failWith(h.teamPath(), 201, dataBody({{"employee", member("n2")}}), "application/json", 1);
        QVERIFY(awaitTask(cubit.inviteEmployee(QStringLiteral("m@shop.cm"), QStringLiteral("M"))));
        QCOMPARE(idsOf(cubit.state().currentList()), QStringList{QStringLiteral("n2")});
        h.backend.failWith(h.teamPath(), 409, QByteArray(R"({"error":{"code":"EMAIL_IN_USE","message":"x"}})"),
                           "application/json", 1);
        QVERIFY(!awaitTask(cubit.inviteEmployee(QStringLiteral("m@shop.cm"), QStringLiteral("M"))));
        // Compares the state with a loaded state built from its own list. It is equal only if the
        // refusal left the holder loaded, rather than moving it to an error.
        QCOMPARE(cubit.state(), EmployeeState(EmployeeLoaded{cubit.state().currentList()}));
        QCOMPARE(idsOf(cubit.state().currentList()), QStringList{QStringLiteral("n2")});
    }

    // A removal takes the member off at once and puts it back at its place when refused.
    void aRefusedRemovalRestoresTheMember()
    {
        TeamHarness h;
        const QString a = h.hire(QStringLiteral("a@shop.cm"), QStringLiteral("A"));
        const QString b = h.hire(QStringLiteral("b@shop.cm"), QStringLiteral("B"));
        EmployeeCubit cubit(h.repository, h.storeId);
        awaitTask(cubit.loadEmployees());
        const QStringList before = idsOf(cubit.state().currentList());
        QCOMPARE(before, (QStringList{h.ownerId, a, b}));
        QList<QStringList> seen;
        // Notes the ids at every change of state, so that the step between the call and its answer
        // can be checked, not just the end. Passing the cubit as context ends the connection
        // together with it.
        QObject::connect(&cubit, &StateHolderBase::stateChanged, &cubit,
                         [&] { seen << idsOf(cubit.state().currentList()); });
        h.backend.failWith(h.teamPath() + "/" + a, 500, QByteArray("{}"), "application/json", 1);
        QVERIFY(!awaitTask(cubit.removeEmployee(a)));
        // Exactly two changes: A is gone at once, then the list is as before, with A between the
        // owner and B again and not at the end.
        QCOMPARE(seen, (QList<QStringList>{{h.ownerId, b}, before}));
        // The scripted failure was good for one request, so this second removal reaches the real
        // backend and is carried out. The listing two lines down confirms it on the server's side.
        QVERIFY(awaitTask(cubit.removeEmployee(a)));
        QCOMPARE(idsOf(cubit.state().currentList()), (QStringList{h.ownerId, b}));
        QCOMPARE(idsOf(*awaitTask(h.repository->getEmployees(h.storeId))), (QStringList{h.ownerId, b}));
    }

    // A listing that answers after the store changed does not show under the new store.
    void aListingForAStoreNoLongerShownIsDropped()
    {
        TeamHarness h;
        EmployeeCubit cubit(h.repository, h.storeId);
        // The first listing is held back for 600 ms, long enough to change the store while the
        // answer is still on its way.
        h.backend.delay(h.teamPath(), 600, 1);
        bool done = false;
        // The coroutine uses the captures of this lambda after it is suspended, so the lambda has
        // to be a named variable that outlives it. Called as a temporary, its captures would be
        // gone by the time the answer arrives.
        auto slow = [&]() -> QCoro::Task<> {
            co_await cubit.loadEmployees();
            done = true;
        };
        auto running = slow();
        // The load has to be under way before the store changes; otherwise the listing would
        // simply be asked for the new store, and nothing would be dropped.
        QTRY_VERIFY(cubit.state().is<EmployeeLoading>());
        cubit.setStoreId(QStringLiteral("other-store"));
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // The answer for the old store changes nothing, neither as a list nor as an error. The
        // state stays at loading, ready for a load of the new store.
        QVERIFY(cubit.state().is<EmployeeLoading>());
    }

    // ---- the team screen -------------------------------------------------------------------

    void teamScreenShowsTheMembers()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        const QString ines = h.hire(QStringLiteral("ines@shop.cm"), QStringLiteral("Inès Tchoupo"), {}, true);
        // The code is set through the repository, so the card later shows what the backend stored
        // and gave back.
        awaitTask(h.repository->updateEmployee(h.storeId, sam, {{"salespersonCode", "S-01"}}));
        // The invitation e-mail of Inès did not go out (there is no mail gateway).
        QVERIFY(awaitTask(h.repository->resendInvite(h.storeId, ines)));
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QVERIFY(team);
        QCOMPARE(team->titleText(), QStringLiteral("Employees"));
        QTRY_COMPARE_WITH_TIMEOUT(team->cards().size(), 3, 10000);
        QCOMPARE(team->body(), EmployeesScreen::Body::list);
        // The order on screen is that of the listing: the owner, Sam, Inès.
        EmployeeCard *owner = team->cards().at(0);
        QCOMPARE(owner->nameText(), QStringLiteral("Awa Ngono"));
        // The invitation line is for salespeople. The owner was not invited, so the card must not
        // offer to send anything again.
        QVERIFY(!owner->showsInviteLine());
        EmployeeCard *samCard = team->cardFor(sam);
        QCOMPARE(samCard->codeText(), QStringLiteral("Code: S-01"));
        QCOMPARE(samCard->avatar()->text(), QStringLiteral("S"));
        QCOMPARE(samCard->avatar()->color(), QColor::fromRgba(0xFFE94560));
        QVERIFY(!samCard->showsPendingTag());
        // Without sales the figures are left out, not written as zero.
        QVERIFY(samCard->revenueText().isEmpty());
        QVERIFY(samCard->salesText().isEmpty());
        EmployeeCard *inesCard = team->cardFor(ines);
        QCOMPARE(team->cards().at(2), inesCard);
        QVERIFY(inesCard->showsPendingTag());
        QCOMPARE(inesCard->avatar()->color(), kAmber);
        QVERIFY(inesCard->showsInviteLine());
        QVERIFY(h.shot(QStringLiteral("team-en")));

        // Providing French changes the lookup, but texts already set stay as they are. The event
        // is what makes the widgets set them again; sent to the window, it is passed on by Qt to
        // the children.
        AppLocalizations::provide(qApp, AppLocalizations::french());
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(h.window.get(), &change);
        QCOMPARE(team->titleText(), QStringLiteral("Employés"));
        // Waits for the cards and then asks for Sam's card afresh: the pointer taken before the
        // language change may belong to a card that has been replaced.
        QTRY_COMPARE(team->cards().size(), 3);
        QCOMPARE(team->cardFor(sam)->codeText(), QStringLiteral("Code : S-01"));
        QVERIFY(h.shot(QStringLiteral("team-fr")));
    }

    // A member's card opens the member, from a click as from the keyboard (Tab to the card,
    // then Return), on a wide window and at the smallest, in both languages; every text of the
    // cards shows whole.
    void aCardOpensItsMember_data()
    {
        // The four rows are a selection rather than every combination. Click and Return are each
        // tried in both languages, and the sizes run from a wide window down to 800 x 600.
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("french");
        QTest::newRow("a click, 1920 x 1080") << false << QSize(1920, 1080) << false;
        QTest::newRow("Return, 1920 x 1080, French") << true << QSize(1920, 1080) << true;
        QTest::newRow("Return, 1280 x 800") << true << QSize(1280, 800) << false;
        QTest::newRow("a click, 800 x 600, French") << false << QSize(800, 600) << true;
    }
    void aCardOpensItsMember()
    {
        QFETCH(bool, keyboard);
        QFETCH(QSize, size);
        QFETCH(bool, french);
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        const QString ines = h.hire(QStringLiteral("ines@shop.cm"), QStringLiteral("Inès Tchoupo"), {}, true);
        // Leaves Inès with an invitation that was not sent, so her card has the extra line and its
        // button, and the layout check covers them too.
        QVERIFY(awaitTask(h.repository->resendInvite(h.storeId, ines)));
        h.loadOwnStore();
        h.openWindow(french, size);
        EmployeesScreen *team = h.openTeam();
        QVERIFY(team);
        QTRY_COMPARE_WITH_TIMEOUT(team->cards().size(), 3, 10000);
        QVERIFY(waitAtRest(h.window.get()));
        // The cards' own entrances end too (they fade in whole).
        for (EmployeeCard *shown : team->cards())
            QTRY_COMPARE(shown->entranceProgress(), 1.0);
        // Three separate checks are joined into one list, so that a failure prints all the faults
        // of the page at once.
        const QStringList faults =
            layoutchecks::cutTexts(team) + layoutchecks::clippedWidgets(team) + layoutchecks::overlappingWidgets(team);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(h.shot(QStringLiteral("team-cards-%1x%2-%3")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(french ? QStringLiteral("fr") : QStringLiteral("en"))));
        EmployeeCard *card = team->cardFor(sam);
        QVERIFY(card);
        if (keyboard) {
            // Tab goes from card to card: the member's card takes the focus on the way.
            QApplication::setActiveWindow(h.window.get());
            // At most 20 presses, so a card that cannot take the focus ends in a failed comparison
            // and not in an endless loop. Each key goes to the widget with the focus, or to the
            // window when there is none yet.
            for (int i = 0; i < 20 && QApplication::focusWidget() != card; ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : h.window.get(),
                                Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), card);
            // Return goes to the card that now has the focus, just as it would from a real
            // keyboard.
            QTest::keyClick(card, Qt::Key_Return);
        } else {
            click(card);
        }
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        QCOMPARE(h.router->location(), QStringLiteral("/employees/") + sam);
    }

    // A refunded sale is given back whole: the member's card and page count the sales left,
    // as the home does, not the sale refunded.
    void theFiguresLeaveARefundedSaleOut()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        // A second client carries Sam's token, so the sales are recorded as his while the harness
        // stays signed in as the owner.
        HttpClient client({h.backend.baseUrl()});
        client.options().headers.insert("Authorization",
                                        "Bearer " + BackendAccounts::issueTokens(h.server(), sam).accessToken.toUtf8());
        QStringList sales;
        // Five sales worth 356,000 in all. The first, the one to be refunded, has a price of its
        // own, so the sum shows which sale was left out.
        for (int price : {113000, 60000, 60000, 60000, 63000}) {
            // Three of the sales are alike in everything that matters, and a fresh localId keeps
            // them apart as separate sales.
            const QJsonObject sale{
                {"storeId", h.storeId},
                {"salespersonId", sam},
                {"localId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {"items", QJsonArray{QJsonObject{{"itemName", "Phone"}, {"quantity", 1}, {"unitPrice", price}}}},
                {"recordedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
            const ApiResponse r = awaitTask(client.post(ApiPath(QStringLiteral("/sales")), sale));
            // The ids are collected in the order of sale, so sales.first() is the one at 113,000.
            sales << r.payload().toObject().value(QStringLiteral("id")).toString();
        }
        // The refund is sent with the owner's token, through a third client.
        HttpClient owner({h.backend.baseUrl()});
        owner.options().headers.insert(
            "Authorization", "Bearer " + BackendAccounts::issueTokens(h.server(), h.ownerId).accessToken.toUtf8());
        awaitTask(owner.post(ApiPath::build(u"/sales/{}/refund", {sales.first()}),
                             QJsonObject{{"refundId", "rf-1"}, {"restock", true}}));

        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY_WITH_TIMEOUT(team->cardFor(sam), 10000);
        EmployeeCard *card = team->cardFor(sam);
        QCOMPARE(card->salesText(), QStringLiteral("4 sales"));
        // 356,000 less the 113,000 refunded leaves 243,000 over 4 sales. Counting the refunded
        // sale would show 5 sales.
        QCOMPARE(card->revenueText(), QStringLiteral("243,000 FCFA"));
        click(card);
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        QCOMPARE(detail->totalSalesText(), QStringLiteral("4"));
        QCOMPARE(detail->revenueText(), QStringLiteral("243,000 FCFA"));
    }

    // The card's texts for members the backend does not give (figures, medals, odd names).
    void cardTexts_data()
    {
        // Each row is one member as JSON and the texts its card should show. An empty text means
        // that the line is left out.
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("revenue");
        QTest::addColumn<QString>("sales");
        QTest::addColumn<QRgb>("medal"); // the colour the avatar is drawn in, 0 for its letter
        // Ranks 1 and 3 have a medal in place of the initial. The drawn colour is checked apart
        // from the text, since avatar()->text() says nothing about what was painted.
        QTest::newRow("best seller")
            << member("a", {{"fullName", "Ann"}, {"rank", 1}, {"totalRevenue", 12500}, {"totalSales", 3}}) << "🥇"
            << "Ann"
            << ""
            << "12,500 FCFA"
            << "3 sales" << KivoColors::medalGold;
        QTest::newRow("third") << member("b", {{"fullName", "bob"}, {"rank", 3}}) << "🥉"
                               << "bob"
                               << ""
                               << ""
                               << "" << KivoColors::medalBronze;
        // The fourth rank is the first without a medal here, so the avatar goes back to the
        // initial, in capitals although the name is written "cy". A single sale takes the
        // singular.
        QTest::newRow("fourth") << member("c", {{"fullName", "cy"}, {"rank", 4}, {"totalSales", 1}}) << "C"
                                << "cy"
                                << ""
                                << ""
                                << "1 sale" << QRgb(0);
        // Without a full name the e-mail address stands in as the name, but the avatar shows a
        // question mark and not the address's first letter.
        QTest::newRow("e-mail only") << member("d", {{"email", "d@shop.cm"}}) << "?"
                                     << "d@shop.cm"
                                     << ""
                                     << ""
                                     << "" << QRgb(0);
        // An empty code still counts as a code: the label appears with nothing after it. In the
        // other rows the field is missing, and so is the line.
        QTest::newRow("empty code") << member("e", {{"fullName", "Eve"}, {"salespersonCode", ""}}) << "E"
                                    << "Eve"
                                    << "Code: "
                                    << ""
                                    << "" << QRgb(0);
    }

    void cardTexts()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, avatar);
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, revenue);
        QFETCH(QString, sales);
        QFETCH(QRgb, medal);
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow();
        // Scripted before the screen opens, so that the first listing already gives this one
        // member and the real team does not appear.
        h.backend.failWith(h.teamPath(), 200, teamBody({json}));
        EmployeesScreen *team = h.openTeam();
        QTRY_COMPARE(team->cards().size(), 1);
        EmployeeCard *card = team->cards().first();
        QCOMPARE(card->avatar()->text(), avatar);
        QCOMPARE(card->nameText(), name);
        QCOMPARE(card->codeText(), code);
        QCOMPARE(card->revenueText(), revenue);
        QCOMPARE(card->salesText(), sales);
        // A medal is drawn as a trophy in its metal, whatever fonts the machine has.
        const QImage drawn = card->avatar()->grab().toImage();
        // Checks all three metals, not just the expected one: the wanted colour must be there and
        // the other two must not. For a row with medal 0 none of them equals it, so none may be
        // found.
        for (QRgb metal : {KivoColors::medalGold, KivoColors::medalSilver, KivoColors::medalBronze})
            QCOMPARE(holdsColour(drawn, metal), metal == medal);
    }

    // The card and the member's page write the revenue as every screen writes money, in
    // either language.
    void revenueIsTheStoreMoneyInEitherLanguage_data()
    {
        // The grouping with commas and the FCFA at the end are the same in both languages; the
        // rows vary the language and the number of digits.
        QTest::addColumn<bool>("french");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << false << qint64(19500) << "19,500 FCFA";
        QTest::newRow("French") << true << qint64(212000) << "212,000 FCFA";
        QTest::newRow("French, millions") << true << qint64(1250000) << "1,250,000 FCFA";
    }
    void revenueIsTheStoreMoneyInEitherLanguage()
    {
        QFETCH(bool, french);
        QFETCH(qint64, amount);
        QFETCH(QString, expected);
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow(french);
        h.backend.failWith(h.teamPath(), 200,
                           teamBody({member("a", {{"fullName", "Ann"}, {"totalRevenue", amount}, {"totalSales", 3}})}));
        EmployeesScreen *team = h.openTeam();
        QTRY_COMPARE(team->cards().size(), 1);
        EmployeeCard *card = team->cards().first();
        QTRY_COMPARE(card->revenueText(), expected);
        // The backend does not know member "a". The page shows the right amount because the card
        // hands over the member it has, with its figures.
        click(card);
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        QCOMPARE(detail->revenueText(), expected);
    }

    // Offline: the copy's members, every salesperson "Invite not sent"; without a copy the
    // offline body, whose Retry loads again.
    void teamScreenOffline()
    {
        TeamHarness h;
        h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"));
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_COMPARE(team->cards().size(), 2);
        // From here on requests cannot connect. The two cards remain from the listing before, so
        // their number alone would not show that the reload is over.
        h.backend.stop();
        team->reload();
        // Waits for the salesperson's invitation line together with the count. The copy does not
        // keep whether the e-mail went out, so the line appearing marks the change from the
        // backend's list to the copy's.
        QTRY_VERIFY(team->cards().size() == 2 && team->cards().last()->showsInviteLine());
        QVERIFY(!team->cards().first()->showsInviteLine()); // the owner is no salesperson
        QVERIFY(team->cards().last()->revenueText().isEmpty());

        // Storing an empty team clears the copy. With the server still down there is nothing left
        // to answer with, and the screen has to show its offline body.
        h.database->merges().cacheStoreMembers(h.storeId, {});
        team->reload();
        QTRY_COMPARE(team->body(), EmployeesScreen::Body::error);
        QCOMPARE(team->errorText()->text(), QStringLiteral("You're offline. Check your connection and try again."));
        QCOMPARE(team->retryButton()->label(), QStringLiteral("Retry"));
        QVERIFY(h.shot(QStringLiteral("team-offline-en")));
        // The client keeps the address it was built with, so the retry depends on the server
        // coming back at the same one.
        QVERIFY(h.backend.start());
        click(team->retryButton());
        QTRY_COMPARE(team->body(), EmployeesScreen::Body::list);
        QCOMPARE(team->cards().size(), 2);
    }

    // Invite against kivo-backend answering {"emailSent":false,"tempPin":1234}: the amber
    // notice, the PIN sheet "1 2 3 4", a tap copies "1234", and the PIN stays in no file or log.
    void inviteShowsThePinOnce()
    {
        // Declared before the harness, so that it also catches what is logged while the harness
        // starts, and outlives it.
        LogCapture log;
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow();
        QList<KivoHapticKind> haptics;
        // The handler writes into a list on this test's stack; cleanup() removes it afterwards.
        KivoHaptics::setHandler([&](KivoHapticKind k) { haptics << k; });
        EmployeesScreen *team = h.openTeam();
        QTRY_COMPARE(team->cards().size(), 1);
        click(team->inviteButton());
        QTRY_VERIFY(team->inviteSheet() && team->inviteSheet()->isVisible());
        // value(0) gives a default when nothing was recorded, so a missing haptic shows as a
        // failed comparison and not as an access out of range.
        QCOMPARE(haptics.value(0), KivoHapticKind::mediumImpact);
        InviteEmployeeSheet *sheet = team->inviteSheet();
        QTRY_VERIFY(sheet->nameField()->editorHasFocus());
        // Typed with spaces around the name, and the address below likewise, to show that both are
        // trimmed before they are sent.
        QTest::keyClicks(sheet->nameField()->lineEdit(), QStringLiteral("  Rose Kamga "));
        sheet->emailField()->lineEdit()->setFocus();
        QTest::keyClicks(sheet->emailField()->lineEdit(), QStringLiteral(" rose@shop.cm "));
        QVERIFY(h.shot(QStringLiteral("invite-sheet-en")));
        const QJsonObject rose{{"id", "rose-1"},
                               {"fullName", "Rose Kamga"},
                               {"email", "rose@shop.cm"},
                               {"status", "pending_first_login"},
                               {"inviteEmailSent", false}};
        // Set after the first listing has come in. The reply belongs to the path, which the
        // listing and the invitation share, so the next request on it, whichever it is, would use
        // it up. The body is put together by hand to give the PIN as a bare number.
        h.backend.failWith(h.teamPath(), 201,
                           QByteArray(R"({"data":{"employee":)") + QJsonDocument(rose).toJson(QJsonDocument::Compact) +
                               R"(,"emailSent":false,"tempPin":1234}})",
                           "application/json", 1);
        click(sheet->sendButton());
        QTRY_COMPARE(h.requests(h.teamPath(), "POST").size(), 1);
        QCOMPARE(QJsonDocument::fromJson(h.requests(h.teamPath(), "POST").first().body).object(),
                 (QJsonObject{{"email", "rose@shop.cm"}, {"fullName", "Rose Kamga"}}));
        // The notice is taken off the host here, so that the later call of takeSnack() finds the
        // one about the clipboard.
        const auto notice = h.takeSnack();
        QCOMPARE(notice.first, QStringLiteral("Employee added but email could not be sent. Share the PIN manually."));
        QCOMPARE(notice.second, kAmber);
        TempPinSheet *pin = nullptr;
        QTRY_VERIFY((pin = openTempPinSheet(team)) && pin->isVisible());
        // The sheet spaces the digits for reading; the copy further down must be without the
        // spaces.
        QCOMPARE(pin->shownPin(), QStringLiteral("1 2 3 4"));
        QVERIFY(pin->showsWarning());
        QCOMPARE(pin->instructions(),
                 QStringLiteral("Rose Kamga signs in with their email address and this PIN, then picks their own."));
        QTRY_COMPARE(team->cards().size(), 2); // the new member joined the end
        QVERIFY(team->cards().last()->showsInviteLine());
        QVERIFY(h.shot(QStringLiteral("temp-pin-sheet-en")));
        // Forgets the haptics of the invitation, so that the comparison below is about the tap on
        // the PIN alone.
        haptics.clear();
        // Emptied first, so that finding 1234 on the clipboard can only come from the tap.
        QGuiApplication::clipboard()->clear();
        click(pin->pinBox());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1234"));
        QCOMPARE(haptics, QList<KivoHapticKind>{KivoHapticKind::lightImpact});
        const auto copied = h.takeSnack();
        QCOMPARE(copied.first, QStringLiteral("Copied to clipboard"));
        QCOMPARE(copied.second, kGreen);
        click(pin->doneButton());
        QTRY_VERIFY(!openTempPinSheet(team));
        // The clipboard belongs to the whole system, so the PIN is not left on it after the test.
        QGuiApplication::clipboard()->clear();

        // Nothing kept the PIN: no file of the device, no stored secret, no log line.
        h.database->close();
        // Goes through every file below the harness's directory, subfolders included, and reads
        // each as raw bytes.
        QDirIterator files(h.boxes.path(), QDir::Files, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!holdsPin(f.readAll(), QStringLiteral("1234")), qPrintable(f.fileName()));
            ++read;
        }
        // Guards the search itself: with an empty or wrong directory the loop would have found
        // nothing and passed.
        QVERIFY(read >= 2); // the database and the boxes
        for (const QString &value : std::as_const(h.storage->values))
            QVERIFY(!holdsPin(value.toUtf8(), QStringLiteral("1234")));
        // Covers the requests, the replies and the sheet alike, since the capture has been running
        // since the start of the test.
        for (const QString &line : std::as_const(log.lines))
            QVERIFY2(!holdsPin(line.toUtf8(), QStringLiteral("1234")), qPrintable(line));
    }

    // The e-mail check and the trimming, with the sheet's own messages.
    void invitationFieldsAreChecked_data()
    {
        // The expected errors are the texts under the two fields; two empty texts mark a valid
        // row, and the test takes its path from that. The address needs exactly one at sign,
        // something before it and a dot after it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("emailError");
        QTest::newRow("valid, trimmed") << " Ann "
                                        << "  ann@shop.cm "
                                        << ""
                                        << "";
        QTest::newRow("no dot after the at sign") << "Ann"
                                                  << "ann@shop"
                                                  << ""
                                                  << "Enter a valid email address";
        QTest::newRow("nothing before the at sign") << "Ann"
                                                    << "@shop.cm"
                                                    << ""
                                                    << "Enter a valid email address";
        QTest::newRow("two at signs") << "Ann"
                                      << "ann@x@shop.cm"
                                      << ""
                                      << "Enter a valid email address";
        // Spaces alone count as nothing, so the message is "Required" and not the one about the
        // form of the address.
        QTest::newRow("blank name and e-mail") << "   "
                                               << "  "
                                               << "Required"
                                               << "Required";
    }

    // Each row types into a newly opened sheet and sends. The errors are read right after the
    // click, without a wait, because the check happens in the sheet before any request.
    void invitationFieldsAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, nameError);
        QFETCH(QString, emailError);
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_COMPARE(team->cards().size(), 1);
        team->showInviteSheet();
        QTRY_VERIFY(team->inviteSheet());
        InviteEmployeeSheet *sheet = team->inviteSheet();
        QTest::keyClicks(sheet->nameField()->lineEdit(), name);
        QTest::keyClicks(sheet->emailField()->lineEdit(), email);
        click(sheet->sendButton());
        QCOMPARE(sheet->nameField()->errorText(), nameError);
        QCOMPARE(sheet->emailField()->errorText(), emailError);
        // With either error present the sheet has to stay open so that the entry can be corrected,
        // and nothing may have been sent, not even for the field that was right.
        if (!nameError.isEmpty() || !emailError.isEmpty()) {
            QVERIFY(!sheet->isFinished());
            QVERIFY(h.requests(h.teamPath(), "POST").isEmpty());
            return;
        }
        QTRY_COMPARE(h.requests(h.teamPath(), "POST").size(), 1);
        QCOMPARE(QJsonDocument::fromJson(h.requests(h.teamPath(), "POST").first().body).object(),
                 (QJsonObject{{"email", email.trimmed()}, {"fullName", name.trimmed()}}));
        // The real backend issues a PIN: the sheet shows it.
        QTRY_VERIFY(openTempPinSheet(team));
        // The PIN is made by the backend and differs from run to run, so only its form is checked:
        // four digits with a space between them.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d \\d \\d \\d$"))
                    .match(openTempPinSheet(team)->shownPin())
                    .hasMatch());
    }

    // What follows an invitation, by the reply.
    void invitationOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("sheet");
        // A PIN is in the reply, but the e-mail has already carried it, so no sheet opens.
        QTest::newRow("e-mail sent") << 201
                                     << dataBody({{"employee", member("n")}, {"emailSent", true}, {"tempPin", "5555"}})
                                     << "Invitation sent!" << kGreen << false;
        // The e-mail failed, yet there is no PIN to hand over: the notice appears and the sheet
        // stays away.
        QTest::newRow("no PIN") << 201 << dataBody({{"employee", member("n")}, {"emailSent", false}})
                                << "Employee added but email could not be sent. Share the PIN manually." << kAmber
                                << false;
        QTest::newRow("refused") << 409 << QByteArray(R"({"error":{"code":"EMAIL_IN_USE","message":"taken"}})")
                                 << "Failed to invite employee" << kRed << false;
    }

    // Calls invite() directly, since the sheet's own checks have a test of their own. The scripted
    // reply is set after the first card has appeared, so that the listing does not use it up.
    void invitationOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        QFETCH(QColor, colour);
        QFETCH(bool, sheet);
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_COMPARE(team->cards().size(), 1);
        h.backend.failWith(h.teamPath(), status, body, "application/json", 1);
        awaitTask(team->invite(QStringLiteral("n@shop.cm"), QStringLiteral("N")));
        // Taken before the checks for a sheet: it proves that the reply has been handled, so that
        // "no sheet" is not merely "not yet".
        const auto shown = h.takeSnack();
        QCOMPARE(shown.first, snack);
        QCOMPARE(shown.second, colour);
        // The answer has been handled and the list is still: a sheet would be open by now.
        QVERIFY(waitRequestsSettled());
        QVERIFY(waitAtRest(h.window.get()));
        QCOMPARE(openTempPinSheet(team) != nullptr, sheet);
        // A 201 adds the new member to the owner's card; a refusal leaves the owner alone.
        QCOMPARE(team->cards().size(), status == 201 ? 2 : 1);
    }

    // "Resend" on a card: the list reloads and the PIN sheet shows; a failure says so, without
    // a sheet.
    void resendOutcomes_data()
    {
        // Status 0 is no HTTP status but the sign to script nothing and let the real backend
        // answer.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("warning"); // -: no sheet when the request failed
        QTest::newRow("real backend") << 0 << QByteArray()
                                      << "Employee added but email could not be sent. Share the PIN manually." << kRed
                                      << true;
        QTest::newRow("e-mail sent") << 200 << dataBody({{"emailSent", true}, {"tempPin", "8080"}})
                                     << "Invitation sent!" << kGreen << false;
        QTest::newRow("failed") << 500 << QByteArray("{}") << "Failed to invite employee" << kRed << false;
    }

    void resendOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        QFETCH(QColor, colour);
        QFETCH(bool, warning);
        TeamHarness h;
        const QString ines = h.hire(QStringLiteral("ines@shop.cm"), QStringLiteral("Inès"), {}, true);
        // Without this first attempt the card would have no invitation line, and so no button to
        // press.
        awaitTask(h.repository->resendInvite(h.storeId, ines)); // the e-mail did not go out
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY(team->cardFor(ines) && team->cardFor(ines)->showsInviteLine());
        // Counted before the click, so that later checks are about the listings caused by it and
        // not about the one that filled the screen.
        const int listings = h.requests(h.teamPath(), "GET").size();
        if (status != 0)
            h.backend.failWith(h.teamPath() + "/" + ines + "/resend-invite", status, body, "application/json", 1);
        click(team->cardFor(ines)->resendButton());
        const auto shown = h.takeSnack();
        QCOMPARE(shown.first, snack);
        QCOMPARE(shown.second, colour);
        if (status == 500) {
            // The answer has been handled and the screen is still: no sheet, no reload.
            QVERIFY(waitRequestsSettled());
            QVERIFY(waitAtRest(h.window.get()));
            QVERIFY(!openTempPinSheet(team));
            QCOMPARE(h.requests(h.teamPath(), "GET").size(), listings);
            return;
        }
        TempPinSheet *pin = nullptr;
        // Unlike after an invitation, the sheet opens even when the e-mail went out; the warning
        // is what differs. In that row the PIN is 8080 and the sheet shows without a warning.
        QTRY_VERIFY((pin = openTempPinSheet(team)));
        QCOMPARE(pin->showsWarning(), warning);
        QVERIFY(pin->instructions().startsWith(QStringLiteral("Inès signs in")));
        // One more listing than before: a resend changes what the server knows about the
        // invitation, and the card is brought up to date by a reload.
        QTRY_COMPARE(h.requests(h.teamPath(), "GET").size(), listings + 1);
    }

    // Removal asks first (Escape or Cancel keeps the member); a refusal brings it back.
    void removalAsksAndRestores()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY(team->cardFor(sam));
        // Triggers the card's action directly instead of opening its menu first.
        team->cardFor(sam)->removeAction()->trigger();
        KivoConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownQuestion(team, "removeEmployeeDialog")));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Remove Employee"));
        QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Are you sure you want to remove this employee?"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Remove Employee"));
        QVERIFY(h.shot(QStringLiteral("remove-dialog-en")));
        // Escape goes to the dialog and must count as a cancel. The member staying on screen is
        // checked at once, the absence of a request after the second cancel below.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!shownQuestion(team, "removeEmployeeDialog"));
        QVERIFY(team->cardFor(sam));
        team->cardFor(sam)->removeAction()->trigger();
        QTRY_VERIFY((dialog = shownQuestion(team, "removeEmployeeDialog")));
        click(dialog->cancelButton());
        QTRY_VERIFY(!shownQuestion(team, "removeEmployeeDialog"));
        // What the cancel queued has run and no request is under way: nothing was deleted.
        QVERIFY(waitRequestsSettled());
        // Covers both cancels, by Escape and by the button. It comes after the requests have
        // settled, so that a late DELETE would be seen.
        QVERIFY(h.requests(h.teamPath() + "/" + sam, "DELETE").isEmpty());

        // One refusal, so that the next attempt in this test succeeds against the real backend.
        h.backend.failWith(h.teamPath() + "/" + sam, 500, QByteArray("{}"), "application/json", 1);
        team->cardFor(sam)->removeAction()->trigger();
        QTRY_VERIFY((dialog = shownQuestion(team, "removeEmployeeDialog")));
        click(dialog->confirmButton());
        const auto failed = h.takeSnack();
        QCOMPARE(failed.first, QStringLiteral("Failed to remove Sam Ekwalla"));
        QCOMPARE(failed.second, kRed);
        // Waits for the card to return: it is taken off when the removal begins and put back after
        // the refusal.
        QTRY_VERIFY(team->cardFor(sam));
        QCOMPARE(team->cards().size(), 2);

        team->cardFor(sam)->removeAction()->trigger();
        QTRY_VERIFY((dialog = shownQuestion(team, "removeEmployeeDialog")));
        click(dialog->confirmButton());
        QTRY_COMPARE(team->cards().size(), 1);
        // Two in total, the refused one and the accepted one. The two cancelled questions added
        // none.
        QTRY_COMPARE(h.requests(h.teamPath() + "/" + sam, "DELETE").size(), 2);
        // A successful removal is silent: the card disappearing is the answer.
        QVERIFY(h.noSnack());
    }

    // The screen follows the current store: nothing without one, one listing per store.
    void theTeamFollowsTheCurrentStore()
    {
        TeamHarness h;
        const QString second = BackendAccounts::createStore(h.server(), h.ownerId, QStringLiteral("Annexe"));
        // Opened without loading any store, which is how the screen looks before the store list is
        // known.
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        // Checked without waiting: having no store leads to the empty body directly, not by way of
        // a reply.
        QCOMPARE(team->body(), EmployeesScreen::Body::empty);
        QCOMPARE(team->emptyState()->titleLabel()->text(), QStringLiteral("No employees yet"));
        // What the opening queued has run and no request is under way: none was sent.
        QVERIFY(waitRequestsSettled());
        QVERIFY(h.server().requests().isEmpty());
        QVERIFY(h.shot(QStringLiteral("team-empty-en")));

        // The first store becomes current, and the screen that is already open has to notice and
        // load by itself.
        h.loadStores({TeamHarness::storeModel(h.storeId, QStringLiteral("Boutique Centre")),
                      TeamHarness::storeModel(second, QStringLiteral("Annexe"))});
        QTRY_COMPARE(team->cards().size(), 1);
        QCOMPARE(h.requests(h.teamPath(), "GET").size(), 1);
        // The same store again (a refresh of the list): no reload.
        awaitTask(h.storeBloc->add(LoadStores{h.storeBloc->state().stores()}));
        // What the new list queued has run and no request is under way: no reload was sent.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(h.requests(h.teamPath(), "GET").size(), 1);
        awaitTask(h.storeBloc->add(SwitchStore{second}));
        QTRY_COMPARE(h.requests(h.teamPath(second), "GET").size(), 1);
        // The screen has moved on to the second store. The first store's count is checked once
        // more at the end, so a stray reload of the old team would be caught.
        QCOMPARE(team->storeId(), second);
        // Every request has its answer: the switch loaded the list once.
        QVERIFY(waitRequestsSettled());
        // Counted again after everything has settled. The wait above ends as soon as the count
        // reaches 1 and would not notice a second request that follows it.
        QCOMPARE(h.requests(h.teamPath(second), "GET").size(), 1);
        QCOMPARE(h.requests(h.teamPath(), "GET").size(), 1);
    }

    // ---- the member screen -----------------------------------------------------------------

    // On a wide window the member's form keeps to its column, centred, with the page's title
    // standing over it; on a narrow one the form stands at the page's side.
    void theMembersTitleStandsOverItsForm_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080);
        QTest::newRow("800 x 600") << QSize(800, 600);
    }
    // Measures positions only after openMemberFromTheTeam() has returned, when the page no longer
    // moves. The comparisons that depend on the layout are repeated until they hold, since widths
    // may still settle after the page is in.
    void theMembersTitleStandsOverItsForm()
    {
        QFETCH(QSize, size);
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        h.loadOwnStore();
        h.openWindow(false, size);
        EmployeeDetailScreen *detail = h.openMemberFromTheTeam(sam);
        QVERIFY(detail);
        auto *area = detail->findChild<QScrollArea *>(QStringLiteral("memberScroll"));
        QVERIFY(area && area->widget() && area->widget()->layout());
        // The first item of the scrolled column is the member's header, and its left edge and
        // width stand for the whole form.
        QWidget *header = area->widget()->layout()->itemAt(0)->widget();
        QVERIFY(header);
        // Positions are taken relative to the page, because the title and the form have different
        // parents and their own x values cannot be compared.
        const auto leftOf = [detail](const QWidget *w) { return w->mapTo(detail, QPoint(0, 0)).x(); };
        // The limit belongs to the test and separates its two rows, 1920 and 800. It is not read
        // from the screen.
        if (size.width() >= 1200) {
            QTRY_COMPARE(leftOf(detail->titleLabel()), leftOf(header));
            QCOMPARE(header->width(), EmployeeDetailScreen::kMemberFormWidth);
        } else {
            // No room beside the column: the form stands at the page's side, the title after
            // the back button.
            QTRY_COMPARE(leftOf(header), 24);
        }
        // Holds at both sizes: moving the title over the form must not push it into the back
        // button.
        QVERIFY(leftOf(detail->backButton()) + detail->backButton()->width() <= leftOf(detail->titleLabel()));
    }

    // On a wide window the member's activity keeps to its column, centred, with the page's
    // title standing over its tabs; on a narrow one it stands at the page's side.
    void theActivityTitleStandsOverItsReport_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("french");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
        QTest::newRow("1280 x 800, French") << QSize(1280, 800) << true;
        QTest::newRow("800 x 600") << QSize(800, 600) << false;
        QTest::newRow("800 x 600, French") << QSize(800, 600) << true;
    }
    // Reaches the report as the owner does, by the team and the member's page, and then waits for
    // three things in turn: the page is in front, the transition is over, and the load is
    // finished.
    void theActivityTitleStandsOverItsReport()
    {
        QFETCH(QSize, size);
        QFETCH(bool, french);
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        h.loadOwnStore();
        h.openWindow(french, size);
        EmployeeDetailScreen *detail = h.openMemberFromTheTeam(sam);
        QVERIFY(detail);
        click(detail->findChild<QWidget *>(QStringLiteral("viewActivity")));
        EmployeeActivityScreen *report = nullptr;
        QTRY_VERIFY((report = h.screen<EmployeeActivityScreen>()));
        QTRY_VERIFY(!h.router->isTransitionRunning());
        QTRY_VERIFY(!report->isLoading());
        auto *tabs = report->findChild<QWidget *>(QStringLiteral("activityTabs"));
        auto *summary = report->findChild<QWidget *>(QStringLiteral("report"));
        QVERIFY(tabs && summary);
        // The report may exist while it is still hidden, and a hidden widget has no reliable
        // position, so its visibility comes before any measuring.
        QTRY_VERIFY(summary->isVisible());
        const auto leftOf = [report](const QWidget *w) { return w->mapTo(report, QPoint(0, 0)).x(); };
        // The tabs, the chips and the report stand on one left edge.
        QTRY_COMPARE(leftOf(summary), leftOf(tabs));
        // Here the 1280 row belongs to the wide case as well, so three sizes are told apart by one
        // limit.
        if (size.width() >= 1200) {
            QTRY_COMPARE(leftOf(report->titleLabel()), leftOf(tabs));
            QCOMPARE(summary->width(), EmployeeActivityScreen::kReportWidth);
        } else {
            QTRY_COMPARE(leftOf(tabs), 24);
        }
        QVERIFY(leftOf(report->backButton()) + report->backButton()->width() <= leftOf(report->titleLabel()));
        QVERIFY(waitAtRest(h.window.get()));
        const QStringList faults = layoutchecks::cutTexts(report) + layoutchecks::clippedWidgets(report);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(h.shot(QStringLiteral("activity-title-%1x%2-%3")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(french ? QStringLiteral("fr") : QStringLiteral("en"))));
    }

    // A member's card opens the member; "View activity" opens that member's activity, and its
    // back arrow returns to the member, whose own returns to the team.
    void memberAndActivityOpenAndGoBack()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"));
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY(team->cardFor(sam));
        click(team->cardFor(sam));
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        // The click on "View activity" waits for the page change to end, as a person would; the
        // same holds before each of the two back arrows.
        QTRY_VERIFY(!h.router->isTransitionRunning());
        QCOMPARE(h.router->location(), QStringLiteral("/employees/") + sam);
        auto *activity = detail->findChild<QWidget *>(QStringLiteral("viewActivity"));
        QVERIFY(activity);
        click(activity);
        EmployeeActivityScreen *report = nullptr;
        QTRY_VERIFY((report = h.screen<EmployeeActivityScreen>()));
        QCOMPARE(h.router->location(), QStringLiteral("/employees/") + sam + QStringLiteral("/activity"));
        QTRY_VERIFY(!h.router->isTransitionRunning());
        click(report->findChild<KivoBackButton *>());
        // Compares pointers: going back shows the very page that was left, with its state, and not
        // a new one for the same member. The team list is checked in the same way.
        QTRY_COMPARE(h.screen<EmployeeDetailScreen>(), detail);
        QTRY_VERIFY(!h.router->isTransitionRunning());
        click(detail->findChild<KivoBackButton *>());
        QTRY_COMPARE(h.screen<EmployeesScreen>(), team);
        QCOMPARE(h.router->location(), QStringLiteral("/employees"));
    }

    // Save: the PUT body's keys, the twelve flags, foreign keys kept; the team list reloads.
    void memberSaveSendsEveryFlag()
    {
        TeamHarness h;
        // Three permissions are on, one of them for a device swap, and "theme" is a key that the
        // screen does not know. Both the hidden and the foreign key have to come back unchanged in
        // the save.
        const QString sam =
            h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam Ekwalla"),
                   {{"can_discount", true}, {"can_discount_below_min", true}, {"can_swap", true}, {"theme", "dark"}});
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY(team->cardFor(sam));
        click(team->cardFor(sam));
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        QCOMPARE(h.router->location(), QStringLiteral("/employees/") + sam);
        QCOMPARE(detail->titleText(), QStringLiteral("Employee details"));
        QCOMPARE(detail->headerName(), QStringLiteral("Sam Ekwalla"));
        QCOMPARE(detail->headerEmail(), QStringLiteral("sam@shop.cm"));
        QCOMPARE(detail->statusTag()->label(), QStringLiteral("Active"));
        QCOMPARE(detail->statusTag()->color(), kGreen);
        // No phones in this store: the two device flags are hidden.
        QVERIFY(!detail->sellsPhones());
        QVERIFY(!detail->permissionRow("can_swap")->isVisible());
        QVERIFY(!detail->permissionRow("can_trade_in")->isVisible());
        QVERIFY(detail->permissionSwitch("can_discount")->isChecked());
        QVERIFY(detail->permissionSwitch("can_discount_below_min")->isChecked());
        QVERIFY(h.shot(QStringLiteral("member-en")));

        // Discounts off: the below-minimum switch shows off, disabled, and keeps its value.
        click(detail->permissionSwitch("can_discount"));
        QVERIFY(!detail->permissionSwitch("can_discount_below_min")->isChecked());
        QVERIFY(!detail->permissionSwitch("can_discount_below_min")->isEnabled());
        click(detail->permissionSwitch("can_discount_below_min"));
        QVERIFY(detail->permissionValue("can_discount_below_min"));
        click(detail->permissionSwitch("can_invoice"));
        detail->codeField()->lineEdit()->setFocus();
        QTest::keyClicks(detail->codeField()->lineEdit(), QStringLiteral("  S-07 "));
        detail->commissionField()->lineEdit()->setFocus();
        QTest::keyClicks(detail->commissionField()->lineEdit(), QStringLiteral("12.5"));
        // Taken just before saving, to tell the reload after the save from the listing that opened
        // the team.
        const int listings = h.requests(h.teamPath(), "GET").size();
        click(detail->saveButton());
        const auto saved = h.takeSnack();
        QCOMPARE(saved.first, QStringLiteral("Employee settings updated."));
        QCOMPARE(saved.second, kGreen);
        const auto puts = h.requests(h.teamPath() + "/" + sam, "PUT");
        QCOMPARE(puts.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(puts.first().body).object();
        // QJsonObject returns its keys sorted, so the expected list is in alphabetical order and
        // does not depend on how the body was put together.
        QCOMPARE(body.keys(), (QStringList{"commissionRate", "salespersonCode", "settings"}));
        QCOMPARE(body.value("salespersonCode").toString(), QStringLiteral("S-07"));
        QCOMPARE(body.value("commissionRate").toDouble(), 12.5);
        const QJsonObject settings = body.value("settings").toObject();
        for (const QString &key : EmployeePermissions::keys())
            QVERIFY2(settings.value(key).isBool(), qPrintable(key));
        // Twelve permissions and "theme". The loop above has checked that every permission is sent
        // as true or false, including those this member had no value for, such as can_refund.
        QCOMPARE(settings.size(), 13);
        QCOMPARE(settings.value("theme").toString(), QStringLiteral("dark"));
        QCOMPARE(settings.value("can_discount"), QJsonValue(false));
        QCOMPARE(settings.value("can_discount_below_min"), QJsonValue(true));
        QCOMPARE(settings.value("can_swap"), QJsonValue(true)); // hidden: kept as loaded
        QCOMPARE(settings.value("can_invoice"), QJsonValue(true));
        QCOMPARE(settings.value("can_refund"), QJsonValue(false));
        // Closed with true: the team list reloads.
        QTRY_VERIFY(h.screen<EmployeesScreen>());
        QTRY_COMPARE(h.requests(h.teamPath(), "GET").size(), listings + 1);
        // The new code arrives on the card by way of the reload, which shows that the backend
        // stored it without the spaces that were typed.
        QTRY_COMPARE(team->cardFor(sam)->codeText(), QStringLiteral("Code: S-07"));
    }

    // A member rebuilt from the offline copy keeps its flags: nothing can be switched or
    // saved, and the backend's flags stay.
    void aMemberFromTheCopyKeepsItsFlags()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"), {{"can_invoice", true}});
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY(team->cardFor(sam));
        // No count is given, so the failure lasts until clearFaults() below. A 503 makes the
        // repository use its copy just as a lost connection does, while the server keeps running
        // and can record what is sent.
        h.backend.failWith(h.teamPath(), 503, QByteArray("{}"));
        team->reload();
        QTRY_VERIFY(team->cardFor(sam) && team->cardFor(sam)->showsInviteLine()); // from the copy
        // Cleared before the member is opened, so a save would go through now. That nothing is
        // sent is then the screen's doing, not the server's.
        h.server().clearFaults();
        team->cardFor(sam)->manageAction()->trigger();
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        QVERIFY(!detail->settingsKnown());
        // The copy holds no settings, so the page cannot know the flags. It shows them off and
        // locked; can_invoice, which is on at the backend, looks off here as well.
        for (const QString &key : EmployeePermissions::keys()) {
            QVERIFY(!detail->permissionSwitch(key)->isEnabled());
            QVERIFY(!detail->permissionSwitch(key)->isChecked());
        }
        QCOMPARE(detail->totalSalesText(), QStringLiteral("0"));
        QCOMPARE(detail->revenueText(), QStringLiteral("0 FCFA"));
        QVERIFY(!detail->saveButton()->acceptsTaps());
        // The greyed save says why, in the words of the note over the switches.
        const QString why = QStringLiteral("These permissions could not be loaded. Open this employee from the team "
                                           "list while online to change them.");
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("permissionsUnknown"))->text(), why);
        QCOMPARE(detail->saveButton()->toolTip(), why);
        QVERIFY(h.shot(QStringLiteral("member-from-copy-en")));
        click(detail->permissionSwitch("can_invoice"));
        // Tries both ways in: the button, which does not accept taps, and saveChanges() itself.
        // The method has to refuse on its own, or a save would write twelve flags as off over the
        // real ones.
        click(detail->saveButton());
        awaitTask(detail->saveChanges());
        // What the save queued has run and no request is under way: nothing was sent.
        QVERIFY(waitRequestsSettled());
        QVERIFY(h.requests(h.teamPath() + "/" + sam, "PUT").isEmpty());
        // A fresh listing, now from the backend, shows that the flag survived.
        const auto team2 = awaitTask(h.repository->getEmployees(h.storeId));
        for (const EmployeeModel &m : *team2) {
            if (m.id == sam)
                QVERIFY(m.permission(QStringLiteral("can_invoice")));
        }
    }

    // Opened by its path alone (no member handed over): the header's fall-backs, nothing to save.
    void aMemberOpenedByItsPath()
    {
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow();
        // No member goes with the route, so the page has just the id from the path and does not
        // ask the server for the rest. The name falls back to a general title and the settings
        // count as unknown.
        h.router->go(QStringLiteral("/employees/someone"));
        EmployeeDetailScreen *detail = h.screen<EmployeeDetailScreen>();
        QVERIFY(detail);
        QCOMPARE(detail->member().id, QStringLiteral("someone"));
        QCOMPARE(detail->headerName(), QStringLiteral("Employees"));
        QCOMPARE(detail->headerEmail(), QStringLiteral("No email"));
        QCOMPARE(detail->avatarText(), QStringLiteral("?"));
        QCOMPARE(detail->statusTag()->label(), QStringLiteral("Active"));
        QVERIFY(!detail->settingsKnown());
    }

    // The commission and code fields: what shows, and what a save sends.
    void commissionAndCode_data()
    {
        // Two signs are used in the columns: "-" in `typed` leaves the field as loaded, whereas an
        // empty text clears it; and an undefined rate means that no request is expected. A null
        // code is different from that: the key is sent with null, to say that there is no code.
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed"); // replaces the field when not "-"
        QTest::addColumn<QString>("code");
        QTest::addColumn<QJsonValue>("sentRate"); // undefined: nothing sent
        QTest::addColumn<QJsonValue>("sentCode");
        QTest::newRow("whole rate kept") << 12.0 << "12"
                                         << "-"
                                         << "" << QJsonValue(12.0) << QJsonValue();
        // 12.34 comes back as it was stored, without being rounded for display. The code beside it
        // is trimmed to S-1.
        QTest::newRow("stored rate sent unrounded") << 12.34 << "12.34"
                                                    << "-"
                                                    << "  S-1 " << QJsonValue(12.34) << QJsonValue("S-1");
        // A rate of zero is shown as an empty field but is still sent as 0. A code of nothing but
        // spaces is sent as null.
        QTest::newRow("zero shows empty") << 0.0 << ""
                                          << "-"
                                          << "   " << QJsonValue(0.0) << QJsonValue();
        QTest::newRow("emptied") << 7.5 << "7.5"
                                 << ""
                                 << "" << QJsonValue(0.0) << QJsonValue();
        // Neither a negative rate nor one above 100 is refused here; both are sent as typed.
        QTest::newRow("negative as typed") << 0.0 << ""
                                           << "-5"
                                           << "" << QJsonValue(-5.0) << QJsonValue();
        QTest::newRow("above 100 as typed") << 0.0 << ""
                                            << "150"
                                            << "" << QJsonValue(150.0) << QJsonValue();
        // The comma of a French keyboard is read as the decimal point, so 12,5 is sent as 12.5.
        QTest::newRow("decimal comma") << 0.0 << ""
                                       << "12,5"
                                       << "" << QJsonValue(12.5) << QJsonValue();
        QTest::newRow("not a number") << 0.0 << ""
                                      << "abc"
                                      << "" << QJsonValue(QJsonValue::Undefined) << QJsonValue();
    }

    void commissionAndCode()
    {
        QFETCH(double, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QJsonValue, sentRate);
        QFETCH(QJsonValue, sentCode);
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow();
        EmployeeModel m = EmployeeModel::withId(QStringLiteral("e1"));
        m.commissionRate = stored;
        // An empty object and a missing one are not the same: with an object the settings count as
        // known, and the page can be saved. Left unset, the member would be treated like one from
        // the copy and no request would follow.
        m.settings = QJsonObject();
        // Hands the member over in the route, as a card does, so that each row can choose the
        // stored rate without the backend knowing of e1.
        h.router->go(QStringLiteral("/employees/e1"), QVariant::fromValue(EmployeeRoute{m}));
        EmployeeDetailScreen *detail = h.screen<EmployeeDetailScreen>();
        QVERIFY(detail);
        QCOMPARE(detail->commissionField()->text(), shown);
        if (typed != QLatin1String("-"))
            detail->commissionField()->setText(typed);
        detail->codeField()->setText(code);
        // The backend has no member e1, so the save gets a scripted answer; it has to contain the
        // member or it would count as failed.
        h.backend.failWith(h.teamPath() + "/e1", 200, dataBody({{"employee", member("e1")}}), "application/json", 1);
        awaitTask(detail->saveChanges());
        const auto puts = h.requests(h.teamPath() + "/e1", "PUT");
        // Text that is not a number stops the save before any request, and the field says what is
        // expected.
        if (sentRate.isUndefined()) {
            QVERIFY(puts.isEmpty());
            QCOMPARE(detail->commissionField()->errorText(), QStringLiteral("Enter a number, such as 12.5"));
            return;
        }
        QCOMPARE(puts.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(puts.first().body).object();
        QCOMPARE(body.value("commissionRate"), sentRate);
        QCOMPARE(body.value("salespersonCode"), sentCode);
    }

    // A new temporary PIN from the member screen, and the deactivation.
    void memberPinResetAndDeactivation()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"));
        h.loadOwnStore();
        h.openWindow();
        EmployeesScreen *team = h.openTeam();
        QTRY_VERIFY(team->cardFor(sam));
        team->cardFor(sam)->manageAction()->trigger();
        EmployeeDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = h.screen<EmployeeDetailScreen>()));
        click(detail->resetPinButton());
        KivoConfirmDialog *dialog = nullptr;
        // The question's dialog is looked up by its object name, so this also makes sure that it
        // is the PIN question and not the one for the deactivation.
        QTRY_VERIFY((dialog = shownQuestion(detail, "resetPinDialog")));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Reset PIN?"));
        click(dialog->confirmButton());
        const auto reset = h.takeSnack();
        QCOMPARE(reset.first, QStringLiteral("PIN reset. Share temporary PIN manually with the employee."));
        QCOMPARE(reset.second, kAmber);
        TempPinSheet *pin = nullptr;
        QTRY_VERIFY((pin = openTempPinSheet(detail)));
        QVERIFY(pin->instructions().startsWith(QStringLiteral("Sam signs in")));
        // The busy mark has to be gone once the PIN is shown; otherwise the button would remain
        // locked after one reset.
        QVERIFY(!detail->isResetting());
        click(pin->doneButton());
        QTRY_VERIFY(!openTempPinSheet(detail));
        QCOMPARE(h.requests(h.teamPath() + "/" + sam + "/reset-pin", "POST").size(), 1);

        click(detail->deactivateButton());
        QTRY_VERIFY((dialog = shownQuestion(detail, "deactivateEmployeeDialog")));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Deactivate employee?"));
        click(dialog->confirmButton());
        const auto gone = h.takeSnack();
        QCOMPARE(gone.first, QStringLiteral("Employee deactivated."));
        QCOMPARE(gone.second, kGreen);
        QTRY_VERIFY(h.screen<EmployeesScreen>());
        // The card may be missing for a moment while the list reloads, so the expression gives an
        // empty text then and the wait goes on. A deactivated member stays in the list with a new
        // status, unlike one that was removed.
        QTRY_COMPARE(team->cardFor(sam) ? team->cardFor(sam)->member().status : QString(),
                     QStringLiteral("deactivated"));
    }

    void memberWithoutAStore()
    {
        TeamHarness h;
        h.openWindow();
        EmployeeModel m = EmployeeModel::withId(QStringLiteral("e1"));
        // Settings that are known, though empty, let the save button take the click, so that the
        // test reaches the check for a store behind it.
        m.settings = QJsonObject();
        h.router->go(QStringLiteral("/employees/e1"), QVariant::fromValue(EmployeeRoute{m}));
        EmployeeDetailScreen *detail = h.screen<EmployeeDetailScreen>();
        QVERIFY(detail);
        click(detail->saveButton());
        const auto said = h.takeSnack();
        QCOMPARE(said.first, QStringLiteral("No active store selected."));
        QCOMPARE(said.second, kRed);
        // The PIN reset and the deactivation ask, then do nothing.
        const std::pair<KivoButton *, const char *> questions[] = {
            {detail->resetPinButton(), "resetPinDialog"}, {detail->deactivateButton(), "deactivateEmployeeDialog"}};
        // Same steps for both buttons: ask, confirm, and the question closes. The checks after the
        // loop show that nothing came of it: no message, no change of page and no request.
        for (const auto &[button, question] : questions) {
            click(button);
            KivoConfirmDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = shownQuestion(detail, question)));
            click(dialog->confirmButton());
            QTRY_VERIFY(!shownQuestion(detail, question));
        }
        QVERIFY(h.noSnack());
        // A successful deactivation would have gone back to the team, so being on the same page
        // counts as part of the proof.
        QCOMPARE(h.screen<EmployeeDetailScreen>(), detail);
        QVERIFY(h.server().requests().isEmpty());
    }

    // ---- member activity ---------------------------------------------------------------------

    void periodStarts_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QDateTime>("start");
        // 8 May 2024 is a Wednesday, which puts the start of the week, Monday 6 May, two days back
        // and in the same month.
        const QDate wednesday(2024, 5, 8);
        QTest::newRow("today") << "today" << QDateTime(wednesday, QTime(0, 0));
        QTest::newRow("this week from Monday at midnight") << "this_week" << QDateTime(QDate(2024, 5, 6), QTime(0, 0));
        QTest::newRow("this month") << "this_month" << QDateTime(QDate(2024, 5, 1), QTime(0, 0));
        QTest::newRow("all time") << "all_time" << QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        // A period that is not known is treated as all time, which starts on 1 January 2000, and
        // not as an error.
        QTest::newRow("anything else") << "yesterday" << QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    }

    void periodStarts()
    {
        QFETCH(QString, period);
        QFETCH(QDateTime, start);
        QCOMPARE(ActivityPeriod::start(period, QDateTime(QDate(2024, 5, 8), QTime(15, 20, 7))), start);
        // The last minutes of Sunday 12 May still belong to the week that began on Monday 6 May.
        // With a week starting on Sunday the result would be the 12th.
        const QDateTime sunday(QDate(2024, 5, 12), QTime(23, 59));
        QCOMPARE(ActivityPeriod::start(ActivityPeriod::thisWeek, sunday), QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
    }

    // The report is asked with local times without a zone; 3.0 sales fail it with the error.
    void activityQueryAndFailure()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"));
        // Assigned before the route is opened, because the factory passes the clock on at that
        // moment. The 250 ms are there to show that the milliseconds reach the query.
        h.clock = [] { return QDateTime(QDate(2024, 5, 8), QTime(15, 20, 7, 250)); };
        h.loadOwnStore();
        h.openWindow();
        const QString path = h.teamPath() + "/" + sam + "/activity";
        h.router->go(QStringLiteral("/employees/") + sam + QStringLiteral("/activity"));
        EmployeeActivityScreen *screen = h.screen<EmployeeActivityScreen>();
        QVERIFY(screen);
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(h.requests(path, "GET").size(), 1);
        // The report opens on this week: from Monday 6 May at midnight to the clock's own time.
        // FullyDecoded matters, since the colons may be percent-encoded in the query.
        const QUrlQuery query = h.requests(path, "GET").first().query;
        QCOMPARE(query.queryItemValue("from", QUrl::FullyDecoded), QStringLiteral("2024-05-06T00:00:00.000"));
        QCOMPARE(query.queryItemValue("to", QUrl::FullyDecoded), QStringLiteral("2024-05-08T15:20:07.250"));
        QCOMPARE(screen->body(), EmployeeActivityScreen::Body::report);
        QCOMPARE(screen->summaryCards().first().value, QStringLiteral("0 FCFA"));
        QCOMPARE(screen->tabEmptyTitle(), QStringLiteral("No sales in selected period"));

        // The total is written 3.0 where a whole number is expected, and that alone makes the
        // report fail to be read.
        h.backend.failWith(path, 200, QByteArray(R"({"data":{"activity":{"totalSales":3.0,"totalSalesAmount":900}}})"));
        screen->choosePeriod(ActivityPeriod::thisMonth);
        const auto error = h.takeSnack();
        QVERIFY2(error.first.startsWith(QStringLiteral("Error: ")), qPrintable(error.first));
        // The reply's fault is worded for the owner, never shown as the parser's own text.
        QVERIFY2(!error.first.contains(QStringLiteral("totalSales")), qPrintable(error.first));
        QVERIFY(error.first.size() > QStringLiteral("Error: ").size());
        QCOMPARE(error.second, kRed);
        // The failed request was asked for the new period, from the first of the month.
        QCOMPARE(h.requests(path, "GET").last().query.queryItemValue("from", QUrl::FullyDecoded),
                 QStringLiteral("2024-05-01T00:00:00.000"));
        QCOMPARE(screen->summaryCards().first().value, QStringLiteral("0 FCFA")); // the figures shown before
        // The chip follows the choice and not the outcome: it is on this month although the
        // figures are still those from before.
        QVERIFY(screen->chips().at(2)->isSelected());

        // A reply of another shape is an empty report, not an error.
        h.backend.failWith(path, 200, QByteArray(R"({"data":[1,2]})"));
        screen->choosePeriod(ActivityPeriod::allTime);
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(h.noSnack());
        QCOMPARE(screen->summary(), std::optional<EmployeeActivitySummary>(EmployeeActivitySummary::empty()));
    }

    // Three sales worth 1,000 uploaded by the salesperson's device give an average ticket of
    // 333, from kivo-backend's own report.
    void activityFromRealSales()
    {
        TeamHarness h;
        const QString sam = h.hire(QStringLiteral("sam@shop.cm"), QStringLiteral("Sam"));
        // A separate client with Sam's token stands for his device; the harness goes on as the
        // owner, who reads the report.
        HttpClient client({h.backend.baseUrl()});
        const QString token = BackendAccounts::issueTokens(h.server(), sam).accessToken;
        client.options().headers.insert("Authorization", "Bearer " + token.toUtf8());
        // 400 + 300 + 300 = 1,000 over three sales. The average, 333.33, is shown as 333, so a sum
        // that does not divide evenly is part of the choice.
        for (int price : {400, 300, 300}) {
            const QJsonObject sale{
                {"storeId", h.storeId},
                {"salespersonId", sam},
                {"localId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {"items", QJsonArray{QJsonObject{{"itemName", "Savon"}, {"quantity", 1}, {"unitPrice", price}}}},
                {"recordedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
            awaitTask(client.post(ApiPath(QStringLiteral("/sales")), sale));
        }
        h.loadOwnStore();
        h.openWindow();
        h.router->go(QStringLiteral("/employees/") + sam + QStringLiteral("/activity"));
        EmployeeActivityScreen *screen = h.screen<EmployeeActivityScreen>();
        // Waits for a summary as well as for the end of loading, since a load that failed also
        // ends without leaving any figures.
        QTRY_VERIFY_WITH_TIMEOUT(screen->summary().has_value() && !screen->isLoading(), 10000);
        QCOMPARE(screen->summary()->totalSales, qint64(3));
        QCOMPARE(screen->summaryCards().first().value, QStringLiteral("1,000 FCFA"));
        QCOMPARE(screen->summaryCards().first().caption, QStringLiteral("3 items"));
        const auto tiles = screen->tiles();
        QCOMPARE(tiles.at(2).label, QStringLiteral("AVERAGE TICKET"));
        QCOMPARE(tiles.at(2).value, QStringLiteral("333 FCFA"));
        // The three sales are of one product, so they are joined into a single entry with 3 sold.
        QCOMPARE(screen->topProducts().first().label, QStringLiteral("Savon"));
        QCOMPARE(screen->topProducts().first().caption, QStringLiteral("3 sold"));
        QVERIFY(h.shot(QStringLiteral("activity-sales-en")));
    }

    // Every tab's figures from one report, in English and French, with screenshots.
    void activityTabs_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("English") << false;
        QTest::newRow("French") << true;
    }

    void activityTabs()
    {
        QFETCH(bool, french);
        TeamHarness h;
        h.loadOwnStore();
        h.openWindow(french);
        // One report with something for every tab and several odd entries: a text among the
        // discounts, a refund reason of spaces, an invoice without a number, and one that is
        // called unpaid but has a settling date. The stock totals deliberately differ from the sum
        // of the changes, to show which of the two is displayed.
        const QByteArray report = R"({"data":{"activity":{
            "totalSales":3,"totalSalesAmount":1000,"totalItemsSold":5,
            "topProducts":[{"name":"Savon de Marseille","quantity":4,"revenue":800}],
            "creditsGiven":[{"originalAmount":5000}],"totalCreditGiven":5000,
            "paymentsCollected":[{"amountPaid":2000}],"totalPaymentsCollected":2000,
            "iousIssued":[{"customerName":"Mado","code":"IOU-1","amount":250,"issuedAt":"2024-05-06T10:00:00"}],
            "iousSettled":[{"customerName":"Mado","code":"IOU-1","amount":250,"settledAt":"2024-05-07T10:00:00"}],
            "discountsGiven":[{"discountAmount":100,"belowMinAmount":40,"recordedAt":"2024-05-06T09:00:00"}, "x"],
            "totalDiscountGiven":100,"totalBelowMinGiven":40,
            "refundsGiven":[{"amount":300,"reason":"  "}],"totalRefunded":300,
            "swapsDone":[{"swapType":"upgrade","incomingValue":40000,"outgoingPrice":90000,"cashDifference":-500}],
            "invoicesIssued":[{"number":"","grandTotal":7000,"status":"unpaid","settledAt":"2024-05-07T12:00:00"}],
            "totalInvoiced":7000,
            "stockChanges":[{"delta":5,"reason":"restock","productName":"Riz"},
                            {"delta":0,"reason":"count","productName":"Huile","note":" checked "},
                            {"delta":-2,"reason":"write_off","productName":"Sucre"}],
            "totalStockAdded":1,"totalStockRemoved":0}}})";
        // Neither the member "sam" nor these figures exist on the backend. The scripted reply has
        // no count because the test needs the same answer however often the report is asked.
        h.backend.failWith(h.teamPath() + "/sam/activity", 200, report);
        h.router->go(QStringLiteral("/employees/sam/activity"));
        EmployeeActivityScreen *screen = h.screen<EmployeeActivityScreen>();
        QTRY_VERIFY_WITH_TIMEOUT(screen->summary().has_value() && !screen->isLoading(), 10000);
        const QString lang = french ? QStringLiteral("fr") : QStringLiteral("en");
        QCOMPARE(screen->titleText(),
                 french ? QStringLiteral("Activité de l'employé") : QStringLiteral("Employee Activity"));
        // The "&" doubled, so that the tab shows it rather than underlining the "B".
        QCOMPARE(screen->tabBar()->tabText(5),
                 french ? QStringLiteral("ÉCHANGES ET FACTURES") : QStringLiteral("SWAPS && BILLS"));
        // The fourth card adds up the notes issued: one for 250, counted as a single item.
        const auto cards = screen->summaryCards();
        QCOMPARE(cards.at(3).value, QStringLiteral("250 FCFA"));
        QCOMPARE(cards.at(3).caption, french ? QStringLiteral("1 article") : QStringLiteral("1 item"));
        QCOMPARE(screen->tiles().at(2).value, QStringLiteral("333 FCFA"));
        QVERIFY(h.shot(QStringLiteral("activity-sales-") + lang));

        // The tabs read from the report already loaded, so rows() and tiles() can be checked right
        // after setTab() without a wait. Both give the content of the current tab.
        screen->setTab(EmployeeActivityScreen::ious);
        QCOMPARE(screen->rows().at(0).caption,
                 QStringLiteral("IOU-1 · ") + screen->shortDate(QDateTime(QDate(2024, 5, 6), QTime(10, 0))));
        // The second row is the settled note, which follows the issued one.
        QCOMPARE(screen->rows().at(1).color, kGreen);

        screen->setTab(EmployeeActivityScreen::givenAway);
        QCOMPARE(screen->tiles().size(), 3); // discounts, refunds, under your floor
        QCOMPARE(screen->rows().at(0).label,
                 french ? QStringLiteral("Remise sur vente") : QStringLiteral("Discount on sale"));
        QVERIFY(screen->rows().at(0).caption.endsWith(french ? QStringLiteral("40 FCFA sous votre prix plancher")
                                                             : QStringLiteral("40 FCFA under your floor")));
        // The refund comes straight after the one valid discount: the stray "x" in the list gets
        // no row and does not spoil the report either.
        QCOMPARE(screen->rows().at(1).label, french ? QStringLiteral("Remboursement") : QStringLiteral("Refund"));
        QCOMPARE(screen->rows().at(1).color, kRed);
        QVERIFY(h.shot(QStringLiteral("activity-given-away-") + lang));

        screen->setTab(EmployeeActivityScreen::swapsAndBills);
        QCOMPARE(screen->tiles().at(1).caption, french ? QStringLiteral("1 réglée") : QStringLiteral("1 settled"));
        // The cash difference is -500, money paid out by the store, and a negative amount is shown
        // in red.
        QCOMPARE(screen->rows().at(0).color, kRed);
        // The invoice has an empty number, so its row takes the general label. It counts as
        // settled and is green because of its settling date, although its status says unpaid.
        QCOMPARE(screen->rows().at(1).label,
                 french ? QStringLiteral("Factures émises") : QStringLiteral("Invoices issued"));
        QCOMPARE(screen->rows().at(1).color, kGreen);

        screen->setTab(EmployeeActivityScreen::stock);
        // The report's own total of 1 is shown, not the 5 added by the first change. It is also
        // the singular.
        QCOMPARE(screen->tiles().at(0).value, french ? QStringLiteral("1 unité") : QStringLiteral("1 unit"));
        // French counts 0 in the singular.
        QCOMPARE(screen->tiles().at(1).value, french ? QStringLiteral("0 unité") : QStringLiteral("0 units"));
        const auto rows = screen->rows();
        QCOMPARE(rows.at(0).value, QStringLiteral("+5"));
        QCOMPARE(rows.at(0).color, kGreen);
        // A count that changed nothing is written as 0 without a plus, and in green: red is for
        // negative changes.
        QCOMPARE(rows.at(1).value, QStringLiteral("0"));
        QCOMPARE(rows.at(1).color, kGreen);
        // The note " checked " is trimmed before it joins the reason. Changes without a note, like
        // the others here, have none to add.
        QCOMPARE(rows.at(1).caption, french ? QStringLiteral("Compté · checked") : QStringLiteral("Counted · checked"));
        QCOMPARE(rows.at(2).value, QStringLiteral("-2"));
        QCOMPARE(rows.at(2).color, kRed);
        QVERIFY(h.shot(QStringLiteral("activity-stock-") + lang));
    }

    // A store switch reloads the report once, for the same member and period; only the answer
    // to the latest request shows.
    void activityFollowsTheStoreAndTheLatestRequest()
    {
        TeamHarness h;
        const QString second = BackendAccounts::createStore(h.server(), h.ownerId, QStringLiteral("Annexe"));
        h.loadStores({TeamHarness::storeModel(h.storeId, QStringLiteral("Boutique Centre")),
                      TeamHarness::storeModel(second, QStringLiteral("Annexe"))});
        h.openWindow();
        // The owner is the member looked at, because the owner belongs to both stores and the same
        // id is valid under each path.
        const QString first = h.teamPath() + "/" + h.ownerId + "/activity";
        const QString other = h.teamPath(second) + "/" + h.ownerId + "/activity";
        h.router->go(QStringLiteral("/employees/") + h.ownerId + QStringLiteral("/activity"));
        EmployeeActivityScreen *screen = h.screen<EmployeeActivityScreen>();
        QTRY_VERIFY(!screen->isLoading());
        awaitTask(h.storeBloc->add(SwitchStore{second}));
        QTRY_COMPARE(h.requests(other, "GET").size(), 1);
        QTRY_VERIFY(!screen->isLoading());
        // The switch caused one request for the second store and none for the first; the old
        // store's count is still that of the opening.
        QCOMPARE(h.requests(first, "GET").size(), 1);

        // A slow answer for "today", overtaken by "this month": the month's figures stay.
        BackendFault slow;
        // Built field by field because failWith has no parameter for a delay. It answers once, 800
        // ms late, with an amount of 22 that must not be seen at the end.
        slow.delayMs = 800;
        slow.status = 200;
        slow.body = R"({"data":{"activity":{"totalSales":2,"totalSalesAmount":22}}})";
        slow.remaining = 1;
        h.server().setFault(other, slow);
        screen->choosePeriod(ActivityPeriod::today);
        // The request for today has to reach the server and take the slow reply before the next
        // one is scripted. Both use the same path, so setting the second too early would hand
        // today's request the wrong answer.
        QTRY_COMPARE(h.requests(other, "GET").size(), 2);
        h.backend.failWith(other, 200, QByteArray(R"({"data":{"activity":{"totalSales":5,"totalSalesAmount":55}}})"),
                           "application/json", 1);
        screen->choosePeriod(ActivityPeriod::thisMonth);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
        // The slow answer for "today" has come back too (or was dropped) and been handled.
        QVERIFY(waitRequestsSettled());
        // 55 is the month's amount. A screen that showed whatever came in last would have ended
        // with 22.
        QCOMPARE(screen->summary()->totalSalesAmount, qint64(55));
    }
};

KIVO_TEST_MAIN(TestTeam)
#include "tst_team.moc"
