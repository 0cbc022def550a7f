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
    QWidget *child() const { return m_child; }
    bool shake() const { return m_shake; }
    void setShake(bool shake);
    void setOnComplete(std::function<void()> onComplete) { m_onComplete = std::move(onComplete); }

    // Horizontal offset in logical pixels at progress t (0..1, before the ease-in-out curve).
    static double offsetAt(double t);
    double offset() const { return m_offset; }
    const QVariantAnimation *controller() const { return &m_controller; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChild();

    QWidget *m_child = nullptr;
    bool m_shake = false;
    double m_offset = 0;
    QVariantAnimation m_controller;
    std::function<void()> m_onComplete;
};
