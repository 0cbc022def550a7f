/*
 * Qt Test cases that drive the phone step, the PIN step, the code step and the PIN reset through
 * real widgets, checking both what the screens show and what the backend received. Each test
 * builds its own AuthScreensEnv, which supplies a window, a router, a session and a backend, so
 * accounts are seeded afresh before the screens need them. A route is opened with go or push, the
 * page is fetched by its type, and input is sent only once the expected widget has the focus.
 * Replies, page changes and animations finish later, so their results are awaited with the QTRY
 * macros, while plain comparisons pin down what must hold at once. Most data-driven tests pair a
 * _data table with a body that fetches its columns by name, so a renamed column has to change in
 * both.
 */
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/motion/shake_widget.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/screens/login_pin_screen.h"
#include "features/auth/presentation/screens/login_screen.h"
#include "features/auth/presentation/screens/otp_screen.h"
#include "features/auth/presentation/screens/reset_pin_screen.h"
#include "features/auth/presentation/screens/signup_phone_screen.h"
#include "features/auth/presentation/widgets/country_picker_sheet.h"
#include "features/auth/presentation/widgets/phone_form.h"
#include "session_env.h"
#include "support/at_rest.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

// The owner's login (phone, then PIN) and the PIN reset, driven through the real screens
// in a router against kivo-backend, with the keyboard and the pointer.
class TestLoginScreens : public QObject {
    Q_OBJECT
    const QString ownerPhone = QStringLiteral("+237650000001");

    // Numbers the stores from 1, so a count of 2 gives "Boutique 1" and "Boutique 2". The count is
    // also what decides where a login lands, as the rows of the keyboard login test show.
    static QStringList storeNames(int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("Boutique %1").arg(i + 1);
        return names;
    }

    // Opens the login phone screen and sends the typed number with the keyboard.
    static LoginPhoneScreen *typePhoneAndContinue(AuthScreensEnv &env, const QString &typed)
    {
        // With a page already open, the login is pushed so that page stays underneath; on an empty
        // stack it becomes the first entry. The sign-up link test relies on the push, as it
        // expects /welcome to be still at the bottom afterwards.
        if (env.router->depth() > 0)
            env.router->push(QStringLiteral("/login"));
        else
            env.router->go(QStringLiteral("/login"));
        auto *login = env.screen<LoginPhoneScreen>();
        // QVERIFY returns from a void function, so it cannot be used in this helper. A null result
        // reports the failure instead, and callers check it with their own QVERIFY before using
        // the screen.
        if (!login)
            return nullptr;
        // The keys go to whichever widget holds the focus after this call, not to the line edit by
        // name. Typing therefore works only if the field really hands its focus to something that
        // accepts text.
        login->phoneField()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        // The button is reached by tabbing and then pressed with Return, so the helper also proves
        // that the form can be used without a pointer. If tabbing does not get there, nothing is
        // sent.
        if (!AuthScreensEnv::tabTo(login->continueButton()))
            return nullptr;
        AuthScreensEnv::pressKey(Qt::Key_Return);
        return login;
    }

private slots:
    // Qt Test runs this slot once, before the first test function, so the keyring is prepared
    // before any environment is built.
    void initTestCase() { ensureTestKeyring(); }

    // ------------------------------------------------------------- login by keyboard
    void ownerLogsInWithTheKeyboard_data()
    {
        // The four spellings all stand for ownerPhone. In the last row, "0650-000-001" loses its
        // dashes and its leading zero to give 650000001, which becomes +237650000001 under the
        // dial code. One store leads to the dashboard, two or three lead to the picker.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stores");
        QTest::addColumn<QString>("home");
        QTest::newRow("bare number, one store") << "650000001" << 1 << "/dashboard";
        QTest::newRow("country code and spaces, two stores") << "+237 650 00 00 01" << 2 << "/store-picker";
        QTest::newRow("00 prefix, one store") << "00237650000001" << 1 << "/dashboard";
        QTest::newRow("trunk zero and dashes, three stores") << "0650-000-001" << 3 << "/store-picker";
    }
    void ownerLogsInWithTheKeyboard()
    {
        QFETCH(QString, typed);
        QFETCH(int, stores);
        QFETCH(QString, home);
        AuthScreensEnv env;
        // The account has to exist before the number is sent, because the phone step refuses an
        // unknown number and would never move on to the PIN.
        const auto owner = env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"), storeNames(stores));
        QVERIFY(typePhoneAndContinue(env, typed));
        QTRY_COMPARE(env.router->location(), QStringLiteral("/login/pin"));
        // The number reached the server in international form.
        const auto requests = env.bodiesOf(QStringLiteral("/auth/login/request"));
        // Exactly one request is expected, so a Return press that submitted the form twice would
        // fail here even though the right page opened.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().value(QStringLiteral("phone")).toString(), ownerPhone);
        auto *pin = env.screen<LoginPinScreen>();
        QVERIFY(pin);
        // The PIN screen must carry the international number rather than the typed text, since the
        // login request below is built with that same number.
        QCOMPARE(pin->phone(), ownerPhone);
        // The pad holds the keyboard focus: four digit keys send the PIN.
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("246"));
        // Three digits fill three dots and send nothing; the request count on the next line is
        // still zero. Only the fourth digit submits, without any confirm key.
        QCOMPARE(pin->dots()->filledCount(), 3);
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/login")).size(), 0);
        AuthScreensEnv::typeKeys(QStringLiteral("8"));
        QTRY_COMPARE(env.router->location(), home);
        const auto logins = env.bodiesOf(QStringLiteral("/auth/login"));
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().value(QStringLiteral("phone")).toString(), ownerPhone);
        QCOMPARE(logins.first().value(QStringLiteral("pin")).toString(), QStringLiteral("2468"));
        // The whole stack was replaced, and StoreBloc holds the account's stores.
        QCOMPARE(env.router->depth(), 1);
        // The stores are awaited separately because they may arrive after the page has changed.
        // Once they are there, the current store has to be the first one seeded.
        QTRY_COMPARE(env.session.storeBloc->state().stores().size(), stores);
        QCOMPARE(env.session.storeBloc->state().currentStore()->id, owner.storeIds.first());
        QVERIFY(env.session.appStart->state().isAuthenticated());
    }

    void pinPadKeysAndBackspaceEditTheEntry()
    {
        AuthScreensEnv env;
        QList<KivoHapticKind> haptics;
        // The handler records each haptic in the local list, which lets the test detect a key
        // press that should have had no effect at all.
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });
        // Opening the PIN route directly, with the phone number in its argument, skips the phone
        // step. No account is seeded because this test never enters four digits, so nothing is
        // submitted.
        env.router->go(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
        auto *pin = env.screen<LoginPinScreen>();
        QVERIFY(pin);
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("12"));
        AuthScreensEnv::pressKey(Qt::Key_Backspace);
        QCOMPARE(pin->pin(), QStringLiteral("1"));
        // A click on the pad's own key works like the keyboard.
        QTest::mouseClick(pin->numpad()->digitKey(QStringLiteral("7")), Qt::LeftButton);
        // A key press is compared at once, but the click on the pad is given time to take effect.
        // The digit is appended to what the keyboard left, so "1" becomes "17".
        QTRY_COMPARE(pin->pin(), QStringLiteral("17"));
        // Delete works like Backspace and takes the last digit: "17" becomes "1", then the entry
        // is empty.
        AuthScreensEnv::pressKey(Qt::Key_Delete);
        AuthScreensEnv::pressKey(Qt::Key_Delete);
        // The count is taken after the two deletions that did change something, so only a haptic
        // from the third press could alter it.
        const int before = int(haptics.size());
        // Delete on an empty entry changes nothing and gives no haptic.
        AuthScreensEnv::pressKey(Qt::Key_Delete);
        QCOMPARE(pin->pin(), QString());
        QCOMPARE(int(haptics.size()), before);
        // The handler refers to the local list, so it is replaced by an empty one before that list
        // goes out of scope.
        KivoHaptics::setHandler({});
    }

    // ------------------------------------------------------------- refusals
    void wrongPinsCountDownThenLock_data()
    {
        // wrongFour is the text after the first wrong PIN, when four attempts are left, and not
        // the text after four wrong ones. lastOne belongs to the fourth wrong PIN and locked to
        // the fifth. The rows also cover the singular, "1 attempt" and "1 tentative".
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("wrongFour");
        QTest::addColumn<QString>("lastOne");
        QTest::addColumn<QString>("locked");
        QTest::newRow("en") << false << "Wrong PIN. 4 attempts remaining."
                            << "Wrong PIN. 1 attempt remaining."
                            << "Too many attempts. Try again in 15 minutes.";
        QTest::newRow("fr") << true << "Mauvais code. 4 tentatives restantes."
                            << "Mauvais code. 1 tentative restante."
                            << "Trop de tentatives. Réessayez dans 15 minutes.";
    }
    void wrongPinsCountDownThenLock()
    {
        QFETCH(bool, french);
        QFETCH(QString, wrongFour);
        QFETCH(QString, lastOne);
        QFETCH(QString, locked);
        AuthScreensEnv env(french);
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        env.router->go(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
        auto *pin = env.screen<LoginPinScreen>();
        QVERIFY(pin);
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        // Recording starts once the pad has the focus, so the list holds only what the four digits
        // and their refusal cause, and the exact sequence can be compared.
        QList<KivoHapticKind> haptics;
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });
        AuthScreensEnv::typeKeys(QStringLiteral("1111"));
        QTRY_COMPARE(pin->message(), wrongFour);
        KivoHaptics::setHandler({});
        // Four light ticks, the medium one of the sending, the heavy one of the refusal.
        QCOMPARE(haptics, (QList<KivoHapticKind>{KivoHapticKind::lightImpact, KivoHapticKind::lightImpact,
                                                 KivoHapticKind::lightImpact, KivoHapticKind::lightImpact,
                                                 KivoHapticKind::mediumImpact, KivoHapticKind::heavyImpact}));
        QVERIFY(pin->messageLabel()->isVisible());
        QCOMPARE(pin->messageLabel()->text(), wrongFour);
        // A refusal empties the entry and frees the pad while the page stays, so the next four
        // digits form a complete new PIN without any deleting.
        QCOMPARE(pin->pin(), QString());
        QVERIFY(!pin->isBusy());
        QCOMPARE(env.router->location(), QStringLiteral("/login/pin"));
        // Typing again clears the message at the first digit.
        AuthScreensEnv::typeKeys(QStringLiteral("1"));
        QCOMPARE(pin->message(), QString());
        // Together with the single digit typed above, these three complete the second wrong PIN.
        AuthScreensEnv::typeKeys(QStringLiteral("111"));
        // The loop sends the third, fourth and fifth wrong PINs. At i == 1 the fourth has been
        // refused and one attempt is left; at i == 2 the fifth locks the account.
        for (int i = 0; i < 3; ++i) {
            // Keys are ignored while a PIN is being checked, so each round waits for the previous
            // reply. Without the wait, digits would be lost and the count of attempts would be
            // off.
            QTRY_VERIFY(!pin->isBusy());
            AuthScreensEnv::typeKeys(QStringLiteral("1111"));
            if (i == 1) // the fourth wrong PIN leaves one attempt
                QTRY_COMPARE(pin->message(), lastOne);
        }
        QTRY_COMPARE(pin->message(), locked);
        // One PIN at the start, one completed in two parts and three from the loop make five
        // requests, so each refusal came from the server.
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/login")).size(), 5);
    }

    void keysWaitWhileThePinIsOnItsWay()
    {
        AuthScreensEnv env;
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        // The reply is held back for 600 ms so that the screen is certain to be busy while the
        // extra keys are pressed.
        env.session.backend.delay(QStringLiteral("/auth/login"), 600);
        env.router->go(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
        auto *pin = env.screen<LoginPinScreen>();
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        // 1357 is a wrong PIN on purpose: the refusal leaves the test on this page, where the
        // screen can still be examined after the reply.
        AuthScreensEnv::typeKeys(QStringLiteral("1357"));
        QVERIFY(pin->isBusy());
        AuthScreensEnv::typeKeys(QStringLiteral("9"));
        AuthScreensEnv::pressKey(Qt::Key_Backspace);
        // Neither the extra digit nor the Backspace may touch the entry that is being checked; it
        // must still read as it was sent.
        QCOMPARE(pin->pin(), QStringLiteral("1357"));
        QTRY_VERIFY(!pin->isBusy());
        // The extra 9 was dropped, not kept for later, so the one request remains the only one
        // after the reply.
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/login")).size(), 1);
    }

    void phoneStepExplainsUnknownAndLockedAccounts()
    {
        AuthScreensEnv env;
        // An unknown number offers the sign-up.
        auto *login = typePhoneAndContinue(env, QStringLiteral("650000009"));
        QVERIFY(login);
        QTRY_COMPARE(login->errorMessage(), QStringLiteral("No account found. Sign up?"));
        QVERIFY(login->errorBox()->isVisible());
        QVERIFY(login->createAccountLink()->isVisible());
        // Editing the number clears the message and the link.
        QTest::keyClick(login->phoneField()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(login->errorMessage(), QString());
        QVERIFY(!login->createAccountLink()->isVisible());

        // A locked account says for how long, without the sign-up link.
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        // Five wrong logins sent straight through the session lock the account, the same number
        // that locks it on the PIN screen. The phone page stays open meanwhile, so the next press
        // meets the lock.
        for (int i = 0; i < 5; ++i)
            env.session.send(AuthLoginEvent{ownerPhone, QStringLiteral("0000")});
        login->phoneField()->setText(QStringLiteral("650000001"));
        // Checked before the click so that a button that takes no taps fails here, rather than as
        // a message that never appears further down.
        QVERIFY(login->continueButton()->acceptsTaps());
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        // Only the start and the end of the sentence are compared, because the number of minutes
        // depends on how much time has passed since the lock.
        QTRY_VERIFY(login->errorMessage().startsWith(QStringLiteral("Account locked. Try again in ")));
        QVERIFY(login->errorMessage().endsWith(QStringLiteral(" minutes.")));
        QVERIFY(!login->createAccountLink()->isVisible());
        // A locked account is stopped at the phone step, so the PIN page must not have opened.
        QCOMPARE(env.router->location(), QStringLiteral("/login"));
    }

    // With motion on, the page's entrance and the message box's own fade share the box's one
    // effect: a message shown during or after the entrance fades in and stays, whatever the
    // cause (an unknown number, the server gone while the PIN was checked).
    void phoneStepMessagesFadeInWithMotionOn()
    {
        AuthScreensEnv env;
        QVERIFY(KivoMotion::of(env.window.get()).enabled());
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        env.router->go(QStringLiteral("/welcome"));
        // The login is pushed over another page so that it comes in with an entrance, which the
        // check below needs to find still attached to the message box.
        env.router->push(QStringLiteral("/login"));
        auto *login = env.screen<LoginPhoneScreen>();
        QVERIFY(login);
        // The entrance is running on the message box too.
        QVERIFY(kivoEntranceOf(login->errorBox()));
        QTest::keyClicks(login->phoneField()->lineEdit(), QStringLiteral("650000009"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_COMPARE(login->errorMessage(), QStringLiteral("No account found. Sign up?"));
        auto effectOf = [](QWidget *w) { return qobject_cast<KivoTransformEffect *>(w->graphicsEffect()); };
        // The cast gives null when the box has no effect of this type, so the pointer is tested
        // before it is used. Identity means that the effect has ended and no longer fades, moves
        // or scales the box.
        QTRY_VERIFY(effectOf(login->errorBox()) && effectOf(login->errorBox())->isIdentity());
        QVERIFY(login->errorBox()->isVisible());
        // The message box also shakes. Waiting for an offset of zero makes sure it has come to
        // rest in its proper place before the picture is taken.
        QTRY_COMPARE(login->errorBox()->shakeOffset(), 0.0);
        QVERIFY(env.screenshot(QStringLiteral("login-phone-unknown-motion")));

        // The number is known: on to the PIN, where the server goes away; the phone page
        // below takes the sign-in error too, and fades it in.
        login->phoneField()->setText(QStringLiteral("650000001"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/login/pin"));
        auto *pin = env.screen<LoginPinScreen>();
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        // Dropping the login path only now lets the phone step succeed first, so the failure falls
        // on the PIN check alone.
        env.session.backend.drop(QStringLiteral("/auth/login"));
        AuthScreensEnv::typeKeys(QStringLiteral("2468"));
        QTRY_VERIFY(!pin->message().isEmpty());
        // The phone page below the PIN page reacts to the same failed login, so both pages must
        // end up with the same text although only one of them is on top.
        QTRY_VERIFY(!login->errorMessage().isEmpty());
        QCOMPARE(login->errorMessage(), pin->message());
        env.router->pop();
        QTRY_VERIFY(login->isVisible());
        // The page received its message while covered. After the pop the box must still reach its
        // final state, not stay half faded or transparent.
        QTRY_VERIFY(effectOf(login->errorBox())->isIdentity());
        QVERIFY(login->errorBox()->isVisible());
    }

    // The legal line under each phone form opens the privacy policy or the terms over the
    // form, and the way back returns to it.
    void theLegalLinksOpenTheirPages_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("lands");
        // Two forms with two links each give four rows. The link column holds the short name
        // handed to openLink, and lands holds the route it must open.
        for (const char *form : {"/login", "/signup/phone"}) {
            QTest::addRow("%s privacy", form) << form << "privacy"
                                              << "/legal/privacy";
            QTest::addRow("%s terms", form) << form << "terms"
                                            << "/legal/terms";
        }
    }
    void theLegalLinksOpenTheirPages()
    {
        QFETCH(QString, form);
        QFETCH(QString, link);
        QFETCH(QString, lands);
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(form);
        PhoneFormScreen *page = nullptr;
        // The assignment inside the condition fetches the page again on each retry, until it
        // exists and its legal line is shown. Both forms are found as PhoneFormScreen, so one body
        // serves both routes.
        QTRY_VERIFY((page = env.screen<PhoneFormScreen>()) && page->legalLine()->isVisible());
        // The link is opened only after the page change has ended, and the same wait comes before
        // the pop, so that no navigation starts in the middle of another.
        QTRY_VERIFY(!env.router->isTransitionRunning());
        page->legalLine()->openLink(link);
        QTRY_COMPARE(env.router->location(), lands);
        QTRY_VERIFY(env.router->currentScreen() != page && env.router->currentScreen()->isVisible());
        QTRY_VERIFY(!env.router->isTransitionRunning());
        env.router->pop();
        // Comparing pointers proves that the form is the same object as before, kept alive under
        // the legal page and not built anew.
        QTRY_COMPARE(env.screen<PhoneFormScreen>(), page);
        QCOMPARE(env.router->location(), form);
    }

    void createAccountLinkReplacesTheLoginWithTheSignUp()
    {
        AuthScreensEnv env;
        // Puts a page on the stack first, so the helper pushes the login on top of it and the
        // final stack can tell a replacement from a push.
        env.router->go(QStringLiteral("/welcome"));
        auto *login = typePhoneAndContinue(env, QStringLiteral("650000009"));
        QVERIFY(login);
        QTRY_VERIFY(login->createAccountLink()->isVisible());
        login->createAccountLink()->click();
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/phone"));
        const QList<RouteState> stack = env.router->stack();
        // Replacing the login leaves two entries, /welcome and /signup/phone. A plain push would
        // have left three, with the login still in between.
        QCOMPARE(stack.size(), 2);
        QCOMPARE(stack.first().location, QStringLiteral("/welcome"));
    }

    // A number that cannot be one of the country's is not sent: the press says how many
    // digits such a number has, as the sign-up's phone step does.
    void continueSaysWhyANumberCannotBeRight_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: sent to the server
        const QString cameroon = QStringLiteral("Check the number. A Cameroon number has 9 digits after +237.");
        QTest::newRow("letters and digits") << false << "abc12" << cameroon;
        QTest::newRow("5 digits") << false << "12345" << cameroon;
        QTest::newRow("6 digits") << false << "650000" << cameroon;
        QTest::newRow("7 digits") << false << "6500000" << cameroon;
        // Once 00 and 237 are taken off, 650000 remains: six digits, three too few. The next row
        // also has six, as the letters in 65a00b00 are not counted.
        QTest::newRow("00 and dial code do not count") << false << "00237650000" << cameroon;
        QTest::newRow("letters do not count") << false << "65a00b00" << cameroon;
        QTest::newRow("French") << true << "12345"
                                << "Vérifiez le numéro. Un numéro Cameroon comporte 9 chiffres après +237.";
        QTest::newRow("9 digits") << false << "650000009"
                                  << "";
    }
    void continueSaysWhyANumberCannotBeRight()
    {
        QFETCH(bool, french);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        AuthScreensEnv env(french);
        env.router->go(QStringLiteral("/login"));
        auto *login = env.screen<LoginPhoneScreen>();
        QTest::keyClicks(login->phoneField()->lineEdit(), typed);
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        // The row with nine digits is the counterpart: the number is well formed, so it must reach
        // the server, and the checks on the message below do not apply.
        if (message.isEmpty()) {
            QTRY_COMPARE(env.bodiesOf(QStringLiteral("/auth/login/request")).size(), 1);
            return;
        }
        // Compared without waiting, because the message must be there as soon as the click
        // returns. It comes from the form itself and not from a reply.
        QCOMPARE(login->errorMessage(), message);
        QTRY_VERIFY(login->errorBox()->isVisible());
        QVERIFY(!login->isBusy());
        QVERIFY(!login->createAccountLink()->isVisible());
        // What the press queued has run and no request is under way: nothing was sent.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/auth/login/request")), 0);
        // The next edit clears it.
        QTest::keyClick(login->phoneField()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(login->errorMessage(), QString());
    }

    void countryPickerChangesTheDialCodeAndClearsTheMessage()
    {
        AuthScreensEnv env;
        auto *login = typePhoneAndContinue(env, QStringLiteral("650000009"));
        QVERIFY(login);
        QTRY_VERIFY(!login->errorMessage().isEmpty());
        QTest::mouseClick(login->countryChip()->pressable(), Qt::LeftButton);
        // The sheet is searched for again on each retry, since it may not exist yet when the click
        // returns.
        CountryPickerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = env.window->findChild<CountryPickerSheet *>()));
        // Rows count from 0, so with twelve of them row 11 is the last, the one for +33. Adding or
        // reordering countries changes both numbers.
        QCOMPARE(sheet->rowCount(), 12);
        QTest::mouseClick(sheet->row(11), Qt::LeftButton);
        QTRY_COMPARE(login->dialCode(), QStringLiteral("+33"));
        QCOMPARE(login->countryChip()->dialCode(), QStringLiteral("+33"));
        QCOMPARE(login->errorMessage(), QString());
        // The typed number stays; the next request goes under the new code.
        QCOMPARE(login->phoneField()->text(), QStringLiteral("650000009"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        // The first request was sent by the helper under +237, so the second one, read with
        // last(), is the one that must carry the new code.
        QTRY_COMPARE(env.bodiesOf(QStringLiteral("/auth/login/request")).size(), 2);
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/login/request")).last().value(QStringLiteral("phone")).toString(),
                 QStringLiteral("+33650000009"));
    }

    // ------------------------------------------------------------- PIN reset
    void forgottenPinIsResetThroughTheCodeAndSignsIn()
    {
        AuthScreensEnv env;
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"), storeNames(2));
        env.router->go(QStringLiteral("/login"));
        env.router->push(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
        auto *pin = env.screen<LoginPinScreen>();
        QVERIFY(pin);
        // A leftover verification id is planted before the click. If the link did not clear it,
        // the checks below would find it still set.
        env.session.bloc->pendingVerificationId = QStringLiteral("stale");
        pin->forgotPinLink()->click();
        QTRY_COMPARE(env.router->location(), QStringLiteral("/reset-pin/otp"));
        // The link cleared the stale verification, so the code screen sent a fresh code.
        QVERIFY(!env.session.bloc->pendingVerificationId);
        auto *otp = env.screen<OtpScreen>();
        QVERIFY(otp);
        QVERIFY(otp->isResetPin());
        QCOMPARE(otp->phoneNumber(), ownerPhone);
        // The id shows that the server has accepted the request for a code, so the code is looked
        // up only after it is there.
        QTRY_VERIFY(otp->verificationId().has_value());
        const auto code = env.printed.codeFor(ownerPhone);
        // The lookup may find nothing, so the result is tested here before it is dereferenced for
        // typing below.
        QVERIFY2(code, "kivo-backend printed no code");
        // The printed code is compared with the one the server holds, so a wrong code is caught
        // here and not as a refusal on the screen.
        QCOMPARE(code, env.session.backend.verificationCode(ownerPhone));
        QTRY_VERIFY(QApplication::focusWidget() == otp->box(0));
        AuthScreensEnv::typeKeys(*code);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/reset-pin/set"));
        auto *reset = env.screen<ResetPinScreen>();
        QVERIFY(reset);
        QVERIFY(!reset->stepBar());
        QTRY_VERIFY(QApplication::focusWidget() == reset->numpad());
        // A mismatch starts over.
        AuthScreensEnv::typeKeys(QStringLiteral("1111"));
        QTRY_VERIFY(reset->isConfirming());
        AuthScreensEnv::typeKeys(QStringLiteral("2222"));
        // The mismatch is reported at once, while the return to the first entry may take a moment
        // and is therefore waited for. Typing sooner could still meet the confirming state.
        QVERIFY(reset->hasMismatch());
        QVERIFY(reset->mismatchLabel()->isVisible());
        QTRY_VERIFY(!reset->isConfirming());
        QCOMPARE(reset->firstEntry(), QString());
        QCOMPARE(reset->title(), QStringLiteral("Create your PIN"));
        // The same PIN twice resets it and signs in; two stores open the picker.
        AuthScreensEnv::typeKeys(QStringLiteral("4321"));
        // The second entry is typed only once the title asks for confirmation, so its digits are
        // taken as the repeat of the PIN.
        QTRY_COMPARE(reset->title(), QStringLiteral("Confirm your PIN"));
        AuthScreensEnv::typeKeys(QStringLiteral("4321"));
        QTRY_COMPARE(env.router->location(), QStringLiteral("/store-picker"));
        QCOMPARE(env.router->depth(), 1);
        QTRY_COMPARE(env.session.storeBloc->state().stores().size(), 2);
        const auto resets = env.bodiesOf(QStringLiteral("/auth/reset-pin"));
        // Exactly one reset request also proves that the earlier mismatch was settled on the
        // screen, without sending either entry.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(resets.first().value(QStringLiteral("pin")).toString(), QStringLiteral("4321"));
        // The new PIN is the one the server now takes.
        env.session.send(AuthLoginEvent{ownerPhone, QStringLiteral("4321")});
        QVERIFY(env.session.bloc->state().is<AuthAuthenticated>());
    }

    // The reset's code step is no sign-up step: no step bar, and no note that this is the only
    // text message (a reset sends one each time); the sign-up's code step keeps both.
    void resetCodeStepShowsNoSignupBarOrSmsNote_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset") << "/reset-pin/otp" << true;
        QTest::newRow("sign-up") << "/signup/otp" << false;
    }
    void resetCodeStepShowsNoSignupBarOrSmsNote()
    {
        QFETCH(QString, route);
        QFETCH(bool, reset);
        AuthScreensEnv env;
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        env.router->go(QStringLiteral("/welcome"));
        // The flag in the argument and the route agree in each row, and the checks below expect
        // both the flag and the layout to follow it.
        env.router->push(route, QVariant::fromValue(PhoneCodeRoute{ownerPhone, reset}));
        auto *otp = env.screen<OtpScreen>();
        QVERIFY(otp);
        QTRY_VERIFY(otp->verificationId().has_value());
        QCOMPARE(otp->isResetPin(), reset);
        QCOMPARE(bool(otp->stepBar()), !reset);
        // Looking for the bar among the children as well shows that the reset has none at all, not
        // merely that the accessor returns null for a hidden one.
        QCOMPARE(bool(otp->findChild<SignupStepBar *>()), !reset);
        QCOMPARE(otp->smsNote()->isVisible(), !reset);
        // The heading and the number are the same in both.
        QCOMPARE(otp->findChild<QLabel *>(QStringLiteral("heading"))->text(),
                 QStringLiteral("Enter verification code"));
    }

    // A refusal on the way in reads in the screen's language, whatever language the desktop
    // (and so the texts outside the localisation) speaks.
    void refusalsReadInTheScreensLanguage_data()
    {
        // Three steps in two languages give six rows. The first four share one general text per
        // language, while a number already taken has a text of its own.
        QTest::addColumn<bool>("french"); // the screen's language; the desktop speaks the other
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("expected");
        const QString wrongEn = QStringLiteral("Something went wrong.\nPlease try again.");
        const QString wrongFr = QStringLiteral("Une erreur s'est produite.\nVeuillez réessayer.");
        QTest::newRow("phone step, server failure, en") << false << "phone" << wrongEn;
        QTest::newRow("phone step, server failure, fr") << true << "phone" << wrongFr;
        QTest::newRow("PIN step, reply without data, en") << false << "pin" << wrongEn;
        QTest::newRow("PIN step, reply without data, fr") << true << "pin" << wrongFr;
        QTest::newRow("sign-up, number taken, en")
            << false << "signup" << QStringLiteral("This number already has an account. Sign in instead.");
        QTest::newRow("sign-up, number taken, fr")
            << true << "signup" << QStringLiteral("Ce numéro a déjà un compte. Connectez-vous.");
    }
    void refusalsReadInTheScreensLanguage()
    {
        QFETCH(bool, french);
        QFETCH(QString, step);
        QFETCH(QString, expected);
        // The desktop gets the opposite language on purpose. If both agreed, a message taken from
        // the wrong source would still read correctly and go unnoticed.
        const QString desktop = french ? QStringLiteral("en") : QStringLiteral("fr");
        setDesktopLanguageSource([desktop] { return desktop; });
        // A failed check returns early, so the guard is what puts the language source back in each
        // case. It is declared before the environment and thus runs after the environment is
        // destroyed.
        const auto restore = qScopeGuard([] { setDesktopLanguageSource({}); });
        // Confirms that the desktop setting took effect before anything relies on it: for a French
        // screen the desktop must not be French.
        QCOMPARE(kivoIsFrench(), !french);
        AuthScreensEnv env(french);
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        if (step == QLatin1String("phone")) {
            // The error body carries the message "x", which must not reach the user: the screen
            // has to show its own general text instead.
            env.session.backend.failWith(QStringLiteral("/auth/login/request"), 500,
                                         R"({"error":{"code":"SERVER_ERROR","message":"x"}})");
            auto *login = typePhoneAndContinue(env, QStringLiteral("650000001"));
            QVERIFY(login);
            QTRY_COMPARE(login->errorMessage(), expected);
            QVERIFY(login->errorBox()->isVisible());
        } else if (step == QLatin1String("pin")) {
            // The status says success, but the body holds no account data. The screen must treat
            // that as a failure and leave the session signed out.
            env.session.backend.failWith(QStringLiteral("/auth/login"), 200, R"({"ok":true})");
            env.router->go(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
            auto *pin = env.screen<LoginPinScreen>();
            QVERIFY(pin);
            QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
            AuthScreensEnv::typeKeys(QStringLiteral("2468"));
            QTRY_COMPARE(pin->message(), expected);
            QVERIFY(!env.session.appStart->state().isAuthenticated());
        } else {
            // The remaining step is the sign-up. The number typed here belongs to the owner seeded
            // above, so the server refuses it as taken and the page stays.
            env.router->go(QStringLiteral("/signup/phone"));
            auto *phone = env.screen<SignupPhoneScreen>();
            QVERIFY(phone);
            QTest::keyClicks(phone->phoneField()->lineEdit(), QStringLiteral("650000001"));
            QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
            QTRY_COMPARE(phone->errorMessage(), expected);
            QCOMPARE(env.router->location(), QStringLiteral("/signup/phone"));
        }
    }

    void failedResetShowsTheMessageAndStartsOver()
    {
        AuthScreensEnv env;
        // Opening the page directly with a made-up token skips the code step and makes the server
        // refuse the reset at the very end.
        env.router->go(QStringLiteral("/reset-pin/set"),
                       QVariant::fromValue(SetPinRoute{QStringLiteral("not-a-token"), true}));
        auto *reset = env.screen<ResetPinScreen>();
        QVERIFY(reset);
        QTRY_VERIFY(QApplication::focusWidget() == reset->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("5678"));
        QTRY_VERIFY(reset->isConfirming());
        AuthScreensEnv::typeKeys(QStringLiteral("5678"));
        // The fourth matching digit submits by itself, so the submitting state is checked without
        // a wait. The next line then waits for the refusal to end it.
        QVERIFY(reset->isSubmitting());
        QTRY_VERIFY(!reset->isSubmitting());
        // Both entries and the confirming state must be cleared, so that the user types the new
        // PIN twice again instead of only repeating it.
        QCOMPARE(reset->firstEntry(), QString());
        QCOMPARE(reset->confirmEntry(), QString());
        QVERIFY(!reset->isConfirming());
        // The refusal is shown in a snack bar that belongs to the window, not in a label of the
        // page, so it is fetched through the host.
        KivoSnackBar *bar = KivoSnackBarHost::of(env.window.get())->current();
        QVERIFY(bar);
        QVERIFY(!bar->message().isEmpty());
        QCOMPARE(env.router->location(), QStringLiteral("/reset-pin/set"));
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/reset-pin")).first().value(QStringLiteral("setupToken")).toString(),
                 QStringLiteral("not-a-token"));
    }

    // ------------------------------------------------------------- layout and entrance
    void pinScreenScrollsOnlyWhenTheWindowIsLow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("tall phone-like window") << QSize(420, 860) << false;
        QTest::newRow("wide desktop window") << QSize(1280, 800) << false;
        QTest::newRow("low window") << QSize(900, 420) << true;
        QTest::newRow("very low window") << QSize(420, 300) << true;
    }
    void pinScreenScrollsOnlyWhenTheWindowIsLow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        AuthScreensEnv env(false, size);
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        env.router->go(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
        auto *pin = env.screen<LoginPinScreen>();
        QVERIFY(pin);
        QScrollArea *scroll = pin->scrollArea();
        // Heights mean nothing before the first layout, so the viewport is given time to get a
        // size before the scroll range is read.
        QTRY_VERIFY(scroll->viewport()->height() > 0);
        QScrollBar *bar = scroll->verticalScrollBar();
        // A maximum of 0 means that everything fits and there is nothing to scroll; a positive
        // maximum is the part that does not fit.
        QCOMPARE(bar->maximum() > 0, scrolls);
        if (!scrolls) {
            // The column fills the window's height: the pad sits at the bottom.
            QCOMPARE(pin->content()->height(), scroll->viewport()->height());
            // The pad sits inside nested widgets, so its corner is mapped to the screen's
            // coordinates first. On a screen 860 pixels high its bottom must lie below 780.
            const QRect pad(pin->numpad()->mapTo(pin, QPoint()), pin->numpad()->size());
            QVERIFY2(pad.bottom() > pin->height() - 80, qPrintable(QString::number(pad.bottom())));
        } else {
            // Scrolled to the end, the whole pad can be reached, and keys still reach it.
            bar->setValue(bar->maximum());
            // Mapping to the viewport takes the scroll position into account. With a viewport 300
            // pixels high, the last visible row is 299, so the pad's bottom must lie from 261 to
            // 299.
            const QRect pad(pin->numpad()->mapTo(scroll->viewport(), QPoint()), pin->numpad()->size());
            // (A window lower than the pad itself shows the pad's lower rows.)
            QVERIFY(pad.bottom() <= scroll->viewport()->rect().bottom());
            QVERIFY(pad.bottom() > scroll->viewport()->height() - 40);
            if (!qEnvironmentVariableIsEmpty("KIVO_SCREENSHOT_DIR"))
                QVERIFY(
                    env.screenshot(QStringLiteral("login-pin-scrolled-%1x%2").arg(size.width()).arg(size.height())));
        }
        // In each window size, scrolled or not, the pad must hold the focus and a full login must
        // still go through.
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("2468"));
        QTRY_COMPARE(env.router->location(), QStringLiteral("/dashboard"));
    }

    // With motion on, each block of the PIN screen comes in once: the back button fades in
    // over 250 ms, the dots grow from 90%, the other blocks fade in over 280 ms while rising
    // by 6% of their height; nothing waits for them.
    void pinScreenBlocksComeInOnce()
    {
        AuthScreensEnv env;
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        env.router->go(QStringLiteral("/welcome"));
        // The setting is phrased the other way round: false turns the animations on. It is set
        // before the push, because the page starts its entrance when it comes in.
        KivoMotion::setAnimationsDisabledOverride(false);
        env.router->push(QStringLiteral("/login/pin"), QVariant::fromValue(LoginPinRoute{ownerPhone}));
        auto *pin = env.screen<LoginPinScreen>();
        QVERIFY(pin);
        auto *back = pin->findChild<KivoBackButton *>(QStringLiteral("backButton"));
        auto *title = pin->findChild<QWidget *>(QStringLiteral("title"));
        // The dots have no entrance of their own to look up; the one checked for them sits on the
        // ShakeWidget.
        auto *shake = pin->findChild<ShakeWidget *>();
        QVERIFY(back && title && shake);
        QVariantAnimation *backIn = kivoEntranceOf(back);
        QVariantAnimation *titleIn = kivoEntranceOf(title);
        QVariantAnimation *dotsIn = kivoEntranceOf(shake);
        QVERIFY(backIn && titleIn && dotsIn && kivoEntranceOf(pin->numpad()));
        QCOMPARE(backIn->duration(), 250);
        QCOMPARE(titleIn->duration(), 280);
        // Sets each animation back to its start, however far it has already run. Going to 10 ms
        // first makes the value change, so that the return to 0 is applied to the effect again.
        for (QVariantAnimation *a : {backIn, titleIn, dotsIn}) {
            a->setCurrentTime(10);
            a->setCurrentTime(0);
        }
        auto effectOf = [](QWidget *w) { return qobject_cast<KivoTransformEffect *>(w->graphicsEffect()); };
        // The back button only fades: fully transparent at the start, and not shifted. The title
        // starts lower by 6% of its height, so one 50 pixels high would begin 3 pixels down.
        QCOMPARE(effectOf(back)->opacity(), 0.0);
        QCOMPARE(effectOf(back)->translation(), QPointF());
        QCOMPARE(effectOf(title)->translation(), QPointF(0, 0.06 * title->height()));
        QCOMPARE(effectOf(shake)->scale(), 0.9);
        if (!qEnvironmentVariableIsEmpty("KIVO_SCREENSHOT_DIR")) {
            // Held half-way in while the page change ends, for a person to look at.
            QList<QVariantAnimation *> held;
            for (QWidget *w : pin->blocks())
                if (QVariantAnimation *a = kivoEntranceOf(w)) {
                    // Paused so that the entrances cannot run out while the page change is still
                    // going on. They are then set to half their length, 140 ms for a block of 280
                    // ms.
                    a->pause();
                    held << a;
                }
            QTRY_VERIFY(!env.router->isTransitionRunning());
            for (QVariantAnimation *a : held)
                a->setCurrentTime(a->duration() / 2);
            QVERIFY(env.screenshot(QStringLiteral("login-pin-entrance-halfway")));
            // The held animations have to run on to their end, because the checks below wait for
            // the blocks to reach their final state.
            for (QVariantAnimation *a : held)
                a->resume();
        }
        // The keys work at once.
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("1"));
        QCOMPARE(pin->pin(), QStringLiteral("1"));
        // Each block must finish without opacity, shift or scale left over, even though a key was
        // pressed during the entrance.
        QTRY_VERIFY(effectOf(title)->isIdentity() && effectOf(shake)->isIdentity() && effectOf(back)->isIdentity());
        QTRY_VERIFY(back->isVisible());
        // Covered by another screen and uncovered again, the blocks stay in place.
        env.router->push(QStringLiteral("/reset-pin/otp"), QVariant::fromValue(PhoneCodeRoute{ownerPhone, true}));
        QTRY_VERIFY(!pin->isVisible());
        env.router->pop();
        QTRY_VERIFY(pin->isVisible());
        // A replay on return would attach a new entrance to the title. None may be found, and the
        // title must already be in its final state.
        QVERIFY(!kivoEntranceOf(title));
        QVERIFY(effectOf(title)->isIdentity());
        KivoMotion::setAnimationsDisabledOverride(true);
    }

    // ------------------------------------------------------------- screenshots
    void screenshots_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QSize>("size");
        // Two languages and two sizes give four rows, named en-1280, en-420, fr-1280 and fr-420.
        // The same pattern ends the names of the pictures.
        for (bool french : {false, true})
            for (QSize size : {QSize(1280, 800), QSize(420, 860)})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(french ? "fr" : "en").arg(size.width())))
                    << french << size;
    }
    void screenshots()
    {
        // These pictures are for a person to look at, so an ordinary run skips them unless a
        // target folder is set.
        if (qEnvironmentVariableIsEmpty("KIVO_SCREENSHOT_DIR"))
            QSKIP("KIVO_SCREENSHOT_DIR is not set");
        QFETCH(bool, french);
        QFETCH(QSize, size);
        const QString suffix = QStringLiteral("%1-%2").arg(french ? "fr" : "en").arg(size.width());
        AuthScreensEnv env(french, size);
        env.session.backend.seedOwner(ownerPhone, QStringLiteral("2468"));
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(QStringLiteral("/login"));
        auto *login = env.screen<LoginPhoneScreen>();
        QVERIFY(env.screenshot(QStringLiteral("login-phone-") + suffix));
        // No account is seeded for this number, so the page shows its error and the sign-up link,
        // which is the state wanted for the second picture.
        QTest::keyClicks(login->phoneField()->lineEdit(), QStringLiteral("650000009"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY(login->createAccountLink()->isVisible());
        // Waits until nothing in the window is moving, so that the picture does not catch a
        // message in the middle of its fade or shake.
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("login-phone-error-") + suffix));
        login->phoneField()->setText(QStringLiteral("650000001"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/login/pin"));
        auto *pin = env.screen<LoginPinScreen>();
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        // Two digits give the picture of a half-filled entry. The two typed after it complete
        // 1234, which is not the seeded 2468, and so bring up the wrong PIN message.
        AuthScreensEnv::typeKeys(QStringLiteral("12"));
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("login-pin-") + suffix));
        AuthScreensEnv::typeKeys(QStringLiteral("34"));
        QTRY_VERIFY(!pin->message().isEmpty());
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("login-pin-wrong-") + suffix));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included here,
// after the class is fully defined.
KIVO_TEST_MAIN(TestLoginScreens)
#include "tst_login_screens.moc"
