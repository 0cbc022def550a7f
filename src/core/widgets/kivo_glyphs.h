#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Small glyphs of the kit, scaled to the given square: the toolkit's standard icons (Material
// Icons: arrow_back, backspace, cloud_done, cloud_upload, cloud_off, cloud_queue), or line
// drawings of the same meaning when that font is not loaded.
namespace KivoGlyphs {
void backArrow(QPainter &p, const QRectF &box, const QColor &color);
void backspace(QPainter &p, const QRectF &box, const QColor &color);
void cloudDone(QPainter &p, const QRectF &box, const QColor &color);
void cloudUpload(QPainter &p, const QRectF &box, const QColor &color);
void cloudOff(QPainter &p, const QRectF &box, const QColor &color);
void cloudOutline(QPainter &p, const QRectF &box, const QColor &color);
} // namespace KivoGlyphs
