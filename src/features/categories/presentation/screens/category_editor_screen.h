#pragma once

#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"

#include <QPointer>
#include <memory>
#include <optional>

#include "features/categories/presentation/widgets/category_field_editor_sheet.h"
class Navigator;
class CategoryLookPicker;
class CategoryPreviewCard;
class CategorySwitchCard;
class CategoryTemplateRepository;
class CategoryWarrantyStepper;
class KivoButton;
class KivoSwitch;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The screen of "/categories/edit": a store's own category template created or changed:
// name, short description, icon and colour, default warranty, per-unit tracking, swaps, and
// the ordered intake fields (added and changed in the field editor, reordered by their drag
// handles). Nothing is stored before "Save"; the route then returns true.
class CategoryEditorScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<Navigator> navigator; // where the screen leads, and the way back
    };
    static const QStringList &iconChoices();
    static const QList<quint32> &colorChoices();
    static const QList<int> &warrantyChoices();

    CategoryEditorScreen(Dependencies deps, QString storeId, std::optional<CategoryTemplate> categoryTemplate,
                         QWidget *parent = nullptr);

    // ---- the form, for tests ---------------------------------------------------------------
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *descriptionField() const { return m_description; }
    QString nameError() const;
    QList<CategoryField> fields() const { return m_fields; }
    QWidget *fieldRow(int index) const;
    QWidget *dragHandle(int index) const;
    QPushButton *addFieldButton() const { return m_addField; }
    KivoButton *saveButton() const { return m_save; }
    QPushButton *iconTile(const QString &key) const;
    QPushButton *colorSwatch(quint32 colour) const;
    QPushButton *warrantyChip(int months) const;
    KivoSwitch *trackSwitch() const;
    KivoSwitch *swapSwitch() const;
    QString previewName() const;
    QStringList previewChips() const;
    QString warrantyText() const;
    CategoryFieldEditorSheet *fieldSheet() const { return m_sheet; }
    bool isSaving() const { return m_saving; }

    // Opens the field editor on the field at `index`, or on a new field.
    void editField(std::optional<int> index);
    // A drop of the list: the field at `from` goes before the row that was at `to`.
    void moveField(int from, int to);
    void save();

signals:
    // The template was stored (the route also returns true).
    void saved(const CategoryTemplate &categoryTemplate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildForm();
    void buildFieldsSection(QVBoxLayout *layout, QWidget *content);
    void refresh();
    void rebuildFields();

    Dependencies m_deps;
    QString m_storeId;
    bool m_isNew = true;
    QString m_id;
    QString m_iconKey;
    quint32 m_colorValue = 0xFFE94560u;
    int m_warrantyMonths = 0;
    bool m_tracksUnits = false;
    bool m_swapEligible = false;
    QList<CategoryField> m_fields;
    std::optional<QString> m_sourceId;
    bool m_saving = false;
    bool m_showErrors = false;

    QLineEdit *m_name = nullptr;
    QLabel *m_nameError = nullptr;
    QLineEdit *m_description = nullptr;
    CategoryPreviewCard *m_preview = nullptr;
    CategoryLookPicker *m_look = nullptr;
    CategoryWarrantyStepper *m_warranty = nullptr;
    CategorySwitchCard *m_trackCard = nullptr;
    CategorySwitchCard *m_swapCard = nullptr;
    QLabel *m_fieldCount = nullptr;
    QWidget *m_fieldList = nullptr;
    QVBoxLayout *m_fieldLayout = nullptr;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_handles;
    QLabel *m_noFields = nullptr;
    QPushButton *m_addField = nullptr;
    KivoButton *m_save = nullptr;
    QPointer<CategoryFieldEditorSheet> m_sheet;
    int m_dragFrom = -1;
};
