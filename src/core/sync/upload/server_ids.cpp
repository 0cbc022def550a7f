/*
 * Translates the device's product, customer and sale ids into the ids an upload sends, going by
 * the sync state of the local rows. The resolving functions return an id or none, and the
 * requiring ones build on them and throw instead: `SyncDependencyNotReady` while the id may still
 * come, `SyncDependencyFailed` when it won't. For products, the strict check sits on top of the
 * plain one, and `productDependency` picks the error. Rejected rows have to be caught before
 * resolution, because resolving falls back to a row's own id, which the server doesn't know in
 * that case.
 */
#include "core/sync/upload/server_ids.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/sync_errors.h"
#include "core/sync/upload/upload_support.h"

#include <QRegularExpression>

namespace SyncUpload {

// Tests the shape only: hexadecimal digits in either case, grouped 8-4-4-4-12, with nothing before
// or after. "tmp-1" fails. The trimming applies to the test alone, so the caller's text keeps any
// surrounding spaces.
bool looksLikeServerId(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool hasQueuedUpload(AppDatabase &db, const QString &entityType, const QString &localId, const QString &exceptRowId)
{
    return db.syncQueue().hasOtherSyncItem(entityType, localId, exceptRowId);
}

namespace {

// The server's id for a product as its row says (none while its creation waits to go up).
std::optional<QString> remoteProductIdOf(const std::optional<ProductIds> &product, const QString &productId)
{
    if (!product)
        return productId;
    // This test comes before the remote id is read, so a row waiting for its creation gives none
    // even if it already holds a remote id.
    if (product->syncStatus == kPendingCreate)
        return std::nullopt;
    const QString remote = product->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    return product->id;
}

} // namespace

std::optional<QString> resolveRemoteProductId(AppDatabase &db, const QString &productId)
{
    return remoteProductIdOf(db.deadLetters().productIds(productId), productId);
}

// Differs from `resolveRemoteProductId` in two cases. A missing row gives an empty string instead
// of the id passed in, and a remote id wins even while the creation is pending. A pending row p1
// with remote id r9 gives r9 here and none there.
QString productServerIdFromRow(AppDatabase &db, const QString &productId)
{
    const auto product = db.deadLetters().productIds(productId);
    if (!product)
        return {};
    const QString remote = product->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    if (product->syncStatus != kPendingCreate)
        return product->id;
    return {};
}

// Never returns. Rejection is tested first, whatever `queued` says; then a missing row or an empty
// queue fails; only a known product with an upload queued ends in the wait.
void productDependency(AppDatabase &db, const QString &productId, bool queued, const QString &waitCode)
{
    const auto product = db.deadLetters().productIds(productId);
    if (product && product->syncStatus == kSyncFailed)
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: product ") + productId +
                                   QStringLiteral(" was rejected"));
    if (!product || !queued)
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: product ") + productId +
                                   QStringLiteral(" has no server id and no upload queued"));
    throw SyncDependencyNotReady(waitCode);
}

QString requireRemoteProduct(AppDatabase &db, const QString &productId, const QString &waitCode)
{
    const auto product = db.deadLetters().productIds(productId);
    // Given up on before it reached the server: its own id names nothing there.
    if (product && product->syncStatus == kSyncFailed && product->remoteId.value_or(QString()).trimmed().isEmpty())
        productDependency(db, productId, false, waitCode);
    const auto resolved = remoteProductIdOf(product, productId);
    // The queue is consulted only when no id was found. `productDependency` always throws, so
    // `resolved` holds a value at the dereference below.
    if (!resolved)
        productDependency(db, productId, hasQueuedUpload(db, QStringLiteral("product"), productId), waitCode);
    return *resolved;
}

// An id of the wrong shape is a wait, not a failure. With no local row for "tmp-1", the id
// resolves to itself, fails the shape test and raises `tempIdCode`.
QString requireServerProductId(AppDatabase &db, const QString &productId, const QString &waitCode,
                               const QString &tempIdCode)
{
    const QString resolved = requireRemoteProduct(db, productId, waitCode);
    if (!looksLikeServerId(resolved))
        throw SyncDependencyNotReady(tempIdCode);
    return resolved;
}

// Unlike for products, the remote id is read before the pending state, so a customer that has one
// resolves even while marked as waiting for creation.
std::optional<QString> resolveRemoteCustomerId(AppDatabase &db, const QString &customerId)
{
    const auto customer = customersTable(db).getById(customerId);
    if (!customer)
        return customerId;
    const QString remote = customer->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    if (customer->syncStatus == kPendingCreate)
        return std::nullopt;
    return customer->id;
}

namespace {

// Fails when the customer will never reach the server: given up on, or waiting for a creation
// that nothing will send.
void customerDependency(AppDatabase &db, const QString &customerId, bool queued)
{
    const auto customer = customersTable(db).getById(customerId);
    if (customer && customer->syncStatus == kSyncFailed && customer->remoteId.value_or(QString()).trimmed().isEmpty())
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: customer ") + customerId +
                                   QStringLiteral(" was rejected"));
    // A pending customer whose creation is queued passes through here without an error; the caller
    // turns its missing id into a wait.
    if (customer && !queued && customer->syncStatus == kPendingCreate &&
        customer->remoteId.value_or(QString()).trimmed().isEmpty())
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: customer ") + customerId +
                                   QStringLiteral(" has no server id and no upload queued"));
}

} // namespace

QString requireRemoteCustomer(AppDatabase &db, const QJsonObject &payload)
{
    const QJsonValue customerValue = payload.value(QStringLiteral("customerId"));
    const QString customerId = customerValue.isString() ? customerValue.toString() : QString();
    if (customerId.isEmpty())
        throw SyncError(QStringLiteral("CUSTOMER_ID_MISSING"));
    // Must run before the resolution: a rejected customer without a remote id would otherwise
    // resolve to its own device id and be sent.
    customerDependency(db, customerId, hasQueuedUpload(db, QStringLiteral("customer"), customerId));
    const auto remote = resolveRemoteCustomerId(db, customerId);
    if (!remote)
        throw SyncDependencyNotReady(QStringLiteral("DEPENDENCY_NOT_READY: customer ") + customerId);
    return *remote;
}

// Doesn't throw for a customer still waiting for its creation. It returns none, just as for a
// blank value, so a caller can't tell the two apart from the result.
std::optional<QString> remoteCustomerFor(AppDatabase &db, const QVariant &value)
{
    const QString id = textOf(value).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return resolveRemoteCustomerId(db, id);
}

std::optional<QString> remoteSaleFor(AppDatabase &db, const QVariant &value)
{
    const QString id = textOf(value).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return db.deadLetters().saleLink(id).remoteId;
}

} // namespace SyncUpload
