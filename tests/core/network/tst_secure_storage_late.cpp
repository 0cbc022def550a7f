#include "core/storage/secure_storage_service.h"
#include "support/backend_fixture.h"
#include "support/keyring_stand_in.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QUuid>

using namespace std::chrono_literals;

// A keyring that answers late (a stopped daemon, a password prompt left open): a call that
// waits past its answer limit fails as unavailable, and the keyring's answer, when it comes
// after all, is ignored safely: the process goes on, and what the service then reads is what
// the keyring holds. Runs against a keyring stand-in of its own (the process's libsecret talks
// to it only), whose answers the test holds back or delays.
class TestSecureStorageLate : public QObject {
    Q_OBJECT

    std::unique_ptr<KeyringStandIn> m_keyring;

    static QString uniqueService() { return QStringLiteral("kivo-late-") + QUuid::createUuid().toString(QUuid::Id128); }

    static QCoro::Task<std::optional<QString>> call(SecureStorageService &storage, QString operation, QString key)
    {
        if (operation == QLatin1String("read"))
            co_return co_await storage.read(key);
        if (operation == QLatin1String("write"))
            co_await storage.write(key, QStringLiteral("written"));
        else
            co_await storage.deleteKey(key);
        co_return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        m_keyring = std::make_unique<KeyringStandIn>();
        QVERIFY2(m_keyring->isReady(), "no session bus for the keyring stand-in");
    }

    void cleanupTestCase() { m_keyring.reset(); }

    void init()
    {
        m_keyring->releaseAnswers();
        m_keyring->setAnswerDelay(0ms);
        m_keyring->setLocked(false);
    }

    void aLateAnswerIsIgnoredSafely_data()
    {
        QTest::addColumn<QString>("operation"); // read, write or delete one key
        QTest::addColumn<QString>("answer");    // before, at or after the answer limit
        QTest::addColumn<bool>("locked");       // the entry is locked: the unlock prompt answers
        for (const char *operation : {"read", "write", "delete"}) {
            for (const char *answer : {"before", "at", "after"})
                QTest::addRow("%s, answered %s the limit", operation, answer)
                    << QString::fromLatin1(operation) << QString::fromLatin1(answer) << false;
        }
        QTest::newRow("read, locked, prompt answered before the limit")
            << QStringLiteral("read") << QStringLiteral("before") << true;
        QTest::newRow("read, locked, prompt answered after the limit")
            << QStringLiteral("read") << QStringLiteral("after") << true;
    }

    void aLateAnswerIsIgnoredSafely()
    {
        QFETCH(QString, operation);
        QFETCH(QString, answer);
        QFETCH(bool, locked);
        const QString service = uniqueService();
        const QString key = SecureStorageService::accessTokenKey;
        m_keyring->setEntry(service, key, QStringLiteral("stored"));
        m_keyring->setLocked(locked);

        SecureStorageService storage(service);
        constexpr auto limit = 150ms;
        if (answer == QLatin1String("before")) {
            storage.setAnswerLimit(10s);
            m_keyring->setAnswerDelay(20ms);
        } else if (answer == QLatin1String("at")) {
            storage.setAnswerLimit(limit);
            m_keyring->setAnswerDelay(limit);
        } else {
            storage.setAnswerLimit(limit);
            m_keyring->holdAnswers();
        }

        QElapsedTimer waited;
        waited.start();
        bool timedOut = false;
        std::optional<QString> read;
        try {
            read = awaitTask(call(storage, operation, key));
        } catch (const SecureStorageError &e) {
            timedOut = true;
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("did not answer")), e.what());
        }
        if (answer == QLatin1String("before"))
            QVERIFY(!timedOut);
        if (answer == QLatin1String("after")) {
            QVERIFY(timedOut);
            QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
        }
        if (operation == QLatin1String("read") && !timedOut)
            QCOMPARE(read, std::optional<QString>(QStringLiteral("stored")));

        // What the keyring holds once everything asked has been answered.
        std::optional<QString> expected = QStringLiteral("stored");
        if (operation == QLatin1String("read") && timedOut) {
            // Changed around the application before the late answer comes: the answer's old
            // text is not kept.
            expected = QStringLiteral("changed");
            m_keyring->setEntry(service, key, *expected);
        } else if (operation == QLatin1String("write")) {
            expected = QStringLiteral("written");
        } else if (operation == QLatin1String("delete")) {
            expected = std::nullopt;
        }
        m_keyring->setAnswerDelay(0ms);
        m_keyring->releaseAnswers();
        // The late call's answers come first: the keyring takes one call at a time.
        storage.setAnswerLimit(10s);
        QCOMPARE(awaitTask(storage.read(key)), expected);
        QCOMPARE(m_keyring->entry(service, key), expected);
        // And the service goes on working.
        awaitTask(storage.write(key, QStringLiteral("after all")));
        QCOMPARE(m_keyring->entry(service, key), std::optional<QString>(QStringLiteral("after all")));
        awaitTask(storage.clearAll());
    }

    // While the keyring is stuck, each further call fails within its own limit (it waits behind
    // the call the keyring has not answered); once the keyring answers, calls succeed again.
    void callsAfterATimeOutFailInTimeAndRecover()
    {
        const QString service = uniqueService();
        SecureStorageService storage(service);
        storage.setAnswerLimit(100ms);
        m_keyring->holdAnswers();
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 awaitTask(storage.write(QStringLiteral("employee_id"), QStringLiteral("e-1"))));
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.read(QStringLiteral("current_store_id"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.deleteKey(QStringLiteral("user_data"))));
        QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));

        m_keyring->releaseAnswers();
        storage.setAnswerLimit(10s);
        QCOMPARE(awaitTask(storage.read(QStringLiteral("employee_id"))), std::optional<QString>(QStringLiteral("e-1")));
        awaitTask(storage.write(QStringLiteral("current_store_id"), QStringLiteral("s-1")));
        QCOMPARE(m_keyring->entry(service, QStringLiteral("current_store_id")),
                 std::optional<QString>(QStringLiteral("s-1")));
        awaitTask(storage.clearAll());
    }

    // The service goes away while the keyring still owes it an answer.
    void aLateAnswerAfterTheServiceIsGone()
    {
        const QString service = uniqueService();
        m_keyring->setEntry(service, QStringLiteral("refresh_token"), QStringLiteral("r-1"));
        {
            SecureStorageService storage(service);
            storage.setAnswerLimit(100ms);
            m_keyring->holdAnswers();
            QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.read(QStringLiteral("refresh_token"))));
        }
        m_keyring->releaseAnswers();
        SecureStorageService again(service);
        QCOMPARE(awaitTask(again.read(QStringLiteral("refresh_token"))), std::optional<QString>(QStringLiteral("r-1")));
        awaitTask(again.clearAll());
    }
};

KIVO_TEST_MAIN(TestSecureStorageLate)
#include "tst_secure_storage_late.moc"
