#include "core/motion/shake_widget.h"

#include "core/motion/kivo_motion.h"

#include <QResizeEvent>

ShakeWidget::ShakeWidget(QWidget *child, QWidget *parent) : QWidget(parent)
{
    _controller.setStartValue(0.0);
    _controller.setEndValue(1.0);
    _controller.setDuration(durationMs);
    _controller.setEasingCurve(KivoCurves::easeInOut());
    connect(&_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _offset = offsetAt(v.toDouble());
        placeChild();
    });
    connect(&_controller, &QVariantAnimation::finished, this, [this] {
        _offset = 0;
        placeChild();
        if (_onComplete)
            _onComplete();
    });
    setChild(child);
}

void ShakeWidget::setChild(QWidget *child)
{
    if (_child && _child != child)
        _child->deleteLater();
    _child = child;
    if (_child) {
        _child->setParent(this);
        _child->show();
        placeChild();
    }
    updateGeometry();
}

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
    const bool rising = shake && !_shake;
    _shake = shake;
    if (rising) {
        _controller.stop();
        _controller.setCurrentTime(0);
        _controller.start();
    }
}

QSize ShakeWidget::sizeHint() const
{
    return _child ? _child->sizeHint() : QSize();
}
QSize ShakeWidget::minimumSizeHint() const
{
    return _child ? _child->minimumSizeHint() : QSize();
}

void ShakeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChild();
}

void ShakeWidget::placeChild()
{
    if (_child)
        _child->setGeometry(QRect(QPoint(qRound(_offset), 0), size()));
}
