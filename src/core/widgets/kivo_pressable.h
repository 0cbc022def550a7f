#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// Makes any tile, card, chip, row or icon tappable, with a springy shrink under the
// pointer while motion is on. Long press and secondary (right-button) click have their
// own callbacks. Space or Enter taps it when it has keyboard focus.
class KivoPressable : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    static constexpr int longPressMs = 500;

    explicit KivoPressable(QWidget *child = nullptr, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setOnTap(Callback cb);
    void setOnLongPress(Callback cb) { m_onLongPress = std::move(cb); }
    void setOnSecondaryTap(Callback cb) { m_onSecondaryTap = std::move(cb); }
    void setPressedScale(double s) { m_pressedScale = s; }
    void setHaptic(bool on) { m_haptic = on; }
    bool hasOnTap() const { return bool(m_onTap); }
    double pressedScale() const { return m_pressedScale; }

    // The spring's value and the scale shown (the value clamped to [pressedScale, 1]).
    double springValue() const { return m_value; }
    double displayedScale() const;
    bool isSpringRunning() const { return m_spring.state() == QAbstractAnimation::Running; }
    double springTarget() const { return m_target; }

protected:
    // Subclasses run their own feedback before the tap callback (haptics of their kind).
    virtual void handleTap();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void springTo(double target);
    void applyScale();
    void cancelPress();

    QWidget *m_child = nullptr;
    Callback m_onTap, m_onLongPress, m_onSecondaryTap;
    double m_pressedScale = 0.97;
    bool m_haptic = false;
    bool m_pressed = false;
    bool m_longPressFired = false;
    QTimer m_longPressTimer;

    QVariantAnimation m_spring;
    double m_value = 1.0, m_velocity = 0.0, m_target = 1.0;
    double m_springStart = 1.0, m_springVelocity0 = 0.0;
};
