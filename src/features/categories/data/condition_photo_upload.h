#pragma once

#include "core/error/failure.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// The signed parameters of a condition photo, or why there are none: a refusal of the server
// (a 4xx answer: shown, not retried) or neither (no network, a 5xx answer: keep the photo and
// queue it).
struct SignedPhotoParams {
    std::optional<QJsonObject> params;
    std::optional<Failure> refusal;
};

// The road of one condition photo: straight to the image host with parameters the backend
// signs, or, when that cannot be done now, into the photo queue ("pending_photo_uploads")
// that uploads it later.
class ConditionPhotoUpload {
public:
    struct Dependencies {
        // Asks the backend to sign one photo's upload, for a store, a product and a storage
        // slot (the products client's InventoryRepository::signedPhotoParams).
        std::function<QCoro::Task<SignedPhotoParams>(QString storeId, QString productId, QString storageSlot)>
            signPhoto;
        std::shared_ptr<AppDatabase> database;
        std::function<QString()> storeId; // the current store, "" when there is none
        QUrl trustedOrigin;               // the backend's base address
    };
    // The host's address, the backend's refusal (the screen words it), or neither.
    struct Outcome {
        std::optional<QString> address;
        std::optional<Failure> refusal;
    };

    explicit ConditionPhotoUpload(Dependencies deps);

    // The slot name the backend and the queue know a slot by: "u" + the unit id without its
    // dashes + "_" + the slot for a handset's photo, else the slot itself.
    static QString storageSlot(const std::optional<QString> &unitId, const QString &slot);

    // The longest side a kept photo may have, and the JPEG quality it is written with.
    static constexpr int kMaxPhotoSide = 1400;
    static constexpr int kPhotoQuality = 85;
    // A picture chosen for a slot, as it is kept and sent: decoded, scaled down to fit
    // kMaxPhotoSide × kMaxPhotoSide (never up), and written as a new JPEG of quality
    // kPhotoQuality into `folder` (created when missing). Its path, or none when the file
    // is not a picture or cannot be written.
    static std::optional<QString> keepReduced(const QString &sourcePath, const QString &folder);

    QString currentStoreId() const;
    QCoro::Task<Outcome> upload(QString productId, QString storageSlot, QString filePath);
    // Writes the queue row; false when there is no product or store, or the database fails.
    bool queue(const QString &fieldKey, const QString &localPath, const QString &productId, const QString &storageSlot,
               const std::optional<QString> &unitId);
    // A photo finished after its strip was closed: its address goes into the stored values
    // of the product (or unit), queued for upload; when there is no stored row yet the photo
    // waits in the queue instead.
    void settleLate(const QString &fieldKey, const QString &productId, const QString &slot, const QString &storageSlot,
                    const std::optional<QString> &unitId, const QString &localPath, const Outcome &outcome);

private:
    Dependencies m_deps;
};
