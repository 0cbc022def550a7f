#pragma once

#include "core/utils/currency.h"
#include "features/sales/domain/pos_catalogue.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

class SalesStrings;

// The tiles of a PosCatalogue as a list model: one row per tile; the delegate reads the
// catalogue itself, so a row costs nothing until it is painted.
class PosCatalogueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ProductIdRole = Qt::UserRole + 1, GroupLabelRole, PriceRole, LeftRole, HeldRole };

    explicit PosCatalogueModel(const PosCatalogue *catalogue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const PosCatalogue &catalogue() const { return *m_catalogue; }
    const PosCatalogue::Tile &tileAt(int row) const { return m_catalogue->tiles()[row]; }
    // Call after the catalogue's products, units, reservations or search changed.
    void reload();

private:
    const PosCatalogue *m_catalogue;
};

// Paints one product tile: picture box, cart pill or add mark, name, variant label, price,
// stock line and held-for-invoices line; the border is accent while the tile is in the cart.
class PosTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Context {
        std::function<bool(const PosCatalogue::Tile &)> inCart;
        std::function<qint64(const PosCatalogue::Tile &)> cartQuantity;
        std::function<KivoCurrency()> currency;
        std::function<bool()> french;
        std::function<bool()> dark;
    };
    PosTileDelegate(const PosCatalogueModel *model, Context context, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setTileSize(QSize size) { m_size = size; }
    // The pill's rectangle inside a tile of the given rectangle.
    static QRect pillRect(const QRect &tile);
    // The tile's texts: "<n> <unit> left", and "<n> held for invoices" (empty when none).
    static QString leftText(const PosCatalogue &catalogue, const PosCatalogue::Tile &tile, bool french);
    static QString heldText(const PosCatalogue &catalogue, const PosCatalogue::Tile &tile, bool french);

private:
    const PosCatalogueModel *m_model;
    Context m_context;
    QSize m_size{190, 200};
};

// The grid: tiles at most 190 wide on a window at least 900 wide, else two columns;
// spacing 10, width to height 0.95. Emits the tapped tile, the pill, and long presses.
class PosCatalogueView : public QListView {
    Q_OBJECT
public:
    explicit PosCatalogueView(QWidget *parent = nullptr);
    void setTileDelegate(PosTileDelegate *delegate);
    QSize tileSize() const { return m_tile; }
    // Lays the grid out for the current width.
    void relayout();

signals:
    void tileActivated(int row);
    void pillActivated(int row);
    void detailRequested(int row);
    void firstPaint();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    PosTileDelegate *m_delegate = nullptr;
    QSize m_tile{190, 200};
    bool m_painted = false;
};
