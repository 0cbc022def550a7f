#include "routes/routes.h"

#include "backend_server.h"

void registerAllRoutes(BackendServer &server)
{
    registerSystemRoutes(server);
    registerDiagnosticRoutes(server);
    registerSignupRoutes(server);
    registerAuthRoutes(server);
    registerStoreRoutes(server);
    registerNotificationRoutes(server);
    registerSaleRoutes(server);
    registerExpenseRoutes(server);
    registerProductRoutes(server);
    registerCategoryRoutes(server);
    registerCreditRoutes(server);
    registerServiceRoutes(server);
    registerDeviceRoutes(server);
    registerInvoiceRoutes(server);
    registerRecoveryRoutes(server);
    registerPullRoutes(server);
    registerProductImportRoutes(server);
    registerReportRoutes(server);
    registerMarketRoutes(server);
    registerAgentOrderRoutes(server);
    registerLogoRoutes(server);
    registerImageHostRoutes(server);
}
