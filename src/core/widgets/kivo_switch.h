#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a rounded track (the accent when on, grey when off) with a white knob that
// slides across when it is toggled (instantly with motion off). Clicking it, Space, or
// setChecked toggle it; `toggled` tells the new state.
class KivoSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit KivoSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {46, 26}; }
    // 0 off .. 1 on; follows the knob's motion.
    double position() const { return m_position; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A state set with the signals blocked (a page showing stored values) still moves the knob.
    void checkStateSet() override;

private:
    double m_position = 0;
    QVariantAnimation m_slide;
};
