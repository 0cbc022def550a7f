#pragma once

#include "core/error/failure.h"
#include "core/sync/sync_pass_request.h"
#include "features/services/data/models/commission_row.h"
#include "features/services/data/models/store_service_model.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;

// The store's service catalogue. Reads come from the server with the local rows as the
// fallback when the server cannot be reached; changes are written local-first: the local
// row and its queue row "service_<id>" in one transaction, then an upload pass is asked
// for. Every result is either the failure or the value; nothing throws.
class ServiceRepository {
public:
    static constexpr const char *kEntityType = "service";
    // The reason of the failure of a service left without a name: a fixed key the screen
    // words in its own language.
    static constexpr const char *kNameRequired = "Name is required";

    // triggerSync asks for an upload pass; it must return at once.
    ServiceRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> db,
                      SyncPassRequest triggerSync = {});

    // GET "/stores/{storeId}/services": the reply's "data"."services" in the order received
    // (a missing "data" or "services" is an empty list), which then replace the store's local
    // rows, but for services with a change still to upload: those keep their local state, in
    // the store's rows and in the list returned (a new one at its end, a removed one left out). When the request fails
    // (no network, an HTTP error) the store's active local rows are the result, or the failure when there are
    // none; a reply that does not read gives the failure without the fallback.
    QCoro::Task<std::expected<QList<StoreServiceModel>, Failure>> getServices(QString storeId);

    // `data` holds "id" (optional), "name", "price", "description", "durationMinutes",
    // "category" and "isActive" (optional). An empty name (after trimming) is refused with
    // kNameRequired and nothing is written. Queued as "create".
    std::expected<StoreServiceModel, Failure> createService(const QString &storeId, const QVariantMap &data);
    // Merges `data` over the stored service: a blank or absent name, a null or absent price
    // and an absent or null active flag keep the stored value; description, category and
    // duration take the map's value when the key is there (null clears them). Queued as
    // "update".
    std::expected<void, Failure> updateService(const QString &storeId, const QString &serviceId,
                                               const QVariantMap &data);
    // Removes the local row and queues "delete" with {"storeId"}; past sales are untouched.
    std::expected<void, Failure> deleteService(const QString &storeId, const QString &serviceId);

    // GET "/stores/{storeId}/commissions": the reply's "data"."commissions" in the order
    // received (a missing "data" or "commissions" is an empty list). Any failure (no network,
    // an HTTP error, a reply or a row that does not read) gives the failure.
    QCoro::Task<std::expected<QList<CommissionRow>, Failure>> getCommissions(QString storeId);

private:
    QList<StoreServiceModel> readCachedServices(const QString &storeId);
    // The server's list with this device's changes that have not reached it yet.
    QList<StoreServiceModel> withUnsentChanges(const QString &storeId, const QList<StoreServiceModel> &fromServer);
    void cacheServices(const QString &storeId, const QList<StoreServiceModel> &services);
    // The local row and its queue row, in one transaction; then an upload pass.
    void writeAndQueue(const QString &storeId, const StoreServiceModel &service, const QString &operation);

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<AppDatabase> m_db;
    SyncPassRequest m_triggerSync;
};
