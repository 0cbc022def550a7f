/*
 * Turns one attestation into the bytes of a PDF by drawing blocks from top to bottom with a
 * running `y`. Some helpers return the height they used (heading, party) and others the new `y`
 * below their block (parties, deviceBox, balance, borderedText), so the caller adds the first kind
 * and assigns the second. Framed blocks are measured first, then framed, then drawn. The footer
 * comes last because its place depends on where the content ended. One language flag, taken from
 * the language code, chooses every fixed text.
 */
#include "features/devices/data/attestation_service.h"

#include "core/theme/app_colors.h"
#include "core/utils/medium_date.h"
#include "features/pos/services/receipt_page.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainterPath>
#include <algorithm>

using ReceiptPdf::Canvas;

namespace {

// Built with braces from a single bool, so `french` has to stay the first field.
struct AttestationTexts {
    bool french = false;
    // Both languages are given side by side in each call, so a text cannot be added in one alone.
    // The accented literals are read as UTF-8, which the source must keep as its encoding.
    QString tr(const char *en, const char *fr) const { return QString::fromUtf8(french ? fr : en); }
    QString title() const { return tr("Attestation of Sale / Exchange", "Attestation de Vente / Troc"); }
    QString reference() const { return tr("Reference", "Référence"); }
    QString shop() const { return tr("Shop", "Boutique"); }
    QString customer() const { return tr("Customer", "Client"); }
    QString incoming() const { return tr("Device handed over by the customer", "Appareil remis par le client"); }
    QString outgoing() const { return tr("Device taken away by the customer", "Appareil emporté par le client"); }
    QString even() const { return tr("Even exchange, no money due", "Échange équivalent, aucun montant dû"); }
    QString customerPaid() const { return tr("Balance paid by the customer", "Solde versé par le client"); }
    QString shopPaid() const { return tr("Balance refunded by the shop", "Solde remboursé par la boutique"); }
    QString paymentMethod() const { return tr("Payment method", "Mode de paiement"); }
    QString imeiCheck() const { return tr("IMEI check", "Vérification IMEI"); }
    QString notVerified() const
    {
        return tr("IMEI not verified against any national registry. The shop and the customer each declare the "
                  "device is lawfully theirs to trade.",
                  "IMEI non vérifié auprès d'un registre national. La boutique et le client déclarent chacun que "
                  "l'appareil leur appartient légalement.");
    }
    QString declaration() const
    {
        return tr("Both parties declare that the devices described above are lawfully theirs to exchange, that the "
                  "details and IMEIs are correct, and that the exchange was made freely and by agreement.",
                  "Les deux parties déclarent que les appareils décrits ci-dessus leur appartiennent légalement, que "
                  "les détails et les IMEI sont exacts, et que l'échange a été fait librement et d'un commun accord.");
    }
    QString shopSignature() const { return tr("Signature, shop", "Signature, boutique"); }
    QString customerSignature() const { return tr("Signature, customer", "Signature, client"); }
};

// A case-sensitive test of the prefix: "fr", "fr_FR" and "fr-CA" give French, "FR" and an empty
// code give English.
bool isFrenchCode(const QString &languageCode)
{
    return languageCode.startsWith(QLatin1String("fr"));
}

// Holds a reference to the attestation, not a copy, so the attestation must outlive the layout.
class AttestationLayout {
public:
    // A4 in points, 72 to the inch: 210 mm / 25.4 × 72 = 595.28. With both margins off, the usable
    // width kW is 481.90.
    static constexpr qreal kPageW = 595.28;
    static constexpr qreal kPageH = 841.89;
    static constexpr qreal kMargin = 56.69; // 2 cm
    static constexpr qreal kW = kPageW - 2 * kMargin;
    static constexpr qreal kPad = 10;

    AttestationLayout(const Attestation &a, const QString &languageCode) : a(a), s{isFrenchCode(languageCode)} {}

    QByteArray build()
    {
        ReceiptPdf::PdfDocument document(s.title());
        QPdfWriter &writer = document.writer();
        // The page's own margins are zero, so kMargin is the one margin in force and positions
        // count from the paper's edge. This has to come before painting begins, because a later
        // layout change would not apply to the page already started.
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        Canvas c(&writer, ReceiptPdf::documentFamily());
        c.painter = &document.begin();
        c.painter->setRenderHint(QPainter::Antialiasing);
        qreal y = kMargin;
        y += c.text(kMargin, y, kW, c.font(18, true), ReceiptPdf::kInk, s.title());
        y += 4;
        y += c.text(kMargin, y, kW, c.font(9), QColor::fromRgba(KivoColors::secondaryText),
                    s.reference() + QStringLiteral(": ") + a.reference);
        y += c.text(kMargin, y, kW, c.font(9), QColor::fromRgba(KivoColors::secondaryText),
                    dateTimeText(a.date, s.french));
        y += 10;
        c.hline(kMargin, y, kW, 1, ReceiptPdf::kHairline);
        y += 14;
        y = parties(c, y);
        y += 14;
        y = deviceBox(c, y, s.incoming(), a.incoming);
        y += 10;
        y = deviceBox(c, y, s.outgoing(), a.outgoing);
        y += 10;
        y = balance(c, y);
        // The blank test comes before the value is dereferenced, here and in the other optional
        // lines. A blank value takes no room, and its gap goes with it.
        if (!ReceiptPdf::isBlank(a.paymentMethod)) {
            y += 6;
            y += c.text(kMargin, y, kW, c.font(9), QColor::fromRgba(KivoColors::secondaryText),
                        s.paymentMethod() + QStringLiteral(": ") + a.paymentMethod->trimmed());
        }
        y += 10;
        // This box is drawn in either case: without a note of a check, the document says outright
        // that the IMEI was not verified.
        const QString check = ReceiptPdf::isBlank(a.imeiCheckNote)
                                  ? s.notVerified()
                                  : s.imeiCheck() + QStringLiteral(": ") + a.imeiCheckNote->trimmed();
        y = borderedText(c, y, c.font(8.5), QColor::fromRgba(KivoColors::secondaryText), check);
        if (!ReceiptPdf::isBlank(a.note)) {
            y += 8;
            y += c.text(kMargin, y, kW, c.font(9), QColor::fromRgba(KivoColors::secondaryText), a.note->trimmed());
        }
        footer(c, y);
        return document.finish();
    }

private:
    QString money(qint64 amount) const { return a.currency.format(amount); }

    // Draws nothing when the canvas has no painter. Saving and restoring the painter keeps the
    // frame's pen and brush from leaking into what is drawn next.
    void box(Canvas &c, qreal y, qreal h) const
    {
        if (!c.painter)
            return;
        c.painter->save();
        c.painter->setPen(QPen(ReceiptPdf::kHairline, 1));
        c.painter->setBrush(Qt::NoBrush);
        c.painter->drawRoundedRect(QRectF(kMargin, y, kW, h), 6, 6);
        c.painter->restore();
    }

    qreal heading(Canvas &c, qreal x, qreal y, qreal w, const QString &text) const
    {
        return c.text(x, y, w, c.font(7.5, false, 0.6), QColor::fromRgba(KivoColors::secondaryText), text.toUpper());
    }

    // Returns the height used, not the new `y`, so that parties can compare its two columns. Lines
    // left out for a blank field close up.
    qreal party(Canvas &c, qreal x, qreal y, qreal w, const QString &title, const AttestationParty &p) const
    {
        const qreal top = y;
        y += heading(c, x, y, w, title);
        y += 2;
        y += c.text(x, y, w, c.font(11, true), ReceiptPdf::kInk, p.name);
        if (!ReceiptPdf::isBlank(p.cni))
            y += c.text(x, y, w, c.font(9), QColor::fromRgba(KivoColors::secondaryText),
                        QStringLiteral("CNI: ") + p.cni->trimmed());
        if (!ReceiptPdf::isBlank(p.phone))
            y += c.text(x, y, w, c.font(9), QColor::fromRgba(KivoColors::secondaryText), p.phone->trimmed());
        if (!ReceiptPdf::isBlank(p.contact))
            y += c.text(x, y, w, c.font(9), QColor::fromRgba(KivoColors::secondaryText), p.contact->trimmed());
        return y - top;
    }

    qreal parties(Canvas &c, qreal y) const
    {
        // Two columns with a gap of 16: each is (481.90 - 16) / 2 = 232.95 wide, and the second
        // starts at 56.69 + 232.95 + 16 = 305.64. The content goes on below the taller one.
        const qreal half = (kW - 16) / 2;
        const qreal left = party(c, kMargin, y, half, s.shop(), a.shop);
        const qreal right = party(c, kMargin + half + 16, y, half, s.customer(), a.customer);
        return y + std::max(left, right);
    }

    // The frame needs its height before the text is drawn, so `content` runs twice: once to
    // measure, once to draw over the frame. It must give the same height both times and change
    // nothing outside itself.
    qreal deviceBox(Canvas &c, qreal y, const QString &title, const AttestationDevice &d) const
    {
        auto content = [&](qreal top) {
            qreal cy = top + kPad;
            cy += heading(c, kMargin + kPad, cy, kW - 2 * kPad, title);
            cy += 4;
            const QFont valueFont = c.font(11);
            const QString value = money(d.value);
            // The value takes its own width plus 2, and the label gets the rest less a gap of 8. A
            // value 60 wide leaves the label 461.90 - 62 - 8 = 391.90, and a longer label wraps
            // instead of running into the value.
            const qreal valueW = c.width(valueFont, value) + 2;
            const qreal labelH =
                c.text(kMargin + kPad, cy, kW - 2 * kPad - valueW - 8, c.font(11, true), ReceiptPdf::kInk, d.label);
            c.text(kMargin + kW - kPad - valueW, cy, valueW, valueFont, ReceiptPdf::kInk, value, Qt::AlignRight);
            // A label wrapped over several lines pushes the IMEI down; a short one still leaves
            // room for the value's line.
            cy += std::max(labelH, c.lineHeight(valueFont));
            if (!ReceiptPdf::isBlank(d.imei)) {
                cy += 2;
                cy += c.text(kMargin + kPad, cy, kW - 2 * kPad, c.mono(10), ReceiptPdf::kInk,
                             QStringLiteral("IMEI: ") + d.imei->trimmed());
            }
            return cy + kPad - top;
        };
        const qreal h = c.measuring([&] { return content(y); });
        box(c, y, h);
        content(y);
        return y + h;
    }

    qreal balance(Canvas &c, qreal y) const
    {
        // The sign of the difference tells who pays: above 0 the customer, below 0 the shop. The
        // wording carries the direction, so the amount is printed without a sign: -5000 reads as a
        // refund by the shop of 5000. An even exchange shows a dash.
        const QString text = a.cashDifference == 0 ? s.even() : a.cashDifference > 0 ? s.customerPaid() : s.shopPaid();
        const QString amount = a.cashDifference == 0 ? QStringLiteral("-") : money(a.absoluteDifference());
        auto content = [&](qreal top) {
            const QFont amountFont = c.font(13, true);
            const qreal amountW = c.width(amountFont, amount) + 2;
            const qreal cy = top + kPad;
            const qreal textH =
                c.text(kMargin + kPad, cy, kW - 2 * kPad - amountW - 8, c.font(11), ReceiptPdf::kInk, text);
            const qreal amountH = c.text(kMargin + kW - kPad - amountW, cy, amountW, amountFont, ReceiptPdf::kInk,
                                         amount, Qt::AlignRight);
            return std::max(textH, amountH) + 2 * kPad;
        };
        // Measured, framed and drawn in the same order as deviceBox, again with one lambda for
        // both passes.
        const qreal h = c.measuring([&] { return content(y); });
        box(c, y, h);
        content(y);
        return y + h;
    }

    qreal borderedText(Canvas &c, qreal y, const QFont &font, const QColor &color, const QString &text) const
    {
        // The measuring call and the drawing call below must use the same width, font and text, or
        // the frame will not fit its text.
        const qreal h =
            c.measuring([&] { return c.text(kMargin + kPad, y + kPad, kW - 2 * kPad, font, color, text); }) + 2 * kPad;
        box(c, y, h);
        c.text(kMargin + kPad, y + kPad, kW - 2 * kPad, font, color, text);
        return y + h;
    }

    void footer(Canvas &c, qreal contentBottom) const
    {
        const QFont captionFont = c.font(8.5);
        const qreal captionH = c.lineHeight(captionFont);
        const qreal signRoom = 48;
        // Measured at y = 0, as only the height matters here; it is needed to work out `top`.
        const qreal declarationH = c.measuring([&] {
            return c.text(kMargin, 0, kW, c.font(8), QColor::fromRgba(KivoColors::secondaryText), s.declaration());
        });
        const qreal bottom = kPageH - kMargin;
        // The rest sits at the foot of the page, below whatever the content took.
        const qreal top = std::max(contentBottom + 16, bottom - captionH - 2 - signRoom - declarationH);
        c.text(kMargin, top, kW, c.font(8), QColor::fromRgba(KivoColors::secondaryText), s.declaration());
        const qreal lineY = top + declarationH + signRoom;
        // Two signature lines of (481.90 - 40) / 2 = 220.95 with a gap of 40, the shop's on the
        // left as in the columns above.
        const qreal half = (kW - 40) / 2;
        c.hline(kMargin, lineY, half, 0.6, ReceiptPdf::kHairline);
        c.hline(kMargin + half + 40, lineY, half, 0.6, ReceiptPdf::kHairline);
        c.text(kMargin, lineY + 3, half, captionFont, ReceiptPdf::kInk, s.shopSignature());
        c.text(kMargin + half + 40, lineY + 3, half, captionFont, ReceiptPdf::kInk, s.customerSignature());
    }

    const Attestation &a;
    AttestationTexts s;
};

} // namespace

// The layout is a temporary that lives until build returns, so its reference to `attestation`
// stays valid throughout.
QByteArray AttestationService::generate(const Attestation &attestation, const QString &languageCode) const
{
    return AttestationLayout(attestation, languageCode).build();
}

// Gives the same text that build uses for the heading and the PDF's title.
QString AttestationService::title(const QString &languageCode)
{
    return AttestationTexts{isFrenchCode(languageCode)}.title();
}
