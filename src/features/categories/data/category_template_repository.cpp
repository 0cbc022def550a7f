/*
 * Joins the built-in category templates with those a store keeps in the local database, and writes
 * changes to the latter. The first read for a store builds its list, and later reads take it from
 * the cache. A save or a removal writes the row and its upload entry in one transaction, then asks
 * for a sync pass and drops the store's cached list, so that the next read loads it again.
 */
#include "features/categories/data/category_template_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "features/categories/domain/builtin_categories.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

using namespace Qt::StringLiterals;

} // namespace

CategoryTemplateRepository::CategoryTemplateRepository(AppDatabase &db, SyncPassRequest requestSync)
    : m_db(db), m_requestSync(std::move(requestSync))
{
}

QList<CategoryTemplate> CategoryTemplateRepository::all(const QString &storeId)
{
    const auto cached = m_cache.constFind(storeId);
    // The returned list shares its data with the cache until one of them changes, so a caller may
    // edit its copy without altering the cache.
    if (cached != m_cache.cend())
        return *cached;
    QList<CategoryTemplate> list = builtInCategories();
    list.append(loadCustom(storeId)); // a database error leaves nothing cached
    m_cache.insert(storeId, list);
    return list;
}

// Bad rows are skipped one at a time, so a single unreadable template does not hide the store's
// others.
QList<CategoryTemplate> CategoryTemplateRepository::loadCustom(const QString &storeId)
{
    const QList<QVariantMap> rows = m_db.categories().loadCategoryTemplates(storeId);
    QList<CategoryTemplate> out;
    for (const QVariantMap &row : rows) {
        const QVariant text = row.value(u"templateJson"_s);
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
        // The row's own columns win over what the JSON says; a null sort order leaves the one read
        // from the JSON.
        t.id = row.value(u"id"_s).toString();
        const QVariant sortOrder = row.value(u"sortOrder"_s);
        if (sortOrder.isValid() && !sortOrder.isNull())
            t.sortOrder = sortOrder.toInt();
        // Set whatever the JSON holds: a row of this table counts as the store's own template, and
        // save would refuse it if it were marked built-in.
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

std::optional<CategoryTemplate> CategoryTemplateRepository::byId(const QString &storeId, const QString &id)
{
    if (id.isEmpty())
        return std::nullopt;
    // Built-ins are tried first, so a stored row that had a built-in's id would not be returned
    // here.
    if (const CategoryTemplate *builtIn = builtInCategoryById(id))
        return *builtIn;
    for (const CategoryTemplate &t : all(storeId)) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

void CategoryTemplateRepository::save(const CategoryTemplate &categoryTemplate)
{
    if (!categoryTemplate.storeId || categoryTemplate.storeId->isEmpty())
        throw std::invalid_argument("Custom templates must belong to a store");
    if (categoryTemplate.isBuiltIn)
        throw std::invalid_argument("Built-in templates are read-only, clone instead");

    const QString storeId = *categoryTemplate.storeId;
    const QString json = QString::fromUtf8(QJsonDocument(categoryTemplate.toJson()).toJson(QJsonDocument::Compact));
    // The row and its queue entry go together: a change is never stored without being
    // queued for upload.
    m_db.transaction([&] {
        m_db.categories().saveCategoryTemplate(categoryTemplate.id, categoryTemplate.nameEn, categoryTemplate.nameFr,
                                               categoryTemplate.sortOrder, storeId, json);
        // The queue entry names the template by id and store; it does not carry the template's
        // content.
        enqueueChange(m_db, {u"category_template"_s, u"update"_s, categoryTemplate.id,
                             queuePayload({{u"storeId"_s, storeId}}), QueueRowKey::entity});
    });
    // Comes after the transaction, so a database error that leaves it also skips the request and
    // no pass is asked for a change that was not stored.
    if (m_requestSync)
        m_requestSync();
    m_cache.remove(storeId);
}

void CategoryTemplateRepository::remove(const QString &storeId, const QString &id)
{
    if (builtInCategoryById(id))
        return;
    m_db.transaction([&] {
        // The row is found by its id alone; the store id serves the queue entry and the cache.
        m_db.categories().deleteCategoryTemplate(id);
        enqueueChange(m_db, {u"category_template"_s, u"delete"_s, id, queuePayload({{u"storeId"_s, storeId}}),
                             QueueRowKey::entity});
    });
    if (m_requestSync)
        m_requestSync();
    m_cache.remove(storeId);
}

CategoryTemplate CategoryTemplateRepository::cloneOf(const CategoryTemplate &source, const QString &nameSuffix,
                                                     const QString &newId, const QString &storeId) const
{
    // With the suffix "copy", the built-in phones template (sort order 0) becomes "Phones &
    // Electronics copy" at 100, and accessories (1) lands at 101, so copies keep the order of
    // their sources. A French name is passed on only when the source has one.
    CategoryTemplate::CopyOptions options;
    options.clonedFromId = source.id;
    options.createdAt = QDateTime::currentDateTime();
    options.nameEn = source.nameEn + u' ' + nameSuffix;
    if (source.nameFr)
        options.nameFr = *source.nameFr + u' ' + nameSuffix;
    return source.copyWith(newId, source.sortOrder + 100, storeId, options);
}

QHash<QString, int> CategoryTemplateRepository::usageCounts(const QString &storeId)
{
    // Not cached, unlike the templates: the database is asked at each call.
    return m_db.categories().countProductsByCategoryTemplate(storeId);
}
