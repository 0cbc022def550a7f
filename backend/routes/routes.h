#pragma once

class BackendServer;

// One registration function per area of routes; registerAllRoutes calls them all.
void registerSystemRoutes(BackendServer &server);
void registerAuthRoutes(BackendServer &server);
void registerDiagnosticRoutes(BackendServer &server);
void registerSyncUploadRoutes(BackendServer &server);
void registerSyncUploadMoreRoutes(BackendServer &server);
void registerProductReadRoutes(BackendServer &server);
void registerNotificationRoutes(BackendServer &server);
void registerPullRoutes(BackendServer &server);
