/*
 * Builds the input for one category field and keeps its look in step with the
 * CategoryIntakeController. The constructor picks a builder by field type; the builder creates the
 * child widgets and connects them, then refresh() fills in value, colours and error state from the
 * controller. User input travels the other way: typed text goes through the field's
 * IntakeTextController, while chips, switch, slider, date and photos write to the controller under
 * the field's key. The controller holds the value, so refresh() must show it without writing it
 * back, which is why it blocks signals on the slider and the switch.
 */
#include "features/categories/presentation/widgets/category_field_input.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_flow_layout.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_switch.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/category_texts.h"

#include <QCalendarWidget>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Draws a chip's marker on a 12 by 12 pixmap: a tick made of two strokes, or a filled dot 7 px
// wide centred at (6, 6).
QIcon dotIcon(const QColor &colour, bool check)
{
    QPixmap pm(12, 12);
    // A new QPixmap has undefined contents, so it has to be cleared before anything is painted on
    // it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (check) {
        p.setPen(QPen(colour, 2));
        p.drawPolyline(QPolygonF{QPointF(2, 6.5), QPointF(5, 9.5), QPointF(10.5, 3)});
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(2.5, 2.5, 7, 7));
    }
    return QIcon(pm);
}

// Both limits belong to the better band: 85 is success, 84.9 is warning, 60 is warning and 59 is
// failure. The value itself is compared, not its place between the field's minimum and maximum.
QColor bandFor(double value)
{
    if (value >= 85)
        return KivoQColors::success;
    if (value >= 60)
        return KivoQColors::warning;
    return KivoQColors::failure;
}

} // namespace

// Needs a controller that is not null: the builders and refresh() use it without a check. The
// order matters too, since the builders add to the column layout and refresh() uses the widgets
// they made.
CategoryFieldInput::CategoryFieldInput(CategoryField field, CategoryIntakeController *controller, bool french,
                                       CategoryPhotoServices photos, QWidget *parent)
    : QWidget(parent), m_field(std::move(field)), m_controller(controller), m_french(french)
{
    setObjectName(QStringLiteral("field_") + m_field.key);
    m_dark = AppTheme::isDark(parent ? parent : this);
    // The builders reach this layout through layout(), and buildPercent() casts it to QVBoxLayout,
    // so it must be installed before the switch and stay of that type.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    using T = CategoryFieldType;
    // There is no default branch, so a new field type needs a case here and one in refresh(),
    // which relies on the members set by the matching builder.
    switch (m_field.type) {
    case T::Text:
    case T::LongText:
    case T::Number:
    case T::Money:
        buildTextLike();
        break;
    case T::Identifier:
        buildIdentifier();
        break;
    case T::Percent:
        buildPercent();
        break;
    case T::Select:
    case T::MultiSelect:
        buildChips();
        break;
    case T::Toggle:
        buildToggle();
        break;
    case T::Date:
        buildDate();
        break;
    case T::Photos:
        buildPhotos(std::move(photos));
        break;
    }
    // The builders leave colours, error marks and most values unset; this first call supplies
    // them.
    refresh();
}

// Creates the frame that styleBox() paints. Its object name is the selector in the style sheet, so
// the two have to stay together. The frame is not in the column yet; the builder adds it once its
// row is filled.
QFrame *CategoryFieldInput::makeBox()
{
    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("box_") + m_field.key);
    m_box->setMinimumHeight(44);
    return m_box;
}

// Puts the label into the column at once but returns only the row inside the new box. The caller
// fills the row and then adds m_box to the column, which keeps the label above the box. The end
// margin is 12 for text and 8 for a date, whose row ends in a clear button.
QHBoxLayout *CategoryFieldInput::beginBox(int endMargin)
{
    m_label = new CategoryFieldLabel(m_field, m_french, false, this);
    layout()->addWidget(m_label);
    auto *row = new QHBoxLayout(makeBox());
    row->setContentsMargins(12, 4, endMargin, 4);
    return row;
}

// Ties m_line to the text controller in both directions. With a null controller the line starts
// empty and stays unconnected. m_line must exist before the call.
void CategoryFieldInput::bindLine(IntakeTextController *text)
{
    m_line->setText(text ? text->text() : QString());
    if (!text)
        return;
    // textEdited comes from the user's editing and not from setText(), so a text set by the
    // controller is not sent back to it. With the text controller as context, the connection ends
    // when that object is destroyed.
    connect(m_line, &QLineEdit::textEdited, text, [text](const QString &t) { text->setText(t); });
    connect(text, &IntakeTextController::textChanged, m_line, [this](const QString &t) {
        // A typed text that comes back from the controller already equals the line's text and is
        // skipped. Setting it again would move the cursor to the end while the user edits in the
        // middle.
        if (m_line->text() != t)
            m_line->setText(t);
    });
}

// Paints the box's fill and border. The "#name" selector limits the border to the frame itself, so
// the label and input inside don't get one too. The field key is part of that name, so it must
// hold only characters valid in a style sheet id, such as letters, digits and "_".
void CategoryFieldInput::styleBox(const QColor &border, double width)
{
    if (!m_box)
        return;
    m_border = border;
    const QColor fill = QColor::fromRgba(m_dark ? KivoColors::surfaceDark : KivoColors::fillLight);
    m_box->setStyleSheet(QStringLiteral("#%1{background:%2;border:%3px solid %4;border-radius:12px;}"
                                        "QLineEdit,QPlainTextEdit{background:transparent;border:none;}")
                             .arg(m_box->objectName(), fill.name())
                             .arg(width)
                             .arg(KivoColors::css(border.rgba())));
}

// Serves four types: LongText gets a QPlainTextEdit, and Text, Number and Money share a QLineEdit.
// A missing hint or suffix becomes an empty string.
void CategoryFieldInput::buildTextLike()
{
    using T = CategoryFieldType;
    QHBoxLayout *row = beginBox(12);
    QFrame *box = m_box;
    IntakeTextController *text = m_controller->controllerFor(m_field.key);
    const QString hint = CategoryTexts::pick(m_french, m_field.hintEn.value_or(QString()), m_field.hintFr);
    if (m_field.type == T::LongText) {
        m_plain = new QPlainTextEdit(box);
        m_plain->setObjectName(QStringLiteral("input_") + m_field.key);
        m_plain->setPlaceholderText(hint);
        // Room for four lines plus 12 px: with a line spacing of 16 px the height is 4 * 16 + 12 =
        // 76.
        m_plain->setFixedHeight(4 * m_plain->fontMetrics().lineSpacing() + 12);
        m_plain->setPlainText(text ? text->text() : QString());
        // Unlike textEdited on a line, this signal also fires when the program sets the text. The
        // comparisons here and in the connection below stop the two sides from answering each
        // other, and the starting text is set before connecting so that loading it writes nothing.
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this, text] {
            if (text && text->text() != m_plain->toPlainText())
                text->setText(m_plain->toPlainText());
        });
        if (text)
            connect(text, &IntakeTextController::textChanged, m_plain, [this](const QString &t) {
                if (m_plain->toPlainText() != t)
                    m_plain->setPlainText(t);
            });
        row->addWidget(m_plain, 1);
    } else {
        m_line = new QLineEdit(box);
        m_line->setObjectName(QStringLiteral("input_") + m_field.key);
        m_line->setPlaceholderText(hint);
        // Accepts digits only: no sign, decimal point or separator, though an empty line is
        // allowed. The validator acts on user input; a text set through bindLine() is shown as it
        // is.
        if (m_field.type == T::Number || m_field.type == T::Money)
            m_line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_line));
        bindLine(text);
        row->addWidget(m_line, 1);
    }
    // A money field shows the app's currency symbol even if the field has a suffix of its own.
    const QString suffix = m_field.type == T::Money
                               ? kivoCurrencySymbol()
                               : CategoryTexts::pick(m_french, m_field.suffix.value_or(QString()), m_field.suffixFr);
    if (!suffix.isEmpty()) {
        auto *s = new QLabel(suffix, box);
        s->setObjectName(QStringLiteral("suffix"));
        AppStyle::mark(s, AppStyle::Look::caption);
        row->addWidget(s);
    }
    layout()->addWidget(box);
}

// For this type the field's limits are lengths, not values: maxValue caps the digits that can be
// typed, and minValue is the exact length at which refresh() marks the number complete.
void CategoryFieldInput::buildIdentifier()
{
    QHBoxLayout *row = beginBox(12);
    QFrame *box = m_box;
    m_leadIcon = new QLabel(box);
    row->addWidget(m_leadIcon);
    m_line = new QLineEdit(box);
    m_line->setObjectName(QStringLiteral("input_") + m_field.key);
    m_line->setPlaceholderText(CategoryTexts::pick(m_french, m_field.hintEn.value_or(QString()), m_field.hintFr));
    m_line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_line));
    // A missing, zero or negative limit leaves the line's default length. The limit is set before
    // bindLine(), so a longer stored text is cut in the line while the controller keeps it whole,
    // as setText() does not emit textEdited.
    if (m_field.maxValue && *m_field.maxValue > 0)
        m_line->setMaxLength(*m_field.maxValue);
    QFont mono = m_line->font();
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    mono.setStyleHint(QFont::Monospace);
    m_line->setFont(mono);
    bindLine(m_controller->controllerFor(m_field.key));
    row->addWidget(m_line, 1);
    m_gauge = new QLabel(box);
    m_gauge->setObjectName(QStringLiteral("gauge"));
    row->addWidget(m_gauge);
    layout()->addWidget(box);
    // The error and warning labels share the space under the box. refresh() shows at most one of
    // them, as the warning requires that no error is shown.
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error_") + m_field.key);
    m_error->setWordWrap(true);
    AppStyle::mark(m_error, AppStyle::Look::errorText);
    layout()->addWidget(m_error);
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("warning_") + m_field.key);
    m_warning->setWordWrap(true);
    AppStyle::mark(m_warning, AppStyle::Look::warningText);
    QFont warningFont = m_warning->font();
    warningFont.setPixelSize(12);
    m_warning->setFont(warningFont);
    layout()->addWidget(m_warning);
}

// Puts icon, label and current value above a slider. The slider's positions are step numbers from
// 0 to the number of divisions, and they are converted to field values here and back again in
// refresh().
void CategoryFieldInput::buildPercent()
{
    auto *row = new QHBoxLayout;
    m_percentIcon = new QLabel(this);
    auto *label = new QLabel(CategoryTexts::pick(m_french, m_field.labelEn, m_field.labelFr), this);
    AppStyle::mark(label, AppStyle::Look::fieldLabel);
    m_valueLabel = new QLabel(this);
    m_valueLabel->setObjectName(QStringLiteral("percentValue"));
    QFont valueFont = m_valueLabel->font();
    valueFont.setWeight(QFont::Bold);
    m_valueLabel->setFont(valueFont);
    row->addWidget(m_percentIcon);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(m_valueLabel);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    const int low = m_field.minValue.value_or(0);
    const int high = m_field.maxValue.value_or(100);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("input_") + m_field.key);
    // The slider runs in divisions: round(high - low) of them, 1 to 100.
    const int divisions = std::clamp(int(std::lround(double(high - low))), 1, 100);
    m_slider->setRange(0, divisions);
    m_slider->setPageStep(1);
    // A wheel turned to scroll the form past the slider scrolls the form: the slider takes the
    // wheel only once it has the focus (a click or Tab).
    m_slider->setFocusPolicy(Qt::StrongFocus);
    m_slider->installEventFilter(this);
    // Turns a step into a value and stores it as rounded text. With limits 50 and 100 there are 50
    // divisions, so step 20 gives 50 + 50 * 20 / 50 = 70, stored as "70". An unchanged text is not
    // written again.
    connect(m_slider, &QSlider::valueChanged, this, [this, low, high, divisions](int step) {
        const double value = low + (high - low) * double(step) / divisions;
        const QString text = QString::number(std::lround(value));
        if (m_controller->valueOf(m_field.key).toString() != text || !m_controller->valueOf(m_field.key).isValid())
            m_controller->setValue(m_field.key, text);
    });
    layout()->addWidget(m_slider);
}

// Makes one checkable chip per option. m_chips keeps the order of m_field.options, because
// refresh() pairs chip and option by index.
void CategoryFieldInput::buildChips()
{
    m_label = new CategoryFieldLabel(m_field, m_french, false, this);
    layout()->addWidget(m_label);
    auto *holder = new QWidget(this);
    auto *flow = new KivoFlowLayout(holder, 8);
    const bool multi = m_field.type == CategoryFieldType::MultiSelect;
    for (const CategoryFieldOption &o : m_field.options) {
        auto *chip = new QPushButton(CategoryTexts::pick(m_french, o.labelEn, o.labelFr), holder);
        chip->setObjectName(QStringLiteral("option_") + m_field.key + QLatin1Char('_') + o.value);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("severity", o.severity);
        const QString value = o.value;
        connect(chip, &QPushButton::clicked, this, [this, value, multi] {
            // The chip's look follows the controller, not the click.
            if (multi)
                m_controller->toggleMulti(m_field.key, value);
            else
                m_controller->toggleSingle(m_field.key, value);
            // The click has already flipped the chip's own checked state. Refreshing sets all
            // chips from the stored value, which also unchecks the previous choice of a single
            // select.
            refresh();
        });
        flow->addWidget(chip);
        m_chips << chip;
    }
    layout()->addWidget(holder);
}

// Builds a row that works as one large switch: the switch reports its own clicks, and the event
// filter handles clicks on the rest of the row.
void CategoryFieldInput::buildToggle()
{
    m_toggleRow = new QFrame(this);
    m_toggleRow->setObjectName(QStringLiteral("toggleRow_") + m_field.key);
    m_toggleRow->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(m_toggleRow);
    row->setContentsMargins(12, 8, 12, 8);
    m_toggleIcon = new QLabel(m_toggleRow);
    row->addWidget(m_toggleIcon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = new QLabel(CategoryTexts::pick(m_french, m_field.labelEn, m_field.labelFr), m_toggleRow);
    AppStyle::mark(label, AppStyle::Look::fieldLabel);
    texts->addWidget(label);
    // In French a missing French help falls back to the English one. A French help that is present
    // but empty does not fall back, and no help line is made.
    const std::optional<QString> help = m_french && m_field.helpFr ? m_field.helpFr : m_field.helpEn;
    if (help && !help->isEmpty()) {
        auto *h = new QLabel(*help, m_toggleRow);
        h->setWordWrap(true);
        AppStyle::mark(h, AppStyle::Look::smallCaption);
        texts->addWidget(h);
    }
    row->addLayout(texts, 1);
    m_switch = new KivoSwitch(m_toggleRow);
    m_switch->setObjectName(QStringLiteral("input_") + m_field.key);
    // clicked, unlike toggled, is not emitted by setChecked(), so only a real click on the switch
    // writes the value.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { m_controller->setValue(m_field.key, on); });
    row->addWidget(m_switch);
    m_toggleRow->installEventFilter(this);
    layout()->addWidget(m_toggleRow);
}

// The date is shown as the text of a flat button, which opens the picker when clicked; nothing can
// be typed. refresh() hides the clear button while no date is stored.
void CategoryFieldInput::buildDate()
{
    QHBoxLayout *row = beginBox(8);
    QFrame *box = m_box;
    auto *open = new QPushButton(box);
    open->setObjectName(QStringLiteral("input_") + m_field.key);
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setIcon(
        KivoIcons::material(QStringLiteral("calendar_today"), QColor::fromRgba(KivoColors::secondaryText), 18));
    AppStyle::mark(open, AppStyle::Look::leftFlatButton);
    m_dateBox = open;
    connect(open, &QPushButton::clicked, this, &CategoryFieldInput::openDatePicker);
    row->addWidget(open, 1);
    m_clearDate = new QToolButton(box);
    m_clearDate->setObjectName(QStringLiteral("clearDate"));
    m_clearDate->setAutoRaise(true);
    m_clearDate->setIcon(KivoIcons::material(QStringLiteral("close"), QColor::fromRgba(KivoColors::secondaryText), 16));
    // An invalid QVariant stands for "no date", and refresh() then shows the hint again.
    connect(m_clearDate, &QToolButton::clicked, this, [this] { m_controller->setValue(m_field.key, QVariant()); });
    row->addWidget(m_clearDate);
    layout()->addWidget(box);
}

// Opens a sheet with a calendar and an OK button. Only OK writes a date; closing the sheet another
// way leaves the stored value as it was.
void CategoryFieldInput::openDatePicker()
{
    const QDate today = QDate::currentDate();
    const QDate stored = QDate::fromString(m_controller->valueOf(m_field.key).toString(), Qt::ISODate);
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("datePicker_") + m_field.key);
    auto *calendar = new QCalendarWidget(sheet);
    calendar->setObjectName(QStringLiteral("dateCalendar"));
    // The range runs from 1 January twenty years back to 1 January twenty years ahead. In 2030
    // that is 2010-01-01 to 2050-01-01, so the rest of 2050 can't be picked.
    calendar->setMinimumDate(QDate(today.year() - 20, 1, 1));
    calendar->setMaximumDate(QDate(today.year() + 20, 1, 1));
    // An empty or unreadable stored date parses to an invalid QDate, and the calendar then starts
    // on today.
    calendar->setSelectedDate(stored.isValid() ? stored : today);
    sheet->body()->addWidget(calendar);
    QPushButton *ok = sheet->makeButton(QStringLiteral("OK"), true, QStringLiteral("dateOk"));
    sheet->body()->addWidget(ok);
    // The guard covers this widget being destroyed while the sheet is open: OK then closes the
    // sheet without touching the field.
    QPointer<CategoryFieldInput> self = this;
    connect(ok, &QPushButton::clicked, sheet, [self, sheet, calendar] {
        // The format must remain the ISO one, since the picker parses the stored text with
        // Qt::ISODate when it is opened again.
        if (self)
            self->m_controller->setValue(self->m_field.key,
                                         calendar->selectedDate().toString(QStringLiteral("yyyy-MM-dd")));
        sheet->accept();
    });
    sheet->open(this);
}

// Hands the field over to a ConditionPhotoSlots widget, which gets its starting photos and error
// state here and reports changes through a callback.
void CategoryFieldInput::buildPhotos(CategoryPhotoServices photos)
{
    ConditionPhotoSlots::Options o;
    o.field = m_field;
    o.french = m_french;
    o.productId = m_controller->productId();
    o.photos = m_controller->valueOf(m_field.key).toMap();
    QPointer<CategoryIntakeController> controller = m_controller;
    const QString key = m_field.key;
    // The callback holds a guarded controller and a copy of the key instead of this widget, so it
    // does not depend on the widget's lifetime. An empty map is stored as an invalid QVariant, so
    // removing the last photo leaves no value behind.
    o.changed = [controller, key](const QVariantMap &map) {
        if (controller)
            controller->setValue(key, map.isEmpty() ? QVariant() : QVariant(map));
    };
    o.showsError = m_controller->showsError(m_field);
    o.services = std::move(photos);
    m_photos = new ConditionPhotoSlots(std::move(o), this);
    layout()->addWidget(m_photos);
}

// Watches two widgets: the toggle row, to make all of it clickable, and the slider, to pass on
// wheel turns while it has no focus.
bool CategoryFieldInput::eventFilter(QObject *watched, QEvent *event)
{
    // The press is consumed so that it does not travel on to the parent widgets; the value changes
    // on release.
    if (watched == m_toggleRow && event->type() == QEvent::MouseButtonPress)
        return true;
    if (watched == m_toggleRow && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_controller->setValue(m_field.key, !m_controller->boolValueOf(m_field.key));
        return true;
    }
    if (watched == m_slider && event->type() == QEvent::Wheel && !m_slider->hasFocus()) {
        // Not taken here: it goes on to the scroll area around the form.
        event->ignore();
        // Returning true keeps the slider from handling the wheel, and the ignored state set above
        // lets Qt offer the event to the parent. Both are needed: returning false would move the
        // slider.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Uses isHidden() rather than isVisible(), so the text is returned even while the window around
// the field has not been shown. Types without an error label give an empty string.
QString CategoryFieldInput::errorText() const
{
    return m_error && !m_error->isHidden() ? m_error->text() : QString();
}

QString CategoryFieldInput::warningText() const
{
    return m_warning && !m_warning->isHidden() ? m_warning->text() : QString();
}

// Gives the count, such as "8/15", only while the number is incomplete; a complete one shows an
// icon instead.
QString CategoryFieldInput::gaugeText() const
{
    return m_gauge && !m_gaugeComplete ? m_gauge->text() : QString();
}

// Returns what the user sees, not the stored value: an unset percentage reads as its maximum, and
// an unset date as the hint or a dash.
QString CategoryFieldInput::valueText() const
{
    if (m_valueLabel)
        return m_valueLabel->text();
    if (m_dateBox)
        return m_dateBox->text();
    return {};
}

// Brings the widgets in line with the controller and can be called repeatedly. The texts of lines
// and text boxes are not set here, as their own connections keep them current.
void CategoryFieldInput::refresh()
{
    using T = CategoryFieldType;
    const QString key = m_field.key;
    m_showsError = m_controller->showsError(m_field);
    if (m_label)
        m_label->setError(m_showsError);
    const QColor neutral = QColor::fromRgba(m_dark ? KivoColors::borderDark : KivoColors::borderLight);
    switch (m_field.type) {
    case T::Text:
    case T::LongText:
    case T::Number:
    case T::Money:
        styleBox(m_showsError ? KivoQColors::failure : neutral, m_showsError ? 1.5 : 1);
        break;
    case T::Identifier: {
        const QString typed = m_line->text();
        m_gaugeComplete = false;
        if (m_field.minValue) {
            // Complete means exactly minValue characters. With 15, eight typed digits show "8/15",
            // fifteen show the check icon and sixteen would show "16/15".
            m_gaugeComplete = typed.size() == *m_field.minValue;
            if (m_gaugeComplete) {
                m_gauge->setPixmap(
                    KivoIcons::material(QStringLiteral("check_circle"), KivoQColors::success, 18).pixmap(18, 18));
            } else {
                m_gauge->setPixmap(QPixmap());
                m_gauge->setText(QStringLiteral("%1/%2").arg(typed.size()).arg(*m_field.minValue));
                AppStyle::mark(m_gauge, AppStyle::Look::caption);
            }
        } else {
            m_gauge->clear();
        }
        const QColor iconColour = m_showsError      ? KivoQColors::failure
                                  : m_gaugeComplete ? KivoQColors::success
                                                    : QColor::fromRgba(KivoColors::secondaryText);
        m_leadIcon->setPixmap(
            KivoIcons::material(categoryMaterialIcon(m_field.iconKey), iconColour, 18).pixmap(18, 18));
        // An error outranks completeness: the border is failure coloured if an error is shown,
        // soft green if the number is complete, and neutral otherwise. The first two are 1.5 px
        // wide.
        styleBox(m_showsError      ? KivoQColors::failure
                 : m_gaugeComplete ? KivoColors::withOpacity(KivoQColors::success.rgba(), 0.6)
                                   : neutral,
                 m_showsError || m_gaugeComplete ? 1.5 : 1);
        const CategoryTexts s(CategoryTexts::frenchAt(this));
        QString error;
        if (m_showsError) {
            const std::optional<ImeiProblem> problem = m_controller->imeiProblem(m_field);
            // The order matters: the problem is an optional and may only be read after the first
            // test. An error shown without a reported problem is worded as a required field.
            error = !problem || *problem == ImeiProblem::Empty ? s.required()
                    : *problem == ImeiProblem::NotNumeric      ? s.imeiNotNumeric()
                    : *problem == ImeiProblem::WrongLength     ? s.imeiWrongLength()
                                                               : s.imeiBadCheck();
        }
        m_error->setText(error);
        m_error->setVisible(!error.isEmpty());
        // A suspect number gets the bad-check wording as a warning as long as no error is shown,
        // so the two labels don't appear together.
        const bool warn = !m_showsError && m_controller->isSuspect(m_field);
        m_warning->setText(warn ? s.imeiBadCheck() : QString());
        m_warning->setVisible(warn);
        break;
    }
    case T::Percent: {
        const double low = m_field.minValue.value_or(0);
        const double high = m_field.maxValue.value_or(100);
        // An unset value is displayed as the maximum, and a stored 130 in a field from 0 to 100 as
        // 100; neither is written back. std::clamp needs its limits in order, hence the min and
        // max for reversed ones.
        const double shown =
            std::clamp(m_controller->doubleValueOf(key, high), std::min(low, high), std::max(low, high));
        m_band = bandFor(shown);
        const QString suffix = CategoryTexts::pick(m_french, m_field.suffix.value_or(QString()), m_field.suffixFr);
        m_valueLabel->setText(QString::number(std::lround(shown)) + (suffix.isEmpty() ? QStringLiteral("%") : suffix));
        AppStyle::mark(m_valueLabel, m_band == KivoQColors::success   ? AppStyle::Look::successText
                                     : m_band == KivoQColors::warning ? AppStyle::Look::warningText
                                                                      : AppStyle::Look::failureText);
        m_percentIcon->setPixmap(KivoIcons::material(categoryMaterialIcon(m_field.iconKey), m_band, 18).pixmap(18, 18));
        const int divisions = m_slider->maximum();
        // The reverse of the slider's handler: with limits 50 and 100 and 50 divisions, 70 gives
        // 20 / 50 * 50 = step 20. Limits that are equal or reversed give step 0 and avoid a
        // division by zero.
        const int step = high > low ? int(std::lround((shown - low) / (high - low) * divisions)) : 0;
        if (m_slider->value() != step) {
            // Without the block the handler would store the step's rounded value. In a field from
            // 0 to 500, a stored 183 lands on step 37, which stands for 185, so a mere refresh
            // would change the value.
            const QSignalBlocker block(m_slider);
            m_slider->setValue(step);
        }
        // The groove is 4 px high and the handle's margin of -6 px adds 6 above and below, which
        // makes the handle 16 by 16 px; the radius of 8 turns it into a circle.
        m_slider->setStyleSheet(
            QStringLiteral("QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}"
                           "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                           "QSlider::handle:horizontal{background:%2;width:16px;margin:-6px 0;border-radius:8px;}")
                .arg(KivoColors::css((KivoColors::withOpacity(m_band.rgba(), 0.16)).rgba()), m_band.name()));
        break;
    }
    case T::Select:
    case T::MultiSelect: {
        const bool multi = m_field.type == T::MultiSelect;
        const QVariant stored = m_controller->valueOf(key);
        // A single choice is wrapped in a list of one, or none if nothing is stored, so the loop
        // below serves both types. A stored value that matches no option leaves the chips
        // unchecked.
        const QStringList chosen =
            multi ? m_controller->listValueOf(key)
                  : (stored.isValid() && !stored.isNull() ? QStringList{stored.toString()} : QStringList{});
        for (int i = 0; i < m_chips.size() && i < m_field.options.size(); ++i) {
            const CategoryFieldOption &o = m_field.options[i];
            const QColor colour = categorySeverityColor(o.severity);
            const bool on = chosen.contains(o.value);
            m_chips[i]->setChecked(on);
            if (on)
                m_chips[i]->setStyleSheet(
                    QStringLiteral("QPushButton{background:%1;border:1.4px solid %2;border-radius:15px;"
                                   "padding:5px 12px;color:%3;font-weight:700;}")
                        .arg(KivoColors::css((KivoColors::withOpacity(colour.rgba(), m_dark ? 0.22 : 0.12)).rgba()),
                             KivoColors::css((KivoColors::withOpacity(colour.rgba(), 0.75)).rgba()), colour.name()));
            else
                m_chips[i]->setStyleSheet(
                    QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:15px;"
                                   "padding:5px 12px;color:%2;}")
                        .arg(m_showsError
                                 ? KivoColors::css((KivoColors::withOpacity(KivoQColors::failure.rgba(), 0.6)).rgba())
                                 : neutral.name(),
                             KivoColors::css(KivoColors::secondaryText)));
            // A multi select shows a tick on chosen chips and no icon on the others. A single
            // select has a dot on all its chips, faded to 35 percent when not chosen, so the
            // option's severity colour stays visible.
            if (multi)
                m_chips[i]->setIcon(on ? dotIcon(colour, true) : QIcon());
            else
                m_chips[i]->setIcon(dotIcon(on ? colour : KivoColors::withOpacity(colour.rgba(), 0.35), false));
        }
        break;
    }
    case T::Toggle: {
        const bool on = m_controller->boolValueOf(key);
        if (m_switch->isChecked() != on) {
            // Setting the switch from the stored value must not look like a change made by the
            // user.
            const QSignalBlocker block(m_switch);
            m_switch->setChecked(on);
        }
        m_toggleIcon->setPixmap(
            KivoIcons::material(categoryMaterialIcon(m_field.iconKey),
                                on ? KivoQColors::warning : QColor::fromRgba(KivoColors::secondaryText), 18)
                .pixmap(18, 18));
        // Switched on, the row turns into an amber notice.
        AppStyle::mark(m_toggleRow, on ? AppStyle::Look::warningPanel : AppStyle::Look::outlinedTile);
        break;
    }
    case T::Date: {
        const QVariant v = m_controller->valueOf(key);
        const QString text = v.isValid() && !v.isNull() ? v.toString() : QString();
        const QString hint = CategoryTexts::pick(m_french, m_field.hintEn.value_or(QString()), m_field.hintFr);
        // The stored text is shown unchanged. Without one the button falls back to the field's
        // hint, and then to a dash so that it is not blank.
        m_dateBox->setText(text.isEmpty() ? (hint.isEmpty() ? QStringLiteral("—") : hint) : text);
        m_clearDate->setVisible(!text.isEmpty());
        styleBox(m_showsError ? KivoQColors::failure : neutral, m_showsError ? 1.5 : 1);
        break;
    }
    case T::Photos:
        // The stored map replaces the displayed photos on each refresh, and an unset value becomes
        // an empty map.
        m_photos->setPhotos(m_controller->valueOf(key).toMap());
        m_photos->setShowsError(m_showsError);
        break;
    }
}
