/*
 * Builds the list of category buttons, filters it as the user types, and hands the user's pick to
 * a callback. showCategoryPicker creates the sheet, listens for its end and opens it. The buttons
 * go through choose, which stores the result and accepts the sheet, and the listener then reads
 * that result. Typing changes the stored query and calls rebuild, which throws away the rows and
 * makes them again, keeping the list of shown ids in step with the buttons.
 */
#include "features/inventory/presentation/widgets/category_picker_sheet.h"

#include "core/theme/app_colors.h"
#include "core/widgets/kivo_icons.h"
#include "features/inventory/presentation/inventory_strings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const AppLocalizations &l10nFor(const QObject *context)
{
    const AppLocalizations *l = AppLocalizations::of(context);
    return l ? *l : AppLocalizations::english();
}

QString nameOf(const CategoryTemplate &t, bool french)
{
    // An empty French name counts as missing, so a button does not end up without text.
    return french && t.nameFr && !t.nameFr->isEmpty() ? *t.nameFr : t.nameEn;
}

} // namespace

CategoryPickerSheet::CategoryPickerSheet(QWidget *parent, std::optional<QString> appliedId,
                                         QList<CategoryTemplate> templates)
    : KivoSheetContent(parent), m_applied(std::move(appliedId)), m_templates(std::move(templates))
{
    setObjectName(QStringLiteral("categoryPicker"));
    const InventoryStrings s(l10nFor(this));
    auto *title = new QLabel(s.chooseCategory(), this);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(textColor().name()));
    body()->addWidget(title);
    // With five templates or fewer m_search stays null, and setSearch then does nothing.
    if (m_templates.size() > 5) {
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("categorySearch"));
        m_search->setPlaceholderText(s.searchCategories());
        m_search->setMinimumHeight(40);
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
            // The query is kept trimmed and in lower case because rebuild compares it with
            // lower-cased names.
            m_query = text.trimmed().toLower();
            rebuild();
        });
        body()->addWidget(m_search);
    }
    m_list = new QVBoxLayout;
    m_list->setSpacing(6);
    body()->addLayout(m_list);
    QPushButton *manage = makeButton(s.manageCategories(), false, QStringLiteral("manageCategories"));
    connect(manage, &QPushButton::clicked, this, [this] {
        choose(CategoryPickResult{CategoryPickResult::Kind::manage, std::nullopt});
    });
    body()->addWidget(manage);
    rebuild();
}

void CategoryPickerSheet::setSearch(const QString &text)
{
    if (m_search)
        m_search->setText(text);
}

QStringList CategoryPickerSheet::listedIds() const
{
    return m_listed;
}

void CategoryPickerSheet::choose(const CategoryPickResult &result)
{
    // The result must be stored before accept, since the finished handler reads it from the sheet.
    m_result = result;
    accept();
}

void CategoryPickerSheet::rebuild()
{
    // takeAt hands the layout item over to the caller, and deleting the item does not delete its
    // widget, so both are deleted here.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_listed.clear();
    const InventoryStrings s(l10nFor(this));
    const bool french = s.isFrench();
    if (m_query.isEmpty()) {
        QPushButton *none = makeButton(s.noCategory(), false, QStringLiteral("noCategory"));
        connect(none, &QPushButton::clicked, this, [this] {
            choose(CategoryPickResult{CategoryPickResult::Kind::noCategory, std::nullopt});
        });
        m_list->addWidget(none);
        m_listed << QString();
    }
    for (const CategoryTemplate &t : m_templates) {
        const QString name = nameOf(t, french);
        // A template matches by either name whatever the display language: typing " Télé " gives
        // "télé", which keeps a template with the French name "Téléphone" in an English list.
        if (!m_query.isEmpty() && !t.nameEn.toLower().contains(m_query) &&
            !t.nameFr.value_or(QString()).toLower().contains(m_query))
            continue;
        const bool applied = m_applied && *m_applied == t.id;
        QPushButton *b = makeButton(name, applied, QStringLiteral("category_") + t.id);
        b->setIcon(KivoIcons::material(QStringLiteral("category"),
                                       applied ? QColor::fromRgba(KivoColors::white) : t.color(), 20));
        // The template is captured by value because the click comes long after the loop variable
        // is gone.
        connect(b, &QPushButton::clicked, this, [this, t] {
            choose(CategoryPickResult{CategoryPickResult::Kind::chosen, t});
        });
        m_list->addWidget(b);
        m_listed << t.id;
    }
}

CategoryPickerSheet *showCategoryPicker(QWidget *context, const std::optional<CategoryTemplate> &applied,
                                        const QList<CategoryTemplate> &templates,
                                        std::function<void(std::optional<CategoryPickResult>)> done)
{
    auto *sheet =
        new CategoryPickerSheet(context, applied ? std::optional<QString>(applied->id) : std::nullopt, templates);
    // The flag is ignored: a sheet closed without choose still has an empty result, and that is
    // what tells the caller of a dismissal.
    QObject::connect(sheet, &KivoSheetContent::finished, sheet, [sheet, done = std::move(done)](bool) {
        if (done)
            done(sheet->result());
    });
    sheet->open(context);
    return sheet;
}
