/*
 * Draws line glyphs, round icon buttons and rounded panels directly with QPainter. A button picks
 * its ink and background from its enabled and hover state, paints the background, then hands its
 * painter function an inset rectangle and the ink. The glyph functions work from that rectangle
 * and match the painter type the button stores, so they can be passed to it as they are. They set
 * the pen they need and leave it changed on the painter, so code that draws after them must set
 * its own.
 */
#include "features/sales/presentation/pos_widgets.h"

#include "core/theme/app_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace PosGlyphs {

// The basket is one open path: handle at the top left, down to 68% of the height, along the
// bottom, then back up to 25%. The brush is cleared first because Qt would otherwise fill the open
// path as if it were closed.
void cart(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(b.left(), b.top() + 1);
    path.lineTo(b.left() + b.width() * 0.18, b.top() + 1);
    path.lineTo(b.left() + b.width() * 0.32, b.top() + b.height() * 0.68);
    path.lineTo(b.right() - b.width() * 0.1, b.top() + b.height() * 0.68);
    path.lineTo(b.right(), b.top() + b.height() * 0.25);
    path.lineTo(b.left() + b.width() * 0.22, b.top() + b.height() * 0.25);
    p.drawPath(path);
    p.drawEllipse(QPointF(b.left() + b.width() * 0.36, b.bottom() - 1.5), 1.5, 1.5);
    p.drawEllipse(QPointF(b.right() - b.width() * 0.14, b.bottom() - 1.5), 1.5, 1.5);
}

// Eight teeth stand 45 degrees apart around two rings. In a 20 wide box the radius is 10: teeth
// run from 6.6 to 10, the outer ring sits at 6.4 just inside them and the hub at 2.4.
void gear(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF o = b.center();
    const double r = b.width() / 2;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(o.x() + std::cos(a) * r * 0.66, o.y() + std::sin(a) * r * 0.66),
                   QPointF(o.x() + std::cos(a) * r, o.y() + std::sin(a) * r));
    }
    p.drawEllipse(o, r * 0.64, r * 0.64);
    p.drawEllipse(o, r * 0.24, r * 0.24);
}

void trash(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(b.left(), b.top() + 3), QPointF(b.right(), b.top() + 3));
    p.drawLine(QPointF(b.center().x() - 2.5, b.top()), QPointF(b.center().x() + 2.5, b.top()));
    p.drawRoundedRect(QRectF(b.left() + 2, b.top() + 3, b.width() - 4, b.height() - 3), 2, 2);
}

void chevron(QPainter &p, const QRectF &b, const QColor &c, bool up)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // y0 is the height of the two outer ends and y1 that of the tip. Since y grows downwards,
    // pointing up puts the tip 3 above the centre and the ends 3 below it.
    const double y0 = up ? b.center().y() + 3 : b.center().y() - 3;
    const double y1 = up ? b.center().y() - 3 : b.center().y() + 3;
    p.drawLine(QPointF(b.left() + 2, y0), QPointF(b.center().x(), y1));
    p.drawLine(QPointF(b.center().x(), y1), QPointF(b.right() - 2, y0));
}

void minus(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
}

void plus(QPainter &p, const QRectF &b, const QColor &c)
{
    // The pen set by minus() also draws the upright stroke, so this call must come first.
    minus(p, b, c);
    p.drawLine(QPointF(b.center().x(), b.top()), QPointF(b.center().x(), b.bottom()));
}

void search(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double r = b.width() * 0.36;
    const QPointF o(b.left() + r + 1, b.top() + r + 1);
    p.drawEllipse(o, r, r);
    // The handle starts 0.72 of the radius along both axes, about 1.02 radii from the centre, so
    // it meets the lens outline without entering it.
    p.drawLine(QPointF(o.x() + r * 0.72, o.y() + r * 0.72), b.bottomRight());
}

void close(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(b.topLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomLeft());
}

} // namespace PosGlyphs

PosIconButton::PosIconButton(Painter painter, const QString &name, QWidget *parent, int size)
    : QPushButton(parent), color(QColor::fromRgba(KivoColors::textLight)), m_painter(std::move(painter))
{
    setObjectName(name);
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void PosIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? color : QColor::fromRgba(KivoColors::muted);
    QColor bg = isEnabled() ? fill : Qt::transparent;
    // A filled button gets slightly darker under the pointer. Darkening a transparent fill would
    // show nothing, so that case uses a faint tint of the ink instead.
    if (underMouse() && isEnabled())
        bg = fill.alpha() ? fill.darker(106) : KivoColors::withOpacity(ink, 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
    // The glyph gets what is left inside 27% on each side: a 40 high button has an inset of 10.8
    // and an 18.4 square for the glyph.
    const double inset = height() * 0.27;
    m_painter(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), ink);
}

void PosPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts a 1 wide border on pixel centres, which keeps it sharp. With a shadow
    // the panel starts 6 lower, leaving room for it inside the widget.
    QRectF r = QRectF(rect()).adjusted(0.5, shadow ? 6.5 : 0.5, -0.5, -0.5);
    if (shadow) {
        for (int i = 0; i < 6; ++i) {
            // The opacity falls from 5 to 1 over the six layers while each reaches 1 higher than
            // the last. The layers overlap, so the shadow is darkest next to the panel and fades
            // upwards.
            QColor s(0, 0, 0, 5 - i * 0.7 > 0 ? int(5 - i * 0.7) : 0);
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(r.adjusted(0, -i - 1, 0, 0), radius, radius);
        }
    }
    QPainterPath path;
    if (topOnly) {
        // Extending the shape by one radius pushes its lower corners below the widget, where the
        // clip cuts them off. Only the top corners then look round.
        path.addRoundedRect(r.adjusted(0, 0, 0, radius), radius, radius);
    } else {
        path.addRoundedRect(r, radius, radius);
    }
    p.setClipRect(rect());
    p.fillPath(path, fill);
    if (border.alpha()) {
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}
