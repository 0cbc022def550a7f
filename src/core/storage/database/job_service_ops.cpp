/*
 * Stores service jobs with their lines and payments, the service catalogue, expenses, the advisor
 * chat and the member list of a store. Most reads and writes go through typed tables, with raw SQL
 * for sums, JSON caches and the upload queue. Lists of services coming in are checked against that
 * queue, so a service with an unsent local change is neither overwritten nor removed by
 * replaceServicesForStore or mergePulledServices. A job's amount_paid is a stored total that does
 * not follow its payments by itself: recomputeJobAmountPaid has to run after they change.
 */
#include "core/storage/database/job_service_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/typed_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>

namespace {

const QString kJobs = QStringLiteral("local_service_jobs");
const QString kExpenses = QStringLiteral("local_expenses");
const QString kConversations = QStringLiteral("ai_conversations_cache");

// The services with a change this device has not uploaded yet (a "service" row still in the
// queue).
QSet<QString> servicesWithUnsentChanges(AppDatabase &db)
{
    // These four states count as not yet uploaded, failed attempts included. The query covers all
    // stores, which does no harm as callers only test single ids against the set.
    const QList<QVariantMap> rows =
        RawSql(db).select(QStringLiteral("SELECT local_id FROM sync_queue WHERE entity_type = 'service' "
                                         "AND status IN ('pending', 'failed', 'deferred', 'in_progress')"));
    QSet<QString> ids;
    for (const QVariantMap &row : rows)
        ids.insert(row.value(QStringLiteral("local_id")).toString());
    return ids;
}

// A missing, null or blank name counts as none, so a member called "  " is sorted with the
// nameless ones by storeMembers.
bool hasName(const QVariantMap &member)
{
    const QVariant name = member.value(QStringLiteral("full_name"));
    return name.isValid() && !name.isNull() && !name.toString().trimmed().isEmpty();
}

} // namespace

// ---- jobs ----------------------------------------------------------------------------------------

std::optional<LocalServiceJob> JobServiceOps::getJob(const QString &jobId)
{
    return localServiceJobs(database()).getById(jobId);
}

QList<LocalServiceJobItem> JobServiceOps::getJobItems(const QString &jobId)
{
    return localServiceJobItems(database()).select(QStringLiteral("\"job_id\" = ?"), {jobId});
}

QList<LocalServiceJobPayment> JobServiceOps::getJobPayments(const QString &jobId)
{
    return localServiceJobPayments(database()).select(QStringLiteral("\"job_id\" = ?"), {jobId});
}

void JobServiceOps::upsertJob(const LocalServiceJobsCompanion &job)
{
    localServiceJobs(database()).insertOnConflictUpdate(job);
}

void JobServiceOps::insertJobPayment(const LocalServiceJobPaymentsCompanion &payment)
{
    localServiceJobPayments(database()).insert(payment);
}

void JobServiceOps::replaceJobItems(const QString &jobId, const QList<LocalServiceJobItemsCompanion> &items)
{
    // The lines are completed on a copy, so the caller's list stays as it was. A line without a
    // job id takes this job's, and one naming another job is refused. All of this comes before the
    // transaction, so the check precedes the delete.
    QList<LocalServiceJobItemsCompanion> lines = items;
    for (LocalServiceJobItemsCompanion &line : lines) {
        if (!line.jobId.present())
            line.jobId = jobId;
        else if (line.jobId.value() != jobId)
            OpsCheck::refuse(QStringLiteral("a line of job \"%1\" cannot be written under job \"%2\"")
                                 .arg(line.jobId.value().left(60), jobId.left(60)));
    }
    AppDatabase &db = database();
    // The old lines go first so that new lines may reuse their ids. One transaction covers both
    // steps, and an empty list leaves the job without lines.
    db.transaction([&] {
        localServiceJobItems(db).deleteWhere(QStringLiteral("\"job_id\" = ?"), {jobId});
        localServiceJobItems(db).insertAll(lines);
    });
}

int JobServiceOps::updateJob(const QString &jobId, const LocalServiceJobsCompanion &fields)
{
    return localServiceJobs(database()).update(fields, QStringLiteral("\"id\" = ?"), {jobId});
}

qint64 JobServiceOps::recomputeJobAmountPaid(const QString &jobId)
{
    AppDatabase &db = database();
    // An aggregate without GROUP BY returns exactly one row even for a job with no payments, so
    // the result can be dereferenced at once and COALESCE makes the sum 0. Payments of 500 and 250
    // give 750.
    const qint64 sum =
        db.selectOne(QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS paid FROM local_service_job_payments "
                                    "WHERE job_id = ?"),
                     {jobId})
            ->value(QStringLiteral("paid"))
            .toLongLong();
    // The total is computed afresh and not added to, so repeating the call gives the same value.
    // Naming the jobs table matters because watchActiveJobsForStore follows that table and not the
    // payments.
    db.execute(QStringLiteral("UPDATE local_service_jobs SET amount_paid = ? WHERE id = ?"), {sum, jobId}, {kJobs});
    return sum;
}

QList<LocalServiceJob> JobServiceOps::activeJobsForStore(const QString &storeId)
{
    // A job waiting for its deletion to be uploaded still has its row, so it is filtered out here.
    // The rowid orders jobs created at the same time.
    return localServiceJobs(database())
        .select(QStringLiteral("\"store_id\" = ? AND \"status\" NOT IN ('completed', 'cancelled') "
                               "AND \"sync_status\" <> 'pending_delete'"),
                {storeId}, QStringLiteral("\"created_at\" DESC, rowid DESC"));
}

OpsWatch<QList<LocalServiceJob>> JobServiceOps::watchActiveJobsForStore(const QString &storeId, QObject *parent)
{
    // The store id is copied into the callback, while `this` is held as a pointer and must outlive
    // the watch.
    return OpsWatch<QList<LocalServiceJob>>(
        database(), {kJobs}, [this, storeId] { return activeJobsForStore(storeId); }, parent);
}

// ---- services ------------------------------------------------------------------------------------

QList<LocalService> JobServiceOps::getServicesForStore(const QString &storeId)
{
    return localServices(database()).select(QStringLiteral("\"store_id\" = ? AND \"is_active\" = 1"), {storeId});
}

std::optional<LocalService> JobServiceOps::getService(const QString &serviceId)
{
    return localServices(database()).getById(serviceId);
}

QList<LocalProduct> JobServiceOps::jobCatalogueProducts(const QString &storeId)
{
    return localProducts(database())
        .select(QStringLiteral("\"store_id\" = ? AND \"is_active\" = 1"), {storeId}, QStringLiteral("rowid"));
}

void JobServiceOps::replaceServicesForStore(const QString &storeId, const QList<LocalServicesCompanion> &services)
{
    AppDatabase &db = database();
    // The queue is read inside the same transaction as the delete and the insert, so the set of
    // protected services still holds when the rows are changed.
    db.transaction([&] {
        // A service whose change waits for upload keeps its local state: its row stays as it
        // is (or stays away, for a removal) whatever the list says.
        const QSet<QString> unsent = servicesWithUnsentChanges(db);
        // With rows A, B and C, an unsent change on B and a list of A, B and D, this removes A and
        // C, then A and D are inserted from the list and B keeps its local row.
        for (const LocalService &row : localServices(db).select(QStringLiteral("\"store_id\" = ?"), {storeId}))
            if (!unsent.contains(row.id))
                localServices(db).deleteWhere(QStringLiteral("\"id\" = ?"), {row.id});
        QList<LocalServicesCompanion> listed;
        // A listed service with an unsent change is skipped even if it has no row here, since that
        // is how a local removal looks before its upload. A service without an id cannot match the
        // queue and passes.
        for (const LocalServicesCompanion &service : services)
            if (!service.id.present() || !unsent.contains(service.id.value()))
                listed.append(service);
        // A plain insert is enough, as the store's own rows with these ids were deleted above.
        localServices(db).insertAll(listed);
    });
}

void JobServiceOps::upsertServices(const QList<LocalServicesCompanion> &services)
{
    // Rows are written without looking at the upload queue, unlike in the replace and merge
    // methods, and rows not in the list are left alone.
    localServices(database()).insertAll(services, TypedSql::WriteKind::Upsert);
}

// Merges a pulled list into the store's services. Without `whole` the list is taken as partial and
// only adds or updates rows; with it, a row the list does not name is removed as well. Services
// with an unsent change are left as they are in both cases.
void JobServiceOps::mergePulledServices(const QString &storeId, const QList<LocalServicesCompanion> &services,
                                        bool whole, const QSet<QString> &unread)
{
    AppDatabase &db = database();
    db.transaction([&] {
        const QSet<QString> unsent = servicesWithUnsentChanges(db);
        // Ids in `unread` count as listed from the start, which protects their rows from the
        // removal below although there is nothing to write for them.
        QSet<QString> listed = unread;
        QList<LocalServicesCompanion> written;
        for (const LocalServicesCompanion &service : services) {
            // Without an id a service can be matched neither to a row nor to the queue, so it is
            // passed over.
            if (!service.id.present())
                continue;
            // The id is noted before the queue is checked: being named in the list and being
            // written are separate questions.
            listed.insert(service.id.value());
            if (!unsent.contains(service.id.value()))
                written.append(service);
        }
        // Only a whole list shows that a service is gone. With rows A, B and C, a list of A and D
        // and B in `unread`, C is deleted if the list is whole and kept if it is not; A and D are
        // written either way.
        if (whole)
            for (const LocalService &row : localServices(db).select(QStringLiteral("\"store_id\" = ?"), {storeId}))
                if (!listed.contains(row.id) && !unsent.contains(row.id))
                    localServices(db).deleteWhere(QStringLiteral("\"id\" = ?"), {row.id});
        // Existing rows were not deleted first, so this has to be an upsert and not the plain
        // insert of replaceServicesForStore.
        localServices(db).insertAll(written, TypedSql::WriteKind::Upsert);
    });
}

void JobServiceOps::deleteServiceLocally(const QString &serviceId)
{
    localServices(database()).deleteWhere(QStringLiteral("\"id\" = ?"), {serviceId});
}

// ---- expenses ------------------------------------------------------------------------------------

QList<LocalExpense> JobServiceOps::getExpensesForStore(const QString &storeId)
{
    return localExpenses(database())
        .select(QStringLiteral("\"store_id\" = ?"), {storeId}, QStringLiteral("\"expense_date\" DESC, rowid DESC"));
}

bool JobServiceOps::storeHasExpenses(const QString &storeId)
{
    // The query stops at the first match, so the answer does not require loading the store's
    // expenses.
    return database()
        .selectOne(QStringLiteral("SELECT 1 AS found FROM local_expenses WHERE store_id = ? LIMIT 1"), {storeId})
        .has_value();
}

OpsWatch<QList<LocalExpense>> JobServiceOps::watchExpensesForStore(const QString &storeId, QObject *parent)
{
    return OpsWatch<QList<LocalExpense>>(
        database(), {kExpenses}, [this, storeId] { return getExpensesForStore(storeId); }, parent);
}

void JobServiceOps::insertExpense(const LocalExpensesCompanion &expense)
{
    localExpenses(database()).insert(expense);
}

void JobServiceOps::updateExpenseLocal(qint64 amount, const QString &category,
                                       const std::optional<QString> &description, const QString &id)
{
    // The companion names just these four fields, so the expense's store and date are not part of
    // the update.
    LocalExpensesCompanion set;
    set.amount = amount;
    set.category = category;
    set.description = description;
    set.syncStatus = QStringLiteral("pending_update");
    localExpenses(database()).update(set, QStringLiteral("\"id\" = ?"), {id});
}

void JobServiceOps::deleteExpenseLocal(const QString &expenseId)
{
    localExpenses(database()).deleteWhere(QStringLiteral("\"id\" = ?"), {expenseId});
}

// ---- advisor chat --------------------------------------------------------------------------------

void JobServiceOps::saveAiConversation(const QString &storeId, const QVariantList &messages)
{
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(messages)).toJson(QJsonDocument::Compact));
    // Each store has a single row, so saving replaces the whole conversation. The caller passes
    // the full message list, not just the new messages.
    database().execute(QStringLiteral("INSERT INTO ai_conversations_cache (store_id, messages_json, updated_at) "
                                      "VALUES (?, ?, ?) ON CONFLICT(store_id) DO UPDATE SET "
                                      "messages_json = excluded.messages_json, updated_at = excluded.updated_at"),
                       {storeId, json, m_db.nowMillis()}, {kConversations});
}

QList<QVariantMap> JobServiceOps::loadAiConversation(const QString &storeId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT messages_json FROM ai_conversations_cache WHERE store_id = ?"), {storeId});
    if (!row)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(row->value(QStringLiteral("messages_json")).toString().toUtf8(), &error);
    // Unreadable text throws, which sets it apart from a store with no saved conversation,
    // answered with an empty list above.
    if (error.error != QJsonParseError::NoError)
        throw DatabaseError(
            QStringLiteral("saved conversation of %1 is not JSON: %2").arg(storeId.left(60), error.errorString()));
    QList<QVariantMap> messages;
    if (!doc.isArray())
        return messages;
    // Elements that are not objects are dropped and the rest keep their order: an array of an
    // object, a number and another object gives two messages.
    for (const QJsonValue &value : doc.array())
        if (value.isObject())
            messages.append(value.toObject().toVariantMap());
    return messages;
}

void JobServiceOps::clearAiConversation(const QString &storeId)
{
    database().execute(QStringLiteral("DELETE FROM ai_conversations_cache WHERE store_id = ?"), {storeId},
                       {kConversations});
}

// ---- store members -------------------------------------------------------------------------------

QList<QVariantMap> JobServiceOps::storeMembers(const QString &storeId)
{
    QList<QVariantMap> members =
        database().select(QStringLiteral("SELECT * FROM store_members WHERE store_id = ? ORDER BY rowid"), {storeId});
    // The sort must be stable: members that compare equal, such as "Ann" and "ann" or two without
    // a name, keep the rowid order of the query. Rows "bob", blank, "Alice" and null come out as
    // "Alice", "bob", blank, null.
    std::stable_sort(members.begin(), members.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const bool an = hasName(a);
        const bool bn = hasName(b);
        // When just one of the two has a name, that one comes first.
        if (an != bn)
            return an;
        // Two nameless members are equal, so the answer is false whichever way round they are
        // asked; the sort needs such a consistent order.
        if (!an)
            return false;
        return QString::compare(a.value(QStringLiteral("full_name")).toString(),
                                b.value(QStringLiteral("full_name")).toString(), Qt::CaseInsensitive) < 0;
    });
    return members;
}
