// The whole application as a shop owner meets it: the real root window built by the start-up
// sequence, animations on, against kivo-backend on 127.0.0.1, driven with the keyboard and the
// pointer. The steps run in order on one window and one backend; each saves a picture of the
// screen in the build folder (journeys/). Later screens add their steps here.
#include "account_store.h"
#include "app/app_services.h"
#include "app/bootstrap.h"
#include "app/di/service_locator.h"
#include "app/kivo_app.h"
#include "app/root_providers.h"
#include "app/routes/app_routes.h"
#include "app/routes/route_guards.h"
#include "app/screens/app_screens.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/storage/hive_cache.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/initial_sync_service.h"
#include "core/utils/currency.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/ai/presentation/screens/ai_advisor_screen.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/screens/email_screen.h"
#include "features/auth/presentation/screens/login_pin_screen.h"
#include "features/auth/presentation/screens/login_screen.h"
#include "features/auth/presentation/screens/name_screen.h"
#include "features/auth/presentation/screens/otp_screen.h"
#include "features/auth/presentation/screens/reset_pin_screen.h"
#include "features/auth/presentation/screens/sales_email_screen.h"
#include "features/auth/presentation/screens/sales_new_pin_screen.h"
#include "features/auth/presentation/screens/sales_pin_screen.h"
#include "features/auth/presentation/screens/signup_phone_screen.h"
#include "features/auth/presentation/screens/signup_pin_screen.h"
#include "features/auth/presentation/screens/signup_profile_screen.h"
#include "features/auth/presentation/screens/store_type_screen.h"
#include "features/auth/presentation/screens/welcome_screen.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/presentation/quantity_sheet.h"
#include "features/catalogue/presentation/screens/add_product_screen.h"
#include "features/catalogue/presentation/screens/inventory_screen.h"
#include "features/catalogue/presentation/screens/product_detail_screen.h"
#include "features/catalogue/presentation/screens/stale_stock_screen.h"
#include "features/catalogue/presentation/screens/stock_advisory_screen.h"
#include "features/catalogue/presentation/screens/stock_history_screens.h"
#include "features/catalogue/presentation/screens/store_valuation_screen.h"
#include "features/catalogue/presentation/widgets/product_detail_sheets.h"
#include "features/catalogue/presentation/widgets/product_list_view.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/screens/category_editor_screen.h"
#include "features/categories/presentation/screens/category_manager_screen.h"
#include "features/categories/presentation/screens/in_app_camera_screen.h"
#include "features/categories/presentation/widgets/category_intake_section.h"
#include "features/categories/presentation/widgets/category_picker_sheet.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"
#include "features/change_iou/presentation/screens/issue_change_iou_screen.h"
#include "features/change_iou/presentation/screens/pending_change_ious_screen.h"
#include "features/change_iou/presentation/screens/redeem_change_iou_screen.h"
#include "features/customers/presentation/screens/customer_list_model.h"
#include "features/customers/presentation/screens/customer_profile_screen.h"
#include "features/customers/presentation/screens/customers_list_screen.h"
#include "features/customers/presentation/screens/outstanding_credits_screen.h"
#include "features/customers/presentation/screens/record_credit_payment_screen.h"
#include "features/customers/presentation/screens/record_credit_screen.h"
#include "features/dashboard/data/store_repository.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/dashboard/presentation/screens/dashboard_screen.h"
#include "features/dashboard/presentation/screens/salesperson_dashboard_screen.h"
#include "features/dashboard/presentation/widgets/dashboard_body.h"
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"
#include "features/dashboard/presentation/widgets/home_menu.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/screens/passport_lookup_screen.h"
#include "features/devices/presentation/screens/swap_screen.h"
#include "features/employees/presentation/screens/employees_screen.h"
#include "features/employees/presentation/widgets/team_widgets.h"
#include "features/expenses/presentation/screens/expenses_screen.h"
#include "features/gamification/presentation/screens/gamification_screen.h"
#include "features/import/presentation/screens/import_products_screen.h"
#include "features/invoices/presentation/invoice_widgets.h"
#include "features/invoices/presentation/screens/create_invoice_screen.h"
#include "features/invoices/presentation/screens/invoice_detail_screen.h"
#include "features/invoices/presentation/screens/invoice_payment_details_screen.h"
#include "features/invoices/presentation/screens/invoices_screen.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "features/notifications/presentation/screens/notifications_screen.h"
#include "features/pos/services/pdf_share.h"
#include "features/reports/presentation/screens/analytics_screen.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/pos_catalogue_model.h"
#include "features/sales/presentation/pos_sheets.h"
#include "features/sales/presentation/screens/agent_orders_screen.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/sales/presentation/screens/sale_completed_screen.h"
#include "features/sales/presentation/screens/transactions_screen.h"
#include "features/sales/presentation/transactions_list.h"
#include "features/sales/presentation/transactions_sheets.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/add_service_screen.h"
#include "features/services/presentation/screens/commissions_screen.h"
#include "features/services/presentation/screens/job_detail_screen.h"
#include "features/services/presentation/screens/jobs_screen.h"
#include "features/services/presentation/screens/services_screen.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/presentation/screens/account_screens.h"
#include "features/settings/presentation/screens/export_data_screen.h"
#include "features/settings/presentation/screens/receipt_template_screen.h"
#include "features/settings/presentation/screens/settings_screen.h"
#include "features/settings/presentation/screens/store_settings_screen.h"
#include "features/settings/presentation/widgets/currency_picker_sheet.h"
#include "features/settings/presentation/widgets/receipt_preview.h"
#include "features/settings/presentation/widgets/settings_rows.h"
#include "features/settings/presentation/widgets/settings_sync.h"
#include "features/voice_intake/presentation/screens/voice_intake_screen.h"
#include "routes/notification_routes.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/card_rows.h"
#include "support/fake_cameras.h"
#include "support/home_routes.h"
#include "support/layout_checks.h"
#include "support/missing_glyphs.h"
#include "support/settle.h"
#include "support/test_main.h"
#include "support/visible_texts.h"
#include "sync_store.h"

#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const QString kOwnerPhone = QStringLiteral("+237650112233");
// The same number as kOwnerPhone in the way it is typed into the fields: no country prefix, and
// spaces between the groups. The backend is asked for its verification codes under the full form,
// so the two constants have to change together.
const QString kTypedPhone = QStringLiteral("650 11 22 33");
// The PIN chosen at sign-up. It opens the account until step 4 replaces it; from then on the steps
// that sign the owner in, or prove the current PIN, type kNewPin.
const QString kFirstPin = QStringLiteral("1357");
const QString kNewPin = QStringLiteral("2468");

// Where the pictures of the steps go: KIVO_SCREENSHOT_DIR when set, else journeys/ in the
// build folder.
QString screenshotDir()
{
    const QString set = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
    const QString dir =
        !set.isEmpty() ? set : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../journeys"));
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so
    // each call may run it. The default path goes through "..", and the absolute form returned is
    // what the PDF steps hand to another process.
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Each key to the widget that holds the focus when it is typed, as a keyboard does.
void typeKeys(const QString &text)
{
    for (const QChar c : text) {
        // The focus is looked up again for each character because a key may move it. A page that
        // passes the focus from one box to the next therefore gets its digits spread over the
        // boxes, which a pointer fetched once before the loop would miss.
        QWidget *target = QApplication::focusWidget();
        // Without a focused widget the rest of the text is dropped and nothing fails here. The
        // steps therefore set the focus, or wait for it, before they type; otherwise the fault
        // would show up later as a field with too few characters.
        if (!target)
            return;
        // toLatin1() gives 0 for a character outside Latin-1, so this helper suits digits and
        // plain Latin text.
        QTest::keyClick(target, c.toLatin1());
    }
}

void click(QWidget *w)
{
    // Presses and releases in the middle of the widget, in the widget's own coordinates. The
    // events go straight to w, whatever lies over it on the screen, so a step that cares whether a
    // person could reach the control checks its visibility first. w must not be null, since its
    // rectangle is read.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Empties the application's keyring entries: a device on which nobody signed in yet, and
// nothing left behind for the other tests that share the keyring.
QCoro::Task<> clearKeyring(bool *done)
{
    // The service lives in the coroutine's frame and so outlasts the co_await. The flag is written
    // after clearAll() has finished; if that throws, the flag stays false and the caller sees a
    // timeout.
    SecureStorageService keyring;
    co_await keyring.clearAll();
    *done = true;
}

bool freshKeyring()
{
    // Turns the asynchronous clearing into a yes or no: the coroutine starts detached, the event
    // loop runs until it sets the flag, and false means that the keyring did not finish within 20
    // seconds.
    bool done = false;
    Guarded::startDetached(clearKeyring(&done));
    return QTest::qWaitFor([&] { return done; }, 20000);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and the steps lean on it: each one
// finds the account, the database and the backend as the steps before left them. The restock step
// looks for the soap that the inventory step added, and the customers step for the credit recorded
// earlier. Moving, skipping or adding a step changes the counts that later ones compare, so a step
// puts back what it changes or the later figures are adapted.
class TestJourneys : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Made inside the buildRoot hook while the start-up runs, so it is null until initTestCase()
    // gets there. The order of the members matters at the end: they are destroyed backwards, first
    // the bootstrap, then the providers, then the backend they talk to.
    std::unique_ptr<RootProviders> m_providers;
    // Kept for the whole run because the window is taken from it in initTestCase() and the objects
    // the start-up made have to outlive the steps.
    std::unique_ptr<Bootstrap> m_boot;
    // A QPointer turns null by itself when the window is deleted, so init() can test it before
    // use.
    QPointer<KivoApp> m_window;
    // One running number shared by shot() and picture(), so that no two pictures of a run get the
    // same one and the numbers follow the order of the steps.
    int m_shots = 0;
    // The salesperson invited in step 7 and the PIN she chose.
    QString m_salespersonPin;

    AppRouter *router() const { return m_window->router(); }
    QString location() const { return router()->location(); }
    // Finds a T anywhere in the window, on top or not, visible or not. Callers that need it on
    // show also test isVisible(); shown() below does that and looks at the router's top screen
    // alone.
    template <class T> T *screen() const { return m_window->findChild<T *>(); }
    // The screen on top, of type T, once it is there and shown.
    template <class T> T *shown() const
    {
        // The cast gives null when another kind of screen is on top, even if a T still exists
        // further down. Polled inside QTRY_VERIFY, this waits out a navigation; it must be asked
        // again afterwards, because the pointer is only as good as the screen it names.
        T *s = qobject_cast<T *>(router()->currentScreen());
        return s && s->isVisible() ? s : nullptr;
    }

    // The current store, once the store holder knows it (after a sign-in it loads the stores
    // again); none after 15 s.
    std::optional<StoreModel> knownStore() const
    {
        [[maybe_unused]] const bool known =
            QTest::qWaitFor([this] { return m_providers->store().state().currentStore().has_value(); }, 15000);
        // The state is read again after the wait, and the wait's own verdict is dropped: a caller
        // judges the optional it gets. The result is a copy, so it does not follow later changes
        // of the store such as a new currency.
        return m_providers->store().state().currentStore();
    }
    // Without a store this gives the id of a default StoreModel. The callers test it for being
    // empty before they build a path or a query from it, because a wrong id there would only show
    // as a long timeout.
    QString knownStoreId() const { return knownStore().value_or(StoreModel{}).id; }

    bool shot(const QString &name)
    {
        // The entrances and page changes end first: the picture shows the screen at rest.
        [[maybe_unused]] const bool atRest = waitAtRest(m_window.data(), 700);
        // The counter goes up first and is padded to two digits, so the first picture, named
        // "welcome", becomes "01-welcome.png". From 100 on the number takes three digits.
        const QString file =
            QDir(screenshotDir())
                .filePath(QStringLiteral("%1-%2.png").arg(++m_shots, 2, 10, QLatin1Char('0')).arg(name));
        // True means that the picture file was written. It says nothing about what the picture
        // shows, so a step checks texts and states separately.
        return m_window->grab().save(file);
    }

    // A picture of the window once nothing on it moves (a spinner that never stops is taken as
    // it is after `restMs`).
    bool picture(const QString &name, int restMs = 700)
    {
        // The result of the wait is dropped on purpose: a window that still moves after restMs is
        // pictured as it is, and the step does not fail for it.
        [[maybe_unused]] const bool atRest = waitAtRest(m_window.data(), restMs);
        const QString file =
            QDir(screenshotDir())
                .filePath(QStringLiteral("%1-%2.png").arg(++m_shots, 2, 10, QLatin1Char('0')).arg(name));
        return m_window->grab().save(file);
    }

    // Every location of the application, its ":name" parts given a made-up value.
    QStringList everyLocation() const
    {
        // Replaces the parts of a pattern that begin with a colon: "/a/:id/b" becomes "/a/x1/b".
        // The screens opened this way have to cope with an id that nothing in the shop's data
        // carries, so the walks also cover their "not found" looks.
        auto concrete = [](const QString &pattern) {
            QStringList parts = pattern.split(QLatin1Char('/'));
            for (QString &part : parts)
                if (part.startsWith(QLatin1Char(':')))
                    part = QStringLiteral("x1");
            return parts.join(QLatin1Char('/'));
        };
        QStringList out;
        // Goes one level down: a parent is listed first, then each child as the parent's pattern,
        // a slash and the child's own pattern. Children of children are not visited, so a deeper
        // route table would need a recursive walk here.
        for (const RouteDef &def : router()->routes()) {
            out << concrete(def.pattern);
            for (const RouteDef &child : def.children)
                out << concrete(def.pattern + QLatin1Char('/') + child.pattern);
        }
        // The splash decides the start over again: not a place to walk to.
        out.removeAll(QStringLiteral("/"));
        return out;
    }

    void closeOverlays()
    {
        // Dismisses sheets until none is left. The wait asks for the current sheet to change
        // rather than to be null, because another sheet may lie beneath; it becomes the next
        // round's. Without the wait the loop would dismiss the same sheet again while it is still
        // closing.
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
    }

    // Types the number on the login page and presses Continue.
    static void sendPhone(LoginPhoneScreen *login, const QString &typed)
    {
        login->phoneField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        // The whole content is selected so that the typed number replaces what an earlier attempt
        // left. In the sign-up step the second call follows the refused "12345", which would
        // otherwise stand in front of the real number.
        login->phoneField()->lineEdit()->selectAll();
        QTest::keyClicks(login->phoneField()->lineEdit(), typed);
        click(login->continueButton());
    }

private slots:
    void initTestCase()
    {
        // The order of the set-up matters. The keyring is emptied before the start-up can read a
        // session from it, and the two environment variables are set before Bootstrap runs, so
        // that the application begins signed out and talks to this run's backend.
        ensureTestKeyring();
        // Stops at once when animations are off. The steps wait for page changes and sheets to
        // come to rest, and with animations off those waits would pass without having tested
        // anything.
        QVERIFY(KivoMotion::of(nullptr).enabled());
        // The pictures of an earlier run go.
        QDir shots(screenshotDir());
        // Pictures and PDF files both go, so what lies in the folder after a run was written by
        // that run.
        for (const QString &old : shots.entryList({QStringLiteral("*.png"), QStringLiteral("*.pdf")}, QDir::Files))
            shots.remove(old);
        QVERIFY(freshKeyring());
        m_backend = std::make_unique<BackendFixture>();
        qputenv("KIVO_API_BASE_URL", m_backend->baseUrl().toUtf8());
        // The connectivity probes stay on this machine.
        qputenv("KIVO_PROBE_HOSTS", "127.0.0.1");
        // The start-up keeps its default hooks except for the one that builds the root. The test
        // has to own the providers, because the steps reach through them to the store, the sign-in
        // and the language behind the window.
        Bootstrap::Hooks hooks = Bootstrap::defaultHooks();
        // Runs during run() below. The providers are made right before the window that uses them,
        // and they stay with the test after the hook returns.
        hooks.buildRoot = [this]() -> QWidget * {
            m_providers = std::make_unique<RootProviders>();
            return Bootstrap::buildRootWindow(*m_providers);
        };
        m_boot = std::make_unique<Bootstrap>(hooks);
        // Anything but Started ends the whole suite here, since a failure in initTestCase() keeps
        // QtTest from running the steps.
        QCOMPARE(m_boot->run(), Bootstrap::Outcome::Started);
        m_window = qobject_cast<KivoApp *>(m_boot->window());
        QVERIFY(m_window);
        // The test platform's screen is smaller than the window's usual size: the
        // window opens cut to it and filling it, every edge on the screen.
        const QRect screen = m_window->screen()->availableGeometry();
        QVERIFY(m_window->isMaximized());
        // Fails with both rectangles in the message, because a bare "false" would not tell which
        // edge lies outside the screen.
        QVERIFY2(screen.contains(m_window->geometry()),
                 qPrintable(QStringLiteral("window %1 on screen %2")
                                .arg(QDebug::toString(m_window->geometry()), QDebug::toString(screen))));
        // The journeys are walked in the usual desktop window, as on a wider screen.
        m_window->setWindowState(Qt::WindowNoState);
        // The size takes hold because the maximised state was cleared just before. Steps that need
        // another height resize the window themselves and do not rely on the one before.
        m_window->resize(1280, 800);
        m_window->show();
        m_window->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // typeKeys() depends on it, so the first step must not begin before this.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    // Each step starts as a person's would, with the shop's window the active one: a dialog
    // closed at the end of a step leaves no window active on the offscreen platform.
    void init()
    {
        // QtTest calls this before each step and before each row of a data-driven one. A window
        // that is already active is left alone, which saves the wait.
        if (m_window && !m_window->isActiveWindow()) {
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window));
        }
    }

    void cleanupTestCase()
    {
        setDocumentOutput(nullptr);
        // The window goes before the drain, so that no screen is left to start a request once
        // kivoDrainRequests() has run. The keyring is emptied after that, when nothing of the
        // session can write to it again.
        delete m_window;
        kivoDrainRequests();
        QVERIFY(freshKeyring());
        qunsetenv("KIVO_API_BASE_URL");
        qunsetenv("KIVO_PROBE_HOSTS");
    }

    // ---- 1. the splash hands over to the welcome screen
    void welcomeAfterTheSplash()
    {
        // 15 seconds instead of the 5 of a plain QTRY, because the start-up is still deciding
        // where to go. The location alone does not prove that the page is on show, so the next
        // check waits for the screen itself.
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/welcome"), 15000);
        QTRY_VERIFY(shown<WelcomeScreen>());
        QVERIFY(shot(QStringLiteral("welcome")));
    }

    // ---- 2. a new owner signs up, from an unknown number on the login to the home page
    void newOwnerSignsUp()
    {
        // Walks the sign-up page by page. Each page is waited for with shown() before its fields
        // are touched, since the location, the transition and the focus settle at their own pace.
        auto *welcome = shown<WelcomeScreen>();
        QVERIFY(welcome);
        click(welcome->loginButton());
        QTRY_VERIFY(shown<LoginPhoneScreen>());
        auto *login = shown<LoginPhoneScreen>();
        // Too short a number is said, not sent.
        sendPhone(login, QStringLiteral("12345"));
        // Compared without a wait: "12345" has five digits where nine are needed, and the refusal
        // is there as soon as the button was pressed. A QTRY here would also accept a message that
        // came back from the server.
        QCOMPARE(login->errorMessage(), QStringLiteral("Check the number. A Cameroon number has 9 digits after +237."));
        QVERIFY(shot(QStringLiteral("login-number-too-short")));
        // The number has no account yet: the sign-up is offered.
        sendPhone(login, kTypedPhone);
        // This answer depends on the backend, hence the wait. The earlier message is still in the
        // field when the request starts, so the text has to be polled until it changes.
        QTRY_COMPARE(login->errorMessage(), QStringLiteral("No account found. Sign up?"));
        QTRY_VERIFY(login->createAccountLink()->isVisible());
        QVERIFY(shot(QStringLiteral("login-no-account")));
        login->createAccountLink()->click();

        QTRY_VERIFY(shown<SignupPhoneScreen>());
        auto *phone = shown<SignupPhoneScreen>();
        phone->phoneField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(phone->phoneField()->lineEdit(), kTypedPhone);
        QVERIFY(shot(QStringLiteral("signup-phone")));
        click(phone->continueButton());

        // The code kivo-backend printed in development mode.
        QTRY_VERIFY(shown<OtpScreen>());
        auto *otp = shown<OtpScreen>();
        // The id arrives with the backend's reply to the code request. Asking the backend for the
        // code before that could find none made yet.
        QTRY_VERIFY(otp->verificationId().has_value());
        const auto code = m_backend->verificationCode(kOwnerPhone);
        QVERIFY(code);
        // typeKeys() sends to whatever has the focus, so the digits would be lost, or land
        // elsewhere, if the first box did not hold it yet.
        QTRY_VERIFY(QApplication::focusWidget() == otp->box(0));
        QVERIFY(shot(QStringLiteral("signup-code")));
        typeKeys(*code);

        QTRY_VERIFY(shown<CreatePinScreen>());
        auto *pin = shown<CreatePinScreen>();
        // The same rule as for the code boxes: the digits go to the focused widget, and the page
        // takes a moment to give the focus to its numpad.
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        typeKeys(kFirstPin);
        // The fourth digit moves the page on by itself; no button is pressed. Waiting for the new
        // title keeps the digits of the second entry from being typed into the first one.
        QTRY_COMPARE(pin->title(), QStringLiteral("Confirm your PIN"));
        QVERIFY(shot(QStringLiteral("signup-pin-confirm")));
        typeKeys(kFirstPin);

        QTRY_VERIFY(shown<NameScreen>());
        auto *name = shown<NameScreen>();
        // Next without a name says why.
        click(name->nextButton());
        // An empty name is refused on the page itself, so the message is compared at once. The
        // same field then takes the valid name, which shows that the refusal does not block it.
        QCOMPARE(name->nameField()->errorText(), QStringLiteral("Enter your full name (at least 2 letters)."));
        QTest::keyClicks(name->nameField()->lineEdit(), QStringLiteral("Awa Ngono"));
        QVERIFY(shot(QStringLiteral("signup-name")));
        click(name->nextButton());

        QTRY_VERIFY(shown<EmailScreen>());
        auto *email = shown<EmailScreen>();
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("awa@boutique.cm"));
        QVERIFY(shot(QStringLiteral("signup-email")));
        click(email->nextButton());

        QTRY_VERIFY(shown<StoreTypeScreen>());
        auto *type = shown<StoreTypeScreen>();
        click(type->tile(QStringLiteral("grocery")));
        // The choice is waited for before Next is pressed, because pressing it with no kind of
        // store chosen would test something else.
        QTRY_COMPARE(type->selectedCategory().value_or(QString()), QStringLiteral("grocery"));
        QVERIFY(shot(QStringLiteral("signup-store-type")));
        click(type->nextButton());

        QTRY_VERIFY(shown<StoreDetailScreen>());
        auto *detail = shown<StoreDetailScreen>();
        QTest::keyClicks(detail->storeNameField()->lineEdit(), QStringLiteral("Épicerie du Lac"));
        QTest::keyClicks(detail->cityField()->lineEdit(), QStringLiteral("Douala"));
        QVERIFY(shot(QStringLiteral("signup-store-details")));
        click(detail->createButton());

        // Creating the account and its store, and opening the home page, happen behind this one
        // wait, hence the longer limit.
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/dashboard"), 15000);
        // The home page can be on show before the store holder has read the store, so the name is
        // compared only once there is one; dereferencing the empty optional would be undefined.
        QTRY_VERIFY(m_providers->store().state().currentStore().has_value());
        QCOMPARE(m_providers->store().state().currentStore()->name, QStringLiteral("Épicerie du Lac"));
        QVERIFY(shot(QStringLiteral("owner-home")));
    }

    // ---- 3. signed out, the owner signs in again with the phone and the PIN
    void ownerSignsOutAndInAgain()
    {
        // From the settings, "Log Out" asks first; the database stays as it was.
        auto db = sl().get<AppDatabase>();
        // Taken before the sign-out and compared after it: signing out must neither drop nor add
        // anything in the upload queue, or changes made offline would be lost with the session.
        const SyncHealth before = db->syncQueue().syncHealth();
        router()->go(QStringLiteral("/settings"));
        QTRY_COMPARE(location(), QStringLiteral("/settings"));
        OwnerSettingsScreen *settings = nullptr;
        // The search is part of the polled expression, so the pointer is set again at each try and
        // ends up on the screen that exists when the wait succeeds. Other steps use the same form
        // for screens, sheets and dialogs.
        QTRY_VERIFY((settings = m_window->findChild<OwnerSettingsScreen *>()) && settings->isVisible());
        QVERIFY(shot(QStringLiteral("owner-settings")));
        auto *logOut = settings->findChild<QPushButton *>(QStringLiteral("logOutButton"));
        QVERIFY(logOut);
        // The button lies in a scrolled column and may be outside the visible part. The scroll
        // area is optional here: if the page shows none, the button is used where it is.
        if (auto *scroll = settings->findChild<QScrollArea *>(QStringLiteral("settingsColumn")))
            scroll->ensureWidgetVisible(logOut);
        QTRY_VERIFY(logOut->isVisible());
        // Looked up afresh instead of using logOut, since the wait above ran the event loop and
        // the page may have built its rows again meanwhile.
        click(settings->findChild<QPushButton *>(QStringLiteral("logOutButton")));
        LogOutSheet *confirm = nullptr;
        QTRY_VERIFY((confirm = m_window->findChild<LogOutSheet *>()) && confirm->isVisible());
        QVERIFY(shot(QStringLiteral("log-out-question")));
        click(confirm->logOutButton());
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/welcome"), 15000);
        // Read from the same database object after the sign-out, so the comparison sees the stored
        // queue and not a cached copy of before.
        QCOMPARE(db->syncQueue().syncHealth(), before);
        QTRY_VERIFY(shown<WelcomeScreen>());
        QVERIFY(shot(QStringLiteral("signed-out")));

        click(shown<WelcomeScreen>()->loginButton());
        QTRY_VERIFY(shown<LoginPhoneScreen>());
        sendPhone(shown<LoginPhoneScreen>(), kTypedPhone);
        QTRY_VERIFY(shown<LoginPinScreen>());
        auto *pin = shown<LoginPinScreen>();
        // The numpad takes the keys only while it has the focus, and both PINs below go to it one
        // after the other.
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        // A wrong PIN first.
        typeKeys(QStringLiteral("0000"));
        // The message has to be there before the right PIN is typed; it shows that the wrong entry
        // has been judged, so that the next four digits start a new one.
        QTRY_COMPARE(pin->message(), QStringLiteral("Wrong PIN. 4 attempts remaining."));
        QVERIFY(shot(QStringLiteral("login-wrong-pin")));
        typeKeys(kFirstPin);
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/dashboard"), 15000);
        QVERIFY(shot(QStringLiteral("signed-in-again")));
    }

    // ---- 4. the owner resets a forgotten PIN with a code and is signed in with the new one
    void ownerResetsTheForgottenPin()
    {
        // Signs out through the sign-in state holder. The way over the settings page and its
        // question was covered by the step before, so this one goes straight to its own subject.
        Guarded::startDetached(m_providers->auth().add(AuthLogoutEvent{}));
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/welcome"), 15000);
        QTRY_VERIFY(shown<WelcomeScreen>());
        click(shown<WelcomeScreen>()->loginButton());
        QTRY_VERIFY(shown<LoginPhoneScreen>());
        sendPhone(shown<LoginPhoneScreen>(), kTypedPhone);
        QTRY_VERIFY(shown<LoginPinScreen>());
        auto *pin = shown<LoginPinScreen>();
        pin->forgotPinLink()->click();

        QTRY_VERIFY(shown<OtpScreen>());
        auto *otp = shown<OtpScreen>();
        // The same screen serves the sign-up and the reset. This and the two checks below tell
        // them apart: a reset shows neither the step bar nor the note about the text message.
        QVERIFY(otp->isResetPin());
        // A reset is no sign-up step.
        QVERIFY(!otp->stepBar());
        QVERIFY(!otp->smsNote()->isVisible());
        // The reset asks for a code of its own; its id has to be there before the backend is asked
        // for the digits.
        QTRY_VERIFY(otp->verificationId().has_value());
        QTRY_VERIFY(QApplication::focusWidget() == otp->box(0));
        QVERIFY(shot(QStringLiteral("reset-code")));
        typeKeys(*m_backend->verificationCode(kOwnerPhone));

        QTRY_VERIFY(shown<ResetPinScreen>());
        auto *reset = shown<ResetPinScreen>();
        QTRY_VERIFY(QApplication::focusWidget() == reset->numpad());
        // A mismatch is said until the next key.
        typeKeys(kNewPin);
        // Waits for the second entry to begin. Without it, the digits typed next could still be
        // counted as part of the first PIN.
        QTRY_VERIFY(reset->isConfirming());
        typeKeys(QStringLiteral("9999"));
        // A mismatch sends the page back to the first entry, which is why the new PIN is typed
        // twice more below and not just once.
        QTRY_VERIFY(!reset->isConfirming());
        QVERIFY(reset->mismatchLabel()->isVisible());
        QVERIFY(shot(QStringLiteral("reset-mismatch")));
        typeKeys(kNewPin);
        QTRY_VERIFY(reset->isConfirming());
        typeKeys(kNewPin);
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/dashboard"), 15000);
        // One request in all: the mismatch was settled on the page and sent nothing. A second hit
        // would mean that an unconfirmed PIN had left the device, or that the reset was sent
        // twice.
        QCOMPARE(m_backend->server().hits(QStringLiteral("/auth/reset-pin")), 1);
        QVERIFY(shot(QStringLiteral("reset-signed-in")));
    }

    // ---- 5. the sale screen, with the backend down: two products, a discount, cash
    void saleWhileTheBackendIsDown()
    {
        // The catalogue is put on the server and pulled while the backend still runs; after that
        // it is stopped, so the sale itself has nothing but the device's own database to work
        // with.
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        // The store's catalogue on the server, pulled into the device as the home page will.
        seedCatalogProducts(m_backend->server(), store->id,
                            {QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                         {QStringLiteral("customName"), QStringLiteral("Riz parfumé 5kg")},
                                         {QStringLiteral("costPrice"), 4000},
                                         {QStringLiteral("sellingPrice"), 5000},
                                         {QStringLiteral("minPrice"), 4500},
                                         {QStringLiteral("quantity"), 20}},
                             QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                         {QStringLiteral("customName"), QStringLiteral("Huile 1L")},
                                         {QStringLiteral("costPrice"), 1000},
                                         {QStringLiteral("sellingPrice"), 1500},
                                         {QStringLiteral("minPrice"), 1200},
                                         {QStringLiteral("quantity"), 12}}});
        // The result is dropped because startDetached() has no one to give it to. Whether the pull
        // worked is shown below, where the sale screen has to offer two tiles.
        Guarded::startDetached(sl().get<InitialSyncService>()->runIfNeeded(store->id, true).then([](bool) {}));

        // From the owner's home, its "Point of Sale" quick action.
        DashboardScreen *home = nullptr;
        // The grid of quick actions may come after the page itself, so both are part of one
        // condition; tileTo() needs the grid.
        QTRY_VERIFY((home = shown<DashboardScreen>()) && home->body()->quickActionsGrid());
        KivoPressable *saleAction = tileTo(home->body()->quickActionsGrid(), QStringLiteral("/pos"));
        QVERIFY(saleAction);
        // A tile can count as visible before its layout has given it a size. At height 0 its
        // centre would not be a place anyone could press.
        QTRY_VERIFY(saleAction->isVisible() && saleAction->height() > 0);
        click(saleAction);
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        PosScreen *pos = nullptr;
        QTRY_VERIFY((pos = screen<PosScreen>()) && pos->isVisible());
        // Two tiles for the two products put on the server above. The limit covers the pull, which
        // was started detached and may still be running.
        QTRY_COMPARE_WITH_TIMEOUT(pos->catalogue().tiles().size(), 2, 15000);
        QVERIFY(shot(QStringLiteral("pos")));

        // The backend goes away; the sale is written all the same.
        m_backend->stop();
        PosCatalogueView *grid = pos->grid();
        // The view gives an invalid rectangle for a row it has not laid out yet, and the clicks
        // below take their position from it. Row 1 is asked for because it is the last to be
        // placed.
        QTRY_VERIFY(grid->model()->rowCount() == 2 && grid->visualRect(grid->model()->index(1, 0)).isValid());
        // Row 0 twice and row 1 once: three pieces on two lines. A second press on the same tile
        // has to raise the quantity of its line and not add another line.
        for (int row : {0, 0, 1}) {
            // The rectangle is read again for each press, since the cart that appears after the
            // first one may change the width left for the grid.
            const QRect tile = grid->visualRect(grid->model()->index(row, 0));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, tile.center());
        }
        // Counts pieces, that is the sum of the quantities, while lineCount() below counts
        // products. Both are checked because either one alone would accept a cart that handles the
        // repeated press wrongly.
        const auto pieces = [pos] {
            qint64 n = 0;
            for (const CartItem &item : pos->cart().items())
                n += item.quantity;
            return n;
        };
        QTRY_COMPARE(pieces(), 3);
        QCOMPARE(pos->cart().lineCount(), 2);
        // Taken from the cart instead of written out, because the order of the tiles is not fixed
        // here: with the rice in row 0 it is 2 × 5,000 + 1,500 = 11,500, with the oil in row 0 it
        // is 2 × 1,500 + 5,000 = 8,000.
        const qint64 subtotal = pos->cart().subtotal();
        QVERIFY(subtotal > 0);

        auto *addDiscount = pos->findChild<QWidget *>(QStringLiteral("addDiscount"));
        QVERIFY(addDiscount && addDiscount->isVisible());
        click(addDiscount);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = pos->openSheet()) && sheet->isVisible());
        auto *value = sheet->findChild<QLineEdit *>(QStringLiteral("discountValue"));
        QVERIFY(value);
        value->setFocus(Qt::MouseFocusReason);
        // 10 is a percentage. It takes the rice from 5,000 to 4,500, exactly its minimum price,
        // and the oil from 1,500 to 1,350, above its 1,200, so neither goes below what the store
        // allows.
        QTest::keyClicks(value, QStringLiteral("10"));
        auto *discount = qobject_cast<DiscountSheet *>(sheet);
        QVERIFY(discount);
        QCOMPARE(discount->value(), 10);
        click(sheet->findChild<QPushButton *>(QStringLiteral("applyDiscount")));
        QTRY_VERIFY(!pos->openSheet());
        // A tenth of the subtotal: 1,150 or 800, depending on which product was pressed twice. The
        // sheet is gone by now, so the amount comes from the cart and not from a preview.
        QCOMPARE(pos->cart().discountAmount(), subtotal / 10);
        QVERIFY(shot(QStringLiteral("pos-cart-discount")));

        click(pos->findChild<QWidget *>(QStringLiteral("completeSale")));
        QTRY_VERIFY((sheet = pos->openSheet()) && sheet->isVisible());
        click(sheet->findChild<QWidget *>(QStringLiteral("method_cash")));

        // The sale goes through to this page with the backend stopped, which is the point of the
        // step: completing it must not wait for the network.
        QTRY_COMPARE(location(), QStringLiteral("/sale-completed"));
        // The sheets are windows of their own: the main window takes the focus back, as the
        // window manager gives it (the offscreen platform does not).
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        SaleCompletedScreen *done = nullptr;
        QTRY_VERIFY((done = screen<SaleCompletedScreen>()) && done->isVisible());
        // The chip turns to offline once an upload has been tried or ruled out, which may take a
        // moment after the page opens.
        QTRY_COMPARE(done->syncChip(), SaleCompletedScreen::SyncChip::offline);
        QVERIFY(shot(QStringLiteral("after-sale-offline")));
        // Makes sure that the backend really was down all along; otherwise the offline chip above
        // would have been proved under the wrong conditions.
        QCOMPARE(m_backend->isRunning(), false);
    }

    // ---- 6. the backend is back: the sale uploads by itself and the chip turns synced
    void theSaleUploadsWhenTheBackendIsBack()
    {
        QVERIFY(m_backend->start());
        // The after-sale page left open by the step before. It has to notice the upload by itself,
        // so nothing is opened or refreshed here.
        auto *done = screen<SaleCompletedScreen>();
        QVERIFY(done);
        // The failed upload is tried again after its back-off (30 s).
        QTRY_COMPARE_WITH_TIMEOUT(done->syncChip(), SaleCompletedScreen::SyncChip::synced, 90000);
        // Exactly one upload of the sale reached the server. Two would mean that the tries made
        // while it was down were sent again on top of the one that worked.
        QCOMPARE(m_backend->server().hits(QStringLiteral("/sales"), "POST"), 1);
        // Called at once, so that sales is the finished list. It is read from the requests the
        // server recorded and shows what was really sent, not what the device believes it sent.
        const auto sales = [&] {
            QList<QJsonObject> out;
            for (const auto &r : m_backend->server().requests())
                if (r.path == QLatin1String("/sales") && r.method == "POST")
                    out << QJsonDocument::fromJson(r.body).object();
            return out;
        }();
        QCOMPARE(sales.size(), 1);
        // The discount given while offline must travel with the sale; without it the server would
        // count the full price.
        QVERIFY(sales.first().value(QStringLiteral("discountAmount")).toInteger() > 0);
        // Two lines, although three pieces were sold: the product pressed twice travels as one
        // line.
        QCOMPARE(sales.first().value(QStringLiteral("items")).toArray().size(), 2);
        QVERIFY(shot(QStringLiteral("after-sale-synced")));
    }

    // ---- 7. the receipt is built and saved as a PDF
    void theReceiptIsSavedAsAPdf()
    {
        // Without the tool the text of the PDF cannot be read, so the step is left out as a whole.
        // The following steps open their own pages and do not depend on it.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        auto *done = screen<SaleCompletedScreen>();
        QVERIFY(done);
        const QString file = QDir(screenshotDir()).filePath(QStringLiteral("receipt.pdf"));
        // Removed first, so that the file found later can only be the one written by the press
        // below.
        QFile::remove(file);
        // The choice and the file name are set before the button is pressed, because the dialog
        // asks for them as soon as the receipt is ready. They hold for the next dialog, so each
        // PDF step sets them again.
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::save);
        PrintShareDialog::setNextFileName(file);
        auto *share = done->findChild<KivoButton *>(QStringLiteral("shareReceipt"));
        QVERIFY(share);
        click(share);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        // The file can exist before its last bytes are written. The end of the sharing is waited
        // for so that pdftotext does not read half a document.
        QTRY_VERIFY(!done->sharingReceipt());
        QProcess text;
        // "-layout" keeps the columns of the page, so a name and its amount stay on one line, and
        // the final "-" sends the text to standard output instead of a file.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        // The whole extracted text goes into the failure message, since a missing name is easiest
        // to explain by what the page says instead.
        QVERIFY2(content.contains(QStringLiteral("Riz parfumé 5kg")), qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("Huile 1L")));
        QVERIFY(content.contains(QStringLiteral("Épicerie du Lac")));
        // The number on the paper must be the one the screen shows, or a customer's receipt could
        // not be matched to its sale.
        QVERIFY(content.contains(done->lastReceiptNumber()));
        QVERIFY(shot(QStringLiteral("after-receipt")));
    }

    // ---- the catalogue: the owner adds a product from the inventory, and it is on sale
    void ownerAddsAProductFromTheInventory()
    {
        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        InventoryScreen *inventory = nullptr;
        QTRY_VERIFY((inventory = screen<InventoryScreen>()) && inventory->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(inventory->page(), InventoryScreen::Page::list, 15000);
        // The number of products is compared before and after. It is taken from a complete list,
        // because rows that load later would otherwise be counted as the product added.
        QTRY_VERIFY(inventory->hasWholeList());
        const qsizetype before = inventory->list().products().size();
        QVERIFY(shot(QStringLiteral("inventory")));

        click(inventory->findChild<QPushButton *>(QStringLiteral("addProductButton")));
        QTRY_COMPARE(location(), QStringLiteral("/add-product"));
        AddProductScreen *form = nullptr;
        QTRY_VERIFY((form = shown<AddProductScreen>()));
        // The four fields are filled in order, each given the focus as a click would. 6,000 is the
        // cost of the whole delivery of 24 pieces, not of one piece; the margin below depends on
        // that.
        for (const auto &[field, text] : {std::pair{form->nameField(), QStringLiteral("Savon 200g")},
                                          std::pair{form->costField(), QStringLiteral("6000")},
                                          std::pair{form->quantityField(), QStringLiteral("24")},
                                          std::pair{form->sellingField(), QStringLiteral("350")}}) {
            field->lineEdit()->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(field->lineEdit(), text);
        }
        QTRY_VERIFY(form->profitCardShown());
        // 6,000 for 24 pieces is 250 each. Sold at 350, that leaves 100, and 100 / 350 = 28.57 %,
        // shown as 28.6 %. A cost read as the price of one piece would give a loss instead.
        QCOMPARE(form->marginText(), QStringLiteral("28.6%"));
        QVERIFY(shot(QStringLiteral("add-product")));
        click(form->saveButton());

        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        QTRY_VERIFY((inventory = screen<InventoryScreen>()) && inventory->isVisible());
        // One more than before, so the saved product was added to the list without a reload asked
        // for by the test.
        QTRY_COMPARE(inventory->list().products().size(), before + 1);
        // The new product comes first in the list. A change of the default order would fail here
        // while the count above still holds.
        QCOMPARE(inventory->list().products().first().customName, std::optional<QString>(QStringLiteral("Savon 200g")));
        QVERIFY(shot(QStringLiteral("inventory-after-add")));
        // The upload follows on its own.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_backend->server().hits(
                QStringLiteral("/stores/%1/products").arg(m_providers->store().state().currentStore()->id), "POST"),
            1, 60000);
    }

    // ---- the team: the owner invites a salesperson from the team screen; she signs in on
    //         another device with the temporary PIN, picks her own and lands on her home
    void ownerInvitesASalespersonWhoSignsInOnAnotherDevice()
    {
        // The current store is read first because both the owner's list and the second device are
        // compared with its id.
        QVERIFY(m_providers->store().state().currentStore().has_value());
        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        // The side bar leads to the team.
        router()->go(QStringLiteral("/pos"));
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        DesktopNavItem *employeesEntry = nullptr;
        // The lambda is called within the macro, so the whole search runs again at each try.
        // Hidden items are passed over, since the window may hold more than one side bar while
        // pages change.
        QTRY_VERIFY([&] {
            for (DesktopNavItem *item : m_window->findChildren<DesktopNavItem *>()) {
                if (item->entry().target == QLatin1String("/employees") && item->isVisible())
                    employeesEntry = item;
            }
            return employeesEntry != nullptr;
        }());
        click(employeesEntry->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/employees"));
        EmployeesScreen *team = nullptr;
        QTRY_VERIFY((team = shown<EmployeesScreen>()));
        // One card, the owner's own. The count is the base for the two cards expected after the
        // invitation.
        QTRY_COMPARE_WITH_TIMEOUT(team->cards().size(), 1, 15000); // the owner
        QVERIFY(shot(QStringLiteral("team")));

        click(team->inviteButton());
        InviteEmployeeSheet *invite = nullptr;
        QTRY_VERIFY((invite = team->inviteSheet()) && invite->isVisible());
        // The sheet gives its name field the focus by itself. typeKeys() relies on that here,
        // while the e-mail field below gets the focus from the test.
        QTRY_VERIFY(invite->nameField()->editorHasFocus());
        typeKeys(QStringLiteral("Brice Manga"));
        invite->emailField()->lineEdit()->setFocus(Qt::TabFocusReason);
        typeKeys(QStringLiteral("brice@boutique.cm"));
        QVERIFY(shot(QStringLiteral("team-invite")));
        click(invite->sendButton());

        // No mail gateway: the amber notice, then the PIN to pass on, copied with a tap.
        KivoSnackBarHost *snacks = KivoSnackBarHost::of(m_window);
        // (after the notice of the step before, which may still be showing)
        QTRY_VERIFY_WITH_TIMEOUT(
            snacks->current() &&
                snacks->current()->message() ==
                    QLatin1String("Employee added but email could not be sent. Share the PIN manually."),
            15000);
        TempPinSheet *pinSheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pinSheet = openTempPinSheet(m_window)) && pinSheet->isVisible(), 15000);
        // The PIN may be shown with spaces between its digits. Without them it must be exactly
        // four digits, and it must equal what the press on the box puts into the clipboard.
        const QString pin = pinSheet->shownPin().remove(QLatin1Char(' '));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}$")).match(pin).hasMatch(), qPrintable(pin));
        QTRY_COMPARE(team->cards().size(), 2);
        QVERIFY(shot(QStringLiteral("team-temp-pin")));
        // Emptied first, so that text copied by something earlier cannot pass for the PIN.
        QGuiApplication::clipboard()->clear();
        click(pinSheet->pinBox());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), pin);
        click(pinSheet->doneButton());
        QTRY_VERIFY(!openTempPinSheet(m_window));
        // The PIN is taken out of the clipboard again, so that a later paste or check does not
        // meet it.
        QGuiApplication::clipboard()->clear();

        // The other device: its own keyring, database and state holders over the same backend,
        // with the application's salesperson screens and route guard.
        SecondDevice device(m_backend->baseUrl());
        device.router->go(QStringLiteral("/welcome"));
        QTRY_VERIFY(device.screen<WelcomeScreen>());
        click(device.screen<WelcomeScreen>()->salespersonLink());
        SalesEmailScreen *email = nullptr;
        QTRY_VERIFY((email = device.screen<SalesEmailScreen>()));
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("brice@boutique.cm"));
        click(email->actionButton());
        // The first press looks the address up and fills in the store; the second press, further
        // down, goes on to the PIN. The same button does both, so the store has to be there before
        // it is pressed again.
        QTRY_VERIFY_WITH_TIMEOUT(email->foundStore().has_value(), 15000);
        QCOMPARE(email->foundStore()->storeName, QStringLiteral("Épicerie du Lac"));
        QVERIFY(device.shot(QStringLiteral("store")));
        click(email->actionButton());
        SalesPinScreen *pinScreen = nullptr;
        QTRY_VERIFY((pinScreen = device.screen<SalesPinScreen>()));
        // The keys are sent to the numpad itself. typeKeys() would follow the application's focus,
        // which may belong to either of the two windows here.
        QTest::keyClicks(pinScreen->numpad(), pin);
        SalesNewPinScreen *own = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((own = device.screen<SalesNewPinScreen>()), 15000);
        // The new PIN has to differ from the temporary one. If the backend happened to draw 2580,
        // the test chooses 2581 instead, so the step does not depend on chance.
        const QString chosen = pin == QLatin1String("2580") ? QStringLiteral("2581") : QStringLiteral("2580");
        QTest::keyClicks(own->numpad(), chosen);
        QTRY_VERIFY(own->isConfirming());
        QTest::keyClicks(own->numpad(), chosen);
        // Kept for the later step in which she signs in on another computer with the PIN she chose
        // herself.
        m_salespersonPin = chosen;
        QTRY_COMPARE_WITH_TIMEOUT(device.router->location(), QStringLiteral("/salesperson"), 15000);
        // She lands in the owner's store: the id on her device is the one read on the owner's at
        // the start.
        QTRY_COMPARE(device.providers.store().state().currentStore().value_or(StoreModel{}).id, storeId);
        QVERIFY(device.shot(QStringLiteral("salesperson-home")));

        // The owner's team now shows her as active.
        team->reload();
        // The first card with her address decides. Until the reloaded list brings it, the search
        // ends with false and the wait goes on. Active and no longer showing the invitation line
        // are checked together, because one without the other would be a half-updated card.
        QTRY_VERIFY([&] {
            for (EmployeeCard *card : team->cards()) {
                if (card->member().email == QStringLiteral("brice@boutique.cm"))
                    return card->member().status == QLatin1String("active") && !card->showsInviteLine();
            }
            return false;
        }());
        QVERIFY(shot(QStringLiteral("team-after-sign-in")));
    }

    // ---- 8. the shop takes on repairs: the owner sets up the service catalogue from the side
    // bar, the services reach the server, and the sale screen offers them
    void ownerSetsUpTheServiceCatalogue()
    {
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        // The store now sells services as well: changed on the server, then on the till, as the
        // store settings do (a store refresh reads the server's type from then on).
        const std::expected<QString, Failure> changed =
            awaitTask(sl().get<StoreRepository>()->updateBusinessType(store->id, QStringLiteral("hybrid")));
        // The change has to be accepted by the server before the till takes it over; *changed
        // below is the type that came back, not the one that was asked for.
        QVERIFY(changed.has_value());
        Guarded::startDetached(m_providers->store().add(UpdateStoreBusinessType{store->id, *changed}));
        QTRY_VERIFY(m_providers->store().state().currentStore()->offersServices());
        router()->go(QStringLiteral("/pos"));
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        // Looked up at each use instead of once, since a change of page can bring another side
        // bar. It gives null while the entry is not on show, which the callers wait out.
        const auto navItem = [this](const QString &target) -> DesktopNavItem * {
            for (DesktopNavItem *item : m_window->findChildren<DesktopNavItem *>())
                if (item->entry().target == target && item->isVisible())
                    return item;
            return nullptr;
        };
        QTRY_VERIFY(navItem(QStringLiteral("/services")));
        click(navItem(QStringLiteral("/services"))->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/services"));
        ServicesScreen *catalogue = nullptr;
        QTRY_VERIFY((catalogue = shown<ServicesScreen>()) && !catalogue->isLoading());
        // The empty look is checked first, so that the two services counted later are known to
        // come from this step.
        QCOMPARE(catalogue->body(), ServicesScreen::Body::empty);
        QVERIFY(shot(QStringLiteral("services-empty")));

        // Two services through the form: a repair with its price and duration, and a
        // diagnosis priced at the moment of sale.
        const auto addService = [this](const QString &name, const QString &price, const QString &minutes) {
            auto *list = shown<ServicesScreen>();
            QVERIFY(list);
            click(list->addButton());
            AddServiceScreen *form = nullptr;
            // The form is used once its page change has ended. While it is still coming in, the
            // focus and the places of the fields can change under the test.
            QTRY_VERIFY((form = shown<AddServiceScreen>()) && !router()->isTransitionRunning());
            QTRY_VERIFY(QApplication::focusWidget() == form->nameField()->lineEdit());
            typeKeys(name);
            form->priceField()->lineEdit()->setFocus(Qt::MouseFocusReason);
            // An empty text types nothing, so the field stays as the form left it; that is how the
            // diagnosis gets no price.
            typeKeys(price);
            form->durationField()->lineEdit()->setFocus(Qt::MouseFocusReason);
            typeKeys(minutes);
            click(form->saveButton());
            QTRY_VERIFY(shown<ServicesScreen>() && !router()->isTransitionRunning());
        };
        addService(QStringLiteral("Screen repair"), QStringLiteral("15000"), QStringLiteral("45"));
        // A failed QVERIFY or QTRY inside a lambda leaves only the lambda. Without this question
        // the step would go on with a form still open and fail again somewhere less clear.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(shot(QStringLiteral("services-saved")));
        // No price is typed, so the service is priced at the moment of sale. The catalogue shows
        // it as "Price on request", and the repair job later asks for an amount because of it.
        addService(QStringLiteral("Diagnosis"), QString(), QStringLiteral("20"));
        if (QTest::currentTestFailed())
            return;

        // The sync worker takes both to the server ...
        const auto uploaded = [this, store] {
            // Counted in the backend's own database, so the wait ends when the services are stored
            // there, however many requests that took.
            SQLite::Statement st(m_backend->server().db().sql(),
                                 "SELECT COUNT(*) FROM sync_records WHERE kind = 'service' AND store_id = ?");
            st.bind(1, store->id.toStdString());
            // A COUNT query gives exactly one row, also when nothing matches, so the result of
            // executeStep() needs no check.
            st.executeStep();
            return st.getColumn(0).getInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(uploaded(), 2, 60000);
        // ... and pulling the list down reads them back from there.
        catalogue = shown<ServicesScreen>();
        QTRY_VERIFY(!catalogue->isLoading());
        // The drag below has to reach the widget inside the scroll area. When the list is not on
        // show, the page itself takes its place, although that branch does not drag.
        QWidget *content = catalogue->listArea()->isVisible() ? catalogue->listArea()->widget() : catalogue;
        // A catalogue that already lists both services is left alone. Otherwise a list is pulled
        // down to refresh it, and an empty page, which has nothing to pull, is left and opened
        // again.
        if (catalogue->body() != ServicesScreen::Body::list || catalogue->services().size() != 2) {
            if (catalogue->body() == ServicesScreen::Body::list) {
                const QPoint start = content->mapToGlobal(QPoint(content->width() / 2, 30));
                // The events are built by hand because the left button must count as held during
                // the moves. The position is converted from screen coordinates each time, since
                // the content itself may travel with the pointer while it is pulled.
                auto send = [content](QEvent::Type type, const QPoint &global) {
                    QMouseEvent e(type, QPointF(content->mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(content, &e);
                };
                send(QEvent::MouseButtonPress, start);
                // Twenty moves of 10 pixels each, up to 200. A single jump to the end could be
                // missed by a widget that watches how the pull grows.
                for (int dy = 10; dy <= 200; dy += 10)
                    send(QEvent::MouseMove, start + QPoint(0, dy));
                send(QEvent::MouseButtonRelease, start + QPoint(0, 200));
            } else {
                // The empty catalogue has no list to pull: leave and come back.
                router()->go(QStringLiteral("/pos"));
                QTRY_COMPARE(location(), QStringLiteral("/pos"));
                click(navItem(QStringLiteral("/services"))->pressable());
                QTRY_VERIFY((catalogue = shown<ServicesScreen>()));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(catalogue->services().size(), 2, 15000);
        QTRY_COMPARE(catalogue->cards().size(), 2);
        // The price is grouped by thousands and followed by the currency, from the "15000" typed
        // in the form.
        QCOMPARE(catalogue->cards().at(0)->priceLabel()->text(), QStringLiteral("15,000 FCFA"));
        QCOMPARE(catalogue->cards().at(0)->detailLabel()->text(), QStringLiteral("45 min"));
        QCOMPARE(catalogue->cards().at(1)->priceLabel()->text(), QStringLiteral("Price on request"));
        QVERIFY(shot(QStringLiteral("services-catalogue")));

        // The sale screen offers the services beside the products.
        click(navItem(QStringLiteral("/pos"))->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        PosScreen *pos = nullptr;
        QTRY_VERIFY((pos = shown<PosScreen>()));
        auto *servicesMode = pos->findChild<QPushButton *>(QStringLiteral("modeServices"));
        QTRY_VERIFY(servicesMode && servicesMode->isVisible());
        click(servicesMode);
        // Waits for the screen to take the new mode, because the services are listed for that
        // mode.
        QTRY_COMPARE(pos->mode(), QStringLiteral("services"));
        QTRY_COMPARE(pos->services().size(), 2);
        // The local list keeps no order of its own (a refresh may come between the two uploads).
        QStringList offered;
        for (const auto &service : pos->services())
            offered << service.name;
        offered.sort();
        QCOMPARE(offered, (QStringList{"Diagnosis", "Screen repair"}));
        QVERIFY(shot(QStringLiteral("pos-services")));
    }

    // ---- the credit book and change notes: the sale put on credit from the after-sale
    // screen, repaid in two goes with the payment's receipt, a change note issued, listed and
    // redeemed at the counter; everything reaches the backend once
    void creditBookAndChangeNotes()
    {
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        auto db = sl().get<AppDatabase>();
        const QList<LocalSale> sales = db->sales().getSalesForStore(store->id);
        QVERIFY(!sales.isEmpty());
        const LocalSale sale = sales.first();
        // The after-sale screen of the latest sale (opened again when an earlier step left it).
        SaleCompletedScreen *done = shown<SaleCompletedScreen>();
        // Another screen may be on top, or the after-sale page may belong to another sale. Either
        // way a fresh one is pushed with this sale's id and totals, so the step does not depend on
        // what was open before.
        if (!done || done->inputs().saleId != sale.id) {
            router()->push(QStringLiteral("/sale-completed"),
                           QVariant::fromValue(SaleCompletedRoute{sale.id, sale.grandTotal, sale.subtotal, 0, 1,
                                                                  QDateTime::currentDateTime(), std::nullopt}));
            QTRY_VERIFY((done = shown<SaleCompletedScreen>()));
        }
        auto *recordButton = done->findChild<KivoButton *>(QStringLiteral("recordCredit"));
        QVERIFY(recordButton);
        click(recordButton);
        RecordCreditScreen *credit = nullptr;
        QTRY_VERIFY((credit = shown<RecordCreditScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        auto *amount = credit->findChild<QLineEdit *>(QStringLiteral("amountField"));
        // The whole sale is proposed as the credit. Nothing is typed over it, so the credit
        // recorded below equals the sale's total.
        QCOMPARE(amount->text(), QString::number(sale.grandTotal));
        auto *name = credit->findChild<KivoTextField *>(QStringLiteral("customerName"));
        name->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(name->lineEdit(), QStringLiteral("Awa Ngono"));
        auto *phone = credit->findChild<KivoTextField *>(QStringLiteral("customerPhone"));
        phone->lineEdit()->setFocus(Qt::MouseFocusReason);
        // The phone number starts with 677, which is what a later step types into the customer
        // search.
        QTest::keyClicks(phone->lineEdit(), QStringLiteral("677000111"));
        QVERIFY(shot(QStringLiteral("record-credit")));
        click(credit->findChild<KivoButton *>(QStringLiteral("recordCreditButton")));
        // The confirmation takes the place of the form in the same screen, so the pointer to it
        // stays good.
        QTRY_COMPARE(credit->view(), RecordCreditScreen::View::confirmation);
        QVERIFY(shot(QStringLiteral("credit-recorded")));
        const QList<CreditTransactionModel> credits = db->creditBook().creditsForStore(store->id);
        QCOMPARE(credits.size(), 1);
        // The credit remembers the sale it came from. Without that link the sale and the debt
        // would stand in the book as two unrelated amounts.
        QCOMPARE(db->creditBook().creditSaleId(credits.first().id), std::optional<QString>(sale.id));
        click(credit->findChild<KivoButton *>(QStringLiteral("doneButton")));
        QTRY_COMPARE(location(), QStringLiteral("/dashboard"));

        // Repaid in two goes; the second settles the credit and its receipt is saved.
        router()->push(QStringLiteral("/credits/%1/pay").arg(credits.first().id));
        RecordCreditPaymentScreen *pay = nullptr;
        QTRY_VERIFY((pay = shown<RecordCreditPaymentScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        auto *paid = pay->findChild<KivoTextField *>(QStringLiteral("amountField"));
        paid->lineEdit()->setFocus(Qt::MouseFocusReason);
        // After the discount the sale comes to 10,350 or 7,200, so 1,000 leaves something owed and
        // the payment counts as a partial one.
        QTest::keyClicks(paid->lineEdit(), QStringLiteral("1000"));
        click(pay->findChild<KivoButton *>(QStringLiteral("recordPartialPayment")));
        // Read from the database and not from the page, so it proves that the payment was stored.
        // The optional is known to hold a credit, since the list above was read from the same
        // table.
        QTRY_COMPARE(db->creditBook().creditById(credits.first().id)->amountPaid, 1000);
        QVERIFY(shot(QStringLiteral("repayment-partial")));
        // Pays the rest, whatever it is, with no amount typed.
        click(pay->findChild<KivoButton *>(QStringLiteral("payFullAmount")));
        QTRY_COMPARE(pay->view(), RecordCreditPaymentScreen::View::settled);
        // Without pdftotext only the reading of the receipt is left out. The step itself goes on,
        // because later ones count on the settled credit and on the change note made here.
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            const QString file = QDir(screenshotDir()).filePath(QStringLiteral("payment-receipt.pdf"));
            QFile::remove(file);
            PrintShareDialog::setNextChoice(PrintShareDialog::Choice::save);
            PrintShareDialog::setNextFileName(file);
            click(pay->findChild<KivoButton *>(QStringLiteral("shareReceipt")));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
            QTRY_VERIFY(!pay->isSharing());
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(20000));
            const QString content = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(content.contains(QStringLiteral("PAYMENT RECEIPT")), qPrintable(content));
            QVERIFY(content.contains(QStringLiteral("FULLY SETTLED")));
            QVERIFY(content.contains(QStringLiteral("Awa Ngono")));
        }
        QVERIFY(shot(QStringLiteral("repayment-settled")));
        // The payment page was pushed on top of the home, so one pop uncovers it again.
        router()->pop();

        // A change note: issued, listed, then redeemed from the list.
        router()->push(QStringLiteral("/change-iou/issue"), QVariant::fromValue(IssueChangeIouRoute{0, {}, {}}));
        IssueChangeIouScreen *issue = nullptr;
        QTRY_VERIFY((issue = shown<IssueChangeIouScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        auto *change = issue->findChild<QLineEdit *>(QStringLiteral("changeAmountField"));
        change->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(change, QStringLiteral("500"));
        auto *owed = issue->findChild<KivoTextField *>(QStringLiteral("customerName"));
        owed->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(owed->lineEdit(), QStringLiteral("Bello"));
        click(issue->findChild<KivoButton *>(QStringLiteral("generateCode")));
        QTRY_VERIFY(issue->issued().has_value());
        // Kept from the issuing page and compared with the code that the redeem page finds.
        const QString code = issue->issued()->code;
        QVERIFY(shot(QStringLiteral("change-iou-code")));
        click(issue->findChild<KivoButton *>(QStringLiteral("doneButton")));
        QTRY_COMPARE(location(), QStringLiteral("/dashboard"));

        router()->go(QStringLiteral("/change-iou/pending"));
        PendingChangeIousScreen *pending = nullptr;
        QTRY_VERIFY((pending = shown<PendingChangeIousScreen>()));
        QTRY_COMPARE(pending->rows().size(), 1);
        // The single note of 500 makes up the whole total, so a note counted twice or left over
        // would show.
        QCOMPARE(pending->total(), 500);
        QVERIFY(shot(QStringLiteral("pending-change")));
        QWidget *face = pending->rows().first()->face();
        QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, QPoint(24, 24));
        RedeemChangeIouScreen *redeem = nullptr;
        QTRY_VERIFY((redeem = shown<RedeemChangeIouScreen>()));
        // The page was opened from the list, so it already has the code and finds the note without
        // anything being typed.
        QTRY_VERIFY(redeem->found().has_value());
        QCOMPARE(redeem->currentCode(), code);
        QVERIFY(shot(QStringLiteral("redeem-change")));
        click(redeem->actionButton());
        QTRY_VERIFY(redeem->isSettled());
        // The page goes back to the list by itself after settling; nothing is pressed for it. The
        // list underneath then has to drop the row, which the next line waits for.
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/change-iou/pending"), 5000);
        QTRY_COMPARE(pending->rows().size(), 0);
        QVERIFY(shot(QStringLiteral("pending-change-settled")));

        // Everything reaches the backend, once each.
        const QString base = QStringLiteral("/stores/") + store->id;
        // Counts the recorded requests of one method whose path lies under this store and ends in
        // the given word. The ids in the middle of a path are left out of the comparison, because
        // they are not known here.
        auto sent = [&](const QByteArray &method, const QString &suffix) {
            int n = 0;
            for (const auto &r : m_backend->server().requests())
                if (r.method == method && r.path.startsWith(base) && r.path.endsWith(suffix))
                    ++n;
            return n;
        };
        // The settlement and the second payment depend on records queued before them, so they are
        // waited for. Once both have arrived, the counts below can be compared at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            sent("PATCH", QStringLiteral("/settle")) == 1 && sent("POST", QStringLiteral("/payments")) == 2, 90000);
        // One customer, the one who took the credit. The name written on the change note does not
        // make another.
        QCOMPARE(sent("POST", QStringLiteral("/customers")), 1);
        QCOMPARE(sent("POST", QStringLiteral("/credits")), 1);
        QCOMPARE(sent("POST", QStringLiteral("/change-ious")), 1);
        // An empty queue leaves nothing of this step to arrive during the next ones, which count
        // requests and wipe the device's data.
        QTRY_COMPARE_WITH_TIMEOUT(db->syncQueue().syncCounts().pendingCount, 0, 30000);
    }

    // ---- 9. the same store on a second device: signed in there, the store's data is pulled
    // once and the home's figures and the sale screen show it
    void aSecondDeviceOfTheStorePullsItsData()
    {
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        // What this first device sold (uploaded by now).
        auto db = sl().get<AppDatabase>();
        qint64 sold = 0;
        for (const LocalSale &sale : db->sales().getSalesForStore(store->id)) {
            // Only what the server holds can come back with the pull. A sale still waiting here
            // would be lost with the wipe below and make the figures differ.
            QCOMPARE(sale.syncStatus, QStringLiteral("synced"));
            sold += sale.grandTotal;
        }
        QVERIFY(sold > 0);
        // Both counts are taken before the wipe and are what the pulled data is measured against.
        const qsizetype salesBefore = db->sales().getSalesForStore(store->id).size();
        const qint64 productsBefore = db->stockLedger().countProductsForStore(store->id);
        QVERIFY(productsBefore >= 2);
        // A customer who owes the store 4,200 on one credit, kept by the backend (which counts
        // what a customer owes from the credits' balances).
        BackendSync::SyncStore backendStore(m_backend->server().db());
        const QString mamaNgo = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Written straight into the backend. The device has not seen this customer or the credit,
        // so they can reach the home page only through the pull.
        backendStore.putWithId(QStringLiteral("customer"), store->id, mamaNgo,
                               QJsonObject{{QStringLiteral("name"), QStringLiteral("Mama Ngo")},
                                           {QStringLiteral("phone"), QStringLiteral("+237677001122")}},
                               0);
        backendStore.insert(QStringLiteral("credit"), store->id, QUuid::createUuid().toString(QUuid::WithoutBraces),
                            mamaNgo,
                            QJsonObject{{QStringLiteral("storeId"), store->id},
                                        {QStringLiteral("customerId"), mamaNgo},
                                        {QStringLiteral("amount"), 4200},
                                        {QStringLiteral("description"), QStringLiteral("Sacs de riz")}});

        // Signed out; the device holds nothing of the store and its refresh never ran, as on a
        // new machine (the refresh's throttle is past).
        Guarded::startDetached(m_providers->auth().add(AuthLogoutEvent{}));
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/welcome"), 15000);
        // The data goes after the sign-out has reached the welcome page, so that no screen of the
        // old session is still showing it. The wipe is for one store, which is why its id is
        // passed.
        db->wipeStoreData(store->id);
        // A new machine has no pull cursors either: they go to no one, so that a pull of the
        // session before still on its way keeps none, and the next member's pull starts over.
        db->deadLetters().claimCursors(store->id, QStringLiteral("a new machine"));
        QCOMPARE(db->stockLedger().countProductsForStore(store->id), 0);
        auto sync = sl().get<InitialSyncService>();
        // The clock runs one minute past the throttle, so the refresh is due again although the
        // last one was moments ago. It is put back at the end of the step.
        sync->setClock([] { return QDateTime::currentDateTime().addSecs(InitialSyncService::throttleSeconds + 60); });
        const QString productsPull = QStringLiteral("/stores/%1/products").arg(store->id);
        // The server counts its requests from the start of the run, so the pulls made so far are
        // taken off later.
        const int pullsBefore = m_backend->server().hits(productsPull, "GET");

        click(shown<WelcomeScreen>()->loginButton());
        QTRY_VERIFY(shown<LoginPhoneScreen>());
        sendPhone(shown<LoginPhoneScreen>(), kTypedPhone);
        QTRY_VERIFY(shown<LoginPinScreen>());
        QTRY_VERIFY(QApplication::focusWidget() == shown<LoginPinScreen>()->numpad());
        // The PIN set in the reset step; the one from the sign-up no longer opens the account.
        typeKeys(kNewPin);
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/dashboard"), 15000);
        DashboardScreen *home = nullptr;
        QTRY_VERIFY((home = shown<DashboardScreen>()));

        // The pulled sale, products and customer make the figures.
        QTRY_COMPARE_WITH_TIMEOUT(home->cubit()->state().todayRevenue, sold, 20000);
        // Every sale of this run was made today, so the number of sales before the wipe is also
        // today's number of transactions.
        QCOMPARE(home->cubit()->state().todayTransactions, salesBefore);
        QTRY_COMPARE(db->stockLedger().countProductsForStore(store->id), productsBefore);
        QTRY_COMPARE(home->body()->page(), DashboardBody::Page::figures);
        QTRY_VERIFY(home->body()->creditCard());
        // 4,200 is the one open credit. The credit of the step before is settled and adds nothing
        // to what is owed.
        QTRY_COMPARE(home->body()->creditCard()->amount(), 4200);
        // The refresh ran once for the sign-in, however many times the home asked.
        QVERIFY(waitRequestsSettled());
        // Compared after the requests have come to rest, so that a second pull starting late would
        // still be counted.
        QCOMPARE(m_backend->server().hits(productsPull, "GET") - pullsBefore, 1);
        QVERIFY(shot(QStringLiteral("second-device-home")));

        // The sale screen, from the home, sells the pulled products.
        KivoPressable *saleAction = tileTo(home->body()->quickActionsGrid(), QStringLiteral("/pos"));
        // The tile is there before it has its size, as on the first visit to the home page.
        QTRY_VERIFY(saleAction->isVisible() && saleAction->height() > 0);
        click(saleAction);
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        PosScreen *pos = nullptr;
        QTRY_VERIFY((pos = shown<PosScreen>()));
        // The same number of products as before the wipe, this time in the sale screen's own list.
        QTRY_COMPARE_WITH_TIMEOUT(pos->catalogue().products().size(), productsBefore, 15000);
        QStringList names;
        for (const ProductModel &product : pos->catalogue().products())
            names << product.displayName(QStringLiteral("en"));
        QVERIFY2(names.contains(QStringLiteral("Huile 1L")) && names.contains(QStringLiteral("Riz parfumé 5kg")),
                 qPrintable(names.join(QStringLiteral(", "))));
        QVERIFY(shot(QStringLiteral("second-device-pos")));
        // An empty function takes the shifted clock away again, so that the steps after this one
        // run on the real time.
        sync->setClock({});
    }

    // ---- 10. the transactions list from the side bar: the sale, its sheet, its refund with its
    // credit note, and the refund on the backend after the next upload pass
    void theSaleIsRefundedFromTheTransactions()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        m_window->resize(1280, 820);
        router()->go(QStringLiteral("/pos"));
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        DesktopChrome *chrome = nullptr;
        // The page's frame has to be on show with its side bar, because the entry below is taken
        // from that bar.
        QTRY_VERIFY((chrome = m_window->findChild<DesktopChrome *>()) && chrome->isVisible() && chrome->showsSidebar());
        DesktopNavItem *entry = nullptr;
        QTRY_VERIFY([&] {
            for (DesktopNavItem *item : chrome->sidebar()->items())
                if (item->entry().target == QLatin1String("/transactions"))
                    entry = item;
            return entry != nullptr;
        }());
        click(entry->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/transactions"));
        TransactionsScreen *ledger = nullptr;
        QTRY_VERIFY((ledger = screen<TransactionsScreen>()) && ledger->isVisible());
        // One row: the run has made a single sale up to here. Steps added earlier that sell
        // something would change this number.
        QTRY_COMPARE(ledger->rowCount(), 1);
        QVERIFY(ledger->listModel()->isSale(0));
        QCOMPARE(ledger->listModel()->lookAt(0).status, QStringLiteral("Synced"));
        // std::get throws for an entry of another kind; the isSale() check above rules that out.
        const LocalSale sale = std::get<SaleEntry>(ledger->listModel()->entryAt(0)).sale;
        // The refund is sent under the server's id of the sale, so a sale without one could not be
        // refunded there. The path further down is built from it.
        QVERIFY(sale.remoteId && !sale.remoteId->isEmpty());
        QVERIFY(shot(QStringLiteral("transactions")));

        // The sale's card, pressed where a user would.
        QTRY_VERIFY(!ledger->listView()->cardRect(0).isEmpty());
        // The list draws its cards itself, so the press goes to its viewport at the middle of the
        // card's rectangle and not to a widget of the card.
        QTest::mouseClick(ledger->listView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          ledger->listView()->cardRect(0).center());
        SaleDetailsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<SaleDetailsSheet *>(ledger->openSheet())) && sheet->isVisible());
        // The sheet opens before the lines of the sale are read; counting them earlier could find
        // none.
        QTRY_VERIFY(sheet->linesLoaded());
        QCOMPARE(sheet->lines().size(), 2);
        QVERIFY(sheet->refundControl());
        QVERIFY(shot(QStringLiteral("transactions-sale-sheet")));

        // The refund, as the owner confirms it; its credit note is saved as a PDF.
        const QString file = QDir(screenshotDir()).filePath(QStringLiteral("credit-note.pdf"));
        QFile::remove(file);
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::save);
        PrintShareDialog::setNextFileName(file);
        click(sheet->refundControl()->button());
        RefundConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<RefundConfirmDialog *>()) && dialog->isVisible());
        dialog->reasonField()->setFocus();
        // Typed key by key; the accented letters come as the text of their key events.
        for (const QChar c : QStringLiteral("Sac déchiré")) {
            if (c.unicode() < 128)
                QTest::keyClick(dialog->reasonField(), c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, dialog->reasonField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QCOMPARE(dialog->reasonField()->text(), QStringLiteral("Sac déchiré"));
        // Putting the goods back is on by default. It is left as it is, and the server must
        // receive it as true.
        QVERIFY(dialog->restockSwitch()->isChecked());
        click(dialog->refundButton());
        m_window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        // The same row now counts as refunded. A refund that added a row of its own, or took the
        // sale away, would fail here.
        QTRY_VERIFY(ledger->rowCount() == 1 && ledger->listModel()->lookAt(0).refunded);
        QVERIFY(shot(QStringLiteral("transactions-refunded")));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("CREDIT NOTE")), qPrintable(content));
        // The credit note writes the amount with a minus sign in front. The currency's own
        // formatter makes the rest, so the check does not repeat its rules for grouping.
        QVERIFY(
            content.contains(QStringLiteral("- ") + currencyForCode(QStringLiteral("XAF")).format(sale.grandTotal)));
        QVERIFY(content.contains(QStringLiteral("Sac déchiré")));

        // The next upload pass takes the refund to the server, once, under the server's sale.
        const QString path = QStringLiteral("/sales/") + *sale.remoteId + QStringLiteral("/refund");
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->server().hits(path, "POST"), 1, 60000);
        QJsonObject refund;
        // Keeps the body of the last matching request; there is one, as the count above has shown.
        for (const auto &r : m_backend->server().requests())
            if (r.path == path)
                refund = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(refund.value(QStringLiteral("reason")).toString(), QStringLiteral("Sac déchiré"));
        QCOMPARE(refund.value(QStringLiteral("restock")).toBool(), true);
        QVERIFY(refund.value(QStringLiteral("refundId")).toString().startsWith(QStringLiteral("refund_")));
        AppDatabase &db = *sl().get<AppDatabase>();
        // The row is marked once the server's answer has been handled, which is after the request
        // was counted above; hence a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(RawSql(db)
                                      .selectOne(QStringLiteral("SELECT sync_status FROM sale_refunds_table"))
                                      ->value(QStringLiteral("sync_status"))
                                      .toString(),
                                  QStringLiteral("synced"), 30000);
        // Asked again after the row is marked as synced, to see that the upload was not repeated
        // in between.
        QCOMPARE(m_backend->server().hits(path, "POST"), 1);

        // The server's figures of the day leave the refunded sale out of the takings.
        const auto *signedIn = m_providers->auth().state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        // A token made by the backend for the owner's id. The test's own client can ask for the
        // report with it and leave the session of the application untouched.
        const QString token =
            BackendAccounts::issueTokens(m_backend->server(), signedIn->user.value(QStringLiteral("id")).toString())
                .accessToken;
        HttpClientOptions options;
        options.baseUrl = m_backend->baseUrl();
        HttpClient client(options);
        ApiRequestOptions request;
        request.method = "GET";
        request.path = QStringLiteral("/reports/daily");
        request.query = {
            {QStringLiteral("storeId"), QVariant(sale.storeId)},
            {QStringLiteral("date"), QVariant(sale.recordedAt.toLocalTime().date().toString(Qt::ISODate))}};
        request.headers.insert("Authorization", "Bearer " + token.toUtf8());
        // awaitTask() runs the event loop until the answer is there, so the code below reads a
        // finished response.
        const ApiResponse day = awaitTask(client.fetch(request));
        const QJsonObject figures = day.data.toObject().value(QStringLiteral("data")).toObject();
        // The refunded sale is the only one of that day in the report, so the takings and the
        // number of sales both fall to zero while the refund is counted on its own.
        QCOMPARE(figures.value(QStringLiteral("totalRevenue")).toInteger(), 0);
        QCOMPARE(figures.value(QStringLiteral("transactionCount")).toInteger(), 0);
        QCOMPARE(figures.value(QStringLiteral("refundCount")).toInteger(), 1);
    }

    // ---- a repair job: started from the side bar with nothing typed but the device and the
    // customer, a diagnosis priced on the spot and credited to the owner, paid in full, checked
    // out into a sale that reaches the backend, and counted in the commissions report
    void aRepairJobFromIntakeToCommissions()
    {
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        // A store list read from the server since then may have taken the local business type
        // back (its settings screen is not built yet): the store offers services again.
        if (!store->offersServices())
            Guarded::startDetached(
                m_providers->store().add(UpdateStoreBusinessType{store->id, QStringLiteral("hybrid")}));
        QTRY_VERIFY(m_providers->store().state().currentStore()->offersServices());
        const auto *signedIn = m_providers->auth().state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        // Taken from the session, not written out, and compared later with the name on the job and
        // on the commission card.
        const QString ownerName = signedIn->user.value(QStringLiteral("fullName")).toString();
        router()->go(QStringLiteral("/pos"));
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        const auto navItem = [this](const QString &target) -> DesktopNavItem * {
            for (DesktopNavItem *item : m_window->findChildren<DesktopNavItem *>())
                if (item->entry().target == target && item->isVisible())
                    return item;
            return nullptr;
        };
        QTRY_VERIFY(navItem(QStringLiteral("/jobs")));
        click(navItem(QStringLiteral("/jobs"))->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/jobs"));
        JobsScreen *list = nullptr;
        QTRY_VERIFY((list = shown<JobsScreen>()) && !router()->isTransitionRunning());
        QTRY_COMPARE(list->shownBody(), JobsScreen::Body::empty);
        QVERIFY(shot(QStringLiteral("jobs-empty")));

        // The new job: the device and the customer typed.
        click(list->newJobButton());
        NewJobSheet *sheet = nullptr;
        // The sheet is taken by its content, and its progress must be nearly complete: while it
        // slides in, its controls are not yet where they will be pressed.
        QTRY_VERIFY((sheet = qobject_cast<NewJobSheet *>(KivoBottomSheet::current(m_window)
                                                             ? KivoBottomSheet::current(m_window)->content()
                                                             : nullptr)) &&
                    KivoBottomSheet::current(m_window)->progress() > 0.99);
        QTRY_VERIFY(sheet->labelField()->editorHasFocus());
        typeKeys(QStringLiteral("Galaxy A14 - screen"));
        sheet->nameField()->lineEdit()->setFocus(Qt::TabFocusReason);
        typeKeys(QStringLiteral("Paul Etoa"));
        QVERIFY(shot(QStringLiteral("jobs-new")));
        click(sheet->createButton());
        JobDetailScreen *detail = nullptr;
        // Creating the job leads straight to its page. The job itself, the start of the screen and
        // the end of the transition are waited for together, because the title and the buttons
        // need all three.
        QTRY_VERIFY_WITH_TIMEOUT((detail = shown<JobDetailScreen>()) && detail->isStarted() && detail->job() &&
                                     !router()->isTransitionRunning(),
                                 20000);
        QCOMPARE(detail->titleLabel()->text(), QStringLiteral("Galaxy A14 - screen"));

        // The diagnosis has no set price: asked here, then the quantity.
        click(detail->addItemButton());
        // Gives the content of the top sheet once it has come in, and null before. Waiting for a
        // cast of it to succeed therefore also waits out the animation and the change from one
        // sheet to the next.
        const auto currentSheet = [this] {
            KivoBottomSheet *open = KivoBottomSheet::current(m_window);
            return open && open->progress() > 0.99 ? open->content() : nullptr;
        };
        JobChoiceSheet *items = nullptr;
        QTRY_VERIFY((items = qobject_cast<JobChoiceSheet *>(currentSheet())));
        // The entry is found by its name, since the list may also hold the other service and
        // products in an order that is not fixed here. It stays at -1 when the name is missing.
        int diagnosis = -1;
        for (int i = 0; i < items->entryWidgets().size(); ++i) {
            auto *name = items->entryWidgets().at(i)->findChild<QLabel *>(QStringLiteral("choiceName"));
            if (name && name->text() == QLatin1String("Diagnosis"))
                diagnosis = i;
        }
        QVERIFY(diagnosis >= 0);
        QVERIFY(shot(QStringLiteral("job-add-item")));
        // The owner types the price straight into the prompt of the window in front.
        m_window->activateWindow();
        QTRY_VERIFY(m_window->isActiveWindow());
        click(items->entryWidgets().at(diagnosis));
        JobAmountPrompt *prompt = nullptr;
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        // The prompt appears because the diagnosis was saved without a price; a service with one
        // would go straight to the quantity.
        QCOMPARE(prompt->titleLabel()->text(), QStringLiteral("Price for Diagnosis"));
        QTRY_VERIFY(prompt->field()->hasFocus());
        typeKeys(QStringLiteral("3000"));
        click(prompt->okButton());
        QuantitySheet *quantity = nullptr;
        QTRY_VERIFY((quantity = qobject_cast<QuantitySheet *>(currentSheet())));
        QCOMPARE(quantity->maximum(), 9999);
        // The quantity that the sheet opens with is accepted as it is. The commission report later
        // counts one service, so that quantity is 1.
        click(quantity->findChild<QPushButton *>(QStringLiteral("apply")));
        QTRY_COMPARE(detail->job()->items.size(), 1);
        QTRY_COMPARE(detail->performerWidgets().size(), 1);
        auto *performer = qobject_cast<QPushButton *>(detail->performerWidgets().first());
        QVERIFY(performer);
        // With nothing chosen, the work is credited to the person who is signed in. The
        // commissions at the end depend on it.
        QCOMPARE(performer->text(), QStringLiteral("By: ") + ownerName);
        QTRY_VERIFY(detail->remainingNote() && detail->remainingNote()->isVisible());
        QCOMPARE(detail->remainingNote()->text(), QStringLiteral("Record the remaining 3,000 FCFA before completing."));
        // The 3,000 for the diagnosis are still owed, so the job cannot be checked out. The button
        // stays on the page and refuses the press, which is why acceptsTaps() is asked and not
        // isVisible().
        QVERIFY(!detail->checkoutButton()->acceptsTaps());
        QVERIFY(shot(QStringLiteral("job-owing")));

        // The customer pays it all.
        click(detail->depositButton());
        QTRY_VERIFY((prompt = detail->openPrompt()) && prompt->isVisible());
        // The open balance is proposed, so confirming the prompt pays the job in full without any
        // typing.
        QCOMPARE(prompt->field()->text(), QStringLiteral("3000"));
        click(prompt->okButton());
        // The amount is read from the job and not from the label, because the button below is set
        // from the same balance.
        QTRY_COMPARE(detail->job()->balance(), 0);
        QTRY_VERIFY(detail->checkoutButton() && detail->checkoutButton()->acceptsTaps());
        QVERIFY(shot(QStringLiteral("job-paid")));

        click(detail->checkoutButton());
        KivoConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = m_window->findChild<KivoConfirmDialog *>(QStringLiteral("checkoutDialog"))) &&
                    confirm->isVisible());
        click(confirm->confirmButton());
        KivoSnackBarHost *snacks = KivoSnackBarHost::of(m_window);
        // The notice can be replaced by a later one, so the current one is compared while the wait
        // runs.
        QTRY_VERIFY(snacks->current() && snacks->current()->message() == QLatin1String("Job completed."));
        QTRY_VERIFY(detail->completedBanner() && detail->completedBanner()->isVisible());
        QVERIFY(shot(QStringLiteral("job-completed")));
        // The completed job names the sale it was turned into. That id is used to find the sale on
        // the device and then on the server.
        const QString saleId = detail->job()->saleId.value_or(QString());
        QVERIFY(!saleId.isEmpty());
        auto db = sl().get<AppDatabase>();
        QVERIFY(db->sales().getSale(saleId));
        // One line, for the one service done.
        QCOMPARE(db->sales().getSaleItems(saleId).size(), 1);

        // Back on the list the job is gone.
        click(detail->backButton());
        QTRY_VERIFY((list = shown<JobsScreen>()));
        // The list shows open jobs, so the completed one is gone and the empty look is back.
        QTRY_COMPARE(list->shownBody(), JobsScreen::Body::empty);

        // The sale reaches the backend, which counts the diagnosis for the owner.
        const auto uploaded = [this, &saleId] {
            // Looked up by the id the device gave the sale, which the server keeps in local_id. It
            // cannot be mistaken for the sale made at the counter.
            SQLite::Statement st(m_backend->server().db().sql(),
                                 "SELECT COUNT(*) FROM sync_records WHERE kind = 'sale' AND local_id = ?");
            st.bind(1, saleId.toStdString());
            st.executeStep();
            return st.getColumn(0).getInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(uploaded(), 1, 60000);
        // The store list read again from the server meanwhile takes the business type back.
        if (!m_providers->store().state().currentStore()->offersServices())
            Guarded::startDetached(
                m_providers->store().add(UpdateStoreBusinessType{store->id, QStringLiteral("hybrid")}));
        QTRY_VERIFY(navItem(QStringLiteral("/commissions")));
        click(navItem(QStringLiteral("/commissions"))->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/commissions"));
        CommissionsScreen *report = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((report = shown<CommissionsScreen>()) && !report->isLoading(), 20000);
        QCOMPARE(report->shownBody(), CommissionsScreen::Body::list);
        CommissionCard *owner = nullptr;
        // The card is found by the owner's name, because the report may list other members of the
        // team as well.
        for (CommissionCard *card : report->cards())
            if (card->nameText() == ownerName)
                owner = card;
        QVERIFY(owner);
        // Compares the number of services and their value. The part after the last dot is left out
        // of the check.
        QVERIFY(owner->lineText().startsWith(QStringLiteral("1 service · 3,000 FCFA · ")));
        QVERIFY(shot(QStringLiteral("commissions")));
    }

    // ---- the customers of the credit book from the side bar: found by phone digits, their
    // profile, the book's settled filter; then the receipt layout with its live preview, saved
    // and uploaded
    void customersAndTheReceiptLayout()
    {
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        auto db = sl().get<AppDatabase>();
        m_window->resize(1280, 820);
        router()->go(QStringLiteral("/pos"));
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        DesktopChrome *chrome = nullptr;
        QTRY_VERIFY((chrome = m_window->findChild<DesktopChrome *>()) && chrome->isVisible() && chrome->showsSidebar());
        // The entry of the side bar now on screen.
        const auto sideEntry = [&](const QString &target) {
            // All frames in the window are looked at, and those that are hidden or show no side
            // bar are passed over, since two pages can exist side by side during a change.
            DesktopNavItem *found = nullptr;
            for (DesktopChrome *shown : m_window->findChildren<DesktopChrome *>())
                if (shown->isVisible() && shown->showsSidebar())
                    for (DesktopNavItem *item : shown->sidebar()->items())
                        if (item->entry().target == target)
                            found = item;
            return found;
        };
        QTRY_VERIFY(sideEntry(QStringLiteral("/customers")));
        click(sideEntry(QStringLiteral("/customers"))->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/customers"));
        CustomersListScreen *list = nullptr;
        QTRY_VERIFY((list = screen<CustomersListScreen>()) && list->isVisible());
        // The list loads after the page is there; the search is typed once there are rows for it
        // to narrow.
        QTRY_VERIFY(cardRowCount(list->list()) > 0);
        list->searchField()->editor()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(list->searchField()->editor(), QStringLiteral("677"));
        // Every customer listed has 677 in the phone; Awa Ngono, who took the credit, among them.
        int awa = -1;
        const auto findAwa = [&] {
            // Set back at each try, so that a row number from an earlier state of the list cannot
            // survive. A row whose phone lacks 677 ends the try with false: the filter has not
            // taken hold yet.
            awa = -1;
            const QList<CustomerRowLook> &rows = list->listModel()->rows();
            for (int row = 0; row < rows.size(); ++row) {
                if (!rows[row].phone.contains(QStringLiteral("677")))
                    return false;
                if (rows[row].name == QLatin1String("Awa Ngono"))
                    awa = row;
            }
            return awa >= 0;
        };
        QTRY_VERIFY(findAwa());
        // The store's customers may change meanwhile (a refresh when the window comes to the
        // front): the row is found again right before the click.
        QVERIFY(shot(QStringLiteral("customers-search")));
        QTRY_VERIFY(findAwa());
        clickCardRow(list->list(), awa);
        CustomerProfileScreen *profile = nullptr;
        QTRY_VERIFY((profile = shown<CustomerProfileScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        QTRY_VERIFY(profile->findChild<QLabel *>(QStringLiteral("overviewDebt")));
        QCOMPARE(profile->findChild<QLabel *>(QStringLiteral("overviewName"))->text(), QStringLiteral("Awa Ngono"));
        QVERIFY(shot(QStringLiteral("customer-profile")));
        // The tab bar draws its tabs itself, so the press goes to the middle of the third tab's
        // rectangle.
        QTest::mouseClick(profile->tabBar(), Qt::LeftButton, Qt::NoModifier, profile->tabBar()->tabRect(2).center());
        QTRY_COMPARE(profile->currentTab(), 2);
        QTRY_COMPARE(profile->creditRows().size(), 1);
        QVERIFY(shot(QStringLiteral("customer-profile-credit")));

        router()->pop();
        QTRY_COMPARE(location(), QStringLiteral("/customers"));
        QTRY_VERIFY(sideEntry(QStringLiteral("/credits")));
        click(sideEntry(QStringLiteral("/credits"))->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/credits"));
        OutstandingCreditsScreen *book = nullptr;
        QTRY_VERIFY((book = screen<OutstandingCreditsScreen>()) && book->isVisible());
        QTRY_VERIFY(book->totalLabel());
        click(book->findChild<KivoFilterChip *>(QStringLiteral("filter_settled")));
        // One row: the credit that was repaid. The one of 4,200 is still open and stays out under
        // this filter.
        QTRY_COMPARE(cardRowCount(book->list()), 1);
        QVERIFY(shot(QStringLiteral("credit-book-settled")));

        router()->push(QStringLiteral("/settings/receipt-layout"));
        ReceiptTemplateScreen *editor = nullptr;
        QTRY_VERIFY((editor = shown<ReceiptTemplateScreen>()) && !editor->isLoading() && editor->preview());
        QTRY_VERIFY(!router()->isTransitionRunning());
        // The first picture of the receipt has to be drawn before anything is changed, so that the
        // second one below can be told from it.
        QTRY_VERIFY(editor->preview()->renderCount() >= 1);
        click(editor->switchOf(ReceiptBlock::warranty));
        editor->footerField()->editor()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(editor->footerField()->editor(), QStringLiteral("Thank you, see you soon"));
        // "Not pending" alone would also hold in the moment before the change is noticed. The
        // second drawing shows that the preview has really taken the switch and the footer in.
        QTRY_VERIFY(!editor->preview()->isPending() && editor->preview()->renderCount() >= 2);
        QVERIFY(editor->preview()->picture().has_value());
        QVERIFY(shot(QStringLiteral("receipt-layout")));
        click(editor->saveButton());
        QTRY_VERIFY(!editor->isSaving());
        QTRY_COMPARE_WITH_TIMEOUT(db->syncQueue().syncCounts().pendingCount, 0, 30000);
        // Counts any request on the store's own path that is not a read. At least one is asked for
        // and not exactly one, because earlier steps changed the same store.
        int patched = 0;
        for (const auto &r : m_backend->server().requests())
            if (r.path == QStringLiteral("/stores/") + store->id && r.method != "GET")
                ++patched;
        QVERIFY(patched >= 1);
        router()->pop();
    }

    // ---- the invoice book: the store's MTN account, an invoice of a product paid later, settled
    void ownerIssuesAnInvoiceAndMarksItPaid()
    {
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        auto db = sl().get<AppDatabase>();
        // A product the server knows, so that the invoice and its sale can name it.
        QList<LocalProduct> products;
        // Only products that are marked as synced and carry the server's id are taken; a product
        // without that id could not be named in an uploaded invoice.
        for (const LocalProduct &p : db->stockLedger().getProductsForStore(store->id))
            if (p.syncStatus == QLatin1String("synced") && !p.remoteId.value_or(QString()).isEmpty())
                products.append(p);
        QVERIFY(!products.isEmpty());
        router()->go(QStringLiteral("/invoices"));
        InvoicesScreen *list = nullptr;
        QTRY_VERIFY((list = shown<InvoicesScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        QVERIFY(shot(QStringLiteral("invoices")));

        click(list->detailsButton());
        InvoicePaymentDetailsScreen *details = nullptr;
        QTRY_VERIFY((details = shown<InvoicePaymentDetailsScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        for (const auto &[key, text] :
             {std::pair{"momoName", "Boutique Awa"}, std::pair{"momoNumber", " 677000111 "}}) {
            // The fields are asked for by the key under which the value is stored. The number is
            // typed with a space on each side, which the saved value must not have.
            KivoTextField *field = details->field(QString::fromLatin1(key));
            field->lineEdit()->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(field->lineEdit(), QString::fromLatin1(text));
        }
        QVERIFY(shot(QStringLiteral("invoice-payment-details")));
        click(details->saveButton());
        QTRY_VERIFY((list = shown<InvoicesScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        // Read back from the database without the two spaces that were typed around it.
        QCOMPARE(db->invoices().invoicePaymentDetails(store->id).value(QStringLiteral("momoNumber")).toString(),
                 QStringLiteral("677000111"));

        click(list->newButton());
        CreateInvoiceScreen *form = nullptr;
        QTRY_VERIFY((form = shown<CreateInvoiceScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        click(form->addButton());
        KivoBottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = KivoBottomSheet::current(m_window)) && sheet->progress() >= 1.0);
        // The rows of the picker are named after the product's id on the device, so the press
        // cannot hit another product with the same name.
        auto *row = sheet->findChild<QPushButton *>(QStringLiteral("product_") + products.first().id);
        QVERIFY(row);
        click(row);
        QTRY_VERIFY(!KivoBottomSheet::current(m_window));
        QTRY_COMPARE(form->lines().size(), 1);
        click(form->findChild<KivoFilterChip *>(QStringLiteral("method_mtn_momo")));
        QTRY_COMPARE(form->method(), InvoicePaymentMethod::mtnMomo);
        // No notice about missing details, because the account was filled in just before. Without
        // that visit this way of paying would have nothing to print.
        QVERIFY(!form->missingNotice()->isVisible());
        KivoTextField *customer = form->field(QStringLiteral("customerName"));
        customer->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(customer->lineEdit(), QStringLiteral("Awa Ngono"));
        QVERIFY(shot(QStringLiteral("new-invoice")));
        click(form->issueButton());
        QTRY_VERIFY((list = shown<InvoicesScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        QTRY_COMPARE(cardRowCount(list->list()), 1);
        // The amount still owed is on show as long as the invoice is unpaid.
        QVERIFY(list->findChild<QLabel *>(QStringLiteral("owedAmount")));
        QVERIFY(shot(QStringLiteral("invoice-issued")));

        clickCardRow(list->list(), 0);
        InvoiceDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = shown<InvoiceDetailScreen>()));
        QTRY_VERIFY(!router()->isTransitionRunning());
        // The account lines come from the payment details saved at the start of the step, in the
        // order name, then number.
        QCOMPARE(detail->accountLines(), (QStringList{"Boutique Awa", "677000111"}));
        click(detail->markPaidButton());
        KivoConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = m_window->findChild<KivoConfirmDialog *>(QStringLiteral("confirmMarkPaid"))) &&
                    confirm->isVisible());
        click(confirm->confirmButton());
        // The invoice is read from the page, which has to take the new status without being opened
        // again.
        QTRY_VERIFY(detail->invoice() && detail->invoice()->status == InvoiceStatus::paid);
        QTRY_VERIFY(!detail->markPaidButton());
        QVERIFY(shot(QStringLiteral("invoice-paid")));

        // Uploaded: the invoice once, its settlement once, and its sale as mobile money.
        const QString invoicesPath = QStringLiteral("/stores/%1/invoices").arg(store->id);
        const QString invoiceId = detail->invoice()->id;
        // Serves the failure message below: it lists the upload queue, one row a line, with the
        // state, the number of tries and the last error. A plain timeout would not tell why an
        // upload is stuck.
        const auto waiting = [&] {
            QStringList rows;
            for (const QVariantMap &r : RawSql(*db).select(
                     QStringLiteral("SELECT id, status, attempts, last_error FROM sync_queue ORDER BY created_at")))
                rows << QStringLiteral("%1 %2 %3 %4")
                            .arg(r.value(QStringLiteral("id")).toString(), r.value(QStringLiteral("status")).toString(),
                                 r.value(QStringLiteral("attempts")).toString(),
                                 r.value(QStringLiteral("last_error")).toString());
            return rows.join(QLatin1Char('\n'));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(m_backend->server().hits(invoicesPath + QLatin1Char('/') + invoiceId, "PATCH") == 1,
                                  qPrintable(waiting()), 60000);
        QCOMPARE(m_backend->server().hits(invoicesPath, "POST"), 1);
        // The sale behind the invoice is recognised by its payment note, which holds the invoice
        // number. The way of paying is spelled "mtn_momo" on the invoice and "momo_mtn" on the
        // sale, so this also checks the translation between the two.
        bool mobileMoneySale = false;
        for (const auto &r : m_backend->server().requests())
            if (r.path == QLatin1String("/sales") && r.method == "POST" &&
                QJsonDocument::fromJson(r.body).object().value(QStringLiteral("paymentNote")).toString() ==
                    detail->invoice()->number)
                mobileMoneySale = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("paymentMethod")) ==
                                  QStringLiteral("momo_mtn");
        QVERIFY(mobileMoneySale);
    }

    // ---- 11. the owner's settings: the currency the sale screen writes prices in, the tax line
    // of the receipts and the business type, each put back afterwards
    void ownerChangesTheStoreSettings()
    {
        m_window->resize(1280, 900);
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        // Kept to be put back at the end, since later steps open the service pages of the same
        // store.
        const QString typeBefore = store->businessType;
        router()->go(QStringLiteral("/settings"));
        QTRY_COMPARE(location(), QStringLiteral("/settings"));
        OwnerSettingsScreen *settings = nullptr;
        QTRY_VERIFY((settings = m_window->findChild<OwnerSettingsScreen *>()) && settings->isVisible());
        // The list is built again when the store changes: its scroll area is looked up each time.
        const auto reveal = [&](QWidget *w) {
            if (auto *scroll = settings->findChild<QScrollArea *>(QStringLiteral("settingsColumn")))
                scroll->ensureWidgetVisible(w);
        };
        // Opens the picker, narrows it with the typed words and takes the tile by its code. It
        // ends once the store itself carries the new currency, so callers can compare amounts
        // right after it. A check that fails in here leaves only the lambda.
        const auto pickCurrency = [&](const QString &query, const QString &code) {
            SettingsRow *row = nullptr;
            QTRY_VERIFY((row = settings->row(QStringLiteral("Currency"))));
            reveal(row);
            QTRY_VERIFY(row->isVisible());
            click(row);
            CurrencyPickerSheet *picker = nullptr;
            QTRY_VERIFY((picker = m_window->findChild<CurrencyPickerSheet *>()) && picker->isVisible());
            QTest::keyClicks(picker->searchField(), query);
            QTRY_VERIFY(picker->tile(code));
            click(picker->tile(code));
            QTRY_COMPARE(m_providers->store().state().currentStore()->currency, code);
        };
        pickCurrency(QStringLiteral("eur"), QStringLiteral("EUR"));
        QTRY_COMPARE(settings->row(QStringLiteral("Currency"))->subtitle(), QStringLiteral("Euro"));
        // Every screen that writes amounts in the current store's currency (the home, change
        // notes, invoices, jobs …) writes euros now.
        QCOMPARE(KivoCurrency::current().code, QStringLiteral("EUR"));
        // Euro amounts are whole units with two decimals added, so 1500 reads 1,500.00 and not
        // 15.00. The grouping and the place of the sign belong to the currency.
        QCOMPARE(KivoCurrency::current().format(1500), QStringLiteral("1,500.00 €"));
        QVERIFY(shot(QStringLiteral("settings-euro")));

        // The sale screen writes its prices in euros.
        router()->go(QStringLiteral("/pos"));
        QTRY_COMPARE(location(), QStringLiteral("/pos"));
        PosScreen *pos = nullptr;
        QTRY_VERIFY((pos = shown<PosScreen>()));
        QTRY_VERIFY(!pos->catalogue().products().isEmpty());
        QCOMPARE(pos->currentStore()->currency, QStringLiteral("EUR"));
        QVERIFY(shot(QStringLiteral("pos-in-euros")));

        router()->go(QStringLiteral("/settings"));
        // The page was left for the sale screen, so the pointer is set again. The two lambdas hold
        // settings by reference and therefore use the new page.
        QTRY_VERIFY((settings = m_window->findChild<OwnerSettingsScreen *>()) && settings->isVisible());
        pickCurrency(QStringLiteral("cfa"), QStringLiteral("XAF"));
        QCOMPARE(KivoCurrency::current().code, QStringLiteral("XAF"));

        // The store's settings: the tax line, then the business type.
        SettingsRow *storeRow = settings->row(QStringLiteral("Current Store Settings"));
        QVERIFY(storeRow);
        reveal(storeRow);
        QTRY_VERIFY(storeRow->isVisible());
        click(storeRow);
        QTRY_COMPARE(location(), QStringLiteral("/store-settings"));
        StoreSettingsScreen *storeSettings = nullptr;
        QTRY_VERIFY((storeSettings = shown<StoreSettingsScreen>()));
        click(storeSettings->taxTile());
        TaxEditorSheet *tax = nullptr;
        QTRY_VERIFY((tax = m_window->findChild<TaxEditorSheet *>()) && tax->isVisible());
        // The rate field takes the focus by itself when the sheet opens, and typeKeys() depends on
        // it.
        QTRY_VERIFY(tax->rateField()->hasFocus());
        // A decimal comma is accepted as typed. The rate is stored as the number 19.25 and shown
        // with a point.
        typeKeys(QStringLiteral("19,25"));
        click(tax->saveButton());
        QTRY_COMPARE(storeSettings->taxText(), QStringLiteral("VAT • 19.25%"));
        // Compares the stored settings as well as the text above. VAT is the name that the sheet
        // proposes, since none was typed.
        QCOMPARE(HiveCache::getTaxConfig(store->id), (TaxConfig{QStringLiteral("VAT"), 19.25}));
        QVERIFY(shot(QStringLiteral("store-settings")));

        // The store's changes each reach the backend once: the currency through the upload queue
        // (in its own time), the business type at once.
        const QString storePath = QStringLiteral("/stores/") + store->id;
        // Collects, in the order they arrived, the values that changes of the store sent for one
        // field. Requests that do not carry the field are left out, so the currency and the
        // business type can be followed separately.
        const auto patchesOf = [&](const QString &field) {
            QStringList values;
            for (const auto &r : m_backend->server().requests()) {
                const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                if (r.path == storePath && r.method == "PATCH" && body.contains(field))
                    values << body.value(field).toString();
            }
            return values;
        };
        // The last currency sent has to be the one put back. Earlier values are not compared here.
        QTRY_VERIFY_WITH_TIMEOUT(patchesOf(QStringLiteral("currency")).endsWith(QStringLiteral("XAF")), 30000);
        // The service catalogue step has already changed the type on the server, so the count is
        // compared with this starting value.
        const int patches = patchesOf(QStringLiteral("businessType")).size();
        // Ends when the current store carries the new type. The sheet is looked up by its kind
        // each time, since each press of the tile opens a new one.
        const auto chooseType = [&](const QString &code) {
            click(storeSettings->businessTypeTile());
            BusinessTypeSheet *types = nullptr;
            QTRY_VERIFY((types = m_window->findChild<BusinessTypeSheet *>()) && types->isVisible());
            click(types->option(code));
            QTRY_COMPARE_WITH_TIMEOUT(m_providers->store().state().currentStore()->businessType, code, 15000);
        };
        chooseType(QStringLiteral("service"));
        // One more request than before, with no wait: by the time the store shows the type, the
        // request for it is on record.
        QCOMPARE(patchesOf(QStringLiteral("businessType")).size(), patches + 1);
        QCOMPARE(patchesOf(QStringLiteral("businessType")).constLast(), QStringLiteral("service"));
        QTRY_COMPARE(storeSettings->businessTypeText(), QStringLiteral("Services only"));
        // Puts the earlier type back. Had that been "service" already, the store would end on
        // "hybrid", so it sells products in either case.
        chooseType(typeBefore == QLatin1String("service") ? QStringLiteral("hybrid") : typeBefore);

        // The tax line goes again.
        click(storeSettings->taxTile());
        // The button for removing the line is part of the condition, because the sheet offers it
        // for a tax line that exists.
        QTRY_VERIFY((tax = m_window->findChild<TaxEditorSheet *>()) && tax->isVisible() && tax->removeButton());
        click(tax->removeButton());
        QTRY_COMPARE(storeSettings->taxText(), QStringLiteral("Not configured, tap to add a tax line to receipts."));
        QVERIFY(!HiveCache::getTaxConfig(store->id));
    }

    // ---- product detail: the owner opens the soap from the inventory, restocks it, and reads
    //         its stock ledger
    void ownerRestocksAProductFromItsDetail()
    {
        m_window->resize(1280, 820);
        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        InventoryScreen *inventory = nullptr;
        QTRY_VERIFY((inventory = screen<InventoryScreen>()) && inventory->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(inventory->page(), InventoryScreen::Page::list, 15000);
        // The row is found by the product's name. Products added or sold since then may have
        // changed the order of the list.
        int row = -1;
        QTRY_VERIFY([&] {
            for (int i = 0; i < inventory->model()->rowCount(); ++i)
                if (inventory->model()->productAt(i).customName == std::optional<QString>(QStringLiteral("Savon 200g")))
                    row = i;
            return row >= 0;
        }());
        // Read from the list and not taken as the 24 entered earlier, because the invoice step
        // sold one piece of some product and it may have been this one.
        const qint64 before = inventory->model()->productAt(row).quantity;
        ProductListView *list = inventory->listView();
        const QRect card = list->visualRect(inventory->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, card.center());
        QTRY_COMPARE(location(), QStringLiteral("/product-detail"));
        ProductDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = shown<ProductDetailScreen>()));
        QCOMPARE(detail->product().customName, std::optional<QString>(QStringLiteral("Savon 200g")));
        QVERIFY(shot(QStringLiteral("product-detail")));

        click(detail->primaryButton());
        QTRY_VERIFY(detail->restockSheet() && detail->restockSheet()->isVisible());
        RestockSheet *sheet = detail->restockSheet();
        // The sheet has to be all the way up before its field is used; its progress reaches 1 at
        // the end of the animation.
        QTRY_VERIFY(KivoBottomSheet::of(sheet) && KivoBottomSheet::of(sheet)->progress() >= 1.0);
        sheet->quantityField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(sheet->quantityField()->lineEdit(), QStringLiteral("6"));
        QVERIFY(shot(QStringLiteral("restock-sheet")));
        click(sheet->confirmButton());
        // The page updates its own copy of the product after the restock, with no need to open it
        // again.
        QTRY_COMPARE(detail->product().quantity, before + 6);
        QVERIFY(shot(QStringLiteral("product-detail-restocked")));

        detail->triggerMenu(QStringLiteral("history"));
        QTRY_COMPARE(location(), QStringLiteral("/stock-history"));
        StockLedgerScreen *ledger = nullptr;
        QTRY_VERIFY((ledger = shown<StockLedgerScreen>()));
        // The count on the shelf and the balance of the recorded movements must agree, and no
        // warning may be shown. A restock that changed the quantity without writing a movement
        // would split the two.
        QCOMPARE(ledger->shelfCount(), before + 6);
        QCOMPARE(ledger->balance(), before + 6);
        QVERIFY(!ledger->warningShown());
        // The newest movement comes first. A row's text joins its parts with "|": what happened,
        // the change with its sign, then the rest, which is not compared.
        QVERIFY(ledger->rowTexts().first().startsWith(QStringLiteral("Restocked|+6|")));
        QVERIFY(shot(QStringLiteral("stock-ledger")));
        // The restock reaches the server on its own.
        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Looked up again at each try. It is enough that a restock of this store is on
                // record; the amount was checked on the device.
                BackendSync::SyncStore records(m_backend->server().db());
                return !records.all(QStringLiteral("restock"), storeId).isEmpty();
            }(),
            60000);
    }

    // ---- the account: the owner exports the store's data as CSV from the settings, then opens
    //         the PIN change and proves the current PIN without changing it
    void ownerExportsTheDataAndChecksThePin()
    {
        m_window->resize(1280, 900);
        router()->go(QStringLiteral("/settings"));
        QTRY_COMPARE(location(), QStringLiteral("/settings"));
        OwnerSettingsScreen *settings = nullptr;
        QTRY_VERIFY((settings = m_window->findChild<OwnerSettingsScreen *>()) && settings->isVisible());
        // Opens a row of the settings by its title. The row is brought into view first, since the
        // list is longer than the window.
        const auto open = [&](const QString &title) {
            SettingsRow *row = nullptr;
            QTRY_VERIFY((row = settings->row(title)));
            if (auto *scroll = settings->findChild<QScrollArea *>(QStringLiteral("settingsColumn")))
                scroll->ensureWidgetVisible(row);
            QTRY_VERIFY(row->isVisible());
            click(row);
        };
        open(QStringLiteral("Export my data"));
        QTRY_COMPARE(location(), QStringLiteral("/export-data"));
        ExportDataScreen *exporter = nullptr;
        QTRY_VERIFY((exporter = shown<ExportDataScreen>()));
        // Excel is the choice at the start, so pressing the CSV tile is a real change.
        QCOMPARE(exporter->format(), ExportFormat::Excel);
        click(exporter->tile(ExportFormat::Csv));
        QCOMPARE(exporter->format(), ExportFormat::Csv);
        click(exporter->exportButton());
        // The path is set once the file is written; until then it is empty. The file is opened
        // only after that.
        QTRY_VERIFY_WITH_TIMEOUT(!exporter->writtenFile().isEmpty(), 20000);
        QFile csv(exporter->writtenFile());
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The file begins with the UTF-8 byte order mark, by which spreadsheet programs recognise
        // accented text. The heading after it gives the name of the section and the number of its
        // rows, one for the profile.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF# Profile (1)\n"));
        QVERIFY(bytes.contains("# Sales ("));
        QVERIFY(shot(QStringLiteral("export-ready")));
        click(exporter->backButton());
        QTRY_COMPARE(location(), QStringLiteral("/settings"));

        QTRY_VERIFY((settings = m_window->findChild<OwnerSettingsScreen *>()) && settings->isVisible());
        open(QStringLiteral("Change PIN"));
        QTRY_COMPARE(location(), QStringLiteral("/settings/change-pin"));
        ChangePinScreen *pin = nullptr;
        QTRY_VERIFY((pin = shown<ChangePinScreen>()));
        pin->field(0)->setFocus();
        QTest::keyClicks(pin->field(0), kNewPin);
        click(pin->primaryButton());
        // The right PIN leads on to the second step. The page is left from there, so the PIN stays
        // the one that the other steps use.
        QTRY_COMPARE(pin->step(), 1);
        QVERIFY(shot(QStringLiteral("change-pin-new")));
        click(pin->backButton());
        QTRY_COMPARE(pin->step(), 0);
        // Back has two meanings here: from the second step it returns to the first, and from the
        // first it leaves the page.
        click(pin->backButton());
        QTRY_COMPARE(location(), QStringLiteral("/settings"));
    }

    // ---- the owner's figures: the revenue card opens the analytics, then an expense is
    //         written in the expenses book and reaches the server
    void ownerReadsTheFiguresAndRecordsAnExpense()
    {
        m_window->resize(1280, 860);
        // Starts from the home with no sheet left over it.
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        router()->go(QStringLiteral("/dashboard"));
        DashboardScreen *home = nullptr;
        // The card with the revenue may come after the page, so both are waited for before its
        // size is looked at.
        QTRY_VERIFY((home = shown<DashboardScreen>()) && home->body()->heroCard());
        QTRY_VERIFY(home->body()->heroCard()->isVisible() && home->body()->heroCard()->height() > 0);
        click(home->body()->heroCard()->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/analytics"));
        AnalyticsScreen *analytics = nullptr;
        QTRY_VERIFY((analytics = shown<AnalyticsScreen>()));
        // The figures are computed after the page opens; before that it shows a placeholder that
        // the picture should not catch.
        QTRY_VERIFY_WITH_TIMEOUT(!analytics->isShowingPlaceholder(), 20000);
        // The page opens on today, and there is no later day to go to.
        QVERIFY(!analytics->nextDayButton()->isEnabled());
        QVERIFY(shot(QStringLiteral("analytics-daily")));
        QTest::mouseClick(analytics->tabBar(), Qt::LeftButton, {}, analytics->tabBar()->tabRect(2).center());
        QCOMPARE(analytics->currentTab(), 2);
        QVERIFY(shot(QStringLiteral("analytics-yearly")));

        router()->go(QStringLiteral("/expenses"));
        QTRY_COMPARE(location(), QStringLiteral("/expenses"));
        ExpensesScreen *expenses = nullptr;
        QTRY_VERIFY((expenses = shown<ExpensesScreen>()));
        QTRY_VERIFY(expenses->addButton()->isEnabled());
        // The base for the comparison after saving, so the step does not depend on the book being
        // empty.
        const int before = cardRowCount(expenses->list());
        click(expenses->addButton());
        QTRY_VERIFY(expenses->sheet() && expenses->sheet()->isVisible());
        auto *amount = expenses->sheet()->findChild<QLineEdit *>(QStringLiteral("amount"));
        QTRY_VERIFY(amount->hasFocus());
        // The dot is typed as a separator of thousands. The amount has to arrive as 2500 on the
        // server, not as 2.5.
        typeKeys(QStringLiteral("2.500"));
        click(expenses->sheet()->findChild<KivoFilterChip *>(QStringLiteral("chip_electricity")));
        click(expenses->sheet()->findChild<QPushButton *>(QStringLiteral("save")));
        QTRY_COMPARE(cardRowCount(expenses->list()), before + 1);
        QVERIFY(shot(QStringLiteral("expenses")));
        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                BackendSync::SyncStore records(m_backend->server().db());
                for (const auto &r : records.all(QStringLiteral("expense"), storeId)) {
                    // Looks for the amount among the store's expenses; finding one with 2,500 is
                    // enough.
                    if (r.record.body.value(QStringLiteral("amount")).toInteger() == 2500)
                        return true;
                }
                return false;
            }(),
            60000);
    }

    // ---- the devices: the owner reads the store's worth from the server, asks what phones are
    //         in stock, looks for slow stock and looks a device up
    void ownerChecksTheStoreWorthAndTheDevices()
    {
        m_window->resize(1280, 820);
        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        // Pushed on top of the inventory, as a person would reach it. The inventory is opened anew
        // before each of these pages, so they do not pile up.
        router()->push(QStringLiteral("/inventory/valuation"));
        StoreValuationScreen *worth = nullptr;
        QTRY_VERIFY((worth = shown<StoreValuationScreen>()));
        QTRY_VERIFY_WITH_TIMEOUT(!worth->isLoading(), 20000);
        // The page's own error text goes into the failure message, because it explains a refused
        // request better than the failed check.
        QVERIFY2(!worth->errorText(), qPrintable(worth->errorText().value_or(QString())));
        QVERIFY(!worth->shownText(QStringLiteral("revenueValue")).isEmpty());
        QVERIFY(shot(QStringLiteral("store-worth")));

        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        router()->push(QStringLiteral("/stock-advisory"));
        StockAdvisoryScreen *advisor = nullptr;
        QTRY_VERIFY((advisor = shown<StockAdvisoryScreen>()));
        QTRY_VERIFY(!advisor->isLoading());
        // No phone has been taken into stock by its own number so far. The swap step, which comes
        // next, takes in the first, so the two steps cannot change places.
        QCOMPARE(advisor->emptyText(), QStringLiteral("No individual phones in stock yet"));
        QVERIFY(shot(QStringLiteral("stock-advisor")));

        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        router()->push(QStringLiteral("/stale-stock"));
        StaleStockScreen *stale = nullptr;
        QTRY_VERIFY((stale = shown<StaleStockScreen>()));
        // All the goods were added during this run, so nothing has been lying long enough to count
        // as slow.
        QVERIFY(stale->showsEmptyState());
        QVERIFY(shot(QStringLiteral("stale-stock")));

        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        router()->push(QStringLiteral("/device-lookup"));
        PassportLookupScreen *lookup = nullptr;
        QTRY_VERIFY((lookup = shown<PassportLookupScreen>()));
        lookup->queryField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(lookup->queryField()->lineEdit(), QStringLiteral("352766390132374"));
        // Return starts the search, with no button pressed. No device in this run carries the
        // number, hence the "not found" look.
        QTest::keyClick(lookup->queryField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(lookup->showsNotFound());
        QVERIFY(shot(QStringLiteral("device-lookup")));
    }

    // ---- devices: the owner swaps a customer's phone for one in stock, the attestation is
    //         saved as a PDF and the swap reaches the server
    void ownerSwapsAPhoneAndSavesTheAttestation()
    {
        m_window->resize(1280, 900);
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        auto database = m_providers->locator().get<AppDatabase>();
        auto units = m_providers->locator().get<ProductUnitRepository>();
        const QList<LocalProduct> products = database->stockLedger().getProductsForStore(storeId);
        QVERIFY(!products.isEmpty());
        // The phone to be handed over is put into stock through the repository, since taking a
        // phone in is not what this step is about. It needs an existing product to belong to, and
        // any will do.
        ProductUnitRepository::Intake phone;
        phone.imei = QStringLiteral("490154203237518");
        phone.productId = products.first().id;
        phone.costPrice = 100000;
        phone.sellingPrice = 150000;
        phone.storeId = storeId;
        phone.storeName = m_providers->store().state().currentStore()->name;
        phone.variantLabel = QStringLiteral("Galaxy A52 128GB");
        // Kept because the choice in the second part of the swap is named after this unit's id.
        const ProductUnit outgoing = units->intake(phone);

        router()->go(QStringLiteral("/swap"));
        QTRY_COMPARE(location(), QStringLiteral("/swap"));
        SwapScreen *swap = nullptr;
        QTRY_VERIFY((swap = shown<SwapScreen>()));
        QTRY_VERIFY(!swap->isLoading());
        // Gives the field the focus and types. A field that is not found fails the test here, but
        // only this lambda is left, so the next line still runs.
        auto typeIn = [](KivoTextField *field, const QString &text) {
            QVERIFY(field);
            field->lineEdit()->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(field->lineEdit(), text);
        };
        typeIn(swap->findChild<KivoTextField *>(QStringLiteral("swapImei")), QStringLiteral("356938035643809"));
        // Looks the number up before the rest is typed; the model and the resale value are entered
        // for a phone the shop does not know.
        click(swap->findChild<QToolButton *>(QStringLiteral("swapLookup")));
        typeIn(swap->findChild<KivoTextField *>(QStringLiteral("swapModel")), QStringLiteral("Tecno Spark 10"));
        typeIn(swap->findChild<KivoTextField *>(QStringLiteral("swapResale")), QStringLiteral("90000"));
        QVERIFY(shot(QStringLiteral("swap-incoming")));
        click(swap->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QTRY_COMPARE(swap->step(), 1);
        click(swap->findChild<QWidget *>(QStringLiteral("unitChoice_") + outgoing.id));
        // The chosen unit is set after the press. Going on without it would meet a refusal.
        QTRY_VERIFY(swap->chosenUnit());
        click(swap->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QTRY_COMPARE(swap->step(), 2);
        typeIn(swap->findChild<KivoTextField *>(QStringLiteral("swapCustomerName")), QStringLiteral("Mado B."));
        QVERIFY(shot(QStringLiteral("swap-settle")));

        const QString file = QDir(screenshotDir()).filePath(QStringLiteral("attestation.pdf"));
        QFile::remove(file);
        // Set before the last press, since finishing the swap leads directly to the attestation.
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::save);
        PrintShareDialog::setNextFileName(file);
        click(swap->findChild<KivoButton *>(QStringLiteral("swapPrimary")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("Attestation of Sale / Exchange")), qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("Mado B.")));
        // The reference is new for each swap, so only its form is compared: "SWAP-" and eight
        // hexadecimal digits in capitals.
        QVERIFY(QRegularExpression(QStringLiteral("Reference: SWAP-[0-9A-F]{8}")).match(content).hasMatch());
        // The handset left stock (its unit may carry the server's id by now).
        const QList<QVariantMap> swaps = database->units().loadSwaps(storeId);
        QCOMPARE(swaps.size(), 1);
        // The phone that left is named in the swap by its number, which stays the same when the
        // server gives the unit an id of its own.
        QCOMPARE(swaps.first().value(QStringLiteral("outgoing_imei")).toString(), QStringLiteral("490154203237518"));
        // Walks what is still for sale; the phone handed over must not be offered again.
        for (const ProductUnit &unit : units->availableForStore(storeId))
            QVERIFY(unit.imei != std::optional<QString>(QStringLiteral("490154203237518")));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                BackendSync::SyncStore records(m_backend->server().db());
                // Exactly one, so a swap sent twice would fail the step.
                return records.all(QStringLiteral("swap"), storeId).size() == 1;
            }(),
            60000);
    }

    // ---- voice intake: the owner describes a delivery aloud; each line of the draft opens
    //         the product form prefilled, one after the other, and the saved one is counted ----
    void ownerAddsStockByVoice()
    {
        // A recorder program of this machine's own: writes a short WAV file when interrupted.
        QTemporaryDir tools;
        // Carries the name of the recorder program that is looked up on the PATH, so the screen
        // starts it like the installed one.
        QFile script(tools.filePath(QStringLiteral("arecord")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The loop at the top leaves the last argument, the file to write, in "last". The script
        // then idles in naps of 0.05 seconds, so an interrupt is handled almost at once; it writes
        // a 16-byte header and 16,028 random bytes, 16,044 in all, and ends.
        script.write("#!/bin/sh\nfor last; do :; done\n"
                     "wav() { printf 'RIFF\\000\\000\\000\\000WAVEfmt '; head -c 16028 /dev/urandom; }\n"
                     "trap 'wav > \"$last\"; exit 0' INT\n"
                     "while :; do sleep 0.05; done\n");
        script.close();
        // A script can be started only with the execute permission. It was closed before, so its
        // whole text is on the disk when it runs.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // The folder comes first, so this program is found before one that the machine may have.
        // This has to happen before the screen opens, because it looks for a recorder then.
        qputenv("PATH", tools.path().toUtf8() + ':' + savedPath);
        // Runs however the step ends, a failed check included; otherwise later programs would be
        // looked for in a folder that no longer exists.
        auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });

        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        router()->go(QStringLiteral("/voice-intake"));
        QTRY_COMPARE(location(), QStringLiteral("/voice-intake"));
        VoiceIntakeScreen *voice = nullptr;
        QTRY_VERIFY((voice = shown<VoiceIntakeScreen>()));
        QVERIFY(voice->hasRecorder());
        QVERIFY(shot(QStringLiteral("voice-intake")));
        click(voice->recordButton());
        QTRY_VERIFY(voice->isRecording());
        // Waits for the first tick, so that the recording is stopped after it has had some length
        // and the counter is seen to run.
        QTRY_COMPARE_WITH_TIMEOUT(voice->ticks(), 1, 5000);
        QVERIFY(shot(QStringLiteral("voice-recording")));
        // The same button stops the recording. That sends it to the backend, and the lines of the
        // draft then open one after the other without another press.
        click(voice->recordButton());

        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        // The draft for this recording has three lines. The first two are left without saving and
        // the third is saved, so skipped and saved forms are both covered.
        for (int line = 1; line <= 3; ++line) {
            AddProductScreen *form = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((form = shown<AddProductScreen>()), 20000);
            QCOMPARE(location(), QStringLiteral("/add-product"));
            auto *position = form->findChild<QLabel *>(QStringLiteral("prefillPosition"));
            QVERIFY(position && position->isVisible());
            QCOMPARE(position->text(), QStringLiteral("%1 of 3").arg(line));
            if (line == 1) {
                QCOMPARE(form->nameField()->text(), QStringLiteral("Samsung Galaxy A15"));
                QCOMPARE(form->sellingField()->text(), QStringLiteral("95000"));
                QVERIFY(shot(QStringLiteral("voice-line-1-of-3")));
            }
            if (line < 3) {
                // Leaving the form reports the line as not saved, and the next one has to open all
                // the same.
                click(form->findChild<KivoBackButton *>());
            } else {
                QCOMPARE(form->nameField()->text(), QStringLiteral("Chargeur USB"));
                QCOMPARE(form->quantityField()->text(), QStringLiteral("5"));
                // The category comes from the line itself and is applied a little after the form
                // opens. The comparison gives an empty text while there is none, so the wait can
                // go on.
                QTRY_COMPARE(form->appliedTemplate() ? form->appliedTemplate()->id : QString(),
                             QString::fromLatin1(BuiltInCategoryIds::accessories));
                // The cost is the one thing typed here; the name and the quantity came with the
                // line.
                form->costField()->lineEdit()->setFocus(Qt::MouseFocusReason);
                QTest::keyClicks(form->costField()->lineEdit(), QStringLiteral("1500"));
                QVERIFY(shot(QStringLiteral("voice-line-3-of-3")));
                click(form->saveButton());
            }
            // The next round must not take the form that is closing for the next one. The wait
            // ends when this form is deleted, which turns the pointer to null, or when another
            // screen is on top.
            const QPointer<AddProductScreen> closing = form;
            QTRY_VERIFY_WITH_TIMEOUT(!closing || shown<AddProductScreen>() != closing.data(), 20000);
        }
        QTRY_COMPARE(location(), QStringLiteral("/voice-intake"));
        QTRY_VERIFY((voice = shown<VoiceIntakeScreen>()));
        // One saved form out of three. The two that were left do not count.
        QTRY_COMPARE(voice->savedCount(), 1);
        // The draft is dropped at the end of the queue, so the screen is ready for another
        // recording.
        QVERIFY(!voice->draft());
        QVERIFY(voice->visibleTexts().contains(QStringLiteral("1 saved")));
        QVERIFY(shot(QStringLiteral("voice-saved")));
        // The recording reached the backend as a WAV file.
        bool sent = false;
        for (const auto &r : m_backend->server().requests()) {
            if (r.path != QStringLiteral("/stores/%1/voice-intake").arg(storeId))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const QByteArray audio =
                QByteArray::fromBase64(body.value(QStringLiteral("audioBase64")).toString().toLatin1());
            // 16,044 bytes are the 16 of the header and the 16,028 that follow it in the script
            // above, so the file arrived whole. The type is told by its header, which names WAVE.
            sent = audio.size() == 16044 && body.value(QStringLiteral("mimeType")).toString() == u"audio/wav";
        }
        QVERIFY(sent);
    }

    // ---- the assistant orders from the side bar, and the import screen from the inventory
    void ownerReadsTheAssistantOrdersAndOpensTheImport()
    {
        m_window->resize(1280, 860);
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        const std::optional<StoreModel> store = knownStore();
        QVERIFY(store);
        // The order exists on the server only, so the page has to fetch it. The amount of 95,000
        // splits into 90,000 for the shop and 5,000 of commission.
        seedAgentOrders(m_backend->server(), store->id,
                        {QJsonObject{{"reference", "KIVO-7Q4K"},
                                     {"status", "held"},
                                     {"amount", 95000},
                                     {"shopPayout", 90000},
                                     {"commissionAmount", 5000},
                                     {"buyerName", "Awa"},
                                     {"buyerPhone", "+237 677 00 11 22"},
                                     {"model", "Galaxy A14"},
                                     {"paidAt", "2026-03-02T10:15:00.000Z"}}});
        router()->go(QStringLiteral("/transactions"));
        QTRY_COMPARE(location(), QStringLiteral("/transactions"));
        DesktopNavItem *entry = nullptr;
        // Any visible frame with a side bar will do; the search runs again at each try while the
        // page is changing.
        QTRY_VERIFY([&] {
            for (DesktopChrome *chrome : m_window->findChildren<DesktopChrome *>())
                if (chrome->isVisible() && chrome->showsSidebar())
                    for (DesktopNavItem *item : chrome->sidebar()->items())
                        if (item->entry().target == QLatin1String("/agent-orders"))
                            entry = item;
            return entry != nullptr;
        }());
        click(entry->pressable());
        QTRY_COMPARE(location(), QStringLiteral("/agent-orders"));
        AgentOrdersScreen *orders = nullptr;
        QTRY_VERIFY((orders = screen<AgentOrdersScreen>()) && orders->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!orders->isLoading(), 20000);
        QCOMPARE(orders->orders().size(), 1);
        // The card is named after the order's reference, which ties it to the order put on the
        // server.
        QTRY_VERIFY(orders->findChild<QWidget *>(QStringLiteral("order_KIVO-7Q4K")));
        QVERIFY(shot(QStringLiteral("agent-orders")));

        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        QToolButton *importButton = nullptr;
        QTRY_VERIFY((importButton = m_window->findChild<QToolButton *>(QStringLiteral("importButton"))) &&
                    importButton->isVisible());
        click(importButton);
        ImportProductsScreen *import = nullptr;
        QTRY_VERIFY((import = shown<ImportProductsScreen>()));
        // The page opens on its introduction and is left from there, so nothing is imported and
        // the products stay as counted before.
        QCOMPARE(import->step(), ImportProductsScreen::Step::intro);
        QVERIFY(shot(QStringLiteral("import-intro")));
        click(import->backButton());
        QTRY_VERIFY(!shown<ImportProductsScreen>());
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
    }

    // ---- the categories: from the add-product form the owner manages the categories, builds
    //         one of the store's own in the editor, then picks the phones category and sees its
    //         intake form
    void ownerBuildsACategoryAndFillsThePhonesIntake()
    {
        m_window->resize(1280, 860);
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        InventoryScreen *inventory = nullptr;
        QTRY_VERIFY((inventory = screen<InventoryScreen>()) && inventory->isVisible());
        click(inventory->findChild<QPushButton *>(QStringLiteral("addProductButton")));
        QTRY_COMPARE(location(), QStringLiteral("/add-product"));
        AddProductScreen *form = nullptr;
        QTRY_VERIFY((form = shown<AddProductScreen>()));
        // The form fills its categories after it opens. The picker is opened once at least five
        // are there, so that it has them to show.
        QTRY_VERIFY(form->templates().size() >= 5);
        // The field has a button of its own, which is what a person presses to choose; it is found
        // as the tool button inside the field.
        click(form->categoryField()->findChild<QToolButton *>());
        CategoryPickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = m_window->findChild<CategoryPickerSheet *>()) && KivoBottomSheet::of(picker) &&
                    KivoBottomSheet::of(picker)->progress() >= 1.0);
        QVERIFY(shot(QStringLiteral("category-picker")));
        click(picker->findChild<QPushButton *>(QStringLiteral("manageCategories")));
        QTRY_COMPARE(location(), QStringLiteral("/categories"));
        CategoryManagerScreen *manager = nullptr;
        QTRY_VERIFY((manager = shown<CategoryManagerScreen>()) && !manager->isLoading());
        QVERIFY(shot(QStringLiteral("category-manager")));
        click(manager->newButton());
        QTRY_COMPARE(location(), QStringLiteral("/categories/edit"));
        CategoryEditorScreen *editor = nullptr;
        QTRY_VERIFY((editor = shown<CategoryEditorScreen>()));
        editor->nameField()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(editor->nameField(), QStringLiteral("Fabrics"));
        click(editor->warrantyChip(6));
        QVERIFY(shot(QStringLiteral("category-editor")));
        click(editor->saveButton());
        QTRY_COMPARE(location(), QStringLiteral("/categories"));
        // Five categories from before and the new one make six. The page reads its list again
        // after the editor closes, so the number is waited for along with the end of the loading.
        QTRY_VERIFY((manager = shown<CategoryManagerScreen>()) && !manager->isLoading() &&
                    manager->rowIds().size() == 6);
        QVERIFY(shot(QStringLiteral("category-manager-after-save")));
        // The id is given when the category is saved, so it is found by the name just typed. The
        // check on the server further down needs it.
        QString fabricsId;
        for (const CategoryTemplate &t : manager->templates())
            if (t.nameEn == QStringLiteral("Fabrics"))
                fabricsId = t.id;
        QVERIFY(!fabricsId.isEmpty());
        // Back on the form, the picker opens again with the new category among the store's own.
        manager->leave();
        QTRY_COMPARE(location(), QStringLiteral("/add-product"));
        // The picker comes back by itself after the manager is left. It is looked up again,
        // because the sheet from before is gone.
        QTRY_VERIFY((picker = m_window->findChild<CategoryPickerSheet *>()) && picker->hasSearch() &&
                    KivoBottomSheet::of(picker) && KivoBottomSheet::of(picker)->progress() >= 1.0);
        click(picker->findChild<QPushButton *>(QStringLiteral("category_kivo.builtin.phones")));
        QTRY_VERIFY((form = shown<AddProductScreen>()) && form->intakeSection());
        QCOMPARE(form->intakeSection()->titleText(), QStringLiteral("Phones & Electronics details"));
        QVERIFY(waitAtRest(m_window.data())); // the section's cards come in
        // Climbs from the section through its parents to the nearest scroll area, since the form
        // does not hand it out.
        for (QWidget *p = form->intakeSection()->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                // The section's top is measured in the scrolled content, and 16 pixels are taken
                // off, so that it comes to lie just under the upper edge of the visible part.
                area->verticalScrollBar()->setValue(form->intakeSection()->mapTo(area->widget(), QPoint(0, 0)).y() -
                                                    16);
                break;
            }
        QVERIFY(shot(QStringLiteral("add-product-phones-intake")));
        // The template reaches the server on its own.
        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        // The upload names the category by its id. More than one is accepted, since a category may
        // be sent again.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_backend->server().hits(QStringLiteral("/stores/%1/categories/%2").arg(storeId, fabricsId), "PUT") > 0,
            60000);
        router()->pop();
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
    }

    // ---- a condition photo of a phone taken with the in-app camera, from the phones intake
    void ownerTakesAConditionPhotoWithTheCamera()
    {
        // The machine's camera: the camera service registered in the locator stands in for it.
        auto cameras = std::make_shared<FakeCameras>();
        // One camera, looking backwards, which the screen can open without asking for a choice.
        cameras->cameras = {{QStringLiteral("c0"), QStringLiteral("Back camera"), CameraLens::back}};
        QTemporaryDir dir;
        cameras->photo = dir.filePath(QStringLiteral("back.jpg"));
        // A small plain picture, saved as a JPEG file before the camera is opened; the camera
        // service gives out this file when the shutter is pressed.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x0F, 0x34, 0x60));
        QVERIFY(picture.save(cameras->photo, "JPEG"));
        // Registered before the form and its photo strip exist, so that they find it when they ask
        // the locator for a camera service.
        m_providers->locator().registerInstance<CameraService>(cameras);

        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
        InventoryScreen *inventory = nullptr;
        QTRY_VERIFY((inventory = screen<InventoryScreen>()) && inventory->isVisible());
        click(inventory->findChild<QPushButton *>(QStringLiteral("addProductButton")));
        QTRY_COMPARE(location(), QStringLiteral("/add-product"));
        AddProductScreen *form = nullptr;
        QTRY_VERIFY((form = shown<AddProductScreen>()));
        QTRY_VERIFY(form->templates().size() >= 5);
        click(form->categoryField()->findChild<QToolButton *>());
        CategoryPickerSheet *picker = nullptr;
        QTRY_VERIFY((picker = m_window->findChild<CategoryPickerSheet *>()) && KivoBottomSheet::of(picker) &&
                    KivoBottomSheet::of(picker)->progress() >= 1.0);
        click(picker->findChild<QPushButton *>(QStringLiteral("category_kivo.builtin.phones")));
        QTRY_VERIFY((form = shown<AddProductScreen>()) && form->intakeSection());
        ConditionPhotoSlots *strip = nullptr;
        QTRY_VERIFY((strip = form->findChild<ConditionPhotoSlots *>()) && !strip->slotList().isEmpty());
        ConditionPhotoSlot *slot = strip->slotList().first();
        // The strip lies far down in the form; the nearest scroll area above it is made to show
        // the slot before it is pressed.
        for (QWidget *p = slot->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                area->ensureWidgetVisible(slot);
                break;
            }
        QTRY_VERIFY(slot->isVisible());
        click(slot);
        KivoSheetContent *sources = nullptr;
        QTRY_VERIFY((sources = m_window->findChild<KivoSheetContent *>(QStringLiteral("photoSourceSheet"))) &&
                    KivoBottomSheet::of(sources) && KivoBottomSheet::of(sources)->progress() >= 1.0);
        // Both ways to a picture have to be offered. With a camera present, the gallery must not
        // disappear.
        QVERIFY(sources->findChild<QPushButton *>(QStringLiteral("fromGallery")));
        auto *take = sources->findChild<QPushButton *>(QStringLiteral("takePhoto"));
        QVERIFY(take);
        QVERIFY(shot(QStringLiteral("photo-sources")));
        click(take);
        // The camera comes in over the form; the location stays the form's.
        InAppCameraScreen *camera = nullptr;
        // The screen can be up before the camera delivers, and the shutter is of use only once it
        // is ready.
        QTRY_VERIFY((camera = shown<InAppCameraScreen>()) && camera->isReady());
        QCOMPARE(location(), QStringLiteral("/add-product"));
        QVERIFY(shot(QStringLiteral("in-app-camera")));
        click(camera->findChild<QWidget *>(QStringLiteral("shutter")));
        KivoButton *use = nullptr;
        QTRY_VERIFY((use = camera->findChild<KivoButton *>(QStringLiteral("usePhoto"))) && use->isVisible());
        click(use);
        QTRY_VERIFY((form = shown<AddProductScreen>()));
        // One picture for one press of the shutter; accepting it must not take another.
        QCOMPARE(cameras->pictures, 1);
        // Everything is looked up again from the form, because the strip or its slots may have
        // been built anew with the photo.
        QTRY_VERIFY(form->findChild<ConditionPhotoSlots *>()->slotList().first()->showsPicture());
        QVERIFY(shot(QStringLiteral("condition-photo-taken")));
        // Something may still lie over the form after the camera has closed; the walk to the
        // inventory starts without it.
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        router()->go(QStringLiteral("/inventory"));
        QTRY_COMPARE(location(), QStringLiteral("/inventory"));
    }

private:
    // A second device: a keyring service, a database and the boxes of its own, the session's
    // state holders registered as the application registers them, and the route table with
    // the application's sign-in screens in a window of its own. The boxes of this process
    // are put back as they were when it goes.
    struct SecondDevice {
        // Declared first, so it is destroyed last: the folder holds the database file, which the
        // locator below lets go of before the folder is removed.
        QTemporaryDir dir;
        // The boxes belong to the whole process, so both devices write to the same ones. These two
        // copies are what the destructor puts back for the owner.
        QJsonObject appCacheBefore, settingsBefore;
        // Separate from the application's locator. The providers refer to it and are therefore
        // declared after it and destroyed before it.
        ServiceLocator locator;
        RootProviders providers{locator};
        std::unique_ptr<QWidget> window;
        AppRouter *router = nullptr;
        std::shared_ptr<SecureStorageService> keyring;
        // Read while the object is being built, before its own window is shown and takes the focus
        // from the owner's.
        QPointer<QWidget> activeBefore = QApplication::activeWindow();
        int shots = 0;

        static QJsonObject snapshot(const QString &box)
        {
            // Copies each key with its value; the result no longer follows the box.
            QJsonObject o;
            Box &b = BoxStore::open(box);
            for (const QString &key : b.keys())
                o.insert(key, b.get(key));
            return o;
        }
        static void restore(const QString &box, const QJsonObject &before)
        {
            Box &b = BoxStore::open(box);
            // Emptied before the old values go back, so that keys which the second device added do
            // not stay behind in the owner's session.
            b.clear();
            for (auto it = before.begin(); it != before.end(); ++it)
                b.put(it.key(), it.value());
        }

        // `withHome`: also the salesperson's home and sale screen, and the store's pull.
        explicit SecondDevice(const QString &baseUrl, bool withHome = false)
        {
            // Both copies are taken before any state holder of this device is made, since those
            // may write to the boxes as soon as they start.
            appCacheBefore = snapshot(CacheKeys::appCacheBox);
            settingsBefore = snapshot(CacheKeys::settingsBox);
            // A service name of its own keeps this session's secrets apart from the owner's,
            // although both use the same keyring.
            keyring = std::make_shared<SecureStorageService>(QStringLiteral("kivo-journey-second-device"));
            locator.registerInstance<SecureStorageService>(keyring);
            // A new file in a new folder, so the device starts with no data at all and shows what
            // it pulls.
            auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
            locator.registerInstance<AppDatabase>(database);
            // Another client for the same backend. It takes its session from this device's
            // keyring, so the two people are signed in at the same time.
            auto api = std::make_shared<ApiClient>(keyring, baseUrl);
            locator.registerInstance<ApiClient>(api);
            locator.registerInstance<AuthRepositoryImpl>(std::make_shared<AuthRepositoryImpl>(api));
            auto stores = std::make_shared<StoreRepository>(api, [database] { return database; });
            locator.registerInstance<StoreRepository>(stores);
            // The getter holds the shared pointer to the database, so the database lives at least
            // as long as the store holder that asks for it.
            auto storeBloc = std::make_shared<StoreBloc>(stores, keyring, [database] { return database; });
            // Has to follow the making of the store holder, since the client learns the current
            // store from it.
            provideCurrentStoreTo(*api, sessionOfStores(*storeBloc));
            locator.registerInstance<StoreBloc>(storeBloc);
            locator.registerInstance<AppStartCubit>(
                std::make_shared<AppStartCubit>(keyring, locator.get<AuthRepositoryImpl>(), storeBloc, stores));
            AppScreens screens;
            addAuthEntryScreens(screens, providers);
            if (withHome) {
                // Registered for the full device alone. Without it, as in the team step, a sign-in
                // brings no data of the store onto the device.
                locator.registerInstance<InitialSyncService>(std::make_shared<InitialSyncService>(api, database));
                locator.registerInstance<ProductUnitRepository>(std::make_shared<ProductUnitRepository>(
                    database, std::make_shared<DevicePassportRepository>(database)));
                // What the embedded sale screen needs, as the application's own wiring makes it.
                locator.registerInstance<InventoryRepository>(std::make_shared<InventoryRepository>(api));
                locator.registerInstance<ServiceRepository>(std::make_shared<ServiceRepository>(api, database));
                locator.registerInstance<ReceiptTemplateRepository>(
                    std::make_shared<ReceiptTemplateRepository>(database));
                addSalesScreens(screens, providers);
                addDashboardScreens(screens, providers);
            }
            window = std::make_unique<QWidget>();
            window->resize(900, 640);
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            // The router's functions hold this plain pointer and not the locator itself. It stays
            // good because the destructor deletes the window, and the router with it, while the
            // locator still exists.
            ServiceLocator *l = &locator;
            // The guard and the side bar read this device's locator, so the redirects follow the
            // salesperson's session and not the owner's.
            router = new AppRouter({appRoutes(screens),
                                    [l](const QString &path) { return appRedirectFromLocator(*l, path); },
                                    sidebarSourcesOf(locator), [l] { return showsOwnerFrame(*l); }});
            layout->addWidget(router);
            window->show();
            window->activateWindow();
            // Reported as a warning, so the step can go on: it sends its keys to the widgets
            // themselves and does not depend on the active window.
            if (!QTest::qWaitForWindowActive(window.get()))
                qWarning("the second device's window did not become active");
            // Its own session starts signed out.
            providers.auth();
        }

        ~SecondDevice()
        {
            // The order of the clean-up matters: the screens go first, while the objects they use
            // still exist, then the open requests, then the keyring and at last the boxes.
            window.reset();
            kivoDrainRequests();
            bool cleared = false;
            // The lambda captures nothing and takes what it needs as arguments. A coroutine keeps
            // its arguments in its own frame, while captures belong to the lambda object, which is
            // gone after this line although the coroutine still runs.
            Guarded::startDetached([](std::shared_ptr<SecureStorageService> k, bool *done) -> QCoro::Task<> {
                co_await k->clearAll();
                *done = true;
            }(keyring, &cleared));
            if (!QTest::qWaitFor([&] { return cleared; }, 20000))
                qWarning("the second device's keyring was not cleared");
            // Put back after the session's objects have been quiet for a while, so that nothing of
            // this device writes over the owner's values again.
            restore(CacheKeys::appCacheBox, appCacheBefore);
            restore(CacheKeys::settingsBox, settingsBefore);
            // The owner's window gets the keyboard back for the journeys after this one.
            if (activeBefore) {
                // The pointer was checked before, since the owner's window could have been closed
                // meanwhile.
                activeBefore->activateWindow();
                if (!QTest::qWaitForWindowActive(activeBefore))
                    qWarning("the owner's window did not become active again");
            }
        }

        template <class T> T *screen() const
        {
            // The same rule as shown() of the test class, but for this device's own router.
            T *s = qobject_cast<T *>(router->currentScreen());
            return s && s->isVisible() ? s : nullptr;
        }
        bool shot(const QString &name)
        {
            // The pictures have a prefix and a number of their own. The number starts again with
            // each device, so steps using one need different names for their pictures.
            [[maybe_unused]] const bool atRest = waitAtRest(window.get(), 700);
            const QString file =
                QDir(screenshotDir())
                    .filePath(
                        QStringLiteral("second-device-%1-%2.png").arg(++shots, 2, 10, QLatin1Char('0')).arg(name));
            return window->grab().save(file);
        }
    };

private slots:
    // ---- the salesperson signs in for the first time on another computer: the store's pull
    //         runs once the store is known, and brings the handsets, their passports and the team
    void theSalespersonsFirstSignInOnAnotherComputerBringsTheDevices()
    {
        // The PIN comes from the team step; without it there is no one to sign in here.
        QVERIFY(!m_salespersonPin.isEmpty());
        const QString storeId = knownStoreId();
        QVERIFY(!storeId.isEmpty());
        // What the owner's computer holds by now: the swap's handsets and both passports,
        // uploaded. The new computer pulls once, so each must be on the server before it starts
        // (the handset taken in is uploaded after the one that left).
        auto onServer = [&](const QString &kind, const QString &imei) {
            // Accepts a record that carries the number in its body as well as one filed under it,
            // so that the same search serves the phones and their passports.
            BackendSync::SyncStore records(m_backend->server().db());
            for (const auto &pulled : records.all(kind, storeId))
                if (pulled.record.body.value(QStringLiteral("imei")).toString() == imei ||
                    pulled.record.localId == imei)
                    return true;
            return false;
        };
        // The phone taken in from the customer is the last to be uploaded. Once it is there, the
        // passports of both phones are asked for one by one.
        QTRY_VERIFY_WITH_TIMEOUT(onServer(QStringLiteral("unit"), QStringLiteral("356938035643809")), 60000);
        for (const QString &imei : {QStringLiteral("356938035643809"), QStringLiteral("490154203237518")})
            QTRY_VERIFY2_WITH_TIMEOUT(onServer(QStringLiteral("passport"), imei), qPrintable(imei), 60000);
        SecondDevice device(m_backend->baseUrl(), true);
        device.router->go(QStringLiteral("/welcome"));
        QTRY_VERIFY(device.screen<WelcomeScreen>());
        click(device.screen<WelcomeScreen>()->salespersonLink());
        SalesEmailScreen *email = nullptr;
        QTRY_VERIFY((email = device.screen<SalesEmailScreen>()));
        QTest::keyClicks(email->emailField()->lineEdit(), QStringLiteral("brice@boutique.cm"));
        click(email->actionButton());
        QTRY_VERIFY_WITH_TIMEOUT(email->foundStore().has_value(), 15000);
        click(email->actionButton());
        SalesPinScreen *pin = nullptr;
        QTRY_VERIFY((pin = device.screen<SalesPinScreen>()));
        // Her own PIN this time. It leads straight to her home, without the page for choosing a
        // new one.
        QTest::keyClicks(pin->numpad(), m_salespersonPin);
        QTRY_COMPARE_WITH_TIMEOUT(device.router->location(), QStringLiteral("/salesperson"), 15000);
        QTRY_VERIFY(qobject_cast<SalespersonDashboardScreen *>(device.router->currentScreen()));

        // The store's handsets and their passports reach the new computer.
        auto db = device.locator.get<AppDatabase>();
        // Runs a query that gives one number. The first value of the single row is that number,
        // under whatever name the column has.
        auto count = [&db](const QString &sql, const QVariantList &args) {
            return RawSql(*db).selectOne(sql, args)->first().toLongLong();
        };
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("SELECT COUNT(*) FROM product_units WHERE store_id = ? AND "
                                                      "imei = '356938035643809'"),
                                       {storeId}) == 1,
                                 60000);
        // Both passports are expected: the one of the phone that left and the one of the phone
        // that came in.
        QTRY_VERIFY_WITH_TIMEOUT(
            count(QStringLiteral("SELECT COUNT(*) FROM device_passports WHERE imei IN ('356938035643809', "
                                 "'490154203237518')"),
                  {}) == 2,
            60000);
        // The team list is the owner's: the salesperson's computer holds none of it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM store_members WHERE store_id = ?"), {storeId}), 0LL);
        QVERIFY(device.shot(QStringLiteral("salesperson-first-sign-in")));

        // Her More menu opens the transactions in her own frame; the owner's screens stay shut.
        auto *home = qobject_cast<SalespersonDashboardScreen *>(device.router->currentScreen());
        QVERIFY(home);
        // The rail is her navigation, in place of the owner's side bar. Its last part leads to the
        // screens that do not have a place of their own.
        click(home->rail()->destination(SalespersonDashboardScreen::moreTab));
        QTRY_COMPARE(home->selectedTab(), SalespersonDashboardScreen::moreTab);
        QVERIFY(device.shot(QStringLiteral("salesperson-more")));
        click(tileTo(home->morePage()->list(), QStringLiteral("/transactions"))->pressable());
        QTRY_COMPARE(device.router->location(), QStringLiteral("/transactions"));
        TransactionsScreen *transactions = nullptr;
        QTRY_VERIFY((transactions = device.screen<TransactionsScreen>()));
        // The transactions page is the same as the owner's but must come without the owner's
        // frame; the check below also makes sure that no side bar is left visible elsewhere in the
        // window.
        QVERIFY(!qobject_cast<DesktopChrome *>(device.router->currentPage()));
        for (const DesktopNavSidebar *bar : device.window->findChildren<DesktopNavSidebar *>())
            QVERIFY(!bar->isVisible());
        QVERIFY(device.shot(QStringLiteral("salesperson-transactions")));
        for (const QString &owners : {QStringLiteral("/dashboard"), QStringLiteral("/analytics"),
                                      QStringLiteral("/expenses"), QStringLiteral("/employees")}) {
            // The guard sends her back to her own home for each of the owner's pages. The location
            // is waited for, because the redirect comes after the call.
            device.router->go(owners);
            QTRY_COMPARE(device.router->location(), QStringLiteral("/salesperson"));
        }
        QVERIFY(device.shot(QStringLiteral("salesperson-refused-back-office")));
    }

    // ---- the bell opens the notification centre; then the advisor and the achievements
    void ownerReadsNotificationsAsksTheAdvisorAndSeesAchievements()
    {
        m_window->resize(1280, 860);
        while (KivoBottomSheet *open = KivoBottomSheet::current(m_window.data())) {
            open->dismiss();
            QTRY_VERIFY(KivoBottomSheet::current(m_window.data()) != open);
        }
        const auto *signedIn = m_providers->auth().state().as<AuthAuthenticated>();
        QVERIFY(signedIn);
        // Written straight into the backend for the owner's id. The application does not know of
        // it until it asks.
        BackendNotifications::add(m_backend->server(), signedIn->user.value(QStringLiteral("id")).toString(),
                                  QStringLiteral("Low stock"), QStringLiteral("Rice 25 kg is nearly out"), false,
                                  QDateTime::currentDateTimeUtc());
        router()->go(QStringLiteral("/dashboard"));
        DashboardScreen *home = nullptr;
        QTRY_VERIFY((home = shown<DashboardScreen>()));
        // Asked for by the test, since the count was last read before the notification was added.
        // The dot on the bell depends on it.
        Guarded::startDetached(m_providers->notifications().loadUnreadCount());
        QTRY_VERIFY(home->appBar()->showsUnreadDot());
        // Earlier steps may have caused notifications of their own, so the checks below compare
        // with this number and not with one.
        const int unread = m_providers->notifications().state().unreadCount;
        click(home->appBar()->bell());
        QTRY_COMPARE(location(), QStringLiteral("/notifications"));
        NotificationsScreen *centre = nullptr;
        QTRY_VERIFY((centre = shown<NotificationsScreen>()) && !centre->isLoading() &&
                    !centre->notifications().isEmpty());
        const QString id = centre->notifications().first().value(QStringLiteral("id")).toString();
        // The row has to be in the visible list before it can be pressed; its place is asked for
        // again right before the press.
        QTRY_VERIFY(centre->rowOf(id) >= 0 && centre->list()->isVisible());
        QVERIFY(shot(QStringLiteral("notification-centre")));
        clickCardRow(centre->list(), centre->rowOf(id));
        QTRY_COMPARE(centre->unreadCount(), unread - 1);
        // The counter behind the bell and the one on the page are separate objects and have to
        // agree after one notification was read.
        QCOMPARE(m_providers->notifications().state().unreadCount, unread - 1);
        click(centre->backButton());
        QTRY_VERIFY((home = shown<DashboardScreen>()));
        // The dot goes only when nothing else is unread, so the expected value is computed from
        // the number before.
        QTRY_COMPARE(home->appBar()->showsUnreadDot(), unread - 1 > 0);

        router()->go(QStringLiteral("/ai-advisor"));
        AiAdvisorScreen *advisor = nullptr;
        QTRY_VERIFY((advisor = shown<AiAdvisorScreen>()));
        advisor->input()->lineEdit()->setFocus();
        QTest::keyClicks(advisor->input()->lineEdit(), QStringLiteral("How is my business doing?"));
        // Return sends the question; no button is pressed.
        QTest::keyClick(advisor->input()->lineEdit(), Qt::Key_Return);
        // The answer is complete when nothing is pending and there is a bubble. Its words are not
        // compared, since they depend on the figures of the run.
        QTRY_VERIFY_WITH_TIMEOUT(!advisor->isPending() && !advisor->advisorBubbles().isEmpty(), 20000);
        QVERIFY(shot(QStringLiteral("advisor")));

        router()->go(QStringLiteral("/gamification"));
        GamificationScreen *achievements = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((achievements = shown<GamificationScreen>()) && !achievements->isLoading() &&
                                     achievements->status(),
                                 20000);
        QVERIFY(shot(QStringLiteral("achievements")));
    }

    // ---- the owner walks every screen in French at 1280×800: nothing cut, no missing-glyph box
    void everyScreenInFrenchShowsItsTextsWhole()
    {
        m_window->resize(1280, 800);
        awaitTask(m_providers->locale().setLocale(QStringLiteral("fr")));
        // Puts English back however the step ends. The other steps compare English texts, so a
        // failure in here must not leave the window in French.
        const auto english = qScopeGuard([this] { awaitTask(m_providers->locale().setLocale(QStringLiteral("en"))); });
        // Faults are collected over the whole walk and reported together at the end. A run then
        // names each screen that needs work and not just the first.
        QStringList faults;
        for (const QString &path : everyLocation()) {
            closeOverlays();
            router()->go(path);
            // Ends the page change at once, since the walk visits many pages and none of these
            // checks is about the animation.
            router()->finishTransition();
            QVERIFY(shot(QStringLiteral("fr-1280-") + QString(path).replace(QLatin1Char('/'), QLatin1Char('_'))));
            // A screen still loading or coming in settles first.
            [[maybe_unused]] const bool settled =
                QTest::qWaitFor([this] { return layoutchecks::cutTexts(m_window.data()).isEmpty(); }, 1500);
            // Asked again after the wait, whose own result is dropped: what is still cut after 1.5
            // seconds is a fault.
            for (const QString &fault : layoutchecks::cutTexts(m_window.data()))
                faults << path + QStringLiteral(": ") + fault;
            for (const QString &fault : MissingGlyphs::in(m_window.data()))
                faults << path + QStringLiteral(": ") + fault;
        }
        closeOverlays();
        router()->go(QStringLiteral("/dashboard"));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
    }

    // Every name the shop's data holds, on the backend and on this device: each text of each
    // table, and the string values of the JSON bodies rows carry. Lower-case single words are
    // left out: they are the data's codes ("cash", "completed"), which a screen must word.
    QSet<QString> dataTexts()
    {
        QSet<QString> texts;
        // Matches texts made of small letters and underscores alone, such as "momo_mtn". With such
        // codes left out of the data, a screen that shows one unworded is reported.
        static const QRegularExpression code(QStringLiteral("^[a-z_]+$"));
        const auto add = [&texts](const QString &raw) {
            const QString text = raw.trimmed();
            if (!text.isEmpty() && !code.match(text).hasMatch())
                texts.insert(text);
        };
        // A std::function, because the lambda calls itself for lists and objects inside others. It
        // gathers string values alone; numbers and the names of the fields are passed over.
        const std::function<void(const QJsonValue &)> collect = [&](const QJsonValue &value) {
            if (value.isString())
                add(value.toString());
            else if (value.isArray())
                for (const QJsonValue &item : value.toArray())
                    collect(item);
            else if (value.isObject())
                for (const QJsonValue &item : value.toObject())
                    collect(item);
        };
        // A column may hold JSON as text. An object or a list is taken apart for its strings, and
        // anything that does not parse as one counts as a plain text.
        const auto take = [&](const QString &text) {
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            if (doc.isObject())
                collect(doc.object());
            else if (doc.isArray())
                collect(doc.array());
            else
                add(text);
        };
        // The backend's tables are read first, then the device's. Both are needed, since a text
        // can exist on one side only, for example a setting that is not uploaded.
        SQLite::Database &server = m_backend->server().db().sql();
        QStringList tables;
        SQLite::Statement list(server, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (list.executeStep())
            tables << QString::fromStdString(list.getColumn(0).getString());
        for (const QString &table : tables) {
            // The name is put in quotation marks, because SQLite would otherwise stumble over a
            // table called like one of its keywords.
            SQLite::Statement rows(server, "SELECT * FROM \"" + table.toStdString() + "\"");
            while (rows.executeStep())
                for (int c = 0; c < rows.getColumnCount(); ++c)
                    if (rows.getColumn(c).isText())
                        take(QString::fromStdString(rows.getColumn(c).getString()));
        }
        // The same for the device: each text column of each table, with the type asked from the
        // value because the rows come as variants.
        RawSql local(*sl().get<AppDatabase>());
        for (const QVariantMap &table :
             local.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            for (const QVariantMap &row : local.select(
                     QStringLiteral("SELECT * FROM \"%1\"").arg(table.value(QStringLiteral("name")).toString())))
                for (const QVariant &value : row)
                    if (value.typeId() == QMetaType::QString)
                        take(value.toString());
        return texts;
    }

    // ---- the owner reads every screen, and the sheets its main actions open, in French: no
    // text (label, button, tag, tab, field hint or tool tip) is one the English screen shows
    // too, but for the texts both languages share
    void everyScreenAndSheetInFrenchShowsNoEnglish()
    {
        m_window->resize(1280, 800);
        const auto english = qScopeGuard([this] { awaitTask(m_providers->locale().setLocale(QStringLiteral("en"))); });
        // The sheets: where they open from, and the control that opens them.
        const QList<std::pair<QString, QString>> sheets{{"/expenses", "addExpense"},
                                                        {"/employees", "inviteEmployee"},
                                                        {"/jobs", "newJob"},
                                                        {"/support/contact", "newConversation"},
                                                        {"/store-settings", "businessTypeTile"},
                                                        {"/settings", "logOutButton"}};
        // Walks the locations once in one language and returns the readable texts of each. A sheet
        // is filed under its page and the control that opens it, so the English and the French run
        // use the same keys and can be compared.
        const auto read = [&](const QString &language) {
            awaitTask(m_providers->locale().setLocale(language));
            QHash<QString, QStringList> shown;
            for (const QString &path : everyLocation()) {
                closeOverlays();
                router()->go(path);
                router()->finishTransition();
                [[maybe_unused]] const bool settled = waitAtRest(m_window.data());
                shown.insert(path, readableTexts(m_window.data()));
                for (const auto &[from, control] : sheets) {
                    if (from != path)
                        continue;
                    // A missing control, like a sheet that does not open, is noted in place of the
                    // texts and reported at the end. The walk goes on, so one broken page does not
                    // hide the others.
                    QWidget *opener = m_window->findChild<QWidget *>(control);
                    if (!opener || !opener->isVisible()) {
                        shown.insert(path + QStringLiteral(" › ") + control, {QStringLiteral("(not shown)")});
                        continue;
                    }
                    click(opener);
                    KivoBottomSheet *sheet = nullptr;
                    if (!QTest::qWaitFor(
                            [&] {
                                // Read once the sheet has come all the way in, since texts may
                                // still be arriving before that.
                                return (sheet = KivoBottomSheet::current(m_window.data())) && sheet->progress() == 1.0;
                            },
                            5000)) {
                        shown.insert(path + QStringLiteral(" › ") + control, {QStringLiteral("(no sheet)")});
                        continue;
                    }
                    shown.insert(path + QStringLiteral(" › ") + control, readableTexts(sheet));
                    // The picture is a help for the reader of the results; whether it could be
                    // saved does not decide the step.
                    shot(QStringLiteral("%1-sheet-%2").arg(language, control));
                    closeOverlays();
                }
            }
            return shown;
        };
        // Both walks are made over the same data, one right after the other, so a text that
        // appears in both comes from the page and not from a change in between.
        const QHash<QString, QStringList> inEnglish = read(QStringLiteral("en"));
        const QHash<QString, QStringList> inFrench = read(QStringLiteral("fr"));
        // Read the same in both languages: the brand and the names of other companies'
        // products, the app's data (the shop, its people and goods, as typed in English by the
        // journeys above), and words French spells as English does.
        const QStringList same{// brands and products of other companies
                               "Kivo", "WhatsApp", "MTN Mobile Money", "Orange Money", "iPhone 13, Tecno Spark 10",
                               "IMEI", "PIN", "Excel", "PDF", "CSV", "XLSX",
                               // words French shares
                               "Services", "Transactions", "Commissions", "Notifications", "Total", "Description",
                               "Date", "Code", "Notes", "Restaurant", "Transport", "Stock", "Sous-total", "Badges",
                               "Support", "Email"};
        // The data's texts: what the journeys typed and the backend holds (the shop, its
        // people, goods, categories and services, and the question put to the advisor).
        const QSet<QString> data = dataTexts() + QSet<QString>{QStringLiteral("How is my business doing?")};
        // A text made of data read whole, or as a list of data ("iPhone 13, Tecno Spark 10").
        const auto isData = [&data](const QString &text) {
            // The whole text is tried first, so a name that itself contains a comma or a dot is
            // found as it stands.
            if (data.contains(text))
                return true;
            static const QRegularExpression separators(QStringLiteral("\\s*(?:,|·|\\|)\\s*"));
            // With a single part there was nothing to split, and that text was already looked up
            // above. A list counts as data only when each of its parts does; one foreign word
            // makes the whole text suspect.
            const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
            return parts.size() > 1 && std::all_of(parts.begin(), parts.end(),
                                                   [&data](const QString &part) { return data.contains(part); });
        };
        // Words French shares, however they are cased ("SUPPORT" over a section), and the
        // receipt paper sizes, which are measures.
        const QSet<QString> sameFolded = [&same] {
            // Everything is folded to one case, here and for the texts compared later, so
            // "SUPPORT" over a section matches "Support" in the list.
            QSet<QString> folded;
            for (const QString &word : same)
                folded.insert(word.toCaseFolded());
            for (const char *word : {"58 mm", "80 mm", "A4"})
                folded.insert(QString::fromLatin1(word).toCaseFolded());
            return folded;
        }();
        // Numbers, dates, times and amounts, with the currency's name in the middle at most once:
        // "15,000 FCFA" or "10:15" are the same in both languages and need no translation.
        static const QRegularExpression invariant(
            QStringLiteral("^[\\d\\s.,:/+\\-–·%()#×]*(FCFA|XAF)?[\\d\\s.,:/+\\-–·%()#×]*$"));
        QStringList faults;
        for (auto it = inFrench.constBegin(); it != inFrench.constEnd(); ++it) {
            // Looked at first, because the two notes stand in both runs and would otherwise be
            // reported as English left on the page.
            if (it.value().contains(QStringLiteral("(not shown)")) ||
                it.value().contains(QStringLiteral("(no sheet)"))) {
                faults << it.key() + QStringLiteral(": the sheet did not open");
                continue;
            }
            // What the French page shares with the English one, less the words known to be common.
            // Texts of the shop's data, bare numbers and folded words are then taken out below.
            QStringList left = englishLeftIn(it.value(), inEnglish.value(it.key()), same);
            left.erase(std::remove_if(left.begin(), left.end(),
                                      [&](const QString &t) {
                                          return invariant.match(t).hasMatch() || isData(t) ||
                                                 sameFolded.contains(t.toCaseFolded());
                                      }),
                       left.end());
            if (!left.isEmpty())
                faults << it.key() + QStringLiteral(": ") + left.join(QStringLiteral(" | "));
        }
        closeOverlays();
        router()->go(QStringLiteral("/dashboard"));
        // A hash gives its keys in an order that can change from run to run. Sorted, the reports
        // of two runs can be compared.
        faults.sort();
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
    }

    // ---- every screen at 800×600 and 1280×800, in English and in French: each label shows its
    // text whole, each button holds its text with room before its edges, no row of a list or
    // form lies over the next (the "text-" pictures)
    void everyScreenShowsItsTextsWholeAtEverySize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two languages and two sizes make four rows, named like "fr-800x600"; the name can be
        // given on the command line to run one of them.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("fr")})
            for (const QSize &size : {QSize(800, 600), QSize(1280, 800)})
                QTest::addRow("%s-%dx%d", qPrintable(language), size.width(), size.height()) << language << size;
    }

    void everyScreenShowsItsTextsWholeAtEverySize()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // Set up before the language changes, so that English comes back for each row, also when a
        // check fails half way.
        const auto english = qScopeGuard([this] { awaitTask(m_providers->locale().setLocale(QStringLiteral("en"))); });
        awaitTask(m_providers->locale().setLocale(language));
        m_window->resize(size);
        QStringList faults;
        for (const QString &path : everyLocation()) {
            closeOverlays();
            router()->go(path);
            router()->finishTransition();
            // Begins each fault, since the rows are reported separately and the same page can be
            // at fault in one size or language only.
            const QString where =
                QStringLiteral("%1 %2x%3 %4: ").arg(language).arg(size.width()).arg(size.height()).arg(path);
            auto check = [this] {
                // Joins three kinds of faults into one list: texts that are cut, buttons without
                // room around their text, and rows that lie over each other. An empty list means
                // that the page is in order.
                return layoutchecks::cutTexts(m_window.data()) + layoutchecks::crampedButtons(m_window.data()) +
                       layoutchecks::overlappingWidgets(m_window.data());
            };
            // A screen still loading or coming in settles first.
            [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return check().isEmpty(); }, 1500);
            // The checks run once more, so the faults reported are those of the settled page and
            // not of one still loading.
            for (const QString &fault : check())
                faults << where + fault;
            // The slash at the front is dropped and the others become underscores: "/invoices/new"
            // in English at 800 is pictured as "text-en-800-invoices_new", after the running
            // number.
            QVERIFY(picture(QStringLiteral("text-%1-%2-").arg(language).arg(size.width()) +
                            QString(path).mid(1).replace(QLatin1Char('/'), QLatin1Char('_'))));
        }
        closeOverlays();
        // The size and the page that the other steps start from, restored before the verdict so
        // that a failure leaves the window in order too.
        m_window->resize(1280, 860);
        router()->go(QStringLiteral("/dashboard"));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
    }

    // ---- every main screen from 800×600 to 2560×1440, in English and in French: its content
    // keeps to the page's width, centred, nothing reaches outside its place, and no text draws
    // the missing-glyph box; each is pictured at 800×600, 1280×800 and 1920×1080 in both
    // languages (the "set-" pictures)
    void everyScreenKeepsItsWidthAtEverySize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Four sizes in English; the French run below has the first three. The names tell the
        // language, as both sets end in the same function.
        for (const QSize &size : {QSize(800, 600), QSize(1280, 800), QSize(1920, 1080), QSize(2560, 1440)})
            QTest::addRow("en-%dx%d", size.width(), size.height()) << QStringLiteral("en") << size;
    }

    void everyScreenInFrenchKeepsItsWidthAtEverySize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QSize &size : {QSize(800, 600), QSize(1280, 800), QSize(1920, 1080)})
            QTest::addRow("fr-%dx%d", size.width(), size.height()) << QStringLiteral("fr") << size;
    }

    // A slot of its own, so that QtTest gives it the rows of the "_data" function with the
    // matching name. QFETCH reads the current row, so the shared body works for both.
    void everyScreenInFrenchKeepsItsWidthAtEverySize() { everyScreenKeepsItsWidthAtEverySize(); }

    void everyScreenKeepsItsWidthAtEverySize()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // The main pages, written out instead of taken from the route table: those that need a
        // real id are left out, as they would show little to measure.
        const QStringList routes{
            "/dashboard",          "/pos",      "/inventory",      "/add-product", "/transactions", "/analytics",
            "/customers",          "/credits",  "/expenses",       "/employees",   "/invoices",     "/invoices/new",
            "/change-iou/pending", "/services", "/jobs",           "/commissions", "/agent-orders", "/gamification",
            "/notifications",      "/settings", "/store-settings", "/export-data", "/support/faq"};
        const auto english = qScopeGuard([this] { awaitTask(m_providers->locale().setLocale(QStringLiteral("en"))); });
        QStringList faults;
        awaitTask(m_providers->locale().setLocale(language));
        m_window->resize(size);
        for (const QString &path : routes) {
            closeOverlays();
            router()->go(path);
            router()->finishTransition();
            const QString where =
                QStringLiteral("%1 %2x%3 %4: ").arg(language).arg(size.width()).arg(size.height()).arg(path);
            // The pages are checked on the screen itself and the side bar on the window, so the
            // current screen is needed here and must exist.
            QWidget *screen = router()->currentScreen();
            QVERIFY2(screen, qPrintable(where));
            auto check = [&] {
                QStringList found;
                if (auto *page = qobject_cast<KivoPage *>(screen); page && page->appBar()) {
                    const QRect bar = page->appBar()->geometry();
                    // right() of a QRect is the last pixel inside it, hence the extra 1. On a page
                    // 1280 wide, a bar of 1000 at 140 ends at 1139, which leaves 1280 - 1139 - 1 =
                    // 140 on the other side. One pixel of difference is allowed for widths that
                    // cannot be halved.
                    if (std::abs(bar.left() - (page->width() - bar.right() - 1)) > 1)
                        found << where + QStringLiteral("app bar off centre (%1 and %2)")
                                             .arg(bar.left())
                                             .arg(page->width() - bar.right() - 1);
                }
                // Pages and the other screens alike: nothing they lay out is wider than a
                // page's content (the home, with its columns side by side, and the counter, with
                // its catalogue and cart, than their own).
                const int widest = path == QLatin1String("/dashboard") ? DashboardBody::kMaxScreenWidth
                                   : path == QLatin1String("/pos")     ? PosScreen::kMaxScreenWidth
                                                                       : KivoPage::kMaxContentWidth;
                // A bare page's body is the screen's own surface (the home's row: the side bar at
                // the window's edge, the columns beside it kept to their width).
                const auto *bare = qobject_cast<KivoPage *>(screen);
                // Null for pages with an app bar and for screens that are not pages, so nothing is
                // left out of the width check there.
                const QWidget *surface = bare && !bare->appBar() ? bare->body() : nullptr;
                for (const QWidget *w : screen->findChildren<QWidget *>()) {
                    if (w == surface)
                        continue;
                    // What a widget lays out: its width less its layout's side margins (a page,
                    // or a column kept to the width, holds its content with them).
                    const QMargins margins = w->layout() ? w->layout()->contentsMargins() : QMargins();
                    // A column 1040 wide with margins of 20 on each side lays out 1000, and that
                    // is what is compared. Hidden widgets are passed over, since their size may
                    // never have been set.
                    if (w->isVisible() && w->width() - margins.left() - margins.right() > widest) {
                        found << where + QStringLiteral("%1 (%2) %3 wide")
                                             .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                                             .arg(w->width());
                        // One finding a page is enough: a widget that is too wide usually has wide
                        // children, which would repeat the same fault.
                        break;
                    }
                }
                // The side bar stays at the window's left edge, whatever the content beside it.
                for (const DesktopNavSidebar *bar : m_window->findChildren<DesktopNavSidebar *>())
                    if (bar->isVisible() && bar->mapTo(m_window.data(), QPoint(0, 0)).x() != 0)
                        found << where + QStringLiteral("side bar %1 from the window's edge")
                                             .arg(bar->mapTo(m_window.data(), QPoint(0, 0)).x());
                // Limited to the screen on top; the frame around it is covered by the check of the
                // side bar.
                for (const QString &fault : layoutchecks::clippedWidgets(screen))
                    found << where + fault;
                for (const QString &fault : MissingGlyphs::in(screen))
                    found << where + fault;
                return found;
            };
            // A screen still loading or coming in settles first.
            [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return check().isEmpty(); }, 1500);
            // Runs the checks a last time and adds what is left; they already begin with the
            // language, the size and the page.
            faults << check();
            // The widest size is checked like the others but not pictured, which keeps the folder
            // to three sizes.
            if (size.width() <= 1920)
                QVERIFY(picture(QStringLiteral("set-%1-%2-").arg(language).arg(size.width()) +
                                QString(path).mid(1).replace(QLatin1Char('/'), QLatin1Char('_'))));
        }
        closeOverlays();
        // Back to the usual size and page, so the next row or step does not begin in a window of
        // the size tested last.
        m_window->resize(1280, 860);
        router()->go(QStringLiteral("/dashboard"));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
    }
};

// The class is declared in this source file and not in a header, so the code that moc makes for
// its Q_OBJECT is included below; without it the slots would not be found and the program would
// not link.
KIVO_TEST_MAIN(TestJourneys)
#include "tst_journeys.moc"
