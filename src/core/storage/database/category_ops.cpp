/*
 * Reads and writes a store's category templates, its products' category values and the queue of
 * photos waiting to be hosted. Saved values are stored as JSON text, and most writes set a sync
 * status that tells whether the row still has to be sent. A sender reads a row's stamp first,
 * sends, then marks the row with that same stamp, so an edit made in between is not lost. A photo
 * is queued by slot and taken in batches, and its hosted URL is written into the attributes of a
 * product or of a unit. Only those two URL writes open a transaction and queue an upload
 * themselves.
 */
#include "core/storage/database/category_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/sync_enqueue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Table names handed to execute() beside the SQL, to say which table the statement changes.
const QString kTemplates = QStringLiteral("category_templates");
const QString kAttributes = QStringLiteral("product_attributes");
const QString kPhotos = QStringLiteral("pending_photo_uploads");
const QString kUnits = QStringLiteral("product_units");

using OpsValue::orNull;

// The result is one line without padding. QJsonObject keeps its keys sorted, so equal objects give
// equal text whatever order their keys were inserted in.
QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Strict reader for stored JSON. An empty text, which is also what a NULL column turns into,
// counts as a parse error and throws. A JSON array passes, so callers still have to test
// isObject().
QJsonDocument decodeStored(const QString &text, const QString &what)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Both values go into one arg() call, so a "%2" inside an id contained in `what` is not taken
    // for the second placeholder.
    if (error.error != QJsonParseError::NoError)
        throw DatabaseError(QStringLiteral("%1 is not JSON: %2").arg(what, error.errorString()));
    return doc;
}

// The attributes with the slot of the photos field set to the URL, or none when the field
// is not an object of slots.
std::optional<QString> withPhoto(const QString &stored, const QString &fieldKey, const QString &slot,
                                 const QString &url, const QString &what)
{
    const QJsonDocument doc = decodeStored(stored, what);
    if (!doc.isObject())
        return std::nullopt;
    QJsonObject attributes = doc.object();
    // A missing key gives an undefined value, which is not an object either, so an absent field
    // and a plain text field both end in none.
    const QJsonValue field = attributes.value(fieldKey);
    if (!field.isObject())
        return std::nullopt;
    // toObject() returns a copy, so the changed slots have to be inserted back under the field key
    // or the URL would be lost. With field "pics" and slot "front",
    // {"pics":{"front":"/a.jpg","back":"/b.jpg"}} keeps "back" and gets the URL in "front"; a slot
    // not there yet is added.
    QJsonObject photos = field.toObject();
    photos.insert(slot, url);
    attributes.insert(fieldKey, photos);
    return compactJson(attributes);
}

// The queued payload names only the store and carries none of the changed values. A NULL store id
// becomes an empty text.
QVariantMap storePayload(const QVariant &storeId)
{
    return {{QStringLiteral("storeId"), storeId.toString()}};
}

} // namespace

// ---- templates -----------------------------------------------------------------------------------

QList<QVariantMap> CategoryOps::loadCategoryTemplates(const QString &storeId)
{
    // The rowid ends the ordering, so templates equal in sort order and update time still come in
    // a fixed order.
    const QList<QVariantMap> rows =
        database().select(QStringLiteral("SELECT id, template_json, sort_order, updated_at FROM category_templates "
                                         "WHERE store_id = ? ORDER BY sort_order ASC, updated_at DESC, rowid ASC"),
                          {storeId});
    QList<QVariantMap> out;
    out.reserve(rows.size());
    // Column names are mapped to the camel-case keys callers use. The template JSON is passed on
    // unparsed, so malformed text is not noticed here.
    for (const QVariantMap &row : rows)
        out.append({{QStringLiteral("id"), row.value(QStringLiteral("id"))},
                    {QStringLiteral("templateJson"), row.value(QStringLiteral("template_json"))},
                    {QStringLiteral("sortOrder"), row.value(QStringLiteral("sort_order"))},
                    {QStringLiteral("updatedAt"), row.value(QStringLiteral("updated_at"))}});
    return out;
}

std::optional<QVariantMap> CategoryOps::loadCategoryTemplate(const QString &templateId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT id, template_json, sort_order FROM category_templates WHERE id = ?"), {templateId});
    if (!row)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("id"), row->value(QStringLiteral("id"))},
                       {QStringLiteral("templateJson"), row->value(QStringLiteral("template_json"))},
                       {QStringLiteral("sortOrder"), row->value(QStringLiteral("sort_order"))}};
}

void CategoryOps::saveCategoryTemplate(const QString &id, const QString &nameEn, const std::optional<QString> &nameFr,
                                       int sortOrder, const QString &storeId, const QString &templateJson)
{
    // Read once, so that a new row has equal creation and update times.
    const qint64 now = m_db.nowMillis();
    // On a conflict only the listed columns change, so is_built_in also keeps its stored value. A
    // null French name overwrites a stored one with NULL.
    database().execute(QStringLiteral("INSERT INTO category_templates (id, store_id, name_en, name_fr, template_json, "
                                      "is_built_in, sort_order, sync_status, created_at, updated_at) "
                                      "VALUES (?, ?, ?, ?, ?, 0, ?, 'pending_create', ?, ?) "
                                      "ON CONFLICT(id) DO UPDATE SET name_en = excluded.name_en, "
                                      "name_fr = excluded.name_fr, template_json = excluded.template_json, "
                                      "sort_order = excluded.sort_order, sync_status = 'pending_update', "
                                      "updated_at = excluded.updated_at"),
                       {id, storeId, nameEn, orNull(nameFr), templateJson, sortOrder, now, now}, {kTemplates});
}

void CategoryOps::deleteCategoryTemplate(const QString &templateId)
{
    // An id that matches no row deletes nothing and is not reported to the caller.
    database().execute(QStringLiteral("DELETE FROM category_templates WHERE id = ?"), {templateId}, {kTemplates});
}

// The grouping is done in SQL, so a template without products has no entry at all and has to be
// read as 0. Rows with c1, c1, c2 and NULL give {c1: 2, c2: 1}.
QHash<QString, int> CategoryOps::countProductsByCategoryTemplate(const QString &storeId)
{
    const QList<QVariantMap> rows =
        database().select(QStringLiteral("SELECT category_id, COUNT(*) AS n FROM product_attributes "
                                         "WHERE store_id = ? AND category_id IS NOT NULL GROUP BY category_id"),
                          {storeId});
    QHash<QString, int> counts;
    for (const QVariantMap &row : rows)
        counts.insert(row.value(QStringLiteral("category_id")).toString(), row.value(QStringLiteral("n")).toInt());
    return counts;
}

QHash<QString, QString> CategoryOps::loadCategoryIdsForStore(const QString &storeId)
{
    const QList<QVariantMap> rows = database().select(
        QStringLiteral("SELECT product_id, category_id FROM product_attributes WHERE store_id = ? AND "
                       "category_id IS NOT NULL"),
        {storeId});
    // product_id is the conflict key of saveProductAttributes, so a product has one row and no
    // insert here overwrites another.
    QHash<QString, QString> ids;
    for (const QVariantMap &row : rows)
        ids.insert(row.value(QStringLiteral("product_id")).toString(),
                   row.value(QStringLiteral("category_id")).toString());
    return ids;
}

// ---- product attributes --------------------------------------------------------------------------

std::optional<QVariantMap> CategoryOps::productAttributesStamp(const QString &productId)
{
    return database().selectOne(
        QStringLiteral("SELECT category_id, attributes_json, updated_at FROM product_attributes WHERE product_id = ?"),
        {productId});
}

void CategoryOps::markProductAttributesSentIfUnchanged(const QString &productId, const QVariantMap &stamp)
{
    // The comparison sits in the UPDATE itself, so no edit can slip in between check and write. IS
    // is needed for the category because `= NULL` matches no row. The text is compared as well as
    // the time because replacePhotoPath changes attributes_json without moving updated_at; the
    // time in turn catches an edit that was changed back to the same text.
    database().execute(QStringLiteral("UPDATE product_attributes SET sync_status = 'synced' WHERE product_id = ? AND "
                                      "category_id IS ? AND attributes_json = ? AND updated_at = ?"),
                       {productId, stamp.value(QStringLiteral("category_id")),
                        stamp.value(QStringLiteral("attributes_json")), stamp.value(QStringLiteral("updated_at"))},
                       {QStringLiteral("product_attributes")});
}

std::optional<QVariantMap> CategoryOps::loadProductAttributes(const QString &productId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT category_id, attributes_json FROM product_attributes WHERE product_id = ?"),
        {productId});
    if (!row)
        return std::nullopt;
    // The id is cut to 60 characters to keep the error message short.
    const QJsonDocument doc = decodeStored(row->value(QStringLiteral("attributes_json")).toString(),
                                           QStringLiteral("attributes of product %1").arg(productId.left(60)));
    return QVariantMap{{QStringLiteral("categoryId"), row->value(QStringLiteral("category_id"))},
                       {QStringLiteral("attributes"), doc.isObject() ? doc.object().toVariantMap() : QVariantMap()}};
}

void CategoryOps::saveProductAttributes(const QVariantMap &attributes, const std::optional<QString> &categoryId,
                                        const QString &productId, const QString &storeId)
{
    // The map replaces the stored values as a whole and is not merged: saving {"size":"M"} over
    // {"size":"S","color":"red"} drops "color". A caller changing one value has to pass the others
    // too.
    database().execute(QStringLiteral("INSERT INTO product_attributes (product_id, store_id, category_id, "
                                      "attributes_json, sync_status, updated_at) VALUES (?, ?, ?, ?, "
                                      "'pending_create', ?) ON CONFLICT(product_id) DO UPDATE SET "
                                      "category_id = excluded.category_id, attributes_json = excluded.attributes_json, "
                                      "sync_status = 'pending_update', updated_at = excluded.updated_at"),
                       {productId, storeId, orNull(categoryId), compactJson(QJsonObject::fromVariantMap(attributes)),
                        m_db.nowMillis()},
                       {kAttributes});
}

// The lenient counterpart of loadProductAttributes: it parses by itself instead of through
// decodeStored, because unreadable text must give an empty map here and not an exception. Callers
// can't tell that case from a product without a row.
QVariantMap CategoryOps::productAttributeValues(const QString &productId)
{
    const auto row = database().selectOne(
        QStringLiteral("SELECT attributes_json FROM product_attributes WHERE product_id = ?"), {productId});
    if (!row)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(row->value(QStringLiteral("attributes_json")).toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object().toVariantMap();
}

// ---- photo queue ---------------------------------------------------------------------------------

void CategoryOps::queuePhotoUpload(const QString &fieldKey, const QString &localPath, const QString &productId,
                                   const QString &slot, const QString &storeId, const std::optional<QString> &unitId)
{
    // Product "p1", field "pics" and slot "front" give "p1_pics_front".
    const QString id = productId + QLatin1Char('_') + fieldKey + QLatin1Char('_') + slot;
    // The conflict is on product, field and slot. Leaving created_at out of the update is what
    // keeps a replaced photo at its place in the queue, since pendingPhotoUploads sorts by it.
    database().execute(QStringLiteral("INSERT INTO pending_photo_uploads (id, store_id, product_id, field_key, slot, "
                                      "local_path, created_at, unit_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                      "ON CONFLICT(product_id, field_key, slot) DO UPDATE SET "
                                      "local_path = excluded.local_path, attempts = 0, unit_id = excluded.unit_id"),
                       {id, storeId, productId, fieldKey, slot, localPath, m_db.nowMillis(), orNull(unitId)},
                       {kPhotos});
}

QList<QVariantMap> CategoryOps::pendingPhotoUploads()
{
    // attempts is returned but not filtered on, so a photo that keeps failing stays among the
    // oldest until clearPhotoUpload removes its row. The rowid orders photos queued in the same
    // millisecond.
    return database().select(QStringLiteral("SELECT id, store_id, product_id, field_key, slot, local_path, attempts, "
                                            "unit_id FROM pending_photo_uploads ORDER BY created_at ASC, rowid ASC "
                                            "LIMIT ?"),
                             {kPhotoBatch});
}

void CategoryOps::markPhotoUploadAttempt(const QString &id)
{
    // The count is raised in SQL, with no value read beforehand that could be outdated. The photo
    // keeps its place in the queue.
    database().execute(QStringLiteral("UPDATE pending_photo_uploads SET attempts = attempts + 1 WHERE id = ?"), {id},
                       {kPhotos});
}

void CategoryOps::clearPhotoUpload(const QString &id)
{
    database().execute(QStringLiteral("DELETE FROM pending_photo_uploads WHERE id = ?"), {id}, {kPhotos});
}

bool CategoryOps::replacePhotoPath(const QString &fieldKey, const QString &productId, const QString &slot,
                                   const QString &hostedUrl)
{
    AppDatabase &db = database();
    // Reading, changing and writing the JSON share one transaction, so another write can't come
    // between and be overwritten by the older text. The status change and its queue row also
    // belong together: one without the other would leave a change that is marked but not queued,
    // or the reverse.
    return db.transaction([&] {
        const auto row = db.selectOne(
            QStringLiteral("SELECT store_id, attributes_json FROM product_attributes WHERE product_id = ?"),
            {productId});
        if (!row)
            return false;
        const auto next = withPhoto(row->value(QStringLiteral("attributes_json")).toString(), fieldKey, slot, hostedUrl,
                                    QStringLiteral("attributes of product %1").arg(productId.left(60)));
        if (!next)
            return false;
        // Reached only once the new text is complete, so both early returns leave the row as it
        // was. updated_at stays as it is.
        db.execute(QStringLiteral("UPDATE product_attributes SET attributes_json = ?, sync_status = 'pending_update' "
                                  "WHERE product_id = ?"),
                   {*next, productId}, {kAttributes});
        // The store id comes from the row just read, as the caller passes none.
        enqueueChange(db, {QStringLiteral("product_attributes"), QStringLiteral("update"), productId,
                           queuePayload(storePayload(row->value(QStringLiteral("store_id")))), QueueRowKey::entity});
        return true;
    });
}

bool CategoryOps::replaceUnitPhotoPath(const QString &fieldKey, const QString &slot, const QString &unitId,
                                       const QString &hostedUrl)
{
    AppDatabase &db = database();
    return db.transaction([&] {
        const auto row =
            db.selectOne(QStringLiteral("SELECT store_id, attributes_json FROM product_units WHERE id = ?"), {unitId});
        if (!row)
            return false;
        // Throws on text that is not JSON, before anything has been written.
        const auto next = withPhoto(row->value(QStringLiteral("attributes_json")).toString(), fieldKey, slot, hostedUrl,
                                    QStringLiteral("attributes of unit %1").arg(unitId.left(60)));
        if (!next)
            return false;
        // A unit still waiting to be created must stay so, or it would be treated as an update of
        // something not yet sent: "pending_create" stays, "synced" becomes "pending_update".
        // Unlike in replacePhotoPath, the update time moves too.
        db.execute(QStringLiteral("UPDATE product_units SET attributes_json = ?, sync_status = CASE WHEN "
                                  "sync_status = 'pending_create' THEN 'pending_create' ELSE 'pending_update' END, "
                                  "updated_at = ? WHERE id = ?"),
                   {*next, m_db.nowMillis(), unitId}, {kUnits});
        // The queue entity is the singular "product_unit" while the table is product_units; for
        // attributes both names are the same.
        enqueueChange(db, {QStringLiteral("product_unit"), QStringLiteral("update"), unitId,
                           queuePayload(storePayload(row->value(QStringLiteral("store_id")))), QueueRowKey::entity});
        return true;
    });
}
