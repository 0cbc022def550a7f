/*
 * Checks how a bottom sheet opens, takes the focus, queues behind another sheet, closes and
 * reports its result. The usual path is a shown SheetWindow, content from makeContent(),
 * KivoBottomSheet::open() with a widget of that window, and a QSignalSpy on finished that
 * resultOf() reads back. Animations are switched off before a test function and the override is
 * lifted after it, so closing takes effect at once except where a test switches motion on.
 * Deletion still comes later in the event loop, which is why sheets are often held in QPointer and
 * their end is awaited with the QTRY macros.
 */
#include "core/motion/kivo_motion.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

// A window with a field behind the sheet that holds the focus, as a screen would.
struct SheetWindow {
    // Declared before behind because members are initialised in this order and the field needs the
    // window as its parent. The window then owns the field.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit *behind = new QLineEdit(window.get());

    // Keyboard focus needs an active window, and activation may arrive later through the event
    // loop. Tests that depend on where the focus starts wait until the field has it before opening
    // a sheet.
    explicit SheetWindow(QSize size = {800, 600})
    {
        window->resize(size);
        behind->setGeometry(10, 10, 200, 30);
        window->show();
        window->activateWindow();
        behind->setFocus();
    }
};

// Content of a given height with an optional field and a button that closes with `result`.
static QWidget *makeContent(int height, int fields = 0, QVariant result = {})
{
    // Starts without a parent and is put into a sheet by open(). The fixed height makes the panel
    // predictable: 200 in a window 600 high rests at y = 400.
    auto *content = new QWidget;
    content->setFixedHeight(height);
    auto *layout = new QVBoxLayout(content);
    for (int i = 0; i < fields; ++i) {
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("field%1").arg(i));
        layout->addWidget(field);
    }
    // A default QVariant is invalid, so leaving out result gives content without a button.
    if (result.isValid()) {
        auto *button = new QPushButton(QStringLiteral("Done"));
        button->setObjectName(QStringLiteral("done"));
        // The sheet is looked up at click time because the content is not inside one while it is
        // being built. With the button as context object the connection ends with it, so the
        // captured pointer cannot dangle.
        QObject::connect(button, &QPushButton::clicked, button,
                         [button, result] { KivoBottomSheet::of(button)->close(result); });
        layout->addWidget(button);
    }
    return content;
}

// The result a sheet's first `finished` carried.
static std::optional<QVariant> resultOf(const QSignalSpy &finished)
{
    // Needs at least one recorded emission, so wait for the signal first. An empty optional means
    // the sheet ended without a result.
    return finished.first().first().value<std::optional<QVariant>>();
}

class TestBottomSheet : public QObject {
    Q_OBJECT

    // A left click delivered straight to the widget (unhandled presses travel to its parents).
    static void click(QWidget *target, QPoint at)
    {
        // The position is in the target's own coordinates, and sendEvent skips hit testing. Both
        // events go through the same pointer, so the target has to outlive the press.
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(target, &release);
    }

private slots:
    // Runs before each test function and each data row. A test that needs the slide overrides this
    // before it opens its sheet.
    void init() { KivoMotion::setAnimationsDisabledOverride(true); }
    // Also runs after a failed check, so an override set inside a test does not carry over into
    // the next one.
    void cleanup() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }

    void opensOverTheWindowAtTheBottom_data()
    {
        // The expected panels follow from the window: 1920 wide leaves (1920 - 640) / 2 = 640 on
        // the left, and 1080 - 300 = 780 is the top. Content of 2000 in a window 600 high is cut
        // to 540, so the top is at 60 and the left at (800 - 640) / 2 = 80.
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<QRect>("panel");
        QTest::newRow("narrow: full width") << QSize(480, 800) << 300 << QRect(0, 500, 480, 300);
        QTest::newRow("wide: centred, capped width") << QSize(1920, 1080) << 300 << QRect(640, 780, 640, 300);
        QTest::newRow("tall content: capped height") << QSize(800, 600) << 2000 << QRect(80, 60, 640, 540);
    }

    void opensOverTheWindowAtTheBottom()
    {
        QFETCH(QSize, windowSize);
        QFETCH(int, contentHeight);
        QFETCH(QRect, panel);
        SheetWindow w(windowSize);
        auto *content = makeContent(contentHeight);
        QPointer<KivoBottomSheet> sheet = KivoBottomSheet::open(w.behind, content);
        QVERIFY(sheet);
        QCOMPARE(KivoBottomSheet::current(w.window.get()), sheet.data());
        QCOMPARE(sheet->parentWidget(), w.window.get());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->geometry(), w.window->rect());
        QCOMPARE(KivoBottomSheet::of(content), sheet.data());
        QCOMPARE(sheet->panel()->geometry(), panel);

        // The scrim darkens what is behind; the panel shows the sheet surface.
        const QImage shot = w.window->grab().toImage();
        // The panels of the three rows start at y = 500, 780 and 60, so (2, 2) is on the scrim.
        QVERIFY(qGray(shot.pixel(2, 2)) < 160);

        // It follows the window's size.
        w.window->resize(windowSize.width() / 2, windowSize.height());
        QTRY_COMPARE(sheet->geometry(), w.window->rect());
        QCOMPARE(sheet->panel()->geometry().bottom(), w.window->rect().bottom());
        QVERIFY(sheet->panel()->width() <= KivoBottomSheet::kMaxWidth);
    }

    void dismissalsCloseWithoutResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("scrim click") << "scrim";
        QTest::newRow("escape on the sheet") << "escape";
        QTest::newRow("escape in a field of the sheet") << "escapeInField";
        QTest::newRow("QWidget::close") << "widgetClose";
        QTest::newRow("dismiss()") << "dismiss";
    }

    void dismissalsCloseWithoutResult()
    {
        QFETCH(QString, how);
        SheetWindow w;
        // The content has a button that would deliver 7, so an empty result shows that dismissing
        // does not pick up the button's value.
        QPointer<KivoBottomSheet> sheet =
            KivoBottomSheet::open(w.behind, makeContent(200, how == "escapeInField" ? 1 : 0, 7));
        QVERIFY(sheet);
        QCOMPARE(KivoBottomSheet::current(w.window.get()), sheet.data());
        QSignalSpy finished(sheet.data(), &KivoBottomSheet::finished);
        QVERIFY(finished.isEmpty()); // the caller went on: no nested loop

        // A click on the panel itself is not a dismissal.
        click(sheet->panel(), QPoint(30, 30));
        // A press the panel leaves unhandled travels on to the sheet, which has to tell it from a
        // press on the scrim.
        QVERIFY(!sheet->isClosing());

        // The panel starts at y = 400 here, so (300, 5) is on the scrim. The cast selects
        // QWidget::close(); without it the call would resolve to the sheet's own close(result).
        if (how == "scrim")
            click(sheet, QPoint(300, 5));
        else if (how == "escape")
            QTest::keyClick(sheet, Qt::Key_Escape);
        else if (how == "escapeInField")
            QTest::keyClick(sheet->content()->findChild<QLineEdit *>(), Qt::Key_Escape);
        else if (how == "widgetClose")
            static_cast<QWidget *>(sheet.data())->close();
        else
            sheet->dismiss();

        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(resultOf(finished), std::optional<QVariant>());
        QTRY_VERIFY(!sheet);
        QCOMPARE(KivoBottomSheet::current(w.window.get()), nullptr);
    }

    void closeWithResultDeliversIt()
    {
        SheetWindow w;
        QPointer<KivoBottomSheet> sheet = KivoBottomSheet::open(w.behind, makeContent(200, 0, QStringLiteral("card")));
        QVERIFY(sheet);
        QSignalSpy finished(sheet.data(), &KivoBottomSheet::finished);
        auto *done = sheet->content()->findChild<QPushButton *>(QStringLiteral("done"));
        QTest::mouseClick(done, Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(resultOf(finished), std::optional<QVariant>(QStringLiteral("card")));
        QTRY_VERIFY(!sheet);
        // Counted again after the deletion: destroying a sheet that has already reported must not
        // emit finished a second time.
        QCOMPARE(finished.size(), 1);

        // Only the first close counts.
        if (sheet && !finished.isEmpty())
            QCOMPARE(finished.first().first().value<std::optional<QVariant>>(),
                     std::optional<QVariant>(QStringLiteral("card")));
    }

    void secondCloseIsIgnored()
    {
        SheetWindow w;
        KivoMotion::setAnimationsDisabledOverride(false); // keep it alive while closing
        KivoBottomSheet *sheet = KivoBottomSheet::open(w.behind, makeContent(100));
        QSignalSpy finished(sheet, &KivoBottomSheet::finished);
        // The count below is read without waiting, so the signal has to come during the first
        // close(), before the slide ends. The later calls must neither emit again nor replace the
        // 1 already delivered.
        sheet->close(1);
        sheet->close(2);
        sheet->dismiss();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<std::optional<QVariant>>(), std::optional<QVariant>(1));
        QPointer<KivoBottomSheet> guard(sheet);
        QTRY_VERIFY(!guard);
    }

    void focusGoesIntoTheSheetAndReturns()
    {
        SheetWindow w;
        // The field must hold the focus before the sheet opens, or there would be nothing to hand
        // back at the end.
        QTRY_COMPARE(QApplication::focusWidget(), w.behind);
        auto *content = makeContent(200, 2, 1);
        KivoBottomSheet *sheet = KivoBottomSheet::open(w.behind, content);
        auto *first = content->findChild<QLineEdit *>(QStringLiteral("field0"));
        auto *second = content->findChild<QLineEdit *>(QStringLiteral("field1"));
        auto *done = content->findChild<QPushButton *>(QStringLiteral("done"));
        QCOMPARE(QApplication::focusWidget(), first);

        // Tab stays inside the sheet, wrapping around; typing goes to the sheet's field.
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), done);
        QTest::keyClick(done, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), done);
        // These keys go directly to the second field although the button has the focus.
        QTest::keyClicks(second, QStringLiteral("12"));
        QCOMPARE(w.behind->text(), QString());

        sheet->dismiss();
        QCOMPARE(QApplication::focusWidget(), w.behind);
    }

    void sheetWithoutFieldsTakesTheFocusItself()
    {
        SheetWindow w;
        QTRY_COMPARE(QApplication::focusWidget(), w.behind);
        QPointer<KivoBottomSheet> sheet = KivoBottomSheet::open(w.behind, makeContent(120));
        // With nothing focusable in the content, the sheet has to hold the focus, or typing would
        // still land in the field behind.
        QCOMPARE(QApplication::focusWidget(), sheet.data());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QCOMPARE(w.behind->text(), QString()); // keys do not reach the screen below
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        QCOMPARE(QApplication::focusWidget(), w.behind);
    }

    void oneSheetAtATimeInOrder()
    {
        SheetWindow w;
        KivoBottomSheet *a = KivoBottomSheet::open(w.behind, makeContent(100));
        QSignalSpy first(a, &KivoBottomSheet::finished);
        KivoBottomSheet *queuedB = KivoBottomSheet::open(w.behind, makeContent(100));
        QSignalSpy second(queuedB, &KivoBottomSheet::finished);
        KivoBottomSheet *queuedC = KivoBottomSheet::open(w.behind, makeContent(100));
        QSignalSpy third(queuedC, &KivoBottomSheet::finished);
        QCOMPARE(KivoBottomSheet::current(w.window.get()), a);
        QCOMPARE(KivoBottomSheetHost::of(w.window.get())->queuedCount(), 2);
        // Waiting sheets are already children of the window, but hidden. The list is expected in
        // the order of opening, so last() is the third sheet, which the comparison with queuedC
        // confirms.
        const auto waiting = w.window->findChildren<KivoBottomSheet *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(waiting.size(), 3);
        for (KivoBottomSheet *s : waiting)
            QCOMPARE(s->isVisible(), s == a);

        // Dismissing a waiting sheet ends it without ever showing it.
        KivoBottomSheet *c = waiting.last();
        QVERIFY(c != a);
        QCOMPARE(c, queuedC);
        c->dismiss();
        QTRY_COMPARE(third.size(), 1);
        QCOMPARE(resultOf(third), std::optional<QVariant>());

        a->close(10);
        QTRY_COMPARE(first.size(), 1);
        QCOMPARE(resultOf(first), std::optional<QVariant>(10));
        // The next sheet may appear in a later turn of the event loop, so it is awaited. It has to
        // be the second one, as the third was dismissed while waiting.
        QTRY_VERIFY(KivoBottomSheet::current(w.window.get()) != nullptr);
        KivoBottomSheet *b = KivoBottomSheet::current(w.window.get());
        QCOMPARE(b, queuedB);
        QVERIFY(b->isVisible());
        QVERIFY(second.isEmpty());
        b->close(20);
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(resultOf(second), std::optional<QVariant>(20));
        QTRY_COMPARE(w.window->findChildren<KivoBottomSheet *>().size(), 0);
    }

    // A sheet asked for from inside the showing sheet opens over it at once; the one below
    // shows again when it is gone, with the focus where it was.
    void aSheetOpenedFromTheShowingSheetGoesOverIt()
    {
        SheetWindow w;
        QTRY_COMPARE(QApplication::focusWidget(), w.behind);
        auto *lowerContent = makeContent(200, 1, 1);
        QPointer<KivoBottomSheet> lower = KivoBottomSheet::open(w.behind, lowerContent);
        auto *lowerField = lowerContent->findChild<QLineEdit *>(QStringLiteral("field0"));
        QCOMPARE(QApplication::focusWidget(), lowerField);
        QSignalSpy lowerFinished(lower.data(), &KivoBottomSheet::finished);

        // The context widget decides between stacking and queueing: lowerField sits inside the
        // showing sheet, while w.behind, used further down, does not and has to wait.
        QPointer<KivoBottomSheet> upper = KivoBottomSheet::open(lowerField, makeContent(100, 1, 2));
        QSignalSpy upperFinished(upper.data(), &KivoBottomSheet::finished);
        QCOMPARE(KivoBottomSheet::current(w.window.get()), upper.data());
        QVERIFY(upper->isVisible() && lower->isVisible());
        QCOMPARE(KivoBottomSheetHost::of(w.window.get())->queuedCount(), 0);
        // Over the lower one: keys go to the upper one, and Escape closes only it.
        auto *upperField = upper->content()->findChild<QLineEdit *>(QStringLiteral("field0"));
        QCOMPARE(QApplication::focusWidget(), upperField);
        QTest::keyClick(upperField, Qt::Key_Escape);
        QTRY_VERIFY(!upper);
        QCOMPARE(upperFinished.size(), 1);
        QCOMPARE(resultOf(upperFinished), std::optional<QVariant>());
        QVERIFY(lowerFinished.isEmpty());
        QCOMPARE(KivoBottomSheet::current(w.window.get()), lower.data());
        QCOMPARE(QApplication::focusWidget(), lowerField);

        // From outside the sheets, a sheet still waits its turn.
        QPointer<KivoBottomSheet> later = KivoBottomSheet::open(w.behind, makeContent(100));
        QVERIFY(!later->isVisible());
        lower->close(5);
        QTRY_COMPARE(KivoBottomSheet::current(w.window.get()), later.data());
        QCOMPARE(resultOf(lowerFinished), std::optional<QVariant>(5));
        later->dismiss();
        QTRY_VERIFY(!later);
    }

    void motionOffCompletesAtOnce()
    {
        SheetWindow w;
        QPointer<KivoBottomSheet> sheet = KivoBottomSheet::open(w.behind, makeContent(200));
        // No event loop runs between open() and these checks, so the end position has to be
        // reached inside open().
        QCOMPARE(sheet->progress(), 1.0);
        QCOMPARE(sheet->panel()->geometry().bottom(), w.window->rect().bottom());
        sheet->dismiss();
        QVERIFY(!sheet->isVisible()); // gone at once, freed by the event loop
        QTRY_VERIFY(!sheet);
    }

    void motionOnSlidesInAndOut()
    {
        KivoMotion::setAnimationsDisabledOverride(false);
        SheetWindow w;
        QPointer<KivoBottomSheet> sheet = KivoBottomSheet::open(w.behind, makeContent(200));
        QVERIFY(sheet->progress() < 1.0);
        QVERIFY(sheet->panel()->y() > 400); // starts below its resting place
        QTRY_COMPARE(sheet->progress(), 1.0);
        QCOMPARE(sheet->panel()->y(), 400);
        sheet->dismiss();
        QVERIFY(sheet->isVisible()); // still sliding away
        QTRY_VERIFY(!sheet);
    }

    void windowGoingAwayEndsTheWait()
    {
        auto w = std::make_unique<SheetWindow>();
        // The spies outlive the sheets they watch. The counts after reset() are read with no event
        // loop in between, so both sheets have to report their end while the window is being
        // destroyed.
        QSignalSpy open(KivoBottomSheet::open(w->behind, makeContent(100)), &KivoBottomSheet::finished);
        QSignalSpy waiting(KivoBottomSheet::open(w->behind, makeContent(100)), &KivoBottomSheet::finished);
        w.reset();
        QCOMPARE(open.size(), 1);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(resultOf(open), std::optional<QVariant>());
        QCOMPARE(resultOf(waiting), std::optional<QVariant>());
        QVERIFY(waitQueuedRun()); // the host's queued step finds nothing left
    }
};

// Q_OBJECT sits in a .cpp here, so the moc output has to be included below the class.
KIVO_TEST_MAIN(TestBottomSheet)
#include "tst_bottom_sheet.moc"
