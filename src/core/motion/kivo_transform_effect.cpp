#include "core/motion/kivo_transform_effect.h"

#include <QPainter>
#include <QWidget>

KivoTransformEffect::KivoTransformEffect(QObject *parent) : QGraphicsEffect(parent) {}

void KivoTransformEffect::setScale(double s)
{
    if (qFuzzyCompare(s, _scale))
        return;
    _scale = s;
    updateBoundingRect();
    update();
}

void KivoTransformEffect::setScaleX(double s)
{
    if (qFuzzyCompare(s, _scaleX))
        return;
    _scaleX = s;
    update();
}

void KivoTransformEffect::setOpacity(double o)
{
    o = qBound(0.0, o, 1.0);
    if (qFuzzyCompare(o + 1, _opacity + 1))
        return;
    _opacity = o;
    update();
}

void KivoTransformEffect::setTranslation(QPointF t)
{
    if (t == _translation)
        return;
    _translation = t;
    updateBoundingRect();
    update();
}

bool KivoTransformEffect::isIdentity() const
{
    return qFuzzyCompare(_scale, 1.0) && qFuzzyCompare(_scaleX, 1.0) && qFuzzyCompare(_opacity, 1.0) && _translation.isNull();
}

QRectF KivoTransformEffect::boundingRectFor(const QRectF &r) const
{
    QRectF out = r;
    if (_scale > 1) {
        const QPointF c = r.center();
        const QRectF scaled(c.x() - r.width() * _scale / 2, c.y() - r.height() * _scale / 2, r.width() * _scale,
                            r.height() * _scale);
        out = out.united(scaled);
    }
    return out.united(out.translated(_translation));
}

void KivoTransformEffect::draw(QPainter *painter)
{
    if (isIdentity()) {
        drawSource(painter);
        return;
    }
    if (_opacity <= 0.0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF src = sourceBoundingRect(Qt::LogicalCoordinates);
    const QPointF c = src.center();
    painter->save();
    painter->setOpacity(painter->opacity() * _opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(_translation);
    painter->translate(c);
    painter->scale(_scale * _scaleX, _scale);
    painter->translate(-c);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

KivoTransformEffect *kivoTransformEffect(QWidget *widget)
{
    if (auto *e = qobject_cast<KivoTransformEffect *>(widget->graphicsEffect()))
        return e;
    auto *e = new KivoTransformEffect(widget);
    widget->setGraphicsEffect(e);
    return e;
}
