/*
 * Keeps the wording of these screens in one table, with the English and French versions side by
 * side. A getter passes both to t, or singular and plural forms of both to plural, and returns the
 * text chosen for the table's localizations. Refusals are the exception: they are handed on to
 * AuthSignupStrings. The getters return text by value and keep no state, so a screen has to ask
 * again after a language change.
 */
#pragma once

#include "features/auth/presentation/auth_signup_strings.h"
#include "l10n/app_localizations.h"

// Texts of the way into the application: the splash, the welcome screen, the
// salesperson's sign-in and the store picker.
class AuthEntryStrings : public StringTable {
public:
    using StringTable::StringTable;

    // Splash
    QString tagline() const { return t("Smart retail, simplified", "Le commerce intelligent, simplifié"); }
    QString builtFor() const
    {
        return t("Built for modern African commerce", "Conçu pour le commerce africain moderne");
    }
    QString waitingForKeyring() const
    {
        // Tells the user that the wait is for the system, since the keyring may need unlocking
        // before the sign-in can be read.
        return t("Waiting for the system keyring, where Kivo keeps your sign-in…",
                 "En attente du trousseau du système, où Kivo garde votre connexion…");
    }

    // Welcome
    QString welcomeTitle() const { return t("Welcome to Kivo", "Bienvenue sur Kivo"); }
    QString welcomeSubtitle() const
    {
        return t("Manage your store, track sales, and grow your business with ease.",
                 "Gérez votre boutique, suivez vos ventes et développez votre activité facilement.");
    }
    QString logIn() const { return t("Log In", "Se connecter"); }
    QString iAmSalesperson() const { return t("I'm a salesperson", "Je suis vendeur"); }
    QString needHelp() const { return t("Need help?", "Besoin d'aide ?"); }
    // Both languages are named in either version, so the text stays right whichever one is in
    // force.
    QString languageSwitch() const { return t("Language: English or French", "Langue : anglais ou français"); }

    // A refusal on the way in, and a refused PIN sign-in, worded as the owner's screens word them.
    QString refusal(const Failure &failure) const { return AuthSignupStrings(localizations()).refusal(failure); }
    // A temporary AuthSignupStrings is built on the same localizations, so the language matches
    // the rest of the table and a change of wording there reaches these screens too.
    QString pinRefusal(const Failure &failure) const { return AuthSignupStrings(localizations()).pinRefusal(failure); }

    // Salesperson e-mail step
    QString salespersonLogin() const { return t("Salesperson login", "Connexion vendeur"); }
    QString enterOwnerEmail() const
    {
        return t("Enter the email your owner registered you with.", "Entrez l'email que votre patron a enregistré.");
    }
    QString emailHint() const { return t("Your email address", "Votre adresse email"); }
    QString continueLabel() const { return t("Continue", "Continuer"); }
    QString continueToPin() const { return t("Continue to PIN", "Continuer vers le PIN"); }
    QString youWorkAt() const { return t("You work at", "Vous travaillez chez"); }
    QString noAccountFound() const
    {
        return t("No account found. Ask your owner to add you.",
                 "Aucun compte trouvé. Demandez à votre patron de vous ajouter.");
    }

    // Salesperson PIN step
    QString enterYourPin() const { return t("Enter your PIN", "Entrez votre code PIN"); }
    // For the PIN from the invitation, which is a different prompt from enterFourDigitPin; neither
    // text is chosen here, so the screen must know which kind of PIN it is asking for.
    QString enterTemporaryPin() const
    {
        return t("Enter the temporary PIN from your invitation email",
                 "Entrez le code temporaire de votre email d'invitation");
    }
    QString enterFourDigitPin() const
    {
        // The number of digits is written into both sentences, so a change of PIN length means
        // editing them by hand.
        return t("Enter your 4-digit PIN to continue", "Entrez votre PIN à 4 chiffres pour continuer");
    }
    QString ownPinNote() const
    {
        // Promises that choosing a PIN comes next, so it fits only a sign-in that leads on to
        // setYourOwnPin.
        return t("You will set your own PIN right after this.", "Vous définirez votre propre code juste après.");
    }
    QString wrongPin(int attemptsRemaining) const
    {
        // The forms go in the order English singular, English plural, French singular, French
        // plural, with %n standing for the count. With 1 the English reads "1 attempt remaining",
        // with 3 "3 attempts remaining".
        return plural(attemptsRemaining, "Wrong PIN. %n attempt remaining.", "Wrong PIN. %n attempts remaining.",
                      "Mauvais code. %n tentative restante.", "Mauvais code. %n tentatives restantes.");
    }
    QString tooManyAttempts(int minutes) const
    {
        // The count is in whole minutes; a caller holding seconds or a point in time has to
        // convert it first. With 5 the English ends in "Try again in 5 minutes."
        return plural(minutes, "Too many attempts. Try again in %n minute.",
                      "Too many attempts. Try again in %n minutes.", "Trop de tentatives. Réessayez dans %n minute.",
                      "Trop de tentatives. Réessayez dans %n minutes.");
    }
    QString accessDeactivated() const
    {
        // Fixed wording that takes no Failure, unlike refusal and pinRefusal, so the screen itself
        // must recognise this case.
        return t("Your access to this store has been deactivated. Ask your owner to reactivate you.",
                 "Votre accès à cette boutique a été désactivé. Demandez à votre patron de vous réactiver.");
    }

    // Salesperson's own PIN
    QString lastStep() const { return t("Last step", "Dernière étape"); }
    QString setYourOwnPin() const { return t("Set your own PIN", "Définissez votre code PIN"); }
    QString confirmYourPin() const { return t("Confirm your PIN", "Confirmez votre code PIN"); }
    QString pinsDontMatch() const
    {
        return t("PINs don't match. Try again.", "Les codes ne correspondent pas. Réessayez.");
    }

    // Store picker
    QString chooseStore() const { return t("Choose a store", "Choisir une boutique"); }
    QString createNewStore() const { return t("Create New Store", "Créer une nouvelle boutique"); }
    QString activeToday() const { return t("Active today", "Actif aujourd'hui"); }
    QString lastActiveDaysAgo(qint64 days) const
    {
        // The caller works out the number of days. Activity on the current day has its own text,
        // activeToday, so this one is meant for 1 ("1 day ago") and up.
        return plural(days, "Last active: %n day ago", "Last active: %n days ago", "Dernière activité : il y a %n jour",
                      "Dernière activité : il y a %n jours");
    }
};
