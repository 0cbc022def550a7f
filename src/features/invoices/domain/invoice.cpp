/*
 * Converts invoices between their stored form and the domain types, and holds the rules for each
 * payment method. Statuses and methods are stored as short text ids, and reading is forgiving: an
 * unknown or missing id falls back to a default instead of failing. fromRow and lineFromRow use
 * these conversions to build an invoice from database rows. The payment detail functions build on
 * one ordered list of keys per method, from which both the printed account lines and the check for
 * missing details are derived.
 */
#include "features/invoices/domain/invoice.h"

#include "l10n/app_localizations.h"

namespace {

// Keeps a stored NULL apart from an empty text: NULL gives no value, while "" gives a value that
// is empty.
std::optional<QString> optText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<QDateTime> optMillis(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(v.toLongLong());
}

// The names of the payment methods that read differently in the two languages.
class PaymentMethodStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString bank() const { return t("Bank transfer", "Virement bancaire"); }
    QString cash() const { return t("Cash", "Espèces"); }
};

} // namespace

QString invoiceStatusId(InvoiceStatus status)
{
    // There is no default case, so a compiler can warn when a new status is not handled. The
    // unpaid case leaves the switch and shares the final return.
    switch (status) {
    case InvoiceStatus::paid:
        return QStringLiteral("paid");
    case InvoiceStatus::cancelled:
        return QStringLiteral("cancelled");
    case InvoiceStatus::unpaid:
        break;
    }
    return QStringLiteral("unpaid");
}

InvoiceStatus invoiceStatusFromId(const std::optional<QString> &id)
{
    if (id == QStringLiteral("paid"))
        return InvoiceStatus::paid;
    if (id == QStringLiteral("cancelled"))
        return InvoiceStatus::cancelled;
    // An unknown or missing id counts as unpaid, and unpaid is the status that settle and cancel
    // accept.
    return InvoiceStatus::unpaid;
}

const QList<InvoicePaymentMethod> &allInvoicePaymentMethods()
{
    // invoicePaymentMethodFromId searches this list, so a method left out of it would be read back
    // as cash.
    static const QList<InvoicePaymentMethod> all = {InvoicePaymentMethod::cash, InvoicePaymentMethod::mtnMomo,
                                                    InvoicePaymentMethod::orangeMoney, InvoicePaymentMethod::bank};
    return all;
}

QString invoicePaymentMethodId(InvoicePaymentMethod method)
{
    switch (method) {
    case InvoicePaymentMethod::mtnMomo:
        return QStringLiteral("mtn_momo");
    case InvoicePaymentMethod::orangeMoney:
        return QStringLiteral("orange_money");
    case InvoicePaymentMethod::bank:
        return QStringLiteral("bank");
    case InvoicePaymentMethod::cash:
        break;
    }
    return QStringLiteral("cash");
}

InvoicePaymentMethod invoicePaymentMethodFromId(const std::optional<QString> &id)
{
    // Compares with the ids that invoicePaymentMethodId writes, so the two directions cannot drift
    // apart. A missing id equals none of them and ends as cash.
    for (InvoicePaymentMethod m : allInvoicePaymentMethods())
        if (id == invoicePaymentMethodId(m))
            return m;
    return InvoicePaymentMethod::cash;
}

// Sales use other ids than invoices for mobile money: "mtn_momo" on an invoice is "momo_mtn" on
// its sale. The two kinds must not be mixed, because invoicePaymentMethodFromId would read
// "momo_mtn" as cash.
QString saleMethodIdForInvoice(InvoicePaymentMethod method)
{
    switch (method) {
    case InvoicePaymentMethod::mtnMomo:
        return QStringLiteral("momo_mtn");
    case InvoicePaymentMethod::orangeMoney:
        return QStringLiteral("momo_orange");
    case InvoicePaymentMethod::bank:
        return QStringLiteral("bank");
    case InvoicePaymentMethod::cash:
        break;
    }
    return QStringLiteral("cash");
}

QString invoicePaymentMethodLabel(InvoicePaymentMethod method, bool french)
{
    const PaymentMethodStrings s(french ? AppLocalizations::french() : AppLocalizations::english());
    switch (method) {
    case InvoicePaymentMethod::mtnMomo:
        return QStringLiteral("MTN Mobile Money");
    case InvoicePaymentMethod::orangeMoney:
        return QStringLiteral("Orange Money");
    case InvoicePaymentMethod::bank:
        return s.bank();
    case InvoicePaymentMethod::cash:
        break;
    }
    return s.cash();
}

QStringList invoicePaymentDetailKeys(InvoicePaymentMethod method)
{
    // The order of the keys is the order in which invoiceAccountLines lists the values. Cash has
    // no account and gives an empty list.
    switch (method) {
    case InvoicePaymentMethod::mtnMomo:
        return {QStringLiteral("momoName"), QStringLiteral("momoNumber")};
    case InvoicePaymentMethod::orangeMoney:
        return {QStringLiteral("omName"), QStringLiteral("omNumber")};
    case InvoicePaymentMethod::bank:
        return {QStringLiteral("bankName"), QStringLiteral("bankAccountName"), QStringLiteral("bankAccountNumber")};
    case InvoicePaymentMethod::cash:
        break;
    }
    return {};
}

QStringList invoiceRequiredDetailKeys(InvoicePaymentMethod method)
{
    // The bank account name may be left blank, while the mobile money methods need both of their
    // details.
    if (method == InvoicePaymentMethod::bank)
        return {QStringLiteral("bankName"), QStringLiteral("bankAccountNumber")};
    return invoicePaymentDetailKeys(method);
}

QStringList invoiceAccountLines(InvoicePaymentMethod method, const QVariantMap &details)
{
    QStringList lines;
    for (const QString &key : invoicePaymentDetailKeys(method)) {
        // A key that is absent gives an invalid QVariant and so an empty text, which is dropped
        // like a blank one. With momoName " " and momoNumber " 123 " the result is the single line
        // "123".
        const QString value = details.value(key).toString().trimmed();
        if (!value.isEmpty())
            lines.append(value);
    }
    return lines;
}

bool invoiceDetailsMissing(InvoicePaymentMethod method, const QVariantMap &details)
{
    // Blank text counts as missing. Cash has no required keys, so the loop does not run and
    // nothing is missing.
    for (const QString &key : invoiceRequiredDetailKeys(method))
        if (details.value(key).toString().trimmed().isEmpty())
            return true;
    return false;
}

Invoice Invoice::fromRow(const QVariantMap &row, const QList<InvoiceLine> &lines)
{
    Invoice inv;
    inv.id = row.value(QStringLiteral("id")).toString();
    inv.storeId = row.value(QStringLiteral("store_id")).toString();
    inv.number = row.value(QStringLiteral("number")).toString();
    inv.status = invoiceStatusFromId(optText(row.value(QStringLiteral("status"))));
    inv.paymentMethod = invoicePaymentMethodFromId(optText(row.value(QStringLiteral("payment_method"))));
    inv.customerName = optText(row.value(QStringLiteral("customer_name")));
    inv.customerPhone = optText(row.value(QStringLiteral("customer_phone")));
    inv.customerAddress = optText(row.value(QStringLiteral("customer_address")));
    inv.notes = optText(row.value(QStringLiteral("notes")));
    inv.currency = optText(row.value(QStringLiteral("currency")));
    // The amounts are taken as stored and not recomputed from the lines, which may be absent here,
    // as they are in the repository's lists.
    inv.subtotal = row.value(QStringLiteral("subtotal")).toLongLong();
    inv.discountAmount = row.value(QStringLiteral("discount_amount")).toLongLong();
    inv.grandTotal = row.value(QStringLiteral("grand_total")).toLongLong();
    inv.dueDate = optMillis(row.value(QStringLiteral("due_date")));
    // An invoice without a stored issue time gets the time of reading, so this value can differ
    // between two reads of such a row.
    inv.issuedAt = optMillis(row.value(QStringLiteral("issued_at"))).value_or(QDateTime::currentDateTime());
    inv.lines = lines;
    return inv;
}

// The stored total_price is not read. The line keeps quantity and unit price, and its total comes
// from InvoiceLine::total.
InvoiceLine Invoice::lineFromRow(const QVariantMap &row)
{
    InvoiceLine line;
    line.id = row.value(QStringLiteral("id")).toString();
    line.productId = optText(row.value(QStringLiteral("product_id")));
    line.itemName = row.value(QStringLiteral("item_name")).toString();
    line.quantity = row.value(QStringLiteral("quantity")).toLongLong();
    line.unitPrice = row.value(QStringLiteral("unit_price")).toLongLong();
    line.unitId = optText(row.value(QStringLiteral("unit_id")));
    return line;
}

bool Invoice::isOverdue(const QDateTime &now) const
{
    // The comparison is strict, so an invoice is not yet overdue at the exact due moment, only
    // after it. Without a due date, or once paid or cancelled, it is never overdue.
    return status == InvoiceStatus::unpaid && dueDate && now > *dueDate;
}
