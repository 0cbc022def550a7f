/*
 * Supplies user-visible wording, in English and French, for the inventory screens. Methods hand an
 * English and a French literal to t(), or four singular and plural forms to plural(), and return
 * the resulting QString; the class adds no fields of its own to the inherited StringTable. Amounts
 * arrive already written as text and counts as integers, and nothing here is calculated or
 * validated. uploadFailure() is the one method that makes a decision: it turns a Failure into one
 * of the picture messages or passes it on to failureText().
 */
#pragma once

#include "core/error/failure.h"
#include "features/catalogue/data/product_image_upload.h"
#include "l10n/app_localizations.h"

// Texts of the product list, the add-product form, the product picture field, stale stock and
// the stock advisor.
class InventoryStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- the product list
    QString title() const { return t("Inventory", "Inventaire"); }
    QString importTooltip() const { return t("Import from Excel", "Importer depuis Excel"); }
    QString retry() const { return t("Retry", "Réessayer"); }
    QString tabAll() const { return t("All", "Tous"); }
    QString tabLow() const { return t("Low Stock", "Stock faible"); }
    QString tabOut() const { return t("Out of Stock", "Rupture"); }
    QString tabInStock() const { return t("In Stock", "En stock"); }
    QString tabDeleted() const { return t("Deleted", "Supprimé"); }
    QString searchHint() const { return t("Search products...", "Rechercher des produits..."); }
    QString noProductsYet() const { return t("No products yet", "Aucun produit"); }
    QString addFirstProduct() const
    {
        return t("Add your first product to get started.", "Ajoutez votre premier produit pour commencer.");
    }
    QString addProduct() const { return t("Add Product", "Ajouter un produit"); }
    QString noProductsMatch() const { return t("No products match", "Aucun produit correspondant"); }
    // plural() takes its forms in a fixed order: English singular, English plural, French
    // singular, French plural. %n marks where the count goes. Forms passed in the wrong order
    // still compile, because the arguments are all plain text.
    QString products(qint64 n) const { return plural(n, "%n product", "%n products", "%n produit", "%n produits"); }
    // "low" and "bas" read the same after any number, so one form per language is enough and the
    // count goes in through QString::arg as %1. lowCount(3) gives "3 low". The %n marker belongs
    // to plural() and would be left as it is by arg().
    QString lowCount(qint64 n) const { return t("%1 low", "%1 bas").arg(n); }
    QString outCount(qint64 n) const { return t("%1 out", "%1 épuisés").arg(n); }
    QString voiceTooltip() const { return t("Add stock by voice", "Ajouter du stock à la voix"); }
    QString deletedBadge() const { return t("Deleted", "Supprimé"); }
    QString notTracked() const { return t("Not tracked", "Non suivi"); }
    QString outOfStock() const { return t("Out of stock", "Rupture de stock"); }
    QString inStock(qint64 n) const { return t("%1 in stock", "%1 en stock").arg(n); }
    // English needs no separate plural here, but French has "restant" and "restants", so the call
    // must stay on plural() with the English form given twice.
    QString left(qint64 n) const { return plural(n, "%n left", "%n left", "%n restant", "%n restants"); }
    QString expired() const { return t("Expired", "Expiré"); }
    QString expiringSoon() const { return t("Expiring soon", "Expire bientôt"); }
    // Speaks of the server copy, whereas saveFailed() speaks of the local write. Showing one in
    // place of the other would mislead the user about where the data is.
    QString syncFailed() const
    {
        return t("Sync failed, changes not saved to server",
                 "Échec de synchronisation, modifications non enregistrées sur le serveur");
    }
    // "<margin> profit", the margin written as a signed amount ("+600 FCFA profit").
    QString profit(const QString &margin) const { return t("%1 profit", "%1 de bénéfice").arg(margin); }
    QString lookUpDevice() const { return t("Look up a device", "Rechercher un appareil"); }
    QString takePhoneIn() const { return t("Take a phone in", "Reprendre un téléphone"); }
    QString swap() const { return t("Swap", "Troc"); }
    QString whatsInStock() const { return t("What's in stock", "Ce qu'il y a en stock"); }
    QString sittingTooLong() const { return t("Sitting too long", "En stock depuis trop longtemps"); }

    // ---- the add-product form
    QString addProductTitle() const { return t("Add Product", "Ajouter un produit"); }
    // Both numbers are printed as given, with nothing added, so the index has to count from one:
    // position(2, 5) reads "2 of 5", and a zero-based first item would read "0 of 5". The first
    // arg() fills %1 and the second fills %2, in either language.
    QString position(int index, int count) const { return t("%1 of %2", "%1 sur %2").arg(index).arg(count); }
    QString productName() const { return t("Product name", "Nom du produit"); }
    QString nameHint() const
    {
        return t("Search global products or type custom name...",
                 "Rechercher des produits ou saisir un nom personnalisé...");
    }
    QString productImage() const { return t("Product Image", "Image du produit"); }
    QString imageCaption() const
    {
        return t("Optional, helps find products faster in the POS",
                 "Facultatif, aide à trouver les produits plus vite au POS");
    }
    QString trackStock() const { return t("Track stock quantity", "Suivre la quantité en stock"); }
    QString trackStockOff() const
    {
        // Neighbouring literals are joined by the compiler, so the comma after the second one is
        // what separates English from French. The space before a closing quote is part of the
        // text; without it the sentence would read "No quantityneeded".
        return t("Turn off for products you never run out of (services, made-to-order, unlimited stock). No quantity "
                 "needed, always available in sales.",
                 "Désactivez pour les produits que vous n'êtes jamais en rupture (services, sur commande, stock "
                 "illimité). Aucune quantité requise, toujours disponible à la vente.");
    }
    QString pricing() const { return t("Pricing", "Tarification"); }
    QString unitCost() const { return t("Unit cost price", "Prix de revient unitaire"); }
    QString unitCostHint() const { return t("What you pay per unit", "Ce que vous payez par unité"); }
    QString bulkCost() const { return t("Total cost (bulk purchase)", "Coût total (achat en gros)"); }
    QString bulkCostHint() const
    {
        return t("How much did you pay for the batch?", "Combien avez-vous payé pour le lot ?");
    }
    // Said under the cost field after the form changed what the cost means.
    QString costToUnit(const QString &batch, qint64 units) const
    {
        // batch is the total that was converted, already written as money, not the resulting unit
        // cost. The count settles which form is used, then arg() puts the amount at %1:
        // costToUnit("50000 FCFA", 10) gives "Converted to the cost of one unit (50000 FCFA for 10
        // units)." The conversion itself is not done here.
        return plural(units, "Converted to the cost of one unit (%1 for %n unit).",
                      "Converted to the cost of one unit (%1 for %n units).",
                      "Converti en coût d'une unité (%1 pour %n unité).",
                      "Converti en coût d'une unité (%1 pour %n unités).")
            .arg(batch);
    }
    // The reverse of costToUnit(): it takes the cost of one unit and shows the multiplication that
    // led to the batch cost, without its result. With "5000 FCFA" and 10 units it reads "Converted
    // to the cost of the batch (5000 FCFA × 10 units)."
    QString costToBatch(const QString &unit, qint64 units) const
    {
        return plural(units, "Converted to the cost of the batch (%1 × %n unit).",
                      "Converted to the cost of the batch (%1 × %n units).", "Converti en coût du lot (%1 × %n unité).",
                      "Converti en coût du lot (%1 × %n unités).")
            .arg(unit);
    }
    QString costClearedForUnit() const
    {
        return t("Cost cleared: enter what you pay per unit.", "Coût effacé : saisissez ce que vous payez par unité.");
    }
    QString costClearedForBatch() const
    {
        return t("Cost cleared: enter what you paid for the whole batch.",
                 "Coût effacé : saisissez ce que vous avez payé pour tout le lot.");
    }
    QString addedOneByOne() const { return t("Added one by one", "Ajoutés un par un"); }
    QString addedOneByOneText() const
    {
        // The wording names the "Add handsets" action in both languages, so a renamed button has
        // to be changed here too. ProductDetailStrings::addHandsets() holds that label.
        return t(
            "Phones are counted by IMEI, not by quantity. Save this one, then use Add handsets to record the rest "
            "of the batch. Each gets its own IMEI, condition and battery, so you can tell a customer exactly which "
            "phone they are getting.",
            "Les téléphones se comptent par IMEI, pas par quantité. Enregistrez celui-ci, puis utilisez Ajouter "
            "des téléphones pour le reste du lot. Chacun a son IMEI, son état et sa batterie, vous pouvez donc "
            "dire au client exactement quel téléphone il reçoit.");
    }
    QString quantity() const { return t("Quantity", "Quantité"); }
    QString quantityHint() const { return t("How many units in the batch?", "Combien d'unités dans le lot ?"); }
    // The amount is appended rather than passed to arg(), so the label must keep its trailing
    // space or the two would run together. costPerUnitChip("500 FCFA") gives "Cost per unit: 500
    // FCFA".
    QString costPerUnitChip(const QString &amount) const { return t("Cost per unit: ", "Coût par unité : ") + amount; }
    QString sellingPrice() const { return t("Selling price (per unit)", "Prix de vente (par unité)"); }
    QString sellingPriceHint() const
    {
        return t("How much will you sell each unit?", "À combien vendrez-vous chaque unité ?");
    }
    QString minPrice() const { return t("Min selling price (optional)", "Prix de vente minimum (facultatif)"); }
    QString minPriceHint() const
    {
        return t("Lowest price a salesperson may sell at", "Prix le plus bas qu'un vendeur peut pratiquer");
    }
    QString stockSettings() const { return t("Stock Settings", "Paramètres de stock"); }
    QString lowStockAt() const { return t("Low Stock Alert At", "Alerte stock faible à"); }
    QString lowStockHint() const { return t("Alert when stock drops below", "Alerter quand le stock descend sous"); }
    QString expiryLabel() const { return t("Expiry date (optional)", "Date d'expiration (facultatif)"); }
    QString notSet() const { return t("Not set", "Non définie"); }
    QString clear() const { return t("Clear", "Effacer"); }
    QString category() const { return t("Category", "Catégorie"); }
    QString categoryHint() const { return t("e.g. Beverages", "ex. Boissons"); }
    QString chooseCategory() const { return t("Choose a category", "Choisir une catégorie"); }
    QString unit() const { return t("Unit", "Unité"); }
    QString unitHint() const { return t("e.g. pcs, kg", "ex. pcs, kg"); }
    QString saveProduct() const { return t("Save Product", "Enregistrer le produit"); }

    QString marketPrice() const { return t("Market Price", "Prix du marché"); }
    QString average() const { return t("Average", "Moyenne"); }
    QString suggested() const { return t("Suggested", "Suggéré"); }
    // The lowest and highest prices seen, written as money by the caller.
    QString range(const QString &min, const QString &max, qint64 samples) const
    {
        // The limits are joined with +, so a percent sign in either is not taken for a
        // placeholder, and samples alone goes through plural(). The forms passed there begin with
        // a space that separates them from the maximum. range("500 FCFA", "700 FCFA", 12) gives
        // "Range: 500 FCFA - 700 FCFA (based on 12 records)". The limits are not compared, so the
        // caller must pass the lower one first.
        return t("Range: ", "Fourchette : ") + min + QStringLiteral(" - ") + max +
               plural(samples, " (based on %n record)", " (based on %n records)", " (selon %n relevé)",
                      " (selon %n relevés)");
    }

    QString profitBreakdown() const { return t("Profit Breakdown", "Détail du profit"); }
    QString lossWarning() const { return t("Loss Warning", "Avertissement de perte"); }
    QString costPerUnit() const { return t("Cost per unit", "Coût par unité"); }
    QString sellingPriceRow() const { return t("Selling Price", "Prix de vente"); }
    QString profitPerUnit() const { return t("Profit per unit", "Profit par unité"); }
    QString totalProfit(qint64 units) const
    {
        return plural(units, "Total profit (%n unit)", "Total profit (%n units)", "Profit total (%n unité)",
                      "Profit total (%n unités)");
    }
    QString margin() const { return t("Margin", "Marge"); }

    QString nameRequired() const { return t("Product name is required", "Le nom du produit est requis"); }
    QString required() const { return t("Required", "Obligatoire"); }
    QString mustBePositive() const { return t("Must be > 0", "Doit être > 0"); }
    QString cannotExceedSelling() const
    {
        return t("Cannot exceed selling price", "Ne peut pas dépasser le prix de vente");
    }
    QString fillHighlighted() const
    {
        return t("Fill the highlighted category fields first", "Remplissez d'abord les champs en surbrillance");
    }
    QString noStoreSelected() const { return t("No store selected", "Aucune boutique sélectionnée"); }
    // One arg() call makes the whole substitution, and inserted text is not scanned again, so a
    // name that itself contains "%1" appears unchanged. English needs escaped quotation marks,
    // while French uses guillemets with spaces inside them.
    QString duplicateName(const QString &name) const
    {
        return t("A product named \"%1\" already exists in this store.",
                 "Un produit nommé « %1 » existe déjà dans cette boutique.")
            .arg(name);
    }
    QString saveFailed() const
    {
        return t("Failed to save product locally. Please try again.",
                 "Échec de l'enregistrement local du produit. Veuillez réessayer.");
    }
    QString productFallback() const { return t("Product", "Produit"); }
    // The name can be glued on in front because the sentence starts with it in both languages; the
    // leading space in the two literals keeps them apart. saved("Rice") gives "Rice saved. Syncing
    // in background." The text says the save is done and the sync is still under way, so it
    // belongs after the local write has succeeded.
    QString saved(const QString &name) const
    {
        return name + t(" saved. Syncing in background.", " enregistré. Synchronisation en arrière-plan.");
    }

    // ---- the picture field
    QString uploadingImage() const { return t("Uploading image…", "Téléchargement de l'image…"); }
    QString addProductImage() const { return t("Add product image", "Ajouter une image produit"); }
    QString change() const { return t("Change", "Modifier"); }
    QString chooseFile() const { return t("Choose file", "Choisir un fichier"); }
    QString removeImage() const { return t("Remove Image", "Supprimer l'image"); }
    QString somethingWentWrong() const
    {
        return t("Something went wrong. Please try again.", "Une erreur s'est produite. Veuillez réessayer.");
    }
    // Written in the filter syntax of Qt's file dialogs: a label, then space-separated patterns in
    // parentheses. The patterns are functional, not just text, so a format added or removed in one
    // language must be changed in the other too, or the choice of files would depend on the
    // language.
    QString imageFilter() const
    {
        return t("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)",
                 "Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)");
    }
    QString uploadNoStore() const { return t("No active store selected", "Aucune boutique active sélectionnée"); }
    QString uploadHostRefused() const { return t("Cloudinary upload failed", "L'envoi vers Cloudinary a échoué"); }
    QString uploadFailed() const
    {
        return t("Could not upload image. Please try again.", "Impossible d'envoyer l'image. Veuillez réessayer.");
    }
    // A failed picture upload: its own case by its reason, else the request's failure.
    QString uploadFailure(const Failure &failure) const
    {
        // The reason is compared exactly, including case, with constants owned by
        // ProductImageUpload, so a new upload reason needs its own branch here or it ends up with
        // the general text. QLatin1String wraps the constant without building a QString.
        if (failure.reason == QLatin1String(ProductImageUpload::kNoStore))
            return uploadNoStore();
        if (failure.reason == QLatin1String(ProductImageUpload::kHostRefused))
            return uploadHostRefused();
        if (failure.reason == QLatin1String(ProductImageUpload::kFailed))
            return uploadFailed();
        // Reached when no branch above matched. Passing *this hands failureText() this same table,
        // so the general message can follow the language already in use.
        return failureText(failure, *this);
    }

    // ---- stale stock and the stock advisor (titles: sittingTooLong, whatsInStock)
    QString available(qint64 n) const
    {
        return plural(n, "%n available", "%n available", "%n disponible", "%n disponibles");
    }
    QString staleSubtitle() const
    {
        return t("Phones that have been on the shelf too long, and what to do about them.",
                 "Téléphones en rayon depuis trop longtemps, et quoi en faire.");
    }
    QString staleAfter() const { return t("After", "Au-delà de"); }
    QString tiedUpInSlowStock() const { return t("Tied up in slow stock", "Immobilisé en stock lent"); }
    QString daysOnTheShelf(qint64 days) const { return t("%1 days on the shelf", "%1 jours en rayon").arg(days); }
    QString keepThePrice() const { return t("Keep the price", "Garder le prix"); }
    QString dropThePrice() const { return t("Drop the price", "Baisser le prix"); }
    QString priceUpdated() const { return t("Price updated", "Prix mis à jour"); }
    QString nothingSittingTooLong() const { return t("Nothing is sitting too long", "Rien ne traîne trop longtemps"); }
    // threshold is printed as given, in days: phonesPast(30) gives "Phones past 30 days with a
    // suggested price cut appear here." It has to be the limit currently in force, since the
    // sentence presents it as the rule for what is listed.
    QString phonesPast(int threshold) const
    {
        return t("Phones past %1 days with a suggested price cut appear here.",
                 "Les téléphones au-delà de %1 jours avec une baisse conseillée apparaissent ici.")
            .arg(threshold);
    }
    QString advisorSubtitle() const
    {
        return t("Answer a customer without walking to the shelf.", "Répondez à un client sans aller jusqu'au rayon.");
    }
    QString advisorSearchHint() const
    {
        return t("Search a phone, colour or IMEI", "Rechercher un téléphone, une couleur ou un IMEI");
    }
    QString nothingMatchesThat() const { return t("Nothing matches that", "Aucun résultat"); }
    QString noPhonesInStockYet() const
    {
        return t("No individual phones in stock yet", "Aucun téléphone individuel en stock");
    }
    QString phonesShowUpHere() const
    {
        return t("Phones you take in with an IMEI show up here, grouped by model.",
                 "Les téléphones repris avec un IMEI apparaissent ici, regroupés par modèle.");
    }
    QString severalConditions() const { return t("Several conditions", "Plusieurs états"); }
    // A grade of condition, as the French "Impeccable" shows, not the colour; a new translation
    // must keep that sense.
    QString mint() const { return t("Mint", "Impeccable"); }
    QString sendOnWhatsApp() const { return t("Send on WhatsApp", "Envoyer sur WhatsApp"); }
};
