/*
 * Builds the settings page: a hub that shows either the owner's or the salesperson's list,
 * depending on who is signed in. Both lists share a base that makes the page in rebuild(), lets
 * the subclass add its rows in fill(), and restores the scroll position. Session, store and theme
 * changes rebuild the whole list, while a sync change replaces just the sync row and, for the
 * owner, the banner. The owner's switches live in m_prefs, which is filled from the device first
 * and then corrected by the server's notification preferences. Rows open other places through the
 * navigator, or sheets on top of the list.
 */
#include "features/settings/presentation/screens/settings_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/session/store_actions.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/device_preferences.h"
#include "core/sync/sync_status_cubit.h"
#include "core/sync/user_stores.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_keys.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "features/settings/presentation/settings_strings.h"
#include "features/settings/presentation/widgets/agent_listing_card.h"
#include "features/settings/presentation/widgets/currency_picker_sheet.h"
#include "features/settings/presentation/widgets/settings_rows.h"
#include "features/settings/presentation/widgets/settings_sync.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// The fallback covers both a missing preference store and a read that throws, so building the list
// does not fail over one switch.
bool readBool(const DevicePreferences *preferences, const QString &key, bool fallback)
{
    if (!preferences)
        return fallback;
    try {
        return preferences->ownerSwitch(key, fallback);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Settings] could not read" << key << e.what();
        return fallback;
    }
}

// A failed write is logged and not reported to the caller, so the switch keeps its new position on
// screen although the device did not store it.
void saveBool(DevicePreferences *preferences, const QString &key, bool value)
{
    if (!preferences)
        return;
    try {
        preferences->setOwnerSwitch(key, value);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Settings] could not save" << key << e.what();
    }
}

// The local preferences with their defaults.
const QList<QPair<QString, bool>> &localPreferences()
{
    // The first two stay on this device. The five notification switches start on, and are the same
    // keys that notificationPreferenceKeys() pairs with a server name.
    static const QList<QPair<QString, bool>> prefs{
        {CacheKeys::ownerPosShowPriceOptions, false}, {CacheKeys::ownerAutoTrackStockExpense, false},
        {CacheKeys::ownerNotifLowStockAlerts, true},  {CacheKeys::ownerNotifExpiryAlerts, true},
        {CacheKeys::ownerNotifSalesAlerts, true},     {CacheKeys::ownerNotifCreditAlerts, true},
        {CacheKeys::ownerNotifIouAlerts, true},
    };
    return prefs;
}

// A circle with the initials on the accent gradient.
class InitialsAvatar : public QWidget {
public:
    explicit InitialsAvatar(QString initials) : m_initials(std::move(initials))
    {
        setObjectName(QStringLiteral("avatar"));
        setFixedSize(52, 52);
    }
    QString initials() const { return m_initials; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the top left corner to the bottom right one.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor::fromRgba(KivoColors::accent));
        g.setColorAt(1, QColor::fromRgba(KivoColors::deepBlue));
        p.setBrush(g);
        // No outline for the disc; the pen is set to white afterwards, because text is drawn with
        // the pen and not with the brush.
        p.setPen(Qt::NoPen);
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
};

// A card painted like the rows.
class CardBox : public QWidget {
public:
    void paintEvent(QPaintEvent *) override { paintSettingsCard(this); }
};

} // namespace

// Pairs each local notification key with the server's name for it. setPreference() uses it to
// decide what is sent, and refreshNotificationPrefsFromApi() to place what comes back; a key not
// listed here stays local.
const QList<QPair<QString, QString>> &notificationPreferenceKeys()
{
    static const QList<QPair<QString, QString>> keys{
        {CacheKeys::ownerNotifLowStockAlerts, QStringLiteral("lowStockAlerts")},
        {CacheKeys::ownerNotifExpiryAlerts, QStringLiteral("expiryAlerts")},
        {CacheKeys::ownerNotifSalesAlerts, QStringLiteral("saleAlerts")},
        {CacheKeys::ownerNotifCreditAlerts, QStringLiteral("creditAlerts")},
        {CacheKeys::ownerNotifIouAlerts, QStringLiteral("iouAlerts")},
    };
    return keys;
}

// ---- the shared parts --------------------------------------------------------------------------

SettingsListBase::SettingsListBase(SettingsDependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    // The first rebuild() is left to the subclass constructors: while this one runs, a virtual
    // call cannot reach their fill() yet.
    if (m_deps.session)
        connect(m_deps.session, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
    if (m_deps.current)
        connect(m_deps.current.get(), &Session::changed, this, [this] { rebuild(); });
    // Sync changes refresh their own part and not the whole list, so the other rows are not made
    // again for each change of the sync state.
    if (m_deps.syncStatus)
        connect(m_deps.syncStatus, &StateHolderBase::stateChanged, this, [this] { refreshSync(); });
    if (m_deps.theme)
        connect(m_deps.theme, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
}

QJsonObject SettingsListBase::user() const
{
    return m_deps.user ? m_deps.user() : QJsonObject();
}

// Searches the rows made by addRow(), by their translated title, and returns the first match or
// null. Switches, choices and the delete-account row are not in m_rows, so they are not found
// here.
SettingsRow *SettingsListBase::row(const QString &title) const
{
    for (SettingsRow *r : m_rows)
        if (r->title() == title)
            return r;
    return nullptr;
}

void SettingsListBase::rebuild()
{
    const SettingsStrings s(l10nOf(this));
    setTitle(s.settings());
    // Read before the page is replaced and set again at the end, so that a rebuild does not throw
    // the user back to the top.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // These point into the page that is about to go. They are cleared before fill(), which sets
    // the ones the new page has.
    m_rows.clear();
    m_syncRow = nullptr;
    m_syncHost = nullptr;
    m_logOut = nullptr;
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("settingsColumn"));
    column.layout->setSpacing(8);
    fill(column.layout);
    column.layout->addStretch(1);
    m_scroll = column.root;
    setBody(column.root);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

void SettingsListBase::addSection(QVBoxLayout *column, const QString &title)
{
    // The gap separates a section from what is above it, so the first section of an empty column
    // gets none. In the owner's list the banner's host comes first, so "account" does get one.
    if (column->count() > 0)
        column->addSpacing(16);
    column->addWidget(settingsSectionHeader(title));
}

SettingsRow *SettingsListBase::addRow(QVBoxLayout *column, const QString &icon, const QString &title,
                                      const QString &subtitle, std::function<void()> onTap)
{
    auto *r = new SettingsRow({icon, title, subtitle, std::nullopt, std::nullopt}, std::move(onTap));
    column->addWidget(r);
    m_rows.append(r);
    return r;
}

void SettingsListBase::addPush(QVBoxLayout *column, const QString &icon, const QString &title, const QString &subtitle,
                               Place place)
{
    addRow(column, icon, title, subtitle, [this, place] { open(place); });
}

void SettingsListBase::open(Place place)
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, place);
}

void SettingsListBase::addAppearance(QVBoxLayout *column)
{
    const SettingsStrings s(l10nOf(this));
    addSection(column, s.appearance());
    // The order must match the labels passed to the choice below: Dark is 0, Light 1 and System 2.
    // The same list turns the saved mode into an index and the tapped index back into a mode.
    // Without a theme cubit, 2 (System) is shown as chosen.
    static const QList<ThemeMode> modes{ThemeMode::Dark, ThemeMode::Light, ThemeMode::System};
    const int theme = m_deps.theme ? int(modes.indexOf(m_deps.theme->state())) : 2;
    ThemeCubit *themeCubit = m_deps.theme;
    column->addWidget(new SettingsChoice(QStringLiteral("palette"), s.theme(), {s.dark(), s.light(), s.system()}, theme,
                                         [themeCubit](int i) {
                                             if (themeCubit)
                                                 Guarded::startDetached(themeCubit->setTheme(modes[i]));
                                         }));
    LocaleCubit *locale = m_deps.locale;
    column->addWidget(new SettingsChoice(
        QStringLiteral("language"), s.language(), {s.english(), s.french()}, s.isFrench() ? 1 : 0, [locale](int i) {
            // Index 1 is French, as in the labels above: tapping it sets "fr", and the other
            // choice sets "en".
            if (locale)
                Guarded::startDetached(locale->setLocale(i == 1 ? QStringLiteral("fr") : QStringLiteral("en")));
        }));
}

void SettingsListBase::addSync(QVBoxLayout *column)
{
    const SettingsStrings s(l10nOf(this));
    addSection(column, s.sync());
    // The row sits in a host with a layout of its own, so refreshSync() can replace it without
    // touching the rows around it.
    m_syncHost = new QWidget;
    auto *host = new QVBoxLayout(m_syncHost);
    host->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_syncHost);
    refreshSync();
}

void SettingsListBase::replaceIn(QWidget *host, QWidget *next)
{
    if (!host)
        return;
    // The old content goes first, so the host holds at most one widget. With a null next, the host
    // is hidden as well, and an empty one takes no room in the column.
    clearLayout(host->layout());
    if (next)
        host->layout()->addWidget(next);
    host->setVisible(next != nullptr);
}

void SettingsListBase::refreshSync()
{
    // Without a host there is nothing to fill: rebuild() resets the pointer, and addSync() sets it
    // again before it calls this.
    if (!m_syncHost)
        return;
    const SettingsStrings s(l10nOf(this));
    const SyncStatusState state = m_deps.syncStatus ? m_deps.syncStatus->state() : SyncStatusState::idle();
    // The row is made anew for each state. reviewsRejected() decides whether it is worded for an
    // owner or for a salesperson, and showSyncDetails() makes the same choice for its sheet.
    m_syncRow = makeSyncStatusRow(
        state, s.isFrench(), [this] { showSyncDetails(); },
        reviewsRejected() ? SyncReader::owner : SyncReader::salesperson);
    replaceIn(m_syncHost, m_syncRow);
}

void SettingsListBase::addSupportAndLogOut(QVBoxLayout *column)
{
    const SettingsStrings s(l10nOf(this));
    addSection(column, s.support());
    addPush(column, QStringLiteral("help_outline"), s.faq(), {}, Place::faq);
    addPush(column, QStringLiteral("support_agent"), s.contactSupport(), {}, Place::contactSupport);
    addPush(column, QStringLiteral("bug_report"), s.reportBug(), {}, Place::bugReport);
    addPush(column, QStringLiteral("privacy_tip"), s.privacy(), {}, Place::privacyPolicy);
    addPush(column, QStringLiteral("description"), s.terms(), {}, Place::termsOfUse);
    column->addSpacing(16);
    auto *logOut = new QPushButton(s.logOut());
    logOut->setObjectName(QStringLiteral("logOutButton"));
    logOut->setMinimumHeight(52);
    logOut->setCursor(Qt::PointingHandCursor);
    logOut->setIcon(KivoIcons::material(QStringLiteral("logout"), KivoQColors::failure));
    AppStyle::mark(logOut, AppStyle::Look::dangerOutlineButton);
    // Logging out goes through the sheet of confirmLogout(), which is given the number of changes
    // still waiting.
    connect(logOut, &QPushButton::clicked, this, [this] {
        KivoHaptics::mediumImpact();
        confirmLogout();
    });
    column->addWidget(logOut);
    m_logOut = logOut;
}

void SettingsListBase::showSyncDetails()
{
    const SyncStatusState state = m_deps.syncStatus ? m_deps.syncStatus->state() : SyncStatusState::idle();
    SyncDetailsSheet::Actions actions;
    // The reader keeps its own shared pointers and not the screen, so the queue and the stores
    // live as long as the sheet's action does.
    std::shared_ptr<SyncQueueOps> queue = m_deps.queue;
    std::shared_ptr<UserStores> stores = m_deps.userStores;
    // Without a queue the sheet gets an empty list. Without the user's stores it gets the whole
    // queue, and with them a filter that asks, for each payload, whether the current store takes
    // it.
    actions.readQueue = [queue, stores] {
        if (!queue)
            return QList<QVariantMap>();
        if (!stores)
            return queue->getSyncQueueDiagnostics();
        return queue->getSyncQueueDiagnostics(
            [&stores](const QString &payload) { return stores->currentStoreTakesPayload(payload); });
    };
    actions.retryAll = m_deps.retryAll;
    actions.copyToServer = m_deps.copyToServer;
    auto *sheet = new SyncDetailsSheet(this, state, std::move(actions),
                                       reviewsRejected() ? SyncReader::owner : SyncReader::salesperson);
    sheet->open(this);
}

void SettingsListBase::confirmLogout()
{
    // Stays 0 when there is nothing to count with or the count throws; the sheet opens in any
    // case, so a failed count does not keep the user from logging out.
    qint64 waiting = 0;
    try {
        // The user's own changes (their stores'), as the sync status counts them.
        if (m_deps.syncStatus) {
            waiting = m_deps.syncStatus->unsent();
        } else if (m_deps.queue) {
            // The fallback without a sync status counts the whole queue: 3 pending and 2 failed
            // changes give 5.
            const SyncQueueCounts counts = m_deps.queue->syncCounts();
            waiting = counts.pendingCount + counts.failedCount;
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Settings] could not count the waiting changes:" << e.what();
    }
    auto *sheet = new LogOutSheet(this, m_deps.logOut, waiting);
    sheet->open(this);
}

// ---- the owner's list --------------------------------------------------------------------------

OwnerSettingsScreen::OwnerSettingsScreen(SettingsDependencies deps, QWidget *parent)
    : SettingsListBase(std::move(deps), parent)
{
    setObjectName(QStringLiteral("ownerSettingsScreen"));
    // The values must be in m_prefs before rebuild(), because addSwitch() takes each switch's
    // position from there and a missing key would read as off.
    for (const auto &[key, fallback] : localPreferences())
        m_prefs.insert(key, readBool(m_deps.preferences.get(), key, fallback));
    rebuild();
    // Started after the rows exist, since the server's answer is written into the switches. It is
    // not waited for, so the page first shows the values of the device.
    Guarded::startDetached(refreshNotificationPrefsFromApi());
}

// Tells a refresh still waiting for the server that the screen is gone. The coroutine holds its
// own copy of the shared flag and checks it before it touches a member.
OwnerSettingsScreen::~OwnerSettingsScreen()
{
    *m_alive = false;
}

qint64 OwnerSettingsScreen::rejectedCount() const
{
    if (!m_deps.deadLetters)
        return 0;
    try {
        // Narrowed to the current store; without one, no store id is passed. A failed count gives
        // 0, which leaves the row out of the list.
        const std::optional<StoreModel> store = sessionStore(m_deps.current);
        return m_deps.deadLetters->countDeadLetters(store ? std::optional<QString>(store->id) : std::nullopt);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Settings] could not count the rejected items:" << e.what();
        return 0;
    }
}

void OwnerSettingsScreen::fill(QVBoxLayout *column)
{
    const SettingsStrings s(l10nOf(this));
    // The map and the banner pointer refer to the previous page. addSwitch() fills the map again
    // as the new rows are made.
    m_switches.clear();
    m_banner = nullptr;
    m_bannerHost = new QWidget;
    auto *bannerLayout = new QVBoxLayout(m_bannerHost);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_bannerHost);
    refreshBanner();

    addSection(column, s.account());
    const QJsonObject u = user();
    QString name = u.value(QStringLiteral("fullName")).toString().trimmed();
    // The name is trimmed first, so one made of spaces counts as missing too, and the initials are
    // then taken from the general word for an owner.
    if (name.isEmpty())
        name = s.owner();
    const QJsonValue phoneValue = u.value(QStringLiteral("phone"));
    // A phone that is missing or null is not a JSON string, and shows the "no phone" text.
    const QString phone = phoneValue.isString() ? phoneValue.toString().trimmed() : s.noPhone();
    auto *profile = new CardBox;
    profile->setObjectName(QStringLiteral("profileTile"));
    auto *p = new QHBoxLayout(profile);
    p->setContentsMargins(16, 14, 16, 14);
    p->setSpacing(14);
    p->addWidget(new InitialsAvatar(settingsInitials(name, QStringLiteral("O"))));
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    QLabel *nameLabel = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("profileName"));
    nameLabel->setText(name);
    who->addWidget(nameLabel);
    QLabel *phoneLabel = kivoLabel(AppTextStyles::mono(13, KivoQColors::secondaryText).withLetterSpacing(0),
                                   std::nullopt, QStringLiteral("profilePhone"));
    phoneLabel->setText(phone);
    who->addWidget(phoneLabel);
    p->addLayout(who, 1);
    auto *edit = new QPushButton(s.editProfile());
    edit->setObjectName(QStringLiteral("editProfile"));
    edit->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(edit, AppStyle::Look::textButton);
    connect(edit, &QPushButton::clicked, this, [this] {
        KivoHaptics::selectionClick();
        open(Place::editProfile);
    });
    p->addWidget(edit);
    column->addWidget(profile);

    addPush(column, QStringLiteral("lock"), s.changePin(), s.changePinSubtitle(), Place::changePin);
    const qint64 rejected = rejectedCount();
    if (rejected > 0)
        addPush(column, QStringLiteral("error_outline"), s.rejectedItems(), s.rejectedCount(rejected),
                Place::rejectedItems);
    addPush(column, QStringLiteral("receipt_long"), s.receiptLayout(), s.receiptLayoutSubtitle(), Place::receiptLayout);
    const std::optional<StoreModel> current = sessionStore(m_deps.current);
    // An empty id stands for "no current store": the listing card is then removed and no new one
    // is made.
    const QString listingStore = current ? current->id : QString();
    // The card stays while the store does: it loads once per opening of the list.
    if (m_listing && (listingStore.isEmpty() || listingStore != m_listingStore)) {
        // Reached when the store has changed or is gone, for example from store A to B; the card
        // for B is then made below.
        m_listing->deleteLater();
        m_listing = nullptr;
    }
    if (!listingStore.isEmpty()) {
        if (!m_listing)
            m_listing = new AgentListingCard(listingStore, m_deps.api, m_deps.preferences, this);
        // A kept card is moved into the new column here, before rebuild() replaces the old page,
        // so it does not go with that page. Moving a widget to another parent hides it, which is
        // why show() follows.
        column->addWidget(m_listing);
        m_listing->show();
        m_listingStore = listingStore;
    }
    addRow(column, QStringLiteral("download"), s.exportData(), s.exportDataSubtitle(),
           [this] { open(Place::exportData); });

    addSection(column, s.storesSection());
    const KivoCurrency currency = currencyForCode(current ? std::optional<QString>(current->currency) : std::nullopt);
    addRow(column, QStringLiteral("payments"), s.currency(), currency.name(s.isFrench()),
           [this] { Guarded::startDetached(changeCurrency()); });
    // A store list that is not known yet counts as 0 stores.
    const qint64 storeCount = m_deps.current ? m_deps.current->stores().value_or(QList<StoreModel>()).size() : 0;
    addPush(column, QStringLiteral("storefront"), s.manageStores(), s.activeStores(storeCount), Place::stores);
    addPush(column, QStringLiteral("store"), s.currentStoreSettings(), s.currentStoreSubtitle(), Place::storeSettings);

    addAppearance(column);

    addSection(column, s.pos());
    addSwitch(column, QStringLiteral("point_of_sale"), CacheKeys::ownerPosShowPriceOptions, s.priceOptions(),
              s.priceOptionsSubtitle());
    addSection(column, s.expenses());
    addSwitch(column, QStringLiteral("money_off"), CacheKeys::ownerAutoTrackStockExpense, s.autoTrack(),
              s.autoTrackSubtitle());
    addSection(column, s.notifications());
    addSwitch(column, QStringLiteral("inventory_2"), CacheKeys::ownerNotifLowStockAlerts, s.lowStock(),
              s.lowStockSubtitle());
    addSwitch(column, QStringLiteral("event_busy"), CacheKeys::ownerNotifExpiryAlerts, s.expiry(), s.expirySubtitle());
    addSwitch(column, QStringLiteral("trending_up"), CacheKeys::ownerNotifSalesAlerts, s.salesAlerts(),
              s.salesAlertsSubtitle());
    addSwitch(column, QStringLiteral("account_balance_wallet"), CacheKeys::ownerNotifCreditAlerts, s.creditAlerts(),
              s.creditAlertsSubtitle());
    addSwitch(column, QStringLiteral("swap_horiz"), CacheKeys::ownerNotifIouAlerts, s.iouAlerts(),
              s.iouAlertsSubtitle());

    addSync(column);
    addSupportAndLogOut(column);

    addSection(column, s.dangerZone());
    SettingsRow::Look danger{
        QStringLiteral("delete_outline"), s.deleteAccount(), {}, KivoQColors::failure, std::nullopt};
    // Made directly and not with addRow(), because it needs the failure colour in its look.
    auto *remove = new SettingsRow(danger, [this] { open(Place::deleteAccount); });
    column->addWidget(remove);
}

void OwnerSettingsScreen::refreshBanner()
{
    if (!m_bannerHost)
        return;
    const SyncStatusState sync = m_deps.syncStatus ? m_deps.syncStatus->state() : SyncStatusState::idle();
    m_banner = UnsyncedDataBanner::forState(sync);
    // If forState() gives no banner, replaceIn() hides the host.
    replaceIn(m_bannerHost, m_banner);
}

// The base class calls this on each sync change, and also from addSync() while the page is being
// filled. The banner's host exists by then, as fill() makes it first.
void OwnerSettingsScreen::refreshSync()
{
    SettingsListBase::refreshSync();
    refreshBanner();
}

void OwnerSettingsScreen::addSwitch(QVBoxLayout *column, const QString &icon, const QString &key, const QString &title,
                                    const QString &subtitle)
{
    auto *row = new SettingsSwitchRow(icon, title, subtitle, m_prefs.value(key), [this, key](bool on) {
        // The flag is set while server values are written into the switches. Without this test,
        // each of them would be saved and sent straight back to the server.
        if (!m_applyingServer)
            setPreference(key, on);
    });
    row->setObjectName(QStringLiteral("switch_") + key);
    column->addWidget(row);
    m_switches.insert(key, row);
}

void OwnerSettingsScreen::setPreference(const QString &key, bool value)
{
    // The map and the device are updated before the server is asked, and are not rolled back when
    // sending fails. The map matters because the next rebuild() sets the switch from it.
    m_prefs.insert(key, value);
    saveBool(m_deps.preferences.get(), key, value);
    for (const auto &[local, server] : notificationPreferenceKeys()) {
        if (local != key)
            continue;
        if (!m_deps.api)
            return;
        // The values are passed as parameters, not captured: a coroutine keeps its parameters in
        // its own frame, while captures would end with this temporary lambda. It does not use the
        // screen either, so the request can finish after the page is closed.
        Guarded::startDetached([](std::shared_ptr<SettingsApi> api, QString server, bool value) -> QCoro::Task<> {
            try {
                co_await api->setNotificationPreference(server, value);
            } catch (const std::exception &e) {
                qInfo().noquote() << "[Settings] notification preference not sent:" << e.what();
            }
        }(m_deps.api, server, value));
    }
}

QCoro::Task<> OwnerSettingsScreen::refreshNotificationPrefsFromApi()
{
    // Both copies are taken before the wait, because members may not be read after it until the
    // flag has been checked.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<SettingsApi> api = m_deps.api;
    if (!api)
        co_return;
    NotificationPreferences server;
    try {
        server = co_await api->notificationPreferences();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Settings] notification preferences not read:" << e.what();
        co_return;
    }
    if (!*alive)
        co_return;
    // A key the server left out keeps its local value: an answer with just "saleAlerts" set to
    // false turns off the sales switch and leaves the other four.
    for (const auto &[local, key] : notificationPreferenceKeys())
        if (server.contains(key))
            m_prefs.insert(local, server.value(key));
    m_applyingServer = true;
    // The switches are set in place, without a rebuild. One that is not on the page gives a null
    // row and is skipped; its value is still in m_prefs for the next fill().
    for (const auto &[local, key] : notificationPreferenceKeys())
        if (SettingsSwitchRow *row = m_switches.value(local))
            row->toggle()->setChecked(m_prefs.value(local));
    m_applyingServer = false;
    // Saved here by hand, since the switch handlers were held back above. This makes the server's
    // values the starting point for the next opening.
    for (const auto &[local, key] : notificationPreferenceKeys())
        saveBool(m_deps.preferences.get(), local, m_prefs.value(local));
}

QCoro::Task<> OwnerSettingsScreen::changeCurrency()
{
    const std::optional<StoreModel> current = sessionStore(m_deps.current);
    // No sheet opens without a store, without store actions, or while a store switch is under way.
    if (!current || !m_deps.storeActions || m_deps.storeActions->isSwitching())
        co_return;
    // The coroutine keeps a copy, so the update below names the store the sheet was opened for
    // even if another becomes current in the meantime.
    const StoreModel store = *current;
    auto *sheet = new CurrencyPickerSheet(this, currencyForCode(store.currency));
    // The sheet and the screen can both be deleted while the coroutine waits; these pointers then
    // turn null and it stops.
    QPointer<CurrencyPickerSheet> picker = sheet;
    QPointer<OwnerSettingsScreen> self = this;
    sheet->open(this);
    co_await qCoro(sheet, &KivoSheetContent::finished);
    if (!self || !picker)
        co_return;
    const std::optional<KivoCurrency> chosen = picker->result();
    // Closing the sheet without a choice, or choosing the currency the store already has, sends
    // nothing and shows no message.
    if (!chosen || chosen->code == store.currency)
        co_return;
    const SettingsStrings s(l10nOf(this));
    Guarded::startDetached(m_deps.storeActions->add(UpdateStoreCurrency{store.id, chosen->code}));
    kivoShowSnackBar(this, s.currencyUpdated(), QColor::fromRgba(KivoColors::success));
}

// ---- the salesperson's list ----------------------------------------------------------------------

SalespersonSettingsScreen::SalespersonSettingsScreen(SettingsDependencies deps, QWidget *parent)
    : SettingsListBase(std::move(deps), parent)
{
    setObjectName(QStringLiteral("salespersonSettingsScreen"));
    // Added to the rebuild that the base class already connects: when the session ends, the
    // salesperson is also taken to the welcome place.
    if (m_deps.session)
        connect(m_deps.session, &StateHolderBase::stateChanged, this, [this] {
            if (m_deps.signedIn && !m_deps.signedIn())
                if (m_deps.navigator)
                    m_deps.navigator->goTo(this, Place::welcome);
        });
    rebuild();
}

void SalespersonSettingsScreen::fill(QVBoxLayout *column)
{
    const SettingsStrings s(l10nOf(this));
    addSection(column, s.account());
    const QJsonObject u = user();
    QString name = u.value(QStringLiteral("fullName")).toString().trimmed();
    // A blank name falls back to the word for a salesperson, as in the owner's list, and the
    // initials follow it.
    if (name.isEmpty())
        name = s.salesperson();
    const QJsonValue phoneValue = u.value(QStringLiteral("phone"));
    const QString phone = phoneValue.isString() ? phoneValue.toString().trimmed() : s.noPhone();
    const std::optional<StoreModel> store = sessionStore(m_deps.current);
    auto *card = new CardBox;
    card->setObjectName(QStringLiteral("accountCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(new InitialsAvatar(settingsInitials(name, QStringLiteral("S"))));
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    QLabel *nameLabel = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("profileName"));
    nameLabel->setText(name);
    who->addWidget(nameLabel);
    QLabel *phoneLabel = kivoLabel(AppTextStyles::mono(13, KivoQColors::secondaryText).withLetterSpacing(0),
                                   std::nullopt, QStringLiteral("profilePhone"));
    phoneLabel->setText(phone);
    who->addWidget(phoneLabel);
    QLabel *storeLabel =
        kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText), std::nullopt, QStringLiteral("storeName"));
    storeLabel->setText(store ? store->name : s.noStore());
    who->addWidget(storeLabel);
    row->addLayout(who, 1);
    row->addWidget(new KivoTag(s.salesperson(), QColor::fromRgba(KivoColors::information)));
    column->addWidget(card);
    // The row looks like the owner's but opens the salesperson's own place for changing the PIN.
    addPush(column, QStringLiteral("lock"), s.changePin(), s.changePinSubtitle(), Place::salespersonChangePin);
    addAppearance(column);
    addSync(column);
    addSupportAndLogOut(column);
}

// ---- the hub ------------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(SettingsDependencies deps, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("settingsScreen"));
    // The list inside is the form (its fields, its back button): the hub only holds it.
    KivoKeys::markForm(this, false);
    // The lists listen to the session themselves, so the hub just has to decide whether the other
    // list is now the right one.
    if (m_deps.session)
        connect(m_deps.session, &StateHolderBase::stateChanged, this, [this] { choose(); });
    choose();
}

void SettingsScreen::choose()
{
    // The owner's list (stores, expenses, account deletion) only for a signed-in owner or
    // admin; any other role, and nobody signed in, get the salesperson's.
    const bool signedIn = m_deps.signedIn && m_deps.signedIn();
    // The role is empty when nobody is signed in or no user can be read. An empty role is neither
    // "owner" nor "admin", so the test below then gives the salesperson's list.
    const QString role = signedIn && m_deps.user ? m_deps.user().value(QStringLiteral("role")).toString() : QString();
    const bool salesperson = role != QLatin1String("owner") && role != QLatin1String("admin");
    // As long as the kind of list stays the same, the one shown is kept with its scroll position
    // and switches. The first call has no list yet and goes on.
    if (m_list && salesperson == m_salesperson)
        return;
    m_salesperson = salesperson;
    // Each list gets its own copy of the dependencies, so the hub can hand them out again when the
    // role changes.
    if (salesperson)
        m_list = new SalespersonSettingsScreen(m_deps);
    else
        m_list = new OwnerSettingsScreen(m_deps);
    // The list that was shown leaves the page at once and is deleted later.
    setBody(m_list);
}
