/*
 * Builds the light and dark themes and decides which of them a widget gets. of() asks
 * brightnessOf(), which climbs from the widget to the nearest dynamic-property mark and otherwise
 * falls back on g_current, then hands out one of two themes built once. setBrightness() writes
 * such a mark on one subtree, while setCurrentBrightness() changes g_current and the application's
 * palette and font. Both store the new brightness first, then apply the palette and request
 * repaints, and announce the change last, so a listener that calls of() sees the new theme.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"

#include <QApplication>
#include <QWidget>

namespace {
// Keeps the alpha byte, which QColor's own QRgb constructor ignores, so literals need their
// leading FF: 0xFFFFFFFF is opaque white, 0x00FFFFFF would be fully transparent.
QColor c(QRgb v)
{
    return QColor::fromRgba(v);
}
const char *const kBrightnessProperty = "kivoBrightness";
KivoBrightness g_current = KivoBrightness::light;

// findChildren() searches recursively by default, so the whole subtree is covered; update() only
// queues a paint event.
void repaintTree(QWidget *w)
{
    w->update();
    for (QWidget *child : w->findChildren<QWidget *>())
        child->update();
}
} // namespace

KivoThemeData AppTheme::light()
{
    using namespace KivoColors;
    KivoThemeData t;
    // Filled by position, so the values must follow the field order of KivoColorScheme; two
    // swapped colours would still compile.
    t.scheme = {KivoBrightness::light, c(navy),       c(0xFFFFFFFF), c(accent),     c(0xFFFFFFFF),
                c(deepBlue),           c(failure),    c(0xFFFFFFFF), c(0xFFFFFFFF), c(textLight),
                c(borderLight),        c(0xFFFFFFFF), c(0xFF000000)};
    t.scaffoldBackground = c(pageLight);
    t.textColor = c(textLight);
    t.textFamily = AppFonts::inter();

    t.appBar.background = c(0xFFFFFFFF);
    t.appBar.foreground = c(textLight);
    t.appBar.title = AppTextStyles::heading4(c(textLight));

    KivoTextStyle buttonLabel = AppTextStyles::bodyLarge().withWeight(600);
    buttonLabel.height.reset();
    // By position: background, foreground, elevation, padding (24 at the sides, 16 above and
    // below), radius, border, label.
    t.elevatedButton = {c(accent), c(0xFFFFFFFF), 0, QMarginsF(24, 16, 24, 16), 14.0, std::nullopt, buttonLabel};
    t.outlinedButton = {std::nullopt, c(navy), 0, QMarginsF(24, 16, 24, 16), 14.0, KivoBorderSide{c(borderLight), 1},
                        buttonLabel};
    KivoTextStyle textButtonLabel = AppTextStyles::bodyMedium().withWeight(600);
    textButtonLabel.height.reset();
    t.textButton = {std::nullopt, c(accent), 0, std::nullopt, std::nullopt, std::nullopt, textButtonLabel};

    KivoTextStyle inputLabel = AppTextStyles::bodyMedium(c(secondaryText));
    inputLabel.height.reset();
    KivoTextStyle inputHint = AppTextStyles::bodyMedium(c(muted));
    inputHint.height.reset();
    t.input.fill = c(0xFFFFFFFF);
    t.input.border = t.input.enabledBorder = {c(borderLight), 1};
    t.input.focusedBorder = {c(accent), 1.5};
    t.input.errorBorder = KivoBorderSide{c(failure), 1};
    t.input.radius = 14;
    t.input.contentPadding = 16;
    t.input.labelStyle = inputLabel;
    t.input.hintStyle = inputHint;

    t.card = {c(0xFFFFFFFF), 0, 0, 16, {c(borderLight), 0.5}};

    KivoTextStyle chipLabel = AppTextStyles::labelSmall();
    chipLabel.height.reset();
    t.chip = KivoChipTheme{c(fillLight), QMarginsF(12, 6, 12, 6), false, 20, chipLabel};

    t.bottomNav = {c(0xFFFFFFFF), 8, c(accent), c(muted), true};
    t.divider = {c(fillLight), 1, 0};
    t.bottomSheet = {c(0xFFFFFFFF), 24, 0};
    // snackBar keeps its struct defaults, here and in dark().
    return t;
}

KivoThemeData AppTheme::dark()
{
    using namespace KivoColors;
    KivoThemeData t;
    t.scheme = {KivoBrightness::dark, c(accent),     c(0xFFFFFFFF), c(deepBlue),    c(0xFFFFFFFF),
                std::nullopt,         c(failure),    c(0xFF000000), c(surfaceDark), c(textDark),
                c(borderDark),        c(0xFF121212), c(0xFFFFFFFF)};
    t.scaffoldBackground = c(pageDark);
    t.textColor = c(textDark);
    t.textFamily = AppFonts::inter();

    t.appBar.background = c(pageDark);
    t.appBar.foreground = c(textDark);
    t.appBar.title = AppTextStyles::heading4(c(textDark));

    KivoTextStyle buttonLabel = AppTextStyles::bodyLarge().withWeight(600);
    buttonLabel.height.reset();
    t.elevatedButton = {c(accent), c(0xFFFFFFFF), 0, QMarginsF(24, 16, 24, 16), 14.0, std::nullopt, buttonLabel};
    // Unlike in light(), buttonLabel goes to the elevated button only; the other two leave their
    // label absent.
    t.outlinedButton = {std::nullopt, c(textDark), 0, QMarginsF(24, 16, 24, 16), 14.0, KivoBorderSide{c(borderDark), 1},
                        std::nullopt};
    t.textButton = {std::nullopt, c(accent), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};

    KivoTextStyle inputHint = AppTextStyles::bodyMedium(c(muted));
    inputHint.height.reset();
    t.input.fill = c(fillDark);
    t.input.border = t.input.enabledBorder = {c(borderDark), 1};
    t.input.focusedBorder = {c(accent), 1.5};
    // resolvedErrorBorder() then gives a border 1 wide in the colour passed to it; with
    // scheme.error that equals the border light() sets explicitly.
    t.input.errorBorder = std::nullopt;
    t.input.radius = 14;
    t.input.contentPadding = std::nullopt;
    t.input.labelStyle = std::nullopt;
    t.input.hintStyle = inputHint;

    t.card = {c(surfaceDark), 0, 0, 16, {c(borderDark), 0.5}};
    t.chip = std::nullopt;
    t.bottomNav = {c(surfaceDark), 8, c(accent), c(muted), true};
    t.divider = {c(borderDark), 1, 0};
    t.bottomSheet = {c(surfaceDark), 24, 0};
    return t;
}

QPalette KivoThemeData::palette() const
{
    QPalette p;
    const QColor base = input.fill;
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, textColor);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, isDark() ? c(KivoColors::fillDark) : c(KivoColors::fillLight));
    p.setColor(QPalette::Text, textColor);
    p.setColor(QPalette::PlaceholderText, c(KivoColors::muted));
    p.setColor(QPalette::Button, scheme.surface);
    p.setColor(QPalette::ButtonText, textColor);
    p.setColor(QPalette::BrightText, c(0xFFFFFFFF));
    p.setColor(QPalette::Highlight, c(KivoColors::accent));
    p.setColor(QPalette::HighlightedText, c(0xFFFFFFFF));
    p.setColor(QPalette::ToolTipBase, scheme.surface);
    p.setColor(QPalette::ToolTipText, textColor);
    p.setColor(QPalette::Link, c(KivoColors::accent));
    p.setColor(QPalette::Mid, scheme.outline);
    p.setColor(QPalette::Dark, scheme.outline);
    // The disabled colours must come after the calls above: setColor() without a group writes the
    // role in all colour groups and would overwrite them.
    p.setColor(QPalette::Disabled, QPalette::Text, c(KivoColors::muted));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(KivoColors::muted));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(KivoColors::muted));
    return p;
}

// The nearest mark wins: for an unmarked button in a panel marked dark, the loop passes the
// button, finds "dark" on the panel and never looks at the window around it.
KivoBrightness AppTheme::brightnessOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kBrightnessProperty);
        // An invalid QVariant means there is no mark; a mark with any text other than "dark"
        // counts as light.
        if (v.isValid())
            return v.toString() == QLatin1String("dark") ? KivoBrightness::dark : KivoBrightness::light;
    }
    return g_current;
}

const KivoThemeData &AppTheme::of(const QWidget *widget)
{
    // Both themes are built on the first call and kept until the program ends, so returned
    // references stay valid.
    static const KivoThemeData lightTheme = light();
    static const KivoThemeData darkTheme = dark();
    return brightnessOf(widget) == KivoBrightness::dark ? darkTheme : lightTheme;
}

QFont AppTheme::applicationFont(const KivoThemeData &theme)
{
    QFont font(theme.textFamily);
    font.setPixelSize(14);
    return font;
}

KivoBrightness AppTheme::currentBrightness()
{
    return g_current;
}

void AppTheme::setCurrentBrightness(KivoBrightness brightness)
{
    g_current = brightness;
    // Under a plain QCoreApplication there is no palette or font to set, but the announcement
    // below still goes out.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // g_current is already updated, and a null widget falls straight through to it.
        const KivoThemeData &t = of(nullptr);
        QApplication::setPalette(t.palette());
        QApplication::setFont(applicationFont(t));
        for (QWidget *w : QApplication::allWidgets())
            w->update();
    }
    WidgetChange::announce(WidgetChange::theme);
}

void AppTheme::setBrightness(QWidget *widget, KivoBrightness brightness)
{
    if (!widget)
        return;
    // The mark must be in place before of(widget) runs, as that search starts at this very widget.
    widget->setProperty(kBrightnessProperty,
                        brightness == KivoBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    widget->setPalette(of(widget).palette());
    repaintTree(widget);
    WidgetChange::announce(WidgetChange::theme, widget);
}
