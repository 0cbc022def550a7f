#pragma once

// The invoice book: reads of invoices and their lines, the
// next invoice number of a store and year, what unpaid invoices hold back from sale, and the
// payment details printed on invoices. Times are epoch milliseconds.

#include "core/storage/database/ops_support.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

class AppDatabase;

// A group the database holds (AppDatabase::invoices()); callers include this header.
class InvoiceOps {
public:
    explicit InvoiceOps(AppDatabase &db) : m_db(db) {}

    // (The receipt-layout queries are in ReceiptTemplateOps.)

    // The invoice row keyed by column name, or none.
    std::optional<QVariantMap> getInvoice(const QString &invoiceId);
    // Its lines in the order they were written.
    QList<QVariantMap> getInvoiceItems(const QString &invoiceId);
    // The store's invoices, newest issued_at first.
    QList<QVariantMap> loadInvoices(const QString &storeId);

    // "INV-" + year of issuedAt (local calendar) + "-" + the counter, zero-padded to at least
    // four digits. The counter follows the greatest number (compared as numbers) the store
    // already used that year; a tail that is not a number counts as 0. Call it inside the
    // transaction that inserts the invoice.
    QString nextInvoiceNumber(const QString &storeId, const QDateTime &issuedAt);

    // Product id -> quantity held by the store's unpaid invoices (lines with a product only).
    QHash<QString, qint64> reservedQuantities(const QString &storeId);
    // Unit ids (neither null nor empty) held by the store's unpaid invoices.
    QSet<QString> reservedUnitIds(const QString &storeId);

    // ---- writes of the invoice book (the invoice repository's) ----

    // One new invoice and its lines (column maps), in one transaction (joining the caller's).
    // Only the invoice book's own columns are written; a key of another name is ignored.
    void insertInvoice(const QVariantMap &invoice, const QList<QVariantMap> &lines);
    // Marks an unpaid invoice paid with its sale, or cancelled, at `atMs` (settled_at or
    // cancelled_at, and updated_at). A row still "pending_create" stays so; any other becomes
    // "pending_update". False, and nothing written, when the invoice is unknown or not unpaid.
    bool markInvoicePaid(const QString &invoiceId, const QString &saleId, qint64 atMs);
    bool markInvoiceCancelled(const QString &invoiceId, qint64 atMs);
    // The store's invoices (as loadInvoices), read again after every change of the invoices.
    OpsWatch<QList<QVariantMap>> watchInvoices(const QString &storeId, QObject *parent);

    // The decoded details; empty without a row or when the stored value is not an object.
    // Text that is not JSON throws DatabaseError.
    QVariantMap invoicePaymentDetails(const QString &storeId);
    // Stores the details as "pending_update".
    void saveInvoicePaymentDetails(const QString &storeId, const QVariantMap &details);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
