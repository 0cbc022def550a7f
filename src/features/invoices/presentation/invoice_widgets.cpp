/*
 * Works out the text and colour of an invoice's status, dresses a chip widget in them, and picks
 * the currency its amounts are written in.
 */
#include "features/invoices/presentation/invoice_widgets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "features/invoices/presentation/invoice_strings.h"

InvoiceStatusLook invoiceStatusLook(const Invoice &invoice, const InvoiceStrings &s, const QDateTime &now)
{
    if (invoice.status == InvoiceStatus::cancelled)
        return {s.statusCancelled(), QColor::fromRgba(KivoColors::secondaryText)};
    if (invoice.status == InvoiceStatus::paid)
        return {s.statusPaid(), QColor::fromRgba(KivoColors::success)};
    // Asked after cancelled and paid have been ruled out, so a late date cannot hide either of
    // them; what is left is simply unpaid.
    if (invoice.isOverdue(now))
        return {s.statusOverdue(), QColor::fromRgba(KivoColors::failure)};
    return {s.statusUnpaid(), QColor::fromRgba(KivoColors::warning)};
}

InvoiceStatusChip::InvoiceStatusChip(const InvoiceStatusLook &look, QWidget *parent)
    : KivoTint(look.text, parent), m_color(look.color)
{
    setObjectName(QStringLiteral("statusChip"));
    // The text is shown literally, never read as markup.
    setTextFormat(Qt::PlainText);
    setFont(AppTextStyles::labelSmall().font());
    setTextColour(look.color);
    setFill(look.color, 0.12);
    setRadius(8);
    setPadding(10, 3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

KivoCurrency invoiceCurrency(const Invoice &invoice, const KivoCurrency &storeCurrency)
{
    // The invoice's own code comes first, so its amounts keep their currency when the store's
    // changes.
    if (invoice.currency)
        return currencyForCode(invoice.currency);
    return storeCurrency;
}
