/*
 * Shared groundwork for routes over the record store: it checks request bodies and rights, finds,
 * creates, replaces and deletes records, and wraps handlers as server routes. Control leaves a
 * handler early by exception: the checks end in refuse(), which throws a Refusal that the wrapper
 * built in RecordRoutes::add turns into an error reply. That wrapper also opens a transaction
 * around the handler, so writes made before a refusal are undone. One SyncStore is shared by the
 * handlers added through one RecordRoutes, and its actor is set anew for each request before the
 * handler runs.
 */
#include "routes/record_requests.h"

#include "account_store.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cmath>

namespace BackendSync {

void refuse(int status, const QString &code, const QString &message, const QString &field)
{
    throw Refusal{status, code, message, field};
}

void invalid(const QString &message)
{
    refuse(400, QStringLiteral("VALIDATION_ERROR"), message);
}

// The message has to begin with the field's name, because checkEntry looks for that prefix:
// "quantity must be..." becomes "items[2].quantity must be..." for the third entry of a list.
void invalidField(const QString &field, const QString &problem)
{
    refuse(400, QStringLiteral("VALIDATION_ERROR"), field + QLatin1Char(' ') + problem, field);
}

void notFound(const QString &message)
{
    refuse(404, QStringLiteral("NOT_FOUND"), message);
}

namespace {

// QString::size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
// counts as two. A text of exactly maxLength passes.
void checkLength(const char *key, const QString &text, qsizetype maxLength)
{
    if (text.size() > maxLength)
        invalidField(QLatin1String(key), QStringLiteral("is too long (at most %1 characters)").arg(maxLength));
}

// Whether any text inside the value is longer than the bound.
bool holdsLongText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString().size() > kTextLength;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // Keys are measured as well as values, since a nested object can carry long text in
        // either. The walk stops at the first one over the bound.
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key().size() > kTextLength || holdsLongText(it.value()))
                return true;
        return false;
    }
    if (v.isArray()) {
        for (const QJsonValue &item : v.toArray())
            if (holdsLongText(item))
                return true;
    }
    return false;
}

} // namespace

QJsonObject bodyOf(const BackendRequest &request)
{
    if (!request.bodyIsJsonObject())
        invalid(QStringLiteral("The body must be a JSON object"));
    return request.json();
}

// Trimming serves only the emptiness test: "  " is refused, while " ab " is measured and returned
// with its spaces, so callers that need a trimmed text must do it themselves.
QString requiredText(const QJsonObject &o, const char *key, qsizetype maxLength)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().trimmed().isEmpty())
        invalidField(QLatin1String(key), QStringLiteral("must be a non-empty text"));
    checkLength(key, v.toString(), maxLength);
    return v.toString();
}

QString optionalText(const QJsonObject &o, const char *key, qsizetype maxLength)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        invalidField(QLatin1String(key), QStringLiteral("must be a text"));
    checkLength(key, v.toString(), maxLength);
    return v.toString();
}

// JSON numbers arrive as doubles, so wholeness is tested by value: 3.0 passes as 3, while 3.5 and
// the text "3" are refused. Both bounds are inclusive. The cast at the end is reached only for a
// finite whole number within them, because invalidField never returns.
qint64 requiredInteger(const QJsonObject &o, const char *key, qint64 min, qint64 max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || d < static_cast<double>(min) ||
        d > static_cast<double>(max))
        invalidField(QLatin1String(key), QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
    return static_cast<qint64>(d);
}

std::optional<qint64> optionalInteger(const QJsonObject &o, const char *key, qint64 min, qint64 max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Only an absent or null value yields none; a value of the wrong type or range is still
    // refused here, not treated as missing.
    return requiredInteger(o, key, min, max);
}

void optionalBool(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull() && !v.isBool())
        invalidField(QLatin1String(key), QStringLiteral("must be true or false"));
}

void optionalTime(const QJsonObject &o, const char *key, int daysAhead)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return;
    // The lower bound is fixed and computed once, but the upper one follows the clock and must be
    // worked out on each call.
    static const qint64 earliest = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 latest = QDateTime::currentDateTimeUtc().addDays(daysAhead).toMSecsSinceEpoch();
    std::optional<qint64> at;
    // Size and magnitude are bounded before instantMs sees the value. Whatever fits neither
    // branch, such as a boolean or a 65-character text, leaves `at` empty and is refused below
    // together with unreadable and out-of-range times.
    if (v.isString() && v.toString().size() <= 64)
        at = instantMs(v);
    else if (v.isDouble() && std::isfinite(v.toDouble()) && std::abs(v.toDouble()) < 1e15)
        at = instantMs(v);
    if (!at || *at < earliest || *at > latest)
        invalidField(QLatin1String(key),
                     QStringLiteral("must be a time from the year 2000 to %1 days from now").arg(daysAhead));
}

void optionalObject(const QJsonObject &o, const char *key, qsizetype maxBytes)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return;
    if (!v.isObject())
        invalidField(QLatin1String(key), QStringLiteral("must be an object"));
    // The size is taken from the object written out again as compact UTF-8, so spacing in the
    // request doesn't count, but a non-ASCII character counts as several bytes.
    if (QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).size() > maxBytes)
        invalidField(QLatin1String(key), QStringLiteral("is too large (at most %1 bytes)").arg(maxBytes));
}

QJsonArray requiredList(const QJsonObject &o, const char *key, qsizetype maxItems)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray())
        invalidField(QLatin1String(key), QStringLiteral("must be a list"));
    if (v.toArray().size() > maxItems)
        invalidField(QLatin1String(key), QStringLiteral("holds more than %1 entries").arg(maxItems));
    // Checking each entry here lets callers use toObject() on it without a further test. An empty
    // list passes.
    for (const QJsonValue &item : v.toArray())
        if (!item.isObject())
            invalidField(QLatin1String(key), QStringLiteral("must hold objects only"));
    return v.toArray();
}

void checkTextLengths(const QJsonObject &body)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        // An overlong name is refused without naming the field, so the reply doesn't echo it back.
        if (it.key().size() > kTextLength)
            invalid(QStringLiteral("A field name is too long"));
        if (holdsLongText(it.value()))
            invalidField(it.key(),
                         QStringLiteral("holds a text that is too long (at most %1 characters)").arg(kTextLength));
    }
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
    requireRight(server, store, userId, MemberRight::anyOf({flag}));
}

void requireRight(BackendServer &server, const QString &store, const QString &userId, const MemberRight &right,
                  const QString &field)
{
    // Membership is tested first, so an outsider gets "No access to this store" with no field,
    // while a member lacking the right gets the other message and the field, if one was given.
    if (!server.db().isStoreMember(store, userId))
        refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("No access to this store"));
    if (!BackendAccounts::holdsRight(server, store, userId, right))
        refuse(403, QStringLiteral("FORBIDDEN"), QStringLiteral("You do not have the right to do this"), field);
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
    // A custom name made only of spaces counts as missing and gives way to the global name. The
    // result is empty when neither holds any text.
    const QString custom = product.value(QStringLiteral("customName")).toString().trimmed();
    return custom.isEmpty() ? product.value(QStringLiteral("globalNameEn")).toString().trimmed() : custom;
}

Record insertProduct(SyncStore &store, const QString &storeId, const QString &localId, const QString &parentId,
                     const QJsonObject &body, qint64 quantity)
{
    Record product = store.insert(QStringLiteral("product"), storeId, localId, parentId, body);
    // The product is inserted first because the stock change is keyed by its new id. The returned
    // copy was made before that change, so its quantity is set by hand to match. With zero or
    // less, no opening change is recorded.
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
    // byLocal also returns deleted records, hence the extra test; upsertByLocal and createOnce use
    // it directly and do see them.
    auto r = store.byLocal(kind, storeId, localId);
    if (!r || r->deleted)
        return std::nullopt;
    return r;
}

Upserted upsertByLocal(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                       const QString &parentId, const QJsonObject &body)
{
    // An existing record gets the whole new body, not a merge, and clearing `deleted` revives it.
    // parentId is used only when a new record is inserted.
    if (auto existing = store.byLocal(kind, storeId, localId)) {
        existing->body = body;
        existing->deleted = false;
        store.update(*existing);
        return {*existing, false};
    }
    return {store.insert(kind, storeId, localId, parentId, body), true};
}

// The merge is one level deep: a nested object in `changes` replaces the old one entirely, and a
// null is stored as null instead of removing the field.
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
    // A repeated request with the same client id gets the stored record back and `create` isn't
    // run, even if the body differs or the record has since been deleted. Without an id there is
    // nothing to match, so each call creates.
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
    // The record stays in the store with its mark, so a second delete gets the 404 and a later
    // upsertByLocal can bring it back.
    record->deleted = true;
    store.update(*record);
    return BackendReply::data(QJsonObject{{QStringLiteral("deleted"), true}});
}

RecordRoutes::RecordRoutes(BackendServer &server, Texts texts)
    : m_server(server), m_store(std::make_shared<SyncStore>(server.db())), m_texts(texts)
{
}

void RecordRoutes::add(const QByteArray &method, const QString &pattern, RouteAccess access, RecordHandler handler,
                       const MemberRight &right)
{
    // The store is shared by the handlers, so it lives as long as the server keeps its routes.
    const bool boundTexts = m_texts == Texts::Bounded;
    // The lambda captures the server pointer, the shared store and a plain bool, not `this`: the
    // register functions keep their RecordRoutes as a local, which is gone by the time requests
    // arrive.
    m_server.addRoute(
        method, pattern, access,
        [server = &m_server, store = m_store, handler = std::move(handler), boundTexts](BackendRequest &request) {
            try {
                // A body that isn't an object passes here; handlers that need one refuse it
                // through bodyOf.
                if (boundTexts && request.parsedBody.isObject())
                    checkTextLengths(request.parsedBody.toObject());
                // The transaction lives inside the try block, so when the handler throws it is
                // rolled back before the catch builds the reply. A handler that returns an error
                // reply instead of throwing still has its writes committed.
                SQLite::Transaction tx(store->sql());
                store->setActor(request.userId);
                RecordContext context{*server, *store};
                BackendReply reply = handler(context, request);
                tx.commit();
                return reply;
            } catch (const Refusal &r) {
                // Only a Refusal is answered here; any other exception also rolls the transaction
                // back but travels on to the caller.
                BackendReply reply = BackendReply::error(r.status, r.code, r.message);
                return r.field.isEmpty() ? reply : withField(reply, r.field);
            }
        },
        right);
}

} // namespace BackendSync
