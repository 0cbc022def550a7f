/*
 * Draws a receipt, an invoice or a credit note on A4 sheets and returns the PDF's bytes. build()
 * sets up the document and the Flow; layout() then adds the header, the blocks in the order the
 * request's layout lists them, and the footer. A block's callback gets its top y and returns its
 * height. That height must be the same with and without a painter on the canvas, because parts are
 * measured without one before they are drawn. The background of a page is painted before its
 * content, which therefore lies on top.
 */
#include "features/pos/services/receipt_a4.h"
#include "core/utils/medium_date.h"

#include "features/pos/services/receipt_page.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

using ReceiptPdf::Canvas;
using ReceiptPdf::cutToLast;
using ReceiptPdf::Flow;
using ReceiptPdf::isBlank;

using ReceiptPdf::kAccent;
using ReceiptPdf::kAmber;
using ReceiptPdf::kGreen;
using ReceiptPdf::kHairline;
using ReceiptPdf::kInk;
using ReceiptPdf::kMuted;
using ReceiptPdf::kPanel;
using ReceiptPdf::overWhite;

// A whole rate prints bare and another with two decimals: 18 gives "18", 5.5 gives "5.50" and
// 19.25 gives "19.25".
QString ratePercent(double p)
{
    if (p == std::floor(p))
        return QString::number(qint64(p));
    return QString::number(p, 'f', 2);
}

// Adds the A4 geometry and drawing to a base that supplies the request, the labels, the figures
// and the logo. The inheritance is private, so build() is all a caller can use after construction.
class A4Builder : ReceiptPdf::ReceiptLayout {
public:
    static constexpr qreal kPageW = 595.28;
    static constexpr qreal kPageH = 841.89;
    static constexpr qreal kLeft = 34;
    static constexpr qreal kRight = 34;
    static constexpr qreal kBottom = 40;
    // 595.28 - 34 - 34 = 527.28 points, the width that the header, the table and the strips share.
    static constexpr qreal kW = kPageW - kLeft - kRight;

    A4Builder(const ReceiptRequest &r, const ReceiptStrings &s, QString family)
        : ReceiptLayout(r, s, std::move(family), true)
    {
    }

    QByteArray build()
    {
        ReceiptPdf::PdfDocument document(r.receiptNumber);
        QPdfWriter &writer = document.writer();
        // Set before begin(), because a layout changed while painting takes effect only from the
        // next page. With zero margins the coordinates below count from the edge of the sheet.
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        Canvas canvas(&writer, m_family);
        canvas.painter = &document.begin();
        // The first page needs its own call, since the Flow's callback runs only for the pages
        // after it.
        drawBackground(canvas);
        // Content starts at 16, clear of the 6 point stripe along the top edge, and must end above
        // 841.89 - 40 = 801.89.
        Flow flow(canvas, 16, kPageH - kBottom, [&] {
            writer.newPage();
            drawBackground(canvas);
        });
        layout(canvas, flow);
        return document.finish();
    }

private:
    // Uses the painter without testing it for null, so it may run only after build() has set one.
    void drawBackground(Canvas &c)
    {
        QPainter *p = c.painter;
        p->save();
        // The last stripe, the lattice and the mark reach past the sheet; the clip cuts them at
        // its edge.
        p->setClipRect(QRectF(0, 0, kPageW, kPageH));
        const QColor stripe[] = {kAccent, kAmber, kGreen, kInk, kAccent, kAmber};
        // Six stripes of 99.21 points. Each is drawn 0.3 wider than its share, so that no thin
        // white seam shows between neighbours.
        const qreal seg = kPageW / 6;
        for (int i = 0; i < 6; ++i)
            p->fillRect(QRectF(i * seg, 0, seg + 0.3, 6), stripe[i]);

        // A faint lattice of squares turned a quarter turn's half, off the right edge.
        const qreal cell = 46, latW = 4 * cell, latH = 5 * cell;
        // The lattice is 184 by 230 and starts at 595.28 + 40 - 184 = 451.28, so before it is
        // turned its right edge lies 40 points off the sheet.
        const QRectF lattice(kPageW + 40 - latW, 200, latW, latH);
        p->save();
        p->setOpacity(0.028);
        // Moving the origin to the centre, turning and moving back rotates the lattice about its
        // own middle. Without the two moves it would swing around the corner of the page. rotate()
        // takes degrees, hence the conversion from radians: about 45, anticlockwise.
        p->translate(lattice.center());
        p->rotate(-0.785 * 180 / std::numbers::pi);
        p->translate(-lattice.center());
        p->setPen(QPen(kAccent, 2));
        p->setBrush(Qt::NoBrush);
        // Squares of 40 in cells of 46, set in by 3 on each side, leave 6 points between
        // neighbours.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 4; ++col)
                p->drawRect(QRectF(lattice.left() + col * cell + 3, lattice.top() + row * cell + 3, 40, 40));
        p->restore();

        // The faint "KIVO" mark low on the left.
        p->save();
        const QFont mark = c.font(90, true, 4);
        // Metrics taken for the painter's own device, so that the box matches the size the text
        // has in the PDF.
        const QFontMetricsF fm(mark, p->device());
        const QRectF box(-18, kPageH - 60 - fm.height(), fm.horizontalAdvance(QStringLiteral("KIVO")), fm.height());
        p->setOpacity(0.04);
        p->translate(box.center());
        // About 11.5 degrees clockwise, again around the middle of the box. The lattice's opacity
        // and rotation were undone by the restore() above, so the two do not add up.
        p->rotate(0.2 * 180 / std::numbers::pi);
        p->translate(-box.center());
        p->setFont(mark);
        p->setPen(kInk);
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KIVO"));
        p->restore();
        p->restore();
    }

    // The order of the calls is the order on the paper. The header and the footer are fixed, while
    // the blocks between them follow the request's layout, and addBlock() adds the space each one
    // needs.
    void layout(Canvas &c, Flow &flow)
    {
        flow.add([&](qreal y) { return header(c, y); });
        if (!isBlank(r.layout.headerNote())) {
            flow.gap(10);
            flow.add([&](qreal y) {
                return c.text(kLeft, y, kW, c.font(10), kMuted, r.layout.headerNote()->trimmed(), Qt::AlignHCenter);
            });
        }
        flow.gap(12);
        for (ReceiptBlock block : r.layout.blocks())
            addBlock(c, flow, block);
        flow.gap(22);
        flow.add([&](qreal y) { return footer(c, y); });
    }

    qreal header(Canvas &c, qreal y)
    {
        // The refund test comes first, so a refunded invoice is titled as a credit note.
        const QString title = r.isRefund ? s.creditNoteTitle : r.isInvoice ? s.invoiceTitle : s.receiptTitle;
        const QFont titleFont = c.font(10, true, 1.8);
        const QFont numberFont = c.mono(9);
        const qreal badgeW = c.width(titleFont, title) + 16;
        const qreal badgeH = c.lineHeight(titleFont) + 8;
        // The title column is as wide as the badge or the receipt number, whichever is wider. The
        // store column gets the rest: with a title column of 100 that is 527.28 - 72 - 12 - 100 -
        // 12 = 331.28.
        const qreal titleW = std::max(badgeW, c.width(numberFont, r.receiptNumber));
        const qreal titleH = badgeH + 5 + c.lineHeight(numberFont);

        const qreal storeX = kLeft + 72 + 12;
        const qreal storeW = kW - 72 - 12 - titleW - 12;
        // Measured at y = 0 first, because the row's height must be known before its three parts
        // can be centred in it. The row is at least 48 high, the height of the brand box.
        const qreal storeH = c.measuring([&] { return storeColumn(c, storeX, 0, storeW); });
        QPainter *p = c.painter;
        const qreal rowH = std::max({48.0, storeH, titleH});

        // Only drawing happens in here. All heights are settled above, so the value returned is
        // the same without a painter.
        if (p) {
            // Brand box.
            const QRectF brand(kLeft, y + (rowH - 48) / 2, 72, 48);
            QLinearGradient gradient(brand.topLeft(), brand.bottomRight());
            // The PDF writer draws gradients opaque: mix the faint colours with the white sheet.
            const QColor from = overWhite(kAccent, 0.12), to = overWhite(kAmber, 0.08);
            gradient.setColorAt(0, from);
            gradient.setColorAt(1, to);
            p->setPen(Qt::NoPen);
            p->setBrush(gradient);
            p->drawRoundedRect(brand, 10, 10);
            const QFont mark = c.font(18, true, 1.4);
            p->setFont(mark);
            p->setPen(kAccent);
            p->drawText(brand, Qt::AlignCenter, QStringLiteral("KIVO"));

            storeColumn(c, storeX, y + (rowH - storeH) / 2, storeW);

            // Title column.
            const qreal tx = kLeft + kW - titleW;
            const qreal ty = y + (rowH - titleH) / 2;
            // Aligned to the right edge on its own width, which can be less than titleW when the
            // receipt number is the wider of the two.
            const QRectF badge(kLeft + kW - badgeW, ty, badgeW, badgeH);
            p->setPen(Qt::NoPen);
            p->setBrush(r.isRefund ? kAccent : kInk);
            p->drawRoundedRect(badge, 6, 6);
            p->setFont(titleFont);
            p->setPen(Qt::white);
            p->drawText(badge.adjusted(8, 4, -8 + 2, -4), Qt::AlignCenter, title);
            c.text(tx, ty + badgeH + 5, titleW, numberFont, kAccent, r.receiptNumber, Qt::AlignRight);
        }
        c.hline(kLeft, y + rowH + 12, kW, 1, kHairline);
        // The row, 12 points of space and the rule: a row 48 high returns 61.
        return rowH + 12 + 1;
    }

    // header() calls this twice, to measure and then to draw, so the result may depend on the
    // width and the request but not on y.
    qreal storeColumn(Canvas &c, qreal x, qreal y, qreal w)
    {
        qreal h = c.text(x, y, w, c.font(20, true), kInk, r.storeName);
        if (r.storeLocation && !r.storeLocation->isEmpty())
            h += c.text(x, y + h, w, c.font(10), kMuted, *r.storeLocation);
        if (!isBlank(r.storePhone))
            h += c.text(x, y + h, w, c.font(10), kMuted, r.storePhone->trimmed());
        h += 3;
        const QFont brandFont = c.font(9, true);
        const qreal lineH = c.lineHeight(brandFont);
        const QColor dashes[] = {kAccent, kAmber, kGreen};
        // Dashes 8 wide at steps of 11, each centred on the height of the brand line.
        for (int i = 0; i < 3; ++i)
            c.fillRect(QRectF(x + i * 11, y + h + (lineH - 2) / 2, 8, 2), dashes[i]);
        // Three dashes, two gaps of 3 and 6 points of space put the text 24 + 6 + 6 = 36 to the
        // right, the same 36 that is taken off its width.
        c.text(x + 3 * 8 + 2 * 3 + 6, y + h, w - 36, brandFont, kAccent, s.brandLine);
        return h + lineH;
    }

    // Turns one entry of the layout into Flow items. Optional parts add their gap only together
    // with their content, so a missing value leaves no hole.
    void addBlock(Canvas &c, Flow &flow, ReceiptBlock block)
    {
        switch (block) {
        case ReceiptBlock::logo:
            if (!m_logo.isNull()) {
                flow.add([&](qreal y) {
                    if (c.painter) {
                        // Fitted into the content width by 44, keeping its proportions: 300 by 100
                        // pixels gives 132 by 44, centred. The block reports 44 even when a very
                        // wide logo comes out lower.
                        QSizeF size = QSizeF(m_logo.size()).scaled(QSizeF(kW, 44), Qt::KeepAspectRatio);
                        c.painter->drawImage(QRectF(kLeft + (kW - size.width()) / 2, y, size.width(), size.height()),
                                             m_logo);
                    }
                    return 44.0;
                });
                flow.gap(10);
            }
            break;
        // These entries draw nothing at their own place. The store details are always part of the
        // header, the identifiers are printed under the product names, and the warranty and the
        // balance due are rows of the totals panel, each switched on through shows().
        case ReceiptBlock::storeDetails:
        case ReceiptBlock::itemIdentifiers:
        case ReceiptBlock::warranty:
        case ReceiptBlock::balanceDue:
            break;
        case ReceiptBlock::receiptMeta:
            flow.add([&](qreal y) { return metaStrip(c, y, true); });
            break;
        case ReceiptBlock::paymentMethod:
            // Without the date and reference cells the payment method has a strip of its own.
            if (!r.layout.shows(ReceiptBlock::receiptMeta))
                flow.add([&](qreal y) { return metaStrip(c, y, false); });
            break;
        case ReceiptBlock::servedBy:
            mutedLine(c, flow, s.servedByLabel, r.servedBy);
            break;
        case ReceiptBlock::customerName:
            if (!isBlank(r.customerName)) {
                flow.gap(10);
                flow.add([&](qreal y) {
                    const QFont labelFont = c.font(10);
                    const QString label = s.customerLabel + QStringLiteral(": ");
                    // The value starts where the label ends, so the label's real width is needed.
                    // The taller of the two texts gives the height.
                    const qreal lw = c.width(labelFont, label);
                    const qreal h1 = c.text(kLeft, y + 0.4, lw + 1, labelFont, kMuted, label);
                    const qreal h2 =
                        c.text(kLeft + lw, y, kW - lw, c.font(10.5, true), kInk, r.customerName->trimmed());
                    return std::max(h1, h2);
                });
            }
            break;
        case ReceiptBlock::customerPhone:
            mutedLine(c, flow, s.phoneLabel, r.customerPhone);
            break;
        case ReceiptBlock::customerAddress:
            mutedLine(c, flow, s.addressLabel, r.customerAddress);
            break;
        case ReceiptBlock::items:
            flow.gap(16);
            itemTable(c, flow);
            break;
        case ReceiptBlock::totals:
            flow.gap(14);
            flow.add([&](qreal y) { return totalsPanel(c, y); });
            break;
        case ReceiptBlock::customNotes:
            // These 10 points are kept even when there are no custom lines.
            flow.gap(10);
            if (!r.layout.customLines().isEmpty()) {
                for (const ReceiptCustomLine &line : r.layout.customLines()) {
                    flow.add([&](qreal y) {
                        return c.text(kLeft, y, kW, c.font(9, line.emphasise), kMuted, line.text, Qt::AlignHCenter) + 2;
                    });
                }
                flow.gap(8);
            }
            break;
        case ReceiptBlock::thanks:
            flow.gap(8);
            flow.add(
                [&](qreal y) { return c.text(kLeft, y, kW, c.font(12, true), kInk, s.thankYou, Qt::AlignHCenter); });
            break;
        case ReceiptBlock::branding:
            flow.gap(3);
            flow.add(
                [&](qreal y) { return c.text(kLeft, y, kW, c.font(9, true), kAccent, s.poweredBy, Qt::AlignHCenter); });
            break;
        }
    }

    // Adds a centimetre-free single line "label: value" with 4 points above it, or nothing at all
    // for a blank value.
    void mutedLine(Canvas &c, Flow &flow, const QString &label, const std::optional<QString> &value)
    {
        if (isBlank(value))
            return;
        flow.gap(4);
        // The text is put together first and copied into the callback, which then does not depend
        // on this function's arguments for it.
        const QString text = label + QStringLiteral(": ") + value->trimmed();
        flow.add([&c, text](qreal y) { return c.text(kLeft, y, kW, c.font(10), kMuted, text); });
    }

    struct Cell {
        QString label;
        QString value;
        QColor valueColor;
        bool mono = false;
    };

    // The framed strip with date, payment method and reference. withMeta brings the date and the
    // reference; the payment cell depends on the layout alone. At least one cell must result,
    // since the width is divided by their number, so without withMeta the payment method has to be
    // shown.
    qreal metaStrip(Canvas &c, qreal y, bool withMeta)
    {
        QList<Cell> cells;
        QList<bool> dividerAfter;
        const bool withPayment = r.layout.shows(ReceiptBlock::paymentMethod);
        if (withMeta) {
            cells.append({QStringLiteral("Date"),
                          dateTimeText(r.recordedAt, r.languageCode.startsWith(QLatin1String("fr"))), kInk, false});
            // One entry is added for each cell, in the same order. With all three cells the flags
            // are true, true, false; with date and reference alone, or payment alone, there is no
            // divider.
            dividerAfter.append(withPayment);
        }
        if (withPayment) {
            const QString method = r.paymentMethod ? r.paymentMethod->toUpper() : s.cashWord;
            cells.append({s.paymentMethodLabel, method, kAccent, false});
            dividerAfter.append(withMeta);
        }
        if (withMeta) {
            cells.append({QStringLiteral("Reference"), cutToLast(r.saleId, 12), kInk, true});
            dividerAfter.append(false);
        }
        int dividers = 0;
        for (bool d : dividerAfter)
            dividers += d ? 1 : 0;
        const qreal innerW = kW - 28;
        // A divider takes 21 points: 10, the line of 1, and 10 again. Three cells get (499.28 -
        // 42) / 3 = 152.43 each, and two without dividers get 249.64.
        const qreal cellW = (innerW - dividers * 21) / cells.size();
        const QFont labelFont = c.font(8.5);
        const QFont valueFont = c.font(10.5, true);
        const QFont monoFont = c.mono(10.5);
        const qreal cellH = c.lineHeight(labelFont) + 2 + std::max(c.lineHeight(valueFont), c.lineHeight(monoFont));
        // Never below 32, the height of a divider. The 20 added next are 10 points of padding
        // above and below.
        const qreal contentH = std::max(cellH, 32.0);
        const qreal boxH = contentH + 20;
        if (QPainter *p = c.painter) {
            p->setPen(QPen(kHairline, 1));
            p->setBrush(kPanel);
            // Set in by half the pen's width, so that the 1 point outline stays inside the height
            // reported to the Flow.
            p->drawRoundedRect(QRectF(kLeft + 0.5, y + 0.5, kW - 1, boxH - 1), 10, 10);
            qreal x = kLeft + 14;
            const qreal cy = y + 10 + (contentH - cellH) / 2;
            for (int i = 0; i < cells.size(); ++i) {
                const Cell &cell = cells[i];
                const QFont vf = cell.mono ? monoFont : valueFont;
                c.text(x, cy, cellW, labelFont, kMuted, cell.label);
                // A value too long for its cell is cut with an ellipsis instead of wrapping,
                // because cellH allows for one line only.
                const QString value = QFontMetricsF(vf, p->device()).elidedText(cell.value, Qt::ElideRight, cellW);
                // Values share one baseline whether in Courier or not.
                const qreal valueTop =
                    cy + c.lineHeight(labelFont) + 2 + std::max<qreal>(0, c.ascent(valueFont) - c.ascent(vf));
                c.text(x, valueTop, cellW + 4, vf, cell.valueColor, value);
                x += cellW;
                if (dividerAfter[i]) {
                    c.fillRect(QRectF(x + 10, y + 10 + (contentH - 32) / 2, 1, 32), kHairline);
                    // The same 21 points that were reserved above; the two figures have to change
                    // together.
                    x += 21;
                }
            }
        }
        return boxH;
    }

    // Adds the header row, one Flow item for each sale item and a closing rule. Separate items let
    // the Flow break the page between two lines.
    void itemTable(Canvas &c, Flow &flow)
    {
        // The shares 4.2, 1, 1.8 and 1.8 add up to 8.8, so the columns fill the width exactly:
        // about 251.7, 59.9, 107.8 and 107.8 points. A changed share needs a changed divisor.
        const qreal unit = kW / 8.8;
        const qreal widths[] = {unit * 4.2, unit * 1.0, unit * 1.8, unit * 1.8};
        const qreal xs[] = {kLeft, kLeft + widths[0], kLeft + widths[0] + widths[1],
                            kLeft + widths[0] + widths[1] + widths[2]};
        // The arrays are captured by copy, so each callback has its own. Texts are set in by 8 on
        // both sides, hence the 16 taken off the widths.
        flow.add([&, widths, xs](qreal y) {
            const QFont f = c.font(9, true, 0.6);
            const qreal h = c.lineHeight(f) + 16;
            c.fillRect(QRectF(kLeft, y, kW, h), kPanel);
            c.hline(kLeft, y, kW, 1.4, kAccent);
            const QString texts[] = {s.itemColumn, s.quantityColumn, s.unitPriceColumn, QStringLiteral("Total")};
            const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight};
            for (int i = 0; i < 4; ++i)
                c.text(xs[i] + 8, y + 8, widths[i] - 16, f, kInk, texts[i], aligns[i]);
            return h;
        });
        const bool showIds = r.layout.shows(ReceiptBlock::itemIdentifiers);
        for (int row = 0; row < r.items.size(); ++row) {
            const LocalSaleItem &item = r.items[row];
            flow.add([&, row, widths, xs](qreal y) {
                // Measured first because the shading must lie under the texts. The same function
                // then draws at the real y, so both runs agree on the height.
                const qreal h = c.measuring([&] { return lineCells(c, item, showIds, 0, widths, xs); });
                if (c.painter) {
                    // Counting from 0, this shades the second, fourth and further even lines with
                    // the panel colour at half strength.
                    if (row % 2 == 1) {
                        QColor half = kPanel;
                        half.setAlphaF(0.5);
                        c.fillRect(QRectF(kLeft, y, kW, h), half);
                    }
                    c.hline(kLeft, y, kW, 0.5, kHairline);
                    lineCells(c, item, showIds, y, widths, xs);
                }
                return h;
            });
        }
        // Each line draws only its upper rule, so the last one needs this to close the table.
        flow.add([&](qreal y) {
            c.hline(kLeft, y, kW, 0.8, kHairline);
            return 0.8;
        });
    }

    // widths and xs point to arrays of four, one entry for each column in the order name,
    // quantity, unit price, total. Returns the tallest cell plus 7 points above and 7 below.
    qreal lineCells(Canvas &c, const LocalSaleItem &item, bool showIds, qreal y, const qreal *widths, const qreal *xs)
    {
        const qreal top = y + 7;
        qreal h0 = c.text(xs[0] + 8, top, widths[0] - 16, c.font(10.5), kInk, item.productName);
        if (showIds) {
            // value() gives an empty text for a product that is not in the map, and the row then
            // goes without an identifier line.
            const QString id = r.itemIdentifiers.value(item.productId).trimmed();
            if (!id.isEmpty())
                h0 += c.text(xs[0] + 8, top + h0, widths[0] - 16, c.mono(8.5), kMuted,
                             s.identifierLabel + QStringLiteral(": ") + id);
        }
        // The figures share the first line's baseline with the product name.
        const qreal nameAscent = c.ascent(c.font(10.5));
        // Lowers a text by the difference in ascent: with 10 for the name and 8 for a figure it
        // starts 2 points further down. A font with a larger ascent than the name's is not raised.
        auto at = [&](const QFont &f) { return top + std::max<qreal>(0, nameAscent - c.ascent(f)); };
        const qreal h1 = c.text(xs[1] + 8, at(c.mono(10)), widths[1] - 16, c.mono(10), kInk,
                                QString::number(item.quantity), Qt::AlignHCenter);
        const qreal h2 = c.text(xs[2] + 8, at(c.mono(9.5)), widths[2] - 16, c.mono(9.5), kMuted, money(item.unitPrice),
                                Qt::AlignRight);
        const qreal h3 =
            c.text(xs[3] + 8, at(c.mono(10)), widths[3] - 16, c.mono(10), kInk, money(item.totalPrice), Qt::AlignRight);
        return std::max({h0, h1, h2, h3}) + 14;
    }

    // One row of the totals panel. The first five fields are filled by position in totalsPanel(),
    // so their order matters; the spacing fields are set by name. gapBefore applies with or
    // without a rule.
    struct TotalRow {
        QString label;
        QString value;
        QColor labelColor;
        QColor valueColor;
        bool large = false;
        qreal gapBefore = 0;
        bool ruleBefore = false; // gap, hairline rule, gap before the row
        qreal ruleGapAbove = 0;
        qreal ruleGapBelow = 0;
    };

    qreal totalRow(Canvas &c, qreal x, qreal y, qreal w, const TotalRow &row)
    {
        const QFont lf = row.large ? c.font(11.5, true) : c.font(9.5);
        const QFont vf = c.mono(row.large ? 11.5 : 9.5);
        // The label gets its own width plus a point of slack, but at most 55 percent of the row.
        // In a row of 236 that is 129.8, which leaves the value at least 98.2 after the gap of 8.
        const qreal lw = std::min(c.width(lf, row.label) + 1, w * 0.55);
        const qreal vw = w - lw - 8;
        // This also runs inside the measuring pass of totalsPanel(), so measuring() has to work
        // nested and leave the painter as it found it.
        const auto [lh, vh] = c.measuring([&] {
            return std::pair{c.text(0, 0, lw, lf, row.labelColor, row.label),
                             c.text(0, 0, vw, vf, row.valueColor, row.value, Qt::AlignRight)};
        });
        const qreal h = std::max(lh, vh);
        // The lower of the two texts is centred against the taller: a label 12 high beside a value
        // of 24 starts 6 points further down.
        c.text(x, y + 2 + (h - lh) / 2, lw, lf, row.labelColor, row.label);
        c.text(x + w - vw, y + 2 + (h - vh) / 2, vw, vf, row.valueColor, row.value, Qt::AlignRight);
        return h + 4;
    }

    // Collects the rows first and lays them out afterwards, because the panel's frame needs the
    // height of all of them before the first is drawn.
    qreal totalsPanel(Canvas &c, qreal y)
    {
        QList<TotalRow> rows;
        rows.append({s.subtotalLabel, money(m_figures.subtotal), kMuted, kInk});
        // A discount below 1 gets no row. The minus sign is added here, so the figure itself is
        // expected to be positive.
        if (m_figures.discount >= 1)
            rows.append({s.discountLabel, QStringLiteral("- ") + money(m_figures.discount), kAccent, kAccent});
        if (m_figures.tax > 0) {
            // The rate is appended to a label given in the request as well: "VAT" at 19.25 becomes
            // "VAT (19.25%)".
            const QString label = (r.taxLabel ? *r.taxLabel : QStringLiteral("Tax")) + QStringLiteral(" (") +
                                  ratePercent(m_figures.taxRate) + QStringLiteral("%)");
            rows.append({label, money(m_figures.tax), kMuted, kInk});
        }
        // The sum is the request's own grandTotal, not one added up from the rows above. A refund
        // shows it with a minus sign in the accent colour.
        TotalRow total = r.isRefund ? TotalRow{s.refundedTotalLabel, QStringLiteral("- ") + money(r.grandTotal),
                                               kAccent, kAccent, true}
                                    : TotalRow{QStringLiteral("TOTAL"), money(r.grandTotal), kInk, kInk, true};
        total.ruleBefore = true;
        total.ruleGapAbove = 5;
        total.ruleGapBelow = 7;
        rows.append(total);
        if (r.isRefund) {
            // Without a refund time the moment of building is printed, so building the same
            // request again can give a different text.
            const QDateTime when = r.refundedAt.value_or(QDateTime::currentDateTime());
            TotalRow on{s.refundedOnLabel, dateTimeText(when, r.languageCode.startsWith(QLatin1String("fr"))), kMuted,
                        kInk};
            on.ruleBefore = true;
            on.ruleGapAbove = 6;
            on.ruleGapBelow = 6;
            rows.append(on);
            if (!isBlank(r.refundReason)) {
                TotalRow reason{s.reasonLabel, r.refundReason->trimmed(), kMuted, kInk};
                reason.gapBefore = 4;
                rows.append(reason);
            }
        }
        // Needs both a positive amount and the block in the layout; a settled sale shows no
        // balance row.
        if (r.balanceDue && *r.balanceDue > 0 && r.layout.shows(ReceiptBlock::balanceDue)) {
            TotalRow due{s.balanceDueLabel, money(*r.balanceDue), kMuted, kInk};
            due.gapBefore = 4;
            rows.append(due);
        }
        if (!isBlank(r.warrantyText) && r.layout.shows(ReceiptBlock::warranty)) {
            TotalRow warranty{s.warrantyLabel, r.warrantyText->trimmed(), kMuted, kInk};
            warranty.gapBefore = 4;
            rows.append(warranty);
        }

        const qreal panelW = 260;
        const qreal px = kLeft + kW - panelW;
        const qreal innerX = px + 12, innerW = panelW - 24;
        // Runs once to measure and once to draw, which keeps the frame as high as its rows. The 12
        // points at the start and at the end are the panel's padding.
        auto layoutRows = [&](qreal top) {
            qreal cy = top + 12;
            for (const TotalRow &row : rows) {
                cy += row.gapBefore;
                if (row.ruleBefore) {
                    cy += row.ruleGapAbove;
                    c.hline(innerX, cy, innerW, 1, kHairline);
                    // A rule takes its gaps plus its own point: before the total that makes 5 + 1
                    // + 7 = 13.
                    cy += 1 + row.ruleGapBelow;
                }
                cy += totalRow(c, innerX, cy, innerW, row);
            }
            return cy + 12 - top;
        };
        const qreal h = c.measuring([&] { return layoutRows(y); });
        if (QPainter *p = c.painter) {
            p->setPen(QPen(kHairline, 1));
            p->setBrush(kPanel);
            // The panel goes down before the rows, or its fill would cover them. As in the strip
            // above, the half point keeps the outline inside the reported height.
            p->drawRoundedRect(QRectF(px + 0.5, y + 0.5, panelW - 1, h - 1), 10, 10);
            layoutRows(y);
        }
        return h;
    }

    // A rule, 14 points of space, the coloured bars and the optional note. Without a note the
    // height is 1 + 14 + 3 = 18.
    qreal footer(Canvas &c, qreal y)
    {
        c.hline(kLeft, y, kW, 1, kHairline);
        qreal h = 1 + 14;
        const QColor bars[] = {kAccent, kAmber, kGreen, kInk, kAccent, kAmber};
        // Six bars of 24 make 144, so centring starts them at 34 + (527.28 - 144) / 2 = 225.64.
        // They are drawn 24.3 wide to close the seams.
        const qreal bx = kLeft + (kW - 6 * 24) / 2;
        for (int i = 0; i < 6; ++i)
            c.fillRect(QRectF(bx + i * 24, y + h, 24.3, 3), bars[i]);
        h += 3;
        if (!isBlank(r.layout.footerNote())) {
            h += 10;
            h += c.text(kLeft, y + h, kW, c.font(9), kMuted, r.layout.footerNote()->trimmed(), Qt::AlignHCenter);
        }
        return h;
    }
};

} // namespace

QByteArray buildA4Receipt(const ReceiptRequest &request, const ReceiptStrings &strings, const QString &fontFamily)
{
    // The builder is a temporary that lasts until build() has returned the finished bytes, so no
    // state is carried from one receipt to the next.
    return A4Builder(request, strings, fontFamily).build();
}
