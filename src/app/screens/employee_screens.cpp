/*
 * Stores the builders for the team list, one member's page and that member's activity. The list
 * and the member page both work on an EmployeeRepository, the activity page on a separate
 * EmployeeActivityRepository. Each builder gathers its dependencies when the screen is opened, so
 * the root, held by pointer, must still exist then.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/models/employee_model.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "features/employees/data/repositories/employee_activity_repository.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/employees/presentation/screens/employee_activity_screen.h"
#include "features/employees/presentation/screens/employee_detail_screen.h"
#include "features/employees/presentation/screens/employees_screen.h"

void addEmployeeScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.employees = [root, navigator](const ScreenArgs &) -> QWidget * {
        EmployeesScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.repository = root->locator().get<EmployeeRepository>();
        deps.session = root->sessionPtr();
        return new EmployeesScreen(std::move(deps));
    };
    screens.employeeDetail = [root, navigator](const ScreenArgs &args) -> QWidget * {
        EmployeeDetailScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.repository = root->locator().get<EmployeeRepository>();
        deps.session = root->sessionPtr();
        // The member page also reads the local stock ledger, a part of the database; the team list
        // does without it.
        deps.stock = shareGroup(root->locator().get<AppDatabase>(), &AppDatabase::stockLedger);
        // The route carries the whole member, so the page has its data at once and needs no lookup
        // by id to start.
        return new EmployeeDetailScreen(std::move(deps), args.valueAs<EmployeeRoute>().member);
    };
    screens.employeeActivity = [root, navigator](const ScreenArgs &args) -> QWidget * {
        EmployeeActivityScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.repository = root->locator().get<EmployeeActivityRepository>();
        deps.session = root->sessionPtr();
        // Here the route carries only the employee's id, in contrast to the member page, so the
        // screen has to load what it shows through its repository.
        return new EmployeeActivityScreen(std::move(deps), args.valueAs<EmployeeActivityRoute>().employeeId);
    };
}
