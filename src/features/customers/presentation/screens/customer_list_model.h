#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QColor>
#include <QString>
#include <optional>

// What one customer row shows: at the left the avatar (the first letter of the name) or, in
// the credit book, a dot in the colour of the customer's trust; the name over the phone; the
// amount owed; a chevron.
struct CustomerRowLook {
    QString id;
    QString name;
    QString phone; // not shown when empty
    bool monoPhone = false;
    std::optional<QColor> dot; // none: the avatar
    std::optional<QString> amount;
    QColor amountColour;
    bool chevron = false;

    // The avatar's letter: the first of the trimmed name in capitals, "?" for a blank name.
    QString avatarLetter() const;
    bool operator==(const CustomerRowLook &) const = default;
};

// The rows of the customers list or of the credit book.
class CustomerListModel : public KivoRowsModelOf<CustomerRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const CustomerRowLook &look) const override;
    QStringList shownTexts(const CustomerRowLook &look) const override;
};

// Paints a customer row inside its card: the avatar or dot, the name over the phone, the
// amount and the chevron, 12 apart.
class CustomerRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    CustomerRowDelegate(const CustomerListModel *model, int spacing, QObject *parent = nullptr);

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    const CustomerListModel *m_model;
};
