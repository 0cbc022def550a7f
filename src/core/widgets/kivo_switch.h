#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

// An on/off switch: a 46 × 28 rounded track, the accent colour when on, with a white thumb
// that slides across (150 ms times the motion scale). A click or Space toggles it while it
// is enabled; disabled it is drawn at half strength and ignores input.
class KivoSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int slideMs = 150;

    explicit KivoSwitch(QWidget *parent = nullptr);

    // The thumb's position: 0 at the off end, 1 at the on end.
    double position() const { return m_position; }
    QColor trackColor() const;

    QSize sizeHint() const override { return {46, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void slideTo(double target);

    double m_position = 0;
    QVariantAnimation m_slide;
};
