#include "app/app_services.h"

#include "app/di/service_locator.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/services/notification_service.h"
#include "core/session/session.h"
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
} // namespace

void followStoreHolder(Session &session, StoreBloc &stores)
{
    // The list is known once it is loaded (or while switching between its stores).
    const auto copy = [held = &session, bloc = &stores] {
        const StoreState state = bloc->state();
        std::optional<QList<StoreModel>> list;
        if (state.is<StoreLoaded>() || state.is<StoreSwitching>())
            list = state.stores();
        held->setStores(std::move(list), state.currentStore());
    };
    QObject::connect(&stores, &StateHolderBase::stateChanged, &session, copy);
    copy();
}

std::shared_ptr<Session> sessionOfStores(StoreBloc &stores)
{
    auto session = std::make_shared<Session>();
    followStoreHolder(*session, stores);
    return session;
}

void nameStockLedgerActorFrom(const Session &session, std::function<std::shared_ptr<AppDatabase>()> database)
{
    // A database starts with nobody named: it is asked for (and so made) only once somebody is.
    auto named = std::make_shared<std::optional<QString>>();
    const auto name = [held = &session, database = std::move(database), named] {
        if (held->employeeId() == *named)
            return;
        if (const std::shared_ptr<AppDatabase> db = database()) {
            db->setStockLedgerActorId(held->employeeId());
            *named = held->employeeId();
        }
    };
    QObject::connect(&session, &Session::changed, &session, name);
    name();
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
