/*
 * Reads and writes typed settings over one key-value box. Each call goes through appCache(), which
 * looks the box up anew and throws when it is not open, so no pointer to it is held between calls.
 * Getters check the JSON type of the stored value and fall back to a default or to none, while
 * setters store what they are given unchecked.
 */
#include "core/storage/hive_cache.h"

#include "core/storage/box_store.h"

#include <QJsonObject>

Box &HiveCache::appCache()
{
    Box *box = BoxStore::box(CacheKeys::appCacheBox);
    if (!box)
        throw BoxError("the box \"app_cache\" is not open: it is opened at start-up, before any cache is read");
    return *box;
}

bool HiveCache::getBool(const QString &key, bool defaultValue)
{
    const QJsonValue v = appCache().get(key);
    // Only a JSON boolean counts: a stored 1 or "true" gives the default.
    return v.isBool() ? v.toBool() : defaultValue;
}

void HiveCache::saveBool(const QString &key, const QJsonValue &value)
{
    appCache().put(key, value);
}

std::optional<QString> HiveCache::getString(const QString &key)
{
    const QJsonValue v = appCache().get(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<TaxConfig> HiveCache::getTaxConfig(const QString &storeId)
{
    const QJsonValue v = appCache().get(CacheKeys::storeTax(storeId));
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject map = v.toObject();
    // A percent that is missing or not a number counts as no rate.
    const QJsonValue percentValue = map.value(QStringLiteral("percent"));
    const double percent = percentValue.isDouble() ? percentValue.toDouble() : 0.0;
    // The negated comparison also refuses a NaN, along with zero and negative rates.
    if (!(percent > 0))
        return std::nullopt;
    const QJsonValue labelValue = map.value(QStringLiteral("label"));
    // Trimming comes before the emptiness test, so {"percent": 7.5, "label": "  "} gives the label
    // "VAT" with 7.5.
    QString label = labelValue.isString() ? labelValue.toString().trimmed() : QString();
    if (label.isEmpty())
        label = QStringLiteral("VAT");
    return TaxConfig{label, percent};
}

void HiveCache::saveTaxConfig(const QString &storeId, const QString &label, double percent)
{
    // A percent of 0 or below is stored too, but getTaxConfig then reads it as no tax.
    appCache().put(CacheKeys::storeTax(storeId),
                   QJsonObject{{QStringLiteral("percent"), percent}, {QStringLiteral("label"), label}});
}

void HiveCache::clearTaxConfig(const QString &storeId)
{
    appCache().remove(CacheKeys::storeTax(storeId));
}

bool HiveCache::getShowReceiptPhone(const QString &storeId)
{
    return getBool(CacheKeys::storeReceiptPhone(storeId), true);
}

void HiveCache::setShowReceiptPhone(const QString &storeId, bool value)
{
    appCache().put(CacheKeys::storeReceiptPhone(storeId), value);
}
