#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QRgb>
#include <QString>

// One row of the units panel's list. The variants are tiles: a variant's head (its label over
// its count and prices) and, while it is open, one row per piece under it (a dot and the
// condition in the condition's colour over the IMEI, the price at the right) make one tile.
struct ProductUnitsRowLook {
    QString id;         // "variant:" + the variant's key, or "unit:" + the piece's id
    bool piece = false; // a piece of the variant above it, not a variant's head
    QString title;      // the variant's label, or the piece's condition
    QString detail;     // the count and prices, or the IMEI (a piece without one shows none)
    QString price;      // the piece's price
    QRgb colour = 0;    // the piece's condition colour
    bool lastOfTile = false;

    bool operator==(const ProductUnitsRowLook &) const = default;
};

// The rows of the units panel, tile after tile.
class ProductUnitsListModel : public KivoRowsModelOf<ProductUnitsRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const ProductUnitsRowLook &look) const override;
    QStringList shownTexts(const ProductUnitsRowLook &look) const override;
};

// Paints the rows as tiles: a tile's border runs round its head and its pieces, a hairline
// parts two rows, a pressed row shrinks a little inside its tile.
class ProductUnitsRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    ProductUnitsRowDelegate(const ProductUnitsListModel *model, KivoCardList *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;
    int gapAfter(const QModelIndex &index) const override;

private:
    // The tile's surface and border behind one row.
    void paintTile(QPainter *painter, const QRect &card, const ProductUnitsRowLook &look) const;
    void paintHead(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                   const ProductUnitsRowLook &look) const;
    void paintPiece(QPainter *painter, const QRect &content, const ProductUnitsRowLook &look) const;

    const ProductUnitsListModel *m_model;
    const KivoCardList *m_view;
};
