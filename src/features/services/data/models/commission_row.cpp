/*
 * Turns one JSON line of the commissions report into a CommissionRow and formats its rate. Missing
 * values fall back to defaults, while a value of the wrong type throws instead of being read as
 * zero. Amounts pass through number() and then truncated(); the rate skips the truncation and
 * keeps its fraction.
 */
#include "features/services/data/models/commission_row.h"

#include "core/models/json_fields.h"

#include <cmath>

namespace {

// A number (none for absent or null); another type throws.
std::optional<double> number(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Numeric text such as "12" is refused too, not converted.
    if (!v.isDouble())
        throw JsonTypeError(QStringLiteral("CommissionRow: \"%1\" is not a number").arg(key).toStdString());
    return v.toDouble();
}

qint64 truncated(const std::optional<double> &value)
{
    if (!value || !std::isfinite(*value))
        return 0;
    const double t = std::trunc(*value);
    // Checked before the cast, because converting a double that does not fit in qint64 is
    // undefined. Within this limit doubles still hold whole numbers exactly.
    if (std::fabs(t) > 9.0e15)
        throw JsonTypeError("CommissionRow: an amount is out of range");
    return static_cast<qint64>(t);
}

} // namespace

CommissionRow CommissionRow::fromJson(const QJsonObject &json)
{
    const JsonFields fields(json, "CommissionRow");
    fields.optionalText(QStringLiteral("workerId")); // read for its type only
    CommissionRow row;
    if (const std::optional<QString> name = fields.optionalText(QStringLiteral("name")))
        row.name = *name;
    const std::optional<double> rate = number(json, QStringLiteral("commissionRate"));
    row.commissionRate = rate && std::isfinite(*rate) ? *rate : 0;
    row.serviceCount = truncated(number(json, QStringLiteral("serviceCount")));
    row.revenue = truncated(number(json, QStringLiteral("revenue")));
    row.commission = truncated(number(json, QStringLiteral("commission")));
    return row;
}

QString CommissionRow::rateText(double rate)
{
    // 10.0 gives "10" and 12.5 gives "12.5". Wholeness is tested before rounding, so 9.96 gives
    // "10.0".
    if (rate == std::trunc(rate))
        return QString::number(static_cast<qint64>(rate));
    return QString::number(rate, 'f', 1);
}
