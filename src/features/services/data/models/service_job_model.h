#pragma once

#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One line of a service job: a service performed or a product used. The total is the
// quantity times the unit price, computed when the line is made and stored with it.
struct JobItemModel {
    static constexpr const char *kService = "service";
    static constexpr const char *kProduct = "product";

    QString id;
    QString jobId;
    QString itemType = QString::fromLatin1(kService); // "service" or "product"
    std::optional<QString> storeServiceId;            // service lines
    std::optional<QString> productId;                 // product lines
    QString itemName;
    qint64 quantity = 1;
    qint64 unitPrice = 0;
    qint64 totalPrice = 0;
    std::optional<QString> performedBy; // the worker who did a service line
    // A product line of a phone tracked piece by piece: the piece (kept beside the line's row,
    // JobLineUnits; fromRow and toRow leave it alone).
    std::optional<QString> unitId;

    bool operator==(const JobItemModel &) const = default;

    bool isService() const { return itemType == QLatin1String(kService); }

    static JobItemModel fromRow(const LocalServiceJobItem &row);
    // The row under `jobId` (whatever the line's own job id says).
    LocalServiceJobItemsCompanion toRow(const QString &jobId) const;
};

// One deposit paid on a job.
struct JobPaymentModel {
    QString id;
    qint64 amount = 0;
    QString method = QStringLiteral("cash");
    QDateTime paidAt;

    bool operator==(const JobPaymentModel &) const = default;

    static JobPaymentModel fromRow(const LocalServiceJobPayment &row);
};

// A service job: its customer, its lines, its deposits and one fixed discount. Built fresh
// from the tables on every read. Money is in whole units.
struct JobModel {
    static constexpr const char *kOpen = "open";
    static constexpr const char *kInProgress = "in_progress";
    static constexpr const char *kReady = "ready";
    static constexpr const char *kCompleted = "completed";
    static constexpr const char *kCancelled = "cancelled";

    QString id;
    QString storeId;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> label;
    QString status = QString::fromLatin1(kOpen);
    qint64 discountAmount = 0;
    std::optional<QString> discountType; // "fixed" once a discount was set on the device
    qint64 amountPaid = 0;               // as last recomputed from the payments
    std::optional<QString> saleId;       // set by checkout
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;
    QList<JobItemModel> items;
    QList<JobPaymentModel> payments;

    bool operator==(const JobModel &) const = default;

    // The sum of the lines' totals (0 without lines).
    qint64 itemsTotal() const;
    // The items total less the discount, within 0 to the items total.
    qint64 total() const;
    // The total less what was paid, within 0 to the total: never negative.
    qint64 balance() const;
    // "completed" or "cancelled".
    bool isClosed() const;
    // The trimmed label, else the trimmed customer name, else "Job".
    QString displayTitle() const;

    static JobModel fromRows(const LocalServiceJob &job, const QList<LocalServiceJobItem> &items,
                             const QList<LocalServiceJobPayment> &payments);
};

// What a job line can be made from: a service of the catalogue or a product of the store.
struct JobCatalogOption {
    QString kind; // "service" or "product"
    QString id;
    QString name;
    qint64 price = 0;
    std::optional<qint64> stock; // products: the quantity on hand; services: none

    bool operator==(const JobCatalogOption &) const = default;
};
