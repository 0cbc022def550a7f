/*
 * Keeps one receipt layout per store, keyed by the store id. A local save is an upsert, and a
 * layout from the server goes through the same save after a look at the upload queue.
 */
#include "core/storage/database/receipt_template_ops.h"

#include "core/storage/database/app_database.h"

namespace {
const QString kTable = QStringLiteral("receipt_templates");
}

std::optional<QString> ReceiptTemplateOps::loadReceiptTemplate(const QString &storeId)
{
    const auto row =
        m_db.selectOne(QStringLiteral("SELECT template_json FROM receipt_templates WHERE store_id = ?"), {storeId});
    if (!row)
        return std::nullopt;
    const QVariant json = row->value(QStringLiteral("template_json"));
    // A row whose JSON is NULL reads the same as no row, while an empty text is returned as it is.
    if (!json.isValid() || json.isNull())
        return std::nullopt;
    return json.toString();
}

void ReceiptTemplateOps::saveReceiptTemplate(const QString &storeId, const QString &templateJson)
{
    // The insert leaves sync_status out, so a first save gets the column's default.
    m_db.execute(QStringLiteral("INSERT INTO receipt_templates (store_id, template_json, updated_at) "
                                "VALUES (?, ?, ?) ON CONFLICT(store_id) DO UPDATE SET "
                                "template_json = excluded.template_json, updated_at = excluded.updated_at, "
                                "sync_status = 'pending_update'"),
                 {storeId, templateJson, m_db.nowMillis()}, {kTable});
}

void ReceiptTemplateOps::deleteReceiptTemplate(const QString &storeId)
{
    m_db.execute(QStringLiteral("DELETE FROM receipt_templates WHERE store_id = ?"), {storeId}, {kTable});
}

bool ReceiptTemplateOps::saveServerReceiptTemplate(const QString &storeId, const QString &templateJson)
{
    AppDatabase &db = m_db;
    // The queue check and the save share one transaction, so the answer of the check still holds
    // when the layout is written.
    return db.transaction([&] {
        const auto waiting = db.selectOne(QStringLiteral("SELECT 1 AS waiting FROM sync_queue WHERE id = ?"),
                                          {QStringLiteral("receipt_template_") + storeId});
        if (waiting)
            return false;
        saveReceiptTemplate(storeId, templateJson);
        return true;
    });
}
