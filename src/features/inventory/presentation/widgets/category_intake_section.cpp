/*
 * Lays out the whole intake form of one category: a header with name, progress and a change
 * button, then one card per active field group with an input for each field. The constructor
 * builds everything once from the controller's template. After that, each stateChanged signal
 * leads to refresh, which recounts the progress and passes the call on to the inputs. The
 * controller is kept as a plain pointer and not deleted here, so it must stay alive while the
 * section is in use.
 */
#include "features/inventory/presentation/widgets/category_intake_section.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "features/inventory/presentation/category_intake_controller.h"
#include "features/inventory/presentation/inventory_strings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const AppLocalizations &l10nFor(const QObject *context)
{
    const AppLocalizations *l = AppLocalizations::of(context);
    return l ? *l : AppLocalizations::english();
}

} // namespace

CategoryIntakeSection::CategoryIntakeSection(CategoryIntakeController *controller, std::function<void()> changeCategory,
                                             CategoryFieldInput::PhotoChooser choosePhoto, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("intakeSection"));
    const InventoryStrings s(l10nFor(parent ? parent : this));
    const CategoryTemplate &t = controller->categoryTemplate();
    const bool dark = AppTheme::isDark(parent ? parent : this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *name = new QLabel(s.isFrench() && t.nameFr ? *t.nameFr : t.nameEn, this);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;color:%1;").arg(t.color().name()));
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("intakeProgress"));
    m_progress->setStyleSheet(QStringLiteral("color:%1;").arg(QColor::fromRgba(KivoColors::secondaryText).name()));
    auto *change = new QPushButton(s.changeCategory(), this);
    change->setObjectName(QStringLiteral("changeCategory"));
    change->setFlat(true);
    change->setCursor(Qt::PointingHandCursor);
    change->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(QColor::fromRgba(KivoColors::accent).name()));
    // The callback is copied into the connection, so it outlives the constructor's argument. An
    // empty one makes the button do nothing.
    connect(change, &QPushButton::clicked, this, [changeCategory] {
        if (changeCategory)
            changeCategory();
    });
    header->addWidget(name);
    header->addWidget(m_progress);
    header->addStretch();
    header->addWidget(change);
    column->addLayout(header);

    for (const CategoryFieldGroup group : t.activeGroups()) {
        auto *card = new QFrame(this);
        card->setObjectName(QStringLiteral("group_") + CategoryFieldGroups::name(group));
        // The object name doubles as the style selector, which keeps the border off the labels and
        // inputs inside the card.
        card->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:14px;}")
                                .arg(card->objectName(),
                                     QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight).name(),
                                     QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight).name()));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(14, 12, 14, 12);
        cardColumn->setSpacing(10);
        // The title is found by the group's place in the full list, not among the active ones. If
        // the first active group is third in the full list, index 2 is passed.
        auto *title = new QLabel(s.groupName(int(CategoryFieldGroups::all().indexOf(group))), card);
        title->setStyleSheet(QStringLiteral("font-weight:700;"));
        cardColumn->addWidget(title);
        for (const CategoryField &f : t.fieldsIn(group)) {
            // The card owns the input through Qt's parent link; m_inputs only points to it, for
            // lookups and refreshes.
            auto *input = new CategoryFieldInput(controller, f, choosePhoto, card);
            cardColumn->addWidget(input);
            m_inputs << input;
        }
        column->addWidget(card);
    }
    // Connected once the inputs exist. The direct call after it fills in the progress at the
    // start, before any signal has come.
    connect(controller, &CategoryIntakeController::stateChanged, this, &CategoryIntakeSection::refresh);
    refresh();
}

// Searches in display order and returns null when no input has that key, so callers must check the
// result.
CategoryFieldInput *CategoryIntakeSection::inputFor(const QString &key) const
{
    for (CategoryFieldInput *input : m_inputs)
        if (input->field().key == key)
            return input;
    return nullptr;
}

QString CategoryIntakeSection::progressText() const
{
    return m_progress->text();
}

void CategoryIntakeSection::refresh()
{
    const CategoryTemplate &t = m_controller->categoryTemplate();
    int required = 0;
    // Counts over all fields of the template, whatever their group.
    for (const CategoryField &f : t.fields)
        required += f.isRequired ? 1 : 0;
    // With 5 required fields and 2 still missing, 3 count as filled. This holds as long as
    // missingRequired lists only required fields of this same template.
    const int filled = required - int(m_controller->missingRequired().size());
    // A template with no required fields shows an empty progress text instead of zero out of zero.
    m_progress->setText(required > 0 ? InventoryStrings(l10nFor(this)).requiredProgress(filled, required) : QString());
    for (CategoryFieldInput *input : m_inputs)
        input->refresh();
}
