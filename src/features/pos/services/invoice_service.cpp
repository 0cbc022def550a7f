/*
 * Turns an invoice request into the bytes of an A4 PDF. generate() builds a short-lived layout
 * object whose build() opens the PDF document and hands the blocks to one Flow in reading order:
 * seller, customer, lines, totals, payment, notes. Each block is a callback that takes its top y,
 * draws there and returns the height it used, which places the next one. Labels come from one of
 * two language tables, and the date helper picks its language by the same prefix test, so labels
 * and dates agree.
 */
#include "features/pos/services/invoice_service.h"

#include "core/theme/app_colors.h"
#include "core/utils/medium_date.h"
#include "features/pos/services/receipt_page.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainterPath>
#include <cmath>

namespace {

using ReceiptPdf::Canvas;
using ReceiptPdf::Flow;

// The two tables below fill these fields by position, and as they are all strings the compiler
// cannot notice a swap. A field added or moved here needs the same change in both tables.
struct InvoiceStrings {
    QString title, number, issued, due, billTo, description, qty, unitPrice, amount, subtotal, discount, tax, total,
        notes, payInto, closing;
};

const InvoiceStrings &invoiceStringsFor(const QString &languageCode)
{
    static const InvoiceStrings en{
        "Invoice", "No.",      "Issued",   "Due", "BILL TO", "Description", "Qty",      "Unit price",
        "Amount",  "Subtotal", "Discount", "Tax", "Total",   "NOTES",       "PAY INTO", "Thank you for your business."};
    static const InvoiceStrings fr{"Facture",   "No",          "Émise",     "Échéance",
                                   "FACTURÉ À", "Description", "Qté",       "Prix unitaire",
                                   "Montant",   "Sous-total",  "Remise",    "TVA",
                                   "Total",     "NOTES",       "PAYER SUR", "Merci de votre confiance."};
    // The test looks at the prefix and respects case: "fr" and "fr-CM" give French, "FR" gives
    // English.
    return languageCode.startsWith(QLatin1String("fr")) ? fr : en;
}

// One object serves one document. It keeps the request by reference, so the request must outlive
// build(); the label table is a static and lasts as long as the program.
class InvoiceLayout {
public:
    // The sheet in points, 72 to the inch. The content gets kW = 595.28 - 2 * 56.69 = 481.9.
    static constexpr qreal kPageW = 595.28;
    static constexpr qreal kPageH = 841.89;
    static constexpr qreal kMargin = 56.69;
    static constexpr qreal kW = kPageW - 2 * kMargin;

    InvoiceLayout(const InvoiceDocumentRequest &r, QString family)
        : r(r), s(invoiceStringsFor(r.languageCode)), m_family(std::move(family)),
          m_logo(ReceiptPdf::decodeLogo(r.storeLogoBytes))
    {
    }

    QByteArray build()
    {
        ReceiptPdf::PdfDocument document(r.invoiceNumber);
        QPdfWriter &writer = document.writer();
        // Set before painting begins, because a layout changed later takes effect only from the
        // next page. The zero margins leave kMargin as the one margin of the sheet.
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        Canvas c(&writer, m_family);
        c.painter = &document.begin();
        const QFont closingFont = c.font(10);
        const qreal closingH = c.lineHeight(closingFont);
        // The closing line keeps the foot of every page free for itself.
        const qreal bottom = kPageH - kMargin - closingH - 8;
        Flow flow(c, kMargin, bottom, [&] { writer.newPage(); });
        header(c, flow);
        flow.gap(24);
        customer(c, flow);
        table(c, flow);
        flow.gap(12);
        totals(c, flow);
        payment(c, flow);
        notes(c, flow);
        // Drawn past the Flow at a fixed height, so it lands on the page the writer has reached by
        // now, the last one. It has to come before finish(), which hands over the bytes.
        c.text(kMargin, kPageH - kMargin - closingH, kW, closingFont, QColor::fromRgba(KivoColors::secondaryText),
               s.closing, Qt::AlignHCenter);
        return document.finish();
    }

private:
    QString money(qint64 amount) const { return r.currency.format(amount); }

    // The halves run down separately, ly on the left and ry on the right, and the taller one sets
    // the block's height: 90 on the left and 110 on the right give 110.
    void header(Canvas &c, Flow &flow)
    {
        flow.add([&](qreal y) {
            const qreal half = kW / 2;
            // Left: the seller.
            qreal ly = y;
            if (!m_logo.isNull()) {
                // The height is fixed and the width follows the image: 200 by 100 pixels gives 80
                // by 40. The cap at half the content width keeps the logo out of the title column.
                const qreal h = 40;
                const qreal w = std::min<qreal>(half, m_logo.width() * h / std::max(1, m_logo.height()));
                // The painter can be null while a height is only being measured, so direct drawing
                // needs this test. ly moves on either way, or the measured and the drawn height
                // would differ.
                if (c.painter)
                    c.painter->drawImage(QRectF(kMargin, ly, w, h), m_logo);
                ly += h + 6;
            }
            ly += c.text(kMargin, ly, half, c.font(20, true), ReceiptPdf::kInk, r.storeName);
            if (!ReceiptPdf::isBlank(r.storeLocation))
                ly += c.text(kMargin, ly, half, c.font(10), QColor::fromRgba(KivoColors::secondaryText),
                             *r.storeLocation);
            if (!ReceiptPdf::isBlank(r.storePhone))
                ly += c.text(kMargin, ly, half, c.font(10), QColor::fromRgba(KivoColors::secondaryText), *r.storePhone);
            // Right: the mark, the title and the numbers.
            const qreal rx = kMargin + half;
            qreal ry = y;
            ry += c.text(rx, ry, half, c.font(18, true, 1.4), ReceiptPdf::kAccent, QStringLiteral("KIVO"),
                         Qt::AlignRight);
            ry += 6;
            ry += c.text(rx, ry, half, c.font(22, true, 2), ReceiptPdf::kAccent, s.title.toUpper(), Qt::AlignRight);
            ry += 4;
            ry += c.text(rx, ry, half, c.font(10), ReceiptPdf::kInk, s.number + QStringLiteral(": ") + r.invoiceNumber,
                         Qt::AlignRight);
            ry += c.text(rx, ry, half, c.font(10), QColor::fromRgba(KivoColors::secondaryText),
                         s.issued + QStringLiteral(": ") + InvoiceService::date(r.issuedAt, r.languageCode),
                         Qt::AlignRight);
            if (r.dueDate)
                ry += c.text(rx, ry, half, c.font(10), QColor::fromRgba(KivoColors::secondaryText),
                             s.due + QStringLiteral(": ") + InvoiceService::date(*r.dueDate, r.languageCode),
                             Qt::AlignRight);
            return std::max(ly, ry) - y;
        });
    }

    // Without a customer name the whole block is dropped, phone and address included.
    void customer(Canvas &c, Flow &flow)
    {
        if (!r.customerName || r.customerName->isEmpty())
            return;
        flow.add([&](qreal y) {
            qreal at = y;
            at += c.text(kMargin, at, kW, c.font(10, true), QColor::fromRgba(KivoColors::secondaryText), s.billTo);
            at += 2;
            at += c.text(kMargin, at, kW, c.font(13, true), ReceiptPdf::kInk, *r.customerName);
            if (!ReceiptPdf::isBlank(r.customerPhone))
                at +=
                    c.text(kMargin, at, kW, c.font(10), QColor::fromRgba(KivoColors::secondaryText), *r.customerPhone);
            if (!ReceiptPdf::isBlank(r.customerAddress))
                at += c.text(kMargin, at, kW, c.font(10), QColor::fromRgba(KivoColors::secondaryText),
                             *r.customerAddress);
            // The 20 points before the table belong to this block rather than to a gap of the
            // Flow, so they vanish with it. Only the 24 after the header remain then.
            return at - y + 20;
        });
    }

    // Columns 5 : 1 : 2 : 2, 4 points of room left and right, 6 above and below.
    qreal row(Canvas &c, qreal y, const QStringList &cells, bool bold, bool fill)
    {
        // A unit is 48.19, so the columns are 240.95, 48.19, 96.38 and 96.38 wide, and the text in
        // each gets 8 less. cells must hold at least four texts.
        const qreal unit = kW / 10;
        const qreal widths[] = {5 * unit, unit, 2 * unit, 2 * unit};
        const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight};
        const QFont f = c.font(10, bold);
        // The height must be known before drawing, since the fill goes under the texts. The
        // tallest cell decides: a name wrapped to 24 points gives 24 + 12 = 36, and the row
        // returns 37 with its rule.
        qreal h = 0;
        for (int i = 0; i < 4; ++i)
            h = std::max(h, c.measuring([&] { return c.text(0, 0, widths[i] - 8, f, ReceiptPdf::kInk, cells.at(i)); }));
        h += 12;
        if (fill)
            c.fillRect(QRectF(kMargin, y, kW, h), ReceiptPdf::kPanel);
        qreal x = kMargin;
        for (int i = 0; i < 4; ++i) {
            c.text(x + 4, y + 6, widths[i] - 8, f, ReceiptPdf::kInk, cells.at(i), aligns[i]);
            x += widths[i];
        }
        c.hline(kMargin, y + h, kW, 1, ReceiptPdf::kHairline);
        return h + 1;
    }

    void table(Canvas &c, Flow &flow)
    {
        const QStringList head{s.description, s.qty, s.unitPrice, s.amount};
        // The Flow keeps this callback for later pages, so it carries its own copy of the header
        // texts.
        const Flow::Item headRow = [&c, head, this](qreal y) { return row(c, y, head, true, true); };
        flow.add(headRow);
        // A page the lines continue on starts with the header row again.
        flow.setPageHead(headRow);
        for (const InvoiceLineItem &item : r.items) {
            // The amount is worked out here: 3 pieces at 1500 give 4500. The lines are not added
            // up anywhere; totals() prints the request's own figures.
            const QStringList cells{item.name, QString::number(item.quantity), money(item.unitPrice),
                                    money(item.quantity * item.unitPrice)};
            flow.add([&, cells](qreal y) { return row(c, y, cells, false, false); });
        }
        // Cleared so that a page begun by the totals, the payment box or the notes does not open
        // with a table header.
        flow.setPageHead({});
    }

    void totals(Canvas &c, Flow &flow)
    {
        flow.add([&](qreal y) {
            const qreal w = 220;
            const qreal x = kMargin + kW - w;
            qreal at = y;
            // Label and value share one y, and the value's height alone moves it on. A text 12
            // high takes 16, with 2 above and 2 below.
            auto line = [&](const QString &label, const QString &value) {
                at += 2;
                const QFont f = c.font(10);
                c.text(x, at, w, f, QColor::fromRgba(KivoColors::secondaryText), label);
                at += c.text(x, at, w, f, QColor::fromRgba(KivoColors::secondaryText), value, Qt::AlignRight);
                at += 2;
            };
            line(s.subtotal, money(r.subtotal));
            // A discount or tax of zero or less gets no row. The minus sign is added here, so the
            // discount is expected as a positive figure.
            if (r.discountAmount > 0)
                line(s.discount, QStringLiteral("- ") + money(r.discountAmount));
            if (r.taxAmount > 0)
                line(InvoiceService::taxLabel(r), money(r.taxAmount));
            at += 4;
            c.hline(x, at, w, 1, ReceiptPdf::kHairline);
            at += 5;
            const QFont f = c.font(13, true);
            c.text(x, at, w, f, ReceiptPdf::kInk, s.total);
            at += c.text(x, at, w, f, ReceiptPdf::kInk, money(r.grandTotal), Qt::AlignRight);
            return at - y;
        });
    }

    void payment(Canvas &c, Flow &flow)
    {
        if (ReceiptPdf::isBlank(r.paymentMethodLabel))
            return;
        // Added only once the box is certain, so an invoice without a payment method keeps no
        // empty space here.
        flow.gap(20);
        flow.add([&](qreal y) {
            const qreal inner = kW - 20;
            // One lambda both measures and draws, which keeps the frame and its text in step. It
            // returns the height used below top, so starting from 0 or from y + 10 gives the same
            // figure.
            auto content = [&](qreal top) {
                qreal at = top;
                at += c.text(kMargin + 10, at, inner, c.font(9, true), QColor::fromRgba(KivoColors::secondaryText),
                             s.payInto);
                at += 3;
                at += c.text(kMargin + 10, at, inner, c.font(11, true), ReceiptPdf::kInk, *r.paymentMethodLabel);
                for (const QString &line : r.paymentAccountLines)
                    at += c.text(kMargin + 10, at, inner, c.font(10), ReceiptPdf::kInk, line);
                return at - top;
            };
            // 10 points of padding above and below: content 40 high gives a box of 60.
            const qreal h = c.measuring([&] { return content(0); }) + 20;
            if (c.painter) {
                c.painter->save();
                c.painter->setRenderHint(QPainter::Antialiasing);
                c.painter->setPen(QPen(QColor::fromRgba(KivoColors::secondaryText), 0.5));
                c.painter->setBrush(Qt::NoBrush);
                c.painter->drawRoundedRect(QRectF(kMargin, y, kW, h), 4, 4);
                c.painter->restore();
                content(y + 10);
            }
            return h;
        });
    }

    void notes(Canvas &c, Flow &flow)
    {
        if (ReceiptPdf::isBlank(r.notes))
            return;
        flow.gap(24);
        flow.add([&](qreal y) {
            qreal at = y;
            at += c.text(kMargin, at, kW, c.font(10, true), QColor::fromRgba(KivoColors::secondaryText), s.notes);
            at += 2;
            at += c.text(kMargin, at, kW, c.font(10), QColor::fromRgba(KivoColors::secondaryText), *r.notes);
            return at - y;
        });
    }

    const InvoiceDocumentRequest &r;
    const InvoiceStrings &s;
    QString m_family;
    QImage m_logo;
};

} // namespace

QByteArray InvoiceService::generate(const InvoiceDocumentRequest &request) const
{
    // The temporary layout lives until build() has returned, so its reference to the request stays
    // valid throughout.
    return InvoiceLayout(request, ReceiptPdf::documentFamily()).build();
}

QString InvoiceService::date(const QDateTime &time, const QString &languageCode)
{
    return mediumDate(time.date(), languageCode.startsWith(QLatin1String("fr")));
}

QString InvoiceService::taxLabel(const InvoiceDocumentRequest &request)
{
    // A given label is printed as it is, with no rate appended even when taxPercent is set.
    if (request.taxLabel)
        return *request.taxLabel;
    const QString word = invoiceStringsFor(request.languageCode).tax;
    if (!request.taxPercent)
        return word;
    const double p = *request.taxPercent;
    // A whole rate loses its decimals, and another is rounded to one: 5.5 gives "5.5" and 18.04
    // gives "18.0".
    const QString rate = p == std::floor(p) ? QString::number(qint64(p)) : QString::number(p, 'f', 1);
    return word + QStringLiteral(" (") + rate + QStringLiteral("%)");
}
