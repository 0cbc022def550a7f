#include "app/root_providers.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/services_screen.h"

void addServicesScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    screens.services = [root](const ScreenArgs &) -> QWidget * {
        ServicesScreen::Dependencies deps;
        deps.services = root->locator().get<ServiceRepository>();
        StoreBloc *stores = &root->store();
        deps.currentStore = [stores] { return stores->state().currentStore(); };
        return new ServicesScreen(std::move(deps));
    };
}
