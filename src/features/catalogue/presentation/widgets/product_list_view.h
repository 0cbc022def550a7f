#pragma once

#include "features/catalogue/domain/inventory_list.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

// The rows of one tab of an InventoryList: one row per product card. The delegate reads
// the list itself, so a row costs nothing until it is painted.
class InventoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ProductIdRole = Qt::UserRole + 1 };

    explicit InventoryListModel(const InventoryList *list, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    InventoryTab tab() const { return m_tab; }
    // Rebuilds the rows (after the list, its search or the tab changed).
    void show(InventoryTab tab);
    const ProductModel &productAt(int row) const { return m_list->product(m_rows[row]); }
    StockStatus statusAt(int row) const { return m_list->status(m_rows[row]); }

private:
    const InventoryList *m_list;
    InventoryTab m_tab = InventoryTab::all;
    QList<qsizetype> m_rows;
};

// Paints one product card: the picture (or a bag on a tint of the stock colour), the name,
// the badges (deleted, stock, expiry, category), and at the right the price and profit, or
// a red crossed-out cloud for a product whose upload was given up. Deleted products are
// drawn at 60 % opacity.
class ProductCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 76;
    static constexpr int kGap = 8;

    struct Context {
        std::function<bool()> french;
        std::function<bool()> dark;
    };
    ProductCardDelegate(const InventoryListModel *model, Context context, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The texts of a card, for tests: the stock badge, and the price and profit lines.
    static QString stockText(const ProductModel &product, bool french);
    static QString priceText(const ProductModel &product);
    static QString profitText(const ProductModel &product, bool french);
    // The rectangle of the sync-failed cloud in a card drawn in `rect`.
    static QRect cloudRect(const QRect &rect);

private:
    const InventoryListModel *m_model;
    Context m_context;
};

// The cards, one under the other, with the gaps of the delegate; emits the tapped row.
class ProductListView : public QListView {
    Q_OBJECT
public:
    explicit ProductListView(QWidget *parent = nullptr);

signals:
    void productActivated(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
