#pragma once

#include "core/models/change_iou_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One repayment against a credit (whole currency units).
struct CreditPaymentModel {
    QString id;
    QString creditTransactionId;
    QString storeId;
    QString customerId;
    std::optional<QString> collectedByEmployeeId;
    qint64 amountPaid = 0;
    QString paymentMethod = QStringLiteral("cash");
    std::optional<QString> notes;
    std::optional<QString> remoteId;
    QDateTime paidAt;

    // Lenient amounts and ids; throws JsonTypeError or JsonFormatError (see CreditJson).
    static CreditPaymentModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const CreditPaymentModel &) const = default;
};
