/*
 * Draws the receipt of a credit repayment and returns it as PDF bytes. A builder is made for one
 * request; its build() calls layout(), which hands the sections from top to bottom to a Flow, and
 * a section draws at the y it is given and returns the height it took. For roll paper layout()
 * runs twice, first without a painter to find the page height and then with one, so a section must
 * return the same height in both runs. The constructor fixes margins and content width from the
 * paper, and the sections derive their columns from these.
 */
#include "features/pos/services/receipt_payment.h"
#include "core/utils/medium_date.h"

#include "features/pos/services/receipt_page.h"

#include <QPageLayout>
#include <QPageSize>
#include <algorithm>

namespace {

using namespace ReceiptPdf;

// Keeps references to the request and the strings, so both must outlive the builder;
// buildPaymentReceiptPdf builds within a single expression and so meets this.
class PaymentReceiptBuilder {
public:
    static constexpr qreal kA4Width = 595.28;
    static constexpr qreal kA4Height = 841.89;
    static constexpr qreal kBrandW = 72;
    static constexpr qreal kBrandH = 48;
    // The narrowest store column kept beside the brand box and the title; below it the title
    // goes under the store.
    static constexpr qreal kMinStoreWidth = 60;

    PaymentReceiptBuilder(const PaymentReceiptRequest &request, const ReceiptStrings &strings, QString family)
        : r(request), s(strings), m_family(std::move(family)), m_logo(decodeLogo(request.storeLogoBytes)),
          m_a4(request.layout.paper() == ReceiptPaper::a4)
    {
        // Paper that is neither A4 nor 58 mm gets the 80 mm width.
        m_pageW = m_a4 ? kA4Width
                       : (request.layout.paper() == ReceiptPaper::mm58 ? ReceiptService::kRoll58Width
                                                                       : ReceiptService::kRoll80Width);
        m_left = m_a4 ? 34 : 10;
        m_top = m_a4 ? 24 : 10;
        m_bottom = m_a4 ? 40 : 10;
        // The margin comes off both sides, which leaves 527.28 points on A4, 206.77 on 80 mm and
        // 144.41 on 58 mm.
        m_w = m_pageW - 2 * m_left;
    }

    QByteArray build()
    {
        PdfDocument document(r.receiptNumber);
        QPdfWriter &writer = document.writer();
        Canvas canvas(&writer, m_family);
        qreal pageH = kA4Height;
        if (!m_a4) {
            // A roll page is exactly as tall as its content and margins.
            Flow measure(canvas, m_top, 0, {});
            // The painter is not set yet, so this run only adds up heights.
            layout(canvas, measure);
            pageH = measure.y + m_bottom;
        }
        const QPageSize size =
            m_a4 ? QPageSize(QPageSize::A4)
                 : QPageSize(QSizeF(m_pageW, pageH), QPageSize::Point, QString(), QPageSize::ExactMatch);
        // The page layout must be set before begin() starts painting, as the writer applies a
        // later change only from the next page on.
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        canvas.painter = &document.begin();
        // Starts again at m_top, so that the drawn positions match the measured ones.
        Flow flow(canvas, m_top, 0, {});
        layout(canvas, flow);
        return document.finish();
    }

private:
    QString money(qint64 amount) const { return ReceiptService::amountText(r.currency, amount); }

    static QFont boldMono(Canvas &c, qreal size)
    {
        QFont f = c.mono(size);
        f.setBold(true);
        return f;
    }

    // The gaps and returned heights add up to the length of a roll page. Anything drawn outside
    // the flow would not be counted and could fall off the paper.
    void layout(Canvas &c, Flow &flow)
    {
        flow.add([&](qreal y) { return stripe(c, y); });
        flow.gap(16);
        flow.add([&](qreal y) { return header(c, y); });
        if (!isBlank(r.layout.headerNote())) {
            flow.gap(10);
            flow.add([&](qreal y) {
                return c.text(m_left, y, m_w, c.font(10), kMuted, r.layout.headerNote()->trimmed(), Qt::AlignHCenter);
            });
        }
        flow.gap(16);
        flow.add([&](qreal y) {
            c.hline(m_left, y, m_w, 1, kHairline);
            return 1.0;
        });
        flow.gap(14);
        flow.add([&](qreal y) { return customerRow(c, y); });
        flow.gap(18);
        flow.add([&](qreal y) { return amountBox(c, y); });
        flow.gap(16);
        flow.add([&](qreal y) { return balanceBox(c, y); });
        flow.gap(24);
        closingLines(c, flow);
    }

    qreal stripe(Canvas &c, qreal y) const
    {
        const QColor colours[] = {kAccent, kAmber, kGreen, kInk};
        const qreal segment = m_w / 4;
        // The first three segments run 0.3 points into the next one so that no seam shows between
        // the colours; the fourth stops at the right edge of the content.
        for (int i = 0; i < 4; ++i)
            c.fillRect(QRectF(m_left + i * segment, y, segment + (i < 3 ? 0.3 : 0), 6), colours[i]);
        return 6;
    }

    // Sizes the title block first, gives the store column what is left beside the brand box, then
    // measures that column, because its height decides how tall the row is and where a title below
    // it starts.
    qreal header(Canvas &c, qreal y)
    {
        // On a narrow roll the heading's texts are set smaller, so that the store's name, the
        // title and the number fit the paper's width.
        const qreal k = headerScale();
        const QFont titleFont = c.font(10 * k, true, 1.4 * k);
        const QFont numberFont = boldMono(c, 9 * k);
        const qreal brandW = kBrandW * k;
        const qreal brandH = kBrandH * k;
        // The badge has 8 points of padding left and right of its text, and 4 above and below.
        const qreal badgeW = c.width(titleFont, s.paymentReceiptTitle) + 16;
        const qreal badgeH = c.lineHeight(titleFont) + 8;
        const qreal titleW = std::min(m_w, std::max(badgeW, c.width(numberFont, r.receiptNumber)));
        const qreal titleH = badgeH + 5 + c.lineHeight(numberFont);

        const qreal storeX = m_left + brandW + 12;
        // On 80 mm this is 206.77 - 72 - 24 - titleW, or 110.77 - titleW, so a title wider than
        // 50.77 points goes below. On 58 mm it is 75.77 - titleW, and the badge padding alone
        // takes 16, so the title goes below there whatever its text.
        qreal storeW = m_w - brandW - 12 - titleW - 12;
        const bool titleBelow = storeW < kMinStoreWidth;
        // With the title out of the row the store column takes its room too: 122.77 points on 80
        // mm, 87.77 on 58 mm.
        if (titleBelow)
            storeW = m_w - brandW - 12;
        const qreal storeH = c.measuring([&] { return storeColumn(c, storeX, 0, storeW); });
        // A title set below does not count towards the row; its height is added in the return
        // value instead.
        const qreal rowH = std::max({brandH, storeH, titleBelow ? 0.0 : titleH});

        if (QPainter *p = c.painter) {
            const QRectF brand(m_left, y, brandW, brandH);
            p->setPen(Qt::NoPen);
            p->setBrush(overWhite(kAccent, 0.10));
            p->drawRoundedRect(brand, 10, 10);
            p->setFont(c.font(18 * k, true));
            p->setPen(kAccent);
            p->drawText(brand, Qt::AlignCenter, QStringLiteral("KIVO"));
            storeColumn(c, storeX, y, storeW);

            const qreal ty = titleBelow ? y + rowH + 8 : y;
            const QRectF badge(m_left + m_w - badgeW, ty, badgeW, badgeH);
            p->setPen(Qt::NoPen);
            p->setBrush(kGreen);
            p->drawRoundedRect(badge, 6, 6);
            // The text gets 2 points more than its measured width, so that a title that just fits
            // is not wrapped.
            c.text(badge.left() + 8, badge.top() + 4, badgeW - 16 + 2, titleFont, Qt::white, s.paymentReceiptTitle,
                   Qt::AlignHCenter);
            c.text(m_left + m_w - titleW, ty + badgeH + 5, titleW, numberFont, kAccent, r.receiptNumber,
                   Qt::AlignRight);
        }
        return rowH + (titleBelow ? 8 + titleH : 0);
    }

    // Only the 58 mm roll, with 144.41 points of content, falls under the limit; its brand box
    // shrinks from 72 by 48 to 44.64 by 29.76.
    qreal headerScale() const { return m_w < 180 ? 0.62 : 1.0; }

    // Stacks logo, name, location and phone from y down and returns their total height. header()
    // calls it once to measure and once to draw, so both calls need the same width.
    qreal storeColumn(Canvas &c, qreal x, qreal y, qreal w)
    {
        qreal h = 0;
        if (!m_logo.isNull()) {
            // Fits the logo into w by 38 without distorting it, and enlarges a small one too. A
            // 400 by 100 logo in a column of 87.77 becomes 87.77 by 21.94.
            const QSizeF size = QSizeF(m_logo.size()).scaled(QSizeF(w, 38), Qt::KeepAspectRatio);
            if (c.painter)
                c.painter->drawImage(QRectF(x, y, size.width(), size.height()), m_logo);
            // Added without a painter as well, or the measured column would come out too short.
            h += size.height() + 6;
        }
        h += c.text(x, y + h, w, c.font(20 * headerScale(), true), kInk, r.storeName);
        if (!r.storeLocation.isEmpty())
            h += c.text(x, y + h, w, c.font(10), kMuted, r.storeLocation);
        if (!isBlank(r.storePhone))
            h += c.text(x, y + h, w, c.font(10), kMuted, r.storePhone->trimmed());
        return h;
    }

    qreal customerRow(Canvas &c, qreal y)
    {
        const QString when = dateTimeText(r.paidAt, r.languageCode.startsWith(QLatin1String("fr")));
        const QFont dateFont = c.font(10);
        const qreal dateW = std::min(c.width(dateFont, when) + 1, m_w);
        // The time goes under the customer when the two do not fit side by side.
        const bool dateBelow = m_w - dateW - 12 < m_w * 0.45;
        // The time moves below once the customer would get less than 45 % of the width: when it is
        // wider than about 101.7 points on 80 mm, or 67.4 on 58 mm.
        const qreal customerW = dateBelow ? m_w : m_w - dateW - 12;

        const QFont labelFont = c.font(11);
        const QFont nameFont = c.font(11, true);
        const QString label = s.customerLabel + QStringLiteral(": ");
        // A long label is held to half of the column, so the name keeps at least the other half.
        const qreal labelW = std::min(c.width(labelFont, label) + 1, customerW * 0.5);
        const qreal labelH = c.text(m_left, y, labelW, labelFont, kMuted, label);
        const qreal nameH = c.text(m_left + labelW, y, customerW - labelW, nameFont, kInk, r.customerName);
        const qreal customerH = std::max(labelH, nameH);
        if (dateBelow)
            return customerH + 2 + c.text(m_left, y + customerH + 2, m_w, dateFont, kMuted, when);
        const qreal dateH = c.text(m_left + m_w - dateW, y + 1, dateW, dateFont, kMuted, when, Qt::AlignRight);
        // The time is drawn one point lower than the customer, so that point is added to its
        // height.
        return std::max(customerH, dateH + 1);
    }

    qreal amountBox(Canvas &c, qreal y)
    {
        const qreal innerX = m_left + 16;
        const qreal innerW = m_w - 32;
        const bool withMethod = !r.paymentMethod.isEmpty() && r.layout.shows(ReceiptBlock::paymentMethod);
        // Returns its height wherever it is placed, so the same code can first size the box and
        // then fill it.
        auto content = [&](qreal top) {
            qreal h = c.text(innerX, top, innerW, c.font(10), kMuted, s.amountPaidLabel, Qt::AlignHCenter);
            h += 4;
            h += c.text(innerX, top + h, innerW, boldMono(c, 26), kGreen, money(r.amountPaid), Qt::AlignHCenter);
            if (withMethod) {
                h += 4;
                h += c.text(innerX, top + h, innerW, c.font(9), kMuted, r.paymentMethod.toUpper(), Qt::AlignHCenter);
            }
            return h;
        };
        // The height is needed before anything is drawn: the box is painted first, and painting it
        // after the texts would cover them.
        const qreal h = 16 + c.measuring([&] { return content(0); }) + 16;
        if (QPainter *p = c.painter) {
            p->setPen(QPen(kGreen, 0.8));
            p->setBrush(overWhite(kGreen, 0.08));
            // The frame is moved in by 0.4, half the pen's width, so that the stroke stays inside
            // the height returned to the flow.
            p->drawRoundedRect(QRectF(m_left + 0.4, y + 0.4, m_w - 0.8, h - 0.8), 10, 10);
            content(y + 16);
        }
        return h;
    }

    // One line of the balance box. An empty value makes the label take the whole row, as for a
    // settled credit.
    struct TotalRow {
        QString label;
        QString value;
        QColor labelColor;
        QColor valueColor;
        bool large = false;
    };

    // A label at the left and its value at the right of `w`, centred on one another.
    static qreal totalRow(Canvas &c, qreal x, qreal y, qreal w, const TotalRow &row)
    {
        const QFont lf = row.large ? c.font(11.5, true) : c.font(9.5);
        const QFont vf = row.large ? boldMono(c, 11.5) : c.mono(9.5);
        // A label beside a value gets at most 55 % of the row. In the 116.41 points of the 58 mm
        // box that is 64.03, which leaves the value at least 44.38 after the gap of 8.
        const qreal lw = row.value.isEmpty() ? w : std::min(c.width(lf, row.label) + 1, w * 0.55);
        const qreal vw = w - lw - 8;
        // Both texts may wrap, so their heights are measured before either is placed.
        const auto [lh, vh] = c.measuring([&] {
            return std::pair{c.text(0, 0, lw, lf, row.labelColor, row.label),
                             row.value.isEmpty() ? 0.0
                                                 : c.text(0, 0, vw, vf, row.valueColor, row.value, Qt::AlignRight)};
        });
        const qreal h = std::max(lh, vh);
        // The lower of the two is shifted down by half the difference: a label 12 high beside a
        // value 24 high starts 6 points further down. The row then returns 28, with 2 points above
        // and below.
        c.text(x, y + 2 + (h - lh) / 2, lw, lf, row.labelColor, row.label);
        if (!row.value.isEmpty())
            c.text(x + w - vw, y + 2 + (h - vh) / 2, vw, vf, row.valueColor, row.value, Qt::AlignRight);
        return h + 4;
    }

    qreal balanceBox(Canvas &c, qreal y)
    {
        const qreal innerX = m_left + 14;
        const qreal innerW = m_w - 28;
        // A settled credit prints the green label without an amount, even if the remaining balance
        // is zero or negative.
        const TotalRow last =
            r.settled() ? TotalRow{s.settledLabel, QString(), kGreen, kGreen, true}
                        : TotalRow{s.remainingBalanceLabel, money(r.remainingBalance), kAccent, kAccent, true};
        auto rows = [&](qreal top) {
            qreal cy = top;
            cy += totalRow(c, innerX, cy, innerW, {s.originalCreditLabel, money(r.originalAmount), kMuted, kInk});
            cy += totalRow(c, innerX, cy, innerW, {s.previouslyPaidLabel, money(r.previouslyPaid), kMuted, kInk});
            cy += 5;
            c.hline(innerX, cy, innerW, 1, kHairline);
            // One point for the line itself and 7 below it.
            cy += 1 + 7;
            cy += totalRow(c, innerX, cy, innerW, last);
            // Returning the distance from top lets the call at 0 give the height and the call at y
            // + 14 draw the same rows.
            return cy - top;
        };
        const qreal h = 14 + c.measuring([&] { return rows(0); }) + 14;
        if (QPainter *p = c.painter) {
            p->setPen(QPen(kHairline, 1));
            p->setBrush(kPanel);
            p->drawRoundedRect(QRectF(m_left + 0.5, y + 0.5, m_w - 1, h - 1), 10, 10);
            rows(y + 14);
        }
        return h;
    }

    // The order here is fixed: custom lines, footer note, thanks, branding. The thanks are printed
    // even when there is a footer note.
    void closingLines(Canvas &c, Flow &flow)
    {
        auto centred = [&](const QString &text, const QFont &font, const QColor &colour, qreal below = 0) {
            // Text, font and colour are copied into the step, so it does not depend on the
            // caller's temporaries.
            flow.add([&c, text, font, colour, below, this](qreal y) {
                return c.text(m_left, y, m_w, font, colour, text, Qt::AlignHCenter) + below;
            });
        };
        if (r.layout.shows(ReceiptBlock::customNotes) && !r.layout.customLines().isEmpty()) {
            for (const ReceiptCustomLine &line : r.layout.customLines())
                centred(line.text, c.font(9, line.emphasise), kMuted, 2);
            flow.gap(8);
        }
        if (!isBlank(r.layout.footerNote())) {
            centred(r.layout.footerNote()->trimmed(), c.font(9), kMuted);
            flow.gap(6);
        }
        if (r.layout.shows(ReceiptBlock::thanks))
            centred(s.thankYou, c.font(12, true), kInk);
        flow.gap(3);
        if (r.layout.shows(ReceiptBlock::branding))
            centred(s.poweredBy, c.font(9, true), kAccent);
    }

    const PaymentReceiptRequest &r;
    const ReceiptStrings &s;
    QString m_family;
    // Null when there is no logo to draw; storeColumn() then starts with the name.
    QImage m_logo;
    bool m_a4;
    // The values given here for page and margins are those of A4; the constructor replaces them
    // for the paper in use.
    qreal m_pageW = kA4Width;
    qreal m_left = 34;
    qreal m_top = 24;
    qreal m_bottom = 40;
    qreal m_w = 0;
};

} // namespace

QByteArray buildPaymentReceiptPdf(const PaymentReceiptRequest &request, const ReceiptStrings &strings,
                                  const QString &fontFamily)
{
    return PaymentReceiptBuilder(request, strings, fontFamily).build();
}
