// A store's own category templates (kept under the id the device gave them) and the
// category values of its products.
#include "routes/record_requests.h"
#include "routes/routes.h"

using namespace BackendSync;

namespace {

BackendReply putCategoryTemplate(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    const QString templateId = r.pathParams.value(QStringLiteral("templateId"));
    bodyId(body, templateId);
    const QJsonValue tpl = body.value(QStringLiteral("template"));
    if (!tpl.isObject() && !tpl.isArray())
        invalid(QStringLiteral("template must be an object"));
    optionalInteger(body, "sortOrder", -999'999);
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
    requireProduct(c.store, r.storeId, productId);
    optionalText(body, "categoryId");
    if (!body.value(QStringLiteral("attributes")).isObject())
        invalid(QStringLiteral("attributes must be an object"));
    const Upserted saved =
        upsertByLocal(c.store, QStringLiteral("product_attributes"), r.storeId, productId, productId, body);
    return dataReply(saved.record, false);
}

} // namespace

void registerCategoryRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("PUT", QStringLiteral("/stores/:storeId/categories/:templateId"), RouteAccess::Store,
               putCategoryTemplate);
    routes.add("DELETE", QStringLiteral("/stores/:storeId/categories/:templateId"), RouteAccess::Store,
               deleteCategoryTemplate);
    routes.add("PUT", QStringLiteral("/stores/:storeId/products/:productId/product-attributes"), RouteAccess::Store,
               putProductAttributes);
}
