/*
 * Turns the backend's JSON activity report for one team member into an EmployeeActivitySummary and
 * derives a few figures from it. The readers at the top each fix one tolerance for absent, null
 * and wrongly typed values, and the fromJson functions pick a reader for each key. A wrong type in
 * a checked field throws, so the caller gets either a whole report or an exception, not a
 * half-filled one. The derived figures use the lists and totals as they were read and do not check
 * one against the other.
 */
#include "core/models/employee_activity_model.h"

#include <QJsonArray>
#include <cmath>

namespace {

constexpr const char *kActivityModel = "EmployeeActivitySummary";

// Marked noreturn so that callers can carry on after a failed check without an else branch. The
// three parts go into one arg call, which replaces all markers in a single pass, so a percent sign
// inside a key is not expanded again.
[[noreturn]] void wrongType(const char *model, const QString &key, const char *expected)
{
    throw JsonTypeError(
        QStringLiteral("%1: \"%2\" must be %3").arg(QLatin1String(model), key, QLatin1String(expected)).toStdString());
}

// Any JSON number or null, truncated toward zero; null or absent 0.
qint64 readNumber(const QJsonObject &json, const char *key, const char *model)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        wrongType(model, QLatin1String(key), "a number or null");
    // Integers skip the double conversion below, because a double holds whole numbers exactly only
    // up to 2^53; 9007199254740993 would come back one too small.
    if (isJsonInteger(v))
        return v.toInteger();
    const double d = std::trunc(v.toDouble());
    // Checked before the cast, since converting a double outside the qint64 range is undefined
    // behaviour. 9.2e18 lies just under 2^63, about 9.223e18. Within the range -2.7 has already
    // become -2.
    if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18)
        wrongType(model, QLatin1String(key), "a number in range");
    return qint64(d);
}

// A JSON integer or null; null or absent 0.
qint64 strictWhole(const QJsonObject &json, const QString &key, const QSet<QString> &writtenAsFraction)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return 0;
    // The parsed value no longer tells 3 from 3.0, so the caller has to pass in the keys written
    // with a fraction. Null and absent values have returned 0 by now, whatever that set contains.
    if (!isJsonInteger(v) || writtenAsFraction.contains(key))
        wrongType(kActivityModel, key, "a whole number or null");
    return v.toInteger();
}

// Any value in its text form, or `fallback` for absent and null.
QString readText(const QJsonObject &json, const char *key, const QString &fallback = {})
{
    return CreditJson::idText(json.value(QLatin1String(key))).value_or(fallback);
}

// For fields where another type is an error, unlike readText, which takes the text form. The model
// and key are handed on for the error message.
std::optional<QString> readString(const QJsonObject &json, const char *key, const char *model)
{
    return CreditJson::strictText(json.value(QLatin1String(key)), model, key);
}

// Goes through the text form, so an unreadable date leaves the field empty, where a wrongly typed
// number would fail the report.
std::optional<QDateTime> readDate(const QJsonObject &json, const char *key)
{
    const auto t = CreditJson::idText(json.value(QLatin1String(key)));
    return t ? parseIsoDateTime(*t) : std::nullopt;
}

// The array under `key` (empty for absent or null); another type fails.
QJsonArray arrayOf(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        wrongType(kActivityModel, QLatin1String(key), "a list or null");
    return v.toArray();
}

// Every element must be an object.
template <class T, class Read> QList<T> strictList(const QJsonObject &json, const char *key, Read read)
{
    QList<T> out;
    // arrayOf returns by value; the range-for binds that temporary directly, which keeps it alive
    // until the loop ends.
    for (const QJsonValue &v : arrayOf(json, key)) {
        // One bad element ends the whole read: the exception leaves fromJson and the elements
        // gathered so far are dropped.
        if (!v.isObject())
            wrongType(kActivityModel, QLatin1String(key), "a list of objects");
        out.append(read(v.toObject()));
    }
    return out;
}

// Elements that are not objects are skipped.
template <class T> QList<T> lenientList(const QJsonObject &json, const char *key)
{
    QList<T> out;
    for (const QJsonValue &v : arrayOf(json, key)) {
        // Only the element's own type is forgiven. For refundsGiven, [5, {"amount": "x"}] skips
        // the 5 but still throws on the amount, because T::fromJson checks its fields.
        if (v.isObject())
            out.append(T::fromJson(v.toObject()));
    }
    return out;
}

} // namespace

EmployeeProductSold EmployeeProductSold::fromJson(const QJsonObject &json)
{
    static constexpr const char *model = "EmployeeProductSold";
    EmployeeProductSold p;
    p.name = readString(json, "name", model).value_or(QStringLiteral("Unknown"));
    p.quantity = readNumber(json, "quantity", model);
    p.revenue = readNumber(json, "revenue", model);
    return p;
}

EmployeeDiscountGiven EmployeeDiscountGiven::fromJson(const QJsonObject &json)
{
    static constexpr const char *model = "EmployeeDiscountGiven";
    EmployeeDiscountGiven d;
    d.discountAmount = readNumber(json, "discountAmount", model);
    d.belowMinAmount = readNumber(json, "belowMinAmount", model);
    // The call stays for its type check: a grandTotal sent as text fails the report even though
    // the number is not stored.
    readNumber(json, "grandTotal", model); // read, not kept
    d.recordedAt = readDate(json, "recordedAt");
    return d;
}

EmployeeRefundGiven EmployeeRefundGiven::fromJson(const QJsonObject &json)
{
    static constexpr const char *model = "EmployeeRefundGiven";
    EmployeeRefundGiven r;
    r.amount = readNumber(json, "amount", model);
    r.reason = readString(json, "reason", model);
    r.refundedAt = readDate(json, "refundedAt");
    return r;
}

EmployeeSwapDone EmployeeSwapDone::fromJson(const QJsonObject &json)
{
    static constexpr const char *model = "EmployeeSwapDone";
    EmployeeSwapDone s;
    s.swapType = readText(json, "swapType");
    s.incomingValue = readNumber(json, "incomingValue", model);
    s.outgoingPrice = readNumber(json, "outgoingPrice", model);
    s.cashDifference = readNumber(json, "cashDifference", model);
    s.createdAt = readDate(json, "createdAt");
    return s;
}

EmployeeInvoiceIssued EmployeeInvoiceIssued::fromJson(const QJsonObject &json)
{
    static constexpr const char *model = "EmployeeInvoiceIssued";
    EmployeeInvoiceIssued i;
    i.number = readText(json, "number");
    i.grandTotal = readNumber(json, "grandTotal", model);
    i.status = readText(json, "status", QStringLiteral("unpaid"));
    i.issuedAt = readDate(json, "issuedAt");
    // A readable time here makes isSettled true whatever the status says. An unreadable one gives
    // none, and the status alone then decides.
    i.settledAt = readDate(json, "settledAt");
    return i;
}

EmployeeStockChange EmployeeStockChange::fromJson(const QJsonObject &json)
{
    static constexpr const char *model = "EmployeeStockChange";
    EmployeeStockChange c;
    // The sign is kept, and truncation goes toward zero in both directions: -1.5 becomes -1, not
    // -2.
    c.delta = readNumber(json, "delta", model);
    c.reason = readText(json, "reason");
    c.productName = readText(json, "productName");
    c.note = readString(json, "note", model);
    c.createdAt = readDate(json, "createdAt");
    return c;
}

// Has to name the same keys that fromJson reads with strictWhole, so a total that changes its
// reader must change here too. The list is built on the first call and the reference stays valid
// afterwards.
const QStringList &EmployeeActivitySummary::strictWholeKeys()
{
    static const QStringList keys{QStringLiteral("totalSales"), QStringLiteral("totalSalesAmount"),
                                  QStringLiteral("totalItemsSold"), QStringLiteral("totalCreditGiven"),
                                  QStringLiteral("totalPaymentsCollected")};
    return keys;
}

// Fills a local object, so an exception leaves nothing of the caller's changed. With several bad
// fields, the first one in reading order decides the message.
EmployeeActivitySummary EmployeeActivitySummary::fromJson(const QJsonObject &json,
                                                          const QSet<QString> &writtenAsFraction)
{
    EmployeeActivitySummary s;
    s.totalSales = strictWhole(json, QStringLiteral("totalSales"), writtenAsFraction);
    s.totalSalesAmount = strictWhole(json, QStringLiteral("totalSalesAmount"), writtenAsFraction);
    s.totalItemsSold = strictWhole(json, QStringLiteral("totalItemsSold"), writtenAsFraction);
    s.topProducts = strictList<EmployeeProductSold>(json, "topProducts", &EmployeeProductSold::fromJson);
    s.creditsGiven = strictList<CreditTransactionModel>(json, "creditsGiven", &CreditTransactionModel::fromJson);
    s.totalCreditGiven = strictWhole(json, QStringLiteral("totalCreditGiven"), writtenAsFraction);
    s.paymentsCollected = strictList<CreditPaymentModel>(json, "paymentsCollected", &CreditPaymentModel::fromJson);
    s.totalPaymentsCollected = strictWhole(json, QStringLiteral("totalPaymentsCollected"), writtenAsFraction);
    s.iousIssued = strictList<ChangeIouModel>(json, "iousIssued", &ChangeIouModel::fromJson);
    s.iousSettled = strictList<ChangeIouModel>(json, "iousSettled", &ChangeIouModel::fromJson);
    s.discountsGiven = lenientList<EmployeeDiscountGiven>(json, "discountsGiven");
    // Totals read with readNumber ignore writtenAsFraction and accept fractions: 12.9 is stored as
    // 12, where a strict total would throw.
    s.totalDiscountGiven = readNumber(json, "totalDiscountGiven", kActivityModel);
    s.totalBelowMinGiven = readNumber(json, "totalBelowMinGiven", kActivityModel);
    s.refundsGiven = lenientList<EmployeeRefundGiven>(json, "refundsGiven");
    s.totalRefunded = readNumber(json, "totalRefunded", kActivityModel);
    s.swapsDone = lenientList<EmployeeSwapDone>(json, "swapsDone");
    s.invoicesIssued = lenientList<EmployeeInvoiceIssued>(json, "invoicesIssued");
    s.totalInvoiced = readNumber(json, "totalInvoiced", kActivityModel);
    s.stockChanges = lenientList<EmployeeStockChange>(json, "stockChanges");
    s.totalStockAdded = readNumber(json, "totalStockAdded", kActivityModel);
    s.totalStockRemoved = readNumber(json, "totalStockRemoved", kActivityModel);
    return s;
}

// Summed from the list because the report has no total for change notes, unlike credits and
// payments. An empty list gives 0.
qint64 EmployeeActivitySummary::iousIssuedAmount() const
{
    qint64 sum = 0;
    for (const ChangeIouModel &iou : iousIssued)
        sum += iou.amount;
    return sum;
}

// Independent of the issued sum: a note that stands in both lists counts in both.
qint64 EmployeeActivitySummary::iousSettledAmount() const
{
    qint64 sum = 0;
    for (const ChangeIouModel &iou : iousSettled)
        sum += iou.amount;
    return sum;
}

// Integer division drops the remainder: 1000 over 3 sales gives 333. The test for at least 1
// prevents a division by zero and also gives 0 for a negative count.
qint64 EmployeeActivitySummary::averageTicket() const
{
    return totalSales >= 1 ? totalSalesAmount / totalSales : 0;
}

// Relies on isSettled rather than the status text, so an invoice with a settled time counts even
// when its status is still "unpaid".
int EmployeeActivitySummary::settledInvoiceCount() const
{
    int n = 0;
    for (const EmployeeInvoiceIssued &i : invoicesIssued)
        n += i.isSettled() ? 1 : 0;
    return n;
}
