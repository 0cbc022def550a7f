#pragma once

class RootProviders;

// Registers the splash, the welcome screen, the salesperson's three sign-in screens and
// the store picker with the router, built over the root's state holders.
void registerAuthEntryScreens(RootProviders &providers);
