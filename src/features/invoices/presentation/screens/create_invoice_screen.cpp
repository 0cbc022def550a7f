/*
 * Runs the form on which an invoice is put together and issued. The lines, payment method, due
 * date and error text live in members, while typed texts live in their fields. build() makes all
 * the widgets, rebuildLines() makes the line cards, and refresh() writes the derived texts and
 * visibility into widgets that already exist. A change to the lines therefore needs rebuildLines()
 * and then refresh(); other changes need only refresh(). An item passes from addItem() through
 * productChosen() to addLine(), and issue() gathers the form and hands it to the repository.
 */
#include "features/invoices/presentation/screens/create_invoice_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/session/session.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/utils/money_input.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/invoice_strings.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QLabel *sectionTitle(const QString &text)
{
    QLabel *l = kivoLabel(AppTextStyles::label());
    l->setText(text);
    return l;
}

QToolButton *roundButton(const QString &icon, const QString &name)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(KivoIcons::material(icon, KivoQColors::accent, 18));
    b->setIconSize(QSize(18, 18));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(30, 30);
    return b;
}

} // namespace

CreateInvoiceScreen::CreateInvoiceScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("createInvoiceScreen"));
    const std::optional<StoreModel> store = currentStore();
    // The details are loaded before build(), because the refresh() at its end already decides from
    // them whether the notice shows. With no store or no book they stay empty.
    if (store && !store->id.isEmpty() && m_deps.book) {
        try {
            m_details = m_deps.book->invoicePaymentDetails(store->id);
        } catch (...) {
            // Without the details the notice shows for every way but cash.
            logErrorPrivately(std::current_exception());
        }
    }
    build();
    WidgetChange::watch(this, WidgetChange::currency, [this] { refresh(); });
}

std::optional<StoreModel> CreateInvoiceScreen::currentStore() const
{
    // Asked of the session at each use and not kept here, so every handler has to cope again with
    // there being no store.
    return sessionStore(m_deps.session);
}

KivoCurrency CreateInvoiceScreen::currency() const
{
    return currencyOfStore(currentStore());
}

qint64 CreateInvoiceScreen::subtotal() const
{
    qint64 sum = 0;
    for (const InvoiceLine &line : m_lines)
        sum += line.total();
    return sum;
}

qint64 CreateInvoiceScreen::discount() const
{
    // The field does not exist before the first build, and a text that cannot be read as an amount
    // counts as 0.
    const qint64 typed = m_discount ? parseMoneyInput(m_discount->text()).value_or(0) : 0;
    // The discount stays between 0 and the subtotal: 7000 typed against a subtotal of 5000 gives
    // 5000. The inner max keeps the upper bound from falling below 0, since std::clamp is
    // undefined when its bounds are reversed.
    return std::clamp<qint64>(typed, 0, std::max<qint64>(subtotal(), 0));
}

qint64 CreateInvoiceScreen::total() const
{
    // 5000 less a discount of 1200 gives 3800. The figure is for display: issue() passes on the
    // lines and the discount, not this total.
    return std::clamp<qint64>(subtotal() - discount(), 0, Invoice::kMaxTotal);
}

bool CreateInvoiceScreen::detailsMissing() const
{
    // Cash is ruled out first, so it never raises the notice, whatever the stored details hold.
    return m_method != InvoicePaymentMethod::cash && invoiceDetailsMissing(m_method, m_details);
}

KivoTextField *CreateInvoiceScreen::field(const QString &name) const
{
    // The field pointers are null until build() has run, hence the check; an unknown name gives
    // null as well.
    for (KivoTextField *f : {m_name, m_phone, m_address, m_discount, m_notes})
        if (f && f->objectName() == name)
            return f;
    return nullptr;
}

QWidget *CreateInvoiceScreen::lineRow(int index) const
{
    // QList::value() gives null for an index outside the list, where at() would assert.
    return m_lineRows.value(index);
}

QString CreateInvoiceScreen::productName(const LocalProduct &product) const
{
    const InvoiceStrings s(l10nOf(this));
    // Names are tried in turn, and trimming makes a blank one count as missing. In French the
    // order is the custom name, the French global name, the English global name, then "Article".
    QString name = product.customName.value_or(QString()).trimmed();
    if (name.isEmpty())
        name = (s.isFrench() ? product.globalNameFr : product.globalNameEn).value_or(QString()).trimmed();
    if (name.isEmpty())
        name = (s.isFrench() ? product.globalNameEn : product.globalNameFr).value_or(QString()).trimmed();
    return name.isEmpty() ? s.item() : name;
}

void CreateInvoiceScreen::build()
{
    const InvoiceStrings s(l10nOf(this));
    setTitle(s.newInvoice());
    // What was typed survives a rebuild (a language change).
    QHash<QString, QString> typed;
    // Read before field() below points these members at new widgets. On the first build they are
    // null and nothing is collected.
    for (KivoTextField *f : {m_name, m_phone, m_address, m_discount, m_notes})
        if (f)
            typed.insert(f->objectName(), f->text());
    // refresh() walks this list, so chips of the earlier page must not remain in it.
    m_chips.clear();

    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("createInvoiceColumn"));
    QVBoxLayout *col = column.layout;

    col->addWidget(sectionTitle(s.items()));
    col->addSpacing(8);
    // The line cards get a holder of their own, so rebuildLines() can replace them without
    // disturbing the rest of the column.
    auto *linesHolder = new QWidget;
    m_linesBox = new QVBoxLayout(linesHolder);
    m_linesBox->setContentsMargins(0, 0, 0, 0);
    m_linesBox->setSpacing(8);
    col->addWidget(linesHolder);
    col->addSpacing(8);
    m_add = new KivoButton(s.addItem(), [this] { addItem(); });
    m_add->setObjectName(QStringLiteral("addItem"));
    m_add->setOutlined(true);
    m_add->setColor(KivoQColors::accent);
    m_add->setIcon(KivoIcons::material(QStringLiteral("add"), KivoQColors::accent));
    col->addWidget(m_add);

    col->addSpacing(20);
    col->addWidget(sectionTitle(s.customer()));
    col->addSpacing(8);
    // Adds a field to the end of the column, so the order of the calls is the order on the screen.
    // The name is the widget's object name and also the key under which its text is carried over a
    // rebuild, so it has to be unique among the fields and stay the same in every language.
    auto field = [&](const QString &name, const QString &hint, const QString &icon, KivoKeyboardType keyboard) {
        auto *f = new KivoTextField({.hint = hint, .keyboardType = keyboard});
        f->setObjectName(name);
        f->setSuffixIcon(KivoIcons::material(icon, KivoQColors::secondaryText), {});
        f->setText(typed.value(name));
        // Set after the text is put back, so that restoring it cannot call refresh() on a
        // half-built page. On a rebuild m_total is already set from the earlier page, and the
        // guard in refresh() would not hold it back.
        f->setOnChanged([this](const QString &) { refresh(); });
        col->addWidget(f);
        col->addSpacing(10);
        return f;
    };
    m_name = field(QStringLiteral("customerName"), s.customerName(), QStringLiteral("person"), KivoKeyboardType::text);
    m_phone = field(QStringLiteral("customerPhone"), s.phone(), QStringLiteral("phone"), KivoKeyboardType::phone);
    m_address = field(QStringLiteral("customerAddress"), s.address(), QStringLiteral("place"), KivoKeyboardType::text);

    col->addSpacing(10);
    col->addWidget(sectionTitle(s.howWillTheyPay()));
    col->addSpacing(8);
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (InvoicePaymentMethod method : allInvoicePaymentMethods()) {
        auto *chip = new KivoFilterChip(invoicePaymentMethodLabel(method, s.isFrench()), method == m_method,
                                        [this, method] { chooseMethod(method); });
        // refresh() finds the selected chip by comparing this name, so the prefix and id must be
        // built the same way in both places.
        chip->setObjectName(QStringLiteral("method_") + invoicePaymentMethodId(method));
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipRow->addStretch(1);
    col->addWidget(chips);
    col->addSpacing(10);
    // Made whether or not details are missing; refresh() shows or hides it as the method changes.
    m_notice = new QWidget;
    m_notice->setObjectName(QStringLiteral("missingDetailsNotice"));
    m_notice->setAttribute(Qt::WA_StyledBackground);
    AppStyle::mark(m_notice, AppStyle::Look::warningPanel);
    auto *noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    noticeRow->setSpacing(8);
    auto *noticeIcon = new QLabel;
    noticeIcon->setPixmap(KivoIcons::material(QStringLiteral("info"), KivoQColors::warning, 18).pixmap(18, 18));
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    m_noticeText =
        kivoLabel(AppTextStyles::caption(KivoQColors::warning), std::nullopt, QStringLiteral("missingDetailsText"));
    m_noticeText->setWordWrap(true);
    noticeRow->addWidget(m_noticeText, 1);
    col->addWidget(m_notice);

    col->addSpacing(20);
    col->addWidget(sectionTitle(s.total()));
    col->addSpacing(8);
    // The hint carries the store's currency symbol as it is at build time.
    m_discount = field(QStringLiteral("discountAmount"), s.discountAmount(currency().symbol),
                       QStringLiteral("money_off"), KivoKeyboardType::number);
    m_dueRow = new QPushButton;
    m_dueRow->setObjectName(QStringLiteral("dueDateRow"));
    m_dueRow->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_dueRow, AppStyle::Look::tile);
    m_dueRow->setMinimumHeight(52);
    auto *dueLayout = new QHBoxLayout(m_dueRow);
    dueLayout->setContentsMargins(14, 0, 14, 0);
    auto *calendarIcon = new QLabel;
    calendarIcon->setPixmap(
        KivoIcons::material(QStringLiteral("calendar_today"), KivoQColors::secondaryText, 18).pixmap(18, 18));
    dueLayout->addWidget(calendarIcon);
    m_dueText = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("dueDateText"));
    dueLayout->addWidget(m_dueText, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(
        KivoIcons::material(QStringLiteral("chevron_right"), KivoQColors::secondaryText, 18).pixmap(18, 18));
    dueLayout->addWidget(chevron);
    // The labels lie on top of the button and would catch the clicks meant for it; this lets the
    // mouse through to the row.
    for (QWidget *w :
         {static_cast<QWidget *>(calendarIcon), static_cast<QWidget *>(m_dueText), static_cast<QWidget *>(chevron)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(static_cast<QPushButton *>(m_dueRow), &QPushButton::clicked, this, [this] { openDuePicker(); });
    col->addWidget(m_dueRow);
    col->addSpacing(10);
    m_notes = field(QStringLiteral("notes"), s.notes(), QStringLiteral("notes"), KivoKeyboardType::text);

    auto *totals = new QWidget;
    auto *totalLines = new QVBoxLayout(totals);
    totalLines->setContentsMargins(0, 0, 0, 0);
    totalLines->setSpacing(6);
    // The value label is handed back through the pointer reference, so the caller's member is set
    // by the call and refresh() can write to it. The row is returned for a caller that needs to
    // hide it, as the discount does.
    auto amountLine = [&](const QString &label, QLabel *&value, const KivoTextStyle &style, const QString &name) {
        auto *row = new QWidget;
        row->setObjectName(name);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel *l = kivoLabel(style);
        l->setText(label);
        h->addWidget(l, 1);
        value = kivoLabel(style, std::nullopt, name + QStringLiteral("Value"));
        h->addWidget(value);
        totalLines->addWidget(row);
        return row;
    };
    amountLine(s.subtotal(), m_subtotal, AppTextStyles::bodyMedium(), QStringLiteral("subtotal"));
    m_discountRow = amountLine(s.discount(), m_discountValue, AppTextStyles::bodyMedium(), QStringLiteral("discount"));
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    AppStyle::mark(line, AppStyle::Look::divider);
    totalLines->addWidget(line);
    amountLine(s.total(), m_total, AppTextStyles::currency(20, KivoQColors::accent), QStringLiteral("total"));
    col->addSpacing(6);
    col->addWidget(new KivoCard(totals));
    col->addSpacing(8);
    m_errorLabel = kivoLabel(AppTextStyles::caption(KivoQColors::failure), std::nullopt, QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    col->addWidget(m_errorLabel);
    col->addStretch(1);
    outer->addWidget(column.root, 1);

    auto *bar = new QWidget;
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(24, 12, 24, 20);
    m_issue = new KivoButton(s.issueInvoice(), [this] { issue(); });
    m_issue->setObjectName(QStringLiteral("issueInvoice"));
    barLayout->addWidget(m_issue);
    outer->addWidget(bar);
    setBody(page);
    // build() leaves m_lines alone, so the cards are made again from it in the new holder.
    // refresh() comes last because it writes to widgets created all through this method.
    rebuildLines();
    refresh();
}

void CreateInvoiceScreen::rebuildLines()
{
    // deleteLater() is needed because this often runs from a click on a button inside one of these
    // rows; deleting the row at once would destroy the button while its signal is still being
    // handled.
    for (QWidget *row : m_lineRows)
        row->deleteLater();
    m_lineRows.clear();
    const KivoCurrency money = currency();
    for (int i = 0; i < m_lines.size(); ++i) {
        const InvoiceLine &line = m_lines.at(i);
        auto *inner = new QWidget;
        auto *h = new QHBoxLayout(inner);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        QLabel *name = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("lineName"));
        name->setText(line.itemName);
        name->setWordWrap(true);
        names->addWidget(name);
        QLabel *each =
            kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText), std::nullopt, QStringLiteral("lineEach"));
        // Shows how the line total arises, as quantity × unit price; the product stands at the
        // right of the card.
        each->setText(QString::number(line.quantity) + QStringLiteral(" × ") + money.format(line.unitPrice));
        names->addWidget(each);
        h->addLayout(names, 1);
        QToolButton *minus = roundButton(QStringLiteral("remove"), QStringLiteral("lineMinus"));
        // The button remembers a position, not a line. That holds because each change to m_lines
        // here is followed by rebuildLines(), which connects new buttons with new positions.
        connect(minus, &QToolButton::clicked, this, [this, i] { changeQuantity(i, -1); });
        h->addWidget(minus);
        QLabel *qty = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("lineQuantity"));
        qty->setText(QString::number(line.quantity));
        qty->setAlignment(Qt::AlignCenter);
        qty->setMinimumWidth(24);
        h->addWidget(qty);
        // A line of one serialised piece stays at one: no plus.
        QToolButton *plus = roundButton(QStringLiteral("add"), QStringLiteral("linePlus"));
        plus->setVisible(!line.unitId);
        connect(plus, &QToolButton::clicked, this, [this, i] { changeQuantity(i, 1); });
        h->addWidget(plus);
        QLabel *total = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("lineTotal"));
        total->setText(money.format(line.total()));
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A fixed width keeps the buttons and totals of the cards in line, however long the
        // amounts are.
        total->setFixedWidth(110);
        h->addWidget(total);
        auto *card = new KivoCard(inner);
        card->setPadding(QMargins(14, 10, 14, 10));
        card->setObjectName(QStringLiteral("line_%1").arg(i));
        m_linesBox->addWidget(card);
        m_lineRows.append(card);
    }
}

void CreateInvoiceScreen::refresh()
{
    // m_total stands for the whole page: while it is null nothing has been built and there is
    // nothing to write to.
    if (!m_total)
        return;
    const InvoiceStrings s(l10nOf(this));
    const KivoCurrency money = currency();
    // Selection is derived from m_method each time, so exactly the chip of the current method ends
    // up selected, whichever was clicked before.
    for (KivoFilterChip *chip : m_chips)
        chip->setSelected(chip->objectName() == QStringLiteral("method_") + invoicePaymentMethodId(m_method));
    m_notice->setVisible(detailsMissing());
    m_noticeText->setText(s.missingDetails(invoicePaymentMethodLabel(m_method, s.isFrench())));
    m_dueText->setText(m_dueDate ? s.dueOn(mediumDate(*m_dueDate, s.isFrench())) : s.dueDate());
    m_subtotal->setText(money.format(subtotal()));
    // The row appears only when the limited discount is above 0, so text that is no amount, or a
    // discount on an empty invoice, leaves it hidden.
    m_discountRow->setVisible(discount() > 0);
    m_discountValue->setText(QStringLiteral("- ") + money.format(discount()));
    m_total->setText(money.format(total()));
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_issue->setLoading(m_busy);
    // Disabled while issuing, in addition to the m_busy check in issue().
    m_issue->setEnabled(!m_busy);
}

void CreateInvoiceScreen::retranslate()
{
    // The labels are written only while building, so a new language needs a full build. Lines,
    // method and due date survive in their members, and the typed texts are carried over by
    // build().
    build();
}

void CreateInvoiceScreen::chooseMethod(InvoicePaymentMethod method)
{
    m_method = method;
    refresh();
}

void CreateInvoiceScreen::setDueDate(const QDate &date)
{
    m_dueDate = date;
    refresh();
}

void CreateInvoiceScreen::openDuePicker()
{
    const QDate today = QDate::currentDate();
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("dueDateSheet"));
    auto *calendar = new QCalendarWidget(sheet);
    calendar->setObjectName(QStringLiteral("dueCalendar"));
    // Days from today to 730 days ahead can be chosen. With no date yet, the calendar proposes 14
    // days ahead: opened on 1 March, it starts at 15 March.
    calendar->setMinimumDate(today);
    calendar->setMaximumDate(today.addDays(730));
    calendar->setSelectedDate(m_dueDate.value_or(today.addDays(14)));
    sheet->body()->addWidget(calendar);
    QPushButton *ok = sheet->makeButton(QStringLiteral("OK"), true, QStringLiteral("dueOk"));
    sheet->body()->addWidget(ok);
    // Turns null if the screen is destroyed while the sheet is open, so the button can then still
    // close the sheet without touching the screen.
    QPointer<CreateInvoiceScreen> self = this;
    connect(ok, &QPushButton::clicked, sheet, [self, sheet, calendar] {
        if (self)
            self->setDueDate(calendar->selectedDate());
        sheet->accept();
    });
    sheet->open(this);
}

void CreateInvoiceScreen::changeQuantity(int index, qint64 delta)
{
    // A position that no longer exists is ignored.
    if (index < 0 || index >= m_lines.size())
        return;
    InvoiceLine &line = m_lines[index];
    // A line tied to one unit stands for a single piece, so it cannot grow.
    if (line.unitId && delta > 0)
        return;
    line.quantity += delta;
    // Going from 3 to 2 keeps the line, and going from 1 to 0 removes it; a unit line goes at the
    // first minus. The reference above is no longer valid after removeAt() and must not be used
    // beyond this point.
    if (line.quantity <= 0 || line.unitId)
        m_lines.removeAt(index);
    rebuildLines();
    refresh();
}

void CreateInvoiceScreen::addItem()
{
    const std::optional<StoreModel> store = currentStore();
    // Without a store or the stock source there is nothing to list, so the press has no effect.
    if (!store || store->id.isEmpty() || !m_deps.stock)
        return;
    const InvoiceStrings s(l10nOf(this));
    QList<LocalProduct> products;
    try {
        // Read once each time the sheet is opened; the search below filters this list and does not
        // ask the store again.
        products = m_deps.stock->getProductsForStore(store->id);
    } catch (...) {
        // Unlike a failed issue, this is reported in a snack bar, and no sheet opens.
        kivoShowSnackBar(this, failureText(std::current_exception(), s, FailureWording::brief), KivoQColors::failure);
        return;
    }
    const KivoCurrency money = currency();
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("productSheet"));
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("productSearch"));
    search->setPlaceholderText(s.searchProducts());
    AppStyle::mark(search, AppStyle::Look::sheetField);
    search->setMinimumHeight(44);
    sheet->body()->addWidget(search);
    sheet->setInitialFocus(search);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(320);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // Pairs each row with its lower-cased name, so that a keystroke only has to compare texts.
    QList<std::pair<QPushButton *, QString>> buttons;
    QPointer<CreateInvoiceScreen> self = this;
    for (const LocalProduct &product : products) {
        const QString name = productName(product);
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("product_") + product.id);
        row->setCursor(Qt::PointingHandCursor);
        AppStyle::mark(row, AppStyle::Look::rowButton);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        QLabel *n = kivoLabel(AppTextStyles::bodyMedium(sheet->textColor()));
        n->setText(name);
        n->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(n, 1);
        QLabel *p = kivoLabel(AppTextStyles::label(sheet->mutedColor()));
        p->setText(money.format(product.sellingPrice));
        p->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(p);
        row->setMinimumHeight(44);
        rows->addWidget(row);
        buttons.append({row, name.toLower()});
        // The product is captured by value, because the list it comes from is gone by the time a
        // row is clicked.
        connect(row, &QPushButton::clicked, sheet, [self, sheet, product] {
            // This sheet closes first, since productChosen() may open a second one for the device.
            sheet->accept();
            if (self)
                self->productChosen(product);
        });
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    sheet->body()->addWidget(scroll);
    // The list is copied into the handler, as the local one ends with addItem(). The sheet is the
    // context object, so the connection ends with it.
    connect(search, &QLineEdit::textChanged, sheet, [buttons](const QString &text) {
        // Case and outer spaces do not matter: " Cable " is searched as "cable" and matches
        // anywhere in the name. An empty search shows every row again.
        const QString query = text.trimmed().toLower();
        for (const auto &[button, name] : buttons)
            button->setVisible(query.isEmpty() || name.contains(query));
    });
    sheet->open(this);
}

void CreateInvoiceScreen::productChosen(const LocalProduct &product)
{
    const std::optional<StoreModel> store = currentStore();
    if (!store)
        return;
    QList<ProductUnit> offered;
    try {
        // Units are offered only when both sources are present, because without the reservations a
        // held unit could not be told from a free one.
        if (m_deps.units && m_deps.invoices) {
            // Units reserved by invoices of this store are left out of the choice.
            const QSet<QString> held = m_deps.invoices->reservedUnits(store->id);
            for (const ProductUnit &unit : m_deps.units->forProduct(product.id, true))
                if (!held.contains(unit.id))
                    offered.append(unit);
        }
    } catch (...) {
        // Added as a plain line.
        logErrorPrivately(std::current_exception());
        // The failure may come after some units were collected; clearing them makes sure the
        // product takes the plain path below and not a partial choice.
        offered.clear();
    }
    // With no unit to choose from, the product is added at once and no second sheet opens.
    if (offered.isEmpty()) {
        addLine(product, std::nullopt);
        return;
    }
    const InvoiceStrings s(l10nOf(this));
    const KivoCurrency money = currency();
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("handsetSheet"));
    QLabel *title = kivoLabel(AppTextStyles::heading4(sheet->textColor()));
    title->setText(s.chooseDevice());
    sheet->body()->addWidget(title);
    QPointer<CreateInvoiceScreen> self = this;
    for (const ProductUnit &unit : offered) {
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("unit_") + unit.id);
        row->setCursor(Qt::PointingHandCursor);
        AppStyle::mark(row, AppStyle::Look::flatButton);
        row->setMinimumHeight(52);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 6, 8, 6);
        auto *icon = new QLabel;
        icon->setPixmap(KivoIcons::material(QStringLiteral("phone_android"), KivoQColors::accent, 20).pixmap(20, 20));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        QLabel *imei = kivoLabel(AppTextStyles::mono(14, sheet->textColor()));
        const QString shown = unit.imei.value_or(QString()).trimmed();
        // A unit without an IMEI is shown by the first six characters of its id, so that its row
        // still has something to tell it by.
        imei->setText(shown.isEmpty() ? unit.id.left(6) : shown);
        imei->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(imei);
        if (!unit.variantLabel.value_or(QString()).trimmed().isEmpty()) {
            QLabel *variant = kivoLabel(AppTextStyles::caption(sheet->mutedColor()));
            variant->setText(*unit.variantLabel);
            variant->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(variant);
        }
        h->addLayout(texts, 1);
        QLabel *price = kivoLabel(AppTextStyles::label(sheet->mutedColor()));
        price->setText(money.format(unit.sellingPrice));
        price->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(price);
        sheet->body()->addWidget(row);
        // Product and unit are both copied, since the locals they come from end before the click
        // arrives.
        connect(row, &QPushButton::clicked, sheet, [self, sheet, product, unit] {
            sheet->accept();
            if (self)
                self->addLine(product, unit);
        });
    }
    sheet->open(this);
}

void CreateInvoiceScreen::addLine(const LocalProduct &product, const std::optional<ProductUnit> &unit)
{
    // A product added again without a unit raises its existing line: two picks give one line with
    // quantity 2. Lines tied to a unit are passed over, so a counted line and a single piece of
    // the same product stay apart.
    if (!unit) {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].productId == product.id && !m_lines[i].unitId) {
                ++m_lines[i].quantity;
                rebuildLines();
                refresh();
                return;
            }
        }
    }
    InvoiceLine line;
    line.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    line.productId = product.id;
    line.quantity = 1;
    line.unitPrice = product.sellingPrice;
    // The name is copied into the line, so it does not follow a later change of language.
    line.itemName = productName(product);
    if (unit) {
        line.unitId = unit->id;
        const QString imei = unit->imei.value_or(QString()).trimmed();
        // The last six characters of the IMEI tell pieces of one product apart: one ending in
        // 678901 gives "Name (678901)". A shorter one is used whole.
        if (!imei.isEmpty())
            line.itemName += QStringLiteral(" (") + imei.right(6) + QStringLiteral(")");
    }
    m_lines.append(line);
    rebuildLines();
    refresh();
}

void CreateInvoiceScreen::issue()
{
    const InvoiceStrings s(l10nOf(this));
    // A second press while an invoice is being issued does nothing, so it cannot issue the same
    // form twice.
    if (m_busy)
        return;
    if (m_lines.isEmpty()) {
        // The message stays in m_error until the next attempt that gets as far as issuing clears
        // it.
        m_error = s.addAtLeastOne();
        refresh();
        return;
    }
    const std::optional<StoreModel> store = currentStore();
    if (!store || store->id.isEmpty() || !m_deps.invoices)
        return;
    // Set before the repository is called and cleared on both ways out below; a path that left it
    // set would keep the button disabled.
    m_busy = true;
    m_error.clear();
    refresh();
    // A field left blank or holding only spaces becomes no value, not an empty text.
    auto text = [](KivoTextField *f) -> std::optional<QString> {
        const QString t = f ? f->text().trimmed() : QString();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    InvoiceRepository::NewInvoice in;
    in.storeId = store->id;
    in.lines = m_lines;
    in.paymentMethod = m_method;
    // The limited discount, not the typed one, so it cannot exceed the subtotal shown on the form.
    in.discountAmount = discount();
    in.currency = currency().code;
    in.customerName = text(m_name);
    in.customerPhone = text(m_phone);
    in.customerAddress = text(m_address);
    in.notes = text(m_notes);
    // With no day chosen the invoice is issued without a due date.
    if (m_dueDate)
        in.dueDate = QDateTime(*m_dueDate, QTime(0, 0));
    try {
        // A failure arrives as an exception, so the lines after this run only for an invoice that
        // was issued.
        const Invoice issued = m_deps.invoices->issue(in);
        m_busy = false;
        kivoShowSnackBar(this, s.issued(issued.number), KivoSnack::success);
        // Comes last, after the message has been shown and m_busy cleared.
        leave();
    } catch (...) {
        // The cause goes to the log and the user sees a general message. The form keeps its
        // contents, so the user can try again.
        logErrorPrivately(std::current_exception());
        m_busy = false;
        m_error = s.somethingWrong();
        refresh();
    }
}
