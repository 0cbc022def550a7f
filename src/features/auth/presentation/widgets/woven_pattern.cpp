/*
 * Computes the cell geometry of the two woven backgrounds, paints it, and keeps the finished
 * picture in a widget. The geometry functions only turn a size or zone into rectangles and points,
 * and the paint methods loop over those lists. Each full paint fills the background first and then
 * layers its zones over it, so the order of the calls decides what stays visible. WovenBackground
 * runs such a painter into a pixmap when the size in device pixels changes, and otherwise copies
 * the exposed part of that pixmap to the screen.
 */
#include "features/auth/presentation/widgets/woven_pattern.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace WovenPattern {

int cellWidth(int row)
{
    return row % 2 == 0 ? 36 : 28;
}

QList<Cell> bandRow(const QRectF &zone, int row)
{
    QList<Cell> cells;
    if (zone.width() <= 0 || zone.height() <= 0)
        return cells;
    const double h = zone.height() / rowCount;
    const int c = cellWidth(row);
    const double top = zone.top() + row * h;
    // A step is the full cell width, and a cell is added whenever its left edge is inside the
    // zone. A zone 100 wide gives cells at 0, 36 and 72 on row 0, the last one reaching to 106.
    for (double x = zone.left(); x < zone.right(); x += c) {
        // Adding the row shifts the colour order by one from row to row. On row 1 the cell at x =
        // 56 is column 2 (56 / 28), so it takes colour 3. The zones passed in here start at x = 0,
        // which keeps the sum from going negative and the index within 0 to 4.
        const int index = int((row + qint64(std::floor(x / c))) % 5);
        cells.append(Cell{QRectF(QPointF(x, top), QPointF(x + c - 2, top + h - 2)), index});
    }
    return cells;
}

QColor cellColor(const Cell &cell, int row, const BandStyle &style)
{
    QColor color = QColor::fromRgba(palette.at(std::size_t(cell.colorIndex)));
    // The row's opacity replaces the alpha the palette colour came with.
    color.setAlphaF(row % 2 == 0 ? style.evenOpacity : style.oddOpacity);
    return color;
}

void paintBand(QPainter &painter, const QRectF &zone, const BandStyle &style)
{
    if (zone.width() <= 0 || zone.height() <= 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int row = 0; row < rowCount; ++row) {
        for (const Cell &cell : bandRow(zone, row))
            painter.fillRect(cell.rect, cellColor(cell, row, style));
    }
    // The rules go on after the cells and lie over them. The loop runs to rowCount inclusive, so a
    // zone 70 high gets lines at 0, 10 and so on to 70, closing both edges.
    const double h = zone.height() / rowCount;
    painter.setPen(QPen(QColor::fromRgba(style.lineColor), 1.0));
    for (int k = 0; k <= rowCount; ++k) {
        const double y = zone.top() + k * h;
        painter.drawLine(QPointF(zone.left(), y), QPointF(zone.right(), y));
    }
    painter.restore();
}

} // namespace WovenPattern

namespace {

// A closed square standing on its corner: r is the distance from the centre to each corner, so the
// shape is 2r wide and 2r high.
QPainterPath diamond(const QPointF &c, double r)
{
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.lineTo(c.x() + r, c.y());
    path.lineTo(c.x(), c.y() + r);
    path.lineTo(c.x() - r, c.y());
    path.closeSubpath();
    return path;
}

bool isEmpty(const QSizeF &size)
{
    return size.width() <= 0 || size.height() <= 0;
}

} // namespace

// ---------------------------------------------------------------------------------------

QRectF KenteNsibidiSplashPainter::topZone(const QSizeF &size)
{
    // The three zones must meet without a gap: at a height of 800 they cover 0 to 320, 320 to 600
    // and 600 to 800. Changing one share means changing its neighbour too.
    return QRectF(0, 0, size.width(), 0.40 * size.height());
}

QRectF KenteNsibidiSplashPainter::middleZone(const QSizeF &size)
{
    return QRectF(0, 0.40 * size.height(), size.width(), 0.35 * size.height());
}

QRectF KenteNsibidiSplashPainter::bottomZone(const QSizeF &size)
{
    // Built from two corners instead of a height, so the lower edge is exactly the canvas height.
    return QRectF(QPointF(0, 0.75 * size.height()), QPointF(size.width(), size.height()));
}

QList<QPointF> KenteNsibidiSplashPainter::symbolCells(const QRectF &zone)
{
    QList<QPointF> cells;
    // The margins apply at both ends. For a zone from 320 to 600 the rows start at 328 and must
    // stay below 592, which gives seven rows, the last at 556.
    for (double y = zone.top() + 8; y < zone.bottom() - 8; y += 38) {
        for (double x = zone.left() + 10; x < zone.right() - 10; x += 54)
            cells.append(QPointF(x, y));
    }
    return cells;
}

bool KenteNsibidiSplashPainter::symbolHasRing(const QPointF &corner)
{
    // The sum is cut to a whole number and the parity of its tens decides. Corner (10, 328) gives
    // 338, so 33 and no ring; corner (118, 328) gives 446, so 44 and a ring.
    const qint64 whole = qint64(std::trunc(corner.x() + corner.y()));
    return (whole / 10) % 2 == 0;
}

QList<QPointF> KenteNsibidiSplashPainter::diamondCells(const QRectF &zone)
{
    QList<QPointF> cells;
    // Only the start has a margin here, so the last row and column may run past the zone's edge.
    for (double y = zone.top() + 8; y < zone.bottom(); y += 46) {
        for (double x = zone.left() + 8; x < zone.right(); x += 46)
            cells.append(QPointF(x, y));
    }
    return cells;
}

void KenteNsibidiSplashPainter::paint(QPainter &painter, const QSizeF &size) const
{
    if (isEmpty(size))
        return;
    // Saving and restoring keeps the render hint, pen and brush set below from leaking into the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(WovenPattern::background));
    paintTopKenteZone(painter, topZone(size));
    paintMiddleNsibidiZone(painter, middleZone(size));
    paintBottomAdinkraZone(painter, bottomZone(size));
    painter.restore();
}

void KenteNsibidiSplashPainter::paintTopKenteZone(QPainter &painter, const QRectF &zone) const
{
    WovenPattern::paintBand(painter, zone, WovenPattern::splashBand);
}

void KenteNsibidiSplashPainter::paintMiddleNsibidiZone(QPainter &painter, const QRectF &zone) const
{
    const QPen symbolPen(QColor::fromRgba(KivoColors::wovenSymbol), 1.1);
    const QPen ringPen(QColor::fromRgba(KivoColors::wovenRing), 1.4);
    // Without this the path and the ring would be filled with whatever brush the painter already
    // had.
    painter.setBrush(Qt::NoBrush);
    for (const QPointF &corner : symbolCells(zone)) {
        const QPointF c(corner.x() + 18.9, corner.y() + 17.1);
        // Three separate strokes, one level, one upright and one diagonal; each moveTo starts a
        // new one, so they are not joined.
        QPainterPath path;
        path.moveTo(c.x() - 10, c.y());
        path.lineTo(c.x() + 10, c.y());
        path.moveTo(c.x(), c.y() - 10);
        path.lineTo(c.x(), c.y() + 10);
        path.moveTo(c.x() - 8, c.y() - 8);
        path.lineTo(c.x() + 8, c.y() + 8);
        // Set again for each symbol, because a ring drawn for the one before leaves its own pen
        // behind.
        painter.setPen(symbolPen);
        painter.drawPath(path);
        if (symbolHasRing(corner)) {
            painter.setPen(ringPen);
            painter.drawEllipse(QPointF(c.x() + 14, c.y() - 6), 3, 3);
        }
    }
}

void KenteNsibidiSplashPainter::paintBottomAdinkraZone(QPainter &painter, const QRectF &zone) const
{
    const QPen pen(QColor::fromRgba(KivoColors::wovenLine), 1.0);
    const QColor dot = QColor::fromRgba(KivoColors::wovenDot);
    for (const QPointF &corner : diamondCells(zone)) {
        // Half of the 46 step, which puts the diamond in the middle of its cell.
        const QPointF c(corner.x() + 23, corner.y() + 23);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(diamond(c, 8));
        // The outline needs a pen and no brush, the dot a brush and no pen, so both are switched
        // in every round.
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(c, 2.4, 2.4);
    }
}

// ---------------------------------------------------------------------------------------

QRectF WelcomeBackgroundPainter::bandZone(const QSizeF &size)
{
    return QRectF(0, 0, size.width(), 0.38 * size.height());
}

QList<QPointF> WelcomeBackgroundPainter::fieldCells(const QSizeF &size)
{
    QList<QPointF> cells;
    // The grid ignores the band and covers the full height; its step of 58 matches the offset of
    // 29 that paintAdinkraField uses to centre each diamond.
    for (double y = 14; y < size.height(); y += 58) {
        for (double x = 10; x < size.width(); x += 58)
            cells.append(QPointF(x, y));
    }
    return cells;
}

void WelcomeBackgroundPainter::paint(QPainter &painter, const QSizeF &size) const
{
    if (isEmpty(size))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(WovenPattern::background));
    // The band has to come first: its fade ends in the background colour and would cover the
    // diamonds if it were painted after them.
    paintKenteTop(painter, size);
    paintAdinkraField(painter, size);
    painter.restore();
}

void WelcomeBackgroundPainter::paintKenteTop(QPainter &painter, const QSizeF &size) const
{
    const QRectF zone = bandZone(size);
    WovenPattern::paintBand(painter, zone, WovenPattern::welcomeBand);
    // The fade leaves the upper 45 % of the band untouched and then grows to the full background
    // colour. In a band 304 high it begins at about 137.
    QLinearGradient fade(zone.topLeft(), zone.bottomLeft());
    QColor clear = QColor::fromRgba(WovenPattern::background);
    clear.setAlpha(0);
    fade.setColorAt(0.0, clear);
    fade.setColorAt(0.45, clear);
    fade.setColorAt(1.0, QColor::fromRgba(WovenPattern::background));
    // One pixel further, so the band's bottom rule melts away with the rest.
    painter.fillRect(zone.adjusted(0, 0, 0, 1), fade);
}

void WelcomeBackgroundPainter::paintAdinkraField(QPainter &painter, const QSizeF &size) const
{
    const QPen pen(QColor::fromRgba(KivoColors::wovenFaintLine), 1.0);
    const QColor dot = QColor::fromRgba(KivoColors::wovenFaintDot);
    for (const QPointF &corner : fieldCells(size)) {
        const QPointF c(corner.x() + 29, corner.y() + 29);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(diamond(c, 9));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(c, 2, 2);
    }
}

// ---------------------------------------------------------------------------------------

WovenBackground::WovenBackground(PaintFunction paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint))
{
    // This promises Qt that paintEvent covers the whole exposed area, so both of its branches must
    // do so.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

WovenBackground *WovenBackground::splash(QWidget *parent)
{
    // Static, so the painter outlives every widget whose function uses it; the lambda needs no
    // capture, and sharing is possible because the painter has no state.
    static const KenteNsibidiSplashPainter painter;
    auto *w = new WovenBackground([](QPainter &p, const QSizeF &s) { painter.paint(p, s); }, parent);
    w->setObjectName(QStringLiteral("splashBackground"));
    return w;
}

WovenBackground *WovenBackground::welcome(QWidget *parent)
{
    static const WelcomeBackgroundPainter painter;
    auto *w = new WovenBackground([](QPainter &p, const QSizeF &s) { painter.paint(p, s); }, parent);
    w->setObjectName(QStringLiteral("welcomeBackground"));
    return w;
}

void WovenBackground::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const double ratio = devicePixelRatioF();
    // The cache is measured in device pixels: a 400 x 800 widget at ratio 1.5 needs 600 x 1200.
    const QSize wanted = (QSizeF(size()) * ratio).toSize();
    if (wanted.isEmpty()) {
        p.fillRect(event->rect(), QColor::fromRgba(WovenPattern::background));
        return;
    }
    if (m_cache.size() != wanted) {
        m_cache = QPixmap(wanted);
        // Must be set before the painter below is opened, so that m_paint can draw in the widget's
        // logical units while the pixmap keeps the full resolution.
        m_cache.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and m_paint need not cover all of it.
        m_cache.fill(QColor::fromRgba(WovenPattern::background));
        QPainter cache(&m_cache);
        m_paint(cache, QSizeF(size()));
        ++m_renders;
    }
    // Only the exposed part is copied. The source rectangle is in pixmap pixels: at ratio 2 an
    // exposed (10, 20) of 100 x 50 reads (20, 40) of 200 x 100.
    p.drawPixmap(QRectF(event->rect()), m_cache,
                 QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}
