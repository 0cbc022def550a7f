/*
 * Supplies building blocks for intake screens: input helpers, condition inputs wired to the intake
 * controller, and small display widgets for notices, waiting reasons and offers. The free
 * functions create and style widgets, while the caller decides where they go; digitsField and
 * iconAction return them without a parent, so placing them in a widget's layout is what gives them
 * an owner. NoticeBox and OfferCard remember what they show: the first paints from its stored
 * colour, the second compares a new offer with the last one before rebuilding its card.
 */
#include "features/devices/presentation/widgets/device_intake_widgets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_text_field.h"
#include "features/categories/domain/category_template.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/widgets/category_field_input.h"
#include "features/devices/presentation/widgets/valuation_breakdown_card.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace DeviceIntakeUi {

QString money(qint64 amount)
{
    return kivoMoney(amount);
}

KivoTextField *digitsField(const QString &objectName, int maxLength)
{
    auto *field = new KivoTextField({.keyboardType = KivoKeyboardType::number});
    field->setObjectName(objectName);
    if (maxLength > 0)
        field->lineEdit()->setMaxLength(maxLength);
    // The pattern has to match the whole text, so a single letter makes it invalid, while the *
    // still accepts an empty field.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    return field;
}

QToolButton *iconAction(const QString &icon, const QString &objectName)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setIcon(KivoIcons::material(icon, QColor::fromRgba(KivoColors::accent), 22));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(48, 48);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, AppStyle::Look::tintedIconButton);
    return b;
}

// `context` serves just to pick the language. Nothing already in `box` is removed, so a second
// call appends a second set of inputs.
void addConditionInputs(QVBoxLayout *box, const CategoryTemplate &category, CategoryIntakeController *intake,
                        QWidget *context)
{
    if (!box || !intake)
        return;
    for (const CategoryField &field : category.fieldsIn(CategoryFieldGroup::Physical)) {
        auto *input = new CategoryFieldInput(field, intake, CategoryTexts::frenchAt(context), {}, box->parentWidget());
        input->setObjectName(QStringLiteral("condition_") + field.key);
        // Passing the input as the context object ends the connection when the input is destroyed,
        // so the lambda cannot run on a deleted widget while the controller lives on.
        QObject::connect(intake, &CategoryIntakeController::stateChanged, input, [input] { input->refresh(); });
        box->addWidget(input);
    }
}

// `field` must not be null. Text such as " 12 " gives "12", and a field holding just spaces gives
// nullopt.
std::optional<QString> trimmedText(const KivoTextField *field)
{
    const QString text = field->text().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText).withLetterSpacing(0.8),
                              KivoQColors::secondaryText, QString(), parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setText(text.toUpper());
    return label;
}

NoticeBox::NoticeBox(const QColor &color, const QString &icon, QWidget *parent) : QWidget(parent), m_color(color)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    m_headline = kivoLabel(AppTextStyles::bodyMedium(), color, QStringLiteral("noticeHeadline"), this);
    QFont f = m_headline->font();
    f.setBold(true);
    m_headline->setFont(f);
    m_headline->setWordWrap(true);
    col->addWidget(m_headline);
    m_line = kivoLabel(AppTextStyles::bodySmall(KivoQColors::secondaryText), KivoQColors::secondaryText,
                       QStringLiteral("noticeLine"), this);
    m_line->setWordWrap(true);
    col->addWidget(m_line);
    row->addLayout(col, 1);
    // Comes last because setColor writes to m_icon and m_headline, which must exist by then.
    setColor(color, icon);
}

void NoticeBox::setColor(const QColor &color, const QString &icon)
{
    m_color = color;
    m_icon->setPixmap(KivoIcons::material(icon, color, 20).pixmap(20, 20));
    QPalette p = m_headline->palette();
    p.setColor(QPalette::WindowText, color);
    m_headline->setPalette(p);
    update();
}

void NoticeBox::setTexts(const QString &headline, const QString &line)
{
    m_headline->setText(headline);
    m_line->setText(line);
    m_line->setVisible(!line.isEmpty());
    updateGeometry();
}

void NoticeBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.08);
    QColor border = m_color;
    border.setAlphaF(0.35);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A 1-pixel pen is centred on the path, so the half-pixel inset keeps the whole border inside
    // the widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void WaitingLine::say(const QString &why) const
{
    text->setText(why);
    row->setVisible(!why.isEmpty());
}

// The row belongs to `parent` but is not put in a layout here; the caller does that, then calls
// say(), which also hides the row when the reason is empty. The returned struct holds plain
// pointers, so copies of it drive the same widgets.
WaitingLine makeWaitingLine(const QString &rowName, const QString &textName, QWidget *parent)
{
    WaitingLine line;
    line.row = new QWidget(parent);
    line.row->setObjectName(rowName);
    auto *layout = new QHBoxLayout(line.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(line.row);
    icon->setPixmap(KivoIcons::material(QStringLiteral("info_outline"), QColor::fromRgba(KivoColors::information), 16)
                        .pixmap(16, 16));
    layout->addWidget(icon, 0, Qt::AlignTop);
    line.text = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::information)),
                          QColor::fromRgba(KivoColors::information), textName, line.row);
    line.text->setWordWrap(true);
    layout->addWidget(line.text, 1);
    return line;
}

OfferCard::OfferCard(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
}

void OfferCard::show(const Valuation &valuation, const QString &title, const QColor &color)
{
    if (m_card && m_shown == valuation && m_title == title && m_color == color)
        return;
    m_shown = valuation;
    m_title = title;
    m_color = color;
    m_amount = valuation.amount;
    // Deleting the old card also takes it out of the layout, and on the first call the pointer is
    // null, which delete ignores. A pointer obtained earlier from card() is dangling once a
    // different offer is shown.
    delete m_card;
    m_card = new ValuationBreakdownCard(valuation, title, color, this);
    layout()->addWidget(m_card);
}

} // namespace DeviceIntakeUi
