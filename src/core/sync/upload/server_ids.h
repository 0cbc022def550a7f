#pragma once

// The server ids that uploads send in place of the device's ids, and the dependency errors
// raised while a record the row refers to is not on the server yet (a wait) or never will be
// (a failure that sends the row to the dead letters).

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <optional>

class AppDatabase;

namespace SyncUpload {

// The server-id test: the trimmed text is a UUID (8-4-4-4-12 hexadecimal digits).
bool looksLikeServerId(const QString &text);

// Whether a queue row other than `exceptRowId` still has an upload of the entity to send.
bool hasQueuedUpload(AppDatabase &db, const QString &entityType, const QString &localId,
                     const QString &exceptRowId = {});

// The server id to send for a local product: the id itself when the device holds no such row;
// none while it waits for its creation upload; else its remote id, or its own id (a product
// pulled from the server keeps the server's id).
std::optional<QString> resolveRemoteProductId(AppDatabase &db, const QString &productId);
// The product's server id read from its local row: the remote id, else the id of a row that is
// not waiting for its creation; empty otherwise (also for a missing row).
QString productServerIdFromRow(AppDatabase &db, const QString &productId);
// Why a product without a server id cannot be sent: still on its way (`waitCode`, a wait), or
// never going to arrive (given up, or gone with nothing queued for it).
[[noreturn]] void productDependency(AppDatabase &db, const QString &productId, bool queued, const QString &waitCode);
// A product that must be on the server before the row can go: its server id, a wait
// (`waitCode`) while its upload is on the way, or a failure when it never will be.
QString requireRemoteProduct(AppDatabase &db, const QString &productId, const QString &waitCode);
// The same, and the id must be a server id; else the wait `tempIdCode`.
QString requireServerProductId(AppDatabase &db, const QString &productId, const QString &waitCode,
                               const QString &tempIdCode);

// The server id to send for a local customer: the id itself when the device holds no such row;
// its remote id when it has one; none while it waits for its creation; else its own id.
std::optional<QString> resolveRemoteCustomerId(AppDatabase &db, const QString &customerId);
// The server id of the customer a credit or repayment payload names ("customerId"):
// "CUSTOMER_ID_MISSING" without one, a wait while the customer is on its way, a failure when
// it never will be.
QString requireRemoteCustomer(AppDatabase &db, const QJsonObject &payload);

// Optional customer or sale references (blank or null: none): their server id, or none.
std::optional<QString> remoteCustomerFor(AppDatabase &db, const QVariant &value);
std::optional<QString> remoteSaleFor(AppDatabase &db, const QVariant &value);

} // namespace SyncUpload
