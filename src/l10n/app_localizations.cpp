/*
 * Decides which of the two text instances applies to an object and which form of a counted text to
 * use. A scope is kept as a locale name in a dynamic property, so a lookup walks from the object
 * up its parents, then tries the application object, and turns the name it finds back into an
 * instance. Both instances are function-local statics, built at first use and alive until exit, so
 * references and pointers to them can be handed out freely. A name in neither language ends in an
 * exception, never in a silent default.
 */
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QObject>
#include <QRegularExpression>
#include <QVariant>

namespace {

// The dynamic property that marks a localisation scope; it holds the locale name.
constexpr const char *kScopeProperty = "_kivoLocalizations";

QString languageOf(const QString &localeName)
{
    // "fr_CA" and "fr-CA" both give "fr"; a name without a separator comes back whole.
    const qsizetype cut = localeName.indexOf(QRegularExpression(QStringLiteral("[_-]")));
    return cut < 0 ? localeName : localeName.left(cut);
}

[[noreturn]] void unsupported(const QString &name)
{
    throw UnsupportedLocaleError(
        QStringLiteral("Unsupported locale \"%1\": only \"en\" and \"fr\" have texts").arg(name).toStdString());
}

} // namespace

QLocale AppLocalizations::locale() const
{
    return m_french ? QLocale(QLocale::French, QLocale::France) : QLocale(QLocale::English, QLocale::UnitedStates);
}

bool AppLocalizations::isSingular(qint64 n) const
{
    // Qt's plural rules of the two languages: English "n == 1", French "n < 2" (counts
    // are never negative here; a negative one is read by its size in French).
    if (!m_french)
        return n == 1;
    // In French -1, 0 and 1 take the singular, while -2 and 2 take the plural.
    return n > -2 && n < 2;
}

QString AppLocalizations::plural(qint64 n, const char *enOne, const char *enOther, const char *frOne,
                                 const char *frOther) const
{
    const char *form = isSingular(n) ? (m_french ? frOne : enOne) : (m_french ? frOther : enOther);
    QString out = QString::fromUtf8(form);
    out.replace(QLatin1String("%n"), QString::number(n));
    return out;
}

const AppLocalizations &AppLocalizations::english()
{
    static const AppLocalizationsEn instance;
    return instance;
}

const AppLocalizations &AppLocalizations::french()
{
    static const AppLocalizationsFr instance;
    return instance;
}

const AppLocalizations *AppLocalizations::of(const QObject *context)
{
    for (const QObject *o = context; o; o = o->parent()) {
        // An object without the property gives an invalid QVariant, which sends the walk on to its
        // parent.
        const QVariant name = o->property(kScopeProperty);
        if (name.isValid())
            return &lookupAppLocalizations(name.toString());
    }
    if (const QObject *app = QCoreApplication::instance()) {
        const QVariant name = app->property(kScopeProperty);
        if (name.isValid())
            return &lookupAppLocalizations(name.toString());
    }
    return nullptr;
}

void AppLocalizations::provide(QObject *scope, const AppLocalizations &localizations)
{
    if (scope)
        scope->setProperty(kScopeProperty, localizations.localeName());
}

void AppLocalizations::removeScope(QObject *scope)
{
    // Setting an invalid QVariant removes a dynamic property, so later lookups pass this object
    // and go on to its parents.
    if (scope)
        scope->setProperty(kScopeProperty, QVariant());
}

const AppLocalizations &lookupAppLocalizations(const QString &localeName)
{
    const QString language = languageOf(localeName);
    if (language == QLatin1String("en"))
        return AppLocalizations::english();
    if (language == QLatin1String("fr"))
        return AppLocalizations::french();
    unsupported(localeName);
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return AppLocalizations::english();
    case QLocale::French:
        return AppLocalizations::french();
    default:
        unsupported(locale.name());
    }
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::French;
}
