/*
 * Starts a backend inside the test process for each test and talks to it through a real HTTP
 * client, checking status codes, error codes and stored results. Most tests open a shop, hire
 * staff, upload records with the helpers and then read the outcome back through send(), which
 * turns success and failure alike into a Reply. The backend, the client and the phone counter are
 * shared members, rebuilt by init() and torn down by cleanup(), so no test sees another's
 * accounts. Functions ending in _data() feed rows to the test of the same name. Where no route is
 * used for a step, the backend's own functions or its database are called directly.
 */
#include "account_store.h"
#include "backend_server.h"
#include "core/network/http_client.h"
#include "routes/notification_routes.h"
#include "routes/support_routes.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"
#include "sync_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

// kivo-backend's routes for the team, the settings and account pages, voice intake, the
// notification centre, the advisor, achievements and support, over real HTTP.
class TestBackendFeatures : public QObject {
    Q_OBJECT

    struct Reply {
        // Stays 0 when the request failed without an HTTP status, so a lost connection shows up as
        // a mismatch in a status comparison instead of an exception.
        int status = 0;
        QJsonValue body;
        // QJsonValue::toObject() gives an empty object for anything else, so a reply without
        // "data" yields {} and the values read from it become 0, false or "". That is why the
        // tests check the status or a telling value as well when they expect nothing.
        QJsonObject data() const { return body.toObject().value(QStringLiteral("data")).toObject(); }
        QString code() const
        {
            // Empty on success, because a missing "error" object reads as an empty one.
            // Table-driven tests rely on this by listing "" as the expected code of their 200
            // rows.
            return body.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
        }
    };

    // An owner with an account, one store and a session; salespeople of that store.
    struct Shop {
        // Also the owner's member id in the team routes, which the tests use to show that an owner
        // can be neither deactivated nor given a new PIN there.
        QString ownerId;
        QString storeId;
        QString ownerToken;
    };
    struct Staff {
        QString userId;
        // An access token issued at hiring. Deactivation makes it useless, so a test that needs
        // the same person afterwards has to issue another.
        QString token;
    };

    // Declared before the client, so that on destruction the client goes first, as members are
    // destroyed in reverse order. cleanup() keeps the same order by hand.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<HttpClient> m_client;
    // Number of shops opened in the current test. It makes each owner's phone unique and
    // predictable: the first shop of a test gets +237650000001, which several sign-in checks spell
    // out.
    int m_phones = 0;

    // The fixture's backend, valid between init() and cleanup(). A test that points the client at
    // another server must not use this for that server's data.
    BackendServer &server() { return m_backend->server(); }

    // Sends one request and waits for its answer. An empty token sends no Authorization header,
    // which is how the 401 checks are made, and an Undefined body sends none at all, while a JSON
    // null would count as a body. The query and the extra headers come last because few calls need
    // them.
    Reply send(const QByteArray &method, const QString &path, const QString &token,
               const QJsonValue &body = QJsonValue(QJsonValue::Undefined), const ApiQuery &query = {},
               const ApiHeaders &headers = {})
    {
        ApiRequestOptions o;
        o.method = method;
        o.path = path;
        o.query = query;
        o.headers = headers;
        // Added to the caller's headers rather than replacing them, so a deletion can carry both
        // its confirmation header and the token.
        if (!token.isEmpty())
            o.headers.insert("Authorization", "Bearer " + token.toUtf8());
        if (!body.isUndefined())
            o.body = body;
        // The client throws for a refused request, yet a refusal is what many tests want to see.
        // Catching ApiRequestError here gives 4xx and 5xx answers the same shape as a 200, with
        // the JSON error body kept for Reply::code().
        try {
            const ApiResponse r = awaitTask(m_client->fetch(o));
            return {r.statusCode, r.data};
        } catch (const ApiRequestError &e) {
            // An error may carry no status and no response at all, for example when nothing
            // answered; both cases are given a plain default, 0 and a null body.
            return {e.statusCode().value_or(0), e.response() ? e.response()->data : QJsonValue()};
        }
    }

    // Seeds an owner with a store and hands out a token without a sign-in request. The PIN matters
    // only to tests that sign in or prove it; pinChange() passes "2468" so that the owner and the
    // salesperson start from the same one.
    Shop openShop(const QString &pin = QStringLiteral("1357"))
    {
        // Pads the counter with zeros to seven digits: 1 becomes "0000001" and the phone
        // "+237650000001". Tests with a fixed phone number therefore depend on their shop being
        // the first one opened.
        const QString phone = QStringLiteral("+23765%1").arg(++m_phones, 7, 10, QLatin1Char('0'));
        // first() needs a non-empty list, so this relies on the fixture seeding the owner with at
        // least one store.
        const auto owner = m_backend->seedOwner(phone, pin);
        return {owner.userId, owner.storeIds.first(), BackendAccounts::issueTokens(server(), owner.userId).accessToken};
    }

    // Adds an active salesperson whose PIN is "2468", the value the later sign-in checks use. The
    // permissions are the flags of the member's settings, such as "can_refund"; without them the
    // member has no extra rights, and requests that need one are refused.
    Staff hire(const Shop &shop, const QString &email, const QJsonObject &permissions = {})
    {
        const QString id = m_backend->seedSalesperson(shop.storeId, email, QStringLiteral("2468"), permissions);
        return {id, BackendAccounts::issueTokens(server(), id).accessToken};
    }

    // Path of the team list and, with "/" and a user id added, of a single member.
    static QString team(const Shop &shop)
    {
        return QStringLiteral("/stores/") + shop.storeId + QStringLiteral("/employees");
    }

    // The member of the team list with that id.
    QJsonObject listed(const Shop &shop, const QString &userId)
    {
        // Asks the server again on each call, so it shows the state after the last change.
        // toArray() returns by value, which keeps the array alive for the whole loop although the
        // Reply it came from is gone. A member who is not on the list, or a refused request, gives
        // an empty object.
        for (const QJsonValue &v : send("GET", team(shop), shop.ownerToken).data().value("employees").toArray()) {
            if (v.toObject().value("id").toString() == userId)
                return v.toObject();
        }
        return {};
    }

    // Puts a product straight into the store's catalogue, with no request and so no rights needed.
    // The defaults are a cost of 100 and a price of 150.
    QString product(const Shop &shop, const QString &name, qint64 quantity, qint64 cost = 100, qint64 price = 150)
    {
        // The id is made here because the seeding call is not asked for one; the sale lines and
        // the stock movements refer to the product by it.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        seedCatalogProducts(server(), shop.storeId,
                            {QJsonObject{{"id", id},
                                         {"customName", name},
                                         {"quantity", quantity},
                                         {"costPrice", cost},
                                         {"sellingPrice", price}}});
        return id;
    }

    // A sale uploaded by `token`'s user, made by `seller`, at `recordedAt` (ISO 8601).
    QString sell(const Shop &shop, const QString &token, const QString &seller, const QJsonArray &items,
                 const QString &recordedAt, qint64 discount = 0, qint64 belowMin = 0)
    {
        // The uploader and the seller are separate: the token says who sends the sale and
        // salespersonId who made it. A fresh localId each time keeps two otherwise equal sales
        // apart. If the upload is refused, the returned id is an empty string, so a missing right
        // shows up later as wrong figures.
        const Reply r = send("POST", "/sales", token,
                             QJsonObject{{"storeId", shop.storeId},
                                         {"salespersonId", seller},
                                         {"localId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                         {"items", items},
                                         {"discountAmount", discount},
                                         {"belowMinAmount", belowMin},
                                         {"recordedAt", recordedAt}});
        return r.data().value("id").toString();
    }

    // Builds one item of a sale. With an empty productId the "storeProductId" key is left out
    // altogether, which makes the item a free one, such as a repair, that is tied to no product in
    // the catalogue.
    static QJsonObject line(const QString &productId, const QString &name, int quantity, int unitPrice)
    {
        QJsonObject o{{"itemName", name}, {"quantity", quantity}, {"unitPrice", unitPrice}};
        if (!productId.isEmpty())
            o.insert("storeProductId", productId);
        return o;
    }

    // Local wall-clock time with three decimals and no zone or "Z", as opposed to nowUtc(), whose
    // text ends in "Z". Mixing the two up would shift a record by the machine's offset from UTC.
    static QString localIso(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }
    static QString nowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

    // A WAV header and a little silence, as the recorders write it.
    static QByteArray wav()
    {
        // Gives 244 bytes: 4 + 4 + 8 + 24 + 4 + 200. The sized QByteArray constructor is needed
        // for the last part, since zero bytes in a plain string literal would end it at the first
        // one.
        QByteArray bytes("RIFF");
        bytes += QByteArray::fromHex("24000100") + "WAVEfmt " + QByteArray(24, '\1') + "data" + QByteArray(200, '\0');
        return bytes;
    }

private slots:
    // Qt Test calls this before each test function and before each row of a table, so every row
    // starts with an empty backend and the phone counter at 0.
    void init()
    {
        m_backend = std::make_unique<BackendFixture>();
        m_phones = 0;
        HttpClientOptions o;
        // The address has to be read from the running fixture, so the backend is created before
        // the client.
        o.baseUrl = m_backend->baseUrl();
        m_client = std::make_unique<HttpClient>(o);
    }

    // Called after each test or row, also when a QCOMPARE failed and left the test early, so the
    // tests need no tidying of their own.
    void cleanup()
    {
        // The client goes first, while the server it is connected to still exists. After
        // recordsOfAnOlderFileAreKept() it is already null, and resetting it again does nothing.
        m_client.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------------ team

    // Every team route: no token 401, another store's owner 403, the store's salesperson 403
    // (reading their own activity aside).
    void teamRoutesCheckTheCaller_data()
    {
        // The columns must be declared in the order in which the rows stream their values, and
        // with the same types as in the QFETCH calls of the test.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("suffix"); // after the member's path; "-" for the team path
        QTest::addColumn<QJsonValue>("body");
        // Status expected for a salesperson who asks about a colleague.
        QTest::addColumn<int>("salespersonStatus");
        // An Undefined value makes send() leave the body out, as a GET or a DELETE would.
        const QJsonValue none(QJsonValue::Undefined);
        // The method is wrapped in QByteArray because Qt Test stores a bare string literal as a
        // QString, which would not match this column's type. The suffix can stay a literal for the
        // same reason.
        QTest::newRow("list") << QByteArray("GET") << "-" << none << 403;
        // The body is a valid invitation, so a 403 here comes from the caller's role and not from
        // the input.
        QTest::newRow("invite") << QByteArray("POST") << "-"
                                << QJsonValue(QJsonObject{{"email", "new@shop.cm"}, {"fullName", "New"}}) << 403;
        QTest::newRow("update") << QByteArray("PUT") << "" << QJsonValue(QJsonObject{{"commissionRate", 5}}) << 403;
        QTest::newRow("remove") << QByteArray("DELETE") << "" << none << 403;
        QTest::newRow("deactivate") << QByteArray("PATCH") << "/deactivate" << none << 403;
        QTest::newRow("reset PIN") << QByteArray("POST") << "/reset-pin" << none << 403;
        QTest::newRow("resend") << QByteArray("POST") << "/resend-invite" << none << 403;
        QTest::newRow("another's activity") << QByteArray("GET") << "/activity" << none << 403;
    }

    void teamRoutesCheckTheCaller()
    {
        // Runs one route three times, with no token, with the owner of another store and with a
        // salesperson. It ends by checking that none of these attempts had an effect.
        QFETCH(QByteArray, method);
        QFETCH(QString, suffix);
        QFETCH(QJsonValue, body);
        QFETCH(int, salespersonStatus);
        const Shop shop = openShop();
        const Shop other = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        // Ann is the member acted upon and Sam the one who asks. Had Sam been both, the activity
        // row would hit the exception for one's own report.
        const Staff ann = hire(shop, QStringLiteral("ann@shop.cm"));
        // With "-" the path is the team list itself; with "/deactivate" it becomes
        // /stores/<store>/employees/<ann>/deactivate. An empty suffix addresses the member, as for
        // PUT and DELETE.
        const QString path = suffix == QLatin1String("-") ? team(shop) : team(shop) + "/" + ann.userId + suffix;
        // The activity route refuses a request without a period, so one is sent to all routes to
        // keep a 400 from hiding the status under test.
        const ApiQuery query{{"from", "2020-01-01T00:00:00.000"}, {"to", "2030-01-01T00:00:00.000"}};
        Reply r = send(method, path, QString(), body, query);
        QCOMPARE(r.status, 401);
        r = send(method, path, other.ownerToken, body, query);
        QCOMPARE(r.status, 403);
        r = send(method, path, sam.token, body, query);
        QCOMPARE(r.status, salespersonStatus);
        if (salespersonStatus == 403)
            QCOMPARE(r.code(), QStringLiteral("FORBIDDEN"));
        // Nothing changed: ann is still an active member with her PIN.
        QCOMPARE(listed(shop, ann.userId).value("status").toString(), QStringLiteral("active"));
        // A sign-in with the PIN from hire() shows that the refused reset-pin calls did not
        // replace it, which the status in the list alone would not prove.
        QCOMPARE(
            send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "ann@shop.cm"}, {"pin", "2468"}}).status,
            200);
    }

    // The invited salesperson signs in on another device with the temporary PIN, chooses a
    // PIN of their own and lands in the store.
    void invitedSalespersonSignsInWithTheTemporaryPin()
    {
        const Shop shop = openShop();
        // The address and the name are sent with spaces around them. The reply has them trimmed
        // but keeps the capitals of the address, while the lookups below find the account with a
        // lower-case one.
        const Reply invited =
            send("POST", team(shop), shop.ownerToken, QJsonObject{{"email", " Awa@Shop.cm "}, {"fullName", " Awa "}});
        QCOMPARE(invited.status, 201);
        const QJsonObject data = invited.data();
        // No e-mail went out, and the temporary PIN is in the reply itself; the test takes it from
        // there to play the salesperson.
        QCOMPARE(data.value("emailSent"), QJsonValue(false));
        const QString pin = data.value("tempPin").toString();
        // The PIN is compared as text, since a value such as "0042" would lose its leading zeros
        // as a number.
        QVERIFY2(QRegularExpression("^[0-9]{4}$").match(pin).hasMatch(), qPrintable(pin));
        const QJsonObject employee = data.value("employee").toObject();
        const QString id = employee.value("id").toString();
        QCOMPARE(employee.value("email").toString(), QStringLiteral("Awa@Shop.cm"));
        QCOMPARE(employee.value("fullName").toString(), QStringLiteral("Awa"));
        QCOMPARE(employee.value("role").toString(), QStringLiteral("salesperson"));
        QCOMPARE(employee.value("status").toString(), QStringLiteral("pending_first_login"));
        QCOMPARE(employee.value("inviteEmailSent"), QJsonValue(false));
        QCOMPARE(employee.value("commissionRate").toDouble(), 0.0);
        QCOMPARE(employee.value("settings").toObject(), QJsonObject());
        // A member without a code has no such key, rather than an empty one.
        QVERIFY(!employee.contains("salespersonCode"));

        // Only a salted hash of the PIN is kept.
        SQLite::Statement st(server().db().sql(), "SELECT pin_hash, pin_salt FROM accounts WHERE user_id = ?");
        // In SQLite parameters are counted from 1 but result columns from 0, hence bind(1) here
        // and getColumn(0) for the first column below.
        st.bind(1, id.toStdString());
        QVERIFY(st.executeStep());
        QVERIFY(st.getColumn(0).getString() != pin.toStdString());
        QVERIFY(!st.getColumn(1).getString().empty());

        // The second device: lookup, sign-in with the temporary PIN, a PIN of their own.
        const QJsonObject lookup =
            send("POST", "/auth/salesperson/lookup", {}, QJsonObject{{"email", "awa@shop.cm"}}).data();
        // Lets the device tell that a temporary PIN is due before any PIN has been entered.
        QCOMPARE(lookup.value("isFirstLogin"), QJsonValue(true));
        QCOMPARE(lookup.value("storeId").toString(), shop.storeId);
        const QJsonObject first =
            send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "awa@shop.cm"}, {"pin", pin}}).data();
        // A temporary PIN does not open a session. It gives a firstLoginToken, which the set-pin
        // request sends in its body, with no Authorization header, and only that request returns
        // the user and the store.
        QCOMPARE(first.value("requiresPinChange"), QJsonValue(true));
        // The temporary PIN could happen to be "8642". Choosing another in that case keeps the two
        // apart, as the last checks expect one of them to fail and the other to work.
        const QString own = pin == QLatin1String("8642") ? QStringLiteral("8643") : QStringLiteral("8642");
        const QJsonObject session = send("POST", "/auth/salesperson/set-pin", {},
                                         QJsonObject{{"firstLoginToken", first.value("firstLoginToken")}, {"pin", own}})
                                        .data();
        QCOMPARE(session.value("store").toObject().value("id").toString(), shop.storeId);
        QCOMPARE(session.value("user").toObject().value("role").toString(), QStringLiteral("salesperson"));
        const QJsonObject now = listed(shop, id);
        QCOMPARE(now.value("status").toString(), QStringLiteral("active"));
        // False in the reply to the invitation and true now, although nothing was e-mailed in
        // between: the value changes once the salesperson has set a PIN.
        QCOMPARE(now.value("inviteEmailSent"), QJsonValue(true));
        // The temporary PIN no longer signs in.
        QCOMPARE(
            send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "awa@shop.cm"}, {"pin", pin}}).code(),
            QStringLiteral("WRONG_PIN"));
        QCOMPARE(
            send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "awa@shop.cm"}, {"pin", own}}).status,
            200);
    }

    // The rows come in two kinds: malformed input, answered with 400, and an address that already
    // has an account, answered with 409.
    void invitationRefusesBadInput_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("no dot after the at sign")
            << QJsonValue(QJsonObject{{"email", "a@b"}, {"fullName", "A"}}) << 400;
        QTest::newRow("two at signs") << QJsonValue(QJsonObject{{"email", "a@b@c.cm"}, {"fullName", "A"}}) << 400;
        // Two spaces are left empty by trimming, so the name counts as missing.
        QTest::newRow("no name") << QJsonValue(QJsonObject{{"email", "a@b.cm"}, {"fullName", "  "}}) << 400;
        QTest::newRow("name too long") << QJsonValue(QJsonObject{{"email", "a@b.cm"}, {"fullName", QString(121, 'x')}})
                                       << 400;
        QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << 400;
        // Differs from the hired salesperson's address in capitals only, so it passes just if the
        // comparison ignores case.
        QTest::newRow("address in use") << QJsonValue(QJsonObject{{"email", "SAM@shop.cm"}, {"fullName", "Sam"}})
                                        << 409;
    }

    void invitationRefusesBadInput()
    {
        QFETCH(QJsonValue, body);
        QFETCH(int, status);
        const Shop shop = openShop();
        hire(shop, QStringLiteral("sam@shop.cm"));
        QCOMPARE(send("POST", team(shop), shop.ownerToken, body).status, status);
        // Two members, the owner and Sam: a refused invitation must not leave a pending one
        // behind.
        QCOMPARE(send("GET", team(shop), shop.ownerToken).data().value("employees").toArray().size(), 2);
    }

    // The member screen's save: code, commission and the flags (foreign keys kept), which the
    // salesperson's device then receives with its store.
    void memberUpdateReachesTheSalesperson()
    {
        const Shop shop = openShop();
        // Starts with "can_refund" true. The settings sent below have it false, so the test also
        // shows that an update can take a right away.
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"), QJsonObject{{"can_refund", true}});
        // "theme" is not a permission flag; it stands for a key the backend does not know and has
        // to hand back untouched.
        QJsonObject settings{{"theme", "dark"}};
        // Each flag is true if its name contains "credit": can_record_credit, can_collect_credit
        // and can_view_credit. The other nine are false, and the mix would expose flags that are
        // swapped or all set alike.
        for (const char *flag : {"can_discount", "can_discount_below_min", "can_manage_inventory", "can_record_credit",
                                 "can_collect_credit", "can_view_credit", "can_swap", "can_trade_in", "can_issue_iou",
                                 "can_settle_iou", "can_refund", "can_invoice"})
            settings.insert(QLatin1String(flag), QByteArray(flag).contains("credit"));
        const Reply r =
            send("PUT", team(shop) + "/" + sam.userId, shop.ownerToken,
                 QJsonObject{{"salespersonCode", "  S-01 "}, {"settings", settings}, {"commissionRate", 12.5}});
        QCOMPARE(r.status, 200);
        const QJsonObject employee = r.data().value("employee").toObject();
        QCOMPARE(employee.value("salespersonCode").toString(), QStringLiteral("S-01"));
        QCOMPARE(employee.value("commissionRate").toDouble(), 12.5);
        QCOMPARE(employee.value("settings").toObject(), settings);
        // The PUT reply and the list entry must be the same object, so a screen can replace its
        // copy of the member with the reply.
        QCOMPARE(listed(shop, sam.userId), employee);
        // Read with the salesperson's own token, where the flags come as "employeeSettings" of the
        // store.
        const QJsonObject store =
            send("GET", "/auth/profile", sam.token).data().value("stores").toArray().first().toObject();
        QCOMPARE(store.value("employeeSettings").toObject(), settings);

        // A blank code clears it; a body naming only the rate leaves the rest.
        const QJsonObject cleared = send("PUT", team(shop) + "/" + sam.userId, shop.ownerToken,
                                         QJsonObject{{"salespersonCode", "   "}, {"commissionRate", 0}})
                                        .data()
                                        .value("employee")
                                        .toObject();
        // Clearing removes the key, as for a member who has not had a code. The settings were not
        // in the body and so have to survive.
        QVERIFY(!cleared.contains("salespersonCode"));
        QCOMPARE(cleared.value("settings").toObject(), settings);
        QCOMPARE(cleared.value("commissionRate").toDouble(), 0.0);
    }

    // Each row breaks one field. The wrong types are refused and not converted: the text "5" is no
    // rate and the text "true" no flag.
    void memberUpdateRefusesBadInput_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("code as a number") << QJsonObject{{"salespersonCode", 12}};
        // One character more than 40; the code is otherwise harmless, so the length alone has to
        // cause the refusal.
        QTest::newRow("code too long") << QJsonObject{{"salespersonCode", QString(41, 'C')}};
        QTest::newRow("settings as a list") << QJsonObject{{"settings", QJsonArray{}}};
        QTest::newRow("flag as a text") << QJsonObject{{"settings", QJsonObject{{"can_swap", "true"}}}};
        QTest::newRow("rate as a text") << QJsonObject{{"commissionRate", "5"}};
        QTest::newRow("negative rate") << QJsonObject{{"commissionRate", -1}};
        QTest::newRow("rate above 100") << QJsonObject{{"commissionRate", 100.5}};
    }

    void memberUpdateRefusesBadInput()
    {
        QFETCH(QJsonObject, body);
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"), QJsonObject{{"can_swap", true}});
        const QJsonObject before = listed(shop, sam.userId);
        // Adds a valid code "X" to bodies that have none. A route that stored the code before
        // rejecting, say, the rate -1 would then differ from the snapshot taken above; with only
        // the bad field in the body such a partial save would go unnoticed.
        body.insert("salespersonCode",
                    body.value("salespersonCode").isUndefined() ? QJsonValue("X") : body.value("salespersonCode"));
        const Reply r = send("PUT", team(shop) + "/" + sam.userId, shop.ownerToken, body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.code(), QStringLiteral("VALIDATION_ERROR"));
        QCOMPARE(listed(shop, sam.userId), before); // nothing of the body was applied
        // An unknown member gives 404, and the empty body shows that this needs no field to be
        // present.
        QCOMPARE(send("PUT", team(shop) + "/nobody", shop.ownerToken, QJsonObject{}).status, 404);
    }

    // A new temporary PIN replaces the member's PIN; a resend is for a pending invitation only.
    void temporaryPinsReplaceThePin()
    {
        // Follows one member from active to pending: a resend is refused first, then a reset makes
        // the account pending, after which the same resend works.
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        const QString member = team(shop) + "/" + sam.userId;
        // hire() makes an active member with a PIN, so there is no invitation left to send.
        QCOMPARE(send("POST", member + "/resend-invite", shop.ownerToken).code(), QStringLiteral("INVITE_ACCEPTED"));
        const Reply reset = send("POST", member + "/reset-pin", shop.ownerToken);
        QCOMPARE(reset.status, 200);
        QCOMPARE(reset.data().value("emailSent"), QJsonValue(false));
        const QString pin = reset.data().value("tempPin").toString();
        QCOMPARE(pin.size(), 4);
        // The new PIN is generated and might equal the old "2468". The old one would then rightly
        // sign in, so the check is skipped in that case.
        if (pin != QLatin1String("2468"))
            QCOMPARE(send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "sam@shop.cm"}, {"pin", "2468"}})
                         .code(),
                     QStringLiteral("WRONG_PIN"));
        // The reset PIN is treated like the one of an invitation: it signs in, but a PIN of their
        // own has to follow.
        QCOMPARE(send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "sam@shop.cm"}, {"pin", pin}})
                     .data()
                     .value("requiresPinChange"),
                 QJsonValue(true));
        QCOMPARE(listed(shop, sam.userId).value("status").toString(), QStringLiteral("pending_first_login"));
        // Pending again: a resend hands out yet another PIN.
        const Reply resent = send("POST", member + "/resend-invite", shop.ownerToken);
        // The reply to a resend has the same shape as that to a reset. Only the length is checked,
        // because the new PIN could by chance repeat the last one.
        QCOMPARE(resent.status, 200);
        QCOMPARE(resent.data().value("tempPin").toString().size(), 4);
        // The owner's own PIN cannot be reset here.
        QCOMPARE(send("POST", team(shop) + "/" + shop.ownerId + "/reset-pin", shop.ownerToken).status, 403);
        QCOMPARE(send("POST", team(shop) + "/nobody/reset-pin", shop.ownerToken).status, 404);
    }

    void deactivationThenRemoval()
    {
        // Deactivation keeps the member on the list and their history readable, whereas removal
        // takes them off it. The order matters, since after the removal the member's routes have
        // nobody to act on.
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        const QString member = team(shop) + "/" + sam.userId;
        QCOMPARE(send("PATCH", team(shop) + "/" + shop.ownerId + "/deactivate", shop.ownerToken).status, 403);
        const Reply r = send("PATCH", member + "/deactivate", shop.ownerToken);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.data().value("deactivated"), QJsonValue(true));
        // A repeated deactivation succeeds again, unlike a repeated removal, which gives 404
        // further down. A client may therefore resend this request after a lost answer.
        QCOMPARE(send("PATCH", member + "/deactivate", shop.ownerToken).status, 200);
        QCOMPARE(listed(shop, sam.userId).value("status").toString(), QStringLiteral("deactivated"));
        // The salesperson is signed out and the store is closed to them.
        QCOMPARE(send("GET", "/stores/" + shop.storeId + "/products", sam.token).status, 401);
        // Issues a token past the sign-in routes, which would refuse this person. The old token
        // fails with 401 because the session has ended; the new one is valid, so its 403 proves
        // that access to the store is checked separately.
        const QString again = BackendAccounts::issueTokens(server(), sam.userId).accessToken;
        QCOMPARE(send("GET", "/stores/" + shop.storeId + "/products", again).status, 403);
        // The member is still listed, but for changes they count as gone: an update and a PIN
        // reset both give 404.
        QCOMPARE(send("PUT", member, shop.ownerToken, QJsonObject{{"commissionRate", 3}}).status, 404);
        QCOMPARE(send("POST", member + "/reset-pin", shop.ownerToken).status, 404);
        // The owner can still read what the person did before leaving, so this route accepts a
        // deactivated member.
        QCOMPARE(send("GET", member + "/activity", shop.ownerToken, {},
                      {{"from", "2020-01-01T00:00:00"}, {"to", "2030-01-01T00:00:00"}})
                     .status,
                 200);

        // Removal works on a member who is already deactivated. The address then becomes free,
        // which the 201 at the end shows.
        QCOMPARE(send("DELETE", member, shop.ownerToken).data().value("removed"), QJsonValue(true));
        QVERIFY(listed(shop, sam.userId).isEmpty());
        QCOMPARE(send("DELETE", member, shop.ownerToken).status, 404);
        // The address can be invited again.
        QCOMPARE(send("POST", team(shop), shop.ownerToken, QJsonObject{{"email", "sam@shop.cm"}, {"fullName", "Sam"}})
                     .status,
                 201);
    }

    // A deactivated salesperson cannot sign in again, with the right PIN or a first-login one,
    // until a store takes them back.
    void aDeactivatedSalespersonCannotSignInAgain_data()
    {
        // Whether the PIN is a temporary one. The two cases take different ways through the
        // sign-in, to a session or to a first-login token, and the refusal has to cover both.
        QTest::addColumn<bool>("mustChangePin");
        QTest::newRow("own PIN") << false;
        QTest::newRow("temporary PIN") << true;
    }

    void aDeactivatedSalespersonCannotSignInAgain()
    {
        QFETCH(bool, mustChangePin);
        const Shop shop = openShop();
        // Seeded directly instead of with hire(), which has no parameter for mustChangePin and
        // would also issue a token that is not needed here.
        const QString sam = m_backend->seedSalesperson(shop.storeId, QStringLiteral("sam@shop.cm"),
                                                       QStringLiteral("2468"), {}, mustChangePin);
        const QJsonObject signIn{{"email", "sam@shop.cm"}, {"pin", "2468"}};
        // A control: before the deactivation the same request is accepted, so the later 403 can
        // only come from the change of status.
        QCOMPARE(send("POST", "/auth/salesperson/login", {}, signIn).status, 200);
        QCOMPARE(send("PATCH", team(shop) + "/" + sam + "/deactivate", shop.ownerToken).status, 200);

        const Reply refused = send("POST", "/auth/salesperson/login", {}, signIn);
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.code(), QStringLiteral("ACCOUNT_DEACTIVATED"));
        const QJsonObject error = refused.body.toObject().value("error").toObject();
        QVERIFY(!error.value("message").toString().isEmpty());
        // No "data" means that neither a session nor a first-login token slips out together with
        // the refusal.
        QVERIFY(!refused.body.toObject().contains("data"));
        // A wrong PIN is still only a wrong PIN.
        QCOMPARE(
            send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "sam@shop.cm"}, {"pin", "1111"}}).code(),
            QStringLiteral("WRONG_PIN"));

        // Taken back into a store, the salesperson signs in again.
        server().db().addStoreMember(shop.storeId, sam, QStringLiteral("salesperson"));
        // The membership was added in the database, not by an invitation, and the account kept its
        // PIN, so the request that was refused above now succeeds unchanged.
        QCOMPARE(send("POST", "/auth/salesperson/login", {}, signIn).status, 200);
    }

    // Each member's sales and rank in the team list, from the uploaded sales.
    void teamListCarriesSalesFigures()
    {
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        // Ann needs "can_discount" because her second sale carries a discount of 200.
        const Staff ann = hire(shop, QStringLiteral("ann@shop.cm"), {{"can_discount", true}});
        hire(shop, QStringLiteral("bob@shop.cm"));
        // Sam's revenue is 2 × 500 = 1000. Ann's is 3000 + (1000 - 200) = 3800, since a discount
        // lowers the revenue, and that puts her first although Sam sold as many units.
        sell(shop, sam.token, sam.userId, {line({}, "Tea", 2, 500)}, nowUtc());
        sell(shop, ann.token, ann.userId, {line({}, "Tea", 1, 3000)}, nowUtc());
        sell(shop, ann.token, ann.userId, {line({}, "Tea", 1, 1000)}, nowUtc(), 200);
        const QJsonArray employees = send("GET", team(shop), shop.ownerToken).data().value("employees").toArray();
        // The owner and three salespeople. The owner comes first and Bob, who was hired last and
        // sold nothing, is expected at index 3.
        QCOMPARE(employees.size(), 4);
        QCOMPARE(employees.first().toObject().value("role").toString(), QStringLiteral("owner"));
        QCOMPARE(listed(shop, ann.userId).value("totalSales").toInt(), 2);
        QCOMPARE(listed(shop, ann.userId).value("totalRevenue").toInt(), 3800);
        QCOMPARE(listed(shop, ann.userId).value("rank").toInt(), 1);
        QCOMPARE(listed(shop, sam.userId).value("totalRevenue").toInt(), 1000);
        QCOMPARE(listed(shop, sam.userId).value("rank").toInt(), 2);
        const QJsonObject bob = employees.at(3).toObject();
        QCOMPARE(bob.value("totalSales").toInt(), 0);
        // Without sales there is no rank at all, so a reader must test for the key and not take a
        // missing rank for 0.
        QVERIFY(!bob.contains("rank"));
        // The team's figures are the owner's to read.
        QCOMPARE(send("GET", team(shop), sam.token).status, 403);
    }

    // A refunded sale is given back whole: it leaves the seller's count, revenue and rank, on the
    // team list and on the member the member page saves, as it leaves the home's figures.
    void aRefundedSaleLeavesTheTeamFigures()
    {
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        const Staff ann = hire(shop, QStringLiteral("ann@shop.cm"));
        QStringList samsSales;
        // Five sales adding up to 113000 + 3 × 60000 + 63000 = 356000, against 200000 for Ann. The
        // ids are kept in order, as the refunds below go through them.
        for (int price : {113000, 60000, 60000, 60000, 63000})
            samsSales << sell(shop, sam.token, sam.userId, {line({}, "Phone", 1, price)}, nowUtc());
        sell(shop, ann.token, ann.userId, {line({}, "Tea", 1, 200000)}, nowUtc());
        QCOMPARE(listed(shop, sam.userId).value("totalRevenue").toInt(), 356000);
        QCOMPARE(listed(shop, sam.userId).value("rank").toInt(), 1);

        // Refunds the sale of 113000, which leaves Sam four sales and 356000 - 113000 = 243000.
        // That is still above Ann's 200000, so the rank stays 1 and a change in the figures is
        // told apart from a change in rank.
        QCOMPARE(send("POST", "/sales/" + samsSales.first() + "/refund", shop.ownerToken,
                      QJsonObject{{"refundId", "rf-1"}, {"restock", true}})
                     .status,
                 201);
        const QJsonObject listedSam = listed(shop, sam.userId);
        QCOMPARE(listedSam.value("totalSales").toInt(), 4);
        QCOMPARE(listedSam.value("totalRevenue").toInt(), 243000);
        QCOMPARE(listedSam.value("rank").toInt(), 1);
        QCOMPARE(listed(shop, ann.userId).value("rank").toInt(), 2);
        // The reply to a save is built with the same figures as the list. If it ignored refunds,
        // the member page would jump back to five sales after each save.
        const QJsonObject saved =
            send("PUT", team(shop) + "/" + sam.userId, shop.ownerToken, QJsonObject{{"commissionRate", 5}})
                .data()
                .value("employee")
                .toObject();
        QCOMPARE(saved.value("totalSales").toInt(), 4);
        QCOMPARE(saved.value("totalRevenue").toInt(), 243000);

        // Every sale of a member refunded: no figures and no rank left.
        for (int i = 1; i < samsSales.size(); ++i)
            send("POST", "/sales/" + samsSales.at(i) + "/refund", shop.ownerToken,
                 QJsonObject{{"refundId", QStringLiteral("rf-%1").arg(i + 1)}});
        QCOMPARE(listed(shop, sam.userId).value("totalSales").toInt(), 0);
        QCOMPARE(listed(shop, sam.userId).value("totalRevenue").toInt(), 0);
        QVERIFY(!listed(shop, sam.userId).contains("rank"));
        // Ann moves up: ranks are given among the members who still have sales.
        QCOMPARE(listed(shop, ann.userId).value("rank").toInt(), 1);
    }

    // A backend file from before records kept their uploader opens, keeps its records, and
    // credits new uploads to whoever sent them.
    void recordsOfAnOlderFileAreKept()
    {
        // Declared before the server that opens the file in it, so the directory is deleted after
        // that server is gone.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("old.sqlite"));
        {
            // The inner block closes this connection before the backend opens the same file. The
            // table is created without a column for the uploader, which the server has to cope
            // with when it starts.
            SQLite::Database old(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            old.exec("CREATE TABLE sync_records (id TEXT PRIMARY KEY, kind TEXT NOT NULL, store_id TEXT NOT NULL, "
                     "local_id TEXT, parent_id TEXT, body TEXT NOT NULL, quantity INTEGER NOT NULL DEFAULT 0, "
                     "deleted INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
        }
        // A second backend next to the fixture's, on the old file. It does not come with the
        // fixture's setup, so its routes have to be registered here before it listens.
        BackendServer restarted(file);
        BackendAccounts::setPinHashIterations(1000);
        registerAllRoutes(restarted);
        // Port 0 lets the system choose a free one, so the address is known only after listen()
        // and baseUrl() is read below it.
        QVERIFY(restarted.listen(0));
        HttpClientOptions o;
        o.baseUrl = restarted.baseUrl();
        // Points send() at this backend. server() still returns the fixture's, which is why the
        // calls below are given "restarted" by name.
        m_client = std::make_unique<HttpClient>(o);
        const QString owner = BackendAccounts::createOwner(restarted, QStringLiteral("+237650009999"), "1357", "Old");
        const QString storeId = BackendAccounts::createStore(restarted, owner, QStringLiteral("Old shop"));
        // Inserted after the start, with the columns of the old table only. Its created_at of 1 is
        // far older than that of the upload, and its empty item list adds nothing to the revenue.
        SQLite::Statement seeded(restarted.db().sql(),
                                 "INSERT INTO sync_records (id, kind, store_id, body, created_at, updated_at) "
                                 "VALUES ('old-sale', 'sale', ?, '{\"items\":[]}', 1, 1)");
        seeded.bind(1, storeId.toStdString());
        seeded.exec();
        const QString token = BackendAccounts::issueTokens(restarted, owner).accessToken;
        const Reply uploaded =
            send("POST", "/sales", token,
                 QJsonObject{{"storeId", storeId}, {"localId", "s1"}, {"items", QJsonArray{line({}, "Tea", 1, 500)}}});
        // Uploading to the old file works, so the table has been brought up to what the sync code
        // writes.
        QCOMPARE(uploaded.status, 201);
        BackendSync::SyncStore store(restarted.db());
        const auto sales = store.all(QStringLiteral("sale"), storeId);
        QCOMPARE(sales.size(), 2);
        // The old record has no known uploader, which reads as an empty string and not as the
        // owner. The uploaded one carries the id of the token's user.
        QCOMPARE(sales.at(0).record.createdBy, QString());
        QCOMPARE(sales.at(1).record.createdBy, owner);
        // The sale without a named seller counts for its uploader.
        const QJsonArray team =
            send("GET", "/stores/" + storeId + "/employees", token).data().value("employees").toArray();
        // 1 × 500 from the upload. It named no salesperson, so it counts for the owner who sent
        // it, while the old sale contributes 0.
        QCOMPARE(team.first().toObject().value("totalRevenue").toInt(), 500);
        // The client must go before "restarted" is destroyed at the end of this function;
        // cleanup() would come too late for that.
        m_client.reset();
    }

    // ------------------------------------------------------------------ refunds

    // A refund needs the right to refund: the owner, or a salesperson with "can_refund"; a
    // salesperson without it is refused and nothing is stored.
    void aRefundNeedsTheRightToRefund_data()
    {
        // Names the caller by a short word, because the tokens do not exist until the test itself
        // has opened the shop.
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("owner") << "owner" << 201;
        QTest::newRow("salesperson with the right") << "granted" << 201;
        QTest::newRow("salesperson without it") << "plain" << 403;
        // A flag that is present but false has to work like a missing one, so the check must look
        // at the value and not just for the key.
        QTest::newRow("salesperson with it false") << "denied" << 403;
    }
    void aRefundNeedsTheRightToRefund()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        const Shop shop = openShop();
        const Staff granted = hire(shop, QStringLiteral("granted@shop.cm"), QJsonObject{{"can_refund", true}});
        const Staff plain = hire(shop, QStringLiteral("plain@shop.cm"));
        const Staff denied = hire(shop, QStringLiteral("denied@shop.cm"), QJsonObject{{"can_refund", false}});
        const QString tea = product(shop, "Tea", 50);
        // The sale belongs to the salesperson without the right, so the "plain" row also shows
        // that having made a sale does not allow refunding it.
        const QString saleId = sell(shop, plain.token, plain.userId, {line(tea, "Tea", 2, 150)}, nowUtc());
        const QString token = who == QLatin1String("owner")     ? shop.ownerToken
                              : who == QLatin1String("granted") ? granted.token
                              : who == QLatin1String("plain")   ? plain.token
                                                                : denied.token;
        const Reply r = send("POST", "/sales/" + saleId + "/refund", token,
                             QJsonObject{{"refundId", "rf-" + who}, {"restock", true}});
        // After a 403 the owner refunds the same sale under another refund id and expects 201,
        // which would not come if the refused attempt had been stored.
        QCOMPARE(r.status, status);
        // Refused: the sale can still be refunded by someone with the right.
        if (status == 403)
            QCOMPARE(
                send("POST", "/sales/" + saleId + "/refund", shop.ownerToken, QJsonObject{{"refundId", "rf-o"}}).status,
                201);
    }

    // ------------------------------------------------------------------ member activity

    void activityIsComputedFromTheRecords()
    {
        // Builds one record of each kind that a report covers and then compares all sections of
        // it. The helpers do not check each upload, so a missing right would surface as a wrong
        // total further down.
        const Shop shop = openShop();
        // Sam holds the rights of what he does below; Ann issues and settles change notes.
        QJsonObject samsRights;
        // The flags cover the discount, the sale below the minimum, the credit and its payment,
        // the stock movement, the swap, the invoice and the refund made below. Without one of them
        // the matching upload would be refused.
        for (const char *flag : {"can_refund", "can_discount", "can_discount_below_min", "can_record_credit",
                                 "can_collect_credit", "can_manage_inventory", "can_swap", "can_invoice"})
            samsRights.insert(QLatin1String(flag), true);
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"), samsRights);
        const Staff ann =
            hire(shop, QStringLiteral("ann@shop.cm"), QJsonObject{{"can_issue_iou", true}, {"can_settle_iou", true}});
        const QString tea = product(shop, "Tea", 50);
        const QString soap = product(shop, "Soap", 50);
        const QString now = nowUtc();
        // Sam's three sales are 2 × 150 = 300, then 2 × 200 - 100 = 300, then 300 + 100 = 400.
        // Only the first id is kept, for the refund and for the stock movement that belongs to it.
        const QString saleId = sell(shop, sam.token, sam.userId, {line(tea, "Tea", 2, 150)}, now);
        sell(shop, sam.token, sam.userId, {line(soap, "Soap", 2, 200)}, now, 100, 40);
        sell(shop, sam.token, sam.userId, {line(tea, "Tea", 1, 300), line({}, "Repair", 1, 100)}, now);
        sell(shop, ann.token, ann.userId, {line(tea, "Tea", 9, 150)}, now); // not Sam's
        // Taken once and reused, so that the dates in the report can be compared with exactly the
        // text that was sent.
        const QString local = localIso(QDateTime::currentDateTime());
        const QString store = "/stores/" + shop.storeId;
        const QString customer =
            send("POST", store + "/customers", sam.token, QJsonObject{{"name", "Mado"}, {"localId", "c1"}})
                .data()
                .value("id")
                .toString();
        // The credit is tied to the customer by the id the server returned, not by the localId
        // "c1". The payment in turn needs the id of the credit.
        const QString credit = send("POST", store + "/credits", sam.token,
                                    QJsonObject{{"customerId", customer},
                                                {"amount", 5000},
                                                {"employeeId", sam.userId},
                                                {"date", local},
                                                {"localId", "cr1"},
                                                {"description", "Rice"}})
                                   .data()
                                   .value("id")
                                   .toString();
        send("POST", store + "/credits/" + credit + "/payments", sam.token,
             QJsonObject{
                 {"amountPaid", 2000}, {"collectedByEmployeeId", sam.userId}, {"date", local}, {"localId", "p1"}});
        // Ann sends the note but names Sam as its issuer, and the settlement does the same. The
        // report has to follow the named employee, which is why the note appears in Sam's report
        // and not in Ann's.
        const QString note = send("POST", store + "/change-ious", ann.token,
                                  QJsonObject{{"amount", 250},
                                              {"code", "IOU-1"},
                                              {"customerName", "Mado"},
                                              {"issuedByEmployeeId", sam.userId},
                                              {"issuedAt", local},
                                              {"localId", "n1"}})
                                 .data()
                                 .value("id")
                                 .toString();
        send("PATCH", store + "/change-ious/" + note + "/settle", ann.token,
             QJsonObject{{"settledByEmployeeId", sam.userId}, {"settledAt", local}});
        // The refund takes back the first sale, worth 300, and is dated inside the period.
        send("POST", "/sales/" + saleId + "/refund", sam.token,
             QJsonObject{{"refundId", "rf1"}, {"reason", "Broken"}, {"refundedAt", local}});
        // Two movements by Sam: three units of soap written off, and the two units of tea that
        // left with his first sale. The second refers to that sale by its localId, which sell()
        // does not return, so it is looked up in the store. The report must leave it out, as the
        // sale is already listed.
        send("POST", store + "/stock-movements", sam.token,
             QJsonObject{{"movements", QJsonArray{QJsonObject{{"id", "m1"},
                                                              {"productId", soap},
                                                              {"delta", -3},
                                                              {"reason", "write_off"},
                                                              {"note", "wet"},
                                                              {"createdBy", sam.userId},
                                                              {"createdAt", now}},
                                                  QJsonObject{{"id", "m2"},
                                                              {"productId", tea},
                                                              {"delta", -2},
                                                              {"reason", "sale"},
                                                              {"refId", BackendSync::SyncStore(server().db())
                                                                            .byId(QStringLiteral("sale"), saleId)
                                                                            ->localId},
                                                              {"createdBy", sam.userId},
                                                              {"createdAt", now}}}}});
        // The cash difference is 90000 - 40000 = 50000. This record gives its time in milliseconds
        // since the epoch and names no employee, so it is credited to the user who sent it.
        send("POST", store + "/swaps", sam.token,
             QJsonObject{{"id", "sw1"},
                         {"swapType", "upgrade"},
                         {"incomingValue", 40000},
                         {"outgoingPrice", 90000},
                         {"cashDifference", 50000},
                         {"createdAt", QDateTime::currentMSecsSinceEpoch()}});
        // Like the swap, the invoice names no employee and counts for its uploader.
        send(
            "POST", store + "/invoices", sam.token,
            QJsonObject{{"id", "inv1"},
                        {"number", "F-001"},
                        {"grandTotal", 7000},
                        {"issuedAt", now},
                        {"items", QJsonArray{QJsonObject{{"itemName", "Tea"}, {"quantity", 1}, {"unitPrice", 7000}}}}});

        // The period as the screen sends it: local times without a zone, with microseconds.
        const ApiQuery week{{"from", localIso(QDateTime::currentDateTime().addDays(-7)) + "123"},
                            {"to", localIso(QDateTime::currentDateTime().addSecs(60)) + "456"}};
        const Reply r = send("GET", team(shop) + "/" + sam.userId + "/activity", shop.ownerToken, {}, week);
        QCOMPARE(r.status, 200);
        const QJsonObject a = r.data().value("activity").toObject();
        // The refunded sale still counts here, with its amount, and the refund is listed
        // separately. The team list differs: there a refunded sale disappears from the figures.
        QCOMPARE(a.value("totalSales"), QJsonValue(3));
        QCOMPARE(a.value("totalSalesAmount"), QJsonValue(1000)); // 300 + 300 + 400
        // Two tea, two soap, one tea and one repair. Ann's nine tea are absent.
        QCOMPARE(a.value("totalItemsSold"), QJsonValue(6));
        const QJsonArray top = a.value("topProducts").toArray();
        // Tea leads with 2 + 1 units and 300 + 300 of revenue, joined from two sales. The three
        // entries are tea, soap and the repair, so an item without a product is listed too.
        QCOMPARE(top.first().toObject(), (QJsonObject{{"name", "Tea"}, {"quantity", 3}, {"revenue", 600}}));
        QCOMPARE(top.size(), 3);
        // The discount of 100 and the 40 below the minimum come from the soap sale and are kept as
        // separate totals.
        QCOMPARE(a.value("totalDiscountGiven"), QJsonValue(100));
        QCOMPARE(a.value("totalBelowMinGiven"), QJsonValue(40));
        QCOMPARE(a.value("discountsGiven").toArray().size(), 1);
        QCOMPARE(a.value("totalCreditGiven"), QJsonValue(5000));
        const QJsonObject creditLine = a.value("creditsGiven").toArray().first().toObject();
        // The credit of 5000 less the payment of 2000 leaves 3000, and a balance between zero and
        // the full amount makes the status "partial".
        QCOMPARE(creditLine.value("originalAmount"), QJsonValue(5000));
        QCOMPARE(creditLine.value("remainingBalance"), QJsonValue(3000));
        QCOMPARE(creditLine.value("status").toString(), QStringLiteral("partial"));
        QCOMPARE(creditLine.value("creditDate").toString(), local);
        QCOMPARE(a.value("totalPaymentsCollected"), QJsonValue(2000));
        // The payment was sent without a method, so "cash" is the default.
        QCOMPARE(a.value("paymentsCollected").toArray().first().toObject().value("paymentMethod").toString(),
                 QStringLiteral("cash"));
        QCOMPARE(a.value("iousIssued").toArray().first().toObject().value("code").toString(), QStringLiteral("IOU-1"));
        QCOMPARE(a.value("iousSettled").toArray().first().toObject().value("settledAt").toString(), local);
        QCOMPARE(a.value("totalRefunded"), QJsonValue(300));
        QCOMPARE(a.value("refundsGiven").toArray().first().toObject().value("reason").toString(),
                 QStringLiteral("Broken"));
        QCOMPARE(a.value("swapsDone").toArray().first().toObject().value("cashDifference"), QJsonValue(50000));
        QCOMPARE(a.value("totalInvoiced"), QJsonValue(7000));
        // The write-off, not the sale's own movement.
        const QJsonArray stock = a.value("stockChanges").toArray();
        QCOMPARE(stock.size(), 1);
        QCOMPARE(stock.first().toObject().value("productName").toString(), QStringLiteral("Soap"));
        // Removed units are reported as a positive number: the delta of -3 becomes 3. The two
        // units of the sale are not part of it.
        QCOMPARE(a.value("totalStockRemoved"), QJsonValue(3));
        QCOMPARE(a.value("totalStockAdded"), QJsonValue(0));

        // Ann's report has her sale only; a past period has nothing.
        const QJsonObject annReport = send("GET", team(shop) + "/" + ann.userId + "/activity", ann.token, {}, week)
                                          .data()
                                          .value("activity")
                                          .toObject();
        QCOMPARE(annReport.value("totalSales"), QJsonValue(1));
        QCOMPARE(annReport.value("iousIssued").toArray().size(), 0);
        // A period before any record gives a complete report of zeros and empty lists rather than
        // an error.
        const ApiQuery past{{"from", "2001-01-01T00:00:00.000"}, {"to", "2001-02-01T00:00:00.000"}};
        const QJsonObject empty = send("GET", team(shop) + "/" + sam.userId + "/activity", shop.ownerToken, {}, past)
                                      .data()
                                      .value("activity")
                                      .toObject();
        QCOMPARE(empty.value("totalSales"), QJsonValue(0));
        QCOMPARE(empty.value("creditsGiven").toArray().size(), 0);
    }

    void activityRefusesBadPeriods_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("member"); // "sam", "nobody"
        QTest::addColumn<int>("status");
        // Null strings tell the test to send no query at all, which is different from sending
        // empty values.
        QTest::newRow("no period") << QString() << QString() << "sam" << 400;
        QTest::newRow("not a time") << "yesterday"
                                    << "2030-01-01T00:00:00"
                                    << "sam" << 400;
        // Both times are valid on their own; the order alone is refused.
        QTest::newRow("backwards") << "2030-01-01T00:00:00"
                                   << "2020-01-01T00:00:00"
                                   << "sam" << 400;
        QTest::newRow("unknown member") << "2020-01-01T00:00:00"
                                        << "2030-01-01T00:00:00"
                                        << "nobody" << 404;
        // Times with a zone are accepted as well as the local ones without it, and the two ends
        // may use different zones.
        QTest::newRow("a zone is accepted") << "2020-01-01T00:00:00Z"
                                            << "2030-01-01T00:00:00+01:00"
                                            << "sam" << 200;
    }

    void activityRefusesBadPeriods()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, member);
        QFETCH(int, status);
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        ApiQuery query;
        // Leaves the query empty for the "no period" row, so that "from" and "to" are truly absent
        // from the request.
        if (!from.isNull())
            query = {{"from", from}, {"to", to}};
        // Any word other than "sam" is used as the id itself, so "nobody" becomes an id that does
        // not exist.
        const QString id = member == QLatin1String("sam") ? sam.userId : member;
        QCOMPARE(send("GET", team(shop) + "/" + id + "/activity", shop.ownerToken, {}, query).status, status);
    }

    // ------------------------------------------------------------------ settings

    void notificationPreferences()
    {
        const Shop shop = openShop();
        const Shop other = openShop();
        // A user who has saved nothing gets all five switches on.
        const QJsonObject defaults{{"lowStockAlerts", true},
                                   {"expiryAlerts", true},
                                   {"saleAlerts", true},
                                   {"creditAlerts", true},
                                   {"iouAlerts", true}};
        QCOMPARE(send("GET", "/notification-preferences", shop.ownerToken).data(), defaults);
        // Sends one switch and gets the whole set back. The other four keep their values, so a
        // client can send just what was changed.
        const Reply r =
            send("PATCH", "/notification-preferences", shop.ownerToken, QJsonObject{{"expiryAlerts", false}});
        QCOMPARE(r.status, 200);
        QJsonObject changed = defaults;
        changed.insert("expiryAlerts", false);
        QCOMPARE(r.data(), changed);
        QCOMPARE(send("GET", "/notification-preferences", shop.ownerToken).data(), changed);
        // The preferences belong to the user, so the second owner still sees the defaults.
        QCOMPARE(send("GET", "/notification-preferences", other.ownerToken).data(), defaults);
        // A text in place of a boolean, an unknown key and a list instead of an object. All are
        // refused, and the read after the loop shows that none was partly applied.
        for (const QJsonValue &bad : {QJsonValue(QJsonObject{{"saleAlerts", "no"}}),
                                      QJsonValue(QJsonObject{{"pushAlerts", true}}), QJsonValue(QJsonArray{})})
            QCOMPARE(send("PATCH", "/notification-preferences", shop.ownerToken, bad).status, 400);
        QCOMPARE(send("GET", "/notification-preferences", shop.ownerToken).data(), changed);
        QCOMPARE(send("GET", "/notification-preferences", QString()).status, 401);
    }

    void assistantListing()
    {
        const Shop shop = openShop();
        const Shop other = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        const QString path = "/stores/" + shop.storeId + "/agent-listing";
        // With no ratings the object holds a count of 0 and nothing else, since the comparison is
        // with the whole reply.
        const QJsonObject unlisted{{"listed", false}, {"rating", QJsonObject{{"count", 0}}}};
        QCOMPARE(send("GET", path, shop.ownerToken).data(), unlisted);
        // Listed first, so that the refused requests below, which try to unlist the store, would
        // leave a visible trace if one were carried out.
        QCOMPARE(send("PUT", path, shop.ownerToken, QJsonObject{{"listed", true}}).data().value("listed"),
                 QJsonValue(true));
        // The listing is the owner's, to read as to change.
        QCOMPARE(send("GET", path, sam.token).status, 403);
        QCOMPARE(send("PUT", path, sam.token, QJsonObject{{"listed", false}}).status, 403);
        QCOMPARE(send("PUT", path, other.ownerToken, QJsonObject{{"listed", false}}).status, 403);
        QCOMPARE(send("PUT", path, shop.ownerToken, QJsonObject{{"listed", "no"}}).status, 400);
        // Still listed after two forbidden changes and one with the wrong type.
        QCOMPARE(send("GET", path, shop.ownerToken).data().value("listed"), QJsonValue(true));
    }

    void storeSettingsChanges_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored"); // undefined: absent from the store
        QTest::newRow("business type") << QJsonObject{{"businessType", "service"}} << "businessType"
                                       << QJsonValue("service");
        // The stored address is the trimmed one.
        QTest::newRow("address") << QJsonObject{{"address", " Rue 3 "}} << "address" << QJsonValue("Rue 3");
        // An empty address removes the key from the store. Its expected value is Undefined, which
        // is what QJsonObject::value() gives for an absent key.
        QTest::newRow("address cleared") << QJsonObject{{"address", ""}} << "address"
                                         << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("currency") << QJsonObject{{"currency", "EUR"}} << "currency" << QJsonValue("EUR");
    }

    void storeSettingsChanges()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        const Shop shop = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        // Gives the store an address first; otherwise the "address cleared" row would pass without
        // anything having been cleared.
        send("PATCH", "/stores/" + shop.storeId, shop.ownerToken, QJsonObject{{"address", "Old street"}});
        // The salesperson tries the same body before the owner does, so it is known to be valid
        // and the 403 comes from the role.
        QCOMPARE(send("PATCH", "/stores/" + shop.storeId, sam.token, body).status, 403);
        QCOMPARE(send("PATCH", "/stores/" + shop.storeId, shop.ownerToken, body).status, 200);
        // Here "data" is a list and not an object, so it is taken from the body; Reply::data()
        // would turn it into an empty object.
        const QJsonObject store =
            send("GET", "/stores/mine", shop.ownerToken).body.toObject().value("data").toArray().first().toObject();
        QCOMPARE(store.value(key), stored);
    }

    // ------------------------------------------------------------------ account

    void profileChanges()
    {
        const Shop shop = openShop();
        const Shop other = openShop();
        // The second owner takes an address first, for the 409 row further down.
        send("PATCH", "/auth/profile", other.ownerToken,
             QJsonObject{{"fullName", "Other"}, {"email", "taken@shop.cm"}});
        const Reply r = send("PATCH", "/auth/profile", shop.ownerToken,
                             QJsonObject{{"fullName", "  Green Shop  "}, {"email", "g@shop.cm"}});
        QCOMPARE(r.status, 200);
        const QJsonObject user = r.data().value("user").toObject();
        QCOMPARE(user.value("fullName").toString(), QStringLiteral("Green Shop"));
        QCOMPARE(user.value("email").toString(), QStringLiteral("g@shop.cm"));
        // The change is stored and not merely echoed: a separate read returns the same user object
        // as the PATCH did.
        QCOMPARE(send("GET", "/auth/profile", shop.ownerToken).data().value("user").toObject(), user);
        // A null e-mail address clears it.
        QCOMPARE(
            send("PATCH", "/auth/profile", shop.ownerToken, QJsonObject{{"fullName", "Gs"}, {"email", QJsonValue()}})
                .data()
                .value("user")
                .toObject()
                .value("email"),
            QJsonValue());
        struct Bad {
            QJsonObject body;
            int status;
        };
        for (const Bad &bad : {Bad{QJsonObject{{"fullName", "G"}}, 400}, Bad{QJsonObject{{"fullName", 42}}, 400},
                               Bad{QJsonObject{{"fullName", "Gs"}, {"email", "g@shop"}}, 400},
                               Bad{QJsonObject{{"fullName", "Gs"}, {"email", "g s@shop.cm"}}, 400},
                               Bad{QJsonObject{{"fullName", "Gs"}, {"email", "TAKEN@shop.cm"}}, 409}})
            QCOMPARE(send("PATCH", "/auth/profile", shop.ownerToken, bad.body).status, bad.status);
        // A salesperson keeps the e-mail address they sign in with.
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        // An owner may clear the address, but for a salesperson it is what they sign in with, so
        // null is refused.
        QCOMPARE(
            send("PATCH", "/auth/profile", sam.token, QJsonObject{{"fullName", "Sam"}, {"email", QJsonValue()}}).status,
            400);
        QCOMPARE(send("PATCH", "/auth/profile", QString(), QJsonObject{{"fullName", "Sam"}}).status, 401);
    }

    // Wrong PINs proven by a signed-in user lock the account at the third in a row, for
    // sign-in too; a right one resets the count.
    void pinProofIsCountedAndLocks()
    {
        const Shop shop = openShop(QStringLiteral("1357"));
        // Proves a PIN as the signed-in owner. All calls use the same token, so they add to one
        // count.
        auto verify = [&](const QString &pin) {
            return send("POST", "/auth/verify-pin", shop.ownerToken, QJsonObject{{"pin", pin}});
        };
        QCOMPARE(verify("1357").data().value("valid"), QJsonValue(true));
        // A wrong PIN is answered with data and not with an error: "valid" is false and two of the
        // three attempts remain.
        QCOMPARE(verify("0000").data(), (QJsonObject{{"valid", false}, {"attemptsRemaining", 2}}));
        QCOMPARE(verify("1357").data().value("valid"), QJsonValue(true)); // the count starts again
        QCOMPARE(verify("0000").data().value("attemptsRemaining"), QJsonValue(2));
        QCOMPARE(verify("1111").data().value("attemptsRemaining"), QJsonValue(1));
        // The third wrong PIN in a row is itself answered with 423 instead of "attemptsRemaining"
        // 0. From then on the right PIN gets 423 too.
        const Reply locked = verify("2222");
        QCOMPARE(locked.status, 423);
        QCOMPARE(locked.code(), QStringLiteral("ACCOUNT_LOCKED"));
        QCOMPARE(verify("1357").status, 423);
        QCOMPARE(send("POST", "/auth/login", {}, QJsonObject{{"phone", "+237650000001"}, {"pin", "1357"}}).status, 423);
        // The account is locked at this point, yet the answer is about the format, so on this
        // route the form of the PIN is checked before the lock.
        QCOMPARE(verify("12a4").code(), QStringLiteral("INVALID_PIN_FORMAT"));
        QCOMPARE(send("POST", "/auth/verify-pin", QString(), QJsonObject{{"pin", "1357"}}).status, 401);
    }

    void pinChange_data()
    {
        // Picks the token that makes the request. The route is a separate column, so that each
        // role can also be sent to the other one's route.
        QTest::addColumn<bool>("salesperson");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QString owner = QStringLiteral("/auth/change-pin");
        const QString staff = QStringLiteral("/auth/salesperson/change-pin");
        QTest::newRow("owner") << false << owner << "2468"
                               << "8642" << 200 << "";
        QTest::newRow("salesperson") << true << staff << "2468"
                                     << "8642" << 200 << "";
        QTest::newRow("wrong current PIN") << false << owner << "1111"
                                           << "8642" << 403 << "WRONG_CURRENT_PIN";
        QTest::newRow("same PIN") << false << owner << "2468"
                                  << "2468" << 400 << "PIN_REUSE_NOT_ALLOWED";
        // Five digits are too many for a new PIN; the current one is right, so the format is the
        // only reason for the refusal.
        QTest::newRow("five digits") << true << staff << "2468"
                                     << "86420" << 400 << "INVALID_PIN_FORMAT";
        // The PINs in this row and the next are valid, so the refusal rests on the role alone.
        QTest::newRow("salesperson on the owner's route") << true << owner << "2468"
                                                          << "8642" << 403 << "FORBIDDEN";
        QTest::newRow("owner on the salesperson's route") << false << staff << "2468"
                                                          << "8642" << 403 << "FORBIDDEN";
    }

    void pinChange()
    {
        QFETCH(bool, salesperson);
        QFETCH(QString, route);
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Gives the owner "2468", the PIN hire() gives the salesperson, so the rows can use the
        // same numbers for both.
        const Shop shop = openShop(QStringLiteral("2468"));
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        const QString token = salesperson ? sam.token : shop.ownerToken;
        const Reply r = send("POST", route, token, QJsonObject{{"currentPin", current}, {"newPin", next}});
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        // Signs in by the route of the role under test. The owner's phone is the one openShop()
        // gives to the first shop of a test.
        auto signsIn = [&](const QString &pin) {
            return salesperson
                       ? send("POST", "/auth/salesperson/login", {},
                              QJsonObject{{"email", "sam@shop.cm"}, {"pin", pin}})
                             .status
                       : send("POST", "/auth/login", {}, QJsonObject{{"phone", "+237650000001"}, {"pin", pin}}).status;
        };
        // After a success the new PIN works and the old one gives 401; after a refusal it is the
        // other way round. The wrong tries stay below three in a row, since the third would lock
        // the account and turn a 401 into 423.
        QCOMPARE(signsIn("8642"), status == 200 ? 200 : 401);
        QCOMPARE(signsIn("2468"), status == 200 ? 401 : 200);
    }

    // Deleting the account takes its stores, their records and their salespeople with it.
    void accountDeletionTakesTheStores()
    {
        // Goes through the refusals first, each leaving the account in place, and deletes at the
        // end. The second shop has a sale of its own, to show that the deletion stops at the
        // owner's stores.
        const Shop shop = openShop(QStringLiteral("1357"));
        const Shop other = openShop();
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"));
        sell(shop, sam.token, sam.userId, {line({}, "Tea", 1, 100)}, nowUtc());
        sell(other, other.ownerToken, other.ownerId, {line({}, "Tea", 1, 100)}, nowUtc());
        const ApiHeaders confirm{{"X-Confirm-Delete", "true"}};
        // The PIN is right here, so the missing X-Confirm-Delete header is the one thing to object
        // to.
        QCOMPARE(send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{{"pin", "1357"}}).code(),
                 QStringLiteral("CONFIRMATION_REQUIRED"));
        QCOMPARE(send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{{"pin", "13"}}, {}, confirm).code(),
                 QStringLiteral("INVALID_PIN_FORMAT"));
        // The PIN is required: a request without it deletes nothing.
        QCOMPARE(send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{}, {}, confirm).code(),
                 QStringLiteral("INVALID_PIN_FORMAT"));
        // The right digits as a JSON number are refused: a PIN has to be sent as text.
        QCOMPARE(send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{{"pin", 1357}}, {}, confirm).code(),
                 QStringLiteral("INVALID_PIN_FORMAT"));
        const Reply wrong =
            send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{{"pin", "0000"}}, {}, confirm);
        QCOMPARE(wrong.status, 403);
        QCOMPARE(wrong.code(), QStringLiteral("WRONG_PIN"));
        // The account still works after the refusals, and there has been only one well-formed
        // wrong PIN, so it is not locked either.
        QCOMPARE(send("POST", "/auth/login", {}, QJsonObject{{"phone", "+237650000001"}, {"pin", "1357"}}).status, 200);

        QCOMPARE(send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{{"pin", "1357"}}, {}, confirm).status,
                 200);
        QCOMPARE(send("POST", "/auth/login", {}, QJsonObject{{"phone", "+237650000001"}, {"pin", "1357"}}).code(),
                 QStringLiteral("USER_NOT_FOUND"));
        // The salesperson's token dies with the store, and the sign-in below finds no account: the
        // staff accounts are deleted, not just detached.
        QCOMPARE(send("GET", "/auth/profile", sam.token).status, 401);
        QCOMPARE(
            send("POST", "/auth/salesperson/login", {}, QJsonObject{{"email", "sam@shop.cm"}, {"pin", "2468"}}).code(),
            QStringLiteral("USER_NOT_FOUND"));
        // Counts the rows of one store directly in the database, since no route can show the
        // leftovers of a deleted store. COUNT(*) gives exactly one row, so the first step has a
        // result to read even when nothing matches.
        auto rows = [&](const char *sql, const QString &storeId) {
            SQLite::Statement st(server().db().sql(), sql);
            st.bind(1, storeId.toStdString());
            st.executeStep();
            return st.getColumn(0).getInt();
        };
        QCOMPARE(rows("SELECT COUNT(*) FROM stores WHERE id = ?", shop.storeId), 0);
        QCOMPARE(rows("SELECT COUNT(*) FROM sync_records WHERE store_id = ?", shop.storeId), 0);
        QCOMPARE(rows("SELECT COUNT(*) FROM store_member_profiles WHERE store_id = ?", shop.storeId), 0);
        // The other owner's sale is still there: the deletion went by store and did not empty the
        // table.
        QCOMPARE(rows("SELECT COUNT(*) FROM sync_records WHERE store_id = ?", other.storeId), 1);
        QCOMPARE(send("GET", "/stores/mine", other.ownerToken).body.toObject().value("data").toArray().size(), 1);
    }

    // Three wrong PINs lock the account: the deletion is then refused, the right PIN too.
    void accountDeletionLocksAfterThreeWrongPins()
    {
        const Shop shop = openShop(QStringLiteral("1357"));
        const ApiHeaders confirm{{"X-Confirm-Delete", "true"}};
        auto remove = [&](const QString &pin) {
            return send("DELETE", "/account/delete", shop.ownerToken, QJsonObject{{"pin", pin}}, {}, confirm);
        };
        // A wrong PIN on the verify route counts together with those sent to the deletion. This is
        // the first, "1111" the second with 403, and "2222" the third, which locks the account
        // with 423.
        QCOMPARE(send("POST", "/auth/verify-pin", shop.ownerToken, QJsonObject{{"pin", "0000"}}).data().value("valid"),
                 QJsonValue(false));
        QCOMPARE(remove("1111").status, 403);
        QCOMPARE(remove("2222").status, 423);
        QCOMPARE(remove("1357").status, 423);
        // With no body there is no PIN to judge, yet the answer is 423 and not a format error. On
        // this route the lock is checked before the PIN, the reverse of the order on the verify
        // route.
        QCOMPARE(
            send("DELETE", "/account/delete", shop.ownerToken, QJsonValue(QJsonValue::Undefined), {}, confirm).status,
            423);
        // The token remains valid while the account is locked; the lock concerns PINs and not open
        // sessions.
        QCOMPARE(send("GET", "/auth/profile", shop.ownerToken).status, 200); // still there
    }

    void exportHoldsTheOwnersBooks()
    {
        const Shop shop = openShop();
        // The rights match the records Sam uploads: a discounted sale, a credit, a payment and a
        // change note. The expense below is sent by the owner.
        const Staff sam = hire(shop, QStringLiteral("sam@shop.cm"),
                               QJsonObject{{"can_discount", true},
                                           {"can_record_credit", true},
                                           {"can_collect_credit", true},
                                           {"can_issue_iou", true}});
        const QString tea = product(shop, "Tea", 7, 100, 150);
        // The subtotal is 2 × 150 + 50 = 350, and the discount of 50 makes it 300. The time is
        // fixed, so the export can be compared with it literally.
        sell(shop, sam.token, sam.userId, {line(tea, "Tea", 2, 150), line({}, "Bag", 1, 50)},
             "2026-03-05T09:07:00.000Z", 50);
        const QString store = "/stores/" + shop.storeId;
        const QString customer = send("POST", store + "/customers", sam.token,
                                      QJsonObject{{"name", "Mado"}, {"phone", "+237699"}, {"localId", "c1"}})
                                     .data()
                                     .value("id")
                                     .toString();
        const QString credit =
            send("POST", store + "/credits", sam.token,
                 QJsonObject{{"customerId", customer}, {"amount", 900}, {"date", "2026-03-05T10:00:00"}})
                .data()
                .value("id")
                .toString();
        // Leaves 900 - 400 = 500 to pay. The note starts with "=", and the export has to return it
        // exactly as typed.
        send("POST", store + "/credits/" + credit + "/payments", sam.token,
             QJsonObject{
                 {"amountPaid", 400}, {"paymentMethod", "cash"}, {"notes", "=1+2"}, {"date", "2026-03-06T10:00:00"}});
        send("POST", store + "/change-ious", sam.token,
             QJsonObject{
                 {"amount", 250}, {"code", "IOU-1"}, {"customerName", "Mado"}, {"issuedAt", "2026-03-05T11:00:00"}});
        send("POST", "/expenses", shop.ownerToken,
             QJsonObject{
                 {"storeId", shop.storeId}, {"category", "rent"}, {"amount", 15000}, {"expenseDate", "2026-03-01"}});

        const Reply r = send("GET", "/account/export", shop.ownerToken);
        QCOMPARE(r.status, 200);
        // This reply is not wrapped in "data", so the body itself is read; Reply::data() would be
        // empty here.
        const QJsonObject e = r.body.toObject();
        QVERIFY(!e.contains("data"));
        QVERIFY(QDateTime::fromString(e.value("exportedAt").toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(e.value("profile").toObject().value("phone").toString(), QStringLiteral("+237650000001"));
        QCOMPARE(e.value("stores").toArray().size(), 1);
        QCOMPARE(e.value("stores").toArray().first().toObject().value("currency").toString(), QStringLiteral("XAF"));
        const QJsonObject product = e.value("products").toArray().first().toObject();
        QCOMPARE(product.value("name").toString(), QStringLiteral("Tea"));
        // Seven in stock less the two sold. The bag belongs to no product and changes no quantity.
        QCOMPARE(product.value("quantity"), QJsonValue(5));
        QCOMPARE(product.value("costPrice"), QJsonValue(100));
        const QJsonObject sale = e.value("sales").toArray().first().toObject();
        QCOMPARE(sale.value("subtotal"), QJsonValue(350));
        QCOMPARE(sale.value("discountAmount"), QJsonValue(50));
        QCOMPARE(sale.value("grandTotal"), QJsonValue(300));
        QCOMPARE(sale.value("recordedAt").toString(), QStringLiteral("2026-03-05T09:07:00.000Z"));
        QCOMPARE(e.value("saleItems").toArray().size(), 2);
        // The lines keep the order of the sale, so the second is the bag, 1 × 50.
        QCOMPARE(e.value("saleItems").toArray().at(1).toObject().value("totalPrice"), QJsonValue(50));
        // The customer's debt is what is left of their credits, 500, the same as the remaining
        // balance of the one credit below.
        QCOMPARE(e.value("customers").toArray().first().toObject().value("totalDebt"), QJsonValue(500));
        const QJsonObject creditRow = e.value("credits").toArray().first().toObject();
        QCOMPARE(creditRow.value("originalAmount"), QJsonValue(900));
        QCOMPARE(creditRow.value("amountPaid"), QJsonValue(400));
        QCOMPARE(creditRow.value("remainingBalance"), QJsonValue(500));
        QCOMPARE(e.value("creditPayments").toArray().first().toObject().value("notes").toString(),
                 QStringLiteral("=1+2"));
        QCOMPARE(e.value("changeIous").toArray().first().toObject().value("status").toString(),
                 QStringLiteral("pending"));
        QCOMPARE(e.value("expenses").toArray().first().toObject().value("amount"), QJsonValue(15000));

        // A salesperson's export: their profile and store, not the store's books.
        const QJsonObject own = send("GET", "/account/export", sam.token).body.toObject();
        QCOMPARE(own.value("profile").toObject().value("email").toString(), QStringLiteral("sam@shop.cm"));
        QCOMPARE(own.value("stores").toArray().size(), 1);
        // toArray() gives an empty array for a missing key as well, so this holds whether a
        // section is empty or left out.
        for (const char *section :
             {"products", "customers", "sales", "saleItems", "credits", "creditPayments", "changeIous", "expenses"})
            QCOMPARE(own.value(QLatin1String(section)).toArray().size(), 0);
        QCOMPARE(send("GET", "/account/export", QString()).status, 401);
    }

    // ------------------------------------------------------------------ voice intake

    void voiceIntake_data()
    {
        QTest::addColumn<QJsonObject>("body");
        // Decides whether the backend runs in dev mode, in which the recording is answered without
        // a speech service.
        QTest::addColumn<bool>("devMode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QString audio = QString::fromLatin1(wav().toBase64());
        const QJsonArray catalogue{
            QJsonObject{{"id", "kivo.builtin.phones"}, {"name", "Phones"}, {"fields", QJsonArray{}}}};
        const QJsonObject good{
            {"audioBase64", audio}, {"mimeType", "audio/wav"}, {"seconds", 4}, {"categories", catalogue}};
        // Copies the valid body and changes a single key, so each row fails for one reason.
        // Passing Undefined removes the key, which is how the "no audio" row differs from the
        // "empty audio" one.
        auto with = [&good](const char *key, const QJsonValue &v) {
            QJsonObject o = good;
            if (v.isUndefined())
                o.remove(QLatin1String(key));
            else
                o.insert(QLatin1String(key), v);
            return o;
        };
        QTest::newRow("a recording") << good << true << 200 << "";
        QTest::newRow("no audio") << with("audioBase64", QJsonValue::Undefined) << true << 400 << "VALIDATION_ERROR";
        QTest::newRow("empty audio") << with("audioBase64", "") << true << 400 << "VALIDATION_ERROR";
        // "*" is not a character of Base64, so decoding has to be strict; a lenient decoder would
        // skip it and go on.
        QTest::newRow("not Base64") << with("audioBase64", "UklG*RiQ=") << true << 400 << "AUDIO_UNREADABLE";
        // Proper Base64 of something other than a WAV. It shares its code with the undecodable
        // text but is found one step later.
        QTest::newRow("not a WAV") << with("audioBase64", QString::fromLatin1(QByteArray("ID3 mp3 data").toBase64()))
                                   << true << 400 << "AUDIO_UNREADABLE";
        QTest::newRow("another type") << with("mimeType", "audio/mpeg") << true << 400 << "UNSUPPORTED_AUDIO";
        QTest::newRow("fractional seconds") << with("seconds", 1.5) << true << 400 << "VALIDATION_ERROR";
        QTest::newRow("categories not a list") << with("categories", "phones") << true << 400 << "VALIDATION_ERROR";
        // The body is valid, so the switched-off dev mode is what leads to 503.
        QTest::newRow("no speech service") << good << false << 503 << "VOICE_UNAVAILABLE";
    }

    void voiceIntake()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, devMode);
        QFETCH(int, status);
        QFETCH(QString, code);
        const Shop shop = openShop();
        const Shop other = openShop();
        // Set on the running backend. It needs no resetting, as init() builds a new one for the
        // next row.
        BackendAccounts::setDevMode(server(), devMode);
        const QString path = "/stores/" + shop.storeId + "/voice-intake";
        const Reply r = send("POST", path, shop.ownerToken, body);
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        if (status == 200) {
            const QJsonObject draft = r.data().value("draft").toObject();
            // In dev mode a draft has three lines, whatever is in the recording; the audio here is
            // silence.
            QCOMPARE(draft.value("lines").toArray().size(), 3);
            QVERIFY(!draft.value("transcript").toString().isEmpty());
            for (const QJsonValue &v : draft.value("lines").toArray())
                QVERIFY(!v.toObject().value("product_name").toString().isEmpty());
        }
        // Sent with the body of each row, the bad ones included, and still 403: access to the
        // store is decided before the body is looked at. The same goes for the 401 below.
        QCOMPARE(send("POST", "/stores/" + other.storeId + "/voice-intake", shop.ownerToken, body).status, 403);
        QCOMPARE(send("POST", path, QString(), body).status, 401);
    }

    // ------------------------------------------------------------------ engagement

    void notificationsAreMarkedRead()
    {
        const Shop shop = openShop();
        const Shop other = openShop();
        // A fixed time in UTC, so the text of "sentAt" can be predicted.
        const QDateTime sent(QDate(2026, 3, 5), QTime(9, 7), Qt::UTC);
        // Two notifications for the first owner and one for the second, added through the backend.
        // The third checks that neither way of marking reaches another user's.
        const QString first = BackendNotifications::add(server(), shop.ownerId, "Stock low", "Tea", false, sent);
        BackendNotifications::add(server(), shop.ownerId, "New sale", QString());
        const QString theirs = BackendNotifications::add(server(), other.ownerId, "Theirs", QString());
        auto unread = [&](const QString &token) {
            return send("GET", "/notifications", token, {}, {{"filter", "unread"}}).data().value("unreadCount").toInt();
        };
        QCOMPARE(unread(shop.ownerToken), 2);
        QString sentAt;
        // The order of the list is not relied on: the entry is found by its id. If it were
        // missing, sentAt would stay empty and the comparison below would fail.
        for (const QJsonValue &v : send("GET", "/notifications", shop.ownerToken, {}, {{"filter", "all"}})
                                       .data()
                                       .value("notifications")
                                       .toArray())
            if (v.toObject().value("id").toString() == first)
                sentAt = v.toObject().value("sentAt").toString();
        // Whole seconds followed by "Z", without decimals.
        QCOMPARE(sentAt, QStringLiteral("2026-03-05T09:07:00Z"));

        const Reply one = send("PATCH", "/notifications/" + first + "/read", shop.ownerToken);
        QCOMPARE(one.status, 200);
        QCOMPARE(one.data().value("isRead"), QJsonValue(true));
        QCOMPARE(unread(shop.ownerToken), 1);
        // Another user's notification gives the same 404 as an id that does not exist, so the
        // answer does not tell whether it is there.
        QCOMPARE(send("PATCH", "/notifications/" + theirs + "/read", shop.ownerToken).status, 404);
        QCOMPARE(send("PATCH", "/notifications/nope/read", shop.ownerToken).status, 404);
        QCOMPARE(unread(other.ownerToken), 1);

        const Reply everything = send("PATCH", "/notifications", shop.ownerToken);
        // Counts the ones changed by this call: the first was read already, so one is left of the
        // two.
        QCOMPARE(everything.data().value("updated").toInt(), 1);
        QCOMPARE(unread(shop.ownerToken), 0);
        QCOMPARE(unread(other.ownerToken), 1);
        QCOMPARE(send("PATCH", "/notifications", QString()).status, 401);
    }

    void advisorAnswersFromTheStoresRecords()
    {
        const Shop shop = openShop();
        const Shop other = openShop();
        // Rice is nearly out and has sold, while sugar has 40 in stock and no sale. The advice on
        // restocking therefore has to name one and not the other.
        const QString rice = product(shop, "Rice 25kg", 2, 9000, 12000);
        product(shop, "Sugar", 40, 500, 700);
        sell(shop, shop.ownerToken, shop.ownerId, {line(rice, "Rice 25kg", 3, 12000)}, nowUtc());
        // The language is given by the Accept-Language header and not guessed from the question,
        // with English as the default of this helper.
        auto ask = [&](const QString &question, const QJsonArray &history, const QByteArray &language = "en") {
            return send("POST", "/ai/chat", shop.ownerToken,
                        QJsonObject{{"storeId", shop.storeId}, {"message", question}, {"conversationHistory", history}},
                        {}, {{"Accept-Language", language}});
        };
        const Reply restock = ask("What products should I restock?", {});
        QCOMPARE(restock.status, 200);
        const QString reply = restock.data().value("reply").toString();
        QVERIFY2(reply.contains("Rice 25kg") && !reply.contains("Sugar"), qPrintable(reply));
        const QJsonArray history{QJsonObject{{"role", "user"}, {"content", "Hi"}},
                                 QJsonObject{{"role", "assistant"}, {"content", "Hello"}}};
        // Sends an earlier exchange along, which has to be accepted, and expects French figures: 3
        // × 12000 = 36000.
        const QString overview =
            ask("Comment se porte mon activité ?", history, "fr-FR").data().value("reply").toString();
        QVERIFY2(overview.contains("36 000 XAF") || overview.contains(QString::fromUtf8("36\u202f000 XAF")) ||
                     overview.contains(QString::fromUtf8("36\u00a0000 XAF")),
                 qPrintable(overview));
        QVERIFY(overview.contains("7 derniers jours"));
        QCOMPARE(ask("  ", {}).status, 400);
        // Only the roles of a conversation are accepted in the history; a "system" entry is
        // refused, so a client cannot add instructions that way.
        QCOMPARE(ask("Hi", QJsonArray{QJsonObject{{"role", "system"}, {"content", "x"}}}).status, 400);
        QCOMPARE(send("POST", "/ai/chat", other.ownerToken, QJsonObject{{"storeId", shop.storeId}, {"message", "Hi"}})
                     .status,
                 403);
    }

    void achievementsFromTheSales()
    {
        const Shop shop = openShop();
        const Shop empty = openShop();
        // A store without sales gets a full status with zeros, seven false days and no badges,
        // while "lastSaleDate" is left out altogether.
        const QJsonObject none =
            send("GET", "/gamification/status", empty.ownerToken, {}, {{"storeId", empty.storeId}}).data();
        QCOMPARE(none.value("xp"), QJsonValue(0));
        QCOMPARE(none.value("level").toString(), QStringLiteral("Startup"));
        QCOMPARE(none.value("streakDays"), QJsonValue(0));
        QCOMPARE(none.value("recentDays").toArray(), (QJsonArray{false, false, false, false, false, false, false}));
        QCOMPARE(none.value("badges").toArray().size(), 0);
        QVERIFY(!none.contains("lastSaleDate"));

        // One sale on each of the last seven days, one of them worth 60,000.
        for (int back = 6; back >= 0; --back) {
            // Ten o'clock local time on each day, converted to UTC for the upload. The days are
            // meant as local ones, and a time well away from midnight keeps each sale on its own
            // day.
            const QDateTime at = QDateTime(QDate::currentDate().addDays(-back), QTime(10, 0));
            // The sale three days back is worth 60000 and the other six 1000 each, 66000 together.
            // It is the only one large enough for the large-sale badge.
            sell(shop, shop.ownerToken, shop.ownerId, {line({}, "Phone", 1, back == 3 ? 60000 : 1000)},
                 at.toUTC().toString(Qt::ISODateWithMs));
        }
        const Reply r = send("GET", "/gamification/status", shop.ownerToken, {}, {{"storeId", shop.storeId}});
        QCOMPARE(r.status, 200);
        const QJsonObject s = r.data();
        QCOMPARE(s.value("storeId").toString(), shop.storeId);
        QCOMPARE(s.value("xp"), QJsonValue(70 + 66)); // 10 per sale + 66,000 / 1,000
        QCOMPARE(s.value("level").toString(), QStringLiteral("Startup"));
        QCOMPARE(s.value("streakDays"), QJsonValue(7));
        QCOMPARE(s.value("soldToday"), QJsonValue(true));
        QCOMPARE(s.value("recentDays").toArray(), (QJsonArray{true, true, true, true, true, true, true}));
        QCOMPARE(s.value("healthScore"), QJsonValue(70)); // no stocked product
        QStringList types;
        for (const QJsonValue &b : s.value("badges").toArray()) {
            // Collects the types in the order received, and the comparison below expects that
            // order as well as the three names.
            types << b.toObject().value("badgeType").toString();
            QVERIFY(QDateTime::fromString(b.toObject().value("earnedAt").toString(), Qt::ISODateWithMs).isValid());
        }
        QCOMPARE(types, (QStringList{"FIRST_SALE", "LARGE_SALE_50K", "STREAK_7"}));
        QVERIFY(QDateTime::fromString(s.value("lastSaleDate").toString(), Qt::ISODateWithMs).isValid());

        // The store has to be named, even for an owner who has just one.
        QCOMPARE(send("GET", "/gamification/status", shop.ownerToken).status, 400);
        QCOMPARE(send("GET", "/gamification/status", empty.ownerToken, {}, {{"storeId", shop.storeId}}).status, 403);
    }

    void supportTicketsAndReplies()
    {
        const Shop shop = openShop();
        const Shop other = openShop();
        // The subject is sent with spaces around it and stored trimmed.
        const Reply opened = send("POST", "/support/tickets", shop.ownerToken,
                                  QJsonObject{{"type", "contact"},
                                              {"subject", " Sync "},
                                              {"message", "My sales do not sync"},
                                              {"appVersion", "mobile"}});
        QCOMPARE(opened.status, 201);
        const QString id = opened.data().value("ticketId").toString();
        QVERIFY(!id.isEmpty());
        QJsonObject ticket =
            send("GET", "/support/tickets", shop.ownerToken).data().value("tickets").toArray().first().toObject();
        QCOMPARE(ticket.value("subject").toString(), QStringLiteral("Sync"));
        QCOMPARE(ticket.value("status").toString(), QStringLiteral("open"));
        QCOMPARE(ticket.value("lastMessage").toString(), QStringLiteral("My sales do not sync"));
        // The user's own message does not count as unread; only a reply from support does.
        QCOMPARE(ticket.value("unreadCount"), QJsonValue(0));

        // Support answers through the backend's own function, as the HTTP calls here speak for
        // users. It returns an empty string on failure, which the check would catch.
        QVERIFY(!BackendSupport::addStaffReply(server(), id, "Please update the app").isEmpty());
        ticket = send("GET", "/support/tickets", shop.ownerToken).data().value("tickets").toArray().first().toObject();
        QCOMPARE(ticket.value("unreadCount"), QJsonValue(1));
        QCOMPARE(ticket.value("lastMessage").toString(), QStringLiteral("Please update the app"));
        // Reading the thread marks the reply as read: the ticket inside this same answer already
        // has a count of 0, while the list had 1 just before.
        const QJsonObject thread = send("GET", "/support/tickets/" + id + "/messages", shop.ownerToken).data();
        const QJsonArray messages = thread.value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject().value("senderType").toString(), QStringLiteral("user"));
        QCOMPARE(messages.at(1).toObject().value("senderType").toString(), QStringLiteral("support"));
        QCOMPARE(thread.value("ticket").toObject().value("unreadCount"), QJsonValue(0));

        const Reply written =
            send("POST", "/support/tickets/" + id + "/messages", shop.ownerToken, QJsonObject{{"content", "Done"}});
        QCOMPARE(written.status, 201);
        QCOMPARE(written.data().value("content").toString(), QStringLiteral("Done"));
        QCOMPARE(written.data().value("senderType").toString(), QStringLiteral("user"));
        QCOMPARE(
            send("POST", "/support/tickets/" + id + "/messages", shop.ownerToken, QJsonObject{{"content", " "}}).status,
            400);
        // Another user's ticket is unknown to them.
        QCOMPARE(send("GET", "/support/tickets/" + id + "/messages", other.ownerToken).status, 404);
        QCOMPARE(send("POST", "/support/tickets/" + id + "/messages", other.ownerToken, QJsonObject{{"content", "x"}})
                     .status,
                 404);
        QCOMPARE(send("GET", "/support/tickets", other.ownerToken).data().value("tickets").toArray().size(), 0);
        // Closed from the support side. After that a message that would otherwise be valid is
        // refused with 409, because the state of the ticket is at odds with it.
        BackendSupport::closeTicket(server(), id);
        const Reply closed =
            send("POST", "/support/tickets/" + id + "/messages", shop.ownerToken, QJsonObject{{"content", "More"}});
        QCOMPARE(closed.status, 409);
        QCOMPARE(closed.code(), QStringLiteral("TICKET_CLOSED"));
        QCOMPARE(send("GET", "/support/tickets", QString()).status, 401);
    }

    void ticketsRefuseBadInput_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        const QJsonObject bug{
            {"type", "bug"}, {"subject", "Crash"}, {"message", "Severity: major\n\nSteps"}, {"appVersion", "mobile"}};
        // Replaces one field of a valid report. Unlike the helper in voiceIntake_data() it does
        // not remove keys, so the "no message" row sends the key with null.
        auto with = [&bug](const char *key, const QJsonValue &v) {
            QJsonObject o = bug;
            o.insert(QLatin1String(key), v);
            return o;
        };
        QTest::newRow("a bug report") << bug << 201;
        QTest::newRow("unknown type") << with("type", "other") << 400;
        QTest::newRow("blank subject") << with("subject", "  ") << 400;
        QTest::newRow("no message") << with("message", QJsonValue()) << 400;
        // One character over 200.
        QTest::newRow("subject too long") << with("subject", QString(201, 's')) << 400;
        QTest::newRow("version not a text") << with("appVersion", 3) << 400;
    }

    void ticketsRefuseBadInput()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const Shop shop = openShop();
        QCOMPARE(send("POST", "/support/tickets", shop.ownerToken, body).status, status);
        // The count shows that a refused ticket is not stored; the shop is new for each row, so
        // the valid one makes it exactly 1.
        QCOMPARE(send("GET", "/support/tickets", shop.ownerToken).data().value("tickets").toArray().size(),
                 status == 201 ? 1 : 0);
    }
};

// Supplies the program's entry point for this class. The class is declared in a .cpp file, so the
// generated moc code has to be included here, after the declaration it refers to.
KIVO_TEST_MAIN(TestBackendFeatures)
#include "tst_backend_features.moc"
