#pragma once

#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"
#include "core/widgets/kivo_page.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppLocalizations;

class ExpenseBook;
class ExpenseListModel;
class KivoButton;
class KivoCard;
class KivoCardList;
class KivoEmptyState;
class KivoSheetContent;
class QLabel;
class QLineEdit;
class Session;

// The store's expenses book: this month's total, the expenses newest first (a tap edits one),
// an add button, and the add/edit sheet with the category chips, a description and an amount;
// an expense being edited can be deleted after a confirmation. The book is the session's
// current store's, and follows it when it changes; without a store nothing can be added.
class ExpensesScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ExpenseBook> book;      // the store's expenses, their changes and the clock
        std::shared_ptr<const Session> session; // the current store
    };
    explicit ExpensesScreen(Dependencies deps, QWidget *parent = nullptr);
    ~ExpensesScreen() override;

    QString storeId() const { return m_storeId; }
    KivoButton *addButton() const { return m_add; }
    QLabel *monthTotal() const { return m_total; }
    KivoEmptyState *emptyState() const { return m_empty; }
    // The expenses' rows, and the list that shows them.
    ExpenseListModel *listModel() const { return m_model; }
    KivoCardList *list() const { return m_list; }
    QList<LocalExpense> shownExpenses() const { return m_expenses; }

    // The add sheet, or the edit sheet of `existing`; the sheet while it is open.
    void showExpenseSheet(const std::optional<LocalExpense> &existing = std::nullopt);
    KivoSheetContent *sheet() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void retranslate() override;

private:
    // The add button floats at the content's foot, on the right, as the other pages' do.
    void placeAddButton();
    // Shows the book of the session's current store.
    void followStore();
    void watch();
    void render();
    QString text(const char *en, const char *fr) const;
    bool french() const;
    // The label of a category key in the language of `l10n`: one of the six keys of the book
    // (in any case), else the key with "_" read as spaces, trimmed, its first letter
    // upper-cased; "Other" when nothing is left.
    static QString categoryLabel(const QString &key, const AppLocalizations &l10n);

    Dependencies m_deps;
    QString m_storeId;
    QList<LocalExpense> m_expenses;
    ExpenseListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
    KivoCard *m_summary = nullptr;
    QLabel *m_totalCaption = nullptr;
    QLabel *m_total = nullptr;
    KivoEmptyState *m_empty = nullptr;
    KivoButton *m_add = nullptr;
    QPointer<KivoSheetContent> m_sheet;
    OpsWatch<QList<LocalExpense>> m_watch;
};
