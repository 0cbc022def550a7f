#pragma once

#include "core/models/change_iou_model.h"
#include "core/models/credit_payment_model.h"
#include "core/models/credit_transaction_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The activity report of one member of a store's team over a period, as the backend
// assembles it. Amounts are whole units of the store's currency.
//
// How the fields are read (EmployeeActivitySummary::fromJson): a *strict whole number* must be
// a JSON integer or null (absent or null 0); a *number* is any JSON number or null, truncated
// toward zero; a *text* is any value in its text form; a *string* a JSON string or null; a
// *date* the value's text read as an ISO 8601 date and time, none when absent or unreadable.
// A value of another type fails the whole report (JsonTypeError, or the shared models' own
// errors), except inside the lenient lists, which skip elements that are not objects.

// A best-selling item: "name" string (default "Unknown"), "quantity" and "revenue" numbers.
struct EmployeeProductSold {
    QString name = QStringLiteral("Unknown");
    qint64 quantity = 0;
    qint64 revenue = 0;
    bool operator==(const EmployeeProductSold &) const = default;
    static EmployeeProductSold fromJson(const QJsonObject &json);
};

// A discount the member gave on a sale; belowMinAmount is the part under the minimum prices.
struct EmployeeDiscountGiven {
    qint64 discountAmount = 0;
    qint64 belowMinAmount = 0;
    std::optional<QDateTime> recordedAt;
    bool operator==(const EmployeeDiscountGiven &) const = default;
    static EmployeeDiscountGiven fromJson(const QJsonObject &json);
};

struct EmployeeRefundGiven {
    qint64 amount = 0;
    std::optional<QString> reason;
    std::optional<QDateTime> refundedAt;
    bool operator==(const EmployeeRefundGiven &) const = default;
    static EmployeeRefundGiven fromJson(const QJsonObject &json);
};

// A device swap: "upgrade", "downgrade", anything else an even swap.
struct EmployeeSwapDone {
    QString swapType;
    qint64 incomingValue = 0;
    qint64 outgoingPrice = 0;
    qint64 cashDifference = 0; // signed
    std::optional<QDateTime> createdAt;
    bool operator==(const EmployeeSwapDone &) const = default;
    static EmployeeSwapDone fromJson(const QJsonObject &json);
};

struct EmployeeInvoiceIssued {
    QString number;
    qint64 grandTotal = 0;
    QString status = QStringLiteral("unpaid"); // "paid", "cancelled", anything else unpaid
    std::optional<QDateTime> issuedAt;
    std::optional<QDateTime> settledAt;
    // Paid, or carrying a settled time.
    bool isSettled() const { return status == QLatin1String("paid") || settledAt.has_value(); }
    bool operator==(const EmployeeInvoiceIssued &) const = default;
    static EmployeeInvoiceIssued fromJson(const QJsonObject &json);
};

struct EmployeeStockChange {
    qint64 delta = 0; // signed change of quantity
    QString reason;   // "intake", "restock", "write_off", "swap_out", "count", "reconcile" ...
    QString productName;
    std::optional<QString> note;
    std::optional<QDateTime> createdAt;
    bool operator==(const EmployeeStockChange &) const = default;
    static EmployeeStockChange fromJson(const QJsonObject &json);
};

struct EmployeeActivitySummary {
    qint64 totalSales = 0;       // strict
    qint64 totalSalesAmount = 0; // strict
    qint64 totalItemsSold = 0;   // strict
    QList<EmployeeProductSold> topProducts;
    QList<CreditTransactionModel> creditsGiven;
    qint64 totalCreditGiven = 0; // strict
    QList<CreditPaymentModel> paymentsCollected;
    qint64 totalPaymentsCollected = 0; // strict
    QList<ChangeIouModel> iousIssued;
    QList<ChangeIouModel> iousSettled;
    QList<EmployeeDiscountGiven> discountsGiven;
    qint64 totalDiscountGiven = 0;
    qint64 totalBelowMinGiven = 0;
    QList<EmployeeRefundGiven> refundsGiven;
    qint64 totalRefunded = 0;
    QList<EmployeeSwapDone> swapsDone;
    QList<EmployeeInvoiceIssued> invoicesIssued;
    qint64 totalInvoiced = 0;
    QList<EmployeeStockChange> stockChanges;
    qint64 totalStockAdded = 0;
    qint64 totalStockRemoved = 0;

    bool operator==(const EmployeeActivitySummary &) const = default;

    // The keys read as strict whole numbers.
    static const QStringList &strictWholeKeys();

    // `writtenAsFraction` names keys whose number was written with a fraction in the reply's
    // text ("3.0"): a strict whole number among them fails the report (see
    // jsonFractionalNumberKeys).
    static EmployeeActivitySummary fromJson(const QJsonObject &json, const QSet<QString> &writtenAsFraction = {});

    // Every total 0 and every list empty.
    static EmployeeActivitySummary empty() { return {}; }

    // Sum of the amounts of the listed issued, and settled, change notes.
    qint64 iousIssuedAmount() const;
    qint64 iousSettledAmount() const;
    // totalSalesAmount / totalSales without the remainder; 0 without sales.
    qint64 averageTicket() const;
    // How many listed invoices are settled.
    int settledInvoiceCount() const;
};
