/*
 * Holds the texts of the sale screen, its cart, its sheets and the after-sale screen in English
 * and French. Each method passes the English wording first and the French second to t(), or the
 * singular and plural of each language to plural(), and the inherited table returns the one to
 * show. Values go in after that choice, so both wordings need the same placeholders. Amounts
 * arrive as finished text, which leaves currency formatting to the caller.
 */
#pragma once

#include "core/storage/storage_problem.h"
#include "l10n/app_localizations.h"

// Texts of the sale screen, its cart and its sheets.
class SalesStrings : public StringTable {
public:
    using StringTable::StringTable;

    QString title() const { return t("Point of Sale", "Point de vente"); }
    QString searchHint() const { return t("Search products...", "Rechercher des produits..."); }
    QString modeInventory() const { return t("Inventory", "Inventaire"); }
    QString modeServices() const { return t("Services", "Services"); }
    QString noProductsInStock() const { return t("No products in stock", "Aucun produit en stock"); }
    QString noProductsMatch() const { return t("No products match", "Aucun produit correspondant"); }
    QString addProduct() const { return t("Add Product", "Ajouter un produit"); }
    QString retry() const { return t("Retry", "Réessayer"); }
    QString noServices() const { return t("No services yet", "Aucun service pour le moment"); }
    QString priceOnRequest() const { return t("Price on request", "Prix sur demande"); }
    // "<n> <unit> left", the unit as given (the caller puts a unit word in its plural).
    QString left(qint64 n, const QString &unit) const
    {
        // %n is the count and %1 the unit word, filled in afterwards: 3 with "boxes" reads "3
        // boxes left". The English forms are equal because only the unit word changes there, while
        // in French "restant" has to agree as well.
        return plural(n, "%n %1 left", "%n %1 left", "%n %1 restant", "%n %1 restants").arg(unit);
    }
    // The stock line of a product without a unit of its own.
    QString piecesLeft(qint64 n) const
    {
        // Here the noun is part of the text, so both languages need a true singular and plural: "1
        // piece left", but "3 pieces left".
        return plural(n, "%n piece left", "%n pieces left", "%n pièce restante", "%n pièces restantes");
    }
    QString held(qint64 n) const
    {
        // "held" does not change with the count in English, so that form is given twice to fill
        // both places. French needs "réservé" and "réservés".
        return plural(n, "%n held for invoices", "%n held for invoices", "%n réservé pour des factures",
                      "%n réservés pour des factures");
    }
    QString settings() const { return t("Settings", "Paramètres"); }

    QString cart() const { return t("Cart", "Panier"); }
    QString items(qint64 n) const { return plural(n, "%n item", "%n items", "%n article", "%n articles"); }
    QString clearCart() const { return t("Clear Cart", "Vider le panier"); }
    QString minimiseCart() const { return t("Minimise cart", "Réduire le panier"); }
    QString expandCart() const { return t("Expand cart", "Agrandir le panier"); }
    QString cartEmpty() const { return t("Your cart is empty", "Votre panier est vide"); }
    QString subtotal() const { return t("Subtotal", "Sous-total"); }
    QString addDiscount() const { return t("Add Discount", "Ajouter une remise"); }
    QString discount() const { return t("Discount", "Remise"); }
    QString grandTotal() const { return t("Grand Total", "Total général"); }
    QString addCustomer() const { return t("Add customer (optional)", "Ajouter un client (facultatif)"); }
    QString checkout() const { return t("Checkout", "Encaisser"); }
    QString completeSale() const { return t("Complete Sale", "Finaliser la vente"); }

    QString choosePrice() const { return t("Choose price", "Choisir le prix"); }
    QString sellingPrice() const { return t("Selling Price", "Prix de vente"); }
    QString minimumPrice() const { return t("Minimum price", "Prix minimum"); }
    QString customPrice() const { return t("Custom price", "Prix personnalisé"); }
    // The floor is the formatted lowest price, currency included if it is to be shown, since
    // nothing is added to it here.
    QString minimumPriceIs(const QString &floor) const { return t("Minimum price: %1", "Prix minimum: %1").arg(floor); }
    QString addToCart() const { return t("Add to Cart", "Ajouter au panier"); }

    QString notAllowedToDiscount() const
    {
        // A refusal that depends on the user's rights and not on the amount, so it names no
        // maximum and sends the user to the owner.
        return t("You are not allowed to give discounts. Ask the owner.",
                 "Vous n'êtes pas autorisé à faire des remises. Demandez au propriétaire.");
    }
    QString applyDiscountTitle() const { return t("Apply Discount / Bargain", "Appliquer remise / négociation"); }
    QString percent() const { return t("Percent", "Pourcentage"); }
    // Puts the currency symbol on the button itself, so a fixed amount can't be mistaken for a
    // percentage.
    QString fixed(const QString &symbol) const { return t("Fixed (%1)", "Fixe (%1)").arg(symbol); }
    QString hintPercent() const { return t("e.g. 10", "e.g. 10"); }
    QString hintFixed() const { return t("e.g. 500", "e.g. 500"); }
    QString clear() const { return t("Clear", "Effacer"); }
    QString apply() const { return t("Apply", "Appliquer"); }
    QString discountTooLarge(const QString &maximum) const
    {
        // For a cart that still has some room above its floor: the maximum tells the user which
        // amount would be accepted. When there is no room at all, noDiscountAllowed() says so
        // without naming an amount.
        return t("Discount too large, the total can't fall below the minimum price. Maximum discount: %1.",
                 "Remise trop élevée, le total ne peut pas descendre sous le prix minimum. Remise maximale : %1.")
            .arg(maximum);
    }
    QString noDiscountAllowed() const
    {
        // Takes no amount because the maximum would be nothing; it gives the reason instead.
        return t("No discount allowed, none of these items have bargaining room below their minimum price.",
                 "Aucune remise possible, aucun de ces articles n'a de marge de négociation sous son prix minimum.");
    }
    QString belowMinimumTitle() const { return t("Below the minimum price", "En dessous du prix minimum"); }
    QString belowMinimumText(const QString &excess) const
    {
        // The excess is the distance below the floor, not the discount itself. With a floor of 900
        // and a discount that leaves 850, the text must receive 50.
        return t("This takes the sale %1 under the lowest price set for these items. The shop earns less than it "
                 "planned on this one. Give it anyway?",
                 "Cette remise descend de %1 sous le prix le plus bas fixé pour ces articles. La boutique gagne "
                 "moins que prévu sur cette vente. Accorder quand même ?")
            .arg(excess);
    }
    QString belowMinimumTotal(const QString &total) const
    {
        // Completes the warning with what the customer would pay after the discount, 850 in the
        // same example. Mixing up this amount and the excess would turn the question into a wrong
        // one.
        return t("The total becomes %1.", "Le total devient %1.").arg(total);
    }
    QString cancel() const { return t("Cancel", "Annuler"); }
    // The one answer that lets the discount go below the floor. It repeats the closing words of
    // the question, so the two should be changed together in both languages.
    QString giveAnyway() const { return t("Give it anyway", "Accorder quand même"); }

    // A product sold unit by unit with no unit known on this device.
    QString noUnitKnownTitle() const { return t("No unit on this device", "Aucune unité sur cet appareil"); }
    QString noUnitKnown(const QString &product) const
    {
        // Explains why the product can't be added yet and points to the remedy. The wording names
        // the refresh action, so it has to stay in step with the label returned by refresh().
        return t("%1 is sold unit by unit, and no unit of it is known on this device yet. Refresh to bring in the "
                 "store's latest stock.",
                 "%1 se vend à l'unité, et aucune unité n'en est encore connue sur cet appareil. Actualisez pour "
                 "récupérer le dernier stock de la boutique.")
            .arg(product);
    }
    QString stillNoUnitKnown(const QString &product) const
    {
        // "Still" makes this the follow-up to noUnitKnown(), for when refreshing brought no unit.
        // It drops the advice to refresh, which would only send the user round in a circle.
        return t("Still no unit of %1 in stock on this device.",
                 "Toujours aucune unité de %1 en stock sur cet appareil.")
            .arg(product);
    }
    QString refresh() const { return t("Refresh", "Actualiser"); }
    // A line of a product sold unit by unit that names no unit reached checkout.
    QString unitLineRequired(const QString &line) const
    {
        // Gives both steps in the order they must be done: the existing line names no unit, so it
        // is removed first, and tapping the product then leads to the choice of a handset.
        return t("%1 is sold unit by unit: remove its line and tap the product to choose the handset.",
                 "%1 se vend à l'unité : retirez sa ligne et touchez le produit pour choisir l'appareil.")
            .arg(line);
    }

    QString chooseDevice() const { return t("Choose the device", "Choisir l'appareil"); }
    QString chooseDeviceHelp() const
    {
        // Tells the seller why the exact piece matters: warranty and history belong to a single
        // handset, so picking another one of the same model would attach them to the wrong device.
        return t("Pick the exact handset the customer is taking, so its warranty and history follow them.",
                 "Sélectionnez le téléphone exact que le client emporte, pour que sa garantie et son historique "
                 "le suivent.");
    }
    // The symbol stands in the field's label, so the user types a bare number.
    QString servicePrice(const QString &symbol) const { return t("Price (%1)", "Prix (%1)").arg(symbol); }
    QString addService() const { return t("Add service", "Ajouter un service"); }
    QString noStoreSelected() const { return t("No store selected", "Aucune boutique sélectionnée"); }

    // Payment sheet.
    QString howWereYouPaid() const { return t("How were you paid?", "Comment avez-vous été payé ?"); }
    QString paymentHint() const
    {
        return t("Tap how the customer paid. You can see the split in Reports.",
                 "Touchez le mode de paiement du client. Le détail est dans les rapports.");
    }
    // The examples show that a short free description is expected, not an amount.
    QString paymentNoteHint() const { return t("What was it? e.g. cheque, voucher", "C'était quoi ? ex. chèque, bon"); }
    QString confirm() const { return t("Confirm", "Confirmer"); }
    QString back() const { return t("Back", "Retour"); }
    // Why the sale was not written, when the system told (the cart is kept either way).
    QString saleNotSaved(StorageProblem problem = StorageProblem::none) const
    {
        // Each known cause gets its own remedy. There is no default branch, so a compiler can warn
        // when a new StorageProblem value has no text here; until it gets one, it ends in the
        // general message below.
        switch (problem) {
        case StorageProblem::noSpace:
            return t("The sale could not be saved: the disk is full. Free up some space, then try again.",
                     "La vente n'a pas pu être enregistrée : le disque est plein. Libérez de l'espace, puis "
                     "réessayez.");
        case StorageProblem::noPermission:
            return t("The sale could not be saved: Kivo is not allowed to write to its data folder (no "
                     "permission).",
                     "La vente n'a pas pu être enregistrée : Kivo n'a pas le droit d'écrire dans son dossier de "
                     "données (permission refusée).");
        // Also the default argument: a caller that knows no cause gets the general message.
        case StorageProblem::none:
            break;
        }
        // Must stay after the switch, since it gives the method a result for every value that has
        // no return of its own.
        return t("The sale could not be saved. Try again.", "La vente n'a pas pu être enregistrée. Réessayez.");
    }

    // Customer sheet.
    QString customerName() const { return t("Customer name", "Nom du client"); }
    QString done() const { return t("Done", "Terminé"); }

    // After-sale screen.
    QString saleCompleted() const { return t("Sale completed!", "Vente réussie !"); }
    QString synced() const { return t("Synced", "Synchronisé"); }
    QString savedOffline() const
    {
        // Says first that the sale is stored, then that sending it comes later, so the seller does
        // not enter the same sale twice.
        return t("Sale saved offline. Will sync when online.",
                 "Vente enregistrée hors ligne. Se synchronisera plus tard.");
    }
    QString newSale() const { return t("New Sale", "Nouvelle vente"); }
    QString shareReceipt() const { return t("Share Receipt", "Partager le reçu"); }
    QString backToDashboard() const { return t("Back to dashboard", "Retour au tableau de bord"); }
    QString issueChangeIou() const { return t("Issue Change IOU", "Émettre une dette de monnaie"); }
    QString recordCredit() const { return t("Record Credit", "Enregistrer un crédit"); }
    QString receiptFailed() const
    {
        return t("Could not generate receipt. Try again.", "Impossible de générer le reçu. Réessayez.");
    }
    QString receiptSubject(const QString &store, const QString &number) const
    {
        // Both values go in with one arg() call. Two chained calls could replace a "%2" that
        // happens to be part of the store name; a single call does not look again at text it has
        // just inserted.
        return t("Receipt from %1 - %2", "Reçu de %1 - %2").arg(store, number);
    }
};
