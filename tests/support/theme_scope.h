#pragma once

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

// Puts the application in the light or the dark theme, with its style installed, for the length
// of a scope; at the end the light theme and its style are back, as every test starts with them.
class ThemeScope {
public:
    explicit ThemeScope(bool dark) { set(dark); }
    ~ThemeScope() { set(false); }
    ThemeScope(const ThemeScope &) = delete;
    ThemeScope &operator=(const ThemeScope &) = delete;

    // Changes the theme within the scope.
    static void set(bool dark)
    {
        AppTheme::setCurrentBrightness(dark ? KivoBrightness::dark : KivoBrightness::light);
        AppStyle::install();
    }
};
