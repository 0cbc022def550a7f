/*
 * Supplies the texts and amounts of receipts and picks the document builder. buildReceipt()
 * chooses the language and the font family, then passes the request to the A4 or the roll builder.
 * figures() works out subtotal, discount and included tax from what the request holds, filling
 * gaps from the item lines and the grand total. The two sets of strings are the only data kept
 * here; they are made on first use and then shared for reading.
 */
#include "features/pos/services/receipt_service.h"

#include "features/pos/services/receipt_a4.h"
#include "features/pos/services/receipt_page.h"
#include "features/pos/services/receipt_roll.h"

#include <algorithm>
#include <cmath>

namespace {

// ---- texts --------------------------------------------------------------------------------

ReceiptStrings englishStrings()
{
    // Sets the same fields as frenchStrings(). A field added to ReceiptStrings and filled in only
    // one of the two would print as empty text in the other language, without a compile error.
    ReceiptStrings s;
    s.receiptTitle = QStringLiteral("RECEIPT");
    s.paymentMethodLabel = QStringLiteral("Payment method");
    s.customerLabel = QStringLiteral("Billed to");
    s.phoneLabel = QStringLiteral("Phone");
    s.addressLabel = QStringLiteral("Address");
    s.servedByLabel = QStringLiteral("Served by");
    s.identifierLabel = QStringLiteral("IMEI/SN");
    s.warrantyLabel = QStringLiteral("Warranty");
    s.balanceDueLabel = QStringLiteral("Balance due");
    s.cashWord = QStringLiteral("CASH");
    s.itemColumn = QStringLiteral("Item");
    s.quantityColumn = QStringLiteral("Qty");
    s.unitPriceColumn = QStringLiteral("Unit price");
    s.subtotalLabel = QStringLiteral("Subtotal");
    s.discountLabel = QStringLiteral("Discount");
    s.thankYou = QStringLiteral("Thank you for your business!");
    s.poweredBy = QStringLiteral("Powered by Kivo \u00B7 smart retail, simplified");
    s.creditNoteTitle = QStringLiteral("CREDIT NOTE");
    s.invoiceTitle = QStringLiteral("INVOICE");
    s.reasonLabel = QStringLiteral("Reason");
    s.refundedOnLabel = QStringLiteral("Refunded on");
    s.refundedTotalLabel = QStringLiteral("REFUNDED");
    s.paymentReceiptTitle = QStringLiteral("PAYMENT RECEIPT");
    s.amountPaidLabel = QStringLiteral("Amount paid");
    s.originalCreditLabel = QStringLiteral("Original credit");
    s.previouslyPaidLabel = QStringLiteral("Previously paid");
    s.remainingBalanceLabel = QStringLiteral("Remaining balance");
    s.settledLabel = QStringLiteral("FULLY SETTLED");
    s.brandLine = QStringLiteral("Kivo \u00B7 Smart retail");
    return s;
}

ReceiptStrings frenchStrings()
{
    ReceiptStrings s;
    s.receiptTitle = QStringLiteral("RECU");
    s.paymentMethodLabel = QStringLiteral("Mode de paiement");
    s.customerLabel = QStringLiteral("Client");
    s.phoneLabel = QStringLiteral("T\u00E9l\u00E9phone");
    s.addressLabel = QStringLiteral("Adresse");
    s.servedByLabel = QStringLiteral("Servi par");
    s.identifierLabel = QStringLiteral("IMEI/NS");
    s.warrantyLabel = QStringLiteral("Garantie");
    s.balanceDueLabel = QStringLiteral("Reste \u00E0 payer");
    s.cashWord = QStringLiteral("ESPECES");
    s.itemColumn = QStringLiteral("Article");
    s.quantityColumn = QStringLiteral("Qte");
    s.unitPriceColumn = QStringLiteral("P.U.");
    s.subtotalLabel = QStringLiteral("Sous-total");
    s.discountLabel = QStringLiteral("Remise");
    s.thankYou = QStringLiteral("Merci de votre confiance !");
    s.poweredBy = QStringLiteral("Propuls\u00E9 par Kivo \u00B7 smart retail, simplifi\u00E9");
    s.creditNoteTitle = QStringLiteral("NOTE DE CREDIT");
    s.invoiceTitle = QStringLiteral("FACTURE");
    s.reasonLabel = QStringLiteral("Motif");
    s.refundedOnLabel = QStringLiteral("Rembourse le");
    s.refundedTotalLabel = QStringLiteral("REMBOURSE");
    s.paymentReceiptTitle = QStringLiteral("RECU DE PAIEMENT");
    s.amountPaidLabel = QStringLiteral("Montant paye");
    s.originalCreditLabel = QStringLiteral("Credit initial");
    s.previouslyPaidLabel = QStringLiteral("Deja paye");
    s.remainingBalanceLabel = QStringLiteral("Solde restant");
    s.settledLabel = QStringLiteral("ENTIEREMENT REGLE");
    s.brandLine = QStringLiteral("Kivo \u00B7 Commerce intelligent");
    return s;
}

} // namespace

const ReceiptStrings &ReceiptStrings::forLocale(const QString &languageCode)
{
    // Static, so the returned reference stays valid after the call; the builders keep it while
    // they draw. Initialisation happens once, even with several threads.
    static const ReceiptStrings english = englishStrings();
    static const ReceiptStrings french = frenchStrings();
    return languageCode == QLatin1String("fr") ? french : english;
}

// Depends only on its arguments. The order matters: the discount needs the finished subtotal.
ReceiptService::Figures ReceiptService::figures(const ReceiptRequest &r, bool limitRateTo100)
{
    Figures f;
    if (r.subtotal >= 1) {
        f.subtotal = r.subtotal;
    } else {
        // With no subtotal given, lines of 3000 and 2000 make 5000.
        for (const LocalSaleItem &item : r.items)
            f.subtotal += item.totalPrice;
    }
    if (r.discountAmount >= 1)
        f.discount = r.discountAmount;
    else
        f.discount = std::clamp<qint64>(f.subtotal - r.grandTotal, 0, std::max<qint64>(f.subtotal, 0));
    double p = r.taxPercent.value_or(0);
    // NaN and infinity count as no tax; an infinite rate would otherwise turn the whole total into
    // tax.
    if (!std::isfinite(p))
        p = 0;
    // A rate of 150 becomes 100 here, which makes half of the grand total tax.
    if (limitRateTo100)
        p = std::clamp(p, 0.0, 100.0);
    f.taxRate = p;
    if (p > 0) {
        const double total = double(r.grandTotal);
        // The tax is already inside the total, so it is taken out rather than added: 11800 at 18 %
        // is 11800 - 11800 / 1.18 = 1800. The result is rounded to whole units.
        f.tax = std::llround(total - total / (1 + p / 100));
    }
    return f;
}

QByteArray ReceiptService::buildReceipt(const ReceiptRequest &request) const
{
    const ReceiptStrings &strings = ReceiptStrings::forLocale(request.languageCode);
    const QString family = ReceiptPdf::documentFamily();
    // Invoices are tested first, so they go to the A4 builder even when the layout asks for roll
    // paper.
    if (request.isInvoice || request.layout.paper() == ReceiptPaper::a4)
        return buildA4Receipt(request, strings, family);
    return buildRollReceipt(request, strings, family);
}

// The request is taken by value, so the coroutine owns its copy. Nothing is awaited, so the PDF is
// built in one go on the calling thread.
QCoro::Task<QByteArray> ReceiptService::generateReceipt(ReceiptRequest request)
{
    co_return buildReceipt(request);
}

void ReceiptService::setFontSearchPaths(const QStringList &paths)
{
    ReceiptPdf::setFontSearchPaths(paths);
}

bool ReceiptService::documentFontsAvailable()
{
    // An empty family is the sign that the document fonts were not found.
    return !ReceiptPdf::documentFamily().isEmpty();
}
