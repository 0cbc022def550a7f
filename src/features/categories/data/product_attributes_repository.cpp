/*
 * Loads and replaces the category data stored for one product, going to the database at each call.
 * A save writes the row and its upload entry in one transaction and then asks for a sync pass.
 */
#include "features/categories/data/product_attributes_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/sync_enqueue.h"

namespace {
using namespace Qt::StringLiterals;
}

ProductAttributesRepository::ProductAttributesRepository(AppDatabase &db, SyncPassRequest requestSync)
    : m_db(db), m_requestSync(std::move(requestSync))
{
}

std::optional<ProductAttributes> ProductAttributesRepository::forProduct(const QString &productId)
{
    const auto stored = m_db.categories().loadProductAttributes(productId);
    if (!stored)
        return std::nullopt;
    ProductAttributes out;
    const QVariant category = stored->value(u"categoryId"_s);
    // A null category stays unset instead of turning into an empty string.
    if (category.isValid() && !category.isNull())
        out.categoryId = category.toString();
    // A value that is missing or not a map gives an empty map here.
    out.attributes = stored->value(u"attributes"_s).toMap();
    return out;
}

void ProductAttributesRepository::save(const std::optional<QString> &categoryId, const QString &productId,
                                       const QString &storeId, const QVariantMap &attributes)
{
    // The row and its queue entry go together.
    m_db.transaction([&] {
        m_db.categories().saveProductAttributes(attributes, categoryId, productId, storeId);
        // The entry names the product and store, not the attribute values.
        enqueueChange(m_db, {u"product_attributes"_s, u"update"_s, productId, queuePayload({{u"storeId"_s, storeId}}),
                             QueueRowKey::entity});
    });
    // Skipped when the transaction throws, so a failed save asks for no pass.
    if (m_requestSync)
        m_requestSync();
}
