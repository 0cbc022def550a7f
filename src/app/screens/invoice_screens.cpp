/*
 * Fills in the invoice part of AppScreens with factories that build a screen on request.
 * Registration itself only takes the provider pointer and the navigator; repositories and the
 * session are looked up inside a lambda when it is called, so a screen gets what the locator holds
 * at that moment. A Dependencies struct is filled field by field and moved into the new widget.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/screens/create_invoice_screen.h"
#include "features/invoices/presentation/screens/invoice_detail_screen.h"
#include "features/invoices/presentation/screens/invoice_payment_details_screen.h"
#include "features/invoices/presentation/screens/invoices_screen.h"

void addInvoiceScreens(AppScreens &screens, RootProviders &providers)
{
    // The lambdas outlive this call and keep a bare pointer, so the RootProviders object must live
    // as long as the factories stored in `screens`.
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.invoices = [root, navigator](const ScreenArgs &) -> QWidget * {
        InvoicesScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.invoices = root->locator().get<InvoiceRepository>();
        deps.session = root->sessionPtr();
        // No parent is passed here, so whoever calls the factory has to place the widget or delete
        // it.
        return new InvoicesScreen(std::move(deps));
    };
    screens.createInvoice = [root](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        CreateInvoiceScreen::Dependencies deps;
        deps.invoices = locator.get<InvoiceRepository>();
        // Held in a local because two groups are taken from the same database below.
        const auto database = locator.get<AppDatabase>();
        deps.book = shareGroup(database, &AppDatabase::invoices);
        deps.stock = shareGroup(database, &AppDatabase::stockLedger);
        deps.units = locator.get<ProductUnitRepository>();
        deps.session = root->sessionPtr();
        return new CreateInvoiceScreen(std::move(deps));
    };
    screens.invoiceDetail = [root](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        InvoiceDetailScreen::Dependencies deps;
        deps.invoices = locator.get<InvoiceRepository>();
        deps.book = shareGroup(locator.get<AppDatabase>(), &AppDatabase::invoices);
        deps.session = root->sessionPtr();
        // The invoice to show travels in the route arguments, so one factory serves any invoice
        // id; the arguments must carry an InvoiceRoute.
        return new InvoiceDetailScreen(std::move(deps), args.valueAs<InvoiceRoute>().invoiceId);
    };
    screens.invoicePaymentDetails = [root](const ScreenArgs &) -> QWidget * {
        InvoicePaymentDetailsScreen::Dependencies deps;
        deps.book = shareGroup(root->locator().get<AppDatabase>(), &AppDatabase::invoices);
        deps.session = root->sessionPtr();
        return new InvoicePaymentDetailsScreen(std::move(deps));
    };
}
