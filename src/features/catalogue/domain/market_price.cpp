#include "features/catalogue/domain/market_price.h"

#include <cmath>

namespace {

// The whole number under the key: 0 when absent or null, none for anything else than a whole
// number that a qint64 holds exactly.
std::optional<qint64> wholeOf(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > kExact)
        return std::nullopt;
    return qint64(d);
}

} // namespace

std::optional<MarketPriceModel> MarketPriceModel::fromJson(const QJsonObject &json)
{
    const auto average = wholeOf(json, "average");
    const auto min = wholeOf(json, "min");
    const auto max = wholeOf(json, "max");
    const auto suggested = wholeOf(json, "suggested");
    const auto sampleSize = wholeOf(json, "sampleSize");
    if (!average || !min || !max || !suggested || !sampleSize)
        return std::nullopt;
    return MarketPriceModel{*average, *min, *max, *suggested, *sampleSize};
}
