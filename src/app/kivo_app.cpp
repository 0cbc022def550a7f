/*
 * Assembles the root window and ties its parts to the shared providers. The constructor builds
 * side bar, router, permission watch and update gate in that order, then connects the signals that
 * drive them; a stacked layout shows either the gate or the maintenance screen. State changes in
 * the providers come back as calls to applyTheme(), applyLocale(), rebuild() or the permission
 * recheck. Store data is pulled by a schedule that exists only when its services are registered,
 * and foreground messages are sorted by type into a profile refresh, a store refresh or the
 * revocation sequence. Optional services are looked up so that a missing one leaves its feature
 * out.
 */
#include "app/kivo_app.h"

#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/routes/app_sidebar.h"
#include "app/routes/permission_watch.h"
#include "app/routes/route_guards.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/maintenance/maintenance_screen.h"
#include "core/services/notification_service.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/sync_worker.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_gate.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/dashboard/data/store_repository.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "l10n/app_localizations.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QShortcut>
#include <QStackedLayout>
#include <QTranslator>
#include <QVBoxLayout>
#include <exception>

KivoApp::KivoApp(RootProviders &providers, QWidget *parent) : KivoApp(providers, Options{}, parent) {}

// The order matters here: the router takes the side bar's model, the permission watch and the gate
// take the router, and rebuild() needs both gate and router, so it comes last. The providers are
// kept by reference and must outlive the window.
KivoApp::KivoApp(RootProviders &providers, Options options, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_steps(defaultSteps(providers))
{
    setObjectName(QStringLiteral("kivoApp"));
    setWindowTitle(QStringLiteral("Kivo"));
    setMinimumSize(360, 560);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // Theme and language take effect at once, without animation.
    connect(&m_providers.theme(), &ThemeCubit::stateChanged, this, &KivoApp::applyTheme);
    connect(&m_providers.locale(), &LocaleCubit::stateChanged, this, &KivoApp::applyLocale);
    // The connections above report only later changes, so the present theme and language are
    // applied by hand once.
    applyTheme();
    applyLocale();

    RootProviders *root = &m_providers;
    AppRouter::Redirect redirect = options.redirect;
    if (!redirect) {
        // auth() would make the sign-in bloc on first use, so hasAuth() is asked first and the
        // guard gets null when there is none.
        redirect = [root](const QString &path) {
            return appRedirectFromLocator(root->locator(), path, root->hasAuth() ? &root->auth() : nullptr);
        };
    }
    // Section pages carry the owner's side bar only for a member who may use its destinations.
    auto sectionFrame = [root] { return showsOwnerFrame(root->locator(), root->hasAuth() ? &root->auth() : nullptr); };
    // The side bar's items: the route table's destinations the session's member may open.
    ServiceLocator *locator = &m_providers.locator();
    // The routes are copied here and moved into the router just below, so the side bar has to be
    // made first. Asking for the session also makes the store holder if it does not exist yet.
    m_sidebar = new AppSidebar(
        options.routes, m_providers.sessionPtr(),
        [locator](const QString &storeId) {
            const auto db = locator->getIfRegistered<AppDatabase>();
            return db && db->stockLedger().sellsPhones(storeId);
        },
        sidebarSourcesOf(m_providers.locator()), this);
    m_router =
        new AppRouter({std::move(options.routes), std::move(redirect), m_sidebar->model(), std::move(sectionFrame)});
    // A store's first phone, added here or pulled from another computer, brings "Swap" at once.
    try {
        // The side bar is the connection's context object, so the connection ends when the side
        // bar is destroyed.
        if (const auto db = m_providers.locator().getIfRegistered<AppDatabase>())
            connect(db.get(), &AppDatabase::tablesChanged, m_sidebar, [this](const QSet<QString> &tables) {
                if (tables.contains(StockLedgerOps::sellsPhonesTable()))
                    m_sidebar->rebuild();
            });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[KivoApp] side bar does not follow the stock:" << e.what();
    }
    // The guard runs again on every start-up decision, and whenever the store list or the
    // current store changes (a member's role and flags come with the store): a page the member
    // may no longer open closes.
    m_permissions = new PermissionWatch(
        m_router,
        [root] {
            // Stays null when the lookup throws or finds nothing; the member is then worked out
            // without a store list.
            std::shared_ptr<StoreBloc> stores;
            try {
                stores = root->locator().getIfRegistered<StoreBloc>();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[KivoApp] store list unreadable:" << e.what();
            }
            return signedInMember(root->hasAuth() ? &root->auth() : nullptr, stores.get());
        },
        this);
    // The side bar offers what the guard now lets the member open.
    connect(m_permissions, &PermissionWatch::answerChanged, m_sidebar, &AppSidebar::rebuild);
    try {
        if (m_providers.locator().isRegistered<AppStartCubit>())
            m_router->listenTo(new RouterRefreshStream(&m_providers.appStart(), m_router));
        if (m_providers.locator().isRegistered<StoreBloc>())
            connect(&m_providers.store(), &StateHolderBase::stateChanged, m_permissions, &PermissionWatch::recheck);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[KivoApp] start decision unavailable:" << e.what();
    }
    // A change the member may no longer make is refused before it is queued.
    try {
        // The gate gets the same session object as the side bar, so both judge the same member.
        if (m_providers.locator().isRegistered<StoreBloc>() && m_providers.locator().isRegistered<AppDatabase>())
            m_providers.locator().get<AppDatabase>()->setQueueGate(queueGateFor(m_providers.sessionPtr()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[KivoApp] queue gate not set:" << e.what();
    }
    // The router enters the window only through the gate; the stack never holds it directly.
    m_gate = new AppUpdateGate(&m_providers.appUpdate(), m_router);
    m_stack->addWidget(m_gate);

    connect(&m_providers.maintenance(), &MaintenanceCubit::stateChanged, this, [this] { rebuild(); });
    // Called for its effect: the first call makes the cubit and starts loading the unread count.
    if (m_providers.locator().isRegistered<NotificationCubit>())
        m_providers.notifications();

    Guarded::startDetached(LocalNotificationService::initialize());
    connect(&appNotificationService(), &NotificationService::foregroundMessage, this, &KivoApp::onForegroundMessage);
    // Only a return counts as a resume, not the first activation. Inactive then active at start
    // leaves m_leftForeground false, because m_hasBeenActive is still false, and nothing runs. A
    // later inactive sets m_leftForeground, and the next active calls onResumed() once and clears
    // it.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            const bool resumed = m_leftForeground;
            m_hasBeenActive = true;
            m_leftForeground = false;
            if (resumed)
                onResumed();
        } else if (m_hasBeenActive) {
            m_leftForeground = true;
        }
    });

    startStoreRefresh();
    for (const QKeySequence &key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *refresh = new QShortcut(key, this);
        refresh->setContext(Qt::WindowShortcut);
        connect(refresh, &QShortcut::activated, this, &KivoApp::refreshNow);
    }

    // The first location is set before rebuild() decides what is visible. That call also covers a
    // maintenance state that was already on before the connection above was made.
    m_router->go(options.initialLocation);
    rebuild();
}

// Leaves m_storeRefresh null when the sync service or the store holder is missing; refreshNow()
// and changeEvent() check for that.
void KivoApp::startStoreRefresh()
{
    std::shared_ptr<InitialSyncService> sync;
    try {
        sync = m_providers.locator().getIfRegistered<InitialSyncService>();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[KivoApp] store refresh unavailable:" << e.what();
    }
    if (!sync || !m_providers.locator().isRegistered<StoreBloc>())
        return;
    StoreBloc *stores = &m_providers.store();
    // The lambdas below may be called after the store holder is gone, so they test this guarded
    // pointer instead of using the raw one.
    QPointer<StoreBloc> guard = stores;
    // The pulls are the signed-in member's: their cursors serve no one else.
    sync->followSession(m_providers.sessionPtr());
    m_storeRefresh = new StoreRefreshSchedule(
        std::move(sync),
        [guard]() -> std::optional<QString> {
            if (!guard)
                return std::nullopt;
            // No current store gives nullopt, which tells the schedule that there is nothing to
            // pull.
            const std::optional<StoreModel> store = guard->state().currentStore();
            return store ? std::optional<QString>(store->id) : std::nullopt;
        },
        this);
    connect(stores, &StateHolderBase::stateChanged, m_storeRefresh, &StoreRefreshSchedule::storeChanged);
    // The store list, with the member's permission flags in each store, is read again with
    // every refresh of the store (scheduled, on activation, on the refresh key): a flag the
    // owner grants or withdraws reaches an open window.
    connect(m_storeRefresh, &StoreRefreshSchedule::runFinished, stores, [guard](const QString &, bool ran) {
        // A run reported as not carried out starts no fetch, so the store list is read again only
        // after a real refresh.
        if (ran && guard)
            Guarded::startDetached(guard->add(FetchStores{}));
    });
    // A store may already be current before the connection above exists, so the schedule is told
    // once by hand.
    m_storeRefresh->storeChanged();
}

// The two halves are independent: the list on screen is refreshed even when there is no schedule,
// and the schedule runs even when the page has no list to pull.
void KivoApp::refreshNow()
{
    if (m_storeRefresh)
        m_storeRefresh->refreshNow();
    QWidget *screen = showsMaintenance() ? nullptr : m_router->currentScreen();
    if (!screen)
        return;
    // Stops at the first visible scroll area that has a pull-to-refresh, so one key press triggers
    // at most one list. Hidden areas, such as those on a tab not shown, are passed over.
    for (QAbstractScrollArea *area : screen->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisible())
            continue;
        if (KivoPullToRefresh *pull = KivoPullToRefresh::of(area)) {
            pull->trigger();
            return;
        }
    }
}

// Qt sends ActivationChange both when the window gains and when it loses activation, hence the
// isActiveWindow() test. This also fires when the window becomes active again after one of the
// application's own dialogs, where the application as a whole never left the foreground.
void KivoApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_storeRefresh)
        m_storeRefresh->windowActivated();
}

// Defined here because the header only forward-declares QTranslator, and destroying the unique_ptr
// to it needs the complete type.
KivoApp::~KivoApp() = default;

bool KivoApp::showsMaintenance() const
{
    return m_maintenance && m_stack->currentWidget() == m_maintenance;
}

QWidget *KivoApp::currentPage() const
{
    return showsMaintenance() ? nullptr : m_gate.data();
}

// Brings the stack in line with the maintenance state and may be called any number of times. A
// second maintenance signal while the screen is up returns early, so only one screen exists at a
// time.
void KivoApp::rebuild()
{
    const bool maintenance = m_providers.maintenance().inMaintenance();
    if (maintenance) {
        if (m_maintenance)
            return;
        // The pages are not kept while the maintenance screen stands in their place.
        m_router->setSuspended(true);
        m_maintenance = new MaintenanceScreen(&m_providers.maintenance(), kivoIsFrench());
        m_stack->addWidget(m_maintenance);
        m_stack->setCurrentWidget(m_maintenance);
        return;
    }
    if (m_maintenance) {
        // removeWidget() takes the screen out of the layout without deleting it. Deletion is
        // deferred because this runs in a signal handler that the screen itself may have set off.
        // The pointer is cleared at once: if maintenance came back before the deferred deletion, a
        // pointer still set would make the early return above skip the new screen.
        m_stack->removeWidget(m_maintenance);
        m_maintenance->deleteLater();
        m_maintenance = nullptr;
    }
    m_stack->setCurrentWidget(m_gate);
    m_router->setSuspended(false);
}

// Turns the chosen mode into a brightness; light is the starting value, so only dark needs an
// assignment.
void KivoApp::applyTheme()
{
    KivoBrightness brightness = KivoBrightness::light;
    switch (m_providers.theme().state()) {
    case ThemeMode::Dark:
        brightness = KivoBrightness::dark;
        break;
    case ThemeMode::Light:
        break;
    case ThemeMode::System:
        // Lightness runs from 0 to 255 and is split in the middle: a window colour of lightness 40
        // gives dark, one of 240 gives light.
        if (QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
            brightness = KivoBrightness::dark;
        break;
    }
    // The brightness is set only when it differs, while the style is installed on every call.
    if (AppTheme::currentBrightness() != brightness)
        AppTheme::setCurrentBrightness(brightness);
    AppStyle::install();
}

// Only "fr" selects French; every other code falls back to English texts.
void KivoApp::applyLocale()
{
    const QString code = m_providers.locale().state().languageCode;
    const AppLocalizations &l10n =
        code == QLatin1String("fr") ? AppLocalizations::french() : AppLocalizations::english();
    AppLocalizations::provide(qApp, l10n);
    // Qt's standard dialogs word their buttons and labels from Qt's own catalogue: without it
    // a French till's save dialog says "Look in" and "Cancel".
    m_qtTexts.reset();
    // Qt's built-in texts are English already, so "en" needs no catalogue. The code forms the file
    // name: "fr" loads qtbase_fr. The previous translator was destroyed by the reset above, which
    // also removes it from the application, so two languages never overlap.
    if (code != QLatin1String("en")) {
        auto qtTexts = std::make_unique<QTranslator>();
        if (qtTexts->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qtTexts.get());
            // The application does not own an installed translator, so the member keeps it alive
            // for as long as it is in use.
            m_qtTexts = std::move(qtTexts);
        } else {
            qInfo().noquote() << "[KivoApp] no Qt catalogue for" << code << "in"
                              << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        }
    }
    // Sent directly, so that the window and its children are told of the change even when no Qt
    // translator was installed.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &change);
}

void KivoApp::refreshAuthProfile()
{
    // The try covers what is thrown before the task is handed over, for instance while auth()
    // makes the bloc; the result of the refresh itself is not awaited.
    try {
        Guarded::startDetached(m_providers.auth().add(AuthRefreshProfileEvent{}));
    } catch (const std::exception &e) {
        qInfo().noquote() << "[KivoApp] profile refresh not started:" << e.what();
    }
}

void KivoApp::checkForUpdate()
{
    try {
        Guarded::startDetached(m_providers.appUpdate().check());
    } catch (const std::exception &e) {
        qInfo().noquote() << "[KivoApp] update check not started:" << e.what();
    }
}

void KivoApp::onResumed()
{
    // Counts returns to the foreground, whatever becomes of the steps started below, none of which
    // is waited for.
    ++m_foregroundReturns;
    refreshAuthProfile();
    Guarded::startDetached(appNotificationService().refreshRegistrationOnResume());
    checkForUpdate();
}

// A message without a type is dropped, and an unknown type does nothing. The store id is optional:
// a permissions message ignores it, a revocation without it still signs the user out, and an alert
// without it is ignored.
void KivoApp::onForegroundMessage(const QVariantMap &data)
{
    const QVariant rawType = data.value(QStringLiteral("type"));
    if (!rawType.isValid() || rawType.isNull())
        return;
    // Trimmed and lowered before comparing, so " Sale_Alert " matches "sale_alert".
    const QString type = rawType.toString().trimmed().toLower();
    const QVariant rawStore = data.value(QStringLiteral("storeId"));
    const std::optional<QString> storeId =
        rawStore.isValid() && !rawStore.isNull() ? std::optional<QString>(rawStore.toString()) : std::nullopt;
    if (type == QLatin1String("permissions_updated")) {
        refreshAuthProfile();
    } else if (type == QLatin1String("access_revoked")) {
        Guarded::startDetached(handleAccessRevoked(storeId));
    } else if (type == QLatin1String("sale_alert") || type == QLatin1String("credit_alert") ||
               type == QLatin1String("iou_alert") || type == QLatin1String("change_iou")) {
        if (storeId && !storeId->isEmpty() && m_steps.refreshStore) {
            try {
                m_steps.refreshStore(*storeId);
            } catch (const std::exception &e) {
                qInfo().noquote() << "[KivoApp] store refresh not started:" << e.what();
            }
        }
    }
}

// Runs as a coroutine that may outlast the window. Until the sign-out it works only on its own
// copies, and a step that throws is logged and counts as "no", so the sequence still reaches the
// sign-out.
QCoro::Task<> KivoApp::handleAccessRevoked(std::optional<QString> storeId)
{
    QPointer<KivoApp> self = this;
    // The copy keeps the step functions, and what their lambdas captured, alive while a step is
    // suspended, even if the window is destroyed or setAccessRevokedSteps() replaces them
    // meanwhile.
    const AccessRevokedSteps steps = m_steps;
    const QString id = storeId.value_or(QString()).trimmed();

    // 1. The changes waiting for upload go to the recovery endpoint before anything is lost.
    bool backedUp = false;
    try {
        if (steps.backupPending)
            backedUp = co_await steps.backupPending(id);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[KivoApp] recovery backup failed:" << e.what();
    }

    // 2. The store's rows go only when the backend confirms the revocation and every queued
    //    row of the store was saved above; otherwise they stay for a later upload.
    if (!id.isEmpty()) {
        bool confirmed = false;
        try {
            if (steps.confirmRevoked)
                confirmed = co_await steps.confirmRevoked(id);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[KivoApp] revocation not confirmed:" << e.what();
        }
        // Both answers must be yes. With confirmed true and backedUp false, for example, the rows
        // stay, and the log line shows which answer was missing.
        if (confirmed && backedUp && steps.wipeStore) {
            try {
                co_await steps.wipeStore(id);
            } catch (const std::exception &e) {
                qInfo().noquote() << "[KivoApp] store wipe failed:" << e.what();
            }
        } else {
            qInfo() << "[KivoApp] store data kept after revocation (confirmed:" << confirmed
                    << ", backed up:" << backedUp << ")";
        }
    }

    // 3. Sign out.
    if (!self)
        co_return;
    try {
        co_await self->m_providers.auth().add(AuthLogoutEvent{});
    } catch (const std::exception &e) {
        qInfo().noquote() << "[KivoApp] sign-out failed:" << e.what();
    }
}

// The lambdas capture the locator and not the window, so a running step needs only the locator to
// stay alive. Services are looked up when a step runs, which lets one be registered later.
KivoApp::AccessRevokedSteps KivoApp::defaultSteps(RootProviders &providers)
{
    ServiceLocator *locator = &providers.locator();
    AccessRevokedSteps steps;
    // Any doubt counts as "not revoked": no repository, no list received, or the store still in
    // the list. Only a received list without the id confirms it: with stores A and B, id C gives
    // true and id B gives false. A received but empty list also gives true.
    steps.confirmRevoked = [locator](QString storeId) -> QCoro::Task<bool> {
        if (!locator->isRegistered<StoreRepository>())
            co_return false;
        const auto stores = co_await locator->get<StoreRepository>()->getMyStores();
        if (!stores)
            co_return false;
        for (const StoreModel &store : *stores) {
            if (store.id == storeId)
                co_return false;
        }
        co_return true;
    };
    // The whole queue goes to the recovery endpoint; the store counts as saved only when every
    // queued change naming it was copied.
    steps.backupPending = [](QString storeId) -> QCoro::Task<bool> {
        SyncWorker &worker = appSyncWorker();
        // The copy must finish before the worker is asked about the store, since the answer
        // concerns what was copied. An empty id is never reported as saved, though the queue is
        // still copied.
        co_await worker.backupPendingToRecovery();
        co_return !storeId.isEmpty() && worker.recoveryCopiedAllOf(storeId);
    };
    steps.wipeStore = [locator](QString storeId) -> QCoro::Task<> {
        if (locator->isRegistered<AppDatabase>())
            locator->get<AppDatabase>()->wipeStoreData(storeId);
        // Nothing is awaited here; the co_return makes the lambda a coroutine, as the step's
        // return type requires.
        co_return;
    };
    // The inner coroutine lambda captures nothing and takes the service and the id as arguments.
    // Arguments live in the coroutine's frame, while captures would vanish with the temporary
    // lambda as soon as this statement ends.
    steps.refreshStore = [locator](QString storeId) {
        if (!locator->isRegistered<InitialSyncService>())
            return;
        // Forced, started without waiting; its failure is only logged.
        Guarded::startDetached([](std::shared_ptr<InitialSyncService> sync, QString id) -> QCoro::Task<> {
            try {
                co_await sync->runIfNeeded(id, true);
            } catch (const std::exception &e) {
                qInfo().noquote() << "[KivoApp] store refresh failed:" << e.what();
            }
        }(locator->get<InitialSyncService>(), storeId));
    };
    return steps;
}
