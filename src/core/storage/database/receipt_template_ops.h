#pragma once

// The stores' receipt layouts (receipt_templates): one row per store holding the layout as
// JSON text. Times are epoch milliseconds.

#include <QString>
#include <optional>

class AppDatabase;

// A group the database holds (AppDatabase::receiptTemplates()); callers include this header.
class ReceiptTemplateOps {
public:
    explicit ReceiptTemplateOps(AppDatabase &db) : m_db(db) {}

    // The store's layout JSON, or none when the store has no row.
    std::optional<QString> loadReceiptTemplate(const QString &storeId);
    // Inserts the row ("pending_create"), or overwrites the JSON and time of the store's row
    // and marks it "pending_update".
    void saveReceiptTemplate(const QString &storeId, const QString &templateJson);
    void deleteReceiptTemplate(const QString &storeId);
    // The layout the server holds for the store, written like saveReceiptTemplate unless a
    // change of this device's is still waiting in the upload queue ("receipt_template_" + the
    // store id): then the local layout is kept and false is returned.
    bool saveServerReceiptTemplate(const QString &storeId, const QString &templateJson);

private:
    AppDatabase &m_db;
};
