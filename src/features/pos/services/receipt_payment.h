#pragma once

#include "features/pos/services/receipt_service.h"

#include <QByteArray>
#include <QString>

// The receipt of a credit repayment: one page (A4, or a roll page exactly as tall as its
// content) with the colour stripe, the KIVO brand box, the store and the green payment-receipt
// badge, the customer and the time, the amount paid in a green box, where the credit stands
// (original credit, previously paid, then what is left or that it is settled) and the layout's
// closing lines. Throws ReceiptBuildError when the PDF cannot be made.
QByteArray buildPaymentReceiptPdf(const PaymentReceiptRequest &request, const ReceiptStrings &strings,
                                  const QString &fontFamily);
