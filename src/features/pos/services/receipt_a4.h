#pragma once

#include "features/pos/services/receipt_service.h"

#include <QByteArray>
#include <QString>

// The A4 receipt or credit note: a striped, lightly patterned page with the KIVO brand box,
// the store and the document title, the layout's blocks in their order and a footer; content
// that does not fit runs on to further pages. Throws ReceiptBuildError when the PDF cannot be
// made.
QByteArray buildA4Receipt(const ReceiptRequest &request, const ReceiptStrings &strings, const QString &fontFamily);
