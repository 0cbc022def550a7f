/*
 * Supplies the English and French wording for a device's passport and for the screen that searches
 * for one. The class decides nothing about a device: its callers choose the method that fits a
 * status, a warranty or a history event, and get back a finished text. Fixed texts go through t,
 * the day count goes through plural, and the one note that names another device fills a
 * placeholder. PassportLookupScreen builds an object of this class each time it sets its texts, so
 * a language change needs no stored strings to be updated.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the device passport card and the device lookup screen.
class PassportStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- the passport card
    QString withCustomer() const { return t("With customer", "Chez le client"); }
    // A status says where the device is now, an event says what happened to it. They have separate
    // methods even where the words agree, as in swapped and eventSwapped, so one can be reworded
    // without touching the other.
    QString inStock() const { return t("In stock", "En stock"); }
    QString swapped() const { return t("Swapped", "Échangé"); }
    QString resold() const { return t("Resold", "Revendu"); }
    QString blocked() const { return t("Blocked", "Bloqué"); }
    QString blockedBanner() const
    {
        return t("This device is blocked. It cannot be swapped or claim warranty.",
                 "Cet appareil est bloqué. Il ne peut être ni échangé ni couvert par une garantie.");
    }
    QString devicePassport() const { return t("Device passport", "Passeport de l'appareil"); }
    QString warrantyValid(qint64 daysLeft) const
    {
        // The count only selects the form and fills %n: 1 gives "Warranty valid, 1 day left" and
        // 12 gives "Warranty valid, 12 days left". Whether the warranty still runs is not checked
        // here, so the caller must choose between this text, warrantyExpired and noWarranty.
        return plural(daysLeft, "Warranty valid, %n day left", "Warranty valid, %n days left",
                      "Garantie valide, %n jour restant", "Garantie valide, %n jours restants");
    }
    QString noWarranty() const { return t("No warranty on record", "Aucune garantie enregistrée"); }
    QString warrantyExpired() const { return t("Warranty expired", "Garantie expirée"); }
    QString networkWarranty() const { return t("Kivo network warranty", "Garantie réseau Kivo"); }
    QString shopWarranty() const { return t("Honoured by the shop", "Accordée par la boutique"); }
    QString noKivoHistory() const { return t("No Kivo history", "Aucun historique Kivo"); }
    QString outsideNetwork() const
    {
        // The French sentence is split over two literals, and the space after "n'est pas" has to
        // stay for the joined text to read correctly.
        return t("This device came from outside the network. Anything before it reached a Kivo shop is unverified.",
                 "Cet appareil vient de l'extérieur du réseau. Tout ce qui précède son arrivée chez Kivo n'est pas "
                 "vérifié.");
    }
    QString externalReceipt() const { return t("External receipt", "Reçu externe"); }
    QString soldBy() const { return t("Sold by", "Vendu par"); }
    QString soldOn() const { return t("Sold on", "Vendu le"); }
    QString currentOwner() const { return t("Current owner", "Propriétaire actuel"); }
    QString history() const { return t("History", "Historique"); }
    // The history's events, by the type each is stored with.
    QString eventIntake() const { return t("Taken into stock", "Entré en stock"); }
    QString eventSold() const { return t("Sold", "Vendu"); }
    QString eventWrittenOff() const { return t("Removed from stock", "Retiré du stock"); }
    QString eventWithCustomer() const { return t("With customer", "Chez le client"); }
    // Worded apart from the "In stock" status because the history tells of a return, not of a
    // first intake.
    QString eventBackInStock() const { return t("Back in stock", "De retour en stock"); }
    QString eventSwapped() const { return t("Swapped", "Échangé"); }
    QString eventResold() const { return t("Resold", "Revendu"); }
    QString eventBlocked() const { return t("Blocked", "Bloqué"); }
    QString eventOther() const { return t("Other event", "Autre événement"); }
    // The notes this application writes on events itself.
    QString offNetworkIntakeNote() const
    {
        return t("Off-network intake, receipt unverified", "Entrée hors réseau, reçu non vérifié");
    }
    // %1 is the IMEI (or unit id) of the device given out in the swap.
    QString swappedInAgainstNote(const QString &other) const
    {
        // Both languages put the identifier last, yet it stays a placeholder so that a translation
        // can move it.
        return t("Swapped in against %1", "Échangé contre %1").arg(other);
    }
    QString removedDuringIntakeNote() const { return t("Removed during intake", "Retiré pendant l'entrée en stock"); }

    // ---- the lookup screen
    QString lookupTitle() const { return t("Find a device", "Trouver un appareil"); }
    QString lookupIntro() const
    {
        // The three keys named here are the ones PassportLookupScreen::search tries, so a change
        // to that search has to be followed in this text and in the hint below.
        return t("Search by IMEI, customer phone or receipt number. No paper receipt needed.",
                 "Recherchez par IMEI, téléphone du client ou numéro de reçu. Aucun reçu papier nécessaire.");
    }
    QString lookupHint() const
    {
        return t("IMEI, phone number or receipt no.", "IMEI, numéro de téléphone ou n° de reçu");
    }
    QString search() const { return t("Search", "Rechercher"); }
    QString notFound() const { return t("No device found for that", "Aucun appareil trouvé"); }
    QString notFoundText() const
    {
        // Shown under the notFound title in the same panel; it tells the shop what to do next,
        // where the title only states the result.
        return t("If the phone has never passed through a Kivo shop, take it in as a new device instead.",
                 "Si le téléphone n'est jamais passé par une boutique Kivo, enregistrez-le comme nouvel appareil.");
    }
};
