// The uploads of the service side of a shop: the service catalogue and the service jobs with
// their lines and payments. Both go with the ids chosen on the device; no id comes back.
#include "core/network/http_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/job_line_units.h"
#include "core/storage/database/job_service_ops.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

#include <QHash>
#include <QJsonArray>

namespace SyncUpload {

namespace {

// Builds the job's JSON from rows already read and does no lookups itself. The caller must have
// put every product named by a line into `serverProducts`, because `value()` gives an empty string
// for a missing key, not an error.
QJsonObject jobBody(const LocalServiceJob &job, const QList<LocalServiceJobItem> &items,
                    const QList<LocalServiceJobPayment> &payments, const QHash<QString, QString> &serverProducts,
                    const QHash<QString, QString> &units)
{
    QJsonArray lines;
    for (const LocalServiceJobItem &item : items) {
        // Trimmed the same way as in `syncJob`, which uses the trimmed id as the key of
        // `serverProducts`; the two must stay alike or the lookup misses.
        const QString productId = item.productId.value_or(QString()).trimmed();
        QJsonObject line;
        line.insert(QStringLiteral("id"), item.id);
        line.insert(QStringLiteral("itemType"), item.itemType);
        line.insert(QStringLiteral("storeServiceId"), orNull(item.storeServiceId));
        // A line without a product sends an explicit null, which keeps it distinct from a product
        // line.
        line.insert(QStringLiteral("storeProductId"),
                    productId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(serverProducts.value(productId)));
        line.insert(QStringLiteral("itemName"), item.itemName);
        line.insert(QStringLiteral("quantity"), item.quantity);
        line.insert(QStringLiteral("unitPrice"), item.unitPrice);
        line.insert(QStringLiteral("totalPrice"), item.totalPrice);
        line.insert(QStringLiteral("performedBy"), orNull(item.performedBy));
        // The handset a line takes, so that every till holds it for the job.
        const auto unit = units.constFind(item.id);
        // A line that has no unit in the map still carries the key, with a null value.
        line.insert(QStringLiteral("unitId"), unit != units.constEnd() ? QJsonValue(*unit) : QJsonValue());
        lines.append(line);
    }
    QJsonArray paid;
    for (const LocalServiceJobPayment &p : payments) {
        QJsonObject payment;
        payment.insert(QStringLiteral("id"), p.id);
        payment.insert(QStringLiteral("amount"), p.amount);
        payment.insert(QStringLiteral("method"), p.method);
        payment.insert(QStringLiteral("note"), orNull(p.note));
        payment.insert(QStringLiteral("paidAt"), isoUtc(p.paidAt));
        paid.append(payment);
    }
    // The job goes as a whole, with its lines and payments nested in it. Products are the only
    // references translated to server ids; the others go as the job stores them.
    QJsonObject body;
    body.insert(QStringLiteral("id"), job.id);
    body.insert(QStringLiteral("customerId"), orNull(job.customerId));
    body.insert(QStringLiteral("customerName"), orNull(job.customerName));
    body.insert(QStringLiteral("customerPhone"), orNull(job.customerPhone));
    body.insert(QStringLiteral("label"), orNull(job.label));
    body.insert(QStringLiteral("status"), job.status);
    body.insert(QStringLiteral("discountAmount"), job.discountAmount);
    body.insert(QStringLiteral("discountType"), orNull(job.discountType));
    body.insert(QStringLiteral("saleId"), orNull(job.saleId));
    // Null for as long as the job has no completion time.
    body.insert(QStringLiteral("completedAt"),
                job.completedAt ? QJsonValue(isoUtc(*job.completedAt)) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("items"), lines);
    body.insert(QStringLiteral("payments"), paid);
    return body;
}

// The id comes from the queue row and the other fields from the payload. Each listed key is
// written on every call, so the body always has the same set of keys.
QJsonObject serviceBody(const QString &serviceId, const QJsonObject &payload)
{
    QJsonObject body;
    body.insert(QStringLiteral("id"), serviceId);
    const QStringList keys{QStringLiteral("name"),     QStringLiteral("description"),
                           QStringLiteral("price"),    QStringLiteral("durationMinutes"),
                           QStringLiteral("category"), QStringLiteral("isActive")};
    for (const QString &key : keys)
        body.insert(key, valueOr(payload, key));
    return body;
}

} // namespace

// Sends the job's current rows rather than the queued payload, so a row queued earlier still
// carries the latest state. All reading and resolving is done before the post, and a product that
// isn't on the server yet stops the whole job there. The row's operation makes no difference to
// what is sent.
QCoro::Task<> syncJob(Upload upload)
{
    const auto job = upload.db.jobService().getJob(upload.row.localId);
    // `localRecordMissing` has to leave the function by throwing, since `job` is dereferenced
    // right after it.
    if (!job)
        localRecordMissing("service job", upload.row.localId);
    const QList<LocalServiceJobItem> items = upload.db.jobService().getJobItems(job->id);
    const QList<LocalServiceJobPayment> payments = upload.db.jobService().getJobPayments(job->id);
    // Each product of the job is resolved once, whatever number of lines name it.
    QHash<QString, QString> serverProducts;
    const QString waitCode = QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_JOB");
    for (const LocalServiceJobItem &item : items) {
        const QString productId = item.productId.value_or(QString()).trimmed();
        if (productId.isEmpty() || serverProducts.contains(productId))
            continue;
        // The same code is passed for both waits, so a job reports one reason whether the
        // product's creation is still queued or its id isn't a server id yet. Three lines naming
        // one product cost one lookup.
        serverProducts.insert(productId, requireServerProductId(upload.db, productId, waitCode, waitCode));
    }
    const QJsonObject body = jobBody(*job, items, payments, serverProducts, JobLineUnits::ofJob(upload.db, job->id));
    const ApiPath path = pathOf("/stores/{}/jobs", upload.storeId);
    auto request = upload.http.post(path, body);
    co_await std::move(request);
    // With `newerWaits` set, the job is left unmarked: what was just sent is no longer its latest
    // state, and marking it synced would hide the change still to go.
    finishUpload(upload, [&](bool newerWaits) {
        if (!newerWaits)
            upload.db.deadLetters().markJobSynced(job->id);
    });
}

// Removes a service on a "delete" row and posts it for any other operation, so creating and
// changing a service take the same path under the device's id. A blank id ends normally with
// nothing sent.
QCoro::Task<> syncService(Upload upload)
{
    const QString serviceId = upload.row.localId.trimmed();
    if (serviceId.isEmpty())
        co_return;
    if (upload.row.operation == QLatin1String("delete")) {
        // The error is kept and judged after the handler. A null pointer means the request
        // succeeded, and testing it first keeps `httpStatusOf` from being asked about no error. A
        // 404 then ends normally, while a 500 is thrown again to the caller.
        std::exception_ptr failure;
        const ApiPath path = pathOf("/stores/{}/services/{}", upload.storeId, serviceId);
        try {
            auto request = upload.http.del(path);
            co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        // A service the server no longer has is gone already: the deletion is done.
        if (failure && httpStatusOf(failure) != 404)
            std::rethrow_exception(failure);
        co_return;
    }
    // Nothing is written to the service's local row after the post, and the reply is not read.
    const QJsonObject body = serviceBody(serviceId, upload.payload);
    const ApiPath path = pathOf("/stores/{}/services", upload.storeId);
    auto request = upload.http.post(path, body);
    co_await std::move(request);
}

} // namespace SyncUpload
