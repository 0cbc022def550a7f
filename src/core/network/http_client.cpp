/*
 * Sends HTTP calls as coroutines and ends them with a decoded reply or a thrown ApiRequestError.
 * The verb methods pack their arguments into ApiRequestOptions and hand them to fetch, which runs
 * the request interceptors, calls send for the network exchange and offers a failure to the error
 * interceptors. send builds the address, headers and body, watches the reply with one timer and
 * sorts the result by status. Interceptors run in the order they were added, and a call uses each
 * list as it stood when the call reached that stage.
 */
#include "core/network/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <qcoro/qcoronetworkreply.h>

using namespace std::chrono_literals;

// The switch has no default, so a compiler can warn when a new kind has no name here; the last
// line covers values outside the enumeration.
QString apiErrorKindName(ApiErrorKind kind)
{
    switch (kind) {
    case ApiErrorKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case ApiErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case ApiErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case ApiErrorKind::badCertificate:
        return QStringLiteral("badCertificate");
    case ApiErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case ApiErrorKind::cancel:
        return QStringLiteral("cancel");
    case ApiErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case ApiErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

// The part carries no file name or path, which is what makes send write it as a plain field.
MultipartForm &MultipartForm::addField(const QString &name, const QString &value)
{
    parts.append(Part{name, value.toUtf8(), {}, {}, {}});
    return *this;
}

// Stores only the path: send opens the file, so it must still be there and readable at that time.
// Without a file name the last part of the path is used, "/tmp/a.png" giving "a.png".
MultipartForm &MultipartForm::addFile(const QString &name, const QString &filePath, const QString &fileName,
                                      const QByteArray &contentType)
{
    const QString shown = fileName.isEmpty() ? QFileInfo(filePath).fileName() : fileName;
    parts.append(Part{name, {}, shown, filePath, contentType});
    return *this;
}

// Keeps the bytes in memory with the form. An empty file name makes send treat the part as a plain
// field, and its content type is then not sent.
MultipartForm &MultipartForm::addFileData(const QString &name, const QByteArray &bytes, const QString &fileName,
                                          const QByteArray &contentType)
{
    parts.append(Part{name, bytes, fileName, {}, contentType});
    return *this;
}

// Compares names without regard to case and gives the first match. An empty result means either no
// such header or one with an empty value.
QByteArray ApiRequestOptions::header(const QByteArray &name) const
{
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

// Builds the text once, from the members already moved into place. A 404 on GET /stores reads
// "ApiRequestError(badResponse) GET /stores status 404: The server answered with status 404". The
// message is part of it, so callers must keep private data out of that argument; the cause stays
// out of the text.
ApiRequestError::ApiRequestError(ApiErrorKind kind, ApiRequestOptions request, std::optional<ApiResponse> response,
                                 QString message, QString cause)
    : m_kind(kind), m_request(std::move(request)), m_response(std::move(response)), m_message(std::move(message)),
      m_cause(std::move(cause))
{
    // The text form names the kind, method, path and status only: never headers or bodies.
    QString text = QStringLiteral("ApiRequestError(%1) %2 %3")
                       .arg(apiErrorKindName(m_kind), QString::fromLatin1(m_request.method), m_request.path.path());
    if (m_response)
        text += QStringLiteral(" status %1").arg(m_response->statusCode);
    if (!m_message.isEmpty())
        text += QStringLiteral(": ") + m_message;
    m_what = text.toUtf8();
}

// Holds a value only when a reply is attached; time-outs and network failures thrown by send carry
// none.
std::optional<int> ApiRequestError::statusCode() const
{
    if (m_response)
        return m_response->statusCode;
    return std::nullopt;
}

namespace {

// Removes every spelling of the name before inserting, since the container's own keys may differ
// in case: "content-type" replaces "Content-Type" instead of being sent beside it.
void setHeader(ApiHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto it = headers.begin(); it != headers.end();) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.insert(name, value);
}

// QJsonDocument holds only an object or an array at its top, so other values need a detour: 42
// becomes "[42]", and dropping the first and last characters leaves "42".
QByteArray serializeJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: serialise it inside an array and take the element's text.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// Escapes what would end the quoted value or start a new header line: a"b.png becomes a%22b.png.
QByteArray dispositionValue(const QString &text)
{
    QByteArray v = text.toUtf8();
    v.replace('\\', "%5C").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return v;
}

// Sees only failures that Qt reports by itself; limits that ran out in send are thrown before this
// is asked. Errors not listed, such as too many redirects, become unknown.
ApiErrorKind kindOfNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return ApiErrorKind::connectionTimeout;
    case QNetworkReply::OperationCanceledError:
        return ApiErrorKind::cancel;
    case QNetworkReply::SslHandshakeFailedError:
        return ApiErrorKind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return ApiErrorKind::connectionError;
    default:
        return ApiErrorKind::unknown;
    }
}

// Waiting in the queue and connecting share the kind connectionTimeout, so the separate flag is
// what tells them apart in the text.
QString timeoutMessage(ApiErrorKind kind, std::chrono::milliseconds limit, bool queued)
{
    const QString what = queued                                    ? QStringLiteral("waiting for a connection")
                         : kind == ApiErrorKind::connectionTimeout ? QStringLiteral("connecting")
                         : kind == ApiErrorKind::sendTimeout       ? QStringLiteral("sending the request")
                                                                   : QStringLiteral("receiving the reply");
    return QStringLiteral("Timed out after %1 ms while %2").arg(limit.count()).arg(what);
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_nam(new QNetworkAccessManager(this))
{
    // The same-origin policy follows a redirect only to the same scheme, host and port; the other
    // one also allows other hosts but refuses a step from https to http.
    m_nam->setRedirectPolicy(m_options.sameOriginRedirectsOnly ? QNetworkRequest::SameOriginRedirectPolicy
                                                               : QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::addRequestInterceptor(RequestInterceptor interceptor)
{
    m_requestInterceptors.append(std::move(interceptor));
}

void HttpClient::addErrorInterceptor(ErrorInterceptor interceptor)
{
    m_errorInterceptors.append(std::move(interceptor));
}

namespace {
// The options of a plain JSON call; an undefined body sends none.
ApiRequestOptions jsonRequest(const char *method, ApiPath path, QJsonValue body, ApiQuery query, QVariantMap extra)
{
    ApiRequestOptions r;
    r.method = method;
    r.path = std::move(path);
    // A JSON null is not undefined, so it is kept and sent as the text "null".
    if (!body.isUndefined())
        r.body = std::move(body);
    r.query = std::move(query);
    r.extra = std::move(extra);
    return r;
}
} // namespace

// The undefined value leaves the body unset, so send issues the request without one. This is no
// coroutine itself: it returns the task of fetch, whose frame owns the options.
QCoro::Task<ApiResponse> HttpClient::get(ApiPath path, ApiQuery query, QVariantMap extra)
{
    return fetch(
        jsonRequest("GET", std::move(path), QJsonValue(QJsonValue::Undefined), std::move(query), std::move(extra)));
}

QCoro::Task<ApiResponse> HttpClient::post(ApiPath path, QJsonValue body, ApiQuery query, QVariantMap extra)
{
    return fetch(jsonRequest("POST", std::move(path), std::move(body), std::move(query), std::move(extra)));
}

QCoro::Task<ApiResponse> HttpClient::put(ApiPath path, QJsonValue body, ApiQuery query, QVariantMap extra)
{
    return fetch(jsonRequest("PUT", std::move(path), std::move(body), std::move(query), std::move(extra)));
}

QCoro::Task<ApiResponse> HttpClient::patch(ApiPath path, QJsonValue body, ApiQuery query, QVariantMap extra)
{
    return fetch(jsonRequest("PATCH", std::move(path), std::move(body), std::move(query), std::move(extra)));
}

QCoro::Task<ApiResponse> HttpClient::del(ApiPath path, ApiQuery query, QVariantMap extra)
{
    return fetch(
        jsonRequest("DELETE", std::move(path), QJsonValue(QJsonValue::Undefined), std::move(query), std::move(extra)));
}

QCoro::Task<ApiResponse> HttpClient::postMultipart(ApiPath path, MultipartForm form, ApiQuery query, QVariantMap extra)
{
    ApiRequestOptions r;
    r.method = "POST";
    r.path = std::move(path);
    // Shared, so copies of the options, such as the one inside an ApiRequestError, refer to one
    // form. send builds a new multipart body and opens the files again each time, which lets a
    // request be repeated.
    r.form = std::make_shared<MultipartForm>(std::move(form));
    r.query = std::move(query);
    r.extra = std::move(extra);
    co_return co_await fetch(std::move(r));
}

// Joins base and path with exactly one slash: a base ending in "/api/v1/" and the path "stores"
// give "/api/v1/stores". A path that is already an http or https address is taken whole and the
// base is ignored.
QUrl HttpClient::urlFor(const ApiRequestOptions &request) const
{
    QString p = request.path.path();
    QString text;
    if (p.startsWith(QLatin1String("http://")) || p.startsWith(QLatin1String("https://"))) {
        text = p;
    } else {
        QString base = m_options.baseUrl;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        if (!p.isEmpty() && !p.startsWith(QLatin1Char('/')))
            p.prepend(QLatin1Char('/'));
        text = base + p;
    }
    QUrl url(text);
    QStringList items;
    for (const auto &[key, value] : request.query) {
        // Unset values drop the parameter altogether, so callers can pass optional filters without
        // testing them first.
        if (!value.isValid() || value.isNull())
            continue;
        const QByteArray k = QUrl::toPercentEncoding(key);
        // A list repeats its key, so "id" with 1 and 2 gives "id=1&id=2"; an empty list adds
        // nothing.
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            for (const QVariant &item : value.toList())
                items << QString::fromLatin1(k + '=' + QUrl::toPercentEncoding(item.toString()));
        } else {
            items << QString::fromLatin1(k + '=' + QUrl::toPercentEncoding(value.toString()));
        }
    }
    if (!items.isEmpty()) {
        // A query already in the path is kept and extended. Both halves are percent-encoded at
        // this point, so "&" inside a value stays "%26" and cannot split it.
        QString query = url.query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += items.join(QLatin1Char('&'));
        url.setQuery(query, QUrl::StrictMode);
    }
    return url;
}

namespace {

// One count for all clients in the process, atomic so that it may be read and changed from
// different threads.
std::atomic<int> g_requestsInFlight{0};

// Counts one request for as long as its coroutine lives.
struct InFlightRequest {
    InFlightRequest() { ++g_requestsInFlight; }
    ~InFlightRequest() { --g_requestsInFlight; }
    InFlightRequest(const InFlightRequest &) = delete;
    InFlightRequest &operator=(const InFlightRequest &) = delete;
};

} // namespace

int HttpClient::requestsInFlight()
{
    return g_requestsInFlight.load();
}

// Takes the options by value, so the interceptors change a copy that lives in this frame across
// every suspension. Waiting in interceptors counts as being in flight too.
QCoro::Task<ApiResponse> HttpClient::fetch(ApiRequestOptions request)
{
    const InFlightRequest inFlight;
    // Checked before the interceptors, so a bad id causes no token read or renewal, and the error
    // interceptors do not see this failure.
    if (!request.path.isValid())
        throw ApiRequestError(ApiErrorKind::unknown, request, std::nullopt,
                              QStringLiteral("Invalid id in request path"), request.path.error());

    // A copy, because an interceptor added while this call is suspended could invalidate the
    // iterators of the member list. What a request interceptor throws goes straight to the caller,
    // past the error interceptors.
    const auto requestInterceptors = m_requestInterceptors;
    for (const auto &interceptor : requestInterceptors)
        co_await interceptor(request);

    // C++ forbids co_await inside a catch block, so the error is carried out of it before the
    // error interceptors are awaited.
    std::optional<ApiRequestError> failure;
    try {
        co_return co_await send(request);
    } catch (const ApiRequestError &e) {
        failure = e;
    }

    const auto errorInterceptors = m_errorInterceptors;
    for (const auto &interceptor : errorInterceptors) {
        // With next, a replacement error is what the following interceptors see. With reject or
        // resolve the rest are skipped; resolve must bring a response, as it is dereferenced
        // unchecked.
        ErrorDecision decision = co_await interceptor(*failure);
        switch (decision.action) {
        case ErrorDecision::Action::next:
            if (decision.error)
                failure = std::move(decision.error);
            break;
        case ErrorDecision::Action::reject:
            throw decision.error ? *decision.error : *failure;
        case ErrorDecision::Action::resolve:
            co_return std::move(*decision.response);
        }
    }
    throw *failure;
}

// Makes one network exchange without interceptors. It returns a reply only for a status from 200
// to 299 and throws ApiRequestError for the other outcomes it detects.
QCoro::Task<ApiResponse> HttpClient::send(ApiRequestOptions request)
{
    const QUrl url = urlFor(request);
    // QUrl accepts a relative address as valid, which is what an empty base leaves, so the scheme
    // is tested as well.
    if (!url.isValid() || url.scheme().isEmpty())
        throw ApiRequestError(ApiErrorKind::unknown, request, std::nullopt, QStringLiteral("Invalid request address"));

    QNetworkRequest req(url);
    // Start from the client's defaults and let the request's own headers replace them.
    ApiHeaders headers = m_options.headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        setHeader(headers, it.key(), it.value());
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // A multipart body brings its own content type (with the boundary).
        if (request.form && it.key().compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        req.setRawHeader(it.key(), it.value());
    }

    QNetworkReply *raw = nullptr;
    if (request.form) {
        // Has no parent until the reply exists, so a failure before that must delete it by hand.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &part : std::as_const(request.form->parts)) {
            QHttpPart hp;
            QByteArray disposition = "form-data; name=\"" + dispositionValue(part.name) + '"';
            const bool isFile = !part.fileName.isEmpty() || !part.filePath.isEmpty();
            if (isFile) {
                disposition += "; filename=\"" + dispositionValue(part.fileName) + '"';
                hp.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
            }
            hp.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!part.filePath.isEmpty()) {
                // setBodyDevice does not take ownership and the file is read during the upload, so
                // the file belongs to the multipart and lives as long as it does.
                auto *file = new QFile(part.filePath, multi);
                if (!file->open(QIODevice::ReadOnly)) {
                    const QString why = file->errorString();
                    // Read the error text first: this also deletes the file that holds it.
                    delete multi;
                    throw ApiRequestError(ApiErrorKind::unknown, request, std::nullopt,
                                          QStringLiteral("Cannot read the file to upload"), why);
                }
                hp.setBodyDevice(file);
            } else {
                hp.setBody(part.value);
            }
            multi->append(hp);
        }
        raw = m_nam->sendCustomRequest(req, request.method, multi);
        // The body must outlive the upload; as a child of the reply it is deleted together with
        // it.
        multi->setParent(raw);
    } else if (request.body) {
        // When several are set, a form wins over a JSON value, and that wins over ready-made JSON
        // text.
        raw = m_nam->sendCustomRequest(req, request.method, serializeJson(*request.body));
    } else if (request.jsonText) {
        raw = m_nam->sendCustomRequest(req, request.method, *request.jsonText);
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        // These methods normally carry a body, so an empty one is passed explicitly; others go out
        // with none.
        raw = m_nam->sendCustomRequest(req, request.method, QByteArray());
    } else {
        raw = m_nam->sendCustomRequest(req, request.method);
    }
    // Deletion is deferred because this coroutine can resume, and end, inside one of the reply's
    // own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });

    // A positive limit on the request overrides the client's; if neither is positive, that phase
    // has no limit.
    const auto connectLimit = request.connectTimeout > 0ms ? request.connectTimeout : m_options.connectTimeout;
    const auto sendLimit = request.sendTimeout > 0ms ? request.sendTimeout : m_options.sendTimeout;
    const auto receiveLimit = request.receiveTimeout > 0ms ? request.receiveTimeout : m_options.receiveTimeout;

    // The phase decides which time-out applies: waiting in the client's queue for a free
    // connection to the server (the other requests to it are slow; only a wait past the
    // connect and receive limits together is given up), connecting from the moment the socket
    // starts to connect until the first bytes leave, sending until the request is out, then
    // receiving (restarted by every arrival). A request on a connection already open goes
    // from the queue straight to sending or receiving.
    enum class Phase { queued, connecting, sending, receiving };
    QObject guard; // owns the connections below; they end with this frame
    QTimer timer;
    timer.setSingleShot(true);
    Phase phase = Phase::queued;
    std::optional<ApiErrorKind> timedOut;
    bool timedOutQueued = false;
    std::chrono::milliseconds firedLimit{0};
    // Limits of 10 s and 30 s, for example, allow 40 s in the queue. If either is off, the wait in
    // the queue is unlimited.
    const auto queuedLimit =
        connectLimit > 0ms && receiveLimit > 0ms ? connectLimit + receiveLimit : std::chrono::milliseconds(0);
    // Starting a running timer restarts it, so each call replaces the limit of the phase before.
    auto arm = [&](std::chrono::milliseconds limit) {
        if (limit > 0ms)
            timer.start(limit);
        else
            timer.stop();
    };
    auto limitOf = [&](Phase p) {
        return p == Phase::queued       ? queuedLimit
               : p == Phase::connecting ? connectLimit
               : p == Phase::sending    ? sendLimit
                                        : receiveLimit;
    };
    // Note the phase and limit before abort(): it finishes the reply, and the code after the wait
    // reads these values to name the time-out.
    QObject::connect(&timer, &QTimer::timeout, &guard, [&] {
        timedOut = phase == Phase::queued || phase == Phase::connecting ? ApiErrorKind::connectionTimeout
                   : phase == Phase::sending                            ? ApiErrorKind::sendTimeout
                                                                        : ApiErrorKind::receiveTimeout;
        timedOutQueued = phase == Phase::queued;
        firedLimit = limitOf(phase);
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, &guard, [&] {
        // A late or repeated signal must not take a request back to connecting or extend its
        // connect limit.
        if (phase != Phase::queued)
            return;
        phase = Phase::connecting;
        arm(connectLimit);
    });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &guard, [&](qint64 sent, qint64) {
        // Progress without bytes proves no sending, and progress reported after the reply began
        // must not bring the send limit back. Each accepted step restarts that limit, so it bounds
        // a stall, not the whole upload.
        if (phase == Phase::receiving || sent <= 0)
            return;
        phase = Phase::sending;
        arm(sendLimit);
    });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &guard, [&] {
        phase = Phase::receiving;
        arm(receiveLimit);
    });
    // Headers and body data both count as arrivals. With a limit of 30 s a download may take
    // minutes, as long as no pause reaches 30 s.
    auto received = [&] {
        phase = Phase::receiving;
        arm(receiveLimit);
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &guard, received);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &guard, received);
    arm(queuedLimit);

    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    // The outcome is settled here, so neither the timer nor a late signal may touch the phase or
    // abort the reply while it is read.
    timer.stop();
    QObject::disconnect(reply.get(), nullptr, &guard, nullptr);

    // Must come before the reply's error is looked at: abort() leaves OperationCanceledError
    // there, which would be reported as cancel.
    if (timedOut)
        throw ApiRequestError(*timedOut, request, std::nullopt, timeoutMessage(*timedOut, firedLimit, timedOutQueued));

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers connection and proxy errors below ContentAccessDenied and HTTP errors from there
    // on. A 404 is therefore an answer, while a connection lost midway fails here even if a status
    // had already arrived.
    const bool networkLevel = error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (!status.isValid() || networkLevel)
        throw ApiRequestError(error == QNetworkReply::NoError ? ApiErrorKind::unknown : kindOfNetworkError(error),
                              request, std::nullopt, reply->errorString(), reply->errorString());

    // Emitted for any HTTP status, a 500 included, since it shows that the server was reached.
    emit serverAnswered();
    ApiResponse response;
    response.statusCode = status.toInt();
    // Stored in lower case so that plain lookups such as "content-type" below work whatever
    // spelling the server uses.
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.insert(name.toLower(), value);
    response.rawBody = reply->readAll();
    const bool declaredJson = response.headers.value("content-type").toLower().contains("json");
    const bool succeeded = response.statusCode >= 200 && response.statusCode <= 299;
    // A request whose `extra` holds "rawBodyOnly" set to true gets a successful reply's body
    // undecoded (`data` stays null): its caller decodes `rawBody` away from this thread.
    const bool leftRaw = succeeded && request.extra.value(QStringLiteral("rawBodyOnly")).toBool();
    // Error replies are decoded even when "rawBodyOnly" is set, so the error interceptors can read
    // their content. A blank body, as with a 204, is not parsed.
    if (!leftRaw && !response.rawBody.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(response.rawBody, &parseError);
        if (parseError.error == QJsonParseError::NoError && !doc.isNull()) {
            response.data = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        } else {
            // Text that is not JSON, such as a proxy's HTML page, is kept as a string. If the
            // server declared JSON, the call fails instead, with the raw reply attached to the
            // error.
            response.data = QString::fromUtf8(response.rawBody);
            if (declaredJson)
                throw ApiRequestError(ApiErrorKind::unknown, request, std::move(response),
                                      QStringLiteral("The reply is not valid JSON"), parseError.errorString());
        }
    }
    if (response.statusCode >= 200 && response.statusCode <= 299)
        co_return response;
    // Copied first because the response is moved in the same expression that needs the code, and
    // the order of evaluating arguments is not fixed.
    const int code = response.statusCode;
    throw ApiRequestError(ApiErrorKind::badResponse, request, std::move(response),
                          QStringLiteral("The server answered with status %1").arg(code));
}
