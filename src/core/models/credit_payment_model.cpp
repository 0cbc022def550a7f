/*
 * Reads and writes one credit payment as JSON, using the CreditJson readers and
 * ChangeIouModel::toInt so that it follows the same rules as the other credit models. Ids and the
 * amount are read leniently, while the remaining texts and the date can throw and end the read.
 */
#include "core/models/credit_payment_model.h"

CreditPaymentModel CreditPaymentModel::fromJson(const QJsonObject &json)
{
    using namespace CreditJson;
    static constexpr const char *model = "CreditPaymentModel";
    CreditPaymentModel m;
    // A missing id gives an empty text, not an error, so callers can't take a filled id for
    // granted.
    m.id = idText(pick(json, "id")).value_or(QString());
    m.creditTransactionId = idText(pick(json, "creditTransactionId", "credit_transaction_id")).value_or(QString());
    m.storeId = idText(pick(json, "storeId", "store_id")).value_or(QString());
    m.customerId = idText(pick(json, "customerId", "customer_id")).value_or(QString());
    m.collectedByEmployeeId = strictText(pick(json, "collectedByEmployeeId"), model, "collectedByEmployeeId");
    m.amountPaid = ChangeIouModel::toInt(pick(json, "amountPaid", "amount_paid"));
    // "cash" stands in only for an absent or null method; an empty text is kept.
    m.paymentMethod = strictText(pick(json, "paymentMethod"), model, "paymentMethod").value_or(QStringLiteral("cash"));
    m.notes = strictText(pick(json, "notes"), model, "notes");
    m.remoteId = strictText(pick(json, "remoteId"), model, "remoteId");
    // Without a paidAt the payment gets the time of reading, so two reads of the same object can
    // differ.
    m.paidAt = *date(pick(json, "paidAt"), model, "paidAt", QDateTime::currentDateTime());
    return m;
}

QJsonObject CreditPaymentModel::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("creditTransactionId"), creditTransactionId},
                       {QStringLiteral("storeId"), storeId},
                       {QStringLiteral("customerId"), customerId},
                       {QStringLiteral("collectedByEmployeeId"), jsonOrNull(collectedByEmployeeId)},
                       {QStringLiteral("amountPaid"), amountPaid},
                       {QStringLiteral("paymentMethod"), paymentMethod},
                       {QStringLiteral("notes"), jsonOrNull(notes)},
                       {QStringLiteral("remoteId"), jsonOrNull(remoteId)},
                       {QStringLiteral("paidAt"), formatIsoDateTime(paidAt)}};
}
