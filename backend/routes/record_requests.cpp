#include "routes/record_requests.h"

#include "account_store.h"

namespace BackendSync {

void refuse(int status, const QString &code, const QString &message)
{
    throw Refusal{status, code, message};
}

void invalid(const QString &message)
{
    refuse(400, QStringLiteral("VALIDATION_ERROR"), message);
}

void notFound(const QString &message)
{
    refuse(404, QStringLiteral("NOT_FOUND"), message);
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

QJsonArray requiredList(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray())
        invalid(QStringLiteral("%1 must be a list").arg(QLatin1String(key)));
    for (const QJsonValue &item : v.toArray())
        if (!item.isObject())
            invalid(QStringLiteral("each entry of %1 must be an object").arg(QLatin1String(key)));
    return v.toArray();
}

QString bodyId(const QJsonObject &body, const QString &expected)
{
    const QString id = requiredText(body, "id");
    if (!expected.isEmpty() && id != expected)
        invalid(QStringLiteral("id does not match the path"));
    return id;
}

void requireMember(BackendServer &server, const QString &store, const QString &userId)
{
    if (!server.db().isStoreMember(store, userId))
        refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("No access to this store"));
}

void requireOwnerOrAdmin(BackendServer &server, const QString &store, const QString &userId)
{
    const QString role = BackendAccounts::memberRole(server, store, userId);
    if (role != QLatin1String("owner") && role != QLatin1String("admin"))
        refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("Only the owner can do this"));
}

void requirePermission(BackendServer &server, const QString &store, const QString &userId, const QString &flag)
{
    const QString role = BackendAccounts::memberRole(server, store, userId);
    if (role == QLatin1String("owner") || role == QLatin1String("admin"))
        return;
    if (role == QLatin1String("salesperson")) {
        const auto account = BackendAccounts::findAccount(server, BackendAccounts::AccountKey::UserId, userId);
        if (account && account->permissions.value(flag).toBool())
            return;
    }
    refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("You do not have the right to do this"));
}

Record requireInStore(SyncStore &store, const QString &kind, const QString &storeId, const QString &id,
                      const QString &missing)
{
    auto record = store.inStore(kind, storeId, id);
    if (!record)
        notFound(missing);
    return *record;
}

void requireProduct(SyncStore &store, const QString &storeId, const QString &productId)
{
    requireInStore(store, QStringLiteral("product"), storeId, productId, QStringLiteral("Product not found"));
}

QString productDisplayName(const QJsonObject &product)
{
    const QString custom = product.value(QStringLiteral("customName")).toString().trimmed();
    return custom.isEmpty() ? product.value(QStringLiteral("globalNameEn")).toString().trimmed() : custom;
}

Record insertProduct(SyncStore &store, const QString &storeId, const QString &localId, const QString &parentId,
                     const QJsonObject &body, qint64 quantity)
{
    Record product = store.insert(QStringLiteral("product"), storeId, localId, parentId, body);
    if (quantity > 0) {
        store.applyStockChange(QStringLiteral("opening:") + product.id, storeId, product.id, quantity);
        product.quantity = quantity;
    }
    return product;
}

void checkLineProduct(SyncStore &store, const QString &storeId, const QJsonObject &line, const char *key)
{
    const QString productId = optionalText(line, key);
    if (!productId.isEmpty() && !store.inStore(QStringLiteral("product"), storeId, productId))
        invalid(QStringLiteral("Unknown product in items"));
}

std::optional<Record> live(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId)
{
    auto r = store.byLocal(kind, storeId, localId);
    if (!r || r->deleted)
        return std::nullopt;
    return r;
}

Upserted upsertByLocal(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                       const QString &parentId, const QJsonObject &body)
{
    if (auto existing = store.byLocal(kind, storeId, localId)) {
        existing->body = body;
        existing->deleted = false;
        store.update(*existing);
        return {*existing, false};
    }
    return {store.insert(kind, storeId, localId, parentId, body), true};
}

void mergeInto(Record &record, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        record.body.insert(it.key(), it.value());
}

BackendReply dataReply(const Record &r, bool created)
{
    return BackendReply::data(view(r), created ? 201 : 200);
}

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

BackendReply createRecordOnce(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                              const QString &parentId, const QJsonObject &body)
{
    return createOnce(
        store, kind, storeId, localId, [&] { return store.insert(kind, storeId, localId, parentId, body); }, dataReply);
}

BackendReply deleteByLocal(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                           const QString &missing)
{
    auto record = live(store, kind, storeId, localId);
    if (!record)
        notFound(missing);
    record->deleted = true;
    store.update(*record);
    return BackendReply::data(QJsonObject{{QStringLiteral("deleted"), true}});
}

RecordRoutes::RecordRoutes(BackendServer &server) : m_server(server), m_store(std::make_shared<SyncStore>(server.db()))
{
}

void RecordRoutes::add(const QByteArray &method, const QString &pattern, RouteAccess access, RecordHandler handler)
{
    // The store is shared by the handlers, so it lives as long as the server keeps its routes.
    m_server.addRoute(method, pattern, access,
                      [server = &m_server, store = m_store, handler = std::move(handler)](BackendRequest &request) {
                          try {
                              SQLite::Transaction tx(store->sql());
                              store->setActor(request.userId);
                              RecordContext context{*server, *store};
                              BackendReply reply = handler(context, request);
                              tx.commit();
                              return reply;
                          } catch (const Refusal &r) {
                              return BackendReply::error(r.status, r.code, r.message);
                          }
                      });
}

} // namespace BackendSync
