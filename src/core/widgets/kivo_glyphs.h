#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Small line glyphs the kit draws itself (rounded strokes, scaled to the given square).
namespace KivoGlyphs {
void backArrow(QPainter &p, const QRectF &box, const QColor &color);
void backspace(QPainter &p, const QRectF &box, const QColor &color);
void cloudDone(QPainter &p, const QRectF &box, const QColor &color);
void cloudUpload(QPainter &p, const QRectF &box, const QColor &color);
void cloudOff(QPainter &p, const QRectF &box, const QColor &color);
void cloudOutline(QPainter &p, const QRectF &box, const QColor &color);
} // namespace KivoGlyphs
