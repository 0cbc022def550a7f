#include "core/widgets/stock_indicator.h"

#include "core/models/product_model.h"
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
    return {};
}

StockStatus stockStatusOf(const ProductModel &product)
{
    if (!product.tracksStock)
        return StockStatus::healthy;
    if (product.quantity <= 0)
        return StockStatus::out;
    if (product.quantity > product.lowStockThreshold)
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
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize StockIndicator::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void StockIndicator::paintMark(QPainter &p, StockStatus status, double s)
{
    const QColor full = stockStatusColor(status);
    QColor tint = full;
    tint.setAlphaF(0.2);
    const double cx = s / 2, cy = s / 2, r = s / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    QPen line(full, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (status) {
    case StockStatus::healthy: {
        p.drawEllipse(QPointF(cx, cy), r, r);
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        const QPointF tick[] = {{cx - 0.3 * r, cy}, {cx - 0.1 * r, cy + 0.3 * r}, {cx + 0.4 * r, cy - 0.3 * r}};
        p.drawPolyline(tick, 3);
        break;
    }
    case StockStatus::low: {
        p.drawPolygon(QPolygonF{{cx, cy - r}, {cx - r, cy + 0.8 * r}, {cx + r, cy + 0.8 * r}});
        QPen bar = line;
        bar.setWidthF(0.12 * s);
        p.setPen(bar);
        p.drawLine(QPointF(cx, cy - 0.3 * r), QPointF(cx, cy + 0.2 * r));
        p.setPen(Qt::NoPen);
        p.setBrush(full);
        p.drawEllipse(QPointF(cx, cy + 0.5 * r), 1.0, 1.0);
        break;
    }
    case StockStatus::out: {
        const double d = 0.9 * r, e = 0.4 * d;
        p.drawPolygon(QPolygonF{{cx - e, cy - d},
                                {cx + e, cy - d},
                                {cx + d, cy - e},
                                {cx + d, cy + e},
                                {cx + e, cy + d},
                                {cx - e, cy + d},
                                {cx - d, cy + e},
                                {cx - d, cy - e}});
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        p.drawLine(QPointF(cx - 0.4 * r, cy - 0.4 * r), QPointF(cx + 0.4 * r, cy + 0.4 * r));
        p.drawLine(QPointF(cx + 0.4 * r, cy - 0.4 * r), QPointF(cx - 0.4 * r, cy + 0.4 * r));
        break;
    }
    }
    p.restore();
}

void StockIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintMark(p, m_status, m_size);
}
