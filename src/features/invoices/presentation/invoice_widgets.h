#pragma once

#include "core/utils/currency.h"
#include "core/widgets/kivo_tint.h"
#include "features/invoices/domain/invoice.h"

#include <QColor>
#include <QLabel>
#include <QString>

class InvoiceStrings;

// What the status chip of an invoice says and in which colour: cancelled (grey), paid
// (green), overdue (red: unpaid past its due date), unpaid (amber).
struct InvoiceStatusLook {
    QString text;
    QColor color;

    bool operator==(const InvoiceStatusLook &) const = default;
};
InvoiceStatusLook invoiceStatusLook(const Invoice &invoice, const InvoiceStrings &s,
                                    const QDateTime &now = QDateTime::currentDateTime());

// The status text in its colour on a 12 % tint of it.
class InvoiceStatusChip : public KivoTint {
    Q_OBJECT
public:
    InvoiceStatusChip(const InvoiceStatusLook &look, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

private:
    QColor m_color;
};

// The currency an invoice's amounts are written in: its own when it has a code (XAF for a
// code not supported), else the store's.
KivoCurrency invoiceCurrency(const Invoice &invoice, const KivoCurrency &storeCurrency);
