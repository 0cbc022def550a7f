/*
 * Builds the roll receipt or credit note as a one-page PDF. build() runs layout() twice over the
 * same canvas: the first run, without a painter, yields the page height, and the second draws on a
 * page of that size. layout() prints the fixed head and foot itself and passes the template's
 * blocks, in the template's order, to addBlock(), which turns each into centred texts, label and
 * value rows or item lines. These are steps added to a Flow that return their height, so a step
 * has to give the same height with and without a painter.
 */
#include "features/pos/services/receipt_roll.h"
#include "core/utils/medium_date.h"

#include "features/pos/services/receipt_page.h"

#include <QPageLayout>
#include <QPageSize>
#include <algorithm>

namespace {

using ReceiptPdf::Canvas;
using ReceiptPdf::cutToLast;
using ReceiptPdf::Flow;
using ReceiptPdf::isBlank;

const QColor kRollRule(0x75, 0x75, 0x75);
const QColor kRollGrey(0x61, 0x61, 0x61);

// Request, strings, font family, logo and the worked-out figures come from the base class; this
// class adds only the roll's width and its drawing.
class RollBuilder : ReceiptPdf::ReceiptLayout {
public:
    // In points, about 4 mm; used at the left and right and also above and below the content.
    static constexpr qreal kMargin = 11.34;

    RollBuilder(const ReceiptRequest &r, const ReceiptStrings &s, QString family)
        : ReceiptLayout(r, s, std::move(family), false),
          m_pageW(r.layout.paper() == ReceiptPaper::mm58 ? ReceiptService::kRoll58Width : ReceiptService::kRoll80Width),
          m_w(m_pageW - 2 * kMargin)
    {
    }

    QByteArray build()
    {
        ReceiptPdf::PdfDocument document(r.receiptNumber);
        QPdfWriter &writer = document.writer();
        Canvas canvas(&writer, m_family);

        // Measure first: the page is exactly as tall as the content and its margins.
        Flow measure(canvas, kMargin, 0, {});
        // Moves measure.y down past the whole content; the bottom margin is added to it below.
        layout(canvas, measure);
        const qreal pageH = measure.y + kMargin;
        // Must come before begin(), since a page already started keeps its size. ExactMatch keeps
        // the computed size from being swapped for a similar standard one.
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(m_pageW, pageH), QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        canvas.painter = &document.begin();
        // A new Flow from the same top margin repeats the measured positions.
        Flow flow(canvas, kMargin, 0, {});
        layout(canvas, flow);
        return document.finish();
    }

private:
    void centred(Canvas &c, Flow &flow, const QString &text, qreal size, bool bold = false,
                 const QColor &color = Qt::black)
    {
        // The step holds copies of text and colour, because callers pass temporaries such as
        // trimmed notes.
        flow.add([&c, text, size, bold, color, this](qreal y) {
            return c.text(kMargin, y, m_w, c.font(size, bold), color, text, Qt::AlignHCenter);
        });
    }

    void rule(Canvas &c, Flow &flow)
    {
        flow.add([&c, this](qreal y) {
            c.hline(kMargin, y + 3, m_w, 0.5, kRollRule);
            // The line of 0.5 has 3 points of space above it and 3 below.
            return 6.5;
        });
    }

    // Label at the left edge and value at the right, tops aligned; a value too long for the
    // room beside the label wraps, right-aligned.
    void kv(Canvas &c, Flow &flow, const QString &label, const QString &value, bool bold = false, qreal size = 8.5)
    {
        flow.add([&c, label, value, bold, size, this](qreal y) {
            const QFont f = c.font(size, bold);
            // The label gets at most half the width, so on 58 mm, with 141.73 points of content,
            // the value keeps at least 66.87 after the gap of 4.
            const qreal lw = std::min(c.width(f, label) + 1, m_w * 0.5);
            const qreal vw = m_w - lw - 4;
            const qreal lh = c.text(kMargin, y, lw, f, Qt::black, label);
            const qreal vh = c.text(kMargin + m_w - vw, y, vw, f, Qt::black, value, Qt::AlignRight);
            // Either side may wrap, so the taller one decides where the next row starts.
            return std::max(lh, vh);
        });
    }

    // Name, header note, credit note banner and the first rule come before the blocks, the refund
    // reason and footer note after them, whatever order the template gives its blocks.
    void layout(Canvas &c, Flow &flow)
    {
        centred(c, flow, r.storeName, 13, true);
        if (!isBlank(r.layout.headerNote()))
            centred(c, flow, r.layout.headerNote()->trimmed(), 8);
        // Printed in capitals between stars, such as *** CREDIT NOTE ***.
        if (r.isRefund)
            centred(c, flow, QStringLiteral("*** ") + s.creditNoteTitle.toUpper() + QStringLiteral(" ***"), 10, true);
        rule(c, flow);
        for (ReceiptBlock block : r.layout.blocks())
            addBlock(c, flow, block);
        if (r.isRefund && !isBlank(r.refundReason)) {
            flow.gap(2);
            const QString text = s.reasonLabel + QStringLiteral(": ") + r.refundReason->trimmed();
            flow.add([&c, text, this](qreal y) { return c.text(kMargin, y, m_w, c.font(8), Qt::black, text); });
        }
        if (!isBlank(r.layout.footerNote()))
            centred(c, flow, r.layout.footerNote()->trimmed(), 8);
    }

    // Adds the steps of one block. A block without data adds nothing, so it leaves no empty row on
    // the paper.
    void addBlock(Canvas &c, Flow &flow, ReceiptBlock block)
    {
        switch (block) {
        case ReceiptBlock::logo:
            if (!m_logo.isNull()) {
                flow.add([&c, this](qreal y) {
                    // Scales the logo to fit the content width and a height of 36, keeping its
                    // proportions; a 200 by 100 logo becomes 72 by 36.
                    const QSizeF size = QSizeF(m_logo.size()).scaled(QSizeF(m_w, 36), Qt::KeepAspectRatio);
                    if (c.painter)
                        c.painter->drawImage(QRectF(kMargin + (m_w - size.width()) / 2, y, size.width(), size.height()),
                                             m_logo);
                    // Returned without a painter too, so that the measured page has room for the
                    // logo.
                    return size.height();
                });
            }
            break;
        case ReceiptBlock::storeDetails:
            if (r.storeLocation && !r.storeLocation->isEmpty())
                centred(c, flow, *r.storeLocation, 8);
            if (!isBlank(r.storePhone))
                centred(c, flow, r.storePhone->trimmed(), 8);
            break;
        case ReceiptBlock::receiptMeta:
            kv(c, flow, QStringLiteral("Reference"), cutToLast(r.receiptNumber, 14), false, 8);
            kv(c, flow, QStringLiteral("Date"),
               dateTimeText(r.recordedAt, r.languageCode.startsWith(QLatin1String("fr"))), false, 8);
            break;
        case ReceiptBlock::servedBy:
            optionalKv(c, flow, s.servedByLabel, r.servedBy);
            break;
        case ReceiptBlock::customerName:
            optionalKv(c, flow, s.customerLabel, r.customerName);
            break;
        case ReceiptBlock::customerPhone:
            optionalKv(c, flow, s.phoneLabel, r.customerPhone);
            break;
        case ReceiptBlock::customerAddress:
            optionalKv(c, flow, s.addressLabel, r.customerAddress);
            break;
        case ReceiptBlock::items:
            rule(c, flow);
            for (const LocalSaleItem &item : r.items)
                line(c, flow, item);
            break;
        // Prints nothing at its own place in the order; line() checks for this block and sets the
        // identifier under each item's name.
        case ReceiptBlock::itemIdentifiers:
            break;
        case ReceiptBlock::warranty:
            optionalKv(c, flow, s.warrantyLabel, r.warrantyText);
            break;
        case ReceiptBlock::totals:
            rule(c, flow);
            kv(c, flow, s.subtotalLabel, money(m_figures.subtotal));
            // Both rows are left out when they would show zero; the subtotal and the total are
            // always printed in this block.
            if (m_figures.discount >= 1)
                kv(c, flow, s.discountLabel, QStringLiteral("- ") + money(m_figures.discount));
            if (m_figures.tax > 0)
                kv(c, flow, r.taxLabel.value_or(QStringLiteral("Tax")), money(m_figures.tax));
            flow.gap(2);
            kv(c, flow, r.isRefund ? s.refundedTotalLabel : QStringLiteral("TOTAL"), money(r.grandTotal), true, 11);
            break;
        case ReceiptBlock::paymentMethod:
            flow.gap(2);
            // Without a payment method the row falls back to the cash word.
            kv(c, flow, s.paymentMethodLabel, r.paymentMethod ? r.paymentMethod->toUpper() : s.cashWord, false, 8);
            break;
        case ReceiptBlock::balanceDue:
            // A balance that is absent, zero or negative prints no row.
            if (r.balanceDue && *r.balanceDue > 0)
                kv(c, flow, s.balanceDueLabel, money(*r.balanceDue), true, 9);
            break;
        case ReceiptBlock::customNotes:
            for (const ReceiptCustomLine &custom : r.layout.customLines())
                centred(c, flow, custom.text, 8, custom.emphasise);
            break;
        case ReceiptBlock::thanks:
            // A footer note takes the place of the thanks, so the two never appear together.
            if (isBlank(r.layout.footerNote()))
                centred(c, flow, s.thankYou, 9, true);
            break;
        case ReceiptBlock::branding:
            flow.gap(2);
            flow.add([&c, this](qreal y) {
                return c.text(kMargin, y, m_w, c.font(7), kRollGrey, s.poweredBy, Qt::AlignHCenter);
            });
            break;
        }
    }

    // Skips the row when the value is absent or blank, and trims it otherwise.
    void optionalKv(Canvas &c, Flow &flow, const QString &label, const std::optional<QString> &value)
    {
        if (!isBlank(value))
            kv(c, flow, label, value->trimmed(), false, 8);
    }

    // Prints the name, then the identifier if there is one, then quantity and unit price at the
    // left with the line's total at the right. The total is taken from the item, not multiplied
    // here.
    void line(Canvas &c, Flow &flow, const LocalSaleItem &item)
    {
        const QString name = item.productName;
        flow.add([&c, name, this](qreal y) { return c.text(kMargin, y, m_w, c.font(8.5), Qt::black, name); });
        if (r.layout.shows(ReceiptBlock::itemIdentifiers)) {
            // A product missing from the hash yields an empty string, and the line is then left
            // out.
            const QString id = r.itemIdentifiers.value(item.productId).trimmed();
            if (!id.isEmpty()) {
                const QString text = s.identifierLabel + QStringLiteral(": ") + id;
                flow.add([&c, text, this](qreal y) { return c.text(kMargin, y, m_w, c.font(7), kRollGrey, text); });
            }
        }
        const QString left = QString::number(item.quantity) + QStringLiteral(" x ") + money(item.unitPrice);
        const QString right = money(item.totalPrice);
        flow.add([&c, left, right, this](qreal y) {
            const QFont rf = c.font(8.5);
            // The total gets at most half the width; quantity and price take the rest less a gap
            // of 4.
            const qreal rw = std::min(c.width(rf, right) + 1, m_w * 0.5);
            // Set 0.4 points lower, as its type is smaller than the total's.
            const qreal lh = c.text(kMargin, y + 0.4, m_w - rw - 4, c.font(8), kRollGrey, left);
            const qreal rh = c.text(kMargin + m_w - rw, y, rw, rf, Qt::black, right, Qt::AlignRight);
            return std::max(lh, rh) + 2;
        });
    }

    // Must stay declared before m_w, whose initial value is computed from it: members are
    // initialised in the order of their declaration.
    qreal m_pageW;
    qreal m_w;
};

} // namespace

QByteArray buildRollReceipt(const ReceiptRequest &request, const ReceiptStrings &strings, const QString &fontFamily)
{
    return RollBuilder(request, strings, fontFamily).build();
}
