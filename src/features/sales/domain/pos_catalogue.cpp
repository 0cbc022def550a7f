#include "features/sales/domain/pos_catalogue.h"

#include "features/sales/domain/sale_cart.h"

bool PosCatalogue::isSellable(const ProductModel &product)
{
    return product.isActive && !product.deletedAt && !(product.tracksStock && product.quantity < 1);
}

void PosCatalogue::setProducts(const QList<ProductModel> &products, const QString &languageCode)
{
    m_products.clear();
    m_names.clear();
    m_keys.clear();
    m_products.reserve(products.size());
    m_names.reserve(products.size());
    m_keys.reserve(products.size());
    for (const ProductModel &p : products) {
        if (!isSellable(p))
            continue;
        const QString name = p.displayName(languageCode);
        m_products.append(p);
        m_names.append(name);
        m_keys.append(name.toLower() + QLatin1Char('\n') + p.category.value_or(QString()).toLower());
    }
    invalidate();
}

void PosCatalogue::setUnits(const QHash<QString, QList<ProductUnit>> &unitsByProduct,
                            const QSet<QString> &reservedUnitIds)
{
    m_freeUnits.clear();
    for (auto it = unitsByProduct.constBegin(); it != unitsByProduct.constEnd(); ++it) {
        QList<ProductUnit> free;
        for (const ProductUnit &u : it.value())
            if (!reservedUnitIds.contains(u.id))
                free.append(u);
        if (!free.isEmpty())
            m_freeUnits.insert(it.key(), free);
    }
    rebuildGroups();
    invalidate();
}

void PosCatalogue::rebuildGroups()
{
    m_groups.clear();
    for (auto it = m_freeUnits.constBegin(); it != m_freeUnits.constEnd(); ++it) {
        if (it.value().size() < 2)
            continue;
        QList<ProductVariantGroup> groups = ProductVariantGroup::group(it.value());
        if (groups.size() >= 2)
            m_groups.insert(it.key(), std::move(groups));
    }
}

void PosCatalogue::setReservations(const QHash<QString, qint64> &reservedQty)
{
    m_reserved = reservedQty;
}

void PosCatalogue::setSearch(const QString &text)
{
    const QString normalised = text.trimmed().toLower();
    if (normalised == m_search)
        return;
    m_search = normalised;
    invalidate();
}

bool PosCatalogue::matches(qsizetype index) const
{
    return m_search.isEmpty() || m_keys[index].contains(m_search);
}

const QList<PosCatalogue::Tile> &PosCatalogue::tiles() const
{
    if (m_tilesValid)
        return m_tiles;
    m_tiles.clear();
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        if (!matches(i))
            continue;
        const auto groups = m_groups.constFind(m_products[i].id);
        if (groups == m_groups.constEnd()) {
            m_tiles.append({i, -1});
            continue;
        }
        for (int g = 0; g < groups->size(); ++g)
            m_tiles.append({i, g});
    }
    m_tilesValid = true;
    return m_tiles;
}

const ProductVariantGroup *PosCatalogue::groupOf(const Tile &tile) const
{
    if (tile.group < 0)
        return nullptr;
    const auto groups = m_groups.constFind(m_products[tile.product].id);
    if (groups == m_groups.constEnd() || tile.group >= groups->size())
        return nullptr;
    return &(*groups)[tile.group];
}

qint64 PosCatalogue::quantity(const Tile &tile) const
{
    if (const ProductVariantGroup *g = groupOf(tile))
        return g->count();
    return productOf(tile).quantity;
}

qint64 PosCatalogue::price(const Tile &tile) const
{
    if (const ProductVariantGroup *g = groupOf(tile); g && g->minPrice() >= 1)
        return g->minPrice();
    return productOf(tile).sellingPrice;
}

qint64 PosCatalogue::left(const Tile &tile) const
{
    if (const ProductVariantGroup *g = groupOf(tile))
        return g->count();
    const ProductModel &p = productOf(tile);
    return sellableQuantity(p.quantity, reservedFor(p.id));
}

qint64 PosCatalogue::held(const Tile &tile) const
{
    if (groupOf(tile))
        return 0;
    return reservedFor(productOf(tile).id);
}

bool PosCatalogue::lowStock(const Tile &tile) const
{
    if (const ProductVariantGroup *g = groupOf(tile))
        return g->count() <= 1;
    const ProductModel &p = productOf(tile);
    return p.tracksStock && p.quantity >= 1 && p.quantity <= p.lowStockThreshold;
}

QString PosCatalogue::unitName(const Tile &tile) const
{
    const auto &unit = productOf(tile).unit;
    return unit && !unit->isEmpty() ? *unit : QStringLiteral("pcs");
}
