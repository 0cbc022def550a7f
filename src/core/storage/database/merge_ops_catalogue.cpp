// The merges of the catalogue: downloaded products, the index of their links to the server's
// rows, the products an undone import leaves out, and what the products pull reads of the
// local rows.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/ledger_seeding.h"
#include "core/storage/database/merge_support.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"
#include "core/storage/database/typed_table.h"

#include <QDebug>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <limits>

namespace {

using namespace ServerValue;
using namespace MergeSupport;

using OpsValue::orNull;

} // namespace

namespace {

struct WrittenProduct {
    QString id;
    qint64 quantity;
    QString storeId;
};

// A stored product as the download of a server row meets it.
struct StoredProduct {
    QString id;
    QString storeId;
    qint64 quantity = 0;
    QString syncStatus;
};

// The stored products that downloaded rows may stand for, read a few hundred ids at a time:
// the row under the server's id, else one linked to it by remote id.
struct StoredProducts {
    QHash<QString, StoredProduct> byId;
    QHash<QString, QString> byRemoteId; // remote id -> local id of the first such row

    const StoredProduct *find(const QString &serverId) const
    {
        if (const auto own = byId.constFind(serverId); own != byId.constEnd())
            return &*own;
        if (const auto linked = byRemoteId.constFind(serverId); linked != byRemoteId.constEnd())
            if (const auto row = byId.constFind(*linked); row != byId.constEnd())
                return &*row;
        return nullptr;
    }
};

StoredProducts storedProducts(AppDatabase &db, const QList<LocalProductsCompanion> &products)
{
    constexpr qsizetype kChunk = 500;
    StoredProducts out;
    const auto read = [&](const QString &sql, const QString &ids, bool linked) {
        RawSql(db).readRows(sql, {ids}, [&](const RowReader &row) {
            StoredProduct p{row.text(0), row.text(1), row.integer(2), row.text(3)};
            if (linked)
                out.byRemoteId.insert(row.text(4), p.id);
            out.byId.insert(p.id, std::move(p));
        });
    };
    for (qsizetype from = 0; from < products.size(); from += kChunk) {
        // Bound as one list (read back with json_each): one statement text whatever the count.
        QList<QString> list;
        list.reserve(kChunk);
        for (qsizetype i = from; i < std::min(products.size(), from + kChunk); ++i)
            if (products[i].id.present() && !products[i].id.value().isEmpty())
                list.append(products[i].id.value());
        if (list.isEmpty())
            continue;
        const QString ids = jsonTextList(list, 0, list.size());
        // Each id of the list looked up in turn (the list read first, in a cross join: it is not
        // copied into a temporary index before the look-ups, as "IN (SELECT ...)" would).
        read(QStringLiteral("SELECT p.id, p.store_id, p.quantity, p.sync_status FROM json_each(?1) AS j "
                            "CROSS JOIN local_products AS p ON p.id = j.value"),
             ids, false);
        // Linked rows in reverse rowid order, so that the first of several stays in the map; found
        // by the index of linked rows (MergeOps::indexProductsByRemoteId), whose condition it names.
        read(QStringLiteral("SELECT p.id, p.store_id, p.quantity, p.sync_status, p.remote_id FROM json_each(?1) AS j "
                            "CROSS JOIN local_products AS p ON p.remote_id = j.value AND p.remote_id <> p.id "
                            "ORDER BY p.rowid DESC"),
             ids, true);
    }
    return out;
}

// The writes of downloaded products: one statement text per set of columns, made once and
// prepared once, the values bound in the table's column order (no map per row).
class ProductWrites {
public:
    explicit ProductWrites(AppDatabase &db) : m_db(db) {}

    void insert(const ColumnMap &columns)
    {
        const Shape &shape = shapeOf(columns, m_inserts, [](const ColumnMap &ordered) {
            return TypedSql::insertStatement(table(), ordered, TypedSql::WriteKind::Insert);
        });
        RawSql(m_db).execute(shape.statement, shape.values(columns), {m_tableName});
    }

    void update(const ColumnMap &set, const QString &localId)
    {
        if (set.isEmpty())
            return;
        const Shape &shape = shapeOf(set, m_updates, [](const ColumnMap &ordered) {
            return TypedSql::updateStatement(table(), ordered, QStringLiteral("\"id\" = ?"));
        });
        QVariantList values = shape.values(set);
        values.append(localId);
        RawSql(m_db).execute(shape.statement, values, {m_tableName});
    }

private:
    static const LocalProductsTable &table() { return TypedTable<LocalProductsTable>::table(); }

    // The statement of maps that name the same columns in the same order, and where each entry
    // goes in it. Maps are matched by the very texts of their names: the shape holds a copy of
    // each, so that no other text can come to live where one of them lives.
    struct Shape {
        QList<QString> names;
        QList<qsizetype> order; // entry index per bound value, in column order
        QString statement;

        bool matches(const ColumnMap &map) const
        {
            if (map.size() != names.size())
                return false;
            for (qsizetype i = 0; i < map.size(); ++i)
                if (map[i].first.constData() != names[i].constData() || map[i].first.size() != names[i].size())
                    return false;
            return true;
        }
        QVariantList values(const ColumnMap &map) const
        {
            QVariantList out;
            out.reserve(order.size() + 1);
            for (const qsizetype i : order)
                out.append(map[i].second);
            return out;
        }
    };

    template <class MakeStatement>
    const Shape &shapeOf(const ColumnMap &map, QList<Shape> &shapes, const MakeStatement &make)
    {
        // The rows of one download come in a few shapes; the last one met is tried first.
        for (qsizetype i = shapes.size() - 1; i >= 0; --i)
            if (shapes[i].matches(map)) {
                if (i != shapes.size() - 1)
                    shapes.move(i, shapes.size() - 1);
                return shapes.last();
            }
        Shape shape;
        shape.order = columnOrder(map);
        ColumnMap ordered;
        ordered.reserve(map.size());
        for (const qsizetype i : std::as_const(shape.order))
            ordered.append(map[i]);
        // Made before the shape is kept: a name that is no column is refused here, every time.
        shape.statement = make(ordered);
        for (const auto &entry : map)
            shape.names.append(entry.first);
        if (shapes.size() >= kShapesKept)
            shapes.removeFirst();
        shapes.append(std::move(shape));
        return shapes.last();
    }

    // The entry indexes in the order of their columns in the table (a name that is not a column
    // goes last and is refused when the statement is made).
    static QList<qsizetype> columnOrder(const ColumnMap &map)
    {
        static const QHash<QString, int> places = [] {
            QHash<QString, int> out;
            int i = 0;
            for (const ColumnDef &col : table().columns())
                out.insert(QString::fromLatin1(col.sqlName), i++);
            return out;
        }();
        QVarLengthArray<std::pair<int, qsizetype>, 64> keyed;
        for (qsizetype i = 0; i < map.size(); ++i)
            keyed.append({places.value(map[i].first, std::numeric_limits<int>::max()), i});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<qsizetype> order;
        order.reserve(keyed.size());
        for (const auto &k : keyed)
            order.append(k.second);
        return order;
    }

    static constexpr qsizetype kShapesKept = 16;

    AppDatabase &m_db;
    const QString m_tableName = QStringLiteral("local_products");
    QList<Shape> m_inserts;
    QList<Shape> m_updates;
};

// Refuses a row whose columns break the table's rules; the message is made only for a refusal.
void checkDownloadedProduct(const ColumnMap &columns, bool isInserting, const QString &serverId)
{
    const LocalProductsTable &table = TypedTable<LocalProductsTable>::table();
    const auto refused = table.validateIntegrity(columns, isInserting);
    if (!refused.isEmpty())
        table.failIntegrity(refused, QStringLiteral("downloaded product ") + serverId);
}

// Of the stored products `ids`, those whose stock changed here in a change the server has not
// received yet: a stock movement or a restock waiting for upload (one the server refused for
// good waits no longer: the server's count stands), or a sale of them not yet on the server. Their server count is
// older than the local one. Read a few hundred ids at a time, each part found through the product's index.
QSet<QString> productsWithUnsentStock(AppDatabase &db, const QList<QString> &ids)
{
    constexpr qsizetype kChunk = 500;
    QSet<QString> out;
    for (qsizetype from = 0; from < ids.size(); from += kChunk) {
        const QString bound = jsonTextList(ids, from, std::min(ids.size(), from + kChunk));
        RawSql(db).readRows(
            QStringLiteral(
                "SELECT product_id FROM stock_movements WHERE product_id IN (SELECT value FROM json_each(?1)) "
                "AND sync_status NOT IN ('synced', 'abandoned', 'sync_failed') "
                "UNION SELECT product_id FROM stock_history WHERE product_id IN "
                "(SELECT value FROM json_each(?1)) AND sync_status NOT IN ('synced', 'sync_failed') "
                "UNION SELECT i.product_id FROM local_sale_items i JOIN local_sales s ON s.id = i.sale_id "
                "WHERE i.product_id IN (SELECT value FROM json_each(?1)) AND (s.sync_status <> 'synced' "
                "OR s.id IN (SELECT local_id FROM sync_queue WHERE entity_type = 'sale'))"),
            {bound}, [&](const RowReader &row) { out.insert(row.text(0)); });
    }
    return out;
}

} // namespace

int MergeOps::syncProducts(const QList<LocalProduct> &products)
{
    QList<LocalProductsCompanion> carried;
    carried.reserve(products.size());
    for (const LocalProduct &p : products) {
        // Every field that holds a value, as an update set.
        LocalProductsCompanion c;
        c.id = p.id;
        c.storeId = p.storeId;
        c.costPrice = p.costPrice;
        c.sellingPrice = p.sellingPrice;
        c.quantity = p.quantity;
        c.lowStockThreshold = p.lowStockThreshold;
        c.tracksStock = p.tracksStock;
        c.isActive = p.isActive;
        c.syncStatus = p.syncStatus;
        c.createdAt = p.createdAt;
        c.updatedAt = p.updatedAt;
        if (p.globalProductId)
            c.globalProductId = p.globalProductId;
        if (p.customName)
            c.customName = p.customName;
        if (p.minPrice)
            c.minPrice = p.minPrice;
        if (p.category)
            c.category = p.category;
        if (p.unit)
            c.unit = p.unit;
        if (p.globalNameEn)
            c.globalNameEn = p.globalNameEn;
        if (p.globalNameFr)
            c.globalNameFr = p.globalNameFr;
        if (p.imageUrl)
            c.imageUrl = p.imageUrl;
        if (p.imagePublicId)
            c.imagePublicId = p.imagePublicId;
        if (p.expiryDate)
            c.expiryDate = p.expiryDate;
        if (p.remoteId)
            c.remoteId = p.remoteId;
        if (p.deletedAt)
            c.deletedAt = p.deletedAt;
        carried.append(c);
    }
    return syncProducts(carried);
}

int MergeOps::syncProducts(const QList<LocalProductsCompanion> &products)
{
    if (products.isEmpty())
        return 0;
    AppDatabase &db = database();
    // A large download (a first pull of the catalogue) writes more pages in its transaction
    // than SQLite's page cache holds by default, which then spills them to the log in the
    // middle of the transaction and reads them back; the connection gets a larger cache for it.
    const LargeWriteCache cache(db, products.size());
    QList<WrittenProduct> written;
    db.transaction([&] {
        StoredProducts stored = storedProducts(db, products);
        const QSet<QString> unsentStock = productsWithUnsentStock(db, stored.byId.keys());
        ProductWrites writes(db);
        for (const LocalProductsCompanion &product : products) {
            const QString serverId = product.id.present() ? product.id.value() : QString();
            // Each row is written by one statement at most, which SQLite undoes alone when it
            // fails: a refused row leaves the others standing without a savepoint of its own.
            try {
                if (serverId.isEmpty())
                    OpsCheck::refuse(QStringLiteral("a downloaded product needs its id"));
                ColumnMap columns = product.toColumns(true);
                setColumn(columns, QStringLiteral("sync_status"), QStringLiteral("synced"));
                // A download writes whole server rows: the catalogue names, which no update
                // set of a local edit writes, come with them.
                if (product.globalNameEn.present())
                    setColumn(columns, QStringLiteral("global_name_en"), orNull(product.globalNameEn.value()));
                if (product.globalNameFr.present())
                    setColumn(columns, QStringLiteral("global_name_fr"), orNull(product.globalNameFr.value()));
                const StoredProduct *local = stored.find(serverId);
                if (local && local->syncStatus != QLatin1String("synced")) {
                    qInfo().noquote() << "[AppDatabase] downloaded product" << serverId.left(80)
                                      << "kept: its local change waits for upload";
                    continue;
                }
                if (local) {
                    const QString localId = local->id;
                    // The local count already holds a change the server has not seen.
                    const bool keepCount = unsentStock.contains(localId);
                    if (keepCount)
                        qInfo().noquote() << "[AppDatabase] downloaded product" << serverId.left(80)
                                          << "keeps its local count: a stock change waits for upload";
                    const ColumnMap set = keepCount ? withoutColumns(columns, {"id", "remote_id", "quantity"})
                                                    : withoutColumns(columns, {"id", "remote_id"});
                    checkDownloadedProduct(set, false, serverId);
                    writes.update(set, localId);
                    const QVariant quantity = columnMapValue(set, QStringLiteral("quantity"));
                    const QVariant store = columnMapValue(set, QStringLiteral("store_id"));
                    StoredProduct &row = stored.byId[localId];
                    row.quantity = quantity.isValid() ? quantity.toLongLong() : local->quantity;
                    row.storeId = store.isValid() ? store.toString() : local->storeId;
                    written.append({localId, row.quantity, row.storeId});
                    continue;
                }
                checkDownloadedProduct(columns, true, serverId);
                writes.insert(columns);
                const StoredProduct row{serverId, columnMapValue(columns, QStringLiteral("store_id")).toString(),
                                        columnMapValue(columns, QStringLiteral("quantity")).toLongLong(),
                                        QStringLiteral("synced")};
                stored.byId.insert(serverId, row);
                written.append({serverId, row.quantity, row.storeId});
            } catch (const DatabaseError &e) {
                qWarning().noquote() << "[AppDatabase] products item" << serverId.left(80) << "skipped:" << e.message();
            }
        }
    });
    // The ledger follows the downloaded quantities, after the products are written, in one
    // transaction, a few hundred products per statement; a product whose ledger cannot be
    // brought into line is logged and skipped alone (LedgerSeeding).
    try {
        QList<LedgerSeeding::Seed> seeds;
        seeds.reserve(written.size());
        for (const WrittenProduct &p : std::as_const(written))
            seeds.append({p.id, p.quantity, p.storeId});
        db.transaction([&] { LedgerSeeding::seedOpeningBalances(db, seeds); });
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] ledgers of downloaded products not brought into line:" << e.message();
    }
    return int(written.size());
}

void MergeOps::indexProductsByRemoteId()
{
    AppDatabase &db = database();
    // Only the rows linked to a server row under another id are in these indexes: a row pulled
    // from the server keeps the server's id as its own and its remote id, and is found by its id
    // (its primary key). So the indexes stay as small as the device's own products and a large
    // pull writes none of its rows into them. A look-up names the index's condition to use it.
    // The indexes that held every row, made before, go.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS idx_local_products_remote_id"));
    db.execute(QStringLiteral("DROP INDEX IF EXISTS idx_local_products_remote_key"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_products_linked_remote_id ON local_products "
                              "(remote_id) WHERE remote_id <> id"));
    // The pull links a page's rows by trimmed remote id (PulledProducts::links).
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_products_linked_remote_key ON local_products "
                              "(trim(remote_id)) WHERE trim(remote_id) <> id"));
}

int MergeOps::markUnlistedProductsDeleted(const QString &storeId, const QSet<QString> &listed)
{
    AppDatabase &db = database();
    int marked = 0;
    db.transaction([&] {
        // The product table keeps its times in whole seconds.
        const qint64 now = m_db.nowSeconds();
        const QList<QVariantMap> rows = db.select(QStringLiteral("SELECT id FROM local_products WHERE store_id = ? AND "
                                                                 "sync_status = 'synced' AND deleted_at IS NULL"),
                                                  {storeId});
        for (const QVariantMap &row : rows) {
            const QString id = row.value(QStringLiteral("id")).toString();
            if (listed.contains(id))
                continue;
            db.execute(QStringLiteral("UPDATE local_products SET deleted_at = ?, updated_at = ? WHERE id = ? AND "
                                      "sync_status = 'synced'"),
                       {now, now, id}, {QStringLiteral("local_products")});
            ++marked;
        }
    });
    return marked;
}

namespace {

// The products p among the ids of the bound list ?1, each id j.value of it looked up in turn (the
// list read first, in a cross join: it is not copied into a temporary index first): those of that
// id, and those linked to one of them by their trimmed remote id under another id of their own (a
// row whose trimmed remote id is its id is found by the first), each by its index
// (MergeOps::indexProductsByRemoteId).
const QString kListed = QStringLiteral(" FROM json_each(?1) AS j CROSS JOIN local_products AS p ON ");
const QString kById = QStringLiteral("p.id = j.value");
const QString kByLinkedKey = QStringLiteral("trim(p.remote_id) = j.value AND trim(p.remote_id) <> p.id");

} // namespace

QList<MergeOps::ProductLink> PulledProducts::links(AppDatabase &db, const QString &storeId, const QList<QString> &keys)
{
    // The rows found by id or by trimmed remote id (each by its index), in stored order.
    QMap<qint64, MergeOps::ProductLink> byRowid;
    const auto read = [&](const QString &where, const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT p.rowid, p.id, p.remote_id, p.sync_status, p.updated_at") + kListed +
                                where + QStringLiteral(" WHERE +p.store_id = ?2"),
                            {bound, storeId}, [&](const RowReader &row) {
                                byRowid.insert(row.integer(0),
                                               MergeOps::ProductLink{row.text(1), row.optText(2), row.text(3),
                                                                     TypedValue::readDateTime(row.integer(4))});
                            });
    };
    inParts(distinct(keys), [&](const QString &bound) {
        read(kById, bound);
        read(kByLinkedKey, bound);
    });
    return byRowid.values();
}

QHash<QString, QString> PulledProducts::localIds(AppDatabase &db, const QString &storeId, const QList<QString> &keys)
{
    struct Found {
        QString id;
        QString key;
        qint64 updatedAt;
        qint64 rowid;
    };
    QHash<QString, Found> byId;
    const auto read = [&](const QString &where, const QString &bound) {
        RawSql(db).readRows(
            QStringLiteral("SELECT p.rowid, p.id, p.remote_id, p.updated_at") + kListed + where +
                QStringLiteral(" WHERE +p.store_id = ?2 AND p.is_active = 1 AND p.sync_status <> 'pending_create'"),
            {bound, storeId}, [&](const RowReader &row) {
                const QString id = row.text(1);
                const QString remote = row.optText(2).value_or(QString()).trimmed();
                byId.insert(id, Found{id, remote.isEmpty() ? id : remote, row.integer(3), row.integer(0)});
            });
    };
    inParts(distinct(keys), [&](const QString &bound) {
        read(kById, bound);
        read(kByLinkedKey, bound);
    });
    QList<Found> found = byId.values();
    // The one updated first, then stored first, is the last written and stays.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.rowid > b.rowid;
    });
    QHash<QString, QString> out;
    for (const Found &f : std::as_const(found))
        out.insert(f.key, f.id);
    return out;
}

void PulledProducts::learnServerId(AppDatabase &db, const QString &localId, const QString &serverId)
{
    LocalProductsCompanion set;
    set.remoteId = std::optional<QString>(serverId);
    localProducts(db).update(set, QStringLiteral("\"id\" = ?"), {localId});
}

bool PulledProducts::dropCopy(AppDatabase &db, const QString &id)
{
    return db.transaction([&] {
        if (localProducts(db).deleteWhere(QStringLiteral("\"id\" = ? AND \"sync_status\" = 'synced'"), {id}) == 0)
            return false;
        syncQueue(db).deleteWhere(QStringLiteral("entity_type = 'product' AND local_id = ?"), {id});
        return true;
    });
}
