#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

struct ProductModel;

// How well a product is stocked: enough (or stock not tracked), at or below its low-stock
// threshold, or none left.
enum class StockStatus { healthy, low, out };

// "StockStatus.healthy", "StockStatus.low", "StockStatus.out".
QString stockStatusText(StockStatus status);
// A product that does not track stock is healthy; a tracked one with a quantity of 0 or less
// is out, above its threshold healthy, otherwise low.
StockStatus stockStatusOf(const ProductModel &product);
// Green, amber or red.
QColor stockStatusColor(StockStatus status);

// The small painted mark of a stock status in a square of `size` logical points: a tinted
// disc with a tick, a tinted triangle with an exclamation mark, or a tinted octagon with a
// cross, in the status colour.
class StockIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StockIndicator(StockStatus status, double size, QWidget *parent = nullptr);

    StockStatus status() const { return m_status; }
    double markSize() const { return m_size; }
    QColor color() const { return stockStatusColor(m_status); }
    QSize sizeHint() const override;

    // Draws the mark of `status` in the square of side `size` at the painter's origin.
    static void paintMark(QPainter &painter, StockStatus status, double size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StockStatus m_status;
    double m_size;
};
