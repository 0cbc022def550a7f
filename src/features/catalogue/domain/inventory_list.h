#pragma once

#include "core/models/product_model.h"
#include "core/widgets/stock_indicator.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The tabs of the product list, in their order.
enum class InventoryTab { all, lowStock, outOfStock, inStock, deleted };

// The product list of a store split into its tabs, searched, and counted for the summary
// line. A product deleted within the last 30 days is "recently deleted": it shows in All
// (after every other product) and in Deleted only. One deleted longer ago shows in no tab
// but is still counted. The other tabs take the products that are not deleted, by stock
// status (products that do not track stock are in stock).
//
// The search is the text trimmed and lower-cased; a product passes when its display name
// (in the list's language) or its category contains it. Each product's lower-cased texts
// are worked out once per product list and language (at the first search, or when asked), so
// that a keystroke over 50,000 products only compares texts, and a query that extends the
// previous one only looks at the previous matches.
class InventoryList {
public:
    static constexpr qint64 kDeletedKeptSeconds = 2'592'000; // 30 days

    struct Summary {
        qsizetype products = 0; // every product, deleted ones included
        qsizetype low = 0;
        qsizetype out = 0;
        bool operator==(const Summary &) const = default;
    };

    // Keeps the products in the order given (newest update first).
    void setProducts(QList<ProductModel> products, const QString &languageCode);
    // The language of the display names searched.
    void setLanguage(const QString &languageCode);
    void setSearch(const QString &text);
    // Makes the lower-cased texts of the products now (the first search makes them otherwise):
    // the screen calls it once the first cards are painted, so that opening does not wait.
    void prepareSearch() const;
    // The time deletions are judged against (the current time when never set).
    void setNow(const QDateTime &now) { m_now = now; }

    const QList<ProductModel> &products() const { return m_products; }
    bool isEmpty() const { return m_products.isEmpty(); }
    const ProductModel &product(qsizetype index) const { return m_products[index]; }
    StockStatus status(qsizetype index) const { return m_entries[index].status; }

    // Indices into products() of the tab's rows, after the search.
    QList<qsizetype> rows(InventoryTab tab) const;
    Summary summary() const { return m_summary; }

    // Whether a product belongs in a tab (search aside), deletions judged against `now`.
    static bool inTab(InventoryTab tab, const ProductModel &product, const QDateTime &now);
    static StockStatus statusOf(const ProductModel &product);

private:
    struct Entry {
        QString name;     // display name, lower case
        QString category; // lower case, empty when none
        StockStatus status = StockStatus::healthy;
    };
    bool matches(const Entry &entry) const;
    // Indices of the products whose texts contain the query (not empty), in order.
    const QList<qsizetype> &matchingProducts() const;
    QDateTime now() const { return m_now.isValid() ? m_now : QDateTime::currentDateTime(); }

    QList<ProductModel> m_products;
    mutable QList<Entry> m_entries;
    mutable bool m_textsValid = false;
    // The products matching m_matchedFor, so that a longer query only scans the previous matches.
    mutable QList<qsizetype> m_matches;
    mutable QString m_matchedFor;
    mutable bool m_matchesValid = false;
    QString m_language = QStringLiteral("en");
    QString m_query;
    QDateTime m_now;
    Summary m_summary;
};
