#pragma once

#include "core/sync/sync_pass_request.h"
#include "features/categories/domain/category_template.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class AppDatabase;

// The templates of a store: the five built-ins followed by the store's own, kept in the
// local "category_templates" table and queued for upload ("category_template"). Lists are
// cached per store for the life of the repository; only invalidate, save and remove drop
// a store's entry, so rows written by the store download show after invalidate.
// Database errors are not caught here and reach the caller as DatabaseError.
class CategoryTemplateRepository {
public:
    explicit CategoryTemplateRepository(AppDatabase &db, SyncPassRequest requestSync = {});

    // Built-ins in their order, then the store's own (sort order ascending, most recently
    // updated first). Rows whose JSON cannot be read are left out.
    QList<CategoryTemplate> all(const QString &storeId);
    void invalidate(const QString &storeId);
    // A built-in by its id for any store (without reading the table), else the store's own.
    // A null or empty id gives none.
    std::optional<CategoryTemplate> byId(const QString &storeId, const QString &id);
    // Stores a custom template and queues its upload. Throws std::invalid_argument with
    // "Custom templates must belong to a store" or "Built-in templates are read-only, clone
    // instead"; nothing is written then.
    void save(const CategoryTemplate &categoryTemplate);
    // Removes a custom template and queues the removal; a built-in id does nothing.
    // Attribute rows that name the template keep its id.
    void remove(const QString &storeId, const QString &id);
    // An unsaved custom copy: names followed by a blank and the suffix, sort order + 100,
    // cloned from the source, created now. Nothing is written.
    CategoryTemplate cloneOf(const CategoryTemplate &source, const QString &nameSuffix, const QString &newId,
                             const QString &storeId) const;
    // Template id -> number of the store's products whose attributes name it; unused
    // templates are absent.
    QHash<QString, int> usageCounts(const QString &storeId);

private:
    QList<CategoryTemplate> loadCustom(const QString &storeId);

    AppDatabase &m_db;
    SyncPassRequest m_requestSync;
    QHash<QString, QList<CategoryTemplate>> m_cache;
};
