/*
 * Gives the texts of these screens, each by passing an English and then a French wording to the t
 * and plural helpers of StringTable. The class adds no data of its own, so a text is worked out
 * anew at every call. Texts with a value carry a placeholder that is filled after the language is
 * chosen, so both wordings need the same placeholders. Methods that take a code compare it
 * exactly; some return an unknown code as it came, others fall back to a fixed text, which matters
 * when a new code appears.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the team screen, the member screen, the temporary-PIN sheet and the member
// activity screen.
class EmployeesStrings : public StringTable {
public:
    using StringTable::StringTable;

    // ---- the team screen
    QString employees() const { return t("Employees", "Employés"); }
    QString inviteEmployee() const { return t("Invite Employee", "Inviter un employé"); }
    QString offline() const
    {
        return t("You're offline. Check your connection and try again.",
                 "Vous êtes hors ligne. Vérifiez votre connexion et réessayez.");
    }
    QString retry() const { return t("Retry", "Réessayer"); }
    QString noEmployees() const { return t("No employees yet", "Aucun employé"); }
    QString inviteFirst() const { return t("Invite your first salesperson.", "Invitez votre premier vendeur."); }
    QString pending() const { return t("Pending", "En attente"); }
    // The tag of a member's status on the member screen: the statuses the client knows in
    // the reader's language, any other as the backend sent it.
    QString memberStatus(const QString &status) const
    {
        // The comparison is exact, case included: "active" becomes Active or Actif, while "ACTIVE"
        // is shown as it came.
        if (status == QLatin1String("active"))
            return t("Active", "Actif");
        // Three statuses share one tag through pending(), so rewording that text changes the tag
        // for each of them.
        if (status == QLatin1String("pending_first_login") || status == QLatin1String("pending") ||
            status == QLatin1String("invited"))
            return pending();
        return status;
    }
    // arg puts the code in place of %1: A7 gives "Code: A7", and in French "Code : A7" with the
    // blank that French sets before a colon. A wording without %1 would drop the value, with just
    // a warning at run time.
    QString code(const QString &code) const { return t("Code: %1", "Code : %1").arg(code); }
    QString inviteNotSent() const { return t("Invite not sent", "Invitation non envoyée"); }
    QString resend() const { return t("Resend", "Renvoyer"); }
    // One text for every count.
    QString sales(qint64 n) const { return plural(n, "%n sale", "%n sales", "%n vente", "%n ventes"); }
    QString manageSettings() const { return t("Manage Settings", "Gérer les paramètres"); }
    QString removeEmployee() const { return t("Remove Employee", "Retirer l'employé"); }
    QString removeQuestion() const
    {
        return t("Are you sure you want to remove this employee?", "Êtes-vous sûr de vouloir retirer cet employé ?");
    }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString failedToRemove(const QString &name) const
    {
        return t("Failed to remove %1", "Échec de suppression de %1").arg(name);
    }
    QString nameHint() const { return t("Employee name", "Nom de l'employé"); }
    QString emailHint() const { return t("Employee email address", "Adresse email de l'employé"); }
    QString sendInvitation() const { return t("Send Invitation", "Envoyer l'invitation"); }
    QString required() const { return t("Required", "Obligatoire"); }
    QString invalidEmail() const { return t("Enter a valid email address", "Entrez une adresse email valide"); }
    QString inviteFailed() const { return t("Failed to invite employee", "Échec de l'invitation de l'employé"); }
    QString invitationSent() const { return t("Invitation sent!", "Invitation envoyée !"); }
    QString emailNotSent() const
    {
        // By this wording the member has been added and only the email failed, so it asks for the
        // PIN to be shared; inviteFailed is the text for an invitation that was not made.
        return t("Employee added but email could not be sent. Share the PIN manually.",
                 "Employé ajouté, mais l'email n'a pas pu être envoyé. Partagez le PIN manuellement.");
    }

    // ---- the temporary-PIN sheet
    QString giveThemThisPin() const { return t("Give them this PIN", "Donnez-leur ce code"); }
    // The name joined without a separator: an empty name leaves the line starting with a blank.
    QString pinInstructions(const QString &name) const
    {
        // Both wordings open with a blank that parts them from the name: Ada gives "Ada signs in
        // with their email address". A translation trimmed of it would run into the name.
        return name + t(" signs in with their email address and this PIN, then picks their own.",
                        " se connecte avec son adresse email et ce code, puis choisit le sien.");
    }
    QString writeItDown() const
    {
        return t("The invitation email did not go out, so write this down before you close it.",
                 "L'email d'invitation n'est pas parti, notez ce code avant de fermer.");
    }
    QString copied() const { return t("Copied to clipboard", "Copié dans le presse-papiers"); }
    QString done() const { return t("Done", "Terminé"); }

    // ---- the member screen
    QString employeeDetails() const { return t("Employee details", "Détails de l'employé"); }
    QString noEmail() const { return t("No email", "Sans email"); }
    QString salespersonCode() const { return t("Salesperson code", "Code vendeur"); }
    QString codeHint() const { return t("Optional internal code", "Code interne (optionnel)"); }
    QString commissionRate() const { return t("Commission rate (%)", "Taux de commission (%)"); }
    QString commissionNote() const
    {
        return t("Share of service sales this worker earns. Products don't earn commission.",
                 "Part des ventes de services que ce travailleur gagne. Les produits ne génèrent pas de commission.");
    }
    QString commissionNotANumber() const
    {
        // The example follows each language's decimal mark, 12.5 in English and 12,5 in French.
        return t("Enter a number, such as 12.5", "Entrez un nombre, par exemple 12,5");
    }
    QString permissionsUnknown() const
    {
        // Members read from the local copy come without settings, see
        // EmployeeRepository::cachedEmployees, so the remedy named here is a fresh listing made
        // online.
        return t("These permissions could not be loaded. Open this employee from the team list while online to "
                 "change them.",
                 "Ces permissions n'ont pas pu être chargées. Ouvrez cet employé depuis la liste de l'équipe en ligne "
                 "pour les modifier.");
    }
    QString totalSales() const { return t("Total sales", "Ventes totales"); }
    QString revenue() const { return t("Revenue", "Chiffre d'affaires"); }
    QString viewActivity() const { return t("View activity timeline", "Voir le journal d'activité"); }
    QString resetPin() const { return t("Reset temporary PIN", "Réinitialiser le PIN temporaire"); }
    QString deactivate() const { return t("Deactivate employee", "Désactiver l'employé"); }
    QString saveChanges() const { return t("Save changes", "Enregistrer les modifications"); }
    QString noActiveStore() const { return t("No active store selected.", "Aucun magasin actif sélectionné."); }
    QString settingsUpdated() const { return t("Employee settings updated.", "Paramètres de l'employé mis à jour."); }
    QString resetPinQuestion() const { return t("Reset PIN?", "Réinitialiser le PIN ?"); }
    QString resetPinText() const
    {
        return t("The employee will receive a new temporary PIN and must set a new one at next login.",
                 "L'employé recevra un nouveau PIN temporaire et devra en définir un nouveau à la prochaine "
                 "connexion.");
    }
    // This text and pinResetShare fit the two values of EmployeePinResult::emailSent: here the
    // email went out, there the PIN has to be passed on by hand.
    QString pinResetSent() const
    {
        return t("Temporary PIN reset and sent by email.", "PIN temporaire réinitialisé et envoyé par email.");
    }
    QString pinResetShare() const
    {
        return t("PIN reset. Share temporary PIN manually with the employee.",
                 "PIN réinitialisé. Partagez le PIN temporaire manuellement avec l'employé.");
    }
    QString deactivateQuestion() const { return t("Deactivate employee?", "Désactiver l'employé ?"); }
    QString deactivateText() const
    {
        return t("This will remove the employee from this store.", "Cela supprimera l'employé de ce magasin.");
    }
    QString deactivateAction() const { return t("Deactivate", "Désactiver"); }
    QString deactivated() const { return t("Employee deactivated.", "Employé désactivé."); }

    // The note under a permission flag's switch ("" when it has none); the switch's own name
    // is the common `CommonStrings::permissionLabel`.
    QString permissionNote(const QString &key) const
    {
        // A note for another flag needs its own branch above the final return, which gives an
        // empty text for keys without one.
        if (key == QLatin1String("can_discount_below_min"))
            return t("They are warned and must confirm. Off by default.",
                     "Un avertissement s'affiche et doit être confirmé. Désactivé par défaut.");
        return {};
    }

    // ---- the activity screen
    QString activityTitle() const { return t("Employee Activity", "Activité de l'employé"); }
    // The keys are those of ActivityPeriod, written out again as literals, so a key renamed there
    // must be renamed here. An unlisted key reads as all time, which agrees with
    // ActivityPeriod::start, where it counts from 1 January 2000.
    QString periodLabel(const QString &key) const
    {
        if (key == QLatin1String("today"))
            return t("Today", "Aujourd'hui");
        if (key == QLatin1String("this_week"))
            return t("This week", "Cette semaine");
        if (key == QLatin1String("this_month"))
            return t("This month", "Ce mois-ci");
        return t("All time", "Tout");
    }
    QStringList tabs() const
    {
        // Seven labels in a fixed order. Code that finds a tab by its position depends on it, so a
        // label moved or inserted here shifts the ones after it. STOCK is spelt alike in both
        // languages but still goes through t, as the others do.
        return {t("SALES", "VENTES"), t("CREDIT GIVEN", "CRÉDITS"), t("PAYMENTS", "PAIEMENTS"),
                t("IOUS", "DETTES"),  t("GIVEN AWAY", "ACCORDÉ"),   t("SWAPS & BILLS", "ÉCHANGES ET FACTURES"),
                t("STOCK", "STOCK")};
    }
    QString noActivity() const { return t("No activity yet", "Aucune activité"); }
    QString noRecords() const
    {
        return t("This employee has no records for this filter.",
                 "Cet employé n'a aucun enregistrement pour ce filtre.");
    }
    // Just the prefix is translated; the text itself appears in whatever language the caller
    // passes.
    QString error(const QString &text) const { return t("Error: %1", "Erreur : %1").arg(text); }
    QString creditGiven() const { return t("Credit Given", "Crédits accordés"); }
    QString debtCollected() const { return t("Debt Collected", "Dettes collectées"); }
    // French has dettes for both debts and IOUs, so the participle alone tells these figures
    // apart: collectées, émises and réglées.
    QString iousIssued() const { return t("IOUs Issued", "Dettes émises"); }
    QString iousSettled() const { return t("IOUs Settled", "Dettes réglées"); }
    // One text for every count.
    QString items(qint64 n) const { return plural(n, "%n item", "%n items", "%n article", "%n articles"); }
    QString salesPerformance() const { return t("Sales Performance", "Performance des ventes"); }
    QString salesCount() const { return t("Sales Count", "Nombre de ventes"); }
    QString totalRevenue() const { return t("Total Revenue", "Chiffre d'affaires total"); }
    QString averageTicket() const { return t("Average Ticket", "Ticket moyen"); }
    QString itemsSold() const { return t("Items sold", "Articles vendus"); }
    QString topItems() const { return t("Top items sold", "Articles les plus vendus"); }
    // plural takes a singular and a plural form for each language. English repeats "%n sold"
    // because the word does not change, while French needs vendu and vendus.
    QString sold(qint64 n) const { return plural(n, "%n sold", "%n sold", "%n vendu", "%n vendus"); }
    QString noSales() const { return t("No sales in selected period", "Aucune vente sur la période"); }
    QString noSalesLine() const
    {
        return t("Try a wider date range to inspect sales performance.",
                 "Essayez une plage de dates plus large pour analyser les performances.");
    }
    QString discountsGiven() const { return t("Discounts given", "Remises accordées"); }
    QString refundsPaidOut() const { return t("Refunds paid out", "Remboursements effectués"); }
    QString underYourFloor() const { return t("Under your floor", "Sous votre prix plancher"); }
    QString discountOnSale() const { return t("Discount on sale", "Remise sur vente"); }
    QString belowFloor(const QString &amount) const
    {
        // The amount arrives as finished text, so its currency and digit grouping are the caller's
        // choice: "500 FCFA" gives "500 FCFA under your floor".
        return t("%1 under your floor", "%1 sous votre prix plancher").arg(amount);
    }
    QString refund() const { return t("Refund", "Remboursement"); }
    QString nothingGivenAway() const { return t("Nothing given away", "Rien accordé"); }
    QString nothingGivenAwayLine() const
    {
        return t("No discounts or refunds in this period.", "Aucune remise ni remboursement sur cette période.");
    }
    QString swapsHandled() const { return t("Swaps handled", "Échanges effectués"); }
    QString invoicesIssued() const { return t("Invoices issued", "Factures émises"); }
    QString swapValues(const QString &in, const QString &out) const
    {
        // The two-value arg fills both places in one pass, so a percent sign and digit inside the
        // first value are not taken for a placeholder, as they could be with two chained calls.
        // Values of 5 000 and 7 000 give "In 5 000 · Out 7 000".
        return t("In %1 · Out %2", "Entrée %1 · Sortie %2").arg(in, out);
    }
    QString settledCount(int n) const
    {
        // Zero has a wording without a number, and one is separate because French changes from
        // réglée to réglées: 0, 1 and 4 give "aucune réglée", "1 réglée" and "4 réglées". The
        // French is feminine, so it suits nouns such as dette and facture.
        if (n == 0)
            return t("none settled yet", "aucune réglée");
        if (n == 1)
            return t("1 settled", "1 réglée");
        return t("%1 settled", "%1 réglées").arg(n);
    }
    QString noSwapsOrInvoices() const { return t("No swaps or invoices", "Aucun échange ni facture"); }
    QString noSwapsOrInvoicesLine() const
    {
        return t("Nothing swapped or billed in this period.", "Aucun échange ni facture sur cette période.");
    }
    QString stockAdded() const { return t("Stock added", "Stock ajouté"); }
    QString stockRemoved() const { return t("Stock removed", "Stock retiré"); }
    QString stockTheyMoved() const { return t("Stock they moved", "Stock déplacé"); }
    QString units(qint64 n) const { return plural(n, "%n unit", "%n units", "%n unité", "%n unités"); }
    QString noStockMoved() const { return t("No stock moved", "Aucun mouvement de stock"); }
    QString noStockMovedLine() const
    {
        return t("No intake, restock or write-off in this period.",
                 "Aucune entrée, réassort ni perte sur cette période.");
    }
    QString stockReason(const QString &reason) const
    {
        // Codes not listed come back as they are, so a new reason shows up as its raw code,
        // underscores included, until it gets a branch here.
        if (reason == QLatin1String("intake"))
            return t("Taken in", "Entré en stock");
        if (reason == QLatin1String("restock"))
            return t("Restocked", "Réapprovisionné");
        if (reason == QLatin1String("write_off"))
            return t("Removed from stock", "Retiré du stock");
        if (reason == QLatin1String("swap_out"))
            return t("Swapped out", "Échangé");
        if (reason == QLatin1String("count"))
            return t("Counted", "Compté");
        if (reason == QLatin1String("reconcile"))
            return t("Corrected", "Corrigé");
        return reason;
    }
    QString invoiceStatus(const QString &status) const
    {
        // Paid and cancelled are the two named cases; any other status, an empty one too, reads as
        // Unpaid. A status that means something else needs a branch before the last return.
        if (status == QLatin1String("paid"))
            return t("Paid", "Payée");
        if (status == QLatin1String("cancelled"))
            return t("Cancelled", "Annulée");
        return t("Unpaid", "Impayée");
    }
    QString swapType(const QString &type) const
    {
        // Unlike in stockReason, an unlisted type is not shown as it came: it reads as an even
        // swap, as an empty one does.
        if (type == QLatin1String("upgrade"))
            return t("Upgrade", "Montée en gamme");
        if (type == QLatin1String("downgrade"))
            return t("Downgrade", "Descente en gamme");
        return t("Even swap", "Échange simple");
    }
};
