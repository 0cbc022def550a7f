#pragma once

// Refreshes one store's local copy from the backend: every collection of the store is asked
// for (most with the cursor of their last pull, "updatedSince") and merged into the local
// database. A run for a store starts at most once every 300 seconds unless forced.
//
// A run: the emptiness check; the pulls of the first stage started together (products,
// services, service jobs, sales, expenses, customers, credits, change notes); the credit
// relink and the requeue of stranded invoices; then the pulls of the second stage one after
// the other (units, passports, swaps, product attributes, invoices, store members, category
// templates); finally the repair of sale-line costs. The pulls and their order are the table
// of pull/pull_table.cpp; every pull catches its own failure, logs one line and leaves its
// cursor where it was.

#include "core/sync/pull/pull.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;

class InitialSyncService {
public:
    static constexpr qint64 throttleSeconds = 300;

    InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db);

    // False when the throttle skipped the run; otherwise whether the store's local copy looked
    // empty before the run (no product, or no sale, or no expense).
    QCoro::Task<bool> runIfNeeded(QString storeId, bool force = false);

    // The clock of the throttle and of pulled rows' default times (tests move it); an empty
    // function restores the system clock.
    void setClock(std::function<QDateTime()> now) { m_pulls.clock = std::move(now); }
    // How many pulled product rows wait before they are written in one transaction
    // (PullContext::productRowsPerWrite; tests make it small).
    void setProductRowsPerWrite(qsizetype rows) { m_pulls.productRowsPerWrite = std::max<qsizetype>(rows, 1); }
    // How many pages a paged pull asks for ahead of the one it hands over
    // (PullContext::pagesAhead); at least the next one.
    void setPagesAhead(int pages) { m_pulls.pagesAhead = std::max(pages, 1); }

    // One pull of a run on its own, by its name in the table ("products", "service jobs" …);
    // it catches its own failure. `storeHadNoSales` is what the sales pull is told.
    QCoro::Task<> pull(QString name, QString storeId, bool storeHadNoSales = false);
    // The same for each pull by its own name.
    QCoro::Task<> syncProducts(QString storeId) { return pull(QStringLiteral("products"), std::move(storeId)); }
    QCoro::Task<> syncServices(QString storeId) { return pull(QStringLiteral("services"), std::move(storeId)); }
    QCoro::Task<> syncServiceJobs(QString storeId) { return pull(QStringLiteral("service jobs"), std::move(storeId)); }
    QCoro::Task<> syncSales(QString storeId, bool storeHadNoSales)
    {
        return pull(QStringLiteral("sales"), std::move(storeId), storeHadNoSales);
    }
    QCoro::Task<> syncExpenses(QString storeId) { return pull(QStringLiteral("expenses"), std::move(storeId)); }
    QCoro::Task<> syncCustomers(QString storeId) { return pull(QStringLiteral("customers"), std::move(storeId)); }
    QCoro::Task<> syncCredits(QString storeId) { return pull(QStringLiteral("credits"), std::move(storeId)); }
    QCoro::Task<> syncChangeIous(QString storeId) { return pull(QStringLiteral("change-ious"), std::move(storeId)); }
    QCoro::Task<> syncUnits(QString storeId) { return pull(QStringLiteral("units"), std::move(storeId)); }
    QCoro::Task<> syncPassports(QString storeId) { return pull(QStringLiteral("passports"), std::move(storeId)); }
    QCoro::Task<> syncSwaps(QString storeId) { return pull(QStringLiteral("swaps"), std::move(storeId)); }
    QCoro::Task<> syncProductAttributes(QString storeId)
    {
        return pull(QStringLiteral("product attributes"), std::move(storeId));
    }
    QCoro::Task<> syncInvoices(QString storeId) { return pull(QStringLiteral("invoices"), std::move(storeId)); }
    QCoro::Task<> syncStoreMembers(QString storeId) { return pull(QStringLiteral("members"), std::move(storeId)); }
    QCoro::Task<> syncCategoryTemplates(QString storeId)
    {
        return pull(QStringLiteral("categories"), std::move(storeId));
    }

private:
    QDateTime now() const { return m_pulls.now(); }

    SyncPull::PullContext m_pulls;
    QHash<QString, QDateTime> m_lastRunByStore;
};
