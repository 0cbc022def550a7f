// A store's own category templates (kept under the id the device gave them), changed by those
// who manage the stock, and the category values of its products, also written when a swap or
// a trade-in takes a device in.
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QJsonDocument>

using namespace BackendSync;

namespace {

// 262,144 bytes, measured on the compact JSON, so a client's indentation does not count. A
// template of exactly this size passes; one byte more is refused.
constexpr qsizetype kTemplateBytes = 256 * 1024;

BackendReply putCategoryTemplate(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString templateId = r.pathParams.value(QStringLiteral("templateId"));
    bodyId(body, templateId);
    const QJsonValue tpl = body.value(QStringLiteral("template"));
    // An object or an array passes; a missing template, null, text or a number is refused.
    if (!tpl.isObject() && !tpl.isArray())
        invalidField(QStringLiteral("template"), QStringLiteral("must be an object"));
    // QJsonDocument is built from an object or an array, not from a QJsonValue, hence the two
    // branches. The result is UTF-8, so an accented letter counts as more than one byte.
    const QByteArray compact = tpl.isObject() ? QJsonDocument(tpl.toObject()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(tpl.toArray()).toJson(QJsonDocument::Compact);
    if (compact.size() > kTemplateBytes)
        invalidField(QStringLiteral("template"), QStringLiteral("is too large (at most %1 bytes)").arg(kTemplateBytes));
    optionalInteger(body, "sortOrder", -999'999, 999'999);
    // Keyed by the id in the path, so sending the same template again updates its record instead
    // of adding a second. The whole body is kept, not just the fields checked above.
    const Upserted saved = upsertByLocal(c.store, QStringLiteral("category_template"), r.storeId, templateId, {}, body);
    return dataReply(saved.record, false);
}

BackendReply deleteCategoryTemplate(RecordContext &c, BackendRequest &r)
{
    return deleteByLocal(c.store, QStringLiteral("category_template"), r.storeId,
                         r.pathParams.value(QStringLiteral("templateId")), QStringLiteral("Category not found"));
}

BackendReply putProductAttributes(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString productId = r.pathParams.value(QStringLiteral("productId"));
    // The product must belong to this store before anything is saved under its id.
    requireProduct(c.store, r.storeId, productId);
    optionalText(body, "categoryId", kIdLength);
    // Makes "attributes" required: missing or null fails here, while an empty object passes. The
    // size bound follows separately.
    if (!body.value(QStringLiteral("attributes")).isObject())
        invalidField(QStringLiteral("attributes"), QStringLiteral("must be an object"));
    optionalObject(body, "attributes", kAttributesBytes);
    // The product's id serves as both the record's own key and its parent, which keeps one set of
    // attributes per product.
    const Upserted saved =
        upsertByLocal(c.store, QStringLiteral("product_attributes"), r.storeId, productId, productId, body);
    return dataReply(saved.record, false);
}

} // namespace

void registerCategoryRoutes(BackendServer &server)
{
    const MemberRight inventory = MemberRight::anyOf({QStringLiteral("can_manage_inventory")});
    // Wider than the inventory right: a salesperson who may only swap or trade in can write a
    // product's attributes, but cannot change or delete the templates.
    const MemberRight intake = MemberRight::anyOf(
        {QStringLiteral("can_manage_inventory"), QStringLiteral("can_swap"), QStringLiteral("can_trade_in")});
    RecordRoutes routes(server);
    routes.add("PUT", QStringLiteral("/stores/:storeId/categories/:templateId"), RouteAccess::Store,
               putCategoryTemplate, inventory);
    routes.add("DELETE", QStringLiteral("/stores/:storeId/categories/:templateId"), RouteAccess::Store,
               deleteCategoryTemplate, inventory);
    routes.add("PUT", QStringLiteral("/stores/:storeId/products/:productId/product-attributes"), RouteAccess::Store,
               putProductAttributes, intake);
}
