#pragma once

#include "core/theme/app_colors.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QRgb>
#include <QWidget>

#include <array>
#include <functional>

class QPainter;

// The woven look of the splash and welcome backgrounds: bands of small coloured cells in
// the manner of a woven cloth, and fields of small line symbols. Everything is drawn with
// plain painter primitives and nothing is random: the same size always gives the same
// picture.
namespace WovenPattern {

// The five cell colours, used in this order.
inline constexpr std::array<QRgb, 5> palette = KivoColors::wovenThreads;
inline constexpr QRgb background = KivoColors::wovenBackground;
inline constexpr int rowCount = 7;

struct BandStyle {
    double evenOpacity;
    double oddOpacity;
    QRgb lineColor;
};
inline constexpr BandStyle splashBand{0.36, 0.28, KivoColors::wovenSplashBand};
inline constexpr BandStyle welcomeBand{0.18, 0.13, KivoColors::wovenWelcomeBand};

// One cell of a band: its rectangle (2 short of the next cell on the right and below) and
// its index into the palette.
struct Cell {
    QRectF rect;
    int colorIndex = 0;
    bool operator==(const Cell &) const = default;
};

// Cell width of row `row` (36 on even rows, 28 on odd ones).
int cellWidth(int row);
// The cells of row `row` of a band over `zone`; the last one may run past the zone's right.
QList<Cell> bandRow(const QRectF &zone, int row);
// The colour of a cell in a band: the palette colour at the row's opacity.
QColor cellColor(const Cell &cell, int row, const BandStyle &style);
// Seven rows of cells and eight horizontal rules over `zone`.
void paintBand(QPainter &painter, const QRectF &zone, const BandStyle &style);

} // namespace WovenPattern

// The splash background in three horizontal zones: a woven band on top (to 40 % of the
// height), a grid of crossed line symbols in the middle (to 75 %) and a grid of small
// diamonds at the bottom. Stateless; a new instance never asks for a repaint.
class KenteNsibidiSplashPainter {
public:
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const KenteNsibidiSplashPainter &) const { return false; }

    static QRectF topZone(const QSizeF &size);
    static QRectF middleZone(const QSizeF &size);
    static QRectF bottomZone(const QSizeF &size);
    // Top-left corners of the symbol cells of the middle zone, row by row.
    static QList<QPointF> symbolCells(const QRectF &zone);
    // Whether the symbol of the cell at `corner` carries its small ring.
    static bool symbolHasRing(const QPointF &corner);
    // Top-left corners of the diamond cells of the bottom zone, row by row.
    static QList<QPointF> diamondCells(const QRectF &zone);

private:
    void paintTopKenteZone(QPainter &painter, const QRectF &zone) const;
    void paintMiddleNsibidiZone(QPainter &painter, const QRectF &zone) const;
    void paintBottomAdinkraZone(QPainter &painter, const QRectF &zone) const;
};

// The welcome background: a faint woven band over the top 38 % that melts into the dark
// page, and a field of small diamonds over the whole canvas. Stateless.
class WelcomeBackgroundPainter {
public:
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const WelcomeBackgroundPainter &) const { return false; }

    static QRectF bandZone(const QSizeF &size);
    // Top-left corners of the diamond cells of the symbol field, row by row.
    static QList<QPointF> fieldCells(const QSizeF &size);

private:
    void paintKenteTop(QPainter &painter, const QSizeF &size) const;
    void paintAdinkraField(QPainter &painter, const QSizeF &size) const;
};

// A full-window background that draws a painter once per size into a picture of its own
// and afterwards only copies it, so animations above it never make it draw again.
class WovenBackground : public QWidget {
    Q_OBJECT
public:
    using PaintFunction = std::function<void(QPainter &, const QSizeF &)>;

    explicit WovenBackground(PaintFunction paint, QWidget *parent = nullptr);

    static WovenBackground *splash(QWidget *parent = nullptr);
    static WovenBackground *welcome(QWidget *parent = nullptr);

    // How often the painter has drawn (once per distinct size shown).
    int renderCount() const { return m_renders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintFunction m_paint;
    QPixmap m_cache;
    int m_renders = 0;
};
