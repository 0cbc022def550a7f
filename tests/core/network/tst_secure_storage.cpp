#include "core/storage/secure_storage_service.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

// Runs against the desktop keyring of the test session (a private D-Bus session with an
// unlocked gnome-keyring, set up by scripts/test). Each test uses its own service name.
class TestSecureStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<SecureStorageService> m_storage;

    static QString uniqueService() { return QStringLiteral("kivo-test-") + QUuid::createUuid().toString(QUuid::Id128); }

private slots:
    void initTestCase() { ensureTestKeyring(); }

    void init() { m_storage = std::make_unique<SecureStorageService>(uniqueService()); }

    void cleanup()
    {
        if (m_storage)
            awaitTask(m_storage->clearAll());
        m_storage.reset();
    }

    void writeThenReadGivesTheValue()
    {
        awaitTask(m_storage->write(QStringLiteral("user_data"), QStringLiteral("{\"id\":\"u1\",\"name\":\"Amé\"}")));
        const auto value = awaitTask(m_storage->read(QStringLiteral("user_data")));
        QVERIFY(value.has_value());
        QCOMPARE(*value, QStringLiteral("{\"id\":\"u1\",\"name\":\"Amé\"}"));
    }

    void missingKeyReadsAsNone() { QVERIFY(!awaitTask(m_storage->read(QStringLiteral("employee_id"))).has_value()); }

    void writeReplacesTheValue()
    {
        awaitTask(m_storage->write(QStringLiteral("current_store_id"), QStringLiteral("store-a")));
        awaitTask(m_storage->write(QStringLiteral("current_store_id"), QStringLiteral("store-b")));
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("current_store_id"))).value_or(QString()),
                 QStringLiteral("store-b"));
    }

    void deleteRemovesOneKeyOnly()
    {
        awaitTask(m_storage->write(QStringLiteral("employee_id"), QStringLiteral("e-1")));
        awaitTask(m_storage->write(QStringLiteral("access_token"), QStringLiteral("tok")));
        awaitTask(m_storage->deleteKey(QStringLiteral("employee_id")));
        QVERIFY(!awaitTask(m_storage->read(QStringLiteral("employee_id"))).has_value());
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()), QStringLiteral("tok"));
        // Deleting an absent key is not an error.
        awaitTask(m_storage->deleteKey(QStringLiteral("employee_id")));
    }

    void clearAllRemovesEveryKeyIncludingLegacyNames()
    {
        const QStringList keys = SecureStorageService::allKnownKeys();
        QVERIFY(keys.contains(QStringLiteral("token")));
        QVERIFY(keys.contains(QStringLiteral("refreshToken")));
        for (const QString &k : keys)
            awaitTask(m_storage->write(k, QStringLiteral("v-") + k));

        // Another instance of the same service (a later run) clears what it never wrote.
        SecureStorageService later(m_storage->serviceName());
        awaitTask(later.clearAll());
        for (const QString &k : keys)
            QVERIFY2(!awaitTask(m_storage->read(k)).has_value(), qPrintable(k));
    }

    void servicesAreSeparate()
    {
        SecureStorageService other(uniqueService());
        awaitTask(m_storage->write(QStringLiteral("access_token"), QStringLiteral("mine")));
        QVERIFY(!awaitTask(other.read(QStringLiteral("access_token"))).has_value());
        awaitTask(other.clearAll());
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("mine"));
    }

    void legacyKeyIsCopiedToTheCurrentKeyOnFirstRead()
    {
        awaitTask(m_storage->write(QStringLiteral("access_token"), QString()));
        awaitTask(m_storage->write(QStringLiteral("token"), QStringLiteral("  legacy-token  ")));
        const auto first = awaitTask(m_storage->readWithLegacyFallback(
            QStringLiteral("access_token"), SecureStorageService::legacyKeysFor(QStringLiteral("access_token"))));
        QCOMPARE(first.value_or(QString()), QStringLiteral("legacy-token"));
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("legacy-token"));
        // The legacy key itself is left alone.
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("token"))).value_or(QString()),
                 QStringLiteral("  legacy-token  "));
    }

    void legacyKeysAreReadInOrder()
    {
        awaitTask(m_storage->write(QStringLiteral("accessToken"), QStringLiteral("first")));
        awaitTask(m_storage->write(QStringLiteral("token"), QStringLiteral("second")));
        const auto v = awaitTask(m_storage->readWithLegacyFallback(
            QStringLiteral("access_token"), SecureStorageService::legacyKeysFor(QStringLiteral("access_token"))));
        QCOMPARE(v.value_or(QString()), QStringLiteral("first"));
    }

    void currentKeyWinsAndBlankLegacyKeysGiveNone()
    {
        awaitTask(m_storage->write(QStringLiteral("refresh_token"), QStringLiteral("current")));
        awaitTask(m_storage->write(QStringLiteral("refreshToken"), QStringLiteral("old")));
        QCOMPARE(awaitTask(m_storage->readWithLegacyFallback(QStringLiteral("refresh_token"),
                                                             {QStringLiteral("refreshToken")}))
                     .value_or(QString()),
                 QStringLiteral("current"));

        awaitTask(m_storage->write(QStringLiteral("access_token"), QStringLiteral("   ")));
        awaitTask(m_storage->write(QStringLiteral("token"), QStringLiteral("  ")));
        QVERIFY(!awaitTask(m_storage->readWithLegacyFallback(
                               QStringLiteral("access_token"),
                               SecureStorageService::legacyKeysFor(QStringLiteral("access_token"))))
                     .has_value());
    }
};

KIVO_TEST_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
