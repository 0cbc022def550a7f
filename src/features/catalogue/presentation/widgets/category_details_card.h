#pragma once

#include "features/catalogue/presentation/widgets/product_image_gallery.h"
#include "features/categories/domain/category_template.h"
#include "features/categories/presentation/widgets/category_intake_section.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class StockLedgerOps;
class CategoryIntakeController;
class CategoryTemplateRepository;
class KivoButton;
class KivoSheetContent;
class ProductAttributesRepository;
class ProductUnitRepository;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The photos of a product's category attributes: for each photo field of the template, in
// the template's order, one picture per option that holds a non-empty value, labelled with
// the option's label (its French one in French when it has one).
QList<GalleryImage> categoryPhotos(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes,
                                   bool french);

// The category data saved for one product, on its detail screen: one row per filled field,
// by section, each drawn by its type; "Edit" opens the values in the intake form. When the
// category was deleted, the saved values still show, read-only, under "Saved details". A product
// of a template that tracks units, with an IMEI among its values but no unit, shows a banner
// with "Track this handset". Nothing is drawn when there is nothing to show.
class CategoryDetailsCard : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ProductAttributesRepository> attributes;
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<StockLedgerOps> stock; // the product a handset is tracked for
        std::function<QString()> storeName;    // the current store's name, "" when none
        CategoryPhotoServices photos;          // for the edit sheet
    };
    CategoryDetailsCard(Dependencies deps, const QString &productId, const QString &storeId, QWidget *parent = nullptr);

    bool hasContent() const { return m_hasContent; }
    // The rows shown, as "label: value".
    QStringList rowTexts() const { return m_rows; }
    // The groups shown, in order (their English titles).
    QStringList groupTitles() const { return m_groups; }
    bool showsBanner() const { return m_banner != nullptr; }
    KivoButton *trackButton() const { return m_track; }
    QPushButton *editLink() const { return m_edit; } // null while only the saved values show
    // The product's category was deleted: its saved values show read-only, with a note.
    bool showsSavedValuesOnly() const { return m_savedOnly; }
    QLabel *savedValuesNote() const { return m_note; }
    bool isTracking() const { return m_tracking; }
    // The open edit sheet, if any, and its form.
    KivoSheetContent *editSheet() const { return m_sheet; }
    CategoryIntakeSection *editSection() const { return m_sheetSection; }

    // Reads the values, the template and whether a handset is missing, and redraws.
    void load();
    // "Track this handset": takes the handset in, then reloads.
    void trackHandset();
    // "Edit": the values in the intake form in a sheet; "Save" stores them.
    void editAttributes();

signals:
    // The card changed what it shows after a save or a tracked handset.
    void reloaded();

private:
    bool handsetMissing(const std::optional<CategoryTemplate> &categoryTemplate, const QVariantMap &attributes) const;
    void ensureHandset(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes);
    void rebuild();
    QWidget *buildBanner();
    QWidget *buildBody();

    Dependencies m_deps;
    QString m_productId;
    QString m_storeId;
    bool m_french = false;
    std::optional<QString> m_categoryId;
    std::optional<QVariantMap> m_attributes;
    std::optional<CategoryTemplate> m_template;
    bool m_loaded = false;
    bool m_handsetMissing = false;
    bool m_savedOnly = false;
    QLabel *m_note = nullptr;
    bool m_tracking = false;
    bool m_hasContent = false;
    QStringList m_rows;
    QStringList m_groups;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_banner = nullptr;
    KivoButton *m_track = nullptr;
    QPushButton *m_edit = nullptr;
    QPointer<KivoSheetContent> m_sheet;
    QPointer<CategoryIntakeSection> m_sheetSection;
};
