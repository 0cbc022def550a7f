/*
 * Supplies each text of the credit screens in English and French, by passing both to the inherited
 * t, which returns one of them. Values are put in after that choice, so the two versions of a text
 * must carry the same markers. The table at the end ties each payment method's stored id to the
 * method that gives its label, so the ids stay the same while the labels follow the language.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the credit book's screens.
class CustomersStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The credit-repayment methods, by id ("cash", "momo_mtn", "momo_orange").
    QString cash() const { return t("Cash", "Espèces"); }
    // A brand name reads the same in both languages, but t still takes it twice.
    QString mtnMobileMoney() const { return t("MTN Mobile Money", "MTN Mobile Money"); }
    QString orangeMoney() const { return t("Orange Money", "Orange Money"); }

    // Record credit.
    QString recordCredit() const { return t("Record Credit", "Enregistrer un crédit"); }
    QString customerCaption() const { return t("Customer", "Client"); }
    QString customerName() const { return t("Customer Name", "Nom du client"); }
    // The phone may really be left out: findOrCreateCustomer accepts an empty one and then makes a
    // new customer without looking for a match.
    QString phoneOptional() const { return t("Phone number (optional)", "Numéro de téléphone (facultatif)"); }
    QString creditDetails() const { return t("Credit details", "Détails du crédit"); }
    // The symbol goes in as given, so "€" yields "Amount (€)" or "Montant (€)".
    QString amountIn(const QString &symbol) const { return t("Amount (%1)", "Montant (%1)").arg(symbol); }
    QString descriptionOptional() const { return t("Description (optional)", "Description (optionnel)"); }
    QString expectedPaymentMethod() const { return t("EXPECTED PAYMENT METHOD", "MODE DE PAIEMENT ATTENDU"); }
    QString creditRecorded() const { return t("Credit Recorded", "Crédit enregistré"); }
    // A verb phrase without a subject, in lower case in both languages, so it has to stand beside
    // the name of whoever owes. The amount arrives already formatted.
    QString owes(const QString &amount) const { return t("owes %1", "doit %1").arg(amount); }
    QString done() const { return t("Done", "Terminé"); }
    QString noPermission() const { return t("No permission", "Accès non autorisé"); }
    QString noRecordCreditPermission() const
    {
        // Neighbouring literals are joined with nothing between them, so the space that ends a
        // piece is needed: without it "avez" and "besoin" would run together. The other long texts
        // depend on this too.
        return t("You do not have permission to record credit. Ask the owner if you need access.",
                 "Vous n'avez pas la permission d'enregistrer un crédit. Demandez au propriétaire si vous avez "
                 "besoin d'y accéder.");
    }

    // Record payment.
    QString recordPayment() const { return t("Record Payment", "Enregistrer un paiement"); }
    // A translated word, so a receipt given it as the customer's name shows "Inconnu" in French.
    QString unknown() const { return t("Unknown", "Inconnu"); }
    QString originalCredit() const { return t("Original Credit", "Crédit initial"); }
    QString alreadyPaid() const { return t("Already Paid", "Déjà payé"); }
    // The capitals are part of the text, accents included where French has them; they do not
    // depend on a font setting.
    QString remainingBalance() const { return t("REMAINING BALANCE", "SOLDE RESTANT"); }
    // The check mark belongs to the text, so the font in use, or its fallback, must have that
    // character.
    QString fullySettled() const { return t("Fully Settled ✓", "Entièrement réglé ✓"); }
    QString shareReceipt() const { return t("Share Receipt", "Partager le reçu"); }
    QString back() const { return t("Back", "Retour"); }
    QString amountBeingPaidNow() const { return t("Amount Being Paid Now", "Montant payé maintenant"); }
    QString paymentMethod() const { return t("Payment method", "Méthode de paiement"); }
    QString notesOptional() const { return t("Notes (Optional)", "Notes (optionnel)"); }
    QString payFullAmount() const { return t("Pay Full Amount", "Payer le montant total"); }
    // In recordCreditPayment an amount below the remaining balance leaves the credit "partial",
    // while one equal to it makes it "settled".
    QString recordPartialPayment() const { return t("Record Partial Payment", "Enregistrer un paiement partiel"); }
    QString noCollectPermission() const
    {
        return t("You don't have permission to collect credit payments",
                 "Vous n'avez pas la permission d'encaisser les crédits");
    }
    // Names no limit. A caller that wants to show one can take it from
    // CreditPaymentOutOfRange::stillOwed.
    QString invalidAmount() const { return t("Invalid amount", "Montant invalide"); }
    QString receiptFailed() const
    {
        // If the retry calls PaymentReceiptService::build again, it takes another receipt number,
        // so numbers can have gaps.
        return t("Could not generate receipt. Try again.", "Impossible de générer le reçu. Réessayez.");
    }
    QString receiptTitle(const QString &store, const QString &number) const
    {
        // Both values go in with one call to arg, so markers inside the store's name are left
        // alone: "Chez %2" with number 12 gives "Receipt from Chez %2 - 12". Two chained calls
        // would give "Receipt from Chez 12 - 12".
        return t("Receipt from %1 - %2", "Reçu de %1 - %2").arg(store, number);
    }
    // Suits an empty result from CustomerRepository::credit, which looks only in the local
    // database: the credit may still exist elsewhere.
    QString creditNotFound() const
    {
        return t("This credit is not on this device.", "Ce crédit n'est pas sur cet appareil.");
    }

    // The customers list and the credit book.
    QString customers() const { return t("Customers", "Clients"); }
    QString searchCustomers() const { return t("Search customers", "Rechercher des clients"); }
    QString noCustomersYet() const { return t("No customers yet", "Aucun client pour l'instant"); }
    QString outstandingCredits() const { return t("Outstanding Credits", "Crédits en attente"); }
    QString totalOutstanding() const { return t("TOTAL OUTSTANDING", "TOTAL EN ATTENTE"); }
    QString customerCount(qint64 n) const
    {
        // Takes the singular and plural of each language, with %n for the number. Languages differ
        // on zero, as in "0 customers" but "0 client", so the choice of form is left to plural.
        return plural(n, "%n customer", "%n customers", "%n client", "%n clients");
    }
    QString noOutstandingCredits() const { return t("No outstanding credits", "Aucun crédit en attente"); }
    QString allDebtsSettled() const { return t("All debts have been settled", "Toutes les dettes ont été réglées"); }
    QString noViewCreditPermission() const
    {
        return t("You do not have permission to view this shop's credit book. Ask the owner if you need access.",
                 "Vous n'avez pas la permission de consulter le registre des crédits de cette boutique. Demandez au "
                 "propriétaire si vous avez besoin d'y accéder.");
    }
    // The French is masculine plural to agree with "crédits"; over a feminine noun such as
    // "dettes" it would be wrong.
    QString filterAll() const { return t("All", "Tous"); }
    // Labels only: the repository stores "outstanding", "partial" and "settled" whatever the
    // language, so filtering must compare those values and not these texts.
    QString filterOutstanding() const { return t("Outstanding", "En attente"); }
    QString filterPartial() const { return t("Partial", "Partiel"); }
    QString filterSettled() const { return t("Settled", "Réglé"); }

    // The customer profile.
    QString profile() const { return t("Profile", "Profil"); }
    QString editCustomer() const { return t("Edit customer", "Modifier le client"); }
    QString tabOverview() const { return t("OVERVIEW", "APERÇU"); }
    QString tabPurchases() const { return t("PURCHASES", "ACHATS"); }
    QString tabCredit() const { return t("CREDIT", "CRÉDIT"); }
    QString tabChangeIou() const { return t("CHANGE IOU", "BON DE MONNAIE"); }
    QString outstandingDebt() const { return t("OUTSTANDING DEBT", "DETTE EN COURS"); }
    QString nothingBought() const { return t("Nothing bought yet", "Aucun achat pour l'instant"); }
    QString nothingBoughtText() const
    {
        return t("Sales and invoices for this customer will appear here.",
                 "Les ventes et factures de ce client apparaîtront ici.");
    }
    QString totalSpent() const { return t("Total spent", "Total dépensé"); }
    QString invoice() const { return t("Invoice", "Facture"); }
    QString sale() const { return t("Sale", "Vente"); }
    QString matchedByName() const { return t("Matched by name", "Rapproché par le nom"); }
    QString matchingNote() const
    {
        return t("Till sales are matched by the name typed at the counter, so a namesake or a typo can affect this "
                 "list. Invoices are linked to this customer exactly.",
                 "Les ventes en caisse sont rapprochées par le nom saisi au comptoir : un homonyme ou une faute de "
                 "frappe peut modifier cette liste. Les factures sont liées exactement à ce client.");
    }
    QString noCreditHistory() const { return t("No credit history", "Aucun historique de crédit"); }
    QString noCreditHistoryText() const
    {
        return t("Tap + to record a credit for this customer", "Touchez + pour enregistrer un crédit pour ce client");
    }
    QString creditPurchase() const { return t("Credit Purchase", "Achat à crédit"); }
    // Reads the same as filterSettled but is a separate text, so the wording of a filter can
    // change without touching this one.
    QString settled() const { return t("Settled", "Réglé"); }
    // The French version has a space before the colon, as French typography asks; the same holds
    // for the two dated texts below.
    QString original(const QString &amount) const { return t("Orig: %1", "Init. : %1").arg(amount); }
    QString noChangeIous() const { return t("No change IOUs", "Aucune dette de monnaie"); }
    QString noChangeIousText() const
    {
        return t("Tap + to issue a change IOU for this customer",
                 "Touchez + pour créer une dette de monnaie pour ce client");
    }
    // The date comes in as finished text, so the caller must format it for the same language as
    // this table.
    QString settledOn(const QString &when) const { return t("Settled on: %1", "Réglé le : %1").arg(when); }
    QString issuedOn(const QString &when) const { return t("Issued: %1", "Émis : %1").arg(when); }
    QString addCredit() const { return t("Add Credit", "Ajouter un crédit"); }
    QString issueIou() const { return t("Issue IOU", "Émettre une dette"); }
    QString name() const { return t("Name", "Nom"); }
    QString phone() const { return t("Phone", "Téléphone"); }
    QString email() const { return t("Email", "E-mail"); }
    QString address() const { return t("Address", "Adresse"); }
    QString birthday() const { return t("Birthday", "Anniversaire"); }
    QString save() const { return t("Save", "Enregistrer"); }
};

// The ways a credit is paid (or paid back), in the order they are offered, each with its label.
struct CreditMethodChoice {
    // One of the values that CustomerRepository::Repayment takes as its payment method. It is
    // stored and uploaded, so changing it would part new payments from those already recorded.
    const char *id;
    // Points to a method and not to a text, because the language is known only once a
    // CustomersStrings exists. With such an object and an entry, the label is
    // (strings.*choice.label)().
    QString (CustomersStrings::*label)() const;
};
// Being inline, the array is one object shared by every source file that includes this header. A
// new method needs a label method in the class above and an entry here.
inline const CreditMethodChoice kCreditMethods[] = {{"cash", &CustomersStrings::cash},
                                                    {"momo_mtn", &CustomersStrings::mtnMobileMoney},
                                                    {"momo_orange", &CustomersStrings::orangeMoney}};
