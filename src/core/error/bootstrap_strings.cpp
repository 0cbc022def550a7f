/*
 * Supplies the few sentences needed before the localisation exists, each in English and French.
 * The language is decided by kivoIsFrench, from the saved setting first and the desktop second,
 * and is then fixed in the BootstrapStrings value, so its getters read no settings. A caller who
 * wants to follow a later language change has to build a new value. The desktop language comes
 * through a replaceable function shared by the whole process.
 */
#include "core/error/bootstrap_strings.h"

#include "core/storage/box_store.h"

#include <QLocale>

namespace {
// A function-local static is built on first use, so the source can be set or read during static
// initialisation of another file without depending on the order.
std::function<QString()> &desktopLanguageSource()
{
    static std::function<QString()> source;
    return source;
}

QString desktopLanguage()
{
    // An empty function tests false, which is how clearing the source brings back the system
    // locale.
    if (const auto &source = desktopLanguageSource())
        return source();
    const QString name = QLocale::system().name(); // "fr_FR"
    // Keeps what stands before the first underscore: "fr_FR" gives "fr", and a name without an
    // underscore comes back whole.
    return name.section(QLatin1Char('_'), 0, 0);
}
} // namespace

void setDesktopLanguageSource(std::function<QString()> source)
{
    desktopLanguageSource() = std::move(source);
}

// A saved, non-empty locale settles the question even when it is not French: "en" on a French
// desktop gives English. The two try blocks are separate so that an unreadable settings box still
// leaves the desktop language to be asked.
bool kivoIsFrench()
{
    try {
        // A null box means there is no setting to read, and control drops to the desktop language.
        if (Box *settings = BoxStore::box(QStringLiteral("settings"))) {
            const QJsonValue locale = settings->get(QStringLiteral("locale"));
            // A prefix test, because the saved text may carry a region: "fr", "FR" and "fr_CA" all
            // count as French.
            if (locale.isString() && !locale.toString().isEmpty())
                return locale.toString().toLower().startsWith(QLatin1String("fr"));
        }
    } catch (...) {
    }
    try {
        // An exact comparison, apart from case, since desktopLanguage has already cut the region
        // off. A replaced source must therefore return the bare language code: "fr_FR" from it
        // would count as not French.
        return desktopLanguage().toLower() == QLatin1String("fr");
    } catch (...) {
        return false;
    }
}

// Defines one getter with its two wordings. Both texts must be string literals, since
// QStringLiteral builds its data at compile time; adjacent literals are joined, which allows long
// sentences to be split over lines. Each getter used here also needs its declaration in
// BootstrapStrings.
#define KIVO_TEXT(getter, en, fr)                                                                                      \
    QString BootstrapStrings::getter() const                                                                           \
    {                                                                                                                  \
        return isFrench ? QStringLiteral(fr) : QStringLiteral(en);                                                     \
    }

KIVO_TEXT(couldNotSave, "That did not save. Try again.", "Cela n'a pas été enregistré. Réessayez.")
KIVO_TEXT(somethingWentWrong, "Something went wrong.\nPlease try again.",
          "Une erreur s'est produite.\nVeuillez réessayer.")
KIVO_TEXT(notEnoughStock, "There is not enough of that left in stock.",
          "Il ne reste pas assez de cet article en stock.")
KIVO_TEXT(tooManyAttempts, "Too many attempts. Wait a moment and try again.",
          "Trop de tentatives. Attendez un instant et réessayez.")
KIVO_TEXT(notFoundMessage, "That is no longer there.", "Cela n'existe plus.")
KIVO_TEXT(notAllowed, "You do not have permission for that. Ask the shop owner.",
          "Vous n'avez pas la permission. Demandez au propriétaire.")
KIVO_TEXT(sessionExpired, "Session expired. Please sign in again.", "Session expirée. Veuillez vous reconnecter.")
KIVO_TEXT(cannotReachServer, "Unable to reach the server. Check your internet connection.",
          "Serveur injoignable. Vérifiez votre connexion internet.")
KIVO_TEXT(requestTimedOut, "Request timed out. Please check your connection.",
          "Délai dépassé. Veuillez vérifier votre connexion.")
KIVO_TEXT(unexpectedError, "An unexpected error occurred", "Une erreur inattendue s'est produite")
KIVO_TEXT(unknownError, "Unknown error", "Erreur inconnue")
KIVO_TEXT(couldNotStartSignup, "Could not start sign up. Try again.",
          "Impossible de démarrer l'inscription. Réessayez.")
KIVO_TEXT(numberAlreadyRegistered, "This number already has an account. Sign in instead.",
          "Ce numéro a déjà un compte. Connectez-vous.")
KIVO_TEXT(tryAgain, "Try again", "Réessayer")
KIVO_TEXT(
    storageUnavailable,
    "Local storage is unavailable. Please relaunch the app. If this persists, free up some space on your device and "
    "try again.",
    "Le stockage local est indisponible. Veuillez relancer l'application. Si le problème persiste, libérez de "
    "l'espace sur votre appareil puis réessayez.")
KIVO_TEXT(couldNotStart, "Kivo couldn't start", "Kivo n'a pas pu démarrer")
KIVO_TEXT(noInternetConnection, "No internet connection", "Pas de connexion internet")
KIVO_TEXT(somethingWentWrongTryAgain, "Something went wrong. Try again", "Une erreur est survenue. Réessayer")

#undef KIVO_TEXT

QString BootstrapStrings::storageNotWritable(StorageProblem problem, const QString &folder) const
{
    // Without a default label, a compiler with switch warnings on can point out a newly added
    // problem that has no sentence here. Such a value would return the empty text, just as none
    // does.
    switch (problem) {
    case StorageProblem::noSpace:
        return isFrench ? QStringLiteral("Le disque est plein : Kivo ne peut enregistrer ni les ventes ni les autres "
                                         "modifications sur cet ordinateur. Libérez de l'espace, puis redémarrez Kivo.")
                        : QStringLiteral("The disk is full: Kivo cannot save sales or any other change on this "
                                         "computer. Free up some space, then restart Kivo.");
    case StorageProblem::noPermission:
        // The parentheses around the choice make arg() apply to whichever language was picked, so
        // both wordings must contain %1. The sentence for a full disk does not name the folder.
        return (isFrench ? QStringLiteral("Kivo n'a pas le droit d'écrire dans son dossier de données (permission "
                                          "refusée) : les ventes et les autres modifications ne peuvent pas être "
                                          "enregistrées. Vérifiez les droits de %1, puis redémarrez Kivo.")
                         : QStringLiteral("Kivo is not allowed to write to its data folder (no permission): sales "
                                          "and other changes cannot be saved. Check the permissions of %1, then "
                                          "restart Kivo."))
            .arg(folder);
    case StorageProblem::none:
        break;
    }
    return {};
}
