#pragma once

#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class CategoryTemplateRepository;
#include "core/widgets/kivo_confirm_dialog.h"
class QMenu;
class QPushButton;
class QVBoxLayout;

// The screen of "/categories": the store's own category templates (edit, duplicate, delete)
// and the built-in ones (locked: a tap duplicates them). New templates and copies are made
// in the category editor; the only write made here is a delete.
class CategoryManagerScreen : public KivoPage {
    Q_OBJECT
public:
    // Opens the editor on a template (none: a new one); `done` hears true once it saved.
    using OpenEditor = std::function<void(QWidget *context, const QString &storeId,
                                          const std::optional<CategoryTemplate> &categoryTemplate,
                                          std::function<void(bool saved)> done)>;
    struct Dependencies {
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<const Session> session; // the current store
        OpenEditor openEditor;                  // none: the editor through the navigator
        std::shared_ptr<Navigator> navigator;   // where the screen leads, and the way back
    };

    explicit CategoryManagerScreen(Dependencies deps, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QString storeId() const { return m_storeId; }
    QList<CategoryTemplate> templates() const { return m_templates; }
    // The rows shown: own templates first, then the built-ins, by id.
    QStringList rowIds() const;
    QWidget *rowFor(const QString &id) const { return m_rows.value(id); }
    QString subtitleOf(const QString &id) const;
    QMenu *menuFor(const QString &id) const;
    QPushButton *newButton() const { return m_new; }
    KivoConfirmDialog *deleteDialog() const { return m_dialog; }
    bool showsEmptyCard() const { return m_emptyCard; }

    QCoro::Task<> load();
    void openEditor(const std::optional<CategoryTemplate> &categoryTemplate);
    void duplicate(const CategoryTemplate &categoryTemplate);
    void confirmDelete(const CategoryTemplate &categoryTemplate);

signals:
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildRow(const CategoryTemplate &categoryTemplate, QWidget *parent);

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_loading = true;
    QString m_storeId;
    QList<CategoryTemplate> m_templates;
    QHash<QString, int> m_usage;
    QHash<QString, QWidget *> m_rows;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, QString> m_subtitles;
    QPushButton *m_new = nullptr;
    QPointer<KivoConfirmDialog> m_dialog;
    bool m_emptyCard = false;

public:
    ~CategoryManagerScreen() override { *m_alive = false; }
};
