/*
 * Holds the constant table that ties a queue row's entity type to its upload function and local
 * table, and looks rows up in it. The types without local rows carry null for both table and key.
 * Key columns differ: product_attributes goes by product_id and device_passports by imei, so a
 * caller must take localKey from the row rather than assume "id".
 */
#include "core/sync/upload/upload.h"

#include "core/sync/upload/upload_handlers.h"

namespace SyncUpload {

namespace {

// One row per entity type the queue carries.
constexpr UploadEntity kUploads[] = {
    {"sale", &syncSale, "local_sales", "id"},
    {"expense", &syncExpense, "local_expenses", "id"},
    {"product", &syncProduct, "local_products", "id"},
    {"restock", &syncRestock, "stock_history", "id"},
    {"customer", &syncCustomer, "customers_table", "id"},
    {"credit", &syncCredit, "credit_transactions_table", "id"},
    {"credit_payment", &syncCreditPayment, "credit_payments_table", "id"},
    {"change_iou", &syncChangeIou, "change_ious_table", "id"},
    {"refund", &syncRefund, "sale_refunds_table", "id"},
    {"job", &syncJob, "local_service_jobs", "id"},
    {"service", &syncService, nullptr, nullptr},
    {"store_settings", &syncStoreSettings, nullptr, nullptr},
    {"category_template", &syncCategoryTemplate, "category_templates", "id"},
    {"product_attributes", &syncProductAttributes, "product_attributes", "product_id"},
    {"product_unit", &syncProductUnit, "product_units", "id"},
    {"device_passport", &syncDevicePassport, "device_passports", "imei"},
    {"swap", &syncSwap, "swap_transactions", "id"},
    {"invoice", &syncInvoice, "invoices", "id"},
    {"receipt_template", &syncReceiptTemplate, nullptr, nullptr},
    {"stock_movement", &syncStockMovement, "stock_movements", "id"},
};

} // namespace

const UploadEntity *findUploadEntity(const QString &entityType)
{
    // A linear search over twenty rows; the pointer handed back stays valid for the whole run, as
    // the table is static.
    for (const UploadEntity &entity : kUploads)
        if (entityType == QLatin1String(entity.entityType))
            return &entity;
    return nullptr;
}

std::span<const UploadEntity> uploadEntities()
{
    // The span views the static table itself, without a copy.
    return kUploads;
}

} // namespace SyncUpload
