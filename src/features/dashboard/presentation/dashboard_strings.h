/*
 * Gives the home screens their wording, each text written once in English and once in French, in
 * that order. A widget asks of() for the table that fits its place in the widget tree and then
 * calls the method for the text it needs. Nothing here tells a widget that the language changed:
 * HomeAppBar, for instance, calls of() again whenever it rebuilds its title. Texts with a number
 * in them go through plural(), which takes two forms for each language.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the two home screens: the owner's dashboard with its store picker and More page,
// and the salesperson's home.
class DashboardStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The texts in force for `context` (English when no scope was provided).
    static DashboardStrings of(const QObject *context)
    {
        // The lookup can give null, for a widget outside any localization scope, so the pointer is
        // tested before it is dereferenced.
        const AppLocalizations *l = AppLocalizations::of(context);
        return DashboardStrings(l ? *l : AppLocalizations::english());
    }

    // ---- frame and navigation
    QString dashboard() const { return t("Dashboard", "Tableau de bord"); }
    QString pointOfSale() const { return t("Point of Sale", "Point de vente"); }
    QString more() const { return t("More", "Plus"); }
    QString notifications() const { return t("Notifications", "Notifications"); }
    QString settings() const { return t("Settings", "Paramètres"); }
    QString chooseStore() const { return t("Choose a store", "Choisir une boutique"); }
    QString createNewStore() const { return t("Create New Store", "Créer une nouvelle boutique"); }

    // ---- the figures
    QString somethingWentWrong() const { return t("Something went wrong", "Une erreur est survenue"); }
    QString retry() const { return t("Retry", "Réessayer"); }
    QString todaysRevenue() const { return t("Today's revenue", "Revenu du jour"); }
    QString profit() const { return t("Profit", "Bénéfice"); }
    // Kept short in English; transactionsList() has the full word for the More page.
    QString transactions() const { return t("Txns", "Ventes"); }
    QString health() const { return t("Health", "État"); }
    QString credit() const { return t("Credit", "Crédit"); }
    // The money handed back to a customer, as the French wording shows, not a modification.
    QString change() const { return t("Change", "Monnaie"); }
    QString storeWorth() const { return t("Store Worth", "Valeur de la boutique"); }
    QString storeWorthSubtitle() const
    {
        return t("See your inventory value, top products & restock history",
                 "Voir la valeur du stock, les meilleurs produits et l'historique de réapprovisionnement");
    }
    QString quickActions() const { return t("Quick actions", "Actions rapides"); }
    QString inventory() const { return t("Inventory", "Inventaire"); }
    QString analytics() const { return t("Analytics", "Analyses"); }
    QString askKivo() const { return t("Ask Kivo", "Demander à Kivo"); }
    QString thisWeek() const { return t("This Week", "Cette semaine"); }
    // The letter of a weekday under the week's chart, 0 (Monday) to 6 (Sunday).
    QString dayLetter(int index) const
    {
        // Letters repeat within a week (English T stands at 1 and 3, French M at 1 and 2), so a
        // letter cannot be turned back into a day. The order is that of
        // DashboardState::weeklyRevenue, Monday first.
        static const char *const en[] = {"M", "T", "W", "T", "F", "S", "S"};
        static const char *const fr[] = {"L", "M", "M", "J", "V", "S", "D"};
        // Both ends are checked because the index goes straight into the arrays: 3 gives "T" or
        // "J", while -1 and 7 give an empty string instead of a read outside the seven entries.
        if (index < 0 || index > 6)
            return {};
        return t(en[index], fr[index]);
    }
    QString noSalesThisWeek() const { return t("No sales data this week", "Aucune vente cette semaine"); }
    QString lowStock() const { return t("Low Stock", "Stock faible"); }
    QString viewAll() const { return t("View All", "Voir tout"); }
    QString outOfStock() const { return t("Out of stock", "Rupture de stock"); }
    // The forms go English singular, English plural, French singular, French plural. English does
    // not change here, so its form is given twice; French adds an s.
    QString left(qint64 quantity) const { return plural(quantity, "%n left", "%n left", "%n restant", "%n restants"); }
    QString allStockHealthy() const { return t("All stock levels are healthy", "Tous les niveaux de stock sont bons"); }
    QString topProducts() const { return t("Top Products", "Meilleurs produits"); }
    QString sold(qint64 quantity) const { return plural(quantity, "%n sold", "%n sold", "%n vendu", "%n vendus"); }
    QString noTransactionsYet() const
    {
        return t("No transactions yet for this store.", "Aucune transaction pour cette boutique.");
    }

    // ---- the More pages
    QString services() const { return t("Services", "Services"); }
    QString jobs() const { return t("Jobs", "Travaux"); }
    QString commissions() const { return t("Commissions", "Commissions"); }
    QString transactionsList() const { return t("Transactions", "Transactions"); }
    QString expenses() const { return t("Expenses", "Dépenses"); }
    QString employees() const { return t("Employees", "Employés"); }
    QString customers() const { return t("Customers", "Clients"); }
    QString assistantOrders() const { return t("Assistant orders", "Commandes de l'assistant"); }
    QString swap() const { return t("Swap", "Troc"); }
    QString addStockByVoice() const { return t("Add stock by voice", "Ajouter du stock à la voix"); }
    QString invoices() const { return t("Invoices", "Factures"); }
    QString outstandingCredits() const { return t("Outstanding Credits", "Crédits en attente"); }
    // Change still owed to customers, as the French wording says; outstandingCredits() names the
    // other kind of open balance.
    QString pendingIous() const { return t("Pending IOUs", "Dettes de monnaie en attente"); }
    QString myActivity() const { return t("My Activity", "Mon activité"); }
    QString achievements() const { return t("Achievements", "Réalisations"); }
};
