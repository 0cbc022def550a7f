/*
 * Holds the light, dark or system choice as the cubit's state and mirrors it as a text in the
 * settings box. Loading reads that text, turns it into a mode and emits it; setting emits first
 * and writes afterwards. Storage errors derived from std::exception are logged and leave the
 * emitted theme in place.
 */
#include "core/bloc/theme_cubit.h"

#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"

#include <QDebug>
#include <exception>

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromName(const QString &name)
{
    if (name == QLatin1String("light"))
        return ThemeMode::Light;
    if (name == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

ThemeCubit::ThemeCubit(QObject *parent) : StateHolder(ThemeMode::System, parent) {}

QCoro::Task<> ThemeCubit::loadTheme()
{
    // Stays in force when the key holds no text or the read throws, so exactly one state is
    // emitted on each path.
    QString name = QStringLiteral("system");
    try {
        const QJsonValue stored = BoxStore::open(CacheKeys::settingsBox).get(CacheKeys::themeMode);
        if (stored.isString())
            name = stored.toString();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[ThemeCubit] theme setting unreadable, using the system theme:" << e.what();
    }
    emitState(themeModeFromName(name));
    co_return;
}

QCoro::Task<> ThemeCubit::setTheme(ThemeMode mode)
{
    // Emitted before the write, so a failed save cannot hold back the visible change.
    emitState(mode);
    try {
        BoxStore::open(CacheKeys::settingsBox).put(CacheKeys::themeMode, themeModeName(mode));
    } catch (const std::exception &e) {
        qInfo().noquote() << "[ThemeCubit] theme not saved:" << e.what();
    }
    co_return;
}
