#pragma once

#include "features/pos/services/receipt_service.h"

#include <QByteArray>
#include <QString>

// The roll receipt or credit note: one page of roll paper (80 mm or 58 mm, after the layout)
// exactly as tall as its content, in black and grey. Throws ReceiptBuildError when the PDF
// cannot be made.
QByteArray buildRollReceipt(const ReceiptRequest &request, const ReceiptStrings &strings, const QString &fontFamily);
