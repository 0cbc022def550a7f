/*
 * Splits a store's products into tabs and searches them, answering with indices into the product
 * list instead of copies. Loading the products fixes their stock statuses and the summary at once,
 * while the lower-cased texts and the search matches are caches filled later and dropped when the
 * products or the language change. For a row list, the search picks the candidates and the tab
 * then filters them, so one set of matches serves every tab. Const calls fill the caches, so
 * sharing an instance between threads needs a lock.
 */
#include "features/catalogue/domain/inventory_list.h"

namespace {

enum class Deletion { none, recent, longAgo };

Deletion deletionOf(const ProductModel &p, qint64 cutOff)
{
    if (!p.deletedAt)
        return Deletion::none;
    // A product deleted exactly kDeletedKeptSeconds ago already counts as long ago; one second
    // less is still recent.
    return p.deletedAt->toSecsSinceEpoch() > cutOff ? Deletion::recent : Deletion::longAgo;
}

qint64 cutOffFor(const QDateTime &now)
{
    return now.toSecsSinceEpoch() - InventoryList::kDeletedKeptSeconds;
}

bool passes(InventoryTab tab, Deletion deletion, StockStatus status)
{
    switch (tab) {
    case InventoryTab::all:
        return deletion != Deletion::longAgo;
    case InventoryTab::lowStock:
        return deletion == Deletion::none && status == StockStatus::low;
    case InventoryTab::outOfStock:
        return deletion == Deletion::none && status == StockStatus::out;
    case InventoryTab::inStock:
        return deletion == Deletion::none && status == StockStatus::healthy;
    case InventoryTab::deleted:
        return deletion == Deletion::recent;
    }
    return false;
}

} // namespace

StockStatus InventoryList::statusOf(const ProductModel &p)
{
    return stockStatusOf(p.tracksStock, p.quantity, p.lowStockThreshold);
}

bool InventoryList::inTab(InventoryTab tab, const ProductModel &product, const QDateTime &now)
{
    return passes(tab, deletionOf(product, cutOffFor(now)), statusOf(product));
}

void InventoryList::setProducts(QList<ProductModel> products, const QString &languageCode)
{
    m_products = std::move(products);
    m_language = languageCode;
    m_summary = Summary{};
    m_summary.products = m_products.size();
    m_entries.resize(m_products.size());
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const StockStatus s = statusOf(m_products[i]);
        m_entries[i].status = s;
        if (s == StockStatus::low)
            ++m_summary.low;
        else if (s == StockStatus::out)
            ++m_summary.out;
    }
    // resize() keeps the earlier entries, so their texts may belong to other products until
    // prepareSearch() rewrites them. The old matches could likewise point past the end of a
    // shorter list.
    m_textsValid = false;
    m_matchesValid = false;
}

void InventoryList::setLanguage(const QString &languageCode)
{
    if (languageCode == m_language)
        return;
    m_language = languageCode;
    m_textsValid = false;
    m_matchesValid = false;
}

void InventoryList::prepareSearch() const
{
    if (m_textsValid)
        return;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const ProductModel &p = m_products[i];
        m_entries[i].name = p.displayName(m_language).toLower();
        m_entries[i].category = p.category.value_or(QString()).toLower();
    }
    m_textsValid = true;
}

void InventoryList::setSearch(const QString &text)
{
    // The matches stay untouched: m_matchedFor records which query they belong to, so
    // matchingProducts() can reuse or narrow them.
    m_query = text.trimmed().toLower();
}

bool InventoryList::matches(const Entry &entry) const
{
    if (m_query.isEmpty())
        return true;
    return entry.name.contains(m_query) || entry.category.contains(m_query);
}

const QList<qsizetype> &InventoryList::matchingProducts() const
{
    if (m_matchesValid && m_matchedFor == m_query)
        return m_matches;
    // Must come before any call to matches(), which reads the prepared texts.
    prepareSearch();
    // Every text that contains the new query contains any part of it: when the previous query
    // is part of the new one, only the previous matches need a look.
    const bool narrowing = m_matchesValid && !m_matchedFor.isEmpty() && m_query.contains(m_matchedFor);
    QList<qsizetype> next;
    // Going from "ric" to "rice" scans only the matches of "ric"; going back to "ric" scans the
    // whole list again. Both loops run in ascending order, so the list's order is kept.
    if (narrowing) {
        for (qsizetype i : std::as_const(m_matches))
            if (matches(m_entries[i]))
                next.append(i);
    } else {
        for (qsizetype i = 0; i < m_products.size(); ++i)
            if (matches(m_entries[i]))
                next.append(i);
    }
    m_matches = std::move(next);
    m_matchedFor = m_query;
    m_matchesValid = true;
    return m_matches;
}

QList<qsizetype> InventoryList::rows(InventoryTab tab) const
{
    // Read once, so that every product in this pass is judged against the same moment.
    const qint64 cutOff = cutOffFor(now());
    QList<qsizetype> rows;
    QList<qsizetype> recentlyDeleted;
    auto take = [&](qsizetype i) {
        const Deletion d = deletionOf(m_products[i], cutOff);
        if (!passes(tab, d, m_entries[i].status))
            return;
        // Held aside so that they follow the other products in All; in the other tabs this list
        // stays empty and the final append adds nothing.
        if (tab == InventoryTab::all && d == Deletion::recent)
            recentlyDeleted.append(i);
        else
            rows.append(i);
    };
    // Without a query neither the texts nor the matches are needed, so listing a tab does not
    // trigger the lower-casing.
    if (m_query.isEmpty()) {
        for (qsizetype i = 0; i < m_products.size(); ++i)
            take(i);
    } else {
        for (qsizetype i : matchingProducts())
            take(i);
    }
    rows.append(recentlyDeleted);
    return rows;
}
