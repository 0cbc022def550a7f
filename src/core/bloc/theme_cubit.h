#pragma once

#include "core/bloc/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

// How the application picks its light or dark theme.
enum class ThemeMode { System, Light, Dark };

// The stored texts of the modes: "system", "light", "dark"; any other text reads as System.
QString themeModeName(ThemeMode mode);
ThemeMode themeModeFromName(const QString &name);

// The user's theme choice, kept under "theme_mode" in the box "settings". Starts as
// System; the root calls loadTheme() right after building it. Neither operation fails:
// an unreadable setting is System, and a setting that cannot be saved still changes the
// theme for this run.
class ThemeCubit : public StateHolder<ThemeMode> {
    Q_OBJECT
public:
    explicit ThemeCubit(QObject *parent = nullptr);

    QCoro::Task<> loadTheme();
    // Changes the theme at once, then saves it (best-effort).
    QCoro::Task<> setTheme(ThemeMode mode);
};
