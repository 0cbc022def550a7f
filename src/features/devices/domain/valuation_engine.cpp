/*
 * Prices a device by multiplying a base price by one factor per finding, and derives a trade-in
 * offer and stale-stock advice with the same rounding. priceUnit walks the condition fields, then
 * battery, water damage and accessories, recording each factor as it multiplies it in.
 * valueTradeIn runs priceUnit first and takes the shop margin off its rounded result. The product
 * is kept as a double and rounded once at the end, so the listed factors explain the figure only
 * up to that rounding.
 */
#include "features/devices/domain/valuation_engine.h"

#include "core/utils/variant_kinds.h"
#include "features/categories/domain/category_template.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// How strongly each part's finding counts: below 1 softens the severity's loss, above 1 deepens
// it. A key missing here is ignored by priceUnit and dropped by fieldsOf, so a new condition field
// needs an entry to affect the price.
constexpr std::array<std::pair<const char *, double>, 9> kWeights{{
    {"cond_screen", 1.0},
    {"cond_back", 0.45},
    {"cond_frame", 0.4},
    {"cond_camera", 0.55},
    {"cond_buttons", 0.35},
    {"cond_port", 0.6},
    {"biometrics", 0.7},
    {"network_lock", 0.8},
    {"activation_lock", 1.2},
}};

// Products of decimal multipliers carry binary noise (0.985 may come out as
// 0.98499999...); snapping to a millionth first keeps exact halves exact before rounding
// them away from zero.
double snapped(double value)
{
    // Large values skip the snapping, because scaling them by a million would bring them near
    // 2^53, beyond which a double no longer holds every integer.
    if (std::abs(value) >= 1e9)
        return value;
    return std::round(value * 1e6) / 1e6;
}

qint64 roundHalfAway(double value)
{
    return std::llround(snapped(value));
}

// The text an option value is matched against; none for values that are not scalars.
std::optional<QString> matchText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Booleans are spelled out so that they can match options whose values are the texts "true"
    // and "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (variantIsNumber(value))
        return value.toString();
    return std::nullopt;
}

} // namespace

int ValuationFactor::percentDelta() const
{
    // A multiplier of 0.985 gives -1.5, which rounds to -2.
    return int(roundHalfAway((multiplier - 1.0) * 100.0));
}

std::optional<double> ValuationEngine::conditionWeight(const QString &key)
{
    for (const auto &[name, weight] : kWeights) {
        if (key == QLatin1String(name))
            return weight;
    }
    return std::nullopt;
}

double ValuationEngine::severityMultiplier(int severity)
{
    switch (severity) {
    case 0:
        return 1.0;
    case 1:
        return 0.94;
    case 2:
        return 0.82;
    case 3:
        return 0.62;
    default:
        return 1.0;
    }
}

Valuation ValuationEngine::priceUnit(const QVariantMap &attributes, qint64 basePrice,
                                     const QList<ValuationField> &fields) const
{
    Valuation valuation;
    valuation.base = basePrice;
    double product = 1.0;

    // Field order sets the order of the factors. A field adds nothing when its key has no weight,
    // its value is absent or not a scalar, no option matches exactly, or the severity is 0.
    for (const ValuationField &field : fields) {
        const auto weight = conditionWeight(field.key);
        if (!weight)
            continue;
        const QVariant value = attributes.value(field.key);
        if (!variantIsPresent(value))
            continue;
        const auto text = matchText(value);
        if (!text)
            continue;
        const auto option = std::find_if(field.options.cbegin(), field.options.cend(),
                                         [&](const ValuationOption &o) { return o.value == *text; });
        if (option == field.options.cend() || option->severity == 0)
            continue;
        const double m = severityMultiplier(option->severity);
        // The weight scales the loss, not the multiplier. Severity 2 loses 0.18: on cond_back that
        // is 1 - 0.18 x 0.45 = 0.919, on cond_screen the full 0.82, and on activation_lock 1 -
        // 0.18 x 1.2 = 0.784.
        const double f = 1.0 - (1.0 - m) * *weight;
        valuation.factors.append(
            {field.labelEn + QStringLiteral(": ") + option->labelEn,
             field.labelFr.value_or(field.labelEn) + QStringLiteral(": ") + option->labelFr.value_or(option->labelEn),
             f});
        product *= f;
    }

    const auto battery = asNumber(attributes.value(QStringLiteral("battery_health")));
    // A missing or unreadable battery figure costs nothing, nor does 90 or more.
    if (battery && *battery < 90.0) {
        // The factor falls in a straight line from 1.0 at 90 to 0.88 at 50 and stays there below:
        // 70 gives 0.5 x 0.12 + 0.88 = 0.94.
        const double f = std::clamp((*battery - 50.0) / 40.0 * 0.12 + 0.88, 0.88, 1.0);
        const QString n = QString::number(roundHalfAway(*battery));
        valuation.factors.append({QStringLiteral("Battery health ") + n + QLatin1Char('%'),
                                  QStringLiteral("Santé batterie ") + n + QLatin1Char('%'), f});
        product *= f;
    }

    const QVariant water = attributes.value(QStringLiteral("water_damage"));
    // Only a true boolean or the exact text "true" counts; the number 1 does not.
    if ((water.typeId() == QMetaType::Bool && water.toBool()) ||
        (water.typeId() == QMetaType::QString && water.toString() == QLatin1String("true"))) {
        valuation.factors.append({QStringLiteral("Water damage indicator tripped"),
                                  QStringLiteral("Témoin de dégât des eaux déclenché"), kWaterDamage});
        product *= kWaterDamage;
    }

    const QString accessoriesKey = QStringLiteral("accessories");
    const QVariant accessories = attributes.value(accessoriesKey);
    // The key has to be there: accessories that were never recorded cost nothing, while a recorded
    // but empty value or list means there are none.
    const bool noAccessories =
        attributes.contains(accessoriesKey) &&
        (!variantIsPresent(accessories) || (isListValue(accessories) && accessories.toList().isEmpty()));
    if (noAccessories) {
        valuation.factors.append(
            {QStringLiteral("No box or accessories"), QStringLiteral("Sans boîte ni accessoires"), kNoAccessories});
        product *= kNoAccessories;
    }

    // With a base of 200,000 and factors 0.82 and 0.97 the product is 0.7954, giving 159,080,
    // which is quoted as 160,000.
    valuation.amount = roundToVendorFigure(roundHalfAway(double(basePrice) * product));
    // No comparable sales are consulted, so confidence comes from the factors alone and cannot
    // pass 0.25.
    valuation.confidence = confidence(0, int(valuation.factors.size()));
    valuation.comparables = 0;
    return valuation;
}

Valuation ValuationEngine::valueTradeIn(const QVariantMap &attributes, qint64 basePrice,
                                        const QList<ValuationField> &fields) const
{
    // The margin applies to the already rounded price, so the offer is rounded twice: 47,000
    // without findings gives 35,250, then 35,000. Confidence stays that of priceUnit; the margin
    // factor does not raise it.
    const Valuation priced = priceUnit(attributes, basePrice, fields);
    Valuation offer = priced;
    // The base becomes the resale price, although the factors before the margin were applied to
    // the original base price.
    offer.base = priced.amount;
    offer.amount = roundToVendorFigure(roundHalfAway(double(priced.amount) * kShopMargin));
    // This percentage is written out separately from kShopMargin; the two have to be changed
    // together.
    const QString percent = QString::number(25);
    offer.factors.append({QStringLiteral("Shop margin ") + percent + QLatin1Char('%'),
                          QStringLiteral("Marge boutique ") + percent + QLatin1Char('%'), kShopMargin});
    return offer;
}

std::optional<StaleStockAdvice> ValuationEngine::checkStale(int thresholdDays, const ProductUnit &unit,
                                                            const QDateTime &now) const
{
    // Also protects the division by thresholdDays further down.
    if (thresholdDays <= 0)
        return std::nullopt;
    if (unit.status != UnitStatus::inStock || !unit.createdAt || !unit.createdAt->isValid())
        return std::nullopt;
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    // Only full days count. A creation time in the future gives zero or less, which is below any
    // threshold accepted above.
    const qint64 days = (now.toMSecsSinceEpoch() - unit.createdAt->toMSecsSinceEpoch()) / msPerDay;
    if (days < thresholdDays)
        return std::nullopt;
    // Each full threshold period takes off 5 %, up to 30 % from the sixth on: with a threshold of
    // 30, 75 days make 2 steps and a 10 % cut.
    const qint64 steps = days / thresholdDays;
    const double discount = std::clamp(double(steps) * 0.05, 0.05, 0.30);
    const qint64 price = unit.sellingPrice;
    qint64 suggested = roundToVendorFigure(roundHalfAway(double(price) * (1.0 - discount)));
    // Checked after rounding, since rounding down could also slip under cost; the cost itself is
    // used unrounded.
    if (suggested < unit.costPrice)
        suggested = unit.costPrice;
    return StaleStockAdvice{days, price, suggested};
}

qint64 ValuationEngine::roundToVendorFigure(qint64 amount)
{
    if (amount < 1)
        return 0;
    qint64 step;
    // The step is chosen from the amount before rounding, so 9,800 still uses 500 and becomes
    // 10,000. Amounts from 1 to 249 round to 0.
    if (amount < 10'000)
        step = 500;
    else if (amount <= 99'999)
        step = 1'000;
    else
        step = 5'000;
    // amount is positive here, so rounding half up is rounding half away from zero.
    return (amount + step / 2) / step * step;
}

double ValuationEngine::confidence(int comparables, int factorCount)
{
    // Six comparables reach the 0.75 cap and three factors the 0.25 cap.
    const double fromComparables = std::clamp(comparables / 8.0, 0.0, 0.75);
    const double fromFactors = std::clamp(factorCount / 10.0, 0.0, 0.25);
    return std::clamp(fromComparables + fromFactors, 0.0, 1.0);
}

std::optional<double> ValuationEngine::asNumber(const QVariant &value)
{
    if (!variantIsPresent(value))
        return std::nullopt;
    if (variantIsNumber(value))
        return value.toDouble();
    // Text is parsed with a decimal point whatever the locale, so "87.5" is read and "87,5" gives
    // none.
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}
