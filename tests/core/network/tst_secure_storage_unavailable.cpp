/*
 * Checks what SecureStorageService does when the process has no session bus to reach a keyring
 * through. The bus address is replaced once, before the test makes its service. The test then
 * expects write, read, delete and clear to throw, and searches the folders where a fallback could
 * have left the secret on disk.
 */
#include "core/storage/secure_storage_service.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

// With no keyring reachable, every call fails with SecureStorageError; nothing is kept in
// plain text and the secret appears in no error text.
class TestSecureStorageUnavailable : public QObject {
    Q_OBJECT

    static bool secretInFolder(const QString &folder, const QByteArray &secret)
    {
        // Hidden files are included and subfolders are walked. A folder that doesn't exist yields
        // no files, so the result is false.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // A file that can't be opened is passed over, and the others are read whole and
            // compared as raw bytes.
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret))
                return true;
        }
        return false;
    }

private slots:
    // This has to run before anything in the process connects to the session bus, as a connection
    // already open would not notice the new address.
    void initTestCase()
    {
        // No session bus: no Secret Service, no wallet.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-no-bus");
    }

    void everyOperationFailsClearlyWithoutFallback()
    {
        SecureStorageService storage(QStringLiteral("kivo-test-unavailable"));
        const QString secret = QStringLiteral("s3cret-token-value");
        // The write is caught by hand because the error text is checked too: it must name the key
        // but not contain the value.
        try {
            awaitTask(storage.write(QStringLiteral("access_token"), secret));
            QFAIL("write succeeded without a keyring");
        } catch (const SecureStorageError &e) {
            QVERIFY(!QString::fromUtf8(e.what()).contains(secret));
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("access_token")));
        }
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.read(QStringLiteral("access_token"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.deleteKey(QStringLiteral("access_token"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.clearAll()));

        for (auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                              QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation}) {
            const QString folder = QStandardPaths::writableLocation(location);
            QVERIFY2(!secretInFolder(folder, secret.toUtf8()), qPrintable(folder));
        }
        // The whole home folder is searched only when it lies under /tmp/, as a temporary one
        // does; with HOME=/home/user this step is skipped.
        const QString home = qEnvironmentVariable("HOME");
        if (!home.isEmpty() && home.startsWith(QStringLiteral("/tmp/")))
            QVERIFY(!secretInFolder(home, secret.toUtf8()));
    }
};

KIVO_TEST_MAIN(TestSecureStorageUnavailable)
#include "tst_secure_storage_unavailable.moc"
