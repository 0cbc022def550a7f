#pragma once

#include "core/widgets/kivo_sheet_content.h"
#include "features/categories/domain/category_template.h"

#include <QList>
#include <functional>
#include <optional>

class KivoButton;
class KivoSwitch;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What the field editor closes with: the edited field, or the wish to remove it.
struct CategoryFieldEditorResult {
    bool removed = false;
    std::optional<CategoryField> field;
};

// The label of a field type, in the interface language.
QString categoryFieldTypeLabel(bool french, CategoryFieldType type);
// A key made of a typed text: lower case, every run of characters other than a-z and 0-9
// turned into one "_", no "_" at either end; "field_" and 8 random hexadecimal digits when
// nothing is left.
QString generateCategoryKey(const QString &text);

// The bottom sheet in which one intake field is created or changed: its name, input type,
// section, choices, placeholder and whether it is required. It stores nothing.
class CategoryFieldEditorSheet : public KivoSheetContent {
    Q_OBJECT
public:
    CategoryFieldEditorSheet(QWidget *parent, std::optional<CategoryField> field);

    std::optional<CategoryFieldEditorResult> result() const { return m_result; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *placeholderField() const { return m_placeholder; }
    QPushButton *typeChip(CategoryFieldType type) const;
    QPushButton *groupChip(CategoryFieldGroup group) const;
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *addChoiceChip() const { return m_addChoice; }
    KivoSwitch *requiredSwitch() const { return m_required; }
    KivoButton *saveButton() const { return m_save; }
    QString nameError() const;
    QString choicesError() const;
    bool choicesShown() const;
    QList<CategoryFieldOption> options() const { return m_options; }
    CategoryFieldType type() const { return m_type; }

    // The "Add choice" sheet, over this one; its answer, when not empty, becomes a choice.
    KivoSheetContent *openChoiceSheet();
    void addChoice(const QString &text);
    void save();

private:
    void refresh();
    void rebuildChoices();

    std::optional<CategoryField> m_given;
    CategoryFieldType m_type = CategoryFieldType::Text;
    CategoryFieldGroup m_group = CategoryFieldGroup::Details;
    bool m_isRequired = false;
    QList<CategoryFieldOption> m_options;
    bool m_nameError = false;
    bool m_choicesError = false;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameErrorLabel = nullptr;
    QLineEdit *m_placeholder = nullptr;
    QList<std::pair<CategoryFieldType, QPushButton *>> m_typeChips;
    QList<std::pair<CategoryFieldGroup, QPushButton *>> m_groupChips;
    QWidget *m_choices = nullptr;
    QWidget *m_choiceChips = nullptr;
    QLabel *m_choicesErrorLabel = nullptr;
    QPushButton *m_addChoice = nullptr;
    QPushButton *m_remove = nullptr;
    KivoSwitch *m_required = nullptr;
    QWidget *m_requiredRow = nullptr;
    KivoButton *m_save = nullptr;
    std::optional<CategoryFieldEditorResult> m_result;
};

CategoryFieldEditorSheet *showCategoryFieldEditor(QWidget *context, const std::optional<CategoryField> &field,
                                                  std::function<void(std::optional<CategoryFieldEditorResult>)> done);
