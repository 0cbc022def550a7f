// The uploads of the service side of a shop: the service catalogue and the service jobs with
// their lines and payments. Both go with the ids chosen on the device; no id comes back.
#include "core/sync/sync_upload_handlers.h"

#include <QHash>
#include <QJsonArray>

using namespace sync_upload;

namespace {

// Only an absent value becomes null; an empty string that is present is sent as "".
QJsonValue textOrNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Needs `serverProducts` to hold an entry for every non-empty product id in `items`, which syncJob
// sees to. QHash::value returns an empty string for a missing key, so a gap would send "" as the
// product without any error.
QJsonObject jobBody(const LocalServiceJob &job, const QList<LocalServiceJobItem> &items,
                    const QList<LocalServiceJobPayment> &payments, const QHash<QString, QString> &serverProducts)
{
    QJsonArray lines;
    for (const LocalServiceJobItem &item : items) {
        // Trimmed exactly as in syncJob, because the trimmed id is the hash key: " p1 " is stored
        // and looked up as "p1". Changing the trimming in one place alone would make the lookup
        // miss.
        const QString productId = item.productId.value_or(QString()).trimmed();
        QJsonObject line;
        line.insert(QStringLiteral("id"), item.id);
        line.insert(QStringLiteral("itemType"), item.itemType);
        line.insert(QStringLiteral("storeServiceId"), textOrNull(item.storeServiceId));
        line.insert(QStringLiteral("storeProductId"), productId.isEmpty()
                                                           ? QJsonValue(QJsonValue::Null)
                                                           : QJsonValue(serverProducts.value(productId)));
        line.insert(QStringLiteral("itemName"), item.itemName);
        line.insert(QStringLiteral("quantity"), item.quantity);
        line.insert(QStringLiteral("unitPrice"), item.unitPrice);
        line.insert(QStringLiteral("totalPrice"), item.totalPrice);
        line.insert(QStringLiteral("performedBy"), textOrNull(item.performedBy));
        lines.append(line);
    }
    QJsonArray paid;
    // Every payment of the job goes with each upload, under its own id, not just those added since
    // the last one.
    for (const LocalServiceJobPayment &p : payments) {
        QJsonObject payment;
        payment.insert(QStringLiteral("id"), p.id);
        payment.insert(QStringLiteral("amount"), p.amount);
        payment.insert(QStringLiteral("method"), p.method);
        payment.insert(QStringLiteral("note"), textOrNull(p.note));
        payment.insert(QStringLiteral("paidAt"), isoUtc(p.paidAt));
        paid.append(payment);
    }
    QJsonObject body;
    body.insert(QStringLiteral("id"), job.id);
    body.insert(QStringLiteral("customerId"), textOrNull(job.customerId));
    body.insert(QStringLiteral("customerName"), textOrNull(job.customerName));
    body.insert(QStringLiteral("customerPhone"), textOrNull(job.customerPhone));
    body.insert(QStringLiteral("label"), textOrNull(job.label));
    body.insert(QStringLiteral("status"), job.status);
    body.insert(QStringLiteral("discountAmount"), job.discountAmount);
    body.insert(QStringLiteral("discountType"), textOrNull(job.discountType));
    body.insert(QStringLiteral("saleId"), textOrNull(job.saleId));
    body.insert(QStringLiteral("completedAt"),
                job.completedAt ? QJsonValue(isoUtc(*job.completedAt)) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("items"), lines);
    body.insert(QStringLiteral("payments"), paid);
    return body;
}

// The service is built from the queued payload alone, without reading a local record. Only the six
// listed keys and the id are copied; anything else in the payload, such as storeId, stays out of
// the body.
QJsonObject serviceBody(const QString &serviceId, const QJsonObject &payload)
{
    QJsonObject body;
    body.insert(QStringLiteral("id"), serviceId);
    const QStringList keys{QStringLiteral("name"),     QStringLiteral("description"), QStringLiteral("price"),
                           QStringLiteral("durationMinutes"), QStringLiteral("category"), QStringLiteral("isActive")};
    for (const QString &key : keys) {
        // A key the payload lacks is sent as null, since inserting an undefined value would drop
        // it from the body.
        const QJsonValue v = payload.value(key);
        body.insert(key, v.isUndefined() ? QJsonValue(QJsonValue::Null) : v);
    }
    return body;
}

} // namespace

// The queued payload is ignored: job, lines and payments are read from the database when the
// upload runs, so the newest local state is sent whatever the row held. A job that is gone ends
// the upload without a request.
QCoro::Task<> SyncWorker::syncJob(const SyncQueueData &row, const QJsonObject &, const QString &storeId)
{
    const auto job = m_db->getJob(row.localId);
    if (!job)
        co_return;
    const QList<LocalServiceJobItem> items = m_db->getJobItems(job->id);
    const QList<LocalServiceJobPayment> payments = m_db->getJobPayments(job->id);
    // Each product of the job is resolved once, whatever number of lines name it.
    QHash<QString, QString> serverProducts;
    const QString waitCode = QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_JOB");
    for (const LocalServiceJobItem &item : items) {
        const QString productId = item.productId.value_or(QString()).trimmed();
        // Lines without a product need no lookup and later get a null storeProductId. Example:
        // lines naming p1, p1, p2 and none lead to two lookups.
        if (productId.isEmpty() || serverProducts.contains(productId))
            continue;
        const QString serverId = requireRemoteProduct(productId, waitCode);
        // An id that does not look like a server id gets the same wait code as this job's other
        // product waits. The throw comes before the post, so a job is never sent with only some of
        // its products resolved.
        if (!looksLikeServerId(serverId))
            throw SyncError(waitCode);
        serverProducts.insert(productId, serverId);
    }
    const QJsonObject body = jobBody(*job, items, payments, serverProducts);
    const ApiPath path = pathOf("/stores/{}/jobs", storeId);
    auto request = m_api->client().post(path, body);
    co_await std::move(request);
    // Comes after the awaited post, so a failed request leaves the job unmarked and the exception
    // goes on to the caller.
    m_db->markJobSynced(job->id);
}

QCoro::Task<> SyncWorker::syncService(const SyncQueueData &row, const QJsonObject &payload, const QString &storeId)
{
    // The trimmed id is used both in the deletion path and in the body. An empty one ends the
    // upload quietly, as there is no service to name.
    const QString serviceId = row.localId.trimmed();
    if (serviceId.isEmpty())
        co_return;
    // A deletion needs only the id, so the payload is not read. The error is kept in `failure` and
    // judged after the handler, where a 404 counts as success and anything else is rethrown.
    if (row.operation == QLatin1String("delete")) {
        std::exception_ptr failure;
        const ApiPath path = pathOf("/stores/{}/services/{}", storeId, serviceId);
        try {
            auto request = m_api->client().del(path);
            co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        // A service the server no longer has is gone already: the deletion is done.
        if (failure && httpStatusOf(failure) != 404)
            std::rethrow_exception(failure);
        co_return;
    }
    // Every operation but delete takes this path, so a new service and an edited one are both
    // posted in full to the same address, told apart only by the id in the body. No local record
    // is marked afterwards, unlike for a job.
    const QJsonObject body = serviceBody(serviceId, payload);
    const ApiPath path = pathOf("/stores/{}/services", storeId);
    auto request = m_api->client().post(path, body);
    co_await std::move(request);
}
