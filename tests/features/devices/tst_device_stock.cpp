// Serialised devices on the shelf: the units panel and the add-handsets sheet of product
// detail, the stock advisor with its WhatsApp answer, the device lookup, stale stock, the
// store's worth and market prices, as real widgets over a real database file and
// kivo-backend, with motion on.
#include "core/bloc/store_bloc.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/presentation/screens/market_prices_screen.h"
#include "features/catalogue/presentation/screens/stale_stock_screen.h"
#include "features/catalogue/presentation/screens/stock_advisory_screen.h"
#include "features/catalogue/presentation/screens/store_valuation_screen.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/stock_advisor.h"
#include "features/devices/presentation/device_strings.h"
#include "features/devices/presentation/screens/passport_lookup_screen.h"
#include "features/devices/presentation/widgets/add_handsets_sheet.h"
#include "features/devices/presentation/widgets/passport_list_model.h"
#include "features/devices/presentation/widgets/product_units_panel.h"
#include "features/devices/presentation/widgets/valuation_breakdown_card.h"
#include "features/devices/presentation/widgets/whatsapp_answer_sheet.h"
#include "support/at_rest.h"
#include "support/card_rows.h"
#include "support/fakes.h"
#include "support/layout_checks.h"
#include "support/screenshot_dir.h"
#include "support/test_main.h"
#include "support/visible_texts.h"
#include "sync_store.h"

#include <QDir>
#include <QEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>
#include <utility>

namespace {

// Attributes saved under this category id make a product a phone, and the same id fetches the
// built-in template that tests read conditions with.
const QString kPhones = QStringLiteral("kivo.builtin.phones");

// Runs `seen` at the first paint of the widget it watches.
class FirstPaint : public QObject {
public:
    // Takes any callable. A test creates the filter on its stack and installs it on one widget, so
    // it must outlive the wait for the paint.
    explicit FirstPaint(std::function<void()> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the widget handles the event, so the callback sees the state just
        // ahead of the first drawing. Emptying m_seen before the call keeps it to one run, even if
        // the callback itself leads to another paint.
        if (event->type() == QEvent::Paint && m_seen)
            std::exchange(m_seen, nullptr)();
        // The base class returns false, so the paint still reaches the widget.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_seen;
};

// Replaces the field's text with key events instead of setText, so that the field's own filtering
// and change signals run as they do for a user. Typing an empty text leaves the field cleared.
void typeInto(KivoTextField *field, const QString &text)
{
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!text.isEmpty())
        QTest::keyClicks(edit, text);
}

// QVERIFY returns from the function it stands in. A null widget marks the test as failed and
// leaves this helper, while the calling test runs on to its next line.
void click(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Saves a picture for a person to look at. It is compared with nothing, so the outcome of a test
// depends here on the wait alone.
void grabTo(QWidget *w, const QString &name)
{
    QVERIFY(waitAtRest(w)); // entrances, count-ups and sheets settle (motion on)
    w->grab().save(QDir(buildScreenshotDir(QStringLiteral("34"))).filePath(name + QStringLiteral(".png")));
}

// Waits up to five seconds until the sheet around `content` exists and has slid in fully. Callers
// need this before they click, since the buttons move while the sheet does. It returns false on
// timeout, which the caller has to check.
bool sheetOpen(QWidget *content)
{
    return QTest::qWaitFor(
        [content] {
            KivoBottomSheet *sheet = KivoBottomSheet::of(content);
            return sheet && sheet->progress() >= 1.0;
        },
        5000);
}

// Dismisses the sheet showing over the window of `w` and waits until it has gone.
void closeSheets(QWidget *w)
{
    // With no sheet showing there is nothing to dismiss and the waits below pass at once, so tests
    // can call this at their end without knowing the state. It matters where the host is a local
    // variable: the sheet should be gone before the host is destroyed.
    if (KivoBottomSheet *sheet = KivoBottomSheet::current(w))
        sheet->dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(!KivoBottomSheet::current(w), 5000);
    QVERIFY(waitAtRest(w->window()));
}

// For sheets that a click opens, where the test has no pointer to begin with. It polls the whole
// window for a T that has not finished, because a dismissed sheet may still be among the children.
// The result is null when none shows up within five seconds, so callers verify it before use.
template <class T> T *openSheetOf(QWidget *window)
{
    T *found = nullptr;
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
            for (T *s : window->window()->findChildren<T *>())
                if (!s->isFinished())
                    found = s;
            return found != nullptr;
        },
        5000);
    return found;
}

} // namespace

// Runs device screens on a real database and backend. init() builds a new environment, a session
// in one store and the repositories for each test, and cleanup() takes them down again, so that no
// stock passes from one test to the next. Tests put stock in with product() and unit(), or with
// shelveHandsets() when they need hundreds of pieces, then drive a screen and read it back. The
// language tests go through shownIn(), which builds one screen in one language and returns its
// texts.
class TestDeviceStock : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    std::unique_ptr<StoreBloc> m_stores;
    // Made from m_stores and following it, so the store bloc has to be loaded before a screen is
    // built and is released after the session.
    std::shared_ptr<Session> m_session;
    std::shared_ptr<DevicePassportRepository> m_passports;
    std::shared_ptr<ProductUnitRepository> m_units;
    std::shared_ptr<ProductAttributesRepository> m_attributes;
    std::shared_ptr<CategoryTemplateRepository> m_templates;

    // The id under which the rows are written and also the one init() puts into the session. If
    // the two differed, the screens would find no stock.
    QString store() const { return m_env->storeId(); }
    // The database groups the add-handsets sheet reads.
    std::shared_ptr<StockLedgerOps> stock() const { return shareGroup(m_env->db, &AppDatabase::stockLedger); }
    std::shared_ptr<CategoryOps> categories() const { return shareGroup(m_env->db, &AppDatabase::categories); }
    std::shared_ptr<UnitOps> unitRows() const { return shareGroup(m_env->db, &AppDatabase::units); }

    // Adds a product without pieces. The default empty map still saves attributes under the phones
    // category and so makes the product a phone; passing std::nullopt saves none and leaves it
    // without a category, which changes how conditions are read.
    void product(const QString &id, const QString &name, qint64 cost, qint64 selling,
                 const std::optional<QVariantMap> &phoneAttributes = QVariantMap{})
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store();
        p.customName = std::optional<QString>(name);
        p.costPrice = cost;
        p.sellingPrice = selling;
        // The pieces come from unit() or from rows a test inserts, not from this number.
        p.quantity = 0;
        p.tracksStock = true;
        p.syncStatus = QStringLiteral("synced");
        m_env->db->stockLedger().insertProduct(p);
        if (phoneAttributes)
            m_attributes->save(kPhones, id, store(), *phoneAttributes);
    }

    // Takes one handset in through the repository, as the application does, which also gives its
    // IMEI a passport. `daysOld` sets how long it has been on the shelf.
    ProductUnit unit(const QString &productId, const QString &imei, qint64 price, const QVariantMap &attributes = {},
                     int daysOld = 0, qint64 cost = 50000)
    {
        ProductUnitRepository::Intake in;
        in.attributes = attributes;
        // The IMEI goes into the attributes as well as into its own field. The caller's map stays
        // untouched, and the label below is built from that map.
        in.attributes.insert(QStringLiteral("imei"), imei);
        in.costPrice = cost;
        in.imei = imei;
        in.productId = productId;
        in.sellingPrice = price;
        in.storeId = store();
        in.storeName = QStringLiteral("Test store");
        // The label names the storage alone. A unit with storage 128 and colour Blue is therefore
        // labelled "128", which aPassportNamesItsOwnHandsetAndItsSeller counts on.
        const QStringList keys{QStringLiteral("storage")};
        in.variantLabel = ProductUnit::buildVariantLabel(attributes, keys);
        // Two minutes beyond the full days, so that the age in whole days is safely reached when a
        // screen reads the clock a little later: 60 gives 60 days and two minutes, and 59 stays at
        // 59.
        in.now = QDateTime::currentDateTime().addDays(-daysOld).addSecs(-120);
        in.deferSync = true;
        return m_units->intake(in);
    }

    // Models "Model 00" … "Model <products-1>", each with `perModel` handsets in stock, all
    // older than 30 days: the higher the model's number, the older its handsets, so that the
    // last models by name are also the oldest stock. Returns the ids, oldest first.
    QStringList shelveHandsets(int products, int perModel)
    {
        // Ages follow from n = p * perModel + u, a handset being 31 + n days old. With 35 models
        // of 10, the first id is unit-0349 at 380 days and the last is unit-0000 at 31 days. The
        // 31 puts the youngest past a threshold of 30 days. Model numbers have two digits so that
        // sorting by name is sorting by number: "Model 02" comes before "Model 10".
        const qint64 day = 24LL * 3600 * 1000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QStringList ids;
        for (int p = 0; p < products; ++p)
            product(QStringLiteral("model-%1").arg(p), QStringLiteral("Model %1").arg(p, 2, 10, QLatin1Char('0')),
                    90000, 120000, std::nullopt);
        // One transaction around the inserts, since hundreds of separate commits would be slow.
        m_env->db->transaction([&] {
            for (int p = products - 1; p >= 0; --p) {
                for (int u = perModel - 1; u >= 0; --u) {
                    const int n = p * perModel + u;
                    const QString id = QStringLiteral("unit-%1").arg(n, 4, 10, QLatin1Char('0'));
                    const qint64 createdAt = now - (31 + n) * day;
                    // Written straight to the table, past the repository's intake, so each column
                    // must be given in its stored form: times in milliseconds, the status as its
                    // stored text, the attributes as JSON.
                    RawSql(*m_env->db)
                        .insertMap(QStringLiteral("product_units"),
                                   {{"id", id},
                                    {"product_id", QStringLiteral("model-%1").arg(p)},
                                    {"store_id", store()},
                                    {"imei", QStringLiteral("35%1").arg(n, 13, 10, QLatin1Char('0'))},
                                    {"variant_label", QStringLiteral("128 GB")},
                                    {"cost_price", 90000},
                                    {"selling_price", 120000},
                                    {"attributes_json", QStringLiteral(R"({"storage":"128"})")},
                                    {"status", "in_stock"},
                                    {"sync_status", "synced"},
                                    {"created_at", createdAt},
                                    {"updated_at", createdAt}});
                    ids.append(id);
                }
            }
        });
        return ids;
    }

    // Returns a shown screen that the caller owns; tests hold it in a unique_ptr. It waits until
    // the first load is over, so that `models()` can be read at once. The results of the two waits
    // are dropped, and a screen that did not load shows up in the test's own checks.
    StockAdvisoryScreen *advisor(std::function<void(const QString &)> openLink = {})
    {
        StockAdvisoryScreen::Dependencies deps;
        deps.stock = stock();
        deps.categories = categories();
        deps.units = m_units;
        deps.templates = m_templates;
        deps.session = m_session;
        // Receives the chat link when the answer is sent, so a test can compare the link instead
        // of having it opened.
        deps.openLink = std::move(openLink);
        deps.chatBase = QStringLiteral("https://chat.test");
        auto *screen = new StockAdvisoryScreen(deps);
        screen->resize(640, 1000);
        screen->show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(screen);
        [[maybe_unused]] const bool loaded = QTest::qWaitFor([screen] { return !screen->isLoading(); }, 5000);
        return screen;
    }

    // ---- the texts of these screens in each language ------------------------------------------

    enum class Shown {
        // The cases buildInto can build. They travel through the test table as int, and a new one
        // needs a branch in the switch there.
        passport,
        blockedPassport,
        passportHistory,
        valuation,
        answerSheet,
        storeWorth,
        marketPrices,
        lookupNotFound,
        addHandsets
    };

    // A passport with every part of the card shown: the warranty has `daysLeft` whole days to
    // run; the device came from outside the network, was sold, has an owner and a history.
    static DevicePassport fullPassport(qint64 daysLeft, PassportStatus status)
    {
        // The store id is not that of the environment. The lookup hides the owner from other
        // stores, so buildInto gives the screen this passport's store as its own.
        const QDateTime now = QDateTime::currentDateTime();
        DevicePassport p;
        p.imei = QStringLiteral("352766390132374");
        p.storeId = QStringLiteral("s1");
        p.model = QStringLiteral("Samsung A14");
        p.status = status;
        p.origin = PassportOrigin::external;
        p.externalReceiptNote = QStringLiteral("Receipt 77");
        p.soldByStoreName = QStringLiteral("Test store");
        p.saleDate = now.addDays(-2);
        p.ownerName = QStringLiteral("Awa");
        p.warrantySource = WarrantySource::network;
        // The extra hour is needed because the days left are cut to whole ones. With daysLeft 3
        // the end lies 3 days and 1 hour ahead and reads as 3; without the hour it would be just
        // under 3 days by the time the card is built, and read as 2.
        p.warrantyUntil = now.addDays(daysLeft).addSecs(3600);
        p.history = {PassportEvent{QStringLiteral("sold"), now.addDays(-2), std::nullopt, QStringLiteral("Test store"),
                                   std::nullopt, std::nullopt}};
        return p;
    }

    // The day every event of `historyPassport` happened.
    static QDate historyDay() { return QDate(2026, 3, 3); }

    // A passport whose history holds each kind of event the application writes, with the
    // notes it writes itself, and one of a kind it does not know.
    static DevicePassport historyPassport()
    {
        // Starts from the full passport, so the other parts of the card show too, and replaces its
        // history.
        DevicePassport p = fullPassport(1, PassportStatus::inStock);
        const QDateTime at(historyDay(), QTime(10, 0));
        // Sets the kind, the store's name and the note, the parts that the history lines show
        // beside the day. The store id and the amount stay empty.
        const auto event = [&](const char *type, std::optional<QString> store, std::optional<QString> note) {
            return PassportEvent{QString::fromLatin1(type), at, std::nullopt, store, note, std::nullopt};
        };
        // The three notes are ones that must appear translated. The one on the swap holds an IMEI,
        // which has to come through unchanged in both languages. The last kind, "repainted",
        // stands for an event the screen has no words for and must read as "Other event".
        p.history = {event("intake", QStringLiteral("Test store"), DevicePassport::kOffNetworkNote),
                     event("sold", std::nullopt, std::nullopt),
                     event("written_off", std::nullopt, QStringLiteral("Removed during intake")),
                     event("swapped", std::nullopt, QStringLiteral("Swapped in against 490154203237518")),
                     event("in_stock", std::nullopt, std::nullopt),
                     event("active", std::nullopt, std::nullopt),
                     event("resold", std::nullopt, std::nullopt),
                     event("blocked", std::nullopt, std::nullopt),
                     event("repainted", std::nullopt, std::nullopt)};
        return p;
    }

    // Builds the case's widget into `host`, whose language is set, shows it and waits until
    // what it loads is in; false when it never is.
    bool buildInto(Shown which, qint64 count, QWidget *host)
    {
        // The host must already carry its language, because the widgets are built inside it here.
        // Each branch sets `built` and, where there is something to wait for, `loaded`.
        auto *layout = new QVBoxLayout(host);
        QWidget *built = nullptr;
        // The answer for cases that have nothing to load: the valuation card and the answer sheet
        // are complete once built.
        std::function<bool()> loaded = [] { return true; };
        switch (which) {
        case Shown::passport:
        case Shown::blockedPassport:
        case Shown::passportHistory: {
            // The passport as the device lookup finds it, in the shop's own store.
            const DevicePassport passport =
                which == Shown::passportHistory
                    ? historyPassport()
                    : fullPassport(count,
                                   which == Shown::blockedPassport ? PassportStatus::blocked : PassportStatus::active);
            // The screen is given the IMEI and looks the passport up in the repository, so it has
            // to be stored first. One card in the list then means the lookup has finished.
            m_passports->save(passport);
            const QString own = passport.storeId;
            auto *screen = new PassportLookupScreen({m_passports, [own] { return own; }}, passport.imei, host);
            loaded = [screen] { return cardRowCount(screen->list()) == 1; };
            built = screen;
            break;
        }
        case Shown::addHandsets: {
            // One piece already added, so the list of added pieces shows too.
            const bool french = l10nOf(host).isFrench();
            // One test builds this case twice on the same database, once per language. A second id
            // and, below, a second IMEI keep the French round apart from the English one, whose
            // IMEI is by then in stock and would be refused.
            const QString id = french ? QStringLiteral("a14fr") : QStringLiteral("a14en");
            product(id, "Samsung A14", 50000, 90000, QVariantMap{{"source", "new"}});
            auto *sheet = new AddHandsetsSheet(host, {stock(), categories(), unitRows(), m_units, {}}, id, store(),
                                               QStringLiteral("Samsung A14"));
            // Sized and shown ahead of the common steps at the end, because the sheet opens over a
            // visible window and has to be fully open before a handset can be typed in.
            host->resize(640, 1400);
            host->show();
            sheet->open(host);
            if (!sheetOpen(sheet))
                return false;
            typeInto(sheet->imeiField(),
                     french ? QStringLiteral("352766390135555") : QStringLiteral("352766390132374"));
            click(sheet->saveButton());
            loaded = [sheet] { return sheet->added().size() == 1; };
            break;
        }
        case Shown::valuation: {
            // The figures agree with each other: 100000 times the factor 0.9 is 90000. `count`
            // becomes the number of comparable sales, which decides between "1 in-network sale"
            // and "3 in-network sales".
            Valuation v;
            v.amount = 90000;
            v.base = 100000;
            v.factors = {ValuationFactor{QStringLiteral("Screen: Scratched"), QStringLiteral("Écran : Rayé"), 0.9}};
            v.confidence = 0.8;
            v.comparables = int(count);
            built = new ValuationBreakdownCard(v, QStringLiteral("-"), QColor::fromRgba(KivoColors::accent), host);
            break;
        }
        case Shown::answerSheet: {
            // Placed in the layout as an ordinary widget instead of being opened over the window,
            // which is enough for reading its texts.
            auto *sheet = new WhatsAppAnswerSheet(host, QStringLiteral("-"), {});
            sheet->show();
            built = sheet;
            break;
        }
        case Shown::storeWorth: {
            auto *screen = new StoreValuationScreen({m_env->api, sessionFollowing(*m_stores)}, host);
            loaded = [screen] { return !screen->isLoading(); };
            built = screen;
            break;
        }
        case Shown::marketPrices: {
            auto *screen = new MarketPricesScreen({m_env->api}, host);
            // Also waits for a name in the list, since loading can end with nothing to show and
            // the texts would then be those of an empty screen.
            loaded = [screen] { return !screen->isLoading() && !screen->shownNames().isEmpty(); };
            built = screen;
            break;
        }
        // The query matches no passport, so the screen ends in its not-found state, which is what
        // the wait below looks for.
        case Shown::lookupNotFound: {
            const QString own = store();
            auto *screen =
                new PassportLookupScreen({m_passports, [own] { return own; }}, QStringLiteral("nothing"), host);
            loaded = [screen] { return screen->showsNotFound(); };
            built = screen;
            break;
        }
        }
        // The handsets sheet has opened itself over the host and left `built` null, so there is
        // nothing to add to the layout.
        if (which != Shown::addHandsets)
            layout->addWidget(built);
        host->resize(640, 1400);
        host->show();
        // The steps depend on each other and stop at the first that fails: the window is exposed,
        // the content has loaded, and movements have come to rest.
        return QTest::qWaitForWindowExposed(host) && QTest::qWaitFor(loaded, 10000) && waitAtRest(host);
    }

    // What `host` shows: its labels and buttons, the hints of its fields and the texts of the
    // cards of its lists.
    static QStringList shownTexts(const QWidget *host)
    {
        // Matches a letter of any script, so accented words count. Card texts without a letter,
        // such as an IMEI, are left out below, as they read the same in every language.
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        QStringList out = visibleTexts(host);
        // Hints of hidden fields are skipped, and so are fields without one.
        for (const QLineEdit *field : host->findChildren<QLineEdit *>())
            if (field->isVisibleTo(host) && !field->placeholderText().isEmpty())
                out << field->placeholderText();
        // The cards of these lists are rows and not widgets of their own, so the labels found
        // above do not include their texts.
        for (const KivoCardList *list : host->findChildren<KivoCardList *>())
            if (list->isVisibleTo(host))
                for (const QStringList &row : cardRowTexts(list))
                    for (const QString &text : row)
                        if (text.contains(letter))
                            out << text;
        return out;
    }

    // Makes a new host for each call, with the language set before anything is built in it. The
    // texts are copied out before the host and its widgets go.
    QStringList shownIn(const AppLocalizations &l10n, Shown which, qint64 count)
    {
        QWidget host;
        AppLocalizations::provide(&host, l10n);
        // A readable marker in place of an empty list: the search for the expected texts then
        // fails and prints this as what the screen showed.
        if (!buildInto(which, count, &host))
            return {QStringLiteral("(never loaded)")};
        const QStringList texts = shownTexts(&host);
        if (KivoBottomSheet::current(&host))
            closeSheets(&host);
        return texts;
    }

    // Whether one of `texts` holds `wanted`.
    static bool holds(const QStringList &texts, const QString &wanted)
    {
        // A part of a text is enough. That lets a test ask for one line of a card, or end its text
        // with a line break to say where the line must stop.
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(wanted); });
    }

private slots:
    // With no provider set, money is written in the default currency, and the expected texts of
    // these tests are in FCFA. storeWorth sets a provider and removes it again.
    void initTestCase() { KivoCurrency::setCurrentCodeProvider({}); }

    void init()
    {
        m_env = std::make_unique<SyncEnv>();
        m_env->db->setClock({});
        // The bloc has no source of stores of its own here; the one store is handed to it below.
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage);
        m_session = sessionFollowing(*m_stores);
        StoreModel s;
        // Must equal the environment's store id, so that the session, the local rows and the
        // backend speak of the same store.
        s.id = store();
        s.name = QStringLiteral("Test store");
        s.city = QStringLiteral("Douala");
        s.role = QStringLiteral("owner");
        // Waited for, so that the session is in the store before a test builds its first screen.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{s}}));
        m_passports = std::make_shared<DevicePassportRepository>(m_env->db);
        // Shares the passport repository, because taking a unit in and selling it also write that
        // handset's passport.
        m_units = std::make_shared<ProductUnitRepository>(m_env->db, m_passports);
        m_attributes = std::make_shared<ProductAttributesRepository>(*m_env->db);
        m_templates = std::make_shared<CategoryTemplateRepository>(*m_env->db);
    }

    void cleanup()
    {
        // Requests still under way are finished first, while the objects they may report to exist.
        // Then things go in the reverse of the order in init(): the repositories were made on the
        // environment's database, so the environment goes last.
        kivoDrainRequests();
        m_templates.reset();
        m_attributes.reset();
        m_units.reset();
        m_passports.reset();
        m_session.reset();
        m_stores.reset();
        m_env.reset();
    }

    // ---- the stock advisor ------------------------------------------------------------------

    // The advisor says what a condition comes to; the screens' texts word it in their language.
    void conditionSummary_data()
    {
        // The severity is that of the worst finding, and the words follow from it. At severity 2
        // "tested working" is added, unless there is water damage.
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("verdict"); // a ConditionVerdict
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        QTest::newRow("nothing found") << QVariantMap{{"cond_screen", "perfect"}} << 0 << int(ConditionVerdict::mint)
                                       << QStringLiteral("Mint") << QStringLiteral("Impeccable");
        // A scratched screen has severity 1 and a cracked back severity 2, so the back is named
        // although the screen comes first in the map.
        QTest::newRow("worst finding first")
            << QVariantMap{{"cond_screen", "scratched"}, {"cond_back", "cracked"}} << 2
            << int(ConditionVerdict::finding) << QStringLiteral("Cracked, tested working")
            << QStringLiteral("Fissurée, testé fonctionnel");
        // The same crack and the same severity as the row before, but with water damage the words
        // must not claim that the phone works.
        QTest::newRow("water damage: not said to work")
            << QVariantMap{{"cond_back", "cracked"}, {"water_damage", "true"}} << 2 << int(ConditionVerdict::finding)
            << QStringLiteral("Cracked") << QStringLiteral("Fissurée");
        QTest::newRow("severity 1 has no suffix")
            << QVariantMap{{"cond_screen", "scratched"}} << 1 << int(ConditionVerdict::finding)
            << QStringLiteral("Scratched") << QStringLiteral("Rayé");
    }
    void conditionSummary()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(int, severity);
        QFETCH(int, verdict);
        QFETCH(QString, english);
        QFETCH(QString, french);
        // One summary is worded in both languages, which shows that the advisor itself holds no
        // language.
        const ConditionSummary s = StockAdvisor().summariseCondition(attributes, *builtInCategoryById(kPhones));
        QCOMPARE(s.severity, severity);
        QCOMPARE(int(s.verdict), verdict);
        QCOMPARE(DeviceStrings(AppLocalizations::english()).condition(s), english);
        QCOMPARE(DeviceStrings(AppLocalizations::french()).condition(s), french);
        // Without a category template the attributes cannot be read, so the verdict is "not
        // stated" whatever they contain.
        const ConditionSummary unread = StockAdvisor().summariseCondition(attributes, std::nullopt);
        QVERIFY(unread.verdict == ConditionVerdict::notStated);
        QCOMPARE(DeviceStrings(AppLocalizations::english()).condition(unread), QStringLiteral("Condition not stated"));
        QCOMPARE(DeviceStrings(AppLocalizations::french()).condition(unread), QStringLiteral("État non précisé"));
    }

    void advisorSearchShowsTheWholeModel()
    {
        product("a14", "Samsung A14", 50000, 90000);
        product("x", "Tecno Spark", 40000, 70000);
        // Two pieces of one model with different storage, which makes two variants. Just one of
        // them has an IMEI that matches the first search.
        unit("a14", "352766390132374", 90000, {{"storage", "64"}});
        unit("a14", "352766390135555", 95000, {{"storage", "128"}});
        unit("x", "359999990000001", 70000, {{"storage", "64"}});
        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->models().size(), 2);
        typeInto(screen->searchField(), QStringLiteral("2374")); // four digits of one IMEI
        QTRY_COMPARE(screen->models().size(), 1);
        // The digits belong to the 64 piece alone, yet the model comes back whole: both variants
        // and both units, not just the match.
        QCOMPARE(screen->models().first().model, QStringLiteral("Samsung A14"));
        QCOMPARE(screen->models().first().variants.size(), 2);
        QCOMPARE(screen->models().first().totalUnits(), 2);
        // Spaces around the text and the case of its letters must not matter.
        typeInto(screen->searchField(), QStringLiteral("  TECNO "));
        QTRY_COMPARE(screen->models().size(), 1);
        QCOMPARE(screen->models().first().model, QStringLiteral("Tecno Spark"));
        typeInto(screen->searchField(), QStringLiteral("iphone"));
        QTRY_COMPARE(screen->emptyText(), QStringLiteral("Nothing matches that"));
    }

    // The advisor shows the stock of the store the session is in, and follows a change of store.
    void advisorFollowsTheStore()
    {
        product("a14", "Samsung A14", 50000, 90000);
        unit("a14", "352766390132374", 90000, {{"storage", "64"}});
        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->models().size(), 1);
        // Kept so that the session can go back to the very store it came from.
        const std::optional<StoreModel> first = m_session->store();
        StoreModel other;
        other.id = QStringLiteral("store-other");
        other.role = QStringLiteral("owner");
        switchStore(*m_session, other);
        // The stock belongs to the first store, so nothing may be listed for the other one. The
        // check waits because the screen reloads after the session has changed.
        QTRY_VERIFY(screen->models().isEmpty());
        QVERIFY(!screen->emptyText().isEmpty());
        switchStore(*m_session, first);
        QTRY_COMPARE(screen->models().size(), 1);
        QCOMPARE(screen->models().first().model, QStringLiteral("Samsung A14"));
    }

    // One perfect and one cracked handset of the same model, so the header cannot name a single
    // condition and says that there are several.
    void advisorBadgeAndOutOfStock()
    {
        product("a14", "Samsung A14", 50000, 90000);
        unit("a14", "352766390132374", 90000, {{"storage", "64"}, {"cond_screen", "perfect"}});
        unit("a14", "352766390135555", 80000, {{"storage", "128"}, {"cond_back", "cracked"}});
        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->badgeText(0), QStringLiteral("Several conditions"));
        const ModelAvailability &model = screen->models().first();
        // Plain digits without a currency, so the sentence can be checked apart from how money is
        // written.
        const auto format = [](qint64 n) { return QString::number(n); };
        const DeviceStrings en(AppLocalizations::english()), fr(AppLocalizations::french());
        // The third argument picks one variant by its key. A key the model does not have is
        // answered as out of stock, although the model itself has pieces.
        QCOMPARE(en.stockAnswer(model, format, QStringLiteral("gone")), QStringLiteral("Out of stock"));
        const QString whole = en.stockAnswer(model, format);
        QVERIFY2(whole.startsWith(QStringLiteral("We have ")), qPrintable(whole));
        // With two variants the sentence joins them, and the cracked one carries its condition in
        // brackets. The French checks below follow the same points.
        QVERIFY2(whole.contains(QStringLiteral(" or ")), qPrintable(whole));
        QVERIFY2(whole.contains(QStringLiteral("(Cracked, tested working)")), qPrintable(whole));
        QCOMPARE(fr.stockAnswer(model, format, QStringLiteral("gone")), QStringLiteral("Rupture de stock"));
        const QString entier = fr.stockAnswer(model, format);
        QVERIFY2(entier.startsWith(QStringLiteral("Nous avons ")), qPrintable(entier));
        QVERIFY2(entier.contains(QStringLiteral(" ou ")), qPrintable(entier));
        QVERIFY2(entier.contains(QStringLiteral("(Fissurée, testé fonctionnel)")), qPrintable(entier));
    }

    void advisorSendsTheEditedAnswer()
    {
        product("a14", "Samsung A14", 50000, 90000);
        unit("a14", "352766390132374", 90000, {{"storage", "64"}});
        // Collects what the screen would open. The test compares it once the sheet has closed.
        QStringList opened;
        std::unique_ptr<StockAdvisoryScreen> screen(advisor([&](const QString &link) { opened << link; }));
        click(screen->modelHeader(0));
        // The send button belongs to the model's open part, so the header is clicked and the
        // opening waited for before the button is used.
        QTRY_VERIFY(screen->isExpanded(0));
        grabTo(screen.get(), QStringLiteral("advisor"));
        click(screen->sendButton(0));
        WhatsAppAnswerSheet *sheet = openSheetOf<WhatsAppAnswerSheet>(screen.get());
        QVERIFY(sheet);
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->answerField()->toPlainText().startsWith(QStringLiteral("We have")));
        grabTo(screen->window(), QStringLiteral("advisor-answer"));
        sheet->answerField()->setFocus();
        sheet->answerField()->selectAll();
        QTest::keyClick(sheet->answerField(), Qt::Key_Backspace);
        // The ampersand is there on purpose: left as it is in a link, it would end the text
        // parameter and cut the answer short.
        QTest::keyClicks(sheet->answerField(), QStringLiteral("A & "));
        QTest::sendKeyEvent(QTest::Click, sheet->answerField(), Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
        QCOMPARE(sheet->answerField()->toPlainText(), QStringLiteral("A & é"));
        sheet->numberField()->setFocus();
        QTest::keyClicks(sheet->numberField(), QStringLiteral("+237 699 000 000"));
        // The plus sign and the spaces are dropped as they are typed, since the link needs the
        // number as bare digits.
        QCOMPARE(sheet->numberField()->text(), QStringLiteral("237699000000"));
        click(sheet->openChatButton());
        closeSheets(screen.get());
        // The text must be percent-encoded as UTF-8: a space is %20, the ampersand %26, and é
        // takes two bytes, %C3%A9.
        QCOMPARE(opened, QStringList{QStringLiteral("https://chat.test/237699000000?text=A%20%26%20%C3%A9")});
        // An empty number leaves its place in the path empty and still gives a link with the text.
        // A line break becomes %0A.
        QCOMPARE(StockAdvisor::whatsAppLink(QStringLiteral("b"), QString(), QStringLiteral("a\nb")),
                 QStringLiteral("b/?text=a%0Ab"));
    }

    // ---- the add-handsets sheet ---------------------------------------------------------------

    void addHandsetsRefusals_data()
    {
        QTest::addColumn<QString>("imei");
        QTest::addColumn<QString>("error");
        // The held IMEI without its last digit. The wrong length has to be reported, although the
        // rest matches a piece in stock.
        QTest::newRow("fourteen digits") << QStringLiteral("35276639013237") << QStringLiteral("An IMEI is 15 digits.");
        QTest::newRow("already held") << QStringLiteral("352766390132374")
                                      << QStringLiteral("That IMEI is already in your stock.");
    }
    // A refused handset leaves everything as it was: the sheet stays open with its message, the
    // product keeps its one unit and the list of added pieces is empty.
    void addHandsetsRefusals()
    {
        QFETCH(QString, imei);
        QFETCH(QString, error);
        product("a14", "Samsung A14", 50000, 90000);
        unit("a14", "352766390132374", 90000);
        QWidget host;
        host.resize(700, 1100);
        host.show();
        // The sheet is created with new and belongs to the host given as its parent. The
        // dependencies are listed by position, and the empty braces leave the last of them at its
        // default.
        auto *sheet = new AddHandsetsSheet(&host, {stock(), categories(), unitRows(), m_units, {}},
                                           QStringLiteral("a14"), store(), QStringLiteral("Samsung A14"));
        sheet->open(&host);
        QVERIFY(sheetOpen(sheet));
        typeInto(sheet->imeiField(), imei);
        click(sheet->saveButton());
        QCOMPARE(sheet->errorText(), error);
        QCOMPARE(m_units->forProduct(QStringLiteral("a14")).size(), 1);
        QVERIFY(sheet->added().isEmpty());
        closeSheets(&host);
    }

    void addHandsetsPriceAndDone()
    {
        // The source "new" marks the product as sealed stock, so the sheet starts with nothing
        // marked as differing and copies the rest from the product.
        product("a14", "Samsung A14", 50000, 90000, QVariantMap{{"source", "new"}});
        QWidget host;
        host.resize(700, 1200);
        host.show();
        auto *sheet = new AddHandsetsSheet(&host, {stock(), categories(), unitRows(), m_units, {}},
                                           QStringLiteral("a14"), store(), QStringLiteral("Samsung A14"));
        KivoBottomSheet *opened = sheet->open(&host);
        // Set up before the sheet can close, since a spy records just the signals emitted after it
        // was made.
        QSignalSpy finished(opened, &KivoBottomSheet::finished);
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->varyingKeys().isEmpty()); // sealed phones
        QVERIFY(sheet->explanation().startsWith(QStringLiteral("These are sealed")));
        click(sheet->chip(ProductUnit::kPriceMarker));
        // The price is not one of the category's fields; a marker stands for it among the keys
        // that differ. Choosing it brings up the price field used next.
        QVERIFY(sheet->varyingKeys().contains(ProductUnit::kPriceMarker));
        // The space between the thousands must be accepted: the unit ends up at 150000.
        typeInto(sheet->priceField(), QStringLiteral("150 000"));
        typeInto(sheet->imeiField(), QStringLiteral("352766390132374"));
        // Return in the IMEI field saves like the button does, which is what a scanner that ends
        // with Return relies on.
        QTest::keyClick(sheet->imeiField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(sheet->added().size(), 1);
        const auto first = m_units->byId(sheet->added().first().unitId);
        QVERIFY(first);
        QCOMPARE(first->sellingPrice, qint64(150000));
        // The cost was not marked as differing, so it comes from the product, while the selling
        // price is the one typed.
        QCOMPARE(first->costPrice, qint64(50000));
        QVERIFY(sheet->added().first().summary.contains(QStringLiteral("150")));
        // The field is emptied after a save, ready for the next handset.
        QCOMPARE(sheet->imeiField()->text(), QString());
        typeInto(sheet->imeiField(), QStringLiteral("352766390135555"));
        click(sheet->saveButton());
        QTRY_COMPARE(sheet->added().size(), 2);
        // The rows of the handsets added lie one under the other, each text whole.
        QTRY_VERIFY2(
            layoutchecks::overlappingWidgets(sheet).isEmpty() && layoutchecks::cutTexts(sheet).isEmpty(),
            qPrintable(
                (layoutchecks::overlappingWidgets(sheet) + layoutchecks::cutTexts(sheet)).join(QLatin1Char('\n'))));
        grabTo(&host, QStringLiteral("add-handsets"));
        // Removing a piece takes it off the sheet's list, but its row stays in the database and is
        // marked as written off, so it can still be fetched by its id.
        const QString removed = sheet->added().first().unitId;
        click(sheet->removeButton(removed));
        QTRY_COMPARE(sheet->added().size(), 1);
        QCOMPARE(m_units->byId(removed)->status, UnitStatus::written0ff);
        click(sheet->doneButton());
        QTRY_COMPARE(finished.size(), 1);
        // The signal carries an optional QVariant. Inside is the number of handsets that remain
        // added: two saved less one removed makes 1.
        const auto result = finished.first().first().value<std::optional<QVariant>>();
        QVERIFY(result);
        QCOMPARE(result->toInt(), 1);
        closeSheets(&host);
    }

    // Pictures chosen as differing go with the piece they were taken for; the next piece
    // starts without any, under its own id.
    void addHandsetsKeepEachPiecesPhotos()
    {
        // Sealed stock, so photos are not asked for until their chip is chosen.
        product("spark", "Tecno Spark 10", 50000, 90000, QVariantMap{{"source", "new"}});
        QWidget host;
        host.resize(700, 1400);
        host.show();
        auto *sheet = new AddHandsetsSheet(&host, {stock(), categories(), unitRows(), m_units, {}, {}},
                                           QStringLiteral("spark"), store(), QStringLiteral("Tecno Spark 10"));
        sheet->open(&host);
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->chip(QStringLiteral("photos")));
        click(sheet->chip(QStringLiteral("photos")));
        QVERIFY(sheet->varyingKeys().contains(QStringLiteral("photos")));
        ConditionPhotoSlots *strip = sheet->photoSlots(QStringLiteral("photos"));
        QVERIFY(strip);
        QTRY_VERIFY(strip->isVisible());
        // The strip knows the id of the coming piece before that piece is saved. Pictures can so
        // be taken under it, and the unit must later be stored with the same id.
        const std::optional<QString> firstPiece = strip->unitId();
        QVERIFY(firstPiece && !firstPiece->isEmpty());

        const CategoryTemplate *phones = builtInCategoryById(kPhones);
        QVERIFY(phones);
        // The picture slot is taken from the category's own list of options instead of being named
        // here, so the test holds if the options change.
        QString option;
        for (const CategoryField &f : phones->fields)
            if (f.key == u"photos" && !f.options.isEmpty())
                option = f.options.first().value;
        QVERIFY(!option.isEmpty());
        // Holds a real image file for the strip to load, and is deleted with its contents when the
        // test ends.
        QTemporaryDir pictures;
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString path = pictures.filePath(QStringLiteral("front.png"));
        QVERIFY(picture.save(path));
        // Waits until the picture has been taken over. Saving the handset earlier could store it
        // without the picture.
        awaitTask(strip->takePicture(option, path));
        QCOMPARE(strip->photos().value(option).toString(), path);

        typeInto(sheet->imeiField(), QStringLiteral("352766390132374"));
        click(sheet->saveButton());
        QTRY_COMPARE(sheet->added().size(), 1);
        const auto taken = m_units->byId(sheet->added().first().unitId);
        QVERIFY(taken);
        // The saved unit has the id the strip had announced, and it is the unit that holds the
        // picture.
        QCOMPARE(taken->id, *firstPiece);
        QCOMPARE(taken->attributes.value(QStringLiteral("photos")).toMap().value(option).toString(), path);
        // After the save the strip is empty, both in its data and in what the slot shows, and it
        // has an id for the next piece that differs from the first.
        QVERIFY(strip->photos().isEmpty());
        QVERIFY(strip->slotFor(option) && !strip->slotFor(option)->showsPicture());
        QVERIFY(strip->unitId() && *strip->unitId() != *firstPiece);

        typeInto(sheet->imeiField(), QStringLiteral("352766390135555"));
        click(sheet->saveButton());
        QTRY_COMPARE(sheet->added().size(), 2);
        // The list of added pieces has the newest first, so first() is now the second handset.
        const auto second = m_units->byId(sheet->added().first().unitId);
        QVERIFY(second);
        // The key must be absent, not just empty: the second piece had no picture taken and may
        // not inherit the first one's.
        QVERIFY(!second->attributes.contains(QStringLiteral("photos")));
        closeSheets(&host);
    }

    // A field marked as differing is the piece's own: left empty it stays empty, and never
    // takes what the product holds (the first handset's photos or condition).
    void addHandsetsLeaveAnEmptyDifferingFieldEmpty_data()
    {
        // One key whose value is a map and one with a plain text, since both kinds could be copied
        // from the product.
        QTest::addColumn<QString>("key");
        QTest::newRow("device photos") << QStringLiteral("photos");
        QTest::newRow("screen condition") << QStringLiteral("cond_screen");
    }
    void addHandsetsLeaveAnEmptyDifferingFieldEmpty()
    {
        QFETCH(QString, key);
        // The product as the add-product form saved it with its first handset.
        const QVariantMap firstHandset{{"source", "new"},
                                       {"cond_screen", "perfect"},
                                       {"photos", QVariantMap{{"front", "https://img.example/first-front.jpg"}}},
                                       {"storage", "128"}};
        // The product holds a value for both keys under test. Were the copying to ignore the chip,
        // that value would turn up on the new unit.
        product("spark", "Tecno Spark 10", 50000, 90000, firstHandset);
        QWidget host;
        host.resize(700, 1400);
        host.show();
        auto *sheet = new AddHandsetsSheet(&host, {stock(), categories(), unitRows(), m_units, {}, {}},
                                           QStringLiteral("spark"), store(), QStringLiteral("Tecno Spark 10"));
        sheet->open(&host);
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->chip(key));
        // Marks the field as differing and then leaves it untouched, which is the case under test.
        click(sheet->chip(key));
        QVERIFY(sheet->varyingKeys().contains(key));

        typeInto(sheet->imeiField(), QStringLiteral("352766390132374"));
        click(sheet->saveButton());
        QTRY_COMPARE(sheet->added().size(), 1);
        const auto taken = m_units->byId(sheet->added().first().unitId);
        QVERIFY(taken);
        // The key itself must be missing. On failure the message prints the value that was taken
        // over.
        QVERIFY2(!taken->attributes.contains(key), qPrintable(taken->attributes.value(key).toString()));
        // What does not differ is still copied from the product.
        QCOMPARE(taken->attributes.value(QStringLiteral("storage")).toString(), QStringLiteral("128"));
        QCOMPARE(taken->imei, std::optional<QString>(QStringLiteral("352766390132374")));
        closeSheets(&host);
    }

    // Sealed handsets are told apart by their storage and colour: the sheet, the devices panel
    // and the advisor name that variant as the owner chose it ("128 GB · Midnight Blue"),
    // never by its key ("storage=128|color=Midnight Blue"), also for pieces stored earlier
    // without a label.
    void sealedHandsetsReadAsTheOwnerChoseThem()
    {
        // Storage is held as the bare option "128", and the words "128 GB" have to come from the
        // template's label for it.
        product("a52", "Galaxy A52", 90000, 120000,
                QVariantMap{{"source", "new"}, {"storage", "128"}, {"color", "Midnight Blue"}});
        // Stands for a piece taken in without a label: it has the product's attributes and its
        // IMEI, while variantLabel is left unset.
        ProductUnitRepository::Intake earlier;
        earlier.imei = QStringLiteral("359999990000001");
        earlier.attributes = m_env->db->categories().productAttributeValues(QStringLiteral("a52"));
        earlier.attributes.insert(QStringLiteral("imei"), earlier.imei);
        earlier.costPrice = 90000;
        earlier.sellingPrice = 120000;
        earlier.productId = QStringLiteral("a52");
        earlier.storeId = store();
        earlier.deferSync = true;
        const ProductUnit stored = m_units->intake(earlier);
        // The key names each varying attribute with its value. It decides which pieces form one
        // group, and it is not meant for display.
        QCOMPARE(stored.variantKey, std::optional<QString>(QStringLiteral("storage=128|color=Midnight Blue")));
        const QString shown = QStringLiteral("128 GB \u00B7 Midnight Blue");

        ProductUnitsPanel panel({m_units, m_attributes, m_templates}, QStringLiteral("a52"), store());
        // Read directly after construction: the panel has its groups without being shown and
        // without the event loop turning.
        QCOMPARE(panel.groups().size(), 1);
        QCOMPARE(panel.groups().first().label, shown);
        QCOMPARE(panel.sheetTitle(), shown);

        QWidget host;
        // Narrow on purpose, so that the row of chips cannot fit on one line and has to wrap.
        host.resize(420, 1200);
        host.show();
        auto *sheet = new AddHandsetsSheet(&host, {stock(), categories(), unitRows(), m_units, {}},
                                           QStringLiteral("a52"), store(), panel.sheetTitle());
        sheet->open(&host);
        QVERIFY(sheetOpen(sheet));
        QVERIFY(sheet->varyingKeys().isEmpty());
        // on a narrow window every choice shows whole: no chip narrower than its label needs,
        // none reaching past the sheet's edge
        QTRY_VERIFY(sheet->chip(ProductUnit::kPriceMarker)->isVisible());
        for (KivoFilterChip *chip : sheet->findChildren<KivoFilterChip *>()) {
            if (!chip->isVisible())
                continue;
            QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->label()));
            // The chip's place in the sheet's own coordinates. QRect::right() is the last column
            // inside the rectangle, so it must be less than the width and not equal to it.
            const QRect inSheet(chip->mapTo(sheet, QPoint(0, 0)), chip->size());
            QVERIFY2(inSheet.left() >= 0 && inSheet.right() < sheet->width(), qPrintable(chip->label()));
        }
        QVERIFY2(sheet->explanation().contains(shown), qPrintable(sheet->explanation()));
        QVERIFY(!sheet->explanation().contains(QStringLiteral("storage=")));
        typeInto(sheet->imeiField(), QStringLiteral("352766390132374"));
        click(sheet->saveButton());
        QTRY_COMPARE(sheet->added().size(), 1);
        const auto added = m_units->byId(sheet->added().first().unitId);
        QCOMPARE(added->variantLabel, std::optional<QString>(shown));
        // The new piece has a label and the earlier one has none, but they share the key and so
        // must fall into one variant. The advisor check below counts two options in it.
        QCOMPARE(added->variantKey, stored.variantKey); // one group with the earlier piece
        grabTo(&host, QStringLiteral("add-handsets-narrow"));
        closeSheets(&host);

        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->models().size(), 1);
        QCOMPARE(screen->models().first().variants.size(), 1);
        QCOMPARE(screen->models().first().variants.first().label, shown);
        QCOMPARE(screen->models().first().variants.first().options.size(), 2);
    }

    void usedPhonesAskForConditions()
    {
        // The source "traded_in" makes the sheet treat the phones as used, and used phones differ
        // from each other.
        product("used", "iPhone 11", 150000, 200000, QVariantMap{{"source", "traded_in"}});
        QWidget host;
        host.resize(700, 1200);
        host.show();
        auto *sheet = new AddHandsetsSheet(&host, {stock(), categories(), unitRows(), m_units, {}},
                                           QStringLiteral("used"), store(), QStringLiteral("iPhone 11"));
        sheet->open(&host);
        QVERIFY(sheetOpen(sheet));
        // Screen, back and battery are marked as differing from the start, in this order. The
        // price is left for the owner to choose.
        QCOMPARE(sheet->varyingKeys(), (QStringList{QStringLiteral("cond_screen"), QStringLiteral("cond_back"),
                                                    QStringLiteral("battery_health")}));
        QVERIFY(sheet->chip(QStringLiteral("cond_screen"))->isSelected());
        QVERIFY(!sheet->chip(ProductUnit::kPriceMarker)->isSelected());
        QVERIFY(sheet->explanation().startsWith(QStringLiteral("Used phones differ")));
        closeSheets(&host);
    }

    // ---- the units panel ----------------------------------------------------------------------

    void unitsPanel_data()
    {
        // The price text is a single amount when there is nothing to span, 0 without stock, and a
        // range from lowest to highest when the variants differ.
        QTest::addColumn<QList<qint64>>("prices");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("price");
        QTest::newRow("tracking, none in stock")
            << QList<qint64>{} << QStringLiteral("0 in stock") << QStringLiteral("0 FCFA");
        QTest::newRow("two variants of one price each") << QList<qint64>{120000, 150000} << QStringLiteral("2 in stock")
                                                        << QStringLiteral("120,000 FCFA – 150,000 FCFA");
    }
    void unitsPanel()
    {
        QFETCH(QList<qint64>, prices);
        QFETCH(QString, count);
        QFETCH(QString, price);
        product("a14", "Samsung A14", 50000, 90000);
        QStringList storages{QStringLiteral("64"), QStringLiteral("128")};
        // Each piece gets its own storage and so its own variant. The list holds two storages, so
        // a row can have at most two prices. The index completes the IMEI to 15 digits.
        for (int i = 0; i < prices.size(); ++i)
            unit("a14", QStringLiteral("35276639013237%1").arg(i), prices[i], {{"storage", storages[i]}});
        ProductUnitsPanel panel({m_units, m_attributes, m_templates}, QStringLiteral("a14"), store());
        panel.resize(600, 600);
        panel.show();
        QVERIFY(panel.isLoaded());
        QVERIFY(panel.tracksUnits());
        QCOMPARE(panel.countText(), count);
        QCOMPARE(panel.priceText(), price);
        QVERIFY(panel.addHandsetsButton());
        QCOMPARE(panel.groups().size(), prices.size());
    }

    void unitsPanelConditions()
    {
        // Neither piece has a storage, so both fall into the one variant that is titled
        // "Standard", with two conditions inside it.
        product("a14", "Samsung A14", 50000, 90000);
        const ProductUnit mint = unit("a14", "352766390132374", 90000, {{"cond_screen", "perfect"}});
        const ProductUnit cracked = unit("a14", "352766390135555", 90000, {{"cond_back", "cracked"}});
        ProductUnitsPanel panel({m_units, m_attributes, m_templates}, QStringLiteral("a14"), store());
        panel.resize(600, 600);
        panel.show();
        QVERIFY(panel.showsConditionsChip());
        QCOMPARE(panel.conditionText(mint.id), QStringLiteral("Mint")); // a single variant opens by itself
        QCOMPARE(panel.conditionText(cracked.id), QStringLiteral("Cracked, tested working"));
        QCOMPARE(panel.sheetTitle(), QStringLiteral("Standard"));
        // The panel is made as tall as its content, so the picture shows the rows that 600 pixels
        // could cut off.
        panel.resize(600, panel.sizeHint().height());
        grabTo(&panel, QStringLiteral("units-panel"));
    }

    // The tiles are rows of one list: a product with thousands of pieces adds rows, not
    // widgets. A tap (or Enter) on a piece hands it over; a tap on a variant's head closes its
    // tile and another opens it again.
    void aLongUnitsPanelAddsNoWidgets()
    {
        // Starts with one piece, so the widgets can be counted while the panel already shows what
        // it needs for a filled list.
        shelveHandsets(1, 1);
        ProductUnitsPanel panel({m_units, m_attributes, m_templates}, QStringLiteral("model-0"), store());
        QList<ProductUnit> tapped;
        panel.setOnUnitTap([&tapped](const ProductUnit &unit) { tapped.append(unit); });
        panel.resize(600, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(cardRowCount(panel.list()), 2); // the variant's head and its piece
        QVERIFY(waitAtRest(&panel));
        // The baseline. It is taken at rest, because widgets that exist only during an entrance
        // would change the count.
        const qsizetype widgets = panel.findChildren<QWidget *>().size();

        constexpr int kMany = 2000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_env->db->transaction([&] {
            // Starts at 1 because one piece is already there, which makes 2000 in all. The prices
            // rise by one with each piece, so the range on the head runs from 120000 to 121999.
            for (int n = 1; n < kMany; ++n)
                RawSql(*m_env->db)
                    .insertMap(QStringLiteral("product_units"),
                               {{"id", QStringLiteral("more-%1").arg(n, 4, 10, QLatin1Char('0'))},
                                {"product_id", QStringLiteral("model-0")},
                                {"store_id", store()},
                                {"imei", QStringLiteral("36%1").arg(n, 13, 10, QLatin1Char('0'))},
                                {"variant_label", QStringLiteral("128 GB")},
                                {"cost_price", 90000},
                                {"selling_price", 120000 + n},
                                {"attributes_json", QStringLiteral(R"({"storage":"128"})")},
                                {"status", "in_stock"},
                                {"sync_status", "synced"},
                                {"created_at", now - n},
                                {"updated_at", now - n}});
        });
        // The rows went straight into the table, so the panel is told to read them.
        panel.reload();
        // One row per piece and one for the variant's head. The widget count below must equal the
        // baseline.
        QCOMPARE(cardRowCount(panel.list()), kMany + 1);
        QVERIFY(waitAtRest(&panel));
        QCOMPARE(panel.findChildren<QWidget *>().size(), widgets);
        QCOMPARE(panel.countText(), QStringLiteral("2000 in stock"));
        const QList<QStringList> texts = cardRowTexts(panel.list());
        QCOMPARE(texts.first(), (QStringList{panel.groups().first().label,
                                             QStringLiteral("2000 in stock  \u00B7  ") + kivoMoney(120000) +
                                                 QStringLiteral(" \u2013 ") + kivoMoney(120000 + kMany - 1)}));
        QCOMPARE(texts.last().size(), 3); // condition, IMEI, price

        // A click on the last piece hands that piece over.
        const QString lastId = panel.groups().first().units.last().id;
        const int last = panel.unitRow(lastId);
        // The head is row 0, so the last of 2000 pieces is row 2000.
        QCOMPARE(last, kMany);
        clickCardRow(panel.list(), last);
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().id, lastId);
        // Enter on the current piece does the same.
        panel.list()->setFocus();
        // Row 1 is the first piece, just below the head.
        panel.list()->setCurrentIndex(panel.list()->model()->index(1, 0));
        QTest::keyClick(panel.list(), Qt::Key_Return);
        QCOMPARE(tapped.size(), 2);
        QCOMPARE(tapped.last().id, panel.groups().first().units.first().id);
        // The head closes the tile, and opens it again.
        clickCardRow(panel.list(), panel.variantRow(panel.groups().first().key));
        QCOMPARE(cardRowCount(panel.list()), 1);
        // A piece in a closed tile has no row, which is reported as -1.
        QCOMPARE(panel.unitRow(lastId), -1);
        clickCardRow(panel.list(), 0);
        QCOMPARE(cardRowCount(panel.list()), kMany + 1);
        // The two clicks on the head opened and closed the tile and may not count as taps on a
        // piece.
        QCOMPARE(tapped.size(), 2);
    }

    // A phone taken in second-hand had its condition checked on the phone form: the advisor and
    // the units panel read it with that form even when its product has no category, instead of
    // saying "Condition not stated". New stock without a category still states none.
    void aTradedInPhoneShowsItsStoredCondition()
    {
        // std::nullopt leaves the product without a category, so its own template cannot explain
        // the conditions.
        product("used", "Trade-in", 30000, 60000, std::nullopt);
        // Like unit(), but it lets the test say how the phone was acquired, which is the point
        // here.
        auto take = [&](const QString &imei, UnitAcquisition how, const QVariantMap &attributes) {
            ProductUnitRepository::Intake in;
            in.acquisition = how;
            in.attributes = attributes;
            in.imei = imei;
            in.costPrice = 30000;
            in.sellingPrice = 60000;
            in.productId = QStringLiteral("used");
            in.storeId = store();
            in.storeName = QStringLiteral("Test store");
            in.deferSync = true;
            return m_units->intake(in);
        };
        const ProductUnit traded = take(QStringLiteral("352766390132374"), UnitAcquisition::tradedIn,
                                        ProductUnitRepository::usedDeviceAttributes({{"cond_back", "cracked"}}));
        // Given its raw attributes, without usedDeviceAttributes. The way it was acquired is
        // enough for the phone form to be used.
        const ProductUnit swapped =
            take(QStringLiteral("352766390135555"), UnitAcquisition::swappedIn, {{"cond_screen", "scratched"}});
        // The same attributes as the swapped phone; just the acquisition differs. For new stock
        // without a category the condition stays unstated.
        const ProductUnit fresh =
            take(QStringLiteral("359999990000001"), UnitAcquisition::newStock, {{"cond_screen", "scratched"}});
        ProductUnitsPanel panel({m_units, m_attributes, m_templates}, QStringLiteral("used"), store());
        panel.resize(600, 800);
        panel.show();
        QVERIFY(panel.isLoaded());
        QCOMPARE(panel.conditionText(traded.id), QStringLiteral("Cracked, tested working"));
        QCOMPARE(panel.conditionText(swapped.id), QStringLiteral("Scratched"));
        QCOMPARE(panel.conditionText(fresh.id), QStringLiteral("Condition not stated"));

        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->models().size(), 1);
        QStringList conditions;
        for (const VariantAvailability &v : screen->models().first().variants)
            for (const StockOption &o : v.options)
                conditions << DeviceStrings(AppLocalizations::english()).condition(o.condition);
        // The order of variants and options is not what is tested, so the texts are sorted before
        // they are compared.
        conditions.sort();
        QCOMPARE(conditions, (QStringList{"Condition not stated", "Cracked, tested working", "Scratched"}));
    }

    // ---- the device lookup --------------------------------------------------------------------

    void lookup()
    {
        // Three handsets with passports. Two are sold and one is blocked, so each way of searching
        // has something to find and something to leave out.
        product("a14", "Samsung A14", 50000, 90000);
        unit("a14", "352766390132374", 90000);
        unit("a14", "352766390135555", 90000);
        unit("a14", "359999990000001", 90000);
        const QDateTime now = QDateTime::currentDateTime();
        // The phone number and the sale id have the same digits. This passport therefore matches
        // one search both as a phone number and as a receipt, which shows whether it is listed
        // twice. The next one matches by its sale id alone.
        m_passports->recordSale({QStringLiteral("Awa"), QStringLiteral("699 11 22 33"),
                                 QStringLiteral("352766390132374"), now, QStringLiteral("699112233"), store(),
                                 QStringLiteral("Test store")});
        m_passports->recordSale({QStringLiteral("Bob"), QStringLiteral("650000000"), QStringLiteral("352766390135555"),
                                 now, QStringLiteral("699112233"), store(), QStringLiteral("Test store")});
        m_passports->setStatus(QStringLiteral("359999990000001"), now, PassportStatus::blocked, store(),
                               QStringLiteral("Test store"));
        const QString own = store();
        PassportLookupScreen screen({m_passports, [own] { return own; }});
        screen.resize(640, 1200);
        screen.show();
        // An IMEI typed with spaces finds its passport alone.
        typeInto(screen.queryField(), QStringLiteral("35 2766 3901 3237 4"));
        click(screen.searchButton());
        QCOMPARE(screen.results().size(), 1);
        QCOMPARE(screen.results().first().imei, QStringLiteral("352766390132374"));
        // A phone number, then the same text as a receipt number: each passport once.
        typeInto(screen.queryField(), QStringLiteral("699112233"));
        QTest::keyClick(screen.queryField()->lineEdit(), Qt::Key_Return);
        // Two passports, although the first matched in two ways. The match by phone number comes
        // before the one by receipt.
        QCOMPARE(screen.results().size(), 2);
        QCOMPARE(screen.results().at(0).imei, QStringLiteral("352766390132374"));
        QCOMPARE(screen.results().at(1).imei, QStringLiteral("352766390135555"));
        // The name and the phone number show because these passports belong to the store the
        // screen was given as its own. The number is shown as it was typed at the sale, with its
        // spaces.
        QVERIFY(cardRowTexts(screen.list()).first().contains(QStringLiteral("Current owner")));
        QVERIFY(cardRowTexts(screen.list()).first().contains(QStringLiteral("Awa  ·  699 11 22 33")));
        // A blocked device carries the banner.
        typeInto(screen.queryField(), QStringLiteral("359999990000001"));
        click(screen.searchButton());
        QCOMPARE(cardRowCount(screen.list()), 1);
        // The banner is the first text of the card, ahead of the model and the status.
        QVERIFY(cardRowTexts(screen.list()).first().first().startsWith(QStringLiteral("This device is blocked.")));
        // A receipt's printed reference (the sale id's last 12 characters) finds its sale.
        unit("a14", "352766390139999", 90000);
        // The printed reference is the end of this id, twelve characters long, and the search
        // below types just that part. No customer is named, so neither name nor phone can be what
        // matches.
        m_passports->recordSale({std::nullopt, std::nullopt, QStringLiteral("352766390139999"), now,
                                 QStringLiteral("sale-2026-abcdefabcdef"), store(), QStringLiteral("Test store")});
        typeInto(screen.queryField(), QStringLiteral("abcdefabcdef"));
        click(screen.searchButton());
        QCOMPARE(screen.results().size(), 1);
        QCOMPARE(screen.results().first().imei, QStringLiteral("352766390139999"));
        // Another shop's passport shows no owner details.
        DevicePassport other;
        // Saved directly, as if it came from another shop. The device is found by its IMEI, but
        // neither the name nor the phone may appear in a text of the card, not even as part of
        // one.
        other.imei = QStringLiteral("358888880000001");
        other.storeId = QStringLiteral("another-store");
        other.ownerName = QStringLiteral("Zed");
        other.ownerPhone = QStringLiteral("677000000");
        m_passports->save(other);
        typeInto(screen.queryField(), QStringLiteral("358888880000001"));
        click(screen.searchButton());
        QCOMPARE(cardRowCount(screen.list()), 1);
        const QStringList otherShop = cardRowTexts(screen.list()).first();
        QVERIFY(!otherShop.contains(QStringLiteral("Current owner")));
        QVERIFY(!holds(otherShop, QStringLiteral("Zed")));
        QVERIFY(!holds(otherShop, QStringLiteral("677000000")));
        // Nothing found: no card is left.
        typeInto(screen.queryField(), QStringLiteral("nothing"));
        click(screen.searchButton());
        QVERIFY(screen.showsNotFound());
        // The card of the search before must go too, not only the message appear.
        QCOMPARE(cardRowCount(screen.list()), 0);
    }

    // The passports found are cards of one list: a search that finds many (a phone finds its
    // newest 50) adds rows, not widgets.
    void aLongLookupAddsNoWidgets()
    {
        const QString phone = QStringLiteral("699112233");
        // Makes passports that share a phone number and differ in their IMEI. They are in the
        // environment's store, which the screen treats as its own.
        const auto passport = [&](int n) {
            DevicePassport p = fullPassport(3, PassportStatus::active);
            p.imei = QStringLiteral("35%1").arg(n, 13, 10, QLatin1Char('0'));
            p.ownerPhone = phone;
            p.storeId = store();
            return p;
        };
        m_passports->save(passport(0));
        PassportLookupScreen screen({m_passports, [own = store()] { return own; }});
        screen.resize(640, 1200);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        typeInto(screen.queryField(), phone);
        click(screen.searchButton());
        QCOMPARE(cardRowCount(screen.list()), 1);
        QVERIFY(waitAtRest(&screen));
        // Counted with one card showing and at rest. The same number is expected with fifty.
        const qsizetype widgets = screen.findChildren<QWidget *>().size();

        constexpr int kMany = 200;
        constexpr int kFound = 50;
        // 199 more passports, 200 with the first. One transaction spares a commit for each.
        m_env->db->transaction([&] {
            for (int n = 1; n < kMany; ++n)
                m_passports->save(passport(n));
        });
        click(screen.searchButton());
        // The phone search is limited to 50 passports, so the other 150 must not appear.
        QCOMPARE(screen.results().size(), kFound);
        QCOMPARE(cardRowCount(screen.list()), kFound);
        QVERIFY(waitAtRest(&screen));
        QCOMPARE(screen.findChildren<QWidget *>().size(), widgets);
        QVERIFY(!screen.showsNotFound());
        const QList<QStringList> texts = cardRowTexts(screen.list());
        QVERIFY(texts.first().contains(QStringLiteral("Warranty valid, 3 days left")));
        // Each passport once, each card with its own IMEI.
        QSet<QString> imeis;
        // On a card the IMEI follows the status text, so it is found one place after "With
        // customer". If fewer than 50 different ones come out, a card was repeated.
        for (const QStringList &row : texts)
            imeis.insert(row.at(row.indexOf(QStringLiteral("With customer")) + 1));
        QCOMPARE(imeis.size(), kFound);
        QVERIFY(imeis.contains(screen.results().last().imei));
        // The page holds every card: the list's holder is as tall as the list.
        QVERIFY(screen.list()->height() > kFound * 100);
        QTRY_VERIFY2(screen.list()->parentWidget()->height() > screen.list()->geometry().bottom(),
                     qPrintable(QStringLiteral("%1 in %2")
                                    .arg(screen.list()->geometry().bottom())
                                    .arg(screen.list()->parentWidget()->height())));
    }

    // A handset's passport is headed with this handset's variant, whatever its IMEI's passport
    // named before (an earlier intake, a copy pulled from the server), and says which store
    // sold it; a blank store name is no "Sold by" row.
    void aPassportNamesItsOwnHandsetAndItsSeller_data()
    {
        QTest::addColumn<bool>("sealed");     // taken in with no label of its own, its values only
        QTest::addColumn<QString>("seller");  // the selling store's name as the sale gives it
        QTest::addColumn<QString>("variant"); // the card's heading under the model
        QTest::addColumn<QString>("soldBy");  // empty: no "Sold by" row
        // A label given at intake is shown as it stands. Without one, the heading is put together
        // from the stored values, which gives "128" without the unit.
        QTest::newRow("labelled handset") << false << "Test store"
                                          << "128 GB \u00B7 Black"
                                          << "Test store";
        QTest::newRow("sealed handset") << true << "Test store"
                                        << "128 \u00B7 Black"
                                        << "Test store";
        QTest::newRow("no store name") << false << ""
                                       << "128 GB \u00B7 Black"
                                       << "";
    }
    void aPassportNamesItsOwnHandsetAndItsSeller()
    {
        QFETCH(bool, sealed);
        QFETCH(QString, seller);
        QFETCH(QString, variant);
        QFETCH(QString, soldBy);
        product("a15", "Galaxy A15", 60000, 90000);
        const QString blue = QStringLiteral("352766390132374");
        const QString black = QStringLiteral("352766390135555");
        unit("a15", blue, 90000, {{"storage", "128"}, {"color", "Blue"}});
        // The black one's IMEI already had a passport naming the blue variant.
        DevicePassport earlier = *m_passports->byImei(blue);
        earlier.imei = black;
        earlier.unitId.reset();
        earlier.variantLabel = QStringLiteral("128 GB \u00B7 Blue");
        m_passports->save(earlier);
        ProductUnitRepository::Intake in;
        in.attributes = {{"storage", "128"}, {"color", "Black"}, {"imei", black}};
        in.costPrice = 60000;
        in.imei = black;
        in.productId = QStringLiteral("a15");
        in.sellingPrice = 92000;
        in.storeId = store();
        in.storeName = QStringLiteral("Test store");
        if (!sealed)
            in.variantLabel = QStringLiteral("128 GB \u00B7 Black");
        in.deferSync = true;
        const ProductUnit piece = m_units->intake(in);
        // A copy pulled from the server names the blue one again.
        DevicePassport pulled = *m_passports->byImei(black);
        // Puts the wrong variant back after the intake, so that the sale has to set it right
        // again.
        pulled.variantLabel = QStringLiteral("128 GB \u00B7 Blue");
        m_passports->save(pulled);
        // Selling the unit updates its passport from the unit itself. That is the step which must
        // restore the variant and note the seller.
        m_units->recordSale(QStringLiteral("Awa"), QStringLiteral("sale-1"), store(), seller, piece.id,
                            QStringLiteral("699112233"));

        PassportLookupScreen screen({m_passports, [own = store()] { return own; }});
        screen.resize(640, 1200);
        screen.show();
        typeInto(screen.queryField(), black);
        click(screen.searchButton());
        QCOMPARE(cardRowCount(screen.list()), 1);
        // Tied to the piece now in stock, not to what the earlier passport said.
        QCOMPARE(screen.results().first().unitId, std::optional<QString>(piece.id));
        const QStringList texts = cardRowTexts(screen.list()).first();
        // The model, then its variant.
        QCOMPARE(texts.at(1), variant);
        const qsizetype soldByRow = texts.indexOf(QStringLiteral("Sold by"));
        // The row exists exactly when a seller is expected. A blank store name must give no row at
        // all, rather than a row without a value.
        QCOMPARE(soldByRow >= 0, !soldBy.isEmpty());
        if (soldByRow >= 0)
            QCOMPARE(texts.at(soldByRow + 1), soldBy);
        QCOMPARE(screen.results().first().ownerPhone, std::optional<QString>(QStringLiteral("699112233")));
        // The blue handset's passport keeps its own.
        QCOMPARE(m_passports->byImei(blue)->variantLabel, std::optional<QString>(QStringLiteral("128")));
    }

    // ---- stale stock ------------------------------------------------------------------------------

    void staleStock()
    {
        // Four handsets on either side of the two limits that matter: 60 days to be listed and 120
        // days for the stronger colour.
        product("a14", "Samsung A14", 50000, 100000);
        const ProductUnit d59 = unit("a14", "352766390100059", 100000, {{"storage", "59"}}, 59);
        const ProductUnit d60 = unit("a14", "352766390100060", 100000, {{"storage", "60"}}, 60);
        const ProductUnit d119 = unit("a14", "352766390100119", 100000, {{"storage", "119"}}, 119);
        const ProductUnit d120 = unit("a14", "352766390100120", 100000, {{"storage", "120"}}, 120);
        StaleStockScreen screen({m_units, sessionFollowing(*m_stores), {}});
        screen.resize(640, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.threshold(), 60);
        QStringList listed;
        for (const auto &e : screen.entries())
            listed << e.unit.id;
        QCOMPARE(listed, (QStringList{d120.id, d119.id, d60.id})); // oldest first; 59 days is not listed
        // At 119 days the card is still in the warning colour; from 120 days it is in the failure
        // colour.
        QCOMPARE(screen.cardColour(d119.id), QColor::fromRgba(KivoColors::warning));
        QCOMPARE(screen.cardColour(d120.id), QColor::fromRgba(KivoColors::failure));
        // Three listed handsets at 100000 each. The one of 59 days is not part of the sum.
        QCOMPARE(screen.tiedUp(), qint64(300000));
        QCOMPARE(screen.tiedUpCountText(), QStringLiteral("3 available"));
        grabTo(&screen, QStringLiteral("stale-stock"));
        // Keeping a price only hides the card.
        click(screen.keepButton(d119.id));
        // The kept handset leaves the list and the sum, which falls from 300000 to 200000. Nothing
        // is stored about it, as the new load below shows.
        QCOMPARE(screen.entries().size(), 2);
        QCOMPARE(screen.tiedUp(), qint64(200000));
        // Dropping a price writes the unit and queues its upload.
        RawSql(*m_env->db).execute(QStringLiteral("DELETE FROM sync_queue"));
        click(screen.dropButton(d60.id));
        // The suggested cut at 60 days takes 5 percent off: 100000 becomes 95000.
        QCOMPARE(m_units->byId(d60.id)->sellingPrice, qint64(95000));
        const auto queued = RawSql(*m_env->db)
                                .selectOne(QStringLiteral("SELECT * FROM sync_queue WHERE id = ?"),
                                           {QStringLiteral("product_unit_") + d60.id});
        QVERIFY(queued);
        QCOMPARE(queued->value("operation").toString(), QStringLiteral("update"));
        // A new load shows the kept one again.
        click(screen.thresholdChip(90));
        QCOMPARE(screen.threshold(), 90);
        QCOMPARE(screen.entries().size(), 2); // 119 and 120 days
        click(screen.thresholdChip(30));
        QVERIFY(!screen.showsEmptyState());
    }

    // A shop with 10,000 handsets in stock: every one of them counts, so the oldest phone, the
    // very one that sat too long, leads stale stock and is found by the stock advisor. The
    // screens build their first page of cards and the next as the list is scrolled.
    void tenThousandHandsetsAreAllSeen()
    {
        // The old phone has a model of its own, so the advisor can be asked for it by name and by
        // IMEI among ten thousand others.
        product("old", "Nokia 3310", 20000, 60000);
        product("a52", "Galaxy A52", 90000, 120000);
        const qint64 day = 24LL * 3600 * 1000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString oldImei = QStringLiteral("490154203237518");
        m_env->db->transaction([&] {
            auto insert = [&](const QString &id, const QString &productId, const QString &imei, qint64 price,
                              qint64 cost, qint64 createdAt) {
                RawSql(*m_env->db)
                    .insertMap(QStringLiteral("product_units"),
                               {{"id", id},
                                {"product_id", productId},
                                {"store_id", store()},
                                {"imei", imei},
                                {"variant_label", QStringLiteral("128 GB")},
                                {"cost_price", cost},
                                {"selling_price", price},
                                {"attributes_json", QStringLiteral(R"({"storage":"128","cond_screen":"perfect"})")},
                                {"status", "in_stock"},
                                {"sync_status", "synced"},
                                {"created_at", createdAt},
                                {"updated_at", createdAt}});
            };
            // The one piece far older than the rest: 400 days, where the others reach 90.
            insert(QStringLiteral("oldest"), QStringLiteral("old"), oldImei, 60000, 20000, now - 400 * day);
            // The ages run from 31 to 90 days and repeat every 60 pieces, so each is past the
            // threshold of 30. Taking off i milliseconds as well gives pieces of equal age
            // different times.
            for (int i = 0; i < 10000; ++i)
                insert(QStringLiteral("u%1").arg(i), QStringLiteral("a52"),
                       QStringLiteral("35%1").arg(i, 13, 10, QLatin1Char('0')), 120000, 90000,
                       now - (31 + i % 60) * day - i);
        });

        StaleStockScreen stale({m_units, sessionFollowing(*m_stores), {}});
        stale.resize(640, 1000);
        stale.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stale));
        // Starts the load that the next lines look at without waiting. A wait placed in between
        // would let the rest of the list be built and defeat the checks.
        stale.setThreshold(30);
        // The first page of cards and the figures of them all are there before the event loop
        // turns; only that page's pieces are built by then.
        QCOMPARE(stale.entries().size(), StaleStockScreen::kPage);
        QCOMPARE(stale.entries().first().unit.id, QStringLiteral("oldest"));
        QCOMPARE(stale.entries().first().advice.daysInStock, 400);
        QWidget *oldestCard = stale.card(QStringLiteral("oldest"));
        QVERIFY(oldestCard);
        QCOMPARE(stale.tiedUpCountText(), QStringLiteral("10001 available"));
        // The sum covers the whole stock, though one page of entries exists so far: 60000 for the
        // old phone and 10000 times 120000 for the others. It is computed in 64 bits, as the
        // product is in the billions.
        QCOMPARE(stale.tiedUp(), qint64(60000) + qint64(10000) * 120000);
        QCOMPARE(stale.shownCount(), StaleStockScreen::kPage);
        // Those cards are painted before the whole list is built.
        qsizetype builtAtFirstPaint = -1;
        FirstPaint paint([&] { builtAtFirstPaint = stale.entries().size(); });
        oldestCard->installEventFilter(&paint);
        QTRY_VERIFY(builtAtFirstPaint >= 0);
        oldestCard->removeEventFilter(&paint);
        // The list still had one page when the card was first drawn, so the user saw cards before
        // the remaining entries were built.
        QCOMPARE(builtAtFirstPaint, StaleStockScreen::kPage);
        // The whole list follows under the cards shown, which stay as they are.
        QTRY_COMPARE(stale.entries().size(), 10001);
        // The same widget as before: filling in the rest must not rebuild cards that are already
        // on the screen.
        QCOMPARE(stale.card(QStringLiteral("oldest")), oldestCard);
        QCOMPARE(stale.tiedUpCountText(), QStringLiteral("10001 available"));
        QCOMPARE(stale.tiedUp(), qint64(60000) + qint64(10000) * 120000);
        for (qsizetype i = 1; i < stale.entries().size(); ++i)
            QVERIFY(stale.entries().at(i - 1).advice.daysInStock >= stale.entries().at(i).advice.daysInStock);
        // the cards come a page at a time as the list is scrolled
        const int shown = stale.shownCount();
        // Although 10001 entries are ready, cards exist for a few pages at most.
        QVERIFY(shown < 4 * StaleStockScreen::kPage);
        auto *scroll = stale.findChild<QScrollArea *>(QStringLiteral("staleStockColumn"));
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        // The bar is set to its end on each poll, because new cards make the page taller and move
        // the end further down.
        QTRY_VERIFY((bar->setValue(bar->maximum()), stale.shownCount() >= shown + StaleStockScreen::kPage));

        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->models().size(), 2);
        // Models are ordered by name, so Galaxy comes before Nokia, however old the Nokia's
        // handset is.
        QCOMPARE(screen->models().first().model, QStringLiteral("Galaxy A52"));
        QCOMPARE(screen->models().first().totalUnits(), 10000);
        // The last six digits of the old IMEI. The generated ones are 35, at least nine zeros and
        // up to four digits, so none of them can match.
        typeInto(screen->searchField(), oldImei.right(6));
        QTRY_COMPARE(screen->models().size(), 1);
        QCOMPARE(screen->models().first().model, QStringLiteral("Nokia 3310"));
        QCOMPARE(screen->emptyText(), QString());
    }

    // More handsets in stock than a page of 300: stale stock counts every one of them, the
    // oldest leads and the youngest, last of all, is reached by scrolling down the list.
    void staleStockReachesItsLastHandset()
    {
        // 350 handsets, more than one page of 300, with ages from 380 days down to 31. The
        // returned ids give the order to expect.
        const QStringList oldestFirst = shelveHandsets(35, 10);
        StaleStockScreen stale({m_units, sessionFollowing(*m_stores), {}});
        stale.resize(640, 900);
        stale.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stale));
        stale.setThreshold(30);
        QTRY_COMPARE(stale.entries().size(), 350);
        QCOMPARE(stale.tiedUpCountText(), QStringLiteral("350 available"));
        QCOMPARE(stale.tiedUp(), qint64(350) * 120000);
        QCOMPARE(stale.entries().first().unit.id, oldestFirst.first());
        QCOMPARE(stale.entries().last().unit.id, oldestFirst.last());
        // There are entries for all 350 but cards for fewer, so the last one has to be reached by
        // scrolling.
        QVERIFY(stale.shownCount() < 350);
        auto *scroll = stale.findChild<QScrollArea *>(QStringLiteral("staleStockColumn"));
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        // Scrolls to the end again and again until each entry has its card. The long limit allows
        // for the many pages to be built.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), stale.shownCount() == 350), 60000);
        QWidget *last = stale.card(oldestFirst.last());
        QVERIFY(last);
        // scrolled to the end, the last card is within the view
        QTRY_VERIFY((bar->setValue(bar->maximum()), scroll->viewport()->rect().intersects(QRect(
                                                        last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size()))));
        // The youngest handset has n = 0 in shelveHandsets and so was created 31 days ago.
        QCOMPARE(last->findChild<QLabel *>(QStringLiteral("staleDays"))->text(),
                 QStringLiteral("31 days on the shelf"));
    }

    // The stock advisor lists every model of a shelf holding more than 300 handsets; the last
    // model by name, which holds the oldest of them, is reached by scrolling and lists all
    // its handsets when opened.
    void advisorReachesItsLastModel()
    {
        // The last model by name holds the oldest handsets. Were stock cut off after 300 pieces,
        // either its units would be missing or the total of 350.
        shelveHandsets(35, 10);
        std::unique_ptr<StockAdvisoryScreen> screen(advisor());
        QCOMPARE(screen->models().size(), 35);
        int units = 0;
        for (const ModelAvailability &m : screen->models())
            units += m.totalUnits();
        QCOMPARE(units, 350);
        QCOMPARE(screen->models().last().model, QStringLiteral("Model 34"));
        QVERIFY(screen->shownCount() < 35);
        auto *scroll = screen->findChild<QScrollArea *>(QStringLiteral("stockAdvisoryColumn"));
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        // Cards for models are added as the view nears its end, so the bar is moved again on each
        // poll.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), screen->shownCount() == 35), 30000);
        QCOMPARE(screen->modelCard(34)->findChild<QLabel *>(QStringLiteral("modelCount"))->text(),
                 QStringLiteral("10 available"));
        click(screen->modelHeader(34));
        QTRY_VERIFY(screen->isExpanded(34));
        // The pieces are listed once the model is open, one condition label for each of its ten
        // handsets.
        QTRY_COMPARE(screen->modelCard(34)->findChildren<QLabel *>(QStringLiteral("optionCondition")).size(), 10);
    }

    void staleStockEmpty()
    {
        // No products are added, and the screen has its answer as soon as it is shown, so nothing
        // is waited for.
        StaleStockScreen screen({m_units, sessionFollowing(*m_stores), {}});
        screen.show();
        QVERIFY(screen.showsEmptyState());
        QCOMPARE(screen.emptyText(), QStringLiteral("Phones past 60 days with a suggested price cut appear here."));
    }

    // A database that cannot be read or written is said in red on the stock lists; nothing
    // stays loading.
    void stockListsSayADatabaseFailure_data()
    {
        // The second column says when the table goes missing: before the screen is built, or just
        // ahead of the action named.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("when");
        QTest::newRow("stale stock, loading") << QStringLiteral("stale") << QStringLiteral("load");
        QTest::newRow("stale stock, dropping a price") << QStringLiteral("stale") << QStringLiteral("drop");
        QTest::newRow("advisor, loading") << QStringLiteral("advisor") << QStringLiteral("load");
        QTest::newRow("advisor, searching") << QStringLiteral("advisor") << QStringLiteral("search");
    }
    void stockListsSayADatabaseFailure()
    {
        QFETCH(QString, screen);
        QFETCH(QString, when);
        product("a14", "Samsung A14", 50000, 100000);
        const ProductUnit old = unit("a14", "352766390100120", 100000, {{"storage", "128"}}, 120);
        // Renaming the table makes each later query on it fail, while the rest of the database
        // goes on working. That is a failure of the database without touching its file.
        auto lose = [this] {
            RawSql(*m_env->db).execute(QStringLiteral("ALTER TABLE product_units RENAME TO units_held"));
        };
        if (when == QLatin1String("load"))
            lose();
        // Held as a plain widget, so that the checks at the end serve both screens.
        std::unique_ptr<QWidget> shown;
        if (screen == QLatin1String("stale")) {
            auto *stale = new StaleStockScreen({m_units, sessionFollowing(*m_stores), {}});
            shown.reset(stale);
            stale->resize(640, 1000);
            stale->show();
            QVERIFY(QTest::qWaitForWindowExposed(stale));
            if (when == QLatin1String("drop")) {
                QCOMPARE(stale->entries().size(), 1);
                lose();
                click(stale->dropButton(old.id));
                // The new price could not be stored, so the handset must stay listed as it was.
                QCOMPARE(stale->entries().size(), 1); // the list stays as it was
            }
        } else {
            StockAdvisoryScreen *advice = advisor();
            shown.reset(advice);
            QVERIFY(!advice->isLoading());
            if (when == QLatin1String("search")) {
                QCOMPARE(advice->models().size(), 1);
                lose();
                // Searching reads the stock anew, so a failure can come long after the screen
                // loaded well.
                typeInto(advice->searchField(), QStringLiteral("sam"));
            }
        }
        KivoSnackBarHost *host = KivoSnackBarHost::of(shown.get());
        QTRY_VERIFY(host->current());
        QCOMPARE(host->current()->message(), QStringLiteral("Something went wrong.\nPlease try again."));
        QCOMPARE(host->current()->background(), QColor::fromRgba(KivoColors::failure));
        // A load that failed must also end, so the loading sign may not stay beside the message.
        QTRY_VERIFY(!shown->findChild<KivoLoading *>());
    }

    // ---- the valuation breakdown ---------------------------------------------------------------

    void valuationCard()
    {
        const CategoryTemplate &phones = *builtInCategoryById(kPhones);
        // A scratched screen takes 6 percent off 150000, which is 141000, and the card shows the
        // rounded 140,000. The activation lock is listed as a factor but takes nothing off, so its
        // percentage is empty.
        const Valuation priced = ValuationEngine().priceUnit(
            QVariantMap{{"cond_screen", "scratched"}, {"activation_lock", "locked"}}, 150000, phones);
        QWidget host;
        host.resize(480, 400);
        // Owned by the host. The amount is counted up on the screen, so the test waits for the
        // final text instead of reading it at once.
        auto *card = new ValuationBreakdownCard(priced, QStringLiteral("You offer"),
                                                QColor::fromRgba(KivoColors::accent), &host);
        card->resize(460, 380);
        host.show();
        QTRY_COMPARE(card->amountText(), QStringLiteral("140,000 FCFA")); // counts up to the amount
        QCOMPARE(card->factorPercents().first(), QStringLiteral("-6%"));
        QCOMPARE(card->factorLabels().first(), QStringLiteral("Screen: Scratched"));
        QCOMPARE(card->factorPercents().size(), 2);
        QCOMPARE(card->factorPercents().last(), QString()); // a lock listed without a percentage
        QCOMPARE(card->confidenceText(), QStringLiteral("Confidence: Low, few comparable sales"));
        const Valuation offer =
            ValuationEngine().valueTradeIn(QVariantMap{{"cond_screen", "scratched"}}, 150000, phones);
        // Lives on the stack with the host as its parent. Being declared after the host it is
        // destroyed first and leaves the host's children by itself, so it is not deleted twice.
        ValuationBreakdownCard tradeIn(offer, QStringLiteral("What you pay"), QColor::fromRgba(KivoColors::success),
                                       &host);
        // A trade-in takes the shop's part off as the last factor: 141000 less 25 percent is
        // 105750, shown rounded as 105,000.
        QCOMPARE(tradeIn.factorPercents().last(), QStringLiteral("-25%"));
        QTRY_COMPARE(tradeIn.amountText(), QStringLiteral("105,000 FCFA"));
    }

    // ---- store worth and market prices ------------------------------------------------------

    void storeWorth()
    {
        // Ten pieces bought at 75000 and sold at 100000: revenue 1,000,000 and profit 250,000,
        // which is 25 percent of the revenue and not of the cost.
        seedCatalogProducts(m_env->backend->server(), store(),
                            {QJsonObject{{"id", "tv"},
                                         {"customName", "Television"},
                                         {"costPrice", 75000},
                                         {"sellingPrice", 100000},
                                         {"quantity", 10}}});
        KivoCurrency::setCurrentCodeProvider([] { return std::optional<QString>(QStringLiteral("EUR")); });
        // Runs however the test ends, also when a failed check returns early, so that later tests
        // have their money in the default currency again.
        const auto restore = qScopeGuard([] { KivoCurrency::setCurrentCodeProvider({}); });
        StoreValuationScreen screen({m_env->api, sessionFollowing(*m_stores)});
        screen.resize(640, 1000);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 10000);
        QVERIFY2(!screen.errorText(), qPrintable(screen.errorText().value_or(QString())));
        // Written in the store's money.
        QCOMPARE(screen.shownText(QStringLiteral("revenueValue")), QString::fromUtf8("1,000,000.00 €"));
        QVERIFY2(screen.shownText(QStringLiteral("profitValue")).endsWith(QStringLiteral(" (25.0%)")),
                 qPrintable(screen.shownText(QStringLiteral("profitValue"))));
        // Counts products, not pieces: one product with ten pieces is 1.
        QCOMPARE(screen.shownText(QStringLiteral("inStockCount")), QStringLiteral("1"));
        // A product's line writes its price in the store's currency (a euro store here).
        QStringList lines;
        // The lines have no name to be found by, so they are picked out by "/unit", which the
        // price in each of them ends with.
        for (const QLabel *label : screen.findChildren<QLabel *>())
            if (label->text().contains(QStringLiteral("/unit")))
                lines << label->text();
        QCOMPARE(lines,
                 QStringList{QStringLiteral("10 units · ") +
                             KivoCurrency::forCode(QStringLiteral("EUR")).format(100000) + QStringLiteral("/unit")});
        // A server error reads as being offline; the retry asks again.
        m_env->backend->failWith(QStringLiteral("/stores/") + store() + QStringLiteral("/valuation"), 500,
                                 R"({"error":"boom"})", "application/json", 1);
        // The reply above is set to fail a single time, so this load meets the error and the retry
        // after it gets the real answer.
        screen.load();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 10000);
        QCOMPARE(screen.errorText().value_or(QString()),
                 QStringLiteral("You're offline. Pull down to retry when connected."));
        click(screen.retryButton());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading() && !screen.errorText(), 10000);
        // The figures are back after the retry, not just the error gone.
        QVERIFY(screen.shownText(QStringLiteral("profitValue")).endsWith(QStringLiteral(" (25.0%)")));
    }

    void marketPricesFilter()
    {
        // A market figure needs three stores or more.
        const QStringList stores{store(), m_env->backend->createSession().storeId,
                                 m_env->backend->createSession().storeId};
        // The ids get the store's id added, so that they differ between stores, while the names
        // stay equal and can be counted as one product.
        for (const QString &each : stores)
            seedCatalogProducts(
                m_env->backend->server(), each,
                {QJsonObject{{"id", "a-" + each}, {"customName", "Samsung A14"}, {"sellingPrice", 90000}},
                 QJsonObject{{"id", "b-" + each}, {"customName", "Rice 5kg"}, {"sellingPrice", 4000}}});
        MarketPricesScreen screen({m_env->api});
        screen.resize(640, 900);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 10000);
        QCOMPARE(screen.shownNames().size(), 2);
        typeInto(screen.searchField(), QStringLiteral("sam"));
        // Read without waiting: the filter works on the prices already loaded and asks the backend
        // nothing.
        QCOMPARE(screen.shownNames(), QStringList{QStringLiteral("Samsung A14")});
        typeInto(screen.searchField(), QStringLiteral("zzz"));
        QVERIFY(screen.showsEmptyState());
        typeInto(screen.searchField(), QString());
        // Clearing the search brings the full list back.
        QCOMPARE(screen.shownNames().size(), 2);
    }

    // ---- the texts of these screens in each language ------------------------------------------

    // Each screen read in English and in French: the texts it must show in each (counts through
    // the plural rule), and no English text left in the French one (`data` are the fixture's
    // own words and the money's currency, shown alike in both).
    void screensReadInTheirLanguage_data()
    {
        // `count` goes to buildInto, as the days of warranty or the number of sales, and is 0
        // where a case has no use for it. Expected texts are parts of what is shown, so a row need
        // not repeat a whole card.
        QTest::addColumn<int>("which");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QStringList>("english");
        QTest::addColumn<QStringList>("french");
        QTest::addColumn<QStringList>("data");
        // The card writes its days in the medium style of the language shown.
        const QDate saleDate = QDateTime::currentDateTime().addDays(-2).date();
        const QString saleDayEn = mediumDate(saleDate, false);
        const QString saleDayFr = mediumDate(saleDate, true);
        // Words of the passport fixture. They look the same in both languages and are not to be
        // taken for text that was left untranslated.
        const QStringList card{"Samsung A14", "Test store", "Awa", "Receipt 77"};
        QTest::newRow("passport, one day of warranty") << int(Shown::passport) << qint64(1)
                                                       << QStringList{saleDayEn,
                                                                      "Warranty valid, 1 day left",
                                                                      "Kivo network warranty",
                                                                      "No Kivo history",
                                                                      "Sold by",
                                                                      "Sold on",
                                                                      "Current owner",
                                                                      "HISTORY",
                                                                      "With customer",
                                                                      "External receipt"}
                                                       << QStringList{saleDayFr,
                                                                      "Garantie valide, 1 jour restant",
                                                                      "Garantie réseau Kivo",
                                                                      "Aucun historique Kivo",
                                                                      "Vendu par",
                                                                      "Vendu le",
                                                                      "Propriétaire actuel",
                                                                      "HISTORIQUE",
                                                                      "Chez le client",
                                                                      "Reçu externe"}
                                                       << card;
        QTest::newRow("passport, three days of warranty")
            << int(Shown::passport) << qint64(3) << QStringList{"Warranty valid, 3 days left"}
            << QStringList{"Garantie valide, 3 jours restants"} << card;
        // Zero is where the languages part: English says "0 days" and French "0 jour", in the
        // singular. A rule shared by both would get one of them wrong.
        QTest::newRow("blocked passport")
            << int(Shown::blockedPassport) << qint64(0)
            << QStringList{"This device is blocked.", "Blocked", "Warranty valid, 0 days left"}
            << QStringList{"Cet appareil est bloqué.", "Bloqué", "Garantie valide, 0 jour restant"} << card;
        // Each event in words, its notes written by the application in the language shown; a
        // kind of event the application does not know still reads in the language shown.
        const QString dayEn = mediumDate(historyDay(), false);
        const QString dayFr = mediumDate(historyDay(), true);
        // Some texts end with a line break. An event without a store has nothing after its name,
        // so the break shows that the line stops there, and it keeps "Sold" from being found in
        // "Sold by". Events with a note are checked by the line below their name, the day followed
        // by the note.
        QTest::newRow("passport history") << int(Shown::passportHistory) << qint64(0)
                                          << QStringList{"Taken into stock  ·  Test store",
                                                         dayEn + "  ·  Off-network intake, receipt unverified",
                                                         "Sold\n",
                                                         "Removed from stock",
                                                         dayEn + "  ·  Removed during intake",
                                                         "Swapped\n",
                                                         dayEn + "  ·  Swapped in against 490154203237518",
                                                         "Back in stock",
                                                         "With customer\n",
                                                         "Resold\n",
                                                         "Blocked\n",
                                                         "Other event"}
                                          << QStringList{"Entré en stock  ·  Test store",
                                                         dayFr + "  ·  Entrée hors réseau, reçu non vérifié",
                                                         "Vendu\n",
                                                         "Retiré du stock",
                                                         dayFr + "  ·  Retiré pendant l'entrée en stock",
                                                         "Échangé\n",
                                                         dayFr + "  ·  Échangé contre 490154203237518",
                                                         "De retour en stock",
                                                         "Chez le client\n",
                                                         "Revendu\n",
                                                         "Bloqué\n",
                                                         "Autre événement"}
                                          << card;
        // The piece that buildInto has added brings in the "1 added" count and the list of this
        // session, which an untouched sheet would not show.
        QTest::newRow("add handsets")
            << int(Shown::addHandsets) << qint64(0)
            << QStringList{"Add handsets",
                           "1 added",
                           "These are sealed, so everything but the IMEI is copied from Samsung A14.",
                           "WHAT DIFFERS BETWEEN THEM?",
                           "Pick only what changes from one phone to the next.",
                           "Add and scan next",
                           "ADDED THIS SESSION",
                           "Remove",
                           "Done"}
            << QStringList{"Ajouter des téléphones",
                           "1 ajouté",
                           "Ils sont scellés, donc tout sauf l'IMEI est copié depuis Samsung A14.",
                           "QU'EST-CE QUI CHANGE D'UN À L'AUTRE ?",
                           "Choisissez seulement ce qui change d'un téléphone à l'autre. Le reste est saisi une fois "
                           "et copié.",
                           "Ajouter et scanner le suivant",
                           "AJOUTÉS MAINTENANT",
                           "Retirer",
                           "Terminé"}
            << QStringList{"Samsung A14", "FCFA", "352766390132374"}; // the IMEI field's hint
        // One sale and, in the next row, three, to go through both forms of the plural in each
        // language.
        QTest::newRow("valuation, one sale")
            << int(Shown::valuation) << qint64(1)
            << QStringList{"How this was worked out", "Confidence: Good  Based on 1 in-network sale"}
            << QStringList{"Comment ce montant est calculé", "Fiabilité : Bonne  Basé sur 1 vente du réseau"}
            << QStringList{"FCFA"};
        QTest::newRow("valuation, three sales")
            << int(Shown::valuation) << qint64(3) << QStringList{"Based on 3 in-network sales"}
            << QStringList{"Basé sur 3 ventes du réseau"} << QStringList{"FCFA"};
        QTest::newRow("WhatsApp answer") << int(Shown::answerSheet) << qint64(0)
                                         << QStringList{"Ready to send", "CUSTOMER'S WHATSAPP NUMBER",
                                                        "With country code, e.g. 237690000000", "Open chat",
                                                        "Copy answer"}
                                         << QStringList{"Prêt à envoyer", "NUMÉRO WHATSAPP DU CLIENT",
                                                        "Avec indicatif, ex. 237690000000", "Ouvrir la discussion",
                                                        "Copier la réponse"}
                                         << QStringList{};
        // The separator after "1 unit" and "3 units" ties the number and its noun to a product's
        // line. "T" and "R" are the initials shown for Television and Radio.
        QTest::newRow("store worth") << int(Shown::storeWorth) << qint64(0)
                                     << QStringList{"Store Worth",      "Potential Revenue",
                                                    "Capital Invested", "Profit Potential",
                                                    "In Stock",         "Low Stock",
                                                    "Out of stock",     "Top Products by Value",
                                                    "1 unit · ",        "3 units · "}
                                     << QStringList{"Valeur de la boutique",
                                                    "Revenu potentiel",
                                                    "Capital investi",
                                                    "Bénéfice potentiel",
                                                    "En stock",
                                                    "Stock faible",
                                                    "Rupture de stock",
                                                    "Meilleurs produits par valeur",
                                                    "1 unité · ",
                                                    "3 unités · "}
                                     << QStringList{"Television", "Radio", "T", "R", "FCFA"};
        // "Min" and "Max" are the same in both languages, so they are listed with the fixture's
        // words.
        QTest::newRow("market prices") << int(Shown::marketPrices) << qint64(0)
                                       << QStringList{"Market Prices", "Average", "1 record", "2 records"}
                                       << QStringList{"Prix du marché", "Moyenne", "1 enregistrement",
                                                      "2 enregistrements"}
                                       << QStringList{"Television", "Radio", "Min", "Max", "FCFA"};
        QTest::newRow("lookup, nothing found")
            << int(Shown::lookupNotFound) << qint64(0)
            << QStringList{"Find a device", "Search by IMEI",           "IMEI, phone number or receipt no.",
                           "Search",        "No device found for that", "take it in as a new device"}
            << QStringList{"Trouver un appareil", "Recherchez par IMEI",   "IMEI, numéro de téléphone ou n° de reçu",
                           "Rechercher",          "Aucun appareil trouvé", "enregistrez-le comme nouvel appareil"}
            << QStringList{"nothing"};
    }
    void screensReadInTheirLanguage()
    {
        QFETCH(int, which);
        QFETCH(qint64, count);
        QFETCH(QStringList, english);
        QFETCH(QStringList, french);
        QFETCH(QStringList, data);
        const auto shown = Shown(which);
        // The quantities give each figure something to show: 1 and 3 lead to the singular and the
        // plural, and 0 to a product that is out of stock.
        if (shown == Shown::storeWorth || shown == Shown::marketPrices)
            seedCatalogProducts(m_env->backend->server(), store(),
                                {QJsonObject{{"id", "tv"},
                                             {"customName", "Television"},
                                             {"costPrice", 75000},
                                             {"sellingPrice", 100000},
                                             {"quantity", 1}},
                                 QJsonObject{{"id", "radio1"},
                                             {"customName", "Radio"},
                                             {"costPrice", 5000},
                                             {"sellingPrice", 9000},
                                             {"quantity", 3}},
                                 QJsonObject{{"id", "radio2"},
                                             {"customName", "Radio"},
                                             {"costPrice", 5000},
                                             {"sellingPrice", 11000},
                                             {"quantity", 0}}});
        // The means for simulating a failure is used here with status 200 to hand out a prepared
        // reply. It has to serve two loads, one for each language.
        if (shown == Shown::marketPrices) {
            // The backend tells figures of three stores or more; the screen's counts of one and
            // two records are read from a reply as such a backend words it.
            const auto item = [](const char *name, qint64 price, int records) {
                return QJsonObject{{"name", name}, {"category", ""},     {"average", price},     {"min", price},
                                   {"max", price}, {"suggested", price}, {"sampleSize", records}};
            };
            const QJsonObject reply{
                {"success", true},
                {"data", QJsonObject{{"items", QJsonArray{item("Radio", 10000, 2), item("Television", 100000, 1)}}}}};
            m_env->backend->failWith(QStringLiteral("/market-prices"), 200,
                                     QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        // Both rounds run on the same database and backend, so whatever a case stores in the first
        // round is still there in the second.
        const QStringList inEnglish = shownIn(AppLocalizations::english(), shown, count);
        const QStringList inFrench = shownIn(AppLocalizations::french(), shown, count);
        for (const QString &text : english)
            QVERIFY2(holds(inEnglish, text), qPrintable(text + QStringLiteral(" not in: ") + inEnglish.join(" | ")));
        for (const QString &text : french)
            QVERIFY2(holds(inFrench, text), qPrintable(text + QStringLiteral(" not in: ") + inFrench.join(" | ")));
        // A fixture word is allowed alone, or inside a text when it is longer than an initial.
        auto fromData = [&](const QString &text) {
            // "FCFA" is allowed inside an amount and "Samsung A14" inside a sentence. An initial
            // such as "T" must be the whole text, since a single letter would excuse nearly any
            // English sentence.
            return std::any_of(data.begin(), data.end(),
                               [&](const QString &d) { return text == d || (d.size() > 2 && text.contains(d)); });
        };
        QStringList left;
        // A text that reads the same in both languages and does not come from the fixture is taken
        // as left untranslated. The failure message lists the texts found.
        for (const QString &text : inFrench)
            if (inEnglish.contains(text) && !fromData(text))
                left << text;
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
    }
};

KIVO_TEST_MAIN(TestDeviceStock)
#include "tst_device_stock.moc"
