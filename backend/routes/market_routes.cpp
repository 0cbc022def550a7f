// The market: the global catalogue and its search ("/global-products"), market reference
// prices computed from the selling prices of every store's live products (one catalogue
// entry's with "/market/prices", every product's with "/market-prices"), and a store's worth
// from its own products and restocks ("/stores/:storeId/valuation", owner or admin only).
#include "account_store.h"
#include "routes/global_catalogue.h"
#include "routes/record_requests.h"
#include "routes/routes.h"
#include "routes/sale_figures.h"

#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace BackendSync;

namespace {

// The catalogue is a table filled from kStarterCatalogue at registration if it is empty; prices
// and worth are computed from live records on each request. Both price routes take their samples
// from priceSamples and their figures from priceFigures, and differ in how they group them.
// storeWorth sends one store's products through worthSummary, which returns the totals and also
// fills the list from which the top products are picked. Names and cities are compared in the form
// folded gives them.
constexpr int kSearchLimit = 20;
// Bounds both lists of the valuation, the top products and the recent restocks.
constexpr int kListLimit = 10;
// A market figure is told only when this many stores or more sell the product: fewer would
// give away one shop's own prices.
constexpr qsizetype kFewestStores = 3;

// Values follow the member order of GlobalProduct: id, English name, French name, category, unit.
// Store products refer to these ids, so changing one cuts the link to the products already using
// it.
const QList<GlobalProduct> kStarterCatalogue{
    {QStringLiteral("gp_rice_5kg"), QStringLiteral("Rice 5kg"), QStringLiteral("Riz 5kg"), QStringLiteral("Food"),
     QStringLiteral("bag")},
    {QStringLiteral("gp_sugar_1kg"), QStringLiteral("Sugar 1kg"), QStringLiteral("Sucre 1kg"), QStringLiteral("Food"),
     QStringLiteral("packet")},
    {QStringLiteral("gp_cooking_oil_1l"), QStringLiteral("Cooking oil 1L"), QStringLiteral("Huile de cuisine 1L"),
     QStringLiteral("Food"), QStringLiteral("bottle")},
    {QStringLiteral("gp_milk_powder_400g"), QStringLiteral("Milk powder 400g"), QStringLiteral("Lait en poudre 400g"),
     QStringLiteral("Food"), QStringLiteral("tin")},
    {QStringLiteral("gp_water_1_5l"), QStringLiteral("Mineral water 1.5L"), QStringLiteral("Eau minérale 1,5L"),
     QStringLiteral("Beverages"), QStringLiteral("bottle")},
    {QStringLiteral("gp_soda_50cl"), QStringLiteral("Soda 50cl"), QStringLiteral("Boisson gazeuse 50cl"),
     QStringLiteral("Beverages"), QStringLiteral("bottle")},
    {QStringLiteral("gp_soap_bar"), QStringLiteral("Soap bar"), QStringLiteral("Savon"), QStringLiteral("Hygiene"),
     QStringLiteral("piece")},
    {QStringLiteral("gp_samsung_a14"), QStringLiteral("Samsung Galaxy A14"), QStringLiteral("Samsung Galaxy A14"),
     QStringLiteral("Phones"), QStringLiteral("piece")},
    {QStringLiteral("gp_tecno_spark_10"), QStringLiteral("Tecno Spark 10"), QStringLiteral("Tecno Spark 10"),
     QStringLiteral("Phones"), QStringLiteral("piece")},
    {QStringLiteral("gp_itel_a70"), QStringLiteral("itel A70"), QStringLiteral("itel A70"), QStringLiteral("Phones"),
     QStringLiteral("piece")},
    {QStringLiteral("gp_iphone_11"), QStringLiteral("iPhone 11"), QStringLiteral("iPhone 11"), QStringLiteral("Phones"),
     QStringLiteral("piece")},
    {QStringLiteral("gp_usb_c_charger"), QStringLiteral("USB-C charger"), QStringLiteral("Chargeur USB-C"),
     QStringLiteral("Accessories"), QStringLiteral("piece")},
    {QStringLiteral("gp_earphones"), QStringLiteral("Earphones"), QStringLiteral("Écouteurs"),
     QStringLiteral("Accessories"), QStringLiteral("piece")},
    {QStringLiteral("gp_phone_case"), QStringLiteral("Phone case"), QStringLiteral("Coque de téléphone"),
     QStringLiteral("Accessories"), QStringLiteral("piece")},
};

SQLite::Database &catalogue(BackendServer &server)
{
    // Run on each call, so callers can query at once, even on a new database.
    server.db().sql().exec(R"sql(
        CREATE TABLE IF NOT EXISTS global_products (
            id TEXT PRIMARY KEY,
            name_en TEXT NOT NULL DEFAULT '',
            name_fr TEXT NOT NULL DEFAULT '',
            category TEXT NOT NULL DEFAULT '',
            unit TEXT NOT NULL DEFAULT ''
        );
    )sql");
    return server.db().sql();
}

QList<GlobalProduct> catalogueEntries(BackendServer &server)
{
    // The id settles ties between equal names, which keeps the order the same from call to call.
    // SQLite compares bytes by default, so "iPhone 11" and "itel A70" come after the names that
    // start with a capital.
    SQLite::Statement st(catalogue(server),
                         "SELECT id, name_en, name_fr, category, unit FROM global_products ORDER BY name_en, id");
    QList<GlobalProduct> out;
    while (st.executeStep()) {
        // The column numbers follow the SELECT list, which must stay in the member order of
        // GlobalProduct.
        auto text = [&st](int i) { return QString::fromStdString(st.getColumn(i).getString()); };
        out.append({text(0), text(1), text(2), text(3), text(4)});
    }
    return out;
}

// Lower case without accents, for matching what people type.
QString folded(const QString &text)
{
    QString out;
    // Form D splits an accented letter into the letter and a separate mark, and the mark is then
    // dropped: "Écouteurs" ends up as "ecouteurs".
    for (const QChar ch : text.normalized(QString::NormalizationForm_D))
        if (ch.category() != QChar::Mark_NonSpacing)
            out.append(ch);
    return out.toCaseFolded().trimmed();
}

QJsonObject entryJson(const GlobalProduct &p)
{
    return QJsonObject{{QStringLiteral("id"), p.id},
                       {QStringLiteral("nameEn"), p.nameEn},
                       {QStringLiteral("nameFr"), p.nameFr},
                       {QStringLiteral("category"), p.category},
                       {QStringLiteral("unit"), p.unit}};
}

// The catalogue entries whose names or category hold the text (case and accents aside), by name.
BackendReply searchCatalogue(RecordContext &c, BackendRequest &r)
{
    const QString query = folded(r.queryValue(QStringLiteral("search")));
    QJsonArray found;
    // An empty text is contained in any name, so without this test a blank search would list
    // entries that match nothing typed. An overlong query also gets an empty list, not an error.
    if (query.isEmpty() || query.size() > 100)
        return BackendReply::data(found);
    for (const GlobalProduct &p : catalogueEntries(c.server)) {
        // The entries come sorted by English name, so the cut keeps the first 20 matches in that
        // order.
        if (found.size() >= kSearchLimit)
            break;
        // Both sides are folded, so "TELEPHONE" finds "Coque de téléphone".
        if (folded(p.nameEn).contains(query) || folded(p.nameFr).contains(query) || folded(p.category).contains(query))
            found.append(entryJson(p));
    }
    return BackendReply::data(found);
}

// ---- market prices ----

struct PriceSample {
    QString storeId;
    // Empty when the product is not linked to the catalogue.
    QString globalProductId;
    QString name;
    QString category;
    qint64 price = 0;
};

// The selling prices of every store's live, active products that have one.
QList<PriceSample> priceSamples(SyncStore &store)
{
    QList<PriceSample> out;
    for (const Record &p : store.liveEverywhere(QStringLiteral("product"))) {
        const qint64 price = p.body.value(QStringLiteral("sellingPrice")).toInteger();
        // A missing or non-numeric price reads as 0 and drops out here. Only an explicit false
        // makes a product inactive; one without "isActive" counts as active.
        if (price < 1 || p.body.value(QStringLiteral("isActive")) == QJsonValue(false))
            continue;
        out.append({p.storeId, p.body.value(QStringLiteral("globalProductId")).toString(), productDisplayName(p.body),
                    p.body.value(QStringLiteral("category")).toString(), price});
    }
    return out;
}

// {"average", "min", "max", "suggested" (the median), "sampleSize"}, all 0 without samples.
QJsonObject priceFigures(QList<qint64> prices)
{
    // The list is a copy, so sorting leaves the caller's order alone. The median needs the sorted
    // order, and the minimum and maximum are then its two ends.
    std::sort(prices.begin(), prices.end());
    const qsizetype n = prices.size();
    qint64 sum = 0;
    for (const qint64 p : prices)
        sum += p;
    // For 100, 200, 250 and 400 the two middle prices give (200 + 250) / 2 = 225, while the
    // average of 237.5 is rounded to 238. With an odd count the middle price is taken as it is.
    const qint64 median = n == 0  ? 0
                          : n % 2 ? prices.at(n / 2)
                                  : std::llround((prices.at(n / 2 - 1) + prices.at(n / 2)) / 2.0);
    // The tests on n prevent a division by zero and reading the ends of an empty list.
    return QJsonObject{{QStringLiteral("average"), n ? std::llround(static_cast<double>(sum) / n) : 0},
                       {QStringLiteral("min"), n ? prices.first() : 0},
                       {QStringLiteral("max"), n ? prices.last() : 0},
                       {QStringLiteral("suggested"), median},
                       {QStringLiteral("sampleSize"), n}};
}

// The market price of one catalogue entry ("productId"), in the stores of one city when
// "city" is given; every figure 0 when fewer than kFewestStores stores sell it.
BackendReply marketPrice(RecordContext &c, BackendRequest &r)
{
    const QString productId = r.queryValue(QStringLiteral("productId")).trimmed();
    if (productId.isEmpty())
        invalid(QStringLiteral("productId is required"));
    // A missing or blank city folds to an empty text, which turns the filter off.
    const QString city = folded(r.queryValue(QStringLiteral("city")));
    // Remembers the answer per store, so a store with many matching products has its city looked
    // up once.
    QHash<QString, bool> inCity;
    QList<qint64> prices;
    QSet<QString> stores;
    for (const PriceSample &s : priceSamples(c.store)) {
        if (s.globalProductId != productId)
            continue;
        if (!city.isEmpty()) {
            if (!inCity.contains(s.storeId))
                inCity.insert(s.storeId, folded(BackendAccounts::storeCity(c.server, s.storeId)) == city);
            if (!inCity.value(s.storeId))
                continue;
        }
        prices.append(s.price);
        // Stores are counted once each, whereas each of their prices is a sample: a shop with
        // three matching products adds three prices but only one store.
        stores.insert(s.storeId);
    }
    // Comes after the city filter, so the minimum applies to the stores of that city. Clearing the
    // list also makes sampleSize 0, so the answer does not reveal how many stores were found.
    if (stores.size() < kFewestStores)
        prices.clear();
    QJsonObject figures = priceFigures(prices);
    figures.insert(QStringLiteral("productId"), productId);
    return BackendReply::data(figures);
}

// Every product of the market, one item per catalogue entry (or, for products not linked to
// the catalogue, per name), by name. An item is listed only when at least kFewestStores
// stores sell it: it then names what several shops sell, never one shop's own product.
BackendReply marketPriceList(RecordContext &c, BackendRequest &)
{
    QHash<QString, GlobalProduct> entries;
    for (const GlobalProduct &p : catalogueEntries(c.server))
        entries.insert(p.id, p);
    // What is gathered for one listed item: its descriptive fields, the prices seen and the
    // distinct stores they came from.
    struct Group {
        QJsonObject item;
        QList<qint64> prices;
        QSet<QString> stores;
    };
    QMap<QString, Group> groups; // by folded name, then key
    // Leads from a sample's key to its place in groups, whose own keys begin with the display name
    // and are fixed by the group's first sample.
    QHash<QString, QString> keyToGroup;
    for (const PriceSample &s : priceSamples(c.store)) {
        // The prefixes keep the two kinds apart, so a product that happens to be named like a
        // catalogue id does not join that entry's group.
        const QString key = s.globalProductId.isEmpty() ? QStringLiteral("name:") + folded(s.name)
                                                        : QStringLiteral("id:") + s.globalProductId;
        if (!keyToGroup.contains(key)) {
            const auto entry = entries.constFind(s.globalProductId);
            // An id that is not in the catalogue still groups its products, but the item then
            // takes the name and category of the first sample.
            const bool linked = entry != entries.constEnd();
            QJsonObject item{{QStringLiteral("name"), linked ? entry->nameEn : s.name},
                             {QStringLiteral("category"), linked ? entry->category : s.category}};
            if (!s.globalProductId.isEmpty())
                item.insert(QStringLiteral("globalProductId"), s.globalProductId);
            // The name comes first to sort by, and the key after it keeps apart two entries whose
            // names fold to the same text. The line break sorts below a space, so "rice" comes
            // before "rice 5kg".
            keyToGroup.insert(key, folded(item.value(QStringLiteral("name")).toString()) + QLatin1Char('\n') + key);
            groups.insert(keyToGroup.value(key), {item, {}});
        }
        Group &group = groups[keyToGroup.value(key)];
        group.prices.append(s.price);
        group.stores.insert(s.storeId);
    }
    QJsonArray items;
    // Going through a const view keeps the loop from detaching the map. Its key order is the order
    // of the reply.
    for (const Group &g : std::as_const(groups)) {
        if (g.stores.size() < kFewestStores)
            continue;
        QJsonObject item = g.item;
        const QJsonObject figures = priceFigures(g.prices);
        for (auto it = figures.begin(); it != figures.end(); ++it)
            item.insert(it.key(), it.value());
        items.append(item);
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("items"), items}});
}

// ---- store worth ----

QJsonObject worthSummary(const QList<SyncStore::PulledRecord> &products, QList<QJsonObject> &valued)
{
    qint64 selling = 0;
    qint64 cost = 0;
    qint64 low = 0;
    qint64 out = 0;
    for (const SyncStore::PulledRecord &p : products) {
        const QJsonObject &b = p.record.body;
        // Only an explicit false skips the product; one without "tracksStock" is valued like the
        // others.
        if (b.value(QStringLiteral("tracksStock")) == QJsonValue(false))
            continue;
        // Stock below zero counts as none, so it cannot reduce the store's worth, and the product
        // is reported as out of stock.
        const qint64 quantity = std::max<qint64>(0, p.record.quantity);
        const qint64 price = b.value(QStringLiteral("sellingPrice")).toInteger();
        selling += price * quantity;
        // A product without a cost price adds nothing to the cost, and so its whole selling value
        // appears as profit.
        cost += b.value(QStringLiteral("costPrice")).toInteger() * quantity;
        const QJsonValue threshold = b.value(QStringLiteral("lowStockThreshold"));
        if (quantity == 0)
            ++out;
        else if (quantity <= (threshold.isDouble() ? threshold.toInteger() : 5))
            ++low;
        // Products with nothing in stock do not enter the list, so they cannot appear among the
        // top products.
        if (quantity > 0) {
            QJsonObject v{{QStringLiteral("id"), p.record.id},
                          {QStringLiteral("name"), productDisplayName(b)},
                          {QStringLiteral("quantity"), quantity},
                          {QStringLiteral("sellingPrice"), price},
                          {QStringLiteral("sellingValue"), price * quantity}};
            if (!b.value(QStringLiteral("category")).toString().trimmed().isEmpty())
                v.insert(QStringLiteral("category"), b.value(QStringLiteral("category")));
            valued.append(v);
        }
    }
    // Four pieces sold at 500 and bought at 300 add 2000 to the selling value, 1200 to the cost
    // and 800 to the profit.
    return QJsonObject{{QStringLiteral("totalSellingValue"), selling},
                       {QStringLiteral("totalCostValue"), cost},
                       {QStringLiteral("potentialProfit"), selling - cost},
                       {QStringLiteral("totalProducts"), products.size()},
                       {QStringLiteral("lowStock"), low},
                       {QStringLiteral("outOfStock"), out}};
}

// What the store's stock is worth: {"summary", "topProducts" (by stock value, at most 10),
// "recentRestocks" (newest first, at most 10)}. Products that do not track stock count only
// in "totalProducts".
BackendReply storeWorth(RecordContext &c, BackendRequest &r)
{
    requireOwnerOrAdmin(c.server, r.storeId, r.userId);
    QList<SyncStore::PulledRecord> products = liveRecords(c.store, QStringLiteral("product"), r.storeId);
    // Inactive products are removed before the summary, because totalProducts is simply the size
    // of the list passed on.
    products.removeIf([](const SyncStore::PulledRecord &p) {
        return p.record.body.value(QStringLiteral("isActive")) == QJsonValue(false);
    });
    QList<QJsonObject> valued;
    const QJsonObject summary = worthSummary(products, valued);
    // A stable sort, so products of equal value keep the order in which liveRecords returned them.
    std::stable_sort(valued.begin(), valued.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("sellingValue")).toInteger() >
               b.value(QStringLiteral("sellingValue")).toInteger();
    });
    QJsonArray top;
    for (qsizetype i = 0; i < std::min<qsizetype>(kListLimit, valued.size()); ++i)
        top.append(valued.at(i));
    QJsonArray restocks;
    const QList<SyncStore::PulledRecord> all = liveRecords(c.store, QStringLiteral("restock"), r.storeId);
    // Read from the back until ten are collected; newest first therefore depends on liveRecords
    // returning the oldest records first.
    for (auto it = all.crbegin(); it != all.crend() && restocks.size() < kListLimit; ++it) {
        const auto product = c.store.byId(QStringLiteral("product"), it->record.parentId);
        QJsonObject entry{
            {QStringLiteral("productId"), it->record.parentId},
            {QStringLiteral("productName"), product ? productDisplayName(product->body) : QString()},
            {QStringLiteral("quantity"), it->record.body.value(QStringLiteral("addQuantity")).toInteger()},
            {QStringLiteral("date"),
             QDateTime::fromMSecsSinceEpoch(it->createdAt, Qt::UTC).toString(Qt::ISODateWithMs)}};
        // A note that is missing or only blanks is left out of the entry.
        if (!it->record.body.value(QStringLiteral("note")).toString().trimmed().isEmpty())
            entry.insert(QStringLiteral("note"), it->record.body.value(QStringLiteral("note")));
        restocks.append(entry);
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("summary"), summary},
                                          {QStringLiteral("topProducts"), top},
                                          {QStringLiteral("recentRestocks"), restocks}});
}

} // namespace

void seedGlobalProducts(BackendServer &server, const QList<GlobalProduct> &products)
{
    SQLite::Database &db = catalogue(server);
    // Deleting and refilling form one transaction: if an insert throws, tx rolls back when it is
    // destroyed and the former catalogue remains.
    SQLite::Transaction tx(db);
    db.exec("DELETE FROM global_products");
    // If an id occurs twice in the list, the later entry replaces the earlier one.
    SQLite::Statement st(db, "INSERT OR REPLACE INTO global_products (id, name_en, name_fr, category, unit) "
                             "VALUES (?, ?, ?, ?, ?)");
    for (const GlobalProduct &p : products) {
        st.bind(1, p.id.toStdString());
        st.bind(2, p.nameEn.toStdString());
        st.bind(3, p.nameFr.toStdString());
        st.bind(4, p.category.toStdString());
        st.bind(5, p.unit.toStdString());
        st.exec();
        // A statement that has run must be reset before new values can be bound for the next
        // entry.
        st.reset();
    }
    tx.commit();
}

void registerMarketRoutes(BackendServer &server)
{
    bool empty = false;
    {
        // The inner block ends the counting statement before seedGlobalProducts starts its
        // transaction on the same database.
        SQLite::Statement count(catalogue(server), "SELECT COUNT(*) FROM global_products");
        empty = count.executeStep() && count.getColumn(0).getInt64() == 0;
    }
    // A catalogue with even one entry is left alone, so entries already in the database are not
    // overwritten by the starter list.
    if (empty)
        seedGlobalProducts(server, kStarterCatalogue);
    RecordRoutes routes(server);
    routes.add("GET", QStringLiteral("/global-products"), RouteAccess::Bearer, searchCatalogue);
    routes.add("GET", QStringLiteral("/market/prices"), RouteAccess::Bearer, marketPrice);
    routes.add("GET", QStringLiteral("/market-prices"), RouteAccess::Bearer, marketPriceList);
    routes.add("GET", QStringLiteral("/stores/:storeId/valuation"), RouteAccess::Store, storeWorth,
               MemberRight::ownerOnly());
}
