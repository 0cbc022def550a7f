#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QString>

// What one expense row shows: the category's icon at the left; the category over the
// description (when there is one) over the day; at the right the amount over a cloud while
// the expense is not yet on the server.
struct ExpenseRowLook {
    QString id;
    QString categoryKey; // picks the icon
    QString category;
    QString description; // not shown when empty
    QString date;
    QString amount;
    bool notSynced = false;

    bool operator==(const ExpenseRowLook &) const = default;
};

// The rows of the expenses book.
class ExpenseListModel : public KivoRowsModelOf<ExpenseRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const ExpenseRowLook &look) const override;
    QStringList shownTexts(const ExpenseRowLook &look) const override;
};

// Paints an expense row inside its card: the icon, the lines of text, the amount and the
// cloud.
class ExpenseRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    explicit ExpenseRowDelegate(const ExpenseListModel *model, QObject *parent = nullptr);

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    const ExpenseListModel *m_model;
};
