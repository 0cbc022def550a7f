#pragma once

#include "core/widgets/kivo_sheet_content.h"
#include "features/categories/domain/category_template.h"

#include <QList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// What the category picker gives: the chosen template (none for "No category"), or the wish
// to manage the categories.
struct CategoryPickResult {
    std::optional<CategoryTemplate> chosen;
    bool openManager = false;
};

// The bottom sheet in which a product's category is chosen: "No category", the built-in
// templates and the store's own, filtered by a search when more than five are offered, and
// "Manage categories". It loads and saves nothing.
class CategoryPickerSheet : public KivoSheetContent {
    Q_OBJECT
public:
    CategoryPickerSheet(QWidget *parent, std::optional<CategoryTemplate> selected, QList<CategoryTemplate> templates);

    std::optional<CategoryPickResult> result() const { return m_result; }
    QLineEdit *searchField() const { return m_search; }
    bool hasSearch() const { return m_search != nullptr; }
    void setSearch(const QString &text);
    // The ids listed now, in order ("" stands for "No category").
    QStringList listedIds() const { return m_listed; }
    // The section labels shown now, and whether the no-match line shows.
    QStringList sectionLabels() const { return m_sections; }
    bool showsNoMatch() const { return m_noMatch; }
    // The chips of a listed template's tile, in order.
    QStringList chipsOf(const QString &id) const { return m_chips.value(id); }
    // Whether the template matches a query (trimmed, lower-cased).
    static bool matches(const CategoryTemplate &categoryTemplate, const QString &query);
    void choose(const CategoryPickResult &result);

private:
    void rebuild();

    std::optional<CategoryTemplate> m_selected;
    QList<CategoryTemplate> m_templates;
    QString m_query;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_list = nullptr;
    QStringList m_listed;
    QStringList m_sections;
    QHash<QString, QStringList> m_chips;
    bool m_noMatch = false;
    std::optional<CategoryPickResult> m_result;
};

// Opens the picker over `context`'s window; `done` hears the result, or none when the sheet
// was dismissed.
CategoryPickerSheet *showCategoryPicker(QWidget *context, const std::optional<CategoryTemplate> &selected,
                                        const QList<CategoryTemplate> &templates,
                                        std::function<void(std::optional<CategoryPickResult>)> done);
