// The upload routes of the sync engine: sales and refunds, expenses, products with their
// restocks and stock movements, customers, credits, repayments, change notes, and the
// recovery copy. Every record is stored as received (its JSON body) under a server id.
//
// Creations are idempotent on the client's id ("localId", "refundId", a movement's "id",
// "restockId"): a repeat returns the first result and creates nothing. Stock changes are
// applied once per change, whichever report of it arrives first: a sale and its "sale"
// movements, a restock and its "restock" movement name the same change.
#include "backend_server.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUuid>

namespace {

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
};

// A request refused with a status (thrown inside a handler, turned into the reply).
struct Refusal {
    int status;
    QString code;
    QString message;
};

[[noreturn]] void refuse(int status, const QString &code, const QString &message)
{
    throw Refusal{status, code, message};
}

[[noreturn]] void invalid(const QString &message)
{
    refuse(400, QStringLiteral("VALIDATION_ERROR"), message);
}

QJsonObject bodyOf(const BackendRequest &request)
{
    if (!request.bodyIsJsonObject())
        invalid(QStringLiteral("The body must be a JSON object"));
    return request.json();
}

QString requiredText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().trimmed().isEmpty())
        invalid(QStringLiteral("%1 must be a non-empty text").arg(QLatin1String(key)));
    return v.toString();
}

// A text or null; anything else is refused. Empty when absent or null.
QString optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        invalid(QStringLiteral("%1 must be a text").arg(QLatin1String(key)));
    return v.toString();
}

qint64 requiredInteger(const QJsonObject &o, const char *key, qint64 min)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger()) || v.toInteger() < min ||
        v.toInteger() > 999'999'999'999LL)
        invalid(QStringLiteral("%1 must be a whole number of at least %2").arg(QLatin1String(key)).arg(min));
    return v.toInteger();
}

void optionalInteger(const QJsonObject &o, const char *key, qint64 min)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull())
        requiredInteger(o, key, min);
}

// The record as sent back: its stored body with the server's fields.
QJsonObject view(const Record &r)
{
    QJsonObject o = r.body;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("storeId"), r.storeId);
    if (!r.localId.isEmpty())
        o.insert(QStringLiteral("localId"), r.localId);
    if (r.kind == QLatin1String("product")) {
        o.insert(QStringLiteral("quantity"), r.quantity);
        o.insert(QStringLiteral("isDeleted"), r.deleted);
    }
    return o;
}

void requireMember(BackendServer &server, const QString &store, const QString &userId)
{
    if (!server.db().isStoreMember(store, userId))
        refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("No access to this store"));
}

// Runs a handler: refusals become error replies; each request is one transaction.
RouteHandler guarded(std::shared_ptr<SyncStore> store, std::function<BackendReply(BackendRequest &)> fn)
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
QString movementChangeKey(const QJsonObject &m, const QString &productId)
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
BackendReply createOnce(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                        const std::function<Record()> &create,
                        const std::function<BackendReply(const Record &, bool)> &reply)
{
    if (!localId.isEmpty()) {
        if (auto existing = store.byLocal(kind, storeId, localId))
            return reply(*existing, false);
    }
    return reply(create(), true);
}

BackendReply dataReply(const Record &r, bool created)
{
    return BackendReply::data(view(r), created ? 201 : 200);
}

} // namespace

void registerSyncUploadRoutes(BackendServer &server)
{
    // Shared by the route handlers, so it lives as long as the server keeps its routes.
    auto store = std::make_shared<SyncStore>(server.db());
    BackendServer *srv = &server;

    // ---- sales and refunds ----
    server.addRoute("POST", QStringLiteral("/sales"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString storeId = requiredText(body, "storeId");
                        requireMember(*srv, storeId, r.userId);
                        const QString localId = requiredText(body, "localId");
                        if (auto existing = store->byLocal(QStringLiteral("sale"), storeId, localId))
                            return dataReply(*existing, false);
                        const QJsonValue itemsValue = body.value(QStringLiteral("items"));
                        if (!itemsValue.isArray())
                            invalid(QStringLiteral("items must be a list"));
                        QMap<QString, qint64> sold;
                        for (const QJsonValue &v : itemsValue.toArray()) {
                            if (!v.isObject())
                                invalid(QStringLiteral("each item must be an object"));
                            const QJsonObject item = v.toObject();
                            requiredInteger(item, "quantity", 1);
                            requiredInteger(item, "unitPrice", 0);
                            const QJsonValue service = item.value(QStringLiteral("storeServiceId"));
                            if (service.isString())
                                continue;
                            optionalInteger(item, "costPrice", 0);
                            const QString productId = optionalText(item, "storeProductId");
                            if (productId.isEmpty())
                                continue;
                            if (!store->inStore(QStringLiteral("product"), storeId, productId))
                                invalid(QStringLiteral("Unknown product in items"));
                            sold[productId] += item.value(QStringLiteral("quantity")).toInteger();
                        }
                        optionalInteger(body, "discountAmount", 0);
                        optionalText(body, "paymentMethod");
                        optionalText(body, "recordedAt");
                        const Record sale = store->insert(QStringLiteral("sale"), storeId, localId, {}, body);
                        for (auto it = sold.cbegin(); it != sold.cend(); ++it)
                            store->applyStockChange(QStringLiteral("sale:%1:%2").arg(localId, it.key()), storeId,
                                                    it.key(), -it.value());
                        return dataReply(sale, true);
                    }));

    server.addRoute(
        "POST", QStringLiteral("/sales/:saleId/refund"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const auto sale = store->byId(QStringLiteral("sale"), r.pathParams.value(QStringLiteral("saleId")));
            if (!sale)
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Sale not found"));
            requireMember(*srv, sale->storeId, r.userId);
            const QString refundId = requiredText(body, "refundId");
            auto reply = [](const Record &rec, bool created) {
                return BackendReply::data(QJsonObject{{QStringLiteral("refund"), view(rec)}}, created ? 201 : 200);
            };
            return createOnce(
                *store, QStringLiteral("refund"), sale->storeId, refundId,
                [&] { return store->insert(QStringLiteral("refund"), sale->storeId, refundId, sale->id, body); },
                reply);
        }));

    // ---- expenses ----
    server.addRoute("POST", QStringLiteral("/expenses"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QString storeId = requiredText(body, "storeId");
                        requireMember(*srv, storeId, r.userId);
                        requiredText(body, "category");
                        requiredInteger(body, "amount", 0);
                        optionalText(body, "description");
                        const QString localId = optionalText(body, "localId");
                        return createOnce(
                            *store, QStringLiteral("expense"), storeId, localId,
                            [&] { return store->insert(QStringLiteral("expense"), storeId, localId, {}, body); },
                            dataReply);
                    }));
    auto expenseRoute = [=](bool remove) {
        return guarded(store, [=](BackendRequest &r) {
            auto expense = store->byId(QStringLiteral("expense"), r.pathParams.value(QStringLiteral("expenseId")));
            if (!expense || expense->deleted)
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Expense not found"));
            requireMember(*srv, expense->storeId, r.userId);
            if (remove) {
                expense->deleted = true;
            } else {
                const QJsonObject body = bodyOf(r);
                requiredText(body, "category");
                requiredInteger(body, "amount", 0);
                optionalText(body, "description");
                for (auto it = body.begin(); it != body.end(); ++it)
                    expense->body.insert(it.key(), it.value());
            }
            store->update(*expense);
            return dataReply(*expense, false);
        });
    };
    server.addRoute("PUT", QStringLiteral("/expenses/:expenseId"), RouteAccess::Bearer, expenseRoute(false));
    server.addRoute("DELETE", QStringLiteral("/expenses/:expenseId"), RouteAccess::Bearer, expenseRoute(true));

    // ---- products, restocks, stock movements ----
    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/products"), RouteAccess::Store, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            requiredInteger(body, "costPrice", 0);
            requiredInteger(body, "sellingPrice", 0);
            const qint64 quantity = requiredInteger(body, "quantity", 0);
            optionalText(body, "customName");
            const QString localId = optionalText(body, "localId");
            auto reply = [](const Record &rec, bool created) {
                return BackendReply::data(QJsonObject{{QStringLiteral("product"), view(rec)}}, created ? 201 : 200);
            };
            return createOnce(
                *store, QStringLiteral("product"), r.storeId, localId,
                [&] {
                    QJsonObject stored = body;
                    stored.remove(QStringLiteral("quantity"));
                    return store->insert(QStringLiteral("product"), r.storeId, localId, {}, stored, quantity);
                },
                reply);
        }));
    auto productRoute = [=](bool remove) {
        return guarded(store, [=](BackendRequest &r) {
            auto product = store->byId(QStringLiteral("product"), r.pathParams.value(QStringLiteral("productId")));
            if (!product || product->storeId != r.storeId)
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Product not found"));
            if (remove) {
                product->deleted = true;
            } else {
                const QJsonObject body = bodyOf(r);
                optionalInteger(body, "costPrice", 0);
                optionalInteger(body, "sellingPrice", 0);
                optionalInteger(body, "minPrice", 0);
                for (auto it = body.begin(); it != body.end(); ++it) {
                    // Stock moves only through restocks, sales and movements.
                    if (it.key() == QLatin1String("quantity") || it.key() == QLatin1String("baseUpdatedAt") ||
                        it.key() == QLatin1String("restore"))
                        continue;
                    product->body.insert(it.key(), it.value());
                }
                if (body.value(QStringLiteral("restore")).toBool())
                    product->deleted = false;
            }
            store->update(*product);
            return BackendReply::data(QJsonObject{{QStringLiteral("product"), view(*product)}});
        });
    };
    server.addRoute("PUT", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
                    productRoute(false));
    server.addRoute("DELETE", QStringLiteral("/stores/:storeId/products/:productId"), RouteAccess::Store,
                    productRoute(true));

    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/products/:productId/restock"), RouteAccess::Store,
        guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString productId = r.pathParams.value(QStringLiteral("productId"));
            if (!store->inStore(QStringLiteral("product"), r.storeId, productId))
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Product not found"));
            const qint64 add = requiredInteger(body, "addQuantity", 1);
            optionalText(body, "note");
            const QString restockId = optionalText(body, "restockId");
            return createOnce(
                *store, QStringLiteral("restock"), r.storeId, restockId,
                [&] {
                    const Record rec = store->insert(QStringLiteral("restock"), r.storeId, restockId, productId, body);
                    store->applyStockChange(QStringLiteral("restock:") + (restockId.isEmpty() ? rec.id : restockId),
                                            r.storeId, productId, add);
                    return rec;
                },
                dataReply);
        }));

    server.addRoute("POST", QStringLiteral("/stores/:storeId/stock-movements"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        const QJsonValue list = body.value(QStringLiteral("movements"));
                        if (!list.isArray())
                            invalid(QStringLiteral("movements must be a list"));
                        int applied = 0;
                        int received = 0;
                        for (const QJsonValue &v : list.toArray()) {
                            if (!v.isObject())
                                invalid(QStringLiteral("each movement must be an object"));
                            const QJsonObject m = v.toObject();
                            const QString id = requiredText(m, "id");
                            const QString productId = requiredText(m, "productId");
                            const qint64 delta = requiredInteger(m, "delta", -999'999'999'999LL);
                            requiredText(m, "reason");
                            if (!store->byId(QStringLiteral("product"), productId) ||
                                store->byId(QStringLiteral("product"), productId)->storeId != r.storeId)
                                invalid(QStringLiteral("Unknown product in movements"));
                            if (store->byLocal(QStringLiteral("stock_movement"), r.storeId, id))
                                continue;
                            store->insert(QStringLiteral("stock_movement"), r.storeId, id, productId, m);
                            ++received;
                            if (store->applyStockChange(movementChangeKey(m, productId), r.storeId, productId, delta))
                                ++applied;
                        }
                        return BackendReply::data(
                            QJsonObject{{QStringLiteral("received"), received}, {QStringLiteral("applied"), applied}});
                    }));

    // ---- customers, credits, repayments, change notes ----
    server.addRoute("POST", QStringLiteral("/stores/:storeId/customers"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        requiredText(body, "name");
                        optionalText(body, "phone");
                        const QString localId = optionalText(body, "localId");
                        return createOnce(
                            *store, QStringLiteral("customer"), r.storeId, localId,
                            [&] { return store->insert(QStringLiteral("customer"), r.storeId, localId, {}, body); },
                            dataReply);
                    }));
    server.addRoute("PATCH", QStringLiteral("/stores/:storeId/customers/:customerId"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        auto customer = store->inStore(QStringLiteral("customer"), r.storeId,
                                                       r.pathParams.value(QStringLiteral("customerId")));
                        if (!customer)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Customer not found"));
                        for (auto it = body.begin(); it != body.end(); ++it)
                            customer->body.insert(it.key(), it.value());
                        store->update(*customer);
                        return dataReply(*customer, false);
                    }));
    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/credits"), RouteAccess::Store, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString customerId = requiredText(body, "customerId");
            if (!store->inStore(QStringLiteral("customer"), r.storeId, customerId))
                invalid(QStringLiteral("Unknown customer"));
            requiredInteger(body, "amount", 1);
            const QString localId = optionalText(body, "localId");
            return createOnce(
                *store, QStringLiteral("credit"), r.storeId, localId,
                [&] { return store->insert(QStringLiteral("credit"), r.storeId, localId, customerId, body); },
                dataReply);
        }));
    server.addRoute(
        "POST", QStringLiteral("/stores/:storeId/credits/:creditId/payments"), RouteAccess::Store,
        guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString creditId = r.pathParams.value(QStringLiteral("creditId"));
            if (!store->inStore(QStringLiteral("credit"), r.storeId, creditId))
                refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Credit not found"));
            requiredInteger(body, "amountPaid", 1);
            const QString localId = optionalText(body, "localId");
            return createOnce(
                *store, QStringLiteral("credit_payment"), r.storeId, localId,
                [&] { return store->insert(QStringLiteral("credit_payment"), r.storeId, localId, creditId, body); },
                dataReply);
        }));
    server.addRoute("POST", QStringLiteral("/stores/:storeId/change-ious"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        requiredInteger(body, "amount", 1);
                        requiredText(body, "code");
                        const QString localId = optionalText(body, "localId");
                        return createOnce(
                            *store, QStringLiteral("change_iou"), r.storeId, localId,
                            [&] { return store->insert(QStringLiteral("change_iou"), r.storeId, localId, {}, body); },
                            dataReply);
                    }));
    server.addRoute("PATCH", QStringLiteral("/stores/:storeId/change-ious/:noteId/settle"), RouteAccess::Store,
                    guarded(store, [=](BackendRequest &r) {
                        const QJsonObject body = bodyOf(r);
                        auto note = store->inStore(QStringLiteral("change_iou"), r.storeId,
                                                   r.pathParams.value(QStringLiteral("noteId")));
                        if (!note)
                            refuse(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Change note not found"));
                        for (auto it = body.begin(); it != body.end(); ++it)
                            note->body.insert(it.key(), it.value());
                        note->body.insert(QStringLiteral("status"), QStringLiteral("settled"));
                        store->update(*note);
                        return dataReply(*note, false);
                    }));

    // ---- recovery copies ----
    server.addRoute(
        "POST", QStringLiteral("/sync/recovery"), RouteAccess::Bearer, guarded(store, [=](BackendRequest &r) {
            const QJsonObject body = bodyOf(r);
            const QString entityType = requiredText(body, "entityType");
            const QString storeId = optionalText(body, "storeId");
            if (!storeId.isEmpty())
                requireMember(*srv, storeId, r.userId);
            SQLite::Statement st(store->sql(), "INSERT INTO sync_recovery (user_id, store_id, entity_type, operation, "
                                               "local_id, attempts, body, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            st.bind(1, r.userId.toStdString());
            if (storeId.isEmpty())
                st.bind(2);
            else
                st.bind(2, storeId.toStdString());
            st.bind(3, entityType.toStdString());
            st.bind(4, optionalText(body, "operation").toStdString());
            st.bind(5, optionalText(body, "localId").toStdString());
            st.bind(6, static_cast<int64_t>(body.value(QStringLiteral("attempts")).toInteger()));
            st.bind(7, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
            st.bind(8, static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()));
            st.exec();
            return BackendReply::data(QJsonObject{{QStringLiteral("received"), true}}, 201);
        }));
}
