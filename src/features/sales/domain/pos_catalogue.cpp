/*
 * Turns the store's products, free pieces and search text into the tiles of the sale grid, and
 * answers for each tile its stock, price and unit. The setters store their input and drop only the
 * cached results it affects; tiles() then recomputes on demand, first the matching product
 * indexes, then one tile per product or per variant group. A tile is just a pair of indexes
 * resolved at each call, so it should not be kept across setProducts or setUnits. The caches are
 * mutable and filled from const methods without a lock, so even const calls must not run at the
 * same time on several threads.
 */
#include "features/sales/domain/pos_catalogue.h"

#include "features/sales/domain/sale_cart.h"

#include <algorithm>

bool PosCatalogue::isSellable(const ProductModel &product)
{
    return product.isActive && !product.deletedAt && !(product.tracksStock && product.quantity < 1);
}

void PosCatalogue::setProducts(QList<ProductModel> products, const QString &languageCode)
{
    // The list is kept as given (shared, not copied) unless something in it is not for sale.
    if (!std::all_of(products.cbegin(), products.cend(), isSellable)) {
        QList<ProductModel> sellable;
        sellable.reserve(products.size());
        for (const ProductModel &p : std::as_const(products))
            if (isSellable(p))
                sellable.append(p);
        products = std::move(sellable);
    }
    m_products = std::move(products);
    // Names and search keys run parallel to m_products by index, so both go with the old list. The
    // names are rebuilt at once, the keys only in prepareSearch.
    m_names.clear();
    m_keys.clear();
    m_keysValid = false;
    m_names.reserve(m_products.size());
    for (const ProductModel &p : std::as_const(m_products))
        m_names.append(p.displayName(languageCode));
    // Matches and tiles hold indexes into the previous list and would point at other products. The
    // variant groups are keyed by product id, so they can stay.
    invalidate();
}

void PosCatalogue::prepareSearch() const
{
    if (m_keysValid)
        return;
    m_keys.clear();
    m_keys.reserve(m_products.size());
    // The line break keeps name and category apart, so a match cannot run from one into the other:
    // "Case" in category "Red" gives "case\nred", and "ser" does not find it.
    for (qsizetype i = 0; i < m_products.size(); ++i)
        m_keys.append(m_names[i].toLower() + QLatin1Char('\n') + m_products[i].category.value_or(QString()).toLower());
    m_keysValid = true;
}

void PosCatalogue::setUnits(const QHash<QString, QList<ProductUnit>> &unitsByProduct,
                            const QSet<QString> &reservedUnitIds,
                            const QHash<QString, ProductUnit::LabelFor> &labelsByProduct)
{
    m_unitLabels = labelsByProduct;
    m_freeUnits.clear();
    for (auto it = unitsByProduct.constBegin(); it != unitsByProduct.constEnd(); ++it) {
        QList<ProductUnit> free;
        for (const ProductUnit &u : it.value())
            if (!reservedUnitIds.contains(u.id))
                free.append(u);
        // Products with no free piece get no entry, so freeUnitsOf gives them an empty list and
        // they keep a plain product tile.
        if (!free.isEmpty())
            m_freeUnits.insert(it.key(), free);
    }
    rebuildGroups();
    m_tilesValid = false; // the products, and so the search matches, are unchanged
}

void PosCatalogue::rebuildGroups()
{
    m_groups.clear();
    for (auto it = m_freeUnits.constBegin(); it != m_freeUnits.constEnd(); ++it) {
        if (it.value().size() < 2)
            continue;
        QList<ProductVariantGroup> groups = ProductVariantGroup::group(it.value(), m_unitLabels.value(it.key()));
        // A single group would only repeat the product, so it is not kept and the product shows as
        // one tile. The size check above skips grouping for one piece, which cannot make two
        // groups.
        if (groups.size() >= 2)
            m_groups.insert(it.key(), std::move(groups));
    }
}

void PosCatalogue::setReservations(const QHash<QString, qint64> &reservedQty)
{
    // No cache is dropped: the choice of tiles does not depend on these quantities, and left() and
    // held() read them at each call.
    m_reserved = reservedQty;
}

void PosCatalogue::setSearch(const QString &text)
{
    const QString normalised = text.trimmed().toLower();
    if (normalised == m_search)
        return;
    m_search = normalised;
    m_tilesValid = false; // the matches are kept: a longer text narrows them
}

bool PosCatalogue::matches(qsizetype index) const
{
    // The keys are read only for a non-empty search, so prepareSearch must have run by then;
    // updateMatches sees to it.
    return m_search.isEmpty() || m_keys[index].contains(m_search);
}

void PosCatalogue::updateMatches() const
{
    if (m_matchesValid && m_matchedFor == m_search)
        return;
    // Every key that contains the new text contains any part of it, so when the previous
    // text is part of the new one only the previous matches need a look.
    if (!m_search.isEmpty())
        prepareSearch();
    // Going from "cha" to "charger" rechecks only the products found for "cha"; going back to
    // "cha" scans the whole list again. An empty previous text is left out because its matches are
    // all the products, so nothing would be saved.
    const bool narrowing = m_matchesValid && !m_matchedFor.isEmpty() && m_search.contains(m_matchedFor);
    QList<qsizetype> next;
    if (narrowing) {
        next.reserve(m_matches.size());
        for (qsizetype i : std::as_const(m_matches))
            if (matches(i))
                next.append(i);
    } else {
        next.reserve(m_search.isEmpty() ? m_products.size() : 0);
        for (qsizetype i = 0; i < m_products.size(); ++i)
            if (matches(i))
                next.append(i);
    }
    m_matches = std::move(next);
    m_matchedFor = m_search;
    m_matchesValid = true;
}

const QList<PosCatalogue::Tile> &PosCatalogue::tiles() const
{
    if (m_tilesValid)
        return m_tiles;
    updateMatches();
    m_tiles.clear();
    m_tiles.reserve(m_matches.size());
    for (qsizetype i : std::as_const(m_matches)) {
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
    // A tile made before the last setUnits may name a group that is gone. It then gives null, and
    // the callers fall back to the product's own figures.
    if (groups == m_groups.constEnd() || tile.group >= groups->size())
        return nullptr;
    // The pointer leads into m_groups and holds only until the next setUnits, which rebuilds them.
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
    // A lowest price below 1 counts as no price, so the tile shows the product's selling price
    // instead of 0.
    if (const ProductVariantGroup *g = groupOf(tile); g && g->minPrice() >= 1)
        return g->minPrice();
    return productOf(tile).sellingPrice;
}

qint64 PosCatalogue::left(const Tile &tile) const
{
    // setUnits has already left out the reserved pieces, so the group's count is what remains;
    // subtracting reservations again would count them twice.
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
    return unit && !unit->isEmpty() ? *unit : PosCatalogue::kPieces;
}

QString PosCatalogue::countedUnit(const QString &unit, bool plural, bool french)
{
    const QString word = unit.trimmed();
    if (!plural || word.size() < 3)
        return unit;
    // One word of letters, in lower case, with a vowel: not an abbreviation such as "pcs".
    bool vowel = false;
    for (const QChar c : word) {
        if (!c.isLetter() || !c.isLower())
            return unit;
        // Decomposition splits an accented letter into its base letter and the accent, so "é" is
        // tested as "e" and counts as a vowel.
        const QChar base = QString(c).normalized(QString::NormalizationForm_D).at(0);
        if (QStringLiteral("aeiouy").contains(base))
            vowel = true;
    }
    if (!vowel)
        return unit;
    const QChar last = word.back();
    if (last == QLatin1Char('s') || (french && (last == QLatin1Char('x') || last == QLatin1Char('z'))))
        return word;
    // In French "morceau" becomes "morceaux" and "boîte" becomes "boîtes".
    if (french)
        return word.endsWith(QLatin1String("eau")) ? word + QLatin1Char('x') : word + QLatin1Char('s');
    if (last == QLatin1Char('x') || last == QLatin1Char('z') || word.endsWith(QLatin1String("ch")) ||
        word.endsWith(QLatin1String("sh")))
        return word + QStringLiteral("es");
    // The letter before the y decides: "body" becomes "bodies", while "tray" falls through to
    // "trays". The index is valid because words under three letters have already returned.
    if (last == QLatin1Char('y') && !QStringLiteral("aeiou").contains(word.at(word.size() - 2)))
        return word.chopped(1) + QStringLiteral("ies");
    return word + QLatin1Char('s');
}
