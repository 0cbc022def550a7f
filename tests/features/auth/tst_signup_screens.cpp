/*
 * Walks the sign-up screens with real key strokes, clicks and clipboard pastes, then checks three
 * things: what the screen shows, where the router stands and which requests reached the backend. A
 * test builds its own AuthScreensEnv, opens a route with go, or with go and then push when a page
 * must lie underneath, and fetches the typed screen from it. What one step yields (code, setup
 * token, name, e-mail, category) travels to the next in the route's argument. Answers come through
 * the event loop, so results are awaited with the QTRY macros, and a code is read from env.printed
 * after the screen has its verification id.
 */
#include "account_store.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/motion/shake_widget.h"
#include "core/utils/phone_number.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/screens/email_screen.h"
#include "features/auth/presentation/screens/name_screen.h"
#include "features/auth/presentation/screens/otp_screen.h"
#include "features/auth/presentation/screens/signup_phone_screen.h"
#include "features/auth/presentation/screens/signup_pin_screen.h"
#include "features/auth/presentation/screens/signup_profile_screen.h"
#include "features/auth/presentation/screens/store_type_screen.h"
#include "features/auth/presentation/widgets/country_picker_sheet.h"
#include "session_env.h"
#include "support/at_rest.h"
#include "support/missing_glyphs.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QClipboard>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVariantAnimation>

// The owner's sign-up, step by step and end to end, through the real screens in a router
// against kivo-backend (the code comes from what the backend prints in development mode).
class TestSignupScreens : public QObject {
    Q_OBJECT
    const QString newPhone = QStringLiteral("+237650000002");

    // Opens the code screen directly, without a press on the phone step, so the number is not
    // checked first. The phone page goes underneath to give the screen a step to return to. The
    // screen asks for a code by itself once opened: callers wait for verificationId() before they
    // read env.printed or enter digits.
    static OtpScreen *openCode(AuthScreensEnv &env, const QString &phone)
    {
        env.router->go(QStringLiteral("/signup/phone"));
        env.router->push(QStringLiteral("/signup/otp"), QVariant::fromValue(PhoneCodeRoute{phone, false}));
        return env.screen<OtpScreen>();
    }

private slots:
    // Qt Test runs this once, before the first test function, so the keyring is in place by the
    // time an environment stores a session.
    void initTestCase() { ensureTestKeyring(); }

    // ------------------------------------------------------------- end to end
    void ownerSignsUpFromThePhoneToTheDashboard()
    {
        // One pass through the seven steps, in which every screen is reached by the action on the
        // one before it. The order cannot be changed: the code gives the PIN step its token, the
        // PIN gives the name step another, and the last step sends the collected name, e-mail,
        // category, store name and city in a single request.
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(QStringLiteral("/signup/phone"));
        auto *phone = env.screen<SignupPhoneScreen>();
        QVERIFY(phone);
        QCOMPARE(phone->stepBar()->currentStep(), 1);
        phone->phoneField()->setFocus(Qt::TabFocusReason);
        // The number is typed with spaces, as people write it. The request must carry it without
        // them and with the dial code: "650 00 00 02" under +237 becomes "+237650000002", which is
        // what newPhone holds.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("650 00 00 02"));
        QVERIFY(AuthScreensEnv::tabTo(phone->continueButton()));
        AuthScreensEnv::pressKey(Qt::Key_Space);

        // Step 2: the code the backend printed.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/otp"));
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/register/check-phone"))
                     .first()
                     .value(QStringLiteral("phone"))
                     .toString(),
                 newPhone);
        auto *otp = env.screen<OtpScreen>();
        QVERIFY(otp);
        QCOMPARE(otp->phoneNumber(), newPhone);
        QVERIFY(!otp->isResetPin());
        // The id arrives with the backend's answer to the send, so the code has been printed by
        // then. Reading env.printed before this wait could find nothing.
        QTRY_VERIFY(otp->verificationId().has_value());
        const auto code = env.printed.codeFor(newPhone);
        QVERIFY2(code, "kivo-backend printed no code");
        // typeKeys names no target widget, so the first box must hold the focus before the digits
        // are typed. The sixth digit sends the code by itself; no button is pressed on this step.
        QTRY_VERIFY(QApplication::focusWidget() == otp->box(0));
        AuthScreensEnv::typeKeys(*code);

        // Step 3: the PIN twice.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/pin"));
        auto *pin = env.screen<CreatePinScreen>();
        QVERIFY(pin);
        QVERIFY(!pin->setupToken().isEmpty());
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("1357"));
        // The fourth digit does not turn the page at once: the four dots show filled first. The
        // second PIN is typed after the turn, so that its digits count as the confirmation and not
        // as more of the first entry.
        QTRY_VERIFY(pin->isConfirming());
        AuthScreensEnv::typeKeys(QStringLiteral("1357"));

        // Step 4: the name, with spaces around it.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/name"));
        auto *name = env.screen<NameScreen>();
        QVERIFY(name);
        // Setting the PIN yields a new setup token. The name step has to carry that one on, not
        // the token which the code check gave to the PIN step.
        QVERIFY(name->setupToken() != pin->setupToken());
        QTRY_VERIFY(name->nameField()->editorHasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  Awa Ngono "));
        QTest::mouseClick(name->nextButton(), Qt::LeftButton);

        // Step 5: the e-mail.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/email"));
        auto *email = env.screen<EmailScreen>();
        // The spaces typed around the name are gone by the time it reaches the next step: "  Awa
        // Ngono " arrives as "Awa Ngono".
        QCOMPARE(email->name(), QStringLiteral("Awa Ngono"));
        QTRY_VERIFY(email->emailField()->editorHasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" awa@boutique.cm "));
        QCOMPARE(email->nextButton()->label(), QStringLiteral("Next"));
        QTest::mouseClick(email->nextButton(), Qt::LeftButton);

        // Step 6: the store type.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/store-type"));
        auto *type = env.screen<StoreTypeScreen>();
        QTest::mouseClick(type->tile(QStringLiteral("bookshop")), Qt::LeftButton);
        QTRY_COMPARE(type->selectedCategory().value_or(QString()), QStringLiteral("bookshop"));
        QTest::mouseClick(type->nextButton(), Qt::LeftButton);

        // Step 7: the store, then the dashboard.
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/store-detail"));
        auto *detail = env.screen<StoreDetailScreen>();
        QCOMPARE(detail->stepBar()->currentStep(), 7);
        QVERIFY(detail->referralField());
        // Pressed with the fields blank, the button says what is missing.
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        QCOMPARE(detail->storeNameField()->errorText(), QStringLiteral("Enter the name of your store."));
        QCOMPARE(detail->cityField()->errorText(), QStringLiteral("Enter the city of your store."));
        // Blank fields are caught on the screen itself: no request starts, which is why a single
        // complete-setup body is expected further down although the button is pressed twice.
        QVERIFY(!detail->isLoading());
        QTest::keyClicks(detail->storeNameField()->lineEdit(), QStringLiteral(" Librairie du Lac "));
        detail->cityField()->lineEdit()->insert(QStringLiteral("Yaoundé ")); // typed with a dead key
        QTest::keyClicks(detail->referralField()->lineEdit(), QStringLiteral("   "));
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/dashboard"));
        // A depth of 1 means that the dashboard has replaced the sign-up pages and the welcome
        // page, so there is nothing left to go back to.
        QCOMPARE(env.router->depth(), 1);

        const auto setups = env.bodiesOf(QStringLiteral("/auth/complete-setup"));
        QCOMPARE(setups.size(), 1);
        const QJsonObject sent = setups.first();
        QCOMPARE(sent.value(QStringLiteral("fullName")).toString(), QStringLiteral("Awa Ngono"));
        QCOMPARE(sent.value(QStringLiteral("email")).toString(), QStringLiteral("awa@boutique.cm"));
        QCOMPARE(sent.value(QStringLiteral("storeCategory")).toString(), QStringLiteral("bookshop"));
        QCOMPARE(sent.value(QStringLiteral("storeName")).toString(), QStringLiteral("Librairie du Lac"));
        QCOMPARE(sent.value(QStringLiteral("storeCity")).toString(), QStringLiteral("Yaoundé"));
        // Three spaces were typed as the referral code. They must count as no code at all, so the
        // field may be absent or null, but not a string of blanks or an empty string.
        QVERIFY(sent.value(QStringLiteral("referralCode")).isUndefined() ||
                sent.value(QStringLiteral("referralCode")).isNull());
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/set-pin")).first().value(QStringLiteral("pin")).toString(),
                 QStringLiteral("1357"));
        // Signed in: the session is stored, the store is current, the guard lets the user in.
        QVERIFY(env.session.bloc->state().is<AuthAuthenticated>());
        QVERIFY(env.session.appStart->state().isAuthenticated());
        QVERIFY(env.session.stored(QStringLiteral("access_token")).has_value());
        // The router can reach the dashboard before the store bloc has its current store, so this
        // is awaited, while the session checks above hold as soon as the location changes.
        QTRY_VERIFY(env.session.storeBloc->state().currentStore().has_value());
        QCOMPARE(env.session.storeBloc->state().currentStore()->name, QStringLiteral("Librairie du Lac"));
        // The new account signs in with its PIN.
        env.session.send(AuthLoginEvent{newPhone, QStringLiteral("1357")});
        QVERIFY(env.session.bloc->state().is<AuthAuthenticated>());
    }

    void registeredNumberIsRefusedOnThePhoneStep()
    {
        // The backend already knows the number, so the length check on the screen passes and the
        // refusal has to come from the server. The step must then stay where it is, with the
        // number still in the field for the user to correct.
        AuthScreensEnv env;
        env.session.backend.seedOwner(newPhone, QStringLiteral("1111"));
        env.router->go(QStringLiteral("/signup/phone"));
        auto *phone = env.screen<SignupPhoneScreen>();
        QTest::keyClicks(phone->phoneField()->lineEdit(), QStringLiteral("650000002"));
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        // Checked without waiting: the press marks the step busy at once, before the event loop
        // has delivered an answer. The next line then waits for that answer.
        QVERIFY(phone->isBusy());
        QTRY_VERIFY(!phone->isBusy());
        QCOMPARE(phone->errorMessage(), QStringLiteral("This number already has an account. Sign in instead."));
        QCOMPARE(env.router->location(), QStringLiteral("/signup/phone"));
        QCOMPARE(phone->phoneField()->text(), QStringLiteral("650000002"));
    }

    // ------------------------------------------------------------- phone validation
    void phoneLengthIsCheckedForTheCountry_data()
    {
        // A row's country is an index into phoneCountries(), with 0 for +237, which the step
        // starts with. The message column decides which half of the test runs: text means a
        // refusal on the screen with no request, and an empty string means the number goes to the
        // server and the code step opens.
        QTest::addColumn<bool>("french");
        QTest::addColumn<int>("country"); // row of the picker
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("message"); // empty: sent to the server
        QTest::newRow("6 digits under +237")
            << false << 0 << "650000" << true << "Check the number. A Cameroon number has 9 digits after +237.";
        QTest::newRow("7 digits under +237")
            << false << 0 << "6500000" << true << "Check the number. A Cameroon number has 9 digits after +237.";
        QTest::newRow("10 digits under +237")
            << false << 0 << "6500000000" << true << "Check the number. A Cameroon number has 9 digits after +237.";
        // Letters and the dash are dropped before counting: "65a0-00x00" leaves 6500000, which is
        // 7 digits where +237 needs 9.
        QTest::newRow("letters do not count")
            << false << 0 << "65a0-00x00" << true << "Check the number. A Cameroon number has 9 digits after +237.";
        // Ten digits are right for +234, +1 and +44, but one too many for +237, +33 and +254. Rows
        // of the same length with different outcomes show that the count depends on the chosen
        // country and is not one fixed number.
        QTest::newRow("10 digits under +234") << false << 1 << "8031234567" << true << "";
        QTest::newRow("10 digits under +225") << false << 4 << "0701234567" << true
                                              << "Check the number. A Côte d'Ivoire number has 10 digits after +225.";
        QTest::newRow("10 digits under +1") << false << 9 << "2025550123" << true << "";
        QTest::newRow("10 digits under +44") << false << 10 << "7700900123" << true << "";
        QTest::newRow("10 digits under +33, French")
            << true << 11 << "6123456789" << true
            << "Vérifiez le numéro. Un numéro France comporte 9 chiffres après +33.";
        QTest::newRow("10 digits under +254")
            << false << 3 << "7123456789" << true << "Check the number. A Kenya number has 9 digits after +254.";
    }
    void phoneLengthIsCheckedForTheCountry()
    {
        QFETCH(bool, french);
        QFETCH(int, country);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QFETCH(QString, message);
        AuthScreensEnv env(french);
        env.router->go(QStringLiteral("/signup/phone"));
        auto *phone = env.screen<SignupPhoneScreen>();
        // Country 0 is already selected, so the picker is opened for the other rows only.
        if (country != 0) {
            QTest::mouseClick(phone->countryChip()->pressable(), Qt::LeftButton);
            CountryPickerSheet *sheet = nullptr;
            // The assignment sits inside the condition on purpose: QTRY_VERIFY evaluates it again
            // on each try, so the pointer is filled in as soon as the sheet exists. The inner
            // parentheses mark it as an intended assignment.
            QTRY_VERIFY((sheet = env.window->findChild<CountryPickerSheet *>()));
            // The country is chosen by keyboard here, with the focus on its row and Return. The
            // test that changes the country after a refusal does it with the mouse.
            sheet->row(country)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(sheet->row(country), Qt::Key_Return);
            QTRY_COMPARE(phone->dialCode(), phoneCountries().at(country).code);
            // The sheet has to be gone before the test goes on, so the number is typed and sent
            // from the step alone.
            QTRY_VERIFY(!env.window->findChild<CountryPickerSheet *>());
        }
        QTest::keyClicks(phone->phoneField()->lineEdit(), typed);
        // The button accepts a press even when the length is wrong. That is how the user gets to
        // read what is wrong instead of facing a dead button.
        QCOMPARE(phone->continueButton()->acceptsTaps(), enabled);
        if (!enabled)
            return;
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        if (message.isEmpty()) {
            QVERIFY(phone->isBusy());
            QTRY_COMPARE(env.bodiesOf(QStringLiteral("/auth/register/check-phone")).size(), 1);
            QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/otp"));
            // The code step must receive the full number, dial code included: the +234 row turns
            // 8031234567 into +2348031234567.
            QCOMPARE(env.screen<OtpScreen>()->phoneNumber(),
                     phoneCountries().at(country).code +
                         PhoneNumber::national(phoneCountries().at(country).code, typed));
        } else {
            QCOMPARE(phone->errorMessage(), message);
            QVERIFY(phone->errorBox()->isVisible());
            QVERIFY(!phone->isBusy());
            // Whatever the press queued has run and no request is under way: none was sent.
            QVERIFY(waitRequestsSettled());
            QCOMPARE(env.session.backend.server().hits(QStringLiteral("/auth/register/check-phone")), 0);
        }
    }

    void choosingACountryClearsTheMessage()
    {
        // Seven digits are refused under +237 and again under +33, since both want nine. This lets
        // the test tell two things apart: choosing a country clears the old message without a
        // press, and the next press judges the same digits anew and names the new country.
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/phone"));
        auto *phone = env.screen<SignupPhoneScreen>();
        QTest::keyClicks(phone->phoneField()->lineEdit(), QStringLiteral("6500000"));
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        QVERIFY(!phone->errorMessage().isEmpty());
        phone->showCountryPicker();
        CountryPickerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = env.window->findChild<CountryPickerSheet *>()));
        // Flags, names and codes all draw: no missing-glyph box on the step or in the picker.
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(MissingGlyphs::in(env.window.get()), QStringList());
        QTest::mouseClick(sheet->row(11), Qt::LeftButton);
        QTRY_COMPARE(phone->dialCode(), QStringLiteral("+33"));
        QCOMPARE(phone->flag(), QStringLiteral("🇫🇷"));
        QCOMPARE(phone->countryName(), QStringLiteral("France"));
        QCOMPARE(phone->errorMessage(), QString());
        QVERIFY(!phone->errorBox()->isVisible());
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        QCOMPARE(phone->errorMessage(), QStringLiteral("Check the number. A France number has 9 digits after +33."));
    }

    void continuePressedTwiceSendsOneCheck()
    {
        AuthScreensEnv env;
        // The delay keeps the first check open for 400 ms, so the second click and the direct call
        // both arrive while it is still under way. With an instant answer the test could pass
        // without any guard against a second request.
        env.session.backend.delay(QStringLiteral("/auth/register/check-phone"), 400);
        env.router->go(QStringLiteral("/signup/phone"));
        auto *phone = env.screen<SignupPhoneScreen>();
        QTest::keyClicks(phone->phoneField()->lineEdit(), QStringLiteral("650000002"));
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        // Calling the handler directly goes round the button. A guard that merely made the button
        // refuse taps would let this call through, so the handler itself has to ignore a repeat.
        phone->onContinue();
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/otp"));
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/auth/register/check-phone")), 1);
    }

    // ------------------------------------------------------------- code screen
    void pastedAndTypedDigitsFillTheBoxes_data()
    {
        // The boxes column holds six characters, one for each box, with a space for an empty one.
        // " 123  " means that the first box is empty, the next three hold 1, 2 and 3, and the last
        // two are empty.
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<int>("focused"); // -1: none of the boxes
        // Pasting fills from the box that has the focus, not from the first: 123 pasted into box 1
        // lands in boxes 1 to 3 and the focus goes to box 4, the next free one.
        QTest::newRow("three digits into the second box") << 1 << "123"
                                                          << " 123  " << 4;
        QTest::newRow("dashes and spaces are dropped") << 0 << "12-3 4"
                                                       << "1234  " << 4;
        QTest::newRow("one digit moves on") << 2 << "7"
                                            << "  7   " << 3;
    }
    void pastedAndTypedDigitsFillTheBoxes()
    {
        QFETCH(int, box);
        QFETCH(QString, pasted);
        QFETCH(QString, boxes);
        QFETCH(int, focused);
        AuthScreensEnv env;
        auto *otp = openCode(env, newPhone);
        QTRY_VERIFY(otp->verificationId().has_value());
        otp->box(box)->setFocus(Qt::OtherFocusReason);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(otp->box(box), Qt::Key_V, Qt::ControlModifier);
        // Picks the expected content of box i out of the row's string; trimming turns the space
        // that stands for an empty box into an empty string, which is what such a box returns.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(otp->box(i)->text(), boxes.mid(i, 1).trimmed());
        if (focused >= 0)
            QTRY_VERIFY(otp->box(focused)->hasFocus());
        // No row fills all six boxes, so nothing may have been sent for checking.
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), 0);
    }

    void pastingTheWholeCodeSubmitsOnceAndAWrongCodeKeepsTheDigits()
    {
        AuthScreensEnv env;
        auto *otp = openCode(env, newPhone);
        QTRY_VERIFY(otp->verificationId().has_value());
        const QString right = *env.printed.codeFor(newPhone);
        // The right code is not known in advance, so the wrong one is chosen against it: 000000,
        // or 111111 in the case where 000000 happens to be right.
        const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        otp->box(0)->setFocus(Qt::OtherFocusReason);
        // Eight digits are pasted into six boxes. The surplus is dropped: 00000099 leaves 000000,
        // and the request is sent once with those six.
        QGuiApplication::clipboard()->setText(wrong + QStringLiteral("99"));
        QTest::keyClick(otp->box(0), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(otp->otp(), wrong);
        QVERIFY(!otp->box(5)->hasFocus());
        QTRY_VERIFY(!otp->isVerifying());
        QTRY_COMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), 1);
        // A refusal leaves the digits in the boxes, so the user can correct one of them instead of
        // typing the whole code again.
        QCOMPARE(otp->otp(), wrong);
        QTRY_VERIFY(KivoSnackBarHost::of(env.window.get())->current());
        QCOMPARE(KivoSnackBarHost::of(env.window.get())->current()->message(),
                 QStringLiteral("Verification failed. Please try again."));
        QCOMPARE(env.router->location(), QStringLiteral("/signup/otp"));
        // Pasting the right code sends again and goes on.
        otp->onDigitEntered(0, right);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/pin"));
    }

    // Digits refused once for a code are not sent again: correcting another digit sends, the
    // same six do not spend a try.
    void theSameDigitsAreNotSentTwice()
    {
        // Counts the requests at each stage: one for the wrong code, still one after the same six
        // digits are put back and Return is pressed, two after the right code. The check belongs
        // to the digits, not to the way they are entered.
        AuthScreensEnv env;
        auto *otp = openCode(env, newPhone);
        QTRY_VERIFY(otp->verificationId().has_value());
        const QString right = *env.printed.codeFor(newPhone);
        const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        QTRY_VERIFY(QApplication::focusWidget() == otp->box(0));
        AuthScreensEnv::typeKeys(wrong);
        QTRY_COMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), 1);
        QTRY_VERIFY(!otp->isVerifying());
        // The last box emptied and typed again with the same digit: nothing is sent.
        otp->box(5)->setFocus(Qt::OtherFocusReason);
        // Takes the last digit out, so the row is incomplete and then full again. Completing the
        // row normally sends it, which makes this the moment when the memory of refused digits has
        // to step in.
        AuthScreensEnv::pressKey(Qt::Key_Backspace);
        QCOMPARE(otp->otp().size(), 5);
        AuthScreensEnv::typeKeys(wrong.right(1));
        QCOMPARE(otp->otp(), wrong);
        // Return is another way to send a full row. It must respect the refusal too, or holding
        // the key would spend the tries left for this code.
        QTest::keyClick(otp->box(5), Qt::Key_Return);
        // Whatever the key queued has run and no request is under way: none was sent.
        QVERIFY(waitRequestsSettled());
        QVERIFY(!otp->isVerifying());
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), 1);
        // Other digits are sent.
        otp->onDigitEntered(0, right);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/pin"));
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), 2);
    }

    // After five wrong codes the service drops the code: the screen says it expired and
    // offers a new one at once (no countdown to wait for); the new code goes through.
    void aCodeDroppedAfterWrongTriesIsSaidExpiredAndResendIsOffered_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("expired");
        QTest::newRow("en") << false << "This code has expired. Tap \"Resend code\" to get a new one.";
        QTest::newRow("fr") << true << "Ce code a expiré. Touchez « Renvoyer le code » pour en recevoir un nouveau.";
    }
    void aCodeDroppedAfterWrongTriesIsSaidExpiredAndResendIsOffered()
    {
        QFETCH(bool, french);
        QFETCH(QString, expired);
        AuthScreensEnv env(french);
        auto *otp = openCode(env, newPhone);
        QTRY_VERIFY(otp->verificationId().has_value());
        const QString right = *env.printed.codeFor(newPhone);
        // Five different codes are needed, because digits already refused are not sent again and
        // would not use up a try. The format pads the counter to six places, so i = 3 gives
        // 000003; should that be the right code, 999993 takes its place.
        for (int i = 0; i < 5; ++i) {
            // Five different wrong codes.
            QString wrong = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            if (wrong == right)
                wrong = QStringLiteral("99999%1").arg(i);
            // Waits for the answer to the previous code before entering the next. The count of
            // requests alone is not enough for this, since it shows that a request arrived and not
            // that the screen has dealt with the answer.
            QTRY_VERIFY(!otp->isVerifying());
            // Six digits handed to box 0 fill the whole row, as a paste does, and a full row sends
            // itself.
            otp->onDigitEntered(0, wrong);
            QTRY_COMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), i + 1);
        }
        QTRY_VERIFY(otp->codeExpired());
        QVERIFY(!otp->isVerifying());
        QVERIFY(otp->sendFailedBox()->isVisible());
        QCOMPARE(otp->sendFailedText(), expired);
        // Offered at once, though the countdown had not run out.
        QVERIFY(otp->resendLink()->isVisible());
        QVERIFY(!otp->countdownLabel()->isVisible());
        // The boxes are locked while there is no valid code to enter. Only a new code makes them
        // useful again.
        QVERIFY(otp->box(0)->isReadOnly());
        // The right code is no use any more, and is not even sent.
        otp->onDigitEntered(0, right);
        // Whatever the digits queued has run and no request is under way: none was sent.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/phone-verification/check")), 5);
        // A new code goes through.
        otp->resendLink()->click();
        QTRY_VERIFY(otp->verificationId().has_value());
        // A new code puts the whole step back to its beginning: the expiry and its box go, the
        // link gives way to the countdown and the old digits are cleared. Digits left in the boxes
        // would belong to the dropped code.
        QVERIFY(!otp->codeExpired());
        QVERIFY(!otp->sendFailedBox()->isVisible());
        QVERIFY(otp->countdownLabel()->isVisible());
        QCOMPARE(otp->otp(), QString());
        // The code is read again, after the new id has arrived: the one kept in right was dropped
        // by the backend and the screen no longer stands for it.
        const QString fresh = *env.printed.codeFor(newPhone);
        otp->onDigitEntered(0, fresh);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/pin"));
    }

    // With motion on, the row of boxes is dimmed while the code is on its way, on the same
    // effect as its entrance, and comes back to full strength once it is sent.
    void codeRowIsDimmedWhileSendingWithMotionOn()
    {
        AuthScreensEnv env;
        // The delay has to outlast the entrance of the row. The test looks at the row once its
        // entrance has ended and expects the code still to be on its way; with a quicker answer
        // that stage would be missed.
        env.session.backend.delay(QStringLiteral("/phone-verification/send"), 700);
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(QStringLiteral("/signup/otp"), QVariant::fromValue(PhoneCodeRoute{newPhone, false}));
        auto *otp = env.screen<OtpScreen>();
        QVERIFY(otp);
        QWidget *row = otp->box(0)->parentWidget();
        // Read straight after the push, before the event loop runs: the send has begun and the
        // entrance is still attached to the row, so both act on it at the same time.
        QVERIFY(otp->isSending());
        QVERIFY(kivoEntranceOf(row));
        // A widget can have one graphics effect, and installing another deletes the first. The
        // dimming therefore has to use the effect the entrance installed: its fade value is kept
        // apart from the opacity that entrances animate, so neither overwrites the other.
        auto *effect = qobject_cast<KivoTransformEffect *>(row->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->fade(), 0.4);
        // The entrance ends while the code is still on its way: the row stays dimmed.
        QTRY_VERIFY(!kivoEntranceOf(row));
        QVERIFY(otp->isSending());
        // The effect is fetched from the row again instead of reusing the pointer from above, so
        // the check holds for whatever effect the row has after its entrance.
        QCOMPARE(qobject_cast<KivoTransformEffect *>(row->graphicsEffect())->fade(), 0.4);
        QTRY_VERIFY(otp->verificationId().has_value());
        QCOMPARE(qobject_cast<KivoTransformEffect *>(row->graphicsEffect())->fade(), 1.0);
        // Full strength is not enough: the effect must be back to doing nothing at all, with no
        // shift or scale left over from the entrance.
        QVERIFY(qobject_cast<KivoTransformEffect *>(row->graphicsEffect())->isIdentity());
    }

    void failedSendShowsTheBoxAndTheResendLink()
    {
        AuthScreensEnv env;
        // With development mode off the send fails in this setup, which gives the test a failure
        // it can switch on here and off again before the resend.
        BackendAccounts::setDevMode(env.session.backend.server(), false);
        auto *otp = openCode(env, newPhone);
        QTRY_VERIFY(otp->sendFailed());
        QVERIFY(otp->sendFailedBox()->isVisible());
        QVERIFY(otp->resendLink()->isVisible());
        QVERIFY(!otp->countdownLabel()->isVisible());
        QVERIFY(otp->box(0)->isReadOnly());
        QTRY_VERIFY(KivoSnackBarHost::of(env.window.get())->current());
        QCOMPARE(KivoSnackBarHost::of(env.window.get())->current()->message(),
                 QStringLiteral("Could not send verification code. Please try again."));
        // Sending works again: the link sends a fresh code and restarts the countdown.
        BackendAccounts::setDevMode(env.session.backend.server(), true);
        otp->resendLink()->click();
        QTRY_VERIFY(otp->verificationId().has_value());
        QVERIFY(!otp->sendFailed());
        QVERIFY(!otp->box(0)->isReadOnly());
        // Compared without waiting, right after the new code has arrived and before the countdown
        // has ticked. The count must start again from the full value, shown as 120s in the label
        // below.
        QCOMPARE(otp->secondsLeft(), OtpScreen::resendSeconds);
        QVERIFY(otp->countdownLabel()->isVisible());
        QCOMPARE(otp->countdownLabel()->text(), QStringLiteral("Resend code in 120s"));
        QVERIFY(env.printed.codeFor(newPhone).has_value());
    }

    // ------------------------------------------------------------- PIN creation
    void pinCreationConfirmsMismatchesAndGoesBack()
    {
        // Follows one PIN screen through its states: first entry, confirmation, mismatch, back,
        // and a refused submission. The token is made up, so the backend must refuse it at the
        // end. The phone page lies underneath, so that leaving the screen has somewhere to lead.
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/phone"));
        env.router->push(QStringLiteral("/signup/pin"),
                         QVariant::fromValue(SetPinRoute{QStringLiteral("token-1"), false}));
        auto *pin = env.screen<CreatePinScreen>();
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        AuthScreensEnv::typeKeys(QStringLiteral("1234"));
        // Read at once, while the four dots are still shown filled. The turn to the confirmation
        // comes a moment later and empties them, which is why the title is awaited on the next
        // line and the dots are checked again after it.
        QCOMPARE(pin->dots()->filledCount(), 4);
        QTRY_COMPARE(pin->title(), QStringLiteral("Confirm your PIN"));
        QCOMPARE(pin->dots()->filledCount(), 0);
        AuthScreensEnv::typeKeys(QStringLiteral("1235"));
        // One digit differs, 1234 against 1235. The mismatch shows immediately, while the return
        // to the first entry follows later.
        QVERIFY(pin->hasMismatch());
        QVERIFY(pin->mismatchLabel()->isVisible());
        QCOMPARE(pin->mismatchLabel()->text(), QStringLiteral("PINs don't match. Try again."));
        QTRY_COMPARE(pin->title(), QStringLiteral("Create your PIN"));
        QCOMPARE(pin->dots()->filledCount(), 0);
        // The message stays after the fresh start, until the next key: the reset has run (the
        // title is back) and, once the shake is over and the queued calls have run, nothing is
        // left that could clear it.
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(waitQueuedRun());
        QVERIFY(pin->hasMismatch());
        QVERIFY(pin->mismatchLabel()->isVisible());
        AuthScreensEnv::typeKeys(QStringLiteral("4"));
        // The first key after a mismatch clears the message and also counts as a digit. The
        // Backspace that follows removes that digit, so the next PIN starts from an empty entry.
        QVERIFY(!pin->hasMismatch());
        QVERIFY(!pin->mismatchLabel()->isVisible());
        AuthScreensEnv::pressKey(Qt::Key_Backspace);
        QCOMPARE(pin->firstEntry(), QString());
        // Back from the confirmation keeps the first entry.
        AuthScreensEnv::typeKeys(QStringLiteral("4321"));
        QTRY_VERIFY(pin->isConfirming());
        QTest::mouseClick(pin->backButton(), Qt::LeftButton);
        QVERIFY(!pin->isConfirming());
        QCOMPARE(pin->firstEntry(), QStringLiteral("4321"));
        QCOMPARE(pin->dots()->filledCount(), 4);
        QCOMPARE(env.router->location(), QStringLiteral("/signup/pin"));
        // The kept entry can be edited in place: 4321 loses its last digit and becomes 432, then
        // the 9 completes 4329, and the screen asks for the confirmation of that new PIN.
        AuthScreensEnv::pressKey(Qt::Key_Backspace);
        QCOMPARE(pin->firstEntry(), QStringLiteral("432"));
        AuthScreensEnv::typeKeys(QStringLiteral("9"));
        QTRY_VERIFY(pin->isConfirming());
        // The token is refused: the message shows and both entries stay.
        AuthScreensEnv::typeKeys(QStringLiteral("4329"));
        // A confirmation that matches is submitted by its fourth digit, with no button to press.
        // The state is read before the event loop can deliver the refusal.
        QVERIFY(pin->isSubmitting());
        QTRY_VERIFY(!pin->isSubmitting());
        QCOMPARE(pin->confirmEntry(), QStringLiteral("4329"));
        QTRY_VERIFY(KivoSnackBarHost::of(env.window.get())->current());
        const auto sent = env.bodiesOf(QStringLiteral("/auth/set-pin"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value(QStringLiteral("setupToken")).toString(), QStringLiteral("token-1"));
        QCOMPARE(sent.first().value(QStringLiteral("pin")).toString(), QStringLiteral("4329"));
        // Back from the first entry leaves the screen.
        QTest::mouseClick(pin->backButton(), Qt::LeftButton);
        // Two presses are needed. The first goes from the confirmation to the first entry, as it
        // did earlier in this test; the second leaves the screen for the phone page beneath.
        QTest::mouseClick(pin->backButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/phone"));
    }

    // With motion on, the title cross-fades to "Confirm your PIN" on the effect its entrance
    // used, and ends fully shown.
    void pinTitleCrossFadesWithMotionOn()
    {
        // Watches two title changes, from creating to confirming and back after a mismatch. Both
        // must start from a faint title, end with the effect doing nothing, and go through the
        // same animation and the same effect.
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(QStringLiteral("/signup/pin"),
                         QVariant::fromValue(SetPinRoute{QStringLiteral("token-1"), false}));
        auto *pin = env.screen<CreatePinScreen>();
        QVERIFY(pin);
        QWidget *title = pin->findChild<QWidget *>(QStringLiteral("title"));
        QVERIFY(kivoEntranceOf(title));
        QTRY_VERIFY(QApplication::focusWidget() == pin->numpad());
        // Each step of the fade, as the title's effect received it.
        QList<double> fades;
        // Direct connections to a signal run in the order they were made. This one is added after
        // the screen is built, so it reads the effect once the handlers connected earlier have had
        // the new value. The title is the context object, so the connection ends with it.
        connect(pin->titleFade(), &QVariantAnimation::valueChanged, title,
                [title, &fades] { fades << qobject_cast<KivoTransformEffect *>(title->graphicsEffect())->fade(); });
        AuthScreensEnv::typeKeys(QStringLiteral("1234"));
        QTRY_COMPARE(pin->title(), QStringLiteral("Confirm your PIN"));
        QTRY_VERIFY(pin->titleFade()->state() == QAbstractAnimation::Stopped);
        QVERIFY(!fades.isEmpty());
        // The first recorded step must be faint. A title that simply swapped its text at full
        // strength, or began the fade halfway, would fail here even though it ends up looking the
        // same.
        QVERIFY(fades.first() < 0.5);
        QTRY_VERIFY(qobject_cast<KivoTransformEffect *>(title->graphicsEffect())->isIdentity());
        // A mismatch and a fresh start cross-fade again, and leave the title in place.
        fades.clear();
        AuthScreensEnv::typeKeys(QStringLiteral("1235"));
        QTRY_COMPARE(pin->title(), QStringLiteral("Create your PIN"));
        QTRY_VERIFY(pin->titleFade()->state() == QAbstractAnimation::Stopped);
        QVERIFY(!fades.isEmpty());
        QVERIFY(fades.first() < 0.5);
        QTRY_VERIFY(qobject_cast<KivoTransformEffect *>(title->graphicsEffect())->isIdentity());
        QVERIFY(pin->mismatchLabel()->isVisible());
    }

    // ------------------------------------------------------------- name and e-mail
    void nameNeedsTwoCharacters_data()
    {
        // The length is counted without the outer spaces: "  A  " is one letter and is refused, "
        // Al " is two and passes.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one letter with spaces") << "  A  " << false;
        QTest::newRow("two letters with spaces") << " Al " << true;
        QTest::newRow("spaces only") << "    " << false;
    }
    void nameNeedsTwoCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/name"), QVariant::fromValue(SignupNameRoute{QStringLiteral("tok")}));
        auto *name = env.screen<NameScreen>();
        QTest::keyClicks(name->nameField()->lineEdit(), typed);
        QCOMPARE(name->isValid(), enabled);
        QTest::mouseClick(name->nextButton(), Qt::LeftButton);
        if (!enabled) {
            // The press says why instead of doing nothing.
            QCOMPARE(name->nameField()->errorText(), QStringLiteral("Enter your full name (at least 2 letters)."));
            // What the press queued has run: a route pushed from it would show in the depth.
            QVERIFY(waitQueuedRun());
            // The name step was opened with go and is the sole page on the stack, so a depth of 1
            // shows that the refused press opened nothing on top of it.
            QCOMPARE(env.router->depth(), 1);
            return;
        }
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/email"));
        auto *email = env.screen<EmailScreen>();
        QCOMPARE(email->name(), typed.trimmed());
        QCOMPARE(email->setupToken(), QStringLiteral("tok"));
    }

    // The keyboard's habits on the sign-up steps: Return presses the step's main action (also
    // from the keypad), Escape goes back a step, Tab and Shift+Tab follow the reading order.
    void keyboardHabits_data()
    {
        // One row is one key stroke on one step, with the expected place and focus afterwards. The
        // key and modifier columns are int, and a row must supply exactly the type its column
        // declares, hence the casts around the Qt enums. Plain string literals are accepted for
        // QString columns.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("startIn"); // the field that holds the focus first
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("location"); // where the router is afterwards
        QTest::addColumn<QString>("focusIn");  // the field holding the focus afterwards (empty: any)
        QTest::addColumn<QString>("error");    // the starting field's message afterwards
        const int none = Qt::NoModifier;
        QTest::newRow("Return on the name step") << "/signup/name"
                                                 << "nameField"
                                                 << "Awa Ngono" << int(Qt::Key_Return) << none << "/signup/email"
                                                 << ""
                                                 << "";
        // The Enter of the keypad has its own key code and carries a modifier. A step that handles
        // Qt::Key_Return alone, or insists on no modifiers, would ignore it.
        QTest::newRow("Enter of the keypad on the name step")
            << "/signup/name"
            << "nameField"
            << "Awa" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "/signup/email"
            << ""
            << "";
        QTest::newRow("Return on a name too short says why") << "/signup/name"
                                                             << "nameField"
                                                             << "A" << int(Qt::Key_Return) << none << "/signup/name"
                                                             << "nameField"
                                                             << "Enter your full name (at least 2 letters).";
        QTest::newRow("Return on the e-mail step")
            << "/signup/email"
            << "emailField"
            << "awa@boutique.cm" << int(Qt::Key_Return) << none << "/signup/store-type"
            << ""
            << "";
        QTest::newRow("Escape goes back a step") << "/signup/email"
                                                 << "emailField"
                                                 << "" << int(Qt::Key_Escape) << none << "/signup/name"
                                                 << ""
                                                 << "";
        QTest::newRow("Tab from the store name to the city") << "/signup/store-detail"
                                                             << "storeNameField"
                                                             << "" << int(Qt::Key_Tab) << none << "/signup/store-detail"
                                                             << "cityField"
                                                             << "";
        // Qt reports Shift+Tab as the separate key Key_Backtab, still with the Shift modifier, and
        // not as Key_Tab.
        QTest::newRow("Shift+Tab from the city to the store name")
            << "/signup/store-detail"
            << "cityField"
            << "" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "/signup/store-detail"
            << "storeNameField"
            << "";
    }
    void keyboardHabits()
    {
        QFETCH(QString, route);
        QFETCH(QString, startIn);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, location);
        QFETCH(QString, focusIn);
        QFETCH(QString, error);
        AuthScreensEnv env;
        const QVariantMap args{{QStringLiteral("setupToken"), QStringLiteral("tok")},
                               {QStringLiteral("name"), QStringLiteral("Awa")}};
        // The name step goes underneath whatever the row opens. Escape on the e-mail step needs it
        // as the step to go back to; rows that start on the name step use it directly and push
        // nothing.
        env.router->go(QStringLiteral("/signup/name"), QVariant::fromValue(SignupNameRoute{QStringLiteral("tok")}));
        if (route != QStringLiteral("/signup/name"))
            env.router->push(route, args);
        QTRY_COMPARE(env.router->location(), route);
        QWidget *screen = env.router->currentScreen();
        auto *start = screen->findChild<KivoTextField *>(startIn);
        QVERIFY(start);
        QTRY_VERIFY(screen->isVisible());
        start->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(start->editorHasFocus());
        if (!typed.isEmpty())
            QTest::keyClicks(QApplication::focusWidget(), typed);
        // The key goes to the widget that has the focus, as it would from a real keyboard, so it
        // passes through the editor inside the field before the step gets to see it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(env.router->location(), location);
        if (!focusIn.isEmpty())
            QTRY_VERIFY(screen->findChild<KivoTextField *>(focusIn)->editorHasFocus());
        QCOMPARE(start->errorText(), error);
    }

    void emailIsOptionalButMustLookLikeAnAddress_data()
    {
        // The e-mail may be left out, so blank input is valid and merely changes the button to
        // "Skip for now". Otherwise the rows outline the rule: one @, a dot somewhere after it and
        // no space inside. Outer spaces do not count, and two dots in a row pass.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("button");
        QTest::newRow("empty") << "" << true << "Skip for now";
        QTest::newRow("spaces only") << "   " << true << "Skip for now";
        QTest::newRow("no dot after the at sign") << "awa@boutique" << false << "Next";
        QTest::newRow("shortest address") << "a@b.c" << true << "Next";
        QTest::newRow("two dots in a row") << "a@b..cm" << true << "Next";
        QTest::newRow("space inside") << "awa n@b.cm" << false << "Next";
        QTest::newRow("no at sign") << "awa.boutique.cm" << false << "Next";
        QTest::newRow("two at signs") << "a@b@c.cm" << false << "Next";
        QTest::newRow("spaces around") << "  awa@b.cm  " << true << "Next";
    }
    void emailIsOptionalButMustLookLikeAnAddress()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QString, button);
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/email"),
                       QVariant::fromValue(SignupEmailRoute{QStringLiteral("tok"), QStringLiteral("Awa")}));
        auto *email = env.screen<EmailScreen>();
        QTest::keyClicks(email->emailField()->lineEdit(), typed);
        QCOMPARE(email->isValidEmail(), valid);
        // The warning follows the typing: it is already visible before the button is pressed.
        QCOMPARE(email->invalidLabel()->isVisible(), !valid);
        if (!valid)
            QCOMPARE(email->invalidLabel()->text(), QStringLiteral("Enter a valid email address"));
        QCOMPARE(email->nextButton()->label(), button);
        QTest::mouseClick(email->nextButton(), Qt::LeftButton);
        // The press can make the message more precise. "awa.boutique.cm" first gets the general
        // warning and, once pressed, the hint about the missing @; "awa@boutique" has its @ and
        // keeps the general one.
        if (!valid) {
            // The press says why instead of doing nothing.
            QCOMPARE(email->invalidLabel()->text(),
                     typed.contains(QLatin1Char('@'))
                         ? QStringLiteral("Enter a valid email address")
                         : QStringLiteral("An email address has an @, like name@example.com."));
            QVERIFY(email->invalidLabel()->isVisible());
            // What the press queued has run: a route pushed from it would show in the depth.
            QVERIFY(waitQueuedRun());
            QCOMPARE(env.router->depth(), 1);
            return;
        }
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/store-type"));
        auto *type = env.screen<StoreTypeScreen>();
        QVERIFY(type);
        // The route hands on the e-mail trimmed, or none.
        const QVariantMap extra = env.router->stack().last().extra.toMap();
        const QString trimmed = typed.trimmed();
        // An e-mail of blanks must arrive as no value, not as an empty string, so the later
        // request does not carry an address nobody gave.
        if (trimmed.isEmpty())
            QVERIFY(!extra.value(QStringLiteral("email")).isValid());
        else
            QCOMPARE(extra.value(QStringLiteral("email")).toString(), trimmed);
        QCOMPARE(extra.value(QStringLiteral("name")).toString(), QStringLiteral("Awa"));
    }

    // ------------------------------------------------------------- entrances
    // With motion on, a step's blocks come in when it first shows: the step bar fades in
    // while growing sideways, the back button fades in over 250 ms, the heading and the
    // other blocks fade in over 280 ms rising by 6% of their height; the PIN dots grow from
    // 90%, and the store-type tiles fade in growing from 90%.
    void stepBlocksComeIn_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("extra");
        QTest::newRow("name") << "/signup/name" << QVariant(QStringLiteral("tok"));
        QTest::newRow("store type") << "/signup/store-type"
                                    << QVariant(QVariantMap{{QStringLiteral("setupToken"), QStringLiteral("t")}});
        QTest::newRow("pin") << "/signup/pin" << QVariant(QStringLiteral("t"));
    }
    void stepBlocksComeIn()
    {
        QFETCH(QString, route);
        QFETCH(QVariant, extra);
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/welcome"));
        // Motion is switched on after the welcome page is shown and before the push, so the step
        // under test is created with its entrances. The line at the end of the test switches it
        // off again.
        KivoMotion::setAnimationsDisabledOverride(false);
        env.router->push(route, extra);
        QWidget *page = env.router->currentScreen();
        QVERIFY(page);
        // Puts a widget's entrance back to its first frame and returns the effect it drives, or
        // null when the widget has no entrance. The jump to 10 ms comes first because an animation
        // announces a value only when it changes: going from 0 to 0 would leave the effect
        // untouched.
        auto startOf = [](QWidget *w) -> KivoTransformEffect * {
            QVariantAnimation *anim = kivoEntranceOf(w);
            if (!anim)
                return nullptr;
            anim->setCurrentTime(10);
            anim->setCurrentTime(0);
            return qobject_cast<KivoTransformEffect *>(w->graphicsEffect());
        };
        QList<KivoTransformEffect *> effects;
        auto *bar = page->findChild<SignupStepBar *>();
        QVERIFY(bar);
        {
            KivoTransformEffect *e = startOf(bar);
            QVERIFY(e);
            // The bar starts with no width and no opacity. These are the values of frame 0,
            // whatever time passed between the push and this check.
            QCOMPARE(e->scaleX(), 0.0);
            QCOMPARE(e->opacity(), 0.0);
            QCOMPARE(kivoEntranceOf(bar)->duration(), 280);
            effects << e;
        }
        auto *back = page->findChild<KivoBackButton *>();
        QVERIFY(back);
        QVERIFY(startOf(back));
        QCOMPARE(kivoEntranceOf(back)->duration(), 250);
        // The back button fades in where it stands. A shift here would mean it had been given the
        // rising entrance of the other blocks.
        QCOMPARE(startOf(back)->translation(), QPointF());
        effects << startOf(back);
        // From here on the blocks depend on the step, so those a page does not have are skipped.
        // The step bar and the back button above are required on all three.
        if (auto *heading = page->findChild<QWidget *>(QStringLiteral("heading"))) {
            KivoTransformEffect *e = startOf(heading);
            QVERIFY(e);
            // The rise is proportional to the block's height: a heading 50 pixels high starts 3
            // pixels below its place.
            QCOMPARE(e->translation(), QPointF(0, 0.06 * heading->height()));
            effects << e;
        }
        if (auto *shake = page->findChild<ShakeWidget *>()) {
            KivoTransformEffect *e = startOf(shake);
            QVERIFY(e);
            QCOMPARE(e->scale(), 0.9);
            effects << e;
        }
        if (auto *type = qobject_cast<StoreTypeScreen *>(page)) {
            KivoTransformEffect *e = startOf(type->tile(QStringLiteral("pharmacy")));
            QVERIFY(e);
            QCOMPARE(e->scale(), 0.9);
            QCOMPARE(e->opacity(), 0.0);
            effects << e;
        }
        QVERIFY(effects.size() >= 2);
        // Every entrance collected above has to finish as an identity. A leftover scale, shift or
        // opacity would leave the block slightly out of place for as long as the page is shown.
        for (KivoTransformEffect *e : effects)
            QTRY_VERIFY(e->isIdentity());
        KivoMotion::setAnimationsDisabledOverride(true);
    }

    // ------------------------------------------------------------- store type and details
    // With motion on, a tile clicked shrinks under the pointer and springs back; afterwards
    // every tile is still drawn in its place (the one chosen and the others around it), so
    // the owner sees the choice. Checked on the pixels the window shows.
    void storeTypeTilesStayDrawnAfterAClick_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("first column") << QStringLiteral("grocery");
        QTest::newRow("second column") << QStringLiteral("electronics");
    }
    void storeTypeTilesStayDrawnAfterAClick()
    {
        QFETCH(QString, key);
        AuthScreensEnv env;
        KivoMotion::setAnimationsDisabledOverride(false);
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(QStringLiteral("/signup/store-type"),
                         QVariant::fromValue(StoreTypeRoute{QStringLiteral("t"), {}, {}, false}));
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/store-type"));
        auto *type = env.screen<StoreTypeScreen>();
        KivoPressable *tile = type->tile(key);
        QVERIFY(tile);
        // The grid's own scrolled view, inside the page's.
        QScrollArea *scroll = nullptr;
        // Climbs from the tile to the nearest scrolled view. Searching downwards from the page
        // could return the page's own scrolled view, which also contains the grid.
        for (QWidget *w = tile->parentWidget(); w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea *>(w);
        QVERIFY(scroll);
        // A widget counts as settled when it has no entrance or when its entrance is not running.
        // The pixels are compared after that point, since a half-faded tile would be hard to tell
        // from the page.
        auto settled = [](QWidget *w) {
            QVariantAnimation *a = kivoEntranceOf(w);
            return !a || a->state() != QAbstractAnimation::Running;
        };
        QTRY_VERIFY(settled(tile) && settled(scroll) && settled(type));
        // The share of a tile's pixels that differ from the page beside the grid.
        auto drawnShare = [&](QWidget *t) {
            // The picture is taken from the screen, not by rendering the widget, so it holds what
            // the window really shows. It is measured in device pixels, so positions are
            // multiplied by the ratio: at a ratio of 2, a tile at x = 100 starts at pixel 200.
            const QImage shot = env.window->screen()->grabWindow(env.window->winId()).toImage();
            const double dpr = shot.devicePixelRatio();
            const QPoint at = t->mapTo(env.window.get(), QPoint(0, 0));
            const QRect r(qRound(at.x() * dpr), qRound(at.y() * dpr), qRound(t->width() * dpr),
                          qRound(t->height() * dpr));
            const QPoint beside = scroll->mapTo(env.window.get(), QPoint(0, 0));
            // The colour to compare with is taken 4 pixels left of the grid and 4 below its top
            // edge, where nothing but the page is drawn. It relies on the column leaving at least
            // that much margin in the window.
            const QRgb page = shot.pixel(qRound((beside.x() - 4) * dpr), qRound((beside.y() + 4) * dpr));
            int differ = 0;
            // QRect::right() and bottom() are the last pixels inside the rectangle, so both loops
            // include them. Each pixel that differs adds one: 12000 of them on a tile of 200 by
            // 100 give a share of 0.6, above the 0.5 asked for below.
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    differ += shot.pixel(x, y) != page;
            return double(differ) / (r.width() * r.height());
        };
        // The tiles wholly inside the scrolled view.
        QList<KivoPressable *> shown;
        for (const QString &k : StoreTypeScreen::categoryKeys()) {
            KivoPressable *t = type->tile(k);
            // The tile's rectangle is moved into the viewport's coordinates. A tile cut off by the
            // scrolling would be measured on pixels that belong to something else, so it is left
            // out.
            const QRect inView(t->mapTo(scroll->viewport(), QPoint(0, 0)), t->size());
            if (scroll->viewport()->rect().contains(inView))
                shown << t;
        }
        // The neighbours matter as much as the clicked tile, so enough of them must be in view;
        // otherwise the loops below would pass with little or nothing checked.
        QVERIFY(shown.size() >= 4);
        QVERIFY(shown.contains(tile));
        for (KivoPressable *t : shown)
            QTRY_VERIFY2(drawnShare(t) > 0.5, qPrintable(t->objectName() + QStringLiteral(" before the click")));
        // Press and release are sent apart, since a single click would be over before the tile had
        // time to shrink. The test sees the smaller scale while the button is held, then lets go.
        QTest::mousePress(tile, Qt::LeftButton, {}, tile->rect().center());
        QTRY_VERIFY(tile->displayedScale() < 0.99);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
        QCOMPARE(type->selectedCategory().value_or(QString()), key);
        // Waits for the spring to stop before reading the scale. A spring can pass through its
        // final size on the way, so reaching 1.0 once would not prove that it rests there.
        QTRY_VERIFY(!tile->isSpringRunning());
        QTRY_COMPARE(tile->displayedScale(), 1.0);
        env.screenshot(QStringLiteral("store-type-after-click-") + key);
        for (KivoPressable *t : shown)
            QTRY_VERIFY2(drawnShare(t) > 0.5, qPrintable(t->objectName() + QStringLiteral(" after the click")));
    }

    void storeTypeAsksForACategory()
    {
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/store-type"),
                       QVariant::fromValue(StoreTypeRoute{QStringLiteral("t"), {}, {}, false}));
        auto *type = env.screen<StoreTypeScreen>();
        QVERIFY(!type->errorLabel()->isVisible());
        QTest::mouseClick(type->nextButton(), Qt::LeftButton);
        QVERIFY(type->showsError());
        QVERIFY(type->errorLabel()->isVisible());
        QCOMPARE(type->errorLabel()->text(), QStringLiteral("Please select a store category"));
        // The order of these two waits matters. The offset is 0 before the shake as well, so the
        // test first needs to see it move by more than half a pixel; only then does 0 mean that it
        // came back to rest.
        QTRY_VERIFY(qAbs(type->shakeOffset()) > 0.5);
        QTRY_COMPARE(type->shakeOffset(), 0.0);
        QCOMPARE(env.router->depth(), 1);
        // A tile by keyboard clears the error.
        type->tile(QStringLiteral("pharmacy"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(type->tile(QStringLiteral("pharmacy")), Qt::Key_Space);
        QVERIFY(!type->showsError());
        QVERIFY(!type->errorLabel()->isVisible());
        QTest::mouseClick(type->nextButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/store-detail"));
        // The category travels on by its key, not by the text on the tile, which depends on the
        // language.
        QCOMPARE(env.screen<StoreDetailScreen>()->args().category, QStringLiteral("pharmacy"));
    }

    void storeDetailNeedsNameAndCityAndShowsRefusals()
    {
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/store-detail"),
                       QVariant::fromValue(
                           StoreDetailRoute{QStringLiteral("stale"), QStringLiteral("Awa"), {}, QString(), false}));
        auto *detail = env.screen<StoreDetailScreen>();
        // The route was opened with an empty category. The screen replaces it by "general", and
        // the request further down must carry that value as well.
        QCOMPARE(detail->args().category, QStringLiteral("general"));
        QTest::keyClicks(detail->storeNameField()->lineEdit(), QStringLiteral("   "));
        QTest::keyClicks(detail->cityField()->lineEdit(), QStringLiteral("Douala"));
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        QCOMPARE(detail->storeNameField()->errorText(), QStringLiteral("Enter the name of your store."));
        // The two fields are judged separately: the blank store name gets its message, while the
        // city that was filled in stays without one.
        QCOMPARE(detail->cityField()->errorText(), QString());
        QVERIFY(!detail->isLoading());
        QTest::keyClicks(detail->storeNameField()->lineEdit(), QStringLiteral("Chez Awa"));
        // Typing in the field removes its message at once, without another press on the button.
        QCOMPARE(detail->storeNameField()->errorText(), QString());
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        // The second click lands while the first request is under way and must be ignored; the
        // count of requests is checked once the answer is in.
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        QVERIFY(detail->isLoading());
        QTRY_VERIFY(!detail->isLoading());
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/auth/complete-setup")), 1);
        // The refusal shows above the button, in the column.
        QTRY_VERIFY(detail->errorBox()->isVisible());
        QVERIFY(!detail->errorBox()->message().isEmpty());
        // The field keeps exactly what was typed, here the three spaces from the first attempt
        // followed by the name. The screen does not rewrite the user's text after a refusal.
        QCOMPARE(detail->storeNameField()->text(), QStringLiteral("   Chez Awa"));
        QCOMPARE(env.router->location(), QStringLiteral("/signup/store-detail"));
        QCOMPARE(env.bodiesOf(QStringLiteral("/auth/complete-setup"))
                     .first()
                     .value(QStringLiteral("storeCategory"))
                     .toString(),
                 QStringLiteral("general"));
    }

    // The backend takes store names of up to 120 characters: the field takes no more (typed
    // or pasted) and says so; the store is then created. A refusal shows above the button,
    // which stays uncovered and usable.
    void storeNameIsCappedAtWhatTheBackendTakes()
    {
        AuthScreensEnv env(false, QSize(1000, 700));
        env.router->go(QStringLiteral("/signup/store-detail"),
                       QVariant::fromValue(StoreDetailRoute{
                           QStringLiteral("stale"), QStringLiteral("Awa"), {}, QStringLiteral("general"), false}));
        auto *detail = env.screen<StoreDetailScreen>();
        detail->storeNameField()->lineEdit()->setFocus(Qt::TabFocusReason);
        QGuiApplication::clipboard()->setText(QString(300, QLatin1Char('B')));
        QTest::keyClick(detail->storeNameField()->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        // The paste of 300 characters is cut at the cap instead of being rejected as a whole, so
        // the first 120 remain and the message explains why the rest is missing.
        QCOMPARE(detail->storeNameField()->text().size(), 120);
        QCOMPARE(detail->storeNameField()->errorText(), QStringLiteral("A store name has at most 120 characters."));
        // Typing on at the cap adds nothing.
        QTest::keyClicks(detail->storeNameField()->lineEdit(), QStringLiteral("xyz"));
        QCOMPARE(detail->storeNameField()->text(), QString(120, QLatin1Char('B')));
        // One character fewer brings the text under the cap and clears the message. The B typed
        // next makes it 120 again, which is a full but valid name, as the request below shows.
        QTest::keyClick(detail->storeNameField()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(detail->storeNameField()->errorText(), QString());
        QTest::keyClicks(detail->storeNameField()->lineEdit(), QStringLiteral("B"));
        QTest::keyClicks(detail->cityField()->lineEdit(), QStringLiteral("Douala"));
        // The stale token is refused: the message sits above the button, not over it.
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        QTRY_VERIFY(detail->errorBox()->isVisible());
        QTRY_VERIFY(!detail->isLoading());
        QCOMPARE(
            env.bodiesOf(QStringLiteral("/auth/complete-setup")).first().value(QStringLiteral("storeName")).toString(),
            QString(120, QLatin1Char('B')));
        // The box pushes the column about when it appears. Positions are compared when the window
        // has come to rest, since rectangles taken during the move would prove nothing about the
        // final layout.
        QVERIFY(waitAtRest(env.window.get()));
        // Both rectangles are mapped into the window's coordinates. Their own positions are
        // relative to their parents and could not be compared with each other.
        const QRect box(detail->errorBox()->mapTo(env.window.get(), QPoint()), detail->errorBox()->size());
        const QRect button(detail->createButton()->mapTo(env.window.get(), QPoint()), detail->createButton()->size());
        QVERIFY(!box.intersects(button));
        // A snack bar is not required here, but if one is showing it must not cover the button
        // either.
        if (KivoSnackBar *bar = KivoSnackBarHost::of(env.window.get())->current())
            QVERIFY(!QRect(bar->mapTo(env.window.get(), QPoint()), bar->size()).intersects(button));
        QVERIFY(env.screenshot(QStringLiteral("store-detail-refused-1000x700")));
        // The button still takes the press.
        QVERIFY(detail->createButton()->acceptsTaps());
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        // The token is still stale, so this second attempt is expected to be refused too. What
        // counts is that it was sent: the refusal has not left the button blocked.
        QTRY_COMPARE(env.session.backend.server().hits(QStringLiteral("/auth/complete-setup")), 2);
    }

    // The name step has the same cap as the backend.
    void fullNameIsCappedAtWhatTheBackendTakes()
    {
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/name"), QVariant::fromValue(SignupNameRoute{QStringLiteral("tok")}));
        auto *name = env.screen<NameScreen>();
        name->nameField()->lineEdit()->setFocus(Qt::TabFocusReason);
        QGuiApplication::clipboard()->setText(QString(200, QLatin1Char('a')));
        QTest::keyClick(name->nameField()->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        // Pasting 200 characters leaves the first 120, the same treatment as for the store name.
        QCOMPARE(name->nameField()->text().size(), 120);
        QCOMPARE(name->nameField()->errorText(), QStringLiteral("A name has at most 120 characters."));
    }

    // Every step of the sign-up keeps its column at one width, so nothing jumps from step to
    // step on a wide window.
    void signupColumnKeepsOneWidthFromStepToStep()
    {
        // The window is much wider than the column, so the width measured is the one the step
        // chooses and not a limit set by the window.
        AuthScreensEnv env(false, QSize(1440, 900));
        const QVariantMap extra{{QStringLiteral("setupToken"), QStringLiteral("t")},
                                {QStringLiteral("name"), QStringLiteral("Awa")}};
        // The arguments are given in a loose form, a plain string or a map, where other tests pass
        // the typed route structs. The steps have to open from these as well.
        const QList<QPair<QString, QVariant>> steps{
            {QStringLiteral("/signup/phone"), QVariant()},
            {QStringLiteral("/signup/otp"), newPhone},
            {QStringLiteral("/signup/pin"), QStringLiteral("t")},
            {QStringLiteral("/signup/name"), QStringLiteral("t")},
            {QStringLiteral("/signup/email"), extra},
            {QStringLiteral("/signup/store-type"), extra},
            {QStringLiteral("/signup/store-detail"), extra},
        };
        QList<int> widths;
        for (const auto &[route, arg] : steps) {
            env.router->go(route, arg);
            auto *page = qobject_cast<AuthPage *>(env.router->currentScreen());
            QVERIFY2(page, qPrintable(route));
            // A page opened a moment ago may not have been laid out yet, so a width of 0 is waited
            // out before it is recorded.
            QTRY_VERIFY(page->content()->width() > 0);
            widths << page->content()->width();
        }
        for (int w : widths)
            QCOMPARE(w, widths.first());
        // Equal widths alone would also pass if every step were wrong in the same way, so the
        // shared value is compared with the constant too.
        QCOMPARE(widths.first(), kAuthColumnWidth);
    }

    // A step of the way in is a page like any other, a bare one: no app bar (the step brings
    // its own back button above its heading), and a language change sets its texts once.
    void aStepIsABarePageThatRetranslatesOnce()
    {
        AuthScreensEnv env;
        env.router->go(QStringLiteral("/signup/name"), QVariant::fromValue(SignupNameRoute{QStringLiteral("t")}));
        auto *shown = env.screen<NameScreen>();
        QVERIFY(shown);
        auto *page = qobject_cast<KivoPage *>(shown);
        QVERIFY(page);
        QVERIFY(!page->appBar());
        // The page's own back button must be absent, while the step's own is found by name below.
        // If both existed, the step would show two.
        QVERIFY(!page->backButton());
        QCOMPARE(page->body(), shown->scrollArea());
        QVERIFY(shown->findChild<KivoBackButton *>(QStringLiteral("backButton")));

        // Counts how often the texts are set. Calls made while the base class is being constructed
        // do not reach this override, since C++ then still uses the base version, so the counter
        // starts at 0 with the first texts already in place.
        struct CountedName : NameScreen {
            using NameScreen::NameScreen;
            int texts = 0;
            void retranslate() override
            {
                ++texts;
                NameScreen::retranslate();
            }
        };
        QWidget host;
        AppLocalizations::provide(&host, AppLocalizations::english());
        // The screen is a child of host, which deletes it at the end of the test. It stands
        // outside the router and the window, so nothing but the event sent below can trigger a new
        // translation.
        auto *counted = new CountedName(nullptr, QStringLiteral("t"), &host);
        auto *heading = counted->findChild<QLabel *>(QStringLiteral("heading"));
        QVERIFY(heading);
        const QString english = heading->text();
        QVERIFY(!english.isEmpty());
        AppLocalizations::provide(&host, AppLocalizations::french());
        QEvent change(QEvent::LanguageChange);
        // The event goes to the host, not to the screen: a widget hands a language change on to
        // its children. The new strings must be provided beforehand, as they are looked up when
        // the event arrives.
        QCoreApplication::sendEvent(&host, &change);
        // Two calls would mean that both the page and the step react to the same event, with the
        // texts and the layout worked out twice.
        QCOMPARE(counted->texts, 1);
        QVERIFY(heading->text() != english);
        QCOMPARE(heading->text(), AuthSignupStrings::of(counted).nameHeading());
    }

    void addingAStoreCreatesItThroughTheRepository()
    {
        AuthScreensEnv env;
        // A signed-in owner with one store.
        env.session.backend.seedOwner(newPhone, QStringLiteral("1357"));
        env.session.send(AuthLoginEvent{newPhone, QStringLiteral("1357")});
        env.session.landOnStores();
        QCOMPARE(env.session.storeBloc->state().stores().size(), 1);
        // The last value, true, marks this as adding a store to an existing account. The same
        // screens then drop the step bar and the referral field, and the store is created through
        // /stores instead of /auth/complete-setup.
        env.router->go(QStringLiteral("/signup/store-type"), QVariant::fromValue(StoreTypeRoute{{}, {}, {}, true}));
        auto *type = env.screen<StoreTypeScreen>();
        QVERIFY(type);
        QTest::mouseClick(type->tile(QStringLiteral("grocery")), Qt::LeftButton);
        QTest::mouseClick(type->nextButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/store-detail"));
        auto *detail = env.screen<StoreDetailScreen>();
        QVERIFY(!detail->stepBar());
        QVERIFY(!detail->referralField());
        detail->storeNameField()->lineEdit()->insert(QStringLiteral("Épicerie 2 "));
        QTest::keyClicks(detail->cityField()->lineEdit(), QStringLiteral(" Bafoussam"));
        QTest::mouseClick(detail->createButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/dashboard"));
        QCOMPARE(env.session.backend.server().hits(QStringLiteral("/auth/complete-setup")), 0);
        const auto created = env.bodiesOf(QStringLiteral("/stores"));
        QCOMPARE(created.size(), 1);
        // The name was entered with a space at its end and the city with one at its start; both
        // are sent without them.
        QCOMPARE(created.first().value(QStringLiteral("name")).toString(), QStringLiteral("Épicerie 2"));
        QCOMPARE(created.first().value(QStringLiteral("city")).toString(), QStringLiteral("Bafoussam"));
        QCOMPARE(created.first().value(QStringLiteral("category")).toString(), QStringLiteral("grocery"));
        // The list goes from one store to two after the dashboard is shown, hence the wait. The
        // new store must also have become the current one, so the owner lands in what was just
        // created.
        QTRY_COMPARE(env.session.storeBloc->state().stores().size(), 2);
        QCOMPARE(env.session.storeBloc->state().currentStore()->name, QStringLiteral("Épicerie 2"));
    }

    // ------------------------------------------------------------- screenshots
    void screenshots_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QSize>("size");
        // Two languages by two window widths give four rows, named en-1280, en-420, fr-1280 and
        // fr-420. The test builds its file suffix in the same way, so a picture can be traced to
        // its row.
        for (bool french : {false, true})
            for (QSize size : {QSize(1280, 800), QSize(420, 860)})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(french ? "fr" : "en").arg(size.width())))
                    << french << size;
    }
    void screenshots()
    {
        // This test writes pictures for people to look at, so it is skipped unless the variable
        // names a folder for them.
        if (qEnvironmentVariableIsEmpty("KIVO_SCREENSHOT_DIR"))
            QSKIP("KIVO_SCREENSHOT_DIR is not set");
        QFETCH(bool, french);
        QFETCH(QSize, size);
        const QString suffix = QStringLiteral("%1-%2").arg(french ? "fr" : "en").arg(size.width());
        AuthScreensEnv env(french, size);
        env.router->go(QStringLiteral("/welcome"));
        env.router->push(QStringLiteral("/signup/phone"));
        auto *phone = env.screen<SignupPhoneScreen>();
        // Each picture is taken once the window is at rest, so that it does not catch an entrance
        // or a sheet halfway through its movement.
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("signup-phone-") + suffix));
        QTest::keyClicks(phone->phoneField()->lineEdit(), QStringLiteral("6500000"));
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("signup-phone-error-") + suffix));
        phone->showCountryPicker();
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("signup-country-sheet-") + suffix));
        // Choosing row 0 closes the sheet and keeps +237, so the nine digits entered next are
        // right for the country.
        env.window->findChild<CountryPickerSheet *>()->choose(0);
        QVERIFY(waitAtRest(env.window.get()));
        // setText replaces the seven digits left from the refused attempt; typing would have added
        // to them.
        phone->phoneField()->setText(QStringLiteral("650000002"));
        QTest::mouseClick(phone->continueButton(), Qt::LeftButton);
        QTRY_COMPARE(env.router->location(), QStringLiteral("/signup/otp"));
        auto *otp = env.screen<OtpScreen>();
        QTRY_VERIFY(otp->verificationId().has_value());
        // Two digits leave the row incomplete: the picture shows filled and empty boxes together,
        // and no check is sent that could leave the step.
        AuthScreensEnv::typeKeys(QStringLiteral("12"));
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("signup-otp-") + suffix));
        env.router->go(QStringLiteral("/signup/store-type"),
                       QVariant::fromValue(StoreTypeRoute{QStringLiteral("t"), {}, {}, false}));
        env.screen<StoreTypeScreen>()->selectCategory(QStringLiteral("electronics"));
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("signup-store-type-") + suffix));
        // The token is a made-up one. It does no harm here because two digits do not complete a
        // PIN, so nothing is submitted.
        env.router->go(QStringLiteral("/signup/pin"), QVariant::fromValue(SetPinRoute{QStringLiteral("t"), false}));
        AuthScreensEnv::typeKeys(QStringLiteral("12"));
        QVERIFY(waitAtRest(env.window.get()));
        QVERIFY(env.screenshot(QStringLiteral("signup-pin-") + suffix));
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the code that moc generates for it has to
// be included at the end of this same file, after the full class definition.
KIVO_TEST_MAIN(TestSignupScreens)
#include "tst_signup_screens.moc"
