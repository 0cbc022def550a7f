#pragma once

#include "features/inventory/domain/category_template.h"
#include "features/inventory/presentation/widgets/product_image_gallery.h"

#include <QVariantMap>
#include <QWidget>
#include <memory>

class CategoryTemplateRepository;
class ProductAttributesRepository;

// The photos of a product's category attributes: for each photo field of the template, in
// the template's order, one picture per option that holds a non-empty value, labelled with
// the option's label (its French one in French when it has one).
QList<GalleryImage> categoryPhotos(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes,
                                   bool french);

// The card of a product's saved category attributes on the product detail screen: the
// category's name, one row per filled field and a gallery (170 high) per photo field.
// Nothing is drawn for a product without attributes.
class CategoryDetailsCard : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ProductAttributesRepository> attributes;
        std::shared_ptr<CategoryTemplateRepository> templates;
    };
    CategoryDetailsCard(Dependencies deps, const QString &productId, const QString &storeId, QWidget *parent = nullptr);

    bool hasContent() const { return m_hasContent; }
    // The rows shown, as "label: value".
    QStringList rowTexts() const { return m_rows; }

private:
    bool m_hasContent = false;
    QStringList m_rows;
};
