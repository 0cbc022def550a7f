#pragma once

#include "core/error/failure.h"

#include <QString>
#include <QUrl>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class InventoryRepository;

// A picture published by the image host.
struct UploadedImage {
    QString secureUrl;
    QString publicId;
    bool operator==(const UploadedImage &) const = default;
};

// Uploads a product picture straight to the image host: asks the backend for the signed
// parameters of the product, then posts the file through ImageHostUpload
// (core/network/image_host_upload.h: https or the backend's own origin only, an https
// "secure_url" only).
class ProductImageUpload {
public:
    // The upload's own failures (a Failure's reason): the picker words them in its own language.
    static constexpr const char *kNoStore = "noStore";
    static constexpr const char *kHostRefused = "hostRefused";
    static constexpr const char *kFailed = "uploadFailed";

    // `trustedOrigin`: the backend's base address, whose scheme and host may serve uploads.
    ProductImageUpload(std::shared_ptr<InventoryRepository> inventory, QUrl trustedOrigin = {});

    // A failure's reason: kNoStore for an empty store, none (the request's failure) when the
    // parameters cannot be had, kHostRefused when the host answers 201 to 299, and kFailed for
    // anything else (a refused address, a parameter that is not a text, another status, a
    // reply without an https "secure_url" or a text "public_id", no network).
    QCoro::Task<std::expected<UploadedImage, Failure>> upload(QString storeId, QString productId, QString filePath);

    // Whether pictures may be posted to `url`.
    bool allowsUploadTo(const QUrl &url) const;

private:
    std::shared_ptr<InventoryRepository> m_inventory;
    QUrl m_trustedOrigin;
};
