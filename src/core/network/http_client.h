#pragma once

#include "core/error/error_kind.h"
#include "core/network/api_path.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Results of the HTTP layer.
//
// Every request is a QCoro::Task<ApiResponse>. A reply with a status from 200 to 299 is
// the task's value; anything else (another status, a time-out, a refused or dropped
// connection, an unreadable JSON reply, a call ended before sending) makes the task throw
// ApiRequestError when awaited. Exceptions are used rather than std::expected because
// they cross any number of coroutine frames unchanged, so a repository can await several
// calls in a row and convert failures once, at its boundary (ApiException::fromDioError,
// Failure::from, or a std::expected<T, Failure> of its own).

// Query parameters in order; a list value repeats the key, an invalid (null) value is
// left out. Keys and values are percent-encoded.
using ApiQuery = QList<std::pair<QString, QVariant>>;
using ApiHeaders = QMap<QByteArray, QByteArray>;

QString apiErrorKindName(ApiErrorKind kind);

struct ApiResponse {
    int statusCode = 0;
    // The decoded body: an object or array for JSON, the text for any other reply, null
    // when the body is empty.
    QJsonValue data;
    QByteArray rawBody;
    ApiHeaders headers; // names lower-cased

    QJsonObject object() const { return data.toObject(); }
    // The "data" member of an object body (successful replies wrap their payload in it).
    QJsonValue payload() const { return data.toObject().value(QStringLiteral("data")); }
};

// A multipart form body: text fields and files, in the order added.
struct MultipartForm {
    struct Part {
        QString name;
        QByteArray value; // a text field, or a file's bytes when filePath is empty
        QString fileName; // set for files
        QString filePath; // a file read at send time
        QByteArray contentType;
    };
    QList<Part> parts;

    MultipartForm &addField(const QString &name, const QString &value);
    MultipartForm &addFile(const QString &name, const QString &filePath, const QString &fileName = {},
                           const QByteArray &contentType = "application/octet-stream");
    MultipartForm &addFileData(const QString &name, const QByteArray &bytes, const QString &fileName,
                               const QByteArray &contentType = "application/octet-stream");
};

// Everything about one request. Interceptors may change it before it is sent.
struct ApiRequestOptions {
    QByteArray method = "GET";
    ApiPath path = ApiPath(QString()); // relative to the base address, or an absolute URL
    ApiQuery query;
    ApiHeaders headers;                          // per-request headers, over the client's defaults
    std::optional<QJsonValue> body;              // a JSON body
    std::optional<QByteArray> jsonText;          // or a JSON body written as text (keeps its key order)
    std::shared_ptr<MultipartForm> form;         // or a multipart body
    QVariantMap extra;                           // private markers of the request, never sent
    std::chrono::milliseconds connectTimeout{0}; // 0: the client's setting
    std::chrono::milliseconds receiveTimeout{0};
    std::chrono::milliseconds sendTimeout{0};

    QString pathText() const { return path.path(); }
    QByteArray header(const QByteArray &name) const;
};

// The error of a failed request (the HTTP client's request error).
class ApiRequestError : public std::exception {
public:
    ApiRequestError(ApiErrorKind kind, ApiRequestOptions request, std::optional<ApiResponse> response = std::nullopt,
                    QString message = {}, QString cause = {});

    ApiErrorKind kind() const { return m_kind; }
    const ApiRequestOptions &request() const { return m_request; }
    const std::optional<ApiResponse> &response() const { return m_response; }
    // A description of the failure (may be empty).
    const QString &message() const { return m_message; }
    // The underlying cause, such as the socket error text.
    const QString &cause() const { return m_cause; }
    std::optional<int> statusCode() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ApiErrorKind m_kind;
    ApiRequestOptions m_request;
    std::optional<ApiResponse> m_response;
    QString m_message;
    QString m_cause;
    QByteArray m_what;
};

// What an error interceptor decides: pass the error to the next interceptor, end the
// call with an error (skipping the rest), or end the call with a response (a success).
struct ErrorDecision {
    enum class Action { next, reject, resolve };
    Action action = Action::next;
    std::optional<ApiRequestError> error;
    std::optional<ApiResponse> response;

    static ErrorDecision next(ApiRequestError e) { return {Action::next, std::move(e), std::nullopt}; }
    static ErrorDecision reject(ApiRequestError e) { return {Action::reject, std::move(e), std::nullopt}; }
    static ErrorDecision resolve(ApiResponse r) { return {Action::resolve, std::nullopt, std::move(r)}; }
};

// The time-outs count from the moment a request leaves, not from the call: a request that
// waits for a free connection to its server (the client opens a few per server) is not
// timed out while it waits, only when the wait outlasts connectTimeout + receiveTimeout.
struct HttpClientOptions {
    QString baseUrl;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{60000};
    std::chrono::milliseconds sendTimeout{0}; // 0: none
    ApiHeaders headers;                       // default headers of every request
    // Redirects only to the same scheme and host (an upload never follows a redirect away
    // from the address it was given); otherwise to anything no less safe.
    bool sameOriginRedirectsOnly = false;
};

// An HTTP client with a base address, time-outs, default headers and interceptors.
//
// Request interceptors run in order before sending; each may change the request, or end
// the call by throwing (the caller gets that exception; later request interceptors and all
// error interceptors are skipped). When the request fails, the error interceptors run in
// order and decide as ErrorDecision says. An exception thrown by any interceptor ends the
// call with that exception. The client must outlive its requests.
class HttpClient : public QObject {
    Q_OBJECT
public:
    using RequestInterceptor = std::function<QCoro::Task<>(ApiRequestOptions &)>;
    using ErrorInterceptor = std::function<QCoro::Task<ErrorDecision>(ApiRequestError)>;

    explicit HttpClient(HttpClientOptions options, QObject *parent = nullptr);
    ~HttpClient() override;

    HttpClientOptions &options() { return m_options; }
    const HttpClientOptions &options() const { return m_options; }
    void addRequestInterceptor(RequestInterceptor interceptor);
    void addErrorInterceptor(ErrorInterceptor interceptor);

    QCoro::Task<ApiResponse> get(ApiPath path, ApiQuery query = {}, QVariantMap extra = {});
    // An undefined body (the default) sends no body.
    QCoro::Task<ApiResponse> post(ApiPath path, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                  ApiQuery query = {}, QVariantMap extra = {});
    QCoro::Task<ApiResponse> put(ApiPath path, QJsonValue body = QJsonValue(QJsonValue::Undefined), ApiQuery query = {},
                                 QVariantMap extra = {});
    QCoro::Task<ApiResponse> patch(ApiPath path, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                   ApiQuery query = {}, QVariantMap extra = {});
    QCoro::Task<ApiResponse> del(ApiPath path, ApiQuery query = {}, QVariantMap extra = {});
    QCoro::Task<ApiResponse> postMultipart(ApiPath path, MultipartForm form, ApiQuery query = {},
                                           QVariantMap extra = {});

    // Runs the interceptors and sends; the general form of the calls above.
    QCoro::Task<ApiResponse> fetch(ApiRequestOptions request);

    // The full URL of a request (base address, path, encoded query).
    QUrl urlFor(const ApiRequestOptions &request) const;

    // How many requests of all clients are under way: a request counts from its call until
    // its caller has the answer or the error. Whoever ends the process can wait for zero.
    static int requestsInFlight();

signals:
    // A reply with an HTTP status arrived: the server answers (whatever the status).
    void serverAnswered();

private:
    QCoro::Task<ApiResponse> send(ApiRequestOptions request);

    HttpClientOptions m_options;
    QNetworkAccessManager *m_nam;
    QList<RequestInterceptor> m_requestInterceptors;
    QList<ErrorInterceptor> m_errorInterceptors;
};
