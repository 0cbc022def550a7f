#include "backend_server.h"
#include "routes/routes.h"
#include "account_store.h"
#include "routes/store_routes.h"

void registerAllRoutes(BackendServer &server)
{
    registerSystemRoutes(server);
    registerAuthRoutes(server);
    registerAccountRoutes(server);
    registerStoreRoutes(server);
    registerNotificationRoutes(server);
    registerDiagnosticRoutes(server);
    registerSyncUploadRoutes(server);
    registerSyncUploadMoreRoutes(server);
    registerProductReadRoutes(server);
    registerPullRoutes(server);
}
