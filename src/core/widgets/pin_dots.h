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

    bool isFilled() const { return _filled; }
    bool hasError() const { return _error; }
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
    const QVariantAnimation *pulse() const { return &_pulse; }
    int pulseCount() const { return _pulses; }

    QSize sizeHint() const override { return {44, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startPulse();
    void startColorChange();

    bool _filled = false;
    bool _error = false;
    QVariantAnimation _pulse;
    QVariantAnimation _colors;
    QColor _fromFill, _fromBorder;
    int _pulses = 0;
};

// A centred row of `length` dots; dot i is filled while i < filledCount.
class PinDots : public QWidget {
    Q_OBJECT
public:
    explicit PinDots(int length = 4, int filledCount = 0, bool hasError = false, QWidget *parent = nullptr);

    int length() const { return int(_dots.size()); }
    int filledCount() const { return _filled; }
    bool hasError() const { return _error; }
    void setFilledCount(int count);
    void setHasError(bool error);
    KivoAnimatedDot *dot(int i) const { return _dots.value(i); }

private:
    void apply();
    QList<KivoAnimatedDot *> _dots;
    int _filled;
    bool _error;
};
