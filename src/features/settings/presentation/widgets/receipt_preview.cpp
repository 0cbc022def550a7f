/*
 * Draws a sample receipt from the given settings as a picture of paper with a caption below. The
 * constructor and setInputs() just start a single-shot timer; when it fires, render() has
 * ReceiptService build the PDF, turns its first page into an image and stores that for
 * paintEvent(). The picture's proportions feed heightForWidth(), so a new one also asks the
 * parent's layout for a new size. cardRect() is the geometry shared by render(), which takes the
 * picture's width from it, and paintEvent(), which draws into it.
 */
#include "features/settings/presentation/widgets/receipt_preview.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "features/pos/services/receipt_service.h"
#include "features/settings/presentation/receipt_layout_strings.h"

#include <QBuffer>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QVBoxLayout>

namespace {

constexpr int kCaptionGap = 8;
constexpr int kMinCardHeight = 260;
constexpr int kShadow = 6;

// The total is worked out here from quantity and unit price, 2 at 1000 giving 2000. The sale id
// has to stay the same as the one render() puts in the request.
LocalSaleItem sampleItem(const QString &id, const QString &productId, const QString &name, qint64 quantity,
                         qint64 unitPrice, qint64 cost)
{
    LocalSaleItem item{};
    item.id = id;
    item.saleId = QStringLiteral("PREVIEW-0001");
    item.productId = productId;
    item.productName = name;
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    item.costPrice = cost;
    item.totalPrice = quantity * unitPrice;
    item.itemType = QStringLiteral("product");
    return item;
}

// The first page of a PDF as a picture `width` pixels wide.
QImage firstPage(const QByteArray &pdf, int width)
{
    // QBuffer needs a byte array that it may change, hence the copy. The document reads through
    // the buffer, so the buffer is declared first and destroyed after it.
    QByteArray data = pdf;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        throw std::runtime_error("the preview document could not be read");
    const QSizeF points = document.pagePointSize(0);
    if (points.width() <= 0)
        throw std::runtime_error("the preview page has no size");
    // Keeps the page's proportions: a page of 200 by 500 points at a width of 640 becomes 640 by
    // 1600 pixels. The check above keeps the division from meeting a zero width.
    const QSize pixels(width, int(points.height() * width / points.width()));
    QImage image = document.render(0, pixels);
    if (image.isNull())
        throw std::runtime_error("the preview page could not be drawn");
    return image;
}

} // namespace

// No layout is used: the caption is a child placed by hand in resizeEvent(), and all else is
// painted.
ReceiptPreview::ReceiptPreview(Inputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("receiptPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { render(); });
    m_caption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                          QStringLiteral("previewCaption"), this);
    m_caption->setWordWrap(true);
    m_caption->setText(ReceiptLayoutStrings(l10nOf(this)).previewCaption());
    // The first drawing at once (on the next turn of the event loop).
    m_timer.start(0);
}

// Starting a running timer begins its wait again, so a burst of edits leads to one render(),
// kQuietMs after the last. The same holds for the first drawing if this is called before it has
// run.
void ReceiptPreview::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_timer.start(kQuietMs);
}

// Runs from start to end without yielding. A failure leaves m_image and m_png as they were, so the
// last good picture stays on screen. m_renders counts failed attempts too, but not calls that
// return at the check below.
void ReceiptPreview::render()
{
    if (!isVisible() && !parentWidget())
        return;
    m_busy = true;
    update();
    const ReceiptLayoutStrings s(l10nOf(this));
    // The caption in the language of the screen the preview now stands in.
    m_caption->setText(s.previewCaption());
    try {
        ReceiptRequest r;
        r.currency = m_inputs.currency;
        r.languageCode = s.localizations().localeName();
        r.storeName = m_inputs.storeName.trimmed().isEmpty() ? s.yourShop() : m_inputs.storeName;
        r.storeLocation = m_inputs.storeCity;
        r.storePhone = m_inputs.storePhone;
        r.receiptNumber = QStringLiteral("PREVIEW-0001");
        r.saleId = QStringLiteral("PREVIEW-0001");
        r.recordedAt = QDateTime::currentDateTime();
        r.items = {sampleItem(QStringLiteral("i1"), QStringLiteral("p1"), s.phoneCharger(), 1, 7500, 5000),
                   sampleItem(QStringLiteral("i2"), QStringLiteral("p2"), s.screenProtector(), 2, 1000, 600)};
        // Written by hand to fit the items above: 1 x 7500 + 2 x 1000 = 9500, less the discount of
        // 500 gives 9000. Change these along with the sample prices, or the receipt will not add
        // up.
        r.subtotal = 9500;
        r.discountAmount = 500;
        r.grandTotal = 9000;
        // The key is the product id of the first sample item, so the two must change together.
        r.itemIdentifiers.insert(QStringLiteral("p1"), QStringLiteral("356938035643809"));
        r.paymentMethod = QStringLiteral("CASH");
        r.customerName = QStringLiteral("Awa Mbarga");
        r.customerPhone = QStringLiteral("+237 677 12 34 56");
        r.customerAddress = m_inputs.storeCity;
        r.servedBy = QStringLiteral("Paul");
        r.warrantyText = s.warrantySample();
        r.balanceDue = 0;
        r.layout = m_inputs.layout.copyWith({.headerNote = m_inputs.headerText, .footerNote = m_inputs.footerText});
        const QByteArray pdf = ReceiptService().buildReceipt(r);
        // Twice the card's width, for a sharper picture on dense screens and after some widening.
        // A card of 392 gives 784 pixels; one narrower than 320, as before the first layout, still
        // gives 640.
        const int width = std::max(cardRect().width(), 320) * 2;
        QImage image = firstPage(pdf, width);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG"))
            throw std::runtime_error("the preview picture could not be encoded");
        // Stored once the encoding has worked, so that m_image and m_png show the same receipt.
        m_image = std::move(image);
        m_png = png;
        m_error.reset();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReceiptPreview] the preview was not drawn:" << e.what();
        m_error = Failure::fromCurrent();
    }
    ++m_renders;
    m_busy = false;
    // The wanted height depends on the picture's proportions, so the layout has to ask for it
    // again.
    updateGeometry();
    update();
}

// Sets aside the caption and its gap, then a margin of 2 at the left and top and of 6 at the right
// and bottom for the shadow. At 400 by 600 with a caption 32 high, 560 is left for the card, which
// becomes 392 by 552. A low widget still gets 260 before the margins.
QRect ReceiptPreview::cardRect() const
{
    const int captionHeight = m_caption->heightForWidth(width()) + kCaptionGap;
    return QRect(0, 0, width(), std::max(kMinCardHeight, height() - captionHeight)).adjusted(2, 2, -kShadow, -kShadow);
}

// Mirrors the margins of cardRect() and paintEvent(), so change them together. For a picture of
// 640 by 960 at width 340, the card is 332 wide, 960 * 332 / 640 = 498, and 8 more makes 506;
// shadow, gap and caption come on top. Without a picture the card counts as 260.
int ReceiptPreview::heightForWidth(int width) const
{
    int card = kMinCardHeight;
    if (!m_image.isNull() && m_image.width() > 0)
        card = std::max(kMinCardHeight, int(double(m_image.height()) * (width - kShadow - 2) / m_image.width()) + 8);
    return card + kShadow + kCaptionGap + m_caption->heightForWidth(width);
}

QSize ReceiptPreview::sizeHint() const
{
    return {340, heightForWidth(340)};
}

// Holds the caption to the bottom edge, at the height its wrapped text needs for the new width.
void ReceiptPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int captionHeight = m_caption->heightForWidth(width());
    m_caption->setGeometry(0, height() - captionHeight, width(), captionHeight);
}

void ReceiptPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        m_caption->setText(ReceiptLayoutStrings(l10nOf(this)).previewCaption());
}

void ReceiptPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect card = cardRect();
    // The soft shadow, then the paper.
    for (int i = kShadow; i > 0; --i) {
        QColor shade(0, 0, 0, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(QRectF(card).translated(0, 2).adjusted(-i / 2.0, -i / 2.0, i, i), 14, 14);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 12, 12);
    // The light colours are used whatever the theme, as the card stands for paper.
    p.fillPath(path, QColor::fromRgba(KivoColors::surfaceLight));
    p.setPen(QPen(QColor::fromRgba(KivoColors::borderLight), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Reached until a first render() has succeeded: an ellipsis while waiting, or the failure text
    // once an attempt has failed.
    if (m_image.isNull()) {
        p.setPen(QColor::fromRgba(KivoColors::secondaryText));
        p.setFont(AppTextStyles::caption().font());
        const ReceiptLayoutStrings s(l10nOf(this));
        p.drawText(card.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                   m_error ? s.previewFailed() : QStringLiteral("…"));
        return;
    }
    p.save();
    // A picture taller than the card is cut off along its rounded outline instead of running into
    // the caption.
    p.setClipPath(path);
    p.setOpacity(m_busy ? 0.55 : 1.0);
    // The picture fills the card's width less 4 on each side, and its height follows its
    // proportions: 784 by 1568 in a card 392 wide is drawn at 384 by 768.
    const QRectF target(card.left() + 4, card.top() + 4, card.width() - 8,
                        double(m_image.height()) * (card.width() - 8) / m_image.width());
    p.drawImage(target, m_image);
    p.restore();
}
