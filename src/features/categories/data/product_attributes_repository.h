#pragma once

#include "core/sync/sync_pass_request.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class AppDatabase;

// The category data of one product: its template id (none when the stored row names no
// template) and the attribute value map, field key -> value.
struct ProductAttributes {
    std::optional<QString> categoryId;
    QVariantMap attributes;
};

// Reads and writes the "product_attributes" table, one row per product, and queues each
// save for upload ("product_attributes", keyed by the product id). Database errors are not
// caught here and reach the caller as DatabaseError.
class ProductAttributesRepository {
public:
    explicit ProductAttributesRepository(AppDatabase &db, SyncPassRequest requestSync = {});

    // None when the product has no row; an empty map when the stored JSON is not an
    // object. A stored text that is not JSON at all throws DatabaseError.
    std::optional<ProductAttributes> forProduct(const QString &productId);
    // Replaces the product's whole map (no merge) and queues the upload.
    void save(const std::optional<QString> &categoryId, const QString &productId, const QString &storeId,
              const QVariantMap &attributes);

private:
    AppDatabase &m_db;
    SyncPassRequest m_requestSync;
};
