#pragma once

#include "core/storage/database/tables.h"
#include "core/utils/currency.h"
#include "features/pos/domain/receipt_template.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// The texts printed on receipts, credit notes and payment receipts, in English or French.
struct ReceiptStrings {
    QString receiptTitle;
    QString paymentMethodLabel;
    QString customerLabel;
    QString phoneLabel;
    QString addressLabel;
    QString servedByLabel;
    QString identifierLabel;
    QString warrantyLabel;
    QString balanceDueLabel;
    QString cashWord;
    QString itemColumn;
    QString quantityColumn;
    QString unitPriceColumn;
    QString subtotalLabel;
    QString discountLabel;
    QString thankYou;
    QString poweredBy;
    QString creditNoteTitle;
    QString invoiceTitle;
    QString reasonLabel;
    QString refundedOnLabel;
    QString refundedTotalLabel;
    QString paymentReceiptTitle;
    QString amountPaidLabel;
    QString originalCreditLabel;
    QString previouslyPaidLabel;
    QString remainingBalanceLabel;
    QString settledLabel;
    QString brandLine;

    // The French texts for exactly "fr", the English ones for any other code.
    static const ReceiptStrings &forLocale(const QString &languageCode);
};

// Everything one sale receipt or credit note prints. Amounts are whole units of the store's
// currency.
struct ReceiptRequest {
    // The store's currency: amounts print as the screens show them (KivoCurrency::format).
    KivoCurrency currency = KivoCurrency::xaf();
    qint64 discountAmount = 0;               // below 1: worked out from the subtotal and the grand total
    qint64 grandTotal = 0;                   // paid, or refunded for a credit note
    QHash<QString, QString> itemIdentifiers; // product id -> IMEI or serial of the unit sold
    QList<LocalSaleItem> items;
    QString languageCode;
    QString receiptNumber;
    QDateTime recordedAt;
    QString saleId;
    std::optional<QString> storeLocation;
    QString storeName;
    qint64 subtotal = 0; // below 1: the sum of the lines
    ReceiptTemplate layout = ReceiptTemplate::standard();
    std::optional<qint64> balanceDue;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> customerAddress;
    bool isRefund = false;
    // An invoice of the sale: the invoice title on an A4 page, whatever the layout's paper.
    bool isInvoice = false;
    // The label of how the sale was really paid; absent prints the cash word.
    std::optional<QString> paymentMethod;
    std::optional<QString> refundReason;
    std::optional<QDateTime> refundedAt; // absent: the moment of building
    std::optional<QString> servedBy;
    std::optional<QByteArray> storeLogoBytes;
    std::optional<QString> storePhone;
    std::optional<QString> taxLabel;
    std::optional<double> taxPercent; // included in the prices
    std::optional<QString> warrantyText;
};

// Everything a credit repayment's receipt prints. Amounts are whole units of the store's
// currency; the credit counts as settled when the remaining balance is below 1.
struct PaymentReceiptRequest {
    KivoCurrency currency = KivoCurrency::xaf();
    qint64 amountPaid = 0;     // this repayment
    QString customerName;      // "Unknown" / "Inconnu" when the customer is not known
    QString languageCode;      // "fr" for the French texts and dates
    qint64 originalAmount = 0; // the credit's original amount
    QDateTime paidAt;          // when the repayment was made
    QString paymentMethod;     // printed in capitals; empty prints no method line
    qint64 previouslyPaid = 0; // repaid on the credit before this repayment
    QString receiptNumber;
    qint64 remainingBalance = 0; // still owed after this repayment
    QString storeLocation;
    std::optional<QByteArray> storeLogoBytes;
    QString storeName;
    std::optional<QString> storePhone;
    ReceiptTemplate layout = ReceiptTemplate::standard();

    bool settled() const { return remainingBalance < 1; }
};

class ReceiptBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds receipts, credit notes and sale invoices as PDF bytes in memory, after the store's
// receipt layout: an A4 page (receipt_a4.h), or one page of roll paper (80 mm or 58 mm)
// exactly as tall as its content (receipt_roll.h); both draw with receipt_page.h. Invoices
// are always A4. Keeps no state between builds.
class ReceiptService {
public:
    // Throws ReceiptBuildError when the PDF cannot be made.
    QCoro::Task<QByteArray> generateReceipt(ReceiptRequest request);
    QByteArray buildReceipt(const ReceiptRequest &request) const;

    // The receipt of a credit repayment: one page on the layout's paper. Throws
    // ReceiptBuildError when the PDF cannot be made.
    QCoro::Task<QByteArray> generatePaymentReceipt(PaymentReceiptRequest request);
    QByteArray buildPaymentReceipt(const PaymentReceiptRequest &request) const;

    // An amount as every document prints it: the one money format of the screens
    // ("1,250,000 FCFA", "$1,500.00").
    static QString amountText(const KivoCurrency &currency, qint64 amount) { return currency.format(amount); }

    struct Figures {
        qint64 subtotal = 0;
        qint64 discount = 0;
        qint64 tax = 0;
        double taxRate = 0; // the rate the tax was worked out with
    };
    // The subtotal, discount and included tax; the A4 page limits the rate to 100 %.
    static Figures figures(const ReceiptRequest &request, bool limitRateTo100);

    // Width of the roll papers in points.
    static constexpr double kRoll80Width = 226.77;
    static constexpr double kRoll58Width = 164.41;

    // Folders searched for NotoSans-Regular.ttf and NotoSans-Bold.ttf (default: the system's
    // font folders). Without both files documents use the writer's default fonts.
    static void setFontSearchPaths(const QStringList &paths);
    static bool documentFontsAvailable();
};
