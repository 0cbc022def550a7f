#include "core/widgets/kivo_pressable.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/widgets/kivo_haptics.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

KivoPressable::KivoPressable(QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);

    _longPressTimer.setSingleShot(true);
    _longPressTimer.setInterval(longPressMs);
    connect(&_longPressTimer, &QTimer::timeout, this, [this] {
        if (!_pressed || !_onLongPress)
            return;
        _longPressFired = true;
        springTo(1.0);
        _onLongPress();
    });

    // The spring is simulated in closed form; the animation only supplies the clock.
    _spring.setStartValue(0.0);
    _spring.setEndValue(1.0);
    _spring.setDuration(2000);
    connect(&_spring, &QVariantAnimation::valueChanged, this, [this] {
        const double t = _spring.currentTime() / 1000.0;
        const KivoSpring sim(KivoSpring::pressSpring(), _springStart, _target, _springVelocity0);
        _value = sim.x(t);
        _velocity = sim.dx(t);
        if (sim.isDone(t)) {
            _value = _target;
            _velocity = 0;
            _spring.stop();
        }
        applyScale();
    });
}

void KivoPressable::setChild(QWidget *child)
{
    if (_child == child)
        return;
    if (_child)
        _child->deleteLater();
    _child = child;
    if (_child)
        layout()->addWidget(_child);
}

void KivoPressable::setOnTap(Callback cb)
{
    _onTap = std::move(cb);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(_onTap ? Qt::TabFocus : Qt::NoFocus);
}

double KivoPressable::displayedScale() const
{
    return qBound(_pressedScale, _value, 1.0);
}

void KivoPressable::springTo(double target)
{
    if (!KivoMotion::of(this).enabled()) {
        _spring.stop();
        _value = 1.0;
        _velocity = 0;
        _target = 1.0;
        applyScale();
        return;
    }
    _spring.stop();
    _springStart = _value;
    _springVelocity0 = _velocity;
    _target = target;
    _spring.start();
}

void KivoPressable::applyScale()
{
    const double s = displayedScale();
    if (auto *e = qobject_cast<KivoTransformEffect *>(graphicsEffect()))
        e->setScale(s);
    else if (!qFuzzyCompare(s, 1.0))
        kivoTransformEffect(this)->setScale(s);
}

void KivoPressable::handleTap()
{
    if (_haptic)
        KivoHaptics::selectionClick();
    if (_onTap)
        _onTap();
}

void KivoPressable::cancelPress()
{
    _pressed = false;
    _longPressTimer.stop();
    springTo(1.0);
}

void KivoPressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (!_onTap && !_onLongPress) {
            event->ignore();
            return;
        }
        _pressed = true;
        _longPressFired = false;
        if (_onLongPress)
            _longPressTimer.start();
        springTo(_pressedScale);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && _onSecondaryTap) {
        event->accept();
        return;
    }
    event->ignore();
}

void KivoPressable::mouseMoveEvent(QMouseEvent *event)
{
    if (_pressed && !rect().contains(event->position().toPoint()))
        cancelPress();
    QWidget::mouseMoveEvent(event);
}

void KivoPressable::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
}

void KivoPressable::mouseReleaseEvent(QMouseEvent *event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        if (!_pressed) {
            event->ignore();
            return;
        }
        const bool fired = _longPressFired;
        cancelPress();
        if (inside && !fired && _onTap)
            handleTap();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && _onSecondaryTap) {
        if (inside)
            _onSecondaryTap();
        event->accept();
        return;
    }
    event->ignore();
}

void KivoPressable::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (_onTap && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)) {
        handleTap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
