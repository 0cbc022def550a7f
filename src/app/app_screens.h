#pragma once

class RootProviders;

// Registers every built screen with the router, by the screen name its route opens. The
// builders capture the providers (the state holders a screen listens to); a screen not
// registered here opens its placeholder page.
void registerAppScreens(RootProviders &providers);
