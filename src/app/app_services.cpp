#include "app/app_services.h"

#include "app/di/service_locator.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/services/notification_service.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/sync_worker.h"
#include "core/sync/user_stores.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/photo_upload_queue.h"

namespace {
template <class T> std::function<std::shared_ptr<T>()> ifRegistered(ServiceLocator &locator)
{
    return [l = &locator] { return l->getIfRegistered<T>(); };
}

// The list StoreBloc holds: known once it is loaded (or switching between its stores).
class StoreBlocUserStores : public UserStores {
public:
    explicit StoreBlocUserStores(std::shared_ptr<StoreBloc> bloc) : m_bloc(std::move(bloc)) {}

    std::optional<QSet<QString>> storeIds() const override
    {
        const StoreState state = m_bloc->state();
        if (!state.is<StoreLoaded>() && !state.is<StoreSwitching>())
            return std::nullopt;
        QSet<QString> ids;
        for (const StoreModel &store : state.stores())
            if (!store.id.trimmed().isEmpty())
                ids.insert(store.id.trimmed());
        return ids;
    }
    std::optional<QString> currentStoreId() const override
    {
        const std::optional<StoreModel> store = m_bloc->state().currentStore();
        if (!store || store->id.trimmed().isEmpty())
            return std::nullopt;
        return store->id.trimmed();
    }
    QMetaObject::Connection onChange(QObject *context, std::function<void()> changed) override
    {
        return QObject::connect(m_bloc.get(), &StoreBloc::stateChanged, context, std::move(changed));
    }

private:
    std::shared_ptr<StoreBloc> m_bloc;
};
} // namespace

std::shared_ptr<UserStores> userStoresOf(std::shared_ptr<StoreBloc> stores)
{
    return std::make_shared<StoreBlocUserStores>(std::move(stores));
}

SyncWorker &appSyncWorker()
{
    static SyncWorker *worker = new SyncWorker;
    return *worker;
}

NotificationService &appNotificationService()
{
    static NotificationService service;
    return service;
}

SyncPassRequest appSyncPassRequest()
{
    return [] { Guarded::startDetached(appSyncWorker().triggerSync()); };
}

void initializeSyncWorker(SyncWorker &worker, ServiceLocator &locator)
{
    if (worker.isInitialized())
        return;
    // The store list first: the first pass, which starts at once, takes the rows of its stores.
    worker.setUserStores(locator.getIfRegistered<UserStores>());
    worker.initializeWithPlatformHooks(locator.get<AppDatabase>(), locator.get<ApiClient>(),
                                       locator.get<SecureStorageService>());
    // The condition photos kept on the device go to the image host after a good pass.
    if (auto inventory = locator.getIfRegistered<InventoryRepository>()) {
        auto photos = std::make_shared<PhotoUploadQueue>(locator.get<AppDatabase>(), std::move(inventory),
                                                         QUrl(locator.get<ApiClient>()->client().options().baseUrl));
        worker.setPhotoDrain([photos] { return photos->drain(); });
    }
}

SidebarSources sidebarSourcesOf(ServiceLocator &locator)
{
    if (!locator.isRegistered<SidebarModel>())
        locator.registerInstance(std::make_shared<SidebarModel>());
    return locator.get<SidebarModel>();
}
