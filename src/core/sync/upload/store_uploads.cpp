// The uploads of what configures a store: its settings, its receipt layout, its category
// templates and the category values recorded for a product. Each sends the current state as a
// whole and takes no id back.
#include "core/network/http_client.h"
#include "core/network/picture_address.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace SyncUpload {

namespace {

// "currency" and "businessType", each only when queued with a value.
QJsonObject storeSettingsBody(const QJsonObject &payload)
{
    QJsonObject body;
    const QStringList keys{QStringLiteral("currency"), QStringLiteral("businessType")};
    for (const QString &key : keys) {
        const QJsonValue v = payload.value(key);
        if (!v.isUndefined() && !v.isNull())
            body.insert(key, v);
    }
    return body;
}

QJsonObject templateBody(const QString &templateId, const QVariantMap &stored)
{
    QJsonParseError parseError{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(stored.value(QStringLiteral("templateJson")).toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull())
        throw SyncError(QStringLiteral("the category template ") + templateId + QStringLiteral(" is not valid JSON"));
    const QJsonValue decoded = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    QJsonObject body;
    body.insert(QStringLiteral("id"), templateId);
    body.insert(QStringLiteral("template"), decoded);
    body.insert(QStringLiteral("sortOrder"), jsonOf(stored.value(QStringLiteral("sortOrder"))));
    return body;
}

QJsonObject attributesBody(const QVariantMap &loaded)
{
    QJsonObject body;
    body.insert(QStringLiteral("categoryId"), jsonOf(loaded.value(QStringLiteral("categoryId"))));
    // A photo still on this device goes once it has its address (the photo queue sends it).
    body.insert(QStringLiteral("attributes"), PictureAddress::withoutDevicePictures(QJsonObject::fromVariantMap(
                                                  loaded.value(QStringLiteral("attributes")).toMap())));
    return body;
}

// Marks the product's values "synced" only when they are still those that were sent.
void markAttributesSentIfUnchanged(AppDatabase &db, const QString &productId, const QVariantMap &sent)
{
    db.categories().markProductAttributesSentIfUnchanged(productId, sent);
}

} // namespace

QCoro::Task<> syncStoreSettings(Upload upload)
{
    const QJsonObject body = storeSettingsBody(upload.payload);
    if (body.isEmpty())
        co_return;
    const ApiPath path = pathOf("/stores/{}", upload.storeId);
    auto request = upload.http.patch(path, body);
    co_await std::move(request);
}

QCoro::Task<> syncReceiptTemplate(Upload upload)
{
    const QJsonValue layout = upload.payload.value(QStringLiteral("receiptTemplate"));
    if (layout.isUndefined() || layout.isNull())
        co_return;
    QJsonObject body;
    body.insert(QStringLiteral("receiptTemplate"), layout);
    const ApiPath path = pathOf("/stores/{}", upload.storeId);
    auto request = upload.http.patch(path, body);
    co_await std::move(request);
}

QCoro::Task<> syncCategoryTemplate(Upload upload)
{
    const QString templateId = upload.row.localId;
    if (upload.row.operation == QLatin1String("delete")) {
        // The local row is already gone; the server forgets the template by its id.
        const ApiPath path = pathOf("/stores/{}/categories/{}", upload.storeId, templateId);
        auto request = upload.http.del(path);
        co_await std::move(request);
        co_return;
    }
    const auto stored = upload.db.categories().loadCategoryTemplate(templateId);
    if (!stored)
        localRecordMissing("category template", templateId);
    const QJsonObject body = templateBody(templateId, *stored);
    const ApiPath path = pathOf("/stores/{}/categories/{}", upload.storeId, templateId);
    auto request = upload.http.put(path, body);
    co_await std::move(request);
}

QCoro::Task<> syncProductAttributes(Upload upload)
{
    const QString productId = upload.row.localId;
    // The row as read, so that a change made while the request was out is not marked sent.
    const auto before = upload.db.categories().productAttributesStamp(productId);
    const auto loaded = upload.db.categories().loadProductAttributes(productId);
    if (!before || !loaded)
        localRecordMissing("product details", productId);
    const QString serverProduct =
        requireRemoteProduct(upload.db, productId, QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_ATTRIBUTES"));
    const QJsonObject body = attributesBody(*loaded);
    const ApiPath path = pathOf("/stores/{}/products/{}/product-attributes", upload.storeId, serverProduct);
    auto request = upload.http.put(path, body);
    co_await std::move(request);
    markAttributesSentIfUnchanged(upload.db, productId, *before);
}

} // namespace SyncUpload
