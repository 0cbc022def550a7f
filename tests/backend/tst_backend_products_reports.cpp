/*
 * Drives a real backend over HTTP: a slot seeds data through the routes or straight into the
 * server's stores, calls a route, then checks the status, the JSON and sometimes the stored state.
 * Before a slot or data row runs, a new backend, client and store owner's session are made, and
 * they are dropped after it, so nothing seeded leaks into the next. Requests go through one helper
 * that turns thrown HTTP errors back into plain replies, so refusals are tested like successes.
 * Expected figures are worked out by hand from the seeded amounts, so changing a seed means
 * recomputing the checks that read it.
 */
#include "account_store.h"
#include "backend_server.h"
#include "core/network/http_client.h"
#include "routes/global_catalogue.h"
#include "routes/image_host.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"
#include "sync_store.h"
#include "team_store.h"

#include <QJsonArray>
#include <QJsonDocument>

// kivo-backend's routes for products (photos, catalogue, market prices, stock history,
// import), the store logo and the image host, reports, store worth, commissions and
// assistant orders, over real HTTP.
namespace {

// The eight signature bytes and 64 filler bytes: no picture could be decoded from it, yet the host
// takes it and answers the format "png". The length is given because the first part is raw bytes,
// not text.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p');

// What the tests see of an HTTP answer. A status of 0 means that no response arrived at all. The
// body is empty when the answer was not a JSON object, and data() is empty when "data" holds a
// list, so tests of such routes read the body themselves.
struct Reply {
    int status = 0;
    QJsonObject body;
    QJsonObject data() const { return body.value(QStringLiteral("data")).toObject(); }
    // Refusals carry their code at error.code. A missing level gives an empty string instead of
    // failing, so a success reply has an empty code here.
    QString errorCode() const { return body.value("error").toObject().value("code").toString(); }
};

// Reports cut days and hours in local time, while uploads carry UTC. The server runs inside the
// test's own process and so shares its time zone, which makes the expected hours hold in any zone.
// At UTC+1, for instance, midnight of the 10th is sent as 23:00 of the 9th.
QString isoLocal(QDate day, QTime time)
{
    return QDateTime(day, time, Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}

// A product line of a sale. A cost of 0 does not mean free stock: the daily report expects two
// teas sent with cost 0 to cost 1200, which is the seeded product's 600 each, whereas a line that
// carries 700 is counted at 700.
QJsonObject line(const QString &productId, const QString &name, qint64 quantity, qint64 unitPrice, qint64 costPrice = 0)
{
    return QJsonObject{{"storeProductId", productId},
                       {"itemName", name},
                       {"quantity", quantity},
                       {"unitPrice", unitPrice},
                       {"costPrice", costPrice}};
}

// A service line has no cost price, so its whole price counts as profit in the report tests.
QJsonObject serviceLine(const QString &serviceId, const QString &name, qint64 quantity, qint64 unitPrice,
                        const QJsonValue &performedBy = QJsonValue::Null)
{
    QJsonObject l{{"storeServiceId", serviceId}, {"itemName", name}, {"quantity", quantity}, {"unitPrice", unitPrice}};
    // The key is left out when no worker is given, not sent as null. The commissions test relies
    // on such a line ending up in the row without a worker.
    if (!performedBy.isNull())
        l.insert("performedBy", performedBy);
    return l;
}

} // namespace

// Qt Test runs the private slots, and a slot named like another with "_data" added fills that
// one's table. init() and cleanup() surround each row, not just each slot, so rows cannot depend
// on one another or on their order.
class TestBackendProductsReports : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Declared after the backend, so that it is also destroyed before it if cleanup() does not get
    // to run.
    std::unique_ptr<HttpClient> m_client;
    // The signed-in owner of the store under test. get(), post() and storePath() read it, so they
    // work only once init() has filled it.
    BackendFixture::Session m_owner;

    BackendServer &server() { return m_backend->server(); }

    // Sends one request and waits for the answer. The path is normally relative to the backend's
    // address, but a full address works too, as the image host tests use. An absent body sends
    // none, which differs from sending a JSON null.
    Reply send(const QByteArray &method, const QString &path, const QString &token, const ApiQuery &query = {},
               std::optional<QJsonValue> body = std::nullopt)
    {
        ApiRequestOptions o;
        o.method = method;
        o.path = path;
        o.query = query;
        o.body = body;
        // An empty token leaves the header out entirely, which is how the tests make an anonymous
        // call.
        if (!token.isEmpty())
            o.headers.insert("Authorization", "Bearer " + token.toUtf8());
        // The client reports a refusal by throwing. The exception is caught here so that a test
        // can compare a 400 or 404 as it would a 200.
        try {
            const ApiResponse r = awaitTask(m_client->fetch(o));
            return {r.statusCode, r.data.toObject()};
        } catch (const ApiRequestError &e) {
            // An error without a response, such as a failed connection, has no status to give. The
            // default Reply with status 0 then fails the caller's status comparison.
            if (e.response())
                return {e.response()->statusCode, e.response()->data.toObject()};
            return {};
        }
    }
    Reply get(const QString &path, const ApiQuery &query = {}) { return send("GET", path, m_owner.accessToken, query); }
    Reply post(const QString &path, const QJsonValue &body)
    {
        return send("POST", path, m_owner.accessToken, {}, body);
    }

    // The rest must begin with a slash. With "/logo" the result is "/stores/<id>/logo", always for
    // the owner's own store; tests of other stores build their paths by hand.
    QString storePath(const QString &rest) const { return QStringLiteral("/stores/") + m_owner.storeId + rest; }

    // A product made through the upload route (its quantity is its opening stock).
    QString createProduct(const QString &name, qint64 quantity, qint64 cost = 100, qint64 price = 150)
    {
        // The localId is new on each call, so two products of the same name remain two uploads and
        // are not taken for a repeat of one. If the upload is refused the returned id is empty,
        // and the caller's next check on that product fails.
        const Reply r = post(storePath("/products"), QJsonObject{{"customName", name},
                                                                 {"costPrice", cost},
                                                                 {"sellingPrice", price},
                                                                 {"quantity", quantity},
                                                                 {"localId", QUuid::createUuid().toString()}});
        return r.data().value("product").toObject().value("id").toString();
    }

    // Records a cash sale at the given time, which decides the day and hour it is reported under.
    // The discount comes off the whole sale: two items at 1000 with a discount of 200 bring 1800.
    // The status is not checked here, and a refused sale gives an empty id.
    QString uploadSale(const QJsonArray &items, const QString &recordedAt, qint64 discount = 0)
    {
        const Reply r = post("/sales", QJsonObject{{"storeId", m_owner.storeId},
                                                   {"localId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                   {"items", items},
                                                   {"discountAmount", discount},
                                                   {"paymentMethod", "cash"},
                                                   {"recordedAt", recordedAt}});
        return r.data().value("id").toString();
    }

    // QCOMPARE returns from the function it stands in. A failure here marks the test as failed but
    // only leaves this helper, so the calling test goes on with its next line.
    void refund(const QString &saleId, const QString &at)
    {
        QCOMPARE(post("/sales/" + saleId + "/refund",
                      QJsonObject{{"refundId", QUuid::createUuid().toString()}, {"refundedAt", at}})
                     .status,
                 201);
    }

    // Books an expense on the given date, with a new localId so that equal amounts stay separate
    // entries. As in refund(), a failed comparison leaves the helper and not the test that called
    // it.
    void expense(qint64 amount, const QString &date)
    {
        QCOMPARE(post("/expenses", QJsonObject{{"storeId", m_owner.storeId},
                                               {"category", "rent"},
                                               {"amount", amount},
                                               {"expenseDate", date},
                                               {"localId", QUuid::createUuid().toString()}})
                     .status,
                 201);
    }

    // Posts the ticket's fields and a file to the ticket's upload address, as a client does.
    Reply uploadTo(const QJsonObject &ticket, const QByteArray &bytes, bool withFile = true)
    {
        // The ticket's parameters are sent back unchanged as form fields, because the host checks
        // them against the signature. A test that wants a refusal alters the ticket before it
        // calls this.
        MultipartForm form;
        const QJsonObject params = ticket.value("params").toObject();
        // Form fields are text, so a parameter that came as a JSON number is written out in
        // digits. Without this a numeric timestamp would be sent as an empty string.
        for (auto it = params.begin(); it != params.end(); ++it)
            form.addField(it.key(),
                          it.value().isString() ? it.value().toString() : QString::number(it.value().toInteger()));
        // The name and type sent are those of a PNG whatever the bytes are. The refusals of plain
        // text and of an empty file therefore come from looking at the content, not at the
        // declared type.
        if (withFile)
            form.addFileData("file", bytes, "photo.png", "image/png");
        // No token is sent: the signed fields are what entitles the upload.
        try {
            const ApiResponse r = awaitTask(m_client->postMultipart(ticket.value("uploadUrl").toString(), form));
            return {r.statusCode, r.data.toObject()};
        } catch (const ApiRequestError &e) {
            // As in send(), a refusal becomes a Reply with its status, and a call without any
            // response becomes status 0.
            return e.response() ? Reply{e.response()->statusCode, e.response()->data.toObject()} : Reply{};
        }
    }

    // Sales of 10 and 11 March 2025 (one refunded), one of March 2024, and expenses.
    void seedReportBook()
    {
        // The product's cost of 600 is what profit is reckoned with for tea lines that carry no
        // cost. The stock of 100 is far above the eight teas sold below.
        seedCatalogProducts(
            server(), m_owner.storeId,
            {QJsonObject{
                {"id", "tea"}, {"customName", "Tea"}, {"costPrice", 600}, {"sellingPrice", 1000}, {"quantity", 100}}});
        const QDate day(2025, 3, 10);
        // Brings 2 x 1000 - 200 = 1800, at a cost of 2 x 600, so a profit of 600 in hour 9.
        uploadSale({line("tea", "Tea", 2, 1000)}, isoLocal(day, QTime(9, 15)), 200);
        // Brings 2000 + 1000 = 3000 in hour 14. The tea line names its own cost of 700, which
        // takes the place of the product's 600, so the profit is 2300.
        uploadSale({serviceLine("svc", "Haircut", 1, 2000), line("tea", "Tea", 1, 1000, 700)},
                   isoLocal(day, QTime(14, 40)));
        // This sale is refunded the same day. Its 500 must appear among the refunds and be missing
        // from revenue, profit, the sale count and hour 18.
        const QString refunded = uploadSale({line("tea", "Tea", 1, 500)}, isoLocal(day, QTime(18, 0)));
        refund(refunded, isoLocal(day, QTime(19, 0)));
        // Exactly midnight, to pin down that a day includes its first instant. It adds 1000 of
        // revenue and 400 of profit to 11 March.
        uploadSale({line("tea", "Tea", 1, 1000)}, isoLocal(day.addDays(1), QTime(0, 0)));
        // The year before, worth 2000: the base for the yearly report's growth figure, and outside
        // the totals of 2025.
        uploadSale({line("tea", "Tea", 2, 1000)}, isoLocal(QDate(2024, 3, 1), QTime(12, 0)));
        // The last second of 9 March, worth 4000 with a profit of 3400. It must not slip into the
        // 10th, and it goes to hour 23 of its own day.
        uploadSale({line("tea", "Tea", 1, 4000)}, isoLocal(QDate(2025, 3, 9), QTime(23, 59, 59)));
        // The three expenses separate the periods: 300 falls on the day reported, 300 + 100 = 400
        // in March, and with the 50 of January the year has 450.
        expense(300, isoLocal(day, QTime(8, 0)));
        expense(100, isoLocal(day.addDays(1), QTime(8, 0)));
        expense(50, isoLocal(QDate(2025, 1, 2), QTime(8, 0)));
    }

    // The store's products as the pull lists them, deleted ones left out.
    QJsonArray pulledProducts()
    {
        // One page of up to 500 products is read, far more than these tests create. The order of
        // the pull is kept, since some callers pick a product by its position.
        QJsonArray live;
        for (const QJsonValue &v :
             get(storePath("/products"), {{"page", 1}, {"limit", 500}}).data().value("products").toArray())
            if (!v.toObject().value("isDeleted").toBool())
                live.append(v);
        return live;
    }

private slots:
    // The order matters: the client needs the address of a backend that is already running, and
    // the session is made on that same backend.
    void init()
    {
        m_backend = std::make_unique<BackendFixture>();
        HttpClientOptions o;
        o.baseUrl = m_backend->baseUrl();
        m_client = std::make_unique<HttpClient>(o);
        m_owner = m_backend->createSession();
    }

    // The client goes first, while the server it may still hold connections to is alive.
    void cleanup()
    {
        m_client.reset();
        m_backend.reset();
    }

    // ---- who may call what ----

    void accessIsChecked_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // "{s}" stands for the store
        QTest::addColumn<QString>("query");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("who"); // "any", "member", "owner", "inventory"
        // What the owner gets. Rows open to other callers expect the same status for them, since
        // access is the one thing that differs between the calls.
        QTest::addColumn<int>("ownerStatus");
        // An undefined value stands for a request without a body, because a JSON null could itself
        // be a body.
        const QJsonValue none(QJsonValue::Undefined);
        // One valid row, so that the import row can succeed for the owner and a 403 for others
        // cannot be blamed on the content.
        const QJsonObject importBody{
            {"mode", "skip"},
            {"rows",
             QJsonArray{QJsonObject{{"_row", 1}, {"customName", "Tea"}, {"costPrice", 1}, {"sellingPrice", 2}}}}};
        // Photo tickets and imports ask for the right to manage inventory, which a plain
        // salesperson does not have. The product p-1 is not created anywhere: a ticket is given
        // for it all the same.
        QTest::newRow("image ticket") << QByteArray("GET") << "/stores/{s}/products/p-1/image"
                                      << "" << none << "inventory" << 200;
        QTest::newRow("logo ticket") << QByteArray("GET") << "/stores/{s}/logo"
                                     << "" << none << "owner" << 200;
        QTest::newRow("logo register") << QByteArray("POST") << "/stores/{s}/logo"
                                       << "" << QJsonValue(QJsonObject{{"logoUrl", "https://img.example/logo.png"}})
                                       << "owner" << 200;
        QTest::newRow("logo removal") << QByteArray("DELETE") << "/stores/{s}/logo"
                                      << "" << none << "owner" << 200;
        QTest::newRow("import") << QByteArray("POST") << "/stores/{s}/product-import"
                                << "" << QJsonValue(importBody) << "inventory" << 200;
        // The batch does not exist, so the owner gets 404. A stranger and a salesperson must still
        // get 403, which shows that access is decided before the batch is looked up.
        QTest::newRow("undo import") << QByteArray("DELETE") << "/stores/{s}/product-import/nope"
                                     << "" << none << "inventory" << 404;
        QTest::newRow("store worth") << QByteArray("GET") << "/stores/{s}/valuation"
                                     << "" << none << "owner" << 200;
        QTest::newRow("commissions") << QByteArray("GET") << "/stores/{s}/commissions"
                                     << "" << none << "owner" << 200;
        QTest::newRow("assistant orders") << QByteArray("GET") << "/stores/{s}/agent-orders"
                                          << "" << none << "owner" << 200;
        QTest::newRow("daily report") << QByteArray("GET") << "/reports/daily"
                                      << "storeId={s}&date=2026-03-07" << none << "owner" << 200;
        QTest::newRow("monthly report") << QByteArray("GET") << "/reports/monthly"
                                        << "storeId={s}&year=2026&month=3" << none << "owner" << 200;
        QTest::newRow("yearly report") << QByteArray("GET") << "/reports/yearly"
                                       << "storeId={s}&year=2026" << none << "owner" << 200;
        // The catalogue and the market prices belong to no store, so any signed-in user may read
        // them, even one whose store is another.
        QTest::newRow("catalogue search") << QByteArray("GET") << "/global-products"
                                          << "search=rice" << none << "any" << 200;
        QTest::newRow("market price") << QByteArray("GET") << "/market/prices"
                                      << "productId=gp_rice_5kg" << none << "any" << 200;
        QTest::newRow("market prices") << QByteArray("GET") << "/market-prices"
                                       << "" << none << "any" << 200;
    }

    // Makes the same request as four callers: nobody, the owner of another store, a plain
    // salesperson of this store, and its owner. The owner's call shows that the request is
    // otherwise well formed, so the refusals before it are about access.
    void accessIsChecked()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QJsonValue, body);
        QFETCH(QString, who);
        QFETCH(int, ownerStatus);
        const auto stranger = m_backend->createSession();
        // The salesperson is written straight into the database and made a member without being
        // granted any extra right, which is the case the "inventory" rows must refuse.
        const QString salesperson = server().db().createUser("Sam", "salesperson");
        server().db().addStoreMember(m_owner.storeId, salesperson, "salesperson");
        const QString salesToken = server().db().issueTokens(salesperson).accessToken;
        // Fills in the store's id and sends the row's request with the given token. The path and
        // query are copied first because replace() edits its string in place and the lambda runs
        // four times.
        auto call = [&](const QString &token) {
            ApiQuery q;
            for (const auto &item : QUrlQuery(QString(query).replace("{s}", m_owner.storeId)).queryItems())
                q.append({item.first, item.second});
            std::optional<QJsonValue> b;
            if (!body.isUndefined())
                b = body;
            return send(method, QString(path).replace("{s}", m_owner.storeId), token, q, b);
        };

        // Without a token the answer is 401 even for the routes open to any user, and the code
        // tells a missing token from a bad one.
        const Reply anonymous = call({});
        QCOMPARE(anonymous.status, 401);
        QCOMPARE(anonymous.errorCode(), QStringLiteral("missing_token"));
        // A stranger is signed in but does not belong to the store, hence 403 and not 401.
        QCOMPARE(call(stranger.accessToken).status, who == "any" ? ownerStatus : 403);
        // Membership alone is not enough for rows marked "owner" or "inventory"; for the others
        // the salesperson gets what the owner gets.
        QCOMPARE(call(salesToken).status, (who == "owner" || who == "inventory") ? 403 : ownerStatus);
        QCOMPARE(call(m_owner.accessToken).status, ownerStatus);
    }

    // The counterpart of the "inventory" rows above: the role is the same, but with
    // can_manage_inventory set the import goes through.
    void salespersonWithTheInventoryRightMayImport()
    {
        m_backend->seedSalesperson(m_owner.storeId, "stock@example.com", "2468",
                                   QJsonObject{{"can_manage_inventory", true}});
        // The account is found by its e-mail address to learn the user id, which is needed to
        // issue a token without going through the login route.
        const auto account =
            BackendAccounts::findAccount(server(), BackendAccounts::AccountKey::Email, "stock@example.com");
        // Must come before the next line, which dereferences the result.
        QVERIFY(account);
        const QString token = server().db().issueTokens(account->userId).accessToken;
        const Reply r = send(
            "POST", storePath("/product-import"), token, {},
            QJsonObject{{"mode", "skip"},
                        {"rows", QJsonArray{QJsonObject{
                                     {"_row", 1}, {"customName", "Tea"}, {"costPrice", 1}, {"sellingPrice", 2}}}}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.data().value("imported").toInt(), 1);
    }

    // ---- product photos and the image host ----

    void productPhotoUploadsToTheHost_data()
    {
        QTest::addColumn<QString>("slot");
        // An empty slot means that the request carries no slot parameter at all.
        QTest::newRow("catalogue photo") << QString();
        QTest::newRow("condition photo slot") << QStringLiteral("front");
    }

    // Walks the whole path of a photo: ask the backend for a ticket, post the signed fields and
    // the file to the host, then read the picture back both from the server's store and over HTTP.
    void productPhotoUploadsToTheHost()
    {
        QFETCH(QString, slot);
        ApiQuery query;
        if (!slot.isEmpty())
            query.append({"slot", slot});
        // No product of this id exists yet. The ticket must be given anyway, so a photo can be
        // uploaded before its product is.
        const Reply ticket = get(storePath("/products/new-product-1/image"), query);
        QCOMPARE(ticket.status, 200);
        const QJsonObject data = ticket.data();
        QCOMPARE(data.value("uploadUrl").toString(), m_backend->baseUrl() + "/image-host/upload");
        const QJsonObject params = data.value("params").toObject();
        // The host takes form text, so each field has to arrive as a JSON string, the timestamp
        // included. The message names the key that is not.
        for (const char *key : {"api_key", "folder", "public_id", "timestamp", "signature"})
            QVERIFY2(params.value(QLatin1String(key)).isString(), key);
        // The picture's name carries the product and, if given, the slot:
        // "product_new-product-1_front_" for the slot "front", and "product_new-product-1_"
        // without one. What follows differs from ticket to ticket, so only the start is compared.
        const QString expectedStart = "product_new-product-1_" + (slot.isEmpty() ? QString() : slot + "_");
        QVERIFY2(params.value("public_id").toString().startsWith(expectedStart),
                 qPrintable(params.value("public_id").toString()));
        // The folder holds the store's id, which keeps the pictures of different stores apart.
        QCOMPARE(params.value("folder").toString(), "kivo/" + m_owner.storeId + "/products");

        const Reply uploaded = uploadTo(data, kPng);
        QCOMPARE(uploaded.status, 200);
        const QString publicId = uploaded.body.value("public_id").toString();
        // The host must keep the name the ticket gave, without putting the folder in front, since
        // the address checked below is built from it.
        QCOMPARE(publicId, params.value("public_id").toString());
        const QString secure = uploaded.body.value("secure_url").toString();
        // Published where the backend serves it: plain http on loopback, which clients load.
        QCOMPARE(secure, m_backend->baseUrl() + "/image-host/images/" + publicId);
        QCOMPARE(uploaded.body.value("url").toString(), secure);
        QCOMPARE(uploaded.body.value("format").toString(), QStringLiteral("png"));
        // Looks into the server's own store, so a wrong address in the reply cannot hide whether
        // the bytes were kept.
        QCOMPARE(hostedImage(server(), publicId), std::optional<QByteArray>(kPng));
        // The picture is served at "url" (http, the backend itself).
        const ApiResponse served = awaitTask(m_client->get(uploaded.body.value("url").toString()));
        // The bytes must come back unchanged. The request carried no token, as an image view that
        // is merely given the address would send none.
        QCOMPARE(served.rawBody, kPng);
        // Each ticket names a picture of its own.
        QVERIFY(get(storePath("/products/new-product-1/image"), query)
                    .data()
                    .value("params")
                    .toObject()
                    .value("public_id") != params.value("public_id"));
    }

    void imageTicketRefusesUnusableNames_data()
    {
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("slot");
        QTest::newRow("slot with a space") << "p1"
                                           << "front side";
        // Written percent-encoded here and decoded by the test, so the slot asked for is "a/b".
        QTest::newRow("slot with a slash") << "p1"
                                           << "a%2Fb";
        // One character more than 64, in letters that would be fine in a shorter slot, so it is
        // the length that is refused.
        QTest::newRow("slot too long") << "p1" << QString(65, 'a');
        // The product id becomes part of the picture's name, so it is checked like the slot. The
        // slot is left empty here to make the id the sole cause of the refusal.
        QTest::newRow("product id with a colon") << "p:1"
                                                 << "";
    }

    void imageTicketRefusesUnusableNames()
    {
        QFETCH(QString, productId);
        QFETCH(QString, slot);
        ApiQuery query;
        // Decoding turns "a%2Fb" into "a/b". The other slots hold no percent sign and pass through
        // unchanged.
        if (!slot.isEmpty())
            query.append({"slot", QUrl::fromPercentEncoding(slot.toUtf8())});
        const Reply r = get(storePath("/products/" + productId + "/image"), query);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.errorCode(), QStringLiteral("VALIDATION_ERROR"));
    }

    // The first column names either a ticket parameter to alter or a word for a change to the
    // file. Altered parameters give 401 and file problems give 400, so a client can tell a bad
    // ticket from a bad picture.
    void hostRefusesBadUploads_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("signature altered") << "signature" << 401 << "INVALID_SIGNATURE";
        QTest::newRow("public id changed") << "public_id" << 401 << "INVALID_SIGNATURE";
        QTest::newRow("api key changed") << "api_key" << 401 << "INVALID_SIGNATURE";
        QTest::newRow("no file") << "nofile" << 400 << "VALIDATION_ERROR";
        QTest::newRow("not a picture") << "text" << 400 << "VALIDATION_ERROR";
        QTest::newRow("empty file") << "empty" << 400 << "VALIDATION_ERROR";
    }

    // Takes a good ticket, spoils exactly one thing and uploads. It then checks that the host
    // gives the right answer and has stored nothing.
    void hostRefusesBadUploads()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, code);
        QJsonObject ticket = get(storePath("/products/p1/image")).data();
        QJsonObject params = ticket.value("params").toObject();
        // "nofile", "text" and "empty" are no parameter names, so those rows leave the ticket as
        // it was signed. For the others an "x" is added to the value, which no longer fits the
        // signature.
        if (params.contains(change))
            params.insert(change, params.value(change).toString() + "x");
        ticket.insert("params", params);
        // For rows that alter a parameter the file stays a good one, so the refusal can come from
        // the ticket alone.
        const QByteArray bytes = change == "text"    ? QByteArray("just some text")
                                 : change == "empty" ? QByteArray()
                                                     : kPng;
        const Reply r = uploadTo(ticket, bytes, change != "nofile");
        QCOMPARE(r.status, status);
        QCOMPARE(r.errorCode(), code);
        // Looked up under the name that was really sent: in the row that changes public_id this is
        // the altered name, with its added "x".
        QVERIFY(!hostedImage(server(), params.value("public_id").toString()));
    }

    void hostRefusesABodyThatIsNotAForm()
    {
        const QString upload = get(storePath("/products/p1/image")).data().value("uploadUrl").toString();
        // The upload address is a full one, which send() passes on as it is. A JSON body is
        // answered with 400 and not 401: the host asks for a form, not for a token.
        QCOMPARE(send("POST", upload, {}, {}, QJsonObject{{"file", "x"}}).status, 400);
        QCOMPARE(send("GET", m_backend->baseUrl() + "/image-host/images/nothing_here", {}).status, 404);
    }

    // The switch makes the host answer in ways that clients have to cope with. It is set before
    // the ticket is requested, because one of the faults changes the ticket and the others change
    // the upload's answer.
    void hostFaultsGiveTheAnswersClientsMustCopeWith()
    {
        // The upload succeeds but says 201 in place of 200, so a client must not insist on one
        // success code.
        setImageHostFault(server(), ImageHostFault::Created);
        Reply r = uploadTo(get(storePath("/products/p1/image")).data(), kPng);
        QCOMPARE(r.status, 201);
        QVERIFY(r.body.value("secure_url").toString().startsWith(m_backend->baseUrl() + "/image-host/images/"));

        // A success without secure_url: the client gets the picture's id but no address to
        // register or show. The logo ticket is used here, so the fault is seen to cover both kinds
        // of ticket.
        setImageHostFault(server(), ImageHostFault::NoAddress);
        r = uploadTo(get(storePath("/logo")).data(), kPng);
        QCOMPARE(r.status, 200);
        QVERIFY(!r.body.contains("secure_url"));
        QVERIFY(r.body.value("public_id").isString());

        // This one shows in the ticket itself: the timestamp comes as a number while the signature
        // is still text. A client has to turn such a value into text before putting it in a form.
        setImageHostFault(server(), ImageHostFault::NonTextParameter);
        const QJsonObject params = get(storePath("/products/p1/image")).data().value("params").toObject();
        QVERIFY(params.value("timestamp").isDouble());
        QVERIFY(params.value("signature").isString());

        // Back to normal within the same backend, to show that the faults leave nothing behind.
        setImageHostFault(server(), ImageHostFault::None);
        r = uploadTo(get(storePath("/products/p1/image")).data(), kPng);
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.value("secure_url").isString());
    }

    // ---- the store logo ----

    void logoIsUploadedRegisteredAndRemoved()
    {
        // Asks the backend afresh on each call, so the steps below see the stored state. The list
        // of stores stands directly under "data", which is why body is read and not data(). The
        // session has one store, hence first().
        auto logoOfStore = [&] {
            const QJsonArray stores = get("/stores/mine").body.value("data").toArray();
            return stores.first().toObject().value("logoUrl");
        };
        // Undefined means that the key is missing; a null would not pass. The same is expected
        // again after the removal.
        QVERIFY(logoOfStore().isUndefined());
        const QJsonObject ticket = get(storePath("/logo")).data();
        QCOMPARE(ticket.value("params").toObject().value("folder").toString(), "kivo/" + m_owner.storeId + "/logos");
        const Reply uploaded = uploadTo(ticket, kPng);
        QCOMPARE(uploaded.status, 200);
        const QString url = uploaded.body.value("secure_url").toString();
        // Registering is a call of its own after the upload: it gives the store the address and
        // public id that the host returned. The address is plain http on loopback, which is
        // accepted although http elsewhere is refused.
        const Reply registered =
            post(storePath("/logo"), QJsonObject{{"logoUrl", url}, {"logoPublicId", uploaded.body.value("public_id")}});
        QCOMPARE(registered.status, 200);
        QCOMPARE(registered.data().value("logoUrl").toString(), url);
        // Read back through the list of stores, so the logo is known to be kept and not merely
        // echoed in the reply.
        QCOMPARE(logoOfStore().toString(), url);

        QCOMPARE(send("DELETE", storePath("/logo"), m_owner.accessToken).status, 200);
        QVERIFY(logoOfStore().isUndefined());
    }

    // Each row breaks one rule. Plain http passes for loopback alone, so the first three rows try
    // a public name, a private address and a name that merely begins like loopback.
    void logoRegisterRefusesBadAddresses_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("http address") << QJsonValue(QJsonObject{{"logoUrl", "http://img.example/a.png"}});
        QTest::newRow("http on a private address") << QJsonValue(QJsonObject{{"logoUrl", "http://192.168.1.20/a.png"}});
        // Comparing just the start of the host would let this name through; the whole host has to
        // be looked at.
        QTest::newRow("http on a name starting like loopback")
            << QJsonValue(QJsonObject{{"logoUrl", "http://127.0.0.1.example/a.png"}});
        QTest::newRow("no address") << QJsonValue(QJsonObject{{"logoPublicId", "x"}});
        QTest::newRow("number") << QJsonValue(QJsonObject{{"logoUrl", 12}});
        QTest::newRow("not a web address") << QJsonValue(QJsonObject{{"logoUrl", "file:///etc/passwd"}});
        // The address is a good one, so the refusal must come from the public id, which has to be
        // text when it is given.
        QTest::newRow("public id not text")
            << QJsonValue(QJsonObject{{"logoUrl", "https://a.example/x.png"}, {"logoPublicId", 5}});
        QTest::newRow("body not an object") << QJsonValue(QJsonArray{1});
    }

    // A good logo is registered first, so that the test can show a refused request changes
    // nothing.
    void logoRegisterRefusesBadAddresses()
    {
        QFETCH(QJsonValue, body);
        QCOMPARE(post(storePath("/logo"), QJsonObject{{"logoUrl", "https://a.example/kept.png"}}).status, 200);
        const Reply r = post(storePath("/logo"), body);
        QCOMPARE(r.status, 400);
        // Read from the server's store directly. A part-way update, such as one that clears the
        // old logo before checking the new one, would fail here.
        QCOMPARE(BackendAccounts::storeLogoUrl(server(), m_owner.storeId),
                 QStringLiteral("https://a.example/kept.png"));
    }

    // ---- stock history ----

    void stockHistoryListsEveryChangeNewestFirst()
    {
        // The quantity a product is created with is its first stock change, so the history starts
        // with +10 and the reason "opening".
        const QString product = createProduct("Tea", 10);
        QCOMPARE(post(storePath("/products/" + product + "/restock"),
                      QJsonObject{{"addQuantity", 4}, {"restockId", "stock_1"}, {"note", "Supplier A"}})
                     .status,
                 201);
        // The write-off brings its own fixed createdAt, which must be returned as it was sent. The
        // entry is nevertheless expected between the sale and the restock: the list follows the
        // order in which changes arrived, not this time.
        QCOMPARE(post(storePath("/stock-movements"),
                      QJsonObject{{"movements", QJsonArray{QJsonObject{{"id", "writeoff_1"},
                                                                       {"productId", product},
                                                                       {"delta", -2},
                                                                       {"reason", "write_off"},
                                                                       {"note", "Broken"},
                                                                       {"createdAt", "2026-01-05T10:00:00.000Z"}}}}})
                     .status,
                 200);
        // A sale lowers the stock by its quantity, here 3, and writes the history entry by itself.
        uploadSale({line(product, "Tea", 3, 150)}, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));

        const Reply r = get(storePath("/products/" + product + "/history"));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.body.contains("data")); // the list stands at the top level
        const QJsonArray history = r.body.value("history").toArray();
        QCOMPARE(history.size(), 4);
        // The amounts and reasons are gathered side by side, so that the order of the whole list
        // is compared in one go.
        QList<qint64> changes;
        QStringList reasons;
        for (const QJsonValue &v : history) {
            changes << v.toObject().value("changeAmount").toInteger();
            reasons << v.toObject().value("reason").toString();
            QVERIFY(QDateTime::fromString(v.toObject().value("createdAt").toString(), Qt::ISODateWithMs).isValid());
        }
        // Read from the bottom, 10 + 4 - 2 - 3 = 9, which is the quantity the pull must show
        // below. A change that altered the stock without an entry, or the other way round, would
        // break this sum.
        QCOMPARE(changes, (QList<qint64>{-3, -2, 4, 10}));
        QCOMPARE(reasons, (QStringList{"sale", "write_off", "restock", "opening"}));
        QCOMPARE(history.at(1).toObject().value("note").toString(), QStringLiteral("Broken"));
        QCOMPARE(history.at(1).toObject().value("createdAt").toString(), QStringLiteral("2026-01-05T10:00:00.000Z"));
        QCOMPARE(history.at(2).toObject().value("note").toString(), QStringLiteral("Supplier A"));
        // A change without a note has no such key, rather than an empty one.
        QVERIFY(!history.at(0).toObject().contains("note"));
        // The pulled product agrees with its history.
        QCOMPARE(pulledProducts().first().toObject().value("quantity").toInteger(), 9);
    }

    // The other owner asks under their own store, which they may read, so the answer is 404 and
    // not 403. It is the same answer as for a product that does not exist.
    void stockHistoryOfAnotherStoresProductIsNotFound()
    {
        const QString product = createProduct("Tea", 1);
        const auto other = m_backend->createSession();
        const Reply foreign =
            send("GET", "/stores/" + other.storeId + "/products/" + product + "/history", other.accessToken);
        QCOMPARE(foreign.status, 404);
        QCOMPARE(get(storePath("/products/no-such-product/history")).status, 404);
        // A product without stock changes has an empty history.
        QCOMPARE(get(storePath("/products/" + createProduct("Air", 0) + "/history")).body.value("history").toArray(),
                 QJsonArray());
    }

    void stockHistoryOddShapesAreReachableThroughTheFaultSwitch()
    {
        const QString product = createProduct("Tea", 2);
        const QString path = storePath("/products/" + product + "/history");
        // The last argument is how many requests get this canned answer: the next call on the path
        // receives it, and the one after reaches the real route again.
        m_backend->failWith(path, 200, R"({"data":{"history":[{"changeAmount":1}]}})", "application/json", 1);
        const Reply underData = get(path);
        QCOMPARE(underData.status, 200);
        QVERIFY(!underData.body.contains("history"));
        // The real route again: the list stands at the top level and holds the opening entry.
        QCOMPARE(get(path).body.value("history").toArray().size(), 1);
    }

    // ---- device passports across the network ----

    void passportsFollowTheDeviceAcrossStores()
    {
        const auto other = m_backend->createSession();
        // The body is taken by value so that the IMEI can be added to it. The route wants it in
        // the path, and the body carries the same one.
        auto put = [&](const BackendFixture::Session &s, const QString &imei, QJsonObject body) {
            body.insert("imei", imei);
            return send("PUT", "/stores/" + s.storeId + "/passports/" + imei, s.accessToken, {}, body).status;
        };
        // Keyed by IMEI, so the sizes compared below count devices, not records: two passports of
        // one device in a pull would fall together here.
        auto pulled = [&](const BackendFixture::Session &s, const ApiQuery &query = {{"page", 1}, {"limit", 500}}) {
            QHash<QString, QJsonObject> byImei;
            const Reply r = send("GET", "/stores/" + s.storeId + "/passports", s.accessToken, query);
            for (const QJsonValue &v : r.data().value("passports").toArray())
                byImei.insert(v.toObject().value("imei").toString(), v.toObject());
            return byImei;
        };
        const QString sold = QStringLiteral("356938035643809");
        const QString stolen = QStringLiteral("490154203237518");
        QCOMPARE(put(m_owner, sold,
                     {{"status", "active"},
                      {"ownerName", "Ama"},
                      {"ownerPhone", "+237690000001"},
                      {"soldByStoreName", "Main street"}}),
                 200);
        // A device reported by another store must reach this one's pull, or a blocked phone could
        // be bought in without anyone noticing.
        QCOMPARE(put(other, stolen, {{"status", "blocked"}}), 200);

        // The pull holds the store's own passport and the other store's, although this store has
        // never had the second device.
        const auto mine = pulled(m_owner);
        QCOMPARE(mine.size(), 2);
        QCOMPARE(mine.value(sold).value("ownerName").toString(), QStringLiteral("Ama"));
        QCOMPARE(mine.value(stolen).value("status").toString(), QStringLiteral("blocked"));
        QCOMPARE(mine.value(stolen).value("storeId").toString(), other.storeId);
        // Another store reads the device's story, not its owner.
        const auto theirs = pulled(other);
        QCOMPARE(theirs.size(), 2);
        QCOMPARE(theirs.value(sold).value("soldByStoreName").toString(), QStringLiteral("Main street"));
        // The three keys must be missing altogether in what another store reads. The message names
        // the one that got through.
        for (const char *key : {"ownerName", "ownerPhone", "ownerCustomerId"})
            QVERIFY2(!theirs.value(sold).contains(QLatin1String(key)), key);

        // The other store takes the device in: the first store's passport stays its own, and
        // learns of the intake as an event of the other store.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // The event's time is also the start of the later delta pull, so it is taken before the
        // request that changes anything.
        const QJsonObject intake{{"type", "intake"}, {"at", before}, {"storeId", other.storeId}};
        QCOMPARE(put(other, sold,
                     {{"status", "in_stock"}, {"soldByStoreName", "Main street"}, {"history", QJsonArray{intake}}}),
                 200);
        const auto after = pulled(m_owner);
        QCOMPARE(after.size(), 2);
        // The other store now has a passport of the same device. A store that has its own is still
        // given its own, with its own status, and the foreign intake is merely added to the
        // history.
        QCOMPARE(after.value(sold).value("storeId").toString(), m_owner.storeId);
        QCOMPARE(after.value(sold).value("status").toString(), QStringLiteral("active"));
        QCOMPARE(after.value(sold).value("history").toArray(), QJsonArray{intake});
        // The first store has written nothing since, yet its passport must count as changed, or
        // its devices would not learn of the intake when they pull changes. The blocked phone was
        // not touched and stays out.
        const auto changed = pulled(m_owner, {{"updatedSince", QString::number(before)}});
        QCOMPARE(changed.keys(), QList<QString>{sold});
        // A store holding no passport of it reads the other store's, the latest.
        const auto third = m_backend->createSession();
        // With no passport of its own, the third store is given the one written last: that of the
        // store which took the device in, not of the one which sold it.
        QCOMPARE(pulled(third).value(sold).value("storeId").toString(), other.storeId);
        QCOMPARE(pulled(third).value(sold).value("status").toString(), QStringLiteral("in_stock"));
    }

    // Notes and other free text of a passport stay with the shop that wrote them, as its
    // owner's name does: another store reads the events, not what was written in them.
    void anotherStoresPassportNotesStayWithIt()
    {
        const auto other = m_backend->createSession();
        // Writes a passport as the given store and returns the status. The IMEI goes into both
        // path and body.
        auto put = [&](const BackendFixture::Session &s, const QString &imei, QJsonObject body) {
            body.insert("imei", imei);
            return send("PUT", "/stores/" + s.storeId + "/passports/" + imei, s.accessToken, {}, body).status;
        };
        auto pulled = [&](const BackendFixture::Session &s) {
            QHash<QString, QJsonObject> byImei;
            const Reply r = send("GET", "/stores/" + s.storeId + "/passports", s.accessToken, {{"limit", 500}});
            for (const QJsonValue &v : r.data().value("passports").toArray())
                byImei.insert(v.toObject().value("imei").toString(), v.toObject());
            return byImei;
        };
        const QString theirs = QStringLiteral("356938035643809");
        const QString shared = QStringLiteral("490154203237518");
        // The note and the amount are what must not leave the store; the type, time and store are
        // what others may read.
        const QJsonObject sold{{"type", "sold"},
                               {"at", 1700000000000LL},
                               {"storeId", other.storeId},
                               {"note", "sold to Alice, paid 150000"},
                               {"amount", 150000}};
        QCOMPARE(put(other, theirs,
                     {{"status", "active"},
                      {"externalReceiptNote", "receipt 42 from Alice"},
                      {"history", QJsonArray{sold}}}),
                 200);
        // The first store holds a passport of the second IMEI; the other store writes its own.
        const QJsonObject mine{
            {"type", "intake"}, {"at", 1700000000000LL}, {"storeId", m_owner.storeId}, {"note", "our own note"}};
        // For this IMEI both stores hold a passport, which is the merging case, while the first
        // IMEI is known to the other store alone.
        QCOMPARE(put(m_owner, shared, {{"status", "in_stock"}, {"history", QJsonArray{mine}}}), 200);
        // The copy is one second later than the first store's event. The two therefore have a
        // fixed order in the merged history, and this one comes second.
        QJsonObject theirSale = sold;
        theirSale.insert("at", 1700000001000LL);
        QCOMPARE(put(other, shared, {{"status", "active"}, {"history", QJsonArray{theirSale}}}), 200);

        const auto read = pulled(m_owner);
        const QJsonObject passport = read.value(theirs);
        QCOMPARE(passport.value("storeId").toString(), other.storeId);
        // Free text on the passport itself is held back as well, not just the text inside its
        // events.
        QVERIFY(!passport.contains("externalReceiptNote"));
        const QJsonArray events = passport.value("history").toArray();
        QCOMPARE(events.size(), 1);
        // Compares the whole object, so any further key that came along, not just the note or the
        // amount, would fail the test.
        QCOMPARE(events.first().toObject(),
                 (QJsonObject{{"type", "sold"}, {"at", 1700000000000LL}, {"storeId", other.storeId}}));
        // Its own passport keeps its own note; the other store's event comes in without its own.
        const QJsonArray merged = read.value(shared).value("history").toArray();
        QCOMPARE(merged.size(), 2);
        // Merging must not strip the reader's own event: its note is still there, while the event
        // that follows has lost its note and amount.
        QCOMPARE(merged.at(0).toObject(), mine);
        QCOMPARE(merged.at(1).toObject(),
                 (QJsonObject{{"type", "sold"}, {"at", 1700000001000LL}, {"storeId", other.storeId}}));
        // The writer reads its notes back whole.
        const auto own = pulled(other);
        // Stripping happens when another store reads, not when the passport is stored, so the
        // writer still finds the receipt note and the full event.
        QCOMPARE(own.value(theirs).value("externalReceiptNote").toString(), QStringLiteral("receipt 42 from Alice"));
        QCOMPARE(own.value(theirs).value("history").toArray(), QJsonArray{sold});
    }

    // ---- the global catalogue and market prices ----

    void catalogueSearch_data()
    {
        // The expected ids rest on the starter catalogue that a new backend has, so a change to
        // that catalogue means revisiting these rows.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("english name") << "rice" << QStringList{"gp_rice_5kg"};
        QTest::newRow("french name, capitals") << "RIZ" << QStringList{"gp_rice_5kg"};
        QTest::newRow("accents aside") << "ecouteurs" << QStringList{"gp_earphones"};
        QTest::newRow("spaces around") << "  samsung " << QStringList{"gp_samsung_a14"};
        // The word finds entries by their category as well as inside a name, such as "earphones".
        // The entries are named in no special order, because the test sorts both sides.
        QTest::newRow("category, and inside a name")
            << "phones"
            << QStringList{"gp_samsung_a14", "gp_tecno_spark_10", "gp_iphone_11", "gp_itel_a70", "gp_earphones"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
        // After trimming nothing is left to search for, and the answer is an empty list, not the
        // whole catalogue.
        QTest::newRow("blank") << "   " << QStringList{};
    }

    void catalogueSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        const Reply r = get("/global-products", {{"search", search}});
        QCOMPARE(r.status, 200);
        QStringList found;
        // The list stands directly under "data" here. The names in both languages, the category
        // and the unit have to be text in each entry found.
        for (const QJsonValue &v : r.body.value("data").toArray()) {
            found << v.toObject().value("id").toString();
            for (const char *key : {"nameEn", "nameFr", "category", "unit"})
                QVERIFY(v.toObject().value(QLatin1String(key)).isString());
        }
        // Both lists are sorted, since the order of the matches is not what is checked here.
        found.sort();
        ids.sort();
        QCOMPARE(found, ids);
    }

    // Pages asked for in turn continue after the last row sent while no record changed; any
    // other page, or a page after a change, is read by its offset: the same rows either way.
    void pagesReadInTurnGiveTheRowsOfTheirOffsets()
    {
        // The ids are padded to two digits, p00 to p24, so that sorting them as text and as
        // numbers gives the same order.
        QList<QJsonObject> products;
        for (int i = 0; i < 25; ++i)
            products.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'))},
                                        {"customName", QStringLiteral("Item %1").arg(i)},
                                        {"sellingPrice", 100 + i}});
        seedCatalogProducts(server(), m_owner.storeId, products);
        // Returns the ids of one page of ten together with the total, which counts the whole list
        // and not the page.
        const auto page = [&](int number) {
            const QJsonObject data = get(storePath("/products"), {{"page", number}, {"limit", 10}}).data();
            QStringList ids;
            for (const QJsonValue &v : data.value("products").toArray())
                ids.append(v.toObject().value("id").toString());
            return std::make_pair(ids, data.value("total").toInteger());
        };
        QStringList all;
        for (const QJsonObject &p : products)
            all.append(p.value("id").toString());

        // Kept in separate statements because the order of the requests is the point: pages 1, 2
        // and 3 in turn take the path that continues after the last row sent.
        const auto first = page(1);
        const auto second = page(2);
        const auto third = page(3);
        // The pages joined must give the 25 products once each, with no gap or repeat at the
        // borders between them.
        QCOMPARE(first.first + second.first + third.first, all);
        QCOMPARE(third.second, 25);
        QCOMPARE(page(2).first, second.first); // out of turn: by offset
        // Three pages cover 25 rows, so the fourth lies past the end. It is answered with an empty
        // list and not with an error.
        QVERIFY(page(4).first.isEmpty());

        // A product added and one changed between two pages.
        QCOMPARE(page(1).first, first.first);
        // p25 is new and falls at the end, while p12 exists already and is changed in place. Page
        // 1 was read just before, so page 2 would have continued from it had nothing changed.
        seedCatalogProducts(server(), m_owner.storeId,
                            {QJsonObject{{"id", "p25"}, {"customName", "Late"}},
                             QJsonObject{{"id", "p12"}, {"customName", "Renamed"}, {"sellingPrice", 1}}});
        const auto afterChange = page(2);
        QCOMPARE(afterChange.second, 26);
        // The changed product keeps its place, so page 2 still holds p10 to p19, and page 3 gains
        // p25 after p24.
        QCOMPARE(afterChange.first, second.first);
        QCOMPARE(page(3).first, third.first + QStringList{"p25"});
        const QJsonArray rows =
            get(storePath("/products"), {{"page", 2}, {"limit", 10}}).data().value("products").toArray();
        // Page 2 starts at offset 10, so its row 2 is p12. The page must show the new name and not
        // a copy remembered from before the change.
        QCOMPARE(rows.at(2).toObject().value("customName").toString(), QStringLiteral("Renamed"));
    }

    void seededCatalogueReplacesTheStarterOne()
    {
        // Seeding replaces the whole catalogue instead of adding to it, so "rice" from the starter
        // entries no longer finds anything. The entry is then found by its French name and checked
        // by its English one.
        seedGlobalProducts(server(), {{"gp_x", "Widget", "Bidule", "Tools", "piece"}});
        QCOMPARE(get("/global-products", {{"search", "rice"}}).body.value("data").toArray().size(), 0);
        const QJsonArray found = get("/global-products", {{"search", "bidule"}}).body.value("data").toArray();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().toObject().value("nameEn").toString(), QStringLiteral("Widget"));
    }

    void marketPricesComeFromEveryStoresProducts()
    {
        // The three shops and the session's own store have the same owner, so what the minimum of
        // three counts is stores, not owners.
        const QString douala =
            BackendAccounts::createStore(server(), m_owner.userId, "Douala shop", QJsonObject{{"city", "Douala"}});
        const QString yaounde =
            BackendAccounts::createStore(server(), m_owner.userId, "Yaounde shop", QJsonObject{{"city", "Yaoundé"}});
        const QString bafoussam = BackendAccounts::createStore(server(), m_owner.userId, "Bafoussam shop",
                                                               QJsonObject{{"city", "Bafoussam"}});
        // Builds a product tied to one catalogue entry. Its fields are set after the extra ones,
        // so extra can add to them, as with isActive, but not override them.
        auto phone = [](const QString &id, qint64 price, QJsonObject extra = {}) {
            extra.insert("id", id);
            extra.insert("customName", "Galaxy A14");
            extra.insert("globalProductId", "gp_samsung_a14");
            extra.insert("sellingPrice", price);
            extra.insert("quantity", 1);
            return extra;
        };
        seedCatalogProducts(server(), douala, {phone("d1", 100000), phone("d2", 130000)});
        // Of these phones just y1 counts: a price of 0 is no price, and an inactive product is not
        // on sale. The case has no catalogue entry and is matched by its name.
        seedCatalogProducts(
            server(), yaounde,
            {phone("y1", 120000), phone("y2", 0), phone("y3", 90000, {{"isActive", false}}),
             QJsonObject{
                 {"id", "y4"}, {"customName", " samsung case "}, {"sellingPrice", 2000}, {"category", "Accessories"}}});
        seedCatalogProducts(
            server(), m_owner.storeId,
            {phone("m1", 500000), QJsonObject{{"id", "m2"}, {"customName", "Samsung case"}, {"sellingPrice", 3000}}});
        // The phone at 500000 is deleted before prices are read. If it still counted, the maximum
        // and the average would both be far off.
        QCOMPARE(send("DELETE", storePath("/products/m1"), m_owner.accessToken).status, 200);
        seedCatalogProducts(
            server(), bafoussam,
            {phone("b1", 110000), QJsonObject{{"id", "b2"}, {"customName", "SAMSUNG CASE"}, {"sellingPrice", 2500}}});

        QJsonObject all = get("/market/prices", {{"productId", "gp_samsung_a14"}}).data();
        // The four that remain cost 100000, 110000, 120000 and 130000: the sum is 460000, so the
        // average is 115000. They come from three stores, just enough for a figure.
        QCOMPARE(all.value("sampleSize").toInt(), 4);
        QCOMPARE(all.value("min").toInteger(), 100000);
        QCOMPARE(all.value("max").toInteger(), 130000);
        QCOMPARE(all.value("average").toInteger(), 115000);
        QCOMPARE(all.value("suggested").toInteger(), 115000);
        // One city's stores: fewer than three sell it, so no figure is told.
        QJsonObject inDouala = get("/market/prices", {{"productId", "gp_samsung_a14"}, {"city", " douala"}}).data();
        // The shop sells two of the phones, but it is one store, and the minimum counts stores and
        // not products. The sample size is 0 too, so it does not tell how many there were.
        QCOMPARE(inDouala.value("sampleSize").toInt(), 0);
        QCOMPARE(inDouala.value("suggested").toInteger(), 0);
        QCOMPARE(get("/market/prices", {{"productId", "gp_samsung_a14"}, {"city", "YAOUNDE"}})
                     .data()
                     .value("sampleSize")
                     .toInt(),
                 0);
        // The default of -1 makes a missing key fail: for an unknown product the five figures must
        // be present and 0.
        const QJsonObject unknown = get("/market/prices", {{"productId", "gp_nothing"}}).data();
        for (const char *key : {"average", "min", "max", "suggested", "sampleSize"})
            QCOMPARE(unknown.value(QLatin1String(key)).toInteger(-1), 0);
        QCOMPARE(get("/market/prices").status, 400);

        const QJsonArray items = get("/market-prices").data().value("items").toArray();
        // The phone counts as one item under its catalogue entry, and the case as one under its
        // name.
        QCOMPARE(items.size(), 2); // by name
        const QJsonObject phoneItem = items.at(1).toObject();
        // The name and category come from the catalogue, not from the custom name that the shops
        // gave their products.
        QCOMPARE(phoneItem.value("name").toString(), QStringLiteral("Samsung Galaxy A14"));
        QCOMPARE(phoneItem.value("category").toString(), QStringLiteral("Phones"));
        QCOMPARE(phoneItem.value("sampleSize").toInt(), 4);
        const QJsonObject caseItem = items.at(0).toObject();
        QCOMPARE(caseItem.value("sampleSize").toInt(), 3); // one item for one name, however written
        // The three spellings cost 2000, 2500 and 3000, so their average is 7500 / 3 = 2500. The
        // differences in case and outer spaces must not split them into three items, each of which
        // would be below the minimum.
        QCOMPARE(caseItem.value("min").toInteger(), 2000);
        QCOMPARE(caseItem.value("max").toInteger(), 3000);
        QCOMPARE(caseItem.value("average").toInteger(), 2500);
    }

    // A market figure needs several stores: a product that fewer than three stores sell is
    // neither listed nor priced, so that no reply names one shop's product or tells its price.
    void aMarketFigureNeedsSeveralStores()
    {
        // With this shop two stores sell each product, one fewer than a market figure needs.
        const QString second = BackendAccounts::createStore(server(), m_owner.userId, "Second shop", QJsonObject{});
        // One product goes by its name alone and the other by a catalogue entry, so both ways of
        // grouping are held to the minimum.
        seedCatalogProducts(server(), m_owner.storeId,
                            {QJsonObject{{"id", "t1"}, {"customName", "Grandma's secret tea"}, {"sellingPrice", 4200}},
                             QJsonObject{{"id", "t2"},
                                         {"customName", "itel A70 blue"},
                                         {"globalProductId", "gp_itel_a70"},
                                         {"sellingPrice", 61000}}});
        seedCatalogProducts(server(), second,
                            {QJsonObject{{"id", "s1"}, {"customName", "grandma's SECRET tea"}, {"sellingPrice", 4000}},
                             QJsonObject{{"id", "s2"},
                                         {"customName", "itel A70"},
                                         {"globalProductId", "gp_itel_a70"},
                                         {"sellingPrice", 59000}}});
        const Reply list = get("/market-prices");
        QCOMPARE(list.status, 200);
        QCOMPARE(list.data().value("items").toArray(), QJsonArray());
        // The reply is searched as raw text, so the name or the price would be found in any field,
        // not just in the list of items.
        const QByteArray text = QJsonDocument(list.body).toJson();
        QVERIFY(!text.contains("secret"));
        QVERIFY(!text.contains("4200"));
        const QJsonObject one = get("/market/prices", {{"productId", "gp_itel_a70"}}).data();
        // The answer is the same as for a product nobody sells, so it does not tell that two
        // stores do. The default of -1 catches a missing key.
        for (const char *key : {"average", "min", "max", "suggested", "sampleSize"})
            QCOMPARE(one.value(QLatin1String(key)).toInteger(-1), 0);
    }

    // ---- store worth ----

    void storeWorthSumsTheStock()
    {
        // Each product stands for one case: stock worth money, stock without a price, nothing in
        // stock, a service that tracks none, and one that is deleted before the figures are read.
        seedCatalogProducts(
            server(), m_owner.storeId,
            {QJsonObject{{"id", "big"},
                         {"customName", "Fridge"},
                         {"costPrice", 7500},
                         {"sellingPrice", 10000},
                         {"quantity", 100},
                         {"category", "Appliances"}},
             QJsonObject{{"id", "low"},
                         {"customName", "Kettle"},
                         {"costPrice", 0},
                         {"sellingPrice", 0},
                         {"quantity", 5},
                         {"lowStockThreshold", 5}},
             QJsonObject{{"id", "out"}, {"customName", "Iron"}, {"costPrice", 10}, {"sellingPrice", 20}},
             QJsonObject{{"id", "service"},
                         {"customName", "Repair"},
                         {"sellingPrice", 999},
                         {"quantity", 50},
                         {"tracksStock", false}},
             QJsonObject{{"id", "gone"}, {"customName", "Old"}, {"sellingPrice", 999}, {"quantity", 50}}});
        QCOMPARE(send("DELETE", storePath("/products/gone"), m_owner.accessToken).status, 200);
        // Lifts the kettle from 5, where it would count as low, to 7. The restock after it is the
        // newer one, which fixes the order of the recent restocks checked below.
        QCOMPARE(post(storePath("/products/low/restock"), QJsonObject{{"addQuantity", 2}, {"restockId", "r1"}}).status,
                 201);
        QCOMPARE(post(storePath("/products/big/restock"),
                      QJsonObject{{"addQuantity", 1}, {"restockId", "r2"}, {"note", "From Lagos"}})
                     .status,
                 201);
        const QJsonObject worth = get(storePath("/valuation")).data();
        const QJsonObject summary = worth.value("summary").toObject();
        // Only the fridge adds value: 100 + 1 restocked = 101, at 10000 each. The service's 50 x
        // 999 would show here if its quantity were taken for stock.
        QCOMPARE(summary.value("totalSellingValue").toInteger(), 101 * 10000);
        QCOMPARE(summary.value("totalCostValue").toInteger(), 101 * 7500);
        QCOMPARE(summary.value("potentialProfit").toInteger(), 101 * 2500);
        // The service and the sold-out iron count as products; the deleted one does not.
        QCOMPARE(summary.value("totalProducts").toInteger(), 4);
        QCOMPARE(summary.value("lowStock").toInteger(), 0); // 5 + 2 restocked is above the threshold
        // This is the iron, seeded without a quantity. The service must not be counted as sold
        // out.
        QCOMPARE(summary.value("outOfStock").toInteger(), 1);
        const QJsonArray top = worth.value("topProducts").toArray();
        // The fridge and the kettle are listed. The kettle is there with a value of 0 because it
        // has stock, while the iron and the service are left out.
        QCOMPARE(top.size(), 2);
        QCOMPARE(top.at(0).toObject().value("name").toString(), QStringLiteral("Fridge"));
        QCOMPARE(top.at(0).toObject().value("sellingValue").toInteger(), 1010000);
        QCOMPARE(top.at(0).toObject().value("category").toString(), QStringLiteral("Appliances"));
        QVERIFY(!top.at(1).toObject().contains("category"));
        const QJsonArray restocks = worth.value("recentRestocks").toArray();
        // Newest first, and made of restocks alone: the quantities the products were seeded with
        // do not appear.
        QCOMPARE(restocks.size(), 2);
        QCOMPARE(restocks.at(0).toObject().value("productName").toString(), QStringLiteral("Fridge"));
        QCOMPARE(restocks.at(0).toObject().value("note").toString(), QStringLiteral("From Lagos"));
        // The amount that was added, not the 7 the kettle had afterwards.
        QCOMPARE(restocks.at(1).toObject().value("quantity").toInteger(), 2);
        QVERIFY(!restocks.at(1).toObject().contains("note"));
        QVERIFY(QDateTime::fromString(restocks.at(1).toObject().value("date").toString(), Qt::ISODateWithMs).isValid());
    }

    // Without a threshold of its own a product is low at 5 or fewer: 5 counts and 6 does not. The
    // third has a single item left but a threshold of 0, so it is not low, and a 0 must not be
    // taken for a missing threshold.
    void storeWorthCountsLowStockAtItsThreshold()
    {
        seedCatalogProducts(server(), m_owner.storeId,
                            {QJsonObject{{"id", "a"}, {"customName", "A"}, {"quantity", 5}},
                             QJsonObject{{"id", "b"}, {"customName", "B"}, {"quantity", 6}},
                             QJsonObject{{"id", "c"}, {"customName", "C"}, {"quantity", 1}, {"lowStockThreshold", 0}}});
        const QJsonObject summary = get(storePath("/valuation")).data().value("summary").toObject();
        QCOMPARE(summary.value("lowStock").toInteger(), 1);
        QCOMPARE(summary.value("outOfStock").toInteger(), 0);
        // The owner's token is good, but the store is someone else's, so the refusal is 403.
        const Reply foreign =
            send("GET", "/stores/" + m_backend->createSession().storeId + "/valuation", m_owner.accessToken);
        QCOMPARE(foreign.status, 403);
        QCOMPARE(foreign.errorCode(), QStringLiteral("FORBIDDEN"));
    }

    // ---- reports ----

    void dailyReportComputesTheDay()
    {
        // Both report tests read this one set of sales and expenses, so a change in it moves the
        // figures of both.
        seedReportBook();
        const Reply r = get("/reports/daily", {{"storeId", m_owner.storeId}, {"date", "2025-03-10"}});
        QCOMPARE(r.status, 200);
        const QJsonObject d = r.data();
        // The two sales that stand, 1800 after the discount and 3000. The refunded 500 is not in
        // the sum.
        QCOMPARE(d.value("totalRevenue").toInteger(), 1800 + 3000);
        // Revenue less cost for each sale: the first at the product's 600 a tea, the second at the
        // 700 its line carried. Expenses are not taken off here.
        QCOMPARE(d.value("totalProfit").toInteger(), (1800 - 1200) + (3000 - 700));
        QCOMPARE(d.value("transactionCount").toInteger(), 2);
        QCOMPARE(d.value("totalExpenses").toInteger(), 300);
        // Refunds are reported beside revenue as a sum and a count, and not taken off it a second
        // time.
        QCOMPARE(d.value("totalRefunds").toInteger(), 500);
        QCOMPARE(d.value("refundCount").toInteger(), 1);
        const QJsonArray hours = d.value("salesByHour").toArray();
        QCOMPARE(hours.size(), 24);
        QCOMPARE(hours.at(9).toInteger(), 1800);
        QCOMPARE(hours.at(14).toInteger(), 3000);
        // The refunded sale was made at 18:00, so its hour goes back to 0.
        QCOMPARE(hours.at(18).toInteger(), 0);
        QCOMPARE(hours.at(23).toInteger(), 0);
        const QJsonArray top = d.value("topProducts").toArray();
        QCOMPARE(top.size(), 2);
        // Three teas from the two sales, at 2000 + 1000. The discount of 200 is taken off the sale
        // and not off its products, so these revenues add up to 5000 while the day has 4800.
        QCOMPARE(top.at(0).toObject(), (QJsonObject{{"name", "Tea"}, {"quantity", 3}, {"revenue", 3000}}));
        QCOMPARE(top.at(1).toObject(), (QJsonObject{{"name", "Haircut"}, {"quantity", 1}, {"revenue", 2000}}));
        // Midnight belongs to the day it starts; a second before it to the day before.
        const QJsonObject next = get("/reports/daily", {{"storeId", m_owner.storeId}, {"date", "2025-03-11"}}).data();
        // The midnight sale alone. Had the day been cut in UTC, it would land on another day in
        // most time zones.
        QCOMPARE(next.value("totalRevenue").toInteger(), 1000);
        QCOMPARE(next.value("salesByHour").toArray().at(0).toInteger(), 1000);
        const QJsonObject before = get("/reports/daily", {{"storeId", m_owner.storeId}, {"date", "2025-03-09"}}).data();
        // The sale at 23:59:59 is in the last hour of its own day.
        QCOMPARE(before.value("salesByHour").toArray().at(23).toInteger(), 4000);
    }

    void monthlyAndYearlyReportsComputeTheirPeriods()
    {
        seedReportBook();
        const QJsonObject m =
            get("/reports/monthly", {{"storeId", m_owner.storeId}, {"year", "2025"}, {"month", "3"}}).data();
        // The days 9, 10 and 11 March, 9800 together. The sale of March 2024 shares the month but
        // not the year and stays out.
        QCOMPARE(m.value("totalRevenue").toInteger(), 4000 + 4800 + 1000);
        // By day: 4000 - 600, then 600 + 2300, then 1000 - 600, which makes 6700. The net profit
        // below takes the month's expenses of 400 off that.
        QCOMPARE(m.value("totalProfit").toInteger(), 3400 + 2900 + 400);
        QCOMPARE(m.value("totalExpenses").toInteger(), 400);
        QCOMPARE(m.value("netProfit").toInteger(), 6700 - 400);
        QCOMPARE(m.value("totalRefunds").toInteger(), 500);
        QCOMPARE(m.value("refundCount").toInteger(), 1);
        const QJsonArray days = m.value("dailyRevenue").toArray();
        // One entry for each day of the month, with day n at index n - 1, so index 8 is the 9th.
        QCOMPARE(days.size(), 31);
        QCOMPARE(days.at(8).toInteger(), 4000);
        QCOMPARE(days.at(9).toInteger(), 4800);
        QCOMPARE(days.at(10).toInteger(), 1000);
        // Tea over the month: 3000 on the 10th, 1000 on the 11th and 4000 on the 9th. The refunded
        // tea is not in it.
        QCOMPARE(m.value("topProducts").toArray().first().toObject().value("revenue").toInteger(), 8000);

        const QJsonObject y = get("/reports/yearly", {{"storeId", m_owner.storeId}, {"year", "2025"}}).data();
        QCOMPARE(y.value("totalRevenue").toInteger(), 9800);
        // The 50 booked in January joins March's 400, so the year's net profit is 6250 where the
        // month's is 6300.
        QCOMPARE(y.value("totalExpenses").toInteger(), 450);
        QCOMPARE(y.value("netProfit").toInteger(), 6700 - 450);
        const QJsonArray months = y.value("monthlyRevenue").toArray();
        QCOMPARE(months.size(), 12);
        QCOMPARE(months.at(2).toInteger(), 9800);
        QCOMPARE(months.at(0).toInteger(), 0);
        // The month's number counts from 1, unlike the index into the list above, where March is
        // 2.
        QCOMPARE(y.value("bestMonth").toInt(), 3);
        QCOMPARE(y.value("yearOverYear").toInteger(), 390); // 2,000 in 2024, 9,800 in 2025
        // February of a leap year has 29 days; an empty year's best month is January.
        QCOMPARE(get("/reports/monthly", {{"storeId", m_owner.storeId}, {"year", "2028"}, {"month", "2"}})
                     .data()
                     .value("dailyRevenue")
                     .toArray()
                     .size(),
                 29);
        const QJsonObject empty = get("/reports/yearly", {{"storeId", m_owner.storeId}, {"year", "2030"}}).data();
        // With no sales the twelve months tie at 0 and the first one wins, so clients get a valid
        // month number and not 0.
        QCOMPARE(empty.value("bestMonth").toInt(), 1);
        QCOMPARE(empty.value("yearOverYear").toInt(), 0);
    }

    // Growth is a whole percentage of the previous year: (current - previous) x 100 / previous,
    // rounded to the nearest.
    void yearOverYearRounding_data()
    {
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("growth");
        QTest::newRow("nothing either year") << qint64(0) << qint64(0) << qint64(0);
        // There is nothing to divide by when the year before had no sales, so any revenue at all
        // counts as a growth of 100.
        QTest::newRow("only this year") << qint64(0) << qint64(500) << qint64(100);
        QTest::newRow("half more") << qint64(1000) << qint64(1500) << qint64(50);
        QTest::newRow("half less") << qint64(2000) << qint64(1000) << qint64(-50);
        // From 3 to 5 is 66.67 percent. Cutting the fraction off would give 66, so this row tells
        // rounding from truncation.
        QTest::newRow("two thirds rounds up") << qint64(3) << qint64(5) << qint64(67);
        QTest::newRow("nothing this year") << qint64(1000) << qint64(0) << qint64(-100);
    }

    // An amount of 0 means that no sale is made for that year, since a year without sales is the
    // case wanted.
    void yearOverYearRounding()
    {
        QFETCH(qint64, previous);
        QFETCH(qint64, current);
        QFETCH(qint64, growth);
        seedCatalogProducts(server(), m_owner.storeId, {QJsonObject{{"id", "p"}, {"customName", "P"}}});
        if (previous > 0)
            uploadSale({line("p", "P", 1, previous)}, isoLocal(QDate(2025, 6, 1), QTime(12, 0)));
        if (current > 0)
            uploadSale({line("p", "P", 1, current)}, isoLocal(QDate(2026, 2, 1), QTime(12, 0)));
        const QJsonObject y = get("/reports/yearly", {{"storeId", m_owner.storeId}, {"year", "2026"}}).data();
        QCOMPARE(y.value("yearOverYear").toInteger(), growth);
        // This year's sale is in February; without it the best month falls back to January.
        QCOMPARE(y.value("bestMonth").toInt(), current > 0 ? 2 : 1);
    }

    // April and September tie at 700. September is uploaded first, so the order of arrival cannot
    // decide, and January's smaller sale shows that the answer is not simply the first month with
    // any revenue.
    void bestMonthTiesGoToTheEarlierMonth()
    {
        seedCatalogProducts(server(), m_owner.storeId, {QJsonObject{{"id", "p"}, {"customName", "P"}}});
        uploadSale({line("p", "P", 1, 700)}, isoLocal(QDate(2026, 9, 1), QTime(12, 0)));
        uploadSale({line("p", "P", 1, 700)}, isoLocal(QDate(2026, 4, 1), QTime(12, 0)));
        uploadSale({line("p", "P", 1, 100)}, isoLocal(QDate(2026, 1, 1), QTime(12, 0)));
        QCOMPARE(
            get("/reports/yearly", {{"storeId", m_owner.storeId}, {"year", "2026"}}).data().value("bestMonth").toInt(),
            4);
    }

    // The rows cover missing parameters, wrong formats and values that look right but do not
    // exist, such as 30 February or month 13. They must be refused and not bent into a nearby
    // date.
    void reportsRefuseBadQueries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("no store") << "/reports/daily"
                                  << "date=2026-03-07";
        QTest::newRow("no date") << "/reports/daily"
                                 << "storeId={s}";
        // The month has to have two digits: a date that a lenient parser would accept is refused
        // here.
        QTest::newRow("short month") << "/reports/daily"
                                     << "storeId={s}&date=2026-3-07";
        QTest::newRow("no such day") << "/reports/daily"
                                     << "storeId={s}&date=2026-02-30";
        QTest::newRow("not a date") << "/reports/daily"
                                    << "storeId={s}&date=yesterday";
        QTest::newRow("month 13") << "/reports/monthly"
                                  << "storeId={s}&year=2026&month=13";
        QTest::newRow("month 0") << "/reports/monthly"
                                 << "storeId={s}&year=2026&month=0";
        QTest::newRow("no month") << "/reports/monthly"
                                  << "storeId={s}&year=2026";
        QTest::newRow("year with letters") << "/reports/yearly"
                                           << "storeId={s}&year=20x6";
        QTest::newRow("negative year") << "/reports/yearly"
                                       << "storeId={s}&year=-1";
        QTest::newRow("no year") << "/reports/yearly"
                                 << "storeId={s}";
    }

    // The error code is checked along with the status, so a 400 given for some other reason would
    // not pass. Rows without "{s}" are unchanged by the replacement.
    void reportsRefuseBadQueries()
    {
        QFETCH(QString, path);
        QFETCH(QString, query);
        ApiQuery q;
        for (const auto &item : QUrlQuery(query.replace("{s}", m_owner.storeId)).queryItems())
            q.append({item.first, item.second});
        const Reply r = get(path, q);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.errorCode(), QStringLiteral("VALIDATION_ERROR"));
    }

    // ---- commissions ----

    void commissionsAddUpEachWorkersServices()
    {
        const QString ama =
            BackendAccounts::createSalesperson(server(), m_owner.storeId, "ama@example.com", "1111", "Ama Mensah");
        const QString ben = server().db().createUser("Ben", "salesperson");
        server().db().addStoreMember(m_owner.storeId, ben, "salesperson");
        // The rates are percentages: 10 takes a tenth. The second has decimals so that the
        // commission comes out uneven and its rounding shows.
        BackendTeam::setCommissionRate(server(), m_owner.storeId, ama, 10);
        BackendTeam::setCommissionRate(server(), m_owner.storeId, ben, 7.26);
        seedCatalogProducts(server(), m_owner.storeId, {QJsonObject{{"id", "gel"}, {"customName", "Gel"}}});
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // One sale may hold the work of several people: 2 x 1500 goes to the first worker and 1000
        // to the second. The gel is a product and earns nobody a commission.
        uploadSale({serviceLine("cut", "Haircut", 2, 1500, ama), line("gel", "Gel", 1, 900),
                    serviceLine("wash", "Wash", 1, 1000, ben)},
                   now);
        // Adds 1500 to the first worker, and a service of 800 that names nobody.
        uploadSale({serviceLine("cut", "Haircut", 1, 1500, ama), serviceLine("braid", "Braids", 1, 800)}, now);
        // This sale of 7500 is refunded. If it still counted, the second worker would have 8500
        // and head the list.
        const QString refunded = uploadSale({serviceLine("cut", "Haircut", 5, 1500, ben)}, now);
        refund(refunded, now);

        const QJsonArray rows = get(storePath("/commissions")).data().value("commissions").toArray();
        // One row for each worker and one for the services without any, ordered here from the
        // highest revenue to the lowest: 4500, 1000, 800.
        QCOMPARE(rows.size(), 3);
        const QJsonObject first = rows.at(0).toObject();
        QCOMPARE(first.value("workerId").toString(), ama);
        QCOMPARE(first.value("name").toString(), QStringLiteral("Ama Mensah"));
        QCOMPARE(first.value("commissionRate").toDouble(), 10.0);
        // Counts the services done, 2 + 1 by quantity, and not the two sale lines. The revenue is
        // 3 x 1500 = 4500, of which 10 percent is 450.
        QCOMPARE(first.value("serviceCount").toInteger(), 3);
        QCOMPARE(first.value("revenue").toInteger(), 4500);
        QCOMPARE(first.value("commission").toInteger(), 450);
        const QJsonObject second = rows.at(1).toObject();
        QCOMPARE(second.value("name").toString(), QStringLiteral("Ben"));
        QCOMPARE(second.value("commissionRate").toDouble(), 7.26);
        QCOMPARE(second.value("revenue").toInteger(), 1000);
        // 7.26 percent of 1000 is 72.6, which is rounded to the nearest whole amount.
        QCOMPARE(second.value("commission").toInteger(), 73);
        const QJsonObject unassigned = rows.at(2).toObject();
        // isNull() is false for a missing key, so both fields have to be present and null. Such
        // services keep their revenue but earn no commission.
        QVERIFY(unassigned.value("workerId").isNull());
        QVERIFY(unassigned.value("name").isNull());
        QCOMPARE(unassigned.value("commissionRate").toDouble(), 0.0);
        QCOMPARE(unassigned.value("revenue").toInteger(), 800);
        QCOMPARE(unassigned.value("commission").toInteger(), 0);
    }

    // A store without any service sales gets a success with an empty list, not an error.
    void commissionsOfAStoreWithoutServicesAreEmpty()
    {
        const Reply r = get(storePath("/commissions"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.data().value("commissions").toArray(), QJsonArray());
    }

    // ---- spreadsheet import ----

    void importTakesValidRowsAndReportsSkippedOnes()
    {
        // Two names that the rows will meet again: Sugar is a live product and makes its row a
        // duplicate, while Salt is deleted and must not.
        createProduct("Sugar", 7, 500, 800);
        const QString deleted = createProduct("Salt", 3);
        QCOMPARE(send("DELETE", storePath("/products/" + deleted), m_owner.accessToken).status, 200);
        // Rows 1, 2, 4 and 5 are good. Row 3 clashes with the store's Sugar, row 10 with row 1 of
        // this same import, and rows 6 to 9 each break a single field, so that each reason can be
        // checked on its own.
        QJsonArray rows{
            QJsonObject{{"_row", 1},
                        {"customName", "Rice 5kg"},
                        {"costPrice", 3000},
                        {"sellingPrice", 3500},
                        {"quantity", 20},
                        {"lowStockThreshold", 4},
                        {"category", "Food"},
                        {"unit", "bag"},
                        {"minPrice", 3200}},
            QJsonObject{{"_row", 2}, {"customName", "Haircut"}, {"costPrice", 0}, {"sellingPrice", 2000}},
            QJsonObject{{"_row", 3}, {"customName", " sugar "}, {"costPrice", 1}, {"sellingPrice", 2}, {"quantity", 1}},
            QJsonObject{{"_row", 4}, {"customName", "Salt"}, {"costPrice", 50}, {"sellingPrice", 80}, {"quantity", 9}},
            QJsonObject{{"_row", 5},
                        {"customName", "Galaxy A14"},
                        {"costPrice", 90000},
                        {"sellingPrice", 120000},
                        {"quantity", 0},
                        {"imei", "356938035643809"}},
            QJsonObject{{"_row", 6}, {"costPrice", 1}, {"sellingPrice", 2}},
            QJsonObject{{"_row", 7}, {"customName", "Bad cost"}, {"costPrice", -5}, {"sellingPrice", 2}},
            QJsonObject{{"_row", 8}, {"customName", "Bad price"}, {"costPrice", 1}, {"sellingPrice", "12"}},
            QJsonObject{
                {"_row", 9}, {"customName", "Bad count"}, {"costPrice", 1}, {"sellingPrice", 2}, {"quantity", 2.5}},
            QJsonObject{{"_row", 10}, {"customName", "rice 5KG"}, {"costPrice", 1}, {"sellingPrice", 2}},
        };
        // Adds 55 rows, numbered 11 to 65, with a name of spaces alone. That counts as no name,
        // and it takes the list of skipped rows past 50.
        for (int i = 0; i < 55; ++i)
            rows.append(QJsonObject{{"_row", 11 + i}, {"customName", "   "}, {"costPrice", 1}, {"sellingPrice", 2}});
        const Reply r = post(storePath("/product-import"), QJsonObject{{"rows", rows}, {"mode", "skip"}});
        QCOMPARE(r.status, 200);
        const QJsonObject result = r.data();
        QVERIFY(!result.value("batchId").toString().isEmpty());
        // A bad row does not stop the import: the four good ones go in and the rest are reported.
        QCOMPARE(result.value("imported").toInt(), 4);
        QCOMPARE(result.value("updated").toInt(), 0);
        const QJsonArray skipped = result.value("skipped").toArray();
        QCOMPARE(skipped.size(), 6 + 55); // every skipped row, not only the first 50
        auto skip = [&](int i) { return skipped.at(i).toObject(); };
        // The row number is the "_row" that was sent, so a client can point at the line in the
        // sheet. The name comes back trimmed but keeps its case.
        QCOMPARE(skip(0), (QJsonObject{{"row", 3}, {"name", "sugar"}, {"reason", "DUPLICATE"}}));
        QCOMPARE(skip(1), (QJsonObject{{"row", 6}, {"name", ""}, {"reason", "MISSING_NAME"}}));
        QCOMPARE(skip(2).value("reason").toString(), QStringLiteral("INVALID_COST"));
        // The price was sent as the text "12": a number is required, and text is not converted.
        QCOMPARE(skip(3).value("reason").toString(), QStringLiteral("INVALID_SELLING_PRICE"));
        // 2.5 is refused and not rounded, as stock is counted in whole pieces.
        QCOMPARE(skip(4).value("reason").toString(), QStringLiteral("INVALID_QUANTITY"));
        QCOMPARE(skip(5), (QJsonObject{{"row", 10}, {"name", "rice 5KG"}, {"reason", "DUPLICATE"}}));
        // The first six entries are the mixed ones, so index 60 is the 55th blank row, number 11 +
        // 54 = 65.
        QCOMPARE(skip(60).value("row").toInt(), 65);

        QHash<QString, QJsonObject> byName;
        for (const QJsonValue &v : pulledProducts())
            byName.insert(v.toObject().value("customName").toString(), v.toObject());
        // Keying by name would hide a second Sugar, but the count of imported rows above already
        // rules one out.
        QCOMPARE(byName.size(), 5); // Sugar and the four imported; the deleted Salt is not listed
        const QJsonObject rice = byName.value("Rice 5kg");
        QCOMPARE(rice.value("quantity").toInteger(), 20);
        QCOMPARE(rice.value("tracksStock").toBool(), true);
        QCOMPARE(rice.value("lowStockThreshold").toInt(), 4);
        QCOMPARE(rice.value("minPrice").toInteger(), 3200);
        QCOMPARE(rice.value("unit").toString(), QStringLiteral("bag"));
        // The row had no quantity, so the product is made without stock tracking. The phone was
        // sent with a quantity of 0, which is a known stock of nothing.
        QCOMPARE(byName.value("Haircut").value("tracksStock").toBool(), false);
        QCOMPARE(byName.value("Galaxy A14").value("quantity").toInteger(), 0);
        // In the "skip" mode the existing product keeps its cost of 500, whatever the duplicate
        // row says.
        QCOMPARE(byName.value("Sugar").value("costPrice").toInteger(), 500);
        // A deleted product of that name is not brought back: the row made a new one.
        QVERIFY(byName.value("Salt").value("id").toString() != deleted);
        // The new Salt has the row's stock of 9 and nothing of the 3 that the deleted one had.
        QCOMPARE(byName.value("Salt").value("quantity").toInteger(), 9);
        // The opening stock is in the imported product's history.
        QCOMPARE(get(storePath("/products/" + rice.value("id").toString() + "/history"))
                     .body.value("history")
                     .toArray()
                     .first()
                     .toObject()
                     .value("reason")
                     .toString(),
                 QStringLiteral("opening"));
    }

    void importInUpdateModeChangesExistingProductsButNotTheirStock()
    {
        // The row below names it in capitals: products are matched by name without regard to case,
        // as in the "skip" mode.
        const QString sugar = createProduct("Sugar", 7, 500, 800);
        const Reply r =
            post(storePath("/product-import"), QJsonObject{{"mode", "update"},
                                                           {"rows", QJsonArray{QJsonObject{{"_row", 1},
                                                                                           {"customName", "SUGAR"},
                                                                                           {"costPrice", 550},
                                                                                           {"sellingPrice", 900},
                                                                                           {"quantity", 40},
                                                                                           {"category", "Food"}},
                                                                               QJsonObject{{"_row", 2},
                                                                                           {"customName", "Flour"},
                                                                                           {"costPrice", 1},
                                                                                           {"sellingPrice", 2},
                                                                                           {"quantity", 3}}}}});
        QCOMPARE(r.status, 200);
        // Flour is new and is made even in this mode, so the one import both updates and creates.
        QCOMPARE(r.data().value("imported").toInt(), 1);
        QCOMPARE(r.data().value("updated").toInt(), 1);
        QCOMPARE(r.data().value("skipped").toArray(), QJsonArray());
        const QJsonArray products = pulledProducts();
        const QJsonObject updated = products.at(0).toObject();
        // The same id means that the product was changed in place, so its sales and history still
        // belong to it.
        QCOMPARE(updated.value("id").toString(), sugar);
        QCOMPARE(updated.value("costPrice").toInteger(), 550);
        QCOMPARE(updated.value("sellingPrice").toInteger(), 900);
        QCOMPARE(updated.value("category").toString(), QStringLiteral("Food"));
        // The stored spelling stays, even though the row wrote the name in capitals.
        QCOMPARE(updated.value("customName").toString(), QStringLiteral("Sugar"));
        // The row asked for 40, but the stock stays at 7. Setting it from a sheet would bypass the
        // stock history, which has to add up to the quantity.
        QCOMPARE(updated.value("quantity").toInteger(), 7);

        // Undo removes what the import made and leaves what it updated.
        const QString batch = r.data().value("batchId").toString();
        const Reply undone = send("DELETE", storePath("/product-import/" + batch), m_owner.accessToken);
        QCOMPARE(undone.status, 200);
        // Flour alone is removed. The count covers the products the batch made, so the updated
        // Sugar is not in it.
        QCOMPARE(undone.data().value("removed").toInt(), 1);
        const QJsonArray after = pulledProducts();
        QCOMPARE(after.size(), 1);
        // The new price of 900 stays: undoing does not restore the values from before the update.
        QCOMPARE(after.first().toObject().value("sellingPrice").toInteger(), 900);
        // An undone batch is gone, so a second undo is answered like one that never existed.
        QCOMPARE(send("DELETE", storePath("/product-import/" + batch), m_owner.accessToken).status, 404);
    }

    void undoRemovesTheImportedProductsForOtherDevicesToo()
    {
        // Taken before the import, so that the delta pull below covers both the making and the
        // removal of the products.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Reply r = post(
            storePath("/product-import"),
            QJsonObject{
                {"mode", "skip"},
                {"rows",
                 QJsonArray{
                     QJsonObject{
                         {"_row", 1}, {"customName", "Tea"}, {"costPrice", 1}, {"sellingPrice", 2}, {"quantity", 5}},
                     QJsonObject{{"_row", 2}, {"customName", "Coffee"}, {"costPrice", 1}, {"sellingPrice", 2}}}}});
        QCOMPARE(
            send("DELETE", storePath("/product-import/" + r.data().value("batchId").toString()), m_owner.accessToken)
                .data()
                .value("removed")
                .toInt(),
            2);
        QCOMPARE(pulledProducts(), QJsonArray());
        // The products are kept as deleted records and sent in the delta, flagged and with the
        // time of deletion. If they simply vanished, a device that had already pulled them would
        // keep them.
        const QJsonArray delta =
            get(storePath("/products"), {{"updatedSince", QString::number(before)}}).data().value("products").toArray();
        QCOMPARE(delta.size(), 2);
        for (const QJsonValue &v : delta) {
            QCOMPARE(v.toObject().value("isDeleted").toBool(), true);
            QVERIFY(v.toObject().value("deletedAt").isString());
        }
        // Another store's import cannot be undone from here.
        const auto other = m_backend->createSession();
        // A real batch, so the 404 that follows is given because it belongs to another store and
        // not because it is unknown.
        const Reply theirs = send(
            "POST", "/stores/" + other.storeId + "/product-import", other.accessToken, {},
            QJsonObject{{"mode", "skip"},
                        {"rows", QJsonArray{QJsonObject{
                                     {"_row", 1}, {"customName", "Milk"}, {"costPrice", 1}, {"sellingPrice", 2}}}}});
        QCOMPARE(send("DELETE", storePath("/product-import/" + theirs.data().value("batchId").toString()),
                      m_owner.accessToken)
                     .status,
                 404);
    }

    void importRefusesBadBodies_data()
    {
        QTest::addColumn<QJsonValue>("body");
        // A valid list, so the rows about the mode fail on the mode alone. Sent by itself further
        // down, it also serves as a body that is no object.
        const QJsonArray oneRow{QJsonObject{{"_row", 1}, {"customName", "Tea"}, {"costPrice", 1}, {"sellingPrice", 2}}};
        QTest::newRow("unknown mode") << QJsonValue(QJsonObject{{"mode", "merge"}, {"rows", oneRow}});
        QTest::newRow("no mode") << QJsonValue(QJsonObject{{"rows", oneRow}});
        QTest::newRow("rows not a list") << QJsonValue(QJsonObject{{"mode", "skip"}, {"rows", "Tea"}});
        // An empty list is refused, instead of being reported as an import of nothing.
        QTest::newRow("no rows") << QJsonValue(QJsonObject{{"mode", "skip"}, {"rows", QJsonArray()}});
        // This refuses the whole request, unlike a row with a bad field, which is merely skipped
        // and listed.
        QTest::newRow("a row not an object") << QJsonValue(QJsonObject{{"mode", "skip"}, {"rows", QJsonArray{1}}});
        QTest::newRow("body not an object") << QJsonValue(oneRow);
    }

    void importRefusesBadBodies()
    {
        QFETCH(QJsonValue, body);
        const Reply r = post(storePath("/product-import"), body);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.errorCode(), QStringLiteral("VALIDATION_ERROR"));
        // Nothing may have been made: the body is checked before any row is taken in.
        QCOMPARE(pulledProducts(), QJsonArray());
    }

    // ---- assistant orders ----

    void assistantOrdersAreFilteredByStatusAndReference_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("references");
        // An empty status or reference means that the filter is not sent. The disputed order
        // appears in this row alone, as no other one asks for its status.
        QTest::newRow("all, newest first") << ""
                                           << "" << QStringList{"KIVO-D4", "KIVO-C3", "KIVO-B2", "KIVO-A1"};
        QTest::newRow("held") << "held"
                              << "" << QStringList{"KIVO-C3", "KIVO-A1"};
        QTest::newRow("released") << "released"
                                  << "" << QStringList{"KIVO-B2"};
        // References are trimmed and compared without regard to case, so one typed by hand is
        // still found.
        QTest::newRow("reference, other case and spaces") << ""
                                                          << "  kivo-b2 " << QStringList{"KIVO-B2"};
        // The two filters work together: the order exists, but as a released one, so asking for it
        // among the held gives nothing.
        QTest::newRow("reference and another status") << "held"
                                                      << "KIVO-B2" << QStringList{};
        QTest::newRow("no such reference") << ""
                                           << "KIVO-ZZ" << QStringList{};
    }

    void assistantOrdersAreFilteredByStatusAndReference()
    {
        QFETCH(QString, status);
        QFETCH(QString, reference);
        QFETCH(QStringList, references);
        // Seeded from the oldest to the newest, so the expected lists run the other way. The first
        // order carries the full set of amounts: 142500 for the shop and 7500 commission make up
        // the 150000.
        seedAgentOrders(server(), m_owner.storeId,
                        {QJsonObject{{"reference", "KIVO-A1"},
                                     {"status", "held"},
                                     {"amount", 150000},
                                     {"shopPayout", 142500},
                                     {"commissionAmount", 7500},
                                     {"buyerPhone", "+237690000001"}},
                         QJsonObject{{"reference", "KIVO-B2"}, {"status", "released"}, {"amount", 90000}},
                         QJsonObject{{"reference", "KIVO-C3"}, {"status", "held"}, {"amount", 1}},
                         QJsonObject{{"reference", "KIVO-D4"}, {"status", "disputed"}, {"amount", 2}}});
        // Another store has an order of the same reference, and a held one. If stores were mixed,
        // it would turn up in the row that asks for this reference among the held, which expects
        // nothing.
        seedAgentOrders(server(), m_backend->createSession().storeId,
                        {QJsonObject{{"reference", "KIVO-B2"}, {"status", "held"}}});
        ApiQuery query;
        if (!status.isEmpty())
            query.append({"status", status});
        if (!reference.isEmpty())
            query.append({"reference", reference});
        const Reply r = get(storePath("/agent-orders"), query);
        QCOMPARE(r.status, 200);
        QStringList found;
        for (const QJsonValue &v : r.data().value("orders").toArray())
            found << v.toObject().value("reference").toString();
        // Compared as they came, without sorting, so the order of the list is checked too.
        QCOMPARE(found, references);
        // The fields are checked in the "held" row only, where the fully filled order stands
        // second. The other rows compare the references alone.
        if (references == QStringList{"KIVO-C3", "KIVO-A1"}) {
            const QJsonObject a1 = r.data().value("orders").toArray().at(1).toObject();
            QCOMPARE(a1.value("shopPayout").toInteger(), 142500);
            QCOMPARE(a1.value("buyerPhone").toString(), QStringLiteral("+237690000001"));
        }
    }

    // An unknown status is an error and not an empty list, so a misspelt filter is noticed. A
    // reference of 65 characters is refused in the same way.
    void assistantOrdersRefuseAnUnknownStatus()
    {
        QCOMPARE(get(storePath("/agent-orders"), {{"status", "lost"}}).status, 400);
        QCOMPARE(get(storePath("/agent-orders"), {{"reference", QString(65, 'K')}}).status, 400);
        // The same store without a filter has no orders yet, and that is a success with an empty
        // list.
        QCOMPARE(get(storePath("/agent-orders")).data().value("orders").toArray(), QJsonArray());
    }
};

// The test class is declared in a .cpp file, so the code that moc generates for its Q_OBJECT has
// to be included below, after the class is complete.
KIVO_TEST_MAIN(TestBackendProductsReports)
#include "tst_backend_products_reports.moc"
