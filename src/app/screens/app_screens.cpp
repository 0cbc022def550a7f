/*
 * Makes the full table of screen builders by passing one empty AppScreens through the features'
 * add functions, which fill in their own fields.
 */
#include "app/screens/app_screens.h"

// Each feature adds its own screens; one line per feature.
AppScreens appScreens(RootProviders &providers)
{
    AppScreens screens;
    addAuthEntryScreens(screens, providers);
    addAuthSignupScreens(screens, providers);
    // Must run before addDashboardScreens, which copies screens.pos as it stands at that moment;
    // the other way round, the salesperson's home would get no sale screen.
    addSalesScreens(screens, providers);
    addDashboardScreens(screens, providers);
    addInventoryScreens(screens, providers);
    addEmployeeScreens(screens, providers);
    addServicesScreens(screens, providers);
    addCreditBookScreens(screens, providers);
    addCustomerScreens(screens, providers);
    addInvoiceScreens(screens, providers);
    addSettingsScreens(screens, providers);
    addReportScreens(screens, providers);
    addSwapScreens(screens, providers);
    addEngagementScreens(screens, providers);
    addVoiceScreens(screens, providers);
    return screens;
}
