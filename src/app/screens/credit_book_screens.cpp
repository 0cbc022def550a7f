/*
 * Stores the builders for recording credit and repayments and for issuing, listing and redeeming
 * change notes. Each builder collects a Dependencies struct from the locator and the root when it
 * is called, then moves it into the new screen along with whatever the route value carries. The
 * credit screens share the CustomerRepository type and the change note screens the
 * ChangeIouRepository type, while the session comes from the root in all five.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/change_iou/presentation/screens/issue_change_iou_screen.h"
#include "features/change_iou/presentation/screens/pending_change_ious_screen.h"
#include "features/change_iou/presentation/screens/redeem_change_iou_screen.h"
#include "features/customers/data/payment_receipt_service.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/screens/record_credit_payment_screen.h"
#include "features/customers/presentation/screens/record_credit_screen.h"
#include "features/settings/data/receipt_template_repository.h"

void addCreditBookScreens(AppScreens &screens, RootProviders &providers)
{
    // Copied into the lambdas as a pointer, so the root has to outlive the stored builders.
    RootProviders *root = &providers;
    // "Done" leads to the signed-in user's home.
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);

    // The whole RecordCreditRoute goes to the screen, so a field added to that route reaches it
    // without a change here.
    screens.recordCredit = [root, navigator](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        RecordCreditScreen::Dependencies deps;
        deps.customers = locator.get<CustomerRepository>();
        deps.session = root->sessionPtr();
        deps.navigator = navigator;
        return new RecordCreditScreen(std::move(deps), args.valueAs<RecordCreditRoute>());
    };
    // Takes no navigator, unlike recordCredit, and picks only the transaction id out of its route.
    screens.recordCreditPayment = [root](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        RecordCreditPaymentScreen::Dependencies deps;
        deps.customers = locator.get<CustomerRepository>();
        // The receipt service is not looked up in the locator: a new one is made for each opened
        // screen and shared only through deps, so it keeps no state from one visit to the next.
        deps.receipts = std::make_shared<PaymentReceiptService>(PaymentReceiptService::Dependencies{
            locator.get<ReceiptTemplateRepository>(), root->sessionPtr(), root->preferences()});
        deps.session = root->sessionPtr();
        return new RecordCreditPaymentScreen(std::move(deps), args.valueAs<RecordCreditPaymentRoute>().transactionId);
    };
    screens.issueChangeIou = [root, navigator](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        IssueChangeIouScreen::Dependencies deps;
        deps.notes = locator.get<ChangeIouRepository>();
        deps.session = root->sessionPtr();
        deps.navigator = navigator;
        return new IssueChangeIouScreen(std::move(deps), args.valueAs<IssueChangeIouRoute>());
    };
    // The list has no route value to unpack; what it shows has to come from the repository and the
    // session.
    screens.pendingChangeIous = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        PendingChangeIousScreen::Dependencies deps;
        deps.notes = locator.get<ChangeIouRepository>();
        deps.session = root->sessionPtr();
        deps.navigator = navigator;
        return new PendingChangeIousScreen(std::move(deps));
    };
    // The screen is given just the code from the route, not a loaded note, and like the repayment
    // screen it gets no navigator.
    screens.redeemChangeIou = [root](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        RedeemChangeIouScreen::Dependencies deps;
        deps.notes = locator.get<ChangeIouRepository>();
        deps.session = root->sessionPtr();
        return new RedeemChangeIouScreen(std::move(deps), args.valueAs<RedeemChangeIouRoute>().code);
    };
}
