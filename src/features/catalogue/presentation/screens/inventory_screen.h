#pragma once

#include "core/models/store_model.h"
#include "core/widgets/kivo_page.h"
#include "features/catalogue/domain/inventory_list.h"

#include <QPointer>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class MergeOps;
class StockLedgerOps;
class InventoryListModel;
class InventoryRepository;
class KivoTextField;
class ProductCardDelegate;
class ProductListView;
class ProductUnitRepository;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class Session;

// The product list of the current store: the local products as they change, in five tabs
// (All, Low Stock, Out of Stock, In Stock, Deleted) with a search and a summary line. It
// refreshes the local products from the server when it opens, when the current store
// changes and on "Retry" (or after an import); refreshes never overlap (one asked for while
// another runs follows it), and a product with unsent changes or unsent stock movements is
// never overwritten (InventoryRepository::mergeIntoDatabase). It leads to the add-product
// form, voice intake, the import, product detail and, in a store with devices in stock, the
// device screens. Its app bar also holds the import, the refresh and the device menu.
class InventoryScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock;          // the store's products and their list
        std::shared_ptr<MergeOps> merges;               // where a server refresh is written
        std::shared_ptr<InventoryRepository> inventory; // none: no server refresh
        std::shared_ptr<ProductUnitRepository> units;   // none: no device menu
        std::shared_ptr<const Session> session;         // none: setCurrentStore drives it
        std::shared_ptr<Navigator> navigator;           // where the screen leads, and the way back
    };

    explicit InventoryScreen(Dependencies deps, QWidget *parent = nullptr);
    ~InventoryScreen() override;

    // Without a session: the store to work on (none unbinds).
    void setCurrentStore(const std::optional<StoreModel> &store);

    // Refreshes the store's products from the server; not forced, nothing happens while a
    // refresh runs; forced, it runs after the one under way.
    QCoro::Task<> hydrate(QString storeId, bool forced);
    bool isHydrating() const { return m_hydrating; }
    // How many refreshes have asked the server, for tests.
    int hydrationCount() const { return m_hydrationCount; }

    // ---- state, for tests ---------------------------------------------------------------
    const InventoryList &list() const { return m_list; }
    InventoryListModel *model() const { return m_model; }
    ProductListView *listView() const { return m_view; }
    InventoryTab currentTab() const;
    void setTab(InventoryTab tab);
    void setSearchText(const QString &text);
    // The summary line's texts: the count, the low badge and the out badge (empty when
    // hidden).
    QString summaryText() const;
    QString lowBadgeText() const;
    QString outBadgeText() const;
    // Whether the loader, the empty state or the list is shown.
    enum class Page { loading, empty, list };
    Page page() const;
    // Whether the list holds every product of the store, not only the first cards.
    bool hasWholeList() const { return m_loaded && !m_pageSummary; }
    bool showsNoMatch() const;
    // The device menu's entries (their values: "lookup", "tradein", "swap", "advisory",
    // "stale"); empty when there is no menu.
    QStringList deviceMenuEntries() const;
    bool sellsPhones() const { return m_sellsPhones; }

    // What the controls do.
    void openAddProduct();
    void openVoiceIntake();
    void openImport();
    void openProduct(int row);
    void openDeviceScreen(const QString &entry);

signals:
    // A control leads elsewhere (the screen also pushes it when a router holds it).
    void openRequested(const QVariant &route);
    // A refresh from the server ended (successfully or not).
    void hydrated();
    // The product list changed on screen.
    void listChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void retranslate() override;

private:
    void buildUi();
    void applyTheme();
    void followSession();
    void bind(const std::optional<StoreModel> &store);
    void loadSellsPhones();
    // The first cards at once, before the whole list arrives.
    void showFirstPage(const QString &storeId);
    void applyProducts(const QList<ProductModel> &products);
    void refreshList();
    void refreshDeviceMenu();
    void placeFloatingButtons();
    void open(const QVariant &route, std::function<void(const QVariant &)> done = {});
    QString languageCode() const;
    QString storeId() const;

    Dependencies m_deps;
    std::optional<StoreModel> m_store;
    InventoryList m_list;
    bool m_loaded = false;
    // While only the first cards are read: the summary line's counts over every product.
    std::optional<InventoryList::Summary> m_pageSummary;
    bool m_sellsPhones = false;
    bool m_hydrating = false;
    bool m_hydrateAgain = false;
    int m_hydrationCount = 0;
    std::optional<QString> m_lastHydratedStore;
    QPointer<QObject> m_watch;
    quint64 m_binding = 0;
    QStringList m_deviceEntries;

    QToolButton *m_import = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_deviceMenu = nullptr;
    QTabBar *m_tabs = nullptr;
    KivoTextField *m_search = nullptr;
    QStackedWidget *m_stack = nullptr; // the loader, the empty state and the list
    QWidget *m_emptyPage = nullptr;
    QWidget *m_listPage = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_lowBadge = nullptr;
    QLabel *m_outBadge = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QLabel *m_noMatch = nullptr;
    ProductListView *m_view = nullptr;
    InventoryListModel *m_model = nullptr;
    ProductCardDelegate *m_delegate = nullptr;
    QPushButton *m_voiceButton = nullptr;
    QPushButton *m_addButton = nullptr;
};
