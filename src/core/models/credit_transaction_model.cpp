/*
 * Builds a credit transaction from a database row or a JSON object and writes it back as JSON.
 * fromDrift copies the row as it stands, with no defaults or checks, while fromJson goes through
 * the CreditJson readers, which fill in missing values and throw on a wrongly typed text or an
 * unreadable date. The amounts, the status and settledAt are carried over independently, so
 * nothing here makes them agree with one another.
 */
#include "core/models/credit_transaction_model.h"

CreditTransactionModel CreditTransactionModel::fromDrift(const CreditTransactionsTableData &row)
{
    CreditTransactionModel m;
    m.id = row.id;
    m.storeId = row.storeId;
    m.customerId = row.customerId;
    m.employeeId = row.employeeId;
    m.originalAmount = row.originalAmount;
    m.amountPaid = row.amountPaid;
    m.remainingBalance = row.remainingBalance;
    m.status = row.status;
    m.description = row.description;
    m.remoteId = row.remoteId;
    m.creditDate = row.creditDate;
    m.settledAt = row.settledAt;
    m.updatedAt = row.updatedAt;
    return m;
}

CreditTransactionModel CreditTransactionModel::fromJson(const QJsonObject &json)
{
    using namespace CreditJson;
    static constexpr const char *model = "CreditTransactionModel";
    // Taken once, so that creditDate and updatedAt are equal when both are absent.
    const QDateTime now = QDateTime::currentDateTime();
    CreditTransactionModel m;
    m.id = idText(pick(json, "id")).value_or(QString());
    m.storeId = idText(pick(json, "storeId", "store_id")).value_or(QString());
    m.customerId = idText(pick(json, "customerId", "customer_id")).value_or(QString());
    m.employeeId = strictText(pick(json, "employeeId"), model, "employeeId");
    // "1500" and 1500 both give 1500; an amount that can't be read gives 0 and looks the same as a
    // real 0.
    m.originalAmount = ChangeIouModel::toInt(pick(json, "originalAmount", "original_amount"));
    m.amountPaid = ChangeIouModel::toInt(pick(json, "amountPaid", "amount_paid"));
    m.remainingBalance = ChangeIouModel::toInt(pick(json, "remainingBalance", "remaining_balance"));
    // The default applies whatever the amounts say, even when remainingBalance is 0.
    m.status = strictText(pick(json, "status"), model, "status").value_or(QStringLiteral("outstanding"));
    m.description = strictText(pick(json, "description"), model, "description");
    m.remoteId = strictText(pick(json, "remoteId"), model, "remoteId");
    m.creditDate = *date(pick(json, "creditDate"), model, "creditDate", now);
    // Stays empty when absent, unlike the dates around it, since a filled-in time would read as a
    // settlement.
    m.settledAt = date(pick(json, "settledAt"), model, "settledAt", std::nullopt);
    m.updatedAt = *date(pick(json, "updatedAt"), model, "updatedAt", now);
    return m;
}

QJsonObject CreditTransactionModel::toJson() const
{
    // The required dates go through formatIsoDateTime, the optional settledAt through jsonOrNull.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("storeId"), storeId},
                       {QStringLiteral("customerId"), customerId},
                       {QStringLiteral("employeeId"), jsonOrNull(employeeId)},
                       {QStringLiteral("originalAmount"), originalAmount},
                       {QStringLiteral("amountPaid"), amountPaid},
                       {QStringLiteral("remainingBalance"), remainingBalance},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("description"), jsonOrNull(description)},
                       {QStringLiteral("remoteId"), jsonOrNull(remoteId)},
                       {QStringLiteral("creditDate"), formatIsoDateTime(creditDate)},
                       {QStringLiteral("settledAt"), jsonOrNull(settledAt)},
                       {QStringLiteral("updatedAt"), formatIsoDateTime(updatedAt)}};
}
