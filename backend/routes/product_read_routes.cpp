/*
 * Answers pulls of a store's records, either page by page or as the changes since a cursor. The
 * products route hands its request to pullCollection, which checks the cursor, settles page and
 * limit, reads the rows from SyncStore and shapes each one through the view it was given. The
 * reply carries the cursor for the next pull. Seeding writes to the same database, so seeded
 * products come back through the same route.
 */
#include "routes/product_read_routes.h"

#include "backend_server.h"
#include "sync_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <memory>

using namespace backend_sync;

namespace backend_pull {

namespace {

// The LL suffix matters: 2,592,000,000 does not fit a 32-bit int.
constexpr qint64 kCursorLifetimeMs = 30LL * 24 * 3600 * 1000;

// Text that is not an int, including a number too large for one, gives the fallback; a parsed
// number is clamped. For limit, "0" gives 1, "900" gives 500 and "abc" gives 500.
int boundedInt(const QString &text, int fallback, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return fallback;
    return std::clamp(v, low, high);
}

} // namespace

QString isoTime(qint64 epochMillis)
{
    return QDateTime::fromMSecsSinceEpoch(epochMillis, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject pullCollection(SyncStore &store, const BackendRequest &request, const QString &kind, const QString &storeId,
                           const QString &listName, bool paged, const RecordView &view)
{
    // Read before the query, so that a change stored while the rows are being fetched is not older
    // than the cursor handed out.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::optional<qint64> since;
    bool expired = false;
    const QString cursor = request.queryValue(QStringLiteral("updatedSince")).trimmed();
    if (!cursor.isEmpty()) {
        bool ok = false;
        const qint64 value = cursor.toLongLong(&ok);
        if (ok && value <= now && value >= now - kCursorLifetimeMs)
            since = value;
        else
            expired = true;
    }
    const bool hasPage = !request.queryValue(QStringLiteral("page")).isEmpty();
    const bool hasLimit = !request.queryValue(QStringLiteral("limit")).isEmpty();
    const int page = boundedInt(request.queryValue(QStringLiteral("page")), 1, 1, 1'000'000);
    // Without paging or an explicit limit the cap is 1,000,000 rows; a limit in the request brings
    // the 500 maximum back even for an unpaged collection.
    const int limit =
        (paged || hasLimit) ? boundedInt(request.queryValue(QStringLiteral("limit")), 500, 1, 500) : 1'000'000;
    const bool byChange = !hasPage;
    // The offset is widened before multiplying, since a high page times 1,000,000 would overflow
    // an int. Page 3 with limit 500 skips 1,000 rows.
    const SyncStore::PullPage rows = store.pullPage(kind, storeId, since, kind == QLatin1String("product"), limit,
                                                    static_cast<qint64>(page - 1) * limit, byChange);
    QJsonArray list;
    for (const SyncStore::PulledRecord &r : rows.rows)
        list.append(view(r.record, r.createdAt, r.updatedAt));

    QString nextCursor = QString::number(now);
    // Without "page" the offset is 0, so a total above the row count means the limit cut the list.
    // With 1,200 matches and limit 500 the cursor is the change time of the 500th row; the current
    // time would pass over the other 700.
    if (byChange && rows.total > rows.rows.size() && !rows.rows.isEmpty())
        nextCursor = QString::number(rows.rows.last().updatedAt);
    const QJsonObject delta{{QStringLiteral("applied"), since.has_value()},
                            {QStringLiteral("cursorExpired"), expired},
                            {QStringLiteral("cursor"), nextCursor}};
    return QJsonObject{{listName, list},
                       {QStringLiteral("page"), page},
                       {QStringLiteral("limit"), limit},
                       {QStringLiteral("total"), rows.total},
                       {QStringLiteral("delta"), delta}};
}

} // namespace backend_pull

namespace {

// A missing or non-boolean isActive counts as active, but a deleted product is inactive whatever
// its body says. Times already present in the viewed record win over the store's own.
QJsonObject productView(const Record &r, qint64 createdAt, qint64 updatedAt)
{
    QJsonObject o = view(r);
    const QJsonValue active = r.body.value(QStringLiteral("isActive"));
    o.insert(QStringLiteral("isActive"), !r.deleted && (!active.isBool() || active.toBool()));
    if (r.deleted)
        o.insert(QStringLiteral("deletedAt"), backend_pull::isoTime(updatedAt));
    if (!o.contains(QStringLiteral("createdAt")))
        o.insert(QStringLiteral("createdAt"), backend_pull::isoTime(createdAt));
    if (!o.contains(QStringLiteral("updatedAt")))
        o.insert(QStringLiteral("updatedAt"), backend_pull::isoTime(updatedAt));
    return o;
}

} // namespace

void seedCatalogProducts(BackendServer &server, const QString &storeId, const QList<QJsonObject> &products)
{
    SyncStore store(server.db());
    // Rolls back on destruction unless committed, so an exception midway leaves none of the
    // products stored.
    SQLite::Transaction tx(store.sql());
    for (const QJsonObject &p : products) {
        QJsonObject body = p;
        // take removes id and quantity from the body, which leaves them out of the stored JSON; a
        // missing quantity becomes 0.
        const QString id = body.take(QStringLiteral("id")).toString();
        const qint64 quantity = body.take(QStringLiteral("quantity")).toInteger();
        store.putWithId(QStringLiteral("product"), storeId, id, body, quantity);
    }
    tx.commit();
}

void registerProductReadRoutes(BackendServer &server)
{
    // The handler's copy of the pointer keeps the store alive after this function returns.
    auto store = std::make_shared<SyncStore>(server.db());
    server.addRoute("GET", QStringLiteral("/stores/:storeId/products"), RouteAccess::Store,
                    guarded(store, [store](BackendRequest &r) {
                        const QString storeId = r.pathParams.value(QStringLiteral("storeId"));
                        return BackendReply::data(backend_pull::pullCollection(*store, r, QStringLiteral("product"),
                                                                               storeId, QStringLiteral("products"),
                                                                               true, productView));
                    }));
}
