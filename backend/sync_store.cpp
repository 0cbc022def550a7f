/*
 * Keeps every kind of synced record as a JSON body in one SQLite table, sync_records, where the
 * kind, the store and an optional device id tell them apart. A change to a record is a lookup, an
 * edit of the copy in memory and a call to update. Stock is the exception: it sits in its own
 * column and moves through applyStockChange, which logs each change under a key so that it counts
 * once. Readers page through records with pullPage, which remembers the last page served. The
 * functions after the class derive replies, balances and totals from the stored bodies.
 */
#include "sync_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace BackendSync {

namespace {

std::string compact(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

// Columns are read by name, so the order of a "SELECT *" does not matter. NULL reads as empty
// text, which undoes insert's storing of empty ids as NULL.
QString text(SQLite::Statement &st, const char *column)
{
    return QString::fromStdString(st.getColumn(column).getString());
}

// The record of the current row of a "SELECT *" over sync_records.
Record recordOf(SQLite::Statement &st)
{
    Record r;
    r.id = text(st, "id");
    r.kind = text(st, "kind");
    r.storeId = text(st, "store_id");
    r.localId = text(st, "local_id");
    r.parentId = text(st, "parent_id");
    // A body that does not parse as a JSON object comes back as an empty object, not as an error.
    r.body = QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn("body").getString())).object();
    r.quantity = st.getColumn("quantity").getInt64();
    r.deleted = st.getColumn("deleted").getInt() != 0;
    r.createdBy = text(st, "created_by");
    return r;
}

// Adds the two times that Record itself does not hold; pulls need them to tell a reader how far it
// has read.
SyncStore::PulledRecord pulledOf(SQLite::Statement &st)
{
    return {recordOf(st), st.getColumn("created_at").getInt64(), st.getColumn("updated_at").getInt64()};
}

} // namespace

namespace {
// The stock changes applied, each once per store and key.
constexpr const char *kStockChanges = R"sql(
    CREATE TABLE IF NOT EXISTS sync_stock_changes (
        store_id TEXT NOT NULL,
        change_key TEXT NOT NULL,
        product_id TEXT NOT NULL,
        delta INTEGER NOT NULL,
        created_at INTEGER NOT NULL,
        PRIMARY KEY (store_id, change_key)
    )
)sql";
} // namespace

// Each construction runs all of this, so every step must be harmless when repeated: tables and
// indexes are made only if missing, and the two upgrades first look whether the file still needs
// them.
SyncStore::SyncStore(BackendDatabase &db) : m_db(db.sql())
{
    // The unique index covers only rows with a local id, so any number of records without one can
    // share a kind and store, while a device id can be used once per kind and store.
    m_db.exec(R"sql(
        CREATE TABLE IF NOT EXISTS sync_records (
            id TEXT PRIMARY KEY,
            kind TEXT NOT NULL,
            store_id TEXT NOT NULL,
            local_id TEXT,
            parent_id TEXT,
            body TEXT NOT NULL,
            quantity INTEGER NOT NULL DEFAULT 0,
            deleted INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            created_by TEXT
        );
        CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_records_local
            ON sync_records (kind, store_id, local_id) WHERE local_id IS NOT NULL;
        CREATE INDEX IF NOT EXISTS idx_sync_records_device
            ON sync_records (kind, local_id);
        CREATE INDEX IF NOT EXISTS idx_sync_records_created
            ON sync_records (kind, store_id, created_at);
        CREATE INDEX IF NOT EXISTS idx_sync_records_updated
            ON sync_records (kind, store_id, updated_at);
        CREATE INDEX IF NOT EXISTS idx_sync_records_parent
            ON sync_records (kind, parent_id);
        CREATE TABLE IF NOT EXISTS sync_recovery (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            user_id TEXT NOT NULL,
            store_id TEXT,
            entity_type TEXT,
            operation TEXT,
            local_id TEXT,
            attempts INTEGER,
            body TEXT NOT NULL,
            created_at INTEGER NOT NULL
        );
    )sql");
    // Files made before records kept their uploader.
    bool hasCreatedBy = false;
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a column added later has to
    // be looked for. Column 1 of table_info is the column's name.
    SQLite::Statement columns(m_db, "PRAGMA table_info(sync_records)");
    while (columns.executeStep())
        hasCreatedBy = hasCreatedBy || columns.getColumn(1).getString() == "created_by";
    if (!hasCreatedBy)
        m_db.exec("ALTER TABLE sync_records ADD COLUMN created_by TEXT");
    // Files made when a change's key alone was unique, across stores: the key now includes the
    // store, so that one store's ids never stand for another's changes.
    bool keyAlone = false;
    {
        // Finished before the table is moved: an open read keeps the table locked.
        SQLite::Statement key(m_db, "SELECT pk FROM pragma_table_info('sync_stock_changes') WHERE name = 'store_id'");
        // pk is 0 for a column outside the primary key. A file without the table gives no row,
        // keyAlone stays false, and the table is simply created further down.
        if (key.executeStep())
            keyAlone = key.getColumn(0).getInt() == 0;
    }
    if (keyAlone) {
        // The move is one transaction: if a step fails before the commit, the old table is back
        // under its own name and the next start tries again.
        SQLite::Transaction tx(m_db);
        m_db.exec("ALTER TABLE sync_stock_changes RENAME TO sync_stock_changes_by_key");
        m_db.exec(kStockChanges);
        // Copied in rowid order because stockChanges uses the rowid to order changes of the same
        // millisecond.
        m_db.exec("INSERT INTO sync_stock_changes (store_id, change_key, product_id, delta, created_at) "
                  "SELECT store_id, change_key, product_id, delta, created_at FROM sync_stock_changes_by_key "
                  "ORDER BY rowid");
        m_db.exec("DROP TABLE sync_stock_changes_by_key");
        tx.commit();
    }
    m_db.exec(kStockChanges);
    // Made after the move, because indexes of the old table keep their names until that table is
    // dropped. The second one serves stockChanges, which reads one product's changes by time.
    m_db.exec("CREATE INDEX IF NOT EXISTS idx_sync_stock_changes_created ON sync_stock_changes (created_at)");
    m_db.exec("CREATE INDEX IF NOT EXISTS idx_sync_stock_changes_product ON sync_stock_changes (product_id, "
              "created_at)");
}

// Deleted records match too, so a device id stays taken after its record is deleted, just as the
// unique index has it.
std::optional<Record> SyncStore::byLocal(const QString &kind, const QString &store, const QString &localId)
{
    return one("SELECT * FROM sync_records WHERE kind = ? AND store_id = ? AND local_id = ?", {kind, store, localId});
}

// Neither the store nor the deleted flag is checked, so callers must test both where they matter.
std::optional<Record> SyncStore::byId(const QString &kind, const QString &id)
{
    return one("SELECT * FROM sync_records WHERE kind = ? AND id = ?", {kind, id});
}

// The strictest lookup: right kind, right store and not deleted. An id from another store looks
// the same as an unknown one.
std::optional<Record> SyncStore::inStore(const QString &kind, const QString &store, const QString &id)
{
    return one("SELECT * FROM sync_records WHERE kind = ? AND store_id = ? AND id = ? AND deleted = 0",
               {kind, store, id});
}

// Gives the record a fresh server id and returns it as stored. Callers look for the local id
// first: a second record with the same kind, store and local id breaks the unique index and the
// insert throws. The quantity is written directly, without a row in sync_stock_changes.
Record SyncStore::insert(const QString &kind, const QString &store, const QString &localId, const QString &parentId,
                         const QJsonObject &body, qint64 quantity)
{
    Record r{QUuid::createUuid().toString(QUuid::WithoutBraces),
             kind,
             store,
             localId,
             parentId,
             body,
             quantity,
             false,
             m_actor};
    SQLite::Statement st(m_db, "INSERT INTO sync_records (id, kind, store_id, local_id, parent_id, body, quantity, "
                               "deleted, created_at, updated_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)");
    st.bind(1, r.id.toStdString());
    st.bind(2, kind.toStdString());
    st.bind(3, store.toStdString());
    // NULL keeps the row out of the unique index. Stored as empty text, the second record without
    // a local id in a store would be refused as a duplicate.
    if (localId.isEmpty())
        st.bind(4);
    else
        st.bind(4, localId.toStdString());
    if (parentId.isEmpty())
        st.bind(5);
    else
        st.bind(5, parentId.toStdString());
    st.bind(6, compact(body));
    st.bind(7, static_cast<int64_t>(quantity));
    st.bind(8, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
    st.bind(9, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
    // The current actor, if one is set, is kept as the uploader; actorOf falls back on it when the
    // body names nobody.
    if (m_actor.isEmpty())
        st.bind(10);
    else
        st.bind(10, m_actor.toStdString());
    st.exec();
    return r;
}

// Writes only the body, the deleted flag and the change time. Edits to the quantity, store or ids
// of the record passed in are silently dropped, so a stale copy cannot undo a stock change made
// meanwhile.
void SyncStore::update(const Record &r)
{
    SQLite::Statement st(m_db, "UPDATE sync_records SET body = ?, deleted = ?, updated_at = ? WHERE id = ?");
    st.bind(1, compact(r.body));
    st.bind(2, r.deleted ? 1 : 0);
    st.bind(3, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
    st.bind(4, r.id.toStdString());
    st.exec();
}

// The insert doubles as the test for a repeat: the primary key of store and key lets each change
// in once, and only then is the quantity touched. Returns whether stock was moved by this call.
// The product is found by id alone, so callers check beforehand that it belongs to the store.
bool SyncStore::applyStockChange(const QString &key, const QString &store, const QString &productId, qint64 delta)
{
    SQLite::Statement st(m_db, "INSERT OR IGNORE INTO sync_stock_changes (change_key, store_id, product_id, delta, "
                               "created_at) VALUES (?, ?, ?, ?, ?)");
    st.bind(1, key.toStdString());
    st.bind(2, store.toStdString());
    st.bind(3, productId.toStdString());
    st.bind(4, static_cast<int64_t>(delta));
    st.bind(5, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
    // exec returns the number of rows written; 0 means this store has already applied a change
    // under this key.
    if (st.exec() == 0)
        return false;
    // The quantity stops at zero while the log keeps the full change: with 3 in stock, a sale of 5
    // leaves 0 and logs -5, so the log need not add up to the quantity. updated_at stays as it
    // was, which is why pullPage also looks at the log to find changed products.
    SQLite::Statement up(m_db,
                         "UPDATE sync_records SET quantity = MAX(0, quantity + ?) WHERE id = ? AND kind = 'product'");
    up.bind(1, static_cast<int64_t>(delta));
    up.bind(2, productId.toStdString());
    up.exec();
    return true;
}

// Newest first, at most limit entries; the rowid decides between changes of the same millisecond.
QList<SyncStore::StockChange> SyncStore::stockChanges(const QString &productId, int limit)
{
    SQLite::Statement st(m_db, "SELECT change_key, delta, created_at FROM sync_stock_changes WHERE product_id = ? "
                               "ORDER BY created_at DESC, rowid DESC LIMIT ?");
    st.bind(1, productId.toStdString());
    st.bind(2, limit);
    QList<StockChange> out;
    while (st.executeStep())
        out.append({text(st, "change_key"), st.getColumn("delta").getInt64(), st.getColumn("created_at").getInt64()});
    return out;
}

// Builds one filter from the arguments and uses it for both the count and the rows, so total
// always describes the list being paged. When a call asks for exactly the page after the last one
// served and nothing was written since, the count is reused and reading resumes after the last
// row. Any other call counts again and skips by offset. Both ways give the same rows in the same
// order.
SyncStore::PullPage SyncStore::pullPage(const QString &kind, const QString &store, std::optional<qint64> since,
                                        bool withDeleted, int limit, qint64 offset, bool byChange, bool acrossStores)
{
    // A product also counts as changed when its stock moved, a sale when it was refunded.
    const bool product = kind == QLatin1String("product");
    const bool sale = kind == QLatin1String("sale");
    // The comparisons with since are inclusive: a record changed in that very millisecond is sent
    // again, not missed.
    std::string changed;
    if (acrossStores)
        // A device's record changes for a reader whenever any store's record of it changes.
        changed = " AND EXISTS (SELECT 1 FROM sync_records c WHERE c.kind = sync_records.kind "
                  "AND c.local_id = sync_records.local_id AND c.updated_at >= :since)";
    else if (product)
        changed = " AND (updated_at >= :since OR id IN (SELECT product_id FROM sync_stock_changes "
                  "WHERE store_id = :store AND created_at >= :since))";
    else if (sale)
        // A sale also counts as changed when it was refunded.
        changed = " AND (updated_at >= :since OR id IN (SELECT parent_id FROM sync_records WHERE kind = 'refund' "
                  "AND updated_at >= :since))";
    else
        changed = " AND updated_at >= :since";
    // Across stores the reader's own record of a device id stands for it; a device id the
    // reader holds no record of is read from the store that changed its record last.
    const std::string scope =
        acrossStores ? " AND (store_id = :store OR (NOT EXISTS (SELECT 1 FROM sync_records m "
                       "WHERE m.kind = sync_records.kind AND m.local_id = sync_records.local_id "
                       "AND m.store_id = :store AND m.deleted = 0) AND NOT EXISTS (SELECT 1 FROM sync_records o "
                       "WHERE o.kind = sync_records.kind AND o.local_id = sync_records.local_id AND o.deleted = 0 "
                       "AND o.store_id <> :store AND (o.updated_at > sync_records.updated_at OR (o.updated_at = "
                       "sync_records.updated_at AND o.rowid > sync_records.rowid)))))"
                     : " AND store_id = :store";
    // With since given, withDeleted is not consulted and deleted rows are included, because a
    // reader asking for changes has to learn of deletions. Without it, deleted rows come only on
    // request.
    const std::string filter = std::string(" FROM sync_records WHERE kind = :kind") + scope +
                               (since ? changed : (withDeleted ? "" : " AND deleted = 0"));
    // Binds the named parameters the statement uses.
    const auto bindNamed = [&](SQLite::Statement &st,
                               const std::initializer_list<std::pair<const char *, qint64>> &ints) {
        // The filter's text varies, and binding a name the statement lacks would throw, so each
        // name is looked up first; getIndex gives 0 for an unknown one. A name that occurs several
        // times is bound once.
        if (st.getIndex(":kind") > 0)
            st.bind(":kind", kind.toStdString());
        if (st.getIndex(":store") > 0)
            st.bind(":store", store.toStdString());
        if (since && st.getIndex(":since") > 0)
            st.bind(":since", static_cast<int64_t>(*since));
        for (const auto &[name, value] : ints)
            if (st.getIndex(name) > 0)
                st.bind(name, static_cast<int64_t>(value));
    };
    // The next page of a paging that this store served last, while no record changed since: it
    // starts after the last row of the page before (found on the index), and the count stands.
    const std::string sortColumn = byChange ? "updated_at" : "created_at";
    // Every argument that shapes the list is part of the key. The offset is left out because it is
    // compared separately with where the last page ended.
    const PagingKey key{kind, store, since, withDeleted, byChange, acrossStores, limit};
    // Taken before the rows are read. If another connection commits in between, the remembered
    // version is already out of date and the next page goes by offset.
    const qint64 version = dataVersion();
    // Only one paging is remembered, so two readers taking turns push each other back to counting
    // and offsets; that costs time but gives the same rows.
    const bool continues = m_paging && m_paging->key == key && m_paging->version == version &&
                           m_paging->nextOffset == offset && offset > 0;
    PullPage page;
    if (continues) {
        page.total = m_paging->total;
    } else {
        SQLite::Statement count(m_db, "SELECT COUNT(*)" + filter);
        bindNamed(count, {});
        count.executeStep();
        page.total = count.getColumn(0).getInt64();
    }
    const std::string order = " ORDER BY " + sortColumn + ", rowid";
    qint64 lastSort = 0;
    qint64 lastRowid = 0;
    // Leaves the sort time and rowid of the last row behind as the place to resume from. The rowid
    // is selected under its own name because "SELECT *" does not include it.
    const auto readRows = [&](SQLite::Statement &st) {
        while (st.executeStep()) {
            page.rows.append(pulledOf(st));
            lastSort = st.getColumn(sortColumn.c_str()).getInt64();
            lastRowid = st.getColumn("record_rowid").getInt64();
        }
    };
    if (continues) {
        // The rows of the same time after the last one sent, then those of later times: each part
        // a search of the index (one comparison of time and rowid together would walk every
        // earlier row of the same time).
        const std::string columns = "SELECT *, rowid AS record_rowid";
        // If the last row sent had time 1000 and rowid 7, the first part finds rows of time 1000
        // from rowid 8 on, the second those later than 1000. Each part is limited by itself, and
        // the outer limit cuts the joined rows to one page.
        SQLite::Statement st(m_db, "SELECT * FROM (" + columns + filter + " AND " + sortColumn +
                                       " = :lastSort AND rowid > :lastRowid ORDER BY rowid LIMIT :limit) UNION ALL "
                                       "SELECT * FROM (" +
                                       columns + filter + " AND " + sortColumn + " > :lastSort" + order +
                                       " LIMIT :limit) ORDER BY " + sortColumn + ", record_rowid LIMIT :limit");
        bindNamed(st, {{":lastSort", m_paging->lastSort}, {":lastRowid", m_paging->lastRowid}, {":limit", limit}});
        readRows(st);
    } else {
        // The page's rows are found on the index alone (the rows skipped by the offset are never
        // read), then read whole.
        SQLite::Statement st(m_db, "SELECT *, rowid AS record_rowid FROM sync_records WHERE rowid IN (SELECT rowid" +
                                       filter + order + " LIMIT :limit OFFSET :offset)" + order);
        bindNamed(st, {{":limit", limit}, {":offset", offset}});
        readRows(st);
    }
    // An empty page has no last row to resume from, and a read with the largest limit has no next
    // page. Otherwise the next offset is kept: offset 200 and 100 rows give 300.
    if (page.rows.isEmpty() || limit == std::numeric_limits<int>::max())
        m_paging.reset();
    else
        m_paging = Paging{key, version, page.total, offset + page.rows.size(), lastSort, lastRowid};
    return page;
}

qint64 SyncStore::dataVersion()
{
    // Changes made through this connection, and commits of other connections to the file.
    SQLite::Statement st(m_db, "PRAGMA data_version");
    st.executeStep();
    // The two counters are packed into one number: 5 changes and a data version of 2 give 5 * 2^32
    // + 2. The cast comes before the shift because the change count is an int. Only equality
    // matters, and a write to any table alters the result.
    return (static_cast<qint64>(sqlite3_total_changes(m_db.getHandle())) << 32) ^ st.getColumn(0).getInt64();
}

// Reads all stores at once, oldest first, without paging or any membership check, so callers
// decide what a reader may see of it.
QList<Record> SyncStore::liveEverywhere(const QString &kind)
{
    SQLite::Statement st(m_db, "SELECT * FROM sync_records WHERE kind = ? AND deleted = 0 ORDER BY created_at, rowid");
    st.bind(1, kind.toStdString());
    QList<Record> out;
    while (st.executeStep())
        out.append(recordOf(st));
    return out;
}

// The live records other stores hold under the same device id, ordered by change time, so the last
// one in the list is the most recently changed.
QList<SyncStore::PulledRecord> SyncStore::othersOf(const QString &kind, const QString &store, const QString &localId)
{
    SQLite::Statement st(m_db, "SELECT * FROM sync_records WHERE kind = ? AND local_id = ? AND store_id <> ? "
                               "AND deleted = 0 ORDER BY updated_at, rowid");
    st.bind(1, kind.toStdString());
    st.bind(2, localId.toStdString());
    st.bind(3, store.toStdString());
    QList<PulledRecord> out;
    while (st.executeStep())
        out.append(pulledOf(st));
    return out;
}

// One page with the largest possible limit. This also clears the remembered paging, so a paged
// read under way continues by offset.
QList<SyncStore::PulledRecord> SyncStore::all(const QString &kind, const QString &store, bool withDeleted)
{
    return pullPage(kind, store, std::nullopt, withDeleted, std::numeric_limits<int>::max(), 0).rows;
}

// Children are found by the parent's server id in any store. Deleted ones are left out, so they
// drop out of sums such as creditBalance.
QList<SyncStore::PulledRecord> SyncStore::childrenOf(const QString &kind, const QString &parentId)
{
    SQLite::Statement st(m_db, "SELECT * FROM sync_records WHERE kind = ? AND parent_id = ? AND deleted = 0 "
                               "ORDER BY created_at, rowid");
    st.bind(1, kind.toStdString());
    st.bind(2, parentId.toStdString());
    QList<PulledRecord> out;
    while (st.executeStep())
        out.append(pulledOf(st));
    return out;
}

// The answer is in order of creation, not in the order of ids. Unknown ids are missing from it
// without an error, and an id given twice comes back once.
QList<SyncStore::PulledRecord> SyncStore::pulledByIds(const QString &kind, const QString &store, const QStringList &ids,
                                                      bool withDeleted, bool acrossStores)
{
    QJsonArray list;
    for (const QString &id : ids)
        list.append(id);
    // The ids travel as one JSON array in a single parameter, which json_each unpacks, so a long
    // list does not run into SQLite's limit on parameters. The store is the third parameter only
    // when the query has that condition.
    SQLite::Statement st(m_db, std::string("SELECT * FROM sync_records WHERE kind = ? AND id IN (SELECT value FROM "
                                           "json_each(?))") +
                                   (acrossStores ? "" : " AND store_id = ?") + (withDeleted ? "" : " AND deleted = 0") +
                                   " ORDER BY created_at, rowid");
    st.bind(1, kind.toStdString());
    st.bind(2, QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
    if (!acrossStores)
        st.bind(3, store.toStdString());
    QList<PulledRecord> out;
    while (st.executeStep())
        out.append(pulledOf(st));
    return out;
}

// A record belongs to the product if either its parent or its local id names it. If several do,
// the last changed one wins. No record gives nullopt, which differs from a record with an empty
// body.
std::optional<QJsonObject> SyncStore::productAttributes(const QString &store, const QString &productId)
{
    SQLite::Statement st(m_db, "SELECT body FROM sync_records WHERE kind = 'product_attributes' "
                               "AND store_id = ? AND deleted = 0 AND (parent_id = ? OR local_id = ?) "
                               "ORDER BY updated_at DESC, rowid DESC LIMIT 1");
    st.bind(1, store.toStdString());
    st.bind(2, productId.toStdString());
    st.bind(3, productId.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(0).getString())).object();
}

// Inserts or overwrites under an id chosen by the caller. Overwriting revives a deleted record,
// keeps its creation time and sets the quantity outright, without a stock change: a product sold
// down from 10 to 7 is back at 10 after being put again with 10.
void SyncStore::putWithId(const QString &kind, const QString &store, const QString &id, const QJsonObject &body,
                          qint64 quantity)
{
    // The condition at the end protects ids already in use: if the id belongs to another kind or
    // store, the row is left alone and nothing is reported.
    SQLite::Statement st(m_db, "INSERT INTO sync_records (id, kind, store_id, local_id, parent_id, body, quantity, "
                               "deleted, created_at, updated_at) VALUES (?, ?, ?, NULL, NULL, ?, ?, 0, ?, ?) "
                               "ON CONFLICT (id) DO UPDATE SET body = excluded.body, quantity = excluded.quantity, "
                               "deleted = 0, updated_at = excluded.updated_at "
                               "WHERE sync_records.kind = excluded.kind AND sync_records.store_id = excluded.store_id");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    st.bind(1, id.toStdString());
    st.bind(2, kind.toStdString());
    st.bind(3, store.toStdString());
    st.bind(4, compact(body));
    st.bind(5, static_cast<int64_t>(quantity));
    st.bind(6, static_cast<int64_t>(now));
    st.bind(7, static_cast<int64_t>(now));
    st.exec();
}

void SyncStore::keepRecoveryCopy(const QString &userId, const QString &store, const QString &entityType,
                                 const QString &operation, const QString &localId, qint64 attempts,
                                 const QJsonObject &body)
{
    SQLite::Statement st(m_db, "INSERT INTO sync_recovery (user_id, store_id, entity_type, operation, "
                               "local_id, attempts, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, userId.toStdString());
    if (store.isEmpty())
        st.bind(2);
    else
        st.bind(2, store.toStdString());
    st.bind(3, entityType.toStdString());
    st.bind(4, operation.toStdString());
    st.bind(5, localId.toStdString());
    st.bind(6, static_cast<int64_t>(attempts));
    st.bind(7, compact(body));
    st.bind(8, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
    st.exec();
}

// Arguments are bound as text in the order of the question marks, so their number and order must
// match the SQL. Only the first row is read.
std::optional<Record> SyncStore::one(const char *sqlText, const QStringList &args)
{
    SQLite::Statement st(m_db, sqlText);
    // SQLite counts parameters from 1, the list from 0.
    for (int i = 0; i < args.size(); ++i)
        st.bind(i + 1, args.at(i).toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return recordOf(st);
}

// The record as sent back: its stored body with the server's fields.
QJsonObject view(const Record &r)
{
    // The server's fields are inserted after the body is copied, so an "id", "storeId" or
    // "quantity" the client once sent cannot hide the real one.
    QJsonObject o = r.body;
    // Services, jobs, swaps and invoices keep the id the device gave them.
    static const QStringList deviceIds{QStringLiteral("service"), QStringLiteral("job"), QStringLiteral("swap"),
                                       QStringLiteral("invoice")};
    o.insert(QStringLiteral("id"), deviceIds.contains(r.kind) && !r.localId.isEmpty() ? r.localId : r.id);
    o.insert(QStringLiteral("storeId"), r.storeId);
    if (!r.localId.isEmpty())
        o.insert(QStringLiteral("localId"), r.localId);
    // Only products show these two fields: the live stock from its column, and the deleted flag,
    // since a deleted product can still be returned and restored.
    if (r.kind == QLatin1String("product")) {
        o.insert(QStringLiteral("quantity"), r.quantity);
        o.insert(QStringLiteral("isDeleted"), r.deleted);
    }
    return o;
}

// Computed from the payments at each call and stored nowhere. A credit of 10000 with 4000 paid has
// 6000 left and is "partial"; with 4000 and 7000 paid, paid is 11000, left is 0 and it is
// "settled".
CreditBalance creditBalance(SyncStore &store, const Record &credit)
{
    CreditBalance b;
    b.lent = wholeOf(credit.body.value(QStringLiteral("amount")));
    for (const SyncStore::PulledRecord &payment : store.childrenOf(QStringLiteral("credit_payment"), credit.id))
        b.paid += wholeOf(payment.record.body.value(QStringLiteral("amountPaid")));
    b.left = std::max<qint64>(0, b.lent - b.paid);
    // Tested in this order because a fully paid credit also has paid above 0. A credit whose
    // amount reads as 0 counts as settled.
    b.status = b.left == 0  ? QStringLiteral("settled")
               : b.paid > 0 ? QStringLiteral("partial")
                            : QStringLiteral("outstanding");
    return b;
}

// The first name that is not blank wins, in the order listed, so a shop's own customName goes
// before the others. A name of spaces only is passed over, and without any name the result is
// empty.
QString productNameOf(const QJsonObject &body)
{
    for (const char *key : {"customName", "name", "globalNameEn", "productName"}) {
        const QString name = body.value(QLatin1String(key)).toString().trimmed();
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// A person named in the body under the given field goes before the uploader, who may have sent the
// record on someone else's behalf. The result is empty if neither is known.
QString actorOf(const Record &r, const char *field)
{
    const QJsonValue named = r.body.value(QLatin1String(field));
    if (named.isString() && !named.toString().trimmed().isEmpty())
        return named.toString().trimmed();
    return r.createdBy;
}

// Fractions are cut towards zero, so 12.9 gives 12. Anything but a JSON number, the text "12"
// included, counts as 0, so sums over stored bodies never fail on a missing field.
qint64 wholeOf(const QJsonValue &value)
{
    return value.isDouble() ? static_cast<qint64>(value.toDouble()) : 0;
}

// Three decimals and a closing Z are always written: 1500 ends in "00:00:01.500Z".
QString isoUtcMs(qint64 epochMillis)
{
    return QDateTime::fromMSecsSinceEpoch(epochMillis, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Figures the client sent go before computed ones. A line of 3 at 1500 adds 4500, but 4000 if its
// totalPrice says so. Units add up the quantities of all lines, services included.
SaleTotals saleTotals(const QJsonObject &body)
{
    SaleTotals t;
    for (const QJsonValue &v : body.value(QStringLiteral("items")).toArray()) {
        const QJsonObject line = v.toObject();
        const qint64 quantity = wholeOf(line.value(QStringLiteral("quantity")));
        const QJsonValue total = line.value(QStringLiteral("totalPrice"));
        t.subtotal += total.isDouble() ? wholeOf(total) : quantity * wholeOf(line.value(QStringLiteral("unitPrice")));
        t.units += quantity;
    }
    t.discount = wholeOf(body.value(QStringLiteral("discountAmount")));
    const QJsonValue sent = body.value(QStringLiteral("grandTotal"));
    // The floor at zero applies only to the computed total, where a discount may exceed the
    // subtotal; a total that was sent is taken as it is.
    t.grandTotal = sent.isDouble() ? wholeOf(sent) : std::max<qint64>(0, t.subtotal - t.discount);
    return t;
}

// Accepts a number as milliseconds since the epoch, or ISO 8601 text. Anything else, unreadable
// text included, gives nullopt, so callers can tell "no time" from time 0.
std::optional<qint64> instantMs(const QJsonValue &value)
{
    if (value.isDouble())
        return static_cast<qint64>(value.toDouble());
    if (!value.isString())
        return std::nullopt;
    // Cuts fractions of a second to three digits, so ".123456Z" becomes ".123Z" and the digits
    // beyond milliseconds are dropped, not rounded. Shorter fractions do not match and stay as
    // they are.
    static const QRegularExpression extraDigits(QStringLiteral("(\\.\\d{3})\\d+"));
    QString text = value.toString().trimmed();
    text.replace(extraDigits, QStringLiteral("\\1"));
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

} // namespace BackendSync

// Writes all products in one transaction, so a failure on the way leaves none of them behind.
// Seeding the same ids again overwrites their bodies and quantities, as putWithId does.
void seedCatalogProducts(BackendServer &server, const QString &storeId, const QList<QJsonObject> &products)
{
    // The store must be built before the transaction starts: its constructor may open a
    // transaction of its own to upgrade the file, and SQLite refuses one inside another.
    BackendSync::SyncStore store(server.db());
    SQLite::Transaction tx(store.sql());
    for (const QJsonObject &p : products) {
        QJsonObject body = p;
        // take removes id and quantity from the copied body while reading them, because both have
        // their own columns and view adds them back. A product without a quantity starts at 0.
        const QString id = body.take(QStringLiteral("id")).toString();
        const qint64 quantity = body.take(QStringLiteral("quantity")).toInteger();
        store.putWithId(QStringLiteral("product"), storeId, id, body, quantity);
    }
    tx.commit();
}
