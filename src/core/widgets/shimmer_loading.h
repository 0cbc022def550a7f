#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

// The shimmer's colours for the theme of `context`.
struct ThemeShimmer {
    static QColor base(const QWidget *context);
    static QColor highlight(const QWidget *context);
};

// Repaints every pixel its widget covers with a sweeping gradient (source-in), so the
// child's own colours vanish and only its shapes show.
class ShimmerEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ShimmerEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}
    void setProgress(double p);
    double progress() const { return _progress; }
    void setColors(const QColor &base, const QColor &highlight);
    // The gradient for a child of `size` at progress p (0..1).
    static QLinearGradient gradientFor(const QSizeF &size, double p, const QColor &base, const QColor &highlight);

protected:
    void draw(QPainter *painter) override;

private:
    double _progress = 0;
    QColor _base, _highlight;
};

// Shows its child through the shimmer (1200 ms per sweep, repeating while shown).
class ShimmerWrap : public QWidget {
    Q_OBJECT
public:
    static constexpr int sweepMs = 1200;
    explicit ShimmerWrap(QWidget *child = nullptr, QWidget *parent = nullptr);
    void setChild(QWidget *child);
    ShimmerEffect *effect() const { return _effect; }
    const QVariantAnimation *controller() const { return &_controller; }
    // Holds the sweep at p (tests and screenshots).
    void freezeAt(double p);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshColors();
    ShimmerEffect *_effect;
    QVariantAnimation _controller;
    bool _frozen = false;
};

// An opaque white rounded block; without a width it spans its column.
class ShimmerBox : public QWidget {
    Q_OBJECT
public:
    ShimmerBox(std::optional<double> width, double height, double radius = 4, QWidget *parent = nullptr);
    double radius() const { return _radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _radius;
};

// The ready-made screen placeholders (each is wrapped in the shimmer).
class DashboardShimmer : public ShimmerWrap {
    Q_OBJECT
public:
    explicit DashboardShimmer(QWidget *parent = nullptr);
};
class ProductListShimmer : public ShimmerWrap {
    Q_OBJECT
public:
    explicit ProductListShimmer(int itemCount = 6, QWidget *parent = nullptr);
};
class ListTileShimmer : public ShimmerWrap {
    Q_OBJECT
public:
    explicit ListTileShimmer(int itemCount = 6, QWidget *parent = nullptr);
};
class PosShimmer : public ShimmerWrap {
    Q_OBJECT
public:
    explicit PosShimmer(int itemCount = 8, QWidget *parent = nullptr);
};
class AnalyticsShimmer : public ShimmerWrap {
    Q_OBJECT
public:
    explicit AnalyticsShimmer(QWidget *parent = nullptr);
};
// A chat bubble (not shimmering) holding three shimmering bars.
class AiTypingShimmer : public QWidget {
    Q_OBJECT
public:
    explicit AiTypingShimmer(QWidget *parent = nullptr);
    QColor bubbleColor() const;
    ShimmerWrap *bars() const { return _wrap; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    ShimmerWrap *_wrap;
    QList<ShimmerBox *> _bars;
};
