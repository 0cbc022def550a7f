#pragma once

#include "features/inventory/presentation/widgets/category_field_input.h"

#include <QList>
#include <QWidget>
#include <functional>

class CategoryIntakeController;
class QLabel;

// The fields of a template's intake, grouped in cards by section, under a header with the
// template's name, the progress of its required fields and the change-category action.
// It follows every change of the controller.
class CategoryIntakeSection : public QWidget {
    Q_OBJECT
public:
    CategoryIntakeSection(CategoryIntakeController *controller, std::function<void()> changeCategory,
                          CategoryFieldInput::PhotoChooser choosePhoto = {}, QWidget *parent = nullptr);

    CategoryFieldInput *inputFor(const QString &key) const;
    QString progressText() const;

private:
    void refresh();

    CategoryIntakeController *m_controller;
    QLabel *m_progress = nullptr;
    QList<CategoryFieldInput *> m_inputs;
};
