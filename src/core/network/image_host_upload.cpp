/*
 * Checks an upload ticket, posts the picture with it and checks the host's answer, turning the
 * exceptions met on the way into a Failure value. send throws UploadRefused from its own checks,
 * so that one pair of handlers at its end logs the reason and picks the result. allowsUploadTo
 * runs before the file is looked at, and the address the host returns passes a separate test,
 * PictureAddress::isLoadable.
 */
#include "core/network/image_host_upload.h"

#include "core/network/http_client.h"
#include "core/network/picture_address.h"

#include <QDebug>
#include <QFileInfo>
#include <QMimeDatabase>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class UploadRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request never got an answer: the host could not be reached, or did not answer in time.
bool gotNoReply(const ApiRequestError &error)
{
    // An attached response proves that the host answered, whatever the kind says.
    if (error.response())
        return false;
    switch (error.kind()) {
    case ApiErrorKind::connectionTimeout:
    case ApiErrorKind::sendTimeout:
    case ApiErrorKind::receiveTimeout:
    case ApiErrorKind::connectionError:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace ImageHostUpload {

bool allowsUploadTo(const QUrl &url, const QUrl &trustedOrigin)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // The port must match as written: QUrl::port() gives -1 when the address names none, so an
    // explicit 80 does not equal an omitted one.
    return trustedOrigin.isValid() && url.scheme() == trustedOrigin.scheme() && url.host() == trustedOrigin.host() &&
           url.port() == trustedOrigin.port();
}

// The arguments are taken by value so that the coroutine's frame owns them across co_await.
QCoro::Task<std::expected<Published, Failure>> send(QJsonObject ticket, QString filePath, QUrl trustedOrigin)
{
    try {
        const QJsonValue address = ticket.value(QStringLiteral("uploadUrl"));
        if (!address.isString())
            throw UploadRefused("the upload address is not a text");
        const QUrl url(address.toString());
        if (!allowsUploadTo(url, trustedOrigin))
            throw UploadRefused("the upload address is neither https nor the backend's own");
        const QJsonValue fields = ticket.value(QStringLiteral("params"));
        if (!fields.isObject())
            throw UploadRefused("the upload parameters are not an object");

        MultipartForm form;
        const QJsonObject fieldObject = fields.toObject();
        // One parameter that is not a string refuses the whole ticket before anything is sent;
        // numbers are not converted.
        for (auto it = fieldObject.begin(); it != fieldObject.end(); ++it) {
            if (!it.value().isString())
                throw UploadRefused("an upload parameter is not a text");
            form.addField(it.key(), it.value().toString());
        }
        const QFileInfo file(filePath);
        const QByteArray contentType = QMimeDatabase().mimeTypeForFile(file).name().toLatin1();
        form.addFile(QStringLiteral("file"), filePath, file.fileName(), contentType);

        HttpClientOptions options;
        options.connectTimeout = 20s;
        options.sendTimeout = 120s;
        options.receiveTimeout = 60s;
        options.sameOriginRedirectsOnly = true;
        // The client lives in this coroutine's frame, so it outlasts the awaited request.
        HttpClient client(options);
        const ApiResponse reply = co_await client.postMultipart(ApiPath(url.toString()), std::move(form));
        if (reply.statusCode < 200 || reply.statusCode > 299)
            throw UploadRefused("the host answered with an error status");
        const QJsonObject body = reply.data.toObject();
        const QJsonValue secureUrl = body.value(QStringLiteral("secure_url"));
        // toObject() above gives an empty object for a reply of another type, so the type is
        // tested here on reply.data itself.
        if (!reply.data.isObject() || !secureUrl.isString() || secureUrl.toString().isEmpty())
            throw UploadRefused("the host's reply has no secure_url");
        if (!PictureAddress::isLoadable(QUrl(secureUrl.toString())))
            throw UploadRefused("the host published the picture at an address pictures are not loaded from");
        const QJsonValue publicId = body.value(QStringLiteral("public_id"));
        co_return Published{secureUrl.toString(),
                            publicId.isString() ? std::optional<QString>(publicId.toString()) : std::nullopt,
                            reply.statusCode};
    } catch (const ApiRequestError &e) {
        // ApiRequestError is also a std::exception, so its handler must stand first; otherwise a
        // time-out would end as failed rather than noReply.
        qInfo().noquote() << "[ImageHostUpload] upload failed:" << e.what();
        co_return std::unexpected(gotNoReply(e) ? Failure::noReply : Failure::failed);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[ImageHostUpload] upload failed:" << e.what();
        co_return std::unexpected(Failure::failed);
    }
}

} // namespace ImageHostUpload
