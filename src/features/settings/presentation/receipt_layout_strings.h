/*
 * Supplies the words and icon names for the receipt layout editor and its preview. The getters
 * pass an English and a French text to the inherited t, in that order, and the class adds no state
 * of its own. Two switches, one for labels and one for icons, map the same ReceiptBlock values, so
 * a new block has to be added to both.
 */
#pragma once

#include "features/pos/domain/receipt_template.h"
#include "l10n/app_localizations.h"

// Texts of the receipt layout editor and its preview.
class ReceiptLayoutStrings : public StringTable {
public:
    using StringTable::StringTable;

    // Here and below the English text comes first and the French second. Both are string literals,
    // so swapping them would compile without complaint and show the wrong language.
    QString title() const { return t("Receipt layout", "Mise en page du reçu"); }
    QString backToStandard() const { return t("Back to the standard receipt", "Revenir au reçu standard"); }
    // States the consequence of going back to the standard receipt: the layout is removed, not set
    // aside. Keep the wording in step with what the reset really does.
    QString resetText() const
    {
        return t("Your layout will be removed and receipts will print the standard way.",
                 "Votre mise en page sera supprimée et les reçus s'imprimeront de façon standard.");
    }
    QString introduction() const
    {
        return t("Choose what prints on your receipts, and in what order.",
                 "Choisissez ce qui s'imprime sur vos reçus, et dans quel ordre.");
    }
    QString paperSize() const { return t("Paper size", "Format du papier"); }
    QString blocksLabel() const { return t("What to print", "Ce qui s'imprime"); }
    // Pairs with alwaysPrinted, the mark for blocks that cannot be taken out. Which blocks those
    // are is not decided in this class.
    QString blocksCaption() const
    {
        return t("Drag to reorder. Some blocks cannot be removed.",
                 "Glissez pour réorganiser. Certains blocs ne peuvent pas être retirés.");
    }
    QString alwaysPrinted() const { return t("Always printed", "Toujours imprimé"); }
    QString headerLabel() const { return t("Line under your shop name", "Ligne sous le nom de la boutique"); }
    QString headerHint() const
    {
        return t("Tax number, slogan, anything", "Numéro fiscal, slogan, ce que vous voulez");
    }
    // The hint tells the user that this line takes the place of the standard thank you instead of
    // being added to it, so label and hint belong together.
    QString footerLabel() const { return t("Your closing line", "Votre phrase de fin"); }
    QString footerHint() const { return t("Replaces the standard thank you", "Remplace le remerciement standard"); }
    QString customLinesLabel() const { return t("Your own lines", "Vos propres lignes"); }
    QString customLinesCaption() const
    {
        return t("A return policy, opening hours, anything you want on every receipt.",
                 "Une politique de retour, vos horaires, tout ce que vous voulez sur chaque reçu.");
    }
    QString addLine() const { return t("Add a line", "Ajouter une ligne"); }
    QString lineText() const { return t("Line text", "Texte de la ligne"); }
    // Names the choice of an empty space to be filled in by hand on the printed receipt, as
    // opposed to a line with fixed text.
    QString blankToFill() const { return t("Leave a blank to write on", "Laisser un espace à remplir"); }
    QString printBold() const { return t("Print in bold", "Imprimer en gras"); }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString save() const { return t("Save", "Enregistrer"); }
    QString logoTitle() const { return t("Your shop logo", "Logo de votre boutique"); }
    QString logoCaption() const
    {
        return t("Printed at the top of your receipts and invoices, beside the Kivo mark.",
                 "Imprimé en haut de vos reçus et factures, à côté de la marque Kivo.");
    }
    QString addLogo() const { return t("Add a logo", "Ajouter un logo"); }
    QString changeLogo() const { return t("Change", "Changer"); }
    QString removeLogo() const { return t("Remove", "Retirer"); }
    // Promises that nothing changed, so it suits a failed upload only where the earlier logo is
    // still in place.
    QString logoFailed() const
    {
        return t("Could not upload that image. Your receipts are unchanged.",
                 "Impossible d'envoyer cette image. Vos reçus sont inchangés.");
    }
    QString saved() const { return t("Receipt layout saved", "Mise en page enregistrée"); }
    // Speaks of the preview alone: a drawing failure in the editor must not be presented as a
    // problem with the saved layout or with printing.
    QString previewFailed() const
    {
        return t("Preview could not be drawn here. Your receipts are unaffected.",
                 "Aperçu impossible ici. Vos reçus ne sont pas affectés.");
    }
    // Tells the user that the figures are invented while the layout is real, which holds as long
    // as the preview is drawn from the same layout as the receipts.
    QString previewCaption() const
    {
        return t("Sample figures. Your real receipts use this exact layout.",
                 "Chiffres d'exemple. Vos vraies factures utilisent exactement cette mise en page.");
    }
    // From here to screenProtector the texts are sample content, not labels: a shop name, a
    // warranty period and two products. They are translated so that a French preview does not show
    // English goods.
    QString yourShop() const { return t("Your shop", "Votre boutique"); }
    QString warrantySample() const { return t("3 months", "3 mois"); }
    QString phoneCharger() const { return t("Phone charger", "Chargeur de téléphone"); }
    QString screenProtector() const { return t("Screen protector", "Protection d'écran"); }

    // The name of a block in the editor.
    QString blockLabel(ReceiptBlock block) const
    {
        // There is no default case, so a compiler with switch warnings on can point out a block
        // that was added to the enum but not here.
        switch (block) {
        case ReceiptBlock::logo:
            return t("Shop logo", "Logo de la boutique");
        case ReceiptBlock::storeDetails:
            return t("Shop name and contact", "Nom et contact de la boutique");
        case ReceiptBlock::receiptMeta:
            return t("Receipt number and date", "Numéro et date du reçu");
        case ReceiptBlock::servedBy:
            return t("Who served them", "Qui a servi");
        case ReceiptBlock::customerName:
            return t("Customer name", "Nom du client");
        case ReceiptBlock::customerPhone:
            return t("Customer phone", "Téléphone du client");
        case ReceiptBlock::customerAddress:
            return t("Customer address", "Adresse du client");
        case ReceiptBlock::items:
            return t("Items", "Articles");
        case ReceiptBlock::itemIdentifiers:
            return t("Serial or IMEI per item", "Série ou IMEI par article");
        case ReceiptBlock::warranty:
            return t("Warranty", "Garantie");
        case ReceiptBlock::totals:
            return t("Totals", "Totaux");
        case ReceiptBlock::paymentMethod:
            return t("Payment method", "Mode de paiement");
        case ReceiptBlock::balanceDue:
            return t("Balance still owed", "Solde restant dû");
        // The same words as customLinesLabel, so that the block in the list and the field where
        // its lines are typed are recognised as one thing; change them together.
        case ReceiptBlock::customNotes:
            return t("Your own lines", "Vos propres lignes");
        case ReceiptBlock::thanks:
            return t("Thank you line", "Phrase de remerciement");
        case ReceiptBlock::branding:
            return t("Powered by Kivo", "Propulsé par Kivo");
        }
        // Reached only by a value outside the cases above, which then gets an empty label.
        return {};
    }
};

// The icon of a block in the editor (a standard icon name).
inline QString receiptBlockIcon(ReceiptBlock block)
{
    // The same blocks in the same order as blockLabel, again without a default. The function is
    // inline because it is defined in a header that several sources may include.
    switch (block) {
    case ReceiptBlock::logo:
        // Icon names are identifiers and not shown text, so they do not go through t and must stay
        // the same in both languages. QStringLiteral builds the string data at compile time.
        return QStringLiteral("image");
    case ReceiptBlock::storeDetails:
        return QStringLiteral("storefront");
    case ReceiptBlock::receiptMeta:
        return QStringLiteral("receipt_long");
    case ReceiptBlock::servedBy:
        return QStringLiteral("badge");
    case ReceiptBlock::customerName:
        return QStringLiteral("person");
    case ReceiptBlock::customerPhone:
        return QStringLiteral("phone");
    case ReceiptBlock::customerAddress:
        return QStringLiteral("location_on");
    case ReceiptBlock::items:
        return QStringLiteral("list");
    case ReceiptBlock::itemIdentifiers:
        return QStringLiteral("qr_code");
    case ReceiptBlock::warranty:
        return QStringLiteral("verified_user");
    case ReceiptBlock::totals:
        return QStringLiteral("calculate");
    case ReceiptBlock::paymentMethod:
        return QStringLiteral("payments");
    case ReceiptBlock::balanceDue:
        return QStringLiteral("account_balance_wallet");
    case ReceiptBlock::customNotes:
        return QStringLiteral("notes");
    case ReceiptBlock::thanks:
        return QStringLiteral("favorite");
    case ReceiptBlock::branding:
        return QStringLiteral("auto_awesome");
    }
    // A block without a case gets an empty name, so the caller has no icon to look up.
    return {};
}
