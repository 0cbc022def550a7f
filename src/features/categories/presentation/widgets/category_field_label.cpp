/*
 * Draws the heading of an intake field and supplies the colour and icon helpers that go with it. A
 * stored icon key passes through two lookups before it becomes a drawable icon name, and both the
 * label row and the category badge take their icons by that path. The label row keeps its own copy
 * of the field, because each change of error state draws the icon again from the field's key. The
 * constructor builds the widgets without colours and leaves the first painting to the same method
 * that later switches the error look on and off.
 */
#include "features/categories/presentation/widgets/category_field_label.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_tint.h"
#include "features/categories/presentation/category_texts.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

// Severities run from 0 upwards, and whatever is not 0, 1 or 2, negative numbers included, ends in
// the failure colour.
QColor categorySeverityColor(int severity)
{
    if (severity == 0)
        return QColor::fromRgba(KivoColors::success);
    if (severity == 1)
        return QColor::fromRgba(KivoColors::warning);
    if (severity == 2) {
        const QColor a = QColor::fromRgba(KivoColors::warning);
        const QColor b = QColor::fromRgba(KivoColors::failure);
        // Blends each channel 55 % of the way from the warning colour to the failure colour, then
        // rounds to the nearest whole number. A channel of 200 in the first and 100 in the second
        // gives 200 - 100 * 0.55 = 145.
        auto mix = [](int x, int y) {
            const double v = x / 255.0 + (y / 255.0 - x / 255.0) * 0.55;
            return int(std::floor(v * 255.0 + 0.5));
        };
        return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
    }
    return QColor::fromRgba(KivoColors::failure);
}

QString categoryMaterialIcon(const std::optional<QString> &iconKey)
{
    // Built once, on the first call, and shared by later calls. Several keys may lead to one icon,
    // as "hardware" and "repair" do.
    static const QHash<QString, QString> names{
        {QStringLiteral("category"), QStringLiteral("category")},
        {QStringLiteral("phone"), QStringLiteral("phone_android")},
        {QStringLiteral("headphones"), QStringLiteral("support_agent")},
        {QStringLiteral("laptop"), QStringLiteral("devices")},
        {QStringLiteral("grocery"), QStringLiteral("shopping_bag")},
        {QStringLiteral("fashion"), QStringLiteral("star")},
        {QStringLiteral("drink"), QStringLiteral("all_inclusive")},
        {QStringLiteral("pharmacy"), QStringLiteral("monitor_heart")},
        {QStringLiteral("hardware"), QStringLiteral("handyman")},
        {QStringLiteral("beauty"), QStringLiteral("favorite")},
        {QStringLiteral("home"), QStringLiteral("storefront")},
        {QStringLiteral("sparkle"), QStringLiteral("auto_awesome")},
        {QStringLiteral("barcode"), QStringLiteral("qr_code")},
        {QStringLiteral("camera"), QStringLiteral("add_a_photo")},
        {QStringLiteral("calendar"), QStringLiteral("calendar_today")},
        {QStringLiteral("battery"), QStringLiteral("percent")},
        {QStringLiteral("note"), QStringLiteral("notes")},
        {QStringLiteral("tag"), QStringLiteral("sell")},
        {QStringLiteral("shield"), QStringLiteral("verified_user")},
        {QStringLiteral("palette"), QStringLiteral("palette")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("ruler"), QStringLiteral("straighten")},
        {QStringLiteral("repair"), QStringLiteral("handyman")},
        {QStringLiteral("box"), QStringLiteral("inventory")},
        {QStringLiteral("fingerprint"), QStringLiteral("password")},
        {QStringLiteral("water"), QStringLiteral("warning_amber")},
        {QStringLiteral("power"), QStringLiteral("sync")},
        {QStringLiteral("memory"), QStringLiteral("grid_view")},
    };
    // The optional key is first resolved to a plain key, then looked up in the table; "phone"
    // becomes "phone_android". A key that the table lacks falls back to "category".
    const QString key = categoryIconFor(iconKey);
    const QString name = names.value(key, QStringLiteral("category"));
    // A name can be in the table and still have no glyph in the icon font, so the code point is
    // checked as well before the name is given out.
    return KivoIcons::materialCodePoint(name) ? name : QStringLiteral("category");
}

QLabel *categoryIconBadge(const std::optional<QString> &iconKey, const QColor &colour, QWidget *parent)
{
    auto *icon = new KivoTint(parent);
    icon->setObjectName(QStringLiteral("categoryIconBadge"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    // The icon is drawn in the full colour over a fill of the same colour at 14 %, so one colour
    // argument sets the whole badge.
    icon->setPixmap(KivoIcons::material(categoryMaterialIcon(iconKey), colour, 22).pixmap(22, 22));
    icon->setFill(colour, 0.14);
    icon->setRadius(10);
    return icon;
}

CategoryFieldLabel::CategoryFieldLabel(const CategoryField &field, bool french, bool error, QWidget *parent)
    : QWidget(parent), m_field(field)
{
    setObjectName(QStringLiteral("label_") + field.key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_label = new QLabel(CategoryTexts::pick(french, field.labelEn, field.labelFr), this);
    AppStyle::mark(m_label, AppStyle::Look::fieldLabel);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    // The mark exists only for a required field. For others the pointer stays null, which is why
    // setError tests it before restyling.
    if (field.isRequired) {
        m_mark = new QLabel(this);
        m_mark->setObjectName(QStringLiteral("requiredMark"));
        m_mark->setFixedSize(6, 6);
        row->addWidget(m_mark);
    }
    row->addStretch();
    column->addLayout(row);
    // French help is used only when the field has it; otherwise the English text is shown, even in
    // French. A missing or empty text adds no label.
    const std::optional<QString> help = french && field.helpFr ? field.helpFr : field.helpEn;
    if (help && !help->isEmpty()) {
        auto *helpLabel = new QLabel(*help, this);
        helpLabel->setWordWrap(true);
        // The indent brings the help text roughly under the label, past the 16 px icon and the 6
        // px gap.
        helpLabel->setContentsMargins(24, 0, 0, 0);
        AppStyle::mark(helpLabel, AppStyle::Look::smallCaption);
        column->addWidget(helpLabel);
    }
    // Setting the stored state to the opposite of the wanted one gets the first call past
    // setError's early return. Without it, a label created with no error would get no icon.
    m_error = !error;
    setError(error);
}

QString CategoryFieldLabel::text() const
{
    return m_label->text();
}

void CategoryFieldLabel::setError(bool error)
{
    if (error == m_error)
        return;
    m_error = error;
    const QColor red = QColor::fromRgba(KivoColors::failure);
    const QColor iconColour = error ? red : QColor::fromRgba(KivoColors::secondaryText);
    m_icon->setPixmap(KivoIcons::material(categoryMaterialIcon(m_field.iconKey), iconColour, 16).pixmap(16, 16));
    AppStyle::mark(m_label, error ? AppStyle::Look::failureFigure : AppStyle::Look::fieldLabel);
    if (m_mark)
        AppStyle::mark(m_mark, error ? AppStyle::Look::failureBar : AppStyle::Look::accentBar);
}
