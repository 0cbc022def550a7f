#include "account_store.h"
#include "app/app_services.h"
#include "app/di/injection.h"
#include "app/fatal_startup_screen.h"
#include "app/kivo_app.h"
#include "app/root_providers.h"
#include "app/routes/permission_watch.h"
#include "app/screens/app_screens.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/maintenance/maintenance_screen.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/sync_test_support.h"
#include "core/sync/user_stores.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_gate.h"
#include "core/update/app_update_service.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/friendly_error.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/product_edits.h"
#include "features/catalogue/presentation/screens/inventory_screen.h"
#include "features/catalogue/presentation/screens/product_detail_screen.h"
#include "features/catalogue/presentation/widgets/product_detail_sheets.h"
#include "features/catalogue/presentation/widgets/product_list_view.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/dashboard/data/store_repository.h"
#include "features/dashboard/presentation/screens/salesperson_dashboard_screen.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "features/sales/presentation/pos_catalogue_model.h"
#include "features/sales/presentation/screens/pos_screen.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/settings/data/receipt_template_repository.h"
#include "l10n/app_localizations.h"
#include "routes/notification_routes.h"
#include "support/backend_fixture.h"
#include "support/home_routes.h"
#include "support/memory_storage.h"
#include "support/route_table.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "sync_store.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// The start-up's maintenance and update services, as the app registers them.
void registerStartServices(ServiceLocator &locator)
{
    locator.registerLazySingleton<MaintenanceCubit>(
        [](ServiceLocator &) { return std::make_shared<MaintenanceCubit>(); });
    locator.registerLazySingleton<AppUpdateService>(
        [](ServiceLocator &) { return std::make_shared<AppUpdateService>(); });
    locator.registerLazySingleton<AppUpdateCubit>(
        [](ServiceLocator &l) { return std::make_shared<AppUpdateCubit>(l.get<AppUpdateService>()); });
}

// A root over the local backend with the session in memory.
struct RootEnv {
    TempBoxes boxes;
    BackendFixture backend;
    ServiceLocator locator;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    BackendFixture::Session session;

    explicit RootEnv(bool signedIn = false)
    {
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        qputenv("KIVO_API_BASE_URL", backend.baseUrl().toUtf8());
        if (signedIn) {
            session = backend.createSession();
            storage->values.insert(SecureStorageService::accessTokenKey, session.accessToken);
            storage->values.insert(SecureStorageService::refreshTokenKey, session.refreshToken);
            storage->values.insert(
                SecureStorageService::userDataKey,
                QString::fromUtf8(QJsonDocument(QJsonObject{{"id", session.userId}, {"role", "owner"}})
                                      .toJson(QJsonDocument::Compact)));
        }
        const QString base = backend.baseUrl();
        locator.registerInstance<SecureStorageService>(storage);
        locator.registerLazySingleton<ApiClient>(
            [base](ServiceLocator &l) { return std::make_shared<ApiClient>(l.get<SecureStorageService>(), base); });
        registerStartServices(locator);
        locator.registerLazySingleton<AuthRepositoryImpl>(
            [](ServiceLocator &l) { return std::make_shared<AuthRepositoryImpl>(l.get<ApiClient>()); });
        locator.registerLazySingleton<StoreRepository>(
            [](ServiceLocator &l) { return std::make_shared<StoreRepository>(l.get<ApiClient>()); });
        locator.registerLazySingleton<StoreBloc>([](ServiceLocator &l) {
            return std::make_shared<StoreBloc>(l.get<StoreRepository>(), l.get<SecureStorageService>());
        });
        locator.registerLazySingleton<AppStartCubit>([](ServiceLocator &l) {
            return std::make_shared<AppStartCubit>(l.get<SecureStorageService>(), l.get<AuthRepositoryImpl>(),
                                                   l.get<StoreBloc>(), l.get<StoreRepository>());
        });
        locator.registerLazySingleton<NotificationCubit>(
            [](ServiceLocator &l) { return std::make_shared<NotificationCubit>(l.get<ApiClient>()); });
        // What the sale screens take, over the database a test registers.
        locator.registerLazySingleton<InventoryRepository>(
            [](ServiceLocator &l) { return std::make_shared<InventoryRepository>(l.get<ApiClient>()); });
        locator.registerLazySingleton<DevicePassportRepository>(
            [](ServiceLocator &l) { return std::make_shared<DevicePassportRepository>(l.get<AppDatabase>()); });
        locator.registerLazySingleton<ProductUnitRepository>([](ServiceLocator &l) {
            return std::make_shared<ProductUnitRepository>(l.get<AppDatabase>(), l.get<DevicePassportRepository>());
        });
        locator.registerLazySingleton<ServiceRepository>([](ServiceLocator &l) {
            return std::make_shared<ServiceRepository>(l.get<ApiClient>(), l.get<AppDatabase>());
        });
        locator.registerLazySingleton<ReceiptTemplateRepository>(
            [](ServiceLocator &l) { return std::make_shared<ReceiptTemplateRepository>(l.get<AppDatabase>()); });
    }
    ~RootEnv()
    {
        // Requests the window started on its own (profile refresh, unread count) end while
        // their client and the backend still exist.
        kivoDrainRequests();
        qunsetenv("KIVO_API_BASE_URL");
    }

    int hits(const QString &path) { return backend.server().hits(path); }
};

std::optional<QString> openEverything(const QString &)
{
    return std::nullopt;
}

KivoApp::Options openAt(const QString &location, bool guarded = false)
{
    KivoApp::Options o;
    o.initialLocation = location;
    if (!guarded)
        o.redirect = &openEverything;
    return o;
}

// A second computer of the shop: its own database file, signed in to the same account and
// store as `first` (a SyncEnv, the first computer, which uploads through its sync worker),
// with the root window of the application open over both.
struct SecondTill {
    QTemporaryDir dir;
    ServiceLocator locator;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<InitialSyncService> sync;
    std::shared_ptr<StoreBloc> stores;
    std::unique_ptr<RootProviders> providers;
    std::unique_ptr<KivoApp> window;
    QString storeId;

    SecondTill(SyncEnv &first, std::chrono::seconds throttle)
    {
        storeId = first.storeId();
        storage->values = first.storage->values;
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        auto api = std::make_shared<ApiClient>(storage, first.backend->baseUrl());
        const QString store = storeId;
        api->setCurrentStoreSource([store] { return store; });
        locator.registerInstance<SecureStorageService>(storage);
        locator.registerInstance<ApiClient>(api);
        locator.registerInstance<AppDatabase>(db);
        sync = std::make_shared<InitialSyncService>(api, db, throttle);
        locator.registerInstance<InitialSyncService>(sync);
        registerStartServices(locator);
        stores = std::make_shared<StoreBloc>(std::make_shared<StoreRepository>(api), storage);
        locator.registerInstance<StoreBloc>(stores);
        providers = std::make_unique<RootProviders>(locator);
        window = std::make_unique<KivoApp>(*providers, openAt(QStringLiteral("/welcome")));
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the second till's window did not become active");
        // The store list as the sign-in hands it over.
        StoreModel current;
        current.id = storeId;
        current.name = QStringLiteral("Test store");
        current.role = QStringLiteral("owner");
        awaitTask(stores->add(LoadStores{{current}}));
    }
    ~SecondTill()
    {
        window.reset();
        kivoDrainRequests();
    }

    std::optional<LocalProduct> product(const QString &id)
    {
        for (const LocalProduct &p : localProducts(*db).all())
            if (p.id == id || p.remoteId == id)
                return p;
        return std::nullopt;
    }
};

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The owner's device and a salesperson's till against one kivo-backend. The owner changes the
// salesperson's flags as the team page does (EmployeeRepository::updateEmployee); the till is
// the application's root window over its own database file, signed in as the salesperson,
// with every screen as the application builds it. The store sells "Savon 200g" (12 in stock).
struct StaffTills {
    TempBoxes boxes;
    BackendFixture backend;
    QTemporaryDir dir;
    QString storeId;
    QString sellerId;
    std::shared_ptr<EmployeeRepository> team;
    ServiceLocator locator;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<InitialSyncService> sync;
    std::shared_ptr<StoreBloc> stores;
    std::unique_ptr<RootProviders> providers;
    std::unique_ptr<KivoApp> window;

    StaffTills(bool mayManageStock, std::chrono::seconds throttle)
    {
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        const auto owner = backend.seedOwner(QStringLiteral("+237650001122"), QStringLiteral("4826"),
                                             {QStringLiteral("Chez Awa")}, QStringLiteral("Awa Mbarga"));
        storeId = owner.storeIds.first();
        sellerId = backend.seedSalesperson(storeId, QStringLiteral("brice@chezawa.cm"), QStringLiteral("7391"),
                                           QJsonObject{{StorePermission::canManageInventory, mayManageStock}});
        BackendSync::SyncStore(backend.server().db())
            .putWithId(QStringLiteral("product"), storeId, QStringLiteral("P1"),
                       QJsonObject{{"customName", "Savon 200g"}, {"costPrice", 300}, {"sellingPrice", 500}}, 12);

        // The owner's device, as far as the team page goes.
        auto ownerStorage = std::make_shared<MemoryStorage>();
        const auto ownerTokens = backend.server().db().issueTokens(owner.userId);
        ownerStorage->values.insert(SecureStorageService::accessTokenKey, ownerTokens.accessToken);
        ownerStorage->values.insert(SecureStorageService::refreshTokenKey, ownerTokens.refreshToken);
        auto ownerApi = std::make_shared<ApiClient>(ownerStorage, backend.baseUrl());
        ownerApi->setCurrentStoreSource([store = storeId] { return store; });
        team = std::make_shared<EmployeeRepository>(
            ownerApi, std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("owner.sqlite"))));

        // The salesperson's till, signed in.
        const auto tokens = backend.server().db().issueTokens(sellerId);
        storage->values.insert(SecureStorageService::accessTokenKey, tokens.accessToken);
        storage->values.insert(SecureStorageService::refreshTokenKey, tokens.refreshToken);
        storage->values.insert(
            SecureStorageService::userDataKey,
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{"id", sellerId}, {"role", "salesperson"}, {"fullName", "Brice"}})
                    .toJson(QJsonDocument::Compact)));
        storage->values.insert(SecureStorageService::currentStoreIdKey, storeId);
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        auto api = std::make_shared<ApiClient>(storage, backend.baseUrl());
        locator.registerInstance<SecureStorageService>(storage);
        locator.registerInstance<ApiClient>(api);
        locator.registerInstance<AppDatabase>(db);
        sync = std::make_shared<InitialSyncService>(api, db, throttle);
        locator.registerInstance<InitialSyncService>(sync);
        registerStartServices(locator);
        auto storeSource = std::make_shared<StoreRepository>(api, [db = db] { return db; });
        locator.registerInstance<StoreRepository>(storeSource);
        stores = std::make_shared<StoreBloc>(storeSource, storage, [db = db] { return db; });
        // The till's one store names itself in every request, as the window's session will.
        api->setCurrentStoreSource([store = storeId] { return store; });
        locator.registerInstance<StoreBloc>(stores);
        auto auth = std::make_shared<AuthRepositoryImpl>(api);
        locator.registerInstance<AuthRepositoryImpl>(auth);
        auto start = std::make_shared<AppStartCubit>(storage, auth, stores, storeSource);
        locator.registerInstance<AppStartCubit>(start);
        auto passports = std::make_shared<DevicePassportRepository>(db);
        locator.registerInstance<DevicePassportRepository>(passports);
        locator.registerInstance<ProductUnitRepository>(std::make_shared<ProductUnitRepository>(db, passports));
        locator.registerInstance<InventoryRepository>(std::make_shared<InventoryRepository>(api));
        locator.registerInstance<ServiceRepository>(std::make_shared<ServiceRepository>(api, db));
        locator.registerInstance<ReceiptTemplateRepository>(std::make_shared<ReceiptTemplateRepository>(db));
        locator.registerInstance<ProductAttributesRepository>(std::make_shared<ProductAttributesRepository>(*db));
        locator.registerInstance<CategoryTemplateRepository>(std::make_shared<CategoryTemplateRepository>(*db));
        // The sign-in's store list, with the member's flags, and its decision.
        awaitTask(stores->add(FetchStores{}));
        start->markAuthenticated();

        providers = std::make_unique<RootProviders>(locator);
        KivoApp::Options options;
        options.initialLocation = QStringLiteral("/salesperson");
        options.routes = appRoutes(appScreens(*providers));
        window = std::make_unique<KivoApp>(*providers, options);
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the till's window did not become active");
    }
    ~StaffTills()
    {
        window.reset();
        kivoDrainRequests();
    }

    AppRouter *router() const { return window->router(); }
    template <class T> T *shown() const
    {
        T *s = qobject_cast<T *>(router()->currentScreen());
        return s && s->isVisible() ? s : nullptr;
    }
    bool mayManageStock() const { return providers->session().hasPermission(StorePermission::canManageInventory); }

    // The owner's team page gives or takes the right to manage the stock.
    bool setMayManageStock(bool allowed)
    {
        const auto result = awaitTask(team->updateEmployee(
            storeId, sellerId,
            QJsonObject{{QStringLiteral("settings"), QJsonObject{{StorePermission::canManageInventory, allowed}}}}));
        return result.has_value();
    }

    // The salesperson's More menu, shown.
    SalespersonMorePage *moreMenu()
    {
        auto *home = shown<SalespersonDashboardScreen>();
        if (!home)
            return nullptr;
        if (home->selectedTab() != SalespersonDashboardScreen::moreTab)
            QTest::mouseClick(home->rail()->destination(SalespersonDashboardScreen::moreTab), Qt::LeftButton);
        return home->selectedTab() == SalespersonDashboardScreen::moreTab ? home->morePage() : nullptr;
    }

    std::optional<qint64> quantityOfSoap()
    {
        const auto row = RawSql(*db).selectOne(
            QStringLiteral("SELECT quantity FROM local_products WHERE custom_name = 'Savon 200g' AND store_id = ?"),
            {storeId});
        return row ? std::optional<qint64>(row->value(QStringLiteral("quantity")).toLongLong()) : std::nullopt;
    }
    int queued(const QString &entityType)
    {
        return RawSql(*db)
            .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_queue WHERE entity_type = ?"), {entityType})
            ->value(QStringLiteral("n"))
            .toInt();
    }

    // How the till learns of a change: the refresh key, the window coming back to the front
    // once the last pull is old enough, or the store's own refresh on its timer.
    void refreshBy(const QString &trigger)
    {
        if (trigger == QLatin1String("refresh key")) {
            QTest::keyClick(window.get(), Qt::Key_F5);
        } else if (trigger == QLatin1String("window activated")) {
            sync->setClock([] { return QDateTime::currentDateTime().addSecs(301); });
            QWidget other;
            other.show();
            other.activateWindow();
            if (!QTest::qWaitForWindowActive(&other))
                qWarning("the other window did not become active");
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window.get()))
                qWarning("the till's window did not become active again");
        }
    }
};

// Calls `polished` with each child of `parent` once it is polished (shown with its content).
class ChildWatch : public QObject {
public:
    ChildWatch(QObject *parent, std::function<void(QObject *)> polished) : m_polished(std::move(polished))
    {
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildPolished)
            m_polished(static_cast<QChildEvent *>(event)->child());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QObject *)> m_polished;
};

} // namespace

class TestRoot : public QObject {
    Q_OBJECT
private slots:
    void init() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }
    void cleanup()
    {
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        AppLocalizations::provide(qApp, AppLocalizations::english());
        AppTheme::setCurrentBrightness(KivoBrightness::light);
    }

    // A control that draws in the application's font (a tab bar) shows the theme's face from the
    // first window on, as the labels do, not the desktop's default face. First of the tests: nothing
    // has set the application's font before it.
    void theWindowSpeaksInTheThemesFontFromTheStart()
    {
        RootEnv env;
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/welcome")));
        QCOMPARE(AppTheme::currentBrightness(), KivoBrightness::light);
        auto *tabs = new QTabBar(&root);
        AppStyle::mark(tabs, AppStyle::Look::underlineTabs);
        tabs->addTab(QStringLiteral("Low Stock"));
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const QString family = AppTheme::of(nullptr).textFamily;
        QCOMPARE(QApplication::font().family(), family);
        QCOMPARE(QFontInfo(tabs->font()).family(), family);
    }

    // ---- registrations ----------------------------------------------------------------

    void registrationsAreLazyAndShared()
    {
        ServiceLocator locator;
        initDependencies(locator);
        QVERIFY(!locator.getIfBuilt<AppDatabase>());
        auto units = locator.get<ProductUnitRepository>();
        QVERIFY(units);
        // Asking for the unit repository built the database and the passports on the way.
        QVERIFY(locator.getIfBuilt<AppDatabase>());
        QVERIFY(locator.getIfBuilt<DevicePassportRepository>());
        QCOMPARE(locator.get<AppDatabase>().get(), locator.get<AppDatabase>().get());
        QCOMPARE(locator.get<ApiClient>().get(), locator.get<ApiClient>().get());
        QCOMPARE(locator.get<SecureStorageService>().get(), locator.get<SecureStorageService>().get());
        QCOMPARE(locator.get<StoreBloc>().get(), locator.get<StoreBloc>().get());
        QCOMPARE(locator.get<AppStartCubit>().get(), locator.get<AppStartCubit>().get());
        QCOMPARE(locator.get<NotificationCubit>().get(), locator.get<NotificationCubit>().get());
        QVERIFY(locator.get<NotificationCubit>()->state().isInitial());
        QVERIFY(locator.get<AppStartCubit>()->state().isLoading());
        // The service catalogue and the jobs store, one each.
        QCOMPARE(locator.get<ServiceRepository>().get(), locator.get<ServiceRepository>().get());
        QCOMPARE(locator.get<JobRepository>().get(), locator.get<JobRepository>().get());
        // The session holder is made at the root, not by the locator.
        QVERIFY(!locator.isRegistered<AuthBloc>());
        // Nothing was opened just by building the database object.
        QVERIFY(!locator.get<AppDatabase>()->isOpen());
    }

    void secondRegistrationFailsOnTheFirstType()
    {
        ServiceLocator locator;
        initDependencies(locator);
        QVERIFY_THROWS_EXCEPTION(ServiceLocator::Error, initDependencies(locator));
    }

    // The registered REST client puts the registered maintenance holder on when the backend
    // announces maintenance.
    void restClientAnnouncesMaintenanceToTheRegisteredHolder()
    {
        TempBoxes boxes;
        BackendFixture backend;
        qputenv("KIVO_API_BASE_URL", backend.baseUrl().toUtf8());
        ServiceLocator locator;
        initDependencies(locator);
        backend.failWith(QStringLiteral("/auth/login"), 503, R"({"error":{"code":"MAINTENANCE_MODE"}})");
        QVERIFY_THROWS_EXCEPTION(ApiRequestError,
                                 awaitTask(locator.get<ApiClient>()->client().post("/auth/login", QJsonObject{})));
        QVERIFY(locator.get<MaintenanceCubit>()->inMaintenance());
        qunsetenv("KIVO_API_BASE_URL");
    }

    // Start-up sets the sync worker up with the locator's database, REST client and secure
    // storage, once.
    void syncWorkerIsSetUpFromTheServiceLocator()
    {
        SyncEnv env(false);
        ServiceLocator locator;
        locator.registerInstance<AppDatabase>(env.db);
        locator.registerInstance<ApiClient>(env.api);
        locator.registerInstance<SecureStorageService>(std::static_pointer_cast<SecureStorageService>(env.storage));
        locator.registerInstance<UserStores>(std::static_pointer_cast<UserStores>(env.stores));
        initializeSyncWorker(*env.worker, locator);
        initializeSyncWorker(*env.worker, locator); // a second call does nothing
        locator.reset();
        QVERIFY(env.worker->isInitialized());
        QCOMPARE(&env.worker->database(), env.db.get());
        env.recordSale(QUuid::createUuid().toString(QUuid::WithoutBraces), {}, false);
        env.pass();
        QCOMPARE(env.queueSize(), 0);
    }

    void themeAndLanguageLoadTheirSavedValues()
    {
        TempBoxes boxes;
        BoxStore::open(QStringLiteral("settings")).put(QStringLiteral("locale"), QStringLiteral("fr"));
        BoxStore::box(QStringLiteral("settings"))->put(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        ServiceLocator locator;
        initDependencies(locator);
        RootProviders providers(locator);
        QTRY_COMPARE(providers.locale().state().languageCode, QStringLiteral("fr"));
        QTRY_COMPARE(providers.theme().state(), ThemeMode::Dark);
    }

    // ---- the session ----------------------------------------------------------------------

    void theSessionFollowsTheStoreAndTheSignedInMember_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("namesEmployee");
        QTest::newRow("owner") << QStringLiteral("owner") << false;
        QTest::newRow("salesperson") << QStringLiteral("salesperson") << true;
    }

    // A session stored on this computer names its member as soon as the window's session is
    // made, though no screen has asked for the sign-in state: after a restart, the first sale
    // at the counter names its seller.
    void aRestoredSessionNamesItsMemberFromTheStart()
    {
        RootEnv env(true);
        env.storage->values.insert(SecureStorageService::userDataKey,
                                   QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "member-4"},
                                                                               {"role", "salesperson"},
                                                                               {"fullName", "Awa Ndiaye"},
                                                                               {"phone", "+237 690 12 34 56"}})
                                                         .toJson(QJsonDocument::Compact)));
        RootProviders providers(env.locator);
        const Session &session = providers.session();
        QTRY_COMPARE(session.userId(), std::optional<QString>(QStringLiteral("member-4")));
        QCOMPARE(session.employeeId(), std::optional<QString>(QStringLiteral("member-4")));
        // The job screens name the member who did the work.
        QCOMPARE(session.userName(), std::optional<QString>(QStringLiteral("Awa Ndiaye")));
        // The documents of an owner without a store phone print the member's own.
        QCOMPARE(session.userPhone(), std::optional<QString>(QStringLiteral("+237 690 12 34 56")));
        QCOMPARE(session.userRole(), std::optional<QString>(QStringLiteral("salesperson")));

        // In a store that makes the member its owner, the session's role is the store's; the
        // sign-in's own role stays.
        StoreModel own;
        own.id = QStringLiteral("store-own");
        own.role = QStringLiteral("owner");
        awaitTask(providers.store().add(LoadStores{{own}}));
        QTRY_COMPARE(session.storeId(), std::optional<QString>(QStringLiteral("store-own")));
        QCOMPARE(session.role(), std::optional<QString>(QStringLiteral("owner")));
        QCOMPARE(session.userRole(), std::optional<QString>(QStringLiteral("salesperson")));
    }

    // The stock movements a restock writes name the salesperson signed in on this computer, as
    // the application composes it: after her sign-in, after the owner takes the computer back
    // (his movements name nobody), and after a restart over what the keyring stored. An
    // account deletion the server refuses leaves her signed in, and named.
    void theStockLedgerNamesTheSignedInSalesperson()
    {
        TempBoxes boxes;
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        BackendFixture backend;
        qputenv("KIVO_API_BASE_URL", backend.baseUrl().toUtf8());
        const auto unsetUrl = qScopeGuard([] { qunsetenv("KIVO_API_BASE_URL"); });
        const QString ownerPhone = QStringLiteral("+237650004411");
        const auto owner =
            backend.seedOwner(ownerPhone, QStringLiteral("4826"), {QStringLiteral("Chez Awa")}, QStringLiteral("Awa"));
        const QString storeId = owner.storeIds.first();
        const QString email = QStringLiteral("brice@chezawa.cm");
        const QString sellerId = backend.seedSalesperson(storeId, email, QStringLiteral("7391"));
        const QString productId = QStringLiteral("actor-") + uuid();

        // The actor of the movement a restock of the product writes now ("" for nobody).
        const auto restockActor = [&](ServiceLocator &locator) -> std::optional<QString> {
            const std::shared_ptr<AppDatabase> db = locator.get<AppDatabase>();
            if (!db->stockLedger().getProduct(productId)) {
                LocalProductsCompanion product;
                product.id = productId;
                product.storeId = storeId;
                product.customName = std::optional<QString>(QStringLiteral("Savon ") + productId);
                product.costPrice = 300;
                product.sellingPrice = 500;
                product.quantity = 2;
                db->stockLedger().insertProduct(product);
            }
            const auto stored = db->stockLedger().getProduct(productId);
            ProductModel shown;
            shown.id = stored->id;
            shown.storeId = stored->storeId;
            shown.customName = stored->customName;
            shown.costPrice = stored->costPrice;
            shown.sellingPrice = stored->sellingPrice;
            shown.quantity = stored->quantity;
            ProductEdits edits(ProductEdits::Dependencies{db, {}});
            const auto result = edits.restock(shown, storeId, 1, 0, false, QString());
            if (result.outcome != ProductEdits::RestockOutcome::saved)
                return std::nullopt;
            const auto row =
                RawSql(*db).selectOne(QStringLiteral("SELECT created_by FROM stock_movements WHERE id = ?"),
                                      {QStringLiteral("restock_") + result.stockId});
            return row ? std::optional<QString>(row->value(QStringLiteral("created_by")).toString()) : std::nullopt;
        };
        const auto signedIn = [](RootProviders &providers) { return providers.auth().state().is<AuthAuthenticated>(); };
        const auto signOut = [&](RootProviders &providers) {
            awaitTask(providers.auth().add(AuthLogoutEvent{}));
            QVERIFY(providers.auth().state().is<AuthUnauthenticated>());
        };
        const auto ownerSignsIn = [&](RootProviders &providers) {
            awaitTask(providers.auth().add(AuthLoginRequestEvent{ownerPhone}));
            awaitTask(providers.auth().add(AuthLoginEvent{ownerPhone, QStringLiteral("4826")}));
            QVERIFY(signedIn(providers));
        };
        const auto salespersonSignsIn = [&](RootProviders &providers) {
            awaitTask(providers.auth().add(AuthSalespersonLookupEvent{email}));
            awaitTask(providers.auth().add(AuthSalespersonLoginEvent{email, QStringLiteral("7391")}));
            QVERIFY(signedIn(providers));
        };

        {
            ServiceLocator locator;
            initDependencies(locator);
            RootProviders providers(locator);
            QTRY_VERIFY(providers.session().memberKnown());

            ownerSignsIn(providers);
            QCOMPARE(restockActor(locator), std::optional<QString>(QString()));
            signOut(providers);

            // The owner hands the computer to the salesperson.
            salespersonSignsIn(providers);
            QCOMPARE(restockActor(locator), std::optional<QString>(sellerId));
            // A deletion the server refuses (wrong PIN) leaves her signed in.
            awaitTask(providers.auth().add(AuthDeleteAccountEvent{QStringLiteral("0000")}));
            QVERIFY(providers.auth().state().is<AuthError>());
            QCOMPARE(restockActor(locator), std::optional<QString>(sellerId));
            signOut(providers);
            QCOMPARE(restockActor(locator), std::optional<QString>(QString()));

            // And takes it back.
            ownerSignsIn(providers);
            QCOMPARE(restockActor(locator), std::optional<QString>(QString()));
            signOut(providers);

            salespersonSignsIn(providers);
            kivoDrainRequests();
        }

        // A restart: the keyring holds her sign-in; the first restock already names her.
        ServiceLocator locator;
        initDependencies(locator);
        RootProviders providers(locator);
        // The window makes the session as it opens.
        const Session &session = providers.session();
        QTRY_VERIFY(session.memberKnown());
        QVERIFY(signedIn(providers));
        QCOMPARE(session.employeeId(), std::optional<QString>(sellerId));
        QCOMPARE(restockActor(locator), std::optional<QString>(sellerId));
        signOut(providers);
        kivoDrainRequests();
    }

    void aRestartNamesTheStoredSalespersonInTheStockLedger_data()
    {
        QTest::addColumn<QString>("userData");
        QTest::addColumn<QString>("actor"); // empty: nobody
        QTest::newRow("salesperson") << R"({"id":"e-7","role":"salesperson"})"
                                     << "e-7";
        QTest::newRow("owner") << R"({"id":"o-1","role":"owner"})"
                               << "";
        QTest::newRow("salesperson without id") << R"({"role":"salesperson"})"
                                                << "";
        QTest::newRow("garbled") << "{oops"
                                 << "";
    }

    // After a restart the sign-in stored on this computer names its salesperson to the
    // database before anyone moves stock.
    void aRestartNamesTheStoredSalespersonInTheStockLedger()
    {
        QFETCH(QString, userData);
        QFETCH(QString, actor);
        RootEnv env(true);
        env.storage->values.insert(SecureStorageService::userDataKey, userData);
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        env.locator.registerInstance<AppDatabase>(db);
        RootProviders providers(env.locator);
        QTRY_VERIFY(providers.session().memberKnown());
        QVERIFY(providers.auth().state().is<AuthAuthenticated>());
        QCOMPARE(db->stockLedgerActorId(), actor.isEmpty() ? std::nullopt : std::optional<QString>(actor));
    }

    // The screens read the current store, the member and the currency from the session, which
    // the root keeps equal to the store and sign-in holders.
    void theSessionFollowsTheStoreAndTheSignedInMember()
    {
        QFETCH(QString, role);
        QFETCH(bool, namesEmployee);
        RootEnv env(true);
        env.storage->values.insert(
            SecureStorageService::userDataKey,
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{"id", "member-9"}, {"role", role}}).toJson(QJsonDocument::Compact)));
        RootProviders providers(env.locator);
        const Session &session = providers.session();
        QCOMPARE(session.storeId(), std::nullopt);
        QCOMPARE(session.currency().code, QStringLiteral("XAF"));
        QSignalSpy changed(&session, &Session::changed);

        providers.auth();
        QTRY_COMPARE(session.userId(), std::optional<QString>(QStringLiteral("member-9")));
        QCOMPARE(session.employeeId(),
                 namesEmployee ? std::optional<QString>(QStringLiteral("member-9")) : std::nullopt);
        QCOMPARE(session.role(), std::optional<QString>(role));
        // A sign-in that gives no name or phone names none.
        QCOMPARE(session.userName(), std::nullopt);
        QCOMPARE(session.userPhone(), std::nullopt);

        StoreModel lake;
        lake.id = QStringLiteral("store-lake");
        lake.currency = QStringLiteral("EUR");
        lake.role = role;
        lake.employeeSettings = QJsonObject{{StorePermission::canRecordCredit, true}};
        StoreModel market = lake;
        market.id = QStringLiteral("store-market");
        market.currency = QStringLiteral("NGN");
        market.employeeSettings = QJsonObject{};
        awaitTask(providers.store().add(LoadStores{{lake, market}}));
        QCOMPARE(session.storeId(), std::optional<QString>(QStringLiteral("store-lake")));
        QCOMPARE(session.currency().code, QStringLiteral("EUR"));
        QCOMPARE(KivoCurrency::current().code, QStringLiteral("EUR"));
        QVERIFY(session.hasPermission(StorePermission::canRecordCredit));

        const int before = changed.size();
        awaitTask(providers.store().add(SwitchStore{QStringLiteral("store-market")}));
        QTRY_COMPARE(session.storeId(), std::optional<QString>(QStringLiteral("store-market")));
        QVERIFY(changed.size() > before);
        QCOMPARE(session.currency().code, QStringLiteral("NGN"));
        // The owner may everything; a salesperson only what the store grants.
        QCOMPARE(session.hasPermission(StorePermission::canRecordCredit), !namesEmployee);

        // Signed out: no store, no member.
        providers.store().reset();
        QCOMPARE(session.storeId(), std::nullopt);
        QCOMPARE(session.currency().code, QStringLiteral("XAF"));
    }

    // The application holds one session: the root's is the locator's, and what app gives below
    // it follows a switch of store at once: the currency amounts are written in, the store the
    // REST client names to the server ("X-Store-Id"), and the stores and current store whose
    // queued rows the sync worker and the upload counts take.
    void whatAppGivesBelowItFollowsTheSession()
    {
        TempBoxes boxes;
        BackendFixture backend;
        qputenv("KIVO_API_BASE_URL", backend.baseUrl().toUtf8());
        ServiceLocator locator;
        initDependencies(locator);
        RootProviders providers(locator);
        const Session &session = providers.session();
        QCOMPARE(&session, locator.get<Session>().get());
        const std::shared_ptr<UserStores> uploads = locator.get<UserStores>();
        QCOMPARE(uploads->storeIds(), std::nullopt);
        // The store the REST client names on its next request.
        const auto namedStore = [&] {
            try {
                awaitTask(locator.get<ApiClient>()->client().post("/auth/login", QJsonObject{}));
            } catch (const std::exception &) {
            }
            return QString::fromUtf8(backend.server().requests().last().header("X-Store-Id"));
        };
        QCOMPARE(namedStore(), QString());

        StoreModel lake;
        lake.id = QStringLiteral("store-lake");
        lake.currency = QStringLiteral("EUR");
        lake.role = QStringLiteral("owner");
        StoreModel market = lake;
        market.id = QStringLiteral("store-market");
        market.currency = QStringLiteral("NGN");
        awaitTask(providers.store().add(LoadStores{{lake, market}}));
        QCOMPARE(session.storeIds(), (QSet<QString>{lake.id, market.id}));
        QCOMPARE(uploads->storeIds(), (QSet<QString>{lake.id, market.id}));
        QVERIFY(session.storeId());
        const StoreModel first = *session.storeId() == lake.id ? lake : market;
        const StoreModel other = first.id == lake.id ? market : lake;
        QCOMPARE(namedStore(), first.id);
        QCOMPARE(KivoCurrency::current().code, first.currency);

        for (const StoreModel &to : {other, first}) {
            awaitTask(providers.store().add(SwitchStore{to.id}));
            QTRY_COMPARE(session.storeId(), std::optional<QString>(to.id));
            QCOMPARE(KivoCurrency::current().code, to.currency);
            QCOMPARE(uploads->currentStoreId(), std::optional<QString>(to.id));
            QCOMPARE(namedStore(), to.id);
        }

        // Signed out: no store is named, no list is known.
        providers.store().reset();
        QCOMPARE(uploads->storeIds(), std::nullopt);
        QCOMPARE(namedStore(), QString());
        qunsetenv("KIVO_API_BASE_URL");
    }

    // ---- the window ---------------------------------------------------------------------

    void opensItsFirstLocationUnderTheGuard()
    {
        RootEnv env;
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/welcome"), true));
        QCOMPARE(root.router()->location(), QStringLiteral("/welcome"));
        QVERIFY(qobject_cast<AppUpdateGate *>(root.currentPage()));
        QCOMPARE(qobject_cast<PlaceholderScreen *>(root.router()->currentScreen())->screenName(),
                 QStringLiteral("WelcomeScreen"));
        // The decision is pending: the dashboard waits at "/", then a sign-out sends it on.
        root.router()->go(QStringLiteral("/dashboard"));
        QCOMPARE(root.router()->location(), QStringLiteral("/"));
        providers.appStart().markAuthenticated();
        root.router()->go(QStringLiteral("/dashboard"));
        QCOMPARE(root.router()->location(), QStringLiteral("/dashboard"));
        providers.appStart().markUnauthenticated();
        QCOMPARE(root.router()->location(), QStringLiteral("/welcome"));
    }

    void maintenanceCoversEveryRoute_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("welcome") << "/welcome";
        QTest::newRow("dashboard") << "/dashboard";
        QTest::newRow("inventory") << "/inventory";
        QTest::newRow("settings child") << "/settings/profile";
        QTest::newRow("unknown") << "/no/such/place";
    }

    void maintenanceCoversEveryRoute()
    {
        QFETCH(QString, location);
        RootEnv env;
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(location));
        root.resize(1280, 800);
        const int depth = root.router()->depth();
        QPointer<QWidget> before = root.router()->currentScreen();
        QVERIFY(before);

        providers.maintenance().enterMaintenance();
        QVERIFY(root.showsMaintenance());
        QVERIFY(!root.currentPage());
        QVERIFY(!root.router()->currentScreen());
        QTRY_VERIFY(before.isNull()); // the page's widgets are not kept

        providers.maintenance().exitMaintenance();
        QVERIFY(!root.showsMaintenance());
        QCOMPARE(root.router()->location(), location);
        QCOMPARE(root.router()->depth(), depth);
        QVERIFY(root.router()->currentScreen());
        QVERIFY(root.router()->currentScreen()->isVisibleTo(&root));
    }

    void maintenanceEndsWhenTheBackendAnswers()
    {
        RootEnv env;
        RootProviders providers(env.locator);
        int builds = 0;
        KivoApp::Options options = openAt(QStringLiteral("/welcome"));
        AppScreens screens;
        screens.welcome = [&builds](const ScreenArgs &) -> QWidget * {
            ++builds;
            return new QLabel(QStringLiteral("page"));
        };
        options.routes = appRoutes(screens);
        KivoApp root(providers, options);
        QCOMPARE(builds, 1);
        providers.maintenance().enterMaintenance();
        QVERIFY(root.showsMaintenance());
        // The health endpoint answers: maintenance ends and the page is built anew.
        QTRY_VERIFY_WITH_TIMEOUT(!providers.maintenance().inMaintenance(), 10000);
        QVERIFY(!root.showsMaintenance());
        QCOMPARE(builds, 2);
    }

    void failingScreenShowsFriendlyErrorAndTheWindowGoesOn()
    {
        RootEnv env;
        RootProviders providers(env.locator);
        KivoApp::Options options = openAt(QStringLiteral("/inventory"));
        options.routes = routeTableWith({{QStringLiteral("InventoryScreen"), [](const ScreenArgs &) -> QWidget * {
                                              throw std::runtime_error("broken page");
                                          }}});
        KivoApp root(providers, options);
        root.resize(1280, 800);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto *error = qobject_cast<FriendlyError *>(root.router()->currentScreen());
        QVERIFY(error);
        QCOMPARE(error->objectName(), QStringLiteral("friendlyError"));
        // The frame around it still works: the side bar leads elsewhere.
        auto *chrome = qobject_cast<DesktopChrome *>(root.router()->currentPage());
        QVERIFY(chrome && chrome->showsSidebar());
        root.router()->go(QStringLiteral("/transactions"));
        QCOMPARE(qobject_cast<PlaceholderScreen *>(root.router()->currentScreen())->screenName(),
                 QStringLiteral("TransactionsScreen"));
    }

    void themeAndLanguageApplyAtOnce()
    {
        RootEnv env;
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/no/such/place")));
        auto *page = qobject_cast<NotFoundPage *>(root.router()->currentScreen());
        QVERIFY(page);
        QTRY_VERIFY(providers.locale().state().languageCode == QLatin1String("en"));
        QCOMPARE(page->titleText(), QStringLiteral("Page not found"));

        // Qt's own dialogs (the receipt's save dialog) speak English until the language changes.
        const auto qtCancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        const auto qtLookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));

        QCoro::waitFor(providers.locale().setLocale(QStringLiteral("fr")));
        QVERIFY(AppLocalizations::of(qApp)->isFrench());
        QCOMPARE(page->titleText(), QStringLiteral("Page introuvable"));
        QCOMPARE(qtCancel(), QStringLiteral("Annuler"));
        QCOMPARE(qtLookIn(), QStringLiteral("Voir dans :"));

        QCoro::waitFor(providers.locale().setLocale(QStringLiteral("en")));
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
        QCoro::waitFor(providers.locale().setLocale(QStringLiteral("fr")));
        QCOMPARE(qtCancel(), QStringLiteral("Annuler"));

        QCoro::waitFor(providers.theme().setTheme(ThemeMode::Dark));
        QCOMPARE(AppTheme::currentBrightness(), KivoBrightness::dark);
        QCoro::waitFor(providers.theme().setTheme(ThemeMode::Light));
        QCOMPARE(AppTheme::currentBrightness(), KivoBrightness::light);
    }

    // A process starts in the light theme: the window's colour is the theme's page colour from
    // the first screen on, not the desktop style's grey.
    void theWindowWearsTheThemeFromTheStart()
    {
        QApplication::setPalette(QApplication::style()->standardPalette());
        QVERIFY(QApplication::palette().color(QPalette::Window) != QColor::fromRgba(KivoColors::pageLight));
        RootEnv env;
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/no/such/place")));
        QCOMPARE(AppTheme::currentBrightness(), KivoBrightness::light);
        auto *plain = new QWidget(&root);
        QTRY_COMPARE(plain->palette().color(QPalette::Window), QColor::fromRgba(KivoColors::pageLight));
        QCOMPARE(QApplication::palette().color(QPalette::Base), AppTheme::of(nullptr).palette().color(QPalette::Base));
    }

    // ---- the sale screen's controls ----------------------------------------------------

    // The sale screen, as the application builds it, opens the routes of its controls.
    void saleScreenControlsOpenTheirRoutes()
    {
        RootEnv env;
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        env.locator.registerInstance<AppDatabase>(db);
        LocalProductsCompanion product;
        product.id = QStringLiteral("p1");
        product.storeId = QStringLiteral("s1");
        product.customName = std::optional<QString>(QStringLiteral("Rice"));
        product.costPrice = 300;
        product.sellingPrice = 500;
        product.quantity = 3;
        db->stockLedger().insertProduct(product);
        RootProviders providers(env.locator);
        AppScreens screens;
        addSalesScreens(screens, providers);
        StoreModel store;
        store.id = QStringLiteral("s1");
        store.name = QStringLiteral("Shop");
        store.role = QStringLiteral("owner");
        awaitTask(providers.store().add(LoadStores{{store}}));
        KivoApp::Options options = openAt(QStringLiteral("/dashboard"));
        options.routes = appRoutes(screens);
        KivoApp root(providers, options);
        root.resize(1280, 800);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        AppRouter *router = root.router();
        auto screenName = [router] {
            auto *placeholder = qobject_cast<PlaceholderScreen *>(router->currentScreen());
            return placeholder ? placeholder->screenName() : QString();
        };

        router->push(QStringLiteral("/pos"));
        auto *pos = qobject_cast<PosScreen *>(router->currentScreen());
        QVERIFY(pos);
        QTRY_COMPARE(pos->catalogue().tiles().size(), 1);

        // The settings button.
        auto *settings = pos->findChild<QPushButton *>(QStringLiteral("settingsButton"));
        QVERIFY(settings && settings->isVisible());
        QTest::mouseClick(settings, Qt::LeftButton);
        QTRY_COMPARE(screenName(), QStringLiteral("SettingsScreen"));
        router->pop();
        QTRY_COMPARE(router->currentScreen(), pos);

        // A secondary click on a tile: the product's detail, with the product.
        PosCatalogueView *grid = pos->grid();
        QTRY_VERIFY(grid->visualRect(grid->model()->index(0, 0)).isValid());
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
        QTRY_COMPARE(screenName(), QStringLiteral("ProductDetailScreen"));
        const QVariant detail = qobject_cast<PlaceholderScreen *>(router->currentScreen())->value();
        QCOMPARE(detail.metaType(), QMetaType::fromType<ProductDetailRoute>());
        QCOMPARE(detail.value<ProductDetailRoute>().product.id, QStringLiteral("p1"));
        QVERIFY(pos->cart().isEmpty()); // the click did not sell
        router->pop();
        QTRY_COMPARE(router->currentScreen(), pos);

        // With nothing to sell, "Add Product".
        RawSql(*db).execute(QStringLiteral("DELETE FROM local_products"), {}, {QStringLiteral("local_products")});
        auto *add = pos->findChild<QPushButton *>(QStringLiteral("emptyAddProduct"));
        QVERIFY(add);
        QTRY_VERIFY(add->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_COMPARE(screenName(), QStringLiteral("AddProductScreen"));
        router->pop();
        QTRY_COMPARE(router->currentScreen(), pos);

        // The back button leaves the screen for the page under it.
        auto *back = pos->findChild<QPushButton *>(QStringLiteral("back"));
        QVERIFY(back);
        QTRY_VERIFY(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(screenName(), QStringLiteral("DashboardScreen"));
        QVERIFY(!router->canPop());

        // Opened as the first page, it has nowhere to go back to.
        router->go(QStringLiteral("/pos"));
        auto *alone = qobject_cast<PosScreen *>(router->currentScreen());
        QVERIFY(alone);
        QTRY_VERIFY(!alone->isLoading());
        QVERIFY(!alone->findChild<QPushButton *>(QStringLiteral("back"))->isVisible());
    }

    // A background request meets maintenance while a sale is being rung up: the maintenance
    // screen stands in for the pages, and when the health check answers the sale screen comes
    // back in its place with the cart as it was (lines, quantities, the open cart) and its
    // search. A sale already written is not touched.
    void maintenanceKeepsTheCartBeingRungUp()
    {
        RootEnv env(true);
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        env.locator.registerInstance<AppDatabase>(db);
        const QString storeId = env.session.storeId;
        for (const auto &[id, name, price] : {std::tuple{"p1", "Rice", 500}, std::tuple{"p2", "Oil", 1200}}) {
            LocalProductsCompanion product;
            product.id = QString::fromLatin1(id);
            product.storeId = storeId;
            product.customName = std::optional<QString>(QString::fromLatin1(name));
            product.costPrice = 100;
            product.sellingPrice = price;
            product.quantity = 5;
            db->stockLedger().insertProduct(product);
        }
        RootProviders providers(env.locator);
        AppScreens screens;
        addSalesScreens(screens, providers);
        StoreModel store;
        store.id = storeId;
        store.name = QStringLiteral("Shop");
        store.role = QStringLiteral("owner");
        awaitTask(providers.store().add(LoadStores{{store}}));
        KivoApp::Options options = openAt(QStringLiteral("/dashboard"));
        options.routes = appRoutes(screens);
        KivoApp root(providers, options);
        root.resize(1280, 800);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        AppRouter *router = root.router();
        router->push(QStringLiteral("/pos"));
        QPointer<PosScreen> pos = qobject_cast<PosScreen *>(router->currentScreen());
        QVERIFY(pos);
        QTRY_COMPARE(pos->catalogue().tiles().size(), 2);
        PosCatalogueView *grid = pos->grid();
        auto tapTile = [grid](int row) {
            QTRY_VERIFY(grid->visualRect(grid->model()->index(row, 0)).isValid());
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(row, 0)).center());
        };
        tapTile(0);
        tapTile(0);
        tapTile(1);
        QTRY_COMPARE(pos->cart().lineCount(), 2);
        const SaleCart rungUp = pos->cart();
        QCOMPARE(rungUp.items().at(0).quantity + rungUp.items().at(1).quantity, qint64(3));
        pos->setSearchText(QStringLiteral("o"));
        pos->setCartMinimised(true);
        const int depth = router->depth();

        // A background request is answered with maintenance (the client announces it as the
        // registered one does); the first health check fails.
        ServiceLocator *locator = &env.locator;
        env.locator.get<ApiClient>()->setMaintenanceHandler(
            [locator] { locator->get<MaintenanceCubit>()->enterMaintenance(); });
        env.backend.failWith(QStringLiteral("/products"), 503,
                             R"({"success":false,"error":{"code":"MAINTENANCE_MODE","message":"Back soon"}})",
                             "application/json", 1);
        env.backend.failWith(QStringLiteral("/health"), 503, R"({"success":false})", "application/json", 1);
        QVERIFY_THROWS_EXCEPTION(ApiRequestError, awaitTask(env.locator.get<ApiClient>()->client().get("/products")));
        QVERIFY(providers.maintenance().inMaintenance());
        QVERIFY(root.showsMaintenance());
        QTRY_VERIFY(pos.isNull());
        QTRY_COMPARE(env.hits(QStringLiteral("/health")), 1);
        QVERIFY(root.showsMaintenance());

        // The backend answers again: the sale screen is back where it was, with its cart.
        auto *tryAgain = root.findChild<QPushButton *>(QStringLiteral("tryAgainButton"));
        QVERIFY(tryAgain);
        QTRY_VERIFY(tryAgain->isEnabled());
        QTest::mouseClick(tryAgain, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!providers.maintenance().inMaintenance(), 10000);
        QVERIFY(!root.showsMaintenance());
        QCOMPARE(router->depth(), depth);
        QCOMPARE(router->location(), QStringLiteral("/pos"));
        auto *back = qobject_cast<PosScreen *>(router->currentScreen());
        QVERIFY(back);
        QTRY_VERIFY(!back->isLoading());
        QCOMPARE(back->cart(), rungUp);
        QVERIFY(back->cartOpen());
        QVERIFY(back->cartMinimised());
        QCOMPARE(back->findChild<QLineEdit *>(QStringLiteral("searchField"))->text(), QStringLiteral("o"));
        QTRY_COMPARE(back->catalogue().tiles().size(), 1);
        // Nothing was sold on the way.
        QCOMPARE(RawSql(*db).selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_sales"))->value("n").toInt(), 0);
    }

    // ---- lifecycle ----------------------------------------------------------------------

    void returningToTheForegroundRefreshesEveryTime()
    {
        RootEnv env(true);
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/dashboard")));
        QTRY_VERIFY(providers.auth().state().is<AuthAuthenticated>());
        QTRY_COMPARE(env.hits(QStringLiteral("/app/version")), 1); // the check at start
        const int profiles = env.hits(QStringLiteral("/auth/profile"));

        root.onResumed();
        root.onResumed();
        QCOMPARE(root.foregroundReturns(), 2);
        QTRY_COMPARE(env.hits(QStringLiteral("/auth/profile")), profiles + 2);
        QTRY_COMPARE(env.hits(QStringLiteral("/app/version")), 3);
    }

    // The side bar offers "Swap" from the moment the store has its first phone, whether it was
    // added on this computer or pulled from another, without leaving the page.
    void theSidebarOffersSwapOnceTheStoreHasAPhone_data()
    {
        QTest::addColumn<bool>("addedHere");
        QTest::newRow("added on this till") << true;
        QTest::newRow("pulled from the other till") << false;
    }
    void theSidebarOffersSwapOnceTheStoreHasAPhone()
    {
        QFETCH(bool, addedHere);
        SyncEnv first;
        const QString madeThere = uuid();
        first.addProduct(madeThere, 3);
        first.queueProductCreate(madeThere, 3);
        first.drainAll();
        QCOMPARE(first.queueSize(), 0);
        SecondTill second(first, std::chrono::seconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(localProducts(*second.db).all().size() == 1, 15000);
        QTRY_VERIFY(!second.window->storeRefresh()->isRunning());
        second.window->router()->go(QStringLiteral("/inventory"));
        const auto sidebarTargets = [&second] {
            QStringList targets;
            if (auto *chrome = qobject_cast<DesktopChrome *>(second.window->router()->currentPage());
                chrome && chrome->showsSidebar())
                for (DesktopNavItem *item : chrome->sidebar()->items())
                    targets << item->entry().target;
            return targets;
        };
        QTRY_VERIFY(sidebarTargets().contains(QStringLiteral("/inventory")));
        QVERIFY(!sidebarTargets().contains(QStringLiteral("/swap")));
        QWidget *page = second.window->router()->currentPage();

        const QVariantMap phone{{QStringLiteral("brand"), QStringLiteral("Tecno")}};
        if (addedHere) {
            const QString product = localProducts(*second.db).all().constFirst().id;
            ProductAttributesRepository(*second.db, {})
                .save(QStringLiteral("kivo.builtin.phones"), product, second.storeId, phone);
        } else {
            QString product;
            for (const LocalProduct &p : localProducts(*first.db).all())
                product = p.id;
            ProductAttributesRepository(*first.db, {})
                .save(QStringLiteral("kivo.builtin.phones"), product, first.storeId(), phone);
            first.drainAll();
            QCOMPARE(first.queueSize(), 0);
            QTest::keyClick(second.window.get(), Qt::Key_F5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(sidebarTargets().contains(QStringLiteral("/swap")), 15000);
        QCOMPARE(second.window->router()->currentPage(), page);
        QCOMPARE(second.window->router()->location(), QStringLiteral("/inventory"));
    }

    // A phone reaches the server before its category values and its units, which wait on it and
    // go in the next pass. A second till that pulls in between knows it at once as a phone from
    // the values its own row carries (so its sale screen asks for a unit rather than selling a
    // plain line); the values that come on their own later take their place, and a till's own
    // values waiting for upload are never replaced by those a pulled row carries.
    void aPhonePulledBeforeItsValuesIsKnownAsAPhone()
    {
        SyncEnv first;
        const QString made = uuid();
        first.addProduct(made, 1);
        const auto productRow = [&first](const QString &model) {
            return QJsonObject{
                {QStringLiteral("customName"), QStringLiteral("Galaxy A15")},
                {QStringLiteral("costPrice"), 70000},
                {QStringLiteral("sellingPrice"), 95000},
                {QStringLiteral("quantity"), 1},
                {QStringLiteral("lowStockThreshold"), 5},
                {QStringLiteral("tracksStock"), true},
                {QStringLiteral("categoryTemplateId"), QStringLiteral("kivo.builtin.phones")},
                {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("imei"), QStringLiteral("356789012345672")},
                                                           {QStringLiteral("model"), model}}}};
        };
        first.queue(QStringLiteral("sync_") + made, QStringLiteral("product"), QStringLiteral("create"), made,
                    productRow(QStringLiteral("Galaxy A15")));
        first.drainAll();
        QCOMPARE(first.queueSize(), 0);

        SecondTill second(first, std::chrono::seconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(localProducts(*second.db).all().size() == 1, 15000);
        QTRY_VERIFY(!second.window->storeRefresh()->isRunning());
        const QString there = localProducts(*second.db).all().constFirst().id;
        const auto valuesThere = [&second, &there] { return second.db->categories().loadProductAttributes(there); };
        QVERIFY2(valuesThere(), "the phone came without its category");
        QCOMPARE(valuesThere()->value(QStringLiteral("categoryId")).toString(), QStringLiteral("kivo.builtin.phones"));
        QCOMPARE(valuesThere()->value(QStringLiteral("attributes")).toMap().value(QStringLiteral("model")).toString(),
                 QStringLiteral("Galaxy A15"));

        // The values on their own, saved on the first till, take their place.
        QString product;
        for (const LocalProduct &p : localProducts(*first.db).all())
            product = p.id;
        ProductAttributesRepository(*first.db, {})
            .save(QStringLiteral("kivo.builtin.phones"), product, first.storeId(),
                  QVariantMap{{QStringLiteral("imei"), QStringLiteral("356789012345672")},
                              {QStringLiteral("model"), QStringLiteral("Galaxy A15 5G")}});
        first.drainAll();
        QCOMPARE(first.queueSize(), 0);
        QTest::keyClick(second.window.get(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(
            valuesThere()->value(QStringLiteral("attributes")).toMap().value(QStringLiteral("model")).toString(),
            QStringLiteral("Galaxy A15 5G"), 15000);

        // The second till's own values wait for upload: a pulled row's values leave them be.
        ProductAttributesRepository(*second.db, {})
            .save(QStringLiteral("kivo.builtin.phones"), there, second.storeId,
                  QVariantMap{{QStringLiteral("imei"), QStringLiteral("356789012345672")},
                              {QStringLiteral("model"), QStringLiteral("Edited here")}});
        first.queue(QStringLiteral("sync_update_") + made, QStringLiteral("product"), QStringLiteral("update"), product,
                    productRow(QStringLiteral("Sent with the row")));
        first.drainAll();
        QTest::keyClick(second.window.get(), Qt::Key_F5);
        QTRY_VERIFY(!second.window->storeRefresh()->isRunning());
        QCOMPARE(valuesThere()->value(QStringLiteral("attributes")).toMap().value(QStringLiteral("model")).toString(),
                 QStringLiteral("Edited here"));
    }

    // What one till records reaches a second till while its window is open: on its own once
    // the throttle lets the delta pull go again (a 2 s throttle here, 300 s in the shop), when
    // its window comes back to the front (once the last pull is more than 30 s old, well within
    // the 300 s throttle), and at once on the refresh key. The seconds from the upload to the
    // second till are measured.
    void aSecondTillFollowsTheFirstWhileOpen_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("throttleSeconds");
        QTest::addColumn<int>("secondsSincePull");
        QTest::newRow("untouched") << "untouched" << 2 << 0;
        QTest::newRow("window activated after the throttle") << "activated" << 300 << 301;
        QTest::newRow("window activated 31 s after the last pull") << "activated" << 300 << 31;
        QTest::newRow("refresh key") << "refresh key" << 300 << 0;
    }
    void aSecondTillFollowsTheFirstWhileOpen()
    {
        QFETCH(QString, trigger);
        QFETCH(int, throttleSeconds);
        QFETCH(int, secondsSincePull);
        SyncEnv first;
        // A product's id once it reached the server (the device's id gives way to the server's).
        const auto serverIdOf = [&first](const QString &deviceId) {
            for (const LocalProduct &p : localProducts(*first.db).all())
                if (p.customName == std::optional<QString>(QStringLiteral("Product ") + deviceId.left(4)))
                    return p.id;
            return QString();
        };
        const QString riceMadeHere = uuid();
        first.addProduct(riceMadeHere, 12);
        first.queueProductCreate(riceMadeHere, 12);
        first.drainAll();
        QCOMPARE(first.queueSize(), 0);
        const QString rice = serverIdOf(riceMadeHere);
        QVERIFY(!rice.isEmpty());

        SecondTill second(first, std::chrono::seconds(throttleSeconds));
        const QString products = QStringLiteral("/stores/%1/products").arg(second.storeId);
        // Its first pull runs as soon as the store is known.
        QTRY_VERIFY_WITH_TIMEOUT(second.product(rice).has_value(), 15000);
        QCOMPARE(second.product(rice)->sellingPrice, 500);
        QTRY_VERIFY(!second.window->storeRefresh()->isRunning());
        const int pullsBefore = first.server().hits(products, "GET");

        // The first till changes the price and adds a product; both reach the server.
        RawSql(*first.db).updateMap(QStringLiteral("local_products"), {{"selling_price", 650}},
                                    QStringLiteral("id = ?"), {rice});
        first.queue(QStringLiteral("sync_price_") + rice, QStringLiteral("product"), QStringLiteral("update"), rice,
                    QJsonObject{{QStringLiteral("sellingPrice"), 650}});
        const QString oilMadeHere = uuid();
        first.addProduct(oilMadeHere, 7);
        first.queueProductCreate(oilMadeHere, 7);
        first.drainAll();
        QCOMPARE(first.queueSize(), 0);
        const QString oil = serverIdOf(oilMadeHere);
        QVERIFY(!oil.isEmpty());
        QElapsedTimer sinceUpload;
        sinceUpload.start();

        if (trigger == QLatin1String("activated")) {
            // Time has passed since the last pull; another window takes the front, then the
            // till again.
            second.sync->setClock(
                [secondsSincePull] { return QDateTime::currentDateTime().addSecs(secondsSincePull); });
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            second.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(second.window.get()));
        } else if (trigger == QLatin1String("refresh key")) {
            QTest::keyClick(second.window.get(), Qt::Key_F5);
        }
        // The untouched till waits for its timer; the others pull at once.
        const int waitMs = trigger == QLatin1String("untouched") ? throttleSeconds * 1000 + 15000 : 15000;
        QTRY_VERIFY_WITH_TIMEOUT(second.product(oil).has_value() && second.product(rice)->sellingPrice == 650, waitMs);
        const double seconds = sinceUpload.elapsed() / 1000.0;
        qInfo().noquote() << QStringLiteral("[measure] %1: the change reached the second till %2 s after its upload")
                                 .arg(trigger)
                                 .arg(seconds, 0, 'f', 2);
        if (trigger == QLatin1String("untouched")) {
            QVERIFY2(seconds <= throttleSeconds + 5, qPrintable(QString::number(seconds)));
        } else {
            // At once, by the one pull the trigger started (the timer waits 300 s).
            QVERIFY2(seconds < 5, qPrintable(QString::number(seconds)));
            QCOMPARE(first.server().hits(products, "GET") - pullsBefore, 1);
        }
        second.sync->setClock({});
    }

    // The owner withdraws the salesperson's right to manage the stock while her till shows a
    // product she opened from the inventory, its restock sheet filled in. Her till learns it with
    // the next refresh of the store (the refresh key, the window coming back to the front, the
    // store's timer); a restock confirmed from the sheet at that moment is refused on the till
    // (nothing queued, the stock as it was), the page closes to her home, which says why, and
    // her menu no longer offers the inventory.
    void aWithdrawnRightClosesTheOpenProductPage_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("throttleSeconds");
        QTest::newRow("refresh key") << "refresh key" << 300;
        QTest::newRow("window activated") << "window activated" << 300;
        QTest::newRow("store refresh on its timer") << "timer" << 2;
    }
    void aWithdrawnRightClosesTheOpenProductPage()
    {
        QFETCH(QString, trigger);
        QFETCH(int, throttleSeconds);
        StaffTills tills(true, std::chrono::seconds(throttleSeconds));
        QTRY_VERIFY_WITH_TIMEOUT(tills.quantityOfSoap() == 12, 15000);
        QVERIFY(tills.mayManageStock());
        QTRY_VERIFY(!tills.window->storeRefresh()->isRunning());

        // Her menu, the inventory, the soap.
        SalespersonMorePage *menu = nullptr;
        QTRY_VERIFY((menu = tills.moreMenu()));
        QTRY_VERIFY(tileTo(menu->list(), QStringLiteral("/inventory")));
        QTest::mouseClick(tileTo(menu->list(), QStringLiteral("/inventory"))->pressable(), Qt::LeftButton);
        InventoryScreen *inventory = nullptr;
        QTRY_VERIFY((inventory = tills.shown<InventoryScreen>()));
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < inventory->model()->rowCount(); ++i)
                    if (inventory->model()->productAt(i).customName == std::optional<QString>("Savon 200g"))
                        row = i;
                return row >= 0;
            }(),
            15000);
        const QRect card = inventory->listView()->visualRect(inventory->model()->index(row, 0));
        QTest::mouseClick(inventory->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, card.center());
        ProductDetailScreen *detail = nullptr;
        QTRY_VERIFY((detail = tills.shown<ProductDetailScreen>()));
        QCOMPARE(tills.router()->location(), QStringLiteral("/product-detail"));
        QTest::mouseClick(detail->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(detail->restockSheet() && detail->restockSheet()->isVisible());
        QPointer<RestockSheet> sheet = detail->restockSheet();
        QTRY_VERIFY(KivoBottomSheet::of(sheet) && KivoBottomSheet::of(sheet)->progress() >= 1.0);
        sheet->quantityField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(sheet->quantityField()->lineEdit(), QStringLiteral("6"));

        // The moment the till learns of it, before anything else follows, the restock is confirmed.
        const QString notAllowed = QStringLiteral("You do not have permission for that. Ask the shop owner.");
        QString pageAtConfirm;
        QString refusal;
        connect(&tills.providers->session(), &Session::changed, detail, [&] {
            if (!pageAtConfirm.isEmpty() || tills.mayManageStock() || !sheet)
                return;
            pageAtConfirm = tills.router()->location();
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
            if (const KivoSnackBar *bar = KivoSnackBarHost::of(tills.window.get())->current())
                refusal = bar->message();
        });

        // The snack bars the window shows from now on.
        QList<std::pair<QString, QColor>> shown;
        ChildWatch bars(tills.window.get(), [&](QObject *child) {
            if (const auto *bar = qobject_cast<KivoSnackBar *>(child))
                shown.append({bar->message(), bar->background()});
        });
        QVERIFY(tills.setMayManageStock(false));
        tills.refreshBy(trigger);
        QTRY_COMPARE_WITH_TIMEOUT(tills.router()->location(), QStringLiteral("/salesperson"),
                                  trigger == QLatin1String("timer") ? 20000 : 10000);
        QVERIFY(!tills.mayManageStock());
        QCOMPARE(pageAtConfirm, QStringLiteral("/product-detail"));
        QCOMPARE(refusal, notAllowed);
        QCOMPARE(tills.queued(QStringLiteral("restock")), 0);
        QCOMPARE(tills.queued(QStringLiteral("stock_movement")), 0);
        QCOMPARE(tills.quantityOfSoap(), std::optional<qint64>(12));
        // Her home says why the page closed.
        QTRY_VERIFY(shown.contains({notAllowed, QColor::fromRgba(KivoColors::warning)}));
        QTRY_VERIFY((menu = tills.moreMenu()));
        QTRY_VERIFY(!tileTo(menu->list(), QStringLiteral("/inventory")));
        tills.sync->setClock({});
    }

    // A right the owner gives shows on the open till with its next refresh: the menu offers the
    // inventory and the page opens, without signing in again. The guard tells who offers it.
    void aGrantedRightOpensThePageWithoutRestart()
    {
        StaffTills tills(false, std::chrono::seconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(tills.quantityOfSoap() == 12, 15000);
        QTRY_VERIFY(!tills.window->storeRefresh()->isRunning());
        SalespersonMorePage *menu = nullptr;
        QTRY_VERIFY((menu = tills.moreMenu()));
        QVERIFY(!tileTo(menu->list(), QStringLiteral("/inventory")));
        tills.router()->go(QStringLiteral("/inventory"));
        QCOMPARE(tills.router()->location(), QStringLiteral("/salesperson"));
        QVERIFY(!tills.window->permissions()->answer().granted.contains(StorePermission::canManageInventory));
        QSignalSpy answers(tills.window->permissions(), &PermissionWatch::answerChanged);

        QVERIFY(tills.setMayManageStock(true));
        QTest::keyClick(tills.window.get(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(tills.mayManageStock(), 10000);
        QVERIFY(!answers.isEmpty());
        QVERIFY(tills.window->permissions()->answer().granted.contains(StorePermission::canManageInventory));
        QTRY_VERIFY((menu = tills.moreMenu()));
        QTRY_VERIFY(tileTo(menu->list(), QStringLiteral("/inventory")));
        QTest::mouseClick(tileTo(menu->list(), QStringLiteral("/inventory"))->pressable(), Qt::LeftButton);
        QTRY_VERIFY(tills.shown<InventoryScreen>());
        QCOMPARE(tills.router()->location(), QStringLiteral("/inventory"));
    }

    void foregroundMessages()
    {
        RootEnv env(true);
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/dashboard")));
        QTRY_VERIFY(providers.auth().state().is<AuthAuthenticated>());
        QStringList refreshed;
        KivoApp::AccessRevokedSteps steps;
        steps.refreshStore = [&](QString id) { refreshed << id; };
        root.setAccessRevokedSteps(steps);

        root.onForegroundMessage({{"type", "  SALE_ALERT "}, {"storeId", "s1"}});
        root.onForegroundMessage({{"type", "credit_alert"}, {"storeId", ""}});
        root.onForegroundMessage({{"type", "iou_alert"}});
        root.onForegroundMessage({{"storeId", "s9"}});
        root.onForegroundMessage({{"type", "something_else"}, {"storeId", "s3"}});
        QCOMPARE(refreshed, QStringList{QStringLiteral("s1")});

        const int profiles = env.hits(QStringLiteral("/auth/profile"));
        root.onForegroundMessage({{"type", "Permissions_Updated"}});
        QTRY_COMPARE(env.hits(QStringLiteral("/auth/profile")), profiles + 1);
    }

    void accessRevoked_data()
    {
        QTest::addColumn<QVariant>("storeId");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("no store id: backup and sign-out only") << QVariant() << true << true << false;
        QTest::newRow("confirmed and saved: wiped") << QVariant(QStringLiteral("s1")) << true << true << true;
        QTest::newRow("not confirmed: kept") << QVariant(QStringLiteral("s1")) << false << true << false;
        QTest::newRow("backup incomplete: kept") << QVariant(QStringLiteral("s1")) << true << false << false;
    }

    void accessRevoked()
    {
        QFETCH(QVariant, storeId);
        QFETCH(bool, confirmed);
        QFETCH(bool, backedUp);
        QFETCH(bool, wiped);
        RootEnv env(true);
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/dashboard")));
        QTRY_VERIFY(providers.auth().state().is<AuthAuthenticated>());
        QStringList calls;
        KivoApp::AccessRevokedSteps steps;
        steps.backupPending = [&](QString) -> QCoro::Task<bool> {
            calls << QStringLiteral("backup");
            co_return backedUp;
        };
        steps.confirmRevoked = [&](QString id) -> QCoro::Task<bool> {
            calls << QStringLiteral("confirm ") + id;
            co_return confirmed;
        };
        steps.wipeStore = [&](QString id) -> QCoro::Task<> {
            calls << QStringLiteral("wipe ") + id;
            co_return;
        };
        root.setAccessRevokedSteps(steps);
        QVariantMap message{{"type", "ACCESS_REVOKED"}};
        if (storeId.isValid())
            message.insert(QStringLiteral("storeId"), storeId);
        root.onForegroundMessage(message);
        QTRY_VERIFY(providers.auth().state().is<AuthUnauthenticated>());
        QCOMPARE(calls.first(), QStringLiteral("backup"));
        QCOMPARE(calls.contains(QStringLiteral("wipe s1")), wiped);
        QCOMPARE(calls.contains(QStringLiteral("confirm s1")), storeId.isValid());
    }

    void accessRevokedStillSignsOutWhenStepsFail()
    {
        RootEnv env(true);
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/dashboard")));
        QTRY_VERIFY(providers.auth().state().is<AuthAuthenticated>());
        bool wiped = false;
        KivoApp::AccessRevokedSteps steps;
        steps.backupPending = [](QString) -> QCoro::Task<bool> {
            throw std::runtime_error("recovery endpoint down");
            co_return true;
        };
        steps.confirmRevoked = [](QString) -> QCoro::Task<bool> { co_return true; };
        steps.wipeStore = [&](QString) -> QCoro::Task<> {
            wiped = true;
            co_return;
        };
        root.setAccessRevokedSteps(steps);
        QCoro::waitFor(root.handleAccessRevoked(QStringLiteral("s1")));
        QTRY_VERIFY(providers.auth().state().is<AuthUnauthenticated>());
        QVERIFY(!wiped);
    }

    // By default an alert about a store starts a forced refresh of that store from the
    // backend.
    void alertsRefreshTheStoreByDefault()
    {
        RootEnv env(true);
        QTemporaryDir dir;
        env.locator.registerInstance<AppDatabase>(
            std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite"))));
        env.locator.registerLazySingleton<InitialSyncService>([](ServiceLocator &l) {
            return std::make_shared<InitialSyncService>(l.get<ApiClient>(), l.get<AppDatabase>());
        });
        // A refresh an alert starts runs detached; its end is the run's closing log line.
        static int runsDone = 0;
        static QtMessageHandler chained = nullptr;
        runsDone = 0;
        chained = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text == QLatin1String("[InitialSync] Done."))
                ++runsDone;
            if (chained)
                chained(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(chained); });
        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/dashboard")));
        QTRY_VERIFY(providers.auth().state().is<AuthAuthenticated>());
        const QString products = QStringLiteral("/stores/%1/products").arg(env.session.storeId);
        const QString templates = QStringLiteral("/stores/%1/categories").arg(env.session.storeId);
        QCOMPARE(env.hits(products), 0);

        root.onForegroundMessage({{"type", "sale_alert"}, {"storeId", env.session.storeId}});
        QTRY_COMPARE(env.hits(templates), 1); // the last pull of a run
        QCOMPARE(env.hits(products), 1);
        // Forced: the next alert refreshes again at once.
        root.onForegroundMessage({{"type", "credit_alert"}, {"storeId", env.session.storeId}});
        QTRY_COMPARE(env.hits(templates), 2);
        QCOMPARE(env.hits(products), 2);
        QTRY_COMPARE(runsDone, 2); // both runs wrote their last rows before the database goes
    }

    // A store made in the application belongs to the user's list the moment the application
    // holds it: its first sale goes up within seconds, with no sign-in again and no trip of the
    // window to the back and front (the keyring's copy of the store list plays no part).
    void aStoreMadeHereUploadsItsFirstSaleAtOnce()
    {
        SyncEnv env(false);
        env.useRealTimers();
        ServiceLocator locator;
        locator.registerInstance<AppDatabase>(env.db);
        locator.registerInstance<ApiClient>(env.api);
        locator.registerInstance<SecureStorageService>(std::static_pointer_cast<SecureStorageService>(env.storage));
        auto repository = std::make_shared<StoreRepository>(env.api);
        auto stores = std::make_shared<StoreBloc>(repository, env.storage, [db = env.db] { return db; });
        locator.registerInstance<StoreBloc>(stores);
        locator.registerInstance<UserStores>(userStoresOf(sessionOfStores(*stores)));
        StoreModel first;
        first.id = env.storeId();
        first.name = QStringLiteral("Test store");
        first.role = QStringLiteral("owner");
        awaitTask(stores->add(LoadStores{{first}}));
        initializeSyncWorker(*env.worker, locator);
        QTRY_VERIFY(env.worker->passCount() >= 1 && !env.worker->isRunning());

        // The store screen's way: the server makes the store, the list takes it.
        const auto created = awaitTask(
            repository->createStore(QStringLiteral("GROCERY"), QStringLiteral("Douala"), QStringLiteral("B")));
        QVERIFY(created);
        awaitTask(stores->add(AddStore{*created}));
        const QString sale = QUuid::createUuid().toString(QUuid::WithoutBraces);
        env.session.storeId = created->id;
        env.recordSale(sale, {{QString(), 1}}, false);
        Guarded::startDetached(env.worker->triggerSync());
        QTRY_VERIFY_WITH_TIMEOUT(env.db->sales().getSale(sale)->syncStatus == QLatin1String("synced"), 10000);
        const auto onServer = env.stored(QStringLiteral("sale"));
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(onServer.first().body.value(QStringLiteral("storeId")).toString(), created->id);
        locator.reset();
    }

    // By default the upload queue is copied to the recovery endpoint first, and a revoked
    // store's data is wiped only when every queued change of that store was copied.
    void accessRevokedByDefaultCopiesTheQueueBeforeAnyWipe()
    {
        RootEnv env(true);
        QTemporaryDir dir;
        auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        env.locator.registerInstance<AppDatabase>(db);
        const QString mine = env.session.storeId;
        const QString gone = QStringLiteral("store-gone"); // no longer on the user's list
        const QHash<QString, QString> signedIn = env.storage->values;
        env.storage->values.insert(SecureStorageService::storesDataKey,
                                   QStringLiteral(R"([{"id":"%1"},{"id":"%2"}])").arg(mine, gone));
        auto addProduct = [&](const QString &id, const QString &store) {
            LocalProductsCompanion p;
            p.id = id;
            p.storeId = store;
            p.costPrice = 100;
            p.sellingPrice = 200;
            p.quantity = 1;
            db->stockLedger().insertProduct(p);
        };
        auto queue = [&](const QString &id, const QString &store) {
            SyncQueueCompanion row;
            row.id = id;
            row.entityType = QStringLiteral("expense");
            row.operation = QStringLiteral("create");
            row.localId = id;
            row.payload = QStringLiteral(R"({"storeId":"%1","category":"rent","amount":1})").arg(store);
            db->syncQueue().enqueueSync(row);
        };
        addProduct(QStringLiteral("p-mine"), mine);
        addProduct(QStringLiteral("p-gone"), gone);
        queue(QStringLiteral("q-mine"), mine);
        queue(QStringLiteral("q-gone"), gone);
        // The application's store list, which decides whose rows are copied, holds both stores
        // (as the start of the application loads it from the saved session).
        StoreModel mineModel;
        mineModel.id = mine;
        StoreModel goneModel;
        goneModel.id = gone;
        awaitTask(env.locator.get<StoreBloc>()->add(LoadStores{{mineModel, goneModel}}));
        QCOMPARE(env.locator.get<StoreBloc>()->storeIds(), (QSet<QString>{mine, gone}));
        SyncWorker &worker = appSyncWorker();
        worker.setTimers(std::make_shared<FakeTimers>());
        worker.setUserStores(userStoresOf(sessionOfStores(*env.locator.get<StoreBloc>())));
        worker.initialize(db, env.locator.get<ApiClient>(), env.storage);
        auto copied = [&](const QString &localId) {
            SQLite::Statement st(env.backend.server().db().sql(),
                                 "SELECT COUNT(*) FROM sync_recovery WHERE local_id = ?");
            st.bind(1, localId.toStdString());
            st.executeStep();
            return st.getColumn(0).getInt();
        };

        RootProviders providers(env.locator);
        KivoApp root(providers, openAt(QStringLiteral("/dashboard")));
        QTRY_VERIFY(providers.auth().state().is<AuthAuthenticated>());

        // The revoked store's change cannot be copied (the backend no longer lets the user
        // write for it): its data stays. The other store's change was copied.
        root.onForegroundMessage({{"type", "access_revoked"}, {"storeId", gone}});
        QTRY_VERIFY(providers.auth().state().is<AuthUnauthenticated>());
        QCOMPARE(copied(QStringLiteral("q-mine")), 1);
        QCOMPARE(copied(QStringLiteral("q-gone")), 0);
        QVERIFY(db->stockLedger().getProduct(QStringLiteral("p-gone")));

        // With nothing of that store left to send, the revocation wipes its data; the other
        // store keeps its data and its queue.
        db->syncQueue().deleteSyncItem(QStringLiteral("q-gone"));
        env.storage->values = signedIn; // signed in again
        const auto tokens = BackendAccounts::issueTokens(env.backend.server(), env.session.userId);
        env.storage->values.insert(SecureStorageService::accessTokenKey, tokens.accessToken);
        env.storage->values.insert(SecureStorageService::refreshTokenKey, tokens.refreshToken);
        env.storage->values.insert(SecureStorageService::storesDataKey,
                                   QStringLiteral(R"([{"id":"%1"},{"id":"%2"}])").arg(mine, gone));
        awaitTask(root.handleAccessRevoked(gone));
        QVERIFY(!db->stockLedger().getProduct(QStringLiteral("p-gone")));
        QVERIFY(db->stockLedger().getProduct(QStringLiteral("p-mine")));
        QVERIFY(syncQueue(*db).getById(QStringLiteral("q-mine")));
        QCOMPARE(copied(QStringLiteral("q-mine")), 1); // copied once per run
    }

    // ---- unread count -----------------------------------------------------------------

    void unreadCountFromTheBackend()
    {
        RootEnv env(true);
        BackendNotifications::add(env.backend.server(), env.session.userId, QStringLiteral("Stock low"), QString());
        BackendNotifications::add(env.backend.server(), env.session.userId, QStringLiteral("New sale"), QString());
        BackendNotifications::add(env.backend.server(), env.session.userId, QStringLiteral("Old"), QString(), true);
        const QString other = env.backend.createSession().userId;
        BackendNotifications::add(env.backend.server(), other, QStringLiteral("Not mine"), QString());

        RootProviders providers(env.locator);
        NotificationCubit &cubit = providers.notifications(); // starts loading at once
        QTRY_VERIFY(!cubit.state().isInitial());
        QCOMPARE(cubit.state().unreadCount, 2);
        QCOMPARE(env.hits(QStringLiteral("/notifications")), 1);

        cubit.decrementUnread();
        QCOMPARE(cubit.state().unreadCount, 1);
        cubit.decrementUnread();
        cubit.decrementUnread();
        QCOMPARE(cubit.state().unreadCount, 0);
        cubit.markAllRead();
        QCOMPARE(cubit.state().unreadCount, 0);
    }

    void unreadCountFailuresGiveZero_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"boom"})");
        QTest::newRow("other shape") << 200 << QByteArray(R"({"data":[1,2]})");
        QTest::newRow("no count") << 200 << QByteArray(R"({"data":{"notifications":[]}})");
    }

    void unreadCountFailuresGiveZero()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RootEnv env(true);
        env.backend.failWith(QStringLiteral("/notifications"), status, body);
        NotificationCubit cubit(env.locator.get<ApiClient>());
        QVERIFY(cubit.state().isInitial());
        cubit.decrementUnread(); // nothing before the first load
        QVERIFY(cubit.state().isInitial());
        QCoro::waitFor(cubit.loadUnreadCount());
        QVERIFY(!cubit.state().isInitial());
        QCOMPARE(cubit.state().unreadCount, 0);
    }

    void unreadCountWithoutConnectionIsZero()
    {
        TempBoxes boxes;
        BoxStore::open(QStringLiteral("settings"));
        auto storage = std::make_shared<MemoryStorage>();
        storage->values.insert(SecureStorageService::accessTokenKey, QStringLiteral("token"));
        NotificationCubit cubit(std::make_shared<ApiClient>(storage, unreachableBaseUrl()));
        QCoro::waitFor(cubit.loadUnreadCount());
        QCOMPARE(cubit.state(), NotificationState::withCount(0));
    }
};

KIVO_TEST_MAIN(TestRoot)
#include "tst_root.moc"
