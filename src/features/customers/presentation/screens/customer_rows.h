#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QVBoxLayout;
class QWidget;

// The pieces the customers list, the credit book and the profile build their rows from.

// A 40-wide circle on the accent tint with the first letter of the name in capitals ("?" for
// a blank name).
QWidget *customerAvatar(const QString &name);
// A 10-wide dot in `colour`.
QWidget *customerDot(const QColor &colour);

struct CustomerRowContent {
    QWidget *leading = nullptr; // an avatar or a dot
    QString name;
    QString phone; // hidden when empty
    bool monoPhone = false;
    std::optional<QString> amount; // at the right, when given
    QColor amountColour;
    bool chevron = false;
};
// The inside of one row: leading, the name over the phone, the amount, a chevron.
QWidget *customerRow(const CustomerRowContent &content);

// Empties a list's layout (its widgets are hidden and deleted later).
void clearCustomerRows(QVBoxLayout *layout);
