/*
 * Reads a database row into a SwapRecord without ever failing: wholeNumber turns unusable numbers
 * into 0, and text turns absent or blank columns into none.
 */
#include "features/devices/domain/swap/swap_record.h"

#include <cmath>

namespace {

qint64 wholeNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    bool ok = false;
    // Going through double accepts integers, reals and numeric texts alike; the fraction is then
    // cut off, so 1500.9 gives 1500.
    const double number = value.toDouble(&ok);
    // Infinity and NaN must be stopped here, since converting them to an integer is undefined
    // behaviour.
    if (!ok || !std::isfinite(number))
        return 0;
    return qint64(number);
}

std::optional<QString> text(const QVariantMap &row, const char *column)
{
    const QVariant value = row.value(QLatin1String(column));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

SwapRecord SwapRecord::fromRow(const QVariantMap &row)
{
    SwapRecord r;
    // Unlike the optional texts, the id is not trimmed, and a missing one reads as an empty
    // string.
    r.id = row.value(QStringLiteral("id")).toString();
    r.incomingValue = wholeNumber(row.value(QStringLiteral("incoming_value")));
    r.outgoingPrice = wholeNumber(row.value(QStringLiteral("outgoing_price")));
    r.cashDifference = wholeNumber(row.value(QStringLiteral("cash_difference")));
    // The column holds milliseconds since the epoch.
    r.createdAt = QDateTime::fromMSecsSinceEpoch(wholeNumber(row.value(QStringLiteral("created_at"))));
    r.incomingImei = text(row, "incoming_imei");
    r.outgoingImei = text(row, "outgoing_imei");
    r.paymentMethod = text(row, "payment_method");
    r.customerName = text(row, "customer_name");
    r.customerPhone = text(row, "customer_phone");
    r.customerCni = text(row, "customer_cni");
    r.imeiCheckNote = text(row, "imei_check_note");
    r.note = text(row, "note");
    return r;
}
