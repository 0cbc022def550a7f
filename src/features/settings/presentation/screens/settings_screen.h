#pragma once

#include "core/widgets/kivo_page.h"
#include "features/settings/data/settings_api.h"
#include "features/settings/presentation/widgets/agent_listing_card.h"

#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Navigator;
enum class Place;
class DeadLetterOps;
class SyncQueueOps;
class LocaleCubit;
class StateHolderBase;
class Session;
class StoreActions;
class SyncStatusCubit;
class ThemeCubit;
class SettingsSwitchRow;
class SettingsRow;
class UnsyncedDataBanner;
class UserStores;
class QScrollArea;

// What both settings lists need.
struct SettingsDependencies {
    // The signed-in user's map (empty when nobody is signed in), and whether someone is;
    // `session` tells when either changes.
    std::function<QJsonObject()> user;
    std::function<bool()> signedIn;
    StateHolderBase *session = nullptr;
    // Signs the user out (the local database and its queue stay).
    std::function<void()> logOut;
    // The current store, its currency and the member's stores.
    std::shared_ptr<const Session> current;
    StoreActions *storeActions = nullptr; // the current store's currency is changed through it
    SyncStatusCubit *syncStatus = nullptr;
    ThemeCubit *theme = nullptr;
    LocaleCubit *locale = nullptr;
    std::shared_ptr<SyncQueueOps> queue; // the changes waiting and the sync details
    // The user's stores: the sync details list only their queued rows (none: every store's).
    std::shared_ptr<UserStores> userStores;
    std::shared_ptr<DeadLetterOps> deadLetters; // the rejected items counted on the owner's list
    std::shared_ptr<SettingsApi> api;
    // The owner's switches and the assistant listing this device last saw; none: the defaults,
    // nothing kept.
    std::shared_ptr<DevicePreferences> preferences;
    // Resets every live upload and starts a pass; copies the queue to the recovery store.
    std::function<QCoro::Task<int>()> retryAll;
    std::function<QCoro::Task<int>()> copyToServer;
    std::shared_ptr<Navigator> navigator; // where the rows lead
};

// The parts both lists share: the sync row and its sheet, the log-out question, the theme and
// language choices.
class SettingsListBase : public KivoPage {
    Q_OBJECT
public:
    explicit SettingsListBase(SettingsDependencies deps, QWidget *parent = nullptr);

    // Opens the sync details sheet with the state shown now; the log-out question.
    void showSyncDetails();
    void confirmLogout();
    SettingsRow *syncRow() const { return m_syncRow; }
    QWidget *logOutButton() const { return m_logOut; }
    // The row of that title, when shown.
    SettingsRow *row(const QString &title) const;

protected:
    void retranslate() override { rebuild(); }
    virtual void fill(QVBoxLayout *column) = 0;
    void rebuild();
    void addSection(QVBoxLayout *column, const QString &title);
    SettingsRow *addRow(QVBoxLayout *column, const QString &icon, const QString &title, const QString &subtitle,
                        std::function<void()> onTap);
    void addPush(QVBoxLayout *column, const QString &icon, const QString &title, const QString &subtitle, Place place);
    void addAppearance(QVBoxLayout *column);
    void addSync(QVBoxLayout *column);
    void addSupportAndLogOut(QVBoxLayout *column);
    // Follows the sync status without building the list again.
    virtual void refreshSync();
    // Whether this list's reader reviews the refused changes (Rejected items) themselves.
    virtual bool reviewsRejected() const { return false; }
    // Puts `next` (or nothing) in place of what `host` shows.
    static void replaceIn(QWidget *host, QWidget *next);
    void open(Place place);
    QJsonObject user() const;

    SettingsDependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

private:
    SettingsRow *m_syncRow = nullptr;
    QWidget *m_syncHost = nullptr;
    QWidget *m_logOut = nullptr;
    QList<SettingsRow *> m_rows;
    QScrollArea *m_scroll = nullptr;
};

// The owner's list: account, stores and currency, appearance, the sale and expense
// preferences, the five alerts (kept on the device and on the server), sync, support, log-out
// and the danger zone.
class OwnerSettingsScreen : public SettingsListBase {
    Q_OBJECT
public:
    explicit OwnerSettingsScreen(SettingsDependencies deps, QWidget *parent = nullptr);
    ~OwnerSettingsScreen() override;

    // The switch of that local key.
    SettingsSwitchRow *switchRow(const QString &key) const { return m_switches.value(key); }
    bool preference(const QString &key) const { return m_prefs.value(key); }
    UnsyncedDataBanner *banner() const { return m_banner; }
    AgentListingCard *listingCard() const { return m_listing; }

    QCoro::Task<> refreshNotificationPrefsFromApi();
    void setPreference(const QString &key, bool value);
    QCoro::Task<> changeCurrency();

protected:
    void fill(QVBoxLayout *column) override;
    void refreshSync() override;
    bool reviewsRejected() const override { return true; }

private:
    void refreshBanner();
    void addSwitch(QVBoxLayout *column, const QString &icon, const QString &key, const QString &title,
                   const QString &subtitle);
    qint64 rejectedCount() const;

    QMap<QString, bool> m_prefs;
    QMap<QString, SettingsSwitchRow *> m_switches;
    UnsyncedDataBanner *m_banner = nullptr;
    QWidget *m_bannerHost = nullptr;
    bool m_applyingServer = false;
    QPointer<AgentListingCard> m_listing;
    QString m_listingStore;
};

// The salesperson's list: the account card, appearance, sync, support and log-out. Leaves for
// "/welcome" once the user is signed out.
class SalespersonSettingsScreen : public SettingsListBase {
    Q_OBJECT
public:
    explicit SalespersonSettingsScreen(SettingsDependencies deps, QWidget *parent = nullptr);

protected:
    void fill(QVBoxLayout *column) override;
};

// "/settings": the owner's list for a signed-in owner or admin, the salesperson's otherwise
// (another role, or nobody signed in); chosen again whenever the session changes. A bare page
// whose body is the list (a page of its own, with its app bar and width).
class SettingsScreen : public KivoPage {
    Q_OBJECT
public:
    explicit SettingsScreen(SettingsDependencies deps, QWidget *parent = nullptr);
    SettingsListBase *list() const { return m_list; }

private:
    void choose();

    SettingsDependencies m_deps;
    SettingsListBase *m_list = nullptr;
    bool m_salesperson = false;
};

// The local key of each alert switch and its server key, in the order of the switches.
const QList<QPair<QString, QString>> &notificationPreferenceKeys();
