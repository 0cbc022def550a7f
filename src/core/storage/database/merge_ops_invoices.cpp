// The merges of invoices with their lines, and the repair that queues a stranded invoice again.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_support.h"
#include "core/storage/database/sync_enqueue.h"

#include <QDebug>
#include <QHash>

namespace {

using namespace ServerValue;
using namespace MergeSupport;

using OpsValue::orNull;

} // namespace

// Each invoice and its lines are written in the savepoint mergeEach opens for it, so an invoice
// the database refuses takes its lines back with it and the rest go on. The total counts invoice
// rows inserted or updated; lines are not counted.
int MergeOps::hydrateInvoices(const QString &storeId, const QList<QVariantMap> &invoices)
{
    AppDatabase &db = database();
    return mergeEach(db, "invoices", invoices, "id", [&](const QVariantMap &inv) -> int {
        const auto id = requiredText(inv, "id");
        const QVariant number = itemText(inv, "number");
        if (!id || !number.isValid())
            return leftOut("invoices", inv, "id", "it has no id or no number");
        // The WHERE of the conflict branch protects an invoice with local changes: when its
        // sync_status is not 'synced' nothing is updated and the count is 0. An update also leaves
        // store_id, number, customer_id and issued_at as first stored, so the fallback to the
        // current time for issued_at matters to new rows only.
        const int changed = db.execute(
            QStringLiteral(
                "INSERT INTO invoices (id, store_id, number, customer_id, customer_name, customer_phone, "
                "customer_address, subtotal, discount_amount, tax_amount, grand_total, payment_method, status, notes, "
                "due_date, sale_id, currency, settled_at, cancelled_at, issued_at, updated_at, sync_status) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced') "
                "ON CONFLICT(id) DO UPDATE SET customer_name = excluded.customer_name, "
                "customer_phone = excluded.customer_phone, customer_address = excluded.customer_address, "
                "subtotal = excluded.subtotal, discount_amount = excluded.discount_amount, "
                "tax_amount = excluded.tax_amount, grand_total = excluded.grand_total, "
                "payment_method = excluded.payment_method, status = excluded.status, notes = excluded.notes, "
                "due_date = excluded.due_date, sale_id = excluded.sale_id, currency = excluded.currency, "
                "settled_at = excluded.settled_at, cancelled_at = excluded.cancelled_at, "
                "updated_at = excluded.updated_at WHERE invoices.sync_status = 'synced'"),
            {*id,
             storeId,
             number,
             itemText(inv, "customerId"),
             itemText(inv, "customerName"),
             itemText(inv, "customerPhone"),
             itemText(inv, "customerAddress"),
             integer(inv.value(QStringLiteral("subtotal"))),
             integer(inv.value(QStringLiteral("discountAmount"))),
             integer(inv.value(QStringLiteral("taxAmount"))),
             integer(inv.value(QStringLiteral("grandTotal"))),
             textOr(inv, "paymentMethod", "cash"),
             textOr(inv, "status", "unpaid"),
             itemText(inv, "notes"),
             orNull(dateText(inv.value(QStringLiteral("dueDate")))),
             itemText(inv, "saleId"),
             itemText(inv, "currency"),
             orNull(dateText(inv.value(QStringLiteral("settledAt")))),
             orNull(dateText(inv.value(QStringLiteral("cancelledAt")))),
             dateText(inv.value(QStringLiteral("issuedAt"))).value_or(m_db.nowMillis()),
             m_db.nowMillis()});
        const QVariant items = inv.value(QStringLiteral("items"));
        // A count of 0 means the local invoice was kept, so its lines must be kept too. Without a
        // list under "items" the held lines also stay, but an empty list goes on and removes them
        // all.
        if (changed <= 0 || items.typeId() != QMetaType::QVariantList)
            return changed;

        // The unit a line held stays with the line of the same id (the server does not send it).
        QHash<QString, QVariant> heldUnits;
        // This has to run before the DELETE below, which removes the rows the units are read from.
        for (const QVariantMap &line :
             db.select(QStringLiteral("SELECT id, unit_id FROM invoice_items WHERE invoice_id = ?"), {*id}))
            heldUnits.insert(line.value(QStringLiteral("id")).toString(), line.value(QStringLiteral("unit_id")));
        // Clearing first makes the lines match the server's list, so a line dropped there does not
        // linger here.
        db.execute(QStringLiteral("DELETE FROM invoice_items WHERE invoice_id = ?"), {*id});
        const QVariantList lines = items.toList();
        for (int i = 0; i < lines.size(); ++i) {
            // A skipped entry still uses up its position, so the numbers given to later lines do
            // not shift.
            if (lines[i].typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap line = lines[i].toMap();
            const QVariant lineIdValue = itemText(line, "id");
            // A line without an id gets one from the invoice and its position: the second line of
            // invoice "inv7" becomes "inv7_2". The same order in the next pull gives the same id,
            // which is what lets heldUnits find the unit again.
            const QString lineId =
                lineIdValue.isValid() ? lineIdValue.toString() : *id + QLatin1Char('_') + QString::number(i + 1);
            QVariant unitId = itemText(line, "unitId");
            // A unit in the item wins over the held one. For a line not held before, the lookup
            // gives an empty value.
            if (!unitId.isValid())
                unitId = heldUnits.value(lineId);
            db.execute(QStringLiteral("INSERT OR REPLACE INTO invoice_items (id, invoice_id, product_id, item_name, "
                                      "quantity, unit_price, total_price, unit_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {lineId, *id, itemText(line, "productId"), textOr(line, "itemName", QString()),
                        integer(line.value(QStringLiteral("quantity"))),
                        integer(line.value(QStringLiteral("unitPrice"))),
                        integer(line.value(QStringLiteral("totalPrice"))), unitId});
        }
        return changed;
    });
}

// An invoice marked as pending but missing from sync_queue has nothing left to carry its change to
// the server. This finds such invoices of the store and queues each again, returning how many were
// queued.
int MergeOps::requeueStrandedInvoices(const QString &storeId)
{
    AppDatabase &db = database();
    // The rows are all read before the loop adds to sync_queue, which this query itself looks at.
    // Ordering by rowid queues the invoices in the order they were stored.
    const QList<QVariantMap> stranded = db.select(
        QStringLiteral("SELECT id, status FROM invoices WHERE store_id = ? AND sync_status LIKE 'pending_%' AND id NOT "
                       "IN (SELECT local_id FROM sync_queue WHERE entity_type = 'invoice') ORDER BY rowid"),
        {storeId});
    int written = 0;
    for (const QVariantMap &row : stranded) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        const QString status = row.value(QStringLiteral("status")).toString();
        // The operation is derived from the invoice's present status, not from the suffix of
        // sync_status: "paid" gives settle, "cancelled" gives cancel, and another status such as
        // "unpaid" gives create.
        const QString operation = status == QLatin1String("paid")        ? QStringLiteral("settle")
                                  : status == QLatin1String("cancelled") ? QStringLiteral("cancel")
                                                                         : QStringLiteral("create");
        // The try stands inside the loop so that one invoice refused as invalid does not keep the
        // later ones from being queued. Other kinds of error leave the method.
        try {
            enqueueChange(db, {QStringLiteral("invoice"), operation, id,
                               queuePayload({{QStringLiteral("storeId"), storeId}}), QueueRowKey::change});
            ++written;
        } catch (const InvalidDataError &e) {
            qWarning().noquote() << "[AppDatabase] invoice" << id.left(80) << "not queued again:" << e.message();
        }
    }
    return written;
}
