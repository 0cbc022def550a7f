/*
 * Sends real HTTP requests to a backend running inside the test process and checks its answers,
 * its stored rows and, in two tests, the built program itself. init() gives every test and data
 * row a new backend and a client for its address, so fixed phone numbers, addresses and ids can be
 * used again. Requests go through sendTo, which turns a refusal into an Answer, or straight
 * through the client, with failureOf for those that must fail. The access test is driven by the
 * table kRoutes: buildWorld makes a store with its records, and World puts their ids into a row
 * before it is sent. Where a request must change nothing, tests also look at the database or read
 * the record again.
 */
#include "account_store.h"
#include "backend_server.h"
#include "core/network/http_client.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/sync_test_support.h"
#include "routes/team_requests.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"
#include "sync_store.h"
#include "team_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>
#include <stdexcept>

namespace {

// One answer of the backend: its status, its body and the body as text (for messages).
struct Answer {
    // Stays 0 when no answer came at all, for instance on a broken connection; `text` then holds
    // the client's message. No test expects 0, so such a failure shows up in the comparison of the
    // status.
    int status = 0;
    QJsonValue body;
    QString text;
    // Errors come as {"error": {"code", "message", "field"}}. A missing part reads as an empty
    // object or string, so these accessors can be called on any answer, a success included.
    QJsonObject error() const { return body.toObject().value(QStringLiteral("error")).toObject(); }
    QString code() const { return error().value(QStringLiteral("code")).toString(); }
    QString message() const { return error().value(QStringLiteral("message")).toString(); }
    QString field() const { return error().value(QStringLiteral("field")).toString(); }
    // For answers whose data is one object. A list, such as the one of "/stores/mine", reads as an
    // empty object here and has to be taken from `body`.
    QJsonObject data() const { return body.toObject().value(QStringLiteral("data")).toObject(); }
};

// Sends one request and waits for it. The client throws for a refusal; this turns the exception
// back into an ordinary Answer, so that a test can compare 201 and 403 in the same way.
Answer sendTo(HttpClient &client, const QByteArray &method, const QString &path, const QString &token,
              const std::optional<QJsonValue> &body = std::nullopt, const ApiQuery &query = {},
              const QByteArray &scheme = "Bearer")
{
    ApiRequestOptions o;
    o.method = method;
    o.path = path;
    o.query = query;
    o.body = body;
    // An empty token means no header at all. To send a header with the scheme and nothing after
    // it, a test needs withBearer.
    if (!token.isEmpty())
        o.headers.insert("Authorization", scheme + ' ' + token.toUtf8());
    // Objects and arrays become compact JSON and strings stay as they are; a number, a boolean or
    // null gives an empty text. The result serves failure messages only.
    auto textOf = [](const QJsonValue &v) {
        return QString::fromUtf8(v.isObject()  ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                 : v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                               : v.toString().toUtf8());
    };
    try {
        const ApiResponse r = awaitTask(client.fetch(o));
        return {r.statusCode, r.data, textOf(r.data)};
    } catch (const ApiRequestError &e) {
        // An error that carries a response is the server's refusal and is passed on with its
        // status and body. One without a response never got an answer and becomes status 0.
        if (e.response())
            return {e.response()->statusCode, e.response()->data, textOf(e.response()->data)};
        return {0, {}, e.message()};
    }
}

// The permissions a salesperson can be given in these tests. The access test gives all of them
// except the route's own, so a new permission has to be added here, or the salesperson with "every
// other permission" would lack it.
const QStringList kAllFlags{QStringLiteral("can_discount"),
                            QStringLiteral("can_discount_below_min"),
                            QStringLiteral("can_manage_inventory"),
                            QStringLiteral("can_record_credit"),
                            QStringLiteral("can_collect_credit"),
                            QStringLiteral("can_view_credit"),
                            QStringLiteral("can_swap"),
                            QStringLiteral("can_trade_in"),
                            QStringLiteral("can_issue_iou"),
                            QStringLiteral("can_settle_iou"),
                            QStringLiteral("can_refund"),
                            QStringLiteral("can_invoice")};

// A route of a store as the access table runs it. Path, query and body hold placeholders in
// braces (World::fill); `right` is "member" (any member), "owner" (the owner only) or the
// permission flags, separated by "|", of which a salesperson needs one.
struct RouteRow {
    // The name becomes the name of the data row, so it should differ from the others to be found
    // in a report.
    const char *name;
    const char *method;
    const char *path;
    // Written without a question mark, with its placeholders; World::call takes it apart into
    // names and values.
    const char *query;
    // nullptr sends no body, which is not the same as "{}": the row that settles a change note
    // sends an empty object.
    const char *body; // JSON text, or nullptr
    const char *right;
};

// Each row is run in a world of its own, so a row that deletes or settles a record does not
// disturb the next. Within one row several people send the same request: {uniq} is new for every
// call, while {p}, {c} and the like name the same record each time.
const RouteRow kRoutes[] = {
    {"store details", "PATCH", "/stores/{s}", "", R"({"businessType":"retail"})", "owner"},
    {"logo ticket", "GET", "/stores/{s}/logo", "", nullptr, "owner"},
    {"logo registered", "POST", "/stores/{s}/logo", "", R"({"logoUrl":"https://img.example/logo.png"})", "owner"},
    {"logo removed", "DELETE", "/stores/{s}/logo", "", nullptr, "owner"},
    {"assistant listing read", "GET", "/stores/{s}/agent-listing", "", nullptr, "owner"},
    {"assistant listing changed", "PUT", "/stores/{s}/agent-listing", "", R"({"listed":true})", "owner"},
    {"team list", "GET", "/stores/{s}/employees", "", nullptr, "owner"},
    {"invitation", "POST", "/stores/{s}/employees", "", R"({"email":"new{uniq}@shop.cm","fullName":"New member"})",
     "owner"},
    {"member changed", "PUT", "/stores/{s}/employees/{m}", "", R"({"commissionRate":5})", "owner"},
    {"member's PIN reset", "POST", "/stores/{s}/employees/{m}/reset-pin", "", nullptr, "owner"},
    {"invitation sent again", "POST", "/stores/{s}/employees/{pm}/resend-invite", "", nullptr, "owner"},
    {"member deactivated", "PATCH", "/stores/{s}/employees/{dm}/deactivate", "", nullptr, "owner"},
    {"member removed", "DELETE", "/stores/{s}/employees/{rm}", "", nullptr, "owner"},
    {"another member's activity", "GET", "/stores/{s}/employees/{m}/activity",
     "from=2020-01-01T00:00:00&to=2030-01-01T00:00:00", nullptr, "owner"},
    {"own activity", "GET", "/stores/{s}/employees/{me}/activity", "from=2020-01-01T00:00:00&to=2030-01-01T00:00:00",
     nullptr, "member"},
    {"commissions", "GET", "/stores/{s}/commissions", "", nullptr, "owner"},
    {"store worth", "GET", "/stores/{s}/valuation", "", nullptr, "owner"},
    {"assistant orders", "GET", "/stores/{s}/agent-orders", "", nullptr, "owner"},
    {"voice intake", "POST", "/stores/{s}/voice-intake", "", R"({"audioBase64":"{wav}","mimeType":"audio/wav"})",
     "can_manage_inventory"},
    {"spreadsheet import", "POST", "/stores/{s}/product-import", "",
     R"({"mode":"skip","rows":[{"_row":1,"customName":"Rice {uniq}","costPrice":1,"sellingPrice":2}]})",
     "can_manage_inventory"},
    {"import undone", "DELETE", "/stores/{s}/product-import/{b}", "", nullptr, "can_manage_inventory"},
    {"product created", "POST", "/stores/{s}/products", "",
     R"({"customName":"Soap {uniq}","costPrice":100,"sellingPrice":150,"quantity":1,"localId":"{uniq}"})",
     "can_manage_inventory|can_swap|can_trade_in"},
    {"product changed", "PUT", "/stores/{s}/products/{p}", "", R"({"customName":"Green tea"})", "can_manage_inventory"},
    {"product deleted", "DELETE", "/stores/{s}/products/{p2}", "", nullptr, "can_manage_inventory"},
    {"restock", "POST", "/stores/{s}/products/{p}/restock", "", R"({"addQuantity":2,"restockId":"{uniq}"})",
     "can_manage_inventory"},
    {"stock history", "GET", "/stores/{s}/products/{p}/history", "", nullptr, "member"},
    {"photo ticket", "GET", "/stores/{s}/products/{p}/image", "", nullptr,
     "can_manage_inventory|can_swap|can_trade_in"},
    {"movement of a sale", "POST", "/stores/{s}/stock-movements", "",
     R"({"movements":[{"id":"{uniq}","productId":"{p}","delta":-1,"reason":"sale","refId":"sale-1"}]})", "member"},
    {"movement of a restock", "POST", "/stores/{s}/stock-movements", "",
     R"({"movements":[{"id":"{uniq}","productId":"{p}","delta":1,"reason":"restock","refId":"{uniq}"}]})",
     "can_manage_inventory"},
    {"movement of a write-off", "POST", "/stores/{s}/stock-movements", "",
     R"({"movements":[{"id":"{uniq}","productId":"{p}","delta":-1,"reason":"write_off","refId":"{uniq}"}]})",
     "can_manage_inventory"},
    {"movement of a refund", "POST", "/stores/{s}/stock-movements", "",
     R"({"movements":[{"id":"{uniq}","productId":"{p}","delta":1,"reason":"refund","refId":"{uniq}"}]})", "can_refund"},
    {"movement of a swap", "POST", "/stores/{s}/stock-movements", "",
     R"({"movements":[{"id":"{uniq}","productId":"{p}","delta":-1,"reason":"swap_out","refId":"{uniq}"}]})",
     "can_swap"},
    {"movement of an intake", "POST", "/stores/{s}/stock-movements", "",
     R"({"movements":[{"id":"{uniq}","productId":"{p}","delta":1,"reason":"intake","refId":"{uniq}"}]})",
     "can_manage_inventory|can_swap|can_trade_in"},
    {"category template saved", "PUT", "/stores/{s}/categories/{uniq}", "",
     R"({"id":"{uniq}","template":{"name":"Shoes"}})", "can_manage_inventory"},
    {"category template deleted", "DELETE", "/stores/{s}/categories/{t}", "", nullptr, "can_manage_inventory"},
    {"category values", "PUT", "/stores/{s}/products/{p}/product-attributes", "",
     R"({"categoryId":"tpl-1","attributes":{"size":"42"}})", "can_manage_inventory|can_swap|can_trade_in"},
    {"device taken in", "PUT", "/stores/{s}/products/{p}/units/{uniq}", "", R"({"status":"in_stock"})",
     "can_manage_inventory|can_swap|can_trade_in"},
    {"device sold", "PUT", "/stores/{s}/products/{p}/units/{u}", "", R"({"status":"sold","soldSaleId":"{x}"})",
     "member"},
    {"device passport", "PUT", "/stores/{s}/passports/{imei}", "", R"({"imei":"{imei}","status":"active"})", "member"},
    {"swap", "POST", "/stores/{s}/swaps", "", R"({"id":"{uniq}","swapType":"even","createdAt":1767225600000})",
     "can_swap"},
    {"customer created", "POST", "/stores/{s}/customers", "", R"({"name":"Ama","localId":"{uniq}"})",
     "can_record_credit"},
    {"customer changed", "PATCH", "/stores/{s}/customers/{c}", "", R"({"phone":"+237690000001"})",
     "can_record_credit|can_collect_credit|can_view_credit"},
    {"credit recorded", "POST", "/stores/{s}/credits", "", R"({"customerId":"{c}","amount":100,"localId":"{uniq}"})",
     "can_record_credit"},
    {"repayment", "POST", "/stores/{s}/credits/{k}/payments", "", R"({"amountPaid":10,"localId":"{uniq}"})",
     "can_collect_credit"},
    {"change note issued", "POST", "/stores/{s}/change-ious", "",
     R"({"amount":100,"code":"{uniq}","localId":"{uniq}"})", "can_issue_iou"},
    {"change note settled", "PATCH", "/stores/{s}/change-ious/{n}/settle", "", "{}", "can_settle_iou"},
    {"invoice issued", "POST", "/stores/{s}/invoices", "",
     R"({"id":"{uniq}","number":"INV-{uniq}","subtotal":500,"grandTotal":500,"issuedAt":"2026-03-07T10:00:00.000",)"
     "\"items\":[{\"id\":\"l1\",\"productId\":\"{p}\",\"itemName\":\"Tea\",\"quantity\":1,\"unitPrice\":500,"
     "\"totalPrice\":500}]}",
     "can_invoice"},
    {"invoice cancelled", "PATCH", "/stores/{s}/invoices/{i}", "",
     R"({"action":"cancel","cancelledAt":"2026-03-08T10:00:00.000"})", "can_invoice"},
    {"service saved", "POST", "/stores/{s}/services", "", R"({"id":"{uniq}","name":"Cut"})", "owner"},
    {"service deleted", "DELETE", "/stores/{s}/services/{v}", "", nullptr, "owner"},
    {"job saved", "POST", "/stores/{s}/jobs", "", R"({"id":"{uniq}","status":"open","items":[],"payments":[]})",
     "member"},
    {"products pull", "GET", "/stores/{s}/products", "page=1&limit=500", nullptr, "member"},
    {"services pull", "GET", "/stores/{s}/services", "", nullptr, "member"},
    {"jobs pull", "GET", "/stores/{s}/jobs", "", nullptr, "member"},
    {"customers pull", "GET", "/stores/{s}/customers", "", nullptr, "member"},
    {"change notes pull", "GET", "/stores/{s}/change-ious", "", nullptr, "can_issue_iou|can_settle_iou"},
    {"units pull", "GET", "/stores/{s}/units", "page=1", nullptr, "member"},
    {"passports pull", "GET", "/stores/{s}/passports", "page=1", nullptr, "member"},
    {"swaps pull", "GET", "/stores/{s}/swaps", "", nullptr, "member"},
    {"invoices pull", "GET", "/stores/{s}/invoices", "", nullptr, "can_invoice"},
    {"credit book pull", "GET", "/stores/{s}/credits", "", nullptr, "can_view_credit"},
    {"category templates pull", "GET", "/stores/{s}/categories", "", nullptr, "member"},
    {"category values pull", "GET", "/stores/{s}/products/{p}/product-attributes", "", nullptr, "member"},
    {"store echo", "GET", "/stores/{s}/echo", "", nullptr, "member"},
    {"sale", "POST", "/sales", "",
     R"({"storeId":"{s}","localId":"{uniq}","items":[{"storeProductId":"{p}","itemName":"Tea","quantity":1,"unitPrice":500}]})",
     "member"},
    {"sale with a discount", "POST", "/sales", "",
     R"({"storeId":"{s}","localId":"{uniq}","items":[{"storeProductId":"{p}","itemName":"Tea","quantity":1,"unitPrice":500}],"discountAmount":100})",
     "can_discount"},
    {"product given away", "POST", "/sales", "",
     R"({"storeId":"{s}","localId":"{uniq}","items":[{"storeProductId":"{p}","itemName":"Tea","quantity":1,"unitPrice":0}]})",
     "can_discount"},
    {"sales pull", "GET", "/sales", "storeId={s}&page=1", nullptr, "member"},
    {"one sale", "GET", "/sales/{x}", "storeId={s}", nullptr, "member"},
    {"refund", "POST", "/sales/{x}/refund", "", R"({"refundId":"{uniq}"})", "can_refund"},
    {"expenses pull", "GET", "/expenses", "storeId={s}", nullptr, "owner"},
    {"expense recorded", "POST", "/expenses", "",
     R"({"storeId":"{s}","category":"rent","amount":100,"localId":"{uniq}"})", "owner"},
    {"expense changed", "PUT", "/expenses/{e}", "", R"({"category":"rent","amount":200})", "owner"},
    {"expense deleted", "DELETE", "/expenses/{e}", "", nullptr, "owner"},
    {"advisor", "POST", "/ai/chat", "", R"({"storeId":"{s}","message":"How is my shop doing?"})", "owner"},
    {"achievements", "GET", "/gamification/status", "storeId={s}", nullptr, "owner"},
    {"daily report", "GET", "/reports/daily", "storeId={s}&date=2026-03-07", nullptr, "owner"},
    {"monthly report", "GET", "/reports/monthly", "storeId={s}&year=2026&month=3", nullptr, "owner"},
    {"yearly report", "GET", "/reports/yearly", "storeId={s}&year=2026", nullptr, "owner"},
    {"recovery copy", "POST", "/sync/recovery", "",
     R"({"storeId":"{s}","entityType":"sale","operation":"create","localId":"{uniq}","attempts":5})", "member"},
};

// A store with one of each record, its owner, and the owner of another store.
struct World {
    // A reference to the test's own backend: a World must not be used after cleanup().
    BackendFixture &backend;
    // buildWorld fills these by position. They are all strings, so a change of their order would
    // still compile and would put an id where a token belongs.
    QString store, ownerId, ownerToken, strangerId, strangerToken;
    QHash<QString, QString> ids; // placeholder name -> value
    // Raised once for each filled request; it gives {uniq} its number.
    int counter = 0;
    // Numbers the salespeople, so that each gets an address of its own: staff1, staff2 and so on.
    int hired = 0;

    struct Staff {
        QString id;
        QString token;
    };
    // Adds a salesperson to the store with just these permissions and issues a token straight from
    // the database, without going through the sign-in route.
    Staff salesperson(const QJsonObject &permissions)
    {
        const QString id = backend.seedSalesperson(store, QStringLiteral("staff%1@shop.cm").arg(++hired),
                                                   QStringLiteral("2468"), permissions);
        return {id, backend.server().db().issueTokens(id).accessToken};
    }

    QString fill(QString text, const QString &me)
    {
        const QString uniq = QStringLiteral("u%1").arg(++counter);
        text.replace(QStringLiteral("{uniq}"), uniq);
        text.replace(QStringLiteral("{me}"), me);
        // The braces belong to what is searched for, so {p} does not match inside {p2}, and the
        // hash can be walked in any order. A name that is not in `ids` stays in the text as it is.
        for (auto it = ids.cbegin(); it != ids.cend(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
        return text;
    }

    // Sends a row of the table as the given person. `me` has to be the user whose token is passed,
    // or a row such as "own activity" would ask about someone else.
    Answer call(const RouteRow &route, const QString &token, const QString &me, HttpClient &client)
    {
        // One {uniq} for the whole request: the path and the body name the same new record.
        const QString joined = fill(QString::fromUtf8(route.path) + QLatin1Char('\n') + QString::fromUtf8(route.query) +
                                        QLatin1Char('\n') + QString::fromUtf8(route.body ? route.body : ""),
                                    me);
        // A line break holds the three pieces together while they are filled. None of them
        // contains one, so the split gives exactly three parts, empty ones included.
        const QStringList parts = joined.split(QLatin1Char('\n'));
        ApiQuery query;
        // The values are handed on decoded, as the client takes the query as a list of names and
        // values and not as finished text.
        for (const auto &item : QUrlQuery(parts.at(1)).queryItems(QUrl::FullyDecoded))
            query.append({item.first, item.second});
        // Stays without a value when the row has no body. A row's body has to be a valid JSON
        // object once filled; any other text would be sent as an empty object.
        std::optional<QJsonValue> body;
        if (route.body)
            body = QJsonDocument::fromJson(parts.at(2).toUtf8()).object();
        return sendTo(client, route.method, parts.at(0), token, body, query);
    }
};

// The value at `path` ("data.product.id") of an answer that must be a success.
QString must(const Answer &a, const QStringList &path)
{
    if (a.status < 200 || a.status >= 300)
        throw std::runtime_error(qPrintable(QStringLiteral("setting up failed: %1 %2").arg(a.status).arg(a.text)));
    QJsonValue v = a.body;
    // Goes down one key at a time: {"data", "id"} on {"data": {"id": "c9"}} gives "c9". A missing
    // key gives an empty string.
    for (const QString &key : path)
        v = v.toObject().value(key);
    return v.toString();
}

// 244 bytes with the RIFF, WAVE, fmt and data marks of a wave file and plain filler between them.
// The voice intake row sends them as base64.
QByteArray wavBytes()
{
    QByteArray bytes("RIFF");
    bytes += QByteArray::fromHex("24000100") + "WAVEfmt " + QByteArray(24, '\1') + "data" + QByteArray(200, '\0');
    return bytes;
}

} // namespace

// kivo-backend's own rules: bearer and store checks, who may do what in a store, token
// rotation, bounds on what a request may carry, faults, persistence.
class TestBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Talks to m_backend, so it is made after it and taken down before it.
    std::unique_ptr<HttpClient> m_client;

    BackendServer &server() { return m_backend->server(); }

    // Waits for a request that must be refused and returns the error. A request that succeeds
    // makes this throw, which fails the test. A broken connection also counts as a failure here,
    // so callers compare the status as well.
    ApiRequestError failureOf(QCoro::Task<ApiResponse> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ApiRequestError &e) {
            return e;
        }
        throw std::runtime_error("the request did not fail");
    }

    // Needs an error that came with an answer, because the response is used without a check. It
    // reads the same code as Answer::code().
    static QString errorCode(const ApiRequestError &e)
    {
        return e.response()->data.toObject().value("error").toObject().value("code").toString();
    }

    // Builds a GET unless the caller sets another method. A null token leaves the header out,
    // while an empty one sends the scheme with nothing behind it; bearerChecks needs both cases.
    ApiRequestOptions withBearer(const QString &path, const QString &token, const QString &store = {})
    {
        ApiRequestOptions o;
        o.path = path;
        if (!token.isNull())
            o.headers.insert("Authorization", "Bearer " + token.toUtf8());
        // The store header is left out when no store is given; most tests name the store in the
        // path, the query or the body.
        if (!store.isEmpty())
            o.headers.insert("X-Store-Id", store.toUtf8());
        return o;
    }

    // A store with one record of each kind, made through the routes by its owner.
    World buildWorld()
    {
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650001000"), QStringLiteral("1234"),
                                                {QStringLiteral("Main street")});
        // Owner of a store of their own and no member of this one; for the requests that another
        // store's owner must not get through.
        const auto stranger = m_backend->createSession();
        // By position, in the order of World's members: store, owner's id and token, stranger's id
        // and token.
        World w{*m_backend,      owner.storeIds.first(),
                owner.userId,    server().db().issueTokens(owner.userId).accessToken,
                stranger.userId, stranger.accessToken};
        const QString s = w.store;
        w.ids.insert(QStringLiteral("s"), s);
        seedCatalogProducts(
            server(), s,
            {QJsonObject{
                 {"id", "prod-1"}, {"customName", "Tea"}, {"quantity", 50}, {"costPrice", 300}, {"sellingPrice", 500}},
             QJsonObject{{"id", "prod-2"},
                         {"customName", "Sugar"},
                         {"quantity", 5},
                         {"costPrice", 100},
                         {"sellingPrice", 200}}});
        w.ids.insert(QStringLiteral("p"), QStringLiteral("prod-1"));
        // The sale, the invoice and the unit below all use prod-1, which leaves prod-2 without any
        // of them for the row that deletes a product.
        w.ids.insert(QStringLiteral("p2"), QStringLiteral("prod-2"));
        // No passport is made for this number here; the passport row writes the first one itself.
        w.ids.insert(QStringLiteral("imei"), QStringLiteral("356938035643809"));
        w.ids.insert(QStringLiteral("wav"), QString::fromLatin1(wavBytes().toBase64()));
        const QString store = QStringLiteral("/stores/") + s;
        // Sends as the store's owner. The method comes last because just the unit and the category
        // template need another one than POST.
        auto post = [&](const QString &path, const QJsonObject &body, const char *method = "POST") {
            return sendTo(*m_client, method, path, w.ownerToken, body);
        };
        // Kept in a variable as well, because the credit that follows has to name this customer.
        const QString customer =
            must(post(store + "/customers", {{"name", "Kofi"}, {"localId", "cust-1"}}), {"data", "id"});
        w.ids.insert(QStringLiteral("c"), customer);
        // 1000 is owed, so the repayments of 10 that several callers make in one row stay well
        // below it.
        w.ids.insert(QStringLiteral("k"),
                     must(post(store + "/credits", {{"customerId", customer}, {"amount", 1000}, {"localId", "cred-1"}}),
                          {"data", "id"}));
        w.ids.insert(QStringLiteral("n"),
                     must(post(store + "/change-ious", {{"amount", 200}, {"code", "4821"}, {"localId", "note-1"}}),
                          {"data", "id"}));
        // The figures have to agree, or the backend would refuse the invoice: one line of 1 x 500
        // makes both the subtotal and the grand total 500.
        w.ids.insert(QStringLiteral("i"),
                     must(post(store + "/invoices", {{"id", "inv-1"},
                                                     {"number", "INV-2026-0001"},
                                                     {"subtotal", 500},
                                                     {"grandTotal", 500},
                                                     {"issuedAt", "2026-03-07T10:00:00.000"},
                                                     {"items", QJsonArray{QJsonObject{{"id", "l1"},
                                                                                      {"productId", "prod-1"},
                                                                                      {"itemName", "Tea"},
                                                                                      {"quantity", 1},
                                                                                      {"unitPrice", 500},
                                                                                      {"totalPrice", 500}}}}}),
                          {"data", "id"}));
        // The device's id "sale-1" and the product prod-1 are named again by the row "movement of
        // a sale". Such a movement is taken only for a sale that exists and sold that product, so
        // the two places have to change together.
        w.ids.insert(QStringLiteral("x"),
                     must(post("/sales", {{"storeId", s},
                                          {"localId", "sale-1"},
                                          {"items", QJsonArray{QJsonObject{{"storeProductId", "prod-1"},
                                                                           {"itemName", "Tea"},
                                                                           {"quantity", 1},
                                                                           {"unitPrice", 500}}}}}),
                          {"data", "id"}));
        w.ids.insert(
            QStringLiteral("e"),
            must(post("/expenses", {{"storeId", s}, {"category", "rent"}, {"amount", 100}, {"localId", "exp-1"}}),
                 {"data", "id"}));
        // The unit's id is in the path and the answer wraps the record once more, hence the longer
        // way through "unit".
        w.ids.insert(QStringLiteral("u"),
                     must(post(store + "/products/prod-1/units/unit-1", {{"status", "in_stock"}}, "PUT"),
                          {"data", "unit", "id"}));
        w.ids.insert(QStringLiteral("v"),
                     must(post(store + "/services", {{"id", "svc-1"}, {"name", "Repair"}}), {"data", "id"}));
        // Only the success counts here: the id was chosen by the request, and the row "category
        // values" names "tpl-1" directly.
        must(post(store + "/categories/tpl-1", {{"id", "tpl-1"}, {"template", QJsonObject{{"name", "Phones"}}}}, "PUT"),
             {});
        w.ids.insert(QStringLiteral("t"), QStringLiteral("tpl-1"));
        // The answer names the batch of this import; the row that undoes an import needs that id.
        w.ids.insert(
            QStringLiteral("b"),
            must(post(store + "/product-import",
                      {{"mode", "skip"},
                       {"rows", QJsonArray{QJsonObject{
                                    {"_row", 1}, {"customName", "Flour"}, {"costPrice", 1}, {"sellingPrice", 2}}}}}),
                 {"data", "batchId"}));
        // Separate members for changing, inviting again, deactivating and removing, so that each
        // of these rows has a person of its own in a known state.
        w.ids.insert(QStringLiteral("m"), m_backend->seedSalesperson(s, "member@shop.cm", "1111"));
        // The last argument sets this member apart from the other three: this one is for the row
        // that sends an invitation again.
        w.ids.insert(QStringLiteral("pm"), m_backend->seedSalesperson(s, "pending@shop.cm", "1111", {}, true));
        w.ids.insert(QStringLiteral("dm"), m_backend->seedSalesperson(s, "leaving@shop.cm", "1111"));
        w.ids.insert(QStringLiteral("rm"), m_backend->seedSalesperson(s, "gone@shop.cm", "1111"));
        return w;
    }

private slots:
    // QTest runs this before every data row too, so a row never sees the records of the one
    // before.
    void init()
    {
        m_backend = std::make_unique<BackendFixture>();
        HttpClientOptions o;
        // The address is known only now, because the new backend has taken its own port.
        o.baseUrl = m_backend->baseUrl();
        m_client = std::make_unique<HttpClient>(o);
    }

    void cleanup()
    {
        // The client goes first, so that it never outlives the server it is connected to.
        m_client.reset();
        m_backend.reset();
    }

    void listensOnLoopbackOnly()
    {
        // A port of 0 would mean that the backend is not listening; occupiedPortIsReported shows
        // that case.
        QVERIFY(server().port() != 0);
        QVERIFY(m_backend->baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        // Sent without a token: the health route answers anyone.
        QCOMPARE(awaitTask(m_client->get("/health")).object().value("status").toString(), QStringLiteral("ok"));
    }

    void bearerChecks_data()
    {
        // QTest builds these rows before init() has made a backend, so real tokens cannot stand
        // here. "EXPIRED" and "VALID" are words that the test replaces by tokens.
        QTest::addColumn<QString>("token"); // null: no header
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("no header") << QString() << 401 << "missing_token";
        // Empty but not null: withBearer then sends the header without a token, and the answer is
        // the same as for no header.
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
            // A lifetime of -10 puts the end of the token before its beginning, so it has expired
            // when it is issued and the test does not have to wait.
            token = server().db().issueTokens(s.userId, -10).accessToken;
        } else if (token == "VALID") {
            token = s.accessToken;
        }
        if (status == 200) {
            const ApiResponse r = awaitTask(m_client->fetch(withBearer("/secure/echo", token)));
            // The route returns the user that the server read from the token, so this checks whose
            // token it was and not just that it passed.
            QCOMPARE(r.payload().toObject().value("userId").toString(), s.userId);
        } else {
            const ApiRequestError e = failureOf(m_client->fetch(withBearer("/secure/echo", token)));
            // An error without an answer counts as 0 and cannot match the expected 401.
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
        // The same route is asked for one's own store first, so that the refusal below can only
        // come from the other store's id.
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
        // The membership is what opens the store: the role given to the user on creation names no
        // store. The path is the one that was refused above.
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
        // The options are used three times; just the body changes between the requests.
        ApiRequestOptions patch = withBearer(QStringLiteral("/stores/") + storeId, token, storeId);
        patch.method = "PATCH";
        patch.body = QJsonObject{{QStringLiteral("receiptTemplate"), layout}};
        awaitTask(m_client->fetch(patch));
        // Reads the store again through another route on each call, so the comparisons look at
        // what was kept and not at the reply to the change.
        auto storeOf = [&] {
            const QJsonArray stores =
                awaitTask(m_client->fetch(withBearer(QStringLiteral("/stores/mine"), token))).payload().toArray();
            return stores.first().toObject();
        };
        QCOMPARE(storeOf().value(QStringLiteral("receiptTemplate")).toObject(), layout);
        // A layout that is not an object is refused and the stored one stays.
        patch.body = QJsonObject{{QStringLiteral("receiptTemplate"), QStringLiteral("plain")}};
        // The layout is compared again after this, because a refusal alone would not show that the
        // old value was left alone.
        QCOMPARE(failureOf(m_client->fetch(patch)).statusCode().value_or(0), 400);
        QCOMPARE(storeOf().value(QStringLiteral("receiptTemplate")).toObject(), layout);
        // null removes it.
        patch.body = QJsonObject{{QStringLiteral("receiptTemplate"), QJsonValue::Null}};
        awaitTask(m_client->fetch(patch));
        // The key itself has to be gone; a key that is present with null would fail here.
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
        // Two stores, and the salesperson joins the second. An answer that simply gave the owner's
        // first store would be noticed.
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650000888"), QStringLiteral("1234"),
                                                {QStringLiteral("First"), QStringLiteral("Second")});
        const QJsonObject permissions{{QStringLiteral("canRefund"), true}};
        QJsonObject session;
        QJsonArray signedIn;
        if (salesperson) {
            m_backend->seedSalesperson(owner.storeIds.at(1), QStringLiteral("sam@example.com"), QStringLiteral("2468"),
                                       permissions);
            // A salesperson's sign-in returns one "store" object instead of a list. It is put into
            // an array so that both cases can be compared by the same code below.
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
        // The profile and "/stores/mine" are read with the token of this very sign-in, so all
        // three lists are for the same session.
        const QJsonArray profile = awaitTask(m_client->fetch(withBearer(QStringLiteral("/auth/profile"), token)))
                                       .payload()
                                       .toObject()
                                       .value(QStringLiteral("stores"))
                                       .toArray();
        const QJsonArray mine =
            awaitTask(m_client->fetch(withBearer(QStringLiteral("/stores/mine"), token))).payload().toArray();

        // Whole arrays are compared: the same stores in the same order, with the same fields and
        // values.
        QCOMPARE(profile, signedIn);
        QCOMPARE(mine, signedIn);
        QCOMPARE(signedIn.size(), salesperson ? 1 : 2);
        for (qsizetype i = 0; i < signedIn.size(); ++i) {
            const QJsonObject store = signedIn.at(i).toObject();
            // The owner's stores come in the order in which they were seeded; the salesperson's
            // one entry is the second store, index 1.
            QCOMPARE(store.value(QStringLiteral("id")).toString(), owner.storeIds.at(salesperson ? 1 : i));
            QCOMPARE(store.value(QStringLiteral("ownerId")).toString(), owner.userId);
            QCOMPARE(store.value(QStringLiteral("currency")).toString(), QStringLiteral("XAF"));
            QCOMPARE(store.value(QStringLiteral("role")).toString(),
                     salesperson ? QStringLiteral("salesperson") : QStringLiteral("owner"));
            // Only owners see the invite code; only salespeople carry their permissions.
            QCOMPARE(store.contains(QStringLiteral("inviteCode")), !salesperson);
            // A missing key reads as an empty object, so for the owner this accepts both no
            // settings and empty ones.
            QCOMPARE(store.value(QStringLiteral("employeeSettings")).toObject(),
                     salesperson ? permissions : QJsonObject());
        }
    }

    void oneSaleIsReadBackByItsMembersOnly()
    {
        // Two sessions with a store each. The sale belongs to the first; the second tries to read
        // it in two ways.
        const auto mine = m_backend->createSession();
        const auto theirs = m_backend->createSession();
        ApiRequestOptions post = withBearer(QStringLiteral("/sales"), mine.accessToken);
        post.method = "POST";
        // A line with a name, a quantity and a price but no product id, so no catalogue has to be
        // seeded.
        const QJsonArray items{QJsonObject{{QStringLiteral("productName"), QStringLiteral("Tea")},
                                           {QStringLiteral("quantity"), 2},
                                           {QStringLiteral("unitPrice"), 300}}};
        post.body = QJsonObject{{QStringLiteral("storeId"), mine.storeId},
                                {QStringLiteral("localId"), QStringLiteral("sale-local-1")},
                                {QStringLiteral("items"), items}};
        const QString saleId =
            awaitTask(m_client->fetch(post)).payload().toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!saleId.isEmpty());
        // The path of a sale names no store, so the store goes into the query.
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
        // The lines come back exactly as they were sent, with no field added or dropped.
        QCOMPARE(sale.value(QStringLiteral("items")).toArray(), items);
        // Asking under a store one is not a member of is refused before the sale matters: 403.
        QCOMPARE(failureOf(m_client->fetch(get(saleId, theirs.accessToken, mine.storeId))).statusCode().value_or(0),
                 403);
        // Asking under one's own store for another store's sale gives 404, the same answer as for
        // an id that does not exist, so it does not tell that the sale is there.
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
        // Undefined means that the body has no such key. It is kept apart from null, which is
        // sent.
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
        // "undefined" is no JSON value, so the key is left out for that row; null and the name of
        // another user go into the body as they are.
        if (!named.isUndefined())
            body.insert(QStringLiteral("salespersonId"), named);
        post.body = body;
        const QJsonObject sale = awaitTask(m_client->fetch(post)).payload().toObject();
        QCOMPARE(sale.value(QStringLiteral("salespersonId")).toString(), seller.userId);

        // The sale is read once more, since the reply to the upload might show something else than
        // what was stored.
        ApiRequestOptions read =
            withBearer(QStringLiteral("/sales/") + sale.value(QStringLiteral("id")).toString(), seller.accessToken);
        read.query.append({QStringLiteral("storeId"), seller.storeId});
        const QJsonObject stored =
            awaitTask(m_client->fetch(read)).payload().toObject().value(QStringLiteral("sale")).toObject();
        QCOMPARE(stored.value(QStringLiteral("salespersonId")).toString(), seller.userId);
    }

    // ---- who may do what ----------------------------------------------------------------

    // Every route of a store, run by no one, by the owner of another store, by a salesperson
    // without permissions, by one holding every permission but the route's, by one holding
    // each of the route's permissions in turn, and by the store's owner.
    void everyRouteAnswersOnlyThoseWithTheRight_data()
    {
        // The row carries just the index into kRoutes, and the test fetches the route itself.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRoutes)); ++i)
            QTest::newRow(kRoutes[i].name) << i;
    }

    void everyRouteAnswersOnlyThoseWithTheRight()
    {
        QFETCH(int, row);
        const RouteRow &route = kRoutes[row];
        // Built again for every route, so that it does not matter what earlier rows deleted or
        // settled.
        World w = buildWorld();
        // "can_swap|can_trade_in" becomes two permissions of which one is enough; "member" and
        // "owner" become a list of one word, which the next lines recognise.
        const QStringList flags = QString::fromLatin1(route.right).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const bool member = flags == QStringList{QStringLiteral("member")};
        const bool owner = flags == QStringList{QStringLiteral("owner")};
        // Each use fills the row again, so two callers never create a record with the same {uniq}.
        auto call = [&](const QString &token, const QString &me) { return w.call(route, token, me, *m_client); };
        // The checks return from this lambda only. After a failure the test is marked as failed,
        // but goes on with the next caller.
        auto refused = [&](const Answer &a, const char *who) {
            QVERIFY2(a.status == 403, qPrintable(QStringLiteral("%1: %2 %3").arg(who).arg(a.status).arg(a.text)));
            QCOMPARE(a.code(), QStringLiteral("FORBIDDEN"));
            QVERIFY(!a.message().isEmpty());
        };

        // Nobody is signed in, so {me} gets a made-up id. The missing token has to be noticed
        // before that id is looked at: 401, not 404.
        const Answer anonymous = call(QString(), QStringLiteral("someone"));
        QCOMPARE(anonymous.status, 401);
        // This user owns a store, just not this one: being an owner is not enough.
        refused(call(w.strangerToken, w.strangerId), "another store's owner");
        const auto bare = w.salesperson({});
        // The result is judged by the kind of route. For a member's route this is the first of the
        // allowed calls and has to succeed; for the others it must be refused.
        const Answer plain = call(bare.token, bare.id);
        QList<Answer> allowed;
        if (member) {
            allowed.append(plain);
        } else {
            refused(plain, "a salesperson without permissions");
            // Everything but what the route asks for. For an owner's route none of the twelve
            // flags is left out, so a salesperson with every permission must still be refused.
            QJsonObject allBut;
            for (const QString &flag : kAllFlags)
                if (!flags.contains(flag))
                    allBut.insert(flag, true);
            const auto others = w.salesperson(allBut);
            refused(call(others.token, others.id), "a salesperson with every other permission");
            if (!owner) {
                // One new salesperson for each permission, holding only that one, to show that any
                // of them is enough. "product created", for instance, is run by three of them.
                for (const QString &flag : flags) {
                    const auto holder = w.salesperson(QJsonObject{{flag, true}});
                    allowed.append(call(holder.token, holder.id));
                }
            }
        }
        // The owner comes last, after those who hold a permission, and may do everything in the
        // table.
        allowed.append(call(w.ownerToken, w.ownerId));
        // Only the first allowed call has to succeed. It is the one that finds the record
        // untouched; when a holder of the permission has deleted prod-2, the owner who follows may
        // find it gone.
        QVERIFY2(allowed.first().status >= 200 && allowed.first().status < 300,
                 qPrintable(QStringLiteral("%1 %2").arg(allowed.first().status).arg(allowed.first().text)));
        // For the later calls any status will do except 401 and 403: the right was there, whatever
        // became of the record.
        for (const Answer &a : std::as_const(allowed))
            QVERIFY2(a.status != 401 && a.status != 403, qPrintable(QStringLiteral("%1 %2").arg(a.status).arg(a.text)));
    }

    // A write naming a store the bearer does not belong to, in the path or in the body, is
    // refused, and that store's records stay as they were.
    void writesIntoAnotherStoreAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        // The ids of the two stores exist only once the test runs, so the rows hold placeholders.
        QTest::addColumn<QString>("path"); // "{theirs}" and "{mine}" stand for the stores
        QTest::addColumn<QJsonObject>("body");
        const QJsonArray items{QJsonObject{{"itemName", "Tea"}, {"quantity", 1}, {"unitPrice", 500}}};
        QTest::newRow("sale naming their store")
            << QByteArray("POST") << "/sales"
            << QJsonObject{{"storeId", "{theirs}"}, {"localId", "sale-x"}, {"items", items}};
        QTest::newRow("invoice under their store")
            << QByteArray("POST") << "/stores/{theirs}/invoices"
            << QJsonObject{
                   {"id", "inv-x"},
                   {"number", "INV-2026-0009"},
                   {"subtotal", 500},
                   {"grandTotal", 500},
                   {"issuedAt", "2026-03-07T10:00:00.000"},
                   {"items", QJsonArray{QJsonObject{{"itemName", "Tea"}, {"quantity", 1}, {"unitPrice", 500}}}}};
        // The path names the bearer's own store and the body the other one. A check of the path
        // alone would let this through.
        QTest::newRow("invoice under my store naming theirs")
            << QByteArray("POST") << "/stores/{mine}/invoices"
            << QJsonObject{
                   {"storeId", "{theirs}"},
                   {"id", "inv-y"},
                   {"number", "INV-2026-0010"},
                   {"subtotal", 500},
                   {"grandTotal", 500},
                   {"issuedAt", "2026-03-07T10:00:00.000"},
                   {"items", QJsonArray{QJsonObject{{"itemName", "Tea"}, {"quantity", 1}, {"unitPrice", 500}}}}};
        QTest::newRow("product under my store naming theirs")
            << QByteArray("POST") << "/stores/{mine}/products"
            << QJsonObject{{"storeId", "{theirs}"}, {"customName", "Tea"}, {"costPrice", 1},
                           {"sellingPrice", 2},     {"quantity", 1},       {"localId", "p-x"}};
        QTest::newRow("expense naming their store")
            << QByteArray("POST") << "/expenses"
            << QJsonObject{{"storeId", "{theirs}"}, {"category", "rent"}, {"amount", 100}, {"localId", "e-x"}};
        QTest::newRow("customer under their store")
            << QByteArray("POST") << "/stores/{theirs}/customers" << QJsonObject{{"name", "Ama"}, {"localId", "c-x"}};
    }

    void writesIntoAnotherStoreAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        const auto mine = m_backend->createSession();
        const auto theirs = m_backend->createSession();
        // The ids are put into the finished JSON text, so that they are replaced wherever they
        // stand in the body.
        QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
        text.replace("{theirs}", theirs.storeId.toUtf8()).replace("{mine}", mine.storeId.toUtf8());
        path.replace("{theirs}", theirs.storeId).replace("{mine}", mine.storeId);
        const Answer a = sendTo(*m_client, method, path, mine.accessToken, QJsonDocument::fromJson(text).object());
        QVERIFY2(a.status == 403, qPrintable(QStringLiteral("%1 %2").arg(a.status).arg(a.text)));
        QCOMPARE(a.code(), QStringLiteral("FORBIDDEN"));
        // Looks into the table itself, past the routes. Nothing was ever recorded for the other
        // store, so a single row would come from the refused request.
        SQLite::Statement stored(server().db().sql(), "SELECT COUNT(*) FROM sync_records WHERE store_id = ?");
        // Parameters are counted from 1 in SQLite, columns from 0.
        stored.bind(1, theirs.storeId.toStdString());
        QVERIFY(stored.executeStep());
        QCOMPARE(stored.getColumn(0).getInt(), 0);
    }

    // The scheme of the "Authorization" header is read in any case.
    void theBearerSchemeIsReadInAnyCase_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("Bearer") << QByteArray("Bearer");
        QTest::newRow("bearer") << QByteArray("bearer");
        QTest::newRow("BEARER") << QByteArray("BEARER");
        QTest::newRow("bEaReR") << QByteArray("bEaReR");
    }

    void theBearerSchemeIsReadInAnyCase()
    {
        QFETCH(QByteArray, scheme);
        const auto s = m_backend->createSession();
        // The same token is sent with each spelling; only the scheme differs between the rows.
        const Answer a =
            sendTo(*m_client, "GET", QStringLiteral("/secure/echo"), s.accessToken, std::nullopt, {}, scheme);
        QVERIFY2(a.status == 200, qPrintable(a.text));
        QCOMPARE(a.data().value("userId").toString(), s.userId);
        // The counterpart: with another scheme the same good token is refused, so the scheme is
        // really read and not skipped.
        const Answer other = sendTo(*m_client, "GET", QStringLiteral("/secure/echo"), s.accessToken, std::nullopt, {},
                                    QByteArray("Basic"));
        QCOMPARE(other.status, 401);
    }

    // Two renewals of one device racing each other (a request and the start met the same
    // expiry): the second is refused, and the tokens the first one got stay good.
    void aRenewalRacingTheFirstIsRefusedAlone()
    {
        // The race is played one request after the other: what counts is that one refresh token
        // arrives twice before its successor has been used.
        const auto s = m_backend->createSession();
        const Answer first =
            sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", s.refreshToken}});
        QCOMPARE(first.status, 200);
        const Answer racing =
            sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", s.refreshToken}});
        QCOMPARE(racing.status, 401);
        // The access token of the first renewal has to live on, or the device that won the race
        // would be signed out by its own second request.
        QCOMPARE(sendTo(*m_client, "GET", "/secure/echo", first.data().value("accessToken").toString()).status, 200);
        // The successor can be renewed as well, so the refusal did not end the whole family.
        const Answer next = sendTo(*m_client, "POST", "/auth/refresh", {},
                                   QJsonObject{{"refreshToken", first.data().value("refreshToken").toString()}});
        QCOMPARE(next.status, 200);
    }

    // A refresh token used a second time was copied: every token handed out from it ends.
    void aRefreshTokenUsedTwiceEndsItsFamily()
    {
        const auto s = m_backend->createSession();
        // A second sign-in that has nothing to do with the first, to show how far the ending
        // reaches.
        const auto other = m_backend->createSession();
        const Answer first =
            sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", s.refreshToken}});
        QCOMPARE(first.status, 200);
        const QString access = first.data().value("accessToken").toString();
        const QString refresh = first.data().value("refreshToken").toString();
        // This is the difference from the race above: the successor has already been used when the
        // first refresh token comes back.
        const Answer second = sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", refresh}});
        QCOMPARE(second.status, 200);
        const QString latestAccess = second.data().value("accessToken").toString();
        const QString latestRefresh = second.data().value("refreshToken").toString();
        // Checked before the reuse, so that the 401 further down can be put down to it.
        QCOMPARE(sendTo(*m_client, "GET", "/secure/echo", latestAccess).status, 200);

        // The first refresh token again: refused, and the family it started with it.
        const Answer reused =
            sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", s.refreshToken}});
        QCOMPARE(reused.status, 401);
        // The client gets the same code as for an unknown token.
        QCOMPARE(reused.code(), QStringLiteral("invalid_token"));
        // All three generations of access tokens end: that of the sign-in and those of both
        // renewals.
        for (const QString &token : {access, latestAccess, s.accessToken})
            QCOMPARE(sendTo(*m_client, "GET", "/secure/echo", token).status, 401);
        QCOMPARE(sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", latestRefresh}}).status,
                 401);
        // Another sign-in's tokens are not of that family.
        QCOMPARE(sendTo(*m_client, "GET", "/secure/echo", other.accessToken).status, 200);
        QCOMPARE(
            sendTo(*m_client, "POST", "/auth/refresh", {}, QJsonObject{{"refreshToken", other.refreshToken}}).status,
            200);
    }

    // A body larger than its route allows is refused from its head, before it is read: the
    // answer comes while the client has sent almost none of it, and others are served meanwhile.
    void aBodyOverItsBoundIsRefusedBeforeItIsRead()
    {
        // A plain socket, because the HTTP client would send as much as it declares.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server().port());
        QVERIFY(socket.waitForConnected(5000));
        // 100 MiB are announced and 64 KiB follow, one part in 1600. An answer at this point can
        // only rest on the declared length.
        const qint64 declared = 100LL * 1024 * 1024;
        socket.write("POST /api/v1/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: " +
                     QByteArray::number(declared) + "\r\n\r\n" + QByteArray(64 * 1024, ' '));
        QByteArray answer;
        // The condition adds what has arrived to `answer` each time it is tried, so a head that
        // comes in pieces is still found whole.
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n\r\n"), 10000);
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(200).constData());
        // The body may arrive after the head; the same buffer goes on filling.
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("PAYLOAD_TOO_LARGE"), 10000);
        // Others are served while that client goes on sending.
        socket.write(QByteArray(1024 * 1024, ' '));
        // Goes over the client's own connection while the refused one is still open and sending.
        QCOMPARE(sendTo(*m_client, "GET", "/health", {}).status, 200);
        // The handler of the route never ran. Hits are counted by the path without the "/api/v1"
        // that the socket had to write out.
        QCOMPARE(server().hits("/echo"), 0);

        // A body sent whole, over the bound of an ordinary route, gets the same answer.
        const Answer large =
            sendTo(*m_client, "POST", "/echo", {}, QJsonObject{{"text", QString(3 * 1024 * 1024, QLatin1Char('a'))}});
        // A text of 3 MiB is over the bound and the bodies of about 100 KiB below are under it, so
        // the bound for this route lies between the two.
        QCOMPARE(large.status, 413);
        QCOMPARE(server().hits("/echo"), 0);
        // Bodies within the bound pass, on a connection used again.
        for (int i = 0; i < 3; ++i) {
            const Answer small =
                sendTo(*m_client, "POST", "/echo", {}, QJsonObject{{"text", QString(100 * 1024, QLatin1Char('b'))}});
            QCOMPARE(small.status, 200);
            // The JSON around the text, {"text":""}, takes 11 bytes, so 102,400 letters arrive as
            // 102,411. The count shows that nothing of the body was lost.
            QCOMPARE(small.data().value("bodySize").toInteger(), 100 * 1024 + 11);
        }
    }

    // The backend's data file, and the journal files beside it, are readable by their owner only.
    void theDataFileIsTheOwnersOnly()
    {
        // A file in a folder of its own, because the test has to look at it and open it a second
        // time.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("data.sqlite"));
        {
            BackendServer backend(file);
            // In this mode SQLite keeps two more files beside the database. They exist while a
            // connection is open, so they are checked inside this block.
            backend.db().sql().exec("PRAGMA journal_mode = WAL");
            // A write, so that the journal has something to hold and both files are there.
            backend.db().createUser(QStringLiteral("U"), QStringLiteral("owner"));
            for (const QString &name : {file, file + "-wal", file + "-shm"}) {
                QVERIFY2(QFileInfo::exists(name), qPrintable(name));
                // Takes away the owner's right to read and write; any bit that is left belongs to
                // the group or to others, or is a right to execute.
                const int others = int(QFileInfo(name).permissions() &
                                       ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner));
                QVERIFY2(others == 0, qPrintable(name));
            }
        }
        // A file made readable by others before is taken back.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The first backend has closed the file by now, so what changes the permissions back is
        // the opening itself.
        BackendServer again(file);
        QCOMPARE(int(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
    }

    // ---- who sold ---------------------------------------------------------------------------

    // The seller a sale names is kept when the bearer is that member, or the store's owner
    // uploading for a member; otherwise the bearer sold.
    void theSellerIsTheMemberWhoSold_data()
    {
        // The words in the three columns are looked up in `ids` when the test runs.
        QTest::addColumn<QString>("bearer"); // "owner", "ama", "kofi", "stranger member"
        QTest::addColumn<QString>("named");  // "ama", "kofi", "owner", "outsider", "former", ""
        QTest::addColumn<QString>("seller");
        QTest::newRow("owner uploads Ama's sale") << "owner"
                                                  << "ama"
                                                  << "ama";
        // Someone who has left may still have sold before, so an owner's upload keeps that name.
        QTest::newRow("owner uploads a former member's sale") << "owner"
                                                              << "former"
                                                              << "former";
        // The outsider never belonged to the store, so the name is dropped and the sale counts as
        // the bearer's.
        QTest::newRow("owner names an outsider") << "owner"
                                                 << "outsider"
                                                 << "owner";
        QTest::newRow("Ama names herself") << "ama"
                                           << "ama"
                                           << "ama";
        // A salesperson cannot put a sale on a colleague's name, although both belong to the
        // store.
        QTest::newRow("Ama names Kofi") << "ama"
                                        << "kofi"
                                        << "ama";
        QTest::newRow("Ama names the owner") << "ama"
                                             << "owner"
                                             << "ama";
        QTest::newRow("Ama names no one") << "ama"
                                          << ""
                                          << "ama";
    }

    void theSellerIsTheMemberWhoSold()
    {
        QFETCH(QString, bearer);
        QFETCH(QString, named);
        QFETCH(QString, seller);
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650002000"), QStringLiteral("1234"));
        const QString store = owner.storeIds.first();
        const auto outsider = m_backend->createSession();
        // A user of another store is in the list as well: the id is real, just not one of this
        // store's.
        QHash<QString, QString> ids{{"owner", owner.userId}, {"outsider", outsider.userId}};
        ids.insert("ama", m_backend->seedSalesperson(store, "ama@shop.cm", "1111"));
        ids.insert("kofi", m_backend->seedSalesperson(store, "kofi@shop.cm", "1111"));
        ids.insert("former", m_backend->seedSalesperson(store, "former@shop.cm", "1111"));
        // Deactivated after having been added, so the store still knows this person as a former
        // member.
        BackendTeam::deactivate(server(), store, ids.value("former"));
        QJsonObject body{{"storeId", store},
                         {"localId", "sale-" + bearer + named},
                         {"items", QJsonArray{QJsonObject{{"itemName", "Tea"}, {"quantity", 1}, {"unitPrice", 500}}}}};
        // With no name the key is left out entirely, instead of being sent empty.
        if (!named.isEmpty())
            body.insert("salespersonId", ids.value(named));
        const Answer a =
            sendTo(*m_client, "POST", "/sales", server().db().issueTokens(ids.value(bearer)).accessToken, body);
        QVERIFY2(a.status == 201, qPrintable(a.text));
        // The expected seller is given by name too, so a row can be read without knowing any id.
        QCOMPARE(a.data().value("salespersonId").toString(), ids.value(seller));
    }

    // Two users on one device: a salesperson sells while offline and signs out, the owner signs
    // in on the same device; the sale goes up under the owner's session and stays the
    // salesperson's, on the server and in the team's figures.
    void aSaleKeepsItsSellerWhenAnotherUserUploadsIt()
    {
        // Brings a device's database and a backend of its own; m_backend plays no part in this
        // test.
        SyncEnv env;
        const QString ama =
            env.backend->seedSalesperson(env.storeId(), QStringLiteral("ama@shop.cm"), QStringLiteral("1111"));
        const QString saleId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Puts a sale into the device's queue. It is found again below under its id with "sync_"
        // in front.
        env.recordSale(saleId, {{QString(), 1}}, false);
        // The counter wrote the seller into the queued sale, as it does for whoever is signed in.
        const auto row = env.row(QStringLiteral("sync_") + saleId);
        QVERIFY(row);
        // Only the seller is added to the payload; everything else stays as the device wrote it.
        QJsonObject payload = QJsonDocument::fromJson(row->payload.toUtf8()).object();
        payload.insert(QStringLiteral("salespersonId"), ama);
        SyncQueueCompanion changed;
        // The row's own id is kept, so the change takes the place of the queued sale. With a new
        // id the sale would be queued twice, and the count of 1 below would fail.
        changed.id = row->id;
        changed.entityType = row->entityType;
        changed.operation = row->operation;
        changed.localId = row->localId;
        changed.payload = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        env.db->syncQueue().enqueueSync(changed);

        // Uploads under the session of the environment, which is the owner's and not the
        // salesperson's.
        env.drainAll();
        const auto sales = env.stored(QStringLiteral("sale"));
        // One upload, one record: the edited row did not lead to a second sale.
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().body.value(QStringLiteral("salespersonId")).toString(), ama);
        const auto figures = BackendTeam::salesFigures(env.server(), env.storeId());
        // The team's figures are worked out from the stored sales, so they have to follow the
        // seller and not the session that uploaded.
        QCOMPARE(figures.value(ama).count, qint64(1));
        // A user without sales may be missing from the figures; value() then gives a default
        // entry.
        QCOMPARE(figures.value(env.session.userId).count, qint64(0));
    }

    // ---- one store's records are its own -----------------------------------------------------

    // Another store used the same record id first: this store's change is applied all the same.
    void aStoresIdsAreItsOwn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("restock") << "restock";
        QTest::newRow("stock movement") << "movement";
        QTest::newRow("sale") << "sale";
    }

    void aStoresIdsAreItsOwn()
    {
        QFETCH(QString, kind);
        const auto first = m_backend->createSession();
        const auto second = m_backend->createSession();
        // Both stores get one product with a stock of 1. The products' ids differ, being made from
        // the first eight characters of the store's id; what the stores share is the id of the
        // change, "same-id".
        for (const auto &s : {first, second})
            seedCatalogProducts(server(), s.storeId,
                                {QJsonObject{{"id", "prod-" + s.storeId.left(8)},
                                             {"customName", "Tea"},
                                             {"quantity", 1},
                                             {"costPrice", 1},
                                             {"sellingPrice", 2}}});
        // Sends the change of this row for one store. Apart from the store and its product the two
        // requests are equal.
        auto change = [&](const BackendFixture::Session &s) {
            const QString product = "prod-" + s.storeId.left(8);
            if (kind == "restock")
                return sendTo(*m_client, "POST", "/stores/" + s.storeId + "/products/" + product + "/restock",
                              s.accessToken, QJsonObject{{"addQuantity", 50}, {"restockId", "same-id"}});
            if (kind == "movement")
                return sendTo(*m_client, "POST", "/stores/" + s.storeId + "/stock-movements", s.accessToken,
                              QJsonObject{{"movements", QJsonArray{QJsonObject{{"id", "same-id"},
                                                                               {"productId", product},
                                                                               {"delta", 50},
                                                                               {"reason", "restock"}}}}});
            return sendTo(*m_client, "POST", "/sales", s.accessToken,
                          QJsonObject{{"storeId", s.storeId},
                                      {"localId", "same-id"},
                                      {"items", QJsonArray{QJsonObject{{"storeProductId", product},
                                                                       {"itemName", "Tea"},
                                                                       {"quantity", 1},
                                                                       {"unitPrice", 2}}}}});
        };
        // Reads the stock as a device would, from the first page of the products. The store has
        // just one product, so the first entry is the right one.
        auto quantity = [&](const BackendFixture::Session &s) {
            const Answer a = sendTo(*m_client, "GET", "/stores/" + s.storeId + "/products", s.accessToken, std::nullopt,
                                    {{"page", 1}});
            return a.data().value("products").toArray().first().toObject().value("quantity").toInteger();
        };
        // The stock starts at 1: a sale of one leaves 0, a restock or movement of 50 makes 51.
        const qint64 expected = kind == "sale" ? 0 : 51;
        QVERIFY(change(first).status < 300);
        QCOMPARE(quantity(first), expected);
        // If ids were compared across stores, this would be taken for a repeat of the first
        // store's change and would leave the stock at 1.
        const Answer second_ = change(second);
        QVERIFY2(second_.status < 300, qPrintable(second_.text));
        // The movements route answers with success for a repeat too, so the number it applied has
        // to be looked at.
        if (kind == "movement")
            QCOMPARE(second_.data().value("applied").toInt(), 1);
        QCOMPARE(quantity(second), expected);
        // The second store's change must not have reached the first store's stock.
        QCOMPARE(quantity(first), expected);
    }

    // A file from when a change's key alone was unique keeps its changes, now keyed by store.
    void stockChangesOfAnOlderFileAreKeptPerStore()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("old.sqlite"));
        {
            // Writes the older table with plain SQL, since a BackendServer would make the present
            // one. Here the change's key alone is the primary key.
            SQLite::Database old(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            old.exec("CREATE TABLE sync_stock_changes (change_key TEXT PRIMARY KEY, store_id TEXT NOT NULL, "
                     "product_id TEXT NOT NULL, delta INTEGER NOT NULL, created_at INTEGER NOT NULL);"
                     "INSERT INTO sync_stock_changes VALUES ('restock:r-1', 'store-a', 'p-a', 50, 1000);");
        }
        BackendServer backend(file);
        registerAllRoutes(backend);
        BackendSync::SyncStore store(backend.db());
        // The row is found through its product, with its delta of 50 as it was written.
        const auto kept = store.stockChanges(QStringLiteral("p-a"), 10);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().delta, qint64(50));
        // The same key for the same store is still known after the change of the table, so it is
        // refused and the 50 is not followed by another 1.
        QVERIFY(!store.applyStockChange(QStringLiteral("restock:r-1"), QStringLiteral("store-a"), QStringLiteral("p-a"),
                                        1));
        // The same key for another store is a change of its own. Under the old primary key this
        // row could not have been added.
        QVERIFY(
            store.applyStockChange(QStringLiteral("restock:r-1"), QStringLiteral("store-b"), QStringLiteral("p-b"), 1));
    }

    // Another shop writing a passport for an IMEI this shop holds changes nothing of this
    // shop's passport; its stolen report reaches this shop as an added event.
    void aShopsPassportIsItsOwn()
    {
        // The holder has the device, the other shop writes about the same number, and the third
        // shop has no passport for it.
        const auto holder = m_backend->createSession();
        const auto other = m_backend->createSession();
        const auto third = m_backend->createSession();
        const QString imei = QStringLiteral("356938035643809");
        const QJsonArray history{QJsonObject{{"type", "intake"}, {"at", 1767225600000LL}, {"storeId", holder.storeId}}};
        // One URL for each shop and the same number in all of them; just the status is needed from
        // the answer.
        auto put = [&](const BackendFixture::Session &s, const QJsonObject &body) {
            return sendTo(*m_client, "PUT", "/stores/" + s.storeId + "/passports/" + imei, s.accessToken, body).status;
        };
        auto pulled = [&](const BackendFixture::Session &s) {
            const Answer a = sendTo(*m_client, "GET", "/stores/" + s.storeId + "/passports", s.accessToken,
                                    std::nullopt, {{"page", 1}});
            return a.data().value("passports").toArray();
        };
        QCOMPARE(put(holder, {{"imei", imei},
                              {"model", "Galaxy A15"},
                              {"status", "in_stock"},
                              {"ownerName", "Shop stock"},
                              {"history", history}}),
                 200);
        // The other shop sends another model, "stolen" and an empty history. None of this may
        // replace what the holder wrote.
        QCOMPARE(put(other, {{"imei", imei}, {"model", "Fake"}, {"status", "stolen"}, {"history", QJsonArray()}}), 200);

        const QJsonArray mine = pulled(holder);
        // Two records exist for the number by now, but the holder gets one passport and not both.
        QCOMPARE(mine.size(), 1);
        const QJsonObject own = mine.first().toObject();
        QCOMPARE(own.value("storeId").toString(), holder.storeId);
        QCOMPARE(own.value("model").toString(), QStringLiteral("Galaxy A15"));
        // The report does not change the status of the holder's passport; it shows in the history.
        QCOMPARE(own.value("status").toString(), QStringLiteral("in_stock"));
        QCOMPARE(own.value("ownerName").toString(), QStringLiteral("Shop stock"));
        const QJsonArray events = own.value("history").toArray();
        // The holder's own intake comes first, followed by the report of the other shop.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).toObject(), history.first().toObject());
        QCOMPARE(events.at(1).toObject().value("type").toString(), QStringLiteral("stolen"));
        // The added event names the shop that reported, so the holder can tell it from an event of
        // its own.
        QCOMPARE(events.at(1).toObject().value("storeId").toString(), other.storeId);
        // The writer reads its own record; a third shop the latest one, without its owner.
        QCOMPARE(pulled(other).first().toObject().value("model").toString(), QStringLiteral("Fake"));
        // Without a record of its own the third shop gets the one written last, which is the other
        // shop's.
        const QJsonObject seen = pulled(third).first().toObject();
        QCOMPARE(seen.value("storeId").toString(), other.storeId);
        QVERIFY(!seen.contains("ownerName"));
        // The holder's own record, as stored, is untouched.
        QCOMPARE(put(holder, {{"imei", imei}, {"model", "Galaxy A15"}, {"status", "sold"}, {"history", history}}), 200);
        // After the report the holder can still change its own passport and reads back its own new
        // status.
        QCOMPARE(pulled(holder).first().toObject().value("status").toString(), QStringLiteral("sold"));
    }

    // ---- what no shop can mean ---------------------------------------------------------------

    void recordsNoShopCanMeanAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // "{s}" the store, "{p}" a product, "{c}" a customer
        QTest::addColumn<QByteArray>("body");
        // The way to the refused value within the body, with the index of the line:
        // "items[0].unitPrice".
        QTest::addColumn<QString>("field");
        // 2 x 500 makes a total of 1000, which the discounts and grand totals of the rows below
        // are measured against.
        const QByteArray line = R"({"storeProductId":"{p}","itemName":"Tea","quantity":2,"unitPrice":500})";
        // Puts a sale together as text. `extra` has to begin with its comma, and the usual line is
        // used when no other is given.
        auto sale = [&line](const QByteArray &extra, const QByteArray &items = {}) {
            return R"({"storeId":"{s}","localId":"s-1","items":[)" + (items.isEmpty() ? line : items) + "]" + extra +
                   "}";
        };
        // 307,200 letters: far too long for a name, yet short enough for the body to pass its
        // bound. So the answer is a 400 that names the field and not a 413.
        const QString longText(300 * 1024, QLatin1Char('x'));
        // One more than the total of 1000.
        QTest::newRow("discount over the total")
            << QByteArray("POST") << "/sales" << sale(R"(,"discountAmount":1001)") << "discountAmount";
        QTest::newRow("negative grand total")
            << QByteArray("POST") << "/sales" << sale(R"(,"grandTotal":-500000000000000)") << "grandTotal";
        // 1000 less a discount of 100 is 900, so a grand total of 1000 contradicts the rest of the
        // sale.
        QTest::newRow("grand total that does not add up")
            << QByteArray("POST") << "/sales" << sale(R"(,"discountAmount":100,"grandTotal":1000)") << "grandTotal";
        QTest::newRow("line total of 10^300")
            << QByteArray("POST") << "/sales"
            << sale({}, R"({"storeProductId":"{p}","itemName":"Tea","quantity":1,"unitPrice":500,"totalPrice":1e300})")
            << "items[0].totalPrice";
        // Each number stays below 10^9, but their product is 999,999,998,000,000,001, so a bound
        // on the single numbers would not be enough.
        QTest::newRow("quantity times price overflowing")
            << QByteArray("POST") << "/sales"
            << sale({}, R"({"itemName":"Gold","quantity":999999999,"unitPrice":999999999})") << "items[0].unitPrice";
        QTest::newRow("price beyond what a device holds")
            << QByteArray("POST") << "/sales" << sale({}, R"({"itemName":"Gold","quantity":1,"unitPrice":1e15})")
            << "items[0].unitPrice";
        QTest::newRow("sale in the year 9,999,999")
            << QByteArray("POST") << "/sales" << sale(",\"recordedAt\":\"9999999-01-01T00:00:00Z\"") << "recordedAt";
        // A date in perfect form, refused for what it says: a clock that was never set gives this
        // day.
        QTest::newRow("sale dated 1970") << QByteArray("POST") << "/sales"
                                         << sale(",\"recordedAt\":\"1970-01-01T00:00:00Z\"") << "recordedAt";
        QTest::newRow("discount type as a number")
            << QByteArray("POST") << "/sales" << sale(R"(,"discountType":5)") << "discountType";
        QTest::newRow("customer name of 300 KB")
            << QByteArray("POST") << "/sales" << sale(",\"customerName\":\"" + longText.toUtf8() + "\"")
            << "customerName";
        QTest::newRow("product name of 300 KB")
            << QByteArray("POST") << "/stores/{s}/products"
            << "{\"customName\":\"" + longText.toUtf8() + "\",\"costPrice\":1,\"sellingPrice\":2,\"quantity\":1}"
            << "customName";
        // 201 letters, one more than are allowed, in a body that is otherwise small.
        QTest::newRow("product name over 200 characters")
            << QByteArray("POST") << "/stores/{s}/products"
            << "{\"customName\":\"" + QByteArray(201, 'n') + "\",\"costPrice\":1,\"sellingPrice\":2,\"quantity\":1}"
            << "customName";
        QTest::newRow("selling price of 10^12") << QByteArray("POST") << "/stores/{s}/products"
                                                << QByteArray(R"({"customName":"Tea","costPrice":1,)"
                                                              "\"sellingPrice\":1000000000000,\"quantity\":1}")
                                                << "sellingPrice";
        QTest::newRow("customer's note of 300 KB") << QByteArray("PATCH") << "/stores/{s}/customers/{c}"
                                                   << "{\"notes\":\"" + longText.toUtf8() + "\"}"
                                                   << "notes";
        QTest::newRow("customer's name as a number")
            << QByteArray("PATCH") << "/stores/{s}/customers/{c}" << QByteArray(R"({"name":12345})") << "name";
        // Wraps the 1 in a thousand objects, one inside the other. Each adds six characters, so
        // the body stays near 6 KB and only its depth is out of bounds.
        QString nested = QStringLiteral("1");
        for (int i = 0; i < 1000; ++i)
            nested = QStringLiteral("{\"a\":") + nested + QLatin1Char('}');
        QTest::newRow("attributes nesting 1,000 deep")
            << QByteArray("PUT") << "/stores/{s}/products/{p}/product-attributes"
            << R"({"categoryId":"tpl","attributes":)" + nested.toUtf8() + "}"
            << "attributes";
        // 40,000 blocks of 27 bytes make 1,080,000 bytes. The last block is added by hand, because
        // a comma must not stand before the closing bracket.
        QTest::newRow("receipt layout of 1 MB")
            << QByteArray("PATCH") << "/stores/{s}"
            << R"({"receiptTemplate":{"blocks":[)" + QByteArray(R"({"type":"text","text":"x"},)").repeated(40000) +
                   R"({"type":"text"}]}})"
            << "receiptTemplate";
        QTest::newRow("expense of 10^13")
            << QByteArray("POST") << "/expenses" << QByteArray(R"({"storeId":"{s}","category":"rent","amount":1e13})")
            << "amount";
        QTest::newRow("expense dated in 3026") << QByteArray("POST") << "/expenses"
                                               << QByteArray(R"({"storeId":"{s}","category":"rent","amount":5,)"
                                                             "\"expenseDate\":\"3026-01-01T00:00:00.000\"}")
                                               << "expenseDate";
        // The line and the subtotal agree on 500 and no tax or other charge is named, so 900
        // cannot be right.
        QTest::newRow("invoice total that does not add up")
            << QByteArray("POST") << "/stores/{s}/invoices"
            << QByteArray(R"({"id":"i-1","number":"INV-1","subtotal":500,"grandTotal":900,)"
                          "\"issuedAt\":\"2026-03-07T10:00:00.000\",\"items\":[{\"itemName\":\"Tea\",\"quantity\":1,"
                          "\"unitPrice\":500,\"totalPrice\":500}]}")
            << "grandTotal";
        QTest::newRow("stock movement of a trillion")
            << QByteArray("POST") << "/stores/{s}/stock-movements"
            << QByteArray(R"({"movements":[{"id":"m-1","productId":"{p}","delta":1000000000000,"reason":"restock"}]})")
            << "movements[0].delta";
        // An empty list is refused under the name of the list itself, without an index.
        QTest::newRow("sale with no line") << QByteArray("POST") << "/sales"
                                           << QByteArray(R"({"storeId":"{s}","localId":"s-1","items":[]})") << "items";
        // {o} is a product that exists, but in another store's catalogue.
        QTest::newRow("line naming another store's product")
            << QByteArray("POST") << "/sales"
            << sale({}, R"({"productId":"{o}","itemName":"Tea","quantity":1,"unitPrice":500})") << "items[0].productId";
        // The line is for a service and names a product as well; the product is checked all the
        // same.
        QTest::newRow("service line naming another store's product")
            << QByteArray("POST") << "/sales"
            << sale({}, R"({"storeServiceId":"svc-1","storeProductId":"{o}","itemName":"Tea","quantity":1,)"
                        R"("unitPrice":500})")
            << "items[0].storeProductId";
        // The movement names a sale, but the store has none with that id. The owner sends it here,
        // so this is a matter of the record and not of a right.
        QTest::newRow("sale movement with no sale behind it")
            << QByteArray("POST") << "/stores/{s}/stock-movements"
            << QByteArray(R"({"movements":[{"id":"m-1","productId":"{p}","delta":-999999,"reason":"sale",)"
                          R"("refId":"no-such-sale"}]})")
            << "movements[0].refId";
        QTest::newRow("sale movement naming no sale")
            << QByteArray("POST") << "/stores/{s}/stock-movements"
            << QByteArray(R"({"movements":[{"id":"m-1","productId":"{p}","delta":-999999,"reason":"sale"}]})")
            << "movements[0].refId";
        // The sale "sold-1" exists, but its one line is for prod-1. The refusal therefore names
        // the product and not the sale.
        QTest::newRow("sale movement of a product its sale did not sell")
            << QByteArray("POST") << "/stores/{s}/stock-movements"
            << QByteArray(R"({"movements":[{"id":"m-1","productId":"prod-2","delta":-5,"reason":"sale",)"
                          R"("refId":"sold-1"}]})")
            << "movements[0].productId";
    }

    void recordsNoShopCanMeanAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, field);
        const auto s = m_backend->createSession();
        // Two products, because one row needs a product of this store that the sale below did not
        // sell.
        seedCatalogProducts(
            server(), s.storeId,
            {QJsonObject{
                 {"id", "prod-1"}, {"customName", "Tea"}, {"quantity", 10}, {"costPrice", 300}, {"sellingPrice", 500}},
             QJsonObject{{"id", "prod-2"},
                         {"customName", "Soap"},
                         {"quantity", 10},
                         {"costPrice", 100},
                         {"sellingPrice", 200}}});
        const auto other = m_backend->createSession();
        // The product of the other store that the rows name as {o}.
        seedCatalogProducts(server(), other.storeId,
                            {QJsonObject{{"id", "prod-other"},
                                         {"customName", "Rice"},
                                         {"quantity", 10},
                                         {"costPrice", 300},
                                         {"sellingPrice", 500}}});
        // For the rows that change a customer.
        const QString customer = must(sendTo(*m_client, "POST", "/stores/" + s.storeId + "/customers", s.accessToken,
                                             QJsonObject{{"name", "Kofi"}, {"localId", "c-1"}}),
                                      {"data", "id"});
        // A sale of one Tea, uploaded under the device's id "sold-1".
        must(sendTo(*m_client, "POST", "/sales", s.accessToken,
                    QJsonObject{{"storeId", s.storeId},
                                {"localId", "sold-1"},
                                {"items", QJsonArray{QJsonObject{{"storeProductId", "prod-1"},
                                                                 {"itemName", "Tea"},
                                                                 {"quantity", 1},
                                                                 {"unitPrice", 500}}}}}),
             {"data", "id"});
        // Works on its own copy of the text. The ids that are fixed are written here directly; the
        // store's and the customer's come from this run.
        auto fill = [&](QString text) {
            return text.replace("{s}", s.storeId)
                .replace("{p}", "prod-1")
                .replace("{c}", customer)
                .replace("{o}", "prod-other");
        };
        // The records, what they hold and the stock.
        const auto stored = [&] {
            // Three sums over the records of both stores: how many there are, how long their
            // bodies are and how much stock they hold. A record that was changed in place leaves
            // the count alone but will mostly show in the other two. COALESCE makes an empty table
            // count as 0.
            SQLite::Statement st(server().db().sql(), "SELECT COUNT(*), COALESCE(SUM(LENGTH(body)), 0), "
                                                      "COALESCE(SUM(quantity), 0) FROM sync_records");
            st.executeStep();
            return std::tuple<qint64, qint64, qint64>(st.getColumn(0).getInt64(), st.getColumn(1).getInt64(),
                                                      st.getColumn(2).getInt64());
        };
        // Taken after the set-up, so that any difference later comes from the request under test.
        const auto before = stored();
        ApiRequestOptions o;
        o.method = method;
        o.path = fill(path);
        // Sent as text and not as a JSON value, so that numbers such as 1e300 and the deep nesting
        // reach the server as they are written.
        o.jsonText = fill(QString::fromUtf8(body)).toUtf8();
        o.headers.insert("Authorization", "Bearer " + s.accessToken.toUtf8());
        // Keeps status 0 if no answer comes, which the next comparison reports.
        Answer a;
        try {
            const ApiResponse r = awaitTask(m_client->fetch(o));
            a = {r.statusCode, r.data, {}};
        } catch (const ApiRequestError &e) {
            if (e.response())
                a = {e.response()->statusCode, e.response()->data, {}};
        }
        // Neither 403 nor 413: the sender is the store's owner and the body is within its size, so
        // the content alone is at fault.
        QCOMPARE(a.status, 400);
        QCOMPARE(a.code(), QStringLiteral("VALIDATION_ERROR"));
        // The client marks the field by this name, so it has to be exact, index included.
        QCOMPARE(a.field(), field);
        QVERIFY(!a.message().isEmpty());
        QCOMPARE(stored(), before);
    }

    // A salesperson's "sale" movement stands for a sale of the store that sold its product:
    // without one it is refused and the stock stays; after its sale it is kept for the history
    // and the stock is taken once, by the sale.
    void aSaleMovementStandsForItsSale()
    {
        const auto owner = m_backend->createSession();
        seedCatalogProducts(
            server(), owner.storeId,
            {QJsonObject{
                {"id", "prod-1"}, {"customName", "Tea"}, {"quantity", 10}, {"costPrice", 300}, {"sellingPrice", 500}}});
        // A salesperson without any permission: a movement for a sale asks for none, as the row
        // "movement of a sale" says.
        const QString sam = m_backend->seedSalesperson(owner.storeId, QStringLiteral("sam@shop.cm"), "2468");
        const QString token = server().db().issueTokens(sam).accessToken;
        const QString movements = "/stores/" + owner.storeId + "/stock-movements";
        // Always read with the owner's token and from the products themselves, not from the answer
        // to the movement.
        auto stock = [&] {
            const Answer a = sendTo(*m_client, "GET", "/stores/" + owner.storeId + "/products", owner.accessToken,
                                    std::nullopt, {{"page", 1}});
            return a.data().value("products").toArray().first().toObject().value("quantity").toInteger();
        };
        // The movements in this test differ in their id, their amount and the sale they name; the
        // product and the reason stay the same.
        auto movement = [](const QString &id, qint64 delta, const QString &refId) {
            return QJsonObject{
                {"movements",
                 QJsonArray{QJsonObject{
                     {"id", id}, {"productId", "prod-1"}, {"delta", delta}, {"reason", "sale"}, {"refId", refId}}}}};
        };

        // No sale "t-1" has been uploaded yet. The amount is large so that a movement let through
        // by mistake could not be missed in the stock of 10.
        const Answer alone = sendTo(*m_client, "POST", movements, token, movement("m-1", -999999, "t-1"));
        QCOMPARE(alone.status, 400);
        QCOMPARE(alone.field(), QStringLiteral("movements[0].refId"));
        QCOMPARE(stock(), qint64(10));

        // The device uploads the sale, then its movement.
        must(sendTo(*m_client, "POST", "/sales", token,
                    QJsonObject{{"storeId", owner.storeId},
                                {"localId", "t-1"},
                                {"items", QJsonArray{QJsonObject{{"storeProductId", "prod-1"},
                                                                 {"itemName", "Tea"},
                                                                 {"quantity", 2},
                                                                 {"unitPrice", 500}}}}}),
             {"data", "id"});
        // The sale itself takes the stock: 10 - 2 = 8.
        QCOMPARE(stock(), qint64(8));
        const Answer after = sendTo(*m_client, "POST", movements, token, movement("m-1", -2, "t-1"));
        QCOMPARE(after.status, 200);
        // Received but not applied: the movement is kept, while its 2 pieces were already taken by
        // the sale. Applying it as well would leave 6.
        QCOMPARE(after.data().value("received").toInt(), 1);
        QCOMPARE(after.data().value("applied").toInt(), 0);
        QCOMPARE(stock(), qint64(8));
        // Another movement naming the same sale takes nothing more.
        QCOMPARE(sendTo(*m_client, "POST", movements, token, movement("m-2", -999999, "t-1")).status, 200);
        // The id "m-2" is new, so this is no repeat. It is the sale behind it that has already
        // taken its stock.
        QCOMPARE(stock(), qint64(8));
    }

    // A store change with one field refused changes nothing.
    void aRefusedStoreChangeChangesNothing()
    {
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650003000"), QStringLiteral("1234"));
        const QString store = owner.storeIds.first();
        const QString token = server().db().issueTokens(owner.userId).accessToken;
        // A change that succeeds first, so that there is a known address to fall back on.
        QCOMPARE(sendTo(*m_client, "PATCH", "/stores/" + store, token, QJsonObject{{"address", "Rue 1"}}).status, 200);
        // The address is good and the currency is not. If the fields were written one by one, "Rue
        // 2" would already be stored when the currency is refused.
        const Answer refused = sendTo(*m_client, "PATCH", "/stores/" + store, token,
                                      QJsonObject{{"address", "Rue 2"}, {"currency", "euros"}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.field(), QStringLiteral("currency"));
        // The data is a list here, so it is read from the body instead of through data().
        const QJsonArray stores =
            sendTo(*m_client, "GET", "/stores/mine", token).body.toObject().value("data").toArray();
        QCOMPARE(stores.first().toObject().value("address").toString(), QStringLiteral("Rue 1"));
        QCOMPARE(stores.first().toObject().value("currency").toString(), QStringLiteral("XAF"));
    }

    // A salesperson gives a discount, sells under the minimum price or gives a product away only
    // with the right to; the owner always may.
    void discountsNeedTheirRights_data()
    {
        // The prices are for one piece and every row sells two. The expected status is the
        // salesperson's; the owner gets 201 in every row.
        QTest::addColumn<QJsonObject>("permissions");
        QTest::addColumn<qint64>("unitPrice");
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<qint64>("belowMin");
        QTest::addColumn<int>("status");
        const QJsonObject none;
        const QJsonObject discount{{"can_discount", true}};
        const QJsonObject both{{"can_discount", true}, {"can_discount_below_min", true}};
        QTest::newRow("plain sale") << none << qint64(500) << qint64(0) << qint64(0) << 201;
        QTest::newRow("discount without the right") << none << qint64(500) << qint64(100) << qint64(0) << 403;
        // 1000 less 100 is 900, still above the minimum of 2 x 400 = 800, so the one right is
        // enough.
        QTest::newRow("discount with the right") << discount << qint64(500) << qint64(100) << qint64(0) << 201;
        QTest::newRow("whole sale discounted without the right")
            << none << qint64(500) << qint64(1000) << qint64(0) << 403;
        // A price of 0 with no discount named asks for the same right, or giving goods away would
        // be a way round it.
        QTest::newRow("given away without the right") << none << qint64(0) << qint64(0) << qint64(0) << 403;
        QTest::newRow("given away with the right") << discount << qint64(0) << qint64(0) << qint64(0) << 201;
        // 1000 less 300 is 700, which is under the minimum of 800 for two pieces, so the right to
        // discount is not enough.
        QTest::newRow("under the minimum with the discount right only")
            << discount << qint64(500) << qint64(300) << qint64(200) << 403;
        QTest::newRow("under the minimum with both rights") << both << qint64(500) << qint64(300) << qint64(200) << 201;
    }

    void discountsNeedTheirRights()
    {
        QFETCH(QJsonObject, permissions);
        QFETCH(qint64, unitPrice);
        QFETCH(qint64, discount);
        QFETCH(qint64, belowMin);
        QFETCH(int, status);
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650004000"), QStringLiteral("1234"));
        const QString store = owner.storeIds.first();
        // The usual price is 500 and the minimum 400; the rows are measured against these.
        seedCatalogProducts(server(), store,
                            {QJsonObject{{"id", "prod-1"},
                                         {"customName", "Tea"},
                                         {"quantity", 10},
                                         {"costPrice", 300},
                                         {"sellingPrice", 500},
                                         {"minPrice", 400}}});
        const QString seller = m_backend->seedSalesperson(store, "ama@shop.cm", "1111", permissions);
        // The same sale for both senders, with an id of its own each, so that the owner's is not
        // taken for a repeat of the salesperson's.
        auto body = [&](const QString &localId) {
            return QJsonObject{
                {"storeId", store},
                {"localId", localId},
                {"items",
                 QJsonArray{QJsonObject{
                     {"storeProductId", "prod-1"}, {"itemName", "Tea"}, {"quantity", 2}, {"unitPrice", unitPrice}}}},
                {"discountAmount", discount},
                {"belowMinAmount", belowMin}};
        };
        const Answer a =
            sendTo(*m_client, "POST", "/sales", server().db().issueTokens(seller).accessToken, body("by-seller"));
        QVERIFY2(a.status == status, qPrintable(a.text));
        if (status == 403)
            QCOMPARE(a.code(), QStringLiteral("FORBIDDEN"));
        // Sent in every row, also after a refusal: it shows that the sale itself was in order and
        // that just the right was missing.
        const Answer byOwner =
            sendTo(*m_client, "POST", "/sales", server().db().issueTokens(owner.userId).accessToken, body("by-owner"));
        QVERIFY2(byOwner.status == 201, qPrintable(byOwner.text));
    }

    // A salesperson who may invoice settles an invoice with the discount it was issued with,
    // without the right to discount; a discount the invoice does not give still needs it.
    void aDiscountedInvoiceIsSettledAsIssued()
    {
        const auto owner = m_backend->seedOwner(QStringLiteral("+237650005000"), QStringLiteral("1234"));
        const QString store = owner.storeIds.first();
        const QString ownerToken = server().db().issueTokens(owner.userId).accessToken;
        // 2 x 500 = 1000, less the discount of 200, gives the grand total of 800 on the invoice.
        const QJsonArray lines{
            QJsonObject{{"id", "l1"}, {"itemName", "Tea"}, {"quantity", 2}, {"unitPrice", 500}, {"totalPrice", 1000}}};
        QCOMPARE(sendTo(*m_client, "POST", "/stores/" + store + "/invoices", ownerToken,
                        QJsonObject{{"id", "inv-1"},
                                    {"number", "INV-2026-0001"},
                                    {"subtotal", 1000},
                                    {"discountAmount", 200},
                                    {"grandTotal", 800},
                                    {"issuedAt", "2026-03-07T10:00:00.000"},
                                    {"items", lines}})
                     .status,
                 201);
        // May invoice and nothing else; the right to discount is missing on purpose.
        const QString clerk = m_backend->seedSalesperson(store, "clerk@shop.cm", "1111", {{"can_invoice", true}});
        const QString token = server().db().issueTokens(clerk).accessToken;
        // The sale is tied to the invoice by the number in its payment note; no other field names
        // the invoice.
        auto settle = [&](const QString &localId, const QString &number, qint64 discount) {
            return sendTo(*m_client, "POST", "/sales", token,
                          QJsonObject{{"storeId", store},
                                      {"localId", localId},
                                      {"items", QJsonArray{QJsonObject{
                                                    {"itemName", "Tea"}, {"quantity", 2}, {"unitPrice", 500}}}},
                                      {"discountAmount", discount},
                                      {"paymentMethod", "cash"},
                                      {"paymentNote", number}});
        };
        // The number exists and the discount is the one on the invoice, so it was already granted
        // when the invoice was issued.
        QCOMPARE(settle("s-1", "INV-2026-0001", 200).status, 201);
        // 300 is 100 more than the invoice gives, so the clerk would be granting a discount.
        QCOMPARE(settle("s-2", "INV-2026-0001", 300).status, 403);
        // The amount is right, but the store has no invoice with this number to justify it.
        QCOMPARE(settle("s-3", "INV-2026-0002", 200).status, 403);
    }

    void refreshRotatesTheRefreshToken()
    {
        const auto s = m_backend->createSession();
        const ApiResponse r = awaitTask(m_client->post("/auth/refresh", QJsonObject{{"refreshToken", s.refreshToken}}));
        const QJsonObject data = r.payload().toObject();
        const QString access = data.value("accessToken").toString();
        // A renewal gives a new access token, not the old one with a later end.
        QVERIFY(!access.isEmpty() && access != s.accessToken);
        QVERIFY(!data.value("refreshToken").toString().isEmpty());
        // The new token is used once, to show that it was stored and not just returned.
        QCOMPARE(awaitTask(m_client->fetch(withBearer("/secure/echo", access))).statusCode, 200);

        // The old refresh token was used up by the renewal above.
        const ApiRequestError reused =
            failureOf(m_client->post("/auth/refresh", QJsonObject{{"refreshToken", s.refreshToken}}));
        QCOMPARE(reused.statusCode().value_or(0), 401);
        QCOMPARE(errorCode(reused), QStringLiteral("invalid_token"));
        // A request without a token is badly formed and gives 400; 401 is for a token that is not
        // accepted.
        const ApiRequestError missing = failureOf(m_client->post("/auth/refresh", QJsonObject{}));
        QCOMPARE(missing.statusCode().value_or(0), 400);
        // Not a JSON object at all, and still answered with 400 like any bad request.
        const ApiRequestError garbled = failureOf(m_client->post("/auth/refresh", QJsonValue(QStringLiteral("{"))));
        QCOMPARE(garbled.statusCode().value_or(0), 400);
    }

    void tokensAreStoredAsDigestsOnly()
    {
        const auto s = m_backend->createSession();
        // Reads the column of both tables in one go; the order of the rows does not matter to the
        // checks.
        SQLite::Statement st(server().db().sql(),
                             "SELECT token_hash FROM access_tokens UNION ALL SELECT token_hash FROM refresh_tokens");
        int rows = 0;
        while (st.executeStep()) {
            const QString stored = QString::fromStdString(st.getColumn(0).getString());
            // Neither table may hold a token in the form in which the client got it.
            QVERIFY(stored != s.accessToken && stored != s.refreshToken);
            // The digests all have the same length, whatever token they were made from.
            QCOMPARE(stored.size(), 64);
            ++rows;
        }
        // One access and one refresh token from the one session. The count also shows that the
        // loop did run.
        QCOMPARE(rows, 2);
    }

    void unknownRoutesAndMethods()
    {
        QCOMPARE(errorCode(failureOf(m_client->get("/no/such/route"))), QStringLiteral("NOT_FOUND"));
        // The path is known but not for this method, which is told apart from an unknown path:
        // 405, not 404.
        QCOMPARE(failureOf(m_client->post("/health")).statusCode().value_or(0), 405);
        // A full address, so that the client does not put its base address in front: this asks for
        // a path outside "/api/v1".
        QCOMPARE(failureOf(m_client->get(QStringLiteral("http://127.0.0.1:%1/other").arg(server().port())))
                     .statusCode()
                     .value_or(0),
                 404);
    }

    void faultsApplyAsManyTimesAsAsked()
    {
        // The last argument is how many requests the fault is for; the third one gets the usual
        // answer again.
        m_backend->failWith("/health", 503, R"({"error":{"code":"MAINTENANCE_MODE"}})", "application/json", 2);
        QCOMPARE(failureOf(m_client->get("/health")).statusCode().value_or(0), 503);
        QCOMPARE(failureOf(m_client->get("/health")).statusCode().value_or(0), 503);
        QCOMPARE(awaitTask(m_client->get("/health")).statusCode, 200);
        // Requests that met the fault are counted as hits too: 2 and 1 make 3.
        QCOMPARE(server().hits("/health"), 3);

        BackendFault onPostOnly;
        onPostOnly.status = 500;
        // Bound to one method: the GET on the same path goes on as usual.
        server().setFault("/echo", onPostOnly, "POST");
        QCOMPARE(awaitTask(m_client->get("/echo")).statusCode, 200);
        QCOMPARE(failureOf(m_client->post("/echo")).statusCode().value_or(0), 500);
        // This fault was set without a number of requests, so it is taken away by hand.
        server().clearFaults();
        QCOMPARE(awaitTask(m_client->post("/echo")).statusCode, 200);
    }

    void delayedFaultStillChecksAccess()
    {
        // A fault that just delays must not replace the route's own checks: without a token the
        // answer is still 401.
        m_backend->delay("/secure/echo", 100);
        QCOMPARE(failureOf(m_client->get("/secure/echo")).statusCode().value_or(0), 401);
    }

    void dataSurvivesARestart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("b.sqlite"));
        BackendDatabase::TokenPair tokens;
        {
            // Closed at the end of this block, so the second backend opens what is in the file and
            // shares nothing with the first in memory.
            BackendServer first(file);
            const QString user = first.db().createUser(QStringLiteral("U"), QStringLiteral("owner"));
            tokens = first.db().issueTokens(user);
        }
        BackendServer second(file);
        registerAllRoutes(second);
        // Port 0 lets the system choose a free one; the address is read from the backend
        // afterwards.
        QVERIFY(second.listen(0));
        HttpClientOptions o;
        o.baseUrl = second.baseUrl();
        HttpClient client(o);
        // The token was issued by the first backend and is accepted by the second, so users and
        // tokens both came from the file.
        QCOMPARE(awaitTask(client.fetch(withBearer("/secure/echo", tokens.accessToken))).statusCode, 200);
    }

    void commandLinePicksAFreePortAndPrintsIt()
    {
        // Looked for beside the folder of this test program. Where it was not built the test is
        // skipped, not failed.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend/kivo-backend");
        if (!QFileInfo::exists(program))
            QSKIP("kivo-backend is not built beside the tests");
        QTemporaryDir dir;
        QProcess backend;
        // With port 0 nobody knows the port beforehand, so the line that the program prints is the
        // one way to reach it.
        backend.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                                dir.filePath(QStringLiteral("cli.sqlite"))});
        QVERIFY(backend.waitForStarted(5000));
        // Waits for a whole line, so that a port number cut in half is never read.
        QTRY_VERIFY_WITH_TIMEOUT(backend.canReadLine(), 10000);
        const QString line = QString::fromUtf8(backend.readLine()).trimmed();
        // The pattern covers the line from its beginning to its end, since another program may
        // rely on its form; the part in brackets is the port.
        const auto match =
            QRegularExpression(QStringLiteral("^kivo-backend listening on 127\\.0\\.0\\.1:(\\d+)$")).match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        HttpClientOptions o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(match.captured(1));
        HttpClient client(o);
        // The printed port is really served, and under the usual path.
        QCOMPARE(awaitTask(client.get("/health")).statusCode, 200);
        backend.terminate();
        // The program has to end by itself when asked to, within five seconds.
        QVERIFY(backend.waitForFinished(5000));
        // The data went into the file named on the command line.
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("cli.sqlite"))));
    }

    void commandLineRefusesABadPort()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend/kivo-backend");
        if (!QFileInfo::exists(program))
            QSKIP("kivo-backend is not built beside the tests");
        QTemporaryDir dir;
        QProcess backend;
        // Ports end at 65535, so 70000 cannot be listened on.
        backend.start(program, {QStringLiteral("--port"), QStringLiteral("70000"), QStringLiteral("--data"),
                                dir.filePath(QStringLiteral("x.sqlite"))});
        // Nobody stops the program here: it has to give up by itself instead of falling back to
        // another port.
        QVERIFY(backend.waitForFinished(10000));
        // An exit code of its own for bad arguments, apart from 0 for success.
        QCOMPARE(backend.exitCode(), 2);
    }

    void occupiedPortIsReported()
    {
        QTcpServer taken;
        // Takes a free port and holds it until the end of the test, so that it is certainly in use
        // when the backend asks for it.
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir dir;
        BackendServer second(dir.filePath(QStringLiteral("c.sqlite")));
        // listen() returns the port it got, and 0 when it could not have it; there is no exception
        // to catch.
        QCOMPARE(second.listen(taken.serverPort()), quint16(0));
    }
};

KIVO_TEST_MAIN(TestBackend)
#include "tst_backend.moc"
