#include "app/routes/app_routes.h"

#include "app/screens/app_screens.h"
#include "core/utils/variant_kinds.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QDateTime>

// The table is built in pieces, one per part of the application; the pieces are joined in
// the order below. Where two patterns could match the same location, the one listed first
// wins, so such patterns stay together in one piece.

namespace {

using K = PageKind;
using Values = std::function<QVariantMap(const RouteState &)>;

// ---- reading what a navigation passes ---------------------------------------------------

std::optional<QString> textExtra(const RouteState &s)
{
    if (s.extra.metaType().id() == QMetaType::QString)
        return s.extra.toString();
    return std::nullopt;
}

QString textExtraOr(const RouteState &s, const QString &fallback = {})
{
    return textExtra(s).value_or(fallback);
}

QVariantMap mapExtra(const RouteState &s)
{
    switch (s.extra.metaType().id()) {
    case QMetaType::QVariantMap:
        return s.extra.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap m;
        const QVariantHash h = s.extra.toHash();
        for (auto it = h.begin(); it != h.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
    default:
        return {};
    }
}

bool isText(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

// An integer, or a fractional number without a fraction.
bool isWholeNumber(const QVariant &v)
{
    if (variantIsInteger(v))
        return true;
    if (!variantIsNumber(v))
        return false;
    const double d = v.toDouble();
    return d == double(qint64(d));
}

// Copies a text value of `map` when present.
void copyText(QVariantMap &out, const QVariantMap &map, const QString &key, std::optional<QString> fallback = {})
{
    const QVariant v = map.value(key);
    if (isText(v))
        out.insert(key, v.toString());
    else if (fallback)
        out.insert(key, *fallback);
}

void copyFlag(QVariantMap &out, const QVariantMap &map, const QString &key, bool fallback)
{
    const QVariant v = map.value(key);
    out.insert(key, v.metaType().id() == QMetaType::Bool ? v.toBool() : fallback);
}

void copyWhole(QVariantMap &out, const QVariantMap &map, const QString &key, std::optional<qint64> fallback)
{
    const QVariant v = map.value(key);
    if (isWholeNumber(v))
        out.insert(key, v.toLongLong());
    else if (fallback)
        out.insert(key, *fallback);
}

bool extraIsType(const RouteState &s, const char *typeName)
{
    return s.extra.isValid() && qstrcmp(s.extra.metaType().name(), typeName) == 0;
}

bool appIsFrench()
{
    const AppLocalizations *l = AppLocalizations::of(qApp);
    return l && l->isFrench();
}

QVariantMap legalValues(const QString &document)
{
    const bool fr = appIsFrench();
    const bool privacy = document == QLatin1String("privacy");
    QVariantMap v;
    v.insert(QStringLiteral("document"), document);
    v.insert(QStringLiteral("language"), fr ? QStringLiteral("fr") : QStringLiteral("en"));
    if (privacy) {
        v.insert(QStringLiteral("title"),
                 fr ? QStringLiteral("Politique de confidentialité") : QStringLiteral("Privacy Policy"));
        v.insert(QStringLiteral("lastUpdated"), fr ? QStringLiteral("9 juin 2026") : QStringLiteral("9 June 2026"));
    } else {
        v.insert(QStringLiteral("title"),
                 fr ? QStringLiteral("Conditions d'utilisation") : QStringLiteral("Terms of Service"));
        v.insert(QStringLiteral("lastUpdated"), fr ? QStringLiteral("15 mai 2026") : QStringLiteral("15 May 2026"));
    }
    return v;
}

RouteDef route(QString pattern, QString screen, PageKind kind, Values values = {}, ScreenFactory build = {})
{
    RouteDef def;
    def.pattern = std::move(pattern);
    def.screen = std::move(screen);
    def.kind = kind;
    def.values = std::move(values);
    def.build = std::move(build);
    return def;
}

Values textAs(const QString &key, bool required = true)
{
    return [key, required](const RouteState &s) {
        QVariantMap v;
        if (auto t = textExtra(s))
            v.insert(key, *t);
        else if (required)
            v.insert(key, QString());
        return v;
    };
}

Values param(const QString &name, const QString &key)
{
    return [name, key](const RouteState &s) { return QVariantMap{{key, s.params.value(name)}}; };
}

Values legal(const QString &document)
{
    return [document](const RouteState &) { return legalValues(document); };
}

const QString kSetupToken = QStringLiteral("setupToken");
const QString kName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kAddingStore = QStringLiteral("isAddingNewStore");

// ---- what the routes pass, where it takes more than a line --------------------------------

Values otpValues(bool reset)
{
    return [reset](const RouteState &s) { return QVariantMap{{"phone", textExtraOr(s)}, {"isResetMode", reset}}; };
}

QVariantMap signupEmailValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    copyText(v, m, kSetupToken, QString());
    copyText(v, m, kName, QString());
    return v;
}

QVariantMap storeTypeValues(const RouteState &s)
{
    QVariantMap v = signupEmailValues(s);
    const QVariantMap m = mapExtra(s);
    copyText(v, m, kEmail);
    copyFlag(v, m, kAddingStore, false);
    return v;
}

QVariantMap storeDetailValues(const RouteState &s)
{
    QVariantMap v = storeTypeValues(s);
    copyText(v, mapExtra(s), "category", QStringLiteral("general"));
    return v;
}

QVariantMap salesPinValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    copyText(v, m, kEmail, QString());
    copyFlag(v, m, "isFirstLogin", true);
    return v;
}

QVariantMap saleCompletedValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    copyText(v, m, "saleId", QString());
    for (const char *k : {"totalAmount", "subtotal", "discountAmount", "itemCount"})
        copyWhole(v, m, k, 0);
    QDateTime when;
    if (isText(m.value("timestamp")))
        when = QDateTime::fromString(m.value("timestamp").toString(), Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::currentDateTime();
    v.insert("timestamp", when);
    copyText(v, m, "customerName");
    return v;
}

QVariantMap addProductValues(const RouteState &s)
{
    QVariantMap v;
    if (extraIsType(s, "VoicePrefill"))
        v.insert("prefill", s.extra);
    return v;
}

QVariantMap stockLedgerValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    for (const char *k : {"productId", "storeId", "productName"}) {
        const QVariant x = m.value(k);
        v.insert(k, x.isValid() && !x.isNull() ? x.toString() : QString());
    }
    return v;
}

QVariantMap categoryEditorValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    copyText(v, m, "storeId", QString());
    const QVariant t = m.value("template");
    if (t.isValid() && !t.isNull())
        v.insert("template", t);
    return v;
}

QVariantMap stockHistoryValues(const RouteState &s)
{
    QVariantMap v{{"productId", s.params.value("productId")}};
    copyText(v, mapExtra(s), "productName");
    return v;
}

QVariantMap employeeDetailValues(const RouteState &s)
{
    if (extraIsType(s, "EmployeeModel"))
        return QVariantMap{{"employee", s.extra}};
    // A stand-in member until the list hands over the real one.
    const QVariantMap member{{"id", s.params.value("employeeId")},
                             {"role", "salesperson"},
                             {"status", "active"},
                             {"inviteEmailSent", true},
                             {"commissionRate", 0}};
    return QVariantMap{{"employee", member}, {"isPlaceholderMember", true}};
}

Values changePinValues(bool salesperson)
{
    return [salesperson](const RouteState &) { return QVariantMap{{"isSalesperson", salesperson}}; };
}

QVariantMap customerProfileValues(const RouteState &s)
{
    QVariantMap v{{"customerId", s.params.value("customerId")}};
    copyWhole(v, mapExtra(s), "initialTab", 0);
    return v;
}

QVariantMap recordCreditValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    copyWhole(v, m, "amount", std::nullopt);
    for (const char *k : {"saleId", "prefilledPhone", "prefilledName"})
        copyText(v, m, k);
    return v;
}

QVariantMap issueChangeIouValues(const RouteState &s)
{
    const QVariantMap m = mapExtra(s);
    QVariantMap v;
    copyWhole(v, m, "changeAmount", 0);
    copyText(v, m, "saleId");
    copyText(v, m, "customerName");
    return v;
}

// ---- the pieces -------------------------------------------------------------------------

// The splash, the welcome screen and the legal texts open to everyone.
QList<RouteDef> wayInRoutes(const AppScreens &s)
{
    return {
        route("/", "SplashScreen", K::plain, {}, s.splash),
        route("/welcome", "WelcomeScreen", K::plain, {}, s.welcome),
        route("/legal/privacy", "LegalScreen", K::pushed, legal("privacy"), s.legal),
        route("/legal/terms", "LegalScreen", K::pushed, legal("terms"), s.legal),
    };
}

// The owner's sign-up (phone, code, PIN, name, e-mail, store), PIN reset and sign-in.
QList<RouteDef> ownerAccountRoutes(const AppScreens &s)
{
    return {
        route("/signup/phone", "SignupPhoneScreen", K::pushed, {}, s.signupPhone),
        route("/signup/otp", "OtpScreen", K::pushed, otpValues(false), s.otp),
        route("/signup/pin", "CreatePinScreen", K::pushed, textAs(kSetupToken), s.createPin),
        route("/reset-pin/otp", "OtpScreen", K::pushed, otpValues(true), s.otp),
        route("/reset-pin/set", "ResetPinScreen", K::pushed, textAs(kSetupToken), s.resetPin),
        route("/signup/name", "NameScreen", K::pushed, textAs(kSetupToken), s.name),
        route("/signup/email", "EmailScreen", K::pushed, signupEmailValues, s.email),
        route("/signup/store-type", "StoreTypeScreen", K::pushed, storeTypeValues, s.storeType),
        route("/signup/store-detail", "StoreDetailScreen", K::pushed, storeDetailValues, s.storeDetail),
        route("/login", "LoginPhoneScreen", K::pushed, {}, s.loginPhone),
        route("/login/pin", "LoginPinScreen", K::pushed, textAs("phone"), s.loginPin),
    };
}

// The salesperson's sign-in and the store picker.
QList<RouteDef> salespersonAccountRoutes(const AppScreens &s)
{
    return {
        route("/sales/email", "SalesEmailScreen", K::pushed, {}, s.salesEmail),
        route("/sales/pin", "SalesPinScreen", K::pushed, salesPinValues, s.salesPin),
        route("/sales/new-pin", "SalesNewPinScreen", K::pushed, textAs("firstLoginToken"), s.salesNewPin),
        route("/store-picker", "StorePickerScreen", K::pushed, {}, s.storePicker),
        route("/stores", "StorePickerScreen", K::pushed, {}, s.storePicker),
    };
}

// The two home screens, the figures, the expenses book and the assistants.
QList<RouteDef> homeRoutes(const AppScreens &s)
{
    return {
        route("/dashboard", "DashboardScreen", K::sectionBare, {}, s.dashboard),
        route("/salesperson", "SalespersonDashboardScreen", K::plain, {}, s.salespersonHome),
        route("/analytics", "AnalyticsScreen", K::section, {}, s.analytics),
        route("/expenses", "ExpensesScreen", K::section, {}, s.expenses),
        route("/gamification", "GamificationScreen", K::section, {}, s.gamification),
        route("/ai-advisor", "AiAdvisorScreen", K::plain, {}, s.aiAdvisor),
        route("/notifications", "NotificationsScreen", K::plain, {}, s.notifications),
        route("/voice-intake", "VoiceIntakeScreen", K::section, {}, s.voiceIntake),
    };
}

// The sale screen, the after-sale screen and the sales lists.
QList<RouteDef> saleRoutes(const AppScreens &s)
{
    const Values standalone = [](const RouteState &) { return QVariantMap{{"embedded", false}}; };
    return {
        route("/pos", "PosScreen", K::section, standalone, s.pos),
        route("/sale-completed", "SaleCompletedScreen", K::pushed, saleCompletedValues, s.saleCompleted),
        route("/transactions", "TransactionsScreen", K::section, {}, s.transactions),
        route("/agent-orders", "AgentOrdersScreen", K::section, {}, s.agentOrders),
    };
}

// The catalogue: products, their stock ledger, import and category templates.
QList<RouteDef> catalogueRoutes(const AppScreens &s)
{
    const Values product = [](const RouteState &s) { return QVariantMap{{"product", s.extra}}; };
    return {
        route("/inventory", "InventoryScreen", K::section, {}, s.inventory),
        route("/inventory/valuation", "StoreValuationScreen", K::pushed, {}, s.storeValuation),
        route("/market-prices", "MarketPricesScreen", K::plain, {}, s.marketPrices),
        route("/add-product", "AddProductScreen", K::pushed, addProductValues, s.addProduct),
        route("/stock-history", "StockLedgerScreen", K::pushed, stockLedgerValues, s.stockLedger),
        route("/categories", "CategoryManagerScreen", K::pushed, {}, s.categoryManager),
        route("/categories/edit", "CategoryEditorScreen", K::pushed, categoryEditorValues, s.categoryEditor),
        route("/import-products", "ImportProductsScreen", K::pushed, {}, s.importProducts),
        route("/product-detail", "ProductDetailScreen", K::pushed, product, s.productDetail),
        route("/inventory/:productId/history", "StockHistoryScreen", K::pushed, stockHistoryValues, s.stockHistory),
    };
}

// Serialised devices: passports, trade-ins, swaps and the stock advisor.
QList<RouteDef> deviceRoutes(const AppScreens &s)
{
    return {
        route("/device-lookup", "PassportLookupScreen", K::pushed, textAs("initialSearch", false), s.deviceLookup),
        route("/trade-in", "TradeInScreen", K::pushed, {}, s.tradeIn),
        route("/stale-stock", "StaleStockScreen", K::pushed, {}, s.staleStock),
        route("/stock-advisory", "StockAdvisoryScreen", K::pushed, {}, s.stockAdvisory),
        route("/scan-imei", "ImeiScanScreen", K::pushed, {}, s.scanImei),
        route("/swap", "SwapScreen", K::section, textAs("preselectedUnitId", false), s.swap),
    };
}

// The team, the service catalogue and service jobs.
QList<RouteDef> teamRoutes(const AppScreens &s)
{
    return {
        route("/services", "ServicesScreen", K::section, {}, s.services),
        route("/jobs", "JobsScreen", K::section, {}, s.jobs),
        route("/job-detail", "JobDetailScreen", K::plain, textAs("jobId"), s.jobDetail),
        route("/commissions", "CommissionsScreen", K::section, {}, s.commissions),
        route("/employees", "EmployeesScreen", K::section, {}, s.employees),
        route("/employees/:employeeId", "EmployeeDetailScreen", K::plain, employeeDetailValues, s.employeeDetail),
        route("/employees/:employeeId/activity", "EmployeeActivityScreen", K::section,
              param("employeeId", "employeeId"), s.employeeActivity),
    };
}

// Settings of both roles, the store's settings, data export and support.
QList<RouteDef> settingsRoutes(const AppScreens &s)
{
    RouteDef settings = route("/settings", "SettingsScreen", K::section, {}, s.settings);
    settings.children = {
        route("profile", "EditProfileScreen", K::pushed, {}, s.editProfile),
        route("change-pin", "ChangePinScreen", K::pushed, changePinValues(false), s.changePin),
        route("legal/privacy", "LegalScreen", K::pushed, legal("privacy"), s.legal),
        route("legal/terms", "LegalScreen", K::pushed, legal("terms"), s.legal),
        route("delete-account", "DeleteAccountWarningScreen", K::pushed, {}, s.deleteAccountWarning),
        route("delete-account/confirm", "DeleteAccountPinScreen", K::pushed, {}, s.deleteAccountPin),
    };
    const Values pdfBuilder = [](const RouteState &s) { return QVariantMap{{"pdfBuilder", s.extra}}; };
    return {
        route("/settings/rejected-items", "RejectedItemsScreen", K::pushed, {}, s.rejectedItems),
        route("/settings/receipt-layout", "ReceiptTemplateScreen", K::pushed, {}, s.receiptTemplate),
        route("/export-data", "ExportDataScreen", K::pushed, pdfBuilder, s.exportData),
        settings,
        route("/salesperson/settings", "SalespersonSettingsScreen", K::pushed, {}, s.salespersonSettings),
        route("/salesperson/settings/change-pin", "ChangePinScreen", K::pushed, changePinValues(true), s.changePin),
        route("/store-settings", "StoreSettingsScreen", K::plain, {}, s.storeSettings),
        route("/support/faq", "FaqScreen", K::pushed, {}, s.faq),
        route("/support/contact", "ContactSupportScreen", K::pushed, {}, s.contactSupport),
        route("/support/chat/:ticketId", "SupportChatScreen", K::pushed, param("ticketId", "ticketId"), s.supportChat),
        route("/support/bug-report", "BugReportScreen", K::pushed, {}, s.bugReport),
    };
}

// The books: customers and their credit, invoices and change notes.
QList<RouteDef> bookRoutes(const AppScreens &s)
{
    return {
        route("/customers/:customerId", "CustomerProfileScreen", K::plain, customerProfileValues, s.customerProfile),
        route("/customers", "CustomersListScreen", K::section, {}, s.customersList),
        route("/invoices", "InvoicesScreen", K::section, {}, s.invoices),
        route("/invoices/new", "CreateInvoiceScreen", K::pushed, {}, s.createInvoice),
        route("/invoices/payment-details", "InvoicePaymentDetailsScreen", K::pushed, {}, s.invoicePaymentDetails),
        route("/invoices/:id", "InvoiceDetailScreen", K::pushed, param("id", "invoiceId"), s.invoiceDetail),
        route("/credits", "OutstandingCreditsScreen", K::section, {}, s.outstandingCredits),
        route("/credits/new", "RecordCreditScreen", K::pushed, recordCreditValues, s.recordCredit),
        route("/credits/:transactionId/pay", "RecordCreditPaymentScreen", K::pushed,
              param("transactionId", "transactionId"), s.recordCreditPayment),
        route("/change-iou/pending", "PendingChangeIousScreen", K::section, {}, s.pendingChangeIous),
        route("/change-iou/issue", "IssueChangeIouScreen", K::pushed, issueChangeIouValues, s.issueChangeIou),
        route("/change-iou/redeem", "RedeemChangeIouScreen", K::pushed, textAs("code", false), s.redeemChangeIou),
    };
}

} // namespace

QList<RouteDef> appRoutes(const AppScreens &screens)
{
    QList<RouteDef> routes;
    routes << wayInRoutes(screens) << ownerAccountRoutes(screens) << salespersonAccountRoutes(screens)
           << homeRoutes(screens) << saleRoutes(screens) << catalogueRoutes(screens) << deviceRoutes(screens)
           << teamRoutes(screens) << settingsRoutes(screens) << bookRoutes(screens);
    return routes;
}
