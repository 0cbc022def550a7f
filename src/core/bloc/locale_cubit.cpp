/*
 * Loads, stores and switches the interface language. Each path writes the settings box before it
 * emits, so a choice that could not be stored is not shown; toggling goes through setLocale and
 * keeps that order.
 */
#include "core/bloc/locale_cubit.h"

#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"

LocaleCubit::LocaleCubit(QObject *parent) : StateHolder(LocaleState{}, parent) {}

QCoro::Task<> LocaleCubit::loadLocale()
{
    Box &settings = BoxStore::open(CacheKeys::settingsBox);
    const QJsonValue stored = settings.get(CacheKeys::locale);
    QString code;
    if (stored.isString() && !stored.toString().isEmpty()) {
        code = stored.toString();
    } else {
        // Only the language part counts, so a Canadian French desktop gives "fr" while a German
        // one gives "en".
        const QString desktop = QLocale::languageToCode(QLocale().language());
        code = desktop == QLatin1String("fr") ? QStringLiteral("fr") : QStringLiteral("en");
        settings.put(CacheKeys::locale, code);
    }
    emitState(LocaleState{code});
    co_return;
}

QCoro::Task<> LocaleCubit::setLocale(QString languageCode)
{
    BoxStore::open(CacheKeys::settingsBox).put(CacheKeys::locale, languageCode);
    emitState(LocaleState{languageCode});
    co_return;
}

QCoro::Task<> LocaleCubit::toggleLocale()
{
    co_await setLocale(state().languageCode == QLatin1String("en") ? QStringLiteral("fr") : QStringLiteral("en"));
}
