/*
 * Sends one product picture to the image host and reports either its address and public id or a
 * reason the picker can word. The backend's upload parameters are fetched first and handed to
 * ImageHostUpload with the file, and each step runs only if the one before it succeeded.
 */
#include "features/catalogue/data/product_image_upload.h"

#include "core/network/image_host_upload.h"
#include "features/catalogue/data/inventory_repository.h"

#include <QDebug>

ProductImageUpload::ProductImageUpload(std::shared_ptr<InventoryRepository> inventory, QUrl trustedOrigin)
    : m_inventory(std::move(inventory)), m_trustedOrigin(std::move(trustedOrigin))
{
}

// Applies the rule with the same origin that upload() passes on.
bool ProductImageUpload::allowsUploadTo(const QUrl &url) const
{
    return ImageHostUpload::allowsUploadTo(url, m_trustedOrigin);
}

QCoro::Task<std::expected<UploadedImage, Failure>> ProductImageUpload::upload(QString storeId, QString productId,
                                                                              QString filePath)
{
    if (storeId.isEmpty())
        co_return std::unexpected(Failure::of(FailureKind::invalidInput, QString::fromLatin1(kNoStore)));
    const auto params = co_await m_inventory->getImageUploadParams(storeId, productId);
    // The request's own failure is passed on unchanged, so the caller can still see its kind.
    if (!params)
        co_return std::unexpected(params.error());
    const auto published = co_await ImageHostUpload::send(*params, filePath, m_trustedOrigin);
    if (!published)
        co_return std::unexpected(Failure::of(FailureKind::unknown, QString::fromLatin1(kFailed)));
    // The picker takes the host's plain 200 only; another success status is the host's refusal.
    if (published->status != 200)
        co_return std::unexpected(Failure::of(FailureKind::unknown, QString::fromLatin1(kHostRefused)));
    // Tested after the status, so a 201 without a public id counts as refused by the host.
    if (!published->publicId) {
        qInfo().noquote() << "[ProductImagePicker] upload failed: the host's reply has no public_id";
        co_return std::unexpected(Failure::of(FailureKind::unknown, QString::fromLatin1(kFailed)));
    }
    co_return UploadedImage{published->secureUrl, *published->publicId};
}
