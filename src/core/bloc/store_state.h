#pragma once

#include "core/bloc/variant_state.h"
#include "core/error/failure.h"
#include "core/models/store_model.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

// States of StoreBloc.

// No list yet.
struct StoreInitial {
    bool operator==(const StoreInitial &) const = default;
};
// The list and the current store (none only when the list is empty).
struct StoreLoaded {
    QList<StoreModel> stores;
    std::optional<StoreModel> currentStore;
    bool operator==(const StoreLoaded &) const = default;
};
// A switch is being saved; the previous store is still current.
struct StoreSwitching {
    QList<StoreModel> stores;
    StoreModel previousStore;
    QString targetStoreId;
    bool operator==(const StoreSwitching &) const = default;
};
// Fetching the list failed before any list was loaded (a screen words the failure).
struct StoreError {
    Failure failure;
    bool operator==(const StoreError &) const = default;
};

struct StoreState : VariantState<StoreInitial, StoreLoaded, StoreSwitching, StoreError> {
    using VariantState::VariantState;
    bool operator==(const StoreState &) const = default;

    // The list of StoreLoaded or StoreSwitching; empty otherwise.
    QList<StoreModel> stores() const
    {
        if (const auto *l = as<StoreLoaded>())
            return l->stores;
        if (const auto *s = as<StoreSwitching>())
            return s->stores;
        return {};
    }
    // StoreLoaded's current store, StoreSwitching's previous store, none otherwise.
    std::optional<StoreModel> currentStore() const
    {
        if (const auto *l = as<StoreLoaded>())
            return l->currentStore;
        if (const auto *s = as<StoreSwitching>())
            return s->previousStore;
        return std::nullopt;
    }
};

// Events of StoreBloc.
struct LoadStores {
    QList<StoreModel> stores;
    // StoreBloc::settingsEdits() when the list was asked of the server; a store's settings
    // edited here since then keep their local values (the list was made before the edit
    // reached the server). None: nothing is kept.
    std::optional<quint64> askedAtEdit;
    bool operator==(const LoadStores &) const = default;
};
struct FetchStores {
    bool operator==(const FetchStores &) const = default;
};
struct SwitchStore {
    QString storeId;
    bool operator==(const SwitchStore &) const = default;
};
struct AddStore {
    StoreModel store;
    bool operator==(const AddStore &) const = default;
};
struct UpdateStoreBusinessType {
    QString storeId;
    QString businessType;
    bool operator==(const UpdateStoreBusinessType &) const = default;
};
struct UpdateStoreCurrency {
    QString storeId;
    QString currency;
    bool operator==(const UpdateStoreCurrency &) const = default;
};
// The store's new address; none or an empty text clears it.
struct UpdateStoreAddress {
    QString storeId;
    std::optional<QString> address;
    bool operator==(const UpdateStoreAddress &) const = default;
};
struct LoadStoresFromCache {
    bool operator==(const LoadStoresFromCache &) const = default;
};

using StoreEvent = std::variant<LoadStores, FetchStores, SwitchStore, AddStore, UpdateStoreBusinessType,
                                UpdateStoreCurrency, UpdateStoreAddress, LoadStoresFromCache>;
