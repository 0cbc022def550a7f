#include "core/sync/background_runner.h"
#include "support/test_main.h"
#include "sync_test_support.h"

// The background drain entry run directly (the desktop has no scheduler to call it): its own
// database connection and REST client, one drain, the connection closed afterwards.
class TestBackgroundRunner : public QObject {
    Q_OBJECT

    // An environment over SyncEnv's backend, database file and secure store, with a worker of
    // its own and a count of the databases it opened.
    struct Context {
        SyncEnv env{false};
        SyncWorker worker;
        int databasesOpened = 0;
        std::shared_ptr<AppDatabase> lastDatabase;

        // The worker and every database on the test's clock.
        Context()
        {
            worker.setTimers(env.timers);
            worker.setUserStores(env.stores);
        }

        BackgroundSync::Environment environment()
        {
            BackgroundSync::Environment e;
            e.makeStorage = [this] { return std::static_pointer_cast<SecureStorageService>(env.storage); };
            e.openDatabase = [this] {
                ++databasesOpened;
                lastDatabase = std::make_shared<AppDatabase>(env.db->filePath());
                auto timers = env.timers;
                lastDatabase->setClock([timers] { return timers->clock; });
                return lastDatabase;
            };
            const QString base = env.backend->baseUrl();
            const QString store = env.storeId();
            e.makeApi = [base, store](std::shared_ptr<SecureStorageService> storage) {
                auto api = std::make_shared<ApiClient>(std::move(storage), base);
                api->setCurrentStoreSource([store] { return store; });
                return api;
            };
            e.worker = [this]() -> SyncWorker & { return worker; };
            return e;
        }

        void queueCustomer(const QString &id)
        {
            env.queue(QStringLiteral("customer_") + id, QStringLiteral("customer"), QStringLiteral("create"), id,
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")},
                                  {QStringLiteral("phone"), QStringLiteral("+237600000000")}});
        }
    };

private slots:
    void otherTaskNamesAreNotOurs()
    {
        Context c;
        c.queueCustomer(QStringLiteral("c1"));
        QCOMPARE(awaitTask(BackgroundSync::handleTask(QStringLiteral("other.task"), {}, c.environment())), true);
        QCOMPARE(c.databasesOpened, 0);
        QVERIFY(!c.worker.isInitialized());
        QCOMPARE(c.env.queueSize(), 1);
    }

    void noAccessTokenReturnsAtOnceWithoutADatabase_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
    }
    void noAccessTokenReturnsAtOnceWithoutADatabase()
    {
        QFETCH(QString, token);
        Context c;
        c.queueCustomer(QStringLiteral("c1"));
        if (token.isNull())
            c.env.storage->values.remove(QStringLiteral("access_token"));
        else
            c.env.storage->values.insert(QStringLiteral("access_token"), token);
        QCOMPARE(awaitTask(BackgroundSync::handleTask(BackgroundSync::taskName(), {}, c.environment())), true);
        QCOMPARE(c.databasesOpened, 0);
        QVERIFY(!c.worker.isInitialized());
        QCOMPARE(c.env.server().requests().size(), 0);
    }

    void nothingDueOpensAndClosesTheDatabase()
    {
        Context c;
        QCOMPARE(awaitTask(BackgroundSync::drainOnce(c.environment())), true);
        QCOMPARE(c.databasesOpened, 1);
        QVERIFY(c.lastDatabase);
        QVERIFY(!c.lastDatabase->isOpen());
        QVERIFY(!c.worker.isInitialized());
    }

    void dueRowsUploadOnTheirOwnConnection()
    {
        Context c;
        c.queueCustomer(QStringLiteral("c1"));
        c.queueCustomer(QStringLiteral("c2"));
        QCOMPARE(awaitTask(BackgroundSync::handleTask(BackgroundSync::taskName(), {}, c.environment())), true);
        QCOMPARE(c.env.stored(QStringLiteral("customer")).size(), 2);
        QCOMPARE(c.env.queueSize(), 0);
        // Set up for the background: the runner's own database, and closed afterwards.
        QVERIFY(c.worker.isInitialized());
        QCOMPARE(&c.worker.database(), c.lastDatabase.get());
        QVERIFY(c.lastDatabase.get() != c.env.db.get());
        QVERIFY(!c.lastDatabase->isOpen());
    }

    void rowsLeftOverAskForAnotherTry()
    {
        // A due row that this drain does not take (its store is not the user's) is left over.
        {
            Context c;
            c.queueCustomer(QStringLiteral("c1"));
            c.env.queue(QStringLiteral("foreign"), QStringLiteral("customer"), QStringLiteral("create"),
                        QStringLiteral("c9"),
                        QJsonObject{{QStringLiteral("storeId"), QStringLiteral("another-store")},
                                    {QStringLiteral("name"), QStringLiteral("Ben")}});
            QCOMPARE(awaitTask(BackgroundSync::drainOnce(c.environment())), false);
            QCOMPARE(c.env.stored(QStringLiteral("customer")).size(), 1);
            QVERIFY(c.env.row(QStringLiteral("foreign")));
            QVERIFY(!c.lastDatabase->isOpen());
        }
        // Rows that failed and wait for their retry are not due: done for now, and no
        // follow-up timer stays behind.
        {
            Context c;
            c.queueCustomer(QStringLiteral("c1"));
            c.env.backend->failWith(QStringLiteral("/stores/%1/customers").arg(c.env.storeId()), 503, "{}");
            QCOMPARE(awaitTask(BackgroundSync::drainOnce(c.environment())), true);
            QCOMPARE(c.env.queueSize(), 1);
            QCOMPARE(c.env.row(QStringLiteral("customer_c1"))->attempts, 1);
            QCOMPARE(c.env.timers->pendingOneShots().size(), 0);
        }
    }

    void drainForBackgroundGuards()
    {
        Context c;
        // Before any set-up there is nothing to do.
        QCOMPARE(awaitTask(c.worker.drainForBackground()), true);
        // While a drain runs, a second one reports false at once.
        c.queueCustomer(QStringLiteral("c1"));
        c.env.backend->delay(QStringLiteral("/stores/%1/customers").arg(c.env.storeId()), 300);
        c.worker.initializeForBackground(c.env.api, c.env.db, c.env.storage);
        auto first = c.worker.drainForBackground();
        QVERIFY(c.worker.isRunning());
        QCOMPARE(awaitTask(c.worker.drainForBackground()), false);
        QCOMPARE(awaitTask(std::move(first)), true);
        QCOMPARE(c.env.stored(QStringLiteral("customer")).size(), 1);
        // A second set-up keeps the first services.
        auto otherDb = std::make_shared<AppDatabase>(c.env.db->filePath());
        c.worker.initializeForBackground(c.env.api, otherDb, c.env.storage);
        QCOMPARE(&c.worker.database(), c.env.db.get());
    }

    void desktopRegistersNothing()
    {
        QVERIFY(!BackgroundSync::platformSupported());
        QVERIFY(BackgroundTaskScheduler::platform() == nullptr);
        awaitTask(BackgroundSync::registerTask());
        // The entry point has no scheduler to hand the handler to: it does nothing.
        backgroundSyncDispatcher();
        QCOMPARE(BackgroundSync::taskName(), QStringLiteral("kivo.sync.drain"));
    }
};

KIVO_TEST_MAIN(TestBackgroundRunner)
#include "tst_background_runner.moc"
