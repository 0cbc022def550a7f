#pragma once

#include "core/models/employee_model.h"
#include "core/models/product_model.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

// Where a screen asks to go. A screen names a place or a route value below and hands it to the
// Navigator it was given; the application's navigator (src/app/screens/app_navigator.h) prints
// its location and hands the value itself on, unchanged, to the factory of the screen the
// location opens. Nothing below the app spells a location.

// The places that take no values.
enum class Place {
    home,            // the home of the member signed in now
    dashboard,       // the owner's home
    salespersonHome, // the salesperson's home (its own sale screen inside)
    pos,             // the owner's sale screen
    settings,        // the settings of the member signed in now
    addProduct,
    outstandingCredits,
    pendingChangeIous,
    invoices,
    newInvoice,
    invoicePaymentDetails,
    // The way in and the account.
    welcome,
    storePicker,
    addStore, // a new store of the signed-in owner, from its type
    editProfile,
    changePin,
    salespersonChangePin,
    deleteAccount,
    deleteAccountConfirm,
    exportData,
    // Settings, stores and help.
    rejectedItems,
    receiptLayout,
    stores,
    storeSettings,
    faq,
    contactSupport,
    bugReport,
    privacyPolicy,
    termsOfUse,
    // The home's pages and shortcuts.
    notifications,
    analytics,
    aiAdvisor,
    expenses,
    gamification,
    transactions,
    agentOrders,
    customers,
    employees,
    services,
    jobs,
    commissions,
    voiceIntake,
    salespersonSettings,
    // The stock.
    inventory,
    storeValuation,
    importProducts,
    categoryManager,
    deviceLookup,
    tradeIn,
    swap,
    staleStock,
    stockAdvisory,
    scanImei,
    // The way in.
    login,
    signupPhone,
    salesEmail,
};

// The after-sale screen of a sale just recorded.
struct SaleCompletedRoute {
    QString saleId;
    qint64 totalAmount = 0;
    qint64 subtotal = 0;
    qint64 discountAmount = 0;
    qint64 itemCount = 0;
    QDateTime timestamp;
    std::optional<QString> customerName;
    bool operator==(const SaleCompletedRoute &) const = default;
};

// The add-product form filled in beforehand: `prefill` holds what the form reads (a
// VoicePrefill of the voice intake); invalid: an empty form, as Place::addProduct.
struct AddProductRoute {
    QVariant prefill;
    bool operator==(const AddProductRoute &) const = default;
};

// One product's detail.
struct ProductDetailRoute {
    ProductModel product;
    bool operator==(const ProductDetailRoute &) const = default;
};

// One product's movements: as the server keeps them, and as this device's ledger holds them.
struct StockHistoryRoute {
    QString productId;
    QString productName;
    bool operator==(const StockHistoryRoute &) const = default;
};
struct StockLedgerRoute {
    QString productId;
    QString storeId;
    QString productName;
    bool operator==(const StockLedgerRoute &) const = default;
};

// The category editor of a store, on `categoryTemplate` (a CategoryTemplate of the inventory;
// invalid: a new category).
struct CategoryEditorRoute {
    QString storeId;
    QVariant categoryTemplate;
    bool operator==(const CategoryEditorRoute &) const = default;
};

// A credit to record: for a sale when it names one, its customer filled in when given.
struct RecordCreditRoute {
    std::optional<qint64> amount;
    std::optional<QString> saleId;
    std::optional<QString> prefilledName;
    std::optional<QString> prefilledPhone;
    bool operator==(const RecordCreditRoute &) const = default;
};

// A repayment of one credit.
struct RecordCreditPaymentRoute {
    QString transactionId;
    bool operator==(const RecordCreditPaymentRoute &) const = default;
};

// A change note to issue: for a sale or a customer when it names one.
struct IssueChangeIouRoute {
    qint64 changeAmount = 0;
    std::optional<QString> saleId;
    std::optional<QString> customerName;
    bool operator==(const IssueChangeIouRoute &) const = default;
};

// Redeeming a change note, its code filled in when given.
struct RedeemChangeIouRoute {
    std::optional<QString> code;
    bool operator==(const RedeemChangeIouRoute &) const = default;
};

// One support conversation.
struct SupportChatRoute {
    QString ticketId;
    bool operator==(const SupportChatRoute &) const = default;
};

// One service job.
struct JobDetailRoute {
    QString jobId;
    bool operator==(const JobDetailRoute &) const = default;
};

// One customer's profile, on the tab given (0: purchases, 1: credits).
struct CustomerProfileRoute {
    QString customerId;
    std::optional<int> initialTab;
    bool operator==(const CustomerProfileRoute &) const = default;
};

// One invoice.
struct InvoiceRoute {
    QString invoiceId;
    bool operator==(const InvoiceRoute &) const = default;
};

// One team member (the list hands the member over), and that member's activity.
struct EmployeeRoute {
    EmployeeModel member;
    bool operator==(const EmployeeRoute &) const = default;
};
struct EmployeeActivityRoute {
    QString employeeId;
    bool operator==(const EmployeeActivityRoute &) const = default;
};

// The way in. The code sent to a phone, to open an account or to reset its PIN.
struct PhoneCodeRoute {
    QString phone;
    bool resetPin = false;
    bool operator==(const PhoneCodeRoute &) const = default;
};

// The PIN of an account whose phone was just verified (`setupToken` proves it), new or reset.
struct SetPinRoute {
    QString setupToken;
    bool resetPin = false;
    bool operator==(const SetPinRoute &) const = default;
};

// The steps of a new account after its PIN: the owner's name, e-mail, store type and store.
struct SignupNameRoute {
    QString setupToken;
    bool operator==(const SignupNameRoute &) const = default;
};
struct SignupEmailRoute {
    QString setupToken;
    QString name;
    bool operator==(const SignupEmailRoute &) const = default;
};
struct StoreTypeRoute {
    QString setupToken;
    QString name;
    std::optional<QString> email;
    bool isAddingNewStore = false; // a new store of the owner signed in now
    bool operator==(const StoreTypeRoute &) const = default;
};
struct StoreDetailRoute {
    QString setupToken;
    QString name;
    std::optional<QString> email;
    QString category;
    bool isAddingNewStore = false; // a new store of the owner signed in now
    bool operator==(const StoreDetailRoute &) const = default;
};

// The owner's PIN at sign-in, for a phone.
struct LoginPinRoute {
    QString phone;
    bool operator==(const LoginPinRoute &) const = default;
};

// A salesperson's PIN at sign-in (the first one sets it), then the new PIN of a first sign-in.
struct SalesPinRoute {
    QString email;
    bool isFirstLogin = false;
    bool operator==(const SalesPinRoute &) const = default;
};
struct SalesNewPinRoute {
    QString firstLoginToken;
    bool operator==(const SalesNewPinRoute &) const = default;
};

// What the route table fixes for a screen that several routes open: the sale screen on its
// own or inside the salesperson's home, which legal text, whose PIN.
struct PosRoute {
    bool embedded = false;
    bool operator==(const PosRoute &) const = default;
};
struct LegalRoute {
    QString document; // "privacy" or "terms"
    bool operator==(const LegalRoute &) const = default;
};
struct ChangePinRoute {
    bool salesperson = false;
    bool operator==(const ChangePinRoute &) const = default;
};

Q_DECLARE_METATYPE(PhoneCodeRoute)
Q_DECLARE_METATYPE(SetPinRoute)
Q_DECLARE_METATYPE(SignupNameRoute)
Q_DECLARE_METATYPE(SignupEmailRoute)
Q_DECLARE_METATYPE(StoreTypeRoute)
Q_DECLARE_METATYPE(StoreDetailRoute)
Q_DECLARE_METATYPE(LoginPinRoute)
Q_DECLARE_METATYPE(SalesPinRoute)
Q_DECLARE_METATYPE(SalesNewPinRoute)
Q_DECLARE_METATYPE(SaleCompletedRoute)
Q_DECLARE_METATYPE(ProductDetailRoute)
Q_DECLARE_METATYPE(AddProductRoute)
Q_DECLARE_METATYPE(StockHistoryRoute)
Q_DECLARE_METATYPE(StockLedgerRoute)
Q_DECLARE_METATYPE(CategoryEditorRoute)
Q_DECLARE_METATYPE(RecordCreditRoute)
Q_DECLARE_METATYPE(RecordCreditPaymentRoute)
Q_DECLARE_METATYPE(IssueChangeIouRoute)
Q_DECLARE_METATYPE(RedeemChangeIouRoute)
Q_DECLARE_METATYPE(CustomerProfileRoute)
Q_DECLARE_METATYPE(JobDetailRoute)
Q_DECLARE_METATYPE(SupportChatRoute)
Q_DECLARE_METATYPE(InvoiceRoute)
Q_DECLARE_METATYPE(EmployeeRoute)
Q_DECLARE_METATYPE(EmployeeActivityRoute)
Q_DECLARE_METATYPE(PosRoute)
Q_DECLARE_METATYPE(LegalRoute)
Q_DECLARE_METATYPE(ChangePinRoute)

// How a screen moves the user on. Each call names the screen asking (`from`): the navigation
// happens in the window holding it. A screen built without a navigator moves nowhere.
class Navigator {
public:
    using ResultCallback = std::function<void(const QVariant &result)>;
    // What builds a page that has no route of its own.
    using PageFactory = std::function<QWidget *()>;

    virtual ~Navigator() = default;

    // Opens `route` (a Place or a route value) over the page of `from`; `onResult` receives
    // what that page hands back when it leaves.
    template <class Route> void open(QWidget *from, const Route &route, ResultCallback onResult = {})
    {
        openRoute(from, QVariant::fromValue(route), std::move(onResult));
    }
    // Leaves every page for `route` alone.
    template <class Route> void goTo(QWidget *from, const Route &route) { goToRoute(from, QVariant::fromValue(route)); }
    // Opens a page without a route of its own over the page of `from` (a form opened from a
    // screen); the location stays that of the page under it.
    virtual void openPage(QWidget *from, const QString &screenName, PageFactory build,
                          ResultCallback onResult = {}) = 0;
    // Whether the page of `from` has a page under it.
    virtual bool canGoBack(const QWidget *from) const = 0;
    // Leaves the page of `from` for the one under it, handing `result` back; nothing when there
    // is none under it.
    virtual void back(QWidget *from, const QVariant &result = {}) = 0;

protected:
    virtual void openRoute(QWidget *from, const QVariant &route, ResultCallback onResult) = 0;
    virtual void goToRoute(QWidget *from, const QVariant &route) = 0;
};
