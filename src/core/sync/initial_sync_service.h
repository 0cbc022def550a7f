#pragma once

// Refreshes one store's local copy from the backend: every collection of the store is asked
// for (most with the cursor of their last pull, "updatedSince") and merged into the local
// database. A run for a store starts at most once every 300 seconds (the throttle) unless
// forced; a run that could not reach the backend (a pull without a reply, or with a server
// error) does not count: it holds back no later run, and the timer tries again 30 s after it.
// StoreRefreshSchedule runs it on its own while the application is open.
//
// The cursors are the signed-in member's: what the backend sends depends on who asks (a
// salesperson's customers come without their debts), so a pull for another member, or for the
// same member in another role, clears the store's cursors and pulls from the start.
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
class Session;

class InitialSyncService {
public:
    static constexpr qint64 throttleSeconds = 300;
    // How long after a run that could not reach the backend the timer tries again (at most
    // the throttle).
    static constexpr qint64 retrySeconds = 30;

    // `throttle`: the shortest time between two runs of a store that are not forced (tests
    // shorten it).
    InitialSyncService(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                       std::chrono::seconds throttle = std::chrono::seconds(throttleSeconds));

    // False when the throttle skipped the run; otherwise whether the store's local copy looked
    // empty before the run (no product, or no sale, or no expense).
    QCoro::Task<bool> runIfNeeded(QString storeId, bool force = false);
    // The same with a throttle of its own: skipped while the store's last good run started less
    // than `freshFor` ago (the window coming to the front asks with 30 s).
    QCoro::Task<bool> runUnlessFresh(QString storeId, std::chrono::seconds freshFor);

    std::chrono::seconds throttle() const { return m_throttle; }
    // Whether the store's last good run (or one under way) started less than `within` ago.
    bool isFresh(const QString &storeId, std::chrono::milliseconds within) const;
    // How long until the timer's run of the store would go (0 when it would now): the throttle
    // after the last good run, and the retry time after a run that did not reach the backend.
    std::chrono::milliseconds untilDue(const QString &storeId) const;

    // Who pulls: the session's signed-in member and their role in the store (the cursors are
    // theirs). Without it the pulls name no one.
    void followSession(std::weak_ptr<const Session> session);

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
    // A run of the store unless one started less than `freshFor` ago (none: forced).
    QCoro::Task<bool> run(QString storeId, std::optional<std::chrono::milliseconds> freshFor);

    SyncPull::PullContext m_pulls;
    std::chrono::seconds m_throttle;
    // When the last good run of each store (or the one under way) started.
    QHash<QString, QDateTime> m_lastRunByStore;
    // When the last run of each store that did not reach the backend ended (none after a good one).
    QHash<QString, QDateTime> m_lastFailureByStore;
};

// Keeps the current store's local copy fresh while the application runs, so that what another
// device records shows here without anyone asking: a run of InitialSyncService as soon as a
// store becomes current, then again each time the throttle lets one go (every 300 s, or the
// service's shorter throttle; 30 s after a run that could not reach the backend), and when the
// window comes back to the front, unless the last good run is under 30 s old. A refresh the
// user asks for runs at once, forced. One run at a time: what is asked during a run follows it.
class StoreRefreshSchedule : public QObject {
    Q_OBJECT
public:
    // The window coming to the front pulls unless the last good run is younger than this.
    static constexpr std::chrono::seconds freshOnActivation{30};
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
    // Why a run is asked for, from the weakest to the strongest: a run asked during another
    // goes with the strongest reason asked meanwhile.
    enum class Ask { timer, activation, forced };

    void request(Ask ask);
    void tick();
    void arm();
    QCoro::Task<> run(Ask ask);
    QString storeId() const;

    std::shared_ptr<InitialSyncService> m_sync;
    CurrentStore m_currentStore;
    QTimer m_timer;
    QString m_storeSeen;
    bool m_running = false;
    std::optional<Ask> m_queued;
    int m_runsStarted = 0;
};
