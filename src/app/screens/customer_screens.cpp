/*
 * Stores the builders for the customers list, the outstanding credits, one customer's profile and
 * the receipt layout editor. They run later than addCustomerScreens itself: repositories are
 * looked up in the locator at the moment a screen opens, while the navigator is obtained once and
 * shared by the first three.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/network/api_client.h"
#include "core/network/api_config.h"
#include "core/session/session.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/screens/customer_profile_screen.h"
#include "features/customers/presentation/screens/customers_list_screen.h"
#include "features/customers/presentation/screens/outstanding_credits_screen.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/data/store_logo_repository.h"
#include "features/settings/presentation/screens/receipt_template_screen.h"

#include <QUrl>

void addCustomerScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    // The braces fill the Dependencies members by position: repository, session, navigator.
    // Reordering the members of that struct would break this line and the outstanding credits
    // builder below.
    screens.customersList = [root, navigator](const ScreenArgs &) -> QWidget * {
        return new CustomersListScreen({root->locator().get<CustomerRepository>(), root->sessionPtr(), navigator});
    };
    screens.outstandingCredits = [root, navigator](const ScreenArgs &) -> QWidget * {
        return new OutstandingCreditsScreen({root->locator().get<CustomerRepository>(), root->sessionPtr(), navigator});
    };
    screens.customerProfile = [root, navigator](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        CustomerProfileScreen::Dependencies deps;
        deps.customers = locator.get<CustomerRepository>();
        // The profile needs the change notes as well as the customer data, so it draws on two
        // repositories.
        deps.notes = locator.get<ChangeIouRepository>();
        deps.session = root->sessionPtr();
        deps.navigator = navigator;
        const auto profile = args.valueAs<CustomerProfileRoute>();
        // The route is translated into a starting tab by the screen's own static function, which
        // keeps the knowledge of its tabs out of this table.
        return new CustomerProfileScreen(std::move(deps), profile.customerId,
                                         CustomerProfileScreen::initialTabOf(profile));
    };
    screens.receiptTemplate = [root](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        ReceiptTemplateScreen::Dependencies deps;
        deps.templates = locator.get<ReceiptTemplateRepository>();
        // The logo repository is made for this one screen from the shared ApiClient and the API's
        // base address; it is not registered in the locator.
        deps.logos = std::make_shared<StoreLogoRepository>(locator.get<ApiClient>(), QUrl(apiBaseUrl()));
        deps.session = root->sessionPtr();
        return new ReceiptTemplateScreen(std::move(deps));
    };
}
