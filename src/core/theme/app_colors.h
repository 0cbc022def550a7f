#pragma once

#include <QColor>
#include <QRgb>
#include <QString>
#include <array>

// The fixed palette screens use beside the theme. Colours are 32-bit ARGB. Every colour a
// screen or widget paints or puts in a style sheet is named here (or in AppTheme); css() gives
// a name's style-sheet text.
namespace KivoColors {
inline constexpr QRgb accent = 0xFFE94560;
inline constexpr QRgb navy = 0xFF1A1A2E;
inline constexpr QRgb deepBlue = 0xFF0F3460;
inline constexpr QRgb secondaryText = 0xFF6B7280;
inline constexpr QRgb muted = 0xFF9CA3AF;
inline constexpr QRgb failure = 0xFFEF4444;
inline constexpr QRgb success = 0xFF10B981;
inline constexpr QRgb warning = 0xFFF59E0B;
inline constexpr QRgb warningDark = 0xFFD97706;
inline constexpr QRgb warningPale = 0xFFFEF3C7; // the panel under an amber notice
inline constexpr QRgb information = 0xFF3B82F6;
inline constexpr QRgb violet = 0xFF8B5CF6;
inline constexpr QRgb medalGold = 0xFFEAB308;   // the best seller's medal
inline constexpr QRgb medalSilver = 0xFF94A3B8; // the second's
inline constexpr QRgb medalBronze = 0xFFB45309; // the third's
inline constexpr QRgb snackDefault = 0xFF252540;

inline constexpr QRgb textLight = 0xFF111827; // main text, light theme
inline constexpr QRgb textDark = 0xFFF9FAFB;  // main text, dark theme
inline constexpr QRgb borderLight = 0xFFE5E7EB;
inline constexpr QRgb switchTrackOffLight = 0xFFD1D5DB; // a switch's track while off, light theme
inline constexpr QRgb borderDark = 0xFF2D2D4A;
inline constexpr QRgb surfaceLight = 0xFFFFFFFF;
inline constexpr QRgb surfaceDark = 0xFF1A1A2E;
inline constexpr QRgb fillLight = 0xFFF3F4F6;
inline constexpr QRgb fillDark = 0xFF252540;
inline constexpr QRgb pageLight = 0xFFF9FAFB;
inline constexpr QRgb pageDark = 0xFF0D0D1A;

// The revenue card of the owner's home: its drifting dark blue gradient and the colours of its
// figures (profit; a healthy, a fair and a poor health score).
inline constexpr QRgb heroDeep = 0xFF0F172A;
inline constexpr QRgb heroMid = 0xFF1E3A8A;
inline constexpr QRgb heroLight = 0xFF0F3460;
inline constexpr QRgb heroProfit = 0xFF7DD3FC;
inline constexpr QRgb heroGood = 0xFF86EFAC;
inline constexpr QRgb heroFair = 0xFFFCD34D;
inline constexpr QRgb heroPoor = 0xFFFCA5A5;

inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb accentPressed = 0xFFD13A53;   // accent buttons while held down
inline constexpr QRgb dividerDark = 0xFF2A2A40;     // the desktop frame's dividers, dark theme
inline constexpr QRgb placeholderPage = 0xFF07070F; // the page of a route not built yet
inline constexpr QRgb tileLight = 0xFFFAFAFB;       // catalogue tiles, light theme
inline constexpr QRgb whatsAppGreen = 0xFF25D366;
inline constexpr QRgb mobileMoneyYellow = 0xFFFFC107;
inline constexpr QRgb orangeMoney = 0xFFFF6600;
inline constexpr QRgb chipBorder = 0xFFD1D5DB;     // an unchosen option chip's outline
inline constexpr QRgb severityOrange = 0xFFF26D2A; // a condition finding of severity 2

// Black and white at an opacity: shadows, scrims, and text and lines on the dark pages.
inline constexpr QRgb scrim = 0x8A000000;          // black at 54 %, behind a bottom sheet
inline constexpr QRgb snackShadow = 0x28000000;    // black at 40/255, under a snack bar
inline constexpr QRgb whiteHalo = 0xC8FFFFFF;      // a busy button's spinner ring (200/255)
inline constexpr QRgb onDarkBright = 0xDCFFFFFF;   // 220/255
inline constexpr QRgb onDarkText = 0xD7FFFFFF;     // 215/255
inline constexpr QRgb onDarkFocus = 0xAAFFFFFF;    // 170/255, a focused outline
inline constexpr QRgb onDarkLine = 0xA0FFFFFF;     // 160/255
inline constexpr QRgb onDarkSubtitle = 0x96FFFFFF; // 150/255
inline constexpr QRgb onDarkFaint = 0x6EFFFFFF;    // 110/255
inline constexpr QRgb onDarkQuiet = 0x4DFFFFFF;    // 77/255 (30 %)
inline constexpr QRgb onDarkOutline = 0x24FFFFFF;  // 36/255
inline constexpr QRgb onDarkFill = 0x10FFFFFF;     // 16/255
inline constexpr QRgb dimmed = 0x59000000;         // black at 35 %, over a page that waits
inline constexpr QRgb photoChip = 0x96000000;      // black at 150/255, the chip and close mark over a photo
inline constexpr QRgb scrollHandle = 0x6E6B7280;   // secondaryText at 110/255

// The woven pattern behind the splash and welcome screens.
inline constexpr std::array<QRgb, 5> wovenThreads{0xFF1A1C2B, 0xFF23253A, 0xFF7B2E3A, 0xFF8D6C2D, 0xFF111320};
inline constexpr QRgb wovenBackground = 0xFF0A0A0F;
inline constexpr QRgb wovenSplashBand = 0x30E94560;
inline constexpr QRgb wovenWelcomeBand = 0x18E94560;
inline constexpr QRgb wovenSymbol = 0x22FFFFFF;
inline constexpr QRgb wovenRing = 0x26E94560;
inline constexpr QRgb wovenLine = 0x2EFFFFFF;
inline constexpr QRgb wovenDot = 0x22E94560;
inline constexpr QRgb wovenFaintLine = 0x12FFFFFF;
inline constexpr QRgb wovenFaintDot = 0x10E94560;

// A colour with its alpha replaced (0 to 255).
inline constexpr QRgb withAlpha(QRgb rgb, int alpha)
{
    return (QRgb(alpha & 0xFF) << 24) | (rgb & 0x00FFFFFF);
}

// Style-sheet text for a colour: "#rrggbb" when it is opaque, "rgba(r,g,b,a)" with a from 0 to
// 255 otherwise.
inline QString css(QRgb rgb)
{
    const QColor c = QColor::fromRgba(rgb);
    if (c.alpha() == 255)
        return c.name();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
// Style-sheet text for a colour at an opacity from 0 to 1: "rgba(r,g,b,opacity)".
inline QString css(QRgb rgb, double opacity)
{
    const QColor c = QColor::fromRgba(rgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity);
}

inline QColor withOpacity(QRgb rgb, double opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}
inline QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}
} // namespace KivoColors
