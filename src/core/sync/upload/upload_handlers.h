#pragma once

// The upload of each entity type, by group. Each takes the queue row with its decoded payload
// and store (upload.h) and lets the request's error pass unchanged unless it says otherwise.

#include "core/sync/upload/upload.h"

namespace SyncUpload {

// sale_uploads.cpp: sales, refunds and expenses.
QCoro::Task<> syncSale(Upload upload);
QCoro::Task<> syncRefund(Upload upload);
QCoro::Task<> syncExpense(Upload upload);

// product_uploads.cpp: products (with the move to the server's id), restocks and stock movements.
QCoro::Task<> syncProduct(Upload upload);
QCoro::Task<> syncRestock(Upload upload);
QCoro::Task<> syncStockMovement(Upload upload);

// store_uploads.cpp: store settings, the receipt layout, category templates and a product's
// category values.
QCoro::Task<> syncStoreSettings(Upload upload);
QCoro::Task<> syncReceiptTemplate(Upload upload);
QCoro::Task<> syncCategoryTemplate(Upload upload);
QCoro::Task<> syncProductAttributes(Upload upload);

// customer_uploads.cpp: customers, credits, repayments and change notes.
QCoro::Task<> syncCustomer(Upload upload);
QCoro::Task<> syncCredit(Upload upload);
QCoro::Task<> syncCreditPayment(Upload upload);
QCoro::Task<> syncChangeIou(Upload upload);

// service_uploads.cpp: service jobs and the service catalogue.
QCoro::Task<> syncJob(Upload upload);
QCoro::Task<> syncService(Upload upload);

// device_uploads.cpp: serialised units (with the move to the server's id), passports and swaps.
QCoro::Task<> syncProductUnit(Upload upload);
QCoro::Task<> syncDevicePassport(Upload upload);
QCoro::Task<> syncSwap(Upload upload);

// invoice_uploads.cpp: invoices, their settlement and cancellation.
QCoro::Task<> syncInvoice(Upload upload);

} // namespace SyncUpload
