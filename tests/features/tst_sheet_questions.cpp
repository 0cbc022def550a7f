/*
 * Drives six questions of the application through one common test. Each data row names a flow,
 * which supplies three steps: start the question, answer it with keys or clicks, and tell whether
 * the asking side holds the answer. The test body runs these in order and, between start and
 * answer, checks that the question is a fully opened sheet in the window with a sound layout.
 * Meanwhile a timer looks for modal dialogs, notes their class names and closes them, so that a
 * dialog shown in place of a sheet fails the test and does not block it.
 */
#include "core/bloc/store_bloc.h"
#include "core/models/customer_model.h"
#include "core/storage/database/app_database.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_text_field.h"
#include "features/categories/presentation/widgets/category_field_editor_sheet.h"
#include "features/customers/presentation/screens/customer_profile_screen.h"
#include "features/pos/services/pdf_share.h"
#include "features/sales/presentation/transactions_sheets.h"
#include "features/services/presentation/widgets/job_widgets.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/presentation/screens/receipt_template_screen.h"
#include "l10n/app_localizations.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/layout_checks.h"
#include "support/memory_storage.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The id must match the current_store_id that the receipt flow puts in its storage.
StoreModel ownerStore()
{
    StoreModel s;
    s.id = u"store-1"_s;
    s.name = u"Boutique Awa"_s;
    s.currency = u"XAF"_s;
    s.role = u"owner"_s;
    return s;
}

// Gives the document flow real PDF bytes, so that the saved file can be known by its "%PDF-"
// header.
QByteArray onePagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and then the writer, which completes the PDF in
        // the buffer. Returning from inside it would hand over unfinished bytes.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, u"Receipt"_s);
    }
    return bytes;
}

// One question of the application: how to start it from the screen (or sheet) that asks, how
// to answer it as the user would, and what the asking side must then hold.
struct Flow {
    std::function<void()> start;
    std::function<void(KivoSheetContent *question)> answer;
    // Polled until it is true, so it may run many times and must cope with an answer that has not
    // arrived.
    std::function<bool()> reachedCaller;
};

} // namespace

// Every question the screens ask beyond a plain yes or no is a sheet over the window: it opens
// without a dialog of its own, it is answered inside the sheet, and the answer reaches the
// side that asked.
class TestSheetQuestions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    QStringList m_dialogs; // any modal dialog or message box that showed instead
    QTimer m_watch;

    // The window, its screen-like area, and a sheet already showing over it (the questions
    // asked from inside a sheet go over that sheet).
    QWidget *screenArea() { return m_window->findChild<QWidget *>(u"screenArea"_s); }

    // Clicks the middle of a widget once it is visible and has a width. A failed check in here
    // returns from click() alone, not from its caller; the test body finds out through
    // currentTestFailed().
    static void click(QWidget *w)
    {
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible() && w->width() > 0);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 800);
        AppLocalizations::provide(m_window.get(), AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        auto *area = new QWidget;
        area->setObjectName(u"screenArea"_s);
        layout->addWidget(area);
        // Installs itself as the area's layout; the receipt flow later adds its screen through it.
        new QVBoxLayout(area);
        m_window->show();
        // A field gets keyboard focus only in an active window, and several flows wait for
        // hasFocus().
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // A dialog opened in place of a sheet would hold the test: note it and close it.
        m_dialogs.clear();
        // A dialog's exec() runs an event loop of its own, in which this timer still fires, so the
        // dialog can be closed while the code that opened it is waiting.
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                m_dialogs << QString::fromLatin1(modal->metaObject()->className());
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_watch.start(20);
    }

    // init() connects the timer anew for each row, so without the disconnect one dialog would be
    // handled several times. The window goes before the directory because the receipt screen in it
    // works on a database file stored there.
    void cleanup()
    {
        m_watch.stop();
        m_watch.disconnect();
        m_window.reset();
        m_dir.reset();
    }

    // The flow column picks the branch in the test. The document flow is the final else, so a
    // misspelt name would run that one.
    void eachQuestionIsASheetWhoseAnswerReachesTheCaller_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::newRow("refund of a sale, from the sale's sheet") << u"refund"_s;
        QTest::newRow("amount of a job") << u"jobAmount"_s;
        QTest::newRow("birthday of a customer, from the edit sheet") << u"birthday"_s;
        QTest::newRow("own line of the receipt") << u"receiptLine"_s;
        QTest::newRow("choice of a category field, from the field sheet") << u"fieldChoice"_s;
        QTest::newRow("print or save a document") << u"document"_s;
    }

    // The flows capture the locals below by reference. These are declared outside the branches
    // because start, answer and reachedCaller run later, after the branch that made them has
    // ended.
    void eachQuestionIsASheetWhoseAnswerReachesTheCaller()
    {
        QFETCH(QString, flow);
        Flow f;
        // State the flows keep until the answer has arrived.
        std::optional<RefundConfirmDialog::Answer> refund;
        // Keeps the pending question alive after start returns, until its result can be read.
        std::optional<QCoro::Task<std::optional<RefundConfirmDialog::Answer>>> refundTask;
        std::optional<qint64> amount;
        // A QPointer turns null when its widget is deleted, so reachedCaller then gives false and
        // does not touch a dead sheet or screen.
        QPointer<EditCustomerSheet> customerSheet;
        QPointer<ReceiptTemplateScreen> receiptScreen;
        std::shared_ptr<AppDatabase> db;
        std::shared_ptr<MemoryStorage> storage;
        std::unique_ptr<StoreBloc> stores;
        QPointer<CategoryFieldEditorSheet> fieldSheet;
        std::optional<QCoro::Task<void>> documentTask;
        const QString savedTo = m_dir->filePath(u"receipt.pdf"_s);

        // A sheet of the screen, holding the button that asks.
        const auto screenSheet = [this](const QString &name) {
            auto *sheet = new KivoSheetContent(screenArea());
            // The wait for the question skips a sheet with this name, so the asking sheet is not
            // taken for the question.
            sheet->setObjectName(u"screenSheet"_s);
            auto *asker = sheet->makeButton(name, false, name);
            sheet->body()->addWidget(asker);
            sheet->open();
            return asker;
        };

        if (flow == u"refund") {
            f.start = [&] {
                QWidget *control = screenSheet(u"refundControl"_s);
                // The button is not clicked: it is handed to ask() as the widget the question
                // comes from, which lies inside a sheet.
                refundTask.emplace(RefundConfirmDialog::ask(u"11,000 FCFA"_s, control));
            };
            f.answer = [&](KivoSheetContent *question) {
                auto *dialog = qobject_cast<RefundConfirmDialog *>(question);
                QVERIFY(dialog);
                QCOMPARE(dialog->message(), u"11,000 FCFA will be reversed. Inventory will be restocked if you keep "
                                            u"the toggle on."_s);
                // Nothing has clicked the field, so this checks that the question puts the focus
                // there by itself.
                QTRY_VERIFY(dialog->reasonField()->hasFocus());
                QTest::keyClicks(dialog->reasonField(), u"Wrong size"_s);
                QTest::keyClick(dialog->reasonField(), Qt::Key_Return);
            };
            f.reachedCaller = [&] {
                // The result is taken from the task once, when it is ready, and kept in refund for
                // later polls. Since the answer never touches the toggle, restock must be true by
                // default.
                if (!refund && refundTask && refundTask->isReady())
                    refund = QCoro::waitFor(*refundTask);
                return refund && refund->reason == std::optional<QString>(u"Wrong size"_s) && refund->restock;
            };
        } else if (flow == u"jobAmount") {
            f.start = [&] {
                JobAmountPrompt::Options options;
                options.title = u"Deposit amount"_s;
                options.currencySymbol = u"FCFA"_s;
                // The prefilled amount equals the maximum, so the 8000 typed later is a valid
                // smaller amount.
                options.prefill = 20000;
                options.maximum = 20000;
                options.cancel = u"Cancel"_s;
                options.ok = u"OK"_s;
                JobAmountPrompt::ask(screenArea(), options, [&](std::optional<qint64> a) { amount = a; });
            };
            f.answer = [&](KivoSheetContent *question) {
                auto *prompt = qobject_cast<JobAmountPrompt *>(question);
                QVERIFY(prompt);
                QTRY_VERIFY(prompt->field()->hasFocus());
                // Selects the prefilled 20000 so that typing 8000 replaces it; otherwise the new
                // digits would be added to the old ones.
                prompt->field()->selectAll();
                QTest::keyClicks(prompt->field(), u"8000"_s);
                QTest::keyClick(prompt->field(), Qt::Key_Return);
            };
            f.reachedCaller = [&] { return amount == std::optional<qint64>(8000); };
        } else if (flow == u"birthday") {
            f.start = [&] {
                CustomerModel customer;
                customer.id = u"c1"_s;
                customer.storeId = u"store-1"_s;
                customer.name = u"Awa"_s;
                customerSheet = new EditCustomerSheet(customer, nullptr, screenArea());
                customerSheet->open();
                QTRY_VERIFY(customerSheet->isVisible());
                click(customerSheet->birthdayButton());
            };
            f.answer = [&](KivoSheetContent *question) {
                auto *calendar = question->findChild<QCalendarWidget *>();
                QVERIFY(calendar);
                // The customer was given no birthday, and the calendar is then expected to start
                // on 1 January 2000.
                QCOMPARE(calendar->selectedDate(), QDate(2000, 1, 1));
                calendar->setSelectedDate(QDate(1990, 3, 7));
                auto *buttons = question->findChild<QDialogButtonBox *>();
                QVERIFY(buttons);
                click(buttons->button(QDialogButtonBox::Ok));
            };
            f.reachedCaller = [&] {
                // Checks both the stored date and the text the user reads: 7 March 1990 must show
                // as "Mar 7, 1990" on the button.
                return customerSheet && customerSheet->birthday() == std::optional<QDate>(QDate(1990, 3, 7)) &&
                       customerSheet->birthdayButton()->text() == u"Mar 7, 1990"_s;
            };
        } else if (flow == u"receiptLine") {
            f.start = [&] {
                db = std::make_shared<AppDatabase>(m_dir->filePath(u"kivo_app.sqlite"_s));
                storage = std::make_shared<MemoryStorage>();
                storage->values.insert(u"current_store_id"_s, u"store-1"_s);
                stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), storage);
                // The store has to be loaded before the screen is built on a session that follows
                // it.
                awaitTask(stores->add(LoadStores{QList<StoreModel>{ownerStore()}}));
                receiptScreen = new ReceiptTemplateScreen(
                    {std::make_shared<ReceiptTemplateRepository>(db, [] {}), nullptr, sessionFollowing(*stores), {}});
                screenArea()->layout()->addWidget(receiptScreen);
                // The button may not exist while the template is loading, so both conditions are
                // polled before the click.
                QTRY_VERIFY(!receiptScreen->isLoading() && receiptScreen->addLineButton());
                click(receiptScreen->addLineButton());
            };
            f.answer = [&](KivoSheetContent *question) {
                auto *text = question->findChild<KivoTextField *>(u"lineText"_s);
                QVERIFY(text);
                QTRY_VERIFY(text->editor()->hasFocus());
                QTest::keyClicks(text->editor(), u"Exchange within 7 days"_s);
                QTest::keyClick(text->editor(), Qt::Key_Return);
            };
            f.reachedCaller = [&] {
                return receiptScreen && receiptScreen->layout().customLines().size() == 1 &&
                       receiptScreen->layout().customLines().first().text == u"Exchange within 7 days"_s;
            };
        } else if (flow == u"fieldChoice") {
            f.start = [&] {
                // The callback does nothing, because the choice is looked for in the field sheet
                // itself, which stays open.
                fieldSheet = showCategoryFieldEditor(screenArea(), std::nullopt, [](auto) {});
                QTRY_VERIFY(fieldSheet->isVisible());
                QTest::keyClicks(fieldSheet->nameField(), u"Screen condition"_s);
                // The type comes first: choices belong to a Select field, and addChoiceChip() is
                // asked for only after this click.
                click(fieldSheet->typeChip(CategoryFieldType::Select));
                click(fieldSheet->addChoiceChip());
            };
            f.answer = [&](KivoSheetContent *question) {
                auto *input = question->findChild<QLineEdit *>(u"choiceName"_s);
                QVERIFY(input);
                QTRY_VERIFY(input->hasFocus());
                QTest::keyClicks(input, u"Like new"_s);
                QTest::keyClick(input, Qt::Key_Return);
            };
            f.reachedCaller = [&] {
                // Besides the new choice, the name typed earlier must still be there, so asking
                // over the sheet has not reset it.
                return fieldSheet && fieldSheet->options().size() == 1 &&
                       fieldSheet->options().first().labelEn == u"Like new"_s &&
                       fieldSheet->nameField()->text() == u"Screen condition"_s;
            };
        } else {
            f.start = [&] {
                // Sets the target path beforehand, which is where reachedCaller looks for the
                // saved file.
                PrintShareDialog::setNextFileName(savedTo);
                // Static because the task started here goes on after this lambda returns, and its
                // dialog object must still exist then.
                static PrintShareDialog output;
                documentTask.emplace(output.present(onePagePdf(), u"receipt.pdf"_s, screenArea()));
            };
            f.answer = [&](KivoSheetContent *question) {
                QPushButton *save = nullptr;
                // The button is found by its English label. If there is none, save stays null and
                // click() reports the failure.
                for (QPushButton *b : question->findChildren<QPushButton *>())
                    if (b->text() == u"Save"_s)
                        save = b;
                QVERIFY(question->findChild<QLabel *>());
                click(save);
            };
            f.reachedCaller = [&] {
                // The file is opened only when the task is ready, so a half-written one is not
                // read.
                QFile file(savedTo);
                return documentTask && documentTask->isReady() && file.open(QIODevice::ReadOnly) &&
                       file.readAll().startsWith("%PDF-");
            };
        }

        // On the smallest window the desktop serves: every sheet's buttons stay within reach,
        // its texts show whole, its buttons hold theirs with room before their edges.
        m_window->resize(800, 600);
        f.start();
        // A failed check inside start() leaves only that lambda or click(), so the test has to
        // stop here itself.
        if (QTest::currentTestFailed())
            return;
        // The question: a sheet over the window, on top, not a dialog of its own.
        KivoBottomSheet *sheet = nullptr;
        // Ends on a dialog or on the question's sheet, whichever shows first. The asking sheets
        // are ruled out because one of them is current until the question covers it: in the
        // birthday flow the edit sheet does not count, the calendar sheet does.
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialogs.isEmpty() ||
                                     ((sheet = KivoBottomSheet::current(m_window.get())) && !sheet->isClosing() &&
                                      qobject_cast<KivoSheetContent *>(sheet->content()) &&
                                      sheet->content()->objectName() != u"screenSheet"_s &&
                                      !qobject_cast<EditCustomerSheet *>(sheet->content()) &&
                                      !qobject_cast<CategoryFieldEditorSheet *>(sheet->content())),
                                 5000);
        // Has to come before any use of sheet, which may be null when the wait ended because of a
        // dialog.
        QVERIFY2(m_dialogs.isEmpty(), qPrintable(u"a dialog opened: "_s + m_dialogs.join(u", "_s)));
        QCOMPARE(sheet->parentWidget(), m_window.get());
        QTRY_VERIFY(sheet->content()->isVisible());
        QTRY_COMPARE(sheet->progress(), 1.0); // slid in: answered where the user sees it
        QVERIFY(!QApplication::activeModalWidget());
        // The static cast is sound because the wait above passed only with content that
        // qobject_cast accepted as a KivoSheetContent.
        auto *question = static_cast<KivoSheetContent *>(sheet->content());
        // Answering closes the sheet and may delete it, so the plain pointer must not be used
        // after the answer.
        QPointer<KivoBottomSheet> guard(sheet);
        // Goes through all sheets in the window, so an asking sheet underneath is checked at 800
        // by 600 as well.
        for (const KivoBottomSheet *shown : m_window->findChildren<KivoBottomSheet *>()) {
            const QStringList faults = layoutchecks::unreachableButtons(shown) + layoutchecks::cutTexts(shown) +
                                       layoutchecks::crampedButtons(shown);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        }

        f.answer(question);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(f.reachedCaller());
        // A sheet that is already deleted and one still sliding out both count as closed.
        QTRY_VERIFY(!guard || guard->isClosing());
        // Checked again at the end, since a dialog could also have opened while the question was
        // being answered.
        QVERIFY(m_dialogs.isEmpty());
    }
};

KIVO_TEST_MAIN(TestSheetQuestions)
#include "tst_sheet_questions.moc"
