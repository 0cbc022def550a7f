#pragma once

// Local storage of service jobs (with their lines and payments), the service catalogue, the
// expenses book, the advisor chat's saved conversation and the cached members of a store.
// None of these writes queues an upload: the features do that themselves.

#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// A group the database holds (AppDatabase::jobService()); callers include this header.
class JobServiceOps {
public:
    explicit JobServiceOps(AppDatabase &db) : m_db(db) {}

    // ---- jobs
    std::optional<LocalServiceJob> getJob(const QString &jobId);
    QList<LocalServiceJobItem> getJobItems(const QString &jobId);
    QList<LocalServiceJobPayment> getJobPayments(const QString &jobId);
    // Inserts the job, or overwrites the columns the update set carries on an existing id.
    void upsertJob(const LocalServiceJobsCompanion &job);
    // A plain insert: an existing payment id fails.
    void insertJobPayment(const LocalServiceJobPaymentsCompanion &payment);
    // Replaces every line of the job, in one transaction (joining the caller's). A line
    // without a job id takes this one; a line naming another job is refused before anything
    // is written.
    void replaceJobItems(const QString &jobId, const QList<LocalServiceJobItemsCompanion> &items);
    // Writes the columns the update set carries on the job of that id; the rows changed.
    int updateJob(const QString &jobId, const LocalServiceJobsCompanion &fields);
    // Writes the sum of the job's payments into amount_paid (nothing else) and returns it.
    qint64 recomputeJobAmountPaid(const QString &jobId);
    // Jobs neither "completed" nor "cancelled" and not "pending_delete", newest created first.
    QList<LocalServiceJob> activeJobsForStore(const QString &storeId);
    OpsWatch<QList<LocalServiceJob>> watchActiveJobsForStore(const QString &storeId, QObject *parent);

    // ---- services
    // The store's active services.
    QList<LocalService> getServicesForStore(const QString &storeId);
    // One service of any store, active or not.
    std::optional<LocalService> getService(const QString &serviceId);
    // The store's active products in stored order: what a job's product lines are made from.
    QList<LocalProduct> jobCatalogueProducts(const QString &storeId);
    // Replaces the store's catalogue in one transaction; other stores are untouched. A
    // service with a change still queued for upload keeps its local state (its row stays, or
    // stays away for a removal), whatever the list says.
    void replaceServicesForStore(const QString &storeId, const QList<LocalServicesCompanion> &services);
    // Inserts each, or overwrites the columns it carries on an existing id; nothing when empty.
    void upsertServices(const QList<LocalServicesCompanion> &services);
    // Writes services pulled from the server, in one transaction: each inserted, or its columns
    // overwritten; with `whole` (the reply is the store's whole catalogue) the store's services
    // it does not list, nor `unread` (its rows that could not be read), are removed. A service
    // with a change still queued for upload keeps its local state, whatever the list says.
    void mergePulledServices(const QString &storeId, const QList<LocalServicesCompanion> &services, bool whole,
                             const QSet<QString> &unread = {});
    void deleteServiceLocally(const QString &serviceId);

    // ---- expenses
    // Newest expense_date first.
    QList<LocalExpense> getExpensesForStore(const QString &storeId);
    // Whether the store has any expense here (one indexed lookup, nothing read).
    bool storeHasExpenses(const QString &storeId);
    OpsWatch<QList<LocalExpense>> watchExpensesForStore(const QString &storeId, QObject *parent);
    void insertExpense(const LocalExpensesCompanion &expense);
    // Writes category, description and amount and marks the expense "pending_update".
    void updateExpenseLocal(qint64 amount, const QString &category, const std::optional<QString> &description,
                            const QString &id);
    void deleteExpenseLocal(const QString &expenseId);

    // ---- advisor chat
    void saveAiConversation(const QString &storeId, const QVariantList &messages);
    // The saved messages that are objects, in order; empty without a row or when the stored
    // value is not a list. Text that is not JSON throws DatabaseError.
    QList<QVariantMap> loadAiConversation(const QString &storeId);
    void clearAiConversation(const QString &storeId);

    // ---- store members
    // Every column of the store's cached members; named ones first, by name without regard
    // to case, then those without a name.
    QList<QVariantMap> storeMembers(const QString &storeId);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
