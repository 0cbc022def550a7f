#pragma once

#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_page.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class DashboardBody;
class DashboardOps;
class DashboardCubit;
class KivoPressable;
class NotificationCubit;
class OwnerMorePage;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class StockLedgerOps;
class StoreActions;
class StorePickerSheet;

// The app bar of the owner's home: the current store's name (which opens the store picker), or
// "Dashboard" without a store; the notification bell with a red dot while notifications are
// unread; the settings button.
class HomeAppBar : public QWidget {
    Q_OBJECT
public:
    HomeAppBar(std::shared_ptr<const Session> session, NotificationCubit *notifications, QWidget *parent = nullptr);

    QString titleText() const;
    // Null while no store is current (the title cannot be tapped).
    KivoPressable *storeTitle() const { return m_storeTitle; }
    KivoPressable *bell() const { return m_bell; }
    KivoPressable *settingsButton() const { return m_settings; }
    bool showsUnreadDot() const;

signals:
    void storePickerRequested();
    void notificationsRequested();
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildTitle();

    std::shared_ptr<const Session> m_session;
    QPointer<NotificationCubit> m_notifications;
    QWidget *m_titleHolder = nullptr;
    KivoPressable *m_storeTitle = nullptr;
    QLabel *m_plainTitle = nullptr;
    QString m_title;
    KivoPressable *m_bell = nullptr;
    KivoPressable *m_settings = nullptr;
};

// The owner's home at "/dashboard": binds the day's figures to the current store after its
// first frame and on every store state, asks for the store's data to be refreshed each time
// (the refresh decides by itself whether to run), and frames three pages: the dashboard, the
// sale screen (pushed as "/pos") and the More page. On a screen at least 900 wide the side bar
// stands at the left and the dashboard is the only page; narrower, a bottom bar switches the
// pages. A bare page: the home brings its own app bar.
class DashboardScreen : public KivoPage {
    Q_OBJECT
public:
    enum Tab { dashboardTab = 0, pointOfSaleTab = 1, moreTab = 2 };

    struct Dependencies {
        std::shared_ptr<DashboardCubit> cubit; // the screen's own, closed when it goes
        StoreActions *stores = nullptr;        // the store picker switches through it
        NotificationCubit *notifications = nullptr;
        std::shared_ptr<DashboardOps> figures;  // the credit and change totals
        std::shared_ptr<StockLedgerOps> stock;  // whether the store sells phones
        std::shared_ptr<const Session> session; // the current store, its currency and flags
        SidebarSources sidebar;
        QString sidebarLocation;              // the home's own entry of the side bar
        std::shared_ptr<Navigator> navigator; // opens the pages the home leads to
        // Starts the refresh of a store's local data without waiting; never fails.
        std::function<void(const QString &storeId)> refreshStore;
    };

    explicit DashboardScreen(Dependencies deps, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    DashboardCubit *cubit() const { return m_deps.cubit.get(); }
    DashboardBody *body() const { return m_body; }
    // The third page (shown on narrow screens only).
    OwnerMorePage *morePage() const { return m_more; }
    HomeAppBar *appBar() const { return m_appBar; }
    DesktopNavSidebar *sidebar() const { return m_sidebar; }
    DesktopNavBottomBar *bottomBar() const { return m_bottomBar; }
    bool showsSidebar() const;
    bool showsBottomBar() const;
    bool isDesktopLayout() const { return m_desktop; }
    Tab selectedTab() const { return m_tab; }
    QWidget *currentPage() const;
    // The store picker sheet, while open.
    StorePickerSheet *storePicker() const;

    // The bottom bar's handler.
    void onNavTap(int index);
    void showStorePicker();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateLayout();
    void bindToCurrentStore();
    void bindDashboardToStore(const QString &storeId);
    void selectTab(Tab tab);
    void open(Place place, std::function<void()> onReturn = {});

    Dependencies m_deps;
    Tab m_tab = dashboardTab;
    bool m_desktop = false;
    bool m_firstFrameSeen = false;
    HomeAppBar *m_appBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    DashboardBody *m_body = nullptr;
    QWidget *m_posPlaceholder = nullptr;
    OwnerMorePage *m_more = nullptr;
    QHBoxLayout *m_row = nullptr; // the side bar, its divider and the column
    QWidget *m_column = nullptr;
    DesktopNavSidebar *m_sidebar = nullptr;
    QWidget *m_divider = nullptr;
    DesktopNavBottomBar *m_bottomBar = nullptr;
    QPointer<StorePickerSheet> m_picker;
};
