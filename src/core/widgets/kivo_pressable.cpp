/*
 * Wraps a child widget and turns mouse and key input into callbacks, with a springing scale as
 * feedback. A left press starts the spring and, if a long press is wanted, a timer. Releasing, or
 * moving outside, goes through cancelPress(), which ends the press and springs back. springTo()
 * sets the spring's target, and its ticks pass the simulated value to applyScale().
 */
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
    // Needs the layout created above, as setChild() adds the child to it.
    setChild(child);

    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(longPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        if (!m_pressed || !m_onLongPress)
            return;
        // Tells the release that follows not to count as a tap as well.
        m_longPressFired = true;
        springTo(1.0);
        m_onLongPress();
    });

    // The spring is simulated in closed form; the animation only supplies the clock.
    m_spring.setStartValue(0.0);
    m_spring.setEndValue(1.0);
    m_spring.setDuration(2000);
    connect(&m_spring, &QVariantAnimation::valueChanged, this, [this] {
        const double t = m_spring.currentTime() / 1000.0;
        // Rebuilt from the stored start state on each tick: position and speed depend only on the
        // elapsed time, so skipped frames do not alter the motion.
        const KivoSpring sim(KivoSpring::pressSpring(), m_springStart, m_target, m_springVelocity0);
        m_value = sim.x(t);
        m_velocity = sim.dx(t);
        if (sim.isDone(t)) {
            m_value = m_target;
            m_velocity = 0;
            m_spring.stop();
        }
        applyScale();
    });
}

void KivoPressable::setChild(QWidget *child)
{
    // Without this check, setting the same child again would schedule the deletion of the widget
    // still in use.
    if (m_child == child)
        return;
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (m_child)
        layout()->addWidget(m_child);
}

void KivoPressable::setOnTap(Callback cb)
{
    // An empty callback takes away the hand cursor and the keyboard focus again.
    m_onTap = std::move(cb);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
}

double KivoPressable::displayedScale() const
{
    // The simulated value may overshoot, but the shown scale does not: 1.01 shows as 1.0, while
    // m_value keeps the true position for the spring.
    return qBound(m_pressedScale, m_value, 1.0);
}

void KivoPressable::springTo(double target)
{
    if (!KivoMotion::of(this).enabled()) {
        m_spring.stop();
        m_value = 1.0;
        m_velocity = 0;
        m_target = 1.0;
        applyScale();
        return;
    }
    m_spring.stop();
    // The new motion starts from the current position and speed, so a release in the middle of a
    // press turns back without a jump.
    m_springStart = m_value;
    m_springVelocity0 = m_velocity;
    m_target = target;
    m_spring.start();
}

void KivoPressable::applyScale()
{
    const double s = displayedScale();
    // The effect is created only once the scale leaves 1.0, so a widget that was never pressed
    // carries none; an existing one is also updated on the way back to 1.0.
    if (auto *e = qobject_cast<KivoTransformEffect *>(graphicsEffect()))
        e->setScale(s);
    else if (!qFuzzyCompare(s, 1.0))
        kivoTransformEffect(this)->setScale(s);
}

void KivoPressable::handleTap()
{
    if (m_haptic)
        KivoHaptics::selectionClick();
    if (m_onTap)
        m_onTap();
}

void KivoPressable::cancelPress()
{
    m_pressed = false;
    m_longPressTimer.stop();
    springTo(1.0);
}

void KivoPressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // With neither callback set, the press is left to the parent widget.
        if (!m_onTap && !m_onLongPress) {
            event->ignore();
            return;
        }
        m_pressed = true;
        m_longPressFired = false;
        if (m_onLongPress)
            m_longPressTimer.start();
        springTo(m_pressedScale);
        event->accept();
        return;
    }
    // The press is only claimed here; the callback runs on release.
    if (event->button() == Qt::RightButton && m_onSecondaryTap) {
        event->accept();
        return;
    }
    event->ignore();
}

void KivoPressable::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving ends the press for good: coming back in with the button held does not revive it, and
    // the release is then ignored.
    if (m_pressed && !rect().contains(event->position().toPoint()))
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
        if (!m_pressed) {
            event->ignore();
            return;
        }
        const bool fired = m_longPressFired;
        // The press state is reset before the callback runs.
        cancelPress();
        if (inside && !fired && m_onTap)
            handleTap();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && m_onSecondaryTap) {
        if (inside)
            m_onSecondaryTap();
        event->accept();
        return;
    }
    event->ignore();
}

void KivoPressable::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Auto-repeat is skipped, so holding a key down gives one tap.
    if (m_onTap && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)) {
        handleTap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
