#pragma once

class BackendServer;

// One registration function per area of routes, each in routes/<area>_routes.cpp;
// registerAllRoutes (declared in backend_server.h, written in routes.cpp) calls them all.
void registerSystemRoutes(BackendServer &server);
void registerDiagnosticRoutes(BackendServer &server);
void registerSignupRoutes(BackendServer &server);
void registerAuthRoutes(BackendServer &server);
void registerStoreRoutes(BackendServer &server);
void registerNotificationRoutes(BackendServer &server);
// The signed-in user's account: profile, PIN proof and change, data export.
void registerAccountRoutes(BackendServer &server);
void registerExportRoutes(BackendServer &server);
// A store's team, its settings kept on the server, and help.
void registerTeamRoutes(BackendServer &server);
void registerSettingsRoutes(BackendServer &server);
void registerSupportRoutes(BackendServer &server);
// The assistants: advisor chat, voice intake, achievements.
void registerAdvisorRoutes(BackendServer &server);
void registerVoiceRoutes(BackendServer &server);
void registerGamificationRoutes(BackendServer &server);
// Uploads of the sync engine, over the record store (sync_store.h).
void registerSaleRoutes(BackendServer &server);
void registerExpenseRoutes(BackendServer &server);
void registerProductRoutes(BackendServer &server);
void registerCategoryRoutes(BackendServer &server);
void registerCreditRoutes(BackendServer &server);
void registerServiceRoutes(BackendServer &server);
void registerDeviceRoutes(BackendServer &server);
void registerInvoiceRoutes(BackendServer &server);
void registerRecoveryRoutes(BackendServer &server);
// The pulls of the sync engine: every collection of the record store.
void registerPullRoutes(BackendServer &server);
// Reads and actions that need the server at once.
void registerProductImportRoutes(BackendServer &server);
void registerReportRoutes(BackendServer &server);
void registerMarketRoutes(BackendServer &server);
void registerAgentOrderRoutes(BackendServer &server);
void registerLogoRoutes(BackendServer &server);
// The stand-in image host (routes/image_host.h).
void registerImageHostRoutes(BackendServer &server);
