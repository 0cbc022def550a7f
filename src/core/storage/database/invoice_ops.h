#pragma once

// The invoice book and the store's receipt layout: reads of invoices and their lines, the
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

class InvoiceOps : public virtual OpsClock {
public:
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

    // The decoded details; empty without a row or when the stored value is not an object.
    // Text that is not JSON throws DatabaseError.
    QVariantMap invoicePaymentDetails(const QString &storeId);
    // Stores the details as "pending_update".
    void saveInvoicePaymentDetails(const QString &storeId, const QVariantMap &details);

protected:
    InvoiceOps() = default;
    ~InvoiceOps() = default;
    virtual AppDatabase &database() = 0;
};
