/*
 * Shows the current store's customers under a search field and opens a profile when a row is
 * tapped. A session change runs watchStore, which builds the page for a new store and starts a
 * watch on its customers. What the watch delivers is kept in m_customers; shown() filters it by
 * m_query, and rebuildList turns the result into rows for the model that the list paints. Typing,
 * a currency change and a language change go straight to rebuildList, so they neither restart the
 * watch nor replace the search field.
 */
#include "features/customers/presentation/screens/customers_list_screen.h"

#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_text_field.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"
#include "features/customers/presentation/screens/customer_list_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

// The level is lower-cased first, so "Good" and "GOOD" give the same colour. An empty level falls
// through to the muted colour.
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
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuildList(); });
    // The signal reports later changes only, so the store that is already current has to be picked
    // up here.
    watchStore();
}

bool CustomersListScreen::showsDebts() const
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    // Without a store a null pointer is passed, which leaves the answer for that case to
    // currentStoreGrants.
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canViewCredit);
}

// No value means the customers haven't been read yet, while an empty list means that nobody
// matches; rebuildList shows something different for each. m_query is already trimmed and
// lower-cased by the search field's handler, so typing " Ami " finds "Amina" through "ami". The
// order of m_customers is kept, as nothing is sorted here.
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
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    const QString storeId = store ? store->id : QString();
    const CustomersStrings s(l10nOf(this));
    setTitle(s.customers());
    // With the same store and a page already in place, only the rows are refreshed, so the search
    // field keeps its text and focus. The page counts as in place when the search field exists or,
    // without a store, when a body (the loader) is set. On the first call neither holds, so the
    // page gets built.
    if (storeId == m_storeId && (m_search || (storeId.isEmpty() && body()))) {
        rebuildList();
        return;
    }
    m_watch.cancel();
    m_watch = {};
    // The old store's customers go before the new watch starts, so they can't appear under the new
    // store.
    m_customers.reset();
    m_storeId = storeId;
    m_search = nullptr;
    // These pointers lead into the body about to be replaced. A null m_listHost also makes
    // rebuildList return early while the loader is the whole page.
    m_listHost = nullptr;
    m_state = nullptr;
    m_model = nullptr;
    m_list = nullptr;
    if (storeId.isEmpty() || !m_deps.customers) {
        setBody(new KivoLoading(36));
        return;
    }
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("customersColumn"));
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
    listLayout->setSpacing(0);
    m_model = new CustomerListModel(m_listHost);
    m_list = new KivoCardList;
    m_list->setObjectName(QStringLiteral("customersList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CustomerRowDelegate(m_model, 8, m_list));
    connect(m_list, &KivoCardList::rowActivated, this, [this](int row) {
        // The row number counts the filtered rows, so it can't index m_customers: with a search
        // on, row 0 may be the eighth customer. The id links the two, and a tap on a customer who
        // has gone meanwhile does nothing.
        const QString id = m_model->rowAt(row).id;
        for (const CustomerModel &customer : m_customers.value_or(QList<CustomerModel>{}))
            if (customer.id == id)
                return openCustomer(customer);
    });
    listLayout->addWidget(m_list);
    column.layout->addWidget(m_listHost);
    column.layout->addStretch(1);
    setBody(column.root);

    m_watch = m_deps.customers->watchCustomers(storeId, this);
    m_watch.onChange(this, [this](const QList<CustomerModel> &customers) {
        m_customers = customers;
        rebuildList();
    });
    // A value the watch already holds is taken at once, so the list can fill without waiting for a
    // change.
    if (m_watch.hasValue())
        m_customers = m_watch.value();
    rebuildList();
}

void CustomersListScreen::rebuildList()
{
    if (!m_listHost)
        return;
    auto *layout = static_cast<QVBoxLayout *>(m_listHost->layout());
    const CustomersStrings s(l10nOf(this));
    const std::optional<QList<CustomerModel>> list = shown();
    QList<CustomerRowLook> rows;
    if (list) {
        const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
        const bool debts = showsDebts();
        for (const CustomerModel &customer : *list) {
            CustomerRowLook look;
            look.id = customer.id;
            look.name = customer.name;
            look.phone = customer.phone;
            // The amount stays unset for a debt of 0 or for a member who may not see debts, so
            // such a row has no figure instead of a zero.
            if (debts && customer.totalDebt >= 1)
                look.amount = money.format(customer.totalDebt);
            look.amountColour = QColor::fromRgba(KivoColors::failure);
            look.chevron = true;
            rows.append(look);
        }
    }
    m_model->setRows(rows);

    // Before the first read the loader shows; with nobody to show, a line says so.
    const QString state = !list ? QStringLiteral("loading") : list->isEmpty() ? QStringLiteral("none") : QString();
    // The state widget is kept while the state is the same, so the loader isn't replaced at each
    // refresh; just the text is set again, in case the language changed. A search that matches
    // nobody also gives "none".
    if (m_state && m_state->property("state").toString() == state) {
        if (auto *none = qobject_cast<QLabel *>(m_state->findChild<QLabel *>(QStringLiteral("noCustomers"))))
            none->setText(s.noCustomersYet());
        return;
    }
    if (m_state) {
        // deleteLater waits for the event loop, so the widget is hidden first to leave the page at
        // once.
        m_state->hide();
        m_state->deleteLater();
        m_state = nullptr;
    }
    if (state.isEmpty())
        return;
    m_state = new QWidget;
    m_state->setProperty("state", state);
    auto *lines = new QVBoxLayout(m_state);
    lines->setContentsMargins(0, 0, 0, 0);
    if (!list) {
        lines->addWidget(new KivoLoading(36));
    } else {
        QLabel *none = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("noCustomers"));
        none->setText(s.noCustomersYet());
        none->setAlignment(Qt::AlignCenter);
        lines->addSpacing(48);
        lines->addWidget(none);
    }
    // Index 0 puts the state above the list, which has no rows whenever a state is shown.
    layout->insertWidget(0, m_state);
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
    // The route carries the id and no starting tab, so the profile opens on its overview.
    if (m_deps.navigator)
        m_deps.navigator->open(this, CustomerProfileRoute{customer.id, std::nullopt});
}
