/*
 * Holds the wording of the invoice screens in English and French. A method hands t() the English
 * text first and the French second, and values are put in afterwards, so a %1 has to stand in both
 * texts or the value is lost in one language. Several English words serve two methods because
 * French needs different endings, so equal English texts are no reason to merge methods.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the invoice screens.
class InvoiceStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The list.
    QString invoices() const { return t("Invoices", "Factures"); }
    QString paymentDetails() const { return t("Payment details", "Coordonnées de paiement"); }
    QString newInvoice() const { return t("New invoice", "Nouvelle facture"); }
    QString stillOwed() const { return t("Still owed", "Encore dû"); }
    // The filters name a group of invoices, so the French is plural: "Impayées" here against
    // "Impayée" in statusUnpaid().
    QString filterUnpaid() const { return t("Unpaid", "Impayées"); }
    QString filterPaid() const { return t("Paid", "Payées"); }
    QString filterCancelled() const { return t("Cancelled", "Annulées"); }
    QString filterAll() const { return t("All", "Toutes"); }
    // The statuses speak of one invoice, so the French is feminine singular.
    QString statusCancelled() const { return t("Cancelled", "Annulée"); }
    QString statusPaid() const { return t("Paid", "Payée"); }
    QString statusOverdue() const { return t("Overdue", "En retard"); }
    QString statusUnpaid() const { return t("Unpaid", "Impayée"); }
    // Also the title of the customer section on the create screen.
    QString customer() const { return t("Customer", "Client"); }
    QString noInvoices() const { return t("No invoices yet", "Aucune facture"); }
    // The empty list of one filter: it says which invoices there are none of.
    QString noUnpaidInvoices() const { return t("No unpaid invoices", "Aucune facture impayée"); }
    QString noPaidInvoices() const { return t("No paid invoices", "Aucune facture payée"); }
    QString noCancelledInvoices() const { return t("No cancelled invoices", "Aucune facture annulée"); }
    QString noInvoicesLine() const
    {
        return t("Issue an invoice when a customer needs to pay later.",
                 "Émettez une facture quand un client doit payer plus tard.");
    }
    QString noPermission() const { return t("No permission", "Accès non autorisé"); }
    QString noPermissionLine() const
    {
        return t("You do not have permission to work with invoices.",
                 "Vous n'avez pas l'autorisation de gérer les factures.");
    }

    // Create.
    QString items() const { return t("Items", "Articles"); }
    QString addItem() const { return t("Add item", "Ajouter un article"); }
    QString customerName() const { return t("Customer name", "Nom du client"); }
    QString phone() const { return t("Phone", "Téléphone"); }
    QString address() const { return t("Address", "Adresse"); }
    QString howWillTheyPay() const { return t("How will they pay?", "Comment vont-ils payer ?"); }
    // The label is expected in the language of the sentence around it; the create screen gets both
    // from the same isFrench() answer.
    QString missingDetails(const QString &label) const
    {
        return t("Add your %1 details in Settings so customers know where to pay.",
                 "Ajoutez vos coordonnées %1 dans les Réglages pour que les clients sachent où payer.")
            .arg(label);
    }
    // The word is the same in both languages, so t() is not needed.
    QString total() const { return QStringLiteral("Total"); }
    // Joined piece by piece, with no placeholder to replace: the symbol "$" gives "Discount amount
    // ($)".
    QString discountAmount(const QString &symbol) const
    {
        return t("Discount amount", "Montant de la remise") + QStringLiteral(" (") + symbol + QStringLiteral(")");
    }
    QString dueDate() const { return t("Due date", "Date d'échéance"); }
    // The date arrives already formatted, so the caller has to write it in the matching language:
    // "5 May" gives "Due 5 May".
    QString dueOn(const QString &date) const { return t("Due %1", "Échéance %1").arg(date); }
    QString notes() const { return QStringLiteral("Notes"); }
    QString subtotal() const { return t("Subtotal", "Sous-total"); }
    QString discount() const { return t("Discount", "Remise"); }
    QString issueInvoice() const { return t("Issue invoice", "Émettre la facture"); }
    // Shown under the totals when the issue button is pressed with no lines.
    QString addAtLeastOne() const { return t("Add at least one item", "Ajoutez au moins un article"); }
    // On the create screen this stands for whatever stopped the issuing; the cause itself goes
    // only to the log.
    QString somethingWrong() const { return t("Something went wrong", "Une erreur est survenue"); }
    // The number is the one carried by the invoice that the repository returns: "12" gives
    // "Invoice 12 issued".
    QString issued(const QString &number) const { return t("Invoice %1 issued", "Facture %1 émise").arg(number); }
    // Also the name of a product that has none in either language. It is then copied into the
    // invoice line, so it stays in the language in use when the line was added.
    QString item() const { return t("Item", "Article"); }
    QString searchProducts() const { return t("Search products...", "Rechercher des produits..."); }
    QString chooseDevice() const { return t("Choose the device", "Choisir l'appareil"); }

    // Detail.
    QString invoiceNumber(const QString &number) const { return t("Invoice ", "Facture ") + number; }
    QString shareInvoice() const { return t("Share invoice", "Partager la facture"); }
    QString payInto() const { return t("Pay into", "Payer sur"); }
    QString heldNote() const
    {
        // Tells the user that the hold ends in two ways, payment or cancellation;
        // recordPaymentMessage() and cancelMessage() describe those two endings and should agree
        // with it.
        return t("These items are held for this invoice until it is paid or cancelled.",
                 "Ces articles sont réservés pour cette facture jusqu'au paiement ou à l'annulation.");
    }
    // Names the invoice in full, because the bare verb of cancel() is "Annuler" in French as well
    // and would not say what is being cancelled.
    QString cancelInvoice() const { return t("Cancel invoice", "Annuler la facture"); }
    QString markAsPaid() const { return t("Mark as paid", "Marquer payée"); }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString recordPaymentTitle() const { return t("Record this payment?", "Enregistrer ce paiement ?"); }
    QString recordPaymentMessage() const
    {
        // Names three effects, on sales, stock and money, so the user knows them before
        // confirming. A change to what settling does has to be repeated here in both languages.
        return t("This books the sale, takes the items out of stock and counts the money as received.",
                 "Cela enregistre la vente, sort les articles du stock et compte l'argent comme reçu.");
    }
    QString cancelTitle() const { return t("Cancel this invoice?", "Annuler cette facture ?"); }
    QString cancelMessage() const
    {
        // Warns of two things: the items become available again, and the invoice can no longer be
        // settled.
        return t("The items go back to available stock. A cancelled invoice cannot be settled.",
                 "Les articles retournent en stock. Une facture annulée ne peut plus être réglée.");
    }
    QString settled() const { return t("Invoice settled", "Facture réglée"); }
    // Reports that the cancelling has happened; statusCancelled() names the lasting state.
    QString cancelled() const { return t("Invoice cancelled", "Facture annulée"); }

    // Payment details.
    QString detailsNote() const
    {
        // "Affichées" agrees with the feminine plural "Coordonnées" of paymentDetails(), so the
        // two French texts belong together.
        return t("Shown on every invoice so customers know where to send the money.",
                 "Affichées sur chaque facture pour que les clients sachent où envoyer l'argent.");
    }
    QString momoName() const { return t("MTN MoMo name", "Nom MTN MoMo"); }
    QString momoNumber() const { return t("MTN MoMo number", "Numéro MTN MoMo"); }
    QString omName() const { return t("Orange Money name", "Nom Orange Money"); }
    QString omNumber() const { return t("Orange Money number", "Numéro Orange Money"); }
    QString bankTransfer() const { return t("Bank transfer", "Virement bancaire"); }
    QString bankName() const { return t("Bank name", "Nom de la banque"); }
    QString accountName() const { return t("Account name", "Nom du compte"); }
    QString accountNumber() const { return t("Account number", "Numéro de compte"); }
    QString save() const { return t("Save", "Enregistrer"); }
    QString detailsSaved() const { return t("Payment details saved", "Coordonnées de paiement enregistrées"); }
};
