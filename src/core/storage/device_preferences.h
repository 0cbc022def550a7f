#pragma once

#include "core/storage/hive_cache.h"

#include <QString>
#include <optional>

// This device's own preferences, kept in the box "app_cache" (CacheKeys): the owner's
// switches, and per store its tax, whether receipts show its phone, the payment method used
// last and whether it is listed for the assistant. App makes one and hands it to the screens
// that read or write them; a feature never reads the box itself. Every operation throws
// BoxError when start-up has not opened the box; writes are on disk when they return.
class DevicePreferences {
public:
    // One of the owner's switches (CacheKeys::ownerPosShowPriceOptions, …): the stored value
    // when it is a boolean, else `defaultValue`.
    bool ownerSwitch(const QString &key, bool defaultValue) const;
    void setOwnerSwitch(const QString &key, bool value);
    // Whether the counter offers the other prices of a product (off unless switched on).
    bool showPriceOptions() const;

    // The store's tax, or none (see HiveCache::getTaxConfig).
    std::optional<TaxConfig> taxConfig(const QString &storeId) const;
    void saveTaxConfig(const QString &storeId, const QString &label, double percent);
    void clearTaxConfig(const QString &storeId);

    // Whether the store's receipts show its phone; on unless the store turned it off.
    bool showReceiptPhone(const QString &storeId) const;
    void setShowReceiptPhone(const QString &storeId, bool value);

    // The id of the payment method the store used last; none when nothing (or no text) is kept.
    std::optional<QString> lastPaymentMethod(const QString &storeId) const;
    void setLastPaymentMethod(const QString &storeId, const QString &methodId);

    // Whether the store is listed for the assistant, as this device last knew it (off by default).
    bool agentListed(const QString &storeId) const;
    void setAgentListed(const QString &storeId, bool listed);
};
