// The pulls of how the store is set up: the category values of each product, the store's
// members and its category templates. None keeps a cursor.
#include "core/storage/database/app_database.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

#include <QJsonDocument>

using namespace PullValue;

namespace SyncPull {

namespace {

// The keys of a member that the cache keeps.
const char *const kMemberKeys[] = {"id", "fullName", "email", "role", "status", "salespersonCode", "commissionRate"};

// The list under "data"."<name>" of a reply; none when the reply does not hold one there.
std::optional<QJsonArray> dataList(const QJsonValue &body, const QString &name)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    const QJsonValue list = data.toObject().value(name);
    if (!body.isObject() || !data.isObject() || !list.isArray())
        return std::nullopt;
    return list.toArray();
}

ApiPath attributesPath(const QString &storeId, const QString &productId)
{
    return ApiPath::build(u"/stores/{}/products/{}/product-attributes", {storeId, productId});
}

} // namespace

QCoro::Task<> pullProductAttributes(Pull pull)
{
    AppDatabase &db = pull.db();
    const QList<LocalProduct> products = db.getProductsForStore(pull.storeId);
    int total = 0;
    for (const LocalProduct &product : products) {
        if (product.syncStatus == QLatin1String("pending_create"))
            continue;
        const QString remote = product.remoteId.value_or(QString()).trimmed();
        const QString serverId = remote.isEmpty() ? product.id : remote;
        try {
            auto request = pull.get(attributesPath(pull.storeId, serverId));
            const QJsonValue body = co_await std::move(request);
            const QJsonValue data = body.toObject().value(QStringLiteral("data"));
            const QJsonValue attributesBlock = data.toObject().value(QStringLiteral("productAttributes"));
            if (!body.isObject() || !data.isObject() || !attributesBlock.isObject())
                continue;
            const QJsonObject block = attributesBlock.toObject();
            const QJsonValue attributes = block.value(QStringLiteral("attributes"));
            if (!attributes.isObject() || attributes.toObject().isEmpty())
                continue;
            total +=
                db.hydrateProductAttributes(pull.storeId, product.id, asText(block.value(QStringLiteral("categoryId"))),
                                            attributes.toObject().toVariantMap());
        } catch (const std::exception &) {
            // One product's attributes failing does not hold back the others.
        }
    }
    logLine(QStringLiteral("[InitialSync] Pulled %1 product record(s)").arg(total));
}

QCoro::Task<> pullStoreMembers(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const auto employees = dataList(pulled.body, QStringLiteral("employees"));
    if (!employees)
        co_return;
    QList<QVariantMap> members;
    for (const QJsonValue &v : *employees) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        QVariantMap m;
        for (const char *key : kMemberKeys)
            m.insert(QLatin1String(key), o.value(QLatin1String(key)).toVariant());
        members.append(m);
    }
    pull.db().cacheStoreMembers(pull.storeId, members);
    logLine(QStringLiteral("[InitialSync] Pulled %1 member(s)").arg(employees->size()));
}

QCoro::Task<> pullCategoryTemplates(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const auto categories = dataList(pulled.body, QStringLiteral("categories"));
    if (!categories)
        co_return;
    int count = 0;
    for (const QJsonValue &v : *categories) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString id = asText(o.value(QStringLiteral("id"))).value_or(QString()).trimmed();
        const QString nameEn = asText(o.value(QStringLiteral("nameEn"))).value_or(QString()).trimmed();
        const auto nameFr = asText(o.value(QStringLiteral("nameFr")));
        const int sortOrder = int(numberOnly(o, "sortOrder").value_or(0));
        const QJsonValue templ = o.value(QStringLiteral("template"));
        if (id.isEmpty() || nameEn.isEmpty() || !templ.isObject())
            continue;
        const QString json = QString::fromUtf8(QJsonDocument(templ.toObject()).toJson(QJsonDocument::Compact));
        if (pull.db().hydrateCategoryTemplate(id, nameEn, nameFr, sortOrder, pull.storeId, json))
            ++count;
    }
    logLine(QStringLiteral("[InitialSync] Pulled %1 categor(y/ies)").arg(count));
}

} // namespace SyncPull
