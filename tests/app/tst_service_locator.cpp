/*
 * Checks how ServiceLocator registers, builds and hands out shared objects by C++ type. Each test
 * makes its own locator, registers builder lambdas and looks at what comes back, so no state
 * passes between tests. The builders count their calls or put a known number in the object, which
 * shows who built it and when. A builder is handed the locator itself, so building one object can
 * build another on the way.
 */
#include "app/di/service_locator.h"
#include "support/test_main.h"

#include <QObject>

namespace {
struct Database {
    int id;
};
struct Repository {
    std::shared_ptr<Database> db;
};
struct ScreenState {
    int serial;
};
} // namespace

class TestServiceLocator : public QObject {
    Q_OBJECT
private slots:
    void lazySingletonIsBuiltOnceOnFirstRequest()
    {
        ServiceLocator locator;
        int builds = 0;
        locator.registerLazySingleton<Database>([&](ServiceLocator &) {
            ++builds;
            return std::make_shared<Database>(Database{42});
        });
        QCOMPARE(builds, 0);
        auto a = locator.get<Database>();
        auto b = locator.get<Database>();
        QCOMPARE(builds, 1);
        QCOMPARE(a.get(), b.get());
        QCOMPARE(a->id, 42);
    }

    void factoryBuildsANewInstanceEachTime()
    {
        ServiceLocator locator;
        int serial = 0;
        // Each call numbers its object: the first gets serial 1, the second 2, so a shared or
        // cached instance would show in the serials as well as in the pointers.
        locator.registerFactory<ScreenState>(
            [&](ServiceLocator &) { return std::make_shared<ScreenState>(ScreenState{++serial}); });
        auto a = locator.get<ScreenState>();
        auto b = locator.get<ScreenState>();
        QVERIFY(a.get() != b.get());
        QCOMPARE(a->serial, 1);
        QCOMPARE(b->serial, 2);
    }

    void dependenciesAreBuiltOnDemand()
    {
        ServiceLocator locator;
        locator.registerLazySingleton<Database>(
            [](ServiceLocator &) { return std::make_shared<Database>(Database{7}); });
        locator.registerLazySingleton<Repository>(
            [](ServiceLocator &l) { return std::make_shared<Repository>(Repository{l.get<Database>()}); });
        // Looking with getIfBuilt must not build anything: it is empty here, and filled below
        // because the Repository builder asked for the Database.
        QVERIFY(!locator.getIfBuilt<Database>());
        auto repo = locator.get<Repository>();
        QVERIFY(locator.getIfBuilt<Database>());
        QCOMPARE(repo->db.get(), locator.get<Database>().get());
    }

    void secondRegistrationIsRefused()
    {
        ServiceLocator locator;
        locator.registerLazySingleton<Database>(
            [](ServiceLocator &) { return std::make_shared<Database>(Database{1}); });
        // A factory may not replace a lazy singleton either. The id 1 read afterwards shows that
        // the first builder is still in place.
        QVERIFY_THROWS_EXCEPTION(ServiceLocator::Error, locator.registerFactory<Database>([](ServiceLocator &) {
            return std::make_shared<Database>(Database{2});
        }));
        QCOMPARE(locator.get<Database>()->id, 1);
    }

    void unknownTypeIsAnError()
    {
        ServiceLocator locator;
        QVERIFY_THROWS_EXCEPTION(ServiceLocator::Error, locator.get<Database>());
        // Asked only if registered: nothing, and nothing is registered on the way.
        QVERIFY(!locator.getIfRegistered<Database>());
        QVERIFY(!locator.isRegistered<Database>());
        locator.registerLazySingleton<Database>(
            [](ServiceLocator &) { return std::make_shared<Database>(Database{3}); });
        QCOMPARE(locator.getIfRegistered<Database>().get(), locator.get<Database>().get());
    }

    void failingBuilderIsRetriedOnNextLookup()
    {
        ServiceLocator locator;
        int calls = 0;
        locator.registerLazySingleton<Database>([&](ServiceLocator &) -> std::shared_ptr<Database> {
            if (++calls == 1)
                throw std::runtime_error("first build fails");
            return std::make_shared<Database>(Database{3});
        });
        // The builder's own exception comes out of get(). The failure is not remembered: call 1
        // throws, call 2 returns id 3.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, locator.get<Database>());
        QCOMPARE(locator.get<Database>()->id, 3);
        QCOMPARE(calls, 2);
    }
};

KIVO_TEST_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
