/*
 * Makes the account tables, then passes the one server object to each area's registration
 * function, which adds that area's routes to it. Nothing comes back from these calls and no state
 * is kept here. A new area needs both a declaration in routes.h and a call in this list: with the
 * declaration alone the program still compiles, but this function does not register the area's
 * paths.
 */
#include "routes/routes.h"

#include "account_store.h"
#include "backend_server.h"

void registerAllRoutes(BackendServer &server)
{
    // The account tables are made here, outside any request: made first inside a request
    // that is then refused, they would be rolled back.
    BackendAccounts::ensureSchema(server);
    registerSystemRoutes(server);
    registerDiagnosticRoutes(server);
    registerSignupRoutes(server);
    registerAuthRoutes(server);
    registerStoreRoutes(server);
    registerNotificationRoutes(server);
    registerAccountRoutes(server);
    registerExportRoutes(server);
    registerTeamRoutes(server);
    registerSettingsRoutes(server);
    registerSupportRoutes(server);
    registerAdvisorRoutes(server);
    registerVoiceRoutes(server);
    registerGamificationRoutes(server);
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
