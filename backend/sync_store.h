#pragma once

// The store of uploaded records shared by the sync routes: every record kept as received
// (its JSON body) under a server id, the stock changes applied once each, and the helpers
// that check request bodies and turn refusals into error replies.
#include "backend_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <SQLiteCpp/SQLiteCpp.h>
#include <functional>
#include <memory>
#include <optional>

namespace backend_sync {

struct Record {
    QString id;
    QString kind;
    QString storeId;
    QString localId;
    QString parentId;
    QJsonObject body;
    qint64 quantity = 0;
    bool deleted = false;
};

class SyncStore {
public:
    explicit SyncStore(BackendDatabase &db) : m_db(db.sql())
    {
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
                updated_at INTEGER NOT NULL
            );
            CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_records_local
                ON sync_records (kind, store_id, local_id) WHERE local_id IS NOT NULL;
            CREATE TABLE IF NOT EXISTS sync_stock_changes (
                change_key TEXT PRIMARY KEY,
                store_id TEXT NOT NULL,
                product_id TEXT NOT NULL,
                delta INTEGER NOT NULL,
                created_at INTEGER NOT NULL
            );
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
    }

    SQLite::Database &sql() { return m_db; }

    std::optional<Record> byLocal(const QString &kind, const QString &store, const QString &localId)
    {
        return one("SELECT * FROM sync_records WHERE kind = ? AND store_id = ? AND local_id = ?",
                   {kind, store, localId});
    }
    std::optional<Record> byId(const QString &kind, const QString &id)
    {
        return one("SELECT * FROM sync_records WHERE kind = ? AND id = ?", {kind, id});
    }
    std::optional<Record> inStore(const QString &kind, const QString &store, const QString &id)
    {
        return one("SELECT * FROM sync_records WHERE kind = ? AND store_id = ? AND id = ? AND deleted = 0",
                   {kind, store, id});
    }

    Record insert(const QString &kind, const QString &store, const QString &localId, const QString &parentId,
                  const QJsonObject &body, qint64 quantity = 0)
    {
        Record r{
            QUuid::createUuid().toString(QUuid::WithoutBraces), kind, store, localId, parentId, body, quantity, false};
        SQLite::Statement st(m_db, "INSERT INTO sync_records (id, kind, store_id, local_id, parent_id, body, quantity, "
                                   "deleted, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
        st.bind(1, r.id.toStdString());
        st.bind(2, kind.toStdString());
        st.bind(3, store.toStdString());
        if (localId.isEmpty())
            st.bind(4);
        else
            st.bind(4, localId.toStdString());
        if (parentId.isEmpty())
            st.bind(5);
        else
            st.bind(5, parentId.toStdString());
        st.bind(6, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
        st.bind(7, static_cast<int64_t>(quantity));
        st.bind(8, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
        st.bind(9, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
        st.exec();
        return r;
    }

    void update(const Record &r)
    {
        SQLite::Statement st(m_db, "UPDATE sync_records SET body = ?, deleted = ?, updated_at = ? WHERE id = ?");
        st.bind(1, QJsonDocument(r.body).toJson(QJsonDocument::Compact).toStdString());
        st.bind(2, r.deleted ? 1 : 0);
        st.bind(3, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
        st.bind(4, r.id.toStdString());
        st.exec();
    }

    // Applies a stock change once per key; false when the key was applied before.
    bool applyStockChange(const QString &key, const QString &store, const QString &productId, qint64 delta)
    {
        SQLite::Statement st(m_db, "INSERT OR IGNORE INTO sync_stock_changes (change_key, store_id, product_id, delta, "
                                   "created_at) VALUES (?, ?, ?, ?, ?)");
        st.bind(1, key.toStdString());
        st.bind(2, store.toStdString());
        st.bind(3, productId.toStdString());
        st.bind(4, static_cast<int64_t>(delta));
        st.bind(5, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
        if (st.exec() == 0)
            return false;
        SQLite::Statement up(
            m_db, "UPDATE sync_records SET quantity = MAX(0, quantity + ?) WHERE id = ? AND kind = 'product'");
        up.bind(1, static_cast<int64_t>(delta));
        up.bind(2, productId.toStdString());
        up.exec();
        return true;
    }

private:
    std::optional<Record> one(const char *sqlText, const QStringList &args)
    {
        SQLite::Statement st(m_db, sqlText);
        for (int i = 0; i < args.size(); ++i)
            st.bind(i + 1, args.at(i).toStdString());
        if (!st.executeStep())
            return std::nullopt;
        Record r;
        r.id = QString::fromStdString(st.getColumn("id").getString());
        r.kind = QString::fromStdString(st.getColumn("kind").getString());
        r.storeId = QString::fromStdString(st.getColumn("store_id").getString());
        r.localId = QString::fromStdString(st.getColumn("local_id").getString());
        r.parentId = QString::fromStdString(st.getColumn("parent_id").getString());
        r.body = QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn("body").getString())).object();
        r.quantity = st.getColumn("quantity").getInt64();
        r.deleted = st.getColumn("deleted").getInt() != 0;
        return r;
    }

    SQLite::Database &m_db;

public:
    // ---- reads of the pull routes ----

    struct PulledRecord {
        Record record;
        qint64 createdAt = 0; // epoch milliseconds
        qint64 updatedAt = 0;
    };
    struct PullPage {
        QList<PulledRecord> rows;
        qint64 total = 0;
    };

    // One page of a store's records of a kind, in the order they were stored. With `since`
    // only records changed at or after it (epoch milliseconds), deleted ones included (they
    // carry the deletion); without it, deleted records only when `withDeleted` is true.
    // With `byChange` the records come in the order they last changed instead.
    PullPage pullPage(const QString &kind, const QString &store, std::optional<qint64> since, bool withDeleted,
                      int limit, qint64 offset, bool byChange = false)
    {
        // A product also counts as changed when its stock moved.
        const bool product = kind == QLatin1String("product");
        const std::string changed =
            product ? " AND (updated_at >= ? OR id IN (SELECT product_id FROM sync_stock_changes WHERE created_at >= ?))"
                    : " AND updated_at >= ?";
        const std::string filter = std::string(" FROM sync_records WHERE kind = ? AND store_id = ?") +
                                   (since ? changed : (withDeleted ? "" : " AND deleted = 0"));
        const int filterArgs = 2 + (since ? (product ? 2 : 1) : 0);
        auto bindFilter = [&](SQLite::Statement &st) {
            st.bind(1, kind.toStdString());
            st.bind(2, store.toStdString());
            for (int i = 3; i <= filterArgs; ++i)
                st.bind(i, static_cast<int64_t>(*since));
        };
        PullPage page;
        SQLite::Statement count(m_db, "SELECT COUNT(*)" + filter);
        bindFilter(count);
        count.executeStep();
        page.total = count.getColumn(0).getInt64();
        SQLite::Statement st(m_db, "SELECT *" + filter + (byChange ? " ORDER BY updated_at, rowid" : " ORDER BY created_at, rowid") +
                                       " LIMIT ? OFFSET ?");
        bindFilter(st);
        const int next = filterArgs + 1;
        st.bind(next, limit);
        st.bind(next + 1, static_cast<int64_t>(offset));
        while (st.executeStep())
            page.rows.append(pulled(st));
        return page;
    }

    // The live records of a kind whose parent is `parentId`, in the order they were stored.
    QList<PulledRecord> childrenOf(const QString &kind, const QString &parentId)
    {
        SQLite::Statement st(m_db, "SELECT * FROM sync_records WHERE kind = ? AND parent_id = ? AND deleted = 0 "
                                   "ORDER BY created_at, rowid");
        st.bind(1, kind.toStdString());
        st.bind(2, parentId.toStdString());
        QList<PulledRecord> out;
        while (st.executeStep())
            out.append(pulled(st));
        return out;
    }

    // Stores a record under a server id chosen by the caller (seeding), or replaces the body
    // and quantity of the record of that kind, store and id.
    void putWithId(const QString &kind, const QString &store, const QString &id, const QJsonObject &body,
                   qint64 quantity)
    {
        SQLite::Statement st(m_db, "INSERT INTO sync_records (id, kind, store_id, local_id, parent_id, body, quantity, "
                                   "deleted, created_at, updated_at) VALUES (?, ?, ?, NULL, NULL, ?, ?, 0, ?, ?) "
                                   "ON CONFLICT (id) DO UPDATE SET body = excluded.body, quantity = excluded.quantity, "
                                   "deleted = 0, updated_at = excluded.updated_at "
                                   "WHERE sync_records.kind = excluded.kind AND sync_records.store_id = excluded.store_id");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        st.bind(1, id.toStdString());
        st.bind(2, kind.toStdString());
        st.bind(3, store.toStdString());
        st.bind(4, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
        st.bind(5, static_cast<int64_t>(quantity));
        st.bind(6, static_cast<int64_t>(now));
        st.bind(7, static_cast<int64_t>(now));
        st.exec();
    }

private:
    static PulledRecord pulled(SQLite::Statement &st)
    {
        PulledRecord p;
        Record &r = p.record;
        r.id = QString::fromStdString(st.getColumn("id").getString());
        r.kind = QString::fromStdString(st.getColumn("kind").getString());
        r.storeId = QString::fromStdString(st.getColumn("store_id").getString());
        r.localId = QString::fromStdString(st.getColumn("local_id").getString());
        r.parentId = QString::fromStdString(st.getColumn("parent_id").getString());
        r.body = QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn("body").getString())).object();
        r.quantity = st.getColumn("quantity").getInt64();
        r.deleted = st.getColumn("deleted").getInt() != 0;
        p.createdAt = st.getColumn("created_at").getInt64();
        p.updatedAt = st.getColumn("updated_at").getInt64();
        return p;
    }
};

// A request refused with a status (thrown inside a handler, turned into the reply).
struct Refusal {
    int status;
    QString code;
    QString message;
};

[[noreturn]] inline void refuse(int status, const QString &code, const QString &message)
{
    throw Refusal{status, code, message};
}

[[noreturn]] inline void invalid(const QString &message)
{
    refuse(400, QStringLiteral("VALIDATION_ERROR"), message);
}

inline QJsonObject bodyOf(const BackendRequest &request)
{
    if (!request.bodyIsJsonObject())
        invalid(QStringLiteral("The body must be a JSON object"));
    return request.json();
}

inline QString requiredText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().trimmed().isEmpty())
        invalid(QStringLiteral("%1 must be a non-empty text").arg(QLatin1String(key)));
    return v.toString();
}

// A text or null; anything else is refused. Empty when absent or null.
inline QString optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        invalid(QStringLiteral("%1 must be a text").arg(QLatin1String(key)));
    return v.toString();
}

inline qint64 requiredInteger(const QJsonObject &o, const char *key, qint64 min)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger()) || v.toInteger() < min ||
        v.toInteger() > 999'999'999'999LL)
        invalid(QStringLiteral("%1 must be a whole number of at least %2").arg(QLatin1String(key)).arg(min));
    return v.toInteger();
}

inline void optionalInteger(const QJsonObject &o, const char *key, qint64 min)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull())
        requiredInteger(o, key, min);
}

// The record as sent back: its stored body with the server's fields.
inline QJsonObject view(const Record &r)
{
    QJsonObject o = r.body;
    // Services, jobs, swaps and invoices keep the id the device gave them.
    static const QStringList deviceIds{QStringLiteral("service"), QStringLiteral("job"), QStringLiteral("swap"),
                                       QStringLiteral("invoice")};
    o.insert(QStringLiteral("id"), deviceIds.contains(r.kind) && !r.localId.isEmpty() ? r.localId : r.id);
    o.insert(QStringLiteral("storeId"), r.storeId);
    if (!r.localId.isEmpty())
        o.insert(QStringLiteral("localId"), r.localId);
    if (r.kind == QLatin1String("product")) {
        o.insert(QStringLiteral("quantity"), r.quantity);
        o.insert(QStringLiteral("isDeleted"), r.deleted);
    }
    return o;
}

inline void requireMember(BackendServer &server, const QString &store, const QString &userId)
{
    if (!server.db().isStoreMember(store, userId))
        refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("No access to this store"));
}

// Runs a handler: refusals become error replies; each request is one transaction.
inline RouteHandler guarded(std::shared_ptr<SyncStore> store, std::function<BackendReply(BackendRequest &)> fn)
{
    return [store, fn = std::move(fn)](BackendRequest &request) {
        try {
            SQLite::Transaction tx(store->sql());
            BackendReply reply = fn(request);
            tx.commit();
            return reply;
        } catch (const Refusal &r) {
            return BackendReply::error(r.status, r.code, r.message);
        }
    };
}

// The stock change a movement reports, keyed so that the sale or restock that reported the
// same change first is not applied twice.
inline QString movementChangeKey(const QJsonObject &m, const QString &productId)
{
    const QString reason = m.value(QStringLiteral("reason")).toString();
    const QString refId = m.value(QStringLiteral("refId")).toString();
    if (!refId.isEmpty() && reason == QLatin1String("sale"))
        return QStringLiteral("sale:%1:%2").arg(refId, productId);
    if (!refId.isEmpty() && reason == QLatin1String("restock"))
        return QStringLiteral("restock:%1").arg(refId);
    return QStringLiteral("movement:") + m.value(QStringLiteral("id")).toString();
}

// A creation keyed by the client's id: the first result, or a new record from `create`.
inline BackendReply createOnce(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                        const std::function<Record()> &create,
                        const std::function<BackendReply(const Record &, bool)> &reply)
{
    if (!localId.isEmpty()) {
        if (auto existing = store.byLocal(kind, storeId, localId))
            return reply(*existing, false);
    }
    return reply(create(), true);
}

inline BackendReply dataReply(const Record &r, bool created)
{
    return BackendReply::data(view(r), created ? 201 : 200);
}

} // namespace backend_sync
