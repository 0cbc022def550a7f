/*
 * Supplies the wording of the product import in English and French, from the column names and row
 * errors to the result counts. A text hands both languages to t(), English first, or to plural()
 * when its wording depends on a count. Numbers go in afterwards through QString::arg(), so a
 * marker such as %1 has to stand in both languages. The class adds no data of its own to
 * StringTable, and its methods can be called in any order. The two messages about file bounds take
 * their numbers from SpreadsheetLimits, so they follow when a bound there changes.
 */
#pragma once

#include "features/import/data/spreadsheet_parser.h"
#include "l10n/app_localizations.h"

#include <QLocale>

// Texts of the product import: the import screen and the file dialog it is fed from.
class ImportStrings : public StringTable {
public:
    using StringTable::StringTable;
    // The fields a column can be read as.
    QString fieldName() const { return t("Product name", "Nom du produit"); }
    QString fieldCost() const { return t("Cost price", "Prix d'achat"); }
    QString fieldSelling() const { return t("Selling price", "Prix de vente"); }
    QString fieldQuantity() const { return t("Quantity", "Quantité"); }
    QString fieldLowStock() const { return t("Low stock alert", "Alerte stock bas"); }
    QString fieldCategory() const { return t("Category", "Catégorie"); }
    QString fieldUnit() const { return t("Unit", "Unité"); }
    QString fieldMinPrice() const { return t("Min price", "Prix minimum"); }
    QString fieldImei() const { return t("IMEI / Serial", "IMEI / Numéro de série"); }
    // What is wrong with a row.
    QString missingName() const { return t("Missing name", "Nom manquant"); }
    QString invalidCost() const { return t("Invalid cost", "Coût invalide"); }
    QString invalidSellingPrice() const { return t("Invalid selling price", "Prix de vente invalide"); }
    QString invalidQuantity() const { return t("Invalid quantity", "Quantité invalide"); }
    QString invalidMinPrice() const { return t("Invalid min price", "Prix minimum invalide"); }
    QString invalidImei() const { return t("Not a valid IMEI", "IMEI non valide"); }
    // Concerns a repeat inside the one file being imported; alreadyExists() is the separate text
    // for something that is there already.
    QString duplicateImei() const
    {
        return t("This IMEI appears twice in the file", "Cet IMEI apparaît deux fois dans le fichier");
    }
    QString sellingBelowCost() const { return t("Selling below cost", "Vente à perte"); }
    // Kept apart from invalidQuantity() because a value such as 2.5 is a readable number and is
    // wrong only for its fraction.
    QString fractionalQuantity() const
    {
        return t("Quantity must be a whole number", "La quantité doit être un nombre entier");
    }
    // One text serves name, category and unit, so it fits only while the three share the same
    // limit. The caller passes that limit, and it appears in plain digits: 1500 gives "1500",
    // without the separators grouped() would add.
    QString textTooLong(qsizetype limit) const
    {
        return t("Name, category or unit longer than %1 characters", "Nom, catégorie ou unité de plus de %1 caractères")
            .arg(limit);
    }
    QString alreadyExists() const { return t("Already exists", "Existe déjà"); }
    QString title() const { return t("Import products", "Importer des produits"); }
    QString introTitle() const { return t("Import from Excel or CSV", "Importer depuis Excel ou CSV"); }
    QString introText() const
    {
        // Neighbouring literals are joined into one, so the space that ends a piece is what
        // separates the words across the break. The single comma is what divides the English text
        // from the French one.
        return t("Bring your whole catalogue in from a spreadsheet. Download the template, fill it in on your "
                 "computer, then choose the file here.",
                 "Importez tout votre catalogue depuis un tableur. Téléchargez le modèle, remplissez-le sur votre "
                 "ordinateur, puis choisissez le fichier ici.");
    }
    // The three hints are consecutive steps and must be shown in order: the "it" of hint2() is the
    // template that this one names.
    QString hint1() const
    {
        return t("Download the template and fill in your products.",
                 "Téléchargez le modèle et saisissez vos produits.");
    }
    QString hint2() const
    {
        return t("Save it, then send it to your phone (email, WhatsApp or Drive).",
                 "Enregistrez-le, puis envoyez-le sur votre téléphone (e-mail, WhatsApp ou Drive).");
    }
    QString hint3() const
    {
        return t("Choose the file here and review before importing.",
                 "Choisissez le fichier ici et vérifiez avant d'importer.");
    }
    QString downloadTemplate() const { return t("Download template", "Télécharger le modèle"); }
    QString chooseFile() const { return t("Choose file", "Choisir un fichier"); }
    QString somethingWrong() const
    {
        return t("Something went wrong. Please try again.", "Une erreur s'est produite. Veuillez réessayer.");
    }
    QString noRows() const
    {
        return t("We couldn't find any rows in that file.", "Aucune ligne trouvée dans ce fichier.");
    }
    // The advice is to save as .xlsx or .csv, although spreadsheetFilter() also offers .xls,
    // because the workbook reader is declared for XLSX.
    QString unreadableFile() const
    {
        return t("This file could not be read: it is damaged, or it is not an Excel (.xlsx) or CSV file. Open it "
                 "in your spreadsheet program, save it again as .xlsx or .csv, and choose it again.",
                 "Ce fichier n'a pas pu être lu : il est endommagé, ou ce n'est pas un fichier Excel (.xlsx) ou "
                 "CSV. Ouvrez-le dans votre tableur, enregistrez-le à nouveau en .xlsx ou .csv, puis choisissez-le "
                 "à nouveau.");
    }
    // %1 stands twice in each language and one arg() call fills both, since it replaces every
    // occurrence of the lowest marker. With kMaxRows at 20,000 the English text reads "more than
    // 20,000 products" and "at most 20,000".
    QString tooManyRows() const
    {
        return t("This file has more than %1 products. One import takes at most %1: split the file and import "
                 "each part.",
                 "Ce fichier compte plus de %1 produits. Un import en prend au plus %1 : divisez le fichier et "
                 "importez chaque partie.")
            .arg(grouped(SpreadsheetLimits::kMaxRows));
    }
    // The first arg() fills %1 with whole megabytes, 32 * 1024 * 1024 / (1024 * 1024) = 32; the
    // division drops any remainder, so a bound of 32.5 MB would also show as 32. The second call
    // then fills the lowest markers left, %2 with 1,024 columns and %3 with 2,000,000 cells. The
    // order of the arguments must therefore follow the numbers of the markers.
    QString tooLarge() const
    {
        return t("This file is too large to import: at most %1 MB, %2 columns and %3 filled cells. Keep only "
                 "your products in it and try again.",
                 "Ce fichier est trop volumineux pour l'import : au plus %1 Mo, %2 colonnes et %3 cellules "
                 "remplies. Ne gardez que vos produits et réessayez.")
            .arg(SpreadsheetLimits::kMaxFileBytes / (1024 * 1024))
            .arg(grouped(SpreadsheetLimits::kMaxColumns), grouped(SpreadsheetLimits::kMaxCells));
    }
    // A count with the language's digit groups ("20,000", "20 000").
    QString grouped(qint64 n) const { return localizations().locale().toString(n); }
    QString mappingTitle() const { return t("Match your columns", "Associez vos colonnes"); }
    // The asterisk is explained here, but the field names above don't contain it, so whoever shows
    // a required field has to add it.
    QString mappingCaption() const
    {
        return t("We matched your columns automatically. Check the required ones (*) are right.",
                 "Nous avons associé vos colonnes automatiquement. Vérifiez les champs requis (*).");
    }
    QString notMapped() const { return t("Not mapped", "Non associé"); }
    // The trailing space belongs to the text in both languages, so what is appended to it needs no
    // separator.
    QString column() const { return t("Column ", "Colonne "); }
    QString continueLabel() const { return t("Continue", "Continuer"); }
    QString review() const { return t("Review", "Vérification"); }
    QString ready(qsizetype n) const { return t("%1 ready", "%1 prêts").arg(n); }
    QString attention(qsizetype n) const { return t("%1 need attention", "%1 à corriger").arg(n); }
    QString untracked(qsizetype n) const { return t("%1 untracked", "%1 sans stock").arg(n); }
    QString ifExists() const { return t("If a product already exists", "Si un produit existe déjà"); }
    // This answer and updateIt() refer to the product in ifExists() by a pronoun, so they make
    // sense only together with that question.
    QString skipIt() const { return t("Skip it", "L'ignorer"); }
    QString updateIt() const { return t("Update it", "Le mettre à jour"); }
    QString status() const { return t("Status", "Statut"); }
    QString untrackedCell() const { return t("Untracked", "Sans stock"); }
    QString importN(qsizetype n) const
    {
        // The forms go in the order English singular, English plural, French singular, French
        // plural. They mark the count with %n, not with the %1 that arg() fills.
        return plural(n, "Import %n product", "Import %n products", "Importer %n produit", "Importer %n produits");
    }
    QString noValidRows() const { return t("No valid rows to import.", "Aucune ligne valide à importer."); }
    QString noStore() const { return t("No store selected", "Aucune boutique sélectionnée"); }
    QString complete() const { return t("Import complete", "Import terminé"); }
    QString imported(qint64 n) const
    {
        return plural(n, "%n product imported", "%n products imported", "%n produit importé", "%n produits importés");
    }
    QString updated(qint64 n) const
    {
        return plural(n, "%n product updated", "%n products updated", "%n produit mis à jour",
                      "%n produits mis à jour");
    }
    // Counts rows of the file, whereas imported(), updated() and removed() count products.
    QString skipped(qsizetype n) const
    {
        return plural(n, "%n row skipped", "%n rows skipped", "%n ligne ignorée", "%n lignes ignorées");
    }
    QString skippedRows() const { return t("Skipped rows", "Lignes ignorées"); }
    QString undo() const { return t("Undo this import", "Annuler cet import"); }
    QString done() const { return t("Done", "Terminé"); }
    QString removed(qint64 n) const
    {
        return plural(n, "%n product removed", "%n products removed", "%n produit supprimé", "%n produits supprimés");
    }
    QString templateSubject() const { return t("Kivo product import template", "Modèle d'import de produits Kivo"); }
    // The file dialog's filter of the files an import reads.
    QString spreadsheetFilter() const
    {
        // The file dialog takes its patterns from the parentheses, separated by spaces, so only
        // the label before them is translated. A new file type has to be added in both languages,
        // and SpreadsheetParser::parse() chooses its reader by the same endings.
        return t("Spreadsheets (*.xlsx *.xls *.csv)", "Feuilles de calcul (*.xlsx *.xls *.csv)");
    }
};
