/*
 * Hands the phone intake screens their wording in English or French. Apart from a model hint that
 * reads the same in both languages, the texts go to the inherited t() with English first and
 * French second, so swapping the two arguments would show the wrong language without any compile
 * error. The class adds no state of its own and takes over the base constructors, so its getters
 * can be called in any order. One method fills a placeholder with the value it is given, and
 * another turns the engine's reason for refusing a swap into a sentence.
 */
#pragma once

#include "features/devices/domain/swap/swap_engine.h"
#include "l10n/app_localizations.h"

// Texts of the IMEI scanner, the swap screen and the trade-in screen.
class DeviceIntakeStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- shared by the swap and trade-in screens
    QString imeiCaption() const { return t("IMEI of the phone coming in", "IMEI du téléphone qui entre"); }
    QString imeiHint() const { return t("Scan or type the IMEI", "Scannez ou saisissez l'IMEI"); }
    QString knownToNetwork() const { return t("Known to the Kivo network", "Connu du réseau Kivo"); }
    QString notOnNetwork() const { return t("Not on the Kivo network yet", "Pas encore sur le réseau Kivo"); }
    // Tells the shop what taking in an unknown phone leads to: it joins the network at that
    // moment, while a paper receipt counts as a note and not as proof. Keep both halves when
    // rewording, since the second limits what the first seems to promise.
    QString joinsNetwork() const
    {
        return t("This phone joins the network when you take it in. Any receipt from outside is kept as a note, not a "
                 "verified record.",
                 "Ce téléphone rejoint le réseau au moment où vous le reprenez. Un reçu extérieur est conservé comme "
                 "note, pas comme preuve vérifiée.");
    }
    // blockReason() returns this same sentence for a blocked incoming phone, so a change here also
    // changes the swap refusal.
    QString reportedStolen() const
    {
        return t("The phone coming in is reported stolen or barred.",
                 "Le téléphone qui entre est signalé volé ou bloqué.");
    }
    QString conditionCaption() const { return t("Condition of the phone coming in", "État du téléphone qui entre"); }
    QString lookup() const { return t("Look up", "Rechercher"); }

    // ---- the scanner
    QString scanTitle() const { return t("Scan IMEI", "Scanner l'IMEI"); }
    QString scanInstruction() const
    {
        return t("Point at the IMEI barcode on the box, the SIM tray or the back of the phone.",
                 "Visez le code-barres IMEI sur la boîte, le tiroir SIM ou l'arrière du téléphone.");
    }
    // The value is the raw content of the rejected barcode, shown so that the user can compare it
    // with what is printed on the box.
    QString notAnImei(const QString &value) const
    {
        // The placeholder %1 has to stay in both languages: arg() runs on whichever text t()
        // returned, and a text without it would lose the value. A code read as 12345 gives "That
        // barcode is not an IMEI (12345)."
        return t("That barcode is not an IMEI (%1). Try the other barcode on the box.",
                 "Ce code-barres n'est pas un IMEI (%1). Essayez l'autre code sur la boîte.")
            .arg(value);
    }
    QString enterByHand() const { return t("Enter it by hand instead", "Saisir à la main"); }
    QString noCamera() const
    {
        return t("No camera was found on this computer. Type the IMEI instead.",
                 "Aucune caméra n'a été trouvée sur cet ordinateur. Saisissez l'IMEI à la place.");
    }
    QString useThisImei() const { return t("Use this IMEI", "Utiliser cet IMEI"); }
    // One text covers both a wrong length and a failed check digit, unlike the separate swap
    // messages further down.
    QString typedImeiInvalid() const
    {
        // The check digit of an IMEI follows the Luhn rule: double every second digit, add up the
        // digits of the results and the remaining digits, and the sum must end in 0.
        // 490154203237518 sums to 60 and passes; with a final 7 it sums to 59 and fails.
        return t("An IMEI is 15 digits that pass the check digit.",
                 "Un IMEI compte 15 chiffres qui passent le chiffre de contrôle.");
    }
    QString torch() const { return t("Torch", "Lampe"); }
    QString switchCamera() const { return t("Switch camera", "Changer de caméra"); }

    // ---- the swap screen
    QString swapTitle() const { return t("Swap", "Troc"); }
    QString stepIn() const { return t("Phone coming in", "Téléphone qui entre"); }
    QString stepOut() const { return t("Phone going out", "Téléphone qui sort"); }
    QString stepSettle() const { return t("Settle", "Règlement"); }
    QString swapIntro() const
    {
        return t("Value what comes in, pick what goes out, settle the difference.",
                 "Évaluez celui qui entre, choisissez celui qui sort, réglez la différence.");
    }
    // This text and the next two name one fault each, so that the user knows what to correct: a
    // character that is no digit, a wrong count of digits, or 15 digits that do not agree with
    // each other.
    QString imeiDigitsOnly() const { return t("An IMEI is digits only.", "Un IMEI ne contient que des chiffres."); }
    QString imeiFifteen() const { return t("An IMEI is 15 digits.", "Un IMEI comporte 15 chiffres."); }
    // Fits only an entry that already has 15 digits. The check digit shows that some digit is
    // wrong but not which one, so the text names no position.
    QString imeiCheckDigit() const
    {
        return t("That IMEI fails its check digit, so a digit is wrong.",
                 "Cet IMEI échoue au chiffre de contrôle : un chiffre est erroné.");
    }
    // A fixed text that takes no status, so it only fits while nobody has recorded the outcome of
    // a check.
    QString notVerified() const
    {
        return t("Customs / network status: not verified", "Statut douanes / réseau : non vérifié");
    }
    QString checkOn8044() const
    {
        return t("Check on *8044# or the CAMCIS portal", "Vérifiez via *8044# ou le portail CAMCIS");
    }
    QString imeiCopied() const { return t("IMEI copied", "IMEI copié"); }
    QString modelCaption() const { return t("What phone is this?", "Quel téléphone est-ce ?"); }
    QString modelHint() const { return t("e.g. iPhone 11, 64GB", "ex. iPhone 11, 64 Go"); }
    QString swapResaleCaption() const { return t("What you could resell it for", "Prix de revente estimé"); }
    QString youOffer() const { return t("You offer", "Vous proposez"); }
    // Heading of the empty state; noUnitsText() explains under it what is lacking and how to put
    // it right.
    QString noUnits() const
    {
        return t("No individual phones in stock to swap out", "Aucun téléphone individuel en stock pour l'échange");
    }
    // Names the category and the IMEI step because the swap list is about individual phones: stock
    // without a captured IMEI does not answer the need described here.
    QString noUnitsText() const
    {
        return t("A swap needs a phone to hand over as well as the one coming in. Add a phone under Phones & "
                 "Electronics and capture its IMEI, and it will appear here.",
                 "Un échange demande aussi un téléphone à remettre, pas seulement celui qui arrive. Ajoutez un "
                 "téléphone sous Téléphones et électronique en saisissant son IMEI, et il apparaîtra ici.");
    }
    QString addPhone() const { return t("Add a phone", "Ajouter un téléphone"); }
    QString chooseFromStock() const { return t("Choose from stock", "Choisir dans le stock"); }
    QString valueFirst() const { return t("Value the incoming device first.", "Évaluez d'abord l'appareil reçu."); }
    QString customer() const { return t("Customer", "Client"); }
    QString customerName() const { return t("Customer name", "Nom du client"); }
    QString phoneNumber() const { return t("Phone number", "Numéro de téléphone"); }
    // The label itself says that the number may be left out, so a form using it should not insist
    // on a value.
    QString cniNumber() const { return t("Customer CNI number (optional)", "Numéro CNI du client (facultatif)"); }
    QString cniNote() const
    {
        return t("Goes on the attestation. The number only, no photo of the card.",
                 "Figure sur l'attestation. Le numéro seulement, pas de photo de la carte.");
    }
    QString note() const { return t("Note", "Note"); }
    // Answered by one of the three texts that follow. "Not checked" is an answer of its own, so
    // that a skipped check cannot be read as a good result.
    QString checkQuestion() const
    {
        return t("Did you check this IMEI on *8044# or the CAMCIS portal?",
                 "Avez-vous vérifié cet IMEI sur *8044# ou le portail CAMCIS ?");
    }
    QString checkedOk() const { return t("Checked, no problem", "Vérifié, aucun problème"); }
    QString checkedProblem() const { return t("Checked, problem reported", "Vérifié, problème signalé"); }
    QString notChecked() const { return t("Not checked", "Non vérifié"); }
    // Belongs before the commit, while the customer can still refuse the amounts, because the swap
    // is then recorded against both phones.
    QString settleWarning() const
    {
        return t("Show these numbers to the customer before you commit. A committed swap is recorded against both "
                 "phones.",
                 "Montrez ces montants au client avant de valider. Un échange validé est enregistré sur les deux "
                 "téléphones.");
    }
    QString cannotGoAhead() const { return t("This swap cannot go ahead", "Cet échange ne peut pas aboutir"); }
    // Turns a refusal into one sentence for the user. Each path returns a text, so the caller does
    // not have to handle an empty result.
    QString blockReason(SwapBlockReason reason) const
    {
        // The switch has no default on purpose of coverage: a compiler that warns about unhandled
        // enum values can point out a newly added reason. Such a reason would otherwise leave the
        // switch and get the sentence about the same handset.
        switch (reason) {
        case SwapBlockReason::incomingBlocked:
            return reportedStolen();
        case SwapBlockReason::incomingAlreadyMoved:
            return t("This device was already swapped or resold.", "Cet appareil a déjà été échangé ou revendu.");
        case SwapBlockReason::outgoingNotAvailable:
            return t("That device is no longer in stock.", "Cet appareil n'est plus en stock.");
        case SwapBlockReason::outgoingNotSwapEligible:
            return t("This category does not allow swaps.", "Cette catégorie n'autorise pas les échanges.");
        case SwapBlockReason::sameDevice:
            break;
        }
        // Reached through the break of sameDevice. Keeping this return outside the switch gives
        // the function a value even for a number that matches no enumerator.
        return t("That is the same handset on both sides.", "C'est le même téléphone des deux côtés.");
    }
    // This and the next two texts cover the three signs of the difference. With an offer of 60000,
    // a phone of 60000 is an even swap, one of 50000 means a refund of 10000, and one of 100000
    // leaves the customer 40000 to pay.
    QString evenSwap() const { return t("Even swap, no money moves", "Échange équilibré, aucun mouvement d'argent"); }
    QString youRefund() const { return t("You refund", "Vous remboursez"); }
    QString customerPays() const { return t("Customer pays", "Le client paie"); }
    QString hintStepIn() const
    {
        return t("Enter what you could resell this phone for, and the valuation appears.",
                 "Indiquez à combien vous pourriez revendre ce téléphone, et l'estimation apparaît.");
    }
    QString hintStepOut() const
    {
        return t("Pick the phone you are handing over.", "Choisissez le téléphone que vous remettez.");
    }
    QString back() const { return t("Back", "Retour"); }
    QString next() const { return t("Next", "Suivant"); }
    QString commitSwap() const { return t("Commit swap", "Valider l'échange"); }
    // Promises that nothing was charged, so it may only be shown when the swap as a whole was not
    // carried out.
    QString commitFailed() const
    {
        return t("Could not complete the swap. Nothing was charged. Try again.",
                 "Impossible de terminer l'échange. Rien n'a été facturé. Réessayez.");
    }
    QString swapRecorded() const { return t("Swap recorded", "Échange enregistré"); }
    // Kept apart from commitFailed() because it concerns the document alone and says nothing about
    // the swap being undone.
    QString attestationFailed() const
    {
        return t("Could not produce the attestation", "Impossible de produire l'attestation");
    }

    // ---- the trade-in screen
    QString tradeInTitle() const { return t("Take a phone in", "Reprendre un téléphone"); }
    QString tradeInIntro() const
    {
        return t("Value a phone a customer is selling, pay for it, and put it into stock.",
                 "Évaluez un téléphone qu'un client vend, payez-le et mettez-le en stock.");
    }
    QString tradeInModelCaption() const { return t("Phone coming in", "Téléphone qui entre"); }
    // Model names read the same in both languages, so this hint does not go through t().
    QString tradeInModelHint() const { return QStringLiteral("iPhone 13, Tecno Spark 10"); }
    QString productCaption() const { return t("Which product to file it under", "Sous quel produit le classer"); }
    QString productHint() const { return t("Choose a product", "Choisir un produit"); }
    QString tradeInResaleCaption() const { return t("What you will sell it for", "Prix de revente prévu"); }
    QString receiptCaption() const { return t("Receipt from another shop", "Reçu d'une autre boutique"); }
    QString receiptHint() const
    {
        return t("Reference or note from the paper receipt", "Référence ou note du reçu papier");
    }
    QString whatYouPay() const { return t("What you pay", "Ce que vous payez"); }
    QString yourMargin() const { return t("Your margin", "Votre marge"); }
    QString takeItIn() const { return t("Take it in", "Reprendre"); }
    QString addedToStock() const { return t("Phone added to stock", "Téléphone ajouté au stock"); }
    QString setUpPhones() const
    {
        return t("Set up the Phones category first", "Configurez d'abord la catégorie Téléphones");
    }
    // Explains the heading from setUpPhones(): without a category that tracks units one by one, a
    // phone taken in has nowhere to be filed.
    QString setUpPhonesText() const
    {
        return t("Trade-in needs a category that tracks phones individually.",
                 "La reprise nécessite une catégorie qui suit les téléphones à l'unité.");
    }
    QString manageCategories() const { return t("Manage categories", "Gérer les catégories"); }
    // Has its own wording instead of reusing reportedStolen(), because it also states the refusal.
    // A change to the one does not reach the other.
    QString intakeBlocked() const
    {
        return t("This phone cannot be taken in: it is reported stolen or barred.",
                 "Ce téléphone ne peut pas être repris : il est signalé volé ou bloqué.");
    }
    QString intakeInStock() const
    {
        return t("That IMEI is already in your stock.", "Cet IMEI est déjà dans votre stock.");
    }
    // Asks for another try, so it suits a failure that may pass. A barred phone or a duplicate
    // IMEI would fail again and has its own text above.
    QString intakeFailed() const
    {
        return t("Could not take the phone in. Try again.", "Impossible de reprendre le téléphone. Réessayez.");
    }
};
