/*
 * Stores the builders for notifications, the advisor, the achievements, the help pages, support
 * and the bug report. What they need differs widely: the FAQ takes nothing, the legal page only a
 * document from its route, the others a service from the locator. Some dependencies are handed
 * over as getters instead of values, so that the screen asks for them at the time of use.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "features/ai/data/ai_repository.h"
#include "features/ai/presentation/screens/ai_advisor_screen.h"
#include "features/gamification/data/gamification_repository.h"
#include "features/gamification/presentation/screens/gamification_screen.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "features/notifications/presentation/screens/notifications_screen.h"
#include "features/settings/data/support_api.h"
#include "features/settings/presentation/screens/bug_report_screen.h"
#include "features/settings/presentation/screens/help_screens.h"
#include "features/settings/presentation/screens/support_screens.h"

void addEngagementScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    screens.notifications = [root](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        NotificationsScreen::Dependencies deps;
        deps.api = locator.get<ApiClient>();
        // Without a registered cubit the screen still opens, with the ApiClient alone.
        if (locator.isRegistered<NotificationCubit>())
            deps.cubit = &root->notifications();
        return new NotificationsScreen(std::move(deps));
    };
    screens.aiAdvisor = [root](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        AiAdvisorScreen::Dependencies deps;
        deps.repository = locator.get<AiRepository>();
        deps.conversations = shareGroup(locator.get<AppDatabase>(), &AppDatabase::jobService);
        std::shared_ptr<const Session> session = root->sessionPtr();
        // The advisor gets a function, not a fixed id, so a switch of store while the screen is
        // open is seen on the next call. With no current store it yields an empty QString. The
        // lambda holds its own share of the session, which stays alive as long as the function
        // does.
        deps.currentStoreId = [session] {
            const std::optional<StoreModel> store = sessionStore(session);
            return store ? store->id : QString();
        };
        return new AiAdvisorScreen(std::move(deps));
    };
    screens.gamification = [root](const ScreenArgs &) -> QWidget * {
        GamificationScreen::Dependencies deps;
        deps.repository = root->locator().get<GamificationRepository>();
        deps.session = root->sessionPtr();
        return new GamificationScreen(std::move(deps));
    };
    // Captures nothing, so this builder, like the legal one, does not depend on the root's
    // lifetime.
    screens.faq = [](const ScreenArgs &) -> QWidget * { return new FaqScreen; };
    screens.legal = [](const ScreenArgs &args) -> QWidget * {
        return new LegalScreen(args.valueAs<LegalRoute>().document);
    };
    // Obtained only now because the builders above do not use it; the contact and bug report
    // screens share it.
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.contactSupport = [root, navigator](const ScreenArgs &) -> QWidget * {
        // Members are filled by position, and the empty braces leave the second one at its default
        // value. A new member placed before the navigator would shift the arguments.
        return new ContactSupportScreen({root->locator().get<SupportApi>(), {}, navigator});
    };
    screens.supportChat = [root](const ScreenArgs &args) -> QWidget * {
        SupportChatScreen::Dependencies deps;
        deps.api = root->locator().get<SupportApi>();
        return new SupportChatScreen(std::move(deps), args.valueAs<SupportChatRoute>().ticketId);
    };
    screens.bugReport = [root, navigator](const ScreenArgs &) -> QWidget * {
        BugReportScreen::Dependencies deps;
        deps.navigator = navigator;
        // SupportApi is looked up when the report calls this getter, not when the screen opens,
        // whereas the two support screens above fetch it while being built.
        deps.api = [root] { return root->locator().get<SupportApi>(); };
        return new BugReportScreen(std::move(deps));
    };
}
