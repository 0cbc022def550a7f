// A shop day on three tills against one kivo-backend: the owner's till, the salesperson's till
// and a back-office computer where the owner and the salesperson take turns. Each step goes
// through the service the screen calls; after each one every till uploads, then pulls, and the
// tills, the server and the home's figures must agree. A seed gives the steps; a failing seed
// prints them so that it can be run again (KIVO_SHOP_DAY_SEED, KIVO_SHOP_DAY_STEPS; four seeds
// of 60 steps by default, and a short story for each fault a shop met).

#include "account_store.h"
#include "app/app_services.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/models/product_model.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/sync_status_cubit.h"
#include "core/sync/sync_test_support.h"
#include "core/sync/sync_worker.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/photo_upload_queue.h"
#include "features/catalogue/data/product_edits.h"
#include "features/catalogue/data/product_save.h"
#include "features/categories/data/condition_photo_upload.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/dashboard/data/store_repository.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/expenses/domain/expense_book.h"
#include "features/sales/data/sale_refund_service.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "support/backend_fixture.h"
#include "support/listed_stores.h"
#include "support/memory_storage.h"
#include "support/network_relay.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "sync_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>
#include <QUuid>
#include <functional>

namespace {

// The till names its records before the server has seen them, so an id must be unique without
// asking anyone. A UUID without braces is 36 characters long.
QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A fifteen-digit IMEI with a good check digit, from fourteen random digits.
QString makeImei(QRandomGenerator &random)
{
    // The first two digits are fixed and the loop adds twelve random ones, so the check digit is
    // worked out over fourteen digits in all. The random digits come from the day's seeded
    // generator, so the same draws give the same IMEI again.
    QString digits = QStringLiteral("35");
    while (digits.size() < 14)
        digits.append(QChar(u'0' + random.bounded(10)));
    // Luhn sum: every second digit, from the second one on, is doubled, and a result above 9 loses
    // 9. For 35 followed by twelve zeros, 3 stays 3 and 5 becomes 10, then 1, so the sum is 4 and
    // the check digit 10 - 4 = 6.
    int sum = 0;
    for (int i = 0; i < 14; ++i) {
        int d = digits.at(i).digitValue();
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    // The outer remainder matters when the sum is a multiple of ten: a sum of 40 gives 10 - 0 =
    // 10, which must become 0. Without it the character after '9' would be appended.
    digits.append(QChar(u'0' + (10 - sum % 10) % 10));
    return digits;
}

// A person who can sign in on a till, with the tokens the server issued for them.
// ShopDevice::signIn() turns this into a session; the same user may be signed in on two tills at
// once, as the owner is at the start of a day.
struct ShopUser {
    QString id;
    QString name;
    // Decides the role written into the session, whether a till's sales are checked in full, and
    // which steps a random day gives this person.
    bool owner = false;
    QString accessToken;
    QString refreshToken;
};

// The child side of a process ended in the middle of an upload: drains the database named in
// the environment through the relay named there until the test kills it.
int runChildDrain()
{
    // The child builds just what an upload needs: a session in memory, the database, the client
    // and a worker. No timers or clocks are replaced here, so the child runs on the real time,
    // unlike the tills of the parent.
    auto storage = std::make_shared<MemoryStorage>();
    const QString store = qEnvironmentVariable("KIVO_SHOP_DAY_CHILD_STORE");
    storage->values.insert(QStringLiteral("access_token"), qEnvironmentVariable("KIVO_SHOP_DAY_CHILD_TOKEN"));
    storage->values.insert(QStringLiteral("current_store_id"), store);
    storage->values.insert(QStringLiteral("stores_data"), QStringLiteral("[{\"id\":\"%1\"}]").arg(store));
    // This is the file of a till in the parent process, which must have closed it before starting
    // the child; endMidUpload() does so.
    auto db = std::make_shared<AppDatabase>(qEnvironmentVariable("KIVO_SHOP_DAY_CHILD_DB"));
    auto api = std::make_shared<ApiClient>(storage, qEnvironmentVariable("KIVO_SHOP_DAY_CHILD_BASE"));
    api->setCurrentStoreSource([store] { return store; });
    SyncWorker worker;
    worker.setUserStores(std::make_shared<ListedStores>(QSet<QString>{store}, store));
    worker.initialize(db, api, storage);
    // The parent is expected to kill this process while a pass waits for a held reply. If no reply
    // is ever held, the loop ends after 200 passes and the exit code 3 follows; the parent notices
    // that the child stopped and goes on instead of waiting out its time limit.
    for (int i = 0; i < 200; ++i)
        awaitTask(worker.triggerSync(true));
    return 3;
}

// One till: its database file in a folder of its own, the signed-in user's session, the
// services the screens are handed (built as the application builds them), the sync worker
// with the photo queue plugged in, and the store's pull. Its way to the server is a relay of
// its own (offline spells, lost replies). close() and open() end and start its "process"
// over the same file.
class ShopDevice {
public:
    // Sets up the relay and the folder but opens nothing. The caller must sign a user in and then
    // call open(), because open() reads the user's id and the store list. The backend is used
    // through its port and address, so it has to outlive the till.
    ShopDevice(QString name, const QString &folder, BackendServer &backend, std::shared_ptr<FakeTimers> timers,
               QString storeId)
        : name(std::move(name)), relay(backend.port()), m_folder(folder), m_backendUrl(backend.baseUrl()),
          m_timers(std::move(timers)), m_storeId(std::move(storeId))
    {
        QDir().mkpath(m_folder);
    }
    // Goes through close(), so a till that is dropped while a pass runs first waits for its
    // worker.
    ~ShopDevice() { close(); }

    QString name;
    // The API client talks to the server through this relay. The relay belongs to the till and not
    // to its "process", so an offline spell or a fault set on it survives close() and open().
    NetworkRelay relay;
    ShopUser user;
    // What the till last pulled: the server's writes counted then, and for whom.
    int pulledAtWrites = -1;
    // A pull is skipped when both the write count and this user id are unchanged. The count starts
    // at -1, which the server's count cannot equal, so the first convergence of an online till
    // pulls.
    QString pulledFor;
    // Made once with the till and kept through close() and open(), so the user is still signed in
    // after a reopening. signIn() is what empties and refills it.
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    std::unique_ptr<SyncWorker> worker;
    std::unique_ptr<InitialSyncService> pull;
    std::shared_ptr<ProductUnitRepository> units;
    std::shared_ptr<ProductAttributesRepository> attributes;
    std::shared_ptr<InventoryRepository> inventory;
    std::shared_ptr<ProductSave> productSave;
    std::shared_ptr<ProductEdits> productEdits;
    std::shared_ptr<SaleCheckout> checkout;
    std::shared_ptr<SaleRefundService> refunds;
    std::shared_ptr<CustomerRepository> customers;
    std::shared_ptr<ChangeIouRepository> changeNotes;
    std::shared_ptr<ExpenseBook> expenses;
    std::shared_ptr<ConditionPhotoUpload> photos;
    std::shared_ptr<EmployeeRepository> team;
    std::unique_ptr<DashboardCubit> home;
    // The store list as the application holds it (the worker and the sync status follow it),
    // with the stores this till's user has; a store created here joins it.
    std::shared_ptr<StoreRepository> storeSource;
    std::shared_ptr<StoreBloc> stores;
    // The source for LoadStores both in open() and in signIn(). A new sign-in sets it back to the
    // one store of the day, so a store appended by a story lasts until the next sign-in.
    QList<StoreModel> storeList;
    std::unique_ptr<SyncStatusCubit> status;
    // Off: nothing asks for a pass behind the step's back, the day drives the passes itself.
    // On: every write asks for a pass at once, started and not waited for, as in the application.
    bool passesAsTheApplicationAsks = false;

    // The one path shared by open(), a reopening and the child process of endMidUpload(); the
    // three have to name the same file for the queue to carry over.
    QString file() const { return QDir(m_folder).filePath(QStringLiteral("kivo_app.sqlite")); }
    QString photoFolder() const { return QDir(m_folder).filePath(QStringLiteral("photos")); }
    QString storeId() const { return m_storeId; }

    // Builds the till's "process" from the bottom up: database and client first, then the store
    // list and the worker, then the services that use them. Needs signIn() before it, and close()
    // before a second call.
    void open()
    {
        db = std::make_shared<AppDatabase>(file());
        auto t = m_timers;
        // The clock is read through a shared pointer captured by value, so the database sees each
        // move of the fake time and the callback does not depend on this object.
        db->setClock([t] { return t->clock; });
        db->setStockLedgerActorId(user.id);
        api = std::make_shared<ApiClient>(storage, relay.baseUrl());
        // The callbacks below keep a copy of the store id instead of a pointer to the till.
        const QString store = m_storeId;
        api->setCurrentStoreSource([store] { return store; });
        worker = std::make_unique<SyncWorker>();
        worker->setTimers(m_timers);
        storeSource = std::make_shared<StoreRepository>(api);
        auto database = db;
        stores = std::make_shared<StoreBloc>(storeSource, storage, [database] { return database; });
        // Waited for before the list is handed on, so the worker and the sync status start with
        // the user's stores already loaded rather than with an empty list.
        awaitTask(stores->add(LoadStores{storeList}));
        // The store list the application hands the worker and the sync status.
        const std::shared_ptr<UserStores> listed = userStoresOf(sessionOfStores(*stores));
        worker->setUserStores(listed);
        worker->initialize(db, api, storage);
        status = std::make_unique<SyncStatusCubit>(*db, listed);
        inventory = std::make_shared<InventoryRepository>(api);
        // The image host answers on the backend's own address (its tickets name it), which the
        // photos trust as the application trusts its backend.
        auto queue = std::make_shared<PhotoUploadQueue>(db, inventory, QUrl(m_backendUrl));
        // The queue has no member of its own; the callback held by the worker keeps it alive, and
        // with it the database and the inventory repository it was given.
        worker->setPhotoDrain([queue] { return queue->drain(); });
        pull = std::make_unique<InitialSyncService>(api, db);
        pull->setClock([t] { return t->clock; });
        // A plain pointer, good only while the worker lives. For that reason close() drops the
        // repositories that hold the request below before it drops the worker.
        SyncWorker *passes = worker.get();
        // Despite its name this is a real request for a pass when passesAsTheApplicationAsks is
        // set; otherwise it does nothing. The choice is made once, here, so changing the flag on
        // an open till has no effect until it is closed and opened again.
        const SyncPassRequest noPass =
            passesAsTheApplicationAsks ? SyncPassRequest([passes] { Guarded::startDetached(passes->triggerSync()); })
                                       : SyncPassRequest([] {});
        units = std::make_shared<ProductUnitRepository>(db, std::make_shared<DevicePassportRepository>(db), noPass);
        attributes = std::make_shared<ProductAttributesRepository>(*db, noPass);
        productSave = std::make_shared<ProductSave>(ProductSave::Dependencies{db, attributes, units, noPass});
        productEdits = std::make_shared<ProductEdits>(ProductEdits::Dependencies{db, noPass});
        checkout = std::make_shared<SaleCheckout>(db, units);
        refunds = std::make_shared<SaleRefundService>(db, units);
        customers = std::make_shared<CustomerRepository>(db, noPass);
        changeNotes = std::make_shared<ChangeIouRepository>(db, noPass);
        expenses = std::make_shared<ExpenseBook>(db, noPass);
        team = std::make_shared<EmployeeRepository>(api, db);
        ConditionPhotoUpload::Dependencies up;
        std::shared_ptr<InventoryRepository> inv = inventory;
        // The signing call keeps its own share of the inventory repository, so it works for as
        // long as the photo uploader exists.
        up.signPhoto = [inv](QString storeId, QString productId, QString slot) {
            return inv->signedPhotoParams(std::move(storeId), std::move(productId), std::move(slot));
        };
        up.database = db;
        up.storeId = [store] { return store; };
        up.trustedOrigin = QUrl(m_backendUrl);
        photos = std::make_shared<ConditionPhotoUpload>(std::move(up));
        home = std::make_unique<DashboardCubit>(shareGroup(db, &AppDatabase::dashboard));
        // The home takes "today" from the same fake clock that checkHome() uses to count the
        // sales. With the real clock the two could look at different days.
        home->setClock([t] { return t->clock; });
        home->bindStore(m_storeId);
    }

    // Takes the "process" down in the order its parts depend on each other: the screens' services,
    // then the pull and the worker, then the client, and the database last. On a till that is
    // already closed it does nothing, since the pointers are empty.
    void close()
    {
        // A running pass still uses the database and the client, so the worker is given up to 20
        // seconds to finish. After that a warning is printed and the closing goes on, so a stuck
        // worker does not hang the test here.
        if (worker && !QTest::qWaitFor([this] { return !worker->isRunning(); }, 20000))
            qWarning("%s: the sync worker did not come to rest", qPrintable(name));
        status.reset();
        home.reset();
        photos.reset();
        team.reset();
        expenses.reset();
        changeNotes.reset();
        customers.reset();
        refunds.reset();
        checkout.reset();
        productEdits.reset();
        productSave.reset();
        attributes.reset();
        units.reset();
        pull.reset();
        worker.reset();
        stores.reset();
        storeSource.reset();
        inventory.reset();
        api.reset();
        if (db)
            db->close();
        // The file is closed explicitly just before this, so that the child process or the next
        // open() can take it even if someone still holds a share of the object.
        db.reset();
    }

    // Signs `who` in on this till (the session of the one before is cleared first, as the
    // sign-out does; the database stays).
    void signIn(const ShopUser &who)
    {
        // The whole storage is emptied rather than overwritten key by key, so nothing of the user
        // before is left for the next one.
        storage->values.clear();
        user = who;
        storage->values.insert(QStringLiteral("access_token"), who.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), who.refreshToken);
        storage->values.insert(QStringLiteral("current_store_id"), m_storeId);
        // The store and the role are given twice: as JSON in the storage, and below as the
        // StoreModel that LoadStores receives. Both must name the same role, or the parts reading
        // one would disagree with the parts reading the other.
        const QJsonArray keyringStores{
            QJsonObject{{QStringLiteral("id"), m_storeId},
                        {QStringLiteral("name"), QStringLiteral("Chez Awa")},
                        {QStringLiteral("role"), who.owner ? QStringLiteral("owner") : QStringLiteral("salesperson")}}};
        storage->values.insert(QStringLiteral("stores_data"),
                               QString::fromUtf8(QJsonDocument(keyringStores).toJson(QJsonDocument::Compact)));
        StoreModel mine;
        mine.id = m_storeId;
        mine.name = QStringLiteral("Chez Awa");
        mine.role = who.owner ? QStringLiteral("owner") : QStringLiteral("salesperson");
        storeList = {mine};
        // On the first sign-in of a day the till is not open yet and both of these are skipped;
        // open() then applies the user and the list. On an open till they must be passed on here,
        // or later stock movements would carry the id of the user before.
        if (db)
            db->setStockLedgerActorId(who.id);
        if (stores)
            awaitTask(stores->add(LoadStores{storeList}));
    }

    // Closes the till and opens it again with the application's way of asking for passes.
    void reopenWithTheApplicationsPasses()
    {
        // The flag has to change between close() and open(), because open() reads it when it
        // builds the services.
        close();
        passesAsTheApplicationAsks = true;
        open();
    }

    // Counts every row of the queue, whatever its status, including rows that wait for a later
    // retry. drain() and the checks therefore treat a postponed change as not yet uploaded.
    int queued() { return int(RawSql(*db).select(QStringLiteral("SELECT id FROM sync_queue")).size()); }
    QList<QVariantMap> rows(const QString &sql, const QVariantList &args = {}) { return RawSql(*db).select(sql, args); }
    std::optional<QVariantMap> row(const QString &sql, const QVariantList &args = {})
    {
        return RawSql(*db).selectOne(sql, args);
    }

    // Forced passes until the queue is empty or no pass moves it (rows waiting for the
    // server while offline); the clock moves to each next retry.
    void drain()
    {
        // A pass a write asked for runs first: a forced pass asked meanwhile would only join it.
        const auto atRest = [this] { return QTest::qWaitFor([this] { return !worker->isRunning(); }, 30000); };
        if (!atRest())
            qWarning("%s: the sync worker did not come to rest", qPrintable(name));
        // Counts the passes that did not shorten the queue, over the whole call and not in a row.
        // A queue going 5, 5, 3, 3, 3 has three such passes out of four and stops there. The limit
        // of 40 passes ends a queue that shrinks too slowly.
        int still = 0;
        for (int pass = 0; pass < 40 && queued() > 0; ++pass) {
            const int before = queued();
            // A postponed row would be passed over until its retry time, so the clock jumps to it.
            // The clock is shared by the three tills: draining one moves the time on all of them.
            // It is never moved back, as a time already past is left alone.
            const auto due = db->syncQueue().earliestPendingRetryAt();
            if (due && *due > m_timers->clock)
                m_timers->clock = *due;
            awaitTask(worker->triggerSync(true));
            // The awaited pass may be followed by another one that a write asked for, and the
            // queue must not be counted while that one still changes it.
            atRest();
            // A queue that grew during the pass counts as no progress too, hence the comparison
            // with >= and not an equality.
            if (queued() >= before && ++still >= 3)
                break;
        }
    }

    void pullStore() { awaitTask(pull->runIfNeeded(m_storeId, true)); }

private:
    QString m_folder;
    QString m_backendUrl;
    std::shared_ptr<FakeTimers> m_timers;
    QString m_storeId;
};

// What the day allows in Rejected items, each shown with its reason: a salesperson's stock change the server refused
// (403) once the owner had withdrawn the right, and an owner's change a salesperson's session took up.
struct Expectation {
    // Set at the first withdrawal and left set when the right is given back. The refused changes
    // stay in Rejected items and are read again by each later check, so the permission for them
    // has to last for the rest of the day.
    bool rightWithdrawn = false;
    // The owner signed out of the back office with changes still waiting there; the sign-out
    // keeps the queue, and what the salesperson signed in after may not do is refused (403) when
    // it goes up with the salesperson's session.
    bool ownersChangesLeftBehind = false;
};

} // namespace

// Holds one shop day at a time. runDay() builds it with startDay(), sends each step through
// stepThen(), which lets the tills converge and compares them, and takes it down with endDay().
// The single test object runs many days one after the other, so whatever a day changes in the
// fields must be reset in startDay().
class TestShopDay : public QObject {
    Q_OBJECT

public:
    TestShopDay()
    {
        // endMidUpload() starts this same executable again, and the variable turns that run into
        // the uploading child before a test begins. std::_Exit leaves without running static
        // destructors or exit handlers, so the child reports no test results of its own.
        if (qEnvironmentVariableIsSet("KIVO_SHOP_DAY_CHILD_DB"))
            std::_Exit(runChildDrain());
    }

private:
    // ---- the day's world --------------------------------------------------------------
    std::unique_ptr<TempBoxes> m_boxes;
    // The server runs in the test's own process, which is what lets the checks read its tables
    // directly instead of asking over the network.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeTimers> m_timers;
    QString m_store;
    ShopUser m_owner;
    ShopUser m_seller;
    // The test's copy of the right the server holds for the salesperson. setSellerStock() changes
    // it after the server accepted the change, so the two stay in step.
    bool m_sellerMayStock = true;
    // The order is fixed: the owner's till, the salesperson's, the back office. owners(),
    // sellers() and office() rely on it, and checkAll() needs the owner's till to come first.
    std::vector<std::unique_ptr<ShopDevice>> m_devices;
    // Besides being printed after a failure, its length tells runDay() whether a random roll did
    // something. A step that acts must therefore call note(), or the roll is taken as empty and
    // another follows.
    QStringList m_steps;
    QRandomGenerator m_random;
    Expectation m_expect;
    // A number put into each generated product name, so that no two products of a day share one.
    // checkHome() depends on this when it refuses two best-seller lines with the same name.
    int m_names = 0;
    qsizetype m_logSeen = 0;
    int m_writes = 0;
    // Where a day's time went, printed with its step count.
    struct {
        qint64 steps = 0;
        qint64 uploads = 0;
        qint64 pulls = 0;
        qint64 checks = 0;
    } m_spent;

    ShopDevice &owners() { return *m_devices.at(0); }
    ShopDevice &sellers() { return *m_devices.at(1); }
    ShopDevice &office() { return *m_devices.at(2); }

    ShopUser userOf(const QString &id, const QString &name, bool owner)
    {
        // The tokens come straight from the server's database, without a login screen or a PIN, so
        // a sign-in on a till needs no connection and can be done while it is offline.
        const auto tokens = m_backend->server().db().issueTokens(id);
        return ShopUser{id, name, owner, tokens.accessToken, tokens.refreshToken};
    }

    // Resets what the day before left, then builds the world in the order its parts need: the
    // backend before the users, the users before the tills. The generator is seeded before the
    // first random choice, so a seed printed after a failure gives the same choices again.
    void startDay(quint32 seed)
    {
        m_steps.clear();
        m_spent = {};
        m_logSeen = 0;
        m_writes = 0;
        m_expect = {};
        m_names = 0;
        m_sellerMayStock = true;
        m_random.seed(seed);
        m_boxes = std::make_unique<TempBoxes>();
        m_backend = std::make_unique<BackendFixture>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_timers = std::make_shared<FakeTimers>();
        // The tills' clock runs early this morning, the server's on the real time: a date a
        // till gave is never the time the server happened to store it.
        m_timers->clock = QDateTime(QDate::currentDate(), QTime(6, 0));
        const auto seeded = m_backend->seedOwner(QStringLiteral("+237650001122"), QStringLiteral("4826"),
                                                 {QStringLiteral("Chez Awa")}, QStringLiteral("Awa Mbarga"));
        m_store = seeded.storeIds.first();
        m_owner = userOf(seeded.userId, QStringLiteral("owner"), true);
        // The salesperson starts with each of these rights. setSellerStock() sends the same list
        // with one value changed, so a right added here has to be added there too.
        const QString sellerId =
            m_backend->seedSalesperson(m_store, QStringLiteral("brice@chezawa.cm"), QStringLiteral("7391"),
                                       QJsonObject{{QStringLiteral("can_manage_inventory"), true},
                                                   {QStringLiteral("can_refund"), true},
                                                   {QStringLiteral("can_record_credit"), true},
                                                   {QStringLiteral("can_collect_credit"), true},
                                                   {QStringLiteral("can_view_credit"), true},
                                                   {QStringLiteral("can_issue_iou"), true}});
        m_seller = userOf(sellerId, QStringLiteral("salesperson"), false);
        const QStringList names{QStringLiteral("owner's till"), QStringLiteral("salesperson's till"),
                                QStringLiteral("back office")};
        for (int i = 0; i < 3; ++i) {
            auto d = std::make_unique<ShopDevice>(names.at(i), m_dir->filePath(QStringLiteral("till%1").arg(i)),
                                                  m_backend->server(), m_timers, m_store);
            // Only the middle till starts with the salesperson; the back office starts with the
            // owner, so its first switchOfficeUser() brings the salesperson in. The sign-in comes
            // before open(), which reads the user.
            d->signIn(i == 1 ? m_seller : m_owner);
            d->open();
            m_devices.push_back(std::move(d));
        }
    }

    void endDay()
    {
        // The tills go first, because closing them waits for their workers, which still talk to
        // the backend. The leftover requests are finished before the backend goes, and the folder
        // is removed once no till has its database open.
        m_devices.clear();
        kivoDrainRequests();
        m_backend.reset();
        m_dir.reset();
        m_boxes.reset();
    }

    // Steps are numbered from 1: the first call finds an empty list and writes "1.". The helpers
    // call this before they act, so a step that fails half-way is already in the printed list.
    void note(const QString &line) { m_steps.append(QStringLiteral("%1. %2").arg(m_steps.size() + 1).arg(line)); }

    // ---- the server's side ---------------------------------------------------------------
    // The requests that could change what the server holds, counted so far.
    int serverWrites()
    {
        const auto &log = m_backend->server().requests();
        // Reads on from where the last call stopped, so each request is counted once. If ten
        // requests were seen and three came since, only those three are looked at. A write the
        // server refused counts as well, which can cost a pull without need.
        for (; m_logSeen < log.size(); ++m_logSeen)
            if (log[m_logSeen].method != "GET")
                ++m_writes;
        return m_writes;
    }
    QList<BackendSync::SyncStore::PulledRecord> onServer(const QString &kind)
    {
        // Read from the server's own tables, past the network and past what a user's rights would
        // let through, so the checks see what is stored and not what a till is allowed to see.
        BackendSync::SyncStore records(m_backend->server().db());
        return records.all(kind, m_store);
    }
    QStringList serverKinds()
    {
        QStringList out;
        SQLite::Statement st(m_backend->server().db().sql(), "SELECT DISTINCT kind FROM sync_records");
        while (st.executeStep())
            out << QString::fromStdString(st.getColumn(0).getString());
        return out;
    }

    // ---- what the till holds -----------------------------------------------------------------
    static std::optional<ProductModel> productOf(ShopDevice &d, const QString &id)
    {
        const auto p = d.db->stockLedger().getProduct(id);
        if (!p)
            return std::nullopt;
        // Copies just the fields the steps use; the others keep the defaults of ProductModel. An
        // id this till does not hold gives no product, which the callers use to leave a step out.
        ProductModel m;
        m.id = p->id;
        m.storeId = p->storeId;
        m.customName = p->customName;
        m.costPrice = p->costPrice;
        m.sellingPrice = p->sellingPrice;
        m.quantity = p->quantity;
        m.tracksStock = p->tracksStock;
        return m;
    }
    // Deleted products are left out and the newest comes last. The stories count on that order
    // when they take constLast() as the product they have just added.
    QStringList liveProducts(ShopDevice &d)
    {
        QStringList out;
        for (const auto &r : d.rows(QStringLiteral("SELECT id FROM local_products WHERE store_id = ? AND deleted_at "
                                                   "IS NULL ORDER BY created_at, id"),
                                    {m_store}))
            out << r.value(QStringLiteral("id")).toString();
        return out;
    }
    // The list must not be empty, since there would be no element to return; the callers test for
    // that first. The choice comes from the seeded generator.
    template <class T> T pick(const QList<T> &list) { return list.at(m_random.bounded(int(list.size()))); }

    // ---- the steps ------------------------------------------------------------------------
    QString productName()
    {
        static const QStringList names{QStringLiteral("Rice 5kg"),  QStringLiteral("Palm oil 1L"),
                                       QStringLiteral("Sugar 1kg"), QStringLiteral("Charger USB-C"),
                                       QStringLiteral("Earphones"), QStringLiteral("Phone case")};
        // The running number keeps names apart when the same article is drawn twice, as in "Rice
        // 5kg #1" and "Rice 5kg #4".
        return names.at(m_random.bounded(int(names.size()))) + QStringLiteral(" #%1").arg(++m_names);
    }

    static QSet<QString> soldByPiece(ShopDevice &d)
    {
        const CategoryTemplate *phones = builtInCategoryById(QLatin1String(BuiltInCategoryIds::phones));
        QSet<QString> out;
        // Two sources are joined: products with at least one unit on this till, and products in
        // the phones category. The second catches a phone whose units this till does not hold,
        // which would otherwise look like goods sold by the count.
        for (const auto &u : d.rows(QStringLiteral("SELECT DISTINCT product_id FROM product_units")))
            out.insert(u.value(QStringLiteral("product_id")).toString());
        for (const auto &p : d.rows(QStringLiteral("SELECT id FROM local_products WHERE category = ?"),
                                    {phones ? phones->nameEn : QString()}))
            out.insert(p.value(QStringLiteral("id")).toString());
        return out;
    }

    // The add-product form's save of a plain product.
    void addProduct(ShopDevice &d)
    {
        NewProduct p;
        p.id = freshId();
        p.storeId = m_store;
        p.storeName = QStringLiteral("Chez Awa");
        p.name = productName();
        // The cost runs from 500 to 10000 in steps of 500, and the price is 250 to 2000 above it,
        // so no product sells at a loss. The stock starts between 3 and 22, enough for one sale of
        // the largest quantity sell() picks.
        p.costPerUnit = 500 * (1 + m_random.bounded(20));
        p.sellingPrice = p.costPerUnit + 250 * (1 + m_random.bounded(8));
        p.quantity = 3 + m_random.bounded(20);
        p.lowStockThreshold = 2;
        note(QStringLiteral("%1 (%2) adds \"%3\", %4 in stock").arg(d.name, d.user.name, p.name).arg(p.quantity));
        QCOMPARE(d.productSave->save(p, m_timers->clock).outcome, ProductSave::Outcome::saved);
    }

    // A small picture taken for a condition slot, kept reduced in the till's photo folder.
    QString takePhoto(ShopDevice &d)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(m_random.generate()));
        const QString shot = QDir(d.photoFolder()).filePath(QStringLiteral("shot-%1.png").arg(freshId()));
        // The folder may not exist before the till's first photo, and saving the image does not
        // create it.
        QDir().mkpath(d.photoFolder());
        image.save(shot);
        const auto kept = ConditionPhotoUpload::keepReduced(shot, d.photoFolder());
        // Only the reduced copy stays behind. When no reduced copy could be made, the path
        // returned is empty.
        QFile::remove(shot);
        return kept.value_or(QString());
    }

    // The add-product form with the Phones template: an IMEI and a condition photo, the photo
    // sent (or queued when it cannot be now) as the photo strip does, then the save.
    QString addPhone(ShopDevice &d)
    {
        const CategoryTemplate *phones = builtInCategoryById(QLatin1String(BuiltInCategoryIds::phones));
        if (!phones) {
            qWarning("no Phones template");
            return {};
        }
        NewProduct p;
        p.id = freshId();
        p.storeId = m_store;
        p.storeName = QStringLiteral("Chez Awa");
        p.name = QStringLiteral("Tecno Spark %1").arg(++m_names);
        p.costPerUnit = 60000;
        p.sellingPrice = 85000 + 1000 * m_random.bounded(10);
        // One piece in stock for the one IMEI given below, so the count and the units start out
        // equal.
        p.quantity = 1;
        p.categoryTemplate = *phones;
        p.category = phones->nameEn;
        p.willTrackUnits = phones->tracksUnits;
        const QString imei = makeImei(m_random);
        const QString local = takePhoto(d);
        // The path on the till stands in until the upload gives an address. The upload is tried
        // before the save, so the product is saved once, with the best reference available at that
        // moment.
        QString front = local;
        const auto sent = awaitTask(
            d.photos->upload(p.id, ConditionPhotoUpload::storageSlot(std::nullopt, QStringLiteral("front")), local));
        // Without an address, as when the till is offline, the photo is queued under the product's
        // id and the product keeps the local path for now. checkNoLocalPaths() later makes sure
        // that such a path did not reach the server.
        if (sent.address)
            front = *sent.address;
        else
            d.photos->queue(QStringLiteral("photos"), local, p.id, QStringLiteral("front"), std::nullopt);
        p.attributes = {{QStringLiteral("imei"), imei},
                        {QStringLiteral("cond_screen"), QStringLiteral("perfect")},
                        {QStringLiteral("cond_back"), QStringLiteral("perfect")},
                        {QStringLiteral("cond_frame"), QStringLiteral("perfect")},
                        {QStringLiteral("photos"), QVariantMap{{QStringLiteral("front"), front}}}};
        note(QStringLiteral("%1 (%2) adds the phone \"%3\" IMEI %4 with a condition photo%5")
                 .arg(d.name, d.user.name, p.name, imei,
                      sent.address ? QString() : QStringLiteral(" (kept on the till, queued)")));
        const auto saved = d.productSave->save(p, m_timers->clock);
        // On a failure QCOMPARE leaves with a plain return, which does not compile in a function
        // that returns a QString. Inside the small lambda it can, and the failure is still
        // recorded for stepThen() to see.
        [&] { QCOMPARE(saved.outcome, ProductSave::Outcome::saved); }();
        return p.id;
    }

    // The product page's "Add handsets": one more handset of a phone the till has.
    bool addHandset(ShopDevice &d, const QString &productId, const std::optional<QString> &variant = std::nullopt)
    {
        const auto product = productOf(d, productId);
        if (!product)
            return false;
        // The new handset takes its cost and selling price from the product as this till holds it
        // now, so a price changed elsewhere and not pulled yet does not show on it.
        ProductUnitRepository::Intake in;
        in.imei = makeImei(m_random);
        in.productId = productId;
        in.storeId = m_store;
        in.storeName = QStringLiteral("Chez Awa");
        in.costPrice = product->costPrice;
        in.sellingPrice = product->sellingPrice;
        in.now = m_timers->clock;
        in.variantLabel = variant;
        note(QStringLiteral("%1 (%2) adds a handset IMEI %3%4 to %5")
                 .arg(d.name, d.user.name, in.imei, variant ? QStringLiteral(" (%1)").arg(*variant) : QString(),
                      product->customName.value_or(QString())));
        d.units->intake(in);
        return true;
    }

    // The sale screen's checkout: a product in stock, or a phone by its unit when the till
    // knows units of it.
    bool sell(ShopDevice &d, bool phone)
    {
        // Reads the units from this till's own database, so a phone that has not been pulled here
        // cannot be sold here. The function returns false, without a note, when there is nothing
        // to sell.
        const auto available = d.units->availableForStore(m_store);
        SaleCart cart;
        QString what;
        if (phone) {
            if (available.isEmpty())
                return false;
            const ProductUnit unit = pick(available);
            const auto product = productOf(d, unit.productId);
            if (!product)
                return false;
            // The unit's own price is used when it has one; a unit at 0 is sold at the price of
            // the product.
            cart.addUnit(*product, product->customName.value_or(QStringLiteral("Phone")), unit.id, unit.imei,
                         unit.sellingPrice > 0 ? unit.sellingPrice : product->sellingPrice, unit.costPrice);
            what = QStringLiteral("the phone IMEI %1").arg(unit.imei.value_or(QString()));
        } else {
            // Products sold piece by piece are not sold by the count (the sale screen opens
            // their units instead).
            const QSet<QString> withUnits = soldByPiece(d);
            QList<ProductModel> stocked;
            for (const QString &id : liveProducts(d))
                if (auto p = productOf(d, id); p && p->quantity > 0 && !withUnits.contains(id))
                    stocked.append(*p);
            if (stocked.isEmpty())
                return false;
            const ProductModel product = pick(stocked);
            // Sells one to three pieces and no more than the till holds. With 2 in stock the draw
            // is 0 or 1, so 1 or 2 are sold; with 10 in stock it is 1 to 3.
            const qint64 q = 1 + m_random.bounded(int(std::min<qint64>(product.quantity, 3)));
            cart.setProductQuantity(product, product.customName.value_or(QString()), q, product.quantity);
            what = QStringLiteral("%1 x %2").arg(q).arg(product.customName.value_or(QString()));
        }
        CheckoutRequest request;
        request.cart = cart;
        request.storeId = m_store;
        request.storeName = QStringLiteral("Chez Awa");
        request.salespersonId = d.user.id;
        // The fake clock dates the sale. checkHome() counts by this date, in the day given by the
        // same clock.
        request.recordedAt = m_timers->clock;
        note(QStringLiteral("%1 (%2) sells %3").arg(d.name, d.user.name, what));
        d.checkout->record(request);
        return true;
    }

    // The transactions list's refund of one of the till's sales, stock put back.
    bool refund(ShopDevice &d)
    {
        // Sales already refunded on this till are left out, and a sale pulled from another till
        // can be refunded here too. The fixed order makes the seeded choice depend on the sales
        // and not on how the table happens to return them.
        const auto sales = d.rows(QStringLiteral("SELECT id FROM local_sales WHERE store_id = ? AND id NOT IN "
                                                 "(SELECT sale_id FROM sale_refunds_table) ORDER BY recorded_at, id"),
                                  {m_store});
        if (sales.isEmpty())
            return false;
        const QString saleId = pick(sales).value(QStringLiteral("id")).toString();
        // The list above holds only ids; the refund needs the whole sale, so it is read again from
        // the database.
        const auto sale = d.db->sales().getSale(saleId);
        if (!sale)
            return false;
        SaleRefundService::Request r;
        r.sale = *sale;
        r.storeId = m_store;
        r.storeName = QStringLiteral("Chez Awa");
        r.reason = QStringLiteral("Customer changed their mind");
        r.refundedAt = m_timers->clock;
        note(QStringLiteral("%1 (%2) refunds the sale of %3").arg(d.name, d.user.name).arg(sale->grandTotal));
        return d.refunds->refund(r).refunded;
    }

    // The product page's restock.
    bool restock(ShopDevice &d)
    {
        // Goods sold piece by piece are not restocked by a number, since each piece needs its own
        // IMEI; addHandset() is their way in. Unlike in a sale, a product with nothing left may be
        // chosen.
        const QSet<QString> withUnits = soldByPiece(d);
        QStringList plain;
        for (const QString &id : liveProducts(d))
            if (!withUnits.contains(id))
                plain << id;
        if (plain.isEmpty())
            return false;
        const auto product = productOf(d, pick(plain));
        const qint64 added = 1 + m_random.bounded(10);
        note(QStringLiteral("%1 (%2) restocks %3 with %4")
                 .arg(d.name, d.user.name, product->customName.value_or(QString()))
                 .arg(added));
        const auto result = d.productEdits->restock(*product, m_store, added, 0, false, QString());
        return result.outcome == ProductEdits::RestockOutcome::saved;
    }

    // The credit book: a customer takes goods on credit, or pays part of what is owed.
    void credit(ShopDevice &d)
    {
        const auto open = d.rows(QStringLiteral("SELECT id, customer_id, remaining_balance FROM "
                                                "credit_transactions_table WHERE store_id = ? AND "
                                                "remaining_balance > 0 ORDER BY credit_date, id"),
                                 {m_store});
        // With an open credit, about half of the calls collect a payment and the others give a new
        // credit. With none open, the second half of the condition is not evaluated and no random
        // number is used up.
        if (!open.isEmpty() && m_random.bounded(2) == 0) {
            const auto c = pick(open);
            CustomerRepository::Repayment r;
            r.creditTransactionId = c.value(QStringLiteral("id")).toString();
            r.customerId = c.value(QStringLiteral("customer_id")).toString();
            // Between 1 and the whole remaining balance: for 300 owed the draw is 0 to 299, so 1
            // to 300 is paid. A payment can close a credit but not exceed what this till knows to
            // be owed.
            r.amountPaid = 1 + m_random.bounded(int(c.value(QStringLiteral("remaining_balance")).toLongLong()));
            r.paymentMethod = QStringLiteral("cash");
            r.storeId = m_store;
            r.collectedByEmployeeId = d.user.id;
            note(QStringLiteral("%1 (%2) collects %3 on a credit").arg(d.name, d.user.name).arg(r.amountPaid));
            d.customers->recordCreditPayment(r);
            return;
        }
        static const QStringList people{QStringLiteral("Paul Ngono"), QStringLiteral("Marie Tchoua"),
                                        QStringLiteral("Eric Fotso")};
        const int who = m_random.bounded(int(people.size()));
        // The name and the last digit of the phone number both come from the same index, so a
        // later credit to the same person asks for the same customer again rather than for a new
        // one.
        const CustomerModel customer =
            d.customers->findOrCreateCustomer(people.at(who), QStringLiteral("+2376990000%1").arg(who), m_store);
        CustomerRepository::NewCredit c;
        c.amount = 1000 * (1 + m_random.bounded(20));
        c.customerId = customer.id;
        c.description = QStringLiteral("Goods on credit");
        c.employeeId = d.user.id;
        c.storeId = m_store;
        note(QStringLiteral("%1 (%2) gives %3 a credit of %4").arg(d.name, d.user.name, customer.name).arg(c.amount));
        d.customers->giveCreditToCustomer(c);
    }

    void changeNote(ShopDevice &d)
    {
        const qint64 amount = 100 * (1 + m_random.bounded(9));
        note(QStringLiteral("%1 (%2) issues a change note of %3").arg(d.name, d.user.name).arg(amount));
        d.changeNotes->issueChangeIou(amount, QStringLiteral("Walk-in"), d.user.id, std::nullopt, m_store);
    }

    void expense(ShopDevice &d)
    {
        // From 500 to 15000, passed as text the way an amount field would hand it over.
        const QString amount = QString::number(500 * (1 + m_random.bounded(30)));
        note(QStringLiteral("%1 (%2) records an expense of %3").arg(d.name, d.user.name, amount));
        QCOMPARE(d.expenses->save(m_store, amount, QStringLiteral("transport"), QStringLiteral("Taxi"), std::nullopt),
                 ExpenseBook::SaveResult::Created);
    }

    // The owner's team page: the salesperson's right to manage the stock, given or withdrawn.
    void setSellerStock(bool allowed)
    {
        note(QStringLiteral("the owner %1 the salesperson's right to manage the stock")
                 .arg(allowed ? QStringLiteral("gives back") : QStringLiteral("withdraws")));
        ShopDevice &d = owners();
        // The right is changed by a direct call to the server and not through the queue, so the
        // owner's till must be online for it. Its offline state is put back right after the call,
        // before the result is tested, so a failure does not leave the till online by accident.
        const bool wasOffline = d.relay.isOffline();
        d.relay.setOffline(false);
        const auto result = awaitTask(d.team->updateEmployee(
            m_store, m_seller.id,
            QJsonObject{{QStringLiteral("settings"), QJsonObject{{QStringLiteral("can_manage_inventory"), allowed},
                                                                 {QStringLiteral("can_refund"), true},
                                                                 {QStringLiteral("can_record_credit"), true},
                                                                 {QStringLiteral("can_collect_credit"), true},
                                                                 {QStringLiteral("can_view_credit"), true},
                                                                 {QStringLiteral("can_issue_iou"), true}}}}));
        d.relay.setOffline(wasOffline);
        // On a failure this returns before the two fields below are touched, so the test's copy of
        // the right still matches the server.
        QVERIFY2(result.has_value(), "the team page could not change the right");
        m_sellerMayStock = allowed;
        if (!allowed)
            m_expect.rightWithdrawn = true;
    }

    // The back office signs its user out and the other one in.
    void switchOfficeUser()
    {
        ShopDevice &d = office();
        const ShopUser next = d.user.owner ? m_seller : m_owner;
        // Has to be tested before the sign-in, which replaces the user. The queue itself stays in
        // the database and will go up with the next user's session.
        if (d.user.owner && d.queued() > 0)
            m_expect.ownersChangesLeftBehind = true;
        note(QStringLiteral("back office: %1 signs out, %2 signs in").arg(d.user.name, next.name));
        d.signIn(next);
    }

    // The till's process ends while an upload waits for its reply (the server stored it),
    // then starts again over the same file.
    void endMidUpload(ShopDevice &d, const QString &path)
    {
        note(QStringLiteral("%1: the process ends while an upload to %2 waits for its reply").arg(d.name, path));
        if (d.queued() == 0)
            return;
        // The till lets go of its file first: the child has to open the same database, and a
        // worker still running here could upload the very change the child is meant to be caught
        // with.
        d.close();
        d.relay.holdReplies(path);
        // The relay goes on counting from one fault to the next, so the wait below looks for an
        // increase and not for a number above zero.
        const int heldBefore = d.relay.repliesHeld();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVO_SHOP_DAY_CHILD_DB"), d.file());
        env.insert(QStringLiteral("KIVO_SHOP_DAY_CHILD_BASE"), d.relay.baseUrl());
        env.insert(QStringLiteral("KIVO_SHOP_DAY_CHILD_TOKEN"), d.user.accessToken);
        env.insert(QStringLiteral("KIVO_SHOP_DAY_CHILD_STORE"), m_store);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The lambda keeps a failed check from leaving the function itself: the child must still
        // be killed, the fault cleared and the till opened again, or the next steps would find a
        // till without services.
        [&] {
            QVERIFY(child.waitForStarted());
            // Two ways out: a reply is being held, so the server has answered while the till has
            // not heard it, or the child has ended by itself.
            QTRY_VERIFY_WITH_TIMEOUT(d.relay.repliesHeld() > heldBefore || child.state() == QProcess::NotRunning,
                                     60000);
        }();
        // Killed and not asked to quit, so the child cannot tidy its queue; the database keeps the
        // rows as they stood in the middle of the upload.
        child.kill();
        child.waitForFinished(10000);
        // Comes before the reopening, so that the new "process" gets replies when it uploads the
        // same change again.
        d.relay.clearFaults();
        d.open();
    }

    // ---- convergence and the checks ---------------------------------------------------------
    void converge()
    {
        QElapsedTimer clock;
        clock.start();
        // Every online till uploads before the first one pulls. Were each till to upload and pull
        // in turn, the first would miss what the last one sent.
        for (auto &d : m_devices)
            if (!d->relay.isOffline())
                d->drain();
        m_spent.uploads += clock.restart();
        // A till pulls when the server took a write since its last pull, or when another user
        // signed in on it; else a pull could bring nothing new.
        for (auto &d : m_devices) {
            if (d->relay.isOffline())
                continue;
            // Noted before the pull starts. A write that arrives during the pull is then not
            // covered by the number kept, and the next convergence pulls again. A till at 12
            // writes with the same user, finding 12 again, is left alone.
            const int writes = serverWrites();
            if (d->pulledAtWrites == writes && d->pulledFor == d->user.id)
                continue;
            d->pullStore();
            d->pulledAtWrites = writes;
            d->pulledFor = d->user.id;
        }
        m_spent.pulls += clock.restart();
        // Whatever was queued while the pulls ran must go up too, as checkQueueAndRejected() asks
        // for an empty queue.
        for (auto &d : m_devices)
            if (!d->relay.isOffline())
                d->drain();
        m_spent.uploads += clock.elapsed();
    }

    // Every till online must agree with the server and with itself.
    void checkAll()
    {
        // The debts kept from an earlier round are out of date, so they are forgotten first. The
        // owner's till comes first in the list and sets them anew; when it is offline the other
        // tills have nothing to be compared with and that comparison is left out.
        m_ownerDebtsKnown = false;
        for (auto &d : m_devices) {
            if (d->relay.isOffline())
                continue;
            checkQueueAndRejected(*d);
            // A failed QVERIFY2 returns only from the function it stands in, so each check must be
            // followed by this test. Going on would bury the first failure under the ones it
            // causes.
            if (QTest::currentTestFailed())
                return;
            checkProducts(*d);
            if (QTest::currentTestFailed())
                return;
            checkUnits(*d);
            if (QTest::currentTestFailed())
                return;
            // A till must hold all the sales of the store only while the owner is signed in on it.
            // The back office is therefore checked or not, depending on who is there.
            if (d->user.owner) {
                checkSales(*d);
                if (QTest::currentTestFailed())
                    return;
            }
            checkCredits(*d);
            if (QTest::currentTestFailed())
                return;
            checkHome(*d);
            if (QTest::currentTestFailed())
                return;
        }
        checkNoLocalPaths();
        if (QTest::currentTestFailed())
            return;
        checkTeam();
    }

    void checkQueueAndRejected(ShopDevice &d)
    {
        // The rows are read with their last error, so a failure says which change is stuck and why
        // and not merely that the queue is not empty.
        const auto left = d.rows(QStringLiteral("SELECT entity_type, operation, local_id, last_error FROM sync_queue"));
        QStringList still;
        for (const auto &r : left)
            still << QStringLiteral("%1/%2 %3: %4")
                         .arg(r.value(QStringLiteral("entity_type")).toString(),
                              r.value(QStringLiteral("operation")).toString(),
                              r.value(QStringLiteral("local_id")).toString(),
                              r.value(QStringLiteral("last_error")).toString());
        QVERIFY2(still.isEmpty(), qPrintable(d.name + QStringLiteral(" still has queued: ") + still.join(u"; ")));
        for (const QVariantMap &letter : d.db->deadLetters().loadDeadLetters(std::nullopt)) {
            const QString id = letter.value(QStringLiteral("local_id")).toString();
            const QString error = letter.value(QStringLiteral("error")).toString();
            const QString what = QStringLiteral("%1: %2/%3 %4 rejected (%5): %6")
                                     .arg(d.name, letter.value(QStringLiteral("entity_type")).toString(),
                                          letter.value(QStringLiteral("operation")).toString(), id,
                                          letter.value(QStringLiteral("status_code")).toString(), error);
            // A refusal passes only with status 403 and after one of the two events noted in
            // m_expect. On a day without them, each rejected change is a failure.
            QVERIFY2((m_expect.rightWithdrawn || m_expect.ownersChangesLeftBehind) &&
                         letter.value(QStringLiteral("status_code")).toInt() == 403,
                     qPrintable(what));
            QVERIFY2(!error.trimmed().isEmpty(), qPrintable(what + QStringLiteral(" without a reason")));
        }
        // The sync status says so: "synced" only when nothing waits and nothing was refused,
        // else how many changes the server refused.
        const qint64 refused = d.db->deadLetters().loadDeadLetters(std::nullopt).size();
        // The status follows the database with some delay, so it gets up to five seconds to reach
        // the count. The indicator is read after that, when it can no longer show the state
        // before.
        QTRY_COMPARE_WITH_TIMEOUT(d.status->state().refused, refused, 5000);
        QCOMPARE(d.status->state().indicatorStatus(true),
                 refused > 0 ? QStringLiteral("failed") : QStringLiteral("synced"));
    }

    void checkProducts(ShopDevice &d)
    {
        // Name, price and quantity are joined into one text per product, such as "Rice 5kg #1 |
        // 1250 | 7", so one comparison covers the three and a failure shows both sides. The
        // quantity comes from the server's record itself and not from its body.
        QHash<QString, QString> server;
        for (const auto &r : onServer(QStringLiteral("product")))
            server.insert(r.record.id, QStringLiteral("%1 | %2 | %3")
                                           .arg(r.record.body.value(QStringLiteral("customName")).toString())
                                           .arg(r.record.body.value(QStringLiteral("sellingPrice")).toInteger())
                                           .arg(r.record.quantity));
        QHash<QString, QString> local;
        for (const auto &r : d.rows(QStringLiteral("SELECT id, custom_name, selling_price, quantity FROM "
                                                   "local_products WHERE store_id = ? AND deleted_at IS NULL"),
                                    {m_store})) {
            const QString id = r.value(QStringLiteral("id")).toString();
            const qint64 quantity = r.value(QStringLiteral("quantity")).toLongLong();
            local.insert(id, QStringLiteral("%1 | %2 | %3")
                                 .arg(r.value(QStringLiteral("custom_name")).toString())
                                 .arg(r.value(QStringLiteral("selling_price")).toLongLong())
                                 .arg(quantity));
            // The stock shown must be the sum of its movements: 10 in, 2 sold and 1 sold leave 7.
            // COALESCE turns a product without movements into 0, and a sum returns one row even
            // then, so the result can be read without a test.
            const qint64 ledger = d.row(QStringLiteral("SELECT COALESCE(SUM(delta), 0) AS n FROM stock_movements "
                                                       "WHERE product_id = ?"),
                                        {id})
                                      ->value(QStringLiteral("n"))
                                      .toLongLong();
            QVERIFY2(ledger == quantity, qPrintable(QStringLiteral("%1: %2 holds %3 but its ledger adds up to %4")
                                                        .arg(d.name, local.value(id))
                                                        .arg(quantity)
                                                        .arg(ledger)));
        }
        // A product's category details are on the server with it, as the till holds them.
        BackendSync::SyncStore records(m_backend->server().db());
        for (const auto &r : d.rows(QStringLiteral("SELECT product_id, attributes_json FROM product_attributes WHERE "
                                                   "store_id = ?"),
                                    {m_store})) {
            const QString product = r.value(QStringLiteral("product_id")).toString();
            const QJsonObject here =
                QJsonDocument::fromJson(r.value(QStringLiteral("attributes_json")).toString().toUtf8()).object();
            const auto there = records.productAttributes(m_store, product);
            QVERIFY2(there.has_value(),
                     qPrintable(QStringLiteral("%1: the details of product %2 (IMEI %3) are not "
                                               "on the server")
                                    .arg(d.name, product, here.value(QStringLiteral("imei")).toString())));
        }
        // The two loops look in opposite directions. This one finds products that are missing or
        // different on the till, a missing one reading as an empty text; the next finds products
        // the server does not have.
        for (auto it = server.cbegin(); it != server.cend(); ++it)
            QVERIFY2(local.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("%1: product %2 is \"%3\" here, \"%4\" on the server")
                                    .arg(d.name, it.key(), local.value(it.key()), it.value())));
        for (auto it = local.cbegin(); it != local.cend(); ++it)
            QVERIFY2(server.contains(it.key()),
                     qPrintable(
                         QStringLiteral("%1: product %2 (%3) is not on the server").arg(d.name, it.key(), it.value())));
    }

    void checkUnits(ShopDevice &d)
    {
        // Units are matched by IMEI and must agree in status. The maps are compared whole, so a
        // unit that exists on one side only fails as well as one marked sold here and available
        // there.
        QHash<QString, QString> server;
        for (const auto &r : onServer(QStringLiteral("unit")))
            server.insert(r.record.body.value(QStringLiteral("imei")).toString(),
                          r.record.body.value(QStringLiteral("status")).toString());
        QHash<QString, QString> local;
        for (const auto &r :
             d.rows(QStringLiteral("SELECT imei, status FROM product_units WHERE store_id = ?"), {m_store}))
            local.insert(r.value(QStringLiteral("imei")).toString(), r.value(QStringLiteral("status")).toString());
        QVERIFY2(
            local == server,
            qPrintable(
                QStringLiteral("%1: units here %2, on the server %3").arg(d.name, describe(local), describe(server))));
    }

    static QString describe(const QHash<QString, QString> &map)
    {
        QStringList out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out << it.key() + QLatin1Char('=') + it.value();
        // The order of a QHash is not fixed, so the entries are sorted to let two printed maps be
        // compared by eye.
        out.sort();
        return QLatin1Char('{') + out.join(u", ") + QLatin1Char('}');
    }

    // Sales: every sale the server holds is on the till under the id its till gave it, with the
    // same total, and the refunded ones are refunded here too.
    void checkSales(ShopDevice &d)
    {
        // A refund names its sale by the server's id, so the lookup below uses the record's id
        // even though the map of sales is keyed by the till's.
        QSet<QString> refundedOnServer;
        for (const auto &r : onServer(QStringLiteral("refund")))
            refundedOnServer.insert(r.record.parentId);
        QHash<QString, QString> server;
        for (const auto &r : onServer(QStringLiteral("sale"))) {
            // The server's total is worked out from the lines, starting at minus the discount:
            // with 500 off, 2 at 3000 and 1 at 1000 give -500 + 6000 + 1000 = 6500. It must equal
            // the grand total the till stored.
            qint64 total = -r.record.body.value(QStringLiteral("discountAmount")).toInteger();
            for (const QJsonValue &line : r.record.body.value(QStringLiteral("items")).toArray())
                total += line[QStringLiteral("quantity")].toInteger() * line[QStringLiteral("unitPrice")].toInteger();
            // Keyed by the id the till gave the sale; a record without one falls back to the
            // server's id. The word "refunded" is part of the value, so a refund known on one side
            // only makes the maps differ.
            server.insert(r.record.localId.isEmpty() ? r.record.id : r.record.localId,
                          QStringLiteral("%1%2").arg(total).arg(
                              refundedOnServer.contains(r.record.id) ? QStringLiteral(" refunded") : QString()));
        }
        QHash<QString, QString> local;
        for (const auto &r : d.rows(QStringLiteral("SELECT id, grand_total, EXISTS (SELECT 1 FROM sale_refunds_table "
                                                   "f WHERE f.sale_id = s.id) AS refunded FROM local_sales s WHERE "
                                                   "store_id = ?"),
                                    {m_store}))
            local.insert(
                r.value(QStringLiteral("id")).toString(),
                QStringLiteral("%1%2")
                    .arg(r.value(QStringLiteral("grand_total")).toLongLong())
                    .arg(r.value(QStringLiteral("refunded")).toBool() ? QStringLiteral(" refunded") : QString()));
        QVERIFY2(
            local == server,
            qPrintable(
                QStringLiteral("%1: sales here %2, on the server %3").arg(d.name, describe(local), describe(server))));
    }

    // Credits as the till that gave them wrote them (amount and date), and the customers' debts
    // as the owner's till has them.
    void checkCredits(ShopDevice &d)
    {
        // Each credit is entered under its server id and, when it has one, under the id its till
        // gave it, because a till may know it by either.
        QHash<QString, BackendSync::Record> server;
        for (const auto &r : onServer(QStringLiteral("credit"))) {
            server.insert(r.record.id, r.record);
            if (!r.record.localId.isEmpty())
                server.insert(r.record.localId, r.record);
        }
        for (const auto &r : d.rows(QStringLiteral("SELECT id, remote_id, original_amount, credit_date FROM "
                                                   "credit_transactions_table WHERE store_id = ?"),
                                    {m_store})) {
            const QString id = r.value(QStringLiteral("id")).toString();
            const QString remote = r.value(QStringLiteral("remote_id")).toString();
            // The server's id is used when the server knows it; a row without a matching one is
            // looked for by its local id.
            const auto found = server.constFind(server.contains(remote) ? remote : id);
            QVERIFY2(found != server.cend(),
                     qPrintable(QStringLiteral("%1: credit %2 is not on the server").arg(d.name, id)));
            const QJsonObject body = found->body;
            const qint64 amount = body.value(QStringLiteral("amount")).toInteger();
            QVERIFY2(amount == r.value(QStringLiteral("original_amount")).toLongLong(),
                     qPrintable(QStringLiteral("%1: credit %2 of %3 here, %4 on the server")
                                    .arg(d.name, id, r.value(QStringLiteral("original_amount")).toString())
                                    .arg(amount)));
            // Two field names are accepted: when "date" is not a text, "creditDate" is read
            // instead.
            const QString date =
                body.value(QStringLiteral("date")).toString(body.value(QStringLiteral("creditDate")).toString());
            const QDateTime given = QDateTime::fromString(date, Qt::ISODateWithMs);
            const qint64 here = r.value(QStringLiteral("credit_date")).toLongLong();
            // The till keeps whole seconds while the server's text may carry milliseconds, so one
            // second of difference is let through. A date taken at upload time, minutes or hours
            // later, is not.
            QVERIFY2(given.isValid() && qAbs(given.toSecsSinceEpoch() - here) <= 1,
                     qPrintable(QStringLiteral("%1: credit %2 dated %3 here, given on %4")
                                    .arg(d.name, id, QDateTime::fromSecsSinceEpoch(here).toString(Qt::ISODate), date)));
        }
        // Each customer by the id the server knows it by: two tills offline can each make a
        // customer of the same name.
        QHash<QString, QString> debts;
        // NULLIF turns an empty remote id into NULL, and COALESCE then takes the local one. The
        // key shows the name with eight characters of that id, which keeps two customers of one
        // name apart and still reads well in a message.
        for (const auto &r : d.rows(QStringLiteral("SELECT name, COALESCE(NULLIF(remote_id, ''), id) AS known, "
                                                   "total_debt FROM customers_table WHERE store_id = ?"),
                                    {m_store}))
            debts.insert(QStringLiteral("%1 (%2)").arg(r.value(QStringLiteral("name")).toString(),
                                                       r.value(QStringLiteral("known")).toString().left(8)),
                         QString::number(r.value(QStringLiteral("total_debt")).toLongLong()));
        // The owner's till is the reference the others are read against.
        if (&d == &owners()) {
            m_ownerDebts = debts;
            m_ownerDebtsKnown = true;
            return;
        }
        if (!m_ownerDebtsKnown)
            return;
        QVERIFY2(debts == m_ownerDebts, qPrintable(QStringLiteral("%1: debts %2, the owner's till %3")
                                                       .arg(d.name, describe(debts), describe(m_ownerDebts))));
    }
    QHash<QString, QString> m_ownerDebts;
    bool m_ownerDebtsKnown = false;

    // The home's figures against a plain count of today's sales not refunded.
    void checkHome(ShopDevice &d)
    {
        // The day runs from its start up to but not including its end, so a sale recorded exactly
        // at the end belongs to the next day.
        const FigureWindow day = DashboardCubit::dayOf(m_timers->clock);
        const auto counted = d.row(
            QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(grand_total), 0) AS total FROM local_sales s WHERE "
                           "store_id = ? AND recorded_at >= ? AND recorded_at < ? AND NOT EXISTS (SELECT 1 FROM "
                           "sale_refunds_table r WHERE r.sale_id = s.id)"),
            {m_store, day.from.toSecsSinceEpoch(), day.to.toSecsSinceEpoch()});
        const qint64 n = counted->value(QStringLiteral("n")).toLongLong();
        const qint64 total = counted->value(QStringLiteral("total")).toLongLong();
        DashboardCubit *home = d.home.get();
        // The home catches up with the database on its own, so it gets up to five seconds.
        // hasFigures() is part of the condition because on a day without sales a home that has
        // loaded nothing would also show zero.
        const bool settled = QTest::qWaitFor(
            [&] {
                const auto s = home->state();
                return s.hasFigures() && s.todayTransactions == n && s.todayRevenue == total;
            },
            5000);
        // Read once after the wait and used for both the message and the best sellers, so the two
        // speak of the same state.
        const auto s = home->state();
        QVERIFY2(settled, qPrintable(QStringLiteral("%1: the home shows %2 sales for %3, the sales table %4 for %5")
                                         .arg(d.name)
                                         .arg(s.todayTransactions)
                                         .arg(s.todayRevenue)
                                         .arg(n)
                                         .arg(total)));
        // Top products: one line per product, named as the product is.
        QSet<QString> names;
        for (const TopProduct &t : s.topProducts) {
            QVERIFY2(!names.contains(t.name),
                     qPrintable(d.name + QStringLiteral(": top products name ") + t.name + QStringLiteral(" twice")));
            names.insert(t.name);
        }
    }

    // The team page on the owner's till: the salesperson's figures are the sales they made and
    // kept (refunded ones left out), counted on the till.
    void checkTeam()
    {
        ShopDevice &d = owners();
        if (d.relay.isOffline())
            return;
        const auto members = awaitTask(d.team->getEmployees(m_store));
        QVERIFY2(members.has_value(), "the team list could not be read");
        // Counted on the owner's till, which checkSales() has just compared with the server in the
        // same round. No day limit applies here, unlike on the home: the team's figures cover all
        // the sales.
        const auto counted = d.row(
            QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(grand_total), 0) AS total FROM local_sales s WHERE "
                           "store_id = ? AND salesperson_id = ? AND NOT EXISTS (SELECT 1 FROM sale_refunds_table r "
                           "WHERE r.sale_id = s.id)"),
            {m_store, m_seller.id});
        for (const EmployeeModel &m : *members) {
            if (m.id != m_seller.id)
                continue;
            // A member without figures counts as zero sales and zero revenue, which is right for a
            // salesperson who has sold nothing yet.
            QVERIFY2(m.totalSales.value_or(0) == counted->value(QStringLiteral("n")).toLongLong() &&
                         m.totalRevenue.value_or(0) == counted->value(QStringLiteral("total")).toLongLong(),
                     qPrintable(QStringLiteral("the team shows %1 sales for %2, the owner's till %3 for %4")
                                    .arg(m.totalSales.value_or(0))
                                    .arg(m.totalRevenue.value_or(0))
                                    .arg(counted->value(QStringLiteral("n")).toLongLong())
                                    .arg(counted->value(QStringLiteral("total")).toLongLong())));
            return;
        }
        // The loop returns as soon as it has compared the salesperson, so arriving here means the
        // list did not contain them.
        QFAIL("the salesperson is not on the team list");
    }

    // No body on the server names a file of a till.
    void checkNoLocalPaths()
    {
        // The temporary folder may be reached through a symbolic link, so a path can be written in
        // two ways and both are looked for. The canonical path is empty for a folder that does not
        // exist, and every text starts with an empty one, hence the test for it below.
        const QString root = QDir(m_dir->path()).canonicalPath();
        // A std::function because the lambda calls itself for nested values. `where` grows on the
        // way down, with ".name" for a field and "[]" for an array element, so a failure names the
        // exact place in the body.
        const std::function<void(const QJsonValue &, const QString &)> walk = [&](const QJsonValue &v,
                                                                                  const QString &where) {
            if (v.isString()) {
                const QString s = v.toString();
                QVERIFY2(!s.startsWith(QLatin1String("file:")) && !s.startsWith(m_dir->path()) &&
                             !(s.startsWith(root) && !root.isEmpty()),
                         qPrintable(QStringLiteral("a local path on the server, %1: %2").arg(where, s)));
            } else if (v.isObject()) {
                const QJsonObject o = v.toObject();
                for (auto it = o.begin(); it != o.end(); ++it)
                    walk(it.value(), where + QLatin1Char('.') + it.key());
            } else if (v.isArray()) {
                for (const QJsonValue &e : v.toArray())
                    walk(e, where + QStringLiteral("[]"));
            }
        };
        SQLite::Statement st(m_backend->server().db().sql(), "SELECT kind, id, body FROM sync_records");
        while (st.executeStep()) {
            const QString where = QString::fromStdString(st.getColumn(0).getString()) + QLatin1Char(' ') +
                                  QString::fromStdString(st.getColumn(1).getString());
            walk(QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(2).getString())).object(), where);
            // The check inside walk() returns from the lambda alone, so the loop over the records
            // has to stop by itself.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Runs one step, lets the tills converge and checks them. False once something failed.
    bool stepThen(const std::function<void()> &step, bool converging = true)
    {
        QElapsedTimer clock;
        clock.start();
        step();
        m_spent.steps += clock.elapsed();
        // After a failed step nothing is uploaded or pulled, which leaves the tills as the failure
        // found them. Without convergence the changes stay queued, which the stories use to put
        // several actions before one upload.
        if (!QTest::currentTestFailed() && converging) {
            converge();
            clock.restart();
            if (!QTest::currentTestFailed())
                checkAll();
            m_spent.checks += clock.elapsed();
        }
        return !QTest::currentTestFailed();
    }

    void printSteps(quint32 seed)
    {
        qWarning().noquote() << QStringLiteral("shop day, seed %1 (KIVO_SHOP_DAY_SEED=%1), steps:\n  %2")
                                    .arg(seed)
                                    .arg(m_steps.join(QStringLiteral("\n  ")));
    }

    // One random step on one till.
    void randomStep()
    {
        // The limits below are weights out of 100: a plain sale takes the rolls 14 to 39, so 26 in
        // a hundred, while ending a process takes 93 and 94, so 2. Moving a limit, or drawing one
        // more number, changes what a known seed plays.
        const int roll = m_random.bounded(100);
        ShopDevice &d = *m_devices.at(m_random.bounded(int(m_devices.size())));
        // Keeps a salesperson without the right from adding products and phones. The restock
        // further down does not ask for it, so that person can still make a stock change the
        // server refuses, which m_expect then allows.
        const bool mayStock = d.user.owner || m_sellerMayStock;
        if (roll < 8) {
            if (mayStock)
                addProduct(d);
        } else if (roll < 14) {
            const auto phones =
                d.rows(QStringLiteral("SELECT DISTINCT product_id FROM product_units WHERE store_id = ?"), {m_store});
            if (mayStock && !phones.isEmpty() && m_random.bounded(2) == 0)
                addHandset(d, pick(phones).value(QStringLiteral("product_id")).toString());
            else if (mayStock)
                addPhone(d);
        } else if (roll < 40) {
            // Early in a day there may be no goods sold by the count, so a phone is tried before
            // the roll is given up.
            if (!sell(d, false))
                sell(d, true);
        } else if (roll < 48) {
            sell(d, true);
        } else if (roll < 54) {
            refund(d);
        } else if (roll < 62) {
            restock(d);
        } else if (roll < 70) {
            credit(d);
        } else if (roll < 74) {
            changeNote(d);
        } else if (roll < 78) {
            if (d.user.owner)
                expense(d);
        } else if (roll < 83) {
            // Turns the connection the other way round. An offline till stays so through the
            // following steps, and is left out of uploads, pulls and checks, until another roll or
            // closeDay() brings it back.
            d.relay.setOffline(!d.relay.isOffline());
            note(QStringLiteral("%1 goes %2")
                     .arg(d.name, d.relay.isOffline() ? QStringLiteral("offline") : QStringLiteral("online")));
        } else if (roll < 87) {
            // The server handles the request but the till does not hear the answer, so the till
            // has to send the change again. The fault waits on the relay until a request of that
            // kind is made, which may be several steps later.
            d.relay.loseReplies(pick(QStringList{QStringLiteral("/sales"), QStringLiteral("/products"),
                                                 QStringLiteral("/credits"), QStringLiteral("/units")}),
                                1);
            note(QStringLiteral("%1 will lose its next reply").arg(d.name));
        } else if (roll < 90) {
            setSellerStock(!m_sellerMayStock);
        } else if (roll < 93) {
            switchOfficeUser();
        } else if (roll < 95) {
            const auto first = d.row(QStringLiteral("SELECT entity_type FROM sync_queue ORDER BY created_at, rowid "
                                                    "LIMIT 1"));
            const QHash<QString, QString> paths{{QStringLiteral("sale"), QStringLiteral("/sales")},
                                                {QStringLiteral("product"), QStringLiteral("/products")},
                                                {QStringLiteral("stock_movement"), QStringLiteral("/stock-movements")},
                                                {QStringLiteral("credit"), QStringLiteral("/credits")},
                                                {QStringLiteral("customer"), QStringLiteral("/customers")}};
            if (!d.relay.isOffline() && first && paths.contains(first->value(QStringLiteral("entity_type")).toString()))
                endMidUpload(d, paths.value(first->value(QStringLiteral("entity_type")).toString()));
        } else {
            note(QStringLiteral("time passes"));
            // From 1 to 30 minutes, given in seconds. The time moves for all three tills together,
            // as they share the timers.
            m_timers->advance(60 * (1 + m_random.bounded(30)));
        }
    }

    // Brings every till back online and converges, for the last checks of a day.
    void closeDay()
    {
        note(QStringLiteral("every till back online"));
        for (auto &d : m_devices) {
            // The spell is ended and the faults are cleared, but nothing is uploaded here:
            // runDay() calls this as a step, and stepThen() then converges and checks, this time
            // with no till left out.
            d->relay.setOffline(false);
            d->relay.clearFaults();
        }
    }

    // ---- the fixed stories ---------------------------------------------------------------------
    using Story = std::function<void(TestShopDay &)>;
    static QHash<QString, Story> &stories()
    {
        static QHash<QString, Story> s;
        return s;
    }

    void runDay(quint32 seed, int steps, const Story &story)
    {
        QElapsedTimer clock;
        clock.start();
        startDay(seed);
        // Runs on each way out of the function, so a day that failed half-way is taken down like a
        // complete one and the next starts from nothing. The printing below comes earlier, while
        // the world still stands.
        const auto cleanup = qScopeGuard([this] { endDay(); });
        if (story) {
            story(*this);
        } else {
            // Each step does something: a roll that finds nothing to do (nothing to sell yet) rolls again.
            for (int i = 0; i < steps && !QTest::currentTestFailed(); ++i)
                stepThen([this] {
                    // A roll counts as a step when it wrote a line with note(). Up to eight rolls
                    // are tried, after which the step is left empty, so a shop where nothing can
                    // be done does not loop for ever.
                    const qsizetype before = m_steps.size();
                    for (int roll = 0; roll < 8 && m_steps.size() == before && !QTest::currentTestFailed(); ++roll)
                        randomStep();
                });
        }
        // Stories end this way too, so a story that leaves a till offline is still converged and
        // checked at the end.
        if (!QTest::currentTestFailed())
            stepThen([this] { closeDay(); });
        if (QTest::currentTestFailed())
            printSteps(seed);
        qInfo("shop day %u: %lld steps in %lld ms (the steps %lld, uploads %lld, pulls %lld, checks %lld)", seed,
              qint64(m_steps.size()), clock.elapsed(), m_spent.steps, m_spent.uploads, m_spent.pulls, m_spent.checks);
    }

private slots:
    void initTestCase()
    {
        // Done once before the first day, ahead of the tills that sign in and store their
        // sessions.
        ensureTestKeyring();
        stories();
    }

    // Random days: the seed picks the steps. One seed and a longer day from the environment.
    void aRandomDayConverges_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        const int steps =
            qEnvironmentVariableIsSet("KIVO_SHOP_DAY_STEPS") ? qEnvironmentVariableIntValue("KIVO_SHOP_DAY_STEPS") : 60;
        // With a seed in the environment that day alone is run, to play a failure again. The
        // number of steps is read separately, so the same seed can be run for longer; the steps
        // they share are chosen the same way.
        if (qEnvironmentVariableIsSet("KIVO_SHOP_DAY_SEED")) {
            const quint32 seed = quint32(qEnvironmentVariable("KIVO_SHOP_DAY_SEED").toUInt());
            QTest::addRow("seed %u", seed) << seed << steps;
            return;
        }
        for (quint32 seed : {11u, 2024u, 77031u, 4242u})
            QTest::addRow("seed %u", seed) << seed << steps;
    }
    void aRandomDayConverges()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        runDay(seed, steps, {});
    }

    // One short story per fault seen on a shop day.
    void aKnownStoryConverges_data()
    {
        QTest::addColumn<QString>("story");
        // Each name must match a branch of tell() letter for letter; a name without one ends in
        // the QFAIL there. A new story needs both a name here and a branch.
        for (const char *name :
             {"phone added with its details", "salesperson sells a phone before the units are loaded",
              "condition photo taken offline", "restock refused after the right was withdrawn",
              "owner signs in after the salesperson", "refunded sale left out of the team's figures",
              "pulled credit keeps its date", "two handsets of one model on the home and their passports",
              "reply lost after the server stored the sale", "process ended mid-upload",
              "change made while its upload was under way", "store created on a till uploads at once",
              "job line names its handset, a service changed on two tills"})
            QTest::addRow("%s", name) << QString::fromLatin1(name);
    }
    void aKnownStoryConverges()
    {
        QFETCH(QString, story);
        // The seed is the same for the stories, so the products and prices they draw repeat from
        // run to run. The number of steps is not used when a story is given.
        runDay(1, 0, [story](TestShopDay &t) { t.tell(story); });
    }

private:
    void tell(const QString &story)
    {
        // stepThen() runs the step it is given even after an earlier one failed, but then skips
        // convergence and checks. A story can therefore run on to its end after a failure, and the
        // printed list shows its later steps as well.
        ShopDevice &owner = owners();
        ShopDevice &seller = sellers();
        if (story == QLatin1String("phone added with its details")) {
            // The form's save asks for a pass at once, as in the application.
            owner.reopenWithTheApplicationsPasses();
            stepThen([&] { addPhone(owner); });
            stepThen([&] { sell(seller, true); });
        } else if (story == QLatin1String("salesperson sells a phone before the units are loaded")) {
            // The salesperson's till has pulled the phone but not yet its unit when the customer
            // buys it: the sale must carry the unit.
            owner.reopenWithTheApplicationsPasses();
            seller.reopenWithTheApplicationsPasses();
            // These steps do not converge, since convergence would pull for the salesperson's till
            // as well. The upload and the single pull are done by hand, so what that till knows
            // comes from this one pull.
            stepThen([&] { addPhone(owner); }, false);
            stepThen([&] { owner.drain(); }, false);
            note(QStringLiteral("the salesperson's till pulls the store"));
            seller.pullStore();
            stepThen([&] {
                // sell() picks from the units in the till's own database, so a false result means
                // the pull brought the phone without its unit.
                if (!sell(seller, true))
                    QFAIL("the salesperson's till knows no unit of the phone just pulled");
            });
        } else if (story == QLatin1String("condition photo taken offline")) {
            stepThen(
                [&] {
                    owner.relay.setOffline(true);
                    note(QStringLiteral("owner's till goes offline"));
                },
                false);
            // The upload fails on the offline relay, so addPhone() queues the photo and saves the
            // product with the local path.
            stepThen([&] { addPhone(owner); }, false);
            // Passes while offline do not spend the photo's tries.
            for (int i = 0; i < 8; ++i)
                owner.drain();
            stepThen([&] {
                owner.relay.setOffline(false);
                note(QStringLiteral("owner's till comes back online"));
            });
            // An empty table means the photo was sent after the till came back, not just that the
            // product went up.
            const auto left = owner.rows(QStringLiteral("SELECT * FROM pending_photo_uploads"));
            QVERIFY2(left.isEmpty(), "the condition photo never reached the image host");
        } else if (story == QLatin1String("restock refused after the right was withdrawn")) {
            stepThen([&] { addProduct(owner); });
            // The step converges although this till is offline: it is passed over while the others
            // are brought level and checked.
            stepThen([&] {
                seller.relay.setOffline(true);
                note(QStringLiteral("salesperson's till goes offline"));
            });
            // Kept in the queue on purpose. The right is withdrawn before the change goes up, so
            // the server meets it under the new rules and refuses it; the last step then checks
            // that it is shown as rejected with a reason.
            stepThen([&] { restock(seller); }, false);
            stepThen([&] { setSellerStock(false); });
            stepThen([&] {
                seller.relay.setOffline(false);
                note(QStringLiteral("salesperson's till comes back online"));
            });
        } else if (story == QLatin1String("owner signs in after the salesperson")) {
            // The back office starts with the owner, so this brings the salesperson in and the
            // last step brings the owner back. The credit given in between comes from another
            // till, and the returning owner must see the same debts.
            stepThen([&] { switchOfficeUser(); });
            stepThen([&] { credit(seller); });
            stepThen([&] { switchOfficeUser(); });
        } else if (story == QLatin1String("refunded sale left out of the team's figures")) {
            // Two sales and one refund must leave one sale in the team's figures, which
            // checkTeam() compares after each of these steps.
            stepThen([&] { addProduct(owner); });
            stepThen([&] { sell(seller, false); });
            stepThen([&] { sell(seller, false); });
            stepThen([&] { refund(seller); });
        } else if (story == QLatin1String("pulled credit keeps its date")) {
            stepThen([&] {
                seller.relay.setOffline(true);
                note(QStringLiteral("salesperson's till goes offline"));
            });
            stepThen([&] { credit(seller); }, false);
            // The clock moves while the credit still waits. Dated at its upload it would be 10800
            // seconds off, far beyond the one second checkCredits() allows.
            m_timers->advance(3 * 3600);
            note(QStringLiteral("three hours pass"));
            stepThen([&] {
                seller.relay.setOffline(false);
                note(QStringLiteral("salesperson's till comes back online"));
            });
        } else if (story == QLatin1String("two handsets of one model on the home and their passports")) {
            stepThen([&] { addPhone(owner); });
            // Uploaded, the phone goes by the server's id now.
            const QString phone = liveProducts(owner).constLast();
            stepThen([&] { QVERIFY(addHandset(owner, phone, QStringLiteral("128 GB · Black"))); });
            // Each sale takes a unit that is still available, so the two together sell both
            // handsets, in either order.
            stepThen([&] { sell(owner, true); });
            stepThen([&] { sell(owner, true); });
            // Each handset's passport names its own variant and the store that sold it.
            for (const auto &u :
                 owner.rows(QStringLiteral("SELECT id, imei FROM product_units WHERE product_id = ?"), {phone})) {
                const QString imei = u.value(QStringLiteral("imei")).toString();
                const auto unit = owner.units->byId(u.value(QStringLiteral("id")).toString());
                const auto passport = DevicePassportRepository(owner.db).byImei(imei);
                QVERIFY2(unit && passport, qPrintable(QStringLiteral("no passport for IMEI ") + imei));
                // One handset was added with a variant and the other without, so a variant copied
                // from the wrong handset, or from the product, would show here.
                QCOMPARE(passport->variantLabel, unit->variantLabel);
                QCOMPARE(passport->soldByStoreName, std::optional<QString>(QStringLiteral("Chez Awa")));
            }
            // Both handsets are one product on the home, under the product's name.
            const QString name = productOf(owner, phone)->customName.value_or(QString());
            const QList<TopProduct> top = owner.home->state().topProducts;
            // Two sales of one phone must make a single line with quantity 2. Two lines of 1 would
            // mean the handsets are counted as separate products.
            QVERIFY2(top.size() == 1 && top.first().name == name && top.first().quantity == 2,
                     qPrintable(QStringLiteral("the home's best sellers: %1 (%2 of \"%3\")")
                                    .arg(top.size())
                                    .arg(top.isEmpty() ? 0 : top.first().quantity)
                                    .arg(top.isEmpty() ? QString() : top.first().name)));
        } else if (story == QLatin1String("reply lost after the server stored the sale")) {
            stepThen([&] { addProduct(owner); });
            stepThen([&] {
                // Set before the sale, so that the first upload of a sale is the one that loses
                // its reply.
                owner.relay.loseReplies(QStringLiteral("/sales"), 1);
                note(QStringLiteral("owner's till will lose the reply to its next sale"));
                sell(owner, false);
            });
            // Makes sure the fault took place. Without it the story would also pass if the sale
            // had gone up without trouble.
            QCOMPARE(owner.relay.repliesLost(), 1);
        } else if (story == QLatin1String("process ended mid-upload")) {
            stepThen([&] { addProduct(owner); });
            // Not converged, so the sale is still queued when the child process starts and there
            // is an upload to interrupt.
            stepThen([&] { sell(owner, false); }, false);
            stepThen([&] { endMidUpload(owner, QStringLiteral("/sales")); });
        } else if (story == QLatin1String("change made while its upload was under way")) {
            QString id;
            stepThen([&] { addProduct(owner); });
            // Read once the product has been uploaded, so the path built from it below uses the id
            // the product goes by now.
            id = liveProducts(owner).constLast();
            // The owner changes the price, and changes it again while the first change is on
            // its way: the second one must reach the server too.
            stepThen(
                [&] {
                    const auto product = productOf(owner, id);
                    note(QStringLiteral("owner's till sets the price to %1").arg(product->sellingPrice + 100));
                    QVERIFY(owner.productEdits->updatePricing(*product, m_store, product->costPrice,
                                                              product->sellingPrice + 100, std::nullopt));
                    // Tested first because without a queued change the wait for the request below
                    // could only run out, which would say less about the cause.
                    const auto waiting =
                        owner.rows(QStringLiteral("SELECT entity_type, operation, status FROM sync_queue"));
                    QVERIFY2(!waiting.isEmpty(), "the price change queued nothing");
                    const QString path = QStringLiteral("/stores/%1/products/%2").arg(m_store, id);
                    // The delay holds the first change's request open long enough for the second
                    // price to be written meanwhile. The count of requests is taken before the
                    // pass starts, so a fast request is not missed.
                    m_backend->delay(path, 1500, 1);
                    const int before = m_backend->server().hits(path);
                    // As the screens ask for a pass: started, not waited for.
                    Guarded::startDetached(owner.worker->triggerSync(true));
                    const bool reached =
                        QTest::qWaitFor([&] { return m_backend->server().hits(path) > before; }, 20000);
                    QStringList seen;
                    for (const auto &r : m_backend->server().requests())
                        seen << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
                    QVERIFY2(reached, qPrintable(path + QStringLiteral(" not asked; asked: ") +
                                                 seen.mid(seen.size() - 8).join(u", ")));
                    // Read again to start from the first change: a price of 1000 became 1100 and
                    // is now set to 1200. The server must end with 1200, which checkProducts()
                    // compares after the step.
                    const auto shown = productOf(owner, id);
                    note(QStringLiteral("owner's till sets the price to %1 while that change uploads")
                             .arg(shown->sellingPrice + 100));
                    owner.productEdits->updatePricing(*shown, m_store, shown->costPrice, shown->sellingPrice + 100,
                                                      std::nullopt);
                    // The pass was started without being awaited, so the step waits for its end
                    // here; the second change then goes up with the passes of the convergence.
                    QTRY_VERIFY_WITH_TIMEOUT(!owner.worker->isRunning(), 30000);
                },
                true);
        } else if (story == QLatin1String("store created on a till uploads at once")) {
            owner.reopenWithTheApplicationsPasses();
            StoreModel created;
            stepThen(
                [&] {
                    note(QStringLiteral("owner's till creates the store \"Chez Awa Bis\""));
                    const auto made = awaitTask(owner.storeSource->createStore(
                        QStringLiteral("GROCERY"), QStringLiteral("Douala"), QStringLiteral("Chez Awa Bis")));
                    QVERIFY2(made.has_value(), "the server made no store");
                    created = *made;
                    // Kept in the till's list as well as sent to the running store list, so that a
                    // reopening would load both stores.
                    owner.storeList.append(created);
                    awaitTask(owner.stores->add(AddStore{created}));
                },
                false);
            // A product and its sale in the new store reach the server with the till's next passes,
            // nothing else done on it (no sign-in again, no window coming back to the front).
            stepThen(
                [&] {
                    NewProduct p;
                    p.id = freshId();
                    // The record belongs to the new store while the till's current store stays the
                    // first one. The worker has to upload for a store other than the one on the
                    // screen.
                    p.storeId = created.id;
                    p.storeName = created.name;
                    p.name = QStringLiteral("Rice 5kg");
                    p.costPerUnit = 4000;
                    p.sellingPrice = 4500;
                    p.quantity = 6;
                    note(QStringLiteral("owner's till adds \"Rice 5kg\" to the new store and sells 2"));
                    QCOMPARE(owner.productSave->save(p, m_timers->clock).outcome, ProductSave::Outcome::saved);
                    // Read back from the till after the save, so the cart is filled from the
                    // stored product and its stock of 6, of which 2 are sold.
                    const auto product = productOf(owner, p.id);
                    QVERIFY(product);
                    SaleCart cart;
                    cart.setProductQuantity(*product, p.name, 2, product->quantity);
                    CheckoutRequest request;
                    request.cart = cart;
                    request.storeId = created.id;
                    request.storeName = created.name;
                    request.salespersonId = owner.user.id;
                    request.recordedAt = m_timers->clock;
                    owner.checkout->record(request);
                },
                true);
            // The usual checks look at the day's first store only, so what reached the server for
            // the new one is counted here.
            BackendSync::SyncStore records(m_backend->server().db());
            QCOMPARE(records.all(QStringLiteral("product"), created.id).size(), 1);
            QCOMPARE(records.all(QStringLiteral("sale"), created.id).size(), 1);
        } else if (story == QLatin1String("job line names its handset, a service changed on two tills")) {
            stepThen([&] { addPhone(owner); });
            const auto unit = owner.row(QStringLiteral("SELECT id, product_id, imei FROM product_units LIMIT 1"));
            QVERIFY(unit);
            QString jobId;
            QString handsetLine;
            stepThen([&] {
                JobRepository jobs(owner.db);
                const JobModel job = jobs.createJob(m_store, QStringLiteral("Paul Ngono"), QStringLiteral("677000111"),
                                                    QStringLiteral("Unlock"));
                jobId = job.id;
                JobItemModel handset;
                handset.id = freshId();
                // Remembered so that the handset's line can be told from the labour line when the
                // job is read back on the other tills.
                handsetLine = handset.id;
                handset.itemType = QString::fromLatin1(JobItemModel::kProduct);
                handset.productId = unit->value(QStringLiteral("product_id")).toString();
                handset.itemName = QStringLiteral("Tecno Spark");
                handset.unitPrice = 90000;
                handset.totalPrice = 90000;
                // This ties the line to one particular handset and not just to the product; it is
                // the value that must arrive on each till.
                handset.unitId = unit->value(QStringLiteral("id")).toString();
                JobItemModel labour;
                labour.id = freshId();
                labour.itemName = QStringLiteral("Unlocking");
                labour.unitPrice = 5000;
                labour.totalPrice = 5000;
                note(QStringLiteral("owner's till opens a job with the handset IMEI %1 and labour")
                         .arg(unit->value(QStringLiteral("imei")).toString()));
                jobs.saveItems(job.id, m_store, {handset, labour});
            });
            // Every till knows the job's handset.
            for (auto &d : m_devices) {
                // A repository is made for the moment over each till's database, so the job is
                // read as that till stores it after the pull.
                const std::optional<JobModel> there = JobRepository(d->db).getJob(jobId);
                QVERIFY2(there && there->items.size() == 2, qPrintable(d->name + QStringLiteral(": the job's lines")));
                for (const JobItemModel &line : there->items)
                    QVERIFY2(line.id != handsetLine || line.unitId == unit->value(QStringLiteral("id")).toString(),
                             qPrintable(d->name + QStringLiteral(": the job's handset line names no handset")));
            }
            // A service changed on the back office while its upload cannot go yet: the
            // owner's change arrives by a pull and leaves the back office's as it is; then the
            // back office's goes and every till ends with it.
            QString serviceId;
            stepThen([&] {
                note(QStringLiteral("owner's till adds the service \"Screen repair\" at 2500"));
                const auto made =
                    ServiceRepository(owner.api, owner.db)
                        .createService(m_store, {{QStringLiteral("name"), QStringLiteral("Screen repair")},
                                                 {QStringLiteral("price"), 2500}});
                QVERIFY(made);
                serviceId = made->id;
            });
            // Changes of services go up as the whole service, to the store's list.
            const QString servicePath = QStringLiteral("/stores/%1/services").arg(m_store);
            stepThen(
                [&] {
                    note(QStringLiteral("owner's till sets it to 4000; back office sets it to 3000, whose "
                                        "upload cannot go yet"));
                    QVERIFY(ServiceRepository(owner.api, owner.db)
                                .updateService(m_store, serviceId, {{QStringLiteral("price"), 4000}}));
                    // The owner's price must be on the server before the back office pulls, or the
                    // pull would bring nothing that could overwrite the waiting change.
                    owner.drain();
                    BackendFault busy;
                    // Only POST requests to the list of services are refused, so the back office
                    // can still pull while its own change has to wait.
                    busy.status = 503;
                    busy.body = R"({"success":false,"message":"busy"})";
                    m_backend->server().setFault(servicePath, busy, "POST");
                    QVERIFY(ServiceRepository(office().api, office().db)
                                .updateService(m_store, serviceId, {{QStringLiteral("price"), 3000}}));
                    office().drain();
                    // Confirms that the change really is waiting. Had it gone up, the pull that
                    // follows would bring back 3000 by itself and prove nothing.
                    QVERIFY2(office().queued() > 0, "the back office's change went up despite the server's refusal");
                    note(QStringLiteral("back office pulls the store"));
                    office().pullStore();
                    // The server holds 4000 at this moment and the till still shows 3000: a pull
                    // must not overwrite a record whose own change has yet to go up.
                    QCOMPARE(localServices(*office().db).getById(serviceId)->price, 3000);
                    m_backend->server().clearFault(servicePath, "POST");
                },
                false);
            // The step itself changes nothing; it is here for the convergence that follows, which
            // sends the 3000 and has the other tills pull it.
            stepThen([&] { note(QStringLiteral("the server takes changes again")); });
            for (auto &d : m_devices)
                QCOMPARE(localServices(*d->db).getById(serviceId)->price, 3000);
        } else {
            // A name in the table without a branch fails here rather than passing as a day in
            // which nothing happened.
            QFAIL(qPrintable(QStringLiteral("no story named ") + story));
        }
    }
};

KIVO_TEST_MAIN(TestShopDay)
#include "tst_shop_day.moc"
