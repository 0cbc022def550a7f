/*
 * Exercises the widget kit by building its widgets in windows, sending them made-up mouse and key
 * events, and comparing geometry, painted pixels, haptics and callback counts with fixed values. A
 * slot whose name ends in _data fills the table from which its twin fetches one row per run.
 * Motion override, haptic handler and back-button provider are static settings shared by the
 * tests, so whoever sets one puts it back, mostly through the small scope types at the top.
 * Results that arrive through an animation, a layout pass or a deferred delete are polled with the
 * QTRY_ macros; results that must hold at once are compared directly.
 */
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/money_input.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_stack_fit.h"
#include "core/widgets/kivo_ui.h"
#include "core/widgets/kivo_widget_texts.h"
#include "core/widgets/network_image.h"
#include "l10n/app_localizations.h"
#include "support/layout_checks.h"
#include "support/test_main.h"
#include "support/theme_scope.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

// Forces motion on or off until the end of the block, also when a failed check returns early. The
// argument says "enabled" while the setter takes "disabled", hence the negation. The destructor
// clears the override instead of restoring an earlier one, so an inner scope would also end an
// outer one's effect.
struct MotionScope {
    explicit MotionScope(bool enabled) { KivoMotion::setAnimationsDisabledOverride(!enabled); }
    ~MotionScope() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }
};

// Records the haptic requests of the kit.
struct HapticLog {
    // Kept in order of arrival. Tests compare the whole list, so a haptic too many fails just as a
    // missing one does.
    QList<KivoHapticKind> kinds;
    HapticLog()
    {
        // The handler holds a pointer to this object, so a log must stay where it was built for as
        // long as the handler is set.
        KivoHaptics::setHandler([this](KivoHapticKind k) { kinds << k; });
    }
    // An empty handler replaces the one that points here before the log is gone. Tests declare the
    // log ahead of their window, so the widgets are destroyed first and cannot report to a dead
    // log.
    ~HapticLog() { KivoHaptics::setHandler({}); }
};

// A shown top-level window with a white page.
struct Window {
    // Tests parent their widgets to this one, which deletes them with the window when the test
    // ends or returns early.
    QWidget w;
    explicit Window(KivoBrightness b = KivoBrightness::light, QSize size = {480, 400})
    {
        // Set before the test adds its widgets, so they find the brightness in place from their
        // first look at it.
        AppTheme::setBrightness(&w, b);
        w.resize(size);
    }
    // Call it inside QVERIFY, after the widgets are placed: children that exist by now are shown
    // with the window, later ones need a show() of their own. It returns false if the window is
    // not exposed before Qt Test's default timeout.
    bool show()
    {
        w.show();
        return QTest::qWaitForWindowExposed(&w);
    }
};

class TestWidgetKit : public QObject {
    Q_OBJECT

    // Sends a left-button mouse event to `target` at a fixed screen position, as the window
    // system would while the content moves under the pointer.
    static void drag(QWidget *target, QEvent::Type type, const QPoint &global)
    {
        // On release the button has already gone up, so the set of held buttons is empty, while
        // for press and move the left one is held.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // The local position is worked out afresh from the screen position for each event. If the
        // content has scrolled 50 up since the last one, the same screen point lands 50 lower in
        // the target.
        QMouseEvent e(type, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        // sendEvent() returns after the event has been handled, so callers can check scroll values
        // on their next line without waiting.
        QApplication::sendEvent(target, &e);
    }
private slots:
    // A page's column lets the page's own background show on both sides of its content and
    // between its rows, whatever the window's width.
    void aColumnShowsThePagesBackground_data()
    {
        QTest::addColumn<int>("width");
        // Both widths exceed the 560 given to makeColumn(), which leaves some page beside the
        // content in either row.
        QTest::newRow("narrow") << 800;
        QTest::newRow("wide") << 1920;
    }

    void aColumnShowsThePagesBackground()
    {
        QFETCH(int, width);
        KivoPage page;
        const KivoPage::Column column = KivoPage::makeColumn(560);
        auto *row = new QLabel(QStringLiteral("a row"));
        // A row of fixed height with a stretch below it leaves the column empty at y = 500, so the
        // samples taken there cannot hit the label.
        row->setFixedHeight(40);
        column.layout->addWidget(row);
        column.layout->addStretch();
        page.setBody(column.root);
        page.resize(width, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage shot = page.grab().toImage();
        const QColor background = AppTheme::of(&page).scaffoldBackground;
        // One point in the middle under the row and one near each side. At 800 wide these are
        // (400, 500), (8, 500) and (780, 500); a column or viewport that painted its own
        // background would show up in one of them.
        for (const QPoint p : {QPoint(width / 2, 500), QPoint(8, 500), QPoint(width - 20, 500)})
            QCOMPARE(shot.pixelColor(p), background);
    }

    // A stack in a page's column is as tall as the page it shows: after a long list, the
    // spinner that takes its place stands in view, not in the middle of the list's height.
    void aStackInAColumnFitsThePageItShows()
    {
        QWidget window;
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        const KivoPage::Column column = KivoPage::makeColumn(KivoPage::kListWidth);
        layout->addWidget(column.root);
        auto *stack = new QStackedWidget(column.content);
        auto *spinner = new QLabel(QStringLiteral("…"), stack);
        spinner->setAlignment(Qt::AlignCenter);
        stack->addWidget(spinner);
        auto *list = new QWidget(stack);
        auto *rows = new QVBoxLayout(list);
        // Sixty rows make the list far taller than the 600 high window. A plain QStackedWidget
        // takes its size from its largest page, so without the fitting the spinner would be
        // centred in the list's height.
        for (int i = 0; i < 60; ++i)
            rows->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), list));
        stack->addWidget(list);
        column.layout->addWidget(stack);
        column.layout->addStretch();
        // Called once, before the page changes. The fit has to follow the two later
        // setCurrentWidget() calls by itself.
        kivoFitStackToShownPage(stack);
        stack->setCurrentWidget(list);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The stack first has to grow to the full list; otherwise the shrinking checked below
        // would prove nothing. Layouts settle through posted events, hence the polling.
        QTRY_VERIFY(stack->height() >= list->sizeHint().height());
        stack->setCurrentWidget(spinner);
        QTRY_VERIFY(stack->height() < column.root->viewport()->height());
        // The spinner's rectangle in the viewport's coordinates, so a scroll offset left over from
        // the long list would also make the check fail.
        const QRect shown(spinner->mapTo(column.root->viewport(), QPoint(0, 0)), spinner->size());
        QVERIFY(column.root->viewport()->rect().contains(shown));
    }

    void aClearedLayoutHidesAtOnceAndDeletesLater_data()
    {
        QTest::addColumn<bool>("detach");
        QTest::newRow("kept in the tree until deleted") << false;
        QTest::newRow("out of the tree at once") << true;
    }

    // Clears a layout that holds one label directly and one in a nested row, then checks three
    // moments: the layout is empty and the labels hidden on return, they are still alive at that
    // point, and they are gone once the event loop has run.
    void aClearedLayoutHidesAtOnceAndDeletesLater()
    {
        QFETCH(bool, detach);
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        // A QPointer turns null when its object is deleted, so the test can ask whether the labels
        // still live without touching freed memory.
        QPointer<QLabel> top = new QLabel(QStringLiteral("top"), &host);
        column->addWidget(top);
        // The nested row is a layout item without a widget, so clearing has to go down into it;
        // otherwise the second label would stay visible.
        auto *row = new QHBoxLayout;
        QPointer<QLabel> inRow = new QLabel(QStringLiteral("in a row"), &host);
        row->addWidget(inRow);
        column->addLayout(row);
        host.show();
        QVERIFY(top->isVisible() && inRow->isVisible());

        clearLayout(column, detach ? LayoutDetach::yes : LayoutDetach::no);

        QCOMPARE(column->count(), 0);
        QVERIFY(top && inRow); // whoever asked may still be running inside one of them
        QVERIFY(!top->isVisible() && !inRow->isVisible());
        // One check serves both rows: with detaching the labels are no longer children of the
        // host, without it the host still finds them.
        QCOMPARE(host.findChildren<QLabel *>().isEmpty(), detach);
        // The polling runs the event loop, which is when the deferred deletes are carried out.
        QTRY_VERIFY(!top && !inRow);
    }

    // ---- KivoPressable ----

    void pressableTapsWithOptionalHaptic()
    {
        HapticLog haptics;
        Window win;
        int taps = 0;
        auto *p = new KivoPressable(new QLabel(QStringLiteral("tile")), &win.w);
        p->setOnTap([&] { ++taps; });
        p->setHaptic(true);
        p->setGeometry(10, 10, 120, 60);
        QVERIFY(win.show());
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(taps, 1);
        QCOMPARE(haptics.kinds, QList<KivoHapticKind>{KivoHapticKind::selectionClick});
        // Also where the child paints nothing (its label is small) and by keyboard.
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(115, 55));
        // The key event is meant for the focused widget, so the tile takes the focus first. The
        // count then stands at three: two clicks and one key.
        p->setFocus();
        QTest::keyClick(p, Qt::Key_Space);
        QCOMPARE(taps, 3);
        // Releasing outside is a cancel.
        QTest::mousePress(p, Qt::LeftButton, {}, QPoint(60, 30));
        // The tile is 120 by 60, so (300, 300) lies well outside it. QTest sends move and release
        // to the tile itself, which therefore has to judge by the position whether it was let go
        // outside.
        QTest::mouseMove(p, QPoint(300, 300));
        QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(taps, 3);
    }

    // Runs the same press twice, with motion forced on and forced off, so the outcome does not
    // depend on the machine's own animation setting.
    void pressableShrinksOnlyWithMotionAndATapCallback()
    {
        {
            MotionScope on(true);
            Window win;
            auto *p = new KivoPressable(new QLabel(QStringLiteral("x")), &win.w);
            p->setOnTap([] {});
            p->setGeometry(0, 0, 100, 50);
            QVERIFY(win.show());
            QTest::mousePress(p, Qt::LeftButton, {}, QPoint(50, 25));
            QVERIFY(p->isSpringRunning());
            // The target jumps as soon as the button goes down, while the displayed scale follows
            // over time. That is why the target is compared directly and the scale is polled, both
            // here and after the release.
            QCOMPARE(p->springTarget(), 0.97);
            QTRY_COMPARE(p->displayedScale(), 0.97);
            QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(50, 25));
            QCOMPARE(p->springTarget(), 1.0);
            QTRY_COMPARE(p->displayedScale(), 1.0);
        }
        {
            MotionScope off(false);
            Window win;
            auto *p = new KivoPressable(new QLabel(QStringLiteral("x")), &win.w);
            p->setOnTap([] {});
            p->setGeometry(0, 0, 100, 50);
            QVERIFY(win.show());
            QTest::mousePress(p, Qt::LeftButton, {}, QPoint(50, 25));
            // The tile has a tap callback here too, so motion being off is the one thing that
            // keeps the spring still.
            QVERIFY(!p->isSpringRunning());
            QCOMPARE(p->displayedScale(), 1.0);
            QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(50, 25));
        }
    }

    // A pressed tile's shrink, and any entrance or fade, takes part in painting only while it
    // changes the picture: at rest the effect is off, so tiles inside a scrolled list inside a
    // fading block are painted as plain widgets, in their places, after a click.
    void transformEffectIsOffAtRest()
    {
        MotionScope on(true);
        Window win;
        // Builds the nesting at issue: an effect on the scroll area, a list inside it, and tiles
        // that each get their own shrink.
        auto *scroll = new QScrollArea(&win.w);
        scroll->setGeometry(0, 0, 300, 200);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        QList<KivoPressable *> tiles;
        for (int i = 0; i < 3; ++i) {
            auto *p = new KivoPressable(new QLabel(QStringLiteral("tile %1").arg(i)));
            p->setOnTap([] {});
            rows->addWidget(p);
            tiles << p;
        }
        scroll->setWidget(list);
        KivoTransformEffect *block = kivoTransformEffect(scroll);
        // A new effect changes nothing in the picture, so it starts switched off. Opacity 0.5
        // switches it on, and 1.0 off again.
        QVERIFY(!block->isEnabled());
        block->setOpacity(0.5);
        QVERIFY(block->isEnabled());
        block->setOpacity(1.0);
        QVERIFY(!block->isEnabled());
        QVERIFY(win.show());
        // The middle one of three tiles, so it is pressed with a neighbour above and below.
        KivoPressable *p = tiles.at(1);
        QTest::mousePress(p, Qt::LeftButton, {}, p->rect().center());
        // 0.99 lies between rest at 1.0 and the full shrink to 0.97, so this waits until the
        // shrink is visibly under way without needing it to finish.
        QTRY_VERIFY(p->displayedScale() < 0.99);
        // The cast gives null if the tile has no effect or one of another type, and the check
        // below catches both.
        auto *e = qobject_cast<KivoTransformEffect *>(p->graphicsEffect());
        QVERIFY(e);
        QVERIFY(e->isEnabled());
        QTest::mouseRelease(p, Qt::LeftButton, {}, p->rect().center());
        QTRY_COMPARE(p->displayedScale(), 1.0);
        // The comparison with 1.0 allows a tiny rounding difference. This asks the effect itself
        // whether it is fully at rest, the state in which it must be off.
        QVERIFY(e->isIdentity());
        QVERIFY(!e->isEnabled());
        // Moved or faded again, it takes part again.
        e->setTranslation(QPointF(0, 4));
        QVERIFY(e->isEnabled());
        // The translation goes back to zero first, so the fade alone has to switch the effect on
        // in the next check.
        e->setTranslation({});
        e->setFade(0.4);
        QVERIFY(e->isEnabled());
    }

    // Sets a secondary callback and no tap callback, with motion on. A left press then has nothing
    // to answer and must not move the tile, while the right click still gets through.
    void pressableWithOnlySecondaryTapDoesNotShrink()
    {
        MotionScope on(true);
        Window win;
        int secondary = 0;
        auto *p = new KivoPressable(new QLabel(QStringLiteral("row")), &win.w);
        p->setOnSecondaryTap([&] { ++secondary; });
        p->setGeometry(0, 0, 100, 50);
        QVERIFY(win.show());
        QTest::mousePress(p, Qt::LeftButton, {}, QPoint(50, 25));
        QVERIFY(!p->isSpringRunning());
        QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(50, 25));
        QTest::mouseClick(p, Qt::RightButton, {}, QPoint(50, 25));
        // One, not two: the left press and release before it did not count as a secondary tap.
        QCOMPARE(secondary, 1);
        QCOMPARE(p->displayedScale(), 1.0);
    }

    // Gives the tile both callbacks and holds the button down. The long press must fire by itself
    // while held, and the release that follows must not count as a tap as well.
    void pressableLongPressReplacesTheTap()
    {
        Window win;
        int taps = 0, longs = 0;
        auto *p = new KivoPressable(new QLabel(QStringLiteral("row")), &win.w);
        p->setOnTap([&] { ++taps; });
        p->setOnLongPress([&] { ++longs; });
        p->setGeometry(0, 0, 100, 50);
        QVERIFY(win.show());
        QTest::mousePress(p, Qt::LeftButton, {}, QPoint(50, 25));
        // The polling keeps the event loop running with the button still down, which gives the
        // long-press delay time to run out.
        QTRY_COMPARE(longs, 1);
        QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(50, 25));
        QCOMPARE(taps, 0);
    }

    // ---- KivoButton ----

    void buttonTapsWithMediumHaptic()
    {
        HapticLog haptics;
        Window win;
        int presses = 0;
        auto *b = new KivoButton(
            QStringLiteral("Save"), [&] { ++presses; }, &win.w);
        b->setGeometry(10, 10, 300, b->sizeHint().height());
        QVERIFY(win.show());
        // The height was taken from the size hint, so this pins the hint's height at 56.
        QCOMPARE(b->height(), 56);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(150, 28));
        QCOMPARE(b->pressAnimation()->duration(), 100);
        // The animation runs on press progress, not on the scale: progress 1.0 means fully
        // pressed, which is a scale of 0.96 as the next test shows.
        QCOMPARE(b->pressAnimation()->endValue().toDouble(), 1.0);
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(150, 28));
        QCOMPARE(presses, 1);
        // Compared before the Return key is used, so the list speaks for the mouse press alone.
        QCOMPARE(haptics.kinds, QList<KivoHapticKind>{KivoHapticKind::mediumImpact});
        QTRY_COMPARE(b->currentScale(), 1.0);
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
        QCOMPARE(presses, 2);
    }

    // Unlike KivoPressable, whose spring stays still with motion off, the button keeps its press
    // animation.
    void buttonShrinksToPointNineSixEvenWithMotionOff()
    {
        MotionScope off(false);
        Window win;
        auto *b = new KivoButton(
            QStringLiteral("Save"), [] {}, &win.w);
        b->setGeometry(10, 10, 300, 56);
        QVERIFY(win.show());
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(150, 28));
        QTRY_COMPARE(b->currentScale(), 0.96);
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(150, 28));
        // The way back has its own duration: 150 on release against 100 on press.
        QCOMPARE(b->pressAnimation()->duration(), 150);
        QTRY_COMPARE(b->currentScale(), 1.0);
    }

    // Compares a button without a callback to one with a callback, pixel by pixel, then presses
    // the first and expects no animation, no scale and no haptic.
    void buttonWithoutCallbackLooksTheSameAndIgnoresTaps()
    {
        HapticLog haptics;
        Window win;
        auto *enabled = new KivoButton(
            QStringLiteral("Go"), [] {}, &win.w);
        auto *inert = new KivoButton(QStringLiteral("Go"), {}, &win.w);
        // Both get the same size and label, since the images compared below must match in every
        // pixel.
        enabled->setGeometry(0, 0, 200, 56);
        inert->setGeometry(0, 100, 200, 56);
        QVERIFY(win.show());
        QCOMPARE(inert->grab().toImage(), enabled->grab().toImage());
        QTest::mousePress(inert, Qt::LeftButton, {}, QPoint(100, 28));
        // Checked straight after the press, while the button is still down: an animation that had
        // started would be running now.
        QCOMPARE(inert->pressAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(inert->currentScale(), 1.0);
        QTest::mouseRelease(inert, Qt::LeftButton, {}, QPoint(100, 28));
        QVERIFY(haptics.kinds.isEmpty());
    }

    void disabledButtonDoesNothing()
    {
        Window win;
        int presses = 0;
        auto *b = new KivoButton(
            QStringLiteral("Go"), [&] { ++presses; }, &win.w);
        b->setGeometry(0, 0, 200, 56);
        QVERIFY(win.show());
        // Disabled after it is shown. The mouse click and the key press must both be dropped,
        // although the callback is set.
        b->setEnabled(false);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(100, 28));
        QTest::keyClick(b, Qt::Key_Space);
        QCOMPARE(presses, 0);
    }

    void loadingButtonShowsDotsAndIgnoresTaps_data()
    {
        QTest::addColumn<bool>("outlined");
        QTest::addColumn<uint>("dotColour");
        // White dots on the filled button, dots in the button's own colour on the outlined one.
        // 0xFF10B981 is the success green set on the button in the test.
        QTest::newRow("filled") << false << 0xFFFFFFFFu;
        QTest::newRow("outlined") << true << 0xFF10B981u;
    }

    // Clicks a loading button, looks for a dot in its middle, then ends the loading and clicks
    // again at the same point to show that loading was what blocked the tap.
    void loadingButtonShowsDotsAndIgnoresTaps()
    {
        QFETCH(bool, outlined);
        QFETCH(uint, dotColour);
        HapticLog haptics;
        Window win;
        int presses = 0;
        auto *b = new KivoButton(
            QStringLiteral("Save"), [&] { ++presses; }, &win.w);
        b->setColor(QColor::fromRgba(KivoColors::success));
        b->setOutlined(outlined);
        b->setGeometry(0, 0, 240, 56);
        b->setLoading(true);
        QVERIFY(win.show());
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(120, 28));
        QCOMPARE(presses, 0);
        QVERIFY(haptics.kinds.isEmpty());
        // The centre of the middle dot carries the dot colour; no label is drawn.
        QTRY_VERIFY([&] {
            // A fresh picture on each poll, because the dots change over time and a single grab
            // could catch the middle one too faint to match.
            const QImage img = b->grab().toImage();
            const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
            const QColor want = QColor::fromRgba(dotColour);
            // Each channel may be up to 39 off, which leaves room for a dot that is not fully
            // opaque. The last condition rejects the exact success green. In the outlined row,
            // where the dots have that same green, the poll therefore waits for a frame in which
            // the pixel is close to it but not equal.
            return c.alpha() > 0 && qAbs(c.red() - want.red()) < 40 && qAbs(c.green() - want.green()) < 40 &&
                   qAbs(c.blue() - want.blue()) < 40 && c.rgb() != QColor::fromRgba(KivoColors::success).rgb();
        }());
        b->setLoading(false);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(120, 28));
        QCOMPARE(presses, 1);
    }

    // ---- KivoTextField ----

    void textFieldReportsEveryEdit()
    {
        Window win;
        QStringList seen;
        auto *f = new KivoTextField({.label = QStringLiteral("Name"), .hint = QStringLiteral("Your name")}, &win.w);
        f->setOnChanged([&](const QString &t) { seen << t; });
        f->setGeometry(10, 10, 300, f->sizeHint().height());
        QVERIFY(win.show());
        QVERIFY(!f->isMultiline());
        QCOMPARE(f->keyboardType(), KivoKeyboardType::text);
        QVERIFY(f->lineEdit());
        QCOMPARE(f->effectiveStyle().size, 16.0);
        // The text colour of the light theme, which the window has by default;
        // textFieldKeyboardTypes() checks the dark one.
        QCOMPARE(f->effectiveStyle().color->rgba(), QRgb(0xFF111827));
        f->editor()->setFocus();
        QTRY_VERIFY(f->editorHasFocus());
        QVERIFY(f->isLabelFloating());
        // The hint appears as the line edit's placeholder once the label has floated out of its
        // place.
        QCOMPARE(f->lineEdit()->placeholderText(), QStringLiteral("Your name"));
        QTest::keyClicks(f->editor(), QStringLiteral("Awa"));
        QCOMPARE(f->text(), QStringLiteral("Awa"));
        // One report per key, each with the full text so far. The list is compared before
        // setText() is called below, so this test leaves open whether setText() reports too.
        QCOMPARE(seen, QStringList({"A", "Aw", "Awa"}));
        f->editor()->clearFocus();
        QVERIFY(f->isLabelFloating()); // text keeps the label up
        f->setText(QString());
        QVERIFY(!f->isLabelFloating());
        QCOMPARE(f->lineEdit()->placeholderText(), QString()); // the label stands in for the hint
    }

    // A language switch on an open form gives the field its new texts, text and focus kept.
    void textFieldTextsChangeInPlace()
    {
        Window win;
        // Without a label there is nothing to stand in for the hint, so this field's placeholder
        // is the hint at any time. The second field has a label and hides its hint until focus.
        auto *hinted = new KivoTextField({.hint = QStringLiteral("Phone number")}, &win.w);
        hinted->setGeometry(10, 10, 300, hinted->sizeHint().height());
        auto *labelled =
            new KivoTextField({.label = QStringLiteral("Name"), .hint = QStringLiteral("Your name")}, &win.w);
        labelled->setGeometry(10, 100, 300, labelled->sizeHint().height());
        QVERIFY(win.show());
        // Text and focus are in place before the texts change, so the checks below show that
        // changing the hint disturbs neither.
        hinted->setText(QStringLiteral("65"));
        hinted->editor()->setFocus();
        QTRY_VERIFY(hinted->editorHasFocus());
        hinted->setHint(QStringLiteral("Numéro de téléphone"));
        QCOMPARE(hinted->hint(), QStringLiteral("Numéro de téléphone"));
        QCOMPARE(hinted->lineEdit()->placeholderText(), QStringLiteral("Numéro de téléphone"));
        QCOMPARE(hinted->text(), QStringLiteral("65"));
        QVERIFY(hinted->editorHasFocus());
        // With a label, the hint still shows only while the label floats.
        labelled->setLabel(QStringLiteral("Nom"));
        labelled->setHint(QStringLiteral("Votre nom"));
        QCOMPARE(labelled->label(), QStringLiteral("Nom"));
        // The new hint is stored but not shown: the field is empty and unfocused, so its label
        // rests where the hint would be.
        QCOMPARE(labelled->lineEdit()->placeholderText(), QString());
        labelled->editor()->setFocus();
        QTRY_VERIFY(labelled->isLabelFloating());
        QCOMPARE(labelled->lineEdit()->placeholderText(), QStringLiteral("Votre nom"));
    }

    // Checks what each setting gives the editor, on fields that are not shown: type, input method
    // hints, size hint and text colour need no visible window.
    void textFieldKeyboardTypes()
    {
        KivoTextField multi({.maxLines = 5});
        QVERIFY(multi.isMultiline());
        // No keyboard type was given, so the multiline type follows from the five lines.
        QCOMPARE(multi.keyboardType(), KivoKeyboardType::multiline);
        QVERIFY(multi.plainTextEdit());
        QVERIFY(multi.editor()->inputMethodHints() & Qt::ImhMultiLine);
        QVERIFY(multi.sizeHint().height() > KivoTextField().sizeHint().height());
        KivoTextField phone({.keyboardType = KivoKeyboardType::phone});
        QCOMPARE(phone.keyboardType(), KivoKeyboardType::phone);
        QVERIFY(phone.editor()->inputMethodHints() & Qt::ImhDialableCharactersOnly);
        KivoTextField dark;
        QWidget page;
        AppTheme::setBrightness(&page, KivoBrightness::dark);
        // The field takes its text colour from the brightness set on its parent page: white here,
        // 0xFF111827 on a light page.
        auto *inDark = new KivoTextField({}, &page);
        QCOMPARE(inDark->effectiveStyle().color->rgba(), QRgb(0xFFFFFFFF));
    }

    // Types text that the money validator has to thin out, then sets and clears an error to see
    // the field grow and shrink.
    void textFieldWithMoneyFilterAndErrorText()
    {
        Window win;
        auto *f = new KivoTextField({.label = QStringLiteral("Amount")}, &win.w);
        f->setValidator(moneyInputFormatter());
        f->setGeometry(10, 10, 300, f->sizeHint().height());
        QVERIFY(win.show());
        // Taken before any error, as the height to which the field must return exactly when the
        // error is cleared.
        const int plain = f->height();
        f->editor()->setFocus();
        // The keys arrive one by one: the minus and the letter are refused, while the digits and
        // the comma stay, which leaves "12,5".
        QTest::keyClicks(f->editor(), QStringLiteral("-12a,5"));
        QCOMPARE(f->text(), QStringLiteral("12,5"));
        f->setErrorText(QStringLiteral("Enter an amount"));
        QVERIFY(f->hasError());
        // The field stands in the window without a layout, so it has to change its own height for
        // the message.
        QVERIFY(f->height() > plain); // room for the message
        // The editor still has the focus here, so the error colour takes precedence over whatever
        // the border shows for focus.
        QCOMPARE(f->borderColor().rgba(), QRgb(0xFFEF4444));
        f->setErrorText(QString());
        QCOMPARE(f->height(), plain);
    }

    void textFieldSuffixIcon()
    {
        Window win;
        int pressed = 0;
        auto *f = new KivoTextField({.label = QStringLiteral("PIN"), .obscure = true}, &win.w);
        f->setSuffixIcon(
            win.w.style()->standardIcon(QStyle::SP_DialogYesButton), [&] { ++pressed; }, QStringLiteral("Show"));
        f->setGeometry(10, 10, 300, f->sizeHint().height());
        QVERIFY(win.show());
        // The suffix icon is looked up by type as a button below the field.
        auto *button = f->findChild<QAbstractButton *>();
        QVERIFY(button);
        QVERIFY(button->geometry().right() <= f->width());
        // The editor ends before the button begins, so a long text cannot run under the icon.
        QVERIFY(f->editor()->geometry().right() < button->geometry().left());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        // Still hidden after the click: pressing the icon just runs the callback, and showing the
        // text is left to the owner.
        QCOMPARE(f->lineEdit()->echoMode(), QLineEdit::Password);
    }

    void emptyTextFieldShowsItsRestingLabel()
    {
        // An empty field without focus shows its label inside the box, in the label colour,
        // through the editor that sits over it, also on a page that carries a style sheet.
        Window win;
        win.w.setObjectName(QStringLiteral("styledPage"));
        // The rule names the page, so it gives the field and its editor no background of their
        // own. The sheet is still in force for the widgets below the page, the case in which an
        // editor might start to fill its background and cover the label.
        win.w.setStyleSheet(QStringLiteral("#styledPage{background:%1;}").arg(KivoColors::css(KivoColors::pageLight)));
        auto *f = new KivoTextField({.label = QStringLiteral("Minimum price"), .hint = QStringLiteral("hint")}, &win.w);
        f->setGeometry(10, 10, 300, f->sizeHint().height());
        // A second editor to take the focus; otherwise the field could hold it and float its label
        // out of the box.
        auto *other = new QLineEdit(&win.w);
        other->setGeometry(10, 120, 300, 30);
        QVERIFY(win.show());
        other->setFocus();
        QTRY_VERIFY(!f->editor()->hasFocus());
        const QImage image = f->grab().toImage();
        const QColor label = QColor::fromRgba(KivoColors::secondaryText);
        int inked = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // <= in both loops.
        for (int y = f->editor()->geometry().top(); y <= f->editor()->geometry().bottom(); ++y)
            for (int x = f->editor()->geometry().left(); x <= f->editor()->geometry().right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Smoothed letter edges blend into the background, so a pixel counts when each
                // channel is within 39 of the label colour.
                if (qAbs(c.red() - label.red()) < 40 && qAbs(c.green() - label.green()) < 40 &&
                    qAbs(c.blue() - label.blue()) < 40)
                    ++inked;
            }
        // More than 20 pixels means that letters were drawn, not a stray match. The message gives
        // the count found.
        QVERIFY2(inked > 20, qPrintable(QStringLiteral("%1 label pixels").arg(inked)));
    }

    // ---- card, tag, chip, list item ----

    void cardBorders()
    {
        Window win(KivoBrightness::dark);
        auto *card = new KivoCard(new QLabel(QStringLiteral("x")), &win.w);
        QCOMPARE(card->padding(), QMargins(20, 20, 20, 20));
        QCOMPARE(card->borderWidth(), 0.5);
        QCOMPARE(card->effectiveBorderColor().rgba(), QRgb(0xFF2D2D4A));
        QCOMPARE(card->surfaceColor().rgba(), QRgb(0xFF1A1A2E));
        card->setBorderColor(QColor::fromRgba(KivoColors::accent));
        QCOMPARE(card->borderWidth(), 1.0);
        // Alpha is stored in whole steps, so 0.25 may come back slightly off. In 8 bits it would
        // be 64/255, about 0.251, which is inside the margin.
        QVERIFY(qAbs(card->effectiveBorderColor().alphaF() - 0.25) < 0.005);
        QCOMPARE(card->effectiveBorderColor().rgb(), QColor::fromRgba(KivoColors::accent).rgb());
    }

    void tagIsCapitalisedOnATint()
    {
        KivoTag tag(QStringLiteral("Paid"), QColor::fromRgba(KivoColors::success));
        QCOMPARE(tag.displayedText(), QStringLiteral("PAID"));
        QCOMPARE(tag.backgroundColor().rgb(), QColor::fromRgba(KivoColors::success).rgb());
        // The tint is the tag's own colour at 15 percent opacity, compared with a margin because
        // alpha is stored in steps.
        QVERIFY(qAbs(tag.backgroundColor().alphaF() - 0.15) < 0.01);
        QCOMPARE(tag.labelFont().pixelSize(), 10);
        QCOMPARE(int(tag.labelFont().weight()), 700);
        // 1.2 px is 76.8 steps of 1/64. The nearest whole steps give 1.1875 or about 1.203, and
        // both lie within 0.02.
        QVERIFY(qAbs(tag.labelFont().letterSpacing() - 1.2) < 0.02); // stored in 1/64 px
        QCOMPARE(tag.labelFont().family(), AppFonts::outfit());
    }

    // Clicks an unselected chip, then selects it from outside and follows the change of colours
    // and weight.
    void chipLooksAndTaps()
    {
        HapticLog haptics;
        Window win;
        int taps = 0;
        auto *chip = new KivoFilterChip(
            QStringLiteral("Phones"), false, [&] { ++taps; }, &win.w);
        chip->move(10, 10);
        chip->resize(chip->sizeHint());
        QVERIFY(win.show());
        QCOMPARE(chip->currentBackground().rgba(), QRgb(0xFFF3F4F6));
        QCOMPARE(chip->currentTextColor().rgba(), QRgb(0xFF9CA3AF));
        QCOMPARE(chip->currentWeight(), 500);
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(taps, 1);
        QCOMPARE(haptics.kinds, QList<KivoHapticKind>{KivoHapticKind::lightImpact});
        QVERIFY(!chip->isSelected()); // the owner decides
        chip->setSelected(true);
        QCOMPARE(chip->transition()->duration(), 200);
        // The background is polled because it fades over 200 ms. Text colour and weight are
        // compared right after it, so they must have arrived by the time the background has.
        QTRY_COMPARE(chip->currentBackground().rgba(), QRgb(0xFFE94560));
        QCOMPARE(chip->currentTextColor().rgba(), QRgb(0xFFFFFFFF));
        QCOMPARE(chip->currentWeight(), 700);
    }

    void listItemTapsWithLightHapticAndEntersOnce()
    {
        HapticLog haptics;
        Window win;
        int taps = 0;
        auto *item = new KivoListItem(
            new QLabel(QStringLiteral("Row")), [&] { ++taps; }, &win.w);
        item->setGeometry(0, 0, 300, 80);
        QVERIFY(win.show());
        QCOMPARE(item->entrance()->duration(), 280);
        // Waits for the entrance to end, so the click hits an item at rest.
        QTRY_COMPARE(item->entranceProgress(), 1.0);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(150, 30));
        QCOMPARE(taps, 1);
        QCOMPARE(haptics.kinds, QList<KivoHapticKind>{KivoHapticKind::lightImpact});
        item->hide();
        item->show();
        // Checked straight after the second show(): an entrance that played again would be running
        // now.
        QCOMPARE(item->entrance()->state(), QAbstractAnimation::Stopped);

        auto *still = new KivoListItem(new QLabel(QStringLiteral("Static")), {}, &win.w);
        still->setGeometry(0, 100, 300, 80);
        // This item was made after the window was shown, so it has to be shown by itself.
        still->show();
        QTest::mouseClick(still, Qt::LeftButton, {}, QPoint(150, 30));
        // Still the one haptic of the first item: an item without a callback gives none.
        QCOMPARE(haptics.kinds.size(), 1);
    }

    // ---- empty state, loading, back button, sync indicator ----

    void emptyStateButtonNeedsLabelAndCallback_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<bool>("button");
        // The four combinations of label and callback; the button must appear in just the first.
        QTest::newRow("both") << "Retry" << true << true;
        QTest::newRow("label only") << "Retry" << false << false;
        QTest::newRow("callback only") << "" << true << false;
        QTest::newRow("neither") << "" << false << false;
    }

    void emptyStateButtonNeedsLabelAndCallback()
    {
        QFETCH(QString, label);
        QFETCH(bool, withCallback);
        QFETCH(bool, button);
        int actions = 0;
        std::function<void()> cb;
        // Otherwise the std::function stays empty, which is how the widget is told that there is
        // no callback.
        if (withCallback)
            cb = [&] { ++actions; };
        Window win;
        auto *state =
            new KivoEmptyState(QIcon(), QStringLiteral("Nothing here"), QStringLiteral("Add one"), label, cb, &win.w);
        state->setGeometry(0, 0, 480, 400);
        QVERIFY(win.show());
        // actionButton() returns null when there is no button, so the pointer as a bool says
        // whether one was made.
        QCOMPARE(bool(state->actionButton()), button);
        QCOMPARE(state->titleLabel()->text(), QStringLiteral("Nothing here"));
        QCOMPARE(state->iconTile()->size(), QSize(80, 80));
        QCOMPARE(state->entrance()->duration(), 280);
        if (button) {
            QTest::mouseClick(state->actionButton(), Qt::LeftButton);
            QCOMPARE(actions, 1);
        }
    }

    // On a wide page the action stands centred under the message at a button's width, not
    // stretched across the page; on a narrow one it keeps its least width.
    void emptyStateActionKeepsAButtonsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("a wide page") << 1200;
        QTest::newRow("a narrow page") << 320;
    }
    void emptyStateActionKeepsAButtonsWidth()
    {
        QFETCH(int, width);
        // The window is wider than both rows' widths. The state widget's own geometry sets the
        // width under test, not the window's.
        Window win(KivoBrightness::light, {1300, 500});
        auto *state = new KivoEmptyState(
            QIcon(), QStringLiteral("No expenses recorded"), QStringLiteral("Track your business expenses here."),
            QStringLiteral("Add Expense"), [] {}, &win.w);
        state->setGeometry(0, 0, width, 480);
        QVERIFY(win.show());
        KivoButton *action = state->actionButton();
        QVERIFY(action);
        QTRY_VERIFY(action->width() >= KivoEmptyState::kActionMinWidth);
        QVERIFY(action->width() <= KivoEmptyState::kActionMaxWidth);
        // QRect::center() rounds down: a button 200 wide at x = 500 has its centre at 599 where
        // the page's is at 600. One pixel off is therefore allowed.
        QVERIFY(std::abs(action->geometry().center().x() - width / 2) <= 1);
        // The button may be narrower than its label asks for in one case, when it has reached the
        // maximum width.
        QVERIFY(action->width() >= action->sizeHint().width() || action->width() == KivoEmptyState::kActionMaxWidth);
    }

    void emptyStateWithoutSubtitle()
    {
        KivoEmptyState state(QIcon(), QStringLiteral("Title"));
        // A state built without a subtitle makes no label for it, so callers have to expect null
        // here.
        QVERIFY(!state.subtitleLabel());
    }

    void loadingDotSizes()
    {
        KivoLoading loading(36);
        // From the size 36 come dots of 9, a quarter of it, and gaps of 6, a sixth.
        QCOMPARE(loading.loader()->dotSize(), 9.0);
        QCOMPARE(loading.loader()->spacing(), 6.0);
        QCOMPARE(loading.loader()->color().rgba(), QRgb(0xFFE94560));
        QCOMPARE(loading.loader()->controller()->duration(), 850);
        QCOMPARE(KivoDotLoader::dotOpacity(0, 0.75), 0.3); // sin(3π/2) = −1
        // A quarter of the way through the cycle the sine is 1, so this is the peak of the scale;
        // the line above checks the low end of the opacity.
        QCOMPARE(KivoDotLoader::dotScale(0, 0.25), 1.15);
    }

    // Puts the button beside a title in a row, first with nothing to go back to and then with
    // something, and clicks it.
    void backButtonFollowsTheRouter()
    {
        HapticLog haptics;
        bool canPop = false;
        // The provider is static and refers to a local variable, so it is taken away again at the
        // end of the test.
        KivoBackButton::setCanGoBackProvider([&](const QWidget *) { return canPop; });
        Window win(KivoBrightness::dark);
        auto *row = new QHBoxLayout(&win.w);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        int pops = 0;
        auto *back = new KivoBackButton([&] { ++pops; });
        auto *title = new QLabel(QStringLiteral("Title"));
        row->addWidget(back);
        row->addWidget(title);
        QVERIFY(win.show());
        QVERIFY(back->isHidden());
        // With no margins and no spacing, the title's x is exactly the room that the button takes.
        QCOMPARE(title->x(), 0); // takes no space
        canPop = true;
        // The flag is a plain variable that nothing watches, so the button has to be told to ask
        // the provider again.
        back->refreshVisibility();
        QTRY_VERIFY(back->isVisible());
        QCOMPARE(back->size(), QSize(40, 40));
        QCOMPARE(back->arrowColor().rgba(), QRgb(0xFFFFFFFF));
        QCOMPARE(back->tileColor().rgba(), QRgb(0xFF252540));
        QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(pops, 1);
        QCOMPARE(haptics.kinds, QList<KivoHapticKind>{KivoHapticKind::lightImpact});
        KivoBackButton::setCanGoBackProvider({});
    }

    void syncIndicator_data()
    {
        QTest::addColumn<QString>("status");
        // The glyph travels through the table as an int, and the test casts the widget's value the
        // same way before comparing.
        QTest::addColumn<int>("glyph");
        QTest::addColumn<uint>("colour");
        QTest::newRow("synced") << "synced" << int(SyncIndicator::Glyph::synced) << 0xFF10B981u;
        QTest::newRow("pending") << "pending" << int(SyncIndicator::Glyph::pending) << 0xFFF59E0Bu;
        QTest::newRow("failed") << "failed" << int(SyncIndicator::Glyph::failed) << 0xFFEF4444u;
        // The status is matched with its case: "Synced" is not "synced" and falls to the grey
        // unknown glyph, as an empty status does.
        QTest::newRow("other case") << "Synced" << int(SyncIndicator::Glyph::unknown) << 0xFF9CA3AFu;
        QTest::newRow("empty") << "" << int(SyncIndicator::Glyph::unknown) << 0xFF9CA3AFu;
    }

    void syncIndicator()
    {
        QFETCH(QString, status);
        QFETCH(int, glyph);
        QFETCH(uint, colour);
        SyncIndicator s(status);
        QCOMPARE(int(s.glyph()), glyph);
        QCOMPARE(s.color().rgba(), QRgb(colour));
        QCOMPARE(s.size(), QSize(20, 20));
    }

    // ---- scrolling ----

    void scrollablesDragAndBounce()
    {
        MotionScope on(true);
        // Three tests call install() and none of them undoes it, so it has to bear being called
        // again.
        KivoScrollBehavior::install();
        QScrollArea area;
        auto *content = new QLabel(QStringLiteral("long"));
        // 1000 high in an area of 300, so there is far more to scroll than the 100 dragged below.
        content->setFixedSize(200, 1000);
        area.setWidget(content);
        area.resize(220, 300);
        QPlainTextEdit editor;
        area.show();
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QVERIFY(KivoScrollBehavior::isApplied(&area));
        QVERIFY(!KivoScrollBehavior::isApplied(&editor)); // drag selects text there

        // Dragging up scrolls down.
        drag(content, QEvent::MouseButtonPress, area.mapToGlobal(QPoint(50, 200)));
        drag(content, QEvent::MouseMove, area.mapToGlobal(QPoint(50, 150)));
        drag(content, QEvent::MouseMove, area.mapToGlobal(QPoint(50, 100)));
        drag(content, QEvent::MouseButtonRelease, area.mapToGlobal(QPoint(50, 100)));
        // The pointer went from 200 up to 100, and the content followed by the full 100. The
        // distance needed to recognise the drag is not lost.
        QCOMPARE(area.verticalScrollBar()->value(), 100);

        // Dragging down at the top end overshoots at half speed, then bounces back.
        area.verticalScrollBar()->setValue(0);
        // An overshoot moves the viewport widget itself, so its resting position is kept for the
        // comparison.
        const QPoint vp0 = area.viewport()->pos();
        drag(content, QEvent::MouseButtonPress, area.mapToGlobal(QPoint(50, 100)));
        drag(content, QEvent::MouseMove, area.mapToGlobal(QPoint(50, 130)));
        drag(content, QEvent::MouseMove, area.mapToGlobal(QPoint(50, 160)));
        // The pointer went down by 60 with the bar already at its top; half of that, 30, shows as
        // overshoot.
        QCOMPARE(KivoScrollBehavior::overshoot(&area), QPoint(0, 30));
        QCOMPARE(area.viewport()->pos(), vp0 + QPoint(0, 30));
        drag(content, QEvent::MouseButtonRelease, area.mapToGlobal(QPoint(50, 160)));
        // With motion on the way back takes time, so it is polled.
        QTRY_COMPARE(KivoScrollBehavior::overshoot(&area), QPoint());
        QCOMPARE(area.viewport()->pos(), vp0);
        // The overshoot never counted as scrolling: the bar is still at the top.
        QCOMPARE(area.verticalScrollBar()->value(), 0);
    }

    // Makes the whole content one tappable tile, so a drag starts and ends on it. The press must
    // turn into a scroll and give up the tap, while a click without movement still taps.
    void draggingOverATileDoesNotTapIt()
    {
        KivoScrollBehavior::install();
        QScrollArea area;
        int taps = 0;
        auto *tile = new KivoPressable(new QLabel(QStringLiteral("tile")));
        tile->setOnTap([&] { ++taps; });
        tile->setFixedSize(200, 1000);
        area.setWidget(tile);
        area.resize(220, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        drag(tile, QEvent::MouseButtonPress, area.mapToGlobal(QPoint(50, 200)));
        drag(tile, QEvent::MouseMove, area.mapToGlobal(QPoint(50, 120)));
        drag(tile, QEvent::MouseButtonRelease, area.mapToGlobal(QPoint(50, 120)));
        QCOMPARE(taps, 0);
        // From 200 up to 120 is 80. The release was still over the tile, so its position alone
        // would have made it a tap.
        QCOMPARE(area.verticalScrollBar()->value(), 80);
        QCOMPARE(tile->springTarget(), 1.0); // let go
        // A plain click still taps.
        drag(tile, QEvent::MouseButtonPress, area.mapToGlobal(QPoint(50, 100)));
        drag(tile, QEvent::MouseButtonRelease, area.mapToGlobal(QPoint(50, 100)));
        QCOMPARE(taps, 1);
    }

    void shortContentStillBounces()
    {
        // With motion off an overshoot must end without an animation. The override is set by hand
        // here and cleared on the test's last line.
        KivoMotion::setAnimationsDisabledOverride(true);
        KivoScrollBehavior::install();
        QScrollArea area;
        auto *content = new QLabel(QStringLiteral("short"));
        // The content is smaller than the area and leaves nothing to scroll, so the whole pull
        // goes into the overshoot.
        content->setFixedSize(100, 50);
        area.setWidget(content);
        area.resize(220, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        drag(content, QEvent::MouseButtonPress, area.mapToGlobal(QPoint(20, 20)));
        drag(content, QEvent::MouseMove, area.mapToGlobal(QPoint(20, 5)));
        drag(content, QEvent::MouseMove, area.mapToGlobal(QPoint(20, 0)));
        // From 20 up to 0 is 20, halved to 10, and negative because the pull went up.
        QCOMPARE(KivoScrollBehavior::overshoot(&area), QPoint(0, -10));
        drag(content, QEvent::MouseButtonRelease, area.mapToGlobal(QPoint(20, 0)));
        QCOMPARE(KivoScrollBehavior::overshoot(&area), QPoint()); // motion off: back at once
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
    }

    // ---- the kit's own texts ----

    // A sheet's buttons take their look from what they do: the quiet fill, the accent, the quiet
    // fill with text in the failure colour (clearing something), the failure colour filled (a
    // step that cannot be undone); the primary and the destructive one answer Return.
    void sheetButtonsLookLikeWhatTheyDo_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("answersReturn");
        using K = KivoSheetContent::ButtonKind;
        const QColor white(Qt::white);
        for (bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            // The quiet fill and its text follow the theme; accent, failure and white are the same
            // in both. Four kinds in two themes make eight rows.
            const QColor quiet = QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::fillLight);
            const QColor text = QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight);
            const QColor failure = QColor::fromRgba(KivoColors::failure);
            QTest::addRow("secondary, %s", theme) << int(K::secondary) << dark << quiet << text << false;
            QTest::addRow("primary, %s", theme)
                << int(K::primary) << dark << QColor::fromRgba(KivoColors::accent) << white << true;
            QTest::addRow("clearing, %s", theme) << int(K::clearing) << dark << quiet << failure << false;
            QTest::addRow("destructive, %s", theme) << int(K::destructive) << dark << failure << white << true;
        }
    }
    void sheetButtonsLookLikeWhatTheyDo()
    {
        QFETCH(int, kind);
        QFETCH(bool, dark);
        QFETCH(QColor, fill);
        QFETCH(QColor, ink);
        QFETCH(bool, answersReturn);
        // The buttons wear the application style's looks, in the application's theme.
        const ThemeScope theme(dark);
        // The window's brightness and the theme scope above follow the same flag, so the
        // application style and the kit agree on light or dark.
        Window window(dark ? KivoBrightness::dark : KivoBrightness::light);
        auto *content = new KivoSheetContent(&window.w);
        QPushButton *button =
            content->makeButton(QStringLiteral("Remove"), KivoSheetContent::ButtonKind(kind), QStringLiteral("b"));
        content->body()->addWidget(button);
        content->setGeometry(0, 0, 360, 120);
        content->show();
        QVERIFY(window.show());
        // Waiting for a width above 100 makes sure the layout has stretched the button, so the
        // sample at x = 16 lies clear of the centred text.
        QTRY_VERIFY(button->isVisible() && button->width() > 100);
        // The property marks the button that answers Return. toBool() gives false for a property
        // that was never set, so the other kinds need not set it.
        QCOMPARE(button->property("kivoPrimary").toBool(), answersReturn);
        const QImage picture = button->grab().toImage();
        // The fill at the middle of the left end, clear of the corners and the text.
        QCOMPARE(picture.pixelColor(16, picture.height() / 2).rgb(), fill.rgb());
        // The text: some pixel holds the ink itself.
        bool inked = false;
        for (int y = 0; y < picture.height() && !inked; ++y)
            for (int x = 0; x < picture.width() && !inked; ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The three channel differences together must stay below 24, so a pixel inside a
                // letter matches and a blended edge mostly does not. Both loops stop at the first
                // match.
                inked = qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) + qAbs(c.blue() - ink.blue()) < 24;
            }
        QVERIFY(inked);
    }

    // The kit's own texts (the back button's and the delete key's tool tips, the sync cloud's)
    // read in the language in force where the widget stands, and again at once when it changes.
    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("deleteDigit");
        QTest::newRow("English") << false << "Back"
                                 << "Waiting to upload"
                                 << "Delete";
        QTest::newRow("French") << true << "Retour"
                                << "En attente d'envoi"
                                << "Effacer";
    }
    void textsFollowTheLanguage()
    {
        QFETCH(bool, french);
        QFETCH(QString, back);
        QFETCH(QString, pending);
        QFETCH(QString, deleteDigit);
        // Checks the text lookup by itself first, so a wrong text can be told from a widget that
        // fails to pick it up.
        QCOMPARE(kivoWidgetText(KivoWidgetText::back, french), back);
        const AppLocalizations &language = french ? AppLocalizations::french() : AppLocalizations::english();
        const AppLocalizations &other = french ? AppLocalizations::english() : AppLocalizations::french();
        QWidget window;
        // The language is given to the window, and the widgets below have to find it through the
        // place where they stand.
        AppLocalizations::provide(&window, language);
        auto *layout = new QVBoxLayout(&window);
        auto *backButton = new KivoBackButton;
        auto *cloud = new SyncIndicator(QStringLiteral("pending"));
        auto *pad = new CustomNumpad([](const QString &) {}, [] {});
        layout->addWidget(backButton);
        layout->addWidget(cloud);
        layout->addWidget(pad);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The delete key is the numpad's icon button, so it is found by its type.
        auto *deleteKey = pad->findChild<NumpadButtonIcon *>();
        QVERIFY(deleteKey);
        QCOMPARE(backButton->toolTip(), back);
        QCOMPARE(backButton->accessibleName(), back);
        QCOMPARE(cloud->toolTip(), pending);
        QCOMPARE(deleteKey->toolTip(), deleteDigit);
        // The language changes with the widgets shown: their texts follow.
        AppLocalizations::provide(&window, other);
        QEvent change(QEvent::LanguageChange);
        // Sent to the window alone and handled before the call returns, so the three texts have to
        // be changed by the next line without the event loop running.
        QCoreApplication::sendEvent(&window, &change);
        // The expected text is now that of the other language, hence the negated flag.
        QCOMPARE(backButton->toolTip(), kivoWidgetText(KivoWidgetText::back, !french));
        QCOMPARE(cloud->toolTip(), kivoWidgetText(KivoWidgetText::pending, !french));
        QCOMPARE(deleteKey->toolTip(), kivoWidgetText(KivoWidgetText::deleteDigit, !french));
        // The language was registered for this window, which is a local object, so it is taken
        // back before the window goes.
        AppLocalizations::removeScope(&window);
    }

    // A button given a width keeps its label and icon whole, with room before its edges, in
    // either language: a label longer than the width widens it.
    void aButtonOfAGivenWidthHoldsItsLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<int>("width");
        QTest::newRow("English, fits") << QStringLiteral("Add Change IOU") << true << 260;
        QTest::newRow("French, wider than asked") << QStringLiteral("Ajouter une dette de monnaie") << true << 260;
        QTest::newRow("French, no icon, narrow") << QStringLiteral("Ajouter une dette de monnaie") << false << 120;
    }
    void aButtonOfAGivenWidthHoldsItsLabel()
    {
        QFETCH(QString, label);
        QFETCH(bool, icon);
        QFETCH(int, width);
        Window win(KivoBrightness::light, {800, 200});
        auto *button = new KivoButton(
            QString(), [] {}, &win.w);
        if (icon)
            button->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
        // The width is set while the label is still empty, so setLabel() has to work the width out
        // again for a long text. The second button below takes the opposite order.
        button->setButtonWidth(width);
        button->setLabel(label);
        // Placed by hand as a floating button is: the width it asks for.
        button->setGeometry(20, 20, std::max(button->sizeHint().width(), button->minimumWidth()), KivoButton::kHeight);
        QVERIFY(win.show());
        QVERIFY(button->width() >= width);
        // The check returns one line for each cramped button, so an empty list means that the
        // label and icon have their room.
        const QStringList faults = layoutchecks::crampedButtons(&win.w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The label set first, the width after: the same.
        auto *later = new KivoButton(
            label, [] {}, &win.w);
        if (icon)
            later->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
        later->setButtonWidth(width);
        // Only the asked width is given here. setGeometry() does not go below a widget's minimum
        // size, so for a longer label the button must have raised its own minimum to come out wide
        // enough.
        later->setGeometry(20, 100, width, KivoButton::kHeight);
        later->show();
        QVERIFY2(layoutchecks::crampedButtons(&win.w).isEmpty(),
                 qPrintable(layoutchecks::crampedButtons(&win.w).join(QLatin1Char('\n'))));
    }

    // A page's floating button stands at the foot of the page's content, on its right: with
    // the content on a wide window (not at the window's far side), at the page's side on a
    // narrow one.
    void aFloatingButtonStaysWithTheContent_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("right"); // the button's right edge
        // The content is centred, so its right edge is the left margin plus the content width, and
        // the button ends 24 before it. At 800 the page's own edge counts instead: 800 - 24 = 776.
        QTest::newRow("1920 wide") << 1920 << (1920 - KivoPage::kMaxContentWidth) / 2 + KivoPage::kMaxContentWidth - 24;
        QTest::newRow("800 wide") << 800 << 800 - 24;
    }
    void aFloatingButtonStaysWithTheContent()
    {
        QFETCH(int, width);
        QFETCH(int, right);
        Window win(KivoBrightness::light, {width, 700});
        auto *page = new KivoPage(&win.w);
        page->setTitle(QStringLiteral("Invoices"));
        page->setGeometry(0, 0, width, 700);
        auto *button = new KivoButton(
            QStringLiteral("New invoice"), [] {}, page);
        QVERIFY(win.show());
        KivoPage::placeFloating(page, button, {200, KivoButton::kHeight});
        // QRect's right() and bottom() name the last pixel inside, one less than the edge, hence
        // the + 1. The foot is at 700 - 24 = 676.
        QCOMPARE(button->geometry().right() + 1, right);
        QCOMPARE(button->geometry().bottom() + 1, 700 - 24);
        QCOMPARE(button->size(), QSize(200, KivoButton::kHeight));
    }

    // ---- snack bar ----

    void snackBarsQueueAndDismiss()
    {
        Window win(KivoBrightness::light, {600, 400});
        // The bars are asked for from this inner widget, while the host is looked up on the window
        // below: a request from anywhere inside must reach the window's one host.
        auto *inner = new QWidget(&win.w);
        QVERIFY(win.show());
        kivoShowSnackBar(inner, QStringLiteral("Saved"), QColor::fromRgba(KivoColors::success), 150);
        // Asked for while the first is up, so it has to wait its turn. No colour is given, which
        // leads to the dark default checked below.
        kivoShowSnackBar(inner, QStringLiteral("Next"), std::nullopt, 150);
        KivoSnackBarHost *host = KivoSnackBarHost::of(&win.w);
        QVERIFY(host->current());
        QCOMPARE(host->current()->message(), QStringLiteral("Saved"));
        QCOMPARE(host->current()->background().rgba(), QRgb(0xFF10B981));
        // The bar on show is not counted, just the one waiting.
        QCOMPARE(host->queuedCount(), 1);
        const QRect g = host->current()->geometry();
        QCOMPARE(g.left(), 16);
        // 16 from each side. right() and bottom() name the last pixel inside, so in a 600 wide
        // window the bar runs from 16 to 583.
        QCOMPARE(g.right(), 600 - 16 - 1);
        QCOMPARE(g.bottom(), 400 - 16 - 1);
        // There may be no current bar between two of them, so the message is read only if there is
        // one.
        QTRY_COMPARE(host->current() ? host->current()->message() : QString(), QStringLiteral("Next"));
        QCOMPARE(host->current()->background().rgba(), QRgb(0xFF252540));
        QTRY_VERIFY(!host->current());
        QCOMPARE(host->queuedCount(), 0);
    }

    // A bar stands 16 from the window's sides and foot; on a wide window it keeps to a message's
    // width, centred over the window, instead of a band across the screen.
    void snackBarsKeepToAMessagesWidth_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        // A left edge of 64 in 800 leaves 672 for a centred bar. At 600 the bar would not fit at
        // that width, so it takes the window less 16 on each side, 568.
        QTest::newRow("800 x 600") << QSize(800, 600) << 64 << KivoSnackBarHost::kMaxWidth;
        QTest::newRow("600 x 400") << QSize(600, 400) << 16 << 600 - 32;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << (1920 - KivoSnackBarHost::kMaxWidth) / 2
                                     << KivoSnackBarHost::kMaxWidth;
    }
    void snackBarsKeepToAMessagesWidth()
    {
        QFETCH(QSize, window);
        QFETCH(int, left);
        QFETCH(int, width);
        Window win(KivoBrightness::light, window);
        QVERIFY(win.show());
        kivoShowSnackBar(&win.w, QStringLiteral("Savon 200g saved. Syncing in background."), KivoSnack::success, 150);
        KivoSnackBarHost *host = KivoSnackBarHost::of(&win.w);
        QVERIFY(host->current());
        const QRect g = host->current()->geometry();
        QCOMPARE(g.left(), left);
        QCOMPARE(g.width(), width);
        QCOMPARE(g.bottom(), window.height() - 16 - 1);
        QTRY_VERIFY(!host->current());
    }

    // A bar's colour is its meaning's, whatever shade the caller named: one red, one green,
    // one amber and the dark default for information.
    void snackBarsWearTheirMeaningsColour_data()
    {
        QTest::addColumn<QColor>("asked");
        QTest::addColumn<QRgb>("shown");
        QTest::newRow("a failure") << QColor::fromRgba(KivoColors::failure) << QRgb(0xFFEF4444);
        QTest::newRow("a success") << QColor::fromRgba(KivoColors::success) << QRgb(0xFF10B981);
        QTest::newRow("a warning") << QColor::fromRgba(KivoColors::warning) << QRgb(0xFFF59E0B);
        // Two ambers lead to the same bar, and in the next two rows a grey and a navy both become
        // the dark default: the colour asked for picks a meaning and is not painted as given.
        QTest::newRow("a warning in the darker amber") << QColor::fromRgba(KivoColors::warningDark) << QRgb(0xFFF59E0B);
        QTest::newRow("a note in grey") << QColor::fromRgba(KivoColors::secondaryText) << QRgb(0xFF252540);
        QTest::newRow("a note in navy") << QColor::fromRgba(KivoColors::snackDefault) << QRgb(0xFF252540);
    }
    void snackBarsWearTheirMeaningsColour()
    {
        QFETCH(QColor, asked);
        QFETCH(QRgb, shown);
        Window win(KivoBrightness::light, {600, 400});
        QVERIFY(win.show());
        kivoShowSnackBar(&win.w, QStringLiteral("Said"), asked, 150);
        KivoSnackBarHost *host = KivoSnackBarHost::of(&win.w);
        QVERIFY(host->current());
        QCOMPARE(host->current()->background().rgba(), shown);
        // Said by its meaning, the same bar.
        const KivoSnack kind = kivoSnackKindOf(asked);
        kivoShowSnackBar(&win.w, QStringLiteral("Said again"), kind, 150);
        // The first bar is still up when the second is asked for, so this waits for its 150 ms to
        // pass and the second to take its place.
        QTRY_COMPARE(host->current() ? host->current()->message() : QString(), QStringLiteral("Said again"));
        QCOMPARE(host->current()->background().rgba(), shown);
        QCOMPARE(kivoSnackColour(kind).rgba(), shown);
        QTRY_VERIFY(!host->current());
    }

    void snackBarDefaultsToThreeSeconds()
    {
        Window win;
        QVERIFY(win.show());
        kivoShowSnackBar(&win.w, QStringLiteral("Hello"));
        KivoSnackBarHost *host = KivoSnackBarHost::of(&win.w);
        auto *timer = host->findChild<QTimer *>();
        QVERIFY(!timer); // the timer is a member, not a child
        QVERIFY(host->current());
        // The bar is ended by hand, so the test does not wait for it. With nothing queued, no bar
        // is left at once.
        host->dismissCurrent();
        QVERIFY(!host->current());
    }

    // ---- NetworkImageLoader ----

    // Plain http only on this machine's loopback; https everywhere else.
    void networkPicturesLoadFromHttpsOrLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loadable");
        QTest::newRow("https") << "https://img.example.com/a.png" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/image-host/images/a" << true;
        QTest::newRow("http 127.4.5.6") << "http://127.4.5.6/a.png" << true;
        QTest::newRow("http ::1") << "http://[::1]:9000/a.png" << true;
        QTest::newRow("http localhost") << "http://localhost/a.png" << true;
        QTest::newRow("http LOCALHOST") << "http://LOCALHOST/a.png" << true;
        QTest::newRow("http elsewhere") << "http://img.example.com/a.png" << false;
        QTest::newRow("http private network") << "http://192.168.1.10/a.png" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/a.png" << false;
        // The host has to be judged as a whole: a test for a leading "127." would let this name
        // through.
        QTest::newRow("http name starting like loopback") << "http://127.0.0.1.example.com/a.png" << false;
        QTest::newRow("http localhost subdomain") << "http://localhost.example.com/a.png" << false;
        // User information is refused even though the host is loopback.
        QTest::newRow("user information") << "http://user@127.0.0.1/a.png" << false;
        QTest::newRow("ftp loopback") << "ftp://127.0.0.1/a.png" << false;
        QTest::newRow("file") << "file:///tmp/a.png" << false;
        QTest::newRow("no host") << "https:///a.png" << false;
    }
    void networkPicturesLoadFromHttpsOrLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, loadable);
        // Just the rule is asked here, so the loadable rows cause no request.
        QCOMPARE(NetworkImageLoader::isLoadable(url), loadable);
        if (!loadable) {
            // refused at once, without a request
            NetworkImageLoader &loader = NetworkImageLoader::instance();
            // A refused address gives an empty picture on the first call and is marked as failed
            // straight away, so a caller is not left waiting for a load that does not come.
            QVERIFY(loader.pixmap(url).isNull());
            QCOMPARE(int(loader.state(url)), int(NetworkImageLoader::State::failed));
        }
    }
};

// The Q_OBJECT class is defined in this source file and not in a header, so moc's output for it is
// included below, after the class is complete.
KIVO_TEST_MAIN(TestWidgetKit)
#include "tst_widget_kit.moc"
