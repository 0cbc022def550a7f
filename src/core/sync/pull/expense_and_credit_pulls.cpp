// The pulls of the store's books: expenses, customers, credits with their repayments, and
// change notes. A local row whose change waits for upload is left as it is.
#include "core/network/http_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

using namespace PullValue;

namespace SyncPull {

// ---- expenses ------------------------------------------------------------------------------------

QCoro::Task<> pullExpenses(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    QList<LocalExpensesCompanion> list;
    forEachServerRow(pull, pulled.rows(), [&](const QJsonObject &row, const QString &serverId) {
        // One stamp per row, so an expense that carries no dates gets the same expenseDate and
        // createdAt.
        const QDateTime stamp = pull.now();
        LocalExpensesCompanion e;
        e.id = serverId;
        e.storeId = pull.storeId;
        e.category = textOnly(row, "category").value_or(QStringLiteral("other"));
        e.description = textOnly(row, "description");
        e.amount = toInt(row.value(QStringLiteral("amount")));
        QJsonValue when = row.value(QStringLiteral("expenseDate"));
        // The first of expenseDate, date and createdAt that is present decides. A row with only
        // createdAt is dated by it; if the chosen value gives no time, the stamp is used and the
        // later fields are not tried.
        if (isAbsent(when))
            when = row.value(QStringLiteral("date"));
        if (isAbsent(when))
            when = row.value(QStringLiteral("createdAt"));
        e.expenseDate = time(when).value_or(stamp);
        e.remoteId = std::optional<QString>(serverId);
        e.syncStatus = QStringLiteral("synced");
        e.createdAt = time(row.value(QStringLiteral("createdAt"))).value_or(stamp);
        list.append(e);
    });
    // Leaves before any commit, so a reply without usable rows keeps the stored cursor as it was
    // and the next pull asks from the same point.
    if (list.isEmpty())
        co_return;
    AppDatabase &db = pull.db();
    FrameSlices slices(pull.ctx.rowsPerWrite);
    // Each slice is its own transaction, and the cursor shares the last one. If a slice fails, the
    // slices before it stay written but the cursor has not moved, so the next pull brings the same
    // rows again and writing them twice has to be harmless.
    auto writing = writeInSlices(pull, slices, list.size(), [&](qsizetype from, qsizetype count, bool last) {
        db.transaction([&] {
            db.merges().bulkInsertExpenses(list.mid(from, count));
            if (last)
                pull.commit(pulled.body);
        });
    });
    co_await std::move(writing);
    logLine(QStringLiteral("[InitialSync] Pulled %1 expenses").arg(list.size()));
}

// ---- customers and change notes -----------------------------------------------------------------

namespace {

// A pulled list matched to the store's local rows of `Table` (buildMatched), each row built by
// `build`, written a frame's worth of rows per transaction (writeInSlices), the cursor with the
// last ones. An empty list, or one whose rows all wait
// for upload locally, writes nothing and leaves the cursor. `rowName` names one row in the log of a
// refused write, `rowsName` the rows in the log line.
template <class Table>
QCoro::Task<> pullMatched(Pull pull,
                          typename Table::Companion (*build)(const Pull &, const QJsonObject &, const QString &,
                                                             const typename Table::Row *),
                          const char *rowName, QString rowsName)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const QJsonArray pulledRows = pulled.rows();
    if (pulledRows.isEmpty())
        co_return;
    // The lambda binds the pull to the plain function pointer, since buildMatched supplies only
    // the server row, its id and the matching local row.
    const auto list = buildMatched<Table>(
        pull, pulledRows,
        [&pull, build](const QJsonObject &r, const QString &serverId, const typename Table::Row *local) {
            return build(pull, r, serverId, local);
        });
    if (list.isEmpty())
        co_return;
    int written = 0;
    FrameSlices slices(pull.ctx.rowsPerWrite);
    auto writing = writeInSlices(pull, slices, list.size(), [&](qsizetype from, qsizetype count, bool last) {
        // The body is handed over with the last slice alone, because a cursor saved earlier would
        // skip the remaining rows if the pull stopped in between. The total adds up what
        // upsertAndCommit reports, which need not equal the size of the list.
        written += upsertAndCommit<Table>(pull, rowName, list.mid(from, count), last ? &pulled.body : nullptr);
    });
    co_await std::move(writing);
    logLine(QStringLiteral("[InitialSync] Pulled %1 %2").arg(written).arg(rowsName));
}

// Builds the row to store for a pulled customer. A matched local row keeps its id and creation
// time, so whatever refers to the customer by local id still finds it; without a match the server
// id becomes the local id as well. Local id "c1" matched to server id "42" gives id "c1" and
// remoteId "42".
CustomersTableCompanion customerFromServer(const Pull &pull, const QJsonObject &row, const QString &serverId,
                                           const CustomersTableData *local)
{
    const QDateTime stamp = pull.now();
    CustomersTableCompanion c;
    c.id = local ? local->id : serverId;
    c.storeId = pull.storeId;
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
    // A new customer's creation time is the time of the pull; a known one keeps the time already
    // stored, so repeated pulls do not move it.
    c.createdAt = local ? local->createdAt : stamp;
    c.updatedAt = stamp;
    return c;
}

// Builds the row to store for a pulled change note, under the same id rule as customerFromServer:
// the local id survives a match, and the server id always goes into remoteId. Beyond that id
// nothing is taken from the local row, so the server's values replace the stored ones.
ChangeIousTableCompanion changeIouFromServer(const Pull &pull, const QJsonObject &row, const QString &serverId,
                                             const ChangeIousTableData *local)
{
    ChangeIousTableCompanion n;
    n.id = local ? local->id : serverId;
    n.storeId = pull.storeId;
    n.customerName = textOnly(row, "customerName").value_or(QString());
    n.code = textOnly(row, "code").value_or(QString());
    n.amount = toInt(row.value(QStringLiteral("amount")));
    n.status = textOnly(row, "status").value_or(QStringLiteral("pending"));
    n.remoteId = std::optional<QString>(serverId);
    n.syncStatus = QStringLiteral("synced");
    // A missing issue time becomes the time of the pull, but a missing settledAt stays empty, so
    // an open note does not acquire a settlement time.
    n.issuedAt = time(row.value(QStringLiteral("issuedAt"))).value_or(pull.now());
    n.settledAt = time(row.value(QStringLiteral("settledAt")));
    return n;
}

} // namespace

QCoro::Task<> pullCustomers(Pull pull)
{
    // The pull is moved into the coroutine's own copy, because this function's parameter may be
    // gone by the time the task resumes. The table type and the builder must agree on companion
    // and row types.
    return pullMatched<CustomersTableTable>(std::move(pull), &customerFromServer, "customer",
                                            QStringLiteral("customers"));
}

QCoro::Task<> pullChangeIous(Pull pull)
{
    return pullMatched<ChangeIousTableTable>(std::move(pull), &changeIouFromServer, "change note",
                                             QStringLiteral("change IOUs"));
}

// ---- credits -------------------------------------------------------------------------------------

namespace {

// The repayments of a pulled credit, under the credit's local id.
void appendPayments(const QJsonObject &credit, const CreditTransactionsTableCompanion &local,
                    QList<CreditPaymentsTableCompanion> &payments)
{
    const QJsonValue list = credit.value(QStringLiteral("payments"));
    // An absent list simply means no repayments. A value of another kind throws instead, so that a
    // malformed reply is not taken for a credit nobody has repaid.
    if (!isAbsent(list) && !list.isArray())
        throw PullError(QStringLiteral("\"payments\" is not a list"));
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject p = v.toObject();
        const QString paymentId = serverIdOf(p).trimmed();
        // The id becomes both the local key and the remote id, so an entry without one, or with
        // only spaces, is left out while the rest of the list is kept.
        if (paymentId.isEmpty())
            continue;
        CreditPaymentsTableCompanion pay;
        pay.id = paymentId;
        // Points at the credit's local id, not the server's: for a credit stored as "k1" with
        // server id "9", the repayment refers to "k1". pullCredits groups the repayments by this
        // same value.
        pay.creditTransactionId = local.id.value();
        pay.storeId = local.storeId.value();
        pay.customerId = local.customerId.value();
        pay.collectedByEmployeeId = asText(p.value(QStringLiteral("collectedByEmployeeId")));
        pay.amountPaid = toInt(p.value(QStringLiteral("amountPaid")));
        pay.paymentMethod = asText(p.value(QStringLiteral("paymentMethod"))).value_or(QStringLiteral("cash"));
        pay.notes = asText(p.value(QStringLiteral("notes")));
        pay.remoteId = std::optional<QString>(paymentId);
        pay.syncStatus = QStringLiteral("synced");
        // An undated repayment takes the credit's date, which is itself the time of the pull when
        // the credit has none.
        pay.paidAt = time(p.value(QStringLiteral("paidAt"))).value_or(local.creditDate.value());
        payments.append(pay);
    }
}

} // namespace

QCoro::Task<> pullCredits(Pull pull)
{
    AppDatabase &db = pull.db();
    // Declared outside the try because the reply is used after it.
    Pulled pulled;
    bool forbidden = false;
    try {
        auto fetch = pull.fetch();
        pulled = co_await std::move(fetch);
    } catch (const ApiRequestError &e) {
        // The store's credit book is no longer this user's to see.
        if (e.statusCode() != 403)
            throw;
        // Reached for a 403 alone; other statuses are rethrown above and end the pull with the
        // local credits untouched.
        forbidden = true;
    }
    if (forbidden) {
        // A purge that throws does not fail the pull; the next pull answered with 403 tries it
        // again. No cursor is committed on this path.
        try {
            db.merges().deleteSyncedCredits(pull.storeId);
            logLine(QStringLiteral("[InitialSync] credits access revoked, purged locally"));
        } catch (const std::exception &) {
        }
        co_return;
    }
    const QJsonArray rows = pulled.rows();
    if (rows.isEmpty())
        co_return;
    // Both are filled as a side effect of building the credits below, and both are keyed by the
    // credit's local id.
    QList<CreditPaymentsTableCompanion> payments;
    QHash<QString, QString> notes;
    const auto credits = buildMatched<CreditTransactionsTableTable>(
        pull, rows,
        [&pull, &payments, &notes](const QJsonObject &row, const QString &serverId,
                                   const CreditTransactionsTableData *local) {
            const QDateTime stamp = pull.now();
            // Stands in for whichever of originalAmount and remainingBalance the row lacks: a row
            // with only an amount of 500 is stored as 500 originally owed and 500 remaining.
            const qint64 amount = toInt(row.value(QStringLiteral("amount")), 0);
            CreditTransactionsTableCompanion c;
            c.id = local ? local->id : serverId;
            c.storeId = pull.storeId;
            c.customerId = asText(row.value(QStringLiteral("customerId"))).value_or(QString());
            c.originalAmount = toInt(row.value(QStringLiteral("originalAmount")), amount);
            c.amountPaid = toInt(row.value(QStringLiteral("amountPaid")));
            c.remainingBalance = toInt(row.value(QStringLiteral("remainingBalance")), amount);
            c.status = textOnly(row, "status").value_or(QStringLiteral("outstanding"));
            c.remoteId = std::optional<QString>(serverId);
            c.syncStatus = QStringLiteral("synced");
            c.creditDate = time(row.value(QStringLiteral("creditDate"))).value_or(stamp);
            c.updatedAt = stamp;
            const std::optional<QString> note = textOnly(row, "description");
            // Has to come after the id, store, customer and credit date are set on the companion,
            // since appendPayments reads all four from it.
            appendPayments(row, c, payments);
            // The note the credit was recorded with; a reply without one leaves the stored one.
            if (note)
                notes.insert(c.id.value(), *note);
            return c;
        });
    if (credits.isEmpty())
        co_return;
    // The repayments go with their credit's slice.
    QHash<QString, QList<CreditPaymentsTableCompanion>> paymentsOf;
    // Grouped once up front, so each slice looks up its own credits' repayments instead of
    // searching the whole list for each credit.
    for (const auto &p : std::as_const(payments))
        paymentsOf[p.creditTransactionId.value()].append(p);
    int creditCount = 0;
    int paymentCount = 0;
    FrameSlices slices(pull.ctx.rowsPerWrite);
    // The slice size counts credits only. Twenty credits with three repayments each put sixty
    // repayments into the same transaction on top of the credits.
    auto writing = writeInSlices(pull, slices, credits.size(), [&](qsizetype from, qsizetype count, bool last) {
        db.transaction([&] {
            const auto part = credits.mid(from, count);
            // Credits are written first, so the note and the repayments that follow refer to a
            // credit row that has already been through its upsert.
            creditCount += upsertEach<CreditTransactionsTableTable>(db, "credit", part);
            for (const auto &credit : part) {
                if (const auto note = notes.constFind(credit.id.value()); note != notes.constEnd())
                    db.creditBook().setCreditDescription(credit.id.value(), note.value());
                // A credit without repayments yields an empty list here, so the loop does nothing
                // for it.
                for (const auto &p : paymentsOf.value(credit.id.value()))
                    paymentCount += db.merges().mergeCreditPayment(p);
            }
            // Committed after the last slice's repayments, in the same transaction, so the cursor
            // does not get ahead of repayments still to be written.
            if (last)
                pull.commit(pulled.body);
        });
    });
    co_await std::move(writing);
    logLine(QStringLiteral("[InitialSync] Pulled %1 credits and %2 repayment(s)").arg(creditCount).arg(paymentCount));
}

} // namespace SyncPull
