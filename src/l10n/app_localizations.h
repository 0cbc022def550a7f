#pragma once

#include <QLocale>
#include <QString>
#include <stdexcept>

class QObject;

// User texts in English and French.
//
// Every text the user sees has an English and a French form. `AppLocalizations` is the
// object that decides which one a screen shows: `AppLocalizationsEn` or
// `AppLocalizationsFr`. A screen shows the French form exactly when its localisation is
// `AppLocalizationsFr` (`isFrench()`).
//
// How texts are written (follow this in every feature):
// - Texts live next to the feature that shows them, never in one shared file. Each
//   feature keeps a small string table in its own header, for example
//   src/features/sales/presentation/sales_strings.h:
//
//       class SalesStrings : public StringTable {
//       public:
//           using StringTable::StringTable;
//           QString checkout() const { return t("Checkout", "Encaisser"); }
//           QString itemsInCart(qint64 n) const
//           {
//               return plural(n, "%n item in the cart", "%n items in the cart",
//                             "%n article dans le panier", "%n articles dans le panier");
//           }
//       };
//
//   and a screen uses it as `SalesStrings s(*AppLocalizations::of(this)); s.checkout()`.
// - Both forms sit side by side in one `t(en, fr)` call, as UTF-8 literals, so a missing
//   or stale translation is visible in review. Placeholders are %1, %2 ... filled with
//   QString::arg, the same numbers in both forms.
// - A text with a count has a singular and a plural form in each language, given to
//   `plural(n, enOne, enOther, frOne, frOther)`; "%n" stands for the count. The rules are
//   Qt's plural rules of the two languages: English takes the singular for 1 only, French
//   for 0 and 1. Never build a count text with "%1 items".
// - Texts shared by many features (and the texts of the application core) go in
//   src/l10n/common_strings.h.
// - Texts needed before the localisation exists (start-up failures, REST error messages)
//   are the bootstrap strings of core/error, which follow the same saved language choice.
//
// Which localisation a widget gets: the root installs a scope with `provide` (on the
// application object, so every window finds it, or on any widget for a subtree), and
// installs it again whenever LocaleCubit changes; `of(context)` walks from `context` up
// its parents to the nearest scope, ending with the application object. Screens that
// must redraw their texts on a language change listen to LocaleCubit.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // The canonical locale name: "en" or "fr".
    virtual QString localeName() const = 0;
    bool isFrench() const { return m_french; }
    // The QLocale for number and date formatting in this language.
    QLocale locale() const;

    // The form of a text in this language; both arguments are UTF-8 literals.
    QString text(const char *en, const char *fr) const { return QString::fromUtf8(m_french ? fr : en); }
    // The singular or plural form of a counted text in this language, "%n" replaced by the
    // count: English singular for 1 only, French singular for 0 and 1.
    QString plural(qint64 n, const char *enOne, const char *enOther, const char *frOne, const char *frOther) const;
    // Whether a count takes the singular in this language.
    bool isSingular(qint64 n) const;

    // The localisation of the nearest scope above `context` (the context itself, its
    // parents, then the application object), or null when none was provided.
    static const AppLocalizations *of(const QObject *context);
    // Makes `scope` and every object below it use the texts of `localizations`.
    static void provide(QObject *scope, const AppLocalizations &localizations);
    // Removes a scope installed with provide().
    static void removeScope(QObject *scope);

    // The two shared instances.
    static const AppLocalizations &english();
    static const AppLocalizations &french();

protected:
    explicit AppLocalizations(bool french) : m_french(french) {}

private:
    bool m_french;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(false) {}
    QString localeName() const override { return QStringLiteral("en"); }
};

class AppLocalizationsFr final : public AppLocalizations {
public:
    AppLocalizationsFr() : AppLocalizations(true) {}
    QString localeName() const override { return QStringLiteral("fr"); }
};

// The texts in force for `context` (English when no scope was provided).
inline const AppLocalizations &l10nOf(const QObject *context)
{
    const AppLocalizations *l = AppLocalizations::of(context);
    return l ? *l : AppLocalizations::english();
}

// Raised for a language the application has no texts for.
class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts of a language by its code: "en" gives English, "fr" French (the region is
// ignored, so "fr_CA" is French); any other language throws UnsupportedLocaleError,
// whose message names the locale.
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);
const AppLocalizations &lookupAppLocalizations(const QString &localeName);

// The delegate the root uses to pick texts for a locale. Stateless.
struct AppLocalizationsDelegate {
    // True exactly when the language is English or French, whatever the region.
    static bool isSupported(const QLocale &locale);
    static const AppLocalizations &load(const QLocale &locale) { return lookupAppLocalizations(locale); }
    // Texts never change while the application runs.
    static bool shouldReload() { return false; }
};

// Base of the per-feature string tables described above.
class StringTable {
public:
    explicit StringTable(const AppLocalizations &localizations) : m_l10n(&localizations) {}

    const AppLocalizations &localizations() const { return *m_l10n; }
    bool isFrench() const { return m_l10n->isFrench(); }

protected:
    QString t(const char *en, const char *fr) const { return m_l10n->text(en, fr); }
    QString plural(qint64 n, const char *enOne, const char *enOther, const char *frOne, const char *frOther) const
    {
        return m_l10n->plural(n, enOne, enOther, frOne, frOther);
    }

private:
    const AppLocalizations *m_l10n;
};
