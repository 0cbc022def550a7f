/*
 * Serves a store's product category templates: the built-in ones from code, followed by the custom
 * ones from the category_templates table. Reads go through all(), which keeps one cached list per
 * store. save() and remove() write the table and a sync_queue entry in one transaction, then ask
 * for a sync pass and drop the store's cached list, so the next read loads it afresh. Code that
 * changes the table in another way has to call invalidate() for that. The queue writer,
 * CategorySyncQueue, needs just a database and takes the entity type as an argument.
 */
#include "features/inventory/data/category_template_repository.h"

#include "core/storage/database/app_database.h"
#include "features/inventory/domain/builtin_categories.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

using namespace Qt::StringLiterals;

const QString kTable = u"category_templates"_s;

// An absent text becomes an invalid QVariant, which stands for SQL NULL, and not an empty string.
QVariant nullable(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

// The queue id joins entity type and local id, so an entity has at most one entry here: type
// category_template with local id 42 gives category_template_42. A later change overwrites the
// waiting one, so an update followed by a delete leaves just the delete. The overwrite also sets
// attempts to 0 and clears next_retry_at, so the new change does not inherit the delay of a failed
// one.
void CategorySyncQueue::enqueueEntity(AppDatabase &db, const QString &entityType, const QString &localId,
                                      const QString &operation, const QVariantMap &payload)
{
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact));
    db.execute(u"INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, status, "
               "attempts, created_at, next_retry_at) VALUES (?, ?, ?, ?, ?, 'pending', 0, ?, NULL) "
               "ON CONFLICT(id) DO UPDATE SET entity_type = excluded.entity_type, "
               "operation = excluded.operation, local_id = excluded.local_id, "
               "payload = excluded.payload, status = 'pending', attempts = 0, "
               "created_at = excluded.created_at, next_retry_at = NULL"_s,
               {entityType + u'_' + localId, entityType, operation, localId, json, QDateTime::currentSecsSinceEpoch()},
               {u"sync_queue"_s});
}

CategoryTemplateRepository::CategoryTemplateRepository(AppDatabase &db, SyncPassRequest requestSync)
    : m_db(db), m_requestSync(std::move(requestSync))
{
}

QList<CategoryTemplate> CategoryTemplateRepository::all(const QString &storeId)
{
    const auto cached = m_cache.constFind(storeId);
    if (cached != m_cache.cend())
        return *cached;
    // Built-in templates come first whatever their sort order; the custom ones are ordered among
    // themselves by the query in loadCustom().
    QList<CategoryTemplate> list = builtInCategories();
    list.append(loadCustom(storeId)); // a database error leaves nothing cached
    m_cache.insert(storeId, list);
    return list;
}

// A row with a NULL, malformed or unsuitable JSON text is skipped instead of failing the load, so
// one damaged template does not hide the others of the store.
QList<CategoryTemplate> CategoryTemplateRepository::loadCustom(const QString &storeId)
{
    const QList<QVariantMap> rows =
        m_db.select(u"SELECT id, template_json, sort_order, updated_at FROM category_templates "
                    "WHERE store_id = ? ORDER BY sort_order ASC, updated_at DESC"_s,
                    {storeId});
    QList<CategoryTemplate> out;
    for (const QVariantMap &row : rows) {
        const QVariant text = row.value(u"template_json"_s);
        if (!text.isValid() || text.isNull())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        CategoryTemplate t;
        try {
            t = CategoryTemplate::fromJson(doc.object());
        } catch (const CategoryTemplateFormatError &) {
            continue;
        }
        // From here on the row overrides the JSON: id and sort_order come from their columns, and
        // the sort order in the JSON stays only when the column is NULL.
        t.id = row.value(u"id"_s).toString();
        const QVariant sortOrder = row.value(u"sort_order"_s);
        if (sortOrder.isValid() && !sortOrder.isNull())
            t.sortOrder = sortOrder.toInt();
        t.storeId = storeId;
        t.isBuiltIn = false;
        t.createdAt.reset();
        out.append(t);
    }
    return out;
}

void CategoryTemplateRepository::invalidate(const QString &storeId)
{
    m_cache.remove(storeId);
}

// Built-in ids are tried first, so a custom template with the same id is not returned here. The
// custom ones are searched through all(), which may load and cache the store's list.
std::optional<CategoryTemplate> CategoryTemplateRepository::byId(const QString &storeId, const QString &id)
{
    if (id.isEmpty())
        return std::nullopt;
    if (const CategoryTemplate *builtIn = builtInCategoryById(id))
        return *builtIn;
    for (const CategoryTemplate &t : all(storeId)) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

// Throws std::invalid_argument before touching the database when the template has no store or is
// built in; a copy from cloneOf() is the way to change a built-in one.
void CategoryTemplateRepository::save(const CategoryTemplate &categoryTemplate)
{
    if (!categoryTemplate.storeId || categoryTemplate.storeId->isEmpty())
        throw std::invalid_argument("Custom templates must belong to a store");
    if (categoryTemplate.isBuiltIn)
        throw std::invalid_argument("Built-in templates are read-only, clone instead");

    const QString storeId = *categoryTemplate.storeId;
    const QString json = QString::fromUtf8(QJsonDocument(categoryTemplate.toJson()).toJson(QJsonDocument::Compact));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The row and its queue entry go together: a change is never stored without being
    // queued for upload.
    m_db.transaction([&] {
        // The id decides between insert and update. On a known id, store_id and created_at keep
        // their stored values. A first save leaves the row as pending_create and a second as
        // pending_update, while the queue entry says "update" both times.
        m_db.execute(u"INSERT INTO category_templates (id, store_id, name_en, name_fr, template_json, "
                     "is_built_in, sort_order, sync_status, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, ?, 0, ?, 'pending_create', ?, ?) "
                     "ON CONFLICT(id) DO UPDATE SET name_en = excluded.name_en, name_fr = excluded.name_fr, "
                     "template_json = excluded.template_json, sort_order = excluded.sort_order, "
                     "sync_status = 'pending_update', updated_at = excluded.updated_at"_s,
                     {categoryTemplate.id, storeId, categoryTemplate.nameEn, nullable(categoryTemplate.nameFr), json,
                      categoryTemplate.sortOrder, now, now},
                     {kTable});
        CategorySyncQueue::enqueueEntity(m_db, u"category_template"_s, categoryTemplate.id, u"update"_s,
                                         {{u"storeId"_s, storeId}});
    });
    // Asked for after the transaction, so that the pass finds both the row and its queue entry.
    if (m_requestSync)
        m_requestSync();
    m_cache.remove(storeId);
}

// A built-in id is ignored silently, unlike in save(), which throws. An id without a row still
// queues a delete.
void CategoryTemplateRepository::remove(const QString &storeId, const QString &id)
{
    if (builtInCategoryById(id))
        return;
    m_db.transaction([&] {
        m_db.execute(u"DELETE FROM category_templates WHERE id = ?"_s, {id}, {kTable});
        CategorySyncQueue::enqueueEntity(m_db, u"category_template"_s, id, u"delete"_s, {{u"storeId"_s, storeId}});
    });
    if (m_requestSync)
        m_requestSync();
    m_cache.remove(storeId);
}

// Builds the copy in memory only; the caller passes it to save() to keep it. A source named
// "Phones" at sort order 20, cloned with the suffix "(copy)", becomes "Phones (copy)" at 120.
CategoryTemplate CategoryTemplateRepository::cloneOf(const CategoryTemplate &source, const QString &nameSuffix,
                                                     const QString &newId, const QString &storeId) const
{
    CategoryTemplate::CopyOptions options;
    options.clonedFromId = source.id;
    options.createdAt = QDateTime::currentDateTime();
    options.nameEn = source.nameEn + u' ' + nameSuffix;
    if (source.nameFr)
        options.nameFr = *source.nameFr + u' ' + nameSuffix;
    return source.copyWith(newId, source.sortOrder + 100, storeId, options);
}

// A category that no product uses is missing from the result, so read a missing key as zero.
// Products without a category are not counted.
QHash<QString, int> CategoryTemplateRepository::usageCounts(const QString &storeId)
{
    const QList<QVariantMap> rows = m_db.select(u"SELECT category_id, COUNT(*) AS n FROM product_attributes "
                                                "WHERE store_id = ? AND category_id IS NOT NULL GROUP BY category_id"_s,
                                                {storeId});
    QHash<QString, int> counts;
    for (const QVariantMap &row : rows)
        counts.insert(row.value(u"category_id"_s).toString(), row.value(u"n"_s).toInt());
    return counts;
}
