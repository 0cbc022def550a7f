/*
 * Pairs an English and a French text for each side-bar title and returns what t() makes of the
 * two, so a caller asks for a title by method and never handles either literal. The class adds no
 * state of its own and inherits the constructors of StringTable, so it is built just as that base
 * is.
 */
#pragma once

#include "l10n/app_localizations.h"

// The names of the main destinations, as the side bar and their pages' stand-ins show them.
class NavigationStrings : public StringTable {
public:
    using StringTable::StringTable;

    QString dashboard() const { return t("Dashboard", "Tableau de bord"); }
    QString pointOfSale() const { return t("Point of Sale", "Point de vente"); }
    QString inventory() const { return t("Inventory", "Inventaire"); }
    QString transactions() const { return t("Transactions", "Transactions"); }
    QString analytics() const { return t("Analytics", "Analyses"); }
    QString customers() const { return t("Customers", "Clients"); }
    QString assistantOrders() const { return t("Assistant orders", "Commandes de l'assistant"); }
    QString swap() const { return t("Swap", "Troc"); }
    QString voiceIntake() const { return t("Add stock by voice", "Ajouter du stock à la voix"); }
    QString invoices() const { return t("Invoices", "Factures"); }
    QString outstandingCredits() const { return t("Outstanding Credits", "Crédits en attente"); }
    // The French text speaks of change money still owed, in line with the "/change-iou" locations,
    // not of debts in general.
    QString pendingIous() const { return t("Pending IOUs", "Dettes de monnaie en attente"); }
    QString expenses() const { return t("Expenses", "Dépenses"); }
    QString employees() const { return t("Employees", "Employés"); }
    QString services() const { return t("Services", "Services"); }
    QString jobs() const { return t("Jobs", "Travaux"); }
    QString commissions() const { return t("Commissions", "Commissions"); }
    QString myActivity() const { return t("My Activity", "Mon activité"); }
    QString achievements() const { return t("Achievements", "Réalisations"); }
    QString settings() const { return t("Settings", "Paramètres"); }
};
