#pragma once

#include "core/theme/app_text_styles.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPalette>

#include <optional>

class QWidget;

enum class KivoBrightness { light, dark };

struct KivoBorderSide {
    QColor color;
    double width = 1;
};

struct KivoColorScheme {
    KivoBrightness brightness = KivoBrightness::light;
    QColor primary, onPrimary, secondary, onSecondary;
    std::optional<QColor> tertiary; // not set in the dark theme
    QColor error, onError, surface, onSurface, outline, background, onBackground;
};

struct KivoAppBarTheme {
    QColor background, foreground;
    double elevation = 0, scrolledUnderElevation = 0;
    KivoTextStyle title;
};

struct KivoButtonTheme {
    std::optional<QColor> background; // absent: transparent
    QColor foreground;
    double elevation = 0;
    std::optional<QMarginsF> padding; // absent: the design system's default
    std::optional<double> radius;     // absent: default
    std::optional<KivoBorderSide> border;
    std::optional<KivoTextStyle> label; // absent: default label style
};

struct KivoInputTheme {
    QColor fill;
    KivoBorderSide border, enabledBorder, focusedBorder;
    std::optional<KivoBorderSide> errorBorder; // absent: default (1 wide in the scheme's error colour)
    double radius = 14;
    std::optional<double> contentPadding;    // absent: default (12 vertical, 16 horizontal)
    std::optional<KivoTextStyle> labelStyle; // absent: default (body text in the secondary colour)
    KivoTextStyle hintStyle;
    bool labelFloatsAutomatically = true;
    bool alignLabelWithStart = true;
    bool dense = false;

    KivoBorderSide resolvedErrorBorder(const QColor &schemeError) const
    {
        return errorBorder ? *errorBorder : KivoBorderSide{schemeError, 1};
    }
};

struct KivoCardTheme {
    QColor color;
    double elevation = 0, margin = 0, radius = 16;
    KivoBorderSide border;
};

struct KivoChipTheme {
    QColor background;
    QMarginsF padding;
    bool border = false;
    double radius = 20;
    KivoTextStyle label;
};

struct KivoSnackBarTheme {
    bool floating = true;
    double radius = 12;
};

struct KivoBottomNavTheme {
    QColor background;
    double elevation = 8;
    QColor selected, unselected;
    bool fixed = true;
};

struct KivoDividerTheme {
    QColor color;
    double thickness = 1, space = 0;
};

struct KivoBottomSheetTheme {
    QColor background;
    double topRadius = 24, bottomRadius = 0;
};

// One complete visual theme.
struct KivoThemeData {
    KivoColorScheme scheme;
    QColor scaffoldBackground;
    QColor textColor; // every role of the text theme, set in Inter
    QString textFamily;
    KivoAppBarTheme appBar;
    KivoButtonTheme elevatedButton, outlinedButton, textButton;
    KivoInputTheme input;
    KivoCardTheme card;
    std::optional<KivoChipTheme> chip; // absent: the design system's default chip look
    KivoSnackBarTheme snackBar;
    KivoBottomNavTheme bottomNav;
    KivoDividerTheme divider;
    KivoBottomSheetTheme bottomSheet;

    bool isDark() const { return scheme.brightness == KivoBrightness::dark; }
    // A palette for plain Qt widgets that follows this theme.
    QPalette palette() const;
};

class AppTheme {
public:
    static KivoThemeData light();
    static KivoThemeData dark();

    // The brightness that applies to `widget`: the nearest ancestor (or the widget itself)
    // marked with setBrightness, else the application's current brightness.
    static KivoBrightness brightnessOf(const QWidget *widget);
    static bool isDark(const QWidget *widget) { return brightnessOf(widget) == KivoBrightness::dark; }
    // The theme that applies to `widget` (nullptr: the application's current theme).
    static const KivoThemeData &of(const QWidget *widget);

    // The application-wide brightness (the root's theme mode). Setting it installs the
    // theme's palette and Inter as the application font, repaints every widget and announces
    // the theme change to every widget (WidgetChange::theme).
    static KivoBrightness currentBrightness();
    static void setCurrentBrightness(KivoBrightness brightness);
    // The application's font in a theme: its text family at 14 px.
    static QFont applicationFont(const KivoThemeData &theme);
    // Marks `widget` and its subtree with a brightness of its own, repaints it and announces
    // the theme change to the subtree.
    static void setBrightness(QWidget *widget, KivoBrightness brightness);
};
