#pragma once

// The invoice book's values: an invoice with its lines, its state and the way the customer
// will pay, as the screens use them. Amounts are whole currency units.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

enum class InvoiceStatus { unpaid, paid, cancelled };

// "unpaid", "paid", "cancelled".
QString invoiceStatusId(InvoiceStatus status);
// The status of that id; any other text, and none, gives unpaid.
InvoiceStatus invoiceStatusFromId(const std::optional<QString> &id);

// The ways an invoice is paid, in the order the create screen offers them.
enum class InvoicePaymentMethod { cash, mtnMomo, orangeMoney, bank };

const QList<InvoicePaymentMethod> &allInvoicePaymentMethods();
// "cash", "mtn_momo", "orange_money", "bank".
QString invoicePaymentMethodId(InvoicePaymentMethod method);
// The method of that id; any other text, and none, gives cash.
InvoicePaymentMethod invoicePaymentMethodFromId(const std::optional<QString> &id);
// The id of the sale a settled invoice of this method becomes ("cash", "momo_mtn",
// "momo_orange", "bank"): the spelling the till and the server use for sales.
QString saleMethodIdForInvoice(InvoicePaymentMethod method);
QString invoicePaymentMethodLabel(InvoicePaymentMethod method, bool french);
// The payment-detail keys printed on an invoice of this method, in order.
QStringList invoicePaymentDetailKeys(InvoicePaymentMethod method);
// The keys that must be filled before the method is offered without a warning.
QStringList invoiceRequiredDetailKeys(InvoicePaymentMethod method);
// The non-blank values (trimmed) of the method's printed keys, in order.
QStringList invoiceAccountLines(InvoicePaymentMethod method, const QVariantMap &details);
// Whether a key the method needs is absent or blank.
bool invoiceDetailsMissing(InvoicePaymentMethod method, const QVariantMap &details);

// One line of an invoice.
struct InvoiceLine {
    QString id;
    std::optional<QString> productId;
    QString itemName;
    qint64 quantity = 1;
    qint64 unitPrice = 0;
    std::optional<QString> unitId;

    qint64 total() const { return quantity * unitPrice; }
    bool operator==(const InvoiceLine &) const = default;
};

struct Invoice {
    // The largest grand total an invoice carries (2 to the power 40).
    static constexpr qint64 kMaxTotal = qint64(1) << 40;

    QString id;
    QString storeId;
    QString number;
    InvoiceStatus status = InvoiceStatus::unpaid;
    InvoicePaymentMethod paymentMethod = InvoicePaymentMethod::cash;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> customerAddress;
    qint64 subtotal = 0;
    qint64 discountAmount = 0;
    qint64 grandTotal = 0;
    std::optional<QString> notes;
    std::optional<QDateTime> dueDate;
    std::optional<QString> currency;
    QDateTime issuedAt;
    QList<InvoiceLine> lines;

    // From an invoices row keyed by column name and its lines.
    static Invoice fromRow(const QVariantMap &row, const QList<InvoiceLine> &lines = {});
    // From an invoice_items row.
    static InvoiceLine lineFromRow(const QVariantMap &row);

    // Unpaid with a due date whose instant `now` has passed.
    bool isOverdue(const QDateTime &now = QDateTime::currentDateTime()) const;

    bool operator==(const Invoice &) const = default;
};
