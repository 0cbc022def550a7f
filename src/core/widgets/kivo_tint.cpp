/*
 * Paints a rounded fill and outline, then lets QLabel draw the text or icon on top. The setters
 * store the look and ask for a repaint; those that change the room taken, outline and padding,
 * also go through placeContents(), which sets the margins and then the text indent. The size hints
 * add the matching space beside the text, so indent and textRoom() must be changed together.
 */
#include "core/widgets/kivo_tint.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

QColor atOpacity(QColor colour, double opacity)
{
    // Opacity multiplies the alpha the colour already has: 0.5 at an opacity of 0.5 gives 0.25.
    if (opacity < 1)
        colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace

KivoTint::KivoTint(QWidget *parent) : QLabel(parent) {}

KivoTint::KivoTint(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void KivoTint::setFill(const QColor &colour, double opacity)
{
    m_fill = atOpacity(colour, opacity);
    m_cardFill = false;
    update();
}

void KivoTint::setCardFill()
{
    m_cardFill = true;
    update();
}

QColor KivoTint::fill() const
{
    // Looked up at each call rather than stored, so the card colour follows the theme.
    if (m_cardFill)
        return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::surfaceDark : KivoColors::surfaceLight);
    return m_fill;
}

void KivoTint::setOutline(const QColor &colour, double opacity, double width)
{
    m_outline = atOpacity(colour, opacity);
    m_outlineWidth = width;
    placeContents();
    update();
}

void KivoTint::setRadius(double radius)
{
    m_radius = radius;
    update();
}

void KivoTint::setTextColour(const QColor &colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    setPalette(pal);
}

void KivoTint::setPadding(int horizontal, int vertical)
{
    m_padding = QMargins(horizontal, vertical, horizontal, vertical);
    placeContents();
}

void KivoTint::placeContents()
{
    // A fractional outline takes whole pixels: 1.5 counts as 2, so a padding of 8 becomes a margin
    // of 10.
    const int edge = int(std::ceil(m_outlineWidth));
    const QMargins room = m_padding + QMargins(edge, edge, edge, edge);
    setContentsMargins(room);
    m_boxed = !room.isNull();
    placeText();
}

// Half an "x" when there are margins, 3 for an "x" 7 wide; -1 gives the indent back to QLabel.
void KivoTint::placeText()
{
    // Its text sits where a label with the same padding in a style sheet put it.
    setIndent(m_boxed ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : -1);
}

int KivoTint::textRoom() const
{
    if (!m_boxed || !(alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        return 0;
    const int x = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    // The half that placeText() did not use, so both add up to a full "x" even when odd: 7 - 3 =
    // 4.
    return x - x / 2;
}

void KivoTint::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The indent is measured in the font, so a new font needs a new one.
    if (event->type() == QEvent::FontChange && m_boxed)
        placeText();
}

QSize KivoTint::sizeHint() const
{
    // QLabel sizes itself by its text and would ignore the layout.
    if (layout())
        return QWidget::sizeHint();
    return QLabel::sizeHint() + QSize(textRoom(), 0);
}

QSize KivoTint::minimumSizeHint() const
{
    if (layout())
        return QWidget::minimumSizeHint();
    return QLabel::minimumSizeHint() + QSize(textRoom(), 0);
}

void KivoTint::paintEvent(QPaintEvent *event)
{
    const QColor shown = fill();
    if (shown.alpha() > 0 || (m_outlineWidth > 0 && m_outline.alpha() > 0)) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Capped at half the shorter side, so a large radius on a 40 by 20 box gives a pill with
        // radius 10.
        const double r = std::min(m_radius, std::min(box.width(), box.height()) / 2);
        QPainterPath shape;
        shape.addRoundedRect(box, r, r);
        p.fillPath(shape, shown);
        if (m_outlineWidth > 0 && m_outline.alpha() > 0) {
            const double half = m_outlineWidth / 2;
            p.setPen(QPen(m_outline, m_outlineWidth));
            p.setBrush(Qt::NoBrush);
            // Inset by half its width with the radius reduced to match, so its outer edge follows
            // the fill.
            p.drawRoundedRect(box.adjusted(half, half, -half, -half), std::max(0.0, r - half), std::max(0.0, r - half));
        }
    }
    // Runs after the block above has ended its painter, as a widget takes one active painter at a
    // time.
    QLabel::paintEvent(event);
}
