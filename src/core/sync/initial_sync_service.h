#pragma once

// Refreshes one store's local copy from the backend: every collection of the store is asked
// for (most with the cursor of their last pull, "updatedSince") and merged into the local
// database. A run for a store starts at most once every 300 seconds (the throttle) unless
// forced. StoreRefreshSchedule runs it on its own while the application is open.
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
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;

class InitialSyncService {
public:
    static constexpr qint64 throttleSeconds = 300;

    // `throttle`: the shortest time between two runs of a store that are not forced (tests
    // shorten it).
    InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                       std::chrono::seconds throttle = std::chrono::seconds(throttleSeconds));

    // False when the throttle skipped the run; otherwise whether the store's local copy looked
    // empty before the run (no product, or no sale, or no expense).
    QCoro::Task<bool> runIfNeeded(QString storeId, bool force = false);

    std::chrono::seconds throttle() const { return m_throttle; }
    // How long until a run of the store that is not forced would go (0 when it would now).
    std::chrono::milliseconds untilDue(const QString &storeId) const;

    // The clock of the throttle and of pulled rows' default times (tests move it); an empty
    // function restores the system clock.
    void setClock(std::function<QDateTime()> now) { m_pulls.clock = std::move(now); }
    // How many pulled product rows wait before they are written in one transaction
    // (PullContext::productRowsPerWrite; tests make it small).
    void setProductRowsPerWrite(qsizetype rows) { m_pulls.productRowsPerWrite = std::max<qsizetype>(rows, 1); }
    // The rows the products pull writes between two commits (PullContext::productRowsPerCommit).
    void setProductRowsPerCommit(qsizetype rows) { m_pulls.productRowsPerCommit = std::max<qsizetype>(rows, 1); }
    // The same for the other pulls, which write a frame's worth of rows at a time
    // (PullContext::rowsPerWrite), and who is told of each of their writes (PullContext::onWrite).
    void setRowsPerWrite(qsizetype rows) { m_pulls.rowsPerWrite = std::max<qsizetype>(rows, 1); }
    void watchWrites(std::function<void(QStringView pull, qsizetype rows)> watch)
    {
        m_pulls.onWrite = std::move(watch);
    }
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
    std::chrono::seconds m_throttle;
    QHash<QString, QDateTime> m_lastRunByStore;
};

// Keeps the current store's local copy fresh while the application runs, so that what another
// device records shows here without anyone asking: a run of InitialSyncService as soon as a
// store becomes current, then again each time the throttle lets one go (every 300 s, or the
// service's shorter throttle), and when the window comes back to the front (under the same
// throttle). A refresh the user asks for runs at once, forced. One run at a time: what is asked
// during a run follows it.
class StoreRefreshSchedule : public QObject {
    Q_OBJECT
public:
    // The current store's id; none or empty while no store is current.
    using CurrentStore = std::function<std::optional<QString>()>;

    StoreRefreshSchedule(std::shared_ptr<InitialSyncService> sync, CurrentStore currentStore,
                         QObject *parent = nullptr);

    // The current store may have changed: a store that became current runs now (under the
    // throttle), and the timer follows it.
    void storeChanged();
    // The window came to the front.
    void windowActivated();
    // A forced run of the current store now (after the run under way).
    void refreshNow();

    bool isRunning() const { return m_running; }
    int runsStarted() const { return m_runsStarted; }
    // When the timer asks next (none while no store is current).
    std::optional<std::chrono::milliseconds> nextTick() const;

signals:
    // A run of the schedule ended (whatever it found); `ran` is false when the throttle held it.
    void runFinished(const QString &storeId, bool ran);

private:
    void request(bool force);
    void tick();
    void arm();
    QCoro::Task<> run(bool force);
    QString storeId() const;

    std::shared_ptr<InitialSyncService> m_sync;
    CurrentStore m_currentStore;
    QTimer m_timer;
    QString m_storeSeen;
    bool m_running = false;
    bool m_queued = false;
    bool m_queuedForce = false;
    int m_runsStarted = 0;
};
