/*
 * Registers the factories for the services list, the jobs, a single job and the commissions. They
 * follow one pattern: look the repositories up in the locator when called, add the session, and
 * move the filled struct into a new widget. The two list screens also share the navigator taken at
 * registration.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/storage/secure_storage_service.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/commissions_screen.h"
#include "features/services/presentation/screens/job_detail_screen.h"
#include "features/services/presentation/screens/jobs_screen.h"
#include "features/services/presentation/screens/services_screen.h"

void addServicesScreens(AppScreens &screens, RootProviders &providers)
{
    // The factories keep this pointer after the function returns, so the providers must stay alive
    // while screens can still be opened.
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.services = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServicesScreen::Dependencies deps;
        deps.navigator = navigator;
        // Looked up on every build, so registering the factories does not require the repository
        // to exist yet.
        deps.services = root->locator().get<ServiceRepository>();
        deps.session = root->sessionPtr();
        return new ServicesScreen(std::move(deps));
    };
    screens.jobs = [root, navigator](const ScreenArgs &) -> QWidget * {
        JobsScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.jobs = root->locator().get<JobRepository>();
        deps.session = root->sessionPtr();
        return new JobsScreen(std::move(deps));
    };
    screens.jobDetail = [root](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        JobDetailScreen::Dependencies deps;
        deps.jobs = locator.get<JobRepository>();
        // Job details need employees beside the job itself, hence the second repository on this
        // screen alone.
        deps.employees = locator.get<EmployeeRepository>();
        deps.session = root->sessionPtr();
        // The job id comes from the route, which must therefore hold a JobDetailRoute.
        return new JobDetailScreen(std::move(deps), args.valueAs<JobDetailRoute>().jobId);
    };
    screens.commissions = [root](const ScreenArgs &) -> QWidget * {
        CommissionsScreen::Dependencies deps;
        // Commissions are read through the service repository, not the job repository.
        deps.services = root->locator().get<ServiceRepository>();
        deps.session = root->sessionPtr();
        return new CommissionsScreen(std::move(deps));
    };
}
