#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class InventoryRepository;

// Uploads the condition photos that were kept on the device while the server could not be
// reached (the "pending_photo_uploads" queue) and puts each hosted address in the place of
// the local path in the product's or the unit's attributes. The sync worker runs drain()
// after an upload pass that did not fail.
class PhotoUploadQueue {
public:
    static constexpr int kMaxAttempts = 6;

    // `trustedOrigin`: the backend's base address, whose scheme and host may serve uploads.
    PhotoUploadQueue(std::shared_ptr<AppDatabase> db, std::shared_ptr<InventoryRepository> inventory,
                     QUrl trustedOrigin = {});

    // One run over the oldest queued photos (at most 20): a photo that failed 6 times or
    // whose file is gone is dropped; the others are uploaded one after the other, and the
    // first failed upload adds an attempt to its row and ends the run. An upload that got no
    // reply (the backend or the host could not be reached) ends the run without spending an
    // attempt: being offline uses none. An uploaded photo whose product or unit has no
    // attributes holding the slot adds an attempt to its row too (it is tried again later)
    // and the run goes on. The address is written into the slot the photo belongs to (a
    // handset's "u<unit>_front" is the slot "front" of that unit). Returns the number of
    // photos uploaded and written. A database error ends the run and reaches the caller.
    QCoro::Task<int> drain();

    // The outcome of one upload: the hosted address, or why there is none.
    struct Sent {
        std::optional<QString> address;
        bool noReply = false; // nobody answered: not the photo's fault
    };
    // Uploads one photo; never throws.
    QCoro::Task<Sent> upload(QString filePath, QString productId, QString slot, QString storeId);

    // The slot of the photos field a queued row's storage slot stands for: for a unit's photo
    // the storage slot without its "u<unit id>_" prefix, else the storage slot itself.
    static QString fieldSlot(const QString &storageSlot, const QString &unitId);

private:
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<InventoryRepository> m_inventory;
    QUrl m_trustedOrigin;
};
