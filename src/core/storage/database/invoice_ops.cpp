#include "core/storage/database/invoice_ops.h"

#include "core/storage/database/app_database.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const QString kDetails = QStringLiteral("invoice_payment_details");

// The counter of an invoice number's tail: digits only (at most 18 of them), else 0.
qint64 counterOf(const QString &tail)
{
    if (tail.isEmpty() || tail.size() > 18)
        return 0;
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
    const QString prefix = QStringLiteral("INV-%1-").arg(issuedAt.toLocalTime().date().year(), 4, 10, QLatin1Char('0'));
    const QList<QVariantMap> rows =
        database().select(QStringLiteral("SELECT number FROM invoices WHERE store_id = ? AND substr(number, 1, ?) = ?"),
                          {storeId, qint64(prefix.size()), prefix});
    qint64 greatest = 0;
    for (const QVariantMap &row : rows)
        greatest = std::max(greatest, counterOf(row.value(QStringLiteral("number")).toString().mid(prefix.size())));
    return prefix + QStringLiteral("%1").arg(greatest + 1, 4, 10, QLatin1Char('0'));
}

QHash<QString, qint64> InvoiceOps::reservedQuantities(const QString &storeId)
{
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
    if (error.error != QJsonParseError::NoError)
        throw DatabaseError(QStringLiteral("invoice payment details of %1 are not JSON: %2")
                                .arg(storeId.left(60), error.errorString()));
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

void InvoiceOps::saveInvoicePaymentDetails(const QString &storeId, const QVariantMap &details)
{
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact));
    database().execute(QStringLiteral("INSERT INTO invoice_payment_details (store_id, details_json, sync_status, "
                                      "updated_at) VALUES (?, ?, 'pending_update', ?) ON CONFLICT(store_id) DO UPDATE "
                                      "SET details_json = excluded.details_json, sync_status = 'pending_update', "
                                      "updated_at = excluded.updated_at"),
                       {storeId, json, nowMillis()}, {kDetails});
}
