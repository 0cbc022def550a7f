#pragma once

#include "core/router/app_router.h"

#include <functional>
#include <memory>

class AuthBloc;
class PhoneVerifier;
class RootProviders;
class StoreBloc;
class StoreRepository;

// The builders of the screens that are built, by the route table's screen names; a route
// whose builder is empty opens its placeholder page (see appRoutes).
struct AppScreens {
    // The way in: SplashScreen, WelcomeScreen, the salesperson's sign-in (SalesEmailScreen,
    // SalesPinScreen, SalesNewPinScreen) and StorePickerScreen.
    ScreenFactory splash, welcome, salesEmail, salesPin, salesNewPin, storePicker;
    // The owner's sign-up, sign-in and PIN reset: LoginPhoneScreen, LoginPinScreen,
    // SignupPhoneScreen, OtpScreen, CreatePinScreen, NameScreen, EmailScreen,
    // StoreTypeScreen, StoreDetailScreen and ResetPinScreen.
    ScreenFactory loginPhone, loginPin, signupPhone, otp, createPin, name, email, storeType, storeDetail, resetPin;
    // The point of sale: PosScreen and SaleCompletedScreen.
    ScreenFactory pos, saleCompleted;
    // The homes: DashboardScreen (the owner's) and SalespersonDashboardScreen.
    ScreenFactory dashboard, salespersonHome;
    // The catalogue: InventoryScreen and AddProductScreen.
    ScreenFactory inventory, addProduct;
    // The team: EmployeesScreen, EmployeeDetailScreen and EmployeeActivityScreen.
    ScreenFactory employees, employeeDetail, employeeActivity;
    // The transactions list: TransactionsScreen.
    ScreenFactory transactions;
    // The service catalogue: ServicesScreen.
    ScreenFactory services;
    // Service jobs and the commissions report: JobsScreen, JobDetailScreen and CommissionsScreen.
    ScreenFactory jobs, jobDetail, commissions;
    // Product detail: ProductDetailScreen, StockHistoryScreen (the server's history) and
    // StockLedgerScreen (the local ledger).
    ScreenFactory productDetail, stockHistory, stockLedger;
    // The credit book: RecordCreditScreen and RecordCreditPaymentScreen; change notes:
    // IssueChangeIouScreen, PendingChangeIousScreen and RedeemChangeIouScreen.
    ScreenFactory recordCredit, recordCreditPayment, issueChangeIou, pendingChangeIous, redeemChangeIou;
    // The customers: CustomersListScreen, CustomerProfileScreen and OutstandingCreditsScreen;
    // the receipt layout editor: ReceiptTemplateScreen.
    ScreenFactory customersList, customerProfile, outstandingCredits, receiptTemplate;
    // The invoice book: InvoicesScreen, CreateInvoiceScreen, InvoiceDetailScreen and
    // InvoicePaymentDetailsScreen.
    ScreenFactory invoices, createInvoice, invoiceDetail, invoicePaymentDetails;
    // The settings: SettingsScreen, SalespersonSettingsScreen, RejectedItemsScreen and
    // StoreSettingsScreen.
    ScreenFactory settings, salespersonSettings, rejectedItems, storeSettings;
    // The account: EditProfileScreen, ChangePinScreen (both roles), DeleteAccountWarningScreen,
    // DeleteAccountPinScreen and ExportDataScreen.
    ScreenFactory editProfile, changePin, deleteAccountWarning, deleteAccountPin, exportData;
    // The reports and the expenses book: AnalyticsScreen and ExpensesScreen.
    ScreenFactory analytics, expenses;
    // Serialised devices: StockAdvisoryScreen, PassportLookupScreen, StaleStockScreen,
    // StoreValuationScreen and MarketPricesScreen.
    ScreenFactory stockAdvisory, deviceLookup, staleStock, storeValuation, marketPrices;
    // Serialised devices: SwapScreen, TradeInScreen and ImeiScanScreen.
    ScreenFactory swap, tradeIn, scanImei;
    // Engagement and help: NotificationsScreen, AiAdvisorScreen, GamificationScreen, FaqScreen,
    // LegalScreen, ContactSupportScreen, SupportChatScreen and BugReportScreen.
    ScreenFactory notifications, aiAdvisor, gamification, faq, legal, contactSupport, supportChat, bugReport;
    // Voice intake: VoiceIntakeScreen.
    ScreenFactory voiceIntake;
    // The assistant orders list and the spreadsheet import of products.
    ScreenFactory agentOrders, importProducts;
    // The category templates: CategoryManagerScreen and CategoryEditorScreen.
    ScreenFactory categoryManager, categoryEditor;
};

// Every built screen, over the root's state holders and the service locator behind them.
AppScreens appScreens(RootProviders &providers);

// The splash, the welcome screen, the salesperson's three sign-in screens and the store
// picker, built over the root's state holders.
void addAuthEntryScreens(AppScreens &screens, RootProviders &providers);

// What the owner's sign-up, login and PIN-reset screens need. The getters are asked each
// time a screen is built.
struct AuthSignupDependencies {
    std::function<AuthBloc &()> auth;
    std::function<StoreBloc *()> storeBloc;
    std::function<std::shared_ptr<StoreRepository>()> stores;
    std::function<std::shared_ptr<PhoneVerifier>()> phoneVerifier;
};
void addAuthSignupScreens(AppScreens &screens, AuthSignupDependencies deps);
// The same with the root's state holders and the service locator.
void addAuthSignupScreens(AppScreens &screens, RootProviders &providers);

// The sale screen, the after-sale screen and the transactions list.
void addSalesScreens(AppScreens &screens, RootProviders &providers);

// The owner's home and the salesperson's home (the latter embeds screens.pos: add it after the
// sales screens).
void addDashboardScreens(AppScreens &screens, RootProviders &providers);
// The product list, the add-product form, product detail and its two stock histories.
void addInventoryScreens(AppScreens &screens, RootProviders &providers);
// The team screen, the member screen and the member activity screen.
void addEmployeeScreens(AppScreens &screens, RootProviders &providers);
// The service catalogue, service jobs and the commissions report.
void addServicesScreens(AppScreens &screens, RootProviders &providers);
// Recording credit and its repayments, and issuing, listing and redeeming change notes.
void addCreditBookScreens(AppScreens &screens, RootProviders &providers);
// The customers list, the customer profile, the credit book and the receipt layout editor.
void addCustomerScreens(AppScreens &screens, RootProviders &providers);
// The invoice list, the new-invoice form, one invoice and the store's payment details.
void addInvoiceScreens(AppScreens &screens, RootProviders &providers);
// The settings of both roles, the rejected uploads and the current store's settings.
void addSettingsScreens(AppScreens &screens, RootProviders &providers);
// The analytics screen and the expenses book.
void addReportScreens(AppScreens &screens, RootProviders &providers);
// The swap, the trade-in and the IMEI scanner.
void addSwapScreens(AppScreens &screens, RootProviders &providers);
// The notification centre, the advisor, the achievements, the help pages, the support
// conversations and the bug report.
void addEngagementScreens(AppScreens &screens, RootProviders &providers);
// The voice intake screen.
void addVoiceScreens(AppScreens &screens, RootProviders &providers);
