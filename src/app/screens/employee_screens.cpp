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

#include <QDebug>
#include <QJsonObject>

namespace {

// The member the route passes: the one handed over by the team list, else a member holding
// only the path's id (its settings unknown).
EmployeeModel routedMember(const ScreenArgs &args)
{
    const QVariant value = args.values.value(QStringLiteral("employee"));
    if (value.canConvert<EmployeeModel>() && qstrcmp(value.metaType().name(), "EmployeeModel") == 0)
        return value.value<EmployeeModel>();
    try {
        return EmployeeModel::fromJson(QJsonObject::fromVariantMap(value.toMap()));
    } catch (const std::exception &e) {
        qInfo().noquote() << "[EmployeeDetail] stand-in member not read:" << e.what();
        return EmployeeModel::withId(args.route.params.value(QStringLiteral("employeeId")));
    }
}

} // namespace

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
        deps.stock = shareGroup(root->locator().get<AppDatabase>(), &AppDatabase::stockLedger);
        return new EmployeeDetailScreen(std::move(deps), routedMember(args));
    };
    screens.employeeActivity = [root, navigator](const ScreenArgs &args) -> QWidget * {
        EmployeeActivityScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.repository = root->locator().get<EmployeeActivityRepository>();
        deps.session = root->sessionPtr();
        return new EmployeeActivityScreen(std::move(deps), args.values.value(QStringLiteral("employeeId")).toString());
    };
}
