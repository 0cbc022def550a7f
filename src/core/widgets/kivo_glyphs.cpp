/*
 * Draws each glyph from the Material icon font when KivoIcons::drawMaterial() can, and otherwise
 * as strokes through Canvas. The fallback coordinates are all in a 24 x 24 box with y growing
 * downwards, so one set of numbers serves every size. The cloud glyphs share one outline and add
 * their own mark to it.
 */
#include "core/widgets/kivo_glyphs.h"

#include "core/widgets/kivo_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Paints in a 24-unit design box mapped onto `box`.
struct Canvas {
    QPainter &p;
    // Saves the painter's state, which the destructor restores, so a glyph leaves the caller's pen
    // and transform as they were.
    Canvas(QPainter &painter, const QRectF &box, const QColor &color, double strokeUnits) : p(painter)
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(box.topLeft());
        // Scaling after the move keeps the box's corner as the origin. The pen scales too: in a
        // 48-pixel box a stroke of 2.6 units is 5.2 pixels wide.
        p.scale(box.width() / 24.0, box.height() / 24.0);
        QPen pen(color, strokeUnits, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    ~Canvas() { p.restore(); }
};

// Starts at the bottom left and runs clockwise over the bumps to (18, 19); closing the path draws
// the flat base back to (7, 19).
QPainterPath cloudPath()
{
    QPainterPath path;
    path.moveTo(7, 19);
    path.cubicTo(4.2, 19, 2, 16.8, 2, 14.2);
    path.cubicTo(2, 11.8, 3.8, 9.8, 6.1, 9.5);
    path.cubicTo(7, 6.8, 9.4, 5, 12.2, 5);
    path.cubicTo(15.6, 5, 18.3, 7.6, 18.6, 10.9);
    path.cubicTo(20.6, 11.2, 22, 12.9, 22, 15);
    path.cubicTo(22, 17.2, 20.2, 19, 18, 19);
    path.closeSubpath();
    return path;
}
} // namespace

namespace KivoGlyphs {
// The Canvas is only created once the font has failed, since drawMaterial() needs the painter in
// the caller's own coordinates. The other glyphs follow the same order.
void backArrow(QPainter &p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(p, box, QStringLiteral("arrow_back"), color))
        return;
    Canvas c(p, box, color, 2.6);
    c.p.drawLine(QPointF(19.5, 12), QPointF(5, 12));
    QPainterPath head;
    head.moveTo(11.5, 5.5);
    head.lineTo(5, 12);
    head.lineTo(11.5, 18.5);
    c.p.drawPath(head);
}

// The fallback is a key shape with its point at the left, (2, 12), rounded corners at the right
// and a cross inside.
void backspace(QPainter &p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(p, box, QStringLiteral("backspace"), color))
        return;
    Canvas c(p, box, color, 1.7);
    QPainterPath body;
    body.moveTo(8, 5);
    body.lineTo(20, 5);
    body.quadTo(22, 5, 22, 7);
    body.lineTo(22, 17);
    body.quadTo(22, 19, 20, 19);
    body.lineTo(8, 19);
    body.lineTo(2, 12);
    body.closeSubpath();
    c.p.drawPath(body);
    c.p.drawLine(QPointF(11, 9), QPointF(17, 15));
    c.p.drawLine(QPointF(17, 9), QPointF(11, 15));
}

void cloudDone(QPainter &p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(p, box, QStringLiteral("cloud_done"), color))
        return;
    Canvas c(p, box, color, 1.8);
    c.p.drawPath(cloudPath());
    // The tick stays well inside the outline so that the strokes do not merge at small sizes.
    QPainterPath tick;
    tick.moveTo(8.8, 12.6);
    tick.lineTo(11, 14.8);
    tick.lineTo(15.4, 10.4);
    c.p.drawPath(tick);
}

void cloudUpload(QPainter &p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(p, box, QStringLiteral("cloud_upload"), color))
        return;
    Canvas c(p, box, color, 1.8);
    c.p.drawPath(cloudPath());
    c.p.drawLine(QPointF(12, 16), QPointF(12, 10));
    QPainterPath head;
    head.moveTo(9.5, 12.3);
    head.lineTo(12, 9.8);
    head.lineTo(14.5, 12.3);
    c.p.drawPath(head);
}

void cloudOff(QPainter &p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(p, box, QStringLiteral("cloud_off"), color))
        return;
    Canvas c(p, box, color, 1.8);
    c.p.drawPath(cloudPath());
    // The slash runs past the cloud at both ends, so it reads as crossed out.
    c.p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

void cloudOutline(QPainter &p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(p, box, QStringLiteral("cloud_queue"), color))
        return;
    Canvas c(p, box, color, 1.8);
    c.p.drawPath(cloudPath());
}
} // namespace KivoGlyphs
