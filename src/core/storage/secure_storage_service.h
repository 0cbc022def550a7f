#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace QKeychain {
class Job;
}

// A failure of the desktop keyring (none running, locked, refused, no answer). The text
// names the operation and the key, never a value.
class SecureStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keyring did not answer within the service's answer limit (a stopped or busy daemon, a
// password prompt left open): it may still answer a later call.
class SecureStorageNoAnswer : public SecureStorageError {
public:
    using SecureStorageError::SecureStorageError;
};

// The signed-in user's credentials in the desktop keyring (Secret Service through
// QtKeychain). Every value is a text stored as one keyring entry of this service. There is
// no fallback to a plain file: when no keyring answers, each call fails with
// SecureStorageError. Values never appear in log lines.
//
// All operations are asynchronous; failures reach the caller as exceptions when the task
// is awaited. What the process has read or written is remembered per service and key, so a
// key read again is answered at once without the keyring; an entry changed in the keyring by
// another program is seen after clearAll or the next start.
class SecureStorageService {
public:
    static inline const QString accessTokenKey = QStringLiteral("access_token");
    static inline const QString refreshTokenKey = QStringLiteral("refresh_token");
    static inline const QString userDataKey = QStringLiteral("user_data");
    static inline const QString storesDataKey = QStringLiteral("stores_data");
    static inline const QString currentStoreIdKey = QStringLiteral("current_store_id");
    static inline const QString employeeIdKey = QStringLiteral("employee_id");

    // The keyring service name groups the application's entries; tests use their own.
    explicit SecureStorageService(QString serviceName = QStringLiteral("kivo"));
    virtual ~SecureStorageService();

    const QString &serviceName() const { return m_service; }

    // How long one call may wait for the keyring's answer before it fails as unavailable
    // (20 s unless set).
    std::chrono::milliseconds answerLimit() const { return m_answerLimit; }
    void setAnswerLimit(std::chrono::milliseconds limit) { m_answerLimit = limit; }

    // The stored text, or none when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key);
    virtual QCoro::Task<> write(QString key, QString value);
    // Removes one key (nothing happens when it is absent).
    virtual QCoro::Task<> deleteKey(QString key);
    // Removes every key of the application's store: the keys above, their older names, and
    // any other key written through this service.
    virtual QCoro::Task<> clearAll();

    // Reads key; when it holds no non-blank text, the first legacy key that does is trimmed,
    // written under key (the legacy key stays) and returned. None when no key has one.
    QCoro::Task<std::optional<QString>> readWithLegacyFallback(QString key, QStringList legacyKeys);

    // The older names read when a key is empty ("accessToken", "token" for "access_token";
    // "refreshToken" for "refresh_token").
    // Keyring jobs of the process still waiting for their answer.
    static int jobsInFlight();

    static QStringList legacyKeysFor(const QString &key);
    static QStringList allKnownKeys();

private:
    QCoro::Task<> runJob(QKeychain::Job *job, const char *operation, const QString &key);

    QString m_service;
    QSet<QString> m_writtenKeys;
    std::chrono::milliseconds m_answerLimit = std::chrono::seconds(20);
};
