/*
 * Supplies the English and French wording of the achievements screen: t() picks between two fixed
 * texts and plural() between the singular and plural forms of a counted one. Group titles and
 * badge texts are looked up by the codes that badgeCatalogue() lists, and an unknown code is shown
 * as it stands instead of failing. Badges whose threshold is an amount ask KivoCurrency::current()
 * at each call, so their texts must be read again after the currency changes. A new badge needs a
 * branch here as well as an entry in the catalogue.
 */
#pragma once

#include "core/utils/currency.h"
#include "l10n/app_localizations.h"

// Texts of the achievements screen.
class GamificationStrings : public StringTable {
public:
    using StringTable::StringTable;

    QString title() const { return t("Achievements", "Réalisations"); }
    QString wrong() const { return t("Something went wrong", "Une erreur est survenue"); }
    QString retry() const { return t("Retry", "Réessayer"); }
    // The level's name is appended exactly as the status gives it; only the words before it depend
    // on the language.
    QString level(const QString &name) const { return t("Level: ", "Niveau : ") + name; }
    QString streak() const { return t("Streak", "Série"); }
    QString streakDays(qint64 n) const
    {
        // Both English forms are the same because "day" stays singular in front of "streak"; only
        // French needs "jour" and "jours".
        return plural(n, "%n day streak", "%n day streak", "Série de %n jour", "Série de %n jours");
    }
    QString health() const { return t("Health Score", "Score Santé"); }
    QString secured() const { return t("Streak secured!", "Série sécurisée !"); }
    QString atRisk() const { return t("Streak at risk", "Série en danger"); }
    QString streakSafe(qint64 n) const
    {
        return plural(n, "You've already sold today. Your %n-day streak is safe.",
                      "You've already sold today. Your %n-day streak is safe.",
                      "Vous avez déjà vendu aujourd'hui. Votre série de %n jour est sauvée.",
                      "Vous avez déjà vendu aujourd'hui. Votre série de %n jours est sauvée.");
    }
    QString startStreak() const
    {
        return t("Make your first sale today to start a streak!",
                 "Faites votre première vente aujourd'hui pour lancer une série !");
    }
    // GamificationStreakCard asks for this text only when nothing was sold today and the streak is
    // at least one day; below that it takes startStreak().
    QString keepStreak(qint64 n) const
    {
        return plural(n, "Make a sale today or tomorrow to keep your %n-day streak alive.",
                      "Make a sale today or tomorrow to keep your %n-day streak alive.",
                      "Vendez aujourd'hui ou demain pour garder votre série de %n jour.",
                      "Vendez aujourd'hui ou demain pour garder votre série de %n jours.");
    }
    QString lastDays() const { return t("Last 7 days", "7 derniers jours"); }
    QString today() const { return t("Today", "Aujourd'hui"); }
    // The short name of a weekday, 1 (Monday) to 7 (Sunday).
    QString weekday(int day) const
    {
        static const char *const en[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static const char *const fr[] = {"Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"};
        // QDate::dayOfWeek() gives 0 for an invalid date, which would index the tables at -1; such
        // a day gets an empty name instead.
        if (day < 1 || day > 7)
            return {};
        // Days count from 1 and the tables from 0: day 7 reads index 6, "Sun" or "Dim".
        return t(en[day - 1], fr[day - 1]);
    }
    QString badges() const { return t("Badges", "Badges"); }
    // Takes the place of badgesEarned() when the count is zero.
    QString noBadgeYet() const
    {
        return t("Make your first sale to start earning badges!",
                 "Faites votre première vente pour gagner vos premiers badges !");
    }
    QString badgesEarned(qint64 n) const
    {
        return plural(n, "%n badge earned, keep going!", "%n badges earned, keep going!", "%n badge gagné, continuez !",
                      "%n badges gagnés, continuez !");
    }

    // ---- the badge catalogue, by group and badge code
    QString groupTitle(const QString &group) const
    {
        if (group == QLatin1String("sales"))
            return t("Sales Milestones", "Jalons de ventes");
        if (group == QLatin1String("revenue"))
            return t("Revenue Goals", "Objectifs de revenus");
        if (group == QLatin1String("consistency"))
            return t("Consistency", "Régularité");
        if (group == QLatin1String("team"))
            return t("Inventory & Team", "Stock et équipe");
        // A key without a title here is shown raw, so a group added to the catalogue still gets a
        // heading.
        return group;
    }
    // This and badgeDescription() each build both texts through badge() and keep one, so a code is
    // matched in a single place.
    QString badgeLabel(const QString &code) const { return badge(code).label; }
    QString badgeDescription(const QString &code) const { return badge(code).description; }

private:
    struct Badge {
        QString label;
        QString description;
    };
    Badge badge(const QString &code) const
    {
        if (code == QLatin1String("FIRST_SALE"))
            return {t("First Sale", "Première vente"),
                    t("Complete your very first sale", "Réalisez votre toute première vente")};
        if (code == QLatin1String("SALES_10"))
            return {t("10 Sales", "10 Ventes"), t("Reach 10 total sales", "Atteignez 10 ventes au total")};
        if (code == QLatin1String("SALES_100"))
            return {t("100 Sales", "100 Ventes"), t("Reach 100 total sales", "Atteignez 100 ventes au total")};
        if (code == QLatin1String("SALES_1000"))
            return {t("1000 Sales", "1000 Ventes"), t("Reach 1,000 total sales", "Atteignez 1 000 ventes au total")};
        // The thresholds are amounts of the store's money, written in its compact form.
        if (code == QLatin1String("LARGE_SALE_50K")) {
            // The number handed over is 50000 whatever the current currency is; format() decides
            // how it is written.
            const QString amount = KivoCurrency::current().format(50000, true);
            // The amount is put in after the language is chosen, because its place differs: before
            // "Sale" in English, after "Vente de" in French.
            return {t("%1 Sale", "Vente de %1").arg(amount),
                    t("A single sale worth %1 or more", "Une seule vente de %1 ou plus").arg(amount)};
        }
        // The two monthly badges differ only in their amount: MONTHLY_1M_XAF gives 1000000 and the
        // other code 10000000. The "XAF" belongs to the code alone; the text carries the current
        // currency.
        if (code == QLatin1String("MONTHLY_1M_XAF") || code == QLatin1String("MONTHLY_10M_XAF")) {
            const QString amount =
                KivoCurrency::current().format(code == QLatin1String("MONTHLY_1M_XAF") ? 1000000 : 10000000, true);
            return {t("%1 Month", "%1/mois").arg(amount),
                    t("%1 revenue in a month", "%1 de chiffre d'affaires en un mois").arg(amount)};
        }
        if (code == QLatin1String("STREAK_7"))
            return {t("7-Day Streak", "Série de 7 jours"),
                    t("Build a 7-day selling streak", "Vendez 7 jours de suite")};
        if (code == QLatin1String("STREAK_30"))
            return {t("30-Day Streak", "Série de 30 jours"),
                    t("Build a 30-day selling streak", "Vendez 30 jours de suite")};
        if (code == QLatin1String("PRODUCTS_10"))
            return {t("10 Products", "10 Produits"),
                    t("Add 10 products to your store", "Ajoutez 10 produits à votre boutique")};
        if (code == QLatin1String("PRODUCTS_50"))
            return {t("50 Products", "50 Produits"),
                    t("Add 50 products to your store", "Ajoutez 50 produits à votre boutique")};
        if (code == QLatin1String("FIRST_SALESPERSON"))
            return {t("First Employee", "Premier employé"),
                    t("Add your first team member", "Ajoutez votre premier membre d'équipe")};
        if (code == QLatin1String("PERFECT_STOCK"))
            return {t("Perfect Stock", "Stock parfait"),
                    t("No product is out of stock", "Aucun produit en rupture de stock")};
        // An unknown code becomes its own label with an empty description, so the caller always
        // has something to show.
        return {code, QString()};
    }
};
