#pragma once

#include "core/models/store_model.h"

#include <QList>
#include <QString>
#include <optional>

// The cached list of the user's stores and the last active store, in the box
// "app_cache" (opened at start-up; every operation throws BoxError when it is not open).
// Used for the start-up and offline store list. Cleared at sign-out; the preferences and
// per-store settings of HiveCache stay.
class HiveStoreCache {
public:
    // Stores the list as their JSON maps under "cached_stores".
    static void saveStores(const QList<StoreModel> &stores);
    // The cached stores; empty when nothing is cached. Throws JsonTypeError when the stored
    // value is not a list of maps or a map is not a valid store.
    static QList<StoreModel> getStores();

    static void saveLastActiveStoreId(const QString &storeId);
    // The stored id, or none; throws JsonTypeError when the stored value is not a text.
    static std::optional<QString> getLastActiveStoreId();

    // Deletes "cached_stores", then "last_active_store_id".
    static void clear();
};
