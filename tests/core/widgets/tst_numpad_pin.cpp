/*
 * Exercises the PIN keypad and its row of dots, together and apart. Most keypad tests go through
 * one small window: a key reaches the pad's callback, the callback edits the digit string, and the
 * string's length sets how many dots are filled. The string and the backspace count therefore show
 * what the pad reported. The dot tests build dots on their own and read fill, colours and pulse
 * counts straight from them. Layout, focus and press animation are checked in a shown window, and
 * results that arrive later are polled.
 */
#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/pin_dots.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QKeyEvent>

// A PIN screen in miniature: the pad, its digits and the dots, with the screen's own
// four-digit limit.
struct PinPad {
    QWidget window;
    QString digits;
    // Counts callback calls, not removed digits, so it keeps rising once the string is empty.
    int backspaces = 0;
    CustomNumpad *pad;
    PinDots *dots;
    // Both callbacks capture this, so the struct has to stay where it was built; its QWidget
    // member already rules out copying. The brightness is set on the window before the dots and
    // the pad are created as its children.
    explicit PinPad(KivoBrightness b = KivoBrightness::light)
    {
        AppTheme::setBrightness(&window, b);
        dots = new PinDots(4, 0, false, &window);
        pad = new CustomNumpad(
            [this](const QString &d) {
                // The limit lives in this handler: with "1234" entered, a fifth digit is dropped
                // and the dots are set to 4 again.
                if (digits.size() < 4)
                    digits += d;
                dots->setFilledCount(int(digits.size()));
            },
            [this] {
                ++backspaces;
                // Chopping an empty string leaves it empty, so a delete with nothing entered is
                // counted but changes no digits.
                digits.chop(1);
                dots->setFilledCount(int(digits.size()));
            },
            &window);
        dots->setGeometry(0, 0, 320, 28);
        pad->setGeometry(0, 40, 320, pad->sizeHint().height());
        window.resize(340, 440);
    }
};

// Qt Test runs the private slots in the order they are declared. A slot with a matching _data
// function runs once per row of that table, with a fresh set of widgets each time.
class TestNumpadPin : public QObject {
    Q_OBJECT
private slots:
    void padLayout()
    {
        PinPad pin;
        pin.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pin.window));
        QCOMPARE(pin.pad->maximumWidth(), 320);
        for (const QString d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
            NumpadButton *key = pin.pad->digitKey(d);
            QVERIFY2(key, qPrintable(d));
            QCOMPARE(key->size(), QSize(80, 80));
        }
        QCOMPARE(pin.pad->backspaceKey()->size(), QSize(80, 80));
        // Rows 12 apart; "0" below "8", backspace below "9".
        NumpadButton *one = pin.pad->digitKey("1"), *four = pin.pad->digitKey("4");
        // The step from row to row is the key height plus the row gap: 80 + 12 = 92.
        QCOMPARE(four->y() - one->y(), 92);
        QCOMPARE(pin.pad->digitKey("0")->x(), pin.pad->digitKey("8")->x());
        QCOMPARE(pin.pad->backspaceKey()->x(), pin.pad->digitKey("9")->x());
        // Even spacing: the gaps at the ends equal the gaps between keys.
        const int gap1 = pin.pad->digitKey("1")->x();
        const int gap2 = pin.pad->digitKey("2")->x() - (pin.pad->digitKey("1")->x() + 80);
        const int gap4 = pin.pad->width() - (pin.pad->digitKey("3")->x() + 80);
        // Three 80-pixel keys leave 320 - 240 = 80 pixels, shared by four gaps of 20. One pixel of
        // slack allows for rounding.
        QVERIFY(qAbs(gap1 - gap2) <= 1);
        QVERIFY(qAbs(gap1 - gap4) <= 1);
        QVERIFY(pin.pad->hasFocus()); // autofocus
    }

    void keyColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<uint>("fill");
        QTest::addColumn<uint>("border");
        QTest::addColumn<uint>("digit");
        QTest::addColumn<uint>("icon");
        QTest::newRow("light") << false << 0xFFFFFFFFu << 0xFFE5E7EBu << 0xFF111827u << 0xFF6B7280u;
        QTest::newRow("dark") << true << 0xFF252540u << 0xFF2D2D4Au << 0xFFF9FAFBu << 0xFF9CA3AFu;
    }

    void keyColours()
    {
        QFETCH(bool, dark);
        QFETCH(uint, fill);
        QFETCH(uint, border);
        QFETCH(uint, digit);
        QFETCH(uint, icon);
        // The window is never shown here: the colours come from the keys' getters, not from
        // painted pixels.
        PinPad pin(dark ? KivoBrightness::dark : KivoBrightness::light);
        NumpadButton *key = pin.pad->digitKey("5");
        QCOMPARE(key->fillColor().rgba(), QRgb(fill));
        QCOMPARE(key->borderColor().rgba(), QRgb(border));
        QCOMPARE(key->digitColor().rgba(), QRgb(digit));
        QCOMPARE(pin.pad->backspaceKey()->iconColor().rgba(), QRgb(icon));
    }

    void physicalKeyboard()
    {
        PinPad pin;
        pin.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pin.window));
        QTest::keyClick(pin.pad, Qt::Key_5, Qt::NoModifier);
        QCOMPARE(pin.digits, QStringLiteral("5"));
        QTest::keyClick(pin.pad, Qt::Key_7, Qt::KeypadModifier); // numeric keypad
        QCOMPARE(pin.digits, QStringLiteral("57"));
        QTest::keyClick(pin.pad, Qt::Key_A);
        QTest::keyClick(pin.pad, Qt::Key_Return);
        QTest::keyClick(pin.pad, Qt::Key_Period);
        QCOMPARE(pin.digits, QStringLiteral("57"));
        // Key-up events are not handled; key-repeat events delete once each.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
        // The release is sent alone because keyClick would send a press before it, and that press
        // would count as a delete.
        QApplication::sendEvent(pin.pad, &release);
        QCOMPARE(pin.backspaces, 0);
        for (int i = 0; i < 2; ++i) {
            // The last argument marks auto-repeat: false for the first press, true for the second.
            // Both have to delete, which takes "57" to "5" and then to an empty string.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(pin.pad, &repeat);
            QVERIFY(repeat.isAccepted());
        }
        QCOMPARE(pin.backspaces, 2);
        QCOMPARE(pin.digits, QString());
        // Delete acts like Backspace. The string is already empty, yet the pad still calls back,
        // so the count goes from 2 to 3.
        QTest::keyClick(pin.pad, Qt::Key_Delete);
        QCOMPARE(pin.backspaces, 3);
        // An unhandled key passes on.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(pin.pad, &tab);
        QCOMPARE(pin.digits, QString());
    }

    void padHasNoLengthLimitOfItsOwn()
    {
        QStringList reported;
        // Uses a bare pad, because the handler in PinPad would stop at four digits and hide what
        // the pad itself reports.
        CustomNumpad pad([&](const QString &d) { reported << d; }, [] {});
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(&pad, Qt::Key_1);
        QCOMPARE(reported.size(), 12);
    }

    void digitIsReportedAfterTheKeyGrowsBack()
    {
        PinPad pin;
        pin.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pin.window));
        NumpadButton *key = pin.pad->digitKey("3");
        QTest::mousePress(key, Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(key->pressAnimation()->duration(), 100);
        // Waits for the key to shrink fully, so that the release below starts from the pressed
        // scale and has a way to grow back.
        QTRY_COMPARE(key->currentScale(), 0.92);
        QCOMPARE(pin.digits, QString()); // not on touch down
        // Nothing may be reported within the release call itself. The digit arrives later, and by
        // then the scale has to be 1.0 again.
        QTest::mouseRelease(key, Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(pin.digits, QString()); // after growing back
        QTRY_COMPARE(pin.digits, QStringLiteral("3"));
        QCOMPARE(key->currentScale(), 1.0);
    }

    void slidingOffADigitReportsNothing()
    {
        PinPad pin;
        pin.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pin.window));
        NumpadButton *key = pin.pad->digitKey("8");
        QTest::mousePress(key, Qt::LeftButton, {}, QPoint(40, 40));
        // The key is 80 wide, so x = 200 is well outside it when the button is released.
        QTest::mouseMove(key, QPoint(200, 40));
        QTest::mouseRelease(key, Qt::LeftButton, {}, QPoint(200, 40));
        QTRY_COMPARE(key->currentScale(), 1.0);
        // What the release queued has run: a digit sent from it would be here.
        QVERIFY(waitQueuedRun());
        QCOMPARE(pin.digits, QString());
    }

    void backspaceKeyClicksAndDeletes()
    {
        QList<KivoHapticKind> haptics;
        // The handler is set through a static call and refers to the local list, so it has to be
        // replaced before that list goes away.
        KivoHaptics::setHandler([&](KivoHapticKind k) { haptics << k; });
        PinPad pin;
        pin.digits = QStringLiteral("12");
        pin.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pin.window));
        QTest::mouseClick(pin.pad->backspaceKey(), Qt::LeftButton, {}, QPoint(40, 40));
        // Checked without waiting: unlike a digit, a delete is reported before the click call
        // returns.
        QCOMPARE(pin.backspaces, 1);
        QCOMPARE(pin.digits, QStringLiteral("1"));
        QCOMPARE(haptics, QList<KivoHapticKind>{KivoHapticKind::selectionClick});
        KivoHaptics::setHandler({});
    }

    // ---- PIN dots ----

    void dotsFill_data()
    {
        QTest::addColumn<int>("filled");
        QTest::addColumn<int>("shown");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("all") << 4 << 4;
        // A count above the length fills every dot and no more: with 6 asked for, i < 4 holds for
        // all four.
        QTest::newRow("more than length") << 6 << 4;
    }

    void dotsFill()
    {
        QFETCH(int, filled);
        QFETCH(int, shown);
        PinDots dots(4, filled, false);
        QCOMPARE(dots.length(), 4);
        int count = 0;
        for (int i = 0; i < 4; ++i) {
            KivoAnimatedDot *d = dots.dot(i);
            QCOMPARE(d->isFilled(), i < shown);
            if (d->isFilled()) {
                ++count;
                QCOMPARE(d->fillColor().rgba(), QRgb(0xFFE94560));
                QCOMPARE(d->borderColor().rgba(), QRgb(0xFFE94560));
            } else {
                QCOMPARE(d->fillColor().alpha(), 0);
                QCOMPARE(d->borderColor().rgba(), QRgb(0xFFE5E7EB));
            }
            // Dots that start out filled have not risen from empty, so they do not pulse.
            QCOMPARE(d->pulseCount(), 0); // built as they are
        }
        QCOMPARE(count, shown);
    }

    void emptyDotBorderInTheDarkTheme()
    {
        QWidget page;
        AppTheme::setBrightness(&page, KivoBrightness::dark);
        auto *dots = new PinDots(4, 0, false, &page);
        QCOMPARE(dots->dot(0)->borderColor().rgba(), QRgb(0xFF2D2D4A));
    }

    void errorPulsesEveryDotOnceAndReddensTheFilledOnes()
    {
        PinDots dots(4, 2, false);
        // Going from no error to error is the rising edge that starts the pulse, on empty dots as
        // well as filled ones.
        dots.setHasError(true);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(dots.dot(i)->pulseCount(), 1);
            QCOMPARE(dots.dot(i)->pulse()->duration(), 300);
            QCOMPARE(dots.dot(i)->pulse()->state(), QAbstractAnimation::Running);
        }
        // The red is polled for rather than expected at once. Dots 0 and 1 are filled and turn
        // red; dot 2 is empty and keeps its transparent fill.
        QTRY_COMPARE(dots.dot(0)->fillColor().rgba(), QRgb(0xFFEF4444));
        QCOMPARE(dots.dot(1)->borderColor().rgba(), QRgb(0xFFEF4444));
        QCOMPARE(dots.dot(2)->fillColor().alpha(), 0);
        dots.setHasError(true); // no rising edge: no new pulse
        QCOMPARE(dots.dot(0)->pulseCount(), 1);
    }

    void filledWhileInErrorPulsesOnEachRise()
    {
        KivoAnimatedDot dot;
        dot.setHasError(true);
        // Error and fill each pulse when they turn on and stay quiet when they turn off: error on
        // gives 1, fill on 2, both off still 2, fill on again 3.
        QCOMPARE(dot.pulseCount(), 1);
        dot.setFilled(true);
        QCOMPARE(dot.pulseCount(), 2);
        dot.setHasError(false);
        dot.setFilled(false);
        QCOMPARE(dot.pulseCount(), 2);
        dot.setFilled(true);
        QCOMPARE(dot.pulseCount(), 3);
    }

    void pulseRunsWithMotionOff()
    {
        // The override is static state, so it is put back to nullopt at the end; otherwise later
        // tests would run with animations disabled.
        KivoMotion::setAnimationsDisabledOverride(true);
        KivoAnimatedDot dot;
        dot.setFilled(true);
        QCOMPARE(dot.pulse()->state(), QAbstractAnimation::Running);
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
    }

    void pulseCurve()
    {
        // The argument is the fraction of the pulse that has passed. The scale peaks at 1.4, dips
        // below full size to 0.9 and ends where it began, so the dot does not jump when the pulse
        // stops.
        QCOMPARE(KivoAnimatedDot::pulseScaleAt(0), 1.0);
        QCOMPARE(KivoAnimatedDot::pulseScaleAt(0.4), 1.4);
        QCOMPARE(KivoAnimatedDot::pulseScaleAt(0.7), 0.9);
        QCOMPARE(KivoAnimatedDot::pulseScaleAt(1.0), 1.0);
        KivoAnimatedDot dot;
        QCOMPARE(dot.scale(), 1.0); // at rest
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here as
// well, after the class.
KIVO_TEST_MAIN(TestNumpadPin)
#include "tst_numpad_pin.moc"
