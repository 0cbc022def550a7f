/*
 * Serves a store's service catalogue and its commission rows from the REST API, and takes
 * catalogue edits on the device. A fetched catalogue is parsed, kept in the local database and
 * then overlaid with edits still waiting in the sync queue. When the request itself fails, the
 * local copy answers instead. Creating, updating and deleting do not call the server: each writes
 * the local row and a queue entry in one transaction, then asks for an upload pass. Database and
 * network errors caught on the way come back as a Failure in std::expected.
 */
#include "features/services/data/repositories/service_repository.h"

#include "core/models/json_fields.h"
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/utils/variant_kinds.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QUuid>
#include <cmath>

namespace {

// The number under `key` truncated toward zero; none when absent, null or not a number.
std::optional<qint64> wholeNumber(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (!variantIsNumber(v))
        return std::nullopt;
    // Integers are returned without passing through a double, which would lose digits in very
    // large values.
    if (variantIsInteger(v))
        return v.toLongLong();
    const double d = std::trunc(v.toDouble());
    // The test comes before the cast, because casting NaN, infinity or a double outside the qint64
    // range is undefined in C++. So 12.9 gives 12, -12.9 gives -12, and 1e16 gives none.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// The text under `key`; none when absent or null.
std::optional<QString> optionalText(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (!variantIsPresent(v))
        return std::nullopt;
    return v.toString();
}

// Only a real bool counts. The text "true" or the number 1 gives none, and the caller then uses
// its own default: true for a new service, the stored flag for an edit.
std::optional<bool> optionalFlag(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

// A reply that is not of the catalogue's shape.
class CatalogueShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

ApiPath servicesPath(const QString &storeId)
{
    return ApiPath::build(u"/stores/{}/services", {storeId});
}

// A missing or null payload or list means an empty catalogue, while a wrong type throws. One bad
// entry fails the whole reply, so a partial list is never returned, and getServices() does not
// reach the step that replaces the local copy.
QList<StoreServiceModel> parseCatalogue(const ApiResponse &reply)
{
    if (!reply.data.isObject())
        throw CatalogueShapeError("services reply: the body is not an object");
    const QJsonValue data = reply.payload();
    if (data.isUndefined() || data.isNull())
        return {};
    if (!data.isObject())
        throw CatalogueShapeError("services reply: data is not an object");
    const QJsonValue list = data.toObject().value(QStringLiteral("services"));
    if (list.isUndefined() || list.isNull())
        return {};
    if (!list.isArray())
        throw CatalogueShapeError("services reply: services is not a list");
    QList<StoreServiceModel> services;
    services.reserve(list.toArray().size());
    for (const QJsonValue &row : list.toArray()) {
        if (!row.isObject())
            throw CatalogueShapeError("services reply: a service is not an object");
        services.append(StoreServiceModel::fromJson(row.toObject()));
    }
    return services;
}

ApiPath commissionsPath(const QString &storeId)
{
    return ApiPath::build(u"/stores/{}/commissions", {storeId});
}

// Follows the same rules as parseCatalogue(): missing or null means no rows, a wrong type anywhere
// throws and no partial list comes back.
QList<CommissionRow> parseCommissions(const ApiResponse &reply)
{
    if (!reply.data.isObject())
        throw CatalogueShapeError("commissions reply: the body is not an object");
    const QJsonValue data = reply.payload();
    if (data.isUndefined() || data.isNull())
        return {};
    if (!data.isObject())
        throw CatalogueShapeError("commissions reply: data is not an object");
    const QJsonValue list = data.toObject().value(QStringLiteral("commissions"));
    if (list.isUndefined() || list.isNull())
        return {};
    if (!list.isArray())
        throw CatalogueShapeError("commissions reply: commissions is not a list");
    QList<CommissionRow> rows;
    rows.reserve(list.toArray().size());
    for (const QJsonValue &row : list.toArray()) {
        if (!row.isObject())
            throw CatalogueShapeError("commissions reply: a row is not an object");
        rows.append(CommissionRow::fromJson(row.toObject()));
    }
    return rows;
}

} // namespace

ServiceRepository::ServiceRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                                     SyncPassRequest triggerSync)
    : m_api(std::move(api)), m_db(std::move(db)), m_triggerSync(std::move(triggerSync))
{
}

// The store id is taken by value because this is a coroutine: a reference could outlive the
// caller's string while the request is suspended.
QCoro::Task<std::expected<QList<StoreServiceModel>, Failure>> ServiceRepository::getServices(QString storeId)
{
    ApiResponse reply;
    try {
        reply = co_await m_api->client().get(servicesPath(storeId));
    } catch (const ApiRequestError &error) {
        // No answer, or an error answer: what this device keeps stands in.
        QList<StoreServiceModel> cached = readCachedServices(storeId);
        // The local copy already contains this device's own edits, so it is returned without
        // withUnsentChanges(). An empty one cannot be told apart from one that was never filled or
        // could not be read, so the request's error is reported instead.
        if (!cached.isEmpty())
            co_return cached;
        // Failure::fromCurrent() takes no argument and works from the exception being handled, so
        // it has to be called inside the catch block.
        co_return std::unexpected(Failure::fromCurrent());
    } catch (const std::exception &error) {
        co_return std::unexpected(Failure::fromCurrent());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
    // A separate try, because a reply did arrive: one that cannot be parsed is reported as a
    // failure and does not fall back to the local copy.
    try {
        QList<StoreServiceModel> services = parseCatalogue(reply);
        cacheServices(storeId, services);
        co_return withUnsentChanges(storeId, services);
    } catch (const std::exception &error) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<std::expected<QList<CommissionRow>, Failure>> ServiceRepository::getCommissions(QString storeId)
{
    try {
        // Thrown inside the try so that a missing client reaches the caller as a Failure like any
        // other error. Commissions have no local copy to fall back on.
        if (!m_api)
            throw std::runtime_error("no REST client");
        const ApiResponse reply = co_await m_api->client().get(commissionsPath(storeId));
        co_return parseCommissions(reply);
    } catch (const std::exception &error) {
        co_return std::unexpected(Failure::fromCurrent());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

std::expected<StoreServiceModel, Failure> ServiceRepository::createService(const QString &storeId,
                                                                           const QVariantMap &data)
{
    try {
        StoreServiceModel service;
        const std::optional<QString> givenId = optionalText(data, QStringLiteral("id"));
        // A given id is used exactly as it came, so the caller can choose it beforehand; a missing
        // or blank one is replaced by a new UUID.
        service.id =
            givenId && !givenId->trimmed().isEmpty() ? *givenId : QUuid::createUuid().toString(QUuid::WithoutBraces);
        service.name = optionalText(data, QStringLiteral("name")).value_or(QString()).trimmed();
        service.description = optionalText(data, QStringLiteral("description"));
        service.category = optionalText(data, QStringLiteral("category"));
        // A price that is missing or not a number becomes 0, and 19.9 becomes 19.
        service.price = wholeNumber(data, QStringLiteral("price")).value_or(0);
        service.durationMinutes = wholeNumber(data, QStringLiteral("durationMinutes"));
        service.isActive = optionalFlag(data, QStringLiteral("isActive")).value_or(true);
        // Tested on the trimmed name and before any write, so a refused service leaves neither a
        // row nor a queue entry.
        if (service.name.isEmpty())
            return std::unexpected(Failure::of(FailureKind::invalidInput, QString::fromLatin1(kNameRequired)));
        writeAndQueue(storeId, service, QStringLiteral("create"));
        return service;
    } catch (const std::exception &error) {
        return std::unexpected(Failure::fromCurrent());
    }
}

std::expected<void, Failure> ServiceRepository::updateService(const QString &storeId, const QString &serviceId,
                                                              const QVariantMap &data)
{
    try {
        // The stored service of this store, active or not (an edit keeps its own flag).
        std::optional<StoreServiceModel> stored;
        // A row that belongs to another store counts as not stored, so none of its values are
        // carried into this edit.
        if (const auto row = m_db->jobService().getService(serviceId); row && row->storeId == storeId)
            stored = StoreServiceModel::fromLocal(*row);

        // The whole row is written and the whole service is queued, so each field that the edit
        // leaves out must be filled from the stored one. Without a stored row the defaults apply
        // and the edit has to bring a name.
        StoreServiceModel service;
        service.id = serviceId;
        const QString name = optionalText(data, QStringLiteral("name")).value_or(QString()).trimmed();
        // A blank name does not clear the stored one. The error below arises only when neither the
        // edit nor the stored service has a name.
        service.name = !name.isEmpty() ? name : (stored ? stored->name : QString());
        const QString descriptionKey = QStringLiteral("description");
        // Here the presence of the key decides: {"description": null} clears the text, while
        // leaving the key out keeps it. Category works the same way.
        service.description = data.contains(descriptionKey) ? optionalText(data, descriptionKey)
                                                            : (stored ? stored->description : std::nullopt);
        const QString categoryKey = QStringLiteral("category");
        service.category =
            data.contains(categoryKey) ? optionalText(data, categoryKey) : (stored ? stored->category : std::nullopt);
        // Unlike the description, a null price keeps the stored one: with 500 stored, {"price":
        // null} leaves 500 and {"price": 0} sets 0.
        service.price = wholeNumber(data, QStringLiteral("price")).value_or(stored ? stored->price : qint64(0));
        // An emptied duration (null under the key) clears it.
        const QString durationKey = QStringLiteral("durationMinutes");
        // A value under the key that is not a number clears the duration too, since wholeNumber()
        // gives none for it.
        service.durationMinutes = data.contains(durationKey) ? wholeNumber(data, durationKey)
                                                             : (stored ? stored->durationMinutes : std::nullopt);
        service.isActive = optionalFlag(data, QStringLiteral("isActive")).value_or(stored ? stored->isActive : true);
        if (service.name.isEmpty())
            return std::unexpected(Failure::of(FailureKind::invalidInput, QString::fromLatin1(kNameRequired)));
        writeAndQueue(storeId, service, QStringLiteral("update"));
        return {};
    } catch (const std::exception &error) {
        return std::unexpected(Failure::fromCurrent());
    }
}

std::expected<void, Failure> ServiceRepository::deleteService(const QString &storeId, const QString &serviceId)
{
    try {
        AppDatabase &db = *m_db;
        // The removal and its queue entry stand or fall together: a removal without an entry would
        // never reach the server. The entry names the service by its id, so the payload needs only
        // the store.
        db.transaction([&] {
            db.jobService().deleteServiceLocally(serviceId);
            enqueueChange(db, {QString::fromLatin1(kEntityType), QStringLiteral("delete"), serviceId,
                               queuePayload({{QStringLiteral("storeId"), storeId}}), QueueRowKey::entity});
        });
    } catch (const std::exception &error) {
        return std::unexpected(Failure::fromCurrent());
    }
    // Reached only when the transaction went through, since the catch above returns.
    if (m_triggerSync)
        m_triggerSync();
    return {};
}

// Example: the server sends A, B and C, while the queue holds an edit of B, a removal of C and a
// new D. A is taken from the server, B from the local copy, C is dropped because no local row is
// left, and D is added at the end.
QList<StoreServiceModel> ServiceRepository::withUnsentChanges(const QString &storeId,
                                                              const QList<StoreServiceModel> &fromServer)
{
    QSet<QString> unsent;
    try {
        // The queue is read for all stores at once. An entry of another store does no harm, as its
        // id matches neither the server's list nor this store's local rows.
        for (const SyncQueueData &row : m_db->syncQueue().getUnsentSyncItems())
            if (row.entityType == QLatin1String(kEntityType))
                unsent.insert(row.localId);
    } catch (const std::exception &error) {
        qWarning().noquote() << "[ServiceRepository] unsent changes not read:" << error.what();
        // If the queue cannot be read, the server's list is still usable, so it is returned
        // without the local edits.
        return fromServer;
    }
    if (unsent.isEmpty())
        return fromServer;
    // What the server has not heard of yet is shown as this device holds it: a change in
    // place of the server's copy, a new service after the others, a removal left out.
    QHash<QString, StoreServiceModel> local;
    for (const StoreServiceModel &service : readCachedServices(storeId))
        local.insert(service.id, service);
    QList<StoreServiceModel> services;
    QSet<QString> listed;
    for (const StoreServiceModel &service : fromServer) {
        // Each id the server sent is noted, whatever happens to it next, so that an edited service
        // is not added a second time by the last loop.
        listed.insert(service.id);
        if (!unsent.contains(service.id))
            services.append(service);
        else if (local.contains(service.id))
            services.append(local.value(service.id));
    }
    // Goes through the local list again and not the hash, because a QHash has no fixed order and
    // new services would change places between calls.
    for (const StoreServiceModel &service : readCachedServices(storeId))
        if (unsent.contains(service.id) && !listed.contains(service.id))
            services.append(service);
    return services;
}

QList<StoreServiceModel> ServiceRepository::readCachedServices(const QString &storeId)
{
    QList<StoreServiceModel> services;
    try {
        for (const LocalService &row : m_db->jobService().getServicesForStore(storeId))
            services.append(StoreServiceModel::fromLocal(row));
    } catch (const std::exception &error) {
        qWarning().noquote() << "[ServiceRepository] cached services not read:" << error.what();
        // Drops the rows read before the error, so a caller gets the full list or an empty one,
        // never a part.
        services.clear();
    }
    return services;
}

void ServiceRepository::cacheServices(const QString &storeId, const QList<StoreServiceModel> &services)
{
    try {
        QList<LocalServicesCompanion> rows;
        rows.reserve(services.size());
        for (const StoreServiceModel &service : services)
            rows.append(service.toLocal(storeId));
        m_db->jobService().replaceServicesForStore(storeId, rows);
    } catch (const std::exception &error) {
        // Failing to keep the copy is only logged: the caller still gets the list the server has
        // just sent.
        qWarning().noquote() << "[ServiceRepository] services not kept locally:" << error.what();
    }
}

// Shared end of createService() and updateService(). Errors are not caught here; they go up to
// those two, which turn them into a Failure.
void ServiceRepository::writeAndQueue(const QString &storeId, const StoreServiceModel &service,
                                      const QString &operation)
{
    AppDatabase &db = *m_db;
    db.transaction([&] {
        // The row and the queued payload are built from the same service object, so what is
        // uploaded matches what the device shows.
        db.jobService().upsertServices({service.toLocal(storeId)});
        enqueueChange(db, {QString::fromLatin1(kEntityType), operation, service.id,
                           queuePayload(service.toPayload(storeId)), QueueRowKey::entity});
    });
    if (m_triggerSync)
        m_triggerSync();
}
