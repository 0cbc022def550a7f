/*
 * Turns the stored JSON of a store's records into sums of money and UTC times, without writing
 * anything back. readStoreBook depends on its order: products come first for their costs, refunds
 * next so that each sale can be marked, then sales, whose totals give the refunds their amounts.
 */
#include "routes/sale_figures.h"

#include <QSet>
#include <algorithm>

namespace BackendSync {

QJsonArray saleLines(const QJsonObject &sale)
{
    QJsonArray lines;
    for (const QJsonValue &v : sale.value(QStringLiteral("items")).toArray()) {
        QJsonObject line = v.toObject();
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger();
        const qint64 unitPrice = line.value(QStringLiteral("unitPrice")).toInteger();
        // Tests for the key, not its value, so a sent total of 0 stays 0. Without the key, 3 at
        // 250 becomes 750.
        if (!line.contains(QStringLiteral("totalPrice")))
            line.insert(QStringLiteral("totalPrice"), quantity * unitPrice);
        if (!line.contains(QStringLiteral("productName")) && line.contains(QStringLiteral("itemName")))
            line.insert(QStringLiteral("productName"), line.value(QStringLiteral("itemName")));
        lines.append(line);
    }
    return lines;
}

std::optional<QDateTime> sentTime(const QJsonValue &value)
{
    if (value.isDouble())
        return QDateTime::fromMSecsSinceEpoch(value.toInteger(), Qt::UTC);
    if (!value.isString())
        return std::nullopt;
    // An offset in the text is honoured and then removed by toUTC: 10:00+01:00 becomes 09:00 UTC.
    QDateTime t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

QList<SyncStore::PulledRecord> liveRecords(SyncStore &store, const QString &kind, const QString &storeId)
{
    return store.pullPage(kind, storeId, std::nullopt, false, 1'000'000, 0).rows;
}

namespace {

QDateTime storedAt(const SyncStore::PulledRecord &r, const char *sentKey)
{
    // A key that is absent or unreadable as a time falls back to createdAt, so the record still
    // gets a place in time.
    return sentTime(r.record.body.value(QLatin1String(sentKey)))
        .value_or(QDateTime::fromMSecsSinceEpoch(r.createdAt, Qt::UTC));
}

SaleFigures figuresOf(const SyncStore::PulledRecord &r, const QHash<QString, qint64> &productCosts)
{
    SaleFigures s;
    s.id = r.record.id;
    s.at = storedAt(r, "recordedAt");
    s.lines = saleLines(r.record.body);
    s.grandTotal = saleTotals(r.record.body).grandTotal;
    for (const QJsonValue &v : std::as_const(s.lines)) {
        const QJsonObject line = v.toObject();
        qint64 unitCost = line.value(QStringLiteral("costPrice")).toInteger();
        // A missing costPrice reads as 0, so absent and 0 both take the product's cost. With 3
        // sold and a product cost of 400 the line adds 1200; a product not among the live ones
        // adds 0.
        if (unitCost < 1)
            unitCost = productCosts.value(line.value(QStringLiteral("storeProductId")).toString(), 0);
        s.cost += unitCost * line.value(QStringLiteral("quantity")).toInteger();
    }
    return s;
}

} // namespace

StoreBook readStoreBook(SyncStore &store, const QString &storeId)
{
    QHash<QString, qint64> productCosts;
    for (const SyncStore::PulledRecord &p : liveRecords(store, QStringLiteral("product"), storeId))
        productCosts.insert(p.record.id, p.record.body.value(QStringLiteral("costPrice")).toInteger());

    const QList<SyncStore::PulledRecord> refunds = liveRecords(store, QStringLiteral("refund"), storeId);
    QSet<QString> refunded;
    // A refund's parentId is the id of the sale it gives back, which is what the sales loop looks
    // up.
    for (const SyncStore::PulledRecord &r : refunds)
        refunded.insert(r.record.parentId);

    StoreBook book;
    QHash<QString, qint64> saleTotalsById;
    for (const SyncStore::PulledRecord &r : liveRecords(store, QStringLiteral("sale"), storeId)) {
        SaleFigures s = figuresOf(r, productCosts);
        s.refunded = refunded.contains(s.id);
        // The id and total are copied out before s is moved into the book; s must not be read
        // after that.
        saleTotalsById.insert(s.id, s.grandTotal);
        book.sales.append(std::move(s));
    }
    // Runs after the sales loop because it needs the totals gathered there. A refund whose sale is
    // not among the live ones counts as 0.
    for (const SyncStore::PulledRecord &r : refunds)
        book.refunds.append({storedAt(r, "refundedAt"), saleTotalsById.value(r.record.parentId, 0)});
    for (const SyncStore::PulledRecord &r : liveRecords(store, QStringLiteral("expense"), storeId))
        book.expenses.append({storedAt(r, "expenseDate"), r.record.body.value(QStringLiteral("amount")).toInteger()});
    return book;
}

} // namespace BackendSync
