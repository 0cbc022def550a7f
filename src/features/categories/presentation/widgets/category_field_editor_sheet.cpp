/*
 * Edits one field of a category in a sheet, or makes a new one, and hands the outcome to a
 * callback. The constructor copies the given field's type, section, required flag and choices into
 * members; clicks change these members and then call refresh(), which brings the widgets into line
 * with them. Name and placeholder stay in their line edits until save() reads them. Saving and
 * removing both put their outcome in m_result before accept(), because showCategoryFieldEditor
 * reads it when the sheet reports that it has finished. The choices have a small sheet of their
 * own, whose text comes back through addChoice().
 */
#include "features/categories/presentation/widgets/category_field_editor_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_flow_layout.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_switch.h"
#include "features/categories/presentation/category_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The one test for whether a type has choices. It decides whether the section is shown, whether
// save() demands at least one choice and whether the choices are stored. Photos counts too, so a
// photo field cannot be saved without a choice.
bool isChoiceType(CategoryFieldType t)
{
    return t == CategoryFieldType::Select || t == CategoryFieldType::MultiSelect || t == CategoryFieldType::Photos;
}

// Used by save() for a field that has no icon yet. Types without a case of their own, Select and
// MultiSelect among them, get "category".
QString iconForType(CategoryFieldType t)
{
    using T = CategoryFieldType;
    switch (t) {
    case T::LongText:
        return QStringLiteral("note");
    case T::Money:
        return QStringLiteral("tag");
    case T::Percent:
        return QStringLiteral("battery");
    case T::Date:
        return QStringLiteral("calendar");
    case T::Identifier:
        return QStringLiteral("barcode");
    case T::Photos:
        return QStringLiteral("camera");
    default:
        return QStringLiteral("category");
    }
}

// A row that flips its switch when tapped anywhere.
class TapRow : public QWidget {
public:
    TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint a style sheet's background without this
        // attribute, and refresh() gives the row a different look when the field is required.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Sliding off the row before letting go cancels the tap. The position is relative to this
        // widget, as is rect().
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

QString categoryFieldTypeLabel(bool french, CategoryFieldType type)
{
    return CategoryTexts(french).typeLabel(type);
}

// Makes a key of a-z, 0-9 and single underscores: "Screen condition" gives "screen_condition".
// Accented letters are not turned into plain ones but count as separators, so "État de l'écran"
// gives "tat_de_l_cran". Different texts can give the same key, as "Size" and "size!" do.
QString generateCategoryKey(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    // Has to come before the replacement, which keeps lower-case letters only; otherwise "Size"
    // would end up as "ize".
    QString key = text.toLower();
    key.replace(others, QStringLiteral("_"));
    // An underscore is itself outside the kept set, so the replacement has already folded runs
    // into one and at most one is left at either end.
    while (key.startsWith(QLatin1Char('_')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('_')))
        key.chop(1);
    // Text without a single Latin letter or digit, such as "日本", leaves nothing. The key is then
    // "field_" and the first eight hex digits of a new UUID, so it differs from call to call.
    if (key.isEmpty())
        key = QStringLiteral("field_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    return key;
}

// Without a field the sheet starts on the members' defaults and save() creates a new field. With
// one, m_given is kept whole beside the working copies, because save() starts from it.
CategoryFieldEditorSheet::CategoryFieldEditorSheet(QWidget *parent, std::optional<CategoryField> field)
    : KivoSheetContent(parent), m_given(std::move(field))
{
    setObjectName(QStringLiteral("fieldEditor"));
    const CategoryTexts s = CategoryTexts::at(this);
    if (m_given) {
        m_type = m_given->type;
        m_group = m_given->group;
        m_isRequired = m_given->isRequired;
        m_options = m_given->options;
    }
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(s.t("Field", "Champ"), this);
    AppStyle::mark(title, AppStyle::Look::heading);
    head->addWidget(title, 1);
    // Removing makes sense for an existing field only, so a new one gets no such button.
    if (m_given) {
        m_remove = new QPushButton(s.t("Remove field", "Supprimer le champ"), this);
        m_remove->setObjectName(QStringLiteral("removeField"));
        m_remove->setFlat(true);
        m_remove->setCursor(Qt::PointingHandCursor);
        m_remove->setIcon(KivoIcons::material(QStringLiteral("delete_outline"), KivoQColors::failure, 18));
        AppStyle::mark(m_remove, AppStyle::Look::dangerTextButton);
        connect(m_remove, &QPushButton::clicked, this, [this] {
            // True stands for removal and comes with no field; save() passes false and the edited
            // field.
            m_result = CategoryFieldEditorResult{true, std::nullopt};
            accept();
        });
        head->addWidget(m_remove);
    }
    body()->addLayout(head);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the sheet; with the horizontal bar off, the chip rows wrap
    // where they would otherwise scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Adds the heading straight to the column, so it must be called just before the widget it
    // belongs to is added.
    auto label = [&](const QString &text) {
        auto *l = new QLabel(text, list);
        AppStyle::mark(l, AppStyle::Look::strongLabel);
        l->setContentsMargins(0, 6, 0, 0);
        column->addWidget(l);
    };
    const QString example = s.t("Screen condition, Size, Serial number", "État de l'écran, Taille, Numéro de série");

    label(s.t("Field name", "Nom du champ"));
    // The English label is what is edited here, whatever language the sheet is shown in.
    m_name = new QLineEdit(m_given ? m_given->labelEn : QString(), list);
    m_name->setObjectName(QStringLiteral("fieldName"));
    m_name->setPlaceholderText(example);
    m_name->setMinimumHeight(42);
    // The first change after a failed save takes the error away. The test on the flag spares a
    // full refresh() on each keystroke.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        if (m_nameError) {
            m_nameError = false;
            refresh();
        }
    });
    column->addWidget(m_name);
    m_nameErrorLabel = new QLabel(s.t("Give the field a name", "Donnez un nom au champ"), list);
    m_nameErrorLabel->setObjectName(QStringLiteral("nameError"));
    AppStyle::mark(m_nameErrorLabel, AppStyle::Look::errorText);
    column->addWidget(m_nameErrorLabel);

    label(s.t("Input type", "Type de saisie"));
    auto *types = new QWidget(list);
    auto *typeFlow = new KivoFlowLayout(types, 8);
    for (const CategoryFieldType t : CategoryFieldTypes::all()) {
        auto *chip = new QPushButton(s.typeLabel(t), types);
        chip->setObjectName(QStringLiteral("type_") + CategoryFieldTypes::name(t));
        chip->setCursor(Qt::PointingHandCursor);
        // Changes the type and leaves m_options alone, so going from Select to Date and back
        // brings the choices back. They are dropped in save() if the final type has none.
        connect(chip, &QPushButton::clicked, this, [this, t] {
            KivoHaptics::selectionClick();
            m_type = t;
            refresh();
        });
        typeFlow->addWidget(chip);
        m_typeChips << std::pair{t, chip};
    }
    column->addWidget(types);

    label(QStringLiteral("Section"));
    auto *groups = new QWidget(list);
    auto *groupFlow = new KivoFlowLayout(groups, 8);
    for (const CategoryFieldGroup g : CategoryFieldGroups::all()) {
        auto *chip = new QPushButton(s.groupTitle(g), groups);
        chip->setObjectName(QStringLiteral("group_") + CategoryFieldGroups::name(g));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, g] {
            KivoHaptics::selectionClick();
            m_group = g;
            refresh();
        });
        groupFlow->addWidget(chip);
        m_groupChips << std::pair{g, chip};
    }
    column->addWidget(groups);

    // Heading, chips and error share one container, so refresh() hides or shows them together when
    // the type changes.
    m_choices = new QWidget(list);
    m_choices->setObjectName(QStringLiteral("choicesSection"));
    auto *choicesColumn = new QVBoxLayout(m_choices);
    choicesColumn->setContentsMargins(0, 0, 0, 0);
    auto *choicesLabel = new QLabel(s.t("Choices", "Choix"), m_choices);
    AppStyle::mark(choicesLabel, AppStyle::Look::strongLabel);
    choicesLabel->setContentsMargins(0, 6, 0, 0);
    choicesColumn->addWidget(choicesLabel);
    m_choiceChips = new QWidget(m_choices);
    new KivoFlowLayout(m_choiceChips, 8);
    choicesColumn->addWidget(m_choiceChips);
    m_choicesErrorLabel = new QLabel(s.t("Add at least one choice", "Ajoutez au moins un choix"), m_choices);
    m_choicesErrorLabel->setObjectName(QStringLiteral("choicesError"));
    AppStyle::mark(m_choicesErrorLabel, AppStyle::Look::errorText);
    choicesColumn->addWidget(m_choicesErrorLabel);
    column->addWidget(m_choices);

    label(s.t("Placeholder text", "Texte d'aide"));
    m_placeholder = new QLineEdit(m_given ? m_given->hintEn.value_or(QString()) : QString(), list);
    m_placeholder->setObjectName(QStringLiteral("fieldPlaceholder"));
    m_placeholder->setPlaceholderText(example);
    m_placeholder->setMinimumHeight(42);
    column->addWidget(m_placeholder);

    // The row and its switch lead to the same flag by different ways. A tap on the row inverts
    // m_isRequired and lets refresh() move the switch; a click on the switch has moved it already,
    // so its handler below takes over the new state.
    m_requiredRow = new TapRow(
        [this] {
            KivoHaptics::lightImpact();
            m_isRequired = !m_isRequired;
            refresh();
        },
        list);
    m_requiredRow->setObjectName(QStringLiteral("requiredRow"));
    auto *req = new QHBoxLayout(m_requiredRow);
    req->setContentsMargins(12, 8, 12, 8);
    auto *flag = new QLabel(m_requiredRow);
    flag->setPixmap(KivoIcons::material(QStringLiteral("flag"), mutedColor(), 18).pixmap(18, 18));
    auto *reqText = new QLabel(s.t("Required at intake", "Obligatoire à la saisie"), m_requiredRow);
    AppStyle::mark(reqText, AppStyle::Look::fieldLabel);
    m_required = new KivoSwitch(m_requiredRow);
    m_required->setObjectName(QStringLiteral("requiredSwitch"));
    connect(m_required, &QAbstractButton::clicked, this, [this](bool on) {
        m_isRequired = on;
        refresh();
    });
    req->addWidget(flag);
    req->addWidget(reqText, 1);
    req->addWidget(m_required);
    column->addWidget(m_requiredRow);
    column->addStretch();
    scroll->setWidget(list);
    // Asks for 60% of the window's height but no more than 560: a window of 800 gives 480, one of
    // 1000 gives 560 in place of 600. Without a parent there is no window to measure and no
    // minimum is set.
    if (QWidget *w = parent ? parent->window() : nullptr)
        scroll->setMinimumHeight(std::min(560, int(w->height() * 0.6)));
    body()->addWidget(scroll, 1);

    m_save = new KivoButton(
        s.save(), [this] { save(); }, this);
    m_save->setObjectName(QStringLiteral("saveField"));
    body()->addWidget(m_save);
    setInitialFocus(m_name);
    // These come last because refresh() uses the name, choices, placeholder and required widgets
    // without checking for null.
    rebuildChoices();
    refresh();
}

// Null when no chip stands for the type; groupChip() does the same for sections.
QPushButton *CategoryFieldEditorSheet::typeChip(CategoryFieldType type) const
{
    for (const auto &[t, chip] : m_typeChips)
        if (t == type)
            return chip;
    return nullptr;
}

QPushButton *CategoryFieldEditorSheet::groupChip(CategoryFieldGroup group) const
{
    for (const auto &[g, chip] : m_groupChips)
        if (g == group)
            return chip;
    return nullptr;
}

// Goes by the flag and not by the label's visibility, since a child also counts as not visible
// while its sheet is not shown.
QString CategoryFieldEditorSheet::nameError() const
{
    return m_nameError ? m_nameErrorLabel->text() : QString();
}

QString CategoryFieldEditorSheet::choicesError() const
{
    // The flag can outlast a change of type: after a failed save as Select, switching to Date
    // hides the section but does not clear it. Hence the second test; going back to Select shows
    // the error again.
    return m_choicesError && choicesShown() ? m_choicesErrorLabel->text() : QString();
}

bool CategoryFieldEditorSheet::choicesShown() const
{
    return isChoiceType(m_type);
}

// Brings the widgets into line with the members and changes no member, so it may be called after
// any change. The choice chips are the exception: a change to m_options needs rebuildChoices().
void CategoryFieldEditorSheet::refresh()
{
    for (const auto &[t, chip] : m_typeChips)
        AppStyle::mark(chip, t == m_type ? AppStyle::Look::chosenChip : AppStyle::Look::chip);
    for (const auto &[g, chip] : m_groupChips)
        AppStyle::mark(chip, g == m_group ? AppStyle::Look::chosenChip : AppStyle::Look::chip);
    m_choices->setVisible(isChoiceType(m_type));
    m_choicesErrorLabel->setVisible(m_choicesError);
    m_nameErrorLabel->setVisible(m_nameError);
    AppStyle::mark(m_name, AppStyle::Look::sheetField);
    // A name left out shows in a thicker red edge over the field's own look.
    AppStyle::setErred(m_name, m_nameError);
    AppStyle::mark(m_placeholder, AppStyle::Look::sheetField);
    // Skipped when the click was on the switch itself, which has then moved already. The blocker
    // keeps this correction from being signalled as a change.
    if (m_required->isChecked() != m_isRequired) {
        const QSignalBlocker block(m_required);
        m_required->setChecked(m_isRequired);
    }
    AppStyle::mark(m_requiredRow, m_isRequired ? AppStyle::Look::accentPanel : AppStyle::Look::transparent);
}

// Makes the chips anew from m_options. The "Add choice" chip sits in the same layout and is
// deleted with the others, so m_addChoice is set again below. The widgets are deleted at once,
// which rules out a direct call from a choice chip's own click handler.
void CategoryFieldEditorSheet::rebuildChoices()
{
    QLayout *flow = m_choiceChips->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const CategoryTexts s = CategoryTexts::at(this);
    for (int i = 0; i < m_options.size(); ++i) {
        auto *chip = new QPushButton(m_options[i].labelEn, m_choiceChips);
        chip->setObjectName(QStringLiteral("choice_") + m_options[i].value);
        chip->setIcon(KivoIcons::material(QStringLiteral("close"), mutedColor(), 14));
        // Right-to-left order places the closing cross after the text.
        chip->setLayoutDirection(Qt::RightToLeft);
        AppStyle::mark(chip, AppStyle::Look::chip);
        // The index holds for the list as it was when this chip was made, so a change to m_options
        // has to be followed by a rebuild that hands out new ones.
        connect(chip, &QPushButton::clicked, this, [this, i] {
            KivoHaptics::lightImpact();
            if (i < m_options.size())
                m_options.removeAt(i);
            // Queued, because the rebuild deletes the chip whose clicked signal is still being
            // handled. It runs once control is back in the event loop.
            QMetaObject::invokeMethod(
                this, [this] { rebuildChoices(); }, Qt::QueuedConnection);
        });
        flow->addWidget(chip);
    }
    m_addChoice = new QPushButton(s.t("Add choice", "Ajouter un choix"), m_choiceChips);
    m_addChoice->setObjectName(QStringLiteral("addChoice"));
    m_addChoice->setIcon(KivoIcons::material(QStringLiteral("add"), QColor::fromRgba(KivoColors::accent), 14));
    // The chip that adds one is outlined in the accent.
    AppStyle::mark(m_addChoice, AppStyle::Look::accentChip);
    connect(m_addChoice, &QPushButton::clicked, this, [this] { openChoiceSheet(); });
    flow->addWidget(m_addChoice);
    // The row may now need more or fewer lines, so the layout around it has to ask for its size
    // again.
    m_choiceChips->updateGeometry();
}

// Opens a second sheet that asks for the name of a choice and returns it without waiting for the
// answer; the text arrives later through addChoice().
KivoSheetContent *CategoryFieldEditorSheet::openChoiceSheet()
{
    const CategoryTexts s = CategoryTexts::at(this);
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("choiceDialog"));
    auto *title = new QLabel(s.t("Add choice", "Ajouter un choix"), sheet);
    AppStyle::mark(title, AppStyle::Look::sectionTitle);
    sheet->body()->addWidget(title);
    auto *input = new QLineEdit(sheet);
    input->setObjectName(QStringLiteral("choiceName"));
    input->setPlaceholderText(s.t("Choice name", "Nom du choix"));
    input->setMinimumHeight(48);
    AppStyle::mark(input, AppStyle::Look::sheetField);
    sheet->body()->addWidget(input);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPushButton *cancel = sheet->makeButton(s.cancel(), false, QStringLiteral("choiceCancel"));
    QPushButton *ok = sheet->makeButton(s.save(), true, QStringLiteral("choiceSave"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    sheet->body()->addLayout(buttons);
    QPointer<CategoryFieldEditorSheet> self = this;
    // Shared by the save button and the Return key. The text is read before accept(), while the
    // input is certain to exist, and the QPointer turns null if the editor is destroyed in the
    // meantime. Blank text closes the sheet and adds nothing.
    auto answer = [sheet, input, self] {
        const QString text = input->text().trimmed();
        sheet->accept();
        if (self && !text.isEmpty())
            self->addChoice(text);
    };
    connect(ok, &QPushButton::clicked, sheet, answer);
    connect(input, &QLineEdit::returnPressed, sheet, answer);
    connect(cancel, &QPushButton::clicked, sheet, &KivoSheetContent::reject);
    sheet->setInitialFocus(input);
    // Over this sheet, which stays as it is underneath.
    sheet->open(m_addChoice ? static_cast<QWidget *>(m_addChoice) : this);
    return sheet;
}

void CategoryFieldEditorSheet::addChoice(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // A throwaway field that carries just the present choices, because uniqueOptionValue takes a
    // whole field to look for values in use.
    CategoryField current;
    current.options = m_options;
    CategoryFieldOption option;
    // The value is derived from the label, so "Good" and "good!" would both want "good"; the label
    // itself keeps the text as typed.
    option.value = uniqueOptionValue(current, generateCategoryKey(trimmed));
    option.labelEn = trimmed;
    option.severity = 0;
    m_options << option;
    // The list now has at least one entry, so an earlier complaint about missing choices no longer
    // holds.
    m_choicesError = false;
    rebuildChoices();
    refresh();
}

// Checks the input, then builds the field and closes the sheet. Both checks run before refresh(),
// so a missing name and missing choices show together. On failure the sheet stays open and
// m_result is not touched.
void CategoryFieldEditorSheet::save()
{
    const QString name = m_name->text().trimmed();
    m_nameError = name.isEmpty();
    m_choicesError = isChoiceType(m_type) && m_options.isEmpty();
    refresh();
    if (m_nameError || m_choicesError) {
        KivoHaptics::heavyImpact();
        return;
    }
    // Starting from the given field carries over whatever this sheet does not edit. That includes
    // the key: renaming "Size" to "Length" keeps the old key, and only a new field gets one made
    // from its name.
    CategoryField f = m_given.value_or(CategoryField{});
    if (!m_given)
        f.key = generateCategoryKey(name);
    f.labelEn = name;
    const QString hint = m_placeholder->text().trimmed();
    // A blank placeholder is stored as no hint, not as an empty string.
    f.hintEn = hint.isEmpty() ? std::nullopt : std::optional<QString>(hint);
    f.type = m_type;
    f.group = m_group;
    f.isRequired = m_isRequired;
    f.options = isChoiceType(m_type) ? m_options : QList<CategoryFieldOption>{};
    // An icon the field already has is kept even if the type has changed.
    if (!f.iconKey || f.iconKey->isEmpty())
        f.iconKey = iconForType(m_type);
    // A percentage runs from 0 to 100, replacing any bounds the given field had.
    if (m_type == CategoryFieldType::Percent) {
        f.minValue = 0;
        f.maxValue = 100;
    }
    KivoHaptics::mediumImpact();
    m_result = CategoryFieldEditorResult{false, f};
    accept();
}

// Opens the editor and returns at once; the outcome goes to `done`, which may be empty. The bool
// of finished is ignored, since the result itself tells removal from saving. The handler is
// connected before open(), and with the sheet as its context it ends together with the sheet.
CategoryFieldEditorSheet *showCategoryFieldEditor(QWidget *context, const std::optional<CategoryField> &field,
                                                  std::function<void(std::optional<CategoryFieldEditorResult>)> done)
{
    auto *sheet = new CategoryFieldEditorSheet(context, field);
    QObject::connect(sheet, &KivoSheetContent::finished, sheet, [sheet, done = std::move(done)](bool) {
        if (done)
            done(sheet->result());
    });
    sheet->open(context);
    return sheet;
}
