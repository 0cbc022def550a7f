#include "core/bloc/store_bloc.h"
#include "core/di/service_locator.h"
#include "core/motion/kivo_motion.h"
#include "core/network/api_client.h"
#include "core/router/app_router.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_theme.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "features/dashboard/data/store_repository.h"
#include "l10n/app_localizations.h"
#include "support/backend_fixture.h"
#include "support/memory_storage.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

namespace {


StoreModel store(const QString &id, const QString &name, const QString &role, const QString &businessType,
                 const QJsonObject &settings = {})
{
    StoreModel s;
    s.id = id;
    s.name = name;
    s.role = role;
    s.businessType = businessType;
    if (!settings.isEmpty())
        s.employeeSettings = settings;
    return s;
}

QStringList targets(const QList<DesktopNavEntry> &entries)
{
    QStringList out;
    for (const DesktopNavEntry &e : entries)
        out << e.target;
    return out;
}

// The service locator holding a store list and secure storage for the side bar.
struct SidebarEnv {
    TempBoxes boxes;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<StoreBloc> bloc;

    SidebarEnv()
    {
        BoxStore::open(QStringLiteral("app_cache"));
        BoxStore::open(QStringLiteral("settings"));
        sl().reset();
        sl().registerInstance<SecureStorageService>(storage);
        auto api = std::make_shared<ApiClient>(storage, unreachableBaseUrl());
        bloc = std::make_shared<StoreBloc>(std::make_shared<StoreRepository>(api), storage);
        sl().registerInstance<StoreBloc>(bloc);
    }
    ~SidebarEnv() { sl().reset(); }

    void load(QList<StoreModel> stores) { awaitTask(bloc->add(LoadStores{std::move(stores)})); }
};

} // namespace

class TestDesktopChrome : public QObject {
    Q_OBJECT
private slots:
    void init() { KivoMotion::setAnimationsDisabledOverride(true); }
    void cleanup()
    {
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
        KivoHaptics::setHandler({});
        AppTheme::setCurrentBrightness(KivoBrightness::light);
    }

    void entries_data()
    {
        QTest::addColumn<std::optional<StoreModel>>("current");
        QTest::addColumn<bool>("sellsPhones");
        QTest::addColumn<QString>("employeeId");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("retail owner, no phones")
            << std::optional<StoreModel>(store("s1", "Shop", "owner", "retail")) << false << QString()
            << QStringList{"/dashboard",          "/pos",          "/inventory",    "/transactions", "/analytics",
                           "/customers",          "/agent-orders", "/voice-intake", "/invoices",     "/credits",
                           "/change-iou/pending", "/expenses",     "/employees",    "/gamification"};
        QTest::newRow("hybrid salesperson with swap, phones")
            << std::optional<StoreModel>(store("s1", "Shop", "salesperson", "hybrid",
                                               QJsonObject{{"can_swap", true}, {"can_invoice", false}}))
            << true << QStringLiteral("e1") << QStringList{"/dashboard",    "/pos",
                                                           "/transactions", "/analytics",
                                                           "/customers",    "/agent-orders",
                                                           "/swap",         "/voice-intake",
                                                           "/credits",      "/change-iou/pending",
                                                           "/expenses",     "/employees",
                                                           "/services",     "/jobs",
                                                           "/commissions",  "/employees/e1/activity",
                                                           "/gamification"};
        QTest::newRow("salesperson allowed inventory")
            << std::optional<StoreModel>(
                   store("s1", "Shop", "salesperson", "retail", QJsonObject{{"can_manage_inventory", true}}))
            << true << QString()
            << QStringList{"/dashboard", "/pos",          "/inventory",    "/transactions", "/analytics",
                           "/customers", "/agent-orders", "/voice-intake", "/credits",      "/change-iou/pending",
                           "/expenses",  "/employees",    "/gamification"};
        QTest::newRow("service store owner")
            << std::optional<StoreModel>(store("s1", "Fix it", "owner", "service")) << false << QString()
            << QStringList{"/dashboard", "/pos",      "/inventory", "/transactions",       "/analytics",
                           "/customers", "/invoices", "/credits",   "/change-iou/pending", "/expenses",
                           "/employees", "/services", "/jobs",      "/commissions",        "/gamification"};
        QTest::newRow("no store: gated entries hidden")
            << std::optional<StoreModel>() << true << QString()
            << QStringList{"/dashboard",          "/pos",          "/transactions", "/analytics",
                           "/customers",          "/agent-orders", "/voice-intake", "/credits",
                           "/change-iou/pending", "/expenses",     "/employees",    "/gamification"};
    }

    void entries()
    {
        QFETCH(std::optional<StoreModel>, current);
        QFETCH(bool, sellsPhones);
        QFETCH(QString, employeeId);
        QFETCH(QStringList, expected);
        SidebarFacts facts;
        facts.sellsPhones = sellsPhones;
        if (!employeeId.isEmpty())
            facts.employeeId = employeeId;
        QCOMPARE(targets(desktopNavEntries(current, facts)), expected);
        QCOMPARE(desktopSettingsEntry().target, QStringLiteral("/settings"));
    }

    void labelsInBothLanguages()
    {
        const auto entries = desktopNavEntries(store("s1", "S", "owner", "hybrid"), SidebarFacts{"e1", true});
        QCOMPARE(entries.first().label(true), QStringLiteral("Tableau de bord"));
        QCOMPARE(entries.at(1).label(false), QStringLiteral("Point of Sale"));
        QCOMPARE(desktopSettingsEntry().label(true), QStringLiteral("Paramètres"));
    }

    void sidebarAppearsAtTheBreakpoint()
    {
        SidebarEnv env;
        QWidget window;
        window.resize(900, 700);
        auto *chrome = new DesktopChrome(QStringLiteral("/inventory"), new QLabel(QStringLiteral("screen")), &window);
        chrome->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(chrome->showsSidebar());
        QCOMPARE(chrome->sidebar()->width(), DesktopNavSidebar::kWidth);
        QVERIFY(chrome->sidebar()->isVisible());

        window.resize(899, 700);
        chrome->resize(window.size());
        QTRY_VERIFY(!chrome->showsSidebar());
        QVERIFY(!chrome->sidebar()->isVisible());
        QTRY_COMPARE(chrome->child()->width(), 899);

        window.resize(1280, 800);
        chrome->resize(window.size());
        QTRY_VERIFY(chrome->showsSidebar());
    }

    // Every side-bar entry draws a glyph of the Material icon font; the picture is saved
    // for a look (kivo-sidebar.png in the temporary folder).
    void sidebarIconsComeFromTheMaterialFont()
    {
        SidebarEnv env;
        QList<DesktopNavEntry> entries = desktopNavEntries(store("s1", "S", "owner", "hybrid", QJsonObject{}),
                                                           SidebarFacts{QStringLiteral("e1"), true});
        entries << desktopSettingsEntry();
        QVERIFY(KivoIcons::loadIconFonts());
        const QFontMetrics metrics(QFont(KivoIcons::materialFontFamily()));
        for (const DesktopNavEntry &e : entries) {
            const char32_t codePoint = KivoIcons::materialCodePoint(e.icon);
            QVERIFY2(codePoint != 0 && metrics.inFontUcs4(codePoint), qPrintable(e.icon));
        }

        QWidget window;
        window.resize(1280, 800);
        auto *chrome = new DesktopChrome(QStringLiteral("/pos"), new QLabel(QStringLiteral("screen")), &window);
        chrome->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(chrome->showsSidebar());
        const QImage picture = chrome->sidebar()->grab().toImage();
        QVERIFY(picture.save(QDir(QDir::tempPath()).filePath(QStringLiteral("kivo-sidebar.png"))));
    }

    void sidebarFollowsStoreAndFacts()
    {
        SidebarEnv env;
        env.storage->values.insert(SecureStorageService::employeeIdKey, QStringLiteral("e1"));
        env.load({store("s1", "Boutique Ama", "salesperson", "hybrid", QJsonObject{{"can_invoice", true}})});

        DesktopNavSidebar sidebar(QStringLiteral("/employees/e1/activity"));
        QCOMPARE(sidebar.storeNameShown(), QStringLiteral("Boutique Ama"));
        QTRY_VERIFY(sidebar.factsComputed());
        QVERIFY(sidebar.entryTargets().contains(QStringLiteral("/employees/e1/activity")));
        QVERIFY(sidebar.entryTargets().contains(QStringLiteral("/invoices")));
        QCOMPARE(sidebar.entryTargets().last(), QStringLiteral("/settings"));
        for (DesktopNavItem *item : sidebar.items()) {
            const bool mine = item->entry().target == QLatin1String("/employees/e1/activity");
            QCOMPARE(item->isSelected(), mine);
        }

        // Switching the store rebuilds name and entries.
        env.load({store("s2", "", "owner", "service")});
        QCOMPARE(sidebar.storeNameShown(), QString());
        QVERIFY(sidebar.entryTargets().contains(QStringLiteral("/jobs")));
        QVERIFY(!sidebar.entryTargets().contains(QStringLiteral("/agent-orders")));
    }

    void factsNeverFail()
    {
        SidebarEnv env;
        env.storage->failReads = true;
        const SidebarFacts facts = awaitTask(sidebarFacts(QStringLiteral("s1")));
        QVERIFY(!facts.employeeId);
        QVERIFY(!facts.sellsPhones); // no database in the locator
        const SidebarFacts none = awaitTask(sidebarFacts(std::nullopt));
        QVERIFY(!none.sellsPhones);
    }

    void tappingEntries()
    {
        SidebarEnv env;
        env.load({store("s1", "Shop", "owner", "retail")});
        int clicks = 0;
        KivoHaptics::setHandler([&](KivoHapticKind kind) {
            if (kind == KivoHapticKind::selectionClick)
                ++clicks;
        });
        QWidget window;
        window.resize(1280, 800);
        auto *router = new AppRouter([](const QString &) { return std::optional<QString>(); }, &window);
        router->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        router->go(QStringLiteral("/inventory"));
        auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
        QVERIFY(chrome && chrome->showsSidebar());
        auto find = [&](const QString &target) -> DesktopNavItem * {
            for (DesktopNavItem *item : chrome->sidebar()->items())
                if (item->entry().target == target)
                    return item;
            return nullptr;
        };
        DesktopNavItem *inventory = find(QStringLiteral("/inventory"));
        QVERIFY(inventory && inventory->isSelected());
        QTest::mouseClick(inventory->pressable(), Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(router->location(), QStringLiteral("/inventory"));
        QCOMPARE(router->currentPage(), chrome);

        QTest::mouseClick(find(QStringLiteral("/transactions"))->pressable(), Qt::LeftButton);
        QCOMPARE(router->location(), QStringLiteral("/transactions"));
        QCOMPARE(router->depth(), 1);
    }

    void frameScreenshots()
    {
        SidebarEnv env;
        env.load({store("s1", "Boutique Ama — Douala", "owner", "hybrid")});
        const QByteArray dir = qgetenv("KIVO_SCREENSHOT_DIR");
        for (const KivoBrightness brightness : {KivoBrightness::light, KivoBrightness::dark}) {
            AppTheme::setCurrentBrightness(brightness);
            QWidget window;
            window.resize(1280, 800);
            auto *router = new AppRouter([](const QString &) { return std::optional<QString>(); }, &window);
            router->resize(window.size());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            router->go(QStringLiteral("/transactions"));
            auto *chrome = qobject_cast<DesktopChrome *>(router->currentPage());
            QVERIFY(chrome && chrome->showsSidebar());
            QTRY_COMPARE(chrome->sidebar()->geometry().height(), 800);
            QCOMPARE(chrome->sidebar()->geometry().width(), 250);
            const QImage shot = window.grab().toImage();
            QCOMPARE(shot.size(), QSize(1280, 800));
            if (!dir.isEmpty()) {
                QDir().mkpath(QString::fromLocal8Bit(dir));
                const QString name = brightness == KivoBrightness::dark ? QStringLiteral("frame_dark.png")
                                                                        : QStringLiteral("frame_light.png");
                QVERIFY(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(name)));
            }
            // The side bar's background follows the theme.
            const QColor expected = brightness == KivoBrightness::dark ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white);
            QCOMPARE(shot.pixelColor(240, 790), expected);
        }
    }
};

KIVO_TEST_MAIN(TestDesktopChrome)
#include "tst_desktop_chrome.moc"
