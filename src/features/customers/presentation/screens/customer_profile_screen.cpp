/*
 * Shows one customer in four tabs (overview, purchases, credit, change notes) and edits the
 * profile in a sheet. Watches on the customer, the credits and the change notes fill optional
 * members, from which rebuild() and rebuildTab() build the widgets afresh; a list that has not
 * arrived yet shows as loading. Purchases have no watch: they are read whenever their tab is
 * built. A change of session or currency redraws the page as well. Open rows and the floating
 * button lead to other screens through the navigator.
 */
#include "features/customers/presentation/screens/customer_profile_screen.h"

#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_text_field.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"
#include "features/customers/presentation/screens/customer_rows.h"
#include "features/customers/presentation/screens/customers_list_screen.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

std::optional<QString> trimmedOrAbsent(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// A label whose text is struck through.
QLabel *struck(QLabel *label)
{
    // Starts from the label's present font, so its family, size and weight stay. The style has to
    // be on the label before this call.
    QFont f = label->font();
    f.setStrikeOut(true);
    label->setFont(f);
    return label;
}

} // namespace

// ---- the edit sheet ----------------------------------------------------------------------------

EditCustomerSheet::EditCustomerSheet(const CustomerModel &customer, std::shared_ptr<CustomerRepository> customers,
                                     QWidget *openedFrom)
    : KivoSheetContent(openedFrom), m_customer(customer), m_customers(std::move(customers))
{
    setObjectName(QStringLiteral("editCustomerSheet"));
    const CustomersStrings s(l10nOf(openedFrom));
    m_french = s.isFrench();
    QLabel *title = kivoLabel(AppTextStyles::heading3(textColor()));
    title->setText(s.editCustomer());
    body()->addWidget(title);
    body()->addSpacing(12);
    // Adds one labelled field and the gap under it to the sheet, so the order of the calls below
    // is the order on screen. The object name is how a field can be found from outside.
    auto field = [this](const QString &label, KivoKeyboardType keyboard, const QString &value, const char *name) {
        KivoTextFieldOptions options;
        options.label = label;
        options.keyboardType = keyboard;
        auto *f = new KivoTextField(options);
        f->setObjectName(QLatin1String(name));
        f->setText(value);
        body()->addWidget(f);
        body()->addSpacing(10);
        return f;
    };
    m_name = field(s.name(), KivoKeyboardType::text, customer.name, "editName");
    m_phone = field(s.phone(), KivoKeyboardType::phone, customer.phone, "editPhone");
    m_email = field(s.email(), KivoKeyboardType::email, customer.email.value_or(QString()), "editEmail");
    m_address = field(s.address(), KivoKeyboardType::text, customer.address.value_or(QString()), "editAddress");
    QLabel *birthdayLabel = kivoLabel(AppTextStyles::caption(mutedColor()));
    birthdayLabel->setText(s.birthday());
    body()->addWidget(birthdayLabel);
    // The stored birthday is text in the same format that save() writes. A text that is no real
    // date, such as "2023-02-30", leaves m_birthday without a value, and the button then shows a
    // dash.
    if (customer.birthday && !customer.birthday->isEmpty()) {
        const QDate parsed = QDate::fromString(*customer.birthday, QStringLiteral("yyyy-MM-dd"));
        if (parsed.isValid())
            m_birthday = parsed;
    }
    // Created without a text; showBirthday() at the end of the constructor fills it in, once
    // m_birthday has been read.
    m_birthdayButton = makeButton(QString(), false, QStringLiteral("editBirthday"));
    connect(m_birthdayButton, &QPushButton::clicked, this, [this] { openBirthdayPicker(); });
    body()->addWidget(m_birthdayButton);
    body()->addSpacing(16);
    m_save = makeButton(s.save(), true, QStringLiteral("saveCustomer"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    body()->addWidget(m_save);
    setInitialFocus(m_name);
    showBirthday();
}

void EditCustomerSheet::showBirthday()
{
    // m_french was taken when the sheet was built, so the date keeps that language for as long as
    // the sheet is open.
    m_birthdayButton->setText(m_birthday ? mediumDate(*m_birthday, m_french) : QStringLiteral("—"));
}

void EditCustomerSheet::pickBirthday(std::optional<QDate> picked)
{
    // No date or an invalid one leaves the earlier birthday as it is. A valid date only changes
    // the sheet; the repository gets it in save().
    if (!picked || !picked->isValid())
        return;
    m_birthday = *picked;
    showBirthday();
}

KivoSheetContent *EditCustomerSheet::openBirthdayPicker()
{
    // Over this sheet: a calendar, then OK or Cancel (cancelling keeps the birthday shown).
    auto *picker = new KivoSheetContent(this);
    picker->setObjectName(QStringLiteral("birthdayPicker"));
    auto *calendar = new QCalendarWidget(picker);
    calendar->setObjectName(QStringLiteral("birthdayCalendar"));
    // Limits the choice to 1 January 1900 up to today, so a birthday in the future cannot be
    // picked. Without a known birthday the calendar starts at 1 January 2000.
    calendar->setMinimumDate(QDate(1900, 1, 1));
    calendar->setMaximumDate(QDate::currentDate());
    calendar->setSelectedDate(m_birthday.value_or(QDate(2000, 1, 1)));
    picker->body()->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, picker);
    // The main action; Return on a day of the calendar picks it as well.
    buttons->button(QDialogButtonBox::Ok)->setProperty("kivoPrimary", true);
    picker->body()->addWidget(buttons);
    // The picker's handlers may run when the edit sheet is already gone. The guarded pointer is
    // then null, and the picker closes without handing over a date.
    const QPointer<EditCustomerSheet> self = this;
    const auto pick = [self, picker, calendar] {
        if (self)
            self->pickBirthday(calendar->selectedDate());
        picker->accept();
    };
    // OK and activating a day share one handler, which passes the date on before it closes the
    // picker. The picker is the context of these connections, so they end together with it. Cancel
    // goes straight to reject() and never reaches pickBirthday().
    connect(buttons, &QDialogButtonBox::accepted, picker, pick);
    connect(calendar, &QCalendarWidget::activated, picker, pick);
    connect(buttons, &QDialogButtonBox::rejected, picker, &KivoSheetContent::reject);
    picker->setInitialFocus(calendar);
    picker->open(m_birthdayButton);
    return picker;
}

void EditCustomerSheet::save()
{
    // A blank name, or no repository, ends the save with the sheet still open and the entries
    // untouched.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || !m_customers)
        return;
    CustomerRepository::ProfileEdit edit;
    edit.customerId = m_customer.id;
    edit.storeId = m_customer.storeId;
    edit.name = name;
    // The phone is sent as plain text, so a cleared field goes out as an empty string. The email
    // and the address go out as absent when they are blank.
    edit.phone = m_phone->text().trimmed();
    edit.email = trimmedOrAbsent(m_email->text());
    edit.address = trimmedOrAbsent(m_address->text());
    if (m_birthday)
        edit.birthday = m_birthday->toString(QStringLiteral("yyyy-MM-dd"));
    // The sheet has no field for the notes. They are copied from the customer so that the edit
    // carries them along unchanged.
    edit.notes = m_customer.notes;
    // A failed update is logged and the sheet stays open with what was typed, so the user can
    // press save again. accept() is reached only when the update returned without throwing.
    try {
        m_customers->updateCustomerProfile(edit);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EditCustomerSheet] the profile was not saved:" << e.what();
        return;
    }
    accept();
}

// ---- the profile -------------------------------------------------------------------------------

CustomerProfileScreen::CustomerProfileScreen(Dependencies deps, QString customerId, int initialTab, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_customerId(std::move(customerId)),
      m_initialTab(std::clamp(initialTab, 0, 2))
{
    // The edit and floating buttons are created once and start hidden; rebuild() decides when they
    // show. watchCustomer() comes last because it ends in rebuild(), which uses both.
    setObjectName(QStringLiteral("customerProfileScreen"));
    m_edit = new QToolButton(appBar());
    m_edit->setObjectName(QStringLiteral("editCustomer"));
    m_edit->setAutoRaise(true);
    m_edit->setIconSize(QSize(22, 22));
    m_edit->setFixedSize(40, 40);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setIcon(KivoIcons::material(QStringLiteral("edit"), QColor::fromRgba(KivoColors::secondaryText)));
    m_edit->hide();
    connect(m_edit, &QToolButton::clicked, this, [this] { editCustomer(); });
    // The cast is not checked at run time, so the app bar must keep a QHBoxLayout for this line to
    // hold.
    static_cast<QHBoxLayout *>(appBar()->layout())->addWidget(m_edit);

    m_fab = new KivoButton(QString(), [this] {
        KivoHaptics::mediumImpact();
        pressFloatingButton();
    });
    // The button is a child of the page and sits in no layout, so it lies over the tabs.
    // placeFloatingButton() gives it its place and must run again when the page size or the label
    // changes.
    m_fab->setParent(this);
    m_fab->setObjectName(QStringLiteral("profileAction"));
    m_fab->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    m_fab->hide();

    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] {
            // The lists go first: another store means another watch on the change notes, and
            // rebuild() then draws what that watch holds. In the opposite order the page would
            // first be drawn with the notes of the previous store.
            watchLists();
            rebuild();
        });
    // Amounts are formatted into label texts while the tabs are built, so a new currency shows
    // only after a rebuild.
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchCustomer();
}

int CustomerProfileScreen::initialTabOf(const CustomerProfileRoute &route)
{
    // A route without a tab opens tab 0. Other values are held to 0 to 2, so -1 gives 0 and 5
    // gives 2; the constructor applies the same range.
    return route.initialTab ? std::clamp(*route.initialTab, 0, 2) : 0;
}

QString CustomerProfileScreen::storeId() const
{
    // Gives an empty string when there is no current store. watchLists() puts this value into its
    // key, so gaining or losing a store counts as a change of store.
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return store ? store->id : QString();
}

bool CustomerProfileScreen::showsDebts() const
{
    // The permission is looked up at each call and not stored, so a rebuild after a session change
    // follows the new rights. The pointer refers to the local copy of the store and is good only
    // for the length of the call.
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canViewCredit);
}

bool CustomerProfileScreen::mayRecordCredit() const
{
    // Asked twice for the same action: in rebuild() to show the button, and in
    // pressFloatingButton() before the screen for a new credit is opened.
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canRecordCredit);
}

int CustomerProfileScreen::currentTab() const
{
    // Until a customer has arrived there is no tab bar, and the answer is the tab that will be
    // opened first.
    return m_tabs ? m_tabs->currentIndex() : m_initialTab;
}

void CustomerProfileScreen::setCurrentTab(int tab)
{
    // Does nothing before the tab bar exists, and does not alter m_initialTab. Here the range is 0
    // to 3, so the change notes can be reached too. Moving to another tab fires currentChanged,
    // which rebuilds the page.
    if (m_tabs)
        m_tabs->setCurrentIndex(std::clamp(tab, 0, 3));
}

void CustomerProfileScreen::watchCustomer()
{
    // Without a repository m_customer stays empty, so the page shows its loading sign.
    if (!m_deps.customers) {
        rebuild();
        return;
    }
    m_customerWatch = m_deps.customers->watchCustomer(m_customerId, this);
    // The customer's name is part of what the notes are found by, so the note watch is checked
    // again before the page is drawn. A report without a customer takes the page back to loading.
    m_customerWatch.onChange(this, [this](const std::optional<CustomerModel> &customer) {
        m_customer = customer;
        watchLists();
        rebuild();
    });
    // Takes a value the watch already holds, so that the first rebuild() below can show it without
    // waiting for a change.
    if (m_customerWatch.hasValue())
        m_customer = m_customerWatch.value();
    // Credits are watched by the customer's id alone. This watch therefore stays through a change
    // of store or name, unlike the one on the change notes.
    m_creditsWatch = m_deps.customers->watchCustomerCredits(m_customerId, this);
    m_creditsWatch.onChange(this, [this](const QList<CreditTransactionModel> &credits) {
        m_credits = credits;
        rebuildTab(credit);
    });
    if (m_creditsWatch.hasValue())
        m_credits = m_creditsWatch.value();
    watchLists();
    rebuild();
}

void CustomerProfileScreen::watchLists()
{
    // The notes are found by the customer's id and name in the current store: a new watch when
    // either changes.
    const QString name = m_customer ? m_customer->name : QString();
    // Store and name are joined by a line break, so that store "a" with name "bc" and store "ab"
    // with name "c" give different keys.
    const QString key = storeId() + QLatin1Char('\n') + name;
    // Leaves a live watch alone when nothing it depends on has changed. The second condition
    // matters after a call without a customer: the key is stored then, but no watch was made, so
    // the next call has to try again.
    if (key == m_notesKey && m_notesWatch.object())
        return;
    // The old watch is cancelled and its notes are dropped before a new one starts, so notes for
    // another store or name are never shown under the new key. Until new ones arrive the tab shows
    // loading.
    m_notesWatch.cancel();
    m_notesWatch = {};
    m_notes.reset();
    m_notesKey = key;
    if (!m_deps.notes || !m_customer)
        return;
    m_notesWatch = m_deps.notes->watchCustomerChangeIous(storeId(), m_customerId, name, this);
    m_notesWatch.onChange(this, [this](const QList<ChangeIouModel> &notes) {
        m_notes = notes;
        rebuildTab(changeIou);
    });
    // Only stores the notes and draws nothing; each caller of watchLists() runs rebuild()
    // afterwards.
    if (m_notesWatch.hasValue())
        m_notes = m_notesWatch.value();
}

// Brings the whole page in line with the present state: title, edit button, all four tabs and the
// floating button. It can run at any time and as often as needed. The frame of tab bar and pages
// is made once and kept, so the chosen tab survives, while the contents of the tabs are made anew.
void CustomerProfileScreen::rebuild()
{
    const CustomersStrings s(l10nOf(this));
    setTitle(m_customer ? m_customer->name : s.profile());
    m_edit->setToolTip(s.editCustomer());
    m_edit->setVisible(bool(m_customer));
    // The pointers and row lists refer to widgets of the old body, so they are cleared before the
    // loading sign takes its place. With m_tabsBody null, a customer who arrives later gets a new
    // frame, which opens at m_initialTab again.
    if (!m_customer) {
        m_tabs = nullptr;
        m_pages = nullptr;
        m_tabsBody = nullptr;
        m_purchaseRows.clear();
        m_creditRows.clear();
        m_noteRows.clear();
        m_fab->hide();
        setBody(new KivoLoading(36));
        return;
    }
    if (!m_tabsBody) {
        m_tabsBody = new QWidget;
        auto *layout = new QVBoxLayout(m_tabsBody);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_tabs = new QTabBar;
        m_tabs->setObjectName(QStringLiteral("profileTabs"));
        m_tabs->setExpanding(true);
        m_tabs->setDrawBase(false);
        m_tabs->setElideMode(Qt::ElideNone);
        m_tabs->setUsesScrollButtons(true);
        for (int i = 0; i < 4; ++i)
            m_tabs->addTab(QString());
        AppStyle::mark(m_tabs, AppStyle::Look::underlineTabs);
        layout->addWidget(m_tabs);
        m_pages = new QStackedWidget;
        // Empty pages hold the four positions, because rebuildTab() replaces the widget it finds
        // at an index.
        for (int i = 0; i < 4; ++i)
            m_pages->addWidget(new QWidget);
        layout->addWidget(m_pages, 1);
        // Set before the signal is connected. Otherwise choosing the first tab would call
        // rebuild() from within rebuild().
        m_tabs->setCurrentIndex(m_initialTab);
        connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
            if (m_pages)
                m_pages->setCurrentIndex(index);
            rebuild();
        });
        setBody(m_tabsBody);
    }
    // The position of a label is also the number passed to rebuildTab(), so a new order here needs
    // the same order in the tab numbers.
    const QStringList labels{s.tabOverview(), s.tabPurchases(), s.tabCredit(), s.tabChangeIou()};
    for (int i = 0; i < 4; ++i)
        m_tabs->setTabText(i, labels[i]);
    for (int i = 0; i < 4; ++i)
        rebuildTab(i);
    // The tab bar leads and the pages follow. This also covers the first build, when the initial
    // tab was chosen before the signal was connected.
    m_pages->setCurrentIndex(m_tabs->currentIndex());

    const int tab = m_tabs->currentIndex();
    // On the credit tab without the right to record, neither condition holds and the button is
    // hidden. The overview and purchases have no action either.
    if (tab == credit && mayRecordCredit()) {
        m_fab->setLabel(s.addCredit());
        m_fab->show();
    } else if (tab == changeIou) {
        m_fab->setLabel(s.issueIou());
        m_fab->show();
    } else {
        m_fab->hide();
    }
    // Needed after each change of label, since the width of the button depends on its text.
    placeFloatingButton();
}

// Replaces one page with newly built content, so a change in the credits or the notes leaves the
// other tabs alone. The watches may report before there is a customer or a frame; the call then
// does nothing, and the later rebuild() draws the stored data.
void CustomerProfileScreen::rebuildTab(int tab)
{
    if (!m_pages || !m_customer)
        return;
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("profileTab%1").arg(tab));
    // The page's own background shows through the tab's scroll area.
    column.root->widget()->setAutoFillBackground(false);
    switch (tab) {
    case overview:
        fillOverview(column.layout);
        break;
    case purchases:
        fillPurchases(column.layout);
        break;
    case credit:
        fillCredits(column.layout);
        break;
    default:
        fillNotes(column.layout);
        break;
    }
    // The credit and change note tabs end with 88 of empty space, so that their last row can be
    // scrolled clear of the floating button.
    column.layout->addSpacing(tab >= credit ? 88 : 0);
    column.layout->addStretch(1);
    // Inserting and removing pages can move the stack's current index, so it is saved and put
    // back. With tab 2 showing, the new page goes in at 2 and the old one moves to 3; removing the
    // old one leaves four pages, and index 2 now shows the new page.
    const int current = m_pages->currentIndex();
    QWidget *old = m_pages->widget(tab);
    m_pages->insertWidget(tab, column.root);
    m_pages->removeWidget(old);
    old->hide();
    // Deleted later and not at once, because the rebuild may have been started by a widget on the
    // old page whose handler is still running.
    old->deleteLater();
    m_pages->setCurrentIndex(current);
}

void CustomerProfileScreen::fillOverview(QVBoxLayout *col)
{
    const CustomersStrings s(l10nOf(this));
    const CustomerModel &c = *m_customer;
    QLabel *name = kivoLabel(AppTextStyles::heading2(), std::nullopt, QStringLiteral("overviewName"));
    name->setText(c.name);
    name->setWordWrap(true);
    col->addWidget(name);
    // The phone label and the debt card may be missing. Their pointers stay null then, and the
    // entrance below skips them.
    QLabel *phone = nullptr;
    if (!c.phone.isEmpty()) {
        phone = kivoLabel(AppTextStyles::mono(14), QColor::fromRgba(KivoColors::secondaryText),
                          QStringLiteral("overviewPhone"));
        phone->setText(c.phone);
        col->addSpacing(4);
        col->addWidget(phone);
    }
    col->addSpacing(10);
    auto *tag = new KivoTag(c.trustLevel, customerTrustColour(c.trustLevel));
    tag->setObjectName(QStringLiteral("trustTag"));
    col->addWidget(tag, 0, Qt::AlignLeft);
    col->addSpacing(20);
    QWidget *card = nullptr;
    // Without the right to view credit the card is not built at all, so the amount is nowhere on
    // the tab.
    if (showsDebts()) {
        const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
        // A debt below 1 counts as none: 0 gives the success colour, 1 already the failure colour.
        // The same limit marks a credit as settled in fillCredits().
        const QColor colour =
            c.totalDebt < 1 ? QColor::fromRgba(KivoColors::success) : QColor::fromRgba(KivoColors::failure);
        auto *inner = new QWidget;
        auto *lines = new QVBoxLayout(inner);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        QLabel *caption =
            kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8));
        caption->setText(s.outstandingDebt());
        lines->addWidget(caption);
        QLabel *debt = kivoLabel(AppTextStyles::currency(32, colour), std::nullopt, QStringLiteral("overviewDebt"));
        debt->setText(money.format(c.totalDebt));
        lines->addWidget(debt);
        auto *debtCard = new KivoCard(inner);
        debtCard->setObjectName(QStringLiteral("debtCard"));
        debtCard->setBorderColor(colour);
        col->addWidget(debtCard);
        card = debtCard;
    }
    // Each rebuild makes new widgets, so without this flag the entrance would play again at every
    // change of data or tab. It plays once for each screen object.
    if (!m_overviewPlayed) {
        m_overviewPlayed = true;
        playKivoEntrance(name, KivoEntrance::fade(280));
        if (phone)
            playKivoEntrance(phone, KivoEntrance::fade(280));
        playKivoEntrance(tag, {.durationMs = 280, .fromScale = 0.85});
        if (card)
            playKivoEntrance(card, KivoEntrance::fadeRise(0.1, 280));
    }
}

void CustomerProfileScreen::fillPurchases(QVBoxLayout *col)
{
    const CustomersStrings s(l10nOf(this));
    m_purchaseRows.clear();
    if (m_deps.customers) {
        // The purchases are read again at each build of the tab. If the read fails, m_purchases
        // keeps the last good list and that is shown; if there was none yet, the tab shows loading
        // until a later build succeeds.
        try {
            m_purchases = m_deps.customers->purchases(storeId(), m_customer->id, m_customer->name);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CustomerProfileScreen] purchases not read:" << e.what();
        }
    }
    if (!m_purchases) {
        col->addWidget(new KivoLoading(36));
        return;
    }
    if (m_purchases->isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("shopping_bag"), QColor::fromRgba(KivoColors::accent)),
            s.nothingBought(), s.nothingBoughtText());
        empty->setObjectName(QStringLiteral("noPurchases"));
        col->addWidget(empty);
        return;
    }
    const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
    qint64 spent = 0;
    bool anyByName = false;
    for (const CustomerPurchase &p : *m_purchases) {
        // Cancelled invoices do not count as spent, though they stay in the list below. A sale of
        // 500 and a cancelled invoice of 300 give a total of 500 and two rows.
        if (p.invoiceStatus.value_or(QString()) != QLatin1String("cancelled"))
            spent += p.grandTotal;
        // One purchase matched by name is enough to show the explaining note under the list.
        anyByName = anyByName || p.match == QLatin1String("byName");
    }
    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    QLabel *caption =
        kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8));
    caption->setText(s.totalSpent().toUpper());
    lines->addWidget(caption);
    QLabel *total = kivoLabel(AppTextStyles::currency(28), std::nullopt, QStringLiteral("totalSpent"));
    total->setText(money.format(spent));
    lines->addWidget(total);
    auto *card = new KivoCard(inner);
    card->setObjectName(QStringLiteral("totalSpentCard"));
    col->addWidget(card);
    col->addSpacing(16);

    for (const CustomerPurchase &p : *m_purchases) {
        const bool invoice = p.kind == QLatin1String("invoice");
        const bool cancelled = p.invoiceStatus.value_or(QString()) == QLatin1String("cancelled");
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto *icon = new QLabel;
        icon->setPixmap(
            KivoIcons::material(invoice ? QStringLiteral("receipt_long") : QStringLiteral("point_of_sale"),
                                invoice ? QColor::fromRgba(KivoColors::warning) : QColor::fromRgba(KivoColors::failure))
                .pixmap(22, 22));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = kivoLabel(AppTextStyles::label().withWeight(QFont::DemiBold), std::nullopt,
                                  QStringLiteral("purchaseTitle"));
        // The title is the invoice number when there is one that is not empty, otherwise the word
        // for an invoice or a sale, by the kind of purchase.
        title->setText(p.invoiceNumber && !p.invoiceNumber->isEmpty() ? *p.invoiceNumber
                       : invoice                                      ? s.invoice()
                                                                      : s.sale());
        texts->addWidget(title);
        QLabel *when = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("purchaseDate"));
        // Converted to local time before the date is taken, so a purchase shortly before midnight
        // UTC may show under the next day.
        QString whenText = mediumDate(p.time.toLocalTime().date(), s.isFrench());
        if (p.match == QLatin1String("byName"))
            whenText += QStringLiteral("  ·  ") + s.matchedByName();
        when->setText(whenText);
        texts->addWidget(when);
        line->addLayout(texts, 1);
        QLabel *amount = kivoLabel(AppTextStyles::currency(15), std::nullopt, QStringLiteral("purchaseAmount"));
        amount->setText(money.format(p.grandTotal));
        if (cancelled)
            struck(amount);
        line->addWidget(amount);
        std::function<void()> open;
        // Only an invoice with an id can be opened; for other purchases the empty function goes to
        // the row. The id is copied because the row outlives the loop, and m_purchases may be
        // replaced by then.
        if (invoice && !p.id.isEmpty()) {
            const QString id = p.id;
            open = [this, id] {
                if (m_deps.navigator)
                    m_deps.navigator->open(this, InvoiceRoute{id});
            };
        }
        auto *item = new KivoListItem(row, open);
        item->setObjectName(QStringLiteral("purchase_") + p.id);
        item->setProperty("dimmed", cancelled);
        if (cancelled) {
            // The effect lies on the row's content and not on the list item around it, so icon,
            // texts and amount fade to half together.
            auto *dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.5);
            row->setGraphicsEffect(dim);
        }
        col->addWidget(item);
        m_purchaseRows.append(item);
    }
    if (anyByName) {
        QLabel *note = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("matchingNote"));
        note->setText(s.matchingNote());
        note->setWordWrap(true);
        col->addSpacing(8);
        col->addWidget(note);
    }
}

void CustomerProfileScreen::fillCredits(QVBoxLayout *col)
{
    const CustomersStrings s(l10nOf(this));
    m_creditRows.clear();
    if (!sessionStore(m_deps.session)) {
        // Without a current store the credit book waits for one.
        col->addWidget(new KivoLoading(36));
        return;
    }
    // Asked before the credits are looked at, so a user without the right sees the lock whether
    // the list is loading, empty or filled.
    if (!showsDebts()) {
        auto *locked =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::accent)),
                               s.noPermission(), s.noViewCreditPermission());
        locked->setObjectName(QStringLiteral("noCreditPermission"));
        col->addWidget(locked);
        return;
    }
    if (!m_credits) {
        col->addWidget(new KivoLoading(36));
        return;
    }
    if (m_credits->isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("receipt_long"), QColor::fromRgba(KivoColors::accent)),
            s.noCreditHistory(), s.noCreditHistoryText());
        empty->setObjectName(QStringLiteral("noCredits"));
        col->addWidget(empty);
        return;
    }
    const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
    for (const CreditTransactionModel &c : *m_credits) {
        // A remaining balance of 0 is settled and one of 1 is still open. A settled row shows a
        // tag in place of the amount, and gets no chevron and no way to the payment screen.
        const bool settled = c.remainingBalance < 1;
        auto *row = new QWidget;
        auto *grid = new QVBoxLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(4);
        auto *top = new QHBoxLayout;
        QLabel *description = kivoLabel(AppTextStyles::label().withWeight(QFont::DemiBold), std::nullopt,
                                        QStringLiteral("creditDescription"));
        description->setText(c.description && !c.description->isEmpty() ? *c.description : s.creditPurchase());
        top->addWidget(description, 1);
        if (settled) {
            auto *tag = new KivoTag(s.settled(), QColor::fromRgba(KivoColors::success));
            tag->setObjectName(QStringLiteral("settledTag"));
            top->addWidget(tag);
        } else {
            QLabel *left = kivoLabel(AppTextStyles::currency(15, QColor::fromRgba(KivoColors::failure)), std::nullopt,
                                     QStringLiteral("creditRemaining"));
            left->setText(money.format(c.remainingBalance));
            top->addWidget(left);
        }
        grid->addLayout(top);
        auto *bottom = new QHBoxLayout;
        QLabel *date = kivoLabel(AppTextStyles::mono(12), QColor::fromRgba(KivoColors::secondaryText),
                                 QStringLiteral("creditDate"));
        // Keeps the day of the ISO text: "2024-03-05T14:20:00" becomes "2024-03-05".
        date->setText(c.creditDate.toLocalTime().toString(Qt::ISODate).left(10));
        bottom->addWidget(date, 1);
        QLabel *original = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                     QStringLiteral("creditOriginal"));
        original->setText(s.original(money.format(c.originalAmount)));
        bottom->addWidget(original);
        grid->addLayout(bottom);
        auto *outer = new QWidget;
        auto *outerLine = new QHBoxLayout(outer);
        outerLine->setContentsMargins(0, 0, 0, 0);
        outerLine->addWidget(row, 1);
        std::function<void()> open;
        if (!settled) {
            auto *chevron = new QLabel;
            chevron->setPixmap(KivoIcons::material(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::muted))
                                   .pixmap(20, 20));
            outerLine->addWidget(chevron);
            const QString id = c.id;
            open = [this, id] {
                if (m_deps.navigator)
                    m_deps.navigator->open(this, RecordCreditPaymentRoute{id});
            };
        }
        auto *item = new KivoListItem(outer, open);
        item->setObjectName(QStringLiteral("creditRow_") + c.id);
        col->addWidget(item);
        m_creditRows.append(item);
    }
}

void CustomerProfileScreen::fillNotes(QVBoxLayout *col)
{
    const CustomersStrings s(l10nOf(this));
    m_noteRows.clear();
    // No value means that the watch has not delivered yet; an empty list means that the customer
    // has no change notes. The two look different on the tab.
    if (!m_notes) {
        col->addWidget(new KivoLoading(36));
        return;
    }
    if (m_notes->isEmpty()) {
        auto *empty =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("receipt"), QColor::fromRgba(KivoColors::accent)),
                               s.noChangeIous(), s.noChangeIousText());
        empty->setObjectName(QStringLiteral("noChangeIous"));
        col->addWidget(empty);
        return;
    }
    const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
    for (const ChangeIouModel &note : *m_notes) {
        const bool settled = note.status == QLatin1String("settled");
        auto *row = new QWidget;
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto *top = new QHBoxLayout;
        QLabel *code = kivoLabel(AppTextStyles::mono(22), std::nullopt, QStringLiteral("noteCode"));
        code->setText(note.code);
        top->addWidget(code, 1);
        QLabel *amount = kivoLabel(AppTextStyles::currency(16, settled ? QColor::fromRgba(KivoColors::secondaryText)
                                                                       : QColor::fromRgba(KivoColors::failure)),
                                   std::nullopt, QStringLiteral("noteAmount"));
        amount->setText(money.format(note.amount));
        if (settled)
            struck(amount);
        top->addWidget(amount);
        if (!settled) {
            auto *chevron = new QLabel;
            chevron->setPixmap(KivoIcons::material(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::muted))
                                   .pixmap(20, 20));
            top->addWidget(chevron);
        }
        lines->addLayout(top);
        QLabel *when = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("noteWhen"));
        // The first 16 characters of the ISO text end at the minutes: "2024-03-05T14:20:00"
        // becomes "2024-03-05T14:20".
        const auto stamp = [](const QDateTime &t) { return t.toLocalTime().toString(Qt::ISODate).left(16); };
        // A settled note without a settling time shows its time of issue in the text for settled
        // notes.
        when->setText(settled ? s.settledOn(stamp(note.settledAt.value_or(note.issuedAt)))
                              : s.issuedOn(stamp(note.issuedAt)));
        lines->addWidget(when);
        std::function<void()> open;
        // Only an open note leads to redeeming. The screen is opened with the note's code, copied
        // so that it stays valid when m_notes is replaced.
        if (!settled) {
            const QString noteCode = note.code;
            open = [this, noteCode] {
                if (m_deps.navigator)
                    m_deps.navigator->open(this, RedeemChangeIouRoute{noteCode});
            };
        }
        auto *item = new KivoListItem(row, open);
        item->setObjectName(QStringLiteral("noteRow_") + note.code);
        col->addWidget(item);
        m_noteRows.append(item);
    }
}

// Chooses the action by the tab showing at the moment of the press and checks the right to record
// credit again. The customer's name goes along to either screen, and the phone only to the credit
// one.
void CustomerProfileScreen::pressFloatingButton()
{
    if (!m_customer || !m_tabs)
        return;
    if (!m_deps.navigator)
        return;
    if (m_tabs->currentIndex() == credit && mayRecordCredit())
        m_deps.navigator->open(this,
                               RecordCreditRoute{std::nullopt, std::nullopt, m_customer->name, m_customer->phone});
    else if (m_tabs->currentIndex() == changeIou)
        m_deps.navigator->open(this, IssueChangeIouRoute{0, std::nullopt, m_customer->name});
}

// Returns the open sheet, or null when no customer is loaded. Nothing here reads the sheet's
// result: m_customer is set only by the customer watch, and a changed profile reaches the page
// that way.
EditCustomerSheet *CustomerProfileScreen::editCustomer()
{
    if (!m_customer)
        return nullptr;
    auto *sheet = new EditCustomerSheet(*m_customer, m_deps.customers, this);
    sheet->open(this);
    return sheet;
}

void CustomerProfileScreen::retranslate()
{
    // The texts are set while the page is built, so a full rebuild is what brings in the new
    // language.
    rebuild();
}

void CustomerProfileScreen::resizeEvent(QResizeEvent *event)
{
    // The base class handles the new size first, and the floating button is placed afterwards.
    KivoPage::resizeEvent(event);
    placeFloatingButton();
}

void CustomerProfileScreen::placeFloatingButton()
{
    // At least 180 wide, and wider for a long label: a hint of 140 gives 180, one of 220 stays
    // 220.
    const int w = std::max(m_fab->sizeHint().width(), 180);
    KivoPage::placeFloating(this, m_fab, {w, KivoButton::kHeight});
}
