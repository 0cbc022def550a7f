#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

// How well a product is stocked, one rule for every screen.
enum class StockStatus { healthy, low, out };

// "StockStatus.healthy", "StockStatus.low", "StockStatus.out".
QString stockStatusText(StockStatus status);

// A product that does not track stock is healthy; a tracked one with 0 or less is out;
// above its low-stock threshold healthy; otherwise (1 up to the threshold) low.
StockStatus stockStatusOf(bool tracksStock, qint64 quantity, qint64 lowStockThreshold);

// The colour of a status: green healthy, amber low, red out.
QColor stockStatusColor(StockStatus status);

// The small painted mark of a stock status, in a square of `size` points: a disc with a
// tick (healthy), a triangle with an exclamation mark (low), an octagon with a cross (out),
// each a shape at 20 % opacity under a symbol in the full colour.
class StockIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StockIndicator(StockStatus status = StockStatus::healthy, double size = 12, QWidget *parent = nullptr);

    StockStatus status() const { return m_status; }
    void setStatus(StockStatus status);
    double markSize() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws the mark in `box` (its side is the smaller of width and height, centred), for
    // list delegates that paint many of them.
    static void paint(QPainter &painter, const QRectF &box, StockStatus status);
    // The width of the exclamation stroke of the low mark at a size: 0.12 of the side.
    static double exclamationWidth(double size) { return 0.12 * size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StockStatus m_status;
    double m_size;
};
