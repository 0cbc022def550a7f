// The pulls of the store's books: service jobs, expenses, customers, credits with their
// repayments, and change notes.
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/pull/pull_support.h"
#include "core/sync/pull/pull_values.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

using namespace pullvalue;
using namespace pullsupport;

namespace {

// Gives an empty string when the row has no readable id. Callers treat that as "cannot be matched
// or stored" and skip the row.
QString serverIdOf(const QJsonObject &row)
{
    return asText(row.value(QStringLiteral("id"))).value_or(QString());
}

// Local rows of the store by key: the trimmed remote id, else the id of a "synced" row. The
// last row with a key wins.
template <class Row> QHash<QString, Row> lookupByKey(const QList<Row> &rows)
{
    // Inserting under a key that is already there replaces the earlier row. The callers ask for
    // their rows by "rowid", so the order of that list decides which of two rows with the same
    // remote id is kept.
    QHash<QString, Row> out;
    for (const Row &r : rows) {
        QString key = r.remoteId.value_or(QString()).trimmed();
        // A synced row without a remote id is taken to carry the server's id as its own. For
        // example, a synced row with id "s4" and no remote id gets the key "s4", while an unsynced
        // row with id "x7" and no remote id gets no key.
        if (key.isEmpty() && r.syncStatus == QLatin1String("synced"))
            key = r.id;
        // Rows without a key are left out, so a row the server has never named can't be matched to
        // a pulled one by accident.
        if (!key.isEmpty())
            out.insert(key, r);
    }
    return out;
}

// Runs `fn(row, serverId, local)` for each object of a pulled list that has a server id;
// `local` is the matching local row of `lookup`, or null. A row whose local copy still waits
// to be sent is left alone: the device's version stands until it is uploaded.
template <class Row, class Fn> void forEachPulled(const QJsonArray &rows, const QHash<QString, Row> &lookup, Fn &&fn)
{
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            continue;
        const QJsonObject row = value.toObject();
        const QString serverId = serverIdOf(row);
        if (serverId.isEmpty())
            continue;
        const auto found = lookup.constFind(serverId);
        // The pointer leads into `lookup` itself, so it holds only while that hash lives
        // unchanged. `fn` must use it during the call and not keep it.
        const Row *local = found != lookup.constEnd() ? &*found : nullptr;
        // The test is on the start of the word, so every sync status that begins with "pending"
        // protects its row. The skipped row never reaches `fn`, and a credit skipped here takes
        // its pulled repayments with it.
        if (local && local->syncStatus.startsWith(QLatin1String("pending")))
            continue;
        fn(row, serverId, local);
    }
}

// Runs each write under its own savepoint inside `db`'s current transaction: a row the
// database refuses is logged and skipped, the others are written.
template <class Fn> bool writeOne(const char *what, const QString &id, Fn &&fn, AppDatabase &db)
{
    // Only a DatabaseError is turned into a skipped row. Any other exception passes through and
    // ends the caller's whole transaction. The callers add the result to an int, so a written row
    // counts as 1 and a refused one as 0.
    try {
        db.transaction([&] { fn(); });
        return true;
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[InitialSync]" << what << id.left(80) << "skipped:" << e.message();
        return false;
    }
}

} // namespace

// ---- service jobs --------------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncServiceJobs(QString storeId)
{
    // Each job is written in a transaction of its own, and the delta is committed after the last
    // one. If the pull fails at the third job, the first two stay in the database but the delta
    // isn't committed; a later pull finds those two by id and passes over them.
    try {
        ApiQuery extra;
        extra.append(std::make_pair(QStringLiteral("limit"), QVariant(pageSize)));
        auto request =
            getOnce(storePath(u"/stores/{}/jobs", storeId), _query(storeId, QStringLiteral("service_jobs"), extra));
        const QJsonValue body = co_await std::move(request);
        int count = 0;
        for (const QJsonValue &value : _extractCollection(body, QStringLiteral("jobs"))) {
            if (!value.isObject())
                continue;
            const QJsonObject row = value.toObject();
            const QString jobId = serverIdOf(row);
            if (jobId.isEmpty())
                continue;
            // This also covers a job listed twice in one reply: the first copy has been written by
            // the time the second is looked up, so the second is neither written nor counted.
            if (localServiceJobs(*_db).getById(jobId))
                continue; // the device's copy of a job it knows is not replaced
            // One stamp per job, so the times the server leaves out agree with each other: a job
            // without createdAt and updatedAt gets the same moment for both, and its payments
            // without paidAt get it too.
            const QDateTime stamp = now();
            LocalServiceJobsCompanion job;
            job.id = jobId;
            job.storeId = storeId;
            job.customerId = textOnly(row, "customerId");
            job.customerName = textOnly(row, "customerName");
            job.customerPhone = textOnly(row, "customerPhone");
            job.label = textOnly(row, "label");
            job.status = textOnly(row, "status").value_or(QStringLiteral("open"));
            job.discountAmount = toInt(row.value(QStringLiteral("discountAmount")));
            job.discountType = textOnly(row, "discountType");
            job.amountPaid = toInt(row.value(QStringLiteral("amountPaid")));
            job.saleId = textOnly(row, "saleId");
            job.remoteId = std::optional<QString>(jobId);
            job.syncStatus = QStringLiteral("synced");
            job.createdAt = time(row.value(QStringLiteral("createdAt"))).value_or(stamp);
            job.updatedAt = time(row.value(QStringLiteral("updatedAt"))).value_or(stamp);
            // Has no fallback, unlike the two times above: a made-up value would make an open job
            // look completed.
            job.completedAt = time(row.value(QStringLiteral("completedAt")));

            const QJsonValue items = row.value(QStringLiteral("items"));
            const QJsonValue payments = row.value(QStringLiteral("payments"));
            // toArray() below turns any value that isn't an array into an empty list, so a
            // malformed reply would look like a job without lines. The throw leaves the loop
            // before this job is written and before the delta is committed. An absent list is
            // allowed and simply means no entries.
            if ((!isAbsent(items) && !items.isArray()) || (!isAbsent(payments) && !payments.isArray()))
                throw PullError(QStringLiteral("the lines or payments of a job are not a list"));
            // Lines and payments are gathered in full before the transaction opens, so reading the
            // JSON can't fail halfway through a write.
            QList<LocalServiceJobItemsCompanion> lines;
            for (const QJsonValue &v : items.toArray()) {
                if (!v.isObject())
                    continue;
                const QJsonObject item = v.toObject();
                const QString lineId = serverIdOf(item);
                // A line without an id is dropped on its own; the job and its other lines are
                // still written.
                if (lineId.isEmpty())
                    continue;
                LocalServiceJobItemsCompanion line;
                line.id = lineId;
                line.jobId = jobId;
                line.itemType = textOnly(item, "itemType").value_or(QStringLiteral("service"));
                line.storeServiceId = textOnly(item, "storeServiceId");
                // storeProductId is preferred and productId is only the substitute. A line with
                // "p1" and "p2" in that order is stored with "p1"; a line that has only productId
                // "p2" is stored with "p2".
                auto product = textOnly(item, "storeProductId");
                if (!product)
                    product = textOnly(item, "productId");
                line.productId = product;
                line.itemName = textOnly(item, "itemName").value_or(QStringLiteral("Item"));
                // A line that gives no quantity counts as one piece. The total price below is
                // taken as sent and not worked out from quantity and unit price.
                line.quantity = toInt(item.value(QStringLiteral("quantity")), 1);
                line.unitPrice = toInt(item.value(QStringLiteral("unitPrice")));
                line.totalPrice = toInt(item.value(QStringLiteral("totalPrice")));
                line.performedBy = textOnly(item, "performedBy");
                lines.append(line);
            }
            QList<LocalServiceJobPaymentsCompanion> paid;
            for (const QJsonValue &v : payments.toArray()) {
                if (!v.isObject())
                    continue;
                const QJsonObject p = v.toObject();
                const QString paymentId = serverIdOf(p);
                if (paymentId.isEmpty())
                    continue;
                LocalServiceJobPaymentsCompanion payment;
                payment.id = paymentId;
                payment.jobId = jobId;
                payment.amount = toInt(p.value(QStringLiteral("amount")));
                payment.method = textOnly(p, "method").value_or(QStringLiteral("cash"));
                payment.note = textOnly(p, "note");
                payment.paidAt = time(p.value(QStringLiteral("paidAt"))).value_or(stamp);
                paid.append(payment);
            }
            // A job with its lines and payments is written whole or not at all; a payment
            // already held is kept as it is.
            _db->transaction([&] {
                localServiceJobs(*_db).insertOnConflictUpdate(job);
                // With no pulled lines the replacement isn't run at all, so an empty list never
                // clears the lines held under this job id.
                if (!lines.isEmpty())
                    _db->replaceJobItems(jobId, lines);
                for (const auto &payment : paid)
                    localServiceJobPayments(*_db).insertOrIgnore(payment);
            });
            ++count;
        }
        // Reached also when the reply held no jobs or only known ones, as there is no early return
        // here as in the other pulls of these books.
        _delta.commit(QStringLiteral("service_jobs"), body, storeId);
        logLine(QStringLiteral("[InitialSync] Pulled %1 service job(s)").arg(count));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("service jobs"), e);
    }
}

// ---- expenses ------------------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncExpenses(QString storeId)
{
    try {
        ApiQuery extra;
        // The path "/expenses" doesn't name the store, unlike the store paths of the other pulls,
        // so the store goes along as a query value.
        extra.append(std::make_pair(QStringLiteral("storeId"), QVariant(storeId)));
        auto request =
            getOnce(ApiPath(QStringLiteral("/expenses")), _query(storeId, QStringLiteral("expenses"), extra));
        const QJsonValue body = co_await std::move(request);
        QList<LocalExpensesCompanion> list;
        for (const QJsonValue &value : _extractCollection(body, QStringLiteral("expenses"))) {
            if (!value.isObject())
                continue;
            const QJsonObject row = value.toObject();
            const QString serverId = serverIdOf(row);
            if (serverId.isEmpty())
                continue;
            const QDateTime stamp = now();
            LocalExpensesCompanion e;
            e.id = serverId;
            e.storeId = storeId;
            e.category = textOnly(row, "category").value_or(QStringLiteral("other"));
            e.description = textOnly(row, "description");
            e.amount = toInt(row.value(QStringLiteral("amount")));
            // The date is the first of expenseDate, date and createdAt that is present, then the
            // current time. With no expenseDate, a date of 3 May and a createdAt of 5 May, the
            // expense is dated 3 May. The choice goes by presence alone: once a field is present
            // the later ones aren't tried, and if it yields no time the stamp is used.
            QJsonValue when = row.value(QStringLiteral("expenseDate"));
            if (isAbsent(when))
                when = row.value(QStringLiteral("date"));
            if (isAbsent(when))
                when = row.value(QStringLiteral("createdAt"));
            e.expenseDate = time(when).value_or(stamp);
            e.remoteId = std::optional<QString>(serverId);
            e.syncStatus = QStringLiteral("synced");
            e.createdAt = time(row.value(QStringLiteral("createdAt"))).value_or(stamp);
            list.append(e);
        }
        // Leaves without committing the delta when no usable row came, so only a pull that stores
        // something moves it on.
        if (list.isEmpty())
            co_return;
        // The rows go in as one batch, not one savepoint each. If the batch throws, the commit
        // after it isn't reached and the transaction is undone.
        _db->transaction([&] {
            _db->bulkInsertExpenses(list);
            _delta.commit(QStringLiteral("expenses"), body, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 expenses").arg(list.size()));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("expenses"), e);
    }
}

// ---- customers -----------------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncCustomers(QString storeId)
{
    try {
        auto request =
            getOnce(storePath(u"/stores/{}/customers", storeId), _query(storeId, QStringLiteral("customers")));
        const QJsonValue body = co_await std::move(request);
        const QJsonArray rows = _extractCollection(body, QStringLiteral("customers"));
        if (rows.isEmpty())
            co_return;
        // Read after the reply has arrived, not before the request, so changes made on the device
        // during the wait are seen. Nothing below suspends again, so the statuses checked in
        // forEachPulled are still those of this read when the rows are written.
        const auto lookup = lookupByKey(
            customersTable(*_db).select(QStringLiteral("store_id = ?"), args(storeId), QStringLiteral("rowid")));
        QList<CustomersTableCompanion> list;
        forEachPulled(rows, lookup, [&](const QJsonObject &row, const QString &serverId, const auto *local) {
            const QDateTime stamp = now();
            CustomersTableCompanion c;
            // A known customer keeps its local id, because the upsert goes by id. If the local row
            // "a1" has the remote id "s9", the pulled "s9" updates "a1"; writing it under "s9"
            // would add the same customer a second time.
            c.id = local ? local->id : serverId;
            c.storeId = storeId;
            c.name = textOnly(row, "name").value_or(QString());
            c.phone = textOnly(row, "phone").value_or(QString());
            c.totalDebt = toInt(row.value(QStringLiteral("totalDebt")));
            c.trustLevel = textOnly(row, "trustLevel").value_or(QStringLiteral("unknown"));
            c.notes = textOnly(row, "notes");
            c.email = textOnly(row, "email");
            c.address = textOnly(row, "address");
            c.birthday = asText(row.value(QStringLiteral("birthday")));
            c.remoteId = std::optional<QString>(serverId);
            c.syncStatus = QStringLiteral("synced");
            // The creation time of a known customer is carried over, since the upsert would
            // otherwise overwrite it with the moment of the pull. A new customer gets that moment
            // for both times.
            c.createdAt = local ? local->createdAt : stamp;
            c.updatedAt = stamp;
            list.append(c);
        });
        // The reply had rows, but each was without an id or has a local copy waiting to be sent.
        // Nothing is written and the delta isn't committed.
        if (list.isEmpty())
            co_return;
        int written = 0;
        // The outer transaction must be open before writeOne runs, as its savepoints lie inside
        // it. A refused customer only lowers the count; the others and the commit go on.
        _db->transaction([&] {
            for (const auto &c : list)
                written += writeOne(
                    "customer", c.id.value(), [&] { customersTable(*_db).insertOnConflictUpdate(c); }, *_db);
            _delta.commit(QStringLiteral("customers"), body, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 customers").arg(written));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("customers"), e);
    }
}

// ---- credits -------------------------------------------------------------------------------------

namespace {

// Drops the store's credits and repayments that are known to the server; unsent ones (and a
// credit that an unsent repayment names) stay.
void purgeSyncedCredits(AppDatabase &db, const QString &storeId)
{
    // Repayments must go first. The second statement keeps each credit that some remaining
    // repayment names, and after the first statement only unsent ones remain. Take a synced credit
    // with one synced and one unsent repayment: the synced repayment goes, the unsent one and its
    // credit stay. In the other order the synced repayments would still hold their credits back.
    db.transaction([&] {
        db.execute(QStringLiteral("DELETE FROM credit_payments_table WHERE store_id = ? AND sync_status = 'synced'"),
                   {storeId}, {QStringLiteral("credit_payments_table")});
        db.execute(QStringLiteral("DELETE FROM credit_transactions_table WHERE store_id = ? AND sync_status = 'synced' "
                                  "AND id NOT IN (SELECT credit_transaction_id FROM credit_payments_table "
                                  "WHERE store_id = ?)"),
                   {storeId, storeId}, {QStringLiteral("credit_transactions_table")});
    });
}

} // namespace

QCoro::Task<> InitialSyncService::_syncCredits(QString storeId)
{
    try {
        auto request = getOnce(storePath(u"/stores/{}/credits", storeId), _query(storeId, QStringLiteral("credits")));
        const QJsonValue body = co_await std::move(request);
        const QJsonArray rows = _extractCollection(body, QStringLiteral("credits"));
        if (rows.isEmpty())
            co_return;
        // Maps the server's credit ids to the local rows, so that the credits and the repayments
        // under them can be written with local ids.
        const auto lookup = lookupByKey(creditTransactionsTable(*_db).select(QStringLiteral("store_id = ?"),
                                                                             args(storeId), QStringLiteral("rowid")));
        QList<CreditTransactionsTableCompanion> credits;
        QList<CreditPaymentsTableCompanion> payments;
        forEachPulled(rows, lookup, [&](const QJsonObject &row, const QString &serverId, const auto *local) {
            const QDateTime stamp = now();
            // Stands in for the original amount and the balance where the row doesn't give them. A
            // row with only amount 500 is stored with 500 for both; if it also gives
            // remainingBalance 200, the original amount is 500 and the balance 200.
            const qint64 amount = toInt(row.value(QStringLiteral("amount")), 0);
            const QString customerId = asText(row.value(QStringLiteral("customerId"))).value_or(QString());
            CreditTransactionsTableCompanion c;
            c.id = local ? local->id : serverId;
            c.storeId = storeId;
            c.customerId = customerId;
            c.originalAmount = toInt(row.value(QStringLiteral("originalAmount")), amount);
            c.amountPaid = toInt(row.value(QStringLiteral("amountPaid")));
            c.remainingBalance = toInt(row.value(QStringLiteral("remainingBalance")), amount);
            c.status = textOnly(row, "status").value_or(QStringLiteral("outstanding"));
            c.remoteId = std::optional<QString>(serverId);
            c.syncStatus = QStringLiteral("synced");
            // Kept in a variable because it is also the fallback for the repayments below: one
            // without paidAt is dated to its credit, not to the moment of the pull.
            const QDateTime creditDate = time(row.value(QStringLiteral("creditDate"))).value_or(stamp);
            c.creditDate = creditDate;
            c.updatedAt = stamp;
            credits.append(c);

            const QJsonValue list = row.value(QStringLiteral("payments"));
            // Throws for the same reason as with the jobs. Nothing has been written yet at this
            // point, so one malformed list leaves all local credits as they were.
            if (!isAbsent(list) && !list.isArray())
                throw PullError(QStringLiteral("\"payments\" is not a list"));
            for (const QJsonValue &v : list.toArray()) {
                if (!v.isObject())
                    continue;
                const QJsonObject p = v.toObject();
                const QString paymentId = serverIdOf(p).trimmed();
                if (paymentId.isEmpty())
                    continue;
                CreditPaymentsTableCompanion pay;
                pay.id = paymentId;
                // Uses the id the credit is stored under, not the server's. If the server's "s3"
                // is the local "a5", the repayment must name "a5" or it would point to no stored
                // credit.
                pay.creditTransactionId = c.id.value();
                pay.storeId = storeId;
                pay.customerId = customerId;
                pay.collectedByEmployeeId = asText(p.value(QStringLiteral("collectedByEmployeeId")));
                pay.amountPaid = toInt(p.value(QStringLiteral("amountPaid")));
                pay.paymentMethod = asText(p.value(QStringLiteral("paymentMethod"))).value_or(QStringLiteral("cash"));
                pay.notes = asText(p.value(QStringLiteral("notes")));
                pay.remoteId = std::optional<QString>(paymentId);
                pay.syncStatus = QStringLiteral("synced");
                pay.paidAt = time(p.value(QStringLiteral("paidAt"))).value_or(creditDate);
                payments.append(pay);
            }
        });
        // Repayments are gathered only together with their credit, so without credits there are
        // none to write either.
        if (credits.isEmpty())
            co_return;
        int creditCount = 0;
        int paymentCount = 0;
        _db->transaction([&] {
            // Credits are written before the repayments that name them, so a new credit is in
            // place when its first repayment arrives.
            for (const auto &c : credits)
                creditCount += writeOne(
                    "credit", c.id.value(), [&] { creditTransactionsTable(*_db).insertOnConflictUpdate(c); }, *_db);
            // Taken by copy because the id may be changed below to that of a local row.
            for (auto p : payments) {
                const QString serverId = p.id.value();
                // A repayment made on this device and already linked to the server's copy is
                // that copy: it is updated in place (while it is synced) and never added again.
                const auto linked = _db->selectOne(
                    QStringLiteral("SELECT id, sync_status FROM credit_payments_table WHERE remote_id = ? AND id <> ? "
                                   "LIMIT 1"),
                    {serverId, serverId});
                // The row stored directly under the server's id, as an earlier pull leaves it. It
                // matters only when no differently named row is linked to that id.
                const auto own = _db->selectOne(
                    QStringLiteral("SELECT sync_status FROM credit_payments_table WHERE id = ?"), {serverId});
                const auto &held = linked ? linked : own;
                // A held repayment with any status other than "synced" has something the server
                // lacks, so the pulled values don't overwrite it. This is stricter than
                // forEachPulled, which protects only statuses starting with "pending".
                if (held && held->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                    continue;
                // Aims the upsert at the linked row. With a local "b2" whose remote id is "s8",
                // the pulled "s8" is written to "b2", while the log and remote id still say "s8".
                if (linked)
                    p.id = linked->value(QStringLiteral("id")).toString();
                paymentCount += writeOne(
                    "credit payment", serverId, [&] { creditPaymentsTable(*_db).insertOnConflictUpdate(p); }, *_db);
            }
            _delta.commit(QStringLiteral("credits"), body, storeId);
        });
        logLine(
            QStringLiteral("[InitialSync] Pulled %1 credits and %2 repayment(s)").arg(creditCount).arg(paymentCount));
    } catch (const ApiRequestError &e) {
        // This handler stands before the one for std::exception so that the status can be read.
        // Only 403 removes local data; any other failed request, such as a 500, is logged and
        // leaves the stored credits alone.
        if (e.statusCode() == 403) {
            try {
                purgeSyncedCredits(*_db, storeId);
                logLine(QStringLiteral("[InitialSync] credits access revoked, purged locally"));
            } catch (const std::exception &) {
            }
        } else {
            logFailure(QStringLiteral("credits"), e);
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("credits"), e);
    }
}

// ---- change notes --------------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncChangeIous(QString storeId)
{
    try {
        auto request =
            getOnce(storePath(u"/stores/{}/change-ious", storeId), _query(storeId, QStringLiteral("change_ious")));
        const QJsonValue body = co_await std::move(request);
        const QJsonArray rows = _extractCollection(body, QStringLiteral("changeIous"));
        if (rows.isEmpty())
            co_return;
        // As with customers, the lookup is made after the reply and holds this store's rows only,
        // so a note of another store is never taken for the local copy.
        const auto lookup = lookupByKey(
            changeIousTable(*_db).select(QStringLiteral("store_id = ?"), args(storeId), QStringLiteral("rowid")));
        QList<ChangeIousTableCompanion> list;
        forEachPulled(rows, lookup, [&](const QJsonObject &row, const QString &serverId, const auto *local) {
            ChangeIousTableCompanion n;
            // Keeps the local id of a known note so that the upsert replaces that row instead of
            // adding a second one.
            n.id = local ? local->id : serverId;
            n.storeId = storeId;
            n.customerName = textOnly(row, "customerName").value_or(QString());
            n.code = textOnly(row, "code").value_or(QString());
            n.amount = toInt(row.value(QStringLiteral("amount")));
            // "pending" here is the state of the note itself. It doesn't protect the row from
            // later pulls, since forEachPulled looks at syncStatus, which is set to "synced"
            // below.
            n.status = textOnly(row, "status").value_or(QStringLiteral("pending"));
            n.remoteId = std::optional<QString>(serverId);
            n.syncStatus = QStringLiteral("synced");
            n.issuedAt = time(row.value(QStringLiteral("issuedAt"))).value_or(now());
            // Stays without a value when the server gives none, so a note isn't shown as settled
            // by a fallback time.
            n.settledAt = time(row.value(QStringLiteral("settledAt")));
            list.append(n);
        });
        if (list.isEmpty())
            co_return;
        int written = 0;
        // Notes and delta commit share one transaction: an exception other than a refused row
        // undoes the notes already written and is logged below.
        _db->transaction([&] {
            for (const auto &n : list)
                written += writeOne(
                    "change note", n.id.value(), [&] { changeIousTable(*_db).insertOnConflictUpdate(n); }, *_db);
            _delta.commit(QStringLiteral("change_ious"), body, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 change IOUs").arg(written));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("change-ious"), e);
    }
}
