#pragma once

// A whole session stack over the in-process kivo-backend: the keyring (a service name of
// its own), temporary boxes, a temporary local database, the REST client, the repositories
// and the three state holders wired as the application wires them.

#include "app/app_services.h"
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/hive_cache.h"
#include "core/storage/secure_storage_service.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/data/network_probe.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/dashboard/data/store_repository.h"
#include "support/backend_fixture.h"
#include "support/settle.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>
#include <functional>
#include <qcoro/qcorotimer.h>

// Network links and TCP reachability as a test wants them.
class FakeProbe : public NetworkProbe {
public:
    QStringList links{QStringLiteral("ethernet")};
    bool reachable = true;
    bool hang = false; // the TCP attempt never answers (until its time limit)
    int connectAttempts = 0;
    int linkQueries = 0;
    std::function<bool()> linksWhen; // set: the links are told only once it holds

    QCoro::Task<QStringList> currentLinks() override
    {
        ++linkQueries;
        while (linksWhen && !linksWhen())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return links;
    }
    QCoro::Task<bool> canConnect(QString, quint16, std::chrono::milliseconds timeout) override
    {
        ++connectAttempts;
        if (hang) {
            co_await QCoro::sleepFor(timeout);
            co_return false;
        }
        co_return reachable;
    }
};

// A keyring that refuses writes of some keys (or everything).
class RefusingStorage : public SecureStorageService {
public:
    using SecureStorageService::SecureStorageService;
    QStringList refusedKeys;
    bool refuseAll = false;

    QCoro::Task<> write(QString key, QString value) override
    {
        if (refuseAll || refusedKeys.contains(key))
            throw SecureStorageError("keyring refused writing " + key.toStdString());
        co_await SecureStorageService::write(key, value);
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (refuseAll)
            throw SecureStorageError("keyring refused reading " + key.toStdString());
        co_return co_await SecureStorageService::read(key);
    }
};

inline QString uniqueKeyringService()
{
    return QStringLiteral("kivo-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

struct SessionEnv {
    BackendFixture backend;
    TempBoxes boxes;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<AuthRepositoryImpl> auth;
    std::shared_ptr<StoreRepository> stores;
    std::shared_ptr<StoreBloc> storeBloc;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<AppStartCubit> appStart;
    std::unique_ptr<AuthBloc> bloc;
    // The session as the application keeps it: its store part follows the store holder, its
    // member the sign-in holder, and it names the database's stock-ledger actor.
    std::shared_ptr<Session> session;
    QList<AuthState> authStates;
    double clockOffset = 0; // seconds added to the wall clock of the start decision

    explicit SessionEnv(std::shared_ptr<SecureStorageService> keyring = {})
    {
        storage = keyring ? std::move(keyring) : std::make_shared<SecureStorageService>(uniqueKeyringService());
        BoxStore::open(CacheKeys::appCacheBox);
        database = std::make_shared<AppDatabase>(QDir(boxes.path()).filePath(QStringLiteral("kivo_app.sqlite")));
        api = std::make_shared<ApiClient>(storage, backend.baseUrl());
        auth = std::make_shared<AuthRepositoryImpl>(api);
        auto db = database;
        stores = std::make_shared<StoreRepository>(api, [db] { return db; });
        storeBloc = std::make_shared<StoreBloc>(stores, storage, [db] { return db; });
        provideCurrentStoreTo(*api, sessionOfStores(*storeBloc));
        AppStartOptions options;
        options.probe = probe;
        options.probeHosts = {QStringLiteral("probe-a.invalid"), QStringLiteral("probe-b.invalid")};
        options.probeTimeout = std::chrono::milliseconds(100);
        options.refreshTimeout = std::chrono::milliseconds(3000);
        options.nowSeconds = [this] {
            return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + clockOffset;
        };
        appStart = std::make_shared<AppStartCubit>(storage, auth, storeBloc, stores, options);
        AuthBloc::Links links;
        auto start = appStart;
        auto sb = storeBloc;
        links.appStart = [start] { return start; };
        links.storeBloc = [sb] { return sb; };
        bloc = std::make_unique<AuthBloc>(auth, storage, links);
        QObject::connect(bloc.get(), &StateHolderBase::stateChanged, bloc.get(),
                         [this] { authStates.append(bloc->state()); });
        session = sessionOfStores(*storeBloc);
        const auto followMember = [this] {
            if (std::optional<SessionMember> member = sessionMemberOf(bloc->state()))
                session->setMember(std::move(*member));
        };
        QObject::connect(bloc.get(), &StateHolderBase::stateChanged, session.get(), followMember);
        followMember();
        nameStockLedgerActorFrom(*session, [db] { return db; });
    }

    ~SessionEnv()
    {
        // Let the work a decision started in the background (store refresh, silent token
        // refresh, their keyring writes) finish before the objects it uses go away.
        if (appStart && !QTest::qWaitFor([this] { return appStart->backgroundIdle(); }, 30000))
            qWarning("the background work of the start decision did not end");
        // And any other request a screen or a state holder started, while its client lives.
        kivoDrainRequests();
        try {
            awaitTask(SecureStorageService(storage->serviceName()).clearAll());
        } catch (...) {
        }
    }

    std::optional<QString> stored(const QString &key)
    {
        SecureStorageService plain(storage->serviceName());
        return awaitTask(plain.read(key));
    }
    void store(const QString &key, const QString &value)
    {
        SecureStorageService plain(storage->serviceName());
        awaitTask(plain.write(key, value));
    }

    void send(AuthEvent event) { awaitTask(bloc->add(std::move(event))); }

    // What a sign-in screen does with AuthAuthenticated: the stores into StoreBloc.
    void landOnStores()
    {
        const auto *a = bloc->state().as<AuthAuthenticated>();
        if (!a)
            return;
        QList<StoreModel> models;
        for (const QJsonValue &v : a->stores)
            models.append(StoreModel::fromJson(v.toObject()));
        awaitTask(storeBloc->add(LoadStores{models}));
    }
};

// A JWT-shaped token whose payload holds the given expiry.
inline QString jwtWithExpiry(std::optional<qint64> exp)
{
    QJsonObject payload{{QStringLiteral("sub"), QStringLiteral("u1")}};
    if (exp)
        payload.insert(QStringLiteral("exp"), *exp);
    const auto b64 = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(b64(R"({"alg":"none","typ":"JWT"})") + '.' +
                               b64(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".c2lnbmF0dXJl");
}

// ---------------------------------------------------------------------------------------
// The owner's sign-in, sign-up and PIN-reset screens in a window with the router, over a
// SessionEnv. The router applies the application's guard to the start decision of the
// session; screens nobody registered here (dashboard, store picker) open placeholders.

#include "app/routes/app_routes.h"
#include "app/routes/route_guards.h"
#include "app/screens/app_screens.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "features/auth/data/backend_phone_verifier.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QRegularExpression>
#include <QVBoxLayout>

// Collects the verification codes kivo-backend prints on its console in development mode.
class PrintedCodes {
public:
    PrintedCodes()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&PrintedCodes::handle);
    }
    ~PrintedCodes()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    // The last code printed for the number, or none.
    std::optional<QString> codeFor(const QString &phone) const
    {
        if (!m_codes.contains(phone))
            return std::nullopt;
        return m_codes.value(phone);
    }

private:
    static PrintedCodes *&instance()
    {
        static PrintedCodes *p = nullptr;
        return p;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        static const QRegularExpression line(QStringLiteral("verification code for (\\+\\d+) is (\\d{6})"));
        if (PrintedCodes *self = instance()) {
            const QRegularExpressionMatch m = line.match(message);
            if (m.hasMatch())
                self->m_codes.insert(m.captured(1), m.captured(2));
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }
    QtMessageHandler m_previous = nullptr;
    QHash<QString, QString> m_codes;
};

struct AuthScreensEnv {
    SessionEnv session;
    PrintedCodes printed;
    std::shared_ptr<BackendPhoneVerifier> verifier;
    std::unique_ptr<QWidget> window;
    AppRouter *router = nullptr;

    // Animations run as they do for users; a test that needs a still picture turns them off.
    explicit AuthScreensEnv(bool french = false, QSize size = QSize(1100, 760))
    {
        AppLocalizations::provide(qApp, french ? AppLocalizations::french() : AppLocalizations::english());
        verifier = std::make_shared<BackendPhoneVerifier>(session.backend.baseUrl());
        AuthSignupDependencies deps;
        AuthBloc *bloc = session.bloc.get();
        auto storeBloc = session.storeBloc;
        auto stores = session.stores;
        auto phone = verifier;
        deps.auth = [bloc]() -> AuthBloc & { return *bloc; };
        deps.storeBloc = [storeBloc]() { return storeBloc.get(); };
        deps.stores = [stores]() { return stores; };
        deps.phoneVerifier = [phone]() -> std::shared_ptr<PhoneVerifier> { return phone; };
        AppScreens screens;
        addAuthSignupScreens(screens, std::move(deps));
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto start = session.appStart;
        router = new AppRouter({appRoutes(screens), [start](const QString &path) {
                                    return resolveAppRedirect(start->state().status, path);
                                }});
        layout->addWidget(router);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the test window did not become active");
    }

    ~AuthScreensEnv()
    {
        window.reset();
        AppLocalizations::provide(qApp, AppLocalizations::english());
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        // What the closing window queued (deferred deletes among them) runs before the next test.
        if (!waitQueuedRun())
            qWarning("the event loop did not run what the closed window queued");
    }

    template <class T> T *screen() const { return qobject_cast<T *>(router->currentScreen()); }

    // Types on the keyboard, each key to the widget holding the focus then.
    static void typeKeys(const QString &text)
    {
        for (const QChar c : text) {
            QWidget *target = QApplication::focusWidget();
            if (!target)
                QFAIL("no widget has the keyboard focus");
            QTest::keyClick(target, c.toLatin1());
        }
    }
    static void pressKey(Qt::Key key)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            QFAIL("no widget has the keyboard focus");
        QTest::keyClick(target, key);
    }
    // Moves the focus forward with Tab until `widget` (or a widget inside it) holds it.
    static bool tabTo(QWidget *widget, int limit = 20)
    {
        for (int i = 0; i < limit; ++i) {
            QWidget *f = QApplication::focusWidget();
            if (f && (f == widget || widget->isAncestorOf(f)))
                return true;
            if (!f)
                return false;
            QTest::keyClick(f, Qt::Key_Tab);
        }
        return false;
    }
    // The requests that reached a path, their JSON bodies in order.
    QList<QJsonObject> bodiesOf(const QString &path)
    {
        QList<QJsonObject> bodies;
        for (const auto &r : session.backend.server().requests()) {
            if (r.path == path)
                bodies << QJsonDocument::fromJson(r.body).object();
        }
        return bodies;
    }
    // Saves the window to KIVO_SCREENSHOT_DIR/<name>.png when the variable is set.
    bool screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return true;
        QDir().mkpath(dir);
        return window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
};
