// The way into the application as real widgets inside a real router, over kivo-backend:
// the splash's start routing, the welcome screen's language switch and ways in, the
// salesperson's e-mail, PIN and own-PIN steps, and the store picker.

#include "account_store.h"
#include "app/di/service_locator.h"
#include "app/root_providers.h"
#include "app/routes/app_routes.h"
#include "app/routes/route_guards.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/screens/sales_email_screen.h"
#include "features/auth/presentation/screens/sales_new_pin_screen.h"
#include "features/auth/presentation/screens/sales_pin_screen.h"
#include "features/auth/presentation/screens/splash_screen.h"
#include "features/auth/presentation/screens/store_picker_screen.h"
#include "features/auth/presentation/screens/welcome_screen.h"
#include "session_env.h"
#include "support/at_rest.h"
#include "support/fakes.h"
#include "support/settle.h"
#include "support/test_main.h"
#include "team_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The screens built over a SessionEnv and a language holder, inside a real router in a
// window; the router's guard reads the env's start decision.
struct EntryHarness {
    SessionEnv env;
    std::unique_ptr<LocaleCubit> locale;
    SplashScreen::Options splashOptions;
    // Whether building the splash starts the sign-in holder's reading of the stored sign-in,
    // as the application's root does when it is made.
    bool splashRestoresTheMember = true;
    WelcomeScreen::Options welcomeOptions;
    std::unique_ptr<QWidget> window;
    AppRouter *router = nullptr;
    QStringList locations;
    std::shared_ptr<Navigator> navigator = std::make_shared<AppNavigator>();

    explicit EntryHarness(QSize size = QSize(1280, 800))
    {
        BoxStore::open(QStringLiteral("settings"));
        locale = std::make_unique<LocaleCubit>();
        awaitTask(locale->setLocale(QStringLiteral("en")));
        EntryHarness *h = this;
        AppScreens built;
        built.splash = [h](const ScreenArgs &) -> QWidget * {
            if (h->splashRestoresTheMember)
                Guarded::startDetached(h->env.bloc->add(AuthCheckRequested{}));
            return new SplashScreen(h->navigator, *h->env.appStart, h->env.session, h->locale.get(), h->splashOptions);
        };
        built.welcome = [h](const ScreenArgs &) -> QWidget * {
            return new WelcomeScreen(h->navigator, *h->locale, h->welcomeOptions);
        };
        built.salesEmail = [h](const ScreenArgs &) -> QWidget * {
            return new SalesEmailScreen(h->navigator, *h->env.bloc, h->locale.get());
        };
        built.salesPin = [h](const ScreenArgs &a) -> QWidget * {
            return new SalesPinScreen(h->navigator, *h->env.bloc, h->env.storeBloc.get(),
                                      a.valueAs<SalesPinRoute>().email, a.valueAs<SalesPinRoute>().isFirstLogin,
                                      h->locale.get());
        };
        built.salesNewPin = [h](const ScreenArgs &a) -> QWidget * {
            return new SalesNewPinScreen(h->navigator, *h->env.bloc, h->env.storeBloc.get(),
                                         a.valueAs<SalesNewPinRoute>().firstLoginToken, h->locale.get());
        };
        built.storePicker = [h](const ScreenArgs &) -> QWidget * {
            return new StorePickerScreen(h->navigator, sessionFollowing(*h->env.storeBloc), *h->env.storeBloc,
                                         h->locale.get());
        };
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        router = new AppRouter({appRoutes(built), [h](const QString &path) {
                                    return resolveAppRedirect(h->env.appStart->state().status, path);
                                }});
        layout->addWidget(router);
        QObject::connect(router, &AppRouter::locationChanged, router,
                         [h](const QString &location) { h->locations.append(location); });
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the test window was not exposed");
    }

    ~EntryHarness() { window.reset(); }

    template <class T> T *screen() const { return qobject_cast<T *>(router->currentScreen()); }

    void setFrench(bool french) { awaitTask(locale->setLocale(french ? QStringLiteral("fr") : QStringLiteral("en"))); }

    int hits(const QString &path) { return env.backend.server().hits(path); }

    // Saves the window as <KIVO_SCREENSHOT_DIR>/<name>.png.
    bool screenshot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return false;
        QDir().mkpath(dir);
        if (!waitAtRest(window.get())) // the dots' colour change settles
            return false;
        return window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
};

StoreModel store(const QString &id, const QString &name, const QString &city, const QString &category,
                 std::optional<QDateTime> lastActive = std::nullopt)
{
    StoreModel s;
    s.id = id;
    s.name = name;
    s.city = city;
    s.category = category;
    s.role = QStringLiteral("owner");
    s.lastActiveAt = lastActive;
    return s;
}

} // namespace

class TestEntryScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ensureTestKeyring(); }
    void init() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }
    void cleanup()
    {
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        KivoHaptics::setHandler({});
    }

    // ---- the way in as pages ------------------------------------------------------------

    // The splash and the welcome screen are bare pages (no app bar) and read their texts again when the language
    // changes with them open.
    void entryScreensArePages_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        QTest::newRow("splash") << QStringLiteral("/") << QStringLiteral("Smart retail, simplified")
                                << QStringLiteral("Le commerce intelligent, simplifié");
        QTest::newRow("welcome") << QStringLiteral("/welcome") << QStringLiteral("Welcome to Kivo")
                                 << QStringLiteral("Bienvenue sur Kivo");
    }
    void entryScreensArePages()
    {
        QFETCH(QString, location);
        QFETCH(QString, english);
        QFETCH(QString, french);
        EntryHarness h;
        h.splashOptions.minimumShown = std::chrono::minutes(5);
        h.router->go(location);
        QWidget *screen = h.router->currentScreen();
        QVERIFY(screen);
        auto *page = qobject_cast<KivoPage *>(screen);
        QVERIFY2(page, screen->metaObject()->className());
        QVERIFY(!page->appBar());
        auto shown = [&] {
            if (auto *splash = qobject_cast<SplashScreen *>(screen))
                return splash->taglineText();
            return qobject_cast<WelcomeScreen *>(screen)->titleLabel()->text();
        };
        QCOMPARE(shown(), english);
        h.setFrench(true);
        QCOMPARE(shown(), french);
        h.setFrench(false);
        QCOMPARE(shown(), english);
        QTRY_VERIFY(h.env.appStart->backgroundIdle() && !h.env.appStart->isChecking());
    }

    // ---- splash ---------------------------------------------------------------------

    void splashWithoutSessionOpensWelcomeAfterTheMinimumTime()
    {
        EntryHarness h;
        QElapsedTimer clock;
        clock.start();
        h.router->go(QStringLiteral("/"));
        QVERIFY(h.screen<SplashScreen>());
        QTRY_VERIFY(h.env.appStart->state().isUnauthenticated());
        if (clock.elapsed() < 1300)
            QCOMPARE(h.router->location(), QStringLiteral("/")); // decided, but still showing the brand
        QTRY_COMPARE_WITH_TIMEOUT(h.router->location(), QStringLiteral("/welcome"), 10000);
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(h.screen<WelcomeScreen>());
        QCOMPARE(h.locations, (QStringList{"/", "/welcome"}));
    }

    void splashRoutesByTheStoredRole_data()
    {
        QTest::addColumn<QString>("userData"); // "none": not stored
        QTest::addColumn<bool>("salespersonSession");
        QTest::addColumn<QString>("expected");
        QTest::newRow("salesperson") << R"({"role":"salesperson"})" << true << "/salesperson";
        QTest::newRow("owner") << R"({"role":"owner"})" << false << "/dashboard";
        QTest::newRow("no role") << R"({"fullName":"A"})" << false << "/dashboard";
        QTest::newRow("not json") << "not json at all" << false << "/dashboard";
        QTest::newRow("json array") << R"(["salesperson"])" << false << "/dashboard";
    }

    void splashRoutesByTheStoredRole()
    {
        QFETCH(QString, userData);
        QFETCH(bool, salespersonSession);
        QFETCH(QString, expected);
        EntryHarness h;
        h.splashOptions.minimumShown = std::chrono::milliseconds(200);
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000020"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        QString userId = owner.userId;
        if (salespersonSession)
            userId = h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("sp@shop.cm"),
                                                   QStringLiteral("1234"));
        const auto tokens = BackendAccounts::issueTokens(h.env.backend.server(), userId, 7200);
        h.env.store(QStringLiteral("access_token"), tokens.accessToken);
        h.env.store(QStringLiteral("refresh_token"), tokens.refreshToken);
        h.env.store(QStringLiteral("user_data"), userData);
        h.env.store(QStringLiteral("stores_data"),
                    QStringLiteral(R"([{"id":"%1","name":"Shop A"}])").arg(owner.storeIds.first()));

        h.router->go(QStringLiteral("/"));
        QTRY_COMPARE_WITH_TIMEOUT(h.router->location(), expected, 10000);
        QCOMPARE(h.locations, (QStringList{"/", expected}));
        QTRY_VERIFY(h.env.appStart->backgroundIdle());
    }

    // The start decision may come before the sign-in holder has read the stored member back:
    // the splash waits for the member, then routes by their role.
    void splashWaitsForTheRestoredMember()
    {
        EntryHarness h;
        h.splashOptions.minimumShown = std::chrono::milliseconds(0);
        h.splashRestoresTheMember = false;
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000022"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        const QString sellerId =
            h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("sw@shop.cm"), QStringLiteral("1234"));
        const auto tokens = BackendAccounts::issueTokens(h.env.backend.server(), sellerId, 7200);
        h.env.store(QStringLiteral("access_token"), tokens.accessToken);
        h.env.store(QStringLiteral("refresh_token"), tokens.refreshToken);
        h.env.store(QStringLiteral("user_data"), QStringLiteral(R"({"id":"%1","role":"salesperson"})").arg(sellerId));
        h.env.store(QStringLiteral("stores_data"),
                    QStringLiteral(R"([{"id":"%1","name":"Shop A"}])").arg(owner.storeIds.first()));

        h.router->go(QStringLiteral("/"));
        QTRY_VERIFY(h.env.appStart->state().isAuthenticated());
        // Decided, and what the decision queued has run: still on the brand.
        QVERIFY(waitQueuedRun());
        QCOMPARE(h.router->location(), QStringLiteral("/"));
        QVERIFY(!h.env.session->memberKnown());

        awaitTask(h.env.bloc->add(AuthCheckRequested{}));
        QTRY_COMPARE_WITH_TIMEOUT(h.router->location(), QStringLiteral("/salesperson"), 10000);
        QCOMPARE(h.locations, (QStringList{"/", "/salesperson"}));
        QTRY_VERIFY(h.env.appStart->backgroundIdle());
    }

    void splashWatchdogForcesAPendingDecisionOnce()
    {
        EntryHarness h;
        h.splashOptions.minimumShown = std::chrono::milliseconds(100);
        h.splashOptions.watchdog = std::chrono::milliseconds(300);
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000021"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        const auto tokens = BackendAccounts::issueTokens(h.env.backend.server(), owner.userId, -600);
        h.env.store(QStringLiteral("access_token"), tokens.accessToken);
        h.env.store(QStringLiteral("refresh_token"), tokens.refreshToken);
        h.env.store(QStringLiteral("user_data"), QStringLiteral(R"({"role":"owner"})"));
        h.env.store(QStringLiteral("stores_data"),
                    QStringLiteral(R"([{"id":"%1","name":"Shop A"}])").arg(owner.storeIds.first()));
        // The refresh hangs well past the watchdog.
        h.env.backend.delay(QStringLiteral("/auth/refresh"), 2500);

        bool fired = false;
        h.router->go(QStringLiteral("/"));
        auto *splash = h.screen<SplashScreen>();
        QVERIFY(splash && splash->watchdogActive());
        QObject::connect(splash, &SplashScreen::navigated, splash, [&] { fired = splash->watchdogFired(); });
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(h.router->location(), QStringLiteral("/dashboard"), 5000);
        QVERIFY2(clock.elapsed() < 2300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(fired);
        // The late answer of the refresh decides again; nothing navigates a second time.
        QTRY_VERIFY_WITH_TIMEOUT(h.env.appStart->backgroundIdle() && !h.env.appStart->isChecking(), 15000);
        // What the late answer queued (a navigation leaves from the event loop) has run.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(h.locations, (QStringList{"/", "/dashboard"}));
    }

    void splashClosedBeforeTheMinimumTimeDoesNotNavigate()
    {
        EntryHarness h;
        h.router->go(QStringLiteral("/welcome"));
        h.locations.clear();
        SplashScreen::Options options;
        options.minimumShown = std::chrono::milliseconds(700);
        auto *splash = new SplashScreen(h.navigator, *h.env.appStart, h.env.session, h.locale.get(), options);
        // Started after the splash's own clock: once it has run out, so has the minimum time.
        const QDeadlineTimer minimumOver(options.minimumShown, Qt::PreciseTimer);
        int navigations = 0;
        QObject::connect(splash, &SplashScreen::navigated, h.router, [&] { ++navigations; });
        QTRY_VERIFY(h.env.appStart->state().isUnauthenticated());
        delete splash;
        // The minimum time is over and what was due then has run: a navigation left over from
        // the deleted splash would have happened.
        QVERIFY(QTest::qWaitFor([&] { return minimumOver.hasExpired(); }, 5000));
        QVERIFY(waitQueuedRun());
        QCOMPARE(navigations, 0);
        QVERIFY(h.locations.isEmpty());
        QCOMPARE(h.router->location(), QStringLiteral("/welcome"));
    }

    // ---- welcome ---------------------------------------------------------------------

    void welcomeLanguageSwitchChangesTheTexts()
    {
        EntryHarness h;
        h.router->go(QStringLiteral("/welcome"));
        auto *w = h.screen<WelcomeScreen>();
        QVERIFY(w);
        QCOMPARE(w->titleLabel()->text(), QStringLiteral("Welcome to Kivo"));
        QCOMPARE(w->subtitleLabel()->text(),
                 QStringLiteral("Manage your store, track sales, and grow your business with ease."));
        QCOMPARE(w->loginButton()->label(), QStringLiteral("Log In"));
        QCOMPARE(w->helpText(), QStringLiteral("Need help?"));
        QCOMPARE(w->salespersonText(), QStringLiteral("I'm a salesperson"));
        QVERIFY(!w->languageSwitch()->frenchSelected());

        QList<KivoHapticKind> haptics;
        KivoHaptics::setHandler([&](KivoHapticKind k) { haptics << k; });
        QTest::mouseClick(w->languageSwitch(), Qt::LeftButton);
        QTRY_COMPARE(h.locale->state().languageCode, QStringLiteral("fr"));
        QCOMPARE(haptics, (QList<KivoHapticKind>{KivoHapticKind::lightImpact}));
        QCOMPARE(BoxStore::open(QStringLiteral("settings")).get(QStringLiteral("locale")).toString(),
                 QStringLiteral("fr"));
        QVERIFY(w->languageSwitch()->frenchSelected());
        QCOMPARE(w->titleLabel()->text(), QStringLiteral("Bienvenue sur Kivo"));
        QCOMPARE(w->subtitleLabel()->text(),
                 QStringLiteral("Gérez votre boutique, suivez vos ventes et développez votre activité facilement."));
        QCOMPARE(w->loginButton()->label(), QStringLiteral("Se connecter"));
        QCOMPARE(w->helpText(), QStringLiteral("Besoin d'aide ?"));
        QCOMPARE(w->salespersonText(), QStringLiteral("Je suis vendeur"));

        // The keyboard toggles it back.
        w->languageSwitch()->setFocus();
        QTest::keyClick(w->languageSwitch(), Qt::Key_Space);
        QTRY_COMPARE(h.locale->state().languageCode, QStringLiteral("en"));
        QVERIFY(!w->languageSwitch()->frenchSelected());
        QCOMPARE(w->titleLabel()->text(), QStringLiteral("Welcome to Kivo"));

        // Any other language shows EN and a tap sets "en".
        awaitTask(h.locale->setLocale(QStringLiteral("de")));
        QVERIFY(!w->languageSwitch()->frenchSelected());
        QTest::mouseClick(w->languageSwitch(), Qt::LeftButton);
        QTRY_COMPARE(h.locale->state().languageCode, QStringLiteral("en"));
    }

    // The top chips take the width of their text in the language shown, also right after a
    // switch: "Besoin d'aide ?" is not cut to the width of "Need help?".
    void welcomeChipsFitTheirTextAfterALanguageSwitch()
    {
        EntryHarness h(QSize(1000, 700));
        h.welcomeOptions.supportChatUrl = QUrl(QStringLiteral("https://wa.me/237600000000"));
        h.router->go(QStringLiteral("/welcome"));
        auto *w = h.screen<WelcomeScreen>();
        QTRY_VERIFY(w->helpChip()->isVisible());
        auto fits = [w] {
            QWidget *chip = w->helpChip();
            QWidget *face = w->helpChip()->child();
            QWidget *holder = chip->parentWidget();
            const QRect inScreen(holder->mapTo(w, QPoint()), holder->size());
            return chip->width() >= face->width() && holder->width() >= chip->width() &&
                   inScreen.right() < w->width() &&
                   w->languageSwitch()->parentWidget()->width() >= w->languageSwitch()->width();
        };
        QVERIFY(fits());
        const int englishWidth = w->helpChip()->child()->width();
        QTest::mouseClick(w->languageSwitch(), Qt::LeftButton);
        QTRY_COMPARE(w->helpText(), QStringLiteral("Besoin d'aide ?"));
        QVERIFY(w->helpChip()->child()->width() > englishWidth);
        QVERIFY(fits());
        // And still once the switch's motion and what it queued are over.
        QVERIFY(waitAtRest(h.window.get()));
        QVERIFY(waitQueuedRun());
        QVERIFY(fits());
        if (!qEnvironmentVariableIsEmpty("KIVO_SCREENSHOT_DIR")) {
            QVERIFY(waitAtRest(h.window.get()));
            QDir().mkpath(qEnvironmentVariable("KIVO_SCREENSHOT_DIR"));
            QVERIFY(h.window->grab().save(QDir(qEnvironmentVariable("KIVO_SCREENSHOT_DIR"))
                                              .filePath(QStringLiteral("welcome-after-switch-fr.png"))));
        }
    }

    void welcomeWaysInArePushedAndComeBack()
    {
        EntryHarness h;
        h.router->go(QStringLiteral("/welcome"));
        auto *w = h.screen<WelcomeScreen>();
        QTest::mouseClick(w->loginButton(), Qt::LeftButton);
        QCOMPARE(h.router->location(), QStringLiteral("/login"));
        QCOMPARE(h.router->depth(), 2);
        h.router->pop();
        QCOMPARE(h.router->location(), QStringLiteral("/welcome"));

        // By keyboard: the link takes the focus and Enter follows it.
        w->salespersonLink()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->salespersonLink(), Qt::Key_Return);
        QCOMPARE(h.router->location(), QStringLiteral("/sales/email"));
        auto *email = h.screen<SalesEmailScreen>();
        QVERIFY(email);
        QTRY_VERIFY(email->backButton()->isVisible());
        QTest::mouseClick(email->backButton(), Qt::LeftButton);
        QTRY_COMPARE(h.router->location(), QStringLiteral("/welcome"));
        QCOMPARE(h.router->depth(), 1);
    }

    void welcomeColumnIsCentredOnWideWindows_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("side");
        QTest::newRow("1200 wide") << 1200 << 360;
        QTest::newRow("800 wide") << 800 << 24;
    }

    void welcomeColumnIsCentredOnWideWindows()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, side);
        EntryHarness h(QSize(windowWidth, 760));
        h.router->go(QStringLiteral("/welcome"));
        auto *w = h.screen<WelcomeScreen>();
        QTRY_COMPARE(w->width(), windowWidth);
        const QMargins m = w->bodyColumn()->layout()->contentsMargins();
        QCOMPARE(m.left(), side);
        QCOMPARE(m.right(), side);
        QCOMPARE(w->loginButton()->width(), windowWidth - 2 * side);
    }

    void welcomeHelpOpensTheSupportChat_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("wa.me link") << "https://wa.me/237600000000" << true;
        QTest::newRow("whatsapp scheme") << "whatsapp://send?phone=237600000000" << true;
        QTest::newRow("not set") << "" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https://" << false;
    }

    void welcomeHelpOpensTheSupportChat()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        EntryHarness h;
        QList<QUrl> asked;
        h.welcomeOptions.supportChatUrl = QUrl(address);
        h.welcomeOptions.openUrl = [&](const QUrl &url) {
            asked << url;
            return true;
        };
        h.router->go(QStringLiteral("/welcome"));
        auto *w = h.screen<WelcomeScreen>();
        // A chip that could open nothing is not shown.
        QCOMPARE(w->helpChip()->isVisible(), opened);
        if (opened)
            QTest::mouseClick(w->helpChip(), Qt::LeftButton);
        QCOMPARE(asked.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(asked.first(), QUrl(address));
        QCOMPARE(h.router->location(), QStringLiteral("/welcome"));
    }

    // ---- salesperson -------------------------------------------------------------------

    void salespersonFirstLoginEndToEnd()
    {
        EntryHarness h;
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000030"), QStringLiteral("1234"),
                                                   {QStringLiteral("Boutique Centre")}, QStringLiteral("Awa Ngono"));
        h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("sara@shop.cm"), QStringLiteral("1111"),
                                      {}, true);
        h.router->go(QStringLiteral("/welcome"));
        QTest::mouseClick(h.screen<WelcomeScreen>()->salespersonLink(), Qt::LeftButton);

        // E-mail, typed with spaces around it.
        auto *email = h.screen<SalesEmailScreen>();
        QVERIFY(email);
        QCOMPARE(email->titleLabel()->text(), QStringLiteral("Salesperson login"));
        QCOMPARE(email->emailField()->hint(), QStringLiteral("Your email address"));
        QCOMPARE(email->actionButton()->label(), QStringLiteral("Continue"));
        QVERIFY(!email->actionButton()->hasOnPressed());
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("  sara@shop.cm "));
        QVERIFY(email->actionButton()->hasOnPressed());
        QTest::mouseClick(email->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(email->foundStore().has_value());
        QCOMPARE(email->foundStore()->email, QStringLiteral("sara@shop.cm"));
        QCOMPARE(email->foundStore()->storeName, QStringLiteral("Boutique Centre"));
        QCOMPARE(email->foundStore()->ownerName, QStringLiteral("Awa Ngono"));
        QVERIFY(email->foundStore()->isFirstLogin);
        QVERIFY(email->storeCard()->isVisible());
        QCOMPARE(email->storeCard()->storeName(), QStringLiteral("Boutique Centre"));
        QCOMPARE(email->actionButton()->label(), QStringLiteral("Continue to PIN"));
        QVERIFY(!email->errorMessage());

        // The store: on to the PIN.
        QTest::mouseClick(email->actionButton(), Qt::LeftButton);
        auto *pin = h.screen<SalesPinScreen>();
        QVERIFY(pin);
        QCOMPARE(pin->email(), QStringLiteral("sara@shop.cm"));
        QVERIFY(pin->isFirstLogin());
        QCOMPARE(pin->subtitleLabel()->text(), QStringLiteral("Enter the temporary PIN from your invitation email"));
        QVERIFY(pin->noteLabel()->isVisible());
        QCOMPARE(pin->noteLabel()->text(), QStringLiteral("You will set your own PIN right after this."));
        QTest::keyClicks(pin->numpad(), QStringLiteral("111"));
        QCOMPARE(pin->dots()->filledCount(), 3);
        QTest::keyClick(pin->numpad(), Qt::Key_Backspace);
        QCOMPARE(pin->pin(), QStringLiteral("11"));
        QTest::keyClicks(pin->numpad(), QStringLiteral("11"));
        QVERIFY(pin->isBusy());

        // The server asks for a PIN of her own.
        QTRY_VERIFY(h.screen<SalesNewPinScreen>());
        auto *own = h.screen<SalesNewPinScreen>();
        QCOMPARE(h.router->location(), QStringLiteral("/sales/new-pin"));
        QVERIFY(!own->firstLoginToken().isEmpty());
        QCOMPARE(own->captionText(), QStringLiteral("Last step"));
        QCOMPARE(own->titleText(), QStringLiteral("Set your own PIN"));
        QTest::keyClicks(own->numpad(), QStringLiteral("2468"));
        QCOMPARE(own->dots()->filledCount(), 4);
        QTRY_VERIFY(own->isConfirming());
        QCOMPARE(own->titleText(), QStringLiteral("Confirm your PIN"));
        QCOMPARE(own->dots()->filledCount(), 0);

        // A different confirmation: the message, then a fresh start 600 ms later.
        QTest::keyClicks(own->numpad(), QStringLiteral("2460"));
        QVERIFY(own->hasMismatch());
        QCOMPARE(own->mismatchMessage().value_or(QString()), QStringLiteral("PINs don't match. Try again."));
        QVERIFY(own->dots()->hasError());
        QTRY_VERIFY(!own->isConfirming());
        QVERIFY(!own->hasMismatch());
        QVERIFY(own->firstEntry().isEmpty());
        QVERIFY(own->confirmEntry().isEmpty());
        QCOMPARE(own->titleText(), QStringLiteral("Set your own PIN"));
        QVERIFY(!own->mismatchMessage());
        QCOMPARE(h.hits(QStringLiteral("/auth/salesperson/set-pin")), 0);

        // Twice the same: sent once, and she is home.
        QTest::keyClicks(own->numpad(), QStringLiteral("2468"));
        QTRY_VERIFY(own->isConfirming());
        QTest::keyClicks(own->numpad(), QStringLiteral("2468"));
        QTRY_COMPARE(h.router->location(), QStringLiteral("/salesperson"));
        QCOMPARE(h.router->depth(), 1);
        QCOMPARE(h.hits(QStringLiteral("/auth/salesperson/set-pin")), 1);
        QTRY_COMPARE(h.env.storeBloc->state().currentStore().value_or(StoreModel{}).id, owner.storeIds.first());
        QVERIFY(h.env.stored(QStringLiteral("access_token")).has_value());
        QVERIFY(h.env.stored(QStringLiteral("user_data")).value_or(QString()).contains(QStringLiteral("salesperson")));

        // The new PIN is hers now; the temporary one is gone.
        const auto again =
            awaitTask(h.env.auth->salespersonLogin(QStringLiteral("sara@shop.cm"), QStringLiteral("2468")));
        QVERIFY(again.has_value());
        QVERIFY(!again->value(QStringLiteral("requiresPinChange")).toBool());
        const auto old =
            awaitTask(h.env.auth->salespersonLogin(QStringLiteral("sara@shop.cm"), QStringLiteral("1111")));
        QVERIFY(!old.has_value());
    }

    void emailValidity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@b.co" << true;
        QTest::newRow("spaces around") << "  sara@shop.cm  " << true;
        QTest::newRow("no dot after at") << "sara@shopcm" << false;
        QTest::newRow("second at") << "sara@shop@x.cm" << false;
        QTest::newRow("space inside") << "sa ra@shop.cm" << false;
        QTest::newRow("no local part") << "@shop.cm" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot at the end") << "sara@shop." << false;
    }

    void emailValidity()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(SalesEmailScreen::isValidEmail(text), valid);
    }

    void emailStepRefusesMalformedAndUnknownAddresses()
    {
        EntryHarness h;
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000031"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("kofi@shop.cm"), QStringLiteral("1234"));
        h.router->go(QStringLiteral("/welcome"));
        h.router->push(QStringLiteral("/sales/email"));
        auto *email = h.screen<SalesEmailScreen>();

        // Malformed: the button does nothing and nothing is asked.
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("kofi@shopcm"));
        QVERIFY(!email->actionButton()->hasOnPressed());
        QTest::mouseClick(email->actionButton(), Qt::LeftButton);
        email->onLookup();
        // What the press queued has run and no request is under way: nothing was asked.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(h.hits(QStringLiteral("/auth/salesperson/lookup")), 0);
        QVERIFY(!email->errorMessage());

        // Well formed but unknown: the message under the field.
        email->emailField()->lineEdit()->clear();
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("nobody@shop.cm"));
        QTest::mouseClick(email->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(email->errorMessage().has_value());
        QCOMPARE(*email->errorMessage(), QStringLiteral("No account found. Ask your owner to add you."));
        QVERIFY(!email->storeCard()->isVisible());

        // Any edit clears it; a known address shows the card; editing again hides the card.
        QTest::keyClick(email->emailField()->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!email->errorMessage());
        email->emailField()->lineEdit()->clear();
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("kofi@shop.cm"));
        QTest::keyClick(email->actionButton(), Qt::Key_Return);
        QTRY_VERIFY(email->foundStore().has_value());
        QVERIFY(!email->foundStore()->isFirstLogin);
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("x"));
        QVERIFY(!email->foundStore());
        QVERIFY(!email->storeCard()->isVisible());
        QCOMPARE(email->actionButton()->label(), QStringLiteral("Continue"));

        // In French.
        h.setFrench(true);
        QCOMPARE(email->titleLabel()->text(), QStringLiteral("Connexion vendeur"));
        QCOMPARE(email->emailField()->hint(), QStringLiteral("Votre adresse email"));
        QCOMPARE(email->emailField()->text(), QStringLiteral("kofi@shop.cmx"));
        QCOMPARE(email->actionButton()->label(), QStringLiteral("Continuer"));
    }

    void pinStepTellsWrongAndLockedPins()
    {
        EntryHarness h;
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000032"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("ama@shop.cm"), QStringLiteral("4321"));
        h.router->go(QStringLiteral("/welcome"));
        h.router->push(QStringLiteral("/sales/pin"),
                       QVariant::fromValue(SalesPinRoute{QStringLiteral("ama@shop.cm"), false}));
        auto *pin = h.screen<SalesPinScreen>();
        QVERIFY(pin);
        QCOMPARE(pin->subtitleLabel()->text(), QStringLiteral("Enter your 4-digit PIN to continue"));
        QVERIFY(!pin->noteLabel()->isVisible());

        QTest::keyClicks(pin->numpad(), QStringLiteral("9999"));
        QTRY_VERIFY(pin->message().has_value());
        QCOMPARE(*pin->message(), QStringLiteral("Wrong PIN. 4 attempts remaining."));
        QVERIFY(pin->pin().isEmpty());
        QVERIFY(!pin->isBusy());
        QCOMPARE(pin->dots()->filledCount(), 0);
        // A digit clears the message.
        QTest::keyClick(pin->numpad(), Qt::Key_1);
        QVERIFY(!pin->message());
        QTest::keyClick(pin->numpad(), Qt::Key_Backspace);

        for (int i = 0; i < 4; ++i) {
            QTest::keyClicks(pin->numpad(), QStringLiteral("9999"));
            QTRY_VERIFY(!pin->isBusy());
        }
        QVERIFY(pin->message().value_or(QString()).startsWith(QStringLiteral("Too many attempts. Try again in ")));
        QVERIFY(pin->message()->endsWith(QStringLiteral(" minutes.")));
        QCOMPARE(h.router->location(), QStringLiteral("/sales/pin"));
    }

    // A salesperson the owner deactivated is told so, in the screen's language, and stays out.
    void pinStepTellsADeactivatedSalesperson_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("message");
        QTest::newRow("English") << false
                                 << "Your access to this store has been deactivated. Ask your owner to reactivate you.";
        QTest::newRow("French") << true
                                << "Votre accès à cette boutique a été désactivé. Demandez à votre patron de vous "
                                   "réactiver.";
    }

    void pinStepTellsADeactivatedSalesperson()
    {
        QFETCH(bool, french);
        QFETCH(QString, message);
        EntryHarness h;
        h.setFrench(french);
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000034"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        const QString ama = h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("ama@shop.cm"),
                                                          QStringLiteral("4321"));
        BackendTeam::deactivate(h.env.backend.server(), owner.storeIds.first(), ama);
        h.router->go(QStringLiteral("/welcome"));
        h.router->push(QStringLiteral("/sales/pin"),
                       QVariant::fromValue(SalesPinRoute{QStringLiteral("ama@shop.cm"), false}));
        QPointer<SalesPinScreen> pin = h.screen<SalesPinScreen>();
        QVERIFY(pin);
        QTest::keyClicks(pin->numpad(), QStringLiteral("4321"));
        QTRY_VERIFY(!pin || pin->message().has_value());
        QCOMPARE(h.router->location(), QStringLiteral("/sales/pin"));
        QVERIFY(pin);
        QCOMPARE(*pin->message(), message);
        QVERIFY(!pin->isBusy());
        QVERIFY(pin->pin().isEmpty());
        QVERIFY(!h.env.stored(QStringLiteral("access_token")).has_value());
    }

    void pinStepWithoutPinChangeGoesHome()
    {
        EntryHarness h;
        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000033"), QStringLiteral("1234"),
                                                   {QStringLiteral("Shop A")});
        h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("ama@shop.cm"), QStringLiteral("4321"));
        h.router->go(QStringLiteral("/welcome"));
        // Opened as a first login, but the server does not ask for a new PIN.
        h.router->push(QStringLiteral("/sales/pin"),
                       QVariant::fromValue(SalesPinRoute{QStringLiteral("ama@shop.cm"), true}));
        auto *pin = h.screen<SalesPinScreen>();
        QVERIFY(pin->isFirstLogin());
        QTest::keyClicks(pin->numpad(), QStringLiteral("4321"));
        QTRY_COMPARE(h.router->location(), QStringLiteral("/salesperson"));
        QCOMPARE(h.router->depth(), 1);
        QTRY_COMPARE(h.env.storeBloc->state().currentStore().value_or(StoreModel{}).id, owner.storeIds.first());
    }

    // ---- store picker ------------------------------------------------------------------

    void lastActiveText_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        QTest::newRow("23 hours") << qint64(23 * 3600) << "Active today"
                                  << "Actif aujourd'hui";
        QTest::newRow("24 hours") << qint64(24 * 3600) << "Last active: 1 day ago"
                                  << "Dernière activité : il y a 1 jour";
        QTest::newRow("3 days 5 hours") << qint64(3 * 86400 + 5 * 3600) << "Last active: 3 days ago"
                                        << "Dernière activité : il y a 3 jours";
        QTest::newRow("ahead of the clock") << qint64(-2 * 86400) << "Active today"
                                            << "Actif aujourd'hui";
    }

    void lastActiveText()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, english);
        QFETCH(QString, french);
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime when = now.addSecs(-secondsAgo);
        QCOMPARE(StorePickerScreen::lastActiveText(when, now, AuthEntryStrings(AppLocalizations::english())), english);
        QCOMPARE(StorePickerScreen::lastActiveText(when, now, AuthEntryStrings(AppLocalizations::french())), french);
    }

    void storePickerCardLandsOnTheHomeRoute()
    {
        EntryHarness h;
        const QDateTime now = QDateTime::currentDateTime();
        const QList<StoreModel> stores{
            store(QStringLiteral("store-a"), QStringLiteral("Boutique Akwa"), QStringLiteral("Douala"),
                  QStringLiteral("clothing"), now.addSecs(-(3 * 86400 + 5 * 3600))),
            store(QStringLiteral("store-b"), QStringLiteral("Tech Bonapriso"), QStringLiteral("Douala"),
                  QStringLiteral("electronics"), now.addSecs(-3600))};
        awaitTask(h.env.storeBloc->add(LoadStores{stores}));
        h.env.appStart->markAuthenticated();
        h.router->go(QStringLiteral("/store-picker"));
        auto *picker = h.screen<StorePickerScreen>();
        QVERIFY(picker);
        QCOMPARE(picker->titleLabel()->text(), QStringLiteral("Choose a store"));
        QCOMPARE(picker->cards().size(), 2);
        QCOMPARE(picker->cards().at(0)->store().name, QStringLiteral("Boutique Akwa"));
        QCOMPARE(picker->cards().at(0)->lastActiveText(), QStringLiteral("Last active: 3 days ago"));
        QCOMPARE(picker->cards().at(1)->lastActiveText(), QStringLiteral("Active today"));
        QCOMPARE(picker->createButton()->label(), QStringLiteral("Create New Store"));

        // A new list without a tap keeps the user here.
        QList<StoreModel> renamed = stores;
        renamed[1].name = QStringLiteral("Tech Bonapriso 2");
        awaitTask(h.env.storeBloc->add(LoadStores{renamed}));
        QCOMPARE(picker->cards().at(1)->store().name, QStringLiteral("Tech Bonapriso 2"));
        QCOMPARE(h.router->location(), QStringLiteral("/store-picker"));

        // While the switch runs: the veil, the spinner on the chosen card, nothing tappable.
        bool sawSwitching = false;
        bool overlayDuringSwitch = false, spinnerDuringSwitch = false, tappableDuringSwitch = true;
        QObject::connect(h.env.storeBloc.get(), &StateHolderBase::stateChanged, picker, [&] {
            if (!h.env.storeBloc->state().is<StoreSwitching>())
                return;
            sawSwitching = true;
            overlayDuringSwitch = picker->overlayShown();
            spinnerDuringSwitch = picker->cards().at(1)->isSwitching() && !picker->cards().at(0)->isSwitching();
            tappableDuringSwitch =
                picker->cardButton(QStringLiteral("store-a"))->hasOnTap() || picker->createButton()->hasOnPressed();
        });
        QTest::mouseClick(picker->cardButton(QStringLiteral("store-b")), Qt::LeftButton);
        QTRY_COMPARE(h.router->location(), QStringLiteral("/dashboard"));
        QVERIFY(sawSwitching);
        QVERIFY(overlayDuringSwitch);
        QVERIFY(spinnerDuringSwitch);
        QVERIFY(!tappableDuringSwitch);
        QCOMPARE(h.router->depth(), 1);
        QCOMPARE(h.env.storeBloc->state().currentStore().value_or(StoreModel{}).id, QStringLiteral("store-b"));
        QCOMPARE(h.env.stored(QStringLiteral("current_store_id")).value_or(QString()), QStringLiteral("store-b"));
    }

    void storePickerStartsANewStore()
    {
        EntryHarness h;
        h.router->go(QStringLiteral("/store-picker"));
        auto *picker = h.screen<StorePickerScreen>();
        QVERIFY(picker->cards().isEmpty()); // no stores loaded: only the title and the button
        picker->createButton()->setFocus();
        QTest::keyClick(picker->createButton(), Qt::Key_Return);
        QCOMPARE(h.router->location(), QStringLiteral("/signup/store-type"));
        auto *next = qobject_cast<PlaceholderScreen *>(h.router->currentScreen());
        QVERIFY(next);
        QCOMPARE(next->valueAs<StoreTypeRoute>().isAddingNewStore, true);
        QCOMPARE(next->valueAs<StoreTypeRoute>().setupToken, QString());
        QVERIFY(!next->valueAs<StoreTypeRoute>().email);
    }

    // ---- wiring ------------------------------------------------------------------------

    void screensOpenFromTheRootProviders()
    {
        TempBoxes boxes;
        BackendFixture backend;
        BoxStore::open(QStringLiteral("settings"));
        BoxStore::open(QStringLiteral("app_cache"));
        ServiceLocator locator;
        const QString base = backend.baseUrl();
        const QString keyring = uniqueKeyringService();
        locator.registerLazySingleton<SecureStorageService>(
            [keyring](ServiceLocator &) { return std::make_shared<SecureStorageService>(keyring); });
        locator.registerLazySingleton<ApiClient>(
            [base](ServiceLocator &l) { return std::make_shared<ApiClient>(l.get<SecureStorageService>(), base); });
        locator.registerLazySingleton<AuthRepositoryImpl>(
            [](ServiceLocator &l) { return std::make_shared<AuthRepositoryImpl>(l.get<ApiClient>()); });
        locator.registerLazySingleton<StoreRepository>(
            [](ServiceLocator &l) { return std::make_shared<StoreRepository>(l.get<ApiClient>()); });
        locator.registerLazySingleton<StoreBloc>([](ServiceLocator &l) {
            return std::make_shared<StoreBloc>(l.get<StoreRepository>(), l.get<SecureStorageService>());
        });
        locator.registerLazySingleton<AppStartCubit>([](ServiceLocator &l) {
            return std::make_shared<AppStartCubit>(l.get<SecureStorageService>(), l.get<AuthRepositoryImpl>(),
                                                   l.get<StoreBloc>(), l.get<StoreRepository>());
        });
        {
            RootProviders providers(locator);
            AppScreens screens;
            addAuthEntryScreens(screens, providers);
            QWidget window;
            window.resize(1000, 700);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *router = new AppRouter({appRoutes(screens), [&locator](const QString &path) {
                                              return appRedirectFromLocator(locator, path);
                                          }});
            layout->addWidget(router);
            window.show();

            router->go(QStringLiteral("/"));
            QVERIFY(qobject_cast<SplashScreen *>(router->currentScreen()));
            QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/welcome"), 15000);
            QVERIFY(qobject_cast<WelcomeScreen *>(router->currentScreen()));
            router->push(QStringLiteral("/sales/email"));
            QVERIFY(qobject_cast<SalesEmailScreen *>(router->currentScreen()));
            router->push(QStringLiteral("/sales/pin"),
                         QVariant::fromValue(SalesPinRoute{QStringLiteral("a@b.cm"), true}));
            auto *pin = qobject_cast<SalesPinScreen *>(router->currentScreen());
            QVERIFY(pin);
            QCOMPARE(pin->email(), QStringLiteral("a@b.cm"));
            QVERIFY(pin->isFirstLogin());
            router->push(QStringLiteral("/sales/new-pin"),
                         QVariant::fromValue(SalesNewPinRoute{QStringLiteral("first-login-token")}));
            auto *own = qobject_cast<SalesNewPinScreen *>(router->currentScreen());
            QVERIFY(own);
            QCOMPARE(own->firstLoginToken(), QStringLiteral("first-login-token"));
            router->go(QStringLiteral("/store-picker"));
            QVERIFY(qobject_cast<StorePickerScreen *>(router->currentScreen()));
            window.hide();
            QTRY_VERIFY(providers.appStart().backgroundIdle());
            // The session check the root starts must end before the holders go away.
            QTRY_VERIFY(providers.auth().state().is<AuthUnauthenticated>());
        }
        try {
            awaitTask(SecureStorageService(keyring).clearAll());
        } catch (...) {
        }
    }

    // ---- pictures ------------------------------------------------------------------------

    void screenshots_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }

    void screenshots()
    {
        QFETCH(bool, french);
        if (qEnvironmentVariableIsEmpty("KIVO_SCREENSHOT_DIR"))
            QSKIP("KIVO_SCREENSHOT_DIR is not set");
        const QString lang = french ? QStringLiteral("fr") : QStringLiteral("en");
        EntryHarness h;
        h.setFrench(french);
        h.splashOptions.minimumShown = std::chrono::minutes(5);
        h.router->go(QStringLiteral("/"));
        auto *splash = h.screen<SplashScreen>();
        QCOMPARE(splash->taglineText(), french ? QStringLiteral("Le commerce intelligent, simplifié")
                                               : QStringLiteral("Smart retail, simplified"));
        QCOMPARE(splash->footerText(), french ? QStringLiteral("Conçu pour le commerce africain moderne")
                                              : QStringLiteral("Built for modern African commerce"));
        QVERIFY(h.screenshot(QStringLiteral("splash_") + lang));
        QTRY_VERIFY(h.env.appStart->backgroundIdle() && !h.env.appStart->isChecking());

        h.router->go(QStringLiteral("/welcome"));
        QVERIFY(h.screenshot(QStringLiteral("welcome_") + lang));

        const auto owner = h.env.backend.seedOwner(QStringLiteral("+237650000040"), QStringLiteral("1234"),
                                                   {QStringLiteral("Boutique Centre")}, QStringLiteral("Awa Ngono"));
        h.env.backend.seedSalesperson(owner.storeIds.first(), QStringLiteral("sara@shop.cm"), QStringLiteral("1111"),
                                      {}, true);
        h.router->push(QStringLiteral("/sales/email"));
        auto *email = h.screen<SalesEmailScreen>();
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("sara@shop.cm"));
        QTest::mouseClick(email->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(email->foundStore().has_value());
        QVERIFY(h.screenshot(QStringLiteral("sales_email_") + lang));
        QTest::mouseClick(email->actionButton(), Qt::LeftButton);
        auto *pin = h.screen<SalesPinScreen>();
        QTest::keyClicks(pin->numpad(), QStringLiteral("12"));
        QVERIFY(h.screenshot(QStringLiteral("sales_pin_") + lang));
        QTest::keyClicks(pin->numpad(), QStringLiteral("34"));
        QTRY_VERIFY(pin->message().has_value());
        QVERIFY(h.screenshot(QStringLiteral("sales_pin_wrong_") + lang));
        h.router->push(QStringLiteral("/sales/new-pin"),
                       QVariant::fromValue(SalesNewPinRoute{QStringLiteral("token")}));
        auto *own = h.screen<SalesNewPinScreen>();
        QTest::keyClicks(own->numpad(), QStringLiteral("1234"));
        QTRY_VERIFY(own->isConfirming());
        QTest::keyClicks(own->numpad(), QStringLiteral("1235"));
        QVERIFY(h.screenshot(QStringLiteral("sales_new_pin_mismatch_") + lang));

        const QDateTime now = QDateTime::currentDateTime();
        awaitTask(h.env.storeBloc->add(
            LoadStores{{store(QStringLiteral("a"), QStringLiteral("Boutique Akwa"), QStringLiteral("Douala"),
                              QStringLiteral("clothing"), now.addDays(-3)),
                        store(QStringLiteral("b"), QStringLiteral("Tech Bonapriso"), QStringLiteral("Douala"),
                              QStringLiteral("electronics"), now.addSecs(-600)),
                        store(QStringLiteral("c"), QStringLiteral("Pharmacie du Marché"), QStringLiteral("Yaoundé"),
                              QStringLiteral("pharmacy"))}}));
        h.router->go(QStringLiteral("/store-picker"));
        QVERIFY(h.screenshot(QStringLiteral("store_picker_") + lang));
    }
};

KIVO_TEST_MAIN(TestEntryScreens)
#include "tst_entry_screens.moc"
