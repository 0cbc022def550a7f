/*
 * Lets a user create or change a category template. The constructor copies the given template, or
 * defaults, into members; buildForm makes the widgets and connects them so that a choice is
 * written to its member and refresh then shows the members again. The list of intake fields runs
 * apart from this: rebuildFields makes a row per entry of m_fields, and eventFilter turns mouse
 * events on the rows into moveField or editField. The name and description live in their line
 * edits until save collects everything into a new template, stores it and leaves the page.
 */
#include "features/categories/presentation/screens/category_editor_screen.h"

#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/widgets/category_editor_cards.h"
#include "features/categories/presentation/widgets/category_field_editor_sheet.h"
#include "features/categories/presentation/widgets/category_field_label.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

// Built on the first call and shared afterwards, which is why a reference can be returned. The
// first key is also what a new category starts with.
const QStringList &CategoryEditorScreen::iconChoices()
{
    static const QStringList keys{QStringLiteral("category"), QStringLiteral("phone"),    QStringLiteral("headphones"),
                                  QStringLiteral("laptop"),   QStringLiteral("grocery"),  QStringLiteral("fashion"),
                                  QStringLiteral("drink"),    QStringLiteral("pharmacy"), QStringLiteral("hardware"),
                                  QStringLiteral("beauty"),   QStringLiteral("home"),     QStringLiteral("sparkle")};
    return keys;
}

const QList<quint32> &CategoryEditorScreen::colorChoices()
{
    // Colours are 0xAARRGGBB with a full FF alpha, since they are read with QColor::fromRgba; a
    // value without the alpha byte would be transparent. The first is the start colour of a new
    // category.
    static const QList<quint32> colours{0xFFE94560u, 0xFF0F3460u, 0xFF10B981u, 0xFFF59E0Bu,
                                        0xFF3B82F6u, 0xFF8B5CF6u, 0xFFD97706u, 0xFF6B7280u};
    return colours;
}

const QList<int> &CategoryEditorScreen::warrantyChoices()
{
    // 0 stands for no warranty: refresh adds the warranty chip only above it.
    static const QList<int> months{0, 1, 3, 6, 12, 24};
    return months;
}

CategoryEditorScreen::CategoryEditorScreen(Dependencies deps, QString storeId,
                                           std::optional<CategoryTemplate> categoryTemplate, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_storeId(std::move(storeId))
{
    setObjectName(QStringLiteral("categoryEditor"));
    m_isNew = !categoryTemplate;
    // An edited template keeps its id, and save stores under it; a new one gets a random id now,
    // so a retry after a failed save uses the same one.
    m_id = categoryTemplate ? categoryTemplate->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_iconKey = categoryTemplate ? categoryTemplate->iconKey : QStringLiteral("category");
    m_colorValue = categoryTemplate ? categoryTemplate->colorValue : 0xFFE94560u;
    m_warrantyMonths = categoryTemplate ? categoryTemplate->defaultWarrantyMonths : 0;
    m_tracksUnits = categoryTemplate && categoryTemplate->tracksUnits;
    m_swapEligible = categoryTemplate && categoryTemplate->swapEligible;
    if (categoryTemplate) {
        m_fields = categoryTemplate->fields;
        m_sourceId = categoryTemplate->clonedFromId;
    }
    const CategoryTexts s = CategoryTexts::at(parent ? static_cast<QObject *>(parent) : this);
    setTitle(m_isNew ? s.t("New category", "Nouvelle catégorie") : s.t("Edit category", "Modifier la catégorie"));
    // The widgets must exist before the texts are set: setText emits textChanged, whose slot runs
    // refresh, and refresh touches nearly the whole form.
    setBody(buildForm());
    if (categoryTemplate) {
        m_name->setText(categoryTemplate->nameEn);
        m_description->setText(categoryTemplate->taglineEn.value_or(QString()));
    }
    m_showErrors = false;
    rebuildFields();
    refresh();
}

QWidget *CategoryEditorScreen::buildForm()
{
    const CategoryTexts s = CategoryTexts::at(this);
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("categoryEditorForm"));
    QVBoxLayout *layout = column.layout;
    QWidget *content = column.content;
    layout->setSpacing(10);
    auto label = [&](const QString &text) {
        auto *l = new QLabel(text, content);
        l->setObjectName(QStringLiteral("editorLabel"));
        AppStyle::mark(l, AppStyle::Look::strongLabel);
        l->setContentsMargins(0, 10, 0, 0);
        layout->addWidget(l);
        return l;
    };

    // Preview.
    m_preview = new CategoryPreviewCard(content);
    layout->addWidget(m_preview);

    label(s.t("Category name", "Nom de la catégorie"));
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("categoryName"));
    m_name->setPlaceholderText(s.t("Phones, Fabrics, Spare parts", "Téléphones, Tissus, Pièces détachées"));
    m_name->addAction(
        KivoIcons::material(QStringLiteral("label_outline"), QColor::fromRgba(KivoColors::secondaryText), 18),
        QLineEdit::LeadingPosition);
    AppStyle::mark(m_name, AppStyle::Look::outlinedField);
    // A change to the name withdraws the error at once, even if it is still blank; only the next
    // save judges it again.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        m_showErrors = false;
        refresh();
    });
    layout->addWidget(m_name);
    m_nameError = new QLabel(s.t("Give the category a name", "Donnez un nom à la catégorie"), content);
    m_nameError->setObjectName(QStringLiteral("nameError"));
    AppStyle::mark(m_nameError, AppStyle::Look::errorText);
    layout->addWidget(m_nameError);

    label(s.t("Short description", "Courte description"));
    m_description = new QLineEdit(content);
    m_description->setObjectName(QStringLiteral("categoryDescription"));
    m_description->setPlaceholderText(s.t("What this category is for", "À quoi sert cette catégorie"));
    AppStyle::mark(m_description, AppStyle::Look::outlinedField);
    connect(m_description, &QLineEdit::textChanged, this, [this] { refresh(); });
    layout->addWidget(m_description);

    label(s.t("Icon & colour", "Icône et couleur"));
    m_look = new CategoryLookPicker(iconChoices(), colorChoices(), content);
    // The picker only reports the choice. The member is the place where it is kept, and refresh
    // hands it back to the picker along with the preview.
    connect(m_look, &CategoryLookPicker::iconChosen, this, [this](const QString &key) {
        m_iconKey = key;
        refresh();
    });
    connect(m_look, &CategoryLookPicker::colourChosen, this, [this](quint32 colour) {
        m_colorValue = colour;
        refresh();
    });
    layout->addWidget(m_look);

    label(s.t("Defaults", "Valeurs par défaut"));
    m_warranty = new CategoryWarrantyStepper(warrantyChoices(), s, content);
    connect(m_warranty, &CategoryWarrantyStepper::chosen, this, [this](int months) {
        m_warrantyMonths = months;
        refresh();
    });
    layout->addWidget(m_warranty);

    auto *trackCard = new CategorySwitchCard(QStringLiteral("trackCard"),
                                             s.t("Track each item separately", "Suivre chaque article séparément"),
                                             s.t("For stock where every piece has its own condition and price.",
                                                 "Pour le stock où chaque pièce a son propre état et son propre prix."),
                                             content);
    auto *swapCard = new CategorySwitchCard(QStringLiteral("swapCard"), s.t("Allow swaps", "Autoriser les échanges"),
                                            s.t("Shows the swap option on products in this category.",
                                                "Affiche l'option d'échange sur les produits de cette catégorie."),
                                            content);

    m_trackCard = trackCard;
    m_swapCard = swapCard;
    connect(trackCard, &CategorySwitchCard::flipped, this, [this](bool on) {
        m_tracksUnits = on;
        refresh();
    });
    connect(swapCard, &CategorySwitchCard::flipped, this, [this](bool on) {
        m_swapEligible = on;
        refresh();
    });
    layout->addWidget(trackCard);
    layout->addWidget(swapCard);

    buildFieldsSection(layout, content);
    m_save = new KivoButton(
        s.save(), [this] { save(); }, content);
    m_save->setObjectName(QStringLiteral("saveCategory"));
    layout->addSpacing(8);
    layout->addWidget(m_save);
    layout->addStretch();
    return column.root;
}

// The intake fields: their count, their list (or the sentence saying there is none) and "Add
// field".
void CategoryEditorScreen::buildFieldsSection(QVBoxLayout *layout, QWidget *content)
{
    const CategoryTexts s = CategoryTexts::at(this);
    auto *fieldsHead = new QHBoxLayout;
    auto *fl = new QLabel(s.t("Intake fields", "Champs de saisie"), content);
    AppStyle::mark(fl, AppStyle::Look::strongLabel);
    fl->setContentsMargins(0, 10, 0, 0);
    m_fieldCount = new QLabel(content);
    m_fieldCount->setObjectName(QStringLiteral("fieldCount"));
    AppStyle::mark(m_fieldCount, AppStyle::Look::caption);
    m_fieldCount->setContentsMargins(0, 10, 0, 0);
    fieldsHead->addWidget(fl);
    fieldsHead->addWidget(m_fieldCount);
    fieldsHead->addStretch();
    layout->addLayout(fieldsHead);
    // Rows get a container and layout of their own, so that rebuildFields can replace them without
    // touching the form around, and drop positions can be measured inside it.
    m_fieldList = new QWidget(content);
    m_fieldList->setObjectName(QStringLiteral("fieldList"));
    m_fieldLayout = new QVBoxLayout(m_fieldList);
    m_fieldLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldLayout->setSpacing(6);
    layout->addWidget(m_fieldList);
    m_noFields = new QLabel(s.t("No extra fields. This category behaves like a plain label.",
                                "Aucun champ supplémentaire. Cette catégorie reste une simple étiquette."),
                            content);
    m_noFields->setObjectName(QStringLiteral("noFields"));
    m_noFields->setWordWrap(true);
    AppStyle::mark(m_noFields, AppStyle::Look::dashedPanel);
    layout->addWidget(m_noFields);
    m_addField = new QPushButton(s.t("Add field", "Ajouter un champ"), content);
    m_addField->setObjectName(QStringLiteral("addField"));
    m_addField->setCursor(Qt::PointingHandCursor);
    m_addField->setMinimumHeight(44);
    connect(m_addField, &QPushButton::clicked, this, [this] {
        KivoHaptics::lightImpact();
        editField(std::nullopt);
    });
    layout->addWidget(m_addField);
}

QString CategoryEditorScreen::nameError() const
{
    return m_showErrors ? m_nameError->text() : QString();
}

QWidget *CategoryEditorScreen::fieldRow(int index) const
{
    return m_rows.value(index);
}

QWidget *CategoryEditorScreen::dragHandle(int index) const
{
    return m_handles.value(index);
}

QPushButton *CategoryEditorScreen::iconTile(const QString &key) const
{
    return m_look->iconTile(key);
}

QPushButton *CategoryEditorScreen::colorSwatch(quint32 colour) const
{
    return m_look->colorSwatch(colour);
}

QPushButton *CategoryEditorScreen::warrantyChip(int months) const
{
    return m_warranty->chip(months);
}

QString CategoryEditorScreen::previewName() const
{
    return m_preview->name();
}

QString CategoryEditorScreen::warrantyText() const
{
    return m_warranty->valueText();
}

KivoSwitch *CategoryEditorScreen::trackSwitch() const
{
    return m_trackCard->switchButton();
}

KivoSwitch *CategoryEditorScreen::swapSwitch() const
{
    return m_swapCard->switchButton();
}

QStringList CategoryEditorScreen::previewChips() const
{
    return m_preview->chips();
}

// Writes the members into the widgets and may be called as often as needed. It does not touch the
// field rows, so a change to m_fields needs rebuildFields as well.
void CategoryEditorScreen::refresh()
{
    const CategoryTexts s = CategoryTexts::at(this);
    const QColor colour = QColor::fromRgba(m_colorValue);
    const QString border = KivoColors::css(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight);
    QStringList chips;
    // With no fields, a warranty of 12 months and separate tracking, the chips read "12 mo
    // warranty" and "Per unit".
    if (!m_fields.isEmpty())
        chips << s.fieldCount(int(m_fields.size()));
    if (m_warrantyMonths > 0)
        chips << s.warrantyChip(m_warrantyMonths);
    if (m_tracksUnits)
        chips << s.perUnit();
    if (m_swapEligible)
        chips << s.swap();
    m_preview->setState({m_name->text().trimmed(), m_description->text().trimmed(), m_iconKey, m_colorValue, chips}, s);

    m_nameError->setVisible(m_showErrors);
    // A name left out shows in a thicker red edge over the field's own look.
    AppStyle::setErred(m_name, m_showErrors);
    m_look->setState(m_iconKey, m_colorValue);
    m_warranty->setState(m_warrantyMonths, colour, border, s);
    m_trackCard->setOn(m_tracksUnits);
    m_swapCard->setOn(m_swapEligible);
    m_fieldCount->setText(m_fields.isEmpty() ? QString() : s.fieldCount(int(m_fields.size())));
    m_noFields->setVisible(m_fields.isEmpty());
    m_fieldList->setVisible(!m_fields.isEmpty());
    m_addField->setIcon(KivoIcons::material(QStringLiteral("add"), colour, 18));
    m_addField->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:1.5px dashed %2;border-radius:14px;font-weight:700;}")
            .arg(colour.name(), KivoColors::css(colour.rgba(), 0.6)));
    m_save->setLoading(m_saving);
}

void CategoryEditorScreen::rebuildFields()
{
    // Rows can be replaced from within an event of their own, when a drop on a handle calls
    // moveField, so they are deleted later; deleting at once would destroy the widget whose event
    // is still being handled.
    for (QWidget *row : m_rows)
        row->deleteLater();
    // Emptied at once all the same, so that eventFilter no longer knows the old rows while they
    // wait for deletion.
    m_rows.clear();
    m_handles.clear();
    const CategoryTexts s = CategoryTexts::at(this);
    const bool french = s.isFrench();
    const QColor colour = QColor::fromRgba(m_colorValue);
    // Row i and handle i belong to m_fields[i]; eventFilter passes on the list position as the
    // field index, so the three must stay in step.
    for (int i = 0; i < m_fields.size(); ++i) {
        const CategoryField &f = m_fields[i];
        auto *row = new QFrame(m_fieldList);
        row->setObjectName(QStringLiteral("fieldRow_") + f.key);
        row->setCursor(Qt::PointingHandCursor);
        AppStyle::mark(row, AppStyle::Look::outlinedTile);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 8, 8);
        auto *icon = new QLabel(row);
        icon->setPixmap(KivoIcons::material(categoryMaterialIcon(f.iconKey), colour, 18).pixmap(18, 18));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *name = new QLabel(CategoryTexts::pick(french, f.labelEn, f.labelFr) +
                                    (f.isRequired ? QStringLiteral("  •") : QString()),
                                row);
        name->setObjectName(QStringLiteral("fieldLabel"));
        AppStyle::mark(name, AppStyle::Look::fieldLabel);
        auto *type = new QLabel(s.typeLabel(f.type), row);
        AppStyle::mark(type, AppStyle::Look::smallCaption);
        texts->addWidget(name);
        texts->addWidget(type);
        auto *handle = new QLabel(row);
        handle->setObjectName(QStringLiteral("dragHandle"));
        handle->setFixedSize(32, 32);
        handle->setAlignment(Qt::AlignCenter);
        handle->setCursor(Qt::OpenHandCursor);
        handle->setPixmap(
            KivoIcons::material(QStringLiteral("drag_handle"), QColor::fromRgba(KivoColors::secondaryText), 20)
                .pixmap(20, 20));
        // Both are watched. The handle's filter consumes its mouse events, so a drag does not
        // reach the row and open the editor; a click on the other labels passes up to the row.
        handle->installEventFilter(this);
        row->installEventFilter(this);
        h->addWidget(icon);
        h->addLayout(texts, 1);
        h->addWidget(handle);
        m_fieldLayout->addWidget(row);
        m_rows << row;
        m_handles << handle;
    }
}

// A press on a handle begins a drag and its release works out the new place; a left release on a
// row opens its editor. What is not consumed goes to the base class.
bool CategoryEditorScreen::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    const int handle = m_handles.indexOf(w);
    if (handle >= 0) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragFrom = handle;
            AppStyle::mark(m_rows[handle], AppStyle::Look::heldTile);
            return true;
        }
        if (event->type() == QEvent::MouseMove)
            return true;
        if (event->type() == QEvent::MouseButtonRelease && m_dragFrom >= 0) {
            const int from = m_dragFrom;
            m_dragFrom = -1;
            // Qt sends the release to the widget that was pressed, wherever the pointer is, so the
            // point is relative to the handle and must be mapped to the list to compare it with
            // the rows.
            const QPoint at = w->mapTo(m_fieldList, static_cast<QMouseEvent *>(event)->position().toPoint());
            // Counts the rows whose centre lies above the pointer. The result is a gap from 0 to
            // the number of rows: past two centres, it is 2, the gap before the third row.
            int to = 0;
            for (QWidget *row : m_rows)
                if (at.y() > row->geometry().center().y())
                    ++to;
            // The gaps on both sides of the held row leave the order as it is: row 1 dropped at 1
            // or 2 stays row 1. The rebuild only takes the held look away.
            if (to == from || to == from + 1) {
                rebuildFields();
                return true;
            }
            moveField(from, to);
            return true;
        }
    }
    const int row = m_rows.indexOf(w);
    if (row >= 0 && event->type() == QEvent::MouseButtonPress)
        return true;
    if (row >= 0 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        editField(row);
        return true;
    }
    return KivoPage::eventFilter(watched, event);
}

// The target is a gap counted before the field is taken out, so it drops by one when the field
// moves down. With A, B, C, D, from 0 and to 3: to becomes 2, B, C, D remain, and A goes in at 2,
// giving B, C, A, D. From 3 to 1 needs no shift and gives A, D, B, C.
void CategoryEditorScreen::moveField(int from, int to)
{
    if (from < 0 || from >= m_fields.size())
        return;
    KivoHaptics::lightImpact();
    if (from < to)
        --to;
    // A drop below the last row has already come down to the last place; the clamp covers values
    // further out.
    to = std::clamp(to, 0, int(m_fields.size()) - 1);
    const CategoryField field = m_fields.takeAt(from);
    m_fields.insert(to, field);
    rebuildFields();
    refresh();
}

// Opens the sheet for the field at index, or for a new one when there is no index or it is out of
// range. The result arrives through the callback, and m_fields stays as it is until then.
void CategoryEditorScreen::editField(std::optional<int> index)
{
    if (m_sheet)
        return;
    std::optional<CategoryField> given;
    if (index && *index >= 0 && *index < m_fields.size())
        given = m_fields[*index];
    else
        index.reset();
    // The callback may come after this page is gone; QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<CategoryEditorScreen> self = this;
    m_sheet = showCategoryFieldEditor(this, given, [self, index](std::optional<CategoryFieldEditorResult> result) {
        if (!self || !result)
            return;
        if (result->removed) {
            if (index && *index < self->m_fields.size())
                self->m_fields.removeAt(*index);
        } else if (result->field) {
            CategoryField f = *result->field;
            // The edited field is left out of the comparison, so that its present key does not
            // count as taken by itself when the sheet is confirmed without a change.
            CategoryTemplate others;
            others.fields = self->m_fields;
            if (index)
                others.fields.removeAt(*index);
            // Keys stay unique within the template.
            f.key = uniqueFieldKey(others, f.key);
            if (index)
                self->m_fields[*index] = f;
            else
                self->m_fields << f;
        }
        self->rebuildFields();
        self->refresh();
    });
}

// Checks the name, stores the template and leaves the page. A blank name or a failed store keeps
// the page open with everything entered.
void CategoryEditorScreen::save()
{
    // m_saving is reset only on failure, so after a success further presses do nothing while the
    // page closes.
    if (m_saving)
        return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_showErrors = true;
        KivoHaptics::heavyImpact();
        refresh();
        return;
    }
    m_saving = true;
    refresh();
    CategoryTemplate t;
    t.id = m_id;
    t.nameEn = name;
    t.storeId = m_storeId;
    t.iconKey = m_iconKey;
    t.colorValue = m_colorValue;
    t.defaultWarrantyMonths = m_warrantyMonths;
    t.tracksUnits = m_tracksUnits;
    t.swapEligible = m_swapEligible;
    // What this page saves is marked as not built in, even when the template it was opened with
    // was.
    t.isBuiltIn = false;
    t.fields = m_fields;
    const QString description = m_description->text().trimmed();
    // A blank description leaves the tagline unset instead of storing an empty text; the
    // constructor reads an unset one as empty.
    if (!description.isEmpty())
        t.taglineEn = description;
    t.clonedFromId = m_sourceId;
    t.sortOrder = 0;
    try {
        // A page without a repository takes the same way as a failing save: logged, no signal, and
        // the page stays.
        if (!m_deps.templates)
            throw std::runtime_error("no template repository");
        m_deps.templates->save(t);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CategoryEditor] not saved:" << e.what();
        // Without this the check at the top would turn down a retry, and the button would stay
        // loading.
        m_saving = false;
        refresh();
        return;
    }
    KivoHaptics::mediumImpact();
    const CategoryTexts s = CategoryTexts::at(this);
    kivoShowSnackBar(this, s.t("Category saved", "Catégorie enregistrée"), QColor::fromRgba(KivoColors::success));
    // Sent before going back, so directly connected listeners get the stored template while the
    // page still stands.
    emit saved(t);
    if (m_deps.navigator)
        m_deps.navigator->back(this, true);
}
