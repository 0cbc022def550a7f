#pragma once

#include "core/utils/currency.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One line of an invoice document; its amount is quantity x unit price.
struct InvoiceLineItem {
    QString name;
    qint64 quantity = 0;
    qint64 unitPrice = 0;
};

// Everything an invoice document prints. Amounts are whole currency units, printed as given.
struct InvoiceDocumentRequest {
    KivoCurrency currency = KivoCurrency::xaf();
    std::optional<QString> customerName; // the customer block only when not empty
    qint64 discountAmount = 0;
    qint64 grandTotal = 0;
    QString invoiceNumber;
    QDateTime issuedAt;
    QList<InvoiceLineItem> items;
    QString languageCode; // "fr…" gives French, anything else English
    std::optional<QString> storeLocation;
    QString storeName;
    std::optional<QString> storePhone;
    qint64 subtotal = 0;
    std::optional<QString> customerPhone;
    std::optional<QString> customerAddress;
    std::optional<QDateTime> dueDate;
    std::optional<QString> notes;
    std::optional<QString> paymentMethodLabel;
    QStringList paymentAccountLines; // printed only inside the payment box
    std::optional<QByteArray> storeLogoBytes;
    qint64 taxAmount = 0;
    std::optional<QString> taxLabel;
    std::optional<double> taxPercent;
};

// The A4 invoice document: the seller, the customer, the lines, the totals, where to pay, the
// notes and a closing line. Lines that do not fit one page continue on further pages, and the
// totals, the payment box and the closing line follow the last line. Holds no state.
class InvoiceService {
public:
    // The PDF bytes. Font and logo problems fall back (built-in fonts, no logo, the text
    // mark); a failure to write the document throws ReceiptBuildError.
    QByteArray generate(const InvoiceDocumentRequest &request) const;

    // The day of the time's own calendar fields as every screen writes it, in the document's
    // language ("Mar 24, 2026", "24 mars 2026").
    static QString date(const QDateTime &time, const QString &languageCode);
    // The tax row's label: the label given, else "Tax" alone without a rate, else "Tax (18%)"
    // or "Tax (19.3%)" (one decimal unless whole).
    static QString taxLabel(const InvoiceDocumentRequest &request);
};
