/*
 * Shows the current store's expenses with this month's total, and lets the user add, edit or
 * delete one in a sheet. A change of the session leads through followStore() to watch(), which
 * subscribes to the store's rows; each new set of rows is kept in m_expenses and drawn by
 * render(). The sheet writes through the expense book and does not touch the list: the change
 * comes back through the watch. The add button doubles as the sign that a store is known.
 */
#include "features/expenses/presentation/screens/expenses_screen.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/utils/money_input.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/expenses/domain/expense_book.h"
#include "features/expenses/presentation/screens/expense_list_model.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Builds the widgets first and gives them their texts and data last. retranslate() needs the add
// button and the list in place, and followStore() runs once by hand because Session::changed
// reports only later changes.
ExpensesScreen::ExpensesScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("ExpensesScreen"));
    auto *frame = new QWidget;
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 0);
    Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("expensesList"));
    // This month's total in a card; the texts are set by render() in the current language.
    auto *summary = new QWidget;
    auto *summaryLines = new QVBoxLayout(summary);
    summaryLines->setContentsMargins(0, 0, 0, 0);
    summaryLines->setSpacing(4);
    m_totalCaption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                               QStringLiteral("monthCaption"));
    m_total = kivoLabel(AppTextStyles::heading2(), std::nullopt, QStringLiteral("monthTotal"));
    summaryLines->addWidget(m_totalCaption);
    summaryLines->addWidget(m_total);
    m_summary = new KivoCard(summary);
    m_summary->setObjectName(QStringLiteral("monthSummary"));
    // The blanks hold the place of the title, the subtitle and the button label until render()
    // sets them in the current language.
    m_empty = new KivoEmptyState(
        KivoIcons::material(QStringLiteral("receipt_long"), QColor::fromRgba(KivoColors::secondaryText), 40),
        QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), [this] {
            // This button is also visible when there is no store, since the list is empty then.
            // The state of the add button, set in watch(), keeps the sheet from opening in that
            // case. m_add is created further down but read only on a tap.
            if (!m_add->isEnabled())
                return;
            KivoHaptics::mediumImpact();
            showExpenseSheet();
        });
    m_empty->setObjectName(QStringLiteral("expensesEmpty"));
    column.layout->addWidget(m_empty);
    column.layout->addWidget(m_summary);
    column.layout->addSpacing(8);
    m_model = new ExpenseListModel(this);
    m_list = new KivoCardList;
    m_list->setObjectName(QStringLiteral("expenseRows"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ExpenseRowDelegate(m_model, m_list));
    // The model knows only what a row shows, so the full expense is looked up by id in m_expenses.
    // If the id is no longer there, no sheet opens.
    connect(m_list, &KivoCardList::rowActivated, this, [this](int row) {
        const QString id = m_model->rowAt(row).id;
        for (const LocalExpense &e : m_expenses)
            if (e.id == id)
                return showExpenseSheet(e);
    });
    column.layout->addWidget(m_list);
    column.layout->addSpacing(96); // room for the last row to clear the add button
    column.layout->addStretch();
    v->addWidget(column.root, 1);
    m_add = new KivoButton(QString(), [this] {
        KivoHaptics::mediumImpact();
        showExpenseSheet();
    });
    m_add->setObjectName(QStringLiteral("addExpense"));
    m_add->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    // Stays off until watch() has found a store to save into.
    m_add->setEnabled(false);
    // A child of the page and not of the scrolling column, so it floats in place while the rows
    // move.
    m_add->setParent(this);
    setBody(frame);
    retranslate();
    connect(m_deps.session.get(), &Session::changed, this, &ExpensesScreen::followStore);
    followStore();
}

void ExpensesScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeAddButton();
}

void ExpensesScreen::placeAddButton()
{
    // The label may widen the button but not shrink it below 200: a hint of 170 gives 200, a hint
    // of 240 stays 240. The hint depends on the language, so retranslate() calls this as well as a
    // resize.
    KivoPage::placeFloating(this, m_add, {std::max(m_add->sizeHint().width(), 200), KivoButton::kHeight});
}

ExpensesScreen::~ExpensesScreen()
{
    // Stops the watch before the members its callback writes to are destroyed.
    m_watch.cancel();
}

KivoSheetContent *ExpensesScreen::sheet() const
{
    return m_sheet.data();
}

bool ExpensesScreen::french() const
{
    const AppLocalizations *l = AppLocalizations::of(this);
    // Without localizations in reach the page falls back to English.
    return l && l->isFrench();
}

QString ExpensesScreen::categoryLabel(const QString &key, const AppLocalizations &l10n)
{
    return CommonStrings(l10n).expenseCategoryLabel(key);
}

QString ExpensesScreen::text(const char *en, const char *fr) const
{
    return QString::fromUtf8(french() ? fr : en);
}

// Moves the page to the session's store. The old watch is cancelled before the new one starts, so
// rows of the previous store cannot arrive under the new id.
void ExpensesScreen::followStore()
{
    const QString id = m_deps.session->storeId().value_or(QString());
    // The session can change without the store changing; a running watch is then kept as it is.
    // With no watch yet, as on the first call, the method goes on even if both ids are empty.
    if (id == m_storeId && m_watch.object())
        return;
    m_watch.cancel();
    m_storeId = id;
    // Otherwise the previous store's expenses would stay on screen until the new ones are read.
    m_expenses.clear();
    watch();
}

void ExpensesScreen::watch()
{
    m_add->setEnabled(!m_storeId.isEmpty());
    if (m_storeId.isEmpty()) {
        render();
        return;
    }
    m_watch = m_deps.book->watchStore(m_storeId, this);
    // Replaces the whole list each time, so additions, edits and deletions all take the same path
    // to the screen.
    m_watch.onChange(this, [this](const QList<LocalExpense> &rows) {
        m_expenses = rows;
        render();
    });
    // A value the watch already holds is taken at once. If there is none yet, the page shows the
    // empty state until the callback runs.
    if (m_watch.hasValue())
        m_expenses = m_watch.value();
    render();
}

void ExpensesScreen::retranslate()
{
    setTitle(text("Expenses", "Dépenses"));
    m_add->setLabel(text("Add Expense", "Ajouter une dépense"));
    placeAddButton();
    render();
}

// Redraws all that depends on the rows or the language, from m_expenses alone; it can be called at
// any time and as often as needed.
void ExpensesScreen::render()
{
    if (!m_list)
        return;
    const bool empty = m_expenses.isEmpty();
    m_empty->setVisible(empty);
    m_summary->setVisible(!empty);
    m_empty->titleLabel()->setText(text("No expenses recorded", "Aucune dépense enregistrée"));
    m_empty->subtitleLabel()->setText(
        text("Track your business expenses here.", "Suivez les dépenses de votre boutique ici."));
    m_empty->actionButton()->setLabel(text("Add Expense", "Ajouter une dépense"));
    // The book's clock also dates new expenses, so an expense just added falls in the month that
    // is summed here.
    const QDateTime now = m_deps.book->now();
    m_totalCaption->setText(text("This Month", "Ce mois"));
    m_total->setText(kivoMoney(ExpenseBook::monthTotal(m_expenses, now)));
    const AppLocalizations &l10n = l10nOf(this);
    QList<ExpenseRowLook> rows;
    rows.reserve(m_expenses.size());
    // The values are matched to the fields of ExpenseRowLook by position, so their order must
    // follow the struct. Any sync status other than "synced" shows the cloud.
    for (const LocalExpense &e : m_expenses)
        rows.append({e.id, e.category, categoryLabel(e.category, l10n), e.description.value_or(QString()),
                     mediumDate(e.expenseDate.toLocalTime().date(), french()), kivoMoney(e.amount),
                     e.syncStatus != QStringLiteral("synced")});
    m_model->setRows(rows);
}

// Builds one sheet for both uses: without an expense it adds a new one, with one it starts from
// its values and offers to delete it. The handlers keep their own copy of the expense, since
// m_expenses can be replaced while the sheet is open.
void ExpensesScreen::showExpenseSheet(const std::optional<LocalExpense> &existing)
{
    auto *content = new KivoSheetContent(this);
    content->setObjectName(QStringLiteral("expenseSheet"));
    m_sheet = content;
    QVBoxLayout *body = content->body();
    QLabel *title = kivoLabel(AppTextStyles::heading3(content->textColor()), std::nullopt, QStringLiteral("title"));
    title->setText(existing ? text("Edit expense", "Modifier la dépense") : text("Add Expense", "Ajouter une dépense"));
    body->addWidget(title);

    // Shared by the chip handlers and the save handler, so that saving reads the latest choice
    // without relying on this function's locals.
    auto category = std::make_shared<QString>(existing ? existing->category : QStringLiteral("rent"));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    auto chipList = std::make_shared<QList<QPair<QString, KivoFilterChip *>>>();
    for (const QString &key : ExpenseBook::categoryKeys()) {
        auto *chip = new KivoFilterChip(categoryLabel(key, l10nOf(this)), key == *category, {});
        chip->setObjectName(QStringLiteral("chip_") + key);
        chipList->append({key, chip});
        chips->addWidget(chip);
    }
    for (const auto &[key, chip] : *chipList) {
        // Exactly one chip stays selected: with "rent" chosen, a tap on "transport" stores that
        // key, then selects its chip and clears the other five.
        chip->setOnTap([category, chipList, key] {
            *category = key;
            for (const auto &[k, c] : *chipList)
                c->setSelected(k == key);
        });
    }
    chips->addStretch();
    body->addLayout(chips);

    auto *description = new QLineEdit;
    description->setObjectName(QStringLiteral("description"));
    description->setPlaceholderText(QStringLiteral("Description"));
    AppStyle::mark(description, AppStyle::Look::sheetField);
    description->setMinimumHeight(48);
    if (existing && existing->description)
        description->setText(*existing->description);
    body->addWidget(description);
    auto *amount = new QLineEdit;
    amount->setObjectName(QStringLiteral("amount"));
    amount->setPlaceholderText(text("Amount (", "Montant (") + kivoCurrencySymbol() + QStringLiteral(")"));
    amount->setValidator(moneyInputFormatter());
    AppStyle::mark(amount, AppStyle::Look::sheetField);
    amount->setMinimumHeight(48);
    amount->setFont(AppTextStyles::currency(16).font());
    // Plain digits, without the currency sign or grouping that kivoMoney() may show, as this text
    // is parsed again on saving.
    if (existing)
        amount->setText(QString::number(existing->amount));
    body->addWidget(amount);

    QPushButton *save = content->makeButton(text("Save", "Enregistrer"), true, QStringLiteral("save"));
    body->addWidget(save);
    // The sheet is the context object, so the connection ends with it.
    connect(save, &QPushButton::clicked, content, [this, content, amount, description, category, existing] {
        KivoHaptics::mediumImpact();
        const auto result =
            m_deps.book->save(m_storeId, amount->text().trimmed(), *category, description->text().trimmed(), existing);
        // The sheet stays open with everything typed, so the amount can be corrected.
        if (result == ExpenseBook::SaveResult::InvalidAmount) {
            kivoShowSnackBar(this, text("Please enter a valid amount", "Veuillez entrer un montant valide"),
                             QColor::fromRgba(KivoColors::failure));
            return;
        }
        content->accept();
        // Only an edit is confirmed by a message; a new expense just closes the sheet.
        if (result == ExpenseBook::SaveResult::Updated)
            kivoShowSnackBar(this, text("Expense updated", "Dépense modifiée"), KivoSnack::success);
    });
    if (existing) {
        QPushButton *remove =
            content->makeButton(text("Delete Expense", "Supprimer la dépense"), KivoSheetContent::ButtonKind::clearing,
                                QStringLiteral("deleteExpense"));
        body->addWidget(remove);
        const LocalExpense expense = *existing;
        connect(remove, &QPushButton::clicked, content, [this, content, expense] {
            KivoConfirmDialog::Texts texts;
            texts.title = text("Delete Expense", "Supprimer la dépense");
            texts.message = text("Delete this expense? Your profit figures will be recalculated without it.",
                                 "Supprimer cette dépense ? Vos chiffres de bénéfice seront recalculés sans elle.");
            texts.cancel = text("Cancel", "Annuler");
            texts.confirm = text("Delete", "Supprimer");
            texts.destructive = true;
            // The answer arrives in a callback, and by then the sheet or the page may be gone; the
            // guarded pointers turn null in that case.
            QPointer<KivoSheetContent> sheet(content);
            QPointer<ExpensesScreen> self(this);
            KivoConfirmDialog::ask(this, texts, [self, sheet, expense](bool yes) {
                // Without the page there is no book to reach, so nothing is deleted even after a
                // yes.
                if (!yes || !self)
                    return;
                self->m_deps.book->remove(expense);
                // The expense is deleted whether or not the sheet is still open, but closing it
                // and showing the message make sense only while it is.
                if (sheet && !sheet->isFinished()) {
                    sheet->accept();
                    kivoShowSnackBar(self, self->text("Expense deleted", "Dépense supprimée"), KivoSnack::success);
                }
            });
        });
    }
    // The amount is the one field that saving insists on, as the category has a default and the
    // description may be empty.
    content->setInitialFocus(amount);
    content->open(this);
}
