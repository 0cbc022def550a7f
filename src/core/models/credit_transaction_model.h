#pragma once

#include "core/models/change_iou_model.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One sale or amount given on credit, with what has been repaid (whole currency units).
struct CreditTransactionModel {
    QString id;
    QString storeId;
    QString customerId;
    std::optional<QString> employeeId;
    qint64 originalAmount = 0;
    qint64 amountPaid = 0;
    qint64 remainingBalance = 0;
    // "outstanding", "partial" or "settled".
    QString status = QStringLiteral("outstanding");
    std::optional<QString> description;
    std::optional<QString> remoteId;
    QDateTime creditDate;
    std::optional<QDateTime> settledAt;
    QDateTime updatedAt;

    static CreditTransactionModel fromDrift(const CreditTransactionsTableData &row);
    // Lenient amounts and ids (snake_case keys accepted where the backend uses them); throws
    // JsonTypeError for a non-text optional text and JsonFormatError for a bad date.
    static CreditTransactionModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const CreditTransactionModel &) const = default;
};
