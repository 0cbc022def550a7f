/*
 * Registers four route groups; handle() tries routes in registration order.
 */
#include "backend_server.h"
#include "routes/routes.h"

void registerAllRoutes(BackendServer &server)
{
    registerSystemRoutes(server);
    registerAuthRoutes(server);
    registerDiagnosticRoutes(server);
    registerSyncUploadRoutes(server);
}
