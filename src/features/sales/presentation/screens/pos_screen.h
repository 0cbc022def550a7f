#pragma once

#include "core/models/store_model.h"
#include "core/router/keeps_place.h"
#include "core/router/navigator.h"
#include "core/storage/database/tables.h"
#include "core/sync/sync_pass_request.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/devices/domain/product_unit.h"
#include "features/sales/domain/payment_method.h"
#include "features/sales/domain/pos_catalogue.h"
#include "features/sales/domain/sale_cart.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CategoryOps;
class CategoryTemplateRepository;
class ConnectivityCubit;
class DevicePreferences;
class KivoConfirmDialog;
class Navigator;
class SyncIndicator;
class SyncStatusCubit;
class InventoryRepository;
class InvoiceOps;
class JobServiceOps;
class MergeOps;
class SaleCheckout;
class SalesOps;
class ServiceRepository;
class ProductUnitRepository;
class Session;
class PosCatalogueModel;
class PosCatalogueView;
class PosTileDelegate;
class SalesStrings;
class QHBoxLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QScrollArea;
class KivoAnimatedMoney;

// The sale screen: the current store's products and services from the local database,
// search, the cart with its steppers and totals, the price, quantity and discount sheets.
// It follows the session's current store, pulls the
// store's products from the server into the local database on every binding, and keeps a
// copy of the cart when it goes away, restored when it comes back to the same store.
// "Complete Sale" asks how the customer paid, records the sale (SaleCheckout), asks for an
// upload, empties the cart, emits saleCompleted with the sale's figures and opens the
// after-sale screen through its Navigator. A bare page: its own bar holds the settings, the
// cart with its count and the upload cloud, and its content keeps to the page's width.
class PosScreen : public KivoPage, public KeepsPlaceWhileSuspended {
    Q_OBJECT
public:
    // A row of products, and the narrowest screen that holds the open cart beside them.
    static constexpr int kProductRow = 210;
    static constexpr int kCartBesideMinWidth = 700;
    static constexpr int kCartBesideWidth = 360;
    // From this width on the screen is a counter: the cart is a column of its own beside the
    // catalogue, as tall as the screen and always shown, between the narrowest and the widest
    // column width.
    static constexpr int kCartColumnMinWidth = 1000;
    static constexpr int kCartColumnMinPanel = 360;
    static constexpr int kCartColumnMaxPanel = 420;
    // The counter uses the window's width (the catalogue takes what the cart column leaves),
    // up to this much on the widest screens.
    static constexpr int kMaxScreenWidth = 2400;

    struct Dependencies {
        std::shared_ptr<SalesOps> sales;                       // the sellable products, the customers' names
        std::shared_ptr<MergeOps> merges;                      // where the pulled products are written
        std::shared_ptr<CategoryOps> categories;               // the products' categories
        std::shared_ptr<CategoryTemplateRepository> templates; // which categories sell unit by unit
        std::shared_ptr<InvoiceOps> invoices;                  // what open invoices hold back
        std::shared_ptr<JobServiceOps> localServices;          // the store's services as stored
        std::shared_ptr<SaleCheckout> checkout;                // records the sale
        std::shared_ptr<InventoryRepository> inventory;        // none: no server pull
        std::shared_ptr<ProductUnitRepository> units;          // none: no serialised pieces
        std::shared_ptr<ServiceRepository> services;           // none: the local services only
        std::shared_ptr<const Session> session;                // the current store and the seller
        std::shared_ptr<DevicePreferences> preferences; // the owner's switches, the last payment method; none: defaults
        SyncPassRequest triggerSync;                    // asks for an upload pass after a sale
        SyncStatusCubit *syncStatus = nullptr;          // the upload queue's state; none: the cloud shows no state
        ConnectivityCubit *connectivity = nullptr;      // whether the network is reachable; none: taken as online
        // Brings the store's data from the server (units and passports included), forced;
        // none: only the products are asked for again.
        std::function<QCoro::Task<>(QString storeId)> refreshStore;
        // Where the controls lead (the settings, a product, the after-sale screen, back).
        std::shared_ptr<Navigator> navigator;
    };

    PosScreen(Dependencies deps, bool embedded, QWidget *parent = nullptr);
    ~PosScreen() override;

    std::optional<StoreModel> currentStore() const { return m_currentStore; }

    // Binds the screen to the store (or unbinds it for an empty id) and waits for the
    // server pull.
    QCoro::Task<> bindStore(QString storeId, bool forceHydrate = false);
    QCoro::Task<> fetchProducts();

    // ---- state, for the shell and tests -------------------------------------------------
    const SaleCart &cart() const { return m_cart; }
    const PosCatalogue &catalogue() const { return m_catalogue; }
    PosCatalogueView *grid() const { return m_grid; }
    QString mode() const { return m_mode; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool cartOpen() const { return m_cartOpen; }
    // The open cart stands beside the catalogue (short windows, or the counter's column)
    // rather than below it.
    bool cartIsBeside() const { return m_cartPlace != CartPlace::below; }
    // The cart is the counter's column: full height beside the catalogue, always shown.
    bool cartIsColumn() const { return m_cartPlace == CartPlace::column; }
    bool cartMinimised() const { return m_cartMinimised; }
    QList<LocalService> services() const { return m_services; }
    std::optional<QString> storeId() const { return m_storeId; }
    // The content of the sheet this screen opened last, while it lives.
    KivoSheetContent *openSheet() const { return m_openSheet; }

    // ---- actions (what the controls do) ----------------------------------------------
    void onTileTapped(int row);
    void onPillTapped(int row);
    void onProductTap(const ProductModel &product, const std::optional<QList<ProductUnit>> &only = std::nullopt);
    void addServiceToCart(const LocalService &service);
    void editProductQty(const ProductModel &product);
    void updateQty(int index, qint64 quantity);
    void editCartQty(int index);
    void clearCart();
    void showDiscountSheet();
    void setSearchText(const QString &text);
    // Return in the search (a scanner ends each code with it): the one product or service the
    // list shows goes into the cart as a tap puts it, and the search is emptied for the next
    // code; with several or none, nothing happens.
    void addTheOneMatch();
    void setMode(const QString &mode);
    void toggleCart();
    void setCartMinimised(bool minimised);
    void completeSale();
    // The sale being written: from the payment choice until the cart is emptied.
    bool completingSale() const { return m_completingSale; }
    // The optional customer name of the sale.
    void showCustomerSheet();
    // Re-reads services, unit counts and reservations now (they also follow every product list).
    void refreshUnitCounts();
    // The question shown when a product sold unit by unit has no unit known on this device,
    // while it is open.
    KivoConfirmDialog *noUnitQuestion() const;
    // Brings the store's data again (the question's "Refresh"); finishes when it is read.
    QCoro::Task<> refreshStoreData();

    // Forgets the cart kept between showings (after a sale, or "Clear Cart").
    static void clearCartCache();

    // Where the user was when the page went for a while (maintenance): the search, the list
    // shown and the cart panel's state. The cart itself comes back as it does after any
    // absence (the copy kept for the store).
    QVariant placeToKeep() const override;
    void restorePlace(const QVariant &place) override;

signals:
    // A sale was recorded; `route` is the after-sale screen's, with the sale's figures.
    void saleCompleted(const SaleCompletedRoute &route);
    // The cart, the catalogue or the screen's state changed.
    void changed();
    // The first product list of a binding is shown.
    void productsShown();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The widgets, piece by piece (pos_screen_ui.cpp).
    void buildUi();
    QWidget *buildAppBar(const SalesStrings &s);
    QWidget *buildLoadingPage();
    QWidget *buildSearchBox(const SalesStrings &s);
    QWidget *buildModeToggle(const SalesStrings &s);
    QWidget *buildGrid();
    QWidget *buildEmptyPage(const SalesStrings &s);
    QWidget *buildErrorPage(const SalesStrings &s);
    QWidget *buildServicesPage(const SalesStrings &s);
    QWidget *buildCartPanel(const SalesStrings &s);
    QLayout *buildCartHead(const SalesStrings &s);
    QWidget *buildCartLines();
    QWidget *buildCartTotals(const SalesStrings &s);
    QWidget *buildPeekBar(const SalesStrings &s);
    int catalogueAreaHeight() const;
    // Where the cart goes at the screen's size: below the catalogue, beside it (short
    // windows), or the counter's column (wide windows).
    enum class CartPlace { below, beside, column };
    bool cartBeside() const;
    CartPlace cartPlace() const;
    void placeCart(CartPlace place);
    void applyTheme();
    void applyProducts(const QList<ProductModel> &products);
    QCoro::Task<> hydrate(QString storeId, bool force);
    // The local services at once, then the catalogue from the server (ServiceRepository).
    void loadServices(const QString &storeId);
    QCoro::Task<> fetchServices(QString storeId, quint64 binding);
    void refreshCatalogue();
    void refreshGridState();
    void refreshCart();
    void refreshModeToggle();
    void refreshServices();
    // The services the search leaves, in the list's order.
    QList<LocalService> filteredServices() const;
    void cartChanged();
    // The back button: not embedded, and the navigator has a page under this one.
    bool showsBack() const;
    // Whether the product is sold unit by unit: units known here, or its category's template
    // (read at the call when the product is not known as such yet).
    bool tracksUnits(const QString &productId);
    // Says that `product` is sold unit by unit and no unit is known here, and offers to refresh.
    void askToRefreshUnits(const ProductModel &product);
    QList<ProductUnit> availableUnitsFor(const QString &productId) const;
    void addUnitWithPrice(const ProductModel &product, const ProductUnit &unit);
    void openSheet(KivoSheetContent *sheet);
    bool canDiscount() const;
    bool canDiscountBelowMin() const;
    KivoCurrency currency() const;
    QString languageCode() const;
    void saveCart();
    void followSession();
    // The store to work on (none unbinds).
    void setCurrentStore(const std::optional<StoreModel> &store);
    QCoro::Task<> runCheckout(PaymentChoice payment);
    void refreshCheckoutState();
    void refreshSyncIndicator();

    Dependencies m_deps;
    bool m_embedded = false;
    std::optional<StoreModel> m_currentStore;

    SaleCart m_cart;
    bool m_showPriceOptions = false;
    QList<LocalService> m_services;
    QString m_mode = QStringLiteral("products");
    bool m_cartOpen = false;
    bool m_cartMinimised = false;
    std::optional<QString> m_storeId;
    QHash<QString, int> m_unitCounts;
    // Products whose category template tracks units, known units or not.
    QSet<QString> m_unitTracked;
    // The units, templates and reservations were read for the store bound.
    bool m_unitsRead = false;
    QPointer<KivoConfirmDialog> m_noUnitQuestion;
    QHash<QString, qint64> m_reservedQty;
    QSet<QString> m_reservedUnitIds;
    QHash<QString, QList<ProductUnit>> m_unitsByProduct;
    QString m_businessType;
    bool m_loading = true;
    std::optional<QString> m_errorMessage;
    QString m_search;
    quint64 m_binding = 0;
    QPointer<QObject> m_productsWatch;
    PosCatalogue m_catalogue;
    QPointer<KivoSheetContent> m_openSheet;
    bool m_unitRefreshQueued = false;
    bool m_completingSale = false;

    // Widgets.
    QLabel *m_title = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_settings = nullptr;
    QPushButton *m_cartButton = nullptr;
    QLabel *m_badge = nullptr;
    SyncIndicator *m_syncIndicator = nullptr;
    QStackedWidget *m_bodyStack = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_contentPage = nullptr;
    QLineEdit *m_searchField = nullptr;
    QPushButton *m_searchClear = nullptr;
    QWidget *m_modeToggle = nullptr;
    QPushButton *m_modeProducts = nullptr;
    QPushButton *m_modeServices = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QHBoxLayout *m_catalogueRow = nullptr;
    QHBoxLayout *m_counterRow = nullptr; // the main column, then the cart's column
    QVBoxLayout *m_mainColumn = nullptr; // search, mode toggle, catalogue, the cart below
    CartPlace m_cartPlace = CartPlace::below;
    PosCatalogueView *m_grid = nullptr;
    PosCatalogueModel *m_model = nullptr;
    PosTileDelegate *m_delegate = nullptr;
    QWidget *m_emptyPage = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_emptyAdd = nullptr;
    QWidget *m_errorPage = nullptr;
    QPushButton *m_retry = nullptr;
    QLabel *m_errorText = nullptr;
    QListWidget *m_servicesList = nullptr;
    QLabel *m_servicesEmpty = nullptr;
    QWidget *m_cartPanel = nullptr;
    QLabel *m_cartTitle = nullptr;
    QLabel *m_cartCount = nullptr;
    QPushButton *m_clearCartButton = nullptr;
    QPushButton *m_minimiseButton = nullptr;
    QLabel *m_cartEmpty = nullptr;
    QScrollArea *m_linesArea = nullptr;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QWidget *m_totals = nullptr;
    QLabel *m_subtotalLabel = nullptr;
    QLabel *m_subtotalValue = nullptr;
    QPushButton *m_addDiscount = nullptr;
    QWidget *m_discountRow = nullptr;
    QPushButton *m_discountLabel = nullptr;
    QLabel *m_discountValue = nullptr;
    QLabel *m_grandLabel = nullptr;
    KivoAnimatedMoney *m_grandValue = nullptr;
    QPushButton *m_checkout = nullptr;
    QPushButton *m_customerButton = nullptr;
    QWidget *m_peekBar = nullptr;
    QLabel *m_peekBadge = nullptr;
    QLabel *m_peekCount = nullptr;
    KivoAnimatedMoney *m_peekTotal = nullptr;
    QPushButton *m_peekExpand = nullptr;
    QPushButton *m_peekCheckout = nullptr;
};
