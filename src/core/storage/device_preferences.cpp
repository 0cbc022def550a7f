/*
 * Forwards device settings to HiveCache and keeps no copy of its own. Store settings are looked up
 * by store id, so one store's choice does not answer for another.
 */
#include "core/storage/device_preferences.h"

bool DevicePreferences::ownerSwitch(const QString &key, bool defaultValue) const
{
    return HiveCache::getBool(key, defaultValue);
}

void DevicePreferences::setOwnerSwitch(const QString &key, bool value)
{
    HiveCache::saveBool(key, value);
}

// Counts as off until the switch has been saved, because the default passed is false.
bool DevicePreferences::showPriceOptions() const
{
    return ownerSwitch(CacheKeys::ownerPosShowPriceOptions, false);
}

// An empty optional means no tax setting, which callers must tell apart from a rate of 0.
std::optional<TaxConfig> DevicePreferences::taxConfig(const QString &storeId) const
{
    return HiveCache::getTaxConfig(storeId);
}

// No range check happens here; `percent` is handed on as given.
void DevicePreferences::saveTaxConfig(const QString &storeId, const QString &label, double percent)
{
    HiveCache::saveTaxConfig(storeId, label, percent);
}

void DevicePreferences::clearTaxConfig(const QString &storeId)
{
    HiveCache::clearTaxConfig(storeId);
}

bool DevicePreferences::showReceiptPhone(const QString &storeId) const
{
    return HiveCache::getShowReceiptPhone(storeId);
}

void DevicePreferences::setShowReceiptPhone(const QString &storeId, bool value)
{
    HiveCache::setShowReceiptPhone(storeId, value);
}

std::optional<QString> DevicePreferences::lastPaymentMethod(const QString &storeId) const
{
    return HiveCache::getString(CacheKeys::lastPaymentMethod(storeId));
}

void DevicePreferences::setLastPaymentMethod(const QString &storeId, const QString &methodId)
{
    HiveCache::saveBool(CacheKeys::lastPaymentMethod(storeId), methodId);
}

bool DevicePreferences::agentListed(const QString &storeId) const
{
    return HiveCache::getBool(CacheKeys::agentListed(storeId), false);
}

void DevicePreferences::setAgentListed(const QString &storeId, bool listed)
{
    // Must build the same key as agentListed(), or the saved value would not be found and that
    // method would answer false.
    HiveCache::saveBool(CacheKeys::agentListed(storeId), listed);
}
