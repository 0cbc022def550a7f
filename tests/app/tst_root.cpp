#include "app/kivo_app.h"
#include "app/root_providers.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/theme_cubit.h"
#include "core/di/injection.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/maintenance/maintenance_screen.h"
#include "core/network/api_client.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/connectivity_cubit.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_gate.h"
#include "features/inventory/data/product_unit_repository.h"
#include "support/backend_fixture.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QLabel>

class TestRoot : public QObject {
    Q_OBJECT
private slots:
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
        // Nothing was opened just by building the database object.
        QVERIFY(!locator.get<AppDatabase>()->isOpen());
    }

    void secondRegistrationFailsOnTheFirstType()
    {
        ServiceLocator locator;
        initDependencies(locator);
        QVERIFY_THROWS_EXCEPTION(ServiceLocator::Error, initDependencies(locator));
    }

    void rootShowsPageAndSwapsForMaintenance()
    {
        TempBoxes boxes;
        BoxStore::open(QStringLiteral("app_cache"));
        BackendFixture backend;
        qputenv("KIVO_API_BASE_URL", backend.baseUrl().toUtf8());
        ServiceLocator locator;
        initDependencies(locator);
        RootProviders providers(locator);
        int builds = 0;
        KivoApp root(providers, [&builds]() -> QWidget * {
            ++builds;
            return new QLabel(QStringLiteral("page"));
        });
        QCOMPARE(builds, 1);
        QVERIFY(!root.showsMaintenance());
        QVERIFY(qobject_cast<AppUpdateGate *>(root.currentPage()));

        providers.maintenance().enterMaintenance();
        QVERIFY(root.showsMaintenance());
        QTRY_VERIFY(!root.currentPage());

        // The health endpoint answers: maintenance ends and the page is built anew.
        QTRY_VERIFY_WITH_TIMEOUT(!providers.maintenance().inMaintenance(), 10000);
        QVERIFY(!root.showsMaintenance());
        QCOMPARE(builds, 2);
        QVERIFY(root.currentPage());
        qunsetenv("KIVO_API_BASE_URL");
    }

    void failingPageShowsFriendlyError()
    {
        TempBoxes boxes;
        BoxStore::open(QStringLiteral("app_cache"));
        ServiceLocator locator;
        initDependencies(locator);
        RootProviders providers(locator);
        KivoApp root(providers, []() -> QWidget * { throw std::runtime_error("broken page"); });
        auto *gate = qobject_cast<AppUpdateGate *>(root.currentPage());
        QVERIFY(gate);
        QCOMPARE(gate->child()->objectName(), QStringLiteral("friendlyError"));
    }

    void everyReturnToForegroundChecksForUpdates()
    {
        TempBoxes boxes;
        BoxStore::open(QStringLiteral("app_cache"));
        ServiceLocator locator;
        initDependencies(locator);
        RootProviders providers(locator);
        KivoApp root(providers);
        root.onResumed();
        root.onResumed();
        QCOMPARE(root.foregroundReturns(), 2);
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
};

KIVO_TEST_MAIN(TestRoot)
#include "tst_root.moc"
