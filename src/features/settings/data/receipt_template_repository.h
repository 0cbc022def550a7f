#pragma once

#include "core/sync/sync_pass_request.h"
#include "features/pos/domain/receipt_template.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Each store's receipt layout: read from the local database once per store and then kept in
// memory for the life of the process; saves and resets are written locally and queued for
// upload to the store on the server.
class ReceiptTemplateRepository {
public:
    // triggerSync asks for an upload pass; it must return at once.
    explicit ReceiptTemplateRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync = {});

    // The store's layout; never fails: a missing row, unreadable JSON or a database error
    // gives the standard layout (which is then kept for the store).
    QCoro::Task<ReceiptTemplate> forStore(QString storeId);
    // Stores, keeps and queues the layout. Database failures reach the caller.
    QCoro::Task<void> save(QString storeId, ReceiptTemplate layout);
    // Removes the store's own layout and queues the standard one for the server.
    QCoro::Task<void> resetToDefault(QString storeId);

    // The synchronous forms of the three above.
    ReceiptTemplate forStoreNow(const QString &storeId);
    void saveNow(const QString &storeId, const ReceiptTemplate &layout);
    void resetToDefaultNow(const QString &storeId);

    static constexpr const char *kEntityType = "receipt_template";

private:
    // Queues the layout for the store on the server (inside the caller's transaction).
    void queueForStore(const QString &storeId, const ReceiptTemplate &layout);
    void requestUpload();

    std::shared_ptr<AppDatabase> m_db;
    SyncPassRequest m_triggerSync;
    QHash<QString, ReceiptTemplate> m_memory;
};
