#pragma once

#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

// The shimmer's colours for the theme of `context`.
struct ThemeShimmer {
    static QColor base(const QWidget *context);
    static QColor highlight(const QWidget *context);
};

// Shows its child through the shimmer: a light band sweeping across it (1200 ms per sweep,
// repeating while shown). The placeholder shapes inside it (ShimmerBox and the placeholder
// cards) paint themselves in the sweep's colours instead of their own, so every pixel a
// shape covers takes the gradient's colour at that point and shapes nested in one another
// merge into one silhouette. Other widgets inside it keep their own colours.
class ShimmerWrap : public QWidget {
    Q_OBJECT
public:
    static constexpr int sweepMs = 1200;
    explicit ShimmerWrap(QWidget *child = nullptr, QWidget *parent = nullptr);
    void setChild(QWidget *child);
    const QVariantAnimation *controller() const { return &m_controller; }
    // Holds the sweep at p (tests and screenshots).
    void freezeAt(double p);
    double progress() const { return m_progress; }

    // The gradient across a child of `size` at progress p (0..1): three widths wide, its
    // highlight line travelling from half a width left of the child to half a width right.
    static QLinearGradient gradientFor(const QSizeF &size, double p, const QColor &base, const QColor &highlight);
    // The brush the shapes inside paint with, in this wrap's coordinates.
    const QBrush &brush() const { return m_brush; }
    // The nearest wrap around `widget`, or null.
    static ShimmerWrap *around(const QWidget *widget);
    // Fills `shape` (a widget inside a wrap) with the sweep as a rectangle rounded by
    // `radius`; outside a wrap the shape is plain white.
    static void paintShape(QWidget *shape, double radius);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setProgress(double p);
    void refreshColors();
    void rebuildBrush();

    QVariantAnimation m_controller;
    QColor m_base, m_highlight;
    // The gradient at progress 0; each frame only moves it sideways.
    QBrush m_brush;
    double m_progress = 0;
    bool m_frozen = false;
};

// An opaque white rounded block; without a width it spans its column.
class ShimmerBox : public QWidget {
    Q_OBJECT
public:
    ShimmerBox(std::optional<double> width, double height, double radius = 4, QWidget *parent = nullptr);
    double radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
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
    ShimmerWrap *bars() const { return m_wrap; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    ShimmerWrap *m_wrap;
    QList<ShimmerBox *> m_bars;
};
