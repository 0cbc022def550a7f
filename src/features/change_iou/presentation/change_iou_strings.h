/*
 * Supplies the English and French wording for issuing, listing and redeeming change notes. Each
 * method hands both wordings to the inherited t(), which returns one of them. Where a method takes
 * a parameter, %1 is filled in after that choice, so both wordings must keep the placeholder.
 * Amounts and dates arrive as finished text.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the change-note screens.
class ChangeIouStrings : public StringTable {
public:
    using StringTable::StringTable;

    // Issue.
    QString giveChangeLater() const { return t("Give Change Later", "Rendre la monnaie plus tard"); }
    QString issueSubtitle() const
    {
        return t("Enter the customer's name and adjust the change amount.",
                 "Entrez le nom du client et ajustez le montant de monnaie.");
    }
    QString changeAmount() const { return t("CHANGE AMOUNT", "MONTANT DE MONNAIE"); }
    // The hint under the amount when the route brought no owed change; otherwise the issue screen
    // shows changeOwedHint.
    QString setHowMuch() const
    {
        return t("Set how much change to owe the customer.", "Définissez la monnaie à devoir au client.");
    }
    // With the amount text "500" the English hint reads "Change owed: 500. Adjust if giving
    // partial."
    QString changeOwedHint(const QString &amount) const
    {
        return t("Change owed: %1. Adjust if giving partial.", "Monnaie due : %1. Ajustez si vous rendez une partie.")
            .arg(amount);
    }
    // The issue screen passes the formatted amount 1, its lower limit.
    QString minimumAmount(const QString &amount) const
    {
        return t("Minimum amount is %1", "Le montant minimum est de %1").arg(amount);
    }
    // Applies when the route brought an owed amount; a manual issue has no upper limit.
    QString cannotExceed(const QString &amount) const
    {
        return t("Cannot exceed change owed: %1", "Ne peut pas dépasser la monnaie due : %1").arg(amount);
    }
    QString customerName() const { return t("Customer Name", "Nom du client"); }
    QString generateCode() const { return t("Generate Code", "Générer le code"); }
    QString changeOwed(const QString &amount) const { return t("%1 change owed", "%1 de monnaie due").arg(amount); }
    QString giveThisCode() const
    {
        return t("Give this code to the customer. When they return, use it to retrieve their change.",
                 "Donnez ce code au client. Lorsqu'il revient, utilisez-le pour retrouver sa monnaie.");
    }
    QString done() const { return t("Done", "Terminé"); }

    // Pending list.
    QString pendingChange() const { return t("Pending Change", "Monnaie en attente"); }
    QString totalOwed() const { return t("TOTAL OWED", "TOTAL DÛ"); }
    QString noPending() const { return t("No pending change IOUs", "Aucune dette de monnaie en attente"); }
    QString allSettled() const { return t("All change has been settled", "Toute la monnaie a été réglée"); }
    QString issued(const QString &date) const { return t("Issued: %1", "Émis : %1").arg(date); }
    QString settle() const { return t("Settle", "Régler"); }
    // arg() does not search the inserted text again, so a name that contains "%1" appears
    // unchanged.
    QString settledNameChange(const QString &name) const
    {
        return t("Settled %1's change", "Monnaie de %1 réglée").arg(name);
    }
    QString addChangeIou() const { return t("Add Change IOU", "Ajouter une dette de monnaie"); }

    // Redeem.
    QString redeemTitle() const { return t("Redeem Change Code", "Récupérer la monnaie"); }
    // The digit count must match the codes CodeGenerator draws, 1000 to 9999.
    QString enterCode() const { return t("Enter the customer's 4-digit code", "Entrez le code client à 4 chiffres"); }
    // Says "pending" because the repository's lookupByCode searches pending notes alone: a settled
    // note's code finds nothing there.
    QString notFound() const
    {
        return t("No pending code found. Check the number and try again.",
                 "Aucun code en attente trouvé. Vérifiez le numéro et réessayez.");
    }
    QString findCode() const { return t("Find Code", "Trouver le code"); }
    QString markAsSettled() const { return t("Mark as Settled", "Marquer comme réglé"); }
    QString settled() const { return t("Settled", "Réglé"); }
};
