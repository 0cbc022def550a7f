/*
 * Builds the sheets of the sales ledger: two that pick a date range, one that confirms a refund,
 * and one that shows a sale with its lines, totals and actions. The picking and confirming sheets
 * store their result in a member and then call accept(), so the result is in place before the
 * sheet closes. The sale sheet gets its behaviour from outside through its Actions: it opens with
 * a loader, awaits the lines, then fills the list and redoes the totals. Sharing closes that sheet
 * first, while a refund leaves it open and hands the refund control to the action, which can then
 * report progress on it.
 */
#include "features/sales/presentation/transactions_sheets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/date_input_formatter.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_switch.h"
#include "features/sales/presentation/transactions_strings.h"
#include "features/sales/presentation/transactions_widgets.h"

#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>
#include <tuple>

namespace {

// Gives each title the same object name; a sheet that needs its own name sets it afterwards, as
// the refund dialog does.
QLabel *sheetTitle(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sheetTitle"));
    l->setFont(AppTextStyles::heading3().font());
    l->setWordWrap(true);
    return l;
}

// A full-width row of a sheet: an accent icon and a label.
QPushButton *iconRow(KivoSheetContent *sheet, const QString &icon, const QString &label, const QString &name)
{
    auto *b = new QPushButton(label, sheet);
    b->setObjectName(name);
    b->setIcon(KivoIcons::material(icon, KivoQColors::accent, 22));
    b->setIconSize(QSize(22, 22));
    b->setMinimumHeight(48);
    b->setCursor(Qt::PointingHandCursor);
    // An auto-default button in a Qt dialog is pressed by Return when it has the focus or comes
    // next in line; these rows opt out.
    b->setAutoDefault(false);
    QFont font = b->font();
    font.setPixelSize(15);
    b->setFont(font);
    AppStyle::mark(b, AppStyle::Look::rowButton);
    return b;
}

QLineEdit *dateField(KivoSheetContent *sheet, const QString &hint, const QString &name)
{
    auto *f = new QLineEdit(sheet);
    f->setObjectName(name);
    f->setPlaceholderText(hint);
    f->setMinimumHeight(48);
    // As the field's validator, the formatter sees each edit before it is accepted. It also
    // decides whether returnPressed is emitted, since QLineEdit holds that signal back until the
    // validator calls the text acceptable.
    f->setValidator(new DateSlashInputFormatter(f));
    // Only a hint to on-screen keyboards; it does not restrict what a hardware keyboard types or
    // what is pasted.
    f->setInputMethodHints(Qt::ImhDigitsOnly);
    f->addAction(KivoIcons::material(QStringLiteral("calendar_today"), KivoQColors::muted, 18),
                 QLineEdit::LeadingPosition);
    AppStyle::mark(f, AppStyle::Look::sheetField);
    return f;
}

QLabel *smallLabel(QWidget *parent, const QString &text, const QColor &color)
{
    QLabel *l = kivoLabel(AppTextStyles::labelSmall(), color, QString(), parent);
    l->setText(text);
    return l;
}

} // namespace

// ---- presets -------------------------------------------------------------------------------

TransactionsPresetSheet::TransactionsPresetSheet(QWidget *openedFrom) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("datePresetSheet"));
    const TransactionsStrings s(l10nOf(openedFrom));
    body()->addWidget(sheetTitle(this, s.filterByDate()));
    // Each entry holds the preset, its icon, its label and its button's object name. The order
    // here is the order on screen.
    const QList<std::tuple<TransactionsDatePreset, QString, QString, QString>> rows{
        {TransactionsDatePreset::today, QStringLiteral("today"), s.today(), QStringLiteral("presetToday")},
        {TransactionsDatePreset::yesterday, QStringLiteral("history"), s.yesterday(),
         QStringLiteral("presetYesterday")},
        {TransactionsDatePreset::thisWeek, QStringLiteral("view_week"), s.thisWeek(), QStringLiteral("presetThisWeek")},
        {TransactionsDatePreset::thisMonth, QStringLiteral("event"), s.thisMonth(), QStringLiteral("presetThisMonth")},
        {TransactionsDatePreset::last30Days, QStringLiteral("date_range"), s.last30Days(),
         QStringLiteral("presetLast30Days")},
    };
    auto *list = new QVBoxLayout;
    list->setSpacing(2);
    for (const auto &[preset, icon, label, name] : rows) {
        QPushButton *b = iconRow(this, icon, label, name);
        // The preset is captured by value, because the handler runs long after this local list is
        // gone.
        connect(b, &QPushButton::clicked, this, [this, preset] { choose(preset); });
        m_rows.append({preset, b});
        list->addWidget(b);
    }
    body()->addLayout(list);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    AppStyle::mark(divider, AppStyle::Look::divider);
    body()->addWidget(divider);
    // Kept out of m_rows because it stands for no preset: pressing it sets a flag instead.
    m_customRow = iconRow(this, QStringLiteral("edit_calendar"), s.customRange(), QStringLiteral("presetCustom"));
    connect(m_customRow, &QPushButton::clicked, this, &TransactionsPresetSheet::chooseCustom);
    body()->addWidget(m_customRow);
}

// Finds the button by a linear search over the rows the constructor added. Gives nullptr for a
// preset without a row, so callers must check.
QPushButton *TransactionsPresetSheet::row(TransactionsDatePreset preset) const
{
    for (const auto &[p, b] : m_rows)
        if (p == preset)
            return b;
    return nullptr;
}

// The preset is stored before accept(), so whoever reacts to the sheet closing already finds it.
// Closing the sheet any other way leaves m_preset untouched.
void TransactionsPresetSheet::choose(TransactionsDatePreset preset)
{
    m_preset = preset;
    accept();
}

// Asks for no dates itself and leaves m_preset alone: the opener has to look at the flag to know
// that a range must still be asked for.
void TransactionsPresetSheet::chooseCustom()
{
    m_custom = true;
    accept();
}

// ---- typed range ---------------------------------------------------------------------------

TransactionsTypedRangeSheet::TransactionsTypedRangeSheet(QWidget *openedFrom,
                                                         const std::optional<TransactionsDateRange> &current)
    : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("typedRangeSheet"));
    const TransactionsStrings s(l10nOf(openedFrom));
    body()->addWidget(sheetTitle(this, s.typeRange()));
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    // Puts a label above its field and adds the pair to the row with stretch 1, so both columns
    // get equal shares of the width. The first call makes the left column.
    auto column = [&](const QString &label, QLineEdit *field) {
        auto *col = new QVBoxLayout;
        col->setSpacing(6);
        col->addWidget(smallLabel(this, label, mutedColor()));
        col->addWidget(field);
        fields->addLayout(col, 1);
    };
    m_from = dateField(this, s.dateHint(), QStringLiteral("fromDate"));
    m_to = dateField(this, s.dateHint(), QStringLiteral("toDate"));
    // Prefilled in the form the user types. Pressing Apply without a change sends these same texts
    // through typedDateRange(), so the format here and the one it reads must stay in step.
    if (current) {
        m_from->setText(current->firstDay().toString(QStringLiteral("dd/MM/yyyy")));
        m_to->setText(current->lastDay().toString(QStringLiteral("dd/MM/yyyy")));
    }
    column(s.from(), m_from);
    column(s.to(), m_to);
    body()->addLayout(fields);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("rangeError"));
    AppStyle::mark(m_error, AppStyle::Look::failureText);
    m_error->setWordWrap(true);
    // Hidden explicitly, since errorShown() relies on this flag and an empty label would still
    // take up room in the layout.
    m_error->hide();
    body()->addWidget(m_error);
    m_apply = makeButton(s.apply(), true, QStringLiteral("applyRange"));
    connect(m_apply, &QPushButton::clicked, this, &TransactionsTypedRangeSheet::apply);
    // Return reaches apply() only when that field's validator finds its text acceptable, whereas
    // the button calls it whatever the fields hold. So apply() must cope with empty and half-typed
    // dates.
    connect(m_from, &QLineEdit::returnPressed, this, &TransactionsTypedRangeSheet::apply);
    connect(m_to, &QLineEdit::returnPressed, this, &TransactionsTypedRangeSheet::apply);
    body()->addWidget(m_apply);
    m_calendar = iconRow(this, QStringLiteral("calendar_today"), s.useCalendar(), QStringLiteral("useCalendar"));
    connect(m_calendar, &QPushButton::clicked, this, &TransactionsTypedRangeSheet::useCalendar);
    body()->addWidget(m_calendar, 0, Qt::AlignHCenter);
    setInitialFocus(m_from);
}

QString TransactionsTypedRangeSheet::errorText() const
{
    return m_error->text();
}

// Uses isHidden() rather than isVisible(): it tells whether the label itself was hidden, so the
// answer is right even while the sheet is not on screen.
bool TransactionsTypedRangeSheet::errorShown() const
{
    return !m_error->isHidden();
}

// Checks both texts together. On an error the sheet stays open with the typed text intact and
// m_result unchanged; the message stays until the next attempt replaces it or the sheet closes.
void TransactionsTypedRangeSheet::apply()
{
    const TransactionsStrings s(l10nOf(this));
    const auto typed = typedDateRange(m_from->text(), m_to->text());
    if (const auto *error = std::get_if<TypedRangeError>(&typed)) {
        // Every error other than invalidDates gets the end-before-start text, so a new
        // TypedRangeError value needs its own case here.
        m_error->setText(*error == TypedRangeError::invalidDates ? s.invalidDates() : s.endBeforeStart());
        m_error->show();
        return;
    }
    m_result = std::get<TransactionsDateRange>(typed);
    accept();
}

// Drops whatever was typed and leaves m_result alone. The sheet is accepted here as well as in
// apply(), so the opener must check this flag to tell the two apart.
void TransactionsTypedRangeSheet::useCalendar()
{
    m_calendarChosen = true;
    accept();
}

// ---- refund dialog -------------------------------------------------------------------------

RefundConfirmDialog::RefundConfirmDialog(const QString &amountText, QWidget *openedFrom) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("refundDialog"));
    const TransactionsStrings s(l10nOf(openedFrom));
    auto *title = sheetTitle(this, s.refundQuestion());
    title->setObjectName(QStringLiteral("refundTitle"));
    body()->addWidget(title);
    m_message = new QLabel(s.refundExplanation(amountText), this);
    m_message->setObjectName(QStringLiteral("refundMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(AppTextStyles::bodyMedium().font());
    body()->addWidget(m_message);

    body()->addWidget(smallLabel(this, s.reasonLabel(), KivoQColors::muted));
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("refundReason"));
    m_reason->setPlaceholderText(s.reasonHint());
    // QLineEdit cuts longer input, pasted text included, to this limit, so the counter cannot go
    // past it.
    m_reason->setMaxLength(kReasonLimit);
    m_reason->setMinimumHeight(48);
    AppStyle::mark(m_reason, AppStyle::Look::sheetField);
    body()->addWidget(m_reason);
    // Written by hand because textChanged is not emitted until the text first changes.
    m_counter = smallLabel(this, QStringLiteral("0/%1").arg(kReasonLimit), KivoQColors::muted);
    m_counter->setObjectName(QStringLiteral("reasonCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    body()->addWidget(m_counter);
    // Counts the raw text, as the length limit does, and not the trimmed reason that is sent: two
    // spaces, "ab" and one more space show as 5, though the answer carries just "ab".
    connect(m_reason, &QLineEdit::textChanged, this,
            [this](const QString &t) { m_counter->setText(QStringLiteral("%1/%2").arg(t.size()).arg(kReasonLimit)); });

    auto *restockRow = new QHBoxLayout;
    auto *restockTexts = new QVBoxLayout;
    restockTexts->setSpacing(2);
    auto *restockTitle = new QLabel(s.returnToStock(), this);
    restockTitle->setFont(AppTextStyles::label().font());
    restockTexts->addWidget(restockTitle);
    auto *restockLine = smallLabel(this, s.returnToStockLine(), KivoQColors::muted);
    restockLine->setWordWrap(true);
    restockTexts->addWidget(restockLine);
    restockRow->addLayout(restockTexts, 1);
    m_restock = new KivoSwitch(this);
    m_restock->setObjectName(QStringLiteral("restockSwitch"));
    m_restock->setAccessibleName(s.returnToStock());
    // On from the start, so confirming without touching the switch answers that the goods go back
    // to stock.
    m_restock->setChecked(true);
    restockRow->addWidget(m_restock, 0, Qt::AlignVCenter);
    body()->addLayout(restockRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = makeButton(s.cancel(), false, QStringLiteral("refundCancel"));
    // The main action (Return in the reason field presses it), red on a light red tint.
    m_refund = makeButton(s.refund(), true, QStringLiteral("refundConfirm"));
    AppStyle::mark(m_refund, AppStyle::Look::tintedDangerButton);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_refund, 1);
    body()->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &KivoSheetContent::reject);
    // A reason of nothing but spaces is trimmed to empty and becomes nullopt, so the receiver
    // never gets an empty string as a reason. Cancel goes through reject() and does not assign
    // m_answer.
    connect(m_refund, &QPushButton::clicked, this, [this] {
        const QString reason = m_reason->text().trimmed();
        m_answer = Answer{reason.isEmpty() ? std::nullopt : std::optional<QString>(reason), m_restock->isChecked()};
        accept();
    });
    setInitialFocus(m_reason);
}

QString RefundConfirmDialog::message() const
{
    return m_message->text();
}

// Opens the dialog and suspends until it closes. amountText is a reference that may not outlive
// the first suspension, so it is read only before the co_await; using it later would need a copy.
QCoro::Task<std::optional<RefundConfirmDialog::Answer>> RefundConfirmDialog::ask(const QString &amountText,
                                                                                 QWidget *parent)
{
    auto *sheet = new RefundConfirmDialog(amountText, parent);
    // Lives in the coroutine's frame, which stays in place while the dialog is open, so the
    // callback can hold a reference to it. The callback copies the answer out of the sheet, so the
    // sheet is not touched after the wait. It stays nullopt if the callback does not run.
    std::optional<Answer> answer;
    // Opened from inside a sheet (the sale's), it goes over that sheet.
    std::function<void(bool)> takeAnswer = [sheet, &answer](bool) { answer = sheet->answer(); };
    co_await sheet->openAndWait(parent, std::move(takeAnswer));
    co_return answer;
}

// ---- refund control ------------------------------------------------------------------------

SaleRefundControl::SaleRefundControl(std::function<void()> onRefund, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("refundControl"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_button = new KivoButton(QString(), {}, this);
    m_button->setObjectName(QStringLiteral("refundButton"));
    m_button->setOutlined(true);
    // The conditions are tested at each press and not when the handler is set, because the state
    // and the busy flag change later. A press while a refund is running, or after it succeeded,
    // does nothing.
    m_button->setOnPressed([this, onRefund = std::move(onRefund)] {
        if (m_state == State::available && !m_busy && onRefund)
            onRefund();
    });
    col->addWidget(m_button);
    restyle();
}

// Either value moves the control out of State::unknown, the state in which restyle() hides the
// button. Until this is called with the sale's status, an unknown state offers no refund.
void SaleRefundControl::setRefunded(bool refunded)
{
    m_state = refunded ? State::refunded : State::available;
    restyle();
}

// Independent of the refunded state: ending the busy phase does not mark the sale as refunded.
// After a successful refund the caller needs both setBusy(false) and setRefunded(true).
void SaleRefundControl::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setLoading(busy);
}

// Derives the button's whole look from m_state, so it can be called again after any change. Both
// branches set the same properties; one set in a single branch would linger after a switch to the
// other state.
void SaleRefundControl::restyle()
{
    const TransactionsStrings s(l10nOf(this));
    m_button->setVisible(m_state != State::unknown);
    if (m_state == State::refunded) {
        m_button->setLabel(s.alreadyRefunded());
        m_button->setColor(KivoQColors::muted);
        m_button->setIcon(KivoIcons::material(QStringLiteral("assignment_return"), KivoQColors::muted, 20));
        m_button->setEnabled(false);
    } else {
        m_button->setLabel(s.refundThisSale());
        m_button->setColor(KivoQColors::failure);
        m_button->setIcon(KivoIcons::material(QStringLiteral("assignment_return"), KivoQColors::failure, 20));
        m_button->setEnabled(true);
    }
}

// ---- the sale sheet ------------------------------------------------------------------------

SaleDetailsSheet::SaleDetailsSheet(QWidget *openedFrom, const LocalSale &sale, const QString &reference,
                                   const KivoCurrency &currency, Actions actions)
    : KivoSheetContent(openedFrom), m_sale(sale), m_currency(currency), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("saleSheet"));
    const TransactionsStrings s(l10nOf(openedFrom));
    body()->setContentsMargins(16, 26, 16, 16);
    body()->setSpacing(8);

    m_heading = new QLabel(s.receiptNumber(reference), this);
    m_heading->setObjectName(QStringLiteral("saleHeading"));
    m_heading->setFont(AppTextStyles::heading4().font());
    m_heading->setWordWrap(true);
    // Lets the user select the receipt reference with the mouse and copy it.
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body()->addWidget(m_heading);
    auto *time = smallLabel(this, transactionTimeText(sale.recordedAt, s.localizations().locale()), mutedColor());
    time->setObjectName(QStringLiteral("saleSheetTime"));
    body()->addWidget(time);

    // The lines: a loader, a message, or a scrolling list at most 35 % of the window tall.
    m_linesBox = new QWidget(this);
    m_linesBox->setObjectName(QStringLiteral("saleLines"));
    m_linesLayout = new QVBoxLayout(m_linesBox);
    // Roomy margins for the loader, kept for the message when there are no lines; showLines()
    // tightens them for a list.
    m_linesLayout->setContentsMargins(0, 18, 0, 18);
    auto *loader = new KivoLoading(24, m_linesBox);
    loader->setObjectName(QStringLiteral("linesLoader"));
    m_linesLayout->addWidget(loader);
    body()->addWidget(m_linesBox);

    m_summary = new QWidget(this);
    auto *card = new KivoCard(m_summary, this);
    card->setObjectName(QStringLiteral("saleSummary"));
    card->setPadding(QMargins(16, 12, 16, 12));
    body()->addWidget(card);
    // The lines are not there yet, so the item count reads 0 for now, while the amounts are
    // already right because they come from the sale itself. Needs m_summary to exist.
    refreshSummary();

    m_shareReceipt = new KivoButton(
        s.shareReceipt(), [this] { pressShareReceipt(); }, this);
    m_shareReceipt->setObjectName(QStringLiteral("sheetShareReceipt"));
    m_shareReceipt->setIcon(KivoIcons::material(QStringLiteral("share"), Qt::white, 20));
    // Reflects the moment the sheet was opened: m_actions is a snapshot, and nothing here updates
    // it while the sheet stays open.
    m_shareReceipt->setLoading(m_actions.sharingReceipt);
    body()->addWidget(m_shareReceipt);
    // Without canInvoice no button is made, so code that uses m_shareInvoice must allow for its
    // absence. The refund control below is optional in the same way.
    if (m_actions.canInvoice) {
        body()->addSpacing(2);
        m_shareInvoice = new KivoButton(
            s.shareInvoice(), [this] { pressShareInvoice(); }, this);
        m_shareInvoice->setObjectName(QStringLiteral("sheetShareInvoice"));
        m_shareInvoice->setIcon(KivoIcons::material(QStringLiteral("receipt_long"), Qt::white, 20));
        m_shareInvoice->setLoading(m_actions.sharingInvoice);
        body()->addWidget(m_shareInvoice);
    }
    if (m_actions.refund) {
        body()->addSpacing(2);
        m_refund = new SaleRefundControl(
            [this] {
                // m_refund is read through this when the button is pressed, by which time the
                // assignment around this lambda is done; capturing the pointer by value here would
                // copy it before it is set.
                if (m_actions.refund)
                    m_actions.refund(m_refund);
            },
            this);
        // Needed even when the sale is not refunded, as it gives the control a known state and so
        // makes its button visible.
        m_refund->setRefunded(m_actions.refunded);
        body()->addWidget(m_refund);
    }

    // The sheet is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures would die with this temporary lambda at its first
    // suspension. A QCoro task starts at once, so with no loader, or one that finishes without
    // suspending, showLines() and refreshSummary() run before the constructor returns. This must
    // therefore stay the last step, after the widgets they use are made.
    [](QPointer<SaleDetailsSheet> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto task = self->loadLines();
        co_await std::move(task);
    }(this);
}

QString SaleDetailsSheet::headingText() const
{
    return m_heading->text();
}

// Empty unless showLines() had to put a message in place of the list.
QString SaleDetailsSheet::linesMessage() const
{
    return m_linesMessage ? m_linesMessage->text() : QString();
}

// The label and value pairs in the order shown, as formatted text: the same data the summary's
// widgets are built from.
QList<QPair<QString, QString>> SaleDetailsSheet::summary() const
{
    return m_summaryRows;
}

// The user may close the sheet while the read is pending, so after the co_await no member may be
// touched until self has been checked. The guard and the lines are locals, which live in the
// coroutine's frame and not in the sheet.
QCoro::Task<> SaleDetailsSheet::loadLines()
{
    QPointer<SaleDetailsSheet> self = this;
    QList<LocalSaleItem> lines;
    if (m_actions.loadLines) {
        try {
            auto task = m_actions.loadLines();
            lines = co_await std::move(task);
        } catch (const std::exception &e) {
            // A failed read leaves the list empty, so the user sees the same message as for a sale
            // without stored lines; only the log tells the two apart.
            qWarning().noquote() << "[Transactions] sale lines not read:" << e.what();
        }
    }
    if (!self)
        co_return;
    self->m_lines = lines;
    // Means that the attempt is over, not that it succeeded: it is set after a failure too.
    self->m_linesLoaded = true;
    self->showLines();
    // Replaces the 0 of the first summary with the sum of the quantities just read.
    self->refreshSummary();
}

// Replaces the loader with either the message or the list, and reads m_lines, so that must be set
// first.
void SaleDetailsSheet::showLines()
{
    clearLayout(m_linesLayout);
    const TransactionsStrings s(l10nOf(this));
    if (m_lines.isEmpty()) {
        m_linesMessage = smallLabel(m_linesBox, s.itemsNotAvailable(), mutedColor());
        m_linesMessage->setObjectName(QStringLiteral("linesMessage"));
        m_linesMessage->setWordWrap(true);
        m_linesLayout->addWidget(m_linesMessage);
        return;
    }
    // Each row brings 8 of its own padding, so the first text still starts 6 + 8 = 14 below the
    // top of the box.
    m_linesLayout->setContentsMargins(0, 6, 0, 6);
    auto *scroll = new QScrollArea(m_linesBox);
    scroll->setObjectName(QStringLiteral("linesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("linesList"));
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (int i = 0; i < m_lines.size(); ++i) {
        const LocalSaleItem &line = m_lines[i];
        // Dividers go between rows only: three lines get two.
        if (i > 0) {
            auto *rule = new QFrame(list);
            rule->setFixedHeight(1);
            AppStyle::mark(rule, AppStyle::Look::divider);
            col->addWidget(rule);
        }
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("saleLine"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 8, 0, 8);
        h->setSpacing(10);
        auto *name = new KivoElidedLabel(line.productName, row);
        name->setFont(AppTextStyles::bodyMedium().font());
        // The name takes the spare width, while the quantity and the total keep the width they ask
        // for.
        h->addWidget(name, 1);
        h->addWidget(smallLabel(row, QStringLiteral("x") + QString::number(line.quantity), mutedColor()));
        auto *total = new QLabel(m_currency.format(line.totalPrice), row);
        total->setFont(AppTextStyles::label().font());
        h->addWidget(total);
        col->addWidget(row);
    }
    col->addStretch(1);
    scroll->setWidget(list);
    // Must follow setWidget(), which turns the widget's background filling on; set earlier, this
    // would be undone and the list would paint over the sheet.
    list->setAutoFillBackground(false);
    // Measured once, when the lines arrive, and not followed when the window is resized. In a
    // window 800 tall the limit is 280: a list needing 120 gets a minimum of 120, while one
    // needing 500 is held at exactly 280 and scrolls.
    const QWidget *win = window();
    const int maxHeight = int((win ? win->height() : 800) * 0.35);
    scroll->setMaximumHeight(maxHeight);
    scroll->setMinimumHeight(std::min(maxHeight, list->sizeHint().height()));
    m_linesLayout->addWidget(scroll);
}

// Rebuilds both the rows and their widgets from scratch, so it can run before and after the lines
// load. The count adds up quantities, not lines: lines of 2 and 3 pieces give 5.
void SaleDetailsSheet::refreshSummary()
{
    const TransactionsStrings s(l10nOf(this));
    qint64 count = 0;
    for (const LocalSaleItem &line : m_lines)
        count += line.quantity;
    m_summaryRows.clear();
    m_summaryRows.append({s.items(), QString::number(count)});
    m_summaryRows.append({s.subtotal(), m_currency.format(m_sale.subtotal)});
    // A discount below 1 gets no row. The colouring further down repeats this condition, so the
    // two must change together.
    if (m_sale.discountAmount >= 1)
        m_summaryRows.append({s.discount(), QStringLiteral("- ") + m_currency.format(m_sale.discountAmount)});
    m_summaryRows.append({s.grandTotal(), m_currency.format(m_sale.grandTotal)});

    // A widget can hold one layout, so the old one must go before a new one is made; on the first
    // call there is none and deleting null does nothing. Deleting a layout leaves its widgets
    // alive, hence the loop. It takes direct children only, because each row deletes its own
    // labels and a list including those would hold dangling pointers.
    delete m_summary->layout();
    for (QWidget *w : m_summary->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete w;
    auto *col = new QVBoxLayout(m_summary);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QColor text = textColor();
    for (int i = 0; i < m_summaryRows.size(); ++i) {
        const bool last = i == m_summaryRows.size() - 1;
        // Row 2 is the discount only if there is one: the rows are then items, subtotal, discount,
        // grand total. Without it, row 2 is the grand total and must keep the normal colour. A row
        // inserted earlier in the list would shift this index.
        const bool discount = m_sale.discountAmount >= 1 && i == 2;
        if (last) {
            auto *rule = new QFrame(m_summary);
            rule->setFixedHeight(1);
            AppStyle::mark(rule, AppStyle::Look::divider);
            col->addSpacing(4);
            col->addWidget(rule);
            col->addSpacing(4);
        }
        auto *row = new QWidget(m_summary);
        row->setObjectName(QStringLiteral("summaryLine"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 3, 0, 3);
        auto *label = smallLabel(row, m_summaryRows[i].first, mutedColor());
        label->setFont(AppTextStyles::bodySmall().font());
        h->addWidget(label, 1);
        auto *value = new QLabel(m_summaryRows[i].second, row);
        value->setFont(last ? AppTextStyles::label().font() : AppTextStyles::bodyMedium().font());
        QPalette pal = value->palette();
        pal.setColor(QPalette::WindowText, discount ? KivoQColors::accent : text);
        value->setPalette(pal);
        h->addWidget(value);
        col->addWidget(row);
    }
}

// The action is copied out before reject(), since closing may destroy the sheet and m_actions with
// it; after that only the local copy is used. While a receipt is already being produced the press
// is ignored and the sheet stays open.
void SaleDetailsSheet::pressShareReceipt()
{
    if (m_actions.sharingReceipt)
        return;
    auto action = m_actions.shareReceipt;
    reject();
    if (action)
        action();
}

// Keeps the same order as pressShareReceipt(): copy, close, then run. The two busy flags are
// separate, so a receipt in progress does not block the invoice.
void SaleDetailsSheet::pressShareInvoice()
{
    if (m_actions.sharingInvoice)
        return;
    auto action = m_actions.shareInvoice;
    reject();
    if (action)
        action();
}
