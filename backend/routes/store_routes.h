#pragma once

class BackendServer;

// Stores: the signed-in user's list ("/stores/mine"), creating a further store (owners) and
// editing a store's address, business type or currency (its owner or an admin).
void registerStoreRoutes(BackendServer &server);
