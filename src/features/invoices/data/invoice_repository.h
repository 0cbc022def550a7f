#pragma once

#include "core/storage/database/ops_support.h"
#include "core/sync/sync_pass_request.h"
#include "features/invoices/domain/invoice.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;
class ProductUnitRepository;
class QObject;

// The invoice book of every store on this device, and its only writer. An unpaid invoice
// holds its products and serialised units against the till; settling it books an ordinary
// sale (lines, stock movements, sold units and the sale's upload) and cancelling it frees
// what it held. Each change is one local transaction with its "invoice" queue row
// ("invoice_" + operation + "_" + invoice id, so a settle never replaces a creation still
// waiting), then an upload pass is asked for. Failures reach the caller (DatabaseError,
// InvalidDataError) and leave nothing of the change written.
class InvoiceRepository {
public:
    InvoiceRepository(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units,
                      SyncPassRequest triggerSync = {});

    struct NewInvoice {
        QString storeId;
        QList<InvoiceLine> lines;
        InvoicePaymentMethod paymentMethod = InvoicePaymentMethod::cash;
        qint64 discountAmount = 0;
        std::optional<QString> currency; // the store's currency code
        std::optional<QString> customerName;
        std::optional<QString> customerPhone;
        std::optional<QString> customerAddress;
        std::optional<QString> notes;
        std::optional<QDateTime> dueDate;
    };

    // Numbers and stores the invoice ("INV-<year>-NNNN", unpaid, "pending_create") with its
    // lines and its ("invoice", "create") row. The discount is kept between 0 and the
    // subtotal; the grand total is the rest, at most Invoice::kMaxTotal. Throws
    // std::invalid_argument, writing nothing, for an invoice without lines.
    Invoice issue(const NewInvoice &invoice);

    std::optional<Invoice> byId(const QString &id);
    // The store's invoices, newest issued first, without their lines.
    QList<Invoice> all(const QString &storeId);
    // The same, read again after every change of the invoice book.
    OpsWatch<QList<Invoice>> watchAll(const QString &storeId, QObject *parent);

    // Books the sale of an unpaid invoice: in one transaction the invoice turns paid, the
    // sale and its lines are recorded ("custom" lines for lines without a product), the
    // stock moves, the serialised units are marked sold and the "settle" and sale rows are
    // queued. Returns the sale id; none, writing nothing, for an unknown invoice or one that
    // is not unpaid (a second settle).
    std::optional<QString> settle(const QString &id, const std::optional<QString> &salespersonId);
    // Cancels an unpaid invoice; false, writing nothing, otherwise.
    bool cancel(const QString &id);

    // Product id -> quantity held by the store's unpaid invoices.
    QHash<QString, qint64> reserved(const QString &storeId);
    // Unit ids held by the store's unpaid invoices.
    QSet<QString> reservedUnits(const QString &storeId);

    static inline const QString kEntityType = QStringLiteral("invoice");

private:
    // What the goods of a product line cost (the line has a product id).
    qint64 lineCost(const InvoiceLine &line);
    void retireUnits(const Invoice &invoice, const QString &saleId);
    void requestSync();

    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
    SyncPassRequest m_triggerSync;
};
