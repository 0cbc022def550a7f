/*
 * Uploads a product picture straight to an image host. upload() gets the address and the form
 * fields through the inventory repository, checks both, posts the file as a multipart form and
 * returns the picture's address and id from the reply. Each failure it handles comes back as a
 * text in the std::expected.
 */
#include "features/inventory/data/product_image_upload.h"

#include "core/network/http_client.h"
#include "features/inventory/data/inventory_repository.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Thrown and caught within upload(): its message goes to the log, while the caller gets the
// general failedText().
class UploadRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

ProductImageUpload::ProductImageUpload(std::shared_ptr<InventoryRepository> inventory, QUrl trustedOrigin)
    : m_inventory(std::move(inventory)), m_trustedOrigin(std::move(trustedOrigin))
{
}

// An https address passes with any host, provided it carries no user name or password. Another
// scheme passes only when scheme, host and port equal those of the trusted origin: with an http
// origin on port 8080, the same host on 9090 is refused. port() gives -1 when the address names
// none, so a written default port does not equal an omitted one.
bool ProductImageUpload::allowsUploadTo(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return m_trustedOrigin.isValid() && url.scheme() == m_trustedOrigin.scheme() &&
           url.host() == m_trustedOrigin.host() && url.port() == m_trustedOrigin.port();
}

// The arguments are taken by value because the coroutine goes on using them after it has been
// suspended, when a caller's references could be gone.
QCoro::Task<std::expected<UploadedImage, QString>> ProductImageUpload::upload(QString storeId, QString productId,
                                                                              QString filePath)
{
    if (storeId.isEmpty())
        co_return std::unexpected(noStoreText());
    const auto params = co_await m_inventory->getImageUploadParams(storeId, productId);
    if (!params)
        co_return std::unexpected(params.error());
    try {
        const QJsonValue address = params->value(QStringLiteral("uploadUrl"));
        if (!address.isString())
            throw UploadRefused("the upload address is not a text");
        const QUrl url(address.toString());
        if (!allowsUploadTo(url))
            throw UploadRefused("the upload address is neither https nor the backend's own");
        const QJsonValue fields = params->value(QStringLiteral("params"));
        if (!fields.isObject())
            throw UploadRefused("the upload parameters are not an object");

        MultipartForm form;
        const QJsonObject fieldObject = fields.toObject();
        for (auto it = fieldObject.begin(); it != fieldObject.end(); ++it) {
            // One field that is not a string stops the upload; it is neither converted nor left
            // out.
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
        HttpClient client(options);
        const ApiResponse reply = co_await client.postMultipart(ApiPath(url.toString()), std::move(form));
        // Other success codes, such as 201, count as a refusal too.
        if (reply.statusCode != 200)
            co_return std::unexpected(hostRefusedText());
        // toObject() gives an empty object for other kinds of JSON, so the two lookups are
        // harmless before the check below.
        const QJsonObject body = reply.data.toObject();
        const QJsonValue secureUrl = body.value(QStringLiteral("secure_url"));
        const QJsonValue publicId = body.value(QStringLiteral("public_id"));
        if (!reply.data.isObject() || !secureUrl.isString() || !publicId.isString())
            throw UploadRefused("the host's reply has no secure_url or public_id");
        if (QUrl(secureUrl.toString()).scheme() != QLatin1String("https"))
            throw UploadRefused("the host published the picture without https");
        co_return UploadedImage{secureUrl.toString(), publicId.toString()};
    } catch (const std::exception &e) {
        qInfo().noquote() << "[ProductImagePicker] upload failed:" << e.what();
        co_return std::unexpected(failedText());
    }
}
