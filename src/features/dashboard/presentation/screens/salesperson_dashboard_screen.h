#pragma once

#include "core/widgets/kivo_page.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class DesktopNavBottomBar;
class HomeMenuList;
class KivoPressable;
class Navigator;
class QHBoxLayout;
class QStackedWidget;
class Session;

// The salesperson's More tab: Transactions and Settings, and the inventory, the credit book and
// the pending change notes when the current store grants them (its own permission check, read
// again on every store state).
class SalespersonMorePage : public QWidget {
    Q_OBJECT
public:
    SalespersonMorePage(std::shared_ptr<const Session> session, std::shared_ptr<Navigator> navigator,
                        QWidget *parent = nullptr);
    HomeMenuList *list() const { return m_list; }
    QVariantList routes() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    std::shared_ptr<const Session> m_session;
    HomeMenuList *m_list = nullptr;
};

// The salesperson's navigation rail of wide windows: "Point of Sale" and "More", labels always
// shown, near the top.
class SalespersonNavRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 96;
    SalespersonNavRail(int selected, std::function<void(int)> onTap, QWidget *parent = nullptr);
    void setSelected(int index);
    int selected() const { return m_selected; }
    KivoPressable *destination(int index) const { return m_items.value(index); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    int m_selected;
    QList<KivoPressable *> m_items;
};

// The salesperson's home at "/salesperson": the sale screen itself (kept alive with its cart
// while the More tab shows) and the More tab; a rail on windows at least 900 wide, a bottom bar
// below. After its first frame it asks for the current store's data to be refreshed, once per
// store: at once when the store is known, else as soon as it is (and again for a store
// switched to). A bare page: the sale screen and the More tab fill it.
class SalespersonDashboardScreen : public KivoPage {
    Q_OBJECT
public:
    enum Tab { pointOfSaleTab = 0, moreTab = 1 };

    struct Dependencies {
        std::shared_ptr<const Session> session; // the current store and its flags
        // Builds the sale screen, embedded (no back button).
        std::function<QWidget *()> saleScreen;
        // Starts the refresh of a store's local data without waiting; never fails.
        std::function<void(const QString &storeId)> refreshStore;
        std::shared_ptr<Navigator> navigator; // opens the More tab's pages
    };

    explicit SalespersonDashboardScreen(Dependencies deps, QWidget *parent = nullptr);

    Tab selectedTab() const { return m_tab; }
    void selectTab(int index);
    QWidget *saleScreen() const { return m_sale; }
    SalespersonMorePage *morePage() const { return m_more; }
    SalespersonNavRail *rail() const { return m_rail; }
    DesktopNavBottomBar *bottomBar() const { return m_bottomBar; }
    bool showsRail() const;
    bool showsBottomBar() const;
    QWidget *currentPage() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateLayout();
    void refreshCurrentStore();

    Dependencies m_deps;
    Tab m_tab = pointOfSaleTab;
    bool m_firstFrameSeen = false;
    QString m_refreshedStoreId;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_sale = nullptr;
    SalespersonMorePage *m_more = nullptr;
    QHBoxLayout *m_row = nullptr; // the rail, its divider and the column
    QWidget *m_column = nullptr;
    SalespersonNavRail *m_rail = nullptr;
    QWidget *m_divider = nullptr;
    DesktopNavBottomBar *m_bottomBar = nullptr;
};
