#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// Shakes its child sideways when `shake` turns true (500 ms, whatever the motion scale).
// The parent clears `shake` (typically in onComplete) so the next rejection shakes again.
class ShakeWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 500;

    explicit ShakeWidget(QWidget *child = nullptr, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return _child; }
    bool shake() const { return _shake; }
    void setShake(bool shake);
    void setOnComplete(std::function<void()> onComplete) { _onComplete = std::move(onComplete); }

    // Horizontal offset in logical pixels at progress t (0..1, before the ease-in-out curve).
    static double offsetAt(double t);
    double offset() const { return _offset; }
    const QVariantAnimation *controller() const { return &_controller; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChild();

    QWidget *_child = nullptr;
    bool _shake = false;
    double _offset = 0;
    QVariantAnimation _controller;
    std::function<void()> _onComplete;
};
