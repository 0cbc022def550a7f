#include "core/widgets/kivo_motif_card.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

void circle(QPainterPath &p, QPointF c, double r) { p.addEllipse(c, r, r); }

QPointF polar(QPointF c, double r, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
}
} // namespace

double MotifPainter::relativeLuminance(const QColor &c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

bool MotifPainter::drawsOn(const QSizeF &size) const
{
    return _motif != CardMotif::none && size.width() > 0 && size.height() > 0 &&
           relativeLuminance(_background) <= 0.82;
}

QPen MotifPainter::pen(double w) const
{
    QColor c = _color;
    c.setAlphaF(_color.alphaF() * 0.08);
    return QPen(c, w * 0.0035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool MotifPainter::shouldRepaint(const MotifPainter &old) const
{
    return old._motif != _motif || old._color != _color || old._background != _background;
}

QTransform MotifPainter::cornerTransform(double w, double h) const
{
    QTransform t;
    if (_motif == CardMotif::growth || _motif == CardMotif::crates) {
        t.translate(w, 0);
        t.scale(-1, 1);
        return t;
    }
    switch (_corner) {
    case MotifCorner::topLeft:
        break;
    case MotifCorner::topRight:
        t.translate(w, 0);
        t.scale(-1, 1);
        break;
    case MotifCorner::bottomLeft:
        t.translate(0, h);
        t.scale(1, -1);
        break;
    case MotifCorner::bottomRight:
        t.translate(w, h);
        t.scale(-1, -1);
        break;
    }
    return t;
}

QPainterPath MotifPainter::drawingPath(double w, double h) const
{
    QPainterPath p;
    switch (_motif) {
    case CardMotif::none:
        break;
    case CardMotif::bearing: {
        const QPointF c(0.02 * w, 0.04 * w);
        const double R = 0.5 * w;
        for (double f : {1.0, 0.86, 0.58, 0.44})
            circle(p, c, R * f);
        for (int i = 0; i < 10; ++i)
            circle(p, polar(c, 0.72 * R, 36.0 * i), 0.14 * R);
        for (double deg : {45.0, 135.0, 225.0, 315.0})
            circle(p, polar(c, 0.52 * 0.44 * R, deg), 0.11 * 0.44 * R);
        break;
    }
    case CardMotif::coin: {
        const QPointF c(0.02 * w, 0.04 * w);
        const double R = 0.5 * w;
        for (double f : {1.0, 0.88, 0.66, 0.61})
            circle(p, c, R * f);
        for (int i = 0; i < 72; ++i) {
            p.moveTo(polar(c, 0.91 * R, 5.0 * i));
            p.lineTo(polar(c, 0.97 * R, 5.0 * i));
        }
        for (int i = 0; i < 24; ++i)
            circle(p, polar(c, 0.77 * R, 15.0 * i), 0.018 * R);
        break;
    }
    case CardMotif::barcode: {
        static const int pattern[] = {2, 1, 1, 2, 3, 1, 1, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 2, 1, 1, 2};
        const double m = 0.014 * w;
        double x = 0.05 * w;
        for (int i = 0; i < 24; ++i) {
            const double ew = pattern[i] * m;
            if (i % 2 == 0)
                p.addRect(QRectF(QPointF(x, -0.02 * w), QPointF(x + ew, 0.42 * w)));
            x += ew;
        }
        p.moveTo(0.05 * w, 0.46 * w);
        p.lineTo(x, 0.46 * w);
        break;
    }
    case CardMotif::growth: {
        static const double heights[] = {0.46, 0.37, 0.29, 0.22, 0.16};
        QPointF markers[5];
        for (int i = 0; i < 5; ++i) {
            const double left = 0.04 * w + 0.12 * w * i;
            const double top = h - heights[i] * w;
            p.addRect(QRectF(QPointF(left, top), QPointF(left + 0.085 * w, h + 0.02 * w)));
            markers[i] = QPointF(left + 0.0425 * w, top - 0.07 * w);
        }
        p.moveTo(markers[4]);
        for (int i = 3; i >= 0; --i)
            p.lineTo(markers[i]);
        const QPointF d = markers[0] - markers[1];
        const double dir = std::atan2(d.y(), d.x());
        for (double off : {150.0, -150.0}) {
            const double a = dir + off * M_PI / 180.0;
            p.moveTo(markers[0]);
            p.lineTo(markers[0] + QPointF(std::cos(a), std::sin(a)) * 0.045 * w);
        }
        break;
    }
    case CardMotif::crates: {
        const double c = 0.16 * w;
        const QPointF r(0.866 * c, -0.5 * c), l(-0.866 * c, -0.5 * c), u(0, -c);
        const QPointF B(0.24 * w, h + 0.02 * w);
        auto crate = [&](QPointF A, bool full) {
            QPolygonF left{A, A + l, A + l + u, A + u};
            QPolygonF right{A, A + r, A + r + u, A + u};
            p.addPolygon(left);
            p.closeSubpath();
            p.addPolygon(right);
            p.closeSubpath();
            if (full) {
                p.moveTo(A + u + l);
                p.lineTo(A + u + l + r);
                p.moveTo(A + u + r);
                p.lineTo(A + u + l + r);
                p.moveTo(A + l / 2);
                p.lineTo(A + u + l / 2);
                p.lineTo(A + u + l / 2 + r);
            }
        };
        crate(B + r, true);
        crate(B, false);
        crate(B + u, true);
        break;
    }
    }
    return p;
}

QPainterPath MotifPainter::path(const QSizeF &size) const
{
    if (!drawsOn(size))
        return {};
    return cornerTransform(size.width(), size.height()).map(drawingPath(size.width(), size.height()));
}

void MotifPainter::paint(QPainter &painter, const QSizeF &size) const
{
    if (!drawsOn(size))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(cornerTransform(size.width(), size.height()), true);
    painter.setPen(pen(size.width()));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(drawingPath(size.width(), size.height()));
    painter.restore();
}

KivoMotifCard::KivoMotifCard(const QColor &background, const QColor &motifColor, CardMotif motif, QWidget *child,
                             QWidget *parent)
    : QWidget(parent), _background(background), _motifColor(motifColor), _motif(motif)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    setChild(child);
}

void KivoMotifCard::setChild(QWidget *child)
{
    if (child)
        layout()->addWidget(child);
}

std::optional<MotifPainter> KivoMotifCard::painter() const
{
    if (_motif == CardMotif::none)
        return std::nullopt;
    return MotifPainter(_motif, _corner, _motifColor, _background);
}

void KivoMotifCard::changePainter(const std::function<void()> &change)
{
    const std::optional<MotifPainter> old = painter();
    change();
    const std::optional<MotifPainter> now = painter();
    if (bool(old) != bool(now) || (old && now && now->shouldRepaint(*old))) {
        ++_repaintRequests;
        update();
    }
}

void KivoMotifCard::setBackgroundColor(const QColor &c)
{
    changePainter([&] { _background = c; });
}

void KivoMotifCard::setMotifColor(const QColor &c)
{
    changePainter([&] { _motifColor = c; });
}

void KivoMotifCard::setMotif(CardMotif motif)
{
    changePainter([&] { _motif = motif; });
}

void KivoMotifCard::setCorner(MotifCorner corner)
{
    changePainter([&] { _corner = corner; });
}

void KivoMotifCard::setRadius(double radius)
{
    _radius = radius;
    update();
}

void KivoMotifCard::setBoxShadow(std::optional<KivoBoxShadow> shadow)
{
    if (!shadow) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsDropShadowEffect(this);
    effect->setColor(shadow->color);
    effect->setOffset(shadow->offset);
    effect->setBlurRadius(shadow->blurRadius);
    setGraphicsEffect(effect);
}

void KivoMotifCard::setBorder(std::optional<KivoBorderSide> border)
{
    _border = border;
    update();
}

void KivoMotifCard::setPadding(const QMargins &padding) { layout()->setContentsMargins(padding); }

const QImage &KivoMotifCard::motifLayer(const MotifPainter &motif)
{
    const qreal dpr = devicePixelRatioF();
    const LayerKey key{size(), dpr, motif.motif(), motif.corner(), _motifColor.rgba(), _background.rgba(), _radius};
    if (key == _layerKey && !_layer.isNull())
        return _layer;
    _layerKey = key;
    // Only the part of the card the drawing reaches (the rest of the card stays bare).
    const double halfPen = motif.pen(width()).widthF() / 2 + 1;
    const QRect area = motif.path(QSizeF(size()))
                           .boundingRect()
                           .adjusted(-halfPen, -halfPen, halfPen, halfPen)
                           .toAlignedRect()
                           .intersected(rect());
    _layerArea = area;
    // While the card is resized the buffer is kept as long as the drawing fits in it (and
    // is not much smaller): only its top-left part is used.
    const QSize pixels = area.size() * dpr;
    const bool fits = _layer.width() >= pixels.width() && _layer.height() >= pixels.height() &&
                      qint64(_layer.width()) * _layer.height() <= 2 * qint64(pixels.width()) * pixels.height();
    if (!fits || _layer.devicePixelRatio() != dpr) {
        _layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _layer.setDevicePixelRatio(dpr);
    }
    if (area.isEmpty())
        return _layer;
    QPainter p(&_layer);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(QPoint(0, 0), area.size()), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.translate(-area.topLeft());
    // Drawn through the card's rounded outline as a clip. Besides cutting the corners, the
    // clip makes the raster engine rasterise the wide anti-aliased strokes many times
    // faster than it does unclipped.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), _radius, _radius);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(outline);
    motif.paint(p, QSizeF(size()));
    return _layer;
}

void KivoMotifCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), _radius, _radius);
    p.fillPath(outline, _background);
    if (auto mp = painter(); mp && mp->drawsOn(QSizeF(size()))) {
        const QImage &layer = motifLayer(*mp);
        p.drawImage(QRectF(_layerArea), layer, QRectF(QPointF(0, 0), QSizeF(_layerArea.size()) * layer.devicePixelRatio()));
    } else {
        _layer = QImage();
    }
    if (_border) {
        const double bw = _border->width;
        p.setPen(QPen(_border->color, bw));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), _radius, _radius);
    }
}
