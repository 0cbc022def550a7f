// The pull of the store's service jobs with their lines and payments, written through
// PulledJobs::write: a job the device already holds keeps the device's copy.
#include "core/storage/database/app_database.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

using namespace PullValue;

namespace SyncPull {

namespace {

// The server's id becomes both the local id and the remote id, so the row starts out marked
// synced. A job without a status counts as "open". When the creation or update time yields no
// value, `stamp` stands in for it, while `completedAt` stays empty, so no completion time is made
// up.
LocalServiceJobsCompanion jobFromServer(const QJsonObject &row, const QString &jobId, const QString &storeId,
                                        const QDateTime &stamp)
{
    LocalServiceJobsCompanion job;
    job.id = jobId;
    job.storeId = storeId;
    job.customerId = textOnly(row, "customerId");
    job.customerName = textOnly(row, "customerName");
    job.customerPhone = textOnly(row, "customerPhone");
    job.label = textOnly(row, "label");
    job.status = textOnly(row, "status").value_or(QStringLiteral("open"));
    job.discountAmount = toInt(row.value(QStringLiteral("discountAmount")));
    job.discountType = textOnly(row, "discountType");
    job.amountPaid = toInt(row.value(QStringLiteral("amountPaid")));
    job.saleId = textOnly(row, "saleId");
    job.remoteId = std::optional<QString>(jobId);
    job.syncStatus = QStringLiteral("synced");
    job.createdAt = time(row.value(QStringLiteral("createdAt"))).value_or(stamp);
    job.updatedAt = time(row.value(QStringLiteral("updatedAt"))).value_or(stamp);
    job.completedAt = time(row.value(QStringLiteral("completedAt")));
    return job;
}

// Fills `units` (line id to handset id) as it builds the lines. The handset is not set on the line
// itself, so the caller must hand the map on together with the returned list.
QList<LocalServiceJobItemsCompanion> jobLinesFromServer(const QJsonArray &items, const QString &jobId,
                                                        QHash<QString, QString> &units)
{
    QList<LocalServiceJobItemsCompanion> lines;
    forEachServerRow(items, [&](const QJsonObject &item, const QString &lineId) {
        // The handset the line takes, when it names one.
        const QString unit = textOnly(item, "unitId").value_or(QString()).trimmed();
        // A missing or blank unit id adds no entry, so a key in the map always means that the line
        // names a handset.
        if (!unit.isEmpty())
            units.insert(lineId, unit);
        LocalServiceJobItemsCompanion line;
        line.id = lineId;
        line.jobId = jobId;
        line.itemType = textOnly(item, "itemType").value_or(QStringLiteral("service"));
        line.storeServiceId = textOnly(item, "storeServiceId");
        // `storeProductId` wins and `productId` is read only when the first gives nothing: a line
        // with only `productId` "p1" is linked to "p1", and a line with neither has no product.
        auto product = textOnly(item, "storeProductId");
        if (!product)
            product = textOnly(item, "productId");
        line.productId = product;
        line.itemName = textOnly(item, "itemName").value_or(QStringLiteral("Item"));
        line.quantity = toInt(item.value(QStringLiteral("quantity")), 1);
        line.unitPrice = toInt(item.value(QStringLiteral("unitPrice")));
        line.totalPrice = toInt(item.value(QStringLiteral("totalPrice")));
        line.performedBy = textOnly(item, "performedBy");
        lines.append(line);
    });
    return lines;
}

// A payment without a method counts as cash, and one without a payment time takes `stamp`, the
// same moment its job falls back to.
QList<LocalServiceJobPaymentsCompanion> jobPaymentsFromServer(const QJsonArray &payments, const QString &jobId,
                                                              const QDateTime &stamp)
{
    QList<LocalServiceJobPaymentsCompanion> paid;
    forEachServerRow(payments, [&](const QJsonObject &p, const QString &paymentId) {
        LocalServiceJobPaymentsCompanion payment;
        payment.id = paymentId;
        payment.jobId = jobId;
        payment.amount = toInt(p.value(QStringLiteral("amount")));
        payment.method = textOnly(p, "method").value_or(QStringLiteral("cash"));
        payment.note = textOnly(p, "note");
        payment.paidAt = time(p.value(QStringLiteral("paidAt"))).value_or(stamp);
        paid.append(payment);
    });
    return paid;
}

} // namespace

// Takes `pull` by value so that it lives in the coroutine's own frame and is still there after the
// `co_await`.
QCoro::Task<> pullServiceJobs(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    AppDatabase &db = pull.db();
    int count = 0;
    forEachServerRow(pull, pulled.rows(), [&](const QJsonObject &row, const QString &jobId) {
        // Read once per job, so that the job and its payments agree wherever the server gave no
        // time.
        const QDateTime stamp = pull.now();
        PulledJobs::Write job;
        job.job = jobFromServer(row, jobId, pull.storeId, stamp);
        const QJsonValue items = row.value(QStringLiteral("items"));
        const QJsonValue payments = row.value(QStringLiteral("payments"));
        // An absent list is accepted and means no lines or no payments. Any other value that is
        // not an array must stop here, because `toArray()` would turn it into an empty array:
        // `"items": {}` would pass for a job without lines.
        if ((!isAbsent(items) && !items.isArray()) || (!isAbsent(payments) && !payments.isArray()))
            throw PullError(QStringLiteral("the lines or payments of a job are not a list"));
        job.lines = jobLinesFromServer(items.toArray(), jobId, job.lineUnits);
        job.payments = jobPaymentsFromServer(payments.toArray(), jobId, stamp);
        // Written whole or not at all, never over the device's own copy of a job it holds.
        count += PulledJobs::write(db, job);
    });
    // Comes after the loop, so an exception that leaves the loop also skips the commit.
    pull.commit(pulled.body);
    // The number is the sum of what the writes returned, not of the rows received.
    logLine(QStringLiteral("[InitialSync] Pulled %1 service job(s)").arg(count));
}

} // namespace SyncPull
