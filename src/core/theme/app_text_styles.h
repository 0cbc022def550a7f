#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QWidget;

// The three screen font families, loaded from the bundled files on first use. Inter comes
// from the system; Outfit and DM Mono are bundled. When a family cannot be loaded the
// fallbacks are Noto Sans (headings) and the system monospace face (amounts and codes).
namespace AppFonts {
QString inter();
QString outfit();
// DM Mono is bundled as two families ("DM Mono" at 400, "DM Mono Medium" at 500).
QString dmMono(int weight = 400);
// True when the bundled files were registered with the font database.
bool bundledFontsLoaded();
} // namespace AppFonts

// One text style: family, size in logical pixels, weight (100..900), line height as a
// multiple of the size, letter spacing in logical pixels and an optional colour. Without
// a colour the style takes the surrounding text colour (the theme's text colour).
struct KivoTextStyle {
    QString family;
    double size = 14;
    int weight = 400;
    std::optional<double> height;
    std::optional<double> letterSpacing;
    std::optional<QColor> color;

    QFont font() const;
    // The colour to draw in: the style's own, else the text colour of the theme that
    // applies to `context` (nullptr: the application's current theme).
    QColor resolvedColor(const QWidget *context) const;
    // Line height in pixels (size × height, or the font's own line spacing when unset).
    double lineHeight() const;

    KivoTextStyle withColor(const QColor &c) const
    {
        KivoTextStyle s = *this;
        s.color = c;
        return s;
    }
    KivoTextStyle withWeight(int w) const
    {
        KivoTextStyle s = *this;
        s.weight = w;
        return s;
    }
    KivoTextStyle withLetterSpacing(double v) const
    {
        KivoTextStyle s = *this;
        s.letterSpacing = v;
        return s;
    }
    KivoTextStyle withSize(double v) const
    {
        KivoTextStyle s = *this;
        s.size = v;
        return s;
    }
};

// The thirteen named text styles of the application.
namespace AppTextStyles {
using Color = std::optional<QColor>;
KivoTextStyle heading1(Color color = {});
KivoTextStyle heading2(Color color = {});
KivoTextStyle heading3(Color color = {});
KivoTextStyle heading4(Color color = {});
KivoTextStyle bodyLarge(Color color = {});
KivoTextStyle bodyMedium(Color color = {});
KivoTextStyle bodySmall(Color color = {});
KivoTextStyle label(Color color = {});
KivoTextStyle labelSmall(Color color = {});
KivoTextStyle caption(Color color = {});
// White unless a colour is given.
KivoTextStyle button(Color color = {});
// Amounts (sizes 14 to 36), in Outfit bold: its zero is plain (DM Mono's is slashed).
KivoTextStyle currency(double fontSize, Color color = {});
// Codes and keypad digits (sizes 13 to 32); letter spacing 2.
KivoTextStyle mono(double fontSize, Color color = {});
} // namespace AppTextStyles
