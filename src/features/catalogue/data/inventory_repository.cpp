/*
 * Sends the product requests of a store and turns the replies into models, JSON objects or a
 * Failure. The request methods share one path: build the address and query, await the client,
 * check the shape of the reply, and throw ReplyShapeError when it does not fit. Their catch blocks
 * turn that error, like one thrown by the client, into the returned value. The only state is the
 * shared client, so calls do not depend on each other. Storing is a separate step: the list from
 * downloadProducts is handed to mergeIntoDatabase, which sends no request.
 */
#include "features/catalogue/data/inventory_repository.h"

#include "core/error/api_exception.h"
#include "core/models/json_fields.h"
#include "core/network/api_client.h"
#include "core/storage/database/merge_ops.h"
#include "core/sync/pull/product_from_server.h"
#include "core/utils/ordered_json.h"

#include <QHash>
#include <QJsonArray>
#include <exception>

namespace {

// A reply that is not of the expected shape.
class ReplyShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

ApiPath productsPath(const QString &storeId)
{
    return ApiPath::build(u"/stores/{}/products", {storeId});
}

ApiQuery pageQuery(int page)
{
    return {{QStringLiteral("page"), page}, {QStringLiteral("limit"), InventoryRepository::kPageSize}};
}

} // namespace

InventoryRepository::InventoryRepository(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

// The id is taken by value because the coroutine keeps using it after it suspends, when a
// referenced string could be gone. The repository itself must outlive the task, since each page
// reads m_api again.
QCoro::Task<std::expected<QList<InventoryRepository::DownloadedProduct>, Failure>>
InventoryRepository::downloadProducts(QString storeId)
{
    try {
        QList<DownloadedProduct> products;
        QHash<QString, qsizetype> positionById;
        for (int page = 1; page <= kMaxPages; ++page) {
            const ApiResponse reply = co_await m_api->client().get(productsPath(storeId), pageQuery(page));
            const QJsonValue data = reply.payload();
            // Missing or null data counts as an empty page and ends the loop below; another type
            // is an error. On page 1 an empty page means a successful, empty list.
            if (!data.isUndefined() && !data.isNull() && !data.isObject())
                throw ReplyShapeError("products reply: data is not an object");
            const QJsonValue rowsValue = data.toObject().value(QStringLiteral("products"));
            if (!rowsValue.isUndefined() && !rowsValue.isNull() && !rowsValue.isArray())
                throw ReplyShapeError("products reply: products is not a list");
            const QJsonArray rows = rowsValue.toArray();
            if (rows.isEmpty())
                break;
            for (const QJsonValue &row : rows) {
                if (!row.isObject())
                    throw ReplyShapeError("products reply: a row is not an object");
                QJsonObject json = row.toObject();
                // Set before the model is read, so that the model and the kept JSON are both based
                // on the requested store, whatever the row said.
                json.insert(QStringLiteral("storeId"), storeId);
                DownloadedProduct product{ProductModel::fromJson(json), json};
                // A repeated id replaces the earlier copy in place, on the same page or a later
                // one: rows A, B, A give two products, the second A first and then B.
                const auto at = positionById.constFind(product.model.id);
                if (at != positionById.constEnd()) {
                    products[*at] = std::move(product);
                } else {
                    // The position is recorded before the append, while the size is still the
                    // index the product will get and before the product is moved away.
                    positionById.insert(product.model.id, products.size());
                    products.append(std::move(product));
                }
            }
            // A short page is the last one. With 1,200 products the pages hold 500, 500 and 200,
            // so three requests are made; with exactly 1,000 a third, empty page ends the loop
            // instead.
            if (rows.size() < kPageSize)
                break;
        }
        co_return products;
    } catch (...) {
        // Takes no argument and works from the exception being handled, so it has to be called
        // inside the catch block. The pages read so far are dropped with the local list.
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<QList<ProductModel>, Failure>> InventoryRepository::getProducts(QString storeId)
{
    // Paging, duplicates and failures are settled in downloadProducts; this only passes on the
    // error or leaves out the JSON.
    const auto downloaded = co_await downloadProducts(storeId);
    if (!downloaded)
        co_return std::unexpected(downloaded.error());
    QList<ProductModel> models;
    models.reserve(downloaded->size());
    for (const DownloadedProduct &p : *downloaded)
        models.append(p.model);
    co_return models;
}

namespace {

// The reply's "data" object; a reply without one is of the wrong shape.
QJsonObject dataObject(const ApiResponse &reply, const char *what)
{
    // Stricter than the check in downloadProducts: missing or null data fails here as well. The
    // second parameter only names the request in the error text.
    const QJsonValue data = reply.payload();
    if (!data.isObject())
        throw ReplyShapeError(std::string(what) + " reply: data is not an object");
    return data.toObject();
}

ApiPath imagePath(const QString &storeId, const QString &productId)
{
    return ApiPath::build(u"/stores/{}/products/{}/image", {storeId, productId});
}

ApiQuery slotQuery(const QString &slot)
{
    // An empty slot leaves the key out altogether, so the server gets no "slot" parameter instead
    // of an empty one.
    ApiQuery query;
    if (!slot.isEmpty())
        query.append({QStringLiteral("slot"), slot});
    return query;
}

ApiPath marketPath()
{
    return ApiPath(QStringLiteral("/market/prices"));
}

ApiQuery marketQuery(const QString &globalProductId, const QString &city)
{
    // The product id is sent in any case, even when empty; only the city is optional.
    ApiQuery query{{QStringLiteral("productId"), globalProductId}};
    if (!city.isEmpty())
        query.append({QStringLiteral("city"), city});
    return query;
}

ApiPath cataloguePath()
{
    return ApiPath(QStringLiteral("/global-products"));
}

ApiQuery searchQuery(const QString &search)
{
    return {{QStringLiteral("search"), search}};
}

} // namespace

QCoro::Task<std::expected<QJsonObject, Failure>>
InventoryRepository::getImageUploadParams(QString storeId, QString productId, QString slot)
{
    try {
        const ApiQuery query = slotQuery(slot);
        const ApiPath path = imagePath(storeId, productId);
        const ApiResponse reply = co_await m_api->client().get(path, query);
        // The keys inside the object are not checked, so a caller has to handle missing ones
        // itself.
        co_return dataObject(reply, "image upload");
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<QJsonObject, Failure>> InventoryRepository::getMarketPrices(QString globalProductId,
                                                                                      QString city)
{
    try {
        const ApiQuery query = marketQuery(globalProductId, city);
        const ApiPath path = marketPath();
        const ApiResponse reply = co_await m_api->client().get(path, query);
        co_return dataObject(reply, "market prices");
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<QList<QJsonObject>, Failure>> InventoryRepository::getStockHistory(QString storeId,
                                                                                             QString productId)
{
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/products/{}/history", {storeId, productId});
        const ApiResponse reply = co_await m_api->client().get(path);
        const QJsonValue history = reply.object().value(QStringLiteral("history"));
        // An empty list is a valid answer and gives no entries; only a missing list or another
        // type fails.
        if (!history.isArray())
            throw ReplyShapeError("stock history reply: no history list");
        QList<QJsonObject> entries;
        for (const QJsonValue &entry : history.toArray()) {
            // One bad entry rejects the whole history, so a caller never gets a list with silent
            // gaps.
            if (!entry.isObject())
                throw ReplyShapeError("stock history reply: an entry is not an object");
            entries.append(entry.toObject());
        }
        co_return entries;
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<QList<QJsonObject>, Failure>> InventoryRepository::searchGlobalProducts(QString search)
{
    try {
        const ApiPath path = cataloguePath();
        const ApiQuery query = searchQuery(search);
        const ApiResponse reply = co_await m_api->client().get(path, query);
        const QJsonValue data = reply.payload();
        // Here the payload itself is the list, so dataObject cannot be used. Missing or null data
        // is a failure, while an empty list means no match.
        if (!data.isArray())
            throw ReplyShapeError("catalogue reply: data is not a list");
        QList<QJsonObject> entries;
        for (const QJsonValue &entry : data.toArray()) {
            if (!entry.isObject())
                throw ReplyShapeError("catalogue reply: an entry is not an object");
            entries.append(entry.toObject());
        }
        co_return entries;
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

int InventoryRepository::mergeIntoDatabase(MergeOps &merges, const QList<DownloadedProduct> &products,
                                           const QDateTime &now)
{
    QList<LocalProductsCompanion> rows;
    rows.reserve(products.size());
    // The row's JSON goes along with the ids from the model, and the server id fills both id
    // arguments. All rows share the one time passed in.
    for (const DownloadedProduct &p : products)
        rows.append(SyncPull::productFromServer(p.json, p.model.id, p.model.id, p.model.storeId, now));
    return merges.syncProducts(rows);
}

// ---- spreadsheet import -----------------------------------------------------------------------------

namespace {

// Gives 0 for anything but a JSON number, so the text "3" counts as 0 too; a fraction is cut off,
// 3.9 becoming 3.
qint64 wholeOf(const QJsonValue &v)
{
    return v.isDouble() ? static_cast<qint64>(v.toDouble()) : 0;
}

} // namespace

ImportResult ImportResult::fromJson(const QJsonObject &json)
{
    ImportResult result;
    // The id may come as text or as a number and is kept as text, 42 becoming "42", which is the
    // form undoImport takes. Any other type leaves it empty.
    const QJsonValue batch = json.value(QStringLiteral("batchId"));
    if (batch.isString())
        result.batchId = batch.toString();
    else if (batch.isDouble())
        result.batchId = QString::number(batch.toInteger());
    result.imported = wholeOf(json.value(QStringLiteral("imported")));
    result.updated = wholeOf(json.value(QStringLiteral("updated")));
    // Lenient, unlike the lists read above: a value that is not a list gives no entries, and an
    // entry that is not an object is passed over.
    for (const QJsonValue &entry : json.value(QStringLiteral("skipped")).toArray())
        if (entry.isObject())
            result.skipped.append(entry.toObject().toVariantMap());
    return result;
}

QCoro::Task<std::expected<ImportResult, Failure>> InventoryRepository::importProducts(QString storeId, QStringList rows,
                                                                                      QString mode)
{
    try {
        ApiRequestOptions request;
        request.method = "POST";
        request.path = ApiPath::build(u"/stores/{}/product-import", {storeId});
        // The rows are already JSON text and are joined unchanged, because a QJsonObject would
        // sort their keys. Each row must therefore be valid JSON by itself. The mode is plain text
        // and gets encoded: rows {"a":1} and {"a":2} with skip give
        // {"rows":[{"a":1},{"a":2}],"mode":"skip"}.
        request.jsonText = (QStringLiteral("{\"rows\":[") + rows.join(QLatin1Char(',')) +
                            QStringLiteral("],\"mode\":") + OrderedJsonObject::valueText(mode) + QLatin1Char('}'))
                               .toUtf8();
        request.sendTimeout = std::chrono::seconds(60);
        request.receiveTimeout = std::chrono::seconds(60);
        auto sending = m_api->client().fetch(std::move(request));
        const ApiResponse reply = co_await std::move(sending);
        // A reply without a data object is a failure, but missing keys inside it are not: fromJson
        // fills in its defaults.
        co_return ImportResult::fromJson(dataObject(reply, "product import"));
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<qint64, Failure>> InventoryRepository::undoImport(QString storeId, QString batchId)
{
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/product-import/{}", {storeId, batchId});
        const ApiResponse reply = co_await m_api->client().del(path);
        const QJsonValue data = reply.payload();
        // No data and no "removed" value both count as success with 0 removed; only a value of the
        // wrong type is turned into a failure.
        if (data.isUndefined() || data.isNull())
            co_return 0;
        if (!data.isObject())
            throw ReplyShapeError("undo import reply: data is not an object");
        const QJsonValue removed = data.toObject().value(QStringLiteral("removed"));
        if (removed.isUndefined() || removed.isNull())
            co_return 0;
        if (!removed.isDouble())
            throw ReplyShapeError("undo import reply: removed is not a number");
        co_return static_cast<qint64>(removed.toDouble());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

// Has three outcomes: the parameters, a Failure when the server refused the request, or neither.
// The last covers a reply without a data object and every error that is not a refusal, so a caller
// must be ready for both parts being empty.
QCoro::Task<SignedPhotoParams> InventoryRepository::signedPhotoParams(QString storeId, QString productId, QString slot)
{
    try {
        const ApiQuery query = slotQuery(slot);
        const ApiPath path = imagePath(storeId, productId);
        const ApiResponse reply = co_await m_api->client().get(path, query);
        const QJsonValue data = reply.payload();
        if (data.isObject())
            co_return SignedPhotoParams{data.toObject(), std::nullopt};
        co_return SignedPhotoParams{};
    } catch (...) {
        // The exception is captured first because the choice below depends on its kind and status,
        // which a plain Failure::fromCurrent would not let this method sort out.
        const std::exception_ptr error = std::current_exception();
        const std::optional<ApiException> api = ApiException::from(error);
        // Only a status from 400 to 499 counts as a refusal. A 404 is reported as a Failure, while
        // a 503, an error without a status or one of another type gives the empty result.
        if (api && api->statusCode && *api->statusCode >= 400 && *api->statusCode <= 499)
            co_return SignedPhotoParams{std::nullopt, Failure::fromApi(*api)};
        co_return SignedPhotoParams{};
    }
}
