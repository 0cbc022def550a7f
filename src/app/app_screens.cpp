#include "app/app_screens.h"

#include "app/root_providers.h"
#include "features/auth/presentation/auth_entry_screens.h"
#include "features/auth/presentation/auth_signup_screens.h"
#include "features/sales/sales_screens.h"

// Each feature registers its own screens; one line per feature.
void registerAppScreens(RootProviders &providers)
{
    registerAuthEntryScreens(providers);
    registerAuthSignupScreens(providers);
    registerSalesScreens(providers);
}
