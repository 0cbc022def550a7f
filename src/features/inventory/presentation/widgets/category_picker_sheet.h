#pragma once

#include "core/widgets/kivo_sheet_content.h"
#include "features/inventory/domain/category_template.h"

#include <QList>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

// What the category picker gives: a template, "No category", or a request to open the
// category manager.
struct CategoryPickResult {
    enum class Kind { chosen, noCategory, manage };
    Kind kind = Kind::noCategory;
    std::optional<CategoryTemplate> chosen;
};

// The bottom sheet that picks a product's category: a search (with more than five
// templates), "No category", the templates (the applied one marked) and "Manage
// categories".
class CategoryPickerSheet : public KivoSheetContent {
    Q_OBJECT
public:
    CategoryPickerSheet(QWidget *parent, std::optional<QString> appliedId, QList<CategoryTemplate> templates);

    std::optional<CategoryPickResult> result() const { return m_result; }
    bool hasSearch() const { return m_search != nullptr; }
    void setSearch(const QString &text);
    // The ids listed now, in order ("" stands for "No category").
    QStringList listedIds() const;
    void choose(const CategoryPickResult &result);

private:
    void rebuild();

    std::optional<QString> m_applied;
    QList<CategoryTemplate> m_templates;
    QString m_query;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_list = nullptr;
    QStringList m_listed;
    std::optional<CategoryPickResult> m_result;
};

// Opens the picker over `context`'s window; `done` hears the result, or none when the
// sheet was dismissed.
CategoryPickerSheet *showCategoryPicker(QWidget *context, const std::optional<CategoryTemplate> &applied,
                                        const QList<CategoryTemplate> &templates,
                                        std::function<void(std::optional<CategoryPickResult>)> done);
