#pragma once

// A store's own category templates, each product's category values (product_attributes) and
// the queue of photos waiting for the image host (pending_photo_uploads). Times are epoch
// milliseconds. Template and attribute saves queue nothing: their repositories do.

#include "core/storage/database/ops_support.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

class AppDatabase;

// A group the database holds (AppDatabase::categories()); callers include this header.
class CategoryOps {
public:
    explicit CategoryOps(AppDatabase &db) : m_db(db) {}

    static constexpr int kPhotoBatch = 20;

    // ---- templates
    // The store's templates as {"id", "templateJson", "sortOrder", "updatedAt"}: sort order
    // ascending, then the most recently updated first.
    QList<QVariantMap> loadCategoryTemplates(const QString &storeId);
    // {"id", "templateJson", "sortOrder"} of the template (any store), or none.
    std::optional<QVariantMap> loadCategoryTemplate(const QString &templateId);
    // Inserts a template ("pending_create", not built in, created now), or on an existing id
    // overwrites names, JSON and order and marks it "pending_update" (store and creation
    // time stay).
    void saveCategoryTemplate(const QString &id, const QString &nameEn, const std::optional<QString> &nameFr,
                              int sortOrder, const QString &storeId, const QString &templateJson);
    void deleteCategoryTemplate(const QString &templateId);
    // Template id -> the store's attribute rows naming it (rows without a category left out).
    QHash<QString, int> countProductsByCategoryTemplate(const QString &storeId);
    // Product id -> category id over the store's attribute rows that have one.
    QHash<QString, QString> loadCategoryIdsForStore(const QString &storeId);

    // ---- product attributes
    // {"categoryId": text or null, "attributes": the stored object (empty when it is not an
    // object)}, or none without a row. Stored text that is not JSON throws DatabaseError.
    std::optional<QVariantMap> loadProductAttributes(const QString &productId);
    // The stored row's "category_id", "attributes_json" and "updated_at" as they are now, or none.
    std::optional<QVariantMap> productAttributesStamp(const QString &productId);
    // Marks the product's values "synced" only while the row still has the stamp that was read
    // before they were sent (a change made since stays to be sent).
    void markProductAttributesSentIfUnchanged(const QString &productId, const QVariantMap &stamp);
    // Inserts ("pending_create") or overwrites category and values ("pending_update"); the
    // store stays.
    void saveProductAttributes(const QVariantMap &attributes, const std::optional<QString> &categoryId,
                               const QString &productId, const QString &storeId);
    // The stored values; empty without a row, or when the text is not a JSON object.
    QVariantMap productAttributeValues(const QString &productId);

    // ---- photo queue
    // Queues the photo of a slot (id product + "_" + field + "_" + slot). A photo already
    // waiting for the slot is replaced: new path and unit, attempts back to 0, and it keeps
    // its place in the queue.
    void queuePhotoUpload(const QString &fieldKey, const QString &localPath, const QString &productId,
                          const QString &slot, const QString &storeId, const std::optional<QString> &unitId);
    // The kPhotoBatch oldest waiting photos of every store, with id, store_id, product_id,
    // field_key, slot, local_path, attempts and unit_id.
    QList<QVariantMap> pendingPhotoUploads();
    void markPhotoUploadAttempt(const QString &id);
    void clearPhotoUpload(const QString &id);
    // Writes the hosted URL into the slot of the product's photos field, marks the
    // attributes "pending_update" and queues their upload ("product_attributes", "update"),
    // in one transaction. False, writing nothing, when there is no row, or the field is not
    // an object of slots. Stored text that is not JSON throws DatabaseError.
    bool replacePhotoPath(const QString &fieldKey, const QString &productId, const QString &slot,
                          const QString &hostedUrl);
    // The same for a unit's attributes; the unit stays "pending_create" when it was, else
    // becomes "pending_update", updated now, and its upload is queued ("product_unit",
    // "update").
    bool replaceUnitPhotoPath(const QString &fieldKey, const QString &slot, const QString &unitId,
                              const QString &hostedUrl);

private:
    AppDatabase &database() { return m_db; }

    AppDatabase &m_db;
};
