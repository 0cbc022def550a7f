// The merges of the till: downloaded expenses, refunds made elsewhere, the cost repair of sale
// lines, and the guarded writes of the sales pull.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_support.h"
#include "core/storage/database/pulled_refunds.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/typed_table.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

using namespace ServerValue;
using namespace MergeSupport;

using OpsValue::orNull;

} // namespace

// Each expense ends in one of two rows: a local one already linked to the server id through
// remote_id, which is updated, or the one whose own id is the server id, which is inserted or
// replaced. A row whose sync_status is not 'synced' is left as it is and adds 0 to the count.
int MergeOps::bulkInsertExpenses(const QList<LocalExpensesCompanion> &expenses)
{
    if (expenses.isEmpty())
        return 0;
    AppDatabase &db = database();
    const LocalExpensesTable &table = TypedTable<LocalExpensesTable>::table();
    return db.transaction([&] {
        int count = 0;
        for (const LocalExpensesCompanion &expense : expenses) {
            const QString serverId = expense.id.present() ? expense.id.value() : QString();
            try {
                // The inner transaction limits a failure to one expense: its writes are undone,
                // the catch logs it, and the outer transaction goes on with the next.
                count += db.transaction([&] {
                    if (serverId.isEmpty())
                        OpsCheck::refuse(QStringLiteral("a downloaded expense needs its id"));
                    ColumnMap columns = expense.toColumns(true);
                    // This overrides a sync_status the companion may carry, so the stored row does
                    // not look like a local change.
                    setColumn(columns, QStringLiteral("sync_status"), QStringLiteral("synced"));
                    // A device-made expense already linked to this server id.
                    const auto linked = db.selectOne(
                        QStringLiteral("SELECT id, sync_status FROM local_expenses WHERE remote_id = ? AND id <> ? "
                                       "LIMIT 1"),
                        {serverId, serverId});
                    // With a local row "e1" linked to server id "s9", a download of "s9" updates
                    // "e1". Inserting "s9" instead would show the same expense twice.
                    if (linked) {
                        if (linked->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                            return 0;
                        // The row keeps its own id and its link; only the other columns come from
                        // the server.
                        const ColumnMap set = withoutColumns(columns, {"id", "remote_id"});
                        table.checkIntegrity(set, false, QStringLiteral("downloaded expense ") + serverId);
                        db.updateMap(QStringLiteral("local_expenses"), columnMapToVariantMap(set),
                                     QStringLiteral("id = ?"), {linked->value(QStringLiteral("id"))});
                        return 1;
                    }
                    const auto own =
                        db.selectOne(QStringLiteral("SELECT sync_status FROM local_expenses WHERE id = ?"), {serverId});
                    // This must be checked before the insert, because InsertOrReplace would
                    // overwrite a local change without asking.
                    if (own && own->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                        return 0;
                    table.checkIntegrity(columns, true, QStringLiteral("downloaded expense ") + serverId);
                    db.insertMap(QStringLiteral("local_expenses"), columnMapToVariantMap(columns),
                                 AppDatabase::InsertMode::InsertOrReplace);
                    return 1;
                });
            } catch (const DatabaseError &e) {
                qWarning().noquote() << "[AppDatabase] expenses item" << serverId.left(80) << "skipped:" << e.message();
            }
        }
        return count;
    });
}

// Stores each refund as a full one, with no employee and no restock, and returns how many rows
// were really added. Refunds already held count as 0, so recording the same list twice is
// harmless.
int PulledRefunds::record(AppDatabase &db, const QList<Refund> &refunds)
{
    if (refunds.isEmpty())
        return 0;
    // One time is taken for the whole batch and used for refunds that come without a valid date.
    const qint64 now = db.clockNow().toMSecsSinceEpoch();
    return db.transaction([&] {
        int written = 0;
        for (const Refund &refund : refunds) {
            if (refund.id.isEmpty() || refund.saleId.isEmpty())
                continue;
            // NOT EXISTS keeps a sale to one full refund, also within this batch, since a later
            // statement sees the rows of the earlier ones. The conflict clause covers an id that
            // is already stored. A negative amount is raised to 0, so -500 is stored as 0.
            written += RawSql(db).execute(
                QStringLiteral(
                    "INSERT INTO sale_refunds_table (id, sale_id, store_id, refunded_by_employee_id, amount, "
                    "reason, is_full_refund, restock, remote_id, sync_status, refunded_at) "
                    "SELECT ?, ?, ?, NULL, ?, ?, 1, 0, ?, 'synced', ? WHERE NOT EXISTS (SELECT 1 FROM "
                    "sale_refunds_table WHERE sale_id = ? AND is_full_refund = 1) "
                    "ON CONFLICT(id) DO NOTHING"),
                {refund.id, refund.saleId, refund.storeId, std::max<qint64>(0, refund.amount), orNull(refund.reason),
                 refund.id, refund.refundedAt.isValid() ? refund.refundedAt.toMSecsSinceEpoch() : now, refund.saleId},
                {QStringLiteral("sale_refunds_table")});
        }
        return written;
    });
}

void MergeOps::repairSaleItemCostPrices(const QString &storeId)
{
    AppDatabase &db = database();
    // With no products held for the store there is no cost to copy, so no write transaction is
    // opened.
    if (!db.selectOne(QStringLiteral("SELECT 1 AS found FROM local_products WHERE store_id = ? LIMIT 1"), {storeId}))
        return;
    db.transaction([&] {
        // Only lines with a cost of 0 are filled, and only from products costing at least 1. A
        // line at 0 whose product costs 350 becomes 350, while a line at 300 stays. The cost is
        // the product's present one, and a second run finds the filled lines already done.
        db.execute(QStringLiteral("UPDATE local_sale_items SET cost_price = (SELECT p.cost_price FROM local_products p "
                                  "WHERE p.id = local_sale_items.product_id) WHERE cost_price = 0 AND product_id IN "
                                  "(SELECT id FROM local_products WHERE store_id = ? AND cost_price >= 1)"),
                   {storeId}, {QStringLiteral("local_sale_items")});
    });
}

namespace {

// A sale waits when it was never uploaded or when any queue entry names it, so even a 'synced'
// sale with a queued change counts. The outer parentheses are needed because the text is appended
// after an AND: without them the OR would match every queued sale, whatever ids were asked for.
const QString kSaleWaiting =
    QStringLiteral("(sync_status = 'pending_create' OR id IN (SELECT local_id FROM sync_queue WHERE entity_type = "
                   "'sale'))");

} // namespace

// Finds the store's sales whose own id or remote id is among the keys. Collecting by local id
// returns a sale once even when both columns match or two keys lead to it.
QList<PulledSales::Link> PulledSales::links(AppDatabase &db, const QString &storeId, const QList<QString> &keys)
{
    struct Found {
        Link link;
        qint64 rowid;
    };
    QHash<QString, Found> byId;
    const auto read = [&](const QString &where, const QString &bound) {
        // The unary plus on store_id keeps SQLite from using an index on that column, so the list
        // of keys drives the search instead of all the sales of the store.
        RawSql(db).readRows(QStringLiteral("SELECT rowid, id, remote_id, sync_status, recorded_at FROM local_sales "
                                           "WHERE ") +
                                where + QStringLiteral(" IN (SELECT value FROM json_each(?1)) AND +store_id = ?2"),
                            {bound, storeId}, [&](const RowReader &row) {
                                // The key is its own copy: the row is moved into the value.
                                const QString id = row.text(1);
                                Link link{id, row.optText(2), row.text(3), TypedValue::readDateTime(row.integer(4))};
                                byId.insert(id, Found{std::move(link), row.integer(0)});
                            });
    };
    // Empty keys are dropped by distinct, so a blank remote id matches nothing. The stored remote
    // id is trimmed for the comparison; the keys are used as given.
    inParts(distinct(keys), [&](const QString &bound) {
        read(QStringLiteral("id"), bound);
        read(QStringLiteral("trim(remote_id)"), bound);
    });
    // In the order of the store's sales: the newest recorded first, then the later stored.
    QList<Found> found = byId.values();
    // The values of a QHash come in no fixed order, so the sort is needed for a stable result. For
    // two sales recorded at the same moment, rowid 12 comes before rowid 9.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.link.recordedAt != b.link.recordedAt)
            return a.link.recordedAt > b.link.recordedAt;
        return a.rowid > b.rowid;
    });
    QList<Link> out;
    out.reserve(found.size());
    for (Found &f : found)
        out.append(std::move(f.link));
    return out;
}

// Only active products of this store are returned. An id without an entry was not found under
// those terms, which differs from an entry with a cost of 0.
QHash<QString, qint64> PulledSales::productCosts(AppDatabase &db, const QString &storeId,
                                                 const QList<QString> &productIds)
{
    QHash<QString, qint64> out;
    inParts(distinct(productIds), [&](const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT id, cost_price FROM local_products WHERE id IN (SELECT value FROM "
                                           "json_each(?1)) AND +store_id = ?2 AND is_active = 1"),
                            {bound, storeId}, [&](const RowReader &row) { out.insert(row.text(0), row.integer(1)); });
    });
    return out;
}

bool PulledSales::hasLines(AppDatabase &db, const QString &saleId)
{
    return db.sales().hasSaleLines(saleId);
}

// Unlike links, this looks in every store and at the local id only, whatever the sync state of the
// sale.
QSet<QString> PulledSales::heldIds(AppDatabase &db, const QList<QString> &ids)
{
    QSet<QString> out;
    inParts(distinct(ids), [&](const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT id FROM local_sales WHERE id IN (SELECT value FROM json_each(?1))"),
                            {bound}, [&](const RowReader &row) { out.insert(row.text(0)); });
    });
    return out;
}

// The guard that write and dropCopies ask before touching a sale. Ids not held locally are absent
// from the result, so a new sale passes.
QSet<QString> PulledSales::waitingForUpload(AppDatabase &db, const QList<QString> &ids)
{
    QSet<QString> out;
    inParts(distinct(ids), [&](const QString &bound) {
        RawSql(db).readRows(
            QStringLiteral("SELECT id FROM local_sales WHERE id IN (SELECT value FROM json_each(?1)) AND ") +
                kSaleWaiting,
            {bound}, [&](const RowReader &row) { out.insert(row.text(0)); });
    });
    return out;
}

// Writes the pulled sales with their lines and refunds in one transaction, so a failure leaves
// none of them half stored. The result counts the sales written, not their lines or refunds.
int PulledSales::write(AppDatabase &db, const QList<Write> &sales)
{
    if (sales.isEmpty())
        return 0;
    return db.transaction([&] {
        QList<QString> ids;
        ids.reserve(sales.size());
        for (const Write &w : sales)
            ids.append(w.localId);
        // Asked once for the whole batch, inside the transaction and before the first write.
        const QSet<QString> waiting = waitingForUpload(db, ids);
        QList<LocalSalesCompanion> inserts;
        QList<LocalSaleItemsCompanion> lines;
        QList<PulledRefunds::Refund> refunds;
        int written = 0;
        for (const Write &w : sales) {
            if (waiting.contains(w.localId)) {
                qInfo().noquote() << "[AppDatabase] pulled sale" << w.localId.left(80)
                                  << "kept: the local sale waits for upload";
                // The lines and the refund of a waiting sale are skipped with it, as they are only
                // gathered further down.
                continue;
            }
            LocalSalesCompanion set = w.row;
            set.syncStatus = QStringLiteral("synced");
            // New sales are gathered for one batch insert after the loop, while sales already held
            // are updated at once. An update changes the row in place under its local id.
            if (w.isNew) {
                set.id = w.localId;
                inserts.append(set);
            } else {
                localSales(db).update(set, QStringLiteral("\"id\" = ?"), {w.localId});
            }
            lines.append(w.lines);
            if (w.refund)
                refunds.append(*w.refund);
            ++written;
        }
        // The sales go in before the lines and refunds that refer to them. Lines replace those
        // with the same key; other lines of a held sale are not deleted here.
        localSales(db).insertAll(inserts, TypedSql::WriteKind::InsertOrReplace);
        localSaleItems(db).insertAll(lines, TypedSql::WriteKind::InsertOrReplace);
        PulledRefunds::record(db, refunds);
        return written;
    });
}

// Removes local copies with their lines, except sales waiting for upload, whose only full record
// may be on this device. An id given twice counts once, since the second delete finds no row.
int PulledSales::dropCopies(AppDatabase &db, const QList<QString> &ids)
{
    if (ids.isEmpty())
        return 0;
    return db.transaction([&] {
        const QSet<QString> waiting = waitingForUpload(db, ids);
        int dropped = 0;
        for (const QString &id : ids) {
            if (waiting.contains(id))
                continue;
            // The lines go first, so that none is left pointing to a deleted sale.
            localSaleItems(db).deleteWhere(QStringLiteral("\"sale_id\" = ?"), {id});
            dropped += localSales(db).deleteWhere(QStringLiteral("\"id\" = ?"), {id});
        }
        return dropped;
    });
}
