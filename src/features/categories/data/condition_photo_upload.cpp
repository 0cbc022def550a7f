/*
 * Prepares a condition photo and gets it to the image host, or puts it in a queue for later. A
 * chosen picture is first reduced to a new JPEG on disk; the upload then asks the backend for
 * signed parameters and sends the file with them. Problems met on the way come back as an outcome
 * without an address, which leaves the next step to the caller. A photo that finishes late is
 * written into the stored values directly, with the queue as the way out.
 */
#include "features/categories/data/condition_photo_upload.h"

#include "core/network/image_host_upload.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

ConditionPhotoUpload::ConditionPhotoUpload(Dependencies deps) : m_deps(std::move(deps)) {}

QString ConditionPhotoUpload::storageSlot(const std::optional<QString> &unitId, const QString &slot)
{
    // A blank unit id counts as none. The unit "ab-12" with the slot "front" gives "uab12_front";
    // without a unit the result is just "front".
    const QString unit = unitId ? unitId->trimmed() : QString();
    if (unit.isEmpty())
        return slot;
    return QStringLiteral("u") + QString(unit).remove(QLatin1Char('-')) + QLatin1Char('_') + slot;
}

std::optional<QString> ConditionPhotoUpload::keepReduced(const QString &sourcePath, const QString &folder)
{
    QImageReader reader(sourcePath);
    reader.setAutoTransform(true); // a camera's rotation tag is applied before the size is judged
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning().noquote() << "[ConditionPhoto] not a picture:" << reader.errorString();
        return std::nullopt;
    }
    // Keeps the proportions: 4000 × 3000 becomes 1400 × 1050. A picture of exactly 1400 on its
    // longer side is left as it is.
    if (image.width() > kMaxPhotoSide || image.height() > kMaxPhotoSide)
        image = image.scaled(kMaxPhotoSide, kMaxPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: what was see-through shows white.
        QImage flat(image.size(), QImage::Format_RGB32);
        // A new QImage starts with undefined pixels, so the background must be filled before
        // drawing over it.
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // The painter must let go of the image before it is assigned and later saved.
        painter.end();
        image = flat;
    }
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // A fresh name for each copy: choosing the same picture twice gives two files, and neither
    // replaces the other.
    const QString path =
        QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg"));
    QSaveFile out(path);
    // The order matters: QSaveFile writes to a temporary file and commit puts it in place, so a
    // failed open or encoding never reaches commit and leaves no half-written picture under this
    // path.
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "JPEG", kPhotoQuality) || !out.commit()) {
        qWarning().noquote() << "[ConditionPhoto] reduced copy not written:" << out.errorString();
        return std::nullopt;
    }
    return path;
}

QString ConditionPhotoUpload::currentStoreId() const
{
    return m_deps.storeId ? m_deps.storeId() : QString();
}

QCoro::Task<ConditionPhotoUpload::Outcome> ConditionPhotoUpload::upload(QString productId, QString storageSlot,
                                                                        QString filePath)
{
    Outcome outcome;
    const QString storeId = currentStoreId();
    // Leaves both address and refusal unset, the same answer as for a missing network.
    if (productId.isEmpty() || storeId.isEmpty() || !m_deps.signPhoto)
        co_return outcome;
    const auto signPhoto = m_deps.signPhoto; // a copy: what it calls stays alive until the answer
    auto asked = signPhoto(storeId, productId, storageSlot);
    const SignedPhotoParams signedParams = co_await std::move(asked);
    if (!signedParams.params) {
        outcome.refusal = signedParams.refusal;
        co_return outcome;
    }
    const QJsonObject ticket = *signedParams.params;
    // A ticket without an address or parameters cannot be sent; it too ends with neither an
    // address nor a refusal.
    if (!ticket.value(QStringLiteral("uploadUrl")).isString() || !ticket.value(QStringLiteral("params")).isObject())
        co_return outcome;
    auto sent = ImageHostUpload::send(ticket, filePath, m_deps.trustedOrigin);
    const auto published = co_await std::move(sent);
    // A refusal can come from the signing step alone; a failed send just leaves the address unset.
    if (published)
        outcome.address = published->secureUrl;
    co_return outcome;
}

bool ConditionPhotoUpload::queue(const QString &fieldKey, const QString &localPath, const QString &productId,
                                 const QString &storageSlot, const std::optional<QString> &unitId)
{
    const QString storeId = currentStoreId();
    if (productId.isEmpty() || localPath.isEmpty() || storeId.isEmpty() || !m_deps.database)
        return false;
    try {
        m_deps.database->categories().queuePhotoUpload(fieldKey, localPath, productId, storageSlot, storeId, unitId);
        return true;
    } catch (const std::exception &e) {
        // The exception becomes false, so callers have one kind of failure to handle.
        qWarning().noquote() << "[ConditionPhoto] not queued:" << e.what();
        return false;
    }
}

void ConditionPhotoUpload::settleLate(const QString &fieldKey, const QString &productId, const QString &slot,
                                      const QString &storageSlot, const std::optional<QString> &unitId,
                                      const QString &localPath, const Outcome &outcome)
{
    // A blank unit id is treated as none, as in storageSlot, so the stored row and the slot name
    // agree on whose photo it is. The queue call at the end is reached without an address, without
    // a row to write to, or after a database error.
    if (outcome.address && m_deps.database) {
        try {
            const bool written =
                unitId && !unitId->trimmed().isEmpty()
                    ? m_deps.database->categories().replaceUnitPhotoPath(fieldKey, slot, *unitId, *outcome.address)
                    : m_deps.database->categories().replacePhotoPath(fieldKey, productId, slot, *outcome.address);
            if (written)
                return;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ConditionPhoto] address not stored:" << e.what();
        }
    }
    queue(fieldKey, localPath, productId, storageSlot, unitId);
}
