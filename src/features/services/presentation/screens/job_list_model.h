#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QColor>
#include <QString>

// What one job card shows: the title and the status chip, the customer (not shown when
// empty), and "Total", "Paid" and "Balance" over their amounts (the balance in its colour).
struct JobRowLook {
    QString id;
    QString title;
    QString status;
    QColor statusColour;
    QString customer;
    QString totalCaption, paidCaption, balanceCaption;
    QString total, paid, balance;
    QColor balanceColour;

    bool operator==(const JobRowLook &) const = default;
};

// The rows of the jobs list.
class JobListModel : public KivoRowsModelOf<JobRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const JobRowLook &look) const override;
    QStringList shownTexts(const JobRowLook &look) const override;
};

// Paints a job card: the title (elided) and the chip on the first line, the customer, then the
// three amounts side by side.
class JobRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    explicit JobRowDelegate(const JobListModel *model, QObject *parent = nullptr);

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    const JobListModel *m_model;
};
