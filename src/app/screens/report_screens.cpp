// The analytics screen and the expenses book, over the service locator.
#include "app/root_providers.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "features/expenses/domain/expense_book.h"
#include "features/expenses/presentation/screens/expenses_screen.h"
#include "features/reports/presentation/bloc/analytics_cubit.h"
#include "features/reports/presentation/screens/analytics_screen.h"

void addReportScreens(AppScreens &screens, RootProviders &providers)
{
    // Copied into both lambdas as a plain pointer; the providers must outlive the factories, which
    // look up their services when a screen is built.
    RootProviders *root = &providers;
    screens.analytics = [root](const ScreenArgs &) -> QWidget * {
        AnalyticsScreen::Dependencies deps;
        deps.cubit = root->locator().get<AnalyticsCubit>();
        const auto database = root->locator().get<AppDatabase>();
        deps.sales = shareGroup(database, &AppDatabase::sales);
        // The lambda holds its own shared pointer, which keeps the database alive for as long as
        // the screen can ask for the time. The clock is read afresh on every call, not once at
        // build time.
        deps.now = [database] { return database->clockNow(); };
        deps.session = root->sessionPtr();
        return new AnalyticsScreen(std::move(deps));
    };
    screens.expenses = [root](const ScreenArgs &) -> QWidget * {
        ExpensesScreen::Dependencies deps;
        // The book comes ready from the locator, while the analytics screen takes its sales
        // through shareGroup.
        deps.book = root->locator().get<ExpenseBook>();
        deps.session = root->sessionPtr();
        return new ExpensesScreen(std::move(deps));
    };
}
