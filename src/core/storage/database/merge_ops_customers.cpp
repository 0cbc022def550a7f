// The merges of the customer book: credits and their repayments.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_support.h"
#include "core/storage/database/typed_table.h"

#include <QDebug>
#include <QHash>

namespace {

using namespace ServerValue;
using namespace MergeSupport;

} // namespace

// Clears one store's synced repayments, then its synced credits, in one transaction so that a
// failure between the two deletes does not leave only half of the work done.
void MergeOps::deleteSyncedCredits(const QString &storeId)
{
    AppDatabase &db = database();
    db.transaction([&] {
        // Repayments must go first, because the next delete looks at which ones remain. In the
        // other order, a credit whose repayments are all synced would still be found here and
        // would stay.
        db.execute(QStringLiteral("DELETE FROM credit_payments_table WHERE store_id = ? AND sync_status = 'synced'"),
                   {storeId}, {QStringLiteral("credit_payments_table")});
        // A synced credit stays while a repayment that is not yet synced points to it, so that
        // repayment keeps its parent. The store id is bound twice, once for the credits and once
        // for the subquery.
        db.execute(QStringLiteral("DELETE FROM credit_transactions_table WHERE store_id = ? AND sync_status = 'synced' "
                                  "AND id NOT IN (SELECT credit_transaction_id FROM credit_payments_table "
                                  "WHERE store_id = ?)"),
                   {storeId, storeId}, {QStringLiteral("credit_transactions_table")});
    });
}

// Returns true only when the row was written. The companion is taken by value because its id and
// sync status are rewritten before the write.
bool MergeOps::mergeCreditPayment(CreditPaymentsTableCompanion payment)
{
    AppDatabase &db = database();
    const QString serverId = payment.id.present() ? payment.id.value() : QString();
    try {
        return db.transaction([&] {
            // A repayment made here and linked to the server's copy is that copy.
            const auto linked = db.selectOne(QStringLiteral("SELECT id, sync_status FROM credit_payments_table "
                                                            "WHERE remote_id = ? AND id <> ? LIMIT 1"),
                                             {serverId, serverId});
            // The linked row wins over one stored under the server's own id. If local row L1 has
            // remote_id S9 and S9 arrives, L1 is chosen and its id replaces S9 below, so the
            // repayment is updated rather than stored twice.
            const auto held = linked ? linked
                                     : db.selectOne(QStringLiteral("SELECT id, sync_status FROM "
                                                                   "credit_payments_table WHERE id = ?"),
                                                    {serverId});
            // A row in any other state still holds local work, so the server's copy must not
            // overwrite it.
            if (held && held->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                return false;
            if (held)
                payment.id = held->value(QStringLiteral("id")).toString();
            payment.syncStatus = QStringLiteral("synced");
            TypedTable<CreditPaymentsTableTable>(db).insertOnConflictUpdate(payment);
            return true;
        });
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] credit payments item" << serverId.left(80) << "skipped:" << e.message();
        return false;
    }
}

// Moves credits from a customer's server id to the id that customer has here. With a customer of
// id C1 and remote_id S5, credits naming S5 come to name C1. Returns the sum of what the updates
// report.
int MergeOps::relinkCreditsToLocalCustomers(const QString &storeId)
{
    AppDatabase &db = database();
    const QList<QVariantMap> customers = db.select(
        QStringLiteral("SELECT id, remote_id FROM customers_table WHERE store_id = ? ORDER BY rowid"), {storeId});
    QHash<QString, QString> localByRemote;
    for (const QVariantMap &c : customers) {
        const QString remote = c.value(QStringLiteral("remote_id")).toString().trimmed();
        const QString id = c.value(QStringLiteral("id")).toString();
        // Customers with no remote id, or whose two ids are equal, need no move. If two rows share
        // a remote id, the later rowid replaces the earlier one in the hash.
        if (!remote.isEmpty() && remote != id)
            localByRemote.insert(remote, id);
    }
    if (localByRemote.isEmpty())
        return 0;
    return db.transaction([&] {
        int changed = 0;
        for (auto it = localByRemote.cbegin(); it != localByRemote.cend(); ++it)
            changed += db.execute(QStringLiteral("UPDATE credit_transactions_table SET customer_id = ? "
                                                 "WHERE store_id = ? AND customer_id = ?"),
                                  {it.value(), storeId, it.key()}, {QStringLiteral("credit_transactions_table")});
        return changed;
    });
}
