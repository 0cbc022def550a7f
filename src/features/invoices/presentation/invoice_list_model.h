#pragma once

#include "core/widgets/kivo_card_list.h"
#include "features/invoices/presentation/invoice_widgets.h"

#include <QString>

// What one invoice row shows: its number over the customer ("Customer" when none), and at
// the right its total over the status chip.
struct InvoiceRowLook {
    QString id;
    QString number;
    QString customer;
    QString total;
    InvoiceStatusLook status;

    bool operator==(const InvoiceRowLook &) const = default;
};

// The rows of the invoices list.
class InvoiceListModel : public KivoRowsModelOf<InvoiceRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const InvoiceRowLook &look) const override;
    QStringList shownTexts(const InvoiceRowLook &look) const override;

    // The row of the invoice with this number; -1 when it is not shown.
    int rowOfNumber(const QString &number) const;
};

// Paints an invoice row inside its card: the number over the customer at the left, the total
// over the status chip at the right.
class InvoiceRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    explicit InvoiceRowDelegate(const InvoiceListModel *model, QObject *parent = nullptr);

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    const InvoiceListModel *m_model;
};
