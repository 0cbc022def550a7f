/*
 * Builds the cards of a job's page and its checkout bar from a JobCardState. A card keeps its
 * callbacks, and each setState builds a whole new inside, refills the pointers its accessors
 * return and swaps the inside in as the last step. Pointers taken from a card are therefore good
 * only until its next setState. Controls just run callbacks and nothing here changes the job, so
 * the page has to pass the new state in afterwards. The checkout bar is drawn once, in its
 * constructor.
 */
#include "features/services/presentation/widgets/job_detail_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_tint.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/services_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A flat text button wearing `look` (a link button in one colour), with an optional standard
// icon in `colour` before the text.
QPushButton *linkTextButton(const QString &text, AppStyle::Look look, const QColor &colour, const QString &icon,
                            const QString &name, const KivoTextStyle &style = AppTextStyles::label())
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // Inside a dialog, Return would otherwise be able to press this button.
    b->setAutoDefault(false);
    b->setFlat(true);
    b->setFont(style.font());
    // `colour` reaches only the icon, while the text takes its colour from `look`, so a caller
    // giving an icon must choose two that match. With an empty icon name `colour` has no effect.
    if (!icon.isEmpty())
        b->setIcon(servicesIcon(icon, colour, 18));
    AppStyle::mark(b, look);
    return b;
}

// A card's new inside in place of the last one, which is hidden at once and deleted once
// control is back in the event loop (one of its buttons may be running the click that asked
// for the change).
void replaceContent(KivoCard *card, QWidget *content)
{
    // A card is constructed with no child, so its first setState finds nothing to hide.
    if (QWidget *old = card->child())
        old->hide();
    card->setChild(content);
}

// A card of the page: full width, radius 16, a thin border and 16 inside.
void setUpPageCard(KivoCard *card, const QString &name)
{
    card->setObjectName(name);
    card->setPadding(QMargins(16, 16, 16, 16));
}

// The inside of a card: a column without margins.
struct CardBody {
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};
// The returned content has no parent yet. It belongs to nobody until replaceContent hands it to
// the card, so a setState must not return early between the two calls.
CardBody cardBody(int spacing)
{
    CardBody body;
    body.content = new QWidget;
    body.column = new QVBoxLayout(body.content);
    body.column->setContentsMargins(0, 0, 0, 0);
    body.column->setSpacing(spacing);
    return body;
}

// A card's header row: the title in the heading style, then room for a button at its end.
QHBoxLayout *cardHeader(QVBoxLayout *column, const QString &title, const QString &name)
{
    auto *header = new QHBoxLayout;
    QLabel *label = kivoLabel(AppTextStyles::heading4(), std::nullopt, name);
    label->setText(title);
    // The stretch lets the title take the spare width, which pushes a button added later to the
    // far end.
    header->addWidget(label, 1);
    // The row joins the column before it is returned, so a button the caller adds gets the card's
    // content as its parent at once.
    column->addLayout(header);
    return header;
}

} // namespace

// Stores the callbacks and sets the frame; the card has no inside until the first setState. The
// callbacks are called without a check, and an empty std::function throws when called, so both
// must be set.
JobHeaderCard::JobHeaderCard(Actions actions, QWidget *parent)
    : KivoCard(nullptr, parent), m_actions(std::move(actions))
{
    setUpPageCard(this, QStringLiteral("jobHeaderCard"));
}

// Redraws the whole card from `state`. Cancel, chips and banner exist only in some states, so
// their accessors may return null or an empty list.
void JobHeaderCard::setState(const JobCardState &state, const JobsStrings &s)
{
    // Reset first, because the branches below may not build these again: a job that has just been
    // closed would otherwise leave m_cancel pointing at a button about to be deleted.
    m_cancel = nullptr;
    m_chips.clear();
    m_banner = nullptr;
    const JobModel &job = state.job;
    const CardBody card = cardBody(10);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    auto *first = new QHBoxLayout;
    auto *title = new KivoElidedLabel;
    title->setObjectName(QStringLiteral("jobHeaderTitle"));
    title->setFont(AppTextStyles::heading3().font());
    title->setFullText(job.displayTitle());
    first->addWidget(title, 1);
    if (!job.isClosed()) {
        m_cancel = linkTextButton(s.cancel(), AppStyle::Look::dangerLinkButton, KivoQColors::failure, QString(),
                                  QStringLiteral("cancelJob"));
        // While a change is being written the button stays visible but can't start a second one.
        m_cancel->setEnabled(!state.busy);
        connect(m_cancel, &QPushButton::clicked, this, [this] { m_actions.cancel(); });
        first->addWidget(m_cancel, 0, Qt::AlignVCenter);
    }
    column->addLayout(first);
    // A missing name and an empty one are treated alike, and so are phones. The phone is only
    // added to a name: with no name the whole line is left out, even if a phone is recorded.
    const QString customer = job.customerName.value_or(QString());
    if (!customer.isEmpty()) {
        QString line = customer;
        const QString phone = job.customerPhone.value_or(QString());
        if (!phone.isEmpty())
            line += QStringLiteral(" · ") + phone;
        QLabel *who = kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("jobCustomerLine"));
        who->setText(line);
        column->addWidget(who);
    }
    // The banner takes the place of the chips, so a completed job offers no status to pick and
    // statusChips() is empty.
    if (job.status == QLatin1String(JobModel::kCompleted)) {
        auto *banner = new QWidget;
        banner->setObjectName(QStringLiteral("completedBanner"));
        banner->setAttribute(Qt::WA_StyledBackground);
        AppStyle::mark(banner, AppStyle::Look::successPanel);
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(new ServicesGlyph(QStringLiteral("check_circle"), 20, KivoQColors::success));
        QLabel *word = kivoLabel(AppTextStyles::label(), KivoQColors::success, QStringLiteral("completedWord"));
        word->setText(s.completed());
        row->addWidget(word, 1);
        m_banner = banner;
        column->addWidget(banner);
    } else {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        // The chips appear in this order, and m_chips keeps it, so index 1 is the "in progress"
        // chip.
        for (const char *value : {JobModel::kOpen, JobModel::kInProgress, JobModel::kReady}) {
            const QString status = QString::fromLatin1(value);
            // The chip whose status equals the job's is drawn selected. `status` is captured by
            // value since the loop's variable is gone by the time of a tap; the callback receives
            // the raw status value, not the translated label.
            auto *chip = new KivoFilterChip(s.status(status), job.status == status,
                                            [this, status] { m_actions.setStatus(status); });
            chip->setObjectName(QStringLiteral("statusChip_") + status);
            chip->setSelectedColor(KivoQColors::accent);
            chip->setEnabled(!state.busy);
            m_chips.append(chip);
            chips->addWidget(chip);
        }
        // The stretch takes the spare width, so the chips keep their own size at the start of the
        // row.
        chips->addStretch(1);
        column->addLayout(chips);
    }
    replaceContent(this, content);
}

JobItemsCard::JobItemsCard(Actions actions, QWidget *parent) : KivoCard(nullptr, parent), m_actions(std::move(actions))
{
    setUpPageCard(this, QStringLiteral("jobItemsCard"));
}

// Redraws the header and one row per line of the job. itemRow both builds a row and records its
// widgets in the member lists, so the lists must be emptied before the loop.
void JobItemsCard::setState(const JobCardState &state, const JobsStrings &s)
{
    m_addItem = nullptr;
    m_itemRows.clear();
    m_removeButtons.clear();
    m_performers.clear();
    const JobModel &job = state.job;
    const CardBody card = cardBody(10);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    QHBoxLayout *header = cardHeader(column, s.items(), QStringLiteral("itemsHeader"));
    // A closed job's lines are fixed: no "Add" here, and itemRow leaves out the remove buttons and
    // worker links by the same test.
    if (!job.isClosed()) {
        m_addItem = linkTextButton(s.add(), AppStyle::Look::linkButton, KivoQColors::accent, QStringLiteral("add"),
                                   QStringLiteral("addItem"));
        m_addItem->setEnabled(!state.busy);
        connect(m_addItem, &QPushButton::clicked, this, [this] { m_actions.addItem(); });
        header->addWidget(m_addItem);
    }
    if (job.items.isEmpty()) {
        QLabel *none = kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("noItems"));
        none->setText(s.noItems());
        column->addWidget(none);
    }
    // itemRows() and performerWidgets() get one entry per line, in the job's order, so index i
    // means the same line in both. removeButtons() matches them on an open job and is empty on a
    // closed one.
    for (const JobItemModel &item : job.items)
        column->addWidget(itemRow(state, s, item));
    replaceContent(this, content);
}

// Builds the row of one line: name and "quantity × unit price" on the left, the worker below for a
// service, then the total and the remove button. Besides returning the row it appends to
// m_itemRows, m_performers and, on an open job, m_removeButtons, so it must run once per line in
// each redraw.
QWidget *JobItemsCard::itemRow(const JobCardState &state, const JobsStrings &s, const JobItemModel &item)
{
    const bool closed = state.job.isClosed();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("itemRow_") + item.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    QLabel *name = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("itemName"));
    name->setText(item.itemName);
    name->setWordWrap(true);
    left->addWidget(name);
    QLabel *detail = kivoLabel(AppTextStyles::caption(), KivoQColors::muted, QStringLiteral("itemDetail"));
    // Quantity 3 at a unit price of 500 reads "3 × " followed by what state.money(500) returns.
    detail->setText(QStringLiteral("%1 × %2").arg(item.quantity).arg(state.money(item.unitPrice)));
    left->addWidget(detail);

    QWidget *performer = nullptr;
    if (item.isService()) {
        // Three outcomes for a service line. On an open job there is always a link, with the
        // worker's name or the invitation to assign one. On a closed job a known worker becomes
        // plain text, and with no known worker nothing is shown.
        const std::optional<QString> worker = state.workerName(item.performedBy);
        if (worker && closed) {
            QLabel *by = kivoLabel(AppTextStyles::caption().withWeight(600), KivoQColors::information,
                                   QStringLiteral("performer"));
            by->setText(s.performedBy(*worker));
            performer = by;
        } else if (!closed) {
            // The id is copied because `item` is a reference into the caller's state, which may be
            // gone when the link is clicked.
            const QString itemId = item.id;
            QPushButton *link =
                worker
                    ? linkTextButton(s.performedBy(*worker), AppStyle::Look::infoInlineLink, KivoQColors::information,
                                     QString(), QStringLiteral("performer"), AppTextStyles::caption().withWeight(600))
                    : linkTextButton(s.assignWorker(), AppStyle::Look::inlineLink, KivoQColors::accent, QString(),
                                     QStringLiteral("performer"), AppTextStyles::caption().withWeight(600));
            link->setEnabled(!state.busy);
            connect(link, &QPushButton::clicked, this, [this, itemId] { m_actions.pickPerformer(itemId); });
            performer = link;
        }
        // Aligned left, the widget keeps its own width, so the empty space beside the text is not
        // part of the link.
        if (performer)
            left->addWidget(performer, 0, Qt::AlignLeft);
    }
    // Appended even when null, to keep the indexes in step with the rows: a product line followed
    // by an assigned service line gives a null and then a widget.
    m_performers.append(performer);
    line->addLayout(left, 1);

    QLabel *total = kivoLabel(AppTextStyles::label().withWeight(700), std::nullopt, QStringLiteral("itemTotal"));
    total->setText(state.money(item.totalPrice));
    line->addWidget(total, 0, Qt::AlignVCenter);
    if (!closed) {
        auto *remove = new QPushButton;
        remove->setObjectName(QStringLiteral("removeItem"));
        remove->setIcon(servicesIcon(QStringLiteral("close"), KivoQColors::muted, 18));
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFixedSize(28, 28);
        AppStyle::mark(remove, AppStyle::Look::smallRoundIconButton);
        remove->setEnabled(!state.busy);
        // Copied for the same reason as in the worker link: the click comes long after `item` is
        // gone.
        const QString itemId = item.id;
        connect(remove, &QPushButton::clicked, this, [this, itemId] { m_actions.removeItem(itemId); });
        m_removeButtons.append(remove);
        line->addWidget(remove, 0, Qt::AlignVCenter);
    }
    m_itemRows.append(row);
    return row;
}

// The callback is called unchecked on a click, so it must not be empty.
JobPaymentsCard::JobPaymentsCard(std::function<void()> addPayment, QWidget *parent)
    : KivoCard(nullptr, parent), m_addPayment(std::move(addPayment))
{
    setUpPageCard(this, QStringLiteral("jobPaymentsCard"));
}

// Redraws the header and one row per payment, in the order the job holds them.
void JobPaymentsCard::setState(const JobCardState &state, const JobsStrings &s)
{
    m_deposit = nullptr;
    m_paymentRows.clear();
    const JobModel &job = state.job;
    const CardBody card = cardBody(10);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    QHBoxLayout *header = cardHeader(column, s.payments(), QStringLiteral("paymentsHeader"));
    // Both conditions count: an open job with a balance of 0 has nothing left to take a deposit
    // for, and then depositButton() returns null.
    if (!job.isClosed() && job.balance() > 0) {
        m_deposit = linkTextButton(s.deposit(), AppStyle::Look::linkButton, KivoQColors::accent, QStringLiteral("add"),
                                   QStringLiteral("addDeposit"));
        m_deposit->setEnabled(!state.busy);
        connect(m_deposit, &QPushButton::clicked, this, [this] { m_addPayment(); });
        header->addWidget(m_deposit);
    }
    if (job.payments.isEmpty()) {
        QLabel *none = kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("noPayments"));
        none->setText(s.noPayments());
        column->addWidget(none);
    }
    for (const JobPaymentModel &payment : job.payments) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("paymentRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        QLabel *amount = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("paymentText"));
        amount->setText(state.money(payment.amount) + QStringLiteral("  ·  ") + payment.method);
        line->addWidget(amount, 1);
        QLabel *date = kivoLabel(AppTextStyles::caption(), KivoQColors::muted, QStringLiteral("paymentDate"));
        // The conversion to local time must come before date(): a payment at 23:30 UTC belongs to
        // the next day for a store one hour ahead.
        date->setText(shortDate(payment.paidAt.toLocalTime().date(), s.isFrench()));
        line->addWidget(date);
        m_paymentRows.append(row);
        column->addWidget(row);
    }
    replaceContent(this, content);
}

JobTotalsCard::JobTotalsCard(std::function<void()> setDiscount, QWidget *parent)
    : KivoCard(nullptr, parent), m_setDiscount(std::move(setDiscount))
{
    setUpPageCard(this, QStringLiteral("jobTotalsCard"));
}

// Redraws the amounts from the job's own figures; this card formats them and works nothing out
// itself. The rows go into the column in the order of the addRow calls.
void JobTotalsCard::setState(const JobCardState &state, const JobsStrings &s)
{
    m_editDiscount = nullptr;
    m_amounts.clear();
    const JobModel &job = state.job;
    const CardBody card = cardBody(8);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    // Adds one label and amount row. `bold` makes both texts heavier and takes the muted colour
    // off the label; `colour` applies to the amount only. `extra`, when not null, follows the
    // amount at the end of the row.
    const auto addRow = [&](const QString &key, const QString &label, const QString &amount, bool bold,
                            std::optional<QColor> colour, QWidget *extra = nullptr) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        QLabel *left = kivoLabel(bold ? AppTextStyles::label().withWeight(700) : AppTextStyles::bodyMedium(),
                                 bold ? std::optional<QColor>() : std::optional<QColor>(KivoQColors::muted));
        left->setText(label);
        line->addWidget(left, 1);
        QLabel *right = kivoLabel(bold ? AppTextStyles::label().withWeight(700) : AppTextStyles::bodyMedium(), colour,
                                  QStringLiteral("amount_") + key);
        right->setText(amount);
        line->addWidget(right);
        if (extra)
            line->addWidget(extra);
        // The key is what amountLabel() searches for, so renaming one here breaks its callers
        // without a compile error.
        m_amounts.append({key, right});
        column->addLayout(line);
    };
    addRow(QStringLiteral("subtotal"), s.subtotal(), state.money(job.itemsTotal()), false, std::nullopt);
    // Built before the discount row, which takes it as its `extra`. On a closed job m_editDiscount
    // is still null from the reset above, and addRow then leaves the button out.
    if (!job.isClosed()) {
        m_editDiscount = new QPushButton;
        m_editDiscount->setObjectName(QStringLiteral("editDiscount"));
        m_editDiscount->setIcon(servicesIcon(QStringLiteral("edit"), KivoQColors::accent, 16));
        m_editDiscount->setFlat(true);
        m_editDiscount->setCursor(Qt::PointingHandCursor);
        m_editDiscount->setFixedSize(24, 24);
        AppStyle::mark(m_editDiscount, AppStyle::Look::flatButton);
        m_editDiscount->setEnabled(!state.busy);
        connect(m_editDiscount, &QPushButton::clicked, this, [this] { m_setDiscount(); });
    }
    // The minus sign is plain text before the formatted amount: a discountAmount of 200 reads "- "
    // and then state.money(200), and 0 keeps the sign too.
    addRow(QStringLiteral("discount"), s.discount(), QStringLiteral("- ") + state.money(job.discountAmount), false,
           std::nullopt, m_editDiscount);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    AppStyle::mark(divider, AppStyle::Look::divider);
    column->addWidget(divider);
    addRow(QStringLiteral("total"), s.total(), state.money(job.total()), true, std::nullopt);
    addRow(QStringLiteral("paid"), s.paid(), state.money(job.amountPaid), false, std::nullopt);
    // Success colour only when the balance is exactly 0, the same test that lets the checkout bar
    // act.
    addRow(QStringLiteral("balance"), s.balance(), state.money(job.balance()), true,
           job.balance() == 0 ? KivoQColors::success : KivoQColors::warning);
    replaceContent(this, content);
}

// Finds an amount by its row key, matching case. Returns null for an unknown key and before the
// first setState; the label lives only until the next redraw.
QLabel *JobTotalsCard::amountLabel(const QString &row) const
{
    for (const auto &[key, label] : m_amounts)
        if (key == row)
            return label;
    return nullptr;
}

// Draws the bar for one state and has no way to update it, so a changed job needs a new bar.
// `complete` is kept only if the button may act.
JobCheckoutBar::JobCheckoutBar(const JobCardState &state, const JobsStrings &s, std::function<void()> complete,
                               QWidget *parent)
    : QWidget(parent)
{
    const JobModel &job = state.job;
    setObjectName(QStringLiteral("checkoutBar"));
    // The page's own colour behind the note and the button: the cards scrolling under stay hidden.
    setAttribute(Qt::WA_StyledBackground);
    AppStyle::mark(this, AppStyle::Look::page);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A job without lines gets neither the note nor a working button, whatever its balance.
    const bool hasLines = !job.items.isEmpty();
    if (hasLines && job.balance() > 0) {
        auto *note = new KivoTint(s.recordRemaining(state.money(job.balance())), this);
        m_note = note;
        m_note->setObjectName(QStringLiteral("remainingNote"));
        m_note->setAlignment(Qt::AlignCenter);
        m_note->setWordWrap(true);
        m_note->setFont(AppTextStyles::bodySmall().withWeight(600).font());
        // Amber at 12 % over the page, opaque: the lines scrolling under the bar stay hidden.
        const QColor page = AppTheme::of(this).scaffoldBackground;
        // The weights add up to 1, so each channel stays between page and warning colour: page 1.0
        // and warning 0.5 give 0.88 + 0.06 = 0.94. A translucent fill would let the cards show
        // through.
        const QColor tint = QColor::fromRgbF(page.redF() * 0.88f + KivoQColors::warning.redF() * 0.12f,
                                             page.greenF() * 0.88f + KivoQColors::warning.greenF() * 0.12f,
                                             page.blueF() * 0.88f + KivoQColors::warning.blueF() * 0.12f);
        note->setTextColour(KivoQColors::warning);
        note->setFill(tint);
        note->setRadius(10);
        note->setPadding(12, 8);
        column->addWidget(m_note);
    }
    // Created without an action; one is attached below only when checkout is allowed. While busy
    // the label changes as well.
    m_checkout = new KivoButton(state.busy ? s.working() : s.completeCheckout(), {}, this);
    m_checkout->setObjectName(QStringLiteral("completeCheckout"));
    m_checkout->setColor(KivoQColors::accent);
    // Taken only with lines and nothing owed; otherwise it looks the same and does nothing.
    if (hasLines && job.balance() == 0 && !state.busy)
        m_checkout->setOnPressed([complete] { complete(); });
    column->addWidget(m_checkout);
}
