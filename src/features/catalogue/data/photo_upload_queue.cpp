#include "features/catalogue/data/photo_upload_queue.h"

#include "core/error/guarded.h"
#include "core/network/image_host_upload.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "features/catalogue/data/inventory_repository.h"

#include <QFileInfo>

PhotoUploadQueue::PhotoUploadQueue(std::shared_ptr<AppDatabase> db, std::shared_ptr<InventoryRepository> inventory,
                                   QUrl trustedOrigin)
    : m_db(std::move(db)), m_inventory(std::move(inventory)), m_trustedOrigin(std::move(trustedOrigin))
{
}

QCoro::Task<int> PhotoUploadQueue::drain()
{
    const QList<QVariantMap> rows = m_db->categories().pendingPhotoUploads();
    int uploaded = 0;
    for (const QVariantMap &row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        const QString path = row.value(QStringLiteral("local_path")).toString();
        if (row.value(QStringLiteral("attempts")).toInt() >= kMaxAttempts || path.isEmpty() ||
            !QFileInfo(path).isFile()) {
            m_db->categories().clearPhotoUpload(id);
            continue;
        }
        const QString productId = row.value(QStringLiteral("product_id")).toString();
        const QString slot = row.value(QStringLiteral("slot")).toString();
        auto sending = upload(path, productId, slot, row.value(QStringLiteral("store_id")).toString());
        const Sent sent = co_await std::move(sending);
        if (!sent.address) {
            // Offline the photo is not at fault: it keeps its attempts for when it can go.
            if (!sent.noReply)
                m_db->categories().markPhotoUploadAttempt(id);
            break;
        }
        const QString address = *sent.address;
        const QString fieldKey = row.value(QStringLiteral("field_key")).toString();
        const QString unitId = row.value(QStringLiteral("unit_id")).toString().trimmed();
        const bool written =
            !unitId.isEmpty()
                ? m_db->categories().replaceUnitPhotoPath(fieldKey, fieldSlot(slot, unitId), unitId, address)
                : m_db->categories().replacePhotoPath(fieldKey, productId, slot, address);
        if (!written) {
            // Nothing holds the slot yet (the attributes were not written, or no longer have
            // the field): the row stays with one more failed attempt, and goes once it has
            // used them all.
            m_db->categories().markPhotoUploadAttempt(id);
            continue;
        }
        ++uploaded;
        m_db->categories().clearPhotoUpload(id);
    }
    co_return uploaded;
}

QString PhotoUploadQueue::fieldSlot(const QString &storageSlot, const QString &unitId)
{
    if (unitId.trimmed().isEmpty() || !storageSlot.startsWith(QLatin1Char('u')))
        return storageSlot;
    // "u" + the unit id without its dashes + "_": the unit id is the one the photo was queued
    // under, or the server's after the unit moved to it; neither holds a "_".
    const qsizetype cut = storageSlot.indexOf(QLatin1Char('_'));
    return cut > 1 && cut + 1 < storageSlot.size() ? storageSlot.mid(cut + 1) : storageSlot;
}

QCoro::Task<PhotoUploadQueue::Sent> PhotoUploadQueue::upload(QString filePath, QString productId, QString slot,
                                                             QString storeId)
{
    try {
        auto asking = m_inventory->getImageUploadParams(storeId, productId, slot);
        const auto ticket = co_await std::move(asking);
        if (!ticket) {
            const Failure &failure = ticket.error();
            const bool noReply =
                !failure.statusCode && (failure.kind == FailureKind::offline || failure.kind == FailureKind::timeout);
            co_return Sent{std::nullopt, noReply};
        }
        if (!ticket->value(QStringLiteral("uploadUrl")).isString() ||
            !ticket->value(QStringLiteral("params")).isObject())
            co_return Sent{};
        auto sending = ImageHostUpload::send(*ticket, filePath, m_trustedOrigin);
        const auto published = co_await std::move(sending);
        if (!published)
            co_return Sent{std::nullopt, published.error() == ImageHostUpload::Failure::noReply};
        co_return Sent{published->secureUrl, false};
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[PhotoUpload] sending a photo"), std::current_exception());
        co_return Sent{};
    }
}
