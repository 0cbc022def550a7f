#pragma once

#include "core/models/product_model.h"
#include "core/session/session.h"
#include "core/storage/database/ops_support.h"
#include "core/widgets/kivo_page.h"
#include "features/catalogue/domain/market_price.h"
#include "features/catalogue/presentation/widgets/product_image_gallery.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"
#include "features/devices/domain/product_unit.h"

#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class CategoryOps;
class StockLedgerOps;
class CategoryDetailsCard;
class CategoryTemplateRepository;
class DetailsSheet;
class InventoryRepository;
class PricingSheet;
class ProductHero;
class ProductInfoCard;
class ProductMarginHealthCard;
class ProductMarketCard;
class ProductPriceFigures;
class ProductProfitCard;
class ProductAttributesRepository;
class ProductEdits;
class ProductUnitRepository;
class ProductUnitsPanel;
class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class RestockSheet;

// One product of the current store ("/product-detail", the product is the route's extra):
// its pictures, stock state, prices and what they earn, the market prices of its city, its
// devices and category details, and its record. From here the user restocks (or adds
// handsets for a product that tracks them), edits the pricing or the details, deletes or
// restores the product, opens its stock histories, and removes one in-stock device. The
// changes are the catalogue manager's: without the right, only viewing is offered.
class ProductDetailScreen : public KivoPage {
    Q_OBJECT
public:
    // Opens the add-handsets sheet and reports the devices added (none when dismissed).
    using AddHandsets = std::function<void(QWidget *context, const QString &productId, const QString &storeId,
                                           const QString &modelName, std::function<void(std::optional<int>)> done)>;

    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock;          // the stored product and its count
        std::shared_ptr<CategoryOps> categories;        // its category and attributes
        std::shared_ptr<ProductEdits> edits;            // pricing, details, removal and restoring
        std::shared_ptr<InventoryRepository> inventory; // none: no market prices
        std::shared_ptr<ProductUnitRepository> units;   // none: no devices panel
        std::shared_ptr<ProductAttributesRepository> attributes;
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<const Session> session; // the store written to, its city, currency and rights
        AddHandsets addHandsets;
        CategoryPhotoServices categoryPhotos; // the photos of the category details' edit sheet
        std::shared_ptr<Navigator> navigator; // where the screen leads, and the way back
    };

    ProductDetailScreen(Dependencies deps, ProductModel product, QWidget *parent = nullptr);
    ~ProductDetailScreen() override;

    // ---- state, for the shell and tests --------------------------------------------------
    const ProductModel &product() const { return m_product; }
    std::optional<MarketPriceModel> market() const { return m_market; }
    bool marketLoading() const { return m_marketLoading; }
    bool tracksHandsets() const { return m_tracksHandsets; }
    bool canChange() const;
    QList<GalleryImage> galleryImages() const;
    ProductImageGallery *gallery() const;
    ProductUnitsPanel *unitsPanel() const { return m_unitsPanel; }
    CategoryDetailsCard *categoryCard() const { return m_categoryCard; }
    // The menu's values ("history", "edit", "delete" or "restore") as offered now.
    QStringList menuEntries() const;
    void triggerMenu(const QString &value);
    QWidget *primaryButton() const { return m_primary; }
    QWidget *pricingButton() const { return m_pricing; }
    QWidget *historyButton() const { return m_history; }
    bool buttonsStacked() const;
    // A shown text by its object name ("stockBadge", "costValue", "marginValue",
    // "marginSentence", "profitValue", "totalProfitValue", "marketText", "infoRows" ...);
    // "" when hidden.
    QString shownText(const QString &name) const;
    QColor shownColor(const QString &name) const;
    double marginBarFill() const;
    QString storeMoney(qint64 amount) const;

    // What the controls do.
    void openRestock();
    void openAddHandsets();
    void openPricing();
    void openDetails();
    void openRemoteHistory();
    void openLedger();
    QCoro::Task<> restore();
    void confirmDelete();
    void onUnitTap(const ProductUnit &unit);
    RestockSheet *restockSheet() const;
    PricingSheet *pricingSheet() const;
    DetailsSheet *detailsSheet() const;

signals:
    // A control leads elsewhere (the screen also pushes it when a router holds it).
    void openRequested(const QVariant &route);
    // The screen closes with a result (true after a delete or restore).
    void closed(bool result);
    // The shown product changed.
    void productChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // A new language, or a new place whose language may differ: every text again.
    void retranslate() override;

private:
    void buildUi();
    void refresh();
    void refreshHero();
    void refreshActions();
    void refreshFigures();
    void placeActions();
    void setProduct(const ProductModel &product);
    QCoro::Task<QString> storeIdForWrites();
    QCoro::Task<> loadMarket();
    void loadTracksHandsets();
    // Follows the stored quantity of the product, so that the page shows stock it moved
    // itself (handsets added or removed) and stock moved elsewhere.
    void watchStock();
    QCoro::Task<> loadConditionPhotos();
    QCoro::Task<> savePricing();
    QCoro::Task<> saveDetails();
    QCoro::Task<> confirmRestock();
    void close(bool result);
    void open(const QVariant &route);
    QString languageCode() const;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ProductModel m_product;
    std::optional<MarketPriceModel> m_market;
    bool m_marketLoading = false;
    QList<GalleryImage> m_conditionPhotos;
    bool m_tracksHandsets = false;
    OpsWatch<std::optional<qint64>> m_stockWatch;

    QToolButton *m_menu = nullptr;
    QVBoxLayout *m_column = nullptr;
    ProductHero *m_hero = nullptr;
    QWidget *m_actions = nullptr;
    QBoxLayout *m_actionsLayout = nullptr;
    QWidget *m_primary = nullptr;
    QWidget *m_pricing = nullptr;
    QWidget *m_history = nullptr;
    ProductPriceFigures *m_figures = nullptr;
    QWidget *m_lowerFigures = nullptr;
    ProductProfitCard *m_profitCard = nullptr;
    ProductMarketCard *m_marketCard = nullptr;
    ProductMarginHealthCard *m_healthCard = nullptr;
    ProductInfoCard *m_infoCard = nullptr;
    ProductUnitsPanel *m_unitsPanel = nullptr;
    CategoryDetailsCard *m_categoryCard = nullptr;
    QPointer<RestockSheet> m_restockSheet;
    QPointer<PricingSheet> m_pricingSheet;
    QPointer<DetailsSheet> m_detailsSheet;
};
