#include "backend_server.h"
#include "core/network/http_client.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

// kivo-backend's own rules: bearer and store checks, token rotation, faults, persistence.
class TestBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<HttpClient> m_client;

    BackendServer &server() { return m_backend->server(); }

    ApiRequestError failureOf(QCoro::Task<ApiResponse> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ApiRequestError &e) {
            return e;
        }
        throw std::runtime_error("the request did not fail");
    }

    static QString errorCode(const ApiRequestError &e)
    {
        return e.response()->data.toObject().value("error").toObject().value("code").toString();
    }

    ApiRequestOptions withBearer(const QString &path, const QString &token, const QString &store = {})
    {
        ApiRequestOptions o;
        o.path = path;
        if (!token.isNull())
            o.headers.insert("Authorization", "Bearer " + token.toUtf8());
        if (!store.isEmpty())
            o.headers.insert("X-Store-Id", store.toUtf8());
        return o;
    }

private slots:
    void init()
    {
        m_backend = std::make_unique<BackendFixture>();
        HttpClientOptions o;
        o.baseUrl = m_backend->baseUrl();
        m_client = std::make_unique<HttpClient>(o);
    }

    void cleanup()
    {
        m_client.reset();
        m_backend.reset();
    }

    void listensOnLoopbackOnly()
    {
        QVERIFY(server().port() != 0);
        QVERIFY(m_backend->baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        QCOMPARE(awaitTask(m_client->get("/health")).object().value("status").toString(), QStringLiteral("ok"));
    }

    void bearerChecks_data()
    {
        QTest::addColumn<QString>("token"); // null: no header
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("no header") << QString() << 401 << "missing_token";
        QTest::newRow("empty bearer") << QString("") << 401 << "missing_token";
        QTest::newRow("unknown token") << QString("not-a-real-token") << 401 << "invalid_token";
        QTest::newRow("expired token") << QString("EXPIRED") << 401 << "token_expired";
        QTest::newRow("valid token") << QString("VALID") << 200 << "";
    }

    void bearerChecks()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, code);
        const auto s = m_backend->createSession();
        if (token == "EXPIRED") {
            token = server().db().issueTokens(s.userId, -10).accessToken;
        } else if (token == "VALID") {
            token = s.accessToken;
        }
        if (status == 200) {
            const ApiResponse r = awaitTask(m_client->fetch(withBearer("/secure/echo", token)));
            QCOMPARE(r.payload().toObject().value("userId").toString(), s.userId);
        } else {
            const ApiRequestError e = failureOf(m_client->fetch(withBearer("/secure/echo", token)));
            QCOMPARE(e.statusCode().value_or(0), status);
            QCOMPARE(errorCode(e), code);
        }
    }

    void storeChecks()
    {
        const auto mine = m_backend->createSession();
        const auto theirs = m_backend->createSession();
        const QString ownPath = QStringLiteral("/stores/") + mine.storeId + QStringLiteral("/echo");
        const QString otherPath = QStringLiteral("/stores/") + theirs.storeId + QStringLiteral("/echo");
        QCOMPARE(awaitTask(m_client->fetch(withBearer(ownPath, mine.accessToken)))
                     .payload()
                     .toObject()
                     .value("storeId")
                     .toString(),
                 mine.storeId);
        const ApiRequestError refused = failureOf(m_client->fetch(withBearer(otherPath, mine.accessToken)));
        QCOMPARE(refused.statusCode().value_or(0), 403);
        QCOMPARE(errorCode(refused), QStringLiteral("FORBIDDEN"));
        // A salesperson added to a store may use it.
        const QString staff = server().db().createUser(QStringLiteral("Staff"), QStringLiteral("salesperson"));
        server().db().addStoreMember(theirs.storeId, staff, QStringLiteral("salesperson"));
        const auto staffTokens = server().db().issueTokens(staff);
        QCOMPARE(awaitTask(m_client->fetch(withBearer(otherPath, staffTokens.accessToken))).statusCode, 200);
    }

    void storeReceiptLayoutIsKept()
    {
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650000777"), QStringLiteral("1234"));
        const QString storeId = owner.storeIds.first();
        const QString token = server().db().issueTokens(owner.userId).accessToken;
        const QJsonObject layout{{QStringLiteral("footerText"), QStringLiteral("Merci !")},
                                 {QStringLiteral("showLogo"), true}};
        ApiRequestOptions patch = withBearer(QStringLiteral("/stores/") + storeId, token, storeId);
        patch.method = "PATCH";
        patch.body = QJsonObject{{QStringLiteral("receiptTemplate"), layout}};
        awaitTask(m_client->fetch(patch));
        auto storeOf = [&] {
            const QJsonArray stores =
                awaitTask(m_client->fetch(withBearer(QStringLiteral("/stores/mine"), token))).payload().toArray();
            return stores.first().toObject();
        };
        QCOMPARE(storeOf().value(QStringLiteral("receiptTemplate")).toObject(), layout);
        // A layout that is not an object is refused and the stored one stays.
        patch.body = QJsonObject{{QStringLiteral("receiptTemplate"), QStringLiteral("plain")}};
        QCOMPARE(failureOf(m_client->fetch(patch)).statusCode().value_or(0), 400);
        QCOMPARE(storeOf().value(QStringLiteral("receiptTemplate")).toObject(), layout);
        // null removes it.
        patch.body = QJsonObject{{QStringLiteral("receiptTemplate"), QJsonValue::Null}};
        awaitTask(m_client->fetch(patch));
        QVERIFY(!storeOf().contains(QStringLiteral("receiptTemplate")));
    }

    // The sign-in reply, the profile and "/stores/mine" list a user's stores the same way.
    void storeListsAgree_data()
    {
        QTest::addColumn<bool>("salesperson");
        QTest::newRow("owner of two stores") << false;
        QTest::newRow("salesperson") << true;
    }

    void storeListsAgree()
    {
        QFETCH(bool, salesperson);
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650000888"), QStringLiteral("1234"),
                                                {QStringLiteral("First"), QStringLiteral("Second")});
        const QJsonObject permissions{{QStringLiteral("canRefund"), true}};
        QJsonObject session;
        QJsonArray signedIn;
        if (salesperson) {
            m_backend->seedSalesperson(owner.storeIds.at(1), QStringLiteral("sam@example.com"), QStringLiteral("2468"),
                                       permissions);
            const QJsonObject reply =
                awaitTask(m_client->post("/auth/salesperson/login",
                                         QJsonObject{{"email", "sam@example.com"}, {"pin", "2468"}}))
                    .payload()
                    .toObject();
            signedIn.append(reply.value(QStringLiteral("store")));
            session = reply;
        } else {
            session = awaitTask(m_client->post("/auth/login", QJsonObject{{"phone", "+237650000888"}, {"pin", "1234"}}))
                          .payload()
                          .toObject();
            signedIn = session.value(QStringLiteral("stores")).toArray();
        }
        const QString token = session.value(QStringLiteral("accessToken")).toString();
        const QJsonArray profile = awaitTask(m_client->fetch(withBearer(QStringLiteral("/auth/profile"), token)))
                                       .payload()
                                       .toObject()
                                       .value(QStringLiteral("stores"))
                                       .toArray();
        const QJsonArray mine =
            awaitTask(m_client->fetch(withBearer(QStringLiteral("/stores/mine"), token))).payload().toArray();

        QCOMPARE(profile, signedIn);
        QCOMPARE(mine, signedIn);
        QCOMPARE(signedIn.size(), salesperson ? 1 : 2);
        for (qsizetype i = 0; i < signedIn.size(); ++i) {
            const QJsonObject store = signedIn.at(i).toObject();
            QCOMPARE(store.value(QStringLiteral("id")).toString(), owner.storeIds.at(salesperson ? 1 : i));
            QCOMPARE(store.value(QStringLiteral("ownerId")).toString(), owner.userId);
            QCOMPARE(store.value(QStringLiteral("currency")).toString(), QStringLiteral("XAF"));
            QCOMPARE(store.value(QStringLiteral("role")).toString(),
                     salesperson ? QStringLiteral("salesperson") : QStringLiteral("owner"));
            // Only owners see the invite code; only salespeople carry their permissions.
            QCOMPARE(store.contains(QStringLiteral("inviteCode")), !salesperson);
            QCOMPARE(store.value(QStringLiteral("employeeSettings")).toObject(),
                     salesperson ? permissions : QJsonObject());
        }
    }

    void oneSaleIsReadBackByItsMembersOnly()
    {
        const auto mine = m_backend->createSession();
        const auto theirs = m_backend->createSession();
        ApiRequestOptions post = withBearer(QStringLiteral("/sales"), mine.accessToken);
        post.method = "POST";
        const QJsonArray items{QJsonObject{{QStringLiteral("productName"), QStringLiteral("Tea")},
                                           {QStringLiteral("quantity"), 2},
                                           {QStringLiteral("unitPrice"), 300}}};
        post.body = QJsonObject{{QStringLiteral("storeId"), mine.storeId},
                                {QStringLiteral("localId"), QStringLiteral("sale-local-1")},
                                {QStringLiteral("items"), items}};
        const QString saleId =
            awaitTask(m_client->fetch(post)).payload().toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!saleId.isEmpty());
        auto get = [&](const QString &id, const QString &token, const QString &storeId) {
            ApiRequestOptions o = withBearer(QStringLiteral("/sales/") + id, token);
            o.query.append({QStringLiteral("storeId"), storeId});
            return o;
        };
        const QJsonObject sale = awaitTask(m_client->fetch(get(saleId, mine.accessToken, mine.storeId)))
                                     .payload()
                                     .toObject()
                                     .value(QStringLiteral("sale"))
                                     .toObject();
        QCOMPARE(sale.value(QStringLiteral("id")).toString(), saleId);
        QCOMPARE(sale.value(QStringLiteral("localId")).toString(), QStringLiteral("sale-local-1"));
        QCOMPARE(sale.value(QStringLiteral("items")).toArray(), items);
        QCOMPARE(failureOf(m_client->fetch(get(saleId, theirs.accessToken, mine.storeId))).statusCode().value_or(0),
                 403);
        QCOMPARE(failureOf(m_client->fetch(get(saleId, theirs.accessToken, theirs.storeId))).statusCode().value_or(0),
                 404);
        QCOMPARE(failureOf(m_client->fetch(get(QStringLiteral("nope"), mine.accessToken, mine.storeId)))
                     .statusCode()
                     .value_or(0),
                 404);
    }

    // The seller of a sale is the signed-in user of the request, whatever the body names.
    void theSellerOfASaleIsTheBearersUser_data()
    {
        QTest::addColumn<QJsonValue>("named");
        QTest::newRow("another user") << QJsonValue(QStringLiteral("someone-else"));
        QTest::newRow("none") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void theSellerOfASaleIsTheBearersUser()
    {
        QFETCH(QJsonValue, named);
        const auto seller = m_backend->createSession(QStringLiteral("salesperson"));
        ApiRequestOptions post = withBearer(QStringLiteral("/sales"), seller.accessToken);
        post.method = "POST";
        QJsonObject body{{QStringLiteral("storeId"), seller.storeId},
                         {QStringLiteral("localId"), QStringLiteral("sale-local-2")},
                         {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("quantity"), 1},
                                                                          {QStringLiteral("unitPrice"), 500}}}}};
        if (!named.isUndefined())
            body.insert(QStringLiteral("salespersonId"), named);
        post.body = body;
        const QJsonObject sale = awaitTask(m_client->fetch(post)).payload().toObject();
        QCOMPARE(sale.value(QStringLiteral("salespersonId")).toString(), seller.userId);

        ApiRequestOptions read =
            withBearer(QStringLiteral("/sales/") + sale.value(QStringLiteral("id")).toString(), seller.accessToken);
        read.query.append({QStringLiteral("storeId"), seller.storeId});
        const QJsonObject stored =
            awaitTask(m_client->fetch(read)).payload().toObject().value(QStringLiteral("sale")).toObject();
        QCOMPARE(stored.value(QStringLiteral("salespersonId")).toString(), seller.userId);
    }

    void refreshRotatesTheRefreshToken()
    {
        const auto s = m_backend->createSession();
        const ApiResponse r = awaitTask(m_client->post("/auth/refresh", QJsonObject{{"refreshToken", s.refreshToken}}));
        const QJsonObject data = r.payload().toObject();
        const QString access = data.value("accessToken").toString();
        QVERIFY(!access.isEmpty() && access != s.accessToken);
        QVERIFY(!data.value("refreshToken").toString().isEmpty());
        QCOMPARE(awaitTask(m_client->fetch(withBearer("/secure/echo", access))).statusCode, 200);

        const ApiRequestError reused =
            failureOf(m_client->post("/auth/refresh", QJsonObject{{"refreshToken", s.refreshToken}}));
        QCOMPARE(reused.statusCode().value_or(0), 401);
        QCOMPARE(errorCode(reused), QStringLiteral("invalid_token"));
        const ApiRequestError missing = failureOf(m_client->post("/auth/refresh", QJsonObject{}));
        QCOMPARE(missing.statusCode().value_or(0), 400);
        const ApiRequestError garbled = failureOf(m_client->post("/auth/refresh", QJsonValue(QStringLiteral("{"))));
        QCOMPARE(garbled.statusCode().value_or(0), 400);
    }

    void tokensAreStoredAsDigestsOnly()
    {
        const auto s = m_backend->createSession();
        SQLite::Statement st(server().db().sql(),
                             "SELECT token_hash FROM access_tokens UNION ALL SELECT token_hash FROM refresh_tokens");
        int rows = 0;
        while (st.executeStep()) {
            const QString stored = QString::fromStdString(st.getColumn(0).getString());
            QVERIFY(stored != s.accessToken && stored != s.refreshToken);
            QCOMPARE(stored.size(), 64);
            ++rows;
        }
        QCOMPARE(rows, 2);
    }

    void unknownRoutesAndMethods()
    {
        QCOMPARE(errorCode(failureOf(m_client->get("/no/such/route"))), QStringLiteral("NOT_FOUND"));
        QCOMPARE(failureOf(m_client->post("/health")).statusCode().value_or(0), 405);
        QCOMPARE(failureOf(m_client->get(QStringLiteral("http://127.0.0.1:%1/other").arg(server().port())))
                     .statusCode()
                     .value_or(0),
                 404);
    }

    void faultsApplyAsManyTimesAsAsked()
    {
        m_backend->failWith("/health", 503, R"({"error":{"code":"MAINTENANCE_MODE"}})", "application/json", 2);
        QCOMPARE(failureOf(m_client->get("/health")).statusCode().value_or(0), 503);
        QCOMPARE(failureOf(m_client->get("/health")).statusCode().value_or(0), 503);
        QCOMPARE(awaitTask(m_client->get("/health")).statusCode, 200);
        QCOMPARE(server().hits("/health"), 3);

        BackendFault onPostOnly;
        onPostOnly.status = 500;
        server().setFault("/echo", onPostOnly, "POST");
        QCOMPARE(awaitTask(m_client->get("/echo")).statusCode, 200);
        QCOMPARE(failureOf(m_client->post("/echo")).statusCode().value_or(0), 500);
        server().clearFaults();
        QCOMPARE(awaitTask(m_client->post("/echo")).statusCode, 200);
    }

    void delayedFaultStillChecksAccess()
    {
        m_backend->delay("/secure/echo", 100);
        QCOMPARE(failureOf(m_client->get("/secure/echo")).statusCode().value_or(0), 401);
    }

    void dataSurvivesARestart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("b.sqlite"));
        BackendDatabase::TokenPair tokens;
        {
            BackendServer first(file);
            const QString user = first.db().createUser(QStringLiteral("U"), QStringLiteral("owner"));
            tokens = first.db().issueTokens(user);
        }
        BackendServer second(file);
        registerAllRoutes(second);
        QVERIFY(second.listen(0));
        HttpClientOptions o;
        o.baseUrl = second.baseUrl();
        HttpClient client(o);
        QCOMPARE(awaitTask(client.fetch(withBearer("/secure/echo", tokens.accessToken))).statusCode, 200);
    }

    void commandLinePicksAFreePortAndPrintsIt()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend/kivo-backend");
        if (!QFileInfo::exists(program))
            QSKIP("kivo-backend is not built beside the tests");
        QTemporaryDir dir;
        QProcess backend;
        backend.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                                dir.filePath(QStringLiteral("cli.sqlite"))});
        QVERIFY(backend.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(backend.canReadLine(), 10000);
        const QString line = QString::fromUtf8(backend.readLine()).trimmed();
        const auto match =
            QRegularExpression(QStringLiteral("^kivo-backend listening on 127\\.0\\.0\\.1:(\\d+)$")).match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        HttpClientOptions o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(match.captured(1));
        HttpClient client(o);
        QCOMPARE(awaitTask(client.get("/health")).statusCode, 200);
        backend.terminate();
        QVERIFY(backend.waitForFinished(5000));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("cli.sqlite"))));
    }

    void commandLineRefusesABadPort()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend/kivo-backend");
        if (!QFileInfo::exists(program))
            QSKIP("kivo-backend is not built beside the tests");
        QTemporaryDir dir;
        QProcess backend;
        backend.start(program, {QStringLiteral("--port"), QStringLiteral("70000"), QStringLiteral("--data"),
                                dir.filePath(QStringLiteral("x.sqlite"))});
        QVERIFY(backend.waitForFinished(10000));
        QCOMPARE(backend.exitCode(), 2);
    }

    void occupiedPortIsReported()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir dir;
        BackendServer second(dir.filePath(QStringLiteral("c.sqlite")));
        QCOMPARE(second.listen(taken.serverPort()), quint16(0));
    }
};

KIVO_TEST_MAIN(TestBackend)
#include "tst_backend.moc"
