#pragma once

#include "features/categories/domain/category_template.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/variant_group.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class CategoryTemplateRepository;
class ProductAttributesRepository;
class ProductUnitRepository;
class QVBoxLayout;

// The "Individual devices" panel of the product detail screen: the product's in-stock
// pieces, their count and price range, one tile per variant listing its pieces (a single
// variant opens by itself). A tap on a piece hands it to the screen. For a product whose
// category tracks devices it offers "Add handsets". Nothing is drawn while loading, or for a
// product without pieces whose category does not track devices; a failed load keeps what
// was shown.
class ProductUnitsPanel : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<ProductAttributesRepository> attributes; // none: not tracking
        std::shared_ptr<CategoryTemplateRepository> templates;   // none: not tracking
    };
    ProductUnitsPanel(Dependencies deps, QString productId, QString storeId, QWidget *parent = nullptr);

    void setOnUnitTap(std::function<void(const ProductUnit &)> onTap) { m_onTap = std::move(onTap); }
    void setOnAddHandsets(std::function<void()> onAdd) { m_onAdd = std::move(onAdd); }

    // Reads the pieces and the category again.
    void reload();

    bool isLoaded() const { return m_loaded; }
    bool tracksUnits() const { return m_tracking; }
    const QList<ProductVariantGroup> &groups() const { return m_groups; }
    QString countText() const;
    QString priceText() const;
    // The row of a piece, by unit id (nullptr when not shown).
    QWidget *unitRow(const QString &unitId) const;
    QWidget *addHandsetsButton() const { return m_addButton; }
    // "Multiple conditions available" is shown (the pieces differ in their worst finding).
    bool showsConditionsChip() const { return m_conditionsChip != nullptr; }
    // The condition line of a shown piece ("" when not shown).
    QString conditionText(const QString &unitId) const;
    // What the add-handsets sheet is titled with: the first variant's label, else the
    // category's English name, else "".
    QString sheetTitle() const;

private:
    void rebuild();
    QString money(qint64 amount) const;

    Dependencies m_deps;
    QString m_productId;
    QString m_storeId;
    std::function<void(const ProductUnit &)> m_onTap;
    std::function<void()> m_onAdd;
    QList<ProductVariantGroup> m_groups;
    QSet<QString> m_expanded;
    bool m_loaded = false;
    bool m_tracking = false;
    std::optional<CategoryTemplate> m_template;
    bool m_enter = false; // the tiles come in (after a load, not after a toggle)
    QWidget *m_conditionsChip = nullptr;
    QHash<QString, QString> m_conditions;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_addButton = nullptr;
    QHash<QString, QWidget *> m_rows;
};
