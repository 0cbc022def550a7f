#pragma once

// The sale screen's small painted pieces: round icon buttons, panels with a rounded
// background of their own, and the line glyphs the buttons show.

#include <QColor>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QPainter;

// Line glyphs drawn in `c` inside `b`.
namespace PosGlyphs {
void cart(QPainter &p, const QRectF &b, const QColor &c);
void gear(QPainter &p, const QRectF &b, const QColor &c);
void trash(QPainter &p, const QRectF &b, const QColor &c);
void chevron(QPainter &p, const QRectF &b, const QColor &c, bool up);
void minus(QPainter &p, const QRectF &b, const QColor &c);
void plus(QPainter &p, const QRectF &b, const QColor &c);
void search(QPainter &p, const QRectF &b, const QColor &c);
void close(QPainter &p, const QRectF &b, const QColor &c);
} // namespace PosGlyphs

// A flat round button `size` square whose content is painted by a function in `color`
// (grey when disabled) on `fill`; hovering darkens the fill, or tints an empty one.
class PosIconButton : public QPushButton {
public:
    using Painter = std::function<void(QPainter &, const QRectF &, const QColor &)>;
    PosIconButton(Painter painter, const QString &name, QWidget *parent, int size = 40);
    QColor color;
    QColor fill = Qt::transparent;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Painter m_painter;
};

// A widget with a rounded background of its own: `fill` with an optional `border`, rounded
// at the top only when `topOnly`, with a soft shadow above it when `shadow`.
class PosPanel : public QWidget {
public:
    explicit PosPanel(QWidget *parent) : QWidget(parent) {}
    QColor fill = Qt::white;
    QColor border = Qt::transparent;
    double radius = 0;
    bool topOnly = false;
    bool shadow = false;

protected:
    void paintEvent(QPaintEvent *event) override;
};
