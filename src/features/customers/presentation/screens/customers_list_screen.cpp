#include "features/customers/presentation/screens/customers_list_screen.h"

#include "core/bloc/store_bloc.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_text_field.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"
#include "features/customers/presentation/screens/customer_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QColor customerTrustColour(const QString &trustLevel)
{
    const QString level = trustLevel.toLower();
    if (level == QLatin1String("good"))
        return QColor::fromRgba(KivoColors::success);
    if (level == QLatin1String("slow"))
        return QColor::fromRgba(KivoColors::warning);
    if (level == QLatin1String("defaulted"))
        return QColor::fromRgba(KivoColors::failure);
    return QColor::fromRgba(KivoColors::muted);
}

CustomersListScreen::CustomersListScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("customersListScreen"));
    if (m_deps.storeBloc)
        connect(m_deps.storeBloc, &StoreBloc::stateChanged, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuildList(); });
    watchStore();
}

bool CustomersListScreen::showsDebts() const
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canViewCredit);
}

std::optional<QList<CustomerModel>> CustomersListScreen::shown() const
{
    if (!m_customers)
        return std::nullopt;
    if (m_query.isEmpty())
        return m_customers;
    QList<CustomerModel> out;
    for (const CustomerModel &c : *m_customers)
        if (c.name.toLower().contains(m_query) || c.phone.toLower().contains(m_query))
            out.append(c);
    return out;
}

void CustomersListScreen::watchStore()
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    const QString storeId = store ? store->id : QString();
    const CustomersStrings s(l10nOf(this));
    setTitle(s.customers());
    if (storeId == m_storeId && (m_search || (storeId.isEmpty() && body()))) {
        rebuildList();
        return;
    }
    m_watch.cancel();
    m_watch = {};
    m_customers.reset();
    m_storeId = storeId;
    m_search = nullptr;
    m_listHost = nullptr;
    m_rows.clear();
    if (storeId.isEmpty() || !m_deps.customers) {
        setBody(new KivoLoading(36));
        return;
    }
    const Column column = makeColumn(640, QStringLiteral("customersColumn"));
    KivoTextFieldOptions options;
    options.hint = s.searchCustomers();
    m_search = new KivoTextField(options);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setSuffixIcon(KivoIcons::material(QStringLiteral("search"), QColor::fromRgba(KivoColors::muted)), {});
    m_search->setOnChanged([this](const QString &text) {
        m_query = text.trimmed().toLower();
        rebuildList();
    });
    column.layout->addWidget(m_search);
    column.layout->addSpacing(16);
    m_listHost = new QWidget;
    auto *listLayout = new QVBoxLayout(m_listHost);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    column.layout->addWidget(m_listHost);
    column.layout->addStretch(1);
    setBody(column.root);

    m_watch = m_deps.customers->watchCustomers(storeId, this);
    m_watch.onChange(this, [this](const QList<CustomerModel> &customers) {
        m_customers = customers;
        rebuildList();
    });
    if (m_watch.hasValue())
        m_customers = m_watch.value();
    rebuildList();
}

void CustomersListScreen::rebuildList()
{
    if (!m_listHost)
        return;
    auto *layout = static_cast<QVBoxLayout *>(m_listHost->layout());
    clearCustomerRows(layout);
    m_rows.clear();
    const CustomersStrings s(l10nOf(this));
    const std::optional<QList<CustomerModel>> list = shown();
    if (!list) {
        layout->addWidget(new KivoLoading(36));
        return;
    }
    if (list->isEmpty()) {
        QLabel *none = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("noCustomers"));
        none->setText(s.noCustomersYet());
        none->setAlignment(Qt::AlignCenter);
        layout->addSpacing(48);
        layout->addWidget(none);
        return;
    }
    const KivoCurrency money = currencyOfStore(currentStoreOf(m_deps.storeBloc));
    const bool debts = showsDebts();
    for (const CustomerModel &customer : *list) {
        CustomerRowContent content;
        content.leading = customerAvatar(customer.name);
        content.name = customer.name;
        content.phone = customer.phone;
        if (debts && customer.totalDebt >= 1)
            content.amount = money.format(customer.totalDebt);
        content.amountColour = QColor::fromRgba(KivoColors::failure);
        content.chevron = true;
        auto *row = new KivoListItem(customerRow(content), [this, customer] { openCustomer(customer); });
        row->setObjectName(QStringLiteral("customer_") + customer.id);
        layout->addWidget(row);
        m_rows.append(row);
    }
}

void CustomersListScreen::retranslate()
{
    const CustomersStrings s(l10nOf(this));
    setTitle(s.customers());
    if (m_search)
        m_search->setHint(s.searchCustomers());
    rebuildList();
}

void CustomersListScreen::openCustomer(const CustomerModel &customer)
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, CustomerProfileRoute{customer.id, std::nullopt});
}
