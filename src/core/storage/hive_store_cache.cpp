/*
 * Keeps the store list and the last active store id under two keys of the box that
 * HiveCache::appCache() hands out, turning stores into JSON maps on saving and back on reading.
 * Unlike the getters of HiveCache, the reads here throw on a value of the wrong type; only a
 * missing or null value counts as nothing cached.
 */
#include "core/storage/hive_store_cache.h"

#include "core/models/json_fields.h"
#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"

#include <QJsonArray>

void HiveStoreCache::saveStores(const QList<StoreModel> &stores)
{
    QJsonArray list;
    for (const StoreModel &store : stores)
        list.append(store.toJson());
    HiveCache::appCache().put(CacheKeys::cachedStores, list);
}

QList<StoreModel> HiveStoreCache::getStores()
{
    const QJsonValue v = HiveCache::appCache().get(CacheKeys::cachedStores);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw JsonTypeError("\"cached_stores\" must be a list of store maps");
    QList<StoreModel> stores;
    const QJsonArray list = v.toArray();
    stores.reserve(list.size());
    // One item that is not a map makes the whole read throw, so a caller never gets a partial
    // list.
    for (const QJsonValue &item : list) {
        if (!item.isObject())
            throw JsonTypeError("\"cached_stores\" must be a list of store maps");
        stores.append(StoreModel::fromJson(item.toObject()));
    }
    return stores;
}

void HiveStoreCache::saveLastActiveStoreId(const QString &storeId)
{
    HiveCache::appCache().put(CacheKeys::lastActiveStoreId, storeId);
}

std::optional<QString> HiveStoreCache::getLastActiveStoreId()
{
    const QJsonValue v = HiveCache::appCache().get(CacheKeys::lastActiveStoreId);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw JsonTypeError("\"last_active_store_id\" must be a text");
    return v.toString();
}

void HiveStoreCache::clear()
{
    // Fetched before either removal, so a box that is not open throws with both keys untouched.
    Box &box = HiveCache::appCache();
    box.remove(CacheKeys::cachedStores);
    box.remove(CacheKeys::lastActiveStoreId);
}
