#pragma once

#include "backend_server.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// kivo-backend started in-process on a free port of 127.0.0.1, with its own SQLite file in
// a temporary folder and every route registered. Faults are set on server().
class BackendFixture {
public:
    BackendFixture();
    ~BackendFixture();

    BackendServer &server() { return *m_server; }
    // "http://127.0.0.1:<port>/api/v1"
    QString baseUrl() const { return m_server->baseUrl(); }

    // A signed-in user with one store and a fresh pair of tokens.
    struct Session {
        QString userId;
        QString storeId;
        QString accessToken;
        QString refreshToken;
    };
    Session createSession(const QString &role = QStringLiteral("owner"));

    // Accounts with a PIN (see backend/account_store.h). seedOwner makes one store per name.
    struct SeededOwner {
        QString userId;
        QStringList storeIds;
    };
    SeededOwner seedOwner(const QString &phone, const QString &pin,
                          const QStringList &storeNames = {QStringLiteral("Main store")},
                          const QString &fullName = QStringLiteral("Test owner"));
    QString seedSalesperson(const QString &storeId, const QString &email, const QString &pin,
                            const QJsonObject &permissions = {}, bool mustChangePin = false);
    // The code the backend printed for the number (development mode), or none.
    std::optional<QString> verificationCode(const QString &phone);

    // Shorthands for faults on a relative path ("/echo").
    void failWith(const QString &path, int status, const QByteArray &body,
                  const QByteArray &contentType = "application/json", int times = -1);
    void delay(const QString &path, int delayMs, int times = -1);
    void drop(const QString &path, int times = -1);

    // Stops the server as a backend that went down does (connections are refused), and
    // starts it again on the same port over the same data file. Accounts, stores, tokens and
    // records stay; codes being verified are lost. start() is false when the port could not
    // be taken again.
    void stop();
    bool start();
    bool isRunning() const { return bool(m_server); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BackendServer> m_server;
    quint16 m_port = 0;
};

// Makes sure the test session's keyring can store secrets. The test script starts
// gnome-keyring with an empty standard input, which leaves it without a login collection
// on some systems; then the daemon is restarted once with an empty password (under a
// lock, so parallel tests do it once). Does nothing outside a D-Bus session.
void ensureTestKeyring();

// A base address on 127.0.0.1 where nothing listens (a port that was free a moment ago).
QString unreachableBaseUrl();

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

// Waits for a task in a nested event loop and gives its value, rethrowing its exception.
// (QCoro::waitFor of this QCoro version never returns when the task throws.) Fails the
// wait with std::runtime_error after `limit`.
template <typename T> T awaitTask(QCoro::Task<T> &&task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("awaitTask: the task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
