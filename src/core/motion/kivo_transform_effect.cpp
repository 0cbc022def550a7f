#include "core/motion/kivo_transform_effect.h"

#include <QPainter>
#include <QWidget>

KivoTransformEffect::KivoTransformEffect(QObject *parent) : QGraphicsEffect(parent)
{
    setEnabled(false);
}

void KivoTransformEffect::changed()
{
    // At rest the widget is drawn as if it had no effect. Qt paints enabled effects nested in
    // one another at the wrong offset on a partial repaint: after a click in a scrolled grid of
    // tiles (each with its press effect, the grid with its entrance's), the tiles were drawn
    // at twice their distance from the grid's corner, most of them outside the view. An
    // effect at rest takes no part in painting at all.
    const bool moving = !isIdentity();
    if (moving != isEnabled())
        setEnabled(moving);
    update();
}

void KivoTransformEffect::setScale(double s)
{
    if (qFuzzyCompare(s, m_scale))
        return;
    m_scale = s;
    updateBoundingRect();
    changed();
}

void KivoTransformEffect::setScaleX(double s)
{
    if (qFuzzyCompare(s, m_scaleX))
        return;
    m_scaleX = s;
    changed();
}

void KivoTransformEffect::setOpacity(double o)
{
    o = qBound(0.0, o, 1.0);
    if (qFuzzyCompare(o + 1, m_opacity + 1))
        return;
    m_opacity = o;
    changed();
}

void KivoTransformEffect::setFade(double f)
{
    f = qBound(0.0, f, 1.0);
    if (qFuzzyCompare(f + 1, m_fade + 1))
        return;
    m_fade = f;
    changed();
}

void KivoTransformEffect::setTranslation(QPointF t)
{
    if (t == m_translation)
        return;
    m_translation = t;
    updateBoundingRect();
    changed();
}

bool KivoTransformEffect::isIdentity() const
{
    return qFuzzyCompare(m_scale, 1.0) && qFuzzyCompare(m_scaleX, 1.0) && qFuzzyCompare(m_opacity, 1.0) &&
           qFuzzyCompare(m_fade, 1.0) && m_translation.isNull();
}

QRectF KivoTransformEffect::boundingRectFor(const QRectF &r) const
{
    QRectF out = r;
    if (m_scale > 1) {
        const QPointF c = r.center();
        const QRectF scaled(c.x() - r.width() * m_scale / 2, c.y() - r.height() * m_scale / 2, r.width() * m_scale,
                            r.height() * m_scale);
        out = out.united(scaled);
    }
    return out.united(out.translated(m_translation));
}

namespace {
// Whether a widget inside `w` draws through a graphics effect of its own.
bool hasEffectInside(const QObject *w)
{
    for (const QObject *child : w->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (!widget || widget->isHidden())
            continue;
        if ((widget->graphicsEffect() && widget->graphicsEffect()->isEnabled()) || hasEffectInside(widget))
            return true;
    }
    return false;
}
} // namespace

void KivoTransformEffect::draw(QPainter *painter)
{
    if (isIdentity()) {
        // Drawn in place, a widget inside with an effect of its own would open a second
        // painter on the device this one paints ("one painter at a time") and not be drawn:
        // then the widget is drawn through a pixmap, pixel for pixel, as Qt does for a
        // transformed source.
        const QObject *source = parent();
        if (!source || !hasEffectInside(source)) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
        return;
    }
    const double opacity = m_opacity * m_fade;
    if (opacity <= 0.0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF src = sourceBoundingRect(Qt::LogicalCoordinates);
    const QPointF c = src.center();
    painter->save();
    painter->setOpacity(painter->opacity() * opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(m_translation);
    painter->translate(c);
    painter->scale(m_scale * m_scaleX, m_scale);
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
