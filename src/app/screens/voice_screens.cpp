// The voice intake screen, over the service locator.
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "features/categories/data/category_template_repository.h"
#include "features/voice_intake/presentation/screens/voice_intake_screen.h"

void addVoiceScreens(AppScreens &screens, RootProviders &providers)
{
    // Captured by pointer in the factory below, which is kept in `screens` after this call
    // returns; `providers` must therefore outlive any use of that factory.
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    // Runs each time the screen is asked for, so the database, the API client and the session
    // pointer are fetched then and not at registration. The new widget is returned as a raw
    // pointer for the caller to own.
    screens.voiceIntake = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        VoiceIntakeScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.database = locator.get<AppDatabase>();
        deps.api = locator.get<ApiClient>();
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        return new VoiceIntakeScreen(std::move(deps));
    };
}
