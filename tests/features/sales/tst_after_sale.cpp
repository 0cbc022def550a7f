// The after-sale screen as a real widget on a real database file: what it shows, the sync
// chip following the sale row, the buttons by role and right, and the receipt it builds and
// hands out (with the lines of a synced sale fetched back from the server when missing).
#include "app/screens/app_navigator.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/network/api_client.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/device_preferences.h"
#include "core/storage/hive_cache.h"
#include "core/storage/secure_storage_service.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "features/pos/services/pdf_share.h"
#include "features/pos/services/store_logo.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/presentation/screens/sale_completed_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/recording_output.h"
#include "support/route_table.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include "core/utils/currency.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// No confetti piece is left on `screen`: the layer it falls on paints nothing.
bool confettiGone(QWidget *screen)
{
    // A screen with no such layer counts as clear, so callers need not know whether the layer is
    // still there once the pieces have fallen.
    auto *layer = screen->findChild<QWidget *>(QStringLiteral("confetti"));
    if (!layer)
        return true;
    // The layer is rendered by itself, so the screen behind it cannot add pixels. One pixel with
    // any alpha at all is enough to say a piece is left, and the scan stops there; only an empty
    // picture is read to its end.
    const QImage picture = layer->grab().toImage();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) != 0)
                return false;
    return true;
}

// The one store id that the store model, the recorded sales and the saved tax setting share. The
// expected request line further down spells it out as "storeId=store-1", so the two must change
// together.
const QString kStore = QStringLiteral("store-1");

// Storage that keeps nothing: reads are answered from code, and writes and deletions are dropped,
// so a value written here is never seen by a later read.
class NoSecrets : public SecureStorageService {
public:
    NoSecrets() : SecureStorageService(QStringLiteral("kivo-after-sale-test")) {}
    // Signed in: the client only needs a token to send.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The access token is the only key with a value; any other key reads as absent.
        if (key == SecureStorageService::accessTokenKey)
            co_return QStringLiteral("test-token");
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> deleteKey(QString) override { co_return; }
    QCoro::Task<> clearAll() override { co_return; }
};

// Answers every request with one JSON body and keeps the request lines.
class JsonServer : public QObject {
public:
    // The body and the status are read when a request arrives, not when the server is made, so a
    // test can set them after construction as long as it does so before the call.
    QByteArray body;
    int status = 200;
    // Request lines in order of arrival, as in "GET /api/v1/sales/srv-9?storeId=store-1 HTTP/1.1".
    // An empty list proves that no request came in.
    QStringList requests;

    JsonServer()
    {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        // baseUrl() reads the chosen port back, which works only because listening starts in the
        // constructor.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A request may arrive in pieces over several readyRead signals. The buffer is
                // shared with the handler so that it outlives this block, and each connection has
                // its own.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // The blank line ends the headers; until it has come there is nothing to
                    // answer. Content sent after the headers is not looked at.
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    requests.append(QString::fromLatin1(buffer->left(buffer->indexOf("\r\n"))));
                    // Content-Length counts the bytes of the body, so text outside ASCII is still
                    // measured correctly. The reason phrase is a bare "X" because clients go by
                    // the status number.
                    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                                  " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // The socket closes only after the pending bytes are written, so the answer is
                    // not cut off. This matches the "Connection: close" header: each request gets
                    // a connection of its own.
                    socket->disconnectFromHost();
                });
                // Deletion waits for the event loop, because the socket is still inside its own
                // signal when this runs.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The "/api/v1" prefix is part of the base, so it shows up in the recorded request lines too.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Builds the current store. The role given here is the member's role in this store, which is
// separate from the role they signed in with; the phone tests set the two apart.
StoreModel storeModel(const QString &role = QStringLiteral("owner"), const QJsonObject &settings = {})
{
    StoreModel s;
    s.id = kStore;
    s.name = QStringLiteral("Chez Awa Électronique");
    s.city = QStringLiteral("Douala");
    // Blank rather than empty: three spaces must count as no address, and the receipt test expects
    // the city to be printed.
    s.address = QStringLiteral("   ");
    s.currency = QStringLiteral("XAF");
    s.role = role;
    // Empty settings leave the field as the model made it, so "no settings" stays distinct from
    // settings that refuse a right.
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

} // namespace

// Each test works on its own boxes, folder and database, made in init() and dropped in cleanup().
// A test first sets m_store, m_user, m_userPhone or m_api as it needs, then calls open() or routes
// to the screen: the session and the receipt service are built from those fields at that moment,
// so later changes to the fields do not reach an open screen.
class TestAfterSale : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the database file and the logos. The folder is deleted with this object, so the
    // database has to be released before it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One database for the checkout that writes the sale, the receipt service that reads it and
    // the raw SQL with which tests alter it.
    std::shared_ptr<AppDatabase> m_db;
    // Owns the screen under test: resetting it destroys the screen, and pointers returned by
    // open() end with it.
    std::unique_ptr<QWidget> m_window;
    // Receives the receipts instead of a real share sheet or printer. Each entry of its presented
    // list is a pair: the PDF bytes first, the file name second.
    RecordingOutput m_output;
    // Empty means that no store is current, which the button tests use.
    std::optional<StoreModel> m_store;
    // Only "id" and "role" are read from this map, when session() builds the session.
    std::optional<QJsonObject> m_user;

    // The signed-in member's phone, as the sign-in gives it to the session.
    std::optional<QString> m_userPhone;
    // The session of the store and member above, as they are when a screen is built.
    std::shared_ptr<Session> session() const
    {
        // Without a user, both the id and the role are passed as empty strings.
        std::shared_ptr<Session> made =
            sessionIn(m_store, m_user ? m_user->value(QStringLiteral("id")).toString() : QString(),
                      m_user ? m_user->value(QStringLiteral("role")).toString() : QString());
        // The phone is added to a copy of the values and the whole set is put back, so the store,
        // id and role already filled in are kept.
        SessionValues values = made->values();
        values.userPhone = m_userPhone;
        made->set(std::move(values));
        return made;
    }
    // The session of the screen last opened.
    std::shared_ptr<Session> m_session;
    // Null unless a test makes a client. It has to be set before open(), which hands it to the
    // receipt service.
    std::shared_ptr<ApiClient> m_api;
    // The very service the open screen uses, kept so that tests can ask it for a sale's lines
    // directly.
    std::shared_ptr<SaleReceiptService> m_receipts;
    // The device's preferences over the test's boxes (the store's tax and receipt phone).
    std::shared_ptr<DevicePreferences> m_preferences = std::make_shared<DevicePreferences>();

    // Builds the screen alone in a window, with no router and no navigator, for tests of what it
    // shows and of its receipt. Tests of where the buttons lead use routedWindow() instead.
    SaleCompletedScreen *open(const SaleCompletedRoute &route, bool french = false, QSize size = {900, 860})
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        // The language is put on the window before the screen is built, so it is already in place
        // when the screen's constructor writes its texts.
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_session = session();
        // The service and the screen get the same session object, so a member switched on
        // m_session later is seen by both.
        m_receipts = std::make_shared<SaleReceiptService>(SaleReceiptService::Dependencies{
            .database = m_db, .api = m_api, .session = m_session, .preferences = m_preferences});
        SaleCompletedScreen::Dependencies deps;
        deps.receipts = m_receipts;
        deps.session = m_session;
        deps.output = &m_output;
        auto *screen = new SaleCompletedScreen(deps, route, m_window.get());
        layout->addWidget(screen);
        m_window->show();
        // Lets the show and layout events run before the caller looks at the screen. Values that
        // come from the database may take longer, so tests wait for those with QTRY macros.
        QCoreApplication::processEvents();
        return screen;
    }

    // A recorded sale of two lines (2 x 1,500 and a service), as checkout writes it.
    SaleCompletedRoute recordSale(const std::optional<QString> &customer = std::nullopt,
                                  PaymentMethod method = PaymentMethod::cash)
    {
        // The sums behind the expected figures: 2 x 1,500 + 1,000 = 4,000, less the fixed discount
        // of 500, gives a total of 3,500. The item count is 2 + 1 = 3, quantities and not lines.
        SaleCart cart;
        ProductModel rice;
        rice.id = QStringLiteral("p-rice");
        rice.sellingPrice = 1500;
        cart.setProductQuantity(rice, QStringLiteral("Riz parfumé 5kg"), 2, 10);
        cart.addService(QStringLiteral("svc"), QStringLiteral("Livraison"), 1000);
        cart.setDiscount(SaleCart::kFixed, 500);
        cart.setCustomerName(customer);
        CheckoutRequest r;
        r.cart = cart;
        r.storeId = kStore;
        r.payment = PaymentChoice{method, std::nullopt};
        // A fixed local time, so the time label can be compared with "14:05" on any day and in any
        // time zone.
        r.recordedAt = QDateTime(QDate(2026, 3, 2), QTime(14, 5));
        const CheckoutResult recorded = SaleCheckout(m_db, nullptr).record(r);
        // The values go in by position, so they must follow the order of the route's fields. The
        // payment method is not among them: a receipt that names it must have taken it from the
        // recorded sale.
        return SaleCompletedRoute{recorded.saleId,         recorded.totalAmount, recorded.subtotal,
                                  recorded.discountAmount, recorded.itemCount,   recorded.recordedAt.toLocalTime(),
                                  recorded.customerName};
    }

    // Turns a PDF into text through the external pdftotext program, which is why each test that
    // calls it first skips itself when the program is not installed.
    QString pdfText(const QByteArray &pdf)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pdf);
        // Closing writes the last buffered bytes to disk before the other process opens the file.
        f.close();
        QProcess p;
        // The "-" sends the text to standard output, so there is no second file to read. With
        // "-layout" the words keep their places on the line, so an amount stays together with its
        // currency.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // A window of 1280 x 860 (m_window, not shown yet) holding routedAfterSale's router.
    AppRouter *routedWindow()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 860);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        return routedAfterSale(layout);
    }

    // A router in `layout` whose after-sale route builds the real screen, moving on through the
    // application's navigator; every other route opens its placeholder page.
    AppRouter *routedAfterSale(QVBoxLayout *layout)
    {
        // Runs when the route is opened, not when the router is made, so the session takes m_user
        // and m_store as they are at that moment. No receipt service is given: routed tests only
        // follow the buttons.
        const ScreenFactory completed = [this](const ScreenArgs &args) -> QWidget * {
            SaleCompletedScreen::Dependencies deps;
            deps.session = session();
            deps.output = &m_output;
            deps.navigator = std::make_shared<AppNavigator>();
            // The sale comes from the value handed to go() or push(), so tests must wrap a
            // SaleCompletedRoute in the QVariant.
            return new SaleCompletedScreen(deps, args.valueAs<SaleCompletedRoute>());
        };
        // No location is ever redirected, so where a test ends up is decided by the screen and its
        // navigator, not by a guard on roles.
        const auto noRedirect = [](const QString &) { return std::optional<QString>(); };
        auto *router =
            new AppRouter({routeTableWith({{QStringLiteral("SaleCompletedScreen"), completed}}), noRedirect});
        layout->addWidget(router);
        return router;
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so rows do not
    // see each other's sales or boxes.
    void init()
    {
        // The temporary boxes come first, because the two boxes opened next must land in them.
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::receiptsBox);
        m_dir = std::make_unique<QTemporaryDir>();
        // The logo folder is a setting of the whole process, not of one screen; cleanup() clears
        // it so it does not point at a deleted folder.
        StoreLogo::setDirectory(m_dir->filePath(QStringLiteral("logos")));
        m_db = std::make_shared<AppDatabase>(QDir(m_dir->path()).filePath(QStringLiteral("kivo_app.sqlite")));
        // The default is an owner in their own store; tests that need another role or no store
        // replace these before building a screen.
        m_store = storeModel();
        m_user = QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                             {QStringLiteral("role"), QStringLiteral("owner")}};
        // The recorder is a plain member and lives through all the tests, so receipts from an
        // earlier one have to be cleared by hand.
        m_output.presented.clear();
        m_api.reset();
        m_userPhone.reset();
    }
    void cleanup()
    {
        // The order matters: the window goes first, since its screen uses the service, the session
        // and the output. The service then lets go of the database, and the database is released
        // before its folder is deleted.
        m_window.reset();
        m_receipts.reset();
        m_api.reset();
        StoreLogo::setDirectory({});
        m_db.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    void showsTheTotalTheItemsAndTheTime()
    {
        const SaleCompletedRoute extra = recordSale();
        auto *screen = open(extra);
        // The total after the discount: 4,000 - 500.
        QCOMPARE(screen->inputs().totalAmount, 3500);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("saleCompletedTitle"))->text(),
                 QStringLiteral("Sale completed!"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("saleTime"))->text(), QStringLiteral("14:05"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("grandTotal"))->text(), KivoCurrency::xaf().format(3500));
        // The chip follows the sale row, which may be read after the screen is shown, so this
        // waits instead of comparing at once. The accessible name is compared only after that.
        QTRY_COMPARE(screen->syncChip(), SaleCompletedScreen::SyncChip::offline);
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("syncChip"))->accessibleName(),
                 QStringLiteral("Sale saved offline. Will sync when online."));
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("itemsChip"))->accessibleName(),
                 QStringLiteral("3 items"));
    }

    // The screen opens with one heavy haptic, and its elements come in: all fade, and the
    // title, the card, "New Sale" and "Back to dashboard" rise from 6% (the card 8%) of
    // their own height, ending exactly in place.
    void elementsFadeInAndRiseIntoPlace()
    {
        // The handler is set before the screen is built, because the haptic plays while it opens.
        // It refers to a local list, so it is removed again before this function can return.
        QList<KivoHapticKind> haptics;
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });
        // Animations are forced on just while the screen is built, whatever the test environment
        // says; the override is then withdrawn so that later tests get the usual setting.
        KivoMotion::setAnimationsDisabledOverride(false);
        auto *screen = open(recordSale());
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        KivoHaptics::setHandler({});
        QCOMPARE(haptics, QList<KivoHapticKind>{KivoHapticKind::heavyImpact});
        // Each entry is a part of the screen and how far below its place it starts, as a share of
        // its own height. Those with 0.0 only fade.
        const QList<std::pair<QString, double>> rises{{QStringLiteral("saleCompletedTitle"), 0.06},
                                                      {QStringLiteral("totalCard"), 0.08},
                                                      {QStringLiteral("newSale"), 0.06},
                                                      {QStringLiteral("backToDashboard"), 0.06},
                                                      {QStringLiteral("saleTime"), 0.0},
                                                      {QStringLiteral("shareReceipt"), 0.0},
                                                      {QStringLiteral("issueChangeIou"), 0.0},
                                                      {QStringLiteral("recordCredit"), 0.0}};
        QList<KivoTransformEffect *> effects;
        for (const auto &[name, rise] : rises) {
            auto *w = screen->findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            QVariantAnimation *anim = kivoEntranceOf(w);
            QVERIFY2(anim, qPrintable(name));
            // The same length for every element, in milliseconds.
            QCOMPARE(anim->duration(), 280);
            // Read at the start of the run, with the laid-out size.
            anim->setCurrentTime(10);
            // An animation reports a value only when it changes, so the step to 10 ms makes the
            // return to 0 a real change even if the run was still at its start.
            anim->setCurrentTime(0);
            auto *effect = qobject_cast<KivoTransformEffect *>(w->graphicsEffect());
            QVERIFY(effect);
            QCOMPARE(effect->opacity(), 0.0);
            // Positive y is downwards, so the element starts below its place: a card 200 pixels
            // high would start 0.08 x 200 = 16 pixels down.
            QVERIFY2(qAbs(effect->translation().y() - rise * w->height()) < 1e-9, qPrintable(name));
            // With a height of zero the comparison above would hold for any rise, so the height is
            // checked as well.
            QVERIFY(w->height() > 0);
            effects << effect;
        }
        // The waiting comes after all the start values have been read, since time goes on for
        // every animation during a wait.
        for (KivoTransformEffect *effect : effects)
            QTRY_VERIFY(effect->isIdentity());
    }

    // The item count takes each language's singular: "1 item", "1 article" (French also for 0).
    void itemCountInTheLanguagesPlural_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en 1") << false << 1 << "1 item";
        QTest::newRow("en 2") << false << 2 << "2 items";
        QTest::newRow("fr 1") << true << 1 << "1 article";
        // French takes the singular for 0 as well as 1, where English would say "0 items".
        QTest::newRow("fr 0") << true << 0 << "0 article";
        QTest::newRow("fr 3") << true << 3 << "3 articles";
    }
    void itemCountInTheLanguagesPlural()
    {
        QFETCH(bool, french);
        QFETCH(int, count);
        QFETCH(QString, shown);
        // No sale is recorded here: the count shown comes from the route, so an id with no row
        // behind it is enough.
        SaleCompletedRoute route;
        route.saleId = QStringLiteral("x");
        route.itemCount = count;
        auto *screen = open(route, french);
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("itemsChip"))->accessibleName(), shown);
        if (french)
            QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("saleCompletedTitle"))->text(),
                     QStringLiteral("Vente réussie !"));
    }

    void theChipTurnsSyncedByItself()
    {
        const SaleCompletedRoute extra = recordSale();
        auto *screen = open(extra);
        // Waiting for "offline" first proves that the chip changed later, and did not just open on
        // the final state.
        QTRY_COMPARE(screen->syncChip(), SaleCompletedScreen::SyncChip::offline);
        // Only the fields set here are meant to change; the rest of the sale row stays as checkout
        // wrote it.
        LocalSalesCompanion set;
        set.syncStatus = QStringLiteral("synced");
        set.remoteId = std::optional<QString>(QStringLiteral("srv-1"));
        // Nothing calls the screen after this update, so the chip can only turn by following the
        // row.
        localSales(*m_db).update(set, QStringLiteral("id = ?"), {extra.saleId});
        QTRY_COMPARE(screen->syncChip(), SaleCompletedScreen::SyncChip::synced);
        QCOMPARE(screen->findChild<QWidget *>(QStringLiteral("syncChip"))->accessibleName(), QStringLiteral("Synced"));
    }

    void withoutExtraTheScreenIsEmptyAndTheReceiptFails()
    {
        SaleCompletedRoute none;
        // Everything else keeps its default: no sale id, a total of 0 and no items.
        none.timestamp = QDateTime::currentDateTime();
        auto *screen = open(none);
        QCOMPARE(screen->inputs().saleId, QString());
        QCOMPARE(screen->inputs().totalAmount, 0);
        // A minute of slack, because the clock moves on between building the route and this line.
        QVERIFY(qAbs(screen->inputs().timestamp.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(screen->syncChip(), SaleCompletedScreen::SyncChip::none);
        // The chip widget is still built when there is no sale to follow; it is hidden, not left
        // out.
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("syncChip"))->isVisible());
        // The spy has to be attached before sharing starts, or the signal would be missed.
        QSignalSpy failed(screen, &SaleCompletedScreen::receiptFailed);
        awaitTask(screen->shareReceipt());
        QCOMPARE(failed.size(), 1);
        // The busy flag must drop after a failure just as after a success.
        QVERIFY(!screen->sharingReceipt());
        QVERIFY(m_output.presented.isEmpty());
    }

    // Two separate rules meet in these rows. The dashboard button follows the role the member
    // signed in with, so an owner keeps it without a store; the credit button needs a current
    // store as well, so the same owner loses it.
    void buttonsFollowTheRoleAndTheRights_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<bool>("noStore");
        QTest::addColumn<bool>("dashboard");
        QTest::addColumn<bool>("credit");
        QTest::newRow("owner") << "owner" << QJsonObject{} << false << true << true;
        QTest::newRow("salesperson without credit")
            << "salesperson" << QJsonObject{{"can_record_credit", false}} << false << false << false;
        QTest::newRow("salesperson with credit")
            << "salesperson" << QJsonObject{{"can_record_credit", true}} << false << false << true;
        // Without a current store nothing gated is offered.
        QTest::newRow("no current store") << "salesperson" << QJsonObject{} << true << false << false;
        QTest::newRow("owner without a current store") << "owner" << QJsonObject{} << true << true << false;
    }
    void buttonsFollowTheRoleAndTheRights()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, settings);
        QFETCH(bool, noStore);
        QFETCH(bool, dashboard);
        QFETCH(bool, credit);
        // The role goes into both the user and the store, so the rows do not mix two roles.
        m_user->insert(QStringLiteral("role"), role);
        m_store = noStore ? std::nullopt : std::optional<StoreModel>(storeModel(role, settings));
        SaleCompletedRoute sale;
        sale.saleId = QStringLiteral("s");
        auto *screen = open(sale);
        // A button that is not offered is not built at all, so a null result from findChild stands
        // for "not offered".
        QCOMPARE(bool(screen->findChild<KivoButton *>(QStringLiteral("backToDashboard"))), dashboard);
        QCOMPARE(bool(screen->findChild<KivoButton *>(QStringLiteral("recordCredit"))), credit);
        // Changing notes and starting a new sale are open to everyone, so these two are expected
        // in every row.
        QVERIFY(screen->findChild<KivoButton *>(QStringLiteral("issueChangeIou")));
        QVERIFY(screen->findChild<KivoButton *>(QStringLiteral("newSale")));
    }

    // "New Sale" goes back to the sale screen under it; with none under it (or pressed twice
    // while the screen leaves) it goes to the sale screen of who is signed in: the owner's in
    // the owner's frame, the salesperson's home for anyone else.
    void newSaleLeadsToTheSaleScreenOfTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("under"); // the location the screen was pushed over, or none
        QTest::addColumn<QString>("lands");
        QTest::newRow("owner, nothing under") << "owner"
                                              << ""
                                              << "/pos";
        QTest::newRow("owner, pressed twice over the sale screen") << "owner"
                                                                   << "/pos"
                                                                   << "/pos";
        QTest::newRow("admin, nothing under") << "admin"
                                              << ""
                                              << "/pos";
        QTest::newRow("salesperson, nothing under") << "salesperson"
                                                    << ""
                                                    << "/salesperson";
        QTest::newRow("salesperson, pressed twice over the home") << "salesperson"
                                                                  << "/salesperson"
                                                                  << "/salesperson";
        QTest::newRow("another role, nothing under") << "manager"
                                                     << ""
                                                     << "/salesperson";
    }
    void newSaleLeadsToTheSaleScreenOfTheRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, under);
        QFETCH(QString, lands);
        m_user->insert(QStringLiteral("role"), role);
        // The store's role follows the row too, before the factory reads it for the session.
        m_store = storeModel(role);
        AppRouter *router = routedWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        SaleCompletedRoute sale;
        sale.saleId = QStringLiteral("s");
        if (under.isEmpty()) {
            // go() replaces the whole stack, so the finished sale has nothing under it.
            router->go(QStringLiteral("/sale-completed"), QVariant::fromValue(sale));
        } else {
            // go() and then push() leave two screens on the stack, which gives "New Sale"
            // something to return to.
            router->go(under);
            router->push(QStringLiteral("/sale-completed"), QVariant::fromValue(sale));
        }
        // Ends the opening movement at once, so the sale screen is the current one and the
        // transition checked after the click is the one that the click started.
        router->finishTransition();
        auto *screen = qobject_cast<SaleCompletedScreen *>(router->currentScreen());
        QVERIFY(screen);
        auto *newSale = screen->findChild<KivoButton *>(QStringLiteral("newSale"));
        QVERIFY(newSale);
        QTest::mouseClick(newSale, Qt::LeftButton, Qt::NoModifier, newSale->rect().center());
        if (!under.isEmpty()) {
            // The second press lands while the screen is still leaving.
            QVERIFY(router->isTransitionRunning());
            // Called directly, since a screen on its way out may no longer take mouse clicks.
            screen->newSale();
        }
        QTRY_VERIFY(!router->isTransitionRunning());
        QCOMPARE(router->location(), lands);
        // A depth of 1 shows that the second press neither removed the sale screen nor stacked
        // another on it. Over "/pos" the depth goes from 2 to 1 with the first press and stays at
        // 1 with the second.
        QCOMPARE(router->depth(), 1);
    }

    // At the counter the next sale starts from the keyboard: Return on the finished sale goes to
    // the sale screen, with no click first.
    void returnStartsTheNextSale()
    {
        m_store = storeModel(QStringLiteral("owner"));
        AppRouter *router = routedWindow();
        m_window->show();
        // Keyboard focus needs an active window, so this test activates it and waits for that,
        // where the mouse tests only wait until the window is exposed.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        router->go(QStringLiteral("/pos"));
        SaleCompletedRoute sale;
        sale.saleId = QStringLiteral("s");
        router->push(QStringLiteral("/sale-completed"), QVariant::fromValue(sale));
        SaleCompletedScreen *screen = nullptr;
        // The assignment sits inside the condition so that each retry asks the router again; the
        // loop ends once the current screen is the finished sale.
        QTRY_VERIFY((screen = qobject_cast<SaleCompletedScreen *>(router->currentScreen())));
        // Any focused widget inside the screen will do: the test does not tie itself to the button
        // that holds the focus.
        QTRY_VERIFY(QApplication::focusWidget() && screen->isAncestorOf(QApplication::focusWidget()));
        // The key goes to whatever has the focus, as a real key press would, so the test fails if
        // Return is not handled from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!router->isTransitionRunning());
        QCOMPARE(router->location(), QStringLiteral("/pos"));
        QCOMPARE(router->depth(), 1);
    }

    // Each next step opens its page with what the sale gives it: the dashboard alone, the change
    // note for this sale, the credit of the sale's total for this sale.
    void nextStepsOpenTheirPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("lands");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariant>("value");
        // The dashboard gets no value, so an empty QVariant is expected.
        QTest::newRow("back to dashboard") << "backToDashboard"
                                           << "/dashboard"
                                           << "DashboardScreen" << QVariant();
        QTest::newRow("change note") << "issueChangeIou"
                                     << "/change-iou/issue"
                                     << "IssueChangeIouScreen"
                                     << QVariant::fromValue(IssueChangeIouRoute{0, QStringLiteral("s"), std::nullopt});
        // The 12,500 is the total put in the sale below, and "s" its id; both must come through
        // the button unchanged.
        QTest::newRow("credit") << "recordCredit"
                                << "/credits/new"
                                << "RecordCreditScreen"
                                << QVariant::fromValue(RecordCreditRoute{12500, QStringLiteral("s"), {}, {}});
    }
    void nextStepsOpenTheirPages()
    {
        QFETCH(QString, button);
        QFETCH(QString, lands);
        QFETCH(QString, screen);
        QFETCH(QVariant, value);
        m_user->insert(QStringLiteral("role"), QStringLiteral("owner"));
        m_store = storeModel();
        AppRouter *router = routedWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The sale screen lies underneath, as it does after a real sale at the counter.
        router->go(QStringLiteral("/pos"));
        SaleCompletedRoute sale;
        sale.saleId = QStringLiteral("s");
        sale.totalAmount = 12500;
        router->push(QStringLiteral("/sale-completed"), QVariant::fromValue(sale));
        router->finishTransition();
        auto *completed = qobject_cast<SaleCompletedScreen *>(router->currentScreen());
        QVERIFY(completed);
        auto *press = completed->findChild<KivoButton *>(button);
        QVERIFY(press);
        QTest::mouseClick(press, Qt::LeftButton, Qt::NoModifier, press->rect().center());
        QTRY_COMPARE(router->location(), lands);
        QTRY_VERIFY(!router->isTransitionRunning());
        // Every route but the after-sale one opens a placeholder that keeps the screen name and
        // the value it was opened with, so both can be compared here.
        auto *page = qobject_cast<PlaceholderScreen *>(router->currentScreen());
        QVERIFY(page);
        QCOMPARE(page->screenName(), screen);
        // QVariant compares the type as well as the content, so a route of another kind would not
        // match.
        QVERIFY(page->value() == value);
    }

    void theReceiptIsBuiltAndHandedOut()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        // Saved under the store's id before the receipt is built, so that a tax line is printed on
        // it.
        m_preferences->saveTaxConfig(kStore, QStringLiteral("TVA"), 19.25);
        // The customer's name is padded with spaces, and the method is neither cash nor the
        // default of recordSale(), so a receipt that assumed cash would show.
        const SaleCompletedRoute extra = recordSale(QStringLiteral("  Awa N.  "), PaymentMethod::momoOrange);
        auto *screen = open(extra, true);
        awaitTask(screen->shareReceipt());
        QCOMPARE(m_output.presented.size(), 1);
        const QString number = screen->lastReceiptNumber();
        // The number carries today's date, not the sale's own day of 2 March 2026. Only the
        // beginning is compared, because what follows the date is not fixed.
        QVERIFY(number.startsWith(QStringLiteral("KIVO-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        // The file name is built from the same number that is printed on the receipt.
        QCOMPARE(m_output.presented[0].second, QStringLiteral("kivo_receipt_") + number + QStringLiteral(".pdf"));
        const QString text = pdfText(m_output.presented[0].first);
        QVERIFY2(text.contains(QStringLiteral("Riz parfumé 5kg")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Livraison")));
        QVERIFY(text.contains(QStringLiteral("Douala")));                            // a blank address prints the city
        QVERIFY(text.contains(QStringLiteral("Orange Money"), Qt::CaseInsensitive)); // the real method
        // "Espèces" is cash in French, the language this screen was opened in.
        QVERIFY(!text.contains(QStringLiteral("Espèces"), Qt::CaseInsensitive));
        QVERIFY(text.contains(QStringLiteral("Awa N.")));
        QVERIFY(text.contains(QStringLiteral("TVA")));
        QVERIFY(text.contains(number));

        // A second press prints the same number: the sale keeps the number of its first receipt.
        awaitTask(screen->shareReceipt());
        QCOMPARE(m_output.presented.size(), 2);
        QCOMPARE(screen->lastReceiptNumber(), number);
        // The second PDF is read as well, so it is the printed number that is checked and not just
        // the one the screen remembers.
        QVERIFY(pdfText(m_output.presented[1].first).contains(number));
        QVERIFY(!screen->sharingReceipt());
    }

    // The receipt writes amounts exactly as the screen does, in both languages.
    void theReceiptWritesAmountsAsTheScreenDoes_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    void theReceiptWritesAmountsAsTheScreenDoes()
    {
        QFETCH(bool, french);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        auto *screen = open(recordSale(), french);
        const QString shown = screen->findChild<QLabel *>(QStringLiteral("grandTotal"))->text();
        // The same text is expected for both rows: a comma between the thousands and the currency
        // behind, in French too.
        QCOMPARE(shown, QStringLiteral("3,500 FCFA"));
        awaitTask(screen->shareReceipt());
        QCOMPARE(m_output.presented.size(), 1);
        const QString text = pdfText(m_output.presented[0].first);
        QVERIFY2(text.contains(shown), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("3,000 FCFA")), qPrintable(text)); // 2 x 1,500
        // Would catch the currency written in front, as in "FCFA 3,500" or "FCFA 3,000".
        QVERIFY2(!text.contains(QStringLiteral("FCFA 3")), qPrintable(text));
    }

    // The shop's phone on the receipt comes from the store, else from the member signed in on the
    // window's session when the sign-in made them an owner, whatever their role in this store
    // (the sign-in state's own user map gives no phone here).
    void theStorePhoneIsTheSignedInOwners_data()
    {
        // "role" is the one from the sign-in and "storeRole" the one in this store. The last two
        // rows set them against each other to show that only the first decides. An empty "printed"
        // means that the member's phone must not appear.
        QTest::addColumn<QString>("storePhone");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("storeRole");
        QTest::addColumn<QString>("printed");
        QTest::newRow("the owner's own phone") << QString() << "owner"
                                               << "owner"
                                               << "+237 690 11 22 33";
        QTest::newRow("a salesperson prints none") << QString() << "salesperson"
                                                   << "salesperson" << QString();
        QTest::newRow("the store's own phone first") << "+237 233 44 55 66"
                                                     << "owner"
                                                     << "owner"
                                                     << "+237 233 44 55 66";
        QTest::newRow("an owner selling in another's store") << QString() << "owner"
                                                             << "salesperson"
                                                             << "+237 690 11 22 33";
        QTest::newRow("a salesperson made owner of this store") << QString() << "salesperson"
                                                                << "owner" << QString();
    }
    void theStorePhoneIsTheSignedInOwners()
    {
        QFETCH(QString, storePhone);
        QFETCH(QString, role);
        QFETCH(QString, storeRole);
        QFETCH(QString, printed);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const QString memberPhone = QStringLiteral("+237 690 11 22 33");
        m_store = storeModel(storeRole);
        // An empty column leaves the store's phone unset, so the fallback to the member is what
        // gets tested.
        if (!storePhone.isEmpty())
            m_store->ownerPhone = storePhone;
        // The map holds no phone; the member's number reaches the session through m_userPhone
        // alone.
        m_user = QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")}, {QStringLiteral("role"), role}};
        m_userPhone = memberPhone;
        auto *screen = open(recordSale());
        awaitTask(screen->shareReceipt());
        QCOMPARE(m_output.presented.size(), 1);
        const QString text = pdfText(m_output.presented[0].first);
        if (printed.isEmpty())
            QVERIFY2(!text.contains(memberPhone), qPrintable(text));
        else
            QVERIFY2(text.contains(printed), qPrintable(text));
    }

    // Another owner signing in on the window puts their own phone on the next receipt.
    void theStorePhoneFollowsTheSignedInMember()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        const QString first = QStringLiteral("+237 690 11 22 33");
        const QString second = QStringLiteral("+237 655 44 33 22");
        m_userPhone = first;
        // The member is an owner from init() and the store has no phone, so the receipt falls back
        // to the member's.
        auto *screen = open(recordSale());
        awaitTask(screen->shareReceipt());
        // Changes the session that the open screen and its service already hold; neither is built
        // again.
        switchMember(*m_session, QStringLiteral("u-2"), std::nullopt, QStringLiteral("owner"), second);
        awaitTask(screen->shareReceipt());
        QCOMPARE(m_output.presented.size(), 2);
        QVERIFY(pdfText(m_output.presented[0].first).contains(first));
        const QString text = pdfText(m_output.presented[1].first);
        QVERIFY2(text.contains(second), qPrintable(text));
        // The first phone must be gone, which shows that it is looked up for each receipt and not
        // kept from the one before.
        QVERIFY2(!text.contains(first), qPrintable(text));
    }

    void aPendingSaleWithoutLinesIsNotFetched()
    {
        // A working server is given on purpose: if the service did ask for the lines, the request
        // would be recorded and the test would fail.
        JsonServer server;
        m_api = std::make_shared<ApiClient>(std::make_shared<NoSecrets>(), server.baseUrl());
        const SaleCompletedRoute extra = recordSale();
        // Removes the lines but leaves the sale row, still pending as checkout wrote it.
        RawSql(*m_db).execute(QStringLiteral("DELETE FROM local_sale_items"));
        auto *screen = open(extra);
        QVERIFY(awaitTask(m_receipts->ensureSaleItems(extra.saleId, *m_store)).isEmpty());
        QVERIFY(server.requests.isEmpty());
        // With no lines to be had there is nothing to print, so sharing has to end in this signal.
        QSignalSpy failed(screen, &SaleCompletedScreen::receiptFailed);
        awaitTask(screen->shareReceipt());
        QCOMPARE(failed.size(), 1);
    }

    void theLinesOfASyncedSaleAreFetchedBack()
    {
        JsonServer server;
        // Four entries, each testing one leniency: an id with spaces and a quantity given as text,
        // an entry that is no object, a fractional quantity with no name, and an entry with
        // nothing usable in it.
        server.body = R"({"success":true,"data":{"sale":{"items":[
            {"storeProductId":" sp-1 ","productName":"Phone","quantity":"3","unitPrice":1000},
            "not a line",
            {"productId":"p-2","quantity":2.7,"unitPrice":"250","costPrice":100},
            {"quantity":"x"}
        ]}}})";
        m_api = std::make_shared<ApiClient>(std::make_shared<NoSecrets>(), server.baseUrl());
        const SaleCompletedRoute extra = recordSale();
        const QString saleId = extra.saleId;
        RawSql(*m_db).execute(QStringLiteral("DELETE FROM local_sale_items"));
        // The sale now counts as synced, so its lines may be fetched. The server id is padded with
        // spaces, and the request below must carry it without them. No WHERE is needed: the
        // database holds one sale.
        RawSql(*m_db).execute(QStringLiteral("UPDATE local_sales SET sync_status = 'synced', remote_id = ' srv-9 '"));
        open(extra);
        const QList<LocalSaleItem> items = awaitTask(m_receipts->ensureSaleItems(saleId, *m_store));
        QCOMPARE(server.requests.size(), 1);
        // Only the beginning is compared, since the protocol version follows on the same line.
        QVERIFY2(server.requests[0].startsWith(QStringLiteral("GET /api/v1/sales/srv-9?storeId=store-1")),
                 qPrintable(server.requests[0]));
        // Three of the four entries are kept; the bare string is dropped.
        QCOMPARE(items.size(), 3);
        // Looked up by id, so the test does not depend on the order in which the lines come back.
        QHash<QString, LocalSaleItem> byId;
        for (const LocalSaleItem &i : items)
            byId.insert(i.id, i);
        const LocalSaleItem first = byId.value(saleId + "_remote_0");
        QCOMPARE(first.productId, QStringLiteral("sp-1"));
        QCOMPARE(first.productName, QStringLiteral("Phone"));
        QCOMPARE(first.quantity, 3);
        // Worked out from the line itself: 3 x 1,000, the server having sent no total.
        QCOMPARE(first.totalPrice, 3000);
        // The number in the id is the entry's place in the server's list, counted from 0 and
        // including the dropped one, so the ids run 0, 2, 3.
        const LocalSaleItem second = byId.value(saleId + "_remote_2");
        QCOMPARE(second.productId, QStringLiteral("p-2"));
        // A line without a name is called after its place counted from 1: place 2 becomes "Item
        // 3".
        QCOMPARE(second.productName, QStringLiteral("Item 3"));
        // 2.7 is cut down to 2, not rounded to 3.
        QCOMPARE(second.quantity, 2);
        QCOMPARE(second.unitPrice, 250);
        QCOMPARE(second.costPrice, 100);
        const LocalSaleItem third = byId.value(saleId + "_remote_3");
        // With no product id from the server, one is made from the sale's id and the entry's
        // place, so the line still has one.
        QCOMPARE(third.productId, "remote_" + saleId + "_3");
        // The quantity "x" is no number, so the line falls back to 1.
        QCOMPARE(third.quantity, 1);
        QCOMPARE(third.itemType, QStringLiteral("product"));
    }

    void aServerErrorGivesNoLines()
    {
        JsonServer server;
        server.status = 500;
        // The body carries an item along with the error status; none of it may reach the result.
        server.body = R"({"data":{"items":[{"productName":"X"}]}})";
        m_api = std::make_shared<ApiClient>(std::make_shared<NoSecrets>(), server.baseUrl());
        const SaleCompletedRoute extra = recordSale();
        RawSql(*m_db).execute(QStringLiteral("DELETE FROM local_sale_items"));
        RawSql(*m_db).execute(QStringLiteral("UPDATE local_sales SET sync_status = 'synced'"));
        open(extra);
        QVERIFY(awaitTask(m_receipts->ensureSaleItems(extra.saleId, *m_store)).isEmpty());
        // The table is checked too, so a failed answer leaves nothing behind that a later receipt
        // could pick up.
        QVERIFY(m_db->sales().getSaleItems(extra.saleId).isEmpty());
    }

    // PNGs of the screen in both languages, when KIVO_SCREENSHOT_DIR is set.
    void screenshots_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<bool>("synced");
        QTest::newRow("en offline") << false << false;
        QTest::newRow("fr offline") << true << false;
        QTest::newRow("en synced") << false << true;
        QTest::newRow("fr synced") << true << true;
    }
    void screenshots()
    {
        QFETCH(bool, french);
        QFETCH(bool, synced);
        const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
        // The pictures are for looking at, not for comparing, so an ordinary run skips them. The
        // folder must already exist, because saving a picture does not create it.
        if (dir.isEmpty())
            QSKIP("KIVO_SCREENSHOT_DIR not set");
        const SaleCompletedRoute extra = recordSale();
        // Done before the screen opens, so the chip has its final state in the picture without
        // waiting for a change.
        if (synced)
            RawSql(*m_db).execute(QStringLiteral("UPDATE local_sales SET sync_status = 'synced'"));
        auto *screen = open(extra, french, {480, 900});
        // Past the entrance and the confetti: every piece has fallen out of sight.
        QVERIFY(waitAtRest(m_window.get()));
        // The falling pieces can outlast the usual wait of a QTRY macro, so this one allows up to
        // ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(confettiGone(screen), 10000);
        // Each row gets a file of its own, such as "after_sale_fr_synced.png", so the four do not
        // overwrite each other.
        const QString name = QStringLiteral("after_sale_%1_%2.png")
                                 .arg(french ? QStringLiteral("fr") : QStringLiteral("en"),
                                      synced ? QStringLiteral("synced") : QStringLiteral("offline"));
        QVERIFY(m_window->grab().save(dir + QLatin1Char('/') + name));
    }
};

// The class is declared in a source file, so its generated moc code has to be included at the end
// of this same file, after the class is complete.
KIVO_TEST_MAIN(TestAfterSale)
#include "tst_after_sale.moc"
