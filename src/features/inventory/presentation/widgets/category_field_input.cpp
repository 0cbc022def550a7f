/*
 * Builds the editor for one category field and keeps it in step with the intake controller. The
 * constructor picks the widgets by field type and wires user input to the controller. For choices,
 * toggles and photos it also stores a function in m_refreshInput that copies the controller's
 * value back into the widgets. refresh runs that function, if there is one, and then sets the
 * error text and colours; the constructor calls it last to show the starting state. The controller
 * holds the values, and the widgets only mirror them.
 */
#include "features/inventory/presentation/widgets/category_field_input.h"

#include "core/theme/app_colors.h"
#include "features/inventory/presentation/category_intake_controller.h"
#include "features/inventory/presentation/inventory_strings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Falls back to English when no localizations are found for the object, so callers can use the
// result without a null check.
const AppLocalizations &l10nFor(const QObject *context)
{
    const AppLocalizations *l = AppLocalizations::of(context);
    return l ? *l : AppLocalizations::english();
}

QString labelOf(const CategoryField &f, bool french)
{
    return french && f.labelFr && !f.labelFr->isEmpty() ? *f.labelFr : f.labelEn;
}

// Tries the French label in French, then the English one, then the stored value, so a chip has
// text even when the option has no labels.
QString optionLabel(const CategoryFieldOption &o, bool french)
{
    if (french && o.labelFr && !o.labelFr->isEmpty())
        return *o.labelFr;
    return o.labelEn.isEmpty() ? o.value : o.labelEn;
}

// Used for choice chips and photo slots alike. The checked state alone carries the accent fill, so
// setChecked is enough to show what is chosen or filled.
QString chipStyle()
{
    return QStringLiteral("QPushButton{border:1px solid %2;border-radius:14px;padding:4px 12px;background:transparent;}"
                          "QPushButton:checked{background:%1;color:%3;border-color:%1;}")
        .arg(KivoColors::css(KivoColors::accent), KivoColors::css(KivoColors::chipBorder),
             KivoColors::css(KivoColors::white));
}

bool isTextLike(CategoryFieldType t)
{
    using T = CategoryFieldType;
    return t == T::Text || t == T::LongText || t == T::Number || t == T::Money || t == T::Identifier;
}

} // namespace

CategoryFieldInput::CategoryFieldInput(CategoryIntakeController *controller, CategoryField field,
                                       PhotoChooser choosePhoto, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_field(std::move(field)), m_choosePhoto(std::move(choosePhoto))
{
    setObjectName(QStringLiteral("field_") + m_field.key);
    const bool french = l10nFor(parent ? parent : this).isFrench();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label = new QLabel(labelOf(m_field, french) + (m_field.isRequired ? QStringLiteral(" *") : QString()), this);
    column->addWidget(m_label);
    const QString key = m_field.key;
    using T = CategoryFieldType;

    if (isTextLike(m_field.type) || m_field.type == T::Percent || m_field.type == T::Date) {
        // The pointer may be null, and the code below tests it: with a text controller the text is
        // read from and written to it, otherwise the start text comes from the stored value.
        IntakeTextController *text = m_controller->controllerFor(key);
        if (m_field.type == T::LongText) {
            auto *edit = new QPlainTextEdit(this);
            edit->setObjectName(QStringLiteral("input_") + key);
            edit->setFixedHeight(64);
            edit->setPlainText(text ? text->text() : m_controller->valueOf(key).toString());
            connect(edit, &QPlainTextEdit::textChanged, this, [edit, text] {
                if (text)
                    text->setText(edit->toPlainText());
            });
            column->addWidget(edit);
        } else {
            auto *edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("input_") + key);
            edit->setMinimumHeight(36);
            const std::optional<QString> hint = french ? m_field.hintFr : m_field.hintEn;
            edit->setPlaceholderText(m_field.type == T::Date ? QStringLiteral("YYYY-MM-DD") : hint.value_or(QString()));
            // The pattern lets through digits only, so neither "12.5" nor "-3" can be typed. An
            // empty line still passes, which lets the user clear the field.
            if (m_field.type == T::Number || m_field.type == T::Money || m_field.type == T::Percent)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            const QVariant v = m_controller->valueOf(key);
            edit->setText(text ? text->text() : (v.isValid() && !v.isNull() ? v.toString() : QString()));
            if (text) {
                // textEdited fires for typing but not for setText, so text coming from the
                // controller is not sent back to it.
                connect(edit, &QLineEdit::textEdited, text, [text](const QString &t) { text->setText(t); });
                connect(text, &IntakeTextController::textChanged, edit, [edit](const QString &t) {
                    // Setting a line edit's text moves the cursor to the end. While the user
                    // types, the texts are already equal and the cursor stays where it is.
                    if (edit->text() != t)
                        edit->setText(t);
                });
            } else {
                // Without a text controller the typed string goes straight into the controller's
                // value for this key.
                connect(edit, &QLineEdit::textEdited, this,
                        [this, key](const QString &t) { m_controller->setValue(key, t); });
            }
            column->addWidget(edit);
        }
    } else if (m_field.type == T::Select || m_field.type == T::MultiSelect) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        // This list runs parallel to m_field.options: chip i belongs to option i. The guarded
        // pointers turn null when a button is deleted, and the refresh function skips those.
        QList<QPointer<QPushButton>> chips;
        for (const CategoryFieldOption &o : m_field.options) {
            auto *chip = new QPushButton(optionLabel(o, french), this);
            chip->setObjectName(QStringLiteral("option_") + key + QLatin1Char('_') + o.value);
            chip->setCheckable(true);
            chip->setStyleSheet(chipStyle());
            chip->setCursor(Qt::PointingHandCursor);
            const bool multi = m_field.type == T::MultiSelect;
            const QString value = o.value;
            // A click flips the checkable button by itself before this runs. The flip is only
            // provisional, since the next refresh sets each chip from the controller's value.
            connect(chip, &QPushButton::clicked, this, [this, key, value, multi] {
                if (multi)
                    m_controller->toggleMulti(key, value);
                else
                    m_controller->toggleSingle(key, value);
            });
            row->addWidget(chip);
            chips << chip;
        }
        row->addStretch();
        column->addLayout(row);
        const bool multi = m_field.type == T::MultiSelect;
        m_refreshInput = [this, chips, key, multi] {
            // A single choice is wrapped in a list of one, so the same lookup serves both kinds.
            // With options S, M and L and the value "M", only the second chip ends up checked.
            const QStringList chosen =
                multi ? m_controller->listValueOf(key) : QStringList{m_controller->valueOf(key).toString()};
            for (int i = 0; i < chips.size() && i < m_field.options.size(); ++i)
                if (chips[i])
                    chips[i]->setChecked(chosen.contains(m_field.options[i].value));
        };
    } else if (m_field.type == T::Toggle) {
        auto *box = new QCheckBox(InventoryStrings(l10nFor(this)).yes(), this);
        box->setObjectName(QStringLiteral("input_") + key);
        // Listens to clicked, not toggled: setChecked in the refresh function emits toggled as
        // well, which would write the value back on each refresh.
        connect(box, &QCheckBox::clicked, this, [this, key](bool on) { m_controller->setValue(key, on); });
        column->addWidget(box);
        m_refreshInput = [this, box, key] { box->setChecked(m_controller->boolValueOf(key)); };
    } else if (m_field.type == T::Photos) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        QList<QPointer<QPushButton>> slotButtons;
        for (const CategoryFieldOption &o : m_field.options) {
            auto *slot = new QPushButton(optionLabel(o, french), this);
            slot->setObjectName(QStringLiteral("photo_") + key + QLatin1Char('_') + o.value);
            slot->setCheckable(true);
            slot->setStyleSheet(chipStyle());
            const QString slotName = o.value;
            connect(slot, &QPushButton::clicked, this, [this, key, slotName] {
                // The click has already flipped the button, so even with no chooser the refresh is
                // needed to put it back to match the stored photos.
                if (!m_choosePhoto) {
                    m_refreshInput();
                    return;
                }
                const auto picture = m_choosePhoto(key, slotName);
                if (picture) {
                    // The whole map is read, changed and stored again, so the other slots keep
                    // their pictures. With front already stored, choosing back gives a map of
                    // both; with nothing stored, the map starts out empty.
                    QVariantMap photos = m_controller->valueOf(key).toMap();
                    photos.insert(slotName, *picture);
                    m_controller->setValue(key, photos);
                }
                // Runs after a cancel too, where nothing was stored and the button must lose the
                // flip made by the click.
                m_refreshInput();
            });
            row->addWidget(slot);
            slotButtons << slot;
        }
        row->addStretch();
        column->addLayout(row);
        m_refreshInput = [this, slotButtons, key] {
            const QVariantMap photos = m_controller->valueOf(key).toMap();
            // A slot is checked when it holds a non-empty string; a missing entry converts to an
            // empty string and leaves it unchecked.
            for (int i = 0; i < slotButtons.size() && i < m_field.options.size(); ++i)
                if (slotButtons[i])
                    slotButtons[i]->setChecked(!photos.value(m_field.options[i].value).toString().isEmpty());
        };
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error_") + key);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    // Must come after both labels exist, because refresh writes to them without a null check.
    refresh();
}

QString CategoryFieldInput::errorText() const
{
    // isVisibleTo asks whether the label would show if this widget were shown, so the answer is
    // right even before the window is on screen.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void CategoryFieldInput::refresh()
{
    // Empty for the text, number, percent and date inputs, which have no refresh function.
    if (m_refreshInput)
        m_refreshInput();
    const InventoryStrings s(l10nFor(this));
    QString error;
    QRgb colour = KivoColors::failure;
    // An error wins over the suspect warning, so at most one message shows. Within an error, an
    // invalid value is told apart from a missing one.
    if (m_controller->showsError(m_field)) {
        error = m_controller->isInvalid(m_field) ? s.imeiInvalid() : s.fieldRequired();
    } else if (m_controller->isSuspect(m_field)) {
        error = s.imeiSuspect();
        colour = KivoColors::warning;
    }
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_error->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(QColor::fromRgba(colour).name()));
    // The field's name turns to the failure colour for errors only; a suspect value leaves it in
    // the normal colour.
    m_label->setStyleSheet(QStringLiteral("font-weight:600;color:%1;")
                               .arg(m_controller->showsError(m_field)
                                        ? QColor::fromRgba(KivoColors::failure).name()
                                        : QColor::fromRgba(KivoColors::secondaryText).name()));
}
