/*
 * Reads and writes a store's invoices, their lines and its payment details as maps keyed by column
 * name. A new invoice takes its number from the rows already stored and is inserted with its
 * lines; the two mark methods then move an unpaid invoice to paid or cancelled. The status column
 * carries the shared state: reserved products and units are worked out from unpaid invoices at
 * each read, so settling or cancelling an invoice frees them without touching its lines. Writes to
 * invoices name that table, which is also the one watchInvoices follows.
 */
#include "core/storage/database/invoice_ops.h"

#include "core/storage/database/app_database.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const QString kDetails = QStringLiteral("invoice_payment_details");
const QString kInvoices = QStringLiteral("invoices");
const QString kInvoiceItems = QStringLiteral("invoice_items");

// The columns insertInvoice may write. Column names go into the SQL text, so they are taken from
// this list and not from the caller's keys; a new column must be added here or its value is
// dropped.
const QStringList &invoiceColumns()
{
    static const QStringList columns = {"id",
                                        "store_id",
                                        "number",
                                        "customer_id",
                                        "customer_name",
                                        "customer_phone",
                                        "customer_address",
                                        "subtotal",
                                        "discount_amount",
                                        "tax_amount",
                                        "grand_total",
                                        "payment_method",
                                        "status",
                                        "notes",
                                        "due_date",
                                        "sale_id",
                                        "issued_by",
                                        "currency",
                                        "sync_status",
                                        "issued_at",
                                        "settled_at",
                                        "cancelled_at",
                                        "updated_at"};
    return columns;
}

const QStringList &lineColumns()
{
    static const QStringList columns = {"id",       "invoice_id", "product_id",  "item_name",
                                        "quantity", "unit_price", "total_price", "unit_id"};
    return columns;
}

// The counter of an invoice number's tail: digits only (at most 18 of them), else 0.
qint64 counterOf(const QString &tail)
{
    // Eighteen digits stay below the qint64 maximum of about 9.2e18, so neither the conversion nor
    // the +1 in nextInvoiceNumber can overflow.
    if (tail.isEmpty() || tail.size() > 18)
        return 0;
    // Only ASCII digits pass, so "0042" gives 42 while "12a" and "-5" give 0 and do not affect the
    // next number.
    for (const QChar c : tail)
        if (c < u'0' || c > u'9')
            return 0;
    return tail.toLongLong();
}

} // namespace

std::optional<QVariantMap> InvoiceOps::getInvoice(const QString &invoiceId)
{
    return database().selectOne(QStringLiteral("SELECT * FROM invoices WHERE id = ?"), {invoiceId});
}

QList<QVariantMap> InvoiceOps::getInvoiceItems(const QString &invoiceId)
{
    // The rowid order matches the order in which insertInvoice writes the lines.
    return database().select(QStringLiteral("SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY rowid"),
                             {invoiceId});
}

QList<QVariantMap> InvoiceOps::loadInvoices(const QString &storeId)
{
    return database().select(
        QStringLiteral("SELECT * FROM invoices WHERE store_id = ? ORDER BY issued_at DESC, rowid DESC"), {storeId});
}

QString InvoiceOps::nextInvoiceNumber(const QString &storeId, const QDateTime &issuedAt)
{
    // The year is that of the local calendar: an invoice issued at 23:30 UTC on 31 December
    // already belongs to the next year on a device one hour ahead of UTC.
    const QString prefix = QStringLiteral("INV-%1-").arg(issuedAt.toLocalTime().date().year(), 4, 10, QLatin1Char('0'));
    // Comparing the leading characters with substr is an exact match, so only numbers of this
    // store and this year are fetched. Numbers in another form are left out.
    const QList<QVariantMap> rows =
        database().select(QStringLiteral("SELECT number FROM invoices WHERE store_id = ? AND substr(number, 1, ?) = ?"),
                          {storeId, qint64(prefix.size()), prefix});
    // The counters are compared as integers because text order would put "9999" after "10000".
    // Stored counters 0007 and 0012 give 0013, no rows give 0001, and 9999 is followed by 10000,
    // as the padding sets a minimum width and not a maximum.
    qint64 greatest = 0;
    for (const QVariantMap &row : rows)
        greatest = std::max(greatest, counterOf(row.value(QStringLiteral("number")).toString().mid(prefix.size())));
    return prefix + QStringLiteral("%1").arg(greatest + 1, 4, 10, QLatin1Char('0'));
}

void InvoiceOps::insertInvoice(const QVariantMap &invoice, const QList<QVariantMap> &lines)
{
    AppDatabase &db = database();
    // INSERT INTO <table> (the columns of `columns` that `row` names) VALUES (?, ...).
    auto insertRow = [&db](const QString &table, const QStringList &columns, const QVariantMap &row) {
        // The three lists grow together, so the nth name, mark and value belong to the same
        // column.
        QStringList names;
        QStringList marks;
        QVariantList args;
        for (const QString &column : columns) {
            // A column missing from the map is left out of the statement and gets the table's
            // default, whereas a key present with a null value is written as null.
            if (!row.contains(column))
                continue;
            names.append(column);
            marks.append(QStringLiteral("?"));
            args.append(row.value(column));
        }
        // Only the table and column names are put into the text; the values are bound to the
        // marks.
        db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                   args, {table});
    };
    // The invoice goes in before its lines, which refer to it by invoice_id, and one transaction
    // keeps them together. The caller supplies the ids, including invoice_id in each line; nothing
    // here fills them in.
    db.transaction([&] {
        insertRow(kInvoices, invoiceColumns(), invoice);
        for (const QVariantMap &line : lines)
            insertRow(kInvoiceItems, lineColumns(), line);
    });
}

bool InvoiceOps::markInvoicePaid(const QString &invoiceId, const QString &saleId, qint64 atMs)
{
    // The status test sits in the UPDATE itself, so checking and changing are one step: of two
    // calls for the same invoice only the first finds it unpaid, and the second changes 0 rows and
    // returns false. `atMs` is bound twice, for settled_at and updated_at. The CASE keeps an
    // invoice whose creation is still pending from being turned into an update.
    return database().execute(
               QStringLiteral("UPDATE invoices SET status = 'paid', sale_id = ?, settled_at = ?, updated_at = ?, "
                              "sync_status = CASE WHEN sync_status = 'pending_create' THEN 'pending_create' "
                              "ELSE 'pending_update' END WHERE id = ? AND status = 'unpaid'"),
               {saleId, atMs, atMs, invoiceId}, {kInvoices}) == 1;
}

bool InvoiceOps::markInvoiceCancelled(const QString &invoiceId, qint64 atMs)
{
    // The same unpaid condition as in markInvoicePaid makes the two outcomes exclude each other: a
    // paid invoice cannot be cancelled here, nor a cancelled one paid there.
    return database().execute(
               QStringLiteral("UPDATE invoices SET status = 'cancelled', cancelled_at = ?, updated_at = ?, "
                              "sync_status = CASE WHEN sync_status = 'pending_create' THEN 'pending_create' "
                              "ELSE 'pending_update' END WHERE id = ? AND status = 'unpaid'"),
               {atMs, atMs, invoiceId}, {kInvoices}) == 1;
}

OpsWatch<QList<QVariantMap>> InvoiceOps::watchInvoices(const QString &storeId, QObject *parent)
{
    // The callback keeps its own copy of the store id, since the reference ends with this call,
    // but holds a plain `this`, so this object must outlive the watch.
    return OpsWatch<QList<QVariantMap>>(
        database(), {kInvoices}, [this, storeId] { return loadInvoices(storeId); }, parent);
}

QHash<QString, qint64> InvoiceOps::reservedQuantities(const QString &storeId)
{
    // Two unpaid invoices with 2 and 3 of a product give 5 held, and a paid one with 4 more adds
    // nothing. A product that no unpaid invoice names is absent from the result instead of being
    // present with 0.
    const QList<QVariantMap> rows = database().select(
        QStringLiteral("SELECT ii.product_id AS product_id, SUM(ii.quantity) AS held FROM invoice_items ii "
                       "JOIN invoices i ON i.id = ii.invoice_id "
                       "WHERE i.store_id = ? AND i.status = 'unpaid' AND ii.product_id IS NOT NULL "
                       "GROUP BY ii.product_id"),
        {storeId});
    QHash<QString, qint64> held;
    for (const QVariantMap &row : rows)
        held.insert(row.value(QStringLiteral("product_id")).toString(), row.value(QStringLiteral("held")).toLongLong());
    return held;
}

QSet<QString> InvoiceOps::reservedUnitIds(const QString &storeId)
{
    // A unit on several unpaid invoices appears once, and it stays reserved until the last of them
    // is paid or cancelled.
    const QList<QVariantMap> rows = database().select(
        QStringLiteral("SELECT DISTINCT ii.unit_id AS unit_id FROM invoice_items ii "
                       "JOIN invoices i ON i.id = ii.invoice_id "
                       "WHERE i.store_id = ? AND i.status = 'unpaid' AND ii.unit_id IS NOT NULL AND ii.unit_id <> ''"),
        {storeId});
    QSet<QString> ids;
    for (const QVariantMap &row : rows)
        ids.insert(row.value(QStringLiteral("unit_id")).toString());
    return ids;
}

QVariantMap InvoiceOps::invoicePaymentDetails(const QString &storeId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT details_json FROM invoice_payment_details WHERE store_id = ?"), {storeId});
    if (!row)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(row->value(QStringLiteral("details_json")).toString().toUtf8(), &error);
    // Text that cannot be parsed is reported as an error, so it is not mistaken for a store
    // without details, which returned an empty map above.
    if (error.error != QJsonParseError::NoError)
        throw DatabaseError(QStringLiteral("invoice payment details of %1 are not JSON: %2")
                                .arg(storeId.left(60), error.errorString()));
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

void InvoiceOps::saveInvoicePaymentDetails(const QString &storeId, const QVariantMap &details)
{
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact));
    // The conflict clause keeps one row per store. The JSON is replaced as a whole and not merged,
    // so a key missing from `details` is gone after saving; a caller changing one field must pass
    // the others too.
    database().execute(QStringLiteral("INSERT INTO invoice_payment_details (store_id, details_json, sync_status, "
                                      "updated_at) VALUES (?, ?, 'pending_update', ?) ON CONFLICT(store_id) DO UPDATE "
                                      "SET details_json = excluded.details_json, sync_status = 'pending_update', "
                                      "updated_at = excluded.updated_at"),
                       {storeId, json, m_db.nowMillis()}, {kDetails});
}
