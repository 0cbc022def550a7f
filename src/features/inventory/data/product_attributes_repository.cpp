/*
 * Stores the category and the free-form attributes of a product, one row per product in
 * product_attributes, with the attributes as a JSON object. save() writes the row and its
 * sync_queue entry in one transaction and then asks for a sync pass; forProduct() reads the row
 * back.
 */
#include "features/inventory/data/product_attributes_repository.h"

#include "core/storage/database/app_database.h"
#include "features/inventory/data/category_template_repository.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
using namespace Qt::StringLiterals;
}

ProductAttributesRepository::ProductAttributesRepository(AppDatabase &db, std::function<void()> requestSync)
    : m_db(db), m_requestSync(std::move(requestSync))
{
}

// An empty result means that the product has no row. Text that is not JSON, an empty one included,
// throws DatabaseError, so damage is not mistaken for a product without attributes.
std::optional<ProductAttributes> ProductAttributesRepository::forProduct(const QString &productId)
{
    const auto row = m_db.selectOne(
        u"SELECT category_id, attributes_json FROM product_attributes WHERE product_id = ?"_s, {productId});
    if (!row)
        return std::nullopt;
    ProductAttributes out;
    const QVariant category = row->value(u"category_id"_s);
    if (category.isValid() && !category.isNull())
        out.categoryId = category.toString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(row->value(u"attributes_json"_s).toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DatabaseError(
            u"product_attributes of %1: attributes are not JSON (%2)"_s.arg(productId, error.errorString()));
    // Valid JSON of another kind, such as an array, leaves the attributes empty without an error.
    if (doc.isObject())
        out.attributes = doc.object().toVariantMap();
    return out;
}

void ProductAttributesRepository::save(const std::optional<QString> &categoryId, const QString &productId,
                                       const QString &storeId, const QVariantMap &attributes)
{
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(attributes)).toJson(QJsonDocument::Compact));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The row and its queue entry go together.
    m_db.transaction([&] {
        // The product id decides between insert and update. On a known product store_id keeps its
        // stored value, and a missing category overwrites an earlier one with NULL.
        m_db.execute(u"INSERT INTO product_attributes (product_id, store_id, category_id, attributes_json, "
                     "sync_status, updated_at) VALUES (?, ?, ?, ?, 'pending_create', ?) "
                     "ON CONFLICT(product_id) DO UPDATE SET category_id = excluded.category_id, "
                     "attributes_json = excluded.attributes_json, sync_status = 'pending_update', "
                     "updated_at = excluded.updated_at"_s,
                     {productId, storeId, categoryId ? QVariant(*categoryId) : QVariant(), json, now},
                     {u"product_attributes"_s});
        CategorySyncQueue::enqueueEntity(m_db, u"product_attributes"_s, productId, u"update"_s,
                                         {{u"storeId"_s, storeId}});
    });
    // Runs after the transaction, so the pass can find the new entry. The callback may be empty,
    // and calling an empty std::function would throw.
    if (m_requestSync)
        m_requestSync();
}
