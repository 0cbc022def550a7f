/*
 * Supplies the wording of the analytics screen as pairs of an English and a French text. The
 * methods hold no state and pass both texts to the inherited t() or plural(), so the language is
 * settled by the table the object was built from and not by the caller. The screen makes a new
 * object for each lookup, and a text already set on a widget therefore stays as it is until the
 * screen sets it again.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the analytics screen.
class ReportsStrings : public StringTable {
public:
    using StringTable::StringTable;

    QString title() const { return t("Analytics", "Analyses"); }
    QString dailyReport() const { return t("Daily Report", "Rapport journalier"); }
    QString monthlyReport() const { return t("Monthly Report", "Rapport mensuel"); }
    QString yearlyReport() const { return t("Yearly Report", "Rapport annuel"); }
    QString localData() const
    {
        return t("Showing local data, may differ from the latest server activity.",
                 "Données locales affichées, peuvent différer de l'activité serveur récente.");
    }
    QString today() const { return t("Today", "Aujourd'hui"); }
    QString thisMonth() const { return t("This month", "Ce mois-ci"); }
    QString totalRevenue() const { return t("Total Revenue", "Chiffre d'affaires total"); }
    QString totalProfit() const { return t("Total Profit", "Bénéfice total"); }
    QString transactions() const { return t("Transactions", "Transactions"); }
    QString totalExpenses() const { return t("Total Expenses", "Dépenses totales"); }
    QString netProfit() const { return t("Net Profit", "Bénéfice net"); }
    QString refunds() const { return t("Refunds", "Remboursements"); }
    // The text has no amount in it: the refund tile shows the money as its value and this count as
    // its subtitle.
    QString refundCount(qint64 n) const
    {
        // Zero leaves before the plural forms, since a number in front of the noun would not give
        // the "no refunds" wording.
        if (n == 0)
            return t("no refunds", "aucun remboursement");
        // The order is English singular, English plural, French singular, French plural, with %n
        // standing for the number.
        return plural(n, "%n refund", "%n refunds", "%n remboursement", "%n remboursements");
    }
    QString noHourlyData() const { return t("No hourly data", "Aucune donnée horaire"); }
    QString noDailyData() const { return t("No daily data", "Aucune donnée journalière"); }
    QString noYearlyData() const { return t("No yearly data", "Aucune donnée annuelle"); }
    QString topProducts() const { return t("Top Products", "Meilleurs produits"); }
    QString yearOverYear() const { return t("YoY Growth", "Croissance annuelle"); }
    QString whereTheMoneyIs() const { return t("Where the money is", "Où est l'argent"); }
    QString noSalesInPeriod() const { return t("No sales in this period", "Aucune vente sur cette période"); }
};
