#include "features/pos/services/receipt_service.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QLocale>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>

namespace {

// ---- texts --------------------------------------------------------------------------------

ReceiptStrings englishStrings()
{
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

// ---- colours ------------------------------------------------------------------------------

const QColor kInk(0x1A, 0x1A, 0x2E);
const QColor kAccent(0xE9, 0x45, 0x60);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kGreen(0x10, 0xB9, 0x81);
const QColor kPanel(0xF9, 0xFA, 0xFB);
const QColor kMuted(0x9C, 0xA3, 0xAF);
const QColor kHairline(0xE5, 0xE7, 0xEB);
const QColor kRollRule(0x75, 0x75, 0x75);
const QColor kRollGrey(0x61, 0x61, 0x61);

// ---- fonts --------------------------------------------------------------------------------

struct FontState {
    QMutex mutex;
    QStringList searchPaths{QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")};
    bool resolved = false;
    QString family; // empty: the writer's default fonts
};

FontState &fontState()
{
    static FontState state;
    return state;
}

QString findFontFile(const QStringList &paths, const QString &fileName)
{
    for (const QString &dir : paths) {
        QDirIterator it(dir, {fileName}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

// The family of the document fonts, loaded once from the local font files; empty when
// either file is missing or does not load.
QString documentFamily()
{
    FontState &state = fontState();
    QMutexLocker lock(&state.mutex);
    if (state.resolved)
        return state.family;
    state.resolved = true;
    state.family.clear();
    const QString regular = findFontFile(state.searchPaths, QStringLiteral("NotoSans-Regular.ttf"));
    const QString bold = findFontFile(state.searchPaths, QStringLiteral("NotoSans-Bold.ttf"));
    if (regular.isEmpty() || bold.isEmpty())
        return {};
    const int regularId = QFontDatabase::addApplicationFont(regular);
    const int boldId = QFontDatabase::addApplicationFont(bold);
    if (regularId < 0 || boldId < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(regularId);
    if (families.isEmpty())
        return {};
    state.family = families.first();
    return state.family;
}

// ---- drawing helpers ----------------------------------------------------------------------

class Canvas {
public:
    Canvas(QPaintDevice *device, QString family) : m_device(device), m_family(std::move(family)) {}

    QPainter *painter = nullptr; // null while measuring

    QFont font(qreal size, bool bold = false, qreal letterSpacing = 0) const
    {
        QFont f = m_family.isEmpty() ? QFont() : QFont(m_family);
        f.setPointSizeF(size);
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(true);
        if (letterSpacing > 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
        return f;
    }
    // Courier, always in its regular face.
    QFont mono(qreal size) const
    {
        QFont f(QStringLiteral("Courier"));
        f.setStyleHint(QFont::TypeWriter);
        f.setPointSizeF(size);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }

    qreal width(const QFont &f, const QString &text) const
    {
        return QFontMetricsF(f, m_device).horizontalAdvance(text);
    }
    qreal lineHeight(const QFont &f) const { return QFontMetricsF(f, m_device).height(); }
    qreal ascent(const QFont &f) const { return QFontMetricsF(f, m_device).ascent(); }

    // Text in a box `w` wide at (x, y), wrapped at word boundaries (long words broken);
    // returns its height. Draws only when painting.
    qreal text(qreal x, qreal y, qreal w, const QFont &f, const QColor &color, const QString &text,
               Qt::Alignment align = Qt::AlignLeft) const
    {
        if (text.isEmpty())
            return 0;
        const int flags = int(align) | Qt::AlignTop | Qt::TextWordWrap;
        const QRectF bounds =
            QFontMetricsF(f, m_device).boundingRect(QRectF(0, 0, std::max<qreal>(w, 1), 1e6), flags, text);
        const qreal h = std::max(bounds.height(), lineHeight(f));
        if (painter) {
            painter->setFont(f);
            painter->setPen(color);
            painter->drawText(QRectF(x, y, w, h + 1), flags, text);
        }
        return h;
    }

    void fillRect(const QRectF &r, const QColor &c) const
    {
        if (painter)
            painter->fillRect(r, c);
    }
    void hline(qreal x, qreal y, qreal w, qreal thickness, const QColor &c) const
    {
        fillRect(QRectF(x, y, w, thickness), c);
    }

private:
    QPaintDevice *m_device;
    QString m_family;
};

// Content placed top to bottom. An item is measured first (painter null) and then drawn; on
// paged documents an item that does not fit the rest of the page starts a new one.
class Flow {
public:
    using Item = std::function<qreal(qreal y)>;

    Flow(Canvas &canvas, qreal top, qreal bottom, std::function<void()> newPage)
        : m_canvas(canvas), m_top(top), m_bottom(bottom), m_newPage(std::move(newPage)), y(top)
    {
    }

    void gap(qreal h) { y += h; }
    void add(const Item &item)
    {
        QPainter *painter = m_canvas.painter;
        m_canvas.painter = nullptr;
        const qreal h = item(y);
        m_canvas.painter = painter;
        if (painter && m_newPage && y + h > m_bottom && y > m_top + 1) {
            m_newPage();
            y = m_top;
        }
        if (painter)
            item(y);
        y += h;
    }

private:
    Canvas &m_canvas;
    qreal m_top;
    qreal m_bottom;
    std::function<void()> m_newPage;

public:
    qreal y;
};

QColor overWhite(const QColor &c, qreal opacity)
{
    auto mix = [opacity](int channel) { return int(std::lround(255 - (255 - channel) * opacity)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QImage decodeLogo(const std::optional<QByteArray> &bytes)
{
    if (!bytes || bytes->isEmpty())
        return {};
    QImage image = QImage::fromData(*bytes);
    return image;
}

QString ratePercent(double p)
{
    if (p == std::floor(p))
        return QString::number(qint64(p));
    return QString::number(p, 'f', 2);
}

QString cutToLast(const QString &text, int n)
{
    return text.size() > n ? text.right(n) : text;
}

// ---- the A4 page --------------------------------------------------------------------------

class A4Builder {
public:
    static constexpr qreal kPageW = 595.28;
    static constexpr qreal kPageH = 841.89;
    static constexpr qreal kLeft = 34;
    static constexpr qreal kRight = 34;
    static constexpr qreal kBottom = 40;
    static constexpr qreal kW = kPageW - kLeft - kRight;

    A4Builder(const ReceiptRequest &r, const ReceiptStrings &s, QString family)
        : r(r), s(s), m_family(std::move(family)), m_logo(decodeLogo(r.storeLogoBytes)),
          m_figures(ReceiptService::figures(r, true))
    {
    }

    QByteArray build()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Kivo"));
        writer.setTitle(r.receiptNumber);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Point));
        Canvas canvas(&writer, m_family);
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReceiptBuildError("the PDF writer could not start the receipt");
        canvas.painter = &painter;
        painter.setRenderHint(QPainter::Antialiasing);
        drawBackground(canvas);
        Flow flow(canvas, 16, kPageH - kBottom, [&] {
            writer.newPage();
            drawBackground(canvas);
        });
        layout(canvas, flow);
        if (!painter.end())
            throw ReceiptBuildError("the PDF writer could not finish the receipt");
        buffer.close();
        if (bytes.isEmpty())
            throw ReceiptBuildError("the PDF writer produced no document");
        return bytes;
    }

private:
    QString money(qint64 amount) const { return ReceiptService::amountText(r.currency, amount); }

    void drawBackground(Canvas &c)
    {
        QPainter *p = c.painter;
        p->save();
        p->setClipRect(QRectF(0, 0, kPageW, kPageH));
        const QColor stripe[] = {kAccent, kAmber, kGreen, kInk, kAccent, kAmber};
        const qreal seg = kPageW / 6;
        for (int i = 0; i < 6; ++i)
            p->fillRect(QRectF(i * seg, 0, seg + 0.3, 6), stripe[i]);

        // A faint lattice of squares turned a quarter turn's half, off the right edge.
        const qreal cell = 46, latW = 4 * cell, latH = 5 * cell;
        const QRectF lattice(kPageW + 40 - latW, 200, latW, latH);
        p->save();
        p->setOpacity(0.028);
        p->translate(lattice.center());
        p->rotate(-0.785 * 180 / std::numbers::pi);
        p->translate(-lattice.center());
        p->setPen(QPen(kAccent, 2));
        p->setBrush(Qt::NoBrush);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 4; ++col)
                p->drawRect(QRectF(lattice.left() + col * cell + 3, lattice.top() + row * cell + 3, 40, 40));
        p->restore();

        // The faint "KIVO" mark low on the left.
        p->save();
        const QFont mark = c.font(90, true, 4);
        const QFontMetricsF fm(mark, p->device());
        const QRectF box(-18, kPageH - 60 - fm.height(), fm.horizontalAdvance(QStringLiteral("KIVO")), fm.height());
        p->setOpacity(0.04);
        p->translate(box.center());
        p->rotate(0.2 * 180 / std::numbers::pi);
        p->translate(-box.center());
        p->setFont(mark);
        p->setPen(kInk);
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KIVO"));
        p->restore();
        p->restore();
    }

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
        const QString title = r.isRefund ? s.creditNoteTitle : s.receiptTitle;
        const QFont titleFont = c.font(10, true, 1.8);
        const QFont numberFont = c.mono(9);
        const qreal badgeW = c.width(titleFont, title) + 16;
        const qreal badgeH = c.lineHeight(titleFont) + 8;
        const qreal titleW = std::max(badgeW, c.width(numberFont, r.receiptNumber));
        const qreal titleH = badgeH + 5 + c.lineHeight(numberFont);

        const qreal storeX = kLeft + 72 + 12;
        const qreal storeW = kW - 72 - 12 - titleW - 12;
        QPainter *p = c.painter;
        c.painter = nullptr;
        const qreal storeH = storeColumn(c, storeX, 0, storeW);
        c.painter = p;
        const qreal rowH = std::max({48.0, storeH, titleH});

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
        return rowH + 12 + 1;
    }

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
        for (int i = 0; i < 3; ++i)
            c.fillRect(QRectF(x + i * 11, y + h + (lineH - 2) / 2, 8, 2), dashes[i]);
        c.text(x + 3 * 8 + 2 * 3 + 6, y + h, w - 36, brandFont, kAccent, s.brandLine);
        return h + lineH;
    }

    void addBlock(Canvas &c, Flow &flow, ReceiptBlock block)
    {
        switch (block) {
        case ReceiptBlock::logo:
            if (!m_logo.isNull()) {
                flow.add([&](qreal y) {
                    if (c.painter) {
                        QSizeF size = QSizeF(m_logo.size()).scaled(QSizeF(kW, 44), Qt::KeepAspectRatio);
                        c.painter->drawImage(QRectF(kLeft + (kW - size.width()) / 2, y, size.width(), size.height()),
                                             m_logo);
                    }
                    return 44.0;
                });
                flow.gap(10);
            }
            break;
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
                    const qreal lw = c.width(labelFont, label);
                    const qreal h1 = c.text(kLeft, y + 0.4, lw + 1, labelFont, kMuted, label);
                    const qreal h2 = c.text(kLeft + lw, y, kW - lw, c.font(10.5, true), kInk, r.customerName->trimmed());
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
            flow.add([&](qreal y) { return c.text(kLeft, y, kW, c.font(12, true), kInk, s.thankYou, Qt::AlignHCenter); });
            break;
        case ReceiptBlock::branding:
            flow.gap(3);
            flow.add(
                [&](qreal y) { return c.text(kLeft, y, kW, c.font(9, true), kAccent, s.poweredBy, Qt::AlignHCenter); });
            break;
        }
    }

    void mutedLine(Canvas &c, Flow &flow, const QString &label, const std::optional<QString> &value)
    {
        if (isBlank(value))
            return;
        flow.gap(4);
        const QString text = label + QStringLiteral(": ") + value->trimmed();
        flow.add([&c, text](qreal y) { return c.text(kLeft, y, kW, c.font(10), kMuted, text); });
    }

    struct Cell {
        QString label;
        QString value;
        QColor valueColor;
        bool mono = false;
    };

    qreal metaStrip(Canvas &c, qreal y, bool withMeta)
    {
        QList<Cell> cells;
        QList<bool> dividerAfter;
        const bool withPayment = r.layout.shows(ReceiptBlock::paymentMethod);
        if (withMeta) {
            const QLocale locale(r.languageCode == QLatin1String("fr") ? QLocale::French : QLocale::English);
            cells.append({QStringLiteral("Date"),
                          locale.toString(r.recordedAt, QStringLiteral("dd MMM yyyy ' | ' HH:mm")), kInk, false});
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
        const qreal cellW = (innerW - dividers * 21) / cells.size();
        const QFont labelFont = c.font(8.5);
        const QFont valueFont = c.font(10.5, true);
        const QFont monoFont = c.mono(10.5);
        const qreal cellH = c.lineHeight(labelFont) + 2 + std::max(c.lineHeight(valueFont), c.lineHeight(monoFont));
        const qreal contentH = std::max(cellH, 32.0);
        const qreal boxH = contentH + 20;
        if (QPainter *p = c.painter) {
            p->setPen(QPen(kHairline, 1));
            p->setBrush(kPanel);
            p->drawRoundedRect(QRectF(kLeft + 0.5, y + 0.5, kW - 1, boxH - 1), 10, 10);
            qreal x = kLeft + 14;
            const qreal cy = y + 10 + (contentH - cellH) / 2;
            for (int i = 0; i < cells.size(); ++i) {
                const Cell &cell = cells[i];
                const QFont vf = cell.mono ? monoFont : valueFont;
                c.text(x, cy, cellW, labelFont, kMuted, cell.label);
                const QString value = QFontMetricsF(vf, p->device()).elidedText(cell.value, Qt::ElideRight, cellW);
                // Values share one baseline whether in Courier or not.
                const qreal valueTop = cy + c.lineHeight(labelFont) + 2 +
                                       std::max<qreal>(0, c.ascent(valueFont) - c.ascent(vf));
                c.text(x, valueTop, cellW + 4, vf, cell.valueColor, value);
                x += cellW;
                if (dividerAfter[i]) {
                    c.fillRect(QRectF(x + 10, y + 10 + (contentH - 32) / 2, 1, 32), kHairline);
                    x += 21;
                }
            }
        }
        return boxH;
    }

    void itemTable(Canvas &c, Flow &flow)
    {
        const qreal unit = kW / 8.8;
        const qreal widths[] = {unit * 4.2, unit * 1.0, unit * 1.8, unit * 1.8};
        const qreal xs[] = {kLeft, kLeft + widths[0], kLeft + widths[0] + widths[1],
                            kLeft + widths[0] + widths[1] + widths[2]};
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
                QPainter *p = c.painter;
                c.painter = nullptr;
                const qreal h = lineCells(c, item, showIds, 0, widths, xs);
                c.painter = p;
                if (p) {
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
        flow.add([&](qreal y) {
            c.hline(kLeft, y, kW, 0.8, kHairline);
            return 0.8;
        });
    }

    qreal lineCells(Canvas &c, const LocalSaleItem &item, bool showIds, qreal y, const qreal *widths, const qreal *xs)
    {
        const qreal top = y + 7;
        qreal h0 = c.text(xs[0] + 8, top, widths[0] - 16, c.font(10.5), kInk, item.productName);
        if (showIds) {
            const QString id = r.itemIdentifiers.value(item.productId).trimmed();
            if (!id.isEmpty())
                h0 += c.text(xs[0] + 8, top + h0, widths[0] - 16, c.mono(8.5), kMuted,
                             s.identifierLabel + QStringLiteral(": ") + id);
        }
        // The figures share the first line's baseline with the product name.
        const qreal nameAscent = c.ascent(c.font(10.5));
        auto at = [&](const QFont &f) { return top + std::max<qreal>(0, nameAscent - c.ascent(f)); };
        const qreal h1 = c.text(xs[1] + 8, at(c.mono(10)), widths[1] - 16, c.mono(10), kInk,
                                QString::number(item.quantity), Qt::AlignHCenter);
        const qreal h2 = c.text(xs[2] + 8, at(c.mono(9.5)), widths[2] - 16, c.mono(9.5), kMuted,
                                money(item.unitPrice), Qt::AlignRight);
        const qreal h3 = c.text(xs[3] + 8, at(c.mono(10)), widths[3] - 16, c.mono(10), kInk, money(item.totalPrice),
                                Qt::AlignRight);
        return std::max({h0, h1, h2, h3}) + 14;
    }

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
        const qreal lw = std::min(c.width(lf, row.label) + 1, w * 0.55);
        const qreal vw = w - lw - 8;
        QPainter *p = c.painter;
        c.painter = nullptr;
        const qreal lh = c.text(0, 0, lw, lf, row.labelColor, row.label);
        const qreal vh = c.text(0, 0, vw, vf, row.valueColor, row.value, Qt::AlignRight);
        c.painter = p;
        const qreal h = std::max(lh, vh);
        c.text(x, y + 2 + (h - lh) / 2, lw, lf, row.labelColor, row.label);
        c.text(x + w - vw, y + 2 + (h - vh) / 2, vw, vf, row.valueColor, row.value, Qt::AlignRight);
        return h + 4;
    }

    qreal totalsPanel(Canvas &c, qreal y)
    {
        QList<TotalRow> rows;
        rows.append({s.subtotalLabel, money(m_figures.subtotal), kMuted, kInk});
        if (m_figures.discount >= 1)
            rows.append({s.discountLabel, QStringLiteral("- ") + money(m_figures.discount), kAccent, kAccent});
        if (m_figures.tax > 0) {
            const QString label = (r.taxLabel ? *r.taxLabel : QStringLiteral("Tax")) + QStringLiteral(" (") +
                                  ratePercent(m_figures.taxRate) + QStringLiteral("%)");
            rows.append({label, money(m_figures.tax), kMuted, kInk});
        }
        TotalRow total = r.isRefund ? TotalRow{s.refundedTotalLabel, QStringLiteral("- ") + money(r.grandTotal),
                                               kAccent, kAccent, true}
                                    : TotalRow{QStringLiteral("TOTAL"), money(r.grandTotal), kInk, kInk, true};
        total.ruleBefore = true;
        total.ruleGapAbove = 5;
        total.ruleGapBelow = 7;
        rows.append(total);
        if (r.isRefund) {
            const QDateTime when = r.refundedAt.value_or(QDateTime::currentDateTime());
            TotalRow on{s.refundedOnLabel, QLocale(QLocale::English).toString(when, QStringLiteral("dd MMM yyyy - HH:mm")),
                        kMuted, kInk};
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
        auto layoutRows = [&](qreal top) {
            qreal cy = top + 12;
            for (const TotalRow &row : rows) {
                cy += row.gapBefore;
                if (row.ruleBefore) {
                    cy += row.ruleGapAbove;
                    c.hline(innerX, cy, innerW, 1, kHairline);
                    cy += 1 + row.ruleGapBelow;
                }
                cy += totalRow(c, innerX, cy, innerW, row);
            }
            return cy + 12 - top;
        };
        QPainter *p = c.painter;
        c.painter = nullptr;
        const qreal h = layoutRows(y);
        c.painter = p;
        if (p) {
            p->setPen(QPen(kHairline, 1));
            p->setBrush(kPanel);
            p->drawRoundedRect(QRectF(px + 0.5, y + 0.5, panelW - 1, h - 1), 10, 10);
            layoutRows(y);
        }
        return h;
    }

    qreal footer(Canvas &c, qreal y)
    {
        c.hline(kLeft, y, kW, 1, kHairline);
        qreal h = 1 + 14;
        const QColor bars[] = {kAccent, kAmber, kGreen, kInk, kAccent, kAmber};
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

    const ReceiptRequest &r;
    const ReceiptStrings &s;
    QString m_family;
    QImage m_logo;
    ReceiptService::Figures m_figures;
};

// ---- the roll receipt ---------------------------------------------------------------------

class RollBuilder {
public:
    static constexpr qreal kMargin = 11.34;

    RollBuilder(const ReceiptRequest &r, const ReceiptStrings &s, QString family)
        : r(r), s(s), m_family(std::move(family)), m_logo(decodeLogo(r.storeLogoBytes)),
          m_figures(ReceiptService::figures(r, false)),
          m_pageW(r.layout.paper() == ReceiptPaper::mm58 ? ReceiptService::kRoll58Width
                                                          : ReceiptService::kRoll80Width),
          m_w(m_pageW - 2 * kMargin)
    {
    }

    QByteArray build()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Kivo"));
        writer.setTitle(r.receiptNumber);
        Canvas canvas(&writer, m_family);

        // Measure first: the page is exactly as tall as the content and its margins.
        Flow measure(canvas, kMargin, 0, {});
        layout(canvas, measure);
        const qreal pageH = measure.y + kMargin;
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(m_pageW, pageH), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReceiptBuildError("the PDF writer could not start the receipt");
        painter.setRenderHint(QPainter::Antialiasing);
        canvas.painter = &painter;
        Flow flow(canvas, kMargin, 0, {});
        layout(canvas, flow);
        if (!painter.end())
            throw ReceiptBuildError("the PDF writer could not finish the receipt");
        buffer.close();
        if (bytes.isEmpty())
            throw ReceiptBuildError("the PDF writer produced no document");
        return bytes;
    }

private:
    QString money(qint64 amount) const { return ReceiptService::amountText(r.currency, amount); }

    void centred(Canvas &c, Flow &flow, const QString &text, qreal size, bool bold = false,
                 const QColor &color = Qt::black)
    {
        flow.add([&c, text, size, bold, color, this](qreal y) {
            return c.text(kMargin, y, m_w, c.font(size, bold), color, text, Qt::AlignHCenter);
        });
    }

    void rule(Canvas &c, Flow &flow)
    {
        flow.add([&c, this](qreal y) {
            c.hline(kMargin, y + 3, m_w, 0.5, kRollRule);
            return 6.5;
        });
    }

    // Label at the left edge and value at the right, tops aligned; a value too long for the
    // room beside the label wraps, right-aligned.
    void kv(Canvas &c, Flow &flow, const QString &label, const QString &value, bool bold = false, qreal size = 8.5)
    {
        flow.add([&c, label, value, bold, size, this](qreal y) {
            const QFont f = c.font(size, bold);
            const qreal lw = std::min(c.width(f, label) + 1, m_w * 0.5);
            const qreal vw = m_w - lw - 4;
            const qreal lh = c.text(kMargin, y, lw, f, Qt::black, label);
            const qreal vh = c.text(kMargin + m_w - vw, y, vw, f, Qt::black, value, Qt::AlignRight);
            return std::max(lh, vh);
        });
    }

    void layout(Canvas &c, Flow &flow)
    {
        centred(c, flow, r.storeName, 13, true);
        if (!isBlank(r.layout.headerNote()))
            centred(c, flow, r.layout.headerNote()->trimmed(), 8);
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

    void addBlock(Canvas &c, Flow &flow, ReceiptBlock block)
    {
        switch (block) {
        case ReceiptBlock::logo:
            if (!m_logo.isNull()) {
                flow.add([&c, this](qreal y) {
                    const QSizeF size = QSizeF(m_logo.size()).scaled(QSizeF(m_w, 36), Qt::KeepAspectRatio);
                    if (c.painter)
                        c.painter->drawImage(
                            QRectF(kMargin + (m_w - size.width()) / 2, y, size.width(), size.height()), m_logo);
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
            kv(c, flow, QStringLiteral("Date"), r.recordedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")), false, 8);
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
        case ReceiptBlock::itemIdentifiers:
            break;
        case ReceiptBlock::warranty:
            optionalKv(c, flow, s.warrantyLabel, r.warrantyText);
            break;
        case ReceiptBlock::totals:
            rule(c, flow);
            kv(c, flow, s.subtotalLabel, money(m_figures.subtotal));
            if (m_figures.discount >= 1)
                kv(c, flow, s.discountLabel, QStringLiteral("- ") + money(m_figures.discount));
            if (m_figures.tax > 0)
                kv(c, flow, r.taxLabel.value_or(QStringLiteral("Tax")), money(m_figures.tax));
            flow.gap(2);
            kv(c, flow, r.isRefund ? s.refundedTotalLabel : QStringLiteral("TOTAL"), money(r.grandTotal), true, 11);
            break;
        case ReceiptBlock::paymentMethod:
            flow.gap(2);
            kv(c, flow, s.paymentMethodLabel, r.paymentMethod ? r.paymentMethod->toUpper() : s.cashWord, false, 8);
            break;
        case ReceiptBlock::balanceDue:
            if (r.balanceDue && *r.balanceDue > 0)
                kv(c, flow, s.balanceDueLabel, money(*r.balanceDue), true, 9);
            break;
        case ReceiptBlock::customNotes:
            for (const ReceiptCustomLine &custom : r.layout.customLines())
                centred(c, flow, custom.text, 8, custom.emphasise);
            break;
        case ReceiptBlock::thanks:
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

    void optionalKv(Canvas &c, Flow &flow, const QString &label, const std::optional<QString> &value)
    {
        if (!isBlank(value))
            kv(c, flow, label, value->trimmed(), false, 8);
    }

    void line(Canvas &c, Flow &flow, const LocalSaleItem &item)
    {
        const QString name = item.productName;
        flow.add([&c, name, this](qreal y) { return c.text(kMargin, y, m_w, c.font(8.5), Qt::black, name); });
        if (r.layout.shows(ReceiptBlock::itemIdentifiers)) {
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
            const qreal rw = std::min(c.width(rf, right) + 1, m_w * 0.5);
            const qreal lh = c.text(kMargin, y + 0.4, m_w - rw - 4, c.font(8), kRollGrey, left);
            const qreal rh = c.text(kMargin + m_w - rw, y, rw, rf, Qt::black, right, Qt::AlignRight);
            return std::max(lh, rh) + 2;
        });
    }

    const ReceiptRequest &r;
    const ReceiptStrings &s;
    QString m_family;
    QImage m_logo;
    ReceiptService::Figures m_figures;
    qreal m_pageW;
    qreal m_w;
};

} // namespace

const ReceiptStrings &ReceiptStrings::forLocale(const QString &languageCode)
{
    static const ReceiptStrings english = englishStrings();
    static const ReceiptStrings french = frenchStrings();
    return languageCode == QLatin1String("fr") ? french : english;
}

ReceiptService::Figures ReceiptService::figures(const ReceiptRequest &r, bool limitRateTo100)
{
    Figures f;
    if (r.subtotal >= 1) {
        f.subtotal = r.subtotal;
    } else {
        for (const LocalSaleItem &item : r.items)
            f.subtotal += item.totalPrice;
    }
    if (r.discountAmount >= 1)
        f.discount = r.discountAmount;
    else
        f.discount = std::clamp<qint64>(f.subtotal - r.grandTotal, 0, std::max<qint64>(f.subtotal, 0));
    double p = r.taxPercent.value_or(0);
    if (!std::isfinite(p))
        p = 0;
    if (limitRateTo100)
        p = std::clamp(p, 0.0, 100.0);
    f.taxRate = p;
    if (p > 0) {
        const double total = double(r.grandTotal);
        f.tax = std::llround(total - total / (1 + p / 100));
    }
    return f;
}

QByteArray ReceiptService::buildReceipt(const ReceiptRequest &request) const
{
    const ReceiptStrings &strings = ReceiptStrings::forLocale(request.languageCode);
    const QString family = documentFamily();
    if (request.layout.paper() == ReceiptPaper::a4)
        return A4Builder(request, strings, family).build();
    return RollBuilder(request, strings, family).build();
}

QCoro::Task<QByteArray> ReceiptService::generateReceipt(ReceiptRequest request)
{
    co_return buildReceipt(request);
}

void ReceiptService::setFontSearchPaths(const QStringList &paths)
{
    FontState &state = fontState();
    QMutexLocker lock(&state.mutex);
    state.searchPaths = paths;
    state.resolved = false;
    state.family.clear();
}

bool ReceiptService::documentFontsAvailable()
{
    return !documentFamily().isEmpty();
}
