#pragma once

class RootProviders;

// Registers the sale screen ("PosScreen") and the after-sale screen ("SaleCompletedScreen")
// with the router, built from the service locator and the root state holders.
void registerSalesScreens(RootProviders &providers);
