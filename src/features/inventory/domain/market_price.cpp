/*
 * Builds the price model from a JSON object; a key that is missing or holds no number gives 0.
 */
#include "features/inventory/domain/market_price.h"

namespace {

qint64 wholeOf(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    // The cast drops the fraction, so 1299.9 becomes 1299.
    return v.isDouble() ? qint64(v.toDouble()) : 0;
}

} // namespace

MarketPriceModel MarketPriceModel::fromJson(const QJsonObject &json)
{
    return MarketPriceModel{wholeOf(json, "average"), wholeOf(json, "min"), wholeOf(json, "max"),
                            wholeOf(json, "suggested"), wholeOf(json, "sampleSize")};
}
