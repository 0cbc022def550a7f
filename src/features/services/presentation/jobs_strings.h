/*
 * Holds each text of the job screens and of the commissions report as an English and French pair,
 * from which the inherited t() gives the one to show. A screen gets the table from of() with
 * itself as context and asks again on each rebuild, so the strings follow the language in force at
 * that moment. Texts with a %1 take values already formatted by the caller; no money or rate is
 * formatted here. The table keeps no state of its own beyond what its base class holds.
 */
#pragma once

#include "l10n/app_localizations.h"

// Texts of the service job screens and of the commissions report.
class JobsStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The context is the object whose localizations are used, in practice the screen itself. The
    // returned table is a small value made for the call, not something to keep across a language
    // change.
    static JobsStrings of(const QObject *context) { return JobsStrings(l10nOf(context)); }

    // ---- the jobs list -----------------------------------------------------------------------
    QString jobsTitle() const { return t("Jobs", "Travaux"); }
    QString newJob() const { return t("New job", "Nouveau travail"); }
    QString noActiveStore() const { return t("No active store", "Aucune boutique active"); }
    QString selectStore() const
    {
        return t("Select or create a store to continue.", "Sélectionnez ou créez une boutique pour continuer.");
    }
    QString noOpenJobs() const { return t("No open jobs", "Aucun travail en cours"); }
    QString noOpenJobsLine() const
    {
        return t("Start a job for a customer to track work, parts and payments over time.",
                 "Démarrez un travail pour un client afin de suivre les prestations, les pièces et les paiements "
                 "dans le temps.");
    }
    QString labelHint() const
    {
        return t("Job label (e.g. Corolla - brakes)", "Libellé du travail (ex. Corolla - freins)");
    }
    QString customerNameHint() const { return t("Customer name (optional)", "Nom du client (facultatif)"); }
    QString customerPhoneHint() const { return t("Customer phone (optional)", "Téléphone du client (facultatif)"); }
    QString createJob() const { return t("Create job", "Créer le travail"); }
    QString total() const { return t("Total", "Total"); }
    QString paid() const { return t("Paid", "Payé"); }
    QString balance() const { return t("Balance", "Solde"); }

    // The label of a status value ("open" for any value it does not know).
    QString status(const QString &value) const
    {
        // The values are compared exactly, case included, so they must stay equal to the status
        // strings stored with a job. Only the labels returned may be reworded.
        if (value == QLatin1String("in_progress"))
            return t("In progress", "En cours");
        if (value == QLatin1String("ready"))
            return t("Ready", "Prêt");
        if (value == QLatin1String("completed"))
            return t("Completed", "Terminé");
        if (value == QLatin1String("cancelled"))
            return t("Cancelled", "Annulé");
        // An empty or unknown value also ends here, so a status added elsewhere reads "Open" until
        // it gets its own branch above.
        return t("Open", "Ouvert");
    }

    // ---- the job's page ----------------------------------------------------------------------
    QString jobTitle() const { return t("Job", "Travail"); }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString cancelJobTitle() const { return t("Cancel job", "Annuler le travail"); }
    QString cancelJobMessage() const { return t("This job will be cancelled.", "Ce travail sera annulé."); }
    // no() and yes() answer the cancel and checkout dialogs, while cancel() and ok() are the
    // buttons of the amount prompt.
    QString no() const { return t("No", "Non"); }
    QString yes() const { return t("Yes", "Oui"); }
    QString completed() const { return t("Completed", "Terminé"); }
    QString payments() const { return t("Payments", "Paiements"); }
    QString deposit() const { return t("Deposit", "Acompte"); }
    QString noPayments() const { return t("No payments yet.", "Aucun paiement pour l'instant."); }
    QString depositAmount() const { return t("Deposit amount", "Montant de l'acompte"); }
    QString discountAmount() const { return t("Discount amount", "Montant de la remise"); }
    // The same word serves both languages, so it does not go through t().
    QString ok() const { return QStringLiteral("OK"); }
    QString subtotal() const { return t("Subtotal", "Sous-total"); }
    QString discount() const { return t("Discount", "Remise"); }
    QString recordRemaining(const QString &balance) const
    {
        // The amount is put in after the language is chosen, so both texts must keep their %1. A
        // balance of "6 000" gives "Record the remaining 6 000 before completing."
        return t("Record the remaining %1 before completing.", "Enregistrez le reste de %1 avant de terminer.")
            .arg(balance);
    }
    QString completeCheckout() const { return t("Complete & checkout", "Terminer et encaisser"); }
    QString working() const { return t("Working…", "En cours…"); }
    QString checkoutMessage(const QString &total) const
    {
        // The total arrives as formatted money, currency included, and goes in as it is.
        return t("This records a sale of %1 and closes the job.",
                 "Ceci enregistre une vente de %1 et clôture le travail.")
            .arg(total);
    }
    QString jobCompleted() const { return t("Job completed.", "Travail terminé."); }
    QString failed() const
    {
        // The general message for a read or a change that threw; the cause goes to the log and not
        // to the user.
        return t("Something went wrong, please try again.", "Une erreur s'est produite, veuillez réessayer.");
    }
    // The signed-in user's name when none is known, and a member's when they have neither a
    // name nor an e-mail.
    QString me() const { return t("Me", "Moi"); }
    QString worker() const { return t("Worker", "Employé"); }

    // ---- the job's lines ---------------------------------------------------------------------
    QString items() const { return t("Items", "Articles"); }
    QString add() const { return t("Add", "Ajouter"); }
    QString noItems() const { return t("No items yet.", "Aucun article pour l'instant."); }
    QString emptyCatalogue() const
    {
        // Shown instead of the item sheet when the store has nothing to offer.
        return t("Add services or products to your catalog first.",
                 "Ajoutez d'abord des services ou des produits à votre catalogue.");
    }
    QString addItem() const { return t("Add item", "Ajouter un article"); }
    // Stands where the price would be, for a service whose catalogue price is below 1; the amount
    // is then asked when the service is chosen.
    QString setPriceAtAdd() const { return t("Set price at add", "Prix à l'ajout"); }
    // The pieces of a phone tracked one by one.
    QString whichHandset() const { return t("Which handset?", "Quel téléphone ?"); }
    QString noHandsetFree() const
    {
        // Shown when no piece is left to choose after those already on the job's lines are taken
        // out.
        return t("Every handset of this model is already on a job.",
                 "Tous les téléphones de ce modèle sont déjà sur un travail.");
    }
    // A name that itself contains "%1" stays as typed, since no second arg() follows.
    QString priceFor(const QString &name) const { return t("Price for %1", "Prix pour %1").arg(name); }
    QString performedBy(const QString &name) const { return t("By: %1", "Par : %1").arg(name); }
    QString assignWorker() const { return t("Assign worker", "Assigner un employé"); }
    QString whoDidThis() const { return t("Who did this?", "Qui l'a fait ?"); }

    // ---- the commissions report --------------------------------------------------------------
    QString commissionsTitle() const { return QStringLiteral("Commissions"); }
    QString noCommissionData() const
    {
        // Serves twice in the report: as the empty body, and as the error text when there is no
        // current store.
        return t("No commission data yet", "Aucune donnée de commission pour le moment");
    }
    QString retry() const { return t("Retry", "Réessayer"); }
    // "<count> services · <revenue> · <rate>%".
    QString commissionLine(qint64 count, const QString &revenue, const QString &rate) const
    {
        // The four forms are singular and plural in English, then in French. Both values go in
        // with one arg() call, so a percent sign inside the revenue text is not taken for a
        // placeholder. A count of 3, "12 000" and "10" give "3 services · 12 000 · 10%".
        return plural(count, "%n service", "%n services", "%n service", "%n services") +
               QStringLiteral(" · %1 · %2%").arg(revenue, rate);
    }
};
