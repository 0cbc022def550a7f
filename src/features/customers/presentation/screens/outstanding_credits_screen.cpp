#include "features/customers/presentation/screens/outstanding_credits_screen.h"

#include "core/bloc/store_bloc.h"
#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"
#include "features/customers/presentation/screens/customer_rows.h"
#include "features/customers/presentation/screens/customers_list_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

OutstandingCreditsScreen::OutstandingCreditsScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("outstandingCreditsScreen"));
    m_add = new KivoButton(QString(), [this] {
        KivoHaptics::mediumImpact();
        addCredit();
    });
    m_add->setParent(this);
    m_add->setObjectName(QStringLiteral("addCredit"));
    m_add->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    m_add->setButtonWidth(KivoButton::kHeight);
    m_add->hide();
    if (m_deps.storeBloc)
        connect(m_deps.storeBloc, &StoreBloc::stateChanged, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchStore();
}

QStringList OutstandingCreditsScreen::filterKeys()
{
    return {QStringLiteral("all"), QStringLiteral("outstanding"), QStringLiteral("partial"), QStringLiteral("settled")};
}

bool OutstandingCreditsScreen::mayView() const
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    return !store || store->hasPermission(StorePermission::canViewCredit);
}

bool OutstandingCreditsScreen::mayRecord() const
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    return !store || store->hasPermission(StorePermission::canRecordCredit);
}

void OutstandingCreditsScreen::setFilter(const QString &key)
{
    if (!filterKeys().contains(key))
        return;
    m_filter = key;
    rebuild();
}

std::optional<QList<CustomerModel>> OutstandingCreditsScreen::kept() const
{
    if (!m_customers)
        return std::nullopt;
    QHash<QString, QSet<QString>> statuses;
    for (const CreditTransactionModel &credit : m_credits.value_or(QList<CreditTransactionModel>{}))
        statuses[credit.customerId].insert(credit.status.toLower());
    QList<CustomerModel> out;
    for (const CustomerModel &c : *m_customers) {
        const QSet<QString> of = statuses.value(c.id);
        bool keep = false;
        if (m_filter == QLatin1String("all"))
            keep = c.totalDebt > 0;
        else if (m_filter == QLatin1String("outstanding") || m_filter == QLatin1String("partial"))
            keep = of.contains(m_filter);
        else if (m_filter == QLatin1String("settled"))
            keep = !of.isEmpty() && of == QSet<QString>{QStringLiteral("settled")};
        if (keep)
            out.append(c);
    }
    return out;
}

void OutstandingCreditsScreen::watchStore()
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    const QString storeId = store ? store->id : QString();
    if (storeId != m_storeId || (!storeId.isEmpty() && !m_customersWatch.object())) {
        m_customersWatch.cancel();
        m_creditsWatch.cancel();
        m_customersWatch = {};
        m_creditsWatch = {};
        m_customers.reset();
        m_credits.reset();
        m_storeId = storeId;
        if (!storeId.isEmpty() && m_deps.customers) {
            m_customersWatch = m_deps.customers->watchCustomers(storeId, this);
            m_customersWatch.onChange(this, [this](const QList<CustomerModel> &customers) {
                m_customers = customers;
                rebuild();
            });
            if (m_customersWatch.hasValue())
                m_customers = m_customersWatch.value();
            m_creditsWatch = m_deps.customers->watchStoreCredits(storeId, this);
            m_creditsWatch.onChange(this, [this](const QList<CreditTransactionModel> &credits) {
                m_credits = credits;
                rebuild();
            });
            if (m_creditsWatch.hasValue())
                m_credits = m_creditsWatch.value();
        }
    }
    rebuild();
}

void OutstandingCreditsScreen::rebuild()
{
    const CustomersStrings s(l10nOf(this));
    setTitle(s.outstandingCredits());
    m_rows.clear();
    m_chips.clear();
    m_total = nullptr;
    if (m_storeId.isEmpty()) {
        m_add->hide();
        setBody(new KivoLoading(36));
        return;
    }
    if (!mayView()) {
        m_add->hide();
        auto *locked =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::accent)),
                               s.noPermission(), s.noViewCreditPermission());
        locked->setObjectName(QStringLiteral("noCreditPermission"));
        setBody(locked);
        return;
    }
    m_add->setVisible(mayRecord());
    const std::optional<QList<CustomerModel>> list = kept();
    if (!list) {
        setBody(new KivoLoading(36));
        placeAddButton();
        return;
    }
    const KivoCurrency money = currencyOfStore(currentStoreOf(m_deps.storeBloc));
    const Column column = makeColumn(640, QStringLiteral("creditsColumn"));
    QVBoxLayout *col = column.layout;

    qint64 sum = 0;
    for (const CustomerModel &c : *list)
        sum += c.totalDebt;
    const QColor red = QColor::fromRgba(KivoColors::failure);
    auto *summary = new QWidget;
    auto *summaryLines = new QVBoxLayout(summary);
    summaryLines->setContentsMargins(0, 0, 0, 0);
    summaryLines->setSpacing(6);
    QLabel *caption =
        kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8));
    caption->setText(s.totalOutstanding());
    summaryLines->addWidget(caption);
    m_total = kivoLabel(AppTextStyles::currency(32, red), std::nullopt, QStringLiteral("totalOutstanding"));
    const QString totalText = money.format(sum);
    m_total->setText(totalText);
    summaryLines->addWidget(m_total);
    QLabel *count = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                              QStringLiteral("customerCount"));
    count->setText(s.customerCount(list->size()));
    summaryLines->addWidget(count);
    auto *card = new KivoCard(summary);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setBorderColor(red);
    col->addWidget(card);
    if (!m_shownTotal.isEmpty() && totalText != m_shownTotal)
        playKivoEntrance(m_total, KivoEntrance::fade(200));
    m_shownTotal = totalText;
    col->addSpacing(16);

    auto *chipsRow = new QWidget;
    auto *chipsLine = new QHBoxLayout(chipsRow);
    chipsLine->setContentsMargins(0, 0, 0, 0);
    chipsLine->setSpacing(8);
    const QStringList labels{s.filterAll(), s.filterOutstanding(), s.filterPartial(), s.filterSettled()};
    for (int i = 0; i < filterKeys().size(); ++i) {
        const QString key = filterKeys()[i];
        auto *chip = new KivoFilterChip(labels[i], key == m_filter, [this, key] { setFilter(key); });
        chip->setObjectName(QStringLiteral("filter_") + key);
        chipsLine->addWidget(chip);
        m_chips.append(chip);
    }
    chipsLine->addStretch(1);
    auto *chipsScroll = new QScrollArea;
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->viewport()->setAutoFillBackground(false);
    chipsScroll->setWidget(chipsRow);
    chipsScroll->setFixedHeight(chipsRow->sizeHint().height() + 4);
    col->addWidget(chipsScroll);
    col->addSpacing(16);

    if (list->isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::accent)),
            s.noOutstandingCredits(), s.allDebtsSettled());
        empty->setObjectName(QStringLiteral("noOutstandingCredits"));
        col->addWidget(empty);
    } else {
        for (const CustomerModel &customer : *list) {
            CustomerRowContent content;
            content.leading = customerDot(customerTrustColour(customer.trustLevel));
            content.name = customer.name;
            content.phone = customer.phone;
            content.monoPhone = true;
            content.amount = money.format(customer.totalDebt);
            content.amountColour = red;
            auto *row = new KivoListItem(customerRow(content), [this, customer] { openCustomer(customer); });
            row->setObjectName(QStringLiteral("credit_") + customer.id);
            col->addWidget(row);
            m_rows.append(row);
        }
    }
    col->addSpacing(m_add->isVisibleTo(this) ? 88 : 0);
    col->addStretch(1);
    setBody(column.root);
    placeAddButton();
}

void OutstandingCreditsScreen::retranslate()
{
    rebuild();
}

void OutstandingCreditsScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeAddButton();
}

void OutstandingCreditsScreen::placeAddButton()
{
    m_add->setGeometry(width() - KivoButton::kHeight - 24, height() - KivoButton::kHeight - 24, KivoButton::kHeight,
                       KivoButton::kHeight);
    m_add->raise();
}

void OutstandingCreditsScreen::openCustomer(const CustomerModel &customer)
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, CustomerProfileRoute{customer.id, 1});
}

void OutstandingCreditsScreen::addCredit()
{
    if (!mayRecord())
        return;
    if (m_deps.navigator && isVisible())
        m_deps.navigator->open(this, RecordCreditRoute{});
}
