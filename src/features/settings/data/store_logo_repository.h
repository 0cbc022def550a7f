#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;

// The store's logo on the server: a new picture goes straight to the image host with a ticket
// from the backend, then is registered as the store's logo; or the logo is removed. Callers
// make one around the application's ApiClient.
class StoreLogoRepository {
public:
    // `trustedOrigin`: the backend's base address, whose scheme and host may serve uploads.
    explicit StoreLogoRepository(std::shared_ptr<ApiClient> api, QUrl trustedOrigin = {});

    // GET "/stores/<id>/logo" for a ticket, posts the file to the host, then POST
    // "/stores/<id>/logo" {"logoUrl", "logoPublicId"}. Gives the new https address, or none
    // when anything failed (a ticket of the wrong shape, a refused address, the host's reply
    // without an https "secure_url": nothing is registered then).
    QCoro::Task<std::optional<QString>> upload(QString filePath, QString storeId);
    // DELETE "/stores/<id>/logo": true when the backend accepted it.
    QCoro::Task<bool> remove(QString storeId);

private:
    std::shared_ptr<ApiClient> m_api;
    QUrl m_trustedOrigin;
};
