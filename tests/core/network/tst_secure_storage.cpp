/*
 * Checks how SecureStorageService writes, reads, deletes and clears entries, how it falls back to
 * legacy keys, and what it remembers between calls. Before a test runs, a service with a fresh
 * name is put in m_storage. The test drives its coroutine calls to completion through awaitTask,
 * and its entries are cleared afterwards. Some tests make a second instance, either with the same
 * name to show what instances share, or with another name to show what they don't. Others write to
 * the keyring directly, so that what the service remembers and what the keyring holds differ.
 */
#include "core/storage/secure_storage_service.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"

#include <QEventLoop>
#include <QUuid>
#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>

// Runs against the desktop keyring of the test session (a private D-Bus session with an
// unlocked gnome-keyring, set up by scripts/test). Each test uses its own service name.
class TestSecureStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<SecureStorageService> m_storage;

    // Id128 gives 32 hex digits without braces or dashes. Since remembered values are shared by
    // service name, a new name also keeps one test's memory out of the next.
    static QString uniqueService() { return QStringLiteral("kivo-test-") + QUuid::createUuid().toString(QUuid::Id128); }

    // Writes the keyring entry directly, as another program would, around the service.
    static void writeBehindTheService(const QString &service, const QString &key, const QString &value)
    {
        QKeychain::WritePasswordJob job(service);
        // The job lives on the stack, so it must not delete itself when it finishes.
        job.setAutoDelete(false);
        // With the fallback off, a missing keyring gives an error here instead of an entry stored
        // in plain text.
        job.setInsecureFallback(false);
        job.setKey(key);
        job.setTextData(value);
        // The job answers through a signal, so a local event loop blocks the helper until finished
        // arrives. The connection is made before start() so that the signal can't be missed.
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        QCOMPARE(job.error(), QKeychain::NoError);
    }

private slots:
    void initTestCase() { ensureTestKeyring(); }

    // Qt Test calls init before and cleanup after each test function, so no test sees another's
    // service.
    void init() { m_storage = std::make_unique<SecureStorageService>(uniqueService()); }

    void cleanup()
    {
        // Clearing has to come before the reset: the random service name is held only by this
        // object, and without it the entries could no longer be found.
        if (m_storage)
            awaitTask(m_storage->clearAll());
        m_storage.reset();
    }

    void writeThenReadGivesTheValue()
    {
        // The quotes, braces and the non-ASCII letter show that text comes back unchanged.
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
        // value_or turns a missing value into an empty string, so a lost entry shows up as a
        // failed comparison instead of a read from an empty optional.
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
        // The list comes from the service itself, so a key added there is covered here too. The
        // two checks pin legacy names, because the loops below would still pass if the list lost
        // them.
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
        // Clearing the other service first makes the last check also prove that clearAll stays
        // within its own service name.
        awaitTask(other.clearAll());
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("mine"));
    }

    void legacyKeyIsCopiedToTheCurrentKeyOnFirstRead()
    {
        // A current key written with no text must not end the search; the fallback goes on to the
        // legacy keys.
        awaitTask(m_storage->write(QStringLiteral("access_token"), QString()));
        awaitTask(m_storage->write(QStringLiteral("token"), QStringLiteral("  legacy-token  ")));
        const auto first = awaitTask(m_storage->readWithLegacyFallback(
            QStringLiteral("access_token"), SecureStorageService::legacyKeysFor(QStringLiteral("access_token"))));
        QCOMPARE(first.value_or(QString()), QStringLiteral("legacy-token"));
        // The trimmed text is what gets copied: the 16 characters stored under the legacy key
        // become the 12 of "legacy-token" under the current one.
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("legacy-token"));
        // The legacy key itself is left alone.
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("token"))).value_or(QString()),
                 QStringLiteral("  legacy-token  "));
    }

    void legacyKeysAreReadInOrder()
    {
        // Both legacy keys hold a value and the current key has none, so the result shows which
        // legacy key is tried first.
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

        // Text made only of spaces counts as no value, under the current key as well as the legacy
        // one, and the result is an empty optional, not an empty string.
        awaitTask(m_storage->write(QStringLiteral("access_token"), QStringLiteral("   ")));
        awaitTask(m_storage->write(QStringLiteral("token"), QStringLiteral("  ")));
        QVERIFY(!awaitTask(m_storage->readWithLegacyFallback(
                               QStringLiteral("access_token"),
                               SecureStorageService::legacyKeysFor(QStringLiteral("access_token"))))
                     .has_value());
    }

    // A key once read or written is answered from memory, not from the keyring daemon (the
    // upload pass reads the token and the store id for every row it sends): an entry changed
    // around the service is not seen, one written through any instance of the service is.
    void aKeyReadOnceIsAnsweredFromMemory()
    {
        awaitTask(m_storage->write(QStringLiteral("access_token"), QStringLiteral("written")));
        // From here the keyring holds "behind" while the service still remembers "written".
        writeBehindTheService(m_storage->serviceName(), QStringLiteral("access_token"), QStringLiteral("behind"));
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("written"));

        // This instance has read nothing yet, but it gives "written" and not "behind": the memory
        // belongs to the service name, not to the object.
        SecureStorageService another(m_storage->serviceName());
        QCOMPARE(awaitTask(another.read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("written"));
        awaitTask(another.write(QStringLiteral("access_token"), QStringLiteral("from another")));
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("access_token"))).value_or(QString()),
                 QStringLiteral("from another"));
        // A key found empty is remembered as empty until it is written.
        QVERIFY(!awaitTask(m_storage->read(QStringLiteral("employee_id"))).has_value());
        awaitTask(another.write(QStringLiteral("employee_id"), QStringLiteral("e-9")));
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("employee_id"))).value_or(QString()), QStringLiteral("e-9"));
        // Clearing reads the service's keys from the keyring again, those it leaves too.
        QVERIFY(!awaitTask(m_storage->read(QStringLiteral("unlisted_key"))).has_value());
        // The read above has remembered this key as absent, so the entry written here stays unseen
        // until clearAll drops what is remembered.
        writeBehindTheService(m_storage->serviceName(), QStringLiteral("unlisted_key"), QStringLiteral("kept"));
        QVERIFY(!awaitTask(m_storage->read(QStringLiteral("unlisted_key"))).has_value());
        awaitTask(another.clearAll());
        QVERIFY(!awaitTask(m_storage->read(QStringLiteral("access_token"))).has_value());
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("unlisted_key"))).value_or(QString()),
                 QStringLiteral("kept"));
        // clearAll leaves this key in the keyring, as just shown, so cleanup would not remove it.
        awaitTask(m_storage->deleteKey(QStringLiteral("unlisted_key")));
    }

    // A read under way while the key is written does not keep what it read: the next read gives
    // the written value.
    void aReadOverlappedByAWriteIsNotKept()
    {
        // Writing around the service leaves nothing in its memory, so the read below has to ask
        // the keyring.
        writeBehindTheService(m_storage->serviceName(), QStringLiteral("current_store_id"), QStringLiteral("old"));
        // QCoro tasks start running when called, so the read and the write are both under way
        // before either is awaited.
        auto reading = m_storage->read(QStringLiteral("current_store_id"));
        auto writing = m_storage->write(QStringLiteral("current_store_id"), QStringLiteral("new"));
        const auto read = awaitTask(std::move(reading));
        awaitTask(std::move(writing));
        // The overlapped read may give the old or the new text, so only its presence is checked.
        QVERIFY(read.has_value());
        QCOMPARE(awaitTask(m_storage->read(QStringLiteral("current_store_id"))).value_or(QString()),
                 QStringLiteral("new"));

        // Now the change starts first and the read second. Whatever that read gives is dropped;
        // what matters is that it doesn't bring "new" back after the delete.
        auto deleting = m_storage->deleteKey(QStringLiteral("current_store_id"));
        auto readingAgain = m_storage->read(QStringLiteral("current_store_id"));
        awaitTask(std::move(deleting));
        awaitTask(std::move(readingAgain));
        QVERIFY(!awaitTask(m_storage->read(QStringLiteral("current_store_id"))).has_value());
    }
};

KIVO_TEST_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
