/*
 * Shows the end of a finished sale: an animated check, the total with its chips, a confetti burst,
 * and buttons leading to the next sale, the receipt, the dashboard or a follow-up record. The
 * constructor builds the widgets without text, then fills in the text, then watches the stored
 * sale, whose sync status drives one of the chips. A language change can therefore refill the
 * labels without rebuilding anything. Receipt sharing runs as a coroutine that can outlast the
 * screen, so it works on copies and checks a shared alive flag after each wait.
 */
#include "features/sales/presentation/screens/sale_completed_screen.h"

#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_glyphs.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/pos/services/pdf_share.h"
#include "features/sales/presentation/sales_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

using Painter = std::function<void(QPainter &, const QRectF &, const QColor &)>;

QPen strokePen(const QColor &c, double w = 1.8)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void bagGlyph(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(strokePen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    const QRectF body(b.left() + b.width() * 0.15, b.top() + b.height() * 0.35, b.width() * 0.7, b.height() * 0.55);
    p.drawRoundedRect(body, 1.5, 1.5);
    // Qt counts arc angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the
    // ellipse. Its box spans 0.1 to 0.6 of the height, which puts the centre at 0.35, exactly the
    // top edge of the body, so the handle ends on the bag.
    p.drawArc(QRectF(b.center().x() - b.width() * 0.18, b.top() + b.height() * 0.1, b.width() * 0.36, b.height() * 0.5),
              0, 180 * 16);
}

void receiptGlyph(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const double l = b.left() + b.width() * 0.2, r = b.right() - b.width() * 0.2;
    const double t = b.top() + b.height() * 0.1, bo = b.bottom() - b.height() * 0.1;
    path.moveTo(l, bo);
    path.lineTo(l, t);
    path.lineTo(r, t);
    path.lineTo(r, bo);
    const int teeth = 3;
    // Each tooth takes two steps, one up and one down. In a box 32 wide the sides are 19.2 apart,
    // so a step is 19.2 / 6 = 3.2.
    const double step = (r - l) / (teeth * 2);
    // Runs from right to left along the bottom, even steps up and odd steps back down. The sixth
    // point falls on the left side at the bottom, where the path began, so the outline closes by
    // itself.
    for (int i = 0; i < teeth * 2; ++i)
        path.lineTo(r - step * (i + 1), (i % 2 == 0) ? bo - step : bo);
    p.drawPath(path);
    for (double y : {0.32, 0.5, 0.66})
        p.drawLine(QPointF(l + step, b.top() + b.height() * y), QPointF(r - step, b.top() + b.height() * y));
}

void dashboardGlyph(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    const double g = b.width() * 0.08;
    const double x0 = b.left() + b.width() * 0.15, y0 = b.top() + b.height() * 0.15;
    // Two columns and one gap fill 70 % of the width. For a width of 32 the gap is 2.56 and a
    // column (22.4 - 2.56) / 2 = 9.92.
    const double s = (b.width() * 0.7 - g) / 2;
    // The left column stacks 1.3 and 0.7 of a column width, the right one 0.7 and 1.3. Both add up
    // to two widths plus the gap, so the columns end level; change one factor and its partner has
    // to change too.
    p.drawRoundedRect(QRectF(x0, y0, s, s * 1.3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(x0 + s + g, y0, s, s * 0.7), 1.5, 1.5);
    p.drawRoundedRect(QRectF(x0, y0 + s * 1.3 + g, s, s * 0.7), 1.5, 1.5);
    p.drawRoundedRect(QRectF(x0 + s + g, y0 + s * 0.7 + g, s, s * 1.3), 1.5, 1.5);
}

void moneyOffGlyph(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    QFont f = AppTextStyles::label().font();
    // The size is cut to whole pixels: a box 32 high gives 25.6, so 25.
    f.setPixelSize(int(b.height() * 0.8));
    f.setBold(true);
    p.setFont(f);
    p.drawText(b, Qt::AlignCenter, QStringLiteral("$"));
    p.drawLine(QPointF(b.left() + b.width() * 0.15, b.top() + b.height() * 0.15),
               QPointF(b.right() - b.width() * 0.15, b.bottom() - b.height() * 0.15));
}

void walletGlyph(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(strokePen(c));
    p.setBrush(Qt::NoBrush);
    const QRectF body(b.left() + b.width() * 0.1, b.top() + b.height() * 0.25, b.width() * 0.8, b.height() * 0.6);
    p.drawRoundedRect(body, 2.5, 2.5);
    // The clasp ends flush with the right edge of the body and is centred on it, as its offset of
    // 0.16 is half its height of 0.32.
    p.drawRoundedRect(QRectF(body.right() - body.width() * 0.35, body.center().y() - body.height() * 0.16,
                             body.width() * 0.35, body.height() * 0.32),
                      1.5, 1.5);
}

// Draws a glyph once into a transparent 40 by 40 pixmap with a margin of 4, so strokes on the edge
// of the 32 by 32 box are not cut off. The colour is baked in; a different colour needs a new
// icon.
QIcon paintedIcon(const Painter &glyph, const QColor &color)
{
    QPixmap pm(QSize(40, 40));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    glyph(p, QRectF(4, 4, 32, 32), color);
    // Painting has to finish before the pixmap is handed on to the icon.
    p.end();
    return QIcon(pm);
}

} // namespace

// ---- small widgets --------------------------------------------------------------------------

// A read-only chip: an icon and a caption-sized label in one colour, on that colour at 10 %.
class SaleInfoChip : public QWidget {
public:
    explicit SaleInfoChip(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // Replaces the whole content at once. The chips are positioned by SaleChipWrap and not by a
    // layout, so a caller that changes the text must also have the wrap laid out again. An empty
    // glyph is allowed; its space stays reserved.
    void set(Painter glyph, const QString &text, const QColor &color, int iconSize = 16)
    {
        m_glyph = std::move(glyph);
        m_text = text;
        m_color = color;
        m_iconSize = iconSize;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppTextStyles::caption().font());
        const QRect r = fm.boundingRect(QRect(0, 0, 2000, 1000), 0, m_text);
        // The width is 10 on either side, the icon, a gap of 4, the text and 2 spare pixels
        // against rounding. A text 60 wide with an icon of 16 gives 20 + 16 + 4 + 60 + 2 = 102.
        // The height leaves 6 above and 6 below. heightForWidth and paintEvent use the same
        // distances, so the three must change together.
        return {20 + m_iconSize + 4 + r.width() + 2, std::max(m_iconSize, r.height()) + 12};
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures the text wrapped into what the margins and the icon leave over: a chip 120 wide has
    // 80 for text. The floor of 40 keeps the measuring box usable when the chip is very narrow.
    int heightForWidth(int w) const override
    {
        const QFontMetrics fm(AppTextStyles::caption().font());
        const QRect r =
            fm.boundingRect(QRect(0, 0, std::max(40, w - 20 - m_iconSize - 4), 1000), Qt::TextWordWrap, m_text);
        return std::max(m_iconSize, r.height()) + 12;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // Dividing by 2.0 keeps the half pixel, so the icon stays truly centred when the height
        // difference is odd.
        const QRectF icon(10, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
        if (m_glyph)
            m_glyph(p, icon, m_color);
        p.setPen(m_color);
        p.setFont(AppTextStyles::caption().font());
        p.drawText(QRectF(icon.right() + 4, 6, width() - icon.right() - 4 - 10, height() - 12),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_text);
    }

private:
    Painter m_glyph;
    QString m_text;
    QColor m_color = QColor::fromRgba(KivoColors::secondaryText);
    int m_iconSize = 16;
};

// Chips side by side, centred, wrapping onto more rows when the width runs out.
class SaleChipWrap : public QWidget {
public:
    explicit SaleChipWrap(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Chips appear in the order they are added. They must already be children of this widget,
    // because place sets their geometry in its coordinates; the list itself does not own them.
    void add(SaleInfoChip *chip) { m_chips.append(chip); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    QSize sizeHint() const override { return {320, heightForWidth(std::max(width(), 320))}; }
    // A resize event comes only when the size really changes, but a new text or a hidden chip can
    // need new positions at the same size. So the chips are placed right away, besides telling the
    // parent layout that the height may differ.
    void relayout()
    {
        updateGeometry();
        place(width(), true);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Lays the visible chips out in rows of at most `w`; returns the height used.
    int place(int w, bool apply) const
    {
        const int gap = 8;
        // Starts with one empty row so that last() is valid from the first chip on.
        QList<QList<std::pair<SaleInfoChip *, QSize>>> rows(1);
        int used = 0;
        for (SaleInfoChip *chip : m_chips) {
            // isHidden is true only for a chip that was hidden itself. isVisible would also be
            // false before the screen is shown, and the first layout would then find no chips.
            if (chip->isHidden())
                continue;
            // A chip wider than the whole row is cut to the row width and grows taller through its
            // wrapped text instead of sticking out.
            const int cw = std::min(chip->sizeHint().width(), w);
            const QSize size(cw, chip->heightForWidth(cw));
            // With w = 320, chips of 102 and 150 share a row, as 102 + 8 + 150 = 260. Chips of 102
            // and 230 would need 340, so the second starts a new row. A row's first chip is
            // accepted without this test, so no row is left empty by a break.
            if (!rows.last().isEmpty() && used + gap + cw > w) {
                rows.append(QList<std::pair<SaleInfoChip *, QSize>>());
                used = 0;
            }
            used += (rows.last().isEmpty() ? 0 : gap) + cw;
            rows.last().append({chip, size});
        }
        int y = 0;
        for (const auto &row : rows) {
            // The row is empty only when there is no visible chip at all.
            if (row.isEmpty())
                continue;
            int rowWidth = 0, rowHeight = 0;
            for (const auto &[chip, size] : row) {
                rowWidth += size.width() + (rowWidth ? gap : 0);
                rowHeight = std::max(rowHeight, size.height());
            }
            // Centres the row: 260 used of 320 leaves x = 30 for the first chip and 30 + 102 + 8 =
            // 140 for the second.
            int x = (w - rowWidth) / 2;
            for (const auto &[chip, size] : row) {
                if (apply)
                    chip->setGeometry(x, y + (rowHeight - size.height()) / 2, size.width(), size.height());
                x += size.width() + gap;
            }
            y += rowHeight + gap;
        }
        // Takes off the gap added after the last row. Without visible chips this would be -8,
        // hence the floor of 0.
        return std::max(0, y - gap);
    }

    QList<SaleInfoChip *> m_chips;
};

// The green check in its pale circle; grows in with an elastic curve while fading in.
class SaleCheckMark : public QWidget {
public:
    explicit SaleCheckMark(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(100, 100);
        m_anim.setStartValue(0.0);
        m_anim.setEndValue(1.0);
        m_anim.setDuration(700);
        // The elastic curve shoots past 1 before it settles, so m_scale is for a while larger than
        // its end value.
        m_anim.setEasingCurve(QEasingCurve::OutElastic);
        connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_scale = v.toDouble();
            update();
        });
    }
    void start() { m_anim.start(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Opacity has to stay between 0 and 1, while the elastic scale goes beyond 1.
        p.setOpacity(std::clamp(m_scale, 0.0, 1.0));
        // Moving the origin to the centre before scaling makes the mark grow from its middle; the
        // shapes below are given relative to that point.
        p.translate(50, 50);
        p.scale(m_scale, m_scale);
        QColor pale = QColor::fromRgba(KivoColors::success);
        pale.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(pale);
        p.drawEllipse(QPointF(0, 0), 50, 50);
        p.setPen(QPen(QColor::fromRgba(KivoColors::success), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // A check of size 56.
        p.drawPolyline(QPolygonF({QPointF(-19, 1), QPointF(-6, 14), QPointF(20, -13)}));
    }

private:
    QVariantAnimation m_anim;
    // Starts at full size, so the mark is complete even if it is painted without the animation
    // having run.
    double m_scale = 1.0;
};

// The confetti burst from the top centre: 25 pieces per emission for three seconds.
class SaleConfetti : public QWidget {
public:
    explicit SaleConfetti(QWidget *parent) : QWidget(parent)
    {
        // The confetti lies on top of the whole page. Without this attribute it would swallow the
        // clicks meant for the buttons below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        m_tick.setInterval(16);
        connect(&m_tick, &QTimer::timeout, this, [this] { step(); });
    }
    void play()
    {
        m_elapsed = 0;
        m_tick.start();
    }
    bool playing() const { return m_tick.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const Piece &c : m_pieces) {
            // Saving and restoring the painter keeps one piece's shift and rotation from adding to
            // the next one's.
            p.save();
            p.translate(c.x, c.y);
            p.rotate(c.angle);
            p.setBrush(c.color);
            p.drawRect(QRectF(-c.w / 2, -c.h / 2, c.w, c.h));
            p.restore();
        }
    }

private:
    struct Piece {
        double x, y, vx, vy, w, h, angle, spin;
        QColor color;
    };
    // Adds 25 pieces at the middle of the top edge, flying in random directions at a speed from 5
    // up to 20 pixels per step. Those sent upwards leave the widget first and fall back into view
    // later.
    void emitBurst()
    {
        static const QColor colors[] = {QColor::fromRgba(KivoColors::accent), QColor::fromRgba(KivoColors::success),
                                        QColor::fromRgba(KivoColors::warning), QColor::fromRgba(KivoColors::violet),
                                        QColor::fromRgba(KivoColors::information)};
        auto *rng = QRandomGenerator::global();
        for (int i = 0; i < 25; ++i) {
            const double angle = rng->bounded(2.0 * M_PI);
            const double force = 5 + rng->bounded(15.0);
            // One random number sets both sides, so a piece stays twice as wide as high: 0.5 gives
            // 25 by 12.5.
            const double size = rng->bounded(1.0);
            m_pieces.append({width() / 2.0, 0, std::cos(angle) * force, std::sin(angle) * force, 20 + size * 10,
                             10 + size * 5, rng->bounded(360.0), rng->bounded(12.0) - 6, colors[rng->bounded(5)]});
        }
    }
    void step()
    {
        // Time is counted in ticks of 16, not read from a clock, so late timer events stretch the
        // show. The burst times are compared for equality and must be multiples of 16, as 320 and
        // 640 are; another value would never match.
        m_elapsed += 16;
        // Three blasts at the start; the pieces then fall out of sight within the three seconds.
        if (m_elapsed == 16 || m_elapsed == 320 || m_elapsed == 640)
            emitBurst();
        for (Piece &c : m_pieces) {
            c.vx *= 0.95; // drag 0.05
            // Drag and gravity balance at a speed of 12, since 12 * 0.95 + 0.6 = 12. A piece
            // thrown up at -10 has -8.9 after one step, then slows, turns and falls towards that
            // limit.
            c.vy = c.vy * 0.95 + 0.6;
            c.x += c.vx;
            c.y += c.vy;
            c.angle += c.spin;
        }
        // Only pieces below the bottom edge are dropped, as those above the top still come back.
        // The extra 40 is more than half the diagonal of the largest piece, so nothing vanishes
        // while still in sight.
        m_pieces.erase(
            std::remove_if(m_pieces.begin(), m_pieces.end(), [this](const Piece &c) { return c.y > height() + 40; }),
            m_pieces.end());
        // The limit of 700 lies after the last burst at 640. Without it, an empty list between
        // bursts would stop the timer too early.
        if (m_elapsed > 700 && m_pieces.isEmpty())
            m_tick.stop();
        // A hard end for pieces still on their way, first reached at the tick of 3008.
        if (m_elapsed > 3000) {
            m_pieces.clear();
            m_tick.stop();
        }
        // Also needed after the timer has stopped, so that the last pieces are wiped from the
        // screen.
        update();
    }

    QTimer m_tick;
    int m_elapsed = 0;
    QList<Piece> m_pieces;
};

// ---- screen ---------------------------------------------------------------------------------

SaleCompletedScreen::SaleCompletedScreen(Dependencies deps, Inputs inputs, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps)), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("saleCompletedScreen"));
    // The widgets must exist before the text is filled in, the sync chip is set or the entrance
    // starts.
    buildUi();
    retranslate();
    // Without a receipt service or a sale id nothing is watched, and the sync chip keeps its
    // initial state.
    if (m_deps.receipts && !m_inputs.saleId.isEmpty()) {
        m_watch = m_deps.receipts->watchSale(m_inputs.saleId, this);
        // No stored row hides the chip. Only the status "synced" counts as synced; any other text
        // is shown as saved offline.
        auto apply = [this](const std::optional<LocalSale> &row) {
            if (!row)
                m_chip = SyncChip::none;
            else
                m_chip = row->syncStatus == QLatin1String("synced") ? SyncChip::synced : SyncChip::offline;
            applyChip();
        };
        m_watch.onChange(this, apply);
        // A row that is already known is shown at once instead of waiting for its next change.
        if (m_watch.hasValue())
            apply(m_watch.value());
    }
    applyChip();
    KivoHaptics::heavyImpact();
    startEntrance();
}

// A sharing coroutine still in flight holds its own reference to this flag, so it can read it
// after the screen is gone and then leaves the members alone.
SaleCompletedScreen::~SaleCompletedScreen()
{
    *m_alive = false;
}

// Creates the widgets in the order in which they stand on the page; startEntrance later relies on
// that order for its delays. Labels stay empty here. The dashboard and credit buttons are made
// only when the role or permission allows, so later code checks those two for null.
void SaleCompletedScreen::buildUi()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("saleCompletedScroll"));
    // Lets the content grow to the height of the viewport, which gives the stretches below room to
    // work; on a short window the page scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBody(scroll);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("saleCompletedContent"));
    scroll->setWidget(m_content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches this property on for its widget, so it has to be switched
    // off after that call.
    m_content->setAutoFillBackground(false);

    auto *col = new QVBoxLayout(m_content);
    col->setSpacing(0);
    // Spare height is shared 2 to 3 with the stretch below the card, so the content sits a little
    // above the middle: 500 spare pixels become 200 above and 300 below.
    col->addStretch(2);
    auto *check = new SaleCheckMark(m_content);
    check->setObjectName(QStringLiteral("checkMark"));
    col->addWidget(check, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("saleCompletedTitle"));
    m_title->setFont(AppTextStyles::heading2().font());
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    col->addWidget(m_title);
    col->addSpacing(6);
    m_time = new QLabel(m_content);
    m_time->setObjectName(QStringLiteral("saleTime"));
    m_time->setFont(AppTextStyles::bodyMedium().font());
    m_time->setAlignment(Qt::AlignHCenter);
    col->addWidget(m_time);
    col->addSpacing(24);

    auto *card = new QFrame(m_content);
    m_card = card;
    card->setObjectName(QStringLiteral("totalCard"));
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(20, 20, 20, 20);
    cardCol->setSpacing(6);
    m_caption = new QLabel(card);
    m_caption->setObjectName(QStringLiteral("totalCaption"));
    m_caption->setFont(AppTextStyles::label().font());
    m_caption->setAlignment(Qt::AlignHCenter);
    cardCol->addWidget(m_caption);
    m_total = new QLabel(card);
    m_total->setObjectName(QStringLiteral("grandTotal"));
    m_total->setFont(AppTextStyles::currency(36).font());
    m_total->setAlignment(Qt::AlignHCenter);
    cardCol->addWidget(m_total);
    cardCol->addSpacing(6);
    m_chips = new SaleChipWrap(card);
    m_itemsChip = new SaleInfoChip(m_chips);
    m_itemsChip->setObjectName(QStringLiteral("itemsChip"));
    m_syncChip = new SaleInfoChip(m_chips);
    m_syncChip->setObjectName(QStringLiteral("syncChip"));
    m_chips->add(m_itemsChip);
    m_chips->add(m_syncChip);
    cardCol->addWidget(m_chips);
    col->addWidget(card);
    col->addStretch(3);
    col->addSpacing(24);

    // Creates a button without a label and appends it to the column, so the order of the calls is
    // the order on the page. retranslate supplies the label.
    auto button = [this, col](const QString &name, std::function<void()> action) {
        auto *b = new KivoButton(QString(), std::move(action), m_content);
        b->setObjectName(name);
        col->addWidget(b);
        return b;
    };
    m_newSale = button(QStringLiteral("newSale"), [this] { newSale(); });
    m_newSale->setColor(QColor::fromRgba(KivoColors::accent));
    // The counter's next step: Return on this screen starts the next sale.
    setInitialFocus(m_newSale);
    col->addSpacing(12);
    m_share = button(QStringLiteral("shareReceipt"), [this] {
        if (!m_sharing)
            guardedShare();
    });
    m_share->setOutlined(true);
    m_share->setColor(QColor::fromRgba(KivoColors::accent));
    m_share->setIcon(paintedIcon(receiptGlyph, QColor::fromRgba(KivoColors::accent)));
    col->addSpacing(12);
    // Any role other than salesperson gets this button.
    if (m_deps.session->userRole() != QLatin1String("salesperson")) {
        m_dashboard = button(QStringLiteral("backToDashboard"), [this] { backToDashboard(); });
        m_dashboard->setColor(QColor::fromRgba(KivoColors::navy));
        m_dashboard->setIcon(paintedIcon(dashboardGlyph, Qt::white));
        col->addSpacing(12);
    }
    m_changeIou = button(QStringLiteral("issueChangeIou"), [this] { issueChangeIou(); });
    m_changeIou->setOutlined(true);
    m_changeIou->setColor(QColor::fromRgba(KivoColors::accent));
    m_changeIou->setIcon(paintedIcon(moneyOffGlyph, QColor::fromRgba(KivoColors::accent)));
    // Without a current store nothing gated is offered.
    if (m_deps.session->hasPermission(StorePermission::canRecordCredit)) {
        col->addSpacing(12);
        m_credit = button(QStringLiteral("recordCredit"), [this] { recordCredit(); });
        m_credit->setOutlined(true);
        m_credit->setColor(QColor::fromRgba(KivoColors::warning));
        m_credit->setIcon(paintedIcon(walletGlyph, QColor::fromRgba(KivoColors::warning)));
    }
    col->addSpacing(24);

    // A child of the page and not of the scrolled content, so it covers everything, does not
    // scroll along and is not picked up by startEntrance. It is in no layout, so resizeEvent has
    // to keep its size in step.
    m_confetti = new SaleConfetti(this);
    m_confetti->setObjectName(QStringLiteral("confetti"));
    m_confetti->setGeometry(rect());
    m_confetti->raise();

    AppStyle::mark(scroll, AppStyle::Look::page);
    AppStyle::mark(m_content, AppStyle::Look::page);
    AppStyle::mark(card, AppStyle::Look::successPanel);
    AppStyle::mark(m_time, AppStyle::Look::caption);
    AppStyle::mark(m_caption, AppStyle::Look::caption);
    check->start();
}

// The screen is passed to the inner coroutine as a parameter, which is copied into the coroutine's
// own frame. A captured pointer would disappear with the temporary lambda at the first suspension.
void SaleCompletedScreen::guardedShare()
{
    // Started without waiting; shareReceipt reports its own failures.
    [](QPointer<SaleCompletedScreen> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto task = self->shareReceipt();
        co_await std::move(task);
    }(this);
}

void SaleCompletedScreen::startEntrance()
{
    m_confetti->play();
    // Every element fades in; the title, the card, "New Sale" and "Back to dashboard" also
    // rise into place from a little below (the card from a little further).
    const QHash<const QWidget *, double> rises{{m_title, 0.06}, {m_card, 0.08}, {m_newSale, 0.06}, {m_dashboard, 0.06}};
    // Counts only the widgets that are animated, so the skipped check mark leaves no gap: title at
    // 0 ms, time at 40, card at 80, "New Sale" at 120.
    int i = 0;
    // Direct children only: the labels and chips inside the card move with it and must not be
    // animated a second time.
    for (QWidget *w : m_content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The check mark has its own animation, started in buildUi.
        if (dynamic_cast<SaleCheckMark *>(w))
            continue;
        // Widgets not in the table get a rise of 0 and just fade. A missing dashboard button only
        // leaves a null key there, which is never looked up.
        playKivoEntrance(w, {.durationMs = 280, .delayMs = 40 * i++, .riseFraction = rises.value(w, 0.0)});
    }
}

QString SaleCompletedScreen::languageCode() const
{
    return l10nOf(this).localeName();
}

// Can run again at any time after buildUi and does nothing before it, which the test on m_title
// ensures.
void SaleCompletedScreen::retranslate()
{
    if (!m_title)
        return;
    const SalesStrings s(l10nOf(this));
    m_title->setText(s.saleCompleted());
    // The pattern fixes a 24-hour time, so five past two in the afternoon reads 14:05; the locale
    // decides only how the digits are written.
    m_time->setText(QLocale(languageCode()).toString(m_inputs.timestamp.time(), QStringLiteral("HH:mm")));
    m_caption->setText(s.grandTotal());
    const KivoCurrency cur = m_deps.session->currency();
    m_total->setText(cur.format(m_inputs.totalAmount));
    m_itemsChip->set(bagGlyph, s.items(int(m_inputs.itemCount)), QColor::fromRgba(KivoColors::secondaryText));
    m_newSale->setLabel(s.newSale());
    m_share->setLabel(s.shareReceipt());
    if (m_dashboard)
        m_dashboard->setLabel(s.backToDashboard());
    m_changeIou->setLabel(s.issueChangeIou());
    if (m_credit)
        m_credit->setLabel(s.recordCredit());
    // Renews the text of the sync chip in the current language and lays out both chips, as the
    // items chip may have changed its width too.
    applyChip();
}

// Turns the state in m_chip into glyph, text and colour. It is called both when the stored sale
// changes and when the language does.
void SaleCompletedScreen::applyChip()
{
    if (!m_syncChip)
        return;
    const SalesStrings s(l10nOf(this));
    switch (m_chip) {
    case SyncChip::none:
        m_syncChip->set({}, QString(), QColor::fromRgba(KivoColors::secondaryText));
        // A hidden chip is left out by place, so the items chip is centred alone.
        m_syncChip->hide();
        break;
    case SyncChip::synced:
        m_syncChip->set(KivoGlyphs::cloudDone, s.synced(), QColor::fromRgba(KivoColors::success));
        m_syncChip->show();
        break;
    case SyncChip::offline:
        m_syncChip->set(KivoGlyphs::cloudOff, s.savedOffline(), QColor::fromRgba(KivoColors::warning));
        m_syncChip->show();
        break;
    }
    // Has to come after hide or show, since the layout looks at which chips are hidden.
    relayoutChips();
}

void SaleCompletedScreen::relayoutChips()
{
    if (m_chips)
        m_chips->relayout();
}

void SaleCompletedScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    // The null tests here and below cover a resize that arrives before buildUi has run.
    if (m_confetti)
        m_confetti->setGeometry(rect());
    const KivoContentPadding pad = centeredContentPadding(width(), 0, 560, 24);
    if (m_content)
        m_content->layout()->setContentsMargins(QMargins(qRound(pad.left), 24, qRound(pad.right), 24));
}

// ---- navigation -----------------------------------------------------------------------------

void SaleCompletedScreen::newSale()
{
    if (!m_deps.navigator || m_leaving)
        return;
    // One way out: a second press while the screen leaves does nothing more.
    m_leaving = true;
    // Going back returns to where the sale came from; without a way back, the role decides which
    // sale screen to open.
    if (m_deps.navigator->canGoBack(this))
        m_deps.navigator->back(this);
    else
        m_deps.navigator->goTo(this, saleScreen());
}

Place SaleCompletedScreen::saleScreen() const
{
    // The owner's sale screen sits in the owner's frame; everyone else sells from the
    // salesperson's home.
    const std::optional<QString> &role = m_deps.session->role();
    // An admin is treated like the owner. Without a role the result is the salesperson's home.
    const bool owner = role && (*role == QLatin1String("owner") || *role == QLatin1String("admin"));
    return owner ? Place::pos : Place::salespersonHome;
}

void SaleCompletedScreen::backToDashboard()
{
    if (m_deps.navigator)
        m_deps.navigator->goTo(this, Place::dashboard);
}

void SaleCompletedScreen::issueChangeIou()
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, IssueChangeIouRoute{0, m_inputs.saleId, std::nullopt});
}

// Hands over the full sale total and the sale id.
void SaleCompletedScreen::recordCredit()
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, RecordCreditRoute{m_inputs.totalAmount, m_inputs.saleId, {}, {}});
}

// ---- receipt --------------------------------------------------------------------------------

QCoro::Task<> SaleCompletedScreen::shareReceipt()
{
    // The flag is set before the first wait, so a second call during a running share ends here.
    if (m_sharing)
        co_return;
    // From here on, what is needed after a wait is copied into locals, because the screen and its
    // members may be gone by then.
    QPointer<SaleCompletedScreen> self = this;
    const std::shared_ptr<bool> alive = m_alive;
    const SalesStrings s(l10nOf(this));
    const QString receiptFailedText = s.receiptFailed();
    const QString language = languageCode();
    const Dependencies deps = m_deps;
    const Inputs in = m_inputs;
    m_sharing = true;
    m_share->setLoading(true);

    // Stays false on each path that throws, so a missing store, a missing service and a failed
    // build all end in the same message.
    bool ok = false;
    try {
        const std::optional<StoreModel> store = deps.session->store();
        if (!store)
            throw std::runtime_error("no current store");
        if (!deps.receipts)
            throw std::runtime_error("no receipt service");
        const SaleReceiptService::Sale sale{in.saleId,         in.totalAmount, in.subtotal,
                                            in.discountAmount, in.timestamp,   in.customerName};
        // The service is held by `deps` while the receipt is built, also when the screen goes.
        auto receiptTask = deps.receipts->buildReceipt(sale, *store, language);
        // The receipt lives in the coroutine frame, so the references to its number and data stay
        // valid through the second wait.
        const SaleReceiptService::Receipt receipt = co_await std::move(receiptTask);
        const QString &number = receipt.number;
        const QByteArray &pdf = receipt.pdf;
        // If the screen closed while the receipt was being built, nothing is shared and no message
        // appears.
        if (!*alive)
            co_return;
        const QString subject = s.receiptSubject(store->name, number);
        // The receipt number goes into the file name: number 12 gives kivo_receipt_12.pdf.
        auto shareTask = shareOrPrintPdf(self, pdf, QStringLiteral("kivo_receipt_") + number + QStringLiteral(".pdf"),
                                         subject, deps.output);
        co_await std::move(shareTask);
        // Checked again because the screen can also close while the sharing is under way.
        if (*alive) {
            self->m_lastReceiptNumber = number;
            emit self->receiptShared(number);
        }
        // Means only that nothing threw; the outcome of the share itself is not examined.
        ok = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SaleCompleted] receipt failed:" << e.what();
    }
    if (!*alive)
        co_return;
    if (!ok) {
        kivoShowSnackBar(self, receiptFailedText, QColor::fromRgba(KivoColors::failure));
        emit self->receiptFailed();
    }
    // Reached after success and failure alike, so the button works again and the user can retry.
    self->m_sharing = false;
    self->m_share->setLoading(false);
}
