/*
 * Exercises HttpClient end to end with real requests: replies, error kinds, time-outs, path ids,
 * form uploads and interceptors. Qt Test calls init() before a test function or data row and
 * cleanup() after it, so tests share no backend state, hit counts or client options. Most tests
 * first tell the backend fixture how to answer a path, then start a request and run it to its end
 * with awaitTask(). Expected errors go through failureOf(), which turns the thrown ApiRequestError
 * into a value to inspect. The /echo route returns what the server received, so what was sent is
 * checked from the receiving side.
 */
#include "core/network/api_path.h"
#include "core/network/http_client.h"
#include "support/backend_fixture.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>

using namespace std::chrono_literals;

// The HTTP layer on its own (no interceptors of the application) against kivo-backend.
class TestHttpClient : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Declared after the backend, so if the test object is destroyed with both still set, the
    // client goes first, in the same order as in cleanup().
    std::unique_ptr<HttpClient> m_client;

    HttpClient &client() { return *m_client; }

    // Static and free of fixture state, so tests can also build extra clients for other base
    // addresses. The two headers set here are the defaults that the echo test expects to see on
    // the wire.
    static HttpClientOptions optionsFor(const QString &base)
    {
        HttpClientOptions o;
        o.baseUrl = base;
        o.headers.insert("Content-Type", "application/json");
        o.headers.insert("Accept", "application/json");
        return o;
    }

    // Runs the task to its end and returns a copy of the error, which stays usable after the catch
    // block. A request that succeeds raises std::runtime_error instead, because QCOMPARE and
    // QVERIFY contain a plain return and cannot be used in a function that returns a value.
    // Exceptions of other types pass through untouched.
    ApiRequestError failureOf(QCoro::Task<ApiResponse> &&task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ApiRequestError &e) {
            return e;
        }
        throw std::runtime_error("the request did not fail");
    }

private slots:
    // The backend has to exist first, since the client is built from its base address. A new
    // backend per test is what lets tests compare request counts with absolute numbers such as 0
    // or 12.
    void init()
    {
        m_backend = std::make_unique<BackendFixture>();
        m_client = std::make_unique<HttpClient>(optionsFor(m_backend->baseUrl()));
    }

    // The client is dropped before the server it talks to, so it does not outlive the backend its
    // requests are aimed at.
    void cleanup()
    {
        m_client.reset();
        m_backend.reset();
    }

    // Qt Test pairs this with the function of the same name without _data and runs that function
    // once per row.
    void methodsSendTheirBodiesAndDefaultHeaders_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PUT") << QByteArray("PUT");
        QTest::newRow("PATCH") << QByteArray("PATCH");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }

    void methodsSendTheirBodiesAndDefaultHeaders()
    {
        QFETCH(QByteArray, method);
        // The accented letter makes the comparison below also cover non-ASCII text through
        // encoding, sending and decoding.
        const QJsonObject body{{QStringLiteral("amount"), 1500}, {QStringLiteral("name"), QStringLiteral("Café")}};
        ApiResponse r;
        if (method == "GET")
            r = awaitTask(client().get("/echo"));
        else if (method == "POST")
            r = awaitTask(client().post("/echo", body));
        else if (method == "PUT")
            r = awaitTask(client().put("/echo", body));
        else if (method == "PATCH")
            r = awaitTask(client().patch("/echo", body));
        else
            r = awaitTask(client().del("/echo"));
        QCOMPARE(r.statusCode, 200);
        const QJsonObject echo = r.payload().toObject();
        QCOMPARE(echo.value("method").toString().toLatin1(), method);
        QCOMPARE(echo.value("headers").toObject().value("content-type").toString(), QStringLiteral("application/json"));
        QCOMPARE(echo.value("headers").toObject().value("accept").toString(), QStringLiteral("application/json"));
        // get() and del() are called without a body here, so the echo must report null. For the
        // other methods the whole object must come back equal, number and accent included.
        if (method == "GET" || method == "DELETE")
            QVERIFY(echo.value("body").isNull());
        else
            QCOMPARE(echo.value("body").toObject(), body);
    }

    // Leaving out the body argument must give zero bytes on the wire, not an empty JSON object,
    // which would count as 2.
    void postWithoutBodySendsNothing()
    {
        const ApiResponse r = awaitTask(client().post("/echo"));
        QCOMPARE(r.payload().toObject().value("bodySize").toInt(), 0);
    }

    void queryParametersAreEncoded()
    {
        // The values hold characters with a meaning of their own in a query string. An unescaped +
        // could be read as a space, & would start a new parameter, # would cut off the address,
        // and %41 would arrive as the letter A unless its percent sign is itself escaped.
        const ApiQuery query{{QStringLiteral("search"), QStringLiteral("a+b & c=d")},
                             {QStringLiteral("city"), QStringLiteral("Yaoundé/Centre?")},
                             {QStringLiteral("cursor"), QStringLiteral("2026-01-01T00:00:00+01:00")},
                             {QStringLiteral("page"), 3},
                             {QStringLiteral("skipped"), QVariant()},
                             {QStringLiteral("we#ird key"), QStringLiteral("%41")}};
        const ApiResponse r = awaitTask(client().get("/echo", query));
        const QJsonObject q = r.payload().toObject().value("query").toObject();
        QCOMPARE(q.value("search").toString(), QStringLiteral("a+b & c=d"));
        QCOMPARE(q.value("city").toString(), QStringLiteral("Yaoundé/Centre?"));
        QCOMPARE(q.value("cursor").toString(), QStringLiteral("2026-01-01T00:00:00+01:00"));
        QCOMPARE(q.value("page").toString(), QStringLiteral("3"));
        QCOMPARE(q.value("we#ird key").toString(), QStringLiteral("%41"));
        // A null QVariant leaves the parameter out altogether instead of sending an empty value,
        // so six entries give five parameters.
        QVERIFY(!q.contains("skipped"));
        QCOMPARE(q.size(), 5);
        // The ? and / inside the city value must not leak into the path.
        QCOMPARE(r.payload().toObject().value("path").toString(), QStringLiteral("/echo"));
    }

    void pathIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("imei");
        QTest::addColumn<QString>("encoded"); // empty: refused

        QTest::newRow("uuid") << "3f2b8c1e-9a4d-4c7e-8b1a-0d2e3f4a5b6c" << false
                              << "3f2b8c1e-9a4d-4c7e-8b1a-0d2e3f4a5b6c";
        QTest::newRow("prefixed") << "stock_p1_1700000000000" << false << "stock_p1_1700000000000";
        QTest::newRow("dots inside") << "v1.2.3" << false << "v1.2.3";
        // Surrounding blanks are removed rather than refused, unlike a blank inside the id, as in
        // the "space inside" row.
        QTest::newRow("trimmed") << "  abc  " << false << "abc";
        // The longest id that is accepted. The row with 129 characters is the first length past
        // the limit.
        QTest::newRow("128 chars") << QString(128, u'a') << false << QString(128, u'a');
        QTest::newRow("imei digits") << "356938035643809" << true << "356938035643809";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blank") << "   " << false << "";
        QTest::newRow("129 chars") << QString(129, u'a') << false << "";
        // A segment of one or two dots means "here" or "one level up" in a URL, so it is refused
        // as a whole, while dots within a longer id such as v1.2.3 are fine.
        QTest::newRow("dot") << "." << false << "";
        QTest::newRow("dot dot") << ".." << false << "";
        QTest::newRow("slash") << "a/b" << false << "";
        QTest::newRow("traversal") << "../admin" << false << "";
        QTest::newRow("query") << "a?x=1" << false << "";
        QTest::newRow("fragment") << "a#b" << false << "";
        // Percent signs are refused rather than escaped, so an id that already contains %2F cannot
        // turn into a slash further on.
        QTest::newRow("percent") << "a%2Fb" << false << "";
        QTest::newRow("space inside") << "a b" << false << "";
        QTest::newRow("unicode") << "caf\u00e9" << false << "";
        QTest::newRow("backslash") << "a\\b" << false << "";
        // Letters and dashes are accepted in ordinary ids, as the uuid row shows. These rows are
        // refused because forImei() applies a stricter rule.
        QTest::newRow("imei with letters") << "35693803564380A" << true << "";
        QTest::newRow("imei with dash") << "356938-035643809" << true << "";
        QTest::newRow("imei empty") << "" << true << "";
    }

    void pathIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, imei);
        QFETCH(QString, encoded);
        // The plain constructor and forImei() give the same type, so the rule to apply travels
        // with the id into encodePathId() and ApiPath::build().
        const PathId pid = imei ? PathId::forImei(id) : PathId(id);
        const auto got = encodePathId(pid);
        // An empty expected text stands for refusal, so the optional must hold a value exactly
        // when the column is not empty.
        QCOMPARE(got.has_value(), !encoded.isEmpty());
        if (got)
            QCOMPARE(*got, encoded);
        // The same id is checked through the path builder too: a refused id must make the whole
        // path invalid, not leave a gap in it.
        const ApiPath path = ApiPath::build(u"/echo/{}", {pid});
        QCOMPARE(path.isValid(), !encoded.isEmpty());
        if (path.isValid())
            QCOMPARE(path.path(), QStringLiteral("/echo/") + encoded);
    }

    void pathPlaceholdersMustMatchTheIds()
    {
        QVERIFY(ApiPath::build(u"/stores/{}/units/{}", {"s1", PathId::forImei("356938035643809")}).isValid());
        QCOMPARE(ApiPath::build(u"/stores/{}/units/{}", {"s1", PathId::forImei("356938035643809")}).path(),
                 QStringLiteral("/stores/s1/units/356938035643809"));
        // The number of ids must equal the number of placeholders. One id for two placeholders and
        // two ids for one are both invalid, and so is a matching count with an empty id.
        QVERIFY(!ApiPath::build(u"/stores/{}/units/{}", {"s1"}).isValid());
        QVERIFY(!ApiPath::build(u"/stores/{}", {"s1", "s2"}).isValid());
        QVERIFY(!ApiPath::build(u"/stores/{}/logo", {""}).isValid());
    }

    void goodIdReachesTheRoute()
    {
        // The route parameter comes back without the outer blanks, so trimming happens before
        // sending, while case, dot, dash and underscore are kept.
        const ApiResponse r = awaitTask(client().get(ApiPath::build(u"/echo/{}", {" prod_1.a-B "})));
        QCOMPARE(r.payload().toObject().value("params").toObject().value("id").toString(),
                 QStringLiteral("prod_1.a-B"));
    }

    void badIdFailsBeforeSending()
    {
        // Building the path does not throw. The refused id only makes the path invalid, and the
        // error appears once the request is awaited.
        const ApiRequestError e = failureOf(client().get(ApiPath::build(u"/echo/{}", {"../health"})));
        QCOMPARE(e.kind(), ApiErrorKind::unknown);
        QVERIFY(!e.response());
        // The error text must not repeat the refused id, and the backend must have seen no request
        // at all.
        QVERIFY(!QString::fromUtf8(e.what()).contains(QStringLiteral("../health")));
        QCOMPARE(m_backend->server().requests().size(), 0);
    }

    void non2xxIsABadResponseWithTheDecodedBody()
    {
        // A status outside 2xx raises an error that still carries the status, the decoded JSON
        // body and the request, so callers can read the server's error code from it.
        m_backend->failWith("/echo", 409, R"({"error":{"code":"CONFLICT","message":"Already there"}})");
        const ApiRequestError e = failureOf(client().get("/echo"));
        QCOMPARE(e.kind(), ApiErrorKind::badResponse);
        QCOMPARE(e.statusCode().value_or(0), 409);
        QCOMPARE(e.response()->data.toObject().value("error").toObject().value("code").toString(),
                 QStringLiteral("CONFLICT"));
        QCOMPARE(e.request().pathText(), QStringLiteral("/echo"));
    }

    void replyBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dataType"); // what the decoded body is

        // Fills the kind column in rows that succeed, where the kind is not compared.
        const int none = -1;
        QTest::newRow("json array") << 200 << QByteArray("[1,2]") << QByteArray("application/json") << true << none
                                    << "array";
        QTest::newRow("html page ok") << 200 << QByteArray("<html>hi</html>") << QByteArray("text/html") << true << none
                                      << "string";
        QTest::newRow("empty 204") << 204 << QByteArray() << QByteArray("application/json") << true << none << "null";
        // A body announced as JSON that does not parse fails even with status 200. The raw text is
        // kept as a string in the response.
        QTest::newRow("malformed json 200") << 200 << QByteArray("{\"data\": [1, 2") << QByteArray("application/json")
                                            << false << int(ApiErrorKind::unknown) << "string";
        // The parse failure outweighs the status: the kind is unknown here, whereas the 502 with
        // an HTML body, which needs no parsing, is a badResponse.
        QTest::newRow("malformed json 500") << 500 << QByteArray("{oops") << QByteArray("application/json") << false
                                            << int(ApiErrorKind::unknown) << "string";
        QTest::newRow("html 502") << 502 << QByteArray("<html>Bad gateway</html>") << QByteArray("text/html") << false
                                  << int(ApiErrorKind::badResponse) << "string";
    }

    void replyBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, succeeds);
        QFETCH(int, kind);
        QFETCH(QString, dataType);
        // Despite its name, failWith() sets whatever reply is given, successful statuses included.
        m_backend->failWith("/echo", status, body, contentType);
        // Filled from the reply or from the error, so the checks on status and body below serve
        // both outcomes.
        std::optional<ApiResponse> response;
        if (succeeds) {
            response = awaitTask(client().get("/echo"));
        } else {
            const ApiRequestError e = failureOf(client().get("/echo"));
            QCOMPARE(int(e.kind()), kind);
            QVERIFY(e.response());
            response = e.response();
        }
        QCOMPARE(response->statusCode, status);
        if (dataType == "array")
            QVERIFY(response->data.isArray());
        else if (dataType == "string")
            QCOMPARE(response->data.toString().toUtf8(), body);
        else
            QVERIFY(response->data.isNull());
    }

    void receiveTimeout()
    {
        // Options changed through options() apply to requests started afterwards. The reply is
        // held back for 3000 ms, far beyond the 200 ms limit, so the time-out has to come first.
        m_client->options().receiveTimeout = 200ms;
        m_backend->delay("/echo", 3000);
        const ApiRequestError e = failureOf(client().get("/echo"));
        QCOMPARE(e.kind(), ApiErrorKind::receiveTimeout);
        QVERIFY(!e.response());
    }

    void connectTimeoutDoesNotCoverTheWaitForTheReply()
    {
        // The reply takes 900 ms, which is over the connect limit of 300 ms but well under the
        // receive limit of 10 s. The request succeeds only if the connect limit stops counting
        // once the connection is in use.
        m_client->options().connectTimeout = 300ms;
        m_client->options().receiveTimeout = 10s;
        m_backend->delay("/echo", 900);
        QCOMPARE(awaitTask(client().get("/echo")).statusCode, 200);
    }

    // More requests than the client opens connections to one server: those waiting for a
    // free connection behind slow replies are not "timed out while connecting"; the connect
    // time-out counts from the moment a request is sent.
    void requestsWaitingForAConnectionDoNotTimeOut()
    {
        m_client->options().connectTimeout = 300ms;
        m_client->options().receiveTimeout = 10s;
        m_backend->delay("/echo", 900);
        // QCoro tasks start when they are created, not when awaited, so the twelve requests
        // compete for connections before the first one is awaited.
        std::vector<QCoro::Task<ApiResponse>> calls;
        for (int i = 0; i < 12; ++i)
            calls.push_back(client().get("/echo", {{QStringLiteral("n"), i}}));
        QStringList failures;
        for (auto &call : calls) {
            // Errors are collected instead of ending the test at the first one, so the failure
            // message lists each request that failed.
            try {
                QCOMPARE(awaitTask(std::move(call)).statusCode, 200);
            } catch (const ApiRequestError &e) {
                failures << QString::fromUtf8(e.what());
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(m_backend->server().hits(QStringLiteral("/echo")), 12);
    }

    // A connection that never opens is still given up on after the connect time-out: a server
    // whose backlog is full drops further connection attempts unanswered.
    void aConnectionThatNeverOpensTimesOut()
    {
        QTcpServer full;
        QVERIFY(full.listen(QHostAddress::LocalHost, 0));
        // Qt stops accepting, but the system keeps completing connections until the listen queue
        // is full. After that, new attempts stay unanswered.
        full.pauseAccepting();
        // These sockets must stay alive until the end of the test, as they are what keeps the
        // queue full.
        std::vector<std::unique_ptr<QTcpSocket>> filling;
        for (int i = 0; i < 200; ++i) {
            filling.push_back(std::make_unique<QTcpSocket>());
            filling.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
        }
        const auto inState = [&](QAbstractSocket::SocketState state) {
            return std::count_if(filling.begin(), filling.end(),
                                 [state](const auto &socket) { return socket->state() == state; });
        };
        // The backlog is full: some opened, the others wait unanswered.
        QTRY_VERIFY(inState(QAbstractSocket::ConnectedState) >= 40);
        // Sockets still connecting show that the queue is really full. Without that, the request
        // below could connect and the test would prove nothing about the connect limit.
        QVERIFY(inState(QAbstractSocket::ConnectingState) > 0);
        HttpClient client(optionsFor(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(full.serverPort())));
        client.options().connectTimeout = 300ms;
        client.options().receiveTimeout = 10s;
        QElapsedTimer waited;
        waited.start();
        const ApiRequestError e = failureOf(client.get("/health"));
        // Either time-out kind is accepted, so the elapsed time is the stricter check: waiting for
        // the 10 s receive limit would break the 5 s bound, while the 300 ms connect limit stays
        // well within it.
        QVERIFY2(e.kind() == ApiErrorKind::connectionTimeout || e.kind() == ApiErrorKind::receiveTimeout, e.what());
        QVERIFY2(waited.elapsed() < 5000, e.what());
    }

    void perRequestTimeoutOverridesTheClient()
    {
        m_backend->delay("/echo", 3000);
        // The client keeps its own receive limit here. The 150 ms set on this one request must win
        // over it, with the reply due only after 3000 ms.
        ApiRequestOptions o;
        o.path = "/echo";
        o.receiveTimeout = 150ms;
        QCOMPARE(failureOf(client().fetch(o)).kind(), ApiErrorKind::receiveTimeout);
    }

    void refusedConnectionIsAConnectionError()
    {
        // With no server answering at that address the failure comes from the network layer, so
        // there is no response, but cause() must hold some explanation.
        HttpClient nowhere(optionsFor(unreachableBaseUrl()));
        const ApiRequestError e = failureOf(nowhere.get("/health"));
        QCOMPARE(e.kind(), ApiErrorKind::connectionError);
        QVERIFY(!e.response());
        QVERIFY(!e.cause().isEmpty());
    }

    void droppedConnectionIsAConnectionError()
    {
        // Here the server is reached and then closes without replying. That must be reported like
        // a refused connection, not as a time-out or a bad response.
        m_backend->drop("/echo");
        const ApiRequestError e = failureOf(client().get("/echo"));
        QCOMPARE(e.kind(), ApiErrorKind::connectionError);
        QVERIFY(!e.response());
    }

    void delayedReplyAfterTheClientGaveUpDoesNoHarm()
    {
        // This limit stays in force for the last request of the test as well, so that one passes
        // only if the 400 ms delay no longer applies to it.
        m_client->options().receiveTimeout = 100ms;
        m_backend->delay("/echo", 400, 1);
        const int before = m_backend->server().hits(QStringLiteral("/echo"));
        QCOMPARE(failureOf(client().get("/echo")).kind(), ApiErrorKind::receiveTimeout);
        // The server's delayed answer finds the connection gone: the request has reached the
        // server (its delay counts from there), the delay is over and its timer has run.
        QTRY_COMPARE(m_backend->server().hits(QStringLiteral("/echo")), before + 1);
        // Started only after the hit has been seen, so it cannot run out before 400 ms have passed
        // since the request arrived. qWaitFor() keeps handling events meanwhile.
        const QDeadlineTimer delayOver(400ms, Qt::PreciseTimer);
        QVERIFY(QTest::qWaitFor([&] { return delayOver.hasExpired(); }));
        QVERIFY(waitQueuedRun());
        QCOMPARE(awaitTask(client().get("/echo")).statusCode, 200);
    }

    void multipartFormCarriesFieldsAndFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("JPEGDATA-1234");
        // Closing flushes Qt's write buffer, so the form finds the full content on disk when it
        // reads the file.
        f.close();
        MultipartForm form;
        // The file name argument is left empty, and the part is still expected to be called
        // photo.jpg, the last piece of the path.
        form.addField(QStringLiteral("signature"), QStringLiteral("abc123"))
            .addField(QStringLiteral("timestamp"), QStringLiteral("1700000000"))
            .addFile(QStringLiteral("file"), path, {}, "image/jpeg");
        const ApiResponse r = awaitTask(client().postMultipart("/echo", form));
        const QJsonObject echo = r.payload().toObject();
        QVERIFY(echo.value("headers")
                    .toObject()
                    .value("content-type")
                    .toString()
                    .startsWith("multipart/form-data; boundary="));
        const QString body = echo.value("body").toString();
        QVERIFY(body.contains(QStringLiteral("name=\"signature\"")));
        QVERIFY(body.contains(QStringLiteral("abc123")));
        QVERIFY(body.contains(QStringLiteral("filename=\"photo.jpg\"")));
        QVERIFY(body.contains(QStringLiteral("JPEGDATA-1234")));
        // Fields must be sent in the order they were added.
        QVERIFY(body.indexOf(QStringLiteral("signature")) < body.indexOf(QStringLiteral("timestamp")));
    }

    void missingUploadFileFailsBeforeSending()
    {
        MultipartForm form;
        // addFile() accepts the path without throwing. The missing file shows up as a failed
        // request, and nothing reaches the backend.
        form.addFile(QStringLiteral("file"), QStringLiteral("/nonexistent/kivo/photo.jpg"));
        QCOMPARE(failureOf(client().postMultipart("/echo", form)).kind(), ApiErrorKind::unknown);
        QCOMPARE(m_backend->server().requests().size(), 0);
    }

    void absoluteAddressBypassesTheBase()
    {
        // The base address points to a port other than the backend's, so status 200 shows that a
        // full address replaces the base instead of being appended to it.
        HttpClient other(optionsFor(QStringLiteral("http://127.0.0.1:1/api/v1")));
        const ApiResponse r = awaitTask(other.get(m_backend->baseUrl() + QStringLiteral("/echo")));
        QCOMPARE(r.statusCode, 200);
    }

    void requestInterceptorsRunInOrderAndMayEndTheCall()
    {
        QStringList seen;
        // The interceptors capture locals by reference, while the client lives on until cleanup().
        // Calls must therefore be finished before this function returns.
        client().addRequestInterceptor([&](ApiRequestOptions &r) -> QCoro::Task<> {
            seen << "first";
            r.headers.insert("X-Trace", "1");
            co_return;
        });
        client().addRequestInterceptor([&](ApiRequestOptions &r) -> QCoro::Task<> {
            seen << "second";
            // Shows that changes made by one interceptor are visible to the next: the first sets
            // "1", this one appends "2", and the server receives "12".
            r.headers.insert("X-Trace", r.header("X-Trace") + "2");
            if (r.extra.value("stop").toBool())
                throw ApiRequestError(ApiErrorKind::unknown, r, std::nullopt, QStringLiteral("stopped"));
            co_return;
        });
        int errorInterceptorRuns = 0;
        client().addErrorInterceptor([&](ApiRequestError e) -> QCoro::Task<ErrorDecision> {
            ++errorInterceptorRuns;
            co_return ErrorDecision::next(std::move(e));
        });
        const ApiResponse r = awaitTask(client().get("/echo"));
        QCOMPARE(seen, QStringList({"first", "second"}));
        QCOMPARE(r.payload().toObject().value("headers").toObject().value("x-trace").toString(), QStringLiteral("12"));

        // The third argument fills the request's extra map, which interceptors can read. Here it
        // makes the second one throw.
        const ApiRequestError e = failureOf(client().get("/echo", {}, {{QStringLiteral("stop"), true}}));
        QCOMPARE(e.message(), QStringLiteral("stopped"));
        // An error thrown by a request interceptor goes straight to the caller without passing the
        // error interceptors. The hit count of 1 belongs to the earlier successful call, so the
        // stopped one was not sent.
        QCOMPARE(errorInterceptorRuns, 0);
        QCOMPARE(m_backend->server().hits("/echo"), 1);
        // Private markers are never sent.
        QVERIFY(!m_backend->server().requests().first().header("stop").size());
    }

    void errorInterceptorsMayResolveRejectOrPassOn()
    {
        m_backend->failWith("/echo", 418, R"({"error":{"code":"TEAPOT"}})");
        QStringList seen;
        client().addErrorInterceptor([&](ApiRequestError e) -> QCoro::Task<ErrorDecision> {
            seen << "first";
            // Flags in the extra map choose the decision, so one set of interceptors covers all
            // four outcomes against the same 418 reply.
            if (e.request().extra.value("resolve").toBool()) {
                ApiResponse r;
                r.statusCode = 299;
                // Resolving turns the failure into a normal result. The caller gets status 299 and
                // the second interceptor is skipped.
                co_return ErrorDecision::resolve(r);
            }
            if (e.request().extra.value("reject").toBool())
                co_return ErrorDecision::reject(ApiRequestError(ApiErrorKind::cancel, e.request()));
            if (e.request().extra.value("throw").toBool())
                throw std::runtime_error("interceptor broke");
            co_return ErrorDecision::next(std::move(e));
        });
        client().addErrorInterceptor([&](ApiRequestError e) -> QCoro::Task<ErrorDecision> {
            seen << "second";
            co_return ErrorDecision::next(std::move(e));
        });

        // The list of names shows how far the chain ran: resolve and reject end it after the first
        // interceptor, while next hands the error to the second. It is cleared between calls so
        // that each comparison covers one request.
        QCOMPARE(awaitTask(client().get("/echo", {}, {{QStringLiteral("resolve"), true}})).statusCode, 299);
        QCOMPARE(seen, QStringList({"first"}));
        seen.clear();
        QCOMPARE(failureOf(client().get("/echo", {}, {{QStringLiteral("reject"), true}})).kind(), ApiErrorKind::cancel);
        QCOMPARE(seen, QStringList({"first"}));
        seen.clear();
        // When both interceptors pass the error on, the caller receives the original 418 failure.
        QCOMPARE(failureOf(client().get("/echo")).statusCode().value_or(0), 418);
        QCOMPARE(seen, QStringList({"first", "second"}));
        // An exception of another type thrown by an interceptor reaches the caller as it is, not
        // wrapped in an ApiRequestError.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(client().get("/echo", {}, {{QStringLiteral("throw"), true}})));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end, after the full class definition.
KIVO_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
