#include "core/storage/secure_storage_service.h"

#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <qt6keychain/keychain.h>
namespace {
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};

// Whether a keyring job has answered, and the call waiting for it. The call is resumed once,
// from the event loop (never from inside the keyring's callback or the timer's signal), by
// the answer or by the end of the wait, whichever comes first; an answer that comes before
// that resumption still counts.
struct KeyringAnswer {
    bool answered = false;
    bool woken = false;
    std::coroutine_handle<> waiting;

    void wake()
    {
        if (woken || !waiting)
            return;
        woken = true;
        QTimer::singleShot(0, [handle = waiting] { handle.resume(); });
    }

    struct Wait {
        std::shared_ptr<KeyringAnswer> answer;
        bool await_ready() const noexcept { return answer->answered; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { answer->waiting = handle; }
        void await_resume() const noexcept {}
    };
};

// What this process last read from the keyring or wrote to it, per service and key (a key
// found empty as none). Every write and deletion goes through this class, so the keyring holds
// what is remembered here: a read is answered from memory once the key has been read or
// written, instead of a round trip to the keyring daemon (the upload pass reads the token and
// the store id for every row it sends). `changes` counts writes and deletions, begun and
// ended: a read that a change overlapped does not remember what it read.
struct KnownValues {
    QHash<QString, std::optional<QString>> values;
    quint64 changes = 0;
};

KnownValues &known()
{
    static KnownValues k;
    return k;
}

QString slotOf(const QString &service, const QString &key)
{
    return service + QChar(u'\n') + key;
}

void forget(const QString &slot)
{
    ++known().changes;
    known().values.remove(slot);
}

void remember(const QString &slot, const std::optional<QString> &value)
{
    ++known().changes;
    known().values.insert(slot, value);
}
} // namespace

SecureStorageService::SecureStorageService(QString serviceName) : m_service(std::move(serviceName)) {}

SecureStorageService::~SecureStorageService() = default;

QStringList SecureStorageService::legacyKeysFor(const QString &key)
{
    if (key == accessTokenKey)
        return {QStringLiteral("accessToken"), QStringLiteral("token")};
    if (key == refreshTokenKey)
        return {QStringLiteral("refreshToken")};
    return {};
}

QStringList SecureStorageService::allKnownKeys()
{
    QStringList keys{accessTokenKey, refreshTokenKey, userDataKey, storesDataKey, currentStoreIdKey, employeeIdKey};
    keys += legacyKeysFor(accessTokenKey);
    keys += legacyKeysFor(refreshTokenKey);
    return keys;
}

namespace {
int &jobCount()
{
    static int count = 0;
    return count;
}
} // namespace

int SecureStorageService::jobsInFlight()
{
    return jobCount();
}

QCoro::Task<> SecureStorageService::runJob(QKeychain::Job *job, const char *operation, const QString &key)
{
    ++jobCount();
    const auto answeredOrLeft = qScopeGuard([] { --jobCount(); });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto answer = std::make_shared<KeyringAnswer>();
    const QMetaObject::Connection answered = QObject::connect(job, &QKeychain::Job::finished, job, [answer] {
        answer->answered = true;
        answer->wake();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [answer] { answer->wake(); });
    limit.start(m_answerLimit);
    // Started from the event loop so that a job that finishes at once is still seen.
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    // (The awaiter is made in a statement of its own: g++ 12 mishandles temporaries built
    // inside a co_await expression.)
    const KeyringAnswer::Wait wait{answer};
    co_await wait;
    QObject::disconnect(answered);
    if (!answer->answered) {
        // QtKeychain's libsecret backend keeps a plain pointer to the job until the keyring
        // answers, however late (a stopped daemon, a password prompt left open): the job must
        // live until then. It deletes itself once answered; nothing waits for that answer.
        job->setAutoDelete(true);
        qWarning().noquote() << "[SecureStorage]" << operation << "of" << key << "failed: the keyring did not answer";
        throw SecureStorageNoAnswer(QStringLiteral("Secure storage unavailable: the keyring did not answer (%1 %2)")
                                        .arg(QString::fromLatin1(operation), key)
                                        .toStdString());
    }
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key)
{
    const QString slot = slotOf(m_service, key);
    if (const auto it = known().values.constFind(slot); it != known().values.constEnd())
        co_return *it;
    const quint64 changesBefore = known().changes;
    // The job is the caller's once answered; runJob lets go of one the keyring has not answered.
    auto *raw = new QKeychain::ReadPasswordJob(m_service);
    raw->setKey(key);
    co_await runJob(raw, "read", key);
    const std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> job(raw);
    std::optional<QString> value;
    if (raw->error() == QKeychain::NoError) {
        value = raw->textData();
    } else if (raw->error() != QKeychain::EntryNotFound) {
        qWarning().noquote() << "[SecureStorage] read of" << key << "failed:" << raw->errorString();
        throw SecureStorageError(
            QStringLiteral("Secure storage unavailable: %1 (read %2)").arg(raw->errorString(), key).toStdString());
    }
    if (known().changes == changesBefore)
        known().values.insert(slot, value);
    co_return value;
}

QCoro::Task<> SecureStorageService::write(QString key, QString value)
{
    const QString slot = slotOf(m_service, key);
    // Until the keyring has answered, what it holds is not known.
    forget(slot);
    auto *raw = new QKeychain::WritePasswordJob(m_service);
    raw->setKey(key);
    raw->setTextData(value);
    try {
        co_await runJob(raw, "write", key);
    } catch (...) {
        forget(slot); // a job that did not answer may still finish later
        throw;
    }
    const std::unique_ptr<QKeychain::WritePasswordJob, DeleteLater> job(raw);
    if (raw->error() != QKeychain::NoError) {
        forget(slot);
        qWarning().noquote() << "[SecureStorage] write of" << key << "failed:" << raw->errorString();
        throw SecureStorageError(
            QStringLiteral("Secure storage unavailable: %1 (write %2)").arg(raw->errorString(), key).toStdString());
    }
    remember(slot, value);
    m_writtenKeys.insert(key);
}

QCoro::Task<> SecureStorageService::deleteKey(QString key)
{
    const QString slot = slotOf(m_service, key);
    forget(slot);
    auto *raw = new QKeychain::DeletePasswordJob(m_service);
    raw->setKey(key);
    try {
        co_await runJob(raw, "delete", key);
    } catch (...) {
        forget(slot); // a job that did not answer may still finish later
        throw;
    }
    const std::unique_ptr<QKeychain::DeletePasswordJob, DeleteLater> job(raw);
    if (raw->error() != QKeychain::NoError && raw->error() != QKeychain::EntryNotFound) {
        forget(slot);
        qWarning().noquote() << "[SecureStorage] delete of" << key << "failed:" << raw->errorString();
        throw SecureStorageError(
            QStringLiteral("Secure storage unavailable: %1 (delete %2)").arg(raw->errorString(), key).toStdString());
    }
    remember(slot, std::nullopt);
    m_writtenKeys.remove(key);
}

QCoro::Task<> SecureStorageService::clearAll()
{
    // Keys of the service this instance did not write are read from the keyring again.
    ++known().changes;
    const QString prefix = slotOf(m_service, QString());
    known().values.removeIf([&](const auto &entry) { return entry.key().startsWith(prefix); });
    QStringList keys = allKnownKeys();
    for (const QString &k : std::as_const(m_writtenKeys)) {
        if (!keys.contains(k))
            keys << k;
    }
    std::exception_ptr firstFailure;
    for (const QString &k : std::as_const(keys)) {
        try {
            co_await deleteKey(k);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

QCoro::Task<std::optional<QString>> SecureStorageService::readWithLegacyFallback(QString key, QStringList legacyKeys)
{
    const auto current = co_await read(key);
    if (current && !current->trimmed().isEmpty())
        co_return current->trimmed();
    for (const QString &legacy : std::as_const(legacyKeys)) {
        const auto value = co_await read(legacy);
        if (value && !value->trimmed().isEmpty()) {
            const QString trimmed = value->trimmed();
            co_await write(key, trimmed);
            co_return trimmed;
        }
    }
    co_return std::nullopt;
}
