/*
 * Gives the sign-up and login screens their wording in English or French. A screen gets a table
 * for its own QObject through of(), then asks it for single texts; t picks between its English and
 * its French argument, and plural also takes a count. The class adds no fields of its own, so a
 * text follows from the table's language and the arguments passed in. Two methods turn a Failure
 * from the bloc into words: pinRefusal decides whether the backend's message is shown as it is,
 * and otherwise hands the failure over to refusal.
 */
#pragma once

#include "core/error/bootstrap_strings.h"
#include "core/error/failure.h"
#include "features/auth/presentation/bloc/auth_base.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"

// Texts of the owner's sign-up steps, the owner login and the PIN reset.
class AuthSignupStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The texts in force for `context` (English when no scope was provided).
    static AuthSignupStrings of(const QObject *context)
    {
        // The lookup gives null for an object outside any localization scope, so the pointer is
        // tested before it is dereferenced and the English table steps in.
        const AppLocalizations *l = AppLocalizations::of(context);
        return AuthSignupStrings(l ? *l : AppLocalizations::english());
    }

    // ---- shared -------------------------------------------------------------------------
    QString continueLabel() const { return t("Continue", "Continuer"); }
    QString next() const { return t("Next", "Suivant"); }
    QString phoneHint() const { return t("Phone number", "Numéro de téléphone"); }
    // The two arg calls fill the lowest marker left, so step must come before total: 2 and 5 give
    // "Step 2 of 5". A translation may move the markers but has to keep their numbers.
    QString stepOf(int step, int total) const { return t("Step %1 of %2", "Étape %1 sur %2").arg(step).arg(total); }
    QString chooseCountry() const { return t("Choose your country", "Choisissez votre pays"); }
    // First piece of one sentence: legalLead, privacyPolicy, legalAnd, termsOfService, in that
    // order. The space at the end belongs to the text; without it the next piece would stick to
    // "our".
    QString legalLead() const { return t("By continuing, you agree to our ", "En continuant, vous acceptez notre "); }
    QString privacyPolicy() const { return t("Privacy Policy", "Politique de confidentialité"); }
    // Carries a space on both sides because it stands between the two document names. The French
    // piece also holds the article "nos", which agrees with the plural "Conditions" that follows.
    QString legalAnd() const { return t(" and ", " et nos "); }
    QString termsOfService() const { return t("Terms of Service", "Conditions d'utilisation"); }

    // ---- refusals -----------------------------------------------------------------------
    QString numberAlreadyRegistered() const { return BootstrapStrings{isFrench()}.numberAlreadyRegistered(); }
    // Worded by BootstrapStrings, like the text above, so a change of wording is made there. The
    // language flag is passed on, which keeps the text in the language of this table.
    QString couldNotStartSignup() const { return BootstrapStrings{isFrench()}.couldNotStartSignup(); }
    // A refusal on the way in (AuthError): the bloc's own cases by their reason, else the
    // failure as failureText words it.
    QString refusal(const Failure &failure) const
    {
        // The reason is compared with the constants of AuthError, not with text meant for the
        // user. A new constant there needs its own branch here, or it ends in the general wording
        // at the bottom.
        if (failure.reason == QLatin1String(AuthError::kNumberRegistered))
            return numberAlreadyRegistered();
        // Comes from the PIN step of the sign-up, when the server accepted the PIN but its reply
        // held no setup token.
        if (failure.reason == QLatin1String(AuthError::kSignupNotStarted))
            return couldNotStartSignup();
        // The keyring answered with an error while the session was being saved. It is kept apart
        // from the next case, where it gave no answer, because the user has something else to do
        // about it.
        if (failure.reason == QLatin1String(AuthError::kStorageUnavailable))
            return BootstrapStrings{isFrench()}.storageUnavailable();
        if (failure.reason == QLatin1String(AuthError::kKeyringNoAnswer))
            return keyringNoAnswer();
        // Reached with an empty reason, as for a plain server failure, and with a reason that none
        // of the branches above knows. The table itself goes along so that the words come out in
        // its language.
        return failureText(failure, *this);
    }
    QString keyringNoAnswer() const
    {
        // Tells the user to sign in again because the bloc removes the partly stored session
        // before it reports this case.
        return t("The system keyring, where Kivo keeps your sign-in, did not answer. Check that it is running and "
                 "unlocked, then sign in again.",
                 "Le trousseau du système, où Kivo garde votre connexion, n'a pas répondu. Vérifiez qu'il est "
                 "démarré et déverrouillé, puis reconnectez-vous.");
    }
    // A refused PIN sign-in: the backend's own words when it answered with some (an unknown
    // number, a PIN never set …); a request that got no answer, or one of the bloc's own
    // cases, as refusal words it.
    QString pinRefusal(const Failure &failure) const
    {
        // These two codes mean that the request got no reply, so a message that comes with them is
        // not the backend's own and is not shown.
        const bool noAnswer =
            failure.code == QLatin1String("TIMEOUT") || failure.code == QLatin1String("CONNECTION_ERROR");
        // Three cases go to refusal: a reason is set, no reply came, or the message is blank. A
        // message of spaces counts as blank through trimmed(), so the user never gets an empty
        // box.
        if (!failure.reason.isEmpty() || noAnswer || failure.message.trimmed().isEmpty())
            return refusal(failure);
        // Shown untranslated and untrimmed, in whatever language the backend wrote it.
        return failure.message;
    }

    // ---- sign-up phone ------------------------------------------------------------------
    QString phoneHeading() const { return t("What's your phone number?", "Quel est votre numéro ?"); }
    QString onlySms() const
    {
        return t("This is the only time you will receive an SMS.", "C'est la seule fois que vous recevrez un SMS.");
    }
    QString checkNumber(const QString &country, int digits, const QString &dialCode) const
    {
        // The arguments fill country, digit count and dial code in this order. With "France", 9
        // and "+33" the English text ends in "A France number has 9 digits after +33."
        return t("Check the number. A %1 number has %2 digits after %3.",
                 "Vérifiez le numéro. Un numéro %1 comporte %2 chiffres après %3.")
            .arg(country)
            .arg(digits)
            .arg(dialCode);
    }

    // ---- code verification --------------------------------------------------------------
    QString otpHeading() const { return t("Enter verification code", "Entrez le code de vérification"); }
    // Ends in a space because the phone number is meant to follow. The code length is written into
    // both texts, so a code of another length means editing the two of them.
    QString codeSentTo() const { return t("We sent a 6-digit code to ", "Nous avons envoyé un code à 6 chiffres au "); }
    QString sendFailedBox() const
    {
        // The quoted word is the start of the resendCode label in each language. If that label is
        // renamed, this text has to follow, or it points to a button the user can't find.
        return t("Failed to send code. Tap \"Resend\" to try again.",
                 "Échec de l'envoi du code. Touchez « Renvoyer » pour réessayer.");
    }
    // The "s" right after the marker is the unit for seconds, not part of the marker: 30 gives
    // "Resend code in 30s".
    QString resendIn(int seconds) const { return t("Resend code in %1s", "Renvoyer le code dans %1s").arg(seconds); }
    QString resendCode() const { return t("Resend code", "Renvoyer le code"); }
    QString sendingCode() const { return t("Sending verification code…", "Envoi du code de vérification…"); }
    QString verifying() const { return t("Verifying...", "Vérification..."); }
    QString couldNotSendCode() const
    {
        return t("Could not send verification code. Please try again.",
                 "Impossible d'envoyer le code de vérification. Veuillez réessayer.");
    }
    QString stillSending() const
    {
        return t("Still sending verification code. Please wait.",
                 "Envoi du code de vérification en cours. Veuillez patienter.");
    }
    QString verificationFailed() const
    {
        return t("Verification failed. Please try again.", "Échec de la vérification. Veuillez réessayer.");
    }
    // The code can no longer be used (too many wrong tries, or too old): only a new one helps.
    QString codeExpired() const
    {
        // Quotes the full resendCode label in both languages, so the two texts have to change
        // together.
        return t("This code has expired. Tap \"Resend code\" to get a new one.",
                 "Ce code a expiré. Touchez « Renvoyer le code » pour en recevoir un nouveau.");
    }
    // The index is printed as passed in, with nothing added. A caller that counts its boxes from 0
    // has to add 1 to get "Code digit 1" for the first.
    QString codeDigit(int index) const { return t("Code digit %1", "Chiffre %1 du code").arg(index); }

    // ---- PIN pads -----------------------------------------------------------------------
    QString createPin() const { return t("Create your PIN", "Créez votre code PIN"); }
    QString confirmPin() const { return t("Confirm your PIN", "Confirmez votre code PIN"); }
    QString pinsDontMatch() const
    {
        return t("PINs don't match. Try again.", "Les codes ne correspondent pas. Réessayez.");
    }

    // ---- name and e-mail ----------------------------------------------------------------
    QString nameHeading() const { return t("What's your name?", "Comment vous appelez-vous ?"); }
    QString fullNameHint() const { return t("Full name", "Nom complet"); }
    QString emailHeading() const { return t("What's your email?", "Quelle est votre adresse email ?"); }
    QString emailOptional() const
    {
        return t("Optional — you can add this later", "Optionnel — vous pourrez l'ajouter plus tard");
    }
    QString emailHint() const { return t("Email address", "Adresse email"); }
    QString invalidEmail() const { return t("Enter a valid email address", "Entrez une adresse email valide"); }
    QString emailNeedsAt() const
    {
        // More precise than invalidEmail: it names the missing sign and shows a pattern to copy.
        return t("An email address has an @, like name@example.com.",
                 "Une adresse email contient un @, comme nom@exemple.com.");
    }
    QString enterFullName() const
    {
        // The minimum of 2 is part of the text, unlike the maximum in nameTooLong, so a changed
        // minimum has to be edited here in both languages.
        return t("Enter your full name (at least 2 letters).", "Entrez votre nom complet (au moins 2 lettres).");
    }
    QString nameTooLong(int max) const
    {
        // The limit comes from the caller, so the check and the message can share one number: 50
        // gives "A name has at most 50 characters."
        return t("A name has at most %1 characters.", "Un nom comporte au plus %1 caractères.").arg(max);
    }
    QString skipForNow() const { return t("Skip for now", "Passer pour l'instant"); }

    // ---- store type and details ---------------------------------------------------------
    QString storeTypeHeading() const { return t("What type of store?", "Quel type de boutique ?"); }
    QString storeTypeSub() const
    {
        return t("Select the category that best describes your business.",
                 "Sélectionnez la catégorie qui décrit le mieux votre activité.");
    }
    QString selectCategory() const
    {
        return t("Please select a store category", "Veuillez sélectionner une catégorie de boutique");
    }
    QString storeDetailsHeading() const { return t("Store details", "Détails de la boutique"); }
    QString storeNameHint() const { return t("Store name", "Nom de la boutique"); }
    QString cityHint() const { return t("City", "Ville"); }
    QString enterStoreName() const { return t("Enter the name of your store.", "Entrez le nom de votre boutique."); }
    QString enterCity() const { return t("Enter the city of your store.", "Entrez la ville de votre boutique."); }
    QString storeNameTooLong(int max) const
    {
        return t("A store name has at most %1 characters.", "Le nom d'une boutique comporte au plus %1 caractères.")
            .arg(max);
    }
    QString referralHint() const { return t("Referral code (optional)", "Code de parrainage (facultatif)"); }
    QString settingUpStore() const { return t("Setting up your store...", "Configuration de votre boutique..."); }
    QString createStore() const { return t("Create Store", "Créer la boutique"); }
    // The new store's reply was unreadable (the same English text in both languages).
    QString invalidStoreResponse() const { return QStringLiteral("Invalid server response while creating store"); }
    // The label of a store category key; the key itself when it is not one of the nine.
    QString categoryLabel(const QString &key) const { return CommonStrings(localizations()).storeCategoryLabel(key); }

    // ---- owner login --------------------------------------------------------------------
    QString welcomeBack() const { return t("Welcome back", "Bon retour"); }
    QString enterPhoneToContinue() const
    {
        return t("Enter your phone number to continue.", "Entrez votre numéro pour continuer.");
    }
    QString noAccountFound() const { return t("No account found. Sign up?", "Aucun compte trouvé. Créer un compte ?"); }
    QString createAccount() const { return t("Create an Account", "Créer un compte"); }
    QString accountLocked(int minutes) const
    {
        // Both languages need a singular and a plural form: 1 gives "Try again in 1 minute." and
        // 15 gives "Try again in 15 minutes." The order is English singular, English plural,
        // French singular, French plural.
        return plural(minutes, "Account locked. Try again in %n minute.", "Account locked. Try again in %n minutes.",
                      "Compte bloqué. Réessayez dans %n minute.", "Compte bloqué. Réessayez dans %n minutes.");
    }
    QString enterPin() const { return t("Enter your PIN", "Entrez votre code PIN"); }
    QString forgotPin() const { return t("Forgot PIN?", "Code oublié ?"); }
    QString wrongPin(int attempts) const
    {
        // The count is the attemptsRemaining of AuthLoginFailed, which the bloc sets to 0 when the
        // server's refusal named no number.
        return plural(attempts, "Wrong PIN. %n attempt remaining.", "Wrong PIN. %n attempts remaining.",
                      "Mauvais code. %n tentative restante.", "Mauvais code. %n tentatives restantes.");
    }
    QString tooManyAttempts(int minutes) const
    {
        // Takes whole minutes. The lockMinutes of the bloc's states are optional, so the caller
        // has to settle on a number before it asks for this text.
        return plural(minutes, "Too many attempts. Try again in %n minute.",
                      "Too many attempts. Try again in %n minutes.", "Trop de tentatives. Réessayez dans %n minute.",
                      "Trop de tentatives. Réessayez dans %n minutes.");
    }
};
