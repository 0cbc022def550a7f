#pragma once

#include "core/sync/sync_pass_request.h"
#include "core/widgets/desktop_chrome.h"

#include <functional>
#include <memory>

class AppDatabase;
class NotificationService;
class Session;
class ServiceLocator;
class StoreBloc;
class SyncWorker;
class UserStores;

// The process's long-lived objects that the service locator does not hold: the sync
// worker and the push-message service. They live until the process ends; only the
// application reaches them, and hands them (or what they offer) to what it builds.
SyncWorker &appSyncWorker();
NotificationService &appNotificationService();

// Asks the process's sync worker for an upload pass, without waiting: what features are
// given to call after a local write.
SyncPassRequest appSyncPassRequest();

// Keeps `session`'s store part (the list while one is loaded, the current store) equal to
// `stores`, from now on and while both live.
void followStoreHolder(Session &session, StoreBloc &stores);
// A new session whose store part follows `stores` (no member).
std::shared_ptr<Session> sessionOfStores(StoreBloc &stores);
// Names `session`'s salesperson (its employee id; nobody for the owner, an admin or while
// nobody is signed in) as the one who moves the stock in the database `database` gives (none:
// no database yet), now and on every change of the session.
void nameStockLedgerActorFrom(const Session &session, std::function<std::shared_ptr<AppDatabase>()> database);

// Sets `worker` up with the locator's database, REST client and secure storage, listening
// to the application's lifecycle and the network (start-up does this for appSyncWorker()),
// and gives it the session's stores (UserStores).
void initializeSyncWorker(SyncWorker &worker, ServiceLocator &locator);

// The side-bar items every side bar of the window shows, held by the locator (made on first
// use); AppSidebar keeps them up to date.
SidebarSources sidebarSourcesOf(ServiceLocator &locator);
