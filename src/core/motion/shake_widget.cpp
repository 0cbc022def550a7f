/*
 * Shakes a child widget by moving its geometry inside this one. A rising shake flag restarts the
 * controller, whose eased value offsetAt() turns into a pixel offset that placeChild() applies.
 * Resizing uses the same offset, so a resize in mid-shake does not disturb the movement.
 */
#include "core/motion/shake_widget.h"

#include "core/motion/kivo_motion.h"

#include <QResizeEvent>

ShakeWidget::ShakeWidget(QWidget *child, QWidget *parent) : QWidget(parent)
{
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setDuration(durationMs);
    m_controller.setEasingCurve(KivoCurves::easeInOut());
    connect(&m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_offset = offsetAt(v.toDouble());
        placeChild();
    });
    connect(&m_controller, &QVariantAnimation::finished, this, [this] {
        // The child is back in place before the callback runs, so the callback may clear the flag
        // or start another shake.
        m_offset = 0;
        placeChild();
        if (m_onComplete)
            m_onComplete();
    });
    setChild(child);
}

void ShakeWidget::setChild(QWidget *child)
{
    if (m_child && m_child != child)
        m_child->deleteLater();
    m_child = child;
    if (m_child) {
        m_child->setParent(this);
        m_child->show();
        placeChild();
    }
    updateGeometry();
}

// The weights add up to 8, hence the factor. At t = 0.25 the position is 2: the first segment
// takes 1, and the remaining 1 is halfway through the second, from -10 to 10, giving 0.
double ShakeWidget::offsetAt(double t)
{
    // Five linear segments with weights 1, 2, 2, 2, 1.
    static const double points[] = {0, -10, 10, -10, 10, 0};
    static const double weights[] = {1, 2, 2, 2, 1};
    double pos = qBound(0.0, t, 1.0) * 8.0;
    for (int i = 0; i < 5; ++i) {
        if (pos <= weights[i] || i == 4) {
            const double local = qBound(0.0, pos / weights[i], 1.0);
            return points[i] + (points[i + 1] - points[i]) * local;
        }
        pos -= weights[i];
    }
    return 0;
}

void ShakeWidget::setShake(bool shake)
{
    // Passing true again while the flag is set starts nothing; it must go through false first.
    const bool rising = shake && !m_shake;
    m_shake = shake;
    if (rising) {
        m_controller.stop();
        m_controller.setCurrentTime(0);
        m_controller.start();
    }
}

QSize ShakeWidget::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize();
}
QSize ShakeWidget::minimumSizeHint() const
{
    return m_child ? m_child->minimumSizeHint() : QSize();
}

void ShakeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChild();
}

void ShakeWidget::placeChild()
{
    if (m_child)
        m_child->setGeometry(QRect(QPoint(qRound(m_offset), 0), size()));
}
