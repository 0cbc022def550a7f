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
}
