#pragma once

#include "features/categories/domain/category_template.h"

#include <QWidget>

class QLabel;

// The label row of one intake field: its icon, its label, a round mark for a required field
// and the help text under it. In red while the field shows an error.
class CategoryFieldLabel : public QWidget {
    Q_OBJECT
public:
    CategoryFieldLabel(const CategoryField &field, bool french, bool error, QWidget *parent = nullptr);
    void setError(bool error);
    bool showsError() const { return m_error; }
    QString text() const;

private:
    CategoryField m_field;
    bool m_error = false;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_mark = nullptr;
};

// The colour of a condition severity: 0 green, 1 amber, 2 between amber and red, else red.
QColor categorySeverityColor(int severity);
// A template's icon on a rounded square tinted with its colour (40 × 40).
QLabel *categoryIconBadge(const std::optional<QString> &iconKey, const QColor &colour, QWidget *parent);
// The icon of a template or field icon key, as a standard icon name of the kit.
QString categoryMaterialIcon(const std::optional<QString> &iconKey);
