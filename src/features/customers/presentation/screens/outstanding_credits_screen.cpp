/*
 * Shows a store's credit book: the total owed, a row of filter chips, the customers that the
 * filter keeps, and a floating button to record a credit. Two watches, one on the customers and
 * one on the store's credits, store what they deliver and call rebuild. rebuild chooses between a
 * loader, a no-permission page and the book, with m_shown naming the one in place so that it is
 * replaced only when the choice changes. buildBook makes the book's widgets without figures, and
 * rebuild fills them straight afterwards and at later changes.
 */
#include "features/customers/presentation/screens/outstanding_credits_screen.h"

#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"
#include "features/customers/presentation/screens/customer_list_model.h"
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
    // The button belongs to the screen and not to the body, so it stays when setBody swaps the
    // page. It is hidden until rebuild has looked at the store and the permission.
    m_add->setParent(this);
    m_add->setObjectName(QStringLiteral("addCredit"));
    m_add->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    m_add->setButtonWidth(KivoButton::kHeight);
    m_add->hide();
    // The model must exist before watchStore runs, because rebuild empties it whenever it changes
    // the body. With the screen as parent it also outlives the lists that are attached to it in
    // turn.
    m_model = new CustomerListModel(this);
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchStore();
}

// fillChips pairs these keys with its labels by position, so the two lists must keep the same
// order and length. The two middle keys and "settled" are also compared with lower-cased credit
// statuses in kept().
QStringList OutstandingCreditsScreen::filterKeys()
{
    return {QStringLiteral("all"), QStringLiteral("outstanding"), QStringLiteral("partial"), QStringLiteral("settled")};
}

// Without a store the answer is yes, but no debts show then, because rebuild puts up the loader
// before it asks.
bool OutstandingCreditsScreen::mayView() const
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return !store || store->hasPermission(StorePermission::canViewCredit);
}

bool OutstandingCreditsScreen::mayRecord() const
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return !store || store->hasPermission(StorePermission::canRecordCredit);
}

void OutstandingCreditsScreen::setFilter(const QString &key)
{
    // An unknown key leaves the filter as it was, so kept() meets no key that it has no rule for.
    if (!filterKeys().contains(key))
        return;
    m_filter = key;
    // Outside the book there are no chips to redraw; buildBook later marks the chosen one from
    // m_filter.
    if (m_chipsScroll)
        fillChips();
    rebuild();
}

// Gives the customers that the filter keeps, or no value before the customers are read. Credits
// not read yet count as none, so until they arrive "all" alone can keep anyone.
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
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    const QString storeId = store ? store->id : QString();
    // The watches start again for another store, or when a store is known but no watch object
    // exists. A session change within the same store leaves them running.
    if (storeId != m_storeId || (!storeId.isEmpty() && !m_customersWatch.object())) {
        m_customersWatch.cancel();
        m_creditsWatch.cancel();
        m_customersWatch = {};
        m_creditsWatch = {};
        // With the lists emptied, kept() has no value, so the loader stands in until the new
        // store's customers arrive.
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
            // The credits have a watch of their own because the status filters depend on them: a
            // credit can change status and move a customer between filters. Either watch may
            // deliver first, as rebuild copes with missing credits.
            m_creditsWatch = m_deps.customers->watchStoreCredits(storeId, this);
            m_creditsWatch.onChange(this, [this](const QList<CreditTransactionModel> &credits) {
                m_credits = credits;
                rebuild();
            });
            if (m_creditsWatch.hasValue())
                m_credits = m_creditsWatch.value();
        }
    }
    // This runs even when the store is the same, since the session change may have altered the
    // member's permissions.
    rebuild();
}

void OutstandingCreditsScreen::rebuild()
{
    const CustomersStrings s(l10nOf(this));
    setTitle(s.outstandingCredits());
    // Swaps the body. The pointers into the old body are cleared first so that nothing reaches
    // widgets being replaced, and the model is emptied so that no debts stay in it behind the
    // loader or the no-permission page.
    const auto show = [this](const QString &shown, QWidget *body) {
        m_shown = shown;
        m_chips.clear();
        m_chipsScroll = nullptr;
        m_total = nullptr;
        m_count = nullptr;
        m_list = nullptr;
        m_empty = nullptr;
        m_room = nullptr;
        m_model->setRows({});
        setBody(body);
    };
    // The order of the checks matters: store first, then permission, then data. A member who may
    // not view credit gets the no-permission page even if the customers have already been read.
    if (m_storeId.isEmpty()) {
        m_add->hide();
        if (m_shown != QLatin1String("loading"))
            show(QStringLiteral("loading"), new KivoLoading(36));
        return;
    }
    if (!mayView()) {
        m_add->hide();
        if (m_shown != QLatin1String("locked")) {
            auto *locked =
                new KivoEmptyState(KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::accent)),
                                   s.noPermission(), s.noViewCreditPermission());
            locked->setObjectName(QStringLiteral("noCreditPermission"));
            show(QStringLiteral("locked"), locked);
        }
        return;
    }
    // The button depends on the permission to record and not on the data, so it can be used while
    // the customers still load.
    m_add->setVisible(mayRecord());
    const std::optional<QList<CustomerModel>> list = kept();
    if (!list) {
        if (m_shown != QLatin1String("loading"))
            show(QStringLiteral("loading"), new KivoLoading(36));
        placeAddButton();
        return;
    }
    if (m_shown != QLatin1String("book")) {
        // No body is passed here because buildBook sets it. show() has to come first, as it would
        // otherwise clear the pointers that buildBook fills.
        show(QStringLiteral("book"), nullptr);
        buildBook();
    }

    // The book stays; what it shows follows the customers, their credits and the filter.
    const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
    const QColor red = QColor::fromRgba(KivoColors::failure);
    qint64 sum = 0;
    QList<CustomerRowLook> rows;
    for (const CustomerModel &customer : *list) {
        // The sum covers the kept customers and takes each one's whole debt, whatever the status
        // of the credits. Two customers under "partial" who owe 3000 and 1500 give 4500 and a
        // count of 2.
        sum += customer.totalDebt;
        CustomerRowLook look;
        look.id = customer.id;
        look.dot = customerTrustColour(customer.trustLevel);
        look.name = customer.name;
        look.phone = customer.phone;
        look.monoPhone = true;
        look.amount = money.format(customer.totalDebt);
        look.amountColour = red;
        rows.append(look);
    }
    m_model->setRows(rows);
    const QString totalText = money.format(sum);
    m_total->setText(totalText);
    // The total fades in only when its text differs from the one last shown. The first fill has
    // nothing to compare with, so it appears without the effect.
    if (!m_shownTotal.isEmpty() && totalText != m_shownTotal)
        playKivoEntrance(m_total, KivoEntrance::fade(200));
    m_shownTotal = totalText;
    m_count->setText(s.customerCount(list->size()));
    m_empty->setVisible(list->isEmpty());
    m_list->setVisible(!list->isEmpty());
    // Leaves 88 pixels below the list so that the last row can scroll clear of the floating
    // button. isVisibleTo tells whether the button would show along with the screen; isVisible
    // would be false while the screen itself is still hidden, and the room would be missing.
    m_room->setFixedHeight(m_add->isVisibleTo(this) ? 88 : 0);
    placeAddButton();
}

// Makes the widgets of the book once and leaves the total, the count and the rows blank. It is
// called from rebuild, which fills them before it returns.
void OutstandingCreditsScreen::buildBook()
{
    const CustomersStrings s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("creditsColumn"));
    QVBoxLayout *col = column.layout;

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
    summaryLines->addWidget(m_total);
    m_count = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                        QStringLiteral("customerCount"));
    summaryLines->addWidget(m_count);
    auto *card = new KivoCard(summary);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setBorderColor(red);
    col->addWidget(card);
    col->addSpacing(16);

    m_chipsScroll = new QScrollArea;
    m_chipsScroll->setFrameShape(QFrame::NoFrame);
    m_chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // On a narrow window the chips scroll sideways instead of forcing the page wider.
    m_chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chipsScroll->setWidgetResizable(true);
    m_chipsScroll->viewport()->setAutoFillBackground(false);
    // fillChips puts its row into m_chipsScroll, so the scroll area has to exist by now.
    fillChips();
    col->addWidget(m_chipsScroll);
    col->addSpacing(16);

    m_empty =
        new KivoEmptyState(KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::accent)),
                           s.noOutstandingCredits(), s.allDebtsSettled());
    m_empty->setObjectName(QStringLiteral("noOutstandingCredits"));
    col->addWidget(m_empty);
    m_list = new KivoCardList;
    m_list->setObjectName(QStringLiteral("creditsList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CustomerRowDelegate(m_model, 0, m_list));
    connect(m_list, &KivoCardList::rowActivated, this, [this](int row) {
        // The row is matched by id because the filter leaves out customers, so positions in the
        // model and in m_customers differ.
        const QString id = m_model->rowAt(row).id;
        for (const CustomerModel &customer : m_customers.value_or(QList<CustomerModel>{}))
            if (customer.id == id)
                return openCustomer(customer);
    });
    col->addWidget(m_list);
    m_room = new QWidget;
    m_room->setFixedHeight(0);
    col->addWidget(m_room);
    col->addStretch(1);
    setBody(column.root);
}

void OutstandingCreditsScreen::fillChips()
{
    // The chips are made again with the filter chosen (the one tapped may be the one
    // handling this: the old row goes once the event is over).
    if (QWidget *old = m_chipsScroll->takeWidget()) {
        // takeWidget hands the old row over to this code, which therefore has to delete it.
        old->hide();
        old->deleteLater();
    }
    m_chips.clear();
    const CustomersStrings s(l10nOf(this));
    auto *chipsRow = new QWidget;
    auto *chipsLine = new QHBoxLayout(chipsRow);
    chipsLine->setContentsMargins(0, 0, 0, 0);
    chipsLine->setSpacing(8);
    // Label i belongs to key i, so index 2 is "partial" in both lists. A new key needs its label
    // at the same place, or the loop reads past the end of the labels.
    const QStringList labels{s.filterAll(), s.filterOutstanding(), s.filterPartial(), s.filterSettled()};
    for (int i = 0; i < filterKeys().size(); ++i) {
        const QString key = filterKeys()[i];
        // The key is captured by value, since the loop's own variable is gone by the time the chip
        // is tapped.
        auto *chip = new KivoFilterChip(labels[i], key == m_filter, [this, key] { setFilter(key); });
        chip->setObjectName(QStringLiteral("filter_") + key);
        chipsLine->addWidget(chip);
        m_chips.append(chip);
    }
    chipsLine->addStretch(1);
    m_chipsScroll->setWidget(chipsRow);
    // The height follows the chips plus 4 pixels, so a row 32 high gives an area of 36. It is set
    // again with each new row because another language or font may change the chips.
    m_chipsScroll->setFixedHeight(chipsRow->sizeHint().height() + 4);
}

void OutstandingCreditsScreen::retranslate()
{
    // Forgetting what is shown makes rebuild create the body anew. The captions and chip labels
    // are set only when built, so filling the book again would leave them in the old language. The
    // chosen filter is kept in m_filter and survives this.
    m_shown.clear();
    rebuild();
}

void OutstandingCreditsScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    // The button floats outside any layout, so it has to be moved whenever the screen changes
    // size.
    placeAddButton();
}

void OutstandingCreditsScreen::placeAddButton()
{
    // Both sides use the button height, which matches the width set in the constructor and keeps
    // the button square.
    KivoPage::placeFloating(this, m_add, {KivoButton::kHeight, KivoButton::kHeight});
}

void OutstandingCreditsScreen::openCustomer(const CustomerModel &customer)
{
    // The route names tab 1, PURCHASES in the profile's numbering. Without a navigator the tap
    // does nothing.
    if (m_deps.navigator)
        m_deps.navigator->open(this, CustomerProfileRoute{customer.id, 1});
}

void OutstandingCreditsScreen::addCredit()
{
    // The permission is asked again at the press, so the action doesn't depend on the button
    // having been hidden in time.
    if (!mayRecord())
        return;
    // A screen that isn't visible opens nothing, so a call that comes while another page covers it
    // can't bring up the form.
    if (m_deps.navigator && isVisible())
        m_deps.navigator->open(this, RecordCreditRoute{});
}
