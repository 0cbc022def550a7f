#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

// Three dots in a travelling wave (850 ms per cycle; the wave ignores the motion scale).
void kivoPaintDotWave(QPainter &p, const QPointF &center, const QColor &color, double dotSize, double spacing,
                      double phaseValue);

class KivoDotLoader : public QWidget {
    Q_OBJECT
public:
    static constexpr int cycleMs = 850;
    KivoDotLoader(const QColor &color, double dotSize, double spacing, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    double dotSize() const { return m_dotSize; }
    double spacing() const { return m_spacing; }
    const QVariantAnimation *controller() const { return &m_controller; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Scale and opacity of dot i at controller value v (0..1).
    static double dotScale(int i, double v);
    static double dotOpacity(int i, double v);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    double m_dotSize, m_spacing;
    QVariantAnimation m_controller;
};

// The centred loading state of a screen or panel: the dot loader in the accent.
class KivoLoading : public QWidget {
    Q_OBJECT
public:
    explicit KivoLoading(double size = 36, QWidget *parent = nullptr);
    KivoDotLoader *loader() const { return m_loader; }

private:
    KivoDotLoader *m_loader;
};
