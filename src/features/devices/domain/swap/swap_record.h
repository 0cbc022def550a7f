#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// The read form of a stored swap (a swap_transactions row, local or pulled), for the
// transactions list and the attestation.
struct SwapRecord {
    QString id;
    qint64 incomingValue = 0;
    qint64 outgoingPrice = 0;
    qint64 cashDifference = 0;
    QDateTime createdAt;
    std::optional<QString> incomingImei;
    std::optional<QString> outgoingImei;
    std::optional<QString> paymentMethod;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> customerCni;
    std::optional<QString> imeiCheckNote;
    std::optional<QString> note;

    // Never fails: missing numbers read 0, a missing time the epoch, blank texts none.
    static SwapRecord fromRow(const QVariantMap &row);
};
