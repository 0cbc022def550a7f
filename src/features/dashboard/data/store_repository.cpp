/*
 * Carries the store requests to the server and turns each reply into a model, a text or a Failure.
 * Each request takes the same path: it is awaited through the shared ApiClient, the payload's
 * shape is checked, and an error thrown on the way becomes the failure value. The store list has a
 * further stage, which writes the receipt layouts found in the same reply to the local database
 * once all the stores have been read. A std::exception in that stage is logged and the list is
 * still returned.
 */
#include "features/dashboard/data/store_repository.h"

#include "core/error/failure.h"
#include "core/network/api_client.h"
#include "core/network/api_path.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/receipt_template_ops.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

QJsonObject field(const QString &key, const QJsonValue &value)
{
    QJsonObject o;
    o.insert(key, value);
    return o;
}

} // namespace

StoreRepository::StoreRepository(std::shared_ptr<ApiClient> api, std::function<std::shared_ptr<AppDatabase>()> database)
    : m_api(std::move(api)), m_database(std::move(database))
{
}

QCoro::Task<std::expected<QList<StoreModel>, Failure>> StoreRepository::getMyStores()
{
    // Declared outside the try because the raw objects are used twice: for the models, then for
    // the layouts, which are taken from the JSON itself.
    QJsonArray items;
    try {
        const ApiResponse response = co_await m_api->client().get(u"/stores/mine"_s);
        const QJsonValue data = response.payload();
        if (!data.isArray())
            co_return std::unexpected(Failure::of(FailureKind::server));
        items = data.toArray();
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }

    QList<StoreModel> stores;
    try {
        for (const QJsonValue &item : std::as_const(items)) {
            // One entry that is not an object fails the whole list, so the caller does not get a
            // shortened list that looks complete. An empty array is a success with no stores.
            if (!item.isObject())
                co_return std::unexpected(Failure::of(FailureKind::server));
            stores.append(StoreModel::fromJson(item.toObject()));
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[StoreRepository] unreadable store list:" << e.what();
        co_return std::unexpected(Failure::of(FailureKind::server));
    }

    try {
        // Runs after the last entry has been read, so a list refused above writes no layout.
        std::shared_ptr<AppDatabase> db = m_database ? m_database() : nullptr;
        if (db) {
            for (const QJsonValue &item : std::as_const(items)) {
                const QJsonObject store = item.toObject();
                // Going through QVariant accepts an id sent as a number as well as a text: 12 and
                // "12" both give "12".
                const QString id = store.value(u"id"_s).toVariant().toString();
                const QJsonValue tpl = store.value(u"receiptTemplate"_s);
                if (id.isEmpty() || !tpl.isObject() || tpl.toObject().isEmpty())
                    continue;
                // Kept back while a layout edited here waits for upload.
                db->receiptTemplates().saveServerReceiptTemplate(
                    id, QString::fromUtf8(QJsonDocument(tpl.toObject()).toJson(QJsonDocument::Compact)));
            }
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[StoreRepository] receipt layouts not saved:" << e.what();
    }
    co_return stores;
}

QCoro::Task<std::expected<StoreModel, Failure>> StoreRepository::createStore(QString category, QString city,
                                                                             QString name)
{
    QJsonObject body;
    body.insert(u"name"_s, name);
    body.insert(u"category"_s, category);
    body.insert(u"city"_s, city);
    try {
        const ApiResponse response = co_await m_api->client().post(u"/stores"_s, body);
        const QJsonValue data = response.payload();
        if (!data.isObject())
            co_return std::unexpected(Failure::of(FailureKind::server, QString::fromLatin1(invalidCreateResponse)));
        const QJsonValue store = data.toObject().value(u"store"_s);
        // A fromJson that throws here lands in the catch below, like a failed request.
        co_return StoreModel::fromJson(store.isObject() ? store.toObject() : data.toObject());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

// The texts are taken by value because the coroutine's frame then owns them; references could
// dangle once it is suspended at co_await.
QCoro::Task<std::expected<std::optional<QString>, Failure>>
StoreRepository::updateAddress(QString storeId, std::optional<QString> address)
{
    const ApiPath path = ApiPath::build(u"/stores/{}", {storeId});
    const QJsonObject body = field(u"address"_s, address.value_or(QString()));
    try {
        const ApiResponse response = co_await m_api->client().patch(path, body);
        const QJsonValue value = response.payload().toObject().value(u"address"_s);
        // An empty text from the server comes back as an optional holding "", while a null or
        // missing member, or a payload that is no object, gives an empty optional.
        if (value.isString())
            co_return std::optional<QString>(value.toString());
        co_return std::optional<QString>();
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<QString, Failure>> StoreRepository::updateBusinessType(QString storeId, QString businessType)
{
    const ApiPath path = ApiPath::build(u"/stores/{}", {storeId});
    const QJsonObject body = field(u"businessType"_s, businessType);
    try {
        const ApiResponse response = co_await m_api->client().patch(path, body);
        const QJsonValue value = response.payload().toObject().value(u"businessType"_s);
        // A successful reply without a usable value still counts as success: toObject() on another
        // type gives an empty object, so the check fails and the value sent is returned.
        if (value.isString() && !value.toString().isEmpty())
            co_return value.toString();
        co_return businessType;
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}
