/*
 * Runs three screens against a fresh temporary database and checks what they show. Before each
 * test, and each data row, init() builds the storage, one owner store and the repositories;
 * cleanup() takes them down in reverse. A test builds its screen on these shared objects or on
 * stub callbacks, and show() puts it in a real window in English or French. Results arrive through
 * the event loop, so the tests poll with the QTRY macros before they read sizes, texts or rows.
 */
#include "core/bloc/store_bloc.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/hive_cache.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/expenses/domain/expense_book.h"
#include "features/expenses/presentation/screens/expenses_screen.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/screens/invoices_screen.h"
#include "features/settings/data/account_api.h"
#include "features/settings/presentation/screens/account_screens.h"
#include "l10n/app_localizations.h"
#include "support/backend_fixture.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/screenshot_dir.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

// What the owner sees on screens whose own areas are elsewhere: the expenses book, the invoice
// list and the account deletion, as real screens on a real database in a window, animations on.
namespace {

// The same id goes into the remembered store, the loaded store, the session and the invoice, so
// that all of them speak of one store.
const QString kStore = QStringLiteral("store-look");

// Builds an invoice line for one piece. The static counter runs on across tests and data rows,
// giving look-1, look-2 and so on, so no two lines of a run share an id.
InvoiceLine line(const QString &name, qint64 price)
{
    static int n = 0;
    InvoiceLine l;
    l.id = QStringLiteral("look-%1").arg(++n);
    l.itemName = name;
    l.quantity = 1;
    l.unitPrice = price;
    return l;
}

} // namespace

class TestOwnerLook : public QObject {
    Q_OBJECT
    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the database file, so it must outlive m_db.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<MemoryStorage> m_storage;
    std::unique_ptr<StoreBloc> m_stores;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<InvoiceRepository> m_invoices;
    // Owns the screen under test through Qt's parent chain; resetting it deletes the screen too.
    std::unique_ptr<QWidget> m_window;

    // Returns the pointer it was given, so a caller can build and show a screen in one expression.
    // The pointer is good until the window is reset or show() is called again.
    template <class Screen> Screen *show(Screen *screen, bool french = false)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 800);
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the screen to the layout makes the window its parent, which passes ownership to
        // m_window.
        layout->addWidget(screen);
        m_window->show();
        // A window that is not exposed in time only gives a warning, and the test goes on to its
        // own checks.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the test window was not exposed");
        return screen;
    }

    // Saves a picture of the whole window as name.png. The result of save() is not checked, so a
    // picture that can't be written does not fail the test.
    void shot(const QString &name)
    {
        m_window->grab().save(QDir(buildScreenshotDir(QStringLiteral("look"))).filePath(name + QStringLiteral(".png")));
    }

private slots:
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::settingsBox);
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_shared<AppDatabase>(QDir(m_dir->path()).filePath(QStringLiteral("kivo_app.sqlite")));
        m_storage = std::make_shared<MemoryStorage>();
        // Must be in the storage before the stores are loaded below; it names the one store in
        // that list.
        m_storage->values.insert(QStringLiteral("current_store_id"), kStore);
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_storage);
        StoreModel store;
        store.id = kStore;
        store.name = QStringLiteral("Boutique Awa");
        store.currency = QStringLiteral("XAF");
        store.role = QStringLiteral("owner");
        // Awaited, so that the load has been handled before a test asks for a session on these
        // stores.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{store}}));
        m_units = std::make_shared<ProductUnitRepository>(m_db, std::make_shared<DevicePassportRepository>(m_db));
        m_invoices = std::make_shared<InvoiceRepository>(m_db, m_units, [] {});
    }
    void cleanup()
    {
        // The window goes first because its screen shares the repositories and follows the stores.
        // The database is released before its directory is removed, since its file lies in there.
        m_window.reset();
        m_invoices.reset();
        m_units.reset();
        m_stores.reset();
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // The add sheet's two fields are as tall as the other fields of the application's sheets,
    // not squashed to their text.
    void expenseSheetFieldsHaveTheirHeight()
    {
        auto *screen = show(new ExpensesScreen({std::make_shared<ExpenseBook>(m_db, [] {}), sessionInStore(kStore)}));
        // The sheet is opened only once the screen has taken its store from the session.
        QTRY_COMPARE(screen->storeId(), kStore);
        screen->showExpenseSheet();
        QTRY_VERIFY(screen->sheet());
        KivoBottomSheet *sheet = nullptr;
        // The assignment is repeated at each poll until a sheet exists and has slid in fully, so
        // the heights below are read from a sheet at rest.
        QTRY_VERIFY((sheet = KivoBottomSheet::current(m_window.get())) && sheet->progress() >= 1.0);
        for (const QString &name : {QStringLiteral("description"), QStringLiteral("amount")}) {
            auto *field = screen->sheet()->findChild<QLineEdit *>(name);
            QVERIFY2(field, qPrintable(name));
            QVERIFY2(field->height() >= 44,
                     qPrintable(QStringLiteral("%1 is %2 px high").arg(name).arg(field->height())));
        }
        // An amount is typed in the amounts' face, whose zero is plain (no slash).
        QCOMPARE(screen->sheet()->findChild<QLineEdit *>(QStringLiteral("amount"))->font().family(),
                 AppTextStyles::currency(16).font().family());
        shot(QStringLiteral("expense-sheet"));
    }

    // An empty filter says which invoices there are none of: "No invoices yet" under Unpaid
    // while a paid invoice exists would be untrue.
    void emptyFilterSaysWhatIsMissing_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::newRow("unpaid en") << false << "unpaid"
                                   << "No unpaid invoices";
        QTest::newRow("unpaid fr") << true << "unpaid"
                                   << "Aucune facture impayée";
        QTest::newRow("cancelled en") << false << "cancelled"
                                      << "No cancelled invoices";
        QTest::newRow("cancelled fr") << true << "cancelled"
                                      << "Aucune facture annulée";
    }
    // Issues one invoice of 5000 and settles it, so the paid filter has one row while unpaid and
    // cancelled have none. Each data row picks one of the empty filters and expects its title in
    // the session's language.
    void emptyFilterSaysWhatIsMissing()
    {
        QFETCH(bool, french);
        QFETCH(QString, filter);
        QFETCH(QString, title);
        InvoiceRepository::NewInvoice in;
        in.storeId = kStore;
        in.lines = {line(QStringLiteral("Sac"), 5000)};
        in.currency = QStringLiteral("XAF");
        in.customerName = QStringLiteral("Awa");
        const Invoice paid = m_invoices->issue(in);
        m_invoices->settle(paid.id, std::nullopt);
        auto *screen = show(new InvoicesScreen({m_invoices, sessionFollowing(*m_stores), {}}), french);
        // Waits for the list to be loaded, so that the empty state comes from the filter and not
        // from a list that has yet to arrive.
        QTRY_VERIFY(screen->invoices().has_value());
        screen->setFilter(filter);
        KivoEmptyState *empty = nullptr;
        QTRY_VERIFY((empty = screen->findChild<KivoEmptyState *>(QStringLiteral("noInvoices"))));
        QCOMPARE(empty->titleLabel()->text(), title);
        screen->setFilter(QStringLiteral("paid"));
        QTRY_COMPARE(cardRowCount(screen->list()), 1);
        // findChild() also finds hidden widgets, so the empty state has to be gone from the
        // screen, not just out of sight.
        QVERIFY(!screen->findChild<KivoEmptyState *>(QStringLiteral("noInvoices")));
    }

    // A French session reads the deletion's failures in French.
    void deleteAccountFailuresInFrench_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("message");
        // The verdict travels as an int, which a test column takes without registering the enum,
        // and is cast back in the verifyPin stub.
        QTest::newRow("no answer") << int(PinVerdict::Unknown) << 1 << "Une erreur s'est produite. Réessayez.";
        QTest::newRow("third wrong PIN") << int(PinVerdict::Wrong) << 3
                                         << "Trop de tentatives. Réessayez dans 15 minutes.";
        // The deletion failed with nothing to say: the screen words the generic failure.
        QTest::newRow("refused without a message")
            << int(PinVerdict::Correct) << 1 << "Une erreur s'est produite. Réessayez.";
    }
    void deleteAccountFailuresInFrench()
    {
        QFETCH(int, verdict);
        QFETCH(int, tries);
        QFETCH(QString, message);
        DeleteAccountPinScreen::Dependencies deps;
        deps.verifyPin = [verdict](QString) -> QCoro::Task<PinVerdict> { co_return PinVerdict(verdict); };
        // An optional that holds an empty string is not the same as std::nullopt: the row with the
        // correct PIN expects it to count as a failure.
        deps.deleteAccount = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString(); };
        auto *screen = show(new DeleteAccountPinScreen(std::move(deps)), true);
        // Enters 1234 once per try. Digits wait until the screen is idle, and the next try waits
        // until the last is counted: with three tries, failures() must read 1, 2, then 3. An
        // unanswered check and a refused deletion count as failures as well.
        for (int i = 0; i < tries; ++i) {
            QTRY_VERIFY(!screen->isBusy());
            for (const QString &d :
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")})
                screen->digit(d);
            QTRY_COMPARE(screen->failures(), i + 1);
        }
        QTRY_COMPARE(screen->errorText(), message);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp and not
// in a header.
KIVO_TEST_MAIN(TestOwnerLook)
#include "tst_owner_look.moc"
