#pragma once

#include "core/models/product_model.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/variant_group.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

// What the sale screen offers, free of widgets: the store's sellable products with their
// stock less what unpaid invoices hold, one tile per variant where a product's in-stock
// pieces fall into two variants or more, filtered by the search text.
//
// Search keys are prepared once per product list (at the first search, or when asked), so a
// keystroke only scans; a text that extends the previous one scans only the previous matches.
class PosCatalogue {
public:
    // One tile of the grid: a product and, for a variant tile, one group of its pieces.
    struct Tile {
        qsizetype product = -1; // index into products()
        int group = -1;         // index into groupsOf(product), -1 for a product tile
        bool operator==(const Tile &) const = default;
    };

    // Whether the product is offered at all: active, not deleted, and not tracking stock
    // with a quantity below 1.
    static bool isSellable(const ProductModel &product);

    // Keeps the sellable products, in the order given.
    void setProducts(QList<ProductModel> products, const QString &languageCode);
    // In-stock pieces by product id; pieces whose id is held by an unpaid invoice are left
    // out of the variant tiles.
    // `labelsByProduct` words a product's variant keys in the screen's language (its
    // template's labels); a product without one keeps the labels its pieces were taken in with.
    void setUnits(const QHash<QString, QList<ProductUnit>> &unitsByProduct, const QSet<QString> &reservedUnitIds,
                  const QHash<QString, ProductUnit::LabelFor> &labelsByProduct = {});
    // Product id -> quantity held by unpaid invoices.
    void setReservations(const QHash<QString, qint64> &reservedQty);
    // Trimmed and lower-cased before matching; an empty text keeps everything.
    void setSearch(const QString &text);
    // Makes the search keys of the products now (the first search makes them otherwise): the
    // screen calls it once the first tiles are painted, so that opening does not wait for them.
    void prepareSearch() const;

    const QList<ProductModel> &products() const { return m_products; }
    const QList<Tile> &tiles() const;
    int tileCount() const { return int(tiles().size()); }
    bool hasAnyProduct() const { return !m_products.isEmpty(); }
    QString searchText() const { return m_search; }

    const ProductModel &productOf(const Tile &tile) const { return m_products[tile.product]; }
    const ProductVariantGroup *groupOf(const Tile &tile) const;
    QString displayName(const Tile &tile) const { return m_names[tile.product]; }
    qint64 reservedFor(const QString &productId) const { return m_reserved.value(productId, 0); }

    // The tile's stock: the group's piece count, else the product's quantity.
    qint64 quantity(const Tile &tile) const;
    // The group's lowest piece price when at least 1, else the product's selling price.
    qint64 price(const Tile &tile) const;
    // The "left" count: the group's count, else the quantity less reservations (0 to quantity).
    qint64 left(const Tile &tile) const;
    // Held by unpaid invoices (product tiles only).
    qint64 held(const Tile &tile) const;
    // Amber stock line: a group of at most 1 piece, or a tracked product from 1 to its
    // low-stock threshold.
    bool lowStock(const Tile &tile) const;
    // The product's unit, kPieces when it has none.
    QString unitName(const Tile &tile) const;
    // The unit of a product that names none (the stock line words it in the screen's language).
    static inline const QString kPieces = QStringLiteral("pcs");
    // The unit as it reads after a count: a unit word takes its plural when the count does
    // ("8 pieces", "5 pièces", "1 piece"); abbreviations ("pcs", "kg", "ml") and texts of
    // several words stay as they are.
    static QString countedUnit(const QString &unit, bool plural, bool french);

    // The in-stock pieces of the product that unpaid invoices do not hold, in the order given.
    QList<ProductUnit> freeUnitsOf(const QString &productId) const { return m_freeUnits.value(productId); }

private:
    void rebuildGroups();
    void invalidate()
    {
        m_tilesValid = false;
        m_matchesValid = false;
    }
    void updateMatches() const;
    bool matches(qsizetype index) const;

    QList<ProductModel> m_products;
    QStringList m_names;
    mutable QStringList m_keys; // lower-cased name + '\n' + lower-cased category, made on demand
    mutable bool m_keysValid = false;
    QHash<QString, QList<ProductUnit>> m_freeUnits;
    QHash<QString, ProductUnit::LabelFor> m_unitLabels;
    QHash<QString, QList<ProductVariantGroup>> m_groups; // only for products with 2+ groups
    QHash<QString, qint64> m_reserved;
    QString m_search;
    // Products matching m_matchedFor, so that a longer text only scans the previous matches.
    mutable QList<qsizetype> m_matches;
    mutable QString m_matchedFor;
    mutable bool m_matchesValid = false;
    mutable QList<Tile> m_tiles;
    mutable bool m_tilesValid = false;
};
