/*
 * Runs a backend inside the test process and prepares the state tests need from it. The
 * constructor opens the data file in the temporary folder, registers the routes and keeps the port
 * it was given, so stop() and start() can replace the server object while its address and data
 * stay. The seeding and fault helpers all go through m_server, so they need a running server. Two
 * free functions stand apart: one makes an address that refuses connections, the other repairs the
 * session's keyring.
 */
#include "support/backend_fixture.h"

#include "account_store.h"

#include <QLockFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <stdexcept>

BackendFixture::BackendFixture()
{
    if (!m_dir.isValid())
        throw std::runtime_error("backend fixture: no temporary folder");
    m_server = std::make_unique<BackendServer>(m_dir.filePath(QStringLiteral("backend.sqlite")));
    // Takes no server, so start() does not repeat it; it comes before any account with a PIN can
    // be made here.
    BackendAccounts::setPinHashIterations(1000); // PBKDF2 at full strength is slow under sanitizers
    registerAllRoutes(*m_server);
    // Port 0 lets the system choose a free one; the number is kept because start() must listen on
    // the same one for baseUrl() to stay valid.
    m_port = m_server->listen(0);
    if (m_port == 0)
        throw std::runtime_error("backend fixture: cannot listen on 127.0.0.1");
}

void BackendFixture::stop()
{
    m_server.reset();
}

bool BackendFixture::start()
{
    if (m_server)
        return true;
    m_server = std::make_unique<BackendServer>(m_dir.filePath(QStringLiteral("backend.sqlite")));
    registerAllRoutes(*m_server);
    // The port was ours a moment ago; another process may take it in between, rarely.
    for (int i = 0; i < 50; ++i) {
        // Asking for a fixed port succeeds only when that very number comes back. 50 tries with
        // 100 ms between them give the port about five seconds to come free.
        if (m_server->listen(m_port) == m_port)
            return true;
        QThread::msleep(100);
    }
    return false;
}

BackendFixture::~BackendFixture() = default;

BackendFixture::Session BackendFixture::createSession(const QString &role)
{
    Session s;
    auto &db = m_server->db();
    s.userId = db.createUser(QStringLiteral("Test user"), role);
    // A store needs an owner. For role "owner" the user is that owner and one user is made; for
    // "salesperson" a second user owns the store and the first joins it as a member below.
    const QString ownerId =
        role == QLatin1String("owner") ? s.userId : db.createUser(QStringLiteral("Owner"), QStringLiteral("owner"));
    s.storeId = db.createStore(ownerId, QStringLiteral("Test store"));
    if (ownerId != s.userId)
        db.addStoreMember(s.storeId, s.userId, role);
    const auto tokens = db.issueTokens(s.userId);
    s.accessToken = tokens.accessToken;
    s.refreshToken = tokens.refreshToken;
    return s;
}

BackendFixture::SeededOwner BackendFixture::seedOwner(const QString &phone, const QString &pin,
                                                      const QStringList &storeNames, const QString &fullName)
{
    SeededOwner o;
    o.userId = BackendAccounts::createOwner(*m_server, phone, pin, fullName);
    for (const QString &name : storeNames)
        o.storeIds << BackendAccounts::createStore(*m_server, o.userId, name);
    return o;
}

QString BackendFixture::seedSalesperson(const QString &storeId, const QString &email, const QString &pin,
                                        const QJsonObject &permissions, bool mustChangePin)
{
    return BackendAccounts::createSalesperson(*m_server, storeId, email, pin, QStringLiteral("Test salesperson"),
                                              permissions, mustChangePin);
}

std::optional<QString> BackendFixture::verificationCode(const QString &phone)
{
    return BackendAccounts::devVerificationCode(*m_server, phone);
}

void BackendFixture::failWith(const QString &path, int status, const QByteArray &body, const QByteArray &contentType,
                              int times)
{
    BackendFault f;
    f.status = status;
    f.body = body;
    f.contentType = contentType;
    f.remaining = times;
    m_server->setFault(path, f);
}

void BackendFixture::delay(const QString &path, int delayMs, int times)
{
    BackendFault f;
    f.delayMs = delayMs;
    f.remaining = times;
    m_server->setFault(path, f);
}

void BackendFixture::drop(const QString &path, int times)
{
    BackendFault f;
    f.drop = true;
    f.remaining = times;
    m_server->setFault(path, f);
}

QString unreachableBaseUrl()
{
    // Listening on port 0 makes the system name a free port. The number is read before close(),
    // since a closed server reports port 0.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("http://127.0.0.1:9/api/v1");
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
}

namespace {
bool keyringStores()
{
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=kivo-probe"), QStringLiteral("service"),
                 QStringLiteral("kivo-keyring-probe"), QStringLiteral("key"), QStringLiteral("probe")});
    // True here means "do not restart the daemon", not that a secret was stored.
    if (!store.waitForStarted(5000))
        return true; // no secret-tool: nothing to repair with
    store.write("probe");
    // secret-tool reads the secret up to the end of its input, so without closing the channel it
    // would wait until the timeout.
    store.closeWriteChannel();
    if (!store.waitForFinished(15000)) {
        store.kill();
        store.waitForFinished(1000);
        return false;
    }
    const bool ok = store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0;
    if (ok) {
        QProcess::execute(QStringLiteral("secret-tool"),
                          {QStringLiteral("clear"), QStringLiteral("service"), QStringLiteral("kivo-keyring-probe"),
                           QStringLiteral("key"), QStringLiteral("probe")});
    }
    return ok;
}
} // namespace

void ensureTestKeyring()
{
    // One check per process; the lock file below does the same job between processes.
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    QLockFile lock(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kivo-test-keyring.lock"));
    // Zero turns off expiry by age. The default of 30 seconds could let another process take the
    // lock during a repair, where the first probe and the daemon may each take 15 seconds.
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return;
    // Probed under the lock, so a process that waited sees the repair of the one before it and
    // does not replace the daemon again.
    if (keyringStores())
        return;
    QProcess daemon;
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--replace"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted(5000))
        return;
    daemon.write("\n");
    daemon.closeWriteChannel();
    daemon.waitForFinished(15000);
    // The restarted daemon may need a moment before it stores, hence up to 20 probes with pauses.
    for (int i = 0; i < 20 && !keyringStores(); ++i)
        QThread::msleep(100);
}
