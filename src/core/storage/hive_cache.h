#pragma once

#include <QDate>
#include <QJsonValue>
#include <QString>
#include <optional>

class Box;

// Keys of the key-value boxes, with their defaults when missing. One table for every key
// of the application; features that read or write their own keys take the name from here.
namespace CacheKeys {
// --- box "app_cache" ---
inline const QString appCacheBox = QStringLiteral("app_cache");
// List of store maps (StoreModel JSON); default: empty list. HiveStoreCache.
inline const QString cachedStores = QStringLiteral("cached_stores");
// Text, a store id; default: none. HiveStoreCache.
inline const QString lastActiveStoreId = QStringLiteral("last_active_store_id");
// Map {"percent": real, "label": text}; default: no tax. HiveCache tax config.
inline QString storeTax(const QString &storeId)
{
    return QStringLiteral("store_tax_") + storeId;
}
// Boolean; default true. HiveCache receipt phone.
inline QString storeReceiptPhone(const QString &storeId)
{
    return QStringLiteral("store_receipt_phone_") + storeId;
}
// Text, a payment-method id; default: none (the payment-method sheet).
inline QString lastPaymentMethod(const QString &storeId)
{
    return QStringLiteral("last_payment_method_") + storeId;
}
// Boolean, whether the store is listed for the assistant; default false.
inline QString agentListed(const QString &storeId)
{
    return QStringLiteral("agent_listed_") + storeId;
}
// Booleans of the owner's settings.
inline const QString ownerPosShowPriceOptions = QStringLiteral("owner_pos_show_price_options");     // default false
inline const QString ownerAutoTrackStockExpense = QStringLiteral("owner_auto_track_stock_expense"); // default false
inline const QString ownerNotifLowStockAlerts = QStringLiteral("owner_notif_low_stock_alerts");     // default true
inline const QString ownerNotifSalesAlerts = QStringLiteral("owner_notif_sales_alerts");            // default true
inline const QString ownerNotifCreditAlerts = QStringLiteral("owner_notif_credit_alerts");          // default true
inline const QString ownerNotifIouAlerts = QStringLiteral("owner_notif_iou_alerts");                // default true
inline const QString ownerNotifExpiryAlerts = QStringLiteral("owner_notif_expiry_alerts");          // default true
// Text, the build number for which the upload queue was last released; default: none.
inline const QString syncQueueReleasedForBuild = QStringLiteral("sync_queue_released_for_build");

// --- box "settings" (opened on first use by each reader) ---
inline const QString settingsBox = QStringLiteral("settings");
// Text "en" or "fr"; chosen at the first start from the desktop language (LocaleCubit).
inline const QString locale = QStringLiteral("locale");
// Text "light", "dark" or "system"; default "system" (ThemeCubit).
inline const QString themeMode = QStringLiteral("theme_mode");
// "last_active_store_id" is also written in this box, beside the "app_cache" key.

// --- box "receipts" (opened on first use by the receipt-number generator) ---
inline const QString receiptsBox = QStringLiteral("receipts");
// Integer, the last receipt number issued for the store on that local day; default 0.
inline QString receiptSequence(const QString &storeId, const QDate &localDay)
{
    return QStringLiteral("receipt_seq_") + storeId + QLatin1Char('_') + localDay.toString(QStringLiteral("yyyyMMdd"));
}
} // namespace CacheKeys

// A store's sales tax: a rate above 0 and its label.
struct TaxConfig {
    QString label;
    double percent = 0;
    bool operator==(const TaxConfig &) const = default;
};

// Preferences and per-store settings in the box "app_cache". The box is opened by the
// start-up code; every operation here throws BoxError when it is not open. Writes are on
// disk when they return.
class HiveCache {
public:
    // The stored value when it is a boolean, else `defaultValue`.
    static bool getBool(const QString &key, bool defaultValue = false);
    // Stores the value under the key (booleans; the payment-method sheet stores a text).
    static void saveBool(const QString &key, const QJsonValue &value);
    // The stored value when it is a text, else none.
    static std::optional<QString> getString(const QString &key);

    // The store's tax, or none: no tax when the setting is not a map, its percent is not
    // a number above 0; a blank or missing label reads as "VAT".
    static std::optional<TaxConfig> getTaxConfig(const QString &storeId);
    // Writes {"percent": percent, "label": label} as given.
    static void saveTaxConfig(const QString &storeId, const QString &label, double percent);
    static void clearTaxConfig(const QString &storeId);

    // Whether receipts show the store's phone; on unless the store turned it off.
    static bool getShowReceiptPhone(const QString &storeId);
    static void setShowReceiptPhone(const QString &storeId, bool value);

    // The open "app_cache" box; throws BoxError when start-up has not opened it.
    static Box &appCache();
};
