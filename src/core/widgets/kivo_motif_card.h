#pragma once

#include "core/theme/app_theme.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainterPath>
#include <QWidget>

#include <optional>

enum class CardMotif { none, bearing, coin, barcode, growth, crates };
enum class MotifCorner { topLeft, topRight, bottomLeft, bottomRight };

// Draws one faint line motif (8% of the motif colour, stroke 0.35% of the card's width)
// near a corner of a card; nothing on light backgrounds (relative luminance above 0.82).
class MotifPainter {
public:
    MotifPainter(CardMotif motif, MotifCorner corner, const QColor &color, const QColor &background)
        : m_motif(motif), m_corner(corner), m_color(color), m_background(background)
    {
    }

    void paint(QPainter &painter, const QSizeF &size) const;
    // Draws what paint() draws on a card of `size`, straight into the top-left `pixels` of
    // `image` (premultiplied ARGB, transparent there beforehand), with the card's point `origin`
    // at the image's top-left and scaled by the image's device pixel ratio. Every stroke is
    // a circle or a straight segment, so the coverage of each pixel is worked out directly
    // instead of going through the general path rasteriser (many times faster on a wide
    // card). Returns false, leaving the image alone, when it cannot draw the motif this way.
    bool rasterize(QImage &image, QSize pixels, const QSizeF &size, QPointF origin) const;
    // The motif's outline in card coordinates (after the corner transform); empty when
    // nothing would be drawn.
    QPainterPath path(const QSizeF &size) const;
    QPen pen(double cardWidth) const;
    bool shouldRepaint(const MotifPainter &old) const;
    bool drawsOn(const QSizeF &size) const;

    static double relativeLuminance(const QColor &c);

    CardMotif motif() const { return m_motif; }
    MotifCorner corner() const { return m_corner; }

private:
    QPainterPath drawingPath(double w, double h) const;
    QTransform cornerTransform(double w, double h) const;

    CardMotif m_motif;
    MotifCorner m_corner;
    QColor m_color;
    QColor m_background;
};

struct KivoBoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
};

// A rounded card with a faint line drawing in one corner, cut off by the card's edge.
class KivoMotifCard : public QWidget {
    Q_OBJECT
public:
    KivoMotifCard(const QColor &background, const QColor &motifColor, CardMotif motif, QWidget *child = nullptr,
                  QWidget *parent = nullptr);

    void setChild(QWidget *child);
    void setBackgroundColor(const QColor &c);
    void setMotifColor(const QColor &c);
    void setMotif(CardMotif motif);
    // Only the corner changed: the card keeps what it has drawn until it repaints for
    // another reason.
    void setCorner(MotifCorner corner);
    void setRadius(double radius);
    void setBoxShadow(std::optional<KivoBoxShadow> shadow);
    void setBorder(std::optional<KivoBorderSide> border);
    void setPadding(const QMargins &padding);

    CardMotif motif() const { return m_motif; }
    MotifCorner corner() const { return m_corner; }
    // How many times a change asked for the motif to be repainted.
    int repaintRequests() const { return m_repaintRequests; }
    std::optional<MotifPainter> painter() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void changePainter(const std::function<void()> &change);
    const QImage &motifLayer(const MotifPainter &motif);

    QColor m_background, m_motifColor;
    CardMotif m_motif;
    MotifCorner m_corner = MotifCorner::topRight;
    double m_radius = 16;
    std::optional<KivoBorderSide> m_border;
    int m_repaintRequests = 0;

    // The motif drawn once for the card's current size and shape, already cut to the
    // rounded rectangle; a repaint only copies it. Redrawn when anything it shows changes.
    struct LayerKey {
        QSize size;
        qreal dpr = 0;
        CardMotif motif = CardMotif::none;
        MotifCorner corner = MotifCorner::topLeft;
        QRgb color = 0, background = 0;
        double radius = 0;
        bool operator==(const LayerKey &) const = default;
    };
    LayerKey m_layerKey;
    QImage m_layer;
    QRect m_layerArea; // the part of the card the buffer covers
};
