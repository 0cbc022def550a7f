/*
 * Gives the transactions list, its date filter, the sale sheet and the refund their wording in
 * English and French. Each method passes both wordings to t(), English first, and returns what t()
 * hands back, so the class adds no state of its own. Two texts, the receipt number and the refund
 * explanation, fill their %1 after t() has returned, so both wordings must keep the placeholder or
 * the value is lost in one language. TransactionsDateBar takes its "All time" text and the tooltip
 * of its clear button from here.
 */
#pragma once

#include "features/sales/presentation/sales_strings.h"

// Texts of the transactions list, its date filter, the sale sheet and the refund.
class TransactionsStrings : public StringTable {
public:
    using StringTable::StringTable;

    QString title() const { return t("Transactions", "Transactions"); }
    QString noActiveStore() const { return t("No active store", "Aucune boutique active"); }
    QString selectStore() const
    {
        return t("Select or create a store to continue.", "Sélectionnez ou créez une boutique pour continuer.");
    }
    // General wording for an empty result. The texts for a store without sales, for dates that
    // match nothing and for an unknown receipt number are separate, so the reader learns which
    // condition left the list empty.
    QString noResults() const { return t("No results found", "Aucun résultat"); }
    QString noTransactionsYet() const
    {
        return t("No transactions yet for this store.", "Aucune transaction pour cette boutique.");
    }
    QString noMatches() const
    {
        return t("No transactions match the selected dates.",
                 "Aucune transaction ne correspond aux dates sélectionnées.");
    }

    // Rows.
    QString receiptNumber(const QString &id) const { return t("Receipt #%1", "Reçu n°%1").arg(id); }
    QString searchReceipts() const { return t("Search by receipt number", "Rechercher par numéro de reçu"); }
    QString noSaleForSearch() const
    {
        return t("No sale has that receipt number.", "Aucune vente ne porte ce numéro de reçu.");
    }
    // The capitals are part of the text, not of the styling. The French form is feminine because
    // it agrees with "vente", as in alreadyRefunded() and saleRefunded(); a change of noun would
    // have to reach all three.
    QString refundedTag() const { return t("REFUNDED", "REMBOURSÉE"); }
    QString discount() const { return t("Discount", "Remise"); }
    QString synced() const { return t("Synced", "Synchronisé"); }
    QString pendingSync() const { return t("Pending sync", "Synchronisation en attente"); }
    QString shareReceipt() const { return t("Share Receipt", "Partager le reçu"); }
    QString shareInvoice() const { return t("Share Invoice", "Partager la facture"); }
    QString swap() const { return t("Swap", "Échange"); }
    // The trailing space belongs to the text, here and in swapOut(), so that whatever follows can
    // be joined directly. Trimming it would run the two together.
    QString swapIn() const { return t("In ", "Entrée "); }
    QString swapOut() const { return t("Out ", "Sortie "); }
    QString customerPaid() const { return t("Customer paid", "Le client a payé"); }
    // Counterpart of customerPaid() for money going the other way, with noMoneyMoved() for an even
    // swap. The direction is carried by the words, so an amount shown beside them needs no sign.
    QString youPaidBack() const { return t("You paid back", "Vous avez remboursé"); }
    QString noMoneyMoved() const { return t("No money moved", "Aucun mouvement d'argent"); }
    QString reprintAttestation() const { return t("Reprint attestation", "Réimprimer l'attestation"); }
    QString attestationFailed() const
    {
        return t("Could not produce the attestation", "Impossible de produire l'attestation");
    }

    // The sale sheet.
    QString itemsNotAvailable() const
    {
        return t("Sale items are not available for this transaction yet.",
                 "Les articles de cette transaction ne sont pas encore disponibles.");
    }
    QString items() const { return t("Items", "Articles"); }
    QString subtotal() const { return t("Subtotal", "Sous-total"); }
    QString grandTotal() const { return t("Grand Total", "Total général"); }
    QString receiptFailed() const
    {
        return t("Could not generate receipt. Try again.", "Impossible de générer le reçu. Réessayez.");
    }

    // The refund.
    QString alreadyRefunded() const { return t("Already refunded", "Déjà remboursée"); }
    // Wording of the action itself; refundQuestion() is the same phrase as a question. The French
    // question keeps a space before its question mark, as French typography asks.
    QString refundThisSale() const { return t("Refund this sale", "Rembourser cette vente"); }
    QString refundQuestion() const { return t("Refund this sale?", "Rembourser cette vente ?"); }
    QString refundExplanation(const QString &amount) const
    {
        // The amount arrives as finished text, with its currency already written, and replaces %1
        // as it stands. The second sentence refers to the switch labelled by returnToStock(), so
        // the two texts need to stay in agreement if the switch changes meaning.
        return t("%1 will be reversed. Inventory will be restocked if you keep the toggle on.",
                 "%1 sera annulé. L'inventaire sera réapprovisionné si vous laissez l'option activée.")
            .arg(amount);
    }
    QString reasonLabel() const { return t("Reason (optional)", "Motif (optionnel)"); }
    QString reasonHint() const { return t("e.g. customer changed mind", "ex. le client a changé d'avis"); }
    QString returnToStock() const { return t("Return items to stock", "Remettre les articles en stock"); }
    QString returnToStockLine() const
    {
        return t("Increment product quantities so the refunded items are available again.",
                 "Augmente les quantités de produits pour que les articles remboursés soient à nouveau "
                 "disponibles.");
    }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString refund() const { return t("Refund", "Rembourser"); }
    QString saleRefunded() const { return t("Sale refunded.", "Vente remboursée."); }
    QString refundFailed() const
    {
        return t("Could not refund this sale. Please try again.",
                 "Impossible de rembourser cette vente. Veuillez réessayer.");
    }

    // The date filter.
    QString filterByDate() const { return t("Filter by date", "Filtrer par date"); }
    QString today() const { return t("Today", "Aujourd'hui"); }
    QString yesterday() const { return t("Yesterday", "Hier"); }
    QString thisWeek() const { return t("This week", "Cette semaine"); }
    QString thisMonth() const { return t("This month", "Ce mois-ci"); }
    // The number of days is written into both wordings. Changing the span of this range means
    // changing the two texts as well.
    QString last30Days() const { return t("Last 30 days", "30 derniers jours"); }
    QString customRange() const { return t("Custom range…", "Plage personnalisée…"); }
    QString typeRange() const { return t("Type a date range", "Saisir une plage de dates"); }
    QString from() const { return t("From", "Du"); }
    QString to() const { return t("To", "Au"); }
    // Shows the order of day, month and year with the letters of each language: JJ/MM/AAAA in
    // French. invalidDates() repeats the same pattern, so a new input format has to be changed in
    // both methods.
    QString dateHint() const { return t("DD/MM/YYYY", "JJ/MM/AAAA"); }
    QString apply() const { return t("Apply", "Appliquer"); }
    QString invalidDates() const
    {
        return t("Enter valid dates as DD/MM/YYYY.", "Entrez des dates valides au format JJ/MM/AAAA.");
    }
    // Separate from invalidDates(): here both dates can be read but their order is wrong, for
    // example from 20/12/2024 to 14/12/2024.
    QString endBeforeStart() const
    {
        return t("The end date can't be before the start date.",
                 "La date de fin ne peut pas précéder la date de début.");
    }
    QString useCalendar() const { return t("Use calendar instead", "Utiliser le calendrier"); }
    QString calendarHelp() const { return t("Filter transactions by date", "Filtrer les transactions par date"); }
    QString save() const { return t("Save", "Enregistrer"); }
    // Stands in the date pill when no range is set, where rangeText() would otherwise supply the
    // days.
    QString allTime() const { return t("All time", "Toutes les dates"); }
    // Serves as both tooltip and accessible name of the clear button, which shows only an icon, so
    // it has to make sense read alone.
    QString clearFilter() const { return t("Clear filter", "Effacer le filtre"); }
};
