#pragma once

#include "features/inventory/domain/category_template.h"

#include <QWidget>
#include <functional>
#include <optional>

class CategoryIntakeController;
class QLabel;

// The input of one template field, bound to the intake controller: a line of text for
// text-like fields (through the field's text controller), chips for choices, a switch for
// toggles, a day for dates and slots for photos. It shows the field's error once the field
// is marked and still missing or invalid, and the IMEI's check-digit warning.
class CategoryFieldInput : public QWidget {
    Q_OBJECT
public:
    // Picks a picture for a photo slot and gives the value to store (a path inside the
    // application's own folder), or none when cancelled.
    using PhotoChooser = std::function<std::optional<QString>(const QString &fieldKey, const QString &slot)>;

    CategoryFieldInput(CategoryIntakeController *controller, CategoryField field, PhotoChooser choosePhoto,
                       QWidget *parent = nullptr);

    const CategoryField &field() const { return m_field; }
    // Follows the controller's values and marks.
    void refresh();
    QString errorText() const;

private:
    CategoryIntakeController *m_controller;
    CategoryField m_field;
    PhotoChooser m_choosePhoto;
    QLabel *m_label = nullptr;
    QLabel *m_error = nullptr;
    std::function<void()> m_refreshInput;
};
