#pragma once

#include "app/routes/app_routes.h"
#include "app/routes/permission_watch.h"
#include "app/screens/app_screens.h"
#include "core/router/app_router.h"
#include "core/sync/initial_sync_service.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppSidebar;
class RootProviders;
class QStackedLayout;
class QTranslator;

// The root window of the normal application: the router's pages inside the update gate,
// or the maintenance screen in their place while the backend is in maintenance (the pages
// are built anew when it ends). It follows the theme and the language, and reacts to the
// window coming back to the foreground and to push messages (none arrive on the desktop).
// While it is open the current store's data is pulled on its own (StoreRefreshSchedule: when
// a store becomes current, every 300 s and when the window is activated); the refresh key
// (F5 or Ctrl+R) pulls it at once and refreshes the list shown, as pulling it down does. Each
// of those refreshes reads the store list again, with the member's permission flags, and the
// guard follows them (PermissionWatch).
class KivoApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where the window opens.
        QString initialLocation = QStringLiteral("/");
        // The router's redirect; unset: the start-up guard over the providers' locator.
        AppRouter::Redirect redirect;
        // The route table; by default every route opens its placeholder (the application
        // gives appRoutes(appScreens(providers))).
        QList<RouteDef> routes = appRoutes(AppScreens{});
    };

    // What happens when the user's access to a store is revoked. Each step may fail; a
    // failure counts as "no".
    struct AccessRevokedSteps {
        // True when the backend confirms that the store has left the user's store list.
        std::function<QCoro::Task<bool>(QString storeId)> confirmRevoked;
        // Copies the changes waiting for upload to the recovery endpoint; true when every
        // queued row of the store was copied in this run.
        std::function<QCoro::Task<bool>(QString storeId)> backupPending;
        // Deletes the store's local data.
        std::function<QCoro::Task<>(QString storeId)> wipeStore;
        // Downloads the store's data again (after a sale or credit alert), not awaited.
        std::function<void(QString storeId)> refreshStore;
    };

    explicit KivoApp(RootProviders &providers, QWidget *parent = nullptr);
    KivoApp(RootProviders &providers, Options options, QWidget *parent = nullptr);
    ~KivoApp() override;

    AppRouter *router() const { return m_router; }
    // Keeps the side bar's items; its rebuild() follows a change of the member's permissions.
    AppSidebar *sidebar() const { return m_sidebar; }
    bool showsMaintenance() const;
    // The update gate holding the router's pages; null while maintenance is shown.
    QWidget *currentPage() const;
    int foregroundReturns() const { return m_foregroundReturns; }
    // Null when the locator holds no InitialSyncService.
    StoreRefreshSchedule *storeRefresh() const { return m_storeRefresh; }
    // The guard's answer for the member signed in now; answerChanged() when a flag, the role
    // or the store changes.
    PermissionWatch *permissions() const { return m_permissions; }

    // The refresh key: the current store's data at once, and the refresh of the list shown
    // (its pull-to-refresh), when it has one.
    void refreshNow();

    // The window came back to the foreground: refreshes the profile, renews the push
    // registration (nothing on the desktop) and checks for an update, every time.
    void onResumed();
    // One push message received in the foreground (its data map).
    void onForegroundMessage(const QVariantMap &data);
    // Backs up, wipes (only when confirmed and fully backed up) and signs out.
    QCoro::Task<> handleAccessRevoked(std::optional<QString> storeId);
    void setAccessRevokedSteps(AccessRevokedSteps steps) { m_steps = std::move(steps); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void startStoreRefresh();
    void applyTheme();
    void applyLocale();
    void refreshAuthProfile();
    void checkForUpdate();
    static AccessRevokedSteps defaultSteps(RootProviders &providers);

    RootProviders &m_providers;
    QStackedLayout *m_stack = nullptr;
    AppRouter *m_router = nullptr;
    AppSidebar *m_sidebar = nullptr;
    QPointer<QWidget> m_gate;
    QPointer<QWidget> m_maintenance;
    AccessRevokedSteps m_steps;
    QPointer<StoreRefreshSchedule> m_storeRefresh;
    QPointer<PermissionWatch> m_permissions;
    // Qt's own texts (the file dialog's buttons and labels) in the application's language.
    std::unique_ptr<QTranslator> m_qtTexts;
    int m_foregroundReturns = 0;
    bool m_hasBeenActive = false;
    bool m_leftForeground = false;
};
