#pragma once

// The pull of each collection of a store, by group; each merges what its request brought back
// into the local database and commits its cursor where its rules say (pull.h).

#include "core/sync/pull/pull.h"

namespace SyncPull {

// catalogue_pulls.cpp: products and services.
QCoro::Task<> pullProducts(Pull pull);
QCoro::Task<> pullServices(Pull pull);

// sales_pull.cpp: sales with their lines.
QCoro::Task<> pullSales(Pull pull);
bool nextSalesPage(const Pull &pull, qsizetype size);

// service_jobs_pull.cpp: service jobs with their lines and payments.
QCoro::Task<> pullServiceJobs(Pull pull);

// expense_and_credit_pulls.cpp: expenses, customers, credits with their repayments, and
// change notes.
QCoro::Task<> pullExpenses(Pull pull);
QCoro::Task<> pullCustomers(Pull pull);
QCoro::Task<> pullCredits(Pull pull);
QCoro::Task<> pullChangeIous(Pull pull);

// device_and_invoice_pulls.cpp: serialised units, device passports, swaps and invoices.
QCoro::Task<> pullUnits(Pull pull);
QCoro::Task<> pullPassports(Pull pull);
QCoro::Task<> pullSwaps(Pull pull);
QCoro::Task<> pullInvoices(Pull pull);

// store_setup_pulls.cpp: product attributes, store members and category templates.
QCoro::Task<> pullProductAttributes(Pull pull);
QCoro::Task<> pullStoreMembers(Pull pull);
QCoro::Task<> pullCategoryTemplates(Pull pull);

} // namespace SyncPull
