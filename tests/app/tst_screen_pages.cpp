// The settings, services, sale, sales and router screens (and a screen not built yet) as pages of a window's router,
// over a real database file and kivo-backend, with motion on: each is a KivoPage with its frame, its way back (or out)
// leaves it, its title follows a language change, Escape and Return keep to the page's habits, and on a wide window it
// keeps to the content width. The screens that cover the whole application (maintenance, a failed start) are bare pages
// on their own colours.
#include "app/fatal_startup_screen.h"
#include "app/screens/app_navigator.h"
#include "app/screens/pos_screen_data.h"
#include "core/bloc/store_bloc.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/maintenance/maintenance_screen.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/presentation/screens/add_product_screen.h"
#include "features/catalogue/presentation/screens/stock_history_screens.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/presentation/screens/passport_lookup_screen.h"
#include "features/sales/presentation/sales_strings.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/sales/presentation/screens/sale_completed_screen.h"
#include "features/sales/presentation/screens/transactions_screen.h"
#include "features/sales/presentation/transactions_strings.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/services_screen.h"
#include "features/services/presentation/services_strings.h"
#include "features/settings/presentation/screens/settings_screen.h"
#include "features/settings/presentation/settings_strings.h"
#include "l10n/common_strings.h"
#include "support/at_rest.h"
#include "support/fakes.h"
#include "support/layout_checks.h"
#include "support/route_table.h"
#include "support/test_main.h"
#include "support/visible_texts.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The title a screen shows in a language.
QString titleIn(const QString &screen, const AppLocalizations &l10n)
{
    if (screen == QLatin1String("settings"))
        return SettingsStrings(l10n).settings();
    if (screen == QLatin1String("services"))
        return ServicesStrings(l10n).catalogTitle();
    if (screen == QLatin1String("transactions"))
        return TransactionsStrings(l10n).title();
    if (screen == QLatin1String("saleCompleted"))
        return SalesStrings(l10n).saleCompleted();
    if (screen == QLatin1String("pos"))
        return SalesStrings(l10n).title();
    if (screen == QLatin1String("placeholder"))
        return CommonStrings(l10n).notAvailableTitle();
    return l10n.isFrench() ? QStringLiteral("Page introuvable") : QStringLiteral("Page not found");
}

// The page whose app bar a screen shows: the page itself, or the page its bare body holds
// (the settings hub holds the list of the member's role).
KivoPage *framedPage(KivoPage *page)
{
    if (!page || page->appBar())
        return page;
    return qobject_cast<KivoPage *>(page->body());
}

// A picture of `window` once it is at rest, in the screenshots folder beside the test.
bool shot(QWidget *window, const QString &name)
{
    [[maybe_unused]] const bool atRest = waitAtRest(window, 700);
    const QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("screenshots"));
    return window->grab().save(dir.filePath(QStringLiteral("screenshots/pages-%1.png").arg(name)));
}

} // namespace

class TestScreenPages : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    std::unique_ptr<StoreBloc> m_stores;
    std::shared_ptr<ServiceRepository> m_services;
    std::shared_ptr<AppNavigator> m_navigator;

    QString store() const { return m_env->storeId(); }

    QList<std::pair<QString, ScreenFactory>> builders()
    {
        return {
            {QStringLiteral("SettingsScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 SettingsDependencies d;
                 d.current = sessionFollowing(*m_stores);
                 d.storeActions = m_stores.get();
                 d.queue = shareGroup(m_env->db, &AppDatabase::syncQueue);
                 d.deadLetters = shareGroup(m_env->db, &AppDatabase::deadLetters);
                 d.navigator = m_navigator;
                 return new SettingsScreen(d);
             }},
            {QStringLiteral("ServicesScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 return new ServicesScreen({m_services, sessionInStore(store()), m_navigator});
             }},
            {QStringLiteral("TransactionsScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 TransactionsScreen::Dependencies d;
                 d.sales = shareGroup(m_env->db, &AppDatabase::sales);
                 d.session = sessionFollowing(*m_stores);
                 d.navigator = m_navigator;
                 return new TransactionsScreen(d);
             }},
            {QStringLiteral("SaleCompletedScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 SaleCompletedScreen::Dependencies d;
                 d.session = sessionInStore(store());
                 d.navigator = m_navigator;
                 return new SaleCompletedScreen(d, args.valueAs<SaleCompletedRoute>());
             }},
            {QStringLiteral("PosScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 PosScreen::Dependencies d = posScreenData(m_env->db, nullptr);
                 d.session = sessionInStore(store());
                 d.navigator = m_navigator;
                 return new PosScreen(d, args.valueAs<PosRoute>().embedded);
             }},
            {QStringLiteral("AddProductScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 AddProductScreen::Dependencies d;
                 d.session = sessionInStore(store());
                 d.navigator = m_navigator;
                 return new AddProductScreen(d);
             }},
            {QStringLiteral("StockHistoryScreen"),
             [this](const ScreenArgs &args) -> QWidget * {
                 StockHistoryScreen::Dependencies d;
                 d.session = sessionInStore(store());
                 d.navigator = m_navigator;
                 return new StockHistoryScreen(d, args.valueAs<StockHistoryRoute>().productId,
                                               QStringLiteral("Galaxy A52 128GB"));
             }},
            {QStringLiteral("StockLedgerScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 StockLedgerScreen::Dependencies d;
                 d.stock = shareGroup(m_env->db, &AppDatabase::stockLedger);
                 d.navigator = m_navigator;
                 return new StockLedgerScreen(d, QStringLiteral("p1"), store(), QStringLiteral("Galaxy A52 128GB"));
             }},
            {QStringLiteral("PassportLookupScreen"),
             [this](const ScreenArgs &) -> QWidget * {
                 PassportLookupScreen::Dependencies d;
                 d.passports = std::make_shared<DevicePassportRepository>(m_env->db);
                 d.currentStoreId = [own = store()] { return own; };
                 return new PassportLookupScreen(d, QString());
             }},
        };
    }

    struct Window {
        QWidget widget;
        AppRouter *router = nullptr;
    };

    // A window of `size` with `screen` opened over the home; the screen as a page, or nullptr
    // when it did not open or is not a page.
    KivoPage *openPage(Window &w, const QString &screen, QSize size, bool french = false)
    {
        w.widget.resize(size);
        AppLocalizations::provide(&w.widget, french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(&w.widget);
        layout->setContentsMargins(0, 0, 0, 0);
        w.router =
            new AppRouter({routeTableWith(builders()), [](const QString &) { return std::optional<QString>(); }});
        layout->addWidget(w.router);
        w.widget.show();
        if (!QTest::qWaitForWindowExposed(&w.widget))
            return nullptr;
        w.router->go(QStringLiteral("/dashboard"));
        if (screen == QLatin1String("settings"))
            w.router->push(QStringLiteral("/settings"));
        else if (screen == QLatin1String("services"))
            w.router->push(QStringLiteral("/services"));
        else if (screen == QLatin1String("transactions"))
            w.router->push(QStringLiteral("/transactions"));
        else if (screen == QLatin1String("saleCompleted"))
            m_navigator->open(w.router->currentScreen(),
                              SaleCompletedRoute{QStringLiteral("s1"), 2500, 2500, 0, 2, {}, std::nullopt});
        else if (screen == QLatin1String("pos"))
            w.router->push(QStringLiteral("/pos"));
        else if (screen == QLatin1String("addProduct"))
            w.router->push(QStringLiteral("/add-product"));
        else if (screen == QLatin1String("deviceLookup"))
            m_navigator->open(w.router->currentScreen(), Place::deviceLookup);
        else if (screen == QLatin1String("stockHistory"))
            w.router->push(QStringLiteral("/inventory/p1/history"));
        else if (screen == QLatin1String("stockLedger"))
            w.router->push(QStringLiteral("/stock-history"));
        else if (screen == QLatin1String("addService"))
            w.router->push(QStringLiteral("/services"));
        else if (screen == QLatin1String("placeholder"))
            w.router->push(QStringLiteral("/stale-stock")); // no screen built for it here
        else
            w.router->push(QStringLiteral("/no/such/place"));
        Window *held = &w;
        int depth = 2;
        const auto placedAt = [held, &depth] {
            AppRouter *r = held->router;
            return r->depth() == depth && r->currentScreen() && r->currentScreen()->isVisible() &&
                   !r->isTransitionRunning();
        };
        bool placed = QTest::qWaitFor(placedAt, 10000);
        if (placed && screen == QLatin1String("addService")) {
            // The new-service form opens from the catalogue's add button.
            auto *add = w.router->currentScreen()->findChild<QWidget *>(QStringLiteral("addService"));
            if (!add || !QTest::qWaitFor([add] { return add->isVisible(); }, 5000))
                return nullptr;
            QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
            depth = 3;
            placed = QTest::qWaitFor(placedAt, 10000);
        }
        return placed ? qobject_cast<KivoPage *>(w.router->currentScreen()) : nullptr;
    }

private slots:
    void initTestCase() { KivoCurrency::setCurrentCodeProvider({}); }

    void init()
    {
        m_env = std::make_unique<SyncEnv>();
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage);
        StoreModel s;
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.role = QStringLiteral("owner");
        s.currency = QStringLiteral("XAF");
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{s}}));
        m_services = std::make_shared<ServiceRepository>(m_env->api, m_env->db);
        m_navigator = std::make_shared<AppNavigator>();
    }

    void cleanup()
    {
        kivoDrainRequests();
        m_navigator.reset();
        m_services.reset();
        m_stores.reset();
        m_env.reset();
    }

    void eachScreenIsAPage_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("bare");
        // The objectName of the control that leaves the page; none: the app bar's back button
        // (of the page, or of the page a bare hub holds).
        QTest::addColumn<QString>("leaveControl");
        QTest::newRow("the settings") << "settings" << true << "";
        QTest::newRow("the service catalogue") << "services" << false << "";
        QTest::newRow("the transactions") << "transactions" << false << "";
        QTest::newRow("the sale completed") << "saleCompleted" << true << "newSale";
        // Its own bar holds the way back beside the settings, the cart and the upload cloud.
        QTest::newRow("the sale screen") << "pos" << true << "back";
        QTest::newRow("the page not found") << "notFound" << true << "notFoundDashboard";
        QTest::newRow("a screen not built yet") << "placeholder" << true << "placeholderAction";
    }

    // The page's way back (or out) leaves it, and the home under it shows again.
    void eachScreenIsAPage()
    {
        QFETCH(QString, screen);
        QFETCH(bool, bare);
        QFETCH(QString, leaveControl);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QCOMPARE(page->appBar() == nullptr, bare);
        QWidget *leave = nullptr;
        if (!leaveControl.isEmpty())
            leave = page->findChild<QWidget *>(leaveControl);
        else if (KivoPage *framed = framedPage(page))
            leave = framed->backButton();
        QVERIFY(leave);
        QTRY_VERIFY(leave->isVisible());
        QTest::mouseClick(leave, Qt::LeftButton, Qt::NoModifier, leave->rect().center());
        QTRY_COMPARE(w.router->depth(), 1);
        QTRY_COMPARE(w.router->location(), QStringLiteral("/dashboard"));
    }

    void itsTitleFollowsTheLanguage_data() { eachScreenIsAPage_data(); }

    // On a language change the title reads in the new language, shown once on the page.
    void itsTitleFollowsTheLanguage()
    {
        QFETCH(QString, screen);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        KivoPage *framed = framedPage(page);
        const QString english = titleIn(screen, AppLocalizations::english());
        const QString french = titleIn(screen, AppLocalizations::french());
        QTRY_COMPARE(visibleTexts(page).count(english), 1);
        if (framed)
            QCOMPARE(framed->titleLabel()->text(), english);
        switchLanguage(&w.widget, AppLocalizations::french());
        QTRY_COMPARE(visibleTexts(page).count(french), 1);
        if (english != french)
            QCOMPARE(visibleTexts(page).count(english), 0);
        if (framed)
            QCOMPARE(framed->titleLabel()->text(), french);
        switchLanguage(&w.widget, AppLocalizations::english());
        QTRY_COMPARE(visibleTexts(page).count(english), 1);
    }

    void itKeepsToTheContentWidth_data() { eachScreenIsAPage_data(); }

    // On a wide window the app bar and the body keep to the content width, centred; a bare
    // page's body fills the page (a bare hub's page inside keeps to the width).
    void itKeepsToTheContentWidth()
    {
        QFETCH(QString, screen);
        QFETCH(bool, bare);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(1920, 1080));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QVERIFY(page->body());
        QVERIFY(page->width() > KivoPage::kMaxContentWidth + 100);
        if (bare)
            QTRY_COMPARE(page->body()->geometry(), page->rect());
        if (screen == QLatin1String("pos")) {
            // The sale screen's own bar and its content take the window's width (wider than a
            // page's content, up to the counter's own), centred.
            for (const QString &name : {QStringLiteral("appBar"), QStringLiteral("posContent")}) {
                auto *part = page->findChild<QWidget *>(name);
                QVERIFY2(part, qPrintable(name));
                QTRY_VERIFY2(part->width() > KivoPage::kMaxContentWidth && part->width() <= PosScreen::kMaxScreenWidth,
                             qPrintable(name + QStringLiteral(": %1 wide").arg(part->width())));
                QVERIFY2(layoutchecks::offCentre(part, page, part->width()).isEmpty(),
                         qPrintable(name + QStringLiteral(": ") + layoutchecks::offCentre(part, page, part->width())));
            }
        }
        KivoPage *framed = framedPage(page);
        if (!framed)
            return;
        for (QWidget *part : {framed->appBar(), framed->body()})
            QTRY_VERIFY2(layoutchecks::offCentre(part, page, KivoPage::kMaxContentWidth).isEmpty(),
                         qPrintable(layoutchecks::offCentre(part, page, KivoPage::kMaxContentWidth)));
    }

    void theTitleStandsOverItsContent_data()
    {
        QTest::addColumn<QString>("screen");
        // The widget whose left edge is where the content begins: a column's scroll area (its
        // content), else a widget of the page's own rows.
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("column");
        QTest::addColumn<int>("width");
        // A list's column fills the page's width but for a scroll bar beside it.
        QTest::newRow("a list in a column (the settings)") << "settings"
                                                           << "settingsColumn" << true << -1;
        QTest::newRow("a form (the device lookup)") << "deviceLookup"
                                                    << "passportLookupColumn" << true << KivoPage::kFormWidth;
        // A form kept to its own width inside its scroll area: its rows stand in from its side.
        QTest::newRow("a form of its own width (a new product)") << "addProduct"
                                                                 << "formContent" << true << 640 - 2 * 16;
        // A page laying out its own rows: its body takes the width, its rows their own part of it.
        QTest::newRow("a list laying out its own rows (the service catalogue)")
            << "services"
            << "searchServices" << false << KivoPage::kListWidth;
        // A product's history: the product's name over its movements, all of one column.
        QTest::newRow("a list of its own width under a heading (a product's history)")
            << "stockHistory"
            << "historyContent" << true << 640 - 2 * 16;
        QTest::newRow("a list of its own width under a heading (a product's ledger)")
            << "stockLedger"
            << "ledgerContent" << true << 640 - 2 * 16;
        QTest::newRow("a form in a column (a new service)") << "addService"
                                                            << "serviceFormScroll" << true << KivoPage::kFormWidth;
    }

    // On a wide window the page's title stands over its content (their left edges are one),
    // and the content keeps to the width of its kind of page: a list the page's width, a form
    // its column.
    void theTitleStandsOverItsContent()
    {
        QFETCH(QString, screen);
        QFETCH(QString, content);
        QFETCH(bool, column);
        QFETCH(int, width);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(1920, 1080));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        KivoPage *framed = framedPage(page);
        QVERIFY(framed);
        QWidget *shown = nullptr;
        if (column && !framed->findChild<QScrollArea *>(content)) {
            // The form's own content: its first row shown.
            QWidget *form = framed->findChild<QWidget *>(content);
            QVERIFY(form && form->layout());
            for (int i = 0; !shown && i < form->layout()->count(); ++i)
                if (QWidget *row = form->layout()->itemAt(i)->widget(); row && !row->isHidden())
                    shown = row;
        } else if (column) {
            auto *area = framed->findChild<QScrollArea *>(content);
            QVERIFY(area && area->widget() && area->widget()->layout());
            shown = area->widget()->layout()->itemAt(0)->widget();
            if (width < 0) {
                QTRY_COMPARE(area->width(), KivoPage::kListWidth);
                width = area->viewport()->width() - 2 * KivoPage::kPageSide;
            }
        } else {
            shown = framed->findChild<QWidget *>(content);
        }
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QVERIFY(waitAtRest(&w.widget));
        const auto leftOf = [&w](const QWidget *widget) { return widget->mapTo(&w.widget, QPoint(0, 0)).x(); };
        QTRY_COMPARE(column ? shown->width() : framed->body()->width(), width);
        QTRY_COMPARE(leftOf(framed->titleLabel()), leftOf(shown));
        QVERIFY(framed->backButton()->isVisible());
        QVERIFY(leftOf(framed->backButton()) + framed->backButton()->width() <= leftOf(framed->titleLabel()));
        QVERIFY(shot(&w.widget, QStringLiteral("title-over-content-") + screen));
    }

    void aColumnPageHoldsTogether_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("french");
        for (const char *screen : {"stockHistory", "stockLedger", "addService"}) {
            for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
                for (const bool french : {false, true})
                    QTest::addRow("%s %dx%d %s", screen, size.width(), size.height(), french ? "fr" : "en")
                        << QString::fromLatin1(screen) << size << french;
            }
        }
    }

    // A page whose content keeps to a column shows its texts whole, inside the window and apart
    // from one another, at a laptop's size and at the smallest, in both languages.
    void aColumnPageHoldsTogether()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QFETCH(bool, french);
        Window w;
        KivoPage *page = openPage(w, screen, size, french);
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QVERIFY(waitAtRest(&w.widget));
        const QStringList faults =
            layoutchecks::cutTexts(page) + layoutchecks::clippedWidgets(page) + layoutchecks::overlappingWidgets(page);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(shot(&w.widget, QStringLiteral("column-%1-%2x%3-%4")
                                    .arg(screen)
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(french ? QStringLiteral("fr") : QStringLiteral("en"))));
    }

    void escapeLeaves_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("the settings") << "settings";
        QTest::newRow("the service catalogue") << "services";
        QTest::newRow("the transactions") << "transactions";
    }

    // Escape, with nothing inside wanting it, goes back as the app bar's back button does.
    void escapeLeaves()
    {
        QFETCH(QString, screen);
        Window w;
        KivoPage *page = openPage(w, screen, QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QVERIFY(framedPage(page));
        QTRY_VERIFY(framedPage(page)->backButton()->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&w.widget));
        QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(w.router->depth(), 1);
        QTRY_COMPARE(w.router->location(), QStringLiteral("/dashboard"));
    }

    // The device lookup, opened as the app opens it, takes the keys at once: what is typed goes
    // into its field, Return searches, Escape goes back.
    void theDeviceLookupTakesTheKeys()
    {
        Window w;
        auto *lookup =
            qobject_cast<PassportLookupScreen *>(openPage(w, QStringLiteral("deviceLookup"), QSize(800, 600)));
        QVERIFY2(lookup, "the device lookup opens, and is a KivoPage");
        QVERIFY(QTest::qWaitForWindowActive(&w.widget));
        QTRY_COMPARE(QApplication::focusWidget(), lookup->queryField()->lineEdit());
        QVERIFY(shot(&w.widget, QStringLiteral("device-lookup-opened")));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("352766390132374"));
        QCOMPARE(lookup->queryField()->text(), QStringLiteral("352766390132374"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(lookup->hasSearched());
        QTRY_VERIFY(lookup->showsNotFound());
        QCOMPARE(w.router->depth(), 2);
        QVERIFY(shot(&w.widget, QStringLiteral("device-lookup-searched")));
        QVERIFY(QApplication::focusWidget() && lookup->isAncestorOf(QApplication::focusWidget()));
        // The next phone's IMEI, scanned at once, takes the place of the last one.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("490154203237518"));
        QCOMPARE(lookup->queryField()->text(), QStringLiteral("490154203237518"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(lookup->showsNotFound());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(w.router->depth(), 1);
        QTRY_COMPARE(w.router->location(), QStringLiteral("/dashboard"));
    }

    void oneEscapeAfterASheetLeaves_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("closed by Escape") << "escape";
        QTest::newRow("closed by its own button") << "button";
        QTest::newRow("closed by its button, the opener gone meanwhile") << "openerGone";
        QTest::newRow("opened with the focus nowhere") << "noFocus";
    }

    // After a sheet over a page closes, however it closes, the keys are the page's again: one
    // Escape goes back.
    void oneEscapeAfterASheetLeaves()
    {
        QFETCH(QString, closing);
        Window w;
        KivoPage *page = openPage(w, QStringLiteral("transactions"), QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QVERIFY(QTest::qWaitForWindowActive(&w.widget));
        QVERIFY(KivoMotion::of(page).d(250) > 0);
        // A button of the page opens the sheet, the way a screen's action does.
        auto *opener = new QPushButton(QStringLiteral("Open"), page->body());
        opener->show();
        QPointer<KivoSheetContent> sheet;
        QObject::connect(opener, &QPushButton::clicked, page, [&sheet, opener, closing] {
            sheet = new KivoSheetContent(opener);
            auto *done = sheet->makeButton(QStringLiteral("Done"), true, QStringLiteral("sheetDone"));
            QObject::connect(done, &QPushButton::clicked, sheet, [&sheet, opener, closing] {
                if (closing == QLatin1String("openerGone"))
                    opener->hide();
                sheet->accept();
            });
            sheet->body()->addWidget(done);
            sheet->open();
        });
        if (closing == QLatin1String("noFocus")) {
            QApplication::focusWidget()->clearFocus();
            opener->click();
        } else {
            opener->setFocus();
            QTest::keyClick(opener, Qt::Key_Space);
        }
        QTRY_VERIFY(sheet && KivoBottomSheet::current(page) && KivoBottomSheet::current(page)->progress() == 1.0);
        QTRY_VERIFY(KivoBottomSheet::of(QApplication::focusWidget()));
        if (closing == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::keyClick(sheet->findChild<QPushButton *>(QStringLiteral("sheetDone")), Qt::Key_Space);
        QTRY_VERIFY(!sheet);
        QTRY_VERIFY(!KivoBottomSheet::current(page));
        QCOMPARE(w.router->depth(), 2);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus && page->isAncestorOf(focus), "the focus is back on the page");
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_COMPARE(w.router->depth(), 1);
    }

    // Escape on the sale screen leaves nothing: the sale stays where it is, search and cart.
    void escapeKeepsTheSale()
    {
        Window w;
        auto *pos = qobject_cast<PosScreen *>(openPage(w, QStringLiteral("pos"), QSize(800, 600)));
        QVERIFY2(pos, "the sale screen opens, and is a KivoPage");
        QTRY_VERIFY(pos->findChild<QWidget *>(QStringLiteral("back"))->isVisible());
        auto *edit = pos->findChild<QLineEdit *>(QStringLiteral("searchField"));
        QVERIFY(QTest::qWaitForWindowActive(&w.widget));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("tea"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClick(pos, Qt::Key_Escape);
        QVERIFY(waitAtRest(&w.widget));
        QCOMPARE(w.router->depth(), 2);
        QCOMPARE(w.router->currentScreen(), pos);
        QCOMPARE(edit->text(), QStringLiteral("tea"));
    }

    void returnInTheSearchPressesNothing_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("search");
        QTest::newRow("the service catalogue") << "services"
                                               << "searchServices";
        QTest::newRow("the transactions") << "transactions"
                                          << "receiptSearch";
        QTest::newRow("the sale screen, its cart open") << "pos"
                                                        << "searchField";
    }

    // Return in a page's search (where a scanner ends each code) stays in the search: it
    // opens no page and no sheet (the catalogue's "Add service" is not the search's action).
    void returnInTheSearchPressesNothing()
    {
        QFETCH(QString, screen);
        QFETCH(QString, search);
        if (screen == QLatin1String("transactions")) {
            // A sale in the ledger: the search shows while there is one.
            LocalSalesCompanion sale;
            sale.id = QStringLiteral("sale-1");
            sale.storeId = store();
            sale.subtotal = 1500;
            sale.grandTotal = 1500;
            sale.syncStatus = QStringLiteral("pending_create");
            sale.recordedAt = QDateTime::currentDateTime();
            m_env->db->sales().recordLocalSale({}, sale);
        }
        if (screen == QLatin1String("pos")) {
            // A product to put in the cart: "Complete Sale" shows under the search.
            LocalProductsCompanion product;
            product.id = QStringLiteral("p-1");
            product.storeId = store();
            product.customName = std::optional<QString>(QStringLiteral("Tea"));
            product.costPrice = 250;
            product.sellingPrice = 500;
            product.quantity = 5;
            product.syncStatus = QStringLiteral("synced");
            m_env->db->stockLedger().insertProduct(product);
        }
        Window w;
        KivoPage *page = openPage(w, screen, QSize(800, 600));
        QVERIFY2(page, "the screen opens, and is a KivoPage");
        QLineEdit *edit = nullptr;
        if (auto *field = page->findChild<KivoTextField *>(search))
            edit = field->lineEdit();
        else
            edit = page->findChild<QLineEdit *>(search);
        QVERIFY(edit);
        if (auto *pos = qobject_cast<PosScreen *>(page)) {
            QTRY_COMPARE(pos->catalogue().tileCount(), 1);
            pos->onTileTapped(0);
            QTRY_VERIFY(page->findChild<QPushButton *>(QStringLiteral("completeSale"))->isVisible());
        }
        QTRY_VERIFY(edit->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&w.widget));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("4821"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitAtRest(&w.widget));
        QCOMPARE(w.router->depth(), 2);
        QCOMPARE(w.router->currentScreen(), page);
        QVERIFY(!KivoBottomSheet::current(&w.widget));
        QCOMPARE(edit->text(), QStringLiteral("4821"));
        if (auto *pos = qobject_cast<PosScreen *>(page)) {
            QVERIFY(!pos->completingSale());
            QCOMPARE(pos->cart().lineCount(), 1);
        }
    }

    void aSaleHandsItsFiguresToTheAfterSaleScreen_data()
    {
        QTest::addColumn<int>("taps");
        QTest::addColumn<QString>("customer");
        QTest::newRow("two pieces, no customer") << 2 << "";
        QTest::newRow("three pieces for a named customer") << 3 << "Awa Ndiaye";
    }

    // The sale screen's "Complete Sale" opens the after-sale screen through the navigator with
    // the sale's own route value: the screen shows the figures the checkout recorded, as they
    // were recorded.
    void aSaleHandsItsFiguresToTheAfterSaleScreen()
    {
        QFETCH(int, taps);
        QFETCH(QString, customer);
        LocalProductsCompanion product;
        product.id = QStringLiteral("p-1");
        product.storeId = store();
        product.customName = std::optional<QString>(QStringLiteral("Tea"));
        product.costPrice = 250;
        product.sellingPrice = 500;
        product.quantity = 5;
        product.syncStatus = QStringLiteral("synced");
        m_env->db->stockLedger().insertProduct(product);
        Window w;
        auto *pos = qobject_cast<PosScreen *>(openPage(w, QStringLiteral("pos"), QSize(1280, 800)));
        QVERIFY(pos);
        QTRY_COMPARE(pos->catalogue().tileCount(), 1);
        for (int i = 0; i < taps; ++i)
            pos->onTileTapped(0);
        QTRY_COMPARE(pos->cart().pieceCount(), qint64(taps));
        if (!customer.isEmpty()) {
            auto *customerButton = pos->findChild<QPushButton *>(QStringLiteral("customerButton"));
            QTRY_VERIFY(customerButton && customerButton->isVisible());
            QTest::mouseClick(customerButton, Qt::LeftButton);
            QWidget *sheet = nullptr;
            QTRY_VERIFY((sheet = pos->openSheet()) && sheet->isVisible());
            auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("customerField"));
            QVERIFY(field);
            field->setText(customer);
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("customerDone")), Qt::LeftButton);
            QTRY_VERIFY(!pos->openSheet());
            QCOMPARE(pos->cart().customerName(), std::optional<QString>(customer));
        }
        QSignalSpy completed(pos, &PosScreen::saleCompleted);
        auto *complete = pos->findChild<QPushButton *>(QStringLiteral("completeSale"));
        QTRY_VERIFY(complete && complete->isVisible());
        QTest::mouseClick(complete, Qt::LeftButton);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = pos->openSheet()) && sheet->isVisible());
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("method_cash")), Qt::LeftButton);
        QTRY_COMPARE(completed.size(), 1);
        QTRY_COMPARE(w.router->location(), QStringLiteral("/sale-completed"));
        auto *done = qobject_cast<SaleCompletedScreen *>(w.router->currentScreen());
        QVERIFY(done);

        const auto sold = completed.first().first().value<SaleCompletedRoute>();
        const auto recorded = m_env->db->sales().getSale(sold.saleId);
        QVERIFY(recorded);
        QCOMPARE(done->inputs(), sold);
        QCOMPARE(done->inputs().saleId, recorded->id);
        QCOMPARE(done->inputs().totalAmount, recorded->grandTotal);
        QCOMPARE(done->inputs().totalAmount, qint64(500 * taps));
        QCOMPARE(done->inputs().itemCount, qint64(taps));
        QVERIFY(qAbs(done->inputs().timestamp.msecsTo(recorded->recordedAt)) < 1000);
        QCOMPARE(done->inputs().customerName,
                 customer.isEmpty() ? std::optional<QString>() : std::optional<QString>(customer));
    }

    void coveringScreensAreBarePages_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QColor>("background");
        QTest::newRow("maintenance") << "maintenance" << QColor(0x0A, 0x0A, 0x0F);
        QTest::newRow("a failed start") << "fatal" << QColor::fromRgba(KivoColors::navy);
    }

    // The screens shown in place of the whole application are bare pages whose body fills
    // them, on their own dark colour (not the page's background), at any width.
    void coveringScreensAreBarePages()
    {
        QFETCH(QString, screen);
        QFETCH(QColor, background);
        MaintenanceCubit maintenance;
        std::unique_ptr<QWidget> shown;
        if (screen == QLatin1String("maintenance")) {
            auto *m = new MaintenanceScreen(&maintenance, false, m_env->backend->baseUrl());
            shown.reset(m);
        } else {
            shown.reset(new FatalStartupScreen([] {}));
        }
        auto *page = qobject_cast<KivoPage *>(shown.get());
        QVERIFY2(page, shown->metaObject()->className());
        QVERIFY(!page->appBar());
        for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
            shown->resize(size);
            shown->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
            QTRY_COMPARE(page->body()->geometry(), page->rect());
            // A corner away from the accent line along the top.
            const QImage picture = shown->grab().toImage();
            QCOMPARE(QColor(picture.pixel(1, picture.height() - 2)), background);
        }
        if (auto *m = qobject_cast<MaintenanceScreen *>(shown.get()))
            QTRY_VERIFY(!m->isChecking());
    }
};

KIVO_TEST_MAIN(TestScreenPages)
#include "tst_screen_pages.moc"
