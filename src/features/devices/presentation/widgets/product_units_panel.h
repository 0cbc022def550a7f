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
class KivoButton;
class KivoCardList;
class ProductAttributesRepository;
class ProductUnitsListModel;
class ProductUnitRepository;
class QLabel;
struct ProductUnitsRowLook;

// The "Individual devices" panel of the product detail screen: the product's in-stock
// pieces, their count and price range, one tile per variant listing its pieces (a single
// variant opens by itself; a tap on a variant's head opens or closes it). The tiles are rows
// of one list, so a product with many pieces adds rows, not widgets. A tap on a piece (or
// Enter on it) hands it to the screen. For a product whose category tracks devices it offers
// "Add handsets". Nothing is drawn while loading, or for a product without pieces whose
// category does not track devices; a failed load keeps what was shown.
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
    // The tiles: the variants' heads and the pieces of the open ones.
    KivoCardList *list() const { return m_list; }
    // The list's row of a piece, by unit id (-1 when not shown), and of a variant, by key.
    int unitRow(const QString &unitId) const;
    int variantRow(const QString &key) const;
    QWidget *addHandsetsButton() const;
    // "Multiple conditions available" is shown (the pieces differ in their worst finding).
    bool showsConditionsChip() const;
    // The condition line of a shown piece ("" when not shown).
    QString conditionText(const QString &unitId) const;
    // What the add-handsets sheet is titled with: the first variant's label, else the
    // category's English name, else "".
    QString sheetTitle() const;

private:
    // The header, the add button and the price row, over the list.
    void buildHead();
    void rebuild();
    // The tiles' rows: each variant's head and, when it is open, its pieces.
    QList<ProductUnitsRowLook> tileRows();
    void onRow(int row);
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
    QHash<QString, QString> m_conditions;
    QHash<QString, ProductUnit> m_shownUnits; // by row id
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    KivoButton *m_addButton = nullptr;
    QLabel *m_price = nullptr;
    QLabel *m_conditionsChip = nullptr;
    ProductUnitsListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
};
