#pragma once

#include "core/models/product_model.h"
#include "features/catalogue/presentation/widgets/product_image_gallery.h"

#include <QList>
#include <QWidget>

// The top of a product's page: its pictures, with its name, its stock badge and its category
// over their foot; without a picture, a card with a bag in the stock's colour over the name,
// the badge and the category.
class ProductHero : public QWidget {
    Q_OBJECT
public:
    explicit ProductHero(QWidget *parent = nullptr);

    // Shows `product` under `name` (in the page's language) with these pictures.
    void setProduct(const ProductModel &product, const QString &name, const QList<GalleryImage> &images);
    ProductImageGallery *gallery() const { return m_gallery; }

private:
    ProductImageGallery *m_gallery = nullptr;
};
