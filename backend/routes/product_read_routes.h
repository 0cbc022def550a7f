#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

class BackendServer;
struct BackendRequest;
namespace backend_sync {
class SyncStore;
struct Record;
} // namespace backend_sync

// Reading a store's catalogue: GET "/stores/:storeId/products" with "page" (from 1), "limit"
// (1 to 500, default 500) and an optional "updatedSince" cursor, answering
// {"data": {"products": [...], "page", "limit", "total", "delta"}} in the order the products
// were stored. The products are the records the upload routes keep, so what one device
// uploads another reads. Members of the store only.
void registerProductReadRoutes(BackendServer &server);

// Stores (or replaces, by "id") products of a store as the upload routes would keep them
// ("quantity" becomes the stock); for tests and local seeding. Each object needs a text "id".
void seedCatalogProducts(BackendServer &server, const QString &storeId, const QList<QJsonObject> &products);

namespace backend_pull {

// A record as a pull sends it: the stored body with the server's fields and times.
using RecordView = std::function<QJsonObject(const backend_sync::Record &, qint64 createdAt, qint64 updatedAt)>;

// One reply of a pulled collection of a store. "updatedSince" (epoch milliseconds as text,
// issued as "cursor" by an earlier reply) limits the rows to those changed since; a cursor
// that is not one this server issued, or is older than 30 days, is answered with
// "cursorExpired" and every row. Paged requests ("page") answer in stored order; a request
// without "page" that "limit" cuts short answers in order of change and hands out the
// change time of its last row as the next cursor, so the rest follows on the next pull.
QJsonObject pullCollection(backend_sync::SyncStore &store, const BackendRequest &request, const QString &kind,
                           const QString &storeId, const QString &listName, bool paged, const RecordView &view);

QString isoTime(qint64 epochMillis);

} // namespace backend_pull
