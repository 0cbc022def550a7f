#pragma once

#include "core/storage/database/tables.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// A customer of the shop with the debt they owe (whole currency units).
struct CustomerModel {
    QString id;
    QString storeId;
    QString name;
    QString phone;
    qint64 totalDebt = 0;
    // "good", "slow", "defaulted"; a new customer is "unknown".
    QString trustLevel = QStringLiteral("unknown");
    std::optional<QString> notes;
    std::optional<QString> email;
    std::optional<QString> address;
    std::optional<QString> birthday;
    std::optional<QString> remoteId;

    // The row's fields one to one.
    static CustomerModel fromDrift(const CustomersTableData &row);
    QJsonObject toJson() const;

    bool operator==(const CustomerModel &) const = default;
};
