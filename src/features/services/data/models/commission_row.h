#pragma once

#include <QJsonObject>
#include <QString>

// One worker's line of the commissions report, as the backend computes it: the services the
// worker performed, the revenue they brought and the commission due at the worker's rate.
struct CommissionRow {
    QString name = QStringLiteral("Unassigned"); // a row without a worker keeps this name
    double commissionRate = 0;                   // a percentage
    qint64 serviceCount = 0;
    qint64 revenue = 0;    // whole currency units
    qint64 commission = 0; // whole currency units

    bool operator==(const CommissionRow &) const = default;

    // "workerId" and "name" text or null; "commissionRate", "serviceCount", "revenue" and
    // "commission" any number or null (the last three truncated toward zero). A value of another
    // type throws JsonTypeError.
    static CommissionRow fromJson(const QJsonObject &json);

    // The rate as the report shows it: without decimals when whole, else rounded to one
    // decimal (12.5, 10, 7.3).
    static QString rateText(double rate);
};
