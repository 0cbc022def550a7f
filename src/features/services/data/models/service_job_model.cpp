/*
 * Converts service job rows to models and back for lines, and derives what a job costs and what is
 * still owed. The money runs in one direction: itemsTotal() feeds total(), which feeds balance().
 * These are computed on each call from the lines, the discount and the amount paid, so nothing
 * needs refreshing after a change to them.
 */
#include "features/services/data/models/service_job_model.h"

#include <algorithm>

JobItemModel JobItemModel::fromRow(const LocalServiceJobItem &row)
{
    JobItemModel item;
    item.id = row.id;
    item.jobId = row.jobId;
    item.itemType = row.itemType;
    item.storeServiceId = row.storeServiceId;
    item.productId = row.productId;
    item.itemName = row.itemName;
    item.quantity = row.quantity;
    item.unitPrice = row.unitPrice;
    item.totalPrice = row.totalPrice;
    item.performedBy = row.performedBy;
    return item;
}

LocalServiceJobItemsCompanion JobItemModel::toRow(const QString &ofJob) const
{
    LocalServiceJobItemsCompanion row;
    row.id = id;
    row.jobId = ofJob;
    row.itemType = itemType;
    row.storeServiceId = storeServiceId;
    row.productId = productId;
    row.itemName = itemName;
    row.quantity = quantity;
    row.unitPrice = unitPrice;
    row.totalPrice = totalPrice;
    row.performedBy = performedBy;
    return row;
}

JobPaymentModel JobPaymentModel::fromRow(const LocalServiceJobPayment &row)
{
    // Filled by position, so the values must follow the order in which JobPaymentModel declares
    // its fields.
    return JobPaymentModel{row.id, row.amount, row.method, row.paidAt};
}

qint64 JobModel::itemsTotal() const
{
    qint64 sum = 0;
    // Adds the stored totals; a line whose quantity or price is edited counts at its old total
    // until totalPrice is set again.
    for (const JobItemModel &item : items)
        sum += item.totalPrice;
    return sum;
}

qint64 JobModel::total() const
{
    const qint64 lines = itemsTotal();
    // Lines of 5000 less 1500 give 3500; a discount of 6000 gives 0, and a negative one cannot
    // raise the total above 5000. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires.
    return std::clamp(lines - discountAmount, qint64(0), std::max(lines, qint64(0)));
}

qint64 JobModel::balance() const
{
    const qint64 due = total();
    // With 3500 due, 1000 paid leaves 2500 and 4000 paid leaves 0. The bounds are valid because
    // total() is never negative.
    return std::clamp(due - amountPaid, qint64(0), due);
}

bool JobModel::isClosed() const
{
    return status == QLatin1String(kCompleted) || status == QLatin1String(kCancelled);
}

QString JobModel::displayTitle() const
{
    const QString trimmedLabel = label.value_or(QString()).trimmed();
    if (!trimmedLabel.isEmpty())
        return trimmedLabel;
    const QString name = customerName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Job");
}

JobModel JobModel::fromRows(const LocalServiceJob &job, const QList<LocalServiceJobItem> &items,
                            const QList<LocalServiceJobPayment> &payments)
{
    JobModel m;
    m.id = job.id;
    m.storeId = job.storeId;
    m.customerName = job.customerName;
    m.customerPhone = job.customerPhone;
    m.label = job.label;
    m.status = job.status;
    m.discountAmount = job.discountAmount;
    m.discountType = job.discountType;
    // Copied from the job row, not summed from the payments given here, so balance() follows the
    // stored figure even if the two differ.
    m.amountPaid = job.amountPaid;
    m.saleId = job.saleId;
    m.createdAt = job.createdAt;
    m.completedAt = job.completedAt;
    for (const LocalServiceJobItem &row : items)
        m.items.append(JobItemModel::fromRow(row));
    for (const LocalServiceJobPayment &row : payments)
        m.payments.append(JobPaymentModel::fromRow(row));
    return m;
}
