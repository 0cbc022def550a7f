// The uploads of the customer book: customers, credits and their repayments, and change notes.
// Each keeps the device's id and stores the server's id in `remote_id`.
#include "core/network/http_client.h"
#include "core/storage/database/app_database.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload_handlers.h"
#include "core/sync/upload/upload_support.h"

namespace SyncUpload {

namespace {

// Where a record that the device creates and later changes goes on the server.
struct RecordEndpoints {
    const char *create; // POST, with the store's id
    const char *change; // PATCH, with the store's and the record's server id
    const char *nested; // the reply's object that may carry the new id ("data".<nested>."id")
};

// A creation ("create") posts the payload with the device's id ("localId") and keeps the id the
// server answers with; a change ("update") patches the record under its server id (the
// device's id while it has none). Any other operation needs no request.
template <class Table> QCoro::Task<> uploadRecord(Upload upload, RecordEndpoints endpoints)
{
    const QString localId = upload.row.localId;
    if (upload.row.operation == QLatin1String("create")) {
        QJsonObject body = upload.payload;
        body.insert(QStringLiteral("localId"), localId);
        const ApiResponse reply = co_await upload.http.post(pathOf(endpoints.create, upload.storeId), body);
        markCreated<Table>(upload, replyId(reply, QLatin1String(endpoints.nested), localId));
        co_return;
    }
    if (upload.row.operation == QLatin1String("update")) {
        const auto record = TypedTable<Table>(upload.db).getById(localId);
        const QString serverId = (record && record->remoteId) ? *record->remoteId : localId;
        co_await upload.http.patch(pathOf(endpoints.change, upload.storeId, serverId), upload.payload);
        markSent<Table>(upload);
    }
}

} // namespace

QCoro::Task<> syncCustomer(Upload upload)
{
    return uploadRecord<CustomersTableTable>(std::move(upload),
                                             {"/stores/{}/customers", "/stores/{}/customers/{}", "customer"});
}

QCoro::Task<> syncChangeIou(Upload upload)
{
    return uploadRecord<ChangeIousTableTable>(
        std::move(upload), {"/stores/{}/change-ious", "/stores/{}/change-ious/{}/settle", "changeIou"});
}

QCoro::Task<> syncCredit(Upload upload)
{
    const QString customer = requireRemoteCustomer(upload.db, upload.payload);
    QJsonObject body = upload.payload;
    body.insert(QStringLiteral("customerId"), customer);
    body.insert(QStringLiteral("localId"), upload.row.localId);
    const ApiResponse reply = co_await upload.http.post(pathOf("/stores/{}/credits", upload.storeId), body);
    markCreated<CreditTransactionsTableTable>(upload, replyId(reply, QStringLiteral("credit"), upload.row.localId));
}

QCoro::Task<> syncCreditPayment(Upload upload)
{
    const QJsonValue creditValue = upload.payload.value(QStringLiteral("creditTransactionId"));
    if (!creditValue.isString())
        throw SyncError(QStringLiteral("type error: creditTransactionId is not a text"));
    const QString creditId = creditValue.toString();
    const auto credit = creditTransactionsTable(upload.db).getById(creditId);
    if (!credit || !credit->remoteId) {
        const bool queued = hasQueuedUpload(upload.db, QStringLiteral("credit"), creditId);
        if ((credit && credit->syncStatus == kSyncFailed) || !queued)
            throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: credit ") + creditId +
                                       QStringLiteral(" will not reach the server"));
        throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY: credit ") + creditId);
    }
    const QString customer = requireRemoteCustomer(upload.db, upload.payload);
    QJsonObject body = upload.payload;
    body.insert(QStringLiteral("customerId"), customer);
    body.insert(QStringLiteral("localId"), upload.row.localId);
    const ApiResponse reply =
        co_await upload.http.post(pathOf("/stores/{}/credits/{}/payments", upload.storeId, *credit->remoteId), body);
    markCreated<CreditPaymentsTableTable>(upload, replyId(reply, QStringLiteral("payment"), upload.row.localId));
}

} // namespace SyncUpload
