#include "app/screens/app_navigator.h"

#include "app/root_providers.h"
#include "app/routes/route_guards.h"
#include "core/router/app_router.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QDebug>
#include <QUrl>
#include <QWidget>

namespace {

QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString placePath(Place place)
{
    switch (place) {
    case Place::home:
    case Place::dashboard:
        return QStringLiteral("/dashboard");
    case Place::salespersonHome:
        return QStringLiteral("/salesperson");
    case Place::pos:
        return QStringLiteral("/pos");
    case Place::settings:
        return QStringLiteral("/settings");
    case Place::addProduct:
        return QStringLiteral("/add-product");
    case Place::outstandingCredits:
        return QStringLiteral("/credits");
    case Place::pendingChangeIous:
        return QStringLiteral("/change-iou/pending");
    case Place::invoices:
        return QStringLiteral("/invoices");
    case Place::newInvoice:
        return QStringLiteral("/invoices/new");
    case Place::invoicePaymentDetails:
        return QStringLiteral("/invoices/payment-details");
    case Place::welcome:
        return QStringLiteral("/welcome");
    case Place::storePicker:
        return QStringLiteral("/store-picker");
    case Place::addStore:
        return QStringLiteral("/signup/store-type");
    case Place::editProfile:
        return QStringLiteral("/settings/profile");
    case Place::changePin:
        return QStringLiteral("/settings/change-pin");
    case Place::salespersonChangePin:
        return QStringLiteral("/salesperson/settings/change-pin");
    case Place::deleteAccount:
        return QStringLiteral("/settings/delete-account");
    case Place::deleteAccountConfirm:
        return QStringLiteral("/settings/delete-account/confirm");
    case Place::exportData:
        return QStringLiteral("/export-data");
    case Place::rejectedItems:
        return QStringLiteral("/settings/rejected-items");
    case Place::receiptLayout:
        return QStringLiteral("/settings/receipt-layout");
    case Place::stores:
        return QStringLiteral("/stores");
    case Place::storeSettings:
        return QStringLiteral("/store-settings");
    case Place::faq:
        return QStringLiteral("/support/faq");
    case Place::contactSupport:
        return QStringLiteral("/support/contact");
    case Place::bugReport:
        return QStringLiteral("/support/bug-report");
    case Place::privacyPolicy:
        return QStringLiteral("/legal/privacy");
    case Place::termsOfUse:
        return QStringLiteral("/legal/terms");
    case Place::notifications:
        return QStringLiteral("/notifications");
    case Place::analytics:
        return QStringLiteral("/analytics");
    case Place::aiAdvisor:
        return QStringLiteral("/ai-advisor");
    case Place::expenses:
        return QStringLiteral("/expenses");
    case Place::gamification:
        return QStringLiteral("/gamification");
    case Place::transactions:
        return QStringLiteral("/transactions");
    case Place::agentOrders:
        return QStringLiteral("/agent-orders");
    case Place::customers:
        return QStringLiteral("/customers");
    case Place::employees:
        return QStringLiteral("/employees");
    case Place::services:
        return QStringLiteral("/services");
    case Place::jobs:
        return QStringLiteral("/jobs");
    case Place::commissions:
        return QStringLiteral("/commissions");
    case Place::voiceIntake:
        return QStringLiteral("/voice-intake");
    case Place::salespersonSettings:
        return QStringLiteral("/salesperson/settings");
    case Place::inventory:
        return QStringLiteral("/inventory");
    case Place::storeValuation:
        return QStringLiteral("/inventory/valuation");
    case Place::importProducts:
        return QStringLiteral("/import-products");
    case Place::categoryManager:
        return QStringLiteral("/categories");
    case Place::deviceLookup:
        return QStringLiteral("/device-lookup");
    case Place::tradeIn:
        return QStringLiteral("/trade-in");
    case Place::swap:
        return QStringLiteral("/swap");
    case Place::staleStock:
        return QStringLiteral("/stale-stock");
    case Place::stockAdvisory:
        return QStringLiteral("/stock-advisory");
    case Place::scanImei:
        return QStringLiteral("/scan-imei");
    case Place::login:
        return QStringLiteral("/login");
    case Place::signupPhone:
        return QStringLiteral("/signup/phone");
    case Place::salesEmail:
        return QStringLiteral("/sales/email");
    }
    return QStringLiteral("/dashboard");
}

void insertText(QVariantMap &map, const char *key, const std::optional<QString> &text)
{
    if (text)
        map.insert(QLatin1String(key), *text);
}

} // namespace

AppNavigator::AppNavigator(Member member) : m_member(std::move(member)) {}

std::optional<AppNavigator::Location> AppNavigator::locationOf(const QVariant &route) const
{
    const QMetaType type = route.metaType();
    if (type == QMetaType::fromType<Place>()) {
        const auto place = route.value<Place>();
        if (place == Place::home && m_member.home)
            return Location{m_member.home(), {}};
        if (place == Place::settings && m_member.settings)
            return Location{m_member.settings(), {}};
        // A new store is set up from its type by the owner signed in now.
        if (place == Place::addStore)
            return Location{placePath(place), QVariantMap{{QStringLiteral("isAddingNewStore"), true}}};
        return Location{placePath(place), {}};
    }
    if (type == QMetaType::fromType<SaleCompletedRoute>()) {
        const auto r = route.value<SaleCompletedRoute>();
        QVariantMap v{{QStringLiteral("saleId"), r.saleId},
                      {QStringLiteral("totalAmount"), r.totalAmount},
                      {QStringLiteral("subtotal"), r.subtotal},
                      {QStringLiteral("discountAmount"), r.discountAmount},
                      {QStringLiteral("itemCount"), r.itemCount}};
        if (r.timestamp.isValid())
            v.insert(QStringLiteral("timestamp"), r.timestamp.toLocalTime().toString(Qt::ISODateWithMs));
        insertText(v, "customerName", r.customerName);
        return Location{QStringLiteral("/sale-completed"), v};
    }
    if (type == QMetaType::fromType<AddProductRoute>())
        return Location{QStringLiteral("/add-product"), route.value<AddProductRoute>().prefill};
    if (type == QMetaType::fromType<ProductDetailRoute>())
        return Location{QStringLiteral("/product-detail"),
                        QVariant::fromValue(route.value<ProductDetailRoute>().product)};
    if (type == QMetaType::fromType<StockHistoryRoute>()) {
        const auto r = route.value<StockHistoryRoute>();
        return Location{QStringLiteral("/inventory/") + segment(r.productId) + QStringLiteral("/history"),
                        QVariantMap{{QStringLiteral("productName"), r.productName}}};
    }
    if (type == QMetaType::fromType<StockLedgerRoute>()) {
        const auto r = route.value<StockLedgerRoute>();
        return Location{QStringLiteral("/stock-history"), QVariantMap{{QStringLiteral("productId"), r.productId},
                                                                      {QStringLiteral("storeId"), r.storeId},
                                                                      {QStringLiteral("productName"), r.productName}}};
    }
    if (type == QMetaType::fromType<CategoryEditorRoute>()) {
        const auto r = route.value<CategoryEditorRoute>();
        QVariantMap v{{QStringLiteral("storeId"), r.storeId}};
        if (r.categoryTemplate.isValid())
            v.insert(QStringLiteral("template"), r.categoryTemplate);
        return Location{QStringLiteral("/categories/edit"), v};
    }
    if (type == QMetaType::fromType<RecordCreditRoute>()) {
        const auto r = route.value<RecordCreditRoute>();
        QVariantMap v;
        if (r.amount)
            v.insert(QStringLiteral("amount"), *r.amount);
        insertText(v, "saleId", r.saleId);
        insertText(v, "prefilledName", r.prefilledName);
        insertText(v, "prefilledPhone", r.prefilledPhone);
        return Location{QStringLiteral("/credits/new"), v};
    }
    if (type == QMetaType::fromType<RecordCreditPaymentRoute>())
        return Location{QStringLiteral("/credits/") + segment(route.value<RecordCreditPaymentRoute>().transactionId) +
                            QStringLiteral("/pay"),
                        {}};
    if (type == QMetaType::fromType<IssueChangeIouRoute>()) {
        const auto r = route.value<IssueChangeIouRoute>();
        QVariantMap v{{QStringLiteral("changeAmount"), r.changeAmount}};
        insertText(v, "saleId", r.saleId);
        insertText(v, "customerName", r.customerName);
        return Location{QStringLiteral("/change-iou/issue"), v};
    }
    if (type == QMetaType::fromType<RedeemChangeIouRoute>()) {
        const auto r = route.value<RedeemChangeIouRoute>();
        return Location{QStringLiteral("/change-iou/redeem"), r.code ? QVariant(*r.code) : QVariant()};
    }
    if (type == QMetaType::fromType<CustomerProfileRoute>()) {
        const auto r = route.value<CustomerProfileRoute>();
        QVariant extra;
        if (r.initialTab)
            extra = QVariantMap{{QStringLiteral("initialTab"), *r.initialTab}};
        return Location{QStringLiteral("/customers/") + segment(r.customerId), extra};
    }
    if (type == QMetaType::fromType<SupportChatRoute>())
        return Location{QStringLiteral("/support/chat/") + segment(route.value<SupportChatRoute>().ticketId), {}};
    if (type == QMetaType::fromType<JobDetailRoute>())
        return Location{QStringLiteral("/job-detail"), route.value<JobDetailRoute>().jobId};
    if (type == QMetaType::fromType<InvoiceRoute>())
        return Location{QStringLiteral("/invoices/") + segment(route.value<InvoiceRoute>().invoiceId), {}};
    if (type == QMetaType::fromType<EmployeeRoute>()) {
        const auto r = route.value<EmployeeRoute>();
        return Location{QStringLiteral("/employees/") + segment(r.member.id), QVariant::fromValue(r.member)};
    }
    if (type == QMetaType::fromType<EmployeeActivityRoute>())
        return Location{QStringLiteral("/employees/") + segment(route.value<EmployeeActivityRoute>().employeeId) +
                            QStringLiteral("/activity"),
                        {}};
    if (type == QMetaType::fromType<PhoneCodeRoute>()) {
        const auto r = route.value<PhoneCodeRoute>();
        return Location{r.resetPin ? QStringLiteral("/reset-pin/otp") : QStringLiteral("/signup/otp"), r.phone};
    }
    if (type == QMetaType::fromType<SetPinRoute>()) {
        const auto r = route.value<SetPinRoute>();
        return Location{r.resetPin ? QStringLiteral("/reset-pin/set") : QStringLiteral("/signup/pin"), r.setupToken};
    }
    if (type == QMetaType::fromType<SignupNameRoute>())
        return Location{QStringLiteral("/signup/name"), route.value<SignupNameRoute>().setupToken};
    if (type == QMetaType::fromType<SignupEmailRoute>()) {
        const auto r = route.value<SignupEmailRoute>();
        return Location{QStringLiteral("/signup/email"),
                        QVariantMap{{QStringLiteral("setupToken"), r.setupToken}, {QStringLiteral("name"), r.name}}};
    }
    if (type == QMetaType::fromType<StoreTypeRoute>()) {
        const auto r = route.value<StoreTypeRoute>();
        QVariantMap v{{QStringLiteral("setupToken"), r.setupToken}, {QStringLiteral("name"), r.name}};
        insertText(v, "email", r.email);
        return Location{QStringLiteral("/signup/store-type"), v};
    }
    if (type == QMetaType::fromType<StoreDetailRoute>()) {
        const auto r = route.value<StoreDetailRoute>();
        QVariantMap v{{QStringLiteral("setupToken"), r.setupToken},
                      {QStringLiteral("name"), r.name},
                      {QStringLiteral("category"), r.category},
                      {QStringLiteral("isAddingNewStore"), r.isAddingNewStore}};
        insertText(v, "email", r.email);
        return Location{QStringLiteral("/signup/store-detail"), v};
    }
    if (type == QMetaType::fromType<LoginPinRoute>())
        return Location{QStringLiteral("/login/pin"), route.value<LoginPinRoute>().phone};
    if (type == QMetaType::fromType<SalesPinRoute>()) {
        const auto r = route.value<SalesPinRoute>();
        return Location{QStringLiteral("/sales/pin"), QVariantMap{{QStringLiteral("email"), r.email},
                                                                  {QStringLiteral("isFirstLogin"), r.isFirstLogin}}};
    }
    if (type == QMetaType::fromType<SalesNewPinRoute>())
        return Location{QStringLiteral("/sales/new-pin"), route.value<SalesNewPinRoute>().firstLoginToken};
    qWarning().noquote() << "[Navigator] no location for" << type.name();
    return std::nullopt;
}

void AppNavigator::openRoute(QWidget *from, const QVariant &route, ResultCallback onResult)
{
    AppRouter *router = AppRouter::of(from);
    if (!router)
        return;
    if (const auto location = locationOf(route))
        router->push(location->path, location->extra, std::move(onResult));
}

void AppNavigator::goToRoute(QWidget *from, const QVariant &route)
{
    AppRouter *router = AppRouter::of(from);
    if (!router)
        return;
    if (const auto location = locationOf(route))
        router->go(location->path, location->extra);
}

void AppNavigator::openPage(QWidget *from, const QString &screenName, PageFactory build, ResultCallback onResult)
{
    if (AppRouter *router = AppRouter::of(from))
        router->pushScreen(
            screenName, [build = std::move(build)](const ScreenArgs &) { return build(); }, std::move(onResult));
}

bool AppNavigator::canGoBack(const QWidget *from) const
{
    const AppRouter *router = AppRouter::of(from);
    return router && router->canPop(from);
}

void AppNavigator::back(QWidget *from, const QVariant &result)
{
    if (AppRouter *router = AppRouter::of(from); router && router->canPop(from))
        router->pop(result);
}

std::shared_ptr<Navigator> appNavigator(RootProviders &providers)
{
    RootProviders *root = &providers;
    const auto auth = [root] { return root->hasAuth() ? &root->auth() : nullptr; };
    return std::make_shared<AppNavigator>(
        AppNavigator::Member{[auth] { return homeRouteForCurrentUser(auth()); },
                             [root, auth] { return settingsRouteFor(signedInMember(auth(), &root->store())); }});
}
