#pragma once

#include "l10n/app_localizations.h"

// Texts of the credit book's screens.
class CustomersStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The credit-repayment methods, by id ("cash", "momo_mtn", "momo_orange").
    QString cash() const { return t("Cash", "Espèces"); }
    QString mtnMobileMoney() const { return t("MTN Mobile Money", "MTN Mobile Money"); }
    QString orangeMoney() const { return t("Orange Money", "Orange Money"); }

    // Record credit.
    QString recordCredit() const { return t("Record Credit", "Enregistrer un crédit"); }
    QString customerCaption() const { return t("Customer", "Client"); }
    QString customerName() const { return t("Customer Name", "Nom du client"); }
    QString phoneOptional() const { return t("Phone number (optional)", "Numéro de téléphone (facultatif)"); }
    QString creditDetails() const { return t("Credit details", "Détails du crédit"); }
    QString amountIn(const QString &symbol) const { return t("Amount (%1)", "Montant (%1)").arg(symbol); }
    QString descriptionOptional() const { return t("Description (optional)", "Description (optionnel)"); }
    QString expectedPaymentMethod() const { return t("EXPECTED PAYMENT METHOD", "MODE DE PAIEMENT ATTENDU"); }
    QString creditRecorded() const { return t("Credit Recorded", "Crédit enregistré"); }
    QString owes(const QString &amount) const { return t("owes %1", "doit %1").arg(amount); }
    QString done() const { return t("Done", "Terminé"); }
    QString noPermission() const { return t("No permission", "Accès non autorisé"); }
    QString noRecordCreditPermission() const
    {
        return t("You do not have permission to record credit. Ask the owner if you need access.",
                 "Vous n'avez pas la permission d'enregistrer un crédit. Demandez au propriétaire si vous avez "
                 "besoin d'y accéder.");
    }

    // Record payment.
    QString recordPayment() const { return t("Record Payment", "Enregistrer un paiement"); }
    QString unknown() const { return t("Unknown", "Inconnu"); }
    QString originalCredit() const { return t("Original Credit", "Crédit initial"); }
    QString alreadyPaid() const { return t("Already Paid", "Déjà payé"); }
    QString remainingBalance() const { return t("REMAINING BALANCE", "SOLDE RESTANT"); }
    QString fullySettled() const { return t("Fully Settled ✓", "Entièrement réglé ✓"); }
    QString shareReceipt() const { return t("Share Receipt", "Partager le reçu"); }
    QString back() const { return t("Back", "Retour"); }
    QString amountBeingPaidNow() const { return t("Amount Being Paid Now", "Montant payé maintenant"); }
    QString paymentMethod() const { return t("Payment method", "Méthode de paiement"); }
    QString notesOptional() const { return t("Notes (Optional)", "Notes (optionnel)"); }
    QString payFullAmount() const { return t("Pay Full Amount", "Payer le montant total"); }
    QString recordPartialPayment() const { return t("Record Partial Payment", "Enregistrer un paiement partiel"); }
    QString noCollectPermission() const
    {
        return t("You don't have permission to collect credit payments",
                 "Vous n'avez pas la permission d'encaisser les crédits");
    }
    QString invalidAmount() const { return t("Invalid amount", "Montant invalide"); }
    QString receiptFailed() const
    {
        return t("Could not generate receipt. Try again.", "Impossible de générer le reçu. Réessayez.");
    }
    QString receiptTitle(const QString &store, const QString &number) const
    {
        return t("Receipt from %1 - %2", "Reçu de %1 - %2").arg(store, number);
    }
    QString creditNotFound() const
    {
        return t("This credit is not on this device.", "Ce crédit n'est pas sur cet appareil.");
    }
};
