/*
 * Sorts a product's stock figures into one of three statuses and draws a small mark for it. The
 * widget only stores a status and a size; its paintEvent calls the static paint(), which other
 * painting code can use without a widget. The shapes are laid out in fractions of half the side
 * and scale with it, while the lines of the tick and the cross keep a fixed width.
 */
#include "core/widgets/stock_indicator.h"

#include "core/theme/app_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

QString stockStatusText(StockStatus status)
{
    switch (status) {
    case StockStatus::healthy:
        return QStringLiteral("StockStatus.healthy");
    case StockStatus::low:
        return QStringLiteral("StockStatus.low");
    case StockStatus::out:
        return QStringLiteral("StockStatus.out");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

StockStatus stockStatusOf(bool tracksStock, qint64 quantity, qint64 lowStockThreshold)
{
    if (!tracksStock)
        return StockStatus::healthy;
    // Tested before the threshold, so that a negative threshold cannot make an empty stock
    // healthy. With a threshold of 5, a quantity of 5 is low and 6 is healthy.
    if (quantity <= 0)
        return StockStatus::out;
    if (quantity > lowStockThreshold)
        return StockStatus::healthy;
    return StockStatus::low;
}

QColor stockStatusColor(StockStatus status)
{
    switch (status) {
    case StockStatus::healthy:
        return QColor::fromRgba(KivoColors::success);
    case StockStatus::low:
        return QColor::fromRgba(KivoColors::warning);
    case StockStatus::out:
        return QColor::fromRgba(KivoColors::failure);
    }
    return QColor::fromRgba(KivoColors::success);
}

StockIndicator::StockIndicator(StockStatus status, double size, QWidget *parent)
    : QWidget(parent), m_status(status), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void StockIndicator::setStatus(StockStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    update();
}

QSize StockIndicator::sizeHint() const
{
    // Rounded up so that a fractional mark is not cut off: size 12.5 gets a widget of 13, while
    // paintEvent still draws 12.5.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void StockIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_status);
}

void StockIndicator::paint(QPainter &p, const QRectF &box, StockStatus status)
{
    const double s = std::min(box.width(), box.height());
    const double cx = box.center().x();
    const double cy = box.center().y();
    const double r = s / 2;
    const QColor color = stockStatusColor(status);
    QColor faint = color;
    faint.setAlphaF(0.2);

    // The painter may belong to a caller that goes on drawing, so its pen, brush and hints are put
    // back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen line(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (status) {
    case StockStatus::healthy: {
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawEllipse(QPointF(cx, cy), r, r);
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        // y grows downwards, so the middle point is the lowest. In a 12 × 12 box at the origin r
        // is 6 and the tick runs (4.2, 6), (5.4, 7.8), (8.4, 4.2).
        const QPointF tick[] = {{cx - 0.3 * r, cy}, {cx - 0.1 * r, cy + 0.3 * r}, {cx + 0.4 * r, cy - 0.3 * r}};
        p.drawPolyline(tick, 3);
        break;
    }
    case StockStatus::low: {
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawPolygon(QPolygonF({{cx, cy - r}, {cx - r, cy + 0.8 * r}, {cx + r, cy + 0.8 * r}}));
        QPen bang = line;
        bang.setWidthF(exclamationWidth(s));
        p.setPen(bang);
        p.drawLine(QPointF(cx, cy - 0.3 * r), QPointF(cx, cy + 0.2 * r));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(cx, cy + 0.5 * r), 1.0, 1.0);
        break;
    }
    case StockStatus::out: {
        // d is the distance from the centre to the upright and level sides, e half their length:
        // 5.4 and 2.16 for r = 6. The ratio 0.4 is close to the 0.414 of a regular octagon.
        const double d = 0.9 * r;
        const double e = 0.4 * d;
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawPolygon(QPolygonF({{cx - e, cy - d},
                                 {cx + e, cy - d},
                                 {cx + d, cy - e},
                                 {cx + d, cy + e},
                                 {cx + e, cy + d},
                                 {cx - e, cy + d},
                                 {cx - d, cy + e},
                                 {cx - d, cy - e}}));
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        p.drawLine(QPointF(cx - 0.4 * r, cy - 0.4 * r), QPointF(cx + 0.4 * r, cy + 0.4 * r));
        p.drawLine(QPointF(cx + 0.4 * r, cy - 0.4 * r), QPointF(cx - 0.4 * r, cy + 0.4 * r));
        break;
    }
    }
    p.restore();
}
