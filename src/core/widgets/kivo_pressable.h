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
    QWidget *child() const { return _child; }
    void setOnTap(Callback cb);
    void setOnLongPress(Callback cb) { _onLongPress = std::move(cb); }
    void setOnSecondaryTap(Callback cb) { _onSecondaryTap = std::move(cb); }
    void setPressedScale(double s) { _pressedScale = s; }
    void setHaptic(bool on) { _haptic = on; }
    bool hasOnTap() const { return bool(_onTap); }
    double pressedScale() const { return _pressedScale; }

    // The spring's value and the scale shown (the value clamped to [pressedScale, 1]).
    double springValue() const { return _value; }
    double displayedScale() const;
    bool isSpringRunning() const { return _spring.state() == QAbstractAnimation::Running; }
    double springTarget() const { return _target; }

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

    QWidget *_child = nullptr;
    Callback _onTap, _onLongPress, _onSecondaryTap;
    double _pressedScale = 0.97;
    bool _haptic = false;
    bool _pressed = false;
    bool _longPressFired = false;
    QTimer _longPressTimer;

    QVariantAnimation _spring;
    double _value = 1.0, _velocity = 0.0, _target = 1.0;
    double _springStart = 1.0, _springVelocity0 = 0.0;
};
