// The service catalogue and service jobs: the repositories on a real database file (and
// kivo-backend on 127.0.0.1 where the server is involved), the job checkout into a sale, and
// the catalogue screens as real widgets driven with the keyboard and the pointer, motion on.
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/sync_test_support.h"

#include "app/routes/app_routes.h"
#include "app/screens/app_navigator.h"
#include "app/screens/pos_screen_data.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/models/json_fields.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/hive_cache.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/add_service_screen.h"
#include "features/services/presentation/screens/services_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/queued_rows.h"
#include "support/route_table.h"
#include "support/test_main.h"

#include "support/fakes.h"
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include <QUuid>
#include <QVBoxLayout>

namespace {

// Store id of the tests that run without a server; those on a SyncEnv use env.storeId() instead.
// Rows given another id, such as "another-store" or "s2", check that a query stays inside its own
// store.
const QString kStore = QStringLiteral("store-1");

// A random UUID in its 36-character form, without the braces Qt adds by default. Line ids made
// here end up inside sale item ids, so they have to differ from call to call.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A text that is not a JSON object gives an empty object instead of an error, so a broken payload
// shows up as a failed comparison of its values, not as a crash.
QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The id is a parameter because the screens ask the server for the services of exactly this store:
// against a real backend it has to be env.storeId(). The currency matters as well, since "XAF" is
// what the form and the cards word as "FCFA".
StoreModel serviceStore(const QString &id, const QString &currency = QStringLiteral("XAF"))
{
    StoreModel s;
    s.id = id;
    s.name = QStringLiteral("Atelier Mbida");
    s.city = QStringLiteral("Douala");
    s.role = QStringLiteral("owner");
    s.businessType = QStringLiteral("service");
    s.currency = currency;
    return s;
}

// Where the pictures go: KIVO_SCREENSHOT_DIR when set, else screenshots/35 in the build folder.
QString screenshotPath(const QString &name)
{
    const QString set = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
    // The fallback hangs off the folder of the executable, not the working directory, so the
    // pictures land in the same place wherever the test is started from. applicationDirPath()
    // needs the application object, so this cannot run during static initialisation.
    const QString dir =
        !set.isEmpty() ? set
                       : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/35"));
    // QPixmap::save() does not create folders; without this the first grab on a fresh build folder
    // would return false and fail its test.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Presses and releases at the middle of the widget's current rectangle, so the widget must be laid
// out and have reached its place first. That is why callers wait for visibility, and sometimes for
// the end of an entrance, before they click.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// A database file of its own, with the job store over it.
struct Local {
    // The order of the members matters. db opens a file inside dir, and jobs is built from db and
    // counts into syncRequests, so each stands after what it uses. Destruction runs backwards: the
    // repository goes, then the database closes, then the folder is deleted.
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
    int syncRequests = 0;
    // The second argument is the repository's request for a sync. Here it just counts, so a test
    // can tell how many times a change asked for an upload without any worker running.
    JobRepository jobs{db, [this] { ++syncRequests; }};

    QList<SyncQueueData> queue() { return syncQueue(*db).all(); }
    std::optional<SyncQueueData> queued(const QString &id) { return syncQueue(*db).getById(id); }
    // The queued row of one change of an entity.
    std::optional<SyncQueueData> queuedChange(const QString &type, const QString &operation, const QString &localId)
    {
        // The test does not build the row id of a job or a sale itself; it is looked up from the
        // entity type, the operation and the entity's id. Services differ: their tests spell the
        // id out as "service_" plus the service id.
        return queued(queuedRowId(*db, type, operation, localId));
    }

    // Puts a product on the shelf through the stock ledger, as the starting point for a checkout.
    // The checkout tests that add a product count movements with reason = 'sale' only, so their
    // numbers do not depend on what adding one records. A name of nullopt leaves the product
    // without a custom name.
    void addProduct(const QString &id, qint64 quantity, qint64 cost = 300, qint64 price = 500,
                    std::optional<QString> name = QStringLiteral("Écran"), bool active = true,
                    const QString &store = kStore)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store;
        p.customName = name;
        p.costPrice = cost;
        p.sellingPrice = price;
        p.quantity = quantity;
        p.isActive = active;
        db->stockLedger().insertProduct(p);
    }
    // Writes the row directly to the local table, past ServiceRepository, so the repository
    // neither queues it nor asks for a sync.
    void addService(const QString &id, const QString &name, qint64 price, bool active = true,
                    const QString &store = kStore)
    {
        StoreServiceModel s;
        s.id = id;
        s.name = name;
        s.price = price;
        s.isActive = active;
        db->jobService().upsertServices({s.toLocal(store)});
    }
};

// A job line with its total worked out from the other two numbers: 2 at 750 gives 1500. jobId
// stays unset, because saveItems puts the lines under the job they are saved to. The fresh id
// matters at checkout, where it tells a repeated service apart from its first line.
JobItemModel serviceLine(const QString &serviceId, const QString &name, qint64 quantity, qint64 unitPrice,
                         const std::optional<QString> &worker = std::nullopt)
{
    JobItemModel line;
    line.id = newId();
    line.itemType = QStringLiteral("service");
    line.storeServiceId = serviceId;
    line.itemName = name;
    line.quantity = quantity;
    line.unitPrice = unitPrice;
    line.totalPrice = quantity * unitPrice;
    line.performedBy = worker;
    return line;
}

// The counterpart for goods: productId is set and neither a service nor a performer is. At
// checkout the product id leads to the cost price and to the stock movement, and the unit price
// given here is the one sold at.
JobItemModel productLine(const QString &productId, const QString &name, qint64 quantity, qint64 unitPrice)
{
    JobItemModel line;
    line.id = newId();
    line.itemType = QStringLiteral("product");
    line.productId = productId;
    line.itemName = name;
    line.quantity = quantity;
    line.unitPrice = unitPrice;
    line.totalPrice = quantity * unitPrice;
    return line;
}

// A second device of the same owner: its own database file, REST client and sync worker.
struct OtherDevice {
    // The folder and the database belong to this device alone, while the session storage, the
    // backend and the user's stores come from the SyncEnv. That makes it the same owner signed in
    // elsewhere: nothing the first device holds locally is visible here until it has gone through
    // the server.
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::unique_ptr<SyncWorker> worker = std::make_unique<SyncWorker>();

    explicit OtherDevice(SyncEnv &env)
    {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        api = std::make_shared<ApiClient>(env.storage, env.backend->baseUrl());
        // Copied into the lambda by value, so the client can go on asking for the current store
        // without reaching back into env.
        const QString store = env.storeId();
        api->setCurrentStoreSource([store] { return store; });
        worker->setTimers(timers);
        worker->setUserStores(env.stores);
        worker->initialize(db, api, env.storage);
    }
    // The worker was handed both the database and the client in initialize(), so it goes first;
    // the database goes before dir is removed. The pointers are shared, so the file closes here
    // only if nobody else still holds it: widgets and dependencies using db should be declared
    // after this object, as the test does, to be destroyed before it.
    ~OtherDevice()
    {
        worker.reset();
        api.reset();
        db.reset();
    }
    // One sync run, awaited to its end, so a test can look at the server straight afterwards.
    void pass() { awaitTask(worker->triggerSync(true)); }
};

// The catalogue as the route table shows it: the real router in a window, "/services".
struct Catalogue {
    // The window owns the router as a child, so the screens go when the window does. store is kept
    // as a member because the factory reads it when the route is opened, after the constructor's
    // parameter has been moved from.
    QWidget window;
    AppRouter *router = nullptr;
    std::optional<StoreModel> store;

    Catalogue(std::shared_ptr<ServiceRepository> services, std::optional<StoreModel> current, bool french = false,
              QSize size = {1100, 760})
        : store(std::move(current))
    {
        // The texts are provided on the window before any screen exists, because the screens below
        // it are built in the chosen language. In the same way the route is opened last, once the
        // router has its place in a visible window.
        AppLocalizations::provide(&window, french ? AppLocalizations::french() : AppLocalizations::english());
        window.resize(size);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Called by the router when the route opens. An empty store is passed on as a session
        // without one, which is how withoutAStoreTheCatalogueSaysItFailed reaches its error.
        auto factory = [this, services](const ScreenArgs &) -> QWidget * {
            ServicesScreen::Dependencies deps;
            deps.services = services;
            deps.session = sessionIn(store);
            deps.navigator = std::make_shared<AppNavigator>();
            return new ServicesScreen(deps);
        };
        router = new AppRouter({routeTableWith({{QStringLiteral("ServicesScreen"), factory}}), {}}, &window);
        layout->addWidget(router);
        window.show();
        router->go(QStringLiteral("/services"));
    }
    // Both this and form() look at the router's current screen and cast it, so at most one of them
    // is non-null. While the form is on top screen() returns null, which is why the tests keep the
    // catalogue pointer they got from loaded() before opening the form.
    ServicesScreen *screen() const { return qobject_cast<ServicesScreen *>(router->currentScreen()); }
    AddServiceScreen *form() const { return qobject_cast<AddServiceScreen *>(router->currentScreen()); }
    // The catalogue once its load has ended.
    ServicesScreen *loaded() const
    {
        // The condition also stores the screen it found, so the pointer returned is the one that
        // was seen idle. Ended does not mean succeeded: the body can be a list, empty or an error.
        // After 20 seconds the result is null, and callers check it before use.
        ServicesScreen *s = nullptr;
        if (!QTest::qWaitFor([&] { return (s = screen()) && !s->isLoading(); }, 20000))
            return nullptr;
        return s;
    }
};

// Reads the filtered services of the screen, not the card widgets. The cards may follow later, so
// tests that need them wait on cards() separately.
QStringList cardNames(const ServicesScreen *screen)
{
    QStringList names;
    for (const StoreServiceModel &s : screen->visibleServices())
        names << s.name;
    return names;
}

// A pointer event at a point of the screen, as the drag tests of the widget kit send them.
void drag(QWidget *target, QEvent::Type type, const QPoint &global)
{
    // On release the button that went up is no longer among those held, as with a real pointer;
    // during press and move it is. The local position is worked out from the global one at every
    // event, since the target itself can move while it is being pulled.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The bar is looked up through the window, so any widget in it will do as context. With no bar
// showing the result is an empty string, which fails a comparison with an expected sentence
// instead of crashing.
QString snackText(QWidget *context)
{
    KivoSnackBar *bar = KivoSnackBarHost::of(context->window())->current();
    return bar ? bar->message() : QString();
}

// With no bar showing this is an invalid colour, which differs from every real one.
QColor snackColor(QWidget *context)
{
    KivoSnackBar *bar = KivoSnackBarHost::of(context->window())->current();
    return bar ? bar->background() : QColor();
}

} // namespace

// The repository tests come first and the widget tests last, in one run. Each test builds its own
// Local or SyncEnv, so no database is carried over from one to the next. What outlives a test is
// static, such as the cart cache of the sale screen, and the tests that open that screen clear it
// themselves.
class TestServices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ensureTestKeyring();
        // The screen tests wait for transitions and entrances to end, and pulling the list depends
        // on the scroll behaviour installed below. A failure here skips the whole class, so a run
        // with motion off stops at once instead of testing something else.
        QVERIFY(KivoMotion::of(nullptr).enabled());
        KivoScrollBehavior::install();
    }

    void cleanupTestCase() { kivoDrainRequests(); }

    // ==== the service catalogue: local-first writes ==========================================

    void aNewServiceIsWrittenTrimmedAndQueuedWithItsEightKeys()
    {
        Local local;
        int requests = 0;
        // No API client is given: creating, editing and deleting work on the database and the
        // queue alone. The callback counts how many times the repository asks for an upload.
        ServiceRepository repo(nullptr, local.db, [&requests] { ++requests; });
        // The input is untidy on purpose. The name has spaces around it, the duration of 45.9 must
        // become 45 by dropping the fraction, and description and isActive are left out, to be
        // filled in as null and true.
        const auto made = repo.createService(kStore, {{"name", QStringLiteral("  Screen repair  ")},
                                                      {"price", 5000},
                                                      {"durationMinutes", 45.9},
                                                      {"category", QStringLiteral("Phones")}});
        QVERIFY(made.has_value());
        QCOMPARE(made->name, QStringLiteral("Screen repair"));
        QCOMPARE(made->price, 5000);
        QCOMPARE(made->durationMinutes, std::optional<qint64>(45));
        QVERIFY(made->isActive);
        // The device makes the id itself, without asking the server, so it has to be a random UUID
        // that no other device will come up with.
        QVERIFY(QUuid::fromString(made->id).version() == QUuid::Random);
        QCOMPARE(requests, 1);

        const LocalService row = local.db->jobService().getService(made->id).value();
        QCOMPARE(row.storeId, kStore);
        QCOMPARE(row.name, QStringLiteral("Screen repair"));
        QCOMPARE(row.price, 5000);

        const QList<SyncQueueData> queue = local.queue();
        QCOMPARE(queue.size(), 1);
        // The row id is built from the service id, so a service has one place in the queue. A
        // later change to it lands on the same row, which the edit and delete tests below rely on.
        QCOMPARE(queue.first().id, QStringLiteral("service_") + made->id);
        QCOMPARE(queue.first().entityType, QStringLiteral("service"));
        QCOMPARE(queue.first().operation, QStringLiteral("create"));
        QCOMPARE(queue.first().localId, made->id);
        const QJsonObject payload = jsonOf(queue.first().payload);
        const QStringList keys = payload.keys();
        // Compared as sets, since the order of the keys is of no interest here. The eight are
        // there even when the form gave no value for them.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 (QSet<QString>{"storeId", "id", "name", "description", "price", "durationMinutes", "category",
                                "isActive"}));
        QCOMPARE(payload.value("storeId").toString(), kStore);
        QCOMPARE(payload.value("id").toString(), made->id);
        QCOMPARE(payload.value("name").toString(), QStringLiteral("Screen repair"));
        QCOMPARE(payload.value("price").toInteger(), 5000);
        // A missing key reads as undefined, for which isNull() is false. So this also checks that
        // the key is sent with an explicit null and not just left out.
        QVERIFY(payload.value("description").isNull());
        QCOMPARE(payload.value("durationMinutes").toInteger(), 45);
        QCOMPARE(payload.value("isActive").toBool(), true);
    }

    void aServiceWithoutANameIsRefused_data()
    {
        QTest::addColumn<QVariantMap>("data");
        // The price is given so that the refusal can only come from the name: other usable data
        // does not make up for it.
        QTest::newRow("absent") << QVariantMap{{"price", 100}};
        QTest::newRow("null") << QVariantMap{{"name", QVariant()}};
        QTest::newRow("empty") << QVariantMap{{"name", QString()}};
        QTest::newRow("spaces") << QVariantMap{{"name", QStringLiteral("   ")}};
    }
    void aServiceWithoutANameIsRefused()
    {
        QFETCH(QVariantMap, data);
        Local local;
        int requests = 0;
        ServiceRepository repo(nullptr, local.db, [&requests] { ++requests; });
        const auto made = repo.createService(kStore, data);
        QVERIFY(!made);
        QCOMPARE(made.error().reason, QLatin1String(ServiceRepository::kNameRequired));
        // The check comes before any write. A refused service leaves no row, no queue entry and no
        // request for a sync.
        QVERIFY(RawSql(*local.db).select("SELECT id FROM local_services").isEmpty());
        QVERIFY(local.queue().isEmpty());
        QCOMPARE(requests, 0);
    }

    // An edit merges the form over the stored service: an emptied description, category or
    // duration is cleared, a blank name keeps the stored one, and an inactive service stays so.
    void anEditMergesOverTheStoredService()
    {
        Local local;
        ServiceRepository repo(nullptr, local.db);
        // Created inactive, and the edits below do not mention isActive. If an edit fell back to
        // the default of a new service, it would switch this one on again.
        const StoreServiceModel first = repo.createService(kStore, {{"name", QStringLiteral("Tyre fitting")},
                                                                    {"price", 2500},
                                                                    {"description", QStringLiteral("Per wheel")},
                                                                    {"durationMinutes", 20},
                                                                    {"category", QStringLiteral("Garage")},
                                                                    {"isActive", false}})
                                            .value();
        // A null means different things by field. For the description and the duration it clears
        // the stored value; for the price it keeps the stored 2500, as the blank name keeps "Tyre
        // fitting".
        QVERIFY(repo.updateService(kStore, first.id,
                                   {{"name", QStringLiteral(" ")},
                                    {"price", QVariant()},
                                    {"description", QVariant()},
                                    {"durationMinutes", QVariant()},
                                    {"category", QStringLiteral("Cars")}})
                    .has_value());
        const LocalService row = local.db->jobService().getService(first.id).value();
        QCOMPARE(row.name, QStringLiteral("Tyre fitting"));
        QCOMPARE(row.price, 2500);
        QCOMPARE(row.description, std::optional<QString>());
        QCOMPARE(row.durationMinutes, std::optional<qint64>());
        QCOMPARE(row.category, std::optional<QString>("Cars"));
        QCOMPARE(row.isActive, false);
        const QList<SyncQueueData> queue = local.queue();
        QCOMPARE(queue.size(), 1); // the update replaced the queued creation
        // The server has not seen this service yet, although the row now says "update". The
        // payload therefore has to describe the service in full, including isActive, which this
        // edit did not touch.
        QCOMPARE(queue.first().operation, QStringLiteral("update"));
        const QJsonObject payload = jsonOf(queue.first().payload);
        QCOMPARE(payload.value("isActive").toBool(), false);
        QVERIFY(payload.value("description").isNull());
        QCOMPARE(payload.value("category").toString(), QStringLiteral("Cars"));

        // Keys the form does not send keep their stored values.
        QVERIFY(repo.updateService(kStore, first.id, {{"name", QStringLiteral("Tyre change")}, {"price", 3000}})
                    .has_value());
        // A key that is absent is not the same as one that is null: the category given as "Cars"
        // before is still there after an edit that does not name it.
        const LocalService again = local.db->jobService().getService(first.id).value();
        QCOMPARE(again.name, QStringLiteral("Tyre change"));
        QCOMPARE(again.price, 3000);
        QCOMPARE(again.category, std::optional<QString>("Cars"));
    }

    void deletingAServiceWhoseCreationWaitsLeavesOneDeleteRow()
    {
        Local local;
        int requests = 0;
        ServiceRepository repo(nullptr, local.db, [&requests] { ++requests; });
        const StoreServiceModel made = repo.createService(kStore, {{"name", QStringLiteral("Battery swap")}}).value();
        QVERIFY(repo.deleteService(kStore, made.id).has_value());
        // One request for the creation and one for the deletion.
        QCOMPARE(requests, 2);
        QVERIFY(!local.db->jobService().getService(made.id));
        const QList<SyncQueueData> queue = local.queue();
        // Both changes share the id "service_" plus the service id, so the delete takes the place
        // of the waiting creation. The two do not cancel out: a delete still goes up, even for a
        // service the server may not know.
        QCOMPARE(queue.size(), 1);
        QCOMPARE(queue.first().id, QStringLiteral("service_") + made.id);
        QCOMPARE(queue.first().operation, QStringLiteral("delete"));
        // The service id is in the row's localId, and the local row is gone, so the store is all
        // the payload has to carry.
        QCOMPARE(jsonOf(queue.first().payload), (QJsonObject{{"storeId", kStore}}));
    }

    // The deletion's upload: the server never heard of the service (404), which counts as done.
    void theDeleteOfAServiceTheServerNeverHadCountsAsDone()
    {
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        const StoreServiceModel made =
            repo.createService(env.storeId(), {{"name", QStringLiteral("Battery swap")}}).value();
        QVERIFY(repo.deleteService(env.storeId(), made.id).has_value());
        env.drainAll();
        // Taking the 404 for a failure would leave the row in the queue with nothing that could
        // ever make it succeed. An empty queue and a single DELETE show that it was settled at the
        // first try.
        QCOMPARE(env.queueSize(), 0);
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/services/%2").arg(env.storeId(), made.id), "DELETE"), 1);
        QVERIFY(env.stored(QStringLiteral("service")).isEmpty());
    }

    // ==== the service catalogue: reading from the server =====================================

    void theServerListReplacesTheStoresLocalRows()
    {
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        // Two services uploaded as the device does, then a third row only this device has.
        const StoreServiceModel wash =
            repo.createService(env.storeId(), {{"name", QStringLiteral("Wash")}, {"price", 1500}}).value();
        const StoreServiceModel polish =
            repo.createService(env.storeId(),
                               {{"name", QStringLiteral("Polish")}, {"durationMinutes", 30}, {"isActive", false}})
                .value();
        // Both services are uploaded before the list is read. A change still waiting would be kept
        // by its own rule, tested below, and would blur what the replacement does.
        env.drainAll();
        QCOMPARE(env.stored(QStringLiteral("service")).size(), 2);
        // Written past the repository, so no queue row speaks for it. The server does not list it
        // either, and it has to go.
        StoreServiceModel stale;
        stale.id = newId();
        stale.name = QStringLiteral("Gone");
        env.db->jobService().upsertServices({stale.toLocal(env.storeId())});
        // The replacement must be limited to the store that was asked for, or reading one shop's
        // catalogue would wipe that of another.
        StoreServiceModel elsewhere;
        elsewhere.id = newId();
        elsewhere.name = QStringLiteral("Other shop");
        env.db->jobService().upsertServices({elsewhere.toLocal(QStringLiteral("another-store"))});

        const auto listed = awaitTask(repo.getServices(env.storeId()));
        QVERIFY2(listed.has_value(), qPrintable(listed ? QString() : listed.error().toString()));
        QCOMPARE(listed->size(), 2);
        // Whole models are compared, so every field has survived the way up and back, in the order
        // the services were made.
        QCOMPARE(listed->at(0), wash);
        QCOMPARE(listed->at(1), polish); // inactive ones come from the server too
        const QList<LocalService> rows = localServices(*env.db).select(QStringLiteral("store_id = ?"), {env.storeId()});
        QCOMPARE(rows.size(), 2);
        QVERIFY(!env.db->jobService().getService(stale.id));
        QVERIFY(env.db->jobService().getService(elsewhere.id)); // another store's rows stay
    }

    // A change this device has not uploaded yet is not undone by the server's list: a new
    // service stays (listed last), an edit keeps its values, a removal stays removed, in the
    // list returned and in the store's rows; once uploaded, the server's copy is the one.
    void theServerListKeepsWhatWaitsForUpload_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("created here") << QStringLiteral("create");
        QTest::newRow("edited here") << QStringLiteral("edit");
        QTest::newRow("removed here") << QStringLiteral("delete");
    }
    void theServerListKeepsWhatWaitsForUpload()
    {
        QFETCH(QString, change);
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        const StoreServiceModel wash =
            repo.createService(env.storeId(), {{"name", QStringLiteral("Wash")}, {"price", 1500}}).value();
        // From here the server holds "Wash 1500" and nothing waits. The one change made next is
        // all that can differ between the device and the server.
        env.drainAll();
        QString changed = wash.id;
        if (change == QStringLiteral("create"))
            changed = repo.createService(env.storeId(), {{"name", QStringLiteral("Polish")}, {"price", 900}})->id;
        else if (change == QStringLiteral("edit"))
            QVERIFY(repo.updateService(env.storeId(), wash.id, {{"price", 2000}}).has_value());
        else
            QVERIFY(repo.deleteService(env.storeId(), wash.id).has_value());

        // The server still answers with "Wash 1500" alone. The waiting change is laid over that: a
        // creation gives Wash 1500 and Polish 900, an edit gives Wash 2000, a removal gives
        // nothing.
        const auto listed = awaitTask(repo.getServices(env.storeId()));
        QVERIFY2(listed.has_value(), qPrintable(listed ? QString() : listed.error().toString()));
        QStringList shown;
        for (const StoreServiceModel &service : *listed)
            shown << QStringLiteral("%1 %2").arg(service.name).arg(service.price);
        QStringList stored;
        for (const LocalService &row : env.db->jobService().getServicesForStore(env.storeId()))
            stored << QStringLiteral("%1 %2").arg(row.name).arg(row.price);
        const QStringList expected = change == QStringLiteral("create") ? QStringList{"Wash 1500", "Polish 900"}
                                     : change == QStringLiteral("edit") ? QStringList{"Wash 2000"}
                                                                        : QStringList{};
        QCOMPARE(shown, expected);
        // The list returned has a fixed order, with the new service last, but the rows in the
        // table are checked for content only. Both sides are sorted so their order does not
        // matter.
        stored.sort();
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        QCOMPARE(stored, sortedExpected);

        // Uploaded: the server has the change, and its list is the answer again.
        env.drainAll();
        // With nothing left to protect, the next list comes from the server's rows alone. That its
        // size is still 2, 1 or 0 shows the change did arrive there.
        QVERIFY(env.db->syncQueue().getUnsentSyncItems().isEmpty());
        const auto after = awaitTask(repo.getServices(env.storeId()));
        QVERIFY(after.has_value());
        QCOMPARE(after->size(), expected.size());
    }

    void withTheServerDownTheCachedActiveServicesAreTheAnswer()
    {
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        env.backend->stop();
        // Nothing kept yet: the failure.
        const auto nothing = awaitTask(repo.getServices(env.storeId()));
        // With no cached row the failure is passed on. An empty list would tell the user the
        // catalogue has no services, when in truth nobody knows.
        QVERIFY(!nothing);
        QCOMPARE(nothing.error().kind, FailureKind::offline);

        const StoreServiceModel kept = repo.createService(env.storeId(), {{"name", QStringLiteral("Wash")}}).value();
        // Kept locally like the other, but the fallback leaves it out. This differs from an answer
        // of the server, which includes inactive services.
        repo.createService(env.storeId(), {{"name", QStringLiteral("Retired")}, {"isActive", false}});
        const auto cached = awaitTask(repo.getServices(env.storeId()));
        QVERIFY(cached.has_value());
        QCOMPARE(*cached, QList<StoreServiceModel>{kept});
    }

    // An HTTP error is a failure of the request too: the cached rows stand in.
    void anHttpErrorFallsBackToo()
    {
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        const StoreServiceModel kept = repo.createService(env.storeId(), {{"name", QStringLiteral("Wash")}}).value();
        // The backend is told to answer this path with the given status and body. Unlike a stopped
        // server the request does get a reply, and the result for the caller is the same cached
        // list.
        env.backend->failWith(QStringLiteral("/stores/%1/services").arg(env.storeId()), 503,
                              R"({"error":{"code":"SERVER_ERROR","message":"down"}})");
        const auto cached = awaitTask(repo.getServices(env.storeId()));
        QVERIFY(cached.has_value());
        QCOMPARE(*cached, QList<StoreServiceModel>{kept});
    }

    void aReplyThatDoesNotReadFailsWithoutTheFallback_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Every row is valid JSON with one thing of the wrong type, at a different depth: a field,
        // the id, the list, an element of it, a flag.
        QTest::newRow("price as text") << QByteArray(
            R"({"data":{"services":[{"id":"s1","name":"Wash","price":"12"}]}})");
        QTest::newRow("id as number") << QByteArray(R"({"data":{"services":[{"id":7,"name":"Wash"}]}})");
        QTest::newRow("services not a list") << QByteArray(R"({"data":{"services":{"id":"s1"}}})");
        QTest::newRow("a row not an object") << QByteArray(R"({"data":{"services":["s1"]}})");
        QTest::newRow("active as text") << QByteArray(R"({"data":{"services":[{"id":"s1","isActive":"yes"}]}})");
    }
    void aReplyThatDoesNotReadFailsWithoutTheFallback()
    {
        QFETCH(QByteArray, body);
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        const StoreServiceModel kept = repo.createService(env.storeId(), {{"name", QStringLiteral("Wash")}}).value();
        // Status 200, so the request itself succeeds and only the reading fails. That is the
        // difference from the 503 above: cached rows stand in for a server that cannot answer, not
        // for an answer that makes no sense.
        env.backend->failWith(QStringLiteral("/stores/%1/services").arg(env.storeId()), 200, body);
        const auto answer = awaitTask(repo.getServices(env.storeId()));
        QVERIFY(!answer);
        QCOMPARE(answer.error().wording(BootstrapStrings{false}),
                 QStringLiteral("Something went wrong.\nPlease try again."));
        QVERIFY(env.db->jobService().getService(kept.id)); // the local rows are left as they were
    }

    void aReplyWithoutServicesEmptiesTheStore_data()
    {
        QTest::addColumn<QByteArray>("body");
        // An absent or null "data", an absent "services" and an empty list all read as a store
        // without services. Only a value of the wrong type, as in the test before, is an error.
        QTest::newRow("no data") << QByteArray(R"({"ok":true})");
        QTest::newRow("null data") << QByteArray(R"({"data":null})");
        QTest::newRow("no services") << QByteArray(R"({"data":{}})");
        QTest::newRow("empty list") << QByteArray(R"({"data":{"services":[]}})");
    }
    void aReplyWithoutServicesEmptiesTheStore()
    {
        QFETCH(QByteArray, body);
        SyncEnv env;
        ServiceRepository repo(env.api, env.db);
        // A service this device holds with nothing left to upload (a change still to upload
        // would stay).
        StoreServiceModel wash;
        wash.id = newId();
        wash.name = QStringLiteral("Wash");
        env.db->jobService().upsertServices({wash.toLocal(env.storeId())});
        env.backend->failWith(QStringLiteral("/stores/%1/services").arg(env.storeId()), 200, body);
        const auto answer = awaitTask(repo.getServices(env.storeId()));
        // This is a success with nothing in it, so unlike a failure it is applied to the local
        // rows as well, and the one service kept here is removed.
        QVERIFY(answer.has_value());
        QVERIFY(answer->isEmpty());
        QVERIFY(env.db->jobService().getServicesForStore(env.storeId()).isEmpty());
    }

    void theServerModelReadsNumbersTruncated()
    {
        const StoreServiceModel s = StoreServiceModel::fromJson(
            QJsonObject{{"id", "s1"}, {"price", -12.9}, {"durationMinutes", 30.7}, {"imageUrl", "https://x/y.png"}});
        // The fraction is dropped towards zero: -12.9 becomes -12, where rounding down would give
        // -13, and 30.7 minutes become 30.
        QCOMPARE(s.price, -12);
        QCOMPARE(s.durationMinutes, std::optional<qint64>(30));
        QCOMPARE(s.name, QString());
        QVERIFY(s.isActive);
        QVERIFY(!s.description);
        // The id is the one field here that cannot be left out; a missing name or price just gets
        // its default. An optional field may be absent, but when present it must have the right
        // type, as the numeric imageUrl shows.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, StoreServiceModel::fromJson(QJsonObject{{"name", "no id"}}));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError,
                                 StoreServiceModel::fromJson(QJsonObject{{"id", "s1"}, {"imageUrl", 3}}));
    }

    // A service made on one device is uploaded, read by another device of the store, sold
    // there at the counter under its own id, and that sale reaches the server with it.
    void aServiceMadeOnOneDeviceIsSoldByItsIdOnAnother()
    {
        SyncEnv env;
        BoxStore::open(CacheKeys::appCacheBox);
        // The cart is cached beyond the life of one screen. Lines left by an earlier test would
        // come back into this one and break the count of one line below.
        PosScreen::clearCartCache();
        ServiceRepository phone(env.api, env.db);
        const StoreServiceModel made =
            phone.createService(env.storeId(), {{"name", QStringLiteral("Screen repair")}, {"price", 5000}}).value();
        env.drainAll();
        QCOMPARE(env.stored(QStringLiteral("service")).size(), 1);
        // The server keeps the id the device made, next to its own record. That is what lets both
        // devices speak of the same service.
        QCOMPARE(env.stored(QStringLiteral("service")).first().localId, made.id);

        // Built after the upload, with an empty database, so whatever it shows later can only have
        // come from the server.
        OtherDevice till(env);
        QVERIFY(till.db->jobService().getServicesForStore(env.storeId()).isEmpty());
        QWidget window;
        window.resize(1200, 800);
        auto *layout = new QVBoxLayout(&window);
        PosScreen::Dependencies deps = posScreenData(till.db, nullptr);
        deps.services = std::make_shared<ServiceRepository>(till.api, till.db);
        deps.session = sessionIn(serviceStore(env.storeId()));
        auto *pos = new PosScreen(deps, true, &window);
        layout->addWidget(pos);
        window.show();
        // The sale screen shows the local rows (none), then the catalogue from the server.
        QTRY_COMPARE(pos->services().size(), 1);
        QCOMPARE(pos->services().first().id, made.id);
        // Reading the catalogue also writes it to the till's own database, so its next start has
        // the services even without a connection.
        QCOMPARE(till.db->jobService().getServicesForStore(env.storeId()).size(), 1);

        auto *list = pos->findChild<QListWidget *>(QStringLiteral("servicesList"));
        QVERIFY(list && list->count() == 1);
        QTRY_VERIFY(list->isVisible());
        // An item view takes its mouse events on the viewport, and visualItemRect() is in viewport
        // coordinates. A click sent to the list widget itself would not hit the item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(0)).center());
        QTRY_COMPARE(pos->cart().lineCount(), 1);
        // The spy is connected before the sale is started, so the signal cannot slip by while the
        // payment sheet is being answered.
        QSignalSpy completed(pos, &PosScreen::saleCompleted);
        pos->completeSale();
        QTRY_VERIFY(qobject_cast<PaymentMethodSheet *>(pos->openSheet()));
        qobject_cast<PaymentMethodSheet *>(pos->openSheet())->pick(PaymentMethod::cash);
        QTRY_COMPARE(completed.size(), 1);
        // The sale exists only in the till's database until its own worker runs; a pass of env
        // would upload nothing of it.
        till.pass();

        const auto sales = env.stored(QStringLiteral("sale"));
        QCOMPARE(sales.size(), 1);
        const QJsonArray items = sales.first().body.value("items").toArray();
        QCOMPARE(items.size(), 1);
        // The id made on the phone has come through the server, the till's rows, the cart and the
        // sale, and arrives unchanged.
        QCOMPARE(items.first().toObject().value("storeServiceId").toString(), made.id);
        QCOMPARE(items.first().toObject().value("unitPrice").toInteger(), 5000);
    }

    // The sale screen shows its local services at once; a server that cannot be reached or a
    // reply that does not read leaves them there.
    void theSaleScreenKeepsItsLocalServicesWhenTheServerFails_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("server down") << true;
        QTest::newRow("reply that does not read") << false;
    }
    void theSaleScreenKeepsItsLocalServicesWhenTheServerFails()
    {
        QFETCH(bool, serverDown);
        SyncEnv env;
        BoxStore::open(CacheKeys::appCacheBox);
        PosScreen::clearCartCache();
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        // This service is not uploaded. It is both the local row the screen has to keep and a
        // change still waiting in the queue.
        const StoreServiceModel kept =
            repo->createService(env.storeId(), {{"name", QStringLiteral("Wash")}, {"price", 1500}}).value();
        const QString path = QStringLiteral("/stores/%1/services").arg(env.storeId());
        if (serverDown)
            env.backend->stop();
        else
            env.backend->failWith(path, 200,
                                  QByteArray(R"({"data":{"services":[{"id":"s1","name":"Other","price":"12"}]}})"));
        QWidget window;
        window.resize(1200, 800);
        auto *layout = new QVBoxLayout(&window);
        PosScreen::Dependencies deps = posScreenData(env.db, nullptr);
        deps.services = repo;
        deps.session = sessionIn(serviceStore(env.storeId()));
        auto *pos = new PosScreen(deps, true, &window);
        layout->addWidget(pos);
        window.show();
        QCOMPARE(pos->services().size(), 1); // the local rows, before any answer
        // A second request through the same client ends after the screen's own.
        const auto second = awaitTask(repo->getServices(env.storeId()));
        QCOMPARE(second.has_value(), serverDown); // the cached rows, or the failure sentence
        // A stopped server counts nothing, so this is checked only when it is running: one request
        // from the screen and one from the line above. It proves the screen did get the bad reply
        // and ignored it.
        if (!serverDown)
            QCOMPARE(env.server().hits(path, "GET"), 2);
        QCOMPARE(pos->services().size(), 1);
        QCOMPARE(pos->services().first().id, kept.id);
        QCOMPARE(pos->services().first().price, 1500);
        QVERIFY(env.db->jobService().getService(kept.id));
    }

    // ==== the jobs store =======================================================================

    void aJobsTotalAndBalance_data()
    {
        QTest::addColumn<QList<qint64>>("lines"); // line totals, one unit each
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<QList<qint64>>("payments");
        QTest::addColumn<qint64>("itemsTotal");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("balance");
        // The total is the lines less the discount: 1200 + 800 = 2000, less 500 gives 1500.
        // Nothing is paid, so the balance is the same 1500.
        QTest::newRow("lines less a discount") << QList<qint64>{1200, 800} << qint64(500) << QList<qint64>{}
                                               << qint64(2000) << qint64(1500) << qint64(1500);
        // Payments of 1000 + 2000 = 3000 against a total of 1500 would leave -1500; the balance
        // stops at 0.
        QTest::newRow("paid in full and more") << QList<qint64>{1200, 800} << qint64(500) << QList<qint64>{1000, 2000}
                                               << qint64(2000) << qint64(1500) << qint64(0);
        // With no discount the total stays at 2000, and a deposit of 700 leaves 1300 to pay.
        QTest::newRow("a deposit") << QList<qint64>{2000} << qint64(0) << QList<qint64>{700} << qint64(2000)
                                   << qint64(2000) << qint64(1300);
        // 400 less 900 would be -500; the total stops at 0, while itemsTotal still shows the full
        // 400.
        QTest::newRow("discount above the lines")
            << QList<qint64>{400} << qint64(900) << QList<qint64>{} << qint64(400) << qint64(0) << qint64(0);
        QTest::newRow("no lines") << QList<qint64>{} << qint64(0) << QList<qint64>{} << qint64(0) << qint64(0)
                                  << qint64(0);
    }
    void aJobsTotalAndBalance()
    {
        QFETCH(QList<qint64>, lines);
        QFETCH(qint64, discount);
        QFETCH(QList<qint64>, payments);
        Local local;
        const JobModel job = local.jobs.createJob(kStore, QStringLiteral("Ama"), std::nullopt, std::nullopt);
        QList<JobItemModel> items;
        for (qint64 price : lines)
            items << serviceLine(newId(), QStringLiteral("Work"), 1, price);
        local.jobs.saveItems(job.id, kStore, items);
        // Skipped when there is no discount, so that the discount type stays null. Once a discount
        // is set its type is "fixed", which the last comparison checks.
        if (discount > 0)
            local.jobs.updateMeta(job.id, kStore, discount);
        for (qint64 amount : payments)
            local.jobs.addPayment(job.id, kStore, amount);
        const JobModel read = local.jobs.getJob(job.id).value();
        QTEST(read.itemsTotal(), "itemsTotal");
        QTEST(read.total(), "total");
        QTEST(read.balance(), "balance");
        qint64 paid = 0;
        for (qint64 amount : payments)
            paid += amount;
        // What was received is kept in full, 3000 in the overpaid case. Only the balance is
        // limited, not the record of the money.
        QCOMPARE(read.amountPaid, paid);
        QCOMPARE(read.payments.size(), payments.size());
        QList<JobItemModel> expected = items;
        for (JobItemModel &i : expected)
            i.jobId = job.id; // the lines are kept under the job they were saved to
        QCOMPARE(read.items, expected);
        QCOMPARE(read.discountType, discount > 0 ? std::optional<QString>("fixed") : std::optional<QString>());
    }

    void aNewJobIsOpenAndQueued()
    {
        Local local;
        const QDateTime at(QDate(2026, 4, 1), QTime(9, 30));
        // The times of a job come from the database's clock, not from the system. With the clock
        // fixed, createdAt can be compared exactly.
        local.db->setClock([at] { return at; });
        const JobModel job =
            local.jobs.createJob(kStore, QStringLiteral("Ama"), QStringLiteral("+237 650"), QStringLiteral("Gear box"));
        QCOMPARE(job.status, QStringLiteral("open"));
        QCOMPARE(job.createdAt, at);
        QCOMPARE(job.displayTitle(), QStringLiteral("Gear box"));
        QCOMPARE(local.syncRequests, 1);
        const LocalServiceJob row = local.db->jobService().getJob(job.id).value();
        QCOMPARE(row.syncStatus, QStringLiteral("pending_create"));
        // A customer typed in by name and phone does not become a customer record, so there is no
        // id to link.
        QCOMPARE(row.customerId, std::optional<QString>());
        const SyncQueueData queued =
            local.queuedChange(QStringLiteral("job"), QStringLiteral("upsert"), job.id).value();
        QCOMPARE(queued.entityType, QStringLiteral("job"));
        QCOMPARE(queued.operation, QStringLiteral("upsert"));
        QCOMPARE(queued.localId, job.id);
        // The row only says that this job has to go up and for which store. The status, sale id
        // and payments seen on the server in theCheckedOutSaleUploadsOnce are not in here, so a
        // later change to the job needs no new payload.
        QCOMPARE(queued.payload, QStringLiteral("{\"storeId\":\"%1\"}").arg(kStore));
        QCOMPARE(queued.status, QStringLiteral("pending"));
    }

    // Ten changes before an upload leave the one row, pending again, with its attempts kept.
    void tenChangesLeaveOneQueueRow()
    {
        Local local;
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, QStringLiteral("Fridge"));
        const QString rowId = queuedRowId(*local.db, QStringLiteral("job"), QStringLiteral("upsert"), job.id);
        QVERIFY(!rowId.isEmpty());
        // Makes the row look as if three uploads had failed. The changes that follow must put it
        // back to pending, but must not wipe out that count.
        local.db->syncQueue().updateSyncItem(rowId, std::nullopt, QStringLiteral("failed"), 3);
        const QDateTime created = local.queued(rowId)->createdAt;
        // Ten rounds over five kinds of change, so each kind runs twice. The two payments of 100
        // give the 200 checked at the end.
        for (int i = 0; i < 10; ++i) {
            switch (i % 5) {
            case 0:
                local.jobs.setStatus(job.id, kStore, QStringLiteral("in_progress"));
                break;
            case 1:
                local.jobs.addPayment(job.id, kStore, 100);
                break;
            case 2:
                local.jobs.updateMeta(job.id, kStore, 50);
                break;
            case 3:
                local.jobs.saveItems(job.id, kStore, {serviceLine(newId(), QStringLiteral("Gas"), 1, 4000)});
                break;
            default:
                local.jobs.setStatus(job.id, kStore, QStringLiteral("ready"));
                break;
            }
        }
        const QList<SyncQueueData> rows = local.queue();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, rowId);
        QCOMPARE(rows.first().status, QStringLiteral("pending"));
        QCOMPARE(rows.first().attempts, 3);
        // The creation time stays that of the first change, so further edits do not make the row
        // look newer than it is.
        QCOMPARE(rows.first().createdAt, created);
        // One request for creating the job and one for each of the ten changes: merging the rows
        // does not merge the requests.
        QCOMPARE(local.syncRequests, 11);
        const LocalServiceJob row = local.db->jobService().getJob(job.id).value();
        QCOMPARE(row.syncStatus, QStringLiteral("pending_update"));
        QCOMPARE(row.amountPaid, 200);
    }

    void settingTheSameStatusAgainTouchesAndRequeues()
    {
        Local local;
        QDateTime now(QDate(2026, 4, 1), QTime(9, 0));
        // The lambda holds now by reference, so moving the variable forward moves the database's
        // clock with it.
        local.db->setClock([&now] { return now; });
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        local.db->syncQueue().deleteSyncItem(
            queuedRowId(*local.db, QStringLiteral("job"), QStringLiteral("upsert"), job.id)); // uploaded meanwhile
        // Ten minutes later, so that a new updatedAt cannot be mistaken for the one set at
        // creation.
        now = now.addSecs(600);
        // The job is open already. The call still counts as a change: it stamps the job, marks it
        // pending_update and puts a row back into the queue.
        local.jobs.setStatus(job.id, kStore, QStringLiteral("open"));
        QCOMPARE(local.db->jobService().getJob(job.id)->updatedAt, now);
        QVERIFY(local.queuedChange(QStringLiteral("job"), QStringLiteral("upsert"), job.id));
        QCOMPARE(local.db->jobService().getJob(job.id)->syncStatus, QStringLiteral("pending_update"));
    }

    void saveItemsReplacesEveryLine()
    {
        Local local;
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        local.jobs.saveItems(
            job.id, kStore,
            {serviceLine(newId(), QStringLiteral("A"), 1, 100), serviceLine(newId(), QStringLiteral("B"), 2, 100)});
        QCOMPARE(local.jobs.getJob(job.id)->items.size(), 2);
        // An empty list means the job has no lines. It is not read as "nothing to change", so a
        // caller has to pass every line it wants to keep.
        local.jobs.saveItems(job.id, kStore, {});
        QVERIFY(local.jobs.getJob(job.id)->items.isEmpty());
    }

    void theActiveJobsWatchFollowsTheJobs()
    {
        Local local;
        QObject owner;
        const JobModel first = local.jobs.createJob(kStore, QStringLiteral("Ama"), std::nullopt, std::nullopt);
        // A minute ahead, so the second job is clearly newer than the first. Two jobs made within
        // the same instant would leave the order below to chance.
        QDateTime later = QDateTime::currentDateTime().addSecs(60);
        local.db->setClock([&later] { return later; });
        const JobModel second = local.jobs.createJob(kStore, QStringLiteral("Binta"), std::nullopt, std::nullopt);
        local.jobs.createJob(QStringLiteral("another-store"), QStringLiteral("Carl"), std::nullopt, std::nullopt);
        OpsWatch<QList<JobModel>> watch = local.jobs.watchActiveJobs(kStore, &owner);
        // Asks the watch for its current value at each call, so the same lambda can be polled
        // while updates are still coming in.
        auto ids = [&watch] {
            QStringList out;
            for (const JobModel &j : watch.value())
                out << j.id;
            return out;
        };
        QTRY_VERIFY(watch.hasValue());
        QCOMPARE(ids(), (QStringList{second.id, first.id})); // newest first, this store only

        // A cancelled job leaves the list; a line added to a job shows in it.
        local.jobs.cancelJob(first.id, kStore);
        local.jobs.saveItems(second.id, kStore, {serviceLine(newId(), QStringLiteral("Gas"), 1, 4000)});
        QTRY_COMPARE(ids(), QStringList{second.id});
        // The sum is worked out from the lines, so the watch has to follow the line table as well
        // as the jobs themselves.
        QTRY_COMPARE(watch.value().first().itemsTotal(), 4000);
        // Back to open, it returns; a completed job and one marked for deletion do not.
        local.jobs.setStatus(first.id, kStore, QStringLiteral("open"));
        QTRY_COMPARE(ids(), (QStringList{second.id, first.id}));
        local.jobs.completeJob(second.id, QStringLiteral("unknown"));
        // Only the sync status is set in this companion, so the rest of the row stays as it is.
        // The job is still "open"; being marked for deletion is enough to hide it.
        LocalServiceJobsCompanion marked;
        marked.syncStatus = QStringLiteral("pending_delete");
        local.db->jobService().updateJob(first.id, marked);
        QTRY_VERIFY(ids().isEmpty());
    }

    // The label wins, then the customer's name, then the word "Job". Both texts are trimmed before
    // they are judged, so a label of three spaces counts as none and " Ama " is shown as "Ama".
    void theDisplayTitle_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<std::optional<QString>>("customer");
        QTest::addColumn<QString>("title");
        QTest::newRow("label") << std::optional<QString>(" Toyota brakes ") << std::optional<QString>("Ama")
                               << "Toyota brakes";
        QTest::newRow("blank label") << std::optional<QString>("   ") << std::optional<QString>(" Ama ") << "Ama";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>("  ") << "Job";
    }
    void theDisplayTitle()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(std::optional<QString>, customer);
        JobModel job;
        job.label = label;
        job.customerName = customer;
        QTEST(job.displayTitle(), "title");
    }

    void theCatalogueOffersServicesThenProducts()
    {
        Local local;
        // "Balancing" goes in before "Alignment" and is expected first, so the services are not
        // sorted by name. A price of 0 does not keep a service out of the list.
        local.addService(QStringLiteral("svc-b"), QStringLiteral("Balancing"), 1500);
        local.addService(QStringLiteral("svc-a"), QStringLiteral("Alignment"), 0);
        local.addService(QStringLiteral("svc-old"), QStringLiteral("Retired"), 100, false);
        local.addProduct(QStringLiteral("p-oil"), 4, 2000, 3500, QStringLiteral("Oil 5L"));
        // Nothing on the shelf and no name. The product is still offered, with its stock of 0 and
        // the word "Product" in place of a name.
        local.addProduct(QStringLiteral("p-none"), 0, 100, 250, std::nullopt);
        local.addProduct(QStringLiteral("p-gone"), 9, 100, 250, QStringLiteral("Gone"), false);
        local.addProduct(QStringLiteral("p-far"), 9, 100, 250, QStringLiteral("Far"), true, QStringLiteral("s2"));
        const QList<JobCatalogOption> options = local.jobs.catalogOptions(kStore);
        // The last value is the stock. A service has none, which is nullopt and not 0, so that it
        // cannot be taken for something sold out. The inactive entries and the product of the
        // other store are missing.
        const QList<JobCatalogOption> expected{
            {"service", "svc-b", "Balancing", 1500, std::nullopt},
            {"service", "svc-a", "Alignment", 0, std::nullopt},
            {"product", "p-oil", "Oil 5L", 3500, 4},
            {"product", "p-none", "Product", 250, 0},
        };
        QCOMPARE(options, expected);
    }

    // ==== checkout ===============================================================================

    // Two service lines and a product line of 3 (2 on the shelf): one sale, three lines with
    // their ids, one movement of -3 (the shelf stops at 0), the queue row with its keys in
    // order, and the job completed with its sale id, at the sale's time.
    void aCheckoutRecordsTheSaleAndCompletesTheJob()
    {
        Local local;
        const QDateTime at(QDate(2026, 4, 2), QTime(16, 45));
        local.db->setClock([at] { return at; });
        // The cost of 700 is known only here, not on the job line, and 2 pieces are one fewer than
        // the job uses.
        local.addProduct(QStringLiteral("p-glass"), 2, 700, 1000, QStringLiteral("Screen glass"));
        const JobModel job = local.jobs.createJob(kStore, QStringLiteral("Ama"), std::nullopt, QStringLiteral("A52"));
        // The lines come to 1000 + 500 + 3000 = 4500. With the discount of 500 set below, the sale
        // must end at 4000.
        const QList<JobItemModel> lines{
            serviceLine(QStringLiteral("svc-fit"), QStringLiteral("Fitting"), 1, 1000, QStringLiteral("worker-1")),
            serviceLine(QStringLiteral("svc-test"), QStringLiteral("Test"), 1, 500),
            productLine(QStringLiteral("p-glass"), QStringLiteral("Screen glass"), 3, 1000),
        };
        local.jobs.saveItems(job.id, kStore, lines);
        local.jobs.updateMeta(job.id, kStore, 500);
        // Forgets the requests made while the job was being prepared, so the 1 below belongs to
        // the checkout alone: the sale, the movement and the job are announced together.
        local.syncRequests = 0;

        const JobModel done = local.jobs.completeJob(job.id, QStringLiteral("seller-1")).value();
        QCOMPARE(local.syncRequests, 1);
        QCOMPARE(done.status, QStringLiteral("completed"));
        QVERIFY(done.saleId);
        const QString saleId = *done.saleId;
        QCOMPARE(done.completedAt, std::optional<QDateTime>(at));

        const QList<LocalSale> sales = localSales(*local.db).all();
        QCOMPARE(sales.size(), 1);
        const LocalSale &sale = sales.first();
        QCOMPARE(sale.id, saleId);
        QCOMPARE(sale.storeId, kStore);
        QCOMPARE(sale.salespersonId, std::optional<QString>("seller-1"));
        QCOMPARE(sale.subtotal, 4500);
        QCOMPARE(sale.discountAmount, 500);
        QCOMPARE(sale.discountType, std::optional<QString>("fixed"));
        QCOMPARE(sale.grandTotal, 4000);
        QCOMPARE(sale.customerName, std::optional<QString>("Ama"));
        // The checkout takes no payment method as an argument; the sale is recorded as cash.
        QCOMPARE(sale.paymentMethod, QStringLiteral("cash"));
        QCOMPARE(sale.syncStatus, QStringLiteral("pending_create"));
        QCOMPARE(sale.recordedAt, at);

        const QList<LocalSaleItem> items = local.db->sales().getSaleItems(saleId);
        QCOMPARE(items.size(), 3);
        // A sale item id is the sale id, an underscore and the id of the service or product.
        // Without repeats this is unique within the sale.
        QCOMPARE(items[0].id, saleId + QStringLiteral("_svc-fit"));
        QCOMPARE(items[1].id, saleId + QStringLiteral("_svc-test"));
        QCOMPARE(items[2].id, saleId + QStringLiteral("_p-glass"));
        // Service lines have an empty product id rather than a null one and cost nothing, so the
        // item type is what tells the two kinds apart.
        QCOMPARE(items[0].productId, QString());
        QCOMPARE(items[0].costPrice, 0);
        QCOMPARE(items[0].itemType, QStringLiteral("service"));
        QCOMPARE(items[0].storeServiceId, std::optional<QString>("svc-fit"));
        QCOMPARE(items[0].performedBy, std::optional<QString>("worker-1"));
        QCOMPARE(items[1].performedBy, std::optional<QString>());
        QCOMPARE(items[2].productId, QStringLiteral("p-glass"));
        QCOMPARE(items[2].productName, QStringLiteral("Screen glass"));
        QCOMPARE(items[2].quantity, 3);
        QCOMPARE(items[2].unitPrice, 1000);
        QCOMPARE(items[2].totalPrice, 3000);
        // Taken from the product's row at the moment of the checkout, so a later change of the
        // cost does not alter what this sale earned.
        QCOMPARE(items[2].costPrice, 700);
        QCOMPARE(items[2].itemType, QStringLiteral("product"));
        QCOMPARE(items[2].storeServiceId, std::optional<QString>());

        // The stock: one movement of -3; the shelf stops at 0.
        const QList<QVariantMap> movements = RawSql(*local.db).select(
            QStringLiteral("SELECT * FROM stock_movements WHERE product_id = ? AND reason = 'sale'"), {"p-glass"});
        QCOMPARE(movements.size(), 1);
        // The id is made from the sale and the product, so one sale can have one movement per
        // product.
        QCOMPARE(movements.first().value("id").toString(), QStringLiteral("sale_%1_p-glass").arg(saleId));
        // The movement records all 3 that were sold, although only 2 were counted on the shelf.
        // The quantity goes from 2 to 0 and not to -1.
        QCOMPARE(movements.first().value("delta").toLongLong(), -3);
        QCOMPARE(movements.first().value("ref_id").toString(), saleId);
        QCOMPARE(local.db->stockLedger().getProduct(QStringLiteral("p-glass"))->quantity, 0);
        QVERIFY(local.queued(QStringLiteral("stock_movement_sale_%1_p-glass").arg(saleId)));

        const SyncQueueData saleRow =
            local.queuedChange(QStringLiteral("sale"), QStringLiteral("create"), saleId).value();
        QCOMPARE(saleRow.entityType, QStringLiteral("sale"));
        QCOMPARE(saleRow.operation, QStringLiteral("create"));
        QCOMPARE(saleRow.localId, saleId);
        QCOMPARE(saleRow.status, QStringLiteral("pending"));
        // Compared as text, because the order of the keys is part of what is checked. The lines
        // and totals are not in the payload, only the data around the sale.
        QCOMPARE(saleRow.payload, QStringLiteral("{\"storeId\":\"%1\",\"salespersonId\":\"seller-1\","
                                                 "\"discountAmount\":500,\"discountType\":\"fixed\","
                                                 "\"customerName\":\"Ama\"}")
                                      .arg(kStore));

        const LocalServiceJob row = local.db->jobService().getJob(job.id).value();
        QCOMPARE(row.saleId, std::optional<QString>(saleId));
        // The job changes in the same checkout, so it waits for its own upload, separate from that
        // of the sale.
        QCOMPARE(row.syncStatus, QStringLiteral("pending_update"));
        QCOMPARE(row.updatedAt, at);
        QCOMPARE(row.completedAt, std::optional<QDateTime>(at));
        QCOMPARE(local.queuedChange(QStringLiteral("job"), QStringLiteral("upsert"), job.id)->status,
                 QStringLiteral("pending"));
    }

    void repeatedServicesAndProductsKeepTheirLinesApart()
    {
        Local local;
        local.addProduct(QStringLiteral("p-pad"), 10, 400, 900, QStringLiteral("Brake pad"));
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        // The same service twice with different performers, and the same product twice with
        // different quantities. Neither pair may be folded into one sale line.
        const QList<JobItemModel> lines{
            serviceLine(QStringLiteral("svc-fit"), QStringLiteral("Fitting"), 1, 1000, QStringLiteral("w1")),
            serviceLine(QStringLiteral("svc-fit"), QStringLiteral("Fitting"), 1, 1000, QStringLiteral("w2")),
            productLine(QStringLiteral("p-pad"), QStringLiteral("Brake pad"), 2, 900),
            productLine(QStringLiteral("p-pad"), QStringLiteral("Brake pad"), 1, 900),
        };
        local.jobs.saveItems(job.id, kStore, lines);
        const QString saleId = *local.jobs.completeJob(job.id, QStringLiteral("unknown"))->saleId;
        const QList<LocalSaleItem> items = local.db->sales().getSaleItems(saleId);
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0].id, saleId + QStringLiteral("_svc-fit"));
        // The first line with a service keeps the short id; the second would get the same one, so
        // it takes the id of its job line instead. Products follow the same rule further down.
        QCOMPARE(items[1].id, saleId + QLatin1Char('_') + lines[1].id);
        QCOMPARE(items[2].id, saleId + QStringLiteral("_p-pad"));
        QCOMPARE(items[3].id, saleId + QLatin1Char('_') + lines[3].id);
        QCOMPARE(items[0].performedBy, std::optional<QString>("w1"));
        QCOMPARE(items[1].performedBy, std::optional<QString>("w2"));
        const QList<QVariantMap> movements = RawSql(*local.db).select(
            QStringLiteral("SELECT delta FROM stock_movements WHERE product_id = 'p-pad' AND reason = 'sale'"));
        // On the stock side the two lines are added up: 2 + 1 = 3, one movement of -3, and the
        // shelf goes from 10 to 7. Since the movement id is built from the sale and the product,
        // two movements would clash.
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements.first().value("delta").toLongLong(), -3);
        QCOMPARE(local.db->stockLedger().getProduct(QStringLiteral("p-pad"))->quantity, 7);
    }

    // A job without a discount or a customer: no discount type and no "customerName" key; only
    // service lines: no stock touched.
    void aPlainServiceJobChecksOutWithoutStockOrCustomer()
    {
        Local local;
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, QStringLiteral("Wash"));
        local.jobs.saveItems(job.id, kStore, {serviceLine(QStringLiteral("svc-w"), QStringLiteral("Wash"), 2, 750)});
        const QString saleId = *local.jobs.completeJob(job.id, QStringLiteral("unknown"))->saleId;
        const LocalSale sale = local.db->sales().getSale(saleId).value();
        QCOMPARE(sale.discountAmount, 0);
        QCOMPARE(sale.discountType, std::optional<QString>());
        // Two washes at 750 are 1500, with nothing taken off.
        QCOMPARE(sale.grandTotal, 1500);
        // The two absent values are written differently: the discount type is there as null, while
        // the customer's name has no key at all.
        QCOMPARE(local.queuedChange(QStringLiteral("sale"), QStringLiteral("create"), saleId)->payload,
                 QStringLiteral("{\"storeId\":\"%1\",\"salespersonId\":\"unknown\",\"discountAmount\":0,"
                                "\"discountType\":null}")
                     .arg(kStore));
        QVERIFY(
            RawSql(*local.db).select(QStringLiteral("SELECT id FROM stock_movements WHERE reason = 'sale'")).isEmpty());
    }

    // A discount set above the lines: the sale is let off what its lines are worth, no more.
    void aDiscountAboveTheLinesIsCappedOnTheSale()
    {
        Local local;
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        local.jobs.saveItems(job.id, kStore, {serviceLine(QStringLiteral("svc-w"), QStringLiteral("Wash"), 1, 800)});
        local.jobs.updateMeta(job.id, kStore, 1000);
        const QString saleId = *local.jobs.completeJob(job.id, QStringLiteral("u1"))->saleId;
        const LocalSale sale = local.db->sales().getSale(saleId).value();
        QCOMPARE(sale.subtotal, 800);
        // The discount of 1000 is cut to the 800 the lines are worth, so subtotal less discount is
        // exactly the total of 0. The queue row carries the same 800, so the sale sent up agrees
        // with the one kept here.
        QCOMPARE(sale.discountAmount, 800);
        QCOMPARE(sale.grandTotal, 0);
        QCOMPARE(jsonOf(local.queuedChange(QStringLiteral("sale"), QStringLiteral("create"), saleId)->payload)
                     .value("discountAmount")
                     .toInteger(),
                 800);
    }

    // A product line whose product is not on this device: cost 0, the movement still recorded.
    void aProductMissingHereCostsNothingAndStillMoves()
    {
        Local local;
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        // The product id has no row in this database, so there is no cost to look up and no shelf
        // quantity to lower.
        local.jobs.saveItems(job.id, kStore, {productLine(QStringLiteral("p-ghost"), QStringLiteral("Ghost"), 2, 300)});
        const QString saleId = *local.jobs.completeJob(job.id, QStringLiteral("u1"))->saleId;
        QCOMPARE(local.db->sales().getSaleItems(saleId).first().costPrice, 0);
        // No filter on the reason is needed, as this product was not put in stock here: the one
        // movement must be that of the sale. It is kept for the stock count even though the
        // product is missing.
        QCOMPARE(RawSql(*local.db)
                     .select(QStringLiteral("SELECT id FROM stock_movements WHERE product_id = 'p-ghost'"))
                     .size(),
                 1);
    }

    // Anything failing after the sale row is written takes the whole checkout back.
    void aFailureAfterTheSaleRowLeavesNothing_data()
    {
        // Each trigger makes a different later step of the checkout fail with a database error.
        // Together they show that the steps share one transaction, whichever of them breaks.
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the stock movement")
            << "CREATE TRIGGER fail_here BEFORE INSERT ON stock_movements BEGIN SELECT RAISE(ABORT, 'disk'); END";
        // Limited to the sale's own row, so the other rows the checkout queues can be written
        // before the failure.
        QTest::newRow("the sale's queue row") << "CREATE TRIGGER fail_here BEFORE INSERT ON sync_queue "
                                                 "WHEN NEW.entity_type = 'sale' BEGIN SELECT RAISE(ABORT, 'disk'); END";
        QTest::newRow("the job update") << "CREATE TRIGGER fail_here BEFORE UPDATE OF status ON local_service_jobs "
                                           "BEGIN SELECT RAISE(ABORT, 'disk'); END";
    }
    void aFailureAfterTheSaleRowLeavesNothing()
    {
        QFETCH(QString, trigger);
        Local local;
        local.addProduct(QStringLiteral("p-glass"), 5);
        const JobModel job = local.jobs.createJob(kStore, QStringLiteral("Ama"), std::nullopt, std::nullopt);
        local.jobs.saveItems(job.id, kStore,
                             {serviceLine(QStringLiteral("svc-fit"), QStringLiteral("Fitting"), 1, 1000),
                              productLine(QStringLiteral("p-glass"), QStringLiteral("Glass"), 3, 1000)});
        // Taken before the trigger exists and compared as a whole afterwards, so a leftover row or
        // a changed status or time in the queue would show.
        const QList<SyncQueueData> queueBefore = local.queue();
        // The trigger is put in after the job and its lines are saved. The preparation must go
        // through, and only the checkout is to fail.
        RawSql(*local.db).execute(trigger);
        // The error reaches the caller as an exception; an empty result is kept for a job that
        // does not exist.
        QVERIFY_THROWS_EXCEPTION(std::exception, local.jobs.completeJob(job.id, QStringLiteral("u1")));
        QVERIFY(RawSql(*local.db).select(QStringLiteral("SELECT id FROM local_sales")).isEmpty());
        QVERIFY(RawSql(*local.db).select(QStringLiteral("SELECT id FROM local_sale_items")).isEmpty());
        QVERIFY(
            RawSql(*local.db).select(QStringLiteral("SELECT id FROM stock_movements WHERE reason = 'sale'")).isEmpty());
        QCOMPARE(local.queue(), queueBefore);
        QCOMPARE(local.db->stockLedger().getProduct(QStringLiteral("p-glass"))->quantity, 5);
        const JobModel still = local.jobs.getJob(job.id).value();
        QCOMPARE(still.status, QStringLiteral("open"));
        QCOMPARE(still.saleId, std::optional<QString>());
        // Once the fault is gone the same job checks out.
        RawSql(*local.db).execute(QStringLiteral("DROP TRIGGER fail_here"));
        // This also shows that the failed attempt left nothing that would be taken for an earlier
        // checkout.
        QCOMPARE(local.jobs.completeJob(job.id, QStringLiteral("u1"))->status, QStringLiteral("completed"));
    }

    void aSecondCheckoutOfTheSameJobDoesNothing()
    {
        Local local;
        local.addProduct(QStringLiteral("p-glass"), 5);
        const JobModel job = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        local.jobs.saveItems(job.id, kStore,
                             {productLine(QStringLiteral("p-glass"), QStringLiteral("Glass"), 2, 1000)});
        const JobModel first = local.jobs.completeJob(job.id, QStringLiteral("u1")).value();
        const QList<SyncQueueData> queue = local.queue();
        const JobModel second = local.jobs.completeJob(job.id, QStringLiteral("u1")).value();
        // A repeat is not an error. The caller gets the completed job again, with the same sale
        // id, so a double tap or a retry is harmless.
        QCOMPARE(second, first);
        QCOMPARE(localSales(*local.db).all().size(), 1);
        // 5 less 2 is 3. A second movement would have brought it down to 1.
        QCOMPARE(local.db->stockLedger().getProduct(QStringLiteral("p-glass"))->quantity, 3);
        QCOMPARE(local.queue(), queue);
        // A cancelled job is not checked out either.
        const JobModel other = local.jobs.createJob(kStore, std::nullopt, std::nullopt, std::nullopt);
        local.jobs.cancelJob(other.id, kStore);
        // The job comes back unchanged, with a value, so a caller has to look at its status to
        // know whether it was completed.
        QCOMPARE(local.jobs.completeJob(other.id, QStringLiteral("u1"))->status, QStringLiteral("cancelled"));
        QCOMPARE(localSales(*local.db).all().size(), 1);
    }

    void checkingOutAnUnknownJobWritesNothing()
    {
        Local local;
        // The result is empty, unlike that of a cancelled or completed job, and as nothing was
        // written no sync is asked for either.
        QVERIFY(!local.jobs.completeJob(QStringLiteral("no-such-job"), QStringLiteral("u1")));
        QVERIFY(local.queue().isEmpty());
        QVERIFY(localSales(*local.db).all().isEmpty());
        QCOMPARE(local.syncRequests, 0);
    }

    // The whole road against kivo-backend: the job and its sale upload independently; the
    // sale goes up once, with its service lines, performer and the product's server id.
    void theCheckedOutSaleUploadsOnce()
    {
        SyncEnv env;
        JobRepository jobs(env.db);
        const QString product = newId();
        env.addProduct(product, 6);
        env.queueProductCreate(product, 6);
        const JobModel job = jobs.createJob(env.storeId(), QStringLiteral("Ama"), std::nullopt, QStringLiteral("A52"));
        jobs.saveItems(job.id, env.storeId(),
                       {serviceLine(QStringLiteral("svc-fit"), QStringLiteral("Fitting"), 1, 1000, env.session.userId),
                        serviceLine(QStringLiteral("svc-test"), QStringLiteral("Test"), 1, 500),
                        productLine(product, QStringLiteral("Glass"), 3, 500)});
        // The lines come to 1000 + 500 + 1500 = 3000, so this one payment settles the job before
        // the checkout.
        jobs.addPayment(job.id, env.storeId(), 3000);
        const QString saleId = *jobs.completeJob(job.id, env.session.userId)->saleId;
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        env.pass(); // nothing left: nothing more goes up
        // Counted after the extra pass, so it covers both a sale sent twice in one run and one
        // sent again later.
        QCOMPARE(env.server().hits(QStringLiteral("/sales"), "POST"), 1);

        const auto sales = env.stored(QStringLiteral("sale"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().localId, saleId);
        const QJsonObject body = sales.first().body;
        QCOMPARE(body.value("paymentMethod").toString(), QStringLiteral("cash"));
        QCOMPARE(body.value("customerName").toString(), QStringLiteral("Ama"));
        const QJsonArray items = body.value("items").toArray();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].toObject().value("storeServiceId").toString(), QStringLiteral("svc-fit"));
        QCOMPARE(items[0].toObject().value("performedBy").toString(), env.session.userId);
        // The product took its server id on upload; the sale line names that id.
        const auto products = env.stored(QStringLiteral("product"));
        QCOMPARE(products.size(), 1);
        QCOMPARE(products.first().localId, product);
        // The line was saved with the id this device gave the product. By the time the sale goes
        // up it has to name the server's id, or the server could not match the line to its stock.
        QCOMPARE(items[2].toObject().value("storeProductId").toString(), products.first().id);
        // The local product is found under the server's id too, so later sales on this device
        // start from the right one.
        QVERIFY(env.db->stockLedger().getProduct(products.first().id));
        QCOMPARE(env.db->sales().getSale(saleId)->syncStatus, QStringLiteral("synced"));
        // The server began with 6 and the sale took 3. A sale and a movement both counted there
        // would have left 0.
        QCOMPARE(products.first().quantity, 3); // the server's stock followed

        const auto uploadedJobs = env.stored(QStringLiteral("job"));
        QCOMPARE(uploadedJobs.size(), 1);
        QCOMPARE(uploadedJobs.first().body.value("status").toString(), QStringLiteral("completed"));
        // The job and the sale travel as separate uploads, so this id is what ties them together
        // on the server.
        QCOMPARE(uploadedJobs.first().body.value("saleId").toString(), saleId);
        QCOMPARE(uploadedJobs.first().body.value("payments").toArray().size(), 1);
        QCOMPARE(env.db->jobService().getJob(job.id)->syncStatus, QStringLiteral("synced"));
    }

    // ==== the catalogue screen ====================================================================

    void theCatalogueShowsPricesDurationsAndPriceOnRequest_data()
    {
        QTest::addColumn<bool>("french");
        QTest::newRow("en") << false;
        QTest::newRow("fr") << true;
    }
    void theCatalogueShowsPricesDurationsAndPriceOnRequest()
    {
        QFETCH(bool, french);
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        // The three services cover the combinations of a card: category and duration, duration
        // alone, category alone. Only the first has a price, and the other two get the default of
        // 0.
        repo->createService(env.storeId(), {{"name", QStringLiteral("Screen repair")},
                                            {"price", 15000},
                                            {"durationMinutes", 45},
                                            {"category", QStringLiteral("Phones")}});
        repo->createService(env.storeId(), {{"name", QStringLiteral("Diagnosis")}, {"durationMinutes", 20}});
        repo->createService(
            env.storeId(), {{"name", QStringLiteral("Water damage cleaning")}, {"category", QStringLiteral("Phones")}});
        env.drainAll();
        Catalogue ui(repo, serviceStore(env.storeId()), french);
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QCOMPARE(screen->body(), ServicesScreen::Body::list);
        QCOMPARE(cardNames(screen), (QStringList{"Screen repair", "Diagnosis", "Water damage cleaning"}));
        // The end of loading does not promise that the cards exist yet, so their number is waited
        // for before card() is asked for one.
        QTRY_COMPARE(screen->cards().size(), 3);
        ServiceCard *repair = screen->card(screen->services().at(0).id);
        ServiceCard *diagnosis = screen->card(screen->services().at(1).id);
        ServiceCard *cleaning = screen->card(screen->services().at(2).id);
        // The parts that exist are joined with a dot between them. With one part missing the
        // separator goes as well, as the next two cards show.
        QCOMPARE(repair->detailLabel()->text(), QStringLiteral("Phones · 45 min"));
        QCOMPARE(repair->priceLabel()->text(), QStringLiteral("15,000 FCFA"));
        QCOMPARE(diagnosis->detailLabel()->text(), QStringLiteral("20 min"));
        // A price of 0 means that no price was set, so the card says so in words instead of
        // offering the work for nothing.
        QCOMPARE(diagnosis->priceLabel()->text(),
                 french ? QStringLiteral("Prix sur demande") : QStringLiteral("Price on request"));
        QCOMPARE(cleaning->detailLabel()->text(), QStringLiteral("Phones"));
        QVERIFY(repair->isVisible());
        QCOMPARE(screen->titleLabel()->text(),
                 french ? QStringLiteral("Catalogue de services") : QStringLiteral("Service catalog"));
        QCOMPARE(screen->addButton()->label(),
                 french ? QStringLiteral("Ajouter un service") : QStringLiteral("Add service"));
        // The floating button leaves the last card uncovered.
        QVERIFY(screen->addButton()->isVisible());
        // The button has to lie wholly inside the screen's height, with nothing cut off at the
        // bottom edge.
        QVERIFY(screen->addButton()->geometry().bottom() < screen->height());

        QVERIFY(waitAtRest(&ui.window)); // the cards' entrances end
        QVERIFY(ui.window.grab().save(screenshotPath(french ? QStringLiteral("services-catalogue-fr.png")
                                                            : QStringLiteral("services-catalogue-en.png"))));
    }

    void theSearchFiltersByName()
    {
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        for (const char *name : {"Screen repair", "Battery swap", "Screen protector"})
            repo->createService(env.storeId(), {{"name", QString::fromUtf8(name)}});
        env.drainAll();
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QLineEdit *edit = screen->searchField()->lineEdit();
        edit->setFocus(Qt::MouseFocusReason);
        // Spaces around the word and mixed case: the query is trimmed and the comparison ignores
        // case. "Battery swap" does not contain the word and drops out.
        QTest::keyClicks(edit, QStringLiteral(" sCREEN "));
        QCOMPARE(screen->query(), QStringLiteral("sCREEN"));
        QCOMPARE(cardNames(screen), (QStringList{"Screen repair", "Screen protector"}));
        QTRY_COMPARE(screen->cards().size(), 2);
        // The keys are added to what is already there, so the field now holds " sCREEN zzz", which
        // matches no name.
        QTest::keyClicks(edit, QStringLiteral("zzz"));
        // A search without a match shows the same message as an empty catalogue, although three
        // services are loaded, and offers no button in it.
        QCOMPARE(screen->body(), ServicesScreen::Body::empty);
        QCOMPARE(screen->emptyMessage()->title(), QStringLiteral("No services yet"));
        QCOMPARE(screen->emptyMessage()->subtitle(),
                 QStringLiteral("Add the services you offer so you can record them at sale."));
        QVERIFY(!screen->emptyMessage()->actionButton()->isVisible());
    }

    void withoutAStoreTheCatalogueSaysItFailed()
    {
        Local local;
        auto repo = std::make_shared<ServiceRepository>(nullptr, local.db);
        // The repository has no API client and the session has no store. The screen must end in
        // its error state by itself and not stay loading.
        Catalogue ui(repo, std::nullopt);
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QCOMPARE(screen->body(), ServicesScreen::Body::error);
        QCOMPARE(screen->errorMessage()->title(), QStringLiteral("Failed to load services"));
        QTRY_VERIFY(screen->errorMessage()->actionButton()->isVisible());
        QCOMPARE(screen->errorMessage()->actionButton()->label(), QStringLiteral("Retry"));
    }

    // Offline with nothing kept: the error with "Retry"; back online, "Retry" lists them.
    void retryLoadsAgainOnceTheServerIsBack()
    {
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        repo->createService(env.storeId(), {{"name", QStringLiteral("Wash")}, {"price", 1000}});
        env.drainAll();
        // Clears the local rows, which would otherwise stand in for the server and give a list
        // instead of an error. The service itself is still on the server, ready for the retry.
        env.db->jobService().replaceServicesForStore(env.storeId(), {}); // this device kept nothing
        // Stopped before the screen is built, because the first load starts as soon as the route
        // is opened.
        env.backend->stop();
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QCOMPARE(screen->body(), ServicesScreen::Body::error);
        QVERIFY(!screen->errorMessage()->title().isEmpty());
        QVERIFY(env.backend->start());
        KivoButton *retry = screen->errorMessage()->actionButton();
        QTRY_VERIFY(retry->isVisible());
        click(retry);
        QTRY_COMPARE(screen->body(), ServicesScreen::Body::list);
        QCOMPARE(cardNames(screen), QStringList{"Wash"});
    }

    // Pulling the list down past its top loads it again.
    void pullingTheListDownLoadsAgain()
    {
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        repo->createService(env.storeId(), {{"name", QStringLiteral("Wash")}});
        env.drainAll();
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QTRY_COMPARE(screen->cards().size(), 1);
        // Meanwhile another device added a service.
        ServiceRepository other(env.api, env.db);
        // The upload goes through the same database here, so the new service is already in the
        // local rows. What the test looks for is that the open screen, which has not loaded since,
        // picks it up after the pull.
        other.createService(env.storeId(), {{"name", QStringLiteral("Polish")}});
        env.drainAll();
        const QString path = QStringLiteral("/stores/%1/services").arg(env.storeId());
        // The screen has already asked once or more, so the count after the pull is compared with
        // this and not with a fixed number.
        const int before = env.server().hits(path, "GET");
        QWidget *content = screen->listArea()->widget();
        // Near the top and in the middle. The point is kept in global coordinates, because the
        // content moves down under the pointer while it is pulled.
        const QPoint start = content->mapToGlobal(QPoint(content->width() / 2, 30));
        drag(content, QEvent::MouseButtonPress, start);
        // Twenty small steps of 10 pixels, 200 in all, as a finger would move. The pull is built
        // up from these moves, and the check below is made while the button is still held.
        for (int dy = 10; dy <= 200; dy += 10)
            drag(content, QEvent::MouseMove, start + QPoint(0, dy));
        QVERIFY(KivoScrollBehavior::overshoot(screen->listArea()).y() >= KivoPullToRefresh::threshold);
        drag(content, QEvent::MouseButtonRelease, start + QPoint(0, 200));
        // Exactly one more request: letting go starts a single load, however far past the
        // threshold the list was pulled.
        QTRY_COMPARE(env.server().hits(path, "GET"), before + 1);
        QTRY_COMPARE(screen->body(), ServicesScreen::Body::list);
        QCOMPARE(cardNames(screen), (QStringList{"Wash", "Polish"}));
    }

    // "Add service": the form comes in over the catalogue; letters in the price save 0; the
    // page closes with "Service saved" and the catalogue loads again.
    void addingAServiceThroughTheForm()
    {
        SyncEnv env;
        int requests = 0;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db, [&requests] { ++requests; });
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QCOMPARE(screen->body(), ServicesScreen::Body::empty);
        click(screen->addButton());
        // form() turns non-null as soon as the router switches, so the form's visibility is waited
        // for as well.
        QTRY_VERIFY(ui.form() && ui.form()->isVisible());
        AddServiceScreen *form = ui.form();
        QCOMPARE(form->titleLabel()->text(), QStringLiteral("Add service"));
        // The form lies over the catalogue without a location of its own, so closing it comes back
        // to the same catalogue screen.
        QCOMPARE(ui.router->location(), QStringLiteral("/services"));
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("priceLabel"))->text(), QStringLiteral("Price (FCFA)"));
        // An empty name is refused in red.
        click(form->saveButton());
        QCOMPARE(snackText(form), QStringLiteral("Enter a service name"));
        QCOMPARE(snackColor(form), QColor::fromRgba(0xFFEF4444));
        QVERIFY(env.db->jobService().getServicesForStore(env.storeId()).isEmpty());
        // The user swipes the bar away (the next one would wait behind it).
        KivoSnackBarHost::of(form->window())->dismissCurrent();

        form->nameField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral(" Oil change "));
        QTest::keyClicks(form->priceField()->lineEdit(), QStringLiteral("abc"));
        QTest::keyClicks(form->durationField()->lineEdit(), QStringLiteral("30"));
        QTest::keyClicks(form->categoryField()->lineEdit(), QStringLiteral("Garage"));
        // The picture and the click both need the form in its final place; during the transition
        // it is still on its way in.
        QTRY_VERIFY(!ui.router->isTransitionRunning());
        QVERIFY(ui.window.grab().save(screenshotPath(QStringLiteral("services-add-form.png"))));
        QSignalSpy closed(form, &AddServiceScreen::closed);
        click(form->saveButton());
        // Checked without waiting: saving only touches the local database, so the form has closed
        // by the time the click returns. The argument true tells the catalogue that something was
        // saved.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toBool(), true);
        // The first attempt, with the empty name, did not ask for a sync.
        QCOMPARE(requests, 1);
        const QList<LocalService> rows = env.db->jobService().getServicesForStore(env.storeId());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().name, QStringLiteral("Oil change"));
        // The letters typed as a price do not block the save; they count as no price, which the
        // card later words as "Price on request".
        QCOMPARE(rows.first().price, 0);
        QCOMPARE(rows.first().durationMinutes, std::optional<qint64>(30));
        // A field left empty is stored as null and not as an empty text, the same as one that was
        // cleared.
        QCOMPARE(rows.first().description, std::optional<QString>());
        QCOMPARE(snackText(screen), QStringLiteral("Service saved"));
        QTRY_VERIFY(ui.screen() && ui.screen()->isVisible());
        // The catalogue loaded again (the server does not have it until the upload).
        env.drainAll();
        QTRY_VERIFY(!screen->isLoading());
        // The catalogue's own reload may have been answered before the upload. This one starts
        // after it, so the list shown is the one the server now has.
        Guarded::startDetached(screen->load());
        QTRY_COMPARE(cardNames(screen), QStringList{"Oil change"});
        QTRY_COMPARE(screen->cards().size(), 1);
        QCOMPARE(screen->cards().first()->priceLabel()->text(), QStringLiteral("Price on request"));
    }

    // The list shows a service the moment it is saved, before its upload has gone through.
    void aSavedServiceShowsAtOnce()
    {
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        click(screen->addButton());
        QTRY_VERIFY(ui.form() && ui.form()->isVisible());
        AddServiceScreen *form = ui.form();
        form->nameField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral("Oil change"));
        QTest::keyClicks(form->priceField()->lineEdit(), QStringLiteral("5000"));
        QTRY_VERIFY(!ui.router->isTransitionRunning());
        click(form->saveButton());
        QTRY_VERIFY(ui.screen() && ui.screen()->isVisible());
        QTRY_VERIFY(!screen->isLoading());
        // The server's list is still empty at this point. The name comes from the change waiting
        // in the queue, which the repository adds to the answer.
        QTRY_COMPARE(cardNames(screen), QStringList{"Oil change"});
        QCOMPARE(env.db->jobService().getServicesForStore(env.storeId()).size(), 1); // still kept here
        QCOMPARE(env.stored(QStringLiteral("service")).size(), 0);                   // and not uploaded yet
    }

    // A tap on a card opens it in the form, prefilled; an emptied description and duration
    // are cleared, and the back button closes the form without saving.
    void editingAServiceFromItsCard()
    {
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        const StoreServiceModel made = repo->createService(env.storeId(), {{"name", QStringLiteral("Tune-up")},
                                                                           {"price", 8000},
                                                                           {"description", QStringLiteral("Full")},
                                                                           {"durationMinutes", 90}})
                                           .value();
        env.drainAll();
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QTRY_VERIFY(screen->card(made.id) && screen->card(made.id)->isVisible());
        QVERIFY(waitAtRest(screen)); // the card's entrance
        // The click goes to a label inside the card, so it also checks that the label passes the
        // pointer on to the card around it.
        click(screen->card(made.id)->nameLabel());
        QTRY_VERIFY(ui.form() && ui.form()->isVisible());
        AddServiceScreen *form = ui.form();
        QCOMPARE(form->titleLabel()->text(), QStringLiteral("Edit service"));
        QCOMPARE(form->nameField()->text(), QStringLiteral("Tune-up"));
        // The bare number, without the thousands separator and currency the card shows, so that it
        // can be edited and read back as it stands.
        QCOMPARE(form->priceField()->text(), QStringLiteral("8000"));
        QCOMPARE(form->descriptionField()->text(), QStringLiteral("Full"));
        QCOMPARE(form->durationField()->text(), QStringLiteral("90"));

        // Back: nothing saved.
        click(form->findChild<QWidget *>(QStringLiteral("back")));
        QTRY_VERIFY(!ui.form());
        QTRY_VERIFY(screen->card(made.id));
        click(screen->card(made.id)->nameLabel());
        QTRY_VERIFY(ui.form() && ui.form()->isVisible());
        // The first form was closed by the back button, so its pointer must not be used any more;
        // a new form was made for this second tap.
        form = ui.form();
        form->descriptionField()->setText(QString());
        form->durationField()->setText(QString());
        // The field is filled already. Without the selection the digits would be added to the old
        // price instead of replacing it.
        form->priceField()->lineEdit()->selectAll();
        QTest::keyClicks(form->priceField()->lineEdit(), QStringLiteral("9500"));
        click(form->saveButton());
        const LocalService row = env.db->jobService().getService(made.id).value();
        QCOMPARE(row.price, 9500);
        QCOMPARE(row.description, std::optional<QString>());
        QCOMPARE(row.durationMinutes, std::optional<qint64>());
        // The creation was uploaded and left the queue before the edit, so this row is a new one
        // and not the creation overwritten.
        QCOMPARE(env.row(QStringLiteral("service_") + made.id)->operation, QStringLiteral("update"));
    }

    // The delete icon asks first: "Cancel" keeps the service, "Delete" removes it.
    void deletingAServiceAsksFirst()
    {
        SyncEnv env;
        auto repo = std::make_shared<ServiceRepository>(env.api, env.db);
        const StoreServiceModel made = repo->createService(env.storeId(), {{"name", QStringLiteral("Wash")}}).value();
        env.drainAll();
        Catalogue ui(repo, serviceStore(env.storeId()));
        ServicesScreen *screen = ui.loaded();
        QVERIFY(screen);
        QTRY_VERIFY(screen->card(made.id) && screen->card(made.id)->deleteButton()->isVisible());
        // Searched anew at each call and not kept in a variable, since the dialog is destroyed
        // after it closes. A null result is therefore the sign that it is gone.
        auto dialog = [&ui] { return ui.window.findChild<KivoConfirmDialog *>(QStringLiteral("deleteServiceDialog")); };

        click(screen->card(made.id)->deleteButton());
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QCOMPARE(dialog()->titleLabel()->text(), QStringLiteral("Delete service?"));
        QCOMPARE(dialog()->messageLabel()->text(),
                 QStringLiteral("This service is removed from your catalog. Past sales keep their records."));
        QCOMPARE(dialog()->confirmButton()->text(), QStringLiteral("Delete"));
        click(dialog()->cancelButton());
        QTRY_VERIFY(!dialog());
        QVERIFY(env.db->jobService().getService(made.id));
        // The creation was uploaded before, so an empty queue shows that "Cancel" wrote nothing.
        QCOMPARE(env.queueSize(), 0);

        click(screen->card(made.id)->deleteButton());
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        click(dialog()->confirmButton());
        QTRY_VERIFY(!dialog());
        QVERIFY(!env.db->jobService().getService(made.id));
        // The local row goes at once and the delete waits here for its upload, so the service
        // disappears even when the server cannot be reached.
        QCOMPARE(env.row(QStringLiteral("service_") + made.id)->operation, QStringLiteral("delete"));
        QCOMPARE(snackText(screen), QStringLiteral("Service deleted"));
        // Once the delete reached the server, the next load finds the catalogue empty.
        env.drainAll();
        QTRY_VERIFY(!screen->isLoading());
        // A load of its own after the upload, so that the empty list is the server's answer and
        // not the waiting delete hiding a service the server still has.
        Guarded::startDetached(screen->load());
        QTRY_VERIFY(!screen->isLoading());
        QTRY_COMPARE(screen->body(), ServicesScreen::Body::empty);
        QVERIFY(env.db->jobService().getServicesForStore(env.storeId()).isEmpty());
    }
};

// Provides the main function that runs the class. The class has Q_OBJECT in a source file and not
// in a header, so the moc output must be included after it, or its meta-object would be missing at
// link time.
KIVO_TEST_MAIN(TestServices)
#include "tst_services.moc"
