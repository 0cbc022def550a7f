/*
 * Holds the English and French wording for a single product: its figures, edits, removal and
 * restocking, and the history of its stock movements. Methods choose between two literals with t()
 * or among four forms with plural(), then put in names and counts where the sentence has them. No
 * state is added, so the order of calls does not matter. Numbers are printed as passed; sums,
 * margins and limits are the callers' business. reasonLabel() differs from the rest in that it
 * looks its text up in a table by a movement's code.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the product detail screen, its sheets, and the two stock history screens.
class ProductDetailStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- the detail screen
    QString title() const { return t("Product Details", "Détails du produit"); }
    // The close button of the full-screen picture viewer.
    QString closeViewer() const { return t("Close", "Fermer"); }
    QString menuHistory() const { return t("Stock history", "Historique du stock"); }
    QString menuEdit() const { return t("Edit details", "Modifier les détails"); }
    QString menuDelete() const { return t("Delete", "Supprimer"); }
    QString menuRestore() const { return t("Restore", "Restaurer"); }
    QString inStock(qint64 n) const { return t("%1 in stock", "%1 en stock").arg(n); }
    QString left(qint64 n) const { return plural(n, "%n left", "%n left", "%n restant", "%n restants"); }
    // The unit of a product that names none, after a count of n.
    QString pieces(qint64 n) const { return plural(n, "piece", "pieces", "pièce", "pièces"); }
    QString outOfStock() const { return t("Out of stock", "Rupture de stock"); }
    QString notTracked() const { return t("Not tracked", "Non suivi"); }
    QString addHandsets() const { return t("Add handsets", "Ajouter des téléphones"); }
    QString restock() const { return t("Restock", "Réapprovisionnement"); }
    QString editPricing() const { return t("Edit Pricing", "Modifier les prix"); }
    QString stockHistoryButton() const { return t("Stock History", "Historique de stock"); }
    QString costPrice() const { return t("Cost Price", "Prix d'achat"); }
    QString sellingPrice() const { return t("Selling Price", "Prix de vente"); }
    QString minPriceCard() const { return t("Min price (salesperson floor)", "Prix min (plancher vendeur)"); }
    QString quantity() const { return t("Quantity", "Quantité"); }
    QString lowStockAlert() const { return t("Low Stock Alert At", "Alerte stock faible à"); }
    QString profitAnalysis() const { return t("Profit Analysis", "Analyse de profit"); }
    QString profitPerUnit() const { return t("Profit per unit", "Profit par unité"); }
    QString margin() const { return t("Margin", "Marge"); }
    QString ifYouSellAll(qint64 n) const
    {
        // The singular is worded differently, not just shortened: "If you sell 1 unit:" leaves out
        // "all", which would read oddly for one item, while five gives "If you sell all 5 units:".
        // The closing colon means that figures are expected after the text.
        return plural(n, "If you sell %n unit:", "If you sell all %n units:", "Si vous vendez %n unité :",
                      "Si vous vendez les %n unités :");
    }
    QString totalInvested() const { return t("Total invested", "Total investi"); }
    QString totalRevenue() const { return t("Total Revenue", "Chiffre d'affaires total"); }
    QString totalProfit() const { return t("Total Profit", "Bénéfice total"); }
    QString marketInsights() const { return t("Market Insights", "Aperçus du marché"); }
    QString noMarketData() const
    {
        return t("No market data available for this product in your city yet.",
                 "Aucune donnée de marché pour ce produit dans votre ville pour le moment.");
    }
    QString average() const { return t("Average", "Moyenne"); }
    QString suggested() const { return t("Suggested", "Suggéré"); }
    QString yourPrice() const { return t("Your Price:", "Votre prix :"); }
    QString difference() const { return t("Difference:", "Différence :"); }
    QString exactlyAtAverage() const { return t("Exactly at average", "Exactement à la moyenne"); }
    QString range(const QString &min, const QString &max, qint64 n) const
    {
        return t("Range: ", "Fourchette : ") + min + QStringLiteral(" - ") + max +
               plural(n, " (based on %n record)", " (based on %n records)", " (selon %n relevé)",
                      " (selon %n relevés)");
    }
    QString marginHealth() const { return t("Margin Health", "Santé de la marge"); }
    // One of three verdicts, with decentMargin() and lowMargin(). None of them carries a
    // percentage, so the limits between them can change in the caller without touching these
    // texts.
    QString greatMargin() const
    {
        return t("Great margin! You're making good profit on this product.",
                 "Excellente marge ! Ce produit vous rapporte un bon bénéfice.");
    }
    QString decentMargin() const
    {
        return t("Decent margin. Consider raising the selling price for better returns.",
                 "Marge correcte. Pensez à augmenter le prix de vente pour gagner davantage.");
    }
    QString lowMargin() const
    {
        return t("Low margin. You should increase the selling price or find a cheaper supplier.",
                 "Marge faible. Augmentez le prix de vente ou trouvez un fournisseur moins cher.");
    }
    QString productInfo() const { return t("Product Info", "Info produit"); }
    QString productId() const { return t("Product ID", "ID du produit"); }
    QString unit() const { return t("Unit", "Unité"); }
    QString category() const { return t("Category", "Catégorie"); }
    QString added() const { return t("Added", "Ajouté"); }
    QString lastUpdated() const { return t("Last updated", "Dernière mise à jour"); }
    QString removeFromStock() const { return t("Remove from stock", "Retirer du stock"); }
    QString removeFromStockText(const QString &name) const
    {
        // The text makes two promises that the confirmed action has to keep: the device can no
        // longer be sold, and the count goes down by exactly one. It is therefore worded for a
        // single device, not for a quantity.
        return t("Mark %1 as no longer in stock? Use this when the device is lost, damaged, or already gone. It "
                 "stops being sellable and the stock count drops by one.",
                 "Marquer %1 comme n'étant plus en stock ? À utiliser si l'appareil est perdu, endommagé ou déjà "
                 "parti. Il ne sera plus vendable et le stock diminuera de un.")
            .arg(name);
    }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString remove() const { return t("Remove", "Retirer"); }
    QString deviceRemoved() const { return t("Device removed from stock", "Appareil retiré du stock"); }

    // ---- edits
    QString pricingHint() const { return t("Floor for salesperson discounts", "Plancher pour les remises vendeur"); }
    QString minPriceOptional() const { return t("Min price (optional)", "Prix min (optionnel)"); }
    QString totalProfitUnits(qint64 n) const
    {
        return plural(n, "Total profit (%n unit)", "Total profit (%n units)", "Profit total (%n unité)",
                      "Profit total (%n unités)");
    }
    QString updatePricing() const { return t("Update Pricing", "Mettre à jour le prix"); }
    QString productUpdated() const { return t("Product updated", "Produit mis à jour"); }
    QString productName() const { return t("Product name", "Nom du produit"); }
    QString save() const { return t("Save", "Enregistrer"); }
    QString nameRequired() const { return t("Product name is required", "Le nom du produit est requis"); }
    QString duplicateName(const QString &name) const
    {
        return t("A product named \"%1\" already exists in this store.",
                 "Un produit nommé « %1 » existe déjà dans cette boutique.")
            .arg(name);
    }
    QString productRestored() const { return t("Product restored", "Produit restauré"); }
    QString deleteTitle() const { return t("Delete this product?", "Supprimer ce produit ?"); }
    QString deleteText() const
    {
        // Tells the user that past sales and reports survive, so a deletion behind this text must
        // leave those records in place. menuRestore() and productRestored() provide the wording
        // for the way back.
        return t("It will be removed from your catalogue and point of sale. Your past sales and reports stay intact.",
                 "Il sera retiré de votre catalogue et du point de vente. Vos ventes passées et vos rapports restent "
                 "intacts.");
    }
    QString productDeleted() const { return t("Product deleted", "Produit supprimé"); }

    // ---- restock
    QString currentStock(qint64 n, const QString &unit) const
    {
        // Two arg() calls run in order: the count takes %1, then the unit takes %2. Putting the
        // free-text unit in last means a percent sign in it cannot be filled by a later call. For
        // a product without a unit, pieces(n) supplies the word: currentStock(1, pieces(1)) gives
        // "Current stock: 1 piece".
        return t("Current stock: %1 %2", "Stock actuel : %1 %2").arg(n).arg(unit);
    }
    QString quantityToAdd() const { return t("Quantity to add", "Quantité à ajouter"); }
    QString stockCeiling() const
    {
        // The limit is typed into both sentences by hand, with commas in English and spaces in
        // French. Changing the limit that is enforced means changing these two literals as well.
        // The wording lets the stock reach 999,999,999 itself.
        return t("The stock cannot go above 999,999,999.", "Le stock ne peut pas dépasser 999 999 999.");
    }
    QString restockFailed() const
    {
        return t("The restock was not saved. Try again.", "Le réapprovisionnement n'a pas été enregistré. Réessayez.");
    }
    QString priceChanged() const { return t("Price changed?", "Prix modifié ?"); }
    QString priceChangedText() const
    {
        return t("If you bought at a different cost this time", "Si vous avez acheté à un coût différent cette fois");
    }
    QString batchTotal() const { return t("Total cost for this batch", "Coût total de ce lot"); }
    QString batchHint() const { return t("e.g. 50000", "ex. 50000"); }
    QString newCost() const { return t("New cost/unit", "Nouveau coût/unité"); }
    QString oldCost() const { return t("Old cost/unit", "Ancien coût/unité"); }
    QString averageCost() const { return t("Avg cost/unit", "Coût moyen/unité"); }
    QString newProfit() const { return t("New profit/unit", "Nouveau bénéfice/unité"); }
    QString note() const { return t("Note (optional)", "Note (optionnel)"); }
    QString confirmRestock() const { return t("Confirm Restock", "Confirmer"); }
    QString noStore() const { return t("No store selected", "Aucune boutique sélectionnée"); }
    QString productNotFound() const { return t("Product not found locally", "Produit introuvable localement"); }
    QString savedOffline() const { return t("Saved offline", "Sauvegardé hors ligne"); }

    // ---- stock history and ledger
    QString remoteTitle() const { return t("Stock History", "Historique de stock"); }
    // Differs from remoteTitle() by one capital letter in English and by "du" for "de" in French.
    // The two history screens have a title each, so a mix-up between them is easy to miss.
    QString ledgerTitle() const { return t("Stock history", "Historique du stock"); }
    QString noMovements() const { return t("No movements yet", "Aucun mouvement"); }
    QString noMovementsText() const
    {
        return t("Sales, restocks, swaps and write-offs will appear here as they happen.",
                 "Les ventes, réapprovisionnements, échanges et retraits apparaîtront ici.");
    }
    QString stockUpdate() const { return t("Stock update", "Mise à jour du stock"); }
    // The number stands at the end, after a colon, so neither language needs a plural form.
    QString inStockNow(qint64 n) const { return t("In stock now: %1", "En stock : %1").arg(n); }
    QString mismatchTitle() const
    {
        return t("This count does not match its history", "Ce stock ne correspond pas à son historique");
    }
    // shelf is the stored count and balance the sum of the recorded movements. Both are qint64, so
    // swapping them compiles and gives a false statement. mismatchText(12, 10) begins "The shelf
    // count says 12, the movements add up to 10." The first arg() fills %1, the second %2, and the
    // French keeps the same numbering.
    QString mismatchText(qint64 shelf, qint64 balance) const
    {
        return t("The shelf count says %1, the movements add up to %2. This usually means stock moved before "
                 "movements were recorded.",
                 "Le stock indique %1, les mouvements totalisent %2. Cela arrive quand du stock a bougé avant que "
                 "les mouvements soient enregistrés.")
            .arg(shelf)
            .arg(balance);
    }
    QString correctCount() const { return t("Correct the count", "Corriger le stock"); }
    QString correctTitle() const { return t("Correct the count?", "Corriger le stock ?"); }
    // The direction is from shelf to balance, so the recorded movements win over the count:
    // correctText(12, 10) begins "This changes the count from 12 to 10". The correction must
    // therefore write the balance. The argument order is the same as in mismatchText().
    QString correctText(qint64 shelf, qint64 balance) const
    {
        return t("This changes the count from %1 to %2 to match the recorded movements. Check the shelf first.",
                 "Le stock passera de %1 à %2 pour correspondre aux mouvements enregistrés. Vérifiez le rayon "
                 "d'abord.")
            .arg(shelf)
            .arg(balance);
    }
    QString countCorrected() const { return t("Count corrected", "Stock corrigé"); }
    // The label of a movement reason; an unknown one reads as itself with spaces for "_".
    QString reasonLabel(const QString &reason) const
    {
        // Rows are key, English, French. The table is static, so it is set up once and shared by
        // later calls. The keys are codes compared letter for letter, not shown to the user, so a
        // change there must match the codes callers pass; the labels can be reworded freely.
        static const struct {
            const char *key, *en, *fr;
        } known[] = {{"sale", "Sold", "Vendu"},
                     {"refund", "Refunded, returned to stock", "Remboursé, remis en stock"},
                     {"intake", "Taken in", "Entré en stock"},
                     {"swap_out", "Swapped out", "Échangé"},
                     {"write_off", "Removed from stock", "Retiré du stock"},
                     {"restock", "Restocked", "Réapprovisionné"},
                     {"opening", "Opening balance", "Solde d'ouverture"},
                     {"reconcile", "Corrected", "Corrigé"}};
        // A plain scan that stops at the first match, so a duplicate key lower in the table would
        // never be reached. reasonLabel("write_off") gives "Removed from stock" or "Retiré du
        // stock".
        for (const auto &k : known)
            if (reason == QLatin1String(k.key))
                return t(k.en, k.fr);
        // replace() changes the string it is called on, and reason is const, hence the copy. The
        // result is not translated: "stock_take" becomes "stock take" in both languages, and an
        // empty reason stays empty.
        return QString(reason).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
};
