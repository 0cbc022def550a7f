#pragma once

#include <QColor>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

// One dot of a PIN row: a 20 × 20 circle with a 2-wide border, accent when filled, red
// while showing an error; it pulses (300 ms) when it becomes filled and when the error
// turns on. It ignores the motion scale.
class KivoAnimatedDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int pulseMs = 300;
    static constexpr int colorMs = 200;

    explicit KivoAnimatedDot(QWidget *parent = nullptr);

    bool isFilled() const { return m_filled; }
    bool hasError() const { return m_error; }
    void setFilled(bool filled);
    void setHasError(bool error);
    // Sets the state without animating (the state the dot is built with).
    void setInitialState(bool filled, bool error);

    // The colours the dot is heading to, and the ones drawn now.
    QColor targetFill() const;
    QColor targetBorder() const;
    QColor fillColor() const;
    QColor borderColor() const;
    double scale() const;
    static double pulseScaleAt(double t);
    const QVariantAnimation *pulse() const { return &m_pulse; }
    int pulseCount() const { return m_pulses; }

    QSize sizeHint() const override { return {44, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startPulse();
    void startColorChange();

    bool m_filled = false;
    bool m_error = false;
    QVariantAnimation m_pulse;
    QVariantAnimation m_colors;
    QColor m_fromFill, m_fromBorder;
    int m_pulses = 0;
};

// A centred row of `length` dots; dot i is filled while i < filledCount.
class PinDots : public QWidget {
    Q_OBJECT
public:
    explicit PinDots(int length = 4, int filledCount = 0, bool hasError = false, QWidget *parent = nullptr);

    int length() const { return int(m_dots.size()); }
    int filledCount() const { return m_filled; }
    bool hasError() const { return m_error; }
    void setFilledCount(int count);
    void setHasError(bool error);
    KivoAnimatedDot *dot(int i) const { return m_dots.value(i); }

private:
    void apply();
    QList<KivoAnimatedDot *> m_dots;
    int m_filled;
    bool m_error;
};
