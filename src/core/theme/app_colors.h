#pragma once

#include <QColor>
#include <QRgb>

// The fixed palette screens use beside the theme. Colours are 32-bit ARGB.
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
inline constexpr QRgb information = 0xFF3B82F6;
inline constexpr QRgb violet = 0xFF8B5CF6;
inline constexpr QRgb snackDefault = 0xFF252540;

inline constexpr QRgb textLight = 0xFF111827; // main text, light theme
inline constexpr QRgb textDark = 0xFFF9FAFB;  // main text, dark theme
inline constexpr QRgb borderLight = 0xFFE5E7EB;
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
