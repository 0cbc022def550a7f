/*
 * Supplies the English and French wording of the store worth and market prices screens. Each
 * method hands its variants to the base StringTable: t() takes the English text and then the
 * French, and plural() takes the English singular and plural followed by the French pair. Keep
 * that order when adding a text, since nothing in the types tells the languages apart.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of what stock is worth: the store worth screen and the market prices screen.
class WorthStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- the store worth screen
    QString storeWorthTitle() const { return t("Store Worth", "Valeur de la boutique"); }
    QString noStoreSelected() const { return t("No store selected", "Aucune boutique sélectionnée"); }
    QString worthOffline() const
    {
        return t("You're offline. Pull down to retry when connected.",
                 "Vous êtes hors ligne. Tirez pour réessayer une fois connecté.");
    }
    QString worthFailed() const
    {
        return t("Could not load store worth. Pull down to retry.",
                 "Impossible de charger la valeur du stock. Tirez pour réessayer.");
    }
    QString retry() const { return t("Retry", "Réessayer"); }
    QString potentialRevenue() const { return t("Potential Revenue", "Revenu potentiel"); }
    QString capitalInvested() const { return t("Capital Invested", "Capital investi"); }
    QString profitPotential() const { return t("Profit Potential", "Bénéfice potentiel"); }
    QString inStock() const { return t("In Stock", "En stock"); }
    QString lowStock() const { return t("Low Stock", "Stock faible"); }
    QString outOfStock() const { return t("Out of stock", "Rupture de stock"); }
    QString topProducts() const { return t("Top Products by Value", "Meilleurs produits par valeur"); }
    QString unknown() const { return t("Unknown", "Inconnu"); }
    // "<units> units · <price>/unit"; the count and price come written by the caller.
    QString unitsAtPrice(qint64 units, const QString &unitsText, const QString &price) const
    {
        // The number only selects the form; what is printed is unitsText, so the caller controls
        // digits and grouping. Both texts go into a single arg() call, which fills %1 and %2 in
        // one pass and leaves any percent sign inside them alone. In English, 3 units with "3" and
        // "5.00" give "3 units · 5.00/unit".
        return plural(units, "%1 unit · %2/unit", "%1 units · %2/unit", "%1 unité · %2/unité", "%1 unités · %2/unité")
            .arg(unitsText, price);
    }
    QString recentRestocks() const { return t("Recent Restocks", "Réapprovisionnements récents"); }
    // "+<units> units", the count written by the caller.
    QString unitsAdded(qint64 units, const QString &unitsText) const
    {
        // The plus sign is part of the text, so the caller passes the bare count: "12" becomes
        // "+12 units", while "+12" would show two plus signs.
        return plural(units, "+%1 unit", "+%1 units", "+%1 unité", "+%1 unités").arg(unitsText);
    }

    // ---- the market prices screen
    QString marketPricesTitle() const { return t("Market Prices", "Prix du marché"); }
    QString marketSearchHint() const
    {
        return t("Search by product or category", "Rechercher par produit ou catégorie");
    }
    QString marketFailed() const
    {
        return t("Failed to load market prices", "Impossible de charger les prix du marché");
    }
    QString noMarketData() const { return t("No market price data", "Aucune donnée de prix du marché"); }
    QString noReferences() const
    {
        return t("No references are available yet.", "Aucune référence n'est disponible pour le moment.");
    }
    QString productName() const { return t("Product name", "Nom du produit"); }
    QString general() const { return t("General", "Général"); }
    QString average() const { return t("Average", "Moyenne"); }
    // This label and the next are short forms that read the same in both languages.
    QString lowest() const { return t("Min", "Min"); }
    QString highest() const { return t("Max", "Max"); }
    QString records(qint64 n) const
    {
        // Uses %n instead of %1 because no ready-written count is passed in: the number itself
        // goes to plural(), and there is no arg() call here.
        return plural(n, "%n record", "%n records", "%n enregistrement", "%n enregistrements");
    }
};
