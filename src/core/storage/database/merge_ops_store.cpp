// The merges of what configures a store: the category values of a product, the cached members
// and the category templates.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_support.h"

namespace {

using namespace ServerValue;
using namespace MergeSupport;

using OpsValue::orNull;

} // namespace

// Inserts the values of a product or updates them while the held row is 'synced'; a row with local
// changes stays and the result is 0.
int MergeOps::hydrateProductAttributes(const QString &storeId, const QString &productId,
                                       const std::optional<QString> &categoryId, const QVariantMap &attributes)
{
    // Empty attributes count as nothing to merge, so they do not erase values already held.
    if (attributes.isEmpty())
        return 0;
    return database().execute(
        QStringLiteral("INSERT INTO product_attributes (product_id, store_id, category_id, attributes_json, "
                       "sync_status, updated_at) VALUES (?, ?, ?, ?, 'synced', ?) ON CONFLICT(product_id) DO UPDATE "
                       "SET category_id = excluded.category_id, attributes_json = excluded.attributes_json, "
                       "updated_at = excluded.updated_at WHERE product_attributes.sync_status = 'synced'"),
        {productId, storeId, orNull(categoryId), json(attributes, QStringLiteral("{}")), m_db.nowMillis()},
        {QStringLiteral("product_attributes")});
}

// The weaker sibling of hydrateProductAttributes: a product that already has a row keeps it
// whatever its sync state, so this can only add. It also needs a category, which the other method
// may store as null.
int MergeOps::fillMissingProductAttributes(const QString &storeId, const QString &productId, const QString &categoryId,
                                           const QVariantMap &attributes)
{
    if (categoryId.isEmpty() || attributes.isEmpty())
        return 0;
    return database().execute(
        QStringLiteral("INSERT INTO product_attributes (product_id, store_id, category_id, attributes_json, "
                       "sync_status, updated_at) VALUES (?, ?, ?, ?, 'synced', ?) ON CONFLICT(product_id) DO NOTHING"),
        {productId, storeId, categoryId, json(attributes, QStringLiteral("{}")), m_db.nowMillis()},
        {QStringLiteral("product_attributes")});
}

// Replaces the cached members of the store as a whole. An empty list therefore clears them.
void MergeOps::cacheStoreMembers(const QString &storeId, const QList<QVariantMap> &members)
{
    AppDatabase &db = database();
    const qint64 now = m_db.nowMillis();
    db.transaction([&] {
        // The delete shares a transaction with the inserts, so when a member is refused below, the
        // previous members come back instead of a half-filled list.
        db.execute(QStringLiteral("DELETE FROM store_members WHERE store_id = ?"), {storeId});
        for (const QVariantMap &m : members) {
            const QString id = text(m.value(QStringLiteral("id"))).toString().trimmed();
            if (id.isEmpty())
                continue;
            const QVariant rate = m.value(QStringLiteral("commissionRate"));
            double commission = 0;
            // A missing or null rate is stored as 0; only a value of the wrong type is refused.
            if (rate.isValid() && !rate.isNull()) {
                const int type = rate.typeId();
                if (type == QMetaType::Bool ||
                    (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::Int &&
                     type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong))
                    OpsCheck::refuse(
                        QStringLiteral("the commission rate of member %1 is not a number").arg(id.left(60)));
                commission = rate.toDouble();
            }
            db.execute(QStringLiteral("INSERT OR REPLACE INTO store_members (id, store_id, full_name, email, role, "
                                      "status, salesperson_code, commission_rate, cached_at) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {id, storeId, itemText(m, "fullName"), itemText(m, "email"), textOr(m, "role", "salesperson"),
                        textOr(m, "status", "active"), itemText(m, "salespersonCode"), commission, now});
        }
    });
}

// Returns false when a local change of this template is still queued and the server's version was
// left out, true when it was written.
bool MergeOps::hydrateCategoryTemplate(const QString &id, const QString &nameEn, const std::optional<QString> &nameFr,
                                       int sortOrder, const QString &storeId, const QString &templateJson)
{
    AppDatabase &db = database();
    return db.transaction([&] {
        // The guard here is the queue, not sync_status as in hydrateProductAttributes. It runs in
        // the same transaction as the write that depends on it.
        if (db.selectOne(QStringLiteral("SELECT 1 AS queued FROM sync_queue WHERE entity_type = 'category_template' "
                                        "AND local_id = ? LIMIT 1"),
                         {id}))
            return false;
        const qint64 now = m_db.nowMillis();
        // With no queue entry left, the update may set sync_status to 'synced' whatever it was. A
        // template already held keeps its store_id, is_built_in and created_at.
        db.execute(QStringLiteral("INSERT INTO category_templates (id, store_id, name_en, name_fr, template_json, "
                                  "is_built_in, sort_order, sync_status, created_at, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?, 0, ?, 'synced', ?, ?) ON CONFLICT(id) DO UPDATE SET "
                                  "name_en = excluded.name_en, name_fr = excluded.name_fr, "
                                  "template_json = excluded.template_json, sort_order = excluded.sort_order, "
                                  "sync_status = 'synced', updated_at = excluded.updated_at"),
                   {id, storeId, nameEn, orNull(nameFr), templateJson, sortOrder, now, now});
        return true;
    });
}
