/*
 * Serves receipt layouts from an in-memory map, falling back to the database row and then to the
 * standard layout. The coroutine methods only forward to the synchronous ones, which do the work
 * before the coroutine completes. Saving and resetting follow the same order: change the row and
 * queue the upload in one transaction, update the map, then ask for an upload pass.
 */
#include "features/settings/data/receipt_template_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/receipt_template_ops.h"
#include "core/storage/database/sync_enqueue.h"

#include <QDebug>
#include <QJsonDocument>
#include <exception>

ReceiptTemplateRepository::ReceiptTemplateRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync)
    : m_db(std::move(db)), m_triggerSync(std::move(triggerSync))
{
}

QCoro::Task<ReceiptTemplate> ReceiptTemplateRepository::forStore(QString storeId)
{
    co_return forStoreNow(storeId);
}

QCoro::Task<void> ReceiptTemplateRepository::save(QString storeId, ReceiptTemplate layout)
{
    saveNow(storeId, layout);
    co_return;
}

QCoro::Task<void> ReceiptTemplateRepository::resetToDefault(QString storeId)
{
    resetToDefaultNow(storeId);
    co_return;
}

ReceiptTemplate ReceiptTemplateRepository::forStoreNow(const QString &storeId)
{
    // A hit skips the database, so a row changed by other code is not noticed once the store has
    // an entry here.
    if (auto it = m_memory.constFind(storeId); it != m_memory.constEnd())
        return *it;
    ReceiptTemplate layout = ReceiptTemplate::standard();
    try {
        if (const std::optional<QString> text = m_db->receiptTemplates().loadReceiptTemplate(storeId)) {
            const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
            // Text that does not parse as a JSON object, such as "[]" or a cut-off string, leaves
            // the standard layout set above in place.
            if (doc.isObject())
                layout = ReceiptTemplate::fromJson(doc.object());
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("[receipt-layout] using the standard layout:") << e.what();
        layout = ReceiptTemplate::standard();
    }
    m_memory.insert(storeId, layout);
    return layout;
}

void ReceiptTemplateRepository::saveNow(const QString &storeId, const ReceiptTemplate &layout)
{
    // The row and its queue entry are written together: never one without the other.
    m_db->transaction([&] {
        m_db->receiptTemplates().saveReceiptTemplate(storeId, layout.toJsonText());
        queueForStore(storeId, layout);
    });
    // Runs only once the transaction has returned: if it throws, the map still holds the layout
    // from before the save.
    m_memory.insert(storeId, layout);
    requestUpload();
}

void ReceiptTemplateRepository::resetToDefaultNow(const QString &storeId)
{
    m_db->transaction([&] {
        m_db->receiptTemplates().deleteReceiptTemplate(storeId);
        // The server is sent the full standard layout as an ordinary update, not a deletion.
        queueForStore(storeId, ReceiptTemplate::standard());
    });
    // Dropping the entry makes the next read go back to the database, where the missing row gives
    // the standard layout.
    m_memory.remove(storeId);
    requestUpload();
}

void ReceiptTemplateRepository::queueForStore(const QString &storeId, const ReceiptTemplate &layout)
{
    enqueueChange(*m_db, {QString::fromLatin1(kEntityType), QStringLiteral("update"), storeId,
                          queuePayload({{QStringLiteral("storeId"), storeId},
                                        {QStringLiteral("receiptTemplate"), layout.toJson().toVariantMap()}}),
                          QueueRowKey::entity});
}

void ReceiptTemplateRepository::requestUpload()
{
    if (!m_triggerSync)
        return;
    // The change is already stored and queued by now, so a failed request is logged and not
    // reported to the caller as a failed save.
    try {
        m_triggerSync();
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("[receipt-layout] upload request failed:") << e.what();
    }
}
