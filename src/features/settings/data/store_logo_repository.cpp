/*
 * Uploads or removes a store's logo in requests that must run in order: fetch a ticket, send the
 * file to the image host, then register the resulting address. Each step needs the result of the
 * one before. Exceptions end here, logged and turned into nullopt or false.
 */
#include "features/settings/data/store_logo_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_path.h"
#include "core/network/image_host_upload.h"

#include <QDebug>
#include <QJsonObject>

namespace {

ApiPath logoPath(const QString &storeId)
{
    return ApiPath::build(u"/stores/{}/logo", {storeId});
}

} // namespace

StoreLogoRepository::StoreLogoRepository(std::shared_ptr<ApiClient> api, QUrl trustedOrigin)
    : m_api(std::move(api)), m_trustedOrigin(std::move(trustedOrigin))
{
}

QCoro::Task<std::optional<QString>> StoreLogoRepository::upload(QString filePath, QString storeId)
{
    if (!m_api)
        co_return std::nullopt;
    try {
        const ApiResponse ticketReply = co_await m_api->client().get(logoPath(storeId));
        const QJsonValue ticket = ticketReply.payload();
        if (!ticket.isObject()) {
            qInfo().noquote() << "[StoreLogoRepository] the logo ticket has no data";
            co_return std::nullopt;
        }
        const auto published = co_await ImageHostUpload::send(ticket.toObject(), filePath, m_trustedOrigin);
        // Stopping here keeps the backend's current logo, since the POST has not been made.
        if (!published)
            co_return std::nullopt;
        const QJsonObject body{
            {QStringLiteral("logoUrl"), published->secureUrl},
            {QStringLiteral("logoPublicId"), published->publicId ? QJsonValue(*published->publicId) : QJsonValue()}};
        // The address is returned only after this succeeds; if it throws, the caller gets nullopt
        // even though the host already has the picture.
        co_await m_api->client().post(logoPath(storeId), body);
        co_return published->secureUrl;
    } catch (const std::exception &e) {
        qInfo().noquote() << "[StoreLogoRepository] upload failed:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> StoreLogoRepository::remove(QString storeId)
{
    if (!m_api)
        co_return false;
    try {
        co_await m_api->client().del(logoPath(storeId));
        co_return true;
    } catch (const std::exception &e) {
        qInfo().noquote() << "[StoreLogoRepository] removal failed:" << e.what();
        co_return false;
    }
}
